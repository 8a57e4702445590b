// SPDX-License-Identifier: MIT
// How objstamp-cc reads a compiler's command line, in-process: one table of
// command lines (with the response files they name) and what each says it
// writes, or why it must not run.

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "compile_command.h"
#include "harness.h"

namespace
{

namespace fs = std::filesystem;

// Reads `args` as the arguments of `program`, as objstamp-cc would.
CompileCommand read(const char *program, std::vector<std::string> *args)
{
	// The pointers lead into the caller's own strings, not copies, which is why args comes in by
	// pointer: the strings stay alive in the test after this returns, while the argv array itself
	// is gone by the time the result is looked at.
	std::vector<char *> argv;
	// Room for the closing null as well, so filling the array does not reallocate it.
	argv.reserve(args->size() + 1);
	for (std::string &arg : *args)
		argv.push_back(arg.data());
	// A null closes the array as it does in main's argv, but the count passed on leaves it out:
	// for {"-c", "a.c"} the count is 2 and the array holds 3 entries.
	argv.push_back(nullptr);
	// The program goes in on its own, so argv[0] here is the first argument and not the program's
	// name as in main.
	return read_compile_command(program, static_cast<int>(args->size()), argv.data());
}

// One row of the table. The files are written before args is read, and an empty string in output,
// refused or refusal stands for a null pointer in the result.
struct CommandCase {
	const char *name;
	const char *program;
	std::vector<std::pair<std::string, std::string>> files; // response files: name, text
	std::vector<std::string> args;
	// Not compared in a row that names a refused argument, since the test stops before it: the
	// makes_link of response_file_names_itself is such a filler value.
	command_makes makes;
	std::string output; // empty: none
	bool relocatable;
	// May be empty although the command is refused: relocatable_no_output gives a reason but no
	// argument, as what is wrong there is a missing -o.
	std::string refused; // the argument named in the refusal, empty: none
	// Compared as a prefix, so "LTO objects" in fat_lto_off_again accepts the same reason that the
	// lto row spells out further.
	std::string refusal; // the start of the reason, empty: none
};

// GoogleTest finds this overload through the argument's type and prints the row's name in a
// failure; without it the struct would be dumped as raw bytes.
void PrintTo(const CommandCase &c, std::ostream *os)
{
	*os << c.name;
}

// Some rows turn on which word takes the next one as its value. In value_not_an_option, -MT takes
// "-o" and -MF takes "-c", so the command's real options are the later -c and -o a.o. In
// xlinker_value_is_no_option the "-o" behind -Xlinker is the linker's, and the driver's output is
// still app.
const std::vector<CommandCase> &command_cases()
{
	static const std::vector<CommandCase> cases = {
	    {"compile", "cc", {}, {"-c", "a.c", "-o", "a.o"}, makes_object, "a.o", false, "", ""},
	    {"joined_output", "cc", {}, {"-c", "a.c", "-oa.o"}, makes_object, "a.o", false, "", ""},
	    {"long_output",
	     "cc",
	     {},
	     {"--compile", "a.c", "--output", "a.o"},
	     makes_object,
	     "a.o",
	     false,
	     "",
	     ""},
	    {"long_output_joined",
	     "cc",
	     {},
	     {"-c", "a.c", "--output=a.o"},
	     makes_object,
	     "a.o",
	     false,
	     "",
	     ""},
	    {"last_output_counts",
	     "cc",
	     {},
	     {"-c", "a.c", "-o", "x.o", "-o", "a.o"},
	     makes_object,
	     "a.o",
	     false,
	     "",
	     ""},
	    {"value_not_an_option",
	     "cc",
	     {},
	     {"-MT", "-o", "-MF", "-c", "-c", "a.c", "-o", "a.o"},
	     makes_object,
	     "a.o",
	     false,
	     "",
	     ""},
	    {"link", "cc", {}, {"a.o", "b.o", "-o", "app"}, makes_link, "app", false, "", ""},
	    {"assembly",
	     "cc",
	     {},
	     {"-c", "-S", "a.c", "-o", "a.s"},
	     makes_nothing,
	     "a.s",
	     false,
	     "",
	     ""},
	    {"assemble_long",
	     "cc",
	     {},
	     {"-c", "--assemble", "a.c", "-o", "a.s"},
	     makes_nothing,
	     "a.s",
	     false,
	     "",
	     ""},
	    {"preprocess_long",
	     "cc",
	     {},
	     {"--preprocess", "-c", "a.c", "-o", "a.i"},
	     makes_nothing,
	     "a.i",
	     false,
	     "",
	     ""},
	    {"dependencies_only",
	     "cc",
	     {},
	     {"--dependencies", "-c", "a.c", "-o", "a.d"},
	     makes_nothing,
	     "a.d",
	     false,
	     "",
	     ""},
	    {"syntax_only",
	     "cc",
	     {},
	     {"-fsyntax-only", "-c", "a.c", "-o", "a.o"},
	     makes_nothing,
	     "a.o",
	     false,
	     "",
	     ""},
	    // Options that write nothing at all.
	    {"print_commands",
	     "cc",
	     {},
	     {"-###", "-c", "a.c", "-o", "a.o"},
	     makes_nothing,
	     "a.o",
	     false,
	     "",
	     ""},
	    {"version",
	     "cc",
	     {},
	     {"--version", "-c", "a.c", "-o", "a.o"},
	     makes_nothing,
	     "a.o",
	     false,
	     "",
	     ""},
	    {"help", "cc", {}, {"--help", "-c", "-o", "a.o"}, makes_nothing, "a.o", false, "", ""},
	    {"print_file_name",
	     "cc",
	     {},
	     {"-print-file-name=libc.a", "-c", "-o", "a.o"},
	     makes_nothing,
	     "a.o",
	     false,
	     "",
	     ""},
	    // Relocatable links make objects.
	    {"relocatable",
	     "cc",
	     {},
	     {"-r", "crt0.o", "-o", "crt0-full.o"},
	     makes_object,
	     "crt0-full.o",
	     true,
	     "",
	     ""},
	    {"relocatable_wl",
	     "cc",
	     {},
	     {"-nostdlib", "-Wl,-r", "a.o", "-o", "ab.o"},
	     makes_object,
	     "ab.o",
	     true,
	     "",
	     ""},
	    {"relocatable_wl_among_others",
	     "cc",
	     {},
	     {"-Wl,--gc-sections,--relocatable", "a.o", "-o", "ab.o"},
	     makes_object,
	     "ab.o",
	     true,
	     "",
	     ""},
	    {"relocatable_xlinker",
	     "cc",
	     {},
	     {"-Xlinker", "-r", "a.o", "-o", "ab.o"},
	     makes_object,
	     "ab.o",
	     true,
	     "",
	     ""},
	    // Where only the linker is told the image's name, that is the output,
	    // in every spelling, the last of them as the linker takes it.
	    {"output_wl_o",
	     "arm-none-eabi-gcc",
	     {},
	     {"a.o", "-Wl,-o,app.elf"},
	     makes_link,
	     "app.elf",
	     false,
	     "",
	     ""},
	    {"output_wl_output",
	     "arm-none-eabi-gcc",
	     {},
	     {"a.o", "-Wl,--output=app.elf"},
	     makes_link,
	     "app.elf",
	     false,
	     "",
	     ""},
	    {"output_xlinker_o",
	     "arm-none-eabi-gcc",
	     {},
	     {"a.o", "-Xlinker", "-o", "-Xlinker", "app.elf"},
	     makes_link,
	     "app.elf",
	     false,
	     "",
	     ""},
	    {"output_xlinker_output",
	     "clang",
	     {},
	     {"a.o", "-Xlinker", "--output=app.elf"},
	     makes_link,
	     "app.elf",
	     false,
	     "",
	     ""},
	    {"output_wl_in_response_file",
	     "arm-none-eabi-gcc",
	     {{"link.rsp", "a.o -Wl,-o,app.elf\n"}},
	     {"@link.rsp"},
	     makes_link,
	     "app.elf",
	     false,
	     "",
	     ""},
	    {"output_linker_last",
	     "arm-none-eabi-gcc",
	     {},
	     {"a.o", "-Wl,-o,one.elf", "-Wl,--output,two.elf"},
	     makes_link,
	     "two.elf",
	     false,
	     "",
	     ""},
	    {"xlinker_value_is_no_option",
	     "cc",
	     {},
	     {"-Xlinker", "-o", "a.o", "-o", "app"},
	     makes_link,
	     "app",
	     false,
	     "",
	     ""},
	    // Refused before anything runs.
	    // Without -o the compiler names its objects (the Objects table).
	    {"no_output", "cc", {}, {"-c", "a.c"}, makes_object, "", false, "", ""},
	    {"relocatable_no_output",
	     "cc",
	     {},
	     {"-r", "a.o"},
	     makes_object,
	     "",
	     true,
	     "",
	     "-r without -o"},
	    {"standard_output",
	     "cc",
	     {},
	     {"-c", "a.c", "-o", "-"},
	     makes_object,
	     "-",
	     false,
	     "-o -",
	     "the object would go to standard output"},
	    // clang's LTO objects are bitcode; GCC's slim ones are ELF objects,
	    // stamped as any other, whose code the link makes.
	    {"lto",
	     "clang",
	     {},
	     {"-flto", "-c", "a.c", "-o", "a.o"},
	     makes_object,
	     "a.o",
	     false,
	     "-flto",
	     "LTO objects hold no machine code"},
	    {"gcc_slim_lto",
	     "arm-none-eabi-gcc",
	     {},
	     {"-flto=auto", "-fno-fat-lto-objects", "-c", "a.c", "-o", "a.o"},
	     makes_object,
	     "a.o",
	     false,
	     "",
	     ""},
	    {"lto_off_again",
	     "cc",
	     {},
	     {"-flto=thin", "-fno-lto", "-c", "a.c", "-o", "a.o"},
	     makes_object,
	     "a.o",
	     false,
	     "",
	     ""},
	    {"fat_lto",
	     "cc",
	     {},
	     {"-flto=auto", "-ffat-lto-objects", "-c", "a.c", "-o", "a.o"},
	     makes_object,
	     "a.o",
	     false,
	     "",
	     ""},
	    {"fat_lto_off_again",
	     "clang",
	     {},
	     {"-flto", "-ffat-lto-objects", "-fno-fat-lto-objects", "-c", "a.c", "-o", "a.o"},
	     makes_object,
	     "a.o",
	     false,
	     "-flto",
	     "LTO objects"},
	    {"emit_llvm",
	     "cc",
	     {},
	     {"-emit-llvm", "-c", "a.c", "-o", "a.bc"},
	     makes_object,
	     "a.bc",
	     false,
	     "-emit-llvm",
	     "LLVM bitcode holds no machine code"},
	    {"lto_link_is_no_refusal",
	     "cc",
	     {},
	     {"-flto", "a.o", "-o", "app"},
	     makes_link,
	     "app",
	     false,
	     "",
	     ""},
	    // Response files, as the drivers read them.
	    {"response_file",
	     "cc",
	     {{"x.rsp", "-O2 -MD -MQ x.o -MF x.o.d -o x.o -c a.c\n"}},
	     {"@x.rsp"},
	     makes_object,
	     "x.o",
	     false,
	     "",
	     ""},
	    {"response_file_windows_lines",
	     "cc",
	     {{"x.rsp", "-c\r\na.c\r\n-o\r\nx.o\r\n"}},
	     {"@x.rsp"},
	     makes_object,
	     "x.o",
	     false,
	     "",
	     ""},
	    {"response_file_quotes",
	     "cc",
	     {{"x.rsp", "-c 'my dir/a.c' -o \"my dir/a b.o\""}},
	     {"@x.rsp"},
	     makes_object,
	     "my dir/a b.o",
	     false,
	     "",
	     ""},
	    {"response_file_backslashes",
	     "cc",
	     {{"x.rsp", "-c a.c -o my\\ dir/a\\\\b\\\"c.o"}},
	     {"@x.rsp"},
	     makes_object,
	     "my dir/a\\b\"c.o",
	     false,
	     "",
	     ""},
	    {"response_file_backslash_in_quotes",
	     "cc",
	     {{"x.rsp", "-c a.c -o \"a\\\"b.o\""}},
	     {"@x.rsp"},
	     makes_object,
	     "a\"b.o",
	     false,
	     "",
	     ""},
	    {"response_file_empty_argument",
	     "cc",
	     {{"x.rsp", "-D '' -c a.c -o a.o"}},
	     {"@x.rsp"},
	     makes_object,
	     "a.o",
	     false,
	     "",
	     ""},
	    {"output_value_in_next_file",
	     "cc",
	     {{"x.rsp", "-c a.c -o"}, {"y.rsp", "a.o"}},
	     {"@x.rsp", "@y.rsp"},
	     makes_object,
	     "a.o",
	     false,
	     "",
	     ""},
	    {"nested_response_file",
	     "cc",
	     {{"outer.rsp", "-c @inner.rsp"}, {"inner.rsp", "a.c -o n.o"}},
	     {"@outer.rsp"},
	     makes_object,
	     "n.o",
	     false,
	     "",
	     ""},
	    {"missing_response_file_is_an_argument",
	     "cc",
	     {},
	     {"@missing.rsp", "-c", "a.c", "-o", "a.o"},
	     makes_object,
	     "a.o",
	     false,
	     "",
	     ""},
	    {"response_file_with_link",
	     "cc",
	     {{"x.rsp", "a.o b.o -o app"}},
	     {"@x.rsp"},
	     makes_link,
	     "app",
	     false,
	     "",
	     ""},
	    {"response_file_names_itself",
	     "cc",
	     {{"loop.rsp", "-c @loop.rsp"}},
	     {"@loop.rsp"},
	     makes_link,
	     "",
	     false,
	     "@loop.rsp",
	     "response files nested too deep"},
	};
	// A reference is enough, as the static table lives until the program ends.
	return cases;
}

class Commands : public ::testing::TestWithParam<CommandCase>
{
protected:
	// A fatal failure in here makes GoogleTest skip the test's body, so no response file is
	// written into a directory that was not made for it.
	void SetUp() override
	{
		// A string of its own, because mkdtemp writes the chosen letters over the six X's in
		// place.
		std::string name = (harness::temp_root() / "objstamp-command.XXXXXX").string();
		ASSERT_NE(mkdtemp(name.data()), nullptr);
		// Set after mkdtemp has succeeded, so TearDown is never handed the unfilled template as a
		// path to remove.
		dir = name;
		// The working directory belongs to the whole process, not to this test, so rows cannot run
		// side by side in threads of one process.
		ASSERT_EQ(chdir(dir.c_str()), 0);
	}
	// Steps out of the directory before removing it; otherwise the process would be left in a
	// directory that no longer exists, and relative paths in later tests would fail.
	void TearDown() override
	{
		(void)chdir("/");
		fs::remove_all(dir);
	}
	// Empty until SetUp has made the directory.
	fs::path dir;
};

// Writes the row's response files, reads the command line, then compares in two stages: the
// refusal first, and the rest if no argument was refused.
TEST_P(Commands, SayWhatTheyWrite)
{
	const CommandCase &c = GetParam();
	// All files must be there before the command is read, since one may name another: outer.rsp
	// holds @inner.rsp.
	for (const auto &[name, content] : c.files) {
		// Binary mode keeps the bytes as the row gives them, which matters for the \r\n line ends
		// of response_file_windows_lines.
		FILE *fp = std::fopen(name.c_str(), "wb");
		ASSERT_NE(fp, nullptr);
		// With an item size of 1, fwrite returns the number of bytes written, so a short write
		// shows up here.
		ASSERT_EQ(std::fwrite(content.data(), 1, content.size(), fp), content.size());
		// The text may still sit in the stream's buffer until now. Closing flushes it, so a failed
		// write can first show here, and the reader then finds the whole file.
		ASSERT_EQ(std::fclose(fp), 0);
	}
	// A copy, as the parameter is const and the reader is handed writable characters; c.args stays
	// untouched as the reference for the last check.
	std::vector<std::string> args = c.args;
	const CompileCommand got = read(c.program, &args);

	// Null is turned into an empty string first, because building a std::string from a null
	// pointer is undefined.
	EXPECT_EQ(std::string(got.refused != nullptr ? got.refused : ""), c.refused);
	// The actual reason is cut to the length of the expected one. With an empty expectation this
	// compares "" with "" and passes whatever the reason is.
	EXPECT_EQ(
	    std::string(got.refusal != nullptr ? got.refusal : "").substr(0, c.refusal.size()),
	    c.refusal);
	// Closes the gap the prefix comparison leaves: a row without an expected reason needs a null
	// refusal, and a row with one needs a refusal that is not null.
	EXPECT_EQ(got.refusal == nullptr, c.refusal.empty());
	// Tests the refused argument, not the reason. So relocatable_no_output, which has a reason
	// alone, goes on and must still report makes_object and relocatable, while standard_output
	// ends here.
	if (!c.refused.empty())
		return; // a command that cannot be read says nothing else
	EXPECT_EQ(got.makes, c.makes);
	// Null and an empty name look alike in this comparison; no_output expects either as "".
	EXPECT_EQ(std::string(got.output != nullptr ? got.output : ""), c.output);
	EXPECT_EQ(got.relocatable, c.relocatable);
	// The arguments themselves are never changed.
	EXPECT_EQ(args, c.args);
}

// The row's name becomes the end of the test's name, as in
// Table/Commands.SayWhatTheyWrite/compile. GoogleTest needs these names to be unique within the
// table and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, Commands, ::testing::ValuesIn(command_cases()),
                         [](const auto &info) { return std::string(info.param.name); });

