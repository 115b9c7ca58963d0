/*
 * Shows message boxes with Qt and lets one replacement TMessageBoxes answer instead;
 * AppMessageBoxes decides which one serves each call.
 */
#include "app/windows/qt_message_boxes.h"

#include <QApplication>
#include <QMessageBox>

namespace tovi {

namespace {

// Set by SetAppMessageBoxes and not owned; null means the Qt boxes answer.
TMessageBoxes* GBoxes = nullptr;

// miNone, and any value outside the listed ones, gives a box with no icon.
QMessageBox::Icon QtIcon(TMsgIcon AIcon) {
  switch (AIcon) {
    case TMsgIcon::miInformation:
      return QMessageBox::Information;
    case TMsgIcon::miWarning:
      return QMessageBox::Warning;
    case TMsgIcon::miError:
      return QMessageBox::Critical;
    case TMsgIcon::miQuestion:
      return QMessageBox::Question;
    case TMsgIcon::miNone:
      break;
  }
  return QMessageBox::NoIcon;
}

QMessageBox::StandardButtons QtButtons(TMsgButtons AButtons) {
  switch (AButtons) {
    case TMsgButtons::mbOk:
      return QMessageBox::Ok;
    case TMsgButtons::mbYesNo:
      return QMessageBox::Yes | QMessageBox::No;
    case TMsgButtons::mbOkCancel:
      return QMessageBox::Ok | QMessageBox::Cancel;
    case TMsgButtons::mbYesNoCancel:
      return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
  }
  return QMessageBox::Ok;
}

}  // namespace

TMsgResult TQtMessageBoxes::Show(const std::string& text, const std::string& caption,
                                 TMsgButtons buttons, TMsgIcon icon) {
  // Never the start-up cover: it deletes itself, and its children with it, while the box waits.
  QWidget* parent = QApplication::activeWindow();
  if (parent && parent->windowType() == Qt::SplashScreen) parent = nullptr;
  QMessageBox box(QtIcon(icon), QString::fromStdString(caption), QString::fromStdString(text),
                  QtButtons(buttons), parent);
  // Yes, No and Ok map one to one; every other result, Cancel included, becomes mrCancel.
  switch (box.exec()) {
    case QMessageBox::Yes:
      return TMsgResult::mrYes;
    case QMessageBox::No:
      return TMsgResult::mrNo;
    case QMessageBox::Ok:
      return TMsgResult::mrOk;
    default:
      return TMsgResult::mrCancel;
  }
}

// The Qt implementation is a function-local static built on the first call.
TMessageBoxes& AppMessageBoxes() {
  static TQtMessageBoxes qtBoxes;
  return GBoxes ? *GBoxes : qtBoxes;
}

void SetAppMessageBoxes(TMessageBoxes* ABoxes) {
  GBoxes = ABoxes;
}

}  // namespace tovi
