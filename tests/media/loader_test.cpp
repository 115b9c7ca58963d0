/*
 * Tests the loader of the engine's shared libraries: the file name each kind maps to, the library
 * sets, loading from a folder or by the system search, the error texts, and the cleanup after a
 * failed load. The loader and logger reached through FFLoader() and FFLogger() keep their state
 * from one test to the next. The fixture resets that state before and after every test, so a test
 * that loads libraries or sets a path cannot change what a later test sees. The ff table holds the
 * entry points: a load fills it and an unload empties it again.
 */
#include "media/loader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "media/logger.h"
#include "tests/support/test_support.h"

namespace tovi {
namespace {

namespace fs = std::filesystem;
using test::TTempDir;

// Each test starts from nothing loaded, the system search and a plain logger, whatever ran
// before it, and leaves the same behind.
struct LoaderTest : ::testing::Test {
  void SetUp() override { Clean(); }
  void TearDown() override { Clean(); }
  // Unloads every kind, ids 0 to LibraryKindCount - 1; the empty path restores the system search,
  // and the logger gets no handler, main-thread events and the info level.
  static void Clean() {
    for (int id = 0; id < LibraryKindCount; ++id) FFLoader().UnloadLib(TLibraryKind(id));
    FFLoader().SetLibraryPath("");
    FFLogger().SetOnLog(nullptr);
    FFLogger().TriggerEventInMainThread = true;
    FFLogger().SetLogLevel(llInfo);
  }
};

TEST_F(LoaderTest, FileNamesFollowTheSharedLibraryRule) {
  // Each name carries the library's major version in its suffix; lkMSVCRT maps to the C library,
  // libc.so.6.
  const std::pair<TLibraryKind, const char*> cases[] = {
      {lkAVCodec, "libavcodec.so.59"},   {lkAVDevice, "libavdevice.so.59"},
      {lkAVFilter, "libavfilter.so.8"},  {lkAVFormat, "libavformat.so.59"},
      {lkAVUtil, "libavutil.so.57"},     {lkSwScale, "libswscale.so.6"},
      {lkMSVCRT, "libc.so.6"},           {lkSDL, "libSDL2-2.0.so.0"},
      {lkSwResample, "libswresample.so.4"}};
  for (const auto& [kind, name] : cases) EXPECT_EQ(FFLoader().GetLibraryFileName(kind), name);
}

TEST_F(LoaderTest, SetsHoldTheirMembers) {
  EXPECT_TRUE(EngineLibraries & LibSet(lkSwResample));
  EXPECT_FALSE(EngineLibraries & LibSet(lkAVDevice));
  EXPECT_FALSE(EngineLibraries & LibSet(lkSDL));
  EXPECT_EQ(PlayerLibraries, EngineLibraries | LibSet(lkSDL));
}

TEST_F(LoaderTest, EmptyPathUsesTheSystemSearch) {
  FFLoader().SetLibraryPath("");
  ASSERT_TRUE(FFLoader().LoadLibs(PlayerLibraries)) << FFLoader().LastErrMsg();
  EXPECT_TRUE(FFLoader().LibsLoaded(PlayerLibraries));
  EXPECT_NE(ff.avcodec_open2, nullptr);
  // avcodec_version packs the major version into the bits above 16, so a shift by 16 must give the
  // 59 named in libavcodec.so.59.
  EXPECT_EQ(ff.avcodec_version() >> 16, 59u);
  FFLoader().UnloadLibs(PlayerLibraries);
  EXPECT_FALSE(FFLoader().LibLoaded(lkAVCodec));
  // Unloading also empties the entry points in ff, not only the handle.
  EXPECT_EQ(ff.avcodec_open2, nullptr);
}

// The empty folder holds none of the files, so each one falls back to the system search and the
// load succeeds.
TEST_F(LoaderTest, FileMissingFromTheFolderFallsBackToTheSystem) {
  TTempDir dir;
  FFLoader().SetLibraryPath(dir.Path());
  EXPECT_TRUE(FFLoader().LoadLibs(EngineLibraries)) << FFLoader().LastErrMsg();
  FFLoader().UnloadLibs(EngineLibraries);
}

TEST_F(LoaderTest, UnloadableFileInTheFolderNamesTheFullPath) {
  TTempDir dir;
  const std::string bad = dir.File("libavcodec.so.59");
  std::ofstream(bad) << "not a library";
  FFLoader().SetLibraryPath(dir.Path());  // no trailing separator
  EXPECT_FALSE(FFLoader().LoadLib(lkAVCodec));
  const std::string msg = FFLoader().LastErrMsg();
  // rfind with position 0 only matches at the start, so this checks the prefix; the next line
  // checks that the loader's error text follows it.
  EXPECT_EQ(msg.rfind("Load library " + bad + " error: ", 0), 0u) << msg;
  EXPECT_GT(msg.size(), ("Load library " + bad + " error: ").size());
  EXPECT_FALSE(FFLoader().LibLoaded(lkAVCodec));
}

TEST_F(LoaderTest, FolderWithTrailingSeparatorIsNotDoubled) {
  TTempDir dir;
  std::ofstream(dir.File("libavutil.so.57")) << "junk";
  FFLoader().SetLibraryPath(dir.Path() + "/");
  EXPECT_FALSE(FFLoader().LoadLib(lkAVUtil));
  EXPECT_NE(FFLoader().LastErrMsg().find(dir.Path() + "/libavutil.so.57 error: "),
            std::string::npos);
}

TEST_F(LoaderTest, DirectoryNamedLikeTheLibraryIsNotUsed) {
  TTempDir dir;
  // A directory with the library's name is passed over, and the system's copy loads.
  fs::create_directory(dir.File("libavutil.so.57"));
  FFLoader().SetLibraryPath(dir.Path());
  EXPECT_TRUE(FFLoader().LoadLib(lkAVUtil)) << FFLoader().LastErrMsg();
  FFLoader().UnloadLib(lkAVUtil);
}

TEST_F(LoaderTest, MissingEntryPointReleasesTheModule) {
  // A real library under the wrong name: it loads, but has none of the entry points.
  TTempDir dir;
  // zlib opens as a shared library but exports none of swscale's functions, so the load fails on
  // the first lookup, swscale_version.
  const std::string zlib = test::RunCommand(
      "ldconfig -p | awk '/libz.so.1 /{print $NF; exit}'");
  ASSERT_FALSE(zlib.empty());
  fs::copy_file(zlib.substr(0, zlib.find('\n')), dir.File("libswscale.so.6"));
  FFLoader().SetLibraryPath(dir.Path());
  EXPECT_FALSE(FFLoader().LoadLib(lkSwScale));
  EXPECT_EQ(FFLoader().LastErrMsg().rfind("Load function swscale_version@libswscale.so.6 error: ", 0),
            0u)
      << FFLoader().LastErrMsg();
  // A null handle shows the opened module was released after the failed lookup.
  EXPECT_EQ(FFLoader().Handle(lkSwScale), nullptr);
  EXPECT_EQ(ff.swscale_version, nullptr);
}

TEST_F(LoaderTest, FunctionsOfNewerBuildsAreLeftEmptyWhenMissing) {
  TTempDir dir;
  fs::copy_file(SWSCALE_STUB, dir.File("libswscale.so.6"));
  FFLoader().SetLibraryPath(dir.Path());
  ASSERT_TRUE(FFLoader().LoadLib(lkSwScale)) << FFLoader().LastErrMsg();
  EXPECT_NE(ff.sws_scale, nullptr);
  // The stub exports sws_scale but not sws_scale_frame: a missing newer function leaves its entry
  // empty instead of failing the load.
  EXPECT_EQ(ff.sws_scale_frame, nullptr);
  FFLoader().UnloadLib(lkSwScale);
  // The system's library has it, and unloading forgets it.
  FFLoader().SetLibraryPath("");
  ASSERT_TRUE(FFLoader().LoadLib(lkSwScale)) << FFLoader().LastErrMsg();
  EXPECT_NE(ff.sws_scale_frame, nullptr);
  FFLoader().UnloadLib(lkSwScale);
  EXPECT_EQ(ff.sws_scale_frame, nullptr);
}

TEST_F(LoaderTest, FailingMemberUnloadsTheWholeSet) {
  // The engine set is loaded before the failing call, to show that a failure also drops libraries
  // that were loaded earlier.
  ASSERT_TRUE(FFLoader().LoadLibs(EngineLibraries));
  TTempDir dir;
  std::ofstream(dir.File("libSDL2-2.0.so.0")) << "junk";
  FFLoader().SetLibraryPath(dir.Path());
  EXPECT_FALSE(FFLoader().LoadLibs(PlayerLibraries));
  EXPECT_NE(FFLoader().LastErrMsg().find("libSDL2-2.0.so.0 error: "), std::string::npos);
  // The engine's libraries went with it.
  EXPECT_FALSE(FFLoader().LibsLoaded(EngineLibraries));
  for (int id = 0; id < LibraryKindCount; ++id)
    EXPECT_EQ(FFLoader().Handle(TLibraryKind(id)), nullptr) << id;
}

TEST_F(LoaderTest, LoadingAgainReinstallsTheLogCallback) {
  ASSERT_TRUE(FFLoader().LoadLib(lkAVUtil));
  std::vector<std::string> lines;
  FFLogger().TriggerEventInMainThread = false;
  FFLogger().SetOnLog([&](const void*, std::uint32_t, TLogLevel, const std::string& m) {
    lines.push_back(m);
  });
  // With the default callback back in place, av_log no longer reaches the handler; the second
  // LoadLib on an already loaded library installs the callback again.
  ff.av_log_set_callback(ff.av_log_default_callback);  // someone took the log away
  ff.av_log(nullptr, AV_LOG_ERROR, "lost\n");
  EXPECT_TRUE(lines.empty());
  ASSERT_TRUE(FFLoader().LoadLib(lkAVUtil));  // already loaded: only the hooks run
  ff.av_log(nullptr, AV_LOG_ERROR, "found\n");
  ASSERT_EQ(lines.size(), 1u);
  // The trailing newline of "found\n" is stripped before the text reaches the handler.
  EXPECT_EQ(lines[0], "found");
  FFLogger().SetOnLog(nullptr);
}

}  // namespace
}  // namespace tovi
