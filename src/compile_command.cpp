// SPDX-License-Identifier: MIT
#include "compile_command.h"

#include <stdio.h>
#include <string.h>

#include "options.h"
#include "platform.h"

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
bool from_response_files; // an @file among the words was read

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
	from_response_files = true;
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

const char lto_reason[] = "LTO objects hold no machine code yet: the linker generates it, "
                          "so no object of this compile can be stamped; build without LTO";

const char *files[words_max];
size_t file_count;
const char *symbols_only[words_max];
size_t symbols_only_count;
const char *prefixes[words_max];
size_t prefix_count;
const char *search_dirs[words_max];
SearchOrigin search_origins[words_max];
size_t search_dir_count;
// The inputs a driver compiles, by their language (-x) or their names.
const char *compiled[words_max];
size_t compiled_count;
const char *objects[words_max];
size_t object_count;
// What a driver passes on to its linker, in order: the files it names, the
// pieces of -Wl,a,b and -Xlinker's words. The linker reads them as one
// command, an option's value in the word after it wherever that came from.
const char *linker_words[words_max];
SearchOrigin linker_origins[words_max]; // where each came from in the driver's words
size_t linker_word_count;

bool add_to(const char **list, size_t *count, const char *text)
{
	if (*count == words_max)
		return false;
	list[(*count)++] = text;
	return true;
}

bool add_file(const char *text)
{
	return add_to(files, &file_count, text);
}

// A copy of `length` bytes of `from` in the text storage, or null.
const char *keep(const char *from, size_t length)
{
	if (text_max - text_used < length + 1)
		return nullptr;
	char *to = text + text_used;
	memcpy(to, from, length);
	to[length] = '\0';
	text_used += length + 1;
	return to;
}

// What one reader's words say, as a driver's own or its linker's. The
// linker's -l and -L are its own business: what it found is in its list.
struct Reading {
	bool relocatable;
	bool no_object; // -E, --version...: it writes no object, or links nothing
	const char *output;
	const char *sysroot;
	const char *dependency_file;
};

// Takes what `row`, with its `value`, tells every reader alike.
void note(Reading *r, const OptionRow *row, const char *value)
{
	r->no_object = r->no_object || (row->flags & no_object) != 0;
	r->relocatable = r->relocatable || row->role == role_relocatable;
	if (value == nullptr)
		return;
	if (row->role == role_output)
		r->output = value;
	else if (row->role == role_sysroot)
		r->sysroot = value;
	else if (row->role == role_dependency_file)
		r->dependency_file = value;
}

// Reads the linker's word at words[0], one of `count`, which came from
// `origin` in the command's words: how many words it takes, or 0 where there
// is no room to keep what it names.
size_t read_linker_word(Reading *lw, const char *const *words, size_t count, SearchOrigin origin)
{
	const char *word = words[0];
	if (word[0] != '-' || is(word, "-"))
		return add_file(word) ? 1 : 0;
	const OptionRow *row = nullptr;
	const char *value = nullptr;
	const size_t used = read_option(by_linker, words, count, &row, &value);
	if (row == nullptr)
		return used;
	note(lw, row, value);
	if (row->role == role_symbols_only && value != nullptr &&
	    !add_to(symbols_only, &symbols_only_count, value))
		return 0;
	if (row->role == role_search_dir && value != nullptr) {
		search_origins[search_dir_count] = origin;
		if (!add_to(search_dirs, &search_dir_count, value))
			return 0;
	}
	return used;
}

// Keeps a word of the driver's linker, from `origin` in the driver's words.
bool add_linker_word(const char *word, SearchOrigin origin)
{
	linker_origins[linker_word_count] = origin;
	return add_to(linker_words, &linker_word_count, word);
}

// -Wl,a,b,c, the driver's word `at`: each piece a word of the linker's.
bool linker_pieces(const char *pieces, size_t at)
{
	for (const char *p = pieces;;) {
		const size_t n = strcspn(p, ",");
		const char *piece = keep(p, n);
		const SearchOrigin origin{at, static_cast<size_t>(p - words[at]), origin_pieces};
		if (piece == nullptr || (n > 0 && !add_linker_word(piece, origin)))
			return false;
		p += n;
		if (*p != ',')
			return true;
		++p;
	}
}

// Whether `reader` takes the word after `word` as its value.
bool takes_value(unsigned reader, const char *word)
{
	const OptionRow *row = nullptr;
	const char *value = nullptr;
	const char *const pair[] = {word, ""};
	return read_option(reader, pair, 2, &row, &value) == 2;
}

