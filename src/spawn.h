// SPDX-License-Identifier: MIT
// Running a program as objstamp-cc does: found as a shell finds it, with the
// signals a build tool sends to stop it passed on. Its two halves are
// spawn_posix.cpp and spawn_win32.cpp; only objstamp-cc links them. Nothing
// here prints.
#ifndef OBJSTAMP_SPAWN_H
#define OBJSTAMP_SPAWN_H

#include <stddef.h>

// Runs argv[0], found as the shell would find it, with exactly these
// arguments and this process's standard input, and waits for it; its
// standard output goes to the file at `output` (made anew, empty, if it is
// not there), or with null to this process's, and its standard error
// likewise to `errors`. False, with *why set, when it could not be started;
// else *status is its exit status (128 + N if signal N ended it). SIGINT,
// SIGTERM and SIGHUP sent to this process meanwhile are passed on to it.
bool run_program_output(char *const argv[], const char *output, const char *errors, int *status,
                        const char **why);

// How a program run for its answer went: taken, or not run because no pipe
// or file could be made to take it in, or it could not be started.
enum program_answer { answer_taken, answer_no_file, answer_not_run };

// One program run for its answer: its words; its standard output and error
// each taken as text, into `output` and `errors`, at most size - 1 bytes
// each, ended by a NUL, the rest read and dropped; and what came of it
// (`why` where it did not run).
struct ProgramQuestion {
	char *const *argv;
	char *output;
	size_t output_size;
	char *errors;
	size_t errors_size;
	int status;
	program_answer ran;
	const char *why;
};

// run_program() of `argv` (if not null), with the `count` questions (at
// most program_questions_max) run beside it, at once where the host can,
// each as run_program_output() runs one; waits for them all. A question
// whose answer is needed after the program costs no time of its own, and
// questions whose answers do not depend on each other cost the time of the
// slowest.
constexpr size_t program_questions_max = 4;
bool run_program_asking(char *const argv[], int *status, const char **why,
                        ProgramQuestion *questions, size_t count);

// The questions alone.
inline void run_program_answers(ProgramQuestion *questions, size_t count)
{
	(void)run_program_asking(nullptr, nullptr, nullptr, questions, count);
}

// run_program_output() with this process's standard streams.
inline bool run_program(char *const argv[], int *status, const char **why)
{
	return run_program_output(argv, nullptr, nullptr, status, why);
}

// Runs argv[0], found as run_program() finds it, in this process's place
// where the host can (an exec on POSIX: no fork, no wait, the signal
// dispositions this process started with); returns only if it could not
// (false, *why set). On Windows, which has no exec, runs it as
// run_program() does and returns true with its *status.
bool hand_over(char *const argv[], int *status, const char **why);

// Sets an environment variable for the programs this process runs; false if
// it could not be set.
bool set_program_environment(const char *name, const char *value);

// Into `path`, the file `program` names as a shell finds it on PATH (as it
// is where it holds a slash), through any symbolic links; false if none, or
// it does not fit. On Windows, as CreateProcess would run it.
bool locate_program(const char *program, char *path, size_t size);

// The first of those signals to arrive, while the program ran or since; 0
// if none has.
int interruption();

// Ends this process by that signal, as the program it ran ended.
[[noreturn]] void end_by_signal(int signal);

#endif
