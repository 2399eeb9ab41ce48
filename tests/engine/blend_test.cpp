#include <gtest/gtest.h>

#include "bitmap_fill.h"
#include "blend.h"
#include "blend_kernels.h"
#include "cpu_features.h"

#include <algorithm>
#include <cfenv>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace crossfade {
namespace {

using testing::FillRandom;
using testing::StoredBytes;

// The frame's byte worked out in floating point, apart from the integer kernels: s / 100 is
// exact in a double at the ties (q + 0.5 is representable) and far from them elsewhere, and
// nearbyint under the default rounding mode sends the ties to the even neighbour.
std::uint8_t ExpectedByte(int a, int b, int frameNumber)
{
    const int s = (100 - frameNumber) * a + frameNumber * b + 1;
    return static_cast<std::uint8_t>(std::nearbyint(s / 100.0));
}

// ---------------------------------------------------------------------------------------------
// The row kernels, each against the floating-point reference.

struct KernelCase {
    const char* name;
    BlendRowKernel kernel;
    bool (*available)();
};

// Failure messages name the kernel rather than dumping the struct's bytes.
void PrintTo(const KernelCase& kernelCase, std::ostream* os)
{
    *os << kernelCase.name;
}

bool Always()
{
    return true;
}

bool HasSse2()
{
    return GetCpuFeatures().sse2;
}

bool HasAvx2()
{
    return GetCpuFeatures().avx2;
}

// The kernel the program picks for the rest of a split frame and for frames past the caches.
void ChosenToBypassCache(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* out,
                         std::size_t count, int frameNumber)
{
    ChooseRowKernel(CacheUse::BypassCache)(a, b, out, count, frameNumber);
}

const KernelCase kKernels[] = {
    {"Scalar", BlendRowScalar, Always},  // the reference the others must equal
    {"Sse2", BlendRowSse2, HasSse2},
    {"Avx2", BlendRowAvx2, HasAvx2},
    {"Avx2Streaming", BlendRowAvx2Streaming, HasAvx2},
    // The benchmark switch's kernels: a faulty one would make its figure a lie.
    {"Avx2WithoutPrefetch", BlendRowAvx2WithoutPrefetch, HasAvx2},
    {"Avx2StreamingWithoutPrefetch", BlendRowAvx2StreamingWithoutPrefetch, HasAvx2},
    {"BlendRow", BlendRow, Always},  // whichever kernel the program picks on this CPU
    {"ChosenToBypassCache", ChosenToBypassCache, Always},
};

class BlendRowKernel : public ::testing::TestWithParam<KernelCase> {
protected:
    void SetUp() override
    {
        if (!GetParam().available())
            GTEST_SKIP() << GetParam().name << " cannot run on this CPU";
    }

