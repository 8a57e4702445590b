// SPDX-License-Identifier: MIT
// objstamp: mark an ARM ELF relocatable object as EABI version 4 by rewriting
// the flags word of its ELF header in place.

// The C library's own headers rather than <cstdio> and friends: they are the
// same functions, and they are what a static musl build has (Debian ships no
// libstdc++ configured for musl).
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "le_stream.h"
#include "platform.h"

// The start of an ELF32 file header, up to and including e_flags (offset 36).
struct ElfHeader {
	unsigned char e_ident[16];
	uint16_t e_type;
	uint16_t e_machine;
	uint32_t e_version;
	uint32_t e_entry;
	uint32_t e_phoff;
	uint32_t e_shoff;
	uint32_t e_flags;
};

constexpr uint16_t ET_REL = 1;
constexpr uint16_t EM_ARM = 40;
constexpr uint32_t EF_ARM_EABI_VER4 = 0x04000000;

int main(int argc, char *argv[])
{
	if (!prepare_process())
		return 1;
	if (argc < 2) {
		puts("Usage:\tobjstamp file.o\n"
		     "\tswitches EABI version of compiled object file");
		return 1;
	}
	const char *path = argv[1];

	FILE *fp = fopen(path, "rb+");
	if (fp == nullptr) {
		printf("%s open failed\n", path);
		return 1;
	}

	ElfHeader hdr{};
	// A short file simply leaves the rest of e_ident zero.
	(void)fread(hdr.e_ident, 1, sizeof hdr.e_ident, fp);
	if (ferror(fp) != 0) {
		printf("%s read failed\n", path);
		return 1;
	}
	if (memcmp(&hdr.e_ident[1], "ELF", 3) != 0) {
		puts("Not an ELF object");
		return 1;
	}

	hdr.e_type = read_le16(fp);
	hdr.e_machine = read_le16(fp);
	hdr.e_version = read_le32(fp);
	hdr.e_entry = read_le32(fp);
	hdr.e_phoff = read_le32(fp);
	hdr.e_shoff = read_le32(fp);
	hdr.e_flags = read_le32(fp);
	if (ferror(fp) != 0) {
		printf("%s read failed\n", path);
		return 1;
	}

	if (hdr.e_type != ET_REL || hdr.e_machine != EM_ARM) {
		puts("Not an ARM ELF object!");
		return 1;
	}
	// Past the end the fields read as 0xFF bytes; never write over a flags
	// word that was not read whole.
	if (feof(fp) != 0) {
		puts("Truncated ELF header");
		return 1;
	}
	if (hdr.e_flags == EF_ARM_EABI_VER4) {
		puts("Already EABI 4!");
		return 1;
	}

	// Back over e_flags; this seek is also what lets an update stream switch
	// from reading to writing.
	if (fseek(fp, -4, SEEK_CUR) != 0) {
		printf("%s write failed\n", path);
		return 1;
	}
	write_le32(EF_ARM_EABI_VER4, fp);
	// The four bytes normally reach the file only when the stream is closed,
	// so fclose() reports most write failures; ferror() any earlier one.
	const bool write_error = ferror(fp) != 0;
	if (fclose(fp) != 0 || write_error) {
		printf("%s write failed\n", path);
		return 1;
	}
	return 0;
}
