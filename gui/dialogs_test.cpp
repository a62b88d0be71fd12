/*
 * Drives the handler's modal dialogs as a user would and checks what comes back through its plain
 * interface: integer results, filled character buffers and a font record. Each dialog call blocks
 * in an event loop of its own, so whenModalAppears has to be armed first; its action then inspects
 * and answers the dialog from inside that loop, and the checks follow once the call returns. The
 * filter, font conversion, colour and metric tests open no dialog and compare values directly.
 */
#include <QAbstractButton>
#include <QApplication>
#include <QCommonStyle>
#include <QDir>
#include <QFileDialog>
#include <QFontDialog>
#include <QLineEdit>
#include <QTest>
#include <QMessageBox>
#include <QScreen>
#include <QTemporaryDir>

#include <cstring>
#include <string>

#include "gui/dialogs.h"
#include "gui/gui_test_support.h"

namespace {

using DialogsTest = GuiTest;

// Types a file name into a file dialog and presses Return, as a user would.
void typeFileName(QFileDialog* dialog, const QString& name) {
  // The edit is looked up by the object name that Qt's own file dialog gives it. A failed
  // assertion leaves just this helper, not the test that called it.
  auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
  ASSERT_NE(edit, nullptr);
  edit->setText(name);
  QTest::keyClick(edit, Qt::Key_Return);
}

TEST_F(DialogsTest, MessageBoxButtonsAndAnswers) {
  struct Case {
    std::uint32_t flags;
    QMessageBox::StandardButtons shown;
    QMessageBox::StandardButton press;
    int result;
  };
  // The flags choose the buttons and the pressed button chooses the result: Yes and Ok give 1, No
  // and Cancel give 0. For example, 0x5 shows Yes and No, and 0x14 shows Cancel as well.
  const Case cases[] = {
      {0x5, QMessageBox::Yes | QMessageBox::No, QMessageBox::No, 0},
      {0x5, QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes, 1},
      {0x14, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Cancel, 0},
      {0x0, QMessageBox::Ok, QMessageBox::Ok, 1},
      {0x10, QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel, 0},
  };
  for (const Case& c : cases) {
    QMessageBox::StandardButtons shown;
    QString title, text;
    whenModalAppears([&](QWidget* w) {
      auto* box = qobject_cast<QMessageBox*>(w);
      // A failed assertion only leaves the lambda; the helper repeats the action and in the end
      // closes the widget.
      ASSERT_NE(box, nullptr);
      shown = box->standardButtons();
      title = box->windowTitle();
      text = box->text();
      box->button(c.press)->click();
    });
    EXPECT_EQ(handler.messageBox(nullptr, "Overwrite the file?", "Save", c.flags), c.result) << c.flags;
    EXPECT_EQ(shown, c.shown) << c.flags;
    EXPECT_EQ(title, "Save");
    EXPECT_EQ(text, "Overwrite the file?");
  }
}

TEST(FileFilterTest, DescriptionsOfThePairsWithoutCommas) {
  struct Case {
    std::string list;  // with its NULs
    const char* filter;
  };
  using namespace std::string_literals;
  // Just the descriptions reach the Qt filter, with their commas dropped and two semicolons
  // between them; the pattern halves are left out, as EXR shows. A description without a pattern
  // yields nothing.
  const Case cases[] = {
      {"Images (*.png, *.jpg)\0*.png;*.jpg\0All (*.*)\0*.*\0\0"s, "Images (*.png *.jpg);;All (*.*)"},
      {"Text files\0\0"s, ""},
      {"\0\0"s, ""},
      {"EXR\0*.exr\0\0"s, "EXR"},
  };
  // The function gets a bare pointer without a length, so the closing double NUL has to mark the
  // end of the list.
  for (const Case& c : cases) EXPECT_EQ(qtFileFilter(c.list.c_str()), c.filter) << c.filter;
  EXPECT_EQ(qtFileFilter(nullptr), "");
}

TEST_F(DialogsTest, OpenFileNameCopiesTheChoiceAndACancelLeavesTheBuffer) {
  SKIP_WHEN_QT_THREADS_UNCHECKED();
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString file = dir.filePath("scene.png");
  QFile(file).open(QIODevice::WriteOnly);
  // The explicit length of 49 keeps the embedded NULs; a plain conversion from the literal would
  // stop after the first 21 characters.
  const std::string filters("Images (*.png, *.jpg)\0*.png;*.jpg\0All (*.*)\0*.*\0\0", 49);

  QStringList nameFilters;
  whenModalAppears([&](QWidget* w) {
    auto* dialog = qobject_cast<QFileDialog*>(w);
    ASSERT_NE(dialog, nullptr);
    // Read before the name is typed, because Return closes the dialog.
    nameFilters = dialog->nameFilters();
    typeFileName(dialog, file);
  });
  char buffer[256] = "untouched";
  const std::string initial = dir.path().toStdString();
  EXPECT_EQ(handler.chooseOpenFileName(nullptr, buffer, sizeof buffer, "Open", filters.c_str(), 0, "All (*.*)",
                                       initial.c_str(), 0),
            1);
  EXPECT_EQ(std::string(buffer), file.toStdString());
  EXPECT_EQ(nameFilters, (QStringList{"Images (*.png *.jpg)", "All (*.*)"}));

  whenModalAppears([&](QWidget* w) {
    typeFileName(qobject_cast<QFileDialog*>(w), file);
  });
  // A size of 1 leaves room for the terminator alone: tiny[0] becomes NUL, and the b behind it
  // shows that nothing is written past the given size. The call still returns 1.
  char tiny[4] = "abc";
  EXPECT_EQ(handler.chooseOpenFileName(nullptr, tiny, 1, "Open", filters.c_str(), 0, nullptr, initial.c_str(), 0), 1);
  EXPECT_EQ(tiny[0], '\0');
  EXPECT_EQ(tiny[1], 'b');

  whenModalAppears([&](QWidget* w) { static_cast<QDialog*>(w)->reject(); });
  // A dismissed dialog returns 1 too, so the result does not tell a cancel from a choice; the
  // marker text left in the buffer does.
  std::strcpy(buffer, "untouched");
  EXPECT_EQ(handler.chooseSaveFileName(nullptr, buffer, sizeof buffer, "Save", filters.c_str(), 0, nullptr,
                                       initial.c_str(), 0),
            1);
  EXPECT_STREQ(buffer, "untouched");

  whenModalAppears([&](QWidget* w) { static_cast<QDialog*>(w)->reject(); });
  std::strcpy(buffer, "untouched");
  EXPECT_EQ(handler.chooseDirectory(nullptr, buffer, sizeof buffer, "Folder", 0, initial.c_str()), 1);
  EXPECT_STREQ(buffer, "untouched");

  // A folder name outside Latin-1 comes back intact.
  const QString folder = dir.filePath(QString::fromUtf8("\xE6\xB8\xB2\xE6\x9F\x93"));
  ASSERT_TRUE(QDir().mkdir(folder));
  whenModalAppears([&](QWidget* w) { typeFileName(qobject_cast<QFileDialog*>(w), folder); });
  EXPECT_EQ(handler.chooseDirectory(nullptr, buffer, sizeof buffer, "Folder", 0, initial.c_str()), 1);
  EXPECT_EQ(QString::fromUtf8(buffer), folder);
}

TEST_F(DialogsTest, LoadImageGivesRowsWithoutGaps) {
  QTemporaryDir dir;
  const QString file = dir.filePath("five.png");
  // A row of 5 RGB pixels takes 15 bytes, which is no multiple of 4, so rows padded the way QImage
  // pads them would shift the later ones. Pixel (x, y) is expected at 3 * (5 * y + x).
  QImage image(5, 3, QImage::Format_RGB32);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) image.setPixel(x, y, qRgb(x * 10, y * 10, 7));
  ASSERT_TRUE(image.save(file));
  int w = 0, h = 0;
  unsigned char* pixels = handler.loadImage(file.toStdString().c_str(), &w, &h);
  ASSERT_NE(pixels, nullptr);
  EXPECT_EQ(w, 5);
  EXPECT_EQ(h, 3);
  EXPECT_EQ(pixels[15], 0);      // second row, first pixel: red 0
  EXPECT_EQ(pixels[16], 10);     // green of row 1
  EXPECT_EQ(pixels[44], 7);      // last byte: blue of (4, 2)
  // Red of (4, 2): offset 3 * (5 * 2 + 4) = 42, value 4 * 10.
  EXPECT_EQ(pixels[42], 40);
  // The caller owns the pixel array and frees it with delete[].
  delete[] pixels;

