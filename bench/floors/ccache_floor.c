/* SPDX-License-Identifier: MIT */
/* The floor of objstamp-cc's hand-off to ccache on a hit: name the key
 * file that keeps stamped entries apart (CCACHE_EXTRAFILES) and exec ccache,
 * with nothing looked up, checked or decided.
 * Usage: ccache_floor KEY_FILE ccache ARG... */
#include <stdlib.h>
#include <unistd.h>

int main(int argc, char *argv[])
{
	if (argc < 3 || setenv("CCACHE_EXTRAFILES", argv[1], 1) != 0)
		return 2;
	execvp(argv[2], argv + 2);
	return 127;
}
