/* SPDX-License-Identifier: MIT */
#include <stdio.h>

/* Prints a C header line that defines PROGRAM_LENGTH as 32. */
int main(void)
{
	puts("#define PROGRAM_LENGTH 32");
	return 0;
}
