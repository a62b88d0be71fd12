// The Qt implementation of the core's GUI handler.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "core/gui/zk_gui.h"

class QThread;
class MyQtMainFrame;
class EventWindowState;

// Calls can come from threads other than the GUI thread, so what those threads read is atomic or
// guarded by a mutex. A call meant for the GUI thread is handed over, and its caller waits until
// completeCall reports it done or the GUI thread ends. The methods take the core's window object,
// not a QWidget, so they must cope with a window whose widget is already gone.
class QtGuiHandler final : public GUIHandler {
public:
  // Leaves mainFrame null. The Qt side comes into being in initialize, so a handler can be made
  // before any Qt object is touched.
  QtGuiHandler();
  ~QtGuiHandler() override;
  QtGuiHandler(const QtGuiHandler&) = delete;
  QtGuiHandler& operator=(const QtGuiHandler&) = delete;

  // A caller on another thread stays blocked while the GUI thread works, but its own registered
  // message loops keep running on each pass. Code in such a loop can therefore run in the middle
  // of this call.
  void callOnGuiThread(ExecuteCallback* callback, int reserved) override;
  // The registration belongs to the calling thread and only that thread runs the loop. The caller
  // keeps ownership, so it must unregister the loop before destroying it.
  void registerMessageLoop(MessageLoop* loop) override;
  void unregisterMessageLoop(MessageLoop* loop) override;

  // The class name held by wnd, together with style and exStyle, decides the kind of widget. A
  // button given width -1 and height 30 gets its hint's width and a height of 30. The widget, type
  // code, parent and handler are stored in wnd before its creation event, so that event may
  // already use them.
  int createWindow(ZK_GUI::GenWnd* wnd, ZK_GUI::GenWnd* parent, const char* title, std::uint32_t style,
                   std::uint32_t exStyle, int id, int x, int y, int width, int height, int minWidth,
                   int minHeight) override;
  // Clears the window's widget pointer and marks it released at once, so later calls on it find no
  // widget. A window that merely adopted its widget through findWindow leaves that widget alive.
  int destroyWindow(ZK_GUI::GenWnd* wnd) override;
  int showWindow(ZK_GUI::GenWnd* wnd) override;
  int hideWindow(ZK_GUI::GenWnd* wnd) override;
  int enableWindow(ZK_GUI::GenWnd* wnd, std::uint8_t enable) override;
  int closeWindow(ZK_GUI::GenWnd* wnd, int reserved) override;
  int scrollWindow(ZK_GUI::GenWnd* wnd, int dx, int dy) override;
  int isWindowEnabled(ZK_GUI::GenWnd* wnd) override;
  int isWindowVisible(ZK_GUI::GenWnd* wnd) override;
  int isChecked(ZK_GUI::GenWnd* wnd) override;
  // Any value stored is read back as a flag: a check box set to 3 reports 1 from isChecked.
  int setChecked(ZK_GUI::GenWnd* wnd, int state) override;
  int reserved14(ZK_GUI::GenWnd* wnd, int a, int b) override;
  int reserved15(ZK_GUI::GenWnd* wnd) override;
  std::uintptr_t getNativeHandle(ZK_GUI::GenWnd* wnd) override;
  int reserved17(ZK_GUI::GenWnd* wnd) override;
  int setParent(ZK_GUI::GenWnd* wnd, ZK_GUI::GenWnd* newParent) override;
  // Makes wnd refer to the widget that has this native handle, without owning it. An unknown
  // handle leaves the widget wnd already has.
  int findWindow(ZK_GUI::GenWnd* wnd, std::uintptr_t nativeHandle) override;
  int getControlId(ZK_GUI::GenWnd* wnd) override;
  int captureMouse(ZK_GUI::GenWnd* wnd) override;
  int releaseMouse(ZK_GUI::GenWnd* wnd) override;
  int setFocus(ZK_GUI::GenWnd* wnd) override;
  int setCursor(ZK_GUI::GenWnd* wnd, int shape) override;
  int setToolTip(ZK_GUI::GenWnd* wnd, const char* text) override;
  int clientToScreen(ZK_GUI::GenWnd* wnd, int* x, int* y) override;
  int screenToClient(ZK_GUI::GenWnd* wnd, int* x, int* y) override;
  int setCursorPos(ZK_GUI::GenWnd* wnd, int x, int y) override;
  int getCursorPos(ZK_GUI::GenWnd* wnd, int* x, int* y) override;
  // Returns 0 on success and -1 for a push button, whose text stays as it was, or for a released
  // window.
  int setText(ZK_GUI::GenWnd* wnd, const char* text) override;
  // The size includes the terminating zero: 5 turns "Exposure" into "Expo", 1 writes just the
  // terminator, and 0 writes nothing yet still returns 0.
  int getText(ZK_GUI::GenWnd* wnd, char* buffer, int size) override;
  int resize(ZK_GUI::GenWnd* wnd, int width, int height) override;
  int setWindowSize(ZK_GUI::GenWnd* wnd, int width, int height) override;
  int setMinimumSize(ZK_GUI::GenWnd* wnd, int width, int height) override;
  int move(ZK_GUI::GenWnd* wnd, int x, int y) override;
  int setGeometry(ZK_GUI::GenWnd* wnd, int x, int y, int width, int height) override;
  int getGeometry(ZK_GUI::GenWnd* wnd, int* width, int* height) override;
  int getSize(ZK_GUI::GenWnd* wnd, int* width, int* height) override;
  int getPosAndSize(ZK_GUI::GenWnd* wnd, int* x, int* y, int* width, int* height) override;
  int reserved40(ZK_GUI::GenWnd* wnd, int a) override;
  int setBackgroundBrush(ZK_GUI::GenWnd* wnd, std::uint32_t colour) override;
  int setTextColor(ZK_GUI::GenWnd* wnd, std::uint32_t colour) override;
  int messageBox(ZK_GUI::GenWnd* parent, const char* text, const char* caption, std::uint32_t flags) override;
  int invalidateRect(ZK_GUI::GenWnd* wnd, int* rect, int erase) override;
  int updateRect(ZK_GUI::GenWnd* wnd, int* rect) override;
  int getSystemColor(int index, std::uint32_t* colour) override;
  int getScreenMetrics(ZK_GUI::GenWnd* wnd, int index) override;
  int getDefaultFont(ZK_GUI::GenWnd* wnd, FontDesc* font) override;
  int chooseFont(ZK_GUI::GenWnd* wnd, FontDesc* font, int reserved) override;
  int chooseOpenFileName(ZK_GUI::GenWnd* parent, char* buffer, int size, const char* caption, const char* filters,
                         int reserved, const char* selectedFilter, const char* initialDir, int reserved2) override;
  int chooseSaveFileName(ZK_GUI::GenWnd* parent, char* buffer, int size, const char* caption, const char* filters,
                         int reserved, const char* selectedFilter, const char* initialDir, int reserved2) override;
  int chooseDirectory(ZK_GUI::GenWnd* parent, char* buffer, int size, const char* caption, int reserved,
                      const char* initialDir) override;
  unsigned char* loadImage(const char* fileName, int* width, int* height) override;
  ZK_GUI::PaintStruct* createOffscreenPaint(int width, int height) override;
  void releaseOffscreenPaint(ZK_GUI::PaintStruct* paint) override;
  int getVisibleBounds(ZK_GUI::GenWnd* wnd, int* rect) override;
  int getVisibleRects(ZK_GUI::GenWnd* wnd, int reserved, VisibleRectCallback* callback) override;
  ZK_GUI::Menu* createMenu(ZK_GUI::GenWnd* owner) override;
  void destroyMenu(ZK_GUI::GenWnd* wnd, ZK_GUI::Menu* menu) override;
  QAction* popupMenu(ZK_GUI::GenWnd* wnd, ZK_GUI::Menu* menu, int x, int y) override;
  // The bar's maximum is total - page, so total 100 with page 40 gives 0 to 60. Bar 0 is the
  // vertical one and 1 the horizontal one.
  int setScrollRange(ZK_GUI::GenWnd* wnd, int bar, int position, int page, int total, int reserved) override;
  int getScrollRange(ZK_GUI::GenWnd* wnd, int bar, int* position, int* page, int* range) override;
  int runModal(ZK_GUI::GenWnd* wnd) override;
  // Ends the loop that runModal is blocked in. The code ends up as the QDialog's result, not as
  // runModal's return value.
  int endModal(ZK_GUI::GenWnd* wnd, int code) override;
  int Exec(ZK_GUI::GenWnd* wnd, std::uint32_t command, std::intptr_t a, std::intptr_t b) override;
  void reserved66() override;
  // Makes the calling thread the GUI thread and creates the main frame, so the choice of thread
  // matters.
  bool initialize(void* reserved) override;

