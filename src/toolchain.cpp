// SPDX-License-Identifier: MIT
#include "toolchain.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "le_stream.h"
#include "platform.h"
#include "spawn.h"
#include "stamp.h"

namespace
{

// The directories of a -print-search-dirs line, `list` after its "NAME: =",
// apart at the host's list separator, into `dirs` from `count`; false if
// they do not fit.
bool split_dirs(char *list, const char **dirs, size_t *count, size_t max)
{
	for (char *p = list; *p != '\0';) {
		const char *const separator = strchr(p, path_list_separator);
		const size_t n =
		    separator != nullptr ? static_cast<size_t>(separator - p) : strlen(p);
		const bool last = p[n] == '\0';
		p[n] = '\0';
		if (n > 0) {
			if (*count == max)
				return false;
			dirs[(*count)++] = p;
		}
		p += n + (last ? 0 : 1);
	}
	return true;
}

// Whether `dir`, canonical, lies in one of the first `count` of `dirs`.
bool in_any(const char *dir, const char (*dirs)[path_max], size_t count)
{
	for (size_t i = 0; i < count; ++i)
		if (strcmp(dir, dirs[i]) == 0 || in_directory(dir, dirs[i]))
			return true;
	return false;
}

} // namespace

namespace
{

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

// The toolchain's own directories, from the driver's answer `text`.
void read_own_dirs(char *text, LinkToolchain *dirs)
{
	const char *install = nullptr;
	char *libraries = nullptr;
	for (char *line = text; *line != '\0';) {
		const size_t n = strcspn(line, "\r\n");
		const bool last = line[n] == '\0';
		line[n] = '\0';
		if (strncmp(line, "install: ", 9) == 0)
			install = line + 9;
		else if (strncmp(line, "libraries: =", 12) == 0)
			libraries = line + 12;
		line += n + (last ? 0 : 1);
		line += strspn(line, "\r\n");
	}
	static const char *named[driver_search_max];
	size_t count = 0;
	if (libraries == nullptr || !split_dirs(libraries, named, &count, driver_search_max))
		return;
	// The installation, and what the driver names from it: the names
	// begin with its own words for it.
	const size_t install_length = install != nullptr ? strlen(install) : 0;
	if (install_length > 0 && canonical_path(install, dirs->own[dirs->own_count], path_max))
		++dirs->own_count;
	for (size_t i = 0; i < count && install_length > 0; ++i) {
		char real[path_max];
		if (strncmp(named[i], install, install_length) != 0 ||
		    !canonical_path(named[i], real, sizeof real) ||
		    in_any(real, dirs->own, dirs->own_count))
			continue;
		if (dirs->own_count == driver_own_max)
			return;
		memcpy(dirs->own[dirs->own_count++], real, sizeof real);
	}
	dirs->answered = true;
}

// The linker's words, from what the driver printed with -### at `text`:
// the last line that is a command, the link's (each begins with a space).
void read_link_words(char *text, LinkToolchain *dirs)
{
	char *last = nullptr;
	for (char *line = text; line != nullptr && *line != '\0';) {
		char *feed = strchr(line, '\n');
		if (line[0] == ' ')
			last = line;
		line = feed != nullptr ? feed + 1 : nullptr;
	}
	if (last == nullptr) {
		dirs->link_why = "its -### printed no command";
		return;
	}
	static const char *words[command_files_max];
	const size_t count = quoted_words(last, words, command_files_max);
	// Past the program itself: its arguments.
	bool lost = false;
	dirs->search_count = count > 1 ? read_linker_line(words + 1, count - 1, &dirs->output,
	                                                  dirs->search, driver_search_max, &lost)
	                               : 0;
	dirs->link_known = true;
}

} // namespace

void read_driver_answers(char *link, char *answer, LinkToolchain *dirs)
{
	*dirs = LinkToolchain{};
	dirs->link_why = "it was not asked";
	dirs->link_asked = link != nullptr;
	if (link != nullptr)
		read_link_words(link, dirs);
	if (answer != nullptr)
		read_own_dirs(answer, dirs);
}

namespace
{

// PREFIX/lib/gcc/TARGET/VERSION/../../../../TARGET/lib is the C library's in
// GCC's own layout, .../../../TARGET/lib in Debian's; each is taken through
// its links.
size_t linker_directories(const CompileCommand &c, char (*dirs)[path_max], size_t max)
{
	size_t count = 0;
	static char program[path_max];
	if (c.target == nullptr || !locate_program(c.name, program, sizeof program))
		return 0;
	// PREFIX/bin/PROGRAM: cut the name, then bin.
	char *cut = const_cast<char *>(base_name(program));
	if (cut == program)
		return 0;
	cut[-1] = '\0';
	cut = const_cast<char *>(base_name(program));
	if (strcmp(cut, "bin") != 0 || cut == program)
		return 0;
	cut[-1] = '\0';
	const char *prefix = program;
	char prefix_real[path_max];
	if (!canonical_path(prefix[0] != '\0' ? prefix : "/", prefix_real, sizeof prefix_real))
		return 0;
	if (c.sysroot != nullptr) {
		char sysroot[path_max];
		if (!canonical_path(c.sysroot, sysroot, sizeof sysroot) ||
		    !in_directory(sysroot, prefix_real))
			return 0;
	}
	const char *const layouts[] = {"%s/lib/gcc/%s", "%s/%s/lib", "%s/lib/%s/lib"};
	for (const char *layout : layouts) {
		char dir[path_max];
		if (count < max &&
		    fits(snprintf(dir, sizeof dir, layout, prefix, c.target), sizeof dir) &&
		    canonical_path(dir, dirs[count], path_max))
			++count;
	}
	return count;
}

} // namespace

void toolchain_of_link(const CompileCommand &command, char *const *driver, size_t count,
                       LinkToolchain *t)
{
	read_driver_answers(nullptr, nullptr, t);
	t->driver = command.program != program_linker ? driver : nullptr;
	t->driver_count = count;
	if (command.program == program_linker) {
		t->link_why = "a linker is no driver";
		t->own_count = linker_directories(command, t->own, driver_own_max);
	}
}

void read_driver_dirs(char *answer, LinkToolchain *t)
{
	read_own_dirs(answer, t);
}

bool ask_linker_words(LinkToolchain *t)
{
	if (t->link_asked || t->driver == nullptr)
		return t->link_known;
	t->link_asked = true;
	static char *words[command_files_max + 2];
	static char ignored[4096];
	static char text[size_t{1} << 20]; // -### prints on standard error
	size_t n = 0;
	for (size_t i = 0; i < t->driver_count && n < command_files_max; ++i)
		words[n++] = t->driver[i];
	words[n++] = const_cast<char *>("-###");
	words[n] = nullptr;
	ProgramQuestion question{words,       ignored, sizeof ignored, text,
	                         sizeof text, 0,       answer_taken,   nullptr};
	run_program_answers(&question, 1);
	if (question.ran != answer_taken) {
		t->link_why = question.why;
		return false;
	}
	if (question.status != 0) {
		t->link_why = "its -### failed";
		return false;
	}
	read_link_words(text, t);
	return t->link_known;
}
