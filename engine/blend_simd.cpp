#include "blend.h"
#include "blend_kernels.h"

#include <cstddef>
#include <cstdint>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace crossfade {

#if defined(__x86_64__)

// Every kernel here computes, per pixel byte in an unsigned 16-bit lane:
//   p = (100 - n) * a + n * b                 0 <= p <= 25500
//   w = 2 * (p + 51)  (= 2 * (s + 50))        102 <= w <= 51102 < 65536
//   h = (w * 41944) >> 16                     the high half of the product (pmulhuw), < 32768
//   out = h >> 7, after the low byte of h has dropped by 1 unless it is 0 (psubusb)
// With t = s + 50 = 100 * u + r (0 <= r <= 99), 41944 / 2^22 exceeds 1 / 100 by 0.96 / 2^22, so
//   h = 128 * u + floor(1.28 * r + e), 0 <= e < 0.75 (e = 128 * t * 0.96 / 2^22, t <= 25551).
// h >> 7 = u is s / 100 rounded half up, and the low 7 bits of h are 0 exactly when r == 0,
// the tie (s / 100 ends in .5); for 1 <= r <= 99 they lie in 1..127. Bit 7 of h is u's lowest
// bit, so the low byte is 128 only at a tie with u odd: the saturating subtraction of 1 turns
// that, and only that, into 127, and out = u - 1, the even neighbour. Elsewhere it leaves bit 7
// as it was (or the byte at 0). No division, one multiply. out <= 255, so packing lanes to
// bytes never saturates.
namespace {

constexpr short kRoundingBias = 102;  // 2 * (1 + 50)
constexpr short kReciprocalOf100 = static_cast<short>(41944);  // read as unsigned by pmulhuw
constexpr short kLowByteOne = 0x0001;  // 1 in the low byte of each lane, 0 in the high byte
constexpr int kFractionBits = 7;

// Both weights in one 16-bit lane, (100 - n) in the low byte for a and n in the high byte for
// b, matching bytes interleaved as a0 b0 a1 b1 ... for pmaddubsw.
short PairedWeights(int frameNumber)
{
    return static_cast<short>((frameNumber << 8) | (100 - frameNumber));
}

__m128i RoundedHundredths(__m128i p)
{
    const __m128i w = _mm_add_epi16(_mm_add_epi16(p, p), _mm_set1_epi16(kRoundingBias));
    const __m128i h = _mm_mulhi_epu16(w, _mm_set1_epi16(kReciprocalOf100));
    return _mm_srli_epi16(_mm_subs_epu8(h, _mm_set1_epi16(kLowByteOne)), kFractionBits);
}

__attribute__((target("avx2"))) __m256i RoundedHundredths(__m256i p)
{
    const __m256i w = _mm256_add_epi16(_mm256_add_epi16(p, p), _mm256_set1_epi16(kRoundingBias));
    const __m256i h = _mm256_mulhi_epu16(w, _mm256_set1_epi16(kReciprocalOf100));
    return _mm256_srli_epi16(_mm256_subs_epu8(h, _mm256_set1_epi16(kLowByteOne)), kFractionBits);
}

// SSE2 has no pmaddubsw, so both inputs widen to 16 bits and take one multiply each.
__m128i BlendVector(__m128i a, __m128i b, __m128i weightA, __m128i weightB)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i low = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(a, zero), weightA),
                                      _mm_mullo_epi16(_mm_unpacklo_epi8(b, zero), weightB));
    const __m128i high = _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(a, zero), weightA),
                                       _mm_mullo_epi16(_mm_unpackhi_epi8(b, zero), weightB));
    return _mm_packus_epi16(RoundedHundredths(low), RoundedHundredths(high));
}

// pmaddubsw multiplies unsigned bytes by signed ones: the weights are at most 99, and a sum
// of at most 25500 never reaches the saturation at 32767. Unpack and pack both work within
// each 128-bit half, so the bytes come out in the order they went in.
__attribute__((target("avx2"))) __m128i BlendVector(__m128i a, __m128i b, __m128i weights)
{
    const __m128i low = _mm_maddubs_epi16(_mm_unpacklo_epi8(a, b), weights);
    const __m128i high = _mm_maddubs_epi16(_mm_unpackhi_epi8(a, b), weights);
    return _mm_packus_epi16(RoundedHundredths(low), RoundedHundredths(high));
}

