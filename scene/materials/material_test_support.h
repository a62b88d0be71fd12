// Helpers of the material-record tests.
#pragma once

#include <gtest/gtest.h>

#include "scene/materials/scene_materials.h"

namespace KelNyraCore::test {

// Tests that start and end with an empty process-wide material table.
class EmptyMaterialTable : public ::testing::Test {
protected:
    void SetUp() override { getSceneMaterials()->clear(); }
    void TearDown() override { getSceneMaterials()->clear(); }
};

} // namespace KelNyraCore::test
