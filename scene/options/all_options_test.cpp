/*
 * Checks the options record against an archive form that is laid out independently of its writer.
 * writeStored lists the elements by hand with the version that introduced each, so it can produce
 * records of older versions, while AllOptions::write stores version 23 only. memberCases gives
 * each member the same kind of version number and a way to compare it. The round-trip tests fill a
 * record with changedOptions, turn it into bytes, read those into a second record and compare the
 * two. A new stored member needs an entry in all three places.
 */
#include "scene/options/all_options.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>

#include "scene/options/bitmap_files.h"
#include "scene/test_support.h"

namespace KelNyraCore {
namespace {

using Bytes = std::vector<unsigned char>;
using test::archiveBytes;
using test::archiveOf;
using test::bytesOf;

// A texture record that only writes itself: a marker, or a failure when asked to.
class FakeTexture : public BaseTexture {
public:
    explicit FakeTexture(bool writes = true) : writes(writes) {}
    // The marker reaches the archive even when the result is false, so a failure shows only in the
    // return value.
    bool write(QuickArchive& a) override {
        a.writeInt(0x7E57);
        return writes;
    }
    // This record cannot be read back. Tests that store one look at the bytes or at the result of
    // write instead of making a round trip.
    bool read(QuickArchive&) override { return false; }
    void setDefaults() override {}
    // The id precedes the record's own bytes in the archive as a four-byte integer: 5, 0, 0, 0.
    int getTypeId() override { return 5; }
    std::shared_ptr<BaseTexture> clone() override { return std::make_shared<FakeTexture>(*this); }
    // Identity, not content: a clone is not equal to its source.
    bool isEqual(std::shared_ptr<BaseTexture> other) override { return other.get() == this; }
    void writeXml(SceneXMLWriter*, std::wstring) override {}
    std::wstring getPluginType() override { return L"Fake"; }
    bool writes;
    // Changed through one holder and read through another, to show that two options records share
    // one texture.
    int edits = 0;
};

// Comparing with == would call a NaN different from itself and -0.0 equal to 0.0. The bytes tell
// whether the stored value came back exactly.
bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The pointers lead into the record passed in, so they are valid only while it lives. The order is
// that of the archive, which gives each path a predictable letter in changedOptions.
std::vector<std::wstring*> paths(AllOptions& o) {
    return {&o.img_file,           &o.nrimg_file,          &o.irradiance_map_file, &o.irradiance_map_auto_save_file,
            &o.light_cache_file,   &o.light_cache_auto_save_file, &o.photon_map_file, &o.photon_map_auto_save_file,
            &o.caustics_file,      &o.caustics_auto_save_file};
}

// The stored form of any version, element by element in stream order with the version that
// introduced each one. Texture slots are written empty; the channel list is written as held.
void writeStored(QuickArchive& a, AllOptions& o, unsigned version, unsigned familyMark = 1) {
    using W = std::function<void()>;
    // These helpers only build closures; nothing is written until the loop at the end. Plain
    // values are captured when the table is built, while embedded records are captured by
    // reference and written when their turn comes.
    auto i32 = [&](int v) { return W([&a, v] { a.writeInt(v); }); };
    auto f32 = [&](float v) { return W([&a, v] { a.writeFloat(v); }); };
    auto color = [&](NUtils::Color c) { return W([&a, c] { a.writeColor(c); }); };
    // An embedded record is written in its own current form, whatever version of the outer record
    // is asked for. Only the outer layout varies.
    auto record = [&](KelvanSerializable& r) { return W([&a, &r] { r.write(a); }); };
    auto emptySlot = W([&a] { a.writeBool(false); });
    auto path = [&](const std::wstring& p) { return W([&a, p] { a.writeWString(p); }); };
    // The order of this table is the order in the stream. An element with a later version may
    // stand among older ones, as the physical camera (5) does between the stamp and the texture
    // slots, because the loop skips it for earlier versions.
    const std::vector<std::pair<unsigned, W>> elements = {
        {0, record(o.params)},         {0, record(o.frameData)},
        {0, record(o.stampInfo)},      {5, record(o.physicalCamera)},
        {0, emptySlot},                {0, emptySlot},
        {0, color(o.bg_color)},        {0, color(o.gi_color)},
        {0, i32(o.use_gi)},            {0, i32(o.use_bg)},
        {0, i32(o.filter_type)},       {0, i32(o.img_height)},
        {0, i32(o.img_width)},         {0, i32(o.override_fov)},
        {0, i32(o.override_viewport)}, {0, i32(o.extra_int_2)},
        {0, i32(o.extra_int_1)},       {0, i32(o.img_rawFile)},
        {0, i32(o.save_render)},       {2, i32(o.override_focal_dist)},
        {3, i32(o.extra_int_4)},       {5, i32(o.physical_camera_on)},
        {6, i32(o.override_focal_length)},
        {0, f32(o.fov)},               {0, f32(o.gi_color_mult)},
        {0, f32(o.bg_color_mult)},     {0, f32(o.gi_tex_mult)},
        {0, f32(o.bg_tex_mult)},       {0, f32(o.filter_size)},
        {0, f32(o.img_pixelAspect)},   {0, f32(o.img_aspect)},
        {4, f32(o.zdepth_black)},      {4, f32(o.zdepth_white)},
        {4, i32(o.zdepth_clamp)},
        {0, W([&] {
             a.writeSize(static_cast<unsigned>(o.channel_ids.size()));
             for (unsigned id : o.channel_ids) a.writeUInt(id);
         })},
        {0, path(o.img_file)},         {0, path(o.nrimg_file)},
        {0, path(o.irradiance_map_file)}, {0, path(o.irradiance_map_auto_save_file)},
        {0, path(o.light_cache_file)}, {0, path(o.light_cache_auto_save_file)},
        {0, path(o.photon_map_file)},  {0, path(o.photon_map_auto_save_file)},
        {0, path(o.caustics_file)},    {0, path(o.caustics_auto_save_file)},
        {1, color(o.extra_color)},     {1, i32(o.extra_int_3)},
        {7, i32(o.gamma_correct_rgb)}, {7, i32(o.gamma_correct_ldr_textures)},
        {8, i32(o.do_animation)},      {8, i32(o.frame_rate)},
        {8, f32(o.frames_per_second)},
        {9, color(o.reflect_color)},   {9, color(o.refract_color)},
        {9, f32(o.reflect_color_mult)}, {9, f32(o.refract_color_mult)},
        {9, f32(o.reflect_tex_mult)},  {9, f32(o.refract_tex_mult)},
        {9, i32(o.use_reflect)},       {9, i32(o.use_refract)},
        {9, emptySlot},                {9, emptySlot},
        {16, i32(o.extra_int_5)},      {17, f32(o.extra_float_1)},
        {17, f32(o.extra_float_2)},    {18, f32(o.input_gamma)},
        {19, i32(o.extra_int_8)},      {20, i32(o.extra_int_6)},
        {20, i32(o.extra_int_7)},      {20, W([&] { a.writeWString(o.extra_text); })},
        {22, i32(o.extra_int_9)},      {23, i32(o.specify_film_width)},
    };
    a.writeUInt(makeVersionWord(familyMark, version));
    // For version 4 this writes the elements marked 0 to 4 and leaves out both the physical camera
    // and its switch. The version is not checked against the accepted ones, so refused forms such
    // as 10 or 24 can be made too.
    for (const auto& [since, write] : elements)
        if (since <= version) write();
}

// Differs from bytesOf, which goes through the record's own write: this one takes any version and
// family mark.
Bytes storedBytes(AllOptions& o, unsigned version, unsigned familyMark = 1) {
    QuickArchive a(1);
    writeStored(a, o, version, familyMark);
    return archiveBytes(a);
}

// Other values in every member that the binary form carries (textures left empty).
AllOptions changedOptions() {
    AllOptions o;
    o.params.imageSampler.type = 1;
    o.params.gi.on = 1;
    o.params.lightCache.file = "cache.vrlmap";
    o.frameData.fov = 0.8f;
    o.frameData.bmpWidth = 1024;
    o.stampInfo.stampText = "stamp";
    o.physicalCamera.f_number = 4.0f;
    // Adds a key at time 1.0 to the one the default camera has. The round trip later expects two
    // keys, which shows that the whole animation is stored and not just one value.
    o.physicalCamera.focal_length.setValue(55.0f, 1.0);
    o.bg_color = NUtils::Color(0.1f, 0.2f, 0.3f);
    o.gi_color = NUtils::Color(0.4f, 0.5f, 0.6f);
    o.reflect_color = NUtils::Color(0.7f, 0.8f, 0.9f);
    o.refract_color = NUtils::Color(0.9f, 0.1f, 0.2f);
    o.extra_color = NUtils::Color(0.3f, 0.3f, 0.4f);
    // Not in ascending order and without the default ids, so that sorting, or adding to the
    // default list, would show up as a difference.
    o.channel_ids = {117, 101, 133};
    // The integers get 10 to 38, each used once and none of them a default of these members. Two
    // members swapped in the archive therefore cannot compare equal by chance.
    int n = 10;
    for (int* i : {&o.use_gi, &o.use_bg, &o.use_reflect, &o.use_refract, &o.filter_type, &o.img_height, &o.img_width,
                   &o.override_fov, &o.override_viewport, &o.extra_int_1, &o.extra_int_2, &o.img_rawFile,
                   &o.save_render, &o.extra_int_3, &o.override_focal_dist, &o.extra_int_4, &o.extra_int_5,
                   &o.extra_int_6, &o.extra_int_7, &o.zdepth_clamp, &o.physical_camera_on, &o.override_focal_length,
                   &o.gamma_correct_rgb, &o.gamma_correct_ldr_textures, &o.extra_int_8, &o.do_animation,
                   &o.frame_rate, &o.extra_int_9, &o.specify_film_width})
        *i = n++;
    // The step is added before the assignment, so fov gets 0.75 and frames_per_second, the
    // sixteenth, gets 4.5. Multiples of 0.25 are exact in binary, which lets the comparisons use
    // ==.
    float f = 0.5f;
    for (float* v : {&o.fov, &o.gi_color_mult, &o.bg_color_mult, &o.reflect_color_mult, &o.refract_color_mult,
                     &o.gi_tex_mult, &o.bg_tex_mult, &o.reflect_tex_mult, &o.refract_tex_mult, &o.filter_size,
                     &o.img_aspect, &o.img_pixelAspect, &o.zdepth_black, &o.zdepth_white, &o.input_gamma,
                     &o.frames_per_second})
        *v = (f += 0.25f);
    // Negative zero and NaN survive only if the bits are carried unchanged; the cases for these
    // two members compare bits for that reason.
    o.extra_float_1 = -0.0f;
    o.extra_float_2 = std::numeric_limits<float>::quiet_NaN();
    o.extra_text = L"extra \u00e9\u4e2d";
    wchar_t c = L'a';
    for (std::wstring* p : paths(o)) *p = std::wstring(L"/render/") + c++ + L"/file \u00fc.exr";
    return o;
}

// Each member with the version that introduced it, and how to compare it.
struct MemberCase {
    const char* name;
    unsigned since;
    std::function<bool(AllOptions&, AllOptions&)> same;
};

// Compares with ==, which for the texture slots means the same object or both empty. The pointer
// to member is captured by value, so the case can be applied to any pair of records.
template <typename T>
MemberCase member(const char* name, unsigned since, T AllOptions::*m) {
    return {name, since, [m](AllOptions& a, AllOptions& b) { return a.*m == b.*m; }};
}
MemberCase floatBits(const char* name, unsigned since, float AllOptions::*m) {
    return {name, since, [m](AllOptions& a, AllOptions& b) { return sameBits(a.*m, b.*m); }};
}
// Embedded records are equal here when they archive to the same bytes. A difference in something
// they do not store goes unnoticed.
MemberCase recordBytes(const char* name, unsigned since, std::function<KelvanSerializable&(AllOptions&)> r) {
    return {name, since, [r](AllOptions& a, AllOptions& b) { return bytesOf(r(a)) == bytesOf(r(b)); }};
}

// The table is built on the first call and shared by the tests. channel_ids has no entry, because
// what a read makes of the stored list depends on the version; expectSameOptions compares it
// separately.
const std::vector<MemberCase>& memberCases() {
    using O = AllOptions;
    static const std::vector<MemberCase> cases = {
        recordBytes("params", 0, [](O& o) -> KelvanSerializable& { return o.params; }),
        recordBytes("frameData", 0, [](O& o) -> KelvanSerializable& { return o.frameData; }),
        recordBytes("stampInfo", 0, [](O& o) -> KelvanSerializable& { return o.stampInfo; }),
        recordBytes("physicalCamera", 5, [](O& o) -> KelvanSerializable& { return o.physicalCamera; }),
        member("bg_texture", 0, &O::bg_texture), member("gi_texture", 0, &O::gi_texture),
        member("bg_color", 0, &O::bg_color), member("gi_color", 0, &O::gi_color),
        member("use_gi", 0, &O::use_gi), member("use_bg", 0, &O::use_bg),
        member("filter_type", 0, &O::filter_type), member("img_height", 0, &O::img_height),
        member("img_width", 0, &O::img_width), member("override_fov", 0, &O::override_fov),
        member("override_viewport", 0, &O::override_viewport), member("extra_int_2", 0, &O::extra_int_2),
        member("extra_int_1", 0, &O::extra_int_1), member("img_rawFile", 0, &O::img_rawFile),
        member("save_render", 0, &O::save_render), member("override_focal_dist", 2, &O::override_focal_dist),
        member("extra_int_4", 3, &O::extra_int_4), member("physical_camera_on", 5, &O::physical_camera_on),
        member("override_focal_length", 6, &O::override_focal_length),
        member("fov", 0, &O::fov), member("gi_color_mult", 0, &O::gi_color_mult),
        member("bg_color_mult", 0, &O::bg_color_mult), member("gi_tex_mult", 0, &O::gi_tex_mult),
        member("bg_tex_mult", 0, &O::bg_tex_mult), member("filter_size", 0, &O::filter_size),
        member("img_pixelAspect", 0, &O::img_pixelAspect), member("img_aspect", 0, &O::img_aspect),
        member("zdepth_black", 4, &O::zdepth_black), member("zdepth_white", 4, &O::zdepth_white),
        member("zdepth_clamp", 4, &O::zdepth_clamp),
        member("img_file", 0, &O::img_file), member("nrimg_file", 0, &O::nrimg_file),
        member("irradiance_map_file", 0, &O::irradiance_map_file),
        member("irradiance_map_auto_save_file", 0, &O::irradiance_map_auto_save_file),
        member("light_cache_file", 0, &O::light_cache_file),
        member("light_cache_auto_save_file", 0, &O::light_cache_auto_save_file),
        member("photon_map_file", 0, &O::photon_map_file),
        member("photon_map_auto_save_file", 0, &O::photon_map_auto_save_file),
        member("caustics_file", 0, &O::caustics_file),
        member("caustics_auto_save_file", 0, &O::caustics_auto_save_file),
        member("extra_color", 1, &O::extra_color), member("extra_int_3", 1, &O::extra_int_3),
        member("gamma_correct_rgb", 7, &O::gamma_correct_rgb),
        member("gamma_correct_ldr_textures", 7, &O::gamma_correct_ldr_textures),
        member("do_animation", 8, &O::do_animation), member("frame_rate", 8, &O::frame_rate),
        member("frames_per_second", 8, &O::frames_per_second),
        member("reflect_color", 9, &O::reflect_color), member("refract_color", 9, &O::refract_color),
        member("reflect_color_mult", 9, &O::reflect_color_mult),
        member("refract_color_mult", 9, &O::refract_color_mult),
        member("reflect_tex_mult", 9, &O::reflect_tex_mult), member("refract_tex_mult", 9, &O::refract_tex_mult),
        member("use_reflect", 9, &O::use_reflect), member("use_refract", 9, &O::use_refract),
        member("reflect_texture", 9, &O::reflect_texture), member("refract_texture", 9, &O::refract_texture),
        member("extra_int_5", 16, &O::extra_int_5), floatBits("extra_float_1", 17, &O::extra_float_1),
        floatBits("extra_float_2", 17, &O::extra_float_2), member("input_gamma", 18, &O::input_gamma),
        member("extra_int_8", 19, &O::extra_int_8), member("extra_int_6", 20, &O::extra_int_6),
        member("extra_int_7", 20, &O::extra_int_7), member("extra_text", 20, &O::extra_text),
        member("extra_int_9", 22, &O::extra_int_9), member("specify_film_width", 23, &O::specify_film_width),
    };
    return cases;
}

void expectSameOptions(AllOptions& a, AllOptions& b) {
    // The expectations do not stop the test, so one run names all the members that differ.
    for (const MemberCase& m : memberCases()) EXPECT_TRUE(m.same(a, b)) << m.name;
    EXPECT_EQ(a.channel_ids, b.channel_ids);
}

TEST(AllOptions, NewRecordDefaults) {
    AllOptions o;
    EXPECT_EQ(o.img_width, 800);
    EXPECT_EQ(o.img_height, 600);
    EXPECT_EQ(o.filter_type, 5);
    EXPECT_EQ(o.filter_size, 1.5f);
    EXPECT_EQ(o.fov, 45.0f);
    EXPECT_EQ(o.override_focal_dist, 1);
    EXPECT_EQ(o.zdepth_white, 1000.0f);
    EXPECT_EQ(o.zdepth_clamp, 1);
    EXPECT_EQ(o.input_gamma, 2.2f);
    EXPECT_EQ(o.frames_per_second, 30.0f);
    EXPECT_EQ(o.img_aspect, 1.333f);
    EXPECT_EQ(o.channel_ids, (std::vector<unsigned>{126, 125}));
    // The colour is given as 8-bit levels: 204 / 255 is 0.8 and 229 / 255 is about 0.8980392, the
    // literals in the defaults.
    EXPECT_EQ(o.gi_color, NUtils::Color(204 / 255.0f, 229 / 255.0f, 1.0f));
    EXPECT_EQ(o.extra_color, NUtils::Color(0.5f, 0.5f, 0.5f));
    // The numbered integers that start at 1 instead of 0; a record older than the version that
    // added one of them reads it as 1.
    EXPECT_EQ((std::vector<int>{o.extra_int_3, o.extra_int_4, o.extra_int_6, o.extra_int_8}),
              (std::vector<int>{1, 1, 1, 1}));
    for (std::wstring* p : paths(o)) EXPECT_TRUE(p->empty());
    EXPECT_EQ(o.getPluginType(), L"AllOptions");
    EXPECT_EQ(o.getCategory(), L"settings");

    // The parameters equal a new parameters record but for the overrides.
    KelvanParams expected;
    // setDefaults changes more parameters than the four set here. The equality holds only if the
    // others, such as the adaptive threshold, already have these values in a new parameters
    // record, as far as the comparison covers them.
    expected.imageSampler.type = 2;
    expected.imageSampler.filter_on = 1;
    expected.options.mtl_limitDepth = 1;
    expected.caustics.search_distance = 20.0f;
    EXPECT_TRUE(static_cast<NUtils::NyraParams&>(o.params) == expected);
}

TEST(AllOptions, ExtraFloatsStartZeroAndSetDefaultsLeavesThem) {
    AllOptions o;
    EXPECT_TRUE(sameBits(o.extra_float_1, 0.0f));
    EXPECT_TRUE(sameBits(o.extra_float_2, 0.0f));
    EXPECT_EQ(o.params.motionBlur.extra_int_4, 0);
    // Values that differ from zero, so that a reset of these two would be seen, next to a width
    // that has to return to 800.
    o.extra_float_1 = 3.0f;
    o.extra_float_2 = -1.0f;
    o.img_width = 5;
    o.setDefaults();
    EXPECT_EQ(o.extra_float_1, 3.0f);
    EXPECT_EQ(o.extra_float_2, -1.0f);
    EXPECT_EQ(o.img_width, 800);

    // Two new records archive to the same bytes.
    AllOptions a, b;
    EXPECT_EQ(bytesOf(a), bytesOf(b));
}

TEST(AllOptions, DefaultRecordHeaderAndRoundTrip) {
    AllOptions o;
    const Bytes b = bytesOf(o);
    ASSERT_GT(b.size(), 8u);
    // The version word is little-endian with the family mark in its low half: 1, 0 is the mark and
    // 23, 0 the version. The parameters' word follows in the same form with mark 0 and version 5,
    // which puts their version at byte 6.
    EXPECT_EQ(Bytes(b.begin(), b.begin() + 8), (Bytes{1, 0, 23, 0, 0, 0, 5, 0}));  // then the parameters' word

    // The target starts with other values everywhere, so a member that the read failed to set
    // would keep its old value and be reported.
    AllOptions back = changedOptions();
    QuickArchive a = archiveOf(b);
    ASSERT_TRUE(back.read(a));
    // The cursor at the end shows that no stored byte was left over, which a comparison of members
    // alone would not reveal.
    EXPECT_EQ(a.getReadCursor(), b.size());
    expectSameOptions(back, o);
    EXPECT_EQ(back.channel_ids, (std::vector<unsigned>{126, 125}));
    // The parameters hold what their own read gave them, not the overrides of setDefaults.
    EXPECT_EQ(back.params.imageSampler.type, 2);
    EXPECT_EQ(bytesOf(back), b);
}

TEST(AllOptions, ChangedRecordRoundTripsMemberByMember) {
    AllOptions o = changedOptions();
    const Bytes b = bytesOf(o);
    // Ties the hand-written table to the real writer. If this fails, the tests that use
    // storedBytes are exercising a layout that write does not produce.
    EXPECT_EQ(storedBytes(o, 23), b);  // the writer stores the elements of the table

    AllOptions back;
    QuickArchive a = archiveOf(b);
    ASSERT_TRUE(back.read(a));
    expectSameOptions(back, o);
    EXPECT_EQ(back.params.imageSampler.type, 1);
    EXPECT_EQ(back.physicalCamera.focal_length.getNumKeyFrames(), 2);
}

TEST(AllOptions, EveryAcceptedVersionReadsItsElementsAndDefaultsTheRest) {
    // The gap from 10 to 15 belongs to the refused versions, which have a test of their own.
    const unsigned accepted[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 16, 17, 18, 19, 20, 21, 22, 23};
    for (unsigned v : accepted) {
        AllOptions stored = changedOptions();
        // With an empty list, reading gives 126 and 125 up to version 20 and nothing from 21 on.
        // The member table does not look at the ids, so neither result disturbs this test.
        stored.channel_ids.clear();  // the channel rules have their own test
        AllOptions defaults;
        AllOptions back;
        QuickArchive a = archiveOf(storedBytes(stored, v));
        ASSERT_TRUE(back.read(a)) << "version " << v;
        EXPECT_EQ(a.getReadCursor(), a.getWriteCursor()) << "version " << v;
        for (const MemberCase& m : memberCases()) {
            // In version 16, extra_int_5 has to come from the archive, while extra_float_1 (17)
            // has to be what a new record holds. An element read too early or too late also shifts
            // everything stored after it, so a wrong version number tends to fail several members
            // at once.
            AllOptions& expected = m.since <= v ? stored : defaults;
            EXPECT_TRUE(m.same(back, expected)) << m.name << " in version " << v;
        }
    }
}

TEST(AllOptions, RefusedVersionWordsLeaveTheDefaults) {
    struct Word {
        unsigned mark, version;
    };
    // Two wrong family marks with a good version, then the right mark with both ends of the
    // refused gap and the first version past the newest.
    for (Word w : {Word{0, 23}, Word{2, 23}, Word{1, 10}, Word{1, 15}, Word{1, 24}}) {
        AllOptions stored = changedOptions();
        // The target holds changed values, because read resets the record before it looks at the
        // version word. A new record here would pass even without that reset.
        AllOptions back = changedOptions();
        back.physicalCamera.focal_length = AnimatedReal(true);  // keys at other times outlive setDefaults
        QuickArchive a = archiveOf(storedBytes(stored, w.version, w.mark));
        EXPECT_FALSE(back.read(a)) << w.mark << "/" << w.version;
        AllOptions defaults;
        // The refused record never reaches the stored floats, so the target still holds the -0.0
        // and NaN of changedOptions. The expected record takes them over, or the bitwise
        // comparison would fail.
        defaults.extra_float_1 = back.extra_float_1;  // kept by setDefaults
        defaults.extra_float_2 = back.extra_float_2;
        expectSameOptions(back, defaults);
    }
}

struct ChannelCase {
    unsigned version;
    std::vector<unsigned> stored, expected;
};

TEST(AllOptions, RenderChannelRulesOfTheVersions) {
    // In the version 0 row, 8 becomes 123 and is added to the default pair, while 140 is out of
    // range and dropped; in version 1 the same 8 is dropped as well. Version 9 keeps one 101 of
    // two, because ids already listed are skipped up to version 20. Version 23 starts from an
    // empty list and keeps its repeated 126. The row from 99 to 134 tests both sides of the
    // limits, and the empty rows show replacing against adding.
    const ChannelCase cases[] = {
        {20, {117}, {126, 125, 117}},
        {21, {117}, {117}},
        {0, {8, 140}, {126, 125, 123}},
        {1, {8}, {126, 125}},
        {23, {99, 100, 132, 133, 134}, {100, 132, 133}},
        {23, {126, 126, 125}, {126, 126, 125}},
        {20, {126, 125, 110}, {126, 125, 110}},
        {9, {101, 101}, {126, 125, 101}},
        {21, {}, {}},
        {5, {}, {126, 125}},
    };
    for (const ChannelCase& c : cases) {
        AllOptions stored;
        // writeStored does not filter the ids, so out-of-range ones really reach the reader.
        stored.channel_ids = c.stored;
        AllOptions back;
        QuickArchive a = archiveOf(storedBytes(stored, c.version));
        ASSERT_TRUE(back.read(a)) << c.version;
        EXPECT_EQ(back.channel_ids, c.expected) << "version " << c.version;
    }
    EXPECT_STREQ(renderChannelName(126), L"RGB color");
    EXPECT_STREQ(renderChannelName(100), L"Atmosphere");
    EXPECT_STREQ(renderChannelName(133), L"SSS2");
    EXPECT_STREQ(renderChannelName(99), L"");
}

TEST(AllOptions, PathsAreCutTo2047Characters) {
    AllOptions stored;
    stored.caustics_file = std::wstring(3000, L'p');
    // The explicit length is needed to get the NUL and the b into the string; built from the
    // literal alone it would end after the a.
    stored.img_file = std::wstring(L"a\0b", 3);
    // This archive comes from writeStored, which hands the full strings to the archive, so any
    // shortening happens while reading. The second half of the test goes through the record's own
    // write.
    QuickArchive a = archiveOf(storedBytes(stored, 23));
    AllOptions back;
    ASSERT_TRUE(back.read(a));
    EXPECT_EQ(back.caustics_file, std::wstring(2047, L'p'));
    EXPECT_EQ(back.img_file, L"a");

    // Writing stores what a path can hold.
    AllOptions again;
    QuickArchive b = archiveOf(bytesOf(stored));
    ASSERT_TRUE(again.read(b));
    EXPECT_EQ(again.caustics_file.size(), 2047u);
    EXPECT_EQ(again.img_file, L"a");
}

TEST(AllOptions, TextureSlots) {
    AllOptions o;
    Bytes b = bytesOf(o);
    // The first slot follows the four embedded records.
    const std::size_t slot = 4 + bytesOf(o.params).size() + bytesOf(o.frameData).size() +
                             bytesOf(o.stampInfo).size() + bytesOf(o.physicalCamera).size();
    // The flags of bg_texture and gi_texture, both empty.
    ASSERT_EQ(b[slot], 0);
    ASSERT_EQ(b[slot + 1], 0);

    // An empty slot is one byte.
    o.bg_texture = std::make_shared<FakeTexture>();
    const Bytes withTexture = bytesOf(o);
    // A filled slot takes nine bytes: one for the flag, four for the type id and four for the
    // marker. It replaces the single zero byte of an empty slot, hence eight more. The marker
    // 0x7E57 appears low byte first as 0x57, 0x7E, 0, 0.
    EXPECT_EQ(withTexture.size(), b.size() + 8);
    EXPECT_EQ(Bytes(withTexture.begin() + slot, withTexture.begin() + slot + 9),
              (Bytes{1, 5, 0, 0, 0, 0x57, 0x7E, 0, 0}));

    // A present texture whose type makes no record fails the read.
    for (int typeId : {-1, 999}) {
        Bytes record = b;
        // The flag now promises a texture, and the four bytes put in after it give the type, low
        // byte first: 999 is 0x3E7 and becomes E7 03 00 00, while -1 becomes four bytes of FF.
        record[slot] = 1;
        const Bytes id{Bytes::value_type(typeId & 0xFF), Bytes::value_type((typeId >> 8) & 0xFF),
                       Bytes::value_type((typeId >> 16) & 0xFF), Bytes::value_type((typeId >> 24) & 0xFF)};
        record.insert(record.begin() + slot + 1, id.begin(), id.end());
        AllOptions back;
        QuickArchive a = archiveOf(record);
        EXPECT_FALSE(back.read(a)) << typeId;
        EXPECT_FALSE(back.bg_texture);
    }

    // A texture that fails to write fails the record's write.
    o.refract_texture = std::make_shared<FakeTexture>(false);
    QuickArchive a(1);
    EXPECT_FALSE(o.write(a));
}

TEST(AllOptions, CopiesShareTexturesAndOwnEverythingElse) {
    AllOptions o = changedOptions();
    auto bg = std::make_shared<FakeTexture>();
    auto gi = std::make_shared<FakeTexture>();
    o.bg_texture = bg;
    o.gi_texture = gi;

    AllOptions copy(o);
    EXPECT_EQ(copy.bg_texture, bg);
    // The change is made through the test's own pointer and seen through the copy, so both lead to
    // the same object.
    bg->edits = 3;
    EXPECT_EQ(static_cast<FakeTexture&>(*copy.bg_texture).edits, 3);
    expectSameOptions(copy, o);
    EXPECT_EQ(copy.params.lightCache.file, "cache.vrlmap");

    // Strings, the channel list and the embedded records are changed in the copy next, and the
    // source has to keep its values.
    copy.bg_color = NUtils::Color(1.0f, 1.0f, 1.0f);
    copy.use_bg = 0;
    copy.img_file = L"other";
    copy.channel_ids.push_back(110);
    copy.params.lightCache.file = "x";
    copy.stampInfo.stampText = "y";
    EXPECT_EQ(o.bg_color, NUtils::Color(0.1f, 0.2f, 0.3f));
    EXPECT_EQ(o.img_file, L"/render/a/file \u00fc.exr");
    EXPECT_EQ(o.channel_ids.size(), 3u);
    EXPECT_EQ(o.params.lightCache.file, "cache.vrlmap");
    EXPECT_EQ(o.stampInfo.stampText, "stamp");

    AllOptions assigned;
    assigned = o;
    expectSameOptions(assigned, o);
    // An == comparison would accept +0.0 here.
    EXPECT_TRUE(sameBits(assigned.extra_float_1, -0.0f));

    // Assigning a record to itself must not empty its strings or let go of its textures.
    AllOptions& self = o;
    o = self;
    EXPECT_EQ(o.bg_texture, bg);
    EXPECT_EQ(o.img_file, L"/render/a/file \u00fc.exr");

    // setDefaults lets go of the textures; their other holders keep them.
    o.setDefaults();
    EXPECT_FALSE(o.bg_texture);
    EXPECT_FALSE(o.gi_texture);
    EXPECT_EQ(copy.bg_texture, bg);
    EXPECT_EQ(gi.use_count(), 3);  // gi, copy, assigned
}

TEST(AllOptions, DamagedArchivesFailTheRead) {
    AllOptions o = changedOptions();
    const Bytes b = bytesOf(o);

    // An embedded record whose version is refused.
    Bytes record = b;
    // Turns the 5 of the parameters' version word into 9. The outer word is untouched, so the
    // refusal has to come from the embedded record and be passed on by the outer read.
    record[6] = 9;  // the parameters' version
    AllOptions back;
    QuickArchive a = archiveOf(record);
    EXPECT_FALSE(back.read(a));

    // Archives that end inside the record.
    test::expectRefusedWhenCut(b, {2u, 100u, 900u, static_cast<unsigned>(b.size() - 1)}, [] { return AllOptions(); });

    // A channel count larger than the archive can hold fails at once.
    AllOptions stored;
    stored.channel_ids.clear();
    Bytes counted = storedBytes(stored, 23);
    QuickArchive probe = archiveOf(counted);
    AllOptions reader;
    // Shows that the bytes are readable before the count is damaged, so the later refusal is due
    // to the count alone.
    ASSERT_TRUE(reader.read(probe));
    // After the count: ten empty paths (40), then 126 bytes of version 1 to 23 elements.
    const std::size_t countAt = counted.size() - 166 - 4;
    ASSERT_EQ(Bytes(counted.begin() + countAt, counted.begin() + countAt + 4), (Bytes{0, 0, 0, 0}));
    // The count becomes 4294967295 with 166 bytes behind it, which hold 41 ids at most. The read
    // refuses it before the loop over the ids starts.
    std::fill(counted.begin() + countAt, counted.begin() + countAt + 4, 0xFF);
    QuickArchive huge = archiveOf(counted);
    EXPECT_FALSE(reader.read(huge));
}

TEST(AllOptions, BitmapWalkOfTheEnvironmentTextures) {
    AllOptions o;
    std::vector<std::wstring> list{L"kept.png"};
    // The result is 1 although no texture is set, so the entry already in the list is counted.
    EXPECT_EQ(collectOptionsBitmapFiles(o, list), 1u);
    o.bg_texture = std::make_shared<FakeTexture>();
    o.refract_texture = std::make_shared<FakeTexture>();
    // Textures that are no bitmaps add nothing, whether in a slot from version 0 or in one from
    // version 9, and the earlier entry stays.
    EXPECT_EQ(collectOptionsBitmapFiles(o, list), 1u);
    EXPECT_EQ(list, std::vector<std::wstring>{L"kept.png"});
}

} // namespace
} // namespace KelNyraCore
