// SPDX-License-Identifier: MIT
#include "runtime.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "archive.h"
#include "compile_command.h"
#include "report.h"
#include "spawn.h"
#include "stamp.h"
#include "toolchain.h"

namespace
{

line_report out;
bool changed; // a copy was put in place or removed in this run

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

// Up to `size` - 1 bytes of the small file at `path` (a marker, a record)
// into `text`, ended by a NUL: their count, 0 where there is no such file.
size_t read_small_file(const char *path, char *text, size_t size)
{
	uint64_t length = 0;
	size_t got = 0;
	const int fd = open_regular_for_reading(path, &length);
	const bool read = fd >= 0 && read_at(fd, 0, text, size - 1, &got);
	if (fd >= 0)
		close_for_reading(fd);
	text[read ? got : 0] = '\0';
	return read ? got : 0;
}

// The multilibs the marker in `dir` lists, one a line after its first,
// into `text` (empty where it lists none, or there is none).
void read_marker(const char *dir, char *text, size_t size)
{
	char marker[path_max];
	text[0] = '\0';
	if (!fits(snprintf(marker, sizeof marker, "%s/%s", dir, runtime_marker), sizeof marker) ||
	    read_small_file(marker, text, size) == 0)
		return;
	const char *feed = strchr(text, '\n');
	memmove(text, feed != nullptr ? feed + 1 : text + strlen(text),
	        strlen(feed != nullptr ? feed + 1 : "") + 1);
}

// Whether the lines of `text` include `line`.
bool has_line(const char *text, const char *line)
{
	const size_t n = strlen(line);
	for (const char *p = text; *p != '\0';) {
		const size_t k = strcspn(p, "\n");
		if (k == n && strncmp(p, line, n) == 0)
			return true;
		p += p[k] == '\n' ? k + 1 : k;
	}
	return false;
}

// `n` bytes of `text` at `path`, put in place whole, so that runs at once
// each read it old or new, never in the making.
bool write_whole(const char *path, const char *text, size_t n)
{
	FileCopy file{};
	const char *why = nullptr;
	const bool started = start_new_file(path, &file, &why);
	const bool written = started && fwrite(text, 1, n, file.fp) == n;
	if (!started || !finish_copy(&file, written, time_of_finish, &why) || !written) {
		tell_line(out, "%s: cannot write: %s", path,
		          why != nullptr ? why : strerror(errno));
		return false;
	}
	return true;
}

// The marker, written anew: its time is that of the last change to the
// copies, for a build tool to link again after. After its first line, the
// multilibs copied into `dir` so far, `multilib` among them.
bool write_marker(const char *dir, const char *multilib)
{
	static char text[(1 << 16) + path_max + 80];
	const char first[] = "objstamp-cc --runtime: the toolchain's runtime, stamped, for -B\n";
	memcpy(text, first, sizeof first);
	read_marker(dir, text + sizeof first - 1, sizeof text - sizeof first - path_max);
	size_t n = strlen(text);
	if (multilib != nullptr && !has_line(text + sizeof first - 1, multilib))
		n += static_cast<size_t>(snprintf(text + n, sizeof text - n, "%s\n", multilib));
	char marker[path_max];
	if (!fits(snprintf(marker, sizeof marker, "%s/%s", dir, runtime_marker), sizeof marker)) {
		tell_line(out, "%s: its path is too long", dir);
		return false;
	}
	return write_whole(marker, text, n);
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
	// The marker, or one that a run at once is putting in place.
	if (strncmp(name, runtime_marker, sizeof runtime_marker - 1) == 0) {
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
		tell_line(out, "%s: cannot make the directory: %s", dir, why);
		return false;
	}
	Contents c{};
	if (!each_entry(dir, look, &c, &why)) {
		tell_line(out, "%s: cannot read the directory: %s", dir, why);
		return false;
	}
	if (c.marked)
		return true;
	if (c.other) {
		tell_line(
		    out,
		    "%s: holds %s, and objstamp-cc --runtime did not make it: under -B the driver "
		    "takes programs and --specs files from there too, so name a new or empty "
		    "directory",
		    dir, c.first);
		return false;
	}
	return write_marker(dir, nullptr);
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
		tell_line(out, "%s: %s", source,
		          refusal != nullptr ? refusal : "its copy cannot be stamped");
		return false;
	}
	const int fd = stream_descriptor(fp);
	unsigned char magic[8] = {};
	size_t got = 0;
	const file_kind kind =
	    read_at(fd, 0, magic, sizeof magic, &got) ? classify_bytes(magic, got) : kind_other;
	if (kind != kind_archive) {
		tell_line(
		    out, "%s: %s", source,
		    kind == kind_thin_archive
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
		tell_line(out, "%s(%s): %s", source, member_name(ar, &bad), stamp_refusal(refusal));
		break;
	case members_unreadable:
		tell_line(out, "%s: its copy cannot be read", source);
		break;
	case members_damaged:
	case members_changed:
		tell_line(out, "%s: damaged archive", source);
		break;
	case members_write_failed:
		tell_line(out, "%s: its copy cannot be stamped: write failed", source);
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
		tell_line(out, "%s: cannot copy it to %s: %s", source, target, why);
		return false;
	}
	bool keep = stamp_copy(copy.fp, source, from.size);
	FileIdentity after{};
	identify_file(source, &after);
	if (keep && !same_file_unchanged(from, after)) {
		tell_line(out, "%s: changed while it was copied; run again", source);
		keep = false;
	}
	// Interrupted (the handlers the driver's runs put in place hold the
	// signal): the copy in the making is not put in place.
	keep = keep && interruption() == 0;
	if (!finish_copy(&copy, keep, from.modified_ns, &why)) {
		tell_line(out, "%s: cannot put its stamped copy in place: %s", target, why);
		return false;
	}
	changed = changed || keep;
	return keep;
}

// The run's multilib, and what the driver says of the others: a
// multilib's directory may hold others' (the default one's holds them all),
// which are no part of its runtime. Asked when a first subdirectory is met.
struct Multilibs {
	char *const *command;
	int count;
	const char *multilib; // "." for the default
	bool asked;
	bool known;
	const char *text; // -print-multi-lib: "DIR;FLAGS", a line each
	// The subdirectories copied, relative to the multilib's directories,
	// each ending in '/'.
	char subdirs[64][path_max];
	size_t subdir_count;
};
Multilibs multilibs;

// Whether `rel` (ending in '/'), under the run's multilib directory, is or
// holds another multilib's directory; false, with a line, where the driver
// cannot say, with *known false.
bool is_other_multilib(const char *rel, bool *known)
{
	Multilibs &m = multilibs;
	if (!m.asked) {
		m.asked = true;
		m.text = driver_multilibs(m.command, out);
		m.known = m.text != nullptr;
	}
	*known = m.known;
	if (!m.known)
		return false;
	char full[path_max];
	const bool top = strcmp(m.multilib, ".") == 0;
	if (!fits(top ? snprintf(full, sizeof full, "%s", rel)
	              : snprintf(full, sizeof full, "%s/%s", m.multilib, rel),
	          sizeof full))
		return true;
	const size_t n = strlen(full);
	for (const char *line = m.text; *line != '\0';) {
		const size_t k = strcspn(line, ";\n");
		// "thumb/nofp" is, or holds, "thumb/nofp/" when it begins with it.
		if (k + 1 >= n && strncmp(line, full, n - 1) == 0 &&
		    (k + 1 == n || line[n - 1] == '/'))
			return true;
		line += strcspn(line, "\n");
		line += *line == '\n' ? 1 : 0;
	}
	return false;
}

// One directory of the toolchain's, copied: its files that the other
// directory, searched first by the driver, does not have too. The C
// library's directory has its subdirectories copied too (cpu-init/, whose
// startfiles the A-profile specs name), but for other multilibs'; GCC's
// own holds the compiler's headers and plugins beside its runtime.
struct Copying {
	const char *from;
	const char *first; // the directory searched first (GCC's), or null
	const char *to;
	const char *rel; // `from` under the multilib's directory: "" or "cpu-init/"
	bool ok;
};

bool copy_directory(Copying *c);

// The subdirectory `name` of `c`'s directory, if it is one, copied.
bool copy_subdirectory(Copying *c, const char *name) // NOLINT(misc-no-recursion)
{
	char from[path_max];
	char first[path_max];
	char to[path_max];
	char rel[path_max];
	if (!fits(snprintf(from, sizeof from, "%s%s/", c->from, name), sizeof from) ||
	    !fits(snprintf(to, sizeof to, "%s/%s", c->to, name), sizeof to) ||
	    !fits(snprintf(rel, sizeof rel, "%s%s/", c->rel, name), sizeof rel) ||
	    !fits(snprintf(first, sizeof first, "%s%s/", c->first, name), sizeof first)) {
		tell_line(out, "%s%s: its path is longer than the %lu bytes objstamp-cc takes",
		          c->from, name, static_cast<unsigned long>(path_max));
		c->ok = false;
		return false;
	}
	FileIdentity id{};
	identify_file(from, &id);
	if (!id.directory)
		return true;
	bool known = true;
	if (is_other_multilib(rel, &known) || !known) {
		c->ok = c->ok && known;
		return known;
	}
	Multilibs &m = multilibs;
	bool listed = false;
	for (size_t i = 0; i < m.subdir_count && !listed; ++i)
		listed = strcmp(m.subdirs[i], rel) == 0;
	if (!listed && m.subdir_count == sizeof m.subdirs / sizeof m.subdirs[0]) {
		tell_line(out, "%s: more than %lu subdirectories of runtime files to copy", from,
		          static_cast<unsigned long>(sizeof m.subdirs / sizeof m.subdirs[0]));
		c->ok = false;
		return false;
	}
	if (!listed)
		(void)snprintf(m.subdirs[m.subdir_count++], path_max, "%s", rel);
	const char *why = nullptr;
	if (!make_directories(to, &why)) {
		tell_line(out, "%s: cannot make the directory: %s", to, why);
		c->ok = false;
		return false;
	}
	// GCC's directory of the same name, if any, is searched first.
	Copying gcc{first, nullptr, to, rel, true};
	Copying sub{from, first, to, rel, true};
	c->ok = copy_directory(&gcc) && copy_directory(&sub) && c->ok;
	return true;
}

bool copy_entry(const char *name, void *context) // NOLINT(misc-no-recursion)
{
	auto *c = static_cast<Copying *>(context);
	if (interruption() != 0) {
		c->ok = false;
		return false;
	}
	if (name[0] == '.')
		return true;
	if (!is_runtime_file(name))
		return c->first == nullptr || copy_subdirectory(c, name);
	char source[path_max];
	char target[path_max];
	char earlier[path_max];
	if (!fits(snprintf(source, sizeof source, "%s%s", c->from, name), sizeof source) ||
	    !fits(snprintf(target, sizeof target, "%s/%s", c->to, name), sizeof target) ||
	    (c->first != nullptr &&
	     !fits(snprintf(earlier, sizeof earlier, "%s%s", c->first, name), sizeof earlier))) {
		tell_line(out, "%s%s: its path is longer than the %lu bytes objstamp-cc takes",
		          c->from, name, static_cast<unsigned long>(path_max));
		c->ok = false;
		return false;
	}
	if (c->first != nullptr && is_regular_file(earlier))
		return true;
	c->ok = copy_stamped(source, target) && c->ok;
	return true;
}

// Every runtime file of one of the toolchain's directories, copied; false,
// with a line for each that stopped it. A subdirectory the toolchain's
// other directory lacks is none of this one's concern.
bool copy_directory(Copying *c) // NOLINT(misc-no-recursion)
{
	const char *why = nullptr;
	FileIdentity id{};
	if (c->rel[0] != '\0' && (identify_file(c->from, &id), !id.directory))
		return true;
	if (!each_entry(c->from, copy_entry, c, &why)) {
		tell_line(out, "%s: cannot read the toolchain's directory: %s", c->from, why);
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
		tell_line(out,
		          "%s: the toolchain has no such file now, and it cannot be removed: %s",
		          path, strerror(errno));
		p->ok = false;
	}
	changed = true;
	return true;
}

// `text`, `n` bytes, at `path`, written when it says something else.
bool record(const char *path, const char *text, size_t n)
{
	static char old[(1 << 16) + 1];
	const bool same = read_small_file(path, old, sizeof old) == n && memcmp(old, text, n) == 0;
	return same || write_whole(path, text, n);
}

// The copies of `rel` (a subdirectory, or "" for the multilib's own), each
// removed whose file the toolchain no longer has, and .objstamp-sources:
// the toolchain's directories they came from that are there, one a line.
bool prune_and_record(const char *to, const char *gcc_dir, const char *libc_dir, const char *rel)
{
	char from[2][path_max];
	char into[path_max];
	char path[path_max];
	if (!fits(snprintf(from[0], path_max, "%s%s", gcc_dir, rel), path_max) ||
	    !fits(snprintf(from[1], path_max, "%s%s", libc_dir, rel), path_max) ||
	    !fits(snprintf(into, sizeof into, "%s/%s", to, rel), sizeof into) ||
	    !fits(snprintf(path, sizeof path, "%s.objstamp-sources", into), sizeof path)) {
		tell_line(out, "%s: its path is too long", to);
		return false;
	}
	Pruning prune{{from[0], from[1]}, into, true};
	const char *why = nullptr;
	if (!each_entry(into, prune_entry, &prune, &why)) {
		tell_line(out, "%s: cannot read the directory: %s", into, why);
		return false;
	}
	char text[2 * path_max + 4];
	size_t n = 0;
	for (const char *dir : from) {
		FileIdentity id{};
		identify_file(dir, &id);
		if (rel[0] == '\0' || id.directory)
			n += static_cast<size_t>(snprintf(text + n, sizeof text - n, "%s\n", dir));
	}
	return prune.ok && record(path, text, n);
}

// .objstamp-flags beside the copies: the driver and the flags they were
// made for, one a line.
bool record_flags(const char *to)
{
	static char text[1 << 16];
	size_t n = 0;
	for (int i = 0; i < multilibs.count; ++i) {
		const int k = snprintf(text + n, sizeof text - n, "%s\n", multilibs.command[i]);
		if (!fits(k, sizeof text - n)) {
			tell_line(out,
			          "%s: the flags are longer than the %lu bytes objstamp-cc records",
			          to, static_cast<unsigned long>(sizeof text));
			return false;
		}
		n += static_cast<size_t>(k);
	}
	char path[path_max];
	if (!fits(snprintf(path, sizeof path, "%s/.objstamp-flags", to), sizeof path)) {
		tell_line(out, "%s: its path is too long", to);
		return false;
	}
	return record(path, text, n);
}

} // namespace

