// SPDX-License-Identifier: MIT
// In-process: what stamp_check() says of the bytes at a stream position, and
// the four bytes stamp_patch() writes. Every command that stamps makes this
// one decision, so a change to it shows here first.

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"
#include "platform.h"
#include "stamp.h"

namespace
{

using namespace harness;

// The header of an object to stamp: an ARM relocatable object at version 5.
const Bytes v5 = elf32_header(1, 40, 0x05000000);

// Where a header of `length` bytes, all that is there, must stop.
stamp_outcome outcome_of_prefix(std::size_t length)
{
	if (length < 4)
		return stamp_not_elf; // "ELF" is bytes 1..3
	if (length < 20)
		return stamp_not_arm; // e_type and e_machine not whole: 0xFF fills them
	if (length < 40)
		return stamp_truncated;
	return stamp_needed;
}

struct Checked {
	stamp_outcome outcome;
	ElfHeader hdr;
	long position; // where the stream stands afterwards
};

// stamp_check() on `bytes` from offset `at`, with `size` bytes its own.
Checked check(const Bytes &bytes, long at, std::uint64_t size)
{
	Checked c{stamp_read_error, {}, -1};
	std::FILE *fp = stream_with(bytes);
	if (fp == nullptr || std::fseek(fp, at, SEEK_SET) != 0) {
		ADD_FAILURE() << "no stream";
		return c;
	}
	c.outcome = stamp_check(fp, size, &c.hdr);
	c.position = std::ftell(fp);
	(void)std::fclose(fp);
	return c;
}

// stamp_judge() on `available` bytes already read of an object of
// `object_size`.
Checked judge(const unsigned char *bytes, std::size_t available, std::uint64_t object_size)
{
	Checked c{stamp_read_error, {}, 0};
	c.outcome = stamp_judge(bytes, available, object_size, &c.hdr);
	return c;
}

// A file that ends inside the header, and an archive member of the same
// length with the next member's bytes behind it, read as the same
// outcome and the same fields, from the stream and from bytes already
// read: what follows a member never completes it.
TEST(StampCheck, EveryPrefixOfAHeaderAsAFileAndAsAMember)
{
	const Bytes next = elf32_header(1, 40, 0x04000000);
	for (std::size_t length = 0; length <= v5.size(); ++length) {
		SCOPED_TRACE("length " + std::to_string(length));
		const Bytes file(v5.begin(), v5.begin() + static_cast<long>(length));
		const Bytes member =
		    joined({{'!', '<', 'a', 'r', 'c', 'h', '>', '\n'}, file, next});

		const Checked to_end = check(file, 0, stamp_to_end);
		const Checked sized = check(file, 0, length);
		const Checked inside = check(member, 8, length);

		// The same bytes already read: all there are, or the header's
		// worth with the next member's behind.
		const Checked judged = judge(file.data(), file.size(), length);
		const Checked judged_inside = judge(member.data() + 8, stamp_header_size, length);

		EXPECT_EQ(to_end.outcome, outcome_of_prefix(length));
		for (const Checked *other : {&sized, &inside, &judged, &judged_inside}) {
			EXPECT_EQ(other->outcome, to_end.outcome);
			if (to_end.outcome == stamp_not_elf)
				continue; // nothing past e_ident was read
			EXPECT_EQ(other->hdr.e_type, to_end.hdr.e_type);
			EXPECT_EQ(other->hdr.e_machine, to_end.hdr.e_machine);
			EXPECT_EQ(other->hdr.e_flags, to_end.hdr.e_flags);
		}
	}
}

// The fields of a short header read with 0xFF in the bytes that are not
// there, and in every more significant one.
TEST(StampCheck, MissingBytesReadAsAllBitsSet)
{
	const Checked machine_cut = check(Bytes(v5.begin(), v5.begin() + 19), 0, stamp_to_end);
	EXPECT_EQ(machine_cut.hdr.e_type, 1);
	EXPECT_EQ(machine_cut.hdr.e_machine, 0xFF28);
	const Bytes member(v5.begin(), v5.begin() + 38);
	const Bytes then_more = joined({member, {0x00, 0x04, 0x00, 0x00}});
	const Checked flags_cut = check(then_more, 0, member.size());
	EXPECT_EQ(flags_cut.outcome, stamp_truncated);
	EXPECT_EQ(flags_cut.hdr.e_flags, 0xFFFF0000U);
}

struct HeaderCase {
	const char *name;
	Bytes bytes;
	stamp_outcome outcome;
};

void PrintTo(const HeaderCase &c, std::ostream *os)
{
	*os << c.name;
}

Bytes with_byte(Bytes bytes, std::size_t at, unsigned char value)
{
	bytes[at] = value;
	return bytes;
}

class Headers : public ::testing::TestWithParam<HeaderCase>
{
};

// The whole word decides: only exactly 0x04000000 is done.
TEST_P(Headers, Outcome)
{
	const HeaderCase &c = GetParam();
	const Checked got = check(c.bytes, 0, c.bytes.size());
	EXPECT_EQ(got.outcome, c.outcome);
	ElfHeader hdr{};
	EXPECT_EQ(stamp_judge(c.bytes.data(), c.bytes.size(), c.bytes.size(), &hdr), c.outcome);
	if (got.outcome == stamp_needed || got.outcome == stamp_already) {
		EXPECT_EQ(got.position, 40) << "stamp_patch() moves back from just past e_flags";
	}
}

const HeaderCase header_cases[] = {
    {"version_5", v5, stamp_needed},
    {"version_5_hard_float", elf32_header(1, 40, 0x05000400), stamp_needed},
    {"version_2", elf32_header(1, 40, 0x02000000), stamp_needed},
    {"no_version", elf32_header(1, 40, 0), stamp_needed},
    {"version_4_with_a_lower_bit", elf32_header(1, 40, 0x04000001), stamp_needed},
    {"version_4", elf32_header(1, 40, 0x04000000), stamp_already},
    {"byte_0_not_0x7f", with_byte(v5, 0, 0), stamp_needed},
    {"lower_case_elf", with_byte(v5, 1, 'e'), stamp_not_elf},
    {"executable", elf32_header(2, 40, 0x05000000), stamp_not_arm},
    {"shared_object", elf32_header(3, 40, 0x05000000), stamp_not_arm},
    {"aarch64", elf32_header(1, 183, 0x05000000), stamp_not_arm},
    {"x86", elf32_header(1, 3, 0), stamp_not_arm},
    // Type and machine stored most significant byte first.
    {"big_endian", elf32_header(0x0100, 0x2800, 0x00000005), stamp_not_arm},
};

INSTANTIATE_TEST_SUITE_P(Kinds, Headers, ::testing::ValuesIn(header_cases),
                         [](const auto &info) { return std::string(info.param.name); });

// The version 5 header in a stream of the given mode, over a file that is
// gone once the stream is closed.
std::FILE *header_in_a_stream_opened(const char *mode)
{
	std::FILE *source = stream_with(v5);
	if (source == nullptr)
		return nullptr;
	std::FILE *fp = fdopen(dup(fileno(source)), mode);
	(void)std::fclose(source);
	return fp;
}

// A stream that cannot be read is no verdict on the file.
TEST(StampCheck, UnreadableStreamIsAReadError)
{
	std::FILE *write_only = header_in_a_stream_opened("wb");
	ASSERT_NE(write_only, nullptr);
	ElfHeader hdr{};
	EXPECT_EQ(stamp_check(write_only, stamp_to_end, &hdr), stamp_read_error);
	(void)std::fclose(write_only);
}

// Exactly the four bytes of e_flags change, at the member's own offset,
// and nothing is added: by the stream's patch after stamp_check(), and by
// the positioned one, which needs no stream position.
TEST(StampPatch, WritesTheFlagsWordAndNothingElse)
{
	const Bytes bytes = joined({Bytes(100, 0xAA), v5, Bytes(20, 0xBB)});
	Bytes want = bytes;
	for (std::size_t k = 0; k < 4; ++k)
		want[100 + 36 + k] = k == 3 ? 4 : 0;
	for (const bool positioned : {false, true}) {
		std::FILE *fp = stream_with(bytes);
		ASSERT_NE(fp, nullptr);
		if (positioned) {
			EXPECT_TRUE(stamp_patch_at(stream_descriptor(fp), 100 + 36));
		} else {
			ASSERT_EQ(std::fseek(fp, 100, SEEK_SET), 0);
			ElfHeader hdr{};
			ASSERT_EQ(stamp_check(fp, v5.size(), &hdr), stamp_needed);
			EXPECT_TRUE(stamp_patch(fp));
		}
		EXPECT_EQ(contents_of(fp), want) << (positioned ? "stamp_patch_at" : "stamp_patch");
		(void)std::fclose(fp);
	}
}

TEST(StampPatch, FailedWriteIsReported)
{
	std::FILE *read_only = header_in_a_stream_opened("rb");
	ASSERT_NE(read_only, nullptr);
	ElfHeader hdr{};
	ASSERT_EQ(stamp_check(read_only, stamp_to_end, &hdr), stamp_needed);
	EXPECT_FALSE(stamp_patch(read_only));
	(void)std::fclose(read_only);
}

TEST(StampPatchAt, FailedWriteIsReported)
{
	std::string name = (harness::temp_root() / "objstamp-stamp-test-XXXXXX").string();
	char *path = name.data();
	const int fd = mkstemp(path);
	ASSERT_GE(fd, 0);
	ASSERT_EQ(write(fd, v5.data(), v5.size()), static_cast<ssize_t>(v5.size()));
	(void)close(fd);
	const int read_only = open(path, O_RDONLY);
	(void)unlink(path);
	ASSERT_GE(read_only, 0);
	EXPECT_FALSE(stamp_patch_at(read_only, 36));
	(void)close(read_only);
}

// The texts the commands print: objstamp's own lines, without their line
// feed, which the others print behind the object's name.
TEST(StampMessages, OnePerRefusal)
{
	const auto line = [](const std::string &text) { return text.substr(0, text.size() - 1); };
	EXPECT_EQ(stamp_refusal(stamp_not_elf), line(not_elf));
	EXPECT_EQ(stamp_refusal(stamp_not_arm), line(not_arm));
	EXPECT_EQ(stamp_refusal(stamp_truncated), line(truncated));
	EXPECT_EQ(stamp_already_message, line(already));
	for (const stamp_outcome none : {stamp_needed, stamp_already, stamp_read_error})
		EXPECT_EQ(stamp_refusal(none), nullptr);
}

// What a file's first bytes say it is: each magic whole, and cut short,
// which is something else.
TEST(ClassifyBytes, EachKindByItsMagicAndNothingShort)
{
	const struct {
		std::string bytes;
		file_kind kind;
	} rows[] = {
	    {"!<arch>\nmember", kind_archive},
	    {"!<thin>\n", kind_thin_archive},
	    {"!<arch>", kind_other},
	    {std::string("\177ELF\1\1\1", 7), kind_elf},
	    {"\177EL", kind_other},
	    {"BC\xC0\xDE", kind_llvm_bitcode},
	    {std::string("\xDE\xC0\x17\x0B\0\0", 6), kind_llvm_bitcode},
	    {"gpch013", kind_precompiled_header},
	    {"CPCH", kind_precompiled_header},
	    {"", kind_other},
	    {"#!/bin/sh", kind_other},
	};
	for (const auto &row : rows) {
		const auto *bytes = reinterpret_cast<const unsigned char *>(row.bytes.data());
		EXPECT_EQ(classify_bytes(bytes, row.bytes.size()), row.kind) << row.bytes;
	}
}

} // namespace
