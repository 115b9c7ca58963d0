// The settings window: the user's choices for one output profile (sizes, rates, encoders,
// zoom, volume), shown and stored through TSettingsModel.
#pragma once

#include <QDialog>
#include <array>
#include <string>

#include "app/core/settings_model.h"

class QComboBox;
class QGroupBox;
class QPushButton;

namespace tovi {

class TFormatChooser;

class TfrmSettings : public QDialog {
  Q_OBJECT

 public:
  TfrmSettings(std::string ASettingsIni, std::string AProfileIni, QWidget* AParent = nullptr,
               THasEncoder AHasEncoder = LoadedLibrariesHaveEncoder);

  // Fills every control for the stored profile; call before each opening.
  void Prepare();

  TSettingsModel& Model() { return FModel; }
  QComboBox* Combo(TSettingsList AList) { return FCombos[AList]; }
  TFormatChooser* FormatChooser() { return FFormat; }
  QPushButton* DefaultButton() { return FDefault; }
  QPushButton* OkButton() { return FOk; }
  QPushButton* CancelButton() { return FCancel; }

 public slots:
  void btnOkClick();
  void btnDefaultClick();
  void FormatChosen(int ACode, const QString& AName);

 protected:
  bool eventFilter(QObject* AObject, QEvent* AEvent) override;

 private:
  QComboBox* AddCombo(QGroupBox* AGroup, int ARow, const char* ALabel, TSettingsList AList,
                      const char* AName);
  void Refresh();
  // The exit check of an editable list; False when it showed a message.
  bool RunExitCheck(TSettingsList AList);
  int ListOf(QObject* AObject) const;

  std::string FSettingsIni;
  TSettingsModel FModel;
  TFormatChooser* FFormat;
  std::array<QComboBox*, SettingsListCount> FCombos{};
  QPushButton* FDefault;
  QPushButton* FOk;
  QPushButton* FCancel;
  bool FRefreshing = false;
  bool FChecking = false;
};

}  // namespace tovi
