// SPDX-License-Identifier: MIT
// What a host needs, kept in one place so that each main stays the algorithm.
// Its two halves are platform_posix.cpp and platform_win32.cpp. Nothing here
// prints: failures come back as a reason for the command to report.
#ifndef OBJSTAMP_PLATFORM_H
#define OBJSTAMP_PLATFORM_H

#include <stdint.h>
#include <stdio.h>

// Call first, before any stream is opened. False, with *why set, when the
// process cannot be made safe to run.
bool prepare_process(const char **why);

// Opens an existing file for reading and writing in binary mode ("rb+"),
// but only a regular file (on Windows a disk file): a FIFO, a terminal or a
// device would block the read or answer with something that is no file.
// Neither creates, truncates nor extends anything. On failure returns null
// and, if `why` is given, points it at the reason.
FILE *open_regular_for_update(const char *path, uint64_t *size, const char **why);

// Moves to an absolute offset, past 4 GiB on 32-bit hosts too.
bool seek_to(FILE *fp, uint64_t offset);

// Runs argv[0], found as the shell would find it, with exactly these
// arguments and this process's standard streams, and waits for it. Returns
// its exit status (128 + N if signal N ended it), or -1 with *why set when
// it could not be started.
int run_program(char *const argv[], const char **why);

// A file opened for update that nothing else shares: `fp` is the file
// itself or, when the file is a hard link (a compiler cache's entry, a cp -l
// tree) or read-only, a private copy beside it that close_private() puts
// in its place.
struct PrivateFile {
	FILE *fp;
	uint64_t size;
	bool is_copy;
#ifdef _WIN32
	uint32_t attributes; // the file's, which the copy takes over
#else
	uint32_t mode; // the file's permission bits, which the copy takes over
#endif
	char copy_path[4096];
};

bool open_private_for_update(const char *path, PrivateFile *pf, const char **why);

// Closes the stream. With `changed`, a copy replaces the file at `path`;
// otherwise the copy is discarded. False, with *why set, if the change
// could not be made.
bool close_private(PrivateFile *pf, const char *path, bool changed, const char **why);

#endif
