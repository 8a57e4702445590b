// SPDX-License-Identifier: MIT
// Walking the members of a static library (GNU and BSD ar formats), for
// every command that reads one: one reader, one set of refusals.
#ifndef OBJSTAMP_ARCHIVE_H
#define OBJSTAMP_ARCHIVE_H

#include <stddef.h>
#include <stdint.h>

#include "stamp.h"

constexpr size_t member_name_max = 1024; // longer names are shown cut short
constexpr size_t member_head_max = 40;   // an ELF header up to its flags word
// Read at once: the headers of the next members, and where they are no
// larger than a C library's (newlib's are 7 KiB in the middle), their bytes.
constexpr size_t archive_window = size_t{64} << 10;

struct Archive {
	int fd; // read through read_at()
	const char *path;
	uint64_t size;
	bool thin;      // "!<thin>": each member is a file of its own, named below
	uint64_t names; // the GNU long-name table's data, 0 if none
	uint64_t names_size;
	// Each member read afresh, never from the window: a pass that writes
	// what it read must not act on bytes from before the last write.
	bool fresh;
	// The bytes the last read brought, from window_at on: the next
	// members' headers, where the members are small.
	unsigned char window[archive_window];
	uint64_t window_at;
	size_t window_length;
};

struct Member {
	uint64_t data;          // the object's first byte
	uint64_t size;          // the object's size
	uint64_t next;          // the next member header
	unsigned index;         // position among the members that are objects, from 1
	bool is_table;          // a symbol index or long-name table, not an object
	bool nested;            // in a thin archive, a member of the archive `name` names
	uint64_t nested_header; // ...whose member header is at this offset in it
	// Its name; a GNU long name of a member whose data is here is read
	// from the long-name table only by member_name(), for a message.
	char name[member_name_max];
	uint64_t long_name; // where that name starts in the table, if unread; else 0
	// The object's first bytes, read with its header: as many of
	// member_head_max as it has (none for a table or a thin member).
	unsigned char head[member_head_max];
	size_t head_length;
	// All of the object's bytes, where the read that brought its header
	// brought them too: until the next read_member() of its archive, else
	// null.
	const unsigned char *whole;
};

enum next_result { member_read, archive_end, archive_damaged, archive_unreadable };

// Reads the member header at `offset` (the first is at 8, past the magic),
// and the first bytes of the object after it, in one positioned read of a
// window that may hold the next members too; a walk from the first member
// reads afresh (archive_unreadable on a read error):
// GNU names ("name/", "/N" into the long-name table, "/" and "//" and
// "/SYM64/" for tables) and BSD ones ("#1/N": the name is the first N bytes
// of the data). A BSD symbol table, "__.SYMDEF...", is one only as a long
// BSD name or as the first member: in a GNU archive an object may have that
// name. In a thin archive only the tables' data is there; a member's name
// is the path of its file, relative to the archive's directory, and a
// member that came from an archive ("/N:OFFSET", as ar rcT writes one that
// takes in another archive) names that archive, with the offset of its
// member header there.
next_result read_member(Archive *ar, uint64_t offset, Member *m);

// An archive of `size` bytes open as `fd`, to be walked from its first
// member.
inline Archive archive_of(int fd, const char *path, uint64_t size, bool thin)
{
	// The window is left as it is: nothing reads it before a read fills
	// it, and zeroing it would touch every page of it.
	Archive ar; // NOLINT(cppcoreguidelines-pro-type-member-init)
	ar.fd = fd;
	ar.path = path;
	ar.size = size;
	ar.thin = thin;
	ar.names = 0;
	ar.names_size = 0;
	ar.fresh = false;
	ar.window_at = 0;
	ar.window_length = 0;
	return ar;
}

// The member's name, its GNU long name read now if it was not yet (the
// header's "/N" where it cannot be read).
const char *member_name(const Archive &ar, Member *m);

// What stamping an archive's members in place came to.
enum members_outcome {
	members_stamped,      // every object member is at EABI version 4 now
	members_refused,      // a member is no ARM relocatable object: nothing was written
	members_unreadable,   // a read failed
	members_damaged,      // the archive is damaged
	members_changed,      // the writing pass found the archive not as it was checked
	members_write_failed, // a member's four bytes could not be written
};

// Stamps the members of `ar`, whose file is open for update as its fd, all
// or nothing: every member is checked (from the bytes read with its header)
// before the first is written. On members_refused, *bad is the member and
// *refusal its outcome. *writing tells whether the outcome came in the
// writing pass, when some members may be stamped already.
members_outcome stamp_members(Archive *ar, Member *bad, stamp_outcome *refusal, bool *writing);

#endif
