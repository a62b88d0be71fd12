// The access layer against an embedded Ruby holding the host stand-in.
#include "ruby/nskscenexml/ruby_access.h"

#include <gtest/gtest.h>

#include <string>

namespace KelNyraCore {
namespace {

// The holder dies on return, so the result has no occurrence in the store any more; while a test
// uses it, only Ruby's scan of the C stack keeps it alive. Source that raises fails the test but
// gives nil, and the test goes on.
VALUE eval(const char* source) {
  RubyValue result;
  EXPECT_TRUE(evalProtected(source, &result)) << source;
  return result.value();
}

// Compares VALUEs, which is identity: two Ruby Strings with equal text count separately.
long occurrences(VALUE value) {
  long count = 0;
  for (long i = 0; i < RARRAY_LEN(rubyValueStore()); ++i) count += rb_ary_entry(rubyValueStore(), i) == value;
  return count;
}

TEST(RubyValue, EachHolderKeepsOneOccurrence) {
  const VALUE text = rb_str_new_cstr("held");
  {
    RubyValue first(text);
    {
      RubyValue second(first);
      EXPECT_EQ(2, occurrences(text));
      // Self-assignment, then assignment of the value already held: both release and take the same
      // String, and the count must still be 2 afterwards.
      second = second;
      second = text;
      EXPECT_EQ(2, occurrences(text));
    }
    EXPECT_EQ(1, occurrences(text));
  }
  EXPECT_EQ(0, occurrences(text));

  // Nil and false take no place in the store. True and 7 do, although they are immediates the
  // collector never frees, so the size grows by exactly 2.
  const long size = RARRAY_LEN(rubyValueStore());
  {
    RubyValue none(Qnil), no(Qfalse);
    EXPECT_EQ(size, RARRAY_LEN(rubyValueStore()));
    RubyValue yes(Qtrue), number(INT2FIX(7));
    EXPECT_EQ(size + 2, RARRAY_LEN(rubyValueStore()));
  }
  EXPECT_EQ(size, RARRAY_LEN(rubyValueStore()));
}

TEST(RubyValue, ReassignmentMovesTheOccurrence) {
  const VALUE a = rb_str_new_cstr("a");
  const VALUE b = rb_str_new_cstr("b");
  RubyValue holder(a);
  holder = b;
  EXPECT_EQ(0, occurrences(a));
  EXPECT_EQ(1, occurrences(b));
  holder = Qnil;
  EXPECT_EQ(0, occurrences(b));
}

// kDeletedP is the first enumerator and kActiveModel the last before kEnd, so names that slipped
// against the enum's order would disagree here.
TEST(HostMethods, AreInternedByName) {
  EXPECT_EQ(rb_intern("deleted?"), hostMethod(HostMethod::kDeletedP));
  EXPECT_EQ(rb_intern("[]="), hostMethod(HostMethod::kIndexSet));
  EXPECT_EQ(rb_intern("active_model"), hostMethod(HostMethod::kActiveModel));
}

TEST(ProtectedCall, FailuresGiveNilAndLeaveNoError) {
  eval("class Probe; def twice(x) x * 2 end; def fail!; raise 'boom' end; private def hidden; 1 end; end");
  const VALUE probe = eval("Probe.new");
  EXPECT_EQ(INT2FIX(42), protectedCall(probe, rb_intern("twice"), {INT2FIX(21)}).value());
  // Nil and false do answer to_s in Ruby, so a nil result proves that the receiver itself was
  // refused.
  for (const VALUE receiver : {Qnil, Qfalse}) EXPECT_EQ(Qnil, protectedCall(receiver, rb_intern("to_s")).value());
  // Three separate ways to fail: no such method, a private method that exists, and a public method
  // that raises.
  for (const char* name : {"no_such_method", "hidden", "fail!"})
    EXPECT_EQ(Qnil, protectedCall(probe, rb_intern(name)).value()) << name;
  EXPECT_EQ(Qnil, protectedCall(probe, rb_intern("twice")).value()) << "wrong argument count";
  // A swallowed error has to be cleared as well, or it would stay behind as Ruby's current error.
  EXPECT_EQ(Qnil, rb_errinfo());
}

TEST(EvalProtected, SyntaxErrorGivesFalseAndNil) {
  // Starts with an old value, so the nil below shows that a failed evaluation overwrites the
  // result.
  RubyValue result(rb_str_new_cstr("old"));
  EXPECT_FALSE(evalProtected("1 +* end", &result));
  EXPECT_EQ(Qnil, result.value());
  EXPECT_FALSE(evalProtected("raise 'x'"));
  EXPECT_TRUE(evalProtected("6 * 7", &result));
  EXPECT_EQ(INT2FIX(42), result.value());
}

TEST(Conversions, Colors) {
  struct Case {
    NUtils::Color color;
    int r, g, b;
  };
  // Traced by hand: 0.5 * 255 = 127.5 rounds up to 128, 0.2 * 255 = 51, and 0.999 * 255 = 254.7
  // gives 255. -0.5 and 2.0 fall outside the range and are clamped to 0 and 255.
  for (const Case& c : {Case{{0.5f, 1.0f, 0.0f}, 128, 255, 0}, Case{{0.2f, 0.2f, 0.2f}, 51, 51, 51},
                        Case{{-0.5f, 2.0f, 0.999f}, 0, 255, 255}}) {
    const VALUE channels = colorToRuby(c.color);
    ASSERT_EQ(3, RARRAY_LEN(channels));
    EXPECT_EQ(c.r, NUM2INT(rb_ary_entry(channels, 0)));
    EXPECT_EQ(c.g, NUM2INT(rb_ary_entry(channels, 1)));
    EXPECT_EQ(c.b, NUM2INT(rb_ary_entry(channels, 2)));
  }
}

TEST(Conversions, Texts) {
  std::wstring out = L"stale";
  EXPECT_FALSE(rubyToWString(Qnil, out));
  EXPECT_TRUE(out.empty());
  out = L"stale";
  EXPECT_FALSE(rubyToWString(INT2FIX(3), out));
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(Qnil, rb_errinfo());

  EXPECT_TRUE(rubyToWString(eval("\"gr\\u00FCn\\0x\""), out));
  // The length 6 is explicit because the text contains a NUL, at which the plain constructor would
  // stop.
  EXPECT_EQ(std::wstring(L"gr\u00FCn\0x", 6), out);
  EXPECT_TRUE(rubyToWString(eval("\"gr\\xFCn\".b"), out)) << "not UTF-8: the ANSI code page";
  EXPECT_EQ(L"gr\u00FCn", out);
  EXPECT_TRUE(rubyToWString(eval("o = Object.new; def o.to_str; 'via to_str' end; o"), out));
  EXPECT_EQ(L"via to_str", out);
  EXPECT_FALSE(rubyToWString(eval("class Label < String; end; Label.new('x')"), out)) << "a String subclass";

  const VALUE empty = stringToRuby(std::string());
  EXPECT_TRUE(RB_TYPE_P(empty, T_STRING));
  EXPECT_EQ(0, RSTRING_LEN(empty));
  const VALUE utf8 = wstringToRuby(L"\u00FC");
  EXPECT_EQ(std::string("\xC3\xBC"), std::string(RSTRING_PTR(utf8), RSTRING_LEN(utf8)));
  // Ruby finds non-ASCII Strings equal only if their encodings are compatible too, so this checks
  // the UTF-8 tag and not just the two bytes.
  EXPECT_EQ(Qtrue, rb_str_equal(utf8, eval("\"\\u00FC\"")));
}

TEST(Conversions, Integers) {
  struct Case {
    const char* source;
    bool converts;
    int value;
  };
  // Both ends of the range convert and the next value up, 2**31, does not. 2**70 does not fit a
  // 64-bit integer either, and must be refused without an error left behind. Floats and numeric
  // text are not converted.
  for (const Case& c : {Case{"-2**31", true, INT32_MIN}, Case{"2**31 - 1", true, INT32_MAX}, Case{"2**31", false, 0},
                        Case{"2**70", false, 0}, Case{"6.0", false, 0}, Case{"'6'", false, 0}, Case{"nil", false, 0}}) {
    int out = 0;
    EXPECT_EQ(c.converts, rubyToInt(eval(c.source), out)) << c.source;
    if (c.converts) {
      EXPECT_EQ(c.value, out) << c.source;
    }
  }
  EXPECT_EQ(Qnil, rb_errinfo());
}

TEST(Conversions, ArchiveToArrayCoversWholeBlocks) {
  QuickArchive archive("\x01\x02\x03\x04\x05\x06\x07\x08\x09\xFF", 10);
  RubyValue out;
  ASSERT_TRUE(archiveToArray(archive, out));
  // Ten bytes were written but the array covers the whole block. The last written byte, 0xFF, must
  // come out as 255 and not as -1.
  ASSERT_EQ(4096, RARRAY_LEN(out.value()));
  for (long i = 0; i < 10; ++i) EXPECT_EQ(i == 9 ? 255 : i + 1, FIX2LONG(rb_ary_entry(out.value(), i)));
  for (long i = 10; i < 4096; ++i) ASSERT_EQ(0, FIX2LONG(rb_ary_entry(out.value(), i))) << i;

  QuickArchive empty(0u);
  out = rb_str_new_cstr("stale");
  EXPECT_FALSE(archiveToArray(empty, out));
  EXPECT_EQ(Qnil, out.value());
}

TEST(ClassTests, ExactAndKind) {
  EXPECT_EQ(rb_cInteger, rubyClassOf(INT2FIX(1)));
  EXPECT_EQ(rb_cNilClass, rubyClassOf(Qnil));
  EXPECT_EQ(rb_cTrueClass, rubyClassOf(Qtrue));
  EXPECT_EQ(rb_cFalseClass, rubyClassOf(Qfalse));
  EXPECT_EQ(rb_cSymbol, rubyClassOf(ID2SYM(rb_intern("s"))));
  const VALUE material = eval("class Tinted < Sketchup::Material; end; Tinted.new('m')");
  EXPECT_FALSE(isInstanceOf(material, hostMaterialClass()));
  EXPECT_TRUE(isKindOf(material, hostMaterialClass()));
  EXPECT_TRUE(isInstanceOf(eval("Sketchup::Material.new('m')"), hostMaterialClass()));
  EXPECT_EQ(Qnil, hostReference("Sketchup::NoSuchClass"));
  EXPECT_NE(Qnil, scriptsModule());
  // remove_const returns the module, and the global keeps it alive until it is put back below; all
  // tests share one interpreter.
  eval("$scripts = Object.send(:remove_const, :NyraForSketchUp)");
  EXPECT_EQ(Qnil, scriptsModule()) << "the host runs without the scripts";
  EXPECT_FALSE(isInstanceOf(Qnil, scriptsModule()));
  EXPECT_FALSE(isKindOf(material, scriptsModule()));
  eval("Object.const_set(:NyraForSketchUp, $scripts)");
  EXPECT_EQ(Qnil, rb_errinfo());
}

TEST(Attributes, ReadWriteDelete) {
  const VALUE model = eval("Sketchup::Model.new");
  const VALUE dictionary = rb_str_new_cstr("dict");
  const VALUE key = rb_str_new_cstr("key");
  RubyValue out(Qtrue);
  EXPECT_FALSE(getAttribute(model, dictionary, key, out));
  EXPECT_EQ(Qnil, out.value());
  // With `create` false a missing dictionary makes the write fail instead of being added.
  EXPECT_FALSE(setAttribute(model, dictionary, key, INT2FIX(5), false));
  EXPECT_EQ(Qnil, rb_funcall(model, rb_intern("attribute_dictionary"), 1, dictionary)) << "nothing created";
  EXPECT_EQ(Qfalse, deleteAttributeKey(model, dictionary, key).value());

  EXPECT_TRUE(setAttribute(model, dictionary, key, INT2FIX(5), true));
  EXPECT_TRUE(getAttribute(model, dictionary, key, out));
  EXPECT_EQ(INT2FIX(5), out.value());
  EXPECT_TRUE(setAttribute(model, dictionary, key, Qfalse, false));
  // The write succeeded, yet the read answers false: its result tells a truthy value from the
  // rest, not a present key from an absent one.
  EXPECT_FALSE(getAttribute(model, dictionary, key, out)) << "a false value";
  EXPECT_EQ(Qtrue, deleteAttributeKey(model, dictionary, key).value());
  EXPECT_EQ(Qfalse, deleteAttributeKey(Qnil, dictionary, key).value());
  EXPECT_FALSE(getAttribute(Qnil, dictionary, key, out));
  EXPECT_FALSE(setAttribute(INT2FIX(1), dictionary, key, INT2FIX(5), true));
}

TEST(Messages, TextsAreArgumentsAndOnlyYesAnswersTrue) {
  // Pasted into Ruby source, this text would end the literal or run the raise; it has to arrive
  // unchanged as an argument.
  const std::string text = "quote \" and #{raise 'never'}";
  showMessage(text);
  EXPECT_EQ(Qtrue, rb_str_equal(eval("UI.messages.last"), stringToRuby(text)));
  for (const char* answer : {"6", "7", "'6'", "nil", "6.0", "2**40"}) {
    eval((std::string("UI.answer = ") + answer).c_str());
    EXPECT_EQ(std::string(answer) == "6", askYesNo("Go on?")) << answer;
  }
  EXPECT_EQ(Qtrue, rb_equal(eval("UI.messages.last(2)"), eval("['Go on?', 'Go on?']")));
  // The answer is set to Yes first, so false can only come from the missing module. UI is not put
  // back, so tests that need it must run before this point.
  eval("UI.answer = 6; Object.send(:remove_const, :UI)");
  EXPECT_FALSE(askYesNo("no UI")) << "the host has no UI module";
  EXPECT_EQ(Qnil, rb_errinfo());
}

}  // namespace
}  // namespace KelNyraCore

// The embedded interpreter keeps its heap until the process ends.
extern "C" __attribute__((used, visibility("default"))) const char* __lsan_default_suppressions() { return "leak:libruby-3.1.so\n"; }

int main(int argc, char** argv) {
  RUBY_INIT_STACK;
  ruby_init();
  ruby_init_loadpath();
  KelNyraCore::internHostMethods();
  KelNyraCore::createRubyValueStore();
  if (!KelNyraCore::evalProtected("require '" NYRA_HOST_STANDIN "'")) return 1;
  testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  ruby_cleanup(0);
  return result;
}
