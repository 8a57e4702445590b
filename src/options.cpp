// SPDX-License-Identifier: MIT
#include "options.h"

#include <stdlib.h>
#include <string.h>

// One row per spelling, sorted as strcmp() sorts them: read_option() finds
// them by binary search, and the table's test holds it to that.
const OptionRow option_table[] = {
    {"-###", by_driver | no_object, role_none},
    {"--MD", by_assembler | value_next(by_assembler), role_none},
    {"--assemble", by_driver | no_object, role_none},
    {"--compile", by_driver, role_compile},
    {"--defsym", by_linker | by_assembler | value_next(by_linker | by_assembler), role_none},
    {"--dependencies", by_driver | no_object, role_none},
    {"--dependency-file", by_linker | value_next(by_linker), role_dependency_file},
    {"--dependency-file=", by_linker, role_dependency_file},
    {"--dynamic-linker", by_linker | value_next(by_linker), role_none},
    {"--entry", by_linker | value_next(by_linker), role_none},
    {"--format", by_linker | value_next(by_linker), role_none},
    {"--help", by_driver | by_linker | by_assembler | no_object, role_none},
    {"--help=", by_driver | no_object, role_none},
    {"--just-symbols", by_linker | value_next(by_linker), role_symbols_only},
    {"--just-symbols=", by_linker, role_symbols_only},
    {"--ld-path=", by_driver, role_none},
    {"--library", by_linker | value_next(by_linker), role_none},
    // GCC's long spelling of -L.
    {"--library-directory", by_driver | value_next(by_driver), role_search_dir},
    {"--library-directory=", by_driver, role_search_dir},
    {"--library-path", by_linker | value_next(by_linker), role_search_dir},
    {"--library-path=", by_linker, role_search_dir},
    {"--output",
     by_driver | by_linker | by_assembler | by_archiver |
         value_next(by_driver | by_linker | by_assembler | by_archiver),
     role_output},
    {"--output=", by_driver | by_linker | by_assembler, role_output},
    {"--param", by_driver | value_next(by_driver), role_none},
    {"--plugin", by_linker | by_archiver | value_next(by_linker | by_archiver), role_none},
    {"--prefix", by_driver | value_next(by_driver), role_prefix},
    {"--prefix=", by_driver, role_prefix},
    {"--preprocess", by_driver | no_object, role_none},
    {"--print-", by_driver | no_object, role_none},
    {"--record-libdeps", by_archiver | value_next(by_archiver), role_none},
    {"--relocatable", by_linker, role_relocatable},
    {"--script", by_linker | value_next(by_linker), role_none},
    {"--section-start", by_linker | value_next(by_linker), role_none},
    {"--soname", by_linker | value_next(by_linker), role_none},
    {"--sysroot", by_driver | by_linker | value_next(by_driver | by_linker), role_sysroot},
    {"--sysroot=", by_driver | by_linker, role_sysroot},
    {"--target", by_archiver | value_next(by_archiver), role_none},
    {"--target-help", by_driver | no_object, role_none},
    {"--target=", by_driver, role_none},
    {"--undefined", by_linker | value_next(by_linker), role_none},
    {"--version", by_driver | by_linker | by_assembler | no_object, role_none},
    {"--version-script", by_linker | value_next(by_linker), role_none},
    {"--wrap", by_linker | value_next(by_linker), role_none},
    {"-A", by_linker | value_next(by_linker), role_none},
    {"-B", by_driver | value_next(by_driver) | value_joined, role_prefix},
    {"-D", by_driver | value_next(by_driver), role_none},
    {"-E", by_driver | no_object, role_none},
    {"-F", by_linker | value_next(by_linker), role_none},
    {"-G", by_linker | value_next(by_linker), role_none},
    {"-I", by_driver | by_assembler | value_next(by_driver | by_assembler), role_none},
    {"-L", by_driver | by_linker | value_next(by_driver | by_linker) | value_joined,
     role_search_dir},
    {"-M", by_driver | no_object, role_none},
    {"-MF", by_driver | value_next(by_driver), role_none},
    {"-MJ", by_driver | value_next(by_driver), role_none},
    {"-MM", by_driver | no_object, role_none},
    {"-MQ", by_driver | value_next(by_driver), role_none},
    {"-MT", by_driver | value_next(by_driver), role_none},
    {"-Map", by_linker | value_next(by_linker), role_none},
    {"-R", by_linker | value_next(by_linker), role_symbols_only},
    {"-S", by_driver | no_object, role_none},
    {"-T", by_driver | by_linker | value_next(by_driver | by_linker), role_none},
    {"-Tbss", by_linker | value_next(by_linker), role_none},
    {"-Tdata", by_linker | value_next(by_linker), role_none},
    {"-Ttext", by_linker | value_next(by_linker), role_none},
    {"-U", by_driver | value_next(by_driver), role_none},
    {"-Wa,", by_driver, role_assembler_pieces},
    {"-Wl,", by_driver, role_linker_pieces},
    {"-Xassembler", by_driver | value_next(by_driver), role_assembler_word},
    {"-Xclang", by_driver | value_next(by_driver), role_none},
    {"-Xlinker", by_driver | value_next(by_driver), role_linker_word},
    {"-Xpreprocessor", by_driver | value_next(by_driver), role_none},
    {"-Y", by_linker | value_next(by_linker), role_none},
    {"-arch", by_driver | value_next(by_driver), role_none},
    {"-aux-info", by_driver | value_next(by_driver), role_none},
    {"-b", by_linker | value_next(by_linker), role_none},
    {"-c", by_driver | by_linker | value_next(by_linker), role_compile},
    // GNU ld and mold take a long option behind one dash too.
    {"-dependency-file", by_linker | value_next(by_linker), role_dependency_file},
    {"-dependency-file=", by_linker, role_dependency_file},
    {"-dumpfullversion", by_driver | no_object, role_none},
    {"-dumpmachine", by_driver | no_object, role_none},
    {"-dumpspecs", by_driver | no_object, role_none},
    {"-dumpversion", by_driver | no_object, role_none},
    {"-e", by_driver | by_linker | value_next(by_driver | by_linker), role_none},
    {"-emit-llvm", by_driver, role_emit_llvm},
    {"-ffat-lto-objects", by_driver, role_fat_lto},
    {"-flto", by_driver, role_lto},
    {"-flto=", by_driver, role_lto},
    {"-fno-fat-lto-objects", by_driver, role_slim_lto},
    {"-fno-lto", by_driver, role_no_lto},
    {"-fsyntax-only", by_driver | no_object, role_none},
    {"-fuse-ld=", by_driver, role_none},
    {"-h", by_linker | value_next(by_linker), role_none},
    {"-idirafter", by_driver | value_next(by_driver), role_none},
    {"-imacros", by_driver | value_next(by_driver), role_none},
    {"-include", by_driver | value_next(by_driver), role_none},
    {"-iprefix", by_driver | value_next(by_driver), role_none},
    {"-iquote", by_driver | value_next(by_driver), role_none},
    {"-isysroot", by_driver | value_next(by_driver), role_none},
    {"-isystem", by_driver | value_next(by_driver), role_none},
    {"-iwithprefix", by_driver | value_next(by_driver), role_none},
    {"-iwithprefixbefore", by_driver | value_next(by_driver), role_none},
    {"-l", by_driver | by_linker | value_next(by_driver | by_linker), role_none},
    {"-m", by_linker | value_next(by_linker), role_none},
    {"-o",
     by_driver | by_linker | by_assembler | value_next(by_driver | by_linker | by_assembler) |
         value_joined,
     role_output},
    {"-plugin", by_linker | value_next(by_linker), role_none},
    {"-plugin-opt", by_linker | value_next(by_linker), role_none},
    {"-print-", by_driver | no_object, role_none},
    {"-r", by_driver | by_linker, role_relocatable},
    {"-relocatable", by_linker, role_relocatable},
    {"-rpath", by_linker | value_next(by_linker), role_none},
    {"-rpath-link", by_linker | value_next(by_linker), role_none},
    {"-soname", by_linker | value_next(by_linker), role_none},
    {"-target", by_driver | value_next(by_driver), role_none},
    {"-u", by_driver | by_linker | value_next(by_driver | by_linker), role_none},
    {"-x", by_driver | value_next(by_driver) | value_joined, role_language},
    {"-y", by_linker | value_next(by_linker), role_none},
    {"-z", by_driver | by_linker | value_next(by_driver | by_linker), role_none},
};
// The array's length comes from its initialiser, so a row put in the table above is counted at
// once. The search covers exactly this many rows, and a row out of order can hide others from it
// as well as itself.
const size_t option_count = sizeof option_table / sizeof option_table[0];

