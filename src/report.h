// SPDX-License-Identifier: MIT
// The diagnostics of objstamp-ar and objstamp-cc, as warnx(3) prints them:
// one line on standard error, behind the command's name.
#ifndef OBJSTAMP_REPORT_H
#define OBJSTAMP_REPORT_H

#if defined(__GNUC__)
#define OBJSTAMP_PRINTF(f, a) __attribute__((format(printf, f, a)))
#else
#define OBJSTAMP_PRINTF(f, a)
#endif

// Names the command in front of every line; call once, first.
void report_as(const char *program);

// "program: " followed by the formatted text and a line feed.
void report(const char *format, ...) OBJSTAMP_PRINTF(1, 2);

// When the only argument is --help or --version: prints `usage`, or the
// program's name and version, on standard output and returns true.
bool answered_help_or_version(int argc, char *const argv[], const char *usage);

#endif
