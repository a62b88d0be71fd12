/*
 * Shades diffuse light from precomputed transfer: the scene's light is reduced to K coefficients
 * per colour, and a hit's colour is the dot product of these with the transfer interpolated at the
 * hit. renderBegin loads and matches everything and raises ready as preparation ends; the light is
 * projected there once, or again in each frameBegin. After that evalDiffuse only reads the shared
 * file, records and light, and writes nothing but the scratch block of its own thread, so render
 * threads can call it together without a lock.
 */
#include "plugins/engines/sphericalharmonics/sh_renderer.h"

#include <algorithm>
#include <cstdlib>

#include "core/assets.h"
#include "core/camera.h"
#include "core/geom_gen.h"
#include "core/mapped_surface.h"
#include "plugins/engines/sphericalharmonics/sh_nodes.h"
#include "sdk/interfaces/context.h"
#include "sdk/utils/input_file.h"
#include "sdk/utils/progress.h"

namespace nyra_SphericalHarmonics {

namespace {

// Node keys are the render ids of a render's nodes: beyond this none is kept.
constexpr int kMaxNodeKey = 1 << 24;

// A path ending in a separator gives an empty component: "x/" becomes "".
std::string lastComponent(const std::string& path) {
  const size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

}  // namespace

bool shFileNameMatches(const std::string& nodeFileName, const std::string& loadedPath) {
  if (nodeFileName.empty()) return true;
  return lastComponent(nodeFileName) == lastComponent(loadedPath);
}

void ShRenderer::renderBegin(NyraRenderer* r) {
  // Lowered first, so that each early return below leaves evalDiffuse black and frameBegin idle.
  ready = false;
  renderer = dynamic_cast<NyraPluginRenderer*>(r);
  sequence = r ? r->getSequenceData() : nullptr;
  progress = sequence ? sequence->progress : nullptr;
  // The records point into the floats of file, so they are dropped before file is replaced further
  // down.
  records.clear();
  lights.clear();
  light.clear();
  scratch.clear();
  if (!renderer || !sequence) return;
  loadedPath = checkAssetPath(fileName, progress);
  file = ShFileData();
  int openError = 0;
  // openError still at 0 after a failed read means that the file could be opened but its contents
  // were not accepted; the message tells the two cases apart.
  if (!file.read(loadedPath, &openError)) {
    if (progress) {
      progress->logError("Cannot open file: \"%s\": %s.", loadedPath.c_str(),
                         openError ? NUtils::inputFileErrorText(openError) : "it is cut or damaged");
      progress->SetAbort(1);
    }
    return;
  }
  if (file.mode == 0 || file.mode == 2) {
    if (progress) {
      progress->logError("File \"%s\" contains data for one object only. Please select a whole scene nrsh file!",
                         loadedPath.c_str());
      progress->SetAbort(1);
    }
    return;
  }
  PluginManager* manager = renderer->getPluginManager();
  collectNodes(manager);
  collectLights(manager, 0.0);
  switchOffLights(manager);
  // Has to come before the table and the projection: it sets L, which the table is built for, and
  // sizes the light array that projectAll adds to.
  prepare(renderer->renderThreadCount());
  directions = stratifiedDirections(subdivs, isHemispherical != 0, random);
  table.init(L, directions);
  // Without per-frame light this single projection serves the whole render, with the lights as
  // they stand at time 0.
  if (!precalcLightPerFrame) projectAll();
}

void ShRenderer::prepare(ShFileData&& loaded, std::vector<ShNodeRecord>&& nodes, const std::string& path,
                         int threads) {
  file = std::move(loaded);
  records = std::move(nodes);
  loadedPath = path;
  prepare(threads);
}

// Expects file, records and loadedPath to be set. A file of 2 bands and 4 coefficients gives L = 1
// and K = 4, so light takes 12 floats whatever the file's channel count.
void ShRenderer::prepare(int threads) {
  matchRecords();
  L = file.bands - 1;
  K = file.numCoeffs;
  C = file.numChannels;
  scratch.assign(size_t(std::max(1, threads)), std::vector<float>(size_t(K) * size_t(C)));
  light.assign(size_t(K) * 3, 0.0f);
  // The window is written into the file's own floats, so running it twice on one loaded file would
  // filter twice. Both callers put a newly loaded file in place first.
  if (applyFiltering)
    for (ShFileObject& o : file.objects) applyBandWindow(o.owned.data(), o.numFunctions, L, K, C, filterStrength);
  ready = true;
}

void ShRenderer::renderEnd(NyraRenderer*) {
  ready = false;
  sequence = nullptr;
  scratch.clear();
  cone.release();
}

void ShRenderer::frameBegin(NyraRenderer* r) {
  if (!ready || !precalcLightPerFrame || !r) return;
  lights.clear();
  collectLights(renderer->getPluginManager(), r->getFrameData().t);
  // The projections add to light, so the previous frame's sum has to be cleared first.
  std::fill(light.begin(), light.end(), 0.0f);
  projectAll();
}

void ShRenderer::projectAll() {
  // The environment has to go first: its final scaling multiplies the whole light array and would
  // also scale any directional light already added.
  if (sampleEnvironment) projectEnvironment();
  if (!lights.empty()) {
    cone.init(L, ShConeProjector::minAngle);
    projectLights();
  }
}

// Fills records so that a node's key is its index. Keys may arrive in any order: if key 5 comes
// first, the vector grows to 6 and places 0 to 4 hold default records, whose nodeID of -1 makes
// them shade black. A second node with the same key replaces the first.
void ShRenderer::collectNodes(PluginManager* manager) {
  forEachShPlugin(manager, [this](Plugin* plugin) {
    if (!shIsType(plugin, "Node")) return;
    auto* gen = static_cast<GeomGenInterface*>(plugin->newInterface(EXT_GEOM_GEN));
    if (!gen) return;
    const NyraContext none;
    const int key = gen->getGeometry(none);
    const char* name = plugin->getName() ? plugin->getName() : "";
    MeshInfoInterface* source = nullptr;
    MeshInfo* mesh = shNodeMesh(plugin, source);
    if (!mesh) {
      if (progress) progress->Warning("%s is not polygonal mesh and has no spherical harmonics.", name);
      return;
    }
    ShNodeRecord record;
    record.name = name;
    const int faces = std::max(0, mesh->getNumFaces());
    // The indices are copied because the mesh information is given back just below.
    if (const int* f = mesh->getFaces()) record.faces.assign(f, f + 3 * size_t(faces));
    if (const int* f = mesh->getFaceNormals()) record.normalFaces.assign(f, f + 3 * size_t(faces));
    source->releaseMeshInfo(mesh);
    std::string id;
    // Without the attribute nodeID stays -1, which excludes the node from matching. Text that is
    // not a number becomes 0 through atoi.
    if (shUserAttribute(plugin, "nodeID", id)) record.nodeID = std::atoi(id.c_str());
    shUserAttribute(plugin, "nrshFileName", record.fileName);
    // Tested only here, after the mesh information has been released, so this return leaves
    // nothing held.
    if (key < 0 || key >= kMaxNodeKey) return;
    if (int(records.size()) <= key) records.resize(size_t(key) + 1);
    records[size_t(key)] = std::move(record);
  });
}

void ShRenderer::collectLights(PluginManager* manager, double time) {
  forEachShPlugin(manager, [this, time](Plugin* plugin) {
    // The light's "enabled" parameter is not looked at: switchOffLights has already set it to 0 by
    // the time frameBegin collects the lights again.
    if (!shIsType(plugin, "MayaLightDirect")) return;
    ShDirectionalLight l;
    if (NyraPluginParameter* p = shParameter(plugin, "color")) l.color = p->getColor(0, time);
    if (NyraPluginParameter* p = shParameter(plugin, "shadowRadius"))
      l.radius = std::max(p->getFloat(0, time), ShConeProjector::minAngle);
    if (NyraPluginParameter* p = shParameter(plugin, "transform")) {
      const Vector z = p->getTransform(0, time).m.f[2];
      const double len = z.length();
      // A transform scaled to zero has no direction to normalise; +z stands in and avoids a
      // division by zero.
      l.direction = len > 0.0 ? z / len : Vector(0.0f, 0.0f, 1.0f);
    }
    lights.push_back(l);
  });
}

// The light of these plug-ins reaches surfaces through the coefficients, so they are disabled to
// keep it from being added a second time as direct light.
void ShRenderer::switchOffLights(PluginManager* manager) {
  forEachShPlugin(manager, [](Plugin* plugin) {
    if (!shIsType(plugin, "MayaLightDirect")) return;
    NyraPluginParameter* enabled = shParameter(plugin, "enabled");
    auto* set = enabled ? static_cast<NyraSettableParamInterface*>(enabled->newInterface(EXT_SETTABLE_PARAM)) : nullptr;
    if (set) set->setInt(0, 0, 0.0);
  });
}

// A record that is skipped, or whose nodeID is not in the file, keeps a null data pointer, and
// evalDiffuse turns that into black. The error is logged only for a node that names this file but
// has no object in it.
void ShRenderer::matchRecords() {
  for (ShNodeRecord& r : records) {
    if (r.nodeID == -1 || !shFileNameMatches(r.fileName, loadedPath)) continue;
    if (const ShFileObject* o = file.find(r.nodeID)) {
      r.numFunctions = o->numFunctions;
      r.data = o->data;
    } else if (progress) {
      progress->logError("Cannot find spherical harmonics for %s .", r.name.c_str());
    }
    r.distribution = file.distribution;
    r.numChannels = file.numChannels;
    r.numCoeffs = file.numCoeffs;
  }
}

void ShRenderer::projectEnvironment() {
  NyraContext* base = renderer->getContextAt(0);
  if (!base || directions.empty()) return;
  // Works on a copy, so the renderer's own context keeps its ray and results.
  NyraContext rc = *base;
  rc.channels = nullptr;
  rc.fragment = nullptr;
  const int n = int(directions.size());
  for (int i = 0; i < n; ++i) {
    rc.clear();
    TraceRay ray;
    ray.p = TracePoint(0.0, 0.0, 0.0);
    ray.dir = directions[size_t(i)];
    rc.setRay(0.0, 0.0, ray, 1, 0.0, 1e18, 0.0, nullptr, Color(1.0f, 1.0f, 1.0f));
    IntersectionData none;
    rc.setRayResult(0, &none, 0);
    renderer->clearEnvironmentResult(rc);
    renderer->shadeEnvironment(rc);
    const Color e = rc.envResult.color;
    const float* y = table.row(i);
    // light has room for K coefficients and a table row for numCoeffs; stopping at the smaller
    // keeps both in range.
    for (int c = 0; c < K && c < table.numCoeffs(); ++c) {
      light[size_t(c) * 3 + 0] += y[c] * e.r;
      light[size_t(c) * 3 + 1] += y[c] * e.g;
      light[size_t(c) * 3 + 2] += y[c] * e.b;
    }
  }
  // 4 pi over the whole sphere's direction count, also when only a hemisphere was sampled.
  const float w = 12.566371f / float(subdivs * subdivs);
  // With subdivs 30 each direction counts 12.566371 / 900, about 0.01396.
  for (float& v : light) v *= w;
}

void ShRenderer::projectLights() {
  for (const ShDirectionalLight& l : lights) {
    const float* c = cone.project(l.direction, l.radius);
    // K is read from the file while shCount(L) follows from its bands, so the loop ends at the
    // smaller of the two.
    for (int j = 0; j < K && j < shCount(L); ++j) {
      light[size_t(j) * 3 + 0] += l.color.r * 3.1415927f * c[j];
      light[size_t(j) * 3 + 1] += l.color.g * 3.1415927f * c[j];
      light[size_t(j) * 3 + 2] += l.color.b * 3.1415927f * c[j];
    }
  }
}

Color ShRenderer::evalLight(const NyraContext& rc, BRDFSampler& sampler) {
  NyraGlobalLightManager* scene = sequence ? sequence->sceneLightManager : nullptr;
  // If this object is itself the scene light manager, forwarding the call would recurse without
  // end.
  if (!scene || scene == this) return Color(0.0f, 0.0f, 0.0f);
  return scene->evalLight(rc, sampler);
}

// Goes from the hit's node key to its record, from the face to three function indices, and from
// there to the interpolated transfer. Any step that cannot be looked up returns black, so a bad
// index never reaches the file's floats.
Color ShRenderer::evalDiffuse(const NyraContext& rc) {
  const Color black(0.0f, 0.0f, 0.0f);
  if (!ready) return black;
  PluginBase* data = rc.hitShadeData();
  auto* defaults = data ? static_cast<DefaultNyraShadeData*>(data->newInterface(EXT_DEFAULT_SHADE_DATA)) : nullptr;
  if (!defaults) return black;
  const int key = defaults->getNodeKey(&rc);
  if (key < 0 || key >= int(records.size())) return black;
  const ShNodeRecord& r = records[size_t(key)];
  if (r.nodeID == -1 || !r.data) return black;
  // With distribution 1 the functions belong to normals, so the corners must come from the normal
  // indices; otherwise they belong to vertices.
  const std::vector<int>& faces = r.distribution == 1 ? r.normalFaces : r.faces;
  const int f = rc.isData.faceIndex;
  if (f < 0 || size_t(f) >= faces.size() / 3) return black;
  const int* corner = faces.data() + 3 * size_t(f);
  for (int k = 0; k < 3; ++k)
    if (corner[k] < 0 || corner[k] >= r.numFunctions) return black;
  if (rc.threadIndex < 0 || size_t(rc.threadIndex) >= scratch.size()) return black;
  std::vector<float>& s = scratch[size_t(rc.threadIndex)];
  interpolateTransfer(r.data, corner, rc.isData.weights, C, K, s.data());
  float result[3] = {0.0f, 0.0f, 0.0f};
  for (int ch = 0; ch < C && ch < 3; ++ch) {
    double sum = 0.0;
    // Both arrays are interleaved by channel: with C = 3, coefficient 2 of channel 1 is element 2
    // * 3 + 1 = 7 in each. With C = 1 the transfer is read at c itself, while light still steps by
    // 3.
    for (int c = 0; c < K; ++c) sum += double(s[size_t(c) * size_t(C) + size_t(ch)]) * light[size_t(c) * 3 + size_t(ch)];
    result[ch] = std::max(0.0f, float(sum));
  }
  // A one-channel file is summed against the red light coefficients only, and the result is
  // repeated in green and blue.
  if (C == 1) result[1] = result[2] = result[0];
  return Color(result[0], result[1], result[2]);
}

}  // namespace nyra_SphericalHarmonics
