// The output-format chooser: a read-only box with an arrow that opens the categorised
// drop-down list of profiles. The main window and the settings window each have one.
#pragma once

#include <QListWidget>
#include <QWidget>
#include <string>

#include "app/core/format_list_model.h"

class QLineEdit;
class QToolButton;

namespace tovi {

// The drop-down list: draws headers and profiles, expands and collapses headers.
class TFormatList : public QListWidget {
  Q_OBJECT

 public:
  explicit TFormatList(QWidget* AParent = nullptr);
  TFormatListModel& Model() { return FModel; }
  // Fills the rows from the model.
  void Refill();
  void Toggle(int AIndex);

 signals:
  void profilePressed(int AIndex);
  void closeRequested();

 protected:
  void keyPressEvent(QKeyEvent* AEvent) override;
  void mouseMoveEvent(QMouseEvent* AEvent) override;
  void mousePressEvent(QMouseEvent* AEvent) override;
  void mouseDoubleClickEvent(QMouseEvent* AEvent) override;

 private:
  TFormatListModel FModel;
};

class TFormatChooser : public QWidget {
  Q_OBJECT

 public:
  enum TMode { fmMain, fmSettings };
  // The list is a child of AListHost (the top-level window), shown over the other controls.
  TFormatChooser(TMode AMode, QWidget* AListHost, QWidget* AParent = nullptr);
  ~TFormatChooser() override;

  // Builds the list from [lstformat] and shows ACurrentName (main window: "FormatName").
  void Build(const std::string& ASettingsIniPath, const std::string& ACurrentName = "");
  // Stores each header's collapsed flag in [lstformat].
  bool StoreStates() const;

  std::string CurrentName() const { return FCurrentName; }
  int CurrentCode() const { return FCurrentCode; }
  TFormatList* List() { return FList; }
  QLineEdit* Box() { return FBox; }
  QToolButton* Arrow() { return FArrow; }
  bool ListVisible() const;
  // As a click on the box (AFromBox) or on the arrow.
  void ToggleList(bool AFromBox);
  void HideList();
  // As a press on entry AIndex of the list.
  void PressEntry(int AIndex);

 signals:
  void formatChosen(int ACode, const QString& AName);

 protected:
  bool eventFilter(QObject* AObject, QEvent* AEvent) override;

 private:
  bool InsideChooser(QObject* AObject) const;

  TMode FMode;
  QWidget* FListHost;
  QLineEdit* FBox;
  QToolButton* FArrow;
  TFormatList* FList;
  std::string FSettingsIniPath;
  std::string FCurrentName;
  int FCurrentCode = -1;
};

}  // namespace tovi
