/*
 * Tests the queue and the value layout by writing and reading back. The queue tests record edits,
 * take blocks with copyFrom, which measures and then copies as an engine would, and parse them
 * with readAll. The layout tests encode parameters and decode the bytes against a real plug-in
 * manager, because references travel as instance ids, and then feed in bytes that must be refused.
 * A last test reaches the queue through the core renderer's interface.
 */
#include "core/command_queue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/renderer.h"
#include "core/scene_changes.h"
#include "sdk/interfaces/parameters.h"
#include "sdk/params/list_params.h"
#include "sdk/params/params.h"
#include "sdk/plugman/plugin_manager.h"

using namespace NUtils;

namespace {

std::vector<SceneChangeRecord> readAll(const std::vector<uint8_t>& block, int32_t* dataIndex = nullptr) {
  SceneChangeReader reader(block.data(), block.size());
  if (dataIndex) *dataIndex = reader.dataIndex();
  std::vector<SceneChangeRecord> out;
  SceneChangeRecord r;
  while (reader.next(r) == SceneChangeReader::Step::record) out.push_back(r);
  // The loop also stops at a broken record. Asking once more and expecting the end tells the two
  // apart, and a failure prints the reader's error.
  EXPECT_EQ(reader.next(r), SceneChangeReader::Step::end) << reader.error();
  return out;
}

// Measures, then copies into a block of exactly that size, and expects both calls to answer the
// same size.
std::vector<uint8_t> copyFrom(SceneChangeQueue& q, int position, int* after = nullptr) {
  int cursor = position;
  const int size = q.copySceneChangesToBuffer(nullptr, position, cursor);
  // Filled with 0xEE, so a byte the copy leaves out does not pass for a zero.
  std::vector<uint8_t> block(size_t(size), 0xEE);
  // The measure has moved the cursor too, so it is set back for the copy.
  cursor = position;
  EXPECT_EQ(q.copySceneChangesToBuffer(block.data(), position, cursor), size);
  if (after) *after = cursor;
  return block;
}

// An instance answers its descriptor, through which the manager deletes it.
class SystemPlugin : public Plugin {
public:
  explicit SystemPlugin(PluginDesc* desc) : desc(desc) {}
  PluginDesc* getPluginDesc() override { return desc; }

private:
  PluginDesc* desc;
};

// The smallest descriptor the manager needs to create and delete an instance. It passes itself to
// each one, and its id 9 is what the layout test asks newPluginByID for.
class SystemDesc : public PluginDesc {
public:
  PluginID getPluginID() override { return 9; }
  Plugin* newPlugin(NyraPluginHost*) override { return new SystemPlugin(this); }
  void deletePlugin(Plugin* plugin) override { delete plugin; }
  bool supportsInterface(InterfaceID) override { return false; }
  const char* getName() override { return "Thing"; }
};

}  // namespace

