// Applying a point callback inside a closed selection shape and to whole faces: the entries
// of SurfaceModificator that weight every point by the selection instead of a pen, their
// workers, and the 3D and UV selection weights.
#include "app/tools/SurfaceModificator.h"

#include "app/layers/ModPointInfo.h"
#include "app/layers/ModelPointsScope.h"
#include "app/layers/PointFunctions.h"
#include "app/layers/ShortPtArray.h"
#include "app/paintmesh/FaceWork.h"
#include "app/paintmesh/MeshDrawServices.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/render/IRenderSystem.h"
#include "app/render/Rct.h"
#include "app/tools/BasicTool.h"
#include "app/tools/CurveBuffer.h"
#include "app/tools/FaceWorkers.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/RectTests.h"
#include "app/tools/ScreenProjection.h"
#include "app/tools/SelectionShapes.h"
#include "app/tools/ToolServices.h"
#include "comms/render/cViewer.h"

#include <algorithm>
#include <atomic>
#include <cmath>

using comms::cVec2;
using comms::cVec3;
using SM = SurfaceModificator;

// The weight comes from the selection shape held by GeneralPen, looked up at the projected pixel
// and depth; the rectangle and fade arguments do not enter it. p is in world units, so callers
// multiply model positions by ModelScale first.
float PointWeightInRct(const Rct &, const cVec3 &p, float) {
    cVec3 s = p;
    WorldToScreenSpaceZ(s);
    return GeneralPen::GetSelWeightZ(s.x, s.y, s.z);
}

float PointWeightInRctUV(const Rct &, cVec2 uv, float) {
    // Wrapping comes first so that a point beyond the tile border lands on the copy the selection
    // was drawn over. With the reference at 0.5, u = 1.2 becomes 0.2, which is texel 409.6 when
    // GlobalRTX is 2048; UVSToS then turns the texel into a screen position. InitUVRef must have
    // set the reference and sizes before.
    ConvToRefUV(uv);
    cVec3 s(uv.x * GlobalRTX, uv.y * GlobalRTY, 0.0f);
    cTool_Services::UVSToS(s);
    return GeneralPen::GetSelWeight(s.x, s.y);
}

