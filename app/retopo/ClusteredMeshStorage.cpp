// The clustered mesh's records: "CLMS" (full) and "CLSS" (selection only).
//
// The reader parses the whole record aside (every count checked against the bytes left before
// anything is allocated) and commits it only when it is whole, so that a damaged record from a
// scene, a store file or an undo step leaves the mesh as it was.
#include "app/retopo/ClusteredMesh.h"

#include "app/core/BinStream.h"
#include "app/reflection/xmlQuote.h"
#include "app/retopo/UV_map_Tool.h"
#include "comms/core/cCoreHooks.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <new>

using comms::cVec3;

namespace {
constexpr unsigned int TagCLMS = BinTag("CLMS");
constexpr unsigned int TagCLSS = BinTag("CLSS");
constexpr unsigned int TagSEL1 = BinTag("SEL1");
constexpr unsigned int TagSEL2 = BinTag("SEL2");
constexpr unsigned int TagSEL3 = BinTag("SEL3");

unsigned int VersionTag(int n) { return BinTag("VER0") + unsigned(n); }

// Collects small writes into blocks: a stream's Write is a virtual call and may be a file.
class BlockWriter {
public:
    explicit BlockWriter(BinStream &Out) : S(Out) {}
    ~BlockWriter() { Flush(); }
    void Bytes(const void *p, size_t n) {
        if (Held + n > sizeof Buf) {
            Flush();
        }
        if (n > sizeof Buf) {
            S.Write(p, unsigned(n));
            return;
        }
        std::memcpy(Buf + Held, p, n);
        Held += n;
    }
    void Word(uint32_t w) { Bytes(&w, 4); }
    void Byte(uint8_t b) { Bytes(&b, 1); }
    template <class T> void List(const DynArray<T> &a) {
        Word(unsigned(a.Count()));
        if (a.Count() > 0) {
            Bytes(a.ToPtr(), sizeof(T) * size_t(a.Count()));
        }
    }
    void Flush() {
        if (Held > 0) {
            S.Write(Buf, unsigned(Held));
        }
        Held = 0;
    }

private:
    BinStream &S;
    unsigned char Buf[65536];
    size_t Held = 0;
};

// Reads with every count checked; the first fault sticks and names what was being read.
class Reader {
public:
    explicit Reader(BinStream &In) : S(In) {}
    const char *Fault = nullptr;

    bool Ok() const { return Fault == nullptr; }
    void Fail(const char *What) {
        if (Fault == nullptr) {
            Fault = What;
        }
    }
    uint32_t Word(const char *What) {
        uint32_t w = 0;
        if (Ok() && S.Read(&w, 4) != 4) {
            Fail(What);
        }
        return Ok() ? w : 0;
    }
    uint8_t Byte(const char *What) {
        uint8_t b = 0;
        if (Ok() && S.Read(&b, 1) != 1) {
            Fail(What);
        }
        return Ok() ? b : 0;
    }
    // n records of at least Each bytes still to come.
    bool Count(uint32_t n, uint64_t Each, const char *What) {
        const int64_t Left = S.BytesLeft();
        if (Ok() && (n > uint32_t(INT_MAX) || (Left >= 0 && uint64_t(n) * Each > uint64_t(Left)))) {
            Fail(What);
        }
        return Ok();
    }
    template <class T> bool Array(DynArray<T> &a, uint32_t n, const char *What) {
        if (Count(n, sizeof(T), What) && !a.FromBS(&S, int(n))) {
            Fail(What);
        }
        return Ok();
    }
    template <class T> bool CountedArray(DynArray<T> &a, const char *What) { return Array(a, Word(What), What); }
    bool Bytes(void *p, unsigned int n, const char *What) {
        if (Ok() && S.Read(p, n) != n) {
            Fail(What);
        }
        return Ok();
    }
    // n words into a (n already checked by Count, or at most one past such a count).
    bool Words(DynArray<uint32_t> &a, uint32_t n, const char *What) {
        a.Clear();
        if (!Ok() || n >= uint32_t(INT_MAX) / 4) {
            Fail(What);
        } else if (S.BytesLeft() < 0) {
            // No size to vouch for n: the array grows as the words arrive.
            if (!a.FromBS(&S, int(n))) {
                Fail(What);
            }
        } else if (n > 0 && (!a.Check(int(n) - 1) || S.Read(a.AddUnset(int(n)), 4 * n) != 4 * n)) {
            Fail(What);
        }
        return Ok();
    }

