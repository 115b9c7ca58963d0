/*
 * Implements a table view for the job list. Its delegate paints alternating row colours, a framed
 * selection, a drawn check box in column 0 and per-column text elision, and it toggles the check
 * on a release inside the box. The view reports Delete, Enter, double clicks and dropped local
 * files as signals instead of acting on them. It paints a skin picture while the model has no
 * rows. Column widths come from the header titles, with the source and destination columns
 * stretched.
 */
#include "app/windows/job_list_view.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QUrl>
#include <algorithm>

#include "app/core/job_list.h"
#include "app/windows/skin_art.h"

namespace tovi {

namespace {

constexpr int kPad = 3;
constexpr int kCheckSize = 12;

// The check box is a 12 px square 4 px from the cell's left edge and centred vertically. Painting
// and hit tests share this rectangle, so clicks land where the box is drawn.
QRect CheckRect(const QRect& ACell) {
  return {ACell.left() + kPad + 1, ACell.top() + (ACell.height() - kCheckSize) / 2, kCheckSize,
          kCheckSize};
}

class TJobDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* p, const QStyleOptionViewItem& AOption,
             const QModelIndex& AIndex) const override {
    // The delegate's parent is taken to be the table view, as the view's constructor sets it.
    const auto* view = static_cast<const QTableView*>(parent());
    const int lastColumn = AIndex.model()->columnCount() - 1;
    QRect r = AOption.rect;
    // Rows are filled one pixel in from their ends.
    QRect fill =
        r.adjusted(AIndex.column() == 0 ? 1 : 0, 0, AIndex.column() == lastColumn ? -1 : 0, 0);
    const bool selected = AOption.state & QStyle::State_Selected;
    const bool focused = view->hasFocus();
    // Odd rows get a blue tint and even rows white; selection overrides both, with paler colours
    // when the view lacks focus.
    QColor back = AIndex.row() % 2 ? QColor(0xE2, 0xE6, 0xF6) : QColor(Qt::white);
    QColor frame;
    if (selected) {
      back = focused ? QColor(0xB9, 0xCC, 0xEC) : QColor(0xE5, 0xEB, 0xF8);
      frame = focused ? QColor(0x7A, 0xA1, 0xDA) : QColor(0x98, 0xB5, 0xE2);
    }
    p->save();
    p->fillRect(fill, back);
    // Each cell draws only its top and bottom frame lines, plus the outer ends in the first and
    // last columns, so a selected row reads as one box.
    if (selected) {
      p->setPen(frame);
      p->drawLine(fill.topLeft(), fill.topRight());
      p->drawLine(fill.bottomLeft(), fill.bottomRight());
      if (AIndex.column() == 0) p->drawLine(fill.topLeft(), fill.bottomLeft());
      if (AIndex.column() == lastColumn) p->drawLine(fill.topRight(), fill.bottomRight());
    }
    QRect textRect = r.adjusted(kPad, 0, -kPad, 0);
    if (AIndex.column() == 0) {
      const QRect box = CheckRect(r);
      p->setRenderHint(QPainter::Antialiasing);
      p->setPen(QPen(Qt::black, 2));
      p->setBrush(Qt::white);
      // The box is inset by 1 so the 2 px pen stays inside the 12 px square.
      p->drawRect(box.adjusted(1, 1, -1, -1));
      if (AIndex.data(Qt::CheckStateRole).toInt() == Qt::Checked) {
        // Two lines form the tick: a short stroke down, then a long stroke up to the right.
        p->drawLine(QPointF(box.left() + 3, box.top() + 6), QPointF(box.left() + 5, box.top() + 9));
        p->drawLine(QPointF(box.left() + 5, box.top() + 9),
                    QPointF(box.left() + 10, box.top() + 2));
      }
      textRect.setLeft(box.right() + 5);
    }
    p->setPen(Qt::black);
    QFont font = AOption.font;
    // A bold cell (a converted file's real size) keeps the list's font otherwise.
    if (const QVariant own = AIndex.data(Qt::FontRole); own.canConvert<QFont>())
      font.setBold(own.value<QFont>().bold());
    p->setFont(font);
    const QString text = AIndex.data(Qt::DisplayRole).toString();
    // Names that differ at their ends (clip_001.mp4, clip_002.mp4) stay apart when cut; an
    // output name begins as its source's does, so its end is the part worth keeping. A size
    // keeps its figure, the copy note after it goes first.
    const Qt::TextElideMode elide = AIndex.column() == TJobList::colDest   ? Qt::ElideLeft
                                    : AIndex.column() == TJobList::colSize ? Qt::ElideRight
                                                                           : Qt::ElideMiddle;
    p->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                QFontMetrics(font).elidedText(text, elide, textRect.width()));
    p->restore();
  }

  bool editorEvent(QEvent* AEvent, QAbstractItemModel* AModel, const QStyleOptionViewItem& AOption,
                   const QModelIndex& AIndex) override {
    // Only a mouse release in column 0 inside the box toggles the check; anything else gets the
    // view's default handling.
    if (AIndex.column() != 0 || AEvent->type() != QEvent::MouseButtonRelease) return false;
    const auto* mouse = static_cast<QMouseEvent*>(AEvent);
    if (!CheckRect(AOption.rect).contains(mouse->position().toPoint())) return false;
    const bool checked = AIndex.data(Qt::CheckStateRole).toInt() == Qt::Checked;
    // The result is the model's setData result, so a model that refuses the change leaves the
    // event unhandled.
    return AModel->setData(AIndex, checked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
  }
};

}  // namespace

