/*
 * Wraps an ImageMagick image in a void pointer, so that callers can build it from packed words,
 * change its colours in place and read the words back. MagickImageFrom sets the library up on its
 * first call, so it comes before the others, and its caller owns the image until MagickFree.
 */
#include "tests/app/paintmesh/LayerMagick.h"

#include <magick/MagickCore.h>

namespace {
// Alpha is left out, so evaluating never changes coverage.
const ChannelType ColourChannels = ChannelType(RedChannel | GreenChannel | BlueChannel);

void MagickStart() {
    static const bool Started = [] {
        MagickCoreGenesis("pelm", MagickFalse);
        SetMagickResourceLimit(ThreadResource, 1);
        return true;
    }();
    (void)Started;
}
} // namespace

void *MagickImageFrom(const uint32_t *Pixels, int Width, int Height) {
    MagickStart();
    ExceptionInfo *Error = AcquireExceptionInfo();
    // Read byte by byte, BGRA is a 0xAARRGGBB word on a little-endian machine.
    Image *i = ConstituteImage(size_t(Width), size_t(Height), "BGRA", CharPixel, Pixels, Error);
    DestroyExceptionInfo(Error);
    return i;
}

void MagickEvaluateColour(void *Img, bool Pow, double Value) {
    ExceptionInfo *Error = AcquireExceptionInfo();
    EvaluateImageChannel(static_cast<Image *>(Img), ColourChannels,
                         Pow ? PowEvaluateOperator : MultiplyEvaluateOperator, Value, Error);
    DestroyExceptionInfo(Error);
}

void MagickPixels(void *Img, int Width, int Height, uint32_t *Out) {
    ExceptionInfo *Error = AcquireExceptionInfo();
    ExportImagePixels(static_cast<Image *>(Img), 0, 0, size_t(Width), size_t(Height), "BGRA", CharPixel, Out, Error);
    DestroyExceptionInfo(Error);
}

void MagickFree(void *Img) {
    if (Img != nullptr) {
        DestroyImage(static_cast<Image *>(Img));
    }
}
