#include "app/MC/voxel/VolumeUndo.h"
#include "app/MC/voxel/VoxToolSettings.h"
#include "app/MC/voxel/WholeVolumeOps.h"

#include "app/MC/voxel/LeBytes.h"
#include "app/MC/voxel/SurfaceFoldBack.h"
#include "app/MC/voxel/StoreCursor.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/voxel/VolumeStore.h"
#include "app/MC/voxel/VoxelServices.h"
#include "app/core/BinStream.h"
#include "app/paintmesh/PolyMesh.h"
#include "comms/core/cCoreHooks.h"
#include "comms/core/cHookRegistry.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <exception>
#include <new>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_group.h>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

static_assert(sizeof(NearFaceRef) == 4, "stored as WORD, BYTE, BYTE");

bool DropHideMode = false;
bool SomethingVODropped = false;
bool VolumeObject::IgnoreDropUndo = false;

namespace {

using S = cVolumeUndo_Services;

constexpr unsigned int TagVOL3 = BinTag("VOL3");
constexpr unsigned int TagVOLH = BinTag("VOLH");
constexpr unsigned int TagVFLI = BinTag("VFLI");
// Past this many entries the backup list may have stopped growing: every cell is visited.
constexpr int ListLimit = VolumeObject::MaxBackupList - 1;
constexpr int ImageBytes = 28;
// Marks of a running operation or of a half-made array: never part of a stored image.
constexpr uint8_t TransientFlags = VolumeCell::MadeExplicit | VolumeCell::FillPending | VolumeCell::Locked;
// The mode whose undo leaves no redo step, and the mode that edits voxels under surfaces.
constexpr int NoRedoMode = 16;
constexpr int VoxelMode = 17;
// What VolumeObject::MarkDirty takes off a present cell's stamp at every mark.
constexpr uint32_t MarkStampStep = 1234;

int NoMerges() { return 0; }
void NoCount(int) {}
void NoMode(int) {}
void NoGizmo(comms::cVec3 &, comms::cVec3 &, comms::cVec3 &) {}
void NoSetGizmo(const comms::cVec3 &, const comms::cVec3 &, const comms::cVec3 &) {}
void Nothing() {}
void NoToolState(VoxUndoToolState &State) { State = VoxUndoToolState{}; }
void NoSetToolState(const VoxUndoToolState &) {}
void NoSpline(int, BinStream &) {}

// The selection table of a volume: the cells of its picked pool's cell set with their values.
void GetSelection(VolumeObject &v, DynArray<VoxSelEntry> &Table) {
    Table.Clear();
    hash_context c;
    while (const auto *r = v.PickPool.CellSet.next_key(c)) {
        Table.Add(VoxSelEntry{int32_t(r->key.V1), int32_t(r->key.V2), int32_t(r->key.V3), r->value});
    }
}

void SetSelection(VolumeObject &v, const VoxSelEntry *Table, int Count) {
    v.PickPool.CellSet.reset();
    for (int i = 0; i < Count; i++) {
        v.PickPool.CellSet.add(VolumeObject::Key(Table[i].x, Table[i].y, Table[i].z), Table[i].Value);
    }
}

// Vertex i of cell (x, y, z) into the volume's picked pool with the given weight (an entry of
// the same surface point already there stays as it is): its pool index, or -1.
int AddPickedVertex(VolumeObject &v, int x, int y, int z, int i, uint32_t Weight) {
    VolumeCell *Cell = v.GetCell(x, y, z, false, false, false);
    if (Cell == nullptr || Cell->Attrib == nullptr || i < 0 || i >= Cell->Attrib->Verts.Count()) {
        return -1;
    }
    const MCVertex &M = Cell->Attrib->Verts[i];
    VLink Fresh = {M.Pos, M.Pos, M.Normal, M.Normal, nullptr, M.Pos, Weight};
    v.PickPool.SetContext(&v, Cell, x, y, z);
    return v.PickPool.AddVertex2(i, Fresh, true);
}
bool NoBranch(VolumeObject *, comms::cMat4 &) { return false; }

// Work handed to the oneTBB workers and back, made visible to race checkers that cannot see
// inside the scheduler (which orders it already): Give before a hand-over, Take after one.
std::atomic<unsigned> Handover{0};
void Give() { Handover.fetch_add(1, std::memory_order_acq_rel); }
void Take() { Handover.load(std::memory_order_acquire); }

// ---- writing

using lebytes::PutDW;
using lebytes::PutW;
uint32_t FloatBits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}
float BitsFloat(uint32_t u) {
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}
void WriteVec(BinStream &Out, const comms::cVec3 &v) {
    Out.WriteDWORD(FloatBits(v.x));
    Out.WriteDWORD(FloatBits(v.y));
    Out.WriteDWORD(FloatBits(v.z));
}
void WriteMat(BinStream &Out, const comms::cMat4 &M) {
    for (int i = 0; i < 4; i++) {
        for (int j = 0; j < 4; j++) {
            Out.WriteDWORD(FloatBits(M.m[i][j]));
        }
    }
}
// An empty array may have no block at all: nothing is handed to the stream then.
void WriteBytes(BinStream &Out, const void *p, unsigned n) {
    if (n > 0) {
        Out.Write(p, n);
    }
}
void WriteName(BinStream &Out, const char *Name) {
    const unsigned n = unsigned(std::strlen(Name)) + 1;
    Out.WriteDWORD(n);
    Out.Write(Name, n);
}
void WriteVerts(BinStream &Out, const DynArray<MCVertex> &a) {
    Out.WriteDWORD(unsigned(a.Count()));
    WriteBytes(Out, a.ToPtr(), unsigned(a.Count()) * unsigned(sizeof(MCVertex)));
}

// The cells a record visits: the backup list while it is complete, else every cell.
void VisitedKeys(VolumeObject &v, DynArray<tri_DWORD> &Keys) {
    Keys.Clear();
    if (v.BackupList.Count() <= ListLimit) {
        v.BackupList.CopyArrayTo(Keys);
        return;
    }
    hash_context c;
    while (auto *r = v.Cells.next_key(c)) {
        Keys.Add(r->key);
    }
}

struct Visit {
    tri_DWORD Key;
    VolumeCell *Cell;
    // The cell is recorded from its own surface, unchanged yet and without a copy.
    bool AsIs;
};

// Set while an undo files its redo record: boxes taken by a box step of that undo's replay
// (numbered from here on) are those of the vertices still, since nothing changed a replayed
// volume's vertices after its last remesh. 0 otherwise.
uint32_t ReplayBoxesFrom = 0;

// Steps a and c of a record for one volume without writing: the work arrays go, then every
// copy is released. Answers the copy taken off the cell (or null), for the caller to free.
VolumeCell *ReleaseCell(VolumeObject &v, const tri_DWORD &k, VolumeCell *Cell, bool Hide) {
    v.MeshStamp++;
    if (VolumeCellAttrib *a = Cell->Attrib) {
        a->VertsBackup.Free();
        a->FacesBackup.Free();
        if (!Hide) {
            if (ReplayBoxesFrom != 0 && a->BoxPass >= ReplayBoxesFrom && a->BoxPass == v.BoxPass) {
                Cell->KeepAB();
            } else {
                Cell->CalcAB(a->Verts);
            }
            v.BoxTree.AddDirtyCell(0, k, a->Box);
        }
        Cell->TryToFreeAttributes();
    }
    VolumeCell *b = Cell->Backup;
    Cell->Backup = nullptr;
    return b;
}

// Copies released by ReleaseCell, freed a batch at a time in the order they came. A copy with
// attributes is freed at once (after those before it), so every pool still gets its items back
// in the order of one free per copy.
class CopyFrees {
public:
    explicit CopyFrees(VolumeObject &v) : m_v(v) {}
    CopyFrees(const CopyFrees &) = delete;
    CopyFrees &operator=(const CopyFrees &) = delete;
    ~CopyFrees() { Flush(); }
    void Add(VolumeCell *b) {
        if (b == nullptr) {
            return;
        }
        if (b->Attrib != nullptr) {
            Flush();
            m_v.FreeCell(b);
            return;
        }
        m_Held[m_n++] = b;
        if (m_n == Batch) {
            Flush();
        }
    }
    void Flush() {
        m_v.FreeCells(m_Held, m_n);
        m_n = 0;
    }

private:
    static constexpr int Batch = 256;
    VolumeObject &m_v;
    VolumeCell *m_Held[Batch];
    int m_n = 0;
};

void DropWorkArrays(VolumeCell *Cell) {
    if (Cell->Attrib != nullptr) {
        delete[] Cell->Attrib->VertWork;
        Cell->Attrib->VertWork = nullptr;
    }
}

void CollectChanged(VolumeObject &v, DynArray<Visit> &Out) {
    DynArray<tri_DWORD> Keys;
    VisitedKeys(v, Keys);
    Out.Clear();
    for (int i = 0; i < Keys.Count(); i++) {
        VolumeCell **Found = v.Cells.get(Keys[i]);
        if (Found == nullptr || *Found == nullptr) {
            continue;
        }
        VolumeCell *Cell = *Found;
        DropWorkArrays(Cell);
        if (Cell->Backup != nullptr || (Cell->Attrib != nullptr && Cell->Attrib->VertsBackup.Count() > 0)) {
            Out.Add({Keys[i], Cell, false});
        }
    }
}

// The fixed fields of an entry with its sample block: at most EntryHeadBytes.
constexpr int EntryHeadBytes = 12 + 1 + ImageBytes + MaxRLE2Bytes(VolumeCell::NumSamples) + 2;

