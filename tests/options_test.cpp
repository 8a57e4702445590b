// SPDX-License-Identifier: MIT
// The option table: its order, which the lookup's binary search needs, the
// flags that must agree with each other, and how words are found in it.

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "options.h"

namespace
{

bool is_prefix(const char *spelling)
{
	const size_t n = std::strlen(spelling);
	return n > 1 && std::strchr("=,-", spelling[n - 1]) != nullptr;
}

// Roles that are nothing without a value.
bool needs_value(option_role role)
{
	switch (role) {
	case role_output:
	case role_sysroot:
	case role_dependency_file:
	case role_symbols_only:
	case role_prefix:
	case role_search_dir:
	case role_language:
	case role_linker_pieces:
	case role_linker_word:
	case role_assembler_pieces:
	case role_assembler_word:
		return true;
	default:
		return false;
	}
}

TEST(OptionTable, SortedEachSpellingOnce)
{
	for (size_t i = 1; i < option_count; ++i)
		EXPECT_LT(std::strcmp(option_table[i - 1].spelling, option_table[i].spelling), 0)
		    << option_table[i - 1].spelling << " before " << option_table[i].spelling;
}

TEST(OptionTable, FlagsAgree)
{
	for (size_t i = 0; i < option_count; ++i) {
		const OptionRow &row = option_table[i];
		const unsigned readers = row.flags & by_anyone;
		const unsigned takes = (row.flags >> 4) & by_anyone;
		const std::string spelling = row.spelling;
		EXPECT_NE(readers, 0U) << spelling << ": nobody reads it";
		EXPECT_EQ(takes & ~readers, 0U)
		    << spelling << ": a value for one who does not read it";
		EXPECT_EQ(
		    row.flags & ~(by_anyone | value_next(by_anyone) | value_joined | no_object), 0U)
		    << spelling;
		if (is_prefix(row.spelling)) {
			EXPECT_EQ(row.flags & (value_next(by_anyone) | value_joined), 0U)
			    << spelling << ": a prefix's value is the rest of its word";
		}
		if ((row.flags & value_joined) != 0) {
			EXPECT_EQ(spelling.size(), 2U)
			    << spelling << ": joined only to two letters";
			EXPECT_NE(takes, 0U) << spelling << ": joined, yet never apart";
		}
		if ((row.flags & no_object) != 0) {
			EXPECT_TRUE(row.role == role_none && takes == 0) << spelling;
		}
		// Every reader of a role that needs a value gets one.
		if (needs_value(row.role) && !is_prefix(row.spelling)) {
			EXPECT_EQ(takes, readers) << spelling;
		}
	}
}

TEST(OptionTable, NoPrefixBeginsAnother)
{
	// read_option() takes the shortest prefix that begins a word.
	for (size_t i = 0; i < option_count; ++i) {
		const char *a = option_table[i].spelling;
		if (!is_prefix(a))
			continue;
		for (size_t j = 0; j < option_count; ++j)
			if (j != i && is_prefix(option_table[j].spelling) &&
			    (option_table[i].flags & option_table[j].flags & by_anyone) != 0) {
				EXPECT_NE(std::strncmp(option_table[j].spelling, a, std::strlen(a)),
				          0)
				    << a << " begins " << option_table[j].spelling;
			}
	}
}

struct Lookup {
	const char *name;
	unsigned reader;
	std::vector<const char *> words;
	const char *row; // the spelling found, or null
	const char *value;
	size_t used;
};

void PrintTo(const Lookup &c, std::ostream *os)
{
	*os << c.name;
}

class Lookups : public ::testing::TestWithParam<Lookup>
{
};

TEST_P(Lookups, FindTheRowAndItsValue)
{
	const Lookup &c = GetParam();
	const OptionRow *row = nullptr;
	const char *value = nullptr;
	const size_t used = read_option(c.reader, c.words.data(), c.words.size(), &row, &value);
	EXPECT_EQ(used, c.used);
	EXPECT_EQ(std::string(row != nullptr ? row->spelling : "(none)"),
	          c.row != nullptr ? c.row : "(none)");
	EXPECT_EQ(std::string(value != nullptr ? value : "(none)"),
	          c.value != nullptr ? c.value : "(none)");
}

INSTANTIATE_TEST_SUITE_P(
    Table, Lookups,
    ::testing::Values(
        Lookup{"apart", by_driver, {"-o", "a.o"}, "-o", "a.o", 2},
        Lookup{"joined", by_driver, {"-oa.o", "x"}, "-o", "a.o", 1},
        Lookup{"value_missing", by_driver, {"-o"}, "-o", nullptr, 1},
        Lookup{"after_equals", by_linker, {"--sysroot=/opt/s-1", "x"}, "--sysroot=", "/opt/s-1", 1},
        Lookup{"after_comma", by_driver, {"-Wl,-Map,a.map"}, "-Wl,", "-Map,a.map", 1},
        Lookup{"comma_alone", by_driver, {"-Wl,"}, "-Wl,", "", 1},
        Lookup{"after_hyphen",
               by_driver,
               {"-print-libgcc-file-name"},
               "-print-",
               "libgcc-file-name",
               1},
        Lookup{"longer_than_a_prefix", by_driver, {"-flto-partition=one"}, nullptr, nullptr, 1},
        Lookup{"not_its_reader", by_linker, {"-M"}, nullptr, nullptr, 1},
        Lookup{"value_for_one_reader", by_linker, {"-c", "script"}, "-c", "script", 2},
        Lookup{"none_for_another", by_driver, {"-c", "main.c"}, "-c", nullptr, 1},
        Lookup{"not_joined", by_driver, {"-lc", "x"}, nullptr, nullptr, 1},
        Lookup{"a_file", by_driver, {"main.c"}, nullptr, nullptr, 1},
        Lookup{"standard_input", by_driver, {"-", "x"}, nullptr, nullptr, 1},
        Lookup{"archiver", by_archiver, {"--plugin", "p.so"}, "--plugin", "p.so", 2}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
