// SPDX-License-Identifier: MIT
// objstamp-ar: stamp every ARM ELF relocatable member of a static library
// as EABI version 4, in place: four bytes per member, nothing moves. All or
// nothing: every member is checked before the first one is written.

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "archive.h"
#include "platform.h"
#include "report.h"
#include "stamp.h"

namespace
{

// Names the member as "lib.a(x.o)", or, when other members share its name,
// "lib.a(x.o, member 3)".
void report_member(Archive *ar, const Member &bad, const char *message)
{
	Member named = bad;
	const char *name = member_name(*ar, &named);
	unsigned same = 0;
	Member m{};
	for (uint64_t at = 8; read_member(ar, at, &m) == member_read; at = m.next)
		if (!m.is_table && strcmp(member_name(*ar, &m), name) == 0)
			++same;
	if (same > 1)
		report("%s(%s, member %u): %s", ar->path, name, bad.index, message);
	else
		report("%s(%s): %s", ar->path, name, message);
}

// Stops a pass at a failure of the whole archive: false, with one line. In
// the writing pass every failure may come after members were stamped, and
// says so.
bool stop(const Archive *ar, bool writing, const char *what)
{
	report("%s: %s%s", ar->path, what,
	       writing ? "; some members may be stamped, run again" : "");
	return false;
}

const char changed[] = "changed while it was being stamped";

// Stamps the members, all or nothing; false, with the reason printed.
bool each_member(Archive *ar)
{
	Member bad{};
	stamp_outcome refusal = stamp_needed;
	bool writing = false;
	switch (stamp_members(ar, &bad, &refusal, &writing)) {
	case members_stamped:
		return true;
	case members_refused:
		report_member(ar, bad, stamp_refusal(refusal));
		return false;
	case members_unreadable:
		return stop(ar, writing, "read failed");
	case members_damaged:
		return stop(ar, writing, "damaged archive");
	case members_changed:
		return stop(ar, writing, changed);
	case members_write_failed:
		return stop(ar, writing, "write failed");
	}
	return false;
}

// A member appended, or a new archive renamed over this one, while the
// members were stamped would not be among those stamped.
bool unchanged_since_checked(const Archive *ar, FILE *fp)
{
	return still_the_file(fp, ar->path, ar->size) || stop(ar, true, changed);
}

bool stamp_archive(const char *path)
{
	uint64_t size = 0;
	const char *why = nullptr;
	FILE *fp = open_regular_for_update(path, &size, &why);
	if (fp == nullptr) {
		report("%s: cannot open for update: %s", path, why);
		return false;
	}
	Archive ar = archive_of(stream_descriptor(fp), path, size, false);
	char magic[8] = {};
	(void)fread(magic, 1, sizeof magic, fp);
	bool ok = false;
	if (ferror(fp) != 0)
		(void)stop(&ar, false, "read failed");
	else if (memcmp(magic, "!<thin>\n", 8) == 0)
		report("%s: thin archive: its members are files of their own; stamp them with "
		       "objstamp",
		       path);
	else if (memcmp(magic, "!<arch>\n", 8) != 0)
		report("%s: not an archive", path);
	else
		ok = each_member(&ar) && unchanged_since_checked(&ar, fp);
	if (fclose(fp) != 0 && ok)
		ok = stop(&ar, true, "write failed");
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
