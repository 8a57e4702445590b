// SPDX-License-Identifier: MIT
// In-process: the stamped copy of a toolchain's runtime, made from what a
// stand-in driver answers (-print-multi-directory and the files it would
// link), over toolchain trees made here, one multilib layout a row.

#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"
#include "platform.h"
#include "runtime.h"
#include "test_config.h"

namespace
{

namespace fs = std::filesystem;
using namespace harness;

const Bytes v5 = elf32_object(0x05000400, {{".text", shf_alloc | shf_execinstr}});
const Bytes other_v5 =
    elf32_object(0x05000200, {{".text", shf_alloc | shf_execinstr}, {".data", shf_alloc}});

// What the stand-in driver answers for the runtime's whereabouts.
void answer(const std::string &multilib, const std::string &libgcc, const std::string &libc)
{
	const std::string answers =
	    "-print-multi-directory=" + multilib + "|-print-libgcc-file-name=" + libgcc +
	    "|-print-file-name=libc.a=" + libc + "|-print-multi-lib=.;\nthumb/nofp;@mthumb\n" +
	    multilib + ";@mthumb@mfloat-abi=hard";
	setenv("STAND_IN_PRINT", answers.c_str(), 1);
}

Built runtime_archive(const std::string &first)
{
	return build_archive({{first, v5, true}, {"b.o", other_v5, true}}, Style::gnu);
}

// A toolchain whose lib/gcc/TARGET/VERSION/MULTILIB and TARGET/lib/MULTILIB
// hold what GCC's and newlib's do, beside files that are no runtime (the
// driver's programs, --specs files); crti.o in both, as the driver finds
// it first in lib/gcc. The C library's cpu-init/ holds what the A-profile
// specs name; the default multilib's directories hold another multilib's
// too, and GCC's its headers.
class Runtime : public ScratchDir
{
protected:
	fs::path gcc_dir;
	fs::path libc_dir;
	fs::path rt;

	void lay_out(const std::string &multilib)
	{
		const fs::path sub = multilib == "." ? fs::path() : fs::path(multilib);
		gcc_dir = dir / "tc/lib/gcc/arm-none-eabi/12.2.1" / sub;
		libc_dir = dir / "tc/arm-none-eabi/lib" / sub;
		fs::create_directories(gcc_dir);
		fs::create_directories(libc_dir);
		write_file(gcc_dir / "crti.o", v5);
		write_file(gcc_dir / "crtbegin.o", other_v5);
		write_file(gcc_dir / "libgcc.a", runtime_archive("_udivsi3.o").bytes);
		write_file(gcc_dir / "cc1", {'#', '!'});
		write_file(libc_dir / "crti.o", other_v5);
		write_file(libc_dir / "crt0.o", v5);
		write_file(libc_dir / "libc_nano.a", runtime_archive("printf.o").bytes);
		write_file(libc_dir / "libnosys.a", runtime_archive("_sbrk.o").bytes);
		write_file(libc_dir / "nano.specs", {'%'});
		fs::create_directories(libc_dir / "cpu-init");
		write_file(libc_dir / "cpu-init/rdimon-aem.o", v5);
		fs::create_directories(gcc_dir / "include");
		write_file(gcc_dir / "include/stdint.h", {'#'});
		if (multilib == ".") {
			fs::create_directories(libc_dir / "thumb/nofp");
			write_file(libc_dir / "thumb/nofp/libc.a",
			           runtime_archive("memset.o").bytes);
		}
		answer(multilib, (gcc_dir / "libgcc.a").string(), (libc_dir / "libc.a").string());
		write_file(libc_dir / "libc.a", runtime_archive("memcpy.o").bytes);
		rt = dir / "rt";
	}

	bool make(const char *driver = OBJSTAMP_STAND_IN)
	{
		said.clear();
		char *command[] = {const_cast<char *>(driver), const_cast<char *>("-mthumb"),
		                   const_cast<char *>("-mfloat-abi=hard")};
		return make_runtime(rt.c_str(), command, 3, collect);
	}

	// Where the copies of a multilib go.
	fs::path copies(const std::string &multilib) const
	{
		return multilib == "." ? rt : rt / multilib;
	}

	// The names in `d`, sorted.
	static std::vector<std::string> names_in(const fs::path &d)
	{
		std::vector<std::string> names;
		for (const auto &e : fs::directory_iterator(d))
			names.push_back(e.path().filename().string());
		std::sort(names.begin(), names.end());
		return names;
	}

