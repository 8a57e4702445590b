// SPDX-License-Identifier: MIT
#include "harness.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>

#include "test_config.h"

namespace harness
{

namespace fs = std::filesystem;

// Runs commands under test as child processes and hands back their exit status, output and error
// text. The run functions build one argument vector from the wrapper, the optional runner and the
// binary, and end in spawn, which redirects the child into temporary files, waits through
// wait_bounded and reads the files once the child has ended. A run that cannot start or overstays
// its limit is a non-fatal test failure, so the caller still gets an Outcome. The other helpers
// decide which wrappers can work here, read and write whole files, and give each test a scratch
// directory.
std::string open_failed(const std::string &path)
{
	return path + " open failed\n";
}

std::string read_failed(const std::string &path)
{
	return path + " read failed\n";
}

std::string write_failed(const std::string &path)
{
	return path + " write failed\n";
}

namespace
{

// A file that cannot be opened gives an empty string, not an error, because the stream iterator
// then equals the end iterator at once. first_child relies on this for a process that has already
// gone.
std::string slurp(const fs::path &path)
{
	std::ifstream in(path, std::ios::binary);
	return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool is_closed(const std::vector<int> &closed, int fd)
{
	return std::find(closed.begin(), closed.end(), fd) != closed.end();
}

// A command that hangs (on a FIFO, say) must fail its row, not the suite.
constexpr int run_seconds = 60;

// What is waiting in the pipe now; false once it is at its end.
bool drain(int fd, std::string *into)
{
	char buffer[4096];
	for (;;) {
		const ssize_t got = read(fd, buffer, sizeof buffer);
		if (got > 0)
			into->append(buffer, static_cast<std::size_t>(got));
		else if (got < 0 && errno == EINTR)
			continue;
		else
			return got < 0 && errno == EAGAIN;
	}
}

// The exit status, or 128 + the signal; a run past the limit is killed and
// fails the test. The pipes are emptied meanwhile, so that a command with
// much to say never waits on them, and once more after it ends: what it
// wrote is in them by then. A daemon it started may hold them open, so their
// end is not waited for.
int wait_bounded(pid_t pid, const std::vector<std::string> &argv, const int fds[2],
                 std::string *texts[2])
{
	const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(run_seconds);
	bool killed = false;
	bool open[2] = {true, true};
	int status = 0;
	for (;;) {
		const pid_t done = waitpid(pid, &status, WNOHANG);
		if (done == pid)
			break;
		if (done < 0 && errno != EINTR)
			return -1;
		if (!killed && std::chrono::steady_clock::now() > deadline) {
			kill(pid, SIGKILL);
			killed = true;
			ADD_FAILURE() << argv.back() << ": still running after " << run_seconds
			              << " s; killed";
		}
		pollfd polled[2] = {{fds[0], POLLIN, 0}, {fds[1], POLLIN, 0}};
		for (int i = 0; i < 2; ++i)
			if (!open[i])
				polled[i].fd = -1;
		if (poll(polled, 2, 1) > 0)
			for (int i = 0; i < 2; ++i)
				if (open[i] && polled[i].revents != 0)
					open[i] = drain(fds[i], texts[i]);
	}
	for (int i = 0; i < 2; ++i)
		if (open[i])
			drain(fds[i], texts[i]);
	return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Spawns argv in cwd (if given) with stdin from /dev/null and stdout and
// stderr sent to pipes, except for the descriptors in `closed`. Pipes, not
// files: a full or cleaned-out temporary directory cannot lose what the
// command said.
Outcome spawn(const std::vector<std::string> &argv, const fs::path &cwd = {},
              const std::vector<int> &closed = {},
              const std::function<void(pid_t)> &while_running = {})
{
	Outcome result{"", "", -1};
	int out_pipe[2];
	int err_pipe[2];
	if (pipe2(out_pipe, O_CLOEXEC) != 0) {
		ADD_FAILURE() << "pipe failed";
		return result;
	}
	if (pipe2(err_pipe, O_CLOEXEC) != 0) {
		close(out_pipe[0]);
		close(out_pipe[1]);
		ADD_FAILURE() << "pipe failed";
		return result;
	}

	std::vector<char *> cargv;
	cargv.reserve(argv.size() + 1);
	for (const std::string &arg : argv)
		cargv.push_back(const_cast<char *>(arg.c_str()));
	cargv.push_back(nullptr);

	// The pipes' own descriptors close on exec, so none stands in for a
	// closed one.
	posix_spawn_file_actions_t actions;
	posix_spawn_file_actions_init(&actions);
	const int targets[3] = {-1, out_pipe[1], err_pipe[1]};
	for (int fd = 0; fd <= 2; ++fd) {
		if (is_closed(closed, fd))
			posix_spawn_file_actions_addclose(&actions, fd);
		else if (fd == 0)
			posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
		else
			posix_spawn_file_actions_adddup2(&actions, targets[fd], fd);
	}
	if (!cwd.empty())
		posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
	pid_t pid = 0;
	const int rc = posix_spawnp(&pid, cargv[0], &actions, nullptr, cargv.data(), environ);
	posix_spawn_file_actions_destroy(&actions);
	close(out_pipe[1]);
	close(err_pipe[1]);
	const int fds[2] = {out_pipe[0], err_pipe[0]};
	for (const int fd : fds)
		fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);

	if (rc != 0) {
		ADD_FAILURE() << "cannot start " << argv[0];
	} else {
		if (while_running)
			while_running(pid);
		std::string *texts[2] = {&result.out, &result.err};
		result.status = wait_bounded(pid, argv, fds, texts);
	}
	close(out_pipe[0]);
	close(err_pipe[0]);
	return result;
}

// The wrapper, then the command under test (an emulator may come first).
std::vector<std::string> command_line(const std::string &name,
                                      const std::vector<std::string> &wrapper)
{
	// With the wrapper {strace, -f} and a runner of one word, emu, the result is strace -f emu
	// BINDIR/objstamp. The binary has to stay last: run_command_copy replaces that word.
	std::vector<std::string> argv = wrapper;
	const char *const runner[] = OBJSTAMP_RUNNER; // ends in nullptr
	for (const char *const *word = runner; *word != nullptr; ++word)
		argv.emplace_back(*word);
	argv.push_back(command_path(name).string());
	return argv;
}

} // namespace

fs::path command_path(const std::string &name)
{
	return fs::path(OBJSTAMP_BIN_DIR) / (name + OBJSTAMP_EXE_SUFFIX);
}

Outcome run_command(const std::string &name, const std::vector<std::string> &args,
                    const std::vector<std::string> &wrapper, const fs::path &cwd)
{
	// The empty function tests false in spawn, so nothing is called while the command runs.
	return run_command_meanwhile(name, args, wrapper, cwd, {});
}

Outcome run_command_meanwhile(const std::string &name, const std::vector<std::string> &args,
                              const std::vector<std::string> &wrapper, const fs::path &cwd,
                              const std::function<void(pid_t)> &meanwhile)
{
	std::vector<std::string> argv = command_line(name, wrapper);
	argv.insert(argv.end(), args.begin(), args.end());
	return spawn(argv, cwd, {}, meanwhile);
}

bool wait_until(const std::function<bool()> &ready)
{
	// The condition is tested before the clock, so one that already holds returns true without any
	// sleep.
	const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(run_seconds);
	while (!ready()) {
		if (std::chrono::steady_clock::now() > deadline)
			return false;
		usleep(1000);
	}
	return true;
}

pid_t first_child(pid_t pid)
{
	// Linux lists here the children started by the main thread, parted by spaces. For "4242 4250 "
	// stol stops at the first space and gives 4242; an empty list gives -1.
	const std::string children =
	    slurp("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
	return children.empty() ? -1 : static_cast<pid_t>(std::stol(children));
}

Outcome run_command_interrupted(const std::string &name, const std::vector<std::string> &args,
                                const fs::path &cwd, const fs::path &ready, int signal)
{
	// The expectation is non-fatal, so the signal is sent even when `ready` never appears.
	return run_command_meanwhile(name, args, {}, cwd, [&](pid_t pid) {
		EXPECT_TRUE(wait_until([&] { return fs::exists(ready); }))
		    << "the compiler never got going";
		kill(pid, signal);
	});
}

Outcome run_objstamp(const std::vector<std::string> &args, const std::vector<std::string> &wrapper,
                     const fs::path &cwd)
{
	return run_command("objstamp", args, wrapper, cwd);
}

Outcome run_objstamp_closing(const std::vector<int> &closed, const std::vector<std::string> &args)
{
	std::vector<std::string> argv = command_line("objstamp", {});
	argv.insert(argv.end(), args.begin(), args.end());
	return spawn(argv, {}, closed);
}

Outcome run_objstamp_copy(const fs::path &dir, const std::vector<std::string> &args,
                          const std::vector<std::string> &wrapper)
{
	return run_command_copy(dir, "objstamp", args, wrapper);
}

Outcome run_command_copy(const fs::path &dir, const std::string &name,
                         const std::vector<std::string> &args,
                         const std::vector<std::string> &wrapper)
{
	std::vector<std::string> argv = command_line(name, wrapper);
	// The command's last word is the binary; any before it run it.
	const fs::path copy = dir / fs::path(argv.back()).filename();
	// Overwriting lets one test run the command from the same directory more than once. A copy
	// that fails throws.
	fs::copy_file(argv.back(), copy, fs::copy_options::overwrite_existing);
	// The binary must be executable by every user, since the wrapper may switch to another one
	// before it is started.
	fs::permissions(copy, fs::perms(0755));
	argv.back() = copy.string();
	argv.insert(argv.end(), args.begin(), args.end());
	return spawn(argv);
}

std::string under_wine()
{
	return OBJSTAMP_TEST_WINDOWS ? "the command under test is a Windows build run under wine"
	                             : "";
}

namespace
{
constexpr uid_t nobody = 65534;

// Why the dropped user (nobody, in no group) cannot reach `dir`: the first
// directory on its path that it may not search. Empty if it can.
std::string closed_to_nobody(const fs::path &dir)
{
	fs::path at;
	for (const fs::path &part : fs::absolute(dir)) {
		at /= part;
		struct stat st {
		};
		if (stat(at.c_str(), &st) != 0)
			return at.string() + " cannot be looked at";
		const mode_t search = st.st_uid == nobody   ? S_IXUSR
		                      : st.st_gid == nobody ? S_IXGRP
		                                            : S_IXOTH;
		if ((st.st_mode & search) == 0) {
			char mode[8];
			(void)std::snprintf(mode, sizeof mode, "%04o",
			                    static_cast<unsigned>(st.st_mode & 07777));
			return at.string() + " is mode " + mode;
		}
	}
	return "";
}
} // namespace

std::string unprivileged(std::vector<std::string> *wrapper, fs::path *dir)
{
	if (geteuid() != 0)
		return "";
	if (std::string why = under_wine(); !why.empty())
		return why + ": cannot drop privileges with setpriv";
	if (access(OBJSTAMP_SETPRIV, X_OK) != 0)
		return "running as root and setpriv is missing: cannot drop privileges";
	// The scratch directory, still empty, moves to where the dropped user
	// can reach it, if it cannot where it is (a TMPDIR in a closed home).
	std::string why = closed_to_nobody(*dir);
	if (!why.empty()) {
		std::string closed =
		    "the scratch directory " + dir->string() + " is closed to nobody (" + why + ")";
		for (const char *root : {"/tmp", "/var/tmp", "/dev/shm"}) {
			if (std::string also = closed_to_nobody(root); !also.empty()) {
				closed += ", and so is " + std::string(root) + " (" + also + ")";
				continue;
			}
			std::string templ = (fs::path(root) / "objstamp-test.XXXXXX").string();
			if (mkdtemp(templ.data()) == nullptr || chmod(templ.c_str(), 0755) != 0)
				return closed + ", and " + root + " takes no new directory";
			std::error_code ignored;
			fs::remove(*dir, ignored);
			*dir = templ;
			why.clear();
			break;
		}
		if (!why.empty())
			return closed + ": cannot drop privileges";
	}
	*wrapper = {OBJSTAMP_SETPRIV, "--reuid=65534", "--regid=65534", "--clear-groups"};
	return "";
}

std::string strace_unusable()
{
	if (std::string why = under_wine(); !why.empty())
		return why;
	if (std::string(OBJSTAMP_STRACE).empty() || access(OBJSTAMP_STRACE, X_OK) != 0)
		return "strace is not installed";
	if (!run_quietly({OBJSTAMP_STRACE, "-o", "/dev/null", "true"}))
		return "strace cannot trace here (no ptrace)";
	return "";
}

std::vector<std::string> strace_on(const fs::path &file, const std::vector<std::string> &options)
{
	// LeakSanitizer cannot run under ptrace; the rest of a sanitized build can.
	std::vector<std::string> argv = {OBJSTAMP_STRACE, "-E", "ASAN_OPTIONS=detect_leaks=0", "-P",
	                                 file.string()};
	// The caller's options follow -P, and the command under test goes after them, so the last
	// option must already have its value.
	argv.insert(argv.end(), options.begin(), options.end());
	return argv;
}

bool run_quietly(const std::vector<std::string> &argv, std::string *out, const fs::path &cwd)
{
	// The words run as given, with no runner put in front. The output is handed over even when the
	// program fails.
	const Outcome result = spawn(argv, cwd);
	if (out != nullptr)
		*out = result.out;
	return result.status == 0;
}

void expect_no_copy_left(const fs::path &dir)
{
	for (const auto &entry : fs::directory_iterator(dir))
		EXPECT_EQ(entry.path().filename().string().find("objstamp-"), std::string::npos)
		    << "left behind: " << entry.path();
}

fs::path temp_root()
{
	const char *tmp = std::getenv("TMPDIR");
	if (tmp == nullptr || *tmp == '\0')
		return "/tmp";
	return tmp;
}

Bytes read_file(const fs::path &path)
{
	const std::string text = slurp(path);
	return {text.begin(), text.end()};
}

Bytes read_file_part(const fs::path &path, std::uint64_t offset, std::size_t length)
{
	std::ifstream in(path, std::ios::binary);
	in.seekg(static_cast<std::streamoff>(offset));
	Bytes bytes(length);
	in.read(reinterpret_cast<char *>(bytes.data()), static_cast<std::streamsize>(length));
	// Cuts the buffer to what was read: 4 bytes asked for at offset 8 of a 10-byte file give 2. A
	// missing file, or an offset past the end, gives none.
	bytes.resize(static_cast<std::size_t>(in.gcount()));
	return bytes;
}

void write_file(const fs::path &path, const Bytes &bytes)
{
	std::ofstream out(path, std::ios::binary | std::ios::trunc);
	out.write(reinterpret_cast<const char *>(bytes.data()),
	          static_cast<std::streamsize>(bytes.size()));
	// A fatal assertion leaves only this function, so the calling test goes on after a failed
	// write.
	ASSERT_TRUE(out.good()) << "cannot write " << path;
}

Bytes from_fixture(const std::string &name)
{
	return read_file(fs::path(OBJSTAMP_FIXTURE_DIR) / name);
}

void ScratchDir::SetUp()
{
	// mkdtemp fills in the X's in place, so `dir` may be set only after it has succeeded.
	std::string templ = (temp_root() / "objstamp-test.XXXXXX").string();
	ASSERT_NE(mkdtemp(templ.data()), nullptr);
	dir = templ;
	// Tests that drop privileges must still reach the files inside (where
	// they can reach the directory at all: see unprivileged()).
	ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
}

void ScratchDir::TearDown()
{
	// The overload with an error code does not throw, so a leftover file cannot fail a test that
	// passed. If SetUp stopped early `dir` is empty, and nothing is removed.
	std::error_code ignored;
	fs::remove_all(dir, ignored);
}

} // namespace harness
