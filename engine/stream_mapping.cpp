// The stream tables of a run: input streams, the source of every output stream, decoders and
// the starting timestamps.
#include <cmath>
#include <mutex>

#include "engine/cover_art.h"
#include "engine/ffmpeg.h"
#include "engine/ffmpeg_exception.h"
#include "engine/stream_choice.h"
#include "media/display_rotation.h"
#include "media/text_helpers.h"

namespace tovi {

namespace {

// Falls back to "unknown" when the library has no name for the type.
const char* TypeName(int AType) {
  const char* name = ff.av_get_media_type_string(AVMediaType(AType));
  return name ? name : "unknown";
}

AVMediaType TypeOf(const AVStream* AStream) {
  return AStream->codecpar->codec_type;
}

// Matches programs by id, not by position, and searches every program carrying that id.
bool InProgram(const AVFormatContext* AContext, int AProgramID, int AStream) {
  for (unsigned p = 0; p < AContext->nb_programs; ++p) {
    const AVProgram* program = AContext->programs[p];
    if (program->id != AProgramID) continue;
    for (unsigned k = 0; k < program->nb_stream_indexes; ++k)
      if (int(program->stream_index[k]) == AStream) return true;
  }
  return false;
}

}  // namespace

// Flattens all input streams into one list. FirstStream records each file's offset, so file f's
// stream s sits at FirstStream + s. With RateEmu, every stream shares one clock reading as
// ReadStart; otherwise ReadStart is 0. Decoder stays null when the file has fewer decoders than
// streams.
void TCustomFFmpeg::BuildInputStreams(TRunTables& ARun) {
  const std::int64_t now = FOpts.RateEmu ? ff.av_gettime() : 0;
  for (int f = 0; f < InputFileCount(); ++f) {
    TInputFile& file = FInputFiles[f];
    file.FirstStream = int(ARun.InputStreams.size());
    file.EOFReached = false;
    file.NoPacket = false;
    for (unsigned s = 0; s < file.Context->nb_streams; ++s) {
      TInputStream ist;
      ist.FileIndex = f;
      ist.StreamIndex = int(s);
      ist.Stream = file.Context->streams[s];
      ist.Decoder = s < file.Decoders.size() ? file.Decoders[s].get() : nullptr;
      ist.ReadStart = now;
      if (ist.Stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
        ist.Turn = StreamTurn(ist.Stream);
      ARun.InputStreams.push_back(std::move(ist));
    }
  }
}

void TCustomFFmpeg::MapStreams(TRunTables& ARun) {
  for (int i = 0; i < OutputFileCount(); ++i) {
    AVFormatContext* ctx = OutputContext(i);
    // Every output needs at least one stream. Its format is dumped before the exception so the
    // user can see it.
    if (ctx->nb_streams == 0) {
      ff.av_dump_format(ctx, i, ctx->url, 1);
      throw FFmpegException(FormatText("Output file #%d does not contain any stream", i));
    }
  }
  // JoinGroupSize is taken from the first output's stream count.
  ARun.JoinGroupSize = int(OutputContext(0)->nb_streams);

  int total = 0;
  for (int i = 0; i < OutputFileCount(); ++i) total += int(OutputContext(i)->nb_streams);
  const std::vector<TStreamMap>& maps = FOpts.StreamMaps;
  const auto streamExists = [&](int AFile, int AStream) {
    return AFile >= 0 && AFile < InputFileCount() && AStream >= 0 &&
           AStream < int(FInputFiles[AFile].Context->nb_streams);
  };
  if (!maps.empty()) {
    // Explicit maps are consumed in order across all outputs. For example, two outputs with 2 and
    // 1 streams need exactly 3 maps.
    if (int(maps.size()) != total)
      throw FFmpegException("Number of stream maps must match number of output streams");
    for (const TStreamMap& m : maps) {
      if (!streamExists(m.FileIndex, m.StreamIndex))
        throw FFmpegException(
            FormatText("Could not find input stream #%d.%d", m.FileIndex, m.StreamIndex));
      if (!streamExists(m.SyncFileIndex, m.SyncStreamIndex))
        throw FFmpegException(
            FormatText("Could not find sync stream #%d.%d", m.SyncFileIndex, m.SyncStreamIndex));
    }
  }
  // Turns a file and stream pair into an index into ARun.InputStreams, relying on FirstStream from
  // BuildInputStreams.
  const auto position = [&](int AFile, int AStream) {
    return FInputFiles[AFile].FirstStream + AStream;
  };

  for (int f = 0; f < OutputFileCount(); ++f) {
    AVFormatContext* oc = OutputContext(f);
    // The source of the output's first picture: the sound and the subtitles come from its
    // program when that program has them.
    int anchor = -1;
    for (unsigned s = 0; s < oc->nb_streams; ++s) {
      TOutputStream ost;
      ost.FileIndex = f;
      ost.StreamIndex = int(s);
      ost.Stream = oc->streams[s];
      const TMuxerStream& setup = FOutputFiles[f].Muxer->Streams[s];
      ost.Codec = setup.Codec.get();
      ost.StreamCopy = setup.StreamCopy;
      const AVMediaType type = ost.Codec->codec_type;
      const int n = int(ARun.OutputStreams.size());

      if (!maps.empty()) {
        const TStreamMap& m = maps[n];
        ost.SourceIndex = position(m.FileIndex, m.StreamIndex);
        ost.SyncSource = position(m.SyncFileIndex, m.SyncStreamIndex);
        const AVMediaType sourceType = TypeOf(ARun.InputStreams[ost.SourceIndex].Stream);
        if (sourceType != type) {
          ff.av_dump_format(oc, f, oc->url, 1);
          throw FFmpegException(
              FormatText("Codec type mismatch for mapping #%d.%d (%s) -> #%d.%d (%s)", m.FileIndex,
                         m.StreamIndex, TypeName(sourceType), f, int(s), TypeName(type)));
        }
      } else {
        const int program = FOpts.OptProgramID;
        const bool coverArtOnly =
            type == AVMEDIA_TYPE_VIDEO && TakesVideoOnlyAsCoverArt(oc->oformat);
        // A candidate must match the output type and must not be discarded. Cover-art-only formats
        // take attached pictures, and a non-zero program id restricts the search to that program.
        // With FJoin, only streams from the input file whose index equals the output's are
        // allowed.
        const auto candidate = [&](const TInputStream& AIst) {
          if (TypeOf(AIst.Stream) != type || AIst.Stream->discard == AVDISCARD_ALL) return false;
          if (coverArtOnly && !IsAttachedPicture(AIst.Stream)) return false;
          if (program != 0 &&
              !InProgram(FInputFiles[AIst.FileIndex].Context.get(), program, AIst.StreamIndex))
            return false;
          return !FJoin || AIst.FileIndex == f;
        };
        // The free stream of the most frames per second; the first wins a tie, and the best
        // stream of its file (as the library ranks them) before any other, and a stream of
        // the picture's program before both.
        int best = -1;
        double bestScore = -1;
        for (int i = 0; i < int(ARun.InputStreams.size()); ++i) {
          const TInputStream& ist = ARun.InputStreams[i];
          if (!ist.Available || !candidate(ist)) continue;
          const AVFormatContext* ic = FInputFiles[ist.FileIndex].Context.get();
          const TInputStream* picture = anchor >= 0 ? &ARun.InputStreams[anchor] : nullptr;
          const bool together = picture && picture->FileIndex == ist.FileIndex &&
                                SameProgram(ic, picture->StreamIndex, ist.StreamIndex);
          // For example, a stream in the picture's program scores 1e12 plus its preference, so it
          // beats the library's best stream (1e9 plus its rate).
          const double score = (together ? 1e12 : 0) + StreamPreference(ic, ist.StreamIndex);
          if (score > bestScore) {
            best = i;
            bestScore = score;
          }
        }
        // If every candidate is already taken, and neither a program filter nor FJoin applies,
        // this loop ignores Available and takes the last matching stream, so one input may feed
        // several outputs.
        if (best < 0 && program == 0 && !FJoin)
          for (int i = 0; i < int(ARun.InputStreams.size()); ++i)
            if (candidate(ARun.InputStreams[i])) best = i;
        if (best < 0) {
          ff.av_dump_format(oc, f, oc->url, 1);
          throw FFmpegException(
              FormatText("Could not find input stream matching output stream #%d.%d (%s)", f,
                         int(s), TypeName(type)));
        }
        ost.SourceIndex = best;
        ost.SyncSource = best;
        // The first video source of this output becomes the anchor for the streams mapped after
        // it.
        if (type == AVMEDIA_TYPE_VIDEO && anchor < 0) anchor = best;
      }
      // Marks the source as taken on both paths, although only the automatic search reads the
      // flag.
      ARun.InputStreams[ost.SourceIndex].Available = false;
      ost.Active = true;
      ARun.OutputStreams.push_back(std::move(ost));
    }
  }
}

void TCustomFFmpeg::LogStreamMapping(const TRunTables& ARun) {
  // A negative Verbose silences both the format dumps and the mapping lines.
  if (FOpts.Verbose < 0) return;
  for (int i = 0; i < (FJoin ? 1 : OutputFileCount()); ++i)
    ff.av_dump_format(OutputContext(i), i, OutputContext(i)->url, 1);
  Log(llVerbose, "Stream mapping:");
  for (const TOutputStream& ost : ARun.OutputStreams) {
    const TInputStream& src = ARun.InputStreams[ost.SourceIndex];
    std::string line =
        FormatText("  Stream #%d.%d -> #%d.%d (%s)", src.FileIndex, src.StreamIndex,
                   FJoin ? 0 : ost.FileIndex, ost.StreamIndex, TypeName(ost.Codec->codec_type));
    if (ost.SyncSource != ost.SourceIndex) {
      const TInputStream& sync = ARun.InputStreams[ost.SyncSource];
      line += FormatText(" [sync #%d.%d (%s)]", sync.FileIndex, sync.StreamIndex,
                         TypeName(TypeOf(sync.Stream)));
    }
    Log(llVerbose, line);
  }
}

void TCustomFFmpeg::OpenDecoders(TRunTables& ARun) {
  for (TInputStream& ist : ARun.InputStreams) {
    if (!ist.DecodingNeeded) continue;
    const TInputFile& file = FInputFiles[ist.FileIndex];
    const AVCodec* decoder = file.NamedDecoders[ist.StreamIndex];
    // A decoder named for the stream takes precedence; otherwise the codec id chooses one.
    if (!decoder) decoder = ff.avcodec_find_decoder(ist.Stream->codecpar->codec_id);
    const char* type = TypeName(TypeOf(ist.Stream));
    // A missing codec or a missing context throws, after logging the mapping so the failing stream
    // can be placed.
    if (!decoder || !ist.Decoder) {
      LogStreamMapping(ARun);
      throw FFmpegException(
          FormatText("Decoder (codec id %d) not found for input stream #%d.%d (%s)",
                     int(ist.Stream->codecpar->codec_id), ist.FileIndex, ist.StreamIndex, type));
    }
    ShareCodecThreads(ist.Decoder, TasksAtOnce);
    int r;
    {
      // Opening happens under CodecLock, so two opens sharing the lock never overlap.
      std::lock_guard lk(CodecLock);
      r = OpenDecoderYielding(ist.Decoder, decoder);
    }
    if (r < 0)
      throw FFmpegException(FormatText("Error while opening decoder for input stream #%d.%d (%s)",
                                       ist.FileIndex, ist.StreamIndex, type));
    FOpenDecoders.Add(ist.Decoder);
  }
}

void TCustomFFmpeg::InitInputTimestamps(TRunTables& ARun) {
  for (TInputStream& ist : ARun.InputStreams) {
    const AVRational rate = ist.Stream->avg_frame_rate;
    ist.PTS = 0;
    // Starts PTS earlier by video_delay frames, in AV_TIME_BASE units. For example, a delay of 2
    // at 25/1 gives -2·1000000·1/25 = -80000. Streams without a valid average rate start at 0.
    if (rate.num > 0 && rate.den > 0)
      ist.PTS = -std::llrint(double(ist.Stream->codecpar->video_delay) * AV_TIME_BASE * rate.den /
                             rate.num);
    ist.DTS = ist.PTS;
    ist.NextPTS = AV_NOPTS_VALUE;
    ist.NextDTS = AV_NOPTS_VALUE;
    ist.IsStart = true;
  }
}

}  // namespace tovi
