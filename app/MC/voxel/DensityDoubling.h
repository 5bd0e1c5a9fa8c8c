// The averaging kernels of the density-doubling kernel (VolumeObject::GrowDensityInCell2):
// one per parity (pz, py, px) of a child sample position, z parity slowest. A kernel lists
// every parent-resolution offset (dx, dy, dz), each component in -3 .. 4, whose squared
// distance in child units D = (2dz - pz)^2 + (2dy - py)^2 + (2dx - px)^2 is at most 11, with
// weight 12 - D, dz outermost: entry 0 is the count, then four ints (dx, dy, dz, weight) per
// offset.
#pragma once

constexpr int AvTypeMaxEntries = 64;
extern int AvTypes[8][1 + 4 * AvTypeMaxEntries];

// Builds AvTypes; once is enough, more calls change nothing. Main thread (the kernel makes
// sure of it too, so a doubling never averages over an empty table).
void SetupAvTypes();
