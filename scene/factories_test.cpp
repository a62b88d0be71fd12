/*
 * Checks the factories and name tables at their edges: ids without a record, the plug-in type of
 * each creatable light, and the entries around the table ends.
 */
#include "scene/factories.h"

#include <gtest/gtest.h>

#include "scene/lights.h"

namespace KelNyraCore {
namespace {

TEST(Factories, IdsWithoutRecordsGiveEmptyPointers) {
    // 13 is one past the last texture id.
    for (int id : {-1, 13, -2}) EXPECT_FALSE(createTexture(id)) << id;
    for (int id : {2, 5, -1}) EXPECT_FALSE(createUVW(id)) << id;
    for (int id : {1, -1}) EXPECT_FALSE(createBitmap(id)) << id;
    EXPECT_FALSE(createBitmapTexture(L""));
    // There is nothing to compare; the call only has to return on an empty pointer.
    invertTextureColors(nullptr);
}

TEST(Factories, LightsByTypeId) {
    const struct {
        int id;
        const wchar_t* pluginType;
    } cases[] = {
        {0, L"MayaLightDirect"}, {2, L"LightOmni"}, {3, L"LightRectangle"}, {4, L"LightSpot"},
        {5, L"SunLight"},        {6, L"LightIES"},  {7, L""},
    };
    // The ids skip 1, which has a name but no record. Light 7 is created like the others but has
    // no XML form, so its plug-in type is the empty text.
    for (const auto& c : cases) {
        auto light = createLight(c.id);
        ASSERT_TRUE(light) << c.id;
        EXPECT_EQ(light->getTypeId(), c.id);
        EXPECT_EQ(light->getPluginType(), c.pluginType);
    }
}

TEST(Factories, NameTables) {
    const wchar_t* textures[] = {L"Bitmap", L"Fresnel", L"UVW",   L"Noise",  L"Checker", L"AColor", L"Grid",
                                 L"Cloth",  L"Bulge",   L"Invert", L"Blend", L"Ramp",    L"Sky"};
    for (int i = 0; i < 13; ++i) EXPECT_EQ(textureTypeName(i), textures[i]);
    // The table holds 13 names, so 13 is the first index past its end.
    EXPECT_EQ(textureTypeName(13), L"");
    EXPECT_EQ(textureTypeName(-1), L"");
    EXPECT_EQ(lightTypeName(0), L"Infinite Direct Light");
    EXPECT_EQ(lightTypeName(5), L"Sun Light");
    EXPECT_EQ(bitmapFilterName(0), L"No filter");
    EXPECT_EQ(bitmapFilterName(2), L"Summed-area");
    EXPECT_EQ(bitmapFilterName(3), L"");
    EXPECT_EQ(environmentMappingName(3), L"mirror_ball");
    EXPECT_EQ(environmentMappingName(0), L"angular");
}

} // namespace
} // namespace KelNyraCore
