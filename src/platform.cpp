// SPDX-License-Identifier: MIT
#include "platform.h"

#ifdef _WIN32

#include <fcntl.h>
#include <io.h>
#include <stdio.h>

// Paths and arguments are UTF-8 through the application manifest; what is
// left is the C runtime's text mode, which would end every line in CR LF.
bool prepare_process()
{
	(void)_setmode(_fileno(stdout), _O_BINARY);
	return true;
}

#else

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

// Started with descriptor 0, 1 or 2 closed, the object file would be opened
// as that descriptor and a message meant for standard output would be written
// into it. Filling the gaps with /dev/null rules that out.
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
	return true;
}

#endif
