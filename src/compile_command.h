// SPDX-License-Identifier: MIT
// What a GCC or clang command line will write, read as their drivers read
// it: response files expanded, long and short spellings alike. Nothing here
// runs, prints or changes the arguments; the compiler gets them as given.
#ifndef OBJSTAMP_COMPILE_COMMAND_H
#define OBJSTAMP_COMPILE_COMMAND_H

enum command_makes {
	makes_object,  // -c, or a relocatable link (-r): an object to stamp
	makes_link,    // a link
	makes_nothing, // -E, -S, -M, -fsyntax-only; -###, --version, --help, -print-*
};

struct CompileCommand {
	command_makes makes;
	const char *output;  // -o's file, or null
	bool relocatable;    // the object is a relocatable link's
	const char *lto;     // the -flto option in force, if any
	bool fat_lto;        // -ffat-lto-objects: machine code beside the bitcode
	bool emit_llvm;      // -emit-llvm: bitcode asked for
	const char *refused; // the argument the command is refused for, or null
	const char *refusal; // and why: it must not run
};

// Reads the compiler's arguments (argv[0] is the first argument after the
// compiler's name), expanding @file as the drivers do: GNU quoting, nested
// files, a file that cannot be read taken as a literal argument.
CompileCommand read_compile_command(int argc, char *const argv[]);

#endif
