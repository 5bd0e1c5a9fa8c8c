// Captions stamped onto application images (0xAARRGGBB words, row 0 at the top as the images
// are saved) and quick dumps of float and colour buffers as pictures. Main thread only: the
// caption changes the shared text size of the rasteriser while it runs.
#pragma once

namespace comms {
class cImage;
} // namespace comms

// Stamps Text (UTF-8) with a soft outline at (x, y). AlignX: 1 centre, 2 right, else left;
// AlignY: 1 middle, 2 bottom, else top. With Box the text's rectangle is darkened where the
// text is faint. Pixels outside the image are skipped; every pixel touched gets alpha 255.
void TypeTextOnImage(comms::cImage &Image, int x, int y, const char *Text, int AlignX, int AlignY, int Size,
                     bool Box);

// Width x Height values row by row as grey: -1..1 maps to 1..255 (0 to 128), clamped; the
// Ex form scales every value first. The file type follows the extension. False (logged)
// when the sides or the buffer are unusable or the file is not written.
bool SaveGreyFloatsTo(const char *Path, float *Values, int Width, int Height);
bool SaveGreyFloatsToEx(const char *Path, float *Values, int Width, int Height, float Scale);
// Width x Height packed colours row by row.
bool SaveBufferTo(const char *Path, unsigned int *Colors, int Width, int Height);
