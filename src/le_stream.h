// SPDX-License-Identifier: MIT
// Little-endian integer fields on a byte stream, one byte at a time, so the
// result never depends on the host's byte order.
#ifndef OBJSTAMP_LE_STREAM_H
#define OBJSTAMP_LE_STREAM_H

#include <stdint.h>
#include <stdio.h>

// At the end of the stream the missing byte, and every more significant one,
// reads as 0xFF; the stream's own end-of-file and error indicators are left for
// the caller to inspect.
uint16_t read_le16(FILE *fp);
uint32_t read_le32(FILE *fp);

// Byte results are not examined here; the caller checks ferror() afterwards.
void write_le32(uint32_t value, FILE *fp);

// The same fields in bytes already read, at `p`.
uint16_t le16_at(const unsigned char *p);
uint32_t le32_at(const unsigned char *p);

#endif