// An archiver's command, read as GNU ar reads it: a first word without a
// dash is its letters, each taken as an option of its own ("rcs" as "-r -c
// -s"); then options anywhere, as getopt finds them, where -l takes a value,
// the rest of its word or else the next word, whatever it is ("rclb" takes
// "-b" for it); the words that are no option are [RELPOS] (after a, b or i)
// [COUNT] (after N) ARCHIVE [MEMBER...]. Only r and q add members; those are
// what it reads. -M reads an MRI script from standard input instead.
void read_archiver_command(CompileCommand *c, bool gnu)
{
	char letters[64] = "";
	static const char *operands[words_max];
	size_t operand_count = 0;
	// The first word's letters, as the words that come before the rest.
	const char *exploded[sizeof letters];
	size_t exploded_count = 0;
	size_t first = 0;
	if (word_count > 0 && words[0][0] != '-') {
		for (const char *p = words[0]; *p != '\0' && exploded_count < sizeof letters; ++p) {
			const char letter[3] = {'-', *p, '\0'};
			const char *kept = keep(letter, 2);
			if (kept == nullptr) {
				c->refusal = "too many arguments to read";
				return;
			}
			exploded[exploded_count++] = kept;
		}
		first = 1;
	}
	const size_t total = exploded_count + word_count - first;
	const auto word_at = [&](size_t k) {
		return k < exploded_count ? exploded[k] : words[k - exploded_count + first];
	};
	bool options = true;
	for (size_t k = 0; k < total; ++k) {
		const char *word = word_at(k);
		if (!options || word[0] != '-' || word[1] == '\0') {
			operands[operand_count++] = word;
		} else if (is(word, "--")) {
			options = false;
		} else if (takes_value(by_archiver, word)) {
			++k;
		} else if (starts(word, "--") || starts(word, "-X")) {
			continue; // --thin, --plugin=..., -X32_64
		} else {
			for (const char *p = word + 1; *p != '\0'; ++p) {
				const size_t used = strlen(letters);
				if (used + 1 < sizeof letters) {
					letters[used] = *p;
					letters[used + 1] = '\0';
				}
				if (*p == 'l' && gnu) {
					if (p[1] == '\0')
						++k; // the next word is the value
					break;
				}
			}
		}
	}
	// Options first, then the operation's letters as a word of their own:
	// "ar --plugin p.so rcs lib.a ...", "ar -v rc lib.a ...".
	size_t i = 0;
	if (strpbrk(letters, "dmpqrstx") == nullptr && operand_count > 0) {
		const char *word = operands[i++];
		(void)strncat(letters, word, sizeof letters - strlen(letters) - 1);
		if (gnu && strchr(word, 'l') != nullptr)
			++i;
	}
	if (strchr(letters, 'M') != nullptr) {
		c->makes = makes_archive;
		c->mri_script = true;
		return;
	}
	if (strpbrk(letters, "rq") == nullptr) {
		c->makes = makes_nothing;
		return;
	}
	if (strpbrk(letters, "abi") != nullptr)
		++i; // the member the new ones go before or after
	if (strchr(letters, 'N') != nullptr)
		++i; // which of several members of one name
	if (i >= operand_count) {
		c->makes = makes_nothing; // ar itself says what is missing
		return;
	}
	c->output = operands[i++];
	c->makes = makes_archive;
	for (; i < operand_count; ++i)
		if (!add_file(operands[i]))
			c->refusal = "too many arguments to read";
}

// The next word of an MRI script: names and commands end at white space, a
// comma or a parenthesis; '*' and ';' begin a comment to the line's end.
// The word is ended with a NUL where it lies; *first tells whether it
// begins a line, for which *line_feed carries whether one came since the
// last word. Null at the script's end.
char *mri_word(char **at, const char *end, bool *line_feed, bool *first)
{
	char *p = *at;
	for (;;) {
		if (p >= end)
			return nullptr;
		if (*p == '\n') {
			*line_feed = true;
			++p;
		} else if (*p == '*' || *p == ';') {
			while (p < end && *p != '\n')
				++p;
		} else if (strchr(" \t\r\f\v,()", *p) != nullptr) {
			++p;
		} else {
			break;
		}
	}
	char *word = p;
	while (p < end && strchr(" \t\r\f\v\n,()*;", *p) == nullptr)
		++p;
	*first = *line_feed;
	*line_feed = p < end && *p == '\n';
	if (p < end)
		*p++ = '\0';
	*at = p;
	return word;
}

