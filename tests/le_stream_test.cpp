// SPDX-License-Identifier: MIT
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "le_stream.h"
#include "test_bytes.h"

namespace
{

using harness::Bytes;
using harness::contents_of;
using harness::stream_with;

// Checks the little-endian field functions on streams and on plain byte arrays. Each stream test
// makes its own stream from literal bytes, reads or writes at the current position, compares, and
// closes it. The reading table also fixes what a short field gives: each byte past the end counts
// as 0xFF, and only the end-of-file flag tells that from a field that really holds 0xFF bytes. The
// text made here names a row's bytes in failure messages.
std::string hex(const Bytes &bytes)
{
	std::string text;
	// Two digits, a space and the terminator fill these four bytes exactly.
	char byte[4];
	for (const unsigned char b : bytes) {
		(void)std::snprintf(byte, sizeof byte, "%02x ", b);
		text += byte;
	}
	return text.empty() ? "(empty)" : text;
}

struct ReadCase {
	int width; // 16: read_le16, 32: read_le32
	Bytes bytes;
	// The expected result of a short read too: the single byte 0x28 read as 16 bits gives 0xFF28,
	// its missing high byte being 0xFF.
	std::uint32_t value;
	bool at_end; // the read ran past the last byte
};

void PrintTo(const ReadCase &c, std::ostream *os)
{
	*os << "le" << c.width << " " << hex(c.bytes);
}

class ReadLe : public ::testing::TestWithParam<ReadCase>
{
};

TEST_P(ReadLe, ValueAndPosition)
{
	const ReadCase &c = GetParam();
	std::FILE *fp = stream_with(c.bytes);
	ASSERT_NE(fp, nullptr);
	// Both widths are compared in 32 bits, so a 16-bit 0xFFFF must arrive as 0x0000FFFF, with no
	// sign spread into the upper half.
	const std::uint32_t value = c.width == 16 ? read_le16(fp) : read_le32(fp);
	EXPECT_EQ(value, c.value);
	EXPECT_EQ(std::feof(fp) != 0, c.at_end);
	// The position is checked only for a whole field: 16 / 8 = 2 bytes or 32 / 8 = 4.
	if (!c.at_end) {
		EXPECT_EQ(std::ftell(fp), c.width / 8);
	}
	(void)std::fclose(fp);
}

// The rows with a spare last byte, 0x99 or 0xAA, show that a read stops at its own width and
// leaves what follows.
INSTANTIATE_TEST_SUITE_P(
    Fields, ReadLe,
    ::testing::Values(ReadCase{16, {0x01, 0x00}, 1, false}, ReadCase{16, {0x28, 0x00}, 40, false},
                      ReadCase{16, {0x00, 0x01}, 256, false},
                      ReadCase{16, {0x34, 0x12, 0x99}, 0x1234, false},
                      ReadCase{16, {0xFF, 0xFF}, 0xFFFF, false}, ReadCase{16, {0x28}, 0xFF28, true},
                      ReadCase{16, {}, 0xFFFF, true},
                      ReadCase{32, {0x00, 0x00, 0x00, 0x04}, 0x04000000, false},
                      ReadCase{32, {0x04, 0x00, 0x00, 0x00}, 4, false},
                      ReadCase{32, {0x78, 0x56, 0x34, 0x12}, 0x12345678, false},
                      ReadCase{32, {0x00, 0x02, 0x00, 0x05, 0xAA}, 0x05000200, false},
                      ReadCase{32, {0x00, 0x00, 0x00}, 0xFF000000, true},
                      ReadCase{32, {0x28}, 0xFFFFFF28, true}, ReadCase{32, {}, 0xFFFFFFFF, true}));

TEST(ReadLe, ConsecutiveFieldsFollowEachOther)
{
	std::FILE *fp = stream_with({0x01, 0x00, 0x28, 0x00, 0x01, 0x00, 0x00, 0x00});
	ASSERT_NE(fp, nullptr);
	EXPECT_EQ(read_le16(fp), 1);
	EXPECT_EQ(read_le16(fp), 40);
	EXPECT_EQ(read_le32(fp), 1U);
	// The fields before took 2 + 2 + 4 of the 8 bytes, so this read finds none left.
	EXPECT_EQ(read_le16(fp), 0xFFFF);
	(void)std::fclose(fp);
}

struct WriteCase {
	std::uint32_t value;
	Bytes bytes;
};

void PrintTo(const WriteCase &c, std::ostream *os)
{
	*os << std::hex << c.value;
}

class WriteLe32 : public ::testing::TestWithParam<WriteCase>
{
};

TEST_P(WriteLe32, BytesLeastSignificantFirst)
{
	const WriteCase &c = GetParam();
	std::FILE *fp = stream_with({});
	ASSERT_NE(fp, nullptr);
	write_le32(c.value, fp);
	EXPECT_EQ(std::ftell(fp), 4);
	EXPECT_EQ(contents_of(fp), c.bytes);
	(void)std::fclose(fp);
}

INSTANTIATE_TEST_SUITE_P(Fields, WriteLe32,
                         ::testing::Values(WriteCase{0x04000000, {0x00, 0x00, 0x00, 0x04}},
                                           WriteCase{1, {0x01, 0x00, 0x00, 0x00}},
                                           WriteCase{0x12345678, {0x78, 0x56, 0x34, 0x12}},
                                           WriteCase{0xFFFFFFFF, {0xFF, 0xFF, 0xFF, 0xFF}}));

TEST(WriteLe32Over, ReplacesOnlyTheFourBytesAtThePosition)
{
	std::FILE *fp = stream_with({0xAA, 0x00, 0x02, 0x00, 0x05, 0xBB});
	ASSERT_NE(fp, nullptr);
	// The write starts one byte in, so 0xAA before and 0xBB after the field reveal a write at the
	// wrong place or of the wrong length.
	ASSERT_EQ(std::fseek(fp, 1, SEEK_SET), 0);
	write_le32(0x04000000, fp);
	EXPECT_EQ(contents_of(fp), (Bytes{0xAA, 0x00, 0x00, 0x00, 0x04, 0xBB}));
	(void)std::fclose(fp);
}

// The same fields in bytes already read: the top bit of each byte is no
// sign.
TEST(FieldsInBytes, LeastSignificantFirst)
{
	const unsigned char bytes[] = {0x28, 0x00, 0x00, 0x04, 0x80, 0xFF, 0xFF, 0xFF};
	EXPECT_EQ(le16_at(bytes), 40);
	EXPECT_EQ(le32_at(bytes), 0x04000028U);
	// Starts at an odd offset and pairs 0x04 with 0x80, so it needs neither alignment nor a field
	// boundary.
	EXPECT_EQ(le16_at(bytes + 3), 0x8004);
	EXPECT_EQ(le32_at(bytes + 4), 0xFFFFFF80U);
}

} // namespace
