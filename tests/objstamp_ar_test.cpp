// SPDX-License-Identifier: MIT
// End-to-end: the real objstamp-ar on archives, hand-made (where every byte
// offset is known) and made by GNU ar.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"
#include "test_config.h"

namespace
{

namespace fs = std::filesystem;
using namespace harness;

// Takes its bytes by value, so the caller's object stays whole. Callers pass a length below the
// size; a larger one would pad with zeros.
Bytes cut(Bytes bytes, std::size_t length)
{
	bytes.resize(length);
	return bytes;
}

// The braces pick the vector's range constructor, since iterators cannot become elements: one byte
// per character of s, with no terminating zero.
Bytes text(const std::string &s)
{
	return {s.begin(), s.end()};
}

// ---- Each kind of archive ---------------------------------------------------

struct ArchiveCase {
	const char *name;
	Style style;
	// The third value of a member tells build_archive whether stamping changes it: true for arm(),
	// false for arm_v4(). Refused cases give false throughout, and there the test compares with
	// Built::bytes instead of Built::stamped.
	std::vector<ArMember> members;
	std::string err; // with LIB for the archive's path; empty: success
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ArchiveCase. Without it, a failing case would be shown as a dump of the struct's raw bytes.
void PrintTo(const ArchiveCase &c, std::ostream *os)
{
	*os << c.name;
}

// The tables are filled before a test has its scratch directory, so they hold LIB and this puts
// the path in afterwards. An empty text comes back empty, which is what the successful cases
// compare stderr with.
std::string with_path(std::string text, const std::string &path)
{
	for (std::size_t at; (at = text.find("LIB")) != std::string::npos;)
		text.replace(at, 3, path);
	return text;
}

class Archives : public ScratchDir, public ::testing::WithParamInterface<ArchiveCase>
{
};

// All or nothing: a refusal leaves every byte as it was.
TEST_P(Archives, StampedWhereItLiesOrUntouched)
{
	const ArchiveCase &c = GetParam();
	const Built built = build_archive(c.members, c.style);
	const fs::path lib = dir / "libfirmware.a";
	write_file(lib, built.bytes);

	const Outcome got = run_command("objstamp-ar", {lib.string()});

	EXPECT_EQ(got.out, "");
	EXPECT_EQ(got.err, with_path(c.err, lib.string()));
	EXPECT_EQ(got.status, c.err.empty() ? 0 : 1);
	// The whole file is compared, so a changed header, name table or padding byte fails the case
	// just as a wrong flags word does.
	EXPECT_EQ(read_file(lib), c.err.empty() ? built.stamped : built.bytes);
}

Bytes arm(const char *fixture = "armv7a-none-eabi.o")
{
	return from_fixture(fixture);
}

// patched gives the object as it looks after stamping, so a member made from this has nothing left
// to change.
Bytes arm_v4()
{
	return patched(arm("armv5te-none-eabi.o"));
}

// ar starts member headers at even offsets, so a member of odd size is followed by a padding byte
// that its size field leaves out. A fixture of even size gets one zero at its end to become odd;
// the member after it is then found only if the padding is skipped.
Bytes arm_odd_size()
{
	Bytes b = arm("thumbv6m-none-eabi.o");
	if (b.size() % 2 == 0)
		b.push_back(0);
	return b;
}

// An ELF header good up to its type and machine, cut at 30 bytes: inside
// the archive the next member's header follows, and must not count.
Bytes truncated_header()
{
	// The flags word is at bytes 36..39 of a 32-bit ELF header. With 30 bytes kept, reading on
	// past the member would take bytes 6..9 of the next ar header for it; 30 is even, so no
	// padding comes between.
	return cut(elf32_header(1, 40, 0x05000000), 30);
}

// A GNU header has 16 bytes for the name, one of them for the closing slash, so this name goes to
// the archive's name table; BSD archives put it in front of the member's data. It must be defined
// before archive_cases, which uses it while the file's globals are initialized in order.
const std::string long_name = "a_member_name_past_fifteen_characters.o";

// A refusal names the member, with its position among the objects if the name occurs twice: x.o,
// y.o, x.o gives member 3. The short members differ in what is left of the ELF header: 2 bytes
// cannot hold the 4 of the magic, 10 hold it but not the type and machine at 16..19, and 30 hold
// those but not the flags, hence three messages. Refused cases also hold a stampable member, so
// writing before all members are checked would show.
const ArchiveCase archive_cases[] = {
    {"gnu_short_names",
     Style::gnu,
     {{"a.o", arm(), true}, {"b.o", arm("thumbv6m-none-eabi.o"), true}},
     ""},
    {"gnu_long_names",
     Style::gnu,
     {{long_name, arm(), true}, {"b.o", arm(), true}, {long_name + "2", arm(), true}},
     ""},
    {"bsd_names", Style::bsd, {{"a.o", arm(), true}, {long_name, arm(), true}}, ""},
    {"already_version_4_left_alone",
     Style::gnu,
     {{"a.o", arm_v4(), false}, {"b.o", arm(), true}},
     ""},
    {"only_version_4", Style::gnu, {{"a.o", arm_v4(), false}}, ""},
    {"odd_size_padding", Style::gnu, {{"odd.o", arm_odd_size(), true}, {"b.o", arm(), true}}, ""},
    {"no_members", Style::gnu, {}, ""},
    // Only BSD archives have a __.SYMDEF table; in a GNU one it is a name.
    {"gnu_object_named_like_a_symbol_table",
     Style::gnu,
     {{"__.SYMDEF_x.o", arm(), true}, {"b.o", arm(), true}},
     ""},
    {"duplicate_names_one_refused",
     Style::gnu,
     {{"x.o", arm(), false}, {"y.o", arm(), false}, {"x.o", arm("x86_64-linux-gnu.o"), false}},
     "objstamp-ar: LIB(x.o, member 3): Not an ARM ELF object!\n"},
    {"duplicate_names_bsd",
     Style::bsd,
     {{"x.o", arm(), false}, {"x.o", arm("aarch64-none-elf.o"), false}},
     "objstamp-ar: LIB(x.o, member 2): Not an ARM ELF object!\n"},
    {"refused_after_stampable",
     Style::gnu,
     {{"a.o", arm(), false}, {"notes.txt", text("not an object\n"), false}},
     "objstamp-ar: LIB(notes.txt): Not an ELF object\n"},
    {"refused_long_name",
     Style::gnu,
     {{"a.o", arm(), false}, {long_name, arm("armebv7a-none-eabi.o"), false}},
     "objstamp-ar: LIB(" + long_name + "): Not an ARM ELF object!\n"},
    {"arm_executable",
     Style::gnu,
     {{"a.o", arm(), false}, {"app", arm("armv7a-linux-gnueabihf.exec"), false}},
     "objstamp-ar: LIB(app): Not an ARM ELF object!\n"},
    {"truncated_member_before_another",
     Style::gnu,
     {{"short.o", truncated_header(), false}, {"b.o", arm(), false}},
     "objstamp-ar: LIB(short.o): Truncated ELF header\n"},
    {"ten_byte_member",
     Style::gnu,
     {{"short.o", cut(arm(), 10), false}, {"b.o", arm(), false}},
     "objstamp-ar: LIB(short.o): Not an ARM ELF object!\n"},
    {"two_byte_member",
     Style::gnu,
     {{"short.o", cut(arm(), 2), false}, {"b.o", arm(), false}},
     "objstamp-ar: LIB(short.o): Not an ELF object\n"},
};

// The name becomes part of the test's name, so within a table it must be unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Kinds, Archives, ::testing::ValuesIn(archive_cases),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- Files that are not archives, or damaged ones ---------------------------

struct BadFile {
	const char *name;
	// A plain function pointer, which lambdas without captures convert to, so the bytes are made
	// when the test runs and not while the table is initialized.
	Bytes (*content)();
	std::string err;
};

void PrintTo(const BadFile &c, std::ostream *os)
{
	*os << c.name;
}

class BadFiles : public ScratchDir, public ::testing::WithParamInterface<BadFile>
{
};

TEST_P(BadFiles, RefusedUntouched)
{
	const fs::path lib = dir / "lib.a";
	// Kept in a variable because it is both what goes into the file and what must still be there
	// after the refusal.
	const Bytes before = GetParam().content();
	write_file(lib, before);

	const Outcome got = run_command("objstamp-ar", {lib.string()});

	EXPECT_EQ(got.out, "");
	EXPECT_EQ(got.err, with_path(GetParam().err, lib.string()));
	EXPECT_EQ(got.status, 1);
	EXPECT_EQ(read_file(lib), before);
}

// The cases below edit this archive by offset. After the 8-byte magic comes a 60-byte header at 8,
// whose member has 4 bytes of data, so the next header starts at 8 + 60 + 4 = 72. A change in what
// build_archive puts first would move these offsets.
Bytes two_members()
{
	return build_archive({{"a.o", arm(), false}, {"b.o", arm(), false}}, Style::gnu).bytes;
}

// The two cuts end the file at different places: 100 bytes before the end falls in the data of
// b.o, and 72 + 30 = 102 falls halfway through the second header.
const BadFile bad_files[] = {
    {"empty", [] { return Bytes{}; }, "objstamp-ar: LIB: not an archive\n"},
    {"an_object", [] { return arm(); }, "objstamp-ar: LIB: not an archive\n"},
    {"thin",
     [] {
	     Bytes b = two_members();
	     // The thin magic is as long as the ordinary one, so nothing after it moves and the magic
	     // alone decides the message.
	     std::copy_n("!<thin>\n", 8, b.begin());
	     return b;
     },
     "objstamp-ar: LIB: thin archive: its members are files of their own; stamp them with "
     "objstamp\n"},
    {"cut_in_a_member", [] { return cut(two_members(), two_members().size() - 100); },
     "objstamp-ar: LIB: damaged archive\n"},
    {"cut_in_a_header", [] { return cut(two_members(), 8 + 60 + 4 + 30); },
     "objstamp-ar: LIB: damaged archive\n"},
    {"bad_header_end",
     [] {
	     Bytes b = two_members();
	     // A header closes with a backquote at byte 58 and a newline at 59; this spoils the first
	     // of them.
	     b[8 + 58] = '!';
	     return b;
     },
     "objstamp-ar: LIB: damaged archive\n"},
    {"size_not_a_number",
     [] {
	     Bytes b = two_members();
	     // The size is decimal text starting at byte 48 of the header, so this replaces its first
	     // digit.
	     b[8 + 48] = 'x';
	     return b;
     },
     "objstamp-ar: LIB: damaged archive\n"},
    {"long_name_without_table",
     [] {
	     Bytes b = two_members();
	     // Overwrites the whole 16-byte name field of the second header. "/0" refers to offset 0
	     // of a name table, which this archive lacks because its names are short.
	     std::copy_n("/0              ", 16, b.begin() + 8 + 60 + 4);
	     return b;
     },
     "objstamp-ar: LIB: damaged archive\n"},
};

INSTANTIATE_TEST_SUITE_P(Files, BadFiles, ::testing::ValuesIn(bad_files),
                         [](const auto &info) { return std::string(info.param.name); });

class ArchiveRuns : public ScratchDir
{
};

// Shared by two situations: with no arguments this text goes to stderr with status 1, and with
// --help alone it goes to stdout with status 0.
const char ar_usage[] = "usage: objstamp-ar archive.a...\n"
                        "\tstamps every member of each archive as EABI version 4, in place\n"
                        "       objstamp-ar --copy source.a copy.a...\n"
                        "\tkeeps each copy a stamped copy of its source, which is never written\n";

TEST_F(ArchiveRuns, UsageAndPathsThatCannotBeOpened)
{
	const Outcome usage = run_command("objstamp-ar", {});
	EXPECT_EQ(usage.out, "");
	EXPECT_EQ(usage.err, ar_usage);
	EXPECT_EQ(usage.status, 1);

	// The last argument is the directory to run in, so the archive can be given by a relative
	// name, and the message repeats that name as given.
	const Outcome missing = run_command("objstamp-ar", {"missing.a"}, {}, dir);
	// The system's wording depends on the C library, so it is asked for with strerror; for a
	// Windows build of the command the text is fixed here instead.
	EXPECT_EQ(missing.err, "objstamp-ar: missing.a: cannot open for update: " +
	                           std::string(OBJSTAMP_TEST_WINDOWS ? "No such file or directory"
	                                                             : std::strerror(ENOENT)) +
	                           "\n");
	EXPECT_EQ(missing.status, 1);

	if (OBJSTAMP_TEST_WINDOWS)
		return;
	// A FIFO exists and its mode allows writing, so what is refused here is the kind of file.
	ASSERT_EQ(mkfifo((dir / "fifo.a").c_str(), 0666), 0);
	const Outcome fifo = run_command("objstamp-ar", {"fifo.a"}, {}, dir);
	EXPECT_EQ(fifo.err, "objstamp-ar: fifo.a: cannot open for update: not a regular file\n");
	EXPECT_EQ(fifo.status, 1);
}

// ---- --help and --version, of both commands that have options -------------

struct OptionCase {
	const char *command;
	std::vector<std::string> args;
	std::string out;
	std::string err;
	int status;
};

void PrintTo(const OptionCase &c, std::ostream *os)
{
	*os << c.command;
	for (const std::string &arg : c.args)
		*os << ' ' << arg;
}

class Options : public ScratchDir, public ::testing::WithParamInterface<OptionCase>
{
};

// An option counts when it is the sole argument. The run is in the scratch directory, so that
// --help and x.a, taken as archive names, are looked up where no such files exist.
TEST_P(Options, OnlyWhenGivenAlone)
{
	const OptionCase &c = GetParam();
	const Outcome got = run_command(c.command, c.args, {}, dir);
	EXPECT_EQ(got.out, c.out);
	// Compares just the start of stderr, because the message for --help with x.a goes on with the
	// system's reason. A row with an empty err therefore checks stdout and the status alone.
	EXPECT_EQ(got.err.substr(0, c.err.size()), c.err);
	EXPECT_EQ(got.status, c.status);
}

const char cc_usage[] = "usage: objstamp-cc [--cmake] compiler [argument ...]\n"
                        "       objstamp-cc --runtime dir gcc [flag ...]\n"
                        "\truns the compile, then stamps the object it wrote as EABI version 4;\n"
                        "\twith --runtime, makes dir a stamped copy of the runtime gcc links\n"
                        "\tfor the flags, for links with -B dir/\n";

const OptionCase option_cases[] = {
    {"objstamp-ar", {"--help"}, ar_usage, "", 0},
    {"objstamp-ar", {"--version"}, "objstamp-ar " OBJSTAMP_VERSION "\n", "", 0},
    // With an archive, it is an archive's name like any other.
    {"objstamp-ar", {"--help", "x.a"}, "", "objstamp-ar: --help: cannot open for update: ", 1},
    {"objstamp-cc", {"--help"}, cc_usage, "", 0},
    {"objstamp-cc", {"--version"}, "objstamp-cc " OBJSTAMP_VERSION "\n", "", 0},
};

// No name generator here: the command repeats between rows and the arguments contain dashes, so
// the cases go by their index.
INSTANTIATE_TEST_SUITE_P(Both, Options, ::testing::ValuesIn(option_cases));

// Each archive on its own: a refused one does not stop the next.
TEST_F(ArchiveRuns, SeveralArchives)
{
	const Built good = build_archive({{"a.o", arm(), true}}, Style::gnu);
	// a.o could be stamped and x.o could not, so the unchanged bad.a below also shows that a.o was
	// not written before x.o was refused.
	const Built bad = build_archive(
	    {{"a.o", arm(), false}, {"x.o", arm("x86_64-linux-gnu.o"), false}}, Style::gnu);
	write_file(dir / "bad.a", bad.bytes);
	write_file(dir / "good.a", good.bytes);

	const Outcome got = run_command("objstamp-ar", {"bad.a", "good.a"}, {}, dir);

	EXPECT_EQ(got.err, "objstamp-ar: bad.a(x.o): Not an ARM ELF object!\n");
	// One refused archive makes the whole run fail, even though good.a after it is stamped.
	EXPECT_EQ(got.status, 1);
	EXPECT_EQ(read_file(dir / "bad.a"), bad.bytes);
	EXPECT_EQ(read_file(dir / "good.a"), good.stamped);
}

// ---- Archives made by GNU ar -------------------------------------------------

// The archive keeps its inode, mode and links, its members, their order and
// its symbol index: only bytes 36..39 of members change.
TEST_F(ArchiveRuns, GnuArArchiveInPlace)
{
	// In archive order: the file added, its member name, which of that name.
	struct Added {
		std::string file;
		std::string fixture;
		std::string name;
		// Text and not a number, because it goes on ar's command line as the count for the N
		// modifier.
		std::string nth;
	};
	// ar stores a file's name without its directory, so the last entry becomes a second
	// armv7a-none-eabi.o. Its content is a different fixture, so that extracting the wrong one of
	// the two is noticed.
	const std::vector<Added> added = {
	    {"armv7a-none-eabi.o", "armv7a-none-eabi.o", "armv7a-none-eabi.o", "1"},
	    {"thumbv6m-none-eabi.o", "thumbv6m-none-eabi.o", "thumbv6m-none-eabi.o", "1"},
	    {"armv7a-linux-gnueabihf.o", "armv7a-linux-gnueabihf.o", "armv7a-linux-gnueabihf.o",
	     "1"},
	    {"armv5te-none-eabi.o", "armv5te-none-eabi.o", "armv5te-none-eabi.o", "1"},
	    {"sub/armv7a-none-eabi.o", "armv5te-none-eabi.o", "armv7a-none-eabi.o", "2"}};
	fs::create_directory(dir / "sub");
	for (const Added &a : added) {
		write_file(dir / a.file, from_fixture(a.fixture));
		// The q operation appends without looking for a member of the same name; r would replace
		// the first armv7a-none-eabi.o with the second.
		ASSERT_TRUE(run_quietly({OBJSTAMP_AR, "q", "libfirmware.a", a.file}, nullptr, dir));
	}
	ASSERT_TRUE(run_quietly({OBJSTAMP_AR, "s", "libfirmware.a"}, nullptr, dir));
	const fs::path lib = dir / "libfirmware.a";
	const fs::path link = dir / "hard-link.a";
	ASSERT_EQ(chmod(lib.c_str(), 0640), 0);
	// Made before the run, so that a file put in place of the archive would show: the link would
	// keep the old bytes and the link count would drop to 1.
	fs::create_hard_link(lib, link);
	const Bytes before = read_file(lib);
	struct stat st_before {
	};
	ASSERT_EQ(stat(lib.c_str(), &st_before), 0);

	const Outcome got = run_command("objstamp-ar", {lib.string()});
	EXPECT_EQ(got.out, "");
	EXPECT_EQ(got.err, "");
	EXPECT_EQ(got.status, 0);

	// Every member, taken out by position, is its object stamped.
	const Bytes after = read_file(lib);
	std::size_t differing = 0;
	for (std::size_t i = 0; i < before.size(); ++i)
		differing += before[i] != after[i] ? 1 : 0;
	for (std::size_t i = 0; i < added.size(); ++i) {
		// A directory for each extraction, since two members have the same name and the second
		// would overwrite the first.
		const fs::path out = dir / ("extract" + std::to_string(i));
		fs::create_directory(out);
		ASSERT_TRUE(run_quietly(
		    {OBJSTAMP_AR, "xN", added[i].nth, lib.string(), added[i].name}, nullptr, out));
		EXPECT_EQ(read_file(out / added[i].name), patched(from_fixture(added[i].fixture)))
		    << "member " << i + 1;
	}
	// Only the flags words of the members that were not at version 4.
	EXPECT_EQ(after.size(), before.size());
	EXPECT_GT(differing, 0U);
	// At most four bytes per member may differ, so 4 * 5 = 20 here. The lower bound above makes
	// sure that the run did stamp something.
	EXPECT_LE(differing, 4 * added.size());
	EXPECT_EQ(read_file(link), after);
	struct stat st_after {
	};
	ASSERT_EQ(stat(lib.c_str(), &st_after), 0);
	EXPECT_EQ(st_after.st_ino, st_before.st_ino);
	EXPECT_EQ(st_after.st_mode, st_before.st_mode);
	EXPECT_EQ(st_after.st_nlink, 2U);

	// A second run finds the members at version 4, and must succeed without changing a byte.
	const Outcome again = run_command("objstamp-ar", {lib.string()});
	EXPECT_EQ(again.err, "");
	EXPECT_EQ(again.status, 0);
	EXPECT_EQ(read_file(lib), after);
}

// A member whose data lies past 4 GiB: a sparse first member (an object,
// then a hole), a small object after it.
TEST_F(ArchiveRuns, MemberPast4GiB)
{
	const Bytes object = arm();
	// 4831838210 in decimal, ten digits, which just fits the ten characters of a header's size
	// field. Being even, it needs no padding byte, so the next header follows the data directly.
	const std::uint64_t big = (std::uint64_t{9} << 29) + 2; // 4.5 GiB, even
	Bytes head;
	append(head, "!<arch>\n");
	append(head, member_header("big.o/", big));
	// 8 bytes of magic and 60 of header, so 68. Taken before the object is appended, while the
	// size of head is still the offset of its data.
	const std::uint64_t first_data = head.size();
	head.insert(head.end(), object.begin(), object.end());
	Bytes tail;
	// append_member returns where the data starts within tail; adding tail_at later turns that
	// into an offset in the file.
	const std::size_t second_data = append_member(tail, "small.o/", object);
	const fs::path lib = dir / "huge.a";
	write_file(lib, head);
	const std::uint64_t tail_at = first_data + big;
	{
		const int fd = open(lib.c_str(), O_WRONLY);
		ASSERT_GE(fd, 0);
		// Writing this far past the end leaves a hole that reads as zeros, so big.o has its full
		// size with next to no disk space used.
		ASSERT_EQ(pwrite(fd, tail.data(), tail.size(), static_cast<off_t>(tail_at)),
		          static_cast<ssize_t>(tail.size()));
		close(fd);
	}
	struct stat st {
	};
	ASSERT_EQ(stat(lib.c_str(), &st), 0);
	// st_blocks counts units of 512 bytes. The real data is a few small pieces, so more than 16
	// MiB allocated means that the hole was filled in.
	if (static_cast<std::uint64_t>(st.st_blocks) * 512 > 16U << 20)
		GTEST_SKIP() << "the file system under " << dir << " cannot make sparse files";

	const Outcome got = run_command("objstamp-ar", {lib.string()});

	EXPECT_EQ(got.err, "");
	EXPECT_EQ(got.status, 0);
	// Reads just the two objects, as loading the whole file would take over 4.5 GiB of memory.
	EXPECT_EQ(read_file_part(lib, first_data, object.size()), patched(object));
	EXPECT_EQ(read_file_part(lib, tail_at + second_data, object.size()), patched(object));
	struct stat after {
	};
	ASSERT_EQ(stat(lib.c_str(), &after), 0);
	EXPECT_EQ(after.st_size, st.st_size);
}

// Root may open any file for writing, so drop to nobody when running as root.
TEST_F(ArchiveRuns, ReadOnlyArchiveIsRefusedUntouched)
{
	std::vector<std::string> drop;
	// Called before any path is made from dir, because it is given the address of dir as well as
	// of drop. A returned text is the reason why the test cannot run here.
	if (const std::string why = unprivileged(&drop, &dir); !why.empty())
		GTEST_SKIP() << why;
	const Built built = build_archive({{"a.o", arm(), true}}, Style::gnu);
	const fs::path ro = dir / "read-only.a";
	const fs::path rw = dir / "writable.a";
	write_file(ro, built.bytes);
	write_file(rw, built.bytes);
	// The modes are set after the writing, since without root's rights a 0444 file could not be
	// opened for it. 0666 lets the other user write the second archive without owning it.
	ASSERT_EQ(chmod(ro.c_str(), 0444), 0);
	ASSERT_EQ(chmod(rw.c_str(), 0666), 0);

	// The writable archive comes second and is the control: it shows that the command works under
	// these rights, so the refusal comes from the mode of the first.
	const Outcome got = run_command_copy(dir, "objstamp-ar", {ro.string(), rw.string()}, drop);

	EXPECT_EQ(got.err, "objstamp-ar: " + ro.string() +
	                       ": cannot open for update: " + std::strerror(EACCES) + "\n");
	EXPECT_EQ(got.status, 1);
	EXPECT_EQ(read_file(ro), built.bytes);
	EXPECT_EQ(read_file(rw), built.stamped) << "the unprivileged run could not stamp at all";
}

} // namespace

// ---- A stamped copy kept in step with its source (--copy) ----------------------

// The vendor's archive, v1, first copied and then settled (its change a
// second old, so that its identity is recorded); then each case does to it
// what a drop or a user does, and the next run must stamp a copy again, or
// leave the copy as it is, written by nothing.
struct DropCase {
	const char *name;
	std::function<void(const fs::path &vendor, const fs::path &copy)> change;
	// Tells whether the next run must announce a stamping. If false, the copy must also keep its
	// inode and modification time.
	bool restamps;
	bool becomes_v2; // the copy is then of v2, else of v1
};

void PrintTo(const DropCase &c, std::ostream *os)
{
	*os << c.name;
}

// What reproducible tarballs give every file of every release.
constexpr time_t drop_time = 978307200; // 2001-01-01

// Sets the access and modification times. The change time cannot be set this way: the system moves
// it to now, which is what gives away a rewritten file of equal size. ASSERT_EQ needs a function
// returning void.
void set_drop_time(const fs::path &file)
{
	const struct timespec times[2] = {{drop_time, 0}, {drop_time, 0}};
	ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

Built v1()
{
	return build_archive({{"hal.o", arm(), true}}, Style::gnu);
}

// The same size as v1, other bytes: a byte of the object past its header.
Built v2()
{
	Bytes object = arm();
	object[object.size() / 2] ^= 0x55;
	return build_archive({{"hal.o", object, true}}, Style::gnu);
}

Built v3_larger()
{
	return build_archive(
	    {{"hal.o", arm(), true}, {"extra.o", arm("thumbv6m-none-eabi.o"), true}}, Style::gnu);
}

// The time is set after the writing, which would otherwise move it to now.
void put(const fs::path &file, const Bytes &bytes)
{
	write_file(file, bytes);
	set_drop_time(file);
}

// A new file renamed over the old one, as tar and unzip make one.
void put_new_file(const fs::path &file, const Bytes &bytes)
{
	// In the same directory as the target, so the rename stays within one file system. The file
	// has its bytes and time before it takes the name, and brings a new inode with it.
	const fs::path next = file.string() + ".next";
	put(next, bytes);
	fs::rename(next, file);
}

const DropCase drop_cases[] = {
    {"nothing_changed", [](const fs::path &, const fs::path &) {}, false, false},
    {"touched_same_content",
     [](const fs::path &vendor, const fs::path &) {
	     // A null pointer for the times sets both to now, so the source looks changed though its
	     // bytes are the same.
	     ASSERT_EQ(utimensat(AT_FDCWD, vendor.c_str(), nullptr, 0), 0);
     },
     false, false},
    {"same_file_put_back",
     [](const fs::path &vendor, const fs::path &) { put_new_file(vendor, v1().bytes); }, false,
     false},
    // Only the change time tells these from v1: the same size and times.
    {"rewritten_in_place_same_times",
     [](const fs::path &vendor, const fs::path &) { put(vendor, v2().bytes); }, true, true},
    {"unpacked_over_it_same_times",
     [](const fs::path &vendor, const fs::path &) { put_new_file(vendor, v2().bytes); }, true,
     true},
    // Then back: compared with the bytes last stamped, not with the record.
    {"next_drop_then_the_earlier_put_back",
     [](const fs::path &vendor, const fs::path &copy) {
	     put_new_file(vendor, v2().bytes);
	     const Outcome got =
	         run_command("objstamp-ar", {"--copy", vendor.string(), copy.string()});
	     ASSERT_EQ(got.status, 0) << got.err;
	     // Makes sure that the copy really moved on to v2; otherwise a copy that never left v1
	     // would pass the final check.
	     ASSERT_EQ(read_file(copy), v2().stamped);
	     put_new_file(vendor, v1().bytes);
     },
     true, false},
    {"copy_written_by_someone",
     [](const fs::path &, const fs::path &copy) { write_file(copy, v2().bytes); }, true, false},
    {"copy_removed", [](const fs::path &, const fs::path &copy) { fs::remove(copy); }, true, false},
};

class Drops : public ScratchDir, public ::testing::WithParamInterface<DropCase>
{
};

// The word struct is needed because stat is also the name of a function. As a value is returned,
// the check is an EXPECT, and a failed call gives back the zeroed struct.
struct stat stat_of(const fs::path &file)
{
	struct stat st {
	};
	EXPECT_EQ(stat(file.c_str(), &st), 0) << file;
	return st;
}

TEST_P(Drops, CopyFollowsTheSource)
{
	const DropCase &c = GetParam();
	const fs::path vendor = dir / "vendor" / "libhal.a";
	// build/stamped is not created here: the first run has to make the directories above the copy.
	const fs::path copy = dir / "build" / "stamped" / "libhal.a";
	const fs::path record = copy.string() + ".record";
	fs::create_directories(vendor.parent_path());
	put(vendor, v1().bytes);
	const std::vector<std::string> args = {"--copy", vendor.string(), copy.string()};
	const std::string stamping = "objstamp-ar: stamping a copy of " + vendor.string() + "\n";

	Outcome got = run_command("objstamp-ar", args);
	ASSERT_EQ(got.err, stamping);
	ASSERT_EQ(got.status, 0);
	ASSERT_EQ(read_file(copy), v1().stamped);
	// Just written: compared by content again until it is a second old.
	EXPECT_FALSE(fs::exists(record)) << "a source changed this second was recorded";
	// A little over a second, so that the source's change time is old enough for the next run to
	// write the record.
	std::this_thread::sleep_for(std::chrono::milliseconds(1100));
	got = run_command("objstamp-ar", args);
	// The source is still v1, so this run stamps nothing; what it adds is the record, which the
	// cases below start from.
	ASSERT_EQ(got.err, "");
	ASSERT_TRUE(fs::exists(record)) << "a settled source was not recorded";
	const struct stat before = stat_of(copy);

	c.change(vendor, copy);
	// Read after the change and before the run, so the later comparison catches a write by the
	// command and not the one made by the case.
	const Bytes source = read_file(vendor);
	got = run_command("objstamp-ar", args);

	EXPECT_EQ(got.out, "");
	EXPECT_EQ(got.err, c.restamps ? stamping : "");
	EXPECT_EQ(got.status, 0);
	EXPECT_EQ(read_file(copy), c.becomes_v2 ? v2().stamped : v1().stamped);
	EXPECT_EQ(read_file(vendor), source) << "the source was written";
	if (!c.restamps) {
		const struct stat after = stat_of(copy);
		// A replaced copy would have another inode, and one rewritten in place another
		// modification time, so both are compared, down to the nanosecond.
		EXPECT_EQ(after.st_ino, before.st_ino) << "the copy was made again";
		EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
		EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec) << "the copy was written";
	}
	// Again with nothing changed: silent.
	got = run_command("objstamp-ar", args);
	EXPECT_EQ(got.err, "");
	EXPECT_EQ(got.status, 0);
	expect_no_copy_left(copy.parent_path());
}

INSTANTIATE_TEST_SUITE_P(Changes, Drops, ::testing::ValuesIn(drop_cases),
                         [](const auto &info) { return std::string(info.param.name); });

// A drop that cannot be stamped leaves no copy, not even the last good one,
// that could pass for its stamped copy; the message names the source.
TEST_F(ArchiveRuns, RefusedDropLeavesNoCopy)
{
	const fs::path vendor = dir / "libhal.a";
	const fs::path copy = dir / "stamped" / "libhal.a";
	write_file(vendor, v1().bytes);
	const std::vector<std::string> args = {"--copy", vendor.string(), copy.string()};
	// Leaves a good copy of v1 in place, so that the refusal below has something to remove.
	ASSERT_EQ(run_command("objstamp-ar", args).status, 0);

	const Built bad = build_archive(
	    {{"hal.o", arm(), false}, {"x.o", arm("x86_64-linux-gnu.o"), false}}, Style::gnu);
	put_new_file(vendor, bad.bytes);
	// The first attempt starts with the old copy present, the second with none. Both must give the
	// same messages and status, so a refused source is tried again and not passed over in silence.
	for (int attempt = 1; attempt <= 2; ++attempt) {
		const Outcome got = run_command("objstamp-ar", args);
		EXPECT_EQ(got.err, "objstamp-ar: stamping a copy of " + vendor.string() +
		                       "\nobjstamp-ar: " + vendor.string() +
		                       "(x.o): Not an ARM ELF object!\n")
		    << "attempt " << attempt;
		EXPECT_EQ(got.status, 1);
		EXPECT_EQ(read_file(vendor), bad.bytes);
		EXPECT_FALSE(fs::exists(copy)) << "attempt " << attempt;
		EXPECT_FALSE(fs::exists(copy.string() + ".source"));
		EXPECT_FALSE(fs::exists(copy.string() + ".record"));
		expect_no_copy_left(copy.parent_path());
	}
}

TEST_F(ArchiveRuns, CopyRefusals)
{
	const std::string usage = "usage: objstamp-ar archive.a...\n";
	// Sources and copies come in pairs, so none, one or three paths after --copy get the usage
	// text. Its first line is enough to compare.
	for (const std::vector<std::string> &args : {std::vector<std::string>{"--copy"},
	                                             {"--copy", "a.a"},
	                                             {"--copy", "a.a", "b.a", "c.a"}}) {
		const Outcome got = run_command("objstamp-ar", args, {}, dir);
		EXPECT_EQ(got.err.substr(0, usage.size()), usage) << args.size() << " arguments";
		EXPECT_EQ(got.status, 1);
	}
	Outcome got = run_command("objstamp-ar", {"--copy", "missing.a", "copy.a"}, {}, dir);
	// A missing source or a directory is refused before the stamping line is printed; text.a below
	// is a regular file, so that line comes first and the refusal after it.
	EXPECT_EQ(got.err, "objstamp-ar: missing.a: not found\n");
	EXPECT_EQ(got.status, 1);
	fs::create_directory(dir / "dir.a");
	got = run_command("objstamp-ar", {"--copy", "dir.a", "copy.a"}, {}, dir);
	EXPECT_EQ(got.err, "objstamp-ar: dir.a: not a regular file\n");
	write_file(dir / "text.a", text("not an archive\n"));
	got = run_command("objstamp-ar", {"--copy", "text.a", "copy.a"}, {}, dir);
	EXPECT_EQ(got.err,
	          "objstamp-ar: stamping a copy of text.a\nobjstamp-ar: text.a: not an archive\n");
	EXPECT_EQ(got.status, 1);
	// The three refusals above all named copy.a as their target, and none may have left it behind.
	EXPECT_FALSE(fs::exists(dir / "copy.a"));
	// Each pair on its own: a refused one does not stop the next.
	write_file(dir / "good.a", v1().bytes);
	got = run_command("objstamp-ar", {"--copy", "text.a", "c1.a", "good.a", "c2.a"}, {}, dir);
	// The status still reports the failed first pair, though the second was stamped.
	EXPECT_EQ(got.status, 1);
	EXPECT_EQ(read_file(dir / "c2.a"), v1().stamped);
}
