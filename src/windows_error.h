// SPDX-License-Identifier: MIT
// What the Windows halves share: a system error code as the system's own
// text, one line, in a buffer that lasts until the next call.
#ifndef OBJSTAMP_WINDOWS_ERROR_H
#define OBJSTAMP_WINDOWS_ERROR_H

const char *windows_error(unsigned long code);

#endif
