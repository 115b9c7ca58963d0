// The output folder chooser: a tree of the file system's folders with "Ok" and "Cancel".
#pragma once

#include <QDialog>
#include <string>

class QFileSystemModel;
class QPushButton;
class QTreeView;

namespace tovi {

class TfmDirectory : public QDialog {
  Q_OBJECT

 public:
  explicit TfmDirectory(QWidget* AParent = nullptr);

  // The chosen folder; "" after Cancel or before Ok.
  std::string Path() const { return FPath; }
  // Selects AFolder in the tree (home is selected on show).
  void SelectFolder(const std::string& AFolder);
  std::string SelectedFolder() const;
  QPushButton* OkButton() { return FOk; }
  // Runs the chooser; "" when no folder was chosen.
  static std::string Choose(QWidget* AParent);

 public slots:
  void btnOkClick();
  void btnCancelClick();

 protected:
  void showEvent(QShowEvent* AEvent) override;

 private:
  void UpdateOk();

  QFileSystemModel* FModel;
  QTreeView* FTree;
  QPushButton* FOk;
  std::string FPath;
};

}  // namespace tovi
