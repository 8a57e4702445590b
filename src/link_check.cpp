// SPDX-License-Identifier: MIT
#include "link_check.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "archive.h"
#include "le_stream.h"
#include "platform.h"
#include "report.h"
#include "stamp.h"
#include "toolchain.h"

namespace
{

constexpr size_t section_header = elf_section_header_size;

struct Check {
	const CompileCommand *command;
	line_report report;
	bool link; // false for an archive step: nothing is exempt
	bool all;  // nothing has stopped the step yet
	bool tree_known;
	char tree[path_max]; // the build's directory, canonical; empty if unknown
	// The stamped runtime on the link, or null: then the toolchain's own
	// files are no longer exempt.
	const char *runtime;
	const char *(*runtime_remedy)(const char *prefix, const char *path, bool named, bool cmake);
	bool cmake;               // the CMake package runs the step: remedies name its way
	LinkToolchain *toolchain; // what the link's toolchain says, or null
	elf_machine machine;      // what the link is for
};

// What an input found in the check is.
enum verdict {
	passes,              // not an ARM relocatable object, or one at version 4
	not_4,               // an ARM relocatable object at another version, with code
	bitcode,             // LLVM bitcode: the linker compiles it
	gcc_lto,             // GCC LTO sections, which a GCC driver's plugin compiles
	sections_unreadable, // its section table cannot be read, so that cannot be told
	unreadable_now,      // in a link, a file the linker read that cannot be read now
	gone_now,            // in a link, a listed file that is there no more (never a member)
	unfound,             // in a link, a listed name found neither as written nor searched for
};

// `length` bytes at `offset`; false unless all were there.
bool read_whole(int fd, uint64_t offset, void *to, size_t length)
{
	size_t got = 0;
	return read_at(fd, offset, to, length, &got) && got == length;
}

// An object's bytes, for reading its section table: the whole object in
// memory where it is small (most are), else each range as it is needed.
struct ObjectBytes {
	int fd;
	uint64_t base;
	uint64_t size;
	const unsigned char *whole; // all of it, or null
};

unsigned char object_buffer[1 << 16];

// `length` bytes at `offset` of the object: where they are in memory, or
// read into `scratch`; null if the object has no such bytes.
const unsigned char *bytes_at(const ObjectBytes &o, uint64_t offset, size_t length,
                              unsigned char *scratch)
{
	if (offset > o.size || o.size - offset < length)
		return nullptr;
	if (o.whole != nullptr)
		return o.whole + offset;
	return read_whole(o.fd, o.base + offset, scratch, length) ? scratch : nullptr;
}

// The section-name table: in memory, or (null) to be read name by name.
struct Names {
	const unsigned char *bytes;
	uint32_t offset;
	uint32_t size;
};

// What `count` section headers at `table` say: whether one holds code, and
// whether one is named like GCC's LTO sections. False if a name cannot be
// read.
bool scan_headers(const ObjectBytes &object, const unsigned char *entries, uint32_t count,
                  const Names &names, bool *code, bool *lto)
{
	const char prefix[] = ".gnu.lto_";
	for (uint32_t k = 0; k < count; ++k) {
		const unsigned char *sh = entries + section_header * k;
		const uint32_t name = le32_at(sh + elf_sh_name);
		*code = *code || (le32_at(sh + elf_sh_flags) & elf_shf_execinstr) != 0;
		if (name >= names.size || names.size - name < sizeof prefix - 1)
			continue;
		unsigned char start[sizeof prefix - 1];
		const unsigned char *at = nullptr;
		if (names.bytes != nullptr)
			at = names.bytes + name;
		else
			at = bytes_at(object, uint64_t{names.offset} + name, sizeof start, start);
		if (at == nullptr)
			return false;
		*lto = *lto || memcmp(at, prefix, sizeof start) == 0;
	}
	return true;
}

// The section table of the object of `size` bytes at `base`, of which
// `read` holds the first `length` bytes and `hdr` the header as judged:
// whether a section holds code, and whether one is GCC's LTO code. False if
// it cannot be read whole.
bool read_sections(int fd, uint64_t base, uint64_t size, const unsigned char *read, size_t length,
                   const ElfHeader &hdr, bool *code, bool *lto)
{
	*code = false;
	*lto = false;
	ObjectBytes o{fd, base, size, length == size ? read : nullptr};
	if (o.whole == nullptr && size <= sizeof object_buffer &&
	    read_whole(fd, base, object_buffer, static_cast<size_t>(size)))
		o.whole = object_buffer;
	unsigned char header[elf_file_header_size];
	const unsigned char *h = bytes_at(o, 0, sizeof header, header);
	if (h == nullptr)
		return false;
	const uint32_t shoff = hdr.e_shoff;
	uint32_t shnum = le16_at(h + elf_e_shnum);
	uint32_t shstrndx = le16_at(h + elf_e_shstrndx);
	if (shoff == 0)
		return true; // no sections at all
	if (le16_at(h + elf_e_shentsize) != section_header)
		return false;
	// Past 0xFF00 sections, or an index past it, the first entry holds
	// the real numbers.
	unsigned char entry[section_header];
	if (shnum == 0 || shstrndx == 0xFFFF) {
		const unsigned char *first = bytes_at(o, shoff, sizeof entry, entry);
		if (first == nullptr)
			return false;
		shnum = shnum == 0 ? le32_at(first + elf_sh_size) : shnum;
		shstrndx = shstrndx == 0xFFFF ? le32_at(first + elf_sh_link) : shstrndx;
	}
	if (shoff > size || (size - shoff) / section_header < shnum || shstrndx >= shnum)
		return false;
	const unsigned char *strtab =
	    bytes_at(o, shoff + uint64_t{section_header} * shstrndx, section_header, entry);
	if (strtab == nullptr)
		return false;
	const uint32_t names = le32_at(strtab + elf_sh_offset);
	const uint32_t names_size = le32_at(strtab + elf_sh_size);
	static unsigned char name_table[1 << 16];
	const unsigned char *name_bytes =
	    names_size <= sizeof name_table ? bytes_at(o, names, names_size, name_table) : nullptr;
	if (names > size || size - names < names_size ||
	    (names_size <= sizeof name_table && name_bytes == nullptr))
		return false;
	constexpr uint32_t block = 128;
	static unsigned char headers[section_header * block];
	for (uint32_t done = 0; done < shnum;) {
		const uint32_t count = shnum - done < block ? shnum - done : block;
		const unsigned char *entries = bytes_at(o, shoff + uint64_t{section_header} * done,
		                                        section_header * count, headers);
		const Names n{name_bytes, names, names_size};
		if (entries == nullptr || !scan_headers(o, entries, count, n, code, lto))
			return false;
		done += count;
	}
	return true;
}

// The object of `size` bytes at `base`, whose first `length` bytes are
// `head`, judged for this step. *version is the EABI version its flags
// declare.
verdict judge_object(const Check &check, int fd, uint64_t base, uint64_t size,
                     const unsigned char *head, size_t length, unsigned *version)
{
	const CompileCommand &c = *check.command;
	const bool link = c.makes == makes_link;
	if (link && length >= 4 && is_llvm_bitcode(head))
		return bitcode;
	ElfHeader hdr{};
	const stamp_outcome outcome = stamp_judge(head, length, size, &hdr);
	if (outcome != stamp_needed && outcome != stamp_already)
		return passes;
	*version = hdr.e_flags >> 24;
	// Only a link through GCC's driver loads the plugin that compiles LTO
	// code anew; an object with no code at all is data for the linker.
	// Told to assemble at version 4, the plugin's code is stamped as made.
	const bool lto_matters =
	    link && c.program == program_gcc_driver && !c.no_lto && !c.assembles_at_4;
	if (*version == 4 && !lto_matters)
		return passes;
	bool code = false;
	bool lto = false;
	if (!read_sections(fd, base, size, head, length, hdr, &code, &lto))
		return *version == 4 ? sections_unreadable : not_4;
	if (*version != 4)
		return *version == 0 && !code ? passes : not_4;
	return lto ? gcc_lto : passes;
}

// A file's first bytes, read at once: small objects whole, so that their
// section tables need no read of their own.
constexpr size_t first_read = 4096;

// What the linker read but the check cannot: nothing to say before an
// archive step, which the archiver reports; after a link, a refusal.
verdict cannot_read(const Check &check)
{
	return check.command->makes == makes_link ? unreadable_now : passes;
}

// The same for a whole file.
verdict judge_file(const Check &check, int fd, uint64_t size, unsigned *version)
{
	unsigned char head[first_read];
	size_t got = 0;
	if (!read_at(fd, 0, head, sizeof head, &got))
		return cannot_read(check);
	return judge_object(check, fd, 0, size, head, got, version);
}

// A check of `command` begun: its buffers are written before they are read,
// and are left as they are rather than cleared.
void start_check(Check *check, const CompileCommand &command, line_report report)
{
	check->command = &command;
	check->report = report;
	check->link = false;
	check->all = true;
	check->tree_known = false;
	check->tree[0] = '\0';
	check->runtime = nullptr;
	check->runtime_remedy = nullptr;
	check->cmake = false;
	check->toolchain = nullptr;
	check->machine = machine_unknown;
}

// Whether `path` lies in the toolchain's own library directories.
bool in_toolchain(const Check *check, const char *path)
{
	const LinkToolchain *t = check->link && check->toolchain != nullptr
	                             ? &toolchain_dirs(check->toolchain)
	                             : nullptr;
	char real[path_max];
	if (t == nullptr || t->own_count == 0 || !canonical_path(path, real, sizeof real))
		return false;
	for (size_t i = 0; i < t->own_count; ++i)
		if (in_directory(real, t->own[i]))
			return true;
	return false;
}

// Whether `path` is the toolchain's own, never a reason to stop a link: but
// a link that takes a stamped runtime from -B must take all of it from
// there.
bool toolchain_file(Check *check, const char *path)
{
	return check->runtime == nullptr && in_toolchain(check, path);
}

// Whether the linker's list names an object that GCC's LTO generated in
// this link (NAME.ltransN.ltrans.o, in the temporary directory or, with
// -save-temps, beside the image).
bool lto_generated(const char *path)
{
	const char *base = base_name(path);
	const size_t n = strlen(base);
	const char ending[] = ".ltrans.o";
	return n > sizeof ending && strcmp(base + n - (sizeof ending - 1), ending) == 0 &&
	       strstr(base, ".ltrans") < base + n - (sizeof ending - 1);
}

// Whether `path` lies in the build's directory, where the build may stamp
// what it made; outside it lie the vendor's and the system's files, which
// are stamped as copies, never in place.
bool in_build_tree(Check *check, const char *path)
{
	if (!check->tree_known) {
		check->tree_known = true;
		if (!canonical_path(".", check->tree, sizeof check->tree))
			check->tree[0] = '\0';
	}
	char real[path_max];
	return check->tree[0] != '\0' && canonical_path(path, real, sizeof real) &&
	       in_directory(real, check->tree);
}

// What makes `path` version 4: stamped where it lies if the build made it,
// else a stamped copy of it.
const char *remedy_for(Check *check, const char *path, bool archive)
{
	if (check->runtime != nullptr && check->link && in_toolchain(check, path)) {
		bool named = false; // on the command line, rather than found by a script
		for (size_t i = 0; i < check->command->file_count && !named; ++i)
			named = strcmp(check->command->files[i], path) == 0;
		return check->runtime_remedy(check->runtime, path, named, check->cmake);
	}
	if (lto_generated(path))
		return "generated by GCC's LTO in this link, by an assembler not told -meabi=4: "
		       "objstamp-cc tells it so on links for an ARM target, known by the driver's "
		       "name (arm-none-eabi-gcc) or an ARM object among the named inputs";
	if (strstr(path, "/lib/gcc/") != nullptr)
		return "a GCC runtime that is not the linking compiler's own: stamp a copy of "
		       "it with objstamp-cc --runtime DIR, and link with -B DIR/";
	if (in_build_tree(check, path) && check->cmake)
		return archive ? "stamp the target that archives it too, with "
		                 "objstamp_stamp_objects(TARGET) or objstamp_stamp_all_objects()"
		               : "stamp the target that compiles it too, with "
		                 "objstamp_stamp_objects(TARGET) or objstamp_stamp_all_objects()";
	if (in_build_tree(check, path))
		return archive ? "stamp the archive with objstamp-ar"
		               : "stamp it with objstamp, or compile it through objstamp-cc";
	if (archive && check->cmake)
		return "a file from outside the build: import it as an IMPORTED library and name "
		       "that in objstamp_stamp_objects(), which links a stamped copy";
	return archive ? "a file from outside the build: stamp a copy of it with objstamp-ar "
	                 "and link the copy"
	               : "a file from outside the build: stamp a copy of it with objstamp and "
	                 "link the copy";
}

// The members of one archive that stop the step, told in one line for
// each kind of fault: how many, and the first.
struct Tally {
	unsigned count[unreadable_now + 1];
	char first[unreadable_now + 1][2 * path_max];
	unsigned version; // the first not_4 member's
};

// Counts a member; false if the whole archive is the toolchain's own, and
// so nothing of it stops a link.
bool count_member(Check *check, const char *archive, Tally *t, verdict v, unsigned version,
                  const char *name)
{
	bool any = false;
	for (const unsigned n : t->count)
		any = any || n > 0;
	if (!any && check->link && toolchain_file(check, archive))
		return false;
	if (t->count[v]++ == 0) {
		(void)snprintf(t->first[v], sizeof t->first[v], "%s", name);
		if (v == not_4)
			t->version = version;
	}
	return true;
}

// How each verdict is told: of an object, behind its name; of an archive's
// members, behind their count, and why.
struct Wording {
	const char *object;
	const char *members;
	const char *why;
};

const Wording wordings[] = {
    {"", "", ""},
    {"", "not at EABI version 4", ""}, // its version and the remedy are the caller's
    {"LLVM bitcode, which the linker compiles anew, at EABI version 5: compile it without -flto",
     "of LLVM bitcode",
     "LLVM bitcode, which the linker compiles anew at EABI version 5: compile them without "
     "-flto"},
    {"GCC LTO code, which the GCC driver's linker plugin compiles anew, at EABI version 5 "
     "unless its assembler is told -meabi=4, in place of its stamped machine code: link with "
     "-Wa,-meabi=4 last, or with -fno-lto",
     "of GCC LTO code",
     "GCC LTO code, which the GCC driver's linker plugin compiles anew at EABI version 5 unless "
     "its assembler is told -meabi=4: link with -Wa,-meabi=4 last, or with -fno-lto"},
    {"its section table cannot be read, so whether it holds GCC LTO code, which the GCC "
     "driver's linker plugin would compile anew, cannot be told",
     "whose section table cannot be read", "whether they hold GCC LTO code cannot be told"},
    {"the linker read it, but it cannot be read now, so it cannot be checked",
     "whose file the linker read but cannot be read now", "so they cannot be checked"},
    {"the linker read it, but it is gone now, so it cannot be checked", "", ""},
    {"the linker listed it, but it was found neither as written nor in a directory the link "
     "searches (-L), so it cannot be checked",
     "", ""},
};

// The one line for what stops the step: `where`, an object (count 0) or
// an archive with `count` such members, the first of them `first`. The
// version is not_4's.
void tell_verdict(Check *check, verdict v, const char *where, unsigned count, const char *first,
                  unsigned version, const char *remedy)
{
	if (v == passes)
		return;
	const Wording &w = wordings[v];
	const char *plural = count == 1 ? "" : "s";
	if (count == 0 && v == not_4)
		tell_line(check->report, "%s: EABI version %u, not 4: %s", where, version, remedy);
	else if (count == 0)
		tell_line(check->report, "%s: %s", where, w.object);
	else if (v == not_4)
		tell_line(check->report, "%s: %u member%s %s, the first %s, at version %u: %s",
		          where, count, plural, w.members, first, version, remedy);
	else
		tell_line(check->report, "%s: %u member%s %s, the first %s: %s", where, count,
		          plural, w.members, first, w.why);
	check->all = false;
}

void tell_tally(Check *check, const char *archive, const Tally &t, const char *remedy)
{
	for (int v = not_4; v <= unreadable_now; ++v)
		if (t.count[v] > 0)
			tell_verdict(check, static_cast<verdict>(v), archive, t.count[v],
			             t.first[v], t.version, remedy);
}

// Stops the step with one line for a path that does not fit a buffer.
void too_long(Check *check, const char *archive, const char *name)
{
	tell_line(check->report,
	          "%s: the path of its member %s is longer than the %lu bytes objstamp-cc reads",
	          archive, name, static_cast<unsigned long>(path_max));
	check->all = false;
}

// A member of an archive that a thin archive took in: the archive that its
// name names, from the thin archive's directory, and its member header
// there.
verdict judge_nested(Check *check, const char *thin, const Member &m, unsigned *version, char *name,
                     size_t name_size)
{
	char file[path_max];
	uint64_t size = 0;
	if (!path_beside(thin, m.name, file, sizeof file)) {
		too_long(check, thin, m.name);
		return passes;
	}
	const int fd = open_regular_for_reading(file, &size);
	if (fd < 0) {
		(void)snprintf(name, name_size, "%s", m.name);
		return cannot_read(*check);
	}
	Archive nested = archive_of(fd, file, size, false);
	// Its long names, if any, are in the "//" member, which comes first
	// after the symbol index.
	Member inner{};
	for (uint64_t at = 8;
	     at < m.nested_header && read_member(&nested, at, &inner) == member_read;
	     at = inner.next)
		if (!inner.is_table)
			break;
	verdict v = cannot_read(*check);
	(void)snprintf(name, name_size, "%s", m.name);
	if (read_member(&nested, m.nested_header, &inner) == member_read && !inner.is_table) {
		v = judge_object(*check, fd, inner.data, inner.size, inner.head, inner.head_length,
		                 version);
		if (v != passes)
			(void)snprintf(name, name_size, "%s(%s)", m.name,
			               member_name(nested, &inner));
	}
	close_for_reading(fd);
	return v;
}

// A thin archive's member: the file it names, from the archive's directory.
verdict judge_thin_member(Check *check, const char *thin, const char *name, unsigned *version)
{
	char file[path_max];
	uint64_t size = 0;
	if (!path_beside(thin, name, file, sizeof file)) {
		too_long(check, thin, name);
		return passes;
	}
	const int fd = open_regular_for_reading(file, &size);
	if (fd < 0)
		return cannot_read(*check);
	const verdict v = judge_file(*check, fd, size, version);
	close_for_reading(fd);
	return v;
}

void check_members(Check *check, int fd, const char *path, uint64_t size, bool thin)
{
	Archive ar = archive_of(fd, path, size, thin);
	// Its counts alone start at zero: a first member's name is written as
	// it is counted.
	static Tally t;
	memset(t.count, 0, sizeof t.count);
	Member m{};
	next_result result = member_read;
	for (uint64_t at = 8; (result = read_member(&ar, at, &m)) == member_read; at = m.next) {
		if (m.is_table)
			continue;
		unsigned version = 0;
		char nested_name[2 * path_max];
		const char *name = m.name;
		verdict v = passes;
		if (thin && m.nested) {
			v = judge_nested(check, path, m, &version, nested_name, sizeof nested_name);
			name = nested_name;
		} else if (thin) {
			v = judge_thin_member(check, path, m.name, &version);
		} else {
			// A member the window brought whole needs no read for its
			// section table.
			const bool whole = m.whole != nullptr;
			v = judge_object(*check, fd, m.data, m.size, whole ? m.whole : m.head,
			                 whole ? static_cast<size_t>(m.size) : m.head_length,
			                 &version);
			if (v != passes)
				name = member_name(ar, &m);
		}
		if (v != passes && !count_member(check, path, &t, v, version, name))
			return;
	}
	// The linker took what it could read of it; the rest cannot be told.
	if (result != archive_end && check->command->makes == makes_link &&
	    !(check->link && toolchain_file(check, path))) {
		tell_line(check->report,
		          "%s: %s, so not every member the linker may have read can be checked",
		          path,
		          result == archive_damaged ? "damaged past a member"
		                                    : "cannot be read to its end");
		check->all = false;
	}
	tell_tally(check, path, t,
	           thin ? "stamp the files it names, each with objstamp or objstamp-ar"
	                : remedy_for(check, path, true));
}

// Checks the file open as `fd`, whatever it is: a first read that cannot be
// made, or one that brings the whole of a file that is no regular file (a
// directory, a FIFO, a device), leaves nothing to check. The read tells a
// small file's size; only a larger one needs a look.
void check_open(Check *check, int fd, const char *path)
{
	unsigned char head[first_read];
	size_t got = 0;
	uint64_t size = 0;
	if (!read_at(fd, 0, head, sizeof head, &got)) {
		// A directory or a FIFO fails the read; a file should not.
		if (regular_file_size(fd, &size) && cannot_read(*check) == unreadable_now)
			tell_verdict(check, unreadable_now, path, 0, nullptr, 0, "");
		return;
	}
	if (got == sizeof head && !regular_file_size(fd, &size))
		return;
	size = got < sizeof head ? got : size;
	const file_kind kind = classify_bytes(head, got);
	if (kind == kind_archive || kind == kind_thin_archive) {
		check_members(check, fd, path, size, kind == kind_thin_archive);
	} else {
		unsigned version = 0;
		const verdict v = judge_object(*check, fd, 0, size, head, got, &version);
		if (v != passes && !(check->link && toolchain_file(check, path)))
			tell_verdict(check, v, path, 0, nullptr, version,
			             remedy_for(check, path, false));
	}
}

// An archive step's addition: one the archiver will not find is its to
// report.
void check_addition(Check *check, const char *path)
{
	const int fd = open_for_reading(path);
	if (fd < 0)
		return;
	check_open(check, fd, path);
	close_for_reading(fd);
}

// Whether `path`, gone now, was this link's compiler driver's temporary
// file: in the temporary directory that driver chooses, named as GCC
// (ccXXXXXX.o, ccXXXXXX.ltrans0.ltrans.o, and ccXXXXXX, the response file
// collect2 hands its linker, which mold lists) or clang (NAME-XXXXXX.o, six
// hexadecimal digits) names them. A linker run directly makes none.
bool driver_temporary(const CompileCommand &c, const char *path)
{
	const char *base = base_name(path);
	if (base == path || (c.program != program_gcc_driver && c.program != program_clang_driver))
		return false;
	const bool gcc = c.program == program_gcc_driver;
	const char *dir = gcc ? temporary_directory() : clang_temporary_directory();
	size_t n = strlen(dir);
	while (n > 1 && (dir[n - 1] == '/' || dir[n - 1] == '\\'))
		--n;
	const size_t dir_length = static_cast<size_t>(base - path - 1);
	if (n != dir_length || strncmp(path, dir, n) != 0)
		return false;
	const size_t length = strlen(base);
	const char alnum[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
	const bool gcc_name = strncmp(base, "cc", 2) == 0 && strspn(base + 2, alnum) >= 6;
	if (gcc)
		return gcc_name && (length == 8 || (base[8] == '.' && length >= 10 &&
		                                    strcmp(base + length - 2, ".o") == 0));
	const char *dash = strrchr(base, '-');
	return length > 2 && strcmp(base + length - 2, ".o") == 0 && dash != nullptr &&
	       length - static_cast<size_t>(dash - base) == 9 &&
	       strspn(dash + 1, "0123456789abcdef") == 6;
}

bool is_relative(const char *path)
{
	const bool drive = path[0] != '\0' && path[1] == ':';
	return path[0] != '/' && path[0] != '\\' && !drive;
}

// A name GNU ld lists as the link named it (a script of -T or INCLUDE),
// though it found it in a directory it searches: the first of them that
// holds it is the file it read, and is checked. The linker searches the
// command's -L directories, then those its driver hands it, as GCC puts
// them. False if none holds it.
bool search_for(Check *check, const char *name)
{
	const CompileCommand &c = *check->command;
	LinkToolchain *t = check->toolchain;
	const size_t driver = t != nullptr && ask_linker_words(t) ? t->search_count : 0;
	static char found[2 * path_max];
	for (size_t i = 0; i < c.search_dir_count + driver; ++i) {
		const char *dir =
		    i < c.search_dir_count ? c.search_dirs[i] : t->search[i - c.search_dir_count];
		const size_t n = strlen(dir);
		const char *slash = n > 0 && (dir[n - 1] == '/' || dir[n - 1] == '\\') ? "" : "/";
		if (!fits(snprintf(found, sizeof found, "%s%s%s", dir, slash, name), sizeof found))
			continue;
		const int fd = open_for_reading(found);
		if (fd < 0)
			continue;
		check_open(check, fd, found);
		close_for_reading(fd);
		return true;
	}
	return false;
}

// Whether `path`, gone now, is one that this link's GCC made under
// -save-temps and removed even so (GCC 12 with -flto -g): the LTO object
// named for the image, OUTPUT.ltransN.ltrans.o beside it (=obj) or in the
// current directory (=cwd), and INPUT.debug.temp.o beside each input.
bool gcc_save_temp(const CompileCommand &c, const char *path)
{
	if (c.program != program_gcc_driver)
		return false;
	const char *image = c.output != nullptr ? c.output : "a.out";
	const size_t length = strlen(path);
	const char debug[] = ".debug.temp.o";
	if (length > sizeof debug && strcmp(path + length - (sizeof debug - 1), debug) == 0) {
		for (size_t i = 0; i < c.file_count; ++i)
			if (strlen(c.files[i]) == length - (sizeof debug - 1) &&
			    strncmp(path, c.files[i], length - (sizeof debug - 1)) == 0)
				return true;
		return false;
	}
	if (!lto_generated(path))
		return false;
	const char *beside = strstr(path, ".ltrans");
	const size_t stem = static_cast<size_t>(beside - path);
	const char *name = base_name(image);
	const bool obj = stem == strlen(image) && strncmp(path, image, stem) == 0;
	const bool cwd = strncmp(path, "./", 2) == 0 && stem - 2 == strlen(name) &&
	                 strncmp(path + 2, name, stem - 2) == 0;
	return obj || cwd;
}

// A file the linker listed: a file that is gone, or cannot be read, cannot
// be checked, and so stops the link.
void check_listed(Check *check, const char *path)
{
	const int fd = open_for_reading(path);
	if (fd >= 0) {
		check_open(check, fd, path);
		close_for_reading(fd);
		return;
	}
	FileIdentity id{};
	identify_file(path, &id);
	if (id.exists && !id.regular)
		return; // /dev/null
	const CompileCommand &c = *check->command;
	if (!id.exists && lto_generated(path) && !c.assembles_at_4 &&
	    check->machine != machine_other) {
		tell_line(check->report, "%s: %s", path, remedy_for(check, path, false));
		check->all = false;
		return;
	}
	if (!id.exists && (driver_temporary(c, path) || gcc_save_temp(c, path)))
		return; // the driver's own, made and removed in the link
	if (!id.exists && is_relative(path)) {
		if (search_for(check, path))
			return;
		tell_verdict(check, unfound, path, 0, nullptr, 0, "");
		return;
	}
	tell_verdict(check, id.exists ? unreadable_now : gone_now, path, 0, nullptr, 0, "");
}

// The names already checked, so that one listed twice is checked once: an
// open-addressed table of twice as many slots as the list can hold names,
// of which a link clears only as many as its own list needs.
constexpr size_t names_max = size_t{1} << 16;
const char *seen[2 * names_max];

// False if `name` was seen before in a table of `mask` + 1 slots; else it
// is now.
bool first_sight(const char *name, size_t mask)
{
	uint32_t hash = 2166136261U;
	for (const char *p = name; *p != '\0'; ++p)
		hash = (hash ^ static_cast<unsigned char>(*p)) * 16777619U;
	for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
		if (seen[slot] == nullptr) {
			seen[slot] = name;
			return true;
		}
		if (strcmp(seen[slot], name) == 0)
			return false;
	}
}

bool is_symbols_only(const CompileCommand &c, const char *name)
{
	for (size_t i = 0; i < c.symbols_only_count; ++i)
		if (strcmp(c.symbols_only[i], name) == 0)
			return true;
	return false;
}

// Room for the linker's list, and for the names in it.
constexpr size_t list_max = size_t{16} << 20;
char list_text[list_max + 1];
const char *list_names[names_max];

// The next line of `text`: its length, *next past its line feed.
size_t line_at(char *text, char *end, char **next)
{
	char *feed = static_cast<char *>(memchr(text, '\n', static_cast<size_t>(end - text)));
	char *stop = feed != nullptr ? feed : end;
	*next = feed != nullptr ? feed + 1 : end;
	size_t n = static_cast<size_t>(stop - text);
	if (n > 0 && text[n - 1] == '\r')
		--n;
	return n;
}

// ld.lld's escapes, undone in place: "\ " and "\#" for the character, "$$"
// for "$".
void unescape_lld(char *name)
{
	char *out = name;
	for (const char *in = name; *in != '\0'; ++in) {
		if ((in[0] == '\\' && (in[1] == ' ' || in[1] == '#')) ||
		    (in[0] == '$' && in[1] == '$'))
			++in;
		*out++ = *in;
	}
	*out = '\0';
}

// ld.lld and mold list a path as tidied, not as they opened it: "." and
// ".." taken out by the letter (sdk/../x.o as x.o, whatever sdk links to),
// and, by ld.lld, a backslash as a slash. The path `path` so, into `out`;
// false if it does not fit.
bool tidied(const char *path, bool backslash_is_slash, char *out, size_t size)
{
	const auto separator = [&](char c) {
		return c == '/' || (backslash_is_slash && c == '\\');
	};
	const bool absolute = separator(path[0]);
	size_t n = 0;
	size_t kept = 0; // components kept that a ".." may take away
	if (absolute && size > 1)
		out[n++] = '/';
	for (const char *p = path; *p != '\0';) {
		while (separator(*p))
			++p;
		const char *start = p;
		while (*p != '\0' && !separator(*p))
			++p;
		const size_t k = static_cast<size_t>(p - start);
		if (k == 0 || (k == 1 && start[0] == '.'))
			continue;
		if (k == 2 && start[0] == '.' && start[1] == '.') {
			if (kept > 0) {
				while (n > 0 && out[n - 1] != '/')
					--n;
				if (n > (absolute ? 1U : 0U))
					--n; // the slash before it
				--kept;
				continue;
			}
			if (absolute)
				continue; // above the root is the root
		} else {
			++kept;
		}
		if (n + k + 2 > size)
			return false;
		if (n > (absolute ? 1U : 0U))
			out[n++] = '/';
		memcpy(out + n, start, k);
		n += k;
	}
	if (n == 0 && size > 1)
		out[n++] = '.';
	out[n] = '\0';
	return true;
}

// The command's words for files and search directories that ld.lld or mold
// would list otherwise than as written, each with its tidied form. mold
// searches a -L directory tidied, and so lists what it opened there; ld.lld
// searches it as written.
struct Untidy {
	const char *word;
	bool dir;
	char tidy[path_max];
};
constexpr size_t untidy_max = 256;
Untidy untidy[untidy_max];

// Into `untidy`, those of `command` for ld.lld (`lld`: backslashes too,
// and search directories) or mold; their count, or -1 if there are more
// than it holds.
long find_untidy(const CompileCommand &command, bool lld)
{
	size_t count = 0;
	const auto take = [&](const char *word, bool dir) {
		char tidy[path_max];
		if (!tidied(word, lld, tidy, sizeof tidy) || strcmp(tidy, word) == 0)
			return true;
		if (count == untidy_max)
			return false;
		untidy[count].word = word;
		untidy[count].dir = dir;
		memcpy(untidy[count].tidy, tidy, strlen(tidy) + 1);
		++count;
		return true;
	};
	for (size_t i = 0; i < command.file_count; ++i)
		if (!take(command.files[i], false))
			return -1;
	for (size_t i = 0; i < command.search_dir_count && lld; ++i)
		if (!take(command.search_dirs[i], true))
			return -1;
	return static_cast<long>(count);
}

// A listed name, tidied by the linker, checked as the file the linker
// opened: each file the command names that tidies to it, and the first of
// its search directories, in order, that tidies to the name's directory and
// holds the file. False if none does: the name is then as opened.
bool check_as_opened(Check *check, const char *name, size_t count)
{
	bool found = false;
	for (size_t i = 0; i < count; ++i)
		if (!untidy[i].dir && strcmp(untidy[i].tidy, name) == 0) {
			check_listed(check, untidy[i].word);
			found = true;
		}
	for (size_t i = 0; i < count && !found; ++i) {
		const size_t n = strlen(untidy[i].tidy);
		if (!untidy[i].dir || strncmp(name, untidy[i].tidy, n) != 0 || name[n] != '/')
			continue;
		static char opened[2 * path_max];
		if (fits(snprintf(opened, sizeof opened, "%s/%s", untidy[i].word, name + n + 1),
		         sizeof opened) &&
		    is_regular_file(opened)) {
			check_listed(check, opened);
			found = true;
		}
	}
	// The command may name the tidied path too.
	for (size_t i = 0; found && i < check->command->file_count; ++i)
		if (strcmp(check->command->files[i], name) == 0) {
			check_listed(check, name);
			break;
		}
	return found;
}

} // namespace

