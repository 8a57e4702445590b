// SPDX-License-Identifier: MIT
// The Windows half of platform.h.
#include "platform.h"
#include "windows_error.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

// Paths and arguments are UTF-8 through the application manifest; what is
// left is the C runtime's text mode, which would end every line in CR LF.
bool prepare_process(const char ** /*why*/)
{
	(void)_setmode(_fileno(stdout), _O_BINARY);
	(void)_setmode(_fileno(stderr), _O_BINARY);
	return true;
}

// Names such as aux.o, con.o or com1.o open devices, wherever they lie.
FILE *open_regular_stream(const char *path, bool update, uint64_t *size, const char **why)
{
	// Both modes need the file to be there already: "rb+" neither creates nor empties it, so an
	// update starts from the present contents.
	FILE *fp = fopen(path, update ? "rb+" : "rb");
	if (fp == nullptr) {
		if (why != nullptr)
			*why = strerror(errno);
		return nullptr;
	}
	const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(fp)));
	LARGE_INTEGER length{};
	// fopen() opens a device name without complaint, so the handle's type is what tells a disk
	// file from a console or a pipe. The stream is closed again before the refusal.
	if (GetFileType(handle) != FILE_TYPE_DISK || GetFileSizeEx(handle, &length) == 0) {
		(void)fclose(fp);
		if (why != nullptr)
			*why = "not a disk file";
		return nullptr;
	}
	if (size != nullptr)
		*size = static_cast<uint64_t>(length.QuadPart);
	return fp;
}

int open_for_reading(const char *path)
{
	return _open(path, _O_RDONLY | _O_BINARY);
}

bool regular_file_size(int fd, uint64_t *size)
{
	const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
	LARGE_INTEGER length{};
	// On failure *size is left as it was; the descriptor stays open and the caller's in either
	// case.
	if (GetFileType(handle) != FILE_TYPE_DISK || GetFileSizeEx(handle, &length) == 0)
		return false;
	*size = static_cast<uint64_t>(length.QuadPart);
	return true;
}

int open_regular_for_reading(const char *path, uint64_t *size)
{
	const int fd = open_for_reading(path);
	// A descriptor that fails the check is closed here, so a result of -1 leaves the caller
	// nothing to close.
	if (fd >= 0 && !regular_file_size(fd, size)) {
		(void)_close(fd);
		return -1;
	}
	return fd;
}

void close_for_reading(int fd)
{
	(void)_close(fd);
}

// The descriptor still belongs to the stream: fclose() closes it, so it must not be closed on its
// own.
int stream_descriptor(FILE *fp)
{
	return _fileno(fp);
}

// ReadFile at an offset: Windows' positioned read, which also moves the
// file's position (a stream seeks before it reads again).
bool read_at(int fd, uint64_t offset, void *buffer, size_t length, size_t *got)
{
	*got = 0;
	const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
	auto *to = static_cast<unsigned char *>(buffer);
	while (*got < length) {
		const uint64_t at = offset + *got;
		// The 64-bit offset goes in as two halves: 0x100000010 gives Offset 0x10 and OffsetHigh 1.
		// The rest, the event handle among it, must be zero.
		OVERLAPPED where{};
		where.Offset = static_cast<DWORD>(at);
		where.OffsetHigh = static_cast<DWORD>(at >> 32);
		const size_t left = length - *got;
		// ReadFile counts in 32 bits, so a bare cast of a larger size would lose its upper bits.
		// Capped at 1 GiB a round, a request for 2.5 GiB takes three.
		const DWORD want = left < 0x40000000 ? static_cast<DWORD>(left) : 0x40000000;
		DWORD n = 0;
		// A read that starts at or past the end fails with ERROR_HANDLE_EOF. That is no error
		// here: the result is true, and *got tells how much there was.
		if (ReadFile(handle, to + *got, want, &n, &where) == 0)
			return GetLastError() == ERROR_HANDLE_EOF;
		if (n == 0)
			return true;
		*got += n;
		if (n < want)
			return true; // short only at the file's end
	}
	return true;
}

