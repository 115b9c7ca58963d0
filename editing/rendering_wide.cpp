/*
 * Runs the colour routine on 64 pixels and the byte-table routine on 64 bytes at a time with
 * AVX-512 byte permutes, but only on x86-64 GCC-compatible builds whose processor reports avx512f,
 * avx512bw and avx512vbmi. Otherwise both entry points return 0 and touch nothing. Interleaved BGR
 * pixels are split into one register per channel by index tables built once, worked on as 16-bit
 * lanes, looked up through the output table and interleaved back. Each entry point reports the
 * whole blocks it finished, and the caller does the rest.
 */
#include "editing/rendering_wide.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>

#include <array>

// GCC 12's own vector headers trip this warning when extracting a half of a register.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

namespace tovi::wide {
namespace {

// Only the wide functions get these instructions; they are reached solely through the entry points
// after Supported() has said yes.
#define TOVI_WIDE __attribute__((target("avx512f,avx512bw,avx512vbmi")))

bool Supported() {
  // The processor is asked once, at the first call, and the static keeps the answer.
  static const bool supported = __builtin_cpu_supports("avx512f") &&
                                __builtin_cpu_supports("avx512bw") &&
                                __builtin_cpu_supports("avx512vbmi");
  return supported;
}

// Index vectors that split 64 interleaved BGR pixels (three registers) into one register per
// channel and put them back together.
struct TShuffles {
  std::array<std::array<std::uint8_t, 64>, 3> SplitLow{}, SplitHigh{};
  std::array<std::uint64_t, 3> SplitMask{};
  std::array<std::array<std::uint8_t, 64>, 3> JoinTwo{}, JoinThird{};
  std::array<std::uint64_t, 3> JoinMask{};
  TShuffles() {
    for (int k = 0; k < 3; ++k)
      for (int j = 0; j < 64; ++j) {
        // Channel k of pixel j is byte 3j + k of the 192 loaded bytes. Example: channel 2 of pixel
        // 50 is byte 152, which is at least 128, so SplitHigh holds 88: byte 24 of the third
        // register, picked from the (b, c) pair and marked in SplitMask.
        const int p = 3 * j + k;
        if (p < 128) {
          SplitLow[k][j] = std::uint8_t(p);
        } else {
          SplitHigh[k][j] = std::uint8_t(p - 64);
          SplitMask[k] |= std::uint64_t(1) << j;
        }
      }
    for (int v = 0; v < 3; ++v)
      for (int i = 0; i < 64; ++i) {
        // Output byte i of register v is interleaved byte q. Channels 0 and 1 come from the first
        // two channel registers at k * 64 + j, and channel 2 comes from the third. Example: v = 1,
        // i = 10 gives q = 74, channel 2, pixel 24, so JoinThird holds 24 and JoinMask gets bit
        // 10.
        const int q = 64 * v + i, k = q % 3, j = q / 3;
        if (k < 2) {
          JoinTwo[v][i] = std::uint8_t(k * 64 + j);
        } else {
          JoinThird[v][i] = std::uint8_t(j);
          JoinMask[v] |= std::uint64_t(1) << i;
        }
      }
  }
};

// Built on first use and shared by every later call.
const TShuffles& Shuffles() {
  static const TShuffles shuffles;
  return shuffles;
}

// The four 64-byte quarters of a 256-entry table.
struct TWideTable {
  __m512i T0, T1, T2, T3;
};

TOVI_WIDE inline TWideTable LoadTable(const std::uint8_t* ATable) {
  return {_mm512_loadu_si512(ATable), _mm512_loadu_si512(ATable + 64),
          _mm512_loadu_si512(ATable + 128), _mm512_loadu_si512(ATable + 192)};
}

// 64 table lookups: the low seven bits pick within a half, the top bit picks the half.
TOVI_WIDE inline __m512i Lookup(const TWideTable& AT, __m512i AIndex) {
  const __m512i low = _mm512_permutex2var_epi8(AT.T0, AIndex, AT.T1);
  const __m512i high = _mm512_permutex2var_epi8(AT.T2, AIndex, AT.T3);
  return _mm512_mask_blend_epi8(_mm512_movepi8_mask(AIndex), low, high);
}

// ((x + 1) * S) >> 8 for 16-bit x in 0..255, exactly: ((x + 1) << 7) * (S << 1) >> 16.
TOVI_WIDE inline __m512i Scale(__m512i AX, __m512i AS2) {
  // Example: x = 255 and S = 512 give 32768 * 1024 >> 16 = 512, the same as 256 * 512 >> 8; both
  // factors fit unsigned 16-bit lanes.
  return _mm512_mulhi_epu16(_mm512_slli_epi16(_mm512_add_epi16(AX, _mm512_set1_epi16(1)), 7), AS2);
}

TOVI_WIDE inline __m512i Widen(__m512i AV, int AHalf) {
  // Half 0 widens bytes 0..31 and half 1 widens bytes 32..63 into 32 16-bit lanes.
  return _mm512_cvtepu8_epi16(AHalf ? _mm512_extracti64x4_epi64(AV, 1)
                                    : _mm512_castsi512_si256(AV));
}

TOVI_WIDE inline __m512i Narrow(__m512i ALow, __m512i AHigh) {
  // Negative levels become 0 here, levels above 255 saturate to 255 in the narrowing.
  const __m512i zero = _mm512_setzero_si512();
  const __m256i lo = _mm512_cvtusepi16_epi8(_mm512_max_epi16(ALow, zero));
  const __m256i hi = _mm512_cvtusepi16_epi8(_mm512_max_epi16(AHigh, zero));
  // lo holds lanes 0..31 and hi holds lanes 32..63, so this undoes Widen's split.
  return _mm512_inserti64x4(_mm512_castsi256_si512(lo), hi, 1);
}

TOVI_WIDE int ApplyColorsWide(std::uint8_t* ARow, int APixels, int ASaturation,
                              const std::uint8_t* AOut) {
  const TShuffles& sh = Shuffles();
  __m512i splitLow[3], splitHigh[3], joinTwo[3], joinThird[3];
  for (int k = 0; k < 3; ++k) {
    splitLow[k] = _mm512_loadu_si512(sh.SplitLow[k].data());
    splitHigh[k] = _mm512_loadu_si512(sh.SplitHigh[k].data());
    joinTwo[k] = _mm512_loadu_si512(sh.JoinTwo[k].data());
    joinThird[k] = _mm512_loadu_si512(sh.JoinThird[k].data());
  }
  const TWideTable table = LoadTable(AOut);
  // ASaturation is 0..512, so S << 1 is at most 1024 and fits a 16-bit lane.
  const __m512i s2 = _mm512_set1_epi16(short(ASaturation << 1));
  // Example: a sum of 765 gives mulhi 510, and the shift by 1 gives 255.
  const __m512i third = _mm512_set1_epi16(short(43691));  // s * 43691 >> 17 = s div 3 for s < 768
  int done = 0;
  // Only whole runs of 64 pixels (192 bytes) are done. A row of 100 pixels returns 64, and the
  // caller finishes pixels 64..99.
  for (; done + 64 <= APixels; done += 64) {
    std::uint8_t* p = ARow + 3 * done;
    const __m512i a = _mm512_loadu_si512(p), b = _mm512_loadu_si512(p + 64),
                  c = _mm512_loadu_si512(p + 128);
    __m512i ch[3];
    for (int k = 0; k < 3; ++k)
      ch[k] = _mm512_mask_blend_epi8(sh.SplitMask[k], _mm512_permutex2var_epi8(a, splitLow[k], b),
                                     _mm512_permutex2var_epi8(b, splitHigh[k], c));
    __m512i level[3][2];
    for (int h = 0; h < 2; ++h) {
      const __m512i v0 = Widen(ch[0], h), v1 = Widen(ch[1], h), v2 = Widen(ch[2], h);
      const __m512i sum = _mm512_add_epi16(_mm512_add_epi16(v0, v1), v2);
      const __m512i grey = _mm512_srli_epi16(_mm512_mulhi_epu16(sum, third), 1);
      // grey - Q[grey] is the scalar G entry without its bias, and adding each channel's Q gives
      // the saturated level. That level can fall below 0 or exceed 255 until Narrow clamps it.
      const __m512i g = _mm512_sub_epi16(grey, Scale(grey, s2));
      level[0][h] = _mm512_add_epi16(g, Scale(v0, s2));
      level[1][h] = _mm512_add_epi16(g, Scale(v1, s2));
      level[2][h] = _mm512_add_epi16(g, Scale(v2, s2));
    }
    for (int k = 0; k < 3; ++k) ch[k] = Lookup(table, Narrow(level[k][0], level[k][1]));
    for (int v = 0; v < 3; ++v) {
      const __m512i two = _mm512_permutex2var_epi8(ch[0], joinTwo[v], ch[1]);
      // Each of the three 64-byte blocks is written back in place over the bytes it was read from.
      _mm512_storeu_si512(p + 64 * v,
                          _mm512_mask_permutexvar_epi8(two, sh.JoinMask[v], joinThird[v], ch[2]));
    }
  }
  return done;
}

TOVI_WIDE std::size_t ApplyTableWide(std::uint8_t* ABytes, std::size_t ACount,
                                     const std::uint8_t* ATable) {
  const TWideTable table = LoadTable(ATable);
  std::size_t done = 0;
  // Bytes past the last multiple of 64 are left for the caller's loop.
  for (; done + 64 <= ACount; done += 64)
    _mm512_storeu_si512(ABytes + done, Lookup(table, _mm512_loadu_si512(ABytes + done)));
  return done;
}

}  // namespace

int ApplyColors(std::uint8_t* ARow, int APixels, int ASaturation, const std::uint8_t* AOut) {
  return Supported() ? ApplyColorsWide(ARow, APixels, ASaturation, AOut) : 0;
}

std::size_t ApplyTable(std::uint8_t* ABytes, std::size_t ACount, const std::uint8_t* ATable) {
  return Supported() ? ApplyTableWide(ABytes, ACount, ATable) : 0;
}

}  // namespace tovi::wide

#else

namespace tovi::wide {
// Other targets do no wide work, so the caller's ordinary loop handles every pixel or byte.
int ApplyColors(std::uint8_t*, int, int, const std::uint8_t*) {
  return 0;
}
std::size_t ApplyTable(std::uint8_t*, std::size_t, const std::uint8_t*) {
  return 0;
}
}  // namespace tovi::wide

#endif
