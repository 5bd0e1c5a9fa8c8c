// The mesh-wide operations on its lists: visibility from objects and materials, the default
// export material, the render-target textures, vertex-map expansion and the kept import UVs.
#include "app/core/BinStream.h"
#include "app/paintmesh/PaintMeshServices.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/render/IRenderSystem.h"
#include "comms/core/cCoreHooks.h"
#include "comms/platform/cLog.h"

#include <climits>
#include <cstring>

// Derives and rebuilds the data that hangs on the mesh's lists. Face visibility is worked out from
// the object and material flags, after which the cell meshes are rebuilt. Render targets get their
// textures made and cleared through IRS, with -1 standing for no texture. Sparse vertex-map
// records become one element per position, with subdivision weights filling in derived vertices.
// UV sets are written and read back as counted raw arrays, so Store and Restore must keep the same
// layout.
bool PolyMesh::RefineObjectsVisibility() {
    PolyMesh &Mesh = *CPMS;
    for (int f = 0; f < Mesh.Faces.Count(); f++) {
        FaceInfo &Face = Mesh.Faces[f];
        // An index past its list or a null entry hides the face: with three objects, ObjIndex
        // 0xFFFF gives Obj false whatever the material says.
        const bool Obj = Face.ObjIndex < Mesh.Objects.Count() && Mesh.Objects[Face.ObjIndex] != nullptr &&
                         Mesh.Objects[Face.ObjIndex]->Visible;
        const bool Mtl = Face.MtlIndex < Mesh.Materials.Count() && Mesh.Materials[Face.MtlIndex] != nullptr &&
                         Mesh.Materials[Face.MtlIndex]->Visible;
        Face.Visible = Obj && Mtl ? 1 : 0;
    }
    GeoChanged = true;
    // The pick and closest-point caches compare this stamp. The closest-point index holds visible
    // triangles only, so without a new stamp it would go on answering with the old visibility.
    GeoStamp++;
    return cPaintMesh_Services::RebuildCellMeshes(&Mesh);
}

// Takes the first material with a texture name. Index 0 is also the fallback when none has one or
// the list is empty, so it does not prove that a material exists.
void PolyMesh::SetDefaultCurrMtl() {
    ExportMtl = 0;
    for (int i = 0; i < Materials.Count(); i++) {
        if (Materials[i] != nullptr && !Materials[i]->TexName.IsEmpty()) {
            ExportMtl = i;
            break;
        }
    }
    ExportUVSet = -2;
}

namespace {
void ClearTarget(int Texture) {
    if (Texture == -1) {
        return;
    }
    IRS->PushRenderTarget(Texture);
    IRS->ClearDevice();
    IRS->PopRenderTarget();
}
} // namespace

// Start -1 only fills in targets without a colour texture. Start 2 of five remakes targets 2, 3
// and 4 and leaves 0 and 1; values below -1 do nothing. Targets with external textures are
// skipped.
void PolyMesh::CreateMultiRenderTargets(int Start) {
    const int s = Start == -1 ? 0 : Start;
    if (s < 0) {
        return;
    }
    if (Start != -1) {
        for (int i = s; i < RenderTargets.Count(); i++) {
            MRenderTarget *rt = RenderTargets[i];
            if (rt == nullptr || rt->UseExternalTexture) {
                continue;
            }
            if (rt->ColorTexture != -1) {
                IRS->DeleteTexture(rt->ColorTexture);
            }
            if (rt->NormalTexture != -1) {
                IRS->DeleteTexture(rt->NormalTexture);
            }
            rt->ColorTexture = rt->NormalTexture = -1;
        }
    }
    for (int i = s; i < RenderTargets.Count(); i++) {
        MRenderTarget *rt = RenderTargets[i];
        if (rt == nullptr || rt->UseExternalTexture || (Start == -1 && rt->ColorTexture != -1)) {
            continue;
        }
        rt->NormalTexture = IRS->AddRenderTargetRGBA(rt->rtSizeX, rt->rtSizeY, true);
        rt->ColorTexture = IRS->AddRenderTargetRGBA(rt->rtSizeX, rt->rtSizeY, true);
        if (rt->NormalTexture == -1 || rt->ColorTexture == -1) {
            comms::cLog::Error("Unable to create render target. It is possible to lack of video-memory.");
        }
        // A target that could not be made keeps -1 and its requested size.
        ClearTarget(rt->NormalTexture);
        ClearTarget(rt->ColorTexture);
        // The texture's real size replaces the requested one, because PickInUV scales UVs by it: u
        // 0.5 on a width of 1024 gives texel 512.
        if (rt->ColorTexture != -1) {
            rt->rtSizeX = IRS->GetTextureWidth(rt->ColorTexture);
            rt->rtSizeY = IRS->GetTextureHeight(rt->ColorTexture);
        }
    }
}

void PolyMesh::ClearRT() {
    for (int i = 0; i < RenderTargets.Count(); i++) {
        MRenderTarget *rt = RenderTargets[i];
        if (rt == nullptr || rt->UseExternalTexture) {
            continue;
        }
        ClearTarget(rt->NormalTexture);
        ClearTarget(rt->ColorTexture);
    }
}

