#include "comms/image/cCodecPng.h"

#include "comms/core/cCpu.h"
#include "comms/core/cFile.h"
#include "comms/core/cThreadStart.h"
#include "comms/image/CodecGuard.h"
#include "comms/image/CodecLimits.h"
#include "comms/image/cFileWriter.h"
#include "comms/image/cImage.h"
#include "comms/image/cLazyDeflate.h"

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include <png.h>
#include <zlib.h>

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

// Appends to a cList<unsigned char>; false past 2 GB or without memory.
bool PutInList(void *Output, const unsigned char *Data, size_t Count) {
    cList<unsigned char> *List = static_cast<cList<unsigned char> *>(Output);
    const int Before = List->Count();
    if (Count > 0x7FFFFFFF - static_cast<size_t>(Before)) {
        return false;
    }
    List->AddRange(Data, static_cast<int>(Count));
    return List->Count() == Before + static_cast<int>(Count);
}

void user_write_data(png_structp Png, png_bytep Data, png_size_t Count) {
    if (!PutInList(png_get_io_ptr(Png), Data, Count)) {
        png_error(Png, "too large or out of memory");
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

// Where the encoder puts the file's bytes, in order; false once a write failed.
struct PngSink {
    void *Output;
    bool (*Put)(void *Output, const unsigned char *Data, size_t Count);
};

bool PutInFile(void *Output, const unsigned char *Data, size_t Count) {
    return static_cast<cFileWriter *>(Output)->WriteBytes(Data, Count);
}

void PutBigEndian(unsigned char *Out, uint32_t Value) {
    Out[0] = static_cast<unsigned char>(Value >> 24);
    Out[1] = static_cast<unsigned char>(Value >> 16);
    Out[2] = static_cast<unsigned char>(Value >> 8);
    Out[3] = static_cast<unsigned char>(Value);
}

bool PutChunk(const PngSink &Sink, const char *Type, const unsigned char *Data, size_t Count) {
    unsigned char Head[8];
    PutBigEndian(Head, static_cast<uint32_t>(Count));
    std::memcpy(Head + 4, Type, 4);
    uLong Crc = crc32(crc32(0, nullptr, 0), Head + 4, 4);
    if (Count > 0) {
        Crc = crc32_z(Crc, Data, Count);
    }
    unsigned char Tail[4];
    PutBigEndian(Tail, static_cast<uint32_t>(Crc));
    return Sink.Put(Sink.Output, Head, 8) && (Count == 0 || Sink.Put(Sink.Output, Data, Count)) &&
           Sink.Put(Sink.Output, Tail, 4);
}

// The signature and IHDR chunk, as libpng writes them, into Header.
bool PngHeader(const cImage &Image, cList<unsigned char> *Header) {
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
    png_set_write_fn(Png, Header, user_write_data, user_flush_data);
    static const int ColorTypes[4] = {PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_COLOR_TYPE_RGB,
                                      PNG_COLOR_TYPE_RGB_ALPHA};
    png_set_IHDR(Png, Info, static_cast<png_uint_32>(Image.Width), static_cast<png_uint_32>(Image.Height),
                 Image.Format >= cFormat::R16 ? 16 : 8, ColorTypes[cFormat::ChannelCount(Image.Format) - 1],
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(Png, Info);
    png_destroy_write_struct(&Png, &Info);
    return true;
}

enum : unsigned { FilterNone = 1, FilterSub = 2, FilterUp = 4, FilterAvg = 8, FilterPaeth = 16 };

// The picture's rows as the file stores them: top row first, samples big-endian, each row
// led by the filter libpng's default heuristic picks (the least sum of the bytes read as
// signed distances from zero; ties go to the earlier filter).
struct PngRows {
    const cImage *Image;
    size_t RowBytes; // without the filter byte
    size_t Bpp;      // bytes per pixel, the filters' left neighbour
    bool Wide;
    unsigned Filters; // those libpng allows for the picture's size

    explicit PngRows(const cImage &Picture)
        : Image(&Picture), RowBytes(static_cast<size_t>(Picture.GetRowSize(0))),
          Bpp(static_cast<size_t>(cFormat::BytesPerPixel(Picture.Format))), Wide(Picture.Format >= cFormat::R16) {
        Filters = FilterNone | FilterSub | FilterUp | FilterAvg | FilterPaeth;
        if (Picture.Height == 1) {
            Filters &= ~(FilterUp | FilterAvg | FilterPaeth);
        }
        if (Picture.Width == 1) {
            Filters &= ~(FilterSub | FilterAvg | FilterPaeth);
        }
    }

    // Row y of the file (counted from the top) in file byte order: the image's own row,
    // or one swapped into Scratch (RowBytes).
    const unsigned char *Source(int y, unsigned char *Scratch) const {
        const unsigned char *Row = Image->Pixels + static_cast<size_t>(Image->Height - 1 - y) * RowBytes;
        if (!Wide) {
            return Row;
        }
        for (size_t i = 0; i < RowBytes; i += 2) {
            Scratch[i] = Row[i + 1];
            Scratch[i + 1] = Row[i];
        }
        return Scratch;
    }

    // Writes the filter byte and the filtered row y to Out (RowBytes + 1); Scratch holds
    // 3 * RowBytes. Rows above the picture are taken as zero.
    void Filter(int y, unsigned char *Out, unsigned char *Scratch) const {
        const size_t n = RowBytes;
        const unsigned char *r = Source(y, Scratch);
        const unsigned char *p = y > 0 ? Source(y - 1, Scratch + n) : nullptr;
        unsigned char *t = Scratch + 2 * n;
        if (p == nullptr) {
            std::memset(Scratch + n, 0, n);
            p = Scratch + n;
        }
        auto Cost = [](unsigned v) { return size_t(v < 128 ? v : 256 - v); };
        unsigned Best = FilterNone;
        if (Filters == FilterNone) {
            Out[0] = 0;
            std::memcpy(Out + 1, r, n);
            return;
        }
        size_t Least = 0;
        for (size_t i = 0; i < n; i++) {
            Least += Cost(r[i]);
        }
        // Each candidate is built in t; the best so far is kept in Out.
        auto Try = [&](unsigned Kind, unsigned char Code) {
            size_t Sum = 0;
            for (size_t i = 0; i < n; i++) {
                Sum += Cost(t[i]);
            }
            if (Sum < Least) {
                Least = Sum;
                Best = Kind;
                Out[0] = Code;
                std::memcpy(Out + 1, t, n);
            }
        };
        // The first pixel has no left neighbour (taken as zero); the loops after it vectorise.
        const size_t Left = std::min(Bpp, n);
        if (Filters & FilterSub) {
            std::memcpy(t, r, Left);
            for (size_t i = Left; i < n; i++) {
                t[i] = static_cast<unsigned char>(r[i] - r[i - Bpp]);
            }
            Try(FilterSub, 1);
        }
        if (Filters & FilterUp) {
            for (size_t i = 0; i < n; i++) {
                t[i] = static_cast<unsigned char>(r[i] - p[i]);
            }
            Try(FilterUp, 2);
        }
        if (Filters & FilterAvg) {
            for (size_t i = 0; i < Left; i++) {
                t[i] = static_cast<unsigned char>(r[i] - p[i] / 2);
            }
            for (size_t i = Left; i < n; i++) {
                t[i] = static_cast<unsigned char>(r[i] - (r[i - Bpp] + p[i]) / 2);
            }
            Try(FilterAvg, 3);
        }
        if (Filters & FilterPaeth) {
            for (size_t i = 0; i < Left; i++) {
                t[i] = static_cast<unsigned char>(r[i] - p[i]);
            }
            for (size_t i = Left; i < n; i++) {
                const int a = r[i - Bpp];
                const int b = p[i];
                const int c = p[i - Bpp];
                const int pa = std::abs(b - c);
                const int pb = std::abs(a - c);
                const int pc = std::abs(a + b - 2 * c);
                const int Predicted = (pa <= pb && pa <= pc) ? a : (pb <= pc) ? b : c;
                t[i] = static_cast<unsigned char>(r[i] - Predicted);
            }
            Try(FilterPaeth, 4);
        }
        if (Best == FilterNone) {
            Out[0] = 0;
            std::memcpy(Out + 1, r, n);
        }
    }
};

// One zlib stream cut into IDAT chunks exactly as libpng does with its defaults: the same
// deflate parameters (the window shrunk for small pictures, the header's window field
// lowered to the data's size), one deflate call per row and a chunk whenever its 8 KB
// buffer fills, so the file keeps the bytes libpng gives it.
class IdatStream {
public:
    explicit IdatStream(const PngSink &Sink) : m_Sink(Sink) {}
    ~IdatStream() {
        if (m_Open) {
            deflateEnd(&m_Z);
        }
    }
    IdatStream(const IdatStream &) = delete;
    IdatStream &operator=(const IdatStream &) = delete;

    bool Open(const PngRows &Rows) {
        const uint32_t Height = static_cast<uint32_t>(Rows.Image->Height);
        m_DataSize = Rows.RowBytes < 32768 && Height < 32768 ? (Rows.RowBytes + 1) * Height : 0xffffffffu;
        int WindowBits = 15;
        if (m_DataSize <= 16384) {
            unsigned Half = 1u << (WindowBits - 1);
            while (m_DataSize + 262 <= Half) {
                Half >>= 1;
                --WindowBits;
            }
        }
        const int Strategy = Rows.Filters != FilterNone ? Z_FILTERED : Z_DEFAULT_STRATEGY;
        const unsigned Cores = unsigned(UsableCpus());
        if (WindowBits == 15 && m_DataSize >= LazyMin && m_DataSize <= LazyMax && Cores > 1) {
            try {
                m_Lazy.reset(new cLazyDeflate(m_DataSize, Rows.RowBytes + 1, Strategy == Z_FILTERED,
                                              int(std::min(Cores - 1, 15u))));
                return true;
            } catch (const std::bad_alloc &) {
                // No room for the copy of the rows: zlib alone needs far less.
            }
        }
        std::memset(&m_Z, 0, sizeof m_Z);
        if (deflateInit2(&m_Z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, WindowBits, 8, Strategy) != Z_OK) {
            return false;
        }
        m_Open = true;
        m_Z.next_out = m_Buffer;
        m_Z.avail_out = sizeof m_Buffer;
        return true;
    }

    // Compresses one filtered row; Finish (Row null) ends the stream.
    bool Put(const unsigned char *Row, size_t Count) {
        return m_Lazy ? m_Lazy->Put(Row, Count) : Deflate(Row, Count, Z_NO_FLUSH);
    }
    bool Finish() {
        if (!m_Lazy) {
            return Deflate(nullptr, 0, Z_FINISH);
        }
        std::vector<unsigned char> Stream;
        if (!m_Lazy->Finish(&Stream)) {
            return false;
        }
        for (size_t At = 0; At < Stream.size(); At += sizeof m_Buffer) {
            if (!PutChunk(m_Sink, "IDAT", Stream.data() + At, std::min(sizeof m_Buffer, Stream.size() - At))) {
                return false;
            }
        }
        return true;
    }

private:
    // Large pictures take the same bytes from the threaded encoder; it keeps all the filtered
    // rows, hence the upper bound.
    static constexpr size_t LazyMin = size_t(1) << 20;
    static constexpr size_t LazyMax = size_t(1) << 30;

    bool Deflate(const unsigned char *Input, size_t Count, int Flush) {
        m_Z.next_in = const_cast<Bytef *>(Input);
        for (;;) {
            const uInt Avail = Count > UINT_MAX ? UINT_MAX : static_cast<uInt>(Count);
            m_Z.avail_in = Avail;
            Count -= Avail;
            const int Ret = deflate(&m_Z, Count > 0 ? Z_NO_FLUSH : Flush);
            Count += m_Z.avail_in;
            m_Z.avail_in = 0;
            if (m_Z.avail_out == 0) {
                if (!PutIdat(sizeof m_Buffer)) {
                    return false;
                }
                if (Ret == Z_OK && Flush != Z_NO_FLUSH) {
                    continue;
                }
            }
            if (Ret == Z_OK) {
                if (Count == 0) {
                    return Flush == Z_NO_FLUSH;
                }
            } else if (Ret == Z_STREAM_END && Flush == Z_FINISH) {
                return PutIdat(sizeof m_Buffer - m_Z.avail_out);
            } else {
                return false;
            }
        }
    }

    bool PutIdat(size_t Size) {
        if (m_First) {
            LowerWindowField();
            m_First = false;
        }
        m_Z.next_out = m_Buffer;
        m_Z.avail_out = sizeof m_Buffer;
        return Size == 0 || PutChunk(m_Sink, "IDAT", m_Buffer, Size);
    }

    // The zlib header names the smallest window that holds all of a small picture's data.
    void LowerWindowField() {
        if (m_DataSize > 16384) {
            return;
        }
        unsigned Cmf = m_Buffer[0];
        if ((Cmf & 0x0f) != 8 || (Cmf & 0xf0) > 0x70) {
            return;
        }
        unsigned Info = Cmf >> 4;
        unsigned Half = 1u << (Info + 7);
        if (m_DataSize > Half) {
            return;
        }
        do {
            Half >>= 1;
            --Info;
        } while (Info > 0 && m_DataSize <= Half);
        Cmf = (Cmf & 0x0f) | (Info << 4);
        m_Buffer[0] = static_cast<unsigned char>(Cmf);
        unsigned Flags = m_Buffer[1] & 0xe0;
        Flags += 0x1f - ((Cmf << 8) + Flags) % 0x1f;
        m_Buffer[1] = static_cast<unsigned char>(Flags);
    }

    PngSink m_Sink;
    z_stream m_Z;
    bool m_Open = false;
    bool m_First = true;
    std::unique_ptr<cLazyDeflate> m_Lazy;
    size_t m_DataSize = 0;
    unsigned char m_Buffer[8192];
};

// Filtering runs on worker threads a few bands of rows ahead of the one deflate stream,
// which has to take the rows in order on this thread.
class BandPipeline {
public:
    BandPipeline(const PngRows &Rows, int Height)
        : m_Rows(Rows), m_Height(Height),
          m_BandRows(static_cast<int>(std::max<size_t>(1, (size_t(256) << 10) / (Rows.RowBytes + 1)))) {
        m_Bands = (Height + m_BandRows - 1) / m_BandRows;
        const unsigned Cores = unsigned(UsableCpus());
        const int Workers = std::min({Cores > 1 ? int(Cores) - 1 : 0, MaxWorkers, m_Bands - 1});
        m_Slots = std::max(1, 2 * Workers + 1);
        const size_t SlotBytes = static_cast<size_t>(m_BandRows) * (Rows.RowBytes + 1);
        m_Buffer.reset(new unsigned char[SlotBytes * m_Slots]);
        m_SlotBand.assign(static_cast<size_t>(m_Slots), -1);
        m_Scratch.reset(new unsigned char[3 * Rows.RowBytes * static_cast<size_t>(Workers + 1)]);
        m_Threads.reserve(static_cast<size_t>(std::max(Workers, 0)));
        for (int i = 0; i < Workers; i++) {
            std::thread Worker =
                comms::StartThread([this, i] { Work(m_Scratch.get() + 3 * m_Rows.RowBytes * size_t(i + 1)); });
            if (!Worker.joinable()) {
                break; // fewer helpers; this thread filters what none takes
            }
            m_Threads.push_back(std::move(Worker));
        }
    }

    ~BandPipeline() {
        {
            std::lock_guard<std::mutex> Lock(m_Mutex);
            m_Stop = true;
        }
        m_Changed.notify_all();
        for (std::thread &t : m_Threads) {
            t.join();
        }
    }

    BandPipeline(const BandPipeline &) = delete;
    BandPipeline &operator=(const BandPipeline &) = delete;

    // Hands every filtered row to Stream in order.
    bool Run(IdatStream *Stream) {
        for (int b = 0; b < m_Bands; b++) {
            if (m_Threads.empty()) {
                FilterBand(b, m_Scratch.get());
            } else {
                std::unique_lock<std::mutex> Lock(m_Mutex);
                m_Changed.wait(Lock, [&] { return m_SlotBand[size_t(b % m_Slots)] == b; });
            }
            const unsigned char *Band = Slot(b);
            const int Count = std::min(m_BandRows, m_Height - b * m_BandRows);
            for (int r = 0; r < Count; r++) {
                if (!Stream->Put(Band + size_t(r) * (m_Rows.RowBytes + 1), m_Rows.RowBytes + 1)) {
                    return false;
                }
            }
            {
                std::lock_guard<std::mutex> Lock(m_Mutex);
                m_Consumed = b + 1;
            }
            m_Changed.notify_all();
        }
        return true;
    }

private:
    // Filtering takes a tenth of the time deflate does: two helpers keep well ahead of it
    // also on a busy machine.
    static constexpr int MaxWorkers = 2;

    unsigned char *Slot(int Band) const {
        return m_Buffer.get() + size_t(Band % m_Slots) * size_t(m_BandRows) * (m_Rows.RowBytes + 1);
    }

    void FilterBand(int Band, unsigned char *Scratch) const {
        unsigned char *Out = Slot(Band);
        const int First = Band * m_BandRows;
        const int Last = std::min(m_Height, First + m_BandRows);
        for (int y = First; y < Last; y++, Out += m_Rows.RowBytes + 1) {
            m_Rows.Filter(y, Out, Scratch);
        }
    }

    void Work(unsigned char *Scratch) {
        for (;;) {
            int Band;
            {
                std::unique_lock<std::mutex> Lock(m_Mutex);
                m_Changed.wait(Lock, [&] { return m_Stop || m_Next >= m_Bands || m_Next - m_Consumed < m_Slots; });
                if (m_Stop || m_Next >= m_Bands) {
                    return;
                }
                Band = m_Next++;
            }
            FilterBand(Band, Scratch);
            {
                std::lock_guard<std::mutex> Lock(m_Mutex);
                m_SlotBand[size_t(Band % m_Slots)] = Band;
            }
            m_Changed.notify_all();
        }
    }

    const PngRows &m_Rows;
    const int m_Height;
    const int m_BandRows;
    int m_Bands = 0;
    int m_Slots = 1;
    std::unique_ptr<unsigned char[]> m_Buffer;
    std::unique_ptr<unsigned char[]> m_Scratch;
    std::vector<int> m_SlotBand; // the band each slot holds filtered, -1 for none yet
    std::vector<std::thread> m_Threads;
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    int m_Next = 0;     // the next band a worker takes
    int m_Consumed = 0; // bands handed to the stream
    bool m_Stop = false;
};

// Encodes Image into the file's bytes, handed in order to Sink.
bool EncodePng(const cImage &Image, const PngSink &Sink) {
    cList<unsigned char> Header;
    if (!PngHeader(Image, &Header) || !Sink.Put(Sink.Output, Header.ToPtr(), static_cast<size_t>(Header.Count()))) {
        return false;
    }
    const PngRows Rows(Image);
    IdatStream Stream(Sink);
    if (!Stream.Open(Rows)) {
        return false;
    }
    {
        BandPipeline Pipeline(Rows, Image.Height);
        if (!Pipeline.Run(&Stream)) {
            return false;
        }
    }
    return Stream.Finish() && PutChunk(Sink, "IEND", nullptr, 0);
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
    if (!EncodePng(Image, PngSink{&Output, PutInList})) {
        return false;
    }
    File->WriteBytes(Output.ToPtr(), Output.Count());
    return true;
}

bool cCodecPng::Decode(const cFile &File, cImage *Image) { return DecodeGuarded(DecodeUnguarded, File, Image); }

bool cCodecPng::Encode(const cImage &Image, cFile *File) { return EncodeGuarded(EncodeUnguarded, Image, File); }

bool cCodecPng::EncodeTo(const cImage &Image, cFileWriter *Writer) {
    return FalseOnBadAlloc("Can't encode image",
                           [&] { return Writer != nullptr && Encodable(Image) && EncodePng(Image, PngSink{Writer, PutInFile}); });
}

} // namespace comms
