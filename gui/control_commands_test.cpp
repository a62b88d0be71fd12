/*
 * Drives one dialog's controls through handler.Exec and simulated mouse and key input, then checks
 * the Qt widgets and the events the dialog recorded. Each test starts from a freshly built dialog
 * whose record has been cleared, so event counts can be exact. Calls from a second thread go
 * through onWorker, which keeps the GUI thread's event loop turning while the worker waits for its
 * answers. Event strings read "command", code, control id.
 */
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "gui/controls.h"
#include "gui/gui_test_support.h"

namespace {

// A dialog holding one control of every kind, made through createWindow.
class DialogTest : public GuiTest {
protected:
  void SetUp() override {
    GuiTest::SetUp();
    // The dialog comes first because the others name it as parent. It does not get the 640 x 480
    // asked for here: the first test expects 300 x 80.
    create(dialog, nullptr, "Options", 0, 0, -1, -1, 640, 480);
    // The fifth argument is the control id; this 7 comes back as the last number of "command 4 7".
    create(button, &dialog, "Apply", 0, 7, 5, 5, 60, 24);
    create(edit, &dialog, nullptr, 0, 8, 70, 5, 80, 24);
    create(report, &dialog, nullptr, 0, 9, 5, 35, 200, 120);
    create(check, &dialog, "Gamma", 0, 10, 160, 5, 80, 24);
    create(combo, &dialog, nullptr, 0, 11, 210, 35, 80, 24);
    create(label, &dialog, "Exposure", 0, 12, 210, 60, 80, 24);
    create(grid, &dialog, nullptr, 0, 13, 5, 160, 200, 120);
    // Qt paints large areas on its own worker threads, which ThreadSanitizer cannot follow; there the dialog works
    // unseen.
    if (!kUnderThreadSanitizer) {
      // A failed wait in SetUp makes GoogleTest skip the test body, while TearDown still runs.
      handler.showWindow(&dialog);
      ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.widget));
    }
    // Drops whatever creating and showing the controls recorded.
    dialog.clear();
  }

  void TearDown() override {
    // Children go before the dialog, since Qt deletes child widgets together with their parent.
    for (RecordingWnd* w : {&button, &edit, &report, &check, &combo, &label, &grid, &dialog}) handler.destroyWindow(w);
    flushDeletes();
  }

  // Runs fn on a worker thread while this (the GUI) thread runs its event loop.
  void onWorker(const std::function<void()>& fn) {
    // Written by the worker and polled by the GUI thread, hence atomic. It turns true only after
    // fn has returned, so the loop runs until the last Exec has been answered.
    std::atomic<bool> finished{false};
    std::thread worker([&] {
      fn();
      finished = true;
    });
    // Joining at once would deadlock: the worker's Exec waits for this thread to run its callback.
    const bool ok = processEventsUntil([&] { return finished.load(); });
    // Joined before the assertion, because leaving the function with a joinable std::thread would
    // end the program.
    worker.join();
    ASSERT_TRUE(ok) << "the worker's calls were not served";
  }

  QTableWidget* table() { return qobject_cast<QTableWidget*>(report.widget); }

  // The string selects the kind of control: "ReportView" becomes a QListViewWnd and "Static" a
  // QStaticWnd.
  RecordingWnd dialog{"Dialog"}, button{"Button"}, edit{"EditBox"}, report{"ReportView"}, check{"CheckBox"},
      combo{"ComboBox"}, label{"Static"}, grid{"GridView"};
};

