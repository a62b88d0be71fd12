// Message boxes, font and file dialogs, images, system colours and metrics, off-screen painting.
#include <QApplication>
#include <QCommonStyle>
#include <QFileDialog>
#include <QFontDialog>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QStyle>

#include <cstring>

#include "gui/dialogs.h"
#include "gui/paint_struct.h"
#include "gui/qt_gui_handler.h"
#include "gui/text.h"

using ZK_GUI::GenWnd;

namespace {

QWidget* parentWidgetOf(GenWnd* wnd) { return wnd ? wnd->widget : nullptr; }

int familyCodeOf(QFont::StyleHint hint) {
  switch (hint) {
    case QFont::Decorative: return 1;
    case QFont::Serif: return 2;
    case QFont::SansSerif: return 4;
    case QFont::TypeWriter: return 6;
    default: return 0;
  }
}

// Not an exact inverse of familyCodeOf: 3 becomes Decorative, which reads back as 1, and 5 becomes
// TypeWriter, which reads back as 6.
QFont::StyleHint styleHintOf(int family) {
  switch (family) {
    case 1:
    case 3: return QFont::Decorative;
    case 2: return QFont::Serif;
    case 4: return QFont::SansSerif;
    case 5:
    case 6: return QFont::TypeWriter;
    default: return QFont::System;
  }
}

// Light is class 1; demi-bold, bold and black are class 2; every other weight is class 0.
int weightClassOf(int weight) {
  if (weight == QFont::Light) return 1;
  if (weight == QFont::DemiBold || weight == QFont::Bold || weight == QFont::Black) return 2;
  return 0;
}

}  // namespace

QString qtFileFilter(const char* filters) {
  if (!filters) return QString();
  // The list must end with two NUL bytes in a row, as nothing else stops this search. n is then
  // the NUL that closes the last string.
  std::size_t n = 0;
  while (!(filters[n] == '\0' && filters[n + 1] == '\0')) ++n;
  QStringList taken;
  std::size_t start = 0;
  // For "Images (*.png, *.jpg)", "*.png", "All (*.*)", "*.*" the result is "Images (*.png
  // *.jpg);;All (*.*)". The last string ends at n and is not visited, which loses nothing because
  // it is a pattern.
  for (std::size_t i = 0; i < n; ++i) {
    if (filters[i] != '\0') continue;
    // A pattern is recognised by its leading '*', not by its place in the pair. Removing commas
    // leaves the spaces, which Qt expects between patterns.
    if (filters[start] != '*') taken << toQString(filters + start).remove(QLatin1Char(','));
    start = i + 1;
  }
  return taken.join(QStringLiteral(";;"));
}

namespace {

// An off-screen pixmap with the painter that draws on it.
class OffscreenPaint final : public QPaintStruct {
public:
  // The pixmap is declared before the painter, so it exists when begin() is called.
  OffscreenPaint(int width, int height) : QPaintStruct(nullptr), pixmap(width, height) {
    surface.begin(&pixmap);
    painter = &surface;
  }

  QPixmap pixmap;
  QPainter surface;  // ends before the pixmap goes
};

}  // namespace

void fontToRecord(const QFont& font, FontDesc* record) {
  record->family = familyCodeOf(font.styleHint());
  record->italic = font.style() == QFont::StyleItalic ? 1 : 0;
  record->weight = weightClassOf(font.weight());
  // Qt returns -1 for a font sized in pixels; fontFromRecord then leaves the default size alone.
  record->pointSize = font.pointSize();
  copyStringToBuffer(record->faceName, sizeof record->faceName, font.family().toUtf8());
}

QFont fontFromRecord(const FontDesc& record) {
  QFont font;
  if (record.pointSize > 0) font.setPointSize(record.pointSize);
  font.setStyleHint(styleHintOf(record.family), QFont::PreferDefault);
  font.setStyle(record.italic == 1 ? QFont::StyleItalic : QFont::StyleNormal);
  // Weights are coarse after a round trip: demi-bold is stored as class 2 and comes back as bold.
  font.setWeight(record.weight == 1 ? QFont::Light : record.weight == 2 ? QFont::Bold : QFont::Normal);
  // faceName may fill its whole array without a terminator, so it is copied into a buffer one byte
  // longer that is closed explicitly.
  char face[sizeof record.faceName + 1];
  std::memcpy(face, record.faceName, sizeof record.faceName);
  face[sizeof record.faceName] = '\0';
  font.setFamily(toQString(face));
  return font;
}

int QtGuiHandler::messageBox(GenWnd* parent, const char* text, const char* caption, std::uint32_t flags) {
  // Bit 0x4 replaces Ok with Yes and No, 0x10 adds Cancel, and 0x1 makes it a question. Flags 0x15
  // therefore ask a question with Yes, No and Cancel.
  QMessageBox::StandardButtons buttons =
      (flags & 0x4) ? (QMessageBox::Yes | QMessageBox::No) : QMessageBox::StandardButtons(QMessageBox::Ok);
  if (flags & 0x10) buttons |= QMessageBox::Cancel;
  const QMessageBox::StandardButton answer =
      (flags & 0x1) ? QMessageBox::question(parentWidgetOf(parent), toQString(caption), toQString(text), buttons)
                    : QMessageBox::information(parentWidgetOf(parent), toQString(caption), toQString(text), buttons);
  // No and Cancel both give 0, so a caller cannot tell them apart.
  switch (answer) {
    case QMessageBox::Yes:
    case QMessageBox::Ok: return 1;
    case QMessageBox::No:
    case QMessageBox::Cancel: return 0;
    default: return -1;
  }
}

