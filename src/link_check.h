// SPDX-License-Identifier: MIT
// What a link or an archive step will read, found as GNU ld and ld.lld find
// it, and which of it would put code that is not at EABI version 4 into the
// image or the library. Nothing here runs the step or prints: each finding
// goes to the caller as one line.
#ifndef OBJSTAMP_LINK_CHECK_H
#define OBJSTAMP_LINK_CHECK_H

#include "compile_command.h"

// Receives one line, without the program's name or a line feed.
using link_report = void (*)(const char *line);

// Reads every input of `command`, a link (makes_link) or an archive step
// (makes_archive): the files it names, each -l NAME as the linker finds it
// in the -L directories (every -L for every -l, in command order; shared
// before static unless -Bstatic), archive members, the files of thin
// archives and the members of archives they take in. False, with a line
// for each, when an ARM relocatable object among them declares an EABI
// version other than 4 (version 0 passes in an object without code: data,
// which the linker does not merge); in a link also when one holds LLVM
// bitcode, or GCC LTO code that a GCC driver's linker plugin would compile
// anew (unless -fno-lto is in force). What is no ARM relocatable object, or
// cannot be opened, or is a -l name found in none of the directories (the
// toolchain's own), is left to the linker. Sources that a link compiles
// get one warning line: their objects never reach the disk.
bool link_inputs_at_version_4(const CompileCommand &command, link_report report);

#endif