// Named: in batched builds this file shares a unit with the stroke entries, whose helpers
// carry the same names.
namespace selapply {

// The rectangle and fade of the running application, read by its workers.
Rct InRect{0, 0, 0, 0};
float InFade = 0.0f;
// The average facing normal of the selection's vertices.
cVec3 InNormal(0.0f, 0.0f, 0.0f);
// The texel rectangle of the UV-view per-texel application.
Rct InTexelRect{0, 0, 0, 0};

bool FaceIndexValid(const PolyMesh &m, int f) { return f >= 0 && f < m.Faces.Count(); }

bool PerTexelFace(PolyMesh &m, int f) {
    // The entry points ask this of the first near face alone, and the answer picks the grid or the
    // texel path for the whole selection.
    return FaceIndexValid(m, f) && m.Faces[f].UVSetIndex != -1 && m.GetMPS(m.Faces[f].RTIndex) != nullptr;
}

// The facing weight of a surface normal: 0 for a point to skip.
float FacingWeight(const cVec3 &N) {
    if (!SM::UseViewDir) {
        return 1.0f;
    }
    // Normals that face the viewer have a negative dot product with ViewDir. A dot of -0.1 gives
    // 0.4, -0.25 and below give the full 1, and 0 or more gives 0. For unit vectors only surfaces
    // within about 15 degrees of edge-on are therefore faded.
    const float K = -4.0f * cVec3::Dot(N, SM::ViewDir);
    return K > 0.0f ? std::min(K, 1.0f) : 0.0f;
}

void MarkTileDirty(MapQuad *T) {
    // Workers on different faces can reach the same tile, so a plain write would be a data race.
    // Relaxed order is enough because the flag publishes no other data, and testing before storing
    // spares the shared cache line a write for each texel.
    std::atomic_ref<uint8_t> Dirty(T->Dirty);
    if (Dirty.load(std::memory_order_relaxed) != 1) {
        Dirty.store(1, std::memory_order_relaxed);
    }
}

void Renormalise(PolyMesh &m, unsigned int Vertex) {
    if (Vertex >= unsigned(m.Positions.Count())) {
        return;
    }
    VertexPos &p = m.Positions[int(Vertex)];
    // Pos holds a weighted sum until this point: a sum of (6, 0, 0) with weight 3 becomes (2, 0,
    // 0) with weight 1. Leaving the weight at 1 makes a second call harmless, which matters when a
    // vertex is in both NearVerts and InsideVerts. A zero weight leaves the position as it is.
    if (p.Weight != 0.0f) {
        p.Pos = p.Pos * (1.0f / p.Weight);
    }
    p.Weight = 1.0f;
}

void MarkInside(PolyMesh &m, uint8_t Mark) {
    for (int i = 0; i < SM::InsideVerts.Count(); i++) {
        const unsigned int v = SM::InsideVerts[i];
        if (v < unsigned(m.Positions.Count())) {
            m.Positions[int(v)].Mark = Mark;
        }
    }
}

// The average facing normal of the near vertices (their stroke-start normal when backed up,
// else their own, which is then backed up).
cVec3 FacingNormal(PolyMesh &m) {
    cVec3 A(0.0f, 0.0f, 0.0f);
    const float Scale = m.ModelScale;
    for (int i = 0; i < SM::NearVerts.Count(); i++) {
        const PickedVertInfo &p = SM::NearVerts[i];
        cVec3 N = p.VertNormal;
        if (const VertexBackup *b = SM::Backup.get(p.VertIndex)) {
            N = b->N;
        } else {
            // The backup keeps the position in model units, so the scaled pick position is divided
            // by ModelScale; a zero scale is left undivided to avoid infinities.
            const VertexBackup nb{Scale != 0.0f ? p.ScaledPos * (1.0f / Scale) : p.ScaledPos, p.VertNormal, p.VertNormal};
            SM::Backup.add(p.VertIndex, nb);
        }
        // Vertices turned away from the viewer would pull the average off the visible side, so
        // they are left out while UseViewDir is on.
        if (!SM::UseViewDir || cVec3::Dot(N, SM::ViewDir) < 0.0f) {
            A += N;
        }
    }
    A.Normalize();
    return A;
}

// The closing updates of the grid entries.
void FinishGridApplication(PolyMesh &m) {
    // Turns the facing test back on for whatever runs next, since BeginInRect may have switched it
    // off. Renormalise comes after the invalidation and the two mesh passes because it divides
    // each position by the weight present at that moment and then resets that weight.
    SM::UseViewDir = true;
    for (int i = 0; i < SM::NearVerts.Count(); i++) {
        m.InvalidatePosVertex(SM::NearVerts[i].VertIndex);
    }
    m.Apply_MT_Attrib(2, 0.0f, 0.0f);
    m.Apply_MT_Normals(2, 0.0f, 0.0f);
    for (int i = 0; i < SM::NearFaces.Count(); i++) {
        m.AddDirtyFace(unsigned(SM::NearFaces[i]));
    }
    for (int i = 0; i < SM::NearVerts.Count(); i++) {
        const PickedVertInfo &p = SM::NearVerts[i];
        Renormalise(m, p.VertIndex);
        if (p.NormalIndex < unsigned(m.Normals.Count())) {
            m.Normals[int(p.NormalIndex)].Normalize();
        }
    }
    MarkInside(m, 0);
    for (int i = 0; i < SM::InsideVerts.Count(); i++) {
        Renormalise(m, SM::InsideVerts[i]);
    }
}

void FinishTexelApplication(PolyMesh &m) {
    SM::UseViewDir = true;
    if (cMeshDraw_Services::DisplaceObject()) {
        for (int i = 0; i < SM::NearFaces.Count(); i++) {
            m.InvalidateFaceGeometry(unsigned(SM::NearFaces[i]), true, true);
        }
    }
}

// The face's current-layer points and its stroke copy (the layer points without one).
bool LayerArrays(PolyMesh &m, int Face, OneLayerPoint *&Layer, OneLayerPoint *&History) {
    // A false result means the face has no block of the current layer, and the callers then leave
    // the face alone. When History comes back equal to Layer there is no separate stroke copy, a
    // case AllGridPoints tests for.
    LayerOnFace *Block = m.GetCurrentLayer(Face, true);
    Layer = Block != nullptr ? Block->Points : nullptr;
    History = m.GetFaceHistory(unsigned(Face), nullptr);
    if (History == nullptr) {
        History = Layer;
    }
    return Layer != nullptr;
}

void FinishFace(FaceInfo &F, const FreezeCount &Fc, float Total) {
    F.Freeze = Fc.State();
    ChkStamp(Total);
    F.ProjScalar += Total;
}

// ---- workers

void InRectGrid(int Face) {
    // Handles one face per call. The settings come from globals (mp_fn, InRect, InFade, InNormal,
    // SM::Radius) because the worker signature carries only the face index, so these must be set
    // before RunWorkers and stay unchanged during it.
    PolyMesh &m = *CPMS;
    if (!FaceIndexValid(m, Face)) {
        return;
    }
    FaceInfo &F = m.Faces[Face];
    OneLayerPoint *Layer, *History;
    if (F.Points == nullptr || !F.Editable || !LayerArrays(m, Face, Layer, History)) {
        return;
    }
    ModPointInfo R;
    R.Face = Face;
    R.Normal = InNormal;
    const float s = m.ModelScale, r = SM::Radius;
    FreezeCount Fc;
    float Total = 0.0f;
    for (int y = 0, i = 0; y < F.GridH; y++) {
        for (int x = 0; x < F.GridW; x++, i++) {
            const SurfPoint3D &P = F.Points[i];
            // Counted before the facing test, so the face's freeze state covers its whole grid and
            // not just the points facing the viewer.
            Fc.AddPoint(P.Freeze);
            const float K = FacingWeight(P.Normal);
            if (!(K > 0.0f)) {
                continue;
            }
            R.X = x;
            R.Y = y;
            R.Point = F.Points + i;
            R.LayerPoint = Layer + i;
            R.HistoryPoint = History + i;
            // Visibility is tested at the point's present position, while the selection weight
            // below is taken at the position StrokePointPos returns. That call receives R, so the
            // point, layer and history pointers must be filled in first.
            const float z = GeneralPen::ZCheck.CheckPoint(P.Pos * s);
            R.Pos = StrokePointPos(R);
            const float w = PointWeightInRct(InRect, R.Pos * s, InFade);
            R.PenX = 1.0f - w;
            // w only decides whether the point takes part and sets PenX, which is 0 at full weight
            // and rises to 1 at none. The strength is made of visibility and facing: with z = 1, K
            // = 0.5, r = 10 and s = 2 the callback gets radius 5 and strength 2.5.
            if (w > 0.0f && z * K > 0.0f) {
                Total += mp_fn(s, R, r / s, z * K * r / s);
            }
        }
    }
    FinishFace(F, Fc, Total);
}

void InRectGridUV(int Face) {
    PolyMesh &m = *CPMS;
    if (!FaceIndexValid(m, Face)) {
        return;
    }
    FaceInfo &F = m.Faces[Face];
    OneLayerPoint *Layer, *History;
    cVec2 c[4];
    if (F.Points == nullptr || !F.Editable || !FaceUVQuad(m, Face, c) || !LayerArrays(m, Face, Layer, History)) {
        return;
    }
    ModPointInfo R;
    R.Face = Face;
    R.Normal = InNormal;
    const float s = m.ModelScale, r = SM::Radius;
    FreezeCount Fc;
    float Total = 0.0f;
    for (int j = 0, i = 0; j < F.GridH; j++) {
        for (int k = 0; k < F.GridW; k++, i++) {
            // Samples sit at cell centres: with GridW = 4, x takes 0.125, 0.375, 0.625 and 0.875.
            const float x = (float(k) + 0.5f) / float(F.GridW), y = (float(j) + 0.5f) / float(F.GridH);
            // Bilinear blend of the four corners. At x = y = 1 the terms cancel down to c[2], so
            // the corners have to come in order around the quad.
            const cVec2 P = c[0] + (c[1] - c[0]) * x + (c[3] - c[0]) * y + (c[2] - c[3] - c[1] + c[0]) * (x * y);
            R.X = k;
            R.Y = j;
            R.Point = F.Points + i;
            R.LayerPoint = Layer + i;
            R.HistoryPoint = History + i;
            R.Pos = StrokePointPos(R);
            R.TexU = P.x;
            R.TexV = P.y;
            const float w = PointWeightInRctUV(InRect, P, InFade);
            R.PenX = 1.0f - w;
            if (w > 0.0f) {
                // The UV view has neither facing nor depth to test, so the selection weight itself
                // scales the strength.
                Total += mp_fn(s, R, r / s, w * r / s);
            }
            Fc.AddPoint(F.Points[i].Freeze);
        }
    }
    FinishFace(F, Fc, Total);
}

// The screen square of a texel chunk (its projected radius around its projected centre).
bool ChunkOnScreen(const SPTCell &C, float s) {
    const comms::cViewer *V = GetViewer();
    const cVec3 Up = V != nullptr ? V->m_Up : cVec3(0.0f, 1.0f, 0.0f);
    // The centre and a point one radius away along the viewer's up vector are both projected, and
    // their pixel distance becomes the half side of the square. Projections at (100, 100) and
    // (100, 80) give rho = 20 and a square from 80 to 120 on both axes. This is a coarse test; the
    // weight of each texel still decides later.
    const cVec3 a = GetWorldToScreenSpace(C.Centre * s);
    const cVec3 b = GetWorldToScreenSpace(C.Centre * s + Up * (s * C.Radius));
    const float rho = std::hypot(b.x - a.x, b.y - a.y);
    return RctOverlap(Rct{a.x - rho, a.y - rho, 2.0f * rho, 2.0f * rho}, InRect);
}

bool TexelFaceParts(PolyMesh &m, int Face, ShortPtArray *&List, ModelPointsScope *&Store) {
    if (!FaceIndexValid(m, Face)) {
        return false;
    }
    const FaceInfo &F = m.Faces[Face];
    // Both outputs are assigned before they are tested, and not at all for an invalid face, so
    // callers may use them only after a true result.
    List = F.TexelList;
    Store = m.GetMPS(F.RTIndex);
    return List != nullptr && Store != nullptr && F.Editable;
}

// Calls Each(first, count) for every chunk the test keeps (the whole list without chunks).
template <class Keep, class Each> void ForChunks(ShortPtArray &L, Keep &&KeepChunk, Each &&Run) {
    if (L.Index == nullptr) {
        Run(0, L.Count);
        return;
    }
    const SPTCell *Cells = L.Index->Cells();
    for (int k = 0; k < L.Index->Count; k++) {
        if (!KeepChunk(Cells[k])) {
            continue;
        }
        // Clamping keeps the run inside the list: with 100 entries, a chunk of 16 starting at 90
        // is cut to 10.
        const int First = std::clamp(Cells[k].First, 0, L.Count);
        Run(First, std::clamp(Cells[k].Count, 0, L.Count - First));
    }
}

void InRectTexels(int Face) {
    PolyMesh &m = *CPMS;
    ShortPtArray *L;
    ModelPointsScope *S;
    if (!TexelFaceParts(m, Face, L, S)) {
        return;
    }
    ModPointInfoPL R;
    R.Face = Face;
    R.Layer = CurrentLayerRecord(m);
    R.Scope = S;
    MapQuadRef Ref;
    Ref.LayerID = m.CurrLayer;
    const float s = m.ModelScale, r = SM::Radius;
    const ShortPtEntry *e = L->Entries();
    FreezeCount Fc;
    float Total = 0.0f;
    ForChunks(
        *L, [&](const SPTCell &C) { return ChunkOnScreen(C, s); },
        [&](int First, int Count) {
            for (int i = First; i < First + Count; i++) {
                // Ref is reused from one texel to the next. A texel whose tile has no block of the
                // current layer is passed over, which is why PrepareTexelFaces has to run before
                // the workers.
                if (!S->GetQuadRefMT(Ref, e[i].X, e[i].Y, true, false, true) || Ref.LQ == nullptr) {
                    continue;
                }
                MapQuad &T = *Ref.Tile;
                R.Texel = &T.Summ[Ref.Index];
                R.LayerTexel = &Ref.LQ->Points[Ref.Index];
                // The callback compares against the tile's edit backup; without one, the history
                // pointer is the live layer texel.
                R.HistoryTexel = T.EditBackup != nullptr ? &T.EditBackup->Points[Ref.Index] : R.LayerTexel;
                R.Pos = e[i].Pos;
                R.Normal = e[i].Normal;
                R.X = e[i].X;
                R.Y = e[i].Y;
                Fc.AddTexel(R.Texel->Freeze);
                const float K = FacingWeight(e[i].Normal);
                if (!(K > 0.0f)) {
                    continue;
                }
                const float z = GeneralPen::ZCheck.CheckPoint(e[i].Pos * s);
                const float w = PointWeightInRct(InRect, e[i].Pos * s, InFade);
                R.PenX = 1.0f - w;
                // As on the grid path, w gates the texel and sets PenX but does not scale the
                // strength.
                if (w > 0.0f && z * K > 0.0f) {
                    Total += mp_fnPL(s, R, r / s, z * K * r / s);
                    MarkTileDirty(&T);
                }
            }
        });
    FinishFace(m.Faces[Face], Fc, Total);
}

void InRectTexelsUV(int Face) {
    PolyMesh &m = *CPMS;
    ShortPtArray *L;
    ModelPointsScope *S;
    if (!TexelFaceParts(m, Face, L, S)) {
        return;
    }
    ModPointInfoPL R;
    R.Face = Face;
    R.Layer = CurrentLayerRecord(m);
    R.Scope = S;
    MapQuadRef Ref;
    Ref.LayerID = m.CurrLayer;
    const float s = m.ModelScale, r = SM::Radius;
    const ShortPtEntry *e = L->Entries();
    float TexW = 0.0f, TexH = 0.0f;
    if (CurViewRT >= 0 && CurViewRT < m.RenderTargets.Count() && m.RenderTargets[CurViewRT] != nullptr) {
        TexW = float(m.RenderTargets[CurViewRT]->rtSizeX);
        TexH = float(m.RenderTargets[CurViewRT]->rtSizeY);
    }
    // The size of the render target shown in the UV view turns texel coordinates into UV below, so
    // without a valid size there is nothing to divide by.
    if (!(TexW > 0.0f) || !(TexH > 0.0f)) {
        return;
    }
    ForChunks(
        *L,
        [&](const SPTCell &C) {
            // Chunk tiles are 16 texels wide, so TileX = 3 covers texels 48 to 64. The rectangle
            // is compared in texels, with the store's size passed along for the tiling.
            return TiledOverlap(Rct{float(C.TileX) * 16.0f, float(C.TileY) * 16.0f, 16.0f, 16.0f}, InTexelRect,
                                float(S->SizeX), float(S->SizeY));
        },
        [&](int First, int Count) {
            for (int i = First; i < First + Count; i++) {
                if (!S->GetQuadRefMT(Ref, e[i].X, e[i].Y, true, false, true) || Ref.LQ == nullptr) {
                    continue;
                }
                MapQuad &T = *Ref.Tile;
                R.Texel = &T.Summ[Ref.Index];
                R.LayerTexel = &Ref.LQ->Points[Ref.Index];
                R.HistoryTexel = T.EditBackup != nullptr ? &T.EditBackup->Points[Ref.Index] : R.LayerTexel;
                // On this path the callback's position is the texel coordinate with z = 0, not a
                // point on the surface.
                R.Pos = cVec3(float(e[i].X), float(e[i].Y), 0.0f);
                R.Normal = e[i].Normal;
                R.X = e[i].X;
                R.Y = e[i].Y;
                const float w = PointWeightInRctUV(InRect, cVec2(float(e[i].X) / TexW, float(e[i].Y) / TexH), InFade);
                R.PenX = 1.0f - w;
                R.PenY = 0.0f;
                // There is no gate on w here: a texel outside the shape still reaches the
                // callback, with PenX = 1 and strength 0. The tile is marked only when the
                // callback returns a nonzero amount.
                if (mp_fnPL(s, R, r / s, w * r / s) != 0.0f) {
                    MarkTileDirty(&T);
                }
            }
        });
}

// Marks the near faces' tiles dirty and gives them blocks of the current layer.
void PrepareTexelFaces(PolyMesh &m) {
    for (int i = 0; i < SM::NearFaces.Count(); i++) {
        const int f = SM::NearFaces[i];
        if (!FaceIndexValid(m, f) || m.Faces[f].TexelList == nullptr) {
            continue;
        }
        if (ModelPointsScope *S = m.GetMPS(m.Faces[f].RTIndex)) {
            S->MarkDirtyFace(f);
        }
    }
    // The second pass runs once per render target, after every near face has been marked, so a
    // store shared by many faces is handled a single time.
    for (int r = 0; r < m.RenderTargets.Count(); r++) {
        if (ModelPointsScope *S = m.GetMPS(r)) {
            S->SetCurrentLayerToDirtyFaces(m.CurrLayer, true);
        }
    }
}

void DropNearFaces(PolyMesh &m) {
    for (int i = 0; i < SM::NearFaces.Count(); i++) {
        m.DropFaceToUndo(unsigned(SM::NearFaces[i]));
    }
}

// The state every in-rectangle application sets before its workers run.
void BeginInRect(PolyMesh &m, Rct rect, float Fade, bool ViewDir, bool MarkFaces, bool SaveUndo) {
    // Comes before UseViewDir is overwritten, because FacingNormal filters with the value in force
    // until now. It also fills in missing vertex backups, so it has to precede the workers that
    // move the surface.
    InNormal = FacingNormal(m);
    if (MarkFaces) {
        MarkInside(m, 1);
    }
    SM::UseViewDir = ViewDir;
    InRect = rect;
    InFade = Fade;
    // Undo data has to be taken while the faces are still untouched, hence before any worker
    // starts.
    if (SaveUndo) {
        DropNearFaces(m);
    }
}

void RunWorkers(PolyMesh &m, void (*Worker)(int)) {
    // EnableDepHash is on only while the workers run; code outside this call sees it off.
    EnableDepHash = true;
    m.Apply_MT_Operation(2, Worker, 0.0f, 0.0f);
    EnableDepHash = false;
}

// ---- ApplyToAll's face bodies

float AllTexels(PolyMesh &m, int Face, ModelPointsScope &S, fnModPointPL Twin) {
    ShortPtArray &L = *m.Faces[Face].TexelList;
    ModPointInfoPL R;
    R.Face = Face;
    R.Layer = CurrentLayerRecord(m);
    R.Scope = &S;
    R.Weight = 1.0f;
    MapQuadRef Ref;
    Ref.LayerID = m.CurrLayer;
    const float s = m.ModelScale, r = SM::Radius;
    const ShortPtEntry *e = L.Entries();
    const MapQuad *Filed = nullptr;
    float Total = 0.0f;
    for (int i = 0; i < L.Count; i++) {
        // A texel without an edit backup is skipped here, whereas InRectTexels falls back to the
        // layer texel. The backup gives the callback the state from before the edit.
        if (!S.GetQuadRef(Ref, e[i].X, e[i].Y, true, false, true) || Ref.LQ == nullptr || Ref.Tile->EditBackup == nullptr) {
            continue;
        }
        MapQuad &T = *Ref.Tile;
        R.Texel = &T.Summ[Ref.Index];
        R.LayerTexel = &Ref.LQ->Points[Ref.Index];
        R.HistoryTexel = &T.EditBackup->Points[Ref.Index];
        R.Pos = e[i].Pos;
        R.Normal = e[i].Normal;
        R.X = e[i].X;
        R.Y = e[i].Y;
        R.PenX = R.PenY = 0.0f;
        Total += Twin(s, R, r / s, r / s);
        T.Dirty = 1;
        // Filed remembers the last tile handled, so a run of texels in one tile files it once: the
        // order A, A, B, A makes three calls rather than four.
        if (&T != Filed) {
            // Files the tile among the store's changed tiles; the cursor stays where it was.
            MapQuadRef Mark;
            Mark.LayerID = Ref.LayerID;
            S.GetQuadRef(Mark, e[i].X, e[i].Y, false, true, false);
            Filed = &T;
        }
    }
    return Total;
}

float AllGridPoints(PolyMesh &m, int Face, fnModPoint Fn) {
    FaceInfo &F = m.Faces[Face];
    OneLayerPoint *Layer, *History;
    // Without a stroke copy of its own the face is left alone, since the callback would otherwise
    // read its own output as the starting state.
    if (F.Points == nullptr || !LayerArrays(m, Face, Layer, History) || History == Layer) {
        return 0.0f;
    }
    ModPointInfo R;
    R.Face = Face;
    const float s = m.ModelScale, r = SM::Radius;
    float Total = 0.0f;
    for (int y = 0, i = 0; y < F.GridH; y++) {
        for (int x = 0; x < F.GridW; x++, i++) {
            R.X = x;
            R.Y = y;
            R.Point = F.Points + i;
            R.LayerPoint = Layer + i;
            R.HistoryPoint = History + i;
            R.Pos = StrokePointPos(R);
            R.Normal = F.Points[i].N0;
            R.PenX = R.PenY = 0.0f;
            R.AuxWord = 0;
            // Whole faces get full strength: PenX and PenY are 0 as at the pen's centre, and no
            // selection, facing or depth weight is applied.
            Total += Fn(s, R, r / s, r / s);
        }
    }
    return Total;
}

} // namespace selapply

