// GeomMeshFile: a mesh stored in a .nrmesh proxy file. The plug-in owns the file's reader for a
// render; each frame it resolves the file name (frame patterns, asset paths), relinks the file when
// the name changed and picks the file frame an animated proxy shows.
#include <cstring>

#include "core/assets.h"
#include "core/records.h"
#include "core/renderer.h"
#include "plugins/framework/plugin_library.h"
#include "plugins/geometry/meshbase/geomsource.h"
#include "plugins/geometry/meshfile/animframes.h"
#include "plugins/geometry/meshfile/meshfile.h"
#include "plugins/geometry/meshfile/proxyinstance.h"
#include "sdk/utils/progress.h"
#include "sdk/utils/text.h"

namespace nyra_GeomMeshFile {
using namespace NUtils;

// Includes the terminator, so a name has at most 1023 characters. The name being resolved and the
// remembered one share this size, which lets one be copied to the other whole.
constexpr int kFileNameSize = 1024;

// The reader lives from renderBegin to renderEnd, and frameBegin does nothing without it.
// Instances are handed the same reader pointer along with the values the latest frameBegin chose,
// so frameBegin has to run before newInstance.
class GeomMeshFile : public NyraStaticGeomSource, public PrimaryVisibilityInterface {
 public:
  static constexpr const char* typeName = "GeomMeshFile";
  static constexpr PluginID pluginID = 2004121310;
  static constexpr InterfaceID mainInterface = EXT_STATIC_GEOM_SOURCE;

  static void parameters(ParamTable<GeomMeshFile>& p) {
    p.addParamString("file", &GeomMeshFile::file, "", -1);
    p.addParamFloat("anim_speed", &GeomMeshFile::animSpeed, 1.0f, -1, "Animated proxy playback speed");
    p.addParamInt("anim_type", &GeomMeshFile::animType, 0, -1,
                  "Animated proxy playback type (0 - loop; 1 - once; 2 - ping-pong; 3 - still)");
    p.addParamFloat("anim_offset", &GeomMeshFile::animOffset, 0.0f, -1, "Animated proxy initial frame offset");
    p.addParamBool("primary_visibility", &GeomMeshFile::primaryVisibility, true, -1);
    p.addParamFloat("scale", &GeomMeshFile::scale, 1.0f, -1, "Size scaling factor");
  }

  explicit GeomMeshFile(NyraPluginDesc* desc) : NyraStaticGeomSource(desc) { bindParameters(this); }
  ~GeomMeshFile() override { closeReader(); }
  GeomMeshFile(const GeomMeshFile&) = delete;
  GeomMeshFile& operator=(const GeomMeshFile&) = delete;

  PluginInterface* newInterface(InterfaceID id) override {
    // This interface comes from the second base class, so the cast has to be explicit to give the
    // pointer to that part of the object.
    if (id == EXT_PRIMARY_VISIBILITY) return static_cast<PrimaryVisibilityInterface*>(this);
    return NyraStaticGeomSource::newInterface(id);
  }
  PluginBase* getPlugin() override { return this; }

  void renderBegin(NyraRenderer* renderer) override {
    NyraStaticGeomSource::renderBegin(renderer);
    if (!meshFile) meshFile = new DefMeshFile();
    // Forgetting the name makes the first frame link the file again, even if the last render used
    // the same one.
    loadedFileName[0] = '\0';
    isAnimated = 0;
  }

  void renderEnd(NyraRenderer* renderer) override {
    NyraStaticGeomSource::renderEnd(renderer);
    closeReader();
  }

  void frameBegin(NyraRenderer* renderer) override {
    NyraStaticGeomSource::frameBegin(renderer);
    isAnimated = 0;
    if (!meshFile) return;
    if (paramList) paramList->cacheParams(0.0, TracePoint(0.0, 0.0, 0.0));
    NyraSequenceData* sequence = renderer ? renderer->getSequenceData() : nullptr;
    ProgressCallback* progress = sequence ? sequence->progress : nullptr;
    const int frame = renderer ? renderer->getFrameData().currentFrame : 0;

    char name[kFileNameSize] = {};
    // Stands in for a null string, since strcmp needs a real one.
    const char* given = file.cstr() ? file.cstr() : "";
    expandFrameNumber(file.cstr(), frame, name, kFileNameSize);
    // Compared before the asset lookup: a name changed by its frame number means animation, while
    // one changed only by the search for the file does not.
    if (std::strcmp(name, given) != 0) isAnimated = 1;
    checkAssetPath(name, kFileNameSize, progress);
    name[kFileNameSize - 1] = '\0';

    meshFile->setProgress(progress);
    // An empty file name equals the cleared loadedFileName, so with no file set nothing is opened
    // or logged.
    if (std::strcmp(name, loadedFileName) != 0) {
      meshFile->close();
      if (!meshFile->open(name)) {
        if (progress) progress->warning("Could not load mesh file \"%s\": %s\n", name, meshFile->getOpenError().c_str());
      } else if (progress) {
        progress->info("Mesh file \"%s\" linked successfully.\n", name);
      }
      // Kept whether or not the open worked: a file that failed is not tried (nor reported)
      // again until the resolved name changes or a render begins.
      const size_t length = strnlen(name, kFileNameSize - 1);
      std::memcpy(loadedFileName, name, length);
      loadedFileName[length] = '\0';
    }

    // Runs after a failed open too: the reader then has 0 frames, and the choice falls back to
    // time 0, rate 1 and not animated. A file with several frames sets isAnimated even if its name
    // has no pattern.
    const ProxyFrameChoice choice = chooseProxyFrame(meshFile->getNumFrames(), animType, animSpeed, animOffset, frame);
    if (choice.animated) isAnimated = 1;
    playbackRate = choice.playbackRate;
    meshFile->setCurrentTime(choice.time);
  }

  NyraStaticGeometry* newInstance(MaterialInterface* material, BSDFInterface* bsdf, int nodeKey,
                                  VolumetricInterface* volume, NyraPluginList* lights, const TraceTransform& base,
                                  int objectID, const char* userAttributes, int primaryVisibility) override {
    return new MeshFileInstance(this, meshFile, playbackRate, scale, isAnimated, material, bsdf, nodeKey, volume,
                                lights, base, objectID, userAttributes, primaryVisibility);
  }
  void deleteInstance(NyraStaticGeometry* instance) override { delete instance; }

  int getPrimaryVisibility() override { return primaryVisibility; }

 private:
  // Called by both renderEnd and the destructor. Clearing the pointer makes a second call do
  // nothing, and a plug-in destroyed in mid-render still frees its reader.
  void closeReader() {
    if (!meshFile) return;
    meshFile->close();
    delete meshFile;
    meshFile = nullptr;
  }

  CharString file;
  float animSpeed = 1.0f;
  int animType = 0;
  float animOffset = 0.0f;
  int primaryVisibility = 1;
  float scale = 1.0f;
  // Owned here; null outside a render.
  DefMeshFile* meshFile = nullptr;
  // The resolved name last tried, which is not necessarily one that opened.
  char loadedFileName[kFileNameSize] = {};
  int isAnimated = 0;
  float playbackRate = 1.0f;
};

}  // namespace nyra_GeomMeshFile

NYRA_PLUGIN_LIBRARY(nyra_GeomMeshFile::GeomMeshFile, "Static .nrmesh geometry plugin for Nyra")
