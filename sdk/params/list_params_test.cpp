/*
 * Exercises the list parameters the way a reader of a scene would: fill a list, ask its count and
 * type, open and close nested levels, and read elements inside and outside the range. Each test
 * builds its own parameters, so no state passes between tests. Within a test the order matters,
 * because openList and closeList move a depth kept in the parameter and the same getter answers
 * differently at another depth. Many checks pin the answers for indices outside a list, for nulls
 * and for getters of another element type, since callers get a neutral value there instead of an
 * error.
 */
#include "sdk/params/list_params.h"

#include "sdk/utils/system.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

using namespace NUtils;

namespace {

// The typed lists answer their element type for whatever index and time is asked, even while a
// nested list is open; only the count reacts to the depth.
TEST(TypedListParamTest, DepthHidesTheCountAndTypesStay) {
  DefIntListParam ints("ints");
  EXPECT_EQ(ints.getCount(0.0), 0);
  EXPECT_EQ(ints.getType(0, 0.0), paramtype_int);
  EXPECT_EQ(ints.openList(0), 0);
  EXPECT_EQ(ints.getCount(0.0), -1);
  EXPECT_EQ(ints.getType(3, 1.0), paramtype_int);
  ints.closeList(0);
  EXPECT_EQ(ints.getCount(0.0), 0);

  EXPECT_EQ(DefFloatListParam("f").getType(7, 3.0), paramtype_float);
  EXPECT_EQ(DefColorListParam("c").getType(0, 0.0), paramtype_color);
  EXPECT_EQ(DefAColorListParam("a").getType(0, 0.0), paramtype_acolor);
  EXPECT_EQ(DefVectorListParam("v").getType(0, 0.0), paramtype_vector);
  EXPECT_EQ(DefMatrixListParam("m").getType(0, 0.0), paramtype_matrix);
  EXPECT_EQ(DefTransformListParam("t").getType(0, 0.0), paramtype_transform);
}

TEST(TypedListParamTest, ElementsReadBackAndOutsideIndicesGiveBaseAnswers) {
  DefIntListParam ints("ints");
  ints.setCount(3);
  for (int i = 0; i < 3; i++) ints[i] = 10 + i;
  EXPECT_EQ(ints.getInt(2, 0.0), 12);
  EXPECT_EQ(ints.getFloat(0, 0.0), 0.0f);  // not its kind
  // Index 3 is the first one past the three elements, so this catches a bound that is off by one;
  // -1 catches a missing lower bound.
  for (int outside : {-1, 3, 1000}) EXPECT_EQ(ints.getInt(outside, 0.0), 0) << outside;

  DefColorListParam colors("colors");
  colors.setCount(1);
  colors[0] = Color(0.2f, 0.3f, 0.4f);
  AColor ac = colors.getAColor(0, 0.0);
  EXPECT_EQ(ac.color.g, 0.3f);
  EXPECT_EQ(ac.alpha, 1.0f);
  // Outside the list the base answer has alpha 0, while a colour inside the list is widened with
  // alpha 1, so the two can be told apart.
  EXPECT_EQ(colors.getAColor(1, 0.0).alpha, 0.0f);

  DefAColorListParam acolors("acolors");
  acolors.setCount(1);
  acolors[0] = AColor(0.2f, 0.3f, 0.4f, 0.5f);
  EXPECT_EQ(acolors.getColor(0, 0.0).b, 0.4f);
  EXPECT_EQ(acolors.getAColor(0, 0.0).alpha, 0.5f);
  EXPECT_EQ(acolors.getColor(-1, 0.0).r, 0.0f);

  DefVectorListParam vectors("vectors");
  vectors.setCount(2);
  vectors[1] = Vector(1.0f, 2.0f, 3.0f);
  EXPECT_EQ(vectors.getVector(1, 0.0).y, 2.0f);
  EXPECT_EQ(vectors.getVector(2, 0.0).y, 0.0f);

  DefMatrixListParam matrices("matrices");
  matrices.setCount(1);
  matrices[0] = Matrix(1);
  EXPECT_EQ(matrices.getMatrix(0, 0.0)[1][1], 1.0f);
  // The base answer is a zero matrix, not the identity: a diagonal element reads 0 here and 1 for
  // the stored matrix.
  EXPECT_EQ(matrices.getMatrix(1, 0.0)[1][1], 0.0f);

  DefTransformListParam transforms("transforms");
  transforms.setCount(1);
  transforms[0] = TraceTransform(Transform(Matrix(1), Vector(1.5f, 2.5f, 3.5f)));
  EXPECT_EQ(transforms.getTransform(0, 0.0).offs.z, 3.5);
  TraceTransform zero = transforms.getTransform(5, 0.0);
  EXPECT_EQ(zero.m[0][0], 0.0f);
  EXPECT_EQ(zero.offs.x, 0.0);

  DefFloatListParam floats("floats");
  EXPECT_EQ(floats.getFloat(0, 0.0), 0.0f);
}

TEST(TypedListParamTest, WholeListViewsShareTheStorage) {
  DefVectorListParam vectors("v");
  EXPECT_EQ(vectors.getVectorList(0.0).size(), 0);
  vectors.setCount(3);
  VectorRefList view = vectors.getVectorList(0.0);
  ASSERT_EQ(view.size(), 3);
  // The view points at the list's own elements, so a write through it shows up in getVector
  // without any copying back.
  view[1] = Vector(1.0f, 2.0f, 3.0f);
  EXPECT_EQ(vectors.getVector(1, 0.0).z, 3.0f);
  vectors.setCount(2);
  // The view carries its own count, taken when it was made: shrinking the list to 2 leaves it at
  // 3, and only a newly fetched view has the new size.
  EXPECT_EQ(view.size(), 3);
  EXPECT_EQ(vectors.getVectorList(0.0).size(), 2);

  DefFloatListParam floats("f");
  floats.setCount(2);
  floats[0] = 0.5f;
  EXPECT_EQ(floats.getFloatList(0.0)[0], 0.5f);
  DefIntListParam ints("i");
  ints.setCount(1);
  ints[0] = 4;
  EXPECT_EQ(ints.getIntList(0.0)[0], 4);
  DefColorListParam colors("c");
  colors.setCount(1);
  colors[0] = Color(0.25f, 0.0f, 0.0f);
  EXPECT_EQ(colors.getColorList(0.0)[0].r, 0.25f);
  // The list of colours with alpha has no whole-list view of plain colours, so the base answer, an
  // empty list, comes back.
  EXPECT_EQ(DefAColorListParam("a").getColorList(0.0).size(), 0);
}

TEST(TypedListParamTest, CountsGrowTheTablesByTheirRule) {
  DefFloatListParam floats("f");
  floats.setCount(250);
  // setCount allocates exactly what is asked: 250, not 300, although the table grows in steps of
  // 100.
  EXPECT_EQ(floats.table().capacity(), 250);
  Table<float> t(100);
  t.append(1.0f);
  EXPECT_EQ(t.capacity(), 100);
  t.setCount(100);
  // The table is full at 100, so this append needs a 101st place and adds one whole step, giving
  // 200.
  t.append(2.0f);
  EXPECT_EQ(t.capacity(), 200);
}

TEST(DefStringListParamTest, TypesCountsAndTexts) {
  char name[] = "strings";
  DefStringListParam s(name);
  // Changing the caller's buffer after construction shows that the parameter keeps its own copy of
  // the name.
  name[0] = 'X';
  EXPECT_STREQ(s.getName(), "strings");
  s.addString("a");
  // A null text still takes a position: the count becomes 3 and "c" stays at index 2.
  s.addString(nullptr);
  s.addString("c");
  EXPECT_EQ(s.getCount(0.0), 3);
  EXPECT_EQ(s.getType(0, 0.0), paramtype_string);
  EXPECT_STREQ(s.getString(0, 0.0), "a");
  EXPECT_EQ(s.getString(1, 0.0), nullptr);
  EXPECT_STREQ(s.getString(2, 0.0), "c");
  EXPECT_EQ(s.getString(3, 0.0), nullptr);
  EXPECT_EQ(s.getString(-1, 0.0), nullptr);
  EXPECT_EQ(s.openList(0), 0);
  EXPECT_EQ(s.getCount(0.0), -1);
  EXPECT_EQ(s.getType(0, 0.0), paramtype_unspecified);
  s.closeList(0);
  EXPECT_EQ(s.getCount(0.0), 3);
}

TEST(DefStringListParamTest, AddedHandlesGetBuffersOfTheirOwn) {
  DefStringListParam s("s");
  CharString outside("shared");
  s.addString(outside);
  s.addString(CharString());
  // Adding a handle must not leave the list sharing its buffer: the count of references stays 1,
  // and the text read back below lies at another address.
  EXPECT_EQ(outside.buffer()->refCount(), 1);
  const char* text = s.getString(0, 0.0);
  EXPECT_STREQ(text, "shared");
  EXPECT_NE(text, outside.cstr());
  EXPECT_EQ(s.getString(1, 0.0), nullptr);
  EXPECT_EQ(s.table().count(), 2);
}

TEST(DefPluginListParamTest, EntriesAppendReplaceAndClear) {
  Plugin p, q, r;
  DefPluginListParam list("plugins");
  EXPECT_EQ(list.getType(0, 0.0), paramtype_object);
  // A sentinel that is not null separates an output left untouched from one set to null, which is
  // the answer for an entry without an output name.
  const char* place = "untouched";
  EXPECT_EQ(list.getObject(0, 0.0, &place), nullptr);
  EXPECT_STREQ(place, "untouched");

  char text[] = "a";
  list.addPlugin(&p, text);
  // The output name is copied on adding, so this change must not reach the entry, which still
  // reads "a" below.
  text[0] = 'X';
  list.addPlugin(&q);
  list.setPlugin(5, &r);  // past the count: appended as the third entry
  EXPECT_EQ(list.getCount(0.0), 3);
  EXPECT_EQ(list.getObject(2, 0.0), &r);
  EXPECT_EQ(list.getObject(0, 0.0, &place), &p);
  EXPECT_STREQ(place, "a");
  EXPECT_EQ(list.getObject(1, 0.0, &place), &q);
  EXPECT_EQ(place, nullptr);
  place = "untouched";
  EXPECT_EQ(list.getObject(3, 0.0, &place), nullptr);  // outside: null, place untouched
  EXPECT_EQ(list.getObject(-1, 0.0, &place), nullptr);
  EXPECT_STREQ(place, "untouched");

  list.setPlugin(0, &r, "b");
  EXPECT_EQ(list.getObject(0, 0.0, &place), &r);
  EXPECT_STREQ(place, "b");

  // The cast goes to the same interface type that newInterface converted from; with several bases,
  // another type could give a wrong address.
  auto* set = static_cast<NyraSettableParamInterface*>(list.newInterface(EXT_SETTABLE_PARAM));
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->getPlugin(), &list);
  set->setUserObject(&q, 0, 0.0);
  EXPECT_EQ(list.getObject(0, 0.0, &place), &q);
  EXPECT_STREQ(place, "b");  // the output name stays
  // Unlike setPlugin, which appends for an index past the end, setUserObject ignores indices
  // outside the list, so the count stays 3.
  set->setUserObject(&p, 7, 0.0);
  set->setUserObject(&p, -1, 0.0);
  EXPECT_EQ(list.getCount(0.0), 3);
  // The added bit leaves the low 32 bits as they were, so an id cut down to 32 bits would wrongly
  // match here.
  EXPECT_EQ(list.newInterface(EXT_SETTABLE_PARAM + (1ULL << 32)), nullptr);

