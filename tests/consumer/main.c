/* SPDX-License-Identifier: MIT */
int driver_init(void);

/* Kept in the object, where the test finds it byte for byte. */
const char odd_text[] = ODD_TEXT;

int firmware_main(void)
{
	return driver_init() + 1;
}
