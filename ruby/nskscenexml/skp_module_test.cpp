/*
 * Builds module records of chosen versions in memory, feeds them to the shared module from
 * getSkpModule() and checks what the read leaves behind: the options, the default sun and the
 * number of scene upgrades started. The module, the default sun and the upgrade counter outlive a
 * single test, so the tests that read set a DefaultSunGuard first, and the upgrade test resets the
 * counter itself.
 */
#include "ruby/nskscenexml/skp_module.h"

#include "scene/factories.h"
#include "scene/lights.h"
#include "scene/materials/scene_materials.h"
#include "scene/textures/texture_test_support.h"
#include "scene/textures/textures.h"

#include <gtest/gtest.h>

namespace KelNyraCore {

// Counts the scene upgrades the record starts.
int g_upgrades = 0;
// Sits outside the unnamed namespace so that it has external linkage and code in other translation
// units can call it.
void RunSceneUpgrade() { ++g_upgrades; }

namespace {

// A module record of `version` whose options have the image width 1234 and whose sun (versions 3
// and 4) is called "Stored" with the identifier "stored-sun" and an intensity multiplier of 7.
QuickArchive moduleRecord(unsigned version, unsigned minor = 0) {
  QuickArchive archive(1u);
  // The version fills the upper 16 bits and the minor number the lower ones: 6 and 1 give
  // 0x00060001.
  archive.writeUInt(version << 16 | minor);
  AllOptions options;
  options.img_width = 1234;
  EXPECT_TRUE(options.write(archive));
  // Materials come from version 2 on, the sun in 3 and 4, the sky in 4 only, so records 5 and 6
  // end after the materials.
  if (version >= 2) {
    EXPECT_TRUE(getSceneMaterials()->write(archive));
  }
  if (version == 3 || version == 4) {
    SunLight sun(L"Stored", L"stored-sun");
    sun.intensity_multiplier = 7.0f;
    EXPECT_TRUE(sun.write(archive));
  }
  if (version == 4) {
    SkyTexture sky;
    EXPECT_TRUE(sky.write(archive));
  }
  return archive;
}

TEST(SkpModule, ReadsEveryKnownVersion) {
  test::DefaultSunGuard guard;
  for (unsigned version = 1; version <= 6; ++version) {
    QuickArchive archive = moduleRecord(version);
    EXPECT_TRUE(getSkpModule().read(archive)) << version;
    EXPECT_EQ(1234, getSkpModule().options().img_width) << version;
  }
}

TEST(SkpModule, DefaultSunKeepsItsIdentity) {
  for (unsigned version : {3u, 4u}) {
    test::DefaultSunGuard guard;
    const std::wstring id = defaultSunLight()->id;
    const std::wstring name = defaultSunLight()->name;
    QuickArchive archive = moduleRecord(version);
    ASSERT_TRUE(getSkpModule().read(archive)) << version;
    EXPECT_EQ(id, defaultSunLight()->id) << version;
    EXPECT_EQ(name, defaultSunLight()->name) << version;
    if (version == 3) {
      EXPECT_EQ(7.0f, defaultSunLight()->intensity_multiplier) << "the stored values are adopted";
    }
  }
}

TEST(SkpModule, RejectedRecordsLeaveDefaultOptions) {
  test::DefaultSunGuard guard;
  struct Case {
    unsigned version, minor;
  };
  for (const Case& c : {Case{6, 1}, Case{1, 0x8000}, Case{0, 0}, Case{7, 0}}) {
    // A successful read first puts 1234 into the module's options; without it the default width
    // could be found even if a rejected read reset nothing.
    QuickArchive good = moduleRecord(6);
    ASSERT_TRUE(getSkpModule().read(good));
    QuickArchive archive = moduleRecord(c.version, c.minor);
    EXPECT_FALSE(getSkpModule().read(archive)) << c.version << "." << c.minor;
    EXPECT_EQ(AllOptions().img_width, getSkpModule().options().img_width) << c.version << "." << c.minor;
  }
}

TEST(SkpModule, DamagedSkyFailsAfterTheEarlierRecords) {
  test::DefaultSunGuard guard;
  // Only its length is used: records 3 and 4 have the same layout up to the sky, so this write
  // cursor is the offset of the sky in record 4.
  QuickArchive three = moduleRecord(3);
  QuickArchive archive = moduleRecord(4);
  // The sky record starts where a version-3 record ends.
  for (unsigned i = 0; i < 4; ++i) archive.getBlock(0)->at(three.getWriteCursor() + i) = '\xFF';
  EXPECT_FALSE(getSkpModule().read(archive));
  // Unlike a rejected version, a failure this late keeps the options and the sun already read.
  EXPECT_EQ(1234, getSkpModule().options().img_width);
  EXPECT_EQ(7.0f, defaultSunLight()->intensity_multiplier);
}

TEST(SkpModule, OlderVersionsStartTheUpgradeOnceAfterACompleteRead) {
  test::DefaultSunGuard guard;
  for (unsigned version = 1; version <= 6; ++version) {
    g_upgrades = 0;
    QuickArchive archive = moduleRecord(version);
    EXPECT_TRUE(getSkpModule().read(archive)) << version;
    EXPECT_EQ(version < 6 ? 1 : 0, g_upgrades) << version;
  }
  g_upgrades = 0;
  QuickArchive damaged = moduleRecord(4);
  QuickArchive three = moduleRecord(3);
  for (unsigned i = 0; i < 4; ++i) damaged.getBlock(0)->at(three.getWriteCursor() + i) = '\xFF';
  EXPECT_FALSE(getSkpModule().read(damaged));
  QuickArchive rejected = moduleRecord(5, 1);
  EXPECT_FALSE(getSkpModule().read(rejected));
  EXPECT_EQ(0, g_upgrades) << "a failed read starts no upgrade";
}

TEST(SkpModule, IsNeverWritten) {
  QuickArchive archive(1u);
  EXPECT_FALSE(getSkpModule().write(archive));
  EXPECT_EQ(0u, archive.getWriteCursor());
}

}  // namespace
}  // namespace KelNyraCore
