// SPDX-License-Identifier: MIT
long long k_ticks_per(long long total, long long parts);

int main(void)
{
	// The quotient truncates to 142857143, which fits a 32-bit int unchanged.
	return (int)k_ticks_per(1000000007LL, 7);
}
