/*
 * Checks the engine's shared logger in six areas: how its levels map to the library's numeric
 * levels, how library callbacks that arrive in pieces are joined into whole lines per thread, the
 * level filter for library and component messages, level names, and delivery through the main
 * thread. Before each test the LoggerTest fixture loads the libraries, sets the info level, turns
 * main-thread delivery off and records every delivered line in Lines under a mutex. TearDown
 * removes the handler and turns delivery back on, because the logger is shared by the whole
 * process. LibLog hands its arguments over as a va_list, in the same form the library's log hook
 * receives them.
 */
#include "media/logger.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdarg>
#include <map>
#include <thread>
#include <vector>

#include "media/loader.h"
#include "media/main_thread.h"
#include "tests/support/test_support.h"

namespace tovi {
namespace {

// One delivered message: the id of the thread that logged it, its level, and its text without the
// line break.
struct TLine {
  std::uint32_t Thread;
  TLogLevel Level;
  std::string Text;
};

// The va_list is only valid between va_start and va_end, so va_end must come after the callback
// has used it.
void LibLog(void* ctx, int level, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  LibraryLogCallback(ctx, level, fmt, args);
  va_end(args);
}

struct LoggerTest : ::testing::Test {
  std::mutex Lock;
  std::vector<TLine> Lines;
  void SetUp() override {
    test::LoadEngineLibraries();
    // Handlers then run on the logging thread itself, so Lines fills without a message loop. The
    // two main-thread tests turn delivery back on.
    FFLogger().TriggerEventInMainThread = false;
    FFLogger().SetLogLevel(llInfo);
    // The handler runs on whichever thread logs, which is why it takes the lock. Several tests log
    // from worker threads.
    FFLogger().SetOnLog([this](const void*, std::uint32_t t, TLogLevel l, const std::string& m) {
      std::lock_guard lk(Lock);
      Lines.push_back({t, l, m});
    });
  }
  void TearDown() override {
    // Leaving the handler set would let later tests call into a destroyed fixture.
    FFLogger().SetOnLog(nullptr);
    FFLogger().TriggerEventInMainThread = true;
  }
};

TEST(LogLevelTest, TranslatesBothWays) {
  EXPECT_EQ(LogLevelToAVLevel(llQuiet), -8);
  EXPECT_EQ(LogLevelToAVLevel(llInfo), 32);
  EXPECT_EQ(LogLevelToAVLevel(llDebug), 48);
  // A library value between two named levels falls to the lower one: -7 gives panic, 20 gives
  // error and 39 gives info. Values below quiet clamp to quiet, and values above debug clamp to
  // debug.
  const std::pair<int, TLogLevel> cases[] = {{-100, llQuiet}, {-8, llQuiet}, {-7, llPanic},
                                             {7, llPanic},    {16, llError}, {20, llError},
                                             {32, llInfo},    {39, llInfo},  {48, llDebug},
                                             {1000, llDebug}};
  for (const auto& [n, l] : cases) EXPECT_EQ(AVLevelToLogLevel(n), l) << n;
}

TEST_F(LoggerTest, AssemblesLinesAtTheLevelOfTheCompletingCall) {
  // A fragment without a line break is held back and not delivered.
  LibLog(nullptr, AV_LOG_INFO, "abc");
  EXPECT_TRUE(Lines.empty());
  // The fragment that completes a line sets its level: "abc" at info plus "def\n" at warning give
  // one warning line "abcdef".
  LibLog(nullptr, AV_LOG_WARNING, "%s\n", "def");
  ASSERT_EQ(Lines.size(), 1u);
  EXPECT_EQ(Lines[0].Text, "abcdef");
  EXPECT_EQ(Lines[0].Level, llWarning);
  EXPECT_EQ(Lines[0].Thread, CurrentThreadID());
}

TEST_F(LoggerTest, SeveralLinesInOneCallKeepTheRestPending) {
  // Each break ends a line. The trailing "z" waits for the next call and joins "!" to make "z!".
  LibLog(nullptr, AV_LOG_INFO, "x\ny\nz");
  ASSERT_EQ(Lines.size(), 2u);
  EXPECT_EQ(Lines[0].Text, "x");
  EXPECT_EQ(Lines[1].Text, "y");
  LibLog(nullptr, AV_LOG_INFO, "!\n");
  ASSERT_EQ(Lines.size(), 3u);
  EXPECT_EQ(Lines[2].Text, "z!");
}

TEST_F(LoggerTest, AboveTheLibraryLevelNothingHappens) {
  LibLog(nullptr, AV_LOG_INFO, "keep");
  // Debug is above the info level set in SetUp, so this fragment is neither delivered nor added to
  // the pending "keep".
  LibLog(nullptr, AV_LOG_DEBUG, "dropped\n");
  EXPECT_TRUE(Lines.empty());
  LibLog(nullptr, AV_LOG_INFO, "\n");
  ASSERT_EQ(Lines.size(), 1u);
  EXPECT_EQ(Lines[0].Text, "keep");
}

TEST_F(LoggerTest, ContextGivesAPrefixOnceAndNotOnContinuations) {
  // A context allocated with no codec. Only the first fragment of the line gets the prefix that
  // starts with "[NULL @ ".
  AVCodecContext* ctx = ff.avcodec_alloc_context3(nullptr);
  LibLog(ctx, AV_LOG_ERROR, "part ");
  LibLog(ctx, AV_LOG_ERROR, "two\n");
  ff.avcodec_free_context(&ctx);
  ASSERT_EQ(Lines.size(), 1u);
  EXPECT_EQ(Lines[0].Text.rfind("[NULL @ ", 0), 0u) << Lines[0].Text;
  EXPECT_NE(Lines[0].Text.find("]part two"), std::string::npos) << Lines[0].Text;
  // No "[" appears after the first character, so the continuation "two" got no prefix of its own.
  EXPECT_EQ(Lines[0].Text.find("[", 1), std::string::npos);
}

TEST_F(LoggerTest, ThreadsAssembleTheirOwnFragments) {
  constexpr int kThreads = 4, kLines = 200;
  std::vector<std::thread> threads;
  // Four threads each write 200 lines in three interleaved fragments. The logger must keep each
  // thread's pending text apart.
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < kLines; ++i) {
        LibLog(nullptr, AV_LOG_INFO, "t%d-", t);
        LibLog(nullptr, AV_LOG_INFO, "%d", i);
        LibLog(nullptr, AV_LOG_INFO, "\n");
      }
    });
  for (auto& th : threads) th.join();
  ASSERT_EQ(Lines.size(), size_t(kThreads * kLines));
  std::map<std::uint32_t, std::string> prefixOf;
  std::map<std::string, int> next;
  for (const TLine& l : Lines) {
    // For "t2-17" this gives "t2-": find returns the position of the dash, and +1 keeps the dash.
    const std::string prefix = l.Text.substr(0, l.Text.find('-') + 1);
    if (!prefixOf.count(l.Thread)) prefixOf[l.Thread] = prefix;
    // Each thread id must keep a single prefix, and each prefix's numbers must arrive as 0, 1, 2
    // and so on. That shows lines were neither mixed between threads nor reordered within one.
    EXPECT_EQ(prefixOf[l.Thread], prefix);
    EXPECT_EQ(l.Text, prefix + std::to_string(next[prefix]++));
  }
}

