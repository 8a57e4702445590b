// SPDX-License-Identifier: MIT
// In-process: the linker's list of what it read, split as each linker
// writes it, and the check of what it names (and of what an archive step
// adds), over tables of command lines run in a directory of small objects,
// archives and toolchain trees made here.

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "compile_command.h"
#include "harness.h"
#include "link_check.h"
#include "platform.h"
#include "runtime.h"

namespace
{

namespace fs = std::filesystem;
using namespace harness;

struct LinkCheckCase {
	const char *name;
	const char *program;
	std::vector<std::string> args;
	std::vector<std::string> listed; // what the linker says it read; @OUT: outside the tree
	std::vector<std::string> lines;  // what the check says, in order
	bool passes;
	const char *answer = nullptr; // the driver's to -print-search-dirs, if not answer_of()'s
	bool cmake = false;           // the CMake package runs the link
};

void PrintTo(const LinkCheckCase &c, std::ostream *os)
{
	*os << c.name;
}

// The EABI version is the top byte of the flags, here 5. The section is executable, which matters
// when the flags are set to 0: code without a version is reported, data without one is not.
const Bytes code = elf32_object(0x05000000, {{".text", shf_alloc | shf_execinstr}});

// Takes the object by value, so the caller's bytes stay as they are. The flags word of a 32-bit
// ELF header lies at offset 36, least significant byte first: 0x04000000 is stored as 00 00 00 04
// in bytes 36 to 39. The object must be at least 40 bytes long, as nothing here checks it.
Bytes with_flags(Bytes object, std::uint32_t flags)
{
	for (std::size_t k = 0; k < 4; ++k)
		object[36 + k] = static_cast<unsigned char>(flags >> (8 * k));
	return object;
}

// The files every row runs among. The toolchain trees hold a compiler that
// is only a name: the check never runs it.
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
	write_file("link.ld", Bytes{'S', 'E', 'C', 'T', 'I', 'O', 'N', 'S', '{', '}'});
	write_file("libx.so", from_fixture("armv7a-linux-gnueabihf.shared"));
	write_file("main.c", {});
	// What the link's -L directories hold, as GNU ld finds a script there
	// (picolibc.ld) yet lists it by the name the link gave.
	fs::create_directories("search1");
	fs::create_directories("search2");
	write_file("search2/picolibc.ld", read_file("link.ld"));
	write_file("search1/found5.o", v5);
	write_file("search1/both.o", v4);
	write_file("search2/both.o", v5);
	write_file("search1/v4.o", v5); // the one in the link's directory is the one read
	fs::create_directories("vendor/lib");
	const Built hal = build_archive({{"hal.o", v5, false}}, Style::gnu);
	write_file("vendor/lib/libhal.a", hal.bytes);
	write_file("libv4.a", build_archive({{"a.o", v4, false}}, Style::gnu).bytes);
	write_file("libv5.a", hal.bytes);
	write_file("libmany.a", build_archive({{"a.o", v4, false},
	                                       {"b.o", v5, false},
	                                       {"c.o", with_flags(code, 0x02000000), false},
	                                       {"d.o", v5, false}},
	                                      Style::gnu)
	                            .bytes);
	write_file(
	    "libbitcode.a",
	    build_archive({{"a.o", v4, false}, {"bc.o", read_file("bitcode.o"), false}}, Style::gnu)
	        .bytes);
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
	// A thin archive whose member's file is gone, and an archive damaged
	// past its first member.
	Bytes thin_gone;
	append(thin_gone, "!<thin>\n");
	append(thin_gone, member_header("gone.o/", v5.size()));
	write_file("thin-gone.a", thin_gone);
	Bytes damaged = build_archive({{"a.o", v4, false}}, Style::gnu).bytes;
	append(damaged, "this is no member header at all, and it runs on for sixty bytes!");
	write_file("libdamaged.a", damaged);
	const std::string rsp = "rcs libnew.a v4.o v5.o\n";
	write_file("ar.rsp", Bytes(rsp.begin(), rsp.end()));
	// A toolchain unpacked into a directory of its own, its runtime at
	// version 5 as shipped; one reached through a symbolic link; Debian's
	// layout, whose C library lies behind a link; and a wrapper script in a
	// tree of its own.
	for (const char *prefix : {"tc", "deb"}) {
		fs::create_directories(std::string(prefix) + "/bin");
		write_file(std::string(prefix) + "/bin/arm-none-eabi-gcc", {'#', '!'});
		write_file(std::string(prefix) + "/bin/arm-none-eabi-ld", {'#', '!'});
		fs::permissions(std::string(prefix) + "/bin/arm-none-eabi-ld",
		                fs::perms::owner_exec, fs::perm_options::add);
		fs::create_directories(std::string(prefix) + "/lib/gcc/arm-none-eabi/12.2.1/thumb");
		write_file(std::string(prefix) + "/lib/gcc/arm-none-eabi/12.2.1/libgcc.a",
		           hal.bytes);
		write_file(std::string(prefix) + "/lib/gcc/arm-none-eabi/12.2.1/thumb/crti.o", v5);
	}
	fs::create_directories("tc/arm-none-eabi/lib/thumb/v7e-m+fp/hard");
	write_file("tc/arm-none-eabi/lib/thumb/v7e-m+fp/hard/libc_nano.a", hal.bytes);
	write_file("tc/arm-none-eabi/lib/crt0.o", v5);
	fs::create_directories("deb/lib/arm-none-eabi/newlib");
	write_file("deb/lib/arm-none-eabi/newlib/libc.a", hal.bytes);
	fs::create_directory_symlink("newlib", "deb/lib/arm-none-eabi/lib");
	fs::create_directories("linked/bin");
	fs::create_symlink(fs::absolute("tc/bin/arm-none-eabi-gcc"),
	                   "linked/bin/arm-none-eabi-gcc");
	fs::create_directories("wrapper/bin");
	write_file("wrapper/bin/arm-none-eabi-gcc", {'#', '!'});
	fs::create_directories("sysroot/lib");
	write_file("sysroot/lib/crt1.o", v5);
	// A stamped runtime of the thumb multilib, made for -mthumb: the copy
	// of lib/gcc's directory lacks crtn.o, and its cpu-init/ is copied.
	write_file("tc/lib/gcc/arm-none-eabi/12.2.1/thumb/crtn.o", v5);
	fs::create_directories("tc/arm-none-eabi/lib/thumb/cpu-init");
	write_file("tc/arm-none-eabi/lib/thumb/cpu-init/rdimon-aem.o", v5);
	write_file("tc/arm-none-eabi/lib/thumb/cpu-init/other.o", v5);
	fs::create_directories("rt/thumb/cpu-init");
	const std::string marker =
	    "objstamp-cc --runtime: the toolchain's runtime, stamped, for -B\nthumb\n";
	write_file("rt/.objstamp-runtime", Bytes(marker.begin(), marker.end()));
	const std::string sources =
	    fs::canonical("tc/lib/gcc/arm-none-eabi/12.2.1/thumb").string() + "/\n" +
	    fs::canonical("tc/arm-none-eabi/lib/thumb").string() + "/\n";
	write_file("rt/thumb/.objstamp-sources", Bytes(sources.begin(), sources.end()));
	const std::string made_for = "arm-none-eabi-gcc\n-mthumb\n";
	write_file("rt/thumb/.objstamp-flags", Bytes(made_for.begin(), made_for.end()));
	write_file("rt/thumb/crti.o", v4);
	write_file("rt/thumb/libgcc.a", read_file("libv4.a"));
	write_file("rt/thumb/cpu-init/rdimon-aem.o", v4);
	write_file("m.elf.ltrans0.ltrans.o", v5);
	write_file("aarch64.o", from_fixture("aarch64-none-elf.o"));
	write_file("libfat.a",
	           build_archive({{"f.o", read_file("fat-lto.o"), false}}, Style::gnu).bytes);
}

