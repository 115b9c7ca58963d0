// One decoded picture to as many output frames as the output frame clock asks for: cropping,
// scaling and encoding.
#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/coded_frame.h"
#include "engine/ffmpeg.h"
#include "engine/ffmpeg_exception.h"
#include "engine/filter_graph.h"
#include "engine/frame_sync.h"
#include "media/text_helpers.h"

namespace tovi {

namespace {

// Moves the planes of a picture by the top and left bands. False for formats whose planes
// cannot be cut this way (or bands that split a chroma sample).
bool CropPlanes(AVFrame* AFrame, int ATop, int ALeft) {
  // Hardware, bitstream and palette formats have no plane layout that can be offset, so they are
  // refused.
  const AVPixFmtDescriptor* desc = ff.av_pix_fmt_desc_get(AVPixelFormat(AFrame->format));
  if (!desc ||
      (desc->flags & (AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_PAL)))
    return false;
  // Bands must be whole chroma samples: for 4:2:0 (both log2 shifts 1), a top band of 4 is
  // accepted and 3 is refused.
  if (ATop % (1 << desc->log2_chroma_h) != 0 || ALeft % (1 << desc->log2_chroma_w) != 0)
    return false;
  // step[p] is the largest byte step of the components on plane p, i.e. the bytes per pixel
  // column. Packed RGB24 has one plane with step 3, so a left band of 10 moves 30 bytes.
  int step[4] = {0, 0, 0, 0};
  for (int c = 0; c < desc->nb_components; ++c)
    step[desc->comp[c].plane] = std::max(step[desc->comp[c].plane], desc->comp[c].step);
  for (int p = 0; p < 4 && AFrame->data[p]; ++p) {
    // Planes 1 and 2 are subsampled only in non-RGB formats. For yuv420p with top 4 and left 8,
    // plane 0 moves 4 lines and 8 bytes, and planes 1 and 2 move 2 lines and 4 bytes.
    const bool chroma = (p == 1 || p == 2) && !(desc->flags & AV_PIX_FMT_FLAG_RGB);
    const int y = chroma ? ATop >> desc->log2_chroma_h : ATop;
    const int x = chroma ? ALeft >> desc->log2_chroma_w : ALeft;
    // Only the plane pointers move; width and height are left for the caller to set.
    AFrame->data[p] += std::ptrdiff_t(y) * AFrame->linesize[p] + std::ptrdiff_t(x) * step[p];
  }
  return true;
}

int MakeEven(int AValue) {
  // Clears the lowest bit: 7 becomes 6 and 8 stays 8.
  return AValue & ~1;
}

// Whether the output picture ANumber is the first at or after one of the forced key times.
bool ForcedKey(const std::vector<std::int64_t>& ATimes, const AVCodecContext* AEncoder,
               std::int64_t ANumber) {
  // Picture 0 and negative numbers are never forced by this test.
  if (ATimes.empty() || ANumber <= 0) return false;
  // reached(n) counts the forced times, in microseconds, that are at or before picture n's time.
  // upper_bound requires ATimes to be sorted ascending.
  const auto reached = [&](std::int64_t AN) {
    const std::int64_t at = ff.av_rescale_q(AN, AEncoder->time_base, AV_TIME_BASE_Q);
    return std::upper_bound(ATimes.begin(), ATimes.end(), at) - ATimes.begin();
  };
  // True when a forced time lies in (t(n-1), t(n)]. With time base 1/25 and a forced time of 1 s,
  // picture 25 gives 1 > 0 and is a key frame, while picture 26 gives 1 > 1 and is not.
  return reached(ANumber) > reached(ANumber - 1);
}

}  // namespace

void TCustomFFmpeg::VideoOut(TRunTables& ARun, TOutputStream& AOst, TInputStream& AIst,
                             AVFrame* AFrame) {
  // Without a filter graph the picture goes straight on, stamped with the input stream's PTS.
  if (!AIst.Steps.Filters) return VideoOutPicture(ARun, AOst, AIst, AFrame, AIst.PTS);
  if (!AIst.Steps.Filters->Push(AFrame, AIst.PTS)) throw FFmpegException("Error while filtering");
  DrainFilters(ARun, AOst, AIst);
}

void TCustomFFmpeg::DrainFilters(TRunTables& ARun, TOutputStream& AOst, TInputStream& AIst) {
  TFramePtr filtered(ff.av_frame_alloc());
  if (!filtered) throw FFmpegException("Out of memory in do_video_out");
  // Each push can yield zero or several pictures; the loop ends when Pull returns false.
  while (AIst.Steps.Filters->Pull(filtered.get())) {
    // The graph may change the aspect of the pictures.
    if (filtered->sample_aspect_ratio.num > 0)
      AOst.Codec->sample_aspect_ratio = filtered->sample_aspect_ratio;
    // A picture from the graph that has no pts takes the input stream's PTS.
    VideoOutPicture(ARun, AOst, AIst, filtered.get(),
                    filtered->pts == AV_NOPTS_VALUE ? AIst.PTS : filtered->pts);
  }
}

void TCustomFFmpeg::VideoOutPicture(TRunTables& ARun, TOutputStream& AOst, TInputStream& AIst,
                                    AVFrame* AFrame, std::int64_t APTS) {
  AVCodecContext* enc = AOst.Codec;
  const AVFormatContext* oc = OutputContext(AOst.FileIndex);
  // The picture's place on the encoder's frame clock: with APTS 2,040,000 µs, StartTime 0 and time
  // base 1/25, 2.04 × 25 = 51.0.
  const double syncPosition =
      double(APTS - FOpts.StartTime) / AV_TIME_BASE / av_q2d(enc->time_base);
  const bool variableRate = PayloadFormat(oc)->flags & AVFMT_VARIABLE_FPS;
  // Count 0 drops the picture, 1 encodes it once, and more also adds duplicates.
  int count =
      DecideVideoFrames(FOpts.VideoSyncMethod, variableRate, syncPosition, AOst.SyncOPTS).Count;
  if (count == 0) {
    ++ARun.DropCount;
    ARun.DupDropChanged = true;
    if (FOpts.Verbose > 2) Log(llVerbose, "*** drop!");
  } else if (count > 1) {
    ARun.DupCount += count - 1;
    ARun.DupDropChanged = true;
    if (FOpts.Verbose > 2) Log(llVerbose, FormatText("*** %d dup!", count - 1));
  }
  // The drop and duplicate tallies above come before this cap. With a limit of 100, FrameNumber 99
  // and count 3, only 1 picture is encoded; at the limit nothing is.
  count =
      std::min<std::int64_t>(count, std::int64_t(FOpts.FrameLimits[skVideo]) - AOst.FrameNumber);
  if (count <= 0) return;
  // The end is the position plus the picture's duration in frames: 51.0 + 0.04 s × 25 = 52.0.
  // FillToSourceEnd later repeats the picture up to that point.
  RememberPicture(
      AOst, AFrame,
      syncPosition + double(AIst.NextPTS - AIst.PTS) / AV_TIME_BASE / av_q2d(enc->time_base));

  TFramePtr work(ff.av_frame_alloc());
  if (!work) throw FFmpegException("Out of memory in do_video_out");
  AVFrame* picture = PrepareVideoPicture(AOst, AIst, AFrame, work.get());
  // nullptr means cropping failed without ExitOnError, and the picture is skipped.
  if (!picture) return;
  // Without MeThreshold the encoder chooses the picture type; SameQuality keeps the decoder's
  // quality instead of the encoder's global quality.
  picture->pict_type = FOpts.MeThreshold ? AFrame->pict_type : AV_PICTURE_TYPE_NONE;
  picture->quality = FOpts.SameQuality ? AFrame->quality : enc->global_quality;
  picture->interlaced_frame = AFrame->interlaced_frame;
  // Field order is set only for interlaced coding; TopFieldFirst -1 follows the source.
  if (enc->flags & (AV_CODEC_FLAG_INTERLACED_DCT | AV_CODEC_FLAG_INTERLACED_ME))
    picture->top_field_first =
        FOpts.TopFieldFirst == -1 ? AFrame->top_field_first : FOpts.TopFieldFirst;

  for (int i = 0; i < count; ++i) {
    // The pause gate is passed between duplicates only, so the first copy is always sent without
    // waiting.
    if (i > 0) PassPauseGate();
    if (FStopRequested) break;
    picture->pts = AOst.SyncOPTS;
    const AVPictureType type = picture->pict_type;
    if (ForcedKey(FOpts.ForcedKeyFrames, enc, AOst.SyncOPTS)) picture->pict_type = AV_PICTURE_TYPE_I;
    EncodeVideo(ARun, AOst, picture);
    picture->pict_type = type;
    if (FPreviewFlags)
      PreviewPicture(picture, enc, ff.av_rescale_q(picture->pts, enc->time_base, AV_TIME_BASE_Q));
    // Both counters advance once per copy that was actually sent to the encoder.
    ++AOst.SyncOPTS;
    ++AOst.FrameNumber;
  }
}

void TCustomFFmpeg::RememberPicture(TOutputStream& AOst, const AVFrame* AFrame, double AEnd) {
  // If allocation fails, the previous picture and its end stay as they were.
  if (!AOst.Picture.LastPicture) AOst.Picture.LastPicture.reset(ff.av_frame_alloc());
  if (!AOst.Picture.LastPicture) return;
  ff.av_frame_unref(AOst.Picture.LastPicture.get());
  // After a failed ref the holder has no buffer, which FillToSourceEnd checks through buf[0];
  // LastPictureEnd is then not updated.
  if (ff.av_frame_ref(AOst.Picture.LastPicture.get(), AFrame) < 0) return;
  AOst.Picture.LastPictureEnd = AEnd;
}

void TCustomFFmpeg::FillToSourceEnd(TRunTables& ARun, TOutputStream& AOst, TInputStream& AIst) {
  // The last picture lasts until the source's end: a constant frame clock that is more than
  // half a frame short repeats it.
  if (!AOst.Picture.LastPicture || !AOst.Picture.LastPicture->buf[0] || FOpts.VideoSyncMethod == 0) return;
  const AVFormatContext* oc = OutputContext(AOst.FileIndex);
  // Method 2 is always variable rate; a negative method follows the output format's flag.
  const bool variableRate =
      FOpts.VideoSyncMethod == 2 ||
      (FOpts.VideoSyncMethod < 0 && (PayloadFormat(oc)->flags & AVFMT_VARIABLE_FPS));
  if (variableRate) return;
  TFramePtr work(ff.av_frame_alloc());
  if (!work) return;
  // With SyncOPTS 50 and an end of 52.0, frames 50 and 51 are encoded (50.5 and 51.5 < 52). With
  // an end of 51.4, only frame 50 is, because a shortfall of half a frame or less is not filled.
  while (double(AOst.SyncOPTS) + 0.5 < AOst.Picture.LastPictureEnd &&
         AOst.FrameNumber < FOpts.FrameLimits[skVideo] && !FStopRequested) {
    // PrepareVideoPicture takes a new reference into work on each pass, so the previous one is
    // released first.
    ff.av_frame_unref(work.get());
    AVFrame* picture = PrepareVideoPicture(AOst, AIst, AOst.Picture.LastPicture.get(), work.get());
    if (!picture) return;
    // Forced key frames are decided per copy; every other copy lets the encoder choose its type.
    picture->pict_type = ForcedKey(FOpts.ForcedKeyFrames, AOst.Codec, AOst.SyncOPTS)
                             ? AV_PICTURE_TYPE_I
                             : AV_PICTURE_TYPE_NONE;
    picture->quality = AOst.Codec->global_quality;
    picture->pts = AOst.SyncOPTS;
    ++ARun.DupCount;
    ARun.DupDropChanged = true;
    EncodeVideo(ARun, AOst, picture);
    ++AOst.SyncOPTS;
    ++AOst.FrameNumber;
  }
}

AVFrame* TCustomFFmpeg::PrepareVideoPicture(TOutputStream& AOst, TInputStream& AIst,
                                            AVFrame* AFrame, AVFrame* AWork) {
  // The encoder gets a reference of its own; the decoded picture stays as it was.
  if (ff.av_frame_ref(AWork, AFrame) < 0) throw FFmpegException("Out of memory in do_video_out");
  // Pictures from the graph skip cropping, scaling and size tracking.
  if (AIst.Steps.Filters) return AWork;  // the graph has cropped and scaled

  // With ExitOnError a crop failure ends the run; otherwise it is logged and the picture skipped.
  if (AOst.Picture.Crop && !CropPlanes(AWork, AOst.Picture.TopBand, AOst.Picture.LeftBand)) {
    if (FOpts.ExitOnError) throw FFmpegException("error cropping picture");
    Log(llError, "error cropping picture");
    return nullptr;
  }
  // Size after the bands: a width of 720 with left and right bands of 8 gives 704.
  const int width = AFrame->width - AOst.Picture.LeftBand - AOst.Picture.RightBand;
  const int height = AFrame->height - AOst.Picture.TopBand - AOst.Picture.BottomBand;
  // The first picture only records size and format; a recorded format (ResamplePixFmt >= 0) marks
  // a later mismatch as a change.
  if (width != AOst.Picture.ResampleWidth || height != AOst.Picture.ResampleHeight ||
      AFrame->format != AOst.Picture.ResamplePixFmt) {
    if (AOst.Picture.ResamplePixFmt >= 0) {
      const char* name = ff.av_get_pix_fmt_name(AVPixelFormat(AFrame->format));
      Log(llQuiet, FormatText("Input Stream #%d.%d frame size changed to %dx%d, %s", AIst.FileIndex,
                              AIst.StreamIndex, width, height, name ? name : "?"));
      // The bands keep their share of the picture.
      const int oldWidth = AOst.Picture.ResampleWidth + AOst.Picture.LeftBand + AOst.Picture.RightBand;
      const int oldHeight = AOst.Picture.ResampleHeight + AOst.Picture.TopBand + AOst.Picture.BottomBand;
      // The bands scale with the picture: a left band of 16 going from 720 to 1440 wide becomes
      // 32, and 15 going from 720 to 360 becomes 7 and then 6.
      if (oldWidth > 0 && oldHeight > 0 && AOst.Picture.Crop) {
        AOst.Picture.TopBand = MakeEven(AOst.Picture.TopBand * AFrame->height / oldHeight);
        AOst.Picture.BottomBand = MakeEven(AOst.Picture.BottomBand * AFrame->height / oldHeight);
        AOst.Picture.LeftBand = MakeEven(AOst.Picture.LeftBand * AFrame->width / oldWidth);
        AOst.Picture.RightBand = MakeEven(AOst.Picture.RightBand * AFrame->width / oldWidth);
        // The earlier crop used the old bands, so the picture is referenced afresh and cropped
        // again; a failure here returns nullptr without raising.
        ff.av_frame_unref(AWork);
        if (ff.av_frame_ref(AWork, AFrame) < 0 || !CropPlanes(AWork, AOst.Picture.TopBand, AOst.Picture.LeftBand))
          return nullptr;
      }
      // The encoder keeps its size: pictures of the new size are scaled to it.
      AOst.Picture.Resample = true;
    }
    // Recorded after any band rescaling, so the record matches the planes actually cropped.
    AOst.Picture.ResampleWidth = AFrame->width - AOst.Picture.LeftBand - AOst.Picture.RightBand;
    AOst.Picture.ResampleHeight = AFrame->height - AOst.Picture.TopBand - AOst.Picture.BottomBand;
    AOst.Picture.ResamplePixFmt = AFrame->format;
    // The scaler is reset so that the next Prepare builds it for the new source.
    AOst.Picture.Scaler.Reset();
    const AVCodecContext* enc = AOst.Codec;
    // Resample is set here and in the change branch but is never cleared in this method.
    if (AOst.Picture.ResampleWidth != enc->width || AOst.Picture.ResampleHeight != enc->height ||
        AOst.Picture.ResamplePixFmt != enc->pix_fmt)
      AOst.Picture.Resample = true;
  }
  if (!AOst.Picture.Resample) {
    // The plane pointers already point at the crop; width and height shrink to match.
    AWork->width = AOst.Picture.ResampleWidth;
    AWork->height = AOst.Picture.ResampleHeight;
    return AWork;
  }

  AVCodecContext* enc = AOst.Codec;
  const TPictureLayout source{AOst.Picture.ResampleWidth, AOst.Picture.ResampleHeight,
                              AVPixelFormat(AOst.Picture.ResamplePixFmt)};
  const TPictureLayout target{enc->width, enc->height, enc->pix_fmt};
  if (!AOst.Picture.Scaler.Prepare(source, target, FGeneric.ScalerFlags(),
                           ScalingThreads(source, target, AOst.Picture.ScalerThreads)))
    throw FFmpegException("Cannot get resampling context");
  // The scaled picture is allocated once per stream, at the encoder's size and format.
  if (!AOst.Picture.TempPicture) {
    AOst.Picture.TempPicture = AllocTempPicture(enc);
  }
  AVFrame* temp = AOst.Picture.TempPicture.get();
  // The encoder may still hold the last picture scaled into it.
  if (ff.av_frame_make_writable(temp) < 0)
    throw FFmpegException("Cannot allocate temp picture, check pix fmt");
  // The scaler reads the cropped reference and writes into the temp picture.
  if (!AOst.Picture.Scaler.Scale(PlanesOf(AWork), PlanesOf(temp)))
    throw FFmpegException("Error while scaling picture");
  // Properties such as pts come from the decoded picture; callers then overwrite pts.
  ff.av_frame_copy_props(temp, AFrame);
  return temp;
}

void TCustomFFmpeg::EncodeVideo(TRunTables& ARun, TOutputStream& AOst, AVFrame* APicture) {
  AVCodecContext* enc = AOst.Codec;
  // A null picture flushes the encoder; AVERROR_EOF on a flush means it was already flushed and is
  // accepted.
  const int sent = ff.avcodec_send_frame(enc, APicture);
  if (sent < 0 && !(APicture == nullptr && sent == AVERROR_EOF))
    throw FFmpegException("Video encoding failed");
  TPacketPtr packet(ff.av_packet_alloc());
  if (!packet) throw FFmpegException("Video encoding failed");
  // Every packet that is ready is written; EAGAIN means the encoder needs more input.
  for (;;) {
    const int r = ff.avcodec_receive_packet(enc, packet.get());
    if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) break;
    if (r < 0) throw FFmpegException("Video encoding failed");
    // Coded-frame info is read before timestamps move from the encoder's time base to the
    // stream's.
    ReadCodedFrameInfo(packet.get(), AOst.CodedFrame);
    ff.av_packet_rescale_ts(packet.get(), enc->time_base, AOst.Stream->time_base);
    packet->stream_index = AOst.Stream->index;
    const int size = packet->size;
    ARun.VideoSize += size;
    // Two-pass statistics are written once per packet whenever the encoder provides them.
    if (AOst.PassLogFile && enc->stats_out)
      ff.fprintf(AOst.PassLogFile.get(), "%s", enc->stats_out);
    // Empty packets write no vstats line.
    if (!FOpts.VStatsFileName.empty() && size > 0) WriteVideoStats(ARun, AOst, size);
    WriteFrame(ARun, AOst, packet.get());
    // The packet is unreferenced so the same allocation can be reused for the next receive.
    ff.av_packet_unref(packet.get());
  }
}

}  // namespace tovi
