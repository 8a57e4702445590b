/* SPDX-License-Identifier: MIT */
int stdlib_init(void);
int kernel_start(void);
int boot2(void);

/* Links only when all three functions are supplied by other sources. */
int reset(void)
{
	return stdlib_init() + kernel_start() + boot2();
}
