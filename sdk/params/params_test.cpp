/*
 * Checks the single-value parameters on their own, without a plug-in library or a manager. A table
 * with one parameter of each kind first tests what they share: type, interfaces and the object
 * they report. The tests after it go through the kinds one group at a time, reading values through
 * the getters, changing them through the settable interface and looking them up as constant
 * textures. Several checks rely on calls a kind does not override, which must give the interface's
 * base answer or change nothing.
 */
#include "sdk/params/params.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace NUtils;

namespace {

// Texture lookups of constant parameters do not read the context.
const NyraContext& anyContext() {
  alignas(std::max_align_t) static char storage[256] = {};
  return *reinterpret_cast<const NyraContext*>(storage);
}

// Exact comparison is fine here: the colours are stored and returned without arithmetic.
void expectColor(const Color& c, float r, float g, float b) {
  EXPECT_EQ(c.r, r);
  EXPECT_EQ(c.g, g);
  EXPECT_EQ(c.b, b);
}

void expectAColor(const AColor& c, float r, float g, float b, float a) {
  expectColor(c.color, r, g, b);
  EXPECT_EQ(c.alpha, a);
}

// The nine matrix elements all differ, so a swap of rows and columns would show, as [1][2] is 6
// and [2][1] is 8. The values convert between float and double without loss.
Transform sampleTransform() {
  Matrix m(Vector(1.0f, 2.0f, 3.0f), Vector(4.0f, 5.0f, 6.0f), Vector(7.0f, 8.0f, 9.5f));
  return Transform(m, Vector(1.5f, 2.5f, 3.5f));
}

// One parameter with the answers expected from it. The parameter is owned, so a Family can be
// moved but not copied.
struct Family {
  std::unique_ptr<NyraPluginParameter> param;
  int type;
  bool settable;
  InterfaceID texture;  // 0 without a texture part
  // True for the kinds whose getObject returns the parameter itself, which are the ones with a
  // texture part.
  bool objectIsSelf;
};

// Built with push_back because an initializer list would have to copy its elements, which
// unique_ptr does not allow.
std::vector<Family> family() {
  Plugin target;
  std::vector<Family> f;
  f.push_back({std::make_unique<DefIntParam>("i", 3), paramtype_int, true, EXT_TEXTURE_INT, true});
  f.push_back({std::make_unique<DefRealParam>("r", 2.5), paramtype_float, false, EXT_TEXTURE_FLOAT, true});
  f.push_back({std::make_unique<DefColorParam>("c", Color(0.2f, 0.4f, 0.6f)), paramtype_color, true, EXT_TEXTURE,
               true});
  f.push_back({std::make_unique<DefAColorParam>("a", AColor(1.0f, 0.0f, 0.0f, 0.25f)), paramtype_acolor, true,
               EXT_TEXTURE, true});
  f.push_back({std::make_unique<DefVectorParam>("v", Vector(1.0f, 2.0f, 3.0f)), paramtype_vector, false, 0, false});
  f.push_back({std::make_unique<DefMatrixParam>("m", Matrix(1)), paramtype_matrix, false, 0, false});
  f.push_back({std::make_unique<DefTransformParam>("t", sampleTransform()), paramtype_transform, false,
               EXT_TEXTURE_TRANSFORM, true});
  f.push_back({std::make_unique<DefStringParam>("s", "abc"), paramtype_string, true, 0, false});
  f.push_back({std::make_unique<DefPluginParam>("p", nullptr), paramtype_object, true, 0, false});
  return f;
}

TEST(SingleParamTest, FamilyAnswersItsTypeInterfacesAndObject) {
  for (Family& f : family()) {
    NyraPluginParameter* p = f.param.get();
    SCOPED_TRACE(p->getName());
    EXPECT_EQ(p->getType(0, 0.0), f.type);
    // A different index and time must not matter to a single value.
    EXPECT_EQ(p->getType(5, 100.0), f.type);
    // A count of -1 marks a parameter that is not a list, and openList reports 0 for it. Both are
    // base answers.
    EXPECT_EQ(p->getCount(0.0), -1);
    EXPECT_EQ(p->openList(0), 0);

    PluginInterface* settable = p->newInterface(EXT_SETTABLE_PARAM);
    EXPECT_EQ(settable != nullptr, f.settable);
    if (settable) {
      // An interface must lead back to the parameter that gave it out.
      EXPECT_EQ(settable->getPlugin(), p);
      EXPECT_STREQ(settable->getInterfaceName(), "EXT_SETTABLE_PARAM");
    }
    // Ids are wider than 32 bits. This one has the same low 32 bits as the real id, so it would be
    // accepted if the comparison dropped the upper half.
    EXPECT_EQ(p->newInterface(EXT_SETTABLE_PARAM + (1ULL << 32)), nullptr);
    for (InterfaceID id : {EXT_TEXTURE, EXT_TEXTURE_FLOAT, EXT_TEXTURE_INT, EXT_TEXTURE_TRANSFORM}) {
      PluginInterface* part = p->newInterface(id);
      // At most one of the four texture interfaces may be offered, and it must be the one in the
      // table.
      EXPECT_EQ(part != nullptr, id == f.texture) << id;
      if (part) {
        EXPECT_EQ(part->getInterfaceID(), id);
        EXPECT_EQ(part->getPlugin(), p);
      }
      EXPECT_EQ(p->newInterface(id | (1ULL << 40)), nullptr);
    }
    // The marker shows whether getObject writes to its output argument. Kinds that return
    // themselves ignore that argument.
    const char* place = "untouched";
    PluginBase* object = p->getObject(3, 7.0, &place);
    if (f.objectIsSelf) {
      EXPECT_EQ(object, p);
      EXPECT_STREQ(place, "untouched");
    } else if (f.type != paramtype_object) {
      // These kinds do not override getObject, so the base answer is null. The reference kind is
      // left out because its object is whatever plug-in it was given.
      EXPECT_EQ(object, nullptr);
    }
  }
}

TEST(DefParamBaseTest, KeepsItsOwnCopyOfTheName) {
  DefParamBase none(nullptr);
  EXPECT_EQ(none.getName(), nullptr);
  EXPECT_EQ(none.getType(0, 0.0), paramtype_unspecified);
  char name[] = "name";
  DefParamBase named(name);
  // Changing the caller's buffer after construction must not reach the stored name.
  name[0] = 'X';
  EXPECT_STREQ(named.getName(), "name");
  EXPECT_NE(named.getName(), name);
}

TEST(DefIntParamTest, ConvertsAndStoresThroughItsSettablePart) {
  DefIntParam zero("n", 0);
  EXPECT_EQ(zero.getBool(0, 0.0), 0);
  EXPECT_EQ(zero.getFloat(0, 0.0), 0.0f);
  auto* set = static_cast<NyraSettableParamInterface*>(zero.newInterface(EXT_SETTABLE_PARAM));
  // The 7 is stored as it is, so getInt gives 7, while getBool reduces any value other than zero
  // to 1.
  set->setBool(7, 0, 0.0);
  EXPECT_EQ(zero.getInt(0, 0.0), 7);
  EXPECT_EQ(zero.getBool(0, 0.0), 1);
  set->setInt(-3, 9, 4.0);
  EXPECT_EQ(zero.getInt(2, 1.0), -3);
  set->setFloat(5.0f, 0, 0.0);  // not its kind
  EXPECT_EQ(zero.getInt(0, 0.0), -3);
  auto* tex = static_cast<TextureIntInterface*>(zero.newInterface(EXT_TEXTURE_INT));
  EXPECT_EQ(tex->getTexInt(anyContext()), -3);
  // The integer kind has no getDouble of its own, so this is the base answer 0 although the value
  // is -3.
  EXPECT_EQ(zero.getDouble(0, 0.0), 0.0);
  // 16777217 is 2^24 + 1, which a float cannot hold. The conversion rounds it to 16777216.
  EXPECT_EQ(DefIntParam("n", 16777217).getFloat(0, 0.0), 16777216.0f);
}

TEST(DefRealParamTest, TruncatesRoundsAndTestsTruth) {
  struct Case {
    double value;
    int asInt;
    int asBool;
  };
  // Truth and the integer value are independent: -0.5 truncates to 0 but is true, and NaN gives 0
  // but is true. The truth limit itself counts as true, so 1e-12 gives 1 and 1e-13 gives 0. Values
  // beyond the int range stop at its ends. The lowest int is written as a subtraction because
  // 2147483648 does not fit in an int.
  const Case cases[] = {
      {2.7, 2, 1},   {-2.7, -2, 1},   {1e-13, 0, 0},           {1e-12, 0, 1},
      {-0.5, 0, 1},  {0.0, 0, 0},     {NAN, 0, 1},             {1e20, 2147483647, 1},
      {-1e20, -2147483647 - 1, 1},
  };
  for (const Case& c : cases) {
    DefRealParam r("r", c.value);
    EXPECT_EQ(r.getInt(0, 0.0), c.asInt) << c.value;
    EXPECT_EQ(r.getBool(0, 0.0), c.asBool) << c.value;
  }
  DefRealParam tenth("r", 0.1);
  // The value is kept as a double, so 0.1 comes back unchanged and is narrowed only when a float
  // is asked for.
  EXPECT_EQ(tenth.getDouble(0, 0.0), 0.1);
  EXPECT_EQ(tenth.getFloat(0, 0.0), 0.1f);
  float low = 0.0f, high = 0.0f;
  DefRealParam("r", 2.5).getTexFloatBounds(low, high);
  EXPECT_EQ(low, 2.5f);
  EXPECT_EQ(high, 2.5f);
  auto* tex = static_cast<TextureFloatInterface*>(tenth.newInterface(EXT_TEXTURE_FLOAT));
  EXPECT_EQ(tex->getTexFloat(anyContext()), 0.1f);
}

TEST(ColorParamTest, AlphaAndSettersFollowTheKind) {
  DefColorParam c("c", Color(0.2f, 0.4f, 0.6f));
  expectAColor(c.getAColor(0, 0.0), 0.2f, 0.4f, 0.6f, 1.0f);
  auto* cset = static_cast<NyraSettableParamInterface*>(c.newInterface(EXT_SETTABLE_PARAM));
  // This kind overrides setColor alone, so setting a colour with alpha has no effect and the old
  // colour remains.
  cset->setAColor(AColor(0.0f, 0.0f, 0.0f, 0.0f), 0, 0.0);
  expectColor(c.getColor(0, 0.0), 0.2f, 0.4f, 0.6f);
  cset->setColor(Color(1.0f, 1.0f, 1.0f), 3, 9.0);
  expectColor(c.getColor(0, 0.0), 1.0f, 1.0f, 1.0f);
  auto* ctex = static_cast<TextureInterface*>(c.newInterface(EXT_TEXTURE));
  AColor same(0.0f, 0.0f, 0.0f, 0.0f);
  // Both bounds may be the same object: the second write then copies it onto itself and the value
  // stays right.
  ctex->getTexColorBounds(same, same);
  expectAColor(same, 1.0f, 1.0f, 1.0f, 1.0f);

  DefAColorParam a("a", AColor(1.0f, 0.0f, 0.0f, 0.25f));
  expectColor(a.getColor(0, 0.0), 1.0f, 0.0f, 0.0f);
  auto* atex = static_cast<TextureInterface*>(a.newInterface(EXT_TEXTURE));
  expectAColor(atex->getTexColor(anyContext()), 1.0f, 0.0f, 0.0f, 0.25f);
  auto* aset = static_cast<NyraSettableParamInterface*>(a.newInterface(EXT_SETTABLE_PARAM));
  // The reverse case: the kind with alpha ignores setColor and keeps both its colour and its
  // alpha.
  aset->setColor(Color(0.0f, 1.0f, 0.0f), 0, 0.0);
  expectAColor(a.getAColor(0, 0.0), 1.0f, 0.0f, 0.0f, 0.25f);
  aset->setAColor(AColor(0.1f, 0.2f, 0.3f, 0.4f), 0, 0.0);
  AColor low(0.0f, 0.0f, 0.0f, 0.0f), high(0.0f, 0.0f, 0.0f, 0.0f);
  // The texture interface was obtained before the change, yet it gives the new colour because it
  // is part of the parameter itself.
  atex->getTexColorBounds(low, high);
  expectAColor(low, 0.1f, 0.2f, 0.3f, 0.4f);
  expectAColor(high, 0.1f, 0.2f, 0.3f, 0.4f);
}

TEST(VectorMatrixTransformParamTest, ValuesReadBackExactly) {
  DefVectorParam v("v", Vector(1.0f, 2.0f, 3.0f));
  Vector got = v.getVector(7, 50.0);
  EXPECT_EQ(got.x, 1.0f);
  EXPECT_EQ(got.z, 3.0f);
  // A vector parameter answers getMatrix with the base's zero matrix; nothing is converted.
  EXPECT_EQ(v.getMatrix(0, 0.0)[0][0], 0.0f);

  const Transform tr = sampleTransform();
  DefMatrixParam m("m", tr.m);
  EXPECT_EQ(m.getMatrix(0, 0.0)[2][2], 9.5f);

  DefTransformParam t("t", tr);
  TraceTransform tt = t.getTransform(0, 0.0);
  EXPECT_EQ(tt.offs.x, 1.5);
  EXPECT_EQ(tt.offs.z, 3.5);
  EXPECT_EQ(tt.m[1][2], 6.0f);
  auto* tex = static_cast<TextureTransformInterface*>(t.newInterface(EXT_TEXTURE_TRANSFORM));
  Transform back = tex->getTexTransform(anyContext());
  EXPECT_EQ(back.offs.y, 2.5f);
  EXPECT_EQ(back.m[2][1], 8.0f);
}

TEST(DefStringParamTest, OwnsItsText) {
  char text[] = "abc";
  DefStringParam s("p", text);
  text[0] = 'X';
  EXPECT_STREQ(s.getString(7, 2.5), "abc");
  auto* set = static_cast<NyraSettableParamInterface*>(s.newInterface(EXT_SETTABLE_PARAM));
  {
    // The buffer is gone by the time the text is read below, so the parameter must have copied it.
    char other[] = "xyz";
    set->setString(other, 0, 0.0);
  }
  EXPECT_STREQ(s.getString(0, 0.0), "xyz");
  // Null is stored as the empty text, so getString does not return null for this kind.
  set->setString(nullptr, 0, 0.0);
  EXPECT_STREQ(s.getString(0, 0.0), "");
  EXPECT_STREQ(DefStringParam("p", nullptr).getString(0, 0.0), "");
  EXPECT_EQ(s.newInterface(EXT_TEXTURE_INT), nullptr);
}

TEST(DefPluginParamTest, CopiesItsReferenceTextAndReplacesThePlugin) {
  Plugin first, second;
  char text[] = "out_color";
  DefPluginParam p("p", &first, text);
  text[0] = 'X';
  const char* place = nullptr;
  EXPECT_EQ(p.getObject(0, 0.0, &place), &first);
  EXPECT_STREQ(place, "out_color");
  EXPECT_NE(place, text);
  auto* set = static_cast<NyraSettableParamInterface*>(p.newInterface(EXT_SETTABLE_PARAM));
  set->setUserObject(&second, 0, 0.0);
  // Cleared so that the next check proves the text is reported again after the plug-in was
  // replaced.
  place = nullptr;
  EXPECT_EQ(p.getObject(4, 1.0, &place), &second);
  EXPECT_STREQ(place, "out_color");
  // The output argument may be left out; the reference text is then not reported.
  EXPECT_EQ(p.getObject(0, 0.0), &second);

  DefPluginParam none("p", nullptr);
  place = "kept";
  EXPECT_EQ(none.getObject(0, 0.0, &place), nullptr);
  EXPECT_EQ(place, nullptr);  // a reference without text reports none
  // The reference text comes out through getObject only; getString keeps its base answer, null.
  EXPECT_EQ(none.getString(0, 0.0), nullptr);
}

}  // namespace