TEST_F(DialogTest, CreatesEachControlKindInTheFixedSizeDialog) {
  EXPECT_EQ(dialog.typeCode, ZK_GUI::kDialog);
  EXPECT_EQ(dialog.widget->size(), QSize(300, 80));
  const std::vector<std::pair<RecordingWnd*, const char*>> kinds = {
      {&button, "QButtonWnd"},    {&edit, "QEditBoxWnd"},   {&report, "QListViewWnd"}, {&check, "QCheckBoxWnd"},
      {&combo, "QComboBoxWnd"},   {&label, "QStaticWnd"},   {&grid, "QGridViewWnd"}};
  for (const auto& [wnd, className] : kinds) {
    // The meta-object name is that of the exact class, so a plain QPushButton would not pass for a
    // QButtonWnd.
    EXPECT_STREQ(wnd->widget->metaObject()->className(), className);
    EXPECT_EQ(wnd->widget->parentWidget(), dialog.widget) << className;
    EXPECT_EQ(wnd->parentWnd, &dialog);
    EXPECT_EQ(wnd->handler, &handler);
  }
  EXPECT_EQ(handler.getControlId(&button), 7);
  EXPECT_EQ(handler.getControlId(&label), 12);
  // The grid was created with id 13, yet getControlId answers 0 for it.
  EXPECT_EQ(handler.getControlId(&grid), 0);
  EXPECT_EQ(qobject_cast<QLabel*>(label.widget)->text(), "Exposure");
  EXPECT_EQ(qobject_cast<QCheckBox*>(check.widget)->text(), "Gamma");
}

TEST_F(DialogTest, ButtonSendsItsCommandOnceAtThePress) {
  QTest::mousePress(button.widget, Qt::LeftButton);
  // The press alone is enough, as the button listens to pressed and not to clicked.
  EXPECT_EQ(dialog.events(), std::vector<std::string>{"command 4 7"});
  // Dragging off the button before the release changes nothing.
  QTest::mouseRelease(button.widget, Qt::LeftButton, {}, QPoint(-20, -20));
  // A click is a press and a release, so it adds one event and the total becomes 2.
  QTest::mouseClick(button.widget, Qt::LeftButton);
  EXPECT_EQ(dialog.count("command 4 7"), 2);
}

TEST_F(DialogTest, EditBoxAndComboBoxReportEveryChange) {
  edit.widget->setFocus();
  QTest::keyClicks(edit.widget, "abc");
  // Three keys are three text changes; setText below replaces "abc" in one change and adds a
  // single event.
  EXPECT_EQ(dialog.count("command 3 8"), 3);
  handler.setText(&edit, "other");
  EXPECT_EQ(dialog.count("command 3 8"), 4);

  handler.Exec(&combo, 2, 0, reinterpret_cast<std::intptr_t>("low"));   // the first item becomes current
  handler.Exec(&combo, 2, 0, reinterpret_cast<std::intptr_t>("high"));
  // Adding "high" leaves index 0 current, so only the first item caused an event.
  EXPECT_EQ(dialog.count("command 2 11"), 1);
  handler.Exec(&combo, 4, 1, 0);
  handler.Exec(&combo, 4, 1, 0);  // already current: no change
  EXPECT_EQ(dialog.count("command 2 11"), 2);

  QTest::mouseClick(check.widget, Qt::LeftButton);
  EXPECT_EQ(handler.isChecked(&check), 1);
  EXPECT_EQ(dialog.count("command 4 10"), 0);  // check boxes send nothing
}

