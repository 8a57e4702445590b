// SPDX-License-Identifier: MIT
// In-process: running a program as objstamp-cc does, with /bin/sh as the
// program. Exit statuses, a program ended by each signal passed on, signals
// this process was started ignoring kept ignored, a program's output sent
// to a file, and programs that cannot be started.

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

// Relative: with src/ on the include path, <spawn.h> would be this one.
#include "../src/spawn.h"

namespace
{

// A new file's name in the temporary directory, for mkstemp().
std::string temporary(const std::string &name)
{
	const char *dir = getenv("TMPDIR");
	return std::string(dir != nullptr && dir[0] != '\0' ? dir : "/tmp") + "/" + name +
	       "-XXXXXX";
}

// Runs sh -c SCRIPT; *status as run_program() gives it.
bool shell(const std::string &script, int *status, const char **why)
{
	std::vector<char *> argv = {const_cast<char *>("sh"), const_cast<char *>("-c"),
	                            const_cast<char *>(script.c_str()), nullptr};
	return run_program(argv.data(), status, why);
}

struct Status {
	const char *name;
	const char *script;
	int status;
};

void PrintTo(const Status &c, std::ostream *os)
{
	*os << c.name;
}

class Statuses : public ::testing::TestWithParam<Status>
{
};

TEST_P(Statuses, ComeBackAsTheProgramEnded)
{
	int status = -1;
	const char *why = nullptr;
	ASSERT_TRUE(shell(GetParam().script, &status, &why)) << why;
	EXPECT_EQ(status, GetParam().status);
	EXPECT_EQ(interruption(), 0);
}

INSTANTIATE_TEST_SUITE_P(Table, Statuses,
                         ::testing::Values(Status{"zero", "exit 0", 0}, Status{"one", "exit 1", 1},
                                           Status{"largest", "exit 255", 255},
                                           // Ended by a signal no one passed on.
                                           Status{"killed", "kill -KILL $$", 128 + SIGKILL},
                                           Status{"aborted", "kill -ABRT $$", 128 + SIGABRT}),
                         [](const auto &info) { return std::string(info.param.name); });

class PassedOn : public ::testing::TestWithParam<int>
{
};

// The signal sent to this process while the program runs reaches the
// program, which ends by it; this process only records it.
TEST_P(PassedOn, TheProgramEndsByTheSignalSentToThisProcess)
{
	const int signal = GetParam();
	int status = -1;
	const char *why = nullptr;
	const std::string script =
	    "kill -" + std::to_string(signal) + " $PPID; exec sleep 30 >/dev/null 2>&1";
	ASSERT_TRUE(shell(script, &status, &why)) << why;
	EXPECT_EQ(status, 128 + signal);
	EXPECT_EQ(interruption(), signal);
}

INSTANTIATE_TEST_SUITE_P(Signals, PassedOn, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const auto &info) {
	                         return std::string(info.param == SIGINT    ? "SIGINT"
	                                            : info.param == SIGTERM ? "SIGTERM"
	                                                                    : "SIGHUP");
                         });

// Started ignoring SIGINT (nohup, a background job), the program ignores it
// too, and the signal stops neither.
TEST(Ignored, SignalsIgnoredAtStartStayIgnored)
{
	ASSERT_NE(::signal(SIGINT, SIG_IGN), SIG_ERR);
	int status = -1;
	const char *why = nullptr;
	ASSERT_TRUE(shell("kill -INT $$; kill -INT $PPID; exit 7", &status, &why)) << why;
	EXPECT_EQ(status, 7);
	EXPECT_EQ(interruption(), 0);
}