	void TearDown() override
	{
		for (const char *name : {"STAND_IN_PRINT", "STAND_IN_MESSAGE", "STAND_IN_STATUS"})
			unsetenv(name);
		ScratchDir::TearDown();
	}
};

class Layouts : public Runtime, public ::testing::WithParamInterface<const char *>
{
};

TEST_P(Layouts, EveryStartfileAndLibraryStampedWhereDashBFindsIt)
{
	const std::string multilib = GetParam();
	lay_out(multilib);
	const Bytes libgcc = read_file(gcc_dir / "libgcc.a");
	ASSERT_TRUE(make()) << (said.empty() ? "" : said[0]);
	EXPECT_TRUE(said.empty()) << said[0];

	const fs::path to = copies(multilib);
	std::vector<std::string> expected = {
	    ".objstamp-flags", ".objstamp-sources", "cpu-init", "crt0.o",    "crtbegin.o", "crti.o",
	    "libc.a",          "libc_nano.a",       "libgcc.a", "libnosys.a"};
	if (multilib == ".")
		expected.insert(expected.begin(), ".objstamp-runtime");
	std::sort(expected.begin(), expected.end());
	EXPECT_EQ(names_in(to), expected) << "another multilib's or GCC's headers copied";
	EXPECT_TRUE(is_runtime_directory(rt.c_str()));
	EXPECT_TRUE(is_runtime_directory((rt.string() + "/").c_str()));
	EXPECT_EQ(read_file(to / "crti.o"), patched(v5)) << "crti.o is to be lib/gcc's";
	EXPECT_EQ(read_file(to / "crtbegin.o"), patched(other_v5));
	EXPECT_EQ(read_file(to / "crt0.o"), patched(v5));
	EXPECT_EQ(read_file(to / "cpu-init/rdimon-aem.o"), patched(v5));
	const Bytes sub = read_file(to / "cpu-init/.objstamp-sources");
	EXPECT_EQ(std::string(sub.begin(), sub.end()),
	          fs::canonical(libc_dir).string() + "/cpu-init/\n")
	    << "a directory GCC's side lacks is recorded";
	const Bytes flags = read_file(to / ".objstamp-flags");
	EXPECT_EQ(std::string(flags.begin(), flags.end()),
	          std::string(OBJSTAMP_STAND_IN) + "\n-mthumb\n-mfloat-abi=hard\n");
	const Bytes marker = read_file(rt / runtime_marker);
	EXPECT_NE(std::string(marker.begin(), marker.end()).find("\n" + multilib + "\n"),
	          std::string::npos)
	    << "the marker does not list the multilib";
	EXPECT_EQ(read_file(to / "libgcc.a"), runtime_archive("_udivsi3.o").stamped);
	EXPECT_EQ(read_file(to / "libc_nano.a"), runtime_archive("printf.o").stamped);
	EXPECT_EQ(read_file(gcc_dir / "libgcc.a"), libgcc) << "the toolchain's file changed";
	const Bytes sources = read_file(to / ".objstamp-sources");
	EXPECT_EQ(std::string(sources.begin(), sources.end()),
	          fs::canonical(gcc_dir).string() + "/\n" + fs::canonical(libc_dir).string() +
	              "/\n");
}

INSTANTIATE_TEST_SUITE_P(Multilibs, Layouts,
                         ::testing::Values(".", "thumb/v6-m/nofp", "thumb/v7e-m+fp/hard"),
                         [](const auto &info) {
	                         std::string name = info.param;
	                         for (char &c : name)
		                         c = isalnum(static_cast<unsigned char>(c)) != 0 ? c : '_';
	                         return name == "_" ? std::string("none") : name;
                         });

TEST_F(Runtime, RunAgainReplacesOnlyWhatChanged)
{
	lay_out("thumb/nofp");
	ASSERT_TRUE(make());
	const fs::path to = copies("thumb/nofp");
	FileIdentity crt0{};
	FileIdentity libc{};
	identify_file((to / "crt0.o").c_str(), &crt0);
	identify_file((to / "libc.a").c_str(), &libc);
	// The marker changes with the copies only: make links again after it.
	const std::string marker = (rt / runtime_marker).string();
	FileIdentity marked{};
	FileIdentity marked_again{};
	identify_file(marker.c_str(), &marked);
	ASSERT_TRUE(make());
	identify_file(marker.c_str(), &marked_again);
	EXPECT_TRUE(same_file_unchanged(marked, marked_again))
	    << "nothing changed, yet the marker did";

	// A new libgcc.a, with a later time; libnosys.a gone from the toolchain.
	fs::remove(gcc_dir / "libgcc.a");
	write_file(gcc_dir / "libgcc.a", runtime_archive("_divsi3.o").bytes);
	fs::last_write_time(gcc_dir / "libgcc.a",
	                    fs::last_write_time(gcc_dir / "crti.o") + std::chrono::seconds(5));
	fs::remove(libc_dir / "libnosys.a");
	ASSERT_TRUE(make()) << said[0];
	EXPECT_TRUE(said.empty());

	FileIdentity crt0_after{};
	FileIdentity libc_after{};
	identify_file((to / "crt0.o").c_str(), &crt0_after);
	identify_file((to / "libc.a").c_str(), &libc_after);
	EXPECT_TRUE(same_file_unchanged(crt0, crt0_after)) << "an unchanged copy was made again";
	EXPECT_TRUE(same_file_unchanged(libc, libc_after)) << "an unchanged copy was made again";
	EXPECT_EQ(read_file(to / "libgcc.a"), runtime_archive("_divsi3.o").stamped);
	EXPECT_FALSE(fs::exists(to / "libnosys.a")) << "a copy the toolchain no longer has stayed";
	identify_file(marker.c_str(), &marked_again);
	EXPECT_FALSE(same_file_unchanged(marked, marked_again)) << "copies changed, the marker not";
}

// Each refusal: one line, and nothing half-made left under a name the
// driver looks for.
struct Refusal {
	const char *name;
	void (*arrange)(Runtime *, const fs::path &dir);
	const char *driver;
	std::string line; // DIR for the scratch directory
};

void PrintTo(const Refusal &c, std::ostream *os)
{
	*os << c.name;
}

const std::vector<Refusal> &refusals()
{
	static const std::vector<Refusal> table = {
	    {"directory_holds_other_files",
	     [](Runtime *, const fs::path &d) {
		     fs::create_directories(d / "rt");
		     write_file(d / "rt/as", {'#', '!'});
	     },
	     OBJSTAMP_STAND_IN,
	     "DIR/rt: holds as, and objstamp-cc --runtime did not make it: under -B the driver "
	     "takes programs and --specs files from there too, so name a new or empty directory"},
	    {"clang", nullptr, "clang",
	     "clang: --runtime takes a GCC driver only: clang's -B moves the programs it runs, not "
	     "the runtime it links"},
	    {"driver_complains_of_the_flags",
	     [](Runtime *, const fs::path &) {
		     setenv("STAND_IN_MESSAGE", "error: unrecognized command-line option\n", 1);
	     },
	     OBJSTAMP_STAND_IN,
	     std::string(OBJSTAMP_STAND_IN) +
	         " -print-multi-directory: the driver did not take these flags, so the runtime "
	         "they link cannot be told"},
	    {"driver_fails", [](Runtime *, const fs::path &) { setenv("STAND_IN_STATUS", "1", 1); },
	     OBJSTAMP_STAND_IN,
	     std::string(OBJSTAMP_STAND_IN) +
	         " -print-multi-directory: the driver did not take these flags, so the runtime "
	         "they link cannot be told"},
	    {"no_c_library",
	     [](Runtime *, const fs::path &d) {
		     answer("thumb/nofp",
		            (d / "tc/lib/gcc/arm-none-eabi/12.2.1/thumb/nofp/libgcc.a").string(),
		            "libc.a");
	     },
	     OBJSTAMP_STAND_IN,
	     std::string(OBJSTAMP_STAND_IN) +
	         " finds no C library (libc.a) for these flags, so there is no runtime to copy"},
	    {"member_not_arm",
	     [](Runtime *, const fs::path &d) {
		     write_file(
		         d / "tc/arm-none-eabi/lib/thumb/nofp/libm.a",
		         build_archive({{"sin.o", v5, true},
		                        {"host.o", from_fixture("aarch64-none-elf.o"), false}},
		                       Style::gnu)
		             .bytes);
	     },
	     OBJSTAMP_STAND_IN,
	     "TC/arm-none-eabi/lib/thumb/nofp/libm.a(host.o): Not an ARM ELF object!"},
	};
	return table;
}

class Refusals : public Runtime, public ::testing::WithParamInterface<Refusal>
{
};

TEST_P(Refusals, OneLineAndNothingHalfMade)
{
	const Refusal &c = GetParam();
	lay_out("thumb/nofp");
	if (c.arrange != nullptr)
		c.arrange(this, dir);
	EXPECT_FALSE(make(c.driver));
	std::string line = c.line;
	for (const auto &[from, to] :
	     {std::pair<std::string, std::string>{"DIR", dir.string()},
	      std::pair<std::string, std::string>{"TC", fs::canonical(dir / "tc").string()}}) {
		const size_t at = line.find(from);
		if (at == 0)
			line.replace(at, from.size(), to);
	}
	ASSERT_EQ(said.size(), 1U) << (said.empty() ? "" : said[1]);
	EXPECT_EQ(said[0], line);
	const fs::path to = copies("thumb/nofp");
	if (fs::exists(to)) {
		for (const auto &name : names_in(to))
			EXPECT_TRUE(name.find(".objstamp-") == std::string::npos || name[0] == '.')
			    << name << " left half-made";
	}
	EXPECT_FALSE(fs::exists(to / "libm.a"));
}

INSTANTIATE_TEST_SUITE_P(Table, Refusals, ::testing::ValuesIn(refusals()),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