    void Blend(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* out, std::size_t count,
               int frameNumber) const
    {
        GetParam().kernel(a, b, out, count, frameNumber);
    }
};

constexpr std::size_t kPairCount = 256 * 256;
constexpr std::size_t kMaxAlignment = 32;

// Every (a, b) pair once over kPairCount bytes. b changes from each byte to the next as well
// as a, so a kernel that pairs a byte of a with a neighbouring byte of b fails everywhere.
int PairA(std::size_t pair)
{
    return static_cast<int>(pair % 256);
}

int PairB(std::size_t pair)
{
    return static_cast<int>((pair / 256 + 7 * (pair % 256)) % 256);
}

// Expected bytes for every pair at every frame, worked out once for all kernels.
const std::vector<std::uint8_t>& ExpectedForEveryPair(int frameNumber)
{
    static const std::vector<std::vector<std::uint8_t>> table = [] {
        std::vector<std::vector<std::uint8_t>> frames(kLastFrame + 1);
        for (int n = kFirstFrame; n <= kLastFrame; ++n) {
            frames[static_cast<std::size_t>(n)].resize(kPairCount);
            for (std::size_t pair = 0; pair < kPairCount; ++pair)
                frames[static_cast<std::size_t>(n)][pair] = ExpectedByte(PairA(pair), PairB(pair), n);
        }
        return frames;
    }();
    return table[static_cast<std::size_t>(frameNumber)];
}

// Rows are cut into pieces of these lengths, taken in turn: each vector width (16, 32, 64) with
// one byte less and more, so that every kernel runs its vector steps, its partial steps and its
// byte-by-byte tail, and consecutive pieces start at every alignment.
const std::size_t kPieceLengths[] = {1, 2, 15, 16, 17, 31, 32, 33, 47, 48, 49, 63, 64,
                                     65, 95, 96, 97, 127, 128, 129, 200, 1000, 5760, 4099};

// Runs `blend` over [0, kPairCount) in pieces of kPieceLengths.
template <typename BlendPiece>
void InPieces(BlendPiece blend)
{
    std::size_t lengthIndex = 0;
    for (std::size_t start = 0; start < kPairCount;) {
        const std::size_t length =
            std::min(kPieceLengths[lengthIndex++ % std::size(kPieceLengths)], kPairCount - start);
        blend(start, length);
        start += length;
    }
}

// Compares `out` with the expected bytes; reports the first few differences with their inputs.
void ExpectEveryPair(const std::uint8_t* out, int frameNumber)
{
    const std::vector<std::uint8_t>& expected = ExpectedForEveryPair(frameNumber);
    int reported = 0;
    for (std::size_t pair = 0; pair < kPairCount && reported < 8; ++pair) {
        if (out[pair] != expected[pair]) {
            ADD_FAILURE() << "a = " << PairA(pair) << ", b = " << PairB(pair)
                          << ", n = " << frameNumber << ": got " << int{out[pair]} << ", want "
                          << int{expected[pair]};
            ++reported;
        }
    }
}

TEST_P(BlendRowKernel, MatchesTheRoundedQuotientForEveryByteTriple)
{
    ASSERT_EQ(std::fegetround(), FE_TONEAREST) << "the reference needs ties to even";
    std::vector<std::uint8_t> aBuffer(kPairCount + kMaxAlignment);
    std::vector<std::uint8_t> bBuffer(kPairCount + kMaxAlignment);
    std::vector<std::uint8_t> outBuffer(kPairCount + kMaxAlignment);
    for (int n = kFirstFrame; n <= kLastFrame; ++n) {
        // Each frame places the three rows at other offsets, so that they are misaligned both
        // against the vector width and against each other.
        std::uint8_t* a = aBuffer.data() + static_cast<std::size_t>(n) % kMaxAlignment;
        std::uint8_t* b = bBuffer.data() + static_cast<std::size_t>(n * 7) % kMaxAlignment;
        std::uint8_t* out = outBuffer.data() + static_cast<std::size_t>(n * 13 + 5) % kMaxAlignment;
        for (std::size_t pair = 0; pair < kPairCount; ++pair) {
            a[pair] = static_cast<std::uint8_t>(PairA(pair));
            b[pair] = static_cast<std::uint8_t>(PairB(pair));
        }
        InPieces([&](std::size_t start, std::size_t length) {
            Blend(a + start, b + start, out + start, length, n);
        });
        ExpectEveryPair(out, n);
    }
}

TEST_P(BlendRowKernel, BlendsInPlaceOverEitherInput)
{
    const int frames[] = {kFirstFrame, 2, 49, 50, 51, 98, kLastFrame};
    for (const bool overFirst : {true, false}) {
        SCOPED_TRACE(overFirst ? "out is a" : "out is b");
        for (const int n : frames) {
            std::vector<std::uint8_t> a(kPairCount);
            std::vector<std::uint8_t> b(kPairCount);
            for (std::size_t pair = 0; pair < kPairCount; ++pair) {
                a[pair] = static_cast<std::uint8_t>(PairA(pair));
                b[pair] = static_cast<std::uint8_t>(PairB(pair));
            }
            std::uint8_t* out = overFirst ? a.data() : b.data();
            InPieces([&](std::size_t start, std::size_t length) {
                Blend(a.data() + start, b.data() + start, out + start, length, n);
            });
            ExpectEveryPair(out, n);
        }
    }
}

TEST_P(BlendRowKernel, WritesOnlyTheBytesItIsGiven)
{
    constexpr std::size_t kGuard = 64;
    constexpr std::uint8_t kMarker = 0xA5;
    std::mt19937 random(12345);
    for (std::size_t count = 0; count <= 133; ++count) {
        for (std::size_t offset = 0; offset < kMaxAlignment; ++offset) {
            // The inputs end exactly at their last byte, so a read past it is a fault under
            // the sanitize preset; the output sits between marked guards.
            std::vector<std::uint8_t> a(offset + count);
            std::vector<std::uint8_t> b(count + 1);
            for (std::uint8_t& byte : a)
                byte = static_cast<std::uint8_t>(random());
            for (std::uint8_t& byte : b)
                byte = static_cast<std::uint8_t>(random());
            std::vector<std::uint8_t> out(kGuard + offset + count + kGuard, kMarker);
            const int n = static_cast<int>(random() % kLastFrame) + kFirstFrame;

            Blend(a.data() + offset, b.data() + 1, out.data() + kGuard + offset, count, n);

            const std::size_t begin = kGuard + offset;
            for (std::size_t i = 0; i < out.size(); ++i) {
                const bool inside = i >= begin && i < begin + count;
                const std::uint8_t want =
                    inside ? ExpectedByte(a[offset + i - begin], b[1 + i - begin], n) : kMarker;
                ASSERT_EQ(out[i], want) << "count " << count << ", offset " << offset << ", n " << n
                                        << ", byte " << i << (inside ? " inside" : " outside");
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Kernels, BlendRowKernel, ::testing::ValuesIn(kKernels),
                         [](const ::testing::TestParamInfo<KernelCase>& info) {
                             return std::string(info.param.name);
                         });

// Every setting of the benchmark switches, the program's own first.
const BlendSwitches kEverySwitchSetting[] = {
    {true, true},
    {false, true},
    {true, false},
    {false, false},
};

std::string SwitchName(const BlendSwitches& switches)
{
    return std::string(switches.bypassCache ? "bypassCache" : "keepInCache") +
           (switches.prefetch ? ", prefetch" : ", no prefetch");
}

// Frame numbers no run produces go to the reference in every kernel the program picks, so the
// bytes are the reference's for every input: the SIMD kernels' weights would not fit their
// lanes. 0 and 100 are the edges; the vector kernels happen to agree there.
TEST(ChooseRowKernel, GivesTheReferenceBytesForFrameNumbersNoRunProduces)
{
    const int frames[] = {INT_MIN, -7, -1, 0, 100, 101, 150, 1000, INT_MAX};
    std::vector<std::uint8_t> a(kPairCount);
    std::vector<std::uint8_t> b(kPairCount);
    for (std::size_t pair = 0; pair < kPairCount; ++pair) {
        a[pair] = static_cast<std::uint8_t>(PairA(pair));
        b[pair] = static_cast<std::uint8_t>(PairB(pair));
    }
    for (const BlendSwitches& switches : kEverySwitchSetting) {
        const ScopedBlendSwitches scoped(switches);
        SCOPED_TRACE(SwitchName(switches));
        for (const CacheUse cacheUse : {CacheUse::KeepInCache, CacheUse::BypassCache}) {
            SCOPED_TRACE(cacheUse == CacheUse::KeepInCache ? "KeepInCache" : "BypassCache");
            for (const int n : frames) {
                std::vector<std::uint8_t> want(kPairCount);
                std::vector<std::uint8_t> got(kPairCount);
                BlendRowScalar(a.data(), b.data(), want.data(), kPairCount, n);
                ChooseRowKernel(cacheUse)(a.data(), b.data(), got.data(), kPairCount, n);
                ASSERT_EQ(got, want) << "n " << n;
                if (cacheUse == CacheUse::KeepInCache) {
                    BlendRow(a.data(), b.data(), got.data(), kPairCount, n);
                    ASSERT_EQ(got, want) << "BlendRow, n " << n;
                }
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------
// BlendFrame over bitmaps.

// What a frame is checked against, taken before it is blended: the stored bytes of both
// pictures and of the blend, and the part the frame covers (by default the whole blend).
struct FrameCheck {
    std::vector<std::uint8_t> first;
    std::size_t firstStride = 0;
    std::vector<std::uint8_t> second;
    std::size_t secondStride = 0;
    std::vector<std::uint8_t> before;
    int rows = 0;
    std::size_t bytes = 0;

    static FrameCheck Before(const TBitmap& first, const TBitmap& second, const TBitmap& blend)
    {
        return {StoredBytes(first), first.RowStride(), StoredBytes(second), second.RowStride(),
                StoredBytes(blend), blend.Height(), blend.RowPixelBytes()};
    }
};

// Checks `blend` after frame `frameNumber`: the first `rows` rows and `bytes` bytes of each
// row hold the frame of the two pictures, every other byte is as it was.
void ExpectFrame(const FrameCheck& check, const TBitmap& blend, int frameNumber)
{
    const std::vector<std::uint8_t> after = StoredBytes(blend);
    ASSERT_EQ(after.size(), check.before.size());
    const std::size_t stride = blend.RowStride();
    for (std::size_t i = 0; i < after.size(); ++i) {
        const int y = static_cast<int>(i / stride);
        const std::size_t x = i % stride;
        const std::size_t row = static_cast<std::size_t>(y);
        const std::uint8_t want =
            y < check.rows && x < check.bytes
                ? ExpectedByte(check.first[row * check.firstStride + x], check.second[row * check.secondStride + x],
                               frameNumber)
                : check.before[i];
        ASSERT_EQ(after[i], want) << "row " << y << ", byte " << x << ", n " << frameNumber;
    }
}

TEST(BlendFrame, GivesTheWorkedValues)
{
    struct Case {
        const char* name;
        std::uint8_t a;
        std::uint8_t b;
        int frameNumber;
        std::uint8_t expected;
    };
    const Case cases[] = {
        {"BlackToWhiteFirstFrame", 0, 255, 1, 3},      // 2.56
        {"BlackToWhiteMiddleFrame", 0, 255, 50, 128},  // 127.51
        {"BlackToWhiteLastFrame", 0, 255, 99, 252},    // 252.46
        {"WhiteToBlackFirstFrame", 255, 0, 1, 252},
        {"WhiteToBlackLastFrame", 255, 0, 99, 3},
        {"TieAtZeroPointFiveGoesDown", 0, 1, 49, 0},   // s = 50
        {"JustAboveATieGoesUp", 0, 1, 50, 1},          // s = 51
        {"TieAtOnePointFiveGoesUp", 1, 2, 49, 2},      // s = 150
        {"TieAt253PointFiveGoesUp", 254, 253, 51, 254},   // s = 25350
        {"TieAt254PointFiveGoesDown", 255, 254, 51, 254},  // s = 25450
        {"WhiteStaysWhite", 255, 255, 50, 255},        // s = 25501, the largest
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // 37 pixels give rows of 111 bytes: vector steps and a tail in every kernel.
        const TBitmap first(37, 3, TPixelFormat::pf24bit, c.a);
        const TBitmap second(37, 3, TPixelFormat::pf24bit, c.b);
        TBitmap blend(37, 3, TPixelFormat::pf24bit, 0x5A);
        BlendFrame(first, second, c.frameNumber, blend);
        for (int y = 0; y < blend.Height(); ++y)
            for (std::size_t i = 0; i < blend.RowPixelBytes(); ++i)
                ASSERT_EQ(int{blend.ScanLine(y)[i]}, int{c.expected}) << "row " << y << ", byte " << i;
    }
}

TEST(BlendFrame, GivesThePictureAtEveryFrameWhenBothPicturesAreIt)
{
    TBitmap picture(61, 7, TPixelFormat::pf24bit);
    FillRandom(picture, 7);
    const TBitmap copy = picture;
    TBitmap blend(61, 7, TPixelFormat::pf24bit);
    for (int n = kFirstFrame; n <= kLastFrame; ++n) {
        BlendFrame(picture, copy, n, blend);
        ASSERT_EQ(StoredBytes(blend), StoredBytes(picture)) << "n " << n;
    }
}

TEST(BlendFrame, Blends16BitPixelsByteByByte)
{
    // Bytes are blended, not the 5-6-5 channels: blue 0x001F into red 0xF800 gives the low
    // byte 31 -> 0 at 15.51, so 16, and the high byte 0 -> 248 at 124.01, so 124: the word
    // 0x7C10, whose green neither picture has.
    TBitmap first(3, 2, TPixelFormat::pf16bit);
    TBitmap second(3, 2, TPixelFormat::pf16bit);
    for (int y = 0; y < 2; ++y) {
        for (std::size_t x = 0; x < 3; ++x) {
            first.ScanLine(y)[2 * x] = 0x1F;
            first.ScanLine(y)[2 * x + 1] = 0x00;
            second.ScanLine(y)[2 * x] = 0x00;
            second.ScanLine(y)[2 * x + 1] = 0xF8;
        }
    }
    TBitmap blend(3, 2, TPixelFormat::pf16bit);
    BlendFrame(first, second, 50, blend);
    for (int y = 0; y < 2; ++y) {
        for (std::size_t x = 0; x < 3; ++x) {
            const std::uint8_t* pixel = blend.ScanLine(y) + 2 * x;
            EXPECT_EQ(pixel[0] | pixel[1] << 8, 0x7C10) << "row " << y << ", pixel " << x;
        }
    }
}

TEST(BlendFrame, BlendsEveryPixelByteAndNoPaddingInEveryShape)
{
    struct Case {
        const char* name;
        int width;
        int height;
        TPixelFormat format;
    };
    const Case cases[] = {
        {"OnePixel", 1, 1, TPixelFormat::pf24bit},
        {"OnePixelWide24Bit", 1, 9, TPixelFormat::pf24bit},  // 3 bytes and 1 of padding a row
        {"OnePixelWide16Bit", 1, 9, TPixelFormat::pf16bit},  // 2 bytes and 2 of padding
        {"OneRowHigh24Bit", 131, 1, TPixelFormat::pf24bit},
        {"OneRowHigh16Bit", 131, 1, TPixelFormat::pf16bit},
        {"ThreePaddingBytes24Bit", 23, 5, TPixelFormat::pf24bit},  // 69 bytes in 72
        {"TwoPaddingBytes16Bit", 41, 5, TPixelFormat::pf16bit},    // 82 bytes in 84
        {"NoPadding24Bit", 64, 4, TPixelFormat::pf24bit},          // 192 bytes, whole vectors
        {"FullHdRows", 1920, 3, TPixelFormat::pf24bit},
    };
    constexpr std::uint8_t kMarker = 0xA5;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TBitmap first(c.width, c.height, c.format);
        TBitmap second(c.width, c.height, c.format);
        TBitmap blend(c.width, c.height, c.format);
        // Inputs' padding differs from the marker, so blending padding would show either way.
        FillRandom(first, 1, 0x11);
        FillRandom(second, 2, 0x22);
        FillRandom(blend, 3, kMarker);
        for (const int n : {kFirstFrame, 50, kLastFrame}) {
            const FrameCheck check = FrameCheck::Before(first, second, blend);
            BlendFrame(first, second, n, blend);
            ExpectFrame(check, blend, n);
        }
    }
}

// The blend may be either picture, a frame in place; and frames past the cache size are
// stored around the caches: the same bytes, rows that start at every alignment (8,193 bytes of
// pixels in rows of 8,196), in place too.
TEST(BlendFrame, BlendsInPlaceAndPastTheCachesAlike)
{
    enum class Into { Separate, First, Second };
    struct Case {
        const char* name;
        int width;
        int height;
        Into into;
    };
    const Case cases[] = {
        {"IntoThePictureOne", 45, 4, Into::First},
        {"IntoThePictureTwo", 45, 4, Into::Second},
        {"LargerThanTheCaches", 2731, 1100, Into::Separate},
        {"LargerThanTheCachesIntoThePictureOne", 2731, 1100, Into::First},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TBitmap first(c.width, c.height, TPixelFormat::pf24bit);
        TBitmap second(c.width, c.height, TPixelFormat::pf24bit);
        TBitmap separate(c.width, c.height, TPixelFormat::pf24bit);
        FillRandom(first, 9, 0x11);
        FillRandom(second, 10, 0x22);
        FillRandom(separate, 11, 0xA5);
        TBitmap& blend = c.into == Into::First ? first : c.into == Into::Second ? second : separate;
        const FrameCheck check = FrameCheck::Before(first, second, blend);
        BlendFrame(first, second, 37, blend);
        ExpectFrame(check, blend, 37);
    }
}

// The switches only change how the bytes are stored and fetched: below the caches and above
// them, every setting gives the reference's frame, padding untouched.
TEST(BlendFrame, GivesTheSameBytesUnderEveryBenchmarkSwitch)
{
    ASSERT_TRUE(GetBlendSwitches().bypassCache && GetBlendSwitches().prefetch)
        << "the program runs with every piece on";
    struct Case {
        const char* name;
        int width;
        int height;
    };
    const Case cases[] = {
        {"KeptInTheCache", 61, 7},
        {"LargerThanTheCaches", 2731, 1100},  // rows of 8,193 bytes: every alignment
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TBitmap first(c.width, c.height, TPixelFormat::pf24bit);
        TBitmap second(c.width, c.height, TPixelFormat::pf24bit);
        FillRandom(first, 12, 0x11);
        FillRandom(second, 13, 0x22);
        TBitmap reference(c.width, c.height, TPixelFormat::pf24bit);
        FillRandom(reference, 14, 0xA5);
        TBitmap blend = reference;
        BlendFrameWith(BlendRowScalar, first, second, 42, reference);
        for (const BlendSwitches& switches : kEverySwitchSetting) {
            const ScopedBlendSwitches scoped(switches);
            SCOPED_TRACE(SwitchName(switches));
            BlendFrame(first, second, 42, blend);
            ASSERT_EQ(StoredBytes(blend), StoredBytes(reference));
        }
    }
}

TEST(FramePieces, StoresAsTheFramesSizeCallsFor)
{
    struct Case {
        const char* name;
        int width;
        int height;
        TPixelFormat format;
        CacheUse expected;
    };
    // Sizes count both pictures and the frame.
    const Case cases[] = {
        {"Small", 64, 4, TPixelFormat::pf24bit, CacheUse::KeepInCache},
        {"Empty", 0, 0, TPixelFormat::pf24bit, CacheUse::KeepInCache},
        {"FullHd", 1920, 1080, TPixelFormat::pf24bit, CacheUse::KeepInCache},  // 19 MB
        {"Uhd", 3840, 2160, TPixelFormat::pf24bit, CacheUse::BypassCache},     // 75 MB
        {"Uhd16Bit", 3840, 2160, TPixelFormat::pf16bit, CacheUse::BypassCache},  // 50 MB
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TBitmap first(c.width, c.height, c.format);
        const TBitmap second(c.width, c.height, c.format);
        TBitmap blend(c.width, c.height, c.format);
        const FramePieces pieces(first, second, blend);
        EXPECT_EQ(pieces.FrameCacheUse(), c.expected);
    }
}

TEST(BlendFrame, BlendsOnlyWhereAllThreeBitmapsOverlap)
{
    struct Shape {
        int width;
        int height;
        TPixelFormat format;
    };
    struct Case {
        const char* name;
        Shape first;
        Shape second;
        Shape blend;
    };
    constexpr TPixelFormat k16 = TPixelFormat::pf16bit;
    constexpr TPixelFormat k24 = TPixelFormat::pf24bit;
    const Case cases[] = {
        {"BlendIsSmallest", {50, 8, k24}, {50, 8, k24}, {21, 5, k24}},
        {"FirstIsNarrowestSecondShortest", {11, 9, k24}, {40, 3, k24}, {40, 9, k24}},
        {"SecondIsNarrowest", {40, 6, k24}, {9, 6, k24}, {40, 6, k24}},
        // 33 pixels of 16 bits are 66 bytes, fewer than the 75 of 25 pixels of 24 bits.
        {"FormatsDiffer", {25, 7, k24}, {33, 7, k16}, {25, 7, k24}},
        {"BlendIn16BitIsShortest", {30, 7, k24}, {30, 7, k24}, {60, 2, k16}},
        {"OneRowTallerBlend", {17, 4, k16}, {17, 4, k16}, {17, 5, k16}},
        {"FirstIsEmpty", {0, 0, k24}, {20, 4, k24}, {20, 4, k24}},
        {"BlendHasNoRows", {20, 4, k24}, {20, 4, k24}, {20, 0, k24}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TBitmap first(c.first.width, c.first.height, c.first.format);
        TBitmap second(c.second.width, c.second.height, c.second.format);
        TBitmap blend(c.blend.width, c.blend.height, c.blend.format);
        FillRandom(first, 6, 0x11);
        FillRandom(second, 7, 0x22);
        FillRandom(blend, 8, 0xA5);
        FrameCheck check = FrameCheck::Before(first, second, blend);
        check.rows = std::min({first.Height(), second.Height(), blend.Height()});
        check.bytes = std::min({first.RowPixelBytes(), second.RowPixelBytes(), blend.RowPixelBytes()});

        BlendFrame(first, second, 61, blend);

        ExpectFrame(check, blend, 61);
        EXPECT_EQ(StoredBytes(first), check.first);
        EXPECT_EQ(StoredBytes(second), check.second);
    }
}

TEST(BlendFrame, LeavesABitmapThatSharedTheBlendPixelsUnchanged)
{
    enum class SharesWith { Copy, First, Second };
    struct Case {
        const char* name;
        SharesWith sharesWith;
    };
    const Case cases[] = {
        {"ACopyOfTheBlend", SharesWith::Copy},
        {"FirstPicture", SharesWith::First},  // a run may start with the blend slot holding a picture
        {"SecondPicture", SharesWith::Second},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TBitmap first(70, 3, TPixelFormat::pf24bit);
        TBitmap second(70, 3, TPixelFormat::pf24bit);
        FillRandom(first, 9);
        FillRandom(second, 10);
        TBitmap other(70, 3, TPixelFormat::pf24bit);
        FillRandom(other, 11);
        TBitmap& shared =
            c.sharesWith == SharesWith::First ? first : c.sharesWith == SharesWith::Second ? second : other;
        TBitmap blend = shared;
        ASSERT_TRUE(blend.SharesPixelsWith(shared));
        const FrameCheck check = FrameCheck::Before(first, second, shared);

        BlendFrame(first, second, 25, blend);

        EXPECT_FALSE(blend.SharesPixelsWith(shared));
        EXPECT_EQ(StoredBytes(shared), check.before);
        ExpectFrame(check, blend, 25);
    }
}

}  // namespace
}  // namespace crossfade
