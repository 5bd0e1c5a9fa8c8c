// The filter of the shader preview images after they are rendered and reduced, and the colour
// scaling of the same family. Images are Rgba8 (comms::cImage), four bytes a pixel, the fourth
// alpha. Any thread, one image at a time.
#pragma once

namespace comms {
class cImage;
class cVec4;
} // namespace comms

// Sharpens the inner pixels in place, row by row, against the alpha-weighted average of their
// four neighbours (the left and previous-row neighbours already sharpened). Border pixels and
// images narrower or lower than 3 pixels are left as they are; an inner pixel becomes opaque
// when any neighbour has alpha, else transparent. Images of another format are not changed.
void SharpenRgbaImage(comms::cImage &Image);
// All four components times 1.69.
void CorrectCL(comms::cVec4 &Color);
