// SPDX-License-Identifier: MIT
#include "toolchain.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "le_stream.h"
#include "platform.h"
#include "stamp.h"

bool in_directory(const char *path, const char *dir)
{
	const size_t n = strlen(dir);
	return n > 0 && strncmp(path, dir, n) == 0 &&
	       (path[n] == '/' || path[n] == '\\' || dir[n - 1] == '/' || dir[n - 1] == '\\');
}

bool target_of(const char *program, char *target, size_t size)
{
	const ToolName tool = tool_name(program);
	if (tool.word < 2 || tool.word - 1 >= size)
		return false;
	memcpy(target, tool.name, tool.word - 1);
	target[tool.word - 1] = '\0';
	return true;
}

link_target machine_of(const char *path)
{
	const int fd = open_for_reading(path);
	if (fd < 0)
		return target_unknown;
	unsigned char head[stamp_header_size];
	size_t got = 0;
	const bool read = read_at(fd, 0, head, sizeof head, &got);
	close_for_reading(fd);
	if (!read || got < elf_e_machine + 2 || classify_bytes(head, got) != kind_elf)
		return target_unknown;
	return le16_at(head + elf_e_machine) == elf_em_arm ? target_arm : target_other;
}

// PREFIX/lib/gcc/TARGET/VERSION/../../../../TARGET/lib is the C library's in
// GCC's own layout, .../../../TARGET/lib in Debian's; each is taken through
// its links.
size_t toolchain_directories(const CompileCommand &c, program_locator locate,
                             char (*dirs)[path_max], size_t max)
{
	size_t count = 0;
	if ((c.program != program_gcc_driver && c.program != program_linker) ||
	    getenv("GCC_EXEC_PREFIX") != nullptr)
		return 0;
	char target[256];
	static char program[path_max];
	if (!target_of(c.name, target, sizeof target) || !locate(c.name, program, sizeof program))
		return 0;
	// PREFIX/bin/PROGRAM: cut the name, then bin.
	char *cut = const_cast<char *>(base_name(program));
	if (cut == program)
		return 0;
	cut[-1] = '\0';
	cut = const_cast<char *>(base_name(program));
	if (strcmp(cut, "bin") != 0 || cut == program)
		return 0;
	cut[-1] = '\0';
	const char *prefix = program;
	char prefix_real[path_max];
	if (!canonical_path(prefix[0] != '\0' ? prefix : "/", prefix_real, sizeof prefix_real))
		return 0;
	if (c.sysroot != nullptr) {
		char sysroot[path_max];
		if (!canonical_path(c.sysroot, sysroot, sizeof sysroot) ||
		    !in_directory(sysroot, prefix_real))
			return 0;
	}
	const char *const layouts[] = {"%s/lib/gcc/%s", "%s/%s/lib", "%s/lib/%s/lib"};
	for (const char *layout : layouts) {
		char dir[path_max];
		if (count < max &&
		    fits(snprintf(dir, sizeof dir, layout, prefix, target), sizeof dir) &&
		    canonical_path(dir, dirs[count], path_max))
			++count;
	}
	return count;
}

link_target target_of_link(const CompileCommand &command)
{
	char target[256];
	if (target_of(command.name, target, sizeof target) &&
	    (strncmp(target, "arm", 3) == 0 || strncmp(target, "thumb", 5) == 0) &&
	    strncmp(target, "arm64", 5) != 0)
		return target_arm;
	// Else the first ELF object it names says.
	for (size_t i = 0; i < command.file_count; ++i)
		if (const link_target machine = machine_of(command.files[i]);
		    machine != target_unknown)
			return machine;
	return target_unknown;
}