bool make_runtime(const char *dir, char *const command[], int count, line_report report)
{
	out = report;
	changed = false;
	if (count > runtime_flags_max) {
		tell_line(out, "%s: more than %d flags to read", command[0], runtime_flags_max);
		return false;
	}
	if (program_of(command[0]) != program_gcc_driver) {
		tell_line(
		    out,
		    "%s: --runtime takes a GCC driver only: clang's -B moves the programs it runs, "
		    "not the runtime it links",
		    command[0]);
		return false;
	}
	static DriverRuntime asked;
	if (!ask_driver_runtime(command, count, out, &asked))
		return false;
	const char *multilib = asked.multilib;
	const char *gcc_dir = asked.gcc_dir;
	const char *libc_dir = asked.libc_dir;
	char to[path_max];
	const bool top = strcmp(multilib, ".") == 0;
	if (!fits(top ? snprintf(to, sizeof to, "%s", dir)
	              : snprintf(to, sizeof to, "%s/%s", dir, multilib),
	          sizeof to)) {
		tell_line(out, "%s: its path is too long", dir);
		return false;
	}
	const char *why = nullptr;
	if (!claim_directory(dir))
		return false;
	if (!make_directories(to, &why)) {
		tell_line(out, "%s: cannot make the directory: %s", to, why);
		return false;
	}
	multilibs.command = command;
	multilibs.count = count;
	multilibs.multilib = multilib;
	multilibs.asked = false;
	multilibs.subdir_count = 0;
	Copying gcc{gcc_dir, nullptr, to, "", true};
	Copying libc{libc_dir, gcc_dir, to, "", true};
	if (!copy_directory(&gcc) || !copy_directory(&libc) ||
	    !prune_and_record(to, gcc_dir, libc_dir, ""))
		return false;
	for (size_t i = 0; i < multilibs.subdir_count; ++i)
		if (!prune_and_record(to, gcc_dir, libc_dir, multilibs.subdirs[i]))
			return false;
	static char listed[1 << 16];
	read_marker(dir, listed, sizeof listed);
	return record_flags(to) &&
	       (!(changed || !has_line(listed, multilib)) || write_marker(dir, multilib));
}

