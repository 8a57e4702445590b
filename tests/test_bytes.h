// SPDX-License-Identifier: MIT
// Bytes for the tests: held in a real file stream, as the commands read them,
// ELF headers with chosen fields, and archives built byte by byte, so that
// each member's offset is known. Shared by the in-process tests and the
// end-to-end ones.
#ifndef OBJSTAMP_TEST_BYTES_H
#define OBJSTAMP_TEST_BYTES_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

namespace harness
{

using Bytes = std::vector<unsigned char>;

// A temporary file stream opened for update, holding `bytes`, at offset 0;
// null if it could not be made.
std::FILE *stream_with(const Bytes &bytes);

// Everything the stream holds, from its start.
Bytes contents_of(std::FILE *fp);

// The parts one after the other.
Bytes joined(std::initializer_list<Bytes> parts);

// What a successful patch leaves: the same bytes with 00 00 00 04 at 36..39.
Bytes patched(Bytes bytes);

// A 52-byte little-endian ELF32 header with the given fields.
Bytes elf32_header(std::uint16_t type, std::uint16_t machine, std::uint32_t flags);

// An ARM relocatable object with these flags and these sections (a name
// and sh_flags each), and a section-name table: enough for whatever reads
// a section table.
struct Section {
	std::string name;
	std::uint32_t flags;
};
constexpr std::uint32_t shf_alloc = 0x2;
constexpr std::uint32_t shf_execinstr = 0x4;
Bytes elf32_object(std::uint32_t flags, const std::vector<Section> &sections);

// ---- Archives ----------------------------------------------------------------

struct ArMember {
	std::string name;
	Bytes data;
	bool stamps; // objstamp-ar is to write 00 00 00 04 at its 36..39
};

enum class Style { gnu, bsd };

struct Built {
	Bytes bytes;
	Bytes stamped;                         // what a successful run must leave
	std::vector<std::size_t> data_offsets; // of each member's object, in order
};

// `text`, cut or padded with spaces to `width`: one header field.
std::string field(const std::string &text, std::size_t width);

void append(Bytes &out, const std::string &text);

// The 60-byte header of a member named `name` (the name field as written,
// "a.o/", "/0", "#1/20") with `size` bytes of data.
std::string member_header(const std::string &name, std::uint64_t size);

// Appends a member header naming `name` and `bsd_name.size() + data.size()`
// bytes, then the BSD name (if any), the data and the pad byte; returns
// where the data starts.
std::size_t append_member(Bytes &out, const std::string &name, const Bytes &data,
                          const Bytes &bsd_name = {});

// GNU: a "/" symbol index, a "//" table for names past 15 characters,
// "name/" otherwise. BSD: a __.SYMDEF member and "#1/N" names in the data.
Built build_archive(const std::vector<ArMember> &members, Style style);

} // namespace harness

#endif
