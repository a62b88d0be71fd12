/*
 * Tests the scene-change block by writing records with the real writer and reading them with
 * SceneChangeReader. One test reads back a block that holds all the kinds, one feeds blocks whose
 * counts, sizes or texts do not fit, and one cuts a good block at every length. The helpers build
 * payloads and blocks by hand, so that a test can also make ones that break the format.
 */
#include "core/scene_changes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace NUtils;

namespace {

// Without withEnd the text fills its payload with no NUL, which the reader must refuse.
std::vector<uint8_t> bytesOf(const std::string& s, bool withEnd = true) {
  std::vector<uint8_t> v(s.begin(), s.end());
  if (withEnd) v.push_back(0);
  return v;
}

// The layout of a parameter's payload: the name with its NUL, four bytes of type, then the value
// bytes up to the payload's end.
std::vector<uint8_t> paramPayload(const std::string& name, int32_t type, const std::vector<uint8_t>& value) {
  std::vector<uint8_t> v = bytesOf(name);
  v.resize(v.size() + 4);
  std::memcpy(v.data() + v.size() - 4, &type, 4);
  v.insert(v.end(), value.begin(), value.end());
  return v;
}

struct Rec {
  int kind;
  bool local;
  uint64_t type, id;
  std::vector<uint8_t> payload;
};

// The count is given apart from recs, so that a header can promise more records than follow, or a
// negative number.
std::vector<uint8_t> block(const std::vector<Rec>& recs, int32_t count, int32_t dataIndex) {
  std::vector<uint8_t> out(kSceneChangeBlockHeaderBytes);
  writeSceneChangeHeader(out.data(), count, dataIndex);
  uint32_t n = 0;
  for (const Rec& r : recs) {
    appendSceneChangeRecord(out, n++, r.kind, r.local, r.type, r.id, r.payload.data(), r.payload.size());
  }
  return out;
}

}  // namespace

TEST(SceneChangeBlock, EveryRecordKindReadsBackWithItsPayload) {
  const float one = 1.0f;
  std::vector<uint8_t> floatBytes(4);
  std::memcpy(floatBytes.data(), &one, 4);
  uint64_t op = 0x1122334455667788ull;
  std::vector<uint8_t> opBytes(8);
  std::memcpy(opBytes.data(), &op, 8);

  // The first id needs more than 32 bits, so a reader that cut it short would give 5. The last
  // record sets all seven kind bits and the local flag, which share one byte.
  const std::vector<Rec> recs = {
      {kSceneChangeDeleted, false, 0, 0x100000005ull, {}},
      {kSceneChangeIntroduced, false, 0, 0, {}},
      {kSceneChangeCreated, true, 2005092117ull, 77, bytesOf("dof")},
      {kSceneChangeParameter, false, 0, 78, paramPayload("diffuse", 1, floatBytes)},
      {kSceneChangeRecompile, false, 0, 0, {}},
      {kSceneChangeFullRebuild, false, 0, 0, {}},
      {kSceneChangeReconstruct, false, 0, 0, {}},
      {kSceneChangeSceneOp, false, 0, 79, opBytes},
      {kSceneChangeCommit, false, 0, 0, {}},
      {kSceneChangeNothing, false, 0, 0, {1, 2, 3}},
      {kSceneChangeLoadText, false, 0, 0, bytesOf("nrscene 1\n")},
      {127, true, 0, 5, {}},  // an unknown kind reads as itself
  };
  const std::vector<uint8_t> b = block(recs, int32_t(recs.size()), 41);
  SceneChangeReader reader(b.data(), b.size());
  ASSERT_TRUE(reader.headerValid());
  EXPECT_EQ(reader.count(), int32_t(recs.size()));
  EXPECT_EQ(reader.dataIndex(), 41);
  for (size_t i = 0; i < recs.size(); i++) {
    SCOPED_TRACE(i);
    SceneChangeRecord r;
    // An assertion, not an expectation: the checks below would otherwise look at a record that was
    // not filled.
    ASSERT_EQ(reader.next(r), SceneChangeReader::Step::record) << reader.error();
    EXPECT_EQ(reader.recordNumber(), int(i));
    EXPECT_EQ(r.kind, recs[i].kind);
    EXPECT_EQ(r.local, recs[i].local);
    EXPECT_EQ(r.typeId, recs[i].type);
    EXPECT_EQ(r.instanceId, recs[i].id);
    EXPECT_EQ(r.payloadSize, recs[i].payload.size());
    switch (r.kind) {
      case kSceneChangeCreated:
        EXPECT_STREQ(r.text, "dof");
        break;
      case kSceneChangeLoadText:
        EXPECT_STREQ(r.text, "nrscene 1\n");
        break;
      case kSceneChangeParameter:
        EXPECT_STREQ(r.text, "diffuse");
        EXPECT_EQ(r.paramType, 1);
        ASSERT_EQ(r.valueSize, 4u);
        EXPECT_EQ(std::memcmp(r.value, &one, 4), 0);
        break;
      case kSceneChangeSceneOp:
        EXPECT_EQ(r.value64, op);
        break;
      default:
        // The reader starts from a fresh record each time, so no text of an earlier one is left in
        // kinds without text.
        EXPECT_EQ(r.text, nullptr);
    }
  }
  SceneChangeRecord r;
  EXPECT_EQ(reader.next(r), SceneChangeReader::Step::end);
  // Asked twice, since the end must hold on later calls too.
  EXPECT_EQ(reader.next(r), SceneChangeReader::Step::end);
}