  EXPECT_EQ(list.openList(0), 0);
  EXPECT_EQ(list.getCount(0.0), -1);
  list.closeList(0);

  // The count is already 3, yet every entry must come back cleared: this setCount keeps no old
  // values, unlike that of the typed lists.
  list.setCount(3);
  for (int i = 0; i < 3; i++) {
    place = "x";
    EXPECT_EQ(list.getObject(i, 0.0, &place), nullptr);
    EXPECT_EQ(place, nullptr);
  }
  list.reserve(10);
  EXPECT_EQ(list.getCount(0.0), 0);
  EXPECT_GE(list.capacity(), 10);
}

TEST(DefMtlMultiParamTest, EntriesReadByOpeningThem) {
  Plugin mtl;
  DefMtlMultiParam m("m");
  EXPECT_EQ(m.getCount(0.0), 0);
  EXPECT_EQ(m.getType(0, 0.0), paramtype_list);
  // Opening does not check the index: the depth goes up for a missing entry too, and the entry
  // shows its two parts, which read as neutral values.
  EXPECT_EQ(m.openList(3), 1);
  EXPECT_EQ(m.getCount(0.0), 2);
  EXPECT_EQ(m.getInt(0, 0.0), 0);  // no entry 3
  // A list opened inside an entry answers 0 but still deepens the nesting, so two closes are
  // needed to get back to the top.
  EXPECT_EQ(m.openList(0), 0);
  EXPECT_EQ(m.getCount(0.0), -1);
  m.closeList(0);
  m.closeList(0);
  EXPECT_EQ(m.getCount(0.0), 0);

  // An entry is the pair at one position of two separate tables, so both must be appended to
  // together.
  m.idTable().append(7);
  m.materialTable().append(&mtl);
  EXPECT_EQ(m.getCount(0.0), 1);
  m.openList(0);
  EXPECT_EQ(m.getInt(0, 0.0), 7);
  EXPECT_EQ(m.getInt(1, 0.0), 0);
  const char* place = "untouched";
  EXPECT_EQ(m.getObject(1, 0.0, &place), &mtl);
  EXPECT_STREQ(place, "untouched");
  EXPECT_EQ(m.getObject(0, 0.0), nullptr);
  m.closeList(0);
}

