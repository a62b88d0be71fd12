// The core's abstract GUI: the handler that builds and drives every window the core shows, the callbacks that carry
// work onto the GUI thread, and the records exchanged with list-like controls. A GUI layer implements GUIHandler;
// the core never touches a toolkit directly.
#pragma once

#include <atomic>
#include <cstdint>

class QWidget;
class QAction;

namespace ZK_GUI {
class GenWnd;
class PaintStruct;
class Menu;
}  // namespace ZK_GUI

class GUIHandler;

// Work to be run on the GUI thread (GUIHandler::callOnGuiThread). The caller owns the object; the handler never
// deletes it. `done` is 0 while the call is pending and becomes 1 (release order) once `execute` has returned on the
// GUI thread.
class ExecuteCallback {
public:
  virtual ~ExecuteCallback() = default;
  virtual void execute(GUIHandler* handler) = 0;

  std::atomic<std::int32_t> done{0};
};

// A thread's own message pump. A thread that waits for the GUI thread keeps its registered loops running.
class MessageLoop {
public:
  virtual ~MessageLoop() = default;
  virtual void processMessages() = 0;
};

// Receives the rectangles of a visible region (GUIHandler::getVisibleRects): x, y, width, height.
class VisibleRectCallback {
public:
  virtual ~VisibleRectCallback() = default;
  virtual void addRect(const int rect[4]) = 0;
};

// A font as the core and the GUI layer exchange it.
struct FontDesc {
  std::int32_t pointSize = -1;  // -1 when the size is given in pixels
  std::int32_t family = 0;      // 0 system, 1 decorative, 2 serif, 3 decorative, 4 sans serif, 5 and 6 typewriter
  std::int32_t italic = 0;      // 1 italic, 0 upright
  std::int32_t weight = 0;      // 0 normal, 1 light, 2 bold
  char faceName[100] = {};      // NUL-terminated
};

namespace ZK_GUI {

// Records passed by pointer with GUIHandler::Exec. Pixel data is RGB, 3 bytes a pixel, rows top to bottom; the
// rows of thumbnails and grid rows are padded to a multiple of 4 bytes, overlay data is tightly packed.
struct ReportViewColumn {
  std::int32_t index = 0;
  const char* title = nullptr;
  std::int32_t reserved = 0;
  std::int32_t width = 0;
};

struct ReportViewItem {
  std::int32_t row = 0;
  std::int32_t column = 0;
  const char* text = nullptr;  // filled by command 6: valid until the calling thread's next command 6
  std::int32_t reserved = 0;
  std::int32_t state = 0;      // 1 selected
};

struct GridViewColumn {
  std::int32_t index = 0;
  std::int32_t width = 0;
  const char* title = nullptr;
};

struct GridViewRow {
  std::int32_t row = 0;
  std::int32_t height = 0;
  std::int32_t imageWidth = 0;
  std::int32_t imageHeight = 0;
  const unsigned char* pixels = nullptr;
  const char* text = nullptr;
};

struct Thumbnail {
  std::int32_t width = 0;
  std::int32_t height = 0;
  const unsigned char* pixels = nullptr;
};

struct GridOverlay {
  std::int32_t row = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  const unsigned char* rgb = nullptr;
  const unsigned char* alpha = nullptr;  // null: opaque
};

}  // namespace ZK_GUI

// The GUI handler. Colours in are 0x00RRGGBB (-1 where an operation says "no colour"), colours out 0xFFRRGGBB;
// rectangles are int[4] x, y, width, height in client pixels; texts in are NUL-terminated bytes, texts out are copied
// into the caller's buffer (at most size - 1 bytes and a NUL). Operations return 0 on success and -1 where an
// operation does not apply to the window's kind. Every operation except callOnGuiThread, registerMessageLoop,
// unregisterMessageLoop and Exec must be called on the GUI thread.
class GUIHandler {
public:
  virtual ~GUIHandler() = default;

  virtual void callOnGuiThread(ExecuteCallback* callback, int reserved) = 0;
  virtual void registerMessageLoop(MessageLoop* loop) = 0;
  virtual void unregisterMessageLoop(MessageLoop* loop) = 0;

