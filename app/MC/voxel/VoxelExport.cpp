/*
 * Turns voxel volumes into mesh files and mesh containers. ExportVox and ExportVoxMesh both build
 * a matrix and pass it to ExportWith, which picks either the direct STL (WriteVoxSTL, then
 * VolumeObject::ToSTL) or the welded surface saved by cMeshIO. Lower steps log the cause and
 * return false, and the two commands alone show the failure box. The reduced copy borrows the
 * scene's current volume and pen centre and gives them back through a guard object. The test soup
 * keeps its state between calls, so its three functions run in the order init, add, finalize.
 */
#include "app/MC/voxel/VoxelExport.h"

#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/voxel/VolumeStore.h"
#include "app/MC/voxel/VoxTree.h"
#include "app/MC/voxel/VoxelServices.h"
#include "app/MC/voxel/VoxelToolServices.h"
#include "app/core/BinStream.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/render/PlatformShims.h"
#include "app/scene/MeshImport.h"
#include "app/tools/GeneralPen.h"
#include "app/ui/ButtonManager.h"
#include "app/ui/MessageBoxes.h"
#include "app/ui/TextManager.h"
#include "app/utils/FloatPointHash.h"
#include "comms/core/cCoreHooks.h"
#include "comms/core/cHookRegistry.h"
#include "comms/core/cLargePages.h"
#include "excomms/cMeshConatainer.h"
#include "excomms/cMeshIO.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_group.h>

namespace {

// The box returns the number of the pressed button counted from 1, so 1 means Yes and anything
// else, including a box that could not be shown, counts as No.
bool YesNoBox(const char *Key) {
    return ShowModalMessageBox(TextManager::GetText(Key), " ", StdButtons::YesNo(), 0, nullptr, nullptr, nullptr, 0) ==
           1;
}
void OkBox(const char *Text) {
    ShowModalMessageBox(Text, " ", StdButtons::Ok(), 0, nullptr, nullptr, nullptr, 0);
}
void MergeInto(VolumeObject *Src, VolumeObject *Dst, int Mode) { Src->MergeToOtherVO(Dst, Mode); }
void SmoothAll(VolumeObject *Obj, int Passes) { Obj->TotalSmooth(Passes); }
void MirrorByPen(VolumeObject *Obj) { Obj->Symmetry(); }
comms::cMeshConatainer *NoMergeMesh() { return nullptr; }
// The entry receives ownership of the mesh, so the default has to delete it; doing nothing here
// would leak the result of SUBD_MESH.
void DropMergeMesh(comms::cMeshConatainer *Mesh) { delete Mesh; }
bool NoCloth() { return false; }

// Tells the user that Path was not written; the log has the cause.
void ReportFailure(const char *Path) {
    comms::cStr Text = TextManager::GetText("Unable_to_write_file");
    Text.Append("\n");
    Text.Append(Path != nullptr ? Path : "");
    cVoxelExport_Services::ShowMessage(Text.ToCharPtr());
}

// ---- the direct STL

constexpr int StlRecord = 50;
// Triangles per block handed to the stream at once: 10 MB, above the file stream's buffer, so
// that the stream writes the block itself instead of copying it.
constexpr int StlBlock = 200000;
static_assert(size_t(StlBlock) * 50 > FILE_WriteBinStream::BufferSize);

// Copies x, y and z as one run of 12 bytes and moves the caller's pointer on, so successive calls
// fill a record from front to back. memcpy is needed because 50-byte records leave most floats at
// addresses that are not multiples of four.
void PutFloats(uint8_t *&o, const comms::cVec3 &v) {
    std::memcpy(o, &v.x, 12);
    o += 12;
}

// A quarter turn about X: (0, 1, 0) becomes (0, 0, 1) and (0, 0, 1) becomes (0, -1, 0). Being a
// rotation and not a plain exchange of axes, it keeps the winding of the triangles, and normals
// can go through it like positions.
inline comms::cVec3 SwapYZ(const comms::cVec3 &v) { return comms::cVec3(v.x, -v.z, v.y); }

} // namespace

