/* SPDX-License-Identifier: MIT */
int port_start(void)
{
	return 4;
}
