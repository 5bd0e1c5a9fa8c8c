// Undo copies of the cells an operation changes.
#include "app/MC/voxel/RawVoxels.h"
#include "app/MC/voxel/IndexRanges.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/voxel/VoxelServices.h"

#include <cstring>
#include <new>


namespace {
void CopyLinks(const MeshInVCell &From, MeshInVCell &To) {
    From.Adj.CopyArrayTo(To.Adj);
    From.GlobalIds.CopyArrayTo(To.GlobalIds);
    From.CellLinks.CopyArrayTo(To.CellLinks);
}
} // namespace

// Records the key unless the list is full; restoring then visits every cell.
static void RecordBackup(VolumeObject &o, const tri_DWORD &k) {
    o.MeshStamp++; // a linked copy changes what casts of the earlier surface see
    o.BackupCount++;
    if (o.BackupList.Count() < VolumeObject::MaxBackupList) {
        o.BackupList.Add(k);
    }
}

// The undo copy of Cell, not yet linked or recorded. Touches only Cell and the copy (the
// pools lock themselves), so copies of distinct cells may be made in parallel. Null when
// memory ran out. CellBlock and WholeVox, when given, are unmarked items of the pools taken
// ahead for the copy's record and (for a whole cell with an array) its samples.
static VolumeCell *CopyForBackup(VolumeObject &o, VolumeCell *Cell, bool Overwrite,
                                 unsigned char *CellBlock = nullptr, uint16_t *WholeVox = nullptr) {
    VolumeCell *b = CellBlock != nullptr ? o.CellIn(CellBlock) : o.AllocCell();
    if (b == nullptr) {
        o.FreeVox(WholeVox);
        return nullptr;
    }
    if (VolumeCellAttrib *a = Cell->Attrib) {
        // The surface mesh is kept inside the cell's own attributes.
        if (a->VertsBackup.Count() == 0) {
            a->Verts.CopyArrayTo(a->VertsBackup);
        }
        if (a->FacesBackup.Count() == 0) {
            a->Faces.CopyArrayTo(a->FacesBackup);
        }
    }
    b->Side = Cell->Side;
    b->Uniform = Cell->Uniform;
    b->Flags = Cell->Flags & (VolumeCell::HasOutside | VolumeCell::HasInside | VolumeCell::Hidden | VolumeCell::Dirty);
    b->Vox = nullptr;
    if (Cell->Attrib != nullptr && Cell->Attrib->Links != nullptr && b->AllocAttributes()) {
        if (Overwrite) {
            b->Attrib->Links = Cell->Attrib->Links;
            Cell->Attrib->Links = nullptr;
        } else {
            b->Attrib->Links = new (std::nothrow) MeshInVCell;
            if (b->Attrib->Links != nullptr) {
                CopyLinks(*Cell->Attrib->Links, *b->Attrib->Links);
            }
        }
    }
    if (Cell->Vox != nullptr) {
        const int n = Cell->Side * Cell->Side * Cell->Side;
        // Every sample is written below when the cell is whole.
        b->Vox = Overwrite ? Cell->Vox : WholeVox != nullptr ? WholeVox : o.AllocVox(n != VolumeCell::NumSamples);
        if (b->Vox == nullptr) {
            o.FreeCell(b);
            return nullptr;
        }
        if (Overwrite) {
            Cell->Vox = nullptr;
        }
        if ((Cell->Flags & VolumeCell::FillPending) != 0) {
            // The array stands for Uniform until it is filled.
            for (int i = 0; i < n; i++) {
                b->Vox[i] = Cell->Uniform;
            }
        } else if (!Overwrite) {
            std::memcpy(b->Vox, Cell->Vox, size_t(n) * sizeof(uint16_t));
        }
    }
    return b;
}

// CreateBackup for the cell at k, already looked up.
static VolumeCell *BackupOf(VolumeObject &o, VolumeCell &Cell, const tri_DWORD &k, bool Overwrite) {
    if (Cell.Backup != nullptr) {
        return Cell.Backup;
    }
    VolumeCell *b = CopyForBackup(o, &Cell, Overwrite);
    if (b == nullptr) {
        return nullptr;
    }
    Cell.Backup = b;
    RecordBackup(o, k);
    return b;
}

