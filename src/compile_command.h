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
	makes_nothing, // -E, -S, -M, -fsyntax-only; -###, --version, --help, -print-*; or
	               // a tool that makes no object (ar, objcopy, strip...)
};

struct CompileCommand {
	command_makes makes;
	const char *output;        // -o's file, or null
	bool relocatable;          // the object is a relocatable link's
	const char *lto;           // the -flto option in force, if any
	bool fat_lto;              // -ffat-lto-objects: machine code beside the bitcode
	bool emit_llvm;            // -emit-llvm: bitcode asked for
	const char *refused;       // the argument the command is refused for, or null
	const char *refusal;       // and why: it must not run
	const char *const *inputs; // a link's input files, in order
	size_t input_count;
};

// Reads the command `program` with its arguments (argv[0] is the first
// argument after the program's name), expanding @file as the drivers do:
// GNU quoting, nested files, a file that cannot be read taken as a literal
// argument. The program's name tells a compiler driver from an assembler
// (as), a linker (ld, ld.lld) and the binary tools that make no object (ar,
// ranlib, objcopy, strip, nm...), as a makefile that names its tools from a
// prefix runs them all. What the result points to lasts until the next call.
CompileCommand read_compile_command(const char *program, int argc, char *const argv[]);

#endif
