/*
 * A Qt table model over a vector of job rows, each owning its job record. Every row gets a key
 * from a counter that is never reset, so results of background size estimates can find their row
 * after other rows are removed. A per-row generation number lets such results be dropped once a
 * newer estimate or the converted file's size has replaced them. Setters change a row's texts and
 * then report just the changed cell. Since columnCount is zero while the list is empty, both the
 * first append and a removal that empties the list go through a model reset.
 */
#include "app/core/job_list.h"

#include <QFont>
#include <QSize>
#include <algorithm>
#include <filesystem>

#include "jobs/clock_text.h"
#include "jobs/output_name.h"

namespace tovi {

namespace {

struct TColumnInfo {
  const char* Title;
  int Width;
};
// Indexed by TColumn, so the order here must match that enum.
constexpr TColumnInfo kColumns[TJobList::colCount] = {{"Source", 140},
                                                      {"Length", 65},
                                                      {"Trimmed Length", 90},
                                                      {"Destination File", 120},
                                                      {"Estimated Size", 120},
                                                      {"Progress", 60}};

}  // namespace

std::string LengthCellText(const std::string& ASeconds) {
  // Only 1 to 12 digits are converted, which keeps stoll within range; "", "abc" or "-5" are
  // returned as given.
  if (ASeconds.empty() || ASeconds.size() > 12 ||
      ASeconds.find_first_not_of("0123456789") != std::string::npos)
    return ASeconds;
  return ClockText(std::stoll(ASeconds));
}

namespace {

constexpr const char* kEstimating = "estimating\u2026";

// Appended after the size, e.g. both streams copied gives ", copy"; nothing copied gives "".
std::string CopySuffix(const TCopyDecision& ACopy) {
  if (ACopy.Video.Copy && ACopy.Audio.Copy) return ", copy";
  if (ACopy.Video.Copy) return ", video copy";
  if (ACopy.Audio.Copy) return ", audio copy";
  return {};
}

}  // namespace

std::string SizeCellText(const TSizeEstimate& ASize, const TCopyDecision& ACopy) {
  return SizeEstimateText(ASize) + CopySuffix(ACopy);
}

const char* TJobList::ColumnTitle(int AColumn) {
  // No range check: AColumn must be 0 to colCount-1.
  return kColumns[AColumn].Title;
}
int TJobList::ColumnWidth(int AColumn) {
  return kColumns[AColumn].Width;
}

TJobList::TJobList(QObject* AParent) : QAbstractTableModel(AParent) {}
TJobList::~TJobList() = default;

bool TJobList::Contains(const std::string& ASourceFile) const {
  // Linear scan with an exact, case-sensitive comparison of the source path.
  for (const auto& row : FRows)
    if (row.Record->SourceFile == ASourceFile) return true;
  return false;
}

void TJobList::Append(TJobRow ARow) {
  // The key is taken from FNextKey, so a key freed by a removed row is never given out again.
  ARow.Key = FNextKey++;
  if (FRows.empty()) {
    // The first row brings the columns.
    beginResetModel();
    FRows.push_back(std::move(ARow));
    endResetModel();
    return;
  }
  const int at = Count();
  beginInsertRows({}, at, at);
  FRows.push_back(std::move(ARow));
  endInsertRows();
}

// Example: with 3 rows, removing 2 returns 1 and removing 0 returns 0 (the former row 1).
int TJobList::Remove(int AIndex) {
  if (AIndex < 0 || AIndex >= Count()) return -1;
  if (Count() == 1) {
    // Removing the only row empties the list, and Clear's reset also takes the columns away.
    Clear();
    return -1;
  }
  beginRemoveRows({}, AIndex, AIndex);
  FRows.erase(FRows.begin() + AIndex);
  endRemoveRows();
  return AIndex < Count() ? AIndex : Count() - 1;
}

// Example: with 5 rows, {4, 1, 1, 9} becomes {1, 4}; rows 4 and then 1 go, and 1 is returned for
// the row that was 2.
int TJobList::Remove(const std::vector<int>& ARows) {
  std::vector<int> rows;
  for (int r : ARows)
    if (r >= 0 && r < Count()) rows.push_back(r);
  if (rows.empty()) return -1;
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  const int first = rows.front();
  // Removing every row goes through Clear, so the columns vanish with a reset.
  if (int(rows.size()) == Count()) {
    Clear();
    return -1;
  }
  // From the bottom up, so that the indices still to go stay valid.
  for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
    beginRemoveRows({}, *it, *it);
    FRows.erase(FRows.begin() + *it);
    endRemoveRows();
  }
  return first < Count() ? first : Count() - 1;
}

void TJobList::Clear() {
  beginResetModel();
  FRows.clear();
  endResetModel();
}

