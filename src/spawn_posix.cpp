// SPDX-License-Identifier: MIT
// The POSIX half of spawn.h.
#include "spawn.h"

#include <errno.h>
#include <string.h>

#include <signal.h>
// The C library's, not the header above: the same name, told apart by the
// brackets.
#include <spawn.h> // NOLINT(readability-duplicate-include)
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves its declaration to the program: glibc's and musl's headers
// have it as an extension, macOS's do not.
extern "C" {
extern char **environ; // NOLINT(readability-redundant-declaration)
}

namespace
{

// The signals a build tool sends to stop a compile, passed on to the
// compiler; the first one is kept, to end by it in turn.
const int passed_on[] = {SIGINT, SIGTERM, SIGHUP};
volatile sig_atomic_t caught = 0;
volatile sig_atomic_t running = 0; // the program's pid while it runs

extern "C" void pass_on(int signal)
{
	if (caught == 0)
		caught = signal;
	if (running > 0)
		(void)kill(static_cast<pid_t>(running), signal);
}

// Signals this process was started ignoring stay ignored, for it and the
// program alike (nohup, a background job of a non-interactive shell).
void catch_signals()
{
	for (const int signal : passed_on) {
		struct sigaction old {
		};
		if (sigaction(signal, nullptr, &old) == 0 && old.sa_handler == SIG_IGN)
			continue;
		struct sigaction action {
		};
		action.sa_handler = pass_on;
		(void)sigemptyset(&action.sa_mask);
		(void)sigaction(signal, &action, nullptr);
	}
}

} // namespace

bool run_program(char *const argv[], int *status, const char **why)
{
	// Held back until the program's pid is known, so that none is lost in
	// between; the program gets the mask this process had.
	sigset_t held;
	sigset_t mask;
	(void)sigemptyset(&held);
	for (const int signal : passed_on)
		(void)sigaddset(&held, signal);
	(void)sigprocmask(SIG_BLOCK, &held, &mask);
	catch_signals();

	// The program gets the signal dispositions this process started with:
	// SIGXFSZ is ignored here only for our own writes, and caught signals
	// go back to their defaults at exec.
	posix_spawnattr_t attr;
	sigset_t defaults;
	(void)sigemptyset(&defaults);
	(void)sigaddset(&defaults, SIGXFSZ);
	int err = posix_spawnattr_init(&attr);
	if (err == 0)
		err = posix_spawnattr_setsigdefault(&attr, &defaults);
	if (err == 0)
		err = posix_spawnattr_setsigmask(&attr, &mask);
	if (err == 0)
		err =
		    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
	pid_t pid = -1;
	if (err == 0)
		err = posix_spawnp(&pid, argv[0], nullptr, &attr, argv, environ);
	(void)posix_spawnattr_destroy(&attr);
	if (err == 0)
		running = pid;
	(void)sigprocmask(SIG_SETMASK, &mask, nullptr);
	if (err != 0) {
		*why = strerror(err);
		return false;
	}
	int wait_status = 0;
	while (waitpid(pid, &wait_status, 0) == -1) {
		if (errno != EINTR) {
			running = 0;
			*why = strerror(errno);
			return false;
		}
	}
	running = 0;
	*status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
	return true;
}

int interruption()
{
	return caught;
}

void end_by_signal(int signal)
{
	(void)::signal(signal, SIG_DFL);
	sigset_t only;
	(void)sigemptyset(&only);
	(void)sigaddset(&only, signal);
	(void)sigprocmask(SIG_UNBLOCK, &only, nullptr);
	(void)raise(signal);
	// Only if the signal could not end the process after all.
	// cppcheck-suppress unreachableCode
	_exit(128 + signal);
}