  virtual int createWindow(ZK_GUI::GenWnd* wnd, ZK_GUI::GenWnd* parent, const char* title, std::uint32_t style,
                           std::uint32_t exStyle, int id, int x, int y, int width, int height, int minWidth,
                           int minHeight) = 0;
  virtual int destroyWindow(ZK_GUI::GenWnd* wnd) = 0;
  virtual int showWindow(ZK_GUI::GenWnd* wnd) = 0;
  virtual int hideWindow(ZK_GUI::GenWnd* wnd) = 0;
  virtual int enableWindow(ZK_GUI::GenWnd* wnd, std::uint8_t enable) = 0;
  virtual int closeWindow(ZK_GUI::GenWnd* wnd, int reserved) = 0;
  virtual int scrollWindow(ZK_GUI::GenWnd* wnd, int dx, int dy) = 0;
  virtual int isWindowEnabled(ZK_GUI::GenWnd* wnd) = 0;
  virtual int isWindowVisible(ZK_GUI::GenWnd* wnd) = 0;
  virtual int isChecked(ZK_GUI::GenWnd* wnd) = 0;
  virtual int setChecked(ZK_GUI::GenWnd* wnd, int state) = 0;
  virtual int reserved14(ZK_GUI::GenWnd* wnd, int a, int b) = 0;
  virtual int reserved15(ZK_GUI::GenWnd* wnd) = 0;
  virtual std::uintptr_t getNativeHandle(ZK_GUI::GenWnd* wnd) = 0;
  virtual int reserved17(ZK_GUI::GenWnd* wnd) = 0;
  virtual int setParent(ZK_GUI::GenWnd* wnd, ZK_GUI::GenWnd* newParent) = 0;
  virtual int findWindow(ZK_GUI::GenWnd* wnd, std::uintptr_t nativeHandle) = 0;
  virtual int getControlId(ZK_GUI::GenWnd* wnd) = 0;
  virtual int captureMouse(ZK_GUI::GenWnd* wnd) = 0;
  virtual int releaseMouse(ZK_GUI::GenWnd* wnd) = 0;
  virtual int setFocus(ZK_GUI::GenWnd* wnd) = 0;
  virtual int setCursor(ZK_GUI::GenWnd* wnd, int shape) = 0;  // 1 arrow, 2 wait, 3 cross, 4 open hand, 5 move
  virtual int setToolTip(ZK_GUI::GenWnd* wnd, const char* text) = 0;
  virtual int clientToScreen(ZK_GUI::GenWnd* wnd, int* x, int* y) = 0;
  virtual int screenToClient(ZK_GUI::GenWnd* wnd, int* x, int* y) = 0;
  virtual int setCursorPos(ZK_GUI::GenWnd* wnd, int x, int y) = 0;
  virtual int getCursorPos(ZK_GUI::GenWnd* wnd, int* x, int* y) = 0;
  virtual int setText(ZK_GUI::GenWnd* wnd, const char* text) = 0;
  virtual int getText(ZK_GUI::GenWnd* wnd, char* buffer, int size) = 0;
  virtual int resize(ZK_GUI::GenWnd* wnd, int width, int height) = 0;
  virtual int setWindowSize(ZK_GUI::GenWnd* wnd, int width, int height) = 0;
  virtual int setMinimumSize(ZK_GUI::GenWnd* wnd, int width, int height) = 0;
  virtual int move(ZK_GUI::GenWnd* wnd, int x, int y) = 0;
  virtual int setGeometry(ZK_GUI::GenWnd* wnd, int x, int y, int width, int height) = 0;
  virtual int getGeometry(ZK_GUI::GenWnd* wnd, int* width, int* height) = 0;
  virtual int getSize(ZK_GUI::GenWnd* wnd, int* width, int* height) = 0;
  virtual int getPosAndSize(ZK_GUI::GenWnd* wnd, int* x, int* y, int* width, int* height) = 0;
  virtual int reserved40(ZK_GUI::GenWnd* wnd, int a) = 0;
  virtual int setBackgroundBrush(ZK_GUI::GenWnd* wnd, std::uint32_t colour) = 0;
  virtual int setTextColor(ZK_GUI::GenWnd* wnd, std::uint32_t colour) = 0;
  // flags: 0x1 question, 0x4 Yes/No instead of OK, 0x10 adds Cancel. 1 for Yes/OK, 0 for No/Cancel, else -1.
  virtual int messageBox(ZK_GUI::GenWnd* parent, const char* text, const char* caption, std::uint32_t flags) = 0;
  virtual int invalidateRect(ZK_GUI::GenWnd* wnd, int* rect, int erase) = 0;
  virtual int updateRect(ZK_GUI::GenWnd* wnd, int* rect) = 0;
  // index: 0 button, 1 shadow, 2 highlight, 3 window background, 5 mid tone, any other window text.
  virtual int getSystemColor(int index, std::uint32_t* colour) = 0;
  // index: 0, 1 primary screen width, height; 2 title bar height; 3 twice the frame width; 4, 5 scroll bar
  // thickness; 6 frame width; other 0.
  virtual int getScreenMetrics(ZK_GUI::GenWnd* wnd, int index) = 0;
  virtual int getDefaultFont(ZK_GUI::GenWnd* wnd, FontDesc* font) = 0;
  virtual int chooseFont(ZK_GUI::GenWnd* wnd, FontDesc* font, int reserved) = 0;
  // filters: NUL-terminated description/pattern pairs ending with an empty string. Returns 1; a cancelled dialog
  // leaves the buffer untouched.
  virtual int chooseOpenFileName(ZK_GUI::GenWnd* parent, char* buffer, int size, const char* caption,
                                 const char* filters, int reserved, const char* selectedFilter,
                                 const char* initialDir, int reserved2) = 0;
  virtual int chooseSaveFileName(ZK_GUI::GenWnd* parent, char* buffer, int size, const char* caption,
                                 const char* filters, int reserved, const char* selectedFilter,
                                 const char* initialDir, int reserved2) = 0;
  virtual int chooseDirectory(ZK_GUI::GenWnd* parent, char* buffer, int size, const char* caption, int reserved,
                              const char* initialDir) = 0;
  // RGB pixels, rows without gaps, allocated with new[]; the caller deletes them with delete[]. Null on failure.
  virtual unsigned char* loadImage(const char* fileName, int* width, int* height) = 0;
  virtual ZK_GUI::PaintStruct* createOffscreenPaint(int width, int height) = 0;
  virtual void releaseOffscreenPaint(ZK_GUI::PaintStruct* paint) = 0;
  virtual int getVisibleBounds(ZK_GUI::GenWnd* wnd, int* rect) = 0;
  virtual int getVisibleRects(ZK_GUI::GenWnd* wnd, int reserved, VisibleRectCallback* callback) = 0;
  virtual ZK_GUI::Menu* createMenu(ZK_GUI::GenWnd* owner) = 0;
  virtual void destroyMenu(ZK_GUI::GenWnd* wnd, ZK_GUI::Menu* menu) = 0;
  // Runs the menu at (x, y) of the window; the chosen item's command reaches the menu's owner before this returns.
  virtual QAction* popupMenu(ZK_GUI::GenWnd* wnd, ZK_GUI::Menu* menu, int x, int y) = 0;
  // bar: 1 horizontal, any other value vertical.
  virtual int setScrollRange(ZK_GUI::GenWnd* wnd, int bar, int position, int page, int total, int reserved) = 0;
  virtual int getScrollRange(ZK_GUI::GenWnd* wnd, int bar, int* position, int* page, int* range) = 0;
  virtual int runModal(ZK_GUI::GenWnd* wnd) = 0;
  virtual int endModal(ZK_GUI::GenWnd* wnd, int code) = 0;
  // Numbered commands of check boxes, edit boxes, report views, grid views and combo boxes; safe from any thread.
  virtual int Exec(ZK_GUI::GenWnd* wnd, std::uint32_t command, std::intptr_t a, std::intptr_t b) = 0;
  virtual void reserved66() = 0;
  // Makes the calling thread the GUI thread; it must run the toolkit's event loop.
  virtual bool initialize(void* reserved) = 0;
};
