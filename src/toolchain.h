// SPDX-License-Identifier: MIT
// What a command says of the toolchain it runs: the target a cross tool's
// name begins with, the GNU toolchain's own library directories beside its
// program, and what machine a link is for. Nothing here runs a program or
// prints.
#ifndef OBJSTAMP_TOOLCHAIN_H
#define OBJSTAMP_TOOLCHAIN_H

#include <stddef.h>

#include "compile_command.h"
#include "report.h"

// Into `path`, the file a program's name runs, through any symbolic links
// and past a compiler cache's masquerade link; false if none.
using program_locator = bool (*)(const char *program, char *path, size_t size);

// Whether canonical `path` lies in canonical directory `dir`.
bool in_directory(const char *path, const char *dir);

// The target a cross tool's name begins with: arm-none-eabi for
// arm-none-eabi-gcc (or -gcc-12.2.1, .exe); false for a name without one.
bool target_of(const char *program, char *target, size_t size);

// Into `dirs`, at most `max`, the toolchain's own library directories,
// canonical, for the GCC driver or GNU linker `command` runs, named with
// its target and found by `locate` in PREFIX/bin: lib/gcc/TARGET and the C
// library's TARGET/lib (Debian's lib/TARGET/lib); their count. None where
// its program is a wrapper outside such a tree, where GCC_EXEC_PREFIX moves
// the driver's search, or where --sysroot lies outside the installation.
size_t toolchain_directories(const CompileCommand &command, program_locator locate,
                             char (*dirs)[path_max], size_t max);

// What a link is for, told without running anything: an ARM target where
// the driver is named for one (arm-none-eabi-gcc, armv7a-..., thumb...);
// else what the first ELF object among the files it names is for, if any.
enum link_target { target_arm, target_other, target_unknown };
link_target target_of_link(const CompileCommand &command);

// What machine the ELF file at `path` is for: unknown if it is none.
link_target machine_of(const char *path);

#endif
