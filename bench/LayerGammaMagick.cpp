// ImageMagick's side of the layer gamma bench, in a file of its own: its headers declare a
// PointInfo of their own that clashes with the paint mesh's.
#include "bench/LayerGammaMagick.h"

#include <magick/MagickCore.h>

namespace {
const ChannelType ColourChannels = ChannelType(RedChannel | GreenChannel | BlueChannel);

void MagickStart() {
    static const bool Started = [] {
        MagickCoreGenesis("pelm-bench", MagickFalse);
        SetMagickResourceLimit(ThreadResource, 1);
        return true;
    }();
    (void)Started;
}
} // namespace

void *MagickImageFrom(const uint32_t *Pixels, int Side) {
    MagickStart();
    ExceptionInfo *Error = AcquireExceptionInfo();
    Image *i = ConstituteImage(size_t(Side), size_t(Side), "BGRA", CharPixel, Pixels, Error);
    DestroyExceptionInfo(Error);
    return i;
}

void MagickEvaluateColour(void *Img, bool Pow, double Value) {
    ExceptionInfo *Error = AcquireExceptionInfo();
    EvaluateImageChannel(static_cast<Image *>(Img), ColourChannels,
                         Pow ? PowEvaluateOperator : MultiplyEvaluateOperator, Value, Error);
    DestroyExceptionInfo(Error);
}

void MagickPixels(void *Img, int Side, uint32_t *Out) {
    ExceptionInfo *Error = AcquireExceptionInfo();
    ExportImagePixels(static_cast<Image *>(Img), 0, 0, size_t(Side), size_t(Side), "BGRA", CharPixel, Out, Error);
    DestroyExceptionInfo(Error);
}

void MagickFree(void *Img) {
    if (Img != nullptr) {
        DestroyImage(static_cast<Image *>(Img));
    }
}