// Launchers in front of the compiler, in one place: the compiler's word is
// found behind each, and how many words stand before it.
struct LauncherCase {
	const char *name;
	const char *program;
	std::vector<std::string> args;
	// The name as the command line gives it: for distcc_alone, with no compiler behind the
	// launcher, it is the launcher's own.
	std::string compiler; // the command's name once read
	// Counts the program word too: "ccache arm-none-eabi-gcc" gives 1, and 0 means that the
	// program itself is taken as the command.
	size_t launcher_words;
	command_makes makes;
	std::string output;
};

void PrintTo(const LauncherCase &c, std::ostream *os)
{
	*os << c.name;
}

// No directory of its own is needed here, as no row names a response file.
class Launchers : public ::testing::TestWithParam<LauncherCase>
{
};

// Checks that what is read after the launcher matches what the compiler's own words say, not the
// launcher's.
TEST_P(Launchers, TheCompilerBehindThem)
{
	const LauncherCase &c = GetParam();
	std::vector<std::string> args = c.args;
	const CompileCommand got = read(c.program, &args);
	// Fatal, because the fields below are read without asking whether the command was refused. The
	// message after << is evaluated on failure alone, when the pointer is known not to be null.
	ASSERT_EQ(got.refusal, nullptr) << got.refusal;
	// Made into a string so that the characters are compared and not the two pointers.
	EXPECT_EQ(std::string(got.name), c.compiler);
	EXPECT_EQ(got.launcher_words, c.launcher_words);
	EXPECT_EQ(got.makes, c.makes);
	EXPECT_EQ(std::string(got.output != nullptr ? got.output : ""), c.output);
}

