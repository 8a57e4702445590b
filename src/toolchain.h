// SPDX-License-Identifier: MIT
// What a toolchain says of itself: the library directories a driver names
// when asked, and a GNU linker's beside its program; the runtime a GCC
// driver links for some flags, as it says. Nothing here prints but what
// the driver says of such flags; each finding goes to the caller as one
// line.
#ifndef OBJSTAMP_TOOLCHAIN_H
#define OBJSTAMP_TOOLCHAIN_H

#include <stddef.h>

#include "compile_command.h"
#include "report.h"
#include "spawn.h"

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
struct LinkToolchain {
	// The driver and its arguments, asked what its linker gets (-###) when
	// that is first needed; null for a linker run itself.
	char *const *driver;
	size_t driver_count;
	bool link_asked;
	bool link_known;      // -### named the linker's command
	const char *link_why; // else why not
	const char *output;   // the file its words say it writes, or null
	const char *search[driver_search_max];
	size_t search_count;
	// The question where GCC's driver says its installation lies
	// (driver_dirs_question), for the caller to ask beside the link
	// (run_program_asking()), its answer read when first needed; null
	// where none is asked: clang names no installation, a linker is no
	// driver.
	ProgramQuestion *installation;
	bool answered; // driver_dirs_question, in GCC's or clang's form
	// The toolchain's own library directories, canonical.
	char own[driver_own_max][path_max];
	size_t own_count;
};

// Reads into *dirs what the driver printed: `link`, its standard error
// with -### (or null where it was not asked), and `answer`, its answer to
// driver_dirs_question (or null); each is changed in place, and what
// *dirs points to lasts as long as they do, and until the next
// read_compile_command().
void read_driver_answers(char *link, char *answer, LinkToolchain *dirs);

// Sets *t up for the link `command`, run by driver[0..count-1] (the driver
// and its arguments; null for a linker), with GCC's installation question
// ready to be asked (t->installation). A GNU linker, named with its
// target and found in PREFIX/bin as a shell finds it, has its tree's
// library directories as its own: lib/gcc/TARGET and the C library's
// TARGET/lib (Debian's lib/TARGET/lib); none where that program is a
// wrapper outside such a tree, or where --sysroot lies outside it.
void toolchain_of_link(const CompileCommand &command, char *const *driver, size_t count,
                       LinkToolchain *t);

// *t, with the toolchain's own directories read from the answer to
// t->installation, where that was asked.
const LinkToolchain &toolchain_dirs(LinkToolchain *t);

// The linker's words, as the driver says (-###), asked once, when first
// needed: false, with t->link_why set, where it cannot say.
bool ask_linker_words(LinkToolchain *t);

// The most flags a driver is asked about.
constexpr int runtime_flags_max = 4096;

// What the GCC driver command[0] says of the runtime it links for the flags
// command[1..count-1] (at most runtime_flags_max): the multilib
// (-print-multi-directory, "." for the default) and the directories,
// canonical, of its libgcc.a (-print-libgcc-file-name) and of its C
// library's libc.a (-print-file-name=libc.a). Asked at once, with the
// multilibs it knows (driver_multilibs()): what each costs is mostly the
// driver's start. A driver that complains of the flags still answers, for
// its default multilib: what it says goes to standard error, once, and
// stops. False, with a line, if it cannot say.
struct DriverRuntime {
	char multilib[path_max];
	char gcc_dir[path_max];
	char libc_dir[path_max];
};
bool ask_driver_runtime(char *const command[], int count, line_report report, DriverRuntime *r);

// What the driver of the last ask_driver_runtime() said of its multilibs
// (-print-multi-lib): "DIR;FLAGS", a line each; null, with a line, if it
// could not say.
const char *driver_multilibs(char *const command[], line_report report);

#endif
