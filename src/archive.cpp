// SPDX-License-Identifier: MIT
#include "archive.h"

#include <string.h>

#include "platform.h"

namespace
{

constexpr size_t header_size = 60; // one member header

// A decimal header field, right-padded with spaces.
bool parse_decimal(const char *field, size_t width, uint64_t *value)
{
	uint64_t v = 0;
	size_t i = 0;
	for (; i < width && field[i] >= '0' && field[i] <= '9'; ++i)
		v = v * 10 + static_cast<uint64_t>(field[i] - '0');
	if (i == 0)
		return false;
	for (; i < width; ++i)
		if (field[i] != ' ')
			return false;
	*value = v;
	return true;
}

// Copies up to `length` bytes at `offset` into name, up to the line feed
// that ends a GNU long name or the NUL padding of a BSD one; from `near`,
// the bytes already read from `near_offset` on, where they hold it.
bool read_name(const Archive &ar, uint64_t offset, uint64_t length, char *name,
               const unsigned char *near = nullptr, uint64_t near_offset = 0,
               size_t near_length = 0)
{
	const size_t want =
	    length < member_name_max - 1 ? static_cast<size_t>(length) : member_name_max - 1;
	size_t got = 0;
	if (near != nullptr && offset >= near_offset &&
	    offset - near_offset + want <= near_length) {
		memcpy(name, near + (offset - near_offset), want);
		got = want;
	} else if (!read_at(ar.fd, offset, name, want, &got)) {
		return false;
	}
	name[got] = '\0';
	name[strcspn(name, "\n")] = '\0'; // a NUL ends it where it stands
	return true;
}

// Puts the GNU long name that `m` has in the table in place of its "/N".
bool read_long_name(const Archive &ar, Member *m)
{
	if (m->long_name == 0)
		return true;
	char name[member_name_max];
	if (!read_name(ar, m->long_name, ar.names + ar.names_size - m->long_name, name))
		return false;
	const size_t end = strlen(name);
	if (end > 0 && name[end - 1] == '/')
		name[end - 1] = '\0';
	memcpy(m->name, name, strlen(name) + 1);
	m->long_name = 0;
	return true;
}

} // namespace