void TJobList::SetChecked(int AIndex, bool AValue) {
  // at() throws std::out_of_range for a bad index; the same holds for the other setters here.
  FRows.at(std::size_t(AIndex)).Checked = AValue;
  ChangedCell(AIndex, colSource);
}

void TJobList::SetTrimmedText(int AIndex, const std::string& AText) {
  FRows.at(std::size_t(AIndex)).TrimmedText = LengthCellText(AText);
  ChangedCell(AIndex, colTrimmed);
}

void TJobList::SetProgressText(int AIndex, const std::string& AText) {
  FRows.at(std::size_t(AIndex)).ProgressText = AText;
  FRows.at(std::size_t(AIndex)).ProgressTip.clear();
  ChangedCell(AIndex, colProgress);
}

void TJobList::SetState(int AIndex, TJobState AState, const std::string& AReason,
                        const std::string& AOutputFile) {
  TlvFilesRecord& r = Record(AIndex);
  r.State = AState;
  // A reason is kept only for Error and Warning; every other state clears it.
  r.StateReason =
      AState == TJobState::Error || AState == TJobState::Warning ? AReason : std::string();
  if (Converted(AState)) r.DestFile = AOutputFile;
  // OutputFile is set even when empty, while DestFile follows it only for states where Converted
  // holds.
  r.OutputFile = AOutputFile;
  ShowState(AIndex);
}

void TJobList::ShowState(int AIndex) {
  TJobRow& row = FRows.at(std::size_t(AIndex));
  const TlvFilesRecord& r = *row.Record;
  // Cleared first, so only Done, Error and Warning end up with a tool tip.
  row.ProgressTip.clear();
  switch (r.State) {
    case TJobState::Waiting: row.ProgressText.clear(); break;
    case TJobState::Converting: row.ProgressText = "0%"; break;
    case TJobState::Done:
      row.ProgressText = "100%";
      row.ProgressTip = "done: " + r.OutputFile;
      break;
    case TJobState::Error:
      row.ProgressText = "error";
      row.ProgressTip = r.StateReason;
      break;
    case TJobState::Cancelled: row.ProgressText = "cancelled"; break;
    case TJobState::Interrupted: row.ProgressText = "interrupted"; break;
    case TJobState::Warning:
      row.ProgressText = "warning";
      row.ProgressTip = r.StateReason;
      break;
  }
  row.DestText = ExtractFileName(r.DestFile);
  if (Converted(r.State)) {
    // What the converted file takes, in place of the estimate.
    std::error_code ec;
    // The converted file's size on disk; a failed read leaves ec set.
    const auto bytes = std::filesystem::file_size(r.OutputFile, ec);
    ++row.SizeGeneration;  // an estimate still on its way is not wanted
    row.SizePending = false;
    row.SizeReal = !ec;
    // On failure the size is -1, the text and tip are empty, and SizeReal stays false, so a later
    // BeginEstimate may fill the cell again.
    row.Size = {ec ? -1 : std::int64_t(bytes), false};
    row.SizeText = ec ? std::string() : SizeEstimateText(row.Size);
    row.SizeTip = ec ? std::string() : "Converted file: " + std::to_string(bytes) + " bytes";
    ChangedCell(AIndex, colSize);
  }
  ChangedCell(AIndex, colDest);
  ChangedCell(AIndex, colProgress);
}

std::uint64_t TJobList::BeginEstimate(int AIndex) {
  TJobRow& row = FRows.at(std::size_t(AIndex));
  row.SizePending = true;
  row.SizeReal = false;
  row.Size = {};
  row.SizeText = kEstimating;
  row.SizeTip.clear();
  ChangedCell(AIndex, colSize);
  // The caller passes this number back to ApplyEstimate; a later BeginEstimate or ShowState raises
  // it, so the result is then dropped.
  return ++row.SizeGeneration;
}

int TJobList::RowOfKey(std::uint64_t AKey) const {
  for (int i = 0; i < Count(); ++i)
    if (FRows[std::size_t(i)].Key == AKey) return i;
  return -1;
}

bool TJobList::ApplyEstimate(std::uint64_t AKey, std::uint64_t AGeneration,
                             const TSizeEstimate& ASize, const TCopyDecision& ACopy, bool AFinal,
                             const std::string& AError) {
  const int index = RowOfKey(AKey);
  if (index < 0) return false;
  TJobRow& row = FRows[std::size_t(index)];
  // A result is dropped if a newer estimate has begun or the row already shows the converted
  // file's real size.
  if (row.SizeGeneration != AGeneration || row.SizeReal) return false;
  // The row stays pending only for a non-final result without error.
  row.SizePending = !AFinal && AError.empty();
  if (!AError.empty()) {
    row.Size = {};
    row.SizeText = "?";
    row.SizeTip = AError;
  } else {
    row.Size = ASize;
    const std::string copy = CopyDecisionText(ACopy);
    // Example: a non-final estimate with both streams copied shows "estimating…, copy"; a final
    // one shows the size text plus ", copy".
    row.SizeText = row.SizePending ? kEstimating + CopySuffix(ACopy) : SizeCellText(ASize, ACopy);
    // A negative Bytes is an unknown size, so the tip then holds only the copy decision.
    row.SizeTip = ASize.Bytes >= 0 ? "Estimated: " + std::to_string(ASize.Bytes) + " bytes; " + copy
                                   : copy;
  }
  ChangedCell(index, colSize);
  return true;
}