// Codes the head of an entry (coordinates, image, samples, hidden and links flags; a hide
// record's whole entry) into Buf; answers its length. Reads the cell and its copy only, so
// heads of different cells may be coded on any threads at once.
unsigned CodeEntryHead(const Visit &e, bool Hide, uint8_t *Buf) {
    const VolumeCell *Cell = e.Cell;
    const VolumeCell *b = Cell->Backup;
    const VolumeCell *Before = b != nullptr ? b : Cell;
    const uint8_t Hidden = (Before->Flags & VolumeCell::Hidden) != 0 ? 1 : 0;
    uint8_t *o = Buf;
    PutDW(o, e.Key.V1);
    PutDW(o, e.Key.V2);
    PutDW(o, e.Key.V3);
    if (Hide) {
        *o++ = Hidden;
        return unsigned(o - Buf);
    }
    const bool Samples = b != nullptr && b->Vox != nullptr && (b->Flags & VolumeCell::FillPending) == 0 &&
                         b->Side == VolumeCell::SideN;
    *o++ = b != nullptr ? 1 : 0;
    if (b != nullptr) {
        std::memset(o, 0, 16);
        o += 16;
        PutDW(o, Samples ? 1 : 0);
        PutW(o, b->Uniform);
        PutW(o, b->RectStamp);
        *o++ = uint8_t(b->Flags & ~TransientFlags);
        *o++ = VolumeCell::SideN;
        *o++ = 0;
        *o++ = 0;
        if (Samples) {
            o += EncodeRLE2(b->Vox, VolumeCell::NumSamples, o);
        }
    }
    *o++ = Hidden;
    const VolumeCell *Linked = e.AsIs ? Cell : b;
    *o++ = Linked != nullptr && Linked->Attrib != nullptr && Linked->Attrib->Links != nullptr ? 1 : 0;
    return unsigned(o - Buf);
}

// The rest of an entry that is not a hide record's: links of the copy, then the cell's
// FacesBackup, RefVerts and VertsBackup (an entry as is: the cell's links, Faces, RefVerts and
// Verts).
void WriteEntryTail(BinStream &Out, const Visit &e) {
    const VolumeCell *Cell = e.Cell;
    const VolumeCell *b = e.AsIs ? Cell : Cell->Backup;
    if (const MeshInVCell *L = b != nullptr && b->Attrib != nullptr ? b->Attrib->Links : nullptr) {
        Out.WriteDWORD(unsigned(L->GlobalIds.Count()));
        WriteBytes(Out, L->GlobalIds.ToPtr(), 4u * unsigned(L->GlobalIds.Count()));
        Out.WriteDWORD(unsigned(L->Adj.Count()));
        WriteBytes(Out, L->Adj.ToPtr(), 4u * unsigned(L->Adj.Count()));
        Out.WriteDWORD(unsigned(L->CellLinks.Count()));
        for (int i = 0; i < L->CellLinks.Count(); i++) {
            Out.WriteDWORD(uint32_t(L->CellLinks[i].x));
            Out.WriteDWORD(uint32_t(L->CellLinks[i].y));
            Out.WriteDWORD(uint32_t(L->CellLinks[i].z));
        }
    }
    const VolumeCellAttrib *a = Cell->Attrib;
    static const DynArray<uint16_t> NoFaces;
    static const DynArray<MCVertex> NoVerts;
    const DynArray<uint16_t> &Faces = a == nullptr ? NoFaces : e.AsIs ? a->Faces : a->FacesBackup;
    Out.WriteDWORD(unsigned(Faces.Count()));
    WriteBytes(Out, Faces.ToPtr(), 2u * unsigned(Faces.Count()));
    WriteVerts(Out, a != nullptr ? a->RefVerts : NoVerts);
    WriteVerts(Out, a == nullptr ? NoVerts : e.AsIs ? a->Verts : a->VertsBackup);
}

// Asks for the copy's sample array to be brought into the cache.
void PrefetchSamples(const VolumeCell *b) {
    if (b != nullptr && b->Vox != nullptr) {
        const char *p = reinterpret_cast<const char *>(b->Vox);
        for (size_t At = 0; At < sizeof(uint16_t) * VolumeCell::NumSamples; At += 64) {
            __builtin_prefetch(p + At);
        }
    }
}

// Entry heads coded a block at a time on the oneTBB workers (the sample coding is most of a
// record's cost), then written in order. A block's heads may be coded in the background while
// the block before is written. The slabs are kept between records: main thread only.
class HeadCoder {
public:
    static constexpr int Block = 256;

    HeadCoder() = default;
    HeadCoder(const HeadCoder &) = delete;
    HeadCoder &operator=(const HeadCoder &) = delete;
    ~HeadCoder() { Wait(); }

    // Codes the heads of e[0..n) (n <= Block) into one of the two slabs; false when there is no
    // slab (code one by one).
    bool Code(int Side, const Visit *e, int n, bool Hide) {
        if (!HaveSlab(Side)) {
            return false;
        }
        // Small blocks and hide records (heads of 13 bytes) are not worth the hand-over.
        if (Hide || n < 32) {
            Run(Side, e, 0, n, Hide);
            return true;
        }
        RunShared(Side, e, n);
        return true;
    }
    // Starts coding the heads of e[0..n) (n <= Block) into a slab on the workers and returns at
    // once; false when it could not (Code then). Nothing may change those cells or their
    // copies until Wait.
    bool Start(int Side, const Visit *e, int n) {
        if (!HaveSlab(Side)) {
            return false;
        }
        Give();
        try {
            m_Group.run([this, Side, e, n] {
                Take();
                RunShared(Side, e, n);
                Give();
            });
        } catch (const std::exception &) {
            return false;
        }
        m_Running = true;
        return true;
    }
    void Wait() {
        if (m_Running) {
            m_Running = false;
            m_Group.wait();
            Take();
        }
    }
    // The head of entry i as coded, or null when the cell's copy changed since (a key listed
    // twice, whose first entry released the copy): it is coded again then.
    const uint8_t *Head(int Side, int i, const Visit &e) const {
        return e.Cell->Backup == m_Copy[Side][i] ? Slab[Side] + size_t(i) * EntryHeadBytes : nullptr;
    }
    unsigned HeadSize(int Side, int i) const { return m_Size[Side][i]; }

private:
    static bool HaveSlab(int Side) {
        if (Slab[Side] == nullptr) {
            Slab[Side] = new (std::nothrow) uint8_t[size_t(Block) * EntryHeadBytes];
        }
        return Slab[Side] != nullptr;
    }
    void Run(int Side, const Visit *e, int First, int Last, bool Hide) {
        for (int i = First; i < Last; i++) {
            // The copies' samples are cold by now: the next entry's come in while this one is
            // coded.
            if (i + 1 < Last && !Hide) {
                PrefetchSamples(e[i + 1].Cell->Backup);
            }
            m_Copy[Side][i] = e[i].Cell->Backup;
            m_Size[Side][i] = CodeEntryHead(e[i], Hide, Slab[Side] + size_t(i) * EntryHeadBytes);
        }
    }
    void RunShared(int Side, const Visit *e, int n) {
        Give();
        try {
            tbb::parallel_for(tbb::blocked_range<int>(0, n, 8), [&](const tbb::blocked_range<int> &r) {
                Take();
                Run(Side, e, r.begin(), r.end(), false);
                Give();
            });
        } catch (const std::exception &) {
            Run(Side, e, 0, n, false);
        }
        Take();
    }

    static uint8_t *Slab[2];
    const VolumeCell *m_Copy[2][Block];
    unsigned m_Size[2][Block];
    tbb::task_group m_Group;
    bool m_Running = false;
};
uint8_t *HeadCoder::Slab[2] = {nullptr, nullptr};

// Whether no cell of a[0..n) is one of b[0..m) (n, m <= HeadCoder::Block).
bool NoCellInBoth(const Visit *a, int n, const Visit *b, int m) {
    constexpr int Bits = 10;
    static_assert((1 << Bits) >= 4 * HeadCoder::Block, "a sparse table");
    const VolumeCell *Seen[1 << Bits] = {};
    auto Slot = [](const VolumeCell *p) { return size_t((uintptr_t(p) * 0x9E3779B97F4A7C15ull) >> (64 - Bits)); };
    for (int i = 0; i < n; i++) {
        size_t h = Slot(a[i].Cell);
        while (Seen[h] != nullptr && Seen[h] != a[i].Cell) {
            h = (h + 1) & ((1 << Bits) - 1);
        }
        Seen[h] = a[i].Cell;
    }
    for (int i = 0; i < m; i++) {
        for (size_t h = Slot(b[i].Cell); Seen[h] != nullptr; h = (h + 1) & ((1 << Bits) - 1)) {
            if (Seen[h] == b[i].Cell) {
                return false;
            }
        }
    }
    return true;
}

// The cells of Keys[0..n) that CollectChanged left out, to be recorded as they are.
void AddAsIs(VolumeObject &v, const tri_DWORD *Keys, int n, DynArray<Visit> &Changed) {
    std::vector<const VolumeCell *> Listed;
    Listed.reserve(size_t(Changed.Count()));
    for (int i = 0; i < Changed.Count(); i++) {
        Listed.push_back(Changed[i].Cell);
    }
    std::sort(Listed.begin(), Listed.end());
    for (int i = 0; i < n; i++) {
        VolumeCell **Found = v.Cells.get(Keys[i]);
        if (Found == nullptr || *Found == nullptr || (*Found)->Backup != nullptr ||
            std::binary_search(Listed.begin(), Listed.end(), *Found)) {
            continue;
        }
        DropWorkArrays(*Found);
        Changed.Add({Keys[i], *Found, true});
    }
}

