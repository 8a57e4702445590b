// SPDX-License-Identifier: MIT
// Files as a host has them: the process's standard descriptors, opening
// only regular files, positioned reads and writes, file identity and private copies. Its
// two halves are platform_posix.cpp and platform_win32.cpp; running a
// program is spawn.h's. Nothing here prints: failures come back as a reason
// for the command to report.
#ifndef OBJSTAMP_PLATFORM_H
#define OBJSTAMP_PLATFORM_H

#include <stdint.h>
#include <stdio.h>
#include <string.h>

// What parts a list of paths (PATH, CCACHE_EXTRAFILES, a driver's search
// directories): ';' on Windows, whose paths hold ':' after a drive.
#ifdef _WIN32
constexpr char path_list_separator = ';';
#else
constexpr char path_list_separator = ':';
#endif

// Call first, before any stream is opened. False, with *why set, when the
// process cannot be made safe to run.
bool prepare_process(const char **why);

// Opens an existing file in binary mode, for reading and, with `update`,
// writing ("rb+"), but only a regular file (on Windows a disk file): a FIFO,
// a terminal or a device would block the read or answer with something that
// is no file. Neither creates, truncates nor extends anything. On failure
// returns null and, if `why` is given, points it at the reason.
FILE *open_regular_stream(const char *path, bool update, uint64_t *size, const char **why);

inline FILE *open_regular_for_update(const char *path, uint64_t *size, const char **why)
{
	return open_regular_stream(path, true, size, why);
}

// A regular file opened for positioned reads alone, without a stream: the
// link check opens hundreds and needs no buffer. Its descriptor and size,
// or -1 for whatever is not a regular file.
int open_regular_for_reading(const char *path, uint64_t *size);

void close_for_reading(int fd);

// The same without a look at what the file is: whatever the path names,
// opened for positioned reads (or -1), for a caller whose first read
// tells most of what the look would (a short read: the file's size);
// regular_file_size() looks when it must.
int open_for_reading(const char *path);
// The size of the file open as `fd`; false unless it is a regular file.
bool regular_file_size(int fd, uint64_t *size);

// The descriptor a stream reads and writes through, for read_at().
int stream_descriptor(FILE *fp);

// Reads up to `length` bytes at `offset` of the file open as descriptor
// `fd` (a stream's too, by fileno()), in one positioned read; *got is how
// many there were: fewer only at the file's end. False on a read error. Whatever a stream on it has
// buffered for writing must be flushed first, and the stream seeks before
// it reads again: on Windows the read moves the file's position.
bool read_at(int fd, uint64_t offset, void *buffer, size_t length, size_t *got);

// Writes all `length` bytes at `offset` of the file open as descriptor `fd`
// with positioned writes; false on a failure. On Windows the write moves the
// file's position, as read_at() does.
bool write_at(int fd, uint64_t offset, const void *bytes, size_t length);

// What a path names at one moment: a later look tells whether the file was
// written in between.
struct FileIdentity {
	bool exists;
	bool regular;
	bool directory;
	uint64_t device;
	uint64_t inode;
	uint64_t size;
	int64_t modified_ns;
	int64_t changed_ns;
};

void identify_file(const char *path, FileIdentity *id);

// Whether `path` names a regular file now.
inline bool is_regular_file(const char *path)
{
	FileIdentity id{};
	identify_file(path, &id);
	return id.exists && id.regular;
}

// Whether the file is there in both, and the same, not written since. The
// change time is the one no program can set back (on Windows, the file
// system's ChangeTime, not the creation time); a host without one leaves
// changed_ns 0 in both.
inline bool same_file_unchanged(const FileIdentity &before, const FileIdentity &after)
{
	return before.exists && after.exists && before.device == after.device &&
	       before.inode == after.inode && before.size == after.size &&
	       before.modified_ns == after.modified_ns && before.changed_ns == after.changed_ns;
}

// Whether the file open as `fp` is still the one at `path`, and still
// `size` bytes long: neither replaced (renamed over) nor cut or extended.
bool still_the_file(FILE *fp, const char *path, uint64_t size);

// Where the last part of `path` begins, past its last slash (either slash,
// as on Windows): the file's own name.
inline const char *base_name(const char *path)
{
	const char *base = path;
	for (const char *p = path; *p != '\0'; ++p)
		if (*p == '/' || *p == '\\')
			base = p + 1;
	return base;
}

// Into `path`, `name` taken relative to the directory that holds `file`
// (as a thin archive names its members), or as it is if absolute; false
// if the result does not fit.
bool path_beside(const char *file, const char *name, char *path, size_t size);

// Into `path`, the absolute path of the file `given` names, through any
// symbolic links (on Windows, as given, made absolute); false if there is
// no such file, or it does not fit.
bool canonical_path(const char *given, char *path, size_t size);

// The directory a compiler's temporary files go in, as GCC chooses it
// (libiberty's rule): the first of TMPDIR, TMP, TEMP, /tmp, /var/tmp and
// /usr/tmp that is a directory this process may read, write and search,
// else "."; on Windows, GetTempPath's, as the C runtime's. No slash at the
// end but for a root.
const char *temporary_directory();

// The directory clang's temporary files go in (LLVM's rule): the first of
// TMPDIR, TMP, TEMP and TEMPDIR that is set, else /tmp; on Windows, the
// system's, as temporary_directory() gives it.
const char *clang_temporary_directory();

