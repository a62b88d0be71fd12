/*
 * Checks the frame buffer callback against a real frame buffer and real files on disk. The fixture
 * fills a small buffer with a colour and an alpha channel; its tests then call saveTo directly, so
 * no dialog opens, and look at the names, sizes and permissions left in a folder of the test's
 * own. Successful saves must replace old files, and failed ones must leave the target and
 * temporary folders as they were. The last test needs no buffer and covers the settings, the
 * parent window and the stop request.
 */
#include "render/nfb_callback.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "render/progress_callbacks.h"
#include "sdk/region/region_data.h"
#include "sdk/region/test_channels.h"

namespace {

namespace fs = std::filesystem;

class QuietProgress : public SimplifiedProgressCallback {
 public:
  void WriteLine(const char*) override {}
};

// A frame buffer holding a 4 x 2 render with a colour and an "alpha" channel.
struct RenderedBuffer : ::testing::Test {
  regiontest::TestChannel colour{NUtils::kElementColor, NUtils::kAliasImageColor, "RGB",
                                 regiontest::TestChannel::kNothing};
  regiontest::TestChannel alpha{NUtils::kElementColor, 40, "alpha", regiontest::TestChannel::kNothing};
  NUtils::NyraNFB* nfb = NUtils::newDefaultNyraNFB(nullptr, 0);
  // The process id keeps two runs of this test at the same time from sharing a folder. The path is
  // worked out when the fixture is built, so a later change of TMPDIR does not move it.
  fs::path out = fs::temp_directory_path() / ("nyra_nfb_callback_test_" + std::to_string(::getpid()));

  void SetUp() override {
    NUtils::RegionDoneCallback* done = nfb->newRegionDoneCallback(1);
    NUtils::NRRegionData region;
    region.addChannel(&colour);
    region.addChannel(&alpha);
    region.setRegion(0, 0, 4, 2);
    region.allocateBuffers();
    // The region is a local and the channels belong to the fixture, so the pixels have to be
    // handed over here, before SetUp returns.
    done->regionDone(&region, 0);
    nfb->deleteRegionDoneCallback(done);
    fs::create_directories(out);
  }
  void TearDown() override {
    NUtils::deleteDefaultNyraNFB(nfb);
    fs::remove_all(out);
  }
};

TEST_F(RenderedBuffer, SavedFilesTakeTheChosenNameAndReplaceOldOnes) {
  // Both targets exist beforehand with three bytes each, so a size above 3 after the save shows
  // that new content took their place. Each QFile closes at the end of its pass, which puts the
  // bytes on disk before saveTo runs.
  for (const char* name : {"shot.png", "shot.alpha.png"}) {
    QFile old(QString::fromStdString((out / name).string()));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old");
  }
  std::string error;
  ASSERT_TRUE(MyNFBCallback::saveTo(nfb, QString::fromStdString((out / "shot.png").string()), error)) << error;
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(out)) names.push_back(e.path().filename().string());
  // A directory iterator gives no fixed order, so the names are sorted before they are compared.
  // The exact list also shows that no extra file was left beside the two.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"shot.alpha.png", "shot.png"}));
  EXPECT_GT(fs::file_size(out / "shot.png"), 3u);
  EXPECT_GT(fs::file_size(out / "shot.alpha.png"), 3u);
}

