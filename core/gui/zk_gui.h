// The core's window, painting and menu classes. A core window derives from GenWnd and overrides the events it
// handles; the GUI layer fills the window's fields when it creates the window and calls the event operations on the
// GUI thread. PaintStruct and Menu are implemented by the GUI layer.
#pragma once

#include <cstdint>

#include "core/gui/gui_handler.h"

namespace ZK_GUI {

class PaintStruct;

// Kinds of window behind a GenWnd (its typeCode).
enum WindowType : std::int32_t {
  kNotCreated = -1,
  kOverlappedWindow = 0,
  kChildWindow = 1,
  kComboBox = 2,
  kEditBox = 3,
  kCheckBox = 4,
  kReportView = 5,
  kGridView = 6,
  kPushButton = 7,
  kStaticText = 11,
  kDialog = 12,
  kReleased = 1000,
};

// Core key codes sent with onKeyDown and onKeyUp.
enum KeyCode : int {
  kKeyBackspace = 8,
  kKeyTab = 9,
  kKeyReturn = 13,
  kKeyEscape = 27,
  kKeySpace = 32,
  kKeyDelete = 127,
  kKeyShift = 306,
  kKeyAlt = 307,
  kKeyControl = 308,
  kKeyPageUp = 312,
  kKeyPageDown = 313,
  kKeyEnd = 314,
  kKeyHome = 315,
  kKeyLeft = 316,
  kKeyUp = 317,
  kKeyRight = 318,
  kKeyDown = 319,
  kKeyMultiply = 336,
  kKeyPlus = 337,
  kKeyMinus = 339,
  kKeyDivide = 341,
  kKeypadHome = 378,
  kKeypadLeft = 379,
  kKeypadUp = 380,
  kKeypadRight = 381,
  kKeypadDown = 382,
  kKeypadPageUp = 383,
  kKeypadPageDown = 385,
  kKeypadEnd = 387,
  kKeypadMultiply = 391,
  kKeypadPlus = 392,
  kKeypadMinus = 394,
  kKeypadDivide = 396,
};

// Control notifications sent to the parent window with onCommand(code, controlId).
enum ControlNotification : int {
  kComboSelectionChanged = 2,
  kEditTextChanged = 3,
  kButtonPressed = 4,
};

// A window of the core. The class name picks the kind of window the GUI layer makes ("Dialog", "Static", "Button",
// "ReportView", "GridView", "EditBox", "CheckBox", "ComboBox"; any other name a child or top-level window).
// Release every created window with GUIHandler::destroyWindow before deleting it: from then on it receives no
// events, and the widget made for it is deleted. A widget deleted with its toolkit parent first clears `widget`.
class GenWnd {
public:
  static constexpr int kClassNameSize = 64;

  GenWnd() = default;
  explicit GenWnd(const char* name) { setClassName(name); }
  GenWnd(const GenWnd&) = delete;
  GenWnd& operator=(const GenWnd&) = delete;
  virtual ~GenWnd() = default;

  void setClassName(const char* name) {
    int i = 0;
    for (; name && name[i] && i < kClassNameSize - 1; ++i) className[i] = name[i];
    className[i] = '\0';
  }

