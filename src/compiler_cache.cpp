// SPDX-License-Identifier: MIT
#include "compiler_cache.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "compile_command.h"
#include "platform.h"
#include "spawn.h"

namespace
{

constexpr size_t path_max = 4096;

#ifdef _WIN32
constexpr char list_separator = ';'; // of CCACHE_EXTRAFILES
#else
constexpr char list_separator = ':';
#endif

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

// `format` with `dir`, if `dir` is set, as a configuration file's path.
bool sets_in(const char *dir, const char *format)
{
	if (dir == nullptr || dir[0] == '\0')
		return false;
	char path[path_max];
	const int n = snprintf(path, sizeof path, format, dir);
	return n < 0 || static_cast<size_t>(n) >= sizeof path || sets_prefix_or_extra_files(path);
}

// Whether any configuration file ccache may read sets them: every place it
// looks, whichever it would choose.
bool configuration_sets_them()
{
	char cache_dir[path_max] = "";
	const char *system = getenv("CCACHE_CONFIGPATH2");
	if (system != nullptr && system[0] != '\0') {
		if (sets_prefix_or_extra_files(system, cache_dir))
			return true;
	} else if (sets_prefix_or_extra_files("/etc/ccache.conf", cache_dir) ||
	           sets_prefix_or_extra_files("/usr/local/etc/ccache.conf", cache_dir)) {
		return true;
	}
	const char *home = getenv("HOME");
	return sets_in(getenv("CCACHE_CONFIGPATH"), "%s") ||
	       sets_in(getenv("CCACHE_DIR"), "%s/ccache.conf") ||
	       sets_in(cache_dir, "%s/ccache.conf") || sets_in(home, "%s/.ccache/ccache.conf") ||
	       sets_in(getenv("XDG_CONFIG_HOME"), "%s/ccache/ccache.conf") ||
	       sets_in(home, "%s/.config/ccache/ccache.conf") ||
	       sets_in(home, "%s/Library/Preferences/ccache/ccache.conf") ||
	       sets_in(getenv("APPDATA"), "%s/ccache/ccache.conf") ||
	       sets_in(getenv("LOCALAPPDATA"), "%s/ccache/ccache.conf");
}

// `place`, a format for the directory of `self` (its length, then self),
// into `key`, if that is a file.
bool key_at(const char *self, const char *place, char *key, size_t size)
{
	const int dir = static_cast<int>(base_name(self) - self);
	const int n = snprintf(key, size, place, dir, self);
	return n > 0 && static_cast<size_t>(n) < size && is_regular_file(key);
}

// The key file beside the program at `self`: installed, or in a build tree.
bool find_key(const char *self, char *key, size_t size)
{
	return key_at(self, "%.*s../share/objstamp/ccache-key", key, size) ||
	       key_at(self, "%.*sobjstamp-ccache-key", key, size);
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
	int n = 0;
	if (rest == nullptr || rest[0] == '\0')
		n = snprintf(out, size, "%s", first);
	else if (listed(rest, separator, first))
		n = snprintf(out, size, "%s", rest);
	else
		n = snprintf(out, size, "%s%c%s", first, separator, rest);
	return n > 0 && static_cast<size_t>(n) < size;
}

} // namespace

bool is_ccache(const char *program)
{
	static char found[path_max];
	return program_of(program) == program_ccache ||
	       (locate_program(program, found, sizeof found) &&
	        program_of(found) == program_ccache);
}

bool prefix_ccache_with(const char *self)
{
	static char key[path_max];
	static char extra[32768];
	static char prefix[32768];
	if (strpbrk(self, " \t\n") != nullptr || !find_key(self, key, sizeof key) ||
	    strchr(key, list_separator) != nullptr || configuration_sets_them())
		return false;
	// A prefix already there runs after objstamp-cc, in the order given.
	return joined(key, getenv("CCACHE_EXTRAFILES"), list_separator, extra, sizeof extra) &&
	       joined(self, getenv("CCACHE_PREFIX"), ' ', prefix, sizeof prefix) &&
	       set_program_environment("CCACHE_EXTRAFILES", extra) &&
	       set_program_environment("CCACHE_PREFIX", prefix);
}
