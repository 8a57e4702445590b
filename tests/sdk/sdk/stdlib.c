/* SPDX-License-Identifier: MIT */
#include "program.h"

int stdlib_init(void)
{
	return PROGRAM_LENGTH;
}
