// SPDX-License-Identifier: MIT
#include "runtime.h"

#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "archive.h"
#include "compile_command.h"
#include "report.h"
#include "spawn.h"
#include "stamp.h"

namespace
{

constexpr size_t path_max = 4096;
constexpr int words_max = 4096;

runtime_report out;
bool changed; // a copy was put in place or removed in this run

void tell(const char *format, ...) OBJSTAMP_PRINTF(1, 2);

void tell(const char *format, ...) // NOLINT(cert-dcl50-cpp)
{
	static char line[3 * path_max];
	va_list args;
	va_start(args, format);
	(void)vsnprintf(line, sizeof line, format, args);
	va_end(args);
	out(line);
}

bool fits(int n, size_t size)
{
	return n >= 0 && static_cast<size_t>(n) < size;
}

bool ends_with(const char *name, const char *ending)
{
	const size_t n = strlen(name);
	const size_t k = strlen(ending);
	return n > k && strcmp(name + n - k, ending) == 0;
}

// What the runtime is made of: startfiles and archives, not the driver's
// programs, plugins or --specs files.
bool is_runtime_file(const char *name)
{
	return name[0] != '.' && (ends_with(name, ".o") || ends_with(name, ".a"));
}

// The first line the driver prints for the flags and `option`, into
// `answer`; false, with a line, if it cannot be had. A driver that
// complains of the flags still answers, for its default multilib: what it
// says goes to standard error, and stops the run.
bool ask_driver(char *const command[], int count, const char *option, char *answer, size_t size)
{
	static char *words[words_max + 2];
	for (int i = 0; i < count; ++i)
		words[i] = command[i];
	words[count] = const_cast<char *>(option);
	words[count + 1] = nullptr;
	const char *why = nullptr;
	int status = 0;
	static char complaint[1 << 16];
	const program_answer ran =
	    run_program_answer(words, answer, size, complaint, sizeof complaint, &status, &why);
	if (ran == answer_no_file) {
		tell("cannot make a file for %s's answer to %s: %s", command[0], option, why);
		return false;
	}
	const size_t got = strlen(answer);
	if (complaint[0] != '\0')
		(void)fputs(complaint, stderr);
	if (ran == answer_not_run) {
		tell("%s: cannot run: %s", command[0], why);
		return false;
	}
	if (interruption() != 0)
		return false; // the driver was stopped, and so is the run
	if (status != 0 || complaint[0] != '\0' || got == 0) {
		tell(
		    "%s %s: %s", command[0], option,
		    status != 0 || complaint[0] != '\0'
		        ? "the driver did not take these flags, so the runtime they link cannot be "
		          "told"
		        : "gave no answer");
		return false;
	}
	answer[strcspn(answer, "\r\n")] = '\0';
	return true;
}

// The directory of the file the driver names in answer to `option`, canonical;
// false, with a line, where it names no file it found (only the name).
bool driver_directory(char *const command[], int count, const char *option, const char *file,
                      const char *what, char *dir)
{
	char answer[path_max];
	if (!ask_driver(command, count, option, answer, sizeof answer))
		return false;
	char *name = const_cast<char *>(base_name(answer));
	if (name == answer || !canonical_path(answer, dir, path_max)) {
		tell("%s finds no %s (%s) for these flags, so there is no runtime to copy",
		     command[0], what, file);
		return false;
	}
	*const_cast<char *>(base_name(dir)) = '\0';
	return true;
}

// The marker, written anew: its time is that of the last change to the
// copies, for a build tool to link again after.
bool write_marker(const char *dir)
{
	char marker[path_max];
	FILE *fp = nullptr;
	if (fits(snprintf(marker, sizeof marker, "%s/%s", dir, runtime_marker), sizeof marker))
		fp = fopen(marker, "wb");
	const char text[] = "objstamp-cc --runtime: the toolchain's runtime, stamped, for -B\n";
	const bool written = fp != nullptr && fputs(text, fp) >= 0;
	if (fp == nullptr || fclose(fp) != 0 || !written) {
		tell("%s: cannot write %s: %s", dir, runtime_marker, strerror(errno));
		return false;
	}
	return true;
}

// What the directory holds: the marker, or anything else, which the
// driver would find under -B.
struct Contents {
	bool marked;
	bool other;
	char first[256];
};

bool look(const char *name, void *context)
{
	auto *c = static_cast<Contents *>(context);
	if (strcmp(name, runtime_marker) == 0) {
		c->marked = true;
	} else if (!c->other) {
		c->other = true;
		(void)snprintf(c->first, sizeof c->first, "%s", name);
	}
	return true;
}

bool claim_directory(const char *dir)
{
	const char *why = nullptr;
	if (!make_directories(dir, &why)) {
		tell("%s: cannot make the directory: %s", dir, why);
		return false;
	}
	Contents c{};
	if (!each_entry(dir, look, &c, &why)) {
		tell("%s: cannot read the directory: %s", dir, why);
		return false;
	}
	if (c.marked)
		return true;
	if (c.other) {
		tell("%s: holds %s, and objstamp-cc --runtime did not make it: under -B the driver "
		     "takes programs and --specs files from there too, so name a new or empty "
		     "directory",
		     dir, c.first);
		return false;
	}
	return write_marker(dir);
}

// Stamps the copy of `source` open as `fp`: an object's header, or each
// member of an archive, all or nothing. False, with a line naming the
// toolchain's file, if it cannot be stamped.
bool stamp_copy(FILE *fp, const char *source, uint64_t size)
{
	ElfHeader hdr{};
	if (ends_with(source, ".o")) {
		const stamp_outcome outcome = stamp_check(fp, stamp_to_end, &hdr);
		if (outcome == stamp_already)
			return true;
		if (outcome == stamp_needed && stamp_patch(fp))
			return true;
		const char *refusal = stamp_refusal(outcome);
		tell("%s: %s", source, refusal != nullptr ? refusal : "its copy cannot be stamped");
		return false;
	}
	const int fd = stream_descriptor(fp);
	unsigned char magic[8] = {};
	size_t got = 0;
	if (!read_at(fd, 0, magic, sizeof magic, &got) || got != sizeof magic ||
	    memcmp(magic, "!<arch>\n", sizeof magic) != 0) {
		tell("%s: %s", source,
		     memcmp(magic, "!<thin>\n", sizeof magic) == 0
		         ? "a thin archive, whose members are files of their own, cannot be copied"
		         : "not an archive");
		return false;
	}
	Archive ar = archive_of(fd, source, size, false);
	Member bad{};
	stamp_outcome refusal = stamp_needed;
	bool writing = false;
	switch (stamp_members(&ar, &bad, &refusal, &writing)) {
	case members_stamped:
		return true;
	case members_refused:
		tell("%s(%s): %s", source, member_name(ar, &bad), stamp_refusal(refusal));
		break;
	case members_unreadable:
		tell("%s: its copy cannot be read", source);
		break;
	case members_damaged:
	case members_changed:
		tell("%s: damaged archive", source);
		break;
	case members_write_failed:
		tell("%s: its copy cannot be stamped: write failed", source);
		break;
	}
	return false;
}

// The stamped copy of `source` at `target`, made again unless it has the
// source's size and modification time (a copy takes both).
bool copy_stamped(const char *source, const char *target)
{
	FileIdentity from{};
	FileIdentity to{};
	identify_file(source, &from);
	identify_file(target, &to);
	if (!from.regular)
		return true; // a directory named like a file
	if (to.exists && to.regular && to.size == from.size && to.modified_ns == from.modified_ns)
		return true;
	FileCopy copy{};
	const char *why = nullptr;
	if (!start_copy(source, target, &copy, &why)) {
		tell("%s: cannot copy it to %s: %s", source, target, why);
		return false;
	}
	bool keep = stamp_copy(copy.fp, source, from.size);
	FileIdentity after{};
	identify_file(source, &after);
	if (keep && !same_file_unchanged(from, after)) {
		tell("%s: changed while it was copied; run again", source);
		keep = false;
	}
	// Interrupted (the handlers the driver's runs put in place hold the
	// signal): the copy in the making is not put in place.
	keep = keep && interruption() == 0;
	if (!finish_copy(&copy, keep, from.modified_ns, &why)) {
		tell("%s: cannot put its stamped copy in place: %s", target, why);
		return false;
	}
	changed = changed || keep;
	return keep;
}

// One directory of the toolchain's, copied: its files that the other
// directory, searched first by the driver, does not have too.
struct Copying {
	const char *from;
	const char *first; // the directory searched first, or null
	const char *to;
	bool ok;
};

bool copy_entry(const char *name, void *context)
{
	auto *c = static_cast<Copying *>(context);
	if (interruption() != 0) {
		c->ok = false;
		return false;
	}
	if (!is_runtime_file(name))
		return true;
	char source[path_max];
	char target[path_max];
	char earlier[path_max];
	if (!fits(snprintf(source, sizeof source, "%s%s", c->from, name), sizeof source) ||
	    !fits(snprintf(target, sizeof target, "%s/%s", c->to, name), sizeof target) ||
	    (c->first != nullptr &&
	     !fits(snprintf(earlier, sizeof earlier, "%s%s", c->first, name), sizeof earlier))) {
		tell("%s%s: its path is longer than the %lu bytes objstamp-cc takes", c->from, name,
		     static_cast<unsigned long>(path_max));
		c->ok = false;
		return false;
	}
	if (c->first != nullptr && is_regular_file(earlier))
		return true;
	c->ok = copy_stamped(source, target) && c->ok;
	return true;
}

// Every runtime file of one of the toolchain's directories, copied; false,
// with a line for each that stopped it.
bool copy_directory(Copying *c)
{
	const char *why = nullptr;
	if (!each_entry(c->from, copy_entry, c, &why)) {
		tell("%s: cannot read the toolchain's directory: %s", c->from, why);
		return false;
	}
	return c->ok;
}

// A copy whose file neither directory has now: gone from the toolchain.
struct Pruning {
	const char *dirs[2];
	const char *to;
	bool ok;
};

bool prune_entry(const char *name, void *context)
{
	auto *p = static_cast<Pruning *>(context);
	if (!is_runtime_file(name))
		return true;
	char path[path_max];
	for (const char *dir : p->dirs)
		if (fits(snprintf(path, sizeof path, "%s%s", dir, name), sizeof path) &&
		    is_regular_file(path))
			return true;
	if (!fits(snprintf(path, sizeof path, "%s/%s", p->to, name), sizeof path))
		return true;
	if (remove(path) != 0) {
		tell("%s: the toolchain has no such file now, and it cannot be removed: %s", path,
		     strerror(errno));
		p->ok = false;
	}
	changed = true;
	return true;
}

// .objstamp-sources, written when what it says changes.
bool record_sources(const char *to, const char *gcc_dir, const char *libc_dir)
{
	char text[2 * path_max + 4];
	char path[path_max];
	const int n = snprintf(text, sizeof text, "%s\n%s\n", gcc_dir, libc_dir);
	if (!fits(snprintf(path, sizeof path, "%s/.objstamp-sources", to), sizeof path) ||
	    !fits(n, sizeof text)) {
		tell("%s: its path is too long", to);
		return false;
	}
	char old[sizeof text];
	uint64_t size = 0;
	size_t got = 0;
	const int fd = open_regular_for_reading(path, &size);
	const bool same = fd >= 0 && read_at(fd, 0, old, sizeof old, &got) &&
	                  got == static_cast<size_t>(n) && memcmp(old, text, got) == 0;
	if (fd >= 0)
		close_for_reading(fd);
	if (same)
		return true;
	FILE *fp = fopen(path, "wb");
	const bool written =
	    fp != nullptr && fwrite(text, 1, static_cast<size_t>(n), fp) == static_cast<size_t>(n);
	if (fp == nullptr || fclose(fp) != 0 || !written) {
		tell("%s: cannot write: %s", path, strerror(errno));
		return false;
	}
	return true;
}

} // namespace

