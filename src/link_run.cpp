// SPDX-License-Identifier: MIT
#include "link_run.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "link_check.h"
#include "platform.h"
#include "report.h"
#include "runtime.h"
#include "spawn.h"

namespace
{

// The linker a link runs, for a line about it: as the command names it,
// where it is run directly; a driver's, whichever it runs.
const char *linker_name(const CompileCommand &command)
{
	return command.program == program_linker ? command.name : "the linker";
}

// What a link is for, told without running anything: ARM where the driver
// is named for it (arm-none-eabi-gcc, armv7a-..., thumb...); else what the
// first ELF object among the files it names is for, if any.
elf_machine machine_of_link(const CompileCommand &command)
{
	const char *target = command.target;
	if (target != nullptr &&
	    (strncmp(target, "arm", 3) == 0 || strncmp(target, "thumb", 5) == 0) &&
	    strncmp(target, "arm64", 5) != 0)
		return machine_arm;
	for (size_t i = 0; i < command.file_count; ++i)
		if (const elf_machine machine = machine_of(command.files[i]);
		    machine != machine_unknown)
			return machine;
	return machine_unknown;
}

// Whether the linker wrote its list in this link: a file that is there,
// not empty, and not as it was before (a list of the command's own may be
// an earlier link's).
bool list_written(const char *list, const FileIdentity &before)
{
	FileIdentity id{};
	identify_file(list, &id);
	return id.exists && id.regular && id.size > 0 && !same_file_unchanged(before, id);
}

// A -B that names a directory that is not there (a typo of a stamped
// runtime's) makes the driver take everything from the toolchain, without
// a word: one line for each, and the link runs as the driver would.
void warn_of_missing_prefixes(const CompileCommand &command)
{
	for (size_t i = 0; i < command.prefix_count; ++i) {
		const char *prefix = command.prefixes[i];
		const size_t n = strlen(prefix);
		FileIdentity id{};
		identify_file(prefix, &id);
		if (n > 0 && (prefix[n - 1] == '/' || prefix[n - 1] == '\\') && !id.exists)
			report("warning: -B %s: no such directory, so the driver takes nothing "
			       "from it",
			       prefix);
	}
}

// Words in a response file, quoted as the drivers read them: a backslash
// before each character that would end or quote a word, or escape one.
bool write_response_file(const char *path, const char *const *words, size_t count)
{
	FILE *fp = fopen(path, "wb");
	bool written = fp != nullptr;
	for (size_t i = 0; i < count && written; ++i) {
		for (const char *p = words[i]; *p != '\0' && written; ++p)
			written =
			    (strchr(" \t\n\r\v\f'\"\\", *p) == nullptr || fputc('\\', fp) != EOF) &&
			    fputc(*p, fp) != EOF;
		written = written && fputc('\n', fp) != EOF;
	}
	return fp != nullptr && fclose(fp) == 0 && written;
}

// Into `words` (room for command_files_max + 1), the link's launchers and
// tool, argv[0..tool], then its arguments: with the copy before[k] of each
// directory they search (-L, in any spelling), where the link's stamped
// runtime holds one, searched just before it, so that what the link takes
// from there is the stamped copy and what the copy lacks resolves as it
// did. Where response files gave the arguments, the rewritten ones go in a
// response file of objstamp-cc's own, `rsp`. Their count, or 0 with a line.
size_t link_words(const CompileCommand &command, const LinkRuntime &runtime,
                  const char *const *before, char *given[], int given_count, int tool, char **words,
                  char *rsp, size_t rsp_size)
{
	size_t n = 0;
	for (int i = 0; i <= tool; ++i)
		words[n++] = given[i];
	if (runtime.copy_count == 0) {
		for (int i = tool + 1; i < given_count; ++i)
			words[n++] = given[i];
		return n;
	}
	static const char *rewritten[command_files_max];
	const size_t count = words_searching_first(before, rewritten, command_files_max - n);
	const char *why = nullptr;
	if (count == 0 && given_count > tool + 1) {
		report("%s: too many arguments to read", given[tool]);
		return 0;
	}
	if (!command.from_response_files) {
		for (size_t i = 0; i < count; ++i)
			words[n++] = const_cast<char *>(rewritten[i]);
		return n;
	}
	static char option[4096 + 1];
	if (!make_private_file(rsp, rsp_size, &why) ||
	    !write_response_file(rsp, rewritten, count) ||
	    snprintf(option, sizeof option, "@%s", rsp) >= static_cast<int>(sizeof option)) {
		report("%s: cannot write the response file that puts the stamped runtime's copies "
		       "first: %s",
		       given[tool], why != nullptr ? why : strerror(errno));
		if (rsp[0] != '\0')
			(void)remove(rsp);
		rsp[0] = '\0';
		return 0;
	}
	words[n++] = option;
	return n;
}

// Runs the link with the linker listing the files it read (its own
// --dependency-file where the command names one, else a private one put
// before the command's own words), then checks each of them. A GCC
// driver's link for an ARM target ends with -Wa,-meabi=4, so that what its
// LTO plugin generates is at version 4 too. An image that
// holds code not at version 4, or whose inputs cannot be told, is removed,
// so that make and Ninja link it again. The status is the link's, or 1.
// With a stamped runtime on the link, its copies are searched first (see
// link_words()).
LinkOutcome run_checked_link(CompileCommand *checked, char *argv[], size_t argc, size_t tool,
                             bool eabi_4, const LinkBuild &build);

} // namespace