TEST_F(LoggerTest, LevelNames) {
  const std::pair<const char*, TLogLevel> cases[] = {
      {"WARNING", llWarning}, {"quiet", llQuiet}, {"Debug", llDebug},
      {"20", llError},        {"-100", llQuiet},  {"32", llInfo}};
  for (const auto& [name, level] : cases) {
    // Names match without regard to case. Numbers are read as library levels and translated as in
    // AVLevelToLogLevel, so "20" gives error. The library's own level is set to match, which the
    // test checks two ways.
    FFLogger().SetLogLevelByName(name);
    EXPECT_EQ(FFLogger().LogLevel(), level) << name;
    EXPECT_EQ(CurrentLibraryLevel(), LogLevelToAVLevel(level)) << name;
    EXPECT_EQ(ff.av_log_get_level(), LogLevelToAVLevel(level)) << name;
  }
  // An unknown word, or a number followed by other text, throws invalid_argument.
  EXPECT_THROW(FFLogger().SetLogLevelByName("loud"), std::invalid_argument);
  EXPECT_THROW(FFLogger().SetLogLevelByName("12x"), std::invalid_argument);
}

TEST_F(LoggerTest, FilterOfComponentMessages) {
  // At error, the warning and info messages below are dropped.
  FFLogger().SetLogLevel(llError);
  FFLogger().Log(this, llWarning, "too detailed");
  FFLogger().Log(this, llError, "error");
  FFLogger().Log(this, llVerbose, "progress");  // verbose passes above quiet
  FFLogger().LogFmt(this, llInfo, "%d", 1);
  FFLogger().SetLogLevel(llQuiet);
  FFLogger().Log(this, llVerbose, "silenced");
  // At quiet, only quiet-level messages still pass, so the formatted "final error" arrives while
  // the verbose one is dropped.
  FFLogger().LogFmt(this, llQuiet, "final %s", "error");
  ASSERT_EQ(Lines.size(), 3u);
  EXPECT_EQ(Lines[0].Text, "error");
  EXPECT_EQ(Lines[1].Text, "progress");
  EXPECT_EQ(Lines[2].Text, "final error");
}

TEST_F(LoggerTest, DeliversOnTheMainThreadWhenAsked) {
  // With delivery on, the handler is reached through the main thread's queue, so Lines only grows
  // while the main thread services messages.
  FFLogger().TriggerEventInMainThread = true;
  std::atomic<bool> done{false};
  std::thread worker([&] {
    FFLogger().Log(this, llError, "from worker");
    done = true;
  });
  // The worker blocks until the main thread services its call.
  ASSERT_TRUE(WaitWithMessages([&] { return done.load(); }, 20, 60000));
  worker.join();
  ASSERT_EQ(Lines.size(), 1u);
  EXPECT_EQ(Lines[0].Text, "from worker");
  EXPECT_NE(Lines[0].Thread, CurrentThreadID());  // the id of the thread that logged
}

TEST_F(LoggerTest, MainThreadLoggingWhileAWorkerDeliversDoesNotDeadlock) {
  FFLogger().TriggerEventInMainThread = true;
  std::atomic<bool> done{false};
  std::thread worker([&] {
    for (int i = 0; i < 200; ++i) FFLogger().Log(this, llError, "w");
    done = true;
  });
  // The main thread logs directly while the worker's calls wait for it to service them. If either
  // side blocked the other, the test would hang rather than reach 400 lines.
  for (int i = 0; i < 200; ++i) FFLogger().Log(this, llError, "m");
  ASSERT_TRUE(WaitWithMessages([&] { return done.load(); }, 20, 20000));
  worker.join();
  EXPECT_EQ(Lines.size(), 400u);
}

}  // namespace
}  // namespace tovi
