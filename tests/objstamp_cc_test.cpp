// SPDX-License-Identifier: MIT
// End-to-end: the real objstamp-cc in front of a stand-in compiler that
// records its arguments and writes the object it is told to.

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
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

// Why a compiler that cannot be started looks started here, or empty: an
// emulator runs the child of posix_spawn as a fork, which cannot report a
// failed exec back.
std::string failed_exec_unseen()
{
	const char *const runner[] = OBJSTAMP_RUNNER;
	if (runner[0] == nullptr || OBJSTAMP_TEST_WINDOWS)
		return "";
	std::ostringstream why;
	why << runner[0] << " runs the child of posix_spawn as a fork, which cannot report a "
	    << "failed exec back; the native build tests this";
	return why.str();
}

class CompileWrapper : public ScratchDir
{
protected:
	// Runs objstamp-cc stand-in args... in the scratch directory; the
	// stand-in writes `object` (a fixture) as its -o output.
	Outcome compile(const std::vector<std::string> &args, const Bytes &object = {},
	                bool link = false)
	{
		std::vector<std::string> argv{stand_in};
		argv.insert(argv.end(), args.begin(), args.end());
		setenv("STAND_IN_ARGS", "args.txt", 1);
		if (!object.empty()) {
			write_file(dir / "compiled.o", object);
			setenv("STAND_IN_OBJECT", "compiled.o", 1);
		}
		if (link)
			setenv("STAND_IN_LINK", "1", 1);
		return run_command("objstamp-cc", argv, {}, dir);
	}

	// The arguments the stand-in received, as it wrote them.
	std::vector<std::string> received()
	{
		const Bytes bytes = read_file(dir / "args.txt");
		std::vector<std::string> args;
		std::string arg;
		for (const unsigned char c : bytes) {
			if (c == 0) {
				args.push_back(arg);
				arg.clear();
			} else {
				arg += static_cast<char>(c);
			}
		}
		return args;
	}

	void TearDown() override
	{
		for (const char *name :
		     {"STAND_IN_ARGS", "STAND_IN_OBJECT", "STAND_IN_LINK", "STAND_IN_MESSAGE",
		      "STAND_IN_STATUS", "STAND_IN_IN_PLACE", "STAND_IN_OUTPUT", "STAND_IN_READY",
		      "STAND_IN_SLEEP", "STAND_IN_LISTED", "STAND_IN_NO_LIST"})
			unsetenv(name);
		ScratchDir::TearDown();
	}
};

// ---- Arguments reach the compiler byte for byte ---------------------------

struct Arguments {
	const char *name;
	std::vector<std::string> args;
};

void PrintTo(const Arguments &c, std::ostream *os)
{
	*os << c.name;
}

const Arguments argument_cases[] = {
    {"spaces_and_quotes", {"-DA=\"a b\"", "'single'", "two  spaces", " lead", "trail "}},
    {"list_and_shell_characters", {"-DX=[unbalanced", "a;b", "]", "$HOME", "`x`", "*", "a|b&c"}},
    {"backslashes", {"a\\", "a\\\\", "\\\"", "a\\\\\"b", "\\\\server\\share", "C:\\dir\\", "\\"}},
    {"empty_arguments", {"", "-DE=", "", ""}},
    {"non_ascii", {"-DNAME=\"ファームウェア\"", "é", "🎉.c"}},
    {"windows_specials", {"%PATH%", "^", "<in>", "!x!", "\t", "a\nb"}},
};

class Arguments_ : public CompileWrapper, public ::testing::WithParamInterface<Arguments>
{
};

TEST_P(Arguments_, ReachTheCompilerUnchanged)
{
	std::vector<std::string> args = GetParam().args;
	args.insert(args.end(), {"-c", "src.c", "-o", "out.o"});
	const Outcome got = compile(args, from_fixture("armv7a-none-eabi.o"));
	EXPECT_EQ(got.err, "");
	EXPECT_EQ(got.status, 0);
	EXPECT_EQ(received(), args);
	EXPECT_EQ(read_file(dir / "out.o"), patched(from_fixture("armv7a-none-eabi.o")));
}

