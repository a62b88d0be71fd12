// The scene table of an older model for the scene upgrade's tests: the default material, plain
// materials "Brick", "Oak" and "Wood", and linked materials "LinkedOak" (to the host material
// "Oak") and "LinkedGone" (to a host material "Gone" that the model lacks).
#pragma once

#include "scene/materials/brdfs.h"
#include "scene/materials/materials.h"
#include "scene/materials/scene_materials.h"
#include "scene/materials/wrappers.h"

#include <memory>
#include <string>

namespace KelNyraCore::test {

inline std::shared_ptr<MaterialLayeredBRDF> diffuseMaterial(const std::wstring& name, const NUtils::Color& color) {
  auto diffuse = std::make_shared<Diffuse_BRDF>();
  diffuse->color = color;
  auto material = std::make_shared<MaterialLayeredBRDF>();
  material->brdfs = {diffuse};
  material->name = name;
  return material;
}

inline std::shared_ptr<MaterialLinked> linkedMaterial(const std::wstring& name, const std::wstring& hostName,
                                                      const std::shared_ptr<BaseMaterial>& target) {
  auto link = std::make_shared<MaterialLinked>();
  link->name = name;
  link->id.kind = 0;
  link->id.text = hostName;
  link->linkedMaterial = target;
  return link;
}

inline void fillUpgradeScene(SceneMaterials& table) {
  table.clear();
  table.addDefaultMaterial();
  table.addMaterial(diffuseMaterial(L"Wood", NUtils::Color(0.2f, 0.4f, 0.6f)));
  table.addMaterial(diffuseMaterial(L"Brick", NUtils::Color(0.6f, 0.2f, 0.0f)));
  table.addMaterial(diffuseMaterial(L"Oak", NUtils::Color(0.1f, 0.1f, 0.1f)));
  table.addMaterial(linkedMaterial(L"LinkedOak", L"Oak", diffuseMaterial(L"OakTarget", NUtils::Color(0.9f, 0.9f, 0.9f))));
  table.addMaterial(linkedMaterial(L"LinkedGone", L"Gone", diffuseMaterial(L"GoneTarget", NUtils::Color(0.3f, 0.3f, 0.3f))));
}

}  // namespace KelNyraCore::test