bool write_at(int fd, uint64_t offset, const void *bytes, size_t length)
{
	const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
	const auto *from = static_cast<const unsigned char *>(bytes);
	// A single WriteFile may take less than was asked, so each round goes on from what is done. A
	// length of zero succeeds without a call.
	for (size_t done = 0; done < length;) {
		const uint64_t at = offset + done;
		OVERLAPPED where{};
		where.Offset = static_cast<DWORD>(at);
		where.OffsetHigh = static_cast<DWORD>(at >> 32);
		const size_t left = length - done;
		const DWORD want = left < 0x40000000 ? static_cast<DWORD>(left) : 0x40000000;
		DWORD n = 0;
		// A write of no bytes counts as a failure, since the loop would otherwise ask for the same
		// bytes without end.
		if (WriteFile(handle, from + done, want, &n, &where) == 0 || n == 0)
			return false;
		done += n;
	}
	return true;
}

const char *windows_error(unsigned long code)
{
	// The text is static: a caller that keeps the pointer in *why owns nothing, and the next call
	// here overwrites what it points to.
	static char text[256];
	// No arguments are passed, so a message with inserts such as %1 must be taken as plain text. A
	// code the system has no message for is reported by its number.
	if (FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
	                   static_cast<DWORD>(code), 0, text, sizeof text, nullptr) == 0)
		(void)snprintf(text, sizeof text, "Windows error %lu", code);
	// System messages end in a line break; cutting at the first one keeps the text fit for a
	// one-line diagnostic.
	text[strcspn(text, "\r\n")] = '\0';
	return text;
}

