#include "byte_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

namespace crossfade {
namespace {

TEST(ByteWriter, PutsEachFieldLittleEndianAtTheEnd)
{
    struct Case {
        const char* name;
        std::function<void(ByteWriter&)> put;
        std::vector<std::uint8_t> bytes;
    };
    const Case kCases[] = {
        {"U8", [](ByteWriter& out) { out.PutU8(0xA5); }, {0xA5}},
        {"U16", [](ByteWriter& out) { out.PutU16Le(0x1234); }, {0x34, 0x12}},
        // The WebP container's sizes: three bytes, the low one first.
        {"U24", [](ByteWriter& out) { out.PutU24Le(0x123456); }, {0x56, 0x34, 0x12}},
        {"U24Largest", [](ByteWriter& out) { out.PutU24Le(0xFFFFFF); }, {0xFF, 0xFF, 0xFF}},
        // A value past 24 bits keeps its low three bytes; nothing spills into the next field.
        {"U24DropsTheHighByte", [](ByteWriter& out) { out.PutU24Le(0xAB123456); }, {0x56, 0x34, 0x12}},
        {"U32", [](ByteWriter& out) { out.PutU32Le(0x12345678); }, {0x78, 0x56, 0x34, 0x12}},
        {"I16Negative", [](ByteWriter& out) { out.PutI16Le(-2); }, {0xFE, 0xFF}},
        {"I32Least", [](ByteWriter& out) { out.PutI32Le(std::numeric_limits<std::int32_t>::min()); },
         {0x00, 0x00, 0x00, 0x80}},
        // Four characters in the order they are spelt, without the literal's terminating zero.
        {"FourCc", [](ByteWriter& out) { out.PutFourCc("RIFF"); }, {'R', 'I', 'F', 'F'}},
        {"Bytes", [](ByteWriter& out) { out.PutBytes(std::vector<std::uint8_t>{1, 2, 3}); }, {1, 2, 3}},
    };
    for (const Case& row : kCases) {
        SCOPED_TRACE(row.name);
        ByteWriter out;
        out.PutU8(0xEE);  // what is already there stays, and the field follows it
        row.put(out);
        std::vector<std::uint8_t> expected{0xEE};
        expected.insert(expected.end(), row.bytes.begin(), row.bytes.end());
        EXPECT_EQ(out.Bytes(), expected);
        EXPECT_EQ(out.Size(), expected.size());
    }
}

}  // namespace
}  // namespace crossfade