bool is_command(const char *word, const char *command)
{
	for (; *word != '\0' && *command != '\0'; ++word, ++command)
		if ((*word | 0x20) != *command)
			return false;
	return *word == '\0' && *command == '\0';
}

} // namespace

CompileCommand read_mri_script(const CompileCommand &command, char *text, size_t length)
{
	CompileCommand c = command;
	const char *end = text + length;
	char *at = text;
	bool line_feed = true;
	bool first = false;
	// What the current command's names are: the archive (CREATE,
	// CREATETHIN, OPEN), files to add (ADDMOD, REPLACE, ADDLIB's library,
	// whose module names after it are members of it), or neither.
	enum { none, archive, additions, library } names = none;
	bool room = true;
	while (char *word = mri_word(&at, end, &line_feed, &first)) {
		if (first) {
			names = is_command(word, "create") || is_command(word, "createthin") ||
			                is_command(word, "open")
			            ? archive
			        : is_command(word, "addmod") || is_command(word, "replace")
			            ? additions
			        : is_command(word, "addlib") ? library
			                                     : none;
		} else if (names == archive) {
			c.output = word;
		} else if (names == additions || names == library) {
			room = room && add_file(word);
			names = names == library ? none : names;
		}
	}
	c.file_count = file_count;
	if (!room)
		c.refusal = "too many files in the MRI script to read";
	return c;
}

size_t read_linker_line(const char *const *words, size_t count, const char **output,
                        const char **dirs, size_t max, bool *lost)
{
	size_t found = 0;
	*output = nullptr;
	*lost = false;
	// Its response files expanded as it expands them, after the words of
	// the command last read, which stay as they are.
	const size_t first = word_count;
	for (size_t i = 0; i < count; ++i)
		if (expand(words[i], 0) != nullptr)
			break;
	const char *const *line = ::words + first;
	const size_t length = word_count - first;
	for (size_t i = 0; i < length;) {
		const OptionRow *row = nullptr;
		const char *value = nullptr;
		*lost = *lost || line[i][0] == '@'; // an @file that cannot be read
		i += read_option(by_linker, line + i, length - i, &row, &value);
		if (row == nullptr || value == nullptr)
			continue;
		if (row->role == role_output)
			*output = value;
		else if (row->role == role_search_dir && found < max)
			dirs[found++] = value;
	}
	return found;
}

namespace
{

// `a` and `length` bytes of `b`, joined, in the text storage; null if
// there is no room.
const char *joined(const char *a, const char *b, size_t length)
{
	const size_t n = strlen(a);
	if (text_max - text_used < n + length + 1)
		return nullptr;
	char *to = text + text_used;
	memcpy(to, a, n);
	memcpy(to + n, b, length);
	to[n + length] = '\0';
	text_used += n + length + 1;
	return to;
}

} // namespace

size_t words_searching_first(const char *const *before, const char **out, size_t max)
{
	size_t n = 0;
	bool room = true;
	const auto put = [&](const char *word) {
		room = room && word != nullptr && n < max;
		if (room)
			out[n++] = word;
	};
	const char wl[] = "-Wl,";
	const size_t pieces = sizeof wl - 1;
	for (size_t i = 0; i < word_count && room; ++i) {
		size_t rest = 0; // where a split -Wl, word's pieces go on, else 0
		for (size_t k = 0; k < search_dir_count; ++k) {
			const SearchOrigin &o = search_origins[k];
			if (before[k] == nullptr || o.word != i)
				continue;
			if (o.kind == origin_word) {
				put("-L");
				put(before[k]);
				continue;
			}
			if (o.kind == origin_pieces) {
				const size_t start = rest != 0 ? rest : pieces;
				if (o.piece > start)
					put(joined(wl, words[i] + start, o.piece - 1 - start));
				rest = o.piece;
			}
			put("-Xlinker");
			put(joined("-L", before[k], strlen(before[k])));
		}
		put(rest != 0 ? joined(wl, words[i] + rest, strlen(words[i] + rest)) : words[i]);
	}
	return room ? n : 0;
}

bool is_source_name(const char *path)
{
	const char *const endings[] = {".c", ".cc", ".cpp", ".cxx", ".c++", ".C", ".s",
	                               ".S", ".sx", ".m",   ".mm",  ".i",   ".ii"};
	const char *dot = strrchr(path, '.');
	return dot != nullptr && is_one_of(dot, endings);
}

