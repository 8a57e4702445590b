// SPDX-License-Identifier: MIT
#include "test_bytes.h"

namespace harness
{

// Builds byte images for the tests and moves them in and out of temporary streams. An object
// starts as the bare ELF header and grows a name table and a section table, whose positions are
// then written back into that header. An archive grows member by member, and the data offset noted
// for each one later locates the bytes to change in the expected result. No state is kept between
// calls: results are returned by value or appended to the caller's buffer.
std::FILE *stream_with(const Bytes &bytes)
{
	std::FILE *fp = std::tmpfile();
	if (fp == nullptr)
		return nullptr;
	if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), fp) != bytes.size()) {
		(void)std::fclose(fp);
		return nullptr;
	}
	// Going from writing to reading on an update stream needs a reposition or a flush in between;
	// this also puts the reader at offset 0.
	std::rewind(fp);
	return fp;
}

// Leaves the stream at its end, so a caller that reads on must reposition it first.
Bytes contents_of(std::FILE *fp)
{
	std::rewind(fp);
	Bytes bytes;
	for (int c = std::fgetc(fp); c != EOF; c = std::fgetc(fp))
		bytes.push_back(static_cast<unsigned char>(c));
	return bytes;
}

Bytes joined(std::initializer_list<Bytes> parts)
{
	Bytes all;
	for (const Bytes &part : parts)
		all.insert(all.end(), part.begin(), part.end());
	return all;
}

Bytes patched(Bytes bytes)
{
	// Input under 40 bytes has no complete flags field and comes back unchanged.
	if (bytes.size() >= 40) {
		bytes[36] = 0x00;
		bytes[37] = 0x00;
		bytes[38] = 0x00;
		bytes[39] = 0x04;
	}
	return bytes;
}

Bytes elf32_header(std::uint16_t type, std::uint16_t machine, std::uint32_t flags)
{
	Bytes h(52, 0);
	h[0] = 0x7F;
	h[1] = 'E';
	h[2] = 'L';
	h[3] = 'F';
	h[4] = 1; // ELFCLASS32
	h[5] = 1; // ELFDATA2LSB
	h[6] = 1; // EV_CURRENT
	// Low byte first: 40 in two bytes becomes 28 00.
	auto put = [&h](std::size_t at, std::uint32_t value, int width) {
		for (int i = 0; i < width; ++i)
			h[at + static_cast<std::size_t>(i)] =
			    static_cast<unsigned char>(value >> (8 * i));
	};
	put(16, type, 2);
	put(18, machine, 2);
	put(20, 1, 4); // e_version
	put(36, flags, 4);
	put(40, 52, 2); // e_ehsize
	return h;
}

namespace
{

void put_le(Bytes &b, std::size_t at, std::uint32_t value, int width)
{
	for (int i = 0; i < width; ++i)
		b[at + static_cast<std::size_t>(i)] = static_cast<unsigned char>(value >> (8 * i));
}

} // namespace

Bytes elf32_object(std::uint32_t flags, const std::vector<Section> &sections)
{
	Bytes b = elf32_header(1, 40, flags);
	// The names, then the table: the null section, those given, the names.
	std::string names(1, '\0');
	// Offset 0 is the lone NUL, the empty name that the zeroed null section refers to. Sections
	// .text and .data get offsets 1 and 7, and .shstrtab gets 13.
	std::vector<std::uint32_t> name_at;
	for (const Section &s : sections) {
		name_at.push_back(static_cast<std::uint32_t>(names.size()));
		names += s.name + '\0';
	}
	const auto names_name = static_cast<std::uint32_t>(names.size());
	names += std::string(".shstrtab") + '\0';
	const auto names_at = static_cast<std::uint32_t>(b.size());
	append(b, names);
	// Aligns the table to 4: with those two names, 52 + 23 = 75 bytes are padded to 76.
	while (b.size() % 4 != 0)
		b.push_back(0);
	const auto table = static_cast<std::uint32_t>(b.size());
	const auto count = static_cast<std::uint32_t>(sections.size() + 2);
	// The zero fill is itself the null section, and leaves the offset and size of each given
	// section at 0.
	b.resize(b.size() + 40 * std::size_t{count}, 0);
	for (std::size_t i = 0; i < sections.size(); ++i) {
		const std::size_t at = table + 40 * (i + 1);
		put_le(b, at, name_at[i], 4);
		put_le(b, at + 4, 1, 4); // SHT_PROGBITS
		put_le(b, at + 8, sections[i].flags, 4);
	}
	const std::size_t last = table + 40 * (count - 1);
	put_le(b, last, names_name, 4);
	put_le(b, last + 4, 3, 4); // SHT_STRTAB
	put_le(b, last + 16, names_at, 4);
	put_le(b, last + 20, static_cast<std::uint32_t>(names.size()), 4);
	put_le(b, 32, table, 4);     // e_shoff
	put_le(b, 46, 40, 2);        // e_shentsize
	put_le(b, 48, count, 2);     // e_shnum
	put_le(b, 50, count - 1, 2); // e_shstrndx
	return b;
}

