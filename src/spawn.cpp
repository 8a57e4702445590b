// SPDX-License-Identifier: MIT
// What both halves of spawn.h share: a program's answer, taken as text.
#include "spawn.h"

#include <stdio.h>

#include "platform.h"

namespace
{

// Reads up to `size` - 1 bytes of the file at `path` into `text`, ended
// by a NUL, and removes the file; their count.
size_t take_file(const char *path, char *text, size_t size)
{
	uint64_t length = 0;
	size_t got = 0;
	const int fd = open_regular_for_reading(path, &length);
	if (fd < 0 || !read_at(fd, 0, text, size - 1, &got))
		got = 0;
	if (fd >= 0)
		close_for_reading(fd);
	(void)remove(path);
	text[got] = '\0';
	return got;
}

} // namespace

program_answer run_program_answer(char *const argv[], char *output, size_t output_size,
                                  char *errors, size_t errors_size, int *status, const char **why)
{
	static char output_file[4096];
	static char errors_file[4096];
	output[0] = errors[0] = '\0';
	if (!make_private_file(output_file, sizeof output_file, why))
		return answer_no_file;
	if (!make_private_file(errors_file, sizeof errors_file, why)) {
		(void)remove(output_file);
		return answer_no_file;
	}
	const bool ran = run_program_output(argv, output_file, errors_file, status, why);
	(void)take_file(output_file, output, output_size);
	(void)take_file(errors_file, errors, errors_size);
	return ran ? answer_taken : answer_not_run;
}
