/* SPDX-License-Identifier: MIT */
int firmware_main(void);
int hal_version(void);

int app_entry(void)
{
	/* Both symbols resolve only at link time, from main.c and hal.c. */
	return firmware_main() + hal_version();
}