    BinStream &S;
};

struct LooseRecord {
    uint32_t Index;
    cVec3 Normal;
    cVec3 Pos;
};
static_assert(sizeof(LooseRecord) == 28, "stored as it lies in memory");

struct StoredUV {
    float u, v;
};

// One record as read, before it replaces anything.
struct Parsed {
    bool Full = false;
    int32_t IslandSeeds = 0;
    DynArray<int32_t> IslandPairs; // seed face, island number
    DynArray<unsigned char> SeamBlock;
    bool Geometry = false;
    int Version = 0;
    bool HasLayers = false, HasUVSets = false;
    ClassArray<RetopoGroup> Layers;
    ClassArray<RetopoUVSet> UVSets;
    DynArray<cVec3> Verts;
    DynArray<StoredUV> UV;
    DynArray<MeshFaceInfo> Faces;
    DynArray<uint32_t> VLen, TLen, VAll, TAll;
    unsigned int SelTag = 0;
    uint8_t Switches[3] = {0, 0, 0};
    DynArray<uint32_t> Discard, SelVerts, SelUVVerts, SelFaces;
    DynArray<DWORDS2> SelEdges, SelUVEdges;
    DynArray<LooseRecord> Loose;
    int Dropped = 0;
};

// An XML array text: length with the closing zero, then the bytes.
template <class T> void ReadArrayText(Reader &R, ClassArray<T> &Out, const char *What) {
    DynArray<char> Text;
    const uint32_t n = R.Word(What);
    if (!R.Array(Text, n, What)) {
        return;
    }
    if (n == 0) {
        R.Fail(What);
        return;
    }
    Text[int(n) - 1] = 0;
    static bool Known = false;
    if (!Known) {
        // Loading makes the entries by class name.
        T Sample;
        reg_class(&Sample, nullptr);
        Known = true;
    }
    xmlQuote Root;
    ErrorPager Errors;
    if (!(Root.Load(Text.ToPtr()) > 0 && Out.Load(Root, &Out, &Errors))) {
        R.Fail(What);
    }
}

template <class T> void WriteArrayText(BlockWriter &W, ClassArray<T> &List) {
    xmlQuote Root;
    List.Save(Root, &List);
    DString Text;
    Root.GetXMLSource(&Text, 0);
    W.Word(unsigned(Text.Length()) + 1);
    W.Bytes(Text.cpchar(), size_t(Text.Length()) + 1);
}

// At least Keys buckets (an odd count) for an empty table; one that has them keeps its own.
template <class H> void GrowBuckets(H &Hash, int Keys) {
    if (Keys < Hash.hash_size) {
        return;
    }
    Hash.reset();
    Hash.rehash(Keys | 1);
}

// A selection block's tag and the tool's three switches.
void SelectionHead(BlockWriter &W, unsigned int Tag, UV_map_Tool &Tool) {
    W.Word(Tag);
    W.Byte(Tool.TweakVerts);
    W.Byte(Tool.TweakEdges);
    W.Byte(Tool.TweakFaces);
}

void ParseGeometry(Reader &R, Parsed &P, int CurrentLayer) {
    const int V = P.Version;
    if (V >= 4) {
        P.HasLayers = true;
        ReadArrayText(R, P.Layers, "layers text");
    }
    if (V >= 6) {
        P.HasUVSets = true;
        ReadArrayText(R, P.UVSets, "UV sets text");
    }
    R.CountedArray(P.Verts, "positions");
    for (int i = 0; R.Ok() && i < P.Verts.Count(); i++) {
        // A parked vertex far away is fine; one no arithmetic can use is not.
        if (!std::isfinite(P.Verts[i].x) || !std::isfinite(P.Verts[i].y) || !std::isfinite(P.Verts[i].z)) {
            R.Fail("positions");
        }
    }
    if (V >= 2) {
        R.CountedArray(P.UV, "UV coordinates");
    }
    const uint32_t F = R.Word("face count");
    const uint64_t Smallest = V == 1 ? 4 : (V >= 3 ? 1 : 0) + (V >= 4 ? 4 : 0) + (V >= 5 ? 4 : 0) + 8;
    if (!R.Count(F, Smallest, "face count")) {
        return;
    }
    // Room ahead only for a count the stream's size vouches for; otherwise the faces grow as
    // they are read.
    if (R.S.BytesLeft() >= 0 && (!P.Faces.Check(int(F) - 1) || !P.VLen.Check(int(F) - 1) || !P.TLen.Check(int(F) - 1))) {
        R.Fail("memory");
        return;
    }
    const uint32_t NV = uint32_t(P.Verts.Count()), NT = uint32_t(P.UV.Count());
    DynArray<uint32_t> Loop, UVLoop;
    for (uint32_t f = 0; f < F && R.Ok(); f++) {
        MeshFaceInfo Info;
        Info.axis = -1;
        Info.layer = CurrentLayer;
        // Few reads per face: its fields with the loop length, then the loop with the UV
        // loop's length, then the UV loop.
        unsigned char Head[13];
        const unsigned int HeadBytes = (V >= 3 ? 1 : 0) + (V >= 4 ? 4 : 0) + (V >= 5 ? 4 : 0) + 4;
        if (!R.Bytes(Head, HeadBytes, "face")) {
            break;
        }
        const unsigned char *h = Head;
        if (V >= 3) {
            Info.visible = *h++ != 0;
        }
        if (V >= 4) {
            std::memcpy(&Info.layer, h, 4);
            h += 4;
        }
        if (V >= 5) {
            std::memcpy(&Info.uvSet, h, 4);
            h += 4;
        }
        uint32_t n = 0;
        std::memcpy(&n, h, 4);
        const uint32_t WithUVLength = V >= 2 ? 1 : 0;
        if (!R.Count(n, 4, "vertex loop") || !R.Words(Loop, n + WithUVLength, "vertex loop")) {
            break;
        }
        UVLoop.Clear();
        if (V >= 2) {
            const uint32_t t = Loop[int(n)];
            Loop.Del(int(n), 1);
            if (R.Count(t, 4, "UV loop")) {
                R.Words(UVLoop, t, "UV loop");
            }
        }
        if (!R.Ok()) {
            break;
        }
        bool Good = true;
        for (int k = 0; k < Loop.Count(); k++) {
            Good = Good && Loop[k] < NV;
        }
        bool GoodUV = true;
        for (int k = 0; k < UVLoop.Count(); k++) {
            GoodUV = GoodUV && UVLoop[k] < NT;
        }
        if (!Good) {
            // The face becomes an empty slot: its loop would index past the vertices.
            Loop.Clear();
            UVLoop.Clear();
            P.Dropped++;
        } else if (!GoodUV) {
            UVLoop.Clear();
            P.Dropped++;
        }
        P.Faces.Add(Info);
        P.VLen.Add(uint32_t(Loop.Count()));
        P.TLen.Add(uint32_t(UVLoop.Count()));
        P.VAll.AddValues(Loop.ToPtr(), Loop.Count());
        P.TAll.AddValues(UVLoop.ToPtr(), UVLoop.Count());
        if (Loop.Count() > 0 && P.VAll.Count() == 0) {
            R.Fail("memory");
        }
    }
}

// Tag is the block's first word; an unknown one means no selection block.
void ParseSelection(Reader &R, Parsed &P, unsigned int Tag, uint32_t VertexCount) {
    P.SelTag = Tag;
    if (!R.Ok() || (P.SelTag != TagSEL1 && P.SelTag != TagSEL2 && P.SelTag != TagSEL3)) {
        P.SelTag = 0;
        return;
    }
    for (uint8_t &s : P.Switches) {
        s = R.Byte("selection switches") != 0;
    }
    if (P.Full) {
        R.CountedArray(P.Discard, "free vertices");
        R.CountedArray(P.Discard, "free faces");
    }
    R.CountedArray(P.SelVerts, "selected vertices");
    if (P.SelTag == TagSEL3) {
        R.CountedArray(P.SelUVVerts, "selected UV vertices");
    }
    R.CountedArray(P.SelEdges, "selected edges");
    if (P.SelTag == TagSEL3) {
        R.CountedArray(P.SelUVEdges, "selected UV edges");
    }
    R.CountedArray(P.SelFaces, "selected faces");
    if (P.SelTag != TagSEL1) {
        R.CountedArray(P.Loose, "loose vertices");
        for (int i = P.Loose.Count() - 1; R.Ok() && i >= 0; i--) {
            const LooseRecord &L = P.Loose[i];
            const bool Finite = std::isfinite(L.Pos.x) && std::isfinite(L.Pos.y) && std::isfinite(L.Pos.z) &&
                                std::isfinite(L.Normal.x) && std::isfinite(L.Normal.y) && std::isfinite(L.Normal.z);
            if (L.Index >= VertexCount || !Finite) {
                P.Loose.Del(i, 1);
                P.Dropped++;
            }
        }
    }
}
// The tool whose selection switches go with the record: the one that owns the mesh, whichever
// tool is active; uvtool() for a mesh of neither.
UV_map_Tool *SwitchesOf(const ClusteredMesh *Mesh) {
    if (UV_map_Tool::RetopoInstance != nullptr && Mesh == &UV_map_Tool::RetopoInstance->Mesh) {
        return UV_map_Tool::RetopoInstance;
    }
    return Mesh == &UVMapTool().Mesh ? &UVMapTool() : uvtool();
}
} // namespace