TEST(Output, GoesToTheFileNamedAndErrorsToTheirs)
{
	std::string out = temporary("objstamp-spawn-out");
	std::string err = temporary("objstamp-spawn-err");
	const int out_fd = mkstemp(out.data());
	const int err_fd = mkstemp(err.data());
	ASSERT_GE(out_fd, 0);
	ASSERT_GE(err_fd, 0);
	(void)close(out_fd);
	(void)close(err_fd);
	std::vector<char *> argv = {const_cast<char *>("sh"), const_cast<char *>("-c"),
	                            const_cast<char *>("echo answer; echo complaint >&2; exit 3"),
	                            nullptr};
	int status = -1;
	const char *why = nullptr;
	ASSERT_TRUE(run_program_output(argv.data(), out.c_str(), err.c_str(), &status, &why))
	    << why;
	EXPECT_EQ(status, 3);
	std::stringstream got_out;
	std::stringstream got_err;
	got_out << std::ifstream(out).rdbuf();
	got_err << std::ifstream(err).rdbuf();
	EXPECT_EQ(got_out.str(), "answer\n");
	EXPECT_EQ(got_err.str(), "complaint\n");
	(void)remove(out.c_str());
	(void)remove(err.c_str());
}

// Questions asked beside a program run while it runs (the program here
// waits for the file its question makes), each answered in full, and the
// program's status is its own.
TEST(Beside, QuestionsRunWhileTheProgramRuns)
{
	std::string made = temporary("objstamp-spawn-beside");
	const int fd = mkstemp(made.data());
	ASSERT_GE(fd, 0);
	(void)close(fd);
	ASSERT_EQ(remove(made.c_str()), 0);
	const std::string wait = "i=0; while [ ! -e '" + made +
	                         "' ] && [ $i -lt 500 ]; do sleep 0.01; i=$((i+1)); done; "
	                         "[ -e '" +
	                         made + "' ] && exit 4";
	const std::string touch = "touch '" + made + "'; echo answer; echo complaint >&2";
	std::vector<char *> program = {const_cast<char *>("sh"), const_cast<char *>("-c"),
	                               const_cast<char *>(wait.c_str()), nullptr};
	std::vector<char *> first = {const_cast<char *>("sh"), const_cast<char *>("-c"),
	                             const_cast<char *>(touch.c_str()), nullptr};
	std::vector<char *> second = {const_cast<char *>("sh"), const_cast<char *>("-c"),
	                              const_cast<char *>("exit 2"), nullptr};
	char out[2][64];
	char err[2][64];
	ProgramQuestion questions[2] = {{first.data(), out[0], sizeof out[0], err[0], sizeof err[0],
	                                 -1, answer_not_run, nullptr},
	                                {second.data(), out[1], sizeof out[1], err[1],
	                                 sizeof err[1], -1, answer_not_run, nullptr}};
	int status = -1;
	const char *why = nullptr;
	ASSERT_TRUE(run_program_asking(program.data(), &status, &why, questions, 2)) << why;
	EXPECT_EQ(status, 4) << "the program did not see its question's file while it ran";
	EXPECT_EQ(questions[0].ran, answer_taken);
	EXPECT_STREQ(out[0], "answer\n");
	EXPECT_STREQ(err[0], "complaint\n");
	EXPECT_EQ(questions[1].ran, answer_taken);
	EXPECT_EQ(questions[1].status, 2);
	// A program that cannot start says why; its questions are still asked.
	char *missing[] = {const_cast<char *>("objstamp-no-such-program"), nullptr};
	why = nullptr;
	EXPECT_FALSE(run_program_asking(missing, &status, &why, questions, 2));
	EXPECT_STREQ(why, "No such file or directory");
	EXPECT_STREQ(out[0], "answer\n");
	(void)remove(made.c_str()); // made again by the second run's question
}

TEST(Unstartable, MissingOrNotExecutable)
{
	int status = -1;
	const char *why = nullptr;
	char *missing[] = {const_cast<char *>("objstamp-no-such-program"), nullptr};
	EXPECT_FALSE(run_program(missing, &status, &why));
	ASSERT_NE(why, nullptr);
	EXPECT_STREQ(why, "No such file or directory");

	std::string path = temporary("objstamp-spawn-plain");
	const int fd = mkstemp(path.data());
	ASSERT_GE(fd, 0);
	(void)close(fd);
	ASSERT_EQ(chmod(path.c_str(), 0644), 0);
	char *plain[] = {path.data(), nullptr};
	why = nullptr;
	EXPECT_FALSE(run_program(plain, &status, &why));
	ASSERT_NE(why, nullptr);
	EXPECT_STREQ(why, "Permission denied");
	(void)remove(path.c_str());
}

} // namespace