linker_kind list_form(const char *text, size_t length)
{
	const char *end = text + length;
	const char *feed = static_cast<const char *>(memchr(text, '\n', length));
	const char *stop = feed != nullptr ? feed : end;
	if (stop > text && stop[-1] == '\r')
		--stop;
	const size_t n = static_cast<size_t>(stop - text);
	if (n < 3 || strncmp(stop - 3, ": \\", 3) != 0)
		return linker_mold; // all on the rule's one line
	const char *second = feed != nullptr ? feed + 1 : end;
	const bool two = end - second >= 2 && second[0] == ' ' && second[1] == ' ';
	return two ? linker_gnu : linker_lld;
}

long split_link_list(char *text, size_t length, const char **names, size_t max, const char **why)
{
	const linker_kind linker = list_form(text, length);
	char *end = text + length;
	char *next = nullptr;
	size_t n = line_at(text, end, &next);
	text[n] = '\0';
	size_t count = 0;
	if (linker == linker_mold) {
		// "OUTPUT: NAME NAME ...", then a rule "NAME:" for each input, one a
		// line: a space in one of those is a name that the first line
		// splits in two.
		char *colon = strstr(text, ": ");
		if (colon == nullptr) {
			*why = n > 0 && text[n - 1] == ':' ? nullptr : "its first line is no rule";
			return *why == nullptr ? 0 : -1;
		}
		for (char *rest = next; rest < end;) {
			char *after = nullptr;
			const size_t k = line_at(rest, end, &after);
			if (k > 0 && memchr(rest, ' ', k) != nullptr) {
				*why = "a name in it holds a space, which mold's list does not "
				       "mark, so "
				       "its names cannot be told apart";
				return -1;
			}
			rest = after;
		}
		for (char *word = colon + 2; *word != '\0';) {
			const size_t k = strcspn(word, " ");
			if (k > 0) {
				if (count == max) {
					*why = "it names more files than objstamp-cc reads";
					return -1;
				}
				names[count++] = word;
			}
			if (word[k] == '\0')
				break;
			word[k] = '\0';
			word += k + 1;
		}
		return static_cast<long>(count);
	}
	// "OUTPUT: \", then each name on a line of its own, indented (two
	// spaces for GNU ld and gold, one for ld.lld), all but the last ended
	// by " \".
	if (n >= 1 && text[n - 1] == ':')
		return 0; // nothing read
	if (n < 3 || strcmp(text + n - 3, ": \\") != 0) {
		*why = "its first line is no rule";
		return -1;
	}
	const size_t indent = linker == linker_lld ? 1 : 2;
	for (bool more = true; more;) {
		char *line = next;
		if (line >= end) {
			*why = "it ends inside its rule";
			return -1;
		}
		size_t k = line_at(line, end, &next);
		if (k <= indent || strncmp(line, "  ", indent) != 0 ||
		    (linker == linker_lld && line[indent] == ' ')) {
			*why = "a line of it is in no form a linker writes";
			return -1;
		}
		more = k >= 2 && line[k - 1] == '\\' && line[k - 2] == ' ';
		if (more)
			k -= 2;
		line[k] = '\0';
		if (count == max) {
			*why = "it names more files than objstamp-cc reads";
			return -1;
		}
		if (linker == linker_lld)
			unescape_lld(line + indent);
		names[count++] = line + indent;
	}
	return static_cast<long>(count);
}