ToolName tool_name(const char *program)
{
	ToolName t{base_name(program), 0, 0, 0};
	size_t end = strlen(t.name);
	if (end > 4 &&
	    (strcmp(t.name + end - 4, ".exe") == 0 || strcmp(t.name + end - 4, ".EXE") == 0))
		end -= 4;
	t.length = end;
	size_t start = end;
	while (start > 0 && t.name[start - 1] != '-')
		--start;
	// A version after the tool's word: gcc-12.2.1.
	if (start > 0 && start < end && strspn(t.name + start, "0123456789.") >= end - start) {
		end = start - 1;
		start = end;
		while (start > 0 && t.name[start - 1] != '-')
			--start;
	}
	t.word = start;
	t.word_end = end;
	return t;
}

command_program program_of(const char *program)
{
	const char *const object_endings[] = {".o", ".obj", ".a", ".lib"};
	const char *dot = strrchr(program, '.');
	if (program[0] == '-')
		return program_option;
	if (is_source_name(program))
		return program_source;
	if (dot != nullptr && is_one_of(dot, object_endings))
		return program_object;
	const ToolName tool = tool_name(program);
	const char *name = tool.name;
	// Launchers by their whole name, as they are installed.
	const auto named = [&](const char *launcher) {
		return tool.length == strlen(launcher) && strncmp(name, launcher, tool.length) == 0;
	};
	if (named("ccache"))
		return program_ccache;
	if (named("sccache"))
		return program_sccache;
	if (named("distcc"))
		return program_distcc;
	if (named("icecc"))
		return program_icecc;
	if (named("ctest"))
		return program_ctest;
	char word[32];
	const size_t start = tool.word;
	const size_t n = tool.word_end - start;
	if (n == 0 || n >= sizeof word)
		return program_gcc_driver;
	memcpy(word, name + start, n);
	word[n] = '\0';
	const char *const assemblers[] = {"as"};
	const char *const linkers[] = {"ld",  "ld.lld",  "ld.bfd", "ld.gold",
	                               "lld", "ld.mold", "mold"};
	const char *const archivers[] = {"ar"};
	const char *const others[] = {"ranlib",    "objcopy", "objdump", "strip",
	                              "nm",        "size",    "readelf", "strings",
	                              "addr2line", "elfedit", "c++filt", "gprof",
	                              "dlltool",   "windres", "gcov",    "lto-dump"};
	if (is_one_of(word, assemblers))
		return program_assembler;
	if (is_one_of(word, linkers))
		return program_linker;
	if (is_one_of(word, archivers))
		return program_archiver;
	if (is_one_of(word, others))
		return program_other;
	return strstr(word, "clang") != nullptr ? program_clang_driver : program_gcc_driver;
}

const char *not_a_compiler(const char *program)
{
	const char example[] = "give the compiler first, as in objstamp-cc gcc -c main.c -o main.o";
	static char why[160];
	const command_program kind = program_of(program);
	const char *what = kind == program_option   ? "an option"
	                   : kind == program_source ? "a source file"
	                   : kind == program_object ? "an object file"
	                                            : nullptr;
	if (what == nullptr)
		return nullptr;
	(void)snprintf(why, sizeof why, "%s where the compiler should be: %s", what, example);
	return why;
}

