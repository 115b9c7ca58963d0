#include "media/output_reservation.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "media/partial_output.h"
#include "tests/support/test_support.h"

namespace tovi {
namespace {

TEST(OutputReservationTest, ANameIsReservedOnceAndOnlyWhileNothingHasIt) {
  test::TTempDir dir;
  const std::string name = dir.File("a.mp4");
  EXPECT_EQ(ReserveOutputFile(name), 0);
  EXPECT_EQ(test::FileSize(name), 0);
  EXPECT_EQ(ReserveOutputFile(name), EEXIST);
  std::filesystem::create_symlink(dir.File("nowhere.mp4"), dir.File("link.mp4"));
  EXPECT_EQ(ReserveOutputFile(dir.File("link.mp4")), EEXIST);
  EXPECT_FALSE(test::FileExists(dir.File("nowhere.mp4")));
  EXPECT_EQ(ReserveOutputFile(dir.File("no/folder.mp4")), ENOENT);

  // Only an unused reservation is given back.
  ReleaseOutputFile(name);
  EXPECT_FALSE(test::FileExists(name));
  std::ofstream(dir.File("kept.mp4")) << "data";
  ReleaseOutputFile(dir.File("kept.mp4"));
  EXPECT_TRUE(test::FileExists(dir.File("kept.mp4")));
}

TEST(OutputReservationTest, RacingClaimsGetDistinctNames) {
  test::TTempDir dir;
  std::ofstream(dir.File("n0")) << "taken";
  const auto nameAt = [&](int AStep) { return dir.File("n" + std::to_string(AStep)); };
  std::mutex lock;
  std::set<std::string> names;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 25; ++i) {
        int error = -1;
        const std::string name = ReserveFirstFreeName(nameAt, error);
        EXPECT_EQ(error, 0);
        std::lock_guard lk(lock);
        EXPECT_TRUE(names.insert(name).second) << name << " given twice";
      }
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(names.size(), 200u);
  EXPECT_EQ(names.count(dir.File("n0")), 0u);
  // A folder that refuses new files ends the search with its reason.
  int error = 0;
  EXPECT_EQ(ReserveFirstFreeName([&](int) { return dir.File("missing/x"); }, error), "");
  EXPECT_EQ(error, ENOENT);
}

// A name written under its hidden partial name is taken while its writer lives; the partial
// file of a writer that died (no lock held) is removed by the next claim.
TEST(OutputReservationTest, APartialFileHoldsTheNameOnlyWhileItsWriterLives) {
  test::TTempDir dir;
  const std::string name = dir.File("p.mp4"), hidden = dir.File(".p.mp4.tovi-part");
  {
    ASSERT_EQ(ReserveOutputFile(name), 0);
    TPartialOutput writer;
    ASSERT_EQ(writer.Create(name), 0);
    EXPECT_FALSE(test::FileExists(name)) << "the empty reservation gives way to the hidden file";
    EXPECT_EQ(test::FileSize(hidden), 0);
    EXPECT_EQ(ReserveOutputFile(name), EEXIST);
    EXPECT_FALSE(test::FileExists(name));
    TPartialOutput second;
    EXPECT_EQ(second.Create(name), EBUSY);
  }
  EXPECT_FALSE(test::FileExists(hidden)) << "an uncommitted partial file is removed";

  // Left by a dead writer: nobody holds its lock.
  std::ofstream(hidden) << "half";
  EXPECT_EQ(ReserveOutputFile(name), 0);
  EXPECT_FALSE(test::FileExists(hidden));

  // A commit gives the name; a name taken meanwhile is not replaced when asked so.
  ReleaseOutputFile(name);
  {
    TPartialOutput writer;
    ASSERT_EQ(writer.Create(name), 0);
    std::ofstream(hidden) << "new";
    std::ofstream(name) << "other";
    EXPECT_EQ(writer.Commit(true), EEXIST);
    EXPECT_EQ(writer.Commit(false), 0);
  }
  std::ifstream in(name);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "new");
  EXPECT_FALSE(test::FileExists(hidden));
}

}  // namespace
}  // namespace tovi
