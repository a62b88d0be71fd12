// The material asset document: per material one "Assets" element in which a material tree is
// flattened into one layered-material asset (the settings of its first bump, displacement,
// environment-override, object-exclusion and alpha wrappers merged in), or, for angle-blend,
// two-sided and toon materials, a layout asset over the flattened assets of its nested materials.
#pragma once

#include <memory>
#include <string>

#include "scene/materials/material_bases.h"

namespace KelNyraCore {

// One "Assets" element for the material.
void writeMaterialAssets(SceneXMLWriter* writer, std::shared_ptr<BaseMaterial> material);
// The flattened asset "/<name>" of the material's tree (with its texture and BRDF assets first);
// nothing when the tree holds no layered material.
void writeLayeredMaterialAsset(SceneXMLWriter* writer, std::shared_ptr<BaseMaterial> material);
// False for an empty pointer and for a reference without a UUID.
bool isUsableMaterial(std::shared_ptr<BaseMaterial> material);
// The "Assets" element of one material, with no root element around it.
std::wstring materialAssetsToXml(const std::shared_ptr<BaseMaterial>& material);

} // namespace KelNyraCore
