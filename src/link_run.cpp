// SPDX-License-Identifier: MIT
#include "link_run.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "compiler_cache.h"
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

// Whether a link compiles sources too: a compile error fails it before
// the linker runs.
bool has_source(const CompileCommand &command)
{
	for (size_t i = 0; i < command.file_count; ++i)
		if (is_source_name(command.files[i]))
			return true;
	return false;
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

// The link being checked, for what only its driver can tell.
struct Link {
	char **argv; // launchers, the program, its arguments: what -### is added to
	int argc;
	bool driver;
	const CompileCommand *command;
	bool asked;
	bool known;
	const char *words[command_files_max]; // the linker's, as the driver runs it
	size_t count;
};
Link link;

// The words the driver prints with -### for the last command it would run,
// its linker (GCC's collect2): apart at spaces, a word in double quotes with
// backslash escapes where it needs them (clang quotes every word), as GCC
// and clang print them; in place in `text`.
size_t quoted_words(char *text, const char **words, size_t max)
{
	size_t count = 0;
	char *p = text;
	while (*p != '\0' && count < max) {
		while (*p == ' ')
			++p;
		if (*p == '\0' || *p == '\n')
			break;
		char *to = p;
		words[count++] = to;
		const bool quoted = *p == '"';
		p += quoted ? 1 : 0;
		while (*p != '\0' && *p != '\n' && (quoted ? *p != '"' : *p != ' ')) {
			if (quoted && *p == '\\' && p[1] != '\0')
				++p;
			*to++ = *p++;
		}
		const bool end = *p == '\0' || *p == '\n';
		p += quoted && *p == '"' ? 1 : 0;
		*to = '\0';
		if (end)
			break;
		++p;
	}
	return count;
}

// The words the driver's linker gets for the link, as the driver says
// (-###); false, with *why set, if it cannot say.
bool linker_words(const char **why)
{
	if (link.asked)
		return link.known;
	link.asked = true;
	static char *words[command_files_max + 2];
	static char ignored[4096];
	static char text[size_t{1} << 20]; // -### prints on standard error
	int n = 0;
	for (int i = 0; i < link.argc && n < static_cast<int>(command_files_max); ++i)
		words[n++] = link.argv[i];
	words[n++] = const_cast<char *>("-###");
	words[n] = nullptr;
	ProgramQuestion question{words,       ignored, sizeof ignored, text,
	                         sizeof text, 0,       answer_taken,   nullptr};
	run_program_answers(&question, 1);
	*why = question.why;
	if (question.ran == answer_taken && question.status != 0)
		*why = "its -### failed";
	if (question.ran != answer_taken || question.status != 0)
		return false;
	// The last line that is a command, the link's: each begins with a space.
	char *last = nullptr;
	for (char *line = text; line != nullptr && *line != '\0';) {
		char *feed = strchr(line, '\n');
		if (line[0] == ' ')
			last = line;
		line = feed != nullptr ? feed + 1 : nullptr;
	}
	if (last == nullptr) {
		*why = "its -### printed no command";
		return false;
	}
	const size_t count = quoted_words(last, link.words, command_files_max);
	// Past the program itself: its arguments.
	for (size_t i = 1; i < count; ++i)
		link.words[i - 1] = link.words[i];
	link.count = count > 0 ? count - 1 : 0;
	link.known = true;
	return true;
}

// The directories the link's linker searches, for the link check: a
// linker's own, as the command was read; a driver's linker's, as the driver
// says, where that holds a response file of the driver's own, gone by now,
// with the command's own -L first, as GCC puts them.
size_t link_search_dirs(const char **dirs, size_t max)
{
	const char *why = nullptr;
	const char *output = nullptr;
	bool lost = false;
	size_t n = 0;
	static const char *line[256];
	const size_t found = link.driver && linker_words(&why)
	                         ? read_linker_line(link.words, link.count, &output, line,
	                                            sizeof line / sizeof line[0], &lost)
	                         : 0;
	if (lost || found == 0)
		for (size_t i = 0; i < link.command->search_dir_count && n < max; ++i)
			dirs[n++] = link.command->search_dirs[i];
	for (size_t i = 0; i < found && n < max; ++i)
		dirs[n++] = line[i];
	return n;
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
// tool, argv[0..tool], then its arguments: with a stamped runtime on the
// link, the copy of each toolchain directory they search (-L, in any
// spelling) searched just before it, so that what the link takes from there
// is the stamped copy and what the copy lacks resolves as it did. Where
// response files gave the arguments, the rewritten ones go in a response
// file of objstamp-cc's own, `rsp`. `runtime` is the link's stamped runtime,
// or null. Their count, or 0 with a line.
size_t link_words(const CompileCommand &command, const char *runtime, char *given[],
                  int given_count, int tool, char **words, char *rsp, size_t rsp_size)
{
	size_t n = 0;
	for (int i = 0; i <= tool; ++i)
		words[n++] = given[i];
	static const char *before[command_files_max];
	static char copies[16][4096];
	size_t copy_count = 0;
	for (size_t k = 0; k < command.search_dir_count; ++k) {
		before[k] = nullptr;
		if (runtime == nullptr || copy_count == sizeof copies / sizeof copies[0] ||
		    !runtime_copy_of(runtime, command.search_dirs[k], copies[copy_count],
		                     sizeof copies[0]))
			continue;
		before[k] = copies[copy_count++];
	}
	if (copy_count == 0) {
		for (int i = tool + 1; i < given_count; ++i)
			words[n++] = given[i];
		return n;
	}
	if (copy_count == sizeof copies / sizeof copies[0]) {
		report("%s: names more than %lu directories of the toolchain's to search, of which "
		       "objstamp-cc puts the stamped runtime's copies first",
		       given[tool], static_cast<unsigned long>(copy_count));
		return 0;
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
	const bool eabi_4 =
	    command.program == program_gcc_driver && target_of_link(command) == target_arm;
	command.assembles_at_4 = command.assembles_at_4 || eabi_4;
	static char *words[command_files_max + 2];
	static char rsp[4096];
	rsp[0] = '\0';
	// The stamped runtime on the link, if any: for its words, and its check.
	const LinkBuild build{runtime_prefix(command), runtime_remedy, cmake};
	const size_t count =
	    link_words(command, build.runtime, argv, argc, tool, words, rsp, sizeof rsp);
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
	link.argv = argv;
	link.argc = static_cast<int>(argc);
	link.driver = command.program != program_linker;
	link.command = &command;
	link.asked = false;
	link.count = 0;
	// The linker's own words name the image: the name the driver tells its
	// linker last is written, its -o or its default (clang's bare-metal
	// driver ends with -o a.out), as the driver orders them.
	if (command.linker_output != nullptr) {
		const char *dirs[1];
		const char *written = nullptr;
		if (!linker_words(&why)) {
			report("%s: the linker's own words name the image, and which name the link "
			       "writes only %s can tell, and it did not: %s",
			       command.linker_output, argv[tool], why);
			return LinkOutcome{1, 0, nullptr, {}};
		}
		bool lost = false;
		(void)read_linker_line(link.words, link.count, &written, dirs, 0, &lost);
		command.output = written != nullptr ? written : command.output;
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
		const bool driver = command.program != program_linker;
		if (driver)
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
	int status = 0;
	const bool ran = run_program(words, &status, &why);
	const bool listed = ran && list_written(list, list_before);
	FileIdentity after{};
	identify_file(image, &after);
	const bool linked = after.exists && after.regular && !same_file_unchanged(before, after);
	bool passed = false;
	if (ran && status == 0 && listed && interruption() == 0) {
		warn_of_sources(command, report_line);
		passed = link_inputs_at_version_4(command, list, locate_compiler, report_line,
		                                  link_search_dirs, &build);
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
		if (!listed && command.file_count > 0 && !has_source(command))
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