// ---- writing

void ClusteredMesh::StoreInfo(BinStream &Out) {
    UV_map_Tool *Tool = SwitchesOf(this);
    Tool->KeepOutline = false;
    BlockWriter W(Out);
    W.Word(TagCLMS);
    W.Word(uint32_t(IslandSeeds));
    W.Word(unsigned(Islands.Count()));
    for (int i = 0; i < Islands.Count(); i++) {
        W.Word(uint32_t(Islands[i].seedFace));
        W.Word(uint32_t(Islands[i].island));
    }
    unsigned char *Seam = nullptr;
    // The serialised form walks every bucket: an empty table is just its zero count.
    const bool NoSeams = Seams.elem_count() == 0;
    const int SeamLength = NoSeams ? 0 : Seams.simple_serialize(&Seam);
    if (!NoSeams && Seam == nullptr) {
        comms::CoreError("Clustered mesh: the seams could not be stored");
        Out.MarkRefused();
    }
    if (Seam == nullptr) {
        W.Word(4);
        W.Word(0);
    } else {
        W.Word(unsigned(SeamLength));
        W.Bytes(Seam, size_t(SeamLength));
        delete[] Seam;
    }
    W.Word(VersionTag(6));
    WriteArrayText(W, Layers);
    WriteArrayText(W, UVSets);
    W.List(Verts);
    W.Word(unsigned(UVVerts.Count()));
    for (int i = 0; i < UVVerts.Count(); i++) {
        const StoredUV t{UVVerts[i].u, UVVerts[i].v};
        W.Bytes(&t, sizeof t);
    }
    W.Word(unsigned(Faces.Count()));
    DynArray<unsigned int> L;
    for (int f = 0; f < Faces.Count(); f++) {
        W.Byte(Faces[f].visible != 0);
        W.Word(uint32_t(Faces[f].layer));
        W.Word(uint32_t(Faces[f].uvSet));
        LoopOf(unsigned(f), L);
        W.List(L);
        UVLoopOf(unsigned(f), L);
        W.List(L);
    }
    SelectionHead(W, TagSEL2, *Tool);
    W.List(FreeVerts);
    W.List(FreeFaces);
    W.List(SelVerts);
    W.List(SelEdges);
    W.List(SelFaces);
    W.Word(unsigned(LooseVerts.Count()));
    for (int i = 0; i < LooseVerts.Count(); i++) {
        const int v = int(LooseVerts[i]);
        const LooseRecord r{unsigned(v), v < Normals.Count() ? Normals[v] : cVec3(0, 0, 0),
                            v < Verts.Count() ? Verts[v] : cVec3(0, 0, 0)};
        W.Bytes(&r, sizeof r);
    }
}