// Each row ties a service pointer to its default above. Code below calls through the pointers even
// for VolumeObject's own operations, so a replacement installed by another layer or a test takes
// effect everywhere.
#define PELM_VOXELEXPORT_ENTRIES(X, T)                                                               \
    X(T, AskYesNo, YesNoBox, Seam)                                                                   \
    X(T, ShowMessage, OkBox, Seam)                                                                   \
    X(T, MergeToOtherVO, MergeInto, Seam)                                                            \
    X(T, TotalSmooth, SmoothAll, Seam)                                                               \
    X(T, ApplySymmetry, MirrorByPen, Seam)                                                           \
    X(T, MergeMesh, NoMergeMesh, Hook)                                                               \
    X(T, SetMergeMesh, DropMergeMesh, Hook)                                                          \
    X(T, ClothRunning, NoCloth, Hook)
PELM_HOOK_TABLE(cVoxelExport_Services, PELM_VOXELEXPORT_ENTRIES)

comms::cMat4 VoxExportMatrix(const comms::cMat4 &First) {
    const float PaintScale = PMS.ModelScale;
    // A paint scale of zero counts as 1 to avoid the division. With a measuring scale of 2, a
    // paint scale of 4 and an offset of (1, 0, 0), k is 0.5 and the point (10, 0, 0) leaves as (6,
    // 0, 0); the offset is added after the scaling and is not scaled itself.
    const float k = ButtonManagerHooks::MeasureScale() / (PaintScale != 0.0f ? PaintScale : 1.0f);
    return First * comms::cMat4::Scaling(k) * comms::cMat4::Translation(PMS.ExportOffset);
}

bool IfSTL(const char *Path) {
    if (Path == nullptr) {
        return false;
    }
    // Only the extension counts: a folder named "parts.stl.bak" holds no STL files.
    return comms::cStr::CompareNoCase(comms::cStr(Path).GetFileExtension().ToCharPtr(), "stl") == 0;
}

