// The media probe on arbitrary bytes: the demuxer opens them from memory, the probe reports
// on the context as it does on one the engine or the player opened.
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "media/av_ptr.h"
#include "media/loader.h"
#include "media/probe.h"
#include "tests/fuzz/fuzz_support.h"

using namespace tovi;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::InitLibraries();
  return 0;
}

namespace {

void Report(TAVProbe& AProbe) {
  TFileStreamInfo file;
  AProbe.GetFileStreamInfo(file);
  for (int i = -1; i <= AProbe.StreamCount(); ++i) {
    TAudioStreamInfo audio;
    TVideoStreamInfo video;
    AProbe.GetAudioStreamInfo(i, audio);
    AProbe.GetVideoStreamInfo(i, video);
    AProbe.IsAudioStream(i);
    AProbe.IsVideoStream(i);
  }
  AProbe.GetFileName();
  AProbe.GetFormatName();
  AProbe.GetInfoText();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize) {
  fuzz::TMemoryInput input(AData, ASize);
  if (!input.Context()) return 0;
  AVFormatContext* ctx = ff.avformat_alloc_context();
  if (!ctx) return 0;
  ctx->pb = input.Context();
  ctx->flags |= AVFMT_FLAG_NONBLOCK;
  // Playlists and the like name further files: open none of them.
  TDictionaryPtr options;
  AVDictionary* opts = nullptr;
  ff.av_dict_set(&opts, "protocol_whitelist", "none", 0);
  const int opened = ff.avformat_open_input(&ctx, "unicode:utf8:/fuzz/input", nullptr, &opts);
  options.reset(opts);
  if (opened < 0) return 0;  // the library freed the context
  TInputContextPtr owner(ctx);
  {
    std::lock_guard lock(CodecLock);
    if (ff.avformat_find_stream_info(ctx, nullptr) < 0) return 0;
  }
  TAVProbe probe;
  probe.AttachContext(ctx);
  Report(probe);
  probe.CloseFile();
  return 0;
}
