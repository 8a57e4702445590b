/* SPDX-License-Identifier: MIT */
volatile unsigned int *const uart = (unsigned int *)0x10000000;

int driver_init(void)
{
	*uart = 1;
	/* With this zero, firmware_main() in main.c returns 0 + 1 = 1. */
	return 0;
}
