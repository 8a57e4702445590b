/* SPDX-License-Identifier: MIT */
/* A vendor's prebuilt library; HAL_VERSION tells one drop from the next. */
int hal_version(void)
{
	return HAL_VERSION;
}
