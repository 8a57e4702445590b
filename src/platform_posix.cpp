// SPDX-License-Identifier: MIT
// The POSIX half of platform.h.
#include "platform.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include <fcntl.h>
#include <limits.h>
#ifdef __APPLE__
#include <mach-o/dyld.h>
#endif
#ifdef __linux__
#include <sys/auxv.h>
#endif
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

// Started with descriptor 0, 1 or 2 closed, the object file would be opened
// as that descriptor and a message meant for standard output would be written
// into it. Filling the gaps with /dev/null rules that out. A file-size limit
// (ulimit -f) must make the write fail, not kill the process unreported.
bool prepare_process(const char **why)
{
	for (int fd = 0; fd <= 2; ++fd) {
		if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
			continue;
		// The lowest free descriptor: the lower ones are open by now.
		const int null_fd = open("/dev/null", O_RDWR);
		if (null_fd != fd) {
			if (null_fd >= 0)
				(void)close(null_fd);
			*why = "/dev/null open failed";
			return false;
		}
	}
	(void)signal(SIGXFSZ, SIG_IGN);
	return true;
}

namespace
{

// O_NONBLOCK so that not even the open waits (a serial line for its
// carrier), O_NOCTTY so that a terminal never becomes ours; the type is then
// checked on what was opened, not on a name that may have changed since.
// Returns the descriptor, still non-blocking, or -1 with *why set if given.
int open_regular_nonblocking(const char *path, int flags, struct stat *st, const char **why)
{
	const int fd = open(path, flags | O_NOCTTY | O_NONBLOCK);
	const char *reason = nullptr;
	if (fd < 0 || fstat(fd, st) != 0)
		reason = strerror(errno);
	else if (!S_ISREG(st->st_mode))
		reason = "not a regular file";
	else
		return fd;
	if (fd >= 0)
		(void)close(fd);
	if (why != nullptr)
		*why = reason;
	return -1;
}

// The same, blocking again: for a stream.
int open_regular(const char *path, int flags, struct stat *st, const char **why)
{
	const int fd = open_regular_nonblocking(path, flags, st, why);
	if (fd < 0)
		return -1;
	const int fl = fcntl(fd, F_GETFL);
	if (fl != -1 && fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != -1)
		return fd;
	if (why != nullptr)
		*why = strerror(errno);
	(void)close(fd);
	return -1;
}

} // namespace

FILE *open_regular_stream(const char *path, bool update, uint64_t *size, const char **why)
{
	struct stat st {
	};
	const int fd = open_regular(path, update ? O_RDWR : O_RDONLY, &st, why);
	if (fd < 0)
		return nullptr;
	FILE *fp = fdopen(fd, update ? "rb+" : "rb");
	if (fp == nullptr) {
		if (why != nullptr)
			*why = strerror(errno);
		(void)close(fd);
		return nullptr;
	}
	if (size != nullptr)
		*size = static_cast<uint64_t>(st.st_size);
	return fp;
}

int open_regular_for_reading(const char *path, uint64_t *size)
{
	// Never read through a stream, so O_NONBLOCK may stay: a regular
	// file's reads ignore it.
	struct stat st {
	};
	const int fd = open_regular_nonblocking(path, O_RDONLY, &st, nullptr);
	if (fd >= 0)
		*size = static_cast<uint64_t>(st.st_size);
	return fd;
}

