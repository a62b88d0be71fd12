// Searches of a material tree (the materials a wrapper holds, and through references the table's
// materials they name) and the walks that list the image files of textures, BRDFs and materials.
//
// References resolve through the scene material table, so a tree can lead back to a material that
// is already being searched; such a revisit adds nothing, so every search ends.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "scene/materials/material_bases.h"

namespace KelNyraCore {

// The material's name; the empty text for an empty pointer.
std::wstring getMaterialName(const std::shared_ptr<BaseMaterial>& material);

// Every material of the type in the tree under `root`, in search order: `root` alone when it is of
// the type (nothing below a match is searched), else the matches of the materials it holds, first
// slot first. A reference is searched through the table's material of its UUID, or its cached
// material when the table has none.
std::vector<std::shared_ptr<BaseMaterial>> findMaterialOfType(const std::shared_ptr<BaseMaterial>& root, int typeId);

// The material under `root` whose first nested-material slot holds `target` (the same record),
// following only first slots; empty when there is none or either argument is empty.
std::shared_ptr<BaseMaterial> findParentMaterial(const std::shared_ptr<BaseMaterial>& target,
                                                 const std::shared_ptr<BaseMaterial>& root);

// Appends the file of every bitmap texture reached (a file met twice is listed twice, in walk order).
void collectBrdfBitmapFiles(const std::shared_ptr<Base_BRDF>& brdf, std::vector<std::wstring>& list);
// Answers the list's size. A reference leads to the table's material of its UUID only.
unsigned collectMaterialBitmapFiles(const std::shared_ptr<BaseMaterial>& material, std::vector<std::wstring>& list);

} // namespace KelNyraCore
