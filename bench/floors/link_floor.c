/* SPDX-License-Identifier: MIT */
/* The floor of a check that reads what the linker says it read: run the
   link with the linker listing the files it opened (-Xlinker
   --dependency-file=LIST for a compiler driver, as objstamp-cc runs it),
   wait for it; then, for each file the list names, open it, read its first
   bytes and, for an archive, each member's header with the member's first
   40 bytes, once, and close it. Nothing is judged, nothing printed; the
   status is the link's.
   Usage: link_floor program [argument ...] */
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

static char list_text[16 << 20];

/* Reads every member header of the archive open as fd, with the member's
   first 40 bytes. */
static void walk(int fd)
{
	char header[100];
	for (long long at = 8;;) {
		const ssize_t n = pread(fd, header, sizeof header, at);
		if (n < 60)
			return;
		char size_field[11];
		memcpy(size_field, header + 48, 10);
		size_field[10] = '\0';
		const long long size = strtoll(size_field, NULL, 10);
		at += 60 + size + (size & 1);
	}
}

int main(int argc, char *argv[])
{
	if (argc < 2)
		return 2;
	char list[] = "/tmp/link_floor-XXXXXX";
	const int made = mkstemp(list);
	if (made < 0)
		return 2;
	(void)close(made);
	char option[64];
	(void)snprintf(option, sizeof option, "--dependency-file=%s", list);
	char **words = calloc((size_t)argc + 3, sizeof *words);
	if (words == NULL)
		return 2;
	words[0] = argv[1];
	words[1] = "-Xlinker";
	words[2] = option;
	for (int i = 2; i < argc; ++i)
		words[i + 1] = argv[i];
	pid_t pid = 0;
	int status = 0;
	if (posix_spawnp(&pid, argv[1], NULL, NULL, words, environ) != 0 ||
	    waitpid(pid, &status, 0) != pid)
		return 127;
	const int lf = open(list, O_RDONLY);
	const ssize_t length = lf >= 0 ? read(lf, list_text, sizeof list_text - 1) : 0;
	if (lf >= 0)
		(void)close(lf);
	(void)unlink(list);
	list_text[length > 0 ? length : 0] = '\0';
	/* The rule's first line, then a name a line up to the blank line. */
	char *line = strchr(list_text, '\n');
	while (line != NULL && line[1] == ' ') {
		char *name = line + 1;
		line = strchr(name, '\n');
		if (line != NULL)
			*line = '\0';
		while (*name == ' ')
			++name;
		const size_t n = strlen(name);
		if (n >= 2 && name[n - 1] == '\\')
			name[n - 2] = '\0';
		const int fd = open(name, O_RDONLY | O_NOCTTY | O_NONBLOCK);
		if (fd < 0)
			continue;
		char head[108];
		if (pread(fd, head, sizeof head, 0) >= 8 && memcmp(head, "!<arch>\n", 8) == 0)
			walk(fd);
		(void)close(fd);
		if (line == NULL)
			break;
	}
	return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