const std::vector<std::string> ctest_launch = {"--launch", "--target-name", "app", "--build-dir",
                                               "/b",       "--output",      "a.o", "--source",
                                               "/s/a.c",   "--language",    "C",   "--"};

// Takes the first list by value and appends to that copy, so ctest_launch stays the same for each
// row built from it.
std::vector<std::string> then(std::vector<std::string> words, const std::vector<std::string> &more)
{
	words.insert(words.end(), more.begin(), more.end());
	return words;
}

// A launcher is told by its last path part, as the icecc row shows. In ctest_then_ccache_link the
// count is 1 for ctest, 12 for its words and 1 for ccache, making 14. ctest without --launch is no
// launcher, so it keeps its own name, with 0 words before it.
INSTANTIATE_TEST_SUITE_P(
    Table, Launchers,
    ::testing::Values(
        LauncherCase{"ccache_compile",
                     "ccache",
                     {"arm-none-eabi-gcc", "-c", "a.c", "-o", "a.o"},
                     "arm-none-eabi-gcc",
                     1,
                     makes_object,
                     "a.o"},
        LauncherCase{"sccache_link",
                     "sccache",
                     {"clang", "a.o", "-o", "app"},
                     "clang",
                     1,
                     makes_link,
                     "app"},
        LauncherCase{"distcc_link",
                     "distcc",
                     {"arm-none-eabi-gcc", "a.o", "-o", "app"},
                     "arm-none-eabi-gcc",
                     1,
                     makes_link,
                     "app"},
        LauncherCase{"icecc_compile",
                     "/usr/lib/icecc/bin/icecc",
                     {"gcc", "-c", "a.c", "-o", "a.o"},
                     "gcc",
                     1,
                     makes_object,
                     "a.o"},
        // Alone, distcc runs cc.
        LauncherCase{
            "distcc_alone", "distcc", {"-c", "a.c", "-o", "a.o"}, "distcc", 0, makes_object, "a.o"},
        LauncherCase{"ctest_launch_compile", "ctest",
                     then(ctest_launch, {"gcc", "-c", "a.c", "-o", "a.o"}), "gcc", 13, makes_object,
                     "a.o"},
        // Launchers in a row: CTest's, then ccache's.
        LauncherCase{"ctest_then_ccache_link", "ctest",
                     then(ctest_launch, {"ccache", "arm-none-eabi-gcc", "a.o", "-o", "app"}),
                     "arm-none-eabi-gcc", 14, makes_link, "app"},
        LauncherCase{
            "ctest_without_launch", "ctest", {"--version"}, "ctest", 0, makes_nothing, ""}),
    [](const auto &info) { return std::string(info.param.name); });

