/*
 * Scales decoded audio by a volume given in 256ths before it reaches the encoder. AdjustVolume
 * skips unity volume (256) and null or empty frames, and makes the frame writable first.
 * ScaleFrameSamples then scales one plane per channel for planar formats, or a single interleaved
 * plane otherwise. ScaleSamples picks integer or float scaling by sample format.
 */
#include "engine/audio_volume.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "engine/ffmpeg.h"

namespace tovi {

namespace {

// Integer samples around AZero, with wide arithmetic so that no product overflows.
template <typename T, typename Wide>
void ScaleInteger(std::uint8_t* AData, int ACount, int AVolume, Wide AZero) {
  constexpr Wide lo = std::numeric_limits<T>::min(), hi = std::numeric_limits<T>::max();
  for (int i = 0; i < ACount; ++i) {
    T s;
    std::memcpy(&s, AData + i * sizeof(T), sizeof(T));
    // For 16-bit, 1000 at volume 512 gives (512000 + 128) >> 8 = 2000. For unsigned 8-bit, 200 at
    // volume 128 gives ((72 * 128 + 128) >> 8) + 128 = 36 + 128 = 164.
    const Wide v = ((Wide(s) - AZero) * AVolume + 128) >> 8;
    s = T(std::clamp<Wide>(v + AZero, lo, hi));
    std::memcpy(AData + i * sizeof(T), &s, sizeof(T));
  }
}

template <typename T>
void ScaleFloat(std::uint8_t* AData, int ACount, int AVolume) {
  const T factor = T(AVolume) / T(256);
  for (int i = 0; i < ACount; ++i) {
    T s;
    std::memcpy(&s, AData + i * sizeof(T), sizeof(T));
    s *= factor;
    std::memcpy(AData + i * sizeof(T), &s, sizeof(T));
  }
}

}  // namespace

void ScaleSamples(std::uint8_t* AData, AVSampleFormat AFormat, int ACount, int AVolume) {
  switch (AFormat) {
    case AV_SAMPLE_FMT_U8:
    case AV_SAMPLE_FMT_U8P:
      ScaleInteger<std::uint8_t, int>(AData, ACount, AVolume, 128);
      break;
    case AV_SAMPLE_FMT_S16:
    case AV_SAMPLE_FMT_S16P:
      ScaleInteger<std::int16_t, int>(AData, ACount, AVolume, 0);
      break;
    case AV_SAMPLE_FMT_S32:
    case AV_SAMPLE_FMT_S32P:
      ScaleInteger<std::int32_t, std::int64_t>(AData, ACount, AVolume, 0);
      break;
    case AV_SAMPLE_FMT_S64:
    case AV_SAMPLE_FMT_S64P:
      // 64-bit samples need a 128-bit intermediate so that the product with the volume cannot
      // overflow.
      ScaleInteger<std::int64_t, __int128>(AData, ACount, AVolume, 0);
      break;
    case AV_SAMPLE_FMT_FLT:
    case AV_SAMPLE_FMT_FLTP:
      ScaleFloat<float>(AData, ACount, AVolume);
      break;
    case AV_SAMPLE_FMT_DBL:
    case AV_SAMPLE_FMT_DBLP:
      ScaleFloat<double>(AData, ACount, AVolume);
      break;
    // Any other format is left unchanged.
    default:
      break;
  }
}

void ScaleFrameSamples(AVFrame* AFrame, int AVolume) {
  const auto format = AVSampleFormat(AFrame->format);
  const int channels = AFrame->ch_layout.nb_channels;
  if (ff.av_sample_fmt_is_planar(format)) {
    for (int c = 0; c < channels; ++c)
      ScaleSamples(AFrame->extended_data[c], format, AFrame->nb_samples, AVolume);
  } else {
    // An interleaved plane holds nb_samples times channels values.
    ScaleSamples(AFrame->extended_data[0], format, AFrame->nb_samples * channels, AVolume);
  }
}

void TCustomFFmpeg::AdjustVolume(AVFrame* AFrame) {
  // 256 is unity gain, so the frame is left as it is.
  if (FOpts.AudioVolume == 256 || !AFrame || AFrame->nb_samples <= 0) return;
  // The decoder may still hold the samples: scale a private copy.
  if (ff.av_frame_make_writable(AFrame) < 0) return;
  ScaleFrameSamples(AFrame, FOpts.AudioVolume);
}

}  // namespace tovi
