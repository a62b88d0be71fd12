#include "plugins/geometry/meshbase/userattrs.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string value(const UserAttributeTable& t, const char* name) {
  NUtils::CharStringBuf* v = t.find(name);
  return v ? v->storage() : "<none>";
}

TEST(UserAttributeTable, ParsesPairs) {
  struct Case {
    const char* text;
    int count;
    std::string a, b;
  };
  const Case cases[] = {
      {"a=1;b=two", 2, "1", "two"},
      {"a=1;a=2;b=3;", 2, "1", "3"},        // a repeated name keeps its first value
      {"a=1;b", 1, "1", "<none>"},          // a last name without "=" is ignored
      {"=1;a=2", 0, "<none>", "<none>"},    // a text beginning with "=" stores nothing
      {"a=1;b=2=3;c=4", 1, "1", "<none>"},  // a second "=" ends the parse
      {"a= 1 ;b=", 2, " 1 ", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    UserAttributeTable t;
    t.parse(c.text);
    EXPECT_EQ(t.count(), c.count);
    EXPECT_EQ(value(t, "a"), c.a);
    EXPECT_EQ(value(t, "b"), c.b);
  }
}

TEST(UserAttributeTable, LongNamesAndValuesAreKeptWhole) {
  const std::string name(300, 'n'), text = name + "=" + std::string(400, 'v');
  UserAttributeTable t;
  t.parse(text.c_str());
  EXPECT_EQ(value(t, name.c_str()), std::string(400, 'v'));
}

TEST(UserAttributeTable, GrowsPastThreeQuartersLoad) {
  UserAttributeTable t;
  for (int i = 0; i < 10; ++i) t.findOrInsert(("n" + std::to_string(i)).c_str(), nullptr);
  EXPECT_EQ(t.bucketCount(), 13);  // the 10th insertion saw load 69
  t.findOrInsert("n10", nullptr);  // the 11th sees load 76
  EXPECT_EQ(t.bucketCount(), 29);
  EXPECT_EQ(t.count(), 11);
  for (int i = 0; i <= 10; ++i) EXPECT_NE(t.findOrInsert(("n" + std::to_string(i)).c_str(), nullptr), nullptr);
  EXPECT_EQ(t.count(), 11);
  // Indexing a missing name inserts it; find never does.
  EXPECT_EQ(t.find("missing"), nullptr);
  EXPECT_EQ(t.count(), 11);
  EXPECT_EQ(t["missing"], nullptr);
  EXPECT_EQ(t.count(), 12);
}

TEST(UserAttributeTable, HashSignExtendsHighBytes) {
  EXPECT_EQ(UserAttributeTable::hash(""), 1910570007u);
  EXPECT_EQ(UserAttributeTable::hash("a"), 2667036514u);
  EXPECT_EQ(UserAttributeTable::hash("\xC3"), 3811154487u);
}

}  // namespace