TEST_F(DialogTest, WorkerFillsTheReportViewWhileTheGuiThreadRunsItsLoop) {
  constexpr int kRows = 25;
  std::vector<int> counts;
  onWorker([&] {
    ZK_GUI::ReportViewColumn name{0, "Name", 0, 120};
    ZK_GUI::ReportViewColumn size{1, "Size", 0, 60};
    handler.Exec(&report, 2, reinterpret_cast<std::intptr_t>(&name), 0);
    handler.Exec(&report, 2, reinterpret_cast<std::intptr_t>(&size), 0);
    for (int row = 0; row < kRows; ++row) {
      // This string dies at the end of each pass. That is enough, because Exec returns only after
      // the table has its own QString copy.
      const std::string text = "image " + std::to_string(row);
      ZK_GUI::ReportViewItem first{row, 0, text.c_str(), 0, 0};
      ZK_GUI::ReportViewItem second{row, 1, "1 MB", 0, 0};
      // Command 3 inserts the row and fills column 0; command 4 then fills column 1 of that row.
      handler.Exec(&report, 3, reinterpret_cast<std::intptr_t>(&first), 0);
      handler.Exec(&report, 4, reinterpret_cast<std::intptr_t>(&second), 0);
      counts.push_back(handler.Exec(&report, 5, 0, 0));
    }
  });
  ASSERT_EQ(counts.size(), size_t(kRows));
  // The count grew by exactly one per pass, so each insertion had finished when its Exec returned.
  // Reading counts needs no lock, since onWorker has joined the worker.
  for (int i = 0; i < kRows; ++i) EXPECT_EQ(counts[i], i + 1);
  QTableWidget* t = table();
  ASSERT_EQ(t->columnCount(), 2);
  EXPECT_EQ(t->horizontalHeaderItem(0)->text(), "Name");
  EXPECT_EQ(t->columnWidth(0), 120);
  EXPECT_EQ(t->item(24, 0)->text(), "image 24");
  EXPECT_EQ(t->item(3, 1)->text(), "1 MB");
  // The exact comparison also proves that the editable flag is off.
  EXPECT_EQ(t->item(3, 0)->flags(), Qt::ItemIsSelectable | Qt::ItemIsEnabled);
}

TEST_F(DialogTest, CheckBoxAndEditBoxCommandsFromAWorkerRunOnTheGuiThread) {
  int checked = -1;
  onWorker([&] {
    // Any nonzero value checks the box, and reading it back gives 1, not 7.
    handler.Exec(&check, 2, 7, 0);
    checked = handler.Exec(&check, 1, 0, 0);
    handler.Exec(&edit, 1, reinterpret_cast<std::intptr_t>("typed"), 0);
  });
  EXPECT_EQ(checked, 1);
  EXPECT_EQ(qobject_cast<QLineEdit*>(edit.widget)->text(), "typed");
  // The edit box's notification comes from the widget itself: it ran on the GUI thread.
  ASSERT_EQ(dialog.commandThreads().size(), 1u);
  // The text was inserted as one change, which gives one entry, and the check box adds none.
  EXPECT_EQ(dialog.commandThreads()[0], std::this_thread::get_id());
}

TEST_F(DialogTest, ReportViewCommands) {
  QTableWidget* t = table();
  t->setColumnCount(2);
  for (int row = 0; row < 6; ++row) {
    const std::string text = "row " + std::to_string(row);
    ZK_GUI::ReportViewItem item{row, 0, text.c_str(), 0, 0};
    handler.Exec(&report, 3, reinterpret_cast<std::intptr_t>(&item), 0);
  }
  EXPECT_EQ(handler.Exec(&report, 8, -1, 0), -1);  // nothing selected
  t->selectRow(4);
  // In multi-selection mode the second selectRow adds row 2 to row 4 instead of replacing it.
  t->setSelectionMode(QAbstractItemView::MultiSelection);
  t->selectRow(2);
  // Compared with the widget's own list, so the test does not depend on the order in which Qt
  // lists the selection.
  EXPECT_EQ(handler.Exec(&report, 8, -1, 0), t->selectedItems().first()->row());
  EXPECT_EQ(handler.Exec(&report, 8, 1, 0), t->selectedItems().at(1)->row());
  // Only column 0 has items, so two selected rows give two entries: index 5 is past the end, and
  // -2 is neither an index nor the "first" marker.
  EXPECT_EQ(handler.Exec(&report, 8, 5, 0), -1);
  EXPECT_EQ(handler.Exec(&report, 8, -2, 0), -1);

  // The odd starting values show that the command writes all five fields.
  ZK_GUI::ReportViewItem out{-5, -5, nullptr, 9, 9};
  handler.Exec(&report, 6, 2, reinterpret_cast<std::intptr_t>(&out));
  EXPECT_EQ(out.row, 2);
  EXPECT_EQ(out.column, 0);
  ASSERT_NE(out.text, nullptr);
  EXPECT_STREQ(out.text, "row 2");
  EXPECT_EQ(out.reserved, 0);
  EXPECT_EQ(out.state, 1);
  handler.Exec(&report, 7, 2, 0);  // the text handed out outlives the row
  EXPECT_STREQ(out.text, "row 2");

  ZK_GUI::ReportViewItem untouched{-5, -5, nullptr, 9, 9};
  // There is no row 40, so nothing may be written.
  handler.Exec(&report, 6, 40, reinterpret_cast<std::intptr_t>(&untouched));
  EXPECT_EQ(untouched.row, -5);
  EXPECT_EQ(untouched.text, nullptr);

  EXPECT_EQ(handler.Exec(&report, 10, 0, 0), 0);
  // Six rows were added and command 7 took one; the unknown command 10 changed nothing.
  EXPECT_EQ(t->rowCount(), 5);
  handler.Exec(&report, 1, 0, 0);
  EXPECT_EQ(t->rowCount(), 0);
  EXPECT_EQ(t->columnCount(), 2);
}

