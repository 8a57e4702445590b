// SPDX-License-Identifier: MIT
// In-process: the record that lets an imported archive's check read nothing
// while nothing changed. A record that is not whole must vouch for nothing,
// and a source changed within the last second must not be recorded.

#include <cstdint>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "stamped_copy.h"

namespace
{

FileIdentity identity(uint64_t inode, int64_t modified_ns, int64_t changed_ns)
{
	FileIdentity id{};
	id.exists = id.regular = true;
	id.device = 64768;
	id.inode = inode;
	id.size = 1092;
	id.modified_ns = modified_ns;
	id.changed_ns = changed_ns;
	return id;
}

const CopyRecord sample{identity(10952798, 978307200000000000, 1798966003893420742),
                        identity(10952801, 1798966003903703427, 1798966003903703427)};

std::string text_of(const CopyRecord &record)
{
	char text[copy_record_max];
	const size_t length = format_copy_record(record, text, sizeof text);
	return {text, length};
}

TEST(CopyRecord, ReadsBackWhatItWrote)
{
	const std::string text = text_of(sample);
	ASSERT_FALSE(text.empty());
	CopyRecord read{};
	ASSERT_TRUE(parse_copy_record(text.data(), text.size(), &read));
	EXPECT_TRUE(copy_record_holds(read, sample.source, sample.copy));
	// Times before 1970 and at the extremes come back as they went.
	const CopyRecord far{identity(UINT64_MAX, -1, INT64_MIN + 1), identity(0, INT64_MAX, 0)};
	const std::string far_text = text_of(far);
	ASSERT_TRUE(parse_copy_record(far_text.data(), far_text.size(), &read));
	EXPECT_TRUE(copy_record_holds(read, far.source, far.copy));
}

TEST(CopyRecord, HoldsOnlyWhileEveryFieldIsTheSame)
{
	const FileIdentity &s = sample.source;
	FileIdentity other = s;
	EXPECT_TRUE(copy_record_holds(sample, s, sample.copy));
	other.changed_ns += 1; // rewritten with its times set back
	EXPECT_FALSE(copy_record_holds(sample, other, sample.copy));
	other = s;
	other.inode += 1; // another file renamed over it
	EXPECT_FALSE(copy_record_holds(sample, other, sample.copy));
	other = s;
	other.exists = false;
	EXPECT_FALSE(copy_record_holds(sample, other, sample.copy));
	FileIdentity copy = sample.copy;
	copy.modified_ns -= 1; // the copy written by something else
	EXPECT_FALSE(copy_record_holds(sample, s, copy));
}

TEST(CopyRecord, TextThatIsNotOneWholeRecordIsNone)
{
	const std::string whole = text_of(sample);
	const std::string cases[] = {
	    "",
	    whole.substr(0, whole.size() - 1), // its last line feed lost
	    whole.substr(0, whole.size() / 2), // cut short by a full disk
	    whole + "x",                       // something after it
	    "objstamp-ar copy record 2\n" + whole.substr(whole.find('\n') + 1), // another format
	    std::string(copy_record_max, ' '), // too long to be one
	};
	for (const std::string &text : cases) {
		CopyRecord read{};
		EXPECT_FALSE(parse_copy_record(text.data(), text.size(), &read)) << text;
	}
	std::string letters = whole;
	letters[letters.find("source ") + 7] = 'x';
	CopyRecord read{};
	EXPECT_FALSE(parse_copy_record(letters.data(), letters.size(), &read)) << letters;
}

TEST(CopyRecord, SettledOnlyASecondAfterTheLastChange)
{
	const int64_t now = 1798966003000000000;
	const int64_t second = 1000000000;
	EXPECT_TRUE(settled(identity(1, now - 5 * second, now - 2 * second), now));
	EXPECT_TRUE(settled(identity(1, now - 5 * second, now - second), now));
	EXPECT_FALSE(settled(identity(1, now - 5 * second, now - second + 1), now));
	EXPECT_FALSE(settled(identity(1, now - 5 * second, now), now));
	// A modification time in the future (touch -d) is no settled file either.
	EXPECT_FALSE(settled(identity(1, now + second, now - 2 * second), now));
	// A host without a change time has the modification time alone.
	EXPECT_TRUE(settled(identity(1, now - 2 * second, 0), now));
	EXPECT_FALSE(settled(identity(1, now, 0), now));
}

} // namespace