// A compile without -o: the objects GCC and clang write, by their rule.
struct ObjectsCase {
	const char *name;
	std::vector<std::string> args;
	// In the order the sources are given, each name once: a.c and src/a.c both give a.o, and the
	// list holds it a single time.
	std::vector<std::string> objects;
};

void PrintTo(const ObjectsCase &c, std::ostream *os)
{
	*os << c.name;
}

class Objects : public ::testing::TestWithParam<ObjectsCase>
{
};

// Reads each row as a GCC command and compares the whole list, so a missing, extra or misplaced
// object fails.
TEST_P(Objects, NamedAsTheCompilerNamesThem)
{
	const ObjectsCase &c = GetParam();
	std::vector<std::string> args = c.args;
	const CompileCommand got = read("arm-none-eabi-gcc", &args);
	ASSERT_EQ(got.refusal, nullptr) << got.refusal;
	EXPECT_EQ(got.makes, makes_object);
	// Copies the C strings from the pointer and count into strings that compare by content. With a
	// count of 0, as in nothing_compiled, the range is empty.
	std::vector<std::string> objects(got.objects, got.objects + got.object_count);
	EXPECT_EQ(objects, c.objects);
}

// The directory is dropped and the last suffix alone becomes .o: src/x.tar.s gives x.tar.o. A file
// without a known suffix counts as a source while -x names a language; after "-x none" the suffix
// decides again, so in language_joined_then_none noext and d.c are compiled and e.o is not. With
// -o the list is empty, as the name is then in output.
const ObjectsCase objects_cases[] = {
    {"one_source", {"-c", "a.c"}, {"a.o"}},
    {"sources_in_other_directories", {"-c", "a.c", "src/b.c", "/abs/c.S"}, {"a.o", "b.o", "c.o"}},
    {"language_given", {"-c", "-x", "c", "noext"}, {"noext.o"}},
    {"language_joined_then_none",
     {"-c", "-xc", "noext", "-x", "none", "d.c", "e.o"},
     {"noext.o", "d.o"}},
    {"standard_input", {"-c", "-x", "c", "-"}, {"-.o"}},
    {"object_given_is_not_compiled", {"-c", "a.c", "b.o", "libx.a"}, {"a.o"}},
    {"two_sources_one_name", {"-c", "a.c", "src/a.c"}, {"a.o"}},
    {"dumpdir_and_dumpbase_move_only_temporaries",
     {"-c", "-dumpdir", "x/", "-dumpbase", "y", "a.c"},
     {"a.o"}},
    {"last_suffix_only", {"-c", "v1.2.c", "src/x.tar.s"}, {"v1.2.o", "x.tar.o"}},
    {"nothing_compiled", {"-c", "b.o"}, {}},
    {"output_given", {"-c", "a.c", "-o", "x.o"}, {}},
};