bool runtime_copy_of(const char *prefix, const char *dir, char *copy, size_t size)
{
	char wanted[path_max + 1];
	const size_t n = canonical_path(dir, wanted, path_max) ? strlen(wanted) : 0;
	if (n == 0 || n + 1 >= path_max)
		return false;
	// Ended as the record ends each directory: by the separator its
	// canonical form uses (Windows' backslash there).
	if (wanted[n - 1] != '/' && wanted[n - 1] != '\\') {
		wanted[n] = strchr(wanted, '\\') != nullptr ? '\\' : '/';
		wanted[n + 1] = '\0';
	}
	static char listed[1 << 16];
	read_marker(prefix, listed, sizeof listed);
	const size_t p = strlen(prefix);
	const char *slash = p > 0 && (prefix[p - 1] == '/' || prefix[p - 1] == '\\') ? "" : "/";
	for (const char *line = listed; *line != '\0';) {
		const int k = static_cast<int>(strcspn(line, "\n"));
		const bool top = k == 1 && line[0] == '.';
		char sources[path_max];
		char text[2 * path_max + 4];
		if (!fits(snprintf(sources, sizeof sources, "%s%s%.*s/.objstamp-sources", prefix,
		                   slash, k, line),
		          sizeof sources) ||
		    read_small_file(sources, text, sizeof text) == 0)
			text[0] = '\0';
		if (has_line(text, wanted))
			return top ? fits(snprintf(copy, size, "%s", prefix), size)
			           : fits(snprintf(copy, size, "%s%s%.*s", prefix, slash, k, line),
			                  size);
		line += line[k] == '\n' ? k + 1 : k;
	}
	return false;
}

