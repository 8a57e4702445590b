// SPDX-License-Identifier: MIT
// descendants.h on Linux: PR_SET_CHILD_SUBREAPER makes the orphans of
// what objstamp-cc ran its own children, and /proc says who descends from
// whom.
#include "descendants.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <dirent.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

struct Process {
	pid_t pid;
	pid_t parent;
	pid_t session;
};

// Room for every process of the system, read at once.
constexpr size_t processes_max = size_t{1} << 16;
Process processes[processes_max];

// Every process /proc shows, into `processes`; their count. A process that
// ends meanwhile is missed, which is what it would be a moment later.
size_t read_processes()
{
	size_t count = 0;
	DIR *proc = opendir("/proc");
	if (proc == nullptr)
		return 0;
	for (const struct dirent *e = nullptr;
	     count < processes_max && (e = readdir(proc)) != nullptr;) {
		if (strspn(e->d_name, "0123456789") != strlen(e->d_name))
			continue;
		char path[300];
		char stat[512];
		(void)snprintf(path, sizeof path, "/proc/%s/stat", e->d_name);
		FILE *fp = fopen(path, "re");
		if (fp == nullptr)
			continue;
		const size_t got = fread(stat, 1, sizeof stat - 1, fp);
		(void)fclose(fp);
		stat[got] = '\0';
		// "PID (COMMAND) STATE PPID PGRP SESSION ...": the command may
		// hold anything, so the fields are read past its last ')'.
		const char *close = strrchr(stat, ')');
		if (close == nullptr || close[1] != ' ' || close[2] == '\0' || close[3] != ' ')
			continue;
		// Past the state's one letter: the parent, the group, the session.
		char *end = nullptr;
		const long parent = strtol(close + 4, &end, 10);
		(void)strtol(end, &end, 10);
		const long session = strtol(end, &end, 10);
		if (*end != ' ' && *end != '\n')
			continue;
		processes[count++] =
		    Process{static_cast<pid_t>(strtol(e->d_name, nullptr, 10)),
		            static_cast<pid_t>(parent), static_cast<pid_t>(session)};
	}
	(void)closedir(proc);
	return count;
}

} // namespace

bool become_reaper()
{
	static int done = -1;
	if (done < 0)
		done = prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) == 0 ? 1 : 0;
	return done == 1;
}

void stop_descendants(int signal)
{
	if (!become_reaper())
		return;
	const pid_t self = getpid();
	const pid_t session = getsid(0);
	static bool descends[processes_max];
	for (;;) {
		const size_t count = read_processes();
		// Descent, one generation a pass: a process whose parent descends,
		// in this session; one that left it takes its own with it.
		memset(descends, 0, count * sizeof descends[0]);
		size_t found = 0;
		for (bool more = true; more;) {
			more = false;
			for (size_t i = 0; i < count; ++i) {
				if (descends[i] || processes[i].session != session)
					continue;
				bool parent = processes[i].parent == self;
				for (size_t j = 0; j < count && !parent; ++j)
					parent =
					    descends[j] && processes[j].pid == processes[i].parent;
				if (parent) {
					descends[i] = more = true;
					++found;
				}
			}
		}
		if (found == 0)
			return;
		for (size_t i = 0; i < count; ++i)
			if (descends[i])
				(void)kill(processes[i].pid, signal);
		// This process's own children, orphans among them, waited for:
		// their children come to it in turn.
		for (size_t i = 0; i < count; ++i) {
			if (!descends[i] || processes[i].parent != self)
				continue;
			while (waitpid(processes[i].pid, nullptr, 0) == -1 && errno == EINTR) {
			}
		}
	}
}