// Works in two passes over the cells: the first counts the triangles, because the count precedes
// the records in the file, and the second formats them block by block. Every return of false comes
// before the first byte is written. Write errors are not seen here; the caller learns of them from
// the stream.
bool VolumeObject::ToSTL(bool ThisOnly, BinStream &Out, comms::cMat4 Extra) {
    DynArray<VolumeObject *, 15> Volumes;
    if (ThisOnly) {
        Volumes.Add(this);
    } else if (CurVTree != nullptr) {
        for (int i = 0; i < CurVTree->Count(); i++) {
            // Null entries are dropped here, so the loops below use Volumes without testing again.
            if ((*CurVTree)[i] != nullptr) {
                Volumes.Add((*CurVTree)[i]);
            }
        }
    }
    // Only triangles whose corners exist are written, so the count names exactly those.
    auto ValidTriangles = [](const VolumeCellAttrib &a, auto &&Each) {
        // The indices are unsigned, so only the upper bound needs a test. A trailing group of one
        // or two indices is ignored. Both passes go through this filter; a different test in
        // either one would make the count disagree with the records.
        const int n = a.Verts.Count();
        const uint16_t *f = a.Faces.ToPtr();
        for (int t = 0; t + 2 < a.Faces.Count(); t += 3) {
            if (f[t] < n && f[t + 1] < n && f[t + 2] < n) {
                Each(f[t], f[t + 1], f[t + 2]);
            }
        }
    };
    // Every meshed cell in writing order with the number of its first record, so that blocks
    // of records can be made on many threads while the previous block is being written.
    struct CellRecords {
        const VolumeCellAttrib *Attrib;
        int Volume;
        uint64_t First;
    };
    std::vector<CellRecords> Cells;
    uint64_t Total = 0;
    try {
        for (int v = 0; v < Volumes.Count(); v++) {
            hash_context c;
            // Cells without a valid triangle are left out, which keeps First strictly increasing
            // and lets the binary search in Format find one owner for each record. Cells of 10, 0
            // and 7 triangles give two entries with First 0 and 10, and a Total of 17.
            while (VolumeCell **p = Volumes[v]->Cells.next(c)) {
                if ((*p)->Attrib != nullptr) {
                    uint64_t n = 0;
                    ValidTriangles(*(*p)->Attrib, [&n](int, int, int) { n++; });
                    if (n > 0) {
                        Cells.push_back(CellRecords{(*p)->Attrib, v, Total});
                        Total += n;
                    }
                }
            }
        }
    } catch (const std::bad_alloc &) {
        comms::CoreError("STL export: no memory for the cell list");
        return false;
    }
    // The format stores the count in 32 bits; a larger total would be cut off in the header while
    // all the records still followed it.
    if (Total > 0xFFFFFFFFull) {
        comms::CoreError("STL export: %llu triangles do not fit the format", (unsigned long long)Total);
        return false;
    }
    const size_t BlockBytes = size_t(StlBlock) * StlRecord;
    // Two buffers take turns: while one is being written to the stream, the workers fill the
    // other.
    std::unique_ptr<uint8_t[]> Blocks[2];
    for (auto &Block : Blocks) {
        Block.reset(new (std::nothrow) uint8_t[BlockBytes]);
        if (Block == nullptr) {
            comms::CoreError("STL export: no memory for the write buffer");
            return false;
        }
        comms::AdviseLargePages(Block.get(), BlockBytes);
    }
    DynArray<comms::cMat4, 15> Place;
    for (int v = 0; v < Volumes.Count(); v++) {
        // One matrix per volume, in the order of Volumes, so that CellRecords::Volume indexes both
        // lists. A single volume is written in its own space with only Extra applied; for the
        // whole scene each volume's Transform comes first.
        if (Place.Add((ThisOnly ? comms::cMat4::Identity : Volumes[v]->Transform) * Extra) < 0) {
            comms::CoreError("STL export: no memory for the placements");
            return false;
        }
    }
    const bool Swap = comms::cMeshIO::m_SwapYZ;
    // Records [Lo, Hi) into To.
    auto Format = [&](uint64_t Lo, uint64_t Hi, uint8_t *To) {
        // An empty range must leave here: with no cells at all, the step back after upper_bound
        // would land before the start of the list.
        if (Lo >= Hi) {
            return;
        }
        // The last cell that starts at or before Lo holds record Lo. With cells starting at 0,
        // 120000 and 250000 and Lo at 200000, upper_bound gives the third cell and the step back
        // gives the second.
        const auto From = std::upper_bound(Cells.begin(), Cells.end(), Lo,
                                           [](uint64_t r, const CellRecords &c) { return r < c.First; }) - 1;
        // The first cell starting at or after Hi ends the range, so a cell that straddles Hi is
        // still included.
        const auto End = std::lower_bound(From, Cells.end(), Hi, [](const CellRecords &c, uint64_t r) { return c.First < r; });
        tbb::parallel_for(tbb::blocked_range<size_t>(size_t(From - Cells.begin()), size_t(End - Cells.begin())),
                          [&](const tbb::blocked_range<size_t> &r) {
            for (size_t ci = r.begin(); ci < r.end(); ci++) {
                const CellRecords &Cell = Cells[ci];
                const comms::cMat4 &M = Place[Cell.Volume];
                const MCVertex *Vx = Cell.Attrib->Verts.ToPtr();
                uint64_t Record = Cell.First;
                ValidTriangles(*Cell.Attrib, [&](int i0, int i1, int i2) {
                    // A cell may straddle a block border, so it can be visited for two or more
                    // blocks. Records outside this block are still counted, otherwise those after
                    // them would get the wrong number.
                    if (Record < Lo || Record >= Hi) {
                        Record++;
                        return;
                    }
                    // The place follows from the record number alone, so threads write to separate
                    // bytes and the file comes out the same whichever thread takes which cells.
                    uint8_t *o = To + (Record++ - Lo) * StlRecord;
                    // The facet normal is the reversed sum of the three vertex normals, not one
                    // computed from the edges of the triangle.
                    comms::cVec3 n = -(Vx[i0].Normal + Vx[i1].Normal + Vx[i2].Normal);
                    FastNormalize(n);
                    n = comms::cVec3::TransformNormal(n, M);
                    comms::cVec3 a = comms::cVec3::TransformCoordinate(Vx[i0].Pos, M);
                    comms::cVec3 b = comms::cVec3::TransformCoordinate(Vx[i1].Pos, M);
                    comms::cVec3 d = comms::cVec3::TransformCoordinate(Vx[i2].Pos, M);
                    if (Swap) {
                        n = SwapYZ(n);
                        a = SwapYZ(a);
                        b = SwapYZ(b);
                        d = SwapYZ(d);
                    }
                    PutFloats(o, n);
                    PutFloats(o, a);
                    PutFloats(o, b);
                    PutFloats(o, d);
                    // The four vectors have moved o on by 48 bytes, so these are the last two
                    // bytes of the record: the WORD 2, low byte first.
                    o[0] = 2;
                    o[1] = 0;
                });
            }
        });
    };

    char Header[80] = {};
    const char Text[] = "BINARY STL WITH VOXEL DATA EXPORTD FROM PELMORA...............................\n";
    static_assert(sizeof(Text) == 80, "79 characters and the zero byte");
    std::memcpy(Header, Text, sizeof(Text));
    Out.Write(Header, sizeof(Header));
    Out.WriteDWORD(uint32_t(Total));

    // Full blocks, then the rest (possibly nothing); the next block is made on the workers
    // while this thread writes the current one and reports progress every 30001 records.
    const uint64_t FullBlocks = Total / StlBlock;
    auto BlockEnd = [&](uint64_t k) { return std::min(Total, (k + 1) * StlBlock); };
    Format(0, BlockEnd(0), Blocks[0].get());
    uint64_t Reported = 0;
    // Runs once more than there are full blocks, for the rest. 450000 triangles give two full
    // blocks and a last one of 50000; 400000 give two full blocks and a last write of zero bytes.
    for (uint64_t k = 0; k <= FullBlocks; k++) {
        tbb::task_group Next;
        if (k < FullBlocks) {
            // k is captured by value because the task runs beside this thread; the target is the
            // buffer that this pass does not write out.
            Next.run([&, k] { Format(BlockEnd(k), BlockEnd(k + 1), Blocks[(k + 1) & 1].get()); });
        }
        const uint64_t Lo = k * StlBlock, Hi = BlockEnd(k);
        // Reported carries over between blocks, so the steps do not restart at a border: the first
        // full block reports six steps up to 180006, and the next one goes on from there. The
        // shift by 12 keeps even the largest allowed count within an int.
        while (Reported + 30001 <= Hi) {
            Reported += 30001;
            cVoxel_Services::ShowProgress(int(Reported >> 12), int(Total >> 12));
        }
        Out.Write(Blocks[k & 1].get(), unsigned(Hi - Lo) * StlRecord);
        // The next pass writes the buffer this task is filling, so the task has to finish first; a
        // task_group must also be waited for before it is destroyed.
        Next.wait();
    }
    return true;
}