TEST_F(DialogTest, ReportViewThumbnailShowsTheCallersPixels) {
  table()->setColumnCount(1);
  table()->setRowCount(1);
  // 3 x 2 pixels, each row padded to 12 bytes.
  unsigned char pixels[24] = {};
  // Red runs 40, 80, 120 in the first row and 160, 200, 240 in the second, so a value tells its
  // position: pixel (2, 1) is 40 * (3 + 2 + 1) = 240. If the padding were ignored, the second row
  // would start at byte 9 and read 0.
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) pixels[y * 12 + x * 3] = static_cast<unsigned char>(40 * (y * 3 + x + 1));
  ZK_GUI::Thumbnail thumb{3, 2, pixels};
  handler.Exec(&report, 9, 0, reinterpret_cast<std::intptr_t>(&thumb));
  auto* cell = qobject_cast<QLabel*>(table()->cellWidget(0, 0));
  ASSERT_NE(cell, nullptr);
  const QImage shown = cell->pixmap().toImage();
  ASSERT_EQ(shown.size(), QSize(3, 2));
  EXPECT_EQ(qRed(shown.pixel(2, 1)), 240);
  EXPECT_EQ(qRed(shown.pixel(0, 1)), 160);
}

TEST_F(DialogTest, GridOverlayIsDrawnOverACopyOfTheLatestThumbnail) {
  auto* g = qobject_cast<QGridViewWnd*>(grid.widget);
  // Here the width precedes the title, the reverse of ReportViewColumn.
  ZK_GUI::GridViewColumn picture{0, 40, "Picture"};
  ZK_GUI::GridViewColumn name{1, 80, "Name"};
  handler.Exec(&grid, 2, reinterpret_cast<std::intptr_t>(&picture), 0);
  handler.Exec(&grid, 2, reinterpret_cast<std::intptr_t>(&name), 0);
  {
    std::vector<unsigned char> red(4 * 2 * 3 + 0, 0);  // 4 x 2, rows of 12 bytes need no padding
    for (size_t i = 0; i < red.size(); i += 3) red[i] = 255;
    ZK_GUI::GridViewRow row{0, 30, 4, 2, red.data(), "first"};
    handler.Exec(&grid, 3, reinterpret_cast<std::intptr_t>(&row), 0);
    std::fill(red.begin(), red.end(), 0);  // the caller reuses its buffer
  }
  EXPECT_EQ(handler.Exec(&grid, 6, 0, 0), 1);
  EXPECT_EQ(g->rowHeight(0), 30);
  EXPECT_EQ(g->item(0, 1)->text(), "first");

  const unsigned char blue[6] = {0, 0, 255, 0, 0, 255};  // 2 x 1
  const unsigned char alpha[2] = {255, 0};
  ZK_GUI::GridOverlay overlay{0, 2, 1, blue, alpha};
  handler.Exec(&grid, 8, reinterpret_cast<std::intptr_t>(&overlay), 0);
  auto* cell = qobject_cast<QLabel*>(g->cellWidget(0, 0));
  ASSERT_NE(cell, nullptr);
  const QImage shown = cell->pixmap().toImage();
  // The result keeps the thumbnail's size, not the overlay's 2 x 1.
  ASSERT_EQ(shown.size(), QSize(4, 2));
  // The mask removes the alpha byte that QImage::pixel returns above the colour.
  EXPECT_EQ(shown.pixel(0, 0) & 0xFFFFFFu, 0x0000FFu);  // opaque overlay pixel
  // The caller's buffer is black by now, so this red can only come from the grid's own copy.
  EXPECT_EQ(shown.pixel(1, 0) & 0xFFFFFFu, 0xFF0000u);  // transparent overlay pixel shows the thumbnail
  EXPECT_EQ(shown.pixel(3, 1) & 0xFFFFFFu, 0xFF0000u);

  handler.Exec(&grid, 4, 0, 0);
  EXPECT_EQ(g->rowCount(), 0);
  g->setRowCount(3);
  handler.Exec(&grid, 5, 0, 0);
  EXPECT_EQ(g->rowCount(), 3);  // clear keeps the rows and columns, and drops the items
  EXPECT_EQ(g->horizontalHeaderItem(0), nullptr);
}

