/*
 * Builds small material trees in memory, turns them into XML with materialAssetsToXml and checks
 * the text: the whole of it, the list of asset urls, or single fragments. The url list carries
 * most of the checks, since its order shows that textures, layers and nested materials come before
 * the asset that uses them. Names are fixed by the helpers, so the expected urls can be written
 * out in full.
 */
#include "scene/materials/material_assets.h"

#include <gtest/gtest.h>

#include "scene/materials/brdfs.h"
#include "scene/materials/material_test_support.h"
#include "scene/materials/materials.h"
#include "scene/materials/scene_materials.h"
#include "scene/materials/wrappers.h"
#include "scene/test_support.h"
#include "scene/textures/textures.h"

namespace KelNyraCore {
namespace {

using MaterialPtr = std::shared_ptr<BaseMaterial>;

// A material's constructor takes a generated unique name; replacing it with a fixed one makes the
// urls predictable.
template <typename R>
std::shared_ptr<R> make(const std::wstring& name) {
    auto r = std::make_shared<R>();
    r->name = name;
    return r;
}

// The smallest material that yields an asset: with the name "L" it gives "/L/D" for its one layer
// and then "/L".
std::shared_ptr<MaterialLayeredBRDF> layered(const std::wstring& name) {
    auto m = make<MaterialLayeredBRDF>(name);
    auto d = std::make_shared<Diffuse_BRDF>();
    d->name = L"D";
    m->brdfs = {d};
    return m;
}

std::shared_ptr<BaseTexture> color(float r) { return std::make_shared<AColorTexture>(NUtils::AColor(r, r, r, 1)); }

// The urls of the document's assets, in order.
std::vector<std::wstring> urls(const std::wstring& xml) {
    std::vector<std::wstring> out;
    for (std::size_t at = xml.find(L"url=\""); at != std::wstring::npos; at = xml.find(L"url=\"", at + 1)) {
        // The searched text url=" is five characters long, so `start` is the first character of
        // the value, which runs to the next quote.
        const std::size_t start = at + 5;
        out.push_back(xml.substr(start, xml.find(L'"', start) - start));
    }
    return out;
}

bool has(const std::wstring& xml, const std::wstring& text) { return xml.find(text) != std::wstring::npos; }

class MaterialAssets : public test::EmptyMaterialTable {};

// The instance does hold a layered material, but the type search has no nested materials for that
// kind and so does not reach it.
TEST_F(MaterialAssets, KindsWithoutLayeredMaterialGiveAnEmptyElement) {
    auto single = std::make_shared<MaterialSingleBRDF>();
    single->brdf = std::make_shared<Diffuse_BRDF>();
    for (const MaterialPtr& m : {MaterialPtr(single), MaterialPtr(std::make_shared<MaterialMulti>()),
                                 MaterialPtr(std::make_shared<MaterialInstance>(MaterialPtr(layered(L"L")))),
                                 MaterialPtr()})
        EXPECT_EQ(materialAssetsToXml(m), L"  <Assets>\n  </Assets>\n");
}

// A tree of every merged wrapper around one layered material becomes one flattened asset.
TEST_F(MaterialAssets, WrappersMergeIntoTheFlattenedAsset) {
    // Built from the inside out. From the top the chain is B, InnerBump, Disp, Env, X, Alpha, L.
    auto alpha = make<MaterialAlphaContribution>(L"Alpha");
    alpha->base_mtl = layered(L"L");
    alpha->alpha_tex = color(0.1f);
    auto exclusion = make<MaterialObjectExclusion>(L"X");
    exclusion->base_mtl = alpha;
    exclusion->mode = 2;
    auto env = make<MaterialOverrideEnvironment>(L"Env");
    env->base_mtl = exclusion;
    env->refract_tex = color(0.2f);
    env->bg_color = NUtils::Color(1, 0, 0);
    auto displaced = make<MaterialDisplaced>(L"Disp");
    displaced->base_mtl = env;
    auto inner = make<MaterialBump>(L"InnerBump");
    inner->base_mtl = displaced;
    // 9 is a marker that must not turn up in the output. The inner bump is still passed through on
    // the way to the wrappers below it.
    inner->bump_tex_mult = 9;
    auto bump = make<MaterialBump>(L"B");
    bump->base_mtl = inner;
    bump->bump_tex = color(0.3f);
    bump->bump_tex_mult = 2;
    const std::wstring xml = materialAssetsToXml(bump);
    EXPECT_EQ(xml, test::readGolden("scene/testdata/materials/flattened_wrappers.xml"));
    // Only the slots given a texture appear, in the order bump, environment, alpha, then the layer
    // and last the flattened asset, all under the outermost name "B".
    EXPECT_EQ(urls(xml), (std::vector<std::wstring>{L"/B/bump_tex/TexAColor", L"/B/refract_tex/TexAColor",
                                                    L"/B/alpha_tex/TexAColor", L"/B/D", L"/B"}));
    EXPECT_FALSE(has(xml, L"<value>9</value>"));  // only the outer bump gives its settings
    // Mode 2 above counted as true; 0 must write the parameter with the value 0 and not drop it.
    exclusion->mode = 0;
    EXPECT_TRUE(has(materialAssetsToXml(bump), L"label=\"ignore_objects\">\n              <value>0</value>"));
}

TEST_F(MaterialAssets, LayoutsReferToTheFlattenedAssets) {
    auto blend = make<MaterialAngleBlend>(L"A");
    blend->mtl_one = layered(L"One");
    blend->mtl_two = layered(L"Two");
    const std::wstring xml = materialAssetsToXml(blend);
    EXPECT_EQ(urls(xml), (std::vector<std::wstring>{L"/One/D", L"/One", L"/Two/D", L"/Two", L"/A"}));
    EXPECT_TRUE(has(xml, L"layout=\"AngleBlendMatLayout\""));
    EXPECT_TRUE(has(xml, L"<value>/One</value>"));
    EXPECT_TRUE(has(xml, L"<value>/Two</value>"));

    // A layout kind below the top material gives no layout asset.
    auto bump = make<MaterialBump>(L"B");
    // The search enters mtl_one first, so the layer of "One" ends up under "/B" and "Two" leaves
    // no trace.
    bump->base_mtl = blend;
    EXPECT_EQ(urls(materialAssetsToXml(bump)), (std::vector<std::wstring>{L"/B/D", L"/B"}));

    auto two = make<Material2Sided>(L"T");
    auto side = layered(L"F");
    two->front = side;
    const std::wstring twoXml = materialAssetsToXml(two);
    EXPECT_EQ(urls(twoXml), (std::vector<std::wstring>{L"/F/D", L"/F", L"/T"}));
    EXPECT_TRUE(has(twoXml, L"name=\"front\""));
    // An empty slot gives neither an asset nor a parameter.
    EXPECT_FALSE(has(twoXml, L"name=\"back\""));
    // The same pointer on both sides is not merged: its assets appear once for the front and once
    // for the back.
    two->back = side;
    EXPECT_EQ(urls(materialAssetsToXml(two)), (std::vector<std::wstring>{L"/F/D", L"/F", L"/F/D", L"/F", L"/T"}));

    auto skp = make<MaterialSkp2Sided>(L"K");
    auto ref = make<MaterialReference>(L"R");  // no UUID: left out of the parameters
    skp->front = ref;
    skp->back = side;
    const std::wstring skpXml = materialAssetsToXml(skp);
    EXPECT_FALSE(has(skpXml, L"name=\"front\""));
    EXPECT_TRUE(has(skpXml, L"<value>/F</value>"));

    auto toon = make<MaterialToon>(L"Toon");
    const std::wstring toonXml = materialAssetsToXml(toon);
    EXPECT_EQ(urls(toonXml), std::vector<std::wstring>{L"/Toon"});
    // This also checks that lineColorTex is there: if it were missing, find would return npos, the
    // largest value, and the comparison would fail.
    EXPECT_LT(toonXml.find(L"name=\"lineColorTex\""), toonXml.find(L"name=\"lineColor\""));
    EXPECT_FALSE(has(toonXml, L"name=\"base_mtl\""));
    toon->base_mtl = side;
    toon->width_tex = color(0.5f);
    const std::wstring withBase = materialAssetsToXml(toon);
    // The base material's assets come first, then the toon's textures, then the layout asset.
    EXPECT_EQ(urls(withBase), (std::vector<std::wstring>{L"/F/D", L"/F", L"/Toon/width_tex/TexAColor", L"/Toon"}));
    EXPECT_TRUE(has(withBase, L"<value>/Toon/width_tex/TexAColor</value>"));
    EXPECT_TRUE(has(withBase, L"<value>/F</value>"));
}

} // namespace
} // namespace KelNyraCore
