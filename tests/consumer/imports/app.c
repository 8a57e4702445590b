/* SPDX-License-Identifier: MIT */
int hal_version(void);
int built_value(void);

int app_entry(void)
{
	/* Neither function is defined here, so the link must supply both. */
	return hal_version() + built_value();
}
