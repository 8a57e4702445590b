// SPDX-License-Identifier: MIT
// objstamp-ar: stamp every ARM ELF relocatable member of a static library
// as EABI version 4, in place: four bytes per member, nothing moves. All or
// nothing: every member is checked before the first one is written. With
// --copy, keep a stamped copy of a library that is not to be written (a
// vendor's) in step with it, at the cost of two looks while nothing changed.

#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "archive.h"
#include "platform.h"
#include "report.h"
#include "stamp.h"
#include "stamped_copy.h"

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

const char changed_meanwhile[] = "changed while it was being stamped";

// Stamps the members, all or nothing; false, with the reason printed. A
// copy, which is thrown away when it fails, is never half stamped.
bool stamp_each_member(Archive *ar, bool in_place)
{
	Member bad{};
	stamp_outcome refusal = stamp_needed;
	bool writing = false;
	const members_outcome outcome = stamp_members(ar, &bad, &refusal, &writing);
	writing = writing && in_place;
	switch (outcome) {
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
		return stop(ar, writing, changed_meanwhile);
	case members_write_failed:
		return stop(ar, writing, "write failed");
	}
	return false;
}

// Whether the archive's first `got` bytes, `magic`, are an archive this
// command stamps; else false, with the line, a thin archive's ending in
// `thin_tail`.
bool is_archive(const Archive &ar, const char *magic, size_t got, const char *thin_tail)
{
	const file_kind kind = classify_bytes(reinterpret_cast<const unsigned char *>(magic), got);
	if (kind == kind_thin_archive) {
		report("%s: thin archive: its members are files of their own%s", ar.path,
		       thin_tail);
		return false;
	}
	if (kind != kind_archive) {
		report("%s: not an archive", ar.path);
		return false;
	}
	return true;
}

// A member appended, or a new archive renamed over this one, while the
// members were stamped would not be among those stamped.
bool unchanged_since_checked(const Archive *ar, FILE *fp)
{
	return still_the_file(fp, ar->path, ar->size) || stop(ar, true, changed_meanwhile);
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
	else if (is_archive(ar, magic, sizeof magic, "; stamp them with objstamp"))
		ok = stamp_each_member(&ar, true) && unchanged_since_checked(&ar, fp);
	if (fclose(fp) != 0 && ok)
		ok = stop(&ar, true, "write failed");
	return ok;
}

// The files beside a copy: COPY.source and COPY.record.
struct CopyFiles {
	char source[4096];
	char record[4096];
};

bool files_beside(const char *copy, CopyFiles *files)
{
	const int s = snprintf(files->source, sizeof files->source, "%s.source", copy);
	const int r = snprintf(files->record, sizeof files->record, "%s.record", copy);
	return s > 0 && static_cast<size_t>(s) < sizeof files->source && r > 0 &&
	       static_cast<size_t>(r) < sizeof files->record;
}

// The directory `copy` goes in, made if it is not there.
bool make_directory_of(const char *copy)
{
	char dir[4096];
	const char *name = base_name(copy);
	const int n = snprintf(dir, sizeof dir, "%.*s", static_cast<int>(name - copy), copy);
	const char *why = nullptr;
	if (n < 0 || static_cast<size_t>(n) >= sizeof dir) {
		report("%s: the path is too long", copy);
		return false;
	}
	if (n > 1)
		dir[n - 1] = '\0'; // without its last slash
	if (n > 0 && !make_directories(dir, &why)) {
		report("%s: cannot make it: %s", dir, why);
		return false;
	}
	return true;
}

// Stamps the copy in the making, `made`, of the archive `source`: messages
// name the source, which is what the user has.
bool stamp_made_copy(FILE *made, const char *source, uint64_t size)
{
	Archive ar = archive_of(stream_descriptor(made), source, size, false);
	char magic[8] = {};
	size_t got = 0;
	if (!read_at(ar.fd, 0, magic, sizeof magic, &got))
		return stop(&ar, false, "read failed");
	return is_archive(ar, magic, got, ", which a copy does not hold") &&
	       stamp_each_member(&ar, false);
}

// Nothing vouches for a copy whose source was refused: none is left.
bool no_copy_left(const char *copy, const CopyFiles &files)
{
	(void)remove(copy);
	(void)remove(files.source);
	return false;
}