void WriteVolumeBlock(BinStream &Out, VolumeObject &v, bool Hide, const tri_DWORD *AsIs = nullptr, int NumAsIs = 0) {
    Out.WriteDWORD(v.ObjectId);
    WriteName(Out, v.LayerName.cpchar());
    WriteMat(Out, v.Transform);
    Out.WriteBYTE(v.SurfaceMode ? 1 : 0);
    DynArray<VoxSelEntry> Sel;
    GetSelection(v, Sel);
    Out.WriteDWORD(4u + 16u * unsigned(Sel.Count()));
    Out.WriteDWORD(unsigned(Sel.Count()));
    for (int i = 0; i < Sel.Count(); i++) {
        Out.WriteDWORD(uint32_t(Sel[i].x));
        Out.WriteDWORD(uint32_t(Sel[i].y));
        Out.WriteDWORD(uint32_t(Sel[i].z));
        Out.WriteDWORD(Sel[i].Value);
    }
    DynArray<Visit> Changed;
    CollectChanged(v, Changed);
    if (NumAsIs > 0) {
        AddAsIs(v, AsIs, NumAsIs, Changed);
    }
    Out.WriteDWORD(unsigned(Changed.Count()));
    HeadCoder Coder;
    CopyFrees Copies(v);
    uint8_t Own[EntryHeadBytes];
    const int Count = Changed.Count();
    const Visit *All = Changed.ToPtr();
    int Side = 0;
    bool Coded = Count > 0 && Coder.Code(Side, All, std::min(HeadCoder::Block, Count), Hide);
    for (int First = 0; First < Count; First += HeadCoder::Block) {
        const int n = std::min(HeadCoder::Block, Count - First);
        const int m = std::min(HeadCoder::Block, std::max(0, Count - First - n));
        // The next block's heads are coded while this one is written, unless a cell is in both
        // (this block releases its copy first).
        const bool Ahead = !Hide && m >= 32 && NoCellInBoth(All + First, n, All + First + n, m) &&
                           Coder.Start(1 - Side, All + First + n, m);
        for (int i = 0; i < n; i++) {
            const Visit &e = All[First + i];
            const uint8_t *Head = Coded ? Coder.Head(Side, i, e) : nullptr;
            if (Head != nullptr) {
                Out.Write(Head, Coder.HeadSize(Side, i));
            } else {
                Out.Write(Own, CodeEntryHead(e, Hide, Own));
            }
            if (!Hide) {
                WriteEntryTail(Out, e);
            }
            if (!e.AsIs) {
                Copies.Add(ReleaseCell(v, e.Key, e.Cell, Hide));
            }
        }
        Copies.Flush();
        Side = 1 - Side;
        if (Ahead) {
            Coder.Wait();
            Coded = true;
        } else {
            Coded = m > 0 && Coder.Code(Side, All + First + n, m, Hide);
        }
    }
    v.BackupList.Free();
    v.BackupCount = 0;
}

// The stream a record is coded into. Its bytes go on to the step's file stream a piece at a
// time on a oneTBB worker while the main thread codes the rest: storing a record's pieces
// costs about as much as coding them. The file stream gets the same bytes in the same order,
// from one thread at a time, and stores or drops its file as it would have.
class RecordStream : public BinStream {
public:
    explicit RecordStream(FILE_WriteBinStream &File) : m_File(File) {
        // Without a file there is nothing to store; the pieces serve one record at a time.
        if (m_File.Valid() && !s_Busy && Pieces()) {
            s_Busy = true;
            m_Own = true;
        }
    }
    RecordStream(const RecordStream &) = delete;
    RecordStream &operator=(const RecordStream &) = delete;
    ~RecordStream() noexcept override {
        Settle();
        if (m_Own) {
            s_Busy = false;
        }
    }
    unsigned int Write(const void *Data, unsigned int n) override {
        m_Total += n;
        if (!m_Own) {
            return m_File.Write(Data, n);
        }
        const uint8_t *p = static_cast<const uint8_t *>(Data);
        for (unsigned int Left = n; Left > 0;) {
            const unsigned int k = std::min(Left, PieceSize - m_Held);
            std::memcpy(s_Piece[m_Side] + m_Held, p, k);
            m_Held += k;
            p += k;
            Left -= k;
            if (m_Held == PieceSize) {
                Hand();
            }
        }
        return n;
    }
    unsigned int Read(void *, unsigned int) override { return 0; }
    bool WriteToFile(const char *Name) override {
        Settle();
        return m_File.WriteToFile(Name);
    }
    bool ReadFromFile(const char *) override { return false; }
    unsigned int Size() override { return unsigned(m_Total); }
    void SetReadPos(unsigned int) override {}
    void SetWritePos(unsigned int) override {}
    unsigned int GetReadPos() override { return 0; }
    unsigned int GetWritePos() override { return unsigned(m_Total); }
    unsigned char *GetData() override { return nullptr; }
    void Clear() override {
        Settle();
        m_File.Clear();
    }
    int64_t BytesLeft() override { return 0; }

private:
    // Larger than the file stream's window, so that a piece goes to the file without another
    // copy.
    static constexpr unsigned int PieceSize = (1u << 20) + (64u << 10);

    static bool Pieces() {
        for (uint8_t *&p : s_Piece) {
            if (p == nullptr) {
                p = new (std::nothrow) uint8_t[PieceSize];
            }
        }
        return s_Piece[0] != nullptr && s_Piece[1] != nullptr;
    }
    // The full piece goes to the file in the background; the other piece is filled meanwhile.
    void Hand() {
        Wait();
        const uint8_t *p = s_Piece[m_Side];
        const unsigned int n = m_Held;
        FILE_WriteBinStream &File = m_File;
        Give();
        try {
            m_Group.run([&File, p, n] {
                Take();
                File.Write(p, n);
                Give();
            });
            m_Running = true;
        } catch (const std::exception &) {
            File.Write(p, n);
        }
        m_Side = 1 - m_Side;
        m_Held = 0;
    }
    void Wait() {
        if (m_Running) {
            m_Running = false;
            m_Group.wait();
            Take();
        }
    }
    // Everything written so far, and the refusal mark, are the file stream's; this stream
    // starts empty again.
    void Settle() {
        if (m_Own) {
            Wait();
            if (m_Held > 0) {
                m_File.Write(s_Piece[m_Side], m_Held);
                m_Held = 0;
            }
        }
        if (Refused()) {
            m_File.MarkRefused();
        }
        m_Refused = false;
        m_Total = 0;
    }

    static inline uint8_t *s_Piece[2] = {nullptr, nullptr};
    static inline bool s_Busy = false;
    FILE_WriteBinStream &m_File;
    bool m_Own = false;
    uint64_t m_Total = 0;
    int m_Side = 0;
    unsigned int m_Held = 0;
    tbb::task_group m_Group;
    bool m_Running = false;
};

void WriteToolState(BinStream &Out) {
    VoxUndoToolState t;
    S::GetToolState(t);
    WriteMat(Out, t.A);
    WriteMat(Out, t.B);
    for (const comms::cVec3 *v : {&t.P, &t.Q, &t.R, &t.S, &t.T, &t.U}) {
        WriteVec(Out, *v);
    }
    WriteMat(Out, t.C);
    S::ToolStateStored();
}

int SplineBoxOfMode(int Mode) { return Mode == 38 ? 1 : 0; }

// ---- reading

comms::cVec3 ReadVec(StoreCursor &c) {
    comms::cVec3 v;
    v.x = BitsFloat(c.DW());
    v.y = BitsFloat(c.DW());
    v.z = BitsFloat(c.DW());
    return v;
}
comms::cMat4 ReadMat(StoreCursor &c) {
    comms::cMat4 M;
    for (int i = 0; i < 4; i++) {
        for (int j = 0; j < 4; j++) {
            M.m[i][j] = BitsFloat(c.DW());
        }
    }
    return M;
}
bool Finite(const comms::cMat4 &M) {
    for (int i = 0; i < 4; i++) {
        for (int j = 0; j < 4; j++) {
            if (!std::isfinite(M.m[i][j])) {
                return false;
            }
        }
    }
    return true;
}

// A name of n bytes (its zero included); the text up to the first zero.
void ReadName(StoreCursor &c, DString &Name) {
    Name.Clear();
    const uint32_t n = c.DW();
    const uint8_t *p = c.Span(n);
    if (p == nullptr || n == 0) {
        return;
    }
    const void *z = std::memchr(p, 0, n);
    const size_t Len = z != nullptr ? size_t(static_cast<const uint8_t *>(z) - p) : n;
    char Chunk[257];
    for (size_t i = 0; i < Len; i += 256) {
        const size_t k = std::min<size_t>(Len - i, 256);
        std::memcpy(Chunk, p + i, k);
        Chunk[k] = 0;
        Name.Add(Chunk);
    }
}

// The volume of the scene list with the identity, else the last one with the name; null.
VolumeObject *FindVolume(uint32_t Id, const DString &Name) {
    VolumeObject *ByName = nullptr;
    for (int i = 0; i < CurVTree->Count(); i++) {
        VolumeObject *v = (*CurVTree)[i];
        if (v == nullptr) {
            continue;
        }
        if (v->ObjectId == Id) {
            return v;
        }
        if (v->LayerName == Name.cpchar()) {
            ByName = v;
        }
    }
    return ByName;
}

