// Whether a batch fits the output folder, and the status text, from figures worked out by hand.
#include <gtest/gtest.h>

#include <string>

#include "jobs/batch_fit.h"

namespace tovi {
namespace {

// Builds a batch by passing each estimate to AddToBatch in turn.
TBatchSize Batch(std::initializer_list<TSizeEstimate> AEstimates) {
  TBatchSize b;
  for (const TSizeEstimate& e : AEstimates) AddToBatch(b, e);
  return b;
}

TEST(BatchFitTest, RoughEstimatesMayTakeAQuarterMore) {
  struct TCase {
    const char* Name;
    TBatchSize Batch;
    std::int64_t Free;
    bool Fits;
  };
  // A free size of -1 stands for unknown free space, which the cases expect to fit any batch; an
  // empty batch fits even zero free bytes.
  const TCase cases[] = {
      // 600 + 400 = 1000 bytes by bit rates.
      {"exact, room to spare", Batch({{600, false}, {400, false}}), 1001, true},
      {"exact, to the byte", Batch({{600, false}, {400, false}}), 1000, true},
      {"exact, one byte short", Batch({{600, false}, {400, false}}), 999, false},
      // 200 exact + 800 rough: 200 + 800 + 200 = 1200 needed.
      {"rough, room for the quarter", Batch({{200, false}, {800, true}}), 1200, true},
      {"rough, room for the estimate only", Batch({{200, false}, {800, true}}), 1100, false},
      // A job whose size cannot be told adds nothing.
      {"unknown job", Batch({{-1, false}, {500, false}}), 500, true},
      {"free space unknown", Batch({{5000, false}}), -1, true},
      {"empty batch, full disk", Batch({}), 0, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(BatchFits(c.Batch, c.Free), c.Fits);
  }
  // A -1 estimate, rough or not, counts only in Unknown and adds to neither byte total; Needed is
  // 200 + 800 + 800 / 4 = 1200.
  const TBatchSize mixed = Batch({{200, false}, {800, true}, {-1, true}});
  EXPECT_EQ(mixed.ExactBytes, 200);
  EXPECT_EQ(mixed.RoughBytes, 800);
  EXPECT_EQ(mixed.Unknown, 1);
  EXPECT_EQ(mixed.Needed(), 1200);
}

// Units step by 1024. The expected texts show whole numbers for KB, one decimal for MB and two
// decimals for GB.
TEST(BatchFitTest, TextsShowTheSizeAndTheFreeSpace) {
  EXPECT_EQ(ByteCountText(870400), "850 KB");                  // 850 x 1024
  EXPECT_EQ(ByteCountText(12897485), "12.3 MB");               // 12.3 x 1048576
  EXPECT_EQ(ByteCountText(4509715660LL), "4.20 GB");           // 4.2 x 1073741824
  TBatchSize b = Batch({{12897485, false}});
  EXPECT_EQ(BatchSizeText(b, 4509715660LL), "Batch: 12.3 MB, 4.20 GB free");
  EXPECT_EQ(BatchSizeText(b, -1), "Batch: 12.3 MB");
  AddToBatch(b, {1048576, true});
  AddToBatch(b, {-1, false});
  // 12897485 + 1048576 = 13946061 bytes, shown as 13.3 MB. The tilde marks that part of the total
  // is rough, and the unknown job is counted separately.
  EXPECT_EQ(BatchSizeText(b, -1), "Batch: ~13.3 MB + 1 unknown");
  b.Pending = 2;
  // With jobs pending, "(estimating)" appears in place of the unknown count.
  EXPECT_EQ(BatchSizeText(b, 870400), "Batch: ~13.3 MB (estimating), 850 KB free");
}

TEST(BatchFitTest, DiskFreeSpaceOfAFolder) {
  const TDiskFreeSpace disk;
  EXPECT_GT(disk.FreeBytes("/tmp"), 0);
  // A folder that does not exist gives -1, the same value BatchFits treats as unknown free space.
  EXPECT_EQ(disk.FreeBytes("/no/such/folder"), -1);
}

}  // namespace
}  // namespace tovi
