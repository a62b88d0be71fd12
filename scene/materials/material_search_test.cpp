/*
 * Checks the material searches and bitmap walks on small trees built in memory, where each test
 * links a few records by hand and compares the exact materials or files, order included.
 * References resolve by UUID through the process-wide material table, so the point at which a test
 * files a material there decides what its later lines see. The walks append to the caller's list
 * and answer its whole size, so a test clears the list or counts what earlier walks left in it.
 * The last test covers the table itself: its default material, references made by name, and the
 * merging of one name filed under two UUIDs.
 */
#include "scene/materials/material_search.h"

#include <gtest/gtest.h>

#include "scene/materials/brdfs.h"
#include "scene/materials/material_test_support.h"
#include "scene/materials/materials.h"
#include "scene/materials/scene_materials.h"
#include "scene/materials/wrappers.h"
#include "scene/factories.h"
#include "scene/textures/bitmap_files.h"
#include "scene/textures/bitmap_uvw.h"
#include "scene/textures/textures.h"

namespace KelNyraCore {
namespace {

using MaterialPtr = std::shared_ptr<BaseMaterial>;
using Files = std::vector<std::wstring>;

// Builds a record whose only set field is its name. Its UUID stays empty, so a test that files the
// material under a known UUID sets that first.
template <typename R>
std::shared_ptr<R> make(const std::wstring& name) {
    auto r = std::make_shared<R>();
    r->name = name;
    return r;
}

std::shared_ptr<BaseTexture> bitmap(const std::wstring& file) { return createBitmapTexture(file); }

// A material left in the table by another test could answer a reference here and change a result,
// so the table is cleared around each test.
class MaterialSearch : public test::EmptyMaterialTable {};

TEST_F(MaterialSearch, FindMaterialOfType) {
    auto inner = make<MaterialLayeredBRDF>(L"L");
    auto innerBump = make<MaterialBump>(L"B2");
    innerBump->base_mtl = inner;
    auto bump = make<MaterialBump>(L"B");
    bump->base_mtl = innerBump;
    // The search passes through both bumps, B and then B2, to reach the layered material (type id
    // 1).
    EXPECT_EQ(findMaterialOfType(bump, 1), std::vector<MaterialPtr>{inner});
    // B2 is a bump too, but a match ends the search on its branch, so only the outer bump is
    // listed.
    EXPECT_EQ(findMaterialOfType(bump, 3), std::vector<MaterialPtr>{bump});
    EXPECT_TRUE(findMaterialOfType(nullptr, 1).empty());

    auto front = make<MaterialLayeredBRDF>(L"F"), back = make<MaterialLayeredBRDF>(L"K");
    auto two = make<Material2Sided>(L"S");
    two->front = front;
    two->back = back;
    // The parentheses around the expected list are needed: the macro would otherwise split its
    // arguments at the comma between the braces.
    EXPECT_EQ(findMaterialOfType(two, 1), (std::vector<MaterialPtr>{front, back}));

    // A reference is searched through the table, else through its cached material.
    auto ref = make<MaterialReference>(L"R");
    // No material is filed under this UUID yet and the reference caches none, so there is nothing
    // to search.
    ref->referenced_uuid = L"{none}";
    EXPECT_TRUE(findMaterialOfType(ref, 1).empty());
    ref->referenced_mtl = front;
    EXPECT_EQ(findMaterialOfType(ref, 1), std::vector<MaterialPtr>{front});
    // Once `back` is filed under the UUID the reference names, the table's material wins, although
    // the cache still holds `front`.
    back->uuid = L"{none}";
    ASSERT_TRUE(getSceneMaterials()->addMaterial(back));
    EXPECT_EQ(findMaterialOfType(ref, 1), std::vector<MaterialPtr>{back});

    EXPECT_EQ(getMaterialName(bump), L"B");
    EXPECT_EQ(getMaterialName(nullptr), L"");
}

TEST_F(MaterialSearch, FindParentMaterial) {
    auto layered = make<MaterialLayeredBRDF>(L"L");
    auto bump = make<MaterialBump>(L"B");
    bump->base_mtl = layered;
    auto displaced = make<MaterialDisplaced>(L"D");
    displaced->base_mtl = bump;
    // The answer is the direct holder of the target, not the root: with D over B over L, the
    // parent of L is B from either root.
    EXPECT_EQ(findParentMaterial(layered, bump), bump);
    EXPECT_EQ(findParentMaterial(layered, displaced), bump);
    EXPECT_EQ(findParentMaterial(bump, displaced), displaced);
    EXPECT_FALSE(findParentMaterial(nullptr, displaced));
    EXPECT_FALSE(findParentMaterial(layered, nullptr));
    // The front slot is empty and the target sits in the back, which is the second slot, so it is
    // not found.
    auto two = make<Material2Sided>(L"S");
    two->back = layered;
    EXPECT_FALSE(findParentMaterial(layered, two));
    auto blend = make<MaterialAngleBlend>(L"A");
    // The same rule holds for a blend: a target in `mtl_two` lies outside the chain of first
    // slots.
    blend->mtl_two = layered;
    EXPECT_FALSE(findParentMaterial(layered, blend));
}

// Materials that lead back to themselves through references: every search and walk ends.
TEST_F(MaterialSearch, ReferenceCyclesEnd) {
    auto table = getSceneMaterials();
    auto loop = make<MaterialAlphaContribution>(L"Loop");
    loop->uuid = L"{loop}";
    loop->alpha_tex = bitmap(L"/maps/alpha.png");
    auto ref = make<MaterialReference>(L"Ref");
    ref->referenced_uuid = L"{loop}";
    // This closes the cycle: `loop` holds `ref`, and `ref` names `loop` by UUID. It takes effect
    // only once `loop` is in the table.
    loop->base_mtl = ref;
    ASSERT_TRUE(table->addMaterial(loop));

    EXPECT_TRUE(findMaterialOfType(loop, 1).empty());
    // Type id 13 is the reference itself, so it is a match and is not resolved further.
    EXPECT_EQ(findMaterialOfType(loop, 13), std::vector<MaterialPtr>{ref});
    EXPECT_EQ(findMaterialOfType(ref, 11), std::vector<MaterialPtr>{loop});
    Files files;
    // The walk goes from `ref` to `loop` and back to `ref`, yet the alpha texture is listed once
    // because the second visit adds nothing.
    EXPECT_EQ(collectMaterialBitmapFiles(ref, files), 1u);
    EXPECT_EQ(files, Files{L"/maps/alpha.png"});
    // The UUID is matched without regard to case: `{LOOP}` finds the reference to `{loop}`.
    EXPECT_EQ(table->findReferencesTo(L"{LOOP}").size(), 1u);
    table->mergeDuplicateUuids();
    // The target is nowhere in the tree, so no match can stop the walk early.
    EXPECT_FALSE(findParentMaterial(make<MaterialLayeredBRDF>(L"X"), loop));

    // A wrapper that holds itself (built in memory) ends too.
    auto self = make<MaterialBump>(L"Self");
    self->base_mtl = self;
    EXPECT_TRUE(findMaterialOfType(self, 1).empty());
    // The list still holds the alpha file from the walk above; the size of 1 means that `self`
    // added nothing.
    EXPECT_EQ(collectMaterialBitmapFiles(self, files), 1u);
    EXPECT_FALSE(findParentMaterial(loop, self));
    // A record that holds a shared pointer to itself would never be freed, so the link is cut by
    // hand. The link from `loop` to `ref` is dropped too, so a pointer back to `loop` cached in
    // `ref` cannot keep both alive.
    self->base_mtl.reset();
    loop->base_mtl.reset();
}

TEST_F(MaterialSearch, BitmapWalks) {
    auto diffuse = std::make_shared<Diffuse_BRDF>();
    diffuse->colorTexture = bitmap(L"/maps/wood.png");
    auto phong = std::make_shared<Phong_BRDF>();
    phong->amountTexture = bitmap(L"/maps/wood.png");
    auto invert = std::make_shared<InvertTexture>();
    invert->texture = bitmap(L"/maps/inv.png");
    phong->colorTexture = invert;
    auto layered = make<MaterialLayeredBRDF>(L"L");
    layered->brdfs = {diffuse, phong};
    Files files;
    // The diffuse layer gives wood. The Phong layer then gives its colour texture, reached through
    // the invert texture, before its amount texture, so wood comes first and last.
    EXPECT_EQ(collectMaterialBitmapFiles(layered, files), 3u);
    EXPECT_EQ(files, (Files{L"/maps/wood.png", L"/maps/inv.png", L"/maps/wood.png"}));

    // Wrapper order: the environment override walks its nested material first, then bg, gi,
    // reflection and refraction; the toon its nested material, then opacity, colour, width, distortion.
    auto env = make<MaterialOverrideEnvironment>(L"E");
    env->base_mtl = layered;
    // `gi_tex` is set before `bg_tex`, and below `width_tex` before `opacity_tex`, so the expected
    // order can come only from the walk and not from the order of assignment.
    env->gi_tex = bitmap(L"gi");
    env->bg_tex = bitmap(L"bg");
    auto toon = make<MaterialToon>(L"T");
    toon->base_mtl = env;
    toon->width_tex = bitmap(L"width");
    toon->opacity_tex = bitmap(L"opacity");
    files.clear();
    collectMaterialBitmapFiles(toon, files);
    EXPECT_EQ(files, (Files{L"/maps/wood.png", L"/maps/inv.png", L"/maps/wood.png", L"bg", L"gi", L"opacity", L"width"}));

    // Textures: sub-textures of every kind; a bitmap texture without a bitmap buffer adds nothing.
    auto blend = std::make_shared<BlendTexture>();
    blend->color_a = bitmap(L"a");
    auto checker = std::make_shared<CheckerTexture>();
    checker->black_color = bitmap(L"b");
    blend->color_b = checker;
    auto empty = std::make_shared<BitmapTexture>();
    auto fresnel = std::make_shared<FresnelTexture>();
    fresnel->white_color_tex = blend;
    fresnel->black_color_tex = empty;
    files.clear();
    // The white side is walked into the blend, giving `a`, and on into the checker in its second
    // slot, giving `b`. The black side has no bitmap, so the count stays 2.
    EXPECT_EQ(collectTextureBitmapFiles(fresnel, files), 2u);
    EXPECT_EQ(files, (Files{L"a", L"b"}));

    // A reference walks the table's material only, never its cache.
    auto ref = make<MaterialReference>(L"R");
    ref->referenced_uuid = L"{x}";
    ref->referenced_mtl = layered;
    files.clear();
    // The cached material has three files, but nothing is filed under `{x}`, so the walk finds
    // none. `findMaterialOfType` would fall back to the cache here.
    EXPECT_EQ(collectMaterialBitmapFiles(ref, files), 0u);
    layered->uuid = L"{x}";
    ASSERT_TRUE(getSceneMaterials()->addMaterial(layered));
    EXPECT_EQ(collectMaterialBitmapFiles(ref, files), 3u);
}

TEST_F(MaterialSearch, DefaultMaterialAndReferences) {
    auto table = getSceneMaterials();
    table->addDefaultMaterial();
    // The second call must add nothing, so the count stays 1.
    table->addDefaultMaterial();
    EXPECT_EQ(table->getCount(), 1);
    auto d = std::dynamic_pointer_cast<MaterialLayeredBRDF>(table->getDefaultMaterial());
    ASSERT_TRUE(d);
    ASSERT_EQ(d->brdfs.size(), 1u);
    EXPECT_EQ(d->brdfs[0]->getTypeId(), Diffuse_BRDF::TypeId);
    EXPECT_EQ(d->brdfs[0]->name, L"Diffuse");

    auto wood = make<MaterialLayeredBRDF>(L"Wood");
    wood->uuid = L"{b}";
    ASSERT_TRUE(table->addMaterial(wood));
    EXPECT_EQ(table->createReference(L"Wood")->referenced_uuid, L"{b}");
    // An unknown name still gives a reference record, but one with an empty UUID.
    EXPECT_TRUE(table->createReference(L"Stone")->referenced_uuid.empty());

    // A stored table that files Wood under two UUIDs: merging keeps the greater, {b}, and points
    // the reference to {A} at it.
    auto holder = make<MaterialBump>(L"Holder");
    auto toA = make<MaterialReference>(L"ToA");
    toA->referenced_uuid = L"{A}";
    holder->base_mtl = toA;
    QuickArchive stored(1);
    // The version, 2, sits in the upper half of the word. The number of materials follows, then
    // each material's type id and record.
    stored.writeUInt(2u << 16);
    stored.writeUInt(2);
    for (const MaterialPtr& m : {MaterialPtr(wood), MaterialPtr(holder)}) {
        stored.writeInt(m->getTypeId());
        ASSERT_TRUE(m->write(stored));
    }
    // Three pairs of UUID and name follow for only two materials, which is how Wood comes to have
    // two UUIDs.
    stored.writeUInt(3);
    for (const wchar_t* text : {L"{A}", L"Wood", L"{b}", L"Wood", L"{h}", L"Holder"}) stored.writeWString(text);
    ASSERT_TRUE(table->read(stored));
    EXPECT_EQ(table->findReferencesTo(L"{a}").size(), 1u);
    table->mergeDuplicateUuids();
    EXPECT_EQ(table->uuids().size(), 2u);
    EXPECT_EQ(table->uuids().count(L"{A}"), 0u);
    // The table has read new records from the archive, so the result is looked up by name;
    // `holder` and `toA` are only the source of the bytes.
    auto merged = std::static_pointer_cast<MaterialReference>(
        std::static_pointer_cast<MaterialBump>(table->findMaterial(L"Holder"))->base_mtl);
    EXPECT_EQ(merged->referenced_uuid, L"{b}");
    // Merging must renew the cached pointer as well as the UUID, so that both lead to the Wood
    // that was kept.
    EXPECT_EQ(merged->referenced_mtl, table->findMaterial(L"Wood"));
    EXPECT_EQ(table->findUuidOfName(L"Holder"), L"{h}");
}

} // namespace
} // namespace KelNyraCore
