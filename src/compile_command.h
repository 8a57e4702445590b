// SPDX-License-Identifier: MIT
// What a GCC or clang command line will write, read as their drivers read
// it: response files expanded, long and short spellings alike. Nothing here
// runs, prints or changes the arguments; the compiler gets them as given.
#ifndef OBJSTAMP_COMPILE_COMMAND_H
#define OBJSTAMP_COMPILE_COMMAND_H

#include <stddef.h>

enum command_makes {
	makes_object,  // -c, an assembler's run, or a relocatable link (-r): an object to stamp
	makes_link,    // a link, by a compiler driver or a linker
	makes_archive, // an archiver adding members (ar r, ar q): what it adds is checked
	makes_nothing, // -E, -S, -M, -fsyntax-only; -###, --version, --help, -print-*; or
	               // a tool that makes no object (ranlib, objcopy, strip...)
};

// The program, told by its name.
enum command_program {
	program_gcc_driver,   // gcc, g++, arm-none-eabi-gcc, cc: every driver not named clang
	program_clang_driver, // clang, clang++, clang-14
	program_assembler,    // as
	program_linker,       // ld, ld.lld, ld.bfd, ld.gold
	program_archiver,     // ar, llvm-ar, gcc-ar, arm-none-eabi-ar
	program_other,        // ranlib, objcopy, strip, nm...
	// Launchers: each runs the compiler its first word names (CTest's, the
	// one after its --launch options and --).
	program_ccache,
	program_sccache,
	program_distcc,
	program_icecc,
	program_ctest,
	// Not a compiler at all, where one should be named:
	program_option, // -c
	program_source, // main.c
	program_object, // main.o, libfw.a
};

// Where in a command's words (its response files expanded) a search
// directory's option begins: the word, and for -Wl,a,b the byte of the
// word where its piece begins.
enum origin_kind {
	origin_word,        // -L DIR, -LDIR, --library-directory: the driver's or linker's own
	origin_linker_word, // -Xlinker -L -Xlinker DIR: the first -Xlinker
	origin_pieces,      // -Wl,-L,DIR: `piece`, the byte of the word where -L begins
};
struct SearchOrigin {
	size_t word;
	size_t piece;
	origin_kind kind;
};

// The longest list of files a command may name; more stops it.
constexpr size_t command_files_max = size_t{1} << 16;

struct CompileCommand {
	const char *name; // the program, as the command names it
	// The target the name begins with: arm-none-eabi for arm-none-eabi-gcc
	// (or -gcc-12.2.1, .exe); null for a name without one.
	const char *target;
	// How many of the arguments are launchers' words before it (ccache,
	// sccache, distcc, icecc, ctest --launch ... -- in front of the compiler
	// they run): the compiler's own words come after those.
	size_t launcher_words;
	command_makes makes;
	command_program program;
	const char *output; // -o's file (an archiver's archive), or null
	// In a driver's link, the output its linker's own words name (-Wl,-o),
	// or null: the driver's order of it and its own -o or default on the
	// linker's command line decides which is written.
	const char *linker_output;
	bool relocatable;            // the object is a relocatable link's
	const char *lto;             // the -flto option in force, if any
	bool no_lto;                 // -fno-lto in force: a link uses the objects' machine code
	bool fat_lto;                // -ffat-lto-objects: machine code beside the bitcode
	bool emit_llvm;              // -emit-llvm: bitcode asked for
	const char *sysroot;         // --sysroot's directory, or null
	const char *dependency_file; // the link's own --dependency-file, or null
	bool mri_script;             // ar -M: what the archive step does comes on standard input
	const char *refused;         // the argument the command is refused for, or null
	const char *refusal;         // and why: it must not run
	// The files the command names: a link's objects, archives and sources
	// as given (its -l libraries are the linker's to find, and its list
	// tells), an archive step's additions.
	const char *const *files;
	size_t file_count;
	// Files whose symbols alone a link takes (--just-symbols, -R FILE).
	const char *const *symbols_only;
	size_t symbols_only_count;
	// The driver's -B prefixes, where it looks first for startfiles,
	// libraries and programs.
	const char *const *prefixes;
	size_t prefix_count;
	// What a driver compiles: sources by their names, what an -x names,
	// and "-" (standard input).
	const char *const *sources;
	size_t source_count;
	// A compile without -o: the objects the compiler names by its rule,
	// each source's name in the current directory with its suffix made .o,
	// once each (two sources of one name make one object); else none.
	const char *const *objects;
	size_t object_count;
	// The directories the command's own words give the linker to search
	// (-L, -Wl,-L, --library-path), in their order.
	const char *const *search_dirs;
	const SearchOrigin *search_origins; // where each came from
	size_t search_dir_count;
	bool from_response_files; // an @file among the arguments was read
	bool assembles_at_4;      // the last -meabi for the assembler (-Wa, -Xassembler) is 4
};