INSTANTIATE_TEST_SUITE_P(Table, Objects, ::testing::ValuesIn(objects_cases),
                         [](const auto &info) { return std::string(info.param.name); });

// The driver's -o and the linker's own name two images: both are kept, for
// the driver to say which one its linker is told last.
TEST(LinkOutput, DriverAndLinkerNamesAreBothKept)
{
	// -Xlinker hands just one word, "-o", to the linker. The driver sees a.o as an input and
	// passes it along behind that word, where the linker takes it as the value of its -o.
	std::vector<std::string> args = {"-Xlinker", "-o", "a.o", "-o", "app"};
	const CompileCommand got = read("arm-none-eabi-gcc", &args);
	EXPECT_EQ(std::string(got.output), "app");
	// Fatal, since the next line builds a std::string from the pointer, which must not be null.
	ASSERT_NE(got.linker_output, nullptr);
	EXPECT_EQ(std::string(got.linker_output), "a.o");
	// A compile's -o is the object's, whatever -Wl says.
	args = {"-c", "a.c", "-o", "a.o", "-Wl,-o,x"};
	// The assignment replaced the strings that the first result was read from, so got is not used
	// from here on.
	const CompileCommand compile = read("arm-none-eabi-gcc", &args);
	EXPECT_EQ(std::string(compile.output), "a.o");
	// No linker name is reported for a compile, although -Wl,-o,x stands on the line.
	EXPECT_EQ(compile.linker_output, nullptr);
}

// What a linker's own command line (as a driver's -### prints it) says:
// the image it writes and the directories it searches, in order.
TEST(LinkerLine, OutputAndSearchDirectories)
{
	// The library directory comes in four spellings: joined and apart, for -L and for
	// --library-path. The other words must not add to the directories, and the two output options
	// check that the later one counts.
	const char *const words[] = {"-plugin",
	                             "liblto_plugin.so",
	                             "-L/a",
	                             "-o",
	                             "one.elf",
	                             "-L",
	                             "/b",
	                             "--library-path=/c",
	                             "--library-path",
	                             "/d",
	                             "-Tx.ld",
	                             "-lc",
	                             "--output",
	                             "two.elf",
	                             "a.o"};
	// Room for 8 where 4 are expected, so a word wrongly taken for a directory would show in the
	// count.
	const char *dirs[8] = {};
	const char *output = nullptr;
	// Starts as true so that the check for false below proves that the call sets it.
	bool lost = true;
	// The array has no closing null, so the reader has to go by the count, here 15 words.
	const size_t count =
	    read_linker_line(words, sizeof words / sizeof words[0], &output, dirs, 8, &lost);
	// The order is that of the command line, which matters because a linker searches its
	// directories in that order.
	ASSERT_EQ(count, 4U);
	EXPECT_STREQ(dirs[0], "/a");
	EXPECT_STREQ(dirs[1], "/b");
	EXPECT_STREQ(dirs[2], "/c");
	EXPECT_STREQ(dirs[3], "/d");
	// The first -o gave one.elf; the later --output two.elf replaces it.
	EXPECT_STREQ(output, "two.elf");
	EXPECT_FALSE(lost);
	// No more than room for.
	EXPECT_EQ(read_linker_line(words, sizeof words / sizeof words[0], &output, dirs, 2, &lost),
	          2U);
	// Its response files are read as it reads them; one that cannot be
	// read is told.
	FILE *fp = std::fopen("linker.rsp", "wb");
	// This test has no fixture, so linker.rsp lands in the directory the process is in, which must
	// be writable.
	ASSERT_NE(fp, nullptr);
	ASSERT_GT(std::fputs("-L '/in a file' -o three.elf\n", fp), 0);
	// Closed before the reader runs, so that the buffered text is in the file by then.
	ASSERT_EQ(std::fclose(fp), 0);
	// One directory straight from the line, one out of the response file, and a file that does not
	// exist. The quotes in linker.rsp keep "/in a file" a single word.
	const char *const with_file[] = {"-L/a", "@linker.rsp", "@no-such.rsp"};
	// Two directories although the last word could not be read: what was found before it is still
	// reported.
	EXPECT_EQ(read_linker_line(with_file, 3, &output, dirs, 8, &lost), 2U);
	EXPECT_STREQ(dirs[1], "/in a file");
	// output held two.elf from the call before, so this shows that the name in the response file
	// was taken.
	EXPECT_STREQ(output, "three.elf");
	// Unlike read_compile_command, which passes over a missing response file as a plain argument
	// in the table above, this reader tells the caller that words are missing.
	EXPECT_TRUE(lost);
	(void)std::remove("linker.rsp");
}

