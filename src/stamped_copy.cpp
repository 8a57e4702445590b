// SPDX-License-Identifier: MIT
#include "stamped_copy.h"

#include <inttypes.h>
#include <stdio.h>
#include <string.h>

namespace
{

const char record_format[] = "objstamp-ar copy record 1\n"
                             "source %" PRIu64 " %" PRIu64 " %" PRIu64 " %" PRId64 " %" PRId64 "\n"
                             "copy %" PRIu64 " %" PRIu64 " %" PRIu64 " %" PRId64 " %" PRId64 "\n";
const char scan_format[] = "objstamp-ar copy record 1\n"
                           "source %" SCNu64 " %" SCNu64 " %" SCNu64 " %" SCNd64 " %" SCNd64 "\n"
                           "copy %" SCNu64 " %" SCNu64 " %" SCNu64 " %" SCNd64 " %" SCNd64 "%n";

constexpr int64_t one_second_ns = 1000000000;

} // namespace

size_t format_copy_record(const CopyRecord &record, char *text, size_t size)
{
	const FileIdentity &s = record.source;
	const FileIdentity &c = record.copy;
	const int n =
	    snprintf(text, size, record_format, s.device, s.inode, s.size, s.modified_ns,
	             s.changed_ns, c.device, c.inode, c.size, c.modified_ns, c.changed_ns);
	return n > 0 && static_cast<size_t>(n) < size ? static_cast<size_t>(n) : 0;
}

bool parse_copy_record(const char *text, size_t length, CopyRecord *record)
{
	char line[copy_record_max];
	if (length >= sizeof line)
		return false;
	memcpy(line, text, length);
	line[length] = '\0';
	*record = CopyRecord{};
	FileIdentity &s = record->source;
	FileIdentity &c = record->copy;
	int end = -1;
	// NOLINTNEXTLINE(cert-err34-c): a field that is no number leaves `end` unset
	const int fields =
	    sscanf(line, scan_format, &s.device, &s.inode, &s.size, &s.modified_ns, &s.changed_ns,
	           &c.device, &c.inode, &c.size, &c.modified_ns, &c.changed_ns, &end);
	// The whole text, its last line feed included, and nothing after it:
	// a record cut short by a full disk is no record.
	if (fields != 10 || end < 0 || static_cast<size_t>(end) + 1 != length || line[end] != '\n')
		return false;
	s.exists = s.regular = c.exists = c.regular = true;
	return true;
}

bool settled(const FileIdentity &id, int64_t now_ns)
{
	const int64_t last = id.changed_ns > id.modified_ns ? id.changed_ns : id.modified_ns;
	return last <= now_ns - one_second_ns;
}

bool read_copy_record(const char *path, CopyRecord *record)
{
	const int fd = open_for_reading(path);
	if (fd < 0)
		return false;
	char text[copy_record_max];
	size_t got = 0;
	const bool read = read_at(fd, 0, text, sizeof text, &got);
	close_for_reading(fd);
	return read && parse_copy_record(text, got, record);
}

bool write_copy_record(const char *path, const CopyRecord &record, const char **why)
{
	char text[copy_record_max];
	const size_t length = format_copy_record(record, text, sizeof text);
	FileCopy file{};
	if (length == 0) {
		*why = "the record does not fit";
		return false;
	}
	if (!start_new_file(path, &file, why))
		return false;
	const bool written = fwrite(text, 1, length, file.fp) == length;
	if (!finish_copy(&file, written, time_of_finish, why))
		return false;
	if (!written)
		*why = "write failed";
	return written;
}

bool same_content(const char *a, const char *b, bool *same, const char **why)
{
	// Two blocks at a time; an archive is never read whole.
	static unsigned char block_a[size_t{64} << 10];
	static unsigned char block_b[sizeof block_a];
	const int fd_a = open_for_reading(a);
	const int fd_b = fd_a < 0 ? -1 : open_for_reading(b);
	bool ok = fd_a >= 0 && fd_b >= 0;
	*same = ok;
	for (uint64_t at = 0; ok && *same; at += sizeof block_a) {
		size_t got_a = 0;
		size_t got_b = 0;
		ok = read_at(fd_a, at, block_a, sizeof block_a, &got_a) &&
		     read_at(fd_b, at, block_b, sizeof block_b, &got_b);
		*same = ok && got_a == got_b && memcmp(block_a, block_b, got_a) == 0;
		if (got_a < sizeof block_a)
			break;
	}
	if (!ok)
		*why = "cannot be read";
	if (fd_a >= 0)
		close_for_reading(fd_a);
	if (fd_b >= 0)
		close_for_reading(fd_b);
	return ok;
}