int QtGuiHandler::getSystemColor(int index, std::uint32_t* colour) {
  // Stays in force for index 4 and for every index not listed below.
  QPalette::ColorRole role = QPalette::WindowText;
  switch (index) {
    case 0: role = QPalette::Button; break;
    case 1: role = QPalette::Shadow; break;
    case 2: role = QPalette::Highlight; break;
    case 3: role = QPalette::Window; break;
    case 5: role = QPalette::Mid; break;
    default: break;
  }
  // rgb() has full alpha in its top byte: pure red is 0xffff0000.
  if (colour) *colour = QApplication::palette().color(role).rgb();
  return 0;
}

int QtGuiHandler::getScreenMetrics(GenWnd* wnd, int index) {
  if (index == 0 || index == 1) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return 0;
    return index == 0 ? screen->geometry().width() : screen->geometry().height();
  }
  QStyle::PixelMetric metric;
  int factor = 1;
  switch (index) {
    case 2: metric = QStyle::PM_TitleBarHeight; break;
    // Counts the frame on both sides: a frame of 2 pixels gives 4 here, and 2 for index 6.
    case 3: metric = QStyle::PM_DefaultFrameWidth; factor = 2; break;
    case 4:
    case 5: metric = QStyle::PM_ScrollBarExtent; break;
    case 6: metric = QStyle::PM_DefaultFrameWidth; break;
    default: return 0;
  }
  // With a window, its own style answers; otherwise a plain QCommonStyle does, whose values may
  // differ from the application's style.
  if (QWidget* w = parentWidgetOf(wnd)) return factor * w->style()->pixelMetric(metric, nullptr, w);
  QCommonStyle style;
  return factor * style.pixelMetric(metric);
}

int QtGuiHandler::getDefaultFont(GenWnd*, FontDesc* font) {
  if (!font) return 1;
  QFont qfont;
  qfont.setStyleHint(QFont::System, QFont::PreferDefault);
  fontToRecord(qfont, font);
  return 1;
}

int QtGuiHandler::chooseFont(GenWnd*, FontDesc* font, int) {
  if (!font) return 0;
  bool accepted = false;
  // The record supplies the starting font, so all its fields must be set beforehand. It is
  // rewritten only when the user accepts.
  const QFont chosen = QFontDialog::getFont(&accepted, fontFromRecord(*font), nullptr);
  if (accepted) fontToRecord(chosen, font);
  return accepted ? 1 : 0;
}

int QtGuiHandler::chooseOpenFileName(GenWnd* parent, char* buffer, int size, const char* caption,
                                     const char* filters, int, const char* selectedFilter, const char* initialDir,
                                     int) {
  QString selected = toQString(selectedFilter);
  const QString name = QFileDialog::getOpenFileName(parentWidgetOf(parent), toQString(caption),
                                                    toQString(initialDir), qtFileFilter(filters), &selected);
  // A cancelled dialog gives an empty name and leaves the buffer as it was. The return value is 1
  // in both cases, so only a buffer preset by the caller shows the difference.
  if (!name.isEmpty()) copyStringToBuffer(buffer, size, name.toStdString().c_str());
  return 1;
}

int QtGuiHandler::chooseSaveFileName(GenWnd* parent, char* buffer, int size, const char* caption,
                                     const char* filters, int, const char* selectedFilter, const char* initialDir,
                                     int) {
  QString selected = toQString(selectedFilter);
  // Qt itself asks before an existing file is chosen for overwriting.
  const QString name = QFileDialog::getSaveFileName(parentWidgetOf(parent), toQString(caption),
                                                    toQString(initialDir), qtFileFilter(filters), &selected);
  if (!name.isEmpty()) copyStringToBuffer(buffer, size, name.toStdString().c_str());
  return 1;
}

int QtGuiHandler::chooseDirectory(GenWnd* parent, char* buffer, int size, const char* caption, int,
                                  const char* initialDir) {
  const QString name = QFileDialog::getExistingDirectory(parentWidgetOf(parent), toQString(caption),
                                                         toQString(initialDir), QFileDialog::ShowDirsOnly);
  // UTF-8 like every other text of the layer: a Latin-1 copy would garble folder names outside that range.
  if (!name.isEmpty()) copyStringToBuffer(buffer, size, name.toUtf8());
  return 1;
}

unsigned char* QtGuiHandler::loadImage(const char* fileName, int* width, int* height) {
  QImage image(toQString(fileName));
  // On failure width and height are left untouched.
  if (image.isNull()) return nullptr;
  // Fixes the layout at three bytes per pixel in the order red, green, blue; any alpha is dropped.
  image = image.convertToFormat(QImage::Format_RGB888);
  const int w = image.width(), h = image.height();
  if (width) *width = w;
  if (height) *height = h;
  const std::size_t row = std::size_t(w) * 3;
  auto* pixels = new unsigned char[row * std::size_t(h)];
  // QImage pads its lines to multiples of 4 bytes, so they are copied one by one: for width 3, 9
  // of 12 bytes are taken. The result has no padding, unlike the pixels that imageFromPaddedRgb
  // reads.
  for (int y = 0; y < h; ++y) std::memcpy(pixels + row * std::size_t(y), image.constScanLine(y), row);
  // The array comes from new[] and now belongs to the caller, who must free it with delete[].
  return pixels;
}

// The caller owns the result and gives it back through releaseOffscreenPaint.
ZK_GUI::PaintStruct* QtGuiHandler::createOffscreenPaint(int width, int height) {
  return new OffscreenPaint(width, height);
}

// Deleting through the base pointer relies on PaintStruct having a virtual destructor; a null
// pointer is accepted.
void QtGuiHandler::releaseOffscreenPaint(ZK_GUI::PaintStruct* paint) { delete paint; }
