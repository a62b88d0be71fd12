// NskSceneXml: the host's scene records, kept as byte Arrays in the model's attribute dictionaries,
// converted to renderer XML.
//
// Ruby errors raised by argument conversions run under rb_protect and are raised again with
// rb_jump_tag once every C++ object of the call is gone; no C++ exception leaves an entry point.

#include "ruby/nskscenexml/material_editor.h"
#include "ruby/nskscenexml/ruby_access.h"
#include "ruby/nskscenexml/skp_module.h"
#include "scene/factories.h"
#include "scene/lights.h"
#include "scene/materials/scene_materials.h"
#include "scene/textures/textures.h"
#include "scene/materials/material_assets.h"
#include "scene/materials/material_bases.h"
#include "scene/options/all_options.h"
#include "scene/scene_xml_writer.h"
#include "sdk/kelcore/quick_archive.h"
#include "sdk/kelcore/text.h"

#include <cstdio>
#include <exception>
#include <memory>
#include <sstream>
#include <string>
#include <vector>


namespace {

using namespace KelNyraCore;

struct ByteConversion {
  VALUE array;
  std::vector<char>* bytes;
};

// Each element's unsigned value, its low 8 bits kept. May raise (element without an integer value).
NYRA_RUBY_RAISES VALUE convertBytes(VALUE data) {
  ByteConversion* conversion = reinterpret_cast<ByteConversion*>(data);
  const long count = RARRAY_LEN(conversion->array);
  for (long i = 0; i < count; ++i)
    conversion->bytes->push_back(static_cast<char>(rb_num2ulong(rb_ary_entry(conversion->array, i)) & 0xFF));
  return Qnil;
}

// Fills `bytes` from a non-empty Array (exactly that class) of Integers. False when `value` is not
// such an Array; a Ruby
// error of an element's conversion leaves its tag in `state`.
bool arrayToBytes(VALUE value, std::vector<char>& bytes, int& state) {
  if (!RB_TYPE_P(value, T_ARRAY) || rb_obj_class(value) != rb_cArray || RARRAY_LEN(value) == 0) return false;
  ByteConversion conversion{value, &bytes};
  rb_protect(convertBytes, reinterpret_cast<VALUE>(&conversion), &state);
  return state == 0;
}

NYRA_RUBY_RAISES VALUE toLong(VALUE value) { return LONG2NUM(rb_num2long(value)); }

bool typeIdOf(VALUE value, long& typeId, int& state) {
  if (FIXNUM_P(value)) {
    typeId = FIX2LONG(value);
    return true;
  }
  const VALUE converted = rb_protect(toLong, value, &state);
  if (state) return false;
  typeId = NUM2LONG(converted);
  return true;
}

VALUE rubyUtf8(const std::wstring& text) { return wstringToRuby(text); }

// Qtrue when the module record under the model's dictionary was read, Qfalse when it was missing or
// could not be read; a Ruby error of a byte conversion leaves its tag in `state`.
VALUE readModuleRecord(VALUE entity, int& state) {
  try {
    RubyValue stored;
    if (!getAttribute(entity, dictionaryGuidValue().value(), serialDataKeyValue().value(), stored)) return Qfalse;
    std::vector<char> bytes;
    if (!arrayToBytes(stored.value(), bytes, state)) return Qfalse;
    QuickArchive archive(bytes.data(), static_cast<unsigned>(bytes.size()));
    return getSkpModule().read(archive) ? Qtrue : Qfalse;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "NskSceneXml: %s\n", e.what());
    return Qfalse;
  }
}

NYRA_RUBY_RAISES VALUE oldDeserialize(VALUE, VALUE entity) {
  if (!RTEST(entity)) return Qnil;
  int state = 0;
  const VALUE result = readModuleRecord(entity, state);
  if (state) rb_jump_tag(state);
  return result;
}

enum class Family { Light, Material };

// The XML of the record of `family` that `data` holds; nil on any failure.
VALUE convertRecord(VALUE data, VALUE typeValue, Family family, int& state) {
  try {
    std::vector<char> bytes;
    if (!arrayToBytes(data, bytes, state)) return Qnil;
    long typeId = 0;
    if (!typeIdOf(typeValue, typeId, state)) return Qnil;
    if (typeId < INT32_MIN || typeId > INT32_MAX) return Qnil;
    QuickArchive archive(bytes.data(), static_cast<unsigned>(bytes.size()));
    std::wostringstream stream;
    SceneXMLWriter writer(&stream);
    if (family == Family::Light) {
      std::shared_ptr<BaseLight> light = createLight(static_cast<int>(typeId));
      if (!light || !light->read(archive)) return Qnil;
      light->writeXml(&writer, std::wstring());
    } else {
      std::shared_ptr<BaseMaterial> material = createMaterial(static_cast<int>(typeId));
      if (!material || !material->read(archive)) return Qnil;
      MtlKelvanConverter converter(material);
      converter.writeXml(&writer, std::wstring());
    }
    return rubyUtf8(stream.str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "NskSceneXml: %s\n", e.what());
    return Qnil;
  }
}

NYRA_RUBY_RAISES VALUE convertMaterial(VALUE, VALUE data, VALUE typeId) {
  int state = 0;
  const VALUE result = convertRecord(data, typeId, Family::Material, state);
  if (state) rb_jump_tag(state);
  return result;
}

NYRA_RUBY_RAISES VALUE convertLight(VALUE, VALUE data, VALUE typeId) {
  int state = 0;
  const VALUE result = convertRecord(data, typeId, Family::Light, state);
  if (state) rb_jump_tag(state);
  return result;
}

// The options XML; Qundef when it could not be written.
VALUE optionsXml() {
  try {
    std::wostringstream stream;
    SceneXMLWriter writer(&stream);
    writer.beginAssets();
    getSkpModule().options().writeXml(&writer, std::wstring());
    writer.endAssets();
    return rubyUtf8(stream.str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "NskSceneXml: %s\n", e.what());
    return Qundef;
  }
}

NYRA_RUBY_RAISES VALUE serializeToXml(VALUE, VALUE) {
  const VALUE result = optionsXml();
  if (result == Qundef) rb_raise(rb_eRuntimeError, "the render options could not be written");
  return result;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void Init_NskSceneXml() {
  const VALUE module = rb_define_module("NskSceneXml");
  internHostMethods();
  createRubyValueStore();
  rb_define_module_function(module, "old_deserialize", RUBY_METHOD_FUNC(oldDeserialize), 1);
  rb_define_module_function(module, "serialize_to_xml", RUBY_METHOD_FUNC(serializeToXml), 1);
  rb_define_module_function(module, "convert_material", RUBY_METHOD_FUNC(convertMaterial), 2);
  rb_define_module_function(module, "convert_light", RUBY_METHOD_FUNC(convertLight), 2);
}
