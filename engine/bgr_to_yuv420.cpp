#include "engine/bgr_to_yuv420.h"

#include <cstdint>
#include <vector>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace tovi {

namespace {

// The library's fixed-point BT.601 limited-range coefficients (15 bits): red, green, blue.
struct TCoefficients {
  int R, G, B;
};
constexpr TCoefficients YCoeff{8414, 16519, 3208};
constexpr TCoefficients UCoeff{-4865, -9528, 14392};
constexpr TCoefficients VCoeff{14392, -12061, -2332};

// The library rounds two ways. Inside the picture it sums blue and green apart from red, each
// truncated to 8 fraction bits, and takes chroma from the rounded mean of a 2x2 block; on the
// first and the last row pair it truncates the whole sum once and takes chroma from the block's
// top left pixel.
inline int Inner(int AR, int AG, int AB, TCoefficients AC) {
  return (((AB * AC.B + AG * AC.G) >> 8) + ((AR * AC.R) >> 8)) >> 7;
}
inline int Outer(int AR, int AG, int AB, TCoefficients AC) {
  return (AB * AC.B + AG * AC.G + AR * AC.R) >> 15;
}

inline std::uint8_t Mean(int AA, int AB, int AC, int AD) {  // rows first, each rounded up
  return std::uint8_t((((AA + AC + 1) >> 1) + ((AB + AD + 1) >> 1) + 1) >> 1);
}

// Pixels AFrom..ATo-1 (AFrom even) of the row pair ATop/ABottom into the luma rows ALuma and
// ALuma2 and the chroma samples AFrom/2 on of AU and AV.
void PairScalar(const std::uint8_t* ATop, const std::uint8_t* ABottom, std::uint8_t* ALuma,
                std::uint8_t* ALuma2, std::uint8_t* AU, std::uint8_t* AV, int AFrom, int ATo,
                bool AOuter) {
  const auto convert = AOuter ? Outer : Inner;
  for (int x = AFrom; x < ATo; ++x) {
    const std::uint8_t* a = ATop + 3 * x;
    const std::uint8_t* b = ABottom + 3 * x;
    ALuma[x] = std::uint8_t(convert(a[2], a[1], a[0], YCoeff) + 16);
    ALuma2[x] = std::uint8_t(convert(b[2], b[1], b[0], YCoeff) + 16);
  }
  for (int x = AFrom; x < ATo; x += 2) {
    const std::uint8_t* a = ATop + 3 * x;  // the block's top left pixel
    const std::uint8_t* b = ABottom + 3 * x;
    int c[3];
    for (int k = 0; k < 3; ++k) c[k] = AOuter ? a[k] : Mean(a[k], a[k + 3], b[k], b[k + 3]);
    AU[x / 2] = std::uint8_t(convert(c[2], c[1], c[0], UCoeff) + 128);
    AV[x / 2] = std::uint8_t(convert(c[2], c[1], c[0], VCoeff) + 128);
  }
}

#if defined(__x86_64__) && defined(__GNUC__)

#define TOVI_AVX2 __attribute__((target("avx2")))

bool HasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}

// Eight pixels from 28 bytes: pixels 0-3 in the low lane, 4-7 in the high one, each at bytes
// 0-11 of its lane.
TOVI_AVX2 inline __m256i LoadEight(const std::uint8_t* APixels) {
  const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(APixels));
  const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(APixels + 12));
  return _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
}

TOVI_AVX2 inline __m256i PairOf(int ALow, int AHigh) {  // two 16-bit factors in each 32 bits
  return _mm256_set1_epi32(int(std::uint32_t(std::uint16_t(ALow)) |
                               (std::uint32_t(std::uint16_t(AHigh)) << 16)));
}

// Inner() on 32-bit lanes: ABlueGreen holds blue and green as 16-bit pairs, ARed red and 0.
TOVI_AVX2 inline __m256i InnerWide(__m256i ABlueGreen, __m256i ARed, TCoefficients AC,
                                   int AOffset) {
  const __m256i bg = _mm256_madd_epi16(ABlueGreen, PairOf(AC.B, AC.G));
  const __m256i r = _mm256_madd_epi16(ARed, PairOf(AC.R, 0));
  const __m256i sum = _mm256_add_epi32(_mm256_srai_epi32(bg, 8), _mm256_srai_epi32(r, 8));
  return _mm256_add_epi32(_mm256_srai_epi32(sum, 7), _mm256_set1_epi32(AOffset));
}

