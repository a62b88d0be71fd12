// The library nyra_SphericalHarmonics: the settings plug-ins that bake spherical harmonics of the
// scene's meshes and that shade a scene from them, each handing its light manager to the core.
#include "core/render_settings.h"
#include "plugins/engines/sphericalharmonics/sh_exporter.h"
#include "plugins/engines/sphericalharmonics/sh_nodes.h"
#include "plugins/engines/sphericalharmonics/sh_renderer.h"
#include "plugins/framework/plugin_library.h"
#include "sdk/params/charstring.h"

namespace nyra_SphericalHarmonics {

// Settings of a bake. The values are held here as plain members and copied into the exporter by
// writeSettings, which also resolves the selected node to a name, a transform and a mesh.
class SphericalHarmonicsExporterSettings : public NyraRenderSettings {
 public:
  static constexpr const char* typeName = "SphericalHarmonicsExporter";
  static constexpr PluginID pluginID = 200907030;
  static constexpr InterfaceID mainInterface = EXT_RENDER_SETTINGS;

  // The defaults here are repeated in the member initialisers below, except for file_name; keep
  // the two in step when changing one.
  static void parameters(ParamTable<SphericalHarmonicsExporterSettings>& p) {
    using S = SphericalHarmonicsExporterSettings;
    p.addParamInt("mode", &S::mode, 0);
    p.addParamInt("bands", &S::bands, 4);
    p.addParamInt("subdivs", &S::subdivs, 50);
    p.addParamInt("bounces", &S::bounces, 1);
    p.addParamFloat("ray_bias", &S::rayBias, 0.001f);
    p.addParamString("file_name", &S::fileName, "C:\\temp");
    p.addParamInt("file_format", &S::fileFormat, 0);
    p.addParamBool("per_normal", &S::perNormal, false);
    p.addParamBool("hit_recording", &S::hitRecording, false);
    p.addParamBool("object_space", &S::objectSpace, false);
    p.addParamPlugin("node", &S::node, EXT_NYRA_PLUGIN, -1, "Node of the mesh");
  }

  explicit SphericalHarmonicsExporterSettings(NyraPluginDesc* desc) : NyraRenderSettings(desc) {
    bindParameters(this);
  }

  void writeSettings(NyraSequenceData* sequence) override;

  int mode = 0, bands = 4, subdivs = 50, bounces = 1;
  float rayBias = 0.001f;
  CharString fileName;
  int fileFormat = 0;
  bool perNormal = false, hitRecording = false, objectSpace = false;
  PluginBase* node = nullptr;
  // Held by value, and the sequence gets a pointer to it, so this settings object must outlive the
  // sequence's use of its light manager.
  ShExporter exporter;
};

// Settings of rendering from baked files. There is no node to resolve, so writeSettings just
// copies the values into the renderer.
class SphericalHarmonicsRendererSettings : public NyraRenderSettings {
 public:
  static constexpr const char* typeName = "SphericalHarmonicsRenderer";
  static constexpr PluginID pluginID = 201003090;
  static constexpr InterfaceID mainInterface = EXT_RENDER_SETTINGS;

  static void parameters(ParamTable<SphericalHarmonicsRendererSettings>& p) {
    using S = SphericalHarmonicsRendererSettings;
    p.addParamString("file_name", &S::fileName, "C:\\temp");
    p.addParamInt("precalc_light_per_frame", &S::precalcLightPerFrame, 1);
    p.addParamInt("sample_environment", &S::sampleEnvironment, 1);
    p.addParamInt("is_hemispherical", &S::isHemispherical, 1);
    p.addParamInt("subdivs", &S::subdivs, 30);
    p.addParamInt("apply_filtering", &S::applyFiltering, 0);
    p.addParamFloat("filter_strength", &S::filterStrength, 0.5f);
  }

  explicit SphericalHarmonicsRendererSettings(NyraPluginDesc* desc) : NyraRenderSettings(desc) {
    bindParameters(this);
  }

