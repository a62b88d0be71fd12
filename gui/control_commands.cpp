// Numbered commands of the list-like controls, check boxes and edit boxes. Every command runs on the GUI thread;
// a caller on another thread waits until it has run.
#include <QComboBox>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QTableWidget>

#include <string>

#include "gui/controls.h"
#include "gui/paint_struct.h"
#include "gui/qt_gui_handler.h"
#include "gui/text.h"

using ZK_GUI::GenWnd;

namespace {

// Adapts a local callable to the interface callOnGuiThread takes. It keeps a reference, not a
// copy, so the callable must live until the call has been served.
template <class F>
class FunctionCallback final : public ExecuteCallback {
public:
  explicit FunctionCallback(F& f) : f_(f) {}
  void execute(GUIHandler*) override { f_(); }

private:
  F& f_;
};

// Row of the selected item at `index` (-1: the first one), or -1.
int selectedRow(QTableWidget* table, std::intptr_t index) {
  // The index counts selected items, not rows: one selected row with two filled columns
  // contributes two entries, so indexes 0 and 1 may both give the same row.
  const QList<QTableWidgetItem*> items = table->selectedItems();
  if (items.isEmpty()) return -1;
  if (index == -1) return items.first()->row();
  if (index >= 0 && index < items.size()) return items.at(static_cast<qsizetype>(index))->row();
  return -1;
}

void showPicture(QTableWidget* table, int row, const QImage& image) {
  // The label starts without a parent; setCellWidget hands it to the table, which then deletes it
  // with the row or when another widget takes the cell.
  auto* label = new QLabel();
  label->setPixmap(QPixmap::fromImage(image));
  table->setCellWidget(row, 0, label);
}

// A zero argument becomes a null pointer, so callers test the result before reading any field.
template <class R>
const R* record(std::intptr_t value) {
  return reinterpret_cast<const R*>(value);
}

const char* text(std::intptr_t value) { return reinterpret_cast<const char*>(value); }

// The meaning of a and b depends on the command. itemText must outlive the call, because command 6
// gives out a pointer into it.
int reportViewCommand(QTableWidget* table, std::uint32_t command, std::intptr_t a, std::intptr_t b,
                      std::string* itemText) {
  switch (command) {
    case 1:
      // Removing rows one by one keeps the columns and their headers, which clear() would not: it
      // drops the header items too.
      for (int n = table->rowCount(); n > 0; --n) table->removeRow(0);
      return 0;
    case 2:
      if (const auto* c = record<ZK_GUI::ReportViewColumn>(a)) {
        // The column has to exist before its width and header can be set by index.
        table->insertColumn(c->index);
        table->setColumnWidth(c->index, c->width);
        table->setHorizontalHeaderItem(c->index, new QTableWidgetItem(toQString(c->title)));
      }
      return 0;
    case 3:
    case 4:
      if (const auto* item = record<ZK_GUI::ReportViewItem>(a)) {
        // Only command 3 makes a row. A two-column row is therefore one command 3 for column 0,
        // then one command 4 with the same row for column 1.
        if (command == 3) table->insertRow(item->row);
        auto* cell = new QTableWidgetItem(toQString(item->text));
        // Leaving out Qt::ItemIsEditable keeps the user from editing the cell in place.
        cell->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
        table->setItem(item->row, item->column, cell);
      }
      return 0;
    case 5:
      return table->rowCount();
    case 6: {
      auto* out = reinterpret_cast<ZK_GUI::ReportViewItem*>(b);
      const QTableWidgetItem* cell = table->item(static_cast<int>(a), 0);
      // A missing row or an empty cell gives a null item. The record then keeps its old values,
      // and the return value is 0 either way.
      if (out && cell) {
        *itemText = cell->text().toStdString();
        out->row = static_cast<int>(a);
        out->column = 0;
        // Points into itemText rather than into the table's item, so the text survives removal of
        // the row.
        out->text = itemText->c_str();
        out->reserved = 0;
        out->state = cell->isSelected() ? 1 : 0;
      }
      return 0;
    }
    case 7:
      table->removeRow(static_cast<int>(a));
      return 0;
    case 8:
      return selectedRow(table, a);
    case 9:
      if (const auto* t = record<ZK_GUI::Thumbnail>(b)) {
        showPicture(table, static_cast<int>(a), imageFromPaddedRgb(t->width, t->height, t->pixels));
      }
      return 0;
    default:
      return 0;
  }
}

int gridViewCommand(QGridViewWnd* grid, std::uint32_t command, std::intptr_t a) {
  switch (command) {
    case 1:
    case 5:
      // Unlike command 1 of the report view, this keeps the rows and columns and drops the items,
      // headers included.
      grid->clear();
      return 0;
    case 2:
      if (const auto* c = record<ZK_GUI::GridViewColumn>(a)) {
        grid->insertColumn(c->index);
        grid->setHorizontalHeaderItem(c->index, new QTableWidgetItem(toQString(c->title)));
        grid->setColumnWidth(c->index, c->width);
      }
      return 0;
    case 3:
      if (const auto* r = record<ZK_GUI::GridViewRow>(a)) {
        grid->insertRow(r->row);
        grid->setRowHeight(r->row, r->height);
        // A copy: overlays drawn later must not depend on the caller keeping its pixels.
        grid->baseImage = imageFromPaddedRgb(r->imageWidth, r->imageHeight, r->pixels);
        showPicture(grid, r->row, grid->baseImage);
        // The picture sits in column 0 and the text in column 1, so both columns must be there
        // before rows are added.
        grid->setItem(r->row, 1, new QTableWidgetItem(toQString(r->text)));
      }
      return 0;
    case 4:
      grid->removeRow(static_cast<int>(a));
      return 0;
    case 6:
      return grid->rowCount();
    case 7:
      return selectedRow(grid, a);
    case 8:
      if (const auto* o = record<ZK_GUI::GridOverlay>(a)) {
        grid->cellImage = imageFromRgbAlpha(o->width, o->height, o->rgb, o->alpha);
        // The overlay goes on a separate image, so baseImage stays unmarked for the next one. The
        // result has the base's size: a 2 x 1 overlay on a 4 x 2 base gives 4 x 2. Without a base
        // the overlay is shown alone.
        QImage picture =
            grid->baseImage.isNull() ? grid->cellImage : grid->baseImage.convertToFormat(QImage::Format_RGB32);
        if (!grid->baseImage.isNull() && !grid->cellImage.isNull()) {
          // The inner block ends the painter before showPicture reads the image.
          QPainter painter(&picture);
          painter.drawImage(0, 0, grid->cellImage);
        }
        showPicture(grid, o->row, picture);
      }
      return 0;
    default:
      return 0;
  }
}

int comboBoxCommand(QComboBox* combo, std::uint32_t command, std::intptr_t a, std::intptr_t b) {
  switch (command) {
    case 1:
      combo->clear();
      return 0;
    case 2:
      combo->addItem(toQString(text(b)), QVariant());
      return combo->count() - 1;
    case 3:
      // Narrowing to 32 signed bits first keeps the sign, so a stored -1 reads back as -1 through
      // command 6.
      combo->setItemData(static_cast<int>(a), QVariant(qint64(static_cast<std::int32_t>(b))), Qt::UserRole);
      return 0;
    case 4:
      combo->setCurrentIndex(static_cast<int>(a));
      return 0;
    case 5:
      return combo->currentIndex();
    case 6:
      // An item without a stored value yields 0, the same as a stored 0.
      return static_cast<std::int32_t>(combo->itemData(static_cast<int>(a), Qt::UserRole).toLongLong());
    case 7:
      return combo->count();
    default:
      return 0;
  }
}

}  // namespace

