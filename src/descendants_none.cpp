// SPDX-License-Identifier: MIT
// descendants.h where the system has no reaper of orphans (macOS): a
// signal reaches the program objstamp-cc ran, which passes it on or not.
#include "descendants.h"

bool become_reaper()
{
	return false;
}

void stop_descendants(int /*signal*/)
{
}
