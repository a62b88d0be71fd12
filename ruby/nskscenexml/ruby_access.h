// Native access to the host's Ruby: holders that keep values alive, protected calls and
// evaluation, conversions and attribute-dictionary helpers. Nothing here lets a Ruby error reach
// native frames; everything runs on the host's Ruby thread.
#pragma once

#include "sdk/kelcore/quick_archive.h"
#include "sdk/math/color.h"

#include <ruby.h>

#include <initializer_list>
#include <string>

// Functions through which a Ruby error may pass hold no C++ object and, under the address sanitizer,
// no stack redzones: Ruby's longjmp skips their frames without unpoisoning them.
#define NYRA_RUBY_RAISES __attribute__((no_sanitize("address")))

namespace KelNyraCore {

// Host methods called by name, interned once by internHostMethods when the library is loaded.
enum class HostMethod {
  kDeletedP,  // "deleted?"
  kLayer,  // "layer"
  kHiddenP,  // "hidden?"
  kVisibleP,  // "visible?"
  kEntities,  // "entities"
  kCount,  // "count"
  kLength,  // "length"
  kIndex,  // "[]"
  kIndexSet,  // "[]="
  kDefinition,  // "definition"
  kEntityId,  // "entityID"
  kMaterialSet,  // "material="
  kMaterial,  // "material"
  kMaterials,  // "materials"
  kBackMaterialSet,  // "back_material="
  kBackMaterial,  // "back_material"
  kVertices,  // "vertices"
  kNormal,  // "normal"
  kWrite,  // "write"
  kLoad,  // "load"
  kMesh,  // "mesh"
  kPolygons,  // "polygons"
  kX,  // "x"
  kY,  // "y"
  kZ,  // "z"
  kGetFrontUvq,  // "get_front_UVQ"
  kGetBackUvq,  // "get_back_UVQ"
  kGetUvHelper,  // "get_UVHelper"
  kPointAt,  // "point_at"
  kInstanceOfP,  // "instance_of?"
  kAttributeDictionary,  // "attribute_dictionary"
  kDeleteKey,  // "delete_key"
  kName,  // "name"
  kDisplayName,  // "display_name"
  kCasecmp,  // "casecmp"
  kAdd,  // "add"
  kClear,  // "clear"
  kTransformation,  // "transformation"
  kToA,  // "to_a"
  kPosition,  // "position"
  kGetAttribute,  // "get_attribute"
  kSetAttribute,  // "set_attribute"
  kAlphaSet,  // "alpha="
  kColorSet,  // "color="
  kTextureSet,  // "texture="
  kSet,  // "set"
  kActiveModel,  // "active_model"
  kEnd  // the number of methods
};

void internHostMethods();
// The interned id; internHostMethods must have run.
ID hostMethod(HostMethod method);

// Creates the process-wide Array that keeps held values reachable; later calls do nothing.
void createRubyValueStore();
// The store, nil before createRubyValueStore.
VALUE rubyValueStore();

// Holds one Ruby value; a truthy value has one occurrence in the store for each holder.
class RubyValue {
 public:
  RubyValue() = default;
  RubyValue(VALUE value) { assign(value); }  // NOLINT: converts like the value it holds
  RubyValue(const RubyValue& other) { assign(other.m_value); }
  ~RubyValue() { assign(Qnil); }
  RubyValue& operator=(VALUE value) {
    assign(value);
    return *this;
  }
  RubyValue& operator=(const RubyValue& other) {
    assign(other.m_value);
    return *this;
  }

  VALUE value() const { return m_value; }
  bool truthy() const { return RTEST(m_value); }

 private:
  void assign(VALUE value);
  VALUE m_value = Qnil;
};

// The method's result; nil when the receiver is not truthy, does not answer the method publicly,
// or the call raised.
RubyValue protectedCall(VALUE receiver, ID method, int argc = 0, const VALUE* argv = nullptr);
RubyValue protectedCall(VALUE receiver, ID method, std::initializer_list<VALUE> args);
// True when the source evaluated without raising; `result` (when given) is nil unless it did.
bool evalProtected(const char* source, RubyValue* result = nullptr);

// The value under `key` of the entity's dictionary (never created); true when it is truthy.
bool getAttribute(VALUE entity, VALUE dictionary, VALUE key, RubyValue& out);
// True when the dictionary's "[]=" answered the dictionary itself.
bool setAttribute(VALUE entity, VALUE dictionary, VALUE key, VALUE value, bool create);
// true when the dictionary exists and the key's deletion was asked for, false otherwise.
RubyValue deleteAttributeKey(VALUE entity, VALUE dictionary, VALUE key);

// False for nil and for values without an exact String form; `out` is cleared first.
bool rubyToWString(VALUE value, std::wstring& out);
// False unless the value is an Integer in the signed 32-bit range.
bool rubyToInt(VALUE value, int& out);
VALUE stringToRuby(const std::string& text);
void stringToRuby(const std::string& text, RubyValue& out);
// A UTF-8 String.
VALUE wstringToRuby(const std::wstring& text);
void wstringToRuby(const std::wstring& text, RubyValue& out);
// [r, g, b] as Integers 0 to 255, channels rounded half up and clamped.
VALUE colorToRuby(const NUtils::Color& color);
void colorToRuby(const NUtils::Color& color, RubyValue& out);

// Every byte of the archive's whole blocks as an Integer 0 to 255, read one at a time from its read
// cursor (bytes past the written ones read as the zeros of the block). False, and `out` nil, for an
// archive without blocks.
bool archiveToArray(QuickArchive& archive, RubyValue& out);

VALUE rubyClassOf(VALUE value);
bool isInstanceOf(VALUE value, VALUE klass);
bool isKindOf(VALUE value, VALUE klass);

// The module or class at `path` (such as "Sketchup::Material"), nil when the host has none.
VALUE hostReference(const char* path);
VALUE hostModule();          // Sketchup
VALUE hostMaterialClass();   // Sketchup::Material
VALUE hostInterfaceModule(); // UI
VALUE scriptsModule();       // NyraForSketchUp

// A Ruby warning (rb_warn); an error raised by the host's Warning.warn is swallowed.
void warnProtected(const char* text);

// UI.messagebox(text).
void showMessage(const std::string& text);
// UI.messagebox(text, MB_YESNO); true only for the answer 6 (Yes).
bool askYesNo(const std::string& text);

}  // namespace KelNyraCore
