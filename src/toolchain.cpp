// SPDX-License-Identifier: MIT
#include "toolchain.h"

#include <stdio.h>
#include <string.h>

#include "platform.h"
#include "spawn.h"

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

namespace
{

// Into `words` (room for count + 2), the driver's words and `option` after
// them, ended by a null: a question of the driver about them.
void with_option(char *const *driver, size_t count, const char *option, char **words)
{
	for (size_t i = 0; i < count; ++i)
		words[i] = driver[i];
	words[count] = const_cast<char *>(option);
	words[count + 1] = nullptr;
}

ProgramQuestion installation;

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
		return;
	}
	// GCC's installation, to be asked beside the link; clang names none.
	if (command.program != program_gcc_driver || count > command_files_max)
		return;
	static char *words[command_files_max + 2];
	static char answer[1 << 16];
	static char complaint[4096];
	with_option(driver, count, driver_dirs_question, words);
	installation = ProgramQuestion{
	    words, answer, sizeof answer, complaint, sizeof complaint, 0, answer_not_run, nullptr};
	t->installation = &installation;
}

const LinkToolchain &toolchain_dirs(LinkToolchain *t)
{
	if (t->installation != nullptr) {
		const ProgramQuestion &q = *t->installation;
		t->installation = nullptr;
		if (q.ran == answer_taken && q.status == 0)
			read_own_dirs(q.output, t);
	}
	return *t;
}

bool ask_linker_words(LinkToolchain *t)
{
	if (t->link_asked || t->driver == nullptr)
		return t->link_known;
	t->link_asked = true;
	static char *words[command_files_max + 2];
	static char ignored[4096];
	static char text[size_t{1} << 20]; // -### prints on standard error
	if (t->driver_count > command_files_max) {
		t->link_why = "its words are more than objstamp-cc reads";
		return false;
	}
	with_option(t->driver, t->driver_count, "-###", words);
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

namespace
{

// The driver's questions for the flags, asked at once: what each costs is
// mostly the driver's start, and the answers do not depend on each other.
// The multilibs it knows are asked whether or not a subdirectory needs
// them: asked later, they would cost a start of their own.
enum driver_question { multi_directory, libgcc_file, libc_file, multi_lib, question_count };
const char *const question_options[question_count] = {
    "-print-multi-directory", "-print-libgcc-file-name", "-print-file-name=libc.a",
    "-print-multi-lib"};

struct Asked {
	ProgramQuestion question;
	char answer[1 << 16];
	char complaint[1 << 16];
	bool complained; // what it said of the flags is out
};
Asked asked[question_count];

void ask_driver_all(char *const command[], int count)
{
	static char *words[question_count][runtime_flags_max + 2];
	ProgramQuestion questions[question_count];
	for (int q = 0; q < question_count; ++q) {
		with_option(command, static_cast<size_t>(count), question_options[q], words[q]);
		Asked &a = asked[q];
		questions[q] =
		    ProgramQuestion{words[q],           a.answer, sizeof a.answer, a.complaint,
		                    sizeof a.complaint, 0,        answer_taken,    nullptr};
		a.complained = false;
	}
	run_program_answers(questions, question_count);
	for (int q = 0; q < question_count; ++q)
		asked[q].question = questions[q];
}

// What the driver printed for the flags and question `q`, into `answer`:
// its first line, or with `whole` all of it; false, with a line, if it
// cannot be had. A driver that complains of the flags still answers, for
// its default multilib: what it says goes to standard error, once, and
// stops the run.
bool ask_driver(char *const command[], driver_question q, line_report out, char *answer,
                size_t size, bool whole = false)
{
	Asked &a = asked[q];
	const char *option = question_options[q];
	if (interruption() != 0)
		return false; // the driver was stopped, and so is the run
	if (a.question.ran == answer_no_file) {
		tell_line(out, "cannot make a pipe for %s's answer to %s: %s", command[0], option,
		          a.question.why);
		return false;
	}
	if (a.complaint[0] != '\0' && !a.complained) {
		(void)fputs(a.complaint, stderr);
		a.complained = true;
	}
	if (a.question.ran == answer_not_run) {
		tell_line(out, "%s: cannot run: %s", command[0], a.question.why);
		return false;
	}
	const size_t got = strlen(a.answer);
	if (a.question.status != 0 || a.complaint[0] != '\0' || got == 0) {
		tell_line(
		    out, "%s %s: %s", command[0], option,
		    a.question.status != 0 || a.complaint[0] != '\0'
		        ? "the driver did not take these flags, so the runtime they link cannot be "
		          "told"
		        : "gave no answer");
		return false;
	}
	if (!fits(snprintf(answer, size, "%s", a.answer), size)) {
		tell_line(out, "%s %s: its answer is longer than the %lu bytes objstamp-cc takes",
		          command[0], option, static_cast<unsigned long>(size));
		return false;
	}
	if (!whole)
		answer[strcspn(answer, "\r\n")] = '\0';
	return true;
}

// The directory of the file the driver names in answer to `option`, canonical;
// false, with a line, where it names no file it found (only the name).
bool driver_directory(char *const command[], driver_question q, line_report out, const char *file,
                      const char *what, char *dir)
{
	char answer[path_max];
	if (!ask_driver(command, q, out, answer, sizeof answer))
		return false;
	char *name = const_cast<char *>(base_name(answer));
	if (name == answer || !canonical_path(answer, dir, path_max)) {
		tell_line(out,
		          "%s finds no %s (%s) for these flags, so there is no runtime to copy",
		          command[0], what, file);
		return false;
	}
	*const_cast<char *>(base_name(dir)) = '\0';
	return true;
}

} // namespace

bool ask_driver_runtime(char *const command[], int count, line_report report, DriverRuntime *r)
{
	ask_driver_all(command, count);
	return ask_driver(command, multi_directory, report, r->multilib, sizeof r->multilib) &&
	       driver_directory(command, libgcc_file, report, "libgcc.a", "runtime library",
	                        r->gcc_dir) &&
	       driver_directory(command, libc_file, report, "libc.a", "C library", r->libc_dir);
}

const char *driver_multilibs(char *const command[], line_report report)
{
	static char text[1 << 16];
	return ask_driver(command, multi_lib, report, text, sizeof text, true) ? text : nullptr;
}
