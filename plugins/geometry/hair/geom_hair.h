// GeomHair: fur grown on the faces of another plug-in's triangle mesh ("mesh"). The plug-in keeps
// the fur parameters, the frame's face and area lists and one texture context per render thread;
// its instance hands the ray server one fur primitive per motion interval, whose hits shade as the
// mesh surface at the hair's root.
#pragma once

#include <memory>
#include <stdexcept>
#include <type_traits>
#include <vector>

#include "core/shading/thread_context.h"
#include "plugins/framework/plugin_library.h"
#include "plugins/geometry/hair/fur_primitive.h"
#include "plugins/geometry/meshbase/shadedata.h"
#include "sdk/interfaces/textures.h"

namespace nyra_GeomHair {

using namespace NUtils;

class GeomHairInstance;
class GeomHairPlugin;

// Hands the ray server a compile's hair: for one step the static geometry makeStatic() makes,
// otherwise the moving geometry makeMoving(i) makes of each interval (null: none), each added by its
// primitive with a render id of its own.
template <class Static, class Moving, class MakeStatic, class MakeMoving>
void addHairIntervals(RayServerInterface& server, int steps, std::unique_ptr<Static>& single,
                      std::vector<std::unique_ptr<Moving>>& intervals, MakeStatic&& makeStatic,
                      MakeMoving&& makeMoving) {
  if (steps == 1) {
    single = makeStatic();
    server.addStaticPrimitive(single->rayPrimitive(), nullptr, server.newRayId());
    return;
  }
  for (int i = 0; i + 1 < steps; ++i) {
    std::unique_ptr<Moving> interval = makeMoving(i);
    if (!interval) continue;
    intervals.push_back(std::move(interval));
    server.addMovingPrimitive(intervals.back()->rayPrimitive(), nullptr, server.newRayId());
  }
}

// Step i's time within the frame's steps, 0 at the first and 1 at the last (i / (n - 1) when the
// steps share one time): the normalised time of the ray that sees the scene at that step.
float normalisedStepTime(const std::vector<double>& times, int i);

// The fur's shade data: the mesh surface at the hair root (the record's face and weights are the
// root's), the position along the hit strand, and hair hits marked with surface flag 4.
template <int N>
class NyraFurShadeData : public BaseMeshShadeData<N>, public NyraFurSamplingInterface {
 public:
  NyraFurShadeData(int interval, BaseMeshInstance* owner) : BaseMeshShadeData<N>(interval, owner) {}

  PluginInterface* newInterface(InterfaceID id) override {
    if (id == EXT_NYRA_FUR_SAMPLING) return static_cast<NyraFurSamplingInterface*>(this);
    return BaseMeshShadeData<N>::newInterface(id);
  }
  void shade(NyraContext& rc) override {
    rc.isData.flags |= kHairHitFlag;
    BaseMeshShadeData<N>::shade(rc);
  }
  // 0 at the root, 1 at the tip; 0 for a context that holds no hair hit.
  float getDistanceAlongStrand(const NyraContext& rc) override;

  static constexpr int kHairHitFlag = 4;
};

// The fur's shade instance: the mesh's, except that the hit's point lies on the hair's axis.
template <int N>
class NyraFurShadeInstance : public BaseMeshShadeInstance<N> {
 public:
  using BaseMeshShadeInstance<N>::BaseMeshShadeInstance;
  // The point on the hit segment's axis (knots interpolated by the hit's position along it) in
  // world space for flag 1, otherwise in the instance's base space.
  void getBasePoint(Vector& result, const NyraContext& rc, int flag) override;
};

// The texture values at a hair root, evaluated on the render thread's own context of the plug-in
// (thread -1 and faces set up outside a ray's expansion use the first); without a texture the
// value without texture.
class FurTextureMapper : public HairMapper {
 public:
  FurTextureMapper(GeomHairPlugin* plugin, const FurMeshStep* step, MeshInfo* mesh, PluginBase* shadeable,
                   PluginBase* shadeData, PluginBase* shadeInstance, int thread = -1)
      : plugin(plugin), step(step), mesh(mesh), shadeable(shadeable), shadeData(shadeData),
        shadeInstance(shadeInstance), thread(thread) {}

