// Files opened by a "unicode:utf8:" name go through our own I/O context: the probe loads
// arbitrary bytes that way and packets are read and sought through it, and arbitrary bytes
// written through it come back unchanged.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "media/av_ptr.h"
#include "media/loader.h"
#include "media/probe.h"
#include "media/unicode_protocol.h"
#include "tests/fuzz/fuzz_support.h"

using namespace tovi;

namespace {

std::string ScratchFolder;
std::string Folder;

void RemoveScratch() {
  std::error_code ec;
  std::filesystem::remove_all(ScratchFolder, ec);
}

void Check(bool ACondition, const char* AWhat) {
  if (ACondition) return;
  std::fprintf(stderr, "check failed: %s\n", AWhat);
  std::abort();
}

bool WriteFile(const std::string& APath, const std::uint8_t* AData, std::size_t ASize) {
  std::ofstream out(APath, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(AData), std::streamsize(ASize));
  return bool(out);
}

std::string ReadFile(const std::string& APath) {
  std::ifstream in(APath, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void ReadPackets(AVFormatContext* ACtx, int ACount) {
  TPacketPtr packet(ff.av_packet_alloc());
  if (!packet) return;
  for (int i = 0; i < ACount && ff.av_read_frame(ACtx, packet.get()) >= 0; ++i)
    ff.av_packet_unref(packet.get());
}

void LoadAndRead(const std::string& AURL) {
  TAVProbe probe;
  if (!probe.LoadFile(AURL)) {
    Check(probe.FormatContext() == nullptr, "a failed load leaves the probe closed");
    return;
  }
  Check(probe.GetFileName() == FileNameFromURL(AURL), "the name comes back");
  probe.GetInfoText();
  AVFormatContext* ctx = probe.FormatContext();
  ReadPackets(ctx, 32);
  ff.av_seek_frame(ctx, -1, 0, AVSEEK_FLAG_BACKWARD);
  ReadPackets(ctx, 8);
  probe.CloseFile();
}

// The bytes written through the context in pieces of the sizes the first byte picks.
void WriteThrough(const std::string& AURL, const std::string& APath, const std::uint8_t* AData,
                  std::size_t ASize) {
  AVIOContext* pb = nullptr;
  Check(OpenIO(&pb, AURL, AVIO_FLAG_WRITE) == 0 && pb, "a scratch file opens for writing");
  const std::size_t piece = ASize ? 1 + AData[0] % 61 : 1;
  for (std::size_t done = 0; done < ASize; done += piece)
    ff.avio_write(pb, AData + done, int(std::min(piece, ASize - done)));
  Check(CloseIO(&pb) == 0 && pb == nullptr, "the written file closes");
  Check(ReadFile(APath) == std::string(reinterpret_cast<const char*>(AData), ASize),
        "what was written is what is read");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::InitLibraries();
  std::string tmpl = (std::filesystem::temp_directory_path() / "tovi-fuzz-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) std::abort();
  ScratchFolder = tmpl;
  std::atexit(RemoveScratch);
  // Not ASCII, so the names are ones that only the "unicode:utf8:" form used to carry.
  Folder = ScratchFolder + "/видео テスト";
  std::filesystem::create_directory(Folder);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize) {
  const std::string path = Folder + "/входной файл.bin";
  const std::string url = UnicodeURLPrefix + path;
  if (!WriteFile(path, AData, ASize)) std::abort();
  LoadAndRead(url);
  const std::string copy = Folder + "/копия.bin";
  WriteThrough(UnicodeURLPrefix + copy, copy, AData, ASize);
  return 0;
}
