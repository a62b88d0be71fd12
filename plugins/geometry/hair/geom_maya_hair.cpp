/*
 * Turns vertex lists into hair strands that rays can hit, and answers shading queries about those
 * hits. Compiling an instance asks the plug-in for the key of each step's time and builds static
 * strands, or one moving set per pair of neighbouring steps. A hit writes its strand, segment and
 * position along the segment into the record, and the shade data and shade instance read the same
 * three fields back to interpolate values. The keys belong to the plug-in and go at frameEnd, so
 * compiling, tracing and shading belong between frameBegin and frameEnd.
 */
#include "plugins/geometry/hair/geom_maya_hair.h"

#include "core/records.h"
#include "core/renderer.h"
#include "plugins/framework/list_reader.h"
#include "plugins/geometry/hair/geom_hair.h"
#include "sdk/utils/progress.h"

namespace nyra_GeomHair {

namespace {

// Copies the values a list has at the given time, so that the result does not depend on the shared
// list. With no parameter list the reader is handed a null parameter.
template <class T>
std::vector<T> listAt(NyraParameterList* list, const char* name, double time) {
  RefList<T> values;
  readSharedList(values, list ? list->getParam(name) : nullptr, time);
  std::vector<T> out;
  // An empty list gives an empty vector without its data pointer being used.
  if (values.size() > 0) out.assign(values.data(), values.data() + values.size());
  return out;
}

}  // namespace

// ---- the plug-in ----

void GeomMayaHairPlugin::parameters(ParamTable<GeomMayaHairPlugin>& p) {
  // The six lists are bound to no member, because their values depend on the time: getKey reads
  // them by these names, which must stay the same in both places.
  p.addParamInt("num_hair_vertices", nullptr, 0, 0, "A list of the number of hair vertices, one for each hair strand.",
                nullptr);
  p.addParamVector("hair_vertices", nullptr, Vector(0.0f, 0.0f, 0.0f), 0,
                   "A list with the positions of the hair vertices in object space. The number of elements should be "
                   "equal to the sum of the elements of the num_hair_vertices parameter.",
                   nullptr);
  p.addParamFloat("widths", nullptr, 0.0f, 0,
                  "The width of the hair strands at each vertex.Should have the same number of elements as "
                  "hair_vertices.",
                  nullptr);
  p.addParamColor("colors", nullptr, Color(1.0f, 1.0f, 1.0f), 0,
                  "Color values for each hair vertex.Should have the same number of elements as hair_vertices.",
                  nullptr);
  p.addParamColor("incandescence", nullptr, Color(0.0f, 0.0f, 0.0f), 0,
                  "Incandescence values for each hair vertex.Should have the same number of elements as "
                  "hair_vertices.",
                  nullptr);
  p.addParamColor("transparency", nullptr, Color(0.0f, 0.0f, 0.0f), 0,
                  "Transparency values for each hair vertex.Should have the same number of elements as "
                  "hair_vertices.",
                  nullptr);
  // Bound to a member, unlike the lists, and turned into the key's constant transparency: an
  // opacity of 0.25 gives 0.75 in each channel.
  p.addParamFloat("opacity", &GeomMayaHairPlugin::opacity, 1.0f, -1,
                  "The Maya hair shader does not allow for different transparency on each hair vertex. Instead it "
                  "uses a single opacity parameter for all of them.",
                  nullptr);
}

void GeomMayaHairPlugin::frameBegin(NyraRenderer* renderer_) {
  NyraPluginInterface::frameBegin(renderer_);
  renderer = renderer_;
}

// Every pointer getKey has handed out is invalid from here on.
void GeomMayaHairPlugin::frameEnd(NyraRenderer*) {
  keys.clear();
  renderer = nullptr;
}

// The lambda runs just when no key lies within 1e-8 of the time, so the lists are read, and
// dropped strands reported, once per key and not once per call.
const MayaHairKey* GeomMayaHairPlugin::getKey(double time) {
  return keys.find(time, [&](MayaHairKey& key) {
    NyraParameterList* list = getParameterList();
    const int dropped = makeMayaHairKey(
        key, time, listAt<int>(list, "num_hair_vertices", time), listAt<Vector>(list, "hair_vertices", time),
        listAt<float>(list, "widths", time), listAt<Color>(list, "colors", time),
        listAt<Color>(list, "incandescence", time), listAt<Color>(list, "transparency", time), opacity);
    // Outside a frame the renderer is null; the key is still made, but without a warning.
    NyraSequenceData* sd = renderer ? renderer->getSequenceData() : nullptr;
    // One line covers the whole key: two strands with no widths give a single warning that counts
    // 2.
    if (dropped > 0 && sd && sd->progress) {
      const char* name = getName();
      sd->progress->warning("%s: %d hair strand(s) run past the vertex lists and are not rendered",
                            name ? name : typeName, dropped);
    }
  });
}

NyraStaticGeometry* GeomMayaHairPlugin::newInstance(MaterialInterface* material, BSDFInterface* bsdf, int nodeKey,
                                                    VolumetricInterface* volume, NyraPluginList* lights,
                                                    const TraceTransform& base, int objectID,
                                                    const char* userAttributes, int primaryVisibility) {
  // A failed allocation gives null instead of an exception. The instance holds no strands until
  // compileGeometry, and deleteInstance frees it.
  return new (std::nothrow) MayaHairInstance(this, material, bsdf, nodeKey, volume, lights, base, objectID,
                                             userAttributes, primaryVisibility);
}

// ---- shade data and shade instance ----

template <int N>
Color MayaHairShadeData<N>::getHairColor(const NyraContext& rc) {
  // Black is the answer if the lookup leaves c unset. A quarter of the way from a red vertex to a
  // blue one, the result is 0.75 red and 0.25 blue.
  Color c(0.0f, 0.0f, 0.0f);
  mayaHairColor(primitive->key(), hitOf(rc), c);
  return c;
}

template <int N>
Color MayaHairShadeData<N>::getHairIncandescence(const NyraContext& rc) {
  Color c(0.0f, 0.0f, 0.0f);
  mayaHairIncandescence(primitive->key(), hitOf(rc), c);
  return c;
}

template <int N>
Color MayaHairShadeData<N>::getHairTransparency(const NyraContext& rc) {
  // Starts from the opacity's value, which stands when there is no transparency list: opacity 0.4
  // gives 0.6.
  Color c = primitive->key().constantTransparency;
  mayaHairTransparency(primitive->key(), hitOf(rc), c);
  return c;
}

template <int N>
void MayaHairShadeData<N>::getHairShadingData(const NyraContext& rc, HairShadingRecord& result) {
  // Goes through the single getters, so that the record agrees with them.
  result.color = getHairColor(rc);
  result.transparency = getHairTransparency(rc);
  Vector t(0.0f, 0.0f, 0.0f);
  // Moving strands need the position rates and the hit's time to place the tangent. This is a
  // plain if, so both branches compile for both values of N and the static primitive must offer
  // positionRates() too.
  if (N)
    mayaHairTangent(primitive->key(), primitive->positions(), hitOf(rc), t, &primitive->positionRates(),
                    float(rc.timeFraction));
  else
    mayaHairTangent(primitive->key(), primitive->positions(), hitOf(rc), t);
  result.tangent = t;
}

template <int N>
void MayaHairShadeInstance<N>::getVelocity(Vector& result, const NyraContext& rc) {
  result = Vector(0.0f, 0.0f, 0.0f);
  if (!N) return;
  const MayaHairHit hit = MayaHairShadeData<N>::hitOf(rc);
  const MayaHairKey& key = primitive->key();
  const auto& rates = primitive->positionRates();
  // A strand of k vertices has k - 1 segments, so the segment's end vertex must also be in range.
  // The strand is checked first because it indexes counts.
  if (hit.strand < 0 || hit.strand >= key.strandCount() || hit.segment < 0 ||
      hit.segment + 1 >= key.counts[size_t(hit.strand)])
    return;
  // Index of the segment's first vertex in the joined lists: with counts 2 and 3, segment 1 of
  // strand 1 starts at 2 + 1 = 3 and ends at vertex 4.
  const size_t i = size_t(key.offsets[size_t(hit.strand)]) + size_t(hit.segment);
  if (i + 1 >= rates.size()) return;
  result = rates[i] * (1.0f - hit.v) + rates[i + 1] * hit.v;
}

// ---- the strands of an interval ----

template <int N>
MayaHairInterval<N>::MayaHairInterval(MayaHairInstance* instance_, int step, const MayaHairKey* a,
                                      const MayaHairKey* b, float t0, float t1, const HairSideTables* tables)
    : instance(instance_),
      primitive(this, a, instance_->transforms[size_t(step)], b,
                instance_->transforms[size_t(N ? step + 1 : step)], t0, t1, tables),
      shadeData(instance_, &primitive),
      shadeInstance(step, instance_, &primitive) {}

template <int N>
void MayaHairInterval<N>::HitPrimitive::setIntersectionData(const RayQuery& ray, IntersectionData& data) {
  MayaHairInterval& hair = *interval;
  auto* segment = static_cast<Segment*>(ray.hit.primitive);
  const Strand* strand = segment->strand;
  // Fills the part common to instance hits first, so that the hair's own fields below are the ones
  // that stand.
  fillInstanceHit(ray, data, *hair.instance, hair.shadeData.asShadeable(), hair.shadeData.asShadeData(),
                  static_cast<NyraShadeInstance*>(&hair.shadeInstance));
  // Moving segments are taken at the ray's time, so that the weight fits the place where the ray
  // met them.
  const RibbonEnds e = segment->endsAt(ray.hit.hitId, N ? ray.time : 0.0f);
  data.faceIndex = segment->segmentIndex(ray.hit.hitId);
  // Position along the segment, from 0 at its first vertex to 1 at its second: a ray passing y =
  // 1.5 on a segment from y = 1 to 3 gives 0.25.
  data.weights[0] =
      closestApproach(e.p0, e.p1, ray.origin, Vector(ray.direction[0], ray.direction[1], ray.direction[2]));
  data.weights[1] = data.weights[2] = 0.0f;
  data.hitParameter = data.weights[0];
  // Strand ids count on from the primitive's first id; shading needs the index within the key.
  data.particleIndex = strand->id - this->firstStrandId();
  // The ribbon faces the ray, but its normals point along it: the record turns them towards the
  // ray, so that the hit is seen from the front.
  data.normal = -segment->shadingNormal(ray);
  data.gnormal = -segment->geometricNormal(ray);
  for (Vector& v : data.triangle) v = Vector(0.0f, 0.0f, 0.0f);
}

// The template bodies are in this source file, so both kinds, static (0) and moving (1), are
// instantiated here for other files to link to.
template class MayaHairInterval<0>;
template class MayaHairInterval<1>;
template class MayaHairShadeData<0>;
template class MayaHairShadeData<1>;
template class MayaHairShadeInstance<0>;
template class MayaHairShadeInstance<1>;

// ---- the instance ----

MayaHairInstance::MayaHairInstance(GeomMayaHairPlugin* plugin, MaterialInterface* material, BSDFInterface* bsdf,
                                   int nodeKey, VolumetricInterface* volume, NyraPluginList* lights,
                                   const TraceTransform& base, int objectID, const char* userAttributes,
                                   int primaryVisibility)
    : BaseInstance(plugin, material, bsdf, nodeKey, volume, lights, base, objectID, userAttributes,
                   primaryVisibility),
      hairPlugin(plugin) {}

MayaHairInstance::~MayaHairInstance() { deleteHair(); }

void MayaHairInstance::deleteHair() {
  staticHair.reset();
  movingHair.clear();
}

void MayaHairInstance::compileGeometry(NyraRenderer* renderer_, const TraceTransform* tms, const double* times_,
                                       int count) {
  // Old strands go before any early return, so a compile that stops short leaves none behind.
  deleteHair();
  NyraSequenceData* sd = renderer_ ? renderer_->getSequenceData() : nullptr;
  RayServerInterface* server = sd ? sd->rayServer : nullptr;
  if (!server || !hairPlugin) return;
  // Must come before the strands are built: the step count, times and transforms used below are
  // the base's members.
  BaseInstance::compileGeometry(renderer_, tms, times_, count);
  const int n = sampleCount;
  if (n < 1) return;
  const HairSideTables* tables = &hairPlugin->sideTables();
  // The intervals' times are those of their steps within the frame's steps, as the fur's are.
  addHairIntervals(
      *server, sampleCount, staticHair, movingHair,
      [&] {
        // Without motion, one key serves as both ends of the interval.
        const MayaHairKey* key = hairPlugin->getKey(times[0]);
        return std::make_unique<MayaHairInterval<0>>(this, 0, key, key, 0.0f, 0.0f, tables);
      },
      [&](int i) {
        // Neighbouring intervals share the key of their common step. Steps at 0, 0.25 and 1 make
        // three keys and two intervals; a node moving 1 in x during the first gives a velocity of
        // 1 / 0.25 = 4.
        return std::make_unique<MayaHairInterval<1>>(this, i, hairPlugin->getKey(times[size_t(i)]),
                                                     hairPlugin->getKey(times[size_t(i + 1)]),
                                                     normalisedStepTime(times, i), normalisedStepTime(times, i + 1),
                                                     tables);
      });
}

int MayaHairInstance::clearGeometry(NyraRenderer* renderer_) {
  deleteHair();
  return BaseInstance::clearGeometry(renderer_);
}

}  // namespace nyra_GeomHair
