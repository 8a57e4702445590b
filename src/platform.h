// SPDX-License-Identifier: MIT
// What a host needs, kept in one place so that each main stays the algorithm.
#ifndef OBJSTAMP_PLATFORM_H
#define OBJSTAMP_PLATFORM_H

#include <stdint.h>
#include <stdio.h>

// Call first, before any stream is opened. False when the process cannot be
// made safe to run; the reason has been printed.
bool prepare_process();

// Opens an existing file for reading and writing in binary mode ("rb+"),
// but only a regular file (on Windows a disk file): a FIFO, a terminal or a
// device would block the read or answer with something that is no file.
// Neither creates, truncates nor extends anything. On failure returns null
// and, if `why` is given, points it at the reason.
FILE *open_regular_for_update(const char *path, uint64_t *size, const char **why);

// Moves to an absolute offset, past 4 GiB on 32-bit hosts too.
bool seek_to(FILE *fp, uint64_t offset);

#endif