const std::string v5_object = "v5.o: EABI version 5, not 4: stamp it with objstamp, or compile it "
                              "through objstamp-cc";
const std::string hal_archive = "vendor/lib/libhal.a: 1 member not at EABI version 4, the first "
                                "hal.o, at version 5: stamp the archive with objstamp-ar";
const std::string lto_line = ": GCC LTO code, which the GCC driver's linker plugin compiles "
                             "anew, at EABI version 5 unless its assembler is told -meabi=4, in "
                             "place of its stamped machine code: link with -Wa,-meabi=4 last, "
                             "or with -fno-lto";
const std::string ltrans_line =
    ": generated by GCC's LTO in this link, by an assembler not told -meabi=4: objstamp-cc "
    "tells it so on links for an ARM target, known by the driver's name (arm-none-eabi-gcc) or "
    "an ARM object among the named inputs";
const std::string other_flags =
    ": the toolchain's own, from a directory of which the stamped runtime in rt/ holds no "
    "copy, made for other flags (arm-none-eabi-gcc -mthumb): make it for this link's CPU flags "
    "too, with objstamp-cc --runtime rt/ DRIVER FLAGS...";
const std::string bitcode_line = ": LLVM bitcode, which the linker compiles anew, at EABI "
                                 "version 5: compile it without -flto";
const std::string runtime = ": a GCC runtime that is not the linking compiler's own: stamp a "
                            "copy of it with objstamp-cc --runtime DIR, and link with -B DIR/";
const std::string libgcc = "tc/lib/gcc/arm-none-eabi/12.2.1/libgcc.a";
const std::string gone = ": the linker read it, but it is gone now, so it cannot be checked";
const std::string unfound = ": the linker listed it, but it was found neither as written nor in "
                            "a directory the link searches (-L), so it cannot be checked";

