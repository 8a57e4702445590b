/* SPDX-License-Identifier: MIT */
	.text
	.globl reset_handler
reset_handler:
	bl firmware_main
1:	b 1b