namespace
{

// The 64-bit values that the file information gives in halves.
uint64_t file_index(const BY_HANDLE_FILE_INFORMATION &info)
{
	// The high half is widened before the shift, as shifting a 32-bit value by 32 is undefined.
	return (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
}

// 1970-01-01 in FILETIME's 100 ns ticks since 1601-01-01.
constexpr int64_t unix_epoch_ticks = 116444736000000000;

uint64_t file_size(const BY_HANDLE_FILE_INFORMATION &info)
{
	return (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
}

// FILETIME's ticks as nanoseconds from the Unix epoch, as on POSIX: ticks
// since 1601 would overflow 64 bits as nanoseconds.
int64_t unix_ns(uint64_t ticks)
{
	// The epoch is taken off before the multiplication. A time 10,000,000 ticks past it gives
	// 1,000,000,000 ns, one second; a time before 1970 comes out negative.
	return (static_cast<int64_t>(ticks) - unix_epoch_ticks) * 100;
}

} // namespace

void identify_file(const char *path, FileIdentity *id)
{
	*id = FileIdentity{};
	// Asking for attributes only, and sharing everything, lets this work on a file others have
	// open. FILE_FLAG_BACKUP_SEMANTICS is what allows a directory to be opened.
	const HANDLE file = CreateFileA(
	    path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
	    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
	// Whatever stops the open, a missing file or a denied one, leaves the identity zeroed, with
	// `exists` false.
	if (file == INVALID_HANDLE_VALUE)
		return;
	BY_HANDLE_FILE_INFORMATION info{};
	// Set before the disk test, so that a device counts as existing while being neither regular
	// nor a directory.
	id->exists = true;
	if (GetFileType(file) == FILE_TYPE_DISK && GetFileInformationByHandle(file, &info) != 0) {
		id->directory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
		id->regular = !id->directory;
		id->device = info.dwVolumeSerialNumber;
		id->inode = file_index(info);
		id->size = file_size(info);
		const uint64_t ticks =
		    (static_cast<uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
		    info.ftLastWriteTime.dwLowDateTime;
		id->modified_ns = unix_ns(ticks);
		// The change time, which NTFS sets on every write and rename and a
		// program cannot set back; _stat()'s st_ctime is the creation
		// time, which a program can set and a replacing file inherits.
		FILE_BASIC_INFO basic{};
		// Where the change time cannot be had, changed_ns stays 0 and the other fields still
		// stand.
		if (GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic) != 0)
			id->changed_ns = unix_ns(static_cast<uint64_t>(basic.ChangeTime.QuadPart));
	}
	(void)CloseHandle(file);
}

bool still_the_file(FILE *fp, const char *path, uint64_t size)
{
	const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(fp)));
	BY_HANDLE_FILE_INFORMATION info{};
	if (GetFileInformationByHandle(handle, &info) == 0)
		return false;
	FileIdentity named{};
	identify_file(path, &named);
	// Volume serial and file index together say that the name still leads to the open file and not
	// to a replacement. The size compared is that of the open file.
	return named.exists && named.device == info.dwVolumeSerialNumber &&
	       named.inode == file_index(info) && file_size(info) == size;
}

bool own_program_path(char *path, size_t size, bool /*resolved*/)
{
	static wchar_t wide[32768];
	const DWORD n = GetModuleFileNameW(nullptr, wide, 32768);
	// A result equal to the buffer's size means the path was cut off. The length of -1 makes the
	// conversion include the ending NUL, and it gives 0 when `path` is too small.
	return n > 0 && n < 32768 &&
	       WideCharToMultiByte(CP_UTF8, 0, wide, -1, path, static_cast<int>(size), nullptr,
	                           nullptr) > 0;
}

bool canonical_path(const char *given, char *path, size_t size)
{
	FileIdentity id{};
	identify_file(given, &id);
	// _fullpath() works on the text alone and would accept a name that leads nowhere, hence the
	// check that the file exists. It does not resolve links.
	return id.exists && _fullpath(path, given, size) != nullptr;
}

const char *temporary_directory()
{
	static char dir[MAX_PATH + 1];
	const DWORD n = GetTempPathA(sizeof dir, dir);
	// When the buffer is too small, GetTempPathA returns the size it needs, which is why a larger
	// result is a failure too.
	if (n == 0 || n > sizeof dir)
		return ".";
	// GetTempPath ends it with a backslash.
	if (n > 3 && (dir[n - 1] == '\\' || dir[n - 1] == '/'))
		dir[n - 1] = '\0';
	return dir;
}

const char *clang_temporary_directory()
{
	return temporary_directory();
}

// The caller's buffer must hold MAX_PATH characters, which GetTempFileNameA may fill. On success
// the file exists, and removing it is left to the caller.
bool make_private_file(char *path, size_t size, const char **why)
{
	char dir[MAX_PATH + 1];
	const DWORD n = GetTempPathA(sizeof dir, dir);
	// GetTempFileName() creates the file, empty, under a name of its own.
	if (n == 0 || n > sizeof dir || size < MAX_PATH ||
	    GetTempFileNameA(dir, "osc", 0, path) == 0) {
		*why = windows_error(GetLastError());
		return false;
	}
	return true;
}

void binary_standard_input()
{
	(void)_setmode(_fileno(stdin), _O_BINARY);
}

bool standard_input_from(const char *path, const char **why)
{
	// The programs run get the process's standard input handle.
	HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
	                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
	if (h == INVALID_HANDLE_VALUE || SetStdHandle(STD_INPUT_HANDLE, h) == 0) {
		*why = windows_error(GetLastError());
		return false;
	}
	// The handle stays open, being the process's standard input from now on. The C runtime's own
	// stdin is not redirected by this.
	return true;
}

bool path_beside(const char *file, const char *name, char *path, size_t size)
{
	// Either slash ends a directory; a drive letter makes a name absolute.
	const char *end = nullptr;
	// The loop runs to the end, so `end` lands after the last separator. A colon counts only as
	// the second character, as in C:a.o.
	for (const char *c = file; *c != '\0'; ++c)
		if (*c == '/' || *c == '\\' || (*c == ':' && c == file + 1))
			end = c + 1;
	const bool absolute =
	    name[0] == '/' || name[0] == '\\' || (name[0] != '\0' && name[1] == ':');
	// For the file out/a.o and the name b.o, `directory` is 4 and the result out/b.o. An absolute
	// name, or a file without a directory, gives the name alone.
	const int directory = absolute || end == nullptr ? 0 : static_cast<int>(end - file);
	const int n = snprintf(path, size, "%.*s%s", directory, file, name);
	return n >= 0 && static_cast<size_t>(n) < size;
}

// A writable file with one name is opened in place; a read-only or hard-linked one is worked on
// through a private copy beside it. close_private() must follow a success, to close the stream and
// settle the copy.
bool open_private_for_update(const char *path, PrivateFile *pf, const char **why)
{
	*pf = PrivateFile{};
	if (snprintf(pf->target, sizeof pf->target, "%s", path) >=
	    static_cast<int>(sizeof pf->target)) {
		*why = "the path is too long";
		return false;
	}
	FILE *src = fopen(path, "rb");
	if (src == nullptr) {
		*why = strerror(errno);
		return false;
	}
	const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(src)));
	BY_HANDLE_FILE_INFORMATION info{};
	if (GetFileType(handle) != FILE_TYPE_DISK ||
	    GetFileInformationByHandle(handle, &info) == 0) {
		(void)fclose(src);
		*why = "not a disk file";
		return false;
	}
	const bool read_only = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
	if (read_only && info.nNumberOfLinks != 1) {
		// Replacing it would mean lifting the attribute of the other name.
		(void)fclose(src);
		*why = "read-only and linked to another name";
		return false;
	}
	pf->attributes = info.dwFileAttributes;
	// Writing in place would show through every other name of a linked file, and a read-only file
	// cannot be opened for writing.
	pf->is_copy = read_only || info.nNumberOfLinks != 1;
	if (!pf->is_copy) {
		(void)fclose(src);
		pf->fp = open_regular_for_update(path, &pf->size, why);
		return pf->fp != nullptr;
	}
	pf->size = file_size(info);
	// Beside the file, and within the 255-character name limit even when
	// the file's own name is close to it.
	const char *name = path + strlen(path);
	while (name > path && name[-1] != '\\' && name[-1] != '/' && name[-1] != ':')
		--name;
	const auto pid = static_cast<unsigned long>(GetCurrentProcessId());
	// The suffix takes at most 20 characters: 10 for ".objstamp-" and up to 10 for a 32-bit
	// process number. A name of 235 characters still fits in front of it; from 236 on it is left
	// out.
	const int n =
	    strlen(name) + 20 <= 255
	        ? snprintf(pf->copy_path, sizeof pf->copy_path, "%s.objstamp-%lu", path, pid)
	        : snprintf(pf->copy_path, sizeof pf->copy_path, "%.*s.objstamp-%lu",
	                   static_cast<int>(name - path), path, pid);
	HANDLE copy = INVALID_HANDLE_VALUE;
	// CREATE_NEW fails if the name is taken, so no existing file is overwritten, and the share
	// mode of 0 keeps others out while the copy is open.
	if (n > 0 && static_cast<size_t>(n) < sizeof pf->copy_path)
		copy = CreateFileA(pf->copy_path, GENERIC_READ | GENERIC_WRITE, 0, nullptr,
		                   CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
	if (copy == INVALID_HANDLE_VALUE) {
		(void)fclose(src);
		*why = windows_error(GetLastError());
		return false;
	}
	// Ownership moves up step by step: the descriptor takes over the handle, then the stream the
	// descriptor. The cleanup below therefore closes only the outermost one that was made.
	const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(copy), 0);
	pf->fp = fd < 0 ? nullptr : _fdopen(fd, "rb+");
	bool ok = pf->fp != nullptr;
	char buffer[65536];
	for (size_t got = 0; ok && (got = fread(buffer, 1, sizeof buffer, src)) > 0;)
		ok = fwrite(buffer, 1, got, pf->fp) == got;
	// fread() returns 0 for an error as for the end, so ferror() has to tell them apart. The
	// rewind hands the caller the stream at its start.
	ok = ok && ferror(src) == 0 && fflush(pf->fp) == 0 && fseek(pf->fp, 0, SEEK_SET) == 0;
	(void)fclose(src);
	if (!ok) {
		*why = "cannot make a private copy";
		if (pf->fp != nullptr)
			(void)fclose(pf->fp);
		else if (fd >= 0)
			(void)_close(fd);
		else
			(void)CloseHandle(copy);
		(void)DeleteFileA(pf->copy_path);
		return false;
	}
	return true;
}