int QtGuiHandler::Exec(GenWnd* wnd, std::uint32_t command, std::intptr_t a, std::intptr_t b) {
  if (!wnd) return 0;
  // Report-view command 6 hands out a text that stays readable until this thread's next such command.
  static thread_local std::string itemText;
  int result = 0;
  auto run = [&] { result = execOnGuiThread(wnd, command, a, b, &itemText); };
  FunctionCallback callback(run);
  // The callback, the lambda and result all live on this stack frame, so callOnGuiThread must not
  // return before the command has run.
  GUIHandler* handler = wnd->handler ? wnd->handler : this;
  handler->callOnGuiThread(&callback, 0);
  return result;
}

int QtGuiHandler::execOnGuiThread(GenWnd* wnd, std::uint32_t command, std::intptr_t a, std::intptr_t b,
                                  std::string* itemText) {
  // Read here and not in Exec, because a control's destructor clears this pointer on the GUI
  // thread; a value fetched by a waiting worker could be stale by now.
  QWidget* widget = wnd->widget;
  if (!widget) return 0;
  // The same number means different things per kind: 5 counts rows in a report view but clears a
  // grid view.
  switch (wnd->typeCode) {
    case ZK_GUI::kCheckBox:
      if (auto* box = qobject_cast<QAbstractButton*>(widget)) {
        if (command == 1) return box->isChecked() ? 1 : 0;
        if (command == 2) box->setChecked(a != 0);
      }
      return 0;
    case ZK_GUI::kEditBox:
      // insert() types at the cursor and replaces a selection; it does not replace the whole text.
      if (auto* edit = qobject_cast<QLineEdit*>(widget); edit && command == 1) edit->insert(toQString(text(a)));
      return 0;
    case ZK_GUI::kReportView:
      if (auto* table = qobject_cast<QTableWidget*>(widget)) return reportViewCommand(table, command, a, b, itemText);
      return 0;
    case ZK_GUI::kGridView:
      if (auto* grid = qobject_cast<QGridViewWnd*>(widget)) return gridViewCommand(grid, command, a);
      return 0;
    case ZK_GUI::kComboBox:
      if (auto* combo = qobject_cast<QComboBox*>(widget)) return comboBoxCommand(combo, command, a, b);
      return 0;
    default:
      return 0;
  }
}
