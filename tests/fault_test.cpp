// SPDX-License-Identifier: MIT
// Failing system calls, injected by strace into each command that writes:
// never success without the stamp, never half a flags word, and every
// failure said, naming the file.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"
#include "test_config.h"

namespace
{

namespace fs = std::filesystem;
using namespace harness;

const std::string stand_in = OBJSTAMP_STAND_IN;

// Where each ELF member of an archive (or the object itself) starts: GNU ar
// copies the fixtures whole, so their magic marks them.
std::vector<std::size_t> elf_starts(const Bytes &bytes)
{
	std::vector<std::size_t> at;
	for (std::size_t i = 0; i + 4 <= bytes.size(); ++i)
		if (bytes[i] == 0x7F && bytes[i + 1] == 'E' && bytes[i + 2] == 'L' &&
		    bytes[i + 3] == 'F')
			at.push_back(i);
	return at;
}

// The bytes with the first `count` ELF headers in them stamped.
Bytes stamp_first(Bytes bytes, std::size_t count)
{
	const std::vector<std::size_t> starts = elf_starts(bytes);
	for (std::size_t i = 0; i < count && i < starts.size(); ++i)
		for (std::size_t k = 0; k < 4; ++k)
			bytes[starts[i] + 36 + k] = k == 3 ? 4 : 0;
	return bytes;
}

constexpr int all = -1;
constexpr int removed = -2; // the file is gone, and no copy of it is left

struct FaultCase {
	const char *name;
	const char *command; // objstamp, objstamp-ar or objstamp-cc
	const char *inject;  // strace's inject= argument
	std::string (*message)(const std::string &path);
	int status;
	int stamped; // how many headers the file then has stamped: a count, all, removed
};

void PrintTo(const FaultCase &c, std::ostream *os)
{
	*os << c.command << ' ' << c.inject;
}

std::string none(const std::string & /*path*/)
{
	return "";
}

const char again[] = "some members may be stamped, run again\n";

class Faults : public ScratchDir, public ::testing::WithParamInterface<FaultCase>
{
protected:
	void TearDown() override
	{
		for (const char *name : {"STAND_IN_OBJECT", "STAND_IN_LINK"})
			unsetenv(name);
		ScratchDir::TearDown();
	}
};

TEST_P(Faults, NeverSuccessWithoutTheStampNeverHalfAWord)
{
	if (const std::string why = strace_unusable(); !why.empty())
		GTEST_SKIP() << why << ": cannot inject faults";

	const FaultCase &c = GetParam();
	const std::string command = c.command;
	const Bytes object = from_fixture("armv7a-none-eabi.o");
	fs::path file;
	Bytes before;
	Outcome got;
	if (command == "objstamp-cc") {
		// The output is a hard link, as from ccache, so that objstamp-cc
		// stamps a copy beside it and renames it over: the copy, its mode
		// and the rename are what fail. Only objstamp-cc is traced, not
		// the compiler it runs, and the copy's name is not known
		// beforehand, so the calls are not chosen by path.
		file = dir / "out.o";
		before = object;
		write_file(dir / "compiled.o", object);
		setenv("STAND_IN_OBJECT", "compiled.o", 1);
		setenv("STAND_IN_LINK", "1", 1);
		got = run_command(command, {stand_in, "-c", "a.c", "-o", "out.o"},
		                  {OBJSTAMP_STRACE, "-E", "ASAN_OPTIONS=detect_leaks=0", "-o",
		                   "/dev/null", "-e", std::string("inject=") + c.inject},
		                  dir);
		EXPECT_EQ(read_file(dir / "compiled.o"), object) << "the other name was written";
	} else {
		if (command == "objstamp-ar") {
			// Three members that all need the stamp.
			file = dir / "lib.a";
			for (const char *name : {"a.o", "b.o", "c.o"})
				write_file(dir / name, object);
			ASSERT_TRUE(
			    run_quietly({OBJSTAMP_AR, "rc", file.string(), (dir / "a.o").string(),
			                 (dir / "b.o").string(), (dir / "c.o").string()}));
		} else {
			file = dir / "object.o";
			write_file(file, object);
		}
		before = read_file(file);
		got = run_command(
		    command, {file.string()},
		    strace_on(file, {"-o", "/dev/null", "-e", std::string("inject=") + c.inject}));
	}

	// objstamp speaks on standard output, the others on standard error.
	const std::string message = command == "objstamp-cc" ? c.message("out.o") : c.message(file);
	EXPECT_EQ(command == "objstamp" ? got.out : got.err, message);
	EXPECT_EQ(command == "objstamp" ? got.err : got.out, "");
	EXPECT_EQ(got.status, c.status);
	for (const auto &entry : fs::directory_iterator(dir))
		EXPECT_EQ(entry.path().filename().string().find("objstamp-"), std::string::npos)
		    << "left behind: " << entry.path();
	if (c.stamped == removed) {
		EXPECT_FALSE(fs::exists(file))
		    << "an object that was not stamped is left for the build";
		return;
	}
	const std::size_t members = elf_starts(before).size();
	const Bytes after = read_file(file);
	EXPECT_EQ(
	    after,
	    stamp_first(before, c.stamped == all ? members : static_cast<std::size_t>(c.stamped)));
	// The promises behind the exact rows above, should a row be wrong.
	if (got.status == 0) {
		EXPECT_EQ(after, stamp_first(before, members))
		    << "success reported without the stamp";
	}
	for (const std::size_t at : elf_starts(before)) {
		const Bytes flags(after.begin() + static_cast<std::ptrdiff_t>(at + 36),
		                  after.begin() + static_cast<std::ptrdiff_t>(at + 40));
		const Bytes old(before.begin() + static_cast<std::ptrdiff_t>(at + 36),
		                before.begin() + static_cast<std::ptrdiff_t>(at + 40));
		EXPECT_TRUE(flags == old || flags == Bytes({0, 0, 0, 4}))
		    << "flags word half-written";
	}
}

std::string ar_write_failed(const std::string &path)
{
	return "objstamp-ar: " + path + ": write failed; " + again;
}

INSTANTIATE_TEST_SUITE_P(
    Injected, Faults,
    ::testing::Values(
        // Each C library has its own calls (musl reads with readv, 32-bit
        // glibc seeks with _llseek); "?" lets strace skip a name that the
        // traced architecture lacks.
        FaultCase{"open", "objstamp", "?open,openat:error=EIO", open_failed, 1, 0},
        // Without its type the file cannot be known to be a regular one.
        FaultCase{"fstat", "objstamp", "?fstat,?fstat64,?newfstatat,?statx:error=EIO", open_failed,
                  1, 0},
        // Only stdio's own call, for a buffer size, fails: it still works.
        FaultCase{"second_fstat", "objstamp",
                  "?fstat,?fstat64,?newfstatat,?statx:error=EIO:when=2+", none, 0, all},
        FaultCase{"read", "objstamp", "read,readv:error=EIO", read_failed, 1, 0},
        FaultCase{"lseek", "objstamp", "?_llseek,lseek:error=EIO", write_failed, 1, 0},
        // Only the move back fails: a write after it would land wherever
        // the descriptor points.
        FaultCase{"first_lseek", "objstamp", "?_llseek,lseek:error=EIO:when=1", write_failed, 1, 0},
        FaultCase{"write", "objstamp", "write,writev:error=EIO", write_failed, 1, 0},
        FaultCase{"write_full", "objstamp", "write,writev:error=ENOSPC", write_failed, 1, 0},
        FaultCase{"write_quota", "objstamp", "write,writev:error=EDQUOT", write_failed, 1, 0},
        // A failed close comes after the write went through.
        FaultCase{"close", "objstamp", "close:error=EIO", write_failed, 1, all},

        FaultCase{
            "ar_read", "objstamp-ar", "read,readv:error=EIO",
            [](const std::string &path) { return "objstamp-ar: " + path + ": read failed\n"; }, 1,
            0},
        // The writing pass, at its first member and at a later one.
        FaultCase{"ar_write", "objstamp-ar", "write,writev:error=EIO", ar_write_failed, 1, 0},
        FaultCase{"ar_second_write", "objstamp-ar", "write,writev:error=ENOSPC:when=2",
                  ar_write_failed, 1, 1},
        FaultCase{"ar_close", "objstamp-ar", "close:error=EIO", ar_write_failed, 1, all},

        // Errors whose text glibc and musl share: the reason is printed.
        FaultCase{"cc_copy", "objstamp-cc", "?pwrite64,?pwrite:error=ENOSPC",
                  [](const std::string &path) {
	                  return "objstamp-cc: " + path + ": cannot open what " + stand_in +
	                         " wrote: No space left on device\n";
                  },
                  1, removed},
        FaultCase{"cc_chmod", "objstamp-cc", "fchmod:error=EPERM",
                  [](const std::string &path) {
	                  return "objstamp-cc: " + path +
	                         ": write failed: Operation not permitted\n";
                  },
                  1, removed},
        FaultCase{"cc_rename", "objstamp-cc", "?rename,?renameat,?renameat2:error=EACCES",
                  [](const std::string &path) {
	                  return "objstamp-cc: " + path + ": write failed: Permission denied\n";
                  },
                  1, removed}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