next_result read_member(Archive *ar, uint64_t offset, Member *m)
{
	if (offset == ar->size || offset == ar->size + 1) // a final pad byte may be missing
		return archive_end;
	if (ar->size - offset < header_size)
		return archive_damaged;
	// The header, a short BSD name and the object's first bytes, at once:
	// from the last window where it holds them (or the archive's end), else
	// in a window read now.
	const size_t need = header_size + 64 + member_head_max;
	const unsigned char *bytes = nullptr;
	size_t got = 0;
	if (offset != 8 && !ar->fresh && offset >= ar->window_at &&
	    offset - ar->window_at < ar->window_length) {
		const auto into = static_cast<size_t>(offset - ar->window_at);
		got = ar->window_length - into;
		if (got >= need || ar->window_at + ar->window_length == ar->size)
			bytes = ar->window + into;
	}
	if (bytes == nullptr) {
		ar->window_length = 0;
		if (!read_at(ar->fd, offset, ar->window, ar->fresh ? need : sizeof ar->window,
		             &got))
			return archive_unreadable;
		ar->window_at = offset;
		ar->window_length = got;
		bytes = ar->window;
	}
	const char *h = reinterpret_cast<const char *>(bytes);
	if (got < header_size || h[58] != '`' || h[59] != '\n')
		return archive_damaged;
	uint64_t size = 0;
	if (!parse_decimal(h + 48, 10, &size))
		return archive_damaged;
	m->data = offset + header_size;
	m->size = size;
	m->is_table = false;
	m->nested = false;
	m->long_name = 0;
	m->head_length = 0;
	m->whole = nullptr;

	char field[17];
	memcpy(field, h, 16);
	size_t len = 16;
	while (len > 0 && field[len - 1] == ' ')
		--len;
	field[len] = '\0';

	uint64_t n = 0;
	const char *colon = strchr(field, ':');
	if (ar->thin && field[0] == '/' && colon != nullptr &&
	    parse_decimal(field + 1, static_cast<size_t>(colon - field) - 1, &n) &&
	    parse_decimal(colon + 1, strlen(colon + 1), &m->nested_header))
		m->nested = true;
	if (m->nested || (field[0] == '/' && parse_decimal(field + 1, len - 1, &n))) {
		if (ar->names == 0 || n >= ar->names_size)
			return archive_damaged;
		// A thin archive's member names its file, which is needed now.
		memcpy(m->name, field, len + 1);
		m->long_name = ar->names + n;
		if (ar->thin && !read_long_name(*ar, m))
			return archive_unreadable;
	} else if (field[0] == '/') {
		m->is_table = true; // "/", "//", "/SYM64/" and the like
		memcpy(m->name, field, len + 1);
		if (strcmp(field, "//") == 0) {
			ar->names = m->data;
			ar->names_size = m->size;
		}
	} else if (memcmp(field, "#1/", 3) == 0 && parse_decimal(field + 3, len - 3, &n)) {
		if (n > size)
			return archive_damaged;
		if (!read_name(*ar, m->data, n, m->name, bytes, offset, got))
			return archive_unreadable;
		m->data += n;
		m->size -= n;
		m->is_table = strncmp(m->name, "__.SYMDEF", 9) == 0;
	} else {
		if (len > 0 && field[len - 1] == '/')
			field[--len] = '\0';
		memcpy(m->name, field, len + 1);
		m->is_table = offset == 8 && strncmp(m->name, "__.SYMDEF", 9) == 0;
	}
	const bool data_here = !ar->thin || m->is_table;
	if (data_here && size > ar->size - offset - header_size)
		return archive_damaged;
	m->next = offset + header_size + (data_here ? size + (size & 1) : 0);
	if (data_here && !m->is_table) {
		const size_t want =
		    m->size < member_head_max ? static_cast<size_t>(m->size) : member_head_max;
		const uint64_t at = m->data - offset;
		if (at + want <= got) {
			memcpy(m->head, bytes + at, want);
			m->head_length = want;
			if (m->size <= got - at)
				m->whole = bytes + at;
		} else if (!read_at(ar->fd, m->data, m->head, want, &m->head_length)) {
			return archive_unreadable;
		}
	}
	return member_read;
}

const char *member_name(const Archive &ar, Member *m)
{
	(void)read_long_name(ar, m);
	return m->name;
}

namespace
{

// One pass over the members: checks each object and, with `write`, stamps
// those that need it.
members_outcome each_member(Archive *ar, bool write, Member *m, stamp_outcome *refusal)
{
	ar->fresh = write;
	unsigned index = 0;
	for (uint64_t at = 8;; at = m->next) {
		const next_result next = read_member(ar, at, m);
		if (next == archive_end)
			return members_stamped;
		if (next == archive_unreadable)
			return members_unreadable;
		if (next == archive_damaged)
			return write ? members_changed : members_damaged;
		if (m->is_table)
			continue;
		m->index = ++index;
		ElfHeader hdr{};
		*refusal = stamp_judge(m->head, m->head_length, m->size, &hdr);
		if (stamp_refusal(*refusal) != nullptr)
			return write ? members_changed : members_refused;
		if (write && *refusal == stamp_needed &&
		    !stamp_patch_at(ar->fd, m->data + stamp_flags_offset))
			return members_write_failed;
	}
}

} // namespace

members_outcome stamp_members(Archive *ar, Member *bad, stamp_outcome *refusal, bool *writing)
{
	*writing = false;
	const members_outcome checked = each_member(ar, false, bad, refusal);
	if (checked != members_stamped)
		return checked;
	*writing = true;
	return each_member(ar, true, bad, refusal);
}