bool close_private(PrivateFile *pf, bool changed, const char **why)
{
	const char *path = pf->target;
	// The stream is closed first: the copy was opened unshared and could not be renamed while
	// open, and a failed last flush must stop the replacement.
	bool ok = fclose(pf->fp) == 0;
	if (!ok)
		*why = strerror(errno);
	// A file opened in place already holds its changes, so `changed` matters only for a copy.
	if (!pf->is_copy)
		return ok;
	if (ok && changed) {
		// A read-only file can be neither replaced nor deleted; it has a
		// single name, so the attribute is its own to lift.
		const bool read_only = (pf->attributes & FILE_ATTRIBUTE_READONLY) != 0;
		if (read_only)
			(void)SetFileAttributesA(path, pf->attributes & ~FILE_ATTRIBUTE_READONLY);
		// The move replaces this name only; other hard links keep the old contents.
		ok = MoveFileExA(pf->copy_path, path, MOVEFILE_REPLACE_EXISTING) != 0;
		if (!ok)
			*why = windows_error(GetLastError());
		// Run whether or not the move worked: the attribute goes to the new file, or back to the
		// old one.
		if (read_only)
			(void)SetFileAttributesA(path, pf->attributes);
	}
	// After a successful move the copy no longer has this name; in the other cases it is still
	// there to remove.
	if (!ok || !changed)
		(void)DeleteFileA(pf->copy_path);
	return ok;
}

