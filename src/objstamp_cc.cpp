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
	if (outcome == stamp_not_elf && is_llvm_bitcode(hdr.e_ident))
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

// A line of the link check, behind the command's name.
void say(const char *line)
{
	report("%s", line);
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
	if (const char *mistake = not_a_compiler(compiler)) {
		report("%s: %s", compiler, mistake);
		(void)fputs(usage, stderr);
		return 1;
	}
	// Behind ccache, ccache runs objstamp-cc as its prefix instead: what it
	// stores is stamped, and a hit runs no objstamp-cc at all.
	static char self[4096];
	if (is_ccache(compiler) && own_program_path(self, sizeof self) &&
	    prefix_ccache_with(self)) {
		int status = 0;
		if (!hand_over(argv + 1, &status, &why)) {
			report("%s: cannot run: %s", compiler, why);
			return 127;
		}
		return status;
	}

	const CompileCommand command = read_compile_command(compiler, argc - 2, argv + 2);
	if (command.refusal != nullptr) {
		report("%s: %s", command.refused != nullptr ? command.refused : compiler,
		       command.refusal);
		return 1;
	}

	// A link, or an archive step, reads only objects at version 4.
	if ((command.makes == makes_link || command.makes == makes_archive) &&
	    !link_inputs_at_version_4(command, say))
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