VolumeCell *VolumeObject::CreateBackup(int x, int y, int z, bool Overwrite) {
    LastUsedVO = this;
    const tri_DWORD k = Key(x, y, z);
    VolumeCell **Found = Cells.get(k);
    return Found != nullptr ? BackupOf(*this, **Found, k, Overwrite) : nullptr;
}

VolumeCell *VolumeObject::CreateBackupTakingSurface(VolumeCell &Cell, int x, int y, int z, bool Overwrite) {
    // Only where the copy is made now, and only into empty backups, as CopyForBackup fills them.
    VolumeCellAttrib *a = Cell.Backup == nullptr ? Cell.Attrib : nullptr;
    const bool Verts = a != nullptr && a->VertsBackup.Count() == 0;
    const bool Faces = a != nullptr && a->FacesBackup.Count() == 0;
    auto Exchange = [&] {
        MeshStamp++;
        if (Verts) {
            a->Verts.Swap(a->VertsBackup);
        }
        if (Faces) {
            a->Faces.Swap(a->FacesBackup);
        }
    };
    Exchange();
    LastUsedVO = this;
    VolumeCell *b = BackupOf(*this, Cell, Key(x, y, z), Overwrite);
    if (b == nullptr) {
        Exchange(); // no copy: the cell keeps its surface as it had it
    }
    return b;
}

void CreateBackups(VolumeObject &o, VolumeCell *const *Cells, const tri_DWORD *Keys, int n, BackupScratch &Scratch) {
    if (n <= 0) {
        return;
    }
    LastUsedVO = &o;
    DynArray<VolumeCell *> &Found = Scratch.Found;
    DynArray<unsigned char *> &Records = Scratch.Records, &Arrays = Scratch.Arrays;
    Found.Clear();
    Records.Clear();
    Arrays.Clear();
    if (Found.Add(nullptr, n) < 0 || Records.Add(nullptr, n) < 0 || Arrays.Add(nullptr, n) < 0) {
        for (int i = 0; i < n; i++) {
            o.CreateBackup(int32_t(Keys[i].V1), int32_t(Keys[i].V2), int32_t(Keys[i].V3));
        }
        return;
    }
    auto Each = [n](auto Op) {
        ForIndexRanges(n, 16, [&](int From, int To) {
            for (int i = From; i < To; i++) {
                Op(i);
            }
        });
    };
    // Found: the cells that take a copy.
    for (int i = 0; i < n; i++) {
        Found[i] = Cells[i] != nullptr && Cells[i]->Backup == nullptr ? Cells[i] : nullptr;
    }
    // The copies' records and whole arrays come from the pools in one call each: one lock
    // apiece instead of two per copy on every worker. Copies past what they gave allocate
    // their own (and fail the same way when memory ran out).
    auto Whole = [](const VolumeCell *Cell) {
        return Cell != nullptr && Cell->Vox != nullptr && Cell->Side == VolumeCell::SideN;
    };
    int NumRecords = 0, NumArrays = 0;
    for (int i = 0; i < n; i++) {
        NumRecords += Found[i] != nullptr;
        NumArrays += Whole(Found[i]);
    }
    const int GotRecords = NumRecords > 0 ? o.CellPool.AllocateMany(Records.ToPtr(), NumRecords) : 0;
    const int GotArrays = NumArrays > 0 ? o.VoxPool.AllocateMany(Arrays.ToPtr(), NumArrays) : 0;
    // Spread over the keys from the back: the k-th cell that takes an item is at index k or
    // later, so item k is read before its place is written over.
    for (int i = n - 1, r = NumRecords, a = NumArrays; i >= 0; i--) {
        r -= Found[i] != nullptr;
        a -= Whole(Found[i]);
        Records[i] = Found[i] != nullptr && r < GotRecords ? Records[r] : nullptr;
        Arrays[i] = Whole(Found[i]) && a < GotArrays ? Arrays[a] : nullptr;
    }
    // Each copy touches only its own cell, so it is linked at once.
    Each([&](int i) {
        if (VolumeCell *Cell = Found[i]) {
            Cell->Backup = CopyForBackup(o, Cell, false, Records[i], reinterpret_cast<uint16_t *>(Arrays[i]));
        }
    });
    for (int i = 0; i < n; i++) {
        if (Found[i] != nullptr && Found[i]->Backup != nullptr) {
            RecordBackup(o, Keys[i]);
        }
    }
}

