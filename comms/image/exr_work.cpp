#include "comms/image/exr_work.h"

#include "comms/core/cCpu.h"
#include "comms/core/cCoreHooks.h"
#include "comms/core/cThreadStart.h"
#include "comms/image/CodecFiles.h"
#include "comms/image/CodecLimits.h"
#include "comms/image/cFileWriter.h"

#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfInputFile.h>
#include <OpenEXR/ImfOutputFile.h>
#include <OpenEXR/ImfStdIO.h>
#include <OpenEXR/ImfThreading.h>

namespace {

const int MaxSide = 1 << 16;

void CopyName(char (&Target)[64], const char *Name) {
    std::strncpy(Target, Name != nullptr ? Name : "", sizeof Target - 1);
    Target[sizeof Target - 1] = 0;
}

uint32_t Get32(const unsigned char *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The width the library reads for a fixed-width attribute type whatever size the file
// declares, or 0 for a type read by its declared size or by rules of its own.
uint32_t FixedWidth(const char *Type) {
    static const struct {
        const char *Name;
        uint32_t Width;
    } Types[] = {{"box2i", 16},   {"box2f", 16},   {"chromaticities", 32}, {"compression", 1},
                 {"double", 8},   {"envmap", 1},   {"float", 4},           {"int", 4},
                 {"keycode", 28}, {"lineOrder", 1}, {"m33f", 36},         {"m33d", 72},
                 {"m44f", 64},    {"m44d", 128},   {"rational", 8},        {"tiledesc", 9},
                 {"timecode", 8}, {"v2i", 8},      {"v2f", 8},             {"v2d", 16},
                 {"v3i", 12},     {"v3f", 12},     {"v3d", 24},            {"deepImageState", 1}};
    for (const auto &Each : Types) {
        if (std::strcmp(Each.Name, Type) == 0) {
            return Each.Width;
        }
    }
    return 0;
}

// Whether the Length bytes of a typed attribute hold exactly what the library will read
// from them: it parses these types by their own rules and allocates what the content
// claims (a preview's pixels, a string vector's strings) before it looks at the size.
bool AttributeFits(const char *Type, const unsigned char *Value, uint32_t Length) {
    const uint32_t Width = FixedWidth(Type);
    if (Width != 0) {
        return Length == Width;
    }
    if (std::strcmp(Type, "chlist") == 0) {
        // Entries of a name (1 to 255 bytes and its end) and 16 bytes, ended by an empty name.
        uint32_t At = 0;
        for (;;) {
            uint32_t n = 0;
            while (At + n < Length && Value[At + n] != 0) {
                n++;
            }
            if (At + n >= Length || n > 255) {
                return false;
            }
            if (n == 0) {
                return At + 1 == Length;
            }
            At += n + 1;
            if (Length - At < 16) {
                return false;
            }
            At += 16;
        }
    }
    if (std::strcmp(Type, "stringvector") == 0) {
        for (uint32_t At = 0; At < Length;) {
            if (Length - At < 4) {
                return false;
            }
            const uint32_t n = Get32(Value + At);
            At += 4;
            if (n > Length - At) {
                return false;
            }
            At += n;
        }
        return true;
    }
    if (std::strcmp(Type, "preview") == 0) {
        if (Length < 8) {
            return false;
        }
        const uint64_t Pixels = uint64_t(Get32(Value)) * Get32(Value + 4);
        return Pixels * 4 == Length - 8;
    }
    if (std::strcmp(Type, "floatvector") == 0) {
        return Length % 4 == 0;
    }
    if (std::strcmp(Type, "idmanifest") == 0) {
        // The library reads an 8-byte size and then Length - 4 bytes, 4 past the attribute,
        // so what follows is read out of step (a size taken from text allocated 800 MB).
        return false;
    }
    return true; // strings and unknown types are read by their declared size
}

// Walks the header attributes of the bytes and checks that every attribute fits in what
// is left of the file and holds what the library will read from it. The library allocates
// what an attribute claims before reading it, so a damaged claim must be refused before
// the library sees it.
bool HeaderSizesFit(const unsigned char *Bytes, size_t Size) {
    if (Size < 8 || Bytes[0] != 0x76 || Bytes[1] != 0x2F || Bytes[2] != 0x31 || Bytes[3] != 0x01) {
        return false;
    }
    const bool MultiPart = (Bytes[5] & 0x10) != 0;
    size_t At = 8;
    auto ReadString = [&](size_t *Length) {
        size_t n = 0;
        while (At + n < Size && Bytes[At + n] != 0) {
            if (++n > 255) {
                return false;
            }
        }
        if (At + n >= Size) {
            return false;
        }
        *Length = n;
        At += n + 1;
        return true;
    };
    for (int Part = 0;; Part++) {
        size_t Attributes = 0;
        for (;;) {
            size_t Name, Type;
            if (!ReadString(&Name)) {
                return false;
            }
            if (Name == 0) {
                break;
            }
            const size_t TypeAt = At;
            if (!ReadString(&Type) || Size - At < 4) {
                return false;
            }
            const uint32_t Length = Get32(Bytes + At);
            At += 4;
            if (Length > Size - At ||
                !AttributeFits(reinterpret_cast<const char *>(Bytes + TypeAt), Bytes + At, Length)) {
                return false;
            }
            At += Length;
            Attributes++;
        }
        if (!MultiPart || Attributes == 0) {
            return true;
        }
    }
}

// Where the samples of each channel go: channel c's pixel (x, y) of the window at
// Base[c] + y * YStride + x * XStride bytes.
struct Layout {
    char *Base[EXR_io::MaxChannels];
    size_t XStride, YStride;
};
// Makes room for Count channels of Width x Height named Names; false when it cannot.
using Placement = std::function<bool(int Width, int Height, const char *const *Names, int Count, Layout *Where)>;

// Reads the channels named by the file (AllChannels) or the three colour channels from an
// opened file where Place puts them. Library exceptions pass through to the caller's catch.
bool ReadChannels(Imf::InputFile &File, size_t FileBytes, bool AllChannels, const Placement &Place) {
    const Imath::Box2i Window = File.header().dataWindow();
    const int64_t w = int64_t(Window.max.x) - Window.min.x + 1;
    const int64_t h = int64_t(Window.max.y) - Window.min.y + 1;
    if (w <= 0 || h <= 0 || w > 0x7FFFFFFF || h > 0x7FFFFFFF) {
        return false;
    }
    const Imf::ChannelList &Listed = File.header().channels();
    const char *Names[EXR_io::MaxChannels];
    int Count = 0;
    if (AllChannels) {
        for (Imf::ChannelList::ConstIterator i = Listed.begin(); i != Listed.end() && Count < EXR_io::MaxChannels; ++i) {
            Names[Count++] = i.name();
        }
    } else {
        static const char *Colour[3] = {"R", "G", "B"};
        static const char *Vector[3] = {"X", "Y", "Z"};
        for (int c = 0; c < 3; c++) {
            Names[Count++] = Listed.findChannel(Vector[c]) != nullptr ? Vector[c] : Colour[c];
        }
    }
    // Samples missing from the file are filled, so only a window far larger than the file
    // could hold is refused.
    if (!comms::DecodedSizePlausible(w * h * 4 * (Count > 0 ? Count : 1), static_cast<int64_t>(FileBytes))) {
        return false;
    }
    Layout Where;
    if (!Place(static_cast<int>(w), static_cast<int>(h), Names, Count, &Where)) {
        return false;
    }
    Imf::FrameBuffer Buffer;
    for (int c = 0; c < Count; c++) {
        // A name cut to 63 characters would not find the file's channel; read the full one.
        Buffer.insert(Names[c], Imf::Slice::Make(Imf::FLOAT, Where.Base[c], Window, Where.XStride, Where.YStride, 1, 1,
                                                 0.0));
    }
    File.setFrameBuffer(Buffer);
    File.readPixels(Window.min.y, Window.max.y);
    return true;
}

// The bytes of a file held in memory, handed to the library without a copy.
class MemoryStream : public Imf::IStream {
public:
    MemoryStream(const void *Bytes, size_t Size)
        : Imf::IStream("memory"), m_Bytes(static_cast<const char *>(Bytes)), m_Size(Size) {}
    bool isMemoryMapped() const override { return true; }
    bool read(char c[], int n) override {
        std::memcpy(c, Take(n), size_t(n));
        return m_Position < m_Size;
    }
    char *readMemoryMapped(int n) override { return const_cast<char *>(Take(n)); }
    uint64_t tellg() override { return m_Position; }
    void seekg(uint64_t Position) override { m_Position = Position; }

private:
    const char *Take(int n) {
        if (n < 0 || m_Position > m_Size || size_t(n) > m_Size - m_Position) {
            throw std::runtime_error("early end of file");
        }
        const char *p = m_Bytes + m_Position;
        m_Position += size_t(n);
        return p;
    }
    const char *m_Bytes;
    size_t m_Size;
    uint64_t m_Position = 0;
};

// The library compresses and expands blocks of lines on its worker threads, one per core;
// the pool is made once, before the first file.
void UseWorkerThreads() {
    static const bool Started = [] {
        try {
            const unsigned Cores = unsigned(comms::UsableCpus());
            if (Imf::globalThreadCount() == 0 && Cores > 1) {
                Imf::setGlobalThreadCount(static_cast<int>(Cores));
            }
        } catch (const std::exception &e) {
            comms::CoreWarning("EXR files are coded on one thread: %s", e.what());
        }
        return true;
    }();
    (void)Started;
}

// The library's output written straight to disk in large blocks.
class WriterStream : public Imf::OStream {
public:
    WriterStream(comms::cFileWriter *Writer, const char *Name) : Imf::OStream(Name), m_Writer(Writer) {}
    void write(const char c[], int n) override {
        if (n < 0 || !m_Writer->WriteBytes(c, size_t(n))) {
            throw std::runtime_error("write failed");
        }
    }
    uint64_t tellp() override { return m_Writer->GetPosition(); }
    void seekp(uint64_t Position) override { m_Writer->SetPosition(Position); }

private:
    comms::cFileWriter *m_Writer;
};

// Writes float channels as FLOAT, ZIP-compressed, to Stream. Band gives the rows
// [y0, y0 + Rows) of every channel, one pointer per channel to Rows * Width floats; the
// file does not depend on how the rows are cut into bands. Throws on library errors.
void WriteChannels(Imf::OStream &Stream, int Width, int Height, const char *const *Names, int Count, int BandRows,
                   const std::function<float *const *(int y0, int Rows)> &Band) {
    Imf::Header Header(Width, Height, 1.0f, Imath::V2f(0, 0), 1.0f, Imf::INCREASING_Y, Imf::ZIP_COMPRESSION);
    for (int i = 0; i < Count; i++) {
        Header.channels().insert(Names[i], Imf::Channel(Imf::FLOAT, 1, 1, false));
    }
    Imf::OutputFile File(Stream, Header, Imf::globalThreadCount());
    for (int y0 = 0; y0 < Height; y0 += BandRows) {
        const int Rows = Height - y0 < BandRows ? Height - y0 : BandRows;
        float *const *Data = Band(y0, Rows);
        Imf::FrameBuffer Buffer;
        for (int i = 0; i < Count; i++) {
            Buffer.insert(Names[i], Imf::Slice::Make(Imf::FLOAT, Data[i], Imath::V2i(0, y0), Width, Rows,
                                                     sizeof(float), sizeof(float) * static_cast<size_t>(Width)));
        }
        File.setFrameBuffer(Buffer);
        File.writePixels(Rows);
    }
}

// Writes the file through a temporary beside Path. False with a warning on any failure.
bool WriteFile(const char *Path, int Width, int Height, const char *const *Names, int Count, int BandRows,
               const std::function<float *const *(int y0, int Rows)> &Band) {
    UseWorkerThreads();
    comms::cFileWriter Writer(Path);
    try {
        WriterStream Stream(&Writer, Path);
        WriteChannels(Stream, Width, Height, Names, Count, BandRows, Band);
    } catch (const std::exception &e) {
        if (!Writer.Failed()) {
            comms::CoreWarning("Can't write EXR data: %s", e.what());
            return false;
        }
    }
    if (Writer.Failed() || !Writer.Commit()) {
        comms::CoreWarning("Can't write EXR file \"%s\"", Path);
        return false;
    }
    return true;
}

// Checks the file's header, then reads it where Place puts the channels. False, with a
// warning for a library error, on an unreadable file or an empty window.
bool ReadExr(const void *Bytes, size_t Size, bool AllChannels, const Placement &Place) {
    if (Bytes == nullptr || Size == 0) {
        return false;
    }
    // A damaged header may claim a window of billions of pixels, for which the library
    // would allocate its line buffers before our own size check could refuse it.
    static const bool Limited = [] {
        Imf::Header::setMaxImageSize(MaxSide, MaxSide);
        Imf::Header::setMaxTileSize(MaxSide, MaxSide);
        return true;
    }();
    (void)Limited;
    UseWorkerThreads();
    try {
        if (!HeaderSizesFit(static_cast<const unsigned char *>(Bytes), Size)) {
            comms::CoreWarning("Can't read EXR data: damaged header");
            return false;
        }
        MemoryStream Stream(Bytes, Size);
        Imf::InputFile File(Stream, Imf::globalThreadCount());
        return ReadChannels(File, Size, AllChannels, Place);
    } catch (const std::exception &e) {
        comms::CoreWarning("Can't read EXR data: %s", e.what());
    }
    return false;
}

} // namespace

bool StoreExrBands(const char *Path, int Width, int Height, const char *const *Names, int Count,
                   const std::function<void(int y0, int Rows, float *const *Channels)> &Fill) {
    if (Path == nullptr || Width <= 0 || Height <= 0 || Count <= 0 || Count > EXR_io::MaxChannels) {
        return false;
    }
    // A few line blocks (16 rows each) for every worker thread, so that the library
    // compresses a band on all of them while the band stays small.
    UseWorkerThreads();
    const int Threads = Imf::globalThreadCount() > 1 ? Imf::globalThreadCount() : 1;
    const int BandRows = 16 * 2 * Threads < Height ? 16 * 2 * Threads : Height;
    const size_t BandFloats = size_t(BandRows) * size_t(Width);
    // Two sets of band buffers: the next band is filled on a thread of its own while the
    // library compresses the current one.
    std::vector<std::unique_ptr<float[]>> Bands(2 * static_cast<size_t>(Count));
    std::vector<float *> Pointers[2];
    for (int Set = 0; Set < 2; Set++) {
        for (int c = 0; c < Count; c++) {
            std::unique_ptr<float[]> &Band = Bands[size_t(Set) * Count + c];
            Band.reset(new (std::nothrow) float[BandFloats]);
            if (Band == nullptr) {
                comms::CoreWarning("Can't write EXR file \"%s\": out of memory", Path);
                return false;
            }
            Pointers[Set].push_back(Band.get());
        }
    }
    struct Ahead {
        std::thread Filler;
        ~Ahead() {
            if (Filler.joinable()) {
                Filler.join();
            }
        }
    } Next;
    int Current = 0;
    bool Filled = false; // the band asked for next was filled without a thread
    return WriteFile(Path, Width, Height, Names, Count, BandRows, [&](int y0, int Rows) {
        if (Next.Filler.joinable()) {
            Next.Filler.join();
        } else if (!Filled) {
            Fill(y0, Rows, Pointers[Current].data());
        }
        Filled = false;
        float *const *Ready = Pointers[Current].data();
        Current ^= 1;
        const int y1 = y0 + Rows;
        if (y1 < Height) {
            const int NextRows = Height - y1 < BandRows ? Height - y1 : BandRows;
            float *const *Target = Pointers[Current].data();
            Next.Filler = comms::StartThread([&Fill, y1, NextRows, Target] { Fill(y1, NextRows, Target); });
            if (!Next.Filler.joinable()) {
                Fill(y1, NextRows, Target); // no thread to spare: filled here instead
                Filled = true;
            }
        }
        return Ready;
    });
}

exr_channel::exr_channel() : Data(nullptr), OwnsData(0) {
    Name[0] = 0;
}

exr_channel::~exr_channel() {
    if (OwnsData) {
        delete[] Data;
    }
}

EXR_io::EXR_io() : Count(0), Width(0), Height(0) {
    for (exr_channel *&Channel : Channels) {
        Channel = nullptr;
    }
}

void EXR_io::Clear() {
    for (int i = 0; i < Count; i++) {
        delete Channels[i];
        Channels[i] = nullptr;
    }
    Count = 0;
    Width = 0;
    Height = 0;
}

void EXR_io::SetSize(int NewWidth, int NewHeight) {
    Clear();
    Width = NewWidth > 0 ? NewWidth : 0;
    Height = NewHeight > 0 ? NewHeight : 0;
}

exr_channel *EXR_io::AddChannel(const char *Name) {
    if (Count >= MaxChannels || Width <= 0 || Height <= 0) {
        return nullptr;
    }
    exr_channel *Channel = new (std::nothrow) exr_channel;
    if (Channel == nullptr) {
        return nullptr;
    }
    Channel->Data = new (std::nothrow) float[static_cast<size_t>(Width) * static_cast<size_t>(Height)];
    if (Channel->Data == nullptr) {
        delete Channel;
        return nullptr;
    }
    Channel->OwnsData = 1;
    CopyName(Channel->Name, Name);
    Channels[Count++] = Channel;
    return Channel;
}

bool EXR_io::StoreToMemory(comms::cList<unsigned char> *Bytes) {
    if (Bytes == nullptr || Count == 0 || Width <= 0 || Height <= 0) {
        return false;
    }
    UseWorkerThreads();
    const char *Names[MaxChannels];
    float *Data[MaxChannels];
    for (int i = 0; i < Count; i++) {
        Names[i] = Channels[i]->Name;
        Data[i] = Channels[i]->Data;
    }
    try {
        Imf::StdOSStream Stream;
        WriteChannels(Stream, Width, Height, Names, Count, Height, [&](int, int) { return Data; });
        const std::string Written = Stream.str();
        const int Before = Bytes->Count();
        Bytes->AddRange(reinterpret_cast<const unsigned char *>(Written.data()), static_cast<int>(Written.size()));
        return Bytes->Count() == Before + static_cast<int>(Written.size());
    } catch (const std::exception &e) {
        comms::CoreWarning("Can't write EXR data: %s", e.what());
    }
    return false;
}

bool EXR_io::Store(const char *Path) {
    if (Path == nullptr || Count == 0 || Width <= 0 || Height <= 0) {
        return false;
    }
    const char *Names[MaxChannels];
    float *Data[MaxChannels];
    for (int i = 0; i < Count; i++) {
        Names[i] = Channels[i]->Name;
        Data[i] = Channels[i]->Data;
    }
    return WriteFile(Path, Width, Height, Names, Count, Height, [&](int, int) { return Data; });
}

bool EXR_io::RestoreFromMemory(const void *Bytes, size_t Size, bool AllChannels) {
    Clear();
    const bool Done = ReadExr(Bytes, Size, AllChannels,
                              [this](int w, int h, const char *const *Names, int Count, Layout *Where) {
                                  SetSize(w, h);
                                  for (int c = 0; c < Count; c++) {
                                      exr_channel *Channel = AddChannel(Names[c]);
                                      if (Channel == nullptr) {
                                          return false;
                                      }
                                      Where->Base[c] = reinterpret_cast<char *>(Channel->Data);
                                  }
                                  Where->XStride = sizeof(float);
                                  Where->YStride = sizeof(float) * static_cast<size_t>(w);
                                  return true;
                              });
    if (!Done) {
        Clear();
    }
    return Done;
}

bool ReadExrColour(const void *Bytes, size_t Size, const std::function<float *(int Width, int Height)> &Allocate) {
    return ReadExr(Bytes, Size, false, [&](int w, int h, const char *const *, int Count, Layout *Where) {
        float *Pixels = Allocate(w, h);
        if (Pixels == nullptr) {
            return false;
        }
        for (int c = 0; c < Count; c++) {
            Where->Base[c] = reinterpret_cast<char *>(Pixels + c);
        }
        Where->XStride = sizeof(float) * 3;
        Where->YStride = sizeof(float) * 3 * static_cast<size_t>(w);
        return true;
    });
}

bool EXR_io::Restore(const char *Path) {
    comms::cList<unsigned char> Bytes;
    if (!comms::ReadWholeFile(Path, &Bytes)) {
        Clear();
        return false;
    }
    return RestoreFromMemory(Bytes.ToPtr(), static_cast<size_t>(Bytes.Count()), false);
}

bool EXR_io::Restore2(const char *Path) {
    comms::cList<unsigned char> Bytes;
    if (!comms::ReadWholeFile(Path, &Bytes)) {
        Clear();
        return false;
    }
    return RestoreFromMemory(Bytes.ToPtr(), static_cast<size_t>(Bytes.Count()), true);
}
