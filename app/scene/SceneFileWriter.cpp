// PolyMesh::SaveMesh: the header, the paint mesh's chunks in their fixed order and the tools'
// chunks. Chunk lengths are worked out ahead from the counts (or by a counting pass for big
// tool data), so the file is streamed once and never sought back.
#include "app/core/BinStream.h"
#include "app/core/LargeBlocks.h"
#include "app/layers/ModelPointsScope.h"
#include "app/paintmesh/LayerLinkList.h"
#include "app/paintmesh/PaintMeshServices.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/reflection/xmlQuote.h"
#include "app/scene/SceneFile.h"
#include "app/scene/SceneFormat.h"
#include "app/scene/UndoMaster.h"
#include "comms/core/cCoreHooks.h"
#include "comms/core/cFile.h"
#include "comms/core/cIO.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_group.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

using namespace scenefile;

void scenefile::ListText(BaseClass &List, DString &Out) {
    xmlQuote Root;
    List.Save(Root, &List);
    Root.GetXMLSource(&Out, 0);
}

namespace {

// The tag's characters in the order of its name, for log lines.
struct TagName {
    char Text[5];
    explicit TagName(unsigned int Tag) {
        for (int i = 0; i < 4; i++) {
            const char c = char(Tag >> (24 - 8 * i));
            Text[i] = c >= 32 && c < 127 ? c : '?';
        }
        Text[4] = 0;
    }
};

// Forwards to the file and counts in 64 bits, so that the length a big tool chunk announced can
// be compared with what it wrote.
class FileSink : public BinStreamCounter {
public:
    explicit FileSink(FILE_WriteBinStream &File) : m_File(File) {}
    unsigned int Write(const void *Data, unsigned int n) override {
        BinStreamCounter::Write(Data, n);
        return m_File.Write(Data, n);
    }

private:
    FILE_WriteBinStream &m_File;
};

class Writer {
public:
    explicit Writer(FileSink &Out) : m_Out(Out) {}

    bool Failed() const { return m_Failed; }
    void Fail() { m_Failed = true; }

    void Put(const void *Data, uint64_t n) {
        const unsigned char *p = static_cast<const unsigned char *>(Data);
        while (n > 0) {
            const unsigned int Slice = unsigned(std::min<uint64_t>(n, 1u << 30));
            m_Out.Write(p, Slice);
            p += Slice;
            n -= Slice;
        }
    }
    void DW(uint32_t v) { Put(&v, 4); }
    void Fl(float v) { Put(&v, 4); }

    // Writes the chunk frame; false (logged, the save failed) when the payload does not fit a
    // DWORD length.
    bool Frame(unsigned int Tag, uint64_t Length) {
        if (Length > MaxChunkPayload) {
            comms::CoreError("Scene chunk \"%s\" of %llu bytes is larger than a chunk can hold", TagName(Tag).Text,
                             static_cast<unsigned long long>(Length));
            m_Failed = true;
            return false;
        }
        DW(Tag);
        DW(uint32_t(Length));
        return true;
    }
    void Text(const DString &Text) {
        DW(uint32_t(Text.Length() + 1));
        Put(Text.cpchar(), uint64_t(Text.Length()) + 1);
    }
    void TextChunk(unsigned int Tag, BaseClass &List) {
        DString t;
        ListText(List, t);
        if (Frame(Tag, uint64_t(t.Length()) + 5)) {
            Text(t);
        }
    }
    void MemoryChunk(unsigned int Tag, MemoryBinStream &m) {
        if (Frame(Tag, m.Size())) {
            Put(m.GetData(), m.Size());
        }
    }