void SurfaceModificator::ApplyModFunfcionInRect(fnModPoint Fn, Rct rect, float Fade, bool SaveUndo) {
    if (M == nullptr) {
        return;
    }
    PolyMesh &m = *M;
    // The choice of path depends on order: per-texel faces go first and are forwarded with the
    // callback's twin, then UV picks, and what remains is handled by the grid worker.
    if (NearFaces.Count() > 0 && selapply::PerTexelFace(m, NearFaces[0])) {
        // A callback without a per-texel twin does not paint per-texel faces.
        if (fnModPointPL Twin = ConvertPLFN(Fn)) {
            ApplyModFunfcionInRectPL(Twin, rect, Fade, SaveUndo);
        }
        return;
    }
    if (m.LastPick.InUV) {
        ApplyModFunfcionInRectUV(Fn, rect, Fade, SaveUndo);
        return;
    }
    if (HiddenLayerWarned(m)) {
        return;
    }
    PolyMesh::LastStamp++;
    // With a nonzero CurrentStrip, a pen that has not moved at all would apply the callback a
    // second time at the same place, so the call ends here.
    if (GeneralPen::CurrentStrip != 0 && (CurrPos - PrevPos).Length() == 0.0f) {
        return;
    }
    mp_fn = Fn;
    selapply::BeginInRect(m, rect, Fade, IgnoreBackFaces, true, SaveUndo);
    selapply::RunWorkers(m, selapply::InRectGrid);
    selapply::FinishGridApplication(m);
}

