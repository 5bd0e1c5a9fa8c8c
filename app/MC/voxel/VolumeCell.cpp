/*
 * Manages the storage of one voxel cell and walks the faces around a vertex of its mesh. A cell
 * moves between a full sample array and the single value Uniform: Explicit takes the array from
 * the owner's pool, Compact and Compact8 summarise it and may give it back. While FillPending is
 * set the array does not yet hold the samples and Uniform still speaks for them, so the next of
 * these calls fills it first. Attributes live in pool blocks and are built and torn down by hand.
 * The seek functions place a cursor on a face corner, and Cross moves it to the neighbouring face,
 * possibly in another cell.
 */
#include "app/MC/voxel/VolumeCell.h"

#include "app/MC/voxel/VolumeObject.h"
#include "comms/core/cPool.h"

#include <new>

// Side starts at 0, so loops over Side * Side * Side cover nothing until the cell is given its
// SideN, as SetEmptyCell does.
VolumeCell::VolumeCell(VolumeObject *owner)
    : Attrib(nullptr), Owner(owner), Backup(nullptr), Temp(nullptr), Vox(nullptr), Uniform(0), RectStamp(0),
      Flags(Dirty), Side(0) {}

// Takes no lock itself; StoreMesh holds vc_CellMutex3 around the call.
bool VolumeCell::AllocAttributes() {
    if (Attrib != nullptr) {
        return true;
    }
    unsigned char *Block = Owner->AttribPool.Allocate();
    if (Block == nullptr) {
        return false;
    }
    Attrib = new (Block) VolumeCellAttrib();
    return true;
}

namespace {
// Empties a for n elements. Its block stays when it holds them and is not much larger than a
// fresh one would be: a remeshed cell mostly gets a surface of about the size it had, and the
// remesh runs on many threads at once, all going to the heap otherwise.
template <class T> void EmptyFor(DynArray<T> &a, int n) {
    // For n = 100 a block with a capacity of 101 to 165 stays; one of exactly 100 or less, or of
    // 166 or more, is released. With n = 0 the block always goes.
    a.Clear();
    if (n == 0 || a.Capacity() <= n || a.Capacity() > n + n / 2 + 15) {
        a.Free();
    }
}
} // namespace

bool VolumeCell::StoreMesh(const MCVertex *V, int NumVerts, const uint16_t *F, int NumFaces) {
    if (Attrib == nullptr) {
        comms::cSpinLockGuard Guard(&vc_CellMutex3);
        if (!AllocAttributes()) {
            return false;
        }
    }
    Owner->MeshStamp++;
    EmptyFor(Attrib->Faces, NumFaces);
    EmptyFor(Attrib->Verts, NumVerts);
    Attrib->Verts.AddValues(V, NumVerts);
    Attrib->Faces.AddValues(F, NumFaces);
    return true;
}

void VolumeCell::FreeAttributes() {
    if (Attrib == nullptr) {
        return;
    }
    Owner->MeshStamp++;
    // The attributes' destructor leaves VertWork and Links alone, so both must be released before
    // it runs and the block returns to the pool.
    delete[] Attrib->VertWork;
    delete Attrib->Links;
    Attrib->~VolumeCellAttrib();
    Owner->AttribPool.Free(reinterpret_cast<unsigned char *>(Attrib));
    Attrib = nullptr;
}

void VolumeCell::TryToFreeAttributes() {
    // A cell whose mesh became empty keeps its attributes while an undo copy or reference
    // positions are still held in them.
    if (Attrib != nullptr && Attrib->Verts.Count() == 0 && Attrib->VertsBackup.Count() == 0 &&
        Attrib->RefVerts.Count() == 0) {
        FreeAttributes();
    }
}

void VolumeCell::Destroy2() {
    Owner->FreeVox(Vox);
    Owner->FreeVox(Temp);
    // The backup is a cell too, so its destructor returns its own arrays and any backup of its
    // own.
    Owner->FreeCell(Backup);
    // Cleared so that the destructor, which calls Destroy again, finds nothing left to return.
    Vox = Temp = nullptr;
    Backup = nullptr;
}

void VolumeCell::Destroy() {
    Destroy2();
    FreeAttributes();
}

