// SPDX-License-Identifier: MIT
// A stamped copy of an archive, kept beside the build that links it: what
// says whether the copy still stands for its source without reading either.
// Beside COPY lie COPY.source, the source's bytes as they were last stamped,
// and COPY.record, the identity of the source and of the copy at that time.
// Nothing here prints.
#ifndef OBJSTAMP_STAMPED_COPY_H
#define OBJSTAMP_STAMPED_COPY_H

#include <stddef.h>
#include <stdint.h>

#include "platform.h"

struct CopyRecord {
	FileIdentity source;
	FileIdentity copy;
};

// A record is a few lines of text; anything longer is no record.
constexpr size_t copy_record_max = 512;

// The record as text, into `text`; its length, or 0 if it does not fit.
size_t format_copy_record(const CopyRecord &record, char *text, size_t size);

// The record that `text` holds; false for anything that is not one whole
// record, which then vouches for nothing.
bool parse_copy_record(const char *text, size_t length, CopyRecord *record);

// Whether the record still holds: the source and the copy are the files it
// names, neither written since.
inline bool copy_record_holds(const CopyRecord &record, const FileIdentity &source,
                              const FileIdentity &copy)
{
	return same_file_unchanged(record.source, source) && same_file_unchanged(record.copy, copy);
}

// Whether a source of this identity may be recorded at `now_ns`. A file
// changed within the last second may be written again within the same tick
// of the file system's clock, leaving the same times and size behind: it is
// compared by content once more next time, as git treats its racy entries.
bool settled(const FileIdentity &id, int64_t now_ns);

// The record read from `path`; false if there is none, or it is no record.
bool read_copy_record(const char *path, CopyRecord *record);

// Writes the record to `path` under a name of its own, renamed into place
// whole; false, with *why set, if it cannot.
bool write_copy_record(const char *path, const CopyRecord &record, const char **why);

// Whether the files at `a` and `b` hold the same bytes, into *same; false,
// with *why set, if either cannot be read.
bool same_content(const char *a, const char *b, bool *same, const char **why);

#endif