// ---- Which program runs, and what a link reads ------------------------------

struct ToolCase {
	const char *name;
	const char *program;
	std::vector<std::string> args;
	// The kind of the program that does the work: for ccache in front of gcc it is
	// program_gcc_driver, not a kind for the launcher.
	command_program kind;
	command_makes makes;
	std::string output;
	bool relocatable;
	std::vector<std::string> files; // as named: -l and -L are the linker's to find
};

void PrintTo(const ToolCase &c, std::ostream *os)
{
	*os << c.name;
}

// The same letters mean different things to different programs, which is what many rows pin down:
// "-c" makes an object with gcc but takes a script as its value with ld, so
// linker_value_c_is_a_script is still a link.
const std::vector<ToolCase> &tool_cases()
{
	// In linker_words_through_the_driver, lib is the value of the -L before it and start that of
	// -e, though each comes in a separate -Xlinker or -Wl, so the files left are a.a, b.a and x.o.
	// For an archiver the first file after the operation letters is the archive: "rcs libfw.a a.o
	// b.o" writes libfw.a and reads two files, while "x" adds nothing and lists none.
	static const std::vector<ToolCase> cases = {
	    {"driver_link",
	     "/usr/bin/arm-none-eabi-gcc",
	     {"-T", "link.ld", "-Lvendor", "-lhal", "-l", "m", "start.o", "-o", "app.elf",
	      "libfw.a", "-Wl,-Map,app.map"},
	     program_gcc_driver,
	     makes_link,
	     "app.elf",
	     false,
	     {"start.o", "libfw.a"}},
	    {"versioned_driver",
	     "clang-14",
	     {"-MF", "a.d", "a.o", "-o", "app"},
	     program_clang_driver,
	     makes_link,
	     "app",
	     false,
	     {"a.o"}},
	    {"compile_and_link",
	     "cc",
	     {"a.c", "b.o", "-o", "app"},
	     program_gcc_driver,
	     makes_link,
	     "app",
	     false,
	     {"a.c", "b.o"}},
	    // -Wl pieces and -Xlinker words are the linker's: an option's value
	    // may be the next piece or word.
	    {"linker_words_through_the_driver",
	     "arm-none-eabi-g++",
	     {"-Wl,--start-group,a.a,b.a,--end-group", "-Xlinker", "-L", "-Xlinker", "lib",
	      "-Wl,-Bstatic,-lhal,-Bdynamic", "-Wl,-e", "-Wl,start", "-Wl,x.o"},
	     program_gcc_driver,
	     makes_link,
	     "",
	     false,
	     {"a.a", "b.a", "x.o"}},
	    {"linker",
	     "arm-none-eabi-ld",
	     {"-T", "link.ld", "-o", "app", "a.o", "-lc", "--library-path=d", "-static"},
	     program_linker,
	     makes_link,
	     "app",
	     false,
	     {"a.o"}},
	    {"linker_relocatable",
	     "ld.lld",
	     {"-r", "a.o", "b.o", "-o", "ab.o"},
	     program_linker,
	     makes_object,
	     "ab.o",
	     true,
	     {"a.o", "b.o"}},
	    {"linker_value_c_is_a_script",
	     "ld",
	     {"-c", "script.mri", "-o", "app", "a.o"},
	     program_linker,
	     makes_link,
	     "app",
	     false,
	     {"a.o"}},
	    {"assembler",
	     "arm-none-eabi-as",
	     {"-mcpu=cortex-m4", "-I", "inc", "-o", "s.o", "s.s"},
	     program_assembler,
	     makes_object,
	     "s.o",
	     false,
	     {"s.s"}},
	    {"archiver",
	     "arm-none-eabi-ar",
	     {"rcs", "libfw.a", "a.o", "b.o"},
	     program_archiver,
	     makes_archive,
	     "libfw.a",
	     false,
	     {"a.o", "b.o"}},
	    {"llvm_archiver",
	     "llvm-ar-14",
	     {"--plugin", "p.so", "qc", "libfw.a", "a.o"},
	     program_archiver,
	     makes_archive,
	     "libfw.a",
	     false,
	     {"a.o"}},
	    {"archiver_adding_nothing",
	     "gcc-ar",
	     {"x", "libfw.a", "a.o"},
	     program_archiver,
	     makes_nothing,
	     "",
	     false,
	     {}},
	    {"objcopy",
	     "arm-none-eabi-objcopy",
	     {"-O", "binary", "app.elf", "app.bin"},
	     program_other,
	     makes_nothing,
	     "",
	     false,
	     {}},
	    // A launcher's command is that of the compiler it runs.
	    {"ccache_gcc",
	     "/usr/bin/ccache",
	     {"arm-none-eabi-gcc", "-c", "a.c", "-o", "a.o"},
	     program_gcc_driver,
	     makes_object,
	     "a.o",
	     false,
	     {"a.c"}},
	    {"distcc_clang_link",
	     "distcc",
	     {"clang++-14", "a.o", "-o", "app"},
	     program_clang_driver,
	     makes_link,
	     "app",
	     false,
	     {"a.o"}},
	    {"sccache_behind_ccache",
	     "ccache",
	     {"sccache", "gcc", "-c", "a.c", "-o", "a.o"},
	     program_gcc_driver,
	     makes_object,
	     "a.o",
	     false,
	     {"a.c"}},
	    {"distcc_without_compiler",
	     "distcc.exe",
	     {"-c", "a.c", "-o", "a.o"},
	     program_gcc_driver,
	     makes_object,
	     "a.o",
	     false,
	     {"a.c"}},
	    {"windows_driver",
	     "C:\\tools\\arm-none-eabi-gcc.exe",
	     {"-c", "a.c", "-o", "a.o"},
	     program_gcc_driver,
	     makes_object,
	     "a.o",
	     false,
	     {"a.c"}},
	};
	return cases;
}

