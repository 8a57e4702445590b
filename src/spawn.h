// SPDX-License-Identifier: MIT
// Running a program as objstamp-cc does: found as a shell finds it, with the
// signals a build tool sends to stop it passed on. Its two halves are
// spawn_posix.cpp and spawn_win32.cpp; only objstamp-cc links them. Nothing
// here prints.
#ifndef OBJSTAMP_SPAWN_H
#define OBJSTAMP_SPAWN_H

// Runs argv[0], found as the shell would find it, with exactly these
// arguments and this process's standard streams, and waits for it. False,
// with *why set, when it could not be started; else *status is its exit
// status (128 + N if signal N ended it). SIGINT, SIGTERM and SIGHUP sent to
// this process meanwhile are passed on to it.
bool run_program(char *const argv[], int *status, const char **why);

// The first of those signals to arrive, while the program ran or since; 0
// if none has.
int interruption();

// Ends this process by that signal, as the program it ran ended.
[[noreturn]] void end_by_signal(int signal);

#endif
