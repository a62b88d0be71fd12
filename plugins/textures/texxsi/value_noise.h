// The value noise of the XSI-style textures: a quadratic B-spline over a lattice of table values
// at the half-integers of the input.
#pragma once

namespace nyra_TexXSI {

constexpr int kValueNoiseSize = 65536;
extern const float kValueNoiseTable[kValueNoiseSize];

// A value in [0, 1), continuous with continuous first derivatives. Inputs below -39999.5 are
// held at that lattice start; beyond about 1e9 (and NaN) at the lattice end.
float valueNoise(float x, float y, float z);

}  // namespace nyra_TexXSI