void SurfaceModificator::ApplyModFunfcionInRectPL(fnModPointPL Fn, Rct rect, float Fade, bool SaveUndo) {
    if (M == nullptr) {
        return;
    }
    PolyMesh &m = *M;
    PolyMesh::LastStamp++;
    if (m.LastPick.InUV) {
        ApplyModFunfcionInRectUVPL(Fn, rect, Fade, SaveUndo);
        return;
    }
    mp_fnPL = Fn;
    selapply::BeginInRect(m, rect, Fade, IgnoreBackFaces, true, SaveUndo);
    // Layer blocks are created after BeginInRect has saved the undo state and before the workers
    // look the texels up.
    selapply::PrepareTexelFaces(m);
    selapply::RunWorkers(m, selapply::InRectTexels);
    selapply::FinishTexelApplication(m);
}

void SurfaceModificator::ApplyModFunfcionInRectUV(fnModPoint Fn, Rct rect, float Fade, bool SaveUndo) {
    if (M == nullptr) {
        return;
    }
    PolyMesh &m = *M;
    if (NearFaces.Count() > 0 && selapply::PerTexelFace(m, NearFaces[0])) {
        if (fnModPointPL Twin = ConvertPLFN(Fn)) {
            ApplyModFunfcionInRectUVPL(Twin, rect, Fade, SaveUndo);
        }
        return;
    }
    if (HiddenLayerWarned(m)) {
        return;
    }
    PolyMesh::LastStamp++;
    mp_fn = Fn;
    // Facing is switched off because a flat UV view has no side turned away; FinishGridApplication
    // switches it on again.
    selapply::BeginInRect(m, rect, Fade, false, true, SaveUndo);
    selapply::RunWorkers(m, selapply::InRectGridUV);
    selapply::FinishGridApplication(m);
}

