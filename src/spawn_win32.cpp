// SPDX-License-Identifier: MIT
// The Windows half of spawn.h.
#include "spawn.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include <windows.h>

#include "platform.h"
#include "windows_error.h"

namespace
{

// Quotes one argument so that the child's C runtime (CommandLineToArgvW's
// rules) splits it back out unchanged: backslashes count only before a
// quote, and then each must be doubled. False if it does not fit.
bool append_argument(wchar_t *line, size_t *n, size_t max, const char *arg)
{
	static wchar_t wide[32768];
	if (MultiByteToWideChar(CP_UTF8, 0, arg, -1, wide, 32768) == 0)
		return false;
	const bool plain = wide[0] != L'\0' && wcspbrk(wide, L" \t\n\v\"") == nullptr;
	size_t at = *n;
	auto put = [&](wchar_t c) {
		if (at + 1 < max)
			line[at] = c;
		++at;
	};
	if (at != 0)
		put(L' ');
	if (plain) {
		for (const wchar_t *p = wide; *p != L'\0'; ++p)
			put(*p);
	} else {
		put(L'"');
		for (const wchar_t *p = wide;; ++p) {
			size_t backslashes = 0;
			for (; *p == L'\\'; ++p)
				++backslashes;
			const size_t copies =
			    *p == L'\0' || *p == L'"' ? 2 * backslashes : backslashes;
			for (size_t i = 0; i < copies; ++i)
				put(L'\\');
			if (*p == L'\0')
				break;
			if (*p == L'"')
				put(L'\\');
			put(*p);
		}
		put(L'"');
	}
	if (at + 1 >= max)
		return false;
	line[at] = L'\0';
	*n = at;
	return true;
}

bool is_file(const wchar_t *path)
{
	const DWORD attributes = GetFileAttributesW(path);
	return attributes != INVALID_FILE_ATTRIBUTES &&
	       (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// `base`, as it is if it has an extension, else with each of PATHEXT's in
// turn, into `found`; true for the first that is a file.
bool with_extension(const wchar_t *base, const wchar_t *extensions, wchar_t *found, size_t size)
{
	const wchar_t *name = base;
	for (const wchar_t *p = base; *p != L'\0'; ++p)
		if (*p == L'\\' || *p == L'/' || *p == L':')
			name = p + 1;
	if (wcschr(name, L'.') != nullptr && is_file(base))
		return swprintf(found, size, L"%ls", base) > 0;
	for (const wchar_t *ext = extensions; *ext != L'\0';) {
		const size_t length = wcscspn(ext, L";");
		if (length > 0 &&
		    swprintf(found, size, L"%ls%.*ls", base, static_cast<int>(length), ext) > 0 &&
		    is_file(found))
			return true;
		ext += length;
		if (*ext == L';')
			++ext;
	}
	return false;
}

// Finds the program as a shell finds a command: a name with a directory is
// taken as it is; a bare one is looked for in each directory of PATH, with
// PATHEXT's extensions, and never first beside this program, where
// CreateProcess would look. Null, or why it was not found.
const char *find_program(const char *program, wchar_t *found, size_t size)
{
	static wchar_t name[32768];
	static wchar_t path[32768];
	static wchar_t extensions[4096];
	static wchar_t base[32768];
	static const char not_found[] = "not found on PATH";
	if (MultiByteToWideChar(CP_UTF8, 0, program, -1, name, 32768) == 0)
		return "the name is not UTF-8";
	if (GetEnvironmentVariableW(L"PATHEXT", extensions, 4096) == 0)
		(void)swprintf(extensions, 4096, L"%ls", L".COM;.EXE;.BAT;.CMD");
	if (wcspbrk(name, L"\\/:") != nullptr) {
		if (with_extension(name, extensions, found, size))
			return nullptr;
		// A path names one file: say whether it is missing or no program.
		return is_file(name)
		           ? "not a program: Windows runs only files with one of PATHEXT's "
		             "extensions (.exe, .com)"
		           : "no such file";
	}
	if (GetEnvironmentVariableW(L"PATH", path, 32768) == 0)
		return not_found;
	for (const wchar_t *dir = path; *dir != L'\0';) {
		const size_t length = wcscspn(dir, L";");
		if (length > 0) {
			const bool slash = dir[length - 1] == L'\\' || dir[length - 1] == L'/';
			if (swprintf(base, 32768, L"%.*ls%ls%ls", static_cast<int>(length), dir,
			             slash ? L"" : L"\\", name) > 0 &&
			    with_extension(base, extensions, found, size))
				return nullptr;
		}
		dir += length;
		if (*dir == L';')
			++dir;
	}
	return not_found;
}

bool ends_with_batch_suffix_w(const wchar_t *name)
{
	const size_t n = wcslen(name);
	return n >= 4 &&
	       (_wcsicmp(name + n - 4, L".bat") == 0 || _wcsicmp(name + n - 4, L".cmd") == 0);
}

// The job the programs run in: while one runs, the job ends with this
// process, however it ends (a build tool's TerminateProcess included), and
// takes everything the program started with it, but for what asked to
// leave it; once the program has ended, what it left running (a compiler
// cache's server) outlives this process.
HANDLE program_job()
{
	static HANDLE job = CreateJobObjectW(nullptr, nullptr);
	return job;
}

void end_with_this_process(bool ends)
{
	JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
	limits.BasicLimitInformation.LimitFlags =
	    JOB_OBJECT_LIMIT_BREAKAWAY_OK | (ends ? JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE : 0);
	if (program_job() != nullptr)
		(void)SetInformationJobObject(program_job(), JobObjectExtendedLimitInformation,
		                              &limits, sizeof limits);
}

} // namespace

namespace
{

// Starts argv[0] as run_program_output() runs it, into *pi, in the job;
// false, with *why set, if it could not be started.
bool start_program(char *const argv[], const char *output, const char *errors,
                   PROCESS_INFORMATION *pi, const char **why)
{
	static wchar_t program[32768];
	if (const char *missing = find_program(argv[0], program, 32768)) {
		*why = missing;
		return false;
	}
	// cmd.exe runs a batch file and reads its command line by rules of its
	// own, under which an argument could start another command.
	if (ends_with_batch_suffix_w(program)) {
		*why = "a batch file cannot be given arguments unchanged; name a program";
		return false;
	}
	static wchar_t line[32768];
	size_t n = 0;
	for (char *const *arg = argv; *arg != nullptr; ++arg) {
		if (!append_argument(line, &n, 32768, *arg)) {
			*why = "the command line is too long or not UTF-8";
			return false;
		}
	}
	STARTUPINFOW si{};
	si.cb = sizeof si;
	si.dwFlags = STARTF_USESTDHANDLES;
	si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
	si.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
	si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
	HANDLE files[2] = {INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE};
	const char *const paths[2] = {output, output != nullptr ? errors : nullptr};
	for (int k = 0; k < 2; ++k) {
		if (paths[k] == nullptr)
			continue;
		SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
		files[k] = CreateFileA(paths[k], GENERIC_WRITE, FILE_SHARE_READ, &inherited,
		                       CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
		if (files[k] == INVALID_HANDLE_VALUE) {
			*why = windows_error(GetLastError());
			if (k == 1)
				(void)CloseHandle(files[0]);
			return false;
		}
	}
	if (files[0] != INVALID_HANDLE_VALUE)
		si.hStdOutput = files[0];
	if (files[1] != INVALID_HANDLE_VALUE)
		si.hStdError = files[1];
	(void)SetHandleInformation(si.hStdInput, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
	(void)SetHandleInformation(si.hStdOutput, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
	(void)SetHandleInformation(si.hStdError, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
	end_with_this_process(true);
	// Suspended until it is in the job, so that nothing it starts escapes.
	const BOOL created = CreateProcessW(program, line, nullptr, nullptr, TRUE, CREATE_SUSPENDED,
	                                    nullptr, nullptr, &si, pi);
	const DWORD error = GetLastError();
	if (created != 0) {
		if (program_job() != nullptr)
			(void)AssignProcessToJobObject(program_job(), pi->hProcess);
		(void)ResumeThread(pi->hThread);
	}
	for (const HANDLE file : files)
		if (file != INVALID_HANDLE_VALUE)
			(void)CloseHandle(file);
	if (created == 0) {
		*why = windows_error(error);
		return false;
	}
	return true;
}

// Waits for the program start_program() started: its exit code, every bit
// of it (an access violation's 0xC0000005 too), as this process's own.
int finish_program(PROCESS_INFORMATION *pi)
{
	DWORD code = 1;
	(void)WaitForSingleObject(pi->hProcess, INFINITE);
	(void)GetExitCodeProcess(pi->hProcess, &code);
	(void)CloseHandle(pi->hThread);
	(void)CloseHandle(pi->hProcess);
	return static_cast<int>(code);
}

} // namespace

bool run_program_output(char *const argv[], const char *output, const char *errors, int *status,
                        const char **why)
{
	PROCESS_INFORMATION pi{};
	if (!start_program(argv, output, errors, &pi, why))
		return false;
	*status = finish_program(&pi);
	end_with_this_process(false);
	return true;
}

bool hand_over(char *const argv[], int *status, const char **why)
{
	return run_program(argv, status, why);
}

bool set_program_environment(const char *name, const char *value)
{
	return _putenv_s(name, value) == 0;
}

bool locate_program(const char *program, char *path, size_t size)
{
	static wchar_t found[32768];
	return find_program(program, found, 32768) == nullptr &&
	       WideCharToMultiByte(CP_UTF8, 0, found, -1, path, static_cast<int>(size), nullptr,
	                           nullptr) > 0;
}

// The console's Ctrl+C reaches the compiler itself, which shares it.
int interruption()
{
	return 0;
}

void end_by_signal(int signal)
{
	exit(128 + signal);
}

// The answer through two private files: a pipe each would need a thread
// each to drain them both.
namespace
{

// Reads up to `size` - 1 bytes of the file at `path` into `text`, ended
// by a NUL, and removes the file; their count.
size_t take_file(const char *path, char *text, size_t size)
{
	uint64_t length = 0;
	size_t got = 0;
	const int fd = open_regular_for_reading(path, &length);
	if (fd < 0 || !read_at(fd, 0, text, size - 1, &got))
		got = 0;
	if (fd >= 0)
		close_for_reading(fd);
	(void)remove(path);
	text[got] = '\0';
	return got;
}

// One program's answer in the making: its two files, and the program.
struct Asking {
	char output_file[4096];
	char errors_file[4096];
	PROCESS_INFORMATION pi;
	bool started;
};

// Starts the question `q`, its answer going to two private files.
void start_question(ProgramQuestion *q, Asking *a)
{
	q->output[0] = q->errors[0] = '\0';
	a->started = false;
	a->output_file[0] = a->errors_file[0] = '\0';
	q->ran = answer_no_file;
	if (!make_private_file(a->output_file, sizeof a->output_file, &q->why))
		return;
	if (!make_private_file(a->errors_file, sizeof a->errors_file, &q->why)) {
		(void)remove(a->output_file);
		a->output_file[0] = '\0';
		return;
	}
	q->ran = answer_not_run;
	a->pi = PROCESS_INFORMATION{};
	a->started = start_program(q->argv, a->output_file, a->errors_file, &a->pi, &q->why);
	if (a->started)
		q->ran = answer_taken;
}

// Waits for the question start_question() started, and takes its answer.
void finish_question(ProgramQuestion *q, Asking *a)
{
	if (a->started)
		q->status = finish_program(&a->pi);
	if (a->output_file[0] != '\0') {
		(void)take_file(a->output_file, q->output, q->output_size);
		(void)take_file(a->errors_file, q->errors, q->errors_size);
	}
}

} // namespace

// The program (if any) and the questions, all started before any is waited
// for: the answers come in files, which need no thread to drain them.
bool run_program_asking(char *const argv[], int *status, const char **why,
                        ProgramQuestion *questions, size_t count)
{
	static Asking asking[program_questions_max];
	PROCESS_INFORMATION pi{};
	const bool ran = argv == nullptr || start_program(argv, nullptr, nullptr, &pi, why);
	for (size_t i = 0; i < count && i < program_questions_max; ++i)
		start_question(&questions[i], &asking[i]);
	if (argv != nullptr && ran)
		*status = finish_program(&pi);
	for (size_t i = 0; i < count && i < program_questions_max; ++i)
		finish_question(&questions[i], &asking[i]);
	end_with_this_process(false);
	return ran;
}
