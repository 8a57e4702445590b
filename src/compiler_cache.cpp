// SPDX-License-Identifier: MIT
#include "compiler_cache.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "compile_command.h"
#include "platform.h"
#include "report.h"
#include "spawn.h"

namespace
{

// A configuration file's `key = value` lines: whether one sets either of
// the settings the variables would replace, and `cache_dir` where asked
// for. A file that is there but cannot be read counts as setting them.
bool sets_prefix_or_extra_files(const char *path, char *cache_dir = nullptr)
{
	if (!is_regular_file(path))
		return false;
	FILE *fp = fopen(path, "r");
	if (fp == nullptr)
		return true;
	bool sets = false;
	char line[path_max];
	while (!sets && fgets(line, sizeof line, fp) != nullptr) {
		char *key = line + strspn(line, " \t");
		const size_t key_length = strcspn(key, " \t=\r\n");
		char *value = key + key_length;
		value += strspn(value, " \t");
		if (*value != '=')
			continue;
		++value;
		value += strspn(value, " \t");
		value[strcspn(value, "\r\n")] = '\0';
		const auto is = [&](const char *name) {
			return key_length == strlen(name) && strncmp(key, name, key_length) == 0;
		};
		if ((is("prefix_command") || is("extra_files_to_hash")) && *value != '\0')
			sets = true;
		else if (is("cache_dir") && cache_dir != nullptr)
			(void)snprintf(cache_dir, path_max, "%s", value);
	}
	(void)fclose(fp);
	return sets;
}

// The first `length` bytes of `start`, then `rest`, into `out`; false if
// they do not fit. Not snprintf(): a hit's hand-off touches none of stdio.
bool join(char *out, size_t size, const char *start, size_t length, const char *rest)
{
	const size_t rest_length = strlen(rest);
	if (length + rest_length >= size)
		return false;
	memcpy(out, start, length);
	memcpy(out + length, rest, rest_length + 1);
	return true;
}

// `dir`, if it is set, and then `name`, as a configuration file's path: one
// too long to be a path counts as setting them.
bool sets_in(const char *dir, const char *name)
{
	if (dir == nullptr || dir[0] == '\0')
		return false;
	char path[path_max];
	return !join(path, sizeof path, dir, strlen(dir), name) || sets_prefix_or_extra_files(path);
}

// Whether a configuration file that ccache reads sets them: the system one
// (CCACHE_CONFIGPATH2, else /etc/ccache.conf or /usr/local/etc/ccache.conf,
// as ccache was built), and the one primary file that ccache's manual
// picks: CCACHE_CONFIGPATH, else CCACHE_DIR's, else that of the system
// file's cache_dir, else each default place of every ccache and host.
bool configuration_sets_them()
{
	// Not zeroed: a hit touches no more of the stack than it writes.
	char cache_dir[path_max];
	cache_dir[0] = '\0';
	const char *system = getenv("CCACHE_CONFIGPATH2");
	if (system != nullptr && system[0] != '\0') {
		if (sets_prefix_or_extra_files(system, cache_dir))
			return true;
	} else if (sets_prefix_or_extra_files("/etc/ccache.conf", cache_dir) ||
	           sets_prefix_or_extra_files("/usr/local/etc/ccache.conf", cache_dir)) {
		return true;
	}
	const char *primary = getenv("CCACHE_CONFIGPATH");
	if (primary != nullptr && primary[0] != '\0')
		return sets_in(primary, "");
	const char *dir = getenv("CCACHE_DIR");
	if (dir != nullptr && dir[0] != '\0')
		return sets_in(dir, "/ccache.conf");
	if (cache_dir[0] != '\0')
		return sets_in(cache_dir, "/ccache.conf");
	const char *home = getenv("HOME");
	return sets_in(home, "/.ccache/ccache.conf") ||
	       sets_in(getenv("XDG_CONFIG_HOME"), "/ccache/ccache.conf") ||
	       sets_in(home, "/.config/ccache/ccache.conf") ||
	       sets_in(home, "/Library/Preferences/ccache/ccache.conf") ||
	       sets_in(getenv("APPDATA"), "/ccache/ccache.conf") ||
	       sets_in(getenv("LOCALAPPDATA"), "/ccache/ccache.conf");
}

// The key file beside the program at `self`: installed, or in a build tree.
bool find_key(const char *self, char *key, size_t size)
{
	const size_t dir = static_cast<size_t>(base_name(self) - self);
	return (join(key, size, self, dir, "../share/objstamp/ccache-key") &&
	        is_regular_file(key)) ||
	       (join(key, size, self, dir, "objstamp-ccache-key") && is_regular_file(key));
}

// Whether the list `list`, split at `separator`, holds `item`.
bool listed(const char *list, char separator, const char *item)
{
	const size_t length = strlen(item);
	for (const char *at = list;;) {
		const char *end = strchr(at, separator);
		const size_t n = end != nullptr ? static_cast<size_t>(end - at) : strlen(at);
		if (n == length && strncmp(at, item, n) == 0)
			return true;
		if (end == nullptr)
			return false;
		at = end + 1;
	}
}

// `first`, then `rest` (from the environment) if it holds anything and does
// not hold `first` already.
bool joined(const char *first, const char *rest, char separator, char *out, size_t size)
{
	if (rest == nullptr || rest[0] == '\0')
		return join(out, size, first, strlen(first), "");
	if (listed(rest, separator, first))
		return join(out, size, rest, strlen(rest), "");
	const char between[] = {separator, '\0'};
	const size_t n = strlen(first);
	return join(out, size, first, n, between) &&
	       join(out + n + 1, size - n - 1, rest, strlen(rest), "");
}

} // namespace

bool is_ccache(const char *program)
{
	static char found[path_max];
	return program_of(program) == program_ccache ||
	       (locate_program(program, found, sizeof found) &&
	        program_of(found) == program_ccache);
}

bool prefix_ccache_with_self()
{
	// The four strings packed one after another, so that a hit touches one
	// page of memory for them rather than four; each has room for its most.
	constexpr size_t list_max = 32768;
	static char room[2 * path_max + 2 * list_max];
	char *self = room;
	// The path objstamp-cc was started by costs nothing to read; resolved,
	// through links, only where no key file lies beside that one.
	char *key = nullptr;
	const auto key_beside = [&](bool resolved) {
		if (!own_program_path(self, path_max, resolved))
			return false;
		key = self + strlen(self) + 1;
		return find_key(self, key, path_max);
	};
	if (!(key_beside(false) || key_beside(true)) || strpbrk(self, " \t\n") != nullptr ||
	    strchr(key, path_list_separator) != nullptr || configuration_sets_them())
		return false;
	char *extra = key + strlen(key) + 1;
	if (!joined(key, getenv("CCACHE_EXTRAFILES"), path_list_separator, extra, list_max))
		return false;
	char *prefix = extra + strlen(extra) + 1;
	// A prefix already there runs after objstamp-cc, in the order given.
	return joined(self, getenv("CCACHE_PREFIX"), ' ', prefix, list_max) &&
	       set_program_environment("CCACHE_EXTRAFILES", extra) &&
	       set_program_environment("CCACHE_PREFIX", prefix);
}
