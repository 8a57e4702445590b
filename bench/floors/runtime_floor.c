// SPDX-License-Identifier: MIT
// The floor under objstamp-cc --runtime run again with nothing changed:
// the driver's three questions, one after another, each answer through a
// pipe, then one stat() of each startfile and library in the two
// directories they name, and nothing else.
// usage: runtime_floor GCC [FLAG...]
#include <dirent.h>
#include <limits.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

static int ask(char **argv, int argc, const char *option, char *answer, size_t size)
{
	char *words[256];
	int n = 0;
	for (int i = 1; i < argc && n < 254; ++i)
		words[n++] = argv[i];
	words[n++] = (char *)option;
	words[n] = NULL;
	int fds[2];
	if (pipe(fds) != 0)
		return 0;
	posix_spawn_file_actions_t actions;
	posix_spawn_file_actions_init(&actions);
	posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
	posix_spawn_file_actions_addclose(&actions, fds[0]);
	pid_t pid;
	const int failed = posix_spawnp(&pid, words[0], &actions, NULL, words, environ);
	posix_spawn_file_actions_destroy(&actions);
	close(fds[1]);
	size_t got = 0;
	ssize_t k;
	while (!failed && got + 1 < size && (k = read(fds[0], answer + got, size - 1 - got)) > 0)
		got += (size_t)k;
	close(fds[0]);
	int status = 0;
	if (failed || waitpid(pid, &status, 0) != pid || status != 0)
		return 0;
	answer[got] = '\0';
	answer[strcspn(answer, "\n")] = '\0';
	return 1;
}

static size_t stat_each(const char *file)
{
	char dir[PATH_MAX];
	snprintf(dir, sizeof dir, "%s", file);
	char *slash = strrchr(dir, '/');
	if (slash == NULL)
		return 0;
	*slash = '\0';
	DIR *d = opendir(dir);
	size_t count = 0;
	for (struct dirent *e; d != NULL && (e = readdir(d)) != NULL;) {
		const size_t n = strlen(e->d_name);
		if (n < 3 || (strcmp(e->d_name + n - 2, ".o") != 0 && strcmp(e->d_name + n - 2, ".a") != 0))
			continue;
		char path[2 * PATH_MAX];
		struct stat st;
		snprintf(path, sizeof path, "%s/%s", dir, e->d_name);
		count += stat(path, &st) == 0;
	}
	if (d != NULL)
		closedir(d);
	return count;
}

int main(int argc, char **argv)
{
	char multilib[PATH_MAX];
	char libgcc[PATH_MAX];
	char libc[PATH_MAX];
	if (argc < 2 || !ask(argv, argc, "-print-multi-directory", multilib, sizeof multilib) ||
	    !ask(argv, argc, "-print-libgcc-file-name", libgcc, sizeof libgcc) ||
	    !ask(argv, argc, "-print-file-name=libc.a", libc, sizeof libc))
		return 1;
	return stat_each(libgcc) + stat_each(libc) > 0 ? 0 : 1;
}
