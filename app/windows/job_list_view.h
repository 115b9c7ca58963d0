// The main window's job list: drawn by the program (striped rows, own check boxes, the empty
// list picture), takes dropped files and the Delete key.
#pragma once

#include <QImage>
#include <QStringList>
#include <QTableView>

namespace tovi {

class TJobListView : public QTableView {
  Q_OBJECT

 public:
  explicit TJobListView(QWidget* AParent = nullptr);
  int SelectedRow() const;
  void SelectRow(int ARow);

 signals:
  void filesDropped(const QStringList& APaths);
  void deletePressed();

 protected:
  void paintEvent(QPaintEvent* AEvent) override;
  void keyPressEvent(QKeyEvent* AEvent) override;
  void dragEnterEvent(QDragEnterEvent* AEvent) override;
  void dragMoveEvent(QDragMoveEvent* AEvent) override;
  void dropEvent(QDropEvent* AEvent) override;

 private:
  QImage FBackground;
};

}  // namespace tovi
