// The bridge between the scene's materials and the host model's materials: a scene material is
// kept as a record in the attribute dictionary of a host material, whose own colour, alpha and
// texture mirror the material's first diffuse layer. Host thread only.
#pragma once

#include "ruby/nskscenexml/ruby_access.h"
#include "scene/materials/material_bases.h"

#include <memory>
#include <string>
#include <vector>

namespace KelNyraCore {

class BlendTexture;

class SkpMaterialEditor {
 public:
  virtual ~SkpMaterialEditor() = default;

  // Mirrors the material's first diffuse layer into the host material, tells the scripts
  // (evaluate_material) and evaluates the materials that refer to it, one level deep. A material
  // holding a link is left alone.
  virtual void EvaluateMaterial(const std::shared_ptr<BaseMaterial>& material, VALUE host);
  // Takes the host material's colour, transparency and colour texture into a diffuse layer, as
  // the scripts' convert_material describes the host material.
  virtual void SetBasicNyraMaterial(const std::shared_ptr<Base_BRDF>& layer, VALUE host);
  // SetBasicNyraMaterial on the material's mirrored diffuse layer.
  virtual void ApplyHostMaterial(const std::shared_ptr<BaseMaterial>& material, VALUE host);

  // The keys of the integration's dictionary of a host material.
  static RubyValue MaterialKey();      // "nyra_material": the record's byte Array
  static RubyValue MaterialTypeKey();  // "nyra_material_type": its type id
  static RubyValue MaterialNameKey();  // "nyra_material_name": the scene material's name

  // Writes the named scene material's record, type and name into the host material; true when all
  // three writes were acknowledged. With `evaluate`, the material is then evaluated.
  bool StoreMaterialInHost(VALUE host, const std::wstring& name, bool evaluate);
  // The first host material whose stored name equals the material's ignoring case, or nil.
  RubyValue FindHostMaterial(const std::shared_ptr<BaseMaterial>& material);
  // The active model's materials, or nil.
  RubyValue GetModelMaterials();
  // A new Array of the model's materials (empty when they cannot be reached).
  RubyValue GetHostMaterials();
  RubyValue AddHostMaterial(const std::wstring& name);
  // False when a host material's name or display name equals `name` ignoring case, or when the
  // host's materials cannot be reached.
  bool IsHostNameFree(const std::wstring& name);
  // `name`, or its stem (trailing digits dropped) with the smallest counter that makes it free in
  // the scene table and among the host's materials. The empty text when the host's materials
  // cannot be reached or no free name turns up within as many counters as names are taken.
  std::wstring MakeUniqueName(const std::wstring& name);
  // Removes the scene material and hands its host material (keys cleared) to the scripts for
  // deletion; false when either is missing (the scene material is removed all the same).
  bool DeleteMaterial(const std::wstring& name);
  bool ClearHostMaterialKeys(VALUE host);
  // The material with its one link replaced by the link's target; empty when that cannot be done.
  std::shared_ptr<BaseMaterial> ResolveLinkedMaterial(const std::shared_ptr<BaseMaterial>& material);

  void PropagateEvaluation(const std::shared_ptr<BaseMaterial>& material);
  // The table's materials whose first reference names the material's UUID.
  std::vector<std::shared_ptr<BaseMaterial>> FindReferencingMaterials(const std::shared_ptr<BaseMaterial>& material);
  void ApplyDiffuseToHost(const std::shared_ptr<Base_BRDF>& diffuse, VALUE host);
  void ApplyTextureToHost(const std::shared_ptr<Base_BRDF>& diffuse, VALUE host);
  void ApplyBlendToHost(const std::shared_ptr<BlendTexture>& blend, const std::shared_ptr<Base_BRDF>& diffuse, VALUE host);
  // Sets the host material's texture to the file (nil clears it); a file in the folder of the
  // current texture's file changes nothing.
  void SetHostTexture(VALUE host, VALUE file);
  // The bitmap texture's image file as a UTF-8 String, nil for anything else.
  RubyValue textureFileValue(const std::shared_ptr<BaseTexture>& texture);
};

// The one editor of the process, never destroyed.
SkpMaterialEditor& getMaterialEditor();

// The dictionary under which the host keeps the integration's records, and the module record's key.
RubyValue dictionaryGuidValue();
RubyValue serialDataKeyValue();

}  // namespace KelNyraCore
