// SPDX-License-Identifier: MIT
// Failing system calls, injected by strace into each command that writes:
// never success without the stamp, never half a flags word, and every
// failure said, naming the file. Then what others do to the file while a
// command works on it, in a pause that strace makes.

#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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

// Three members that all need the stamp, as `file`.
void make_archive(const fs::path &file, const fs::path &scratch)
{
	const Bytes object = from_fixture("armv7a-none-eabi.o");
	std::vector<std::string> argv = {OBJSTAMP_AR, "rc", file.string()};
	for (const char *name : {"a.o", "b.o", "c.o"}) {
		write_file(scratch / name, object);
		argv.push_back((scratch / name).string());
	}
	ASSERT_TRUE(run_quietly(argv));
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

// A scratch directory and the stand-in compiler's settings, undone after.
class StandIn : public ScratchDir
{
protected:
	void TearDown() override
	{
		for (const char *name : {"STAND_IN_OBJECT", "STAND_IN_LINK"})
			unsetenv(name);
		ScratchDir::TearDown();
	}
};

class Faults : public StandIn, public ::testing::WithParamInterface<FaultCase>
{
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
			file = dir / "lib.a";
			make_archive(file, dir);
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
	expect_no_copy_left(dir);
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
        // The member walk's own positioned reads.
        FaultCase{
            "ar_walk_read", "objstamp-ar", "?pread64,?pread:error=EIO",
            [](const std::string &path) { return "objstamp-ar: " + path + ": read failed\n"; }, 1,
            0},
        // The writing pass's positioned writes, at its first member and at
        // a later one.
        FaultCase{"ar_write", "objstamp-ar", "?pwrite64,?pwrite:error=EIO", ar_write_failed, 1, 0},
        FaultCase{"ar_second_write", "objstamp-ar", "?pwrite64,?pwrite:error=ENOSPC:when=2",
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

// ---- Changed while it runs ------------------------------------------------------

// How long strace holds the command still after the chosen call, for the
// test to act in: far longer than the test needs to see the moment and act.
const std::string pause = "3000000"; // microseconds

struct ArchiveChange {
	const char *name;
	// Changes the archive at `file`, whose first member was just stamped;
	// returns the bytes it then holds.
	Bytes (*change)(const fs::path &file);
	std::size_t stamped; // of those, how many members are stamped in the end
};

void PrintTo(const ArchiveChange &c, std::ostream *os)
{
	*os << c.name;
}

class ChangedArchive : public ScratchDir, public ::testing::WithParamInterface<ArchiveChange>
{
};

// Someone else writes the archive between objstamp-ar's check and the end of
// its stamping: it says so, and that it may have stamped some members,
// rather than damage or success.
TEST_P(ChangedArchive, SaysSoAndToRunAgain)
{
	if (const std::string why = strace_unusable(); !why.empty())
		GTEST_SKIP() << why << ": cannot pause the command";
	const ArchiveChange &c = GetParam();
	const fs::path file = dir / "lib.a";
	make_archive(file, dir);
	const std::size_t first_flags = elf_starts(read_file(file)).at(0) + 36;
	Bytes changed;
	const Outcome got = run_command_meanwhile(
	    "objstamp-ar", {file.string()},
	    strace_on(file, {"-o", "/dev/null", "-e",
	                     "inject=?pwrite64,?pwrite:delay_exit=" + pause + ":when=1"}),
	    {}, [&](pid_t /*pid*/) {
		    ASSERT_TRUE(wait_until([&] {
			    return read_file_part(file, first_flags, 4) == Bytes({0, 0, 0, 4});
		    })) << "the first member was never stamped";
		    changed = c.change(file);
	    });
	EXPECT_EQ(got.err, "objstamp-ar: " + file.string() +
	                       ": changed while it was being stamped; " + again);
	EXPECT_EQ(got.out, "");
	EXPECT_EQ(got.status, 1);
	EXPECT_EQ(read_file(file), stamp_first(changed, c.stamped));
}

INSTANTIATE_TEST_SUITE_P(
    ByAnother, ChangedArchive,
    ::testing::Values(
        // Cut short at the second member's header.
        ArchiveChange{"truncated",
                      [](const fs::path &file) {
	                      fs::resize_file(file, elf_starts(read_file(file)).at(1) - 60);
	                      return read_file(file);
                      },
                      1},
        // A member added at the end, in place: the members checked are
        // all stamped, the new one is not.
        ArchiveChange{"appended",
                      [](const fs::path &file) {
	                      const Bytes object = from_fixture("armv7a-none-eabi.o");
	                      std::string header = "d.o/";
	                      header.resize(48, ' ');
	                      header += std::to_string(object.size());
	                      header.resize(58, ' ');
	                      header += "`\n";
	                      std::ofstream out(file, std::ios::binary | std::ios::app);
	                      out << header;
	                      out.write(reinterpret_cast<const char *>(object.data()),
	                                static_cast<std::streamsize>(object.size()));
	                      if (object.size() % 2 != 0)
		                      out << '\n';
	                      out.close();
	                      return read_file(file);
                      },
                      3},
        // A new archive renamed over it, as ar itself writes one: what
        // objstamp-ar goes on stamping is no longer at the path.
        ArchiveChange{"replaced",
                      [](const fs::path &file) {
	                      const fs::path scratch = file.parent_path() / "new";
	                      fs::create_directory(scratch);
	                      make_archive(scratch / "lib.a", scratch);
	                      fs::rename(scratch / "lib.a", file);
	                      return read_file(file);
                      },
                      0}),
    [](const auto &info) { return std::string(info.param.name); });

// A signal that reaches objstamp-cc while it copies the object it stamps
// (the object is a hard link, as from ccache): it finishes or undoes the
// stamp, leaves no copy, and ends by the signal.
TEST_F(StandIn, SignalDuringTheCopyLeavesNoCopyAndNoUnstampedObject)
{
	if (OBJSTAMP_TEST_WINDOWS)
		GTEST_SKIP() << "POSIX signals; " << under_wine();
	if (const std::string why = strace_unusable(); !why.empty())
		GTEST_SKIP() << why << ": cannot pause the command";
	const Bytes object = from_fixture("armv7a-none-eabi.o");
	write_file(dir / "compiled.o", object);
	setenv("STAND_IN_OBJECT", "compiled.o", 1);
	setenv("STAND_IN_LINK", "1", 1);
	const Outcome got = run_command_meanwhile(
	    "objstamp-cc", {stand_in, "-c", "a.c", "-o", "out.o"},
	    {OBJSTAMP_STRACE, "-E", "ASAN_OPTIONS=detect_leaks=0", "-o", "/dev/null", "-e",
	     "inject=?pwrite64,?pwrite:delay_enter=" + pause + ":when=1"},
	    dir, [&](pid_t pid) {
		    const auto copying = [&] {
			    const fs::directory_iterator entries(dir);
			    return std::any_of(begin(entries), end(entries), [](const auto &entry) {
				    return entry.path().filename().string().rfind("out.o.objstamp-",
				                                                  0) == 0;
			    });
		    };
		    EXPECT_TRUE(wait_until(copying)) << "no copy was made";
		    // strace's own child is objstamp-cc (or its emulator).
		    kill(first_child(pid), SIGTERM);
	    });
	EXPECT_EQ(got.status, 128 + SIGTERM) << got.err;
	EXPECT_EQ(read_file(dir / "compiled.o"), object) << "the other name was written";
	if (fs::exists(dir / "out.o")) {
		EXPECT_EQ(read_file(dir / "out.o"), patched(object)) << "left unstamped";
	}
	expect_no_copy_left(dir);
}

} // namespace
