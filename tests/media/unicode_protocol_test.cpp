/*
 * Tests the unicode:utf8: URL form for file names. Ordinary names, non-ASCII ones included, reach
 * the libraries unchanged, and only the exact prefixed form is unwrapped. The low-level tests
 * drive one TUnicodeConnection through open, read, write, seek and close, and reuse it after each
 * close. The fixture tests load the libraries and go through OpenIO and CloseIO, which fill and
 * clear an AVIOContext pointer, and through OpenInputFile for demuxing. Every file lives in a
 * TTempDir under a non-ASCII name.
 */
#include "media/unicode_protocol.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "media/av_ptr.h"
#include "media/loader.h"
#include "tests/support/test_support.h"

namespace tovi {
namespace {

using test::TTempDir;

const std::string Cyrillic = "/tmp/видео/файл.mp4";
const std::string CJK = "/tmp/テスト/映像.mkv";

// Returns the file's bytes, read in binary mode.
std::string ReadAll(const std::string& APath) {
  std::ifstream in(APath, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Scheme URLs, in either case, and plain paths all pass through as they are, so no name here is
// rewritten.
TEST(UnicodeNameTest, NamesReachTheLibrariesUnchanged) {
  for (const std::string& name :
       {Cyrillic, CJK, std::string("/tmp/plain.mp4"), std::string("http://host/видео.mp4"),
        std::string("HTTP://host/видео.mp4"), std::string("udp://1.2.3.4:5")}) {
    EXPECT_FALSE(NeedsUnicodeURL(name)) << name;
    EXPECT_EQ(FileNameToURL(name), name);
  }
}

TEST(UnicodeNameTest, FileNameFromURL) {
  // Only the lowercase "unicode:utf8:" prefix followed by at least one character is stripped. A
  // capitalised, shortened or bare prefix is returned whole.
  const std::pair<std::string, std::string> cases[] = {
      {"unicode:utf8:" + Cyrillic, Cyrillic},
      {"unicode:utf8:" + CJK, CJK},
      {"unicode:utf8:x", "x"},
      {"unicode:utf8:", "unicode:utf8:"},  // the prefix alone is no such name
      {"unicode:utf8", "unicode:utf8"},
      {"Unicode:utf8:/a.mp4", "Unicode:utf8:/a.mp4"},
      {"unicode:/a.mp4", "unicode:/a.mp4"},
      {Cyrillic, Cyrillic},
      {"", ""}};
  for (const auto& [url, name] : cases) EXPECT_EQ(FileNameFromURL(url), name) << url;
}

TEST(UnicodeOperationsTest, ReadWriteSeekAndSize) {
  TTempDir dir;
  const std::string url = "unicode:utf8:" + dir.File("данные_データ.bin");
  TUnicodeConnection conn;
  // -2 is the code AVERROR(ENOENT) gives on Linux, as the failure test further down expects.
  EXPECT_EQ(UnicodeOpen(conn, url, AVIO_FLAG_READ), -2);  // missing

  std::ofstream(dir.File("данные_データ.bin")) << "old contents that get truncated";
  // Opening for writing truncates, so only the 10 new bytes remain, as the check after close
  // shows.
  ASSERT_EQ(UnicodeOpen(conn, url, AVIO_FLAG_WRITE), 0);
  const std::uint8_t data[] = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};
  EXPECT_EQ(UnicodeWrite(conn, data, 10), 10);
  std::uint8_t buf[16] = {};
  EXPECT_EQ(UnicodeRead(conn, buf, 4), -1);  // opened for writing only
  EXPECT_EQ(UnicodeClose(conn), 0);
  EXPECT_EQ(ReadAll(dir.File("данные_データ.bin")), "0123456789");

  ASSERT_EQ(UnicodeOpen(conn, url, AVIO_FLAG_READ), 0);
  // AVSEEK_SIZE reports the length without moving the position.
  EXPECT_EQ(UnicodeSeek(conn, 0, AVSEEK_SIZE), 10);
  // Whence 0, 1 and 2 work as SEEK_SET, SEEK_CUR and SEEK_END. Trace: seek to 3, read 4 (at 7), -2
  // from the current position gives 5, -1 from the end gives 9, and the AVSEEK_FORCE bit is
  // ignored, giving 10.
  EXPECT_EQ(UnicodeSeek(conn, 3, 0), 3);
  EXPECT_EQ(UnicodeRead(conn, buf, 4), 4);
  EXPECT_EQ(std::string(buf, buf + 4), "3456");
  EXPECT_EQ(UnicodeSeek(conn, -2, 1), 5);
  EXPECT_EQ(UnicodeSeek(conn, -1, 2), 9);
  EXPECT_EQ(UnicodeSeek(conn, 0, 2 | AVSEEK_FORCE), 10);
  EXPECT_EQ(UnicodeRead(conn, buf, 4), 0);  // end of file
  // An unknown whence and a target before the start both fail with -1.
  EXPECT_EQ(UnicodeSeek(conn, 0, 7), -1);
  EXPECT_EQ(UnicodeSeek(conn, -20, 0), -1);
  EXPECT_EQ(UnicodeWrite(conn, data, 1), -1);  // opened for reading only
  EXPECT_EQ(UnicodeClose(conn), 0);

  ASSERT_EQ(UnicodeOpen(conn, url, AVIO_FLAG_READ_WRITE), 0);  // truncates too
  // Read-write mode truncates too. After writing 3 bytes and seeking to 1, a read of 8 returns
  // only the 2 bytes left.
  EXPECT_EQ(UnicodeSeek(conn, 0, AVSEEK_SIZE), 0);
  EXPECT_EQ(UnicodeWrite(conn, data, 3), 3);
  EXPECT_EQ(UnicodeSeek(conn, 1, 0), 1);
  EXPECT_EQ(UnicodeRead(conn, buf, 8), 2);
  EXPECT_EQ(UnicodeClose(conn), 0);

  // A folder, and a file whose parent folders do not exist, both fail like a missing file.
  EXPECT_EQ(UnicodeOpen(conn, "unicode:utf8:" + dir.Path(), AVIO_FLAG_READ), -2);  // a folder
  EXPECT_EQ(UnicodeOpen(conn, "unicode:utf8:" + dir.File("no/such/dir/x"), AVIO_FLAG_WRITE), -2);
}

struct UnicodeIOTest : ::testing::Test {
  void SetUp() override { test::LoadEngineLibraries(); }
  TTempDir Dir;
};

TEST_F(UnicodeIOTest, WritesAndReadsThroughTheContext) {
  const std::string path = Dir.File("поток_ストリーム.bin");
  std::string payload;
  for (int i = 0; i < 100000; ++i) payload += char('a' + i % 26);  // more than one buffer

  AVIOContext* pb = nullptr;
  ASSERT_EQ(OpenIO(&pb, "unicode:utf8:" + path, AVIO_FLAG_WRITE), 0);
  ff.avio_write(pb, reinterpret_cast<const unsigned char*>(payload.data()), int(payload.size()));
  EXPECT_EQ(CloseIO(&pb), 0);
  // CloseIO clears the caller's pointer.
  EXPECT_EQ(pb, nullptr);
  EXPECT_EQ(ReadAll(path), payload);

  ASSERT_EQ(OpenIO(&pb, "unicode:utf8:" + path, AVIO_FLAG_READ), 0);
  EXPECT_EQ(ff.avio_size(pb), std::int64_t(payload.size()));
  // Seeking 10 bytes short of the end makes a 64-byte read return 10 and set the end-of-file flag.
  EXPECT_EQ(ff.avio_seek(pb, 99990, SEEK_SET), 99990);
  std::vector<unsigned char> buf(64);
  EXPECT_EQ(ff.avio_read(pb, buf.data(), 64), 10);
  EXPECT_EQ(std::string(buf.begin(), buf.begin() + 10), payload.substr(99990));
  EXPECT_TRUE(ff.avio_feof(pb));
  EXPECT_EQ(CloseIO(&pb), 0);

  // Any other name goes the library's own way, and closes the same way.
  ASSERT_EQ(OpenIO(&pb, path, AVIO_FLAG_READ), 0);
  EXPECT_EQ(ff.avio_size(pb), std::int64_t(payload.size()));
  EXPECT_EQ(CloseIO(&pb), 0);
}

TEST_F(UnicodeIOTest, FailuresGiveErrorCodes) {
  AVIOContext* pb = nullptr;
  EXPECT_EQ(OpenIO(&pb, "unicode:utf8:" + Dir.File("missing.bin"), AVIO_FLAG_READ),
            AVERROR(ENOENT));
  // A failed open leaves the pointer null.
  EXPECT_EQ(pb, nullptr);
  // The prefix without "utf8:" names no known protocol.
  EXPECT_EQ(OpenIO(&pb, "unicode:", AVIO_FLAG_READ), AVERROR_PROTOCOL_NOT_FOUND);
  // CloseIO on a null pointer does nothing and returns 0.
  EXPECT_EQ(CloseIO(&pb), 0);  // nothing open

  // A device that refuses every write: the failure shows when the buffered data goes out.
  ASSERT_EQ(OpenIO(&pb, "unicode:utf8:/dev/full", AVIO_FLAG_WRITE), 0);
  const unsigned char byte = 1;
  ff.avio_write(pb, &byte, 1);
  // CloseIO reports the write error and still clears the pointer.
  EXPECT_LT(CloseIO(&pb), 0);
  EXPECT_EQ(pb, nullptr);
}

// A tenth of a second of silence as a WAV file, muxed through OpenIO.
void WriteWav(const std::string& AURL) {
  AVFormatContext* raw = nullptr;
  ASSERT_GE(ff.avformat_alloc_output_context2(&raw, nullptr, "wav", nullptr), 0);
  TFormatContextPtr oc(raw);
  AVStream* st = ff.avformat_new_stream(oc.get(), nullptr);
  st->codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
  st->codecpar->codec_id = AV_CODEC_ID_PCM_S16LE;
  st->codecpar->sample_rate = 8000;
  ff.av_channel_layout_default(&st->codecpar->ch_layout, 1);
  st->time_base = AVRational{1, 8000};
  // The output context has no pb until OpenIO fills it, and avformat_write_header needs it.
  ASSERT_EQ(OpenIO(&oc->pb, AURL, AVIO_FLAG_WRITE), 0);
  ASSERT_GE(ff.avformat_write_header(oc.get(), nullptr), 0);
  TPacketPtr pkt(ff.av_packet_alloc());
  // 8000 Hz mono 16-bit audio is 16000 bytes a second. 1600 bytes is 800 samples, so 800 ticks of
  // 1/8000, 0.1 s.
  ASSERT_EQ(ff.av_new_packet(pkt.get(), 1600), 0);
  std::fill(pkt->data, pkt->data + 1600, 0);
  pkt->pts = pkt->dts = 0;
  pkt->duration = 800;
  ASSERT_GE(ff.av_write_frame(oc.get(), pkt.get()), 0);
  ASSERT_GE(ff.av_write_trailer(oc.get()), 0);
  EXPECT_EQ(CloseIO(&oc->pb), 0);
}

TEST_F(UnicodeIOTest, MuxesAndDemuxesRealFiles) {
  const std::string path = Dir.File("звук_音声.wav");
  WriteWav("unicode:utf8:" + path);
  // ffprobe opens the plain path, so the muxer really wrote under the Unicode name.
  EXPECT_EQ(test::FFProbeValue(path, "stream=codec_name,sample_rate"), "pcm_s16le\n8000");
  EXPECT_EQ(test::FFProbeValue(path, "format=duration"), "0.100000");

  AVFormatContext* ctx = nullptr;
  ASSERT_EQ(OpenInputFile(&ctx, "unicode:utf8:" + path, nullptr), 0);
  TInputContextPtr input(ctx);
  EXPECT_STREQ(input->iformat->name, "wav");
  ASSERT_EQ(input->nb_streams, 1u);
  EXPECT_EQ(input->streams[0]->codecpar->sample_rate, 8000);
  // Whether url keeps the prefix or not, FileNameFromURL gives the plain path.
  EXPECT_EQ(FileNameFromURL(input->url), path);
  TPacketPtr pkt(ff.av_packet_alloc());
  int bytes = 0;
  while (ff.av_read_frame(input.get(), pkt.get()) >= 0) {
    bytes += pkt->size;
    ff.av_packet_unref(pkt.get());
  }
  EXPECT_EQ(bytes, 1600);
}

TEST_F(UnicodeIOTest, OpenInputFileCleansUpOnFailure) {
  TTempDir dir;
  std::ofstream(dir.File("мусор.bin")) << std::string(4096, '\x7f');
  // The missing file must give ENOENT and the 0x7f junk INVALIDDATA. Each is tried with a null
  // context and with a preallocated one, and both must come back null.
  for (const std::string& name : {dir.File("нет.mp4"), dir.File("мусор.bin")}) {
    for (bool preallocated : {false, true}) {
      AVFormatContext* ctx = preallocated ? ff.avformat_alloc_context() : nullptr;
      const int r = OpenInputFile(&ctx, "unicode:utf8:" + name, nullptr);
      EXPECT_EQ(r, name.find("нет") != std::string::npos ? AVERROR(ENOENT) : AVERROR_INVALIDDATA)
          << name;
      EXPECT_EQ(ctx, nullptr);  // freed, the sanitizer checks for leaks
    }
  }
}

TEST_F(UnicodeIOTest, DemuxerThatOpensFilesByNameGetsThePlainPath) {
  AVFormatContext* ctx = nullptr;
  ASSERT_EQ(OpenInputFile(&ctx, "unicode:utf8:" + test::Fixture("picture.png"),
                          ff.av_find_input_format("image2")),
            0);
  TInputContextPtr input(ctx);
  EXPECT_EQ(input->nb_streams, 1u);
  // The stored url is the plain path without the prefix, since image2 opens its files by name.
  EXPECT_EQ(std::string(input->url), test::Fixture("picture.png"));
}

}  // namespace
}  // namespace tovi
