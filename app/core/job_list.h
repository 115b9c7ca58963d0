// The job list: one row per source file with its check box, texts and job record. A table
// model, so that the main window shows it as it stands; the columns exist while rows do.
#pragma once

#include <QAbstractTableModel>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "jobs/job_record.h"
#include "jobs/size_estimate.h"
#include "jobs/smart_copy.h"

namespace tovi {

// Whole seconds as the list shows lengths ("75" gives "0:01:15"); other texts unchanged.
std::string LengthCellText(const std::string& ASeconds);

// The size cell of an estimate: "~12.3 MB", with what is copied ("12.3 MB, copy" when both
// streams are, "12.3 MB, video copy", "12.3 MB, audio copy").
std::string SizeCellText(const TSizeEstimate& ASize, const TCopyDecision& ACopy);

struct TJobRow {
  bool Checked = true;
  std::string LengthText;
  std::string TrimmedText;
  std::string DestText;  // file name part of the planned output
  std::string ProgressText;
  std::string ProgressTip;  // why the job failed
  std::unique_ptr<TlvFilesRecord> Record;
  std::uint64_t Key = 0;  // given by the list, never reused: results find their row by it
  // The output's size: estimated (pending while being worked out), or the converted file's.
  std::uint64_t SizeGeneration = 0;
  bool SizePending = false;
  bool SizeReal = false;
  TSizeEstimate Size;
  std::string SizeText, SizeTip;
};

class TJobList : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum TColumn { colSource, colLength, colTrimmed, colDest, colSize, colProgress, colCount };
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
  // "warning" with its reason as tool tip (the file was written), "cancelled", "interrupted",
  // nothing for a waiting job.
  void SetState(int AIndex, TJobState AState, const std::string& AReason = {},
                const std::string& AOutputFile = {});
  // Shows the record's state and output name as they stand.
  void ShowState(int AIndex);
  // A new estimate of the row begins: the cell says so until it comes; returns its generation.
  std::uint64_t BeginEstimate(int AIndex);
  // The row with the key, -1 when it is gone.
  int RowOfKey(std::uint64_t AKey) const;
  // Shows an estimate of the row with the key unless the row is gone, a later estimate was
  // begun, or the row shows its converted size. AFinal false: another estimate follows (the
  // row stays pending). AError: the job could not be planned. False when it was dropped.
  bool ApplyEstimate(std::uint64_t AKey, std::uint64_t AGeneration, const TSizeEstimate& ASize,
                     const TCopyDecision& ACopy, bool AFinal, const std::string& AError = {});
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
  std::uint64_t FNextKey = 1;
};

}  // namespace tovi
