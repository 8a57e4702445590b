// SPDX-License-Identifier: MIT
// objstamp-cc: run a compile command, then stamp the object it wrote as EABI
// version 4, in the same build step, so that the build never sees the object
// unstamped. Invisible when all is well: the compiler's own output and, if
// the compile fails, its exit status; one line when the object is refused.

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "compile_command.h"
#include "compiler_cache.h"
#include "link_check.h"
#include "link_run.h"
#include "platform.h"
#include "report.h"
#include "runtime.h"
#include "spawn.h"
#include "stamp.h"

namespace
{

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
	// Precompiled headers (GCC's and clang's) are compile outputs too, and
	// are left as they are.
	const file_kind kind = classify_bytes(hdr.e_ident, sizeof hdr.e_ident);
	if (outcome == stamp_not_elf && kind == kind_precompiled_header) {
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
	if (outcome == stamp_not_elf && kind == kind_llvm_bitcode)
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

// The private copy of ar -M's script, once ar has read it; none if empty.
void remove_script(const char *path)
{
	if (path[0] != '\0')
		(void)remove(path);
}

// ar -M's script: read from standard input into the command, and written to
// a private file at `path` that becomes the standard input ar reads.
bool take_mri_script(CompileCommand *command, char *path)
{
	static char text[1 << 20];
	size_t length = 0;
	const char *why = nullptr;
	if (!read_standard_input(text, sizeof text - 1, &length, &why)) {
		report("the MRI script on standard input %s: objstamp-cc reads at most %lu bytes",
		       why, static_cast<unsigned long>(sizeof text - 1));
		return false;
	}
	FILE *fp = nullptr;
	bool kept = make_private_file(path, 4096, &why);
	if (kept) {
		fp = fopen(path, "wb");
		kept = fp != nullptr && fwrite(text, 1, length, fp) == length;
		kept = fp != nullptr && fclose(fp) == 0 && kept;
		why = kept ? why : strerror(errno);
	}
	if (!kept || !standard_input_from(path, &why)) {
		remove_script(path);
		report("cannot keep the MRI script for ar: %s", why);
		return false;
	}
	*command = read_mri_script(*command, text, length);
	if (command->refusal != nullptr) {
		report("%s", command->refusal);
		remove_script(path);
		return false;
	}
	return true;
}

// Interrupted: what this run wrote is not to be taken as built.
[[noreturn]] void end_interrupted(int signal, const char *const *outputs,
                                  const FileIdentity *before, size_t count)
{
	for (size_t i = 0; i < count; ++i) {
		FileIdentity now{};
		identify_file(outputs[i], &now);
		if (now.exists && now.regular && !same_file_unchanged(before[i], now))
			(void)remove(outputs[i]);
	}
	end_by_signal(signal);
}

// Stamps `output` if the compile wrote it: one it left as it was is
// refused, and /dev/null, as builds probe a compiler's options, passes.
bool stamp_if_written(const char *output, const FileIdentity &before, const char *compiler)
{
	FileIdentity after{};
	identify_file(output, &after);
	if (after.exists && !after.regular)
		return true;
	if (same_file_unchanged(before, after)) {
		report("%s: %s did not write it, so it was left as it was", output, compiler);
		return false;
	}
	return stamp_output(output, compiler);
}

const char usage[] = "usage: objstamp-cc [--cmake] compiler [argument ...]\n"
                     "       objstamp-cc --runtime dir gcc [flag ...]\n"
                     "\truns the compile, then stamps the object it wrote as EABI version 4;\n"
                     "\twith --runtime, makes dir a stamped copy of the runtime gcc links\n"
                     "\tfor the flags, for links with -B dir/\n";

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
	// The toolchain's startfiles and libraries, stamped, for links that
	// name the copy with -B.
	if (strcmp(argv[1], "--runtime") == 0) {
		if (argc < 4) {
			(void)fputs(usage, stderr);
			return 1;
		}
		const bool made = make_runtime(argv[2], argv + 3, argc - 3, report_line);
		if (const int signal = interruption())
			end_by_signal(signal);
		return made ? 0 : 1;
	}
	// The CMake package's launchers say so: remedies then name its way.
	bool in_cmake = false;
	if (strcmp(argv[1], "--cmake") == 0) {
		in_cmake = true;
		++argv;
		--argc;
		if (argc < 2) {
			(void)fputs(usage, stderr);
			return 1;
		}
	}
	const char *compiler = argv[1];
	if (const char *mistake = not_a_compiler(compiler)) {
		report("%s: %s", compiler, mistake);
		(void)fputs(usage, stderr);
		return 1;
	}
	// Behind ccache, ccache runs objstamp-cc as its prefix instead: what it
	// stores is stamped, and a hit runs no objstamp-cc at all.
	if (is_ccache(compiler) && prefix_ccache_with_self()) {
		int status = 0;
		if (!hand_over(argv + 1, &status, &why)) {
			report("%s: cannot run: %s", compiler, why);
			return 127;
		}
		return status;
	}

	// The command is the compiler's, or that of the tool a launcher runs.
	CompileCommand command = read_compile_command(argv[1], argc - 2, argv + 2);
	// ar -M: the script on standard input says what the step adds, and
	// goes on to ar as it came, from a private copy.
	static char script[4096];
	if (command.mri_script && command.refusal == nullptr && !take_mri_script(&command, script))
		return 1;
	if (command.refusal != nullptr) {
		report("%s: %s", command.refused != nullptr ? command.refused : compiler,
		       command.refusal);
		return 1;
	}

	// An archive step adds only objects at version 4; a link is checked
	// from what its linker says it read.
	const LinkBuild build{nullptr, nullptr, in_cmake, nullptr, machine_unknown};
	if (command.makes == makes_archive &&
	    !archive_inputs_at_version_4(command, report_line, &build)) {
		remove_script(script);
		return 1;
	}
	// A link's words of objstamp-cc's own go right after the compiler's:
	// behind a launcher, after the compiler it names.
	if (command.makes == makes_link) {
		const LinkOutcome link =
		    checked_link(command, argv + 1, argc - 1,
		                 static_cast<int>(command.launcher_words), in_cmake);
		if (link.signal != 0)
			end_interrupted(link.signal, &link.image, &link.before, 1);
		return link.status;
	}

	// What stands at the outputs now is not this compile's to touch unless
	// the compile writes it: its -o, or without one the objects it names.
	const char *const named[] = {command.output};
	const char *const *outputs = command.objects;
	size_t count = command.makes == makes_object ? command.object_count : 0;
	if (command.makes == makes_object && command.output != nullptr) {
		outputs = named;
		count = 1;
	}
	static FileIdentity before[command_files_max];
	for (size_t i = 0; i < count; ++i)
		identify_file(outputs[i], &before[i]);

	int status = 0;
	const bool ran = run_program(argv + 1, &status, &why);
	remove_script(script);
	if (!ran) {
		report("%s: cannot run: %s", compiler, why);
		return 127;
	}
	if (const int signal = interruption())
		end_interrupted(signal, outputs, before, count);
	// A failed compile, or a run that makes no object: nothing to stamp.
	if (status != 0)
		return status;
	bool stamped = true;
	for (size_t i = 0; i < count; ++i)
		stamped = stamp_if_written(outputs[i], before[i], compiler) && stamped;
	if (const int signal = interruption())
		end_by_signal(signal);
	return stamped ? 0 : 1;
}