namespace
{

// The assembler's options passed on by the driver (-Wa's, split at
// `separator`, or -Xassembler's one): the last -meabi decides the EABI
// version of what it assembles, LTO's generated code included.
void note_assembler_options(CompileCommand *c, const char *options, char separator)
{
	for (const char *piece = options;;) {
		const char *end = separator == '\0' ? nullptr : strchr(piece, separator);
		const size_t n = end != nullptr ? static_cast<size_t>(end - piece) : strlen(piece);
		const char option[] = "-meabi=";
		if (n > sizeof option - 1 && strncmp(piece, option, sizeof option - 1) == 0)
			c->assembles_at_4 = n == sizeof option && piece[n - 1] == '4';
		if (end == nullptr)
			return;
		piece = end + 1;
	}
}

// What a driver's or an assembler's own words say, beyond what goes in the
// command itself.
struct DriverWords {
	Reading reading;
	bool compiles;
	const char *language; // the last -x, or null
};

// Reads the word at words[0], one of `count`, of a driver's (`reader`
// by_driver) or an assembler's command: how many words it takes, or 0
// where there is no room to keep what it names. A driver's files go on to
// its linker's words.
size_t read_driver_word(CompileCommand *c, DriverWords *dw, unsigned reader,
                        const char *const *words, size_t count)
{
	const char *word = words[0];
	// An input the driver compiles: one under an -x language, "-" (its
	// standard input) among them, or a source by its name.
	const bool by_language = dw->language != nullptr && !is(dw->language, "none");
	if (reader == by_driver && (word[0] != '-' || is(word, "-")) &&
	    (by_language || is_source_name(word)) && !add_to(compiled, &compiled_count, word))
		return 0;
	if (is(word, "-"))
		return 1;
	const size_t at = static_cast<size_t>(words - ::words);
	if (word[0] != '-') {
		const bool kept = reader == by_assembler
		                      ? add_file(word)
		                      : add_linker_word(word, SearchOrigin{at, 0, origin_word});
		return kept ? 1 : 0;
	}
	const OptionRow *row = nullptr;
	const char *value = nullptr;
	const size_t used = read_option(reader, words, count, &row, &value);
	if (row == nullptr)
		return used;
	note(&dw->reading, row, value);
	bool room = true;
	switch (row->role) {
	case role_compile:
		dw->compiles = true;
		break;
	case role_lto:
		c->lto = word;
		c->no_lto = false;
		break;
	case role_no_lto:
		c->lto = nullptr;
		c->no_lto = true;
		break;
	case role_fat_lto:
	case role_slim_lto:
		c->fat_lto = row->role == role_fat_lto;
		break;
	case role_emit_llvm:
		c->emit_llvm = true;
		break;
	default:
		break;
	}
	if (value == nullptr)
		return used;
	switch (row->role) {
	case role_language:
		dw->language = value;
		break;
	case role_prefix:
		room = add_to(prefixes, &prefix_count, value);
		break;
	case role_search_dir:
		search_origins[search_dir_count] = SearchOrigin{at, 0, origin_word};
		room = add_to(search_dirs, &search_dir_count, value);
		break;
	case role_linker_pieces:
		room = linker_pieces(value, at);
		break;
	case role_linker_word:
		room = add_linker_word(value, SearchOrigin{at, 0, origin_linker_word});
		break;
	case role_assembler_pieces:
		note_assembler_options(c, value, ',');
		break;
	case role_assembler_word:
		note_assembler_options(c, value, '\0');
		break;
	default:
		break;
	}
	return room ? used : 0;
}

// The objects a compile without -o writes, as GCC and clang name them:
// each compiled input's own name, past its directory, with its last suffix
// replaced by .o (noext.o, -.o for standard input), in the current
// directory, once each. False if there is no room for their names.
bool name_objects(CompileCommand *c)
{
	for (size_t i = 0; i < compiled_count; ++i) {
		const char *base = base_name(compiled[i]);
		const char *dot = strrchr(base, '.');
		const size_t stem =
		    dot != nullptr && dot != base ? static_cast<size_t>(dot - base) : strlen(base);
		char name[4096];
		const int n = snprintf(name, sizeof name, "%.*s.o", static_cast<int>(stem), base);
		if (n < 0 || static_cast<size_t>(n) >= sizeof name)
			return false;
		bool seen = false;
		for (size_t j = 0; j < object_count && !seen; ++j)
			seen = is(objects[j], name);
		if (seen)
			continue;
		const char *kept = keep(name, stem + 2);
		if (kept == nullptr || !add_to(objects, &object_count, kept))
			return false;
	}
	c->object_count = object_count;
	return true;
}

} // namespace