TJobListView::TJobListView(QWidget* AParent) : QTableView(AParent) {
  setObjectName("lvFiles");
  setItemDelegate(new TJobDelegate(this));
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setShowGrid(false);
  setWordWrap(false);
  setAcceptDrops(true);
  setDropIndicatorShown(false);
  // With a custom menu policy, the view emits customContextMenuRequested for its owner to handle.
  setContextMenuPolicy(Qt::CustomContextMenu);
  verticalHeader()->hide();
  verticalHeader()->setDefaultSectionSize(20);
  horizontalHeader()->setHighlightSections(false);
  horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  horizontalHeader()->setStretchLastSection(false);
  horizontalHeader()->setMinimumSectionSize(40);
  FBackground = SkinPicture("lvBack.bmp");
}

std::vector<int> TJobListView::SelectedRows() const {
  std::vector<int> rows;
  if (!selectionModel()) return rows;
  for (const QModelIndex& i : selectionModel()->selectedRows()) rows.push_back(i.row());
  // Sorted ascending, whatever order the selection model reports.
  std::sort(rows.begin(), rows.end());
  return rows;
}

int TJobListView::SelectedRow() const {
  const std::vector<int> rows = SelectedRows();
  if (rows.empty()) return -1;
  const int current = currentIndex().isValid() ? currentIndex().row() : -1;
  // The current row wins when it is selected, otherwise the lowest selected row does; for example,
  // rows 2 and 5 selected with current row 7 gives 2.
  return std::find(rows.begin(), rows.end(), current) != rows.end() ? current : rows.front();
}

void TJobListView::ApplyColumns() {
  if (!model()) return;
  QHeaderView* header = horizontalHeader();
  const QFontMetrics metrics(header->font());
  for (int c = 0; c < model()->columnCount(); ++c) {
    // Room for the title and the header's sort-free margins, at least the model's width.
    const QString title = model()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
    const int wanted = model()->headerData(c, Qt::Horizontal, Qt::SizeHintRole).toSize().width();
    const bool stretch = c == TJobList::colSource || c == TJobList::colDest;
    header->setSectionResizeMode(c, stretch ? QHeaderView::Stretch : QHeaderView::Interactive);
    // Fixed columns take the larger of the model's size hint and the title width plus 16; for
    // example, a hint of 60 and a 70 px title give 86.
    if (!stretch) setColumnWidth(c, std::max(wanted, metrics.horizontalAdvance(title) + 16));
  }
}

void TJobListView::SelectRow(int ARow) {
  if (!model() || !selectionModel()) return;
  // An out-of-range row, including -1, clears the selection instead.
  if (ARow < 0 || ARow >= model()->rowCount()) {
    clearSelection();
    return;
  }
  selectRow(ARow);
  scrollTo(model()->index(ARow, 0));
}

void TJobListView::paintEvent(QPaintEvent* AEvent) {
  // With an empty model the picture replaces the grid; with no model at all, normal painting runs.
  if (model() && model()->rowCount() == 0) {
    QPainter p(viewport());
    p.fillRect(viewport()->rect(), Qt::white);
    p.drawImage(0, 0, FBackground);
    return;
  }
  QTableView::paintEvent(AEvent);
}

void TJobListView::keyPressEvent(QKeyEvent* AEvent) {
  // The keypad flag is masked off so the keypad's Enter and Delete count as unmodified.
  const auto mods = AEvent->modifiers() & ~Qt::KeypadModifier;
  if (AEvent->key() == Qt::Key_Delete && mods == Qt::NoModifier) {
    emit deletePressed();
    return;
  }
  if ((AEvent->key() == Qt::Key_Return || AEvent->key() == Qt::Key_Enter) &&
      mods == Qt::NoModifier) {
    // Enter with no selection is still consumed.
    if (const int row = SelectedRow(); row >= 0) emit rowActivated(row);
    return;
  }
  QTableView::keyPressEvent(AEvent);
}

void TJobListView::mouseDoubleClickEvent(QMouseEvent* AEvent) {
  const QPoint at = AEvent->position().toPoint();
  const QModelIndex index = indexAt(at);
  // Two quick clicks on a check box toggle it twice; they do not play the row.
  if (!index.isValid() || AEvent->button() != Qt::LeftButton ||
      (index.column() == 0 && CheckRect(visualRect(index)).contains(at))) {
    QTableView::mouseDoubleClickEvent(AEvent);
    return;
  }
  // Default handling runs first, so the selection is updated before rowActivated is emitted.
  QTableView::mouseDoubleClickEvent(AEvent);
  emit rowActivated(index.row());
}

void TJobListView::dragEnterEvent(QDragEnterEvent* AEvent) {
  // Accepting on both enter and move is what lets a drop arrive; anything without URLs is refused.
  if (AEvent->mimeData()->hasUrls()) AEvent->acceptProposedAction();
}

void TJobListView::dragMoveEvent(QDragMoveEvent* AEvent) {
  if (AEvent->mimeData()->hasUrls()) AEvent->acceptProposedAction();
}

void TJobListView::dropEvent(QDropEvent* AEvent) {
  QStringList paths;
  for (const QUrl& url : AEvent->mimeData()->urls())
    if (url.isLocalFile()) paths << url.toLocalFile();
  if (paths.isEmpty()) return;
  AEvent->acceptProposedAction();
  emit filesDropped(paths);
}

}  // namespace tovi