TOVI_AVX2 inline __m256i LumaEight(__m256i APixels) {
  const __m256i blueGreen = _mm256_setr_epi8(0, -1, 1, -1, 3, -1, 4, -1, 6, -1, 7, -1, 9, -1, 10,
                                             -1, 0, -1, 1, -1, 3, -1, 4, -1, 6, -1, 7, -1, 9, -1,
                                             10, -1);
  const __m256i red = _mm256_setr_epi8(2, -1, -1, -1, 5, -1, -1, -1, 8, -1, -1, -1, 11, -1, -1, -1,
                                       2, -1, -1, -1, 5, -1, -1, -1, 8, -1, -1, -1, 11, -1, -1, -1);
  return InnerWide(_mm256_shuffle_epi8(APixels, blueGreen), _mm256_shuffle_epi8(APixels, red),
                   YCoeff, 16);
}

// Sixteen luma bytes from two LoadEight()s of one row.
TOVI_AVX2 inline void LumaSixteen(__m256i AFirst, __m256i ASecond, std::uint8_t* ALuma) {
  const __m256i words = _mm256_permute4x64_epi64(
      _mm256_packs_epi32(LumaEight(AFirst), LumaEight(ASecond)), 0xD8);
  const __m256i bytes = _mm256_packus_epi16(words, words);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(ALuma),
                   _mm256_castsi256_si128(_mm256_permute4x64_epi64(bytes, 0x08)));
}

// Eight chroma samples of each plane from sixteen pixels of two rows.
TOVI_AVX2 inline void ChromaSixteen(__m256i ATop1, __m256i ATop2, __m256i ABottom1,
                                    __m256i ABottom2, std::uint8_t* AU, std::uint8_t* AV) {
  __m256i a = _mm256_avg_epu8(ATop1, ABottom1), b = _mm256_avg_epu8(ATop2, ABottom2);
  // Each block's mean at the bytes of its left pixel (0-2 and 6-8 of each lane).
  a = _mm256_avg_epu8(a, _mm256_srli_si256(a, 3));
  b = _mm256_avg_epu8(b, _mm256_srli_si256(b, 3));
  const __m256i firstBG = _mm256_setr_epi8(0, -1, 1, -1, 6, -1, 7, -1, -1, -1, -1, -1, -1, -1, -1,
                                           -1, 0, -1, 1, -1, 6, -1, 7, -1, -1, -1, -1, -1, -1, -1,
                                           -1, -1);
  const __m256i secondBG = _mm256_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, 0, -1, 1, -1, 6, -1, 7,
                                            -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, -1, 1, -1, 6,
                                            -1, 7, -1);
  const __m256i firstR = _mm256_setr_epi8(2, -1, -1, -1, 8, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                          -1, 2, -1, -1, -1, 8, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                          -1, -1);
  const __m256i secondR = _mm256_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, 2, -1, -1, -1, 8, -1,
                                           -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 2, -1, -1, -1,
                                           8, -1, -1, -1);
  const __m256i bg = _mm256_or_si256(_mm256_shuffle_epi8(a, firstBG),
                                     _mm256_shuffle_epi8(b, secondBG));
  const __m256i r = _mm256_or_si256(_mm256_shuffle_epi8(a, firstR), _mm256_shuffle_epi8(b, secondR));
  // Samples by lane: low 0 1 4 5, high 2 3 6 7.
  const __m256i words = _mm256_packs_epi32(InnerWide(bg, r, UCoeff, 128),
                                           InnerWide(bg, r, VCoeff, 128));
  const __m256i bytes = _mm256_packus_epi16(words, words);
  const __m256i order = _mm256_setr_epi8(0, 1, -1, -1, 2, 3, -1, -1, 4, 5, -1, -1, 6, 7, -1, -1,
                                         -1, -1, 0, 1, -1, -1, 2, 3, -1, -1, 4, 5, -1, -1, 6, 7);
  const __m256i placed = _mm256_shuffle_epi8(bytes, order);
  const __m128i uv = _mm_or_si128(_mm256_castsi256_si128(placed),
                                  _mm256_extracti128_si256(placed, 1));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(AU), uv);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(AV), _mm_srli_si128(uv, 8));
}