    FileSink &m_Out;

private:
    bool m_Failed = false;
};

bool HasGrid(const FaceInfo &F) { return F.Points != nullptr && F.GridW > 0 && F.GridH > 0; }

int StoredBlocks(FaceInfo &F) {
    int L = 0;
    for (int k = 0; k < F.Layers.Count(); k++) {
        L += F.Layers[k].Points != nullptr;
    }
    return L;
}

uint64_t FaceBytes(FaceInfo &F) {
    uint64_t n = FaceHeadBytes;
    if (HasGrid(F)) {
        const uint64_t P = uint64_t(F.GridW) * uint64_t(F.GridH);
        n += GridPointBytes * P + 4 + uint64_t(StoredBlocks(F)) * (4 + LayerPointBytes * P);
    }
    return n;
}

template <class T> void PutLE(unsigned char *&p, const T &v) {
    static_assert(sizeof(T) == 1 || sizeof(T) % 2 == 0, "stored unpadded");
    std::memcpy(p, &v, sizeof v);
    p += sizeof v;
}

// One face record at p (FaceBytes long).
void FaceRecord(FaceInfo &F, unsigned char *p) {
    PutLE(p, F.ResLevel);
    // Neighbours stand in memory across v = 0, v = 1, u = 0, u = 1; the file has the columns
    // (u) first.
    PutLE(p, F.Neighbours[2]);
    PutLE(p, F.Neighbours[3]);
    PutLE(p, F.Neighbours[0]);
    PutLE(p, F.Neighbours[1]);
    const bool Grid = HasGrid(F);
    PutLE(p, uint16_t(F.RTIndex));
    PutLE(p, uint16_t(F.UVSetIndex));
    PutLE(p, uint16_t(Grid ? F.GridW : 0));
    PutLE(p, uint16_t(Grid ? F.GridH : 0));
    PutLE(p, uint32_t(F.ObjIndex) | (F.Visible ? 0u : 0x80000000u));
    PutLE(p, uint32_t(F.MtlIndex));
    PutLE(p, F.ProjScalar);
    if (!Grid) {
        return;
    }
    const int P = F.GridW * F.GridH;
    for (int i = 0; i < P; i++) {
        PutLE(p, F.Points[i].Freeze);
        PutLE(p, F.Points[i].N0);
    }
    PutLE(p, uint32_t(StoredBlocks(F)));
    for (int k = 0; k < F.Layers.Count(); k++) {
        const LayerOnFace &b = F.Layers[k];
        if (b.Points == nullptr) {
            continue;
        }
        PutLE(p, uint32_t(b.LayerID));
        for (int i = 0; i < P; i++) {
            const OneLayerPoint &q = b.Points[i];
            PutLE(p, q.Color);
            PutLE(p, q.Offset);
            PutLE(p, q.Opacity);
        }
    }
}

// Face records go out in blocks of about this size: each block is encoded by all workers while
// the previous one is being written, and blocks are committed in face order. A block above the
// write stream's buffer goes to the file without another copy.
constexpr uint64_t FaceBlockBytes = uint64_t(16) << 20;

// A reusable block from the system (huge pages), kept at scope end for the next save: every
// byte of it is written before it is read, and fresh pages cost more than the encoding.
class FaceBlock {
public:
    FaceBlock() = default;
    FaceBlock(const FaceBlock &) = delete;
    FaceBlock &operator=(const FaceBlock &) = delete;
    ~FaceBlock() { ExKeepLarge(m_Data, m_Size); }
    bool Reserve(size_t Size) {
        m_Data = static_cast<unsigned char *>(ExTakeLarge(Size));
        m_Size = m_Data != nullptr ? Size : 0;
        return m_Data != nullptr;
    }
    unsigned char *Data() const { return m_Data; }

private:
    unsigned char *m_Data = nullptr;
    size_t m_Size = 0;
};

// The face records of [First, Last) into Out, each at its place from Ends.
void EncodeFaces(PolyMesh &m, const std::vector<uint64_t> &Ends, int First, int Last, unsigned char *Out) {
    const uint64_t Base = First > 0 ? Ends[size_t(First) - 1] : 0;
    tbb::parallel_for(tbb::blocked_range<int>(First, Last, 256), [&](const tbb::blocked_range<int> &r) {
        for (int f = r.begin(); f != r.end(); ++f) {
            const uint64_t At = f > 0 ? Ends[size_t(f) - 1] : 0;
            FaceRecord(m.Faces[f], Out + (At - Base));
        }
    });
}

void WriteFaces(PolyMesh &m, const std::vector<uint64_t> &Ends, Writer &w) {
    const int F = int(Ends.size());
    if (F == 0) {
        return;
    }
    // Block boundaries: whole faces, at least one per block.
    std::vector<int> Cuts{0};
    uint64_t Biggest = 0, Start = 0;
    for (int f = 0; f < F; f++) {
        if (Ends[size_t(f)] - Start >= FaceBlockBytes || f == F - 1) {
            Biggest = std::max(Biggest, Ends[size_t(f)] - Start);
            Start = Ends[size_t(f)];
            Cuts.push_back(f + 1);
        }
    }
    const int Blocks = int(Cuts.size()) - 1;
    FaceBlock Buffers[2];
    if (!Buffers[0].Reserve(size_t(Biggest)) || (Blocks > 1 && !Buffers[1].Reserve(size_t(Biggest)))) {
        comms::CoreError("Out of memory storing the faces of the scene");
        w.Fail();
        return;
    }
    const char *Progress = comms::cCoreHooks::GetText("SAVING_PROGRESS");
    EncodeFaces(m, Ends, Cuts[0], Cuts[1], Buffers[0].Data());
    tbb::task_group Next;
    for (int b = 0; b < Blocks; b++) {
        if (b + 1 < Blocks) {
            Next.run([&, b] { EncodeFaces(m, Ends, Cuts[b + 1], Cuts[b + 2], Buffers[(b + 1) & 1].Data()); });
        }
        const uint64_t From = Cuts[b] > 0 ? Ends[size_t(Cuts[b]) - 1] : 0;
        w.Put(Buffers[b & 1].Data(), Ends[size_t(Cuts[b + 1]) - 1] - From);
        // Progress belongs to the interface's thread.
        cPaintMesh_Services::ShowProgress(int(int64_t(Cuts[b + 1]) * 100 / int64_t(F)), Progress);
        Next.wait();
    }
}

// The table's stored form, or 0 when memory ran out (logged by the caller). It lies in huge
// pages (released with ReleaseCorners): write() copies out of 4 KB pages several times slower.
int SerializeCorners(uni_hash<unsigned int, unsigned int, 1470993, 512> &Table, unsigned char **Data) {
    try {
        return Table.simple_serialize(Data, [](size_t n) { return static_cast<unsigned char *>(ExTakeLarge(n)); });
    } catch (const std::bad_alloc &) {
        *Data = nullptr;
        return 0;
    }
}

void ReleaseCorners(unsigned char *Data, int Length) { ExKeepLarge(Data, size_t(Length)); }

void WriteSurface(PolyMesh &m, Writer &w) {
    const uint64_t U = uint64_t(m.Corners.Count()), V = uint64_t(m.Positions.Count());
    const uint64_t Nn = uint64_t(m.Normals.Count()), F = uint64_t(m.Faces.Count());
    // Where each face record ends, counted from the first: the records are laid out ahead so
    // that blocks of them can be encoded in parallel.
    std::vector<uint64_t> Ends(static_cast<size_t>(F));
    // The two corner tables are long chains to walk: each on its own worker, beside the sizes.
    unsigned char *S1Data = nullptr, *S2Data = nullptr;
    int S1 = 0, S2 = 0;
    uint64_t FaceTotal = 0;
    {
        tbb::task_group Tables;
        Tables.run([&] { S1 = SerializeCorners(m.FaceCorners, &S1Data); });
        Tables.run([&] { S2 = SerializeCorners(m.CarcassCorners, &S2Data); });
        for (int f = 0; f < m.Faces.Count(); f++) {
            FaceTotal += FaceBytes(m.Faces[f]);
            Ends[size_t(f)] = FaceTotal;
        }
        Tables.wait();
    }
    if (S1 == 0 || S2 == 0) {
        comms::CoreError("Out of memory storing the corner tables of the scene");
        w.Fail();
        ReleaseCorners(S1Data, S1);
        ReleaseCorners(S2Data, S2);
        return;
    }
    const uint64_t Length =
        32 + StoredCornerBytes * U + 12 * Nn + StoredPositionBytes * V + uint64_t(S1) + uint64_t(S2) + FaceTotal;
    if (w.Frame(TagSAR7, Length)) {
        w.DW(0);
        w.DW(uint32_t(F));
        w.DW(uint32_t(U));
        w.DW(uint32_t(V));
        w.DW(uint32_t(Nn));
        // Corners and positions in batches: the stored records are shorter than in memory, and
        // the byte after a position's flags is padding.
        constexpr int Batch = 65536;
        std::vector<unsigned char> Buf(size_t(Batch) * StoredCornerBytes);
        for (int i = 0; i < m.Corners.Count(); i += Batch) {
            const int n = std::min(Batch, m.Corners.Count() - i);
            for (int k = 0; k < n; k++) {
                std::memcpy(&Buf[size_t(k) * StoredCornerBytes], &m.Corners[i + k], StoredCornerBytes);
            }
            w.Put(Buf.data(), uint64_t(n) * StoredCornerBytes);
        }
        w.Put(m.Normals.ToPtr(), 12 * Nn);
        for (int i = 0; i < m.Positions.Count(); i += Batch) {
            const int n = std::min(Batch, m.Positions.Count() - i);
            for (int k = 0; k < n; k++) {
                const VertexPos &v = m.Positions[i + k];
                unsigned char *p = &Buf[size_t(k) * StoredPositionBytes];
                std::memcpy(p, &v.Pos, 12);
                std::memcpy(p + 12, &v.Weight, 4);
                p[16] = v.Mark;
                p[17] = v.SubdLevel;
                p[18] = v.Dirty;
                p[19] = 0;
            }
            w.Put(Buf.data(), uint64_t(n) * StoredPositionBytes);
        }
        w.DW(uint32_t(S1));
        w.Put(S1Data, uint64_t(S1));
        w.DW(uint32_t(S2));
        w.Put(S2Data, uint64_t(S2));
        w.DW(uint32_t(F));
        WriteFaces(m, Ends, w);
    }
    ReleaseCorners(S1Data, S1);
    ReleaseCorners(S2Data, S2);
}

// Tiles in row, then column order: the hash's own order depends on how the store was built.
std::vector<uni_hash<MapQuad *, bi_DWORD, 31457, 512>::temp_s *> SortedTiles(ModelPointsScope &s) {
    std::vector<uni_hash<MapQuad *, bi_DWORD, 31457, 512>::temp_s *> Tiles;
    hash_context c;
    while (auto *r = s.Tiles.next_key(c)) {
        if (r->value != nullptr) {
            Tiles.push_back(r);
        }
    }
    std::sort(Tiles.begin(), Tiles.end(), [](auto *a, auto *b) {
        return a->key.V2 != b->key.V2 ? a->key.V2 < b->key.V2 : a->key.V1 < b->key.V1;
    });
    return Tiles;
}

unsigned int BlockFlags(const LayerQuad &b) {
    unsigned int Flags = 0;
    for (const OneLayerPoint2D &q : b.Points) {
        Flags |= (q.Depth != 0.0f ? 1u : 0u) | (q.Specular != 0 ? 2u : 0u) | (q.Color != 0 ? 4u : 0u);
    }
    return Flags;
}

bool AnyFreeze(const MapQuad &t) {
    for (const LayersSumm &s : t.Summ) {
        if (s.Freeze != 0) {
            return true;
        }
    }
    return false;
}

void WriteStore(int Target, ModelPointsScope &s, Writer &w) {
    auto Tiles = SortedTiles(s);
    uint64_t Length = 12;
    for (auto *r : Tiles) {
        MapQuad &t = *r->value;
        Length += 8 + (AnyFreeze(t) ? 512 : 0);
        for (int k = 0; k < t.Layers.Count(); k++) {
            if (t.Layers[k] == nullptr) {
                continue;
            }
            if (uint32_t(t.Layers[k]->LayerID) > 0xFFFFu) {
                comms::CoreError("Layer %d cannot be stored in a per-pixel tile", t.Layers[k]->LayerID);
                w.Fail();
                return;
            }
            const unsigned int Flags = BlockFlags(*t.Layers[k]);
            Length += 4 + ((Flags & 1) ? 1024 : 0) + ((Flags & 2) ? 256 : 0) + ((Flags & 4) ? 1024 : 0);
        }
    }
    if (!w.Frame(TagMAQ2, Length)) {
        return;
    }
    w.DW(uint32_t(Target));
    const uint16_t Size[2] = {uint16_t(s.SizeX), uint16_t(s.SizeY)};
    w.Put(Size, 4);
    w.DW(uint32_t(Tiles.size()));
    std::vector<unsigned char> Buf;
    for (auto *r : Tiles) {
        MapQuad &t = *r->value;
        Buf.clear();
        auto Word = [&Buf](uint16_t v) { Buf.insert(Buf.end(), {uint8_t(v), uint8_t(v >> 8)}); };
        auto Raw = [&Buf](const void *p, size_t n) {
            Buf.insert(Buf.end(), static_cast<const unsigned char *>(p), static_cast<const unsigned char *>(p) + n);
        };
        Word(uint16_t(r->key.V1));
        Word(uint16_t(r->key.V2));
        const bool Freeze = AnyFreeze(t);
        Word(Freeze ? 1 : 0);
        if (Freeze) {
            for (const LayersSumm &x : t.Summ) {
                Word(x.Freeze);
            }
        }
        int Blocks = 0;
        for (int k = 0; k < t.Layers.Count(); k++) {
            Blocks += t.Layers[k] != nullptr;
        }
        Word(uint16_t(Blocks));
        for (int k = 0; k < t.Layers.Count(); k++) {
            const LayerQuad *b = t.Layers[k];
            if (b == nullptr) {
                continue;
            }
            const unsigned int Flags = BlockFlags(*b);
            Word(uint16_t(b->LayerID));
            Word(uint16_t(Flags));
            if (Flags & 1) {
                for (const OneLayerPoint2D &q : b->Points) {
                    Raw(&q.Depth, 4);
                }
            }
            if (Flags & 2) {
                for (const OneLayerPoint2D &q : b->Points) {
                    Buf.push_back(q.Specular);
                }
            }
            if (Flags & 4) {
                for (const OneLayerPoint2D &q : b->Points) {
                    Raw(&q.Color, 4);
                }
            }
        }
        w.Put(Buf.data(), Buf.size());
    }
}

void WriteTools(Writer &w) {
    using T = SceneFile_Services;
    for (int Tool = 0; Tool < T::ToolCount() && !w.Failed(); Tool++) {
        const int Chunks = T::GetNumSaveChunks(Tool);
        for (int c = 0; c < Chunks && !w.Failed(); c++) {
            T::SetSaveChunk(Tool, c);
            const unsigned int Magic = T::GetSaveMagic(Tool);
            if (Magic == 0) {
                continue;
            }
            if (T::HasBigSaveDataSize(Tool)) {
                BinStreamCounter Counter;
                T::SaveData(Tool, Counter);
                if (!w.Frame(Magic, Counter.Count())) {
                    return;
                }
                const uint64_t Before = w.m_Out.Count();
                T::SaveData(Tool, w.m_Out);
                const uint64_t Wrote = w.m_Out.Count() - Before;
                if (Wrote != Counter.Count()) {
                    comms::CoreError("Tool chunk \"%s\" wrote %llu bytes after announcing %llu", TagName(Magic).Text,
                                     static_cast<unsigned long long>(Wrote),
                                     static_cast<unsigned long long>(Counter.Count()));
                    w.Fail();
                    return;
                }
            } else {
                MemoryBinStream m;
                T::SaveData(Tool, m);
                if (m.Size() > 0) {
                    w.MemoryChunk(Magic, m);
                }
            }
        }
    }
}

void WriteScene(PolyMesh &m, Writer &w) {
    w.DW(TagMESH);
    w.DW(1);
    if (w.Frame(TagRNDR, 8)) {
        w.DW(uint32_t(m.ExportSizeX));
        w.DW(uint32_t(m.ExportSizeY));
    }
    w.Frame(TagNSYZ, 0);
    w.Frame(TagNBLN, 0);
    if (w.Frame(TagMSSK, 20)) {
        w.Fl(m.ModelScale);
        w.Put(&m.ExportOffset, 12);
        w.Fl(m.CellSize);
    }
    if (!m.StoredPath.IsEmpty() && w.Frame(TagEPTH, uint64_t(m.StoredPath.Length()) + 1)) {
        w.Put(m.StoredPath.ToCharPtr(), uint64_t(m.StoredPath.Length()) + 1);
    }
    PenSymmetry Symmetry;
    SceneFile_Services::GetSymmetry(Symmetry);
    if (w.Frame(TagSYPL, 20)) {
        w.DW(uint32_t(Symmetry.Mask));
        w.DW(uint32_t(Symmetry.Type));
        w.Put(&Symmetry.Center, 12);
    }
    w.Frame(TagSSPC, 0);
    {
        DString t;
        FillLayerLinkList(m.LayerList); // links are written by the names of this list
        ListText(m.LayerList, t);
        if (w.Frame(TagLR01, uint64_t(t.Length()) + 9)) {
            w.DW(uint32_t(m.CurrLayer));
            w.Text(t);
        }
    }
    w.TextChunk(TagMTLS, m.Materials);
    {
        MemoryBinStream Surfaces;
        Surfaces.WriteDWORD(unsigned(m.Materials.Count()));
        for (int i = 0; i < m.Materials.Count(); i++) {
            comms::cFile f;
            if (m.Materials[i] != nullptr) {
                m.Materials[i]->Surface.Store(f);
            }
            Surfaces.WriteDWORD(unsigned(f.GetSize()));
            Surfaces.Write(f.GetBytes(), unsigned(f.GetSize()));
        }
        w.MemoryChunk(TagMTEX, Surfaces);
    }
    w.TextChunk(TagOBJS, m.Objects);
    w.TextChunk(TagRNTS, m.RenderTargets);
    // The UV sets' material lists name materials through this enumeration.
    CreateMTLEnum(&m);
    w.TextChunk(TagUVST, m.UVSets);
    if (w.Frame(TagSUBD, 12 * uint64_t(m.SubdWeightList.Count()))) {
        w.Put(m.SubdWeightList.ToPtr(), 12 * uint64_t(m.SubdWeightList.Count()));
    }
    {
        unsigned char *Data = nullptr;
        const int n = m.VMap.simple_serialize(&Data);
        if (n == 0) {
            comms::CoreError("Out of memory storing the vertex maps of the scene");
            w.Fail();
        } else if (w.Frame(TagVMAP, uint64_t(n))) {
            w.Put(Data, uint64_t(n));
        }
        delete[] Data;
    }
    {
        // Saving by class name needs the class known to the registry.
        VMapType *Sample = new VMapType;
        reg_class(Sample, nullptr);
        delete Sample;
    }
    w.TextChunk(TagVMTP, m.VMapTypes);
    if (w.Frame(TagPOS0, 12 * uint64_t(m.OrigPositions.Count()))) {
        w.Put(m.OrigPositions.ToPtr(), 12 * uint64_t(m.OrigPositions.Count()));
    }
    {
        MemoryBinStream UV;
        m.OrigUVSet.Store(&UV);
        w.MemoryChunk(TagUVS0, UV);
    }
    WriteSurface(m, w);
    for (int i = 0; i < m.RenderTargets.Count() && !w.Failed(); i++) {
        if (m.RenderTargets[i] != nullptr && m.RenderTargets[i]->PaintStore != nullptr) {
            WriteStore(i, *m.RenderTargets[i]->PaintStore, w);
        }
    }
    if (!w.Failed()) {
        WriteTools(w);
    }
}

} // namespace