INSTANTIATE_TEST_SUITE_P(Cases, Arguments_, ::testing::ValuesIn(argument_cases),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- What the compile wrote, and what objstamp-cc makes of it -------------

struct Output {
	const char *name;
	std::vector<std::string> args;
	Bytes (*object)();
	int status;
	std::string err; // "OUT" stands for the output's name
	bool kept;       // the output is still there
	bool stamped;    // and reads as the stamped object
};

void PrintTo(const Output &c, std::ostream *os)
{
	*os << c.name;
}

Bytes arm_object()
{
	return from_fixture("armv7a-none-eabi.o");
}

Bytes with_magic(const char *magic)
{
	Bytes b(64, 0);
	for (std::size_t i = 0; magic[i] != '\0'; ++i)
		b[i] = static_cast<unsigned char>(magic[i]);
	return b;
}

const std::string not_identified =
    "objstamp-cc: OUT: Not an ELF object: " + stand_in +
    " wrote something that is neither an object nor a precompiled header\n";

const std::vector<Output> &output_cases()
{
	static const std::vector<Output> cases = {
	    {"arm_object", {"-c", "a.c", "-o", "OUT"}, arm_object, 0, "", true, true},
	    {"joined_o", {"-c", "a.c", "-oOUT"}, arm_object, 0, "", true, true},
	    {"thumb_object",
	     {"-c", "a.c", "-o", "OUT"},
	     [] { return from_fixture("thumbv6m-none-eabi.o"); },
	     0,
	     "",
	     true,
	     true},
	    {"already_version_4",
	     {"-c", "a.c", "-o", "OUT"},
	     [] { return patched(arm_object()); },
	     0,
	     "",
	     true,
	     false},
	    {"aarch64_refused",
	     {"-c", "a.c", "-o", "OUT"},
	     [] { return from_fixture("aarch64-none-elf.o"); },
	     1,
	     "objstamp-cc: OUT: Not an ARM ELF object!\n",
	     false,
	     false},
	    {"executable_refused",
	     {"-c", "a.c", "-o", "OUT"},
	     [] { return from_fixture("armv7a-linux-gnueabihf.exec"); },
	     1,
	     "objstamp-cc: OUT: Not an ARM ELF object!\n",
	     false,
	     false},
	    {"truncated_refused",
	     {"-c", "a.c", "-o", "OUT"},
	     [] {
		     Bytes b = arm_object();
		     b.resize(38);
		     return b;
	     },
	     1,
	     "objstamp-cc: OUT: Truncated ELF header\n",
	     false,
	     false},
	    {"unknown_output",
	     {"-c", "a.c", "-o", "OUT"},
	     [] { return with_magic("not an object"); },
	     1,
	     not_identified,
	     false,
	     false},
	    {"empty_output",
	     {"-c", "a.c", "-o", "OUT"},
	     [] { return Bytes(1, 0); },
	     1,
	     not_identified,
	     false,
	     false},
	    // GCC's fat LTO objects hold machine code; clang makes none, and
	    // writes bitcode only.
	    {"fat_lto_object",
	     {"-flto", "-ffat-lto-objects", "-c", "a.c", "-o", "OUT"},
	     arm_object,
	     0,
	     "",
	     true,
	     true},
	    // GCC's slim ones are objects too, whose code its link makes.
	    {"slim_lto_object",
	     {"-flto=auto", "-fno-fat-lto-objects", "-c", "a.c", "-o", "OUT"},
	     arm_object,
	     0,
	     "",
	     true,
	     true},
	    {"bitcode_despite_fat_lto",
	     {"-flto", "-ffat-lto-objects", "-c", "a.c", "-o", "OUT"},
	     [] { return with_magic("BC\xC0\xDE"); },
	     1,
	     "objstamp-cc: OUT: LLVM bitcode: " + stand_in +
	         " wrote bitcode only, which holds no machine code to stamp\n",
	     false,
	     false},
	    // A relocatable link makes an object too.
	    {"relocatable_link", {"-r", "a.o", "b.o", "-o", "OUT"}, arm_object, 0, "", true, true},
	    {"relocatable_link_through_the_linker",
	     {"-nostdlib", "-Wl,--relocatable", "a.o", "-o", "OUT"},
	     arm_object,
	     0,
	     "",
	     true,
	     true},
	    // Long spellings, as the drivers take them.
	    {"long_compile", {"--compile", "a.c", "-o", "OUT"}, arm_object, 0, "", true, true},
	    {"assemble_long",
	     {"-c", "--assemble", "a.c", "-o", "OUT"},
	     arm_object,
	     0,
	     "",
	     true,
	     false},
	    // Writes nothing: whatever stands at the output stays.
	    {"print_commands", {"-###", "-c", "a.c", "-o", "OUT"}, arm_object, 0, "", true, false},
	    {"version", {"--version", "-c", "a.c", "-o", "OUT"}, arm_object, 0, "", true, false},
	    {"gcc_precompiled_header",
	     {"-x", "c-header", "-c", "a.h", "-o", "OUT"},
	     [] { return with_magic("gpchC014"); },
	     0,
	     "",
	     true,
	     false},
	    {"clang_precompiled_header",
	     {"-x", "c-header", "-c", "a.h", "-o", "OUT"},
	     [] { return with_magic("CPCH"); },
	     0,
	     "",
	     true,
	     false},
	    // Not a compile to an object: passed through, nothing stamped.
	    {"link", {"-Wl,--no-undefined", "-o", "OUT"}, arm_object, 0, "", true, false},
	    {"assembly_output", {"-S", "-c", "a.c", "-o", "OUT"}, arm_object, 0, "", true, false},
	    {"preprocess_only", {"-E", "-c", "a.c", "-o", "OUT"}, arm_object, 0, "", true, false},
	    // An option's value is not taken for -o or -c.
	    {"value_of_MT", {"-MT", "-o", "-c", "a.c", "-o", "OUT"}, arm_object, 0, "", true, true},
	    {"lto_turned_off",
	     {"-flto", "-fno-lto", "-c", "a.c", "-o", "OUT"},
	     arm_object,
	     0,
	     "",
	     true,
	     true},
	};
	return cases;
}

class Outputs : public CompileWrapper, public ::testing::WithParamInterface<Output>
{
};

std::string with_out(std::string text, const std::string &out)
{
	for (std::size_t at; (at = text.find("OUT")) != std::string::npos;)
		text.replace(at, 3, out);
	return text;
}

TEST_P(Outputs, StampedKeptOrRefused)
{
	const Output &c = GetParam();
	std::vector<std::string> args;
	for (const std::string &arg : c.args)
		args.push_back(with_out(arg, "out.o"));
	const Bytes object = c.object();
	const Outcome got = compile(args, object);

	EXPECT_EQ(got.out, "");
	EXPECT_EQ(got.err, with_out(c.err, "out.o"));
	EXPECT_EQ(got.status, c.status);
	ASSERT_EQ(fs::exists(dir / "out.o"), c.kept);
	if (c.kept) {
		EXPECT_EQ(read_file(dir / "out.o"), c.stamped ? patched(object) : object);
	}
}

INSTANTIATE_TEST_SUITE_P(Cases, Outputs, ::testing::ValuesIn(output_cases()),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- Refused before the compile runs ---------------------------------------

struct Refusal {
	const char *name;
	std::vector<std::string> args;
	std::string err;
};

void PrintTo(const Refusal &c, std::ostream *os)
{
	*os << c.name;
}

const std::vector<Refusal> &refusal_cases()
{
	static const std::vector<Refusal> cases = {
	    {"emit_llvm",
	     {"-c", "a.c", "-emit-llvm", "-o", "out.o"},
	     "objstamp-cc: -emit-llvm: LLVM bitcode holds no machine code, so it cannot be "
	     "stamped; "
	     "compile without -emit-llvm\n"},
	    {"standard_output",
	     {"-c", "a.c", "-o", "-"},
	     "objstamp-cc: -o -: the object would go to standard output, where it cannot be "
	     "stamped; name a file\n"},
	    {"relocatable_link_without_output",
	     {"-r", "a.o"},
	     "objstamp-cc: " + stand_in + ": -r without -o: cannot tell which object to stamp\n"},
	};
	return cases;
}

class Refusals : public CompileWrapper, public ::testing::WithParamInterface<Refusal>
{
};

TEST_P(Refusals, TheCompilerDoesNotRun)
{
	const Outcome got = compile(GetParam().args, arm_object());
	EXPECT_EQ(got.out, "");
	EXPECT_EQ(got.err, GetParam().err);
	EXPECT_EQ(got.status, 1);
	EXPECT_FALSE(fs::exists(dir / "args.txt")) << "the compiler ran";
	EXPECT_FALSE(fs::exists(dir / "out.o"));
}

INSTANTIATE_TEST_SUITE_P(Cases, Refusals, ::testing::ValuesIn(refusal_cases()),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- The compiler's own failures --------------------------------------------

TEST_F(CompileWrapper, FailedCompileKeepsItsStatusAndOnlyItsMessages)
{
	setenv("STAND_IN_MESSAGE", "a.c:1:1: error: expected ';'\n", 1);
	setenv("STAND_IN_STATUS", "3", 1);
	const Outcome got = compile({"-c", "a.c", "-o", "out.o"});
	EXPECT_EQ(got.out, "");
	EXPECT_EQ(got.err, "a.c:1:1: error: expected ';'\n");
	EXPECT_EQ(got.status, 3);

	// A failed link likewise.
	setenv("STAND_IN_STATUS", "5", 1);
	EXPECT_EQ(compile({"a.o", "-o", "app"}).status, 5);
}

TEST_F(CompileWrapper, CompilerThatWritesNothing)
{
	const Outcome got = compile({"-c", "a.c", "-o", "out.o"});
	EXPECT_EQ(got.err.rfind("objstamp-cc: out.o: cannot open what " + stand_in + " wrote: ", 0),
	          0U)
	    << got.err;
	EXPECT_EQ(got.status, 1);
}

TEST_F(CompileWrapper, CompilerThatCannotBeStarted)
{
	if (const std::string why = failed_exec_unseen(); !why.empty())
		GTEST_SKIP() << why;
	const Outcome got =
	    run_command("objstamp-cc", {"no-such-compiler", "-c", "a.c", "-o", "out.o"}, {}, dir);
	EXPECT_EQ(got.err.rfind("objstamp-cc: no-such-compiler: cannot run: ", 0), 0U) << got.err;
	EXPECT_EQ(got.status, 127);
}

// As a shell finds a command: never first beside objstamp-cc, as Windows'
// CreateProcess would look.
TEST_F(CompileWrapper, TheCompilerIsFoundOnPathNotBesideTheWrapper)
{
	if (const std::string why = failed_exec_unseen(); !why.empty())
		GTEST_SKIP() << why;
	const fs::path binary =
	    OBJSTAMP_TEST_WINDOWS ? command_path("stand-in-cc") : fs::path(stand_in);
	fs::copy_file(binary, dir / (std::string("objstamp-test-tool") + OBJSTAMP_EXE_SUFFIX));
	const Outcome got = run_command_copy(
	    dir, "objstamp-cc", {"objstamp-test-tool", "-c", "a.c", "-o", "out.o"}, {});
	EXPECT_EQ(got.err.rfind("objstamp-cc: objstamp-test-tool: cannot run: ", 0), 0U) << got.err;
	EXPECT_EQ(got.status, 127);
}

// Every exit status of the compiler comes back: on Windows, codes past
// 0x7FFFFFFF too, which wine ends with their low byte.
TEST_F(CompileWrapper, EveryExitStatusComesBack)
{
	setenv("STAND_IN_STATUS", "-1", 1);
	const Outcome got = compile({"-c", "a.c", "-o", "out.o"});
	EXPECT_EQ(got.err, "");
	EXPECT_EQ(got.status, 255);
}

const std::string cc_usage =
    "usage: objstamp-cc [--cmake] compiler [argument ...]\n"
    "       objstamp-cc --runtime dir gcc [flag ...]\n"
    "\truns the compile, then stamps the object it wrote as EABI version 4;\n"
    "\twith --runtime, makes dir a stamped copy of the runtime gcc links\n"
    "\tfor the flags, for links with -B dir/\n";

TEST_F(CompileWrapper, Usage)
{
	const Outcome usage = run_command("objstamp-cc", {});
	EXPECT_EQ(usage.err, cc_usage);
	EXPECT_EQ(usage.status, 1);
	// --runtime needs its directory and the driver.
	const Outcome runtime = run_command("objstamp-cc", {"--runtime", "rt"}, {}, dir);
	EXPECT_EQ(runtime.err, cc_usage);
	EXPECT_EQ(runtime.status, 1);
	EXPECT_FALSE(fs::exists(dir / "rt"));
	// --cmake needs the compiler after it.
	const Outcome cmake = run_command("objstamp-cc", {"--cmake"});
	EXPECT_EQ(cmake.err, cc_usage);
	EXPECT_EQ(cmake.status, 1);
}

// --runtime, end to end: the stand-in driver answers where its runtime
// lies, and the copy is silent, stamped, and laid out for -B.
TEST_F(CompileWrapper, RuntimeCopiedAndStamped)
{
	fs::create_directories(dir / "tc/gcc/thumb/nofp");
	fs::create_directories(dir / "tc/libc/thumb/nofp");
	write_file(dir / "tc/gcc/thumb/nofp/crti.o", arm_object());
	const Built archive = build_archive({{"a.o", arm_object(), true}}, Style::gnu);
	write_file(dir / "tc/gcc/thumb/nofp/libgcc.a", archive.bytes);
	write_file(dir / "tc/libc/thumb/nofp/libc.a", archive.bytes);
	setenv("STAND_IN_PRINT",
	       "-print-multi-directory=thumb/nofp|-print-libgcc-file-name=tc/gcc/thumb/nofp/"
	       "libgcc.a|-print-file-name=libc.a=tc/libc/thumb/nofp/libc.a",
	       1);
	const Outcome got =
	    run_command("objstamp-cc", {"--runtime", "rt", stand_in, "-mthumb"}, {}, dir);
	unsetenv("STAND_IN_PRINT");
	EXPECT_EQ(got.err, "");
	EXPECT_EQ(got.status, 0);
	EXPECT_EQ(read_file(dir / "rt/thumb/nofp/crti.o"), patched(arm_object()));
	EXPECT_EQ(read_file(dir / "rt/thumb/nofp/libc.a"), archive.stamped);
	EXPECT_EQ(read_file(dir / "rt/thumb/nofp/libgcc.a"), archive.stamped);
	EXPECT_EQ(read_file(dir / "tc/gcc/thumb/nofp/crti.o"), arm_object());
}

// The compiler forgotten, or a file where it should be: one line that says
// which, then the usage; nothing runs, and no warning about linking.
TEST_F(CompileWrapper, NoCompilerWhereTheCompilerShouldBe)
{
	write_file(dir / "main.o", arm_object());
	const std::string example =
	    " where the compiler should be: give the compiler first, as in objstamp-cc gcc -c "
	    "main.c -o main.o\n";
	const struct {
		std::vector<std::string> args;
		std::string line;
	} mistakes[] = {
	    {{"-c", "main.c", "-o", "x.o"}, "objstamp-cc: -c: an option" + example},
	    {{"main.c", "-o", "app"}, "objstamp-cc: main.c: a source file" + example},
	    {{"main.o"}, "objstamp-cc: main.o: an object file" + example},
	};
	for (const auto &m : mistakes) {
		const Outcome got = run_command("objstamp-cc", m.args, {}, dir);
		EXPECT_EQ(got.err, m.line + cc_usage);
		EXPECT_EQ(got.out, "");
		EXPECT_EQ(got.status, 1);
	}
}

// A path to the compiler names one file: missing, or no program, said so.
TEST_F(CompileWrapper, APathThatIsNoProgram)
{
	if (const std::string why = failed_exec_unseen(); !why.empty())
		GTEST_SKIP() << why;
	write_file(dir / "tool", arm_object());
	const Outcome plain =
	    run_command("objstamp-cc", {"./tool", "-c", "a.c", "-o", "a.o"}, {}, dir);
	EXPECT_EQ(plain.err,
	          "objstamp-cc: ./tool: cannot run: " +
	              std::string(OBJSTAMP_TEST_WINDOWS
	                              ? "not a program: Windows runs only files with one "
	                                "of PATHEXT's extensions (.exe, .com)"
	                              : std::strerror(EACCES)) +
	              "\n");
	EXPECT_EQ(plain.status, 127);
	const Outcome missing =
	    run_command("objstamp-cc", {"./missing", "-c", "a.c", "-o", "a.o"}, {}, dir);
	EXPECT_EQ(missing.err,
	          "objstamp-cc: ./missing: cannot run: " +
	              std::string(OBJSTAMP_TEST_WINDOWS ? "no such file" : std::strerror(ENOENT)) +
	              "\n");
	EXPECT_EQ(missing.status, 127);
}

// An archiver through objstamp-cc, as a makefile's $(PREFIX)ar or CMake's
// archive step runs it: what it adds is checked before the archive changes.
TEST_F(CompileWrapper, ArchiveStepsAreChecked)
{
	const fs::path binary =
	    OBJSTAMP_TEST_WINDOWS ? command_path("stand-in-cc") : fs::path(stand_in);
	const std::string archiver = std::string("arm-none-eabi-ar") + OBJSTAMP_EXE_SUFFIX;
	fs::copy_file(binary, dir / archiver);
	write_file(dir / "v5.o", arm_object());
	write_file(dir / "v4.o", patched(arm_object()));
	setenv("STAND_IN_ARGS", "args.txt", 1);

	const Outcome refused = run_command(
	    "objstamp-cc", {"./" + archiver, "rcs", "libfw.a", "v4.o", "v5.o"}, {}, dir);
	EXPECT_EQ(refused.err, "objstamp-cc: v5.o: EABI version 5, not 4: stamp it with objstamp, "
	                       "or compile it through objstamp-cc\n");
	EXPECT_EQ(refused.status, 1);
	EXPECT_FALSE(fs::exists(dir / "args.txt")) << "the archiver ran";

	const Outcome archived =
	    run_command("objstamp-cc", {"./" + archiver, "rcs", "libfw.a", "v4.o"}, {}, dir);
	EXPECT_EQ(archived.err, "");
	EXPECT_EQ(archived.status, 0);
	EXPECT_EQ(received(), (std::vector<std::string>{"rcs", "libfw.a", "v4.o"}));
}

// ---- Only the file this compile wrote changes --------------------------------

TEST_F(CompileWrapper, HardLinkedOutputIsStampedAsAPrivateCopy)
{
	// The stand-in links its output to compiled.o, as ccache's hard_link
	// does with its cache entry.
	const Outcome got = compile({"-c", "a.c", "-o", "out.o"}, arm_object(), true);
	EXPECT_EQ(got.err, "");
	EXPECT_EQ(got.status, 0);
	EXPECT_EQ(read_file(dir / "out.o"), patched(arm_object()));
	EXPECT_EQ(read_file(dir / "compiled.o"), arm_object()) << "the other name was stamped";
	EXPECT_EQ(fs::hard_link_count(dir / "out.o"), 1U);
	EXPECT_EQ(fs::hard_link_count(dir / "compiled.o"), 1U);
	expect_no_copy_left(dir);
}

TEST_F(CompileWrapper, ReadOnlyOutputIsStampedAndStaysReadOnly)
{
	if (OBJSTAMP_TEST_WINDOWS)
		GTEST_SKIP() << "POSIX modes; " << under_wine();
	// A read-only hard link, as ccache hands its entries out: for root too,
	// nothing may write through it.
	write_file(dir / "compiled.o", arm_object());
	ASSERT_EQ(chmod((dir / "compiled.o").c_str(), 0444), 0);
	setenv("STAND_IN_OBJECT", "compiled.o", 1);
	setenv("STAND_IN_LINK", "1", 1);
	const Outcome got =
	    run_command("objstamp-cc", {stand_in, "-c", "a.c", "-o", "out.o"}, {}, dir);
	EXPECT_EQ(got.err, "");
	EXPECT_EQ(got.status, 0);
	EXPECT_EQ(read_file(dir / "out.o"), patched(arm_object()));
	EXPECT_EQ(read_file(dir / "compiled.o"), arm_object());
	struct stat st {
	};
	ASSERT_EQ(stat((dir / "out.o").c_str(), &st), 0);
	EXPECT_EQ(st.st_mode & 07777, 0444U);
}

// ---- What the compiler did not write ---------------------------------------

TEST_F(CompileWrapper, AnObjectTheCompilerDidNotWriteIsLeftAlone)
{
	// An old object stands where the compile says it writes; the compiler
	// writes nothing and says it succeeded.
	write_file(dir / "out.o", arm_object());
	const Outcome got = compile({"-c", "a.c", "-o", "out.o"});
	EXPECT_EQ(got.err, "objstamp-cc: out.o: " + stand_in +
	                       " did not write it, so it was left as it was\n");
	EXPECT_EQ(got.status, 1);
	EXPECT_EQ(read_file(dir / "out.o"), arm_object());
}

TEST_F(CompileWrapper, OutputThatIsNoRegularFilePassesTheStatusThrough)
{
	if (OBJSTAMP_TEST_WINDOWS)
		GTEST_SKIP() << "/dev/null; " << under_wine();
	// How builds probe whether a compiler takes an option.
	const Outcome got = compile({"-Wno-such-warning", "-c", "a.c", "-o", "/dev/null"});
	EXPECT_EQ(got.err, "");
	EXPECT_EQ(got.status, 0);
	setenv("STAND_IN_STATUS", "1", 1);
	EXPECT_EQ(compile({"-Wno-such-warning", "-c", "a.c", "-o", "/dev/null"}).status, 1);
}

// ---- Response files and long spellings ---------------------------------------

TEST_F(CompileWrapper, ResponseFileNamesTheObject)
{
	// As Meson writes them once a command is long; the stand-in is told
	// where to write, since it reads no response file.
	const std::string rsp = "-O2 -MD -MQ x.o -MF x.o.d -o 'x.o' -c a.c\n";
	write_file(dir / "x.o.rsp", Bytes(rsp.begin(), rsp.end()));
	setenv("STAND_IN_OUTPUT", "x.o", 1);
	const Outcome got = compile({"@x.o.rsp"}, arm_object());
	EXPECT_EQ(got.err, "");
	EXPECT_EQ(got.status, 0);
	EXPECT_EQ(received(), std::vector<std::string>{"@x.o.rsp"});
	EXPECT_EQ(read_file(dir / "x.o"), patched(arm_object()));

	setenv("STAND_IN_OUTPUT", "y.o", 1);
	const Outcome long_form = compile({"-c", "a.c", "--output=y.o"}, arm_object());
	EXPECT_EQ(long_form.status, 0) << long_form.err;
	EXPECT_EQ(read_file(dir / "y.o"), patched(arm_object()));
}

// ---- A compile without -o -------------------------------------------------------

// The objects the compiler names by its rule, each source's name with .o
// in the current directory, are stamped; one it did not write is named.
TEST_F(CompileWrapper, WithoutOutputTheCompilersOwnNamesAreStamped)
{
	setenv("STAND_IN_OUTPUT", "a.o", 1);
	Outcome got = compile({"-c", "src/a.c"}, arm_object());
	EXPECT_EQ(got.err, "");
	EXPECT_EQ(got.status, 0);
	EXPECT_EQ(read_file(dir / "a.o"), patched(arm_object()));

	// Two sources: the stand-in writes one of the two objects.
	setenv("STAND_IN_OUTPUT", "b.o", 1);
	got = compile({"-c", "b.c", "-x", "c", "noext"}, arm_object());
	EXPECT_EQ(
	    got.err.rfind("objstamp-cc: noext.o: cannot open what " + stand_in + " wrote: ", 0), 0U)
	    << got.err;
	EXPECT_EQ(got.status, 1);
	EXPECT_EQ(read_file(dir / "b.o"), patched(arm_object()));
	EXPECT_FALSE(fs::exists(dir / "noext.o"));
}

// ---- Symbolic links and long names ---------------------------------------------

TEST_F(CompileWrapper, SymlinkedOutputStampsTheFileItNames)
{
	if (OBJSTAMP_TEST_WINDOWS)
		GTEST_SKIP() << "POSIX symbolic links; " << under_wine();
	// link.o names real.o, which is hard-linked to other.o; the compiler
	// writes through the link, as GCC's driver does.
	write_file(dir / "real.o", Bytes(10, 0));
	fs::create_hard_link(dir / "real.o", dir / "other.o");
	fs::create_symlink("real.o", dir / "link.o");
	setenv("STAND_IN_IN_PLACE", "1", 1);
	const Outcome got = compile({"-c", "a.c", "-o", "link.o"}, arm_object());
	EXPECT_EQ(got.err, "");
	EXPECT_EQ(got.status, 0);
	ASSERT_TRUE(fs::is_symlink(dir / "link.o")) << "the symbolic link was replaced";
	EXPECT_EQ(fs::read_symlink(dir / "link.o"), fs::path("real.o"));
	EXPECT_EQ(read_file(dir / "real.o"), patched(arm_object()));
	EXPECT_EQ(read_file(dir / "other.o"), arm_object()) << "the other name was stamped";
	expect_no_copy_left(dir);
}

TEST_F(CompileWrapper, HardLinkedOutputWithANameNearTheLimit)
{
	// The copy's name must fit where the object's own just does.
	const std::string name = std::string(250, 'n') + ".o";
	const Outcome got = compile({"-c", "a.c", "-o", name}, arm_object(), true);
	EXPECT_EQ(got.err, "");
	EXPECT_EQ(got.status, 0);
	EXPECT_EQ(read_file(dir / name), patched(arm_object()));
	EXPECT_EQ(read_file(dir / "compiled.o"), arm_object());
	expect_no_copy_left(dir);
}

// ---- Interrupted ---------------------------------------------------------------

class Interrupted : public CompileWrapper, public ::testing::WithParamInterface<int>
{
};

// Sent to objstamp-cc alone, as a build tool may: the compiler gets it too,
// the unstamped object it wrote is removed, and objstamp-cc ends by the same
// signal, as the compiler did.
TEST_P(Interrupted, TheCompilerGetsTheSignalAndNoObjectIsLeft)
{
	if (OBJSTAMP_TEST_WINDOWS)
		GTEST_SKIP() << "POSIX signals; " << under_wine();
	const int signal = GetParam();
	write_file(dir / "compiled.o", arm_object());
	setenv("STAND_IN_OBJECT", "compiled.o", 1);
	setenv("STAND_IN_READY", "ready", 1);
	setenv("STAND_IN_SLEEP", "600", 1); // past the harness's bound
	const Outcome got = run_command_interrupted(
	    "objstamp-cc", {stand_in, "-c", "a.c", "-o", "out.o"}, dir, dir / "ready", signal);
	EXPECT_EQ(got.status, 128 + signal) << got.err;
	EXPECT_FALSE(fs::exists(dir / "out.o")) << "the unstamped object was left for the build";
	// The compiler is gone: it got the signal and did not sleep on.
	const Bytes pid_text = read_file(dir / "ready");
	const pid_t pid =
	    static_cast<pid_t>(std::stol(std::string(pid_text.begin(), pid_text.end())));
	EXPECT_NE(kill(pid, 0), 0) << "the compiler runs on";
	expect_no_copy_left(dir);
}

// --runtime, stopped while it asks the driver: no copy, no line, and the
// same signal.
TEST_P(Interrupted, RuntimeStopsAndCopiesNothing)
{
	if (OBJSTAMP_TEST_WINDOWS)
		GTEST_SKIP() << "POSIX signals; " << under_wine();
	const int signal = GetParam();
	fs::create_directories(dir / "tc/thumb");
	write_file(dir / "tc/thumb/libgcc.a",
	           build_archive({{"a.o", arm_object(), true}}, Style::gnu).bytes);
	setenv("STAND_IN_PRINT",
	       "-print-multi-directory=thumb|-print-libgcc-file-name=tc/thumb/libgcc.a|"
	       "-print-file-name=libc.a=tc/thumb/libgcc.a",
	       1);
	setenv("STAND_IN_READY", "ready", 1);
	setenv("STAND_IN_SLEEP", "600", 1);
	const Outcome got = run_command_interrupted("objstamp-cc", {"--runtime", "rt", stand_in},
	                                            dir, dir / "ready", signal);
	unsetenv("STAND_IN_PRINT");
	EXPECT_EQ(got.status, 128 + signal) << got.err;
	EXPECT_EQ(got.err, "");
	EXPECT_FALSE(fs::exists(dir / "rt/thumb/libgcc.a"));
}

INSTANTIATE_TEST_SUITE_P(Signals, Interrupted, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const auto &info) {
	                         return std::string(info.param == SIGINT    ? "SIGINT"
	                                            : info.param == SIGTERM ? "SIGTERM"
	                                                                    : "SIGHUP");
                         });

// ---- A link checks what its linker read ------------------------------------------

struct LinkCase {
	const char *name;
	std::vector<std::string> args; // in the scratch directory, which holds the files below
	std::string err;               // empty: the link passes
	int status;
	std::vector<std::string> env; // NAME=VALUE for the stand-in linker
};

void PrintTo(const LinkCase &c, std::ostream *os)
{
	*os << c.name;
}

const std::string v5_line = "objstamp-cc: v5.o: EABI version 5, not 4: stamp it with objstamp, "
                            "or compile it through objstamp-cc\n";
const std::string mixed_line = "objstamp-cc: libmixed.a: 1 member not at EABI version 4, the "
                               "first v5.o, at version 5: stamp the archive with objstamp-ar\n";

const std::vector<LinkCase> &link_cases()
{
	static const std::vector<LinkCase> cases = {
	    {"all_stamped", {"v4.o", "libv4.a", "-o", "app"}, "", 0, {}},
	    {"version_4_with_flag_bits", {"v4hard.o", "-o", "app"}, "", 0, {}},
	    // A -B to a directory that is not there (a stamped runtime's, mistyped)
	    // is named; the link runs as the driver would. One that is there, or a
	    // prefix of file names, is not.
	    {"missing_prefix_directory",
	     {"-Bno-such/", "-Bsub/", "-Bsub/arm-", "v4.o", "-o", "app"},
	     "objstamp-cc: warning: -B no-such/: no such directory, so the driver takes nothing "
	     "from it\n",
	     0,
	     {}},
	    // A TMPDIR that is not there: the list goes where GCC's own
	    // temporaries would, the next of TMP, TEMP and /tmp.
	    {"temporary_directory_missing",
	     {"v4.o", "v5.o", "-o", "app"},
	     v5_line,
	     1,
	     {"TMPDIR=/nonexistent/objstamp-tmp"}},
	    {"unstamped_object", {"v4.o", "v5.o", "-o", "app"}, v5_line, 1, {}},
	    {"unstamped_member", {"v4.o", "libmixed.a", "-o", "app"}, mixed_line, 1, {}},
	    {"every_one_named", {"v5.o", "libmixed.a", "-o", "app"}, v5_line + mixed_line, 1, {}},
	    // A thin archive's members are files of their own, named from the
	    // archive's directory; one named by an absolute path is read too.
	    {"thin_archive_all_stamped", {"v4.o", "libthin4.a", "-o", "app"}, "", 0, {}},
	    {"unstamped_member_of_a_thin_archive",
	     {"v4.o", "sub/libthin.a", "-o", "app"},
	     "objstamp-cc: sub/libthin.a: 1 member not at EABI version 4, the first ../v5.o, at "
	     "version 5: stamp the files it names, each with objstamp or objstamp-ar\n",
	     1,
	     {}},
	    {"thin_archive_naming_an_absolute_path",
	     {"libabsolute.a", "-o", "app"},
	     "absolute",
	     1,
	     {}},
	    // What the linker found by itself, as its list says.
	    {"library_the_linker_found",
	     {"v4.o", "-lmixed", "-L", ".", "-o", "app"},
	     "objstamp-cc: ./libmixed.a: 1 member not at EABI version 4, the first v5.o, at "
	     "version 5: stamp the archive with objstamp-ar\n",
	     1,
	     {"STAND_IN_LISTED=v4.o|./libmixed.a"}},
	    {"through_a_response_file", {"@link.rsp"}, v5_line, 1, {"STAND_IN_LISTED=v4.o|v5.o"}},
	    // Not ARM relocatable objects: left alone.
	    {"other_inputs",
	     {"v4.o", "x86.o", "script.ld", "arm.so", "/dev/null", "-o", "app"},
	     "",
	     0,
	     {}},
	    {"gone_when_the_link_ended",
	     {"v4.o", "-o", "app"},
	     "objstamp-cc: missing.o: the linker listed it, but it was found neither as written "
	     "nor "
	     "in a directory the link searches (-L), so it cannot be checked\n",
	     1,
	     {"STAND_IN_LISTED=v4.o|missing.o"}},
	    // A GCC driver's link for ARM assembles what it compiles at version 4
	    // (-Wa,-meabi=4 last): no warning; one not known to be for ARM (no
	    // ELF object named, a driver named for no target) is left
	    // unstamped, and says so.
	    {"compiled_and_linked_in_one_step",
	     {"v4.o", "-o", "app", "-x", "c", "main.c", "start.S"},
	     "",
	     0,
	     {"STAND_IN_LISTED=v4.o"}},
	    {"compiled_and_linked_in_one_step_not_known_for_arm",
	     {"-o", "app", "-x", "c", "main.c", "start.S"},
	     "objstamp-cc: warning: compiled and linked in one step, so never stamped: main.c "
	     "start.S\n",
	     0,
	     {"STAND_IN_LISTED=v4.o", "IMAGE=arm"}},
	    // An image for another machine holds no ARM object to stamp.
	    {"compiled_and_linked_in_one_step_for_another_machine",
	     {"-o", "app", "-x", "c", "main.c"},
	     "",
	     0,
	     {"STAND_IN_LISTED=x86.o", "IMAGE=x86"}},
	    {"its_own_list_one_dash",
	     {"v5.o", "-o", "app", "-Wl,-dependency-file=own.d"},
	     v5_line,
	     1,
	     {}},
	    // The list the command names itself is read, and kept.
	    {"its_own_list", {"v5.o", "-o", "app", "-Wl,--dependency-file=own.d"}, v5_line, 1, {}},
	    // No list: the link cannot be checked, and its image is not kept.
	    {"no_list_written",
	     {"v4.o", "-o", "app"},
	     "objstamp-cc: app: the linker wrote no list of what it read to LIST (a "
	     "--dependency-file of "
	     "the command's own, in a response or --specs file, took its place), so the link "
	     "cannot "
	     "be checked; name that file on the command line, as -Wl,--dependency-file=FILE\n",
	     1,
	     {"STAND_IN_NO_LIST=1"}},
	    {"failed_with_its_list", {"v5.o", "-o", "app"}, "", 3, {"STAND_IN_STATUS=3"}},
	    // A link that fails before its list is the linker's to explain; only
	    // where the linker's own words, asked again, refuse the option does
	    // objstamp-cc say so.
	    {"failed_without_a_list",
	     {"v4.o", "-o", "app"},
	     "ld: cannot find -lnone\n",
	     1,
	     {"STAND_IN_NO_LIST=1", "STAND_IN_STATUS=1",
	      "STAND_IN_MESSAGE=ld: cannot find -lnone\n"}},
	    {"linker_refused_the_option",
	     {"v4.o", "-o", "app"},
	     "ld: unrecognized option '--dependency-file=x'\nobjstamp-cc: app: the linker does not "
	     "know --dependency-file, which GNU ld knows from binutils 2.35 on, so the link cannot "
	     "be checked (it says: ld: unrecognized option '--dependency-file=x'): link without "
	     "objstamp-cc to link unchecked\n",
	     1,
	     {"STAND_IN_NO_LIST=1", "STAND_IN_STATUS=1",
	      "STAND_IN_MESSAGE=ld: unrecognized option '--dependency-file=x'\n"}},
	    {"nothing_linked", {"-v"}, "", 0, {"STAND_IN_NO_LIST=1", "STAND_IN_OBJECT="}},
	};
	return cases;
}

class LinkChecks : public CompileWrapper, public ::testing::WithParamInterface<LinkCase>
{
};

// The link runs with the linker listing what it read; an image that holds
// what is not at version 4, or whose inputs cannot be told, is removed.
TEST_P(LinkChecks, EveryArmInputTheLinkerReadAtVersion4OrNoImage)
{
	const LinkCase &c = GetParam();
	const Bytes v5 = arm_object();
	Bytes v4hard = patched(v5);
	v4hard[37] = 0x04; // EF_ARM_ABI_FLOAT_HARD
	write_file(dir / "v5.o", v5);
	write_file(dir / "v4.o", patched(v5));
	write_file(dir / "v4hard.o", v4hard);
	write_file(dir / "x86.o", from_fixture("x86_64-linux-gnu.o"));
	write_file(dir / "arm.so", from_fixture("armv7a-linux-gnueabihf.shared"));
	const std::string script = "SECTIONS { . = 0; }\n";
	write_file(dir / "script.ld", Bytes(script.begin(), script.end()));
	const std::string rsp = "v4.o v5.o -o app\n";
	write_file(dir / "link.rsp", Bytes(rsp.begin(), rsp.end()));
	ASSERT_TRUE(
	    run_quietly({OBJSTAMP_AR, "rc", (dir / "libv4.a").string(), (dir / "v4.o").string()}));
	ASSERT_TRUE(run_quietly({OBJSTAMP_AR, "rc", (dir / "libmixed.a").string(),
	                         (dir / "v4.o").string(), (dir / "v5.o").string()}));

	fs::create_directory(dir / "sub");
	ASSERT_TRUE(run_quietly({OBJSTAMP_AR, "rcT", "libthin4.a", "v4.o"}, nullptr, dir));
	ASSERT_TRUE(
	    run_quietly({OBJSTAMP_AR, "rcT", "sub/libthin.a", "v4.o", "v5.o"}, nullptr, dir));
	ASSERT_TRUE(run_quietly(
	    {OBJSTAMP_AR, "rcT", (dir / "libabsolute.a").string(), (dir / "v5.o").string()}));
	// The private list goes in a temporary directory of the run's own
	// (wine's own temporary directory, whose TMPDIR is its server's, is
	// left as it is).
	fs::create_directory(dir / "tmp");
	if (!OBJSTAMP_TEST_WINDOWS)
		setenv("TMPDIR", (dir / "tmp").string().c_str(), 1);
	// Under wine, TMPDIR is its server's (Windows' own rule, GetTempPath, is
	// the Windows build's), and valgrind keeps its own files there: neither
	// starts without it.
	const char *const runner[] = OBJSTAMP_RUNNER;
	bool runner_needs_tmpdir = OBJSTAMP_TEST_WINDOWS;
	for (const char *const *word = runner; *word != nullptr; ++word)
		runner_needs_tmpdir =
		    runner_needs_tmpdir || std::strstr(*word, "valgrind") != nullptr;
	// The image the stand-in writes: some bytes, or with IMAGE= an ELF
	// file of that machine.
	std::string image_bytes = "an image";
	for (const std::string &setting : c.env) {
		const size_t eq = setting.find('=');
		if (setting.rfind("IMAGE=", 0) == 0) {
			const Bytes elf = setting == "IMAGE=arm"
			                      ? patched(v5)
			                      : from_fixture("x86_64-linux-gnu.o");
			image_bytes.assign(elf.begin(), elf.end());
			continue;
		}
		if (runner_needs_tmpdir && setting.rfind("TMPDIR=", 0) == 0)
			continue;
		setenv(setting.substr(0, eq).c_str(), setting.substr(eq + 1).c_str(), 1);
	}
	std::string err = c.err == "absolute"
	                      ? "objstamp-cc: libabsolute.a: 1 member not at EABI version 4, the "
	                        "first " +
	                            (dir / "v5.o").string() +
	                            ", at version 5: stamp the files it names, each with "
	                            "objstamp or objstamp-ar\n"
	                      : c.err;

	const Outcome got = compile(c.args, Bytes(image_bytes.begin(), image_bytes.end()));
	unsetenv("TMPDIR");

	const size_t list = err.find("LIST");
	if (list != std::string::npos) {
		const size_t at = got.err.find(" to ");
		const size_t end = got.err.find(" (a --dependency-file");
		ASSERT_NE(at, std::string::npos) << got.err;
		ASSERT_NE(end, std::string::npos) << got.err;
		err.replace(list, 4, got.err.substr(at + 4, end - at - 4));
	}
	EXPECT_EQ(got.out, "");
	EXPECT_EQ(got.err, err);
	EXPECT_EQ(got.status, c.status);
	EXPECT_TRUE(fs::exists(dir / "args.txt")) << "the linker did not run";
	// The stand-in, unlike a linker, leaves its image when it fails.
	const bool failed = std::any_of(c.env.begin(), c.env.end(), [](const std::string &e) {
		return e.rfind("STAND_IN_STATUS=", 0) == 0;
	});
	if (!failed && std::string(c.name) != "nothing_linked") {
		EXPECT_EQ(fs::exists(dir / "app"), c.status == 0) << "the image kept or removed";
	}
	EXPECT_EQ(read_file(dir / "v5.o"), v5) << "a link input was written";
	EXPECT_TRUE(fs::is_empty(dir / "tmp")) << "the private list was left";
	EXPECT_EQ(fs::exists(dir / "own.d"), std::string(c.name).rfind("its_own_list", 0) == 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, LinkChecks, ::testing::ValuesIn(link_cases()),
                         [](const auto &info) { return std::string(info.param.name); });

// A GCC driver's link for ARM, here told by its first ELF object, ends with
// -Wa,-meabi=4, so that what LTO generates is at version 4; a link of
// another machine's objects does not.
TEST_F(CompileWrapper, ArmLinksTellTheAssemblerEabi4)
{
	write_file(dir / "v4.o", patched(arm_object()));
	write_file(dir / "x86.o", from_fixture("x86_64-linux-gnu.o"));
	fs::create_directory(dir / "tmp");
	if (!OBJSTAMP_TEST_WINDOWS)
		setenv("TMPDIR", (dir / "tmp").string().c_str(), 1);
	const std::string image = "an image";
	for (const char *input : {"x86.o", "v4.o"}) {
		const Outcome got =
		    compile({"-O2", input, "-o", "app"}, Bytes(image.begin(), image.end()));
		EXPECT_EQ(got.err, "");
		EXPECT_EQ(got.status, 0);
		const std::vector<std::string> args = received();
		ASSERT_FALSE(args.empty());
		EXPECT_EQ(args.back() == "-Wa,-meabi=4", std::string(input) == "v4.o") << input;
	}
	unsetenv("TMPDIR");
}

// With a stamped runtime on the link (a -B prefix that --runtime made), a
// toolchain directory that the command searches itself, in any spelling,
// has its copy searched just before it; every other word keeps its place.
// A link without one, or a directory the runtime holds no copy of, runs as
// given.
struct SearchCase {
	const char *name;
	std::vector<std::string> args;     // between the -B and v4.o -o app
	std::vector<std::string> received; // what the driver gets there
	const char *prefix;
};

void PrintTo(const SearchCase &c, std::ostream *os)
{
	*os << c.name;
}

const std::vector<SearchCase> &search_cases()
{
	static const std::vector<SearchCase> cases = {
	    {"separate", {"-L", "tc/gcc"}, {"-L", "rt/thumb/nofp", "-L", "tc/gcc"}, "-Brt/"},
	    {"joined", {"-Ltc/gcc"}, {"-L", "rt/thumb/nofp", "-Ltc/gcc"}, "-Brt/"},
	    {"long_spelling",
	     {"--library-directory=tc/libc/"},
	     {"-L", "rt/thumb/nofp", "--library-directory=tc/libc/"},
	     "-Brt/"},
	    {"among_others",
	     {"-Lother", "-L", "tc/libc", "-L", "other/.."},
	     {"-Lother", "-L", "rt/thumb/nofp", "-L", "tc/libc", "-L", "other/.."},
	     "-Brt/"},
	    {"linker_pieces",
	     {"-Wl,--gc-sections,-Ltc/gcc,-q"},
	     {"-Wl,--gc-sections", "-Xlinker", "-Lrt/thumb/nofp", "-Wl,-Ltc/gcc,-q"},
	     "-Brt/"},
	    {"linker_pieces_first",
	     {"-Wl,-L,tc/gcc"},
	     {"-Xlinker", "-Lrt/thumb/nofp", "-Wl,-L,tc/gcc"},
	     "-Brt/"},
	    {"xlinker",
	     {"-Xlinker", "-L", "-Xlinker", "tc/gcc"},
	     {"-Xlinker", "-Lrt/thumb/nofp", "-Xlinker", "-L", "-Xlinker", "tc/gcc"},
	     "-Brt/"},
	    {"no_stamped_runtime", {"-Ltc/gcc"}, {"-Ltc/gcc"}, "-Bother/"},
	    {"no_copy_of_that_directory", {"-Lother"}, {"-Lother"}, "-Brt/"},
	};
	return cases;
}

class SearchFirst : public CompileWrapper, public ::testing::WithParamInterface<SearchCase>
{
protected:
	void SetUp() override
	{
		CompileWrapper::SetUp();
		for (const char *d : {"tc/gcc", "tc/libc", "other", "tmp"})
			fs::create_directories(dir / d);
		// The stamped runtime, made by --runtime from what the stand-in
		// driver answers, so that it records paths as objstamp-cc sees
		// them (under wine, a Windows drive's).
		const Bytes archive =
		    build_archive({{"a.o", arm_object(), true}}, Style::gnu).bytes;
		write_file(dir / "tc/gcc/libgcc.a", archive);
		write_file(dir / "tc/libc/libc.a", archive);
		setenv("STAND_IN_PRINT",
		       "-print-multi-directory=thumb/nofp|-print-libgcc-file-name=tc/gcc/libgcc.a|"
		       "-print-file-name=libc.a=tc/libc/libc.a|-print-multi-lib=.;\nthumb/"
		       "nofp;@mthumb",
		       1);
		const Outcome made =
		    run_command("objstamp-cc", {"--runtime", "rt", stand_in}, {}, dir);
		unsetenv("STAND_IN_PRINT");
		ASSERT_EQ(made.status, 0) << made.err;
		write_file(dir / "v4.o", patched(arm_object()));
		if (!OBJSTAMP_TEST_WINDOWS)
			setenv("TMPDIR", (dir / "tmp").string().c_str(), 1);
	}
	void TearDown() override
	{
		unsetenv("TMPDIR");
		CompileWrapper::TearDown();
	}
	// What the driver got between objstamp-cc's own words, first and last.
	std::vector<std::string> between()
	{
		std::vector<std::string> got = received();
		if (got.size() < 3)
			return got;
		return std::vector<std::string>(got.begin() + 2, got.end() - 1);
	}
};

TEST_P(SearchFirst, CopySearchedJustBeforeTheToolchainDirectory)
{
	const SearchCase &c = GetParam();
	std::vector<std::string> args{c.prefix};
	args.insert(args.end(), c.args.begin(), c.args.end());
	for (const char *word : {"v4.o", "-o", "app"})
		args.emplace_back(word);
	const std::string image = "an image";
	const Outcome got = compile(args, Bytes(image.begin(), image.end()));
	EXPECT_EQ(got.err, "");
	EXPECT_EQ(got.status, 0);
	std::vector<std::string> expected{c.prefix};
	expected.insert(expected.end(), c.received.begin(), c.received.end());
	for (const char *word : {"v4.o", "-o", "app"})
		expected.emplace_back(word);
	EXPECT_EQ(between(), expected);
}

INSTANTIATE_TEST_SUITE_P(Spellings, SearchFirst, ::testing::ValuesIn(search_cases()),
                         [](const auto &info) { return std::string(info.param.name); });

// Given in a response file, the words go to the driver in one of
// objstamp-cc's own, all of them, removed after the link (what they are is
// the GNU toolchain's row to show).
TEST_F(SearchFirst, FromAResponseFileInOneOfItsOwn)
{
	const std::string rsp = "-Ltc/gcc v4.o\n-o app\n";
	write_file(dir / "link.rsp", Bytes(rsp.begin(), rsp.end()));
	const std::string image = "an image";
	setenv("STAND_IN_LISTED", "v4.o", 1);
	const Outcome got = compile({"-Brt/", "@link.rsp"}, Bytes(image.begin(), image.end()));
	EXPECT_EQ(got.err, "");
	EXPECT_EQ(got.status, 0);
	const std::vector<std::string> words = between();
	ASSERT_EQ(words.size(), 1U);
	EXPECT_EQ(words[0].rfind('@', 0), 0U) << words[0];
	EXPECT_NE(words[0], "@link.rsp");
	if (!OBJSTAMP_TEST_WINDOWS) {
		EXPECT_TRUE(fs::is_empty(dir / "tmp")) << "objstamp-cc's response file was left";
	}
}

// A list of the command's own, left from an earlier link, is not this
// link's: without a new one, the link cannot be checked.
TEST_F(CompileWrapper, AnEarlierLinksListIsNotThisOnes)
{
	write_file(dir / "v5.o", arm_object());
	const std::string old = "app: \\\n  v4.o\n";
	write_file(dir / "own.d", Bytes(old.begin(), old.end()));
	setenv("STAND_IN_NO_LIST", "1", 1);
	const std::string image = "an image";
	const Outcome got = compile({"v5.o", "-o", "app", "-Wl,--dependency-file=own.d"},
	                            Bytes(image.begin(), image.end()));
	EXPECT_EQ(got.status, 1);
	EXPECT_NE(got.err.find("the linker wrote no list of what it read to own.d"),
	          std::string::npos)
	    << got.err;
	EXPECT_FALSE(fs::exists(dir / "app"));
}

} // namespace
