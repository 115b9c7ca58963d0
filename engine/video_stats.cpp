// "vstats": one line per coded video frame.
#include <cmath>

#include "engine/ffmpeg.h"
#include "engine/ffmpeg_exception.h"

namespace tovi {

void TCustomFFmpeg::WriteVideoStats(TRunTables& ARun, TOutputStream& AOst, int AFrameBytes) {
  // The file is opened, and truncated, on the first line of the run and kept in the run tables
  // afterwards.
  if (!ARun.VStatsFile) {
    ARun.VStatsFile.reset(ff.fopen(FOpts.VStatsFileName.c_str(), "w"));
    if (!ARun.VStatsFile) throw FFmpegException("fopen fail: " + FOpts.VStatsFileName);
  }
  FILE* f = ARun.VStatsFile.get();
  const AVCodecContext* enc = AOst.Codec;
  const TCodedFrameInfo& coded = AOst.CodedFrame;
  // Dividing the lambda by FF_QP2LAMBDA gives the quantiser.
  ff.fprintf(f, "frame= %5d q= %2.1f ", AOst.FrameNumber, double(coded.Quality) / FF_QP2LAMBDA);
  // PSNR comes from the first error component against width × height × 255²: an error equal to 1%
  // of that gives 20 dB.
  if (enc->flags & AV_CODEC_FLAG_PSNR)
    ff.fprintf(f, "PSNR= %6.2f ",
               -10.0 * std::log10(double(coded.Error[0]) /
                                  (double(enc->width) * enc->height * 255.0 * 255.0)));
  ff.fprintf(f, "f_size= %6d ", AFrameBytes);
  // time has a floor of 0.01 s, so at SyncOPTS 0 the average does not divide by zero.
  const double time = std::max(double(AOst.SyncOPTS) * av_q2d(enc->time_base), 0.01);
  // The rate at which this frame size would run: 5000 bytes at 1/25 gives 5000 × 8 × 25 / 1000 =
  // 1000 kbit/s.
  const double bitrate = AFrameBytes * 8.0 / av_q2d(enc->time_base) / 1000.0;
  // The average covers every coded byte so far over the stream time reached.
  const double average = double(ARun.VideoSize) * 8.0 / time / 1000.0;
  ff.fprintf(f, "s_size= %8.0fkB time= %0.3f br= %7.1fkbits/s avg_br= %7.1fkbits/s ",
             double(ARun.VideoSize) / 1024, time, bitrate, average);
  ff.fprintf(f, "type= %c\n", ff.av_get_picture_type_char(AVPictureType(coded.PictType)));
}

}  // namespace tovi
