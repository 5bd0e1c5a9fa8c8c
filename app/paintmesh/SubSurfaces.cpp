// Building the point grids of the whole mesh, and pushing the painted surface along its base
// normals.
#include "app/paintmesh/FaceWork.h"
#include "app/paintmesh/FlatFaces.h"
#include "app/paintmesh/PaintMeshServices.h"
#include "app/paintmesh/PointGrid.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/pens/TexturePattern.h"
#include "comms/core/cCoreHooks.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <cmath>
#include <new>

using comms::cVec2;
using comms::cVec3;

// Builds the point grids material by material, and later pushes the painted points outward.
// Building first derives one grid spacing from the texture area of the quads, then runs the grid
// pass for each material that has faces, with that material's texture loaded only meanwhile.
// Attribute and normal passes follow, and a last loop over the corners turns the accumulated
// positions and normals into final ones. Extrusion needs those grids, since it skips faces without
// points. Both methods raise the Dirty marks of positions before their passes and clear them
// afterwards.
void PolyMesh::CreateSubSurfaces(int targetPoints, bool smooth) {
    mp_Smooth = smooth ? 1 : 0;
    PMS.GetLayer(0);
    CPMS->CurrLayer = 0;
    cPaintMesh_Services::SelectCurrentLayer(0);

    // Grid spacing from the texture area of the quads: each quad's share is found on the
    // workers (its list is a cache miss), the sum taken in face order. The shares' array takes
    // huge pages on the workers: 4 KB ones would each fault on their first write.
    const int NumFaces = Faces.Count();
    PassArray<double> Area;
    try {
        Area.resize(size_t(NumFaces));
    } catch (const std::bad_alloc &) {
        comms::CoreError("Grid spacing of %d faces: out of memory", NumFaces);
        // The spacing and the materials are still untouched here, but the smoothing flag and the
        // current layer have already changed.
        return;
    }
    // Made here, not by the first of several readers.
    if (NumFaces > 0) {
        FaceCorners._check_table();
    }
    tbb::parallel_for(tbb::blocked_range<int>(0, NumFaces, 1024), [&](const tbb::blocked_range<int> &r) {
        for (int f = r.begin(); f != r.end(); f++) {
            // Set ahead of the early exits, so a face that is skipped still adds zero to the sum.
            Area[size_t(f)] = 0.0;
            unsigned int c[5];
            // A quad's list has five entries, because the first corner is repeated to close it;
            // other faces add no area.
            if (FaceCornerEntries(*this, unsigned(f), c, 5) != 5) {
                continue;
            }
            cVec2 uv[4];
            bool Valid = true;
            for (int k = 0; k < 4; k++) {
                Valid = Valid && c[k] < unsigned(Corners.Count());
                uv[k] = Valid ? Corners[int(c[k])].UV : cVec2(0, 0);
            }
            if (Valid) {
                // Mean length of one pair of opposite sides times that of the other: a 0.2 by 0.1
                // rectangle gives 0.02. For a slanted quad this exceeds the true area.
                Area[size_t(f)] = double(((uv[0] - uv[1]).Length() + (uv[2] - uv[3]).Length()) / 2) *
                                  double(((uv[1] - uv[2]).Length() + (uv[0] - uv[3]).Length()) / 2);
            }
        }
    });
    // Floating-point sums depend on order, so adding serially keeps the spacing independent of how
    // the workers were scheduled.
    double A = 0.0;
    for (int f = 0; f < NumFaces; f++) {
        A += Area[size_t(f)];
    }
    PassArray<double>().swap(Area);
    // An area of 1 with 1000000 target points gives a spacing of 0.001. No target, no area or a
    // result that is not finite falls back to 1.
    const double d = targetPoints > 0 ? std::sqrt(A / double(targetPoints)) : 0.0;
    mp_divf = d > 0.0 && std::isfinite(d) ? float(d) : 1.0f;

    TotalPoints = 0;
    CurrLayer = 0;
    const int FaceCount = Faces.Count();
    int Done = 0;
    for (int l = 0; l < Materials.Count(); l++) {
        OneMaterial *M = Materials[l];
        if (M == nullptr) {
            continue;
        }
        if (!M->TexName.IsEmpty()) {
            TexturePattern *P = new (std::nothrow) TexturePattern;
            if (P != nullptr) {
                P->LoadTexture(M->TexName.cpchar(), false);
                if (P->getWidth() == 0) {
                    delete P;
                    P = nullptr;
                }
            }
            delete M->Pattern;
            M->Pattern = P;
            M->PatternWidth = P != nullptr ? P->getWidth() : 0;
            M->PatternHeight = P != nullptr ? P->getHeight() : 0;
        }
        mp_GM = l;
        int Used = 0;
        for (int f = 0; f < FaceCount; f++) {
            Used += Faces[f].MtlIndex == unsigned(l);
        }
        if (Used > 0) {
            GridArrayScope Arrays;
            // Materials share the first 70 of 100 by face count: with 250 and 750 of 1000 faces,
            // the first starts at 0 and spans 17.5, the second starts at 17.5 and spans 52.5. Used
            // above zero also rules out dividing by zero.
            Apply_MT_Operation(0, CreateOneSubSurf, 70.0f * float(Done) / float(FaceCount),
                               70.0f * float(Used) / float(FaceCount));
            Done += Used;
        }
        delete M->Pattern;
        M->Pattern = nullptr;
    }

    const unsigned int None = 0xFFFFFFFFu;
    for (int k = 0; k < Corners.Count(); k++) {
        VertexUV &v = Corners[k];
        // Corners without an index are pointed at entry 0, before the passes below run.
        v.PosIndex = v.PosIndex == None ? 0 : v.PosIndex;
        v.NormalIndex = v.NormalIndex == None ? 0 : v.NormalIndex;
        if (v.PosIndex < unsigned(Positions.Count())) {
            Positions[int(v.PosIndex)].Dirty = 1;
        }
    }
    Apply_MT_Operation(0, ApplyAttr, 70.0f, 15.0f);
    Apply_MT_Operation(0, CrFaceNS, 85.0f, 15.0f);
    for (int k = 0; k < Corners.Count(); k++) {
        VertexUV &v = Corners[k];
        if (v.PosIndex < unsigned(Positions.Count())) {
            VertexPos &p = Positions[int(v.PosIndex)];
            p.Dirty = 0;
            if (p.Weight != 0.0f) {
                p.Pos = p.Pos / p.Weight;
            }
            // Several corners can share a position, so the weight becomes 1 once divided: a sum of
            // 6 with weight 3 becomes 2, and the next corner's visit divides by 1.
            p.Weight = 1.0f;
        }
        if (v.NormalIndex < unsigned(Normals.Count())) {
            Normals[int(v.NormalIndex)] = cVec3::Normalize(Normals[int(v.NormalIndex)]);
        }
    }
    CurrLayer = 1;
    CreateUVEdgesInfo();
}

