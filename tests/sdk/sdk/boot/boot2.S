/* SPDX-License-Identifier: MIT */
	.text
	.globl boot2
boot2:
	mov r0, #2
	bx lr