bool make_runtime(const char *dir, char *const command[], int count, runtime_report report)
{
	out = report;
	changed = false;
	if (count > words_max) {
		tell("%s: more than %d flags to read", command[0], words_max);
		return false;
	}
	if (read_compile_command(command[0], 0, nullptr).program != program_gcc_driver) {
		tell(
		    "%s: --runtime takes a GCC driver only: clang's -B moves the programs it runs, "
		    "not the runtime it links",
		    command[0]);
		return false;
	}
	char multilib[path_max];
	char gcc_dir[path_max];
	char libc_dir[path_max];
	if (!ask_driver(command, count, "-print-multi-directory", multilib, sizeof multilib) ||
	    !driver_directory(command, count, "-print-libgcc-file-name", "libgcc.a",
	                      "runtime library", gcc_dir) ||
	    !driver_directory(command, count, "-print-file-name=libc.a", "libc.a", "C library",
	                      libc_dir))
		return false;
	char to[path_max];
	const bool top = strcmp(multilib, ".") == 0;
	if (!fits(top ? snprintf(to, sizeof to, "%s", dir)
	              : snprintf(to, sizeof to, "%s/%s", dir, multilib),
	          sizeof to)) {
		tell("%s: its path is too long", dir);
		return false;
	}
	const char *why = nullptr;
	if (!claim_directory(dir))
		return false;
	if (!make_directories(to, &why)) {
		tell("%s: cannot make the directory: %s", to, why);
		return false;
	}
	Copying gcc{gcc_dir, nullptr, to, true};
	Copying libc{libc_dir, gcc_dir, to, true};
	if (!copy_directory(&gcc) || !copy_directory(&libc))
		return false;
	Pruning prune{{gcc_dir, libc_dir}, to, true};
	if (!each_entry(to, prune_entry, &prune, &why)) {
		tell("%s: cannot read the directory: %s", to, why);
		return false;
	}
	return prune.ok && record_sources(to, gcc_dir, libc_dir) && (!changed || write_marker(dir));
}
