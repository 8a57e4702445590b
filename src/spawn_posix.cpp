// SPDX-License-Identifier: MIT
// The POSIX half of spawn.h.
#include "spawn.h"

#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <fcntl.h>
#include <signal.h>
// The C library's, not the header above: the same name, told apart by the
// brackets.
#include <spawn.h> // NOLINT(readability-duplicate-include)
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "compile_command.h"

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

bool run_program_output(char *const argv[], const char *output, const char *errors, int *status,
                        const char **why)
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
	posix_spawn_file_actions_t actions;
	const bool redirect = output != nullptr;
	if (redirect && err == 0)
		err = posix_spawn_file_actions_init(&actions);
	if (redirect && err == 0)
		err = posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output,
		                                       O_WRONLY | O_CREAT | O_TRUNC, 0600);
	if (redirect && errors != nullptr && err == 0)
		err = posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors,
		                                       O_WRONLY | O_CREAT | O_TRUNC, 0600);
	pid_t pid = -1;
	if (err == 0)
		err = posix_spawnp(&pid, argv[0], redirect ? &actions : nullptr, &attr, argv,
		                   environ);
	if (redirect)
		(void)posix_spawn_file_actions_destroy(&actions);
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

bool hand_over(char *const argv[], int * /*status*/, const char **why)
{
	// SIGXFSZ is ignored for this process's own writes, not for the program.
	(void)signal(SIGXFSZ, SIG_DFL);
	(void)execvp(argv[0], argv);
	*why = strerror(errno);
	(void)signal(SIGXFSZ, SIG_IGN);
	return false;
}

bool set_program_environment(const char *name, const char *value)
{
	return setenv(name, value, 1) == 0;
}

namespace
{

// The first file on PATH that `program` names, through any symbolic links,
// or with `past_ccache` the first that is not ccache.
bool locate(const char *program, char *path, size_t size, bool past_ccache)
{
	// The file itself, through any symbolic links: realpath() needs room
	// for PATH_MAX.
	static char candidate[PATH_MAX];
	if (size < PATH_MAX)
		return false;
	const char *search = strchr(program, '/') != nullptr ? "" : getenv("PATH");
	for (const char *dir = search != nullptr ? search : "";;) {
		const size_t length = strcspn(dir, ":");
		// An empty entry is the current directory, as for the shell.
		const int n = length == 0 ? snprintf(candidate, sizeof candidate, "%s", program)
		                          : snprintf(candidate, sizeof candidate, "%.*s/%s",
		                                     static_cast<int>(length), dir, program);
		struct stat st {
		};
		if (n >= 0 && static_cast<size_t>(n) < sizeof candidate &&
		    stat(candidate, &st) == 0 && S_ISREG(st.st_mode) &&
		    access(candidate, X_OK) == 0 && realpath(candidate, path) != nullptr &&
		    !(past_ccache && program_of(path) == program_ccache))
			return true;
		dir += length;
		if (*dir != ':')
			return false;
		++dir;
	}
}

} // namespace

bool locate_program(const char *program, char *path, size_t size)
{
	return locate(program, path, size, false);
}

bool locate_compiler(const char *program, char *path, size_t size)
{
	return locate(program, path, size, true);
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
