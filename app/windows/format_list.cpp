/*
 * Implements the drop-down format chooser: a read-only box with an arrow and a TFormatList that
 * floats over a host window. TFormatList copies a TFormatListModel's entries into rows, storing
 * the header flag, collapsed flag and code in item roles that a custom delegate paints. Toggling a
 * header rebuilds every row from the model. The chooser builds the model from a settings path and
 * opens the list above the box in main mode or below it in settings mode. It emits formatChosen
 * when a profile is pressed. A left press outside the chooser, or the application losing activity,
 * hides the list.
 */
#include "app/windows/format_list.h"

#include <QApplication>
#include <QCursor>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QToolButton>

#include "app/windows/skin_art.h"

namespace tovi {

namespace {

constexpr int kHeaderRole = Qt::UserRole + 1;
constexpr int kCollapsedRole = Qt::UserRole + 2;
constexpr int kCodeRole = Qt::UserRole + 3;
constexpr int kGlyphArea = 20;  // a press this close to a header's left edge toggles it

class TFormatDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  // Each row has the model's fixed height, matching the size hint set in Refill.
  QSize sizeHint(const QStyleOptionViewItem& AOption, const QModelIndex&) const override {
    return {AOption.rect.width(), TFormatListModel::EntryHeight};
  }

  void paint(QPainter* p, const QStyleOptionViewItem& AOption,
             const QModelIndex& AIndex) const override {
    const QRect r = AOption.rect;
    p->save();
    if (AOption.state & QStyle::State_Selected) {
      p->fillRect(r, QColor(0xB9, 0xCC, 0xEC));
      p->setPen(QColor(0x7A, 0xA1, 0xDA));
      p->drawRect(r.adjusted(0, 0, -1, -1));
    } else {
      p->fillRect(r, QColor(0xF6, 0xF6, 0xF8));
    }
    const QString text = AIndex.data(Qt::DisplayRole).toString();
    QFont f = AOption.font;
    if (AIndex.data(kHeaderRole).toBool()) {
      const bool collapsed = AIndex.data(kCollapsedRole).toBool();
      // Static locals load the two glyphs once and reuse them for every paint.
      static const QImage collapsedGlyph = SkinPicture("collapsed.png");
      static const QImage expandedGlyph = SkinPicture("expanded.png");
      const QImage& glyph = collapsed ? collapsedGlyph : expandedGlyph;
      p->drawImage(r.left() + 4, r.top() + (r.height() - glyph.height()) / 2, glyph);
      // The category icon is loaded on every paint from the header's code; for example, code 3
      // gives category3.png.
      const QImage icon =
          SkinPicture("category" + std::to_string(AIndex.data(kCodeRole).toInt()) + ".png");
      p->drawImage(r.left() + 4 + 20, r.top() + (r.height() - icon.height()) / 2, icon);
      f.setBold(true);
      p->setFont(f);
      p->setPen(Qt::black);
      // Header text starts 45 px in, past the glyph at 4 px and the icon at 24 px.
      p->drawText(r.adjusted(45, 0, -3, 0), Qt::AlignLeft | Qt::AlignVCenter, text);
    } else {
      p->setFont(f);
      p->setPen(QColor(0x00, 0x00, 0x80));
      // Profile text is indented 25 px and cut with an ellipsis at the row width less 28.
      p->drawText(r.adjusted(25, 0, -3, 0), Qt::AlignLeft | Qt::AlignVCenter,
                  QFontMetrics(f).elidedText(text, Qt::ElideRight, r.width() - 28));
    }
    p->restore();
  }
};

}  // namespace

