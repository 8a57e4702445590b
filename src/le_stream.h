// Little-endian integer fields on a byte stream, one byte at a time, so the
// result never depends on the host's byte order.
#ifndef OBJSTAMP_LE_STREAM_H
#define OBJSTAMP_LE_STREAM_H

#include <cstdint>
#include <cstdio>

// At the end of the stream the missing byte, and every more significant one,
// reads as 0xFF; the stream's own end-of-file and error indicators are left for
// the caller to inspect.
std::uint16_t read_le16(std::FILE *fp);
std::uint32_t read_le32(std::FILE *fp);

// Byte results are not examined here; the caller checks ferror() afterwards.
void write_le32(std::uint32_t value, std::FILE *fp);

#endif
