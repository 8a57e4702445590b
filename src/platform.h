// SPDX-License-Identifier: MIT
// What a host needs before the run, kept in one place so that main stays the
// algorithm.
#ifndef OBJSTAMP_PLATFORM_H
#define OBJSTAMP_PLATFORM_H

// Call first, before any stream is opened. False when the process cannot be
// made safe to run; the reason has been printed.
bool prepare_process();

#endif