TEST(SceneChangeBlock, ARecordThatDoesNotFitTheBlockEndsTheReading) {
  // The name does have its NUL and type within the record, but at byte 600, behind the 512 bytes
  // that are searched.
  const std::vector<uint8_t> longName(600, 'a');
  std::vector<uint8_t> nameAt600 = longName;
  nameAt600.push_back(0);
  nameAt600.insert(nameAt600.end(), {1, 0, 0, 0});
  struct Case {
    const char* what;
    std::vector<uint8_t> block;
    size_t cut;  // bytes taken off the end
    int goodRecords;
  };
  const Rec good = {kSceneChangeCommit, false, 0, 0, {}};
  std::vector<uint8_t> lyingSize = block({good, good}, 2, 0);
  const uint32_t huge = 0xFFFFFFF0u;
  // The size field of the second record: 8 bytes of block header, 33 of the first record, which
  // has no payload, then 21 into the second, so byte 62. In 32 bits, 33 + 0xFFFFFFF0 would wrap to
  // 17 and seem to fit.
  std::memcpy(lyingSize.data() + 8 + 33 + 21, &huge, 4);
  // goodRecords counts the records that must still read before the bad one. In the cut header, 73
  // of 74 bytes remain and the second record starts at 41, which leaves 32 of the 33 it needs.
  const std::vector<Case> cases = {
      {"a count beyond the records", block({good}, 2, 0), 0, 1},
      {"a header cut short", block({good, good}, 2, 0), 1, 1},
      {"a payload size past the block", lyingSize, 0, 1},
      {"a payload cut short", block({good, {kSceneChangeNothing, false, 0, 0, {1, 2, 3}}}, 2, 0), 1, 1},
      {"an instance name without its end", block({{kSceneChangeCreated, false, 1, 2, bytesOf("node", false)}}, 1, 0), 0, 0},
      {"a scene text without its end", block({{kSceneChangeLoadText, false, 0, 0, bytesOf("x", false)}}, 1, 0), 0, 0},
      {"a parameter name longer than the scan", block({{kSceneChangeParameter, false, 0, 1, nameAt600}}, 1, 0), 0, 0},
      {"a parameter without its type", block({{kSceneChangeParameter, false, 0, 1, {'a', 0, 1, 0}}}, 1, 0), 0, 0},
      {"a scene operation without its value", block({{kSceneChangeSceneOp, false, 0, 1, {1, 2, 3, 4}}}, 1, 0), 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SceneChangeReader reader(c.block.data(), c.block.size() - c.cut);
    SceneChangeRecord r;
    for (int i = 0; i < c.goodRecords; i++) ASSERT_EQ(reader.next(r), SceneChangeReader::Step::record);
    EXPECT_EQ(reader.next(r), SceneChangeReader::Step::bad);
    EXPECT_FALSE(reader.error().empty());
    // A bad record ends the reading for good: the reader does not try to go on behind it.
    EXPECT_EQ(reader.next(r), SceneChangeReader::Step::bad);
  }

  // Headers that cannot be read.
  const std::vector<uint8_t> negative = block({}, -1, 0);
  // Seven bytes are one short of the block header; the other block has a whole header, but counts
  // -1 records.
  for (const std::vector<uint8_t>& b : {std::vector<uint8_t>(7), negative}) {
    SceneChangeReader reader(b.data(), b.size());
    EXPECT_FALSE(reader.headerValid());
    SceneChangeRecord r;
    EXPECT_EQ(reader.next(r), SceneChangeReader::Step::bad);
  }
  // A null block counts as empty whatever length comes with it, so the constructor reads nothing
  // through it.
  SceneChangeReader none(nullptr, 100);
  EXPECT_FALSE(none.headerValid());
}

TEST(SceneChangeBlock, EveryCutOfABlockReadsOnlyTheRecordsWithinIt) {
  // The name "col" with its NUL, a type of 5 and twelve value bytes, 20 in all.
  std::vector<uint8_t> param = {'c', 'o', 'l', 0, 5, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  const std::vector<Rec> recs = {
      {kSceneChangeCreated, false, 1, 2, bytesOf("a fairly long instance name")},
      {kSceneChangeParameter, false, 0, 2, param},
      {kSceneChangeSceneOp, false, 0, 2, std::vector<uint8_t>(8, 7)},
      {kSceneChangeLoadText, false, 0, 0, bytesOf("text")},
      {kSceneChangeCommit, false, 0, 0, {}},
  };
  const std::vector<uint8_t> whole = block(recs, int32_t(recs.size()), 5);
  std::vector<size_t> ends;  // where each record ends
  size_t at = kSceneChangeBlockHeaderBytes;
  // Running sums: the first record has 33 + 28 bytes and ends at 69, the second has 33 + 20 and
  // ends at 122, and the last ends at 234, the block's length.
  for (const Rec& r : recs) ends.push_back(at += kSceneChangeRecordHeaderBytes + r.payload.size());
  for (size_t cut = 0; cut <= whole.size(); cut++) {
    // A heap block of exactly the cut's length, so that a read past it is a read past the block.
    std::vector<uint8_t> b(whole.begin(), whole.begin() + long(cut));
    SceneChangeReader reader(b.data(), b.size());
    SceneChangeRecord r;
    size_t read = 0;
    SceneChangeReader::Step step;
    while ((step = reader.next(r)) == SceneChangeReader::Step::record) read++;
    // Counts the records that lie wholly within the cut: 1 for a cut of 69 to 121 bytes, 2 from
    // 122 on.
    size_t within = 0;
    while (within < ends.size() && ends[within] <= cut) within++;
    EXPECT_EQ(read, cut < kSceneChangeBlockHeaderBytes ? 0 : within) << cut;
    // The header still promises five records after a cut, so even a cut exactly between two
    // records is bad, and just the whole block reaches the end.
    EXPECT_EQ(step, cut == whole.size() ? SceneChangeReader::Step::end : SceneChangeReader::Step::bad) << cut;
  }
}
