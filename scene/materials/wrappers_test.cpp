/*
 * Tests the wrapper materials by building records in memory, writing them, and comparing the
 * result with bytes spelled out by hand, then reading such bytes back. Expected archives are
 * composed from the helpers baseRecord, embedded and colorTexture, so a nested record's expected
 * bytes come from its own write, while the wrapper's own layout is literal. The scene material
 * table is the state shared within a test: it decides which names count as taken and which
 * material a reference finds, so materials are added to it before the duplicate, clone or write
 * that depends on them. XML output is compared with golden files, and pass-through kinds are
 * compared with each other.
 */
#include "scene/materials/wrappers.h"

#include <functional>

#include <gtest/gtest.h>

#include "scene/materials/brdfs.h"
#include "scene/materials/material_test_support.h"
#include "scene/materials/materials.h"
#include "scene/materials/scene_materials.h"
#include "scene/textures/texture_test_support.h"
#include "scene/textures/textures.h"

namespace KelNyraCore {
namespace {

using test::archiveOf;
using test::assetsXml;
using test::Bytes;
using test::recordBytes;
using MaterialPtr = std::shared_ptr<BaseMaterial>;
using TexturePtr = std::shared_ptr<BaseTexture>;

// The expected base part: its own version word, 2, then name and uuid. It is versioned apart from
// the record around it, so a bump record of version 3 still ends in a base part of version 2.
std::vector<unsigned char> baseRecord(const std::string& name, const std::string& uuid = "") {
    return Bytes().word(2).text(name).text(uuid).v;
}

// Two results of this helper differ only in name, and equality ignores names, so they compare
// equal. Tests that need unequal nested materials must change another field.
std::shared_ptr<MaterialLayeredBRDF> layered(const std::wstring& name) {
    auto m = std::make_shared<MaterialLayeredBRDF>();
    m->name = name;
    m->brdfs = {std::make_shared<Diffuse_BRDF>()};
    return m;
}

// The embedded form of a material: its type id, then its record.
std::vector<unsigned char> embedded(const MaterialPtr& m) { return Bytes().i32(m->getTypeId()).add(recordBytes(*m)).v; }

// Only red varies, which is enough to tell textures apart. In archives this texture appears under
// texture type id 5, a numbering separate from the material ids, where 5 is the two-sided
// material.
TexturePtr colorTexture(float r) { return std::make_shared<AColorTexture>(NUtils::AColor(r, 0.5f, 0.25f, 1.0f)); }

// Gives a record with default values and the given name. It is not added to the scene table, so
// its name does not count as taken until a test adds it.
template <typename R>
std::shared_ptr<R> make(const std::wstring& name) {
    auto r = std::make_shared<R>();
    r->name = name;
    return r;
}

// Tests rely on the table holding only what they add themselves: the bump test expects "Taken" to
// become "Taken1", which would fail if an earlier test had left a "Taken1" behind.
class Wrappers : public test::EmptyMaterialTable {};

TEST_F(Wrappers, FactoryCreatesEveryKind) {
    // These ids are part of the archive format, because a nested material is stored as its id
    // followed by its record. Renumbering a kind would make existing archives create the wrong
    // class.
    const struct {
        int id;
        const wchar_t* plugin;
    } kinds[] = {{3, L"MtlBump"},
                 {4, L""},
                 {5, L"Mtl2Sided"},
                 {6, L""},
                 {7, L"MtlSkp2Sided"},
                 {8, L"MtlOverrideEnvironment"},
                 {9, L"MtlDisplaced"},
                 {10, L"MtlObjectExclusion"},
                 {11, L"MtlAlphaContribution"},
                 {12, L"MtlAngleBlend"},
                 {13, L""},
                 {14, L"MtlToon"}};
    for (const auto& k : kinds) {
        auto m = createMaterial(k.id);
        // Must be an assertion that stops the test, since the next line dereferences the pointer.
        ASSERT_TRUE(m) << k.id;
        test::expectKind(*m, k.id, k.plugin, L"material");
        EXPECT_EQ(m->name, L"DefaultMaterial") << k.id;
    }
}

TEST_F(Wrappers, Defaults) {
    // The float, int and bool members of these records have no initializers in the class. Their
    // values come from setDefaults in the constructor, which takes them from the last argument of
    // each row in the field table.
    MaterialBump bump;
    EXPECT_EQ(bump.bump_tex_mult, 1.0f);
    EXPECT_FALSE(bump.bump_tex || bump.base_mtl);

    Material2Sided two;
    EXPECT_FALSE(two.front || two.back || two.translucency_tex || two.transparency_tex || two.force_1sided);
    EXPECT_EQ(two.translucency.r + two.translucency.g + two.translucency.b, 0.0f);
    EXPECT_EQ(two.transparency.r + two.transparency.g + two.transparency.b, 0.0f);
    EXPECT_EQ(two.translucency_tex_mult, 1.0f);
    EXPECT_EQ(two.transparency_tex_mult, 1.0f);

    MaterialLinked linked;
    EXPECT_EQ(linked.id.kind, 2);
    // getNumber answers -1 for the text kinds, so 0 here also confirms that a new id is of the
    // number kind.
    EXPECT_EQ(linked.id.getNumber(), 0);
    EXPECT_FALSE(linked.linkedMaterial);

    MaterialOverrideEnvironment env;
    for (float m : {env.bg_tex_mult, env.gi_tex_mult, env.reflect_tex_mult, env.refract_tex_mult}) EXPECT_EQ(m, 1.0f);
    EXPECT_FALSE(env.override_bg || env.override_gi || env.override_reflect || env.override_refract);
    EXPECT_EQ(env.gi_color.r + env.bg_color.g + env.reflect_color.b + env.refract_color.r, 0.0f);

    MaterialDisplaced d;
    EXPECT_EQ(d.displace_tex_mult, 1.0f);
    EXPECT_EQ(d.displace_shift, 0.0f);
    EXPECT_EQ(d.displace_edge_length, 4.0f);
    EXPECT_EQ(d.displace_max_subdivs, 256);
    // Each of the three ints defaults to 1, hence the sum of 3.
    EXPECT_EQ(d.displace_continuity + d.displace_view_dependent + d.displace_use_globals, 3);

    MaterialObjectExclusion x;
    EXPECT_EQ(x.mode, 0);
    EXPECT_TRUE(x.objects.empty());
    EXPECT_TRUE(x.short_circuit);

    MaterialAlphaContribution alpha;
    EXPECT_EQ(alpha.alpha, 1.0f);
    EXPECT_EQ(alpha.alpha_tex_mult, 1.0f);

    MaterialAngleBlend blend;
    EXPECT_EQ(blend.start_angle, 75.0f);
    EXPECT_EQ(blend.stop_angle, 150.0f);

    MaterialToon toon;
    EXPECT_EQ(toon.width, 1.5f);
    EXPECT_EQ(toon.opacity, 1.0f);
    EXPECT_EQ(toon.distort, 0.0f);
    EXPECT_EQ(toon.z_threshold, 0.95f);
    EXPECT_EQ(toon.trace_bias, 0.02f);
    EXPECT_EQ(toon.normal_threshold, 0.7f);
    EXPECT_EQ(toon.line_units, 1.0f);
    EXPECT_EQ(toon.silhouette_mult, 1.5f);
    EXPECT_TRUE(toon.do_secondary);
    EXPECT_FALSE(toon.divide_by_distance || toon.do_silhouette_mult);
}

// Each kind filled with non-default values writes, reads back equal and writes the same bytes.
TEST_F(Wrappers, CurrentVersionRoundTrips) {
    // Each case builds its own record, so nothing is shared between cases. Instances and
    // references are tested separately: an instance equals nothing, so the comparisons below could
    // not hold for it, and a reference depends on the table.
    const struct {
        const char* name;
        std::function<MaterialPtr()> build;
    } cases[] = {
        {"bump",
         [] {
             // A bump record without a nested material refuses to write, so this line is required
             // and not just extra coverage.
             auto r = make<MaterialBump>(L"Bump");
             r->base_mtl = layered(L"Inner");
             r->bump_tex = colorTexture(0.1f);
             r->bump_tex_mult = 2.5f;
             return r;
         }},
        {"two-sided",
         [] {
             auto r = make<Material2Sided>(L"Two");
             // The back side and the translucency texture stay null, so the record carries both
             // filled and empty optional slots through the archive.
             r->front = layered(L"F");
             r->transparency_tex = colorTexture(0.2f);
             r->translucency = NUtils::Color(0.1f, 0.2f, 0.3f);
             r->transparency = NUtils::Color(0.4f, 0.5f, 0.6f);
             r->translucency_tex_mult = 0.5f;
             r->transparency_tex_mult = 0.25f;
             r->force_1sided = true;
             return r;
         }},
        {"host two-sided",
         [] {
             auto r = make<MaterialSkp2Sided>(L"Skp");
             r->back = layered(L"B");
             r->force_1sided = true;
             return r;
         }},
        {"linked",
         [] {
             auto r = make<MaterialLinked>(L"Link");
             r->linkedMaterial = layered(L"L");
             // The kind has to be set before the text: a new id is of kind 2, and setText does
             // nothing unless the kind is 0 or 1.
             r->id.kind = 1;
             r->id.setText(L"Host material");
             return r;
         }},
        {"environment override",
         [] {
             auto r = make<MaterialOverrideEnvironment>(L"Env");
             r->base_mtl = layered(L"E");
             r->gi_tex = colorTexture(0.3f);
             r->refract_tex = colorTexture(0.4f);
             r->bg_color = NUtils::Color(1, 0, 0);
             r->gi_color = NUtils::Color(0, 1, 0);
             r->reflect_color = NUtils::Color(0, 0, 1);
             r->refract_color = NUtils::Color(1, 1, 0);
             r->bg_tex_mult = 2;
             r->gi_tex_mult = 3;
             r->reflect_tex_mult = 4;
             r->refract_tex_mult = 5;
             // Only two of the four switches are set, so a reader that mixed up their order would
             // produce a record that differs from the original.
             r->override_gi = r->override_refract = true;
             return r;
         }},
        {"displaced",
         [] {
             auto r = make<MaterialDisplaced>(L"Disp");
             r->base_mtl = layered(L"D");
             r->displace_tex = colorTexture(0.5f);
             r->displace_tex_mult = 3;
             r->displace_shift = -1;
             r->displace_edge_length = 2;
             r->displace_max_subdivs = 64;
             r->displace_continuity = 0;
             r->displace_view_dependent = 0;
             r->displace_use_globals = 0;
             return r;
         }},
        {"object exclusion",
         [] {
             auto r = make<MaterialObjectExclusion>(L"Excl");
             r->base_mtl = layered(L"X");
             r->mode = 1;
             // The second name holds a character outside ASCII, which must survive the conversion
             // to archive text and back.
             r->objects = {L"Chair", L"Tisch \u00e4"};
             r->short_circuit = false;
             return r;
         }},
        {"alpha contribution",
         [] {
             auto r = make<MaterialAlphaContribution>(L"Alpha");
             r->base_mtl = layered(L"A");
             r->alpha_tex = colorTexture(0.6f);
             r->alpha_tex_mult = 0.5f;
             r->alpha = 0.75f;
             return r;
         }},
        {"angle blend",
         [] {
             auto r = make<MaterialAngleBlend>(L"Blend");
             r->mtl_one = layered(L"One");
             r->mtl_two = layered(L"Two");
             r->start_angle = 10;
             r->stop_angle = 20;
             return r;
         }},
        {"toon",
         [] {
             auto r = make<MaterialToon>(L"Toon");
             r->base_mtl = layered(L"T");
             r->color = NUtils::Color(0.1f, 0.2f, 0.3f);
             r->width_tex = colorTexture(0.7f);
             r->color_tex = colorTexture(0.8f);
             r->width = 3;
             r->opacity = 0.5f;
             r->distort = 0.25f;
             r->line_units = 0;
             // This switch and its multiplier were added in version 2 and are the last fields in
             // the archive, after the base part, so they also check that the base part is read to
             // its exact end.
             r->do_silhouette_mult = true;
             r->silhouette_mult = 2;
             r->divide_by_distance = true;
             return r;
         }},
    };
    for (const auto& c : cases) {
        const auto original = c.build();
        // Set here for all cases, because the uuid is compared directly below and would otherwise
        // stay at whatever a new record has.
        original->uuid = L"{u}";
        bool ok = false;
        const auto bytes = recordBytes(*original, &ok);
        ASSERT_TRUE(ok) << c.name;
        // Created from the type id, the same way a nested material is created while reading.
        auto back = createMaterial(original->getTypeId());
        auto a = archiveOf(bytes);
        ASSERT_TRUE(back->read(a)) << c.name;
        // The cursor at the end shows that the read consumed the whole record. Leftover bytes
        // would shift whatever follows when the record is nested in another one.
        EXPECT_EQ(a.getReadCursor(), bytes.size()) << c.name;
        EXPECT_TRUE(back->isEqual(original)) << c.name;
        // Equality is checked in both directions, since each call runs on a different object.
        EXPECT_TRUE(original->isEqual(back)) << c.name;
        EXPECT_EQ(back->name, original->name) << c.name;
        EXPECT_EQ(back->uuid, L"{u}") << c.name;
        EXPECT_EQ(recordBytes(*back), bytes) << c.name;
        // A default record of the same kind must differ. This guards the checks above: if isEqual
        // ignored the fields or the read left defaults, comparing equal would prove little.
        EXPECT_FALSE(back->isEqual(createMaterial(original->getTypeId()))) << c.name;
        EXPECT_FALSE(back->isEqual(nullptr)) << c.name;

        // Cut short anywhere, the record is refused.
        for (unsigned keep : {3u, 9u, static_cast<unsigned>(bytes.size() / 2), static_cast<unsigned>(bytes.size()) - 1u}) {
            // Keeping 3 bytes cuts into the four-byte version word, 9 leaves five bytes of the
            // body, and size minus 1 loses just the last byte, so even a record that is complete
            // but for its end must fail.
            auto t = test::truncatedAfter(bytes, keep);
            EXPECT_FALSE(createMaterial(original->getTypeId())->read(t.archive)) << c.name << " " << keep;
        }

        // clone keeps the name, duplicate takes a new one; both are equal and hold their own copies.
        ASSERT_TRUE(getSceneMaterials()->addMaterial(original)) << c.name;
        // The original is in the table by now, so its name is taken. That is what forces duplicate
        // to choose another one, while clone keeps the name regardless.
        auto cloned = original->clone();
        auto duplicated = original->duplicate();
        EXPECT_EQ(cloned->name, original->name) << c.name;
        EXPECT_NE(duplicated->name, original->name) << c.name;
        EXPECT_TRUE(cloned->isEqual(original)) << c.name;
        // The duplicate has a different name and still compares equal, so names take no part in
        // equality.
        EXPECT_TRUE(duplicated->isEqual(original)) << c.name;
    }
}

// Versions refused by each kind: a low half other than 0, and versions it does not read.
TEST_F(Wrappers, RefusedVersionWords) {
    // The version sits in the high half of the word. For kind 3, whose newest version is 3,
    // 0x00040000 is one version too new and 0x00030001 is a known version with a nonzero low half.
    // Version 0 is listed only for some kinds; the table says nothing about it for the others.
    const struct {
        int id;
        std::vector<unsigned> words;
    } cases[] = {
        {3, {0x00000000, 0x00040000, 0x00030001}},
        {4, {0x00020000, 0x00010001, 0x00000000}},
        {5, {0x00040000, 0x00030001, 0x00000000}},
        {6, {0x00020000, 0x00010001}},
        {7, {0x00020000, 0x00010001}},
        {8, {0x00020000, 0x00010001}},
        {9, {0x00030000, 0x00020001, 0x00000000}},
        {10, {0x00040000, 0x00030001}},
        {11, {0x00020000, 0x00010001}},
        {12, {0x00020000, 0x00010001}},
        {13, {0x00030000, 0x00020001, 0x00000000}},
        {14, {0x00030000, 0x00020001}},
    };
    for (const auto& c : cases)
        for (unsigned w : c.words) {
            Bytes b;
            // A base part and 64 zero bytes follow the word, so the archive does not simply end
            // after the version and the refusal is not just a matter of missing data.
            b.u32(w).add(baseRecord("N")).add(std::vector<unsigned char>(64, 0));
            auto a = archiveOf(b.v);
            EXPECT_FALSE(createMaterial(c.id)->read(a)) << c.id << " " << std::hex << w;
        }
}

TEST_F(Wrappers, BumpRecordAndOlderVersions) {
    MaterialBump bump;
    bool ok = true;
    // A failed write yields no bytes at all, not even the version word. The nested material is the
    // missing piece here: it is embedded without a presence byte, so the format has no way to say
    // that it is absent.
    EXPECT_TRUE(recordBytes(bump, &ok).empty());
    EXPECT_FALSE(ok);

    bump.name = L"B";
    bump.base_mtl = layered(L"In");
    // The single zero byte is the presence flag of the texture. The nested material follows it
    // directly as type id and record, with no flag of its own.
    EXPECT_EQ(recordBytes(bump), Bytes().word(3).f32(1).byte(0).add(embedded(bump.base_mtl)).add(baseRecord("B")).v);

    // Makes the name "Taken" occupied for the cases below: version 1 then picks "Taken1", whereas
    // version 2 keeps the stored name even though it is in use.
    ASSERT_TRUE(getSceneMaterials()->addMaterial(layered(L"Taken")));
    const auto nested = embedded(layered(L"In"));
    const struct {
        // Version 1 holds name, image path, multiplier and nested material. Version 2 drops the
        // path for a texture slot, and version 3 moves the name into a base part at the end. The
        // multiplier is 2 in each case so that it differs from the default of 1.
        const char* name;
        std::vector<unsigned char> bytes;
        const wchar_t* readName;
        const wchar_t* bitmapPath;  // null: no texture
    } cases[] = {
        {"v1 empty name and path", Bytes().word(1).text("").text("").f32(2).add(nested).v, L"DefaultMaterial", nullptr},
        {"v1 taken name, a path", Bytes().word(1).text("Taken").text("/maps/b.png").f32(2).add(nested).v, L"Taken1",
         L"/maps/b.png"},
        {"v2 keeps a taken name", Bytes().word(2).text("Taken").f32(2).byte(0).add(nested).v, L"Taken", nullptr},
        {"v3", Bytes().word(3).f32(2).byte(0).add(nested).add(baseRecord("Three", "{3}")).v, L"Three", nullptr},
    };
    for (const auto& c : cases) {
        auto m = std::static_pointer_cast<MaterialBump>(createMaterial(3));
        auto a = archiveOf(c.bytes);
        ASSERT_TRUE(m->read(a)) << c.name;
        EXPECT_EQ(a.getReadCursor(), c.bytes.size()) << c.name;
        EXPECT_EQ(m->name, c.readName) << c.name;
        EXPECT_EQ(m->bump_tex_mult, 2.0f) << c.name;
        ASSERT_TRUE(m->base_mtl) << c.name;
        EXPECT_EQ(m->base_mtl->name, L"In") << c.name;
        if (!c.bitmapPath) {
            EXPECT_FALSE(m->bump_tex) << c.name;
            continue;
        }
        auto bitmap = std::dynamic_pointer_cast<BitmapTexture>(m->bump_tex);
        ASSERT_TRUE(bitmap) << c.name;
        // The texture must equal one created directly from the same path, so the old path field
        // and the normal way of making a bitmap texture give the same result.
        EXPECT_TRUE(bitmap->isEqual(createBitmapTexture(c.bitmapPath))) << c.name;
    }

    // Unknown nested kinds are refused.
    auto unknownTexture = archiveOf(Bytes().word(3).f32(1).byte(1).i32(99).v);
    // The flag 1 announces a texture, and 99 is its type id. In the next case the flag is 0, so
    // the same 99 is read as the id of the nested material.
    EXPECT_FALSE(MaterialBump().read(unknownTexture));
    auto unknownMaterial = archiveOf(Bytes().word(3).f32(1).byte(0).i32(99).v);
    EXPECT_FALSE(MaterialBump().read(unknownMaterial));
}

TEST_F(Wrappers, TwoSidedRecords) {
    Material2Sided two;
    two.name = L"S";
    two.front = layered(L"F");
    const auto bytes = recordBytes(two);
    // The first half is the version 1 layout: two sides, texture, colour, multiplier and switch.
    // The version 2 transparency fields come after it and the version 3 base part last. New fields
    // go at the end of the table, because row order is archive order.
    EXPECT_EQ(bytes, Bytes()
                         .word(3)
                         .byte(1)
                         .add(embedded(two.front))
                         .byte(0)
                         .byte(0)
                         .color(0, 0, 0)
                         .f32(1)
                         .byte(0)
                         .byte(0)
                         .color(0, 0, 0)
                         .f32(1)
                         .add(baseRecord("S"))
                         .v);

    // Version 1 stops after the switch; version 2 before the base part.
    const auto f = embedded(layered(L"F")), b = embedded(layered(L"Bk"));
    const auto v1 = Bytes().word(1).byte(1).add(f).byte(1).add(b).byte(0).color(0.5f, 0, 0).f32(2).byte(1).v;
    auto old = std::static_pointer_cast<Material2Sided>(createMaterial(5));
    // Version 1 stores no name, so the one the record had before the read must still be there
    // afterwards.
    const std::wstring given = old->name;
    auto a1 = archiveOf(v1);
    ASSERT_TRUE(old->read(a1));
    EXPECT_EQ(a1.getReadCursor(), v1.size());
    ASSERT_TRUE(old->front && old->back);
    EXPECT_EQ(old->back->name, L"Bk");
    EXPECT_EQ(old->translucency.r, 0.5f);
    EXPECT_EQ(old->translucency_tex_mult, 2.0f);
    EXPECT_TRUE(old->force_1sided);
    // Not stored in version 1, so the multiplier stays at the 1 it had from its default.
    EXPECT_EQ(old->transparency_tex_mult, 1.0f);
    EXPECT_FALSE(old->transparency_tex);
    EXPECT_EQ(old->name, given);

    // The last zero byte before the texture is the single-sided switch, and the 1 after it flags
    // the transparency texture, stored as texture id 5 and its record.
    const auto v2 = Bytes().word(2).byte(0).byte(0).byte(0).color(0, 0, 0).f32(1).byte(0).byte(1).add(
        Bytes().i32(5).add(recordBytes(*colorTexture(0.1f))).v).color(0, 0, 0.5f).f32(3).v;
    Material2Sided second;
    // A version 2 record has no base part, and the read starts from the current values, so this
    // uuid must survive it.
    second.uuid = L"{keep}";
    auto a2 = archiveOf(v2);
    ASSERT_TRUE(second.read(a2));
    EXPECT_EQ(a2.getReadCursor(), v2.size());
    EXPECT_TRUE(second.transparency_tex);
    EXPECT_EQ(second.transparency.b, 0.5f);
    EXPECT_EQ(second.transparency_tex_mult, 3.0f);
    EXPECT_EQ(second.uuid, L"{keep}");

    // Copies: duplicate and clone copy the sides and share the textures.
    two.translucency_tex = colorTexture(0.3f);
    auto dup = std::static_pointer_cast<Material2Sided>(two.duplicate());
    EXPECT_NE(dup->front.get(), two.front.get());
    // The textures of this kind are marked as shared in the field table, unlike the bump texture,
    // which clone and duplicate copy. Editing a texture through a duplicate therefore also changes
    // the original.
    EXPECT_EQ(dup->translucency_tex.get(), two.translucency_tex.get());
    // The copy constructor shares the nested records, so the two objects differ only in name at
    // first, which equality ignores. The colour changed below is a member held by value and
    // affects this copy alone.
    auto renamed = std::make_shared<Material2Sided>(two);
    renamed->name = L"Other";
    EXPECT_TRUE(renamed->isEqual(std::make_shared<Material2Sided>(two)));
    renamed->translucency.g = 0.1f;
    EXPECT_FALSE(renamed->isEqual(std::make_shared<Material2Sided>(two)));

    // The host kind: the base part's version word directly follows the record's.
    MaterialSkp2Sided skp;
    skp.name = L"K";
    EXPECT_EQ(recordBytes(skp), Bytes().word(1).add(baseRecord("K")).byte(0).byte(0).byte(0).v);
}

TEST_F(Wrappers, LinkedAndInstance) {
    using IdData = MaterialLinked::IdData;
    IdData wood;
    // The order matters: with the kind still at its initial 2, setText would drop the text
    // silently.
    wood.kind = 0;
    wood.setText(L"Wood");
    // After its version the id stores the kind and then one value only: a text for kinds 0 and 1,
    // an int for kind 2.
    EXPECT_EQ(recordBytes(wood), Bytes().word(1).u32(0).text("Wood").v);
    EXPECT_EQ(wood.getNumber(), -1);
    IdData seven;
    seven.setNumber(7);
    EXPECT_EQ(recordBytes(seven), Bytes().word(1).u32(2).i32(7).v);
    EXPECT_TRUE(seven.getText().empty());

    const struct {
        int kindA;
        const wchar_t* textA;
        int kindB;
        const wchar_t* textB;
        bool equal;
    } equality[] = {{0, L"wood", 1, L"Wood", false}, {1, L"Wood", 1, L"WOOD", true}, {0, L"Wood", 0, L"Oak", false}};
    for (const auto& e : equality) {
        IdData x, y;
        x.kind = e.kindA;
        x.setText(e.textA);
        y.kind = e.kindB;
        y.setText(e.textB);
        EXPECT_EQ(x.equals(y), e.equal) << e.kindA << " " << e.kindB;
    }
    IdData bad;
    bad.kind = 3;
    // write takes a non-const reference, which a temporary cannot bind to. Dereferencing the
    // unique_ptr gives an lvalue that lives until the end of this statement.
    EXPECT_FALSE(bad.write(*std::make_unique<QuickArchive>(1)));
    auto badKind = archiveOf(Bytes().word(1).u32(3).i32(0).v);
    EXPECT_FALSE(IdData().read(badKind));

    // A fresh linked material cannot be written: nothing is appended.
    MaterialLinked linked;
    bool ok = true;
    EXPECT_TRUE(recordBytes(linked, &ok).empty());
    EXPECT_FALSE(ok);
    // Everything after the version word is well formed, so the refusal comes from version 2 alone;
    // this kind reads only version 1.
    auto v2 = archiveOf(Bytes().word(2).add(recordBytes(wood)).add(embedded(layered(L"L"))).add(baseRecord("N")).v);
    linked.linkedMaterial = layered(L"Was");
    EXPECT_FALSE(linked.read(v2));
    // The refused read has already put the nested material back to null, so "Was" is gone. A
    // caller cannot count on the old contents after a failed read of this kind.
    EXPECT_FALSE(linked.linkedMaterial);
    EXPECT_EQ(linked.id.getNumber(), 0);
    // Occupies the record's name in the table, so that duplicate has to find another.
    ASSERT_TRUE(getSceneMaterials()->addMaterial(layered(linked.name)));
    EXPECT_NE(linked.duplicate()->name, linked.name);
    // The linked record and, further down, the instance both write to this stream; it is checked
    // once, at the end of the test. The linked record gets a nested material first, so its silence
    // is not due to having nothing to write.
    std::wostringstream none;
    SceneXMLWriter w(&none);
    linked.linkedMaterial = layered(L"L");
    linked.writeXml(&w, L"");

    // The instance keeps only its base part; it equals nothing, itself included.
    auto source = layered(L"Src");
    auto instance = std::make_shared<MaterialInstance>(std::shared_ptr<BaseMaterial>(source));
    EXPECT_EQ(instance->name, L"Src");
    // The instance holds the very same object, not a copy, and takes over its name.
    EXPECT_EQ(instance->source, source);
    instance->uuid = L"{i}";
    const auto bytes = recordBytes(*instance);
    EXPECT_EQ(bytes, Bytes().word(1).add(baseRecord("Src", "{i}")).v);
    auto back = std::static_pointer_cast<MaterialInstance>(createMaterial(4));
    auto a = archiveOf(bytes);
    ASSERT_TRUE(back->read(a));
    EXPECT_EQ(back->name, L"Src");
    // The source is not archived, so an instance read back has a name and uuid but stands for
    // nothing until a source is assigned.
    EXPECT_FALSE(back->source);
    EXPECT_FALSE(instance->isEqual(instance));
    ASSERT_TRUE(getSceneMaterials()->addMaterial(source));
    // The name is kept although the table already holds "Src", unlike the duplicates of the other
    // records tested above.
    EXPECT_EQ(instance->duplicate()->name, L"Src");
    instance->writeXml(&w, L"");
    EXPECT_TRUE(none.str().empty());
}

TEST_F(Wrappers, EnvironmentOverrideDisplacedExclusionAlpha) {
    MaterialOverrideEnvironment env;
    env.name = L"E";
    env.gi_tex = colorTexture(0.1f);
    const auto tex = Bytes().i32(5).add(recordBytes(*env.gi_tex)).v;
    Bytes expected;
    // The zero bytes are the flags of the nested material and the background texture; the 1
    // belongs to the GI texture, which is third. Reflection and refraction follow, both empty.
    expected.word(1).add(baseRecord("E")).byte(0).byte(0).byte(1).add(tex).byte(0).byte(0);
    for (int i = 0; i < 4; ++i) expected.color(0, 0, 0);
    for (int i = 0; i < 4; ++i) expected.f32(1);
    expected.byte(0).byte(0).byte(0).byte(0);
    EXPECT_EQ(recordBytes(env), expected.v);

    // Displacement version 1 reads the multiplier only.
    auto d1 = archiveOf(Bytes().word(1).add(baseRecord("D")).byte(0).byte(0).f32(3).v);
    MaterialDisplaced d;
    // Version 1 does not store the shift, and the read resets it to 0 instead of keeping this 5.
    // The two-sided kinds behave differently, as they read over their current values.
    d.displace_shift = 5;
    ASSERT_TRUE(d.read(d1));
    EXPECT_EQ(d.displace_tex_mult, 3.0f);
    EXPECT_EQ(d.displace_shift, 0.0f);
    EXPECT_EQ(d.displace_max_subdivs, 256);
    MaterialDisplaced empty;
    empty.name = L"D";
    EXPECT_EQ(recordBytes(empty),
              Bytes().word(2).add(baseRecord("D")).byte(0).byte(0).f32(1).f32(0).f32(4).i32(256).i32(1).i32(1).i32(1).v);

    // Exclusion: older versions keep the base part and the short-circuit switch.
    const struct {
        const char* name;
        std::vector<unsigned char> bytes;
        const wchar_t* readName;
        bool shortCircuit;
    } older[] = {
        {"v1", Bytes().word(1).i32(2).byte(0).u32(1).text("Lamp").v, L"Before", true},
        {"v2", Bytes().word(2).i32(2).byte(0).u32(1).text("Lamp").add(baseRecord("Two")).v, L"Two", true},
        {"v3", Bytes().word(3).i32(2).byte(0).u32(1).text("Lamp").add(baseRecord("Three")).byte(0).v, L"Three", false},
    };
    for (const auto& c : older) {
        MaterialObjectExclusion x;
        x.name = L"Before";
        auto a = archiveOf(c.bytes);
        ASSERT_TRUE(x.read(a)) << c.name;
        EXPECT_EQ(x.name, c.readName) << c.name;
        EXPECT_EQ(x.short_circuit, c.shortCircuit) << c.name;
        EXPECT_EQ(x.mode, 2) << c.name;
        ASSERT_EQ(x.objects.size(), 1u) << c.name;
        EXPECT_EQ(x.objects[0], L"Lamp") << c.name;
    }
    // The list claims 0x40000000 entries, over a billion, but only one follows. The read has to
    // fail on such a count.
    auto huge = archiveOf(Bytes().word(3).i32(0).byte(0).u32(0x40000000).text("A").v);
    EXPECT_FALSE(MaterialObjectExclusion().read(huge));
    auto x = make<MaterialObjectExclusion>(L"X");
    x->objects = {L"Chair", L"Table"};
    auto y = std::static_pointer_cast<MaterialObjectExclusion>(x->clone());
    // Differing letter case is still equal, but the same names in another order are not.
    y->objects = {L"CHAIR", L"table"};
    EXPECT_TRUE(y->isEqual(x));
    y->objects = {L"Table", L"Chair"};
    EXPECT_FALSE(y->isEqual(x));

    // Alpha: the multiplier before the alpha in the archive.
    MaterialAlphaContribution alpha;
    alpha.name = L"A";
    // Two different values, so swapping the multiplier and the alpha would change the bytes.
    alpha.alpha_tex_mult = 2;
    alpha.alpha = 3;
    EXPECT_EQ(recordBytes(alpha), Bytes().word(1).add(baseRecord("A")).byte(0).byte(0).f32(2).f32(3).v);
}

TEST_F(Wrappers, CopiesShareOrOwnNestedRecords) {
    auto toon = make<MaterialToon>(L"T");
    toon->base_mtl = layered(L"Inner");
    toon->width_tex = colorTexture(0.1f);
    ASSERT_TRUE(getSceneMaterials()->addMaterial(toon->base_mtl));
    auto cloned = std::static_pointer_cast<MaterialToon>(toon->clone());
    EXPECT_EQ(cloned->name, L"T");
    // The nested "Inner" is in the table, so its duplicate must take another name, though the toon
    // record itself keeps its own. This is where a toon clone departs from that of the other
    // kinds.
    EXPECT_NE(cloned->base_mtl->name, L"Inner");
    EXPECT_NE(cloned->width_tex.get(), toon->width_tex.get());
    // Plain copying shares the nested records; only clone and duplicate make new ones.
    MaterialToon plain(*toon);
    EXPECT_EQ(plain.base_mtl.get(), toon->base_mtl.get());
    EXPECT_EQ(plain.width_tex.get(), toon->width_tex.get());

    auto bump = make<MaterialBump>(L"B");
    bump->base_mtl = layered(L"M");
    bump->bump_tex = colorTexture(0.2f);
    for (const auto& copy : {bump->clone(), bump->duplicate()}) {
        auto b = std::static_pointer_cast<MaterialBump>(copy);
        EXPECT_NE(b->base_mtl.get(), bump->base_mtl.get());
        EXPECT_NE(b->bump_tex.get(), bump->bump_tex.get());
    }

    // Toon version 1 keeps the silhouette defaults; the body is 68 bytes besides the base part.
    MaterialToon fresh;
    fresh.name = L"T";
    const auto bytes = recordBytes(fresh);
    // The 68 bytes are 5 presence flags, 11 floats (44), one colour (12), 2 switches, and the
    // version 2 pair of a switch and a float (5). The leading 4 are the version word. Adding a
    // field changes this sum.
    EXPECT_EQ(bytes.size(), 4 + 68 + baseRecord("T").size());
    auto v1bytes = bytes;
    // The word 0x00020000 is stored low byte first, as 00 00 02 00, so index 2 holds the version.
    // Dropping the last 5 bytes then removes the silhouette switch and its float, which leaves a
    // proper version 1 record.
    v1bytes[2] = 1;
    v1bytes.resize(v1bytes.size() - 5);
    MaterialToon old;
    // Set to true so the check below can tell a reset to the default from a field left alone.
    old.do_silhouette_mult = true;
    auto a = archiveOf(v1bytes);
    ASSERT_TRUE(old.read(a));
    EXPECT_FALSE(old.do_silhouette_mult);
    EXPECT_EQ(old.silhouette_mult, 1.5f);
    auto blue = std::make_shared<MaterialToon>(fresh);
    blue->color.b = 0.5f;
    EXPECT_FALSE(blue->isEqual(std::make_shared<MaterialToon>(fresh)));
}

// Angle-blend records compare by the values of their nested materials.
TEST_F(Wrappers, AngleBlendEqualsItsCloneAndArchivedCopy) {
    auto blend = make<MaterialAngleBlend>(L"Blend");
    blend->mtl_one = layered(L"One");
    auto cloned = blend->clone();
    EXPECT_TRUE(cloned->isEqual(blend));
    auto copy = std::make_shared<MaterialAngleBlend>(*blend);
    EXPECT_TRUE(copy->isEqual(blend));
    const auto bytes = recordBytes(*blend);
    auto back = createMaterial(12);
    auto a = archiveOf(bytes);
    ASSERT_TRUE(back->read(a));
    EXPECT_TRUE(back->isEqual(blend));
    // The clone owns its nested material, so this edit does not reach the original. If the two
    // shared it, both would change together and still compare equal.
    std::static_pointer_cast<MaterialLayeredBRDF>(std::static_pointer_cast<MaterialAngleBlend>(cloned)->mtl_one)
        ->double_sided = 0;
    EXPECT_FALSE(cloned->isEqual(blend));
}

TEST_F(Wrappers, ReferenceArchivesTheTableMaterial) {
    auto table = getSceneMaterials();
    auto target = layered(L"Target");
    target->uuid = L"{T}";
    ASSERT_TRUE(table->addMaterial(target));

    auto ref = make<MaterialReference>(L"Ref");
    ref->referenced_uuid = L"{U}";  // not in the table
    // The cached material is deliberately wrong. The write looks the uuid up in the table, finds
    // nothing, stores a 0 flag instead of the cached record and clears the cache.
    ref->referenced_mtl = layered(L"Stale");
    EXPECT_EQ(recordBytes(*ref), Bytes().word(2).add(baseRecord("Ref")).text("{U}").byte(0).v);
    EXPECT_FALSE(ref->referenced_mtl);

    // The table's UUID in other letter case names the same material, which the record takes along.
    ref->referenced_uuid = L"{t}";
    // The uuid is written as the reference spells it, "{t}", not as the table's material does.
    EXPECT_EQ(recordBytes(*ref), Bytes().word(2).add(baseRecord("Ref")).text("{t}").byte(1).add(embedded(target)).v);
    EXPECT_EQ(ref->referenced_mtl, target);

    ref->referenced_uuid = L"{T}";
    const auto bytes = recordBytes(*ref);
    EXPECT_EQ(bytes, Bytes().word(2).add(baseRecord("Ref")).text("{T}").byte(1).add(embedded(target)).v);
    EXPECT_EQ(ref->referenced_mtl, target);
    auto back = std::static_pointer_cast<MaterialReference>(createMaterial(13));
    auto a = archiveOf(bytes);
    ASSERT_TRUE(back->read(a));
    EXPECT_EQ(back->referenced_uuid, L"{T}");
    ASSERT_TRUE(back->referenced_mtl);
    // Reading restores a separate copy from the embedded record and does not link to the table's
    // object, even though that one is present under the same uuid.
    EXPECT_NE(back->referenced_mtl, target);
    EXPECT_TRUE(back->referenced_mtl->isEqual(target));
    EXPECT_TRUE(back->isEqual(ref));

    // Version 1 ends with the uuid and has neither flag nor embedded material.
    auto v1 = archiveOf(Bytes().word(1).add(baseRecord("Old")).text("{x}").v);
    MaterialReference old;
    ASSERT_TRUE(old.read(v1));
    EXPECT_EQ(old.referenced_uuid, L"{x}");

    // Uuids that differ only in case are equal, unknown or naming the table's material; equal
    // materials under other uuids are not.
    auto a1 = make<MaterialReference>(L"A"), a2 = make<MaterialReference>(L"B");
    a1->referenced_uuid = L"{abc}";
    a2->referenced_uuid = L"{ABC}";
    EXPECT_TRUE(a1->isEqual(a2));
    a1->referenced_uuid = L"{t}";
    a2->referenced_uuid = L"{T}";
    EXPECT_TRUE(a1->isEqual(a2));
    EXPECT_TRUE(a2->isEqual(a1));
    // Equal in value to the first target, as only name and uuid differ. The two references must
    // still be unequal because they name different uuids.
    auto twin = layered(L"Twin");
    twin->uuid = L"{W}";
    ASSERT_TRUE(table->addMaterial(twin));
    a1->referenced_uuid = L"{T}";
    a2->referenced_uuid = L"{W}";
    EXPECT_FALSE(a1->isEqual(a2));

    auto dup = std::static_pointer_cast<MaterialReference>(ref->duplicate());
    EXPECT_EQ(dup->name, L"Ref");
    // The original's cache is filled at this point, but the duplicate starts without one until it
    // is written itself.
    EXPECT_FALSE(dup->referenced_mtl);
}

// A table material that holds a reference to itself: writing and comparing end with false.
TEST_F(Wrappers, ReferenceCyclesEndWithFalse) {
    auto table = getSceneMaterials();
    auto loop = make<MaterialBump>(L"Loop");
    loop->uuid = L"{loop}";
    auto ref = make<MaterialReference>(L"Ref");
    ref->referenced_uuid = L"{loop}";
    // Closes the loop through the table: the bump owns the reference, and the reference finds the
    // bump again by its uuid.
    loop->base_mtl = ref;
    ASSERT_TRUE(table->addMaterial(loop));

    QuickArchive archive(1);
    // The write goes from the bump to the reference, to the bump found in the table, and to the
    // same reference again. That second visit answers false, and the failure travels back out
    // through each level.
    EXPECT_FALSE(loop->write(archive));
    // The cache must not be left set after the failure: bump and reference would then own each
    // other through shared pointers and never be freed.
    EXPECT_FALSE(ref->referenced_mtl);
    // Even the same object compares unequal to itself here, because comparing the bump it names
    // arrives back at this reference.
    EXPECT_FALSE(ref->isEqual(ref));
    EXPECT_FALSE(loop->isEqual(loop));

    // Through two materials as well.
    auto other = make<MaterialAngleBlend>(L"Other");
    other->uuid = L"{other}";
    auto toLoop = make<MaterialReference>(L"ToLoop");
    toLoop->referenced_uuid = L"{loop}";
    other->mtl_one = toLoop;
    // The chain is now other, toLoop, loop, ref and back to other, so the repeated reference turns
    // up only after a second reference has been passed.
    ref->referenced_uuid = L"{other}";
    ASSERT_TRUE(table->addMaterial(other));
    QuickArchive second(1);
    EXPECT_FALSE(other->write(second));
    EXPECT_FALSE(toLoop->isEqual(toLoop));
}

TEST_F(Wrappers, NestedWrapperXml) {
    // Bump A over bump B: B's asset under /A/B first, then A's referring to it.
    auto a = make<MaterialBump>(L"A");
    // The inner bump has no nested material of its own. That would stop an archive write, but the
    // XML is still produced.
    a->base_mtl = make<MaterialBump>(L"B");
    EXPECT_EQ(assetsXml(*a), test::readGolden("scene/testdata/materials/bump_over_bump.xml"));

    // A tree of every kind with XML of its own.
    auto two = make<Material2Sided>(L"Sides");
    two->front = layered(L"Front");
    two->translucency_tex = colorTexture(0.5f);
    auto skp = make<MaterialSkp2Sided>(L"Host");
    skp->back = two;
    auto alpha = make<MaterialAlphaContribution>(L"Alpha");
    alpha->base_mtl = skp;
    alpha->alpha_tex = colorTexture(0.25f);
    auto exclusion = make<MaterialObjectExclusion>(L"Excl");
    exclusion->base_mtl = alpha;
    exclusion->mode = 1;
    // The ampersand and quotes are markup characters in XML, so this name exercises their
    // escaping.
    exclusion->objects = {L"Chair", L"Table & \"Lamp\""};
    auto toon = make<MaterialToon>(L"Toon");
    toon->base_mtl = exclusion;
    toon->width_tex = colorTexture(0.75f);
    auto displaced = make<MaterialDisplaced>(L"Disp");
    displaced->base_mtl = layered(L"Stone");
    auto env = make<MaterialOverrideEnvironment>(L"Env");
    env->base_mtl = displaced;
    // Joins two branches: toon, exclusion, alpha, host two-sided and two-sided down to "Front" on
    // one side, and environment override and displaced down to "Stone" on the other.
    auto blend = make<MaterialAngleBlend>(L"Blend");
    blend->mtl_one = toon;
    blend->mtl_two = env;
    EXPECT_EQ(assetsXml(*blend), test::readGolden("scene/testdata/materials/wrappers.xml"));

    // Pass-through kinds: the environment override writes its nested material at the same parent
    // path, the displaced record under its own path; references, instances and links write nothing.
    EXPECT_EQ(assetsXml(*env), assetsXml(*displaced));
    EXPECT_NE(assetsXml(*displaced).find(L"url=\"/Disp/Stone\""), std::wstring::npos);
    // The closing quote is part of the search text, so "/Disp/Stone" does not match. The displaced
    // record adds its name to the path of its nested material but has no asset of its own.
    EXPECT_EQ(assetsXml(*displaced).find(L"url=\"/Disp\""), std::wstring::npos);
    MaterialReference reference;
    // A displaced record without a nested material has nothing to pass through, so it serves as
    // the empty output that the reference is compared with.
    MaterialDisplaced nothing;
    EXPECT_EQ(assetsXml(reference), assetsXml(nothing));
}

} // namespace
} // namespace KelNyraCore