TOVI_AVX2 void Convert(const TPicturePlanes& ASource, const TPicturePlanes& ATarget, int AWidth,
                       int AHeight) {
  const int pairs = AHeight / 2;
  for (int pair = 0; pair < pairs; ++pair) {
    const std::uint8_t* top = ASource.Data[0] + std::ptrdiff_t(2 * pair) * ASource.Linesize[0];
    const std::uint8_t* bottom = top + ASource.Linesize[0];
    std::uint8_t* luma = ATarget.Data[0] + std::ptrdiff_t(2 * pair) * ATarget.Linesize[0];
    std::uint8_t* luma2 = luma + ATarget.Linesize[0];
    std::uint8_t* u = ATarget.Data[1] + std::ptrdiff_t(pair) * ATarget.Linesize[1];
    std::uint8_t* v = ATarget.Data[2] + std::ptrdiff_t(pair) * ATarget.Linesize[2];
    const bool outer = pair == 0 || pair == pairs - 1;
    int x = 0;
    // Sixteen pixels read 52 bytes of a row: the last ones go the scalar way.
    if (!outer)
      for (; x + 18 <= AWidth; x += 16) {
        const __m256i t1 = LoadEight(top + 3 * x), t2 = LoadEight(top + 3 * x + 24);
        const __m256i b1 = LoadEight(bottom + 3 * x), b2 = LoadEight(bottom + 3 * x + 24);
        LumaSixteen(t1, t2, luma + x);
        LumaSixteen(b1, b2, luma2 + x);
        ChromaSixteen(t1, t2, b1, b2, u + x / 2, v + x / 2);
      }
    PairScalar(top, bottom, luma, luma2, u, v, x, AWidth, outer);
  }
}

// Whether the library's converter, made as the hook's conversion back makes it, gives what
// Convert() does; tried once on a small noisy picture with both kinds of row pair and a scalar
// tail. Another build of the library may round another way.
bool MatchesLibrary() {
  constexpr int W = 50, H = 8;
  std::vector<std::uint8_t> bgr(3 * W * H), mine(W * H * 3 / 2), theirs(W * H * 3 / 2);
  std::uint32_t seed = 12345;
  for (std::uint8_t& byte : bgr) byte = std::uint8_t((seed = seed * 1103515245 + 12345) >> 16);
  TPicturePlanes source;
  source.Data[0] = bgr.data();
  source.Linesize[0] = 3 * W;
  const auto planes = [&](std::vector<std::uint8_t>& AOut) {
    TPicturePlanes p;
    p.Data[0] = AOut.data();
    p.Data[1] = p.Data[0] + W * H;
    p.Data[2] = p.Data[1] + W * H / 4;
    p.Linesize[0] = W;
    p.Linesize[1] = p.Linesize[2] = W / 2;
    return p;
  };
  TPictureScaler library;
  if (!library.Prepare({W, H, AV_PIX_FMT_BGR24}, {W, H, AV_PIX_FMT_YUV420P}, FastBgrToYuv420Flags,
                       1) ||
      !library.Scale(source, planes(theirs)))
    return false;
  Convert(source, planes(mine), W, H);
  return mine == theirs;
}

#endif

}  // namespace

bool FastBgrToYuv420(const TPicturePlanes& ASource, const TPicturePlanes& ATarget, int AWidth,
                     int AHeight) {
#if defined(__x86_64__) && defined(__GNUC__)
  if (AWidth < 2 || AHeight < 2 || AWidth % 2 != 0 || AHeight % 2 != 0 || !HasAvx2()) return false;
  static const bool matches = MatchesLibrary();
  if (!matches) return false;
  Convert(ASource, ATarget, AWidth, AHeight);
  return true;
#else
  (void)ASource, (void)ATarget, (void)AWidth, (void)AHeight;
  return false;
#endif
}

}  // namespace tovi