std::string field(const std::string &text, std::size_t width)
{
	std::string f = text.substr(0, width);
	f.resize(width, ' ');
	return f;
}

void append(Bytes &out, const std::string &text)
{
	out.insert(out.end(), text.begin(), text.end());
}

// The widths 16, 12, 6, 6, 8 and 10 plus the two-byte terminator make 60.
std::string member_header(const std::string &name, std::uint64_t size)
{
	return field(name, 16) + field("0", 12) + field("0", 6) + field("0", 6) +
	       field("100644", 8) + field(std::to_string(size), 10) + "`\n";
}

std::size_t append_member(Bytes &out, const std::string &name, const Bytes &data,
                          const Bytes &bsd_name)
{
	const std::size_t size = bsd_name.size() + data.size();
	append(out, member_header(name, size));
	out.insert(out.end(), bsd_name.begin(), bsd_name.end());
	// Taken after the BSD name, so the offset points at the object itself.
	const std::size_t at = out.size();
	out.insert(out.end(), data.begin(), data.end());
	// Keeps the next header on an even offset; the pad byte is not counted in the size field.
	if (size % 2 != 0)
		out.push_back('\n');
	return at;
}

Built build_archive(const std::vector<ArMember> &members, Style style)
{
	Built b;
	append(b.bytes, "!<arch>\n");
	const Bytes index = {0, 0, 0, 0};
	std::string long_names;
	if (style == Style::gnu) {
		append_member(b.bytes, "/", index);
		// A 15-character name plus its slash just fills the 16-byte field.
		for (const ArMember &m : members)
			if (m.name.size() > 15)
				long_names += m.name + "/\n";
		if (!long_names.empty())
			append_member(b.bytes, "//", Bytes(long_names.begin(), long_names.end()));
	} else {
		append_member(b.bytes, "__.SYMDEF SORTED", index);
	}
	// Must advance exactly as the table was filled: a 20-character name takes 22 bytes, so the
	// next long one is "/22".
	std::size_t next_long = 0;
	for (const ArMember &m : members) {
		if (style == Style::bsd) {
			// Rounds up to a multiple of 4 with at least one NUL: 3 becomes 4, and 4 becomes 8.
			Bytes name(m.name.begin(), m.name.end());
			// NUL-padded, as on macOS
			name.resize((name.size() + 4) & ~std::size_t{3}, 0);
			b.data_offsets.push_back(append_member(
			    b.bytes, "#1/" + std::to_string(name.size()), m.data, name));
		} else if (m.name.size() > 15) {
			b.data_offsets.push_back(
			    append_member(b.bytes, "/" + std::to_string(next_long), m.data));
			next_long += m.name.size() + 2;
		} else {
			b.data_offsets.push_back(append_member(b.bytes, m.name + "/", m.data));
		}
	}
	// Copied once the layout is final, so the offsets hold for both images. A member that stamps
	// needs at least 40 bytes of data.
	b.stamped = b.bytes;
	for (std::size_t i = 0; i < members.size(); ++i)
		if (members[i].stamps)
			for (std::size_t k = 0; k < 4; ++k)
				b.stamped[b.data_offsets[i] + 36 + k] = k == 3 ? 4 : 0;
	return b;
}

} // namespace harness
