// SPDX-License-Identifier: MIT
// What objstamp-cc's programs started in turn: the assembler, collect2, the
// linker and lto-wrapper under a compiler driver. Where the system lets a
// process reap its descendants' orphans (Linux's PR_SET_CHILD_SUBREAPER), a
// signal that stops objstamp-cc stops them all, and objstamp-cc waits for
// them, so that none writes after it ends. A server that left the session
// (sccache's, shared with other jobs) is neither signalled nor waited for.
// Its halves: descendants_linux.cpp, and descendants_none.cpp where the
// system has no such reaper (macOS); Windows puts its programs in a job
// object instead (spawn_win32.cpp).
#ifndef OBJSTAMP_DESCENDANTS_H
#define OBJSTAMP_DESCENDANTS_H

// Makes this process the reaper of its descendants' orphans, once; false
// where the system has no such reaper.
bool become_reaper();

// Sends `signal` to each descendant of this process in its session, and
// waits until none is left; nothing where the system has no reaper.
void stop_descendants(int signal);

#endif
