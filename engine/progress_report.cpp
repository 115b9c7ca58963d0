// Progress reports while a run goes on, and the final report with the size summary.
#include <cmath>

#include "engine/ffmpeg.h"
#include "engine/progress_text.h"
#include "media/text_helpers.h"

namespace tovi {

std::string ProgressFrameText(int AFrameNumber, int AFPS, float AQuality, bool AIsLast) {
  return FormatText("frame=%5d fps=%3d q=%3.1f ", AFrameNumber, AFPS, double(AQuality)) +
         (AIsLast ? "L" : "");
}

std::string ProgressSizeText(std::int64_t ASize, double ATime, double ABitRate, int ADup,
                             int ADrop) {
  std::string s = FormatText("size=%8.0fkB time=%0.2f bitrate=%6.1fkbits/s", double(ASize) / 1024,
                             ATime, ABitRate);
  if (ADup || ADrop) s += FormatText(" dup=%d drop=%d", ADup, ADrop);
  return s;
}

std::string ProgressSummaryText(std::int64_t AVideo, std::int64_t AAudio, std::int64_t AExtra,
                                std::int64_t ASize) {
  const double sum = double(AVideo + AAudio + AExtra);
  // Overhead as a percentage of the stream bytes: 1100 bytes written for 1000 stream bytes gives
  // 10%. With no stream bytes it is 0 rather than a division by zero.
  const double overhead = sum > 0 ? 100.0 * (double(ASize) - sum) / sum : 0.0;
  return FormatText("video:%1.0fkB audio:%1.0fkB global headers:%1.0fkB muxing overhead %f%%\r\n",
                    double(AVideo) / 1024, double(AAudio) / 1024, double(AExtra) / 1024, overhead);
}

int ProgressFPS(int AFrameNumber, double ASeconds) {
  // Rounded to the nearest whole number: 250 frames in 9.9 s gives int(25.25 + 0.5) = 25.
  return ASeconds > 1 ? int(AFrameNumber / ASeconds + 0.5) : 0;
}

namespace {

double PSNR(double AError) {
  // AError is the squared error divided by the squared peak, so an error of 0 gives an infinite
  // PSNR.
  return -10.0 * std::log10(AError);
}

// Bytes of the first output so far; 0 when it writes no file.
std::int64_t OutputSize(AVFormatContext* AContext) {
  if (!AContext || !AContext->pb) return 0;
  std::int64_t size = ff.avio_size(AContext->pb);
  // When the size is unknown, the current write position is used instead.
  if (size < 0) size = ff.avio_seek(AContext->pb, 0, SEEK_CUR);
  return size < 0 ? 0 : size;
}

}  // namespace

bool TCustomFFmpeg::Report(TRunTables& ARun, int AFileIndex, bool AIsLast) {
  std::int64_t size = 0;
  if (OutputFileCount() > 0) {
    std::lock_guard mux(FMuxLock);
    size = OutputSize(OutputContext(0));
  }
  std::string line;
  // Starts far above any real time, so the smallest positive stream time found below replaces it.
  double time = 1e10;
  bool videoSeen = false;
  int frameNumber = -1, fps = -1;
  float quality = -1.0f;
  int dupCount = 0, dropCount = 0;
  bool logDupDrop = false;
  {
    // The counters of the picture and sound stages are read between two of their jobs; the
    // worker does not wait for a busy stage but reports a little later.
    std::unique_lock<std::mutex> stage(FStageBusyLock, std::defer_lock);
    std::unique_lock<std::mutex> sound(FSoundBusyLock, std::defer_lock);
    if (FPictureStage && FSoundStage) {
      // The final report waits for both stages; an interim one gives up at once with false if
      // either is busy. std::try_lock returns -1 only when it got both locks.
      if (AIsLast)
        std::lock(stage, sound);
      else if (std::try_lock(stage, sound) != -1)
        return false;
    } else if (FPictureStage) {
      if (AIsLast)
        stage.lock();
      else if (!stage.try_lock())
        return false;
    }
    for (TOutputStream& ost : ARun.OutputStreams) {
      const AVCodecContext* enc = ost.Codec;
      const AVMediaType type = enc          ? enc->codec_type
                               : ost.Stream ? ost.Stream->codecpar->codec_type
                                            : AVMEDIA_TYPE_UNKNOWN;
      const bool video = type == AVMEDIA_TYPE_VIDEO;
      // Quality is kept in lambda units, and dividing by FF_QP2LAMBDA gives the quantiser; stream
      // copies and streams without an encoder get -1.
      const float q = ost.StreamCopy || !enc ? -1.0f : float(ost.CodedFrame.Quality) / FF_QP2LAMBDA;
      // Later video streams only add their q value to the line started by the first one.
      if (video && videoSeen) {
        line += FormatText("q=%2.1f ", double(q));
      } else if (video && (ost.Active || !FJoin)) {
        const double seconds = double(ff.av_gettime() - ARun.StartTime) / 1000000.0;
        frameNumber = ost.FrameNumber;
        // Returns true with no report at all, unlike the busy case, which returns false.
        if (frameNumber < 1) return true;  // nothing to tell before the first picture
        fps = ProgressFPS(frameNumber, seconds);
        quality = q;
        line += ProgressFrameText(frameNumber, fps, q, AIsLast);
        if (FOpts.QpHist) {
          const long qp = std::lrint(q);
          // Counts this report's quantiser, then prints the 32 bins as one hex digit each,
          // log2(count + 1) rounded: a count of 15 prints 4, a count of 0 prints 0.
          if (qp >= 0 && qp < long(ARun.QpHistogram.size())) ++ARun.QpHistogram[std::size_t(qp)];
          for (int j = 0; j < 32; ++j)
            line +=
                FormatText("%X", int(std::lrint(std::log2(ARun.QpHistogram[std::size_t(j)] + 1))));
        }
        if (enc && (enc->flags & AV_CODEC_FLAG_PSNR)) {
          double totalError = 0, totalScale = 0;
          line += "PSNR=";
          for (int j = 0; j < 3; ++j) {
            // The final report uses the encoder's error summed over all frames, so its scale is
            // multiplied by the frame count; interim reports use the last coded frame only.
            double error = AIsLast ? double(enc->error[j]) : double(ost.CodedFrame.Error[j]);
            // For 640x480 the luma scale is 640 * 480 * 65025.
            double scale = double(enc->width) * enc->height * 255.0 * 255.0;
            if (AIsLast) scale *= frameNumber;
            // The chroma planes are taken as a quarter of the luma size.
            if (j) scale /= 4;
            totalError += error;
            totalScale += scale;
            line += FormatText("%c:%2.2f ", "YUV"[j], PSNR(error / scale));
          }
          line += FormatText("*:%2.2f ", PSNR(totalError / totalScale));
        }
        videoSeen = true;
      }
      // The output time of the stream: the end of what has been written.
      if (ost.Stream) {
        const double t = double(ost.CurrentTimestamp) * av_q2d(ost.Stream->time_base);
        // The smallest positive stream time wins, so the stream that is furthest behind sets the
        // reported time.
        if (t > 0 && t < time) time = t;
      }
    }
    dupCount = ARun.DupCount;
    dropCount = ARun.DropCount;
    logDupDrop = ARun.DupDropChanged && FOpts.Verbose >= 0 && OnProgress;
    // Cleared while the stage locks are held, so each change is logged once.
    if (logDupDrop) ARun.DupDropChanged = false;
  }
  // Clamped to 0.01 s so the bitrate below never divides by zero.
  if (time < 0.01) time = 0.01;

  if (OnProgress || FOpts.Verbose > 0 || AIsLast) {
    // In kbit/s: 1,250,000 bytes over 10 s gives 1000.
    const double bitrate = double(size) * 8 / time / 1000;
    line += ProgressSizeText(size, time, bitrate, dupCount, dropCount);
    if (logDupDrop) Log(llVerbose, line);
    // With a progress handler the values go to it, with the time in microseconds; without one the
    // line is logged unless Verbose is negative.
    if (OnProgress)
      OnProgress(this, AFileIndex, frameNumber, fps, quality, float(bitrate), size,
                 std::int64_t(time * 1000000), FTotalDuration);
    else if (FOpts.Verbose >= 0)
      Log(llVerbose, line);
  }
  if (AIsLast && FOpts.Verbose >= 0)
    Log(llVerbose, ProgressSummaryText(ARun.VideoSize, ARun.AudioSize, ARun.ExtraSize, size));
  return true;
}

}  // namespace tovi
