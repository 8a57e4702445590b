/*
 * Prints what the separately linked twice returns for 21, then exits 0.
 */
#include <stdio.h>
int twice(int);
int main(void) { printf("%d\n", twice(21)); return 0; }
