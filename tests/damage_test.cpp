// SPDX-License-Identifier: MIT
// Damaged objects: cut short, one bit flipped, or very large. Whatever the
// damage, the command writes nothing but bytes 36..39, and those only when
// the header passed every check.

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <regex>
#include <string>
#include <tuple>

#include <gtest/gtest.h>

#include "harness.h"

namespace
{

namespace fs = std::filesystem;
using namespace harness;

constexpr const char *sample = "armv7a-none-eabi.o"; // EABI 5, little-endian

struct Expected {
	std::string out;
	int status; // 0 means patched, anything else means untouched
};

void expect_run(const fs::path &file, const Bytes &before, const Expected &want)
{
	write_file(file, before);
	const Outcome got = run_objstamp({file.string()});
	EXPECT_EQ(got.out, want.out);
	EXPECT_EQ(got.err, "");
	EXPECT_EQ(got.status, want.status);
	EXPECT_EQ(read_file(file), want.status == 0 ? patched(before) : before);
}

// A cut object: the letters need bytes 1..3, type and machine end at byte
// 20, the flags word at byte 40.
Expected expected_for_length(std::size_t length)
{
	if (length < 4)
		return {not_elf, 1};
	if (length < 20)
		return {not_arm, 1};
	if (length < 40)
		return {truncated, 1};
	return {"", 0};
}

class Prefixes : public ScratchDir, public ::testing::WithParamInterface<std::size_t>
{
};

TEST_P(Prefixes, CutObject)
{
	Bytes bytes = from_fixture(sample);
	ASSERT_GT(bytes.size(), 64U);
	bytes.resize(GetParam());
	expect_run(dir / "cut.o", bytes, expected_for_length(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Lengths, Prefixes, ::testing::Range<std::size_t>(0, 65));

// One flipped bit, judged by the field it lands in: the letters, the type and
// machine, the flags word (which may now read as version 4 already), or a
// byte that is never examined.
Expected expected_for_flip(const Bytes &damaged, std::size_t offset)
{
	if (offset >= 1 && offset <= 3)
		return {not_elf, 1};
	if (offset >= 16 && offset <= 19)
		return {not_arm, 1};
	const std::uint32_t flags = static_cast<std::uint32_t>(damaged[36]) |
	                            static_cast<std::uint32_t>(damaged[37]) << 8 |
	                            static_cast<std::uint32_t>(damaged[38]) << 16 |
	                            static_cast<std::uint32_t>(damaged[39]) << 24;
	if (flags == 0x04000000)
		return {already, 1};
	return {"", 0};
}

class BitFlips : public ScratchDir,
                 public ::testing::WithParamInterface<std::tuple<std::size_t, int>>
{
};

TEST_P(BitFlips, FlippedHeaderBit)
{
	const auto [offset, bit] = GetParam();
	Bytes bytes = from_fixture(sample);
	bytes[offset] = static_cast<unsigned char>(bytes[offset] ^ 1U << bit);
	expect_run(dir / "flipped.o", bytes, expected_for_flip(bytes, offset));
}

INSTANTIATE_TEST_SUITE_P(Header, BitFlips,
                         ::testing::Combine(::testing::Range<std::size_t>(0, 40),
                                            ::testing::Range(0, 8)),
                         [](const auto &info) {
	                         return "byte" + std::to_string(std::get<0>(info.param)) + "_bit" +
	                                std::to_string(std::get<1>(info.param));
                         });

// Bytes that the traced command moved through system calls on `file`.
struct Traffic {
	long read = 0;
	long written = 0;
};

Traffic traffic(const std::string &trace)
{
	Traffic t;
	std::ifstream in(trace);
	const std::regex call(R"(^(?:\d+ +)?(p?read|p?write)\w*\(.*\) += (\d+))");
	std::smatch m;
	for (std::string line; std::getline(in, line);) {
		if (!std::regex_search(line, m, call))
			continue;
		(m[1].str().find("read") != std::string::npos ? t.read : t.written) +=
		    std::stol(m[2].str());
	}
	return t;
}

class LargeObject : public ScratchDir
{
};

// The cost must not grow with the file: only the start of it is read, and
// only the flags word is written.
TEST_F(LargeObject, EightMebibytesReadsOneBufferWritesFourBytes)
{
	if (const std::string why = strace_unusable(); !why.empty())
		GTEST_SKIP() << why << ": cannot count the I/O";

	const Bytes before = from_fixture("large-armv7a-none-eabi.o");
	ASSERT_GE(before.size(), 8U << 20);
	const fs::path file = dir / "large.o";
	const fs::path trace = dir / "trace";
	write_file(file, before);

	const Outcome got = run_objstamp(
	    {file.string()}, strace_on(file, {"-f", "-o", trace.string(), "-e",
	                                      "trace=read,pread64,readv,write,pwrite64,writev"}));

	EXPECT_EQ(got.out, "");
	EXPECT_EQ(got.err, "");
	EXPECT_EQ(got.status, 0);
	EXPECT_EQ(read_file(file), patched(before));
	const Traffic t = traffic(trace.string());
	EXPECT_GE(t.read, 40);
	EXPECT_LE(t.read, 64 * 1024);
	EXPECT_EQ(t.written, 4);
}

} // namespace