VolumeCell *VolumeObject::GetBackup(int x, int y, int z) {
    VolumeCell **Found = Cells.get(Key(x, y, z));
    if (Found == nullptr) {
        return nullptr;
    }
    return (*Found)->Backup != nullptr ? (*Found)->Backup : *Found;
}

VolumeCell *VolumeObject::MoveToBackup(int x, int y, int z) {
    LastUsedVO = this;
    const tri_DWORD k = Key(x, y, z);
    VolumeCell **Found = Cells.get(k);
    if (Found == nullptr) {
        return nullptr;
    }
    VolumeCell *Cell = *Found;
    if (Cell->Backup != nullptr) {
        return Cell->Backup;
    }
    VolumeCell *Fresh = AllocCell();
    if (Fresh == nullptr) {
        return nullptr;
    }
    Fresh->Side = Cell->Side;
    Fresh->Uniform = 0;
    Fresh->Flags = VolumeCell::HasOutside;
    Fresh->Backup = Cell;
    *Found = Fresh;
    RecordBackup(*this, k);
    return Cell;
}

// Puts the copy's state back into the cell and frees the copy.
static void RestoreCell(VolumeObject &o, int x, int y, int z, VolumeCell *Cell, bool Surface) {
    o.MeshStamp++;
    VolumeCell *b = Cell->Backup;
    if (Surface) {
        if (Cell->Attrib != nullptr) {
            Cell->Attrib->VertsBackup.CopyArrayTo(Cell->Attrib->Verts);
        }
    } else {
        Cell->Explicit(3, false);
        if (Cell->Vox != nullptr) {
            const int n = Cell->Side * Cell->Side * Cell->Side;
            if (b->Vox != nullptr) {
                std::memcpy(Cell->Vox, b->Vox, size_t(n) * sizeof(uint16_t));
            } else {
                for (int i = 0; i < n; i++) {
                    Cell->Vox[i] = b->Uniform;
                }
            }
            Cell->Compact(true, false);
        }
    }
    Cell->Backup = nullptr;
    o.FreeCell(b);
    // Border samples are shared: the neighbours' meshes may have changed too.
    for (int dz = -1; dz <= 1; dz++) {
        for (int dy = -1; dy <= 1; dy++) {
            for (int dx = -1; dx <= 1; dx++) {
                o.MarkDirtyCell(x + dx, y + dy, z + dz, Surface);
            }
        }
    }
}

void VolumeObject::RestoreFromBackup() {
    const bool Surface = cVoxel_Services::SupportSurfaceApprach();
    if (BackupCount == 0) {
        return;
    }
    if (BackupList.Count() >= MaxBackupList) {
        DynArray<tri_DWORD> Keys;
        hash_context c;
        while (auto *r = Cells.next_key(c)) {
            if (r->value->Backup != nullptr) {
                Keys.Add(r->key);
            }
        }
        for (int i = 0; i < Keys.Count(); i++) {
            const tri_DWORD &k = Keys[i];
            VolumeCell **Found = Cells.get(k);
            if (Found != nullptr && (*Found)->Backup != nullptr) {
                RestoreCell(*this, int(k.V1), int(k.V2), int(k.V3), *Found, Surface);
            }
        }
    } else {
        for (int i = 0; i < BackupList.Count(); i++) {
            const tri_DWORD &k = BackupList[i];
            VolumeCell **Found = Cells.get(k);
            if (Found != nullptr && (*Found)->Backup != nullptr) {
                RestoreCell(*this, int(k.V1), int(k.V2), int(k.V3), *Found, Surface);
            }
        }
    }
    BackupList.Free();
}