void SurfaceModificator::ApplyModFunfcionInRectUVPL(fnModPointPL Fn, Rct rect, float Fade, bool SaveUndo) {
    if (M == nullptr) {
        return;
    }
    PolyMesh &m = *M;
    if (HiddenLayerWarned(m)) {
        return;
    }
    PolyMesh::LastStamp++;
    cVec2 a(rect.x, rect.y), b(rect.x + rect.w, rect.y + rect.h);
    cTool_Services::SToUV(a);
    cTool_Services::SToUV(b);
    a = cVec2(a.x * GlobalRTX, a.y * GlobalRTY);
    b = cVec2(b.x * GlobalRTX, b.y * GlobalRTY);
    // The conversion to texels may flip an axis, so the corners are sorted: a.y = 900 and b.y =
    // 400 give y = 400 and a height of 500. InRectTexelsUV uses this rectangle to discard chunks.
    selapply::InTexelRect = Rct{std::min(a.x, b.x), std::min(a.y, b.y), std::fabs(b.x - a.x), std::fabs(b.y - a.y)};
    mp_fnPL = Fn;
    selapply::BeginInRect(m, rect, Fade, false, false, SaveUndo);
    selapply::PrepareTexelFaces(m);
    selapply::RunWorkers(m, selapply::InRectTexelsUV);
    selapply::FinishTexelApplication(m);
}

