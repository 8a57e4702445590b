// SPDX-License-Identifier: MIT
// Runs the real objstamp on real files and reports what a caller would see.
#ifndef OBJSTAMP_TEST_HARNESS_H
#define OBJSTAMP_TEST_HARNESS_H

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_bytes.h"

namespace harness
{

struct Outcome {
	std::string out;
	std::string err;
	int status; // exit status, or 128 + signal number
};

// Runs `wrapper... objstamp args...`, stdin from /dev/null. The wrapper
// (strace, setpriv) goes in front of the emulator, if objstamp needs one.
Outcome run_objstamp(const std::vector<std::string> &args,
                     const std::vector<std::string> &wrapper = {},
                     const std::filesystem::path &cwd = {});

// Runs another command of the build under test ("objstamp-ar") the same way.
Outcome run_command(const std::string &name, const std::vector<std::string> &args,
                    const std::vector<std::string> &wrapper = {},
                    const std::filesystem::path &cwd = {});

// The same, but once the file `ready` exists sends the command `signal`, to
// it alone.
Outcome run_command_interrupted(const std::string &name, const std::vector<std::string> &args,
                                const std::filesystem::path &cwd,
                                const std::filesystem::path &ready, int signal);

// The same with a wrapper, calling `meanwhile` with the process id of what
// it started (the wrapper's, if there is one) while it runs.
Outcome run_command_meanwhile(const std::string &name, const std::vector<std::string> &args,
                              const std::vector<std::string> &wrapper,
                              const std::filesystem::path &cwd,
                              const std::function<void(pid_t)> &meanwhile);

// Waits, within the bound every run has, until `ready` holds; false if it
// never did.
bool wait_until(const std::function<bool()> &ready);

// The process that `pid` started, such as what strace traces; -1 if none.
pid_t first_child(pid_t pid);

// Where that command's binary is.
std::filesystem::path command_path(const std::string &name);

// The same with the descriptors in `closed` (of 0, 1 and 2) closed instead.
Outcome run_objstamp_closing(const std::vector<int> &closed, const std::vector<std::string> &args);

// The same, but from a copy of objstamp placed in `dir`: a user that the test
// switches to may not be able to enter the build tree.
Outcome run_objstamp_copy(const std::filesystem::path &dir, const std::vector<std::string> &args,
                          const std::vector<std::string> &wrapper);
Outcome run_command_copy(const std::filesystem::path &dir, const std::string &name,
                         const std::vector<std::string> &args,
                         const std::vector<std::string> &wrapper);

// Non-empty, the reason to give, when the command under test is a Windows
// build run under wine: Linux tools (strace, setpriv) cannot wrap it.
std::string under_wine();

// Root may open any file for writing: as root, sets *wrapper to setpriv to
// nobody, and moves *dir, an empty scratch directory, where nobody can reach
// it along its whole path if it cannot where it is. Empty when the command
// can run unprivileged, else why not.
std::string unprivileged(std::vector<std::string> *wrapper, std::filesystem::path *dir);

// Why strace cannot inject faults or count I/O here; empty when it can.
std::string strace_unusable();

// strace and its options, to go in front of objstamp, acting on `file` only.
std::vector<std::string> strace_on(const std::filesystem::path &file,
                                   const std::vector<std::string> &options);

// Runs any program; true when it exits 0.
bool run_quietly(const std::vector<std::string> &argv, std::string *out = nullptr,
                 const std::filesystem::path &cwd = {});

// Fails the test for each file in `dir` that objstamp-cc's private copies
// are named like ("...objstamp-XXXXXX").
void expect_no_copy_left(const std::filesystem::path &dir);

// Where scratch files go: $TMPDIR, or /tmp.
std::filesystem::path temp_root();

Bytes read_file(const std::filesystem::path &path);
// `length` bytes from `offset`, or fewer where the file ends.
Bytes read_file_part(const std::filesystem::path &path, std::uint64_t offset, std::size_t length);
void write_file(const std::filesystem::path &path, const Bytes &bytes);

// The bytes of an object compiled by the build, e.g. "armv7a-none-eabi.o".
Bytes from_fixture(const std::string &name);

// The messages the command prints.
std::string open_failed(const std::string &path);
std::string read_failed(const std::string &path);
std::string write_failed(const std::string &path);
// Inline, so that each is made before the test tables that use it in
// every file that includes this one.
inline const std::string usage_text =
    "Usage:\tobjstamp file.o\n\tswitches EABI version of compiled object file\n";
inline const std::string not_elf = "Not an ELF object\n";
inline const std::string not_arm = "Not an ARM ELF object!\n";
inline const std::string truncated = "Truncated ELF header\n";
inline const std::string already = "Already EABI 4!\n";

// The lines an in-process module hands its caller (the link check's, the
// stamped runtime's): collect() keeps each in `said`.
inline std::vector<std::string> said;
inline void collect(const char *line)
{
	said.emplace_back(line);
}

// Each test gets a fresh directory that everyone may enter.
class ScratchDir : public ::testing::Test
{
protected:
	void SetUp() override;
	void TearDown() override;
	std::filesystem::path dir;
};

} // namespace harness

#endif
