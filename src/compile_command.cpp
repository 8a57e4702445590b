// SPDX-License-Identifier: MIT
#include "compile_command.h"

#include <stdio.h>
#include <string.h>

namespace
{

// Room for the response files of one command line: their words point into
// it until the next call.
constexpr size_t text_max = size_t{4} << 20;
constexpr size_t words_max = size_t{1} << 16;
constexpr int depth_max = 32;
char text[text_max];
size_t text_used;
const char *words[words_max];
size_t word_count;
const char *inputs[words_max];
size_t input_count;

bool is_space(char c)
{
	return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Splits `length` bytes at `buffer` into words as GCC's and clang's drivers
// split a response file: white space between words, '...' and "..." keep
// it, a backslash takes the next character as it is, inside quotes too.
// The words are packed at `buffer`, each ended by a NUL; there must be room
// for one byte past `length`. Returns how many there are.
size_t split_words(char *buffer, size_t length)
{
	size_t in = 0;
	size_t out = 0;
	size_t count = 0;
	for (;;) {
		while (in < length && is_space(buffer[in]))
			++in;
		if (in >= length)
			return count;
		char quote = '\0';
		while (in < length) {
			const char c = buffer[in];
			if (c == '\\' && in + 1 < length) {
				buffer[out++] = buffer[in + 1];
				in += 2;
			} else if (quote != '\0') {
				if (c != quote)
					buffer[out++] = c;
				quote = c == quote ? '\0' : quote;
				++in;
			} else if (c == '\'' || c == '"') {
				quote = c;
				++in;
			} else if (is_space(c)) {
				++in; // before the word's end is written over it
				break;
			} else {
				buffer[out++] = c;
				++in;
			}
		}
		buffer[out++] = '\0';
		++count;
	}
}

// Appends `arg` to the words, or, for @file that can be read, the words of
// that file, expanded in turn. Null, or why the command cannot be read.
// Recursive by nature, as response files nest; depth_max bounds it.
const char *expand(const char *arg, int depth) // NOLINT(misc-no-recursion)
{
	FILE *fp = arg[0] == '@' ? fopen(arg + 1, "rb") : nullptr;
	if (fp == nullptr) {
		// The drivers take an @file they cannot open as an argument.
		if (word_count == words_max)
			return "too many arguments to read";
		words[word_count++] = arg;
		return nullptr;
	}
	if (depth == depth_max) {
		(void)fclose(fp);
		return "response files nested too deep";
	}
	char *start = text + text_used;
	const size_t room = text_max - text_used;
	const size_t length = fread(start, 1, room, fp);
	const bool whole = feof(fp) != 0 && ferror(fp) == 0 && length < room;
	(void)fclose(fp);
	if (!whole)
		return length == room ? "response files too large to read"
		                      : "response file unreadable";
	const size_t count = split_words(start, length);
	text_used += length + 1;
	const char *word = start;
	for (size_t i = 0; i < count; ++i, word += strlen(word) + 1)
		if (const char *why = expand(word, depth + 1))
			return why;
	return nullptr;
}

bool is(const char *arg, const char *option)
{
	return strcmp(arg, option) == 0;
}

bool starts(const char *arg, const char *prefix)
{
	return strncmp(arg, prefix, strlen(prefix)) == 0;
}

template <size_t count> bool is_one_of(const char *arg, const char *const (&options)[count])
{
	for (size_t i = 0; i < count; ++i)
		if (is(arg, options[i]))
			return true;
	return false;
}

// Options whose value is the next argument: in "-MT -o" the -o is a make
// target, not the output.
const char *const options_with_value[] = {"-MF",
                                          "-MT",
                                          "-MQ",
                                          "-MJ",
                                          "-D",
                                          "-U",
                                          "-I",
                                          "-include",
                                          "-imacros",
                                          "-isystem",
                                          "-iquote",
                                          "-idirafter",
                                          "-isysroot",
                                          "-iprefix",
                                          "-x",
                                          "-Xclang",
                                          "-Xassembler",
                                          "-Xpreprocessor",
                                          "-L",
                                          "-l",
                                          "-B",
                                          "-T",
                                          "-u",
                                          "-e",
                                          "-z",
                                          "--param",
                                          "-target",
                                          "-arch",
                                          "-aux-info",
                                          "-iwithprefix",
                                          "-iwithprefixbefore",
                                          "--sysroot"};

// Options after which a driver makes no object: it writes nothing at all,
// or stops before an object is made.
const char *const options_making_no_object[] = {"-###",
                                                "--version",
                                                "--help",
                                                "--target-help",
                                                "-dumpversion",
                                                "-dumpfullversion",
                                                "-dumpmachine",
                                                "-dumpspecs",
                                                "-E",
                                                "--preprocess",
                                                "-S",
                                                "--assemble",
                                                "-M",
                                                "-MM",
                                                "--dependencies",
                                                "-fsyntax-only"};

// -r as the linker sees it, in -Wl,a,b or after -Xlinker.
bool linker_relocatable(const char *arg)
{
	return is(arg, "-r") || is(arg, "--relocatable") || is(arg, "-relocatable");
}

bool wl_relocatable(const char *arg)
{
	char piece[64];
	for (const char *p = arg + 4; *p != '\0';) {
		const size_t n = strcspn(p, ",");
		if (n < sizeof piece) {
			memcpy(piece, p, n);
			piece[n] = '\0';
			if (linker_relocatable(piece))
				return true;
		}
		p += n;
		if (*p == ',')
			++p;
	}
	return false;
}

// Options of a linker (ld, ld.lld) whose value is the next argument.
const char *const linker_options_with_value[] = {"-o",          "-T",
                                                 "-L",          "-l",
                                                 "-e",          "-m",
                                                 "-z",          "-u",
                                                 "-y",          "-Y",
                                                 "-R",          "-h",
                                                 "-A",          "-b",
                                                 "-c",          "-F",
                                                 "-G",          "-Map",
                                                 "--script",    "--entry",
                                                 "--library",   "--library-path",
                                                 "--undefined", "--soname",
                                                 "-soname",     "--dynamic-linker",
                                                 "--sysroot",   "--version-script",
                                                 "--defsym",    "--section-start",
                                                 "-Ttext",      "-Tdata",
                                                 "-Tbss",       "--format",
                                                 "-plugin"};

enum tool_kind { tool_driver, tool_assembler, tool_linker, tool_other };

const char *const assembler_options_with_value[] = {"-I", "--defsym", "--MD"};

bool takes_value(tool_kind tool, const char *arg)
{
	switch (tool) {
	case tool_linker:
		return is_one_of(arg, linker_options_with_value);
	case tool_assembler:
		return is_one_of(arg, assembler_options_with_value);
	case tool_driver:
	case tool_other:
		break;
	}
	return is_one_of(arg, options_with_value);
}

// The program's own name, without its directory, .exe or a version after a
// last hyphen (clang-14, ld.lld-14), told by its last hyphenated word:
// arm-none-eabi-gcc is a driver, arm-none-eabi-as an assembler.
tool_kind tool_of(const char *program)
{
	const char *name = program;
	for (const char *p = program; *p != '\0'; ++p)
		if (*p == '/' || *p == '\\')
			name = p + 1;
	size_t end = strlen(name);
	if (end > 4 && (strcmp(name + end - 4, ".exe") == 0 || strcmp(name + end - 4, ".EXE") == 0))
		end -= 4;
	size_t start = end;
	while (start > 0 && name[start - 1] != '-')
		--start;
	if (start > 0 && start < end && strspn(name + start, "0123456789.") >= end - start) {
		end = start - 1;
		start = end;
		while (start > 0 && name[start - 1] != '-')
			--start;
	}
	char word[32];
	const size_t n = end - start;
	if (n == 0 || n >= sizeof word)
		return tool_driver;
	memcpy(word, name + start, n);
	word[n] = '\0';
	const char *const assemblers[] = {"as"};
	const char *const linkers[] = {"ld", "ld.lld", "ld.bfd", "ld.gold", "lld"};
	const char *const others[] = {"ar",      "ranlib",  "objcopy", "objdump", "strip",
	                              "nm",      "size",    "readelf", "strings", "addr2line",
	                              "elfedit", "c++filt", "gprof",   "dlltool", "windres",
	                              "gcov",    "lto-dump"};
	if (is_one_of(word, assemblers))
		return tool_assembler;
	if (is_one_of(word, linkers))
		return tool_linker;
	if (is_one_of(word, others))
		return tool_other;
	return tool_driver;
}

// Whether the program makes no object after `arg`.
bool makes_no_object_after(tool_kind tool, const char *arg)
{
	if (tool != tool_driver)
		return is(arg, "--version") || is(arg, "--help");
	return is_one_of(arg, options_making_no_object) || starts(arg, "-print-") ||
	       starts(arg, "--print-") || starts(arg, "--help=");
}

const char lto_reason[] = "LTO objects hold no machine code yet: the linker generates it, "
                          "so no object of this compile can be stamped; build without LTO";

} // namespace

CompileCommand read_compile_command(const char *program, int argc, char *const argv[])
{
	CompileCommand c{makes_link, nullptr, false,   nullptr, false,
	                 false,      nullptr, nullptr, inputs,  0};
	text_used = 0;
	word_count = 0;
	input_count = 0;
	const tool_kind tool = tool_of(program);
	if (tool == tool_other) {
		c.makes = makes_nothing;
		return c;
	}
	for (int i = 0; i < argc; ++i) {
		if (const char *why = expand(argv[i], 0)) {
			c.refused = argv[i];
			c.refusal = why;
			return c;
		}
	}

	bool compiles = false;
	bool no_object = false;
	for (size_t i = 0; i < word_count; ++i) {
		const char *arg = words[i];
		const bool has_next = i + 1 < word_count;
		if ((is(arg, "-o") || is(arg, "--output")) && has_next)
			c.output = words[++i];
		else if (starts(arg, "--output="))
			c.output = arg + strlen("--output=");
		else if (starts(arg, "-o") && arg[2] != '\0')
			c.output = arg + 2;
		else if (arg[0] != '-')
			inputs[input_count++] = arg;
		else if (makes_no_object_after(tool, arg))
			no_object = true;
		else if (tool == tool_linker)
			c.relocatable = linker_relocatable(arg) || c.relocatable;
		else if (tool == tool_assembler) {
			// Its other options change nothing here.
		} else if (is(arg, "-c") || is(arg, "--compile"))
			compiles = true;
		else if (is(arg, "-r") || (starts(arg, "-Wl,") && wl_relocatable(arg)))
			c.relocatable = true;
		else if (is(arg, "-Xlinker") && has_next)
			c.relocatable = linker_relocatable(words[++i]) || c.relocatable;
		else if (is(arg, "-flto") || starts(arg, "-flto="))
			c.lto = arg;
		else if (is(arg, "-fno-lto"))
			c.lto = nullptr;
		else if (is(arg, "-ffat-lto-objects"))
			c.fat_lto = true;
		else if (is(arg, "-fno-fat-lto-objects"))
			c.fat_lto = false;
		else if (is(arg, "-emit-llvm"))
			c.emit_llvm = true;
		// The value of an option the chain above did not take.
		if (words[i] == arg && has_next && takes_value(tool, arg))
			++i;
	}
	c.input_count = input_count;

	if (no_object)
		c.makes = makes_nothing;
	else if (compiles || c.relocatable || tool == tool_assembler)
		c.makes = makes_object;
	c.relocatable = c.relocatable && !compiles;
	if (c.makes != makes_object)
		return c;

	if (c.output == nullptr) {
		c.refusal = compiles ? "-c without -o: cannot tell which object to stamp"
		            : c.relocatable
		                ? "-r without -o: cannot tell which object to stamp"
		                : "an assembler run without -o: cannot tell which object to "
		                  "stamp";
	} else if (is(c.output, "-")) {
		c.refused = "-o -";
		c.refusal = "the object would go to standard output, where it cannot be stamped; "
		            "name a file";
	} else if (compiles && c.emit_llvm) {
		c.refused = "-emit-llvm";
		c.refusal = "LLVM bitcode holds no machine code, so it cannot be stamped; compile "
		            "without -emit-llvm";
	} else if (compiles && c.lto != nullptr && !c.fat_lto) {
		c.refused = c.lto;
		c.refusal = lto_reason;
	}
	return c;
}
