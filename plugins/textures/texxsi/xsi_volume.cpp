/*
 * Routes each volume sample to the volume paired with the surface's material id, or makes the
 * sample transparent when none fits. The pairing is two parallel arrays rebuilt at frame start and
 * emptied at frame end, so sampling belongs between the two. Refraction index and density ignore
 * the ids and combine all the volumes.
 */
#include "plugins/textures/texxsi/xsi_volume.h"

#include <algorithm>

#include "core/renderer.h"
#include "plugins/textures/texxsi/xsi_scalar.h"
#include "sdk/interfaces/context.h"

namespace nyra_TexXSI {

void volumeXSIMulti::frameBegin(NyraRenderer* renderer) {
  NyraPlugin::frameBegin(renderer);
  const double t = renderer ? renderer->getFrameData().t : 0.0;
  volumes.clear();
  NyraPluginParameter* list = paramList ? paramList->getParam("volumes") : nullptr;
  const int n = list ? std::max(0, list->getCount(t)) : 0;
  for (int i = 0; i < n; ++i) {
    PluginBase* object = list->getObject(i, t);
    // A missing object keeps its place as null, since dropping it would shift later volumes
    // against their ids.
    volumes.push_back(object ? static_cast<VolumetricInterface*>(object->newInterface(EXT_VOLUMETRIC)) : nullptr);
  }
  NyraPluginParameter* idList = paramList ? paramList->getParam("ids_list") : nullptr;
  // Surplus ids are ignored and volumes without one keep -1: three volumes with two ids leave the
  // third at -1.
  const int given = std::min(n, idList ? std::max(0, idList->getCount(t)) : 0);
  ids.assign(size_t(n), -1);
  disabled = true;
  for (int i = 0; i < given; ++i) {
    ids[size_t(i)] = idList->getInt(i, t);
    if (ids[size_t(i)] != -1) disabled = false;
  }
}

void volumeXSIMulti::frameEnd(NyraRenderer* renderer) {
  NyraPlugin::frameEnd(renderer);
  volumes.clear();
  ids.clear();
  disabled = true;
}

void volumeXSIMulti::sampleVolume(NyraContext& rc) {
  if (!disabled) {
    const int id = surfaceMaterialID(rc);
    // With duplicate ids the first entry wins, and if its volume is null the sample turns
    // transparent without trying later ones.
    const auto match = std::find(ids.begin(), ids.end(), id);
    if (match != ids.end())
      if (VolumetricInterface* v = volumes[size_t(match - ids.begin())]) {
        v->sampleVolume(rc);
        return;
      }
  }
  // The empty volume: nothing seen, fully transparent; the ray goes on unchanged.
  rc.result.makeTransparent();
}

// Plain average over the non-null volumes: 1.0 and 1.5 give 1.25. With no volume it is 1, which
// does not bend the ray.
float volumeXSIMulti::getIOR(const NyraContext& rc) {
  float sum = 0.0f;
  int count = 0;
  for (VolumetricInterface* v : volumes)
    if (v) {
      sum += v->getIOR(rc);
      ++count;
    }
  return count ? sum / float(count) : 1.0f;
}

float volumeXSIMulti::getMaxDensity(const NyraContext& rc) {
  float d = 0.0f;
  for (VolumetricInterface* v : volumes)
    if (v) d = std::max(d, v->getMaxDensity(rc));
  return d;
}

}  // namespace nyra_TexXSI
