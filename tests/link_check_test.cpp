// SPDX-License-Identifier: MIT
// In-process: what a link or an archive step reads, as the command reader
// and the link check find it, over one table of command lines run in a
// directory of small objects and archives made here.

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "compile_command.h"
#include "harness.h"
#include "link_check.h"

namespace
{

namespace fs = std::filesystem;
using namespace harness;

std::vector<std::string> said;

void collect(const char *line)
{
	said.emplace_back(line);
}

struct LinkCheckCase {
	const char *name;
	const char *program;
	std::vector<std::string> args;
	std::vector<std::string> lines; // what the check says, in order
	bool passes;
};

void PrintTo(const LinkCheckCase &c, std::ostream *os)
{
	*os << c.name;
}

const Bytes code = elf32_object(0x05000000, {{".text", shf_alloc | shf_execinstr}});

Bytes with_flags(Bytes object, std::uint32_t flags)
{
	for (std::size_t k = 0; k < 4; ++k)
		object[36 + k] = static_cast<unsigned char>(flags >> (8 * k));
	return object;
}

// The files every row runs among.
void make_files()
{
	const Bytes v4 = with_flags(code, 0x04000000);
	const Bytes v5 = code;
	write_file("v4.o", v4);
	write_file("v5.o", v5);
	write_file("real5.o", from_fixture("armv7a-none-eabi.o"));
	write_file("real4.o", patched(from_fixture("armv7a-none-eabi.o")));
	write_file("data0.o", elf32_object(0, {{".data", shf_alloc}, {".rodata", shf_alloc}}));
	write_file("code0.o", with_flags(code, 0));
	// Past what the check reads at once: its section table range by range.
	write_file("big-data0.o", joined({read_file("data0.o"), Bytes(100000, 0)}));
	write_file("big-code0.o", joined({read_file("code0.o"), Bytes(100000, 0)}));
	write_file("fat-lto.o", elf32_object(0x04000000, {{".text", shf_alloc | shf_execinstr},
	                                                  {".gnu.lto_.decls.1a2b", 0}}));
	write_file("bitcode.o", joined({{'B', 'C', 0xC0, 0xDE}, Bytes(40, 0)}));
	write_file("main.c", {});
	fs::create_directories("vendor/lib");
	fs::create_directories("sysroot/lib");
	fs::create_directories("both");
	const Built hal = build_archive({{"hal.o", v5, false}}, Style::gnu);
	write_file("vendor/lib/libhal.a", hal.bytes);
	write_file("sysroot/lib/libhal.a", hal.bytes);
	write_file("vendor/lib/libok.a", build_archive({{"ok.o", v4, false}}, Style::gnu).bytes);
	write_file("libv4.a", build_archive({{"a.o", v4, false}}, Style::gnu).bytes);
	write_file("libv5.a", hal.bytes);
	write_file(
	    "libbitcode.a",
	    build_archive({{"a.o", v4, false}, {"bc.o", read_file("bitcode.o"), false}}, Style::gnu)
	        .bytes);
	// A shared library beside an archive of one name: the linker takes the
	// shared one unless told to take archives only.
	write_file("both/libx.so", from_fixture("armv7a-linux-gnueabihf.shared"));
	write_file("both/libx.a", hal.bytes);
	// A thin archive that took in vendor/lib/libhal.a and then v5.o, as
	// ar rcT writes one: "/0:OFFSET" names the archive and its member's
	// header there.
	Bytes thin;
	append(thin, "!<thin>\n");
	const std::string names = "vendor/lib/libhal.a/\nv5.o/\n";
	append_member(thin, "//", Bytes(names.begin(), names.end()));
	append(thin, member_header("/0:" + std::to_string(hal.data_offsets[0] - 60), v5.size()));
	append(thin, member_header("/21", v5.size()));
	write_file("all.a", thin);
	const std::string rsp = "rcs libnew.a v4.o v5.o\n";
	write_file("ar.rsp", Bytes(rsp.begin(), rsp.end()));
}

const std::string v5_object = "v5.o: EABI version 5, not 4: stamp it with objstamp, or compile it "
                              "through objstamp-cc";
const std::string hal_member = "vendor/lib/libhal.a(hal.o): EABI version 5, not 4: stamp the "
                               "archive with objstamp-ar";
const std::string lto_line = ": GCC LTO code, which the GCC driver's linker plugin compiles "
                             "anew, at EABI version 5, in place of its stamped machine code: "
                             "link with -fno-lto";
const std::string bitcode_line = ": LLVM bitcode, which the linker compiles anew, at EABI "
                                 "version 5: compile it without -flto";

const std::vector<LinkCheckCase> &cases()
{
	static const std::vector<LinkCheckCase> table = {
	    {"stamped_objects", "arm-none-eabi-gcc", {"v4.o", "real4.o", "-o", "app"}, {}, true},
	    {"unstamped_object", "clang", {"v4.o", "v5.o", "-o", "app"}, {v5_object}, false},
	    {"the_output_is_not_read", "clang", {"v4.o", "-o", "v5.o"}, {}, true},
	    // -l NAME, found in the -L directories as the linker finds it.
	    {"l_and_L_apart",
	     "arm-none-eabi-gcc",
	     {"v4.o", "-L", "vendor/lib", "-lhal"},
	     {hal_member},
	     false},
	    {"l_and_L_joined",
	     "arm-none-eabi-gcc",
	     {"v4.o", "-Lvendor/lib", "-l", "hal"},
	     {hal_member},
	     false},
	    {"l_colon_file",
	     "arm-none-eabi-gcc",
	     {"-Lvendor/lib", "-l:libhal.a"},
	     {hal_member},
	     false},
	    {"every_L_for_every_l",
	     "arm-none-eabi-gcc",
	     {"-lhal", "-Lvendor/lib"},
	     {hal_member},
	     false},
	    {"first_directory_wins",
	     "arm-none-eabi-gcc",
	     {"-L.", "-Lvendor/lib", "-lv4"},
	     {},
	     true},
	    {"stamped_library", "arm-none-eabi-gcc", {"-Lvendor/lib", "-lok"}, {}, true},
	    {"library_path_through_wl",
	     "arm-none-eabi-gcc",
	     {"-Wl,--library-path=vendor/lib", "-lhal"},
	     {hal_member},
	     false},
	    {"L_and_its_value_through_xlinker",
	     "arm-none-eabi-gcc",
	     {"-Xlinker", "-L", "-Xlinker", "vendor/lib", "-lhal"},
	     {hal_member},
	     false},
	    {"L_through_wl_pieces",
	     "arm-none-eabi-gcc",
	     {"-Wl,-L,vendor/lib", "-Wl,-lhal"},
	     {hal_member},
	     false},
	    {"sysroot_equals",
	     "arm-none-eabi-gcc",
	     {"--sysroot=sysroot", "-L=/lib", "-lhal"},
	     {"sysroot/lib/libhal.a(hal.o): EABI version 5, not 4: stamp the archive with "
	      "objstamp-ar"},
	     false},
	    {"sysroot_variable",
	     "arm-none-eabi-gcc",
	     {"--sysroot", "sysroot", "-L$SYSROOT/lib", "-lhal"},
	     {"sysroot/lib/libhal.a(hal.o): EABI version 5, not 4: stamp the archive with "
	      "objstamp-ar"},
	     false},
	    // The toolchain's own: found in none of the command's directories.
	    {"library_found_nowhere", "arm-none-eabi-gcc", {"v4.o", "-lc", "-lnosys"}, {}, true},
	    {"shared_before_static", "arm-none-eabi-gcc", {"-Lboth", "-lx"}, {}, true},
	    {"bstatic_takes_the_archive",
	     "arm-none-eabi-gcc",
	     {"-Lboth", "-Wl,-Bstatic", "-lx"},
	     {"both/libx.a(hal.o): EABI version 5, not 4: stamp the archive with objstamp-ar"},
	     false},
	    {"static_takes_the_archive",
	     "arm-none-eabi-gcc",
	     {"-lx", "-static", "-Lboth"},
	     {"both/libx.a(hal.o): EABI version 5, not 4: stamp the archive with objstamp-ar"},
	     false},
	    {"bdynamic_again",
	     "arm-none-eabi-gcc",
	     {"-Lboth", "-Wl,-Bstatic", "-Wl,-Bdynamic", "-lx"},
	     {},
	     true},
	    // Files handed to the linker through the driver.
	    {"whole_archive_pieces",
	     "arm-none-eabi-gcc",
	     {"-Wl,--whole-archive,libv5.a,--no-whole-archive"},
	     {"libv5.a(hal.o): EABI version 5, not 4: stamp the archive with objstamp-ar"},
	     false},
	    {"group_pieces",
	     "arm-none-eabi-gcc",
	     {"-Wl,--start-group,libv4.a,libv5.a,--end-group"},
	     {"libv5.a(hal.o): EABI version 5, not 4: stamp the archive with objstamp-ar"},
	     false},
	    {"object_through_xlinker",
	     "arm-none-eabi-gcc",
	     {"-Xlinker", "v5.o"},
	     {v5_object},
	     false},
	    {"object_through_wl", "arm-none-eabi-gcc", {"-Wl,v5.o"}, {v5_object}, false},
	    {"a_value_is_no_input",
	     "arm-none-eabi-gcc",
	     {"-Wl,-Map,v5.o", "-Xlinker", "-T", "-Xlinker", "v5.o"},
	     {},
	     true},
	    // A thin archive that took in another archive, read to its end.
	    {"nested_thin_archive",
	     "arm-none-eabi-gcc",
	     {"all.a"},
	     {"all.a(vendor/lib/libhal.a(hal.o)): EABI version 5, not 4: stamp vendor/lib/libhal.a "
	      "with objstamp-ar",
	      "all.a(v5.o): EABI version 5, not 4: stamp v5.o with objstamp"},
	     false},
	    // LTO: bitcode stops every link; GCC's LTO sections a GCC driver's.
	    {"bitcode_object", "clang", {"bitcode.o"}, {"bitcode.o" + bitcode_line}, false},
	    {"bitcode_member",
	     "ld.lld",
	     {"libbitcode.a"},
	     {"libbitcode.a(bc.o)" + bitcode_line},
	     false},
	    {"gcc_lto_through_gcc",
	     "arm-none-eabi-gcc",
	     {"fat-lto.o"},
	     {"fat-lto.o" + lto_line},
	     false},
	    {"gcc_lto_with_flto", "g++", {"-flto", "fat-lto.o"}, {"fat-lto.o" + lto_line}, false},
	    {"gcc_lto_with_fno_lto", "arm-none-eabi-gcc", {"-fno-lto", "fat-lto.o"}, {}, true},
	    {"gcc_lto_last_flto_wins",
	     "arm-none-eabi-gcc",
	     {"-fno-lto", "-flto", "fat-lto.o"},
	     {"fat-lto.o" + lto_line},
	     false},
	    {"gcc_lto_through_clang", "clang", {"fat-lto.o"}, {}, true},
	    {"gcc_lto_through_ld", "arm-none-eabi-ld", {"fat-lto.o", "-o", "app"}, {}, true},
	    {"real_object_through_gcc", "arm-none-eabi-gcc", {"real4.o"}, {}, true},
	    // Flags 0 declare no EABI version: data alone passes.
	    {"data_only_object", "arm-none-eabi-gcc", {"v4.o", "data0.o"}, {}, true},
	    {"code_without_a_version",
	     "clang",
	     {"code0.o"},
	     {"code0.o: EABI version 0, not 4: stamp it with objstamp, or compile it through "
	      "objstamp-cc"},
	     false},
	    {"large_data_only_object", "arm-none-eabi-gcc", {"big-data0.o"}, {}, true},
	    {"large_code_without_a_version",
	     "arm-none-eabi-gcc",
	     {"big-code0.o"},
	     {"big-code0.o: EABI version 0, not 4: stamp it with objstamp, or compile it through "
	      "objstamp-cc"},
	     false},
	    // A linker's own command line.
	    {"linker_l_and_L",
	     "ld.lld",
	     {"-L", "vendor/lib", "-lhal", "-o", "app"},
	     {hal_member},
	     false},
	    {"linker_library_options",
	     "arm-none-eabi-ld",
	     {"--library-path", "vendor/lib", "--library=hal"},
	     {hal_member},
	     false},
	    // Archive steps: what is added, not the archive written.
	    {"archive_adds_unstamped",
	     "arm-none-eabi-ar",
	     {"rcs", "libnew.a", "v4.o", "v5.o"},
	     {v5_object},
	     false},
	    {"archive_written_is_not_read", "llvm-ar", {"qc", "libv5.a", "v4.o"}, {}, true},
	    {"archive_position_operand", "ar", {"rb", "v5.o", "libnew.a", "v4.o"}, {}, true},
	    {"archive_count_operand", "ar", {"rN", "2", "libnew.a", "v5.o"}, {v5_object}, false},
	    {"archive_dash_operation",
	     "gcc-ar",
	     {"-r", "-c", "libnew.a", "v5.o"},
	     {v5_object},
	     false},
	    {"archive_through_a_response_file", "ar", {"@ar.rsp"}, {v5_object}, false},
	    {"archive_listing_reads_nothing", "ar", {"t", "libv5.a"}, {}, true},
	    {"archive_bitcode_is_the_links_to_refuse",
	     "ar",
	     {"rcs", "libnew.a", "bitcode.o"},
	     {},
	     true},
	    {"sources_compiled_in_the_link",
	     "clang",
	     {"main.c", "v4.o", "-o", "app"},
	     {"warning: compiled and linked in one step, so never stamped: main.c"},
	     true},
	};
	return table;
}

class LinkCheck : public ScratchDir, public ::testing::WithParamInterface<LinkCheckCase>
{
protected:
	void SetUp() override
	{
		ScratchDir::SetUp();
		back = fs::current_path();
		fs::current_path(dir);
		make_files();
		said.clear();
	}
	void TearDown() override
	{
		fs::current_path(back);
		ScratchDir::TearDown();
	}
	fs::path back;
};

TEST_P(LinkCheck, ReadsWhatTheLinkerReads)
{
	const LinkCheckCase &c = GetParam();
	std::vector<std::string> args = c.args;
	std::vector<char *> argv;
	argv.reserve(args.size() + 1);
	for (std::string &arg : args)
		argv.push_back(arg.data());
	argv.push_back(nullptr);
	const CompileCommand command =
	    read_compile_command(c.program, static_cast<int>(args.size()), argv.data());
	ASSERT_EQ(command.refusal, nullptr) << command.refusal;
	const bool checked = command.makes == makes_link || command.makes == makes_archive;

	const bool passes = !checked || link_inputs_at_version_4(command, collect);

	EXPECT_EQ(said, c.lines);
	EXPECT_EQ(passes, c.passes);
}

INSTANTIATE_TEST_SUITE_P(Table, LinkCheck, ::testing::ValuesIn(cases()),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