namespace
{

// What bsearch() hands to compare() as its key: a stretch of a command's word, which need not end
// in a NUL. A prefix can thus be looked up inside a longer word without a copy.
struct Key {
	const char *text;
	// At most strlen(text), so that no NUL lies within the stretch; compare() relies on this.
	size_t length;
};

// The first `length` characters of the key against a whole spelling, as
// strcmp() would compare them as a word of their own.
int compare(const void *key, const void *row)
{
	const Key *k = static_cast<const Key *>(key);
	const char *spelling = static_cast<const OptionRow *>(row)->spelling;
	// A spelling shorter than the key differs at its NUL, where strncmp() stops: "-MF" against the
	// row "-M" compares 'F' with the NUL and comes out greater.
	const int c = strncmp(k->text, spelling, k->length);
	if (c != 0)
		return c;
	// All of the key matched, so the spelling has at least that many characters and this index is
	// at most its NUL. A longer spelling sorts after the key: "-M" against "-MF" gives -1, and the
	// search goes on towards the earlier rows.
	return spelling[k->length] == '\0' ? 0 : -1;
}

// The row spelt as the first `length` characters of `word`, if `reader`
// reads it.
const OptionRow *find(const char *word, size_t length, unsigned reader)
{
	const Key key{word, length};
	// bsearch() passes the key first and the row second, which is the order compare() casts them
	// in. It gives null when no spelling matches.
	const void *found =
	    bsearch(&key, option_table, option_count, sizeof option_table[0], compare);
	const OptionRow *row = static_cast<const OptionRow *>(found);
	// A spelling has one row for all its readers, so a match may still belong to another tool:
	// "-Map" is found in the table, but for by_driver the answer is null, as if it were not there.
	return row != nullptr && (row->flags & reader) != 0 ? row : nullptr;
}

// Whether a spelling is one whose value follows in the same word, told from its last character
// alone: "-Wl,", "--output=" and "--print-" are, "--output" is not. A row added with such an
// ending is therefore matched as a prefix too.
bool is_prefix(const char *spelling)
{
	const size_t n = strlen(spelling);
	// The length is tested first, so that an empty spelling does not index before its start; a
	// lone "-" is no prefix either.
	return n > 1 && strchr("=,-", spelling[n - 1]) != nullptr;
}

} // namespace

