// SPDX-License-Identifier: MIT
// End-to-end: the real command on real files, as a caller sees it.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"
#include "test_config.h"

namespace
{

namespace fs = std::filesystem;
using namespace harness;

// Each test writes an input into a scratch directory, runs the command as a separate process and
// compares its printed output, exit status and the bytes left in the file. The input is kept in
// memory as the reference, so the file must equal either that copy or its patched form.
// Parameterized suites pair a table of inputs or names with one test body, and the remaining tests
// set up a special condition first, such as a pipe, a size limit or closed descriptors. A refusal
// is expected to exit with 1 and a stamped file with 0 and no message.
enum class After { unchanged, patched };

// In a 32-bit ELF header e_flags fills bytes 36 to 39. The caller must pass at least 40 bytes,
// since nothing here checks the length. The bytes come in file order, so 0x04000000 in a
// little-endian object reads as 0, 0, 0, 4.
Bytes flags_at_36(const Bytes &bytes)
{
	return {bytes.begin() + 36, bytes.begin() + 40};
}

// ---- What each kind of file gets ------------------------------------------

struct ContentCase {
	const char *name;
	// A function rather than the bytes themselves, so a fixture is loaded when its test runs and
	// not while the static table is being built.
	std::function<Bytes()> content;
	std::string out;
	int status;
	After after;
};

// GoogleTest finds this by argument-dependent lookup and uses it to show the parameter. Without it
// a failure would dump the raw bytes of the struct.
void PrintTo(const ContentCase &c, std::ostream *os)
{
	*os << c.name;
}

// The rest of the header stays a relocatable ARM one, so only the first four bytes can make the
// outcome differ. `letters` must hold at least three characters.
Bytes with_ident(std::uint32_t flags, unsigned char b0, const char *letters)
{
	Bytes h = elf32_header(1, 40, flags);
	h[0] = b0;
	h[1] = static_cast<unsigned char>(letters[0]);
	h[2] = static_cast<unsigned char>(letters[1]);
	h[3] = static_cast<unsigned char>(letters[2]);
	return h;
}

class Outcomes : public ScratchDir, public ::testing::WithParamInterface<ContentCase>
{
};

TEST_P(Outcomes, MessageStatusAndFile)
{
	const ContentCase &c = GetParam();
	const fs::path file = dir / "object.o";
	// Taken before the run and written out unchanged, so the comparison at the end does not depend
	// on reading the file beforehand.
	const Bytes before = c.content();
	write_file(file, before);

	const Outcome got = run_objstamp({file.string()});

	EXPECT_EQ(got.out, c.out);
	EXPECT_EQ(got.err, "");
	EXPECT_EQ(got.status, c.status);
	// The whole file is compared, so a stray write elsewhere or a change of length fails as surely
	// as a wrong flags word.
	EXPECT_EQ(read_file(file), c.after == After::patched ? patched(before) : before);
}

// Type 1 with machine 40 is what gets stamped, and then only the exact word 0x04000000 counts as
// done: 0x04000001 and 0x04800000 are still patched. The byte-swapped row stores 1 as 0x0100 and
// 40 (0x28) as 0x2800, which must not be taken for a match.
const ContentCase content_cases[] = {
    {"empty_file", [] { return Bytes{}; }, not_elf, 1, After::unchanged},
    {"text_file",
     [] {
	     // At 63 bytes the text is longer than the 40 that reach the end of e_flags, so the
	     // refusal comes from the missing letters and not from a short file.
	     const std::string s =
	         "int main(void) { return 0; }\n/* padding to past forty bytes */\n";
	     return Bytes(s.begin(), s.end());
     },
     not_elf, 1, After::unchanged},
    {"lower_case_elf", [] { return with_ident(0x05000000, 0x7F, "elf"); }, not_elf, 1,
     After::unchanged},
    {"byte0_not_7f_still_elf", [] { return with_ident(0x05000000, 'X', "ELF"); }, "", 0,
     After::patched},
    {"big_endian_arm_object", [] { return from_fixture("armebv7a-none-eabi.o"); }, not_arm, 1,
     After::unchanged},
    {"aarch64_object", [] { return from_fixture("aarch64-none-elf.o"); }, not_arm, 1,
     After::unchanged},
    {"x86_64_object", [] { return from_fixture("x86_64-linux-gnu.o"); }, not_arm, 1,
     After::unchanged},
    {"arm_executable", [] { return from_fixture("armv7a-linux-gnueabihf.exec"); }, not_arm, 1,
     After::unchanged},
    {"arm_shared_object", [] { return from_fixture("armv7a-linux-gnueabihf.shared"); }, not_arm, 1,
     After::unchanged},
    {"i386_relocatable", [] { return elf32_header(1, 3, 0x05000000); }, not_arm, 1,
     After::unchanged},
    {"type_and_machine_byte_swapped", [] { return elf32_header(0x0100, 0x2800, 0x05000000); },
     not_arm, 1, After::unchanged},
    {"type_none", [] { return elf32_header(0, 40, 0x05000000); }, not_arm, 1, After::unchanged},
    {"flags_already_eabi4", [] { return elf32_header(1, 40, 0x04000000); }, already, 1,
     After::unchanged},
    {"flags_eabi5", [] { return elf32_header(1, 40, 0x05000000); }, "", 0, After::patched},
    {"flags_eabi5_hard_float", [] { return elf32_header(1, 40, 0x05000400); }, "", 0,
     After::patched},
    {"flags_eabi2", [] { return elf32_header(1, 40, 0x02000000); }, "", 0, After::patched},
    {"flags_zero", [] { return elf32_header(1, 40, 0); }, "", 0, After::patched},
    {"flags_eabi4_low_bit", [] { return elf32_header(1, 40, 0x04000001); }, "", 0, After::patched},
    {"flags_eabi4_bit23", [] { return elf32_header(1, 40, 0x04800000); }, "", 0, After::patched},
    {"flags_byte_swapped_eabi4", [] { return elf32_header(1, 40, 0x00000004); }, "", 0,
     After::patched},
    {"flags_all_set", [] { return elf32_header(1, 40, 0xFFFFFFFF); }, "", 0, After::patched},
    {"header_only_40_bytes",
     [] {
	     // The flags word ends at byte 39, so 40 bytes is the shortest file that can be patched.
	     // Nothing behind the header may be required.
	     Bytes h = elf32_header(1, 40, 0x05000000);
	     h.resize(40);
	     return h;
     },
     "", 0, After::patched},
    {"clang_armv7a_object", [] { return from_fixture("armv7a-none-eabi.o"); }, "", 0,
     After::patched},
};

// GoogleTest accepts only letters, digits and underscores in these names and needs them unique, so
// the `name` fields of the table must keep to that.
INSTANTIATE_TEST_SUITE_P(Files, Outcomes, ::testing::ValuesIn(content_cases),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- Real objects from clang -------------------------------------------------

class RealObjects : public ScratchDir, public ::testing::WithParamInterface<const char *>
{
};

TEST_P(RealObjects, PatchedInPlaceAndReadelfAgrees)
{
	const fs::path file = dir / "real.o";
	// A second name for the same inode. If the command wrote a new file and renamed it over the
	// old one, this name would still show the old bytes.
	const fs::path link = dir / "hard-link.o";
	const Bytes before = from_fixture(GetParam());
	write_file(file, before);
	ASSERT_EQ(chmod(file.c_str(), 0640), 0);
	fs::create_hard_link(file, link);
	struct stat st_before {
	};
	ASSERT_EQ(stat(file.c_str(), &st_before), 0);
	// Guards the fixture: one that already carried the final flags would take the "already" path
	// and prove nothing about patching.
	ASSERT_NE(flags_at_36(before), (Bytes{0, 0, 0, 4}));

	const Outcome got = run_objstamp({file.string()});

	EXPECT_EQ(got.out, "");
	EXPECT_EQ(got.err, "");
	EXPECT_EQ(got.status, 0);
	EXPECT_EQ(read_file(file), patched(before));
	EXPECT_EQ(read_file(link), patched(before)) << "not changed where it lies";
	struct stat st_after {
	};
	ASSERT_EQ(stat(file.c_str(), &st_after), 0);
	// The same inode, mode and link count together show that the file was updated in place, not
	// replaced by a copy with matching contents.
	EXPECT_EQ(st_after.st_ino, st_before.st_ino);
	EXPECT_EQ(st_after.st_mode, st_before.st_mode);
	EXPECT_EQ(st_after.st_nlink, 2U);

	std::string header;
	// An outside reader of the format confirms the result, so a mistake shared by the command and
	// the test's own `patched()` would still show.
	ASSERT_TRUE(run_quietly({OBJSTAMP_READELF, "-h", file.string()}, &header));
	// The text must match readelf's column spacing exactly. The line feed right after "EABI" means
	// that no further flag is listed, so leftover low bits would fail here.
	EXPECT_NE(header.find("Flags:                             0x4000000, Version4 EABI\n"),
	          std::string::npos)
	    << header;
}

INSTANTIATE_TEST_SUITE_P(Clang, RealObjects,
                         ::testing::Values("armv7a-none-eabi.o", "thumbv6m-none-eabi.o",
                                           "armv7a-linux-gnueabihf.o", "armv5te-none-eabi.o",
                                           "sample-eabi5.o"),
                         [](const auto &info) {
	                         // Turns a file name into a valid test name: "armv7a-none-eabi.o"
	                         // becomes "armv7a_none_eabi_o". The cast matters because std::isalnum
	                         // is undefined for negative values, which a plain char can hold.
	                         std::string name = info.param;
	                         for (char &ch : name)
		                         if (std::isalnum(static_cast<unsigned char>(ch)) == 0)
			                         ch = '_';
	                         return name;
                         });

class Runs : public ScratchDir
{
};

TEST_F(Runs, SecondRunSaysAlreadyAndChangesNothing)
{
	const fs::path file = dir / "twice.o";
	const Bytes original = from_fixture("armv7a-none-eabi.o");
	write_file(file, original);

	const Outcome first = run_objstamp({file.string()});
	EXPECT_EQ(first.out, "");
	EXPECT_EQ(first.status, 0);

	const Outcome second = run_objstamp({file.string()});
	// An object that is already stamped is reported on standard output with status 1, so a caller
	// cannot take 0 to mean "has the right flags".
	EXPECT_EQ(second.out, already);
	EXPECT_EQ(second.err, "");
	EXPECT_EQ(second.status, 1);
	EXPECT_EQ(read_file(file), patched(original));
}

// ---- The command line ----------------------------------------------------------

TEST(CommandLine, NoArgumentPrintsUsage)
{
	const Outcome got = run_objstamp({});
	EXPECT_EQ(got.out, usage_text);
	EXPECT_EQ(got.err, "");
	EXPECT_EQ(got.status, 1);
}

TEST_F(Runs, OnlyTheFirstOperandIsProcessed)
{
	const Bytes object = from_fixture("armv7a-none-eabi.o");
	const fs::path first = dir / "first.o";
	const fs::path second = dir / "second.o";
	write_file(first, object);
	write_file(second, object);

	// The trailing "--help" would show itself as extra output if later operands were looked at,
	// and second.o would change if they were processed.
	const Outcome got = run_objstamp({first.string(), second.string(), "--help"});
	EXPECT_EQ(got.out, "");
	EXPECT_EQ(got.status, 0);
	EXPECT_EQ(read_file(first), patched(object));
	EXPECT_EQ(read_file(second), object);

	// A failure on the first operand must not make the command fall through to the next one.
	const Outcome missing = run_objstamp({(dir / "missing.o").string(), second.string()});
	EXPECT_EQ(missing.out, open_failed((dir / "missing.o").string()));
	EXPECT_EQ(missing.status, 1);
	EXPECT_EQ(read_file(second), object);
}

TEST_F(Runs, OperandStartingWithDashIsAPath)
{
	const Bytes object = from_fixture("armv7a-none-eabi.o");
	write_file(dir / "-v", object);

	// Run from inside the scratch directory so that the operand really begins with a dash. A full
	// path would begin with the directory and hide the case.
	const Outcome got = run_objstamp({"-v"}, {}, dir);
	EXPECT_EQ(got.out, "");
	EXPECT_EQ(got.err, "");
	EXPECT_EQ(got.status, 0);
	EXPECT_EQ(read_file(dir / "-v"), patched(object));

	// No file of this name exists there, so the expected result is an ordinary open failure naming
	// it, not a usage text.
	const Outcome help = run_objstamp({"--help"}, {}, dir);
	EXPECT_EQ(help.out, "--help open failed\n");
	EXPECT_EQ(help.status, 1);
}

// ---- Paths that cannot be opened for update -----------------------------------

class OpenFailures : public ScratchDir, public ::testing::WithParamInterface<const char *>
{
};

TEST_P(OpenFailures, PathPrintedExactly)
{
	// Relative to the scratch directory, so the path in the message is
	// exactly what was typed, format characters and all.
	const std::string path = GetParam();
	// Made for every row, though only the two directory rows use it. Without it those would fail
	// merely because the path is missing.
	fs::create_directory(dir / "a directory");

	const Outcome got = run_objstamp({path}, {}, dir);
	EXPECT_EQ(got.out, open_failed(path));
	EXPECT_EQ(got.err, "");
	EXPECT_EQ(got.status, 1);
	EXPECT_TRUE(fs::is_directory(dir / "a directory"));
}

// The row with percent signs would come out altered, or crash, if the path were used as a printf
// format. The rows have no name generator because many of these strings are not valid test names,
// so GoogleTest numbers them.
INSTANTIATE_TEST_SUITE_P(Paths, OpenFailures,
                         ::testing::Values("missing.o", "", "no/such/dir/x.o", "a directory",
                                           "a directory/", "%s%n%x%d.o", "\\t-\xC3\xA9.o"));

// Names as users give them, outside ASCII and with spaces: the file is found
// and stamped, and a missing one is named in the message byte for byte.
class FileNames : public ScratchDir, public ::testing::WithParamInterface<const char *>
{
};

TEST_P(FileNames, StampedAndNamedExactly)
{
	const std::string name = GetParam();
	const fs::path file = dir / fs::u8path(name);
	// One row has a directory part that must exist before the file is written. For the others the
	// parent is the scratch directory itself, and creating it again does nothing.
	fs::create_directories(file.parent_path());
	const Bytes object = from_fixture("armv7a-none-eabi.o");
	write_file(file, object);

	const Outcome first = run_objstamp({name}, {}, dir);
	EXPECT_EQ(first.out, "");
	EXPECT_EQ(first.err, "");
	EXPECT_EQ(first.status, 0);
	EXPECT_EQ(read_file(file), patched(object));

	const Outcome again = run_objstamp({name}, {}, dir);
	EXPECT_EQ(again.out, already);
	EXPECT_EQ(again.status, 1);

	// Keeps the same unusual bytes in the message while naming a file that was not created. In the
	// row with a directory only the last component is missing.
	const std::string missing = name + " (missing).o";
	const Outcome absent = run_objstamp({missing}, {}, dir);
	EXPECT_EQ(absent.out, open_failed(missing));
	EXPECT_EQ(absent.err, "");
	EXPECT_EQ(absent.status, 1);
}

// Names outside ASCII are not allowed in test names, so the index is used, giving "name0" to
// "name5".
INSTANTIATE_TEST_SUITE_P(Unicode, FileNames,
                         ::testing::Values("with space.o", "Ünïcödé.o", "объектный файл.o",
                                           "オブジェクト.o", "firmware 🎉.o",
                                           "ビルド dir/émoji 🎉 main.c.obj"),
                         [](const auto &info) { return "name" + std::to_string(info.index); });

// Root may open any file for writing, so drop to nobody when running as root.
// The writable row proves that the unprivileged run can reach and patch the
// file at all, so the read-only row fails for the right reason.
class Permissions : public ScratchDir, public ::testing::WithParamInterface<mode_t>
{
};

TEST_P(Permissions, ReadOnlyFileIsRefusedUntouched)
{
	std::vector<std::string> drop;
	if (const std::string why = unprivileged(&drop, &dir); !why.empty())
		GTEST_SKIP() << why;
	const mode_t mode = GetParam();
	const fs::path file = dir / "object.o";
	const Bytes object = from_fixture("armv7a-none-eabi.o");
	write_file(file, object);
	ASSERT_EQ(chmod(file.c_str(), mode), 0);

	const Outcome got = run_objstamp_copy(dir, {file.string()}, drop);

	const bool writable = (mode & S_IWOTH) != 0;
	EXPECT_EQ(got.out, writable ? "" : open_failed(file.string()));
	EXPECT_EQ(got.err, "");
	EXPECT_EQ(got.status, writable ? 0 : 1);
	EXPECT_EQ(read_file(file), writable ? patched(object) : object);
}

INSTANTIATE_TEST_SUITE_P(Modes, Permissions, ::testing::Values(0444, 0666), [](const auto &info) {
	return info.param == 0444 ? std::string("read_only") : std::string("writable_control");
});

// ---- What is not a regular file ----------------------------------------------------

// Refused as a directory is, before a byte is read: a FIFO or a terminal
// would otherwise block the command for ever.
void expect_refused(const std::string &path)
{
	// Uses only EXPECT checks, so after a failure the callers still go on to inspect the pipe or
	// close their descriptors.
	const Outcome got = run_objstamp({path});
	EXPECT_EQ(got.out, open_failed(path));
	EXPECT_EQ(got.err, "");
	EXPECT_EQ(got.status, 1);
}

class NotRegular : public ScratchDir
{
};

TEST_F(NotRegular, FifoWithoutWriter)
{
	const fs::path fifo = dir / "pipe.o";
	ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
	expect_refused(fifo.string());
}

TEST_F(NotRegular, FifoWithWriterIsNotRead)
{
	const fs::path fifo = dir / "pipe.o";
	ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
	// Both ends held here, an object waiting in the pipe.
	const int fd = open(fifo.c_str(), O_RDWR | O_NONBLOCK);
	ASSERT_GE(fd, 0);
	const Bytes object = from_fixture("armv7a-none-eabi.o");
	// More than the 40 bytes a stampable header needs, so the command would have enough to go on
	// if it did read. It is also small enough for the pipe to take in a single write.
	const Bytes head(object.begin(), object.begin() + 64);
	ASSERT_EQ(write(fd, head.data(), head.size()), 64);

	expect_refused(fifo.string());

	// Twice the size of what was put in, so bytes added by the command would show up as well as
	// bytes taken out. Because the descriptor is non-blocking, a drained pipe makes read() return
	// -1 instead of hanging, and the result becomes empty.
	Bytes left(128);
	const ssize_t n = read(fd, left.data(), left.size());
	close(fd);
	left.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
	EXPECT_EQ(left, head) << "the command read from the FIFO";
}

TEST_F(NotRegular, Terminal)
{
	// O_NOCTTY keeps the new terminal from becoming the controlling terminal of the test process.
	const int master = posix_openpt(O_RDWR | O_NOCTTY);
	if (master < 0)
		GTEST_SKIP() << "no pseudo-terminals here";
	// Both calls must come before the slave is used. While it is locked it cannot be opened at
	// all, and the refusal would then say nothing about terminals.
	ASSERT_EQ(grantpt(master), 0);
	ASSERT_EQ(unlockpt(master), 0);
	// Copied into a string because ptsname() returns a static buffer that a later call may
	// overwrite.
	const std::string slave = ptsname(master);
	expect_refused(slave);
	// The master stays open until the command has finished, since the slave goes away with it.
	close(master);
}

TEST_F(NotRegular, CharacterDevice)
{
	// This device opens for update and reads as empty without blocking. An empty regular file gets
	// the "not ELF" message, so the open failure expected here shows that the kind of file
	// decides.
	expect_refused("/dev/null");
}

// On Windows these names open devices wherever they lie; elsewhere they are
// ordinary files.
class DeviceNames : public ScratchDir, public ::testing::WithParamInterface<const char *>
{
};

TEST_P(DeviceNames, RefusedOnWindowsStampedElsewhere)
{
	const std::string name = GetParam();
	const Bytes object = from_fixture("armv7a-none-eabi.o");
	// On Windows nothing is created, because writing to such a name would itself go to the device.
	if (!OBJSTAMP_TEST_WINDOWS)
		write_file(dir / name, object);

	const Outcome got = run_objstamp({name}, {}, dir);

	EXPECT_EQ(got.err, "");
	if (OBJSTAMP_TEST_WINDOWS) {
		EXPECT_EQ(got.out, open_failed(name));
		EXPECT_EQ(got.status, 1);
	} else {
		EXPECT_EQ(got.out, "");
		EXPECT_EQ(got.status, 0);
		EXPECT_EQ(read_file(dir / name), patched(object));
	}
}

INSTANTIATE_TEST_SUITE_P(Windows, DeviceNames,
                         ::testing::Values("aux.o", "con.o", "nul.o", "com1.o", "lpt1.obj"),
                         [](const auto &info) {
	                         // Every name in the list contains a dot, which the replacement relies
	                         // on: "aux.o" becomes "aux_o".
	                         std::string name = info.param;
	                         name[name.find('.')] = '_';
	                         return name;
                         });

// A file-size limit makes the write fail; the command must say so, not be
// killed by SIGXFSZ. The limit is set in a subshell so that `cat`, which
// takes the message to the test, is not bound by it.
TEST_F(Runs, FileSizeLimitIsAWriteFailure)
{
	if (const std::string why = under_wine(); !why.empty())
		GTEST_SKIP() << why << ": Windows has no file-size limit";
	// The last "bash" becomes $0, so the command appended after it arrives whole in "$@".
	// PIPESTATUS[0] passes on the command's own status, where the pipeline would report that of
	// `cat`.
	const std::vector<std::string> limited = {
	    "bash", "-c", R"({ ulimit -f 0; exec "$@"; } | cat; exit "${PIPESTATUS[0]}")", "bash"};
	// The usage path writes no file, so SIGXFSZ there is the runner's own
	// (valgrind writes files as it starts).
	if (run_objstamp({}, limited).status == 128 + SIGXFSZ)
		GTEST_SKIP()
		    << "what runs the command under test cannot start under a file-size limit";
	const fs::path file = dir / "object.o";
	const Bytes object = from_fixture("armv7a-none-eabi.o");
	// Written by the test process, which the limit in the subshell does not bind. The command then
	// finds a complete object and fails only when it writes, as a limit of zero refuses even an
	// overwrite within the existing size.
	write_file(file, object);

	const Outcome got = run_objstamp({file.string()}, limited);

	EXPECT_EQ(got.out, write_failed(file.string()));
	EXPECT_EQ(got.err, "");
	EXPECT_EQ(got.status, 1);
	EXPECT_EQ(read_file(file), object);
}

// ---- Closed standard descriptors -------------------------------------------------

// Started with standard output (or all three) closed, the object must not be
// opened as one of them: a refusal would then print its message into it.
struct ClosedCase {
	const char *name;
	// Must not be empty, and 0 must come first if it is present, because the test looks only at
	// the front element to see whether descriptor 0 is closed.
	std::vector<int> closed;
	std::function<Bytes()> content;
	int status;
	After after;
};

void PrintTo(const ClosedCase &c, std::ostream *os)
{
	*os << c.name;
}

class ClosedDescriptors : public ScratchDir, public ::testing::WithParamInterface<ClosedCase>
{
};

// A POSIX open() returns the lowest free descriptor. With 1 closed and 0 in use, the object would
// become standard output, and a message such as the "already" line would overwrite its beginning.
TEST_P(ClosedDescriptors, FileNeverTakesTheirPlace)
{
	const ClosedCase &c = GetParam();
	const fs::path file = dir / "object.o";
	const Bytes before = c.content();
	write_file(file, before);

	const Outcome got = run_objstamp_closing(c.closed, {file.string()});

	// Checked before the possible skip below, so the contents of the file are still verified where
	// the exit status cannot be.
	EXPECT_EQ(read_file(file), c.after == After::patched ? patched(before) : before);
	// wine's own connection to its server takes a closed descriptor 0, and
	// the exit status it then reports is not the program's.
	if (const std::string why = under_wine(); !why.empty() && c.closed.front() == 0)
		GTEST_SKIP() << why << ": exit status not checked with descriptor 0 closed";
	EXPECT_EQ(got.status, c.status);
}

// These lists must stay above the table: objects in one source file are initialized in order, and
// the table copies them.
const std::vector<int> stdout_only = {1};
const std::vector<int> all_three = {0, 1, 2};

const ClosedCase closed_cases[] = {
    {"stdout_already", stdout_only, [] { return elf32_header(1, 40, 0x04000000); }, 1,
     After::unchanged},
    {"stdout_not_arm", stdout_only, [] { return from_fixture("x86_64-linux-gnu.o"); }, 1,
     After::unchanged},
    {"stdout_not_elf", stdout_only, [] { return Bytes(64, 'x'); }, 1, After::unchanged},
    {"stdout_truncated", stdout_only,
     [] {
	     // Thirty bytes include the type and machine at 16 to 19 but stop short of the flags at
	     // 36, so this row reaches the refusal for a truncated header.
	     Bytes h = elf32_header(1, 40, 0x05000000);
	     h.resize(30);
	     return h;
     },
     1, After::unchanged},
    {"stdout_patch", stdout_only, [] { return from_fixture("armv7a-none-eabi.o"); }, 0,
     After::patched},
    {"all_already", all_three, [] { return elf32_header(1, 40, 0x04000000); }, 1, After::unchanged},
    {"all_not_arm", all_three, [] { return from_fixture("x86_64-linux-gnu.o"); }, 1,
     After::unchanged},
    {"all_not_elf", all_three, [] { return Bytes(64, 'x'); }, 1, After::unchanged},
    {"all_patch", all_three, [] { return from_fixture("armv7a-none-eabi.o"); }, 0, After::patched},
};

INSTANTIATE_TEST_SUITE_P(Closed, ClosedDescriptors, ::testing::ValuesIn(closed_cases),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- Objects past 2 and 4 GiB ---------------------------------------------------

class HugeObjects : public ScratchDir, public ::testing::WithParamInterface<std::uint64_t>
{
};

// A sparse file: a real object at the start, a hole up to the size. Only the
// flags word may change; the size and the blocks in use stay as they were.
TEST_P(HugeObjects, PatchedWithoutTouchingTheRest)
{
	const std::uint64_t size = GetParam();
	const fs::path file = dir / "huge.o";
	const Bytes object = from_fixture("armv7a-none-eabi.o");
	write_file(file, object);
	// Extends the file without writing data, so the added range reads as zeros and need not take
	// up disk space.
	ASSERT_EQ(truncate(file.c_str(), static_cast<off_t>(size)), 0);
	struct stat before {
	};
	ASSERT_EQ(stat(file.c_str(), &before), 0);
	// st_blocks counts units of 512 bytes, so the limit is 16 MiB in use. A file system that
	// really allocated the hole would be far above it, and the test would then fill gigabytes.
	if (static_cast<std::uint64_t>(before.st_blocks) * 512 > 16U << 20)
		GTEST_SKIP() << "the file system under " << dir << " cannot make sparse files";

	const Outcome got = run_objstamp({file.string()});

	EXPECT_EQ(got.out, "");
	EXPECT_EQ(got.err, "");
	EXPECT_EQ(got.status, 0);
	struct stat after {
	};
	ASSERT_EQ(stat(file.c_str(), &after), 0);
	EXPECT_EQ(static_cast<std::uint64_t>(after.st_size), size);
	// Rewriting the file, even with identical zeros, would tend to allocate the hole and raise
	// this count.
	EXPECT_EQ(after.st_blocks, before.st_blocks);
	// Only the two ends are read, which avoids loading gigabytes. The start must hold the patched
	// object, and the last 4096 bytes must still be zeros.
	Bytes head = read_file_part(file, 0, object.size());
	EXPECT_EQ(head, patched(object));
	EXPECT_EQ(read_file_part(file, size - 4096, 4096), Bytes(4096, 0));
}

// 3 GiB does not fit a signed 32-bit offset, whose maximum is one byte short of 2 GiB. 5 GiB does
// not fit an unsigned one either and would wrap to 1 GiB.
INSTANTIATE_TEST_SUITE_P(Sizes, HugeObjects,
                         ::testing::Values(std::uint64_t{3} << 30, std::uint64_t{5} << 30),
                         [](const auto &info) { return std::to_string(info.param >> 30) + "GiB"; });

} // namespace