void ClusteredMesh::StoreSelInfo(BinStream &Out) {
    UV_map_Tool *Tool = SwitchesOf(this);
    Tool->KeepOutline = false;
    BlockWriter W(Out);
    W.Word(TagCLSS);
    SelectionHead(W, TagSEL3, *Tool);
    W.List(SelVerts);
    W.List(SelUVVerts);
    W.List(SelEdges);
    W.List(SelUVEdges);
    W.List(SelFaces);
    W.Word(0);
}

// ---- reading

bool ClusteredMesh::RestoreInfo(BinStream &In) {
    UV_map_Tool *Tool = SwitchesOf(this);
    Tool->KeepOutline = false;
    Reader R(In);
    Parsed *P = new (std::nothrow) Parsed;
    if (P == nullptr) {
        comms::CoreError("Clustered mesh: no memory to read the record; the mesh is kept as it was");
        return false;
    }
    try {
        const unsigned int Tag = R.Word("tag");
        P->Full = Tag == TagCLMS;
        if (P->Full) {
            P->IslandSeeds = int32_t(R.Word("islands"));
            const uint32_t n = R.Word("islands");
            if (R.Count(n, 8, "islands")) {
                R.Array(P->IslandPairs, 2 * n, "islands");
            }
            const uint32_t L = R.Word("seams");
            R.Array(P->SeamBlock, L, "seams");
            if (R.Ok() && !decltype(Seams)::simple_form_fits(P->SeamBlock.ToPtr(), int(L))) {
                R.Fail("seams");
            }
            const uint32_t Version = R.Word("version");
            for (int v = 1; v <= 6; v++) {
                if (Version == VersionTag(v)) {
                    P->Version = v;
                }
            }
            if (R.Ok() && P->Version == 0) {
                // The islands and seams just read describe a mesh the record does not hold.
                R.Fail("unknown version");
            }
            P->Geometry = true;
            if (R.Ok()) {
                ParseGeometry(R, *P, Tool->Mesh.CurLayer);
            }
            if (R.Ok()) {
                ParseSelection(R, *P, R.Word("selection tag"), uint32_t(P->Verts.Count()));
            }
        } else if (R.Ok()) {
            // A selection-only record: its tag, then the selection block.
            ParseSelection(R, *P, R.Word("selection tag"), uint32_t(Verts.Count()));
        }
    } catch (const std::bad_alloc &) {
        R.Fail("memory");
    }
    if (!R.Ok()) {
        comms::CoreError("Clustered mesh: the stored record is damaged (%s); the mesh is kept as it was", R.Fault);
        delete P;
        return false;
    }
    if (P->Dropped > 0) {
        comms::CoreWarning("Clustered mesh: %d damaged entries of the stored record were dropped", P->Dropped);
    }

    if (P->Full) {
        DeleteOutlines();
        Islands.Clear();
        IslandSeeds = P->IslandSeeds;
        for (int i = 0; i + 1 < P->IslandPairs.Count(); i += 2) {
            Islands.Add(ClusterInfo{P->IslandPairs[i], P->IslandPairs[i + 1], nullptr});
        }
        FreeFaces.Clear();
        FreeVerts.Clear();
        if (Seams.simple_unserialize(P->SeamBlock.ToPtr(), P->SeamBlock.Count()) < 0) {
            Seams.reset();
        }
        Hover.Vertex = Hover.Face = Hover.HitFace = Hover.EdgeV1 = Hover.EdgeV2 = -1;
        if (P->HasLayers) {
            Layers.DeleteAll();
            for (int i = 0; i < P->Layers.Count(); i++) {
                Layers.Add(P->Layers[i]);
            }
            P->Layers.Clear();
        }
        if (P->HasUVSets) {
            UVSets.DeleteAll();
            for (int i = 0; i < P->UVSets.Count(); i++) {
                UVSets.Add(P->UVSets[i]);
            }
            P->UVSets.Clear();
        }
        Verts.Swap(P->Verts);
        UVVerts.Clear();
        for (int i = 0; i < P->UV.Count(); i++) {
            UVVerts.Add(uv_vertexx{0, 0, P->UV[i].u, P->UV[i].v});
        }
        Faces.Swap(P->Faces);
        FaceVerts.optimal_reset();
        FaceUVs.optimal_reset();
        // A large mesh spreads its loops and adjacency over as many buckets as it has keys, so
        // that appending to a key does not walk a long shared chain. The stored form does not
        // depend on these bucket counts.
        const int Edges = 2 * Faces.Count() + Verts.Count();
        GrowBuckets(FaceVerts, Faces.Count());
        GrowBuckets(FaceUVs, Faces.Count());
        GrowBuckets(VertNeighbours, Verts.Count());
        GrowBuckets(EdgeFaces, Edges);
        GrowBuckets(UVEdgeFaces, Edges);
        int VAt = 0, TAt = 0;
        for (int f = 0; f < Faces.Count(); f++) {
            const int nv = int(P->VLen[f]), nt = int(P->TLen[f]);
            for (int k = 0; k < nv; k++) {
                FaceVerts.add(unsigned(f), P->VAll[VAt + k]);
            }
            for (int k = 0; k < nt; k++) {
                const uint32_t t = P->TAll[TAt + k];
                FaceUVs.add(unsigned(f), t);
                if (k < nv) {
                    UVVerts[int(t)].vertex = P->VAll[VAt + k];
                    UVVerts[int(t)].uvSet = Faces[f].uvSet;
                }
            }
            VAt += nv;
            TAt += nt;
        }
        if (P->SelTag == 0) {
            // Without a selection block the loose list stays, but not past the new vertices.
            for (int i = LooseVerts.Count() - 1; i >= 0; i--) {
                if (int(LooseVerts[i]) >= Verts.Count()) {
                    LooseVerts.Del(i, 1);
                }
            }
        } else if (P->SelTag == TagSEL1) {
            LooseVerts.Clear();
        } else {
            LooseVerts.Clear();
            for (int i = 0; i < P->Loose.Count(); i++) {
                LooseVerts.Add(P->Loose[i].Index);
            }
        }
        CreateTopoLists();
        CalcFacesNormals();
        if (P->SelTag != 0 && P->SelTag != TagSEL1) {
            for (int i = 0; i < P->Loose.Count(); i++) {
                Verts[int(P->Loose[i].Index)] = P->Loose[i].Pos;
                Normals[int(P->Loose[i].Index)] = P->Loose[i].Normal;
            }
        }
    }
    if (P->SelTag != 0) {
        Tool->TweakVerts = P->Switches[0] != 0;
        Tool->TweakEdges = P->Switches[1] != 0;
        Tool->TweakFaces = P->Switches[2] != 0;
        SelVerts.Swap(P->SelVerts);
        SelVertWeights.Clear();
        SelVertWeights.Add(1.0f, SelVerts.Count());
        if (P->SelTag == TagSEL3) {
            SelUVVerts.Swap(P->SelUVVerts);
            SelUVEdges.Swap(P->SelUVEdges);
        }
        SelEdges.Swap(P->SelEdges);
        for (int i = 0; i < SelEdges.Count(); i++) {
            if (SelEdges[i].V1 > SelEdges[i].V2) {
                SelEdges[i] = DWORDS2{SelEdges[i].V2, SelEdges[i].V1};
            }
        }
        SelFaces.Swap(P->SelFaces);
    }
    delete P;
    if (dynamic_cast<UV_map_Tool *>(BasicTool::ActiveTool()) != nullptr) {
        static_cast<UV_map_Tool *>(BasicTool::ActiveTool())->ExpandClusters();
    }
    ValidateFreeObjects();
    ValidateSel();
    CreateUVedges();
    return true;
}