// Owns the stream around ToSTL: each failure before the end abandons it, so that a partial file
// does not replace the old one.
bool WriteVoxSTL(VolumeObject *Obj, bool ThisOnly, const char *Path, const comms::cMat4 &M) {
    if (Obj == nullptr || Path == nullptr) {
        return false;
    }
    FILE_WriteBinStream Out(Path, false);
    if (!Out.Valid()) {
        Out.Abandon();
        return false;
    }
    bool Ok;
    try {
        Ok = Obj->ToSTL(ThisOnly, Out, M);
    } catch (const std::bad_alloc &) {
        comms::CoreError("STL export: out of memory");
        Ok = false;
    }
    if (!Ok) {
        Out.Abandon();
        return false;
    }
    // The result can be asked for only after Clear has finished the stream, since a full disk may
    // show up as late as the last flush. Without this check a failed write would be reported as
    // success, because ToSTL returns true regardless.
    Out.Clear();
    if (!Out.Committed()) {
        comms::CoreError("STL export: \"%s\" could not be written", Path);
        return false;
    }
    return true;
}

namespace {

// Steps 2 and 3 of both export commands: the direct STL when the user declines the welded
// route for an STL path, else the welded surface with the reduction box.
bool ExportWith(bool ThisOnly, const char *Path, const comms::cMat4 &E) {
    if (CurVObj == nullptr) {
        return false;
    }
    // The question is asked for STL paths only; every other extension goes straight to the welded
    // surface.
    if (IfSTL(Path) && !cVoxelExport_Services::AskYesNo("SIMPLIFY_MESH_QUEST")) {
        return WriteVoxSTL(CurVObj, ThisOnly, Path, E);
    }
    // The first flag takes the extension with its case, as the welded route always did.
    const bool NotStl = comms::cStr::Compare(comms::cStr(Path).GetFileExtension().ToCharPtr(), "stl") != 0;
    try {
        comms::cMeshConatainer Mesh;
        // A result of 0 ends the export before SaveMesh, so an empty surface does not touch an
        // existing file.
        if (CurVObj->ToRawMesh(NotStl, ThisOnly, &Mesh, E, true, 0) == 0) {
            comms::CoreError("Voxel export: no surface to write to \"%s\"", Path);
            return false;
        }
        return comms::cMeshIO::SaveMesh(Mesh, Path);
    } catch (const std::bad_alloc &) {
        comms::CoreError("Voxel export: out of memory writing \"%s\"", Path);
        return false;
    }
}

} // namespace