bool PolyMesh::SaveMesh(const char *Path) {
    if (Path == nullptr || Path[0] == 0) {
        comms::CoreError("The scene was not saved: no file name");
        return false;
    }
    SceneFile_Services::ApplyChangesBeforeSave();
    // A save killed half way left its full-size file beside the scene: the next one clears it.
    RemoveStaleTemporaries(Path);
    FILE_WriteBinStream File(Path, false);
    bool Stored = false;
    try {
        FileSink Sink(File);
        Writer w(Sink);
        WriteScene(*this, w);
        if (w.Failed() || File.Refused()) {
            File.Abandon();
        } else {
            File.Clear();
            Stored = File.Committed();
        }
    } catch (const std::bad_alloc &) {
        comms::CoreError("Out of memory saving the scene as \"%s\"", Path);
        File.Abandon();
    }
    if (!Stored) {
        comms::CoreError("The scene could not be saved as \"%s\"", Path);
        return false;
    }
    comms::cStr Absolute = comms::cIO::EnsureAbsolutePath(Path);
    comms::cIO::ReplaceReadPath(&Absolute);
    LastSavedPMBFile = Absolute;
    SceneFile_Services::AddFileToRecent(Absolute.ToCharPtr());
    UndoMaster::SetNonChangedState();
    return true;
}
