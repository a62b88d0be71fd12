// GeomMayaHair: explicit hair strands given as vertex lists with a width, colour, incandescence and
// transparency per vertex and one opacity. The plug-in keeps the lists of each time a frame asks
// for as a key; its instance hands the ray server one strand primitive per motion interval, whose
// hits give the hair's values through "EXT_MAYA_HAIR_DATA".
#pragma once

#include <cmath>
#include <memory>
#include <stdexcept>
#include <vector>

#include "plugins/framework/plugin_library.h"
#include "plugins/geometry/hair/maya_hair_primitive.h"
#include "plugins/geometry/meshbase/shadedata.h"

namespace nyra_GeomHair {

using namespace NUtils;

class GeomMayaHairPlugin;
class MayaHairInstance;

// The keys of a frame: one per time asked for (times within 1e-8 share a key), in a table whose
// capacity grows in steps of 128. Keys keep their addresses until the table is cleared.
class MayaHairKeyTable {
 public:
  static constexpr int kGrowth = 128;

  // The key of the time; a new one is made by make(key) and appended.
  template <class Make>
  const MayaHairKey* find(double time, Make&& make) {
    for (const auto& k : keys)
      if (std::fabs(k->time - time) < 1e-8) return k.get();
    if (keys.size() == keys.capacity()) keys.reserve(keys.size() + kGrowth - keys.size() % kGrowth);
    auto key = std::make_unique<MayaHairKey>();
    key->time = time;
    make(*key);
    keys.push_back(std::move(key));
    return keys.back().get();
  }
  int count() const { return int(keys.size()); }
  int capacity() const { return int(keys.capacity()); }
  void clear() { std::vector<std::unique_ptr<MayaHairKey>>().swap(keys); }

 private:
  std::vector<std::unique_ptr<MayaHairKey>> keys;
};

// The shade data of explicit hair: the key's per-vertex values interpolated along the hit segment
// (strand in the record's particle index, segment in its face index, position along the segment
// in its first weight) and the hair's tangent there. Moving hair reads its first key's values.
template <int N>
class MayaHairShadeData : public BaseShadeData, public NyraMayaHairDataInterface {
 public:
  using Primitive = std::conditional_t<N == 0, StaticMayaHairPrimitive, MovingMayaHairPrimitive>;
  MayaHairShadeData(BaseInstance* owner, const Primitive* primitive) : BaseShadeData(owner), primitive(primitive) {}

  PluginInterface* newInterface(InterfaceID id) override {
    if (id == EXT_MAYA_HAIR_DATA) return static_cast<NyraMayaHairDataInterface*>(this);
    return BaseShadeData::newInterface(id);
  }
  Color getHairColor(const NyraContext& rc) override;
  Color getHairIncandescence(const NyraContext& rc) override;
  Color getHairTransparency(const NyraContext& rc) override;
  void getHairShadingData(const NyraContext& rc, HairShadingRecord& result) override;

  static MayaHairHit hitOf(const NyraContext& rc) {
    return MayaHairHit{rc.isData.particleIndex, rc.isData.faceIndex, rc.isData.weights[0]};
  }

 private:
  const Primitive* primitive;
};

// The shade instance of explicit hair: the instance's spaces; moving hair's velocity is the
// position rates interpolated along the hit segment.
template <int N>
class MayaHairShadeInstance : public BaseShadeInstance<N, BaseInstance> {
 public:
  using Primitive = typename MayaHairShadeData<N>::Primitive;
  MayaHairShadeInstance(int interval, BaseInstance* owner, const Primitive* primitive)
      : BaseShadeInstance<N, BaseInstance>(interval, owner), primitive(primitive) {}
  void getVelocity(Vector& result, const NyraContext& rc) override;

 private:
  const Primitive* primitive;
};

// The strands of one motion interval with their shade data and instance; the primitive fills the
// record of its segments' hits.
template <int N>
class MayaHairInterval {
 public:
  using Base = std::conditional_t<N == 0, StaticMayaHairPrimitive, MovingMayaHairPrimitive>;
  using Segment = std::conditional_t<N == 0, StaticHairSegmentLine, MovingHairSegmentLine>;
  using Strand = std::conditional_t<N == 0, StaticHairStrand, MovingHairStrand>;

