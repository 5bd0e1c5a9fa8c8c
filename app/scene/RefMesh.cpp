// PolyMesh::ImportRefMesh: a mesh file as a display-only reference mesh.
#include "app/scene/MeshImport.h"

#include "app/core/uni_hash_keys.h"
#include "app/paintmesh/ImportSettings.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/scene/SceneFile.h"

#include "comms/core/cCoreHooks.h"
#include "excomms/cMeshConatainer.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <vector>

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
    // the group's end. One sort instead of a node per edge keeps large meshes fast.
    struct EdgeUse {
        uint64_t Key;
        int Face, Slot;
        bool operator<(const EdgeUse &o) const { return Key != o.Key ? Key < o.Key : Face < o.Face; }
    };
    const int SlotOf[4] = {0, 3, 1, 2}; // edge k goes to neighbour word SlotOf[k]
    std::vector<EdgeUse> Uses;
    Uses.reserve(size_t(m.Faces.Count()) * 3 + 20);
    DynArray<unsigned int> c;
    for (int f = 0; f < m.Faces.Count(); f++) {
        FaceInfo &F = m.Faces[f];
        if (F.RTIndex == -1) {
            F.RTIndex = -2;
        }
        for (int k = 0; k < 4; k++) {
            F.Neighbours[k] = -1;
        }
        F.GridW = F.GridH = 0;
        c.Clear();
        hash_context h;
        m.FaceCorners.start_scan(unsigned(f), h);
        while (unsigned int *e = m.FaceCorners.next(h)) {
            c.Add(m.Corners[int(*e)].PosIndex);
        }
        for (int k = 0; k + 1 < c.Count(); k++) {
            Uses.push_back({EdgeKey(c[k], c[k + 1]), f, k < 4 ? SlotOf[k] : -1});
        }
    }
    std::sort(Uses.begin(), Uses.end());
    for (size_t First = 0; First < Uses.size();) {
        size_t End = First + 1;
        while (End < Uses.size() && Uses[End].Key == Uses[First].Key) {
            End++;
        }
        for (size_t i = First; i < End; i++) {
            if (Uses[i].Slot < 0) {
                continue;
            }
            size_t j = End;
            while (j > First && Uses[j - 1].Face == Uses[i].Face) {
                j--;
            }
            m.Faces[Uses[i].Face].Neighbours[Uses[i].Slot] = j > First ? Uses[j - 1].Face : -1;
        }
        First = End;
    }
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
