// SPDX-License-Identifier: MIT
// End-to-end: objstamp-cc in front of the real ccache and clang. Where it
// may, objstamp-cc hands the compile to ccache with itself as ccache's
// prefix, so that the cache stores stamped objects, keyed apart from plain
// ones; where a setting of the user's would be overridden, it keeps to
// running ccache and stamping after it. Either way every object is stamped.

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"
#include "test_config.h"

namespace
{

namespace fs = std::filesystem;
using namespace harness;

// Why these rows cannot run here, or empty.
std::string ccache_unusable()
{
	if (OBJSTAMP_TEST_WINDOWS)
		return "no ccache here runs Windows programs";
	const char *const runner[] = OBJSTAMP_RUNNER;
	const char *first = runner[0];
	if (first != nullptr && std::strstr(first, "valgrind") == nullptr)
		return "ccache runs objstamp-cc as its prefix itself, without the emulator";
	if (!run_quietly({"ccache", "--version"}))
		return "ccache is not installed";
	return "";
}

class CompilerCache : public ScratchDir
{
protected:
	void SetUp() override
	{
		ScratchDir::SetUp();
		if (const std::string why = ccache_unusable(); !why.empty())
			GTEST_SKIP() << why;
		std::ofstream(dir / "x.c") << "int f(int x) { return x + 2; }\n";
		std::ofstream(dir / "prefix.sh")
		    << "#!/bin/sh\necho ran >>\"" << (dir / "prefix.ran").string()
		    << "\"\nexec \"$@\"\n";
		fs::permissions(dir / "prefix.sh", fs::perms(0755));
		self = fs::canonical(command_path("objstamp-cc")).string();
	}

	// objstamp-cc (or `program`, a copy of it) `words...` -c x.c -o `object`,
	// in a cache of this directory's, none of this machine's configuration
	// read; `settings` are more variables for ccache.
	Outcome compile(const std::vector<std::string> &words, const std::string &object,
	                const std::vector<std::string> &settings = {},
	                const std::string &program = {})
	{
		std::vector<std::string> env{"env",
		                             "-u",
		                             "XDG_CONFIG_HOME",
		                             "-u",
		                             "CCACHE_PREFIX",
		                             "-u",
		                             "CCACHE_EXTRAFILES",
		                             "HOME=" + dir.string(),
		                             "CCACHE_DIR=" + (dir / "cache").string(),
		                             "CCACHE_CONFIGPATH=" + (dir / "ccache.conf").string(),
		                             "CCACHE_CONFIGPATH2=" + (dir / "system.conf").string(),
		                             "CCACHE_LOGFILE=" + (dir / "log").string()};
		env.insert(env.end(), settings.begin(), settings.end());
		std::vector<std::string> args = words;
		for (const char *arg : {"--target=armv7a-none-eabi", "-c", "x.c", "-o"})
			args.emplace_back(arg);
		args.push_back(object);
		if (program.empty())
			return run_command("objstamp-cc", args, env, dir);
		env.push_back(program);
		env.insert(env.end(), args.begin(), args.end());
		Outcome got{};
		got.status = run_quietly(env, &got.out, dir) ? 0 : 1;
		return got;
	}

	// The EABI version `object` declares, from readelf.
	std::string version(const std::string &object)
	{
		std::string out;
		if (!run_quietly({OBJSTAMP_READELF, "-h", (dir / object).string()}, &out))
			return "unreadable";
		const std::size_t at = out.find("Version", out.find("Flags:"));
		return at == std::string::npos ? "none" : out.substr(at, 8);
	}

	// Whether ccache's log shows it running a command through `prefix`.
	bool ran_through(const std::string &prefix)
	{
		std::ifstream in(dir / "log");
		const std::string log((std::istreambuf_iterator<char>(in)), {});
		return log.find("Executing " + prefix + " ") != std::string::npos;
	}

