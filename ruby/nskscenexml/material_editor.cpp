/*
 * Keeps scene materials and host materials in step in both directions. Outward, a material from
 * the scene table is archived into a byte Array in a host material's attribute dictionary, and
 * evaluation copies its first diffuse layer into the host's colour, alpha and texture. Inward, the
 * scripts describe a host material, a temporary layered material is built from that reply, and its
 * values are copied into an existing diffuse layer. A scene material finds its host through the
 * stored name, so a record must have been stored before evaluation can reach a referrer's host.
 * The scene table, the cached key Strings and the propagation flag are shared state.
 */
#include "ruby/nskscenexml/material_editor.h"

#include "scene/materials/brdfs.h"
#include "scene/materials/material_search.h"
#include "scene/materials/materials.h"
#include "scene/materials/scene_materials.h"
#include "scene/materials/wrappers.h"
#include "scene/textures/bitmap_uvw.h"
#include "scene/textures/textures.h"
#include "sdk/kelcore/files.h"
#include "sdk/kelcore/quick_archive.h"
#include "sdk/utils/debug.h"

#include <cmath>

namespace KelNyraCore {

namespace {

// True while an evaluation is being passed on to the materials that refer to the evaluated one.
bool g_propagating = false;

// The cached key String; a freed object (its header word 0) is reported, never expected.
RubyValue cachedKey(RubyValue*& cache, const wchar_t* text, const char* owner) {
  // Each key method passes its own static pointer, so the String is built on the first call and
  // later calls hand out the same object.
  if (!cache) cache = new RubyValue(wstringToRuby(text));  // kept by the value store for good
  if (RBASIC(cache->value())->flags == 0) NUtils::debugPrintf("[SkpMaterialEditor::%s]- About to go boom...\n", owner);
  return *cache;
}

// rb_num2dbl raises for a Numeric without a real value, such as a Complex with an imaginary part,
// so it has to run under rb_protect. The double is boxed as a Float because a protected function
// can only return a VALUE.
NYRA_RUBY_RAISES VALUE toDoubleTrampoline(VALUE value) { return DBL2NUM(rb_num2dbl(value)); }

// Accepts Numeric objects only, so nil and numeric text are refused without a conversion. `out`
// may already hold an infinite or NaN value when the answer is false; callers use it only on true.
bool rubyToDouble(VALUE value, double& out) {
  if (!RTEST(rb_obj_is_kind_of(value, rb_cNumeric))) return false;
  int state = 0;
  const VALUE converted = rb_protect(toDoubleTrampoline, value, &state);
  if (state) {
    // rb_protect leaves the exception in errinfo; clearing it keeps it from surfacing in later,
    // unrelated Ruby code.
    rb_set_errinfo(Qnil);
    return false;
  }
  out = RFLOAT_VALUE(converted);
  return std::isfinite(out);
}

// The search goes by type id, which is what makes the static cast valid. With several layered
// materials the first one found counts.
std::shared_ptr<MaterialLayeredBRDF> firstLayeredMaterial(const std::shared_ptr<BaseMaterial>& material) {
  const auto found = findMaterialOfType(material, MaterialLayeredBRDF::TypeId);
  return found.empty() ? nullptr : std::static_pointer_cast<MaterialLayeredBRDF>(found.front());
}

// Looks in the first layered material only: if that one has no diffuse layer the answer is null,
// even when another layered material further on has one.
std::shared_ptr<Diffuse_BRDF> firstDiffuseLayer(const std::shared_ptr<BaseMaterial>& material) {
  const auto layered = firstLayeredMaterial(material);
  if (!layered) return nullptr;
  const auto layers = layered->getBRDFsOfType(Diffuse_BRDF::TypeId);
  return layers.empty() ? nullptr : std::static_pointer_cast<Diffuse_BRDF>(layers.front());
}

// Nil and false are filtered out before the class test, and an instance of a subclass does not
// pass either.
bool isHostMaterial(VALUE host) { return RTEST(host) && isInstanceOf(host, hostMaterialClass()); }

bool isTextureOfType(const std::shared_ptr<BaseTexture>& texture, int typeId) {
  return texture && texture->getTypeId() == typeId;
}

// The wrapped material of the wrapper kinds a resolved link may sit in, or null.
std::shared_ptr<BaseMaterial>* wrappedSlot(const std::shared_ptr<BaseMaterial>& wrapper) {
  // The result points at the field inside the wrapper, so assigning through it rewires the wrapper
  // itself, and it stays valid only while the wrapper lives. A kind that is not listed, such as
  // MaterialToon, gives null, and ResolveLinkedMaterial then gives up.
  switch (wrapper->getTypeId()) {
    case MaterialBump::TypeId: return &std::static_pointer_cast<MaterialBump>(wrapper)->base_mtl;
    case MaterialOverrideEnvironment::TypeId:
      return &std::static_pointer_cast<MaterialOverrideEnvironment>(wrapper)->base_mtl;
    case MaterialDisplaced::TypeId: return &std::static_pointer_cast<MaterialDisplaced>(wrapper)->base_mtl;
    case MaterialObjectExclusion::TypeId:
      return &std::static_pointer_cast<MaterialObjectExclusion>(wrapper)->base_mtl;
    case MaterialAlphaContribution::TypeId:
      return &std::static_pointer_cast<MaterialAlphaContribution>(wrapper)->base_mtl;
    default: return nullptr;
  }
}

// The value under a String key of the scripts' converted-material reply, nil when it has none.
RubyValue replyField(VALUE reply, const char* key) {
  const RubyValue name(stringToRuby(key));
  return protectedCall(reply, hostMethod(HostMethod::kIndex), {name.value()});
}

// The scene material that the scripts' converted-material reply describes: a layered material
// whose one diffuse layer holds the host material's colour ("color", [r, g, b] 0 to 255), its
// transparency (1 - "alpha") and, for a "texture" file, a bitmap colour texture. False when the
// reply carries no record (no Integer "material_type").
bool convertedMaterial(VALUE reply, int& materialType, std::shared_ptr<BaseMaterial>& material) {
  // The type is written before the other fields are checked, whereas `material` is assigned at the
  // very end, so a false answer can leave a new type next to an untouched material.
  if (!rubyToInt(replyField(reply, "material_type").value(), materialType)) return false;
  auto diffuse = std::make_shared<Diffuse_BRDF>();
  const RubyValue color = replyField(reply, "color");
  // A missing colour or one with fewer than three entries keeps the layer's default colour, and
  // entries after the third are ignored. A channel that is not a finite number fails the whole
  // conversion.
  if (RB_TYPE_P(color.value(), T_ARRAY) && RARRAY_LEN(color.value()) >= 3) {
    float channels[3];
    for (long i = 0; i < 3; ++i) {
      double channel = 0.0;
      if (!rubyToDouble(rb_ary_entry(color.value(), i), channel)) return false;
      // Host channels run to 255 and scene channels to 1: 51 becomes 0.2 and 255 becomes 1.
      channels[i] = static_cast<float>(channel / 255.0);
    }
    diffuse->color = NUtils::Color(channels[0], channels[1], channels[2]);
  }
  // A reply without "alpha" counts as opaque, giving transparency 0. An alpha of 0.25 gives 0.75
  // in all three channels.
  double alpha = 1.0;
  const RubyValue alphaValue = replyField(reply, "alpha");
  if (!NIL_P(alphaValue.value()) && !rubyToDouble(alphaValue.value(), alpha)) return false;
  const float transparency = static_cast<float>(1.0 - alpha);
  diffuse->transparency = NUtils::Color(transparency, transparency, transparency);
  std::wstring file;
  // A missing or empty file name is no error; the layer simply gets no bitmap.
  if (rubyToWString(replyField(reply, "texture").value(), file) && !file.empty()) {
    auto bitmap = std::make_shared<BitmapBuffer>();
    bitmap->file = file;
    auto texture = std::make_shared<BitmapTexture>();
    texture->bitmap = bitmap;
    texture->uvwgen = std::make_shared<GenChannelUVW>();
    diffuse->colorTexture = texture;
  }
  auto layered = std::make_shared<MaterialLayeredBRDF>();
  layered->brdfs = {diffuse};
  material = layered;
  return true;
}

}  // namespace

// The String is made on the first call, which therefore needs a running interpreter. The holder is
// a heap object without a delete, so no destructor touches Ruby at process exit.
RubyValue dictionaryGuidValue() {
  // Dictionaries are written and looked up under this exact text. Another text would leave the
  // records already kept on host materials unfound.
  static const RubyValue* value = new RubyValue(wstringToRuby(L"{5C3A9E21-7B44-4F0D-9A62-2E81C7D4B390}"));
  if (RBASIC(value->value())->flags == 0) NUtils::debugPrintf("about to go boom in GuidValue\n");
  return *value;
}

RubyValue serialDataKeyValue() {
  static const RubyValue* value = new RubyValue(stringToRuby("serial_data"));
  if (RBASIC(value->value())->flags == 0) NUtils::debugPrintf("about to go boom in SerialDataKeyValue\n");
  return *value;
}

RubyValue SkpMaterialEditor::MaterialKey() {
  // One cache per key method: with a shared pointer, the key asked for first would be returned for
  // all three.
  static RubyValue* cache = nullptr;
  return cachedKey(cache, L"nyra_material", "MaterialKey");
}

RubyValue SkpMaterialEditor::MaterialTypeKey() {
  static RubyValue* cache = nullptr;
  return cachedKey(cache, L"nyra_material_type", "MaterialTypeKey");
}

RubyValue SkpMaterialEditor::MaterialNameKey() {
  static RubyValue* cache = nullptr;
  return cachedKey(cache, L"nyra_material_name", "MaterialNameKey");
}

// The lookup, the archiving and the conversion to an Array all come before the first write, so a
// missing material or a failed archive leaves the host's dictionary as it was.
bool SkpMaterialEditor::StoreMaterialInHost(VALUE host, const std::wstring& name, bool evaluate) {
  if (!RTEST(host)) return false;
  const std::shared_ptr<BaseMaterial> material = getSceneMaterials()->findMaterial(name);
  if (!material) return false;
  QuickArchive archive(1u);
  if (!material->write(archive)) return false;
  RubyValue bytes;
  if (!archiveToArray(archive, bytes)) return false;
  // Going through unsigned stores a type id with its top bit set as a positive Integer.
  const RubyValue type(rb_uint2inum(static_cast<unsigned>(material->getTypeId())));
  const RubyValue nameValue(wstringToRuby(material->name));
  const VALUE dictionary = dictionaryGuidValue().value();
  // The writes run in the order name, type, record and stop at the first one that is not
  // acknowledged; earlier ones are not taken back.
  const bool stored = setAttribute(host, dictionary, MaterialNameKey().value(), nameValue.value(), true) &&
                      setAttribute(host, dictionary, MaterialTypeKey().value(), type.value(), true) &&
                      setAttribute(host, dictionary, MaterialKey().value(), bytes.value(), true);
  // Evaluation waits for all three writes, and its outcome does not change the answer.
  if (stored && evaluate) EvaluateMaterial(material, host);
  return stored;
}

// Compares the name stored in the dictionary, not the host material's own name. After a scene
// material is renamed, its host is found again only once the new name has been stored.
RubyValue SkpMaterialEditor::FindHostMaterial(const std::shared_ptr<BaseMaterial>& material) {
  const RubyValue hosts = GetHostMaterials();
  if (!hosts.truthy() || !material) return RubyValue();
  for (long i = 0; i < RARRAY_LEN(hosts.value()); ++i) {
    const RubyValue host(rb_ary_entry(hosts.value(), i));
    RubyValue stored;
    std::wstring storedName;
    if (getAttribute(host.value(), dictionaryGuidValue().value(), MaterialNameKey().value(), stored) &&
        rubyToWString(stored.value(), storedName) && compareWideNoCase(storedName, material->name) == 0)
      return host;
  }
  return RubyValue();
}

// Without an active model the answer is nil, which the callers treat as a host that cannot be
// reached.
RubyValue SkpMaterialEditor::GetModelMaterials() {
  const RubyValue model = protectedCall(hostModule(), hostMethod(HostMethod::kActiveModel));
  if (!model.truthy()) return RubyValue();
  return protectedCall(model.value(), hostMethod(HostMethod::kMaterials));
}

RubyValue SkpMaterialEditor::GetHostMaterials() {
  const RubyValue collection = GetModelMaterials();
  const RubyValue count = protectedCall(collection.value(), hostMethod(HostMethod::kCount));
  int n = 0;
  // A count that is no Integer, as when there is no active model, is taken as zero, so callers get
  // an empty Array and can loop without a check of their own.
  if (!rubyToInt(count.value(), n) || n < 0) n = 0;
  // The Array is a snapshot: materials added to or deleted from the model afterwards do not shift
  // the positions a caller is walking.
  const RubyValue hosts(rb_ary_new_capa(n));
  for (int i = 0; i < n; ++i)
    rb_ary_store(hosts.value(), i,
                 protectedCall(collection.value(), hostMethod(HostMethod::kIndex), {INT2FIX(i)}).value());
  return hosts;
}

RubyValue SkpMaterialEditor::AddHostMaterial(const std::wstring& name) {
  const RubyValue nameValue(wstringToRuby(name));
  return protectedCall(GetModelMaterials().value(), hostMethod(HostMethod::kAdd), {nameValue.value()});
}

// Collections that cannot be read count as "taken", so that MakeUniqueName does not hand out a
// name nobody could check.
bool SkpMaterialEditor::IsHostNameFree(const std::wstring& name) {
  const RubyValue nameValue(wstringToRuby(name));
  const RubyValue collection = GetModelMaterials();
  if (!collection.truthy()) return false;
  const RubyValue length = protectedCall(collection.value(), hostMethod(HostMethod::kLength));
  int n = 0;
  if (!length.truthy() || !rubyToInt(length.value(), n)) return false;
  for (int i = 0; i < n; ++i) {
    const RubyValue host = protectedCall(collection.value(), hostMethod(HostMethod::kIndex), {INT2FIX(i)});
    if (!host.truthy()) continue;
    // Either text can clash, so both are compared: a material named "m7" and displayed as "Stone"
    // blocks both names.
    for (const HostMethod method : {HostMethod::kName, HostMethod::kDisplayName}) {
      const RubyValue text = protectedCall(host.value(), hostMethod(method));
      if (!text.truthy()) continue;
      const RubyValue order = protectedCall(text.value(), hostMethod(HostMethod::kCasecmp), {nameValue.value()});
      // casecmp answers 0 for equal texts and nil for texts it cannot compare. Starting from 1 and
      // requiring an Integer makes such an answer count as different.
      int answer = 1;
      if (rubyToInt(order.value(), answer) && answer == 0) return false;
    }
  }
  return true;
}

std::wstring SkpMaterialEditor::MakeUniqueName(const std::wstring& name) {
  // Counters 1 to taken + 1 give distinct names, so one of them is free unless the host changes
  // under the search; without the host's materials no name can be confirmed free.
  const RubyValue collection = GetModelMaterials();
  int hostCount = 0;
  if (!rubyToInt(protectedCall(collection.value(), hostMethod(HostMethod::kLength)).value(), hostCount) ||
      hostCount < 0)
    return std::wstring();
  const std::shared_ptr<SceneMaterials> table = getSceneMaterials();
  const long limit = static_cast<long>(table->materials().size()) + hostCount + 1;
  std::wstring candidate = name;
  for (long counter = 0;;) {
    // The given name is tried before any counter, so a free name comes back unchanged, trailing
    // digits included.
    if (table->isNameFree(candidate) && IsHostNameFree(candidate)) return candidate;
    if (++counter > limit) return std::wstring();
    // Stripping in each round removes the previous counter: "Wood1" becomes "Wood" and then
    // "Wood2". Without it the next candidate would be "Wood12". A name made only of digits has an
    // empty stem, so "42" leads to "1", then "2".
    candidate = SceneMaterials::stripTrailingDigits(candidate) + std::to_wstring(counter);
  }
}

// Stops at the first key whose deletion answers false, as happens when the host has no dictionary.
// A nil answer counts as cleared.
bool SkpMaterialEditor::ClearHostMaterialKeys(VALUE host) {
  if (!RTEST(host)) return false;
  for (const RubyValue& key : {MaterialKey(), MaterialNameKey(), MaterialTypeKey()})
    if (deleteAttributeKey(host, dictionaryGuidValue().value(), key.value()).value() == Qfalse) return false;
  return true;
}

bool SkpMaterialEditor::DeleteMaterial(const std::wstring& name) {
  const std::shared_ptr<SceneMaterials> table = getSceneMaterials();
  const std::shared_ptr<BaseMaterial> material = table->findMaterial(name);
  if (!material) return false;
  // The host has to be found before its keys are cleared, because the search goes by the stored
  // name.
  const RubyValue host = FindHostMaterial(material);
  // The removal stands first in the condition so that it runs even without a host material; with
  // the operands swapped, a missing host would leave the scene material in the table.
  if (!table->removeMaterial(name) || !host.truthy()) return false;
  ClearHostMaterialKeys(host.value());
  static const ID deleteHook = rb_intern("hack_delete_skp_material");
  protectedCall(scriptsModule(), deleteHook, {host.value()});
  return true;
}

// A material without a link comes back unchanged, and one with exactly two links gives null. With
// one link, either the link is the material itself and its target is returned, or the target is
// put into the wrapper around the link and the outer material is returned.
std::shared_ptr<BaseMaterial> SkpMaterialEditor::ResolveLinkedMaterial(const std::shared_ptr<BaseMaterial>& material) {
  if (!material) return material;
  const auto links = findMaterialOfType(material, MaterialLinked::TypeId);
  if (links.size() == 2) return nullptr;
  if (links.size() != 1) return material;
  const auto link = std::static_pointer_cast<MaterialLinked>(links.front());
  const auto layered = findMaterialOfType(material, MaterialLayeredBRDF::TypeId);
  // The search also sees the link's target, so this can clear the flag on the target's layers.
  // ApplyHostMaterial then falls back to the first diffuse layer.
  if (layered.size() == 1)
    for (const auto& layer : std::static_pointer_cast<MaterialLayeredBRDF>(layered.front())->brdfs) layer->baseFlag2 = false;
  if (link == material) {
    if (!link->linkedMaterial) return nullptr;
    // The target object itself is renamed, not a copy, so it can stand in for the link under the
    // name others know.
    link->linkedMaterial->name = link->name;
    return link->linkedMaterial;
  }
  const std::shared_ptr<BaseMaterial> parent = findParentMaterial(link, material);
  if (!parent) return nullptr;
  std::shared_ptr<BaseMaterial>* slot = wrappedSlot(parent);
  if (!slot) return nullptr;
  *slot = link->linkedMaterial;
  // The outer object is the one passed in, changed in place, so pointers held elsewhere see the
  // replaced link too.
  return material;
}

// A null material, one with a link anywhere inside and one without a diffuse layer all return
// before the host or the scripts are touched.
void SkpMaterialEditor::EvaluateMaterial(const std::shared_ptr<BaseMaterial>& material, VALUE host) {
  if (!material || !findMaterialOfType(material, MaterialLinked::TypeId).empty()) return;
  const std::shared_ptr<Diffuse_BRDF> diffuse = firstDiffuseLayer(material);
  if (!diffuse) return;
  // The host is updated before the hook runs, so the scripts see the new colour, alpha and
  // texture.
  ApplyDiffuseToHost(diffuse, host);
  static const ID evaluateHook = rb_intern("evaluate_material");
  protectedCall(scriptsModule(), evaluateHook, {host});
  // Set while PropagateEvaluation is running, the flag ends the nested calls here. That limits the
  // spread to one level and keeps materials that refer to each other from evaluating one another
  // without end.
  if (g_propagating) return;
  g_propagating = true;
  PropagateEvaluation(material);
  g_propagating = false;
}

// Relies on the caller having set g_propagating; without it, each evaluation below would go on to
// its own referrers. The hook is called here in addition to the call inside EvaluateMaterial, so a
// mirrored referrer is reported twice.
void SkpMaterialEditor::PropagateEvaluation(const std::shared_ptr<BaseMaterial>& material) {
  static const ID evaluateHook = rb_intern("evaluate_material");
  for (const auto& referrer : FindReferencingMaterials(material)) {
    if (!referrer) continue;
    const RubyValue host = FindHostMaterial(referrer);
    getMaterialEditor().EvaluateMaterial(referrer, host.value());
    protectedCall(scriptsModule(), evaluateHook, {host.value()});
  }
}

std::vector<std::shared_ptr<BaseMaterial>> SkpMaterialEditor::FindReferencingMaterials(
    const std::shared_ptr<BaseMaterial>& material) {
  std::vector<std::shared_ptr<BaseMaterial>> found;
  if (!material) return found;
  const std::shared_ptr<SceneMaterials> table = getSceneMaterials();
  // References hold a UUID rather than a name, so the material's name is first turned into the
  // UUID under which the table knows it.
  const std::wstring key = table->findUuidOfName(material->name);
  std::vector<std::wstring> names;
  table->getMaterialNames(names);
  for (const auto& name : names) {
    const auto candidate = table->findMaterial(name);
    if (!candidate) continue;
    const auto references = findMaterialOfType(candidate, MaterialReference::TypeId);
    if (!references.empty() &&
        compareWideNoCase(std::static_pointer_cast<MaterialReference>(references.front())->referenced_uuid, key) == 0)
      found.push_back(candidate);
  }
  return found;
}

void SkpMaterialEditor::ApplyDiffuseToHost(const std::shared_ptr<Base_BRDF>& layer, VALUE host) {
  if (!layer || layer->getTypeId() != Diffuse_BRDF::TypeId) return;
  const auto diffuse = std::static_pointer_cast<Diffuse_BRDF>(layer);
  if (diffuse->colorTexture) {
    ApplyTextureToHost(diffuse, host);
  } else {
    // The old texture is removed first, so that the host material is left with the plain colour
    // alone.
    SetHostTexture(host, Qnil);
    const RubyValue color(colorToRuby(diffuse->color));
    protectedCall(host, hostMethod(HostMethod::kColorSet), {color.value()});
  }
  // Alpha is the mean of the channels' opacities, each held at 0 or above before averaging. A
  // transparency of (1.5, 0, 0) gives (0 + 1 + 1) / 3 = 2/3; without the limit the first channel
  // would pull it down to 0.5.
  double alpha = 0.0;
  for (const float t : {diffuse->transparency.r, diffuse->transparency.g, diffuse->transparency.b})
    alpha += std::fmax(0.0, 1.0 - static_cast<double>(t));
  const RubyValue alphaValue(DBL2NUM(alpha / 3.0));
  protectedCall(host, hostMethod(HostMethod::kAlphaSet), {alphaValue.value()});
}

// A blend is handled first, then a bitmap with a file. The bitmap case leaves the host's colour
// alone; other kinds of texture, such as a checker, fall through to the layer's plain colour.
void SkpMaterialEditor::ApplyTextureToHost(const std::shared_ptr<Base_BRDF>& layer, VALUE host) {
  if (!layer || layer->getTypeId() != Diffuse_BRDF::TypeId) return;
  const auto diffuse = std::static_pointer_cast<Diffuse_BRDF>(layer);
  if (isTextureOfType(diffuse->colorTexture, BlendTexture::TypeId)) {
    ApplyBlendToHost(std::static_pointer_cast<BlendTexture>(diffuse->colorTexture), diffuse, host);
    return;
  }
  const RubyValue file = textureFileValue(diffuse->colorTexture);
  if (file.truthy()) {
    SetHostTexture(host, file.value());
    return;
  }
  SetHostTexture(host, Qnil);
  const RubyValue color(colorToRuby(diffuse->color));
  protectedCall(host, hostMethod(HostMethod::kColorSet), {color.value()});
}

void SkpMaterialEditor::ApplyBlendToHost(const std::shared_ptr<BlendTexture>& blend,
                                         const std::shared_ptr<Base_BRDF>& layer, VALUE host) {
  if (!layer || layer->getTypeId() != Diffuse_BRDF::TypeId) return;
  const auto diffuse = std::static_pointer_cast<Diffuse_BRDF>(layer);
  std::shared_ptr<BaseTexture> bitmap, constant;
  if (blend && blend->color_a && blend->color_b) {
    // The bitmap may sit in either slot, so both orders are tried. The two type tests exclude each
    // other, so at most one order matches.
    for (const auto& [first, second] : {std::pair{blend->color_a, blend->color_b}, std::pair{blend->color_b, blend->color_a}}) {
      if (isTextureOfType(first, BitmapTexture::TypeId) && isTextureOfType(second, AColorTexture::TypeId)) {
        bitmap = first;
        constant = second;
      }
    }
  }
  if (bitmap) {
    SetHostTexture(host, textureFileValue(bitmap).value());
    // The colour comes from the blend's constant texture here, not from the layer as in the other
    // cases.
    const RubyValue color(colorToRuby(std::static_pointer_cast<AColorTexture>(constant)->texture.color));
    protectedCall(host, hostMethod(HostMethod::kColorSet), {color.value()});
    return;
  }
  // Reached for an incomplete blend and for other pairs, such as two bitmaps: the host falls back
  // to the layer's colour without a texture.
  SetHostTexture(host, Qnil);
  const RubyValue color(colorToRuby(diffuse->color));
  protectedCall(host, hostMethod(HostMethod::kColorSet), {color.value()});
}

RubyValue SkpMaterialEditor::textureFileValue(const std::shared_ptr<BaseTexture>& texture) {
  if (!isTextureOfType(texture, BitmapTexture::TypeId)) return RubyValue();
  const auto& bitmap = std::static_pointer_cast<BitmapTexture>(texture)->bitmap;
  if (!bitmap || bitmap->getTypeId() != BitmapBuffer::TypeId) return RubyValue();
  return RubyValue(wstringToRuby(std::static_pointer_cast<BitmapBuffer>(bitmap)->file));
}

void SkpMaterialEditor::SetHostTexture(VALUE host, VALUE file) {
  if (!isHostMaterial(host)) return;
  // Only nil or a plain String goes on to the host; an instance of a String subclass is refused as
  // well.
  if (!NIL_P(file) && !isInstanceOf(file, rb_cString)) return;
  static const ID texture = rb_intern("texture");
  static const ID filename = rb_intern("filename");
  const RubyValue current = protectedCall(host, texture);
  // A nil file skips the folder comparison, so clearing goes through whatever the current texture
  // is.
  if (current.truthy() && RTEST(file)) {
    const RubyValue currentFile = protectedCall(current.value(), filename);
    std::wstring was, wanted;
    if (rubyToWString(currentFile.value(), was) && rubyToWString(file, wanted) &&
        compareWideNoCase(getDirectory(was), getDirectory(wanted)) == 0)
      return;
  }
  protectedCall(host, hostMethod(HostMethod::kTextureSet), {file});
}

void SkpMaterialEditor::SetBasicNyraMaterial(const std::shared_ptr<Base_BRDF>& layer, VALUE host) {
  if (!layer || layer->getTypeId() != Diffuse_BRDF::TypeId || !isHostMaterial(host)) return;
  static const ID convertHook = rb_intern("convert_material");
  const RubyValue reply = protectedCall(scriptsModule(), convertHook, {host});
  if (!reply.truthy()) {
    warnProtected("[SkpMaterialEditor::SetBasicNyraMaterial] - failed to convert sketchup material to our representation\n");
    return;
  }
  int materialType = 0;
  std::shared_ptr<BaseMaterial> converted;
  if (!convertedMaterial(reply.value(), materialType, converted)) return;
  const std::shared_ptr<Diffuse_BRDF> source = firstDiffuseLayer(converted);
  if (!source) return;
  const auto target = std::static_pointer_cast<Diffuse_BRDF>(layer);
  // Transparency is taken over for every material type, before colour and texture part ways below.
  target->transparency = source->transparency;
  // Any type other than 0 hands over the texture and keeps the layer's own colour. Type 0 does the
  // reverse: it takes the colour and at most drops a texture.
  if (materialType != 0) {
    target->colorTexture = source->colorTexture;
    return;
  }
  target->color = source->color;
  const std::shared_ptr<BaseTexture>& texture = target->colorTexture;
  // These are the textures that the mirroring shows as an image: a bitmap, or a blend of a bitmap
  // and a constant colour. If one stayed behind, the next evaluation would put the image back over
  // the plain colour. Other textures, such as a checker, are kept.
  bool plainImage = isTextureOfType(texture, BitmapTexture::TypeId);
  if (isTextureOfType(texture, BlendTexture::TypeId)) {
    const auto blend = std::static_pointer_cast<BlendTexture>(texture);
    plainImage = blend->color_a && blend->color_b &&
                 ((isTextureOfType(blend->color_a, BitmapTexture::TypeId) && isTextureOfType(blend->color_b, AColorTexture::TypeId)) ||
                  (isTextureOfType(blend->color_b, BitmapTexture::TypeId) && isTextureOfType(blend->color_a, AColorTexture::TypeId)));
  }
  if (plainImage) target->colorTexture.reset();
}

void SkpMaterialEditor::ApplyHostMaterial(const std::shared_ptr<BaseMaterial>& material, VALUE host) {
  if (!material || !isHostMaterial(host)) return;
  const auto layered = firstLayeredMaterial(material);
  if (!layered) return;
  const auto layers = layered->getBRDFsOfType(Diffuse_BRDF::TypeId);
  if (layers.empty()) return;
  // The first diffuse layer is the fallback; the first one with baseFlag2 set takes its place.
  std::shared_ptr<Base_BRDF> chosen = layers.front();
  for (const auto& layer : layers) {
    if (layer->baseFlag2) {
      chosen = layer;
      break;
    }
  }
  getMaterialEditor().SetBasicNyraMaterial(chosen, host);
}

SkpMaterialEditor& getMaterialEditor() {
  static SkpMaterialEditor* editor = new SkpMaterialEditor;  // lives as long as the process
  return *editor;
}

}  // namespace KelNyraCore