LinkOutcome checked_link(const CompileCommand &given, char *argv[], int argc, int tool, bool cmake)
{
	CompileCommand command = given;
	const elf_machine machine = machine_of_link(command);
	const bool eabi_4 = command.program == program_gcc_driver && machine == machine_arm;
	command.assembles_at_4 = command.assembles_at_4 || eabi_4;
	// The stamped runtime on the link, if any: for its words, and its check.
	static LinkRuntime runtime;
	static const char *before[command_files_max];
	if (!runtime_of_link(command, &runtime, before)) {
		report("%s: names more than %lu directories of the toolchain's to search, of which "
		       "objstamp-cc puts the stamped runtime's copies first",
		       argv[tool], static_cast<unsigned long>(runtime_copies_max));
		return LinkOutcome{1, 0, nullptr, {}};
	}
	static char *words[command_files_max + 2];
	static char rsp[4096];
	rsp[0] = '\0';
	const LinkBuild build{runtime.prefix, runtime_remedy, cmake, nullptr, machine};
	const size_t count =
	    link_words(command, runtime, before, argv, argc, tool, words, rsp, sizeof rsp);
	if (count == 0)
		return LinkOutcome{1, 0, nullptr, {}};
	const LinkOutcome outcome =
	    run_checked_link(&command, words, count, static_cast<size_t>(tool), eabi_4, build);
	if (rsp[0] != '\0')
		(void)remove(rsp);
	return outcome;
}

