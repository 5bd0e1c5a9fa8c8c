/*
 * Moves images between cImage and TIFF or EXR files through tiff_io. Decoding picks a source,
 * memory or the named file, lets tiff_io unpack it, then copies the samples with the rows turned
 * over. Encoding bypasses the cFile's bytes: it needs only the file's name and hands tiff_io a
 * view of the pixels.
 */
#include "comms/image/cCodecTiff.h"

#include "comms/core/cFile.h"
#include "comms/image/CodecGuard.h"
#include "comms/image/cImage.h"
#include "comms/image/tiff_io.h"

#include <cstring>

namespace comms {

static bool DecodeUnguarded(const cFile &File, cImage *Image) {
    if (Image == nullptr) {
        return false;
    }
    Image->Free();
    tiff_io Tiff;
    const int Position = File.GetPosition();
    // With no bytes left after the position, the name itself is the source and tiff_io opens that
    // file.
    if (File.GetSize() > Position) {
        const cStr Extension = File.GetName().GetFileExtension();
        if (!Tiff.readMemory(File.GetBytes() + Position, size_t(File.GetSize() - Position), Extension.ToCharPtr())) {
            return false;
        }
    } else if (!Tiff.read(File.GetName().ToCharPtr())) {
        return false;
    }
    const int Bits = Tiff.GetBitsPerChannel();
    // Picks the one-channel format of the family; 0 stands for an unsupported depth. The Create
    // call below adds Channels - 1, so the formats of a family must stay consecutive from one to
    // four channels: 16 bits and 3 channels give R16 + 2.
    const int Family = Bits == 8 ? cFormat::R8 : Bits == 16 ? cFormat::R16 : Bits == 32 ? cFormat::R32f : 0;
    if (Family == 0) {
        return false;
    }
    const int Channels = Tiff.GetNumChannels() < 4 ? Tiff.GetNumChannels() : 4;
    if (!Image->Create(static_cast<cFormat::Enum>(Family + Channels - 1), Tiff.Width, Tiff.Height, 1, 1)) {
        return false;
    }
    // Samples are copied as stored (host order); only the first Channels of each pixel.
    const size_t Sample = size_t(Tiff.BytesPerChannel);
    const int64_t Row = Image->GetRowSize(0);
    for (int i = 0; i < Tiff.Height; i++) {
        // With Height 3, image row 0 comes from file row 2.
        const unsigned char *From = Tiff.GetPtr(0) + size_t(Tiff.Height - 1 - i) * Tiff.RowStride;
        unsigned char *To = Image->Pixels + Row * i;
        // Whole rows can be copied only when pixels are packed without extra channels; otherwise
        // the loop below steps over the surplus by PixelStride.
        if (size_t(Tiff.PixelStride) == Channels * Sample) {
            std::memcpy(To, From, size_t(Row));
            continue;
        }
        for (int x = 0; x < Tiff.Width; x++) {
            std::memcpy(To + x * Channels * Sample, From + size_t(x) * Tiff.PixelStride, Channels * Sample);
        }
    }
    return true;
}

static bool EncodeUnguarded(const cImage &Image, cFile *File) {
    if (File == nullptr || Image.IsEmpty() || Image.Format < cFormat::R8 || Image.Format > cFormat::Rgba32f ||
        File->GetName().IsEmpty()) {
        return false;
    }
    // Half floats keep their values as 32-bit floats.
    cImage Wide;
    const cImage *Source = &Image;
    if (Image.Format >= cFormat::R16f && Image.Format <= cFormat::Rgba16f) {
        // The source is const, so the conversion works on a copy. The offset keeps the channel
        // count, which needs both float families in the same order.
        if (!Wide.Copy(Image) || !Wide.ToFormat(static_cast<cFormat::Enum>(Image.Format - cFormat::R16f + cFormat::R32f))) {
            return false;
        }
        Source = &Wide;
    }
    const int Channels = cFormat::ChannelCount(Source->Format);
    // Relies on the enum order 8-bit, 16-bit, then float; half floats were replaced above and
    // cannot reach this line.
    const int Bits = Source->Format <= cFormat::Rgba8 ? 8 : Source->Format <= cFormat::Rgba16 ? 16 : 32;
    // The file's rows run top-down, the image's bottom-up: written from the image in place.
    const int64_t Row = Source->GetRowSize(0);
    // Starts at the last row and steps back by a negative stride, so 3 rows go out as 2, 1, 0
    // without a flipped copy.
    return tiff_io::writeRows(File->GetName().ToCharPtr(), Source->Pixels + Row * (Source->Height - 1), -Row,
                              Source->Width, Source->Height, Channels, Bits);
}

bool cCodecTiff::Decode(const cFile &File, cImage *Image) { return DecodeGuarded(DecodeUnguarded, File, Image); }

bool cCodecTiff::Encode(const cImage &Image, cFile *File) { return EncodeGuarded(EncodeUnguarded, Image, File); }

} // namespace comms