// Builds a channel whose values follow from their positions: vertex i is (i, 2i, 0) and face index
// i is 3i. With 4 vertices and 6 faces, vertex 2 has y 4 and the last face index is 15.
MapChannel channel(int id, int verts, int faces) {
  MapChannel c;
  c.idx = id;
  for (int i = 0; i < verts; i++) c.verts.append(Vector(float(i), float(i) * 2.0f, 0.0f));
  for (int i = 0; i < faces; i++) c.faces.append(i * 3);
  return c;
}

TEST(MapChannelParamTest, NavigatesChannelsAndTheirParts) {
  MapChannelParam p("channels");
  p.addChannel(channel(7, 4, 6));
  EXPECT_EQ(p.getCount(0.0), 1);
  EXPECT_EQ(p.getType(0, 0.0), paramtype_list);
  EXPECT_EQ(p.openList(0), 1);
  EXPECT_EQ(p.getCount(0.0), 3);
  EXPECT_EQ(p.getInt(0, 0.0), 7);
  EXPECT_EQ(p.getType(2, 0.0), paramtype_list);
  EXPECT_EQ(p.openList(1), 2);
  EXPECT_EQ(p.getCount(0.0), 4);
  EXPECT_EQ(p.getVector(2, 0.0).y, 4.0f);
  EXPECT_EQ(p.getVector(4, 0.0).y, 0.0f);  // outside the vertices
  EXPECT_EQ(p.getVectorList(0.0).size(), 4);
  EXPECT_EQ(p.getIntList(0.0).size(), 0);
  // With a part open, the type follows the index passed in, not the part: 0 and 2 give int, 1
  // gives vector, and 3 lies past the parts.
  EXPECT_EQ(p.getType(0, 0.0), paramtype_int);
  EXPECT_EQ(p.getType(1, 0.0), paramtype_vector);
  EXPECT_EQ(p.getType(2, 0.0), paramtype_int);
  EXPECT_EQ(p.getType(3, 0.0), paramtype_unspecified);
  p.closeList(1);
  EXPECT_EQ(p.openList(2), 2);
  EXPECT_EQ(p.getCount(0.0), 6);
  IntRefList faces = p.getIntList(0.0);
  ASSERT_EQ(faces.size(), 6);
  EXPECT_EQ(faces[5], 15);
  // The channel id is still what index 0 gives while the faces are open; the first face index
  // itself would be 0.
  EXPECT_EQ(p.getInt(0, 0.0), 7);
  p.closeList(2);
  EXPECT_EQ(p.openList(0), 2);
  // Part 0 is the id, a single value and not a list, so it has no count.
  EXPECT_EQ(p.getCount(0.0), -1);
  p.closeList(0);
  p.closeList(0);
  EXPECT_EQ(p.getCount(0.0), 1);
}

