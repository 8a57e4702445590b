// SPDX-License-Identifier: MIT
// spawn's Windows half, where GoogleTest is not to be had: this program runs
// itself as the child, through run_program(), and checks what comes back.
// Exit statuses (every bit of a code past 0x7FFFFFFF kept), a program's
// output sent to files, and programs that cannot be started. Prints a line
// for each failed row, "ok" when none failed.

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include "../src/platform.h"
#include "../src/spawn.h"

namespace
{

int failures;

void expect(bool holds, const char *row)
{
	if (!holds) {
		(void)printf("FAIL: %s\n", row);
		++failures;
	}
}

// The child's part: "exit N" ends with code N, "wait FILE" ends with 4 once
// FILE is there (1 if it is not within five seconds), "make FILE" makes it,
// "talk" writes a line to each of its streams and ends with 3.
int child(int argc, char *argv[])
{
	if (argc == 3 && strcmp(argv[1], "exit") == 0) {
		const unsigned long code = strtoul(argv[2], nullptr, 0);
#ifdef _WIN32
		ExitProcess(static_cast<UINT>(code));
#else
		exit(static_cast<int>(code));
#endif
	}
	if (argc == 3 && strcmp(argv[1], "wait") == 0) {
		// Until the file is there, for at most five seconds: 4 if it came.
		for (int i = 0; i < 500; ++i) {
			if (FILE *fp = fopen(argv[2], "rb")) {
				(void)fclose(fp);
				return 4;
			}
#ifdef _WIN32
			Sleep(10);
#endif
		}
		return 1;
	}
	if (argc == 3 && strcmp(argv[1], "make") == 0) {
		FILE *fp = fopen(argv[2], "wb");
		return fp != nullptr && fclose(fp) == 0 ? 0 : 1;
	}
	(void)fputs("answer\n", stdout);
	(void)fputs("complaint\n", stderr);
	return 3;
}

// The whole text of the file at `path`, into `text`.
bool read_text(const char *path, char *text, size_t size)
{
	FILE *fp = fopen(path, "rb");
	if (fp == nullptr)
		return false;
	const size_t n = fread(text, 1, size - 1, fp);
	text[n] = '\0';
	return fclose(fp) == 0;
}

} // namespace

int main(int argc, char *argv[])
{
	if (argc > 1)
		return child(argc, argv);
	static char self[4096];
	if (!own_program_path(self, sizeof self, true)) {
		(void)puts("FAIL: cannot tell this program's own path");
		return 1;
	}
	const char *why = nullptr;
	int status = -1;

	// Exit statuses, as the program ended.
	const char *const codes[] = {"0", "1", "255", "0xC0000005"};
	for (const char *code : codes) {
		char *words[] = {self, const_cast<char *>("exit"), const_cast<char *>(code),
		                 nullptr};
		const bool ran = run_program(words, &status, &why);
		expect(ran && static_cast<unsigned long>(static_cast<unsigned>(status)) ==
		                  strtoul(code, nullptr, 0),
		       code);
	}

	// Its output and its errors, each to the file named.
	char *talk[] = {self, const_cast<char *>("talk"), nullptr};
	const bool talked =
	    run_program_output(talk, "spawn-check.out", "spawn-check.err", &status, &why);
	char out[64] = "";
	char err[64] = "";
	expect(talked && status == 3, "talk: its status");
	expect(read_text("spawn-check.out", out, sizeof out) && strstr(out, "answer") == out,
	       "talk: its output in the file");
	expect(read_text("spawn-check.err", err, sizeof err) && strstr(err, "complaint") == err,
	       "talk: its errors in theirs");
	(void)remove("spawn-check.out");
	(void)remove("spawn-check.err");

	// Questions asked beside a program run while it runs (it waits for the
	// file one of them makes), each answered, and the program's status is
	// its own.
	(void)remove("spawn-check.made");
	char *waits[] = {self, const_cast<char *>("wait"), const_cast<char *>("spawn-check.made"),
	                 nullptr};
	char *makes[] = {self, const_cast<char *>("make"), const_cast<char *>("spawn-check.made"),
	                 nullptr};
	char answers[2][64];
	char complaints[2][64];
	ProgramQuestion questions[2] = {{makes, answers[0], sizeof answers[0], complaints[0],
	                                 sizeof complaints[0], -1, answer_not_run, nullptr},
	                                {talk, answers[1], sizeof answers[1], complaints[1],
	                                 sizeof complaints[1], -1, answer_not_run, nullptr}};
	const bool beside = run_program_asking(waits, &status, &why, questions, 2);
	expect(beside && status == 4, "beside: the program saw its question's file as it ran");
	expect(questions[0].ran == answer_taken && questions[0].status == 0,
	       "beside: the first question ran");
	expect(questions[1].ran == answer_taken && questions[1].status == 3 &&
	           strstr(answers[1], "answer") == answers[1] &&
	           strstr(complaints[1], "complaint") == complaints[1],
	       "beside: the second question answered");
	(void)remove("spawn-check.made");

	// Programs that cannot be started: the call says so, and why.
	char *missing[] = {const_cast<char *>("objstamp-no-such-program"), nullptr};
	why = nullptr;
	expect(!run_program(missing, &status, &why) && why != nullptr, "a missing program");
	FILE *fp = fopen("spawn-check.txt", "wb");
	expect(fp != nullptr && fclose(fp) == 0, "a plain file made");
	char *plain[] = {const_cast<char *>(".\\spawn-check.txt"), nullptr};
	why = nullptr;
	expect(!run_program(plain, &status, &why) && why != nullptr, "a plain file is no program");
	(void)remove("spawn-check.txt");
	fp = fopen("spawn-check.bat", "wb");
	expect(fp != nullptr && fputs("@exit 0\r\n", fp) >= 0 && fclose(fp) == 0,
	       "a batch file made");
	char *batch[] = {const_cast<char *>(".\\spawn-check.bat"), const_cast<char *>("a"),
	                 nullptr};
	why = nullptr;
	expect(!run_program(batch, &status, &why) && why != nullptr &&
	           strstr(why, "batch file") != nullptr,
	       "a batch file is refused");
	(void)remove("spawn-check.bat");

	if (failures == 0)
		(void)puts("ok");
	return failures == 0 ? 0 : 1;
}