  // Runs the message loops registered for the calling thread, latest first (what a thread waiting for the GUI
  // thread does on each pass). Returns how many ran.
  int runMessageLoopsOfCurrentThread();
  // GUI-thread side of a marshalled call: marks it done and wakes its caller.
  void completeCall(ExecuteCallback* callback);

  // Null until initialize has run. The acquire load lets a thread that sees the pointer also see
  // what was written before its release store.
  MyQtMainFrame* mainFrame() const { return mainFrame_.load(std::memory_order_acquire); }
  QThread* guiThread() const { return guiThread_.load(std::memory_order_acquire); }
  // Whether the GUI thread has ended (a script's worker thread that built the GUI): its event loop
  // is gone, and a call for it is not made.
  bool guiThreadEnded() const { return guiThreadEnded_.load(std::memory_order_acquire); }
  // Called by the GUI thread's end (GuiThreadWatch): wakes every caller that waits for it.
  void markGuiThreadEnded();
  // Can stay incomplete here because a shared_ptr fixes its deleter where the object is made, not
  // where the pointer is declared.
  struct GuiThreadWatch;

private:
  int execOnGuiThread(ZK_GUI::GenWnd* wnd, std::uint32_t command, std::intptr_t a, std::intptr_t b,
                      std::string* itemText);
  // Has two ways to end: completeCall for this callback, or the end of the GUI thread. Without the
  // second, a caller would wait forever for a thread that can no longer answer.
  void waitForCall(ExecuteCallback* callback, QThread* thread);

  // Recursive, so a thread that already holds it can take it again when one call leads to another.
  std::recursive_mutex callerLock_;
  std::atomic<MyQtMainFrame*> mainFrame_{nullptr};
  std::atomic<QThread*> guiThread_{nullptr};
  std::mutex doneMutex_;
  // Shared by all waiting callers, so a wake-up may concern another call. A waiter has to check
  // its own condition again under doneMutex_.
  std::condition_variable doneChanged_;
  std::atomic<bool> guiThreadEnded_{false};
  // Shared with the GUI thread's end, which tells the handler while it lives.
  std::shared_ptr<GuiThreadWatch> watch_;
};

// The event-forwarding state of a child or top-level window; null for every other kind.
EventWindowState* eventWindowOf(ZK_GUI::GenWnd* wnd);
