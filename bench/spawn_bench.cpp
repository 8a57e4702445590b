// SPDX-License-Identifier: MIT
// Spawns several commands in turn, many rounds over, in a shuffled order,
// and reports the median wall time of each run relative to the others.
// Before every run the flags word of the object is reset to EABI 5, so each
// command does the real work, and afterwards it must read EABI 4 (except for
// the two baselines, named "limit", the spawn limit, and "floor", the exec
// floor, which patch nothing).
// Ratios are to both baselines, to the fastest command that is neither a
// baseline nor named objstamp* or stream*, and, for objstamp-SUFFIX, to its
// stream floor: the command named stream-SUFFIX, or for a longer suffix
// (objstamp-musl-release) the longest leading part of it that has one.
//
// usage: spawn_bench FILE ROUNDS NAME ARGV... [-- NAME ARGV...]...

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace
{

struct Candidate {
	std::string name;
	std::vector<char *> argv;
	std::vector<double> micros;
};

bool set_flags(const char *file, const unsigned char (&word)[4])
{
	const int fd = open(file, O_WRONLY);
	if (fd < 0)
		return false;
	const bool ok = pwrite(fd, word, 4, 36) == 4;
	return close(fd) == 0 && ok;
}

bool flags_are(const char *file, const unsigned char (&word)[4])
{
	unsigned char got[4] = {};
	const int fd = open(file, O_RDONLY);
	if (fd < 0)
		return false;
	const bool ok = pread(fd, got, 4, 36) == 4;
	close(fd);
	return ok && std::memcmp(got, word, 4) == 0;
}

double now_micros()
{
	timespec ts{};
	clock_gettime(CLOCK_MONOTONIC, &ts);
	return static_cast<double>(ts.tv_sec) * 1e6 + static_cast<double>(ts.tv_nsec) / 1e3;
}

bool is_baseline(const std::string &name)
{
	return name == "floor" || name == "limit";
}

bool starts_with(const std::string &s, const char *prefix)
{
	return s.rfind(prefix, 0) == 0;
}

double median(std::vector<double> v)
{
	std::sort(v.begin(), v.end());
	return v[v.size() / 2];
}

} // namespace

int main(int argc, char *argv[])
{
	if (argc < 5) {
		(void)std::fprintf(
		    stderr, "usage: spawn_bench FILE ROUNDS NAME ARGV... [-- NAME ARGV...]...\n");
		return 2;
	}
	const char *file = argv[1];
	char *end = nullptr;
	const long rounds = std::strtol(argv[2], &end, 10);
	if (*end != '\0' || rounds < 1) {
		(void)std::fprintf(stderr, "spawn_bench: ROUNDS must be a positive number\n");
		return 2;
	}
	std::vector<Candidate> candidates;
	for (int i = 3; i < argc; ++i) {
		if (std::strcmp(argv[i], "--") == 0)
			continue;
		Candidate c{argv[i], {}, {}};
		while (i + 1 < argc && std::strcmp(argv[i + 1], "--") != 0)
			c.argv.push_back(argv[++i]);
		c.argv.push_back(nullptr);
		candidates.push_back(c);
	}

	const unsigned char eabi5[4] = {0, 0, 0, 5};
	const unsigned char eabi4[4] = {0, 0, 0, 4};
	const long warmup = rounds / 10 + 1;
	// Interleaved, in an order shuffled anew each round: drift in the
	// machine's load falls on every command alike, and no command always
	// runs right after the same other one and pays for its teardown.
	std::vector<std::size_t> order(candidates.size());
	std::iota(order.begin(), order.end(), std::size_t{0});
	std::mt19937 shuffler(std::random_device{}());
	for (long round = -warmup; round < rounds; ++round) {
		std::shuffle(order.begin(), order.end(), shuffler);
		for (const std::size_t k : order) {
			Candidate &c = candidates[k];
			if (!set_flags(file, eabi5)) {
				std::perror(file);
				return 1;
			}
			pid_t pid = 0;
			int status = 0;
			const double start = now_micros();
			if (posix_spawnp(&pid, c.argv[0], nullptr, nullptr, c.argv.data(),
			                 environ) != 0 ||
			    waitpid(pid, &status, 0) != pid) {
				(void)std::fprintf(stderr, "%s: cannot run\n", c.name.c_str());
				return 1;
			}
			const double elapsed = now_micros() - start;
			if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
			    (!is_baseline(c.name) && !flags_are(file, eabi4))) {
				(void)std::fprintf(stderr, "%s: did not patch the file\n",
				                   c.name.c_str());
				return 1;
			}
			if (round >= 0)
				c.micros.push_back(elapsed);
		}
	}

	double limit = 0;
	double floor = 0;
	double fastest_other = 0;
	for (const Candidate &c : candidates) {
		const double m = median(c.micros);
		if (c.name == "limit")
			limit = m;
		else if (c.name == "floor")
			floor = m;
		else if (!starts_with(c.name, "objstamp") && !starts_with(c.name, "stream") &&
		         (fastest_other == 0 || m < fastest_other))
			fastest_other = m;
	}
	// The stream floor an objstamp build is measured against.
	const auto stream_floor = [&](const std::string &name) {
		if (!starts_with(name, "objstamp"))
			return 0.0;
		for (std::string suffix = name.substr(8);;) {
			for (const Candidate &c : candidates)
				if (c.name == "stream" + suffix)
					return median(c.micros);
			const std::size_t cut = suffix.rfind('-');
			if (suffix.empty() || cut == std::string::npos)
				return 0.0;
			suffix.erase(cut);
		}
	};
	const auto ratio = [](double m, double base) { return base > 0 ? m / base : 0.0; };
	std::printf("%-22s %12s %9s %9s %14s %9s\n", "command", "median (us)", "x limit", "x floor",
	            "x fastest alt", "x stream");
	for (const Candidate &c : candidates) {
		const double m = median(c.micros);
		char stream[32] = "-";
		if (const double f = stream_floor(c.name); f > 0)
			(void)std::snprintf(stream, sizeof stream, "%.3f", m / f);
		std::printf("%-22s %12.1f %9.3f %9.3f %14.3f %9s\n", c.name.c_str(), m,
		            ratio(m, limit), ratio(m, floor), ratio(m, fastest_other), stream);
	}
	return 0;
}
