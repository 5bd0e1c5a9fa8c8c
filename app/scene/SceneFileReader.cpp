// PolyMesh::LoadMesh: walks the chunk frames first (nothing changes for a file that is missing,
// foreign or cut short), then empties the mesh, reads every chunk through a view that ends
// with the chunk, goes on at each chunk's end, and rebuilds what the file does not hold.
#include "app/core/BinStream.h"
#include "app/core/LargeBlocks.h"
#include "app/core/Utils.h"
#include "app/layers/ModelPointsScope.h"
#include "app/layers/ShortPtArray.h"
#include "app/paintmesh/FaceWork.h"
#include "app/paintmesh/FlatFaces.h"
#include "app/paintmesh/LayerLinkList.h"
#include "app/paintmesh/PaintMeshServices.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/paintmesh/TableFill.h"
#include "app/reflection/xmlQuote.h"
#include "app/render/IRenderSystem.h"
#include "app/scene/FileReadAhead.h"
#include "app/scene/SceneFile.h"
#include "app/scene/SceneFormat.h"
#include "comms/core/cCoreHooks.h"
#include "comms/core/cFile.h"
#include "comms/core/cThreadStart.h"
#include "comms/platform/cTimer.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <future>
#include <memory>
#include <new>
#include <string>
#include <time.h>
#include <vector>

using namespace scenefile;

SceneLoadTimes LastSceneLoadTimes;

namespace {

// Seconds on a steady clock, for the load's own timing.
double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Processor seconds of all the process's threads.
double CpuNow() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Bounds of what a file may ask for.
constexpr int MaxGridSide = 32767;        // a face's grid side is a 16-bit signed count
constexpr int MaxTextureTargets = 256;    // targets a surface may make room for
constexpr int MaxStoredLayerID = 8192;    // face blocks clamp their layer IDs to this
constexpr uint32_t MaxPathBytes = 4096;   // the exchange path with its zero byte
constexpr int LoggedChunks = 500;

// The file or memory block being read, with 64-bit positions.
class Source {
public:
    // A file; Valid() false when it cannot be opened.
    explicit Source(const char *Path) : m_File(new FILE_ReadBinStream(Path)), m_Path(Path) {
        m_In = m_File.get();
        m_Size = m_File->Valid() ? uint64_t(std::max<int64_t>(0, m_File->BytesLeft())) : 0;
    }
    Source(const void *Data, size_t Size) : m_Memory(new MemoryBinStream) {
        m_In = m_Memory.get();
        if (Size > 0 && Size < 0xFFFFFFFFull) {
            m_Memory->Write(Data, unsigned(Size));
        }
        m_Size = m_Memory->Size();
    }
    bool Valid() const { return m_File == nullptr || m_File->Valid(); }
    uint64_t Size() const { return m_Size; }
    uint64_t Pos() const { return m_Pos; }
    uint64_t Left() const { return m_Size - m_Pos; }
    // Back to the start (the file is opened again).
    void Rewind() {
        if (m_File != nullptr) {
            m_File->ReadFromFile(m_Path.ToCharPtr());
        } else {
            m_Memory->SetReadPos(0);
        }
        m_Pos = 0;
    }
    // Keeps the disk reading the file ahead of the parsing, from the current position on.
    void StartReadAhead() {
        if (m_File != nullptr && m_File->Valid()) {
            m_ReadAhead.reset(new FileReadAhead(m_Path.ToCharPtr(), m_Size, m_Pos));
        }
    }
    uint64_t Read(void *Data, uint64_t n) {
        unsigned char *p = static_cast<unsigned char *>(Data);
        uint64_t Done = 0;
        while (Done < n) {
            const unsigned int Slice = unsigned(std::min<uint64_t>(n - Done, 1u << 30));
            const unsigned int Got = m_In->Read(p + Done, Slice);
            Done += Got;
            if (Got < Slice) {
                break;
            }
        }
        m_Pos += Done;
        Reached();
        return Done;
    }
    // Up to n bytes from byte At, the position left alone: a read beside the parsing, on a
    // thread of its own. Answers the bytes read.
    uint64_t ReadAt(void *Data, uint64_t n, uint64_t At) const {
        n = At < m_Size ? std::min(n, m_Size - At) : 0;
        if (m_File == nullptr) {
            std::memcpy(Data, m_Memory->GetData() + At, size_t(n));
            return n;
        }
        return m_File->ReadAt(Data, n, At);
    }
    // Up to n bytes copied from the file into File (FILE_ReadBinStream::ReadIntoFile); 0 for
    // a memory block.
    uint64_t ReadIntoFile(int File, uint64_t n) {
        if (m_File == nullptr) {
            return 0;
        }
        const uint64_t Done = m_File->ReadIntoFile(File, std::min(n, Left()));
        m_Pos += Done;
        Reached();
        return Done;
    }
    void Skip(uint64_t n) {
        n = std::min(n, Left());
        if (m_File != nullptr) {
            uint64_t Done = 0;
            while (Done < n) {
                const unsigned int Got = m_File->Skip(unsigned(std::min<uint64_t>(n - Done, 1u << 30)));
                if (Got == 0) {
                    break;
                }
                Done += Got;
            }
            m_Pos += Done;
            Reached();
        } else {
            m_Pos += n;
            m_Memory->SetReadPos(unsigned(m_Pos));
        }
    }

private:
    void Reached() {
        if (m_ReadAhead != nullptr) {
            m_ReadAhead->Reached(m_Pos);
        }
    }

    std::unique_ptr<FILE_ReadBinStream> m_File;
    std::unique_ptr<MemoryBinStream> m_Memory;
    BinStream *m_In = nullptr;
    comms::cStr m_Path;
    uint64_t m_Size = 0;
    uint64_t m_Pos = 0;
    std::unique_ptr<FileReadAhead> m_ReadAhead;
};

// The payload of one chunk as a stream that ends with it.
class ChunkView : public BinStream {
public:
    ChunkView(Source &s, uint64_t Length) : m_Source(s), m_Left(Length) {}
    unsigned int Write(const void *, unsigned int) override { return 0; }
    unsigned int Read(void *Data, unsigned int n) override {
        const uint64_t Got = m_Source.Read(Data, std::min<uint64_t>(n, m_Left));
        m_Left -= Got;
        return unsigned(Got);
    }
    uint64_t ReadIntoFile(int File, uint64_t n) override {
        const uint64_t Got = m_Source.ReadIntoFile(File, std::min(n, m_Left));
        m_Left -= Got;
        return Got;
    }
    bool WriteToFile(const char *) override { return false; }
    bool ReadFromFile(const char *) override { return false; }
    unsigned int Size() override { return 0; }
    void SetReadPos(unsigned int) override {}
    void SetWritePos(unsigned int) override {}
    unsigned int GetReadPos() override { return 0; }
    unsigned int GetWritePos() override { return 0; }
    unsigned char *GetData() override { return nullptr; }
    void Clear() override {}
    int64_t BytesLeft() override { return int64_t(m_Left); }

