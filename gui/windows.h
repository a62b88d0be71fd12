// Windows that forward Qt events to the core's window object, and the placement rule of windows and controls.
#pragma once

#include <QDialog>
#include <QFrame>
#include <QRegion>
#include <QWidget>

#include "core/gui/zk_gui.h"

// Geometry at construction: a coordinate of -1 is absent, a size is present only when both sides are above 0.
void applyPlacement(QWidget* widget, const QPoint& pos, const QSize& size);

// Core key code of a Qt key; false for keys the core does not know.
bool translateKey(int qtKey, int* code, Qt::KeyboardModifiers modifiers);

// What every event-forwarding window keeps, reachable without knowing its Qt base.
class EventWindowState {
public:
  virtual ~EventWindowState() = default;
  // Places the scroll bars along the right and bottom edges.
  virtual void layoutScrollBars() = 0;
  virtual QWidget* asWidget() = 0;

  int lastMouseX = 0;
  int lastMouseY = 0;
  bool ctrlDown = false;
  bool shiftDown = false;
  ZK_GUI::GenWnd* genWnd = nullptr;
  QWidget* hScrollBar = nullptr;
  QWidget* vScrollBar = nullptr;
  int hScrollPage = 0;
  int vScrollPage = 0;
  QRegion paintRegion;  // region of the paint event being handled
};

template <class T>
class QEventWrapperWindow : public T, public EventWindowState {
public:
  QEventWrapperWindow(QWidget* parent, Qt::WindowFlags flags, ZK_GUI::GenWnd* wnd);
  ~QEventWrapperWindow() override;

  void layoutScrollBars() override;
  QWidget* asWidget() override { return this; }

  virtual void onHorzScrollbarValueChanged(int value);
  virtual void onVertScrollbarValueChanged(int value);

protected:
  bool event(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
};

extern template class QEventWrapperWindow<QWidget>;
extern template class QEventWrapperWindow<QFrame>;
extern template class QEventWrapperWindow<QDialog>;

class QChildWindow : public QEventWrapperWindow<QWidget> {
  Q_OBJECT
public:
  QChildWindow(ZK_GUI::GenWnd* wnd, QWidget* parent, const QPoint& pos, const QSize& size, int flags);

private slots:
  void onHorzScrollbarValueChanged(int value) override;
  void onVertScrollbarValueChanged(int value) override;
};

class QOverlappedWindow : public QEventWrapperWindow<QFrame> {
  Q_OBJECT
public:
  QOverlappedWindow(ZK_GUI::GenWnd* wnd, QWidget* parent, const QPoint& pos, const QSize& size, int flags,
                    const char* title);

private slots:
  void onHorzScrollbarValueChanged(int value) override;
  void onVertScrollbarValueChanged(int value) override;
};

class QDialogWindow : public QEventWrapperWindow<QDialog> {
  Q_OBJECT
public:
  QDialogWindow(ZK_GUI::GenWnd* wnd, QWidget* parent, const char* title, const QPoint& pos, const QSize& size,
                int flags);
};