bool ExportVoxMesh(bool ThisOnly, const char *Path) {
    // A null path returns without a box, as there is no file to name in the message.
    if (Path == nullptr) {
        return false;
    }
    if (!ExportWith(ThisOnly, Path, VoxExportMatrix(comms::cMat4::Identity))) {
        ReportFailure(Path);
        return false;
    }
    return true;
}

// Offers the writable formats in a save dialog, exports by Mode and remembers the folder only
// after success. Cancelling returns false without a message; each failure after the dialog ends in
// the one ReportFailure call at the bottom.
bool ExportVox(int Mode, comms::cMat4 M, const char *Folder) {
    cVoxel_Services::EnsureFinishedPVB();
    SaveFileDialog Dialog;
    comms::cMeshIO::Init();
    for (int i = 0; i < comms::cMeshIO::m_MeshCodecs.Count(); i++) {
        const comms::cMeshIO::MeshCodecInfo &Codec = comms::cMeshIO::m_MeshCodecs[i];
        // Formats that can only be read, or have no codec, are not offered. The codec's name
        // serves as both label and extension: "obj" gives "obj files" with the pattern "*.obj".
        if (Codec.Codec == nullptr || !Codec.Codec->CanEncode()) {
            continue;
        }
        comms::cStr Label = Codec.Name;
        Label.Append(" files");
        comms::cStr Pattern = "*.";
        Pattern.Append(Codec.Name.ToCharPtr());
        Dialog.AddFilter(Label.ToCharPtr(), Pattern.ToCharPtr());
    }
    Dialog.SetDefaultExtension("obj");
    // Folder is part of the key, so callers passing different folders each keep their own
    // remembered place.
    DString Key("ExpObj");
    Key.Add(Folder != nullptr ? Folder : "");
    DString Chosen(Folder != nullptr ? Folder : "");
    ButtonManagerHooks::RememFolderState(Key.cpchar(), Chosen);
    Dialog.FilePath = Chosen.cpchar();
    if (!ButtonManagerHooks::ShowFileDialog(Dialog, Chosen)) {
        return false;
    }
    const comms::cStr Path = Dialog.GetFilePath();
    bool Ok;
    if (Mode == 2) {
        // Starts as false so that both logged failures and the catch fall through to the common
        // report; only a finished SaveMesh sets it.
        Ok = false;
        try {
            comms::cMeshConatainer Mesh;
            if (!VolumeObject::ExportGlobalQuads(&Mesh)) {
                comms::CoreError("Voxel export: the quads of the scene could not be made");
            } else if (Mesh.Polys.Count() == 0) {
                comms::CoreError("Voxel export: no surface to write to \"%s\"", Path.ToCharPtr());
            } else {
                Ok = comms::cMeshIO::SaveMesh(Mesh, Path.ToCharPtr());
            }
        } catch (const std::bad_alloc &) {
            comms::CoreError("Voxel export: out of memory writing \"%s\"", Path.ToCharPtr());
        }
    } else {
        // Mode 0 exports every volume; any other value reaching this branch exports the current
        // one alone.
        Ok = ExportWith(Mode != 0, Path.ToCharPtr(), VoxExportMatrix(M));
    }
    if (!Ok) {
        ReportFailure(Path.ToCharPtr());
        return false;
    }
    ButtonManagerHooks::MemFolderState(Key.cpchar(), Chosen);
    return true;
}

// ---- the reduced copy

