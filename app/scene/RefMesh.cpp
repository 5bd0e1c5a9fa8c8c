// PolyMesh::ImportRefMesh: a mesh file as a display-only reference mesh.
#include "app/scene/MeshImport.h"

#include "app/core/uni_hash_keys.h"
#include "app/paintmesh/ImportSettings.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/scene/SceneFile.h"

#include "comms/core/cCoreHooks.h"
#include "excomms/cMeshConatainer.h"

#include <cmath>
#include <memory>
#include <new>
#include <unordered_map>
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
    std::unordered_multimap<uint64_t, int> Edges(size_t(m.Faces.Count()) + 20);
    std::vector<DynArray<unsigned int>> Corners(size_t(m.Faces.Count()));
    for (int f = 0; f < m.Faces.Count(); f++) {
        FaceInfo &F = m.Faces[f];
        if (F.RTIndex == -1) {
            F.RTIndex = -2;
        }
        for (int k = 0; k < 4; k++) {
            F.Neighbours[k] = -1;
        }
        F.GridW = F.GridH = 0;
        DynArray<unsigned int> &c = Corners[size_t(f)];
        hash_context h;
        m.FaceCorners.start_scan(unsigned(f), h);
        while (unsigned int *e = m.FaceCorners.next(h)) {
            c.Add(m.Corners[int(*e)].PosIndex);
        }
        for (int k = 0; k + 1 < c.Count(); k++) {
            Edges.emplace(EdgeKey(c[k], c[k + 1]), f);
        }
    }
    const int Order[4] = {0, 2, 3, 1};
    for (int f = 0; f < m.Faces.Count(); f++) {
        const DynArray<unsigned int> &c = Corners[size_t(f)];
        for (int j = 0; j < 4; j++) {
            const int k = Order[j];
            if (k + 1 >= c.Count()) {
                continue;
            }
            int Last = -1;
            auto Range = Edges.equal_range(EdgeKey(c[k], c[k + 1]));
            for (auto i = Range.first; i != Range.second; ++i) {
                if (i->second != f && i->second > Last) {
                    Last = i->second;
                }
            }
            m.Faces[f].Neighbours[j] = Last;
        }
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
