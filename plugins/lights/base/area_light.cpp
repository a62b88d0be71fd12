#include "plugins/lights/base/area_light.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <string>

#include "core/records.h"
#include "core/renderer.h"
#include "core/shading/irradiance_map.h"
#include "core/shading/rayserver.h"
#include "core/shading/samplers.h"
#include "sdk/interfaces/parameters.h"

namespace NUtils {

namespace {

// Ray flags the surface and the samplers read: no evaluation marks; a GI ray's, which a portal's
// samples trace past it.
constexpr int kNoMarks = 0x400000;
constexpr int kGIRayFlags = rayFlagGI | rayFlagEnvironmentWhenSkipped;
// Densities from here up stand for none that is finite (1e18): a light whose samples take the
// whole weight, a direction no sampling draws by a density.
constexpr double kNoDensity = 1e17;

void setResult(NyraContext& rc, const Color& color, const Color& transparency, const Color& alpha,
               const Color& alphaTransparency) {
  rc.result.color = color;
  rc.result.transparency = transparency;
  rc.result.alpha = alpha;
  rc.result.alphaTransparency = alphaTransparency;
}

void opaqueBlack(NyraContext& rc) {
  const Color black(0.0f, 0.0f, 0.0f), white(1.0f, 1.0f, 1.0f);
  setResult(rc, black, black, white, black);
}

double rayBiasOf(const NyraContext& rc) { return rc.services ? rc.services->rayBias : 1e-4; }

// Where a shadow ray to a point of the light `length` away ends: the bias short of the point, as
// it starts the bias past its origin, so that the light's own surface there is not met (it would
// only be passed, at the cost of a search for its nearest hit and a shading of it).
double endShortOf(const NyraContext& rc, float length) {
  const double bias = rayBiasOf(rc);
  return std::max(bias, double(length) - bias);
}

// A sample of the colour c weighed by w past what stopped its shadow ray (t, the share blocked),
// the shadow colour where it is blocked, not weighed.
Color shadedSample(const Color& t, const Color& c, float w, const Color& shadow) {
  Color lit = oneMinusClamped(t) * c * w;
  if (w != 0.0f) lit += shadow * t;
  return lit;
}

uint32_t packVector(const Vector& v) { return packIrradiance(Color(v.x, v.y, v.z)); }

// The lightPortal the scene gives a light's plug-in at the time: 0 for a light without one.
int portalOf(LightInterface* light, double time) {
  PluginBase* plugin = light->getPlugin();
  auto* part = plugin ? static_cast<NyraPluginInterface*>(plugin->newInterface(EXT_NYRA_PLUGIN)) : nullptr;
  NyraParameterList* list = part ? part->getParameterList() : nullptr;
  NyraPluginParameter* value = list ? list->getParam("lightPortal") : nullptr;
  return value ? value->getInt(0, time) : 0;
}

// A context for a ray that a portal traces itself from `from`. A context that hands out none (an
// engine's packet lane that continues no path: its own rays go in the engine's packets) has the
// core's own context traced in its place, set up as its spawn.
NyraContext* spawnToTrace(const NyraContext& from, int kind, const Color& weight, int flags, const Vector& v) {
  if (NyraContext* c = from.newSpawnContext(kind, weight, flags, v)) return c;
  return from.NyraContext::newSpawnContext(kind, weight, flags, v);
}

// The same for newSameContext: the ray traced again, with its density, its samples and its depths.
NyraContext* sameToTrace(const NyraContext& rc, int flags) {
  if (NyraContext* c = rc.newSameContext(flags)) return c;
  NyraContext* c = rc.NyraContext::newSpawnContext(0, Color(1.0f, 1.0f, 1.0f), rc.rayFlags | flags, rc.normal);
  c->origin = rc.origin;
  c->dir = rc.dir;
  c->viewDir = rc.viewDir;
  c->tmin = rc.tmin;
  c->tmax = rc.tmax;
  c->rayProb = rc.rayProb;
  c->giDepth = rc.giDepth;
  c->dmcSeed = rc.dmcSeed;
  c->dmcSequence = rc.dmcSequence;
  c->dmcSample = rc.dmcSample;
  c->dmcDimension = rc.dmcDimension;
  return c;
}

// How deep the rays traced on past portals nest on a thread (each past the portals of one
// opening): a ray that kept meeting the portals it left ends past the bound.
thread_local int tPortalNesting = 0;

}  // namespace

struct PhotoAreaLight::PortalNesting {
  static constexpr int bound = 64;
  PortalNesting() { ++tPortalNesting; }
  ~PortalNesting() { --tPortalNesting; }
  PortalNesting(const PortalNesting&) = delete;
  PortalNesting& operator=(const PortalNesting&) = delete;
  bool tooDeep() const { return tPortalNesting > bound; }
};

PerThreadMarks::PerThreadMarks(int threads) {
  tables.resize(size_t(std::max(0, threads)), nullptr);
  for (Table*& t : tables) t = new Table();
}

PerThreadMarks::~PerThreadMarks() {
  for (Table* t : tables) {
    if (t) delete[] t->marks;
    delete t;
  }
}

void PerThreadMarks::growAndSet(Table& t, int depth, uint64_t identity, int inside) {
  // The next multiple of the step above depth, a whole step more when depth + 1 is one.
  const int capacity = ((depth + 1) / growthStep + 1) * growthStep;
  Mark* grown = new Mark[size_t(capacity)];
  std::copy(t.marks, t.marks + t.capacity, grown);
  delete[] t.marks;
  t.marks = grown;
  t.capacity = capacity;
  t.marks[depth] = Mark{identity, inside};
}

void PerThreadMarks::set(int thread, int depth, uint64_t identity, int inside) {
  if (thread < 0 || thread >= int(tables.size()) || depth < 0) return;
  Table& t = *tables[size_t(thread)];
  if (depth >= t.capacity) [[unlikely]]
    return growAndSet(t, depth, identity, inside);
  t.marks[depth] = Mark{identity, inside};
}

bool PerThreadMarks::isInside(int thread, int depth, uint64_t identity) const {
  if (thread < 0 || thread >= int(tables.size()) || depth < 0) return false;
  const Table& t = *tables[size_t(thread)];
  if (depth >= t.capacity) return false;
  return t.marks[depth].inside == 1 && t.marks[depth].identity == identity;
}

void PerThreadMarks::clearIdentities() {
  for (Table* t : tables)
    for (int i = 0; i < t->capacity; ++i) t->marks[i].identity = 0;
}

int PerThreadMarks::capacity(int thread) const {
  if (thread < 0 || thread >= int(tables.size())) return 0;
  return tables[size_t(thread)]->capacity;
}

void PhotoAreaLightSampler::clearAccumulators() {
  raw.makeZero();
  diffuse.makeZero();
  specular.makeZero();
  for (Vector& g : gradient) g = Vector(0.0f, 0.0f, 0.0f);
}

bool PhotoAreaLightSampler::tracesShadows(const NyraContext& rc, int sampleFlags) const {
  const bool global = rc.services ? rc.services->shadowsOn != 0 : true;
  return (global && light->shadows) || (sampleFlags & lightFlagShadows);
}

bool PhotoAreaLightSampler::drawSample(const NyraContext& rc, float u, float v, AreaLightSample& s) {
  if (!generateSample(rc, u, v, s)) return false;
  // No ray that meets the light sees its light: its samples carry it whole. (Where reflections
  // alone see it, the BRDF takes its diffuse light whole: LightSampleResult::ungathered.)
  if (!light->raysSeeItsLight() && light->unreflected()) s.density = 1e18f;
  return true;
}

Color PhotoAreaLightSampler::getSample(const NyraContext& rc, NyraContext& child, float u, float*) {
  const Color black(0.0f, 0.0f, 0.0f);
  const DMCSampler* dmc = rc.services ? rc.services->dmcSampler : nullptr;
  const float v = dmc ? dmc->getValue(child, 1) : 0.5f;
  AreaLightSample s;
  if (!drawSample(rc, u, v, s)) return black;
  const float length = s.length;
  setReflectDerivs(rc, child, s.dir, finite ? 2 : 1, finite ? length : 1e18f);
  const bool portal = finite && light->isPortal();
  // The portals the shadow ray crosses add their densities to it.
  child.rayProb = 0.0f;
  if (tracesShadows(rc, flags)) {
    if (!finite)
      child.traceUnitRay(origin, s.dir, rayBiasOf(rc), double(getMaxShadowDistance(rc)));
    else
      child.traceUnitRay(origin, s.dir, rayBiasOf(rc), portal ? light->spanOpening(rc, origin, s) : endShortOf(rc, length));
  } else if (portal) {
    // Nothing in the way: what lies beyond the portal comes through whole.
    light->spanOpening(rc, origin, s);
    child.transmitted.makeWhite();
  } else {
    child.transmitted.makeZero();
    child.result.transparency.makeZero();
  }
  const Color& t = child.result.transparency;
  Color shadowed;
  if (portal) {
    if (!child.transmitted.isBlack()) child.transmitted *= light->throughPortal(rc, child, origin, s);
    shadowed = child.transmitted * s.color * weight;
  } else {
    light->shareWithPortals(child, s);
    shadowed = shadedSample(t, s.color, weight, light->getShadowColorAt(rc));
  }
  LightSampleResult r;
  r.shadowedColor = shadowed;
  r.unshadowedColor = s.color * weight;
  r.probLight = s.density;
  r.flags = flags;
  light->describeSamples(r);
  if (!light->channelIds[CommonLight::channelsRaw].empty())
    raw += shadowed * float(std::max(0.0, dot(rc.normal, s.dir)));
  const bool diffuseKept = !light->channelIds[CommonLight::channelsDiffuse].empty();
  const bool specularKept = !light->channelIds[CommonLight::channelsSpecular].empty();
  LightSampleParts parts;
  const Color result = evalLightSample(rc, *brdf, s.dir, r, diffuseKept || specularKept ? &parts : nullptr);
  if (diffuseKept) diffuse += parts.diffuse;
  if (specularKept) specular += parts.specular;
  if (irradiance) {
    const float c2 = s.cosine * s.cosine;
    const float q = c2 > 0.0f ? 1.0f / c2 - 1.0f : 10.0f;
    const float k = -std::sqrt(std::clamp(q, 0.0f, 10.0f));
    const Vector a = crossProduct(s.dir, rc.normal) * k;
    gradient[0] += a * result.r;
    gradient[1] += a * result.g;
    gradient[2] += a * result.b;
  }
  return result;
}

void PhotoAreaLightSampler::multResult(float factor) {
  if (irradiance)
    for (Vector& g : gradient) g *= factor;
  if (brdf) brdf->multiplyLight(factor);
  if (!light->channelIds[CommonLight::channelsRaw].empty()) raw *= factor;
  if (!light->channelIds[CommonLight::channelsDiffuse].empty()) diffuse *= factor;
  if (!light->channelIds[CommonLight::channelsSpecular].empty()) specular *= factor;
}

PhotoAreaLight::PhotoAreaLight(NyraPluginDesc* desc, int flags) : PhotoLight(desc), constructionFlags(flags) {
  sharing.light = this;
  surfaceData.light = this;
}

int AreaLightShadeData::getObjectID(const NyraContext*) { return light->objectID; }

int AreaLightShadeData::getGBufferFlag(const NyraContext*) { return light->invisible ? 0 : 1; }

PhotoAreaLight::~PhotoAreaLight() { delete marks; }

float PhotoAreaLight::getLightPdf(const NyraContext& rc) {
  return getDirectionPdf(rc.origin.toVector(), rc.dir, rc.timeFraction);
}

void PhotoAreaLight::renderBegin(NyraRenderer* renderer) {
  NyraSequenceData* sequence = renderer ? renderer->getSequenceData() : nullptr;
  renderID = sequence && sequence->rayServer ? sequence->rayServer->newRenderID() : 0;
  ShadingServices* services = getShadingServices(renderer);
  dmcSequenceId = services && services->dmcSampler ? services->dmcSampler->newSamplerId() : 0;
  const int threads = getRenderThreadCount(renderer);
  delete marks;
  marks = new PerThreadMarks(threads);
  PhotoLight::renderBegin(renderer);
  if (ownSamplerPools) ownSamplerPools->init(threads);
  portalLoopNotice.reset();
}

void PhotoAreaLight::renderEnd(NyraRenderer* renderer) {
  PhotoLight::renderEnd(renderer);
  for (std::vector<int>& ids : channelIds) ids.clear();
  delete marks;
  marks = nullptr;
  if (ownSamplerPools) ownSamplerPools->free();
}

void PhotoAreaLight::frameBegin(NyraRenderer* renderer) {
  PhotoLight::frameBegin(renderer);
  const Vector z = transform.m.f[2];
  const float len = z.length();
  surfaceNormal = len < 1e-6f ? -z : -z / len;
  position = transform.offs.toVector();
  // The portals that share this one's opening are found at the first ray that asks, once every
  // light has begun its frame.
  const ShadingServices* services = getShadingServices(renderer);
  frameLights = isPortal() && services ? services->lightManager : nullptr;
  frameTime = renderer ? renderer->getFrameData().t : 0.0;
  frameBias = services ? services->rayBias : 1e-4;
  frameSequence = renderer ? renderer->getSequenceData() : nullptr;
  frameRenderer = renderer;
  openingFound = Opening();
  openingKnown.store(false, std::memory_order_release);
  lendingKnown.store(false, std::memory_order_release);
}

bool PhotoAreaLight::Sharing::portalBox(Vector& lo, Vector& hi, int& kind) {
  kind = light->lightPortal;
  return light->isPortal() && light->emitterBox(lo, hi);
}

bool PhotoAreaLight::lendsOpening() { return isPortal() && opening().lends; }

bool PhotoAreaLight::lendsAlone() {
  if (!isPortal()) return false;
  if (!lendingKnown.load(std::memory_order_acquire)) {
    std::lock_guard<std::mutex> hold(lendingLock);
    if (!lendingKnown.load(std::memory_order_relaxed)) {
      lending = domesDrawBetter() || parallelLightsOutshine();
      lendingKnown.store(true, std::memory_order_release);
    }
  }
  return lending;
}

bool PhotoAreaLight::pointsBefore(std::vector<Vector>& points, Vector& out) {
  Vector lo, hi;
  if (!emitterBox(lo, hi)) return false;
  // The corners, edges' and faces' middles of a box about the portal's, a diagonal from its
  // middle each way, that see the portal's front.
  const Vector middle = (lo + hi) * 0.5f;
  const float size = (hi - lo).length();
  Vector sum(0.0f, 0.0f, 0.0f);
  double distance = 0.0;
  for (int i = -1; i <= 1; ++i)
    for (int j = -1; j <= 1; ++j)
      for (int k = -1; k <= 1; ++k) {
        const Vector at = middle + Vector(float(i), float(j), float(k)) * size;
        const Vector towards = normalize0(middle - at);
        if ((i || j || k) && frontDensity(at, towards, frameTime, distance) > 0.0f) {
          points.push_back(at);
          sum += towards;
        }
      }
  out = normalize0(sum);
  return !points.empty() && sum.length() > 0.0f;
}

bool PhotoAreaLight::domesDrawBetter() {
  std::vector<Vector> points;
  Vector out;
  if (!frameLights || !pointsBefore(points, out)) return false;
  double distance = 0.0;
  // Over each dome's own drawing of directions (density p, luminance L), what comes through the
  // opening is the mean of L / p where the direction crosses the portal; the second moment of the
  // dome's estimate of it is the mean of (L / p)² there, that of the portal's, which draws by its
  // density q, the mean of L² / (q p), each summed over the points. The portal lends when no dome
  // draws worse than it does.
  constexpr int kSide = 32;
  int domes = 0;
  for (int i = 0; i < frameLights->getNumLights(); ++i) {
    LightInterface* other = frameLights->getLight(i);
    PluginBase* plugin = other && other->atInfinity() ? other->getPlugin() : nullptr;
    auto* dome = plugin ? static_cast<AreaLightSharing*>(plugin->newInterface(EXT_AREA_LIGHT_SHARING)) : nullptr;
    if (!dome) continue;
    double mean = 0.0, own2 = 0.0, portal2 = 0.0;
    for (int j = 0; j < kSide * kSide; ++j) {
      Vector d;
      if (!dome->importanceDirection((float(j % kSide) + 0.5f) / kSide, (float(j / kSide) + 0.5f) / kSide, d))
        return false;
      float luminance = 0.0f;
      const double p = dome->importanceDensity(d, frameTime, luminance);
      if (!(p > 0.0) || !(p < kNoDensity)) continue;
      for (const Vector& at : points) {
        const double q = frontDensity(at, d, frameTime, distance);
        if (!(q > 0.0)) continue;
        const double l = luminance;
        mean += l / p;
        own2 += l * l / (p * p);
        portal2 += l * l / (q * p);
      }
    }
    if (!(mean > 0.0) || own2 > portal2) return false;
    ++domes;
  }
  return domes > 0;
}

bool PhotoAreaLight::parallelLightsOutshine() {
  Vector lo, hi, out;
  std::vector<Vector> points;
  ShadingServices* services = getShadingServices(frameRenderer);
  if (!frameLights || !services || !emitterBox(lo, hi) || !pointsBefore(points, out)) return false;
  // Light that comes through the opening from beyond, per unit of its area and over pi: a
  // parallel light's colour times its cosine to the opening; the mean over cosine-weighted
  // directions out of it of what lies there (the domes, else the GI environment); out of it is
  // away from the points that see its front.
  const auto luminance = [](const Color& c) { return (double(c.r) + c.g + c.b) / 3.0; };
  double parallel = 0.0;
  std::vector<AreaLightSharing*> domes;
  for (int i = 0; i < frameLights->getNumLights(); ++i) {
    LightInterface* other = frameLights->getLight(i);
    Vector towards;
    Color colour;
    if (!other) continue;
    if (other->parallelLight(towards, colour)) {
      parallel += luminance(colour) * std::max(0.0f, dotf(towards, out));
    } else if (PluginBase* plugin = other->atInfinity() ? other->getPlugin() : nullptr) {
      if (auto* dome = static_cast<AreaLightSharing*>(plugin->newInterface(EXT_AREA_LIGHT_SHARING)))
        domes.push_back(dome);
    }
  }
  if (!(parallel > 0.0)) return false;
  NyraContext probe;
  probe.core = frameRenderer;
  probe.init(services, 0);
  probe.rayFlags = kGIRayFlags;
  probe.giDepth = 1;
  probe.origin = TracePoint((lo + hi) * 0.5f);
  Vector a, b;
  makeLightFrame(out, a, b);
  constexpr int kSide = 16;
  double beyond = 0.0;
  for (int j = 0; j < kSide * kSide; ++j) {
    const float u = (float(j % kSide) + 0.5f) / kSide, v = (float(j / kSide) + 0.5f) / kSide;
    const float r = std::sqrt(u), phi = 6.2831855f * v;
    const Vector d = normalize0(a * (r * std::cos(phi)) + b * (r * std::sin(phi)) + out * std::sqrt(1.0f - u));
    if (domes.empty()) {
      probe.dir = probe.viewDir = d;
      beyond += luminance(probe.environment());
      continue;
    }
    for (AreaLightSharing* dome : domes) {
      float l = 0.0f;
      dome->importanceDensity(d, frameTime, l);
      beyond += l;
    }
  }
  return parallel > beyond / (kSide * kSide);
}

const PhotoAreaLight::Opening& PhotoAreaLight::opening() {
  if (!openingKnown.load(std::memory_order_acquire)) {
    std::lock_guard<std::mutex> hold(openingLock);
    if (!openingKnown.load(std::memory_order_relaxed)) {
      findOpening();
      openingKnown.store(true, std::memory_order_release);
    }
  }
  return openingFound;
}

void PhotoAreaLight::findOpening() {
  Opening& found = openingFound;
  found = Opening();
  found.simple = lightPortal == 2;
  struct Portal {
    AreaLightSharing* part;
    Vector lo, hi;
    int kind;
  };
  // This one first, then the other portals among the render's lights, as the scene sets them for
  // the frame.
  std::vector<Portal> portals(1);
  portals[0].part = &sharing;
  portals[0].kind = lightPortal;
  if (!isPortal() || !emitterBox(portals[0].lo, portals[0].hi)) return;
  for (int i = 0; frameLights && i < frameLights->getNumLights(); ++i) {
    LightInterface* other = frameLights->getLight(i);
    PluginBase* plugin = other ? other->getPlugin() : nullptr;
    auto* part = plugin && plugin != getPlugin()
                     ? static_cast<AreaLightSharing*>(plugin->newInterface(EXT_AREA_LIGHT_SHARING))
                     : nullptr;
    Portal q{part, {}, {}, part ? portalOf(other, frameTime) : 0};
    int kind = 0;
    if (q.kind && part->portalBox(q.lo, q.hi, kind)) portals.push_back(q);
  }
  // Boxes that touch (within a hundredth of the larger one's diagonal) lie in one opening; the
  // opening is every portal reached so from this one.
  const auto touch = [](const Portal& a, const Portal& b, float margin) {
    for (int k = 0; k < 3; ++k)
      if (a.lo[k] > b.hi[k] + margin || b.lo[k] > a.hi[k] + margin) return false;
    return true;
  };
  const auto margin = [](const Portal& a, const Portal& b) {
    return 0.01f * std::max((a.hi - a.lo).length(), (b.hi - b.lo).length());
  };
  std::vector<int> in(portals.size(), 0);
  std::vector<size_t> todo{0};
  in[0] = 1;
  while (!todo.empty()) {
    const size_t a = todo.back();
    todo.pop_back();
    for (size_t b = 0; b < portals.size(); ++b) {
      if (in[b] || !touch(portals[a], portals[b], margin(portals[a], portals[b]))) continue;
      in[b] = 1;
      todo.push_back(b);
    }
  }
  const float place = 2.0f * float(frameBias);
  // The opening is lent to the lights beyond where each of its portals would lend it by itself:
  // its portals then all pass every ray alike.
  found.lends = lendsAlone();
  for (size_t b = 1; b < portals.size(); ++b) {
    if (!in[b]) {
      found.outside = true;
      continue;
    }
    found.lends = found.lends && portals[b].part->lendsAlone();
    found.members.push_back(portals[b].part);
    if (portals[b].kind == 1) found.simple = false;
    if (touch(portals[0], portals[b], place)) found.inPlace.push_back(portals[b].part);
  }
}

bool PhotoAreaLight::actsAsSimplePortal() { return lightPortal == 2 && opening().simple; }

void PhotoAreaLight::frameEnd(NyraRenderer* renderer) {
  PhotoLight::frameEnd(renderer);
  if (ownSamplerPools) ownSamplerPools->reclaimAll();
}

Color PhotoAreaLight::areaColorAt(const NyraContext& rc) const {
  if (isPortal()) return Color(1.0f, 1.0f, 1.0f);
  return getColorAt(rc);
}

bool PhotoAreaLight::evaluatesAt(const NyraContext& rc, const IrradSample* irradiance) const {
  if (!enabled) return false;
  if (irradiance && !storeWithIrradianceMap) return false;
  return rc.giDepth != 0 || !storeWithIrradianceMap || rc.passKind == 3;
}

TracePoint PhotoAreaLight::shadowOriginAt(const NyraContext& rc) const {
  // The shading point in double, as a point light's: narrowed to float, a point by an edge lands
  // on or past the surface across it. Moved along the geometric normal by the bias.
  const TracePoint p = rc.point;
  if ((rc.hitKind & 3) == 2) return p;
  return TracePoint(double(p.x) + double(rc.gnormal.x) * shadowBias, double(p.y) + double(rc.gnormal.y) * shadowBias,
                    double(p.z) + double(rc.gnormal.z) * shadowBias);
}

int PhotoAreaLight::sampleFlagsAt(const NyraContext& rc, int flags) const {
  // A portal's samples stand in for the GI rays through its opening (they see the GI
  // environment): reflections find what lies beyond it with their own rays.
  if (isPortal() || ((rc.rayFlags & rayFlagGI) && (!kAreaSpecularOnGI || kAreaSpecularOffGI)))
    flags &= ~lightFlagSpecular;
  return flags;
}

void PhotoAreaLight::markContext(const NyraContext& rc, int inside) {
  if (!marks || (rc.rayFlags & kNoMarks)) return;
  marks->set(rc.threadIndex, rc.rayLevel, rc.identity, inside);
}

bool PhotoAreaLight::isMarked(const NyraContext& rc) const {
  if (!marks || (rc.rayFlags & kNoMarks)) return false;
  return marks->isInside(rc.threadIndex, rc.rayLevel, rc.identity);
}

LightSampler* PhotoAreaLight::newLightSampler(const NyraContext& rc) {
  if (!enabled || lendsOpening()) return nullptr;
  // The light's own sampler from its pool (none before render begin) carries the core's.
  PhotoAreaLightSampler* sampler = newSampler(rc);
  if (!sampler) return nullptr;
  PhotoAreaLightSampler1& s = sampler->core;
  s.light = this;
  s.sampler = sampler;
  markContext(rc, 1);
  return &s;
}

void PhotoAreaLight::deleteLightSampler(const NyraContext& rc, LightSampler* sampler) {
  if (!sampler) return;
  auto* s = static_cast<PhotoAreaLightSampler1*>(sampler);
  PhotoAreaLightSampler* own = s->sampler;
  s->sampler = nullptr;
  markContext(rc, 0);
  deleteSampler(rc, own);
}

Color PhotoAreaLight::illuminateArea(const NyraContext& rc, BRDFSampler& brdf, IrradSample* irradiance,
                                     PhotoAreaLightSampler& sampler) {
  const Color black(0.0f, 0.0f, 0.0f);
  if (!evaluatesAt(rc, irradiance) || lendsOpening()) return black;
  sampler.light = this;
  sampler.brdf = &brdf;
  sampler.irradiance = irradiance;
  sampler.clearAccumulators();
  sampler.origin = shadowOriginAt(rc);
  float multiplier = 1.0f;
  const float w = sampler.prepareSampling(rc, multiplier);
  if (w == 0.0f) return black;
  sampler.weight = w;
  markContext(rc, 1);
  const Color result = sampleArea(rc, multiplier, sampler);
  markContext(rc, 0);
  storeLightChannels(rc, channelIds, result, sampler.raw, sampler.diffuse, sampler.specular);
  return result;
}

Color PhotoAreaLight::sampleArea(const NyraContext& rc, float multiplier, PhotoAreaLightSampler& sampler) {
  Color result(0.0f, 0.0f, 0.0f);
  Color light = areaColorAt(rc);
  const Color c = sampler.brdf->getLightMult(light) * multiplier;
  if (!isPortal() && isBelowCutoff(rc, (c.r + c.g + c.b) / 3.0f * kCutoffScale)) return result;
  DMCSampler* dmc = rc.services ? rc.services->dmcSampler : nullptr;
  if (!dmc) return result;
  NyraContext* child = rc.newSpawnContext(2, c, rayFlagShadow, rc.normal);
  child->rayFlags |= sampleShadowFlags();
  // None on a pass that suppresses sampling unless the ray keeps the light's samples; without
  // samples there is nothing to average: the light gives black.
  const bool keep = (rc.rayFlags & rayFlagKeepAreaSampling) != 0;
  if (keep) child->rayFlags |= rayFlagChildKeepsSampling;
  sampler.flags = sampleFlagsAt(rc, lightFlags);
  sampler.clearAccumulators();
  dmc->sample(result, &sampler, rc, *child,
              RunAsk::subdivs(subdivs).onPrepass(RunAsk::Prepass::None, keep), dmcSequenceId);
  child->releaseContext();
  if (IrradSample* irr = sampler.irradiance) {
    irr->irradiance = packIrradiance(result);
    for (int k = 0; k < 3; ++k) irr->cleared[k] = packVector(sampler.gradient[k]);
  }
  return result;
}

namespace {

using M = LightMeets;
constexpr int kSides = int(LightSide::count);

// What each kind of ray meets at each side of a light's surface: a row per LightRay, a column
// per LightSide (front, front unreflected, invisible, hidden, back, portal, simple portal, portal
// back). An invisible light hides nothing: reflections see it (unless it is hidden from them too),
// every other ray passes it, and its diffuse light reaches the scene through its samples alone.
// A portal's back and whatever a ray passes hide nothing either.
constexpr M kLightSurfaces[int(LightRay::count)][kSides] = {
    // camera
    {M::emits, M::emits, M::passes, M::passes, M::blocks, M::passes, M::passes, M::passes},
    // reflection
    {M::emits, M::passes, M::emits, M::passes, M::blocks, M::beyondWhole, M::passes, M::passes},
    // refraction
    {M::emits, M::emits, M::passes, M::passes, M::blocks, M::beyondWhole, M::passes, M::passes},
    // GI
    {M::emits, M::emits, M::passes, M::passes, M::blocks, M::beyond, M::skyBeyond, M::passes},
    // past a portal
    {M::emitsShared, M::emitsShared, M::passes, M::passes, M::blocks, M::continues, M::passes, M::passes},
    // a GI ray past a simple portal
    {M::emits, M::emits, M::passes, M::passes, M::blocks, M::beyond, M::passes, M::passes},
    // another light's shadow ray
    {M::blocks, M::blocks, M::passes, M::passes, M::blocks, M::passes, M::passes, M::passes},
    // another area light's sample's shadow ray
    {M::blocks, M::blocks, M::passes, M::passes, M::blocks, M::adds, M::passes, M::passes},
    // another portal's sample's shadow ray, a portal's probe
    {M::blocks, M::blocks, M::passes, M::passes, M::blocks, M::adds, M::passes, M::passes},
    // the same of a simple portal
    {M::blocks, M::blocks, M::passes, M::passes, M::blocks, M::passes, M::adds, M::passes},
    // the light's own sample's shadow ray
    {M::passes, M::passes, M::passes, M::passes, M::passes, M::passes, M::passes, M::passes},
    // a caustic photon's ray
    {M::passes, M::passes, M::passes, M::passes, M::passes, M::passes, M::passes, M::passes},
};

}  // namespace

LightRay PhotoAreaLight::rayKindOf(const NyraContext& rc) const {
  const int f = rc.rayFlags;
  if (f & rayFlagCaustics) return LightRay::caustic;
  const bool simple = (f & rayFlagSimplePortals) != 0;
  if (f & rayFlagShadow) {
    if (rc.parent && isMarked(*rc.parent)) return LightRay::ownSample;
    if (f & rayFlagThroughPortals) return simple ? LightRay::simplePortalShadow : LightRay::portalShadow;
    return f & rayFlagAreaLightShadow ? LightRay::areaShadow : LightRay::shadow;
  }
  // A reflection past a portal stays one: the portals it crosses further weigh it no more, and a
  // light it meets takes the density it carries.
  if (f & rayFlagReflection) return LightRay::reflection;
  if (f & rayFlagRefraction) return LightRay::refraction;
  if (f & rayFlagThroughPortals) return simple ? LightRay::pastSimplePortal : LightRay::pastPortal;
  return f & rayFlagGI ? LightRay::gi : LightRay::camera;
}

LightSide PhotoAreaLight::sideOf(const NyraContext& rc) {
  const bool back = (constructionFlags & areaLightDoubleSidedParam) && dot(getSurfaceNormal(rc), rc.dir) > 0.0f;
  // A portal that leaves what lies beyond it to the lights there hides nothing, from any ray.
  if (lendsOpening()) return LightSide::hidden;
  // A portal is one-sided whatever doubleSided says.
  if (isPortal()) return back ? LightSide::portalBack : actsAsSimplePortal() ? LightSide::simplePortal : LightSide::portal;
  // The back of a one-sided light: a visible one's blocks, an invisible one's hides nothing.
  if (back && !doubleSided) return invisible ? LightSide::hidden : LightSide::back;
  return frontSide();
}

LightMeets PhotoAreaLight::surfaceMeets(const NyraContext& rc) {
  const LightRay ray = rayKindOf(rc);
  const LightMeets meets = kLightSurfaces[int(ray)][int(sideOf(rc))];
  // A reflection sees only the lights that light the surface it leaves.
  if (ray == LightRay::reflection && meets == LightMeets::emits && rc.parent && !listedAt(*rc.parent))
    return LightMeets::passes;
  return meets;
}

LightSide PhotoAreaLight::frontSide() const {
  if (invisible) return affectReflections ? LightSide::invisible : LightSide::hidden;
  return affectReflections ? LightSide::front : LightSide::frontUnreflected;
}

bool PhotoAreaLight::raysSeeItsLight() const {
  if (isPortal()) return true;
  return kLightSurfaces[int(LightRay::gi)][int(frontSide())] == LightMeets::emits;
}

void PhotoAreaLight::describeSamples(LightSampleResult& r) const {
  r.unreflected = unreflected();
  r.ungathered = !raysSeeItsLight();
  r.diffuseContribution = diffuseContribution;
  r.specularContribution = specularContribution;
}

bool PhotoAreaLight::unreflected() const {
  if (isPortal()) return false;
  return kLightSurfaces[int(LightRay::reflection)][int(frontSide())] != LightMeets::emits;
}

void PhotoAreaLight::shadeSurface(NyraContext& rc) {
  const Color black(0.0f, 0.0f, 0.0f), white(1.0f, 1.0f, 1.0f);
  const LightMeets meets = surfaceMeets(rc);
  switch (meets) {
    case LightMeets::passes: {
      // A ray that has reached the depth limit stops there instead (not a shadow or caustic ray).
      const int maxDepth = rc.services ? rc.services->maxRayLevel : 5;
      if ((rc.rayFlags & (rayFlagShadow | rayFlagCaustics)) || rc.rayLevel < maxDepth)
        rc.result.makeTransparent();
      else
        opaqueBlack(rc);
      return;
    }
    case LightMeets::emits:
    case LightMeets::emitsShared: {
      Color t;
      const Color c = getRadiance(rc, t);
      // The ray shares its direction with the light's samples where the light draws them at the
      // point the ray left; elsewhere it takes the light whole.
      if (!drawsAt(shadingPointOf(rc))) {
        setResult(rc, c, t, oneMinusClamped(t), t);
        return;
      }
      const double p = getLightPdf(rc), b = rc.rayProb;
      setResult(rc, c * float(b * b / (p * p + b * b)), t, oneMinusClamped(t), t);
      // Past a portal the ray is a portal's sample, which so learns every density that shares it
      // (a light without a finite density of the direction shares none).
      if (meets == LightMeets::emitsShared && p < kNoDensity) rc.rayProb = float(std::sqrt(b * b + p * p));
      return;
    }
    case LightMeets::blocks: {
      Color t;
      getRadiance(rc, t);
      setResult(rc, black, t, oneMinusClamped(t), t);
      return;
    }
    case LightMeets::beyond:
    case LightMeets::beyondWhole:
    case LightMeets::continues:
    case LightMeets::skyBeyond: {
      Color alpha = white;
      const Color seen = portalHit(rc, meets, alpha);
      setResult(rc, seen, black, alpha, black);
      return;
    }
    case LightMeets::adds: {
      // The trace goes on the bias past this portal: the portals in its place are counted here,
      // those it crosses within the bias either side of this one (one that lies in its plane is
      // crossed a rounding before or after it, and the trace meets neither way).
      const NyraContext* point = shadingPointOf(rc);
      const double q = portalDensity(rc, point), bias = rayBiasOf(rc);
      const double beside = portalsBeside(rc.origin.toVector(), rc.dir, rc.timeFraction, rc.hitDistance - bias,
                                          rc.hitDistance + bias, point);
      rc.rayProb = float(std::sqrt(double(rc.rayProb) * rc.rayProb + q * q + beside));
      rc.result.makeTransparent();
      return;
    }
  }
}

Color PhotoAreaLight::portalHit(NyraContext& rc, LightMeets meets, Color& alpha) {
  // Rays traced on past portals nest on the thread's stack: past the bound (a ray that kept
  // meeting the portal it left) the ray ends there, black, with a line.
  const PortalNesting nested;
  if (nested.tooDeep()) {
    portalLoopNotice.say(frameSequence, this,
                         "a ray traced on past portals met them " + std::to_string(PortalNesting::bound) +
                             " times over; it ends there, black");
    return Color(0.0f, 0.0f, 0.0f);
  }
  const double bias = rayBiasOf(rc);
  // The ray leaves the portal past its hit and past its own start (a grazing ray may be handed a
  // hit a little short of its start), so that every ray traced on starts past the one before.
  const double leaves = std::max(rc.hitDistance, rc.tmin);
  const Vector o = rc.origin.toVector();
  const NyraContext* point = shadingPointOf(rc);
  if (meets == LightMeets::continues) {
    // A ray past another portal, which counted this one and the portals of its opening: it goes
    // on as it was past the opening, and brings back what the lights it meets further add to its
    // density.
    const Span span = openingSpan(o, rc.dir, rc.timeFraction, leaves - bias, leaves, 0.0, point);
    NyraContext* c = sameToTrace(rc, 0);
    const Color seen = c->traceUnitRay(rc.origin, rc.dir, span.last + bias, rc.tmax);
    rc.rayProb = c->rayProb;
    alpha = c->result.alpha;
    c->releaseContext();
    return seen;
  }
  // The portals of the opening that the ray crosses share the directions through them with its
  // own density: its weight is b² over the sum of the squares of b and of their densities (of
  // the opening's, found by their geometry, and of those a probe past it meets; a simple portal's
  // probe also tells how much of the sky lies behind what is beyond). The ray goes on past the
  // opening's last crossing: what lies between the portals of one opening is not looked at.
  const Opening& open = opening();
  const Span span =
      openingSpan(o, rc.dir, rc.timeFraction, leaves - bias, leaves, portalDensity(rc, point), point);
  const double start = span.last + bias;
  const double b = rc.rayProb;
  double crossed2 = span.densities2;
  Color sky(1.0f, 1.0f, 1.0f);
  if (open.outside || meets == LightMeets::skyBeyond) {
    const double probe = portalsAlong(rc, rc.origin, rc.dir, start, rc.tmax, &sky);
    crossed2 += probe * probe;
  }
  const double sum = b * b + crossed2;
  const float w = meets == LightMeets::beyondWhole || !(sum > 0.0) ? 1.0f : float(b * b / sum);
  // The ray goes on past the portal as the same ray: its depths, its samples and its weight. Past
  // a portal a light it meets weighs it by the density of the ray and the portals together, for
  // the light's samples through them share it with the portals' (whose samples light no
  // highlights: a reflection takes the rest whole). Past a simple portal, which carries the
  // environment alone, it keeps its density and the simple portals it may cross further let it by.
  const bool simple = meets == LightMeets::skyBeyond;
  NyraContext* c = sameToTrace(rc, rayFlagThroughPortals | (simple ? rayFlagSimplePortals : 0));
  if (!simple) c->rayProb = float(std::sqrt(sum));
  const Color seen = c->traceUnitRay(rc.origin, rc.dir, start, rc.tmax);
  // The portals' samples bring the lights beyond (the sky, a dome, a light's surface) where GI
  // rays are gathered: a surface beyond that is no light's is the GI ray's whole.
  const bool lit = !c->hasHit || isLightSurface(c->isData.material);
  alpha = c->result.alpha;
  c->releaseContext();
  if (!simple) return lit ? seen * w : seen;
  // What the ray saw of the sky (behind what it passed) is shared with the portals' samples.
  const Color shared = rc.environment() * sky * (1.0f - w);
  return Color(std::max(0.0f, seen.r - shared.r), std::max(0.0f, seen.g - shared.g),
               std::max(0.0f, seen.b - shared.b));
}

float PhotoAreaLight::portalsAlong(const NyraContext& from, const TracePoint& o, const Vector& d, double start,
                                   double end, Color* through) {
  // A simple portal's probe stands for a GI ray: a dome beyond hides the sky from it.
  const bool simple = actsAsSimplePortal();
  const int flags = rayFlagShadow | rayFlagThroughPortals | (simple ? rayFlagSimplePortals | rayFlagGI : 0);
  NyraContext* probe = spawnToTrace(from, 0, Color(1.0f, 1.0f, 1.0f), flags, d);
  probe->rayProb = 0.0f;
  const Color t = probe->traceUnitRay(o, d, start, end);
  const float crossed = probe->rayProb;
  probe->releaseContext();
  if (through) *through = t;
  return crossed;
}

PhotoAreaLight::Span PhotoAreaLight::openingSpan(const Vector& o, const Vector& d, double time, double from,
                                                 double self, double selfDensity, const NyraContext* point) {
  Span span{self, self, selfDensity * selfDensity};
  for (AreaLightSharing* other : opening().members) {
    double t = 0.0;
    float q = 0.0f;
    if (!other->portalCrossing(o, d, time, t, q) || !(t >= from)) continue;
    if (other->drawsAt(point)) span.densities2 += double(q) * q;
    span.first = std::min(span.first, t);
    span.last = std::max(span.last, t);
  }
  return span;
}

double PhotoAreaLight::portalsBeside(const Vector& o, const Vector& d, double time, double from, double to,
                                     const NyraContext* point) {
  double sum = 0.0;
  for (AreaLightSharing* other : opening().inPlace) {
    double t = 0.0;
    float q = 0.0f;
    if (other->portalCrossing(o, d, time, t, q) && t >= from && t <= to && other->drawsAt(point)) sum += double(q) * q;
  }
  return sum;
}

bool PhotoAreaLight::portalCrossing(const Vector& p, const Vector& d, double time, double& distance, float& density) {
  density = isPortal() ? frontDensity(p, d, time, distance) : 0.0f;
  return density > 0.0f;
}

double PhotoAreaLight::spanOpening(const NyraContext& rc, const TracePoint& o, AreaLightSample& s) {
  const double bias = rayBiasOf(rc);
  const Span span =
      openingSpan(o.toVector(), s.dir, rc.timeFraction, bias, double(s.length), double(s.density), &rc);
  s.portalsFirst = span.first;
  s.portalsLast = span.last;
  s.portals2 = span.densities2;
  return std::max(bias, span.first - bias);
}

bool PhotoAreaLight::samplesSeeLightsOnly(const NyraContext& rc) {
  // Where GI rays are gathered they bring the surfaces beyond; past a portal already, a surface
  // beyond would be one more bounce through it, and each would sample the portals again.
  const GlobalLightManager* lights = rc.services ? rc.services->lightManager : nullptr;
  return (rc.rayFlags & rayFlagThroughPortals) || (lights && lights->isGatheringPoint(rc));
}

Color PhotoAreaLight::beyondOpening(NyraContext& ray, bool lightsOnly) {
  if (lightsOnly) {
    IntersectionData hit;
    if (ray.findIntersection(ray, hit)) {
      if (!isLightSurface(hit.material)) return Color(0.0f, 0.0f, 0.0f);
    } else if (!ray.volume && (!ray.environmentVolumes || ray.environmentVolumes->count <= 0 ||
                               (ray.rayFlags & rayFlagNoEnvironmentVolumes)) &&
               !(ray.services && ray.rayLevel > ray.services->maxRayLevel)) {
      // Nothing beyond, no volume on the way, the ray within the depth: the sky, as the trace
      // would find it.
      ray.setRayResult(0, nullptr, 0);
      return ray.environment();
    }
  }
  return ray.traceCurrentRay();
}

Color PhotoAreaLight::throughPortal(const NyraContext& rc, NyraContext& shadow, const TracePoint& o,
                                    AreaLightSample& s) {
  const double start = s.portalsLast + rayBiasOf(shadow);
  const double far = shadow.services ? shadow.services->maxRayDistance : 1e18;
  const bool simple = actsAsSimplePortal();
  // The portals the shadow ray crossed on its way (outside the opening), those of the opening it
  // crosses, and those a probe past the opening meets.
  double crossed2 = double(shadow.rayProb) * shadow.rayProb + s.portals2;
  Color behind(1.0f, 1.0f, 1.0f);
  if (simple || opening().outside) {
    const double probe = portalsAlong(shadow, o, s.dir, start, far, &behind);
    crossed2 += probe * probe;
  }
  const double q = s.density, portals2 = crossed2;
  NyraContext* c = spawnToTrace(shadow, 0, Color(1.0f, 1.0f, 1.0f), kGIRayFlags | rayFlagThroughPortals, s.dir);
  // A light past the portal weighs the ray by the portals' density together against its own
  // samples, and adds its density to the ray's.
  c->rayProb = float(std::sqrt(portals2));
  Color seen;
  if (simple) {
    // The sky behind what lies beyond the portal.
    c->setRay(o, s.dir, start, far);
    seen = c->environment() * behind;
  } else {
    c->setRay(o, s.dir, start, far);
    seen = beyondOpening(*c, samplesSeeLightsOnly(rc));
  }
  const float shared = c->rayProb;
  c->releaseContext();
  if (portals2 > q * q && portals2 < 1e60) s.color *= float(q * q / portals2);
  if (shared > s.density) s.density = shared;
  return seen;
}

void PhotoAreaLight::shareWithPortals(const NyraContext& shadow, AreaLightSample& s) const {
  // The portals the shadow ray crossed carry this light through them too: the sample takes its
  // share, and reports their densities with its own together.
  const double q = s.density, crossed = shadow.rayProb;
  if (!(crossed > 0.0) || !(q < kNoDensity)) return;
  const double all2 = q * q + crossed * crossed;
  s.color *= float(q * q / all2);
  s.density = float(std::sqrt(all2));
}

int PhotoAreaLight::sampleShadowFlags() {
  // A portal shares the directions through it with the samples of a light the rays it meets see
  // beyond it, not with those of an invisible light, whose samples alone carry its light.
  if (!isPortal()) return raysSeeItsLight() ? rayFlagAreaLightShadow : 0;
  return rayFlagThroughPortals | (actsAsSimplePortal() ? rayFlagSimplePortals : 0);
}

void PhotoAreaLight::emitFlatPhoton(NyraContext& P, const FlatPoint& at, float mult, float r2, float r3, float t) {
  const Vector& n = at.normal;
  const float area = at.area;
  Vector a, b;
  makeLightFrame(n, a, b);
  const float cosT = std::sqrt(r2), sinT = std::sqrt(std::max(0.0f, 1.0f - r2)), phi = 6.2831855f * r3;
  const Vector dir = n * cosT + b * (sinT * std::sin(phi)) + a * (sinT * std::cos(phi));
  P.setRay(TracePoint(at.point), dir, 0.0, 1e18);
  P.timeFraction = t;
  P.rayWeight = Color(1.0f, 1.0f, 1.0f);
  P.photonPower = isPortal() ? Color(0.0f, 0.0f, 0.0f) : at.color * (mult * area / 6.2831855f);
  if (P.rayFlags & photonFlagStoreBounds) {
    P.photonBounds[0] = P.photonBounds[1] = 0.0f;
    float q = float(dot(n, dir));
    if (q < 0.0f && !doubleSided) {
      P.normal = Vector(0.0f, 0.0f, 0.0f);
    } else {
      q = std::fabs(q);
      P.photonBounds[0] = area > 0.0f ? 6.2831855f / area : 0.0f;
      P.photonBounds[1] = 2.0f * q;
      P.normal = n;
    }
  }
  markContext(P, 1);
}

void PhotoAreaLight::flatPhotonBounds(const NyraContext& rc, float area, float& areaDensity, float& dirDensity) const {
  areaDensity = dirDensity = 0.0f;
  float q = float(dot(rc.normal, -rc.dir));
  if (q < 0.0f) {
    if (!doubleSided) return;
    q = -q;
  }
  dirDensity = 2.0f * q;
  areaDensity = area > 0.0f ? 6.2831855f / area : 0.0f;
}

NyraContext* PhotoAreaLightSampler1::sampleLight(const NyraContext& rc, void*, int& sequenceId, int& outFlags) {
  if (!light || !sampler || !light->evaluatesAt(rc, nullptr)) return nullptr;
  // The core evaluates the samples: the accumulators of the light's own evaluation stay unused.
  sampler->light = light;
  sampler->brdf = nullptr;
  sampler->irradiance = nullptr;
  sampler->origin = light->shadowOriginAt(rc);
  float multiplier = 1.0f;
  const float w = sampler->prepareSampling(rc, multiplier);
  if (w == 0.0f) return nullptr;
  sampler->weight = w;
  // The core applies the BRDF's light multiplier when it evaluates each sample.
  const Color c = light->areaColorAt(rc) * multiplier;
  if (!light->isPortal() && light->isBelowCutoff(rc, (c.r + c.g + c.b) / 3.0f * kCutoffScale)) return nullptr;
  shadowColor = light->getShadowColorAt(rc);
  sampleFlags = light->sampleFlagsAt(rc, (light->lightFlags & ~lightFlagShadows) | (outFlags & lightFlagShadows));
  sampler->flags = sampleFlags;
  outFlags = sampleFlags;
  const bool global = rc.services ? rc.services->shadowsOn != 0 : true;
  if (!light->shadows || !global) outFlags &= ~lightFlagShadows;
  sequenceId = light->dmcSequenceId;
  traced = sampler->tracesShadows(rc, sampleFlags);
  // A shadow ray's child is set up for its ray alone until it shades something.
  NyraContext* child = traced ? rc.newShadowSpawn(2, c, rc.normal) : rc.newSpawnContext(2, c, rayFlagShadow, rc.normal);
  child->rayFlags |= light->sampleShadowFlags();
  return child;
}

float PhotoAreaLightSampler1::setupSampleDirection(const NyraContext& rc, NyraContext& child, float u) {
  const float v = getDMCParam(child, 1);
  if (!sampler->drawSample(rc, u, v, sample)) return 0.0f;
  // The cosine the light worked out of the direction and the geometric normal.
  if (sample.cosine < 1e-6f) return 0.0f;
  const float length = sample.length;
  const bool finite = sampler->finite != 0;
  const bool portal = finite && light->isPortal();
  // The portals the shadow ray crosses add their densities to it.
  child.rayProb = 0.0f;
  if (traced) {
    // Shadow rays take the differentials from rc only if they shade something on their way, and a
    // ray to a point of the light ends the bias short of it, as it starts the bias past its origin.
    const double bias = rayBiasOf(rc);
    if (finite) {
      const double end = portal ? light->spanOpening(rc, sampler->origin, sample) : endShortOf(rc, length);
      child.traceShadowRay(rc, sampler->origin, sample.dir, bias, end, 2, length);
    } else {
      child.traceShadowRay(rc, sampler->origin, sample.dir, bias, double(sampler->getMaxShadowDistance(rc)), 1, 1e18f);
    }
  } else {
    setReflectDerivs(rc, child, sample.dir, finite ? 2 : 1, finite ? length : 1e18f);
    // Lit without a shadow ray: the direction for the BRDF, nothing in the way.
    child.setRay(sampler->origin, sample.dir, 0.0, finite ? double(length) : 1e18);
    child.transmitted.makeZero();
    child.result.transparency.makeZero();
    if (portal) {
      light->spanOpening(rc, sampler->origin, sample);
      child.transmitted.makeWhite();
    }
  }
  // A portal's light is what lies beyond it, as far as the way there lets it through.
  if (portal && !child.transmitted.isBlack())
    child.transmitted *= light->throughPortal(rc, child, sampler->origin, sample);
  else if (!portal)
    light->shareWithPortals(child, sample);
  return 1.0f;
}

void PhotoAreaLightSampler1::getSampleColor(const NyraContext& child, LightSampleResult& r) {
  const float w = sampler->weight;
  // A light at infinity takes its shadow colour where it is blocked as a finite one does.
  if (sampler->finite && light->isPortal())
    r.shadowedColor = child.transmitted * sample.color * w;
  else
    r.shadowedColor = shadedSample(child.result.transparency, sample.color, w, shadowColor);
  r.unshadowedColor = sample.color * w;
  r.probLight = sample.density;
  r.flags = sampleFlags;
  r.lightPoint = sample.extra;
  r.reserved[0] = sample.lightNormal.x;
  r.reserved[1] = sample.lightNormal.y;
  r.reserved[2] = sample.lightNormal.z;
  r.specularDir = child.dir;
  light->describeSamples(r);
}

float PhotoAreaLightSampler1::getPdf(const NyraContext& rc, const Vector& dir) {
  return light->getDirectionPdf(rc.point.toVector(), dir, rc.timeFraction);
}

int PhotoAreaLightSampler1::channelParts(const NyraContext& rc) {
  if (!light || !rc.channels) return 0;
  using P = LightChannelParts;
  static constexpr int part[CommonLight::channelKinds] = {P::all, P::raw, P::diffuse, P::specular};
  int parts = 0;
  for (int k = 0; k < CommonLight::channelKinds; ++k)
    if (!light->channelIds[k].empty()) parts |= part[k];
  return parts;
}

void PhotoAreaLightSampler1::storeChannels(const NyraContext& rc, const LightChannelParts& parts) {
  storeLightChannels(rc, light->channelIds, parts.whole, parts.rawLight, parts.diffuseLight, parts.specularLight);
}

}  // namespace NUtils