int open_for_reading(const char *path)
{
	return open(path, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
}

bool regular_file_size(int fd, uint64_t *size)
{
	struct stat st {
	};
	if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
		return false;
	*size = static_cast<uint64_t>(st.st_size);
	return true;
}

void close_for_reading(int fd)
{
	(void)close(fd);
}

int stream_descriptor(FILE *fp)
{
	return fileno(fp);
}

bool read_at(int fd, uint64_t offset, void *buffer, size_t length, size_t *got)
{
	*got = 0;
	auto *to = static_cast<unsigned char *>(buffer);
	while (*got < length) {
		if (offset + *got > INT64_MAX)
			return false;
		const size_t want = length - *got;
		const ssize_t n = pread(fd, to + *got, want, static_cast<off_t>(offset + *got));
		if (n == 0)
			return true; // the end of the file
		if (n < 0 && errno != EINTR)
			return false;
		if (n > 0)
			*got += static_cast<size_t>(n);
		// A regular file's read comes up short only at its end (or past
		// what one read may bring, 2 GiB on Linux): no second read to see
		// it.
		if (n > 0 && static_cast<size_t>(n) < want && want <= (size_t{1} << 30))
			return true;
	}
	return true;
}

bool write_at(int fd, uint64_t offset, const void *bytes, size_t length)
{
	const auto *from = static_cast<const unsigned char *>(bytes);
	for (size_t done = 0; done < length;) {
		if (offset + done > INT64_MAX)
			return false;
		const ssize_t n =
		    pwrite(fd, from + done, length - done, static_cast<off_t>(offset + done));
		if (n < 0 && errno != EINTR)
			return false;
		if (n > 0)
			done += static_cast<size_t>(n);
	}
	return true;
}

// macOS names the nanosecond times of struct stat its own way.
#ifdef __APPLE__
#define OBJSTAMP_MTIM st_mtimespec
#define OBJSTAMP_CTIM st_ctimespec
#else
#define OBJSTAMP_MTIM st_mtim
#define OBJSTAMP_CTIM st_ctim
#endif

namespace
{
int64_t nanoseconds(const struct timespec &t)
{
	return static_cast<int64_t>(t.tv_sec) * 1000000000 + static_cast<int64_t>(t.tv_nsec);
}
} // namespace

void identify_file(const char *path, FileIdentity *id)
{
	*id = FileIdentity{};
	struct stat st {
	};
	if (stat(path, &st) != 0)
		return;
	id->exists = true;
	id->regular = S_ISREG(st.st_mode);
	id->directory = S_ISDIR(st.st_mode);
	id->device = static_cast<uint64_t>(st.st_dev);
	id->inode = static_cast<uint64_t>(st.st_ino);
	id->size = static_cast<uint64_t>(st.st_size);
	id->modified_ns = nanoseconds(st.OBJSTAMP_MTIM);
	id->changed_ns = nanoseconds(st.OBJSTAMP_CTIM);
}

int64_t wall_clock_ns()
{
	struct timespec now {
	};
	(void)clock_gettime(CLOCK_REALTIME, &now);
	return nanoseconds(now);
}

bool still_the_file(FILE *fp, const char *path, uint64_t size)
{
	struct stat opened {
	};
	struct stat named {
	};
	return fstat(fileno(fp), &opened) == 0 && stat(path, &named) == 0 &&
	       opened.st_dev == named.st_dev && opened.st_ino == named.st_ino &&
	       static_cast<uint64_t>(opened.st_size) == size;
}

bool path_beside(const char *file, const char *name, char *path, size_t size)
{
	const char *slash = strrchr(file, '/');
	const int directory =
	    name[0] == '/' || slash == nullptr ? 0 : static_cast<int>(slash - file + 1);
	const int n = snprintf(path, size, "%.*s%s", directory, file, name);
	return n >= 0 && static_cast<size_t>(n) < size;
}

bool canonical_path(const char *given, char *path, size_t size)
{
	// realpath() needs room for PATH_MAX.
	return size >= PATH_MAX && realpath(given, path) != nullptr;
}

const char *temporary_directory()
{
	const char *const candidates[] = {getenv("TMPDIR"), getenv("TMP"), getenv("TEMP"),
	                                  "/tmp",           "/var/tmp",    "/usr/tmp"};
	for (const char *dir : candidates) {
		struct stat st {
		};
		if (dir != nullptr && dir[0] != '\0' && stat(dir, &st) == 0 &&
		    S_ISDIR(st.st_mode) && access(dir, R_OK | W_OK | X_OK) == 0)
			return dir;
	}
	return ".";
}

const char *clang_temporary_directory()
{
	const char *const variables[] = {"TMPDIR", "TMP", "TEMP", "TEMPDIR"};
	for (const char *variable : variables)
		if (const char *value = getenv(variable); value != nullptr && value[0] != '\0')
			return value;
	return "/tmp";
}

bool make_private_file(char *path, size_t size, const char **why)
{
	const char *dir = temporary_directory();
	const int n = snprintf(path, size, "%s/objstamp-cc-XXXXXX", dir);
	if (n < 0 || static_cast<size_t>(n) >= size) {
		*why = "the temporary directory's path is too long";
		return false;
	}
	const int fd = mkstemp(path);
	if (fd < 0) {
		*why = strerror(errno);
		return false;
	}
	(void)close(fd);
	return true;
}

void binary_standard_input()
{
}

bool standard_input_from(const char *path, const char **why)
{
	const int fd = open(path, O_RDONLY | O_CLOEXEC);
	if (fd < 0 || dup2(fd, 0) < 0) {
		*why = strerror(errno);
		if (fd >= 0)
			(void)close(fd);
		return false;
	}
	(void)close(fd);
	return true;
}

bool own_program_path(char *path, size_t size, bool resolved)
{
#ifdef __linux__
	// The path execve() was given, which the kernel leaves on the stack:
	// no system call, where /proc/self/exe costs one that walks /proc.
	// getauxval() gives every entry as an integer, this one a pointer.
	const unsigned long entry = getauxval(AT_EXECFN);
	// NOLINTNEXTLINE(performance-no-int-to-ptr)
	const auto *given = reinterpret_cast<const char *>(entry);
	if (!resolved && given != nullptr && given[0] == '/' && strlen(given) < size) {
		memcpy(path, given, strlen(given) + 1);
		return true;
	}
#else
	(void)resolved;
#endif
#ifdef __APPLE__
	char given[4096];
	auto length = static_cast<uint32_t>(sizeof given);
	return _NSGetExecutablePath(given, &length) == 0 && size >= PATH_MAX &&
	       realpath(given, path) != nullptr;
#else
	// Linux's name for it; elsewhere there is none, and the answer is no.
	const ssize_t n = readlink("/proc/self/exe", path, size);
	if (n <= 0 || static_cast<size_t>(n) >= size)
		return false;
	path[n] = '\0';
	return true;
#endif
}

namespace
{

// The copy is written with pwrite at its own offsets, the only such writes
// the process makes: a test can fail them alone, whatever else writes.
bool copy_bytes(int from, int to)
{
	char buffer[65536];
	off_t at = 0;
	for (;;) {
		const ssize_t n = read(from, buffer, sizeof buffer);
		if (n == 0)
			return true;
		if (n < 0) {
			if (errno == EINTR)
				continue;
			return false;
		}
		for (ssize_t done = 0; done < n;) {
			const ssize_t w =
			    pwrite(to, buffer + done, static_cast<size_t>(n - done), at);
			if (w < 0 && errno != EINTR)
				return false;
			if (w > 0) {
				done += w;
				at += w;
			}
		}
	}
}

} // namespace

namespace
{

// The copy's name: beside the file, and within the file system's name
// limit even when the file's own name is close to it.
bool copy_name(const char *target, char *copy, size_t size)
{
	const char suffix[] = ".objstamp-XXXXXX";
	const char *slash = strrchr(target, '/');
	const size_t dir_length = slash == nullptr ? 0 : static_cast<size_t>(slash - target) + 1;
	const size_t name_length = strlen(target) - dir_length;
	const int n =
	    name_length + sizeof suffix - 1 <= 255
	        ? snprintf(copy, size, "%s%s", target, suffix)
	        : snprintf(copy, size, "%.*s%s", static_cast<int>(dir_length), target, suffix);
	return n > 0 && static_cast<size_t>(n) < size;
}

} // namespace

bool open_private_for_update(const char *path, PrivateFile *pf, const char **why)
{
	*pf = PrivateFile{};
	// Through a symbolic link, the file it names is the one to replace.
	if (realpath(path, pf->target) == nullptr) {
		*why = strerror(errno);
		return false;
	}
	struct stat st {
	};
	// Read-only files (ccache hands out its entries so) cannot be opened for
	// writing, except by root, who must not write them either.
	int fd = open_regular(pf->target, O_RDWR, &st, why);
	if (fd < 0 && errno == EACCES)
		fd = open_regular(pf->target, O_RDONLY, &st, why);
	if (fd < 0)
		return false;
	pf->size = static_cast<uint64_t>(st.st_size);
	pf->mode = static_cast<uint32_t>(st.st_mode & 07777);
	pf->is_copy = st.st_nlink != 1 || (st.st_mode & S_IWUSR) == 0;
	if (pf->is_copy) {
		int copy = -1;
		if (!copy_name(pf->target, pf->copy_path, sizeof pf->copy_path))
			errno = ENAMETOOLONG;
		else
			copy = mkstemp(pf->copy_path);
		if (copy < 0 || !copy_bytes(fd, copy) || lseek(copy, 0, SEEK_SET) != 0) {
			*why = strerror(errno);
			if (copy >= 0) {
				(void)close(copy);
				(void)unlink(pf->copy_path);
			}
			(void)close(fd);
			return false;
		}
		(void)close(fd);
		fd = copy;
	}
	pf->fp = fdopen(fd, "rb+");
	if (pf->fp == nullptr) {
		*why = strerror(errno);
		(void)close(fd);
		if (pf->is_copy)
			(void)unlink(pf->copy_path);
		return false;
	}
	return true;
}

bool close_private(PrivateFile *pf, bool changed, const char **why)
{
	// The first failure is the one to report.
	const char *reason = nullptr;
	if (pf->is_copy && changed && fchmod(fileno(pf->fp), static_cast<mode_t>(pf->mode)) != 0)
		reason = strerror(errno);
	if (fclose(pf->fp) != 0 && reason == nullptr)
		reason = strerror(errno);
	if (reason == nullptr && pf->is_copy && changed && rename(pf->copy_path, pf->target) != 0)
		reason = strerror(errno);
	if (pf->is_copy && (reason != nullptr || !changed))
		(void)unlink(pf->copy_path);
	if (reason != nullptr)
		*why = reason;
	return reason == nullptr;
}

bool start_new_file(const char *target, FileCopy *copy, const char **why)
{
	copy->fp = nullptr;
	copy->target = target;
	int fd = -1;
	if (!copy_name(target, copy->temporary, sizeof copy->temporary))
		errno = ENAMETOOLONG;
	else
		fd = mkstemp(copy->temporary);
	if (fd >= 0)
		copy->fp = fdopen(fd, "rb+");
	if (copy->fp != nullptr)
		return true;
	*why = strerror(errno);
	if (fd >= 0) {
		(void)close(fd);
		(void)unlink(copy->temporary);
	}
	return false;
}

bool start_copy(const char *source, const char *target, FileCopy *copy, const char **why)
{
	copy->fp = nullptr;
	copy->target = target;
	struct stat st {
	};
	const int from = open_regular(source, O_RDONLY, &st, why);
	if (from < 0)
		return false;
	// Written with positioned writes: the stream still stands at the start.
	bool copied = start_new_file(target, copy, why);
	if (copied && !copy_bytes(from, fileno(copy->fp))) {
		*why = strerror(errno);
		(void)fclose(copy->fp);
		copy->fp = nullptr;
		(void)unlink(copy->temporary);
		copied = false;
	}
	(void)close(from);
	return copied;
}

bool finish_copy(FileCopy *copy, bool keep, int64_t modified_ns, const char **why)
{
	const char *reason = nullptr;
	if (keep && fflush(copy->fp) != 0)
		reason = strerror(errno);
	const int fd = fileno(copy->fp);
	struct timespec times[2];
	times[0].tv_sec = 0;
	times[0].tv_nsec = UTIME_OMIT;
	times[1].tv_sec = static_cast<time_t>(modified_ns / 1000000000);
	times[1].tv_nsec = static_cast<long>(modified_ns % 1000000000);
	if (modified_ns == time_of_finish) {
		times[1].tv_sec = 0;
		times[1].tv_nsec = UTIME_NOW;
	}
	if (keep && reason == nullptr && (fchmod(fd, 0644) != 0 || futimens(fd, times) != 0))
		reason = strerror(errno);
	if (fclose(copy->fp) != 0 && reason == nullptr)
		reason = strerror(errno);
	if (keep && reason == nullptr && rename(copy->temporary, copy->target) != 0)
		reason = strerror(errno);
	if (!keep || reason != nullptr)
		(void)unlink(copy->temporary);
	if (reason != nullptr)
		*why = reason;
	return reason == nullptr;
}

bool make_directory(const char *dir, const char **why)
{
	struct stat st {
	};
	if (mkdir(dir, 0755) != 0 && errno != EEXIST) {
		*why = strerror(errno);
		return false;
	}
	if (stat(dir, &st) != 0 || !S_ISDIR(st.st_mode)) {
		*why = "a file stands where a directory should be";
		return false;
	}
	return true;
}

bool each_entry(const char *dir, bool (*visit)(const char *name, void *context), void *context,
                const char **why)
{
	DIR *d = opendir(dir);
	if (d == nullptr) {
		*why = strerror(errno);
		return false;
	}
	errno = 0;
	bool more = true;
	for (const struct dirent *e = nullptr; more && (e = readdir(d)) != nullptr; errno = 0)
		if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
			more = visit(e->d_name, context);
	const bool read = !more || errno == 0;
	*why = read ? nullptr : strerror(errno);
	(void)closedir(d);
	return read;
}