  virtual void onCreate() {}
  virtual void onDestroy() {}
  virtual void onClose() {}
  virtual void onSize(int /*width*/, int /*height*/) {}
  virtual void onMouseMove(int /*x*/, int /*y*/, bool /*ctrl*/, bool /*shift*/) {}
  virtual void onMouseEnter(int /*x*/, int /*y*/, bool /*ctrl*/, bool /*shift*/) {}
  virtual void onMouseLeave(int /*x*/, int /*y*/, bool /*ctrl*/, bool /*shift*/) {}
  virtual void onLButtonDown(int /*x*/, int /*y*/, bool /*ctrl*/, bool /*shift*/) {}
  virtual void onLButtonUp(int /*x*/, int /*y*/, bool /*ctrl*/, bool /*shift*/) {}
  virtual void onMButtonDown(int /*x*/, int /*y*/, bool /*ctrl*/, bool /*shift*/) {}
  virtual void onMButtonUp(int /*x*/, int /*y*/, bool /*ctrl*/, bool /*shift*/) {}
  virtual void onRButtonDown(int /*x*/, int /*y*/, bool /*ctrl*/, bool /*shift*/) {}
  virtual void onRButtonUp(int /*x*/, int /*y*/, bool /*ctrl*/, bool /*shift*/) {}
  virtual void onMouseWheel(int /*delta*/, int /*x*/, int /*y*/) {}
  virtual void onLButtonDblClk(int /*x*/, int /*y*/, bool /*ctrl*/, bool /*shift*/) {}
  virtual void onMButtonDblClk(int /*x*/, int /*y*/, bool /*ctrl*/, bool /*shift*/) {}
  virtual void onRButtonDblClk(int /*x*/, int /*y*/, bool /*ctrl*/, bool /*shift*/) {}
  // A menu item (command = item id, source = -1) or a control notification (command = code, source = control id).
  virtual void onCommand(int /*command*/, int /*source*/) {}
  virtual void onKeyDown(int /*key*/) {}
  virtual void onKeyUp(int /*key*/) {}
  virtual void onScroll(int /*horizontal*/, int /*position*/) {}
  // Nonzero: the window paints itself through onPaint.
  virtual int wantsPaint() { return 0; }
  virtual void onPaint(PaintStruct* /*paint*/) {}
  // Nonzero: the area to be painted is erased to the window's background first.
  virtual int onEraseBackground(PaintStruct* /*paint*/) { return 0; }
  virtual void onKillFocus() {}
  virtual void onActivate(int /*active*/) {}
  virtual void onHide() {}
  virtual void onShow() {}
  // May change a rectangle (x, y, width, height) before it is repainted.
  virtual void mapRect(int* /*rect*/) {}

  std::int32_t typeCode = kNotCreated;
  char className[kClassNameSize] = {};
  QWidget* widget = nullptr;        // the toolkit widget; null before creation and after release
  GenWnd* parentWnd = nullptr;      // the parent given at creation; controls notify it
  GUIHandler* handler = nullptr;    // the handler that created the window
};

// Drawing on a window or an off-screen surface. Colours are 0x00RRGGBB; texts NUL-terminated bytes; pixel buffers
// RGB, 3 bytes a pixel, rows without padding; rectangles x, y, width, height.
class PaintStruct {
public:
  virtual void setBrush(std::uint32_t colour) = 0;              // -1: no fill
  virtual void setPen(std::uint32_t colour, int width) = 0;     // -1: no outline
  virtual void setFontRecord(const FontDesc* font) = 0;
  virtual void setFont(int pointSize, int family, int italic, int weight, const char* faceName) = 0;
  virtual void setDefaultFont() = 0;
  virtual void setPenColor(std::uint32_t colour) = 0;
  virtual void setBackground(std::uint32_t colour) = 0;         // -1: transparent
  virtual void drawRectByCorners(int left, int top, int right, int bottom) = 0;
  virtual void drawRect(int x, int y, int width, int height) = 0;
  virtual void drawRoundedRect(int x, int y, int width, int height, int radius) = 0;
  virtual void drawImage(int x, int y, int width, int height, const unsigned char* rgb) = 0;
  virtual void drawPolygon(const int* points, int count) = 0;   // count pairs x, y
  // alignment: 0, 1 left from x; 2 right, ending at x; 3 centred on x. clip: x, y, width, height or null.
  virtual void drawText(int x, int y, const char* text, int alignment, const int* clip) = 0;
  virtual void drawLine(int x1, int y1, int x2, int y2) = 0;
  virtual void drawEllipse(int x, int y, int diameter) = 0;
  virtual void setClipRect(int left, int top, int right, int bottom) = 0;
  virtual void drawPixmap(PaintStruct* offscreen) = 0;
  virtual void getTextExtent(const char* text, int* width, int* height) = 0;
  virtual int stubOperation(int a, int b) = 0;
  // Copies width x height RGB pixels of the target into the buffer; returns 1.
  virtual int grabImage(unsigned char* rgb, int width, int height) = 0;
  virtual ~PaintStruct() = default;
};

// A pop-up menu. The chosen item is sent to the menu's owner as onCommand(item id, -1).
class Menu {
public:
  virtual void addItem(int id, const char* text, int kind, int reserved) = 0;  // kind 1: checkable
  virtual void addSeparator() = 0;
  virtual void setItemEnabled(int id, int enabled) = 0;
  virtual void setItemChecked(int id, int checked) = 0;
  virtual ~Menu() = default;
};

}  // namespace ZK_GUI
