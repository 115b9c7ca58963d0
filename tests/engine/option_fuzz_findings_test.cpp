// Faults the option fuzzer found: values that were accepted but gave wrong or undefined
// settings.
#include <gtest/gtest.h>

#include <climits>

#include "engine/ffmpeg.h"
#include "engine/ffmpeg_exception.h"
#include "tests/support/test_support.h"

namespace tovi {
namespace {

struct OptionFuzzFindingsTest : ::testing::Test {
  void SetUp() override {
    test::LoadEngineLibraries();
    Task.Reset();
  }
  TFFmpeg Task;
};

// Characters above 127 were sign-extended over the other three bytes of the tag.
TEST_F(OptionFuzzFindingsTest, CodecTagsKeepBytesAbove127) {
  Task.SetOption("vtag", "\xe9" "bcd");
  EXPECT_EQ(Task.Options().VideoCodecTag, 0x646362E9u);
  Task.SetOption("atag", "ab\xff" "d");
  EXPECT_EQ(Task.Options().AudioCodecTag, 0x64FF6261u);
  Task.SetOption("stag", "\x80\x81\x82\x83");
  EXPECT_EQ(Task.Options().SubtitleCodecTag, 0x83828180u);
}

// A number beyond the range of the setting became an infinite aspect ratio.
TEST_F(OptionFuzzFindingsTest, AspectBeyondFloatRangeIsRefused) {
  for (const char* value : {"1e39", "-1e300", "1e-50"}) {
    try {
      Task.SetOption("aspect", value);
      ADD_FAILURE() << value << " was accepted";
    } catch (const FFmpegException& e) {
      EXPECT_STREQ(e.what(), "Incorrect aspect ratio specification.") << value;
    }
  }
  EXPECT_EQ(Task.Options().FrameAspectRatio, 0.0f);
  Task.SetOption("aspect", "3.4e38");  // still a float
  EXPECT_FLOAT_EQ(Task.Options().FrameAspectRatio, 3.4e38f);
}

// Mux delays of more than 2147 seconds overflowed the muxer's microsecond field (undefined
// behaviour, stopped by the sanitizers); they are held at its largest value.
TEST_F(OptionFuzzFindingsTest, LongMuxDelayAndPreloadOpenTheOutput) {
  test::TTempDir dir;
  Task.SetOption("muxdelay", "3000");
  Task.SetOption("muxpreload", "1e39");
  Task.SetOption("f", "vob");
  ASSERT_EQ(Task.AddOutputFile(dir.File("out.vob"), false), 1) << Task.LastErrMsg();
  AVFormatContext* out = Task.OutputContext(0);
  EXPECT_EQ(out->max_delay, INT_MAX);
  std::int64_t preload = 0;
  ASSERT_GE(ff.av_opt_get_int(out, "preload", AV_OPT_SEARCH_CHILDREN, &preload), 0);
  EXPECT_EQ(preload, INT_MAX);  // the muxer's own limit
}

}  // namespace
}  // namespace tovi