CompileCommand read_compile_command(const char *program, int argc, char *const argv[])
{
	CompileCommand c{};
	c.name = program;
	c.makes = makes_link;
	c.files = files;
	c.symbols_only = symbols_only;
	c.prefixes = prefixes;
	c.search_dirs = search_dirs;
	c.search_origins = search_origins;
	search_dir_count = 0;
	from_response_files = false;
	c.objects = objects;
	compiled_count = 0;
	object_count = 0;
	text_used = 0;
	word_count = 0;
	file_count = 0;
	symbols_only_count = 0;
	prefix_count = 0;
	linker_word_count = 0;
	c.program = program_of(program);
	// A launcher (ccache, sccache, distcc, icecc; ctest --launch after its
	// --) runs the compiler that its first word names, with the rest: the
	// command is that compiler's. Without one, distcc and icecc run cc.
	c.launcher_words = 0;
	while (c.program == program_ccache || c.program == program_sccache ||
	       c.program == program_distcc || c.program == program_icecc ||
	       c.program == program_ctest) {
		if (c.program == program_ctest) {
			// ctest --launch OPTIONS -- TOOL...: anything else is no
			// launch, and compiles nothing.
			int dashes = 1;
			while (argc > 0 && is(argv[0], "--launch") && dashes < argc &&
			       !is(argv[dashes], "--"))
				++dashes;
			if (argc == 0 || !is(argv[0], "--launch") || dashes + 1 >= argc) {
				c.program = program_other;
				break;
			}
			argv += dashes + 1;
			argc -= dashes + 1;
			c.launcher_words += static_cast<size_t>(dashes) + 1;
		} else if (argc == 0 || argv[0][0] == '-') {
			// distcc and icecc alone run cc.
			c.program = program_gcc_driver;
			break;
		}
		c.name = argv[0];
		c.program = program_of(argv[0]);
		++argv;
		--argc;
		++c.launcher_words;
	}
	if (c.program == program_other) {
		c.makes = makes_nothing;
		return c;
	}
	const ToolName tool = tool_name(c.name);
	c.target = tool.word > 1 ? keep(tool.name, tool.word - 1) : nullptr;
	for (int i = 0; i < argc; ++i) {
		if (const char *why = expand(argv[i], 0)) {
			c.refused = argv[i];
			c.refusal = why;
			return c;
		}
	}
	if (c.program == program_archiver) {
		// llvm-ar takes its l modifier for no more than a letter.
		read_archiver_command(&c, strstr(c.name, "llvm-ar") == nullptr);
		c.file_count = file_count;
		return c;
	}

	DriverWords dw{};
	Reading lw{};
	const bool linker = c.program == program_linker;
	const unsigned reader = c.program == program_assembler ? by_assembler : by_driver;
	size_t used = 1;
	for (size_t i = 0; i < word_count && used > 0; i += used)
		used = linker ? read_linker_word(&lw, words + i, word_count - i,
		                                 SearchOrigin{i, 0, origin_word})
		              : read_driver_word(&c, &dw, reader, words + i, word_count - i);
	for (size_t i = 0; i < linker_word_count && used > 0; i += used)
		used = read_linker_word(&lw, linker_words + i, linker_word_count - i,
		                        linker_origins[i]);
	c.sources = compiled;
	c.source_count = compiled_count;
	c.file_count = file_count;
	c.symbols_only_count = symbols_only_count;
	c.search_dir_count = search_dir_count;
	c.from_response_files = from_response_files;
	c.prefix_count = prefix_count;
	if (used == 0) {
		c.refused = program;
		c.refusal = "too many arguments to read";
		return c;
	}
	// A linker's own words say what it writes; a driver's, but for its
	// linker's list and symbols-only files, and a sysroot it gives none of.
	const Reading &own = linker ? lw : dw.reading;
	c.output = own.output;
	// A driver's link writes what its linker is told last. Where the
	// linker's own words name it (-Wl,-o,FILE, -Xlinker --output=FILE), the
	// driver's order of those and its own -o (or its default) decides, and
	// only it can tell: the output read here is the linker's name where the
	// driver gives none, and linker_output says to ask.
	c.linker_output = nullptr;
	if (!linker && !dw.compiles && lw.output != nullptr) {
		c.linker_output = lw.output;
		if (c.output == nullptr)
			c.output = lw.output;
	}
	c.sysroot = own.sysroot != nullptr ? own.sysroot : lw.sysroot;
	c.relocatable = lw.relocatable || dw.reading.relocatable;
	c.dependency_file = lw.dependency_file;
	const bool compiles = dw.compiles;

	if (own.no_object)
		c.makes = makes_nothing;
	else if (compiles || c.relocatable || c.program == program_assembler)
		c.makes = makes_object;
	c.relocatable = c.relocatable && !compiles;
	if (c.makes != makes_object)
		return c;

	if (c.output == nullptr && compiles) {
		if (!name_objects(&c))
			c.refusal = "too many objects to name";
	} else if (c.output == nullptr) {
		c.refusal = c.relocatable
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
	} else if (compiles && c.lto != nullptr && !c.fat_lto &&
	           c.program == program_clang_driver) {
		c.refused = c.lto;
		c.refusal = lto_reason;
	}
	return c;
}
