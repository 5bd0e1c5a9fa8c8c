/*
 * Runs libjpeg entirely in memory. For decoding, a source manager offers the rest of the file as
 * one block; for encoding, a destination manager collects output in a fixed buffer and empties it
 * into a list. Library errors jump back into DecodeJpeg or EncodeJpeg, which clean up and return
 * false, so objects with destructors are kept in their callers. The library works from the top row
 * down while images keep row 0 at the bottom, so both directions count rows backwards.
 */
#include "comms/image/cCodecJpeg.h"

#include "comms/core/cFile.h"
#include "comms/image/CodecGuard.h"
#include "comms/image/CodecLimits.h"
#include "comms/image/cImage.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>

#include <jpeglib.h>

namespace comms {

// Shared by all encodes and read anew by each; libjpeg brings values outside 1 to 100 into that
// range.
int cCodecJpeg::Quality = 92;

namespace {

const int SaveBufferSize = 65535;

// Library errors jump back to the codec instead of exiting the program. Between the
// setjmp and any library call only plain data lives on the stack, so the jump skips no
// destructor.
struct ErrorJump {
    // Must stay the first member: the library only knows the jpeg_error_mgr, and ErrorExit casts
    // its address back to the whole ErrorJump.
    jpeg_error_mgr Manager;
    jmp_buf Jump;
};

void ErrorExit(j_common_ptr Info) {
    longjmp(reinterpret_cast<ErrorJump *>(Info->err)->Jump, 1);
}

// Warnings of damaged data are not reported one by one; the decode's answer says enough.
void OutputMessage(j_common_ptr) {}

struct MemorySource {
    // First member for the same reason, as FillInputBuffer casts Info->src back to MemorySource.
    jpeg_source_mgr Manager;
    // Set once the library asks for more than the file holds; DecodeJpeg then rejects the picture
    // even if the library finished it.
    bool RanDry;
};

const JOCTET EndOfImage[2] = {0xFF, JPEG_EOI};

void InitSource(j_decompress_ptr) {}

// All bytes were handed over at the start; asking for more means the file is truncated.
// An end-of-image marker lets the library finish instead of waiting for bytes.
boolean FillInputBuffer(j_decompress_ptr Info) {
    MemorySource *Source = reinterpret_cast<MemorySource *>(Info->src);
    Source->RanDry = true;
    Source->Manager.next_input_byte = EndOfImage;
    Source->Manager.bytes_in_buffer = 2;
    return TRUE;
}

void SkipInputData(j_decompress_ptr Info, long Count) {
    if (Count <= 0) {
        return;
    }
    jpeg_source_mgr *Source = Info->src;
    // A skip may run past the end of the data. With 10 bytes left and Count 25, the first pass
    // leaves 15, and each refill then supplies 2 marker bytes until the rest fits. Such a skip
    // also sets RanDry, so the loop ends but the decode fails.
    while (Count > static_cast<long>(Source->bytes_in_buffer)) {
        Count -= static_cast<long>(Source->bytes_in_buffer);
        FillInputBuffer(Info);
    }
    Source->next_input_byte += Count;
    Source->bytes_in_buffer -= static_cast<size_t>(Count);
}

void TermSource(j_decompress_ptr) {}

struct MemoryDestination {
    jpeg_destination_mgr Manager;
    JOCTET *Buffer;
    cList<unsigned char> *Output;
};

void InitDestination(j_compress_ptr) {}

boolean EmptyOutputBuffer(j_compress_ptr Info) {
    MemoryDestination *Dest = reinterpret_cast<MemoryDestination *>(Info->dest);
    // The library calls this when the buffer is full and expects all of it to be taken, so the
    // fixed size is used and not free_in_buffer.
    Dest->Output->AddRange(Dest->Buffer, SaveBufferSize);
    Dest->Manager.next_output_byte = Dest->Buffer;
    Dest->Manager.free_in_buffer = SaveBufferSize;
    return TRUE;
}

void TermDestination(j_compress_ptr Info) {
    MemoryDestination *Dest = reinterpret_cast<MemoryDestination *>(Info->dest);
    // Only the used part is appended: with 65000 bytes still free, that is 535.
    Dest->Output->AddRange(Dest->Buffer, SaveBufferSize - static_cast<int>(Dest->Manager.free_in_buffer));
}

bool DecodeJpeg(const unsigned char *Bytes, size_t Size, cImage *Image) {
    jpeg_decompress_struct Info;
    ErrorJump Error;
    MemorySource Source;
    std::memset(&Source, 0, sizeof(Source));
    // The handler and the jump point must be in place before jpeg_create_decompress, which can
    // already report an error.
    Info.err = jpeg_std_error(&Error.Manager);
    Error.Manager.error_exit = ErrorExit;
    Error.Manager.output_message = OutputMessage;
    if (setjmp(Error.Jump)) {
        jpeg_destroy_decompress(&Info);
        Image->Free();
        return false;
    }
    jpeg_create_decompress(&Info);
    Source.Manager.init_source = InitSource;
    Source.Manager.fill_input_buffer = FillInputBuffer;
    Source.Manager.skip_input_data = SkipInputData;
    Source.Manager.resync_to_restart = jpeg_resync_to_restart;
    Source.Manager.term_source = TermSource;
    Source.Manager.next_input_byte = Bytes;
    Source.Manager.bytes_in_buffer = Size;
    Info.src = &Source.Manager;

    jpeg_read_header(&Info, TRUE);
    const int Components = Info.num_components;
    cFormat::Enum Format = Components == 1 ? cFormat::R8 : Components == 3 ? cFormat::Rgb8
                         : Components == 4 ? cFormat::Rgba8 : cFormat::None;
    // Computed in 64 bits from the header alone, so an implausible size is turned down before
    // decompression starts or the image is allocated.
    const int64_t Promised = int64_t(Info.image_width) * Info.image_height * (Components > 0 ? Components : 1);
    if (Format == cFormat::None || !DecodedSizePlausible(Promised, static_cast<int64_t>(Size))) {
        jpeg_destroy_decompress(&Info);
        return false;
    }
    jpeg_start_decompress(&Info);
    const int Width = static_cast<int>(Info.output_width);
    const int Height = static_cast<int>(Info.output_height);
    // Rows are written straight into the image, so the library's bytes per pixel must equal those
    // of Format, or a row would overrun its place.
    if (Info.output_components != Components || !Image->Create(Format, Width, Height, 1, 1)) {
        jpeg_destroy_decompress(&Info);
        Image->Free();
        return false;
    }
    const int64_t RowSize = Image->GetRowSize(0);
    while (Info.output_scanline < Info.output_height) {
        // The library counts from the top: with a height of 4, scanline 0 goes to image row 3.
        JSAMPROW Row = Image->Pixels + RowSize * (Height - 1 - static_cast<int>(Info.output_scanline));
        jpeg_read_scanlines(&Info, &Row, 1);
    }
    jpeg_finish_decompress(&Info);
    jpeg_destroy_decompress(&Info);
    // The substituted end marker lets a truncated file decode without an error, so the shortage is
    // checked here and the partial picture dropped.
    if (Source.RanDry) {
        Image->Free();
        return false;
    }
    return true;
}

// Buffer belongs to the caller and outlives a jump. After a failure Output may hold part of a
// file, so its content counts only when the result is true.
bool EncodeJpeg(const cImage &Image, unsigned char *Buffer, cList<unsigned char> *Output) {
    jpeg_compress_struct Info;
    ErrorJump Error;
    MemoryDestination Dest;
    std::memset(&Dest, 0, sizeof(Dest));
    Info.err = jpeg_std_error(&Error.Manager);
    Error.Manager.error_exit = ErrorExit;
    Error.Manager.output_message = OutputMessage;
    if (setjmp(Error.Jump)) {
        jpeg_destroy_compress(&Info);
        return false;
    }
    jpeg_create_compress(&Info);
    const int Channels = cFormat::ChannelCount(Image.Format);
    // Has to be set before jpeg_set_defaults, which derives the file's colour space from it.
    Info.in_color_space = Channels == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&Info);
    Info.input_components = Channels;
    Info.num_components = Channels;
    Info.image_width = static_cast<JDIMENSION>(Image.Width);
    Info.image_height = static_cast<JDIMENSION>(Image.Height);
    Info.data_precision = 8;
    Info.input_gamma = 1.0;
    // Comes after jpeg_set_defaults, which would otherwise replace the tables with those of its
    // own default quality.
    jpeg_set_quality(&Info, cCodecJpeg::Quality, FALSE);

