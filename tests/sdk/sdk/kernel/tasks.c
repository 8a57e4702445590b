/* SPDX-License-Identifier: MIT */
int port_start(void);

int kernel_start(void)
{
	return port_start() + 1;
}
