#include "ruby/nskscenexml/skp_module.h"

#include "scene/factories.h"
#include "scene/lights.h"
#include "scene/materials/material_assets.h"
#include "scene/materials/scene_materials.h"
#include "scene/textures/textures.h"

namespace KelNyraCore {

void MtlKelvanConverter::writeXml(SceneXMLWriter* writer, std::wstring) {
  if (m_material) writeMaterialAssets(writer, m_material);
}

// Versions 1 to 6, minor part 0. The default sun keeps its identifier and name: they are put back
// once every record of the version has been read (a version-4 sky record changes the sun too).
bool SkpModule::read(QuickArchive& archive) {
  unsigned word = 0;
  archive.readUInt(word);
  m_options.setDefaults();
  if (archive.failed() || (word & 0xFFFF) != 0) return false;
  const unsigned version = word >> 16;
  if (version < 1 || version > 6) return false;
  if (!m_options.read(archive)) return false;
  if (version >= 2 && !getSceneMaterials()->read(archive)) return false;
  if (version == 3 || version == 4) {
    std::shared_ptr<SunLight>& sun = defaultSunLight();
    if (!sun) sun = std::make_shared<SunLight>(L"Default", DEFAULT_SUN_ID);
    const std::wstring id = sun->id;
    const std::wstring name = sun->name;
    bool read = sun->read(archive);
    if (read && version == 4) read = std::make_shared<SkyTexture>()->read(archive);
    if (!read) return false;
    const std::shared_ptr<SunLight>& adopted = defaultSunLight();
    adopted->id = id;
    adopted->name = name;
  }
  if (version < 6) RunSceneUpgrade();
  return true;
}

SkpModule& getSkpModule() {
  static SkpModule* module = new SkpModule;  // lives as long as the process
  return *module;
}

}  // namespace KelNyraCore
