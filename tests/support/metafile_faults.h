/*
 * Builds two tables of broken metafiles, one for each format, by taking a builder's valid file and
 * changing what one case is about. Each row pairs the bytes with the cause a reader must give for
 * them. The files are built in memory anew on each call, so nothing is shared between tests and no
 * call has to come first.
 */
#pragma once

// Metafiles their readers refuse, each with the cause that refuses it: the checks of a
// file's layout (tests/platform/emf_layout_test.cpp, wmf_layout_test.cpp) and the readers
// that draw it (tests/platform_qt/metafile_picture_test.cpp) are held to the same tables.

#include "metafile.h"
#include "picture_builders.h"

#include <cstddef>
#include <vector>

namespace crossfade::test {

struct MetafileFaultCase {
    // Unique within one table only: "Empty" and "CutInsideARecord", among others, stand in both.
    const char* name;
    Bytes file;
    MetafileFault fault;
};

// Setters change the field and not the layout: HeaderSize(84) still leaves 108 header bytes in the
// file, so the number alone is wrong. CutAfter likewise leaves the header's file size at the uncut
// length.
inline std::vector<MetafileFaultCase> BadEmfFiles()
{
    // 200 bytes: the 108 of the header and 92 of records. Cutting 6 leaves 194, which falls inside
    // the 20-byte end record that starts at 180. Measured from a default build, so the cut follows
    // if the builder's defaults change.
    const std::size_t wholeFile = EmfBytes().Build().size();
    return {
        {"Empty",                       {},                                        MetafileFault::Truncated},
        {"FirstRecordNotTheHeader",     EmfBytes().RecordType(2).Build(),          MetafileFault::BadRecordType},
        {"HeaderBelowItsFixedPart",     EmfBytes().HeaderSize(84).Build(),         MetafileFault::BadHeaderSize},
        {"HeaderSizeNotFourBytesEach",  EmfBytes().HeaderSize(110).Build(),        MetafileFault::BadHeaderSize},
        {"HeaderLongerThanTheFile",     EmfBytes().HeaderSize(4096).Build(),       MetafileFault::BadHeaderSize},
        {"SignatureMissing",            EmfBytes().Signature(0x20464D45).Build(),  MetafileFault::BadSignature},
        {"CutInsideTheHeader",          EmfBytes().CutAfter(60).Build(),           MetafileFault::Truncated},
        {"CutInsideARecord",            EmfBytes().CutAfter(wholeFile - 6).Build(), MetafileFault::Truncated},
        {"FileShorterThanItsHeaderSays", EmfBytes().ExtraFileBytes(64).Build(),    MetafileFault::Truncated},
        {"RecordBelowItsPrefix",        EmfBytes().Record(10, 4).Build(),          MetafileFault::BadRecord},
        {"RecordSizeNotFourBytesEach",  EmfBytes().Record(10, 10).Build(),         MetafileFault::BadRecord},
        {"RecordPastTheFileSize",       EmfBytes().Record(10, 4096).Build(),       MetafileFault::Truncated},
        {"NoEndOfFileRecord",           EmfBytes().NoEndRecord().Build(),          MetafileFault::Truncated},
        // Neither a frame with a device nor bounds that hold a pixel.
        {"NoFrameAndNoBounds",  EmfBytes().Frame({0, 0, 0, 0}).Bounds({10, 10, 5, 5}).Build(), MetafileFault::BadFrame},
    };
}

// Sizes here count 16-bit words. The default metafile has 52 after its placeable header, so
// ExtraFileWords(100) claims 152. A record's size and function take 3 words, so a size of 2 is too
// small; 3 is enough for those but leaves a window record (0x020C) no room for its point.
inline std::vector<MetafileFaultCase> BadWmfFiles()
{
    // 126 bytes: 22 placeable, 18 header, 86 of records. Cutting 3 halves the 6-byte end record.
    // The fixed cuts below land at 10, inside the placeable header, and at 30, inside the metafile
    // header.
    const std::size_t wholeFile = WmfBytes().Build().size();
    return {
        {"Empty",                        {},                                              MetafileFault::Truncated},
        {"TypeThree",                    WmfBytes().Type(3).Build(),                      MetafileFault::BadType},
        {"StandardTypeThree",            WmfBytes().NoPlaceable().Type(3).Build(),        MetafileFault::BadType},
        {"HeaderOfTenWords",             WmfBytes().HeaderWords(10).Build(),              MetafileFault::BadHeaderSize},
        {"VersionTwo",                   WmfBytes().Version(0x0200).Build(),              MetafileFault::BadVersion},
        {"FileSmallerThanItsHeader",     WmfBytes().FileWords(8).Build(),                 MetafileFault::BadHeaderSize},
        {"FileShorterThanItsWordCount",  WmfBytes().ExtraFileWords(100).Build(),          MetafileFault::Truncated},
        {"PlaceableBoxWithoutWidth",     WmfBytes().Placeable({50, 0, 50, 100}, 96).Build(), MetafileFault::BadFrame},
        {"PlaceableBoxWithoutHeight",    WmfBytes().Placeable({0, 70, 200, 70}, 96).Build(), MetafileFault::BadFrame},
        {"ZeroUnitsPerInch",             WmfBytes().Placeable({0, 0, 200, 100}, 0).Build(), MetafileFault::BadUnitsPerInch},
        {"CutInsidePlaceableHeader",     WmfBytes().CutAfter(10).Build(),                 MetafileFault::Truncated},
        {"CutInsideMetafileHeader",      WmfBytes().CutAfter(30).Build(),                 MetafileFault::Truncated},
        {"CutInsideARecord",             WmfBytes().CutAfter(wholeFile - 3).Build(),      MetafileFault::Truncated},
        {"RecordBelowItsPrefix",         WmfBytes().Record(2, 0x0001, 0).Build(),         MetafileFault::BadRecord},
        {"RecordPastTheWordCount",       WmfBytes().Record(1000, 0x0001, 0).Build(),      MetafileFault::Truncated},
        {"WindowRecordWithoutPoint",     WmfBytes().Record(3, 0x020C, 0).Build(),         MetafileFault::BadRecord},
        {"NoEndOfFileRecord",            WmfBytes().NoEndRecord().Build(),                MetafileFault::Truncated},
    };
}

}  // namespace crossfade::test