namespace
{
// A name of this run's own beside the target, within the name limit; one
// more of the run's is told apart by a count.
bool temporary_beside(const char *target, FileCopy *copy, const char **why)
{
	static unsigned made = 0;
	const char *name = base_name(target);
	const auto pid = static_cast<unsigned long>(GetCurrentProcessId());
	// The target's own name is left out, so a long one cannot push the temporary over the limit.
	// Process number and count tell it from others in the same directory.
	const int n = snprintf(copy->temporary, sizeof copy->temporary, "%.*s.objstamp-%lu-%u",
	                       static_cast<int>(name - target), target, pid, made++);
	if (n < 0 || static_cast<size_t>(n) >= sizeof copy->temporary) {
		*why = "the path is too long";
		return false;
	}
	return true;
}
} // namespace

bool start_copy(const char *source, const char *target, FileCopy *copy, const char **why)
{
	copy->fp = nullptr;
	// Only the pointer is kept, so the caller's string must last until finish_copy() has used it.
	copy->target = target;
	if (!temporary_beside(target, copy, why))
		return false;
	// FALSE lets the copy overwrite a leftover of the same name.
	if (CopyFileA(source, copy->temporary, FALSE) == 0) {
		*why = windows_error(GetLastError());
		return false;
	}
	(void)SetFileAttributesA(copy->temporary, FILE_ATTRIBUTE_NORMAL);
	// CopyFileA carries the source's attributes over; unless they were reset first, a read-only
	// source would make this open fail.
	copy->fp = fopen(copy->temporary, "rb+");
	if (copy->fp == nullptr) {
		*why = strerror(errno);
		(void)DeleteFileA(copy->temporary);
		return false;
	}
	return true;
}

