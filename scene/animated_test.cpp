/*
 * Checks keyed values and the parameters that wrap them by three routes: evaluation at chosen
 * times, binary records, and the interpolating interface the renderer core asks for. Some record
 * tests write into a QuickArchive and read it back into a second object; others build the record
 * field by field to pin the layout, the older version and the refusals. A fresh value already
 * holds a default key at time 0, and many of the expected counts and blends depend on that key.
 */
#include "scene/animated.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "scene/test_support.h"

namespace KelNyraCore {
namespace {

using test::archiveBytes;
using test::archiveOf;

// Only the x offset differs between these transforms, so a blend can be checked against one
// number: halfway between offsetBy(1) and offsetBy(2) lies offsetBy(1.5f).
NUtils::Transform offsetBy(float x) {
    NUtils::Transform t(1);
    t.offs = NUtils::Vector(x, 0.0f, 0.0f);
    return t;
}

TEST(AnimatedValues, FreshValuesHoldOneDefaultKey) {
    AnimatedReal r(true);
    AnimatedInt i(false);
    AnimatedTransform t;
    for (double time : {-5.0, 0.0, 3.5}) {
        EXPECT_EQ(r.getValue(time), 0.0f);
        EXPECT_EQ(i.getValue(time), 0);
        EXPECT_EQ(t.getValue(time), NUtils::Transform(1));
    }
    EXPECT_EQ(r.getNumKeyFrames(), 1);
    EXPECT_EQ(t.getKeyFrameTime(0), 0.0);
    // Index 0 is the one valid index here, so -1 and 1 are its nearest invalid neighbours. Both
    // answer NaN, which cannot be mistaken for the time of a key.
    EXPECT_TRUE(std::isnan(t.getKeyFrameTime(-1)));
    EXPECT_TRUE(std::isnan(r.getKeyFrameTime(1)));
}

TEST(AnimatedValues, Evaluation) {
    struct Case {
        bool interpolate;
        double time;
        float expected;
    };
    // Each case has two keys, the default 0 at time 0 and 1 at time 10. Interpolated, time 2.5
    // gives 2.5 / 10 = 0.25 and time 20 holds the last key. Without interpolation 9.99 still gives
    // 0, and the step comes exactly at 10.
    const Case cases[] = {
        {true, 2.5, 0.25f}, {true, 10, 1.0f}, {true, 20, 1.0f}, {false, 9.99, 0.0f}, {false, 10, 1.0f},
    };
    for (const Case& c : cases) {
        AnimatedReal r(c.interpolate);
        r.setValue(1.0f, 10.0);
        EXPECT_EQ(r.getValue(c.time), c.expected) << c.interpolate << " at " << c.time;
    }

    AnimatedInt up(true), down(true);
    up.setValue(5, 10.0);
    down.setValue(-5, 10.0);
    // The blends are 5 * 3 / 10 = 1.5 and -1.5. Results of 1 and -1 pin truncation toward zero;
    // rounding down would give -2 for the second.
    EXPECT_EQ(up.getValue(3.0), 1);
    EXPECT_EQ(down.getValue(3.0), -1);

    // Before every key: the first key's value in both modes.
    for (bool interpolate : {true, false}) {
        AnimatedReal r(interpolate);
        // A value set at time 0 replaces the default key, so the first key holds 2 and not 0.
        r.setValue(2.0f, 0.0);
        r.setValue(4.0f, 10.0);
        EXPECT_EQ(r.getValue(-1.0), 2.0f);
    }
    AnimatedTransform t;
    t.setValue(offsetBy(2), 0.0);
    t.setValue(offsetBy(6), 4.0);
    EXPECT_EQ(t.getValue(-1.0), offsetBy(2));
    // Time 1 is a quarter of the way from x 2 to x 6: 2 + 4 / 4 = 3.
    EXPECT_EQ(t.getValue(1.0), offsetBy(3));
    EXPECT_EQ(t.getNumKeyFrames(), 2);
}

TEST(AnimatedValues, RecordSizesAndKeyOrder) {
    AnimatedReal r(true);
    AnimatedTransform t;
    // The times go in unsorted, yet the record lists them by time. The key at 0 replaces the
    // default one, so three keys remain, not four.
    for (double time : {2.0, 0.0, 1.0}) {
        r.setValue(static_cast<float>(time), time);
        t.setValue(offsetBy(static_cast<float>(time)), time);
    }
    QuickArchive ar(1), at(1);
    ASSERT_TRUE(r.write(ar));
    ASSERT_TRUE(t.write(at));
    auto rb = archiveBytes(ar);
    // 12 header bytes, 1 flag byte and 3 keys of 8 + 4 bytes make 49. The transform record has no
    // flag byte and its keys take 8 + 48 bytes: 12 + 3 * 56 = 180.
    EXPECT_EQ(rb.size(), 49u);
    EXPECT_EQ(archiveBytes(at).size(), 180u);
    // Header: version 1, count 3, key-time size 8, then the flag byte and the first key's time 0.
    const std::vector<unsigned char> head = {0, 0, 1, 0, 3, 0, 0, 0, 8, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::vector<unsigned char>(rb.begin(), rb.begin() + 21), head);

    // The reader starts in the held mode while the record says interpolated, so the mode has to
    // come from the record as well.
    AnimatedReal rr(false);
    AnimatedTransform tt;
    ASSERT_TRUE(rr.read(ar));
    ASSERT_TRUE(tt.read(at));
    EXPECT_EQ(rr, r);
    EXPECT_EQ(tt, t);
}

TEST(AnimatedValues, ReadDoesNotAddADefaultKey) {
    AnimatedReal r(true);
    r.setValue(3.0f, 5.0);
    r.setValue(7.0f, 10.0);
    AnimatedInt i(true);
    i.setValue(3, 5.0);
    // Written as a list without a key at time 0.
    QuickArchive ar(1), ai(1);
    ar.writeUInt(makeVersionWord(0, 1));
    ar.writeSize(2);
    ar.writeSize(8);
    ar.writeBool(true);
    ar.writeDouble(5.0);
    ar.writeFloat(3.0f);
    ar.writeDouble(10.0);
    ar.writeFloat(7.0f);
    ai.writeUInt(makeVersionWord(0, 1));
    ai.writeSize(1);
    ai.writeSize(8);
    ai.writeBool(false);
    ai.writeDouble(5.0);
    ai.writeInt(3);

    // The fresh value starts with the default key at 0. Had the read kept it, there would be three
    // keys and time 0 would give 0; with keys at 5 and 10 alone, time 0 lies before the first and
    // gives 3.
    AnimatedReal back;
    ASSERT_TRUE(back.read(ar));
    EXPECT_EQ(back.getNumKeyFrames(), 2);
    EXPECT_EQ(back.getKeyFrameTime(0), 5.0);
    EXPECT_EQ(back.getValue(0.0), 3.0f);
    AnimatedInt backInt;
    ASSERT_TRUE(backInt.read(ai));
    EXPECT_EQ(backInt.getNumKeyFrames(), 1);
    EXPECT_EQ(backInt.getValue(0.0), 3);
    EXPECT_FALSE(backInt.getInterpolate());
}

TEST(AnimatedValues, RefusedRecords) {
    struct Case {
        const char* what;
        unsigned word;
        unsigned count;
        unsigned keyTimeSize;
    };
    // Each row departs from an acceptable header in one field. The last count would need
    // 0x40000000 * 56 bytes, a product that wraps to 0 in 32 bits, so a size check in 32-bit
    // arithmetic would let it through.
    const Case cases[] = {
        {"version 2", makeVersionWord(0, 2), 1, 8},
        {"low word set", makeVersionWord(1, 1), 1, 8},
        {"key-time size 4", makeVersionWord(0, 1), 1, 4},
        {"count beyond the archive", makeVersionWord(0, 1), 0x40000000u, 8},
    };
    for (const Case& c : cases) {
        QuickArchive a(1);
        a.writeUInt(c.word);
        a.writeSize(c.count);
        a.writeSize(c.keyTimeSize);
        a.writeDouble(0.0);
        a.writeTransform(offsetBy(1));
        AnimatedTransform t;
        EXPECT_FALSE(t.read(a)) << c.what;
        // The payload is offsetBy(1), so getting Transform(1) shows that no key of the refused
        // record is in use.
        EXPECT_EQ(t.getValue(0.0), NUtils::Transform(1)) << c.what;
    }

    AnimatedReal r;
    r.setValue(1.0f, 1.0);
    QuickArchive a(1);
    r.write(a);
    auto bytes = archiveBytes(a);
    // Two keys make 13 + 2 * 12 = 37 bytes. The positions fall inside the version word, just
    // before the flag byte, inside the first key's time, and one byte short of the end.
    test::expectRefusedWhenCut(bytes, {2u, 12u, 20u, static_cast<unsigned>(bytes.size()) - 1},
                               [] { return AnimatedReal(); });
}

TEST(AnimatedValues, EmptyTransformRecordReadsBackEmpty) {
    QuickArchive a(1);
    a.writeUInt(makeVersionWord(0, 1));
    a.writeSize(0);
    a.writeSize(8);
    AnimatedTransform t;
    ASSERT_TRUE(t.read(a));
    // A count of 0 is a valid record: it removes the default key, and evaluation without keys
    // falls back to Transform(1).
    EXPECT_EQ(t.getNumKeyFrames(), 0);
    EXPECT_EQ(t.getValue(3.0), NUtils::Transform(1));
}

TEST(AnimatedParams, RecordsAndQueries) {
    DefAnimRealParam real("gain");
    // The index differs between this call and the queries to show that it has no effect. The keys
    // are 0 at time 0 and 2 at time 4, hence 1 at time 2 and 1.5 at time 3.
    real.setValue(2.0f, 7, 4.0);
    EXPECT_EQ(real.getFloat(0, 2.0), 1.0f);
    EXPECT_EQ(real.getDouble(3, 4.0), 2.0);
    EXPECT_EQ(real.isIncremental(), 0);
    EXPECT_EQ(DefAnimIntParam("n", AnimatedInt(false)).isIncremental(), 1);
    EXPECT_EQ(real.getType(0, 0.0), 10000);
    EXPECT_EQ(real.getNumKeyFrames(), 2);
    NUtils::NyraPluginParameter& asParam = real;
    EXPECT_EQ(asParam.getFloat(0, 3.0), 1.5f);
    EXPECT_STREQ(asParam.getName(), "gain");

    QuickArchive a(1);
    ASSERT_TRUE(real.write(a));
    auto bytes = archiveBytes(a);
    // The version sits in the high half of the little-endian first word, so 1 appears at index 2.
    // The next four bytes are the length of "gain".
    EXPECT_EQ(std::vector<unsigned char>(bytes.begin(), bytes.begin() + 8),
              (std::vector<unsigned char>{0, 0, 1, 0, 4, 0, 0, 0}));
    DefAnimRealParam back("other");
    ASSERT_TRUE(back.read(a));
    EXPECT_STREQ(back.getName(), "gain");
    EXPECT_EQ(back.getAnimatedValue(), real.getAnimatedValue());

    DefAnimTransformParam t("tm");
    t.setValue(offsetBy(4), 0, 1.0);
    QuickArchive at(1);
    ASSERT_TRUE(t.write(at));
    EXPECT_EQ(archiveBytes(at)[2], 2);
    DefAnimTransformParam tb("x");
    ASSERT_TRUE(tb.read(at));
    EXPECT_EQ(tb.getAnimatedValue(), t.getAnimatedValue());
    NUtils::TraceTransform tt = tb.getTransform(0, 1.0);
    EXPECT_EQ(tt.offs.x, 4.0);
}

TEST(AnimatedParams, KeyFramesThroughTheInterpolatingInterface) {
    DefAnimTransformParam transform("tm");
    transform.setValue(offsetBy(2.0f), 0, 3.0);
    DefAnimRealParam real("gain", AnimatedReal(false));
    real.setValue(0.5f, 0, -1.5);
    DefAnimIntParam steps("steps");
    steps.setValue(4, 0, 2.0);
    steps.setValue(9, 0, 6.0);
    // Times are listed in key order, not in the order of setting: the key at -1.5 comes before the
    // default key at 0.
    const struct {
        NUtils::NyraPluginParameter* param;
        std::vector<double> times;
        int incremental;
    } cases[] = {
        {&transform, {0.0, 3.0}, 0},
        {&real, {-1.5, 0.0}, 1},
        {&steps, {0.0, 2.0, 6.0}, 0},
    };
    for (const auto& c : cases) {
        // The core asks the parameter as a plug-in for the interface by id.
        PluginBase* plugin = c.param;
        PluginInterface* found = plugin->newInterface(NUtils::EXT_INTERPOLATING);
        ASSERT_NE(found, nullptr) << c.param->getName();
        EXPECT_EQ(found->getInterfaceID(), 0x0000BABADED00001ull);
        EXPECT_STREQ(found->getInterfaceName(), "EXT_INTERPOLATING");
        EXPECT_EQ(found->getPlugin(), plugin);
        auto* keys = static_cast<NUtils::MyInterpolatingInterface*>(found);
        ASSERT_EQ(keys->getNumKeyFrames(), static_cast<int>(c.times.size())) << c.param->getName();
        for (int i = 0; i < keys->getNumKeyFrames(); ++i) EXPECT_EQ(keys->getKeyFrameTime(i), c.times[i]);
        EXPECT_EQ(keys->isIncremental(), c.incremental) << c.param->getName();
        // The interface is the parameter itself, a local object that the next lines still use, so
        // release must not destroy it.
        found->release();
        // Other ids find nothing: the low 32 bits alone, a different upper word.
        EXPECT_EQ(plugin->newInterface(0xDED00001ull), nullptr);
        // This id shares its low 32 bits with the accepted one, so a comparison cut to 32 bits
        // would accept it.
        EXPECT_EQ(plugin->newInterface(0x0001BABADED00001ull), nullptr);
        EXPECT_EQ(plugin->newInterface(NUtils::EXT_SETTABLE_PARAM), nullptr);
    }
    // Keys added later are seen through the same interface.
    auto* keys = static_cast<NUtils::MyInterpolatingInterface*>(steps.newInterface(NUtils::EXT_INTERPOLATING));
    steps.setValue(1, 0, 8.0);
    EXPECT_EQ(keys->getNumKeyFrames(), 4);
    EXPECT_EQ(keys->getKeyFrameTime(3), 8.0);
}

TEST(AnimatedParams, OlderTransformRecordHoldsKeysInline) {
    QuickArchive a(1);
    a.writeUInt(makeVersionWord(0, 1));
    a.writeString("tm");
    a.writeUInt(2);
    a.writeUInt(8);
    a.writeDouble(1.0);
    a.writeTransform(offsetBy(1));
    a.writeDouble(2.0);
    a.writeTransform(offsetBy(2));
    DefAnimTransformParam p("x");
    ASSERT_TRUE(p.read(a));
    EXPECT_STREQ(p.getName(), "tm");
    // A count of 2 shows that the inline form gains no default key at time 0 either.
    EXPECT_EQ(p.getNumKeyFrames(), 2);
    EXPECT_EQ(p.getAnimatedValue().getValue(1.5), offsetBy(1.5f));

    QuickArchive v3(1);
    v3.writeUInt(makeVersionWord(0, 3));
    v3.writeString("tm");
    EXPECT_FALSE(p.read(v3));
}

} // namespace
} // namespace KelNyraCore