// Into `path`, a new empty file of this user's alone in the temporary
// directory, chosen as GCC chooses its own (the first usable of TMPDIR, TMP,
// TEMP, /tmp, /var/tmp, /usr/tmp, else "."), for a program to write; false,
// with *why set, if none could be made.
bool make_private_file(char *path, size_t size, const char **why);

// Makes standard input read byte for byte: Windows reads CR LF as LF else.
void binary_standard_input();

// Reads the whole of standard input, byte for byte, into `buffer`; false,
// with *why set, if it cannot be read or does not fit in `size` bytes.
inline bool read_standard_input(char *buffer, size_t size, size_t *length, const char **why)
{
	binary_standard_input();
	*length = fread(buffer, 1, size, stdin);
	if (ferror(stdin) != 0) {
		*why = "cannot be read";
		return false;
	}
	if (*length == size && fgetc(stdin) != EOF) {
		*why = "too large";
		return false;
	}
	return true;
}

// Makes the file at `path` this process's standard input, and that of the
// programs it runs; false, with *why set, if it cannot.
bool standard_input_from(const char *path, const char **why);

// Into `path`, the file this process's program was started from: with
// `resolved`, through every symbolic link; else the absolute path it was
// started by, where the host hands that over for nothing (Linux), which may
// be a link to it. False where the host cannot tell, or it does not fit.
bool own_program_path(char *path, size_t size, bool resolved);

// A file opened for update that nothing else shares: `fp` is the file
// itself or, when the file is a hard link (a compiler cache's entry, a cp -l
// tree) or read-only, a private copy beside it that close_private() puts
// in its place.
struct PrivateFile {
	FILE *fp;
	uint64_t size;
	bool is_copy;
	char target[4096]; // the file itself, where `path` is a symbolic link to it
#ifdef _WIN32
	uint32_t attributes; // the file's, which the copy takes over
#else
	uint32_t mode; // the file's permission bits, which the copy takes over
#endif
	char copy_path[4096];
};

bool open_private_for_update(const char *path, PrivateFile *pf, const char **why);

// Closes the stream. With `changed`, a copy replaces the file (a symbolic
// link stays, and names the new file); otherwise the copy is discarded.
// False, with *why set, if the change could not be made.
bool close_private(PrivateFile *pf, bool changed, const char **why);

// A copy of a file in the making: written under a name of its own beside
// `target`, and put in place whole by finish_copy(), so that the target is
// at every moment either the old file or the whole new one.
struct FileCopy {
	FILE *fp; // the copy, open for update at its start
	const char *target;
	char temporary[4096];
};

// Copies `source` into a new file beside `target`, open for update as
// copy->fp; false, with *why set, if it cannot.
bool start_copy(const char *source, const char *target, FileCopy *copy, const char **why);

// A new, empty file beside `target`, open for update as copy->fp, to be put
// in place by finish_copy() as a copy is; false, with *why set, if it cannot.
bool start_new_file(const char *target, FileCopy *copy, const char **why);

// Closes the copy. With `keep`, it gets mode rw-r--r-- and the modification
// time `modified_ns` (the source's, as identify_file() gave it, or
// time_of_finish), and is renamed over the target; otherwise it is removed.
// False, with *why set, if the copy could not be put in place.
bool finish_copy(FileCopy *copy, bool keep, int64_t modified_ns, const char **why);

// For finish_copy(): the time it puts the copy in place, so that what
// depends on the target sees it as new.
constexpr int64_t time_of_finish = INT64_MIN;

// The time now, in nanoseconds since 1970, as file times are given.
int64_t wall_clock_ns();

// Makes the directory `dir`; one there already is as good (another run may
// have made it meanwhile). False, with *why set, if it cannot be made or a
// file that is no directory stands there.
bool make_directory(const char *dir, const char **why);

// The same for `path` and each directory above it, from the top.
inline bool make_directories(const char *path, const char **why)
{
	char dir[4096];
	const int n = snprintf(dir, sizeof dir, "%s", path);
	if (n < 0 || static_cast<size_t>(n) >= sizeof dir) {
		*why = "the path is too long";
		return false;
	}
	for (char *p = dir + 1;; ++p) {
		const bool end = *p == '\0';
#ifdef _WIN32
		const bool separator = *p == '/' || *p == '\\';
		const bool drive = p == dir + 2 && dir[1] == ':'; // "C:" is there
#else
		const bool separator = *p == '/';
		const bool drive = false;
#endif
		if (!separator && !end)
			continue;
		const char kept = *p;
		*p = '\0';
		if (!drive && !make_directory(dir, why))
			return false;
		if (end)
			return true;
		*p = kept;
	}
}

// Whether canonical `path` lies in canonical directory `dir`.
inline bool in_directory(const char *path, const char *dir)
{
	const size_t n = strlen(dir);
	return n > 0 && strncmp(path, dir, n) == 0 &&
	       (path[n] == '/' || path[n] == '\\' || dir[n - 1] == '/' || dir[n - 1] == '\\');
}

// Calls `visit` with the name of each entry of the directory `dir` but "."
// and "..", until it returns false; false, with *why set, if the directory
// cannot be read.
bool each_entry(const char *dir, bool (*visit)(const char *name, void *context), void *context,
                const char **why);

#endif