  float mapLength(const FurFace&, const Vector&, const Vector&, const Vector&) const override;
  Vector mapBendDirection(const FurFace&, const Vector&, const Vector&, const Vector&) const override;
  Vector mapInitialDirection(const FurFace&, const Vector&, const Vector&, const Vector&) const override;
  float mapBend(const FurFace&, const Vector&, const Vector&, const Vector&) const override;
  float mapGravity(const FurFace&, const Vector&, const Vector&, const Vector&) const override;
  float mapDensity(const FurFace&, const Vector&, const Vector&, const Vector&) const override;
  float mapThickness(const FurFace&, const Vector&, const Vector&, const Vector&) const override;
  // The mapper of the render thread's context (this one for a thread without a context).
  const HairMapper& forThread(int thread) const override;

  // The world directions in which the map channel's u and v grow on the face (unit or zero).
  void uvDirections(int face, Vector& u, Vector& v) const;

 private:
  float floatValue(TextureFloatInterface* tex, float none, const FurFace&, const Vector&, const Vector&,
                   const Vector&) const;
  Vector direction(TextureInterface* tex, const FurFace&, const Vector&, const Vector&, const Vector&) const;
  // The context of the mapper's thread, set up as a surface hit at the root.
  NyraContext* rootContext(const FurFace& face, const Vector& bary, const Vector& root, const Vector& normal) const;

  GeomHairPlugin* plugin;
  const FurMeshStep* step;
  MeshInfo* mesh;
  PluginBase* shadeable;
  PluginBase* shadeData;
  PluginBase* shadeInstance;
  int thread;

 public:
  // The mappers of the render threads, by thread index (set by the owner).
  const std::vector<std::unique_ptr<FurTextureMapper>>* perThread = nullptr;
};

// The fur of one motion interval of the instance: the mesh at its steps, its shade data and
// instance, its texture mapper and hair source, and the primitive the ray server holds, which
// fills the record of its hairs' hits.
template <int N>
class FurInterval {
 public:
  using Primitive = std::conditional_t<N == 0, StaticFurPrimitive, MovingFurPrimitive>;
  using Face = std::conditional_t<N == 0, StaticFurFace, MovingFurFace>;
  using Segment = std::conditional_t<N == 0, StaticHairSegmentLine, MovingHairSegmentLine>;

  FurInterval(GeomHairInstance* instance, int step, float t0, float t1);

  class HitPrimitive : public Primitive {
   public:
    using Base = Primitive;
    HitPrimitive(FurInterval* owner, FurHairSource* source, const FurMeshStep* a, const FurMeshStep* b, float t0,
                 float t1, std::vector<int> faceList, std::vector<float> areaList)
        : Primitive(source, a, b, t0, t1, std::move(faceList), std::move(areaList)), interval(owner) {}
    void setIntersectionData(const RayQuery& ray, IntersectionData& data) override;
    // Moving hair fills packets of hits only through its segments' single-ray records; asked
    // directly, it raises std::logic_error.
    void setIntersectionDataPacket(PacketHits& packet, const uint8_t* lanes, int count) override {
      if constexpr (N != 0) throw std::logic_error("Not implemented!");
      Base::setIntersectionDataPacket(packet, lanes, count);
    }
    FurInterval* interval;
  };

  HitPrimitive* rayPrimitive() { return primitive.get(); }

