// SPDX-License-Identifier: MIT
// What a link read, as the linker itself lists it (the make rule that
// --dependency-file writes), or what an archive step adds; and which of it
// would put code that is not at EABI version 4 into the image or the
// library. Nothing here runs the step or prints: each finding goes to the
// caller as one line.
#ifndef OBJSTAMP_LINK_CHECK_H
#define OBJSTAMP_LINK_CHECK_H

#include <stddef.h>

#include "compile_command.h"
#include "report.h"
#include "stamp.h"
#include "toolchain.h"

// How a linker writes its list of what it read (--dependency-file).
enum linker_kind {
	linker_gnu,  // GNU ld and gold: one name a line, as it is
	linker_lld,  // ld.lld: one name a line, with "\ ", "\#" and "$$" escaped
	linker_mold, // mold: every name on the rule's one line, as it is
};

// The form the linker's list at `text` is written in, told by its own text:
// GNU ld's and gold's (the rule's names on lines of their own, indented two
// spaces, nothing escaped), ld.lld's (indented one space, with "\ ", "\#"
// and "$$" escaped), or mold's (every name on the rule's one line).
linker_kind list_form(const char *text, size_t length);

// Splits the linker's list, `length` bytes at `text` in the form its own
// text shows (the text is changed: each name ends with a NUL), into the
// names of the files it read, in its order, at most `max`. Their count, or
// -1 with *why set when the list cannot be read for certain: not a rule, a
// line in no linker's form, a mold list whose names may hold a space, or
// more than `max` names.
long split_link_list(char *text, size_t length, const char **names, size_t max, const char **why);

// What the caller knows of the build around a link. With a stamped runtime
// on it (`runtime`, a -B prefix that objstamp-cc --runtime made), the
// toolchain's own files are exempt no more, and `runtime_remedy` says, of
// one the link took, why and what would have made it take the copy. Where
// the CMake package runs the link, each remedy names the package's way.
// `toolchain` is what the link's toolchain said of itself, or null;
// `machine`, what the link is for.
struct LinkBuild {
	const char *runtime;
	const char *(*runtime_remedy)(const char *prefix, const char *path, bool named, bool cmake);
	bool cmake;
	LinkToolchain *toolchain;
	elf_machine machine; // what the link is for, as far as can be told
};

// Checks every file that the linker's list at `list` names, for the link
// `command` (makes_link) that has just written it: ARM relocatable objects
// and the members of archives (and the files of thin archives) must be at
// EABI version 4 (version 0 passes in an object without code: data, which
// the linker does not merge), and none may hold LLVM bitcode, or GCC LTO
// code that a GCC driver's linker plugin compiled anew (unless -fno-lto is
// in force). Linker scripts, shared objects and what is no regular file
// pass, as do the files named for their symbols alone, and those that lie
// in the toolchain's own library directories (build->toolchain). A listed name that
// is not there as written is looked for where GNU ld looks for a script
// named by -T or INCLUDE, and lists it so: in the command's -L directories,
// then the driver's. A listed file that is gone passes only if it is a
// compiler driver's temporary file. With a stamped runtime in `build`, the
// toolchain's files are checked like any other. Sources compiled and
// linked in one step, whose objects never reach the disk, get one warning
// line first, where they are left unstamped (a GCC driver's assembler told
// -meabi=4 stamps them). False, with a line for each file or archive that
// stops the link (or for the list itself), else true.
bool link_inputs_at_version_4(const CompileCommand &command, const char *list, line_report report,
                              const LinkBuild *build = nullptr);

// The same for the files an archive step (makes_archive) adds, before it
// runs: a file that is not there is left to the archiver.
bool archive_inputs_at_version_4(const CompileCommand &command, line_report report,
                                 const LinkBuild *build = nullptr);

#endif