  class HitPrimitive : public Base {
   public:
    HitPrimitive(MayaHairInterval* owner, const MayaHairKey* a, const TraceTransform& ta, const MayaHairKey* b,
                 const TraceTransform& tb, float t0, float t1, const HairSideTables* tables)
        : Base(a, ta, b, tb, t0, t1, tables), interval(owner) {}
    void setIntersectionData(const RayQuery& ray, IntersectionData& data) override;
    // Moving hair fills packets of hits only through its segments' single-ray records; asked
    // directly, it raises std::logic_error.
    void setIntersectionDataPacket(PacketHits& packet, const uint8_t* lanes, int count) override {
      if constexpr (N != 0) throw std::logic_error("Not implemented!");
      Base::setIntersectionDataPacket(packet, lanes, count);
    }
    MayaHairInterval* interval;
  };

  MayaHairInterval(MayaHairInstance* instance, int step, const MayaHairKey* a, const MayaHairKey* b, float t0,
                   float t1, const HairSideTables* tables);

  HitPrimitive* rayPrimitive() { return &primitive; }

  MayaHairInstance* const instance;
  HitPrimitive primitive;
  MayaHairShadeData<N> shadeData;
  MayaHairShadeInstance<N> shadeInstance;
};

class MayaHairInstance : public BaseInstance {
 public:
  MayaHairInstance(GeomMayaHairPlugin* plugin, MaterialInterface* material, BSDFInterface* bsdf, int nodeKey,
                   VolumetricInterface* volume, NyraPluginList* lights, const TraceTransform& base, int objectID,
                   const char* userAttributes, int primaryVisibility);
  ~MayaHairInstance() override;

  // The base compile, then one static primitive (one time step) or one moving primitive per
  // interval, each added to the ray server with a render id of its own.
  void compileGeometry(NyraRenderer* renderer, const TraceTransform* tms, const double* times, int count) override;
  int clearGeometry(NyraRenderer* renderer) override;

  GeomMayaHairPlugin* const hairPlugin;
  std::unique_ptr<MayaHairInterval<0>> staticHair;
  std::vector<std::unique_ptr<MayaHairInterval<1>>> movingHair;

 private:
  void deleteHair();
};

class GeomMayaHairPlugin : public NyraStaticGeomSource {
 public:
  static constexpr const char* typeName = "GeomMayaHair";
  static constexpr PluginID pluginID = 2010021001;
  static constexpr InterfaceID mainInterface = EXT_STATIC_GEOM_SOURCE;

  static void parameters(ParamTable<GeomMayaHairPlugin>& p);

  explicit GeomMayaHairPlugin(NyraPluginDesc* desc) : NyraStaticGeomSource(desc) { bindParameters(this); }

  void renderBegin(NyraRenderer*) override {}
  void renderEnd(NyraRenderer*) override {}
  void frameBegin(NyraRenderer* renderer) override;
  // Drops the frame's keys.
  void frameEnd(NyraRenderer* renderer) override;

  NyraStaticGeometry* newInstance(MaterialInterface* material, BSDFInterface* bsdf, int nodeKey,
                                  VolumetricInterface* volume, NyraPluginList* lights, const TraceTransform& base,
                                  int objectID, const char* userAttributes, int primaryVisibility) override;
  void deleteInstance(NyraStaticGeometry* instance) override { delete instance; }

  // The key of the lists at a time, made on first use (strands running past the lists are dropped
  // with a warning to the renderer's log).
  const MayaHairKey* getKey(double time);
  const MayaHairKeyTable& keyTable() const { return keys; }
  const HairSideTables& sideTables() const { return tables; }

  NyraRenderer* renderer = nullptr;
  float opacity = 1.0f;

 private:
  MayaHairKeyTable keys;
  const HairSideTables tables = mayaHairSideTables();
};

}  // namespace nyra_GeomHair
