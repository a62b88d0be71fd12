// The module record of the host scene and the material converter of NskSceneXml.
#pragma once

#include "scene/family_bases.h"
#include "scene/materials/material_bases.h"
#include "scene/options/all_options.h"
#include "sdk/kelcore/quick_archive.h"
#include "sdk/kelcore/serializable.h"

#include <memory>
#include <string>

namespace KelNyraCore {

// Wraps one scene material for writing as the renderer's material assets.
class MtlKelvanConverter : public KelvanXMLSerializable {
 public:
  explicit MtlKelvanConverter(std::shared_ptr<BaseMaterial> material) : m_material(std::move(material)) {}
  void writeXml(SceneXMLWriter* writer, std::wstring) override;
  std::wstring getPluginType() override { return L"MtlKelvan"; }
  std::wstring getCategory() override { return L"material"; }

 private:
  std::shared_ptr<BaseMaterial> m_material;
};

// The module record: the render options of the scene. Reading it also fills the process's scene
// materials and default sun light, by record version.
class SkpModule : public KelvanSerializable {
 public:
  // The record is never written from here.
  bool write(QuickArchive&) override { return false; }
  // Versions 1 to 6, minor part 0; the options are reset first, whatever the archive holds.
  // Versions 1 to 5 then start the scene upgrade.
  bool read(QuickArchive& archive) override;
  AllOptions& options() { return m_options; }

 private:
  AllOptions m_options;
};

// The scene upgrade, which the record starts after a complete read of versions 1 to 5.
void RunSceneUpgrade();

// The one module record of the process, never destroyed.
SkpModule& getSkpModule();

}  // namespace KelNyraCore