// Out ends with one element per position, zero where nothing applies, or empty when there is no
// room for them.
void PolyMesh::CreateVMap(DynArray<VMapElm, 15> &Out, unsigned int Map) {
    const int n = Positions.Count();
    Out.Clear();
    if (!Out.Check(n)) {
        return;
    }
    const VMapElm Zero{};
    for (int v = 0; v < n; v++) {
        Out.Add(Zero);
    }
    // The store is walked through its flat copy: key and value per element.
    unsigned char *Flat = nullptr;
    const int Length = VMap.simple_serialize(&Flat);
    constexpr int Record = int(sizeof(unsigned int) + sizeof(VMapElm));
    // Records start after the first four bytes; an incomplete one at the end is ignored.
    for (int p = 4; Flat != nullptr && p + Record <= Length; p += Record) {
        unsigned int Vertex;
        VMapElm e;
        std::memcpy(&Vertex, Flat + p, sizeof Vertex);
        std::memcpy(&e, Flat + p + sizeof Vertex, sizeof e);
        // Keys come from the scene file: one past the positions names no vertex.
        if (e.MapIndex == Map && Vertex < unsigned(n)) {
            Out[int(Vertex)] = e;
        }
    }
    delete[] Flat;

    DynArray<float, 15> Sum;
    if (!Sum.Check(n)) {
        return;
    }
    for (int v = 0; v < n; v++) {
        Sum.Add(0.0f);
    }
    const unsigned int NumCorners = unsigned(Corners.Count());
    // List order matters: a source gives what earlier entries have already added to it.
    for (int k = 0; k < SubdWeightList.Count(); k++) {
        const VertexWeight &w = SubdWeightList[k];
        if (w.Corner >= NumCorners || w.Source >= NumCorners) {
            continue;
        }
        const unsigned int c = Corners[int(w.Corner)].PosIndex;
        const unsigned int p = Corners[int(w.Source)].PosIndex;
        if (c >= unsigned(n) || p >= unsigned(n)) {
            continue;
        }
        Sum[int(c)] += w.Weight;
        const VMapElm Parent = Out[int(p)];
        VMapElm &Child = Out[int(c)];
        Child.MapIndex = Parent.MapIndex;
        Child.Aux = Parent.Aux;
        for (int j = 0; j < 4; j++) {
            Child.Value[j] += w.Weight * Parent.Value[j];
        }
    }
    for (int v = 0; v < n; v++) {
        // Turns the weighted sum into an average. From zero, weights 1 and 3 on values 8 and 4 add
        // up to 20, and 20 / 4 gives 5. Vertices without weights keep their stored value.
        if (Sum[v] > 0.0f) {
            for (int j = 0; j < 4; j++) {
                Out[v].Value[j] /= Sum[v];
            }
        }
    }
}

// ---- the kept import UVs

static_assert(sizeof(comms::cVec2) == 8 && sizeof(OneUVSet::Triple) == 12, "stored as they lie in memory");

// Four pairs and two triples take 4 + 32 + 4 + 24 = 64 bytes; an empty array is just its count.
void OneUVSet::Store(BinStream *Out) {
    if (Out == nullptr) {
        return;
    }
    Out->WriteDWORD(unsigned(UV.Count()));
    if (UV.Count() > 0) {
        Out->Write(UV.ToPtr(), unsigned(UV.Count()) * 8u);
    }
    Out->WriteDWORD(unsigned(Indices.Count()));
    if (Indices.Count() > 0) {
        Out->Write(Indices.ToPtr(), unsigned(Indices.Count()) * 12u);
    }
}

namespace {
// Joins the bytes lowest first, whatever the host's byte order: 44, 1, 0, 0 gives 300. Count is
// set only on success.
bool ReadCount(BinStream *In, int &Count, const char *What) {
    unsigned char b[4];
    if (In->Read(b, 4) != 4) {
        comms::CoreError("Imported UV set cut short before the %s count", What);
        return false;
    }
    const unsigned int c = unsigned(b[0]) | unsigned(b[1]) << 8 | unsigned(b[2]) << 16 | unsigned(b[3]) << 24;
    if (c > unsigned(INT_MAX)) {
        comms::CoreError("Imported UV set holds a bad %s count %u", What, c);
        return false;
    }
    Count = int(c);
    return true;
}
} // namespace

bool OneUVSet::Restore(BinStream *In) {
    if (In == nullptr) {
        return false;
    }
    // Both arrays are read aside, so that a bad stream leaves the set as it was.
    DynArray<comms::cVec2, 15> NewUV;
    DynArray<Triple, 15> NewIndices;
    int n = 0, m = 0;
    // The operands run left to right in stream order, each read starting where the last one ended,
    // so they cannot be reordered.
    if (!ReadCount(In, n, "UV") || !NewUV.FromBS(In, n) || !ReadCount(In, m, "triple") ||
        !NewIndices.FromBS(In, m)) {
        return false;
    }
    // Room for both arrays is secured before either is copied, so a shortage cannot pair new UVs
    // with old indices.
    if (!UV.Check(n) || !Indices.Check(m)) {
        comms::CoreError("Out of memory for an imported UV set of %d pairs and %d triples", n, m);
        return false;
    }
    NewUV.CopyArrayTo(UV);
    NewIndices.CopyArrayTo(Indices);
    return UV.Count() == n && Indices.Count() == m;
}