    uint64_t Left() const { return m_Left; }
    // Exactly n bytes, or false with nothing read.
    bool Get(void *Data, uint64_t n) {
        if (n > m_Left) {
            return false;
        }
        const uint64_t Got = m_Source.Read(Data, n);
        m_Left -= Got;
        return Got == n;
    }
    template <class T> bool Get(T &v) { return Get(&v, sizeof v); }
    // Goes on past n bytes read beside the stream (ReadAt); n must be left.
    void Pass(uint64_t n) {
        m_Source.Skip(n);
        m_Left -= n;
    }
    void SkipRest() {
        m_Source.Skip(m_Left);
        m_Left = 0;
    }

private:
    Source &m_Source;
    uint64_t m_Left;
};

struct TagText {
    char Text[5];
    TagText(unsigned int Tag, bool AsOnDisk) {
        for (int i = 0; i < 4; i++) {
            const int Shift = AsOnDisk ? 8 * i : 24 - 8 * i;
            const char c = char(Tag >> Shift);
            Text[i] = c >= 32 && c < 127 ? c : '?';
        }
        Text[4] = 0;
    }
};

// The surface version of a tag: 2 to 9, 0 for none.
int SurfaceVersion(unsigned int Tag) {
    const unsigned int Digit = Tag & 0xFF;
    if (Digit < '2' || Digit > '9') {
        return 0;
    }
    if ((Tag >> 8) == (BinTag("SUR0") >> 8)) {
        return int(Digit - '0');
    }
    if ((Tag >> 8) == (BinTag("SAR0") >> 8) && Digit >= '5' && Digit <= '7') {
        return int(Digit - '0');
    }
    return 0;
}

bool Finite(const comms::cVec3 &v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Checks that the file is a scene file whose chunks all lie inside it.
bool WalkFrames(Source &s, const char *Path) {
    uint32_t Head[2] = {0, 0};
    if (!s.Valid() || s.Size() == 0) {
        comms::CoreError("Scene file \"%s\" cannot be read", Path);
        return false;
    }
    if (s.Read(Head, 8) != 8 || Head[0] != TagMESH) {
        comms::CoreError("\"%s\" is not a scene file", Path);
        return false;
    }
    bool Surface = false;
    while (s.Left() > 0) {
        uint32_t Frame[2];
        if (s.Left() < 8 || s.Read(Frame, 8) != 8 || Frame[1] > s.Left()) {
            comms::CoreError("Scene file \"%s\" is cut short at byte %llu", Path, static_cast<unsigned long long>(s.Pos()));
            return false;
        }
        Surface = Surface || SurfaceVersion(Frame[0]) != 0 || Frame[0] == TagSURF || Frame[0] == TagSUR1;
        s.Skip(Frame[1]);
    }
    // Every writer puts a surface down: a file without one was cut before it.
    if (!Surface) {
        comms::CoreError("Scene file \"%s\" is cut short: it holds no surface", Path);
    }
    return Surface;
}

template <class T> void EnsureClassKnown() {
    static bool Known = false;
    if (!Known) {
        T *Sample = new T;
        reg_class(Sample, nullptr);
        delete Sample;
        Known = true;
    }
}

// Face records are read about this many bytes at a time. The records of a block are checked and
// filed in file order on the reading thread (layers are made in that order); their point grids
// are then converted by the workers while the next block is read.
constexpr uint64_t FaceReadBlock = uint64_t(32) << 20;
// A block read ahead lands this far into its buffer, room for the unparsed tail of the block
// before it (a longer tail goes the slow way: it and the block are read again).
constexpr uint64_t AheadGap = uint64_t(4) << 20;
// How many records ahead the walk over a block fetches.
constexpr uint64_t WalkAhead = 8;

// Values of a record in memory. Left counts the chunk's bytes from here, of which the first
// Held are in memory: a record is parsed once it is held whole, or all that the chunk still
// holds is, so the checks against Left see what the chunk holds.
struct RecordCursor {
    const unsigned char *p;
    uint64_t Held, Left;
    bool Get(void *Data, uint64_t n) {
        if (n > Held) {
            return false;
        }
        std::memcpy(Data, p, size_t(n));
        Skip(n);
        return true;
    }
    template <class T> bool Get(T &v) { return Get(&v, sizeof v); }
    // n must be held.
    void Skip(uint64_t n) {
        p += n;
        Held -= n;
        Left -= n;
    }
};

// What a face record's start shows of it. Need: the bytes from the start that must be held to
// parse it, the whole record when it fits the chunk, else as much as shows that it does not;
// never more than Left. Whole: the record is Need bytes, held, its grid nx x ny points (none
// for 0 x 0) and its L layer blocks inside the chunk.
struct RecordShape {
    uint64_t Need;
    uint32_t nx, ny, L;
    bool Whole;
};

RecordShape ShapeOf(const unsigned char *p, uint64_t Held, uint64_t Left, uint64_t Head, int Version, uint32_t G) {
    RecordShape s{std::min(Head, Left), G, G, 0, false};
    if (Held < Head) {
        return s;
    }
    if (Version >= 6) {
        uint16_t Words[2];
        std::memcpy(Words, p + 17 + (Version >= 7 ? 4 : 0), 4);
        s.nx = Words[0];
        s.ny = Words[1];
    }
    if (s.nx == 0 || s.ny == 0 || s.nx > uint32_t(MaxGridSide) || s.ny > uint32_t(MaxGridSide)) {
        s.Whole = s.nx == 0 && s.ny == 0;
        return s;
    }
    const uint64_t P = uint64_t(s.nx) * s.ny;
    const uint64_t Counted = Head + P * GridPointBytes + 4; // up to the layer block count
    if (Counted > Left) {
        return s;
    }
    s.Need = Counted;
    if (Held < Counted) {
        return s;
    }
    uint32_t L = 0;
    std::memcpy(&L, p + Counted - 4, 4);
    const uint64_t Block = 4 + LayerPointBytes * P;
    if (L > (Left - Counted) / Block) {
        return s;
    }
    s.Need = Counted + L * Block;
    s.L = L;
    s.Whole = Held >= s.Need;
    return s;
}

// Fills the point grid and the layer blocks of a face filed by Reader::FileFace from its
// record's grid onwards.
void ConvertPoints(FaceInfo &Face, const unsigned char *Grid, bool SwapYZ, bool ConvertSpecular) {
    const size_t P = size_t(Face.GridW) * size_t(Face.GridH);
    for (size_t i = 0; i < P; i++) {
        const unsigned char *b = Grid + i * GridPointBytes;
        SurfPoint3D &s = Face.Points[i];
        s.Pos = s.Normal = comms::cVec3(0.0f, 0.0f, 0.0f);
        s.Color = 0;
        s.Opacity = 0.0f;
        std::memcpy(&s.Freeze, b, 4);
        std::memcpy(&s.N0, b + 4, 12);
        if (SwapYZ) {
            std::swap(s.N0.y, s.N0.z);
        }
    }
    const unsigned char *b = Grid + P * GridPointBytes + 4;
    for (int k = 0; k < Face.Layers.Count(); k++) {
        b += 4; // the layer ID, filed already
        OneLayerPoint *Block = Face.Layers[k].Points;
        for (size_t i = 0; i < P; i++, b += LayerPointBytes) {
            OneLayerPoint &q = Block[i];
            std::memcpy(&q.Color, b, 4);
            std::memcpy(&q.Offset, b + 4, 12);
            std::memcpy(&q.Opacity, b + 16, 4);
            q.Emboss = 0.0f;
            if (SwapYZ) {
                std::swap(q.Offset.y, q.Offset.z);
            }
            if (ConvertSpecular) {
                const float s = float(q.Color >> 24) * q.Opacity;
                const unsigned int Spec = s > 255.0f ? 255u : s > 0.0f ? unsigned(s) : 0u;
                q.Color = (q.Color & 0x00FFFFFFu) | (Spec << 24);
            }
        }
    }
}

// A buffer of file bytes whose pages are taken at once; growing drops its bytes. Its mapping has
// huge pages and is kept for the next load: read() into 4 KB pages is several times slower
// here than into huge ones.
struct ReadBuffer {
    unsigned char *Bytes = nullptr;
    uint64_t Size = 0;
    ReadBuffer() = default;
    ReadBuffer(const ReadBuffer &) = delete;
    ReadBuffer &operator=(const ReadBuffer &) = delete;
    ~ReadBuffer() { Drop(); }
    unsigned char *data() { return Bytes; }
    void Drop() {
        ExKeepLarge(Bytes, size_t(Size));
        Bytes = nullptr;
        Size = 0;
    }
    void Fit(uint64_t n) {
        if (n > Size) {
            Drop();
            Bytes = static_cast<unsigned char *>(ExTakeLarge(size_t(n)));
            if (Bytes == nullptr) {
                throw std::bad_alloc();
            }
            Size = n;
            PopulateOnWorkers(Bytes, size_t(n));
        }
    }
};

// The tasks a face read starts; they are waited for also when the read stops early.
struct FaceTasks {
    tbb::task_group Edges;
    tbb::task_group Convert[3];
    // The read of the next block: a thread of its own, as the workers are busy filing faces.
    std::future<uint64_t> Ahead;
    std::atomic<bool> Stop{false};
    FaceTasks() = default;
    FaceTasks(const FaceTasks &) = delete;
    FaceTasks &operator=(const FaceTasks &) = delete;
    ~FaceTasks() {
        Stop = true;
        if (Ahead.valid()) {
            Ahead.wait();
        }
        for (tbb::task_group *g : {&Convert[0], &Convert[1], &Convert[2], &Edges}) {
            try {
                g->wait();
            } catch (...) {
                // The read already failed; what the task ran into does not matter any more.
            }
        }
    }
};

// A face record's values, checked, and the arrays cut for it: a worker files them.
struct FaceJob {
    int32_t Nb[4];
    uint32_t Obj, Mtl;
    float Stamp;
    int16_t RT, UVSet;
    int16_t GridW, GridH;
    int8_t ResLevel;
    const unsigned char *Record;
    const unsigned char *Grid; // the record's point grid; null without one
    SurfPoint3D *Points;
    uint32_t FirstBlock, Blocks; // the face's layer blocks in FaceJobs::Blocks
    LayerOnFace *Room;           // the face's layer list, cut with its arrays; null for none
};

// Listed faces from Faces[First] on, up to the next range, whose arrays are cut from Span.
struct FaceRange {
    uint32_t First;
    FaceArraySpan Span;
};
struct FaceJobs {
    std::vector<FaceJob> Faces;
    std::vector<LayerOnFace> Blocks;
    std::vector<FaceRange> Ranges; // of the faces being read on the workers
};

// What is wrong with the fields of a face record before its grid.
enum class HeadFault { None, Cut, Neighbour, Target };

// Reads a face record's fields up to its grid into J, and its grid side (version 6 on) into nx,
// ny; Value is the neighbour or texture target at fault. Touches nothing else, so that ranges
// of records may be read on several threads.
HeadFault ReadRecordHead(RecordCursor &r, uint32_t F, int Version, FaceJob &J, uint32_t &nx, uint32_t &ny,
                         int32_t &Value) {
    if (!r.Get(J.ResLevel) || !r.Get(J.Nb, 16)) {
        return HeadFault::Cut;
    }
    for (int32_t n : J.Nb) {
        if (n < -1 || n >= int64_t(F)) {
            Value = n;
            return HeadFault::Neighbour;
        }
    }
    uint16_t Words[2] = {0, 0};
    if (Version >= 7) {
        if (!r.Get(Words, 4)) {
            return HeadFault::Cut;
        }
        J.RT = int16_t(Words[0]);
        J.UVSet = int16_t(Words[1]);
        if (J.RT < -1 || J.RT >= MaxTextureTargets) {
            Value = J.RT;
            return HeadFault::Target;
        }
    }
    if (Version >= 6) {
        if (!r.Get(Words, 4)) {
            return HeadFault::Cut;
        }
        nx = Words[0];
        ny = Words[1];
    }
    if (Version >= 3 && (!r.Get(J.Obj) || !r.Get(J.Mtl))) {
        return HeadFault::Cut;
    }
    if (Version >= 5 && !r.Get(J.Stamp)) {
        return HeadFault::Cut;
    }
    return HeadFault::None;
}

// The elements of a stored corner table (simple_serialize's form, checked): a count, then key
// and value pairs.
struct StoredPairs {
    const unsigned char *Elements;
    uint32_t n;
    explicit StoredPairs(const unsigned char *Data) : Elements(Data + 4) {
        int32_t Count = 0;
        std::memcpy(&Count, Data, 4);
        n = uint32_t(std::max(Count, 0));
    }
    uint32_t Key(uint32_t i) const { return Word(size_t(i) * 8); }
    uint32_t Value(uint32_t i) const { return Word(size_t(i) * 8 + 4); }
    uint32_t Word(size_t At) const {
        uint32_t w = 0;
        std::memcpy(&w, Elements + At, 4);
        return w;
    }
};

// Records read in batches as a stream gives them. A batch the file no longer holds all of (it
// was cut short since its frames were walked) keeps in its missing bytes what the one batch
// buffer the reads once shared held there: the batch before it (the last of Before for the
// first), zeros past that one's end.
class BatchedBytes {
public:
    static constexpr uint32_t Batch = 65536;
    // n records of Bytes each from the chunk, which must hold them.
    void Read(ChunkView &c, uint32_t n, unsigned int Bytes, const BatchedBytes &Before) {
        m_Last = Before.m_Last;
        m_LastLen = Before.m_LastLen;
        if (n == 0) {
            return;
        }
        m_Data.Fit(uint64_t(n) * Bytes);
        for (uint32_t i = 0; i < n; i += Batch) {
            const uint64_t Len = uint64_t(std::min(Batch, n - i)) * Bytes;
            unsigned char *At = m_Data.data() + uint64_t(i) * Bytes;
            const uint64_t Got = Len <= c.Left() ? c.Read(At, unsigned(Len)) : 0;
            for (uint64_t k = Got; k < Len; k++) {
                At[k] = k < m_LastLen ? m_Last[k] : 0;
            }
            m_Last = At;
            m_LastLen = Len;
        }
    }
    const unsigned char *Data() { return m_Data.data(); }

private:
    ReadBuffer m_Data;
    const unsigned char *m_Last = nullptr;
    uint64_t m_LastLen = 0;
};

// The lowest i below n for which Bad(i) holds, n when none does; Bad runs on the workers, for
// every i before the answer (later ones may be skipped).
template <class F> uint32_t FirstBad(uint32_t n, const F &Bad) {
    std::atomic<uint32_t> First{n};
    // Isolated: a caller waiting here must not pick up unrelated work.
    tbb::this_task_arena::isolate([&] {
        tbb::parallel_for(tbb::blocked_range<uint32_t>(0, n, 16384), [&](const tbb::blocked_range<uint32_t> &r) {
            for (uint32_t i = r.begin(); i != r.end(); ++i) {
                if (i >= First.load(std::memory_order_relaxed)) {
                    return;
                }
                if (Bad(i)) {
                    uint32_t Was = First.load(std::memory_order_relaxed);
                    while (i < Was && !First.compare_exchange_weak(Was, i, std::memory_order_relaxed)) {
                    }
                    return;
                }
            }
        });
    });
    return First.load();
}

class Reader {
public:
    Reader(PolyMesh &m, Source &s, const char *Path) : M(m), S(s), Path(Path) {
        std::string Name = Path;
        const size_t Slash = Name.find_last_of("/\\");
        if (Slash != std::string::npos) {
            Name.erase(0, Slash + 1);
        }
        const size_t Dot = Name.rfind('.');
        if (Dot != std::string::npos) {
            Name.erase(Dot);
        }
        BaseName = Name.c_str();
    }

    bool Run();

    // Logs the reason the load stops; false.
    bool Fail(const char *Format, ...) __attribute__((format(printf, 2, 3))) {
        char Text[512];
        va_list a;
        va_start(a, Format);
        std::vsnprintf(Text, sizeof Text, Format, a);
        va_end(a);
        comms::CoreError("Scene file \"%s\": %s", Path, Text);
        return false;
    }

private:
    bool Chunk(unsigned int Tag, ChunkView &c);
    bool ReadText(ChunkView &c, std::vector<char> &Text, const char *What);
    template <class T> bool LoadList(ChunkView &c, ClassArray<T> &List, const char *What);
    bool ReadLayers(ChunkView &c);
    bool ReadSurfaces(ChunkView &c);
    bool ReadSurface(ChunkView &c, int Version);
    bool ReadOldSurface(ChunkView &c, bool Whole);
    bool ReadHead(ChunkView &c, int CornerBytes, uint32_t &G, uint32_t &U, uint32_t &V, uint32_t &Nn);
    bool ReadCornerTables(ChunkView &c, uint32_t U);
    bool CheckFaceKeys(uint32_t F);
    bool ReadFaces(ChunkView &c, int Version, uint32_t G, uint32_t F);
    // Checks face f's record and cuts its arrays, listing what the workers file.
    bool ReadFace(RecordCursor &r, uint32_t f, uint32_t F, int Version, uint32_t G, FaceArrayCarver &Arrays,
                  FaceJobs &Jobs, FaceTasks &Tasks);
    // Logs what ReadRecordHead found wrong with face f's record; false when anything.
    bool HeadFine(HeadFault Fault, uint32_t f, uint32_t F, int32_t Value);
    // Lists the whole records from At on, faces f on, in ranges whose arrays are taken in one go.
    // Answers where the listing stopped: at the block's end, at a record wrong in its length,
    // or where memory ran out.
    uint64_t WalkRecords(const unsigned char *Data, uint64_t Held, uint64_t At, uint64_t ChunkLeft, uint64_t Head,
                         int Version, uint32_t G, uint32_t &f, uint32_t F, FaceArrayCarver &Arrays, FaceJobs &Jobs);
    // Reads the fields of the listed faces From .. f - 1 (the first listed is face First) and cuts
    // their arrays, a range on each worker. False, with the first fault in file order logged,
    // when a record is wrong. A face naming a layer not made yet ends the listing before it
    // (At and f go back to it): ReadFace makes the layer, in file order.
    bool ReadListed(FaceJobs &Jobs, const unsigned char *Data, uint64_t &At, uint32_t First, uint32_t From,
                    uint32_t &f, uint32_t F, int Version, uint64_t Head, const char *Progress, uint32_t Step);
    // Files a listed face and fills its arrays; false when its layer blocks found no memory
    // (those not filed are given back).
    bool FileFace(uint32_t f, const FaceJob &J, const FaceJobs &Jobs, int Version);
    // The layer of a face block's ID, made when new; null when it cannot be made.
    OneLayerInfo *LayerOf(int ID, FaceTasks &Tasks);
    // F faces with the defaults of a new face.
    bool AddFaces(uint32_t F);
    bool ReadStore(ChunkView &c);
    bool ReadOldStore(ChunkView &c);
    bool ReadTexelLists(ChunkView &c);
    bool ToolChunk(unsigned int Tag, ChunkView &c);
    ModelPointsScope *StartStore(ChunkView &c, uint32_t &Target, uint32_t &Tiles);
    void FinishStore(ModelPointsScope *Store, uint32_t Target);
    void SurfaceRebuild(bool OldForm);
    void SurfaceRebuildBody(bool OldForm);
    void EnsureMaterialAndObject();
    void Renumber();
    void Rebuild();

    PolyMesh &M;
    Source &S;
    const char *Path;
    comms::cStr BaseName;
    int TexW = 2048, TexH = 2048;
    bool SwapYZ = true, ConvertSpecular = true, RenumberBlend = true, ScaleRead = false;
    // While faces are read: the layers their blocks named so far, by ID.
    std::vector<OneLayerInfo *> KnownLayers;
    // The stored face-corner table, from ReadCornerTables to CheckFaceKeys; held when the
    // table was filled from it.
    ReadBuffer FaceCornerBytes;
    bool FaceCornersHeld = false;

public:
    double RebuildSeconds = 0.0;
    double RebuildCpu = 0.0;
};

bool Reader::ReadText(ChunkView &c, std::vector<char> &Text, const char *What) {
    uint32_t N = 0;
    if (!c.Get(N) || N == 0 || N > c.Left()) {
        return Fail("the text of the %s does not fit its chunk", What);
    }
    Text.resize(N);
    if (!c.Get(Text.data(), N)) {
        return Fail("the text of the %s is cut short", What);
    }
    Text[N - 1] = 0;
    return true;
}

template <class T> bool Reader::LoadList(ChunkView &c, ClassArray<T> &List, const char *What) {
    std::vector<char> Text;
    if (!ReadText(c, Text, What)) {
        return false;
    }
    EnsureClassKnown<T>();
    // Parsed aside, so that a damaged text leaves the list alone.
    ClassArray<T> Parsed;
    xmlQuote Root;
    ErrorPager Errors;
    if (Root.Load(Text.data(), Path) < 0 || !Parsed.Load(Root, &Parsed, &Errors) || Errors.text.Length() != 0) {
        return Fail("the %s do not parse", What);
    }
    List.DeleteAll();
    for (int i = 0; i < Parsed.Count(); i++) {
        List.Add(Parsed[i]);
    }
    Parsed.Clear();
    return true;
}

bool Reader::ReadLayers(ChunkView &c) {
    uint32_t Current = 0;
    std::vector<char> Text;
    if (!c.Get(Current)) {
        return Fail("the layer chunk is cut short");
    }
    if (!ReadText(c, Text, "layers")) {
        return false;
    }
    EnsureClassKnown<OneLayerInfo>();
    auto Parse = [&](ClassArray<OneLayerInfo> &Out) {
        xmlQuote Root;
        ErrorPager Errors;
        return Root.Load(Text.data(), Path) >= 0 && Out.Load(Root, &Out, &Errors) && Errors.text.Length() == 0;
    };
    ClassArray<OneLayerInfo> First;
    if (!Parse(First)) {
        return Fail("the layer list does not parse");
    }
    // Links between layers are stored by name: the second pass resolves them against the
    // names of the first.
    FillLayerLinkList(First);
    ClassArray<OneLayerInfo> Second;
    if (!Parse(Second)) {
        return Fail("the layer list does not parse");
    }
    int Highest = -1;
    for (int i = 0; i < Second.Count(); i++) {
        const int ID = Second[i] != nullptr ? Second[i]->LayerID : -1;
        if (ID > MaxLayerID) {
            return Fail("layer ID %d is out of range", ID);
        }
        Highest = std::max(Highest, ID);
    }
    M.LayerList.DeleteAll();
    for (int i = 0; i < Second.Count(); i++) {
        M.LayerList.Add(Second[i]);
    }
    Second.Clear();
    M.CurrLayer = int(Current);
    M.LayerPosByID.Free();
    M.LayerPosByID.Add(0, Highest + 1);
    for (int i = 0; i < M.LayerList.Count(); i++) {
        OneLayerInfo *L = M.LayerList[i];
        if (L != nullptr && L->LayerID >= 0 && L->LayerID < M.LayerPosByID.Count()) {
            M.LayerPosByID[L->LayerID] = i + 1;
        }
    }
    SceneFile_Services::FixLayers(&M);
    if (&M == &PMS) {
        cPaintMesh_Services::SelectCurrentLayer(M.CurrLayer);
    }
    return true;
}

void Reader::EnsureMaterialAndObject() {
    if (M.Materials.Count() == 0) {
        OneMaterial *m = new OneMaterial;
        m->Name.Assign(BaseName.ToCharPtr());
        M.Materials.Add(m);
    }
    if (M.Objects.Count() == 0) {
        OneSubObject *o = new OneSubObject;
        o->Name.Assign(BaseName.ToCharPtr());
        M.Objects.Add(o);
    }
}

bool Reader::ReadHead(ChunkView &c, int CornerBytes, uint32_t &G, uint32_t &U, uint32_t &V, uint32_t &Nn) {
    uint32_t Unused = 0;
    if (!c.Get(G) || !c.Get(Unused) || !c.Get(U) || !c.Get(V) || !c.Get(Nn)) {
        return Fail("the surface header is cut short");
    }
    const uint64_t Need = uint64_t(U) * uint64_t(CornerBytes) + 12 * uint64_t(Nn) + 20 * uint64_t(V);
    if (U > uint32_t(INT32_MAX) || V > uint32_t(INT32_MAX) || Nn > uint32_t(INT32_MAX) || Need > c.Left()) {
        return Fail("%u corners, %u positions and %u normals do not fit the surface chunk", U, V, Nn);
    }
    if (G > uint32_t(MaxGridSide)) {
        return Fail("grid side %u is out of range", G);
    }
    // Corners and positions are read whole and converted and checked on the workers; the
    // first bad one in file order is the lowest index at fault, the one a walk in order logs.
    // Room for exactly U corners and V positions (Add asks for one past the end: the last
    // element would otherwise move the whole array to fresh pages).
    M.Corners.Free();
    if (U > 0 && !M.Corners.CheckExact(int(U) + 1)) {
        return Fail("out of memory for %u corners", U);
    }
    if (U > 0) {
        TakeLargePages(&M.Corners[0], sizeof(VertexUV) * U);
    }
    BatchedBytes Raw, RawPositions;
    Raw.Read(c, U, CornerBytes, BatchedBytes());
    if (U > 0) {
        VertexUV *Out = M.Corners.AddUnset(int(U));
        const uint32_t Bad = FirstBad(U, [&](uint32_t i) {
            VertexUV v{};
            std::memcpy(&v, Raw.Data() + size_t(i) * size_t(CornerBytes), size_t(CornerBytes));
            Out[i] = v;
            return v.PosIndex >= V || v.NormalIndex >= Nn;
        });
        if (Bad < U) {
            VertexUV v{};
            std::memcpy(&v, Raw.Data() + size_t(Bad) * size_t(CornerBytes), size_t(CornerBytes));
            return Fail("corner %u names position %u and normal %u of %u and %u", Bad, v.PosIndex, v.NormalIndex, V,
                        Nn);
        }
    }
    if (!M.Normals.FromBS(&c, int(Nn))) {
        return false;
    }
    M.Positions.Free();
    if (V > 0 && !M.Positions.CheckExact(int(V) + 1)) {
        return Fail("out of memory for %u positions", V);
    }
    if (V > 0) {
        TakeLargePages(&M.Positions[0], sizeof(VertexPos) * V);
    }
    RawPositions.Read(c, V, StoredPositionBytes, Raw);
    if (V > 0) {
        VertexPos *Out = M.Positions.AddUnset(int(V));
        const bool Swap = SwapYZ;
        const uint32_t Bad = FirstBad(V, [&](uint32_t i) {
            VertexPos p{};
            const unsigned char *b = RawPositions.Data() + size_t(i) * StoredPositionBytes;
            std::memcpy(&p.Pos, b, 12);
            std::memcpy(&p.Weight, b + 12, 4);
            p.Mark = b[16];
            p.SubdLevel = b[17];
            p.Dirty = b[18];
            if (Swap) {
                std::swap(p.Pos.y, p.Pos.z);
            }
            Out[i] = p;
            return !Finite(p.Pos);
        });
        if (Bad < V) {
            return Fail("position %u is not a number", Bad);
        }
    }
    if (SwapYZ) {
        for (int i = 0; i < M.Normals.Count(); i++) {
            std::swap(M.Normals[i].y, M.Normals[i].z);
        }
    }
    M.Bounds.Min = comms::cVec3(1e11f, 1e11f, 1e11f);
    M.Bounds.Max = comms::cVec3(-1e11f, -1e11f, -1e11f);
    for (int i = 0; i < M.Positions.Count(); i++) {
        const comms::cVec3 p = M.Positions[i].Pos + M.ExportOffset;
        M.Bounds.Min = comms::cVec3(std::min(M.Bounds.Min.x, p.x), std::min(M.Bounds.Min.y, p.y),
                                    std::min(M.Bounds.Min.z, p.z));
        M.Bounds.Max = comms::cVec3(std::max(M.Bounds.Max.x, p.x), std::max(M.Bounds.Max.y, p.y),
                                    std::max(M.Bounds.Max.z, p.z));
    }
    return true;
}

bool Reader::ReadCornerTables(ChunkView &c, uint32_t U) {
    using Table = decltype(M.FaceCorners);
    static_assert(sizeof(Table::temp_s::key) == 4 && sizeof(Table::temp_s::value) == 4, "StoredPairs' form");
    struct Stored {
        Table *Into;
        ReadBuffer &Data;
        uint32_t n = 0;
        bool Filled = false;
        bool HasBad = false;
        uint32_t Bad = 0; // the first value naming a corner past U
    };
    ReadBuffer CarcassBytes;
    FaceCornerBytes.Drop();
    FaceCornersHeld = false;
    Stored Tables[2] = {{&M.FaceCorners, FaceCornerBytes}, {&M.CarcassCorners, CarcassBytes}};
    // False when the table does not fit the chunk.
    auto Read = [&c](Stored &t) {
        if (!c.Get(t.n) || t.n > c.Left() || t.n > uint32_t(INT32_MAX)) {
            return false;
        }
        t.Data.Fit(t.n);
        // Bytes a file cut short since its frames were walked read as zeros.
        const unsigned int Got = t.n > 0 ? c.Read(t.Data.data(), t.n) : 0;
        if (Got < t.n) {
            std::memset(t.Data.data() + Got, 0, t.n - Got);
        }
        return true;
    };
    auto Fill = [U](Stored &t) {
        // A table in its stored form is entered on the workers, as the one-by-one adds of the
        // stored elements would leave it; any other form, or no memory for that, goes the way
        // that logs and checks.
        t.Filled = false;
        if (Table::simple_form_fits(t.Data.data(), int(t.n))) {
            const StoredPairs Pairs(t.Data.data());
            Table &Into = *t.Into;
            Into.reset();
            if (Pairs.n > 0 && Into._check_table()) {
                Into.reserve(int(Pairs.n), PopulateOnWorkers);
                t.Filled = FillEmptyTable(
                    Into, int(Pairs.n), [&Pairs](int i) { return Pairs.Key(uint32_t(i)); },
                    [&Pairs](int i) { return Pairs.Value(uint32_t(i)); }, false);
            }
        }
        if (!t.Filled) {
            t.Filled = t.Into->simple_unserialize(t.Data.data(), int(t.n), 0, PopulateOnWorkers) >= 0;
        }
        if (!t.Filled) {
            return;
        }
        // The filled table's records are the stored elements in their order: the first naming
        // a corner past U is the one a walk over the records meets first.
        const StoredPairs Pairs(t.Data.data());
        const uint32_t k = FirstBad(Pairs.n, [&Pairs, U](uint32_t i) { return Pairs.Value(i) >= U; });
        if (k < Pairs.n) {
            t.HasBad = true;
            t.Bad = Pairs.Value(k);
        }
    };
    // Reports what a filled table found; false when that ends the load.
    auto Report = [&](const Stored &t) {
        return !t.Filled ? false : t.HasBad ? Fail("a corner table names corner %u of %u", t.Bad, U) : true;
    };
    Stored &First = Tables[0], &Second = Tables[1];
    if (!Read(First)) {
        return Fail("a corner table does not fit the surface chunk");
    }
    // A bad form is logged by the table as it is filled: only a table that cannot log is
    // filled on a worker while the next one is read, so the lines keep the file's order.
    if (!Table::simple_form_fits(First.Data.data(), int(First.n))) {
        Fill(First);
        FaceCornersHeld = First.Filled;
        return Report(First);
    }
    tbb::task_group Worker;
    struct WaitAtEnd {
        tbb::task_group &g;
        ~WaitAtEnd() {
            try {
                g.wait();
            } catch (...) {
                // The read already stopped for what this thread ran into.
            }
        }
    } Waiting{Worker};
    Worker.run([&Fill, &First] { Fill(First); });
    const bool SecondRead = Read(Second);
    const bool SecondFits = SecondRead && Table::simple_form_fits(Second.Data.data(), int(Second.n));
    if (SecondFits) {
        Fill(Second);
    }
    Worker.wait();
    FaceCornersHeld = First.Filled;
    if (!Report(First)) {
        return false;
    }
    if (!SecondRead) {
        return Fail("a corner table does not fit the surface chunk");
    }
    if (!SecondFits) {
        Fill(Second);
    }
    return Report(Second);
}

bool Reader::CheckFaceKeys(uint32_t F) {
    if (FaceCornersHeld) {
        // The table holds the stored elements in their order (ReadCornerTables).
        const StoredPairs Pairs(FaceCornerBytes.data());
        const uint32_t k = FirstBad(Pairs.n, [&Pairs, F](uint32_t i) { return Pairs.Key(i) >= F; });
        const uint32_t Key = k < Pairs.n ? Pairs.Key(k) : 0;
        FaceCornerBytes.Drop();
        FaceCornersHeld = false;
        return k < Pairs.n ? Fail("the corner table names face %u of %u", Key, F) : true;
    }
    hash_context h;
    while (auto *r = M.FaceCorners.next_key(h)) {
        if (r->key >= F) {
            return Fail("the corner table names face %u of %u", r->key, F);
        }
    }
    return true;
}

bool Reader::AddFaces(uint32_t F) {
    const FaceInfo Default = NewFaceInfo();
    M.Faces.Free();
    // Room for exactly F (Add asks for one past the end), its pages taken at once.
    if (F > 0 && M.Faces.CheckExact(int(F) + 1)) {
        TakeLargePages(&M.Faces[0], sizeof(FaceInfo) * F);
    }
    if (F == 0) {
        return true;
    }
    FaceInfo *Out = M.Faces.AddUnset(int(F));
    if (Out == nullptr) {
        return Fail("out of memory for %u faces", F);
    }
    tbb::this_task_arena::isolate([&] {
        tbb::parallel_for(tbb::blocked_range<size_t>(0, F, 65536), [&](const tbb::blocked_range<size_t> &r) {
            std::fill(Out + r.begin(), Out + r.end(), Default);
        });
    });
    return true;
}

bool Reader::ReadFace(RecordCursor &r, uint32_t f, uint32_t F, int Version, uint32_t G, FaceArrayCarver &Arrays,
                      FaceJobs &Jobs, FaceTasks &Tasks) {
    FaceJob J{};
    uint32_t nx = G, ny = G;
    int32_t Value = 0;
    if (!HeadFine(ReadRecordHead(r, F, Version, J, nx, ny, Value), f, F, Value)) {
        return false;
    }
    J.FirstBlock = uint32_t(Jobs.Blocks.size());
    if (nx == 0 && ny == 0) {
        Jobs.Faces.push_back(J);
        return true;
    }
    if (nx == 0 || ny == 0 || nx > uint32_t(MaxGridSide) || ny > uint32_t(MaxGridSide)) {
        return Fail("face %u has a grid of %u x %u points", f, nx, ny);
    }
    const uint64_t P = uint64_t(nx) * ny;
    if (P * GridPointBytes + 4 > r.Left) {
        return Fail("the grid of face %u does not fit the surface chunk", f);
    }
    J.GridW = int16_t(nx);
    J.GridH = int16_t(ny);
    // The arrays are cut here, in file order, and filed and filled by the workers; until the
    // face is listed for them they are this function's to give back.
    auto GiveBack = [&] {
        ReleaseFaceArray(J.Points);
        for (size_t k = J.FirstBlock; k < Jobs.Blocks.size(); k++) {
            ReleaseFaceArray(Jobs.Blocks[k].Points);
        }
        Jobs.Blocks.resize(J.FirstBlock);
    };
    J.Points = Arrays.Take<SurfPoint3D>(P);
    if (J.Points == nullptr) {
        return Fail("out of memory for the grid of face %u", f);
    }
    J.Grid = r.p;
    r.Skip(P * GridPointBytes);
    uint32_t L = 0;
    r.Get(L);
    if (L > r.Left / (4 + LayerPointBytes * P)) {
        GiveBack();
        return Fail("%u layer blocks of face %u do not fit the surface chunk", L, f);
    }
    for (uint32_t k = 0; k < L; k++) {
        int32_t ID = 0;
        r.Get(ID);
        ID = std::clamp(ID, 0, MaxStoredLayerID);
        LayerOnFace Block{Arrays.Take<OneLayerPoint>(P), ID, nullptr};
        if (Block.Points == nullptr) {
            GiveBack();
            return Fail("out of memory for the layers of face %u", f);
        }
        Jobs.Blocks.push_back(Block);
        r.Skip(P * LayerPointBytes);
        Jobs.Blocks.back().Layer = LayerOf(ID, Tasks);
        if (Jobs.Blocks.back().Layer == nullptr) {
            GiveBack();
            return Fail("layer %d of face %u cannot be made", ID, f);
        }
    }
    J.Blocks = L;
    Jobs.Faces.push_back(J);
    M.TotalPoints += int(P);
    return true;
}

bool Reader::HeadFine(HeadFault Fault, uint32_t f, uint32_t F, int32_t Value) {
    switch (Fault) {
    case HeadFault::None:
        return true;
    case HeadFault::Cut:
        return Fail("face %u is cut short", f);
    case HeadFault::Neighbour:
        return Fail("face %u has neighbour %d of %u faces", f, Value, F);
    case HeadFault::Target:
        return Fail("face %u uses texture target %d", f, Value);
    }
    return false;
}

uint64_t Reader::WalkRecords(const unsigned char *Data, uint64_t Held, uint64_t At, uint64_t ChunkLeft, uint64_t Head,
                             int Version, uint32_t G, uint32_t &f, uint32_t F, FaceArrayCarver &Arrays, FaceJobs &Jobs) {
    // A range's arrays: small enough that the room a carver block cannot give it is little.
    constexpr size_t RangeBytes = size_t(256) << 10;
    constexpr size_t RangeFaces = 256;
    size_t Blocks = Jobs.Blocks.size();
    struct {
        size_t Face, Block;
        uint64_t At;
        uint32_t f;
        size_t Bytes = 0, Arrays = 0;
    } Range{Jobs.Faces.size(), Blocks, At, f};
    // False when memory ran out: the range is not listed, ReadFace takes its first face's arrays.
    auto Close = [&] {
        if (Jobs.Faces.size() == Range.Face) {
            return true;
        }
        FaceArraySpan Span = Arrays.TakeSpan(Range.Bytes, Range.Arrays);
        if (Range.Arrays > 0 && Span.Empty()) {
            Jobs.Faces.resize(Range.Face);
            Blocks = Range.Block;
            At = Range.At;
            f = Range.f;
            return false;
        }
        Jobs.Ranges.push_back({uint32_t(Range.Face), Span});
        Range = {Jobs.Faces.size(), Blocks, At, f};
        return true;
    };
    bool Room = true;
    for (; f < F && Room; f++) {
        const unsigned char *p = Data + At;
        const RecordShape s = ShapeOf(p, Held - At, Held - At + ChunkLeft, Head, Version, G);
        if (!s.Whole) {
            break;
        }
        FaceJob J{};
        J.Record = p;
        J.FirstBlock = uint32_t(Blocks);
        if (s.nx != 0) {
            const size_t P = size_t(s.nx) * s.ny;
            // The walk waits on each record's two lines (its start, its block count) in turn:
            // those of a record a few ahead are fetched now, guessing it is as long as this
            // one (only a hint; it never faults, and a wrong guess costs nothing but the fetch).
            const unsigned char *Guess = p + WalkAhead * s.Need;
            __builtin_prefetch(Guess);
            __builtin_prefetch(Guess + Head + P * GridPointBytes);
            J.GridW = int16_t(s.nx);
            J.GridH = int16_t(s.ny);
            J.Grid = p + Head;
            J.Blocks = s.L;
            Blocks += s.L;
            Range.Bytes += FaceArrayCarver::SpanBytes(P * sizeof(SurfPoint3D)) +
                           s.L * FaceArrayCarver::SpanBytes(P * sizeof(OneLayerPoint));
            Range.Arrays += 1 + s.L;
            if (s.L > 0) {
                // The list takes the room its blocks' adds would grow it to, in one piece.
                Range.Bytes += FaceArrayCarver::SpanBytes(size_t(FaceLayers::RoomFor(s.L)) * sizeof(LayerOnFace));
                Range.Arrays++;
            }
        }
        Jobs.Faces.push_back(J);
        At += s.Need;
        if (Range.Bytes >= RangeBytes || Jobs.Faces.size() - Range.Face >= RangeFaces) {
            Room = Close();
        }
    }
    if (Room) {
        Close();
    }
    Jobs.Blocks.resize(Blocks);
    return At;
}

bool Reader::ReadListed(FaceJobs &Jobs, const unsigned char *Data, uint64_t &At, uint32_t First, uint32_t From,
                        uint32_t &f, uint32_t F, int Version, uint64_t Head, const char *Progress, uint32_t Step) {
    const uint32_t To = f;
    auto ReadHead = [&](uint32_t Face, int32_t &Value) {
        FaceJob &J = Jobs.Faces[Face - First];
        RecordCursor r{J.Record, Head, Head};
        uint32_t nx = 0, ny = 0;
        return ReadRecordHead(r, F, Version, J, nx, ny, Value);
    };
    // Each range stops at its first fault; the first in the file is the lowest face.
    std::atomic<uint32_t> Bad{To};
    auto Stop = [&Bad](uint32_t Face) {
        uint32_t Was = Bad.load();
        while (Face < Was && !Bad.compare_exchange_weak(Was, Face)) {
        }
    };
    auto Read = [&](size_t k) {
        FaceRange &R = Jobs.Ranges[k];
        const size_t End = k + 1 < Jobs.Ranges.size() ? Jobs.Ranges[k + 1].First : size_t(To - First);
        for (size_t i = R.First; i < End; i++) {
            const uint32_t Face = First + uint32_t(i);
            int32_t Value = 0;
            if (Face >= Bad.load(std::memory_order_relaxed) || ReadHead(Face, Value) != HeadFault::None) {
                Stop(Face);
                break;
            }
            FaceJob &J = Jobs.Faces[i];
            if (J.Grid == nullptr) {
                continue;
            }
            const size_t P = size_t(J.GridW) * size_t(J.GridH);
            const size_t Block = 4 + LayerPointBytes * P;
            const unsigned char *IDs = J.Grid + P * GridPointBytes + 4;
            auto IDOf = [IDs, Block](uint32_t b) {
                int32_t ID = 0;
                std::memcpy(&ID, IDs + b * Block, 4);
                return std::clamp(ID, 0, MaxStoredLayerID);
            };
            bool Known = true;
            for (uint32_t b = 0; b < J.Blocks && Known; b++) {
                Known = KnownLayers[size_t(IDOf(b))] != nullptr;
            }
            if (!Known) {
                Stop(Face);
                break;
            }
            J.Points = R.Span.Cut<SurfPoint3D>(P);
            for (uint32_t b = 0; b < J.Blocks; b++) {
                const int ID = IDOf(b);
                Jobs.Blocks[J.FirstBlock + b] = {R.Span.Cut<OneLayerPoint>(P), ID, KnownLayers[size_t(ID)]};
            }
            if (J.Blocks > 0) {
                J.Room = R.Span.Cut<LayerOnFace>(size_t(FaceLayers::RoomFor(J.Blocks)));
            }
        }
    };
    // Isolated: this thread must not pick up the filing of a whole block while it waits.
    tbb::this_task_arena::isolate([&] {
        tbb::parallel_for(tbb::blocked_range<size_t>(0, Jobs.Ranges.size(), 1),
                          [&](const tbb::blocked_range<size_t> &r) {
                              for (size_t k = r.begin(); k != r.end(); ++k) {
                                  Read(k);
                              }
                          });
    });
    // Room for the arrays of faces not read goes back.
    for (FaceRange &R : Jobs.Ranges) {
        R.Span.GiveBack();
    }
    Jobs.Ranges.clear();
    const uint32_t End = Bad.load();
    for (uint32_t Face = From; Face < End; Face++) {
        const FaceJob &J = Jobs.Faces[Face - First];
        M.TotalPoints += int(J.GridW) * int(J.GridH);
        if (Face % Step == 0) {
            cPaintMesh_Services::ShowProgress(int(int64_t(Face) * 100 / int64_t(F)), Progress);
        }
    }
    if (End == To) {
        return true;
    }
    int32_t Value = 0;
    const HeadFault Fault = ReadHead(End, Value);
    if (Fault != HeadFault::None) {
        return HeadFine(Fault, End, F, Value);
    }
    // A new layer: the listing ends before its face.
    const FaceJob &Stopped = Jobs.Faces[End - First];
    At = uint64_t(Stopped.Record - Data);
    for (size_t i = End - First; i < Jobs.Faces.size(); i++) {
        ReleaseFaceArray(Jobs.Faces[i].Points);
        ReleaseFaceArray(Jobs.Faces[i].Room);
    }
    for (size_t b = Stopped.FirstBlock; b < Jobs.Blocks.size(); b++) {
        ReleaseFaceArray(Jobs.Blocks[b].Points);
    }
    Jobs.Blocks.resize(Stopped.FirstBlock);
    Jobs.Faces.resize(End - First);
    f = End;
    return true;
}

OneLayerInfo *Reader::LayerOf(int ID, FaceTasks &Tasks) {
    if (OneLayerInfo *L = KnownLayers[size_t(ID)]) {
        return L;
    }
    // A new layer walks every face's blocks: none may be filed meanwhile.
    for (tbb::task_group &g : Tasks.Convert) {
        g.wait();
    }
    KnownLayers[size_t(ID)] = M.GetLayer(ID);
    return KnownLayers[size_t(ID)];
}

bool Reader::FileFace(uint32_t f, const FaceJob &J, const FaceJobs &Jobs, int Version) {
    FaceInfo &Face = M.Faces[int(f)];
    Face.ResLevel = J.ResLevel;
    // Neighbours stand in the file across u = 0, u = 1, v = 0, v = 1.
    Face.Neighbours[2] = J.Nb[0];
    Face.Neighbours[3] = J.Nb[1];
    Face.Neighbours[0] = J.Nb[2];
    Face.Neighbours[1] = J.Nb[3];
    if (Version >= 7) {
        Face.RTIndex = J.RT;
        Face.UVSetIndex = J.RT != -1 && J.RT < M.UVSets.Count() ? J.RT : J.UVSet;
    }
    if (Version >= 3) {
        Face.ObjIndex = uint16_t(J.Obj) < M.Objects.Count() ? uint16_t(J.Obj) : 0;
        Face.MtlIndex = uint16_t(J.Mtl) < M.Materials.Count() ? uint16_t(J.Mtl) : 0;
        const OneSubObject *o = M.Objects[Face.ObjIndex];
        Face.Visible = (J.Obj & 0x80000000u) == 0 && (o == nullptr || o->Visible);
    }
    if (Version >= 5) {
        Face.ProjScalar = !(J.Stamp > 0.0f) ? 0.0f : std::min(J.Stamp, 1e30f);
    }
    const OneMaterial *Mtl = M.Materials[Face.MtlIndex];
    const OneSubObject *Obj = M.Objects[Face.ObjIndex];
    Face.Editable = !((Mtl != nullptr && Mtl->Locked) || (Obj != nullptr && Obj->Locked));
    if (J.Points == nullptr) {
        return true;
    }
    Face.GridW = J.GridW;
    Face.GridH = J.GridH;
    Face.Points = J.Points;
    if (J.Room != nullptr) {
        // A new face's list is empty: the room becomes it, as the blocks' Adds would have made it.
        Face.Layers.Items = J.Room;
        Face.Layers.Capacity = int(FaceLayers::RoomFor(J.Blocks));
        std::copy_n(&Jobs.Blocks[J.FirstBlock], J.Blocks, J.Room);
        Face.Layers.Num = int(J.Blocks);
        ConvertPoints(Face, J.Grid, SwapYZ, ConvertSpecular);
        return true;
    }
    for (uint32_t k = 0; k < J.Blocks; k++) {
        const LayerOnFace &b = Jobs.Blocks[J.FirstBlock + k];
        if (Face.Layers.Add(b) < 0) {
            for (uint32_t Rest = k; Rest < J.Blocks; Rest++) {
                ReleaseFaceArray(Jobs.Blocks[J.FirstBlock + Rest].Points);
            }
            return false;
        }
    }
    ConvertPoints(Face, J.Grid, SwapYZ, ConvertSpecular);
    return true;
}

bool Reader::ReadFaces(ChunkView &c, int Version, uint32_t G, uint32_t F) {
    const uint64_t Head = 17 + (Version >= 7 ? 4 : 0) + (Version >= 6 ? 4 : 0) + (Version >= 3 ? 8 : 0) +
                          (Version >= 5 ? 4 : 0);
    M.TotalPoints = 0;
    const char *Progress = comms::cCoreHooks::GetText("LOADING_PROGRESS");
    const uint32_t Step = F / 30 + 1;
    // Blocks go round three buffers: one parsed, one whose faces the workers file, one the next
    // block is read into. The buffers outlive the tasks that use them.
    ReadBuffer Buf[3];
    FaceJobs Jobs[3];
    FaceArrayCarver Arrays;
    // The first face whose layer blocks found no memory on a worker.
    std::atomic<uint32_t> NoMemory{F};
    FaceTasks Tasks;
    KnownLayers.assign(size_t(MaxStoredLayerID) + 1, nullptr);
    // The faces' edges go into the edge table in face order beside the reading: they need
    // the corner tables only.
    Tasks.Edges.run([this, F, &Tasks] { M.FinalizeFaces(0, F, &Tasks.Stop); });
    auto Stopped = [&] {
        const uint32_t f = NoMemory.load();
        return f < F ? Fail("out of memory for the layers of face %u", f) : true;
    };
    int Cur = 0;
    // Data holds Held bytes of the chunk in Buf[Cur], of which those from At on are not parsed yet.
    unsigned char *Data = nullptr;
    uint64_t Held = 0, At = 0;
    uint32_t f = 0;
    // The chunk's next Ahead bytes, read into Buf[(Cur + 1) % 3] after AheadGap bytes while
    // Buf[Cur] is parsed.
    uint64_t Ahead = 0;
    while (f < F) {
        // The unparsed tail moves in front of the chunk's next bytes in the next buffer.
        const int Next = (Cur + 1) % 3;
        const uint64_t AheadGot = Tasks.Ahead.valid() ? Tasks.Ahead.get() : 0;
        const uint64_t Tail = Held - At;
        const uint64_t Need = ShapeOf(Data + At, Tail, Tail + c.Left(), Head, Version, G).Need;
        const unsigned char *Rest = Data + At;
        uint64_t n = 0;
        if (Ahead > 0 && AheadGot == Ahead && Tail <= AheadGap && Need <= Tail + Ahead) {
            Data = Buf[Next].data() + AheadGap - Tail;
            if (Tail > 0) {
                std::memcpy(Data, Rest, size_t(Tail));
            }
            n = Ahead;
            c.Pass(n);
        } else {
            // A record longer than the gap, or a file cut short since its frames were walked.
            Tasks.Convert[Next].wait();
            const uint64_t Size = std::max(std::min(FaceReadBlock, Tail + c.Left()), Need);
            Buf[Next].Fit(Size);
            if (Tail > 0) {
                std::memcpy(Buf[Next].data(), Rest, size_t(Tail));
            }
            n = std::min(Size - Tail, c.Left());
            if (!c.Get(Buf[Next].data() + Tail, n)) {
                return Fail("the faces are cut short");
            }
            Data = Buf[Next].data();
        }
        Cur = Next;
        Held = Tail + n;
        At = 0;
        // The block after this one is read while this one is parsed, into the buffer whose
        // faces were filed two blocks ago.
        Ahead = std::min(FaceReadBlock, c.Left());
        if (Ahead > 0) {
            const int After = (Cur + 1) % 3;
            Tasks.Convert[After].wait();
            Buf[After].Fit(AheadGap + Ahead);
            // Without a thread the block is read when it is parsed.
            Tasks.Ahead = comms::StartAsync([this, Into = Buf[After].data() + AheadGap, Bytes = Ahead, From = S.Pos()] {
                return S.ReadAt(Into, Bytes, From);
            });
        }
        if (!Stopped()) {
            return false;
        }
        const uint32_t First = f;
        FaceJobs &Listed = Jobs[Cur];
        Listed.Faces.clear();
        Listed.Blocks.clear();
        // Ordinary records are listed here and their fields read on the workers; a record that
        // makes a layer, lacks memory or is wrong in its length goes through ReadFace alone.
        while (f < F) {
            const uint32_t From = f;
            At = WalkRecords(Data, Held, At, c.Left(), Head, Version, G, f, F, Arrays, Listed);
            bool Fine = f == From || ReadListed(Listed, Data, At, First, From, f, F, Version, Head, Progress, Step);
            if (Fine && f < F) {
                const uint64_t Left = Held - At + c.Left();
                if (ShapeOf(Data + At, Held - At, Left, Head, Version, G).Need > Held - At) {
                    break;
                }
                RecordCursor r{Data + At, Held - At, Left};
                Fine = ReadFace(r, f, F, Version, G, Arrays, Listed, Tasks);
                if (Fine) {
                    At = uint64_t(r.p - Data);
                    if (f % Step == 0) {
                        cPaintMesh_Services::ShowProgress(int(int64_t(f) * 100 / int64_t(F)), Progress);
                    }
                    f++;
                }
            }
            if (!Fine) {
                // The arrays of the faces listed but not filed go back here.
                for (const FaceJob &J : Listed.Faces) {
                    ReleaseFaceArray(J.Points);
                    ReleaseFaceArray(J.Room);
                }
                for (const LayerOnFace &b : Listed.Blocks) {
                    ReleaseFaceArray(b.Points);
                }
                return false;
            }
        }
        if (f > First) {
            Tasks.Convert[Cur].run([this, First, &Listed, Version, &NoMemory] {
                tbb::parallel_for(tbb::blocked_range<size_t>(0, Listed.Faces.size(), 64),
                                  [&](const tbb::blocked_range<size_t> &r) {
                                      for (size_t i = r.begin(); i != r.end(); ++i) {
                                          const uint32_t Face = First + uint32_t(i);
                                          if (!FileFace(Face, Listed.Faces[i], Listed, Version)) {
                                              uint32_t Was = NoMemory.load();
                                              while (Face < Was && !NoMemory.compare_exchange_weak(Was, Face)) {
                                              }
                                          }
                                      }
                                  });
            });
        }
    }
    // A task's failure (memory) comes out of its wait.
    for (tbb::task_group &g : Tasks.Convert) {
        g.wait();
    }
    Tasks.Edges.wait();
    return Stopped();
}

bool Reader::ReadSurface(ChunkView &c, int Version) {
    M.ExportSizeX = TexW;
    M.ExportSizeY = TexH;
    EnsureMaterialAndObject();
    uint32_t G = 0, U = 0, V = 0, Nn = 0, F = 0;
    if (!ReadHead(c, Version >= 4 ? StoredCornerBytes : OldCornerBytes, G, U, V, Nn)) {
        return false;
    }
    if (!ReadCornerTables(c, U)) {
        return false;
    }
    const uint64_t MinFace = 17 + (Version >= 7 ? 4 : 0) + (Version >= 6 ? 4 : 0) + (Version >= 3 ? 8 : 0) +
                             (Version >= 5 ? 4 : 0);
    if (!c.Get(F) || F > uint32_t(INT32_MAX) || uint64_t(F) * MinFace > c.Left()) {
        return Fail("%u faces do not fit the surface chunk", F);
    }
    if (!CheckFaceKeys(F)) {
        return false;
    }
    if (!AddFaces(F)) {
        return false;
    }
    if (!ReadFaces(c, Version, G, F)) {
        return false;
    }
    SurfaceRebuild(false);
    return true;
}

bool Reader::ReadOldSurface(ChunkView &c, bool Whole) {
    M.ExportSizeX = TexW;
    M.ExportSizeY = TexH;
    M.LayerList.DeleteAll();
    M.LayerPosByID.Free();
    const int Layer = M.AddLayer(true, -1, -1);
    if (Layer < 0) {
        return Fail("the layer of an old surface cannot be made");
    }
    uint32_t G = 0, U = 0, V = 0, Nn = 0, F = 0;
    if (!ReadHead(c, OldCornerBytes, G, U, V, Nn)) {
        return false;
    }
    for (int i = 0; i < M.Positions.Count(); i++) {
        M.Positions[i].Weight = 1.0f;
    }
    if (!ReadCornerTables(c, U)) {
        return false;
    }
    const uint64_t PointBytes = Whole ? 48 : 32;
    const uint64_t P = uint64_t(G) * G;
    // Divided, not multiplied: a grid side and face count from the file must not wrap the test.
    const uint64_t FaceBytes = 17 + P * PointBytes;
    if (!c.Get(F) || F > uint32_t(INT32_MAX) || (F > 0 && FaceBytes > c.Left()) || F > c.Left() / FaceBytes) {
        return Fail("%u faces do not fit the surface chunk", F);
    }
    if (!CheckFaceKeys(F)) {
        return false;
    }
    EnsureMaterialAndObject();
    if (!AddFaces(F)) {
        return false;
    }
    OneLayerInfo *Info = M.GetLayer(Layer);
    std::vector<unsigned char> Buf(F > 0 ? size_t(P * PointBytes) : 0);
    M.TotalPoints = 0;
    for (uint32_t f = 0; f < F; f++) {
        FaceInfo &Face = M.Faces[int(f)];
        int32_t Nb[4];
        c.Get(Face.ResLevel);
        c.Get(Nb, 16);
        for (int32_t n : Nb) {
            if (n < -1 || n >= int64_t(F)) {
                return Fail("face %u has neighbour %d of %u faces", f, n, F);
            }
        }
        Face.Neighbours[2] = Nb[0];
        Face.Neighbours[3] = Nb[1];
        Face.Neighbours[0] = Nb[2];
        Face.Neighbours[1] = Nb[3];
        if (P > 0) {
            Face.GridW = Face.GridH = int16_t(G);
            Face.Points = new SurfPoint3D[P]();
            LayerOnFace Block{new OneLayerPoint[P](), Layer, Info};
            if (Face.Layers.Add(Block) < 0) {
                delete[] Block.Points;
                return Fail("out of memory for the layers of face %u", f);
            }
            c.Get(Buf.data(), Buf.size());
            bool AllLow = true, AllHigh = true;
            for (uint64_t i = 0; i < P; i++) {
                SurfPoint3D &s = Face.Points[i];
                const unsigned char *b = &Buf[size_t(i * PointBytes)];
                std::memcpy(&s, b, size_t(PointBytes));
                if (!Whole) {
                    s.Opacity = 0;
                    s.N0 = s.Normal;
                }
                if (SwapYZ) {
                    std::swap(s.Pos.y, s.Pos.z);
                    std::swap(s.Normal.y, s.Normal.z);
                    std::swap(s.N0.y, s.N0.z);
                }
                OneLayerPoint &q = Block.Points[i];
                q.Offset = s.Pos;
                q.Color = s.Color;
                q.Opacity = 1.0f;
                q.Emboss = 0.0f;
                AllLow = AllLow && s.Freeze < 0.001f;
                AllHigh = AllHigh && s.Freeze > 0.999f;
            }
            Face.Freeze = AllLow ? 0 : AllHigh ? 2 : 1;
            M.TotalPoints += int(P);
        }
        M.FinalizeFace(f);
    }
    comms::CoreLog("Faces: done");
    SurfaceRebuild(true);
    return true;
}

void Reader::Renumber() {
    static const int Map[8] = {0, 3, 23, 24, 25, 6, 2, 26};
    for (int i = 0; i < M.LayerList.Count(); i++) {
        OneLayerInfo *L = M.LayerList[i];
        if (L != nullptr && L->ColorOp >= 0 && L->ColorOp <= 7) {
            L->ColorOp = Map[L->ColorOp];
        }
    }
    RenumberBlend = false;
}

void Reader::SurfaceRebuild(bool OldForm) {
    const double Start = Now(), StartCpu = CpuNow();
    SurfaceRebuildBody(OldForm);
    RebuildSeconds += Now() - Start;
    RebuildCpu += CpuNow() - StartCpu;
}

void Reader::SurfaceRebuildBody(bool OldForm) {
    M.CellSize = M.GetBestCellSize(M.Bounds);
    if (!ScaleRead || OldForm) {
        const comms::cVec3 d = M.Bounds.Max - M.Bounds.Min;
        const float Diagonal = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        M.ModelScale = M.Positions.Count() > 0 && Diagonal > 0.0f && std::isfinite(Diagonal) ? 1024.0f / Diagonal : 1.0f;
    }
    M.CreateUVEdgesInfo();
    if (OldForm) {
        comms::CoreLog("CreateUVEdgesInfo: done");
        M.SetAllDirty();
        comms::CoreLog("SetAllDirty: done");
        M.PutFacesInCells();
        comms::CoreLog("PutFacesInCells: done");
        M.UpdateDirtyFaces(false, -1);
        comms::CoreLog("UpdateDirtyFaces: done");
        M.CreateMeshes();
        comms::CoreLog("CreateMeshes: done");
        return;
    }
    int Needed = 0;
    for (int f = 0; f < M.Faces.Count(); f++) {
        Needed = std::max(Needed, M.Faces[f].RTIndex + 1);
    }
    while (M.RenderTargets.Count() < Needed) {
        MRenderTarget *t = new MRenderTarget;
        t->rtSizeX = M.ExportSizeX;
        t->rtSizeY = M.ExportSizeY;
        M.RenderTargets.Add(t);
    }
    if (M.UVSets.Count() == 0) {
        for (int i = 0; i < M.Materials.Count(); i++) {
            RTUVSet *u = new RTUVSet;
            u->Name.Assign(M.Materials[i] != nullptr ? M.Materials[i]->Name.cpchar() : "");
            u->uvTexSizeX = M.ExportSizeX;
            u->uvTexSizeY = M.ExportSizeY;
            OneMtlInUVSet *e = new OneMtlInUVSet;
            e->MtlIndex = i;
            u->MtlsList.Add(e);
            M.UVSets.Add(u);
        }
    }
    if (RenumberBlend) {
        Renumber();
    }
    M.CreateMultiRenderTargets(0);
    M.Apply_MT_Attrib(0, 0.0f, 50.0f);
    M.Apply_MT_Normals(0, 50.0f, 50.0f);
    comms::CoreLog("Faces: done");
    M.SetupUVIds();
    comms::CoreLog("SetupUVIds: done");
    M.SetAllDirty();
    comms::CoreLog("SetAllDirty: done");
}

ModelPointsScope *Reader::StartStore(ChunkView &c, uint32_t &Target, uint32_t &Tiles) {
    uint16_t Size[2] = {0, 0};
    if (!c.Get(Target) || !c.Get(Size, 4) || !c.Get(Tiles)) {
        Fail("the per-pixel chunk is cut short");
        return nullptr;
    }
    if (Target >= uint32_t(M.RenderTargets.Count()) || M.RenderTargets[int(Target)] == nullptr) {
        Fail("per-pixel paint of texture target %u of %d", Target, M.RenderTargets.Count());
        return nullptr;
    }
    if (Size[0] < 1 || Size[1] < 1 || Size[0] > MaxStoreSide || Size[1] > MaxStoreSide) {
        Fail("per-pixel paint of %u x %u texels", Size[0], Size[1]);
        return nullptr;
    }
    const uint64_t MaxTiles = uint64_t((Size[0] + 15) / 16) * uint64_t((Size[1] + 15) / 16);
    if (Tiles > MaxTiles || uint64_t(Tiles) * 6 > c.Left()) {
        Fail("%u tiles do not fit the per-pixel chunk", Tiles);
        return nullptr;
    }
    MRenderTarget *t = M.RenderTargets[int(Target)];
    if (t->PaintStore != nullptr) {
        cPaintMesh_Services::DestroyPaintStore(t->PaintStore);
    }
    t->PaintStore = new ModelPointsScope;
    t->PaintStore->SizeX = Size[0];
    t->PaintStore->SizeY = Size[1];
    t->PaintStore->Mesh = &M;
    return t->PaintStore;
}

void Reader::FinishStore(ModelPointsScope *Store, uint32_t Target) {
    MRenderTarget *t = M.RenderTargets[int(Target)];
    const int w = Store->SizeX, h = Store->SizeY;
    Store->CreateTextures(w, h);
    t->ColorTexture = Store->ColorRT;
    t->NormalTexture = Store->NormalRT;
    t->UseExternalTexture = true;
    t->rtSizeX = w;
    t->rtSizeY = h;
    Store->Mesh = &M;
    Store->SetCurrentLayer(M.CurrLayer);
}

bool Reader::ReadStore(ChunkView &c) {
    uint32_t Target = 0, Tiles = 0;
    ModelPointsScope *Store = StartStore(c, Target, Tiles);
    if (Store == nullptr) {
        return false;
    }
    M.CreateTangentSpace(M.FaceCorners, false, false);
    if (!Store->CreateFromMesh(&M, int(Target), false)) {
        return false;
    }
    const uint32_t Cols = uint32_t(Store->SizeX + 15) / 16, Rows = uint32_t(Store->SizeY + 15) / 16;
    for (uint32_t i = 0; i < Tiles; i++) {
        uint16_t Head[3];
        if (!c.Get(Head, 6)) {
            return Fail("tile %u is cut short", i);
        }
        if (Head[0] >= Cols || Head[1] >= Rows) {
            return Fail("tile %u at column %u, row %u lies outside %u x %u tiles", i, Head[0], Head[1], Cols, Rows);
        }
        MapQuadRef Ref;
        if (!Store->GetQuadRef(Ref, Head[0] * 16, Head[1] * 16, true, true, false) || Ref.Tile == nullptr) {
            return Fail("out of memory for tile %u", i);
        }
        MapQuad &T = *Ref.Tile;
        if (Head[2] != 0) {
            uint16_t Freeze[256];
            if (!c.Get(Freeze, sizeof Freeze)) {
                return Fail("tile %u is cut short", i);
            }
            for (int k = 0; k < 256; k++) {
                T.Summ[k].Freeze = Freeze[k];
            }
        }
        uint16_t Blocks = 0;
        if (!c.Get(Blocks)) {
            return Fail("tile %u is cut short", i);
        }
        for (uint32_t b = 0; b < Blocks; b++) {
            uint16_t Word[2];
            if (!c.Get(Word, 4)) {
                return Fail("tile %u is cut short", i);
            }
            const unsigned int Flags = Word[1];
            const uint64_t Need = ((Flags & 1) ? 1024 : 0) + ((Flags & 2) ? 256 : 0) + ((Flags & 4) ? 1024 : 0);
            if (Flags > 7 || Need > c.Left()) {
                return Fail("a block of tile %u has flags %u", i, Flags);
            }
            OneLayerInfo *L = M.GetLayer(Word[0]);
            LayerQuad *q = L != nullptr ? T.GetLayerRef(&M, L, true) : nullptr;
            if (q == nullptr) {
                return Fail("the block of layer %u in tile %u cannot be made", Word[0], i);
            }
            if (Flags & 1) {
                float Depth[256];
                c.Get(Depth, sizeof Depth);
                for (int k = 0; k < 256; k++) {
                    q->Points[k].Depth = Depth[k];
                }
            }
            if (Flags & 2) {
                uint8_t Spec[256];
                c.Get(Spec, sizeof Spec);
                for (int k = 0; k < 256; k++) {
                    q->Points[k].Specular = Spec[k];
                }
            }
            if (Flags & 4) {
                uint32_t Color[256];
                c.Get(Color, sizeof Color);
                for (int k = 0; k < 256; k++) {
                    q->Points[k].Color = Color[k];
                }
            }
        }
        T.Dirty = 1;
    }
    FinishStore(Store, Target);
    return true;
}

bool Reader::ReadOldStore(ChunkView &c) {
    uint32_t Target = 0, Tiles = 0;
    ModelPointsScope *Store = StartStore(c, Target, Tiles);
    if (Store == nullptr || !Store->CreateFromMesh(&M, int(Target), false)) {
        return false;
    }
    const uint32_t Cols = uint32_t(Store->SizeX + 15) / 16, Rows = uint32_t(Store->SizeY + 15) / 16;
    constexpr unsigned int TexelBytes = 2 + 8 + 2 + 2 + 1;
    std::vector<unsigned char> Buf;
    for (uint32_t i = 0; i < Tiles; i++) {
        uint16_t Head[2];
        if (!c.Get(Head, 4) || Head[0] >= Cols || Head[1] >= Rows) {
            return Fail("tile %u is cut short or lies outside the texture", i);
        }
        MapQuadRef Ref;
        if (!Store->GetQuadRef(Ref, Head[0] * 16, Head[1] * 16, true, true, false) || Ref.Tile == nullptr) {
            return Fail("out of memory for tile %u", i);
        }
        MapQuad &T = *Ref.Tile;
        Buf.resize(256 * TexelBytes);
        if (!c.Get(Buf.data(), Buf.size())) {
            return Fail("tile %u is cut short", i);
        }
        for (int k = 0; k < 256; k++) {
            const unsigned char *b = &Buf[size_t(k) * TexelBytes];
            LayersSumm &s = T.Summ[k];
            uint16_t Lo = 0, Hi = 0;
            std::memcpy(&s.Freeze, b, 2);
            std::memcpy(&s.DuLen, b + 2, 4);
            std::memcpy(&s.DvLen, b + 6, 4);
            std::memcpy(&Lo, b + 10, 2);
            std::memcpy(&Hi, b + 12, 2);
            s.Code = (uint32_t(Lo) & 0x3FFFu) | ((uint32_t(Hi) & 0x3FFFu) << 14) | (uint32_t(b[14] & 0x0F) << 28);
        }
        // Of the three padding lists, the first two go into the outgoing links (the second
        // replacing the first) and the third into the incoming ones.
        for (int List = 0; List < 3; List++) {
            uint16_t n = 0;
            if (!c.Get(n) || uint64_t(n) * 44 > c.Left()) {
                return Fail("a padding list of tile %u does not fit the chunk", i);
            }
            Buf.resize(size_t(n) * 44);
            c.Get(Buf.data(), Buf.size());
            if (n == 0) {
                continue;
            }
            DynArray<EdgePointInfo> &Links = List < 2 ? T.OutLinks : T.InLinks;
            Links.Clear();
            for (int k = 0; k < n; k++) {
                EdgePointInfo e;
                std::memcpy(&e, &Buf[size_t(k) * 44], sizeof e);
                Links.Add(e);
            }
        }
        uint16_t Blocks = 0;
        if (!c.Get(Blocks) || uint64_t(Blocks) * (4 + 3072) > c.Left()) {
            return Fail("the layer blocks of tile %u do not fit the chunk", i);
        }
        for (uint32_t b = 0; b < Blocks; b++) {
            int32_t ID = 0;
            c.Get(ID);
            OneLayerInfo *L = ID >= 0 && ID <= MaxStoredLayerID ? M.GetLayer(ID) : nullptr;
            LayerQuad *q = L != nullptr ? T.GetLayerRef(&M, L, true) : nullptr;
            if (q == nullptr) {
                return Fail("the block of layer %d in tile %u cannot be made", ID, i);
            }
            static_assert(sizeof(q->Points) == 3072, "an old tile block is its 256 texels raw");
            c.Get(q->Points, sizeof q->Points);
        }
        T.Dirty = 1;
    }
    FinishStore(Store, Target);
    M.CreateTangentSpace(M.FaceCorners, false, false);
    return true;
}

bool Reader::ReadTexelLists(ChunkView &c) {
    uint32_t Count = 0;
    if (!c.Get(Count) || uint64_t(Count) * 12 > c.Left()) {
        return Fail("%u texel lists do not fit their chunk", Count);
    }
    for (uint32_t i = 0; i < Count; i++) {
        uint32_t Face = 0, n = 0, m = 0;
        if (!c.Get(Face) || !c.Get(n) || Face >= uint32_t(M.Faces.Count()) || n > uint32_t(INT32_MAX) ||
            uint64_t(n) * 28 > c.Left()) {
            return Fail("texel list %u (face %u, %u texels) does not fit", i, Face, n);
        }
        ShortPtArray *List = ShortPtArray::Alloc(int(n));
        if (List == nullptr) {
            return Fail("out of memory for texel list %u", i);
        }
        c.Get(List->Entries(), uint64_t(n) * 28);
        ShortPtArray::Free(M.Faces[int(Face)].TexelList);
        M.Faces[int(Face)].TexelList = List;
        if (!c.Get(m) || m > uint32_t(INT32_MAX) || uint64_t(m) * 28 > c.Left()) {
            return Fail("the index of texel list %u does not fit", i);
        }
        if (m != 0) {
            List->Index = ShortPtArray::AllocIndex(int(m));
            if (List->Index == nullptr) {
                return Fail("out of memory for texel list %u", i);
            }
            c.Get(List->Index->Cells(), uint64_t(m) * 28);
        }
    }
    return true;
}

bool Reader::ToolChunk(unsigned int Tag, ChunkView &c) {
    using T = SceneFile_Services;
    for (int Tool = 0; Tool < T::ToolCount(); Tool++) {
        const int Chunks = T::GetNumSaveChunks(Tool);
        for (int k = 0; k < Chunks; k++) {
            T::SetSaveChunk(Tool, k);
            if (T::GetSaveMagic(Tool) != Tag) {
                continue;
            }
            if (T::HasBigSaveDataSize(Tool)) {
                T::LoadData(Tool, c);
            } else {
                MemoryBinStream m;
                std::vector<unsigned char> Data(size_t(c.Left()));
                c.Get(Data.data(), Data.size());
                m.Write(Data.data(), unsigned(Data.size()));
                T::LoadData(Tool, m);
            }
            return true;
        }
    }
    comms::CoreLog("%s: Unknown block found in TSM file: %s!", Path, TagText(Tag, true).Text);
    return true;
}

bool Reader::Chunk(unsigned int Tag, ChunkView &c) {
    switch (Tag) {
    case TagNSYZ:
        SwapYZ = false;
        return true;
    case TagSSPC:
        ConvertSpecular = false;
        return true;
    case TagNBLN:
        RenumberBlend = false;
        return true;
    case TagEPTH: {
        std::vector<char> Text(size_t(c.Left()));
        c.Get(Text.data(), Text.size());
        const auto Zero = std::find(Text.begin(), Text.end(), 0);
        const bool Plain = std::none_of(Text.begin(), Zero, [](char ch) { return uint8_t(ch) < 32 || ch == 127; });
        if (Zero == Text.end() || Text.size() > MaxPathBytes || !Plain) {
            comms::CoreError("Scene file \"%s\": the exchange path is not a plain text; it is ignored", Path);
            return true;
        }
        M.StoredPath = Text.data();
        M.StoredPathUnconfirmed = true;
        return true;
    }
    case TagMSSK: {
        float v[5];
        if (!c.Get(v, sizeof v)) {
            return Fail("the scale chunk is cut short");
        }
        for (float x : v) {
            if (!std::isfinite(x)) {
                return Fail("the scale chunk holds a value that is not a number");
            }
        }
        M.ModelScale = v[0];
        M.ExportOffset = comms::cVec3(v[1], v[2], v[3]);
        M.CellSize = v[4];
        ScaleRead = true;
        return true;
    }
    case TagSYPL: {
        PenSymmetry s;
        if (!c.Get(s.Mask) || !c.Get(s.Type) || !c.Get(&s.Center, 12)) {
            return Fail("the symmetry chunk is cut short");
        }
        SceneFile_Services::SetSymmetry(s);
        return true;
    }
    case TagUVS0:
        return M.OrigUVSet.Restore(&c);
    case TagRNDR: {
        uint32_t Size[2];
        if (!c.Get(Size, 8) || Size[0] > uint32_t(MaxStoreSide) || Size[1] > uint32_t(MaxStoreSide)) {
            return Fail("the texture size chunk is cut short or out of range");
        }
        TexW = int(Size[0]);
        TexH = int(Size[1]);
        return true;
    }
    case TagSUBD:
        return c.Left() / 12 > uint64_t(INT32_MAX) ? Fail("too many subdivision weights")
                                                   : M.SubdWeightList.FromBS(&c, int(c.Left() / 12));
    case TagVMAP: {
        if (c.Left() > uint64_t(INT32_MAX)) {
            return Fail("the vertex maps are too large");
        }
        std::vector<unsigned char> Data(size_t(c.Left()));
        c.Get(Data.data(), Data.size());
        return M.VMap.simple_unserialize(Data.data(), int(Data.size())) >= 0;
    }
    case TagPOS0:
        return c.Left() / 12 > uint64_t(INT32_MAX) ? Fail("too many base positions")
                                                   : M.OrigPositions.FromBS(&c, int(c.Left() / 12));
    case TagLR01:
        return ReadLayers(c);
    case TagRNTS:
        return LoadList(c, M.RenderTargets, "texture targets");
    case TagOBJS:
        return LoadList(c, M.Objects, "objects");
    case TagMTLS:
        return LoadList(c, M.Materials, "materials");
    case TagUVST:
        CreateMTLEnum(&M);
        return LoadList(c, M.UVSets, "UV sets");
    case TagVMTP:
        return LoadList(c, M.VMapTypes, "vertex map kinds");
    case TagMTEX: {
        uint32_t Count = 0;
        if (!c.Get(Count) || uint64_t(Count) * 4 > c.Left()) {
            return Fail("%u material surfaces do not fit their chunk", Count);
        }
        for (uint32_t i = 0; i < Count; i++) {
            uint32_t n = 0;
            if (!c.Get(n) || n > c.Left() || n > uint32_t(INT32_MAX)) {
                return Fail("material surface %u does not fit its chunk", i);
            }
            std::vector<unsigned char> Data(n);
            c.Get(Data.data(), n);
            if (i < uint32_t(M.Materials.Count()) && M.Materials[int(i)] != nullptr) {
                comms::cFile f;
                f.Copy(Data.data(), int(n), "");
                if (!M.Materials[int(i)]->Surface.ReStore(f)) {
                    return false;
                }
            }
        }
        return true;
    }
    case TagMAQ2:
        return ReadStore(c);
    case TagMAQ1:
        return ReadOldStore(c);
    case TagPBF1:
        return ReadTexelLists(c);
    case TagSURF:
    case TagSUR1:
        return ReadOldSurface(c, Tag == TagSUR1);
    default:
        if (const int Version = SurfaceVersion(Tag)) {
            return ReadSurface(c, Version);
        }
        return ToolChunk(Tag, c);
    }
}

void Reader::Rebuild() {
    for (int i = 0; i < M.RenderTargets.Count(); i++) {
        if (ModelPointsScope *s = M.RenderTargets[i] != nullptr ? M.RenderTargets[i]->PaintStore : nullptr) {
            s->ForEachTile([](MapQuad *t) { t->Compact(); });
        }
    }
    if (RenumberBlend) {
        Renumber();
    }
    for (int i = 0; i < M.RenderTargets.Count(); i++) {
        MRenderTarget *t = M.RenderTargets[i];
        if (t != nullptr && t->UseExternalTexture && t->PaintStore == nullptr) {
            t->NormalTexture = IRS->GetTextureID("Textures/whitet.dds", false);
            const int Own = t->ExtTextureName.Length() > 0 ? IRS->GetTextureID(t->ExtTextureName.cpchar(), false) : -1;
            t->ColorTexture = Own != -1 ? Own : IRS->GetTextureID("Textures/grey.dds", false);
        }
    }
    M.PutFacesInCells();
    comms::CoreLog("PutFacesInCells: done");
    M.UpdateDirtyFaces(false, -1);
    comms::CoreLog("UpdateDirtyFaces: done");
    M.CreateMeshes();
    comms::CoreLog("CreateMeshes: done");
    M.CreatePaddingInfo();
    comms::CoreLog("CreatePaddingInfo: done");
    PolyMesh::LastStamp++;
    SceneFile_Services::SetNeedRecreate();
    comms::CoreLog("CreatePointsCorrespondence: done");
    if (!SceneFile_Services::DetectDP(&M)) {
        M.CreateTangentSpaceFromBasicNormals(false);
        comms::CoreLog("CreateTangentSpaceFromBasicNormals: done");
    }
    M.SetDefaultCurrMtl();
    SceneFile_Services::FixLayers(&M);
    comms::CoreLog("Loading: done");
}

bool Reader::Run() {
    S.Skip(8);
    int Logged = 0;
    uint64_t LogOffset = 0;
    while (S.Left() >= 8) {
        uint32_t Frame[2];
        S.Read(Frame, 8);
        if (Logged < LoggedChunks) {
            comms::CoreLog("%08X : %s : %d bytes", unsigned(LogOffset), TagText(Frame[0], false).Text, int(Frame[1]));
            Logged++;
            LogOffset += uint64_t(Frame[1]) + 8;
        }
        ChunkView c(S, Frame[1]);
        if (!Chunk(Frame[0], c)) {
            return false;
        }
        c.SkipRest();
    }
    // Checks that need the whole file.
    for (int i = 0; i < M.SubdWeightList.Count(); i++) {
        const VertexWeight &w = M.SubdWeightList[i];
        if (w.Corner >= uint32_t(M.Corners.Count()) || w.Source >= uint32_t(M.Corners.Count())) {
            return Fail("subdivision weight %d names corners %u and %u of %d", i, w.Corner, w.Source, M.Corners.Count());
        }
    }
    const double Read = Now(), ReadCpu = CpuNow();
    Rebuild();
    RebuildSeconds += Now() - Read;
    RebuildCpu += CpuNow() - ReadCpu;
    return true;
}

bool Load(PolyMesh &M, Source &S, const char *Path) {
    const double Start = Now(), StartCpu = CpuNow();
    NumMeshLoads++;
    LastMeshLoadTime = int(comms::cTimer::GetTimeMs());
    SceneFile_Services::AddFileToRecent(Path);
    comms::CoreLog("Loading file: %s", Path);
    SceneFile_Services::PostponeAutosave();
    if (!WalkFrames(S, Path)) {
        return false;
    }
    S.Rewind();
    // The chunks before the face records are parsed far slower than the disk reads them.
    S.StartReadAhead();
    LastMeshName = Path;
    const bool Secondary = &M != &PMS;
    M.Clear(Secondary);
    bool Done = false;
    try {
        Reader r(M, S, Path);
        Done = r.Run();
        if (Done) {
            LastSceneLoadTimes.Rebuild = r.RebuildSeconds;
            LastSceneLoadTimes.Read = Now() - Start - r.RebuildSeconds;
            LastSceneLoadTimes.RebuildCpu = r.RebuildCpu;
            LastSceneLoadTimes.ReadCpu = CpuNow() - StartCpu - r.RebuildCpu;
        }
    } catch (const std::bad_alloc &) {
        comms::CoreError("Scene file \"%s\": out of memory", Path);
    }
    if (!Done) {
        M.Clear(Secondary);
    }
    return Done;
}

} // namespace

bool PolyMesh::LoadMesh(const char *Path) {
    if (Path == nullptr) {
        comms::CoreError("No scene file to load");
        return false;
    }
    comms::cFirstComplaint Reason;
    const unsigned long long Refused = ExRefusedAllocations();
    Source S(Path);
    if (Load(*this, S, Path)) {
        return true;
    }
    // Running out of memory, or a reader's own box, has told the user already.
    if (ExRefusedAllocations() == Refused && !Reason.Told()) {
        TellFileNotRead("SCENE_NOT_READ", Path, Reason.Line());
    }
    return false;
}

bool LoadSceneFromMemory(PolyMesh &Mesh, const void *Data, size_t Size, const char *Path) {
    Source S(Data, Size);
    return Load(Mesh, S, Path != nullptr ? Path : "");
}
