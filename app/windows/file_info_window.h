// The file information window: container, duration and the main video and audio properties of
// a job's source, probed by the window's own engine component.
#pragma once

#include <QDialog>
#include <string>

#include "app/core/file_info_model.h"

class QLabel;

namespace tovi {

class TfrmFileInfo : public QDialog {
  Q_OBJECT

 public:
  explicit TfrmFileInfo(QWidget* AParent = nullptr);

  // Probes ASourceFile (nothing when the job list is empty) and shows what it holds.
  void Prepare(bool AJobListEmpty, const std::string& ASourceFile);
  TFileInfoModel& Model() { return FModel; }
  // The value label of a field, by its object name ("lblFileName", "lblResolution", ...).
  QString FieldText(const char* AName) const;

 protected:
  void done(int AResult) override;

 private:
  QLabel* AddField(QWidget* AParent, int ARow, const char* ACaption, const char* AName);

  TFileInfoModel FModel;
};

}  // namespace tovi