namespace
{

// Sources compiled and linked in one step, whose objects never reach the
// disk: one warning line naming them, if there are any and they are left
// unstamped.
void warn_of_sources(const CompileCommand &command, line_report report)
{
	if (command.program != program_gcc_driver && command.program != program_clang_driver)
		return;
	// GCC's assembler told -meabi=4 makes what the link compiles version 4;
	// an image for another machine holds no ARM object.
	if ((command.program == program_gcc_driver && command.assembles_at_4) ||
	    machine_of(command.output != nullptr ? command.output : "a.out") != machine_arm)
		return;
	static char line[3 * path_max];
	const char intro[] = "warning: compiled and linked in one step, so never stamped:";
	size_t used = 0;
	size_t count = 0;
	const char *first = nullptr;
	bool whole = true;
	line[0] = '\0';
	for (size_t i = 0; i < command.source_count; ++i) {
		const char *file = command.sources[i];
		first = first == nullptr ? file : first;
		++count;
		const int n = snprintf(line + used, sizeof line - used, " %s", file);
		whole = whole && fits(n, sizeof line - used);
		if (whole)
			used += static_cast<size_t>(n);
	}
	if (count == 0)
		return;
	if (!whole) {
		(void)snprintf(line, sizeof line, " %lu sources, the first %s",
		               static_cast<unsigned long>(count), first);
	}
	static char said[3 * path_max + sizeof intro];
	(void)snprintf(said, sizeof said, "%s%s", intro, line);
	report(said);
}

} // namespace

