// SPDX-License-Identifier: MIT
// In-process: the member walk that objstamp-ar and the link check share,
// over archives built byte by byte: what each name form reads as, where
// each member's data lies, and where a damaged field stops the walk.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "archive.h"
#include "platform.h"
#include "test_bytes.h"

namespace
{

using namespace harness;

// What the walk gave for one member.
struct Seen {
	std::string name;
	std::uint64_t data;
	std::uint64_t size;
	bool is_table;

	bool operator==(const Seen &o) const
	{
		return name == o.name && data == o.data && size == o.size && is_table == o.is_table;
	}
};

void PrintTo(const Seen &s, std::ostream *os)
{
	*os << (s.is_table ? "table " : "") << '"' << s.name << "\" at " << s.data << ", " << s.size
	    << " bytes";
}

struct Walked {
	std::vector<Seen> members;
	next_result end;
};

// Every member from the first, as the commands walk them.
Walked walk(const Bytes &bytes, bool thin)
{
	Walked w{{}, archive_damaged};
	std::FILE *fp = stream_with(bytes);
	if (fp == nullptr) {
		ADD_FAILURE() << "no stream";
		return w;
	}
	Archive ar = archive_of(stream_descriptor(fp), "lib.a", bytes.size(), thin);
	Member m{};
	std::uint64_t at = 8;
	while ((w.end = read_member(&ar, at, &m)) == member_read) {
		w.members.push_back({member_name(ar, &m), m.data, m.size, m.is_table});
		// The object's first bytes come with the header: those of the
		// member's data, as far as it goes; none for a table or a file of
		// a thin archive.
		Bytes head;
		if (!m.is_table && !thin)
			head.assign(bytes.begin() + static_cast<long>(m.data),
			            bytes.begin() + static_cast<long>(m.data) +
			                static_cast<long>(
			                    std::min<std::uint64_t>(m.size, member_head_max)));
		EXPECT_EQ(Bytes(m.head, m.head + m.head_length), head) << m.name;
		if (m.next <= at) {
			ADD_FAILURE() << "the walk does not move on from " << at;
			break;
		}
		at = m.next;
	}
	(void)std::fclose(fp);
	return w;
}

// An archive, and what the walk must find in it.
struct Expected {
	Bytes bytes;
	std::vector<Seen> members;
	next_result end;
};

struct WalkCase {
	const char *name;
	bool thin;
	std::function<Expected()> make;
};

void PrintTo(const WalkCase &c, std::ostream *os)
{
	*os << c.name;
}

const Bytes object = elf32_header(1, 40, 0x05000000);
const Bytes index_data = {0, 0, 0, 0};
const std::string long_name = "a_member_name_past_fifteen_characters.o";

Bytes magic(bool thin = false)
{
	Bytes b;
	append(b, thin ? "!<thin>\n" : "!<arch>\n");
	return b;
}

Bytes text(const std::string &s)
{
	return {s.begin(), s.end()};
}

// A member of `size` bytes, the last of the archive, whose header says
// `size_field` instead.
Expected one_bad_size(const std::string &size_field)
{
	Bytes b = magic();
	std::string header = member_header("a.o/", object.size());
	header.replace(48, 10, field(size_field, 10));
	append(b, header);
	b.insert(b.end(), object.begin(), object.end());
	return {b, {}, archive_damaged};
}

// Far more members than one read brings in: sizes from 1 to 120 bytes,
// odd ones padded, so that a header or an object's first bytes fall across
// the end of each read at many points; every member is found whole.
Expected across_windows(Style style)
{
	std::vector<ArMember> members;
	for (std::size_t i = 0; i < 600; ++i) {
		Bytes data = object;
		data.resize(1 + i % 120, 0xAB);
		members.push_back({style == Style::bsd ? long_name + std::to_string(i)
		                                       : "m" + std::to_string(i) + ".o",
		                   data, false});
	}
	const Built a = build_archive(members, style);
	Expected e{a.bytes, {}, archive_end};
	if (style == Style::gnu)
		e.members.push_back({"/", 68, 4, true});
	else
		e.members.push_back({"__.SYMDEF SORTED", 68, 4, true});
	for (std::size_t i = 0; i < members.size(); ++i)
		e.members.push_back(
		    {members[i].name, a.data_offsets[i], members[i].data.size(), false});
	return e;
}

class Walks : public ::testing::TestWithParam<WalkCase>
{
};

TEST_P(Walks, MembersAndEnd)
{
	const Expected want = GetParam().make();
	const Walked got = walk(want.bytes, GetParam().thin);
	EXPECT_EQ(got.members, want.members);
	EXPECT_EQ(got.end, want.end);
}

const WalkCase walk_cases[] = {
    {"gnu_short_names", false,
     [] {
	     const Built a =
	         build_archive({{"a.o", object, false}, {"b.o", object, false}}, Style::gnu);
	     return Expected{a.bytes,
	                     {{"/", 68, 4, true},
	                      {"a.o", a.data_offsets[0], 52, false},
	                      {"b.o", a.data_offsets[1], 52, false}},
	                     archive_end};
     }},
    {"gnu_across_read_windows", false, [] { return across_windows(Style::gnu); }},
    {"bsd_names_across_read_windows", false, [] { return across_windows(Style::bsd); }},
    {"gnu_long_names_from_the_table", false,
     [] {
	     const Built a = build_archive({{long_name, object, false},
	                                    {"b.o", object, false},
	                                    {long_name + "2", object, false}},
	                                   Style::gnu);
	     return Expected{a.bytes,
	                     {{"/", 68, 4, true},
	                      {"//", 132, 2 * long_name.size() + 5, true},
	                      {long_name, a.data_offsets[0], 52, false},
	                      {"b.o", a.data_offsets[1], 52, false},
	                      {long_name + "2", a.data_offsets[2], 52, false}},
	                     archive_end};
     }},
    {"sym64_table", false,
     [] {
	     Bytes b = magic();
	     const std::size_t table = append_member(b, "/SYM64/", Bytes(8, 0));
	     const std::size_t a = append_member(b, "a.o/", object);
	     return Expected{b, {{"/SYM64/", table, 8, true}, {"a.o", a, 52, false}}, archive_end};
     }},
    // The name is the first N bytes of the data, NUL-padded; the object
    // starts after it.
    {"bsd_names_in_the_data", false,
     [] {
	     const Built a =
	         build_archive({{"a.o", object, false}, {long_name, object, false}}, Style::bsd);
	     return Expected{a.bytes,
	                     {{"__.SYMDEF SORTED", 68, 4, true},
	                      {"a.o", a.data_offsets[0], 52, false},
	                      {long_name, a.data_offsets[1], 52, false}},
	                     archive_end};
     }},
    // A BSD symbol table is one wherever its long name stands; as a plain
    // name only first: in a GNU archive an object may be called so.
    {"symdef_as_a_bsd_long_name_later", false,
     [] {
	     Bytes b = magic();
	     const std::size_t a = append_member(b, "a.o/", object);
	     Bytes name = text("__.SYMDEF SORTED");
	     name.resize(20, 0);
	     const std::size_t table = append_member(b, "#1/20", index_data, name);
	     return Expected{
	         b, {{"a.o", a, 52, false}, {"__.SYMDEF SORTED", table, 4, true}}, archive_end};
     }},
    {"symdef_as_a_plain_name_later_is_an_object", false,
     [] {
	     Bytes b = magic();
	     const std::size_t table = append_member(b, "/", index_data);
	     const std::size_t sym = append_member(b, "__.SYMDEF/", object);
	     return Expected{
	         b, {{"/", table, 4, true}, {"__.SYMDEF", sym, 52, false}}, archive_end};
     }},
    // Odd sizes are padded to even; the last pad byte may be missing.
    {"odd_sizes_padded", false,
     [] {
	     Bytes odd = object;
	     odd.push_back(0);
	     Bytes b = magic();
	     const std::size_t first = append_member(b, "odd.o/", odd);
	     const std::size_t last = append_member(b, "last.o/", odd);
	     EXPECT_EQ(b.back(), '\n');
	     b.pop_back();
	     return Expected{
	         b, {{"odd.o", first, 53, false}, {"last.o", last, 53, false}}, archive_end};
     }},
    {"no_members", false,
     [] {
	     return Expected{magic(), {}, archive_end};
     }},
    // A thin archive holds only its tables' data; each member header is
    // followed at once by the next.
    {"thin_members_name_their_files", true,
     [] {
	     Bytes b = magic(true);
	     const std::size_t table = append_member(b, "/", index_data);
	     const std::string names = "sub/" + long_name + "/\n";
	     const std::size_t names_at = append_member(b, "//", text(names));
	     append(b, member_header("/0", 52));
	     const std::size_t first = b.size();
	     append(b, member_header("b.o/", 1000));
	     const std::size_t second = b.size();
	     return Expected{b,
	                     {{"/", table, 4, true},
	                      {"//", names_at, names.size(), true},
	                      {"sub/" + long_name, first, 52, false},
	                      {"b.o", second, 1000, false}},
	                     archive_end};
     }},
};

INSTANTIATE_TEST_SUITE_P(Forms, Walks, ::testing::ValuesIn(walk_cases),
                         [](const auto &info) { return std::string(info.param.name); });

// Each damaged field stops the walk at that member, after those before it.
const WalkCase damaged_cases[] = {
    {"size_not_a_number", false, [] { return one_bad_size("12x"); }},
    {"size_empty", false, [] { return one_bad_size(""); }},
    {"size_past_the_end", false, [] { return one_bad_size("1000"); }},
    {"size_with_a_sign", false, [] { return one_bad_size("-52"); }},
    {"header_end_not_backquote_newline", false,
     [] {
	     Bytes b = magic();
	     const std::size_t a = append_member(b, "a.o/", object);
	     append_member(b, "b.o/", object);
	     b[a + 52 + 58] = '!';
	     return Expected{b, {{"a.o", a, 52, false}}, archive_damaged};
     }},
    {"cut_in_a_header", false,
     [] {
	     Bytes b = magic();
	     const std::size_t a = append_member(b, "a.o/", object);
	     append(b, member_header("b.o/", 52).substr(0, 30));
	     return Expected{b, {{"a.o", a, 52, false}}, archive_damaged};
     }},
    {"long_name_without_a_table", false,
     [] {
	     Bytes b = magic();
	     append_member(b, "/0", object);
	     return Expected{b, {}, archive_damaged};
     }},
    {"long_name_past_the_table", false,
     [] {
	     Bytes b = magic();
	     const std::size_t names = append_member(b, "//", text("a.o/\n"));
	     append_member(b, "/6", object);
	     return Expected{b, {{"//", names, 5, true}}, archive_damaged};
     }},
    {"bsd_name_longer_than_the_member", false,
     [] {
	     Bytes b = magic();
	     append(b, member_header("#1/80", 20));
	     b.insert(b.end(), 20, 'x');
	     return Expected{b, {}, archive_damaged};
     }},
    // In a thin archive a table's data is there like any other archive's.
    {"thin_table_past_the_end", true,
     [] {
	     Bytes b = magic(true);
	     append(b, member_header("//", 100));
	     append(b, "a.o/\n");
	     return Expected{b, {}, archive_damaged};
     }},
};

INSTANTIATE_TEST_SUITE_P(Damaged, Walks, ::testing::ValuesIn(damaged_cases),
                         [](const auto &info) { return std::string(info.param.name); });

// A name past what a member's name can hold is cut short, not overrun.
TEST(ArchiveNames, LongerThanTheNameBufferIsCut)
{
	const std::string huge(member_name_max + 100, 'n');
	Bytes b = magic();
	const std::size_t names = append_member(b, "//", text(huge + "/\n"));
	const std::size_t a = append_member(b, "/0", object);
	const Walked got = walk(b, false);
	ASSERT_EQ(got.end, archive_end);
	ASSERT_EQ(got.members.size(), 2U);
	EXPECT_EQ(got.members[0], (Seen{"//", names, huge.size() + 2, true}));
	EXPECT_EQ(got.members[1], (Seen{huge.substr(0, member_name_max - 1), a, 52, false}));
}

// A thin archive that took in another archive names, for each member that
// came from it, that archive and the offset of the member's header there
// ("/N:OFFSET", as ar rcT writes it); a plain member after it is a file.
TEST(ArchiveNames, NestedMembersOfAThinArchive)
{
	Bytes b = magic(true);
	const std::string names = "vendor/libhal.a/\nb.o/\n";
	append_member(b, "//", text(names));
	append(b, member_header("/0:150", 52));
	append(b, member_header("/17", 52));
	std::FILE *fp = stream_with(b);
	ASSERT_NE(fp, nullptr);
	Archive ar = archive_of(stream_descriptor(fp), "all.a", b.size(), true);
	Member m{};
	std::uint64_t at = 8;
	ASSERT_EQ(read_member(&ar, at, &m), member_read); // the names
	ASSERT_EQ(read_member(&ar, at = m.next, &m), member_read);
	EXPECT_TRUE(m.nested);
	EXPECT_EQ(m.nested_header, 150U);
	EXPECT_STREQ(m.name, "vendor/libhal.a");
	ASSERT_EQ(read_member(&ar, at = m.next, &m), member_read);
	EXPECT_FALSE(m.nested);
	EXPECT_STREQ(m.name, "b.o");
	EXPECT_EQ(read_member(&ar, m.next, &m), archive_end);
	(void)std::fclose(fp);
}

} // namespace