int VolumeObject::ToReducedRawMesh(bool Flag, int Target, bool, comms::cMeshConatainer *Out, comms::cMat4) {
    // Reduces by resampling instead of collapsing triangles: the volume is merged into a temporary
    // one with coarser voxels, smoothed, mirrored if symmetry is on, and meshed into Out. Target
    // is only approached, because the count of the new surface is estimated and not enforced.
    if (Out == nullptr) {
        return 0;
    }
    if (Target <= 0) {
        comms::CoreError("Reduced voxel copy: a target of %d triangles", Target);
        return 0;
    }
    int64_t Faces = 0;
    hash_context c;
    while (VolumeCell **p = Cells.next(c)) {
        if ((*p)->Attrib != nullptr) {
            Faces += (*p)->Attrib->Faces.Count();
        }
    }
    const int64_t t = Faces / 3;
    // The triangle count of a surface falls with the square of the voxel size, hence the root.
    // 400000 triangles with a target of 100000 give k = 2, voxels twice as long and roughly a
    // quarter of the triangles. Below the target k stays 1, so the copy is never made finer than
    // its source.
    const float k = t < Target ? 1.0f : float(std::sqrt(double(t) / double(Target)));
    const comms::cVec3 PenCentre = GeneralPen::SymmCenter;
    VolumeObject *Temp = cVoxelStore_Services::AddSpace(Transform * comms::cMat4::Scaling(k), "TempVolumetricSpace2897643");
    if (Temp == nullptr) {
        comms::CoreError("Reduced voxel copy: no memory for the temporary volume");
        return 0;
    }
    // AddSpace made the temporary volume current; whatever happens below, it leaves the scene,
    // the pen gets its symmetry centre back and this volume is current again.
    struct Cleanup {
        VolumeObject *Self, *Temp;
        comms::cVec3 PenCentre;
        // Set only when the pen's centre is really changed, so that the destructor otherwise
        // leaves the centre alone.
        bool CentreMoved = false;
        ~Cleanup() {
            if (CentreMoved) {
                GeneralPen::SymmCenter = PenCentre;
            }
            // Before the delete: AssignVO may still save the gizmo of the current volume.
            AssignVO(Self);
            if (CurVTree != nullptr) {
                for (int i = 0; i < CurVTree->Count(); i++) {
                    if ((*CurVTree)[i] == Temp) {
                        CurVTree->DelElement(i);
                        break;
                    }
                }
            }
            // Temp may already be gone at this point; its address is only compared, not followed.
            if (LastUsedVO == Temp) {
                LastUsedVO = Self;
            }
        }
    } Guard{this, Temp, PenCentre};
    int Made = 0;
    try {
        cVoxelExport_Services::MergeToOtherVO(this, Temp, 0);
        cVoxelExport_Services::TotalSmooth(Temp, 2);
        Temp->SymmetryCenter = SymmetryCenter;
        if (GeneralPen::SymmetryMask != 0) {
            // Raised before the change, so an exception inside ApplySymmetry still restores the
            // centre.
            Guard.CentreMoved = true;
            GeneralPen::SymmCenter = comms::cVec3(0, 0, 0);
            cVoxelExport_Services::ApplySymmetry(Temp);
        }
        Temp->UpdateMesh(false);
        Made = Temp->ToRawMesh(Flag, true, Out, comms::cMat4::Identity, false, 0);
    } catch (const std::bad_alloc &) {
        comms::CoreError("Reduced voxel copy: out of memory");
    }
    // Out of memory leaves Made at 0, so it reads the same to the caller as an empty surface.
    return Made != 0 ? 1 : 0;
}

// ---- subdivision of the merge mesh

comms::cMeshConatainer *SubdivideMergeMesh(comms::cMeshConatainer &Mesh) {
    // Converts the container to a PolyMesh, divides and smooths that, and builds a new container
    // from the result. Until the final release the unique pointers own both meshes, so running out
    // of memory halfway leaks nothing.
    try {
        std::unique_ptr<PolyMesh> pm(new PolyMesh);
        bool uvMissing = false;
        if (!pm->InternalReadObj(&Mesh, "", uvMissing) || pm->Faces.Count() == 0) {
            comms::CoreError("Merge mesh subdivision: the mesh gives no faces");
            return nullptr;
        }
        comms::cList<unsigned char> Kinds;
        long long Done = 0;
        // Kinds is handed from the division to the smoothing, so these two calls must stay
        // together and in this order.
        DivideAllFaces(*pm, Kinds, false, Done, 1.0);
        pm->ApplyCatmullClark(0, Kinds, false);
        std::unique_ptr<comms::cMeshConatainer> r(new comms::cMeshConatainer);
        r->Positions.EnsureCapacity(pm->Positions.Count());
        for (int i = 0; i < pm->Positions.Count(); i++) {
            r->Positions.Add(pm->Positions[i].Pos);
        }
        for (int i = 0; i < pm->Normals.Count(); i++) {
            r->Normals.Add(pm->Normals[i]);
        }
        DynArray<unsigned int, 15> Corners;
        for (int f = 0; f < pm->Faces.Count(); f++) {
            Corners.Clear();
            hash_context c;
            pm->FaceCorners.start_scan(unsigned(f), c);
            while (unsigned int *k = pm->FaceCorners.next(c)) {
                Corners.Add(*k);
            }
            // The table closes every face by repeating its first corner.
            const int n = Corners.Count() - 1;
            // A quad is stored as a, b, c, d, a: five entries, n = 4. Faces with fewer than three
            // real corners are dropped, and so is a face without entries, where n is -1.
            if (n < 3) {
                continue;
            }
            const FaceInfo &fi = pm->Faces[f];
            // Polys is a flat list: a head with corner count, surface and object, then one entry
            // per corner. A quad therefore takes five entries, and a wrong n would make a reader
            // take corners for heads.
            r->Polys.Add(comms::cVec<int, 3>{{n, int(fi.MtlIndex), int(fi.ObjIndex)}});
            for (int k = 0; k < n; k++) {
                const VertexUV &Corner = pm->Corners[int(Corners[k])];
                // The -1 marks a missing texture coordinate; the new container gets no such list.
                r->Polys.Add(comms::cVec<int, 3>{{int(Corner.PosIndex), -1, int(Corner.NormalIndex)}});
            }
        }
        // The polygon heads refer to objects and surfaces by index, so both lists are copied whole
        // and in order.
        for (int i = 0; i < Mesh.Objects.Count(); i++) {
            r->Objects.Add(Mesh.Objects[i]);
        }
        for (int i = 0; i < Mesh.Surfaces.Count(); i++) {
            r->Surfaces.Add(Mesh.Surfaces[i]);
        }
        return r.release();
    } catch (const std::bad_alloc &) {
        comms::CoreError("Merge mesh subdivision: out of memory");
        return nullptr;
    }
}