TFormatList::TFormatList(QWidget* AParent) : QListWidget(AParent) {
  setObjectName("lstFormat");
  setItemDelegate(new TFormatDelegate(this));
  setMouseTracking(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setUniformItemSizes(true);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setFrameShape(QFrame::Box);
}

void TFormatList::Refill() {
  // All rows are dropped and recreated, so row indices always equal model entry indices.
  clear();
  for (const auto& e : FModel.Entries()) {
    auto* item = new QListWidgetItem(QString::fromStdString(e.Text), this);
    item->setData(kHeaderRole, e.IsHeader);
    item->setData(kCollapsedRole, e.Collapsed);
    item->setData(kCodeRole, e.Code);
    item->setSizeHint(QSize(0, TFormatListModel::EntryHeight));
  }
}

void TFormatList::Toggle(int AIndex) {
  FModel.Toggle(AIndex);
  Refill();
  // Toggle rebuilds the rows, so the current row is set again afterwards to keep the toggled
  // header highlighted.
  setCurrentRow(AIndex);
}

void TFormatList::keyPressEvent(QKeyEvent* AEvent) {
  const int row = currentRow();
  switch (AEvent->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // Enter does what a press on the highlighted entry does.
      if (row >= 0 && row < FModel.Count()) {
        if (FModel.Entries()[row].IsHeader)
          Toggle(row);
        else
          emit profilePressed(row);
      }
      return;
    case Qt::Key_Escape:
      emit closeRequested();
      return;
    default:
      QListWidget::keyPressEvent(AEvent);
  }
}

void TFormatList::mouseMoveEvent(QMouseEvent* AEvent) {
  // Hovering moves the highlight, as in a menu; presses and Enter act on the highlighted row.
  const QModelIndex at = indexAt(AEvent->position().toPoint());
  if (at.isValid() && at.row() != currentRow()) setCurrentRow(at.row());
}

void TFormatList::mousePressEvent(QMouseEvent* AEvent) {
  const QModelIndex at = indexAt(AEvent->position().toPoint());
  if (!at.isValid() || AEvent->button() != Qt::LeftButton) return;
  const int row = at.row();
  if (FModel.Entries()[row].IsHeader) {
    // Only a press inside the glyph area toggles a header; a press elsewhere on it only highlights
    // it.
    if (AEvent->position().x() < kGlyphArea)
      Toggle(row);
    else
      setCurrentRow(row);
    return;
  }
  emit profilePressed(row);
}

void TFormatList::mouseDoubleClickEvent(QMouseEvent* AEvent) {
  const QModelIndex at = indexAt(AEvent->position().toPoint());
  if (at.isValid() && FModel.Entries()[at.row()].IsHeader) Toggle(at.row());
}

TFormatChooser::TFormatChooser(TMode AMode, QWidget* AListHost, QWidget* AParent)
    : QWidget(AParent), FMode(AMode), FListHost(AListHost) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  FBox = new QLineEdit(this);
  FBox->setObjectName("edtFormat");
  FBox->setReadOnly(true);
  FBox->setFocusPolicy(Qt::NoFocus);  // the caret is never shown
  FBox->setCursor(Qt::ArrowCursor);
  // The filter turns presses on the box into list toggles.
  FBox->installEventFilter(this);
  FArrow = new QToolButton(this);
  FArrow->setObjectName("btnFormatArrow");
  FArrow->setArrowType(FMode == fmMain ? Qt::UpArrow : Qt::DownArrow);
  FArrow->setFocusPolicy(Qt::NoFocus);
  layout->addWidget(FBox, 1);
  layout->addWidget(FArrow);
  connect(FArrow, &QToolButton::clicked, this, [this] { ToggleList(false); });

  // The list is parented to the host window, not the chooser, so it can extend beyond the
  // chooser's bounds over other controls.
  FList = new TFormatList(FListHost);
  FList->hide();
  connect(FList, &TFormatList::profilePressed, this, &TFormatChooser::PressEntry);
  connect(FList, &TFormatList::closeRequested, this, &TFormatChooser::HideList);
  // Installed on the whole application so a press anywhere can close the list; the destructor
  // removes it.
  qApp->installEventFilter(this);
  connect(qApp, &QApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
    if (s != Qt::ApplicationActive) HideList();
  });
}

TFormatChooser::~TFormatChooser() {
  qApp->removeEventFilter(this);
}

void TFormatChooser::Build(const std::string& ASettingsIniPath, const std::string& ACurrentName) {
  FSettingsIniPath = ASettingsIniPath;
  FList->Model().Build(ASettingsIniPath);
  FList->Refill();
  FCurrentName = FMode == fmMain ? ChosenFormatName(ASettingsIniPath) : ACurrentName;
  FBox->setText(QString::fromStdString(FCurrentName));
  FList->setCurrentRow(FList->Model().IndexOfText(FCurrentName));
}

