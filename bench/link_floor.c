/* SPDX-License-Identifier: MIT */
/* The floor of any check that reads every input once before a link: for
   each argument that names a regular file, open it, fstat it, read its
   first 40 bytes and close it; then exec the command in this process's
   place (no fork, no wait). Nothing is judged, nothing printed.
   Usage: link_floor program [argument ...] */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int main(int argc, char *argv[])
{
	if (argc < 2)
		return 2;
	for (int i = 2; i < argc; ++i) {
		const int fd = open(argv[i], O_RDONLY | O_NOCTTY | O_NONBLOCK);
		if (fd < 0)
			continue;
		struct stat st;
		char head[40];
		if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
			(void)!pread(fd, head, sizeof head, 0);
		(void)close(fd);
	}
	execvp(argv[1], argv + 1);
	return 127;
}
