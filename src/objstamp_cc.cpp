// SPDX-License-Identifier: MIT
// objstamp-cc: run a compile command, then stamp the object it wrote as EABI
// version 4, in the same build step, so that the build never sees the object
// unstamped. Invisible when all is well: the compiler's own output and, if
// the compile fails, its exit status; one line when the object is refused.

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "archive.h"
#include "compile_command.h"
#include "platform.h"
#include "report.h"
#include "spawn.h"
#include "stamp.h"

namespace
{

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
		(void)close_private(&object, false, &why);
		return true;
	}
	bool patched = false;
	if (outcome == stamp_needed) {
		patched = stamp_patch(object.fp);
		if (!patched)
			why = strerror(errno);
	}
	const bool closed = close_private(&object, patched, &why);
	if (closed && (patched || outcome == stamp_already))
		return true;

	(void)remove(path);
	if (outcome == stamp_not_elf && is_bitcode(hdr.e_ident))
		report("%s: LLVM bitcode: %s wrote bitcode only, which holds no machine code to "
		       "stamp",
		       path, compiler);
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

// The EABI version an ARM relocatable object's flags declare, for a link
// input that stamp_check() found not stamped.
unsigned eabi_version(const ElfHeader &hdr)
{
	return hdr.e_flags >> 24;
}

// Whether an ARM relocatable object that the check read declares a version
// other than 4 (version 4 with further flag bits, as GNU as -meabi=4 writes
// them, counts as 4).
bool not_version_4(stamp_outcome outcome, const ElfHeader &hdr)
{
	return outcome == stamp_needed && eabi_version(hdr) != 4;
}

// A thin archive's member: the file it names, from the archive's
// directory. What cannot be opened is left for the linker to report.
bool thin_member_at_version_4(const char *archive, const char *name)
{
	char file[4096];
	uint64_t size = 0;
	FILE *fp = path_beside(archive, name, file, sizeof file)
	               ? open_regular_for_reading(file, &size)
	               : nullptr;
	if (fp == nullptr)
		return true;
	ElfHeader hdr{};
	const bool at_4 = !not_version_4(stamp_check(fp, size, &hdr), hdr);
	if (!at_4)
		report("%s(%s): EABI version %u, not 4: stamp %s with objstamp", archive, name,
		       eabi_version(hdr), file);
	(void)fclose(fp);
	return at_4;
}

// Each member of the archive at `path`, read as objstamp-ar reads it;
// false, with a line for each, when a member is an ARM object not at
// version 4.
bool members_at_version_4(FILE *fp, const char *path, uint64_t size, bool thin)
{
	Archive ar{fp, path, size, thin, 0, 0};
	Member m{};
	bool all = true;
	for (uint64_t at = 8; read_member(&ar, at, &m) == member_read; at = m.next) {
		ElfHeader hdr{};
		if (m.is_table)
			continue;
		if (thin) {
			all = thin_member_at_version_4(path, m.name) && all;
		} else if (seek_to(fp, m.data) &&
		           not_version_4(stamp_check(fp, m.size, &hdr), hdr)) {
			report("%s(%s): EABI version %u, not 4: stamp the archive with objstamp-ar",
			       path, m.name, eabi_version(hdr));
			all = false;
		}
	}
	return all;
}

bool is_source(const char *path)
{
	const char *const endings[] = {".c", ".cc", ".cpp", ".cxx", ".c++", ".C", ".s",
	                               ".S", ".sx", ".m",   ".mm",  ".i",   ".ii"};
	const char *dot = strrchr(path, '.');
	if (dot == nullptr)
		return false;
	for (size_t i = 0; i < sizeof endings / sizeof *endings; ++i)
		if (strcmp(dot, endings[i]) == 0)
			return true;
	return false;
}

// Before a link: every ARM relocatable object it reads, archive members
// included, must be at version 4, or the image would take version 5 code
// without a word. One line for each that is not; what is no ARM relocatable
// object (a linker script, a shared library, a host object) is left alone,
// and so is what cannot be opened, for the linker to report.
bool link_inputs_at_version_4(const CompileCommand &command)
{
	bool all = true;
	char sources[1024] = "";
	for (size_t i = 0; i < command.input_count; ++i) {
		const char *path = command.inputs[i];
		if (is_source(path)) {
			const size_t used = strlen(sources);
			(void)snprintf(sources + used, sizeof sources - used, " %s", path);
			continue;
		}
		uint64_t size = 0;
		FILE *fp = open_regular_for_reading(path, &size);
		if (fp == nullptr)
			continue;
		char magic[8] = {};
		const bool got = fread(magic, 1, sizeof magic, fp) == sizeof magic;
		const bool thin = got && memcmp(magic, "!<thin>\n", sizeof magic) == 0;
		const bool archive = thin || (got && memcmp(magic, "!<arch>\n", sizeof magic) == 0);
		ElfHeader hdr{};
		if (archive) {
			all = members_at_version_4(fp, path, size, thin) && all;
		} else if (seek_to(fp, 0) && not_version_4(stamp_check(fp, size, &hdr), hdr)) {
			report("%s: EABI version %u, not 4: stamp it with objstamp, or compile it "
			       "through "
			       "objstamp-cc",
			       path, eabi_version(hdr));
			all = false;
		}
		(void)fclose(fp);
	}
	// Their objects never reach the disk, so nothing can stamp them.
	if (sources[0] != '\0')
		report("warning: compiled and linked in one step, so never stamped:%s", sources);
	return all;
}

// Interrupted: the object this run wrote is not to be taken as built.
[[noreturn]] void end_interrupted(int signal, const char *output, const FileIdentity &before)
{
	FileIdentity now{};
	if (output != nullptr)
		identify_file(output, &now);
	if (now.exists && now.regular && !same_file_unchanged(before, now))
		(void)remove(output);
	end_by_signal(signal);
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
	const CompileCommand command = read_compile_command(compiler, argc - 2, argv + 2);
	if (command.refusal != nullptr) {
		report("%s: %s", command.refused != nullptr ? command.refused : compiler,
		       command.refusal);
		return 1;
	}

	if (command.makes == makes_link && !link_inputs_at_version_4(command))
		return 1;

	// What stands at the output now is not this compile's to touch unless
	// the compile writes it.
	const char *output = command.makes == makes_object ? command.output : nullptr;
	FileIdentity before{};
	if (output != nullptr)
		identify_file(output, &before);

	int status = 0;
	if (!run_program(argv + 1, &status, &why)) {
		report("%s: cannot run: %s", compiler, why);
		return 127;
	}
	if (const int signal = interruption())
		end_interrupted(signal, output, before);
	// A failed compile, or a run that makes no object: nothing to stamp.
	if (status != 0 || output == nullptr)
		return status;

	FileIdentity after{};
	identify_file(output, &after);
	if (after.exists && !after.regular)
		return status; // /dev/null, as builds probe a compiler's options
	if (same_file_unchanged(before, after)) {
		report("%s: %s did not write it, so it was left as it was", output, compiler);
		return 1;
	}
	const bool stamped = stamp_output(output, compiler);
	if (const int signal = interruption())
		end_by_signal(signal);
	return stamped ? 0 : 1;
}
