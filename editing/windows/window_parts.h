// Small pieces the editing windows build their fixed layouts from.
#pragma once

#include <QRect>

class QPushButton;
class QWidget;

namespace tovi {

// A push button placed at AAt that never becomes the dialog's default button.
QPushButton* Button(QWidget* AParent, const char* AName, const char* AText, QRect AAt);

}  // namespace tovi
