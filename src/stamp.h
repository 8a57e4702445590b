// SPDX-License-Identifier: MIT
// The one decision every stamping command makes: read an ELF header from a
// stream position, say what it is, and patch its flags word when asked.
// Nothing here prints or exits: each command reports its own outcome.
#ifndef OBJSTAMP_STAMP_H
#define OBJSTAMP_STAMP_H

#include <stdint.h>
#include <stdio.h>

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

enum stamp_outcome {
	stamp_needed,    // an ARM relocatable object not yet at EABI version 4
	stamp_already,   // e_flags is exactly 0x04000000
	stamp_not_elf,   // bytes 1..3 are not "ELF"
	stamp_not_arm,   // not e_type 1 with e_machine 40
	stamp_truncated, // passed those checks, but the flags word is not whole
	stamp_read_error,
};

// An object that runs to the end of the stream, as a file does.
constexpr uint64_t stamp_to_end = UINT64_MAX;

// Reads the 40 header bytes at the stream's position into *hdr and judges
// them. `size` is how many bytes the object has from there (an archive
// member's size, or stamp_to_end): bytes past it count as missing, exactly
// as past the end of a file of that size. On stamp_needed the stream stands
// just past e_flags, ready for stamp_patch().
stamp_outcome stamp_check(FILE *fp, uint64_t size, ElfHeader *hdr);

// The same decision from bytes already read: `bytes` holds the first
// `length` bytes of the object (fewer than 40 where it has no more),
// `size` its size. What is missing counts as it does for stamp_check().
stamp_outcome stamp_judge(const unsigned char *bytes, size_t length, uint64_t size, ElfHeader *hdr);

// The bytes stamp_judge() needs: the whole header up to e_flags.
constexpr size_t stamp_header_size = 40;

// Writes 0x04000000 over the flags word that stamp_check() just read. False
// if the move back or a byte write failed; what the bytes look like on disk
// is only settled when the stream is flushed or closed.
bool stamp_patch(FILE *fp);

// Where e_flags lies in an object.
constexpr uint64_t stamp_flags_offset = 36;

// ARM's e_machine, the one machine stamped.
constexpr uint16_t elf_em_arm = 40;

// The other ELF32 fields a link check reads, where they lie: in the file
// header (e_machine, for a read of its own, and those past e_flags, which
// ElfHeader ends with)...
constexpr size_t elf_e_machine = 18;
constexpr size_t elf_e_shentsize = 46;
constexpr size_t elf_e_shnum = 48;
constexpr size_t elf_e_shstrndx = 50;
constexpr size_t elf_file_header_size = 52;
// ...and in a section header.
constexpr size_t elf_sh_name = 0;
constexpr size_t elf_sh_flags = 8;
constexpr size_t elf_sh_offset = 16;
constexpr size_t elf_sh_size = 20;
constexpr size_t elf_sh_link = 24;
constexpr size_t elf_section_header_size = 40;
constexpr uint32_t elf_shf_execinstr = 0x4;

// The same four bytes, written at `flags_offset` (the object's offset plus
// stamp_flags_offset) of the file open as descriptor `fd`, with one
// positioned write: for a command that judged the header with stamp_judge()
// from bytes it had just read there. False if the write failed.
bool stamp_patch_at(int fd, uint64_t flags_offset);

// The message objstamp prints for a refused object ("Not an ELF object"),
// which the other commands print behind the object's name; null when the
// outcome is no refusal (stamp_needed, stamp_already, stamp_read_error).
const char *stamp_refusal(stamp_outcome outcome);

// What a file's first bytes say it is, for every command that must tell:
// an archive (GNU/BSD "!<arch>"), a thin archive, an ELF file (of any
// machine: stamp_judge() tells an ARM relocatable object), LLVM bitcode,
// bare or in its wrapper (clang's -flto objects: no machine code), a
// precompiled header (GCC's or clang's), or anything else. `length` is how
// many bytes `bytes` holds.
enum file_kind {
	kind_archive,
	kind_thin_archive,
	kind_elf,
	kind_llvm_bitcode,
	kind_precompiled_header,
	kind_other,
};
file_kind classify_bytes(const unsigned char *bytes, size_t length);

// What machine the ELF file at `path` is for: unknown if it is none.
enum elf_machine { machine_unknown, machine_arm, machine_other };
elf_machine machine_of(const char *path);

// Whether the first four bytes of a file are LLVM bitcode's.
inline bool is_llvm_bitcode(const unsigned char *start)
{
	return classify_bytes(start, 4) == kind_llvm_bitcode;
}

// What objstamp prints for an object already at version 4.
extern const char stamp_already_message[];

#endif
