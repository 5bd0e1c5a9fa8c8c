/*
 * Moves pictures between files and one interleaved top-row-first buffer, Planes[0]. Reading
 * resolves the path, loads the whole file and picks a decoder by extension; each decoder sizes the
 * buffer through Create, fills it, and leaves the object empty on failure. Writing describes the
 * rows with a RowView and hands them to a TIFF, EXR or codec writer, so rows held elsewhere take
 * the same route as the object's own. libtiff does no file access of its own: it works through
 * callbacks over a memory block or a cFileWriter. Create sets the strides that sample access
 * relies on.
 */
#include "comms/image/tiff_io.h"

#include "comms/core/cCoreHooks.h"
#include "comms/core/cFile.h"
#include "comms/core/cIO.h"
#include "comms/core/cLargePages.h"
#include "comms/image/CodecFiles.h"
#include "comms/image/cFileWriter.h"
#include "comms/image/CodecLimits.h"
#include "comms/image/cCodecTiff.h"
#include "comms/image/cImage.h"
#include "comms/image/exr_work.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <sys/stat.h>
#include <vector>

#include <tiffio.h>

namespace {

bool IsExtension(const char *Extension, const char *Name) {
    return comms::cStr::CompareNoCase(Extension, Name) == 0;
}

// Kinds handled by a codec from the hub's list; these pass through 8-bit RGBA, so 16-bit and float
// samples lose precision on the way.
bool IsRgbaExtension(const char *Extension) {
    return IsExtension(Extension, "BMP") || IsExtension(Extension, "PNG") || IsExtension(Extension, "JPG") ||
           IsExtension(Extension, "TGA");
}

comms::cIO::ImageCodec *FindImageCodec(const char *Extension) {
    const comms::cList<comms::cIO::ImageCodecInfo> &Codecs = comms::cIO::GetImageCodecs();
    for (int i = 0; i < Codecs.Count(); i++) {
        if (comms::cStr::CompareNoCase(Codecs[i].Name.ToCharPtr(), Extension) == 0) {
            return Codecs[i].Codec;
        }
    }
    return nullptr;
}

// libtiff reads a file held whole in memory through these.
struct MemoryTiff {
    const unsigned char *Read;
    size_t Size;
    size_t Position;
};

tmsize_t MemRead(thandle_t Handle, void *Target, tmsize_t Count) {
    MemoryTiff *m = static_cast<MemoryTiff *>(Handle);
    // Tested before the subtraction below, which would wrap round if Position were past Size.
    if (Count <= 0 || m->Position >= m->Size) {
        return 0;
    }
    // A read over the end is cut short: with Size 100 and Position 90, a request for 16 bytes
    // gives 10.
    const size_t n = static_cast<size_t>(Count) < m->Size - m->Position ? static_cast<size_t>(Count) : m->Size - m->Position;
    std::memcpy(Target, m->Read + m->Position, n);
    m->Position += n;
    return static_cast<tmsize_t>(n);
}

// A file being read is never written.
tmsize_t MemWrite(thandle_t, void *, tmsize_t) { return -1; }

toff_t MemSeek(thandle_t Handle, toff_t Offset, int Whence) {
    MemoryTiff *m = static_cast<MemoryTiff *>(Handle);
    // libtiff's offsets are unsigned, so a step back arrives as a huge number and the sum wraps to
    // the right place: from Position 100, an Offset of -4 gives 96.
    uint64_t Base = Whence == SEEK_CUR ? m->Position : Whence == SEEK_END ? m->Size : 0;
    const uint64_t Target = Base + Offset;
    // Bounds positions at 2^40 bytes; a seek to before the start wraps to a huge value and fails
    // here too.
    if (Target > (uint64_t(1) << 40)) {
        return static_cast<toff_t>(-1);
    }
    m->Position = static_cast<size_t>(Target);
    return Target;
}

int MemClose(thandle_t) { return 0; }

toff_t MemSize(thandle_t Handle) { return static_cast<MemoryTiff *>(Handle)->Size; }

// Strips are taken from the file held in memory without a copy; the library only reads
// through a mapping.
int MemMap(thandle_t Handle, void **Base, toff_t *Size) {
    const MemoryTiff *m = static_cast<const MemoryTiff *>(Handle);
    // 0 tells libtiff that there is no mapping, and it falls back to MemRead and MemSeek.
    if (m->Read == nullptr) {
        return 0;
    }
    *Base = const_cast<unsigned char *>(m->Read);
    *Size = static_cast<toff_t>(m->Size);
    return 1;
}
void MemUnmap(thandle_t, void *, toff_t) {}

// Files written by the library go straight to disk in large blocks through these.
tmsize_t FileRead(thandle_t Handle, void *Target, tmsize_t Count) {
    return Count <= 0 ? 0 : static_cast<tmsize_t>(static_cast<comms::cFileWriter *>(Handle)->ReadBytes(Target, size_t(Count)));
}

tmsize_t FileWrite(thandle_t Handle, void *Data, tmsize_t Count) {
    if (Count < 0 || !static_cast<comms::cFileWriter *>(Handle)->WriteBytes(Data, size_t(Count))) {
        return -1;
    }
    return Count;
}

toff_t FileSeek(thandle_t Handle, toff_t Offset, int Whence) {
    comms::cFileWriter *Writer = static_cast<comms::cFileWriter *>(Handle);
    const uint64_t Base = Whence == SEEK_CUR ? Writer->GetPosition() : Whence == SEEK_END ? Writer->GetSize() : 0;
    const uint64_t Target = Base + Offset;
    if (Target > (uint64_t(1) << 40)) {
        return static_cast<toff_t>(-1);
    }
    Writer->SetPosition(Target);
    return Target;
}

toff_t FileSize(thandle_t Handle) { return static_cast<comms::cFileWriter *>(Handle)->GetSize(); }

int FileMap(thandle_t, void **, toff_t *) { return 0; }

// The library's complaints about a file go to the log once per file, not to stderr.
struct TiffMessages {
    bool Logged = false;
};

int TiffError(TIFF *, void *User, const char *Module, const char *Format, va_list Args) {
    TiffMessages *Messages = static_cast<TiffMessages *>(User);
    if (Messages != nullptr && !Messages->Logged) {
        char Text[512];
        std::vsnprintf(Text, sizeof Text, Format, Args);
        comms::CoreWarning("TIFF: %s: %s", Module != nullptr ? Module : "", Text);
        Messages->Logged = true;
    }
    // A nonzero answer stops libtiff from passing the message on to its global handler, which
    // prints to stderr.
    return 1;
}

int TiffWarning(TIFF *, void *, const char *, const char *, va_list) { return 1; }

// Opens a file of the library over our own reading and writing procedures; complaints go
// to Messages.
TIFF *OpenClientTiff(const char *Name, const char *Mode, thandle_t Handle, TIFFReadWriteProc Read,
                     TIFFReadWriteProc Write, TIFFSeekProc Seek, TIFFSizeProc Size, TIFFMapFileProc Map,
                     TiffMessages *Messages) {
    TIFFOpenOptions *Options = TIFFOpenOptionsAlloc();
    if (Options == nullptr) {
        return nullptr;
    }
    TIFFOpenOptionsSetErrorHandlerExtR(Options, TiffError, Messages);
    TIFFOpenOptionsSetWarningHandlerExtR(Options, TiffWarning, nullptr);
    // libtiff refuses any single allocation of its own above 1 GiB (1 << 30 bytes), so an absurd
    // size in a header fails instead of being reserved.
    TIFFOpenOptionsSetMaxSingleMemAlloc(Options, tmsize_t(1) << 30);
    TIFF *Tiff = TIFFClientOpenExt(Name, Mode, Handle, Read, Write, Seek, MemClose, Size, Map, MemUnmap, Options);
    TIFFOpenOptionsFree(Options);
    return Tiff;
}

TIFF *OpenMemoryTiff(MemoryTiff *Memory, TiffMessages *Messages) {
    return OpenClientTiff("memory", "r", Memory, MemRead, MemWrite, MemSeek, MemSize, MemMap, Messages);
}

TIFF *OpenFileTiff(comms::cFileWriter *Writer, TiffMessages *Messages) {
    return OpenClientTiff("file", "w", Writer, FileRead, FileWrite, FileSeek, FileSize, FileMap, Messages);
}

// Rows of a picture, top row first, wherever they are held.
struct RowView {
    const unsigned char *Top;
    // Bytes from one row to the next row down; negative when the picture lies bottom row first in
    // memory, Top then pointing at the last row in memory.
    ptrdiff_t Step;
    int Width, Height, NumChannels, BitsPerChannel;
    const unsigned char *Row(int y) const { return Top + Step * y; }
};

bool WriteTiffRows(const char *path, const RowView &View) {
    // Writer and Messages are declared before Tiff is opened because the handle keeps pointers to
    // both until TIFFClose.
    comms::cFileWriter Writer(path);
    TiffMessages Messages;
    TIFF *Tiff = OpenFileTiff(&Writer, &Messages);
    if (Tiff == nullptr) {
        return false;
    }
    // TIFFSetField is variadic, so each number is cast to the width its tag expects; a wrong type
    // would not be caught by the compiler.
    TIFFSetField(Tiff, TIFFTAG_IMAGEWIDTH, uint32_t(View.Width));
    TIFFSetField(Tiff, TIFFTAG_IMAGELENGTH, uint32_t(View.Height));
    TIFFSetField(Tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(Tiff, TIFFTAG_SAMPLESPERPIXEL, uint16_t(View.NumChannels));
    TIFFSetField(Tiff, TIFFTAG_ROWSPERSTRIP, uint32_t(1));
    TIFFSetField(Tiff, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(Tiff, TIFFTAG_PHOTOMETRIC, View.NumChannels < 3 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
    TIFFSetField(Tiff, TIFFTAG_BITSPERSAMPLE, uint16_t(View.BitsPerChannel));
    // Marked as floats so that other programs do not read them as integers.
    TIFFSetField(Tiff, TIFFTAG_SAMPLEFORMAT, View.BitsPerChannel == 32 ? SAMPLEFORMAT_IEEEFP : SAMPLEFORMAT_UINT);
    // Samples beyond these are extras that TIFF wants declared. Five channels give Colour 3 and
    // two unspecified extras; four give one extra marked as unassociated alpha; two give grey plus
    // alpha.
    const int Colour = View.NumChannels < 3 ? 1 : 3;
    if (View.NumChannels > Colour) {
        std::vector<uint16_t> Extra(size_t(View.NumChannels - Colour), EXTRASAMPLE_UNSPECIFIED);
        if (View.NumChannels == 2 || View.NumChannels == 4) {
            Extra[0] = EXTRASAMPLE_UNASSALPHA;
        }
        TIFFSetField(Tiff, TIFFTAG_EXTRASAMPLES, uint16_t(Extra.size()), Extra.data());
    }
    bool Ok = true;
    // Uncompressed host-order samples: the library copies each row and never changes it.
    for (int r = 0; Ok && r < View.Height; r++) {
        Ok = TIFFWriteScanline(Tiff, const_cast<unsigned char *>(View.Row(r)), uint32_t(r), 0) == 1;
    }
    // TIFFFlush stands first so that it runs even after a failed row; && would skip it the other
    // way round.
    Ok = TIFFFlush(Tiff) == 1 && Ok;
    TIFFClose(Tiff);
    // Commit comes last, after TIFFClose has finished with the writer, and only if no write
    // failed; otherwise the target is not replaced.
    return Ok && !Writer.Failed() && Writer.Commit();
}

// Each channel's floats as GetPixel reads them: 8-bit s / 255, 16-bit s / 65535, floats
// as they are; one-channel pictures give three equal channels.
bool WriteExrRows(const char *path, const RowView &View) {
    // The fourth channel is the standard "A", so other programs see the alpha; files from
    // earlier versions name it "A1" and read the same, by name.
    static const char *Names[10] = {"R", "G", "B", "A", "A2", "A3", "A4", "A5", "A6", "A7"};
    // One channel spreads to R, G and B; two to ten are kept as they are, and anything past the
    // tenth is dropped: 12 channels store 10.
    const int Count = View.NumChannels == 1 ? 3 : View.NumChannels < 10 ? View.NumChannels : 10;
    float Bytes[256];
    for (int i = 0; i < 256; i++) {
        Bytes[i] = i / 255.0f;
    }
    // Called for bands of Rows rows starting at y0; splits the interleaved rows into one float
    // plane per channel. Plane row y starts at y * Width, counted from the band's first row and
    // not the picture's.
    auto Fill = [&](int y0, int Rows, float *const *Channels) {
        const int Stride = View.NumChannels;
        for (int y = 0; y < Rows; y++) {
            const unsigned char *In = View.Row(y0 + y);
            for (int c = 0; c < Count; c++) {
                const int From = View.NumChannels == 1 ? 0 : c;
                float *Out = Channels[c] + size_t(y) * View.Width;
                if (View.BitsPerChannel == 8) {
                    for (int x = 0; x < View.Width; x++) {
                        Out[x] = Bytes[In[size_t(x) * Stride + From]];
                    }
                } else if (View.BitsPerChannel == 16) {
                    for (int x = 0; x < View.Width; x++) {
                        uint16_t s;
                        // memcpy because Top and Step carry no promise of alignment for 16-bit or
                        // float reads.
                        std::memcpy(&s, In + (size_t(x) * Stride + From) * 2, 2);
                        Out[x] = s / 65535.0f;
                    }
                } else {
                    for (int x = 0; x < View.Width; x++) {
                        std::memcpy(Out + x, In + (size_t(x) * Stride + From) * 4, 4);
                    }
                }
            }
        }
    };
    return StoreExrBands(path, View.Width, View.Height, Names, Count, Fill);
}

} // namespace

// Planes must be null before anything calls clear, which deletes every entry; Create and the read
// functions begin with it.
tiff_io::tiff_io()
    : Width(0), Height(0), NumChannels(0), BitsPerChannel(0), BytesPerChannel(0), RowStride(0), PixelStride(0) {
    for (unsigned char *&Plane : Planes) {
        Plane = nullptr;
    }
}

void tiff_io::clear() {
    for (unsigned char *&Plane : Planes) {
        delete[] Plane;
        Plane = nullptr;
    }
    Width = Height = NumChannels = BitsPerChannel = BytesPerChannel = RowStride = PixelStride = 0;
}

// clear runs before the arguments are checked, so a refused call also loses the old picture.
// Fields are set only after the allocation succeeded, so a failed call leaves no sizes without a
// buffer.
bool tiff_io::Create(int NewWidth, int NewHeight, int Channels, int Bits, bool Zeroed) {
    clear();
    if (NewWidth < 1 || NewHeight < 1 || Channels < 1 || (Bits != 8 && Bits != 16 && Bits != 32)) {
        return false;
    }
    // 64-bit arithmetic, since RowStride is an int and the row must be tested before narrowing.
    // With 4 float channels Pixel is 16, and a width of 134217728 gives 2147483648, one past the
    // limit.
    const int64_t Pixel = int64_t(Channels) * (Bits / 8);
    const int64_t Row = Pixel * NewWidth;
    if (Row > 0x7FFFFFFF) {
        return false;
    }
    const size_t Size = static_cast<size_t>(Row) * static_cast<size_t>(NewHeight);
    Planes[0] = Zeroed ? new (std::nothrow) unsigned char[Size]() : new (std::nothrow) unsigned char[Size];
    comms::AdviseLargePages(Planes[0], Size);
    if (Planes[0] == nullptr) {
        return false;
    }
    Width = NewWidth;
    Height = NewHeight;
    NumChannels = Channels;
    BitsPerChannel = Bits;
    BytesPerChannel = Bits / 8;
    PixelStride = static_cast<int>(Pixel);
    RowStride = static_cast<int>(Row);
    return true;
}

unsigned char *tiff_io::GetPtr(int i) const {
    return i >= 0 && i < MaxPlanes ? Planes[i] : nullptr;
}

float tiff_io::GetPixel(int x, int y, int c) const {
    if (Planes[0] == nullptr) {
        return 0;
    }
    // Width and Height are at least 1 once Create has made a buffer, so the clamp has a valid
    // edge: x = -3 reads column 0, x = Width reads column Width - 1.
    x = x < 0 ? 0 : x >= Width ? Width - 1 : x;
    y = y < 0 ? 0 : y >= Height ? Height - 1 : y;
    if (c < 0 || c >= NumChannels) {
        c = 0;
    }
    const unsigned char *p = Planes[0] + size_t(y) * RowStride + size_t(x) * PixelStride + size_t(c) * BytesPerChannel;
    switch (BitsPerChannel) {
    case 8:
        return *p / 255.0f;
    case 16: {
        uint16_t s;
        std::memcpy(&s, p, 2);
        return s / 65535.0f;
    }
    case 32: {
        float f;
        std::memcpy(&f, p, 4);
        return f;
    }
    default:
        return 0;
    }
}

float tiff_io::GetPixelF(float u, float v, int c) const {
    // Shifts from edges to pixel centres. With Width 4, u = 0.5 gives x = 1.5: columns 1 and 2,
    // half of each. u = 0 gives -0.5: columns -1 and 0, both read as column 0.
    const float x = Width * u - 0.5f;
    const float y = Height * v - 0.5f;
    const float fx0 = std::floor(x), fy0 = std::floor(y);
    const float fx = x - fx0, fy = y - fy0;
    // Far-off coordinates clamp like the edge before they reach int.
    const int x0 = fx0 < -1 ? -1 : fx0 > Width ? Width : static_cast<int>(fx0);
    // Beyond either limit both neighbours clamp to the same edge row, so the fraction no longer
    // matters.
    const int y0 = fy0 < -1 ? -1 : fy0 > Height ? Height : static_cast<int>(fy0);
    const float p00 = GetPixel(x0, y0, c), p10 = GetPixel(x0 + 1, y0, c);
    const float p01 = GetPixel(x0, y0 + 1, c), p11 = GetPixel(x0 + 1, y0 + 1, c);
    return p00 + (p10 - p00) * fx + (p01 - p00) * fy + (p00 + p11 - p10 - p01) * fx * fy;
}

void tiff_io::SetPixel(int x, int y, float value, int c) {
    if (Planes[0] == nullptr || x < 0 || y < 0 || x >= Width || y >= Height || c < 0 || c >= NumChannels) {
        return;
    }
    unsigned char *p = Planes[0] + size_t(y) * RowStride + size_t(x) * PixelStride + size_t(c) * BytesPerChannel;
    // Written as !(value > 0) so that NaN, for which value > 0 is false, becomes 0. The integer
    // cases truncate: 0.5 in 8 bits is 127.5 and stores 127.
    const float Clamped = !(value > 0) ? 0.0f : value > 1 ? 1.0f : value;
    switch (BitsPerChannel) {
    case 8:
        *p = static_cast<unsigned char>(std::floor(Clamped * 255));
        break;
    case 16: {
        const uint16_t s = static_cast<uint16_t>(clampw(Clamped));
        std::memcpy(p, &s, 2);
        break;
    }
    case 32:
        // Floats take value itself, not Clamped, so numbers outside [0, 1] and NaN survive.
        std::memcpy(p, &value, 4);
        break;
    default:
        break;
    }
}

bool tiff_io::read(const char *path) {
    clear();
    if (path == nullptr) {
        return false;
    }
    const comms::cStr Path = GetExistingFile(path);
    comms::cList<unsigned char> Bytes;
    if (!comms::ReadWholeFile(Path.ToCharPtr(), &Bytes)) {
        comms::CoreWarning("Can't read image file \"%s\"", Path.ToCharPtr());
        return false;
    }
    const comms::cStr Extension = Path.GetFileExtension();
    return readMemory(Bytes.ToPtr(), static_cast<size_t>(Bytes.Count()), Extension.ToCharPtr());
}

bool tiff_io::readMemory(const void *Bytes, size_t Size, const char *Extension) {
    clear();
    if (Bytes == nullptr || Size == 0) {
        return false;
    }
    if (Extension == nullptr) {
        Extension = "";
    }
    if (IsExtension(Extension, "EXR")) {
        return readExr(Bytes, Size);
    }
    // A failed codec falls through to the TIFF reader, so a TIFF named .png can still open; EXR
    // has no such second try.
    if (IsRgbaExtension(Extension) && readRgba(Bytes, Size, Extension)) {
        return true;
    }
    return readTiff(Bytes, Size);
}

bool tiff_io::readExr(const void *Bytes, size_t Size) {
    // The library puts the samples straight into the interleaved buffer.
    const bool Done = ReadExrColour(Bytes, Size, [this](int w, int h) {
        return Create(w, h, 3, 32, false) ? reinterpret_cast<float *>(Planes[0]) : nullptr;
    });
    if (!Done) {
        clear();
    }
    return Done;
}

bool tiff_io::readRgba(const void *Bytes, size_t Size, const char *Extension) {
    comms::cIO::ImageCodec *Codec = FindImageCodec(Extension);
    if (Codec == nullptr || Size > 0x7FFFFFFF) {
        return false;
    }
    comms::cFile File;
    File.Copy(Bytes, static_cast<int>(Size), "");
    comms::cImage Image;
    // The order matters: Create needs the sizes the decoder found, and ToFormat makes each pixel
    // the four bytes Create is told.
    if (!Codec->Decode(File, &Image) || !Image.ToFormat(comms::cFormat::Rgba8) ||
        !Create(Image.Width, Image.Height, 4, 8, false)) {
        clear();
        return false;
    }
    const int64_t Row = Image.GetRowSize(0);
    // cImage keeps the bottom row first, so rows are taken in reverse: with Height 3, row 0 comes
    // from image row 2.
    for (int y = 0; y < Height; y++) {
        std::memcpy(Planes[0] + size_t(y) * RowStride, Image.Pixels + Row * (Height - 1 - y), size_t(RowStride));
    }
    return true;
}

bool tiff_io::readTiff(const void *Bytes, size_t Size) {
    MemoryTiff Memory = {static_cast<const unsigned char *>(Bytes), Size, 0};
    TiffMessages Messages;
    TIFF *Tiff = OpenMemoryTiff(&Memory, &Messages);
    if (Tiff == nullptr) {
        return false;
    }
    uint32_t w = 0, h = 0;
    uint16_t Bits = 0, Samples = 0, Planar = PLANARCONFIG_CONTIG, Photometric = 0, SampleFormat = 0;
    TIFFGetField(Tiff, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(Tiff, TIFFTAG_IMAGELENGTH, &h);
    // The Defaulted form supplies TIFF's own default for an absent tag, such as 1 bit per sample,
    // which is then refused.
    TIFFGetFieldDefaulted(Tiff, TIFFTAG_BITSPERSAMPLE, &Bits);
    TIFFGetFieldDefaulted(Tiff, TIFFTAG_SAMPLESPERPIXEL, &Samples);
    TIFFGetFieldDefaulted(Tiff, TIFFTAG_PLANARCONFIG, &Planar);
    TIFFGetFieldDefaulted(Tiff, TIFFTAG_PHOTOMETRIC, &Photometric);
    // Files of the earlier writer carry no sample format: their 32-bit samples are floats.
    const bool HasFormat = TIFFGetField(Tiff, TIFFTAG_SAMPLEFORMAT, &SampleFormat) == 1;
    // When the tag is present, 32-bit samples must be floats and narrower ones unsigned integers;
    // 32-bit integers and 16-bit half floats are refused rather than misread.
    const bool FormatOk = Bits == 32 ? (!HasFormat || SampleFormat == SAMPLEFORMAT_IEEEFP)
                                     : (!HasFormat || SampleFormat == SAMPLEFORMAT_UINT);
    // The first test that fails names the reason; the handle is closed in one place for them all.
    // Separate planes with a single sample have the same layout as interleaved, so they pass.
    const char *Refusal = nullptr;
    if (w == 0 || h == 0 || w > 0x7FFFFFFF || h > 0x7FFFFFFF || Samples == 0) {
        Refusal = "bad size";
    } else if ((Bits != 8 && Bits != 16 && Bits != 32) || !FormatOk) {
        Refusal = "samples other than 8-bit, 16-bit or 32-bit float";
    } else if (Planar != PLANARCONFIG_CONTIG && Samples > 1) {
        Refusal = "separate planes";
    } else if (TIFFIsTiled(Tiff)) {
        Refusal = "tiles";
    } else if (Photometric == PHOTOMETRIC_PALETTE || Photometric == PHOTOMETRIC_YCBCR) {
        Refusal = "palette or YCbCr colour";
    } else if (!comms::DecodedSizePlausible(int64_t(w) * h * Samples * (Bits / 8), static_cast<int64_t>(Size))) {
        // Tested before Create, so a small file claiming huge sides does not get its buffer.
        Refusal = "more pixels than the file can hold";
    }
    if (Refusal != nullptr) {
        comms::CoreWarning("Can't read TIFF: %s", Refusal);
        TIFFClose(Tiff);
        return false;
    }
    if (!Create(static_cast<int>(w), static_cast<int>(h), Samples, Bits, false)) {
        TIFFClose(Tiff);
        return false;
    }
    // libtiff's own scanline size decides the buffer, never our guess of it.
    const tmsize_t Scanline = TIFFScanlineSize(Tiff);
    // A shorter scanline would leave the copy below reading past Line. A longer one is fine: its
    // first RowStride bytes are kept.
    bool Ok = Scanline >= RowStride;
    unsigned char *Line = Ok ? new (std::nothrow) unsigned char[static_cast<size_t>(Scanline)] : nullptr;
    Ok = Ok && Line != nullptr;
    // A scanline the size of our row is read in place.
    const bool Direct = Scanline == RowStride;
    // Rows go in rising order because a compressed strip can only be decoded forwards.
    for (uint32_t r = 0; Ok && r < h; r++) {
        unsigned char *Row = Planes[0] + size_t(r) * RowStride;
        Ok = TIFFReadScanline(Tiff, Direct ? Row : Line, r, 0) == 1;
        if (Ok && !Direct) {
            std::memcpy(Row, Line, size_t(RowStride));
        }
    }
    delete[] Line;
    TIFFClose(Tiff);
    if (!Ok) {
        clear();
    }
    return Ok;
}

bool tiff_io::write(const char *path) const {
    if (Planes[0] == nullptr) {
        return false;
    }
    return writeRows(path, Planes[0], RowStride, Width, Height, NumChannels, BitsPerChannel);
}

bool tiff_io::writeRows(const char *path, const unsigned char *Top, ptrdiff_t Step, int Width, int Height,
                        int NumChannels, int BitsPerChannel) {
    // Same limits as Create. Step is not checked: the caller must make sure that Width pixels are
    // readable at Top + y * Step for every y below Height.
    if (path == nullptr || Top == nullptr || Width < 1 || Height < 1 || NumChannels < 1 ||
        (BitsPerChannel != 8 && BitsPerChannel != 16 && BitsPerChannel != 32) ||
        int64_t(Width) * NumChannels * (BitsPerChannel / 8) > 0x7FFFFFFF) {
        return false;
    }
    comms::cStr Path = comms::cIO::EnsureAbsolutePath(path);
    comms::cIO::ReplaceReadPath(&Path);
    const comms::cStr Extension = Path.GetFileExtension();
    const RowView View = {Top, Step, Width, Height, NumChannels, BitsPerChannel};
    bool Done;
    if (IsExtension(Extension.ToCharPtr(), "EXR")) {
        Done = WriteExrRows(Path.ToCharPtr(), View);
    } else if (IsRgbaExtension(Extension.ToCharPtr())) {
        // writeRgba reads through GetPixel, which needs a packed buffer in the object, so the
        // caller's rows are first copied into one.
        tiff_io Copy;
        Done = Copy.Create(Width, Height, NumChannels, BitsPerChannel, false);
        for (int y = 0; Done && y < Height; y++) {
            std::memcpy(Copy.Planes[0] + size_t(y) * Copy.RowStride, View.Row(y), size_t(Copy.RowStride));
        }
        Done = Done && Copy.writeRgba(Path.ToCharPtr(), Extension.ToCharPtr());
    } else {
        Done = WriteTiffRows(Path.ToCharPtr(), View);
    }
    if (Done) {
        comms::cIO::SetFilePermissions(Path.ToCharPtr());
    }
    return Done;
}

bool tiff_io::writeRgba(const char *path, const char *Extension) const {
    comms::cIO::ImageCodec *Codec = FindImageCodec(Extension);
    comms::cImage Image;
    if (Codec == nullptr || !Image.Create(comms::cFormat::Rgba8, Width, Height, 1, 1)) {
        comms::CoreWarning("Can't write \"%s\": no image codec for it", path);
        return false;
    }
    for (int y = 0; y < Height; y++) {
        unsigned char *Row = Image.Pixels + size_t(Height - 1 - y) * size_t(Width) * 4;
        for (int x = 0; x < Width; x++) {
            for (int c = 0; c < 3; c++) {
                // GetPixel answers channel 0 for a missing channel, so one-channel pictures come
                // out grey; with two, blue repeats channel 0. The picture's alpha is not written:
                // every pixel is opaque.
                const float v = GetPixel(x, y, c);
                Row[x * 4 + c] = static_cast<unsigned char>((!(v > 0) ? 0.0f : v > 1 ? 1.0f : v) * 255);
            }
            Row[x * 4 + 3] = 255;
        }
    }
    comms::cFile File;
    File.SetName(path);
    bool Encoded = Codec->Encode(Image, &File);
    if (!Encoded && Image.ToFormat(comms::cFormat::Rgb8)) {
        File.Clear();
        File.SetName(path);
        Encoded = Codec->Encode(Image, &File); // codecs without alpha (JPEG)
    }
    if (!Encoded) {
        return false;
    }
    if (File.GetSize() == 0) {
        return true; // the codec wrote the file itself
    }
    return comms::WriteWholeFile(path, File.GetBytes(), static_cast<size_t>(File.GetSize()));
}

comms::cStr GetExistingFile(const char *path) {
    const comms::cStr Absolute = comms::cIO::EnsureAbsolutePath(path);
    // ReplaceReadPath changes its argument, so Absolute is kept apart as the answer when the
    // redirected file does not exist.
    comms::cStr Redirected = Absolute;
    struct stat Info;
    if (comms::cIO::ReplaceReadPath(&Redirected) && stat(Redirected.ToCharPtr(), &Info) == 0 && S_ISREG(Info.st_mode)) {
        return Redirected;
    }
    return Absolute;
}

int clampw(float v) {
    const float s = v * 65535.0f;
    // The upper test precedes the cast because converting a float beyond int's range is undefined;
    // NaN lands in the first branch. 0.5 gives 32767.5 and so 32767.
    return !(s > 0) ? 0 : s >= 65535.0f ? 65535 : static_cast<int>(s);
}

void AddTiffCodec() {
    // Static, because the hub is given the addresses and the codecs must outlive this call.
    static comms::cCodecTiff Codecs[3];
    comms::cIO::AddCodec("TIF", &Codecs[0]);
    comms::cIO::AddCodec("TIFF", &Codecs[1]);
    comms::cIO::AddCodec("EXR", &Codecs[2]);
}
