// The job list: one row per source file with its check box, texts and job record. A table
// model, so that the main window shows it as it stands; the columns exist while rows do.
#pragma once

#include <QAbstractTableModel>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "jobs/job_record.h"

namespace tovi {

// Whole seconds as the list shows lengths ("75" gives "0:01:15"); other texts unchanged.
std::string LengthCellText(const std::string& ASeconds);

struct TJobRow {
  bool Checked = true;
  std::string LengthText;
  std::string TrimmedText;
  std::string DestText;  // file name part of the planned output
  std::string ProgressText;
  std::string ProgressTip;  // why the job failed
  std::unique_ptr<TlvFilesRecord> Record;
};

class TJobList : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum TColumn { colSource, colLength, colTrimmed, colDest, colProgress, colCount };
  static const char* ColumnTitle(int AColumn);
  static int ColumnWidth(int AColumn);

  explicit TJobList(QObject* AParent = nullptr);
  ~TJobList() override;

  int Count() const { return int(FRows.size()); }
  // A row with exactly this caption (case-sensitive).
  bool Contains(const std::string& ASourceFile) const;
  void Append(TJobRow ARow);
  // Removes row AIndex; returns the row to select next (the one now at AIndex, else the last),
  // -1 when the list is empty or AIndex is out of range.
  int Remove(int AIndex);
  // Removes every row in ARows (any order, repeats allowed); returns the row to select next:
  // the one now at the lowest removed index, else the last; -1 when the list is empty.
  int Remove(const std::vector<int>& ARows);
  void Clear();

  const TJobRow& Row(int AIndex) const { return FRows.at(std::size_t(AIndex)); }
  TlvFilesRecord& Record(int AIndex) { return *FRows.at(std::size_t(AIndex)).Record; }
  bool Checked(int AIndex) const { return Row(AIndex).Checked; }
  void SetChecked(int AIndex, bool AValue);
  // A text of whole seconds ("75") is shown as a time ("0:01:15").
  void SetTrimmedText(int AIndex, const std::string& AText);
  void SetProgressText(int AIndex, const std::string& AText);
  // "error", with the reason as the cell's tool tip.
  void SetProgressError(int AIndex, const std::string& AReason);
  // Sets the job's state (its reason and the file written, for a done job) and shows it:
  // "100%" with the output's name for a done job, "error" with the reason as tool tip,
  // "cancelled", "interrupted", nothing for a waiting job.
  void SetState(int AIndex, TJobState AState, const std::string& AReason = {},
                const std::string& AOutputFile = {});
  // Shows the record's state and output name as they stand.
  void ShowState(int AIndex);
  // Planned output names of every row.
  std::set<std::string> PlannedNames() const;

  int rowCount(const QModelIndex& AParent = {}) const override;
  int columnCount(const QModelIndex& AParent = {}) const override;
  QVariant data(const QModelIndex& AIndex, int ARole) const override;
  bool setData(const QModelIndex& AIndex, const QVariant& AValue, int ARole) override;
  Qt::ItemFlags flags(const QModelIndex& AIndex) const override;
  QVariant headerData(int ASection, Qt::Orientation AOrientation, int ARole) const override;

 private:
  void ChangedCell(int ARow, int AColumn);

  std::vector<TJobRow> FRows;
};

}  // namespace tovi
