// SPDX-License-Identifier: MIT
// A compiler for objstamp-cc's tests, built for the same host as the command
// under test. It records its arguments and does what its environment says:
//   STAND_IN_ARGS     file to write the arguments to, each ended by a NUL
//   STAND_IN_OBJECT   file whose bytes become the -o output
//   STAND_IN_LINK     set: the output is a hard link to that file instead
//   STAND_IN_IN_PLACE set: the output is written where it is, through a
//                     symbolic link or into a hard-linked file, not replaced
//   STAND_IN_OUTPUT   the output, where -o does not name it
//   STAND_IN_READY    file to write this process's id to once the output is
//                     written, before it waits STAND_IN_SLEEP seconds
//   STAND_IN_LISTED   the files a link lists as read, '|' between them, where
//                     --dependency-file=FILE (alone or after -Xlinker) asks
//                     for the list; without it, the arguments that are no
//                     option and no -o value
//   STAND_IN_NO_LIST  set: no list is written, though asked for
//   STAND_IN_PRINT    a driver's answers, "OPTION=ANSWER" with '|' between
//                     them: for an argument OPTION, ANSWER on standard output;
//                     asked -print-search-dirs or -### last, as objstamp-cc
//                     asks a link's driver, it answers (or not) and ends,
//                     recording and writing nothing
//   STAND_IN_MESSAGE  text for standard error
//   STAND_IN_STATUS   the exit status
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

int main(int argc, char *argv[])
{
#ifdef _WIN32
	// Its message byte for byte, as on every other host.
	(void)_setmode(_fileno(stderr), _O_BINARY);
#endif
	const bool question = argc > 1 && (strcmp(argv[argc - 1], "-print-search-dirs") == 0 ||
	                                   strcmp(argv[argc - 1], "-###") == 0);
	if (const char *record = getenv("STAND_IN_ARGS"); record != nullptr && !question) {
		FILE *fp = fopen(record, "wb");
		if (fp == nullptr)
			return 90;
		for (int i = 1; i < argc; ++i)
			(void)fwrite(argv[i], 1, strlen(argv[i]) + 1, fp);
		if (fclose(fp) != 0)
			return 90;
	}
	if (const char *answers = getenv("STAND_IN_PRINT")) {
		for (int i = 1; i < argc; ++i) {
			const size_t n = strlen(argv[i]);
			for (const char *a = answers; *a != '\0';) {
				const size_t k = strcspn(a, "|");
				if (k > n && strncmp(a, argv[i], n) == 0 && a[n] == '=')
					(void)printf("%.*s\n", static_cast<int>(k - n - 1),
					             a + n + 1);
				a += a[k] == '|' ? k + 1 : k;
			}
		}
	}
	if (question)
		return 0;
	const char *output = nullptr;
	for (int i = 1; i < argc; ++i) {
		if (strcmp(argv[i], "-o") == 0 && i + 1 < argc)
			output = argv[++i];
		else if (strncmp(argv[i], "-o", 2) == 0 && argv[i][2] != '\0')
			output = argv[i] + 2;
	}
	if (const char *named = getenv("STAND_IN_OUTPUT"))
		output = named;
	const char *object = getenv("STAND_IN_OBJECT");
	if (output != nullptr && object != nullptr) {
		if (getenv("STAND_IN_IN_PLACE") == nullptr)
			(void)remove(output);
		if (getenv("STAND_IN_LINK") != nullptr) {
#ifdef _WIN32
			if (CreateHardLinkA(output, object, nullptr) == 0)
				return 91;
#else
			if (link(object, output) != 0)
				return 91;
#endif
		} else {
			FILE *in = fopen(object, "rb");
			FILE *out = fopen(output, "wb");
			if (in == nullptr || out == nullptr)
				return 92;
			char buffer[4096];
			for (size_t n; (n = fread(buffer, 1, sizeof buffer, in)) > 0;)
				(void)fwrite(buffer, 1, n, out);
			(void)fclose(in);
			if (fclose(out) != 0)
				return 92;
		}
	}
	// As GNU ld writes it: the image's rule, one input a line.
	const char *list = nullptr;
	for (char **arg = argv + 1; *arg != nullptr; ++arg) {
		if (strncmp(*arg, "--dependency-file=", 18) == 0)
			list = *arg + 18;
		else if (strncmp(*arg, "-Wl,--dependency-file=", 22) == 0)
			list = *arg + 22;
		else if (strncmp(*arg, "-Wl,-dependency-file=", 21) == 0)
			list = *arg + 21;
	}
	if (list != nullptr && getenv("STAND_IN_NO_LIST") == nullptr) {
		FILE *fp = fopen(list, "wb");
		if (fp == nullptr)
			return 94;
		(void)fprintf(fp, "%s:", output != nullptr ? output : "a.out");
		if (const char *listed = getenv("STAND_IN_LISTED")) {
			for (const char *name = listed; *name != '\0';) {
				const size_t n = strcspn(name, "|");
				(void)fprintf(fp, " \\\n  %.*s", static_cast<int>(n), name);
				name += name[n] == '|' ? n + 1 : n;
			}
		} else {
			// Each option's value is skipped: -o's, -Xlinker's.
			for (char **arg = argv + 1; *arg != nullptr; ++arg) {
				const bool valued =
				    strcmp(*arg, "-o") == 0 || strcmp(*arg, "-Xlinker") == 0;
				if (valued && arg[1] != nullptr)
					++arg;
				else if ((*arg)[0] != '-')
					(void)fprintf(fp, " \\\n  %s", *arg);
			}
		}
		(void)fputc('\n', fp);
		if (fclose(fp) != 0)
			return 94;
	}
	if (const char *ready = getenv("STAND_IN_READY")) {
		// Written whole under another name, then renamed: whoever waits
		// for the file never reads it half written.
		char partial[4096];
		(void)snprintf(partial, sizeof partial, "%s.partial", ready);
		FILE *fp = fopen(partial, "wb");
		if (fp == nullptr)
			return 93;
#ifdef _WIN32
		(void)fprintf(fp, "%lu", static_cast<unsigned long>(GetCurrentProcessId()));
#else
		(void)fprintf(fp, "%ld", static_cast<long>(getpid()));
#endif
		if (fclose(fp) != 0 || rename(partial, ready) != 0)
			return 93;
		const char *sleep_for = getenv("STAND_IN_SLEEP");
		const long seconds = sleep_for != nullptr ? strtol(sleep_for, nullptr, 10) : 0;
#ifdef _WIN32
		Sleep(1000 * static_cast<DWORD>(seconds));
#else
		(void)sleep(static_cast<unsigned>(seconds));
#endif
	}
	if (const char *message = getenv("STAND_IN_MESSAGE"))
		(void)fputs(message, stderr);
	const char *status = getenv("STAND_IN_STATUS");
	return status != nullptr ? static_cast<int>(strtol(status, nullptr, 10)) : 0;
}
