/*
 * Runs a bake from frameBegin to the saved files. frameBegin checks the settings, draws the
 * directions, tabulates the basis and calls bakeSelected or bakeAll; save runs only after a bake
 * that was not aborted. Each pass goes through runPass, which puts the object and its output into
 * members the render threads share. The threads split the directions, not the points, so each sums
 * a point privately and addToOutput merges the sums under a lock. Occlusion comes first because
 * the bounces start from its coefficients and may replay the hits it recorded.
 */
#include "plugins/engines/sphericalharmonics/sh_exporter.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "core/camera.h"
#include "core/geom_gen.h"
#include "core/mapped_surface.h"
#include "core/shading/interfaces.h"
#include "core/shading/samplers.h"
#include "plugins/engines/sphericalharmonics/sh_file.h"
#include "plugins/engines/sphericalharmonics/sh_nodes.h"
#include "plugins/engines/sphericalharmonics/sh_xml.h"
#include "sdk/interfaces/context.h"
#include "sdk/interfaces/nyra_plugin.h"
#include "sdk/utils/progress.h"
#include "sdk/utils/threads.h"

namespace nyra_SphericalHarmonics {

namespace {

enum PassKind { passOcclusion, passBounce, passRecordedBounce };

// Beyond these a bake's coefficient count or its directions (and the hit bits of one point) do not
// fit the counts the file and the passes keep.
constexpr int kMaxBands = 64;
constexpr int kMaxSubdivs = 4096;

ShMeshSource sourceOf(MeshInfo& m) {
  ShMeshSource s;
  s.numVertices = m.getNumVertices();
  s.numFaces = m.getNumFaces();
  s.numNormals = m.getNumNormals();
  s.vertices = m.getVertices();
  s.normals = m.getNormals();
  s.faces = m.getFaces();
  s.normalFaces = m.getFaceNormals();
  return s;
}

// The node key a hit reports (its shade data's), -1 without shade data.
int hitNodeKey(const NyraContext& rc) {
  PluginBase* data = rc.hitShadeData();
  auto* defaults = data ? static_cast<DefaultNyraShadeData*>(data->newInterface(EXT_DEFAULT_SHADE_DATA)) : nullptr;
  return defaults ? defaults->getNodeKey(&rc) : -1;
}

// The diffuse colour of the hit surface, false when it has no BSDF with a BRDF.
bool hitDiffuse(NyraContext& rc, Color& diffuse) {
  BSDFInterface* bsdf = rc.isData.bsdf;
  if (!bsdf) return false;
  BSDFSampler* sampler = bsdf->newBSDF(rc, 0);
  if (!sampler) return false;
  BRDFSampler* brdf = sampler->getBRDF(rc.backSide ? bsdfSideBack : bsdfSideFront);
  bool found = false;
  if (brdf) {
    Color lightMult(1.0f, 1.0f, 1.0f);
    diffuse = brdf->getDiffuseColor(lightMult);
    found = true;
  }
  bsdf->deleteBSDF(rc, sampler);
  return found;
}

// Bits are packed eight to a byte, lowest first: bit 13 is bit 5 of byte 1.
bool testBit(const std::vector<uint8_t>& bits, size_t i) {
  const uint8_t byte = std::atomic_ref<const uint8_t>(bits[i >> 3]).load(std::memory_order_relaxed);
  return (byte >> (i & 7)) & 1;
}
// Neighbouring directions can belong to different threads yet share a byte, so the bit is set with
// an atomic or; a plain read and write could lose another thread's bit. Relaxed order is enough,
// since the bits are read only in a later pass.
void setBit(std::vector<uint8_t>& bits, size_t i) {
  std::atomic_ref<uint8_t>(bits[i >> 3]).fetch_or(uint8_t(1u << (i & 7)), std::memory_order_relaxed);
}

}  // namespace

class ShExporter::Pass : public MultiThreaded {
 public:
  Pass(ShExporter& e, int k) : exporter(e), kind(k) {}
  const char* getThreadName() override { return "SH bake"; }
  void threadProc(int*, int*, int t, int count) override {
    if (kind == passOcclusion) exporter.occlusionPass(t, count);
    if (kind == passBounce) exporter.bouncePass(t, count);
    if (kind == passRecordedBounce) exporter.recordedBouncePass(t, count);
  }