class Tools : public ::testing::TestWithParam<ToolCase>
{
};

// Checks from the name and the words alone; the programs and files in the rows need not exist.
TEST_P(Tools, ToldByTheirNames)
{
	const ToolCase &c = GetParam();
	std::vector<std::string> args = c.args;
	const CompileCommand got = read(c.program, &args);

	// Not fatal, so a refused row still shows how its other fields differ.
	EXPECT_EQ(got.refusal, nullptr) << got.refusal;
	EXPECT_EQ(got.program, c.kind);
	EXPECT_EQ(got.makes, c.makes);
	EXPECT_EQ(std::string(got.output != nullptr ? got.output : ""), c.output);
	EXPECT_EQ(got.relocatable, c.relocatable);
	// Compared as a whole and in order, so an option's value mistaken for an input, such as
	// link.ld behind -T, fails the row.
	const std::vector<std::string> files(got.files, got.files + got.file_count);
	EXPECT_EQ(files, c.files);
}

INSTANTIATE_TEST_SUITE_P(Table, Tools, ::testing::ValuesIn(tool_cases()),
                         [](const auto &info) { return std::string(info.param.name); });

// Which linker a link runs, and what its words name for the check: the
// command's own list of what it read, files taken for their symbols alone.
struct LinkerCase {
	const char *name;
	const char *program;
	std::vector<std::string> args;
	// Empty when the command names no such list.
	std::string dependency_file;
	// In command order, whichever spelling names them.
	std::vector<std::string> symbols_only;
};

void PrintTo(const LinkerCase &c, std::ostream *os)
{
	*os << c.name;
}

class Linkers : public ::testing::TestWithParam<LinkerCase>
{
};

// Compares the two names a link's words can give, the dependency list and the files read for their
// symbols, after making sure that the command counts as a link.
TEST_P(Linkers, ToldByDriverAndOptions)
{
	const LinkerCase &c = GetParam();
	std::vector<std::string> args = c.args;
	const CompileCommand got = read(c.program, &args);

	ASSERT_EQ(got.refusal, nullptr) << got.refusal;
	// Holds for rows without any input too, such as own_list_in_pieces: with nothing to stop it
	// earlier, a command is a link.
	EXPECT_EQ(got.makes, makes_link);
	EXPECT_EQ(std::string(got.dependency_file != nullptr ? got.dependency_file : ""),
	          c.dependency_file);
	// Most rows expect an empty list, which a count of 0 gives.
	const std::vector<std::string> symbols(got.symbols_only,
	                                       got.symbols_only + got.symbols_only_count);
	EXPECT_EQ(symbols, c.symbols_only);
}

// The rows that pick a linker or a target expect both results empty, so those options must not be
// mistaken for either. The others give the same option through -Wl, through -Xlinker and to the
// linker itself, joined with "=" or apart: -Wl,-R,boot.elf and "-R rom.elf" both name a file for
// its symbols.
INSTANTIATE_TEST_SUITE_P(
    Table, Linkers,
    ::testing::Values(
        LinkerCase{"gcc", "arm-none-eabi-gcc", {"a.o"}, "", {}},
        LinkerCase{"gcc_lld", "gcc", {"-fuse-ld=lld", "a.o"}, "", {}},
        LinkerCase{"gcc_mold", "g++", {"-fuse-ld=mold", "a.o"}, "", {}},
        LinkerCase{"gcc_gold", "gcc", {"-fuse-ld=gold", "a.o"}, "", {}},
        LinkerCase{"clang_bare_metal", "clang", {"--target=armv7a-none-eabi", "a.o"}, "", {}},
        LinkerCase{
            "clang_target_apart", "clang++-14", {"-target", "thumbv7em-none-eabihf"}, "", {}},
        LinkerCase{"clang_linux", "clang", {"--target=arm-linux-gnueabihf", "a.o"}, "", {}},
        LinkerCase{"clang_ld_path", "clang", {"--ld-path=/opt/mold/bin/ld.mold", "a.o"}, "", {}},
        LinkerCase{"lld", "ld.lld", {"a.o"}, "", {}}, LinkerCase{"mold", "mold", {"a.o"}, "", {}},
        LinkerCase{"gnu_ld", "arm-none-eabi-ld", {"a.o"}, "", {}},
        LinkerCase{
            "own_list_through_wl", "gcc", {"-Wl,--dependency-file=app.d", "a.o"}, "app.d", {}},
        LinkerCase{"own_list_in_pieces", "gcc", {"-Wl,--dependency-file,app.d"}, "app.d", {}},
        LinkerCase{"own_list_through_xlinker",
                   "clang",
                   {"-Xlinker", "--dependency-file", "-Xlinker", "x.d"},
                   "x.d",
                   {}},
        LinkerCase{
            "own_list_of_a_linker", "ld.lld", {"--dependency-file", "y.d", "a.o"}, "y.d", {}},
        LinkerCase{"just_symbols",
                   "gcc",
                   {"-Wl,--just-symbols=rom.elf", "-Wl,-R,boot.elf", "a.o"},
                   "",
                   {"rom.elf", "boot.elf"}},
        LinkerCase{"just_symbols_of_a_linker",
                   "ld",
                   {"-R", "rom.elf", "--just-symbols", "b.elf"},
                   "",
                   {"rom.elf", "b.elf"}}),
    [](const auto &info) { return std::string(info.param.name); });

