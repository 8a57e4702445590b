/* SPDX-License-Identifier: MIT */
/* The exec floor: the cheapest program a spawn can run. */
int main(void)
{
	return 0;
}
