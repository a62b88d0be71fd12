// The XML form of a bake, for use outside the renderer: one of four forms by the baking mode.
#pragma once

#include <string>
#include <vector>

namespace nyra_SphericalHarmonics {

// A function block of the XML: the node's name, its function count and its coefficients
// (numFunctions x K values, times 3 channels in the interreflected forms).
struct ShXmlObject {
  std::string name;
  int numFunctions = 0;
  const float* data = nullptr;
};

struct ShXmlBake {
  int mode = 0;
  bool perNormal = false;
  bool objectSpace = false;
  int bands = 1;
  int subdivs = 0;
  int bounces = 0;
  // One object in modes 0 and 2, every object in sorted order in modes 1 and 3.
  std::vector<ShXmlObject> objects;
};

// Writes the bake's XML to path (replacing a file there), numbers in the C locale and names
// escaped. False when the file cannot be opened or is not written whole.
bool writeShXml(const std::string& path, const ShXmlBake& bake);

}  // namespace nyra_SphericalHarmonics