bool TFormatChooser::StoreStates() const {
  return FList->Model().StoreStates(FSettingsIniPath);
}

bool TFormatChooser::ListVisible() const {
  return FList->isVisible();
}

void TFormatChooser::HideList() {
  FList->hide();
}

void TFormatChooser::ToggleList(bool AFromBox) {
  if (FList->isVisible()) {
    FList->hide();
    return;
  }
  const std::string name = FMode == fmMain ? ChosenFormatName(FSettingsIniPath) : FCurrentName;
  const int row = FList->Model().IndexOfText(name);
  FList->setCurrentRow(row);
  int height =
      FMode == fmMain ? FList->Model().MainOpenHeight() : FList->Model().SettingsOpenHeight();
  const QPoint boxTop = FBox->mapTo(FListHost, QPoint(0, 0));
  const int width = FBox->width() + FArrow->width();
  // Never taller than the room between the box and the window's edge.
  const int room = FMode == fmMain ? boxTop.y() : FListHost->height() - boxTop.y() - FBox->height();
  // The height is clamped to at least one entry. Example: a wanted height of 300 with the box top
  // at y 120 in main mode gives room 120, a height of 120, and a list opening at y 0.
  height = std::max(TFormatListModel::EntryHeight, std::min(height, room));
  const int top = FMode == fmMain ? boxTop.y() - height : boxTop.y() + FBox->height();
  // A negative top, which happens when the room is smaller than one entry, is pinned to 0.
  FList->setGeometry(boxTop.x(), std::max(0, top), width, height);
  FList->show();
  FList->raise();
  FList->setFocus();
  if (row >= 0) FList->scrollToItem(FList->item(row));
  // Only a click on the box in main mode moves the mouse pointer to the centre of the current row.
  if (AFromBox && FMode == fmMain && row >= 0)
    QCursor::setPos(
        FList->viewport()->mapToGlobal(FList->visualItemRect(FList->item(row)).center()));
}

void TFormatChooser::PressEntry(int AIndex) {
  const auto& entries = FList->Model().Entries();
  // Out-of-range indices and headers are ignored.
  if (AIndex < 0 || AIndex >= int(entries.size()) || entries[AIndex].IsHeader) return;
  // Only main mode records the choice in the settings file; settings mode just shows it.
  if (FMode == fmMain) FList->Model().Choose(AIndex, FSettingsIniPath);
  FCurrentName = entries[AIndex].Text;
  FCurrentCode = entries[AIndex].Code;
  FBox->setText(QString::fromStdString(FCurrentName));
  FList->hide();
  emit formatChosen(FCurrentCode, QString::fromStdString(FCurrentName));
}

// Walks up the parent chain, so children such as the list's viewport count as inside.
bool TFormatChooser::InsideChooser(QObject* AObject) const {
  for (QObject* o = AObject; o; o = o->parent())
    if (o == FList || o == FArrow || o == FBox) return true;
  return false;
}

bool TFormatChooser::eventFilter(QObject* AObject, QEvent* AEvent) {
  if (AObject == FBox) {
    if (AEvent->type() == QEvent::MouseButtonPress) {
      ToggleList(true);
      // Returning true keeps the box from handling the press itself.
      return true;
    }
    if (AEvent->type() == QEvent::MouseButtonDblClick) {
      // A double click opens the list without placing it, so the list keeps its last geometry.
      if (!FList->isVisible()) {
        FList->setCurrentRow(FList->Model().IndexOfText(FCurrentName));
        FList->show();
        FList->raise();
      }
      return true;
    }
  }
  // This runs for every object in the application. The widget check comes before InsideChooser,
  // and presses on the box or arrow are left to their own handlers.
  if (AEvent->type() == QEvent::MouseButtonPress && FList->isVisible() &&
      static_cast<QMouseEvent*>(AEvent)->button() == Qt::LeftButton && AObject->isWidgetType() &&
      !InsideChooser(AObject))
    FList->hide();
  return QWidget::eventFilter(AObject, AEvent);
}

}  // namespace tovi