const std::vector<LinkCheckCase> &cases()
{
	static const std::vector<LinkCheckCase> table = {
	    {"stamped_objects", "arm-none-eabi-gcc", {}, {"v4.o", "real4.o"}, {}, true},
	    {"unstamped_object", "clang", {}, {"v4.o", "v5.o"}, {v5_object}, false},
	    {"listed_twice_checked_once",
	     "clang",
	     {},
	     {"v5.o", "v4.o", "v5.o"},
	     {v5_object},
	     false},
	    {"archive_member",
	     "arm-none-eabi-gcc",
	     {},
	     {"vendor/lib/libhal.a"},
	     {hal_archive},
	     false},
	    // One line an archive, however many of its members are unstamped.
	    {"archive_members_counted",
	     "arm-none-eabi-gcc",
	     {},
	     {"libmany.a"},
	     {"libmany.a: 3 members not at EABI version 4, the first b.o, at version 5: stamp the "
	      "archive with objstamp-ar"},
	     false},
	    {"stamped_archive", "arm-none-eabi-gcc", {}, {"libv4.a"}, {}, true},
	    {"nested_thin_archive",
	     "arm-none-eabi-gcc",
	     {},
	     {"all.a"},
	     {"all.a: 2 members not at EABI version 4, the first vendor/lib/libhal.a(hal.o), at "
	      "version 5: stamp the files it names, each with objstamp or objstamp-ar"},
	     false},
	    // What the linker read but the check cannot read whole stops it.
	    {"thin_member_gone",
	     "arm-none-eabi-gcc",
	     {},
	     {"thin-gone.a"},
	     {"thin-gone.a: 1 member whose file the linker read but cannot be read now, the first "
	      "gone.o: so they cannot be checked"},
	     false},
	    {"damaged_archive",
	     "arm-none-eabi-gcc",
	     {},
	     {"libdamaged.a"},
	     {"libdamaged.a: damaged past a member, so not every member the linker may have read "
	      "can be checked"},
	     false},
	    // What is no ARM object passes: scripts, shared objects, devices.
	    {"script_shared_object_and_device",
	     "arm-none-eabi-gcc",
	     {},
	     {"link.ld", "libx.so", "/dev/null", "v4.o"},
	     {},
	     true},
	    {"just_symbols",
	     "arm-none-eabi-gcc",
	     {"-Wl,--just-symbols=v5.o", "-Xlinker", "-R", "-Xlinker", "real5.o"},
	     {"v5.o", "real5.o", "v4.o"},
	     {},
	     true},
	    // A file gone by the end of the link: only a driver's temporary.
	    {"gone",
	     "arm-none-eabi-gcc",
	     {},
	     {"v4.o", "@OUT/no-such.o"},
	     {"@OUT/no-such.o" + gone},
	     false},
	    {"found_nowhere",
	     "arm-none-eabi-gcc",
	     {},
	     {"v4.o", "no-such.o"},
	     {"no-such.o" + unfound},
	     false},
	    // Not there as written: the first -L directory that holds it.
	    {"script_in_a_search_directory",
	     "arm-none-eabi-gcc",
	     {},
	     {"v4.o", "picolibc.ld"},
	     {},
	     true},
	    {"object_in_a_search_directory_at_5",
	     "arm-none-eabi-gcc",
	     {},
	     {"v4.o", "found5.o"},
	     {"search1/found5.o: EABI version 5, not 4: stamp it with objstamp, or compile it "
	      "through objstamp-cc"},
	     false},
	    {"first_search_directory_decides", "arm-none-eabi-gcc", {}, {"both.o"}, {}, true},
	    {"as_written_before_the_search", "arm-none-eabi-gcc", {}, {"v4.o"}, {}, true},
	    {"gcc_temporary", "arm-none-eabi-gcc", {}, {"@TMP/ccAb3dE9.o"}, {}, true},
	    // What GCC's LTO generates is at version 4 only when its
	    // assembler is told so; the last -meabi decides.
	    {"gcc_lto_temporary",
	     "arm-none-eabi-gcc",
	     {"-Wa,-O2,-meabi=4"},
	     {"@TMP/ccAb3dE9.ltrans0.ltrans.o"},
	     {},
	     true},
	    // -flto=auto removes them even under -save-temps=obj.
	    {"gcc_lto_generated_gone_beside_the_image",
	     "arm-none-eabi-gcc",
	     {"-Wa,-meabi=4"},
	     {"./app.ltrans0.ltrans.o"},
	     {},
	     true},
	    // GCC 12 removes these even under -save-temps (with -flto -g):
	    // derived from this link's image and inputs, they pass; others do not.
	    {"gcc_save_temps_gone",
	     "arm-none-eabi-gcc",
	     {"-Wa,-meabi=4", "-save-temps=obj", "sub dir/x.o"},
	     {"app.ltrans0.ltrans.o", "sub dir/x.o.debug.temp.o"},
	     {},
	     true},
	    {"gcc_save_temps_of_another_link",
	     "arm-none-eabi-gcc",
	     {"-Wa,-meabi=4", "-save-temps=obj", "sub dir/x.o"},
	     {"other.ltrans0.ltrans.o", "y.o.debug.temp.o"},
	     {"other.ltrans0.ltrans.o" + unfound, "y.o.debug.temp.o" + unfound},
	     false},
	    {"gcc_lto_temporary_at_5",
	     "arm-none-eabi-gcc",
	     {"-Wa,-meabi=4", "-Xassembler", "-meabi=5"},
	     {"@TMP/ccAb3dE9.ltrans0.ltrans.o"},
	     {"@TMP/ccAb3dE9.ltrans0.ltrans.o" + ltrans_line},
	     false},
	    // Not named for ARM: the first ELF object named tells.
	    {"gcc_lto_temporary_named_gcc",
	     "gcc",
	     {"main.c", "v4.o", "aarch64.o"},
	     {"@TMP/ccAb3dE9.ltrans0.ltrans.o"},
	     {"@TMP/ccAb3dE9.ltrans0.ltrans.o" + ltrans_line},
	     false},
	    {"gcc_lto_temporary_of_another_machine",
	     "gcc",
	     {"aarch64.o", "v4.o"},
	     {"@TMP/ccAb3dE9.ltrans0.ltrans.o"},
	     {},
	     true},
	    {"gcc_lto_saved_at_5",
	     "arm-none-eabi-gcc",
	     {},
	     {"m.elf.ltrans0.ltrans.o"},
	     {"m.elf.ltrans0.ltrans.o: EABI version 5, not 4" + ltrans_line},
	     false},
	    {"clang_temporary", "clang", {}, {"@TMP/main-3f2a1b.o"}, {}, true},
	    // Only this link's driver's own, in the directory it chooses.
	    {"gcc_temporary_elsewhere",
	     "arm-none-eabi-gcc",
	     {},
	     {"@OUT/ccAb3dE9.o"},
	     {"@OUT/ccAb3dE9.o" + gone},
	     false},
	    {"clang_temporary_in_a_gcc_link",
	     "arm-none-eabi-gcc",
	     {},
	     {"@TMP/main-3f2a1b.o"},
	     {"@TMP/main-3f2a1b.o" + gone},
	     false},
	    {"gcc_temporary_in_a_clang_link",
	     "clang",
	     {},
	     {"@TMP/ccAb3dE9.o"},
	     {"@TMP/ccAb3dE9.o" + gone},
	     false},
	    {"temporary_of_a_linker_run_directly",
	     "arm-none-eabi-ld",
	     {},
	     {"@TMP/ccAb3dE9.o"},
	     {"@TMP/ccAb3dE9.o" + gone},
	     false},
	    {"not_named_as_a_temporary",
	     "clang",
	     {},
	     {"@TMP/main.o"},
	     {"@TMP/main.o" + gone},
	     false},
	    // LTO: bitcode stops every link; GCC's LTO sections a GCC driver's.
	    {"bitcode_object", "clang", {}, {"bitcode.o"}, {"bitcode.o" + bitcode_line}, false},
	    {"bitcode_member",
	     "ld.lld",
	     {},
	     {"libbitcode.a"},
	     {"libbitcode.a: 1 member of LLVM bitcode, the first bc.o: LLVM bitcode, which the "
	      "linker compiles anew at EABI version 5: compile them without -flto"},
	     false},
	    {"gcc_lto_through_gcc",
	     "arm-none-eabi-gcc",
	     {},
	     {"fat-lto.o"},
	     {"fat-lto.o" + lto_line},
	     false},
	    {"gcc_lto_with_fno_lto", "arm-none-eabi-gcc", {"-fno-lto"}, {"fat-lto.o"}, {}, true},
	    {"gcc_lto_at_eabi_4",
	     "arm-none-eabi-gcc",
	     {"-Wa,-meabi=4"},
	     {"fat-lto.o", "libfat.a"},
	     {},
	     true},
	    {"gcc_lto_last_flto_wins",
	     "arm-none-eabi-gcc",
	     {"-fno-lto", "-flto"},
	     {"fat-lto.o"},
	     {"fat-lto.o" + lto_line},
	     false},
	    {"gcc_lto_through_clang", "clang", {}, {"fat-lto.o"}, {}, true},
	    {"gcc_lto_through_ld", "arm-none-eabi-ld", {}, {"fat-lto.o"}, {}, true},
	    // Flags 0 declare no EABI version: data alone passes.
	    {"data_only_object",
	     "arm-none-eabi-gcc",
	     {},
	     {"v4.o", "data0.o", "big-data0.o"},
	     {},
	     true},
	    {"code_without_a_version",
	     "clang",
	     {},
	     {"code0.o", "big-code0.o"},
	     {"code0.o: EABI version 0, not 4: stamp it with objstamp, or compile it through "
	      "objstamp-cc",
	      "big-code0.o: EABI version 0, not 4: stamp it with objstamp, or compile it through "
	      "objstamp-cc"},
	     false},
	    // Outside the build's directory, the vendor's file is stamped as a copy.
	    {"outside_the_tree",
	     "arm-none-eabi-gcc",
	     {},
	     {"@OUT/libhal.a", "@OUT/v5.o"},
	     {"@OUT/libhal.a: 1 member not at EABI version 4, the first hal.o, at version 5: a "
	      "file from outside the build: stamp a copy of it with objstamp-ar and link the copy",
	      "@OUT/v5.o: EABI version 5, not 4: a file from outside the build: stamp a copy of it "
	      "with objstamp and link the copy"},
	     false},
	    // Where the CMake package runs the link, the remedies are its own.
	    {"remedies_in_cmake",
	     "arm-none-eabi-gcc",
	     {},
	     {"@OUT/libhal.a", "v5.o", "vendor/lib/libhal.a"},
	     {"@OUT/libhal.a: 1 member not at EABI version 4, the first hal.o, at version 5: a "
	      "file from outside the build: import it as an IMPORTED library and name that in "
	      "objstamp_stamp_objects(), which links a stamped copy",
	      "v5.o: EABI version 5, not 4: stamp the target that compiles it too, with "
	      "objstamp_stamp_objects(TARGET) or objstamp_stamp_all_objects()",
	      "vendor/lib/libhal.a: 1 member not at EABI version 4, the first hal.o, at version 5: "
	      "stamp the target that archives it too, with objstamp_stamp_objects(TARGET) or "
	      "objstamp_stamp_all_objects()"},
	     false,
	     nullptr,
	     true},
	    // The toolchain's own runtime, however the link names it.
	    {"toolchain_runtime",
	     "tc/bin/arm-none-eabi-gcc",
	     {},
	     {"tc/lib/gcc/arm-none-eabi/12.2.1/thumb/crti.o",
	      "tc/lib/gcc/arm-none-eabi/12.2.1/../../../../arm-none-eabi/lib/crt0.o", "v4.o",
	      libgcc, "tc/arm-none-eabi/lib/thumb/v7e-m+fp/hard/libc_nano.a"},
	     {},
	     true},
	    {"zephyr_shaped",
	     "tc/bin/arm-none-eabi-gcc",
	     {"-nostdlib", "-Ltc/lib/gcc/arm-none-eabi/12.2.1", "-lgcc", "-Wl,--whole-archive",
	      "libv4.a", "-Wl,--no-whole-archive"},
	     {"libv4.a", libgcc},
	     {},
	     true},
	    {"toolchain_through_a_link",
	     "linked/bin/arm-none-eabi-gcc",
	     {},
	     {libgcc, "tc/arm-none-eabi/lib/crt0.o"},
	     {},
	     true},
	    {"debian_layout",
	     "deb/bin/arm-none-eabi-gcc",
	     {},
	     {"deb/lib/gcc/arm-none-eabi/12.2.1/libgcc.a",
	      "deb/lib/gcc/arm-none-eabi/12.2.1/../../../arm-none-eabi/lib/libc.a"},
	     {},
	     true},
	    {"the_toolchains_own_only",
	     "tc/bin/arm-none-eabi-gcc",
	     {},
	     {"deb/lib/arm-none-eabi/newlib/libc.a"},
	     {"deb/lib/arm-none-eabi/newlib/libc.a: 1 member not at EABI version 4, the first "
	      "hal.o, "
	      "at version 5: stamp the archive with objstamp-ar"},
	     false},
	    {"clang_has_no_runtime_of_its_own",
	     "clang",
	     {"--target=armv7a-none-eabi"},
	     {libgcc},
	     {libgcc + ": 1 member not at EABI version 4, the first hal.o, at version 5" + runtime},
	     false},
	    // A wrapper script in a tree of its own: its driver says where.
	    {"wrapper_script", "wrapper/bin/arm-none-eabi-gcc", {}, {libgcc}, {}, true},
	    // GCC_EXEC_PREFIX moves the installation the driver names.
	    {"installation_elsewhere",
	     "tc/bin/arm-none-eabi-gcc",
	     {},
	     {"tc/lib/gcc/arm-none-eabi/12.2.1/thumb/crti.o"},
	     {"tc/lib/gcc/arm-none-eabi/12.2.1/thumb/crti.o: EABI version 5, not 4" + runtime},
	     false,
	     "install: /elsewhere/\nlibraries: =/elsewhere/arm-none-eabi/12.2.1/\n"},
	    {"driver_gave_no_answer",
	     "tc/bin/arm-none-eabi-gcc",
	     {},
	     {"tc/lib/gcc/arm-none-eabi/12.2.1/thumb/crti.o"},
	     {"tc/lib/gcc/arm-none-eabi/12.2.1/thumb/crti.o: EABI version 5, not 4" + runtime},
	     false,
	     ""},
	    // A GNU linker run itself is told by the tree its program lies in.
	    {"linker_in_its_tree",
	     "tc/bin/arm-none-eabi-ld",
	     {},
	     {libgcc, "tc/arm-none-eabi/lib/crt0.o"},
	     {},
	     true},
	    {"linker_outside_a_tree",
	     "arm-none-eabi-ld",
	     {},
	     {libgcc},
	     {libgcc + ": 1 member not at EABI version 4, the first hal.o, at version 5" + runtime},
	     false},
	    // With -B to a stamped runtime, the toolchain's own files are
	    // exempt no more: the driver took them because the copy lacks them.
	    {"runtime_whole",
	     "tc/bin/arm-none-eabi-gcc",
	     {"-B", "rt/"},
	     {"rt/thumb/crti.o", "rt/thumb/libgcc.a"},
	     {},
	     true},
	    // Each says why the copy was not taken, and what would take it, in
	    // the words of the build that made the runtime.
	    {"runtime_for_other_flags",
	     "tc/bin/arm-none-eabi-gcc",
	     {"-Brt/"},
	     {"rt/thumb/crti.o", "tc/arm-none-eabi/lib/crt0.o"},
	     {"tc/arm-none-eabi/lib/crt0.o: EABI version 5, not 4" + other_flags},
	     false},
	    {"runtime_for_other_flags_in_cmake",
	     "tc/bin/arm-none-eabi-gcc",
	     {"-Brt/"},
	     {"tc/arm-none-eabi/lib/crt0.o"},
	     {"tc/arm-none-eabi/lib/crt0.o: EABI version 5, not 4: the toolchain's own, from a "
	      "directory of which the stamped runtime in rt/ holds no copy, made for other "
	      "flags (arm-none-eabi-gcc -mthumb): give objstamp_stamp_runtime() this link's CPU "
	      "flags, as its FLAGS"},
	     false,
	     nullptr,
	     true},
	    {"runtime_copy_lacks_a_file",
	     "tc/bin/arm-none-eabi-gcc",
	     {"-Brt/"},
	     {"tc/lib/gcc/arm-none-eabi/12.2.1/thumb/crtn.o",
	      "tc/arm-none-eabi/lib/thumb/cpu-init/other.o"},
	     {"tc/lib/gcc/arm-none-eabi/12.2.1/thumb/crtn.o: EABI version 5, not 4: the "
	      "toolchain's own, which the stamped runtime's copy of its directory, rt/thumb, "
	      "lacks: "
	      "make it again, with objstamp-cc --runtime rt/ arm-none-eabi-gcc -mthumb",
	      "tc/arm-none-eabi/lib/thumb/cpu-init/other.o: EABI version 5, not 4: the toolchain's "
	      "own, which the stamped runtime's copy of its directory, rt/thumb/cpu-init, lacks: "
	      "make it again, with objstamp-cc --runtime rt/ arm-none-eabi-gcc -mthumb"},
	     false},
	    {"runtime_copy_lacks_a_file_in_cmake",
	     "tc/bin/arm-none-eabi-gcc",
	     {"-Brt/"},
	     {"tc/lib/gcc/arm-none-eabi/12.2.1/thumb/crtn.o"},
	     {"tc/lib/gcc/arm-none-eabi/12.2.1/thumb/crtn.o: EABI version 5, not 4: the "
	      "toolchain's own, which the stamped runtime's copy of its directory, rt/thumb, "
	      "lacks: configure again, for objstamp_stamp_runtime() to make it again"},
	     false,
	     nullptr,
	     true},
	    {"runtime_reached_past_its_copy",
	     "tc/bin/arm-none-eabi-gcc",
	     {"-Brt/", "tc/lib/gcc/arm-none-eabi/12.2.1/thumb/crti.o"},
	     {"tc/lib/gcc/arm-none-eabi/12.2.1/thumb/crti.o",
	      "tc/arm-none-eabi/lib/thumb/cpu-init/rdimon-aem.o"},
	     {"tc/lib/gcc/arm-none-eabi/12.2.1/thumb/crti.o: EABI version 5, not 4: the "
	      "toolchain's own, though the stamped runtime holds its copy, rt/thumb/crti.o: the "
	      "command names the toolchain's file by its path, which objstamp-cc leaves as it is: "
	      "name the copy there instead",
	      "tc/arm-none-eabi/lib/thumb/cpu-init/rdimon-aem.o: EABI version 5, not 4: the "
	      "toolchain's own, though the stamped runtime holds its copy, "
	      "rt/thumb/cpu-init/rdimon-aem.o: a linker script reached the toolchain's file (its "
	      "SEARCH_DIR, INPUT or GROUP), which objstamp-cc leaves as it is: name the copy there "
	      "instead"},
	     false},
	    {"prefix_not_made_by_runtime",
	     "tc/bin/arm-none-eabi-gcc",
	     {"-B", "vendor/"},
	     {"tc/arm-none-eabi/lib/crt0.o"},
	     {},
	     true},
	    // A --sysroot is searched, and is no part of the toolchain.
	    {"sysroot_outside",
	     "tc/bin/arm-none-eabi-gcc",
	     {"--sysroot=sysroot"},
	     {"tc/lib/gcc/arm-none-eabi/12.2.1/thumb/crti.o", "sysroot/lib/crt1.o"},
	     {"sysroot/lib/crt1.o: EABI version 5, not 4: stamp it with objstamp, or compile it "
	      "through objstamp-cc"},
	     false,
	     "install: @TC/lib/gcc/arm-none-eabi/12.2.1/\nlibraries: "
	     "=@TC/lib/gcc/arm-none-eabi/12.2.1/@SEPsysroot/lib/\n"},
	};
	return table;
}