namespace
{

// After a link that failed without writing its list: whether the linker
// refused the option that asks for it, as its own words say when asked
// again with --version after it (GNU ld stops at the first option it does
// not know, and --version ends it before any input is read). One line,
// quoting it, if so; else nothing, the linker having said why it failed.
void tell_if_list_refused(const CompileCommand &command, char **words, size_t count,
                          const char *image)
{
	static char *probe[command_files_max + 8];
	size_t n = 0;
	for (size_t i = 0; i < count; ++i)
		probe[n++] = words[i];
	if (command.program != program_linker)
		probe[n++] = const_cast<char *>("-Xlinker");
	probe[n++] = const_cast<char *>("--version");
	probe[n] = nullptr;
	static char out[1 << 14];
	static char err[1 << 16];
	ProgramQuestion question{probe, out, sizeof out, err, sizeof err, 0, answer_taken, nullptr};
	run_program_answers(&question, 1);
	if (question.ran != answer_taken)
		return;
	for (char *line = err; *line != '\0';) {
		const size_t k = strcspn(line, "\r\n");
		const char end = line[k];
		line[k] = '\0';
		if (strstr(line, "dependency-file") != nullptr &&
		    (strstr(line, "unrecognized") != nullptr ||
		     strstr(line, "unknown") != nullptr)) {
			report(
			    "%s: the linker does not know --dependency-file, which GNU ld knows "
			    "from "
			    "binutils 2.35 on, so the link cannot be checked (it says: %s): link "
			    "without objstamp-cc to link unchecked",
			    image, line);
			return;
		}
		line += k + (end != '\0' ? 1 : 0);
	}
}

// The link of `argv`, `argc` words, the tool at argv[tool], run and checked.
LinkOutcome run_checked_link(CompileCommand *checked, char *argv[], size_t argc, size_t tool,
                             bool eabi_4, const LinkBuild &build)
{
	CompileCommand &command = *checked;
	const char *why = nullptr;
	// The linker's own words name the image: the name the driver tells its
	// linker last is written, its -o or its default (clang's bare-metal
	// driver ends with -o a.out), as the driver orders them.
	static LinkToolchain toolchain;
	toolchain_of_link(command, argv + tool, argc - tool, &toolchain);
	if (command.linker_output != nullptr) {
		if (!ask_linker_words(&toolchain)) {
			report("%s: the linker's own words name the image, and which name the link "
			       "writes only %s can tell, and it did not: %s",
			       command.linker_output, argv[tool], toolchain.link_why);
			return LinkOutcome{1, 0, nullptr, {}};
		}
		command.output = toolchain.output != nullptr ? toolchain.output : command.output;
	}
	const char *image = command.output != nullptr ? command.output : "a.out";
	static char own[4096];
	const char *list = command.dependency_file;
	static char option[sizeof own + 32];
	static char *words[command_files_max + 4];
	if (argc + 4 > sizeof words / sizeof words[0]) {
		report("%s: too many arguments to read", argv[0]);
		return LinkOutcome{1, 0, nullptr, {}};
	}
	size_t n = 0;
	for (size_t i = 0; i <= tool; ++i)
		words[n++] = argv[i];
	if (list == nullptr) {
		if (!make_private_file(own, sizeof own, &why)) {
			report("%s: cannot make a file for the linker's list of what it reads: %s",
			       image, why);
			return LinkOutcome{1, 0, nullptr, {}};
		}
		list = own;
		// -Xlinker, not -Wl: a comma in the path stays in it.
		if (command.program != program_linker)
			words[n++] = const_cast<char *>("-Xlinker");
		(void)snprintf(option, sizeof option, "--dependency-file=%s", own);
		words[n++] = option;
	}
	for (size_t i = tool + 1; i < argc; ++i)
		words[n++] = argv[i];
	if (eabi_4)
		words[n++] = const_cast<char *>("-Wa,-meabi=4");
	words[n] = nullptr;

	warn_of_missing_prefixes(command);
	FileIdentity before{};
	identify_file(image, &before);
	FileIdentity list_before{};
	identify_file(list, &list_before);
	// GCC's driver says where its installation lies, asked beside the link,
	// at no time of the link's own.
	ProgramQuestion *installation = toolchain.installation;
	int status = 0;
	const bool ran =
	    run_program_asking(words, &status, &why, installation, installation != nullptr ? 1 : 0);
	LinkBuild checking = build;
	checking.toolchain = &toolchain;
	const bool listed = ran && list_written(list, list_before);
	FileIdentity after{};
	identify_file(image, &after);
	const bool linked = after.exists && after.regular && !same_file_unchanged(before, after);
	bool passed = false;
	if (ran && status == 0 && listed && interruption() == 0) {
		passed = link_inputs_at_version_4(command, list, report_line, &checking);
	}
	if (list == own)
		(void)remove(own);

	if (!ran) {
		report("%s: cannot run: %s", argv[0], why);
		return LinkOutcome{127, 0, nullptr, {}};
	}
	if (const int signal = interruption())
		return LinkOutcome{128 + signal, signal, image, before};
	if (status != 0) {
		if (!listed && command.file_count > 0 && command.source_count == 0)
			tell_if_list_refused(command, words, n, image);
		return LinkOutcome{status, 0, nullptr, {}};
	}
	if (!listed && !linked)
		return LinkOutcome{0, 0, nullptr, {}}; // nothing was linked: -v, or no inputs
	if (!listed)
		report("%s: %s wrote no list of what it read to %s (a --dependency-file of the "
		       "command's own, in a response or --specs file, took its place), so the link "
		       "cannot be checked; name that file on the command line, as "
		       "-Wl,--dependency-file=FILE",
		       image, linker_name(command), list);
	if (passed)
		return LinkOutcome{0, 0, nullptr, {}};
	if (linked)
		(void)remove(image);
	return LinkOutcome{1, 0, nullptr, {}};
}

} // namespace
