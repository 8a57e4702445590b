// SPDX-License-Identifier: MIT
// A checked link, as objstamp-cc runs one: the link, with its linker
// listing the files it read, the copies of a stamped runtime searched first,
// then a check of each file the list names (link_check.h). Its lines go out
// behind the command's name; nothing else is printed.
#ifndef OBJSTAMP_LINK_RUN_H
#define OBJSTAMP_LINK_RUN_H

#include <stddef.h>

#include "compile_command.h"
#include "platform.h"

// How the link ended: its status, or with `signal` the signal that
// stopped it, and the image it may have written since it was as `before`.
struct LinkOutcome {
	int status;
	int signal;
	const char *image;
	FileIdentity before;
};

// Runs the link `given` that argv[0..argc-1] names, the linker or driver
// at argv[tool] behind any launchers, with the linker listing what it read
// (its own --dependency-file where the command names one, else a private
// one put right after the tool), and checks each file of the list. A GCC
// driver's link for an ARM target ends with -Wa,-meabi=4, so that what its
// LTO plugin generates is at version 4 too. With a stamped runtime on the
// link, its copy of each toolchain directory the command searches comes
// just before it. An image that holds code not at version 4, or whose
// inputs cannot be told, is removed, so that make and Ninja link it again.
// With `cmake`, the remedies are the CMake package's.
LinkOutcome checked_link(const CompileCommand &given, char *argv[], int argc, int tool, bool cmake);

#endif
