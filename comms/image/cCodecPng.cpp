#include "comms/image/cCodecPng.h"

#include "comms/core/cFile.h"
#include "comms/image/CodecGuard.h"
#include "comms/image/CodecLimits.h"
#include "comms/image/cFileWriter.h"
#include "comms/image/cImage.h"

#include <csetjmp>
#include <cstring>
#include <new>

#include <png.h>

namespace comms {

namespace {

const int SignatureSize = 8;

struct ReadState {
    const unsigned char *Bytes;
    size_t Size;
    size_t Position;
};

// Library errors jump back to the codec's setjmp instead of stopping the program; between
// that setjmp and the library calls only plain data lives on the stack.
void user_error(png_structp Png, png_const_charp) {
    png_longjmp(Png, 1);
}

void user_warning(png_structp, png_const_charp) {}

// Whether no chunk before IEND claims more bytes than the file has left. A damaged length would have
// the library allocate and clear up to 2 GB for a text chunk before it notices the file ends.
// Every chunk whose 8-byte header is present is checked, also one whose CRC is cut off.
bool ChunksFitTheFile(const ReadState &State) {
    size_t At = SignatureSize;
    while (State.Size - At >= 8) {
        const unsigned char *Chunk = State.Bytes + At;
        const size_t Length = (size_t(Chunk[0]) << 24) | (size_t(Chunk[1]) << 16) | (size_t(Chunk[2]) << 8) | Chunk[3];
        if (std::memcmp(Chunk + 4, "IEND", 4) == 0) {
            return true;
        }
        if (State.Size - At < 12 || Length > State.Size - At - 12) {
            return false;
        }
        At += 12 + Length;
    }
    return true; // a cut-off header is left to the library, which reports it
}

void user_read_data(png_structp Png, png_bytep Target, png_size_t Count) {
    ReadState *State = static_cast<ReadState *>(png_get_io_ptr(Png));
    if (Count > State->Size - State->Position) {
        png_error(Png, "truncated");
    }
    std::memcpy(Target, State->Bytes + State->Position, Count);
    State->Position += Count;
}

void user_write_data(png_structp Png, png_bytep Data, png_size_t Count) {
    cList<unsigned char> *Output = static_cast<cList<unsigned char> *>(png_get_io_ptr(Png));
    const int Before = Output->Count();
    if (Count > 0x7FFFFFFF - static_cast<size_t>(Before)) {
        png_error(Png, "too large");
    }
    Output->AddRange(Data, static_cast<int>(Count));
    if (Output->Count() != Before + static_cast<int>(Count)) {
        png_error(Png, "out of memory");
    }
}

void user_write_file(png_structp Png, png_bytep Data, png_size_t Count) {
    if (!static_cast<cFileWriter *>(png_get_io_ptr(Png))->WriteBytes(Data, Count)) {
        png_error(Png, "write failed");
    }
}

void user_flush_data(png_structp) {}

// Buffers that must be released whichever way the decode ends.
struct DecodeBuffers {
    png_bytep *Rows = nullptr;
    unsigned char *Indices = nullptr;
};

bool DecodePng(ReadState *State, cImage *Image, DecodeBuffers *Buffers) {
    png_structp Png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, user_error, user_warning);
    if (Png == nullptr) {
        return false;
    }
    png_infop Info = png_create_info_struct(Png);
    if (Info == nullptr) {
        png_destroy_read_struct(&Png, nullptr, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(Png))) {
        png_destroy_read_struct(&Png, &Info, nullptr);
        Image->Free();
        return false;
    }
    // Side chunks of a damaged file may claim huge lengths; pixel rows are not limited by it.
    png_set_chunk_malloc_max(Png, 8 << 20);
    png_set_read_fn(Png, State, user_read_data);
    png_set_sig_bytes(Png, SignatureSize);
    png_read_info(Png, Info);

    const png_uint_32 Width = png_get_image_width(Png, Info);
    const png_uint_32 Height = png_get_image_height(Png, Info);
    const int BitDepth = png_get_bit_depth(Png, Info);
    const int ColorType = png_get_color_type(Png, Info);
    const bool Palette = ColorType == PNG_COLOR_TYPE_PALETTE;
    if (BitDepth < 8) {
        // One byte per palette index; grey levels scaled to the full byte.
        if (Palette) {
            png_set_packing(Png);
        } else {
            png_set_expand_gray_1_2_4_to_8(Png);
        }
    }
    if (BitDepth == 16) {
        png_set_swap(Png);
    }
    png_set_interlace_handling(Png);
    png_read_update_info(Png, Info);