// A layerID of -1 selects the second entry of the layer list, and nothing happens if there is
// none. A negative amount moves the points against their base normals.
void PolyMesh::ExtrudeMesh(float amount, int layerID) {
    if (amount == 0.0f) {
        return;
    }
    if (layerID == -1) {
        if (LayerList.Count() < 2 || LayerList[1] == nullptr) {
            return;
        }
        layerID = LayerList[1]->LayerID;
    }
    for (int f = 0; f < Faces.Count(); f++) {
        LayerOnFace *L = GetSomeLayer(f, layerID, true);
        FaceInfo &F = Faces[f];
        if (L == nullptr || L->Points == nullptr || F.Points == nullptr) {
            continue;
        }
        const int n = int(F.GridW) * int(F.GridH);
        for (int i = 0; i < n; i++) {
            const cVec3 Step = F.Points[i].N0 * amount;
            // The layer's offset and the point's position take the same step, so the layer
            // accounts for the whole move.
            L->Points[i].Offset += Step;
            F.Points[i].Pos += Step;
        }
    }
    for (int p = 0; p < Positions.Count(); p++) {
        Positions[p].Dirty = 1;
    }
    Apply_MT_Operation(0, ApplyNrm, 0.0f, 0.0f);
    for (int p = 0; p < Positions.Count(); p++) {
        Positions[p].Dirty = 0;
    }
}
