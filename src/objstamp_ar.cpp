// SPDX-License-Identifier: MIT
// objstamp-ar: stamp every ARM ELF relocatable member of a static library
// as EABI version 4, in place: four bytes per member, nothing moves. All or
// nothing: every member is checked before the first one is written.

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "platform.h"
#include "report.h"
#include "stamp.h"

namespace
{

constexpr size_t header_size = 60; // one member header
constexpr size_t name_max = 1024;  // longer names are shown cut short

struct Archive {
	FILE *fp;
	const char *path;
	uint64_t size;
	uint64_t names; // the GNU long-name table's data, 0 if none
	uint64_t names_size;
};

struct Member {
	uint64_t data;  // the object's first byte
	uint64_t size;  // the object's size
	uint64_t next;  // the next member header
	unsigned index; // position among the members that are objects, from 1
	bool is_table;  // a symbol index or long-name table, not an object
	char name[name_max];
};

enum next_result { member_read, archive_end, archive_damaged };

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
	for (uint64_t i = 0; i < length && n + 1 < name_max; ++i) {
		const int c = fgetc(ar->fp);
		if (c == EOF || c == '\n' || c == '\0')
			break;
		name[n++] = static_cast<char>(c);
	}
	name[n] = '\0';
	return ferror(ar->fp) == 0;
}

// Reads the member header at `offset`: GNU names ("name/", "/N" into the
// long-name table, "/" and "//" and "/SYM64/" for tables) and BSD ones
// ("#1/N": the name is the first N bytes of the data). A BSD symbol table,
// "__.SYMDEF...", is one only as a long BSD name or as the first member: in
// a GNU archive an object may have that name.
next_result read_member(Archive *ar, uint64_t offset, Member *m)
{
	if (offset == ar->size || offset == ar->size + 1) // a final pad byte may be missing
		return archive_end;
	char h[header_size];
	if (ar->size - offset < header_size || !seek_to(ar->fp, offset) ||
	    fread(h, 1, sizeof h, ar->fp) != sizeof h || h[58] != '`' || h[59] != '\n')
		return archive_damaged;
	uint64_t size = 0;
	if (!parse_decimal(h + 48, 10, &size) || size > ar->size - offset - header_size)
		return archive_damaged;
	m->data = offset + header_size;
	m->size = size;
	m->next = m->data + size + (size & 1);
	m->is_table = false;

	char field[17];
	memcpy(field, h, 16);
	size_t len = 16;
	while (len > 0 && field[len - 1] == ' ')
		--len;
	field[len] = '\0';

	uint64_t n = 0;
	if (field[0] == '/' && parse_decimal(field + 1, len - 1, &n)) {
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
	return member_read;
}

// Names the member as "lib.a(x.o)", or, when other members share its name,
// "lib.a(x.o, member 3)".
void report_member(Archive *ar, const Member &bad, const char *message)
{
	unsigned same = 0;
	Member m{};
	for (uint64_t at = 8; read_member(ar, at, &m) == member_read; at = m.next)
		if (!m.is_table && strcmp(m.name, bad.name) == 0)
			++same;
	if (same > 1)
		report("%s(%s, member %u): %s", ar->path, bad.name, bad.index, message);
	else
		report("%s(%s): %s", ar->path, bad.name, message);
}

const char again[] = "some members may be stamped, run again";

// One pass over the members: checks each object and, with `write`, stamps
// those that need it. False, with the reason printed, at the first member
// that stops the pass. In the writing pass every failure may come after
// members were stamped, and says so.
bool each_member(Archive *ar, bool write)
{
	Member m{};
	unsigned index = 0;
	for (uint64_t at = 8;; at = m.next) {
		const next_result next = read_member(ar, at, &m);
		if (next == archive_end)
			return true;
		if (next == archive_damaged && ferror(ar->fp) != 0) {
			report("%s: read failed%s%s", ar->path, write ? "; " : "",
			       write ? again : "");
			return false;
		}
		if (next == archive_damaged) {
			if (write)
				report("%s: changed while it was being stamped; %s", ar->path,
				       again);
			else
				report("%s: damaged archive", ar->path);
			return false;
		}
		if (m.is_table)
			continue;
		m.index = ++index;
		ElfHeader hdr{};
		const stamp_outcome outcome =
		    seek_to(ar->fp, m.data) ? stamp_check(ar->fp, m.size, &hdr) : stamp_read_error;
		if (outcome == stamp_read_error) {
			report("%s: read failed%s%s", ar->path, write ? "; " : "",
			       write ? again : "");
			return false;
		}
		if (const char *refusal = stamp_refusal(outcome)) {
			if (write)
				report("%s: changed while it was being stamped; %s", ar->path,
				       again);
			else
				report_member(ar, m, refusal);
			return false;
		}
		// Flushed at once, so that a failed write is told apart from a
		// failed read and names the member it stopped at.
		if (write && outcome == stamp_needed &&
		    (!stamp_patch(ar->fp) || fflush(ar->fp) != 0)) {
			report("%s: write failed; %s", ar->path, again);
			return false;
		}
	}
}

bool stamp_archive(const char *path)
{
	Archive ar{nullptr, path, 0, 0, 0};
	const char *why = nullptr;
	ar.fp = open_regular_for_update(path, &ar.size, &why);
	if (ar.fp == nullptr) {
		report("%s: cannot open for update: %s", path, why);
		return false;
	}
	char magic[8] = {};
	(void)fread(magic, 1, sizeof magic, ar.fp);
	bool ok = false;
	if (ferror(ar.fp) != 0)
		report("%s: read failed", path);
	else if (memcmp(magic, "!<thin>\n", 8) == 0)
		report("%s: thin archive: its members are files of their own; stamp them with "
		       "objstamp",
		       path);
	else if (memcmp(magic, "!<arch>\n", 8) != 0)
		report("%s: not an archive", path);
	else
		ok = each_member(&ar, false) && each_member(&ar, true);
	if (fclose(ar.fp) != 0 && ok) {
		report("%s: write failed; %s", path, again);
		ok = false;
	}
	return ok;
}

const char usage[] = "usage: objstamp-ar archive.a...\n"
                     "\tstamps every member of each archive as EABI version 4, in place\n";

} // namespace

int main(int argc, char *argv[])
{
	report_as("objstamp-ar");
	const char *why = nullptr;
	if (!prepare_process(&why)) {
		report("%s", why);
		return 1;
	}
	if (answered_help_or_version(argc, argv, usage))
		return 0;
	if (argc < 2) {
		(void)fputs(usage, stderr);
		return 1;
	}
	int status = 0;
	for (int i = 1; i < argc; ++i)
		if (!stamp_archive(argv[i]))
			status = 1;
	return status;
}
