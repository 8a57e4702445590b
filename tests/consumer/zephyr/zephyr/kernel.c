// SPDX-License-Identifier: MIT
// 64-bit division, which a Cortex-M3 does in libgcc (__aeabi_ldivmod).
long long k_ticks_per(long long total, long long parts)
{
	return total / parts;
}