TEST(SceneChangeQueue, RecordsWhileRecordingAndCopiesFromAPosition) {
  SceneChangeQueue q;
  // A new queue is not recording: the edit is refused and uses up no number.
  EXPECT_FALSE(q.recordDeleted(5));
  EXPECT_EQ(q.nextPosition(), 0);
  q.setRecording(true);
  ASSERT_TRUE(q.recordCreated(2005092117, 77, "dof"));
  const float v = 0.5f;
  ASSERT_TRUE(q.recordParameter(77, "fnumber", paramtype_float, &v, 4));
  ASSERT_TRUE(q.recordDeleted(78, true));
  // Edits alone do not count as a commit.
  EXPECT_EQ(q.flushCommit(), 0);
  ASSERT_TRUE(q.commit());

  int after = 0;
  int32_t dataIndex = 0;
  // The records point into the block they were read from.
  const std::vector<uint8_t> block = copyFrom(q, 0, &after);
  const std::vector<SceneChangeRecord> all = readAll(block, &dataIndex);
  ASSERT_EQ(all.size(), 4u);
  // Four records are numbered 0 to 3, so both the position and the data index are 4, the number
  // the next record would get.
  EXPECT_EQ(after, 4);
  EXPECT_EQ(dataIndex, 4);
  EXPECT_EQ(all[0].kind, kSceneChangeCreated);
  EXPECT_EQ(all[0].typeId, 2005092117u);
  EXPECT_STREQ(all[0].text, "dof");
  EXPECT_EQ(all[1].kind, kSceneChangeParameter);
  EXPECT_STREQ(all[1].text, "fnumber");
  EXPECT_EQ(all[1].paramType, paramtype_float);
  ASSERT_EQ(all[1].valueSize, 4u);
  EXPECT_EQ(std::memcmp(all[1].value, &v, 4), 0);
  EXPECT_EQ(all[2].kind, kSceneChangeDeleted);
  EXPECT_TRUE(all[2].local);
  EXPECT_EQ(all[3].kind, kSceneChangeCommit);
  EXPECT_EQ(q.flushCommit(), 1);
  EXPECT_EQ(q.flushCommit(), 0);

  // The block is a temporary that is gone after this statement, so the checks below keep to fields
  // held in the record itself, not its pointers.
  const std::vector<SceneChangeRecord> tail = readAll(copyFrom(q, 2, &after));
  ASSERT_EQ(tail.size(), 2u);
  EXPECT_EQ(tail[0].kind, kSceneChangeDeleted);
  EXPECT_EQ(after, 4);
  // Nothing after the last record: no block at all.
  int cursor = 4;
  EXPECT_EQ(q.copySceneChangesToBuffer(nullptr, 4, cursor), 0);
  // A position past the end is no error and measures 0 as well.
  EXPECT_EQ(q.copySceneChangesToBuffer(nullptr, 9, cursor), 0);

  // Stopping drops the records; the numbers go on.
  q.setRecording(false);
  // Commits are records too, and are refused while recording is off.
  EXPECT_FALSE(q.commit());
  q.setRecording(true);
  q.record(kSceneChangeRecompile, 0, 0, nullptr, 0);
  // Position 0 is older than anything kept. The copy starts at the oldest kept record, number 4
  // after the four dropped ones, and so ends at 5.
  const std::vector<SceneChangeRecord> fresh = readAll(copyFrom(q, 0, &after), &dataIndex);
  ASSERT_EQ(fresh.size(), 1u);
  EXPECT_EQ(fresh[0].kind, kSceneChangeRecompile);
  EXPECT_EQ(dataIndex, 5);
  EXPECT_EQ(after, 5);
}

TEST(SceneChangeQueue, ACopyKeepsToWhatItsMeasureAnswered) {
  SceneChangeQueue q;
  q.setRecording(true);
  q.recordCreated(1, 10, "a");
  int cursor = 0;
  const int measured = q.copySceneChangesToBuffer(nullptr, 0, cursor);
  // The name "a" takes 2 bytes with its NUL, and nothing pads the record.
  EXPECT_EQ(measured, int(kSceneChangeBlockHeaderBytes + kSceneChangeRecordHeaderBytes + 2));
  q.recordCreated(1, 11, "a much longer name");  // arrives between the measure and the copy
  // 64 bytes more than measured, so a copy that ran on into the second record would show in the
  // fill instead of writing past the vector.
  std::vector<uint8_t> block(size_t(measured) + 64, 0xEE);
  cursor = 0;
  EXPECT_EQ(q.copySceneChangesToBuffer(block.data(), 0, cursor), measured);
  EXPECT_EQ(cursor, 1);
  EXPECT_EQ(block[size_t(measured)], 0xEE);
  // Cut to the block itself, as the reader takes the whole range it is given for block data.
  block.resize(size_t(measured));
  ASSERT_EQ(readAll(block).size(), 1u);
  // The next block starts where this one ended.
  const std::vector<SceneChangeRecord> next = readAll(copyFrom(q, cursor));
  ASSERT_EQ(next.size(), 1u);
  EXPECT_EQ(next[0].instanceId, 11u);
}

TEST(SceneChangeQueue, ANameTooLongForTheReaderIsNotRecorded) {
  SceneChangeQueue q;
  q.setRecording(true);
  // With its NUL the name is 601 bytes, more than kSceneChangeNameScan allows.
  const std::string name(600, 'n');
  const int32_t one = 1;
  EXPECT_FALSE(q.recordParameter(1, name.c_str(), paramtype_int, &one, 4));
  // The refused record has used up no number.
  EXPECT_EQ(q.nextPosition(), 0);
}