void VolumeCell::Explicit(int mode, bool lock) {
    // A fill left pending is settled whatever the mode: after Explicit(1, ...) the next call
    // writes Uniform into every sample.
    if (Vox != nullptr && (Flags & FillPending) != 0) {
        for (int i = 0; i < Side * Side * Side; i++) {
            Vox[i] = Uniform;
        }
        Flags &= ~FillPending;
    }
    if (Vox == nullptr && (mode & 1) != 0) {
        // A whole cell filled now needs no clearing first.
        const bool Cleared = (mode & 2) == 0 || Side != SideN;
        if (lock) {
            comms::cSpinLockGuard Guard(&vc_CellMutex3);
            Vox = Owner->AllocVox(Cleared);
        } else {
            Vox = Owner->AllocVox(Cleared);
        }
        if (Vox != nullptr) {
            if ((mode & 2) != 0) {
                for (int i = 0; i < Side * Side * Side; i++) {
                    Vox[i] = Uniform;
                }
            } else {
                // Uniform must not change before the fill, since it is the only record of the
                // samples until then.
                Flags |= FillPending;
            }
        }
    }
    Flags |= MadeExplicit;
}

void VolumeCell::Compact(bool allowFree, bool lock) {
    if (Vox == nullptr) {
        Flags &= ~MadeExplicit;
        return;
    }
    const int n = Side * Side * Side;
    if ((Flags & FillPending) != 0) {
        // The array stands for Uniform until filled: scan what it stands for.
        for (int i = 0; i < n; i++) {
            Vox[i] = Uniform;
        }
    }
    Flags &= ~(HasOutside | HasInside | UniformKept);
    const uint16_t First = Vox[0];
    // Most arrays met here are uniform: a scan without branches settles those.
    unsigned Diff = 0;
    // Diff collects every bit in which a sample differs from the first, so it is 0 only when all
    // are equal; a lone 0x8001 among 0x8000 leaves 1.
    for (int i = 0; i < n; i++) {
        Diff |= unsigned(Vox[i] ^ First);
    }
    bool Same = Diff == 0;
    if (Same && n > 0) {
        Flags |= (First & 0x8000) != 0 ? HasInside : HasOutside;
    }
    // Reached with effect only for mixed arrays. It stops once both sides are seen, for instance
    // at a 0x7FFF (outside) after a 0x8000 (inside).
    for (int i = 0; i < n && !Same; i++) {
        const uint16_t v = Vox[i];
        Flags |= (v & 0x8000) != 0 ? HasInside : HasOutside;
        if ((Flags & (HasInside | HasOutside)) == (HasInside | HasOutside)) {
            break;
        }
    }
    if (Same) {
        if (allowFree) {
            uint16_t *Old = Vox;
            Vox = nullptr;
            if (lock) {
                comms::cSpinLockGuard Guard(&vc_CellMutex3);
                Owner->FreeVox(Old);
            } else {
                Owner->FreeVox(Old);
            }
        } else {
            Flags |= UniformKept;
        }
    }
    // First was read before the array could go back to the pool. For a mixed array Uniform is
    // merely sample 0 and does not describe the cell.
    Uniform = First;
    Flags &= ~(MadeExplicit | FillPending);
}

void VolumeCell::Compact8() {
    if (Vox == nullptr) {
        Flags &= ~MadeExplicit;
        return;
    }
    if ((Flags & FillPending) != 0) {
        for (int i = 0; i < Side * Side * Side; i++) {
            Vox[i] = Uniform;
        }
    }
    Flags &= ~(HasOutside | HasInside | MadeExplicit | FillPending);
    const uint16_t First = Vox[0];
    bool Same = true;
    // Only the 512 samples at local 0 to 7 count. The border samples at local 8 repeat the
    // neighbours' values, so the array may go even when they differ.
    for (int z = 0; z < CellSize; z++) {
        for (int y = 0; y < CellSize; y++) {
            for (int x = 0; x < CellSize; x++) {
                const uint16_t v = Vox[x + Side * (y + Side * z)];
                Flags |= (v & 0x8000) != 0 ? HasInside : HasOutside;
                Same = Same && v == First;
            }
        }
    }
    if (Same) {
        Owner->FreeVox(Vox);
        Vox = nullptr;
    }
    Uniform = First;
}

