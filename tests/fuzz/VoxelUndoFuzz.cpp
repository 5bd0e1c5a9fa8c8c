// Voxel undo records ("VOL3" with its "VOLH" form, and "VFLI") replayed against a fixed small
// scene of two volumes. Replaying must stay inside the record and leave no undo copy behind:
// whatever it reached went into the closing redo record.
#include "FuzzOneThread.h"
#include "FuzzSmallVolume.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/voxel/VolumeUndo.h"
#include "app/core/BinStream.h"
#include "app/render/PlatformShims.h"
#include "app/scene/UndoMaster.h"
#include "comms/core/cCoreHooks.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {
void Quiet(comms::cLogLevel, const char *) {}

// Runs its body once per process; later inputs share the same temporary folder.
void Setup() {
    static bool Done = false;
    if (Done) {
        return;
    }
    Done = true;
    FuzzOnOneThread();
    char Folder[] = "/tmp/pelm-fuzz-undo-XXXXXX";
    // On success mkdtemp has replaced the X's inside Folder, so Folder then holds the real name;
    // on failure /tmp itself serves.
    static std::string Home = mkdtemp(Folder) != nullptr ? Folder : "/tmp";
    cMain_WorkPath = Home.c_str();
    SetTempFileFolder(Home.c_str());
}

VolumeObject *Volume(uint32_t Id, const char *Name) {
    VolumeObject *v = new VolumeObject;
    UseSmallTables(*v);
    v->ObjectId = Id;
    v->LayerName.Assign(Name);
    VTree.Add(v);
    return v;
}

// A: a few cells with samples and one with a surface; B: one uniform cell.
void BuildScene() {
    // Rebuilt for each input, since the replay before it may have changed the cells. The pointers
    // are reset before the volumes they may refer to are deleted.
    CurVObj = nullptr;
    LastUsedVO = nullptr;
    VTree.DeleteAll();
    CurVTree = &VTree;
    VolumeObject *A = Volume(7, "A");
    VolumeObject *B = Volume(8, "B");
    // The samples differ within a cell and between cells: sample 5 of cell 2 is 5 * 97 + 2 = 487.
    for (int i = 0; i < 3; i++) {
        VolumeCell *c = A->GetCell(i, 0, 0, true, false, false);
        c->Explicit(3, false);
        for (int k = 0; k < VolumeCell::NumSamples; k++) {
            c->Vox[k] = uint16_t(k * 97 + i);
        }
        c->Compact(true, false);
    }
    VolumeCell *s = A->GetCell(0, 1, 0, true, false, false);
    // One triangle: three vertices, then their three indices in Faces. If the attributes cannot be
    // allocated, the cell stays without a surface.
    if (s->AllocAttributes()) {
        s->Attrib->Verts.Add(MCVertex{{1, 9, 1}, {0, 1, 0}, 0xFFFF, 0});
        s->Attrib->Verts.Add(MCVertex{{2, 9, 1}, {0, 1, 0}, 0xFFFF, 0});
        s->Attrib->Verts.Add(MCVertex{{1, 9, 2}, {0, 1, 0}, 0xFFFF, 0});
        s->Attrib->Faces.Add(0);
        s->Attrib->Faces.Add(1);
        s->Attrib->Faces.Add(2);
    }
    B->GetCell(5, 5, 5, true, false, false)->Uniform = 40000;
    CurVObj = LastUsedVO = A;
}

// Looks in all the places this test knows for undo copies: the list and counter of each volume,
// the backup of each cell and the vertex backup of its surface. One hit is enough.
bool CopiesLeft() {
    for (int i = 0; i < VTree.Count(); i++) {
        VolumeObject *v = VTree[i];
        if (v->BackupList.Count() != 0 || v->BackupCount != 0) {
            return true;
        }
        hash_context c;
        while (VolumeCell **p = v->Cells.next(c)) {
            if ((*p)->Backup != nullptr ||
                ((*p)->Attrib != nullptr && (*p)->Attrib->VertsBackup.Count() != 0)) {
                return true;
            }
        }
    }
    return false;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
    comms::cCoreHooks::LogLine = Quiet;
    Setup();
    if (Size < 4) {
        return 0;
    }
    BuildScene();
    // Drops the undo steps of the previous input, so that they do not pile up on disk.
    UndoMaster::RemoveAllFromDisk();
    MemoryBinStream In;
    In.Write(Data + 4, unsigned(Size - 4));
    // The tag is read here with its lowest byte first and is not passed on: In starts at the byte
    // behind it.
    const uint32_t Magic = uint32_t(Data[0]) | uint32_t(Data[1]) << 8 | uint32_t(Data[2]) << 16 | uint32_t(Data[3]) << 24;
    // Any tag but "VFLI" goes to Volume_Undo, so unknown tags exercise that reader as well. The
    // check for leftover copies belongs to that branch.
    if (Magic == BinTag("VFLI")) {
        VoxFlipUndo().Undo(In);
    } else {
        Volume_Undo().Undo(In);
        if (CopiesLeft()) {
            std::abort();
        }
    }
    if (In.GetReadPos() > In.Size()) {
        std::abort();
    }
    VTree.DeleteAll();
    CurVObj = LastUsedVO = nullptr;
    return 0;
}