// One cell entry as it lies in the record, checked before anything is applied.
struct CellEntry {
    int x, y, z;
    bool Image;
    uint32_t Marker;
    uint16_t Uniform, RectStamp;
    uint8_t Flags;
    uint8_t Hidden;
    bool Links;
    uint32_t g, a, l, f, r, v;
    const uint8_t *Ids, *Adj, *LinkCells, *Faces, *Refs, *Verts;
    // The sample block (checked, not yet decoded; null without one) and the entry's end.
    const uint8_t *Rle;
    size_t RleBytes;
    const uint8_t *End;
    // A pool array the samples were decoded into, which the cell takes as it is; null when
    // none could be had (the cell's array is allocated and decoded into then).
    uint16_t *Into;
    bool Decoded;
    // The entry's arrays as fresh blocks, made on the workers with the decode; Made tells
    // they all came out whole. A cell whose own arrays have no block takes them as they are.
    bool Made;
    DynArray<MCVertex> MadeVerts, MadeRefs;
    DynArray<uint16_t> MadeFaces;
    // With Made: the box of the vertices and whether one has a normal longer than 1.001.
    AABoundBox Box;
    bool LongNormal;
};

uint32_t Span4(StoreCursor &c, size_t Size, const uint8_t *&p) {
    const uint32_t n = c.DW();
    p = c.Fits(n, Size) ? c.Span(size_t(n) * Size) : nullptr;
    return c.ok ? n : 0;
}

// The largest of the n little-endian WORDs at p; 0 for none.
uint32_t LargestWord(const uint8_t *p, uint32_t n) {
    uint32_t Top = 0;
    uint32_t i = 0;
#if defined(__SSE2__)
    if (n >= 8) {
        // Moved down by 0x8000, the WORDs compare as signed in the order they have unsigned.
        const __m128i Flip = _mm_set1_epi16(short(0x8000));
        __m128i m = Flip;
        for (; i + 8 <= n; i += 8) {
            m = _mm_max_epi16(m, _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 2 * i)), Flip));
        }
        alignas(16) uint16_t w[8];
        _mm_store_si128(reinterpret_cast<__m128i *>(w), _mm_xor_si128(m, Flip));
        for (const uint16_t v : w) {
            Top = std::max<uint32_t>(Top, v);
        }
    }
#endif
    for (; i < n; i++) {
        Top = std::max<uint32_t>(Top, LeWord(p + 2 * i));
    }
    return Top;
}

const char *ParseCell(StoreCursor &c, bool Hide, CellEntry &e) {
    e.x = int32_t(c.DW());
    e.y = int32_t(c.DW());
    e.z = int32_t(c.DW());
    e.Rle = nullptr;
    if (Hide) {
        e.Hidden = c.B();
        return c.ok ? nullptr : "cell entry past the end";
    }
    e.Image = c.B() != 0;
    e.Marker = 0;
    if (e.Image) {
        const uint8_t *Img = c.Span(ImageBytes);
        if (Img == nullptr) {
            return "cell image past the end";
        }
        e.Marker = LeDWord(Img + 16);
        e.Uniform = LeWord(Img + 20);
        e.RectStamp = LeWord(Img + 22);
        e.Flags = uint8_t(Img[24] & ~TransientFlags);
        if (Img[25] != VolumeCell::SideN) {
            return "cell image of another size";
        }
        // Only checked here: the blocks of many entries are decoded together afterwards.
        if (e.Marker != 0) {
            const uint8_t *Rle = c.p;
            if (!RestoreRLE2(c, nullptr, VolumeCell::NumSamples)) {
                return "bad sample block";
            }
            e.Rle = Rle;
            e.RleBytes = size_t(c.p - Rle);
        }
    }
    e.Hidden = c.B();
    e.Links = c.B() != 0;
    e.g = e.a = e.l = 0;
    if (e.Links) {
        e.g = Span4(c, 4, e.Ids);
        e.a = Span4(c, 4, e.Adj);
        e.l = Span4(c, 12, e.LinkCells);
    }
    e.f = Span4(c, 2, e.Faces);
    e.r = Span4(c, sizeof(MCVertex), e.Refs);
    e.v = Span4(c, sizeof(MCVertex), e.Verts);
    if (!c.ok) {
        return "cell entry past the end";
    }
    if (e.f % 3 != 0) {
        return "face list not of triangles";
    }
    if (e.f > 0 && LargestWord(e.Faces, e.f) >= e.v) {
        return "face corner past the vertices";
    }
    return nullptr;
}

// Releases attributes that no cell holds any more (exactly once).
void FreeDetached(VolumeCell *Cell, VolumeCellAttrib *Old) {
    VolumeCellAttrib *Now = Cell->Attrib;
    Cell->Attrib = Old;
    Cell->FreeAttributes();
    Cell->Attrib = Now;
}

// Attributes as AllocAttributes makes them, but for their array blocks and, with copies,
// their VertsBackup and FacesBackup.
VolumeCellAttrib *ResetAttributes(VolumeCellAttrib &a, bool WithCopies) {
    delete[] a.VertWork;
    a.VertWork = nullptr;
    delete a.Links;
    a.Links = nullptr;
    std::memset(a.ScreenRect, 0, sizeof(a.ScreenRect));
    a.Box = {};
    a.BoxPass = 0;
    a.Verts.Clear();
    a.Faces.Clear();
    a.RefVerts.Clear();
    if (!WithCopies) {
        a.VertsBackup.Free();
        a.FacesBackup.Free();
    }
    return &a;
}

uint16_t NextStampJitter() {
    static uint32_t Seed = 12345;
    Seed = Seed * 1103515245u + 12345u;
    return uint16_t((Seed >> 16) % 32769u);
}

// The state of one replay.
struct Replay {
    bool WithCopies = true;
    bool Hide = false;
    int Mode = 0;
    bool SurfaceOnly = false; // the flag of cells marked for their own change
    bool Frozen = false;      // a vertex read had a normal longer than 1.001
};

bool CurSurface() { return CurVObj != nullptr && CurVObj->SurfaceMode; }

// Whether the volume is still in the scene list (a restored store or tree may remove volumes).
bool InScene(const VolumeObject *v) {
    for (int i = 0; v != nullptr && i < CurVTree->Count(); i++) {
        if ((*CurVTree)[i] == v) {
            return true;
        }
    }
    return false;
}

// The cell's copy for the opposite step. When the entry replaces the samples anyway, the copy
// takes the cell's array and links instead of copies that would be freed right after. Every
// entry but a hide record's replaces the surface, so its arrays move into VertsBackup and
// FacesBackup, where the copy would have copied them.
void BackUp(VolumeObject &T, VolumeCell &Cell, const CellEntry &e, bool Hide) {
    const bool Move = !Hide && e.Image && Cell.Vox != nullptr && (Cell.Flags & VolumeCell::FillPending) == 0 &&
                      Cell.Side == VolumeCell::SideN;
    if (Hide) {
        T.CreateBackup(e.x, e.y, e.z, Move);
    } else {
        T.CreateBackupTakingSurface(Cell, e.x, e.y, e.z, Move);
    }
}

// Whether one of the n vertices has a normal longer than 1.001.
bool HasLongNormal(const MCVertex *v, int n) {
    for (int i = 0; i < n; i++) {
        const comms::cVec3 &d = v[i].Normal;
        if (d.x * d.x + d.y * d.y + d.z * d.z > 1.001f * 1.001f) {
            return true;
        }
    }
    return false;
}

// The entry's n records into a: the block made for them when a has none (so the result is
// the same block a would have grown), else copied.
template <class T> bool TakeRecords(DynArray<T> &a, DynArray<T> &Made, const uint8_t *p, uint32_t n) {
    if (a.Capacity() == 0 && Made.Count() == int(n) && n > 0) {
        a.Swap(Made);
        return true;
    }
    return CopyRecords(a, p, n);
}