// ---- walks around a vertex

static bool CornerVertex(VolumeCell *Cell, int f, int Corner, int &Local, uint32_t &Global) {
    // The last index of face f is 3 * f + 2: with 12 indices, f = 3 needs index 11 and passes, f =
    // 4 needs 14 and fails.
    if (Cell == nullptr || Cell->Attrib == nullptr || Cell->Attrib->Links == nullptr || f < 0 ||
        3 * f + 2 >= Cell->Attrib->Faces.Count()) {
        return false;
    }
    Local = Cell->Attrib->Faces[3 * f + Corner];
    const DynArray<uint32_t> &Ids = Cell->Attrib->Links->GlobalIds;
    if (Local >= Ids.Count()) {
        return false;
    }
    // Bit 31 only tells that the vertex is shared, so it is dropped before ids are compared.
    Global = Ids[Local] & 0x7FFFFFFFu;
    return true;
}

bool VolumeCell::StartSeekI(int f, int corner, FaceReference &r) {
    int Local;
    uint32_t Global;
    if (corner < 0 || corner > 2 || !CornerVertex(this, f, corner, Local, Global)) {
        return false;
    }
    // Written only on success; a failed seek leaves the caller's cursor as it was.
    r = {f, corner, Global, Local, this};
    return true;
}

// The first corner of face f whose local vertex (ByGlobal false) or global id matches Want.
static bool SeekCorner(VolumeCell *Cell, int f, uint32_t Want, bool ByGlobal, FaceReference &r) {
    for (int c = 0; c < 3; c++) {
        int Local;
        uint32_t Global;
        if (!CornerVertex(Cell, f, c, Local, Global)) {
            return false;
        }
        if ((ByGlobal ? Global : uint32_t(Local)) == Want) {
            r = {f, c, Global, Local, Cell};
            return true;
        }
    }
    return false;
}

bool VolumeCell::StartSeekL(int f, int localVert, FaceReference &r) {
    return localVert >= 0 && SeekCorner(this, f, uint32_t(localVert), false, r);
}

bool VolumeCell::StartSeekG(int f, uint32_t globalId, FaceReference &r) {
    // The caller may pass an id straight from GlobalIds, with bit 31 still set.
    return SeekCorner(this, f, globalId & 0x7FFFFFFFu, true, r);
}

// Moves the cursor across edge e of its face; NewCorner maps the neighbour's edge number to
// the corner that holds the same vertex.
static bool Cross(FaceReference &r, int e, bool ToStart) {
    VolumeCell *Cell = r.Cell;
    if (Cell == nullptr || Cell->Attrib == nullptr || Cell->Attrib->Links == nullptr) {
        return false;
    }
    const MeshInVCell &L = *Cell->Attrib->Links;
    const int a = 3 * r.Face + e;
    if (a < 0 || a >= L.Adj.Count()) {
        return false;
    }
    const NearFaceRef n = L.Adj[a];
    if (n.Face == 0xFFFF || n.Edge > 2) {
        return false;
    }
    VolumeCell *Next = Cell;
    // Link counts from 1, so a value of 1 leads to CellLinks[0], and 0 stays in this cell.
    if (n.Link > 0) {
        if (n.Link > L.CellLinks.Count()) {
            return false;
        }
        Next = L.CellLinks[n.Link - 1].Cell;
    }
    // The neighbour runs the shared edge the other way, so the vertex that starts our edge ends
    // its edge. With n.Edge = 2, Next lands on corner 0 and Prev on corner 2.
    const int Corner = ToStart ? (n.Edge + 1) % 3 : n.Edge;
    int Local;
    uint32_t Global;
    if (!CornerVertex(Next, n.Face, Corner, Local, Global)) {
        return false;
    }
    // The cursor changes only after all checks have passed. GlobalId is left alone because the
    // walk stays on the same vertex.
    r.Face = n.Face;
    r.Corner = Corner;
    r.LocalVert = Local;
    r.Cell = Next;
    return true;
}

// Edge e starts at corner e, so from corner 0 Next crosses edge 0 and Prev crosses edge 2, which
// ends there.
bool FaceReference::Next() { return Cross(*this, Corner, true); }

bool FaceReference::Prev() { return Cross(*this, (Corner + 2) % 3, false); }
