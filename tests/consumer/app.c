/* SPDX-License-Identifier: MIT */
int firmware_main(void);

int app_entry(void)
{
	return firmware_main();
}
