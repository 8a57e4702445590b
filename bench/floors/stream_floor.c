/* SPDX-License-Identifier: MIT */
/* The floor of objstamp's design: open the file as an update stream, read
   the 40 header bytes, step back over the flags word, write 0x04000000 and
   close, through the same C library's buffered stream objstamp uses, and
   check nothing. Whatever objstamp costs beyond this is its own. */
#include <stdio.h>

int main(int argc, char *argv[])
{
	if (argc < 2)
		return 2;
	FILE *fp = fopen(argv[1], "rb+");
	if (fp == NULL)
		return 1;
	unsigned char header[40];
	const unsigned char version_4[4] = {0, 0, 0, 4};
	if (fread(header, 1, sizeof header, fp) != sizeof header || fseek(fp, -4, SEEK_CUR) != 0 ||
	    fwrite(version_4, 1, sizeof version_4, fp) != sizeof version_4)
		return 1;
	return fclose(fp) == 0 ? 0 : 1;
}
