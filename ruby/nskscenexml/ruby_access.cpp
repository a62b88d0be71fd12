/*
 * Wraps the Ruby C API so that C++ code can call host methods, read and write attribute
 * dictionaries and convert values without a Ruby error jumping across C++ frames. Work that may
 * raise goes through small trampolines under rb_protect; on failure the pending error is cleared
 * and the caller gets nil, false or a default RubyValue. RubyValue objects share one Ruby array
 * that keeps their values reachable for the garbage collector. Method IDs come from a table, so
 * internHostMethods and createRubyValueStore have to run before the other functions are used, as
 * the extension's Init function does.
 */
#include "ruby/nskscenexml/ruby_access.h"

#include "sdk/kelcore/text.h"

#include <climits>
#include <cstddef>
#include <iterator>
#include <cmath>
#include <vector>

namespace KelNyraCore {

namespace {

VALUE g_store = Qnil;

// The order must match the HostMethod enumerators, since hostMethod() indexes by enum value. The
// assertion below compares only the lengths, so two swapped names would still compile and call the
// wrong method.
const char* const kHostMethodNames[] = {
    "deleted?",
    "layer",
    "hidden?",
    "visible?",
    "entities",
    "count",
    "length",
    "[]",
    "[]=",
    "definition",
    "entityID",
    "material=",
    "material",
    "materials",
    "back_material=",
    "back_material",
    "vertices",
    "normal",
    "write",
    "load",
    "mesh",
    "polygons",
    "x",
    "y",
    "z",
    "get_front_UVQ",
    "get_back_UVQ",
    "get_UVHelper",
    "point_at",
    "instance_of?",
    "attribute_dictionary",
    "delete_key",
    "name",
    "display_name",
    "casecmp",
    "add",
    "clear",
    "transformation",
    "to_a",
    "position",
    "get_attribute",
    "set_attribute",
    "alpha=",
    "color=",
    "texture=",
    "set",
    "active_model",
};
static_assert(std::size(kHostMethodNames) == static_cast<std::size_t>(HostMethod::kEnd));

ID g_hostMethods[static_cast<std::size_t>(HostMethod::kEnd)] = {};


// Takes one array laid out as receiver, method symbol, then arguments, because rb_protect passes a
// single VALUE. An array of length 4 therefore calls with 2 arguments. A method the receiver does
// not respond to gives nil instead of NoMethodError.
NYRA_RUBY_RAISES VALUE callTrampoline(VALUE call) {
  if (!RB_TYPE_P(call, T_ARRAY) || RARRAY_LEN(call) < 2) return Qnil;
  const VALUE receiver = rb_ary_entry(call, 0);
  const ID method = SYM2ID(rb_ary_entry(call, 1));
  if (!rb_respond_to(receiver, method)) return Qnil;
  return rb_funcallv(receiver, method, static_cast<int>(RARRAY_LEN(call) - 2), RARRAY_CONST_PTR(call) + 2);
}

NYRA_RUBY_RAISES VALUE toStringTrampoline(VALUE value) { return rb_str_to_str(value); }

NYRA_RUBY_RAISES VALUE toLongTrampoline(VALUE value) { return LONG2NUM(rb_num2long(value)); }

NYRA_RUBY_RAISES VALUE pathTrampoline(VALUE path) { return rb_path2class(reinterpret_cast<const char*>(path)); }

NYRA_RUBY_RAISES VALUE yesNoTrampoline(VALUE) { return rb_const_get(rb_cObject, rb_intern("MB_YESNO")); }

NYRA_RUBY_RAISES VALUE warnTrampoline(VALUE text) {
  rb_warn("%s", reinterpret_cast<const char*>(text));
  return Qnil;
}

// Readers pass Qfalse for create, so that a lookup does not add a dictionary to the model. The
// result is a plain VALUE, which callers wrap in a RubyValue at once.
VALUE hostDictionary(VALUE entity, VALUE dictionary, VALUE create) {
  return protectedCall(entity, hostMethod(HostMethod::kAttributeDictionary), {dictionary, create}).value();
}

}  // namespace

void internHostMethods() {
  for (std::size_t i = 0; i < std::size(kHostMethodNames); ++i) g_hostMethods[i] = rb_intern(kHostMethodNames[i]);
}

ID hostMethod(HostMethod method) { return g_hostMethods[static_cast<std::size_t>(method)]; }

void createRubyValueStore() {
  if (!NIL_P(g_store)) return;
  // Registered while still nil, so the array is a known root from the moment it is assigned.
  rb_gc_register_address(&g_store);
  g_store = rb_ary_new();
}

VALUE rubyValueStore() { return g_store; }

// The store holds one entry per holder, so a value held by two RubyValues appears twice and stays
// reachable when one lets go. The new value is pushed before the old entry is removed. The search
// runs from the end, where recent values sit, and removes a single match by identity.
void RubyValue::assign(VALUE value) {
  if (value == m_value) return;
  if (RTEST(value) && !NIL_P(g_store)) rb_ary_push(g_store, value);
  if (RTEST(m_value) && !NIL_P(g_store)) {
    for (long i = RARRAY_LEN(g_store) - 1; i >= 0; --i) {
      if (rb_ary_entry(g_store, i) == m_value) {
        rb_ary_delete_at(g_store, i);
        break;
      }
    }
  }
  m_value = value;
}

// The receiver and arguments travel in an array that is itself held in the store, which keeps them
// alive during the call. A nil or false receiver, a raised error and a method returning nil look
// much the same to the caller.
RubyValue protectedCall(VALUE receiver, ID method, int argc, const VALUE* argv) {
  if (!RTEST(receiver)) return RubyValue();
  RubyValue call(rb_ary_new_capa(argc + 2));
  rb_ary_push(call.value(), receiver);
  rb_ary_push(call.value(), ID2SYM(method));
  for (int i = 0; i < argc; ++i) rb_ary_push(call.value(), argv[i]);
  int state = 0;
  const VALUE result = rb_protect(callTrampoline, call.value(), &state);
  if (state) {
    rb_set_errinfo(Qnil);
    return RubyValue();
  }
  return RubyValue(result);
}

RubyValue protectedCall(VALUE receiver, ID method, std::initializer_list<VALUE> args) {
  return protectedCall(receiver, method, static_cast<int>(args.size()), args.begin());
}

bool evalProtected(const char* source, RubyValue* result) {
  // Reset first, so a failed evaluation leaves nil and not an earlier value.
  if (result) *result = Qnil;
  int state = 0;
  const VALUE value = rb_eval_string_protect(source, &state);
  if (state) {
    rb_set_errinfo(Qnil);
    return false;
  }
  if (result) *result = value;
  return true;
}

// A stored false or nil counts as missing: the function returns false for it.
bool getAttribute(VALUE entity, VALUE dictionary, VALUE key, RubyValue& out) {
  out = Qnil;
  if (!RTEST(entity)) return false;
  const RubyValue found(hostDictionary(entity, dictionary, Qfalse));
  if (!found.truthy()) return false;
  out = protectedCall(found.value(), hostMethod(HostMethod::kIndex), {key});
  return out.truthy();
}

bool setAttribute(VALUE entity, VALUE dictionary, VALUE key, VALUE value, bool create) {
  const RubyValue found(hostDictionary(entity, dictionary, create ? Qtrue : Qfalse));
  if (!found.truthy()) return false;
  const RubyValue reply = protectedCall(found.value(), hostMethod(HostMethod::kIndexSet), {key, value});
  // A direct call to []= yields the method's own return value, not the assigned one, so success
  // here means that the host handed back the dictionary itself.
  return reply.value() == found.value();
}

// True means that the dictionary existed, not that the key was in it.
RubyValue deleteAttributeKey(VALUE entity, VALUE dictionary, VALUE key) {
  if (!RTEST(entity)) return RubyValue(Qfalse);
  const RubyValue found(hostDictionary(entity, dictionary, Qfalse));
  if (!found.truthy()) return RubyValue(Qfalse);
  protectedCall(found.value(), hostMethod(HostMethod::kDeleteKey), {key});
  return RubyValue(Qtrue);
}

bool rubyToWString(VALUE value, std::wstring& out) {
  out.clear();
  if (NIL_P(value)) return false;
  int state = 0;
  const RubyValue text(rb_protect(toStringTrampoline, value, &state));
  if (state) {
    rb_set_errinfo(Qnil);
    return false;
  }
  // rb_str_to_str returns an instance of a String subclass unchanged, so the exact class check is
  // what turns those away.
  if (!RB_TYPE_P(text.value(), T_STRING) || rb_obj_class(text.value()) != rb_cString) return false;
  utf8ToWString(std::string(RSTRING_PTR(text.value()), static_cast<std::size_t>(RSTRING_LEN(text.value()))), out);
  return true;
}

bool rubyToInt(VALUE value, int& out) {
  // Checked before converting, because rb_num2long would accept a Float and cut 2.7 down to 2. On
  // every failure out keeps its former value.
  if (!RTEST(rb_obj_is_kind_of(value, rb_cInteger))) return false;
  long number = 0;
  if (FIXNUM_P(value)) {
    number = FIX2LONG(value);
  } else {
    int state = 0;
    const VALUE converted = rb_protect(toLongTrampoline, value, &state);
    if (state) {
      rb_set_errinfo(Qnil);
      return false;
    }
    number = NUM2LONG(converted);
  }
  if (number < INT_MIN || number > INT_MAX) return false;
  out = static_cast<int>(number);
  return true;
}

VALUE stringToRuby(const std::string& text) { return rb_str_new(text.data(), static_cast<long>(text.size())); }

void stringToRuby(const std::string& text, RubyValue& out) { out = stringToRuby(text); }

VALUE wstringToRuby(const std::wstring& text) {
  const std::string bytes = wstringToUtf8(text);
  return rb_utf8_str_new(bytes.data(), static_cast<long>(bytes.size()));
}

void wstringToRuby(const std::wstring& text, RubyValue& out) { out = wstringToRuby(text); }

VALUE colorToRuby(const NUtils::Color& color) {
  const VALUE channels = rb_ary_new2(3);
  long index = 0;
  for (const float channel : {color.r, color.g, color.b}) {
    double x = static_cast<double>(channel) * 255.0;
    const double f = std::floor(x);
    // Rounds halves up: 0.5 gives 127.5, whose floor is 127 with a remainder of 0.5, so the
    // channel becomes 128.
    x = x - f >= 0.5 ? f + 1.0 : f;
    // A channel outside 0..1 (or not a number) would make no byte value.
    if (!(x >= 0.0)) x = 0.0;
    if (x > 255.0) x = 255.0;
    rb_ary_store(channels, index++, rb_uint2inum(static_cast<VALUE>(x)));
  }
  return channels;
}

void colorToRuby(const NUtils::Color& color, RubyValue& out) { out = colorToRuby(color); }

bool archiveToArray(QuickArchive& archive, RubyValue& out) {
  out = Qnil;
  if (archive.blockCount() == 0) return false;
  // The length is counted in whole blocks, so the array size is always a multiple of the block
  // size.
  const long count = static_cast<long>(archive.blockCount()) * static_cast<long>(QuickArchive::blockSize());
  const RubyValue array(rb_ary_new_capa(count));
  for (long i = 0; i < count; ++i) {
    char byte = 0;
    archive.readBytes(&byte, 1);
    // The unsigned cast keeps elements within 0..255; a byte of 0xFF would otherwise be stored as
    // -1 where char is signed.
    rb_ary_push(array.value(), INT2FIX(static_cast<unsigned char>(byte)));
  }
  out = array;
  return true;
}

VALUE rubyClassOf(VALUE value) { return rb_obj_class(value); }

// Compares the exact class, so an instance of a subclass does not match; isKindOf accepts
// subclasses and included modules.
bool isInstanceOf(VALUE value, VALUE klass) { return !NIL_P(klass) && rubyClassOf(value) == klass; }

bool isKindOf(VALUE value, VALUE klass) {
  // rb_obj_is_kind_of raises for anything but a class or module and runs unprotected here, so a
  // nil from hostReference has to stop at this test.
  if (!RB_TYPE_P(klass, T_CLASS) && !RB_TYPE_P(klass, T_MODULE)) return false;
  return RTEST(rb_obj_is_kind_of(value, klass));
}

// rb_path2class raises when the path is undefined or names no class or module; both become nil.
// The pointer is passed through the VALUE argument and cast back in the trampoline.
VALUE hostReference(const char* path) {
  int state = 0;
  const VALUE found = rb_protect(pathTrampoline, reinterpret_cast<VALUE>(path), &state);
  if (state) {
    rb_set_errinfo(Qnil);
    return Qnil;
  }
  return found;
}

VALUE hostModule() { return hostReference("Sketchup"); }
VALUE hostMaterialClass() { return hostReference("Sketchup::Material"); }
VALUE hostInterfaceModule() { return hostReference("UI"); }
VALUE scriptsModule() { return hostReference("NyraForSketchUp"); }

void warnProtected(const char* text) {
  int state = 0;
  rb_protect(warnTrampoline, reinterpret_cast<VALUE>(text), &state);
  if (state) rb_set_errinfo(Qnil);
}

void showMessage(const std::string& text) {
  static const ID messagebox = rb_intern("messagebox");
  const RubyValue argument(stringToRuby(text));
  protectedCall(hostInterfaceModule(), messagebox, {argument.value()});
}

bool askYesNo(const std::string& text) {
  static const ID messagebox = rb_intern("messagebox");
  const RubyValue argument(stringToRuby(text));
  int state = 0;
  const RubyValue buttons(rb_protect(yesNoTrampoline, Qnil, &state));
  if (state) {
    rb_set_errinfo(Qnil);
    return false;
  }
  const RubyValue reply = protectedCall(hostInterfaceModule(), messagebox, {argument.value(), buttons.value()});
  int answer = 0;
  // Only the integer reply 6 counts as yes. A failed call gives nil, which rubyToInt refuses, so
  // the answer is then no.
  return rubyToInt(reply.value(), answer) && answer == 6;
}

}  // namespace KelNyraCore
