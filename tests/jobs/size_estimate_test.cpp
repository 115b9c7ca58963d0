// The size estimate, against numbers worked out by hand.
#include "jobs/size_estimate.h"

#include <gtest/gtest.h>

namespace tovi {
namespace {

// 10 s of 640x480 25 fps video at 800 kbit/s and 44.1 kHz stereo sound at 128 kbit/s, in a
// 1.2 MB file.
TSourceValues Source() {
  TSourceValues s;
  s.VideoStreamCount = s.AudioStreamCount = 1;
  s.Width = 640;
  s.Height = 480;
  s.FrameRateNum = 25;
  s.FrameRateDen = 1;
  s.VideoBitRate = 800000;
  s.AudioBitRate = 128000;
  s.AudioSampleRate = 44100;
  s.AudioChannels = 2;
  s.DurationUS = 10000000;
  s.FileSize = 1200000;
  return s;
}

TOutputOptions Output(const std::string& AFile) {
  TOutputOptions o;
  InitOutputOptions(o);
  o.FileName = AFile;
  o.VideoCodec = "mpeg4";
  o.VideoBitrate = 1000000;
  o.AudioCodec = "aac";
  o.AudioBitrate = 96000;
  return o;
}

TEST(SizeEstimateTest, BitRatesTimesTheKeptLengthPlusTheContainer) {
  TlvFilesRecord job;
  const TCopyDecision encode;
  // (1000000 + 96000) / 8 * 10 = 1370000 bytes; MP4 adds 0.4 % and 400 bytes a second.
  TSizeEstimate e = EstimateOutputSize(job, Source(), Output("a.mp4"), encode);
  EXPECT_EQ(e.Bytes, 1370000 + 5480 + 4000);
  EXPECT_FALSE(e.Approximate);

  // A trim of 2.5 s from 9 s keeps only the last second.
  job.TrimStart = 9000000;
  job.TrimDuration = 2500000;
  EXPECT_EQ(KeptLengthUS(job, Source()), 1000000);
  e = EstimateOutputSize(job, Source(), Output("a.mp4"), encode);
  EXPECT_EQ(e.Bytes, 137000 + 548 + 400);

  // A WAV of 16-bit PCM: 48000 x 2 x 16 bit/s, no video, no overhead.
  job = TlvFilesRecord{};
  TOutputOptions wav = Output("a.wav");
  wav.DisableVideo = true;
  wav.AudioCodec = "pcm_s16le";
  wav.AudioSampleRate = 48000;
  e = EstimateOutputSize(job, Source(), wav, encode);
  EXPECT_EQ(e.Bytes, 48000 * 2 * 2 * 10);
}

TEST(SizeEstimateTest, CopiedStreamsTakeTheSourcesShare) {
  TlvFilesRecord job;
  TCopyDecision copy;
  copy.Video.Copy = copy.Audio.Copy = true;
  // (800000 + 128000) / 8 * 10 = 1160000, plus the MP4's.
  EXPECT_EQ(EstimateOutputSize(job, Source(), Output("a.mp4"), copy).Bytes, 1160000 + 4640 + 4000);
  // Without its own bit rate the video takes what the file's size leaves: 960000 - 128000 bit/s.
  TSourceValues s = Source();
  s.VideoBitRate = -1;
  EXPECT_EQ(EstimateOutputSize(job, s, Output("a.mp4"), copy).Bytes, 1200000 + 4800 + 4000);
}

TEST(SizeEstimateTest, AnEncoderWithoutABitRateIsMarkedApproximate) {
  TlvFilesRecord job;
  TOutputOptions o = Output("a.mkv");
  o.VideoCodec = "libx264";
  o.VideoBitrate = -1;
  // The sample's 500000 bit/s: (500000 + 96000) / 8 * 10, plus 1 % for an unknown container.
  const TSizeEstimate e = EstimateOutputSize(job, Source(), o, TCopyDecision{}, 500000);
  EXPECT_TRUE(e.Approximate);
  EXPECT_EQ(e.Bytes, 745000 + 7450);
  EXPECT_EQ(SizeEstimateText(e), "~735 KB");
  EXPECT_EQ(SizeEstimateText({3 * 1024 * 1024 + 200000, false}), "3.2 MB");

  // Vorbis keeps its bit rate only loosely: the sampled 80000 bit/s count, for 10 s of sound
  // in Ogg (1 % more).
  TOutputOptions ogg = Output("a.ogg");
  ogg.DisableVideo = true;
  ogg.AudioCodec = "libvorbis";
  const TSizeEstimate vorbis = EstimateOutputSize(job, Source(), ogg, TCopyDecision{}, 0, 80000);
  EXPECT_TRUE(vorbis.Approximate);
  EXPECT_EQ(vorbis.Bytes, 100000 + 1000);

  TSourceValues unknown = Source();
  unknown.DurationUS = -1;
  EXPECT_EQ(EstimateOutputSize(job, unknown, o, TCopyDecision{}).Bytes, -1);
  EXPECT_EQ(SizeEstimateText({-1, false}), "?");
}

}  // namespace
}  // namespace tovi
