// SPDX-License-Identifier: MIT
// The Windows half of platform.h.
#include "platform.h"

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
	FILE *fp = fopen(path, update ? "rb+" : "rb");
	if (fp == nullptr) {
		if (why != nullptr)
			*why = strerror(errno);
		return nullptr;
	}
	const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(fp)));
	LARGE_INTEGER length{};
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

bool seek_to(FILE *fp, uint64_t offset)
{
	return offset <= INT64_MAX && _fseeki64(fp, static_cast<__int64>(offset), SEEK_SET) == 0;
}

namespace
{

// Quotes one argument so that the child's C runtime (CommandLineToArgvW's
// rules) splits it back out unchanged: backslashes count only before a
// quote, and then each must be doubled. False if it does not fit.
bool append_argument(wchar_t *line, size_t *n, size_t max, const char *arg)
{
	static wchar_t wide[32768];
	if (MultiByteToWideChar(CP_UTF8, 0, arg, -1, wide, 32768) == 0)
		return false;
	const bool plain = wide[0] != L'\0' && wcspbrk(wide, L" \t\n\v\"") == nullptr;
	size_t at = *n;
	auto put = [&](wchar_t c) {
		if (at + 1 < max)
			line[at] = c;
		++at;
	};
	if (at != 0)
		put(L' ');
	if (plain) {
		for (const wchar_t *p = wide; *p != L'\0'; ++p)
			put(*p);
	} else {
		put(L'"');
		for (const wchar_t *p = wide;; ++p) {
			size_t backslashes = 0;
			for (; *p == L'\\'; ++p)
				++backslashes;
			const size_t copies =
			    *p == L'\0' || *p == L'"' ? 2 * backslashes : backslashes;
			for (size_t i = 0; i < copies; ++i)
				put(L'\\');
			if (*p == L'\0')
				break;
			if (*p == L'"')
				put(L'\\');
			put(*p);
		}
		put(L'"');
	}
	if (at + 1 >= max)
		return false;
	line[at] = L'\0';
	*n = at;
	return true;
}

const char *windows_error(DWORD code)
{
	static char text[256];
	if (FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
	                   code, 0, text, sizeof text, nullptr) == 0)
		(void)snprintf(text, sizeof text, "Windows error %lu",
		               static_cast<unsigned long>(code));
	text[strcspn(text, "\r\n")] = '\0';
	return text;
}

