// The UV tool's 3D overlay: the per-frame pick and the selections derived from it, the
// cursor-following entries of the polygon being built (the quad preview with its extrusion
// methods), the mesh itself and the previews over it.
#include "app/MC/tools/VoxelSculptTool.h"
#include "app/options/AppOptions.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/render/DrawHelpers.h"
#include "app/render/IRenderSystem.h"
#include "app/render/RenderSystem.h"
#include "app/retopo/MeshWalk.h"
#include "app/retopo/UVView.h"
#include "app/retopo/UV_map_Tool.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/SurfaceModificator.h"
#include "app/ui/BasicWidgets.h"
#include "app/ui/KeyState.h"
#include "comms/core/cMath.h"
#include "comms/core/cSeg.h"

#include <cmath>

using comms::cVec2;
using comms::cVec3;
using meshwalk::EdgeKey;
using meshwalk::ForEach;
using meshwalk::None;

namespace {

// Each frame the pick under the cursor goes into Mesh.Hover, the edge, face and vertex selections
// are derived from it, the mesh is drawn, and the previews are laid over it. That order matters,
// because the drawing and the drag read the selections made earlier in the same frame. The polygon
// being built lives in NewPoly, whose trailing entries are moved after the surface point
// BasicTool::Pick.Point. A running drag leaves the derived edge chain and drag vertices alone, so
// it keeps hold of what it started with.
constexpr unsigned int White = 0xFFFFFFFFu, Cyan = 0xFF00FFFFu, Yellow = 0xFFFFFF00u, Red = 0xFFFF0000u;

// The last display hash and the select-and-operate kinds of the previous frame.
float pextr = 0.0f;
// -1 means no kinds are recorded yet: the first select-and-operate frame takes the current ones
// and converts nothing.
int prevS = -1;

cVec3 Unit(const cVec3 &v) {
    cVec3 u = v;
    u.Normalize();
    return u;
}

uv_NewVert OnVertex(ClusteredMesh &M, unsigned int v) {
    uv_NewVert e;
    e.vertex = int(v);
    e.pos = M.Verts[int(v)];
    return e;
}

bool SharesFace(ClusteredMesh &M, DWORDS2 a, DWORDS2 b) {
    bool Shared = false;
    ForEach(M.EdgeFaces, a, [&](unsigned int f) {
        ForEach(M.EdgeFaces, b, [&](unsigned int g) { Shared = Shared || f == g; });
    });
    return Shared;
}

// The cursor entry of mode 3: on the picked edge, the picked vertex or the surface point; a
// press closes the polygon when the entry lies within 8 pixels of the first one.
void CursorEntry(UV_map_Tool &T) {
    ClusteredMesh &M = T.Mesh;
    const PickResult &H = M.Hover;
    uv_NewVert e;
    if (H.EdgeV1 >= 0 && H.EdgeV2 >= 0) {
        e.pos = BasicTool::Pick.Point;
        e.edgeA = H.EdgeV1;
        e.edgeB = H.EdgeV2;
    } else if (H.Vertex >= 0 && H.Vertex < M.Verts.Count()) {
        e = OnVertex(M, unsigned(H.Vertex));
        if (M.GetVertRadius(H.Vertex) > 0.0f) {
            rsEnableZ(false);
            M.DrawVert(H.Vertex, White);
        }
    } else {
        e.pos = BasicTool::Pick.Point;
    }
    const int Before = T.NewPoly.Count();
    if (Before == 0) {
        T.NewPoly.Add(e);
    } else {
        T.NewPoly[Before - 1] = e;
    }
    const int Last = T.NewPoly.Count() - 1;
    // Before counts the cursor entry. With 4 entries three corners are placed, so coming near the
    // first closes a triangle; with 3 only two are placed and closing would give a flat
    // two-cornered polygon, so that count is left out.
    if ((Before == 2 || Before >= 4) && GetScreenDistance(e.pos, T.NewPoly[0].pos) < 8.0f) {
        T.NewPoly[Last] = T.NewPoly[0];
    }
}

// A far corner follows P unless it keeps its vertex within SnapForce pixels, or snaps onto a
// vertex within 8 pixels; then it goes onto the surface.
void PlaceCorner(UV_map_Tool &T, uv_NewVert &Entry, cVec3 P) {
    ClusteredMesh &M = T.Mesh;
    const int v = Entry.vertex;
    // The old vertex is held up to SnapForce pixels, while a new one must come within 8. The base
    // edge's vertices are not held, since a far corner resting on them would collapse the quad.
    if (v >= 0 && v < M.Verts.Count() && v != T.NewPoly[0].vertex && v != T.NewPoly[1].vertex &&
        GetScreenDistance(M.Verts[v], P) < T.SnapForce) {
        P = M.Verts[v];
    } else {
        const unsigned int s = M.SnapVertex(P, 8.0f);
        Entry.vertex = s == None ? -1 : int(s);
        if (s != None) {
            P = M.Verts[int(s)];
        }
    }
    unsigned int Face = 0;
    Entry.pos = M.Snap(P, -SurfaceModificator::ViewDir, Face, false);
}

// The quad pulled from the base edge (entries 0 and 1) in mode 4: onto a picked border edge,
// or following the surface point by the extrusion method.
void QuadPreview(UV_map_Tool &T) {
    ClusteredMesh &M = T.Mesh;
    // Corners run around the quad: 0 and 1 are the base, 2 lies across from 1, 3 across from 0,
    // and 4 closes the outline.
    DynArray<uv_NewVert> &Q = T.NewPoly;
    const PickResult &H = M.Hover;
    const cVec3 p0 = Q[0].pos, p1 = Q[1].pos;
    const unsigned int b0 = unsigned(Q[0].vertex), b1 = unsigned(Q[1].vertex);
    const bool Picked = H.EdgeV1 >= 0 && H.EdgeV2 >= 0;
    if (Picked) {
        const unsigned int a = unsigned(H.EdgeV1), b = unsigned(H.EdgeV2);
        // The smaller index goes first, so the direction of the base does not matter: vertices 7
        // and 3 give 3 + 123761 * 7 = 866330.
        const unsigned int BaseKey = (b0 < b1 ? b0 : b1) + 123761u * (b0 < b1 ? b1 : b0);
        const bool IsBase = BaseKey == a + 123761u * b;
        const DWORDS2 Edge = EdgeKey(a, b);
        if (!IsBase && M.EdgeFaces.size(Edge) <= 1) {
            // The picked edge shares a face with the base, so the base moves over to it. The far
            // corners are laid on the new base, a quad of zero depth that later frames pull open.
            if (SharesFace(M, Edge, EdgeKey(b0, b1))) {
                Q[0] = OnVertex(M, a);
                Q[1] = OnVertex(M, b);
                Q[2] = OnVertex(M, b);
                Q[3] = OnVertex(M, a);
                Q[4] = OnVertex(M, a);
            } else if (T.EdgeExtrudeMethod != 3) {
                const cVec3 &pa = M.Verts[int(a)], &pb = M.Verts[int(b)];
                // Of the two ways to join the edges the shorter is taken, which keeps the quad
                // from crossing itself. With p0 = (0,0), p1 = (1,0), pa = (1,1), pb = (0,1) the
                // sums are 2 and about 2.83, so corner 2 takes a.
                const bool Straight = (p1 - pa).Length() + (p0 - pb).Length() <= (p1 - pb).Length() + (p0 - pa).Length();
                Q[2] = OnVertex(M, Straight ? a : b);
                Q[3] = OnVertex(M, Straight ? b : a);
            }
            return;
        }
    }
    const cVec3 c = BasicTool::Pick.Point;
    const cVec3 m = (p0 + p1) * 0.5f;
    // A target exactly on the middle of the base gives no direction, so the corners keep their
    // places.
    if (c.x == m.x && c.y == m.y && c.z == m.z) {
        return;
    }
    // The pen radius relative to the stored one scales the far edge about its middle: 10 against 5
    // doubles its width.
    const float s = T.NewPolyPenRadius > 0.0f ? GeneralPen::PenRadius / T.NewPolyPenRadius : 1.0f;
    const cVec3 dir = Unit(c - m);
    // n is the normal of the plane through the base and the pull, and t lies in that plane across
    // dir. For a base along x pulled along y, t is x, pointing from p0 to p1.
    const cVec3 n = Unit(cVec3::Cross(p1 - p0, dir));
    const cVec3 t = Unit(cVec3::Cross(dir, n));
    cVec3 A, B;
    switch (T.EdgeExtrudeMethod) {
    case 0: {
        // Mirrors the base ends in the plane halfway to the target. With p0 = (0,0), p1 = (2,0), c
        // = (1,4), g is (1,2); for p1, v = (-1,2) turns into (-1,-2), and A = g - v = (2,4).
        const cVec3 g = (m + c) * 0.5f;
        cVec3 *Far[2] = {&A, &B};
        const cVec3 Ends[2] = {p1, p0};
        for (int i = 0; i < 2; i++) {
            cVec3 v = g - Ends[i];
            // A negative product means the end already lies past the halfway plane; the far corner
            // then falls on the end itself.
            if (cVec3::Dot(v, dir) >= 0.0f) {
                v = t * cVec3::Dot(v, t) - dir * cVec3::Dot(v, dir);
            }
            *Far[i] = g - v;
        }
        break;
    }
    case 1:
        // The far edge stands square to the pull and narrows on a slanted one: p0 = (0,0), p1 =
        // (2,0), c = (5,3) give t = (0.6,-0.8) and a width of 1.2 instead of 2.
        A = c + t * cVec3::Dot(p1 - m, t);
        B = c + t * cVec3::Dot(p0 - m, t);
        break;
    case 2:
        A = p1 - m + c;
        B = p0 - m + c;
        break;
    default:
        // Both far corners start at the target, which makes a triangle; QuadSide 1 or 2 holds
        // corner 2 or 3 and lets the other follow.
        A = B = c;
        if (T.QuadSide == 1) {
            A = Q[2].pos;
        } else if (T.QuadSide == 2) {
            B = Q[3].pos;
        }
        // Longer sides than the swapped pairing mean a crossed quad. QuadSide flips with the
        // corners, or the next frame would hold the one that should follow.
        if (T.QuadSide != 0 && (p0 - B).Length() + (p1 - A).Length() > (p0 - A).Length() + (p1 - B).Length()) {
            const cVec3 k = A;
            A = B;
            B = k;
            T.QuadSide = T.QuadSide == 1 ? 2 : 1;
        }
        break;
    }
    const cVec3 Mid = (A + B) * 0.5f;
    A = Mid + (A - Mid) * s;
    B = Mid + (B - Mid) * s;
    PlaceCorner(T, Q[2], A);
    PlaceCorner(T, Q[3], B);
}

} // namespace

