#include "scene/options/params.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "scene/scene_xml_writer.h"
#include "scene/test_support.h"

namespace KelNyraCore {
namespace {

using Bytes = std::vector<unsigned char>;
using test::archiveOf;
using test::bytesOf;

float floatAt(const Bytes& b, std::size_t offset) {
    float f;
    std::memcpy(&f, b.data() + offset, 4);
    return f;
}

// Byte offsets in a version 5 record whose texts are all none.
constexpr std::size_t kDetailFields = 296;  // detail_enhancement .. detail_scale, 16 bytes
constexpr std::size_t kExtraWord = 532;
constexpr std::size_t kPathSamplerType = 560;
constexpr std::size_t kSubpixelMapping = 576;
constexpr std::size_t kGamma = 580;

// The record of an older version made from a version 5 record (texts none): the detail fields
// become one float, and the fields the version lacks are cut out.
Bytes olderRecord(Bytes b, unsigned version, float detailStandIn) {
    auto cut = [&](std::size_t at, std::size_t n) { b.erase(b.begin() + at, b.begin() + at + n); };
    if (version < 4) cut(kGamma, 4);
    if (version < 3) cut(kSubpixelMapping, 4);
    if (version < 2) cut(kPathSamplerType, 4);
    if (version < 5) {
        cut(kDetailFields, 16);
        unsigned char f[4];
        std::memcpy(f, &detailStandIn, 4);
        b.insert(b.begin() + kDetailFields, f, f + 4);
    }
    b[2] = static_cast<unsigned char>(version);
    return b;
}

// A record with other values in every block, texts included.
KelvanParams changedRecord() {
    KelvanParams p;
    p.imageSampler.filter_on = 1;
    p.imageSampler.subdivision_normals = 1;
    p.imageSampler.extra_float_1 = 0.25f;
    p.camera.type = 3;
    p.dof.anisotropy = -0.5f;
    p.motionBlur.extra_float_1 = 1.5f;
    p.motionBlur.extra_int_5 = -9;
    p.motionBlur.bias = 0.125f;
    p.gi.secondary_engine = 3;
    p.gi.save_maps_per_frame = 1;
    p.irradianceMap.mode = 5;
    p.irradianceMap.auto_save_file = "auto.vrmap";
    p.irradianceMap.file = "C:/maps/irr \xc3\xa9t\xc3\xa9.vrmap";
    p.irradianceMap.detail_scale = 1;
    p.photonMap.file = "photons.vrpmap";
    p.photonMap.max_density = 3.5f;
    p.lightCache.subdivs = 2500;
    p.lightCache.file = "lc.vrlmap";
    p.lightCache.auto_save_file = "lc_auto.vrlmap";
    p.lightCache.adaptive_sampling = 1;
    p.caustics.auto_save_file = "c_auto";
    p.caustics.file = "c";
    p.raycaster.dynMemLimit = 4000;
    p.regions.reverse = 1;
    p.dmcSampler.path_sampler_type = 1;
    p.colorMapping.subpixel_mapping = 1;
    p.colorMapping.gamma = 2.2f;
    p.options.misc_lowThreadPriority = 1;
    p.displacement.relative = 1;
    p.tail.extra_int_2 = 32;
    return p;
}

// Sets every field that no version of the binary form carries to a value other than its default.
void changeUnstoredFields(NUtils::NyraParams& p) {
    p.imageSampler.subdivision_show_samples = 1;
    p.gi.extra_int_1 = 5;
    p.gi.extra_float_3 = 2.0f;
    p.irradianceMap.extra_int_2 = 4;
    p.irradianceMap.interp_frames = 7;
    p.irradianceMap.multiple_views = 1;
    p.photonMap.show_calc_phase = 1;
    p.lightCache.adaptive_dirs_only = 1;
    p.lightCache.min_paths_per_sample = 3;
    p.lightCache.multiple_views = 1;
    p.caustics.show_calc_phase = 1;
    p.raycaster.optLevel = 2;
    p.extra_word = 7;
    p.colorMapping.adaptation_only = 1;
    p.colorMapping.clamp_level = 0.5f;
    p.colorMapping.linearWorkflow = 1;
    p.options.geom_doHidden = 0;
    p.options.mtl_filterMapsForSecondaryRays = 1;
    p.options.geom_backfaceCull = 1;
    p.tail.extra_int_3 = 0;
    p.tail.extra_int_4 = 9;
    p.tail.extra_int_5 = 9;
}

TEST(RenderParamDefaults, ResetRestoresEveryWordButTheFourMotionBlurWords) {
    NUtils::NyraParams p = changedRecord();
    changeUnstoredFields(p);
    p.motionBlur.extra_float_1 = 3.0f;
    p.motionBlur.extra_int_4 = 4;
    p.motionBlur.extra_int_5 = 5;
    p.motionBlur.extra_float_2 = 6.0f;
    p.options.extra_int_1 = 0;
    p.tail.extra_int_2 = 0;
    p.reset();

    NUtils::NyraParams expected;
    expected.motionBlur.extra_float_1 = 3.0f;
    expected.motionBlur.extra_int_4 = 4;
    expected.motionBlur.extra_int_5 = 5;
    expected.motionBlur.extra_float_2 = 6.0f;
    EXPECT_TRUE(p == expected);
    EXPECT_EQ(p.options.extra_int_1, 1);
    EXPECT_EQ(p.tail.extra_int_1, 0);
    EXPECT_EQ(p.tail.extra_int_2, 16);
    EXPECT_EQ(p.tail.extra_int_3, 1);
    EXPECT_TRUE(p.lightCache.file.empty());

    NUtils::NyraParams q = changedRecord();
    NUtils::setParamsDefaults(q);
    EXPECT_EQ(q.regions.seqtype, 0);
    EXPECT_EQ(q.irradianceMap.file, "");
}

TEST(RenderParamDefaults, NewBlockHoldsTheDefaultsAndZeroForTheWordsResetLeaves) {
    const NUtils::NyraParams p;
    EXPECT_EQ(p.motionBlur.extra_float_1, 0.0f);
    EXPECT_EQ(p.motionBlur.extra_int_4, 0);
    EXPECT_EQ(p.motionBlur.extra_int_5, 0);
    EXPECT_EQ(p.motionBlur.extra_float_2, 0.0f);
    EXPECT_EQ(p.caustics.search_distance, 999999984306749440.0f);
    EXPECT_EQ(p.gi.extra_float_3, 1000000.0f);
}

TEST(KelvanParams, NewRecordDefaultsAndIdentity) {
    KelvanParams p;
    EXPECT_EQ(p.imageSampler.dmc_maxSubdivs, 4);
    EXPECT_EQ(p.imageSampler.type, 0);
    EXPECT_EQ(p.imageSampler.fixed_subdivs, 1);
    EXPECT_EQ(p.irradianceMap.min_rate, -3);
    EXPECT_EQ(p.lightCache.subdivs, 1000u);
    EXPECT_EQ(p.caustics.search_distance, 1e18f);
    EXPECT_EQ(p.displacement.maxSubdivs, 256);
    EXPECT_EQ(p.regions.xc, 48);
    EXPECT_EQ(p.regions.yc, 48);
    EXPECT_EQ(p.regions.seqtype, 4);
    for (const std::string* text : {&p.irradianceMap.file, &p.irradianceMap.auto_save_file, &p.photonMap.file,
                                    &p.photonMap.auto_save_file, &p.lightCache.file, &p.lightCache.auto_save_file,
                                    &p.caustics.file, &p.caustics.auto_save_file})
        EXPECT_TRUE(text->empty());

    KelvanXMLSerializable& xml = p;
    EXPECT_EQ(xml.getPluginType(), L"KelvanParams");
    EXPECT_EQ(xml.getCategory(), L"settings");
    std::wostringstream out;
    SceneXMLWriter writer(&out);
    xml.writeXml(&writer, L"prefix");
    EXPECT_TRUE(out.str().empty());

    p.colorMapping.linearWorkflow = 1;
    p.setDefaults();
    EXPECT_EQ(p.colorMapping.linearWorkflow, 0);
}

TEST(KelvanParams, DefaultRecordArchivesTo696Bytes) {
    KelvanParams p;
    const Bytes b = bytesOf(p);
    ASSERT_EQ(b.size(), 696u);
    EXPECT_EQ(Bytes(b.begin(), b.begin() + 8), (Bytes{0, 0, 5, 0, 0, 0, 0, 0}));
    EXPECT_EQ(Bytes(b.begin() + kExtraWord, b.begin() + kExtraWord + 4), (Bytes{0, 0, 0, 0}));
    EXPECT_EQ(floatAt(b, kDetailFields + 4), 60.0f);   // detail_radius
    EXPECT_EQ(floatAt(b, kGamma), 1.0f);

    // extra_word is stored as 0 whatever it holds, and reads back as 0.
    p.extra_word = 7;
    EXPECT_EQ(bytesOf(p), b);
    QuickArchive a = archiveOf(b);
    p.extra_word = 7;
    ASSERT_TRUE(p.read(a));
    EXPECT_EQ(p.extra_word, 0);
}

TEST(KelvanParams, RoundTripKeepsStoredFieldsAndResetsTheOthers) {
    KelvanParams p = changedRecord();
    const Bytes b = bytesOf(p);

    KelvanParams back;
    changeUnstoredFields(back);
    QuickArchive a = archiveOf(b);
    ASSERT_TRUE(back.read(a));
    EXPECT_EQ(a.getReadCursor(), b.size());
    EXPECT_TRUE(static_cast<NUtils::NyraParams&>(back) == static_cast<NUtils::NyraParams&>(p));
    EXPECT_EQ(back.irradianceMap.file, "C:/maps/irr \xc3\xa9t\xc3\xa9.vrmap");
    EXPECT_EQ(back.colorMapping.linearWorkflow, 0);
    EXPECT_EQ(back.options.geom_backfaceCull, 0);
    EXPECT_EQ(back.irradianceMap.interp_frames, 2);
    EXPECT_EQ(bytesOf(back), b);

    // Fields that no version stores hold their defaults after a read, whatever they held.
    KelvanParams changed = p;
    changeUnstoredFields(changed);
    EXPECT_EQ(bytesOf(changed), b);
}

TEST(KelvanParams, TextsAreCountAndUtf8Bytes) {
    KelvanParams p;
    p.lightCache.file = "x";
    const Bytes b = bytesOf(p);
    ASSERT_EQ(b.size(), 697u);
    // lightCache.file follows the nine 4-byte fields that open the block at byte 380.
    EXPECT_EQ(Bytes(b.begin() + 416, b.begin() + 421), (Bytes{1, 0, 0, 0, 'x'}));

    // Bytes that are no UTF-8 are taken in the ANSI code page and stored as UTF-8.
    p.lightCache.file = "\xe9";
    KelvanParams back;
    QuickArchive a = archiveOf(bytesOf(p));
    ASSERT_TRUE(back.read(a));
    EXPECT_EQ(back.lightCache.file, "\xc3\xa9");
    EXPECT_TRUE(back.photonMap.file.empty());
}

struct OlderParamsCase {
    unsigned version;
    unsigned size;
    bool hasPathSampler, hasSubpixel, hasGamma;
};

class OlderParamsRecords : public ::testing::TestWithParam<OlderParamsCase> {};

TEST_P(OlderParamsRecords, ReadWithTheirFieldsAndDefaultsForTheRest) {
    const OlderParamsCase& c = GetParam();
    KelvanParams stored = changedRecord();
    for (std::string* text : {&stored.irradianceMap.file, &stored.irradianceMap.auto_save_file, &stored.photonMap.file,
                              &stored.lightCache.file, &stored.lightCache.auto_save_file, &stored.caustics.file,
                              &stored.caustics.auto_save_file})
        text->clear();
    stored.irradianceMap.detail_radius = 12.0f;
    const Bytes record = olderRecord(bytesOf(stored), c.version, 77.0f);
    ASSERT_EQ(record.size(), c.size);

    KelvanParams back;
    QuickArchive a = archiveOf(record);
    ASSERT_TRUE(back.read(a));
    EXPECT_EQ(a.getReadCursor(), c.size);
    EXPECT_EQ(back.irradianceMap.detail_radius, 60.0f);
    EXPECT_EQ(back.irradianceMap.detail_scale, 0);
    EXPECT_EQ(back.dmcSampler.path_sampler_type, c.hasPathSampler ? 1u : 2u);
    EXPECT_EQ(back.colorMapping.subpixel_mapping, c.hasSubpixel ? 1 : 0);
    EXPECT_EQ(back.colorMapping.gamma, c.hasGamma ? 2.2f : 1.0f);
    // The fields after the version-dependent ones are read in their places.
    EXPECT_EQ(back.photonMap.max_density, 3.5f);
    EXPECT_EQ(back.options.misc_lowThreadPriority, 1);
    EXPECT_EQ(back.tail.extra_int_2, 32);
}

INSTANTIATE_TEST_SUITE_P(Versions, OlderParamsRecords,
                         ::testing::Values(OlderParamsCase{1, 672, false, false, false},
                                           OlderParamsCase{2, 676, true, false, false},
                                           OlderParamsCase{3, 680, true, true, false},
                                           OlderParamsCase{4, 684, true, true, true}),
                         [](const auto& info) { return "Version" + std::to_string(info.param.version); });

TEST(KelvanParams, RefusedVersionWordsAndShortArchivesFailTheRead) {
    KelvanParams p = changedRecord();
    p.motionBlur.extra_float_1 = 0.0f;  // kept by the reset
    p.motionBlur.extra_int_5 = 0;
    const Bytes b = bytesOf(p);
    for (Bytes word : {Bytes{0, 0, 6, 0}, Bytes{1, 0, 5, 0}, Bytes{0, 0, 0, 0}}) {
        KelvanParams back = p;
        QuickArchive a = test::archiveWithWord(b, word);
        EXPECT_FALSE(back.read(a));
        const KelvanParams defaults;
        EXPECT_TRUE(static_cast<const NUtils::NyraParams&>(back) == defaults);
    }
    test::expectRefusedWhenCut(b, {2u, 100u, 695u}, [] { return KelvanParams(); });
}

} // namespace
} // namespace KelNyraCore
