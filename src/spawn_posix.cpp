// SPDX-License-Identifier: MIT
// The POSIX half of spawn.h.
#include "spawn.h"

#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
// The C library's, not the header above: the same name, told apart by the
// brackets.
#include <spawn.h> // NOLINT(readability-duplicate-include)
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "descendants.h"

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
// The programs' pids while they run, one a slot: a program and the
// questions asked beside it.
volatile sig_atomic_t running[program_questions_max + 1] = {};

extern "C" void pass_on(int signal)
{
	if (caught == 0)
		caught = signal;
	for (const volatile sig_atomic_t &pid : running)
		if (pid > 0)
			(void)kill(static_cast<pid_t>(pid), signal);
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

namespace
{

// Starts argv[0] with `actions` (or none), into *pid, with the signals
// that stop a compile passed on to it from now until it is waited for, in
// running[slot]; 0, or the error.
int start_program(char *const argv[], const posix_spawn_file_actions_t *actions, pid_t *pid,
                  size_t slot)
{
	// What the program leaves behind when it is stopped (a driver's
	// assembler and linker) becomes this process's to stop in turn.
	(void)become_reaper();
	// Held back until the program's pid is known, so that none is lost in
	// between; the program gets the mask this process had.
	sigset_t held;
	sigset_t mask;
	(void)sigemptyset(&held);
	for (const int signal : passed_on)
		(void)sigaddset(&held, signal);
	(void)sigprocmask(SIG_BLOCK, &held, &mask);
	catch_signals();
	// Stopped already (while an earlier program of several was started):
	// this one is not started at all, for nothing would stop it.
	if (caught != 0) {
		(void)sigprocmask(SIG_SETMASK, &mask, nullptr);
		return EINTR;
	}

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
	if (err == 0)
		err = posix_spawnp(pid, argv[0], actions, &attr, argv, environ);
	(void)posix_spawnattr_destroy(&attr);
	if (err == 0)
		running[slot] = *pid;
	(void)sigprocmask(SIG_SETMASK, &mask, nullptr);
	return err;
}

// Waits for the program start_program() started: its status, as
// run_program_output() gives it.
bool wait_for(pid_t pid, size_t slot, int *status, const char **why)
{
	int wait_status = 0;
	while (waitpid(pid, &wait_status, 0) == -1) {
		if (errno != EINTR) {
			running[slot] = 0;
			*why = strerror(errno);
			return false;
		}
	}
	running[slot] = 0;
	*status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
	// Stopped: so is everything it ran, before this process goes on.
	if (caught != 0)
		stop_descendants(caught);
	return true;
}

// A pipe whose ends the programs this process runs do not inherit.
bool private_pipe(int ends[2])
{
	if (pipe(ends) != 0)
		return false;
	for (int i = 0; i < 2; ++i)
		(void)fcntl(ends[i], F_SETFD, FD_CLOEXEC);
	return true;
}

} // namespace

bool run_program_output(char *const argv[], const char *output, const char *errors, int *status,
                        const char **why)
{
	posix_spawn_file_actions_t actions;
	const bool redirect = output != nullptr;
	int err = 0;
	if (redirect)
		err = posix_spawn_file_actions_init(&actions);
	if (redirect && err == 0)
		err = posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output,
		                                       O_WRONLY | O_CREAT | O_TRUNC, 0600);
	if (redirect && errors != nullptr && err == 0)
		err = posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors,
		                                       O_WRONLY | O_CREAT | O_TRUNC, 0600);
	pid_t pid = -1;
	if (err == 0)
		err = start_program(argv, redirect ? &actions : nullptr, &pid, 0);
	if (redirect)
		(void)posix_spawn_file_actions_destroy(&actions);
	if (err != 0) {
		*why = strerror(err);
		return false;
	}
	return wait_for(pid, 0, status, why);
}

