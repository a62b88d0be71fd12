// Photon maps: photons the lights emit (LightInterface::emitPhoton), traced through the scene's
// BSDFs and kept where they meet diffuse surfaces; the density of the photons near a point gives
// the light arriving there. A render keeps a global map (the photon-map GI engine) and a caustics
// map (light that reached a diffuse surface through specular ones only).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sdk/interfaces/nyra_api.h"
#include "sdk/math/color.h"
#include "sdk/math/vector.h"
#include "sdk/records/render_blocks.h"

namespace NUtils {

class NyraContext;
class NyraRenderer;
class NyraSequenceData;
class ProgressCallback;
class ThreadManager;
class BSDFSampler;
struct ShadingServices;

struct Photon {
  double p[3];
  float n[3];       // the surface's normal on the side the photon came from
  float dir[3];     // towards where the photon came from
  float power[3];
  float filtered[3];  // the density estimate at the photon (prefilter)
};

// How a map answers a look-up.
struct PhotonEstimate {
  int maxPhotons = 30;           // the photons of the density estimate
  double searchDistance = 1e18;  // no photon farther than this counts
  bool convexHull = false;       // the area of the photons' hull, not of their disk
  int prefilterSamples = 0;      // > 0: the mean of the nearest photons' prefiltered estimates
  float multiplier = 1.0f;
};

class NYRA_API PhotonMap {
 public:
  PhotonMap();
  ~PhotonMap();
  PhotonMap(const PhotonMap&) = delete;
  PhotonMap& operator=(const PhotonMap&) = delete;

  void clear();
  void add(const Photon& photon) { photons.push_back(photon); }
  size_t size() const { return photons.size(); }
  const std::vector<Photon>& getPhotons() const { return photons; }

  // After the photons are added: photons closer than maxDensity to one kept before them (facing
  // the same way) give it their power and are dropped; then the look-up tree is built.
  void build(float maxDensity);
  // A search distance for a map that sets none: twice the median distance within which sampled
  // photons find `maxPhotons` neighbours (1e18 for an empty map).
  double autoSearchDistance(int maxPhotons) const;
  // Writes each photon's density estimate into its `filtered` colour.
  void prefilter(const PhotonEstimate& estimate);

  // The light at p on a diffuse surface of normal n as the GI engines answer it (irradiance over
  // pi): the powers of the nearest photons facing n, over the area they cover; false where no
  // photon is near. Many threads may look up at once after build.
  bool lookup(const double p[3], const Vector& n, const PhotonEstimate& estimate, Color& result) const;

  // The file form (see core/README.md): save answers false when the file cannot be written; load
  // answers false with the reason in `error` for a file that cannot be read, is no photon map or
  // is damaged, and leaves the map as it was. load does not build.
  bool save(const std::string& path) const;
  bool load(const std::string& path, std::string& error);

 private:
  struct Found {
    float d2;
    uint32_t index;
  };
  // The up to k nearest photons within maxD2 (squared) facing n, nearest last; the squared
  // distance of the farthest kept.
  void nearest(const double p[3], const Vector& n, int k, double maxD2, std::vector<Found>& found) const;

  std::vector<Photon> photons;
  // The photons in kd-tree order: node i splits on axis[i] with children 2i+1 and 2i+2.
  std::vector<uint8_t> axis;
  bool built = false;
};

// The two maps of a render with their settings, built before each frame's image.
class NYRA_API PhotonMaps {
 public:
  PhotonMaps(const NyraParams::PhotonMap& global, bool useGlobal, const NyraParams::Caustics& caustics,
             ProgressCallback* log);
  ~PhotonMaps();

  bool usesGlobal() const { return useGlobal; }
  bool usesCaustics() const { return useCaustics; }
  const NyraParams::PhotonMap& globalSettings() const { return global; }
  // The search distance the global map's look-ups use this frame.
  double globalSearchDistance() const { return globalEstimate.searchDistance; }
  PhotonMap& globalMap() { return globalPhotons; }
  // On: the global map keeps the photons of the lights' direct light too (set before the frame).
  void keepDirectLight(bool on) { storeDirect = on; }
  bool holdsDirectLight() const { return storeDirect; }
  PhotonMap& causticsMap() { return causticPhotons; }

  // Emits and traces the frame's photons on the render threads (or reads the maps' files); 0
  // when the render was aborted meanwhile.
  int prepareFrame(NyraRenderer* renderer, std::vector<NyraContext>& contexts, ThreadManager* threads,
                   ProgressCallback* progress);

  // The global map's light at the hit of rc (black where no photon is near).
  Color globalLight(const NyraContext& rc) const;
  // The caustics at the hit of rc, times the surface's receiveCaustics.
  Color caustics(const NyraContext& rc) const;

 private:
  int buildMap(bool caustic, NyraRenderer* renderer, std::vector<NyraContext>& contexts, ThreadManager* threads,
               ProgressCallback* progress);

  NyraParams::PhotonMap global;
  NyraParams::Caustics causticSettings;
  bool useGlobal, useCaustics;
  bool storeDirect = false;
  ProgressCallback* messages;
  // Whether the cap of the lights' photons has been logged in this render, global map and caustics.
  bool capLogged[2] = {false, false};
  PhotonMap globalPhotons, causticPhotons;
  PhotonEstimate globalEstimate, causticEstimate;
};

// What a photon does where it meets a surface: the core's shading of a hit hands the hit's BSDF
// here instead of lighting it when the context carries a photon (NyraContext::photon).
class PhotonPath {
 public:
  virtual ~PhotonPath() = default;
  virtual void hit(NyraContext& rc, BSDFSampler* sampler) = 0;
};

// Gives the services their photon maps when the sequence's GI uses the photon map or its
// caustics are on (none otherwise).
NYRA_API void configurePhotonMaps(ShadingServices* services, const NyraSequenceData* sequence, bool globalMap);

}  // namespace NUtils
