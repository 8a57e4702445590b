// SPDX-License-Identifier: MIT
#include "platform.h"

#include <errno.h>
#include <string.h>

#ifdef _WIN32

#include <fcntl.h>
#include <io.h>
#include <windows.h>

// Paths and arguments are UTF-8 through the application manifest; what is
// left is the C runtime's text mode, which would end every line in CR LF.
bool prepare_process()
{
	(void)_setmode(_fileno(stdout), _O_BINARY);
	(void)_setmode(_fileno(stderr), _O_BINARY);
	return true;
}

// Names such as aux.o, con.o or com1.o open devices, wherever they lie.
FILE *open_regular_for_update(const char *path, uint64_t *size, const char **why)
{
	FILE *fp = fopen(path, "rb+");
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

#else

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

// Started with descriptor 0, 1 or 2 closed, the object file would be opened
// as that descriptor and a message meant for standard output would be written
// into it. Filling the gaps with /dev/null rules that out. A file-size limit
// (ulimit -f) must make the write fail, not kill the process unreported.
bool prepare_process()
{
	for (int fd = 0; fd <= 2; ++fd) {
		if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
			continue;
		// The lowest free descriptor: the lower ones are open by now.
		const int null_fd = open("/dev/null", O_RDWR);
		if (null_fd != fd) {
			if (null_fd >= 0)
				(void)close(null_fd);
			(void)fputs("/dev/null open failed\n", stdout);
			return false;
		}
	}
	(void)signal(SIGXFSZ, SIG_IGN);
	return true;
}

// O_NONBLOCK so that not even the open waits (a serial line for its
// carrier), O_NOCTTY so that a terminal never becomes ours; the type is then
// checked on what was opened, not on a name that may have changed since.
FILE *open_regular_for_update(const char *path, uint64_t *size, const char **why)
{
	const int fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK);
	const char *reason = nullptr;
	struct stat st {
	};
	if (fd < 0 || fstat(fd, &st) != 0) {
		reason = strerror(errno);
	} else if (!S_ISREG(st.st_mode)) {
		reason = "not a regular file";
	} else {
		const int flags = fcntl(fd, F_GETFL);
		FILE *fp = nullptr;
		if (flags != -1 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != -1)
			fp = fdopen(fd, "rb+");
		if (fp != nullptr) {
			if (size != nullptr)
				*size = static_cast<uint64_t>(st.st_size);
			return fp;
		}
		reason = strerror(errno);
	}
	if (fd >= 0)
		(void)close(fd);
	if (why != nullptr)
		*why = reason;
	return nullptr;
}

bool seek_to(FILE *fp, uint64_t offset)
{
	return offset <= INT64_MAX && fseeko(fp, static_cast<off_t>(offset), SEEK_SET) == 0;
}

#endif