  // A failed load returns null and leaves both sizes alone, so they start from a value no image
  // can have.
  w = h = -3;
  EXPECT_EQ(handler.loadImage(dir.filePath("missing.png").toStdString().c_str(), &w, &h), nullptr);
  EXPECT_EQ(w, -3);
  EXPECT_EQ(h, -3);
}

TEST(FontRecordTest, WeightFamilyAndFaceConversions) {
  FontDesc record;
  QFont font("Sans", 11);
  font.setWeight(QFont::DemiBold);
  font.setStyleHint(QFont::Serif);
  font.setStyle(QFont::StyleOblique);
  // DemiBold lands in the same weight class as Bold, and an oblique style does not count as
  // italic.
  fontToRecord(font, &record);
  EXPECT_EQ(record.weight, 2);
  EXPECT_EQ(record.family, 2);
  EXPECT_EQ(record.italic, 0);
  EXPECT_EQ(record.pointSize, 11);
  EXPECT_STREQ(record.faceName, "Sans");
  // Light is 1, Bold and Black are 2; the other weights in this list, even ExtraBold, fall to 0.
  for (auto [weight, cls] : {std::pair{QFont::Light, 1}, {QFont::Normal, 0}, {QFont::Bold, 2}, {QFont::Black, 2},
                             {QFont::ExtraBold, 0}, {QFont::Medium, 0}}) {
    font.setWeight(weight);
    fontToRecord(font, &record);
    EXPECT_EQ(record.weight, cls) << weight;
  }

  record.weight = 2;
  record.family = 3;
  record.italic = 1;
  EXPECT_EQ(fontFromRecord(record).weight(), QFont::Bold);
  EXPECT_EQ(fontFromRecord(record).styleHint(), QFont::Decorative);
  EXPECT_EQ(fontFromRecord(record).style(), QFont::StyleItalic);
  // The family does not survive a round trip: 3 becomes Decorative, which is read back as 1.
  fontToRecord(fontFromRecord(record), &record);
  EXPECT_EQ(record.family, 1);

  // A name of 150 characters is cut to 99 and still terminated.
  const std::string longName(150, 'f');
  fontToRecord(QFont(QString::fromStdString(longName)), &record);
  EXPECT_EQ(std::strlen(record.faceName), 99u);
}

