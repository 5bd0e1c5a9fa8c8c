// The face history of the running stroke, the face copies and the "MESH" stroke step.
#include "app/paintmesh/FaceUndo.h"

#include "app/layers/TempBrushInfo.h"
#include "app/paintmesh/FaceWork.h"
#include "app/paintmesh/MeshDrawServices.h"
#include "app/paintmesh/PaintMeshServices.h"
#include "app/paintmesh/PointGrid.h"
#include "app/paintmesh/PolyMesh.h"
#include "comms/core/cCoreHooks.h"
#include "comms/core/cHookRegistry.h"
#include "comms/core/cPool.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <bit>
#include <cstddef>
#include <cstring>
#include <new>
#include <string>
#include <vector>

using comms::cVec3;

// Spin lock over FaceHistory. DropFaceToUndo holds it from the lookup to the add, so two workers
// on one face cannot both find the key missing and save it twice. DropFacesToUndo takes it twice,
// for choosing and for adding, and copies the faces in between without it.
volatile unsigned char DropFaceToUndoMutex = 0;

namespace {
// A function-local static, built on first use and handed out by reference, so WriteBrushState and
// Apply work on one and the same state while this function is the StrokeState service.
StrokeStateGlobals &OwnStrokeState() {
    static StrokeStateGlobals State;
    return State;
}
bool NotReplaying() { return false; }
void NoRedo(BinStream &) {}
void NoDrop(bool) {}
void Nothing() {}

constexpr unsigned int BrushInfoBytes = sizeof(TempBrushInfo);
// 4 for the radius, 4 x 12 for the single positions, 4 x 96 for the position sets of eight, 4 + 32
// for the start values, then 12 + 96 for the normals: 580. SaveRedo sizes its record with this, so
// a field added to WriteBrushState must be counted here too.
constexpr unsigned int BrushStateBytes = 580; // WriteBrushState's block

// The length of each array in a face copy: an 8 x 8 grid gives 64, a face without points 0. The
// copies carry no length of their own, so a face's grid must keep its size between saving and
// putting back.
int GridCount(const FaceInfo &F) { return F.Points != nullptr ? int(F.GridW) * int(F.GridH) : 0; }

// Answers null after reporting when memory runs out, instead of throwing. A count of 0 or less
// still gives a non-null pointer to an empty array, which needs delete[] like the others. The
// entries of plain types are not set to anything.
template <class T> T *NewArray(int n) {
    T *a = new (std::nothrow) T[size_t(n > 0 ? n : 0)];
    if (a == nullptr) {
        comms::CoreError("Out of memory copying a face for undo");
    }
    return a;
}

// The first entry under (face, active layer); null also when there is none. The stroke's
// face workers call this at once: a lookup in a history never filled would make its bucket
// table, so an empty one is answered without looking.
OneFaceBackup *FirstEntry(PolyMesh &M, unsigned int Face) {
    if (M.FaceHistory.elem_count() == 0) {
        return nullptr;
    }
    // The key pairs the face with the layer active now, so the same face has separate entries for
    // each layer painted in the stroke.
    OneFaceBackup **e = M.FaceHistory.get(bi_DWORD{Face, uint32_t(M.CurrLayer)});
    return e != nullptr ? *e : nullptr;
}

// Steps 1-3 of saving a face: what the key still needs.
enum class Saving { Done, NoteText, Copy };
// Looks at the first entry, then at the rest. No entry, or nothing but dropped ones, means Copy; a
// live first entry means NoteText. With a dropped first entry, a live or null one further on means
// Done: {dropped, dropped} gives Copy, {dropped, live} gives Done.
Saving NextStep(PolyMesh &M, unsigned int Face) {
    const bi_DWORD Key{Face, uint32_t(M.CurrLayer)};
    if (OneFaceBackup **First = M.FaceHistory.get(Key)) {
        if (*First == nullptr) {
            // A null entry is a mark, not a gap: DropEvenEmptyFaceToUndo stores it for a face that
            // had no grid, so the key counts as saved.
            return Saving::Done;
        }
        if (!(*First)->Dropped) {
            return Saving::NoteText;
        }
    }
    hash_context c;
    M.FaceHistory.start_scan(Key, c);
    while (OneFaceBackup **e = M.FaceHistory.next(c)) {
        if (*e == nullptr || !(*e)->Dropped) {
            return Saving::Done;
        }
    }
    return Saving::Copy;
}

// Fills the text just while it is empty, so the layers as first noted are kept and later calls
// leave them alone until something empties the text again.
void NoteLayerText(PolyMesh &M) {
    if (M.LayersBackupText.Length() == 0) {
        M.StoreLayersInfo(M.LayersBackupText);
    }
}

// True when the key needs a new copy; notes the layer text when its first copy is still live.
bool CopyDue(PolyMesh &M, unsigned int Face) {
    const Saving Step = NextStep(M, Face);
    if (Step == Saving::NoteText) {
        NoteLayerText(M);
    }
    return Step == Saving::Copy;
}

// ---- the record's fixed-width fields

void PutI32(BinStream *s, int32_t v) { s->WriteDWORD(uint32_t(v)); }
void PutF(BinStream *s, float v) {
    uint32_t u;
    std::memcpy(&u, &v, 4);
    s->WriteDWORD(u);
}
void PutV(BinStream *s, const cVec3 &v) {
    PutF(s, v.x);
    PutF(s, v.y);
    PutF(s, v.z);
}
void PutVs(BinStream *s, const cVec3 *v) {
    for (int i = 0; i < 8; i++) {
        PutV(s, v[i]);
    }
}
// The arrays of a copy go through a chunk of bytes: one stream call per chunk rather than one
// per number. An entry is 1 (Freeze), 3 (BaseNormals) or 6 (Points) little-endian words.
constexpr unsigned int ArrayChunkBytes = 3072; // whole entries of every kind
// Every type other than float and cVec3 counts as 6 words, which fits OneLayerPoint; another entry
// type needs its own case here and in Encode and Decode. One chunk holds 768 floats, 256 vectors
// or 128 points.
template <class T> constexpr unsigned int EntryWords = std::is_same_v<T, float> ? 1 : std::is_same_v<T, cVec3> ? 3 : 6;
inline uint32_t Bits(float v) {
    uint32_t u;
    std::memcpy(&u, &v, 4);
    return u;
}
inline float FromBits(uint32_t u) {
    float v;
    std::memcpy(&v, &u, 4);
    return v;
}
// Built from shifts, so the stored order does not depend on the host: 0x11223344 becomes the bytes
// 44 33 22 11. Get32 is the exact reverse.
inline void Put32(unsigned char *p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}
inline uint32_t Get32(const unsigned char *p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
// Writes one entry in its stored form. A point takes 24 bytes: Offset at 0, Color at 12, Opacity
// at 16, Emboss at 20. Decode and the offsets tested in StoredAsIs must change together with this
// order, or the two ways of writing an array would differ.
template <class T> void Encode(const T &e, unsigned char *p) {
    if constexpr (std::is_same_v<T, float>) {
        Put32(p, Bits(e));
    } else if constexpr (std::is_same_v<T, cVec3>) {
        Put32(p, Bits(e.x));
        Put32(p + 4, Bits(e.y));
        Put32(p + 8, Bits(e.z));
    } else {
        Encode(e.Offset, p);
        Put32(p + 12, e.Color);
        Put32(p + 16, Bits(e.Opacity));
        Put32(p + 20, Bits(e.Emboss));
    }
}
template <class T> void Decode(const unsigned char *p, T &e) {
    if constexpr (std::is_same_v<T, float>) {
        e = FromBits(Get32(p));
    } else if constexpr (std::is_same_v<T, cVec3>) {
        e = cVec3(FromBits(Get32(p)), FromBits(Get32(p + 4)), FromBits(Get32(p + 8)));
    } else {
        Decode(p, e.Offset);
        e.Color = Get32(p + 12);
        e.Opacity = FromBits(Get32(p + 16));
        e.Emboss = FromBits(Get32(p + 20));
    }
}
// On a little-endian host an array whose entries are exactly their stored words (no padding,
// fields in stored order) is its own record: one copy instead of encoding word by word.
template <class T> constexpr bool StoredAsIs() {
    // The size test finds padding. A point type of the right size but with its fields in another
    // order still fails the offset test below, and its arrays are then encoded word by word into
    // the same stored form.
    if constexpr (std::endian::native != std::endian::little || sizeof(T) != EntryWords<T> * 4) {
        return false;
    } else if constexpr (std::is_same_v<T, OneLayerPoint>) {
        return offsetof(OneLayerPoint, Offset) == 0 && offsetof(OneLayerPoint, Color) == 12 &&
               offsetof(OneLayerPoint, Opacity) == 16 && offsetof(OneLayerPoint, Emboss) == 20;
    } else {
        return true;
    }
}
// StoredAsIs tests just the size of a cVec3; the order of its fields is settled here, at compile
// time.
static_assert(sizeof(cVec3) == 12 && offsetof(cVec3, x) == 0 && offsetof(cVec3, y) == 4 && offsetof(cVec3, z) == 8,
              "three packed floats");
// Entries per stream call of a raw array: the byte count stays far inside the streams' range.
template <class T> constexpr int RawPiece = int((1u << 28) / sizeof(T));
// Both branches produce the same bytes on the stream, so a record written by one can be read by
// the other. No length is written: the reader has to know n from the face's grid.
template <class T> void PutArray(BinStream *s, const T *a, int n) {
    if constexpr (StoredAsIs<T>()) {
        for (int i = 0; i < n;) {
            // At 24 bytes a point one piece holds 11184810 entries, so 12000000 points go out as
            // that many and then 815190.
            const int k = n - i < RawPiece<T> ? n - i : RawPiece<T>;
            s->Write(a + i, unsigned(k) * unsigned(sizeof(T)));
            i += k;
        }
        return;
    }
    constexpr unsigned int Bytes = EntryWords<T> * 4, PerChunk = ArrayChunkBytes / Bytes;
    static_assert(ArrayChunkBytes % Bytes == 0, "whole entries per chunk");
    unsigned char Chunk[ArrayChunkBytes];
    // The last chunk is written at its real length: 300 points leave as 128, 128 and 44.
    for (int i = 0; i < n;) {
        const int k = n - i < int(PerChunk) ? n - i : int(PerChunk);
        for (int j = 0; j < k; j++) {
            Encode(a[i + j], Chunk + unsigned(j) * Bytes);
        }
        s->Write(Chunk, unsigned(k) * Bytes);
        i += k;
    }
}

// Reads little-endian fields out of a stream and remembers whether any came up short.
struct Reader {
    BinStream *s;
    bool Short = false;

    uint32_t U32() {
        unsigned char b[4] = {};
        // Short is sticky and missing bytes count as 0, so a caller may read a run of fields and
        // test Short once at the end, before using them.
        Short |= s->Read(b, 4) != 4;
        return uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
    }
    int32_t I32() { return int32_t(U32()); }
    float F() {
        const uint32_t u = U32();
        float v;
        std::memcpy(&v, &u, 4);
        return v;
    }
    cVec3 V() {
        // Three declarations rather than three calls inside the constructor's brackets: arguments
        // may be evaluated in any order, which could swap x, y and z, while declarators run left
        // to right.
        const float x = F(), y = F(), z = F();
        return cVec3(x, y, z);
    }
    void Vs(cVec3 *v) {
        for (int i = 0; i < 8; i++) {
            v[i] = V();
        }
    }
    // Whether n more bytes can be there; streams that cannot tell are found out by reading.
    bool Holds(uint64_t n) {
        const int64_t Left = s->BytesLeft();
        return Left < 0 || uint64_t(Left) >= n;
    }
    // Reads n entries in the form PutArray writes. It stops at the first short read and leaves the
    // remaining entries as they were, so the array must not be used until Short has been tested.
    template <class T> void Array(T *a, int n) {
        if constexpr (StoredAsIs<T>()) {
            for (int i = 0; i < n && !Short;) {
                const int k = n - i < RawPiece<T> ? n - i : RawPiece<T>;
                const unsigned int Bytes = unsigned(k) * unsigned(sizeof(T));
                Short = s->Read(a + i, Bytes) != Bytes;
                i += k;
            }
            return;
        }
        constexpr unsigned int Bytes = EntryWords<T> * 4, PerChunk = ArrayChunkBytes / Bytes;
        unsigned char Chunk[ArrayChunkBytes];
        for (int i = 0; i < n && !Short;) {
            const int k = n - i < int(PerChunk) ? n - i : int(PerChunk);
            if (s->Read(Chunk, unsigned(k) * Bytes) != unsigned(k) * Bytes) {
                Short = true;
                break;
            }
            for (int j = 0; j < k; j++) {
                Decode(Chunk + unsigned(j) * Bytes, a[i + j]);
            }
            i += k;
        }
    }
};

// Layout: five words at 0 to 19 (has Points, has BrushInfo, has BaseNormals, has Freeze, LayerID),
// eight vectors at 20 to 115, Face at 116, Dropped at 120, Reserved at 121 and two zero bytes. The
// pointers are stored as 0 or 1, since the addresses would mean nothing to a reader.
void WriteCopy(BinStream *s, const OneFaceBackup &b) {
    unsigned char Out[FaceBackupBytes];
    Put32(Out, b.Points != nullptr);
    Put32(Out + 4, b.BrushInfo != nullptr);
    Put32(Out + 8, b.BaseNormals != nullptr);
    Put32(Out + 12, b.Freeze != nullptr);
    Put32(Out + 16, uint32_t(b.LayerID));
    unsigned char *p = Out + 20;
    for (const cVec3 &v : b.CornerPos) {
        Encode(v, p);
        p += 12;
    }
    for (const cVec3 &v : b.CornerNormal) {
        Encode(v, p);
        p += 12;
    }
    Put32(p, uint32_t(b.Face));
    p[4] = b.Dropped;
    p[5] = b.Reserved;
    p[6] = p[7] = 0;
    static_assert(20 + 2 * 4 * 12 + 8 == FaceBackupBytes, "the stored copy size");
    s->Write(Out, FaceBackupBytes);
}

// Frees the arrays of the copies gathered so far by a Load that failed.
void Abandon(DynArray<OneFaceBackup, 15> &Copies) {
    for (int i = 0; i < Copies.Count(); i++) {
        FreeFaceBackupArrays(Copies[i]);
    }
    Copies.Free();
}

// The first four corner entries of the face; unused slots hold -1.
void FirstCorners(PolyMesh &M, unsigned int Face, unsigned int Out[4]) {
    for (int k = 0; k < 4; k++) {
        Out[k] = ~0u;
    }
    FaceCornerEntries(M, Face, Out, 4);
}
// The corner positions and normals of the face's first four corners (zero where missing).
void CopyCorners(PolyMesh &M, unsigned int Face, OneFaceBackup &Copy) {
    unsigned int c[4];
    FirstCorners(M, Face, c);
    for (int k = 0; k < 4; k++) {
        Copy.CornerPos[k] = cVec3::Zero;
        Copy.CornerNormal[k] = cVec3::Zero;
        // The filler ~0u is above any count, so a slot that FaceCornerEntries did not fill ends
        // here and keeps its zeros.
        if (c[k] >= unsigned(M.Corners.Count())) {
            continue;
        }
        const VertexUV &C = M.Corners[int(c[k])];
        if (C.PosIndex < unsigned(M.Positions.Count())) {
            Copy.CornerPos[k] = M.Positions[int(C.PosIndex)].Pos;
        }
        if (C.NormalIndex < unsigned(M.Normals.Count())) {
            Copy.CornerNormal[k] = M.Normals[int(C.NormalIndex)];
        }
    }
}

// The head of a record body: stroke state, the mesh's active layer, the layer text with its
// zero and the number of copies that follow.
void SaveHead(BinStream *Out, PolyMesh &M, const DString &Text, int Copies) {
    WriteBrushState(Out);
    PutI32(Out, M.CurrLayer);
    // The length includes the closing zero: 10 characters store 11 and an empty text stores 1.
    // Load relies on this when it rejects a length of 0.
    const int32_t L = Text.Length() + 1;
    PutI32(Out, L);
    Out->Write(Text.cpchar(), unsigned(L - 1));
    Out->WriteBYTE(0);
    PutI32(Out, Copies);
}

// One copy of a record body: its 124-byte form, then the arrays its slots announce.
void SaveCopy(BinStream *Out, PolyMesh &M, OneFaceBackup b) {
    // b is a copy of the struct that shares its arrays with the caller, so clearing pointers below
    // changes what is written but neither frees nor alters the caller's copy.
    const bool Known = b.Face >= 0 && b.Face < M.Faces.Count();
    const int n = Known ? GridCount(M.Faces[b.Face]) : 0;
    // Arrays whose size the reader cannot know are left out.
    if (n == 0) {
        b.Points = nullptr;
        b.Freeze = nullptr;
        b.BaseNormals = nullptr;
    }
    WriteCopy(Out, b);
    // The arrays follow as Points, Freeze, BaseNormals, which is not the order of their flags in
    // the 124 bytes. Load reads them in this same order.
    if (b.Points != nullptr) {
        PutArray(Out, b.Points, n);
    }
    if (b.Freeze != nullptr) {
        PutArray(Out, b.Freeze, n);
    }
    if (b.BaseNormals != nullptr) {
        PutArray(Out, b.BaseNormals, n);
    }
}

// A scratch array that keeps the largest size asked for; null when memory ran out.
template <class T> struct ScratchArray {
    T *Data = nullptr;
    int Size = 0;
    ScratchArray() = default;
    ScratchArray(const ScratchArray &) = delete;
    ScratchArray &operator=(const ScratchArray &) = delete;
    ~ScratchArray() { delete[] Data; }
    // Growing throws the old contents away, and with them every pointer handed out before. After a
    // failed allocation Size is 0, so the next call tries again. SaveRedo can share one array
    // among faces because SaveCopy writes each out before the next Get.
    T *Get(int n) {
        if (n > Size) {
            delete[] Data;
            Data = NewArray<T>(n);
            Size = Data != nullptr ? n : 0;
        }
        return Data;
    }
};

// The redo record of Step: the present state of each copy's face on the copy's layer, dropped
// copies first (with their saved points), written before anything is put back; Text is the
// layer text. Read straight from the mesh: no copy of each face is made first. A face with a
// grid but no block on the layer gets an empty block's points: a copy without points would,
// when undone, leave the face's corners and composite as the stroke made them; an empty block
// restores both and is dropped again as empty.
void SaveRedo(PolyMesh &M, const OneBackupItem &Step, const DString &Text, MemoryBinStream &Record) {
    const bool VertexShaded = cMeshDraw_Services::UseVertexBasedShader();
    int Copies = 0;
    // In order: the tag and the word after it, the stroke state, the active layer, the text
    // length, the text with its zero, and the number of copies.
    uint64_t Bytes = 8 + BrushStateBytes + 4 + 4 + uint64_t(Text.Length()) + 1 + 4;
    for (int i = 0; i < Step.Faces.Count(); i++) {
        const OneFaceBackup &b = Step.Faces[i];
        // The count goes into the head before any copy is written, so this test must stay the same
        // as the one in the passes below; otherwise Load would read too many or too few copies.
        if (b.Face >= 0 && b.Face < M.Faces.Count()) {
            Copies++;
            // 28 is 24 for a point and 4 for its Freeze; the base normal adds 12. An 8 x 8 face
            // therefore counts 124 + 64 x 28 = 1916 bytes, or 2684 with vertex shading.
            Bytes += FaceBackupBytes + uint64_t(GridCount(M.Faces[b.Face])) * (VertexShaded ? 40 : 28);
        }
    }
    // Sized once: a record of megabytes regrown step by step copies itself many times.
    if (Bytes < UINT32_MAX) {
        Record.CheckSize(unsigned(Bytes));
    }
    Record.WriteDWORD(BinTag("MESH"));
    // Load takes the first word after the tag as CreateRedo, so a step read from this record
    // writes a record of its own when it is undone.
    Record.WriteDWORD(1);
    SaveHead(&Record, M, Text, Copies);
    ScratchArray<OneLayerPoint> Empty;
    ScratchArray<float> Freeze;
    ScratchArray<cVec3> Normals;
    const int Active = M.CurrLayer;
    for (int Pass = 0; Pass < 2; Pass++) {
        for (int i = 0; i < Step.Faces.Count(); i++) {
            const OneFaceBackup &b = Step.Faces[i];
            // Pass 0 takes the dropped copies and pass 1 the live ones, so each counted copy is
            // written exactly once.
            if ((b.Dropped != 0) != (Pass == 0) || b.Face < 0 || b.Face >= M.Faces.Count()) {
                continue;
            }
            const FaceInfo &F = M.Faces[b.Face];
            const int n = GridCount(F);
            // Out owns nothing: its arrays belong to the mesh, to the step or to the scratch
            // arrays above. It must not be handed to FreeFaceBackupArrays.
            OneFaceBackup Out{};
            Out.Face = b.Face;
            Out.LayerID = b.LayerID;
            Out.Dropped = b.Dropped;
            Out.Reserved = b.Reserved;
            CopyCorners(M, unsigned(b.Face), Out);
            // The copy's own layer, whichever layer is active.
            M.CurrLayer = b.LayerID;
            // Asked with false so that reading the present state does not make a block on the
            // face. The lookup goes by CurrLayer, which is why that is switched just before and
            // put back straight after.
            const LayerOnFace *Block = F.Points != nullptr ? M.GetCurrentLayer(b.Face, false) : nullptr;
            M.CurrLayer = Active;
            const bool HasBlock = Block != nullptr && Block->Points != nullptr;
            if (n > 0) {
                OneLayerPoint *Points = HasBlock ? Block->Points : Empty.Get(n);
                float *f = Freeze.Get(n);
                if (Points != nullptr && f != nullptr) {
                    if (!HasBlock) {
                        for (int k = 0; k < n; k++) {
                            Points[k] = OneLayerPoint{{0.0f, 0.0f, 0.0f}, 0x808080u, 0.0f, 0.0f};
                        }
                    }
                    // Freeze lives on the face's own grid points and not in the layer block, so it
                    // is read here even when the face has no block on this layer.
                    for (int k = 0; k < n; k++) {
                        f[k] = F.Points[k].Freeze;
                    }
                    // Undo leaves dropped copies alone, so the points on the layer are not what
                    // such a copy stands for; its own saved points are carried on unchanged if it
                    // has them.
                    Out.Points = b.Dropped && b.Points != nullptr ? b.Points : Points;
                    Out.Freeze = f;
                }
                if (HasBlock && VertexShaded && Out.Points != nullptr) {
                    Out.BaseNormals = Normals.Get(n);
                    for (int k = 0; Out.BaseNormals != nullptr && k < n; k++) {
                        Out.BaseNormals[k] = F.Points[k].N0;
                    }
                }
            }
            SaveCopy(&Record, M, Out);
        }
    }
}
} // namespace

// With the functions listed here in place the services are quiet: no redo record is kept,
// ReplayingStep answers false so WriteBrushState takes its second branch, and the stroke state is
// the local one.
#define PELM_FACEUNDO_ENTRIES(X, T)         \
    X(T, StrokeState, OwnStrokeState, Seam) \
    X(T, ReplayingStep, NotReplaying, Hook) \
    X(T, SaveRedoInfo, NoRedo, Hook)        \
    X(T, DropSurfaceUndo, NoDrop, Hook)     \
    X(T, UndoStep, Nothing, Hook)           \
    X(T, DropFreezeUndo, Nothing, Hook)
PELM_HOOK_TABLE(cFaceUndo_Services, PELM_FACEUNDO_ENTRIES)

// ---- face copies

OneFaceBackup *NewFaceBackup() {
    // The braces matter: CopyFaceToBackup tests BrushInfo for null and deletes the other arrays
    // before replacing them, so the pointers of a new copy must start out null.
    OneFaceBackup *b = new (std::nothrow) OneFaceBackup{};
    if (b == nullptr) {
        comms::CoreError("Out of memory making a face copy for undo");
    }
    return b;
}

// Clearing the pointers makes a second call on the same copy harmless. Copies are also passed
// around by value and then share their arrays, so just one of such twins may be freed.
void FreeFaceBackupArrays(OneFaceBackup &Copy) {
    delete[] Copy.Points;
    // BrushInfo was allocated as an array of unsigned char and has to be deleted as that type.
    delete[] static_cast<unsigned char *>(Copy.BrushInfo);
    delete[] Copy.BaseNormals;
    delete[] Copy.Freeze;
    Copy.Points = nullptr;
    Copy.BrushInfo = nullptr;
    Copy.BaseNormals = nullptr;
    Copy.Freeze = nullptr;
}

void DeleteFaceBackup(OneFaceBackup *Copy) {
    if (Copy != nullptr) {
        FreeFaceBackupArrays(*Copy);
        delete Copy;
    }
}

// Fills Copy from the face on the active layer. Copy's arrays must be null or owned by it, as old
// ones are deleted. With NoCreate false a missing block is made first, so the copy gets that
// block's points; with NoCreate true Points stays null. A face out of range leaves Copy untouched.
void CopyFaceToBackup(PolyMesh *Mesh, unsigned int Face, OneFaceBackup *Copy, bool NoCreate) {
    PolyMesh &M = *Mesh;
    if (Copy == nullptr || Face >= unsigned(M.Faces.Count())) {
        return;
    }
    FaceInfo &F = M.Faces[int(Face)];
    const bool VertexShaded = cMeshDraw_Services::UseVertexBasedShader();
    const int n = GridCount(F);
    if (Copy->BrushInfo == nullptr) {
        // One zeroed TempBrushInfo per grid point for the brushes to work in; GetFaceHistory hands
        // it out. It is made before the block is looked up, so a copy without Points can still
        // have it.
        unsigned char *Scratch = NewArray<unsigned char>(n * int(BrushInfoBytes));
        if (Scratch != nullptr) {
            std::memset(Scratch, 0, size_t(n) * BrushInfoBytes);
        }
        Copy->BrushInfo = Scratch;
    }
    Copy->Face = int32_t(Face);
    Copy->Dropped = 0;
    Copy->LayerID = M.CurrLayer;
    delete[] Copy->BaseNormals;
    Copy->BaseNormals = nullptr;
    CopyCorners(M, Face, *Copy);
    delete[] Copy->Points;
    delete[] Copy->Freeze;
    Copy->Points = nullptr;
    Copy->Freeze = nullptr;
    // A face without a grid has nothing to copy and gets no block.
    LayerOnFace *Block = F.Points != nullptr ? M.GetCurrentLayer(int(Face), !NoCreate) : nullptr;
    // Returning with Points null has a meaning: Undo answers such a copy by deleting the layer's
    // block from the face. Face, LayerID and the corners are already filled in by now.
    if (Block == nullptr || Block->Points == nullptr) {
        return;
    }
    Copy->Points = NewArray<OneLayerPoint>(n);
    Copy->Freeze = NewArray<float>(n);
    if (Copy->Points == nullptr || Copy->Freeze == nullptr) {
        FreeFaceBackupArrays(*Copy);
        return;
    }
    std::memcpy(Copy->Points, Block->Points, sizeof(OneLayerPoint) * size_t(n));
    for (int i = 0; i < n; i++) {
        Copy->Freeze[i] = F.Points[i].Freeze;
    }
    if (VertexShaded) {
        Copy->BaseNormals = NewArray<cVec3>(n);
        for (int i = 0; Copy->BaseNormals != nullptr && i < n; i++) {
            Copy->BaseNormals[i] = F.Points[i].N0;
        }
    }
}

// ---- the face history

void PolyMesh::DropFaceToUndo(unsigned int Face) {
    comms::cSpinLockGuard Guard(&DropFaceToUndoMutex);
    if (Face >= unsigned(Faces.Count()) || !CopyDue(*this, Face)) {
        return;
    }
    OneFaceBackup *b = NewFaceBackup();
    if (b == nullptr) {
        return;
    }
    CopyFaceToBackup(this, Face, b, false);
    // On success the history owns the copy. The layer text is noted afterwards, so a failed add
    // leaves it alone.
    if (FaceHistory.add(bi_DWORD{Face, uint32_t(CurrLayer)}, b) == nullptr) {
        DeleteFaceBackup(b);
        return;
    }
    NoteLayerText(*this);
}

// Does the work of DropFaceToUndo for a whole list in three steps: choose the faces under the
// lock, copy them without it and possibly in parallel, then add the copies under the lock. Faces
// out of range are passed over.
void PolyMesh::DropFacesToUndo(const unsigned int *List, int n) {
    // Which faces need a copy is settled first, in list order; a face listed again would find
    // its first copy live and need none.
    std::vector<unsigned int> Due;
    std::vector<bool> Listed;
    try {
        Listed.assign(size_t(Faces.Count()), false);
        Due.reserve(size_t(n > 0 ? n : 0));
    } catch (const std::bad_alloc &) {
        // Without memory for the lists the faces are saved one at a time. The lock is not held yet
        // at this point, and must not be, because DropFaceToUndo takes it itself.
        for (int i = 0; i < n; i++) {
            DropFaceToUndo(List[i]);
        }
        return;
    }
    {
        comms::cSpinLockGuard Guard(&DropFaceToUndoMutex);
        for (int i = 0; i < n; i++) {
            const unsigned int f = List[i];
            // The history does not change during this loop, so CopyDue would answer yes again for
            // a repeated face: the list 5, 7, 5 must give the two copies 5 and 7.
            if (f < unsigned(Faces.Count()) && !Listed[f]) {
                Listed[f] = true;
                if (CopyDue(*this, f)) {
                    Due.push_back(f);
                }
            }
        }
    }
    // Each copy reads and makes only its own face's arrays.
    std::vector<OneFaceBackup *> Copies(Due.size(), nullptr);
    // Each index writes its own slot of Copies, so the workers need no lock among themselves. A
    // slot stays null when memory ran out.
    const auto Copy = [&](size_t From, size_t To) {
        for (size_t i = From; i < To; i++) {
            if (OneFaceBackup *b = NewFaceBackup()) {
                CopyFaceToBackup(this, Due[i], b, false);
                Copies[i] = b;
            }
        }
    };
    // Up to 256 faces are copied on the calling thread; 257 are enough to split the work.
    if (Due.size() > 256 && FaceWorkerCount() > 1) {
        tbb::parallel_for(tbb::blocked_range<size_t>(0, Due.size(), 256),
                          [&](const tbb::blocked_range<size_t> &r) { Copy(r.begin(), r.end()); });
    } else {
        Copy(0, Due.size());
    }
    comms::cSpinLockGuard Guard(&DropFaceToUndoMutex);
    // Added in the order of Due, whichever worker finished first, so the history does not depend
    // on how the work was split.
    for (size_t i = 0; i < Due.size(); i++) {
        if (Copies[i] == nullptr) {
            continue;
        }
        if (FaceHistory.add(bi_DWORD{Due[i], uint32_t(CurrLayer)}, Copies[i]) == nullptr) {
            DeleteFaceBackup(Copies[i]);
            continue;
        }
        NoteLayerText(*this);
    }
}

// The saving functions take the layer from CurrLayer, so it is switched to LayerID for the face
// and its neighbours and restored at the end. Until then everything that reads CurrLayer sees
// LayerID. A neighbour slot of -1 means there is none; the last parameter is not used.
void PolyMesh::DropFaceToUndo(int LayerID, unsigned int Face, bool WithNeighbours, bool) {
    const int Active = CurrLayer;
    CurrLayer = LayerID;
    DropFaceToUndo(Face);
    if (WithNeighbours && Face < unsigned(Faces.Count())) {
        for (int k = 0; k < 4; k++) {
            const int n = Faces[int(Face)].Neighbours[k];
            if (n != -1) {
                DropFaceToUndo(unsigned(n));
            }
        }
    }
    CurrLayer = Active;
}

// Saves the face without making a block for it: a face with a grid but no block gets a copy
// without Points, and a face without a grid gets a null entry. Unlike DropFaceToUndo it takes no
// lock, so it must not run beside other code that changes FaceHistory.
void PolyMesh::DropEvenEmptyFaceToUndo(unsigned int Face) {
    if (Face >= unsigned(Faces.Count()) || !CopyDue(*this, Face)) {
        return;
    }
    OneFaceBackup *b = nullptr;
    if (Faces[int(Face)].Points != nullptr) {
        b = NewFaceBackup();
        if (b == nullptr) {
            return;
        }
        CopyFaceToBackup(this, Face, b, true);
    }
    if (FaceHistory.add(bi_DWORD{Face, uint32_t(CurrLayer)}, b) == nullptr) {
        DeleteFaceBackup(b);
        return;
    }
    NoteLayerText(*this);
}

// Gives the points as first saved for this face on the active layer, and through Out the brushes'
// scratch. Out is not written when there is no copy, so the caller should set it beforehand. The
// points can be null although a copy exists. The history keeps ownership of both.
OneLayerPoint *PolyMesh::GetFaceHistory(unsigned int Face, TempBrushInfo **Out) {
    OneFaceBackup *b = FirstEntry(*this, Face);
    if (b == nullptr) {
        return nullptr;
    }
    if (Out != nullptr) {
        *Out = static_cast<TempBrushInfo *>(b->BrushInfo);
    }
    return b->Points;
}

// Remembers the entry in the face, so later calls skip the hash lookup. The remembered entry
// belongs to the layer that was active when it was found, not to the one active now. A miss is not
// remembered, so a copy saved later is still found.
OneLayerPoint *PolyMesh::GetFaceHistory2(unsigned int Face) {
    if (Face >= unsigned(Faces.Count())) {
        return nullptr;
    }
    FaceInfo &F = Faces[int(Face)];
    if (F.Backup == nullptr) {
        F.Backup = FirstEntry(*this, Face);
    }
    return F.Backup != nullptr ? F.Backup->Points : nullptr;
}

void PolyMesh::DropFacesHistoryToUndo() { cFaceUndo_Services::DropSurfaceUndo(true); }

void PolyMesh::FreeUndoHistory() {
    for (int i = 0; i < UndoItems.Count(); i++) {
        delete UndoItems[i];
    }
    UndoItems.Free();
    hash_context c;
    // A fresh context walks all keys, and the null marks pass through DeleteFaceBackup without
    // harm. The table is reset after the walk, since it still holds the deleted pointers until
    // then.
    while (OneFaceBackup **e = FaceHistory.next(c)) {
        DeleteFaceBackup(*e);
    }
    FaceHistory.reset();
    // The caches point at the copies just freed.
    for (int f = 0; f < Faces.Count(); f++) {
        Faces[f].Backup = nullptr;
    }
}

void PolyMesh::Undo() {
    cPaintMesh_Services::ClearSculptHash();
    cFaceUndo_Services::UndoStep();
}

// ---- the stroke step

PolyMesh *OneBackupItem::Target() { return Mesh != nullptr ? Mesh : CPMS; }

void WriteBrushState(BinStream *Out) {
    const StrokeStateGlobals &G = cFaceUndo_Services::StrokeState();
    // The fields go out in the order ReadBrushState expects: radius, PrevPrevPos, PrevPos,
    // CurrPos, CenterPos, then the same four as sets of eight. While a step is replayed the state
    // is written as it stands.
    if (cFaceUndo_Services::ReplayingStep()) {
        PutF(Out, G.Radius);
        PutV(Out, G.PrevPrevPos);
        PutV(Out, G.PrevPos);
        PutV(Out, G.CurrPos);
        PutV(Out, G.CenterPos);
        PutVs(Out, G.PrevPrevPosS);
        PutVs(Out, G.PrevPosS);
        PutVs(Out, G.CurrPosS);
        PutVs(Out, G.CenterPosS);
    } else {
        // Outside a replay the positions are written one place back: the slots read as PrevPos and
        // CurrPos receive PrevPrevPos and PrevPos. With positions A, B, C the record holds A, A,
        // B, the oldest being repeated because nothing older is kept. The radius is likewise the
        // previous one.
        PutF(Out, G.PrevR);
        PutV(Out, G.PrevPrevPos);
        PutV(Out, G.PrevPrevPos);
        PutV(Out, G.PrevPos);
        PutV(Out, G.CenterPos);
        PutVs(Out, G.PrevPrevPosS);
        PutVs(Out, G.PrevPrevPosS);
        PutVs(Out, G.PrevPosS);
        PutVs(Out, G.CenterPosS);
    }
    // These land in StartU and StartUS when read, and Apply puts them into the state's StartU and
    // StartUS, so undoing steps back to the previous start values.
    PutF(Out, G.PrevStartU);
    for (float u : G.PrevStartUS) {
        PutF(Out, u);
    }
    PutV(Out, G.PrevN);
    PutVs(Out, G.PrevNS);
}

// Mirrors WriteBrushState field by field. On a short stream Item is left partly filled and the
// answer is false, which is why Load passes a temporary item and not itself.
bool ReadBrushState(BinStream *In, OneBackupItem &Item) {
    Reader r{In};
    OneBackupItem &s = Item;
    s.R = r.F();
    s.PrevPrevPos = r.V();
    s.PrevPos = r.V();
    s.CurrPos = r.V();
    s.CenterPos = r.V();
    r.Vs(s.PrevPrevPosS);
    r.Vs(s.PrevPosS);
    r.Vs(s.CurrPosS);
    r.Vs(s.CenterPosS);
    s.StartU = r.F();
    for (float &u : s.StartUS) {
        u = r.F();
    }
    s.PrevN = r.V();
    r.Vs(s.PrevNS);
    return !r.Short;
}

// Writes the record body alone. Load first reads a word for CreateRedo, which is not written here,
// so a record meant for Load needs that word in front.
void OneBackupItem::Save(BinStream *Out) {
    PolyMesh &M = *Target();
    SaveHead(Out, M, M.LayersBackupText, Faces.Count());
    for (int i = 0; i < Faces.Count(); i++) {
        SaveCopy(Out, M, Faces[i]);
    }
}

// Reads everything into locals first: the state into s, the faces into Copies, the layer text into
// Text. The step's fields and the mesh's layers change only after the last point of failure, so a
// rejected record leaves them as they were.
bool OneBackupItem::Load(BinStream *In) {
    PolyMesh &M = *Target();
    Reader r{In};
    auto Fail = [&](const char *Why, DynArray<OneFaceBackup, 15> *Copies) {
        if (Copies != nullptr) {
            Abandon(*Copies);
        }
        comms::CoreError("Stroke undo record rejected: %s", Why);
        return false;
    };
    OneBackupItem s; // the stroke state, taken over once the whole record has been read
    s.CreateRedo = r.U32() != 0;
    // ReadBrushState uses a Reader of its own, so its result has to be carried over into this one.
    r.Short |= !ReadBrushState(In, s);
    r.U32(); // the writer's active layer
    const uint32_t L = r.U32();
    if (r.Short || L == 0 || !r.Holds(L)) {
        return Fail("the layer text does not fit", nullptr);
    }
    std::string Text;
    // Where the stream cannot tell its length, L is just a claim. The first reservation is
    // therefore held to 1048576 bytes, and a longer text grows as its bytes really arrive.
    Text.reserve(L < (1u << 20) ? L : (1u << 20));
    for (uint32_t i = 0; i < L && !r.Short; i++) {
        char ch = 0;
        r.Short |= In->Read(&ch, 1) != 1;
        Text.push_back(ch);
    }
    if (r.Short) {
        return Fail("the layer text is cut short", nullptr);
    }
    // Cuts at the first zero, which removes the stored terminator: a length of 11 leaves 10
    // characters.
    Text.resize(std::strlen(Text.c_str()));
    const uint32_t N = r.U32();
    // The product is taken in 64 bits so that a huge N cannot wrap to a small size. The second
    // limit, 17318416 copies, keeps the byte count within an int.
    if (r.Short || !r.Holds(uint64_t(N) * FaceBackupBytes) || N > uint32_t(INT32_MAX / int(FaceBackupBytes))) {
        return Fail("more face copies than the record holds", nullptr);
    }
    DynArray<OneFaceBackup, 15> Copies;
    for (uint32_t i = 0; i < N; i++) {
        OneFaceBackup b{};
        unsigned char Copy[FaceBackupBytes];
        r.Short |= In->Read(Copy, FaceBackupBytes) != FaceBackupBytes;
        const uint32_t HasPoints = Get32(Copy);
        // Copy + 4: the brushes' scratch is never stored
        const uint32_t HasNormals = Get32(Copy + 8);
        const uint32_t HasFreeze = Get32(Copy + 12);
        b.LayerID = int32_t(Get32(Copy + 16));
        const unsigned char *p = Copy + 20;
        for (cVec3 &v : b.CornerPos) {
            Decode(p, v);
            p += 12;
        }
        for (cVec3 &v : b.CornerNormal) {
            Decode(p, v);
            p += 12;
        }
        b.Face = int32_t(Get32(p));
        b.Dropped = p[4];
        b.Reserved = p[5];
        if (r.Short) {
            return Fail("a face copy is cut short", &Copies);
        }
        if (b.Face < 0 || b.Face >= M.Faces.Count()) {
            return Fail("a face copy names a face the mesh does not have", &Copies);
        }
        const int n = GridCount(M.Faces[b.Face]);
        // The size is worked out before anything is allocated: 64 grid points with all three
        // arrays need 64 x 40 = 2560 bytes.
        const uint64_t Need = uint64_t(n) * ((HasPoints ? 24 : 0) + (HasFreeze ? 4 : 0) + (HasNormals ? 12 : 0));
        if ((HasPoints || HasFreeze || HasNormals) && n == 0) {
            return Fail("a face copy holds points of a face without a grid", &Copies);
        }
        if (!r.Holds(Need)) {
            return Fail("a face copy's arrays run past the record", &Copies);
        }
        // The chain stops at the first failed allocation. The pointers not reached are still null
        // from b's initialiser, so freeing b releases just what was made.
        if ((HasPoints && (b.Points = NewArray<OneLayerPoint>(n)) == nullptr) ||
            (HasFreeze && (b.Freeze = NewArray<float>(n)) == nullptr) ||
            (HasNormals && (b.BaseNormals = NewArray<cVec3>(n)) == nullptr)) {
            FreeFaceBackupArrays(b);
            return Fail("out of memory", &Copies);
        }
        if (b.Points != nullptr) {
            r.Array(b.Points, n);
        }
        if (b.Freeze != nullptr) {
            r.Array(b.Freeze, n);
        }
        if (b.BaseNormals != nullptr) {
            r.Array(b.BaseNormals, n);
        }
        // Short is tested first, so a copy cut short is not added. Until Add succeeds b owns its
        // arrays and is freed here; afterwards Copies owns them and Fail releases them, so nothing
        // is freed twice.
        if (r.Short || Copies.Add(b) < 0) {
            FreeFaceBackupArrays(b);
            return Fail(r.Short ? "a face copy's arrays are cut short" : "out of memory", &Copies);
        }
    }
    // Room for all the copies is secured while failing is still possible, so that the adding loop
    // below does not have to stop halfway with the step already changed.
    if (Faces.Count() + Copies.Count() > 0 && !Faces.Check(Faces.Count() + Copies.Count())) {
        return Fail("out of memory", &Copies);
    }
    CreateRedo = s.CreateRedo;
    R = s.R;
    PrevPrevPos = s.PrevPrevPos;
    PrevPos = s.PrevPos;
    CurrPos = s.CurrPos;
    CenterPos = s.CenterPos;
    std::memcpy(PrevPrevPosS, s.PrevPrevPosS, sizeof PrevPrevPosS);
    std::memcpy(PrevPosS, s.PrevPosS, sizeof PrevPosS);
    std::memcpy(CurrPosS, s.CurrPosS, sizeof CurrPosS);
    std::memcpy(CenterPosS, s.CenterPosS, sizeof CenterPosS);
    std::memcpy(PrevNS, s.PrevNS, sizeof PrevNS);
    StartU = s.StartU;
    std::memcpy(StartUS, s.StartUS, sizeof StartUS);
    PrevN = s.PrevN;
    for (int i = 0; i < Copies.Count(); i++) {
        // Appended after the copies the step already holds. Their arrays now belong to Faces, so
        // Copies must not be passed to Abandon from here on.
        Faces.Add(Copies[i]);
    }
    if (!Text.empty()) {
        _str t(Text.c_str());
        M.RestoreLayersInfo(t);
    }
    return true;
}

// Puts the step's stroke state back into the shared one. R goes into both PrevR and Radius, so
// WriteBrushState would write the same radius from either of its branches.
void OneBackupItem::Apply() {
    StrokeStateGlobals &G = cFaceUndo_Services::StrokeState();
    G.PrevR = R;
    G.PrevPrevPos = PrevPrevPos;
    G.PrevPos = PrevPos;
    G.CurrPos = CurrPos;
    G.CenterPos = CenterPos;
    std::memcpy(G.PrevPrevPosS, PrevPrevPosS, sizeof PrevPrevPosS);
    std::memcpy(G.PrevPosS, PrevPosS, sizeof PrevPosS);
    std::memcpy(G.CurrPosS, CurrPosS, sizeof CurrPosS);
    std::memcpy(G.CenterPosS, CenterPosS, sizeof CenterPosS);
    G.StartU = StartU;
    std::memcpy(G.StartUS, StartUS, sizeof StartUS);
    G.PrevN = PrevN;
    std::memcpy(G.PrevNS, PrevNS, sizeof PrevNS);
    G.Radius = R;
}

// Removes the live copies with their arrays and keeps the dropped ones. Running from the end means
// that deleting an entry does not shift those still to be visited.
void OneBackupItem::Erase() {
    for (int i = Faces.Count() - 1; i >= 0; i--) {
        if (!Faces[i].Dropped) {
            FreeFaceBackupArrays(Faces[i]);
            Faces.Del(i, 1);
        }
    }
}

// Puts each live copy back into the mesh, block, freeze, normals and corners, and then marks the
// changed faces. The step's own copies are read but not changed, and dropped ones are skipped.
void OneBackupItem::Undo() {
    PolyMesh &M = *Target();
    _str Text;
    Text.Assign(M.LayersBackupText);
    // The redo record holds the faces as they are now, so it is written before they change.
    MemoryBinStream Redo;
    if (CreateRedo) {
        SaveRedo(M, *this, Text, Redo);
    }
    for (int i = 0; i < Faces.Count(); i++) {
        const OneFaceBackup &b = Faces[i];
        if (b.Dropped || b.Face < 0 || b.Face >= M.Faces.Count()) {
            continue;
        }
        // The face had no block on this layer when it was saved, so the block the stroke gave it
        // is removed. The corners are not touched in this case.
        if (b.Points == nullptr) {
            M.DelLayerOnFace(b.Face, b.LayerID);
            continue;
        }
        FaceInfo &F = M.Faces[b.Face];
        LayerOnFace *Block = M.GetSomeLayer(b.Face, b.LayerID, true);
        const int n = GridCount(F);
        if (F.Points != nullptr && Block != nullptr && Block->Points != nullptr) {
            std::memcpy(Block->Points, b.Points, sizeof(OneLayerPoint) * size_t(n));
            if (b.Freeze != nullptr) {
                bool AllLow = true, AllHigh = true;
                for (int k = 0; k < n; k++) {
                    F.Points[k].Freeze = b.Freeze[k];
                    AllLow = AllLow && b.Freeze[k] < 0.001f;
                    AllHigh = AllHigh && b.Freeze[k] > 0.999f;
                }
                // The face's summary of its points: 0 when all are below 0.001, 2 when all are
                // above 0.999, otherwise 1. Points of 0, 0 and 0.5 give 1.
                F.Freeze = AllLow ? 0 : AllHigh ? 2 : 1;
            }
            for (int k = 0; b.BaseNormals != nullptr && k < n; k++) {
                F.Points[k].N0 = b.BaseNormals[k];
            }
        }
        unsigned int c[4];
        FirstCorners(M, unsigned(b.Face), c);
        for (int k = 0; k < 4; k++) {
            if (c[k] >= unsigned(M.Corners.Count())) {
                continue;
            }
            const VertexUV &C = M.Corners[int(c[k])];
            if (C.PosIndex < unsigned(M.Positions.Count())) {
                M.Positions[int(C.PosIndex)].Pos = b.CornerPos[k];
            }
            if (C.NormalIndex < unsigned(M.Normals.Count())) {
                M.Normals[int(C.NormalIndex)] = b.CornerNormal[k];
            }
        }
        // Comes after the points are back, so the check judges the restored block and not the
        // stroke's.
        M.CheckFaceOnEmptyness(b.Face, b.LayerID);
    }
    if (CreateRedo) {
        // Restored before the hook runs, so SaveRedoInfo finds the mesh with the same layer text
        // that was written into the record.
        M.LayersBackupText.Assign(Text);
        cFaceUndo_Services::SaveRedoInfo(Redo);
    } else {
        cPaintMesh_Services::KillRedo();
    }
    // A second loop, so that marking starts when all faces are back in place. Neighbours are
    // marked dirty as well, but only the face itself has its geometry invalidated.
    for (int i = 0; i < Faces.Count(); i++) {
        const OneFaceBackup &b = Faces[i];
        if (b.Dropped || b.Points == nullptr || b.Face < 0 || b.Face >= M.Faces.Count()) {
            continue;
        }
        M.InvalidateFaceGeometry(unsigned(b.Face), true, true);
        M.AddDirtyFace(unsigned(b.Face));
        for (int k = 0; k < 4; k++) {
            const int n = M.Faces[b.Face].Neighbours[k];
            if (n != -1) {
                M.AddDirtyFace(unsigned(n));
            }
        }
    }
    M.Apply_MT_Operation(1, ApplyAttr, 0.0f, 0.0f);
    M.Apply_MT_Operation(1, ApplyNrm, 0.0f, 0.0f);
}
