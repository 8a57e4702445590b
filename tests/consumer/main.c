/* SPDX-License-Identifier: MIT */
int driver_init(void);

int firmware_main(void)
{
	return driver_init() + 1;
}
