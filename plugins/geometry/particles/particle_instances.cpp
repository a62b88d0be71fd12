/*
 * Puts a particle system into the ray server, either as top primitives that build disk or streak
 * leaves on demand, or as generators that hand over the triangles of a mesh copied to each
 * particle. Compiling an instance discards its old geometry, lets the base class set up samples
 * and transforms, and then makes one static object for a single sample or one moving object per
 * interval between samples. Particle arrays start at index 1, so an index of 0 in a match means
 * "no counterpart". Ray ids have a fixed stride per particle, also for skipped ones, which is how
 * a hit is turned back into its particle.
 */
#include "plugins/geometry/particles/particle_instances.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "core/camera.h"
#include "core/shading/rayserver.h"
#include "sdk/utils/memory.h"
#include "sdk/utils/progress.h"

namespace nyra_GeomParticleInstance {

namespace {

constexpr double kPi = 3.14159265358979323846;
// Ids of one top primitive or generator stay below this, so that their sums never overflow.
constexpr int64_t kMaxIds = int64_t(1) << 30;

// Without a renderer the caller gets a frame in its reset state, built once and shared, so the
// returned reference stays valid in both cases.
const NyraFrameData& frameOf(NyraRenderer* renderer) {
  static const NyraFrameData defaults = [] {
    NyraFrameData f;
    f.reset();
    return f;
  }();
  return renderer ? renderer->getFrameData() : defaults;
}

RayServerInterface* rayServerOf(NyraRenderer* renderer) {
  NyraSequenceData* sd = renderer ? renderer->getSequenceData() : nullptr;
  return sd ? sd->rayServer : nullptr;
}

// Whether the pieces (leaves or triangles) of the particles at the first sample fit in memory;
// when they do not, one warning naming the system.
bool piecesFit(GeomParticleSystem* system, NyraRenderer* renderer, double time, int64_t perParticle,
               size_t pieceBytes) {
  VectorRefList positions;
  system->getPositions(positions, time);
  // The multiplication is done in 64 bits, since particles times pieces can exceed an int. With 11
  // array entries and 5 pieces each it gives 10 * 5 = 50.
  const int64_t pieces = int64_t(positions.size() > 1 ? positions.size() - 1 : 0) * perParticle;
  if (allocationFits(pieces, pieceBytes)) return true;
  NyraSequenceData* sd = renderer ? renderer->getSequenceData() : nullptr;
  if (sd && sd->progress) {
    const char* name = system->getName();
    sd->progress->logWarning("Particle system %s: %lld particle pieces do not fit in memory; it is not rendered.\n",
                             name ? name : "", static_cast<long long>(pieces));
  }
  return false;
}

void growBox(StaticBox& a, const StaticBox& b) { a.grow(b); }
// The time range becomes the union of both ranges, while start box and velocity box grow
// independently. The result encloses both inputs but can be looser than either motion needs.
void growBox(MovingBox& a, const MovingBox& b) {
  a.tmin = std::min(a.tmin, b.tmin);
  a.tmax = std::max(a.tmax, b.tmax);
  a.base.grow(b.base);
  a.velocity.grow(b.velocity);
}

}  // namespace

// ---- satellites ----

ParticleRandom::ParticleRandom(int id) : state(uint64_t(int64_t(id))) { advance(); }

// The new state depends on the old one alone, so one id always starts the same sequence. That
// matters because bounds and leaves come from separate passes and must place the satellites alike.
// The unsigned arithmetic wraps by definition, and the mask keeps 48 bits.
void ParticleRandom::advance() {
  const uint64_t x = state * 0x5DEECE66DULL + 11ULL;
  const double d = std::sin(double(int64_t(x) >> 16));
  uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  state = (x + (bits >> 32)) & ((uint64_t(1) << 48) - 1);
}

float ParticleRandom::next() {
  advance();
  // Shifting the 48-bit state by 18 leaves 30 bits, scaled to the range from 0 to 1. Rounding to
  // float can turn the largest values into exactly 1.
  return float(double(state >> 18) * 0x1p-30);
}

// For each particle of `from`, gives the index of the one with the same id in `to`, or 0 if there
// is none. If either side has too few ids, particles are paired by index, and those beyond the end
// of `to` keep 0.
std::vector<int> matchParticles(const ParticleData& from, const ParticleData& to) {
  const int nf = from.positions.size(), nt = to.positions.size();
  std::vector<int> match(size_t(nf > 0 ? nf : 0), 0);
  if (from.ids.size() < nf || to.ids.size() < nt) {
    for (int j = 1; j < nf && j < nt; ++j) match[size_t(j)] = j;
    return match;
  }
  std::unordered_map<int, int> where;
  where.reserve(size_t(nt > 0 ? nt : 0));
  // Runs backwards so that the lowest index wins for a repeated id: with the same id at 3 and 7,
  // the entry 7 is written first and then replaced by 3.
  for (int i = nt - 1; i >= 1; --i) where[to.ids[i]] = i;
  for (int j = 1; j < nf; ++j) {
    auto it = where.find(from.ids[j]);
    if (it != where.end()) match[size_t(j)] = it->second;
  }
  return match;
}

// ---- top primitives ----

template <class Leaf>
ParticleTopPrimitive<Leaf>::ParticleTopPrimitive(ParticleDynamicInstance* instance_, int k)
    : instance(instance_),
      sample(k),
      shadeData(instance_),
      shadeInstance(k, instance_),
      renderer(instance_->system->renderer),
      renderType(instance_->system->render_type),
      multiCount(instance_->system->multi_count > 0 ? instance_->system->multi_count : 1) {
  this->needsPreparation = 1;
  GeomParticleSystem* system = instance->system;
  system->getRenderParams(instance->times[size_t(k)], params[0]);
  // Both keys are filled even for a static primitive, so params[1] never holds unset values.
  params[1] = params[0];
  if constexpr (kMoving) {
    system->getRenderParams(instance->times[size_t(k + 1)], params[1]);
    // Key times count samples, not seconds: with three samples, interval 1 runs from 0.5 to 1. A
    // moving primitive is made only from two samples up, so the divisor is at least 1.
    const float last = float(instance->sampleCount - 1);
    keyTimes[0] = float(k) / last;
    keyTimes[1] = float(k + 1) / last;
  }
  shadeInstance.load(system);
}

// Walks the particles of one sample or interval and calls visit(offset, keys) for each leaf they
// need, with positions and velocities already transformed. getBBox and expand both go through
// here, so the bounds match the leaves built later. The result is the number of ids used up, which
// can exceed the number of visits.
template <class Leaf>
template <class Visit>
int ParticleTopPrimitive<Leaf>::buildPass(Visit&& visit) {
  GeomParticleSystem* system = instance->system;
  constexpr int keyCount = kMoving ? 2 : 1;
  const int mask = kPositions | kIds | (kStreak ? kVelocities : 0);
  ParticleData data[2];
  for (int key = 0; key < keyCount; ++key) system->getParticleData(data[key], instance->times[size_t(sample + key)], mask);
  std::vector<int> match;
  if constexpr (kMoving) match = matchParticles(data[0], data[1]);
  const NyraFrameData& frame = frameOf(renderer);
  const NyraSequenceData* sequence = renderer ? renderer->getSequenceData() : nullptr;
  Vector camera[2];
  for (int key = 0; key < keyCount; ++key) {
    const TracePoint c = kMoving && cameraMoves(sequence) ? cameraOriginAt(sequence, frame, keyTimes[key])
                                                          : frame.camToWorld.offs;
    camera[key] = c.toVector();
  }
  const bool satellites = isMultiType(renderType) && multiCount > 1;
  const int count = data[0].positions.size();
  int used = 0;
  for (int j = 1; j < count; ++j) {
    // Stops before the ids pass the limit; the remaining particles get no leaf. The sum is formed
    // in 64 bits so that the test itself cannot overflow.
    if (int64_t(used) + multiCount > kMaxIds) break;
    const int at[2] = {j, kMoving ? match[size_t(j)] : j};
    if (kMoving && at[1] == 0) {
      // A particle that is missing at the end of the interval gets no leaf but still uses up its
      // ids. Without this the division in setIntersectionData would name the wrong particle for
      // all later leaves.
      used += multiCount;
      continue;
    }
    ParticleKey keys[2];
    for (int key = 0; key < keyCount; ++key) {
      const ParticleData& d = data[key];
      const TraceTransform& tm = instance->transforms[size_t(sample + key)];
      keys[key].position = transformPoint(tm, d.positions[at[key]]);
      // Uses only the matrix part of the transform, as a velocity must not be translated. A
      // particle without a stored velocity counts as standing still.
      keys[key].velocity = at[key] < d.velocities.size() ? tm.m * d.velocities[at[key]] : Vector(0.0f, 0.0f, 0.0f);
      keys[key].camera = camera[key];
    }
    visit(used, keys);
    if (satellites) {
      // Seeding with the particle's id keeps its satellites in place when its index changes from
      // one sample to the next; the index serves only where ids are missing.
      ParticleRandom random(j < data[0].ids.size() ? data[0].ids[j] : j);
      for (int s = 1; s < multiCount; ++s) {
        const float u1 = random.next(), u2 = random.next(), u3 = random.next();
        const double theta = kPi * double(u1), phi = 2.0 * kPi * double(u2);
        const Vector dir(float(std::sin(theta) * std::cos(phi)), float(std::sin(theta) * std::sin(phi)),
                         float(std::cos(theta)));
        ParticleKey moved[2] = {keys[0], keys[1]};
        // Direction and u3 are drawn once and used for both keys, so a satellite moves along with
        // its particle. Only a change of the radius between the samples alters its distance.
        for (int key = 0; key < keyCount; ++key) moved[key].position += dir * (params[key].multiRadius * u3);
        visit(used + s, moved);
      }
    }
    used += multiCount;
  }
  return used;
}

template <class Leaf>
void ParticleTopPrimitive<Leaf>::setupLeaf(Leaf& leaf, const ParticleKey* keys) const {
  const NyraFrameData& frame = frameOf(renderer);
  // The sine of the angle that one pixel covers, with the field of view spread evenly over the
  // image width.
  const float sinAlpha = std::sin(frame.fov / float(frameImageWidth(frame)));
  // Turns a width in pixels into half a width in space at the particle's distance, so the size on
  // screen stays the same near and far. With 2 pixels, distance 10 and a sine of 0.001 it is 0.5 *
  // 2 * 10 * 0.001 = 0.01.
  auto size = [&](const ParticleKey& k, float pixels) { return 0.5f * pixels * (k.position - k.camera).length() * sinAlpha; };
  if constexpr (!kStreak) {
    auto radius = [&](int key) { return size(keys[key], params[key].pointSize); };
    if constexpr (kMoving) {
      leaf.setup(keys[0].position, keys[1].position, keys[0].camera - keys[0].position,
                 keys[1].camera - keys[1].position, radius(0), radius(1), keyTimes[0], keyTimes[1]);
    } else {
      leaf.setup(keys[0].position, keys[0].camera - keys[0].position, radius(0));
    }
  } else {
    auto streakKey = [&](int key) {
      const ParticleKey& k = keys[key];
      StreakKey s;
      // The streak points against the velocity, so it trails behind the particle. Its length grows
      // with speed: tail length 2 at speed 5 gives 0.8 * 2 * 5 = 8.
      s.setup(k.position, -k.velocity, 0.8f * params[key].tailLength * k.velocity.length(), k.camera - k.position,
              size(k, params[key].lineWidth));
      return s;
    };
    if constexpr (kMoving) {
      leaf.setup(streakKey(0), streakKey(1), keyTimes[0], keyTimes[1]);
    } else {
      const StreakKey s = streakKey(0);
      leaf.setup(s.origin, -keys[0].velocity, s.length, keys[0].camera - keys[0].position, s.halfWidth);
    }
  }
}

// Computed once by setting up each leaf on the stack and discarding it, then answered from the
// stored box. Without a single leaf the box stays as constructed, which addTop relies on to leave
// out empty primitives.
template <class Leaf>
void ParticleTopPrimitive<Leaf>::getBBox(Box& out) {
  if (!boundsKnown) {
    boundsKnown = true;
    box = Box();
    buildPass([&](int, const ParticleKey* keys) {
      Leaf leaf;
      setupLeaf(leaf, keys);
      Box b;
      leaf.getBBox(b);
      growBox(box, b);
    });
  }
  out = box;
}

template <class Leaf>
void ParticleTopPrimitive<Leaf>::splitBBox(int axisCode, float position, Box& left, Box& right) {
  Box b;
  getBBox(b);
  splitCopy(b, axisCode, position, left, right);
}

// The successor is read before the leaf is deleted. A registry that knows the leaves has to be
// told to remove them first, as expand and collapse do, or it would keep dangling pointers.
template <class Leaf>
void ParticleTopPrimitive<Leaf>::freeLeaves() {
  for (Leaf* leaf = leaves; leaf;) {
    Leaf* next = leaf->next;
    delete leaf;
    leaf = next;
  }
  leaves = nullptr;
  liveLeaves = 0;
}

// Builds the leaves and registers them, returning the memory they take in bytes. The base id is
// kept from the first expansion on (-1 means none yet), and the pass gives the same offsets each
// time, so a leaf gets its old id again after a collapse.
template <class Leaf>
int ParticleTopPrimitive<Leaf>::expand(DynamicRaycaster<Box>* registry, int thread) {
  const bool first = baseRenderId == -1;
  if (first) baseRenderId = registry ? registry->reserveRayIds(0) : 0;
  if (leaves && registry) registry->remove(thread, this);
  freeLeaves();
  const int used = buildPass([&](int offset, const ParticleKey* keys) {
    Leaf* leaf = new Leaf();
    setupLeaf(*leaf, keys);
    leaf->owner = this;
    leaf->id = baseRenderId + offset;
    // Leaves are pushed at the front, so the list runs backwards. Ids come from the offset and do
    // not depend on the list order.
    leaf->next = leaves;
    leaves = leaf;
    ++liveLeaves;
  });
  if (registry) {
    for (Leaf* leaf = leaves; leaf; leaf = leaf->next) registry->insert(thread, leaf, this, leaf->id);
    if (first) registry->reserveRayIds(used);
  }
  return liveLeaves * int(sizeof(Leaf));
}

// Reports the bytes released, the same figure expand returned. Bounds and base id survive, so the
// primitive can be expanded again.
template <class Leaf>
int ParticleTopPrimitive<Leaf>::collapse(DynamicRaycaster<Box>* registry, int thread) {
  if (registry && leaves) registry->remove(thread, this);
  const int bytes = liveLeaves * int(sizeof(Leaf));
  freeLeaves();
  return bytes;
}

template <class Leaf>
void ParticleTopPrimitive<Leaf>::setIntersectionData(const RayQuery& ray, IntersectionData& data) {
  RayTreePrimitive* leaf = ray.hit.primitive;
  fillInstanceHit(ray, data, *instance, shadeData.asShadeable(), shadeData.asShadeData(),
                  static_cast<NyraShadeInstance*>(&shadeInstance));
  data.primitive = leaf;
  for (float& w : data.weights) w = 0.0f;
  // Undoes the id layout of buildPass: with five leaves per particle, offset 12 gives particle 2,
  // which is array index 3. A satellite therefore reports the particle it belongs to.
  const int particle = leaf ? (leaf->id - baseRenderId) / multiCount : 0;
  data.faceIndex = particle;
  data.particleIndex = particle;
  data.hitParameter = ray.hit.param;
  // The cast relies on the hit primitive being one of this object's own leaves. Without a leaf the
  // normals are not set here.
  if (leaf) data.normal = data.gnormal = static_cast<Leaf*>(leaf)->getGNormal(ray);
}

// The member templates are defined in this source file, so other files can link only against the
// leaf types instantiated here. A new leaf type needs its own line.
template class ParticleTopPrimitive<StaticDisk>;
template class ParticleTopPrimitive<MovingDisk>;
template class ParticleTopPrimitive<StaticStreak>;
template class ParticleTopPrimitive<MovingStreak>;

// ---- the primitive instance ----

ParticleDynamicInstance::ParticleDynamicInstance(GeomParticleSystem* system_, MaterialInterface* material,
                                                 BSDFInterface* bsdf, int nodeKey, VolumetricInterface* volume,
                                                 NyraPluginList* lights, const TraceTransform& base, int objectID,
                                                 const char* userAttributes, int primaryVisibility)
    : BaseInstance(system_, material, bsdf, nodeKey, volume, lights, base, objectID, userAttributes, primaryVisibility),
      system(system_) {}

// The top primitives point back to this instance, so they go before its members and its base part
// are destroyed.
ParticleDynamicInstance::~ParticleDynamicInstance() { deletePrimitives(); }

void ParticleDynamicInstance::deletePrimitives() {
  staticDisks.reset();
  movingDisks.clear();
  staticStreaks.reset();
  movingStreaks.clear();
}

namespace {

// Registers a top primitive that holds any particle.
template <class Top>
void addTop(RayServerInterface* server, Top* top) {
  typename Top::Box box;
  top->getBBox(box);
  // An invalid box means that the pass produced no leaf. The object stays with its owner but is
  // not registered.
  if (!box.isValid()) return;
  if constexpr (Top::kMoving) {
    server->addMovingPrimitive(top, nullptr, server->newRayId());
  } else {
    server->addStaticPrimitive(top, nullptr, server->newRayId());
  }
}

// One sample gives a static top, n samples give n - 1 moving ones, where number k spans samples k
// and k + 1: four samples make three.
template <class StaticTop, class MovingTop>
void makeTops(ParticleDynamicInstance* instance, RayServerInterface* server, std::unique_ptr<StaticTop>& still,
              std::vector<std::unique_ptr<MovingTop>>& moving) {
  const int n = instance->sampleCount;
  if (n == 1) {
    still = std::make_unique<StaticTop>(instance, 0);
    addTop(server, still.get());
    return;
  }
  moving.reserve(size_t(n - 1));
  for (int k = 0; k + 1 < n; ++k) {
    // Each top sits behind its own pointer, so the address given to the server holds when the
    // vector grows or moves.
    moving.push_back(std::make_unique<MovingTop>(instance, k));
    addTop(server, moving.back().get());
  }
}

}  // namespace

void ParticleDynamicInstance::compileGeometry(NyraRenderer* renderer, const TraceTransform* tms, const double* times_,
                                              int count) {
  // Comes before the server check, so that a compile without a ray server still drops the old
  // primitives.
  deletePrimitives();
  RayServerInterface* server = rayServerOf(renderer);
  if (!server) return;
  // Has to run before the tops are made: they read the sample count, times and transforms in their
  // constructors and passes.
  BaseInstance::compileGeometry(renderer, tms, times_, count);
  if (sampleCount < 1) return;
  const int type = system->render_type;
  // Takes the size of the moving leaf even when there is a single sample and static leaves will be
  // built.
  const size_t leafBytes = isStreakType(type) ? sizeof(MovingStreak) : sizeof(MovingDisk);
  if (!piecesFit(system, renderer, times[0], system->multi_count > 0 ? system->multi_count : 1, leafBytes)) return;
  if (type == kMultipoints || type == kPoints) makeTops(this, server, staticDisks, movingDisks);
  if (isStreakType(type)) makeTops(this, server, staticStreaks, movingStreaks);
}

int ParticleDynamicInstance::clearGeometry(NyraRenderer* renderer) {
  deletePrimitives();
  return BaseInstance::clearGeometry(renderer);
}

// ---- mesh copies ----

template <int N>
ParticleGeomGen<N>::ParticleGeomGen(ParticleInstance* instance_, int interval_)
    : instance(instance_), interval(interval_), shadeData(interval_, instance_), shadeInstance(interval_, instance_) {}

// Computes the corners of face f on a particle at one key. Both build and setIntersectionData use
// it, so the triangle rebuilt for a hit is the one that was registered.
template <int N>
void ParticleGeomGen<N>::corners(int key, int f, const Vector& p, float r, Vector out[3]) const {
  MeshInfo* mesh = meshes[key];
  const Vector* verts = mesh->getVertices();
  const int* faces = mesh->getFaces();
  const TraceTransform& tm = instance->transforms[size_t(interval + key)];
  for (int c = 0; c < 3; ++c) {
    const Vector& v = verts[faces[3 * f + c]];
    // A sprite's vertices are added after the instance transform, so the instance moves sprites
    // but neither turns nor scales them, and the radius is ignored. Otherwise the mesh is scaled
    // by r about the particle and then transformed as a whole.
    out[c] = sprites ? transformPoint(tm, p) + sprite[key] * v : transformPoint(tm, p + v * r);
  }
}

template <int N>
void ParticleGeomGen<N>::build(RayServerInterface* server) {
  GeomParticleSystem* system = instance->system;
  constexpr int keyCount = N ? 2 : 1;
  const size_t k = size_t(interval);
  meshes[0] = instance->meshes[k];
  // Where the interval's end has no mesh of its own, the start mesh is used for both keys and only
  // particle and instance move.
  meshes[1] = N && instance->nextMeshes[k] ? instance->nextMeshes[k] : meshes[0];
  if (!meshes[0] || !server) return;
  sprites = system->render_type == kSprites;
  faceCount = meshes[0]->getNumFaces();
  renderId = server->newRayId();
  shadeInstance.load(system);
  const int mask = kPositions | kRadii | (N ? kIds : 0);
  ParticleData data[2];
  for (int key = 0; key < keyCount; ++key) system->getParticleData(data[key], instance->times[k + size_t(key)], mask);
  if constexpr (N == 1) {
    // Sample times are scaled to 0 .. 1 over the whole range: for 10, 11 and 14, interval 1 runs
    // from 0.25 to 1. If all times are equal, 0 and 1 are used, which avoids a division by zero.
    const double span = instance->times.back() - instance->times.front();
    for (int key = 0; key < 2; ++key)
      times[key] = span != 0.0 ? float((instance->times[k + size_t(key)] - instance->times[0]) / span) : float(key);
  }
  if (sprites) {
    for (int key = 0; key < keyCount; ++key) {
      Vector axes[3];
      system->getSpriteAxes(axes, times[key]);
      sprite[key] = Matrix(axes[0], axes[1], axes[2]);
    }
  }
  const int count = data[0].positions.size();
  // Returning here leaves the position arrays empty, and setIntersectionData checks their size
  // before reading. The product is formed in 64 bits, so the int multiplication below cannot
  // overflow.
  if (count < 2 || faceCount < 1 || int64_t(count - 1) * faceCount > kMaxIds) return;
  base = server->reserveRayIds((count - 1) * faceCount);
  std::vector<int> match;
  if constexpr (N == 1) match = matchParticles(data[0], data[1]);
  for (int key = 0; key < keyCount; ++key) {
    // Sized with the unused entry 0, so that j indexes them directly. Particles skipped below keep
    // zeros.
    positions[key].assign(size_t(count), Vector(0.0f, 0.0f, 0.0f));
    radii[key].assign(size_t(count), 0.0f);
  }
  for (int j = 1; j < count; ++j) {
    const int at[2] = {j, N ? match[size_t(j)] : j};
    // An unmatched particle adds no triangles, but its block of ids stays reserved and unused.
    if (N && at[1] == 0) continue;
    for (int key = 0; key < keyCount; ++key) {
      const ParticleData& d = data[key];
      positions[key][size_t(j)] = d.positions[at[key]];
      // Particles without a stored radius get 0.5.
      radii[key][size_t(j)] = at[key] < d.radii.size() ? d.radii[at[key]] : 0.5f;
    }
    for (int f = 0; f < faceCount; ++f) {
      // The face must be usable in both key meshes, because its index is looked up in each of
      // them. For a static generator both tests look at the same mesh.
      if (!usableFace(meshes[0], f) || !usableFace(meshes[keyCount - 1], f)) continue;
      // With 12 faces, face 5 of the particle at j = 3 gets base + 2 * 12 + 5 = base + 29. On a
      // hit, 29 / 12 = 2 and 29 % 12 = 5 lead back to it.
      const int id = base + (j - 1) * faceCount + f;
      Vector a[3], b[3];
      corners(0, f, positions[0][size_t(j)], radii[0][size_t(j)], a);
      if constexpr (N == 1) {
        corners(1, f, positions[1][size_t(j)], radii[1][size_t(j)], b);
        server->addMovingTriangle(static_cast<GeometryGenerator*>(this), id, &a[0].x, &a[1].x, &a[2].x, &b[0].x,
                                  &b[1].x, &b[2].x, times[0], times[1]);
      } else {
        server->addStaticTriangle(static_cast<GeometryGenerator*>(this), id, &a[0].x, &a[1].x, &a[2].x);
      }
    }
  }
}

template <int N>
void ParticleGeomGen<N>::setIntersectionData(const RayQuery& ray, IntersectionData& data) {
  fillInstanceHit(ray, data, *instance, shadeData.asShadeable(), shadeData.asShadeData(),
                  static_cast<NyraShadeInstance*>(&shadeInstance));
  const int local = ray.hit.hitId - base;
  const int particle = faceCount > 0 ? local / faceCount : 0;
  const int f = faceCount > 0 ? local % faceCount : 0;
  data.particleIndex = particle;
  data.faceIndex = f;
  const size_t j = size_t(particle + 1);
  // These checks come before any array access; if one fails, the indices set above stand but no
  // triangle or normal is filled in.
  if (local < 0 || j >= positions[0].size() || !usableFace(meshes[0], f)) return;
  constexpr int keyCount = N ? 2 : 1;
  Vector c[2][3];
  for (int key = 0; key < keyCount; ++key) corners(key, f, positions[key][j], radii[key][j], c[key]);
  float a = 0.0f;
  // How far the ray's time lies within the interval, clamped to it: for 0.25 to 1 and a ray at
  // 0.625 it is 0.5. An interval of no length gives 0, its start.
  if constexpr (N == 1) a = times[1] > times[0] ? std::clamp((ray.time - times[0]) / (times[1] - times[0]), 0.0f, 1.0f) : 0.0f;
  Vector p[3];
  for (int i = 0; i < 3; ++i) p[i] = N ? c[0][i] * (1.0f - a) + c[keyCount - 1][i] * a : c[0][i];
  const Vector e1 = p[1] - p[0], e2 = p[2] - p[0];
  const Vector g = crossProduct(e1, e2);
  // A mirroring transform reverses the winding of the corners and with it the cross product, so
  // the sign is turned back. The vector is not normalised: its length is twice the triangle's
  // area.
  data.gnormal = instance->mirrored ? -g : g;
  // The triangle is stored as one corner and the two edges leaving it, not as three corners.
  data.triangle[0] = p[0];
  data.triangle[1] = e1;
  data.triangle[2] = e2;
  if (sprites) {
    // Sprites are shaded flat, without the interpolated normals of the mesh.
    data.normal = data.gnormal;
    return;
  }
  const Vector w(ray.hit.weights[0], ray.hit.weights[1], ray.hit.weights[2]);
  const size_t k = size_t(interval);
  // Normals use the separate normal matrix of the sample, since under uneven scaling the ordinary
  // transform would tilt them off the surface. A moving copy then blends the normals of both keys
  // with the same fraction as the corners.
  data.normal = transformVector(instance->normalMatrices[k], meshes[0]->getInterpolatedNormal(f, w));
  if constexpr (N == 1)
    data.normal = data.normal * (1.0f - a) +
                  transformVector(instance->normalMatrices[k + 1], meshes[1]->getInterpolatedNormal(f, w)) * a;
}

template class ParticleGeomGen<0>;
template class ParticleGeomGen<1>;

ParticleInstance::ParticleInstance(GeomParticleSystem* system_, MaterialInterface* material, BSDFInterface* bsdf,
                                   int nodeKey, VolumetricInterface* volume, NyraPluginList* lights,
                                   const TraceTransform& base, int objectID, const char* userAttributes,
                                   int primaryVisibility)
    : BaseMeshInstance(system_, material, bsdf, nodeKey, volume, lights, base, objectID, userAttributes,
                       primaryVisibility),
      system(system_) {}

// The generators hold a pointer to this instance and read its transforms, so they are deleted
// before its base part.
ParticleInstance::~ParticleInstance() { deleteGenerators(); }

void ParticleInstance::deleteGenerators() {
  staticGen.reset();
  movingGens.clear();
}

void ParticleInstance::compileGeometry(NyraRenderer* renderer, const TraceTransform* tms, const double* times_,
                                       int count) {
  deleteGenerators();
  // Fills the samples and meshes tested below. Unlike for the primitive instance, it runs even
  // when there is no ray server.
  BaseMeshInstance::compileGeometry(renderer, tms, times_, count);
  RayServerInterface* server = rayServerOf(renderer);
  if (!server || sampleCount < 1 || meshes.empty() || !meshes[0]) return;
  // A moving triangle takes about 64 bytes in the ray server.
  if (!piecesFit(system, renderer, times[0], meshes[0]->getNumFaces(), 64)) return;
  if (sampleCount == 1) {
    staticGen = std::make_unique<StaticParticleGeomGen>(this, 0);
    staticGen->build(server);
    return;
  }
  for (int k = 0; k + 1 < sampleCount; ++k) {
    // An interval without a start mesh gets no generator. Each generator carries its own interval
    // number, so its place in movingGens need not equal k.
    if (!meshes[size_t(k)]) continue;
    movingGens.push_back(std::make_unique<MovingParticleGeomGen>(this, k));
    movingGens.back()->build(server);
  }
}

int ParticleInstance::clearGeometry(NyraRenderer* renderer) {
  // The generators use the instance's meshes and transforms, so they go before the base class
  // clears its geometry.
  deleteGenerators();
  return BaseMeshInstance::clearGeometry(renderer);
}

}  // namespace nyra_GeomParticleInstance
