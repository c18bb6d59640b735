#include "FFmpeg/BgrToYuv420.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define KELVO_X86 1
#endif

namespace {
// Limited-range BT.601 weights in 15 fractional bits, rounded as the library rounds them.
constexpr int Weight(double weight, int range) { return static_cast<int>(weight * range / 255 * 32768 + 0.5); }
constexpr int kBY = Weight(0.114, 219), kGY = Weight(0.587, 219), kRY = Weight(0.299, 219);
constexpr int kBU = Weight(0.500, 224), kGU = -Weight(0.331, 224), kRU = -Weight(0.169, 224);
constexpr int kBV = -Weight(0.081, 224), kGV = -Weight(0.419, 224), kRV = Weight(0.500, 224);

// The plain formula of the first and last two rows: one rounding down of the whole sum.
uint8_t Plain(int b, int g, int r, int wb, int wg, int wr, int offset) {
  return static_cast<uint8_t>(((wb * b + wg * g + wr * r) >> 15) + offset);
}

// The rows between: blue and green, then red, each rounded down by 8 bits, their sum by 7 more.
int Split(int b, int g, int r, int wb, int wg, int wr) { return (((wb * b + wg * g) >> 8) + ((wr * r) >> 8)) >> 7; }

uint8_t Average(int a, int b) { return static_cast<uint8_t>((a + b + 1) >> 1); }

void PlainRows(const uint8_t* top, const uint8_t* bottom, uint8_t* y0, uint8_t* y1, uint8_t* u, uint8_t* v,
               int width) {
  for (int x = 0; x < width; ++x) {
    const uint8_t* p = top + 3 * x;
    const uint8_t* q = bottom + 3 * x;
    y0[x] = Plain(p[0], p[1], p[2], kBY, kGY, kRY, 16);
    y1[x] = Plain(q[0], q[1], q[2], kBY, kGY, kRY, 16);
    if (x % 2 == 0) {
      u[x / 2] = Plain(p[0], p[1], p[2], kBU, kGU, kRU, 128);
      v[x / 2] = Plain(p[0], p[1], p[2], kBV, kGV, kRV, 128);
    }
  }
}

// From pixel `from` on (even), the averaged rows one pixel at a time.
void SplitTail(const uint8_t* top, const uint8_t* bottom, uint8_t* y0, uint8_t* y1, uint8_t* u, uint8_t* v,
               int from, int width) {
  const auto luma = [](const uint8_t* p) {
    return static_cast<uint8_t>(std::min(std::clamp(Split(p[0], p[1], p[2], kBY, kGY, kRY), 0, 255) + 16, 255));
  };
  for (int x = from; x < width; ++x) {
    y0[x] = luma(top + 3 * x);
    y1[x] = luma(bottom + 3 * x);
  }
  for (int i = from / 2; i < width / 2; ++i) {
    int c[3];
    for (int k = 0; k < 3; ++k) {
      const int at = 6 * i + k;
      c[k] = Average(Average(top[at], bottom[at]), Average(top[at + 3], bottom[at + 3]));
    }
    const auto chroma = [&](int wb, int wg, int wr) {
      return static_cast<uint8_t>(std::clamp(Split(c[0], c[1], c[2], wb, wg, wr), -128, 127) + 128);
    };
    u[i] = chroma(kBU, kGU, kRU);
    v[i] = chroma(kBV, kGV, kRV);
  }
}

#ifdef KELVO_X86
// Two words per pixel, [blue, green] and [red, 0], weighted with one multiply-add each.
__attribute__((target("ssse3"))) __m128i SplitSums(__m128i bg, __m128i r, int wb, int wg, int wr) {
  const __m128i bgWeights = _mm_set1_epi32(static_cast<int>((static_cast<uint32_t>(wg) << 16) | (wb & 0xffff)));
  const __m128i rWeights = _mm_set1_epi32(wr & 0xffff);
  const __m128i sum = _mm_add_epi32(_mm_srai_epi32(_mm_madd_epi16(bg, bgWeights), 8),
                                    _mm_srai_epi32(_mm_madd_epi16(r, rWeights), 8));
  return _mm_srai_epi32(sum, 7);
}

#define KELVO_SSSE3 __attribute__((target("ssse3")))

KELVO_SSSE3 __m128i Load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// Eight pixels of one row from 28 readable bytes.
KELVO_SSSE3 void LumaEight(const uint8_t* p, uint8_t* out) {
  const __m128i bg = _mm_setr_epi8(0, -1, 1, -1, 3, -1, 4, -1, 6, -1, 7, -1, 9, -1, 10, -1);
  const __m128i r = _mm_setr_epi8(2, -1, -1, -1, 5, -1, -1, -1, 8, -1, -1, -1, 11, -1, -1, -1);
  const __m128i a = Load(p), b = Load(p + 12);
  const __m128i words = _mm_packs_epi32(SplitSums(_mm_shuffle_epi8(a, bg), _mm_shuffle_epi8(a, r), kBY, kGY, kRY),
                                        SplitSums(_mm_shuffle_epi8(b, bg), _mm_shuffle_epi8(b, r), kBY, kGY, kRY));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out),
                   _mm_adds_epu8(_mm_packus_epi16(words, words), _mm_set1_epi8(16)));
}

