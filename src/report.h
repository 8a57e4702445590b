// SPDX-License-Identifier: MIT
// The diagnostics of objstamp-ar and objstamp-cc, as warnx(3) prints them:
// one line on standard error, behind the command's name; and the lines of
// the modules that leave the printing to them.
#ifndef OBJSTAMP_REPORT_H
#define OBJSTAMP_REPORT_H

#if defined(__GNUC__)
#define OBJSTAMP_PRINTF(f, a) __attribute__((format(printf, f, a)))
#else
#define OBJSTAMP_PRINTF(f, a)
#endif

#include <stddef.h>

// The longest path a command keeps; a longer one stops the step, saying so.
constexpr size_t path_max = 4096;

// Whether snprintf's result `n` fitted in `size` bytes.
inline bool fits(int n, size_t size)
{
	return n >= 0 && static_cast<size_t>(n) < size;
}

// Receives one line of a module that prints nothing itself (the link
// check, the stamped runtime), without the program's name or a line feed.
using line_report = void (*)(const char *line);

// A line_report that reports: the line behind the command's name.
void report_line(const char *line);

// The formatted text, as one line, to `to`.
void tell_line(line_report to, const char *format, ...) OBJSTAMP_PRINTF(2, 3);

// Names the command in front of every line; call once, first.
void report_as(const char *program);

// "program: " followed by the formatted text and a line feed.
void report(const char *format, ...) OBJSTAMP_PRINTF(1, 2);

// When the only argument is --help or --version: prints `usage`, or the
// program's name and version, on standard output and returns true.
bool answered_help_or_version(int argc, char *const argv[], const char *usage);

#endif