    const int Channels = png_get_channels(Png, Info);
    const size_t RowBytes = png_get_rowbytes(Png, Info);
    const int Family = BitDepth == 16 ? cFormat::R16 : cFormat::R8;
    const cFormat::Enum Format = Palette ? cFormat::Rgb8 : static_cast<cFormat::Enum>(Family + Channels - 1);
    const int64_t Promised = int64_t(Width) * Height * cFormat::BytesPerPixel(Format);
    if (Channels < 1 || Channels > 4 || (Palette && Channels != 1) ||
        !DecodedSizePlausible(Promised, static_cast<int64_t>(State->Size)) ||
        !Image->Create(Format, static_cast<int>(Width), static_cast<int>(Height), 1, 1)) {
        png_destroy_read_struct(&Png, &Info, nullptr);
        Image->Free();
        return false;
    }
    const size_t ImageRow = static_cast<size_t>(Image->GetRowSize(0));
    if ((Palette && RowBytes != Width) || (!Palette && RowBytes != ImageRow)) {
        png_destroy_read_struct(&Png, &Info, nullptr);
        Image->Free();
        return false;
    }
    Buffers->Rows = new (std::nothrow) png_bytep[Height];
    if (Palette) {
        Buffers->Indices = new (std::nothrow) unsigned char[size_t(Width) * Height];
    }
    if (Buffers->Rows == nullptr || (Palette && Buffers->Indices == nullptr)) {
        png_destroy_read_struct(&Png, &Info, nullptr);
        Image->Free();
        return false;
    }
    for (png_uint_32 r = 0; r < Height; r++) {
        const size_t Target = Height - 1 - r;
        Buffers->Rows[r] = Palette ? Buffers->Indices + Target * Width : Image->Pixels + Target * ImageRow;
    }
    png_read_image(Png, Buffers->Rows);
    png_read_end(Png, nullptr);

    if (Palette) {
        png_colorp Colors = nullptr;
        int ColorCount = 0;
        png_get_PLTE(Png, Info, &Colors, &ColorCount);
        const size_t Count = size_t(Width) * Height;
        for (size_t i = 0; i < Count; i++) {
            const int Index = Buffers->Indices[i];
            unsigned char *Out = Image->Pixels + i * 3;
            if (Index < ColorCount) {
                Out[0] = Colors[Index].red;
                Out[1] = Colors[Index].green;
                Out[2] = Colors[Index].blue;
            } else {
                Out[0] = Out[1] = Out[2] = 0; // an index past the palette reads black
            }
        }
    }
    png_destroy_read_struct(&Png, &Info, nullptr);
    return true;
}

// Encodes Image, handing the file's bytes in order to Write with Output.
bool EncodePng(const cImage &Image, void *Output, png_rw_ptr Write) {
    png_structp Png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, user_error, user_warning);
    if (Png == nullptr) {
        return false;
    }
    png_infop Info = png_create_info_struct(Png);
    if (Info == nullptr) {
        png_destroy_write_struct(&Png, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(Png))) {
        png_destroy_write_struct(&Png, &Info);
        return false;
    }
    png_set_write_fn(Png, Output, Write, user_flush_data);
    static const int ColorTypes[4] = {PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_COLOR_TYPE_RGB,
                                      PNG_COLOR_TYPE_RGB_ALPHA};
    const bool Wide = Image.Format >= cFormat::R16;
    const int Channels = cFormat::ChannelCount(Image.Format);
    png_set_IHDR(Png, Info, static_cast<png_uint_32>(Image.Width), static_cast<png_uint_32>(Image.Height),
                 Wide ? 16 : 8, ColorTypes[Channels - 1], PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(Png, Info);
    if (Wide) {
        png_set_swap(Png); // the image's samples are little-endian, the file's big-endian
    }
    const int64_t RowSize = Image.GetRowSize(0);
    for (int r = Image.Height - 1; r >= 0; r--) {
        png_write_row(Png, Image.Pixels + RowSize * r);
    }
    png_write_end(Png, Info);
    png_destroy_write_struct(&Png, &Info);
    return true;
}

} // namespace

static bool DecodeUnguarded(const cFile &File, cImage *Image) {
    if (Image == nullptr) {
        return false;
    }
    Image->Free();
    const int Position = File.GetPosition();
    if (File.GetBytes() == nullptr || File.GetSize() - Position < SignatureSize) {
        return false;
    }
    ReadState State = {File.GetBytes() + Position, static_cast<size_t>(File.GetSize() - Position), 0};
    if (png_sig_cmp(State.Bytes, 0, SignatureSize) != 0) {
        return false;
    }
    if (!ChunksFitTheFile(State)) {
        return false;
    }
    State.Position = SignatureSize;
    DecodeBuffers Buffers;
    const bool Done = DecodePng(&State, Image, &Buffers);
    delete[] Buffers.Rows;
    delete[] Buffers.Indices;
    File.SetPosition(Position + static_cast<int>(State.Position));
    return Done;
}

static bool Encodable(const cImage &Image) {
    return !Image.IsEmpty() && Image.Format >= cFormat::R8 && Image.Format <= cFormat::Rgba16;
}

static bool EncodeUnguarded(const cImage &Image, cFile *File) {
    if (File == nullptr || !Encodable(Image)) {
        return false;
    }
    cList<unsigned char> Output;
    if (!EncodePng(Image, &Output, user_write_data)) {
        return false;
    }
    File->WriteBytes(Output.ToPtr(), Output.Count());
    return true;
}

bool cCodecPng::Decode(const cFile &File, cImage *Image) { return DecodeGuarded(DecodeUnguarded, File, Image); }

bool cCodecPng::Encode(const cImage &Image, cFile *File) { return EncodeGuarded(EncodeUnguarded, Image, File); }

bool cCodecPng::EncodeTo(const cImage &Image, cFileWriter *Writer) {
    return FalseOnBadAlloc("Can't encode image",
                           [&] { return Writer != nullptr && Encodable(Image) && EncodePng(Image, Writer, user_write_file); });
}

} // namespace comms