bool is_runtime_directory(const char *prefix)
{
	char marker[4096];
	const char *name = base_name(prefix);
	const char *slash = name[0] == '\0' ? "" : "/";
	const int n = snprintf(marker, sizeof marker, "%s%s%s", prefix, slash, runtime_marker);
	return n > 0 && static_cast<size_t>(n) < sizeof marker && is_regular_file(marker);
}

const char *runtime_prefix(const CompileCommand &command)
{
	for (size_t i = 0; i < command.prefix_count; ++i)
		if (is_runtime_directory(command.prefixes[i]))
			return command.prefixes[i];
	return nullptr;
}

bool runtime_of_link(const CompileCommand &command, LinkRuntime *r, const char **before)
{
	r->prefix = runtime_prefix(command);
	r->copy_count = 0;
	for (size_t k = 0; k < command.search_dir_count; ++k) {
		before[k] = nullptr;
		char copy[path_max];
		if (r->prefix == nullptr ||
		    !runtime_copy_of(r->prefix, command.search_dirs[k], copy, sizeof copy))
			continue;
		if (r->copy_count == runtime_copies_max)
			return false;
		memcpy(r->copies[r->copy_count], copy, sizeof copy);
		before[k] = r->copies[r->copy_count++];
	}
	return true;
}

namespace
{

// The driver and flags a copy in `prefix` was made for, from the first
// multilib its marker lists, as one line of words, into `text`.
void made_for(const char *prefix, char *text, size_t size)
{
	static char listed[1 << 16];
	read_marker(prefix, listed, sizeof listed);
	text[0] = '\0';
	const int k = static_cast<int>(strcspn(listed, "\n"));
	char path[path_max];
	if (k == 0 ||
	    !fits(snprintf(path, sizeof path, "%s/%.*s/.objstamp-flags", prefix, k, listed),
	          sizeof path) ||
	    read_small_file(path, text, size) == 0)
		text[0] = '\0';
	for (char *p = text; *p != '\0'; ++p)
		*p = *p == '\n' ? ' ' : *p;
	const size_t n = strlen(text);
	if (n > 0)
		text[n - 1] = '\0';
}

} // namespace