bool start_new_file(const char *target, FileCopy *copy, const char **why)
{
	copy->fp = nullptr;
	copy->target = target;
	if (!temporary_beside(target, copy, why))
		return false;
	copy->fp = fopen(copy->temporary, "wb+");
	if (copy->fp == nullptr) {
		*why = strerror(errno);
		return false;
	}
	return true;
}

int64_t wall_clock_ns()
{
	FILETIME now{};
	GetSystemTimePreciseAsFileTime(&now);
	return unix_ns((static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime);
}

// Closes the stream in every case. With `keep` the temporary replaces the target; without it the
// temporary is deleted, and the result is still true if flush and close worked.
bool finish_copy(FileCopy *copy, bool keep, int64_t modified_ns, const char **why)
{
	// Flushed before the time is set, since a buffered write reaching the file afterwards would
	// change the time again.
	bool ok = fflush(copy->fp) == 0;
	if (ok && keep) {
		const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(copy->fp)));
		// CopyFile() gave the copy its source's time: a copy made now must
		// be told so.
		FILETIME modified{};
		if (modified_ns == time_of_finish) {
			GetSystemTimeAsFileTime(&modified);
		} else {
			// The reverse of unix_ns(): 1,000,000,000 ns gives 10,000,000 ticks past the epoch. A
			// time read by identify_file() is a whole number of ticks and so comes back exactly.
			const auto ticks =
			    static_cast<uint64_t>(modified_ns / 100 + unix_epoch_ticks);
			modified =
			    FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
		}
		ok = SetFileTime(handle, nullptr, nullptr, &modified) != 0;
	}
	// fclose() stands first so that it runs even after an earlier failure; the move or deletion
	// below needs the file closed.
	ok = fclose(copy->fp) == 0 && ok;
	if (ok && keep)
		ok = MoveFileExA(copy->temporary, copy->target, MOVEFILE_REPLACE_EXISTING) != 0;
	if (!ok)
		*why = windows_error(GetLastError());
	if (!ok || !keep)
		(void)DeleteFileA(copy->temporary);
	return ok;
}

bool make_directory(const char *dir, const char **why)
{
	// A directory that is already there, perhaps made by another run a moment ago, is no failure.
	// The same error comes for a plain file of that name, which the attributes then tell apart.
	if (CreateDirectoryA(dir, nullptr) == 0 && GetLastError() != ERROR_ALREADY_EXISTS) {
		*why = windows_error(GetLastError());
		return false;
	}
	const DWORD attributes = GetFileAttributesA(dir);
	if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
		*why = "a file stands where a directory should be";
		return false;
	}
	return true;
}

bool each_entry(const char *dir, bool (*visit)(const char *name, void *context), void *context,
                const char **why)
{
	char pattern[4096];
	const int n = snprintf(pattern, sizeof pattern, "%s\\*", dir);
	if (n < 0 || static_cast<size_t>(n) >= sizeof pattern) {
		*why = "the path is too long";
		return false;
	}
	WIN32_FIND_DATAA found{};
	const HANDLE search = FindFirstFileA(pattern, &found);
	if (search == INVALID_HANDLE_VALUE) {
		*why = windows_error(GetLastError());
		return false;
	}
	bool more = true;
	// FindFirstFileA has already filled in the first entry, so the body runs before FindNextFileA
	// is asked. Skipping "." and ".." leaves `more` true.
	do
		if (strcmp(found.cFileName, ".") != 0 && strcmp(found.cFileName, "..") != 0)
			more = visit(found.cFileName, context);
	while (more && FindNextFileA(search, &found) != 0);
	// A visitor that stops the walk is no read error. Otherwise FindNextFileA has just failed, and
	// its error must be read before FindClose() can change it.
	const bool read = !more || GetLastError() == ERROR_NO_MORE_FILES;
	*why = read ? nullptr : windows_error(GetLastError());
	(void)FindClose(search);
	return read;
}