// Applies a checked entry to the target; false when memory ran out. The cell takes e.Into
// (then null) when the samples were decoded into it.
bool ApplyCell(VolumeObject &T, CellEntry &e, Replay &R) {
    T.MeshStamp++;
    // Allocated first: a cell whose samples already went to its copy must get the new ones.
    uint16_t *Vox = nullptr;
    if (!R.Hide && e.Image && e.Marker != 0) {
        if (e.Into != nullptr) {
            Vox = e.Into;
            e.Into = nullptr;
        } else {
            Vox = T.AllocVox();
            StoreCursor d(e.Rle, e.RleBytes);
            if (Vox == nullptr || !RestoreRLE2(d, Vox, VolumeCell::NumSamples)) {
                T.FreeVox(Vox);
                return false;
            }
        }
    }
    VolumeCell *Cell = T.GetCell(e.x, e.y, e.z, true, false, false);
    if (Cell == nullptr) {
        T.FreeVox(Vox);
        return false;
    }
    if (R.WithCopies && Cell->Backup == nullptr) {
        BackUp(T, *Cell, e, R.Hide);
    }
    if (VolumeCellAttrib *a = Cell->Attrib; a != nullptr && a->ScreenRect[2] > 0) {
        Rct &D = VolumeObject::DirtRect;
        const float Right = std::max(D.x + D.w, float(a->ScreenRect[0] + a->ScreenRect[2]));
        const float Bottom = std::max(D.y + D.h, float(a->ScreenRect[1] + a->ScreenRect[3]));
        D.x = std::min(D.x, float(a->ScreenRect[0]));
        D.y = std::min(D.y, float(a->ScreenRect[1]));
        D.w = Right - D.x;
        D.h = Bottom - D.y;
    }
    const tri_DWORD Key = VolumeObject::Key(e.x, e.y, e.z);
    if (R.Hide) {
        Cell->Flags = uint8_t(e.Hidden != 0 ? Cell->Flags | VolumeCell::Hidden : Cell->Flags & ~VolumeCell::Hidden);
    } else {
        VolumeCell *Backup = Cell->Backup;
        VolumeCellAttrib *Old = Cell->Attrib;
        Cell->Backup = nullptr;
        Cell->Attrib = nullptr;
        // Without an image only the surface changed: the samples stay.
        if (e.Image) {
            T.FreeVox(Cell->Vox);
            T.FreeVox(Cell->Temp);
            Cell->Temp = nullptr;
            Cell->Vox = Vox;
            Cell->Uniform = e.Uniform;
            Cell->RectStamp = e.RectStamp;
            Cell->Flags = e.Flags;
            Cell->Side = VolumeCell::SideN;
        }
        Cell->Backup = Backup;
        Cell->Owner = &T;
        Cell->Flags = uint8_t(e.Hidden != 0 ? Cell->Flags | VolumeCell::Hidden : Cell->Flags & ~VolumeCell::Hidden);
        Cell->RectStamp = uint16_t(Cell->RectStamp + NextStampJitter());
        T.MarkDirty(Cell, e.x, e.y, e.z, R.SurfaceOnly);
        const bool NeedAttrib = e.Links || e.f > 0 || e.r > 0 || e.v > 0 || (Old != nullptr && R.WithCopies);
        if (NeedAttrib && Old != nullptr) {
            // The earlier attributes serve as the new ones: the entry's arrays go into their
            // blocks, and their VertsBackup and FacesBackup are the ones the copy keeps.
            Cell->Attrib = ResetAttributes(*Old, R.WithCopies);
            Old = nullptr;
        } else if (NeedAttrib && !Cell->AllocAttributes()) {
            Cell->Attrib = Old;
            return false;
        }
        bool Ok = true;
        if (e.Links) {
            MeshInVCell *L = new (std::nothrow) MeshInVCell;
            Ok = L != nullptr;
            if (Ok) {
                Cell->Attrib->Links = L;
                Ok = CopyRecords(L->GlobalIds, e.Ids, e.g) && CopyRecords(L->Adj, e.Adj, e.a);
                L->CellLinks.Add(CellRef{}, int(e.l));
                Ok = Ok && L->CellLinks.Count() == int(e.l);
                for (uint32_t i = 0; Ok && i < e.l; i++) {
                    CellRef &Link = L->CellLinks[int(i)];
                    Link.x = int32_t(LeDWord(e.LinkCells + 12 * i));
                    Link.y = int32_t(LeDWord(e.LinkCells + 12 * i + 4));
                    Link.z = int32_t(LeDWord(e.LinkCells + 12 * i + 8));
                    Link.Cell = T.GetCell(Link.x, Link.y, Link.z, true, false, false);
                    Ok = Link.Cell != nullptr;
                }
            }
        }
        if (Cell->Attrib != nullptr) {
            VolumeCellAttrib &a = *Cell->Attrib;
            Ok = Ok && TakeRecords(a.Faces, e.MadeFaces, e.Faces, e.f) &&
                 TakeRecords(a.RefVerts, e.MadeRefs, e.Refs, e.r) && TakeRecords(a.Verts, e.MadeVerts, e.Verts, e.v);
            if (e.r > 0 && (R.Mode != VoxelMode || CurSurface())) {
                T.SurfaceChangesPending = true;
            }
            if (Ok && !R.Frozen) {
                R.Frozen = e.Made ? e.LongNormal : HasLongNormal(a.Verts.ToPtr(), a.Verts.Count());
            }
        }
        FreeDetached(Cell, Old);
        if (!Ok) {
            return false;
        }
    }
    if (Cell->Attrib != nullptr) {
        // The vertices are the entry's: the workers took their box already.
        if (!R.Hide && e.Made) {
            Cell->Attrib->Box = e.Box;
            Cell->KeepAB();
        } else {
            Cell->CalcAB(Cell->Attrib->Verts);
        }
        T.BoxTree.AddDirtyCell(0, Key, Cell->Attrib->Box);
    }
    return true;
}

// The target's picked vertices again from its selection table.
void RebuildPicks(VolumeObject &T, const DynArray<VoxSelEntry> &Sel) {
    DynArray<int> Index;
    for (int s = 0; s < Sel.Count(); s++) {
        const VoxSelEntry &e = Sel[s];
        VolumeCell *Cell = T.GetCell(e.x, e.y, e.z, false, false, false);
        if (Cell == nullptr || Cell->Attrib == nullptr) {
            continue;
        }
        const VolumeCellAttrib &a = *Cell->Attrib;
        Index.Clear();
        for (int i = 0; i < a.Verts.Count(); i++) {
            const comms::cVec3 &n = a.Verts[i].Normal;
            const float Len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
            const double w = (std::max(1.0f, Len) - 1.0f) * 65536.0;
            const uint32_t Weight = std::isfinite(w) && w < 4294967295.0 ? uint32_t(w) : 0xFFFFFFFFu;
            Index.Add(AddPickedVertex(T, e.x, e.y, e.z, i, Weight));
        }
        for (int f = 0; f + 2 < a.Faces.Count(); f += 3) {
            if (a.Faces[f] >= Index.Count() || a.Faces[f + 1] >= Index.Count() || a.Faces[f + 2] >= Index.Count()) {
                continue;
            }
            const int Tri[3] = {Index[a.Faces[f]], Index[a.Faces[f + 1]], Index[a.Faces[f + 2]]};
            if (Tri[0] >= 0 && Tri[1] >= 0 && Tri[2] >= 0) {
                for (int j = 0; j < 3; j++) {
                    T.PickPool.Tris.Add(Tri[j]);
                }
            }
        }
        T.MarkDirtyCell(e.x, e.y, e.z, true);
    }
}

// Marks the 27 cells around every touched cell. Neighbourhoods overlap, so each cell is
// marked once in the order of its first mark and its stamp takes the other marks at once: the
// same state as marking it each time, with a fraction of the hash lookups.
void MarkAround(VolumeObject &T, const DynArray<tri_DWORD> &Touched, bool Surface) {
    if (Touched.Count() == 0) {
        return;
    }
    int64_t Lo[3] = {INT64_MAX, INT64_MAX, INT64_MAX}, Hi[3] = {INT64_MIN, INT64_MIN, INT64_MIN};
    for (int i = 0; i < Touched.Count(); i++) {
        const int64_t p[3] = {int32_t(Touched[i].V1), int32_t(Touched[i].V2), int32_t(Touched[i].V3)};
        for (int a = 0; a < 3; a++) {
            Lo[a] = std::min(Lo[a], p[a] - 1);
            Hi[a] = std::max(Hi[a], p[a] + 1);
        }
    }
    const int64_t W = Hi[0] - Lo[0] + 1, H = Hi[1] - Lo[1] + 1, D = Hi[2] - Lo[2] + 1;
    // A grid over the touched box when it is dense enough; scattered cells are marked each time.
    const int64_t Limit = std::max<int64_t>(4096, 32 * int64_t(Touched.Count()));
    uint32_t *Marks = W <= Limit && H <= Limit / W && D <= Limit / (W * H)
                          ? new (std::nothrow) uint32_t[size_t(W * H * D)]()
                          : nullptr;
    if (Marks == nullptr) {
        for (int i = 0; i < Touched.Count(); i++) {
            const int64_t x = int32_t(Touched[i].V1), y = int32_t(Touched[i].V2), z = int32_t(Touched[i].V3);
            for (int dz = -1; dz <= 1; dz++) {
                for (int dy = -1; dy <= 1; dy++) {
                    for (int dx = -1; dx <= 1; dx++) {
                        T.MarkDirtyCell(int32_t(uint32_t(x + dx)), int32_t(uint32_t(y + dy)), int32_t(uint32_t(z + dz)),
                                        Surface);
                    }
                }
            }
        }
        return;
    }
    DynArray<int64_t> Order;
    for (int i = 0; i < Touched.Count(); i++) {
        const int64_t x = int32_t(Touched[i].V1) - Lo[0], y = int32_t(Touched[i].V2) - Lo[1],
                      z = int32_t(Touched[i].V3) - Lo[2];
        for (int64_t dz = -1; dz <= 1; dz++) {
            for (int64_t dy = -1; dy <= 1; dy++) {
                for (int64_t dx = -1; dx <= 1; dx++) {
                    const int64_t At = ((z + dz) * H + (y + dy)) * W + (x + dx);
                    if (Marks[At]++ == 0) {
                        Order.Add(At);
                    }
                }
            }
        }
    }
    for (int i = 0; i < Order.Count(); i++) {
        const int64_t At = Order[i];
        const int x = int32_t(uint32_t(Lo[0] + At % W)), y = int32_t(uint32_t(Lo[1] + (At / W) % H)),
                  z = int32_t(uint32_t(Lo[2] + At / (W * H)));
        // One lookup serves the mark and the stamp.
        VolumeCell **Found = T.Cells.get(VolumeObject::Key(x, y, z));
        VolumeCell *Cell = Found != nullptr ? *Found : nullptr;
        T.MarkDirty(Cell, x, y, z, Surface);
        if (Marks[At] > 1 && Cell != nullptr) {
            Cell->RectStamp = uint16_t(Cell->RectStamp - MarkStampStep * (Marks[At] - 1));
        }
    }
    delete[] Marks;
}

