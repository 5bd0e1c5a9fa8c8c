// The mirror copies of a pen stroke, in the order every pen tool repeats its work: x outermost,
// then y, then z, each copy numbered x + 2y + 4z. Mask 7 gives 4, 2, 6, 1, 5, 3, 7.
#pragma once

constexpr int MaxMirrorCopies = 7;

// Writes the copy flags of the mirror bits of Mask (bit 0 x, 1 y, 2 z; higher bits ignored)
// into Flags and answers how many there are; mask 0 gives none.
int MirrorCopyFlags(int Mask, int (&Flags)[MaxMirrorCopies]);