TEST(ParamValueLayout, EveryTypeReadsBackAsItWasWritten) {
  SystemDesc desc;  // outlives the manager, which unregisters it when it goes
  DefaultPluginManager manager;
  manager.addSystemPluginDesc(&desc, nullptr);
  // The instance id needs more than 32 bits: cut to 32 it would be 0x42, and the reference would
  // not be found again.
  Plugin* texture = manager.newPluginByID(9, nullptr, 0x100000042ull);
  ASSERT_NE(texture, nullptr);

  TraceTransform tm(Transform(Matrix(Vector(1.0f, 2.0f, 3.0f), Vector(4.0f, 5.0f, 6.0f), Vector(7.0f, 8.0f, 9.0f)), Vector(0.0f, 0.0f, 0.0f)));
  // Floats near 1e10 are 1024 apart, so the 0.25 would be lost in one.
  tm.offs = TracePoint(1e10 + 0.25, -2.5, 3.0);  // needs the double offset
  DefIntListParam ints("ids");
  ints.setCount(3);
  ints[0] = 4, ints[1] = -5, ints[2] = 6;
  DefPluginListParam plugins("lights");
  plugins.addPlugin(texture, "out_alpha");
  plugins.addPlugin(nullptr);
  DefTransformListParam transforms("tms");
  transforms.setCount(1);
  transforms[0] = tm;

  // bytes is the exact encoded size expected, which pins the layout as well as the round trip.
  struct Case {
    int type;
    NyraPluginParameter* param;
    size_t bytes;
  };
  DefIntParam i("i", -7), b("b", 1);
  DefRealParam f("f", 0.375), d("d", 1.0 / 3.0);
  DefVectorParam vec("v", Vector(1.0f, -2.0f, 3.0f));
  DefColorParam col("c", Color(0.1f, 0.2f, 0.3f));
  DefAColorParam acol("a", AColor(0.1f, 0.2f, 0.3f, 0.4f));
  DefMatrixParam mat("m", tm.m);
  DefTransformParam tr("t", tm);
  DefStringParam str("s", "file.png");
  DefPluginParam ref("tex", texture, "out_color"), none("none", nullptr);
  // "file.png" takes 8 + 1 = 9 bytes; the reference takes 8 for its id and 10 for "out_color" with
  // its NUL, 18 in all. Three ints take 8 + 3 * 4 = 20, and the plug-in list its head of 8, then
  // 18 and 9 for the empty entry. The same ref is used for two types because the layout follows
  // the type passed in.
  const std::vector<Case> cases = {
      {paramtype_int, &i, 4},          {paramtype_bool, &b, 4},        {paramtype_float, &f, 4},
      {paramtype_double, &d, 8},       {paramtype_vector, &vec, 12},   {paramtype_color, &col, 12},
      {paramtype_acolor, &acol, 16},   {paramtype_matrix, &mat, 36},   {paramtype_transform, &tr, 60},
      {paramtype_string, &str, 9},     {paramtype_object, &ref, 18},   {paramtype_texture_float, &ref, 18},
      {paramtype_object, &none, 9},    {paramtype_list, &ints, 20},    {paramtype_list, &plugins, 8 + 18 + 9},
      {paramtype_list, &transforms, 68},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.param->getName());
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(encodeParamValue(bytes, c.param, c.type, &manager));
    EXPECT_EQ(bytes.size(), c.bytes);
    auto back = decodeParamValue(c.param->getName(), c.type, bytes.data(), bytes.size(), &manager);
    ASSERT_NE(back, nullptr);
    EXPECT_STREQ(back->getName(), c.param->getName());
    EXPECT_EQ(back->getCount(0), c.param->getCount(0));
    // Index 0 is compared even when the parameter gives a count below 1.
    const int n = std::max(c.param->getCount(0), 1);
    for (int k = 0; k < n; k++) {
      EXPECT_EQ(back->getInt(k, 0), c.param->getInt(k, 0));
      EXPECT_EQ(back->getDouble(k, 0), c.type == paramtype_double ? c.param->getDouble(k, 0) : back->getDouble(k, 0));
      EXPECT_EQ(back->getFloat(k, 0), c.param->getFloat(k, 0));
      const AColor x = back->getAColor(k, 0), y = c.param->getAColor(k, 0);
      // Compared byte by byte: the floats must come back with the same bits, not merely close.
      EXPECT_EQ(std::memcmp(&x, &y, sizeof x), 0);
      const Vector p = back->getVector(k, 0), q = c.param->getVector(k, 0);
      EXPECT_EQ(std::memcmp(&p, &q, sizeof p), 0);
      const TraceTransform s = back->getTransform(k, 0), t = c.param->getTransform(k, 0);
      // Matrix and offset are compared apart, so spare, which the bytes do not carry, plays no
      // part.
      EXPECT_EQ(std::memcmp(&s.m, &t.m, sizeof s.m), 0);
      EXPECT_EQ(s.offs.x, t.offs.x);
      if (c.param->getType(0, 0) == paramtype_object) {  // value parameters answer themselves
        const char *o1 = nullptr, *o2 = nullptr;
        EXPECT_EQ(back->getObject(k, 0, &o1), c.param->getObject(k, 0, &o2));
        // Two null names count as equal here, as for the reference to nothing.
        EXPECT_STREQ(o1, o2);
      }
    }
    EXPECT_STREQ(back->getString(0, 0), c.param->getString(0, 0));
  }

  // A reference to anything outside the manager is written as none.
  DefParamBase stranger("x");
  DefPluginParam outside("o", &stranger);
  std::vector<uint8_t> bytes;
  // Encoding still succeeds: the search by address finds no match among the manager's instances
  // and writes the id 0.
  ASSERT_TRUE(encodeParamValue(bytes, &outside, paramtype_object, &manager));
  EXPECT_EQ(decodeParamValue("o", paramtype_object, bytes.data(), bytes.size(), &manager)->getObject(0, 0), nullptr);
  // Deletes the texture while its descriptor is still alive.
  manager.deleteAll();
}

