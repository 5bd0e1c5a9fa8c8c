// Edge filling of texture images: grows every UV island outward ring by ring, so that
// filtering or mip-mapping the map elsewhere never bleeds empty texels into the seams.
//
// An image is given by its first texel, its width W and height H in texels and its row
// pitch in bytes (a multiple of the texel size, at least W texels); texel (x, y) lies at
// y · (pitch / texel size) + x. Texels holding the empty marker are compared by their bits.
// The fills change the image in place. An image that its sizes and pitch cannot describe
// (a side below 1, a pitch below W texels or not a multiple of the texel size, no texels)
// and a snapshot that cannot be allocated leave the image untouched with one log line.
//
// A pass count n pads n + 1 rings. Counts of 10 or less are used as given; larger counts
// ask for a large fill, which the options and the user decide (FillEdgesDecide). Main
// thread only: the decision reads and writes the two flags below and may show a message box.
#pragma once

#include <cstdint>

// A texel position in a front.
struct pt2 {
    int x, y;
};

// The last decision whether large fills are wanted.
extern bool UseFillEdges;
// Set by a caller (to 1) around a batch of images saved together, cleared (to 0) after it.
// The batch's first large fill decides as usual and marks the decision taken (2); every
// further large fill of the batch follows it without asking.
extern unsigned char AutoUseFillPrevResult;

// The two options that govern large fills, installed by the options at start-up. Defaults:
// 64 passes, and mode 0 (ask the user).
struct FillEdgesOptions {
    // The number of passes of a large fill.
    static int (*BorderEdgesWidth)();
    // 0 ask the user, 2 never fill, any other value fill without asking.
    static int (*FillBordersMode)();
    // Puts every entry back to the default it was defined with.
    static void ResetAll();
};

// The decision for a pass count above 10: answers false when the fill must not run (the
// image stays untouched), otherwise true with Passes set to the large fill's count. Counts of
// 10 or less answer true at once, without asking or reading the options.
bool FillEdgesDecide(int &Passes);

// 32-bit packed colours (0xAARRGGBB): every new texel gets the weighted mean of its filled
// neighbours. The outermost rows and columns are never filled; they keep the marker until
// the final replacement: texels of the W × H area still empty become Final unless it is 0.
void FillEdges(unsigned int *Texels, int W, int H, int Pitch, unsigned int Empty, int Passes, unsigned int Final);
// 16-bit values: a new texel copies a filled neighbour; rings reach the border. Texels still
// empty become Final unless it is 0.
void FillEdges16(unsigned short *Texels, int W, int H, int Pitch, unsigned short Empty, int Passes,
                 unsigned short Final);
// Floats, the empty marker being the bit pattern 0xFFFFFFFF: a new texel copies a filled
// neighbour; rings reach the border; texels still empty become 0.0.
void FillEdgesF(float *Texels, int W, int H, int Pitch, int Passes);

// The weighted mean of the neighbours of the texel at t (P texels per row) that do not hold
// Empty: weight 1 for the four edge neighbours, 0.6 for the diagonal ones. The texel's own
// value when every neighbour is empty. All eight neighbours must lie inside the image.
unsigned int GetAvCL(unsigned int *t, int P, unsigned int Empty);
// Whether the float has exactly the bit pattern 0xFFFFFFFF (the empty marker of FillEdgesF).
bool badv(float &v);