void FinishVolume(VolumeObject &T, const DynArray<tri_DWORD> &Touched, const Replay &R) {
    const bool Support = cVoxel_Services::SupportSurfaceApprach();
    if ((R.Mode == VoxelMode && !CurSurface()) || !Support || (!R.Frozen && R.Mode == NoRedoMode)) {
        MarkAround(T, Touched, T.SurfaceMode);
    }
}

void RefreshVolume(VolumeObject &T, const DynArray<tri_DWORD> &Touched) {
    VolumeObject::WholeDirty = true;
    T.BackupCount = 0;
    T.UpdateMesh(false);
    for (int i = 0; i < Touched.Count(); i++) {
        VolumeCell **Found = T.Cells.get(Touched[i]);
        if (Found == nullptr || *Found == nullptr || (*Found)->RectStamp == VolumeObject::RenderStamp) {
            continue;
        }
        VolumeCell *Cell = *Found;
        AABoundBox Box{{100000, 100000, 100000}, {-100000, -100000, -100000}};
        if (Cell->Attrib != nullptr) {
            // The update just made took most of these boxes already.
            if (Cell->Attrib->BoxPass == T.BoxPass) {
                Cell->KeepAB();
            } else {
                Cell->CalcAB(Cell->Attrib->Verts);
            }
            Box = Cell->Attrib->Box;
        }
        T.BoxTree.AddDirtyCell(0, Touched[i], Box);
    }
}

// A record being replayed, as one block of bytes. A stream that keeps the record in memory is
// read in place; any other is read with one call. The readers that take a stream (the voxel
// store, the spline boxes) get one whose next byte is the cursor's.
class RecordBlock {
public:
    explicit RecordBlock(BinStream &In) : m_In(In) {}
    ~RecordBlock() {
        if (m_Kept) {
            s_KeptBusy = false;
        } else {
            delete[] m_Own;
        }
    }
    RecordBlock(const RecordBlock &) = delete;
    RecordBlock &operator=(const RecordBlock &) = delete;
    // Takes the rest of In; false when memory ran out.
    bool Load() {
        if (m_In.GetData() != nullptr) {
            const size_t Base = m_In.GetReadPos();
            m_Data = m_In.GetData() + Base;
            m_Size = m_In.Size() > Base ? m_In.Size() - Base : 0;
            return true;
        }
        const int64_t Left = m_In.BytesLeft();
        if (Left <= 0 || Left >= int64_t(UINT32_MAX)) {
            const uint8_t *Chunk = StoreCursor::RestOfStream(m_In, m_Part, m_Size);
            m_Data = m_Part.GetData();
            return Chunk != nullptr;
        }
        m_Own = Kept(size_t(Left));
        m_Kept = m_Own != nullptr;
        if (m_Own == nullptr) {
            m_Own = new (std::nothrow) uint8_t[size_t(Left)];
        }
        if (m_Own == nullptr) {
            return false;
        }
        m_Data = m_Own;
        m_Size = m_In.Read(m_Own, unsigned(Left));
        return true;
    }
    const uint8_t *Data() const { return m_Data; }
    size_t Size() const { return m_Size; }
    // A stream positioned at p (inside the block).
    BinStream &StreamAt(const uint8_t *p) {
        if (m_In.GetData() != nullptr) {
            m_At = unsigned(size_t(p - m_In.GetData()));
            m_In.SetReadPos(m_At);
            return m_In;
        }
        if (m_Own == nullptr) {
            m_At = unsigned(size_t(p - m_Data));
            m_Part.SetReadPos(m_At);
            return m_Part;
        }
        // Only the part from p on is copied: the readers need a stream, the block has none.
        m_Part.Clear();
        m_Part.Write(p, unsigned(size_t(m_Data + m_Size - p)));
        m_At = 0;
        return m_Part;
    }
    // How many bytes the reader of the last StreamAt took.
    size_t ReadSinceStream() {
        BinStream &s = m_In.GetData() != nullptr ? m_In : static_cast<BinStream &>(m_Part);
        return s.GetReadPos() > m_At ? s.GetReadPos() - m_At : 0;
    }
    // Leaves a stream in memory after the record.
    void Finish() {
        if (m_In.GetData() != nullptr) {
            m_In.SetReadPos(unsigned(size_t(m_Data + m_Size - m_In.GetData())));
        }
    }

private:
    // Records up to this size are read into one block kept for the next undo: fresh pages for
    // every record cost more than reading the record into them.
    static constexpr size_t KeptLimit = size_t(16) << 20;

    // The kept block with room for n bytes, or null (too large, in use or no memory).
    static uint8_t *Kept(size_t n) {
        if (s_KeptBusy || n > KeptLimit) {
            return nullptr;
        }
        if (s_KeptSize < n) {
            delete[] s_Kept;
            // Some room to grow: a record a little larger than the last needs no new block.
            const size_t Size = std::min(KeptLimit, std::max(n, s_KeptSize + s_KeptSize / 2));
            s_Kept = new (std::nothrow) uint8_t[Size];
            s_KeptSize = s_Kept != nullptr ? Size : 0;
        }
        s_KeptBusy = s_Kept != nullptr;
        return s_Kept;
    }
    static inline uint8_t *s_Kept = nullptr;
    static inline size_t s_KeptSize = 0;
    static inline bool s_KeptBusy = false;

    BinStream &m_In;
    MemoryBinStream m_Part;
    uint8_t *m_Own = nullptr;
    bool m_Kept = false;
    const uint8_t *m_Data = nullptr;
    size_t m_Size = 0;
    unsigned m_At = 0;
};

// Entries checked and decoded together: enough to share out, few enough that their arrays
// stay a small part of a volume.
constexpr int EntryBatch = 256;

// The entry's arrays as blocks of their own, with the box and the normals' check of the
// vertices: work the main thread need not do as it applies the entry.
void MakeArrays(CellEntry &e) {
    e.MadeVerts.Free();
    e.MadeRefs.Free();
    e.MadeFaces.Free();
    e.Made = CopyRecords(e.MadeFaces, e.Faces, e.f) && CopyRecords(e.MadeRefs, e.Refs, e.r) &&
             CopyRecords(e.MadeVerts, e.Verts, e.v);
    if (e.Made) {
        e.Box = VolumeCell::BoxOf(e.MadeVerts);
        e.LongNormal = HasLongNormal(e.MadeVerts.ToPtr(), e.MadeVerts.Count());
    }
}

// Decodes the checked sample blocks of e[0..n) into their arrays and makes the entries'
// other arrays (not for hide records), on the oneTBB workers when there are enough of them.
// Decoded tells whether the decode went well (it does for a checked block).
void DecodeSamples(CellEntry *e, int n, bool Hide) {
    auto Run = [e, Hide](int First, int Last) {
        for (int i = First; i < Last; i++) {
            e[i].Decoded = false;
            if (e[i].Into != nullptr) {
                StoreCursor d(e[i].Rle, e[i].RleBytes);
                e[i].Decoded = RestoreRLE2(d, e[i].Into, VolumeCell::NumSamples);
            }
            e[i].Made = false;
            if (!Hide) {
                MakeArrays(e[i]);
            }
        }
    };
    if (n < 32) {
        Run(0, n);
        return;
    }
    Give();
    try {
        tbb::parallel_for(tbb::blocked_range<int>(0, n, 8), [&](const tbb::blocked_range<int> &r) {
            Take();
            Run(r.begin(), r.end());
            Give();
        });
    } catch (const std::exception &) {
        Run(0, n);
    }
    Take();
}

// Checked entries of one batch and the reason the check stopped (null when it did not).
struct BatchOfEntries {
    CellEntry *e;
    int Parsed;
    const char *Error;
};

// Runs one piece of work at a time on a oneTBB worker while the main thread goes on (or on the
// calling thread when it cannot be handed over). Wait before the work's results are read.
class OneAhead {
public:
    OneAhead() = default;
    OneAhead(const OneAhead &) = delete;
    OneAhead &operator=(const OneAhead &) = delete;
    ~OneAhead() { Wait(); }
    template <class F> void Start(F &&Work) {
        Wait();
        Give();
        try {
            m_Group.run([Work] {
                Take();
                Work();
                Give();
            });
            m_Running = true;
        } catch (const std::exception &) {
            Work();
        }
    }
    void Wait() {
        if (m_Running) {
            m_Running = false;
            m_Group.wait();
            Take();
        }
    }

private:
    tbb::task_group m_Group;
    bool m_Running = false;
};

