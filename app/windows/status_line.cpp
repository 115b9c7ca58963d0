#include "app/windows/status_line.h"

#include <QResizeEvent>
#include <algorithm>

namespace tovi {

TStatusLine::TStatusLine(QWidget* AParent) : QLabel(AParent) {
  setObjectName("lblStatus");
  // Its text must not widen the window: the line takes the width it is given.
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  setMinimumWidth(0);
  setTextFormat(Qt::PlainText);
}

void TStatusLine::SetFullText(const QString& AText) {
  FFull = AText;
  Fit();
}

void TStatusLine::resizeEvent(QResizeEvent* AEvent) {
  QLabel::resizeEvent(AEvent);
  Fit();
}

void TStatusLine::Fit() {
  QString line = FFull;
  line.replace('\n', "; ");
  setText(fontMetrics().elidedText(line, Qt::ElideRight, std::max(0, contentsRect().width())));
  setToolTip(line == text() ? QString() : FFull);
}

}  // namespace tovi