TEST_F(RenderedBuffer, AReplacedFileKeepsItsPermissions) {
  const fs::path shot = out / "shot.png";
  {
    QFile old(QString::fromStdString(shot.string()));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old");
  }
  // This is mode 0640. A new file under the common umask 022 would get 0644, so a save that simply
  // put a new file in place would show in the check below.
  fs::permissions(shot, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  std::string error;
  ASSERT_TRUE(MyNFBCallback::saveTo(nfb, QString::fromStdString(shot.string()), error)) << error;
  EXPECT_GT(fs::file_size(shot), 3u);
  EXPECT_EQ(fs::status(shot).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(RenderedBuffer, AFailedSaveIsReportedAndLeavesNoWorkFolder) {
  // The work folders go under a temporary folder of this test's own.
  const fs::path temp = out.string() + "_tmp";
  // The folder lies beside the output folder, not in it; inside, it would break the check that the
  // output folder stays empty.
  fs::create_directories(temp);
  const char* oldTemp = std::getenv("TMPDIR");
  // The value is copied because the pointer from getenv may stop being valid once setenv changes
  // the variable.
  const std::string kept = oldTemp ? oldTemp : "";
  setenv("TMPDIR", temp.c_str(), 1);
  std::string error;
  EXPECT_FALSE(MyNFBCallback::saveTo(nfb, QString::fromStdString((out / "shot.xyz").string()), error));
  EXPECT_NE(error.find("Unknown image file format"), std::string::npos) << error;
  EXPECT_TRUE(fs::is_empty(out));
  // The folder "missing" is never created, so this save fails on its target, while the one before
  // failed on its extension.
  EXPECT_FALSE(MyNFBCallback::saveTo(nfb, QString::fromStdString((out / "missing/shot.png").string()), error));
  EXPECT_NE(error.find("cannot write"), std::string::npos) << error;
  // A variable that was not set has to be removed again, since an empty TMPDIR is not the same as
  // none.
  if (oldTemp)
    setenv("TMPDIR", kept.c_str(), 1);
  else
    unsetenv("TMPDIR");
  EXPECT_TRUE(fs::is_empty(temp));
  fs::remove_all(temp);
}

TEST_F(RenderedBuffer, ASaveThatCannotReplaceEveryFileLeavesTheOldOnesAsTheyWere) {
  // The alpha channel's file has a folder in its place: the save fails, and the old image stays.
  {
    QFile old(QString::fromStdString((out / "shot.png").string()));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old");
  }
  // A file cannot be renamed over a folder, so this one target fails while shot.png could be
  // replaced.
  fs::create_directories(out / "shot.alpha.png");
  std::string error;
  EXPECT_FALSE(MyNFBCallback::saveTo(nfb, QString::fromStdString((out / "shot.png").string()), error));
  EXPECT_NE(error.find("shot.alpha.png"), std::string::npos) << error;
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(out)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  // The same two names as before the save mean that neither a moved file nor a set-aside copy
  // stayed behind.
  EXPECT_EQ(names, (std::vector<std::string>{"shot.alpha.png", "shot.png"}));
  EXPECT_EQ(fs::file_size(out / "shot.png"), 3u);
  EXPECT_TRUE(fs::is_directory(out / "shot.alpha.png"));
}

TEST(MyNFBCallback, SettingsWindowAndStop) {
  MyNFBCallback callback;
  EXPECT_EQ(callback.getParentWindow(), nullptr);
  int window = 0;
  callback.setParentWindow(&window);
  EXPECT_EQ(callback.getParentWindow(), &window);
  callback.stopRender(0);  // no progress callback: nothing happens
  QuietProgress progress;
  callback.setProgressCallback(&progress);
  callback.stopRender(0);
  EXPECT_EQ(progress.GetAbort(), 1);

  // Starting with every bit set shows which ones are cleared: 0xFFFFFFFF less 0xFFFFFE06 is 0x1F9,
  // that is bit 0 and bits 3 to 8.
  NUtils::NFBOptions options{0xFFFFFFFFu, 7};
  callback.fillOptions(options);
  EXPECT_EQ(options.flags, 0xFFFFFE06u);
  EXPECT_EQ(options.extra, 0u);

  const char* oldHome = std::getenv("HOME");
  const std::string saved = oldHome ? oldHome : "";
  // The path has 601 characters and the check expects the first 511 of them, so an overlong home
  // folder is cut and still ends properly.
  const std::string longHome = "/" + std::string(600, 'h');
  setenv("HOME", longHome.c_str(), 1);
  NUtils::NFBSettings settings;
  EXPECT_TRUE(callback.fillSettings(settings));
  setenv("HOME", saved.c_str(), 1);
  EXPECT_EQ(settings.mode, 1);
  EXPECT_EQ(std::string(settings.folder), longHome.substr(0, 511));
  EXPECT_EQ(settings.historySize, 3072);
  EXPECT_EQ(settings.historyCount, 5);
  // Folder and filter are static, shared by all callbacks, so these start values hold only while
  // no dialog save has run in this process.
  EXPECT_EQ(MyNFBCallback::lastFilter().toStdString(), "JPEG image file (*.jpg *.jpeg)");
  EXPECT_TRUE(MyNFBCallback::lastFolder().isEmpty());
}

}  // namespace
