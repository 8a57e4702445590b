// SPDX-License-Identifier: MIT
int main(void);

void _start(void)
{
	(void)main();
	for (;;) {
	}
}
