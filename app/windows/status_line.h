// The main window's status line: one line that never grows the window; a text too long for it
// is shortened with an ellipsis and shown whole in the tool tip.
#pragma once

#include <QLabel>

namespace tovi {

class TStatusLine : public QLabel {
  Q_OBJECT

 public:
  explicit TStatusLine(QWidget* AParent = nullptr);
  void SetFullText(const QString& AText);
  const QString& FullText() const { return FFull; }

 protected:
  void resizeEvent(QResizeEvent* AEvent) override;

 private:
  void Fit();

  QString FFull;
};

}  // namespace tovi
