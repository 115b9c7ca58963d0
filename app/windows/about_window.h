// The About window: product name and version, rights holder and the product's web page.
#pragma once

#include <QDialog>

namespace tovi {

class TGlobalObject;

class TfrmAbout : public QDialog {
  Q_OBJECT

 public:
  TfrmAbout(const TGlobalObject& AGlobal, QWidget* AParent = nullptr);
};

}  // namespace tovi
