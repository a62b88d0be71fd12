// Window creation by class name.
#include <QScrollBar>

#include <algorithm>
#include <cstring>
#include <new>

#include "gui/controls.h"
#include "gui/qt_gui_handler.h"
#include "gui/text.h"
#include "gui/windows.h"

using ZK_GUI::GenWnd;

namespace {

// The style bits combine freely: 0x80 | 0x100 asks for both scroll bars. kStyleTool and
// kExStyleTool belong to two separate arguments, style and exStyle, and must not be mixed.
constexpr std::uint32_t kStyleTopLevel = 0x1;
constexpr std::uint32_t kStyleSystemMenu = 0x4;
constexpr std::uint32_t kStyleChild = 0x8;
constexpr std::uint32_t kStyleFrameMargin = 0x40;
constexpr std::uint32_t kStyleHScroll = 0x80;
constexpr std::uint32_t kStyleVScroll = 0x100;
constexpr std::uint32_t kStyleTitle = 0x200;
constexpr std::uint32_t kStyleMaximize = 0x400;
constexpr std::uint32_t kStyleMinimize = 0x800;
constexpr std::uint32_t kStyleDoubleFrameMargin = 0x1000;
constexpr std::uint32_t kStyleTool = 0x8000;
constexpr std::uint32_t kStyleOnTop = 0x20000;
constexpr std::uint32_t kStyleFlatButton = 0x1000000;
constexpr std::uint32_t kExStyleTool = 0x8;

// Title, system menu, minimise and maximise buttons, shared by every kind of window.
int decorationFlags(std::uint32_t style, std::uint32_t exStyle) {
  int flags = 0;
  if (exStyle & kExStyleTool) flags |= Qt::Tool;
  if (style & kStyleMinimize) flags |= Qt::WindowMinimizeButtonHint;
  if (style & kStyleMaximize) flags |= Qt::WindowMaximizeButtonHint;
  if (style & kStyleSystemMenu) flags |= Qt::WindowSystemMenuHint;
  if (style & kStyleTitle) flags |= Qt::WindowTitleHint;
  return flags;
}

int dialogFlags(std::uint32_t style, std::uint32_t exStyle) {
  int flags = decorationFlags(style, exStyle);
  if (style & kStyleTool) flags |= Qt::Tool;
  if (style & kStyleOnTop) flags |= Qt::WindowStaysOnTopHint;
  return flags;
}

int childFlags(std::uint32_t style, std::uint32_t exStyle) { return dialogFlags(style, exStyle); }

// Unlike dialogFlags, the tool style selects Qt::Dialog here, and its absence gives Qt::Popup.
// Style 0x1 | 0x200 | 0x8000 with exStyle 0 yields Qt::WindowTitleHint | Qt::Dialog.
int overlappedFlags(std::uint32_t style, std::uint32_t exStyle) {
  int flags = decorationFlags(style, exStyle);
  flags |= (style & kStyleTool) ? Qt::Dialog : Qt::Popup;
  if (style & kStyleOnTop) flags |= Qt::WindowStaysOnTopHint;
  return flags;
}

// The string-based connect looks the slots up by name in the concrete Q_OBJECT class, so W has to
// declare both. The minimum only grows: -1 becomes the bar's hint, while a larger value from the
// caller stays.
template <class W>
void attachScrollBar(W* window, Qt::Orientation orientation, int* minimum) {
  auto* bar = new QScrollBar(orientation, window);
  if (orientation == Qt::Horizontal) {
    window->hScrollBar = bar;
    *minimum = std::max(*minimum, bar->sizeHint().width());
    QObject::connect(bar, SIGNAL(valueChanged(int)), window, SLOT(onHorzScrollbarValueChanged(int)));
  } else {
    window->vScrollBar = bar;
    *minimum = std::max(*minimum, bar->sizeHint().height());
    QObject::connect(bar, SIGNAL(valueChanged(int)), window, SLOT(onVertScrollbarValueChanged(int)));
  }
}

template <class W>
void decorate(QtGuiHandler* handler, GenWnd* wnd, W* window, std::uint32_t style, int* minWidth, int* minHeight) {
  if (style & kStyleHScroll) attachScrollBar(window, Qt::Horizontal, minWidth);
  if (style & kStyleVScroll) attachScrollBar(window, Qt::Vertical, minHeight);
  if (style & kStyleFrameMargin) {
    const int m = handler->getScreenMetrics(wnd, 6);
    window->setContentsMargins(m, m, m, m);
  }
  // Runs after the single margin, so with both bits set this margin replaces the other one; they
  // do not add up.
  if (style & kStyleDoubleFrameMargin) {
    const int m = handler->getScreenMetrics(wnd, 3);
    window->setContentsMargins(m, m, m, m);
  }
}

}  // namespace

