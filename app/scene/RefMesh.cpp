// PolyMesh::ImportRefMesh: a mesh file as a display-only reference mesh.
#include "app/scene/MeshImport.h"

#include "app/core/uni_hash_keys.h"
#include "app/paintmesh/FlatFaces.h"
#include "app/paintmesh/ImportSettings.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/scene/SceneFile.h"

#include "comms/core/cCoreHooks.h"
#include "excomms/cMeshConatainer.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_sort.h>

#include <cmath>
#include <memory>
#include <type_traits>

namespace {

const char *const GreyTexture = "Textures\\grey.dds";

// One display target per UV set showing the colour texture of its materials, or grey.
void MakeRefTargets(PolyMesh &m) {
    const int Normal = MeshImport_Services::GetTextureID("Textures\\whitet.dds");
    for (int s = 0; s < m.UVSets.Count(); s++) {
        RTUVSet &u = *m.UVSets[s];
        const char *Tex = nullptr;
        for (int i = 0; i < u.MtlsList.Count(); i++) {
            const int Mtl = u.MtlsList[i]->MtlIndex;
            if (Mtl >= 0 && Mtl < m.Materials.Count() && m.Materials[Mtl]->TexName.Length() > 0) {
                Tex = m.Materials[Mtl]->TexName.cpchar();
            }
        }
        int Id = Tex != nullptr ? MeshImport_Services::GetTextureID(Tex) : -1;
        if (Id == -1) {
            Tex = GreyTexture;
            Id = MeshImport_Services::GetTextureID(Tex);
        }
        MRenderTarget *t = new MRenderTarget;
        t->Name.Assign(u.Name.cpchar());
        t->rtSizeX = t->rtSizeY = 0;
        t->UseExternalTexture = true;
        t->ExtTextureName.Assign(Tex);
        t->ColorTexture = Id;
        t->NormalTexture = Normal;
        m.RenderTargets.Add(t);
    }
}

// Edge key by position indices, smaller first.
uint64_t EdgeKey(uint32_t a, uint32_t b) { return a < b ? uint64_t(a) << 32 | b : uint64_t(b) << 32 | a; }

} // namespace

void RefFacePass(PolyMesh &m) {
    // Every face edge as (edge, face, neighbour slot or -1), sorted: the faces of one edge then
    // lie together in ascending order, so the last face other than the asking one is found at
    // the group's end. Entries that tie in the sort belong to one face, so their order does not
    // change any answer. One sort instead of a node per edge keeps large meshes fast.
    struct EdgeUse {
        uint64_t Key;
        int Face, Slot;
        bool operator<(const EdgeUse &o) const { return Key != o.Key ? Key < o.Key : Face < o.Face; }
    };
    const int SlotOf[4] = {0, 3, 1, 2}; // edge k goes to neighbour word SlotOf[k]
    const int NumFaces = m.Faces.Count();
    // Made here, not by the first of several threads reading the table at once.
    const bool HasCorners = m.FaceCorners._check_table();
    // The tables take huge pages, kept for the next pass over a mesh of about this size: on a
    // large mesh fresh 4 KB pages cost more than the pass's work.
    auto Table = [](auto *Type, size_t n) {
        using T = std::remove_pointer_t<decltype(Type)>;
        auto Free = [n](T *p) { LargePages<T>().deallocate(p, n); };
        return std::unique_ptr<T[], decltype(Free)>(LargePages<T>().allocate(n), Free);
    };
    auto First = Table(static_cast<size_t *>(nullptr), size_t(NumFaces) + 1);
    First[0] = 0;
    tbb::parallel_for(tbb::blocked_range<int>(0, NumFaces), [&](const tbb::blocked_range<int> &r) {
        for (int f = r.begin(); f != r.end(); f++) {
            FaceInfo &F = m.Faces[f];
            if (F.RTIndex == -1) {
                F.RTIndex = -2;
            }
            for (int k = 0; k < 4; k++) {
                F.Neighbours[k] = -1;
            }
            F.GridW = F.GridH = 0;
            size_t n = 0;
            if (HasCorners) {
                hash_context h;
                m.FaceCorners.start_scan(unsigned(f), h);
                while (m.FaceCorners.next(h) != nullptr) {
                    n++;
                }
            }
            First[size_t(f) + 1] = n > 0 ? n - 1 : 0;
        }
    });
    for (int f = 0; f < NumFaces; f++) {
        First[size_t(f) + 1] += First[size_t(f)];
    }
    const size_t NumUses = First[size_t(NumFaces)];
    // Left unset here: the workers write every entry, so its pages are first touched in parallel.
    auto Uses = Table(static_cast<EdgeUse *>(nullptr), NumUses);
    if (HasCorners) {
        tbb::parallel_for(tbb::blocked_range<int>(0, NumFaces), [&](const tbb::blocked_range<int> &r) {
            for (int f = r.begin(); f != r.end(); f++) {
                EdgeUse *Out = &Uses[First[size_t(f)]];
                hash_context h;
                m.FaceCorners.start_scan(unsigned(f), h);
                const unsigned int *e = m.FaceCorners.next(h);
                if (e == nullptr) {
                    continue;
                }
                uint32_t Prev = m.Corners[int(*e)].PosIndex;
                for (int k = 0; (e = m.FaceCorners.next(h)) != nullptr; k++) {
                    const uint32_t Cur = m.Corners[int(*e)].PosIndex;
                    *Out++ = {EdgeKey(Prev, Cur), f, k < 4 ? SlotOf[k] : -1};
                    Prev = Cur;
                }
            }
        });
    }
    tbb::parallel_sort(Uses.get(), Uses.get() + NumUses);
    // Each entry writes its own face's word, so groups may be answered in any order. A range
    // answers the groups that begin inside it.
    tbb::parallel_for(tbb::blocked_range<size_t>(0, NumUses, 4096), [&](const tbb::blocked_range<size_t> &r) {
        size_t Begin = r.begin();
        while (Begin > 0 && Begin < r.end() && Uses[Begin].Key == Uses[Begin - 1].Key) {
            Begin++;
        }
        for (size_t Start = Begin; Start < r.end();) {
            size_t End = Start + 1;
            while (End < NumUses && Uses[End].Key == Uses[Start].Key) {
                End++;
            }
            for (size_t i = Start; i < End; i++) {
                if (Uses[i].Slot < 0) {
                    continue;
                }
                size_t j = End;
                while (j > Start && Uses[j - 1].Face == Uses[i].Face) {
                    j--;
                }
                m.Faces[Uses[i].Face].Neighbours[Uses[i].Slot] = j > Start ? Uses[j - 1].Face : -1;
            }
            Start = End;
        }
    });
}