// ar -M's script: the archive it makes or opens, and the files it adds.
struct MriCase {
	const char *name;
	// Handed over with its length, so the last line may lack a line feed, as in
	// crlf_and_no_last_line_feed.
	std::string script;
	std::string archive;
	// Just what the script adds: the archive being made or opened is not among them.
	std::vector<std::string> files;
};

void PrintTo(const MriCase &c, std::ostream *os)
{
	*os << c.name;
}

class MriScripts : public ::testing::TestWithParam<MriCase>
{
};

// Works in two steps, as the script is not on the command line: "-M" alone tells that a script is
// to come, and the script then fills in the archive and its files.
TEST_P(MriScripts, ReadAsArReadsThem)
{
	const MriCase &c = GetParam();
	std::vector<std::string> args = {"-M"};
	const CompileCommand command = read("arm-none-eabi-ar", &args);
	// Fatal, since reading a script makes sense just for a command that asked for one.
	ASSERT_TRUE(command.mri_script);
	ASSERT_EQ(command.makes, makes_archive);
	// A writable copy that stays alive until the results have been compared, while the row's own
	// text is left as it is.
	std::string text = c.script;

	// The command read first goes in and a filled-in one comes back; the checks below look at the
	// second.
	const CompileCommand got = read_mri_script(command, text.data(), text.size());

	EXPECT_EQ(got.refusal, nullptr);
	EXPECT_EQ(std::string(got.output != nullptr ? got.output : ""), c.archive);
	EXPECT_EQ(std::vector<std::string>(got.files, got.files + got.file_count), c.files);
}

// Commands count in either case, and "*" or ";" starts a comment, so "; addmod no.o" adds nothing.
// ADDMOD b.o, c.o gives two files. ADDLIB vendor.a (x.o, y.o) gives the library as a whole and not
// the members in brackets. LIST and DIRECTORY add no files, though DIRECTORY names some.
INSTANTIATE_TEST_SUITE_P(
    Table, MriScripts,
    ::testing::Values(
        MriCase{"create_and_add",
                "CREATE libfw.a\nADDMOD a.o\nADDMOD b.o, c.o\nSAVE\nEND\n",
                "libfw.a",
                {"a.o", "b.o", "c.o"}},
        MriCase{"any_case_and_comments",
                "* made by hand\ncreate libfw.a ; the archive\naddmod a.o\n; addmod no.o\nsave\n",
                "libfw.a",
                {"a.o"}},
        MriCase{"a_library_whole_and_replace",
                "OPEN lib.a\nADDLIB vendor.a (x.o, y.o)\nREPLACE r.o\nSAVE\n",
                "lib.a",
                {"vendor.a", "r.o"}},
        MriCase{"thin", "CREATETHIN t.a\nADDMOD a.o\n", "t.a", {"a.o"}},
        MriCase{"crlf_and_no_last_line_feed", "CREATE l.a\r\nADDMOD a.o", "l.a", {"a.o"}},
        MriCase{
            "listing_adds_nothing", "OPEN lib.a\nLIST\nDIRECTORY lib.a (x.o)\nEND\n", "lib.a", {}}),
    [](const auto &info) { return std::string(info.param.name); });

// A program word that cannot be a compiler: said before anything runs.
TEST(NotACompiler, OptionsSourcesAndObjects)
{
	// The tail shared by all the messages. They are compared in full, so a change of wording in
	// not_a_compiler has to be made here as well.
	const std::string example =
	    " where the compiler should be: give the compiler first, as in objstamp-cc gcc -c "
	    "main.c -o main.o";
	// The kind is told from the word itself: a leading dash makes it an option, otherwise the
	// suffix decides, with .S counted as a source like .c.
	EXPECT_EQ(std::string(not_a_compiler("-c")), "an option" + example);
	EXPECT_EQ(std::string(not_a_compiler("main.c")), "a source file" + example);
	EXPECT_EQ(std::string(not_a_compiler("start.S")), "a source file" + example);
	EXPECT_EQ(std::string(not_a_compiler("main.o")), "an object file" + example);
	// An archive gets the same words as an object file.
	EXPECT_EQ(std::string(not_a_compiler("libfw.a")), "an object file" + example);
	// Null means that the word may be a compiler. Version suffixes, directories, .exe and
	// launchers such as ccache must all pass, or a valid command would be turned away.
	for (const char *compiler : {"gcc", "arm-none-eabi-gcc", "/usr/bin/clang-14", "cc",
	                             "C:\\tools\\gcc.exe", "ccache", "g++-12"})
		EXPECT_EQ(not_a_compiler(compiler), nullptr) << compiler;
}

} // namespace