std::set<std::string> TJobList::PlannedNames() const {
  std::set<std::string> names;
  // A set, so equal names collapse into one entry.
  for (const auto& row : FRows) names.insert(row.Record->DestFile);
  return names;
}

void TJobList::ChangedCell(int ARow, int AColumn) {
  const QModelIndex cell = index(ARow, AColumn);
  // One cell at a time, so the store's handler can tell a destination change from other changes.
  emit dataChanged(cell, cell);
}

int TJobList::rowCount(const QModelIndex& AParent) const {
  return AParent.isValid() ? 0 : Count();
}

int TJobList::columnCount(const QModelIndex& AParent) const {
  // Zero columns while empty, so the view shows no header until the first row arrives.
  return AParent.isValid() || FRows.empty() ? 0 : colCount;
}

void TJobList::SetProgressError(int AIndex, const std::string& AReason) {
  FRows.at(std::size_t(AIndex)).ProgressText = "error";
  FRows.at(std::size_t(AIndex)).ProgressTip = AReason;
  ChangedCell(AIndex, colProgress);
}

QVariant TJobList::data(const QModelIndex& AIndex, int ARole) const {
  // Row numbers past the end give an empty value, not an exception.
  if (!AIndex.isValid() || AIndex.row() >= Count()) return {};
  const TJobRow& row = Row(AIndex.row());
  // Without a tip, the progress tool tip falls through to the cell's text below.
  if (ARole == Qt::ToolTipRole && AIndex.column() == colProgress && !row.ProgressTip.empty())
    return QString::fromStdString(row.ProgressTip);
  if (AIndex.column() == colSource && (ARole == Qt::DisplayRole || ARole == Qt::ToolTipRole)) {
    // The name tells rows apart; the whole path is one hover away.
    const std::string& path = row.Record->SourceFile;
    // The display shows only the file name, and the tool tip shows the whole source path.
    return QString::fromStdString(ARole == Qt::ToolTipRole ? path : ExtractFileName(path));
  }
  if (ARole == Qt::DisplayRole || ARole == Qt::ToolTipRole) {
    switch (AIndex.column()) {
      case colLength:
        return QString::fromStdString(row.LengthText);
      case colTrimmed:
        return QString::fromStdString(row.TrimmedText);
      case colDest:
        return QString::fromStdString(row.DestText);
      case colSize:
        if (ARole == Qt::ToolTipRole && !row.SizeTip.empty())
          return QString::fromStdString(row.SizeTip);
        return QString::fromStdString(row.SizeText);
      case colProgress:
        return QString::fromStdString(row.ProgressText);
    }
  }
  // Bold marks the converted file's real size, set by ShowState.
  if (ARole == Qt::FontRole && AIndex.column() == colSize && row.SizeReal) {
    // The converted file's size, not an estimate.
    QFont bold;
    bold.setBold(true);
    return bold;
  }
  if (ARole == Qt::CheckStateRole && AIndex.column() == colSource)
    return row.Checked ? Qt::Checked : Qt::Unchecked;
  if (ARole == Qt::TextAlignmentRole) return int(Qt::AlignLeft | Qt::AlignVCenter);
  return {};
}

bool TJobList::setData(const QModelIndex& AIndex, const QVariant& AValue, int ARole) {
  // Only the check box of the source column can be edited; other edits are refused.
  if (!AIndex.isValid() || ARole != Qt::CheckStateRole || AIndex.column() != colSource)
    return false;
  // Qt passes the check state as an integer.
  SetChecked(AIndex.row(), AValue.toInt() == Qt::Checked);
  return true;
}

Qt::ItemFlags TJobList::flags(const QModelIndex& AIndex) const {
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  // The check box exists only in the source column.
  if (AIndex.column() == colSource) f |= Qt::ItemIsUserCheckable;
  return f;
}

QVariant TJobList::headerData(int ASection, Qt::Orientation AOrientation, int ARole) const {
  if (AOrientation != Qt::Horizontal || ASection < 0 || ASection >= colCount) return {};
  if (ARole == Qt::DisplayRole) return QString(ColumnTitle(ASection));
  // A fixed height of 20 with each column's width from the table.
  if (ARole == Qt::SizeHintRole) return QSize(ColumnWidth(ASection), 20);
  return {};
}

}  // namespace tovi