  GeomHairInstance* const instance;
  const int step;
  FurMeshStep start, end;
  NyraFurShadeData<N> shadeData;
  NyraFurShadeInstance<N> shadeInstance;
  std::unique_ptr<FurTextureMapper> mapper;
  std::vector<std::unique_ptr<FurTextureMapper>> threadMappers;
  std::unique_ptr<FurHairSource> source;
  std::unique_ptr<HitPrimitive> primitive;
};

class GeomHairInstance : public BaseMeshInstance {
 public:
  GeomHairInstance(PluginBase* mesh, GeomHairPlugin* plugin, MaterialInterface* material, BSDFInterface* bsdf,
                   int nodeKey, VolumetricInterface* volume, NyraPluginList* lights, const TraceTransform& base,
                   int objectID, const char* userAttributes, int primaryVisibility);
  ~GeomHairInstance() override;

  // The base compile, then one static fur (one time step) or one moving fur per interval, each
  // added to the ray server with a render id of its own.
  void compileGeometry(NyraRenderer* renderer, const TraceTransform* tms, const double* times, int count) override;
  int clearGeometry(NyraRenderer* renderer) override;

  GeomHairPlugin* const hairPlugin;
  std::unique_ptr<FurInterval<0>> staticFur;
  std::vector<std::unique_ptr<FurInterval<1>>> movingFur;

 private:
  void deleteFur();
};

class GeomHairPlugin : public NyraStaticGeomSource {
 public:
  static constexpr const char* typeName = "GeomHair";
  static constexpr PluginID pluginID = 2010011101;
  static constexpr InterfaceID mainInterface = EXT_STATIC_GEOM_SOURCE;

  static void parameters(ParamTable<GeomHairPlugin>& p);

  explicit GeomHairPlugin(NyraPluginDesc* desc) : NyraStaticGeomSource(desc) { bindParameters(this); }
  ~GeomHairPlugin() override { releaseContexts(); }

  void renderBegin(NyraRenderer*) override {}
  void renderEnd(NyraRenderer*) override {}
  // Caches the parameters, finds the mesh's mesh information, reads the face and area lists and
  // makes one texture context per render thread.
  void frameBegin(NyraRenderer* renderer) override;
  void frameEnd(NyraRenderer* renderer) override;

  // Null when the mesh has no mesh information (no mesh, or a mesh of another kind).
  NyraStaticGeometry* newInstance(MaterialInterface* material, BSDFInterface* bsdf, int nodeKey,
                                  VolumetricInterface* volume, NyraPluginList* lights, const TraceTransform& base,
                                  int objectID, const char* userAttributes, int primaryVisibility) override;
  void deleteInstance(NyraStaticGeometry* instance) override { delete instance; }

  // The generation settings of the cached parameters.
  FurSettings settings() const;
  // The texture context of a render thread (the first for -1); null without contexts.
  NyraContext* threadContext(int thread);
  int contextCount() const { return int(contexts.size()); }

  NyraRenderer* renderer = nullptr;
  PluginBase* mesh = nullptr;
  MeshInfoInterface* meshInfo = nullptr;

  float length_base = 100.0f, thickness_base = 0.01f, gravity_base = 10.0f;
  Vector gravity_vector{0.0f, 1.0f, 0.0f};
  float dir_var = 0.0f, length_var = 0.0f, thickness_var = 0.0f, gravity_var = 0.0f, bend = 0.0f, taper = 0.0f;
  int hair_sides = 3, hair_knots = 8, distribution = 0, perFace = 10;
  float perArea = 10.0f;
  int flat_normals = 0, map_channel = 0, fixed_areas = 0;
  std::vector<int> faceList;
  std::vector<float> areaList;
  TextureInterface* bend_direction_tex = nullptr;
  TextureInterface* initial_direction_tex = nullptr;
  TextureFloatInterface* length_tex = nullptr;
  TextureFloatInterface* thickness_tex = nullptr;
  TextureFloatInterface* gravity_tex = nullptr;
  TextureFloatInterface* bend_tex = nullptr;
  TextureFloatInterface* density_tex = nullptr;

 private:
  void releaseContexts() { contexts.clear(); }
  std::vector<std::unique_ptr<ThreadShadingContext>> contexts;
};

}  // namespace nyra_GeomHair
