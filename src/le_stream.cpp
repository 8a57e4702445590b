// SPDX-License-Identifier: MIT
#include "le_stream.h"

// fgetc's EOF is all bits set. Converting it to unsigned before shifting keeps
// those bits, so an absent byte fills its own place and every more significant
// one with 0xFF, and the OR below lets them through.

uint16_t read_le16(FILE *fp)
{
	const auto b0 = static_cast<uint32_t>(fgetc(fp));
	const auto b1 = static_cast<uint32_t>(fgetc(fp));
	return static_cast<uint16_t>(b0 | b1 << 8);
}

uint32_t read_le32(FILE *fp)
{
	const auto b0 = static_cast<uint32_t>(fgetc(fp));
	const auto b1 = static_cast<uint32_t>(fgetc(fp));
	const auto b2 = static_cast<uint32_t>(fgetc(fp));
	const auto b3 = static_cast<uint32_t>(fgetc(fp));
	return b0 | b1 << 8 | b2 << 16 | b3 << 24;
}

void write_le32(uint32_t value, FILE *fp)
{
	(void)fputc(static_cast<int>(value & 0xFFU), fp);
	(void)fputc(static_cast<int>(value >> 8 & 0xFFU), fp);
	(void)fputc(static_cast<int>(value >> 16 & 0xFFU), fp);
	(void)fputc(static_cast<int>(value >> 24 & 0xFFU), fp);
}

uint16_t le16_at(const unsigned char *p)
{
	return static_cast<uint16_t>(p[0] | p[1] << 8);
}

uint32_t le32_at(const unsigned char *p)
{
	return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
	       static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