void SUBD_MESH() {
    comms::cMeshConatainer *Mesh = cVoxelExport_Services::MergeMesh();
    if (Mesh == nullptr || cVoxelExport_Services::ClothRunning()) {
        return;
    }
    comms::cMeshConatainer *Divided = SubdivideMergeMesh(*Mesh);
    // On failure the tool keeps its present mesh; on success ownership of the new one passes to
    // SetMergeMesh.
    if (Divided != nullptr) {
        cVoxelExport_Services::SetMergeMesh(Divided);
    }
}

// ---- the welded test soup

namespace {
// Borrowed, not owned: the mesh given to InitTestMesh has to outlive the calls that follow. It
// stays set after FinalizeTestMesh, so a second finalize would append the same points again.
comms::cMeshConatainer *SoupMesh = nullptr;
FloatPointHash &TestWeld() {
    static FloatPointHash h;
    return h;
}
} // namespace

void InitTestMesh(comms::cMeshConatainer *Mesh) {
    SoupMesh = Mesh;
    TestWeld().SetHashParam(10000, 0.001f);
    if (Mesh == nullptr) {
        return;
    }
    comms::cSurface Surface;
    Surface.Name = "test";
    Mesh->Surfaces.Add(Surface);
    comms::cObject Obj;
    Obj.Name = "test";
    Mesh->Objects.Add(Obj);
}

void AddTestMeshTriangle(comms::cVec3 a, comms::cVec3 b, comms::cVec3 c) {
    if (SoupMesh == nullptr) {
        return;
    }
    // Corners within the tolerance of a known point get that point's index, which is what joins
    // neighbouring triangles. A negative index means the point could not be added, and the whole
    // triangle is then skipped.
    const int ia = TestWeld().AddPoint(a, 0), ib = TestWeld().AddPoint(b, 0), ic = TestWeld().AddPoint(c, 0);
    if (ia < 0 || ib < 0 || ic < 0) {
        return;
    }
    const int Obj = SoupMesh->Objects.Count() - 1;
    SoupMesh->Polys.Add(comms::cVec<int, 3>{{3, 0, Obj}});
    // Swapping the last two corners reverses the winding. For indices 0, 1, 2 the list receives
    // the head, then corners 0, 2, 1, without texture coordinates or normals.
    for (int i : {ia, ic, ib}) {
        SoupMesh->Polys.Add(comms::cVec<int, 3>{{i, -1, -1}});
    }
}

void FinalizeTestMesh() {
    if (SoupMesh == nullptr) {
        return;
    }
    const DynArray<comms::cVec3> &p = TestWeld().Points();
    for (int i = 0; i < p.Count(); i++) {
        // The polygon indices count from the first welded point, so the mesh must have no
        // positions before this loop. Scaling comes after welding: the tolerance of 0.001 applies
        // to the incoming coordinates and equals 0.00001 in the finished mesh.
        SoupMesh->Positions.Add(p[i] * 0.01f);
    }
}
