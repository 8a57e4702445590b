// SPDX-License-Identifier: MIT
#include "stamp.h"

#include <string.h>

#include "le_stream.h"
#include "platform.h"

namespace
{

constexpr uint16_t ET_REL = 1;
constexpr uint32_t EF_ARM_EABI_VER4 = 0x04000000;

// What a field reads as when its bytes from offset `end` on are missing: the
// stream gives 0xFF for the missing byte and every more significant one.
template <typename T> T cut_field(T value, uint64_t field_offset, uint64_t end)
{
	if (end >= field_offset + sizeof(T))
		return value;
	const uint64_t kept = end > field_offset ? end - field_offset : 0;
	const T low = static_cast<T>((T{1} << (8 * kept)) - 1);
	return static_cast<T>((value & low) | static_cast<T>(~low));
}

// What a header whose identification says ELF is; `whole` when its flags
// word was read whole. Past the end the fields read as 0xFF bytes; never
// write over a flags word that was not read whole.
stamp_outcome classify(const ElfHeader &hdr, bool whole)
{
	if (hdr.e_type != ET_REL || hdr.e_machine != elf_em_arm)
		return stamp_not_arm;
	if (!whole)
		return stamp_truncated;
	if (hdr.e_flags == EF_ARM_EABI_VER4)
		return stamp_already;
	return stamp_needed;
}

} // namespace

stamp_outcome stamp_check(FILE *fp, uint64_t size, ElfHeader *hdr)
{
	*hdr = ElfHeader{};
	// A short file simply leaves the rest of e_ident zero.
	(void)fread(hdr->e_ident, 1, sizeof hdr->e_ident, fp);
	if (ferror(fp) != 0)
		return stamp_read_error;
	if (size < sizeof hdr->e_ident) {
		const auto present = static_cast<size_t>(size);
		memset(hdr->e_ident + present, 0, sizeof hdr->e_ident - present);
	}
	if (memcmp(&hdr->e_ident[1], "ELF", 3) != 0)
		return stamp_not_elf;

	hdr->e_type = read_le16(fp);
	hdr->e_machine = read_le16(fp);
	hdr->e_version = read_le32(fp);
	hdr->e_entry = read_le32(fp);
	hdr->e_phoff = read_le32(fp);
	hdr->e_shoff = read_le32(fp);
	hdr->e_flags = read_le32(fp);
	if (ferror(fp) != 0)
		return stamp_read_error;
	// Inside an archive the bytes after a short member are the next
	// member's; they must read as the end of this one.
	hdr->e_type = cut_field(hdr->e_type, 16, size);
	hdr->e_machine = cut_field(hdr->e_machine, 18, size);
	hdr->e_flags = cut_field(hdr->e_flags, 36, size);

	return classify(*hdr, feof(fp) == 0 && size >= 40);
}

stamp_outcome stamp_judge(const unsigned char *bytes, size_t length, uint64_t size, ElfHeader *hdr)
{
	*hdr = ElfHeader{};
	const size_t present = size < length ? static_cast<size_t>(size) : length;
	// Missing bytes read as zero in e_ident and as 0xFF in the fields, as
	// from a stream at its end.
	unsigned char h[stamp_header_size];
	memset(h, 0xFF, sizeof h);
	if (present > 0) // an empty file's bytes may be no buffer at all
		memcpy(h, bytes, present < sizeof h ? present : sizeof h);
	memcpy(hdr->e_ident, h, sizeof hdr->e_ident);
	if (present < sizeof hdr->e_ident)
		memset(hdr->e_ident + present, 0, sizeof hdr->e_ident - present);
	if (memcmp(&hdr->e_ident[1], "ELF", 3) != 0)
		return stamp_not_elf;
	hdr->e_type = le16_at(h + 16);
	hdr->e_machine = le16_at(h + 18);
	hdr->e_version = le32_at(h + 20);
	hdr->e_entry = le32_at(h + 24);
	hdr->e_phoff = le32_at(h + 28);
	hdr->e_shoff = le32_at(h + 32);
	hdr->e_flags = le32_at(h + 36);
	return classify(*hdr, present >= sizeof h);
}

bool stamp_patch(FILE *fp)
{
	// Back over e_flags; this seek is also what lets an update stream switch
	// from reading to writing.
	if (fseek(fp, -4, SEEK_CUR) != 0)
		return false;
	write_le32(EF_ARM_EABI_VER4, fp);
	return ferror(fp) == 0;
}

bool stamp_patch_at(int fd, uint64_t flags_offset)
{
	const unsigned char word[4] = {
	    static_cast<unsigned char>(EF_ARM_EABI_VER4 & 0xFF),
	    static_cast<unsigned char>((EF_ARM_EABI_VER4 >> 8) & 0xFF),
	    static_cast<unsigned char>((EF_ARM_EABI_VER4 >> 16) & 0xFF),
	    static_cast<unsigned char>(EF_ARM_EABI_VER4 >> 24),
	};
	return write_at(fd, flags_offset, word, sizeof word);
}

const char *stamp_refusal(stamp_outcome outcome)
{
	switch (outcome) {
	case stamp_not_elf:
		return "Not an ELF object";
	case stamp_not_arm:
		return "Not an ARM ELF object!";
	case stamp_truncated:
		return "Truncated ELF header";
	case stamp_needed:
	case stamp_already:
	case stamp_read_error:
		break;
	}
	return nullptr;
}

file_kind classify_bytes(const unsigned char *bytes, size_t length)
{
	const auto starts = [&](const char *magic, size_t n) {
		return length >= n && memcmp(bytes, magic, n) == 0;
	};
	if (starts("!<arch>\n", 8))
		return kind_archive;
	if (starts("!<thin>\n", 8))
		return kind_thin_archive;
	if (starts("\177ELF", 4))
		return kind_elf;
	if (starts("BC\xC0\xDE", 4) || starts("\xDE\xC0\x17\x0B", 4))
		return kind_llvm_bitcode;
	if (starts("gpch", 4) || starts("CPCH", 4))
		return kind_precompiled_header;
	return kind_other;
}

const char stamp_already_message[] = "Already EABI 4!";

elf_machine machine_of(const char *path)
{
	const int fd = open_for_reading(path);
	if (fd < 0)
		return machine_unknown;
	unsigned char head[stamp_header_size];
	size_t got = 0;
	const bool read = read_at(fd, 0, head, sizeof head, &got);
	close_for_reading(fd);
	if (!read || got < elf_e_machine + 2 || classify_bytes(head, got) != kind_elf)
		return machine_unknown;
	return le16_at(head + elf_e_machine) == elf_em_arm ? machine_arm : machine_other;
}
