// The packet loop: which input to read next, reading, timestamp corrections and limits, and
// the switch from one joined input to the next.
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

#include "engine/ffmpeg.h"
#include "engine/ffmpeg_exception.h"
#include "media/text_helpers.h"

namespace tovi {

namespace {

// The frame limit of a media type ("vframes", "aframes", "dframes", subtitles).
int FrameLimit(const TOptionState& AOpts, int AType) {
  // Types outside the range from video to subtitle, such as data or a negative unknown type, get
  // INT_MAX, which means no limit. Inside that range, FrameLimits is indexed directly by the
  // type's value.
  return AType >= AVMEDIA_TYPE_VIDEO && AType <= AVMEDIA_TYPE_SUBTITLE ? AOpts.FrameLimits[AType]
                                                                       : INT_MAX;
}

}  // namespace

// Returns the index of the input to read next, or -1 when a frame limit is reached or no input is
// left. In join mode the outputs come in groups of JoinGroupSize, one group per input. Only the
// current group is checked: for example, CurrentFile 2 with a group size of 3 checks outputs 6, 7
// and 8.
int TCustomFFmpeg::ChooseInputFile(TRunTables& ARun) {
  if (FJoin) {
    const int first = ARun.CurrentFile * ARun.JoinGroupSize;
    for (int i = first; i < first + ARun.JoinGroupSize; ++i) {
      const TOutputStream& ost = ARun.OutputStreams[i];
      if (ost.FrameNumber >= FrameLimit(FOpts, ost.Codec->codec_type)) return -1;
    }
    return ARun.CurrentFile;
  }
  // Picks the input whose stream lags most. With InputSync that is the lowest input PTS; otherwise
  // it is the lowest output time in seconds. Streams past the recording time, and files that last
  // gave EAGAIN, are skipped. The result stays -1 when every stream is skipped or its file is at
  // EOF.
  int file = -1;
  double inputMin = 1e100, outputMin = 1e100;
  for (const TOutputStream& ost : ARun.OutputStreams) {
    const TInputStream& ist = ARun.InputStreams[ost.SourceIndex];
    const TInputFile& in = FInputFiles[ist.FileIndex];
    if (ist.PastRecordingTime || in.NoPacket) continue;
    const int limit = FrameLimit(FOpts, ost.Codec->codec_type);
    // With one input the times cannot change the choice, and without a limit the count cannot
    // end the loop: the outputs' state (the picture stage's, in a run with one) is not read.
    if (FInputFiles.size() == 1 && limit == INT_MAX) {
      if (!in.EOFReached) file = ist.FileIndex;
      continue;
    }
    const double outputTime = double(ost.CurrentTimestamp) * av_q2d(ost.Stream->time_base);
    const double inputTime = double(ist.PTS);
    if (!in.EOFReached) {
      if (inputTime < inputMin) {
        inputMin = inputTime;
        if (FOpts.InputSync) file = ist.FileIndex;
      }
      if (outputTime < outputMin) {
        outputMin = outputTime;
        if (!FOpts.InputSync) file = ist.FileIndex;
      }
    }
    // This check also runs for files at EOF, so any output that reaches its limit ends the loop.
    if (ost.FrameNumber >= limit) return -1;
  }
  return file;
}

// Reads and handles one packet per pass, reusing one packet buffer that is unreferenced after each
// use. The loop ends on a stop request, a -1 choice, the file-size limit or a final end of input.
void TCustomFFmpeg::PacketLoop(TRunTables& ARun) {
  TPacketPtr packet(ff.av_packet_alloc());
  if (!packet) throw FFmpegException("av_packet_alloc failed");
  int noPacketCount = 0;
  while (!FStopRequested) {
    PassPauseGate();
    if (FStopRequested) break;
    const int fileIndex = ChooseInputFile(ARun);
    // With noPacketCount at 0, -1 means a limit was reached or every input is done, so the loop
    // stops. When inputs are only waiting on EAGAIN, their flags are cleared and the loop sleeps
    // 10 ms before trying again. In join mode, -1 always stops the loop.
    if (fileIndex < 0) {
      if (FJoin || noPacketCount == 0) break;
      noPacketCount = 0;
      for (TInputFile& f : FInputFiles) f.NoPacket = false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    // The limit is compared with the current write position of the first output's IO context.
    if (FOpts.LimitFileSize != 0) {
      AVIOContext* pb = OutputContext(0)->pb;
      if (pb && ff.avio_seek(pb, 0, SEEK_CUR) > FOpts.LimitFileSize) break;
    }

    TInputFile& file = FInputFiles[fileIndex];
    const int r = ff.av_read_frame(file.Context.get(), packet.get());
    // The flag makes ChooseInputFile pass this file over until any packet is read or the
    // wait-and-retry clears it.
    if (r == AVERROR(EAGAIN)) {
      file.NoPacket = true;
      ++noPacketCount;
      continue;
    }
    // Any other error counts as end of input. In join mode the next segment starts, and after the
    // last one the loop ends. With OptShortest the first EOF ends the loop.
    if (r < 0) {
      file.EOFReached = true;
      if (FJoin) {
        if (!SwitchJoinSegment(ARun)) break;
      } else if (FOpts.OptShortest) {
        break;
      }
      continue;
    }
    // A successful read puts every input back among the candidates.
    noPacketCount = 0;
    for (TInputFile& f : FInputFiles) f.NoPacket = false;
    if (FOpts.DoPktDump)
      ff.av_pkt_dump_log2(nullptr, AV_LOG_DEBUG, packet.get(), FOpts.DoHexDump,
                          file.Context->streams[packet->stream_index]);

    // Streams that appeared after opening, and streams no output uses, are not read.
    if (packet->stream_index >= file.StreamCount) {
      ff.av_packet_unref(packet.get());
      continue;
    }
    // FirstStream maps the file's stream index to the run-wide table.
    TInputStream& ist = ARun.InputStreams[file.FirstStream + packet->stream_index];
    if (ist.Available || !PreparePacket(file, ist, packet.get())) {
      ff.av_packet_unref(packet.get());
      continue;
    }

    const bool decoded = OutputPacket(ARun, ist, packet.get());
    ff.av_packet_unref(packet.get());
    if (!decoded) {
      DecodeFailed(ist);
      continue;
    }
    // A report happens at most once per ProgressInterval of av_gettime microseconds. The time is
    // stored only when Report returns true, so a skipped report is tried again after the next
    // packet.
    if (ff.av_gettime() - ARun.LastReportTime > ProgressInterval &&
        Report(ARun, FJoin ? ARun.CurrentFile : fileIndex, false))
      ARun.LastReportTime = ff.av_gettime();
  }
}

// Shifts the packet by the file's TsOffset, which is kept in AV_TIME_BASE units and rescaled to
// the stream's time base. It then applies the per-stream scale and corrects discontinuities.
// Returns false when the packet is past the recording time and must be dropped.
bool TCustomFFmpeg::PreparePacket(TInputFile& AFile, TInputStream& AIst, AVPacket* APacket) {
  const AVRational tb = AIst.Stream->time_base;
  const std::int64_t offset = ff.av_rescale_q(AFile.TsOffset, AV_TIME_BASE_Q, tb);
  if (APacket->dts != AV_NOPTS_VALUE) APacket->dts += offset;
  if (APacket->pts != AV_NOPTS_VALUE) APacket->pts += offset;
  // A scale of 0, from an unset entry or indexes outside the table, means no scaling. With a scale
  // of 2, a dts of 1000 becomes 2000.
  const double scale = AIst.FileIndex < MaxFiles && AIst.StreamIndex < MaxStreams
                           ? FOpts.InputTsScale[AIst.FileIndex][AIst.StreamIndex]
                           : 0;
  if (scale != 0) {
    if (APacket->dts != AV_NOPTS_VALUE) APacket->dts = std::llrint(double(APacket->dts) * scale);
    if (APacket->pts != AV_NOPTS_VALUE) APacket->pts = std::llrint(double(APacket->pts) * scale);
  }

  if (APacket->dts != AV_NOPTS_VALUE && AIst.NextDTS != AV_NOPTS_VALUE &&
      (AFile.Context->iformat->flags & AVFMT_TS_DISCONT) && !FOpts.CopyTs) {
    const std::int64_t dts = ff.av_rescale_q(APacket->dts, tb, AV_TIME_BASE_Q);
    const std::int64_t delta = dts - AIst.NextDTS;
    // Example: with a threshold of 10, NextDTS at 5,000,000 and dts at 20,000,000, the delta of
    // 15,000,000 exceeds 10,000,000. TsOffset drops by 15 s for every later packet of the file,
    // and this packet is moved back to 5 s.
    if (double(std::llabs(delta)) > double(FOpts.DtsDeltaThreshold) * AV_TIME_BASE ||
        dts + 1 < AIst.DTS) {
      AFile.TsOffset -= delta;
      const std::int64_t shift = ff.av_rescale_q(delta, AV_TIME_BASE_Q, tb);
      APacket->dts -= shift;
      if (APacket->pts != AV_NOPTS_VALUE) APacket->pts -= shift;
      if (FOpts.Verbose > 2)
        Log(llVerbose, FormatText("timestamp discontinuity %lld, new offset= %lld",
                                  (long long)delta, (long long)AFile.TsOffset));
    }
  }

  if (FOpts.RecordingTime != INT64_MAX &&
      ff.av_compare_ts(APacket->pts, tb, FOpts.RecordingTime + FOpts.StartTime, AV_TIME_BASE_Q) >=
          0) {
    // The flag makes ChooseInputFile ignore this stream from now on.
    AIst.PastRecordingTime = true;
    return false;
  }
  return true;
}

// Closes the current input's segment and moves to the next one. Returns false after the last
// input, which ends PacketLoop.
bool TCustomFFmpeg::SwitchJoinSegment(TRunTables& ARun) {
  const int current = ARun.CurrentFile;
  const bool last = current + 1 >= InputFileCount();
  // The decoders give what they still hold; the encoders go on into the next input (they are
  // drained once, at the end of the last one).
  for (TInputStream& ist : ARun.InputStreams) {
    if (ist.FileIndex != current || !ist.DecodingNeeded) continue;
    OutputPacket(ARun, ist, nullptr);
    ff.avcodec_flush_buffers(ist.Decoder);
    ist.Flushed = true;
  }

  const int size = ARun.JoinGroupSize;
  const int first = current * size;
  double end = 0;
  for (int i = first; i < first + size; ++i) {
    TOutputStream& ost = ARun.OutputStreams[i];
    // end is the latest output time in seconds over the group.
    end = std::max(end, double(ost.CurrentTimestamp) * av_q2d(ost.Stream->time_base));
    ost.Active = false;
    if (last) continue;
    // The next input's streams write on where these stopped, with their encoder state.
    TOutputStream& next = ARun.OutputStreams[i + size];
    next.SyncOPTS = ost.SyncOPTS;
    next.FrameNumber = ost.FrameNumber;
    next.CurrentTimestamp = ost.CurrentTimestamp;
    next.LastDTS = ost.LastDTS;
    next.Sound.Fifo = std::move(ost.Sound.Fifo);
    next.PassLogFile = std::move(ost.PassLogFile);
    next.CodedFrame = ost.CodedFrame;
  }
  if (last) return false;
  // For example, an end of 12.5 s adds 12,500,000 to the next input's offset, so its timestamps
  // continue from there.
  FInputFiles[current + 1].TsOffset += std::llrint(end * AV_TIME_BASE);
  ARun.CurrentFile = current + 1;
  return true;
}

}  // namespace tovi