  void writeSettings(NyraSequenceData* sequence) override {
    // The parameters are cached at time 0 before the fields are read, and also when there is no
    // sequence to fill.
    if (paramList) paramList->cacheParams(0.0, TracePoint(0.0, 0.0, 0.0));
    if (!sequence) return;
    // The opposite of the exporter's setting: here the image itself is wanted.
    sequence->options.gi_dontRenderImage = 0;
    sequence->globalLightManager = &renderer;
    // A null string is passed on as an empty one.
    renderer.fileName = fileName.cstr() ? fileName.cstr() : "";
    renderer.sampleEnvironment = sampleEnvironment;
    renderer.subdivs = subdivs;
    renderer.isHemispherical = isHemispherical;
    renderer.precalcLightPerFrame = precalcLightPerFrame;
    renderer.applyFiltering = applyFiltering;
    renderer.filterStrength = filterStrength;
  }

  CharString fileName;
  int precalcLightPerFrame = 1, sampleEnvironment = 1, isHemispherical = 1, subdivs = 30, applyFiltering = 0;
  float filterStrength = 0.5f;
  ShRenderer renderer;
};

void SphericalHarmonicsExporterSettings::writeSettings(NyraSequenceData* sequence) {
  if (paramList) paramList->cacheParams(0.0, TracePoint(0.0, 0.0, 0.0));
  if (!sequence) return;
  // A bake produces a file, so the image is switched off.
  sequence->options.gi_dontRenderImage = 1;
  // The selected node: its name, its transform and its geometry's mesh information at time 0. A
  // node without a transform or a mesh leaves the mesh unset.
  std::string name;
  TraceTransform transform(Transform(Matrix(1), Vector(0.0f, 0.0f, 0.0f)));
  MeshInfoInterface* source = nullptr;
  MeshInfo* mesh = nullptr;
  // The cast gives null for an unset node as well as for one that is not a Plugin. The name then
  // stays empty, the transform keeps its starting value and there is no mesh.
  if (auto* plugin = dynamic_cast<Plugin*>(node)) {
    if (plugin->getName()) name = plugin->getName();
    if (NyraPluginParameter* tp = shParameter(plugin, "transform")) {
      transform = tp->getTransform(0, 0.0);
      // Looked up only for a plug-in that has a transform parameter, so a mesh never arrives
      // without its placement.
      mesh = shNodeMesh(plugin, source);
    }
  }
  sequence->globalLightManager = &exporter;
  ShExporter& e = exporter;
  // Bands are counted from 0, so 4 bands make 3 the highest.
  e.highestBand = bands - 1;
  e.subdivs = subdivs;
  e.rayBias = rayBias;
  e.fileName = fileName.cstr() ? fileName.cstr() : "";
  e.perNormal = perNormal;
  e.nodeName = name;
  e.nodePlugin = dynamic_cast<Plugin*>(node);
  e.nodeTransform = transform;
  // source is withheld unless a mesh was found with it. The call is made in either case, so the
  // exporter is also told when there is none.
  e.setMesh(mesh ? source : nullptr, mesh);
  // A mode outside 0 to 3 leaves these four exporter fields as they were, including values from an
  // earlier call.
  if (mode >= 0 && mode <= 3) {
    e.mode = mode;
    // Object space counts only in modes 0 and 2, bounces and hit recording only in 2 and 3. Mode 1
    // with objectSpace set and 5 bounces gives false and 0.
    e.objectSpace = (mode == 0 || mode == 2) && objectSpace;
    e.bounces = mode >= 2 ? bounces : 0;
    e.hitRecording = mode >= 2 && hitRecording;
  }
  // An unknown format likewise keeps the exporter's current one.
  if (fileFormat >= 0 && fileFormat <= 2) e.fileFormat = fileFormat;
}

}  // namespace nyra_SphericalHarmonics

// These lines stand outside the namespace, hence the qualified class names. Each pairs a
// descriptor name with its settings class.
NYRA_LISTED_PLUGIN(SphericalHarmonicsExporterSettingsDesc, nyra_SphericalHarmonics::SphericalHarmonicsExporterSettings)
NYRA_LISTED_PLUGIN(SphericalHarmonicsRendererSettingsDesc, nyra_SphericalHarmonics::SphericalHarmonicsRendererSettings)
NYRA_PLUGIN_LIST_LIBRARY("SphericalHarmonicsPlugins", "Nyra Spherical Harmonics plugins")
