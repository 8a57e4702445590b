// SPDX-License-Identifier: MIT
// Behind ccache, objstamp-cc gives the whole command to ccache with itself
// as ccache's prefix: ccache then runs objstamp-cc in front of every
// command it runs, so the objects it stores are stamped already, a hit
// needs no objstamp-cc at all, and every link is checked by the prefix. A
// key file among the files ccache hashes keeps stamped results apart from
// plain ones in the same cache.
#ifndef OBJSTAMP_COMPILER_CACHE_H
#define OBJSTAMP_COMPILER_CACHE_H

#include <stddef.h>

// Whether `program` is ccache: by name, or a link to it by another name, as
// ccache's masquerade directories hold (/usr/lib/ccache/gcc).
bool is_ccache(const char *program);

// Puts objstamp-cc's own path first in CCACHE_PREFIX, ahead of a prefix
// the environment already gives, and the key file into CCACHE_EXTRAFILES,
// keeping what the environment lists there. False, with nothing changed,
// where that would change what the user's cache does or cannot be done: a
// configuration file that ccache reads sets prefix_command or
// extra_files_to_hash (the variables would replace them), the path holds a
// space (ccache splits its prefix at spaces), or no key file lies beside
// the program, as started or through its links (share/objstamp/ccache-key
// installed, objstamp-ccache-key in a build tree).
bool prefix_ccache_with_self();

#endif