TEST(MapChannelParamTest, AChannelOpenedPastTheEndReadsAsEmpty) {
  MapChannelParam p("channels");
  p.addChannel(channel(7, 4, 6));
  p.openList(5);
  EXPECT_EQ(p.getInt(0, 0.0), 0);
  p.openList(1);
  EXPECT_EQ(p.getCount(0.0), 0);
  EXPECT_EQ(p.getVectorList(0.0).size(), 0);
  EXPECT_EQ(p.getVector(0, 0.0).x, 0.0f);
}

TEST(MapChannelParamTest, ChannelsAreCopiedAndFoundByTheirFirstId) {
  MapChannel source = channel(1, 2, 3);
  MapChannelParam p("channels");
  p.addChannel(source);
  p.addChannel(channel(2, 1, 1));
  p.addChannel(channel(1, 5, 5));
  // The source changes only after it was added, so the stored first vertex must still have x 0.
  source.verts[0] = Vector(9.0f, 9.0f, 9.0f);
  EXPECT_EQ(p.getCount(0.0), 3);
  MapChannel* first = p.getChannel(1);
  ASSERT_NE(first, nullptr);
  // Two channels have id 1; 2 vertices identify the one added first, as the later one has 5.
  EXPECT_EQ(first->verts.count(), 2);
  EXPECT_EQ(first->verts[0].x, 0.0f);
  EXPECT_EQ(p.getChannel(3), nullptr);
  // The pointer leads into the parameter's own table, so a new id written through it counts in the
  // next search.
  p.getChannel(2)->idx = 9;
  EXPECT_NE(p.getChannel(9), nullptr);
  EXPECT_EQ(p.getChannel(2), nullptr);

  MapChannelTable table(100);
  table.append(source);
  MapChannel copy(table[0]);
  EXPECT_EQ(copy.verts[0].x, 9.0f);
  EXPECT_EQ(copy.faces.count(), 3);
  // A copied channel has the usual growth step of 100 as well as the copied contents.
  EXPECT_EQ(copy.verts.step(), 100);
}