// What a row's driver answers -print-search-dirs: GCC from the
// installation it runs from (a link's and the wrapper's run tc's), its C
// library named from there; clang and a bare name with no installation.
std::string answer_of(const std::string &program)
{
	const auto gcc = [](const char *prefix, const char *up) {
		const std::string install =
		    fs::absolute(prefix).string() + "/lib/gcc/arm-none-eabi/12.2.1/";
		const std::string libc = install + up + "arm-none-eabi/lib/";
		const std::string sep(1, path_list_separator);
		return "install: " + install + "\nprograms: =" + install +
		       "\nlibraries: =" + install + "thumb/" + sep + libc + "thumb/" + sep +
		       install + sep + libc + "\n";
	};
	if (program.rfind("deb/", 0) == 0)
		return gcc("deb", "../../../");
	if (program.find("/bin/arm-none-eabi-gcc") != std::string::npos)
		return gcc("tc", "../../../../");
	return "programs: =/usr/bin\nlibraries: =/usr/lib\n";
}

// Replaces every occurrence and moves past the text just put in, so a `to` that contains `from` is
// not replaced again. In "@OUT/a @OUT/b" both places are filled. `from` must not be empty: find
// would match at every position and the loop would not end.
std::string replaced(std::string text, const std::string &from, const std::string &to)
{
	for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
		text.replace(at, from.size(), to);
	return text;
}

