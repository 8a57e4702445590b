/* SPDX-License-Identifier: MIT */
int local_value(void);
/* A prototype ahead of the external definition satisfies -Wmissing-prototypes. */
int sub_entry(void);

int sub_entry(void)
{
	return local_value();
}