bool PolyMesh::ImportRefMesh(PolyMesh *Frame, const char *Path) {
    if (Path == nullptr) {
        comms::CoreError("Reference import: no file name");
        return false;
    }
    const bool Secondary = this != &PMS;
    // 1.
    comms::cStr Recent(Path);
    Recent.Append("(ref)");
    SceneFile_Services::AddFileToRecent(Recent.ToCharPtr());
    // 2. Read before clearing, so that a file that gives nothing leaves the scene as it was.
    std::unique_ptr<comms::cMeshConatainer> c(LoadMeshForImport(Path, "Reference import"));
    if (c == nullptr) {
        return false;
    }
    Clear(Secondary);
    // 3.
    bool uvMissing = false;
    if (!InternalReadObj(c.get(), MeshFileBaseName(Path).ToCharPtr(), uvMissing)) {
        Clear(Secondary);
        return false;
    }
    GetLayer(0);
    GetLayer(1);
    c.reset();
    // 4.
    MakeRefTargets(*this);
    // 5.
    RefFacePass(*this);
    // 6.
    const bool Keys = MeshImport_Services::CtrlAltShiftHeld();
    AABoundBox b{{1e11f, 1e11f, 1e11f}, {-1e11f, -1e11f, -1e11f}};
    for (int i = 0; i < Positions.Count(); i++) {
        const comms::cVec3 &p = Positions[i].Pos;
        b.Min = comms::cVec3(std::fmin(b.Min.x, p.x), std::fmin(b.Min.y, p.y), std::fmin(b.Min.z, p.z));
        b.Max = comms::cVec3(std::fmax(b.Max.x, p.x), std::fmax(b.Max.y, p.y), std::fmax(b.Max.z, p.z));
    }
    comms::cVec3 Centre(0.0f, 0.0f, 0.0f);
    if (!Keys && !Global_DontCentrify) {
        Centre = comms::cVec3(b.Min.x != 0.0f ? (b.Min.x + b.Max.x) * 0.5f : 0.0f,
                              b.Min.y != 0.0f ? (b.Min.y + b.Max.y) * 0.5f : 0.0f,
                              b.Min.z != 0.0f ? (b.Min.z + b.Max.z) * 0.5f : 0.0f);
    }
    if (Frame != nullptr) {
        Centre = Frame->ExportOffset;
    }
    ExportOffset = Centre;
    for (int i = 0; i < Positions.Count(); i++) {
        Positions[i].Pos -= Centre;
    }
    b.Min -= Centre;
    b.Max -= Centre;
    Bounds = b;
    if (Frame != nullptr) {
        CellSize = Frame->CellSize;
        ModelScale = Frame->ModelScale;
    } else if (!Keys) {
        CellSize = GetBestCellSize(Bounds);
        const float d = (b.Max - b.Min).Length();
        ModelScale = std::isfinite(d) && d > 0.0f ? 1024.0f / d : 1.0f;
    }
    // 7.
    CalcNormals();
    PutFacesInCells();
    CreateMeshes();
    if (RayScanGrid.Valid()) {
        CreateOcScan();
    }
    SceneFile_Services::SetNeedRecreate();
    return true;
}