// Reads the volume blocks and everything after them; the reason of a failure, or null.
const char *ReplayBody(StoreCursor &c, RecordBlock &Block, Replay &R, VolumeObject *Before,
                       uint32_t &CurId, DString &CurName) {
    CurId = c.DW();
    ReadName(c, CurName);
    const uint32_t Volumes = c.DW();
    if (!c.ok || !c.Fits(Volumes, 85)) {
        return "volume list past the end";
    }
    VolumeObject *Target = nullptr;
    CellEntry *Entries = new (std::nothrow) CellEntry[2 * EntryBatch];
    if (Entries == nullptr) {
        return "no memory for a cell entry";
    }
    DynArray<tri_DWORD> Touched;
    DynArray<VoxSelEntry> Sel;
    // Kept for the next undo: growing it anew each time copies it over and over.
    static DynArray<VolumeObject::DirtyMark> Marks;
    const char *Error = nullptr;
    for (uint32_t vi = 0; vi < Volumes && Error == nullptr; vi++) {
        DString Name;
        const uint32_t Id = c.DW();
        ReadName(c, Name);
        const comms::cMat4 M = ReadMat(c);
        const uint8_t Surface = c.B();
        const uint32_t SelSize = c.DW();
        const uint32_t k = c.DW();
        const uint8_t *Rows = c.Fits(k, 16) ? c.Span(size_t(k) * 16) : nullptr;
        if (!c.ok || SelSize != 4u + 16u * k) {
            Error = "volume block past the end";
            break;
        }
        const uint32_t Cells = c.DW();
        if (!c.Fits(Cells, R.Hide ? 13 : 27)) {
            Error = "more cell entries than the record holds";
            break;
        }
        // A block that names no volume is read past: it must not land on another layer.
        Target = FindVolume(Id, Name);
        Sel.Clear();
        for (uint32_t i = 0; i < k; i++) {
            Sel.Add({int32_t(LeDWord(Rows + 16 * i)), int32_t(LeDWord(Rows + 16 * i + 4)),
                     int32_t(LeDWord(Rows + 16 * i + 8)), LeDWord(Rows + 16 * i + 12)});
        }
        if (Target != nullptr) {
            LastUsedVO = Target;
            Target->SurfaceMode = Surface != 0;
            comms::cMat4 Branch;
            if (S::BranchTransform(Target, Branch)) {
                Target->SetTransform(Branch);
            } else if (Finite(M)) {
                Target->SetTransform(M);
            }
            SetSelection(*Target, Sel.ToPtr(), Sel.Count());
            VolumeObject::RenderStamp++;
        }
        R.Frozen = false;
        R.SurfaceOnly = false;
        if (Target != nullptr) {
            R.SurfaceOnly = cVoxel_Services::SupportSurfaceApprach() && (R.Mode != VoxelMode || CurSurface())
                                ? true
                                : Target->SurfaceMode;
        }
        Touched.Clear();
        // Entries are checked a batch at a time and their samples decoded together, then applied
        // in order; a failure applies the entries before it, as one at a time would. The next
        // batch is checked and decoded while the main thread applies this one.
        BatchOfEntries Cur{Entries, 0, nullptr}, Next{Entries + EntryBatch, 0, nullptr};
        uint32_t Taken = 0;
        // Checks the next batch from the cursor and decodes its samples. Touches only the
        // batch, the cursor and the target's pool (which locks itself).
        auto TakeBatch = [&c, &R, &Taken, Cells, Target](BatchOfEntries &b) {
            const int n = int(std::min<uint32_t>(EntryBatch, Cells - Taken));
            Taken += uint32_t(n);
            b.Error = nullptr;
            for (b.Parsed = 0; b.Parsed < n; b.Parsed++) {
                CellEntry &e = b.e[b.Parsed];
                b.Error = ParseCell(c, R.Hide, e);
                if (b.Error != nullptr) {
                    break;
                }
                e.End = c.p;
                // Decoded straight into a pool array the cell then takes (a decode fills every
                // sample, so the array needs no clearing).
                e.Into = Target != nullptr && e.Rle != nullptr
                             ? reinterpret_cast<uint16_t *>(Target->VoxPool.Allocate())
                             : nullptr;
            }
            if (Target != nullptr) {
                DecodeSamples(b.e, b.Parsed, R.Hide);
            }
        };
        // Arrays of entries not applied go back to the pool.
        auto GiveBack = [&](const BatchOfEntries &b, int From) {
            for (int j = From; Target != nullptr && j < b.Parsed; j++) {
                Target->FreeVox(b.e[j].Into);
            }
        };
        // The sets' part of the marks of the entries and of their neighbourhoods is entered
        // at once, each set on its own thread, before the update reads them.
        const bool Hold = Target != nullptr && Target->HeldMarks == nullptr;
        if (Hold) {
            Marks.Clear();
            Target->HeldMarks = &Marks;
        }
        // The next batch is taken on a worker while the main thread applies this one; the cursor
        // is the worker's until it is waited for.
        OneAhead Reader;
        if (Cells > 0) {
            TakeBatch(Cur);
        }
        for (bool More = Cells > 0; More;) {
            const bool Ahead = Cur.Error == nullptr && Taken < Cells;
            if (Ahead) {
                Reader.Start([&TakeBatch, &Next] { TakeBatch(Next); });
            }
            int Applied = 0;
            const uint8_t *Failed = nullptr;
            for (; Target != nullptr && Applied < Cur.Parsed; Applied++) {
                CellEntry &e = Cur.e[Applied];
                const bool Ok = e.Into == nullptr || e.Decoded;
                if (!Ok || !ApplyCell(*Target, e, R)) {
                    Error = Ok ? "no memory for a cell" : "bad sample block";
                    Failed = e.End;
                    break;
                }
                Touched.Add(VolumeObject::Key(e.x, e.y, e.z));
            }
            GiveBack(Cur, Applied);
            Reader.Wait();
            if (Error == nullptr) {
                Error = Cur.Error;
            }
            if (Error != nullptr && Ahead) {
                GiveBack(Next, 0);
            }
            if (Failed != nullptr) {
                // Reported where the failed entry ends, as when entries came one by one.
                c.left += size_t(c.p - Failed);
                c.p = Failed;
            }
            More = Ahead && Error == nullptr;
            std::swap(Cur, Next);
        }
        if (Target != nullptr) {
            FinishVolume(*Target, Touched, R);
            if (Hold) {
                Target->MarkDirtyCells(Marks.ToPtr(), Marks.Count(), false);
                Target->HeldMarks = nullptr;
            }
            RebuildPicks(*Target, Sel);
            RefreshVolume(*Target, Touched);
        }
    }
    delete[] Entries;
    LastUsedVO = Before;
    if (Error != nullptr) {
        return Error;
    }

    comms::cVec3 Pos = ReadVec(c), Angle = ReadVec(c), Scale = ReadVec(c);
    VoxUndoToolState t;
    t.A = ReadMat(c);
    t.B = ReadMat(c);
    for (comms::cVec3 *v : {&t.P, &t.Q, &t.R, &t.S, &t.T, &t.U}) {
        *v = ReadVec(c);
    }
    t.C = ReadMat(c);
    if (!c.ok) {
        return "tool state past the end";
    }
    S::SetGizmo(Pos, Angle, Scale);
    S::SetToolState(t);
    if (VolumeObject *Cur = FindVolume(CurId, CurName)) {
        CurVObj = Cur;
    }
    BinStream &Rest = Block.StreamAt(c.p);
    S::RestoreSplineBox(SplineBoxOfMode(VoxToolSettings::CurrentMode), Rest);
    S::RestoreSplineBox(1, Rest);
    return nullptr;
}

// The listed volumes are about to go: when the last used volume is one of them, another that
// stays takes its place, so that the step just filed can still be undone.
void KeepUndoAnchor(const DynArray<VolumeObject *, 15> &List) {
    auto Listed = [&List](const VolumeObject *v) {
        for (int i = 0; i < List.Count(); i++) {
            if (List[i] == v) {
                return true;
            }
        }
        return false;
    };
    if (!Listed(LastUsedVO)) {
        return;
    }
    if (CurVObj != nullptr && !Listed(CurVObj)) {
        LastUsedVO = CurVObj;
        return;
    }
    for (int i = 0; i < CurVTree->Count(); i++) {
        if ((*CurVTree)[i] != nullptr && !Listed((*CurVTree)[i])) {
            LastUsedVO = (*CurVTree)[i];
            return;
        }
    }
}

BasicUndoMaker *MakeVolumeUndo() { return new Volume_Undo(); }
BasicUndoMaker *MakeFlipUndo() { return new VoxFlipUndo(); }

} // namespace

#define PELM_VOLUMEUNDO_ENTRIES(X, T)                                                                \
    X(T, NumMerges, NoMerges, Hook)                                                                  \
    X(T, SetNumMerges, NoCount, Hook)                                                                \
    X(T, SetCurrentMode, NoMode, Hook)                                                               \
    X(T, GetGizmo, NoGizmo, Hook)                                                                    \
    X(T, SetGizmo, NoSetGizmo, Hook)                                                                 \
    X(T, KeepGizmo, Nothing, Hook)                                                                   \
    X(T, GetToolState, NoToolState, Hook)                                                            \
    X(T, ToolStateStored, Nothing, Hook)                                                             \
    X(T, SetToolState, NoSetToolState, Hook)                                                         \
    X(T, StoreSplineBox, NoSpline, Hook)                                                             \
    X(T, RestoreSplineBox, NoSpline, Hook)                                                           \
    X(T, BranchTransform, NoBranch, Hook)                                                            \
    X(T, InvalidateTreeHash, Nothing, Hook)                                                          \
    X(T, Flip, FlipVolumeCells, Seam)
PELM_HOOK_TABLE(cVolumeUndo_Services, PELM_VOLUMEUNDO_ENTRIES)