// Reads the option at words[0] as `reader` would and returns how many words it takes, 1 or 2,
// never 0. The whole word is tried first, then a prefix ending in "=", "," or "-", then two
// letters with a joined value. `*row` stays null for a file or an option not matched; `*value`
// stays null where no value was found, and otherwise points into the caller's words, which must
// outlive it. `count` must be at least 1.
size_t read_option(unsigned reader, const char *const *words, size_t count, const OptionRow **row,
                   const char **value)
{
	const char *word = words[0];
	*row = nullptr;
	*value = nullptr;
	// An empty word leaves by the first test, so word[1] is read only when there is a word[0]
	// before it.
	if (word[0] != '-' || word[1] == '\0')
		return 1; // a file, or "-" for standard input
	const size_t length = strlen(word);
	// The loop below stops short of the full length, so a word that is just a prefix spelling,
	// such as "--sysroot=", can match only here.
	if (const OptionRow *whole = find(word, length, reader)) {
		*row = whole;
		if (is_prefix(whole->spelling))
			*value = word + length; // -Wl, with nothing after it
		// Whether the next word is the value depends on the reader: for "-c x" the linker takes
		// both words, while the driver takes "-c" alone. When the value is missing at the end of
		// the command, the row is set and the value stays null.
		if ((whole->flags & value_next(reader)) == 0 || count < 2)
			return 1;
		*value = words[1];
		// The next word is taken whatever it looks like, even with a dash in front: "-o -x" gives
		// the value "-x".
		return 2;
	}
	// A prefix row: the shortest that begins the word, as no prefix row
	// begins another.
	for (size_t n = 2; n < length; ++n) {
		// A prefix spelling ends in one of these three characters, so only such places are worth a
		// search. In "--output=x.o" the lengths tried are 2, for "--", which has no row, and 9,
		// for "--output=", which leaves "x.o".
		if (strchr("=,-", word[n - 1]) == nullptr)
			continue;
		const OptionRow *begins = find(word, n, reader);
		if (begins != nullptr && is_prefix(begins->spelling)) {
			*row = begins;
			*value = word + n;
			// Stopping at the first match keeps later separators inside the value: "-Wl,-Map=x"
			// ends at the comma, with "-Map=x" whole for whoever reads the pieces.
			return 1;
		}
	}
	// Two letters and the value joined to them: -ofile.
	const OptionRow *letters = length > 2 ? find(word, 2, reader) : nullptr;
	// The flag is needed because many two-letter rows do not take this form: "-DX" finds the row
	// "-D" but leaves `*row` null, while "-Llib-a", whose dash matched no prefix above, gives "-L"
	// and "lib-a".
	if (letters != nullptr && (letters->flags & value_joined) != 0) {
		*row = letters;
		*value = word + 2;
	}
	// An option not matched also counts as one word, so its value, if it has one in the next word,
	// is read as a word of its own.
	return 1;
}