	std::string self;
};

TEST_F(CompilerCache, StoresStampedObjectsKeyedApartFromPlainOnes)
{
	ASSERT_EQ(compile({"ccache", "clang"}, "a.o").status, 0);
	EXPECT_EQ(version("a.o"), "Version4");
	EXPECT_TRUE(ran_through(self)) << "ccache did not run objstamp-cc as its prefix";
	// A hit: served stamped, by ccache alone.
	fs::remove(dir / "log");
	ASSERT_EQ(compile({"ccache", "clang"}, "b.o").status, 0);
	EXPECT_EQ(version("b.o"), "Version4");
	EXPECT_FALSE(ran_through(self));
	// A plain ccache compile of the same command in the same cache misses,
	// and gets what clang makes; the stamped entry is still served after.
	const std::vector<std::string> plain{"env",
	                                     "HOME=" + dir.string(),
	                                     "CCACHE_DIR=" + (dir / "cache").string(),
	                                     "CCACHE_CONFIGPATH=" + (dir / "ccache.conf").string(),
	                                     "CCACHE_CONFIGPATH2=" + (dir / "system.conf").string(),
	                                     "ccache",
	                                     "clang",
	                                     "--target=armv7a-none-eabi",
	                                     "-c",
	                                     "x.c",
	                                     "-o",
	                                     "c.o"};
	ASSERT_TRUE(run_quietly(plain, nullptr, dir));
	EXPECT_EQ(version("c.o"), "Version5");
	ASSERT_EQ(compile({"ccache", "clang"}, "d.o").status, 0);
	EXPECT_EQ(version("d.o"), "Version4");
}

// ccache under a compiler's name, as its masquerade directories hold it:
// found on PATH, or named by its path.
TEST_F(CompilerCache, AMasqueradeLinkIsCcacheToo)
{
	std::string ccache;
	ASSERT_TRUE(run_quietly({"sh", "-c", "command -v ccache"}, &ccache));
	ccache.erase(ccache.find_last_not_of('\n') + 1);
	fs::create_directory(dir / "masquerade");
	fs::create_symlink(ccache, dir / "masquerade" / "clang");
	const std::string path =
	    "PATH=" + (dir / "masquerade").string() + ":" + std::getenv("PATH");
	ASSERT_EQ(compile({"clang"}, "a.o", {path}).status, 0);
	EXPECT_EQ(version("a.o"), "Version4");
	EXPECT_TRUE(ran_through(self));
	fs::remove(dir / "log");
	ASSERT_EQ(compile({(dir / "masquerade" / "clang").string()}, "b.o", {path}).status, 0);
	EXPECT_EQ(version("b.o"), "Version4");
}

// Each ccache setting that could break the hand-off: the object is stamped
// on a miss and on a hit, and handed over only where nothing of the user's
// is overridden.
struct Setting {
	const char *name;
	std::vector<std::string> variables; // "<dir>" stands for the scratch directory
	const char *configuration;          // a line of ccache.conf, or null
	bool handed;                        // ccache runs objstamp-cc as its prefix
	bool prefix_runs;                   // prefix.sh runs too
};

void PrintTo(const Setting &s, std::ostream *os)
{
	*os << s.name;
}

class CacheSettings : public CompilerCache, public ::testing::WithParamInterface<Setting>
{
};

TEST_P(CacheSettings, StampedOnAMissAndAHit)
{
	const Setting &s = GetParam();
	std::vector<std::string> variables;
	for (std::string v : s.variables) {
		for (std::size_t at; (at = v.find("<dir>")) != std::string::npos;)
			v.replace(at, 5, dir.string());
		variables.push_back(v);
	}
	if (s.configuration != nullptr) {
		std::string line = s.configuration;
		for (std::size_t at; (at = line.find("<dir>")) != std::string::npos;)
			line.replace(at, 5, dir.string());
		std::ofstream(dir / "ccache.conf") << line << "\n";
	}
	std::ofstream(dir / "extra") << "a file the user hashes\n";
	for (const char *object : {"a.o", "b.o"}) {
		const Outcome got = compile({"ccache", "clang"}, object, variables);
		ASSERT_EQ(got.status, 0) << got.err;
		EXPECT_EQ(got.err, "");
		EXPECT_EQ(version(object), "Version4") << object;
	}
	EXPECT_EQ(ran_through(self), s.handed);
	EXPECT_EQ(fs::exists(dir / "prefix.ran"), s.prefix_runs);
}

const Setting settings[] = {
    {"none", {}, nullptr, true, false},
    // Both variables replace what a configuration file sets.
    {"prefix_command_configured", {}, "prefix_command = <dir>/prefix.sh", false, true},
    {"extra_files_configured", {}, "extra_files_to_hash = <dir>/extra", false, false},
    // What the environment gives is kept: a prefix runs after objstamp-cc.
    {"prefix_in_the_environment", {"CCACHE_PREFIX=<dir>/prefix.sh"}, nullptr, true, true},
    {"extra_files_in_the_environment", {"CCACHE_EXTRAFILES=<dir>/extra"}, nullptr, true, false},
    {"depend_mode", {"CCACHE_DEPEND=1"}, nullptr, true, false},
    {"hard_link", {"CCACHE_HARDLINK=1"}, nullptr, true, false},
    {"file_clone", {"CCACHE_FILECLONE=1"}, nullptr, true, false},
    {"read_only", {"CCACHE_READONLY=1"}, nullptr, true, false},
    {"disabled", {"CCACHE_DISABLE=1"}, nullptr, true, false},
};

INSTANTIATE_TEST_SUITE_P(Each, CacheSettings, ::testing::ValuesIn(settings),
                         [](const auto &info) { return std::string(info.param.name); });

// A copy of objstamp-cc where ccache could not run it as its prefix (a
// space in its path: ccache splits the prefix at spaces) or where it finds
// no key: it runs ccache and stamps after it, as without the hand-off.
TEST_F(CompilerCache, WithoutAPrefixItCanUseItStampsAfterCcache)
{
	for (const std::string place : {"with space", "no key"}) {
		const fs::path copy_dir = dir / place;
		fs::create_directory(copy_dir);
		const fs::path copy = copy_dir / "objstamp-cc";
		fs::copy_file(command_path("objstamp-cc"), copy);
		fs::permissions(copy, fs::perms(0755));
		if (place == "with space")
			fs::copy_file(fs::path(self).parent_path() / "objstamp-ccache-key",
			              copy_dir / "objstamp-ccache-key");
		const std::string object = place == "with space" ? "a.o" : "b.o";
		const Outcome got = compile({"ccache", "clang"}, object, {}, copy.string());
		ASSERT_EQ(got.status, 0) << place;
		EXPECT_EQ(version(object), "Version4") << place;
		EXPECT_FALSE(ran_through(copy.string())) << place;
	}
}

// Reached through a symbolic link with no key beside it, as a link in
// /usr/local/bin to an unpacked release: it hands over as the file it is.
TEST_F(CompilerCache, ALinkToItHandsOverAsTheFileItIs)
{
	fs::create_directory(dir / "bin");
	fs::create_symlink(self, dir / "bin" / "objstamp-cc");
	ASSERT_EQ(
	    compile({"ccache", "clang"}, "a.o", {}, (dir / "bin" / "objstamp-cc").string()).status,
	    0);
	EXPECT_EQ(version("a.o"), "Version4");
	EXPECT_TRUE(ran_through(self));
}

// A configuration file that ccache does not read, here the default places
// where CCACHE_CONFIGPATH names another, stops nothing: ccache never runs
// the prefix_command they set.
TEST_F(CompilerCache, FilesCcacheDoesNotReadStopNothing)
{
	for (const fs::path &place : {dir / ".ccache", dir / ".config" / "ccache"}) {
		fs::create_directories(place);
		std::ofstream(place / "ccache.conf")
		    << "prefix_command = " << (dir / "prefix.sh").string() << "\n";
	}
	ASSERT_EQ(compile({"ccache", "clang"}, "a.o").status, 0);
	EXPECT_EQ(version("a.o"), "Version4");
	EXPECT_TRUE(ran_through(self));
	EXPECT_FALSE(fs::exists(dir / "prefix.ran"));
}

// A link through ccache is checked once, by the prefix.
TEST_F(CompilerCache, ALinkIsCheckedOnce)
{
	write_file(dir / "v5.o", from_fixture("armv7a-none-eabi.o"));
	const Outcome got =
	    run_command("objstamp-cc",
	                {"ccache", "clang", "--target=armv7a-none-eabi", "-nostdlib",
	                 "-fuse-ld=lld", "-Wl,-e,0", "v5.o", "-o", "app"},
	                {"env", "HOME=" + dir.string(), "CCACHE_DIR=" + (dir / "cache").string(),
	                 "CCACHE_CONFIGPATH=" + (dir / "ccache.conf").string(),
	                 "CCACHE_CONFIGPATH2=" + (dir / "system.conf").string()},
	                dir);
	EXPECT_EQ(got.status, 1);
	EXPECT_EQ(got.err, "objstamp-cc: v5.o: EABI version 5, not 4: stamp it with objstamp, or "
	                   "compile it through objstamp-cc\n");
	EXPECT_FALSE(fs::exists(dir / "app"));
}

} // namespace
