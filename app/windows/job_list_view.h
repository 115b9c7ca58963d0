// The main window's job list: drawn by the program (striped rows, own check boxes, the empty
// list picture), takes dropped files and the Delete key; several rows may be selected.
#pragma once

#include <QImage>
#include <QStringList>
#include <QTableView>
#include <vector>

namespace tovi {

class TJobListView : public QTableView {
  Q_OBJECT

 public:
  explicit TJobListView(QWidget* AParent = nullptr);
  // The current row when it is selected, else the lowest selected row; -1 when none.
  int SelectedRow() const;
  // Every selected row, in ascending order.
  std::vector<int> SelectedRows() const;
  void SelectRow(int ARow);
  // Column widths as the list's model asks; Source and Destination File share what is left.
  void ApplyColumns();

 signals:
  void filesDropped(const QStringList& APaths);
  void deletePressed();
  // A double click on a row (not on its check box), or Enter.
  void rowActivated(int ARow);

 protected:
  void paintEvent(QPaintEvent* AEvent) override;
  void keyPressEvent(QKeyEvent* AEvent) override;
  void mouseDoubleClickEvent(QMouseEvent* AEvent) override;
  void dragEnterEvent(QDragEnterEvent* AEvent) override;
  void dragMoveEvent(QDragMoveEvent* AEvent) override;
  void dropEvent(QDropEvent* AEvent) override;

 private:
  QImage FBackground;
};

}  // namespace tovi
