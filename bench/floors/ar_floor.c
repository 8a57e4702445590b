/* SPDX-License-Identifier: MIT */
/* The stamp floor of an archive: one positioned read a member (its header,
   a short BSD name and the object's first 40 bytes), one 4-byte positioned
   write for each ARM relocatable object not at EABI version 4, and at the
   end the check that the file at the path is still the one written and of
   the same size. One pass, with no check before the writes and no message:
   whatever objstamp-ar costs beyond this is its own.
   Usage: ar_floor archive.a */
#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

int main(int argc, char *argv[])
{
	if (argc != 2)
		return 2;
	const int fd = open(argv[1], O_RDWR);
	struct stat st;
	unsigned char b[60 + 64 + 40];
	if (fd < 0 || fstat(fd, &st) != 0 || pread(fd, b, 8, 0) != 8 ||
	    memcmp(b, "!<arch>\n", 8) != 0)
		return 1;
	const uint64_t size = (uint64_t)st.st_size;
	const unsigned char version_4[4] = {0, 0, 0, 4};
	for (uint64_t at = 8; at + 60 <= size;) {
		const ssize_t got = pread(fd, b, sizeof b, (off_t)at);
		if (got < 60)
			return 1;
		char field[11] = {0};
		memcpy(field, b + 48, 10);
		const uint64_t member = strtoull(field, NULL, 10);
		uint64_t skip = 0; /* a BSD name's bytes before the object */
		if (memcmp(b, "#1/", 3) == 0) {
			memcpy(field, b + 3, 10);
			field[10] = 0;
			skip = strtoull(field, NULL, 10);
		}
		const unsigned char *h = b + 60 + skip;
		const int table = b[0] == '/' && (b[1] == ' ' || b[1] == '/' || b[1] == 'S');
		if (!table && skip <= 64 && got >= (ssize_t)(60 + skip + 40) &&
		    memcmp(h + 1, "ELF", 3) == 0 && h[16] == 1 && h[17] == 0 && h[18] == 40 &&
		    h[19] == 0 && memcmp(h + 36, version_4, 4) != 0 &&
		    pwrite(fd, version_4, 4, (off_t)(at + 60 + skip + 36)) != 4)
			return 1;
		at += 60 + member + (member & 1);
	}
	struct stat now;
	struct stat named;
	return fstat(fd, &now) == 0 && stat(argv[1], &named) == 0 && now.st_ino == named.st_ino &&
	               now.st_dev == named.st_dev && now.st_size == st.st_size && close(fd) == 0
	           ? 0
	           : 1;
}