// The program (if any) with this process's standard streams in slot 0,
// and the questions beside it in the slots after, their answers read as
// they come; the program is waited for first.
bool run_program_asking(char *const argv[], int *status, const char **why,
                        ProgramQuestion *questions, size_t count)
{
	pid_t program = -1;
	bool ran = true;
	if (argv != nullptr) {
		const int err = start_program(argv, nullptr, &program, 0);
		if (err != 0) {
			*why = strerror(err);
			ran = false;
		}
	}
	// Through pipes, which touch no disk: a temporary file's creation and
	// removal cost more than the read.
	struct Stream {
		int fd;
		char *text;
		size_t size;
		size_t got;
	};
	Stream streams[2 * program_questions_max];
	pid_t pids[program_questions_max];
	size_t open = 0;
	for (size_t i = 0; i < count && i < program_questions_max; ++i) {
		ProgramQuestion &q = questions[i];
		q.output[0] = q.errors[0] = '\0';
		q.ran = answer_taken;
		pids[i] = -1;
		streams[2 * i] = Stream{-1, q.output, q.output_size, 0};
		streams[2 * i + 1] = Stream{-1, q.errors, q.errors_size, 0};
		int out[2] = {-1, -1};
		int err_pipe[2] = {-1, -1};
		if (!private_pipe(out) || !private_pipe(err_pipe)) {
			q.why = strerror(errno);
			q.ran = answer_no_file;
			if (out[0] >= 0) {
				(void)close(out[0]);
				(void)close(out[1]);
			}
			continue;
		}
		posix_spawn_file_actions_t actions;
		int err = posix_spawn_file_actions_init(&actions);
		if (err == 0)
			err = posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
		if (err == 0)
			err =
			    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], STDERR_FILENO);
		if (err == 0)
			err = start_program(q.argv, &actions, &pids[i], i + 1);
		(void)posix_spawn_file_actions_destroy(&actions);
		(void)close(out[1]);
		(void)close(err_pipe[1]);
		if (err != 0) {
			q.why = strerror(err);
			q.ran = answer_not_run;
			pids[i] = -1;
			(void)close(out[0]);
			(void)close(err_pipe[0]);
			continue;
		}
		streams[2 * i].fd = out[0];
		streams[2 * i + 1].fd = err_pipe[0];
		open += 2;
	}
	// Every stream read to its end, what does not fit dropped, so that no
	// program waits on a full pipe.
	while (open > 0) {
		struct pollfd fds[2 * program_questions_max];
		Stream *polled[2 * program_questions_max];
		nfds_t n = 0;
		for (size_t k = 0; k < 2 * count && k < 2 * program_questions_max; ++k)
			if (streams[k].fd >= 0) {
				polled[n] = &streams[k];
				fds[n++] = pollfd{streams[k].fd, POLLIN, 0};
			}
		if (poll(fds, n, -1) < 0) {
			if (errno == EINTR)
				continue;
			break;
		}
		for (nfds_t k = 0; k < n; ++k) {
			if (fds[k].revents == 0)
				continue;
			Stream &stream = *polled[k];
			static char spill[4096];
			const size_t room = stream.size - 1 - stream.got;
			char *to = room > 0 ? stream.text + stream.got : spill;
			const ssize_t got = read(stream.fd, to, room > 0 ? room : sizeof spill);
			if (got < 0 && (errno == EINTR || errno == EAGAIN))
				continue;
			if (got <= 0) {
				(void)close(stream.fd);
				stream.fd = -1;
				--open;
			} else if (room > 0) {
				stream.got += static_cast<size_t>(got);
			}
		}
	}
	// The program first: once it is stopped, what it and the questions ran
	// is stopped and reaped with it.
	if (program > 0)
		ran = wait_for(program, 0, status, why);
	for (size_t i = 0; i < count && i < program_questions_max; ++i) {
		for (size_t k = 2 * i; k < 2 * i + 2; ++k) {
			if (streams[k].fd >= 0)
				(void)close(streams[k].fd);
			streams[k].text[streams[k].got] = '\0';
		}
		ProgramQuestion &q = questions[i];
		if (pids[i] > 0 && !wait_for(pids[i], i + 1, &q.status, &q.why))
			q.ran = answer_not_run;
	}
	return ran;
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

bool locate_program(const char *program, char *path, size_t size)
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
		    access(candidate, X_OK) == 0 && realpath(candidate, path) != nullptr)
			return true;
		dir += length;
		if (*dir != ':')
			return false;
		++dir;
	}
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