    Dest.Manager.init_destination = InitDestination;
    Dest.Manager.empty_output_buffer = EmptyOutputBuffer;
    Dest.Manager.term_destination = TermDestination;
    // The buffer is made ready here, which is why InitDestination has nothing to do.
    Dest.Manager.next_output_byte = Buffer;
    Dest.Manager.free_in_buffer = SaveBufferSize;
    Dest.Buffer = Buffer;
    Dest.Output = Output;
    Info.dest = &Dest.Manager;

    jpeg_start_compress(&Info, TRUE);
    const int64_t RowSize = Image.GetRowSize(0);
    while (Info.next_scanline < Info.image_height) {
        JSAMPROW Row = Image.Pixels + RowSize * (Image.Height - 1 - static_cast<int>(Info.next_scanline));
        jpeg_write_scanlines(&Info, &Row, 1);
    }
    // Calls TermDestination, which appends the last partly filled buffer; without it the end of
    // the file would be lost.
    jpeg_finish_compress(&Info);
    jpeg_destroy_compress(&Info);
    return true;
}

} // namespace

static bool DecodeUnguarded(const cFile &File, cImage *Image) {
    if (Image == nullptr) {
        return false;
    }
    Image->Free();
    const int Position = File.GetPosition();
    // Nothing left to read counts as failure, and the subtraction below is sure to be positive
    // before it becomes a size_t.
    if (File.GetBytes() == nullptr || Position >= File.GetSize()) {
        return false;
    }
    return DecodeJpeg(File.GetBytes() + Position, static_cast<size_t>(File.GetSize() - Position), Image);
}

static bool EncodeUnguarded(const cImage &Image, cFile *File) {
    if (File == nullptr || Image.IsEmpty() || (Image.Format != cFormat::R8 && Image.Format != cFormat::Rgb8)) {
        return false;
    }
    unsigned char *Buffer = new (std::nothrow) unsigned char[SaveBufferSize];
    if (Buffer == nullptr) {
        return false;
    }
    cList<unsigned char> Output;
    const bool Done = EncodeJpeg(Image, Buffer, &Output);
    // Reached on success and failure alike, because a library error is caught inside EncodeJpeg
    // and comes back as an ordinary return.
    delete[] Buffer;
    // File receives the bytes in one write after success, so a failed encode leaves nothing behind
    // in it.
    if (Done) {
        File->WriteBytes(Output.ToPtr(), Output.Count());
    }
    return Done;
}

bool cCodecJpeg::Decode(const cFile &File, cImage *Image) { return DecodeGuarded(DecodeUnguarded, File, Image); }

bool cCodecJpeg::Encode(const cImage &Image, cFile *File) { return EncodeGuarded(EncodeUnguarded, Image, File); }

} // namespace comms