// A result of 0 stands for no usable edge as well as for the first vertex; the caller shows no
// split for either.
float UV_map_Tool::DrawEdgeRingSplitPrewiew() {
    const PickResult &H = Mesh.Hover;
    if (H.EdgeV1 < 0 || H.EdgeV2 < 0 || H.EdgeV1 >= Mesh.Verts.Count() || H.EdgeV2 >= Mesh.Verts.Count()) {
        return 0.0f;
    }
    cVec2 Cursor;
    GetCursorPos2S(Cursor);
    const comms::cSeg Ray = IRS->GetPickRay(Cursor);
    const cVec3 O = Ray.A - Ray.Dir * cVec3::Dot(Ray.A, Ray.Dir);
    comms::cSeg From, Edge;
    From.SetFromRay(O, Ray.Dir, comms::cMath::Epsilon);
    const cVec3 &a = Mesh.Verts[H.EdgeV1], &b = Mesh.Verts[H.EdgeV2];
    Edge.SetFromEnds(a, b, comms::cMath::Epsilon);
    cVec3 OnRay, OnEdge;
    comms::cSeg::ClosestPoints(0x10, From, Edge, OnRay, OnEdge);
    const float Len2 = (b - a).LengthSq();
    // Projects the point onto the edge: ends at 0 and 4 with a hit at 1 give 4 / 16 = 0.25. The
    // fraction counts from EdgeV1, so the two vertices are stored in that order. An edge of no
    // length gives 0.
    float t = Len2 > 0.0f ? cVec3::Dot(OnEdge - a, b - a) / Len2 : 0.0f;
    t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
    Mesh.DrawSplittedSelEdges(unsigned(H.EdgeV1), unsigned(H.EdgeV2), t);
    SplitEdgeV1 = H.EdgeV1;
    SplitEdgeV2 = H.EdgeV2;
    return t;
}