// Each row runs in a scratch directory of the files above.
class AmongTheFiles : public ScratchDir
{
protected:
	void SetUp() override
	{
		// The order matters: the directory must exist before it is entered, and it must be entered
		// before make_files, which writes by relative names.
		ScratchDir::SetUp();
		// Saved before the move, because afterwards the old place can no longer be asked for.
		back = fs::current_path();
		fs::current_path(dir);
		make_files();
		// The list outlives each test, so lines of the row before would otherwise count for this
		// one.
		said.clear();
	}
	void TearDown() override
	{
		// Leaves the directory before it is removed. A process whose working directory is gone
		// cannot ask for its path, and the next SetUp does just that.
		fs::current_path(back);
		ScratchDir::TearDown();
	}
	fs::path back;
};

class LinkCheck : public AmongTheFiles, public ::testing::WithParamInterface<LinkCheckCase>
{
protected:
	void SetUp() override
	{
		AmongTheFiles::SetUp();
		// A sibling of the scratch directory, not a child of it. Its path begins with the whole of
		// dir's path, so telling the two apart takes more than comparing leading characters: the
		// match must end at a separator.
		outside = dir.string() + "-outside";
		fs::create_directories(outside);
		// The source name is relative, so this has to come after the base SetUp has moved into the
		// directory and made the files.
		write_file(outside / "libhal.a", read_file("vendor/lib/libhal.a"));
		write_file(outside / "v5.o", read_file("v5.o"));
	}
	void TearDown() override
	{
		// Lies beside the scratch directory, so the removal in the base class would not reach it.
		fs::remove_all(outside);
		AmongTheFiles::TearDown();
	}
	// A row's text with its places filled in.
	std::string placed(const std::string &text) const
	{
		// TMPDIR is read directly here, not through temp_root, which may answer /tmp for root even
		// when TMPDIR is set. The @TMP files are never created: the rows that use them are about
		// files already gone.
		const char *tmp = getenv("TMPDIR");
		return replaced(replaced(text, "@OUT", outside.string()), "@TMP",
		                tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp");
	}
	fs::path outside;
};

// Fills argv with pointers into the strings of args. Both vectors belong to the caller and have to
// outlive the use of the command, and args must not grow afterwards, since that could move the
// strings.
CompileCommand read(const char *program, std::vector<std::string> *args, std::vector<char *> *argv)
{
	for (std::string &arg : *args)
		argv->push_back(arg.data());
	argv->push_back(nullptr);
	// The count leaves out the closing null pointer, and the program is passed apart from the
	// words, so argv[0] is the first argument.
	return read_compile_command(program, static_cast<int>(args->size()), argv->data());
}

TEST_P(LinkCheck, ChecksWhatTheLinkerRead)
{
	const LinkCheckCase &c = GetParam();
	std::vector<std::string> args = c.args;
	args.insert(args.end(), {"-o", "app"});
	std::vector<char *> argv;
	const CompileCommand command = read(c.program, &args, &argv);
	ASSERT_EQ(command.refusal, nullptr) << command.refusal;
	ASSERT_EQ(command.makes, makes_link);
	std::string list = "app: \\\n";
	for (size_t i = 0; i < c.listed.size(); ++i)
		list += "  " + placed(c.listed[i]) + (i + 1 < c.listed.size() ? " \\\n" : "\n");
	write_file("app.d", Bytes(list.begin(), list.end()));
	std::string answer =
	    replaced(replaced(c.answer != nullptr ? c.answer : answer_of(c.program), "@TC",
	                      fs::absolute("tc").string()),
	             "@SEP", std::string(1, path_list_separator));
	// The driver's linker searches the link's -L directories, then these.
	std::string link = " collect2 -L search1 -Lsearch2/ -o app\n";
	LinkToolchain toolchain{};
	toolchain_of_link(command, nullptr, 0, &toolchain);
	if (command.program != program_linker)
		read_driver_answers(link.data(), answer.data(), &toolchain);
	// What the link is for, as objstamp-cc tells the check: the driver's
	// name, else the first ELF object named.
	elf_machine machine =
	    command.target != nullptr && std::string(command.target) == "arm-none-eabi"
	        ? machine_arm
	        : machine_unknown;
	for (size_t i = 0; i < command.file_count && machine == machine_unknown; ++i)
		machine = machine_of(command.files[i]);
	const LinkBuild build{runtime_prefix(command), runtime_remedy, c.cmake, &toolchain,
	                      machine};
	const bool passes = link_inputs_at_version_4(command, "app.d", collect, &build);

	std::vector<std::string> lines;
	for (const std::string &line : c.lines)
		lines.push_back(placed(line));
	EXPECT_EQ(said, lines);
	EXPECT_EQ(passes, c.passes);
}

// The row's name replaces the running number in the test name, so a failure or a filter can name
// the row itself.
INSTANTIATE_TEST_SUITE_P(Table, LinkCheck, ::testing::ValuesIn(cases()),
                         [](const auto &info) { return std::string(info.param.name); });

// What a driver says of a link, read as GCC and clang print it.
class DriverAnswers : public AmongTheFiles
{
};

TEST_F(DriverAnswers, TheToolchainsOwnDirectories)
{
	const std::string sep(1, path_list_separator);
	const std::string install = fs::absolute("deb").string() + "/lib/gcc/arm-none-eabi/12.2.1/";
	// Debian's layout, its C library behind a link; a -B prefix and a
	// sysroot searched; what is not there is no directory of anybody's.
	std::string gcc = "install: " + install + "\nprograms: =" + install +
	                  "\nlibraries: =rt/thumb/" + sep + install + "thumb/" + sep + install +
	                  "../../../arm-none-eabi/lib/thumb/" + sep + install + sep + install +
	                  "../../../arm-none-eabi/lib/" + sep + "sysroot/lib/\n";
	LinkToolchain dirs{};
	read_driver_answers(nullptr, gcc.data(), &dirs);
	EXPECT_TRUE(dirs.answered);
	ASSERT_EQ(dirs.own_count, 2U);
	EXPECT_EQ(fs::path(dirs.own[0]), fs::canonical("deb/lib/gcc/arm-none-eabi/12.2.1"));
	EXPECT_EQ(fs::path(dirs.own[1]), fs::canonical("deb/lib/arm-none-eabi/newlib"));
	EXPECT_FALSE(dirs.link_known);
	// clang names no installation; what is no answer is none.
	std::string clang = "programs: =/usr/bin\nlibraries: =/usr/lib/llvm-14/lib/clang/14.0.6\n";
	read_driver_answers(nullptr, clang.data(), &dirs);
	EXPECT_TRUE(dirs.answered);
	EXPECT_EQ(dirs.own_count, 0U);
	std::string complaint = "arm-none-eabi-gcc: error: unrecognized command-line option\n";
	read_driver_answers(nullptr, complaint.data(), &dirs);
	EXPECT_FALSE(dirs.answered);
}

TEST_F(DriverAnswers, TheLinkersWords)
{
	// GCC's, the command last; clang's, every word quoted.
	std::string gcc = "Using built-in specs.\nCOLLECT_GCC=arm-none-eabi-gcc\n "
	                  "/usr/lib/gcc/arm-none-eabi/12.2.1/cc1 -quiet m.c\n "
	                  "/usr/lib/gcc/arm-none-eabi/12.2.1/collect2 -plugin lto.so -L/a -o app "
	                  "-L b m.o\nCOLLECT_GCC_OPTIONS='-o' 'app'\n";
	LinkToolchain dirs{};
	read_driver_answers(gcc.data(), nullptr, &dirs);
	ASSERT_TRUE(dirs.link_known);
	EXPECT_STREQ(dirs.output, "app");
	ASSERT_EQ(dirs.search_count, 2U);
	EXPECT_STREQ(dirs.search[0], "/a");
	EXPECT_STREQ(dirs.search[1], "b");
	EXPECT_FALSE(dirs.answered);
	std::string clang = "clang version 14.0.6\n \"/usr/bin/ld.lld\" \"m.o\" \"-L/x \\\"y\\\"\" "
	                    "\"-o\" \"a.out\"\n";
	read_driver_answers(clang.data(), nullptr, &dirs);
	ASSERT_TRUE(dirs.link_known);
	EXPECT_STREQ(dirs.output, "a.out");
	ASSERT_EQ(dirs.search_count, 1U);
	EXPECT_STREQ(dirs.search[0], "/x \"y\"");
	std::string none = "Using built-in specs.\n";
	read_driver_answers(none.data(), nullptr, &dirs);
	EXPECT_FALSE(dirs.link_known);
	EXPECT_STREQ(dirs.link_why, "its -### printed no command");
}

// Archive steps: what is added is checked before the step, not the
// archive written.
struct ArchiveCase {
	const char *name;
	const char *program;
	std::vector<std::string> args;
	std::vector<std::string> lines;
	bool passes;
};

void PrintTo(const ArchiveCase &c, std::ostream *os)
{
	*os << c.name;
}

// The base class supplies all the set-up these rows need: their words are used as written, with no
// place to fill in and no directory outside the tree.
class ArchiveStep : public AmongTheFiles, public ::testing::WithParamInterface<ArchiveCase>
{
};

TEST_P(ArchiveStep, ChecksWhatItAdds)
{
	const ArchiveCase &c = GetParam();
	std::vector<std::string> args = c.args;
	std::vector<char *> argv;
	const CompileCommand command = read(c.program, &args, &argv);
	ASSERT_EQ(command.refusal, nullptr) << command.refusal;

	// The check runs only for a command that makes an archive. Anything else counts as passing and
	// has nothing to say.
	const bool passes =
	    command.makes != makes_archive || archive_inputs_at_version_4(command, collect);

	EXPECT_EQ(said, c.lines);
	EXPECT_EQ(passes, c.passes);
}

// The rows turn on which words are inputs. In "rb v5.o libnew.a v4.o" the b makes v5.o a position,
// so only v4.o is added and the step passes. In "rcbl -lab v4.o libnew.a v5.o" the l ends its word
// and takes -lab, v4.o is then the position, and v5.o is added. In "rclb libnew.a v5.o" the l
// takes the b as its value, so there is no position operand and v5.o is again the input.
INSTANTIATE_TEST_SUITE_P(
    Table, ArchiveStep,
    ::testing::Values(
        ArchiveCase{"adds_unstamped",
                    "arm-none-eabi-ar",
                    {"rcs", "libnew.a", "v4.o", "v5.o"},
                    {v5_object},
                    false},
        ArchiveCase{"written_is_not_read", "llvm-ar", {"qc", "libv5.a", "v4.o"}, {}, true},
        ArchiveCase{"position_operand", "ar", {"rb", "v5.o", "libnew.a", "v4.o"}, {}, true},
        ArchiveCase{"count_operand", "ar", {"rN", "2", "libnew.a", "v5.o"}, {v5_object}, false},
        ArchiveCase{
            "dash_operation", "gcc-ar", {"-r", "-c", "libnew.a", "v5.o"}, {v5_object}, false},
        ArchiveCase{"response_file", "ar", {"@ar.rsp"}, {v5_object}, false},
        ArchiveCase{"listing_reads_nothing", "ar", {"t", "libv5.a"}, {}, true},
        ArchiveCase{"archive_added",
                    "ar",
                    {"rcs", "libnew.a", "vendor/lib/libhal.a"},
                    {hal_archive},
                    false},
        ArchiveCase{
            "bitcode_is_the_links_to_refuse", "ar", {"rcs", "libnew.a", "bitcode.o"}, {}, true},
        // ar's l modifier takes a value: the rest of its word, else the next
        // word, whatever it is, before the operands; llvm-ar's takes none.
        ArchiveCase{
            "libdeps_value", "ar", {"rcl", "-lbar", "libnew.a", "v5.o"}, {v5_object}, false},
        ArchiveCase{"libdeps_before_the_position",
                    "ar",
                    {"rcbl", "-lab", "v4.o", "libnew.a", "v5.o"},
                    {v5_object},
                    false},
        ArchiveCase{"libdeps_takes_the_next_letter",
                    "ar",
                    {"rclb", "libnew.a", "v5.o"},
                    {v5_object},
                    false},
        ArchiveCase{"libdeps_joined", "ar", {"rc", "-lab", "libnew.a", "v5.o"}, {v5_object}, false},
        ArchiveCase{"options_after_operands",
                    "ar",
                    {"rc", "libnew.a", "-l", "libs", "v5.o"},
                    {v5_object},
                    false},
        ArchiveCase{
            "llvm_ar_l_is_a_letter", "llvm-ar", {"rcl", "libnew.a", "v5.o"}, {v5_object}, false},
        // The toolchain's own files are no exemption in a project's archive.
        ArchiveCase{"toolchain_file_added",
                    "tc/bin/arm-none-eabi-ar",
                    {"rcs", "libnew.a", "tc/arm-none-eabi/lib/crt0.o"},
                    {"tc/arm-none-eabi/lib/crt0.o: EABI version 5, not 4: stamp it with "
                     "objstamp, or compile it through objstamp-cc"},
                    false}),
    [](const auto &info) { return std::string(info.param.name); });

// The list as each linker writes it: one name a line (GNU ld and gold as
// they are, ld.lld escaped), or all on one (mold).
struct ListCase {
	const char *name;
	linker_kind linker;
	std::string text;
	std::vector<std::string> names; // or, where it cannot be read, the reason
	// Tells the two uses of `names` apart: true when they are file names, false when the single
	// entry is a reason.
	bool read;
};

void PrintTo(const ListCase &c, std::ostream *os)
{
	*os << c.name;
}

class LinkList : public ::testing::TestWithParam<ListCase>
{
};

TEST_P(LinkList, SplitAsTheLinkerWroteIt)
{
	const ListCase &c = GetParam();
	std::string text = c.text;
	const char *names[4];
	const char *why = nullptr;
	EXPECT_EQ(list_form(c.text.data(), c.text.size()), c.linker);
	const long n = split_link_list(text.data(), text.size(), names, 4, &why);

	std::vector<std::string> got;
	if (n >= 0)
		got.assign(names, names + n);
	else
		got.emplace_back(why);
	EXPECT_EQ(n >= 0, c.read);
	EXPECT_EQ(got, c.names);
}

const char too_many[] = "it names more files than objstamp-cc reads";

INSTANTIATE_TEST_SUITE_P(
    Table, LinkList,
    ::testing::Values(
        ListCase{
            "gnu",
            linker_gnu,
            "app: \\\n  crt0.o \\\n  a b.o \\\n  d$x/c#d.o\n\ncrt0.o:\n\na b.o:\n\nd$x/c#d.o:\n",
            {"crt0.o", "a b.o", "d$x/c#d.o"},
            true},
        ListCase{"gnu_crlf", linker_gnu, "app.elf: \\\r\n  C:/x/a.o\r\n", {"C:/x/a.o"}, true},
        ListCase{"lld",
                 linker_lld,
                 "app: \\\n a\\ b.o \\\n d$$x/c\\#d.o \\\n C:\\x\\y.o\n\na\\ b.o:\n",
                 {"a b.o", "d$x/c#d.o", "C:\\x\\y.o"},
                 true},
        ListCase{"mold",
                 linker_mold,
                 "app: crt0.o a.o libc.a\n\ncrt0.o:\n\na.o:\n\nlibc.a:\n",
                 {"crt0.o", "a.o", "libc.a"},
                 true},
        ListCase{"mold_space_refused",
                 linker_mold,
                 "app: a b.o\n\na b.o:\n",
                 {"a name in it holds a space, which mold's list does not mark, so its names "
                  "cannot be told apart"},
                 false},
        ListCase{"nothing_read", linker_mold, "app:\n", {}, true},
        ListCase{"not_a_rule", linker_mold, "hello\n", {"its first line is no rule"}, false},
        // The form is the text's own, whatever linker the command runs.
        ListCase{"one_space_is_lld", linker_lld, "app: \\\n a$$b.o\n", {"a$b.o"}, true},
        ListCase{"two_spaces_are_gnu", linker_gnu, "app: \\\n  a$$b.o\n", {"a$$b.o"}, true},
        ListCase{"indents_mixed",
                 linker_gnu,
                 "app: \\\n  a.o \\\n b.o\n",
                 {"a line of it is in no form a linker writes"},
                 false},
        ListCase{"indents_mixed_lld",
                 linker_lld,
                 "app: \\\n a.o \\\n  b.o\n",
                 {"a line of it is in no form a linker writes"},
                 false},
        ListCase{
            "cut_short", linker_gnu, "app: \\\n  a.o \\\n", {"it ends inside its rule"}, false},
        ListCase{"more_than_fit",
                 linker_gnu,
                 "app: \\\n  a \\\n  b \\\n  c \\\n  d \\\n  e\n",
                 {too_many},
                 false},
        ListCase{"more_than_fit_mold", linker_mold, "app: a b c d e\n", {too_many}, false}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
