/* SPDX-License-Identifier: MIT */
/* The spawn limit: no C library at all, an entry point that makes only the
   exit system call. No program can start faster. x86-64 Linux only. */
void _start(void)
{
	__asm__ volatile("mov $60, %eax\n\txor %edi, %edi\n\tsyscall");
	__builtin_unreachable();
}
