/*
 * Creates a named push button at a fixed rectangle that never becomes a dialog's default button.
 */
#include "editing/windows/window_parts.h"

#include <QPushButton>

namespace tovi {

QPushButton* Button(QWidget* AParent, const char* AName, const char* AText, QRect AAt) {
  auto* b = new QPushButton(AText, AParent);
  b->setObjectName(AName);
  b->setAutoDefault(false);
  b->setGeometry(AAt);
  return b;
}

}  // namespace tovi