 private:
  ShExporter& exporter;
  int kind;
};

ShExporter::~ShExporter() { setMesh(nullptr, nullptr); }

Color ShExporter::evalDiffuse(const NyraContext&) {
  const float v = 1.0f / 255.0f;
  return Color(v, v, v);
}

// The old mesh goes back to the source it came from, so the two pointers are replaced together.
// Passing nulls just releases. The mesh passed in must not be the one already held, as that is
// released first.
void ShExporter::setMesh(MeshInfoInterface* source, MeshInfo* m) {
  if (meshSource && mesh) meshSource->releaseMeshInfo(mesh);
  meshSource = source;
  mesh = m;
}

bool ShExporter::stopped() { return abortFlag.load(std::memory_order_relaxed) != 0; }

void ShExporter::frameBegin(NyraRenderer* r) {
  renderer = dynamic_cast<NyraPluginRenderer*>(r);
  sequence = r ? r->getSequenceData() : nullptr;
  progress = sequence ? sequence->progress : nullptr;
  if (!renderer || !sequence) return;
  // Cleared here so that an abort in an earlier frame does not stop this one.
  abortFlag.store(0);
  sceneOffset = r->getFrameData().sceneOffset;
  if (highestBand < 0 || highestBand >= kMaxBands || subdivs < 1 || subdivs > kMaxSubdivs) {
    if (progress) {
      progress->logError("Spherical harmonics baking takes 1 to %d bands and 1 to %d subdivs (%d and %d given); "
                         "nothing is baked.",
                         kMaxBands, kMaxSubdivs, highestBand + 1, subdivs);
      progress->SetAbort(1);
    }
    return;
  }
  N = subdivs * subdivs;
  directions = stratifiedDirections(subdivs, false, random);
  table.init(highestBand, directions);
  // In object space the rays go out along the node's axes while the table keeps the basis of the
  // directions as drawn.
  if (objectSpace)
    for (Vector& d : directions) d = normalize0(nodeTransform.m * d);
  K = shCount(highestBand);
  // Each of the N directions stands for 4 pi / N of the sphere, and division by pi gives the
  // diffuse response: 4 / N, or 0.0016 for 50 subdivs. An open point averages the clamped cosine
  // to 1/4, so its coefficient 0 comes to about 0.282.
  weight = 4.0f / float(N);
  T = std::max(1, std::min(sequence->renderThreadCount(), renderer->renderThreadCount()));
  // Mode 2 bakes every usable node through bakeAll but saves only the selected one, so it needs a
  // selection just as mode 0 does.
  if (!mesh && (mode == 0 || mode == 2)) {
    if (progress) {
      progress->Warning("Selection is not suitable for spherical harmonics baking.");
      progress->SetAbort(1);
    }
    return;
  }
  const bool baked = mode == 0 ? bakeSelected() : bakeAll();
  if (!baked) return;
  // Both are asked, as an abort may be set on the progress after the last pass has polled it. An
  // aborted bake leaves partly summed coefficients, which must not reach a file.
  if (stopped() || (progress && progress->GetAbort())) {
    if (progress) progress->logWarning("The spherical harmonics bake was aborted; nothing is saved");
    return;
  }
  save();
}

void ShExporter::frameEnd(NyraRenderer*) {
  directions.clear();
  table = ShSampleTable();
  single = ShMeshObject();
  objects.clear();
  selected = -1;
}

bool ShExporter::bakeSelected() {
  std::string error;
  single = ShMeshObject();
  single.name = nodeName;
  if (!prepareShMesh(sourceOf(*mesh), nodeTransform, perNormal, single, error) || !single.allocate(K, false)) {
    if (progress) {
      progress->Warning("%s is not suitable for spherical harmonics baking.", nodeName.c_str());
      progress->SetAbort(1);
    }
    return false;
  }
  runPass(passOcclusion, "Baking SH occlusion for %s", single, single.occlusion);
  for (float& v : single.block) v *= weight;
  return true;
}

void ShExporter::collectNodes() {
  objects.clear();
  forEachShPlugin(renderer->getPluginManager(), [this](Plugin* plugin) {
    if (!shIsType(plugin, "Node")) return;
    auto* gen = static_cast<GeomGenInterface*>(plugin->newInterface(EXT_GEOM_GEN));
    const char* name = plugin->getName() ? plugin->getName() : "";
    MeshInfoInterface* source = nullptr;
    MeshInfo* m = gen ? shNodeMesh(plugin, source) : nullptr;
    if (!m) {
      if (progress) progress->Warning("%s is not suitable for spherical harmonics baking.", name);
      return;
    }
    ShMeshObject o;
    const NyraContext none;
    o.nodeKey = gen->getGeometry(none);
    o.name = name;
    o.node = plugin;
    NyraPluginParameter* tp = shParameter(plugin, "transform");
    const TraceTransform tm =
        tp ? tp->getTransform(0, 0.0) : TraceTransform(Transform(Matrix(1), Vector(0.0f, 0.0f, 0.0f)));
    std::string id;
    if (shUserAttribute(plugin, "nodeID", id)) o.index = std::atoi(id.c_str());
    std::string error;
    const bool ready = prepareShMesh(sourceOf(*m), tm, perNormal, o, error) && o.allocate(K, mode >= 2);
    // Released on success and failure alike, and only once prepareShMesh has read the arrays.
    source->releaseMeshInfo(m);
    if (!ready) {
      if (progress) progress->Warning("%s is not suitable for spherical harmonics baking.", name);
      return;
    }
    objects.push_back(std::move(o));
  });
}

bool ShExporter::bakeAll() {
  collectNodes();
  if (objects.empty()) {
    if (progress) {
      progress->Warning("There are no suitable objects for spherical harmonics baking.");
      progress->SetAbort(1);
    }
    return false;
  }
  // findObject searches by bisection and hit records store positions in this array, so the order
  // is fixed here, before the first pass, and must not change until the bounces are done.
  std::sort(objects.begin(), objects.end(),
            [](const ShMeshObject& a, const ShMeshObject& b) { return a.nodeKey < b.nodeKey; });
  selected = -1;
  for (size_t i = 0; i < objects.size(); ++i)
    if (nodePlugin ? objects[i].node == static_cast<const void*>(nodePlugin) : objects[i].name == nodeName) {
      selected = int(i);
      break;
    }
  const bool record = hitRecording && mode >= 2;
  for (ShMeshObject& o : objects) {
    if (record) {
      // One bit per pair of function and direction; the extra byte covers a remainder. With 1000
      // functions and 2500 directions that is 2500000 bits in 312501 bytes.
      const size_t bits = size_t(o.numFunctions) * size_t(N);
      o.hitBits.assign(bits / 8 + 1, 0);
      o.hitLists.assign(size_t(T), {});
      // About half of the directions face away from a normal, so a thread expects at most around
      // bits / 2T records, plus a little slack: 156350 for the numbers above and 8 threads.
      for (auto& list : o.hitLists) list.reserve(bits / size_t(2 * T) + 100);
    }
    runPass(passOcclusion, "Baking SH occlusion for %s", o, o.occlusion);
    const size_t n = size_t(o.numFunctions) * size_t(K);
    for (size_t v = 0; v < n; ++v) o.occlusion[v] *= weight;
    if (stopped()) break;
  }
  if (mode >= 2 && !stopped()) {
    // The bounces start from the occlusion coefficients, copied into three channels because the
    // diffuse colours tint each channel on its own.
    for (ShMeshObject& o : objects) {
      const size_t n = size_t(o.numFunctions) * size_t(K);
      for (size_t v = 0; v < n; ++v)
        for (int ch = 0; ch < 3; ++ch) o.previousBounce[v * 3 + size_t(ch)] = o.occlusion[v];
    }
    char title[2048];
    for (int b = 1; b <= bounces && !stopped(); ++b) {
      // After the final bounce of mode 2 no object's light is gathered again, so only the selected
      // one is worked out: 5 objects and 2 bounces take 5 + 1 = 6 bounce passes.
      const bool last = mode == 2 && b == bounces;
      for (size_t i = 0; i < objects.size() && !stopped(); ++i) {
        if (last && int(i) != selected) continue;
        ShMeshObject& o = objects[i];
        std::snprintf(title, sizeof(title), "Baking SH bounce %d for %%s", b);
        runPass(o.hitLists.empty() ? passBounce : passRecordedBounce, title, o, o.currentBounce);
        const size_t n = size_t(o.numFunctions) * size_t(K) * 3;
        for (size_t v = 0; v < n; ++v) {
          o.currentBounce[v] *= weight;
          o.transfer[v] += o.currentBounce[v];
          // After the swap this array is the output of the object's next bounce, and addToOutput
          // only adds, so it has to be zero.
          o.previousBounce[v] = 0.0f;
        }
        std::swap(o.previousBounce, o.currentBounce);
      }
    }
  }
  for (ShMeshObject& o : objects) {
    o.hitBits = {};
    o.hitLists = {};
  }
  return true;
}

// title is a format with a single %s for the object's name. out must start at zero, since the
// threads add to it, and the caller applies the weight afterwards.
void ShExporter::runPass(int kind, const char* title, ShMeshObject& object, float* out) {
  work = &object;
  output = out;
  // A recorded bounce reads its lists from the start each time, so the cursors go back to 0 for
  // every pass.
  cursors.assign(size_t(T), 0);
  if (progress) {
    progress->SetTotal(object.numFunctions);
    progress->BeginPhase();
    progress->SetProgress(0);
    if (progress->DoesMessageProcessing()) progress->ProcessMessages();
    char text[2048];
    std::snprintf(text, sizeof(text), title, object.name.c_str());
    progress->SetProgTitle(text);
  }
  if (progress && progress->GetAbort()) abortFlag.store(1);
  Pass job(*this, kind);
  if (ThreadManager* threads = renderer->renderThreads()) {
    threads->run(T, &job, progress, 0);
  } else {
    // Without a thread manager the shares run one after another, still with T as the stride, so
    // each direction is handled once and the per-thread lists keep their meaning.
    for (int t = 0; t < T; ++t) job.threadProc(nullptr, nullptr, t, T);
  }
  if (progress) progress->EndPhase();
  work = nullptr;
  output = nullptr;
}

// Needs objects sorted by key. With keys 3, 7 and 9, key 7 gives position 1, while 5 stops at 7
// and gives -1.
int ShExporter::findObject(int nodeKey) const {
  auto it = std::lower_bound(objects.begin(), objects.end(), nodeKey,
                             [](const ShMeshObject& o, int key) { return o.nodeKey < key; });
  return it != objects.end() && it->nodeKey == nodeKey ? int(it - objects.begin()) : -1;
}

void ShExporter::reportPoint(int i) {
  if (!progress) return;
  progress->SetProgress(i);
  if (progress->CheckForAbort()) progress->SetAbort(1);
  if (progress->GetAbort()) abortFlag.store(1);
}

// count is the floats per point, K for occlusion and 3 * K for bounces: point 10 with 16
// coefficients and 3 channels starts at 480. Each thread calls this once per point, which keeps
// the waiting on the lock short.
void ShExporter::addToOutput(int i, const float* values, int count) {
  std::lock_guard<std::mutex> lock(outputLock);
  float* o = output + size_t(i) * size_t(count);
  for (int c = 0; c < count; ++c) o[c] += values[c];
}

namespace {

// A thread's shading context, and the ray of one sample direction.
struct PassContext {
  NyraContext rc;
  explicit PassContext(NyraPluginRenderer* r, int t) {
    if (NyraContext* base = r->getContextAt(t)) rc = *base;
    // The channels and fragment came from the thread's own context; the copy lets go of them
    // before clear() so that it works on neither.
    rc.channels = nullptr;
    rc.fragment = nullptr;
    rc.clear();
  }
  bool trace(const TracePoint& origin, const Vector& d, IntersectionData& record) {
    TraceRay ray;
    ray.p = origin;
    ray.dir = d;
    rc.setRay(0.0, 0.0, ray, rayFlagGI, 0.0, 1e18, 0.0, nullptr, Color(1.0f, 1.0f, 1.0f));
    record = IntersectionData();
    return rc.findIntersection(rc, record);
  }
};

// The ray origin of sample point i in the frame's scene space (world space less the scene offset,
// where the ray server holds the geometry).
TracePoint rayOrigin(const ShMeshObject& o, int i, float bias, const TracePoint& sceneOffset) {
  const Vector& p = o.positions[size_t(i)];
  const Vector& n = o.offsetNormal(i);
  // Summed in double: near 100000 a float moves in steps of about 0.008, and a bias of 0.001 would
  // vanish.
  return TracePoint(double(p.x) + double(n.x) * bias - sceneOffset.x, double(p.y) + double(n.y) * bias - sceneOffset.y,
                    double(p.z) + double(n.z) * bias - sceneOffset.z);
}

}  // namespace

void ShExporter::occlusionPass(int t, int count) {
  ShMeshObject& o = *work;
  PassContext pc(renderer, t);
  std::vector<float> local(static_cast<size_t>(K));
  const bool record = !o.hitLists.empty();
  for (int i = 0; i < o.numFunctions; ++i) {
    if (stopped()) break;
    std::fill(local.begin(), local.end(), 0.0f);
    const TracePoint origin = rayOrigin(o, i, rayBias, sceneOffset);
    const Vector& normal = o.shadingNormals[size_t(i)];
    // Thread t takes every count-th direction: with 4 threads, thread 1 takes 1, 5, 9 and so on.
    for (int k = t; k < N; k += count) {
      const Vector& d = directions[size_t(k)];
      const double cosine = dot(d, normal);
      // Written as a negation so that a NaN cosine is skipped too.
      if (!(cosine > 0.0)) continue;
      IntersectionData hit;
      if (!pc.trace(origin, d, hit)) {
        const float* y = table.row(k);
        for (int c = 0; c < K; ++c) local[size_t(c)] += float(cosine * y[c]);
        continue;
      }
      if (!record) continue;
      // hitNodeKey and hitDiffuse read the hit from the context, so it has to be stored there
      // first.
      pc.rc.setRayResult(1, &hit, 0);
      const int object = findObject(hitNodeKey(pc.rc));
      Color diffuse;
      if (object < 0 || !hitDiffuse(pc.rc, diffuse)) continue;
      // Record and bit go together: a replay finds its records by counting set bits in this same
      // order. A hit on an uncollected object or without a diffuse colour leaves neither and adds
      // no bounce light.
      o.hitLists[size_t(t)].push_back(ShHitRecord{object, hit.faceIndex, encodeHitColor(diffuse)});
      setBit(o.hitBits, size_t(i) * size_t(N) + size_t(k));
    }
    addToOutput(i, local.data(), K);
    if (t == 0) reportPoint(i);
  }
}

// Traces the directions again, and where a ray hits a collected object adds that object's
// interpolated light times diffuse colour and cosine. A miss adds nothing here, as the occlusion
// pass has already counted the sky.
void ShExporter::bouncePass(int t, int count) {
  ShMeshObject& o = *work;
  PassContext pc(renderer, t);
  std::vector<float> local(size_t(K) * 3), scratch(size_t(K) * 3);
  for (int i = 0; i < o.numFunctions; ++i) {
    if (stopped()) break;
    std::fill(local.begin(), local.end(), 0.0f);
    const TracePoint origin = rayOrigin(o, i, rayBias, sceneOffset);
    const Vector& normal = o.shadingNormals[size_t(i)];
    for (int k = t; k < N; k += count) {
      const Vector& d = directions[size_t(k)];
      const double cosine = dot(d, normal);
      if (!(cosine > 0.0)) continue;
      IntersectionData hit;
      if (!pc.trace(origin, d, hit)) continue;
      pc.rc.setRayResult(1, &hit, 0);
      const int object = findObject(hitNodeKey(pc.rc));
      Color rho;
      if (object < 0 || !hitDiffuse(pc.rc, rho)) continue;
      const ShMeshObject& other = objects[size_t(object)];
      if (hit.faceIndex < 0 || hit.faceIndex >= other.numFaces) continue;
      interpolateTransfer(other.previousBounce, other.faces.data() + 3 * size_t(hit.faceIndex), hit.weights, 3, K,
                          scratch.data());
      const float r[3] = {rho.r, rho.g, rho.b};
      for (int c = 0; c < K; ++c)
        for (int ch = 0; ch < 3; ++ch)
          local[size_t(c * 3 + ch)] += float(cosine * scratch[size_t(c * 3 + ch)] * r[ch]);
    }
    addToOutput(i, local.data(), 3 * K);
    if (t == 0) reportPoint(i);
  }
}

// Replays the hits of the occlusion pass without tracing. This works only while t, count, N and
// the order of points and directions match that pass, because a record does not say which sample
// it belongs to.
void ShExporter::recordedBouncePass(int t, int count) {
  ShMeshObject& o = *work;
  const std::vector<ShHitRecord>& list = o.hitLists[size_t(t)];
  size_t& cursor = cursors[size_t(t)];
  std::vector<float> local(size_t(K) * 3), scratch(size_t(K) * 3);
  for (int i = 0; i < o.numFunctions; ++i) {
    if (stopped()) break;
    std::fill(local.begin(), local.end(), 0.0f);
    const TracePoint origin = rayOrigin(o, i, rayBias, sceneOffset);
    // The recorded triangles are in world space.
    const Vector from(origin.x + sceneOffset.x, origin.y + sceneOffset.y, origin.z + sceneOffset.z);
    const Vector& normal = o.shadingNormals[size_t(i)];
    for (int k = t; k < N; k += count) {
      if (!testBit(o.hitBits, size_t(i) * size_t(N) + size_t(k)) || cursor >= list.size()) continue;
      // Taken before the face is checked, so a dropped record still moves the cursor and the next
      // bits stay in step.
      const ShHitRecord& h = list[cursor++];
      const ShMeshObject& other = objects[size_t(h.object)];
      if (h.face < 0 || h.face >= other.numFaces) continue;
      const Color rho = decodeHitColor(h.color);
      const Vector& d = directions[size_t(k)];
      // No test of the sign: a bit is set only where the occlusion pass found a positive cosine.
      const double cosine = dot(d, normal);
      const int* corner = other.faces.data() + 3 * size_t(h.face);
      float w[3];
      rayBarycentrics(from, d, other.positions[size_t(corner[0])], other.positions[size_t(corner[1])],
                      other.positions[size_t(corner[2])], w);
      interpolateTransfer(other.previousBounce, corner, w, 3, K, scratch.data());
      const float r[3] = {rho.r, rho.g, rho.b};
      for (int c = 0; c < K; ++c)
        for (int ch = 0; ch < 3; ++ch)
          local[size_t(c * 3 + ch)] += float(r[ch] * cosine * scratch[size_t(c * 3 + ch)]);
    }
    addToOutput(i, local.data(), 3 * K);
    if (t == 0) reportPoint(i);
  }
}

// Modes 0 and 1 hold one channel of occlusion, modes 2 and 3 three channels of transfer. transfer
// has only the bounces until the occlusion is added here, so this may run once per bake.
void ShExporter::save() {
  const int B = highestBand + 1;
  ShXmlBake xml;
  xml.mode = mode;
  xml.perNormal = perNormal;
  xml.objectSpace = objectSpace;
  xml.bands = B;
  xml.subdivs = subdivs;
  xml.bounces = bounces;
  ShFileData file;
  if (mode == 0) {
    xml.objects.push_back({nodeName, single.numFunctions, single.occlusion});
    file.setOneObject(1.0f, 0, perNormal, objectSpace, B, subdivs, bounces, 1, K, single.occlusion,
                      single.numFunctions);
  } else if (mode == 2) {
    if (selected < 0) {
      if (progress) progress->Warning("%s is not suitable for spherical harmonics baking.", nodeName.c_str());
      return;
    }
    ShMeshObject& o = objects[size_t(selected)];
    const size_t n = size_t(o.numFunctions) * size_t(K);
    for (size_t v = 0; v < n; ++v)
      for (int ch = 0; ch < 3; ++ch) o.transfer[v * 3 + size_t(ch)] += o.occlusion[v];
    xml.objects.push_back({nodeName, o.numFunctions, o.transfer});
    file.setOneObject(1.0f, 2, perNormal, objectSpace, B, subdivs, bounces, 3, K, o.transfer, o.numFunctions);
  } else {
    std::vector<ShFileSource> sources;
    for (ShMeshObject& o : objects) {
      if (mode == 3) {
        const size_t n = size_t(o.numFunctions) * size_t(K);
        for (size_t v = 0; v < n; ++v)
          for (int ch = 0; ch < 3; ++ch) o.transfer[v * 3 + size_t(ch)] += o.occlusion[v];
      }
      const float* data = mode == 1 ? o.occlusion : o.transfer;
      xml.objects.push_back({o.name, o.numFunctions, data});
      sources.push_back({o.index, o.numFunctions, data});
    }
    file.setAllObjects(1.0f, mode, perNormal, B, subdivs, bounces, mode == 1 ? 1 : 3, K, sources);
  }
  if (fileFormat == 0 || fileFormat == 2) {
    const std::string path = fileName + ".xml";
    if (!writeShXml(path, xml) && progress) progress->logError("Cannot write file: \"%s\".", path.c_str());
  }
  if (fileFormat == 1 || fileFormat == 2) {
    const std::string path = fileName + ".nrsh";
    // write() reports success as 0, whereas writeShXml() returns true.
    if (file.write(path) != 0 && progress) progress->logError("Cannot write file: \"%s\".", path.c_str());
  }
}

}  // namespace nyra_SphericalHarmonics