const char *runtime_remedy(const char *prefix, const char *path, bool named, bool cmake)
{
	static char line[4 * path_max];
	char dir[path_max + 1];
	if (!canonical_path(path, dir, path_max))
		(void)snprintf(dir, sizeof dir, "%s", path);
	*const_cast<char *>(base_name(dir)) = '\0';
	const char *name = base_name(path);
	static char flags[1 << 12];
	made_for(prefix, flags, sizeof flags);
	char copy[path_max];
	char file[2 * path_max];
	bool copied = runtime_copy_of(prefix, dir, copy, sizeof copy);
	// A subdirectory of a multilib's (cpu-init/) has its copy beside the
	// multilib's copies.
	const size_t n = strlen(dir);
	if (!copied && n > 1) {
		char parent[path_max + 1];
		(void)snprintf(parent, sizeof parent, "%.*s", static_cast<int>(n - 1), dir);
		char *sub = const_cast<char *>(base_name(parent));
		char inner[path_max + 1];
		(void)snprintf(inner, sizeof inner, "%s", sub);
		*sub = '\0';
		char outer[path_max];
		FileIdentity id{};
		if (runtime_copy_of(prefix, parent, outer, sizeof outer) &&
		    fits(snprintf(copy, sizeof copy, "%s/%s", outer, inner), sizeof copy)) {
			identify_file(copy, &id);
			copied = id.directory;
		}
	}
	if (copied && fits(snprintf(file, sizeof file, "%s/%s", copy, name), sizeof file)) {
		if (is_regular_file(file))
			(void)snprintf(
			    line, sizeof line,
			    "the toolchain's own, though the stamped runtime holds its copy, "
			    "%s: %s, which objstamp-cc leaves as it is: name the copy there "
			    "instead",
			    file,
			    named ? "the command names the toolchain's file by its path"
			          : "a linker script reached the toolchain's file (its "
			            "SEARCH_DIR, INPUT or GROUP)");
		else if (cmake)
			(void)snprintf(
			    line, sizeof line,
			    "the toolchain's own, which the stamped runtime's copy of its "
			    "directory, %s, lacks: configure again, for "
			    "objstamp_stamp_runtime() to make it again",
			    copy);
		else
			(void)snprintf(
			    line, sizeof line,
			    "the toolchain's own, which the stamped runtime's copy of its "
			    "directory, %s, lacks: make it again, with objstamp-cc --runtime "
			    "%s %s",
			    copy, prefix, flags);
		return line;
	}
	if (cmake)
		(void)snprintf(
		    line, sizeof line,
		    "the toolchain's own, from a directory of which the stamped runtime in "
		    "%s holds no copy, made for other flags (%s): give "
		    "objstamp_stamp_runtime() this link's CPU flags, as its FLAGS",
		    prefix, flags[0] != '\0' ? flags : "none recorded");
	else
		(void)snprintf(
		    line, sizeof line,
		    "the toolchain's own, from a directory of which the stamped runtime in "
		    "%s holds no copy, made for other flags (%s): make it for this link's "
		    "CPU flags too, with objstamp-cc --runtime %s DRIVER FLAGS...",
		    prefix, flags[0] != '\0' ? flags : "none recorded", prefix);
	return line;
}