TEST_F(DialogTest, ComboBoxCommands) {
  // The 99 is ignored: adding takes its text from the last argument and returns the new item's
  // index.
  EXPECT_EQ(handler.Exec(&combo, 2, 99, reinterpret_cast<std::intptr_t>("a")), 0);
  EXPECT_EQ(handler.Exec(&combo, 2, 99, reinterpret_cast<std::intptr_t>("b")), 1);
  EXPECT_EQ(handler.Exec(&combo, 2, 99, reinterpret_cast<std::intptr_t>("c")), 2);
  EXPECT_EQ(handler.Exec(&combo, 7, 0, 0), 3);
  handler.Exec(&combo, 3, 1, -1);
  // Read as 64 bits, the value is still -1 and not 4294967295, so the sign was carried over.
  EXPECT_EQ(qobject_cast<QComboBox*>(combo.widget)->itemData(1, Qt::UserRole).toLongLong(), -1);
  EXPECT_EQ(handler.Exec(&combo, 6, 1, 0), -1);
  handler.Exec(&combo, 3, 2, 123456);
  EXPECT_EQ(handler.Exec(&combo, 6, 2, 0), 123456);
  EXPECT_EQ(handler.Exec(&combo, 6, 0, 0), 0);  // no user value
  handler.Exec(&combo, 4, 2, 0);
  EXPECT_EQ(handler.Exec(&combo, 5, 0, 0), 2);
  handler.Exec(&combo, 1, 0, 0);
  EXPECT_EQ(handler.Exec(&combo, 7, 0, 0), 0);
  // An emptied combo box has no current item, which Qt reports as -1.
  EXPECT_EQ(handler.Exec(&combo, 5, 0, 0), -1);
}

TEST_F(DialogTest, CommandsOfOtherKindsAndReleasedWindowsDoNothing) {
  EXPECT_EQ(handler.Exec(&dialog, 1, 0, 0), 0);
  EXPECT_EQ(handler.Exec(&label, 5, 0, 0), 0);
  // The window object stays while its widget is gone, so Exec stops before looking at the command.
  // TearDown passes the same window to destroyWindow again.
  handler.destroyWindow(&check);
  EXPECT_EQ(handler.Exec(&check, 2, 1, 0), 0);
  EXPECT_EQ(handler.Exec(&check, 1, 0, 0), 0);
}

}  // namespace
