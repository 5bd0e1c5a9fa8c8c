/*
 * Lists every non-empty combination of the mask's three low bits as flags: mask 5 gives 4, 1, 5.
 */
#include "app/painttools/SymmCopies.h"

int MirrorCopyFlags(int Mask, int (&Flags)[MaxMirrorCopies]) {
    int n = 0;
    for (int i = 0; i <= (Mask & 1); i++) {
        for (int j = 0; j <= ((Mask >> 1) & 1); j++) {
            for (int k = 0; k <= ((Mask >> 2) & 1); k++) {
                if (i + j + k > 0) {
                    Flags[n++] = i + 2 * j + 4 * k;
                }
            }
        }
    }
    return n;
}
