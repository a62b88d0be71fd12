// The controls the core puts into its dialogs. Each reports user actions to the core window of its parent as
// onCommand(code, controlId).
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

#include "core/gui/zk_gui.h"

// What every control keeps, reachable without knowing its Qt base.
class ControlState {
public:
  ControlState(QWidget* self, ZK_GUI::GenWnd* wnd, int id) : genWnd(wnd), controlId(id), self_(self) {}
  virtual ~ControlState();
  // Sends onCommand(code, controlId) to the parent of the control's core window, when both exist.
  void notify(int code) const;

  ZK_GUI::GenWnd* genWnd;
  int controlId;

private:
  QWidget* self_;
};

class QButtonWnd : public QPushButton, public ControlState {
  Q_OBJECT
public:
  QButtonWnd(ZK_GUI::GenWnd* wnd, QWidget* parent, int id, const QString& text, const QPoint& pos, const QSize& size);

private slots:
  void onButtonClicked();
};

class QStaticWnd : public QLabel, public ControlState {
  Q_OBJECT
public:
  QStaticWnd(ZK_GUI::GenWnd* wnd, QWidget* parent, int id, const QString& text, const QPoint& pos, const QSize& size);
};

class QListViewWnd : public QTableWidget, public ControlState {
  Q_OBJECT
public:
  QListViewWnd(ZK_GUI::GenWnd* wnd, QWidget* parent, int id, const QPoint& pos, const QSize& size);

protected:
  void mouseDoubleClickEvent(QMouseEvent* event) override;
};

// Sends no notifications.
class QGridViewWnd : public QTableWidget, public ControlState {
  Q_OBJECT
public:
  QGridViewWnd(ZK_GUI::GenWnd* wnd, QWidget* parent, int id, const QPoint& pos, const QSize& size);

  QImage baseImage;  // the picture each cell picture is drawn over (a copy of the latest row's thumbnail)
  QImage cellImage;  // the latest cell picture
};

class QComboBoxWnd : public QComboBox, public ControlState {
  Q_OBJECT
public:
  QComboBoxWnd(ZK_GUI::GenWnd* wnd, QWidget* parent, int id, const QPoint& pos, const QSize& size);

private slots:
  void currentIndexChanged(int index);
};

class QEditBoxWnd : public QLineEdit, public ControlState {
  Q_OBJECT
public:
  QEditBoxWnd(ZK_GUI::GenWnd* wnd, QWidget* parent, int id, const QPoint& pos, const QSize& size);

private slots:
  void onTextChanged(const QString& text);
};

class QCheckBoxWnd : public QCheckBox, public ControlState {
  Q_OBJECT
public:
  QCheckBoxWnd(ZK_GUI::GenWnd* wnd, QWidget* parent, int id, const QPoint& pos, const QSize& size, const char* text);
};
