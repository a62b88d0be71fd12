// TexBezierCurve: a float texture remapping its input through a curve of control points joined by
// cubic Bezier segments (straight lines at free points), flat or along the end tangents outside
// them. A per-frame table of solved values over the input's range is filled lazily by whichever
// render thread first needs an entry.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "plugins/framework/plugin_library.h"
#include "plugins/framework/texture_plugin.h"

namespace nyra_TexMax {
using namespace NUtils;

class TexBezierCurve : public NyraTextureFloat {
 public:
  static constexpr const char* typeName = "TexBezierCurve";
  static constexpr PluginID pluginID = 2008040290;
  static constexpr InterfaceID mainInterface = EXT_TEXTURE_FLOAT;

  static void parameters(ParamTable<TexBezierCurve>& p) {
    using S = TexBezierCurve;
    p.addParamTextureFloat("input_float", &S::input_float, -1, "The input texture");
    p.addParamFloat("points", nullptr, 0.0f, 0,
                    "The control points; 6 floats for each point: 2D coords of the point itself, and 2D coords of the "
                    "left and right tangent.");
    p.addParamInt("types", nullptr, 0, 0, "The type of the control points: 0 - free, 1 - bezier, 2- bezier smooth");
    p.addParamInt("num_bezier_points", &S::num_bezier_points, 256, -1,
                  "The number of precisely calculated points from bezier curves: default 256");
    p.addParamBool("use_end_tangents", &S::use_end_tangents, true, -1, "true to extrapolate beyound the control points");
  }

  explicit TexBezierCurve(NyraPluginDesc* desc) : NyraTextureFloat(desc) { bindParameters(this); }

  void frameBegin(NyraRenderer* renderer) override;
  void frameEnd(NyraRenderer*) override;
  float getTexFloat(const NyraContext& rc) override;
  void getTexFloatBounds(float& low, float& high) override;
  Vector getFloatBumpGradient(const NyraContext& rc) override;

  // The curve at x.
  float curve(float x);

  TextureFloatInterface* input_float = nullptr;
  int use_end_tangents = 1;
  int num_bezier_points = 256;

  // The frame's control points and cache.
  struct Point {
    float x, y, leftDx, leftDy, rightDx, rightDy;
    bool free;
  };
  std::vector<Point> points;
  int nodes = 0;
  float cacheLow = 0.0f, cacheHigh = 1.0f, minX = 0.0f, maxX = 0.0f;
  std::unique_ptr<std::atomic<float>[]> cache;

 private:
  float solve(float x) const;
  float node(int i);
};

}  // namespace nyra_TexMax
