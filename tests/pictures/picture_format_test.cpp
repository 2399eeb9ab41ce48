/*
 * Feeds the starts of real and made-up files to RecognisePicture and checks which table entry
 * comes back and how sure the match is. Recognised trims the bytes and passes them on, and the
 * tests compare the kind of the entry it returns. A null entry means no known format,
 * StartMatch::Yes a whole signature, and StartMatch::PrefixOf a start that ended too soon to tell.
 * The last test walks the table itself, which the lookups by kind depend on.
 */
#include "picture_format.h"

#include "picture_files.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace crossfade::test {
namespace {

const PictureFormat* Recognised(const Bytes& bytes, StartMatch* match = nullptr)
{
    // std::span::first must not be asked for more than the span holds, so a file shorter than
    // kRecogniseBytes is passed whole.
    return RecognisePicture(std::span(bytes).first(std::min(bytes.size(), kRecogniseBytes)), match);
}

TEST(PictureFormat, RecognisesEachFormatByItsFirstBytes)
{
    const Samples picture = Pattern(5, 4, 3, 8);
    struct Case {
        const char* name;
        Bytes file;
        PictureKind kind;
    };
    const Case cases[] = {
        {"Bmp", {'B', 'M', 0, 0, 0, 0}, PictureKind::Bmp},
        {"Png", EncodePng(picture), PictureKind::Png},
        {"Jpeg", EncodeJpeg(picture), PictureKind::Jpeg},
        {"WebP", EncodeWebP(picture), PictureKind::WebP},
        {"TiffLittleEndian", EncodeTiff(picture), PictureKind::Tiff},
        {"TiffBigEndian", EncodeTiff(picture, {.bigEndian = true}), PictureKind::Tiff},
        {"Gif", EncodeGif(PalettePattern(5, 4, 8, false)), PictureKind::Gif},
        {"Heic", EncodeHeif(Pattern(8, 8, 3, 8), false), PictureKind::Heif},
        {"Avif", EncodeHeif(Pattern(8, 8, 3, 8), true), PictureKind::Avif},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        StartMatch match = StartMatch::No;
        const PictureFormat* format = Recognised(row.file, &match);
        // An ASSERT leaves the whole test, not just this row: without it the next line would
        // follow a null pointer.
        ASSERT_NE(format, nullptr);
        EXPECT_EQ(format->kind, row.kind);
        EXPECT_EQ(match, StartMatch::Yes);
    }
}

TEST(PictureFormat, KnowsNoOtherFile)
{
    struct Case {
        const char* name;
        Bytes start;
    };
    // Takes a string_view so that rows with zero bytes can give their length: built from the bare
    // literal, the Mp4 row would end at its first byte and test an empty start.
    const auto text = [](std::string_view s) { return Bytes(s.begin(), s.end()); };
    const Case cases[] = {
        {"Text", text("hello, world\n")},
        {"RiffOfAnotherKind", text(std::string_view("RIFF\x10\0\0\0AVI LIST", 16))},  // a video, not a picture
        {"Mp4", text(std::string_view("\0\0\0\x18" "ftypisom\0\0\x02\0isomiso2", 24))},
        {"SignatureOneByteWrong", text("\x89PNG\r\n\x1a\x0b")},
        {"ZeroBytesThenPng", text(std::string_view("\0\x89PNG\r\n\x1a\n", 9))},
        {"ShortText", text("hi\n")},  // shorter than HEIF's box head, whose size starts with zeros
        {"LargeFirstBox", text(std::string_view("\x01\0\0\0ftypheic", 12))},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Recognised(row.start), nullptr);
    }
}

TEST(PictureFormat, TakesAStartShorterThanASignatureAsThatFormatCut)
{
    StartMatch match = StartMatch::No;
    const PictureFormat* format = Recognised({0x89, 'P', 'N'}, &match);
    ASSERT_NE(format, nullptr);
    EXPECT_EQ(format->kind, PictureKind::Png);
    EXPECT_EQ(match, StartMatch::PrefixOf);
    // Six bytes stop inside the RIFF size field, before the form type at byte 8, so WebP cannot be
    // ruled out yet; the RIFF row above that reaches "AVI " is refused.
    format = Recognised({'R', 'I', 'F', 'F', 1, 2}, &match);
    ASSERT_NE(format, nullptr);
    EXPECT_EQ(format->kind, PictureKind::WebP);
    EXPECT_EQ(match, StartMatch::PrefixOf);
}

TEST(PictureFormat, NamesEveryFormatOnceInTheTable)
{
    std::set<std::string_view> names;
    for (const PictureFormat& format : PictureFormats()) {
        EXPECT_TRUE(names.insert(format.name).second) << format.name;
        EXPECT_FALSE(format.recognisedBy.empty()) << format.name;
        // Compares addresses, not contents: of two entries sharing a kind, FormatOf could return
        // only one, and the other would fail here.
        EXPECT_EQ(&FormatOf(format.kind), &format);
    }
}

}  // namespace
}  // namespace crossfade::test
