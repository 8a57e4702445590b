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

// Copies up to `length` bytes from `offset` into name, up to the line feed
// that ends a GNU long name or the NUL padding of a BSD one.
bool read_name(Archive *ar, uint64_t offset, uint64_t length, char *name)
{
	if (!seek_to(ar->fp, offset))
		return false;
	size_t n = 0;
	for (uint64_t i = 0; i < length && n + 1 < member_name_max; ++i) {
		const int c = fgetc(ar->fp);
		if (c == EOF || c == '\n' || c == '\0')
			break;
		name[n++] = static_cast<char>(c);
	}
	name[n] = '\0';
	return ferror(ar->fp) == 0;
}

} // namespace

next_result read_member(Archive *ar, uint64_t offset, Member *m)
{
	if (offset == ar->size || offset == ar->size + 1) // a final pad byte may be missing
		return archive_end;
	char h[header_size];
	if (ar->size - offset < header_size || !seek_to(ar->fp, offset) ||
	    fread(h, 1, sizeof h, ar->fp) != sizeof h || h[58] != '`' || h[59] != '\n')
		return archive_damaged;
	uint64_t size = 0;
	if (!parse_decimal(h + 48, 10, &size))
		return archive_damaged;
	m->data = offset + header_size;
	m->size = size;
	m->is_table = false;
	m->nested = false;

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
		if (ar->names == 0 || n >= ar->names_size ||
		    !read_name(ar, ar->names + n, ar->names_size - n, m->name))
			return archive_damaged;
		const size_t end = strlen(m->name);
		if (end > 0 && m->name[end - 1] == '/')
			m->name[end - 1] = '\0';
	} else if (field[0] == '/') {
		m->is_table = true; // "/", "//", "/SYM64/" and the like
		(void)snprintf(m->name, sizeof m->name, "%s", field);
		if (strcmp(field, "//") == 0) {
			ar->names = m->data;
			ar->names_size = m->size;
		}
	} else if (memcmp(field, "#1/", 3) == 0 && parse_decimal(field + 3, len - 3, &n)) {
		if (n > size || !read_name(ar, m->data, n, m->name))
			return archive_damaged;
		m->data += n;
		m->size -= n;
		m->is_table = strncmp(m->name, "__.SYMDEF", 9) == 0;
	} else {
		if (len > 0 && field[len - 1] == '/')
			field[len - 1] = '\0';
		(void)snprintf(m->name, sizeof m->name, "%s", field);
		m->is_table = offset == 8 && strncmp(m->name, "__.SYMDEF", 9) == 0;
	}
	const bool data_here = !ar->thin || m->is_table;
	if (data_here && size > ar->size - offset - header_size)
		return archive_damaged;
	m->next = offset + header_size + (data_here ? size + (size & 1) : 0);
	return member_read;
}
