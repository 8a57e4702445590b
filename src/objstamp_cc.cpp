// SPDX-License-Identifier: MIT
// objstamp-cc: run a compile command, then stamp the object it wrote as EABI
// version 4, in the same build step, so that the build never sees the object
// unstamped. Invisible when all is well: the compiler's own output and, if
// the compile fails, its exit status; one line when the object is refused.

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "platform.h"
#include "report.h"
#include "stamp.h"

namespace
{

// What a compiler command line (gcc's and clang's options) says it does.
struct Compile {
	bool makes_object;  // -c, and not stopped earlier by -E, -S, -M...
	const char *output; // -o's file
	const char *lto;    // the -flto option in force, if any
};

// Options whose value is the next argument: in "-MT -o" the -o is a make
// target, not the output.
const char *const options_with_value[] = {"-MF",          "-MT",
                                          "-MQ",          "-MJ",
                                          "-D",           "-U",
                                          "-I",           "-include",
                                          "-imacros",     "-isystem",
                                          "-iquote",      "-idirafter",
                                          "-isysroot",    "-iprefix",
                                          "-x",           "-Xclang",
                                          "-Xassembler",  "-Xpreprocessor",
                                          "-Xlinker",     "-L",
                                          "-T",           "-u",
                                          "--param",      "-target",
                                          "-arch",        "-aux-info",
                                          "-iwithprefix", "-iwithprefixbefore"};

bool takes_value(const char *arg)
{
	const size_t count = sizeof options_with_value / sizeof options_with_value[0];
	for (size_t i = 0; i < count; ++i)
		if (strcmp(arg, options_with_value[i]) == 0)
			return true;
	return false;
}

bool is(const char *arg, const char *option)
{
	return strcmp(arg, option) == 0;
}

// Reads the whole command, compiler launchers (ccache, distcc) included,
// since they pass the compiler's options on unchanged.
Compile read_command(int argc, char *argv[])
{
	Compile c{false, nullptr, nullptr};
	bool compiles = false;
	bool stops_early = false;
	for (int i = 2; i < argc; ++i) {
		const char *arg = argv[i];
		if (is(arg, "-o") && i + 1 < argc)
			c.output = argv[++i];
		else if (strncmp(arg, "-o", 2) == 0 && arg[2] != '\0')
			c.output = arg + 2;
		else if (is(arg, "-c"))
			compiles = true;
		else if (is(arg, "-E") || is(arg, "-S") || is(arg, "-M") || is(arg, "-MM") ||
		         is(arg, "-fsyntax-only"))
			stops_early = true;
		else if (strncmp(arg, "-flto", 5) == 0 && (arg[5] == '\0' || arg[5] == '='))
			c.lto = arg;
		else if (is(arg, "-fno-lto"))
			c.lto = nullptr;
		else if (takes_value(arg) && i + 1 < argc)
			++i;
	}
	c.makes_object = compiles && !stops_early;
	return c;
}

// Precompiled headers (GCC's and clang's) are compile outputs too, and are
// left as they are.
bool is_precompiled_header(const unsigned char *start)
{
	return memcmp(start, "gpch", 4) == 0 || memcmp(start, "CPCH", 4) == 0;
}

// LLVM bitcode, bare or in its wrapper: what clang writes for -flto.
bool is_bitcode(const unsigned char *start)
{
	return memcmp(start, "BC\xC0\xDE", 4) == 0 || memcmp(start, "\xDE\xC0\x17\x0B", 4) == 0;
}

const char lto_reason[] = "LTO objects hold no machine code yet: the linker generates it, "
                          "so no object of this compile can be stamped; build without LTO";

// Stamps the object at `path` that `compiler` has just written. An object
// that is refused, or that cannot be stamped, is deleted, so that the build
// fails now and compiles it again next time rather than taking it as done.
bool stamp_output(const char *path, const char *compiler)
{
	PrivateFile object{};
	const char *why = nullptr;
	if (!open_private_for_update(path, &object, &why)) {
		(void)remove(path);
		report("%s: cannot open what %s wrote: %s", path, compiler, why);
		return false;
	}
	ElfHeader hdr{};
	const stamp_outcome outcome = stamp_check(object.fp, object.size, &hdr);
	if (outcome == stamp_not_elf && is_precompiled_header(hdr.e_ident)) {
		(void)close_private(&object, path, false, &why);
		return true;
	}
	bool patched = false;
	if (outcome == stamp_needed) {
		patched = stamp_patch(object.fp);
		if (!patched)
			why = strerror(errno);
	}
	const bool closed = close_private(&object, path, patched, &why);
	if (closed && (patched || outcome == stamp_already))
		return true;

	(void)remove(path);
	if (outcome == stamp_not_elf && is_bitcode(hdr.e_ident))
		report("%s: LLVM bitcode: %s", path, lto_reason);
	else if (outcome == stamp_not_elf)
		report("%s: Not an ELF object: %s wrote something that is neither an object nor a "
		       "precompiled header",
		       path, compiler);
	else if (const char *refusal = stamp_refusal(outcome))
		report("%s: %s", path, refusal);
	else if (outcome == stamp_read_error)
		report("%s: cannot read what %s wrote", path, compiler);
	else
		report("%s: write failed: %s", path, why);
	return false;
}

const char usage[] = "usage: objstamp-cc compiler [argument ...]\n"
                     "\truns the compile, then stamps the object it wrote as EABI version 4\n";

} // namespace

int main(int argc, char *argv[])
{
	report_as("objstamp-cc");
	const char *why = nullptr;
	if (!prepare_process(&why)) {
		report("%s", why);
		return 1;
	}
	if (answered_help_or_version(argc, argv, usage))
		return 0;
	if (argc < 2) {
		(void)fputs(usage, stderr);
		return 1;
	}
	const char *compiler = argv[1];
	const Compile compile = read_command(argc, argv);

	if (compile.makes_object && compile.lto != nullptr) {
		report("%s: %s", compile.lto, lto_reason);
		return 1;
	}
	if (compile.makes_object && compile.output == nullptr) {
		report("%s: -c without -o: cannot tell which object to stamp", compiler);
		return 1;
	}

	const int status = run_program(argv + 1, &why);
	if (status < 0) {
		report("%s: cannot run: %s", compiler, why);
		return 127;
	}
	// A failed compile, or a link or preprocessing run through the same
	// compiler variable: nothing to stamp.
	if (status != 0 || !compile.makes_object)
		return status;
	return stamp_output(compile.output, compiler) ? 0 : 1;
}