void UV_map_Tool::DrawMesh() {
    cVec2 Cursor;
    GetCursorPos2S(Cursor);
    const int cx = int(Cursor.x), cy = int(Cursor.y);
    ClusteredMesh &M = Mesh;

    // 1. What may be picked.
    const bool RefOpen = uvtool()->RefOpen();
    bool Verts = AllowSelVerts(), Edges = AllowSelEdges() || AllowSelEdgeLoops() || AllowSelEdgeRings(),
         FacesOk = AllowSelFaces();
    if (RefOpen) {
        Verts = Edges = FacesOk = false;
    }
    const bool Additive = AllowAdditiveSelection();
    int RedVertex = -1;

    // 2. The pick.
    const bool NearSurface = UV_WorkMode > 2;
    bool DragCase = false;
    if (UV_WorkMode == 6 && Dragging) {
        DragCase = true;
    } else if (AllowPenUsage()) {
        // During a pen drag the gathered vertices stay fixed, unless Shift is held to gather at
        // the pen's new place.
        if (_SHIFT() != 0 || !Dragging) {
            M.CollectVertsInsidePen(BasicTool::Pick.Point, GeneralPen::PenRadius);
        }
    } else if (CheckIfInViewer()) {
    } else if (Dragging) {
        DragCase = true;
    } else {
        M.Hover = M.Pick(cx, cy, Verts, Edges, FacesOk, NearSurface, None);
        if (!Additive) {
            M.SelEdges.Clear();
        }
    }
    // A single dragged vertex looks for another to weld to. Its own index goes in where the plain
    // pick passes None, since it lies under the cursor and would find itself.
    if (DragCase && Verts && M.SelVerts.Count() == 1) {
        RedVertex = M.Pick(cx, cy, true, Edges, FacesOk, NearSurface, M.SelVerts[0]).Vertex;
    }

    // 3. The face under the cursor.
    if (FacesOk && UV_WorkMode > 2 && !Additive) {
        M.SelFaces.Clear();
        if (M.Hover.Face >= 0) {
            M.SelFaces.Add(unsigned(M.Hover.Face));
        }
    }
    // 4, 5. The edge chain under the cursor.
    SplitPreviewOn = SplitRequested;
    const bool EdgePicked = M.Hover.EdgeV1 >= 0 && M.Hover.EdgeV2 >= 0;
    const DWORDS2 Picked{unsigned(M.Hover.EdgeV1), unsigned(M.Hover.EdgeV2)};
    if (AllowSelEdges() && !Additive && !RefOpen && !Dragging) {
        if (AllowSelEdgeLoops()) {
            M.GetEdgeList(Picked, M.SelEdges, 300, _CTRL() != 0);
        } else if (AllowSelEdgeRings()) {
            M.GetEdgeRing(Picked, M.SelEdges, 300);
            if (AllowSplitPreview() && EdgePicked) {
                SplitPreviewOn = true;
            }
        } else {
            M.GetEdgeList(Picked, M.SelEdges, 0, true);
        }
    }

    // 6. The scene underneath.
    if (DrawSceneUnderMesh) {
        PMS.Render();
        m_VoxelSculptTool.DrawMesh();
    }

    // 7. A new offset or symmetry rebuilds the display.
    const cVec3 &c = GeneralPen::SymmCenter;
    const float h = RetopoExtrusion + c.x + c.y + c.z + float(GeneralPen::SymmetryMask) + float(InvSymmDirection) +
                    AppOptions::SymmSnapValue;
    // NaN is unequal even to itself, so such a sum rebuilds the display on each frame.
    if (h != pextr || std::isnan(h) || std::isnan(pextr)) {
        pextr = h;
        M.MeshChanged = true;
    }

    // 8. The vertices a drag will move.
    if (AllowVertsDrag() && !AllowPenUsage() && !Additive && !Dragging) {
        M.SelVerts.Clear();
        M.SelVertWeights.Clear();
        // Chained edges share vertices: 1-2 and 2-3 must give 1, 2, 3, with one weight beside
        // each.
        auto Take = [&](unsigned int v) {
            for (int i = 0; i < M.SelVerts.Count(); i++) {
                if (M.SelVerts[i] == v) {
                    return;
                }
            }
            M.SelVerts.Add(v);
            M.SelVertWeights.Add(1.0f);
        };
        if (M.SelEdges.Count() > 0) {
            for (int i = 0; i < M.SelEdges.Count(); i++) {
                if (M.SelEdges[i].V1 != None && M.SelEdges[i].V2 != None) {
                    Take(M.SelEdges[i].V1);
                    Take(M.SelEdges[i].V2);
                }
            }
        } else if (M.Hover.Vertex >= 0) {
            Take(unsigned(M.Hover.Vertex));
        }
        if (M.Hover.Face >= 0) {
            DynArray<unsigned int> L;
            M.ToDA(unsigned(M.Hover.Face), L);
            for (int i = 0; i < L.Count(); i++) {
                Take(L[i]);
            }
        }
    }
    // 9.
    if (UV_WorkMode == 5 && _CTRL() != 0) {
        M.ExpandConnectedSelFaces();
    }
    // 10.
    M.DrawMesh();

    // 11. The ring split's fraction.
    if (SplitPreviewOn) {
        const float t = DrawEdgeRingSplitPrewiew();
        SplitFraction = t;
        // At either end the cut would fall on an existing vertex and split nothing, so the preview
        // goes off.
        if (t == 0.0f || t == 1.0f) {
            SplitPreviewOn = false;
        }
    }

    // 12. Loose vertices.
    rsEnableZ(true);
    for (int i = 0; i < M.LooseVerts.Count(); i++) {
        const int v = int(M.LooseVerts[i]);
        if (v < M.Verts.Count()) {
            DrawCoolScreenSphere(M.Verts[v], 7, v == M.Hover.Vertex ? White : Cyan);
        }
    }
    rsFlush(true, true, true, true);
    rsEnableZ(false);
    rsRestoreShader();

    // 13. The cap over the nearest hole: one face with Shift, else a fan to the point.
    if (AllowCapHoles() && BasicTool::Pick.Picked) {
        const cVec3 P = BasicTool::Pick.Point;
        DynArray<unsigned int> Hole;
        M.FindBestHole(Hole, P);
        if (Hole.Count() > 2) {
            for (int i = 0; i < Hole.Count(); i++) {
                const cVec3 &a = M.Verts[int(Hole[i])], &b = M.Verts[int(Hole[(i + 1) % Hole.Count()])];
                if (_SHIFT() != 0) {
                    ::rsLine(a, b, Cyan);
                    ::rsLine(a * 0.95f + P * 0.05f, b * 0.95f + P * 0.05f, Cyan);
                } else {
                    ::rsLine(a, P, Cyan);
                }
            }
        }
        rsFlush(true, true, true, true);
    }

    // 14. The face the free point would close.
    if (AllowAddFreeVerts() && BasicTool::Pick.Picked) {
        const cVec3 P = BasicTool::Pick.Point;
        DynArray<unsigned int> Near;
        M.FindBestNearVerts(Near, P, _SHIFT() != 0 ? 3 : 4);
        M.CreateFaceFromVerts(Near);
        if (M.CheckPtInVerts(Near, P)) {
            for (int i = 0; i < Near.Count(); i++) {
                ::rsLine(P, M.Verts[int(Near[i])], Cyan);
                ::rsLine(M.Verts[int(Near[i])], M.Verts[int(Near[(i + 1) % Near.Count()])], Cyan);
            }
        }
        rsFlush(true, true, true, true);
    }

    // 15. The polygon being built.
    if (AllowAddPoly()) {
        if (BasicTool::Pick.Picked) {
            if (UV_WorkMode == 3) {
                CursorEntry(*this);
            } else if (UV_WorkMode == 4 && NewPoly.Count() == 5) {
                // QuadPreview uses entries 0 to 4 without checking, hence the count of exactly 5.
                QuadPreview(*this);
            }
        }
        rsEnableZ(false);
        rsRestoreShader();
        for (int i = 1; i < NewPoly.Count(); i++) {
            ::rsLine(NewPoly[i - 1].pos, NewPoly[i].pos, White);
        }
        for (int i = 0; i < NewPoly.Count(); i++) {
            const uv_NewVert &e = NewPoly[i];
            if (e.vertex >= 0) {
                if (e.vertex >= M.Verts.Count()) {
                    // An index past the end means the mesh shrank under the polygon. All of it is
                    // dropped, and the loop must stop because e refers to an entry that is gone.
                    NewPoly.Clear();
                    break;
                }
                DrawCoolScreenSphere(e.pos, 8, White);
            } else if (e.edgeA >= 0) {
                DrawCoolScreenSphere(e.pos, 8, Yellow);
            }
        }
        rsFlush(true, true, true, true);
    }

    // 16. Stroke retopology: the picked vertex is the one a drag moves; the slice line.
    if (UV_WorkMode == 12) {
        // While key 2 is held the selection is frozen, so a drag keeps its vertex even when the
        // hover moves on.
        if (_KEY(2) == 0) {
            M.SelVerts.Clear();
            M.SelVertWeights.Clear();
            if (M.Hover.Vertex >= 0) {
                M.SelVerts.Add(unsigned(M.Hover.Vertex));
                M.SelVertWeights.Add(1.0f);
            }
        }
        Lines.Draw(&M);
        if (DrawingSlice) {
            cVec2 End = Cursor;
            if (GeneralPen::ShiftConstraintMode > 0) {
                CorrectSlice(End);
            }
            // The cursor counts y downward, the batcher upward.
            const float y0 = Upward(Rct{0, SliceStart.y, 0, 0}).y, y1 = Upward(Rct{0, End.y, 0, 0}).y;
            ::rsLine(SliceStart.x, y0, End.x, y1, 0.0f, Red);
        }
    }

    // 17. Select and operate: at least one element kind stays on.
    if (Additive) {
        const int Bits = int(TweakVerts) + 2 * int(TweakEdges) + 4 * int(TweakFaces);
        if (prevS == -1) {
            prevS = Bits;
        }
        // When the kinds change, vertices win over edges and edges over faces: going from 2 to 5
        // runs ToVerts alone.
        if (Bits != prevS && (Bits & 1) != 0) {
            M.ToVerts();
            prevS = 1;
        } else if (Bits != prevS && (Bits & 2) != 0) {
            M.ToEdges();
            prevS = 2;
        } else if (Bits != prevS && (Bits & 4) != 0) {
            M.ToFaces();
            prevS = 4;
        } else {
            prevS = Bits;
            if (Bits == 0) {
                // The edge highlight below already sees this; on the next frame the change from 0
                // to 2 runs ToEdges.
                TweakEdges = true;
            }
        }
        if (TweakVerts && M.Hover.Vertex >= 0) {
            M.DrawVert(M.Hover.Vertex, White);
        }
        if (TweakEdges && EdgePicked) {
            rsEnableZ(false);
            ::rsLine(M.Verts[M.Hover.EdgeV1], M.Verts[M.Hover.EdgeV2], White);
            M.DrawVert(M.Hover.EdgeV1, White);
            M.DrawVert(M.Hover.EdgeV2, White);
        }
        if (TweakFaces && M.Hover.Face >= 0) {
            M.DrawFace(M.Hover.Face, White);
        }
        rsFlush(true, true, true, true);
        if (ExtrudeRequested != 0 && BasicTool::Pick.Picked) {
            M.DrawEdgeExtrudePreview(BasicTool::Pick.Point, true);
        }
    }

    // 18. The weld target of a drag.
    if (RedVertex >= 0) {
        M.DrawVert(RedVertex, Red);
        // A drag does not refresh Hover, so the weld target is written here for code that reads it
        // after the drawing.
        M.Hover.Vertex = RedVertex;
    }
    // 19. The reference and its gizmo.
    ProcessMRS();
    RenderMRS();
}

void DrawRetopoOverlay() {
    UV_map_Tool *T = UV_map_Tool::RetopoInstance;
    if (T == nullptr) {
        return;
    }
    // The scene is left out for this one call, then the tool's own setting is put back.
    const bool Under = T->DrawSceneUnderMesh;
    T->DrawSceneUnderMesh = false;
    T->DrawMesh();
    T->DrawSceneUnderMesh = Under;
}