// Makes `copy` the stamped copy of `source` again, from `taken`, the
// source's bytes as just read. False, with the reason printed, and no copy.
bool stamp_again(const char *source, const char *copy, const CopyFiles &files, FileCopy *taken,
                 uint64_t size)
{
	report("stamping a copy of %s", source);
	FileCopy made{};
	const char *why = nullptr;
	if (!start_copy(taken->temporary, copy, &made, &why)) {
		report("%s: cannot copy it to %s: %s", source, copy, why);
		(void)finish_copy(taken, false, 0, &why);
		return no_copy_left(copy, files);
	}
	const bool stamped = stamp_made_copy(made.fp, source, size);
	// Put in place at once: what links the copy sees it as new.
	if (!finish_copy(&made, stamped, time_of_finish, &why)) {
		report("%s: cannot put it in place: %s", copy, why);
		(void)finish_copy(taken, false, 0, &why);
		return no_copy_left(copy, files);
	}
	if (!stamped) {
		(void)finish_copy(taken, false, 0, &why);
		return no_copy_left(copy, files);
	}
	if (!finish_copy(taken, true, time_of_finish, &why)) {
		report("%s: cannot put it in place: %s", files.source, why);
		return false;
	}
	return true;
}

// Keeps `copy` a stamped copy of the archive `source`, which is never
// written. While the record beside the copy still names the source and the
// copy as they are, nothing is read. Otherwise the source is read once, and
// only those bytes are compared and stamped: a copy is made again only when
// they differ from the bytes it was last made from. False, with the reason
// printed; a refused source leaves no copy.
bool keep_copy(const char *source, const char *copy)
{
	CopyFiles files{};
	if (!files_beside(copy, &files)) {
		report("%s: the path is too long", copy);
		return false;
	}
	FileIdentity from{};
	FileIdentity to{};
	CopyRecord record{};
	identify_file(source, &from);
	identify_file(copy, &to);
	if (!from.exists || !from.regular) {
		report("%s: %s", source, from.exists ? "not a regular file" : "not found");
		return false;
	}
	const bool recorded = read_copy_record(files.record, &record);
	if (recorded && copy_record_holds(record, from, to))
		return true;
	if (!to.exists && !make_directory_of(copy))
		return false;
	// From here until it is written anew, nothing vouches for the copy.
	if (recorded && remove(files.record) != 0) {
		report("%s: cannot remove it: %s", files.record, strerror(errno));
		return false;
	}
	FileCopy taken{};
	const char *why = nullptr;
	if (!start_copy(source, files.source, &taken, &why)) {
		report("%s: cannot copy it to %s: %s", source, files.source, why);
		return false;
	}
	FileIdentity after{};
	identify_file(source, &after);
	if (!same_file_unchanged(from, after)) {
		(void)finish_copy(&taken, false, 0, &why);
		report("%s: changed while it was read; run again", source);
		return false;
	}
	bool same = false;
	// Without a record, the copy is the one made with COPY.source: the copy
	// is put in place before its source's bytes are.
	const bool copy_as_made = to.exists && (!recorded || same_file_unchanged(record.copy, to));
	if (copy_as_made && is_regular_file(files.source) &&
	    same_content(taken.temporary, files.source, &same, &why) && same)
		(void)finish_copy(&taken, false, 0, &why);
	else if (!stamp_again(source, copy, files, &taken, from.size))
		return false;
	// A source changed within the last second is compared again next time.
	identify_file(copy, &to);
	if (!settled(from, wall_clock_ns()))
		return true;
	if (!write_copy_record(files.record, CopyRecord{from, to}, &why)) {
		report("%s: cannot write it: %s", files.record, why);
		return false;
	}
	return true;
}

const char usage[] = "usage: objstamp-ar archive.a...\n"
                     "\tstamps every member of each archive as EABI version 4, in place\n"
                     "       objstamp-ar --copy source.a copy.a...\n"
                     "\tkeeps each copy a stamped copy of its source, which is never written\n";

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
	const bool copies = argc > 1 && strcmp(argv[1], "--copy") == 0;
	if (argc < 2 || (copies && (argc < 4 || argc % 2 != 0))) {
		(void)fputs(usage, stderr);
		return 1;
	}
	int status = 0;
	if (copies) {
		for (int i = 2; i + 1 < argc; i += 2)
			if (!keep_copy(argv[i], argv[i + 1]))
				status = 1;
		return status;
	}
	for (int i = 1; i < argc; ++i)
		if (!stamp_archive(argv[i]))
			status = 1;
	return status;
}
