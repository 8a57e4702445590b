// SPDX-License-Identifier: MIT
// A stamped copy of a GCC toolchain's runtime for one multilib, laid out
// for -B: the startfiles and libraries of lib/gcc/TARGET/VERSION/MULTILIB
// and of the C library's TARGET/lib/MULTILIB, copied to DIR/MULTILIB and
// stamped, so that a link with -B DIR/ takes every one of them from DIR,
// where the toolchain module says the driver's runtime lies. Each finding
// goes to the caller as one line.
#ifndef OBJSTAMP_RUNTIME_H
#define OBJSTAMP_RUNTIME_H

#include <stdio.h>

#include "compile_command.h"
#include "platform.h"
#include "report.h"

// The file that marks a directory make_runtime() made, written anew
// whenever a copy in it changes: a prerequisite for make to link again. The
// driver never looks for it: a program's or --specs file's name has no
// leading dot.
constexpr char runtime_marker[] = ".objstamp-runtime";

// Whether `prefix`, a -B prefix of a link, is a directory make_runtime() made.
bool is_runtime_directory(const char *prefix);

// Makes `dir` hold the stamped runtime that the GCC driver `command[0]`
// links for the flags command[1..count-1], asking the driver where it lies
// (-print-multi-directory, -print-libgcc-file-name, -print-file-name=libc.a).
// `dir` must be new, empty or one made so before. Each file is copied under
// a name of its own and renamed into place once stamped; one whose copy has
// the toolchain file's size and time is left as it is, and a copy whose
// file the toolchain no longer has is removed. Beside the copies,
// .objstamp-sources names the two directories they came from, one a line.
// False, with a line for what stopped it, else true.
bool make_runtime(const char *dir, char *const command[], int count, line_report report);

// Into `copy`, the directory of the stamped runtime at `prefix` (a -B
// prefix that make_runtime() made) that holds the copies of the toolchain's
// directory `dir`; false if it holds none.
bool runtime_copy_of(const char *prefix, const char *dir, char *copy, size_t size);

// The -B prefix of `command` that make_runtime() made, or null.
const char *runtime_prefix(const CompileCommand &command);

// The stamped runtime on a link: its prefix, or null, and the copies it
// holds of the directories the link searches.
constexpr size_t runtime_copies_max = 16;
struct LinkRuntime {
	const char *prefix;
	size_t copy_count;
	char copies[runtime_copies_max][path_max];
};

// The stamped runtime on the link `command`, into *r, and into before[k]
// (room for command.search_dir_count) the copy of command.search_dirs[k]
// it holds, or null. False where more of them have copies than
// runtime_copies_max.
bool runtime_of_link(const CompileCommand &command, LinkRuntime *r, const char **before);

// Of the toolchain's file `path`, which a link with the stamped runtime at
// `prefix` took: why the link did not take a copy (the copy of its
// directory lacks it; the link reached it by a path of its own, `named` on
// its command line or else through a linker script; the runtime was made
// for other flags), and what would have made it: with `cmake`, in the CMake
// package's terms. One phrase, for a line about the file.
const char *runtime_remedy(const char *prefix, const char *path, bool named, bool cmake);

#endif
