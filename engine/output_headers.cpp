// What the outputs get before their first packet: metadata, chapters, bitstream filters and
// the headers.
#include <algorithm>
#include <climits>
#include <cstring>

#include "engine/ffmpeg.h"
#include "engine/ffmpeg_exception.h"
#include "engine/option_values.h"
#include "media/text_helpers.h"

namespace tovi {

namespace {

// A copy of AIn with the given start and end (in its time base) added to AOutput's chapters.
void AddChapter(AVFormatContext* AOutput, const AVChapter* AIn, std::int64_t AStart,
                std::int64_t AEnd) {
  // av_mallocz zeroes the chapter, so its metadata dictionary is empty before av_dict_copy fills
  // it.
  auto* chapter = static_cast<AVChapter*>(ff.av_mallocz(sizeof(AVChapter)));
  if (!chapter) throw FFmpegException("av_mallocz fail");
  chapter->id = AIn->id;
  chapter->time_base = AIn->time_base;
  chapter->start = AStart;
  chapter->end = AEnd;
  ff.av_dict_copy(&chapter->metadata, AIn->metadata, 0);
  // The table grows by one pointer per chapter. If the reallocation fails, the old table stays
  // with AOutput and only the new chapter is released before throwing.
  void* table = ff.av_realloc(AOutput->chapters, sizeof(AVChapter*) * (AOutput->nb_chapters + 1));
  if (!table) {
    ff.av_dict_free(&chapter->metadata);
    ff.av_free(chapter);
    throw FFmpegException("av_realloc fail");
  }
  AOutput->chapters = static_cast<AVChapter**>(table);
  AOutput->chapters[AOutput->nb_chapters++] = chapter;
}

}  // namespace

// Each map copies an input's container metadata into an output without overwriting keys the output
// already holds, so earlier maps take precedence. An index out of range logs the stream mapping,
// then throws.
void TCustomFFmpeg::CopyMetadataMaps(TRunTables& ARun) {
  for (const TMetaDataMap& m : FOpts.MetaDataMaps) {
    if (m.OutputFile < 0 || m.OutputFile >= OutputFileCount()) {
      LogStreamMapping(ARun);
      throw FFmpegException(FormatText("Invalid output file index %d map_meta_data(%d,%d)",
                                       m.OutputFile, m.OutputFile, m.InputFile));
    }
    if (m.InputFile < 0 || m.InputFile >= InputFileCount()) {
      LogStreamMapping(ARun);
      throw FFmpegException(FormatText("Invalid input file index %d map_meta_data(%d,%d)",
                                       m.InputFile, m.OutputFile, m.InputFile));
    }
    ff.av_dict_copy(&OutputContext(m.OutputFile)->metadata, InputContext(m.InputFile)->metadata,
                    AV_DICT_DONT_OVERWRITE);
  }
}

void TCustomFFmpeg::CopyChapters() {
  // Joined inputs follow one another in the one output: each input's chapters move by the
  // length of the inputs before it.
  std::int64_t joinOffset = 0;
  for (int i = 0; i < InputFileCount(); ++i) {
    const AVFormatContext* in = InputContext(i);
    // origin is the input time in microseconds that becomes output time 0. For example, with start
    // 10 s, offset 0 and a 60 s input before this one in a join, origin is -50 s, so this input's
    // chapters move 50 s later.
    const std::int64_t origin = FOpts.StartTime - FInputFiles[i].TsOffset - joinOffset;
    // The offset is added after origin is taken, so it shifts only the inputs that follow.
    if (FJoin && in->duration != AV_NOPTS_VALUE) joinOffset += in->duration;
    if (in->nb_chapters == 0) continue;
    for (int o = 0; o < OutputFileCount(); ++o) {
      // A joined output is one muxer: it takes the chapters once per input.
      if (FJoin && o != i) continue;
      AVFormatContext* out = OutputContext(o);
      for (unsigned c = 0; c < in->nb_chapters; ++c) {
        const AVChapter* ch = in->chapters[c];
        const std::int64_t offset = ff.av_rescale_q(origin, AV_TIME_BASE_Q, ch->time_base);
        // With no recording time, length stays INT64_MAX and each chapter keeps its own end.
        const std::int64_t length =
            FOpts.RecordingTime == INT64_MAX
                ? INT64_MAX
                : ff.av_rescale_q(FOpts.RecordingTime, AV_TIME_BASE_Q, ch->time_base);
        // A chapter ending before the origin lies wholly before the output's start.
        if (ch->end < offset) continue;
        // The loop stops at the first chapter that starts past the recorded range, so no chapter
        // after it in the table is copied.
        if (length != INT64_MAX && offset + length < ch->start) break;
        // For example, a chapter from 40 to 100 s with origin 60 s and length 30 s becomes 0 to 30
        // s: the start clamps to 0 and the end to the length.
        AddChapter(out, ch, std::max<std::int64_t>(0, ch->start - offset),
                   std::min(length, ch->end - offset));
      }
    }
  }
}

void TCustomFFmpeg::OpenBitstreamFilters() {
  for (int o = 0; o < OutputFileCount(); ++o) {
    // In a join every output shares the first muxer, so only that one gets filters.
    if (FJoin && o > 0) break;
    TMuxer& muxer = *FOutputFiles[o].Muxer;
    for (unsigned s = 0; s < muxer.Streams.size(); ++s) {
      TMuxerStream& stream = muxer.Streams[s];
      AVStream* st = muxer.Context()->streams[s];
      // Clearing first means a repeated call rebuilds the chain from FilterSpecs instead of
      // appending to it.
      stream.Filters.clear();
      for (const TBitstreamFilterSpec& named : stream.FilterSpecs) {
        const std::string text = named.Args.empty() ? named.Name : named.Name + "=" + named.Args;
        AVBSFContext* raw = nullptr;
        if (ff.av_bsf_list_parse_str(text.c_str(), &raw) < 0 || !raw)
          throw FFmpegException(FormatText("Unknown bitstream filter %s", Trim(text).c_str()));
        TBsfContextPtr filter(raw);
        // The filter takes the stream's current parameters, which after an earlier filter are that
        // filter's output, so the specs run as a chain in order.
        if (ff.avcodec_parameters_copy(raw->par_in, st->codecpar) < 0)
          throw FFmpegException("av_mallocz fail");
        raw->time_base_in = st->time_base;
        const int r = ff.av_bsf_init(raw);
        if (r < 0)
          throw FFmpegException(ErrorText(
              FormatText("%s failed for stream %d, codec %s", named.Name.c_str(), st->index,
                         stream.StreamCopy     ? "copy"
                         : stream.Codec->codec ? stream.Codec->codec->name
                                               : "copy"),
              r));
        // The muxer gets what the last filter puts out.
        if (ff.avcodec_parameters_copy(st->codecpar, raw->par_out) < 0)
          throw FFmpegException("av_mallocz fail");
        // The stream's time base follows each filter as well, so timestamps are later rescaled to
        // the last filter's output base.
        st->time_base = raw->time_base_out;
        stream.Filters.push_back(std::move(filter));
      }
    }
  }
}

void TCustomFFmpeg::WriteHeaders(TRunTables& ARun) {
  // An SDP is produced only when every written output uses the rtp muxer; any other muxer turns it
  // off.
  bool allRtp = true;
  for (int o = 0; o < OutputFileCount(); ++o) {
    if (FJoin && o > 0) break;
    TMuxer& muxer = *FOutputFiles[o].Muxer;
    allRtp = allRtp && std::strcmp(muxer.Context()->oformat->name, "rtp") == 0;
    const int r = ff.avformat_write_header(muxer.Context(), nullptr);
    if (r < 0) {
      LogStreamMapping(ARun);
      const std::string msg = FormatText(
          "Could not write header for output file #%d (incorrect codec parameters ?)", o);
      Log(llError, msg);
      throw FFmpegException(msg);
    }
    muxer.HeaderWritten = true;
  }
  if (!allRtp) return;
  std::vector<AVFormatContext*> contexts;
  for (int o = 0; o < OutputFileCount(); ++o) contexts.push_back(OutputContext(o));
  // The session description for all outputs is written into one buffer of at most 2047 characters.
  char sdp[2048] = {};
  ff.av_sdp_create(contexts.data(), int(contexts.size()), sdp, sizeof sdp);
  Log(llInfo, "SDP:\r\n" + Trim(sdp));
}

}  // namespace tovi
