// SPDX-License-Identifier: MIT
// objstamp: mark an ARM ELF relocatable object as EABI version 4 by rewriting
// the flags word of its ELF header in place.

// The C library's own headers rather than <cstdio> and friends: they are the
// same functions, and they are what a static musl build has (Debian ships no
// libstdc++ configured for musl).
#include <stdio.h>

#include "platform.h"
#include "stamp.h"

int main(int argc, char *argv[])
{
	const char *why = nullptr;
	if (!prepare_process(&why)) {
		puts(why);
		return 1;
	}
	if (argc < 2) {
		puts("Usage:\tobjstamp file.o\n"
		     "\tswitches EABI version of compiled object file");
		return 1;
	}
	const char *path = argv[1];

	// Only a regular file: a FIFO, a terminal or a device would block.
	FILE *fp = open_regular_for_update(path, nullptr, nullptr);
	if (fp == nullptr) {
		printf("%s open failed\n", path);
		return 1;
	}

	ElfHeader hdr{};
	const stamp_outcome outcome = stamp_check(fp, stamp_to_end, &hdr);
	if (outcome == stamp_read_error) {
		printf("%s read failed\n", path);
		return 1;
	}
	if (const char *refusal = stamp_refusal(outcome)) {
		puts(refusal);
		return 1;
	}
	if (outcome == stamp_already) {
		puts(stamp_already_message);
		return 1;
	}

	const bool patched = stamp_patch(fp);
	// The four bytes normally reach the file only when the stream is closed,
	// so fclose() reports most write failures.
	if (fclose(fp) != 0 || !patched) {
		printf("%s write failed\n", path);
		return 1;
	}
	return 0;
}
