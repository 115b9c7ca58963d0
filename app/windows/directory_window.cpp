/*
 * Provides a modal folder chooser over a QFileSystemModel that lists only directories and drives
 * below the file system root. Each time the dialog is shown it selects the home folder. Every
 * change of the current item enables Ok only for a folder other than the root. Ok refuses folders
 * on an optical disc with a message and keeps the dialog open, while Cancel clears the path.
 * Choose runs the dialog and returns Path, which stays empty unless Ok accepted a folder.
 */
#include "app/windows/directory_window.h"

#include <QApplication>
#include <QDir>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

#include "jobs/message_box.h"
#include "jobs/output_folder.h"
#include "app/windows/qt_message_boxes.h"

namespace tovi {

TfmDirectory::TfmDirectory(QWidget* AParent) : QDialog(AParent) {
  setObjectName("fmDirectory");
  setWindowTitle("Browse");
  resize(322, 351);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel("Please select an output directory:", this));
  FModel = new QFileSystemModel(this);
  FModel->setFilter(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Drives);
  FModel->setRootPath("/");
  FTree = new QTreeView(this);
  FTree->setObjectName("tvFolders");
  FTree->setModel(FModel);
  // Only the name column stays visible; the model's other columns are hidden.
  for (int c = 1; c < FModel->columnCount(); ++c) FTree->hideColumn(c);
  FTree->header()->hide();
  FTree->setRootIndex(FModel->index("/"));
  layout->addWidget(FTree, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  FOk = new QPushButton("Ok", this);
  FOk->setObjectName("btnOk");
  auto* cancel = new QPushButton("Cancel", this);
  cancel->setObjectName("btnCancel");
  buttons->addWidget(FOk);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);
  connect(FOk, &QPushButton::clicked, this, &TfmDirectory::btnOkClick);
  connect(cancel, &QPushButton::clicked, this, &TfmDirectory::btnCancelClick);
  connect(FTree->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this] { UpdateOk(); });
  UpdateOk();
}

void TfmDirectory::showEvent(QShowEvent* AEvent) {
  QDialog::showEvent(AEvent);
  // This runs on every show, so the tree goes back to the home folder each time the dialog opens.
  SelectFolder(QDir::homePath().toStdString());
}

void TfmDirectory::SelectFolder(const std::string& AFolder) {
  const QModelIndex at = FModel->index(QString::fromStdString(AFolder));
  // A path the model cannot resolve leaves the current selection unchanged.
  if (!at.isValid()) return;
  FTree->setCurrentIndex(at);
  FTree->scrollTo(at);
  UpdateOk();
}

std::string TfmDirectory::SelectedFolder() const {
  const QModelIndex at = FTree->currentIndex();
  return at.isValid() ? FModel->filePath(at).toStdString() : "";
}

// The root itself is no output folder; every folder below it is.
void TfmDirectory::UpdateOk() {
  const std::string folder = SelectedFolder();
  FOk->setEnabled(!folder.empty() && folder != "/");
}

void TfmDirectory::btnOkClick() {
  FPath = SelectedFolder();
  // An empty selection returns without closing the dialog, even though Ok is normally disabled
  // then.
  if (FPath.empty()) return;
  if (IsOnOpticalDisc(FPath)) {
    // The path is cleared before the message, so a refused folder never counts as chosen; the
    // dialog stays open for another pick.
    FPath.clear();
    AppMessageBoxes().Show(
        "Output folder cannot be located in CD-ROM.Please select another folder.",
        QApplication::applicationDisplayName().toStdString(), TMsgButtons::mbOk,
        TMsgIcon::miInformation);
    return;
  }
  accept();
}

void TfmDirectory::btnCancelClick() {
  FPath.clear();
  reject();
}

std::string TfmDirectory::Choose(QWidget* AParent) {
  TfmDirectory dialog(AParent);
  dialog.exec();
  return dialog.Path();
}

}  // namespace tovi
