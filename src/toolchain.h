// SPDX-License-Identifier: MIT
// What a command and its toolchain say of the toolchain: the target a
// cross tool's name begins with, the library directories a driver names
// when asked, the GNU linker's beside its program, and what machine a link
// is for. Nothing here runs a program or prints.
#ifndef OBJSTAMP_TOOLCHAIN_H
#define OBJSTAMP_TOOLCHAIN_H

#include <stddef.h>

#include "compile_command.h"
#include "report.h"

// Whether canonical `path` lies in canonical directory `dir`.
bool in_directory(const char *path, const char *dir);

// The target a cross tool's name begins with: arm-none-eabi for
// arm-none-eabi-gcc (or -gcc-12.2.1, .exe); false for a name without one.
bool target_of(const char *program, char *target, size_t size);

// What a compiler driver says of a link when asked with its words: what
// it runs its linker with (-###), and where its toolchain lies
// (driver_dirs_question). Of the linker's words, the image it writes and
// the directories it searches (-L, the command's, the --specs files' and
// the driver's own, in its order); of the toolchain, its own library
// directories, canonical: GCC's installation (the "install:" line) and
// each directory the driver names from there (the C library's,
// TARGET/lib). A -B prefix, a --sysroot and the driver's other directories
// are searched, never the toolchain's own.
constexpr char driver_dirs_question[] = "-print-search-dirs";
constexpr size_t driver_search_max = 256;
constexpr size_t driver_own_max = 8;
struct DriverDirs {
	bool link_known;      // -### named the linker's command
	const char *link_why; // else why not
	const char *output;   // the file its words say it writes, or null
	const char *search[driver_search_max];
	size_t search_count;
	bool answered; // driver_dirs_question, in GCC's or clang's form
	char own[driver_own_max][path_max];
	size_t own_count;
};

// Reads into *dirs what the driver printed: `link`, its standard error
// with -### (or null where it failed), and `answer`, its answer to
// driver_dirs_question (or null); each is changed in place, and what
// *dirs points to lasts as long as they do, and until the next
// read_compile_command().
void read_driver_answers(char *link, char *answer, DriverDirs *dirs);

// Into `dirs`, at most `max`, the toolchain's own library directories,
// canonical, for the GNU linker `command` runs, named with its target and
// found in PREFIX/bin as a shell finds it: lib/gcc/TARGET and the C
// library's TARGET/lib (Debian's lib/TARGET/lib); their count. None where
// its program is a wrapper outside such a tree, or where --sysroot lies
// outside the installation. A driver is asked instead (DriverDirs).
size_t linker_toolchain_directories(const CompileCommand &command, char (*dirs)[path_max],
                                    size_t max);

// What a link is for, told without running anything: an ARM target where
// the driver is named for one (arm-none-eabi-gcc, armv7a-..., thumb...);
// else what the first ELF object among the files it names is for, if any.
enum link_target { target_arm, target_other, target_unknown };
link_target target_of_link(const CompileCommand &command);

// What machine the ELF file at `path` is for: unknown if it is none.
link_target machine_of(const char *path);

#endif
