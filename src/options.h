// SPDX-License-Identifier: MIT
// Every option spelling objstamp-cc must know, in one sorted table, as
// ccache keeps its compiler's: who reads it, whether its value comes in the
// next word or in its own, whether the driver makes no object after it, and
// what it tells. What a command does with what it tells is compile_command's.
#ifndef OBJSTAMP_OPTIONS_H
#define OBJSTAMP_OPTIONS_H

#include <stddef.h>

// Who reads a spelling, a bit each.
constexpr unsigned by_driver = 1U << 0;    // gcc, clang
constexpr unsigned by_linker = 1U << 1;    // ld, ld.lld, mold; a driver's -Wl, and -Xlinker words
constexpr unsigned by_assembler = 1U << 2; // as
constexpr unsigned by_archiver = 1U << 3;  // ar, llvm-ar
constexpr unsigned by_anyone = by_driver | by_linker | by_assembler | by_archiver;

// The same bits, moved up: those readers take the next word as its value.
constexpr unsigned value_next(unsigned readers)
{
	return readers << 4;
}
// The value may follow the two letters in the same word, as -ofile, -Bdir.
constexpr unsigned value_joined = 1U << 8;
// The driver writes no object after it, or stops before one is made.
constexpr unsigned no_object = 1U << 9;

// What an option tells about the command.
enum option_role : unsigned char {
	role_none,             // nothing: only whether it takes a value matters
	role_output,           // its value is the output
	role_compile,          // -c: the driver compiles, and links nothing
	role_relocatable,      // -r: a relocatable link, whose output is an object
	role_sysroot,          // its value is the sysroot
	role_dependency_file,  // the linker's list of what it read goes to its value
	role_symbols_only,     // the linker takes only the symbols of its value
	role_prefix,           // -B: the driver looks in its value first
	role_linker_pieces,    // -Wl,a,b: the linker's words, split at commas
	role_linker_word,      // -Xlinker's value: one word of the linker's
	role_assembler_pieces, // -Wa,a,b: the assembler's words, split at commas
	role_assembler_word,   // -Xassembler's value: one word of the assembler's
	role_lto,              // -flto, -flto=...: objects of bitcode
	role_no_lto,           // -fno-lto
	role_fat_lto,          // -ffat-lto-objects: machine code beside the bitcode
	role_slim_lto,         // -fno-fat-lto-objects
	role_emit_llvm,        // -emit-llvm: bitcode asked for
	role_search_dir,       // -L: the linker searches its value for -l and scripts
	role_language,         // -x: the language of the files after it ("none": by name)
};

struct OptionRow {
	// A spelling that ends in '=', ',' or '-' begins a word: the rest of the
	// word is its value. Any other is the whole word.
	const char *spelling;
	unsigned flags;
	option_role role;
};

// Sorted by strcmp() of the spellings, each once.
extern const OptionRow option_table[];
extern const size_t option_count;

// The option at words[0], one of `count` words, as `reader` (one by_ bit)
// reads it. *row is its row, or null where that reader has none: a file, or
// an option that tells nothing here. *value is its value, in the same word
// or the next, or null if it takes none or the words end first. Returns how
// many words it takes: 1, or 2 with its value.
size_t read_option(unsigned reader, const char *const *words, size_t count, const OptionRow **row,
                   const char **value);

#endif