bool is_file(const wchar_t *path)
{
	const DWORD attributes = GetFileAttributesW(path);
	return attributes != INVALID_FILE_ATTRIBUTES &&
	       (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// `base`, as it is if it has an extension, else with each of PATHEXT's in
// turn, into `found`; true for the first that is a file.
bool with_extension(const wchar_t *base, const wchar_t *extensions, wchar_t *found, size_t size)
{
	const wchar_t *name = base;
	for (const wchar_t *p = base; *p != L'\0'; ++p)
		if (*p == L'\\' || *p == L'/' || *p == L':')
			name = p + 1;
	if (wcschr(name, L'.') != nullptr && is_file(base))
		return swprintf(found, size, L"%ls", base) > 0;
	for (const wchar_t *ext = extensions; *ext != L'\0';) {
		const size_t length = wcscspn(ext, L";");
		if (length > 0 &&
		    swprintf(found, size, L"%ls%.*ls", base, static_cast<int>(length), ext) > 0 &&
		    is_file(found))
			return true;
		ext += length;
		if (*ext == L';')
			++ext;
	}
	return false;
}

// Finds the program as a shell finds a command: a name with a directory is
// taken as it is; a bare one is looked for in each directory of PATH, with
// PATHEXT's extensions, and never first beside this program, where
// CreateProcess would look.
bool find_program(const char *program, wchar_t *found, size_t size)
{
	static wchar_t name[32768];
	static wchar_t path[32768];
	static wchar_t extensions[4096];
	static wchar_t base[32768];
	if (MultiByteToWideChar(CP_UTF8, 0, program, -1, name, 32768) == 0)
		return false;
	if (GetEnvironmentVariableW(L"PATHEXT", extensions, 4096) == 0)
		(void)swprintf(extensions, 4096, L"%ls", L".COM;.EXE;.BAT;.CMD");
	if (wcspbrk(name, L"\\/:") != nullptr)
		return with_extension(name, extensions, found, size);
	if (GetEnvironmentVariableW(L"PATH", path, 32768) == 0)
		return false;
	for (const wchar_t *dir = path; *dir != L'\0';) {
		const size_t length = wcscspn(dir, L";");
		if (length > 0) {
			const bool slash = dir[length - 1] == L'\\' || dir[length - 1] == L'/';
			if (swprintf(base, 32768, L"%.*ls%ls%ls", static_cast<int>(length), dir,
			             slash ? L"" : L"\\", name) > 0 &&
			    with_extension(base, extensions, found, size))
				return true;
		}
		dir += length;
		if (*dir == L';')
			++dir;
	}
	return false;
}

bool ends_with_batch_suffix_w(const wchar_t *name)
{
	const size_t n = wcslen(name);
	return n >= 4 &&
	       (_wcsicmp(name + n - 4, L".bat") == 0 || _wcsicmp(name + n - 4, L".cmd") == 0);
}

} // namespace

bool run_program(char *const argv[], int *status, const char **why)
{
	static wchar_t program[32768];
	if (!find_program(argv[0], program, 32768)) {
		*why = "not found on PATH";
		return false;
	}
	// cmd.exe runs a batch file and reads its command line by rules of its
	// own, under which an argument could start another command.
	if (ends_with_batch_suffix_w(program)) {
		*why = "a batch file cannot be given arguments unchanged; name a program";
		return false;
	}
	static wchar_t line[32768];
	size_t n = 0;
	for (char *const *arg = argv; *arg != nullptr; ++arg) {
		if (!append_argument(line, &n, 32768, *arg)) {
			*why = "the command line is too long or not UTF-8";
			return false;
		}
	}
	STARTUPINFOW si{};
	si.cb = sizeof si;
	si.dwFlags = STARTF_USESTDHANDLES;
	si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
	si.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
	si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
	(void)SetHandleInformation(si.hStdInput, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
	(void)SetHandleInformation(si.hStdOutput, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
	(void)SetHandleInformation(si.hStdError, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
	PROCESS_INFORMATION pi{};
	if (CreateProcessW(program, line, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi) ==
	    0) {
		*why = windows_error(GetLastError());
		return false;
	}
	DWORD code = 1;
	(void)WaitForSingleObject(pi.hProcess, INFINITE);
	(void)GetExitCodeProcess(pi.hProcess, &code);
	(void)CloseHandle(pi.hThread);
	(void)CloseHandle(pi.hProcess);
	// Every exit code, those past 0x7FFFFFFF too (an access violation's
	// 0xC0000005), goes back out unchanged as this process's own.
	*status = static_cast<int>(code);
	return true;
}

// The console's Ctrl+C reaches the compiler itself, which shares it.
int interruption()
{
	return 0;
}

void end_by_signal(int signal)
{
	exit(128 + signal);
}

namespace
{

// The 64-bit values that the file information gives in halves.
uint64_t file_index(const BY_HANDLE_FILE_INFORMATION &info)
{
	return (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
}

uint64_t file_size(const BY_HANDLE_FILE_INFORMATION &info)
{
	return (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
}

} // namespace

void identify_file(const char *path, FileIdentity *id)
{
	*id = FileIdentity{};
	const HANDLE file = CreateFileA(
	    path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
	    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
	if (file == INVALID_HANDLE_VALUE)
		return;
	BY_HANDLE_FILE_INFORMATION info{};
	id->exists = true;
	if (GetFileType(file) == FILE_TYPE_DISK && GetFileInformationByHandle(file, &info) != 0) {
		id->regular = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
		id->device = info.dwVolumeSerialNumber;
		id->inode = file_index(info);
		id->size = file_size(info);
		id->modified_ns = static_cast<int64_t>(
		    ((static_cast<uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
		     info.ftLastWriteTime.dwLowDateTime) *
		    100);
	}
	(void)CloseHandle(file);
}

bool same_file_unchanged(const FileIdentity &before, const FileIdentity &after)
{
	return before.exists && after.exists && before.device == after.device &&
	       before.inode == after.inode && before.size == after.size &&
	       before.modified_ns == after.modified_ns;
}

bool still_the_file(FILE *fp, const char *path, uint64_t size)
{
	const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(fp)));
	BY_HANDLE_FILE_INFORMATION info{};
	if (GetFileInformationByHandle(handle, &info) == 0)
		return false;
	FileIdentity named{};
	identify_file(path, &named);
	return named.exists && named.device == info.dwVolumeSerialNumber &&
	       named.inode == file_index(info) && file_size(info) == size;
}

bool path_beside(const char *file, const char *name, char *path, size_t size)
{
	// Either slash ends a directory; a drive letter makes a name absolute.
	const char *end = nullptr;
	for (const char *c = file; *c != '\0'; ++c)
		if (*c == '/' || *c == '\\' || (*c == ':' && c == file + 1))
			end = c + 1;
	const bool absolute =
	    name[0] == '/' || name[0] == '\\' || (name[0] != '\0' && name[1] == ':');
	const int directory = absolute || end == nullptr ? 0 : static_cast<int>(end - file);
	const int n = snprintf(path, size, "%.*s%s", directory, file, name);
	return n >= 0 && static_cast<size_t>(n) < size;
}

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
	const int n =
	    strlen(name) + 20 <= 255
	        ? snprintf(pf->copy_path, sizeof pf->copy_path, "%s.objstamp-%lu", path, pid)
	        : snprintf(pf->copy_path, sizeof pf->copy_path, "%.*s.objstamp-%lu",
	                   static_cast<int>(name - path), path, pid);
	HANDLE copy = INVALID_HANDLE_VALUE;
	if (n > 0 && static_cast<size_t>(n) < sizeof pf->copy_path)
		copy = CreateFileA(pf->copy_path, GENERIC_READ | GENERIC_WRITE, 0, nullptr,
		                   CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
	if (copy == INVALID_HANDLE_VALUE) {
		(void)fclose(src);
		*why = windows_error(GetLastError());
		return false;
	}
	const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(copy), 0);
	pf->fp = fd < 0 ? nullptr : _fdopen(fd, "rb+");
	bool ok = pf->fp != nullptr;
	char buffer[65536];
	for (size_t got = 0; ok && (got = fread(buffer, 1, sizeof buffer, src)) > 0;)
		ok = fwrite(buffer, 1, got, pf->fp) == got;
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
	bool ok = fclose(pf->fp) == 0;
	if (!ok)
		*why = strerror(errno);
	if (!pf->is_copy)
		return ok;
	if (ok && changed) {
		// A read-only file can be neither replaced nor deleted; it has a
		// single name, so the attribute is its own to lift.
		const bool read_only = (pf->attributes & FILE_ATTRIBUTE_READONLY) != 0;
		if (read_only)
			(void)SetFileAttributesA(path, pf->attributes & ~FILE_ATTRIBUTE_READONLY);
		ok = MoveFileExA(pf->copy_path, path, MOVEFILE_REPLACE_EXISTING) != 0;
		if (!ok)
			*why = windows_error(GetLastError());
		if (read_only)
			(void)SetFileAttributesA(path, pf->attributes);
	}
	if (!ok || !changed)
		(void)DeleteFileA(pf->copy_path);
	return ok;
}