TEST(DefPluginListParamTest, ACountPastMemoryIsRefusedAndTheListKept) {
  // 2^31 - 1 entries need more than 32 GiB; a machine with more memory would really allocate them.
  if ((NUtils::getTotalPhysicalMemoryMB() << 20) >= (int64_t(1) << 35)) GTEST_SKIP() << "memory holds the count";
  Plugin p;
  DefPluginListParam list("brdfs");
  list.addPlugin(&p, "out");
  EXPECT_FALSE(list.setCount(INT32_MAX));
  EXPECT_EQ(list.getCount(0.0), 1);
  const char* output = nullptr;
  EXPECT_EQ(list.getObject(0, 0.0, &output), &p);
  EXPECT_STREQ(output, "out");
  // A refusal leaves the list usable: a count that fits is accepted afterwards.
  EXPECT_TRUE(list.setCount(2));
  EXPECT_EQ(list.getCount(0.0), 2);
}

TEST(DefNestedListParamTest, RowsOpenOneAtATimeAndOutsideReadsAreEmpty) {
  DefVectorGridParam grid("cvs");
  grid.rows = {{Vector(1.0f, 2.0f, 3.0f), Vector(4.0f, 5.0f, 6.0f)}, {Vector(7.0f, 8.0f, 9.0f)}};
  EXPECT_EQ(grid.getCount(0.0), 2);
  EXPECT_EQ(grid.getType(0, 0.0), paramtype_list);
  EXPECT_EQ(grid.getVector(0, 0.0).x, 0.0f);  // no row open
  // Rows 2 and -1 do not exist: they open like the others but show no elements, while the type
  // stays that of the grid's elements.
  const struct {
    int row, count;
    float first;
  } rows[] = {{0, 2, 1.0f}, {1, 1, 7.0f}, {2, 0, 0.0f}, {-1, 0, 0.0f}};
  for (const auto& r : rows) {
    const int handle = grid.openList(r.row);
    EXPECT_EQ(grid.getCount(0.0), r.count) << r.row;
    EXPECT_EQ(grid.getType(0, 0.0), paramtype_vector);
    EXPECT_EQ(grid.getVector(0, 0.0).x, r.first) << r.row;
    EXPECT_EQ(grid.getVector(r.count, 0.0).x, 0.0f);  // past the row
    const VectorRefList view = grid.getVectorList(0.0);  // the whole-row view the scene export reads
    ASSERT_EQ(view.size(), r.count) << r.row;
    if (r.count > 0) {
      EXPECT_EQ(view[r.count - 1].z, grid.getVector(r.count - 1, 0.0).z);
    }
    // A view of another element type is empty even while a row with elements is open.
    EXPECT_EQ(grid.getFloatList(0.0).size(), 0);
    grid.closeList(handle);
  }
  EXPECT_EQ(grid.getCount(0.0), 2);
  EXPECT_EQ(grid.getVectorList(0.0).size(), 0);  // no row open

  DefFloatGridParam weights("weights");
  weights.rows = {{0.5f, 2.0f}};
  weights.openList(0);
  EXPECT_EQ(weights.getType(1, 0.0), paramtype_float);
  EXPECT_EQ(weights.getFloat(1, 0.0), 2.0f);
  EXPECT_EQ(weights.getVector(1, 0.0).x, 0.0f);
  ASSERT_EQ(weights.getFloatList(0.0).size(), 2);
  EXPECT_EQ(weights.getFloatList(0.0)[1], 2.0f);
  weights.openList(0);  // a list inside an element has nothing
  EXPECT_EQ(weights.getCount(0.0), -1);
  EXPECT_EQ(weights.getFloat(0, 0.0), 0.0f);
  weights.closeList(0);
  weights.closeList(0);
  weights.closeList(0);  // one close too many keeps the top
  EXPECT_EQ(weights.getCount(0.0), 1);
}

}  // namespace
