// SPDX-License-Identifier: MIT
#include "link_check.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "archive.h"
#include "le_stream.h"
#include "platform.h"
#include "report.h"
#include "stamp.h"

namespace
{

constexpr uint32_t SHF_EXECINSTR = 0x4;
constexpr size_t section_header = 40; // the bytes of one ELF32 section header
constexpr size_t path_max = 4096;

struct Check {
	const CompileCommand *command;
	link_report report;
	bool all; // nothing has stopped the step yet
};

void tell(Check *check, const char *format, ...) OBJSTAMP_PRINTF(2, 3);

void tell(Check *check, const char *format, ...) // NOLINT(cert-dcl50-cpp)
{
	static char line[3 * path_max];
	va_list args;
	va_start(args, format);
	(void)vsnprintf(line, sizeof line, format, args);
	va_end(args);
	check->report(line);
}

// What an input found in the check is.
enum verdict {
	fine,       // not an ARM relocatable object, or one at version 4
	not_4,      // an ARM relocatable object at another version, with code
	bitcode,    // LLVM bitcode: the linker compiles it
	gcc_lto,    // GCC LTO sections, which a GCC driver's plugin compiles
	unreadable, // its section table cannot be read, so that cannot be told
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
		const uint32_t name = le32_at(sh);
		*code = *code || (le32_at(sh + 8) & SHF_EXECINSTR) != 0;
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
// `read` holds the first `length` bytes: whether a section holds code, and
// whether one is GCC's LTO code. False if it cannot be read whole.
bool read_sections(int fd, uint64_t base, uint64_t size, const unsigned char *read, size_t length,
                   bool *code, bool *lto)
{
	*code = false;
	*lto = false;
	ObjectBytes o{fd, base, size, length == size ? read : nullptr};
	if (o.whole == nullptr && size <= sizeof object_buffer &&
	    read_whole(fd, base, object_buffer, static_cast<size_t>(size)))
		o.whole = object_buffer;
	unsigned char header[52];
	const unsigned char *h = bytes_at(o, 0, sizeof header, header);
	if (h == nullptr)
		return false;
	const uint32_t shoff = le32_at(h + 32);
	uint32_t shnum = le16_at(h + 48);
	uint32_t shstrndx = le16_at(h + 50);
	if (shoff == 0)
		return true; // no sections at all
	if (le16_at(h + 46) != 40)
		return false;
	// Past 0xFF00 sections, or an index past it, the first entry holds
	// the real numbers.
	unsigned char entry[40];
	if (shnum == 0 || shstrndx == 0xFFFF) {
		const unsigned char *first = bytes_at(o, shoff, sizeof entry, entry);
		if (first == nullptr)
			return false;
		shnum = shnum == 0 ? le32_at(first + 20) : shnum;
		shstrndx = shstrndx == 0xFFFF ? le32_at(first + 24) : shstrndx;
	}
	if (shoff > size || (size - shoff) / 40 < shnum || shstrndx >= shnum)
		return false;
	const unsigned char *strtab =
	    bytes_at(o, shoff + uint64_t{section_header} * shstrndx, 40, entry);
	if (strtab == nullptr)
		return false;
	const uint32_t names = le32_at(strtab + 16);
	const uint32_t names_size = le32_at(strtab + 20);
	static unsigned char name_table[1 << 16];
	const unsigned char *name_bytes =
	    names_size <= sizeof name_table ? bytes_at(o, names, names_size, name_table) : nullptr;
	if (names > size || size - names < names_size ||
	    (names_size <= sizeof name_table && name_bytes == nullptr))
		return false;
	constexpr uint32_t block = 128;
	static unsigned char headers[40 * block];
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
verdict judge(const Check &check, int fd, uint64_t base, uint64_t size, const unsigned char *head,
              size_t length, unsigned *version)
{
	const CompileCommand &c = *check.command;
	const bool link = c.makes == makes_link;
	if (link && length >= 4 && is_llvm_bitcode(head))
		return bitcode;
	ElfHeader hdr{};
	const stamp_outcome outcome = stamp_judge(head, length, size, &hdr);
	if (outcome != stamp_needed && outcome != stamp_already)
		return fine;
	*version = hdr.e_flags >> 24;
	// Only a link through GCC's driver loads the plugin that compiles LTO
	// code anew; an object with no code at all is data for the linker.
	const bool lto_matters = link && c.program == program_gcc_driver && !c.no_lto;
	if (*version == 4 && !lto_matters)
		return fine;
	bool code = false;
	bool lto = false;
	if (!read_sections(fd, base, size, head, length, &code, &lto))
		return *version == 4 ? unreadable : not_4;
	if (*version != 4)
		return *version == 0 && !code ? fine : not_4;
	return lto ? gcc_lto : fine;
}

// A file's first bytes, read at once: small objects whole, so that their
// section tables need no read of their own.
constexpr size_t first_read = 4096;

// The same for a whole file.
verdict judge_file(const Check &check, int fd, uint64_t size, unsigned *version)
{
	unsigned char head[first_read];
	size_t got = 0;
	if (!read_at(fd, 0, head, sizeof head, &got))
		return fine; // the linker says what it cannot read
	return judge(check, fd, 0, size, head, got, version);
}

// One line for an input that stops the step: `where` names it, `remedy`
// says what makes it version 4.
void say(Check *check, verdict v, unsigned version, const char *where, const char *remedy)
{
	switch (v) {
	case fine:
		return;
	case not_4:
		tell(check, "%s: EABI version %u, not 4: %s", where, version, remedy);
		break;
	case bitcode:
		tell(check,
		     "%s: LLVM bitcode, which the linker compiles anew, at EABI version 5: compile "
		     "it "
		     "without -flto",
		     where);
		break;
	case gcc_lto:
		tell(
		    check,
		    "%s: GCC LTO code, which the GCC driver's linker plugin compiles anew, at EABI "
		    "version 5, in place of its stamped machine code: link with -fno-lto",
		    where);
		break;
	case unreadable:
		tell(
		    check,
		    "%s: its section table cannot be read, so whether it holds GCC LTO code, which "
		    "the GCC driver's linker plugin would compile anew, cannot be told",
		    where);
		break;
	}
	check->all = false;
}

// A member of an archive that a thin archive took in: the archive that its
// name names, from the thin archive's directory, and its member header
// there.
void check_nested(Check *check, const char *thin, const Member &m)
{
	char file[path_max];
	uint64_t size = 0;
	const int fd = path_beside(thin, m.name, file, sizeof file)
	                   ? open_regular_for_reading(file, &size)
	                   : -1;
	if (fd < 0)
		return; // the linker says what is missing
	Archive nested = archive_of(fd, file, size, false);
	// Its long names, if any, are in the "//" member, which comes first
	// after the symbol index.
	Member inner{};
	for (uint64_t at = 8;
	     at < m.nested_header && read_member(&nested, at, &inner) == member_read;
	     at = inner.next)
		if (!inner.is_table)
			break;
	unsigned version = 0;
	if (read_member(&nested, m.nested_header, &inner) == member_read && !inner.is_table) {
		const verdict v = judge(*check, fd, inner.data, inner.size, inner.head,
		                        inner.head_length, &version);
		if (v != fine) {
			char where[3 * path_max];
			(void)snprintf(where, sizeof where, "%s(%s(%s))", thin, m.name,
			               member_name(nested, &inner));
			char remedy[path_max + 64];
			(void)snprintf(remedy, sizeof remedy, "stamp %s with objstamp-ar", file);
			say(check, v, version, where, remedy);
		}
	}
	close_for_reading(fd);
}

// A thin archive's member: the file it names, from the archive's directory.
void check_thin_member(Check *check, const char *thin, const char *name)
{
	char file[path_max];
	uint64_t size = 0;
	const int fd =
	    path_beside(thin, name, file, sizeof file) ? open_regular_for_reading(file, &size) : -1;
	if (fd < 0)
		return;
	unsigned version = 0;
	const verdict v = judge_file(*check, fd, size, &version);
	if (v != fine) {
		char where[2 * path_max];
		(void)snprintf(where, sizeof where, "%s(%s)", thin, name);
		char remedy[path_max + 32];
		(void)snprintf(remedy, sizeof remedy, "stamp %s with objstamp", file);
		say(check, v, version, where, remedy);
	}
	close_for_reading(fd);
}

void check_members(Check *check, int fd, const char *path, uint64_t size, bool thin)
{
	Archive ar = archive_of(fd, path, size, thin);
	Member m{};
	for (uint64_t at = 8; read_member(&ar, at, &m) == member_read; at = m.next) {
		if (m.is_table)
			continue;
		if (thin && m.nested) {
			check_nested(check, path, m);
		} else if (thin) {
			check_thin_member(check, path, m.name);
		} else {
			unsigned version = 0;
			const verdict v =
			    judge(*check, fd, m.data, m.size, m.head, m.head_length, &version);
			if (v == fine)
				continue;
			char where[2 * path_max];
			(void)snprintf(where, sizeof where, "%s(%s)", path, member_name(ar, &m));
			say(check, v, version, where, "stamp the archive with objstamp-ar");
		}
	}
}

void check_file(Check *check, const char *path)
{
	uint64_t size = 0;
	const int fd = open_regular_for_reading(path, &size);
	if (fd < 0)
		return; // the linker says what is missing
	unsigned char head[first_read];
	size_t got = 0;
	if (read_at(fd, 0, head, sizeof head, &got)) {
		const bool magic = got >= 8;
		if (magic && memcmp(head, "!<arch>\n", 8) == 0) {
			check_members(check, fd, path, size, false);
		} else if (magic && memcmp(head, "!<thin>\n", 8) == 0) {
			check_members(check, fd, path, size, true);
		} else {
			unsigned version = 0;
			const verdict v = judge(*check, fd, 0, size, head, got, &version);
			say(check, v, version, path,
			    "stamp it with objstamp, or compile it through objstamp-cc");
		}
	}
	close_for_reading(fd);
}

// Whether snprintf's result fitted in `size` bytes.
bool fits(int n, size_t size)
{
	return n >= 0 && static_cast<size_t>(n) < size;
}

// -L's directory, with an "=" or "$SYSROOT" prefix replaced by the sysroot;
// false if it does not fit.
bool directory_of(const CompileCommand &c, const char *given, char *dir, size_t size)
{
	const char *sysroot = c.sysroot != nullptr ? c.sysroot : "";
	if (given[0] == '=')
		return fits(snprintf(dir, size, "%s%s", sysroot, given + 1), size);
	if (strncmp(given, "$SYSROOT", 8) == 0)
		return fits(snprintf(dir, size, "%s%s", sysroot, given + 8), size);
	return fits(snprintf(dir, size, "%s", given), size);
}

// Where the linker finds -l `name`: in each -L directory in command order,
// libNAME.so (unless only archives are taken) then libNAME.a, or for
// -l:FILE that file. False if in none: the toolchain's own directories.
bool find_library(const CompileCommand &c, const char *name, bool archives_only, char *found,
                  size_t size)
{
	for (size_t i = 0; i < c.item_count; ++i) {
		if (c.items[i].kind != link_directory)
			continue;
		char dir[path_max];
		if (!directory_of(c, c.items[i].text, dir, sizeof dir))
			continue;
		const size_t end = strlen(dir);
		const char *slash =
		    end > 0 && (dir[end - 1] == '/' || dir[end - 1] == '\\') ? "" : "/";
		if (name[0] == ':') {
			if (fits(snprintf(found, size, "%s%s%s", dir, slash, name + 1), size) &&
			    is_regular_file(found))
				return true;
			continue;
		}
		const char *const suffixes[] = {".so", ".a"};
		for (const char *suffix : suffixes) {
			if (archives_only && suffix == suffixes[0])
				continue;
			if (fits(snprintf(found, size, "%s%slib%s%s", dir, slash, name, suffix),
			         size) &&
			    is_regular_file(found))
				return true;
		}
	}
	return false;
}

} // namespace

bool link_inputs_at_version_4(const CompileCommand &command, link_report report)
{
	Check check{&command, report, true};
	const bool link = command.makes == makes_link;
	const bool driver =
	    command.program == program_gcc_driver || command.program == program_clang_driver;
	bool archives_only = command.all_static;
	char sources[1024] = "";
	for (size_t i = 0; i < command.item_count; ++i) {
		const LinkItem &item = command.items[i];
		switch (item.kind) {
		case link_file:
			if (link && driver && is_source_name(item.text)) {
				const size_t used = strlen(sources);
				(void)snprintf(sources + used, sizeof sources - used, " %s",
				               item.text);
			} else {
				check_file(&check, item.text);
			}
			break;
		case link_library: {
			char found[path_max];
			if (find_library(command, item.text, archives_only, found, sizeof found))
				check_file(&check, found);
			break;
		}
		case link_static:
			archives_only = true;
			break;
		case link_dynamic:
			archives_only = false;
			break;
		case link_directory:
			break;
		}
	}
	// Their objects never reach the disk, so nothing can stamp them.
	if (sources[0] != '\0')
		tell(&check, "warning: compiled and linked in one step, so never stamped:%s",
		     sources);
	return check.all;
}