TEST(ParamValueLayout, BytesThatHoldNoWholeValueAreRefused) {
  const uint8_t zeros[64] = {};
  std::vector<uint8_t> listTooLong(8);
  // The list's head claims 2^30 floats with no bytes behind it. Their size, 2^32, would wrap to 0
  // in 32-bit arithmetic, so a check by multiplying could let it through.
  const int32_t element = paramtype_float, count = 1 << 30;
  std::memcpy(listTooLong.data(), &element, 4);
  std::memcpy(listTooLong.data() + 4, &count, 4);
  std::vector<uint8_t> listOfStrings = listTooLong;
  const int32_t stringType = paramtype_string, one = 1;
  std::memcpy(listOfStrings.data(), &stringType, 4);
  std::memcpy(listOfStrings.data() + 4, &one, 4);
  // The one text is complete, a lone NUL, so what gets this list refused is its element type and
  // not its length.
  listOfStrings.push_back(0);
  const uint8_t text[3] = {'a', 'b', 'c'};
  struct Case {
    const char* what;
    int type;
    const uint8_t* bytes;
    size_t size;
  };
  // Several sizes miss by a single byte: 3 and 5 around a float's 4, and 59 against a transform's
  // 60. The reference has its 8 bytes of id but no NUL, and starts one byte into the array. The
  // list entries point into the vectors above, which must not grow from here on.
  const std::vector<Case> cases = {
      {"a short float", paramtype_float, zeros, 3},
      {"a float with bytes left over", paramtype_float, zeros, 5},
      {"a short transform", paramtype_transform, zeros, 59},
      {"a text without its end", paramtype_string, text, 3},
      {"a reference without its output name", paramtype_object, zeros + 1, 8},
      {"a list counting more than its bytes", paramtype_list, listTooLong.data(), listTooLong.size()},
      {"a list of texts", paramtype_list, listOfStrings.data(), listOfStrings.size()},
      {"a type without a layout", paramtype_output_texture, zeros, 8},
      {"an unknown type", 77, zeros, 4},
      {"no bytes", paramtype_int, nullptr, 4},
  };
  for (const Case& c : cases) {
    // No manager is needed, since each case is refused for its bytes or its type.
    EXPECT_EQ(decodeParamValue("p", c.type, c.bytes, c.size, nullptr), nullptr) << c.what;
  }
}

TEST(SceneChangeQueue, TheCoreRendererAnswersItsQueue) {
  // The same number as 0x2008031100, written in decimal, so a change to the constant fails here.
  EXPECT_EQ(EXT_COMMAND_QUEUE, 137573372160ull);
  NyraPluginRenderer renderer;
  auto* access = static_cast<CommandQueueInterface*>(renderer.newInterface(EXT_COMMAND_QUEUE));
  ASSERT_NE(access, nullptr);
  EXPECT_EQ(access->getInterfaceID(), EXT_COMMAND_QUEUE);
  // Compared by address: the interface must hand out the renderer's own queue and not another one.
  EXPECT_EQ(access->getCommandQueue(), &renderer.commandQueue());
  // Pointers to different bases of one object can differ, so the expected one is converted to
  // PluginBase by way of NyraRenderer before the comparison.
  EXPECT_EQ(access->getPlugin(), static_cast<PluginBase*>(static_cast<NyraRenderer*>(&renderer)));
}