bool link_inputs_at_version_4(const CompileCommand &command, const char *list, line_report report,
                              const LinkBuild *build)
{
	warn_of_sources(command, report);
	static Check check;
	start_check(&check, command, report);
	check.link = true;
	if (build != nullptr) {
		check.runtime = build->runtime_remedy != nullptr ? build->runtime : nullptr;
		check.runtime_remedy = build->runtime_remedy;
		check.cmake = build->cmake;
		check.toolchain = build->toolchain;
		check.machine = build->machine;
	}
	// Lines about the list name the image it is of: a private list is
	// gone by the time they are read.
	const char *image = command.output != nullptr ? command.output : "a.out";
	uint64_t size = 0;
	const int fd = open_regular_for_reading(list, &size);
	if (fd < 0) {
		tell_line(check.report,
		          "%s: the linker's list of what it read (%s) cannot be opened", image,
		          list);
		return false;
	}
	size_t got = 0;
	const bool read =
	    size <= list_max && read_at(fd, 0, list_text, list_max, &got) && got == size;
	close_for_reading(fd);
	if (!read) {
		if (size > list_max)
			tell_line(
			    check.report,
			    "%s: the linker's list of what it read is larger than the %lu bytes "
			    "objstamp-cc reads",
			    image, static_cast<unsigned long>(list_max));
		else
			tell_line(check.report,
			          "%s: the linker's list of what it read (%s) cannot be read",
			          image, list);
		return false;
	}
	list_text[got] = '\0';
	const linker_kind form = list_form(list_text, got);
	const char *why = nullptr;
	const long count = split_link_list(list_text, got, list_names,
	                                   sizeof list_names / sizeof list_names[0], &why);
	if (count < 0) {
		tell_line(check.report, "%s: the linker's list of what it read cannot be read: %s",
		          image, why);
		return false;
	}
	// What ld.lld and mold list tidied is checked as it was opened.
	long untidy_count = 0;
	if (form != linker_gnu)
		untidy_count = find_untidy(command, form == linker_lld);
	if (untidy_count < 0) {
		tell_line(
		    check.report,
		    "%s: the command names more than %lu paths that the linker lists otherwise "
		    "than as written, which objstamp-cc reads",
		    image, static_cast<unsigned long>(untidy_max));
		return false;
	}
	// At most half full, so that a free slot is always near.
	size_t slots = 64;
	while (slots < 2 * static_cast<size_t>(count))
		slots *= 2;
	memset(seen, 0, slots * sizeof seen[0]);
	for (long i = 0; i < count; ++i) {
		const char *name = list_names[i];
		if (first_sight(name, slots - 1) && !is_symbols_only(command, name) &&
		    (untidy_count == 0 ||
		     !check_as_opened(&check, name, static_cast<size_t>(untidy_count))))
			check_listed(&check, name);
	}
	return check.all;
}

bool archive_inputs_at_version_4(const CompileCommand &command, line_report report,
                                 const LinkBuild *build)
{
	static Check check;
	start_check(&check, command, report);
	check.cmake = build != nullptr && build->cmake;
	for (size_t i = 0; i < command.file_count; ++i)
		check_addition(&check, command.files[i]);
	return check.all;
}