void SurfaceModificator::ApplyModFunfcionInRectSymm(fnModPoint Fn, Rct rect, float Fade, bool SaveUndo) {
    if (M != nullptr && HiddenLayerWarned(*M)) {
        return;
    }
    ApplyModFunfcionInRect(Fn, rect, Fade, SaveUndo);
    const int Mask = GeneralPen::SymmetryMask;
    // Each set mask bit opens its axis to 0 and 1. A mask of 5 (x and z) visits index 4, then 1,
    // then 5; index 0 is skipped because the unmirrored application has already run.
    for (int x = 0; x <= (Mask & 1); x++) {
        for (int y = 0; y <= ((Mask >> 1) & 1); y++) {
            for (int z = 0; z <= ((Mask >> 2) & 1); z++) {
                if (x == 0 && y == 0 && z == 0) {
                    continue;
                }
                const int Index = x + 2 * y + 4 * z;
                GeneralPen::PushSymmParam(Index);
                // The near faces and vertices are gathered again under the pushed symmetry, since
                // the application works on whatever those lists hold. The pop has to use the same
                // index as the push.
                CreateRectPick(rect);
                ApplyModFunfcionInRect(Fn, rect, Fade, SaveUndo);
                GeneralPen::PopSymmParam(Index);
            }
        }
    }
}

