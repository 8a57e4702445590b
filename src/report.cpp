// SPDX-License-Identifier: MIT
#include "report.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

namespace
{
const char *program_name = "objstamp";
}

void report_as(const char *program)
{
	program_name = program;
}

// printf's format, as warnx takes it: the attribute in report.h has the
// compiler check every call's arguments.
void report(const char *format, ...) // NOLINT(cert-dcl50-cpp)
{
	// One write per line, so that parallel builds never interleave the
	// halves of two lines.
	char line[16384];
	const int n = snprintf(line, sizeof line, "%s: ", program_name);
	if (n > 0 && static_cast<size_t>(n) < sizeof line) {
		va_list args;
		va_start(args, format);
		(void)vsnprintf(line + n, sizeof line - static_cast<size_t>(n), format, args);
		va_end(args);
	}
	(void)fprintf(stderr, "%s\n", line);
}

void report_line(const char *line)
{
	report("%s", line);
}

void tell_line(line_report to, const char *format, ...) // NOLINT(cert-dcl50-cpp)
{
	static char line[3 * path_max];
	va_list args;
	va_start(args, format);
	(void)vsnprintf(line, sizeof line, format, args);
	va_end(args);
	to(line);
}

bool answered_help_or_version(int argc, char *const argv[], const char *usage)
{
	if (argc != 2)
		return false;
	if (strcmp(argv[1], "--help") == 0)
		(void)fputs(usage, stdout);
	else if (strcmp(argv[1], "--version") == 0)
		(void)printf("%s %s\n", program_name, OBJSTAMP_VERSION);
	else
		return false;
	return true;
}