// Picks the widget class by name, falls back to a child or overlapped window by style, then
// settles size and minimum and reports creation. Returns 0, or -1 when wnd is null or memory runs
// out.
int QtGuiHandler::createWindow(GenWnd* wnd, GenWnd* parent, const char* title, std::uint32_t style,
                               std::uint32_t exStyle, int id, int x, int y, int width, int height, int minWidth,
                               int minHeight) {
  if (!wnd) return -1;
  // Set before the widget is built so that code reached during construction can find the handler
  // through wnd; it is cleared again on failure.
  wnd->handler = this;
  // One absent coordinate makes both absent: (-1, 5) becomes (-1, -1).
  if (x == -1 || y == -1) x = y = -1;
  QWidget* parentWidget = parent ? parent->widget : nullptr;
  const QPoint pos(x, y);
  const char* name = wnd->className;
  const auto is = [name](const char* candidate) { return std::strcmp(name, candidate) == 0; };

  QWidget* widget = nullptr;
  try {
    if (is("Dialog")) {
      // The caller's size is overwritten, so the size hint step below does not apply to dialogs.
      width = 300;
      height = 80;
      widget = new QDialogWindow(wnd, parentWidget, title, pos, QSize(width, height), dialogFlags(style, exStyle));
      wnd->typeCode = ZK_GUI::kDialog;
    } else if (is("Static")) {
      widget = new QStaticWnd(wnd, parentWidget, id, toQString(title), pos, QSize(width, height));
      wnd->typeCode = ZK_GUI::kStaticText;
    } else if (is("Button")) {
      auto* button = new QButtonWnd(wnd, parentWidget, id, toQString(title), pos, QSize(width, height));
      if (style & kStyleFlatButton) button->setFlat(true);
      widget = button;
      wnd->typeCode = ZK_GUI::kPushButton;
    } else if (is("ReportView")) {
      widget = new QListViewWnd(wnd, parentWidget, id, pos, QSize(width, height));
      wnd->typeCode = ZK_GUI::kReportView;
    } else if (is("GridView")) {
      widget = new QGridViewWnd(wnd, parentWidget, id, pos, QSize(width, height));
      wnd->typeCode = ZK_GUI::kGridView;
    } else if (is("EditBox")) {
      widget = new QEditBoxWnd(wnd, parentWidget, id, pos, QSize(width, height));
      wnd->typeCode = ZK_GUI::kEditBox;
    } else if (is("CheckBox")) {
      widget = new QCheckBoxWnd(wnd, parentWidget, id, pos, QSize(width, height), title);
      wnd->typeCode = ZK_GUI::kCheckBox;
    } else if (is("ComboBox")) {
      // The caller's height is not passed on. If it was -1 too, the size hint step below supplies
      // one.
      widget = new QComboBoxWnd(wnd, parentWidget, id, pos, QSize(width, -1));
      wnd->typeCode = ZK_GUI::kComboBox;
    } else if (!(style & kStyleTopLevel) || (style & kStyleChild)) {
      // Any class name not matched above arrives here or in the next branch. Style 0 gives a child
      // window, 0x1 an overlapped one, and 0x1 | 0x8 a child again.
      auto* child = new QChildWindow(wnd, parentWidget, pos, QSize(width, height), childFlags(style, exStyle));
      wnd->typeCode = ZK_GUI::kChildWindow;
      // Linked before decorate runs, because decorate passes wnd back to the handler to ask for
      // metrics.
      wnd->widget = child;
      decorate(this, wnd, child, style, &minWidth, &minHeight);
      widget = child;
    } else {
      auto* top = new QOverlappedWindow(wnd, parentWidget, pos, QSize(width, height),
                                        overlappedFlags(style, exStyle), title);
      wnd->typeCode = ZK_GUI::kOverlappedWindow;
      wnd->widget = top;
      decorate(this, wnd, top, style, &minWidth, &minHeight);
      widget = top;
    }
  } catch (const std::bad_alloc&) {
    // Only running out of memory is turned into a -1 return; other exceptions reach the caller.
    widget = nullptr;
  }
  wnd->widget = widget;
  if (!widget) {
    wnd->handler = nullptr;
    return -1;
  }

  // Each missing side is filled on its own: width -1 and height 40 with a hint of 75 x 25 gives 75
  // x 40.
  if (width == -1 || height == -1) {
    const QSize hint = widget->sizeHint();
    resize(wnd, width == -1 ? hint.width() : width, height == -1 ? hint.height() : height);
  }
  // Tested after decorate, which may have raised either value. A single minimum without the other
  // is not applied.
  if (minWidth != -1 && minHeight != -1) setMinimumSize(wnd, minWidth, minHeight);

  wnd->parentWnd = parent;
  wnd->handler = this;
  // Comes last, so the core window already has its widget, parent, handler and size when it is
  // told.
  wnd->onCreate();
  return 0;
}
