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

namespace
{

namespace fs = std::filesystem;

struct CommandCase {
	const char *name;
	std::vector<std::pair<std::string, std::string>> files; // response files: name, text
	std::vector<std::string> args;
	command_makes makes;
	std::string output; // empty: none
	bool relocatable;
	std::string refused; // the argument named in the refusal, empty: none
	std::string refusal; // the start of the reason, empty: none
};

void PrintTo(const CommandCase &c, std::ostream *os)
{
	*os << c.name;
}

const std::vector<CommandCase> &command_cases()
{
	static const std::vector<CommandCase> cases = {
	    {"compile", {}, {"-c", "a.c", "-o", "a.o"}, makes_object, "a.o", false, "", ""},
	    {"joined_output", {}, {"-c", "a.c", "-oa.o"}, makes_object, "a.o", false, "", ""},
	    {"long_output",
	     {},
	     {"--compile", "a.c", "--output", "a.o"},
	     makes_object,
	     "a.o",
	     false,
	     "",
	     ""},
	    {"long_output_joined",
	     {},
	     {"-c", "a.c", "--output=a.o"},
	     makes_object,
	     "a.o",
	     false,
	     "",
	     ""},
	    {"last_output_counts",
	     {},
	     {"-c", "a.c", "-o", "x.o", "-o", "a.o"},
	     makes_object,
	     "a.o",
	     false,
	     "",
	     ""},
	    {"value_not_an_option",
	     {},
	     {"-MT", "-o", "-MF", "-c", "-c", "a.c", "-o", "a.o"},
	     makes_object,
	     "a.o",
	     false,
	     "",
	     ""},
	    {"link", {}, {"a.o", "b.o", "-o", "app"}, makes_link, "app", false, "", ""},
	    {"assembly", {}, {"-c", "-S", "a.c", "-o", "a.s"}, makes_nothing, "a.s", false, "", ""},
	    {"assemble_long",
	     {},
	     {"-c", "--assemble", "a.c", "-o", "a.s"},
	     makes_nothing,
	     "a.s",
	     false,
	     "",
	     ""},
	    {"preprocess_long",
	     {},
	     {"--preprocess", "-c", "a.c", "-o", "a.i"},
	     makes_nothing,
	     "a.i",
	     false,
	     "",
	     ""},
	    {"dependencies_only",
	     {},
	     {"--dependencies", "-c", "a.c", "-o", "a.d"},
	     makes_nothing,
	     "a.d",
	     false,
	     "",
	     ""},
	    {"syntax_only",
	     {},
	     {"-fsyntax-only", "-c", "a.c", "-o", "a.o"},
	     makes_nothing,
	     "a.o",
	     false,
	     "",
	     ""},
	    // Options that write nothing at all.
	    {"print_commands",
	     {},
	     {"-###", "-c", "a.c", "-o", "a.o"},
	     makes_nothing,
	     "a.o",
	     false,
	     "",
	     ""},
	    {"version",
	     {},
	     {"--version", "-c", "a.c", "-o", "a.o"},
	     makes_nothing,
	     "a.o",
	     false,
	     "",
	     ""},
	    {"help", {}, {"--help", "-c", "-o", "a.o"}, makes_nothing, "a.o", false, "", ""},
	    {"print_file_name",
	     {},
	     {"-print-file-name=libc.a", "-c", "-o", "a.o"},
	     makes_nothing,
	     "a.o",
	     false,
	     "",
	     ""},
	    // Relocatable links make objects.
	    {"relocatable",
	     {},
	     {"-r", "crt0.o", "-o", "crt0-full.o"},
	     makes_object,
	     "crt0-full.o",
	     true,
	     "",
	     ""},
	    {"relocatable_wl",
	     {},
	     {"-nostdlib", "-Wl,-r", "a.o", "-o", "ab.o"},
	     makes_object,
	     "ab.o",
	     true,
	     "",
	     ""},
	    {"relocatable_wl_among_others",
	     {},
	     {"-Wl,--gc-sections,--relocatable", "a.o", "-o", "ab.o"},
	     makes_object,
	     "ab.o",
	     true,
	     "",
	     ""},
	    {"relocatable_xlinker",
	     {},
	     {"-Xlinker", "-r", "a.o", "-o", "ab.o"},
	     makes_object,
	     "ab.o",
	     true,
	     "",
	     ""},
	    {"xlinker_value_is_no_option",
	     {},
	     {"-Xlinker", "-o", "a.o", "-o", "app"},
	     makes_link,
	     "app",
	     false,
	     "",
	     ""},
	    // Refused before anything runs.
	    {"no_output", {}, {"-c", "a.c"}, makes_object, "", false, "", "-c without -o"},
	    {"relocatable_no_output",
	     {},
	     {"-r", "a.o"},
	     makes_object,
	     "",
	     true,
	     "",
	     "-r without -o"},
	    {"standard_output",
	     {},
	     {"-c", "a.c", "-o", "-"},
	     makes_object,
	     "-",
	     false,
	     "-o -",
	     "the object would go to standard output"},
	    {"lto",
	     {},
	     {"-flto", "-c", "a.c", "-o", "a.o"},
	     makes_object,
	     "a.o",
	     false,
	     "-flto",
	     "LTO objects hold no machine code"},
	    {"lto_off_again",
	     {},
	     {"-flto=thin", "-fno-lto", "-c", "a.c", "-o", "a.o"},
	     makes_object,
	     "a.o",
	     false,
	     "",
	     ""},
	    {"fat_lto",
	     {},
	     {"-flto=auto", "-ffat-lto-objects", "-c", "a.c", "-o", "a.o"},
	     makes_object,
	     "a.o",
	     false,
	     "",
	     ""},
	    {"fat_lto_off_again",
	     {},
	     {"-flto", "-ffat-lto-objects", "-fno-fat-lto-objects", "-c", "a.c", "-o", "a.o"},
	     makes_object,
	     "a.o",
	     false,
	     "-flto",
	     "LTO objects"},
	    {"emit_llvm",
	     {},
	     {"-emit-llvm", "-c", "a.c", "-o", "a.bc"},
	     makes_object,
	     "a.bc",
	     false,
	     "-emit-llvm",
	     "LLVM bitcode holds no machine code"},
	    {"lto_link_is_no_refusal",
	     {},
	     {"-flto", "a.o", "-o", "app"},
	     makes_link,
	     "app",
	     false,
	     "",
	     ""},
	    // Response files, as the drivers read them.
	    {"response_file",
	     {{"x.rsp", "-O2 -MD -MQ x.o -MF x.o.d -o x.o -c a.c\n"}},
	     {"@x.rsp"},
	     makes_object,
	     "x.o",
	     false,
	     "",
	     ""},
	    {"response_file_windows_lines",
	     {{"x.rsp", "-c\r\na.c\r\n-o\r\nx.o\r\n"}},
	     {"@x.rsp"},
	     makes_object,
	     "x.o",
	     false,
	     "",
	     ""},
	    {"response_file_quotes",
	     {{"x.rsp", "-c 'my dir/a.c' -o \"my dir/a b.o\""}},
	     {"@x.rsp"},
	     makes_object,
	     "my dir/a b.o",
	     false,
	     "",
	     ""},
	    {"response_file_backslashes",
	     {{"x.rsp", "-c a.c -o my\\ dir/a\\\\b\\\"c.o"}},
	     {"@x.rsp"},
	     makes_object,
	     "my dir/a\\b\"c.o",
	     false,
	     "",
	     ""},
	    {"response_file_backslash_in_quotes",
	     {{"x.rsp", "-c a.c -o \"a\\\"b.o\""}},
	     {"@x.rsp"},
	     makes_object,
	     "a\"b.o",
	     false,
	     "",
	     ""},
	    {"response_file_empty_argument",
	     {{"x.rsp", "-D '' -c a.c -o a.o"}},
	     {"@x.rsp"},
	     makes_object,
	     "a.o",
	     false,
	     "",
	     ""},
	    {"output_value_in_next_file",
	     {{"x.rsp", "-c a.c -o"}, {"y.rsp", "a.o"}},
	     {"@x.rsp", "@y.rsp"},
	     makes_object,
	     "a.o",
	     false,
	     "",
	     ""},
	    {"nested_response_file",
	     {{"outer.rsp", "-c @inner.rsp"}, {"inner.rsp", "a.c -o n.o"}},
	     {"@outer.rsp"},
	     makes_object,
	     "n.o",
	     false,
	     "",
	     ""},
	    {"missing_response_file_is_an_argument",
	     {},
	     {"@missing.rsp", "-c", "a.c", "-o", "a.o"},
	     makes_object,
	     "a.o",
	     false,
	     "",
	     ""},
	    {"response_file_with_link",
	     {{"x.rsp", "a.o b.o -o app"}},
	     {"@x.rsp"},
	     makes_link,
	     "app",
	     false,
	     "",
	     ""},
	    {"response_file_names_itself",
	     {{"loop.rsp", "-c @loop.rsp"}},
	     {"@loop.rsp"},
	     makes_link,
	     "",
	     false,
	     "@loop.rsp",
	     "response files nested too deep"},
	};
	return cases;
}

class Commands : public ::testing::TestWithParam<CommandCase>
{
protected:
	void SetUp() override
	{
		char name[] = "/tmp/objstamp-command.XXXXXX";
		ASSERT_NE(mkdtemp(name), nullptr);
		dir = name;
		ASSERT_EQ(chdir(dir.c_str()), 0);
	}
	void TearDown() override
	{
		(void)chdir("/");
		fs::remove_all(dir);
	}
	fs::path dir;
};

TEST_P(Commands, SayWhatTheyWrite)
{
	const CommandCase &c = GetParam();
	for (const auto &[name, content] : c.files) {
		FILE *fp = std::fopen(name.c_str(), "wb");
		ASSERT_NE(fp, nullptr);
		ASSERT_EQ(std::fwrite(content.data(), 1, content.size(), fp), content.size());
		ASSERT_EQ(std::fclose(fp), 0);
	}
	std::vector<std::string> args = c.args;
	std::vector<char *> argv;
	for (std::string &arg : args)
		argv.push_back(arg.data());
	argv.push_back(nullptr);

	const CompileCommand got = read_compile_command(static_cast<int>(args.size()), argv.data());

	EXPECT_EQ(std::string(got.refused != nullptr ? got.refused : ""), c.refused);
	EXPECT_EQ(
	    std::string(got.refusal != nullptr ? got.refusal : "").substr(0, c.refusal.size()),
	    c.refusal);
	EXPECT_EQ(got.refusal == nullptr, c.refusal.empty());
	if (!c.refused.empty())
		return; // a command that cannot be read says nothing else
	EXPECT_EQ(got.makes, c.makes);
	EXPECT_EQ(std::string(got.output != nullptr ? got.output : ""), c.output);
	EXPECT_EQ(got.relocatable, c.relocatable);
	// The arguments themselves are never changed.
	EXPECT_EQ(args, c.args);
}

INSTANTIATE_TEST_SUITE_P(Table, Commands, ::testing::ValuesIn(command_cases()),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