void SurfaceModificator::ApplyToAll(fnModPoint Fn, bool GeometryChanges) {
    if (M == nullptr) {
        return;
    }
    PolyMesh &m = *M;
    EnableCubEq = false;
    const fnModPointPL Twin = ConvertPLFN(Fn);
    // All near faces are saved in a loop of their own, before the first edit, because faces can
    // share tiles and a later face would otherwise be saved half changed.
    for (int i = 0; i < NearFaces.Count(); i++) {
        const int f = NearFaces[i];
        if (selapply::FaceIndexValid(m, f)) {
            m.Faces[f].Backup = nullptr;
            m.DropFaceToUndo(unsigned(f));
        }
    }
    const int n = NearFaces.Count();
    for (int i = 0; i < n; i++) {
        // Progress is reported once per 2048 faces, first at i = 2047.
        if ((i & 2047) == 2047) {
            BasicTool::ShowProgress(i, n, nullptr);
        }
        const int f = NearFaces[i];
        if (!selapply::FaceIndexValid(m, f)) {
            continue;
        }
        FaceInfo &F = m.Faces[f];
        ModelPointsScope *S = F.TexelList != nullptr ? m.GetMPS(F.RTIndex) : nullptr;
        // The texel path needs both a store and a twin. A face lacking either goes to the grid
        // path, unlike in the rectangle entries, which do nothing for per-texel faces without a
        // twin.
        float Total = S != nullptr && Twin != nullptr ? selapply::AllTexels(m, f, *S, Twin) : selapply::AllGridPoints(m, f, Fn);
        ChkStamp(Total);
        F.ProjScalar += Total;
    }
    if (GeometryChanges) {
        for (int i = 0; i < NearVerts.Count(); i++) {
            const unsigned int v = NearVerts[i].VertIndex;
            m.InvalidatePosVertex(v);
            if (v < unsigned(m.Positions.Count())) {
                m.Positions[int(v)].Mark = 1;
            }
        }
    }
    // Attributes are recomputed only after every near face has been edited and the moved vertices
    // invalidated, so that faces sharing a vertex see the final layers. The vertex sums are
    // divided afterwards.
    for (int i = 0; i < NearFaces.Count(); i++) {
        if (selapply::FaceIndexValid(m, NearFaces[i])) {
            m.CalcFaceAttributesWithLayers(NearFaces[i]);
            m.AddDirtyFace(unsigned(NearFaces[i]));
        }
    }
    for (int f = 0; f < m.Faces.Count(); f++) {
        m.Faces[f].Backup = nullptr;
    }
    if (GeometryChanges) {
        for (int i = 0; i < NearFaces.Count(); i++) {
            if (selapply::FaceIndexValid(m, NearFaces[i])) {
                m.CreateFaceNormals(unsigned(NearFaces[i]), false);
            }
        }
        for (int i = 0; i < NearVerts.Count(); i++) {
            const PickedVertInfo &p = NearVerts[i];
            selapply::Renormalise(m, p.VertIndex);
            if (p.NormalIndex < unsigned(m.Normals.Count())) {
                m.Normals[int(p.NormalIndex)].Normalize();
            }
        }
        selapply::MarkInside(m, 0);
        for (int i = 0; i < InsideVerts.Count(); i++) {
            selapply::Renormalise(m, InsideVerts[i]);
        }
    }
}
