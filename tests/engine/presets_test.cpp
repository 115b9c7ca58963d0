/*
 * Checks the option presets a task can apply: each built-in preset is applied through "vpre" and
 * its options are handed to a real libx264 encoder, which must open and turn out packets. Lookup
 * ignores case and goes through the codec name chosen for the stream. "fpre" reads preset files
 * only, and each malformed line of a file gives a message that names the file and quotes the line.
 */
#include <fstream>

#include "engine/builtin_presets.h"
#include "engine/ffmpeg.h"
#include "tests/engine/engine_test_util.h"

namespace tovi {
namespace {

struct PresetsTest : ::testing::Test {
  void SetUp() override { test::LoadEngineLibraries(); }
};

// Opens libx264 with the options a task accepted and encodes a few small frames.
void EncodeWithX264(const TFFmpeg& ATask) {
  // libx264 must be among the loaded libraries; without it these tests fail rather than skip.
  const AVCodec* codec = ff.avcodec_find_encoder_by_name("libx264");
  ASSERT_NE(codec, nullptr);
  TCodecContextPtr ctx(ff.avcodec_alloc_context3(codec));
  ctx->width = 64;
  ctx->height = 48;
  ctx->pix_fmt = AV_PIX_FMT_YUV420P;
  ctx->time_base = {1, 25};
  // Only the video options the preset stored on the task reach the context, filtered to encoding
  // parameters; a value libx264 rejects makes avcodec_open2 below return nonzero.
  ATask.GenericOptions().ApplyToCodec(ctx.get(), AVMEDIA_TYPE_VIDEO, AV_OPT_FLAG_ENCODING_PARAM);
  {
    // Opening and the closing at the end (ctx.reset) both happen under CodecLock.
    std::lock_guard lk(CodecLock);
    ASSERT_EQ(ff.avcodec_open2(ctx.get(), codec, nullptr), 0);
  }
  TFramePtr frame(ff.av_frame_alloc());
  frame->width = 64;
  frame->height = 48;
  frame->format = AV_PIX_FMT_YUV420P;
  ASSERT_EQ(ff.av_frame_get_buffer(frame.get(), 0), 0);
  TPacketPtr packet(ff.av_packet_alloc());
  int packets = 0;
  // Five frames, then the pass with i == 5 sends nullptr to flush, so packets held back by the
  // encoder's lookahead are drained too. Each frame is flat per plane, e.g. i = 2 gives plane 1
  // the value 16*2+40 = 72; chroma planes have 24 rows (48/2).
  for (int i = 0; i <= 5; ++i) {
    if (i < 5) {
      ff.av_frame_make_writable(frame.get());
      for (int p = 0; p < 3; ++p)
        std::memset(frame->data[p], 16 * i + 40 * p,
                    std::size_t(frame->linesize[p]) * (p ? 24 : 48));
      frame->pts = i;
    }
    ASSERT_EQ(ff.avcodec_send_frame(ctx.get(), i < 5 ? frame.get() : nullptr), 0);
    // Any nonzero result (no packet ready yet, or end of stream) ends the draining for this pass.
    while (ff.avcodec_receive_packet(ctx.get(), packet.get()) == 0) {
      ++packets;
      ff.av_packet_unref(packet.get());
    }
  }
  // Counted over all passes, since libx264 may give nothing until the flush.
  EXPECT_GT(packets, 0);
  std::lock_guard lk(CodecLock);
  ctx.reset();
}

TEST_F(PresetsTest, EveryBuiltInPresetAppliesAndEncodes) {
  const auto& presets = BuiltinPresets();
  // The exact count and the first and last names pin the table's size and order.
  ASSERT_EQ(presets.size(), 40u);
  EXPECT_EQ(presets.front().Name, "libx264-baseline");
  EXPECT_EQ(presets.back().Name, "libx264-mp4");
  for (const TOptionsPreset& p : presets) {
    SCOPED_TRACE(p.Name);
    TFFmpeg task;
    task.Reset();
    ASSERT_NO_THROW(task.ApplyPreset("vpre", p.Name));
    EncodeWithX264(task);
  }
}

TEST_F(PresetsTest, NamesAreFoundWithoutRegardToCaseAndThroughTheCodecName) {
  TFFmpeg task;
  task.Reset();
  task.ApplyPreset("vpre", "LIBX264-IPOD");
  EXPECT_EQ(task.GenericOptions().CodecValue(AVMEDIA_TYPE_VIDEO, "b"), "1000000");
  // acodec is set to a video encoder; its name still leads "ps3" to the libx264 preset, and the
  // values land on the video options.
  task.SetOption("acodec", "libx264");  // the codec name decides, whatever its type
  task.ApplyPreset("apre", "ps3");
  EXPECT_EQ(task.GenericOptions().CodecValue(AVMEDIA_TYPE_VIDEO, "maxrate"), "3500000");
  // Preset files only: the built-in table is not consulted.
  try {
    task.ApplyPreset("fpre", "libx264-ipod");
    ADD_FAILURE();
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Preset \"libx264-ipod\" not found");
  }
  // An empty preset name or an empty option name is accepted without an exception.
  EXPECT_NO_THROW(task.ApplyPreset("vpre", ""));
  EXPECT_NO_THROW(task.ApplyPreset("", "x"));
}

TEST_F(PresetsTest, PresetFilesAndTheirMessages) {
  test::TTempDir dir;
  const auto write = [&](const std::string& AName, const std::string& AText) {
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // path is returned.
    std::ofstream(dir.File(AName)) << AText;
    return dir.File(AName);
  };
  struct TCase {
    std::string Text;
    std::string Error;  // %s stands for the file name
  };
  // The clean case mixes CRLF, a lone CR, blank lines and surrounding spaces; all of them separate
  // or are trimmed. Lines without a name or value are syntax errors; unknown options or unparsable
  // values give the longer message.
  const TCase cases[] = {
      {"\r\n  vcodec=mpeg4\r\n\r\n  g=12  \rbf=2\n", ""},
      {"g=12\nnovalue=\n", "%s: Invalid syntax: \"novalue=\""},
      {"=12\n", "%s: Invalid syntax: \"=12\""},
      {"justaword\n", "%s: Invalid syntax: \"justaword\""},
      {"g=12\nbogus=1\n",
       "%s: Invalid option or argument: \"bogus=1\", parsed as \"bogus\" = \"1\""},
      {"g=abc\n", "%s: Invalid option or argument: \"g=abc\", parsed as \"g\" = \"abc\""},
  };
  int n = 0;
  for (const TCase& c : cases) {
    const std::string file = write("preset" + std::to_string(n++) + ".txt", c.Text);
    SCOPED_TRACE(c.Text);
    TFFmpeg task;
    task.Reset();
    std::string error;
    try {
      task.ApplyPreset("fpre", file);
    } catch (const std::exception& e) {
      error = e.what();
    }
    std::string expected = c.Error;
    // Only the first "%s" is replaced by the preset file's full path.
    if (const auto at = expected.find("%s"); at != std::string::npos) expected.replace(at, 2, file);
    EXPECT_EQ(error, expected);
    // vcodec lands in the task's Options, while g and bf become video codec options.
    if (c.Error.empty()) {
      EXPECT_EQ(task.Options().VideoCodecName, "mpeg4");
      EXPECT_EQ(task.GenericOptions().CodecValue(AVMEDIA_TYPE_VIDEO, "g"), "12");
      EXPECT_EQ(task.GenericOptions().CodecValue(AVMEDIA_TYPE_VIDEO, "bf"), "2");
    }
  }
}

TEST_F(PresetsTest, BuiltInMessagesNameThePreset) {
  TFFmpeg task;
  task.Reset();
  task.SetOption("vcodec", "libx264");
  try {
    // Set through SetOption, the preset is applied at once and throws with its name.
    task.SetOption("vpre", "nonexistent");
    ADD_FAILURE();
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Preset \"nonexistent\" not found");
  }
}

}  // namespace
}  // namespace tovi