// Four chroma samples from the 2x2 blocks of eight pixels of two rows, 28 readable bytes each.
KELVO_SSSE3 void ChromaFour(const uint8_t* top, const uint8_t* bottom, uint8_t* u, uint8_t* v) {
  const __m128i bgMasks[2] = {_mm_setr_epi8(0, -1, 1, -1, 6, -1, 7, -1, -1, -1, -1, -1, -1, -1, -1, -1),
                              _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, 0, -1, 1, -1, 6, -1, 7, -1)};
  const __m128i rMasks[2] = {_mm_setr_epi8(2, -1, -1, -1, 8, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1),
                             _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, 2, -1, -1, -1, 8, -1, -1, -1)};
  __m128i bg = _mm_setzero_si128(), r = _mm_setzero_si128();
  for (int half = 0; half < 2; ++half) {
    // Rows averaged, then each pixel with its right neighbour: bytes 0-2 and 6-8 hold two blocks.
    const __m128i rows = _mm_avg_epu8(Load(top + 12 * half), Load(bottom + 12 * half));
    const __m128i blocks = _mm_avg_epu8(rows, _mm_srli_si128(rows, 3));
    bg = _mm_or_si128(bg, _mm_shuffle_epi8(blocks, bgMasks[half]));
    r = _mm_or_si128(r, _mm_shuffle_epi8(blocks, rMasks[half]));
  }
  const __m128i words = _mm_packs_epi32(SplitSums(bg, r, kBU, kGU, kRU), SplitSums(bg, r, kBV, kGV, kRV));
  const __m128i bytes = _mm_add_epi8(_mm_packs_epi16(words, words), _mm_set1_epi8(-128));
  const uint32_t us = static_cast<uint32_t>(_mm_cvtsi128_si32(bytes));
  const uint32_t vs = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(bytes, 4)));
  std::memcpy(u, &us, 4);
  std::memcpy(v, &vs, 4);
}

// The averaged rows eight pixels at a time while 28 bytes can be read; returns the first pixel left over.
int SplitRowsSimd(const uint8_t* top, const uint8_t* bottom, uint8_t* y0, uint8_t* y1, uint8_t* u, uint8_t* v,
                  int width) {
  int x = 0;
  for (; 3 * x + 28 <= 3 * width; x += 8) {
    LumaEight(top + 3 * x, y0 + x);
    LumaEight(bottom + 3 * x, y1 + x);
    ChromaFour(top + 3 * x, bottom + 3 * x, u + x / 2, v + x / 2);
  }
  return x;
}

bool Ssse3() {
  // The processor's features are looked up once, on first use (not from a static initialiser, which may run first).
  static const bool ssse3 = (__builtin_cpu_init(), __builtin_cpu_supports("ssse3"));
  return ssse3;
}
#endif
}  // namespace

bool BgrToYuv420::Fits(int width, int height) { return width > 0 && height > 0 && width % 2 == 0 && height % 2 == 0; }

void BgrToYuv420::ConvertRows(const uint8_t* bgr, int bgrStride, uint8_t* const planes[3], const int strides[3],
                              int width, int height, int first, int last) {
  for (int row = first; row + 1 < last; row += 2) {
    const uint8_t* top = bgr + static_cast<ptrdiff_t>(row) * bgrStride;
    const uint8_t* bottom = top + bgrStride;
    uint8_t* y0 = planes[0] + static_cast<ptrdiff_t>(row) * strides[0];
    uint8_t* y1 = y0 + strides[0];
    uint8_t* u = planes[1] + static_cast<ptrdiff_t>(row / 2) * strides[1];
    uint8_t* v = planes[2] + static_cast<ptrdiff_t>(row / 2) * strides[2];
    if (row < 2 || row >= height - 2) {
      PlainRows(top, bottom, y0, y1, u, v, width);
      continue;
    }
    int from = 0;
#ifdef KELVO_X86
    if (Ssse3()) from = SplitRowsSimd(top, bottom, y0, y1, u, v, width);
#endif
    SplitTail(top, bottom, y0, y1, u, v, from, width);
  }
}