// Reads the command `program` with its arguments (argv[0] is the first
// argument after the program's name), expanding @file as the drivers do:
// GNU quoting, nested files, a file that cannot be read taken as a literal
// argument. The program's name tells a compiler driver from an assembler
// (as), a linker (ld, ld.lld), an archiver (ar, whose additions are read)
// and the binary tools that make no object (ranlib, objcopy, strip, nm...),
// as a makefile that names its tools from a prefix runs them all. What the result points to lasts
// until the next call.
CompileCommand read_compile_command(const char *program, int argc, char *const argv[]);

// The archive step of `command`, an MRI script (ar -M), as its `length`
// bytes at `text` say: the archive it makes or opens (CREATE, CREATETHIN,
// OPEN), and the files it adds (ADDMOD, REPLACE, and ADDLIB's library,
// whole). The text is changed; what the result points to lasts as long as
// it does, and until the next call.
CompileCommand read_mri_script(const CompileCommand &command, char *text, size_t length);

// What a linker's `words` (its own command line, as it gets it, its @files
// expanded as it expands them) say: into *output the file it writes, the
// last -o or --output (null if none), and into `dirs`, at most `max`, the
// directories it searches, -L DIR, -LDIR and --library-path in their order;
// their count. *lost tells whether an @file among them could not be read
// (GCC's -### names its own, gone by then). What they point to lasts as long
// as the words do, and until the next read_compile_command().
size_t read_linker_line(const char *const *words, size_t count, const char **output,
                        const char **dirs, size_t max, bool *lost);

// The arguments of the command last read, its response files expanded as
// the driver expands them, with before[k], where it is not null, searched
// just before its search_dirs[k]: -L DIR before the option that gives it
// (-L, --library-directory), -Xlinker -LDIR before its -Xlinker, and its
// -Wl, word split there, so that every other directory keeps its place.
// Into `out`, at most `max`; their count, or 0 where there is no room.
// What they point to lasts until the next read_compile_command().
size_t words_searching_first(const char *const *before, const char **out, size_t max);

// Whether a file's name ends like a C, C++ or assembler source's.
bool is_source_name(const char *path);

// A tool's name as a makefile names it from a prefix: past its directory,
// `length` bytes before a ".exe"; its tool's word, the last hyphenated one
// or, before a version, the one before it (gcc in arm-none-eabi-gcc-12.2.1),
// from `word` to `word_end`. What comes before that word's hyphen is the
// target.
struct ToolName {
	const char *name;
	size_t length;
	size_t word;
	size_t word_end;
};
ToolName tool_name(const char *program);

// What `program` is, by its name alone: its directory, .exe and a version
// after a last hyphen (clang-14, ld.lld-14) aside, its last hyphenated word
// tells (arm-none-eabi-gcc is a driver, arm-none-eabi-as an assembler); a
// driver is GCC's unless its name says clang.
command_program program_of(const char *program);

// Why `program`, the word where the compiler should be, cannot be one: an
// option, a source or an object file; null if it may be.
const char *not_a_compiler(const char *program);

#endif