TEST_F(DialogsTest, ChooseFontKeepsTheRecordWhenDismissed) {
  SKIP_WHEN_QT_THREADS_UNCHECKED();
  FontDesc record;
  handler.getDefaultFont(nullptr, &record);
  const FontDesc before = record;
  whenModalAppears([](QWidget* w) { qobject_cast<QDialog*>(w)->reject(); });
  EXPECT_EQ(handler.chooseFont(nullptr, &record, 0), 0);
  // Compared byte for byte, so a dismissal may not rewrite a single field.
  EXPECT_EQ(std::memcmp(&before, &record, sizeof record), 0);

  whenModalAppears([](QWidget* w) { qobject_cast<QDialog*>(w)->accept(); });
  EXPECT_EQ(handler.chooseFont(nullptr, &record, 0), 1);
}

TEST_F(DialogsTest, SystemColoursAndMetrics) {
  std::uint32_t colour = 0;
  // Indices 6 and 42 give WindowText like index 4, and the call reports 0 for them as well.
  const struct {
    int index;
    QPalette::ColorRole role;
  } colours[] = {{0, QPalette::Button}, {1, QPalette::Shadow}, {2, QPalette::Highlight}, {3, QPalette::Window},
                 {4, QPalette::WindowText}, {5, QPalette::Mid}, {6, QPalette::WindowText}, {42, QPalette::WindowText}};
  for (const auto& c : colours) {
    EXPECT_EQ(handler.getSystemColor(c.index, &colour), 0);
    EXPECT_EQ(colour, QApplication::palette().color(c.role).rgb()) << c.index;
    EXPECT_EQ(colour >> 24, 0xFFu);
  }

  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  EXPECT_EQ(handler.getScreenMetrics(nullptr, 0), screen.width());
  EXPECT_EQ(handler.getScreenMetrics(nullptr, 1), screen.height());
  // Without a window the expected metrics are those of a plain QCommonStyle. Index 3 counts the
  // frame width twice, and index 7 yields 0.
  QCommonStyle common;
  EXPECT_EQ(handler.getScreenMetrics(nullptr, 3), 2 * common.pixelMetric(QStyle::PM_DefaultFrameWidth));
  EXPECT_EQ(handler.getScreenMetrics(nullptr, 5), common.pixelMetric(QStyle::PM_ScrollBarExtent));
  EXPECT_EQ(handler.getScreenMetrics(nullptr, 7), 0);
  RecordingWnd wnd("Pane");
  create(wnd, nullptr, nullptr, 0, 0, 0, 0, 20, 20);
  // With a window, the style of its own widget answers instead of the common one.
  EXPECT_EQ(handler.getScreenMetrics(&wnd, 4),
            wnd.widget->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, wnd.widget));
  handler.destroyWindow(&wnd);
  flushDeletes();
}

}  // namespace
