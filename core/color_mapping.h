// The colour mapping of the image: the sequence's colour-mapping block (type, gamma, clamping,
// background, per-sample mapping, adaptation only) with the frame's dark and bright multipliers,
// as the core applies it to each pixel or each camera sample (see core/README.md, Colour mapping).
#pragma once

#include "sdk/interfaces/nyra_api.h"
#include "sdk/math/color.h"
#include "sdk/records/render_blocks.h"
#include "sdk/region/output_region.h"

namespace NUtils {

struct FragmentList;
class ProgressCallback;

class NYRA_API ImageColorMapping : public ColorMapper {
 public:
  // The mapping types of the block's `type`; another value maps as kLinear.
  enum Type {
    kLinear = 0,
    kExponential = 1,
    kHSVExponential = 2,
    kIntensityExponential = 3,
    kGammaCorrection = 4,
    kIntensityGamma = 5,
    kReinhard = 6,
  };

  ImageColorMapping(const NyraParams::ColorMapping& block, float darkMult, float brightMult);

  // The colour as the image shows it: the type's curve, then the gamma, then the clamp.
  Color mapColor(const Color& c) const;
  // False when every colour maps to itself (the defaults): nothing need be mapped.
  bool changesColors() const { return changes; }
  // Whether the image's colours are mapped (adaptation only: the adaptive samplers alone see the
  // mapping).
  bool mapsImage() const { return changes && !adaptationOnly; }
  // Each camera sample mapped before the pixel's filter takes it, not the pixel once.
  bool perSample() const { return subpixel; }
  bool mapsBackground() const { return background; }

  // ColorMapper: every colour through mapColor; the extra colour is mapped with the colour.
  void map(Color& out, const Color& in, double, double, int) override { out = mapColor(in); }
  void mapInPlace(Color* colors, int count, int) override;
  void begin(int) override {}
  void end(int) override {}
  int mapsExtraColor() override { return 1; }

  // A pixel mapped whole: its total fragment and its hit fragment (id 0; both colours and the
  // channels that ask for the mapping). Without mapsBackground the share of the samples that hit
  // nothing keeps its colour: the hit samples' mean is mapped and stands for their share.
  void mapPixel(FragmentList& pixel);

 private:
  int type;
  float dark, bright, gamma, clampLevel;
  bool clamp, subpixel, background, adaptationOnly, changes;
};

// A type the mapping does not know is said once, as a warning on the progress callback.
void logColorMappingType(const NyraParams::ColorMapping& block, ProgressCallback* progress);

}  // namespace NUtils
