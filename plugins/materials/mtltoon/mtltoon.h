// MtlToon: another material with toon lines drawn over it where a hit lies on an outline,
// silhouette, crease or depth step.
#pragma once

#include <cstdint>
#include <vector>

#include "plugins/framework/bsdf_plugin.h"
#include "plugins/framework/plugin_library.h"
#include "sdk/interfaces/textures.h"

namespace nyra_MtlToon {

using namespace NUtils;

constexpr InterfaceID EXT_TOON_MATERIAL_INTERFACE = 200808251143ULL;
constexpr uint32_t kToonMark = 0x12358765;

class ToonMaterialInterface : public PluginInterface {
public:
  InterfaceID getInterfaceID() override { return EXT_TOON_MATERIAL_INTERFACE; }
  const char* getInterfaceName() override { return "EXT_TOON_MATERIAL_INTERFACE"; }
  virtual void applyToon(NyraContext& rc) = 0;
};

// Line decisions per render thread and ray level; an entry counts while its stamp is the hit's.
class DecisionCache {
public:
  enum { kLine = 0, kNoLine = 1, kNotEligible = 2 };
  struct Entry {
    int stamp = 0;
    int decision = 0;
  };
  void build(int threads) { tables.assign(static_cast<size_t>(threads > 0 ? threads : 0), {}); }
  void reset() {
    for (auto& t : tables)
      for (Entry& e : t) e.stamp = 0;
  }
  void destroy() { tables.clear(); }
  bool empty() const { return tables.empty(); }
  bool find(const NyraContext& rc, int& decision) const;
  void store(const NyraContext& rc, int decision);

private:
  std::vector<std::vector<Entry>> tables;
};

class MtlToon : public NyraMaterial, public ToonMaterialInterface {
public:
  static constexpr const char* typeName = "MtlToon";
  static constexpr PluginID pluginID = 200808191729ULL;
  static constexpr InterfaceID mainInterface = EXT_MATERIAL;
  enum { kLineColor = 0, kLineWidth = 1, kDistort = 2, kOpacity = 3 };

  static void parameters(ParamTable<MtlToon>& p);

  explicit MtlToon(NyraPluginDesc* desc) : NyraMaterial(desc) { bindParameters(this); }

  PluginInterface* newInterface(InterfaceID id) override;
  PluginBase* getPlugin() override { return static_cast<Plugin*>(this); }

  void renderBegin(NyraRenderer* renderer) override;
  void renderEnd(NyraRenderer*) override { decisionCache.destroy(); }
  void frameBegin(NyraRenderer* renderer) override;
  void frameEnd(NyraRenderer*) override {}

  void shade(NyraContext& rc) override { shadeWithBSDF(rc, *this, 0); }
  int getMtlID(const NyraContext&) override { return mtlID; }
  BSDFSampler* newBSDF(const NyraContext& rc, int flags) override;
  void deleteBSDF(const NyraContext& rc, BSDFSampler* sampler) override;
  void applyToon(NyraContext& rc) override;

  // The line decision for the context's hit (DecisionCache values), cached per thread and level.
  int lineTest(const NyraContext& rc);

  MaterialInterface* baseMtl = nullptr;
  BSDFInterface* baseBSDF = nullptr;
  TextureInterface* textures[4] = {nullptr, nullptr, nullptr, nullptr};
  float textureMults[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  float lineColorTexMult = 1.0f, lineWidthTexMult = 1.0f, distortTexMult = 1.0f, opacityTexMult = 1.0f;
  float normalThreshold = 0.01f, lineWidth = 1.0f, zThreshold = 0.01f, traceBias = 0.01f, opacity = 1.0f;
  float distanceWidth = 1.0f;
  float distort = 0.0f;
  float silhouetteMult = 1.5f;
  Color lineColor{0.0f, 0.0f, 0.0f};
  int doSecondary = 1, divideByDist = 0;
  int mtlID = 0;
  int doSilhouetteMult = 0;
  // Pixels per unit of distance at distance 1 (the image width over the field of view's span).
  float screenFactor = 1.0f;
  DecisionCache decisionCache;

private:
  bool eligible(const NyraContext& rc) const;
  float meanClamped(const NyraContext& rc, int index) const;
  // Places probe k of width w in the probe context; answers whether it hit and fills rec.
  bool probe(const NyraContext& rc, NyraContext& c, int k, float w, IntersectionData& rec);
  bool otherObjectLine(const NyraContext& rc, NyraContext& c, float w);
  bool sameObjectLine(const NyraContext& rc, NyraContext& c, float w);
  void distortion(const NyraContext& rc, float& du, float& dv);
};

}  // namespace nyra_MtlToon