namespace {
// Drop, with the cells of Keys[0..n) of AsIsVolume (when given) that hold no copy recorded as
// they are.
void DropRecord(DynArray<VolumeObject *, 15> *List, MemoryBinStream *Tree, VolumeObject *AsIsVolume,
                const tri_DWORD *Keys, int n) {
    SomethingVODropped = true;
    VolumeObject::IgnoreDropUndo = false;
    // Cleared even when nothing is recorded: a stale mark would strip the next record's images.
    const bool Hide = DropHideMode;
    DropHideMode = false;
    if (LastUsedVO == nullptr) {
        return;
    }
    FILE_WriteBinStream File(nullptr, false);
    RecordStream Out(File);
    const int Mode = VoxToolSettings::CurrentMode;
    Out.WriteDWORD(TagVOL3);
    Out.WriteDWORD(Hide ? TagVOLH : 0);
    Out.WriteDWORD(uint32_t(Mode));
    Out.WriteDWORD(FloatBits(PMS.ModelScale));
    Out.WriteDWORD(uint32_t(cVolumeUndo_Services::NumMerges()));
    Out.WriteDWORD(List != nullptr ? 1 : 0);
    if (List != nullptr) {
        // Stored from a scratch volume: the store drops its caller's unused cells first, and an
        // emptied cell of the current volume still holds its copy for the blocks below.
        VolumeObject Scratch;
        Scratch.Store(Out, List, false);
    }
    if (Tree != nullptr) {
        WriteBytes(Out, Tree->GetData(), Tree->Size());
    } else {
        DString Text;
        cVoxelStore_Services::StoreVOTree(Text);
        Out.WriteDWORD(unsigned(Text.Length()));
        Out.Write(Text.cpchar(), unsigned(Text.Length()));
    }
    Out.WriteDWORD(CurVObj != nullptr ? CurVObj->ObjectId : 0);
    WriteName(Out, CurVObj != nullptr ? CurVObj->LayerName.cpchar() : "");
    int Volumes = 0;
    for (int i = 0; i < CurVTree->Count(); i++) {
        Volumes += (*CurVTree)[i] != nullptr ? 1 : 0;
    }
    Out.WriteDWORD(unsigned(Volumes));
    VolumeObject *Before = LastUsedVO;
    for (int i = 0; i < CurVTree->Count(); i++) {
        if (VolumeObject *v = (*CurVTree)[i]) {
            LastUsedVO = v;
            if (v == AsIsVolume) {
                WriteVolumeBlock(Out, *v, Hide, Keys, n);
            } else {
                WriteVolumeBlock(Out, *v, Hide);
            }
        }
    }
    LastUsedVO = Before;
    // Zero without a gizmo: the record never carries stack memory.
    comms::cVec3 Pos = comms::cVec3::Zero, Angle = comms::cVec3::Zero, Scale = comms::cVec3::Zero;
    cVolumeUndo_Services::GetGizmo(Pos, Angle, Scale);
    WriteVec(Out, Pos);
    WriteVec(Out, Angle);
    WriteVec(Out, Scale);
    WriteToolState(Out);
    cVolumeUndo_Services::StoreSplineBox(SplineBoxOfMode(Mode), Out);
    cVolumeUndo_Services::StoreSplineBox(1, Out);
    UndoMaster::SaveUndoInfo(Out);
    LastUsedVO->BackupCount = 0;
    if (List != nullptr) {
        KeepUndoAnchor(*List);
    }
}
} // namespace

void Volume_Undo::Drop(DynArray<VolumeObject *, 15> *List, MemoryBinStream *Tree) {
    DropRecord(List, Tree, nullptr, nullptr, 0);
}

void Volume_Undo::DropSurfaces(VolumeObject &v, const tri_DWORD *Keys, int n) {
    LastUsedVO = &v;
    DropRecord(nullptr, nullptr, &v, Keys, n);
}

void Volume_Undo::NoDrop() {
    SomethingVODropped = true;
    VolumeObject::IgnoreDropUndo = false;
    const bool Hide = DropHideMode;
    DropHideMode = false;
    if (LastUsedVO == nullptr) {
        return;
    }
    DynArray<Visit> Changed;
    for (int i = 0; i < CurVTree->Count(); i++) {
        VolumeObject *v = (*CurVTree)[i];
        if (v == nullptr) {
            continue;
        }
        CollectChanged(*v, Changed);
        CopyFrees Copies(*v);
        for (int k = 0; k < Changed.Count(); k++) {
            Copies.Add(ReleaseCell(*v, Changed[k].Key, Changed[k].Cell, Hide));
        }
        v->BackupList.Free();
        v->BackupCount = 0;
    }
}

unsigned int Volume_Undo::GetMagic() { return TagVOL3; }

void Volume_Undo::Undo(BinStream &In) {
    if (LastUsedVO == nullptr) {
        return;
    }
    Replay R;
    const bool Mode16 = VoxToolSettings::CurrentMode == NoRedoMode;
    R.WithCopies = !Mode16;

    MemoryBinStream TreeBefore;
    {
        DString Text;
        cVoxelStore_Services::StoreVOTree(Text);
        TreeBefore.WriteDWORD(unsigned(Text.Length()));
        TreeBefore.Write(Text.cpchar(), unsigned(Text.Length()));
    }
    cVolumeUndo_Services::InvalidateTreeHash();
    const uint32_t FirstBoxPass = VolumeObject::LastBoxPass.load(std::memory_order_relaxed) + 1;

    RecordBlock Block(In);
    if (!Block.Load()) {
        comms::CoreWarning("Voxel undo: no memory to read the record; nothing undone");
        return;
    }
    StoreCursor c(Block.Data(), Block.Size());

    VolumeObject *Before = LastUsedVO;
    const char *Error = nullptr;
    const uint32_t HideTag = c.DW();
    const uint32_t Mode = c.DW();
    const float Scale = BitsFloat(c.DW());
    const uint32_t Merges = c.DW();
    const uint32_t StoreFlag = c.DW();
    if (!c.ok) {
        Error = "header past the end";
    } else {
        R.Hide = HideTag == TagVOLH;
        if (std::isfinite(Scale) && Scale > 0) {
            PMS.ModelScale = Scale;
        }
        cVolumeUndo_Services::SetNumMerges(int(Merges));
        LastUsedVO->PickPool.ClearTemp();
        cVolumeUndo_Services::SetCurrentMode(int(Mode));
        R.Mode = VoxToolSettings::CurrentMode;
        if (StoreFlag == 1) {
            (CurVObj != nullptr ? CurVObj : LastUsedVO)->Restore(Block.StreamAt(c.p), false, nullptr);
            Before = InScene(Before) ? Before : LastUsedVO;
            const size_t Used = Block.ReadSinceStream();
            if (Used == 0) {
                Error = "bad voxel store";
            } else {
                c.Span(Used);
            }
        }
        if (Error == nullptr) {
            const uint32_t L = c.DW();
            const uint8_t *Text = c.Span(L);
            if (Text == nullptr) {
                Error = "tree past the end";
            } else {
                cVoxelStore_Services::RestoreVOTree(reinterpret_cast<const char *>(Text), L, true);
                Before = InScene(Before) ? Before : nullptr;
            }
        }
        if (Error == nullptr) {
            uint32_t CurId = 0;
            DString CurName;
            Error = ReplayBody(c, Block, R, Before, CurId, CurName);
        }
    }
    LastUsedVO = Before;
    // The restored tree may have removed the last used volume while the others took copies:
    // another volume anchors the redo record, or those copies would ride into the next step.
    if (LastUsedVO == nullptr) {
        LastUsedVO = InScene(CurVObj) ? CurVObj : nullptr;
        for (int i = 0; LastUsedVO == nullptr && i < CurVTree->Count(); i++) {
            LastUsedVO = (*CurVTree)[i];
        }
    }
    if (Error != nullptr) {
        comms::CoreWarning("Voxel undo: %s at byte %zu of the record; the rest is left as it was", Error,
                           size_t(c.p != nullptr && Block.Data() != nullptr ? c.p - Block.Data() : 0));
    }
    Block.Finish();
    if (!Mode16) {
        ReplayBoxesFrom = FirstBoxPass;
        Drop(nullptr, &TreeBefore);
        ReplayBoxesFrom = 0;
    } else {
        UndoMaster::KillRedo();
    }
    cVoxelStore_Services::RemoveUnusedVObjects();
    cVolumeUndo_Services::KeepGizmo();
}

void VoxFlipUndo::Drop(bool x, bool y, bool z) {
    if (CurVObj == nullptr) {
        return;
    }
    MemoryBinStream Out;
    Out.WriteDWORD(TagVFLI);
    Out.WriteBYTE(x ? 1 : 0);
    Out.WriteBYTE(y ? 1 : 0);
    Out.WriteBYTE(z ? 1 : 0);
    Out.WriteDWORD(CurVObj->ObjectId);
    UndoMaster::SaveUndoInfo(Out);
}

unsigned int VoxFlipUndo::GetMagic() { return TagVFLI; }

void VoxFlipUndo::Undo(BinStream &In) {
    if (In.BytesLeft() >= 0 && In.BytesLeft() < 7) {
        comms::CoreWarning("Voxel undo: a flip record of %lld bytes; nothing flipped", (long long)In.BytesLeft());
        return;
    }
    const bool x = In.ReadBYTE() != 0;
    const bool y = In.ReadBYTE() != 0;
    const bool z = In.ReadBYTE() != 0;
    const uint32_t Id = In.ReadDWORD();
    for (int i = 0; i < CurVTree->Count(); i++) {
        VolumeObject *v = (*CurVTree)[i];
        if (v != nullptr && v->ObjectId == Id) {
            CurVObj = v;
            Drop(x, y, z);
            cVolumeUndo_Services::Flip(v, x, y, z);
            return;
        }
    }
}

void VolumeUndo_InstallHooks() {
    // Undo and redo must not run under a background fold-back job.
    UndoMaster_Services::EnsureFinishedPVB = EnsureFinishedPVB;
    UndoMaster::InstallKind(10, MakeVolumeUndo);
    UndoMaster::InstallKind(13, MakeFlipUndo);
}