__attribute__((target("avx2"))) __m256i BlendVector(__m256i a, __m256i b, __m256i weights)
{
    const __m256i low = _mm256_maddubs_epi16(_mm256_unpacklo_epi8(a, b), weights);
    const __m256i high = _mm256_maddubs_epi16(_mm256_unpackhi_epi8(a, b), weights);
    return _mm256_packus_epi16(RoundedHundredths(low), RoundedHundredths(high));
}

__m128i Load128(const std::uint8_t* p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

void Store128(std::uint8_t* p, __m128i v)
{
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

__attribute__((target("avx2"))) __m256i Load256(const std::uint8_t* p)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

__attribute__((target("avx2"))) void Store256(std::uint8_t* p, __m256i v)
{
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

// How far ahead the AVX2 kernel asks for its inputs.
constexpr std::size_t kPrefetchDistance = 1024;

// Whether a kernel asks for its inputs ahead: the program's kernels do; the others are the
// benchmark switch's other side (BlendSwitches::prefetch), to show what the hint buys.
enum class Prefetches { Yes, No };

// A hint, never a load: it cannot fault, so it may name bytes past the row's end (the next row,
// usually). The address is formed as an integer because pointer arithmetic past the end of
// the row would be undefined.
template <Prefetches kPrefetches>
void Prefetch(const std::uint8_t* row, std::size_t offset)
{
    if constexpr (kPrefetches == Prefetches::Yes)
        _mm_prefetch(reinterpret_cast<const char*>(reinterpret_cast<std::uintptr_t>(row) + offset),
                     _MM_HINT_T0);
}

// The same hint for data read once a frame: it should not push out what else is cached.
template <Prefetches kPrefetches>
void PrefetchOnce(const std::uint8_t* row, std::size_t offset)
{
    if constexpr (kPrefetches == Prefetches::Yes)
        _mm_prefetch(reinterpret_cast<const char*>(reinterpret_cast<std::uintptr_t>(row) + offset),
                     _MM_HINT_NTA);
}

// Two vectors a step, one cache line of each input, keep two independent chains of multiplies
// in flight; a 16-byte step then leaves the reference at most 15 bytes. On pictures larger
// than the caches the rows come from memory, and asking for them 16 lines ahead keeps memory
// busy while the arithmetic runs (docs/speed.md has the figure).
template <Prefetches kPrefetches>
__attribute__((target("avx2"))) void BlendRowAvx2Steps(const std::uint8_t* a, const std::uint8_t* b,
                                                       std::uint8_t* out, std::size_t count,
                                                       int frameNumber)
{
    constexpr std::size_t kStep = 64;
    const __m256i weights = _mm256_set1_epi16(PairedWeights(frameNumber));
    std::size_t i = 0;
    for (; i + kStep <= count; i += kStep) {
        Prefetch<kPrefetches>(a, i + kPrefetchDistance);
        Prefetch<kPrefetches>(b, i + kPrefetchDistance);
        const __m256i a0 = Load256(a + i);
        const __m256i a1 = Load256(a + i + 32);
        const __m256i b0 = Load256(b + i);
        const __m256i b1 = Load256(b + i + 32);
        Store256(out + i, BlendVector(a0, b0, weights));
        Store256(out + i + 32, BlendVector(a1, b1, weights));
    }
    if (i + 32 <= count) {
        Store256(out + i, BlendVector(Load256(a + i), Load256(b + i), weights));
        i += 32;
    }
    if (i + 16 <= count) {
        Store128(out + i, BlendVector(Load128(a + i), Load128(b + i), _mm256_castsi256_si128(weights)));
        i += 16;
    }
    BlendRowScalar(a + i, b + i, out + i, count - i, frameNumber);
}

// The same steps, but the output goes past the caches in whole aligned cache lines
// (non-temporal stores), and the inputs are asked for as data read once. A frame larger than
// the caches would otherwise first read each output line from memory only to overwrite it,
// and push out of the caches what the rest of the program (the window's drawing, above all)
// needs next; both cost more than the blend itself.
// Before the first aligned line, the row's first 64 bytes are stored as usual; everything
// those two stores could overwrite is loaded before them, so a row blended in place still
// reads every byte before it is written. The fence orders the stores before whatever the
// caller does next.
template <Prefetches kPrefetches>
__attribute__((target("avx2"))) void BlendRowAvx2StreamingSteps(const std::uint8_t* a, const std::uint8_t* b,
                                                                std::uint8_t* out, std::size_t count,
                                                                int frameNumber)
{
    constexpr std::size_t kLine = 64;
    const std::size_t head = (kLine - (reinterpret_cast<std::uintptr_t>(out) & (kLine - 1))) & (kLine - 1);
    if (count < head + kLine) {
        BlendRowAvx2Steps<kPrefetches>(a, b, out, count, frameNumber);
        return;
    }
    const __m256i weights = _mm256_set1_epi16(PairedWeights(frameNumber));
    std::size_t i = head;
    __m256i a0 = Load256(a + i);
    __m256i a1 = Load256(a + i + 32);
    __m256i b0 = Load256(b + i);
    __m256i b1 = Load256(b + i + 32);
    if (head != 0) {
        const __m256i first = BlendVector(Load256(a), Load256(b), weights);
        const __m256i second = BlendVector(Load256(a + 32), Load256(b + 32), weights);
        Store256(out, first);
        Store256(out + 32, second);
    }
    for (;;) {
        PrefetchOnce<kPrefetches>(a, i + kPrefetchDistance);
        PrefetchOnce<kPrefetches>(b, i + kPrefetchDistance);
        _mm256_stream_si256(reinterpret_cast<__m256i*>(out + i), BlendVector(a0, b0, weights));
        _mm256_stream_si256(reinterpret_cast<__m256i*>(out + i + 32), BlendVector(a1, b1, weights));
        i += kLine;
        if (i + kLine > count)
            break;
        a0 = Load256(a + i);
        a1 = Load256(a + i + 32);
        b0 = Load256(b + i);
        b1 = Load256(b + i + 32);
    }
    _mm_sfence();
    BlendRowAvx2Steps<kPrefetches>(a + i, b + i, out + i, count - i, frameNumber);
}

}  // namespace

// `out` may be `a` or `b`: each step loads all its input before it stores, and a step never
// reaches back behind bytes already written, so the last partial vector goes to the reference
// rather than overlapping the one before it.
void BlendRowSse2(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* out,
                  std::size_t count, int frameNumber)
{
    constexpr std::size_t kStep = 16;
    const __m128i weightA = _mm_set1_epi16(static_cast<short>(100 - frameNumber));
    const __m128i weightB = _mm_set1_epi16(static_cast<short>(frameNumber));
    std::size_t i = 0;
    for (; i + kStep <= count; i += kStep)
        Store128(out + i, BlendVector(Load128(a + i), Load128(b + i), weightA, weightB));
    BlendRowScalar(a + i, b + i, out + i, count - i, frameNumber);
}

__attribute__((target("avx2"))) void BlendRowAvx2(const std::uint8_t* a, const std::uint8_t* b,
                                                  std::uint8_t* out, std::size_t count,
                                                  int frameNumber)
{
    BlendRowAvx2Steps<Prefetches::Yes>(a, b, out, count, frameNumber);
}

__attribute__((target("avx2"))) void BlendRowAvx2Streaming(const std::uint8_t* a, const std::uint8_t* b,
                                                           std::uint8_t* out, std::size_t count,
                                                           int frameNumber)
{
    BlendRowAvx2StreamingSteps<Prefetches::Yes>(a, b, out, count, frameNumber);
}

__attribute__((target("avx2"))) void BlendRowAvx2WithoutPrefetch(const std::uint8_t* a,
                                                                 const std::uint8_t* b, std::uint8_t* out,
                                                                 std::size_t count, int frameNumber)
{
    BlendRowAvx2Steps<Prefetches::No>(a, b, out, count, frameNumber);
}

__attribute__((target("avx2"))) void BlendRowAvx2StreamingWithoutPrefetch(const std::uint8_t* a,
                                                                          const std::uint8_t* b,
                                                                          std::uint8_t* out, std::size_t count,
                                                                          int frameNumber)
{
    BlendRowAvx2StreamingSteps<Prefetches::No>(a, b, out, count, frameNumber);
}

#else  // not x86-64: the reference does the work.

void BlendRowSse2(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* out,
                  std::size_t count, int frameNumber)
{
    BlendRowScalar(a, b, out, count, frameNumber);
}

void BlendRowAvx2(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* out,
                  std::size_t count, int frameNumber)
{
    BlendRowScalar(a, b, out, count, frameNumber);
}

void BlendRowAvx2Streaming(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* out,
                           std::size_t count, int frameNumber)
{
    BlendRowScalar(a, b, out, count, frameNumber);
}

void BlendRowAvx2WithoutPrefetch(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* out,
                                 std::size_t count, int frameNumber)
{
    BlendRowScalar(a, b, out, count, frameNumber);
}

void BlendRowAvx2StreamingWithoutPrefetch(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* out,
                                          std::size_t count, int frameNumber)
{
    BlendRowScalar(a, b, out, count, frameNumber);
}

#endif

}  // namespace crossfade
