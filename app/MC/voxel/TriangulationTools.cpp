// Whole-context operations of the triangulation context (largest part, normals, picking,
// interchange meshes) and the interactive collapse run with its debug view.
#include "app/MC/voxel/HalfEdgeMesh.h"
#include "app/MC/voxel/TriangleMath.h"
#include "app/MC/voxel/TriangulationContext.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/paintmesh/RayQueries.h"
#include "app/render/IRenderSystem.h"
#include "app/render/Mesh.h"
#include "app/ui/BaseWidget.h"
#include "app/ui/KeyState.h"
#include "comms/core/cCoreHooks.h"
#include "comms/core/cHookRegistry.h"
#include "comms/main/cMacMain.h"
#include "excomms/cMeshConatainer.h"
#include "excomms/cMeshIO.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <string>

// Loads a polygon mesh into a triangulation context, lets the user collapse its edges while
// watching the result, and saves the reduced mesh. CollapseInteractive sets the shared globals and
// starts the frame loop; GlobalTCRender reads them to draw, mark an edge and collapse it on Enter.
// Collapses happen in the half-edge mesh and are then extracted back into the context, from which
// the drawing meshes are rebuilt and the output is written. The remaining context methods work on
// the same flat arrays, with three consecutive Tris entries per triangle, to isolate the largest
// part, compute normals and pick with the mouse.
TriangulationContext *GlobalTC = nullptr;
// Points at the half-edge mesh that CollapseInteractive allocates and deletes. It is set together
// with GlobalTC and both are null outside a run, which is why the drawing code tests them first.
HalfEdgeMesh *GlobalHE = nullptr;
// Start and end vertex of the marked edge, with -1 meaning that no edge is marked. They are
// indices rather than an edge pointer, so the edge is looked up again with Find when it is needed.
int GlobalTCVs = -1, GlobalTCVd = -1;

#define PELM_TCINTERACTIVE_ENTRIES(X, T)                                                             \
    X(T, RunFrames, ProcessRenderCycle, Seam)                                                        \
    X(T, Key, _KEY, Seam)
PELM_HOOK_TABLE(cTCInteractive_Services, PELM_TCINTERACTIVE_ENTRIES)

namespace {
using namespace trimath;

// Squared distance between the line O + t D and the segment a-b.
float RaySegmentDistance2(const comms::cVec3 &O, const comms::cVec3 &D, const comms::cVec3 &a,
                          const comms::cVec3 &b) {
    // Minimises |w + t u - s v|^2 over s and t. For O = (0,0,0), D = (0,0,1), a = (1,0,5), b =
    // (3,0,5), s comes out as -2 / 4 = -0.5 and is clamped to 0, t becomes 5 and the result is 1.
    const comms::cVec3 u = D, v = Sub(b, a), w = Sub(O, a);
    const double A = Dot(u, u), B = Dot(u, v), C = Dot(v, v), Dd = Dot(u, w), E = Dot(v, w);
    const double Den = A * C - B * B;
    // Den falls to zero when the line and the segment are parallel or either has no length; s = 0
    // then measures from a instead of dividing by zero.
    double s = Den > 1e-20 ? (A * E - B * Dd) / Den : 0;
    s = s < 0 ? 0 : (s > 1 ? 1 : s);
    // t is solved after s has been clamped, so it is the best line parameter for the segment point
    // actually used. It may be negative, since the line extends both ways.
    const double t = A > 0 ? (B * s - Dd) / A : 0;
    const double dx = w.x + t * u.x - s * v.x, dy = w.y + t * u.y - s * v.y, dz = w.z + t * u.z - s * v.z;
    return float(dx * dx + dy * dy + dz * dz);
}

// Squared distance of p from the line O + t D.
float PointLineDistance2(const comms::cVec3 &O, const comms::cVec3 &D, const comms::cVec3 &p) {
    const comms::cVec3 w = Sub(p, O);
    const float dd = Dot(D, D);
    const float t = dd > 0 ? Dot(w, D) / dd : 0;
    const comms::cVec3 q = {w.x - t * D.x, w.y - t * D.y, w.z - t * D.z};
    return Dot(q, q);
}
} // namespace

// ---- whole-context operations

void TriangulationContext::ExtractMostPart() {
    // The half-edge mesh supplies the adjacency across edges that the flat Tris array lacks. Its
    // face numbers are used as triangle numbers further down, so both must keep the same order.
    HalfEdgeMesh m;
    if (!m.CreateFromTC(*this)) {
        comms::CoreError("Out of memory for the parts of %d triangles", TriCount());
        return;
    }
    const int NT = m.Faces.Count();
    DynArray<int, 15> Part;
    DynArray<int, 15> Sizes;
    DynArray<int, 15> Work;
    if (!Part.Check(NT)) {
        return;
    }
    // Part holds the part number of each triangle, with -1 for not yet reached. Faces without a
    // first edge are never seeded and stay at -1.
    Part.Add(-1, NT);
    for (int Seed = 0; Seed < NT; Seed++) {
        if (Part[Seed] != -1 || m.Faces[Seed].first == nullptr) {
            continue;
        }
        const int Id = Sizes.Add(0);
        Part[Seed] = Id;
        Work.Clear();
        Work.Add(Seed);
        // Work grows while it is being walked, which makes it a queue for the flood fill. A face
        // gets its part number when it is queued, so it cannot be queued twice.
        for (int i = 0; i < Work.Count(); i++) {
            Sizes[Id]++;
            const heEdge *e = m.Faces[Work[i]].first;
            for (int c = 0; c < 3; c++, e = e->next) {
                // Border edges have no opposite and end the fill there. Triangles that touch at a
                // vertex without sharing an edge therefore do not join through that vertex.
                if (e->opposite != nullptr && Part[e->opposite->face->index] == -1) {
                    Part[e->opposite->face->index] = Id;
                    Work.Add(e->opposite->face->index);
                }
            }
        }
    }
    // With a single part or none there is nothing to remove, and the context is left exactly as it
    // was, unused points included.
    if (Sizes.Count() < 2) {
        return;
    }
    int Keep = 0;
    for (int i = 1; i < Sizes.Count(); i++) {
        // The strict comparison keeps the earliest part on a tie: sizes 4, 9, 9 give Keep = 1.
        Keep = Sizes[i] > Sizes[Keep] ? i : Keep;
    }
    DynArray<int, 15> Map;
    if (!Map.Check(Points.Count())) {
        return;
    }
    Map.Add(-1, Points.Count());
    for (int t = 0; t < NT; t++) {
        if (Part[t] == Keep) {
            for (int c = 0; c < 3; c++) {
                // Zero is just a mark for "used" here; the compaction loop below replaces it with
                // the new index.
                Map[Tris[3 * t + c]] = 0;
            }
        }
    }
    int n = 0;
    for (int i = 0; i < Points.Count(); i++) {
        if (Map[i] == 0) {
            // n never exceeds i, so moving points forward in place cannot overwrite one that is
            // still to be read. If points 1, 3 and 4 of five are used, Map ends as -1, 0, -1, 1,
            // 2.
            Points[n] = Points[i];
            Map[i] = n++;
        }
    }
    Points.Del(n, Points.Count() - n);
    int k = 0;
    for (int t = 0; t < NT; t++) {
        int v[3];
        bool Maps = true;
        for (int c = 0; c < 3; c++) {
            const int i = Tris[3 * t + c];
            v[c] = i >= 0 && i < Map.Count() ? Map[i] : -1;
            Maps = Maps && v[c] >= 0;
        }
        // The test looks at the corners, not at Part, so a triangle stays when all three of its
        // points survived. k trails t, which makes this in-place move safe as well.
        if (Maps) {
            for (int c = 0; c < 3; c++) {
                Tris[3 * k + c] = v[c];
            }
            k++;
        }
    }
    Tris.Del(3 * k, Tris.Count() - 3 * k);
}

// Sums, at each vertex, the cross product of the two unit edges meeting in each triangle corner.
// Its length is the sine of the corner angle, so a 90 degree corner weighs 1 and a 30 degree
// corner 0.5, whatever the triangle's area. If the allocation check fails, Normals is left empty.
void TriangulationContext::CalcNormals() {
    const int NV = Points.Count();
    Normals.Clear();
    if (!Normals.Check(NV)) {
        return;
    }
    Normals.Add(comms::cVec3{0, 0, 0}, NV);
    for (int t = 0; t < TriCount(); t++) {
        int i[3];
        bool Valid = true;
        for (int c = 0; c < 3; c++) {
            i[c] = Tris[3 * t + c] & 0x0FFFFFFF;  // bits 28-31 carry face-plane flags
            // Masking off the top bits also clears the sign, so the upper bound is the one check
            // needed.
            Valid = Valid && i[c] < NV;
        }
        if (!Valid) {
            continue;
        }
        const comms::cVec3 e01 = UnitOrZero(Sub(Points[i[1]], Points[i[0]]));
        const comms::cVec3 e12 = UnitOrZero(Sub(Points[i[2]], Points[i[1]]));
        const comms::cVec3 e20 = UnitOrZero(Sub(Points[i[0]], Points[i[2]]));
        Normals[i[0]] += CrossV(e20, e01);
        Normals[i[1]] += CrossV(e01, e12);
        Normals[i[2]] += CrossV(e12, e20);
    }
    for (int v = 0; v < NV; v++) {
        Normals[v] = UnitOrZero(Normals[v]);
    }
}

// Each pass adds the normals of the neighbouring corners to a vertex's own and normalises the sum.
// A neighbour counts once per shared triangle, so across an interior edge with two triangles it
// weighs 2 against 1 for the vertex itself.
void TriangulationContext::RelaxNormals(int Iterations) {
    const int NV = Normals.Count();
    DynArray<comms::cVec3, 15> Copy;
    for (int It = 0; It < Iterations; It++) {
        Copy.Clear();
        // Neighbours are read from this snapshot, so the outcome of a pass does not depend on how
        // far the loop over the triangles has already changed Normals.
        Copy.AddValues(Normals.ToPtr(), NV);
        if (Copy.Count() != NV) {
            return;
        }
        for (int t = 0; t < TriCount(); t++) {
            int i[3];
            bool Valid = true;
            for (int c = 0; c < 3; c++) {
                i[c] = Tris[3 * t + c] & 0x0FFFFFFF;
                Valid = Valid && i[c] < NV;
            }
            if (!Valid) {
                continue;
            }
            for (int c = 0; c < 3; c++) {
                Normals[i[c]] += Copy[i[(c + 1) % 3]];
                Normals[i[c]] += Copy[i[(c + 2) % 3]];
            }
        }
        for (int v = 0; v < NV; v++) {
            Normals[v] = UnitOrZero(Normals[v]);
        }
    }
}

std::pair<int, int> TriangulationContext::Pick() {
    const comms::cSeg Ray = IRS->GetPickRay(comms::cVec2(float(Widgets::MouseX), float(Widgets::MouseY)));
    return PickRay(Ray.A, Ray.Dir);
}

// Keeps the enabled triangle with the smallest hit distance and then returns one of its edges as a
// vertex pair. The result is {-1, -1} when no triangle is hit.
std::pair<int, int> TriangulationContext::PickRay(const comms::cVec3 &O, const comms::cVec3 &D) {
    int Hit = -1;
    float Nearest = FLT_MAX;
    for (int t = 0; t < TriCount(); t++) {
        if (DisabledTris.get(t)) {
            continue;
        }
        float u, v;
        const float d = RayTri(O, D, Points[Tris[3 * t]], Points[Tris[3 * t + 1]], Points[Tris[3 * t + 2]], u, v);
        if (d < Nearest) {
            Nearest = d;
            Hit = t;
        }
    }
    if (Hit == -1) {
        return {-1, -1};
    }
    std::pair<int, int> Best{-1, -1};
    float Closest = FLT_MAX;
    for (int c = 0; c < 3; c++) {
        const int a = Tris[3 * Hit + c], b = Tris[3 * Hit + (c + 1) % 3];
        const comms::cVec3 d = Sub(Points[b], Points[a]);
        if (b >= a || Dot(d, d) == 0) {
            continue;
        }
        const float Dist = RaySegmentDistance2(O, D, Points[a], Points[b]);
        if (Dist < Closest) {
            Closest = Dist;
            // The endpoint farther from the ray comes first in the pair and the nearer one second;
            // on a tie b comes first.
            const bool AFarther = PointLineDistance2(O, D, Points[a]) > PointLineDistance2(O, D, Points[b]);
            Best = AFarther ? std::pair<int, int>{a, b} : std::pair<int, int>{b, a};
        }
    }
    return Best;
}

bool TriangulationContext::FromRawMesh(comms::cMeshConatainer *In) {
    if (In == nullptr) {
        return false;
    }
    for (int i = 0; i < In->Positions.Count(); i++) {
        Points.Add(In->Positions[i]);
    }
    const int NP = Points.Count();
    int Bad = 0;
    // Polys is a flat run of records: a header whose first value is the corner count, followed by
    // that many entries whose first value is a position index.
    const comms::cList<comms::cVec<int, 3>> &P = In->Polys;
    for (int i = 0; i < P.Count();) {
        const int Degree = P[i][0];
        // The count must fit in the entries left after the header. With 10 entries and a header at
        // 6, three remain, so a count of 4 is rejected. Reading stops there because the next
        // header can no longer be located.
        if (Degree < 0 || Degree > P.Count() - i - 1) {
            Bad++;
            break;
        }
        const comms::cVec<int, 3> *c = &P[i + 1];
        bool Valid = true;
        for (int k = 0; k < Degree; k++) {
            Valid = Valid && c[k][0] >= 0 && c[k][0] < NP;
        }
        if (!Valid) {
            Bad++;
        } else {
            // Splits the polygon into a fan around its first corner: five corners give 0-1-2,
            // 0-2-3 and 0-3-4. Fewer than three corners yield no triangle and are not reported.
            for (int k = 2; k < Degree; k++) {
                Tris.Add(c[0][0]);
                Tris.Add(c[k - 1][0]);
                Tris.Add(c[k][0]);
            }
        }
        i += Degree + 1;
    }
    if (Bad > 0) {
        comms::CoreError("%d polygons of the mesh refer outside its %d positions; left out", Bad, NP);
    }
    return true;
}

bool TriangulationContext::ToRawMesh(comms::cMeshConatainer *Out) {
    if (Out == nullptr) {
        return false;
    }
    comms::cSurface Mtl;
    Mtl.Name = "mtl";
    Out->Surfaces.Add(Mtl);
    comms::cObject Obj;
    Obj.Name = "mesh";
    const int ObjIndex = Out->Objects.Add(Obj);
    // Taken before the positions are appended, so corner indices stay correct when Out already
    // holds points. With 8 there, vertex 2 is written as 10.
    const int Base = Out->Positions.Count();
    for (int t = 0; t < TriCount(); t++) {
        if (DisabledTris.get(t)) {
            continue;
        }
        Out->Polys.Add(comms::cVec<int, 3>{{3, 0, ObjIndex}});
        for (int c = 0; c < 3; c++) {
            Out->Polys.Add(comms::cVec<int, 3>{{Tris[3 * t + c] + Base, -1, -1}});
        }
    }
    // Points used by disabled triangles alone are written too, which keeps the numbering equal to
    // that of Points apart from Base.
    for (int i = 0; i < Points.Count(); i++) {
        Out->Positions.Add(Points[i]);
    }
    return true;
}

void List3DSumm(comms::cList<comms::cVec3> &a, comms::cList<comms::cVec3> &b, comms::cList<comms::cVec3> &out,
                float f) {
    // Computes a + f * b for the common length; five points with three offsets give three results
    // and a message. Entries of out beyond n are left untouched. Since an element depends on the
    // same index alone, out may be a or b itself.
    const int n = a.Count() < b.Count() ? a.Count() : b.Count();
    if (b.Count() < a.Count()) {
        comms::CoreError("List3DSumm: %d offsets for %d points", b.Count(), a.Count());
    }
    if (out.Count() < n) {
        out.SetCount(n, comms::cVec3{0, 0, 0});
    }
    for (int i = 0; i < n; i++) {
        out[i] = comms::cVec3{a[i].x + f * b[i].x, a[i].y + f * b[i].y, a[i].z + f * b[i].z};
    }
}

// ---- the interactive run

namespace {
StaticMesh *TCShaded = nullptr;
StaticMesh *TCWire = nullptr;
bool InteractiveRunning = false;
constexpr int KeyEnter = 13, KeyEscape = 27, KeyShift = 16, KeyCtrl = 17;

void DropRenderMesh() {
    delete TCShaded;
    delete TCWire;
    TCShaded = TCWire = nullptr;
}

// The context as a shaded mesh and its edges as lines, from its interchange form.
void MakeRenderMesh(TriangulationContext &tc) {
    comms::cMeshConatainer m;
    tc.ToRawMesh(&m);
    const int NV = m.Positions.Count();
    int NT = 0;
    // Advances by the corner count plus the header. The later loops step by a fixed 4 because
    // ToRawMesh writes nothing but triangles.
    for (int i = 0; i < m.Polys.Count(); i += m.Polys[i][0] + 1) {
        NT++;
    }
    // Leaves TCShaded null for an empty context, so GlobalTCRender draws no mesh and tries again
    // on its next call.
    if (NV == 0 || NT == 0) {
        return;
    }
    comms::cList<comms::cVec3> N;
    N.SetCount(NV, comms::cVec3{0, 0, 0});
    for (int i = 0; i < m.Polys.Count(); i += 4) {
        const int a = m.Polys[i + 1][0], b = m.Polys[i + 2][0], c = m.Polys[i + 3][0];
        // The cross product is not normalised, so its length is twice the triangle's area and
        // larger triangles weigh more, unlike in CalcNormals.
        const comms::cVec3 n = CrossV(Sub(m.Positions[b], m.Positions[a]), Sub(m.Positions[c], m.Positions[a]));
        N[a] += n;
        N[b] += n;
        N[c] += n;
    }
    using PN = comms::cVertex::PositionNormal;
    if (GlobalMCubesShaders == -1) {
        GlobalMCubesShaders = IRS->GetShaderID("Custom/Default/mcubes", PN::FormatID, "");
    }
    TCShaded = new (std::nothrow) StaticMesh;
    TCWire = new (std::nothrow) StaticMesh;
    // Both meshes exist or neither does. GlobalTCRender checks TCShaded alone before it renders
    // the two of them.
    if (TCShaded == nullptr || TCWire == nullptr) {
        DropRenderMesh();
        return;
    }
    TCShaded->create(NV, 3 * NT, PN::FormatID);
    // Lines are drawn from the vertex array alone: two vertices per edge.
    TCWire->create(6 * NT, 0, PN::FormatID);
    PN *V = reinterpret_cast<PN *>(TCShaded->getVertexData());
    PN *L = reinterpret_cast<PN *>(TCWire->getVertexData());
    uint32_t *I = TCShaded->getIndices4();
    if (V == nullptr || L == nullptr || I == nullptr) {
        DropRenderMesh();
        return;
    }
    for (int i = 0; i < NV; i++) {
        V[i].Pos = m.Positions[i];
        V[i].Normal = UnitOrZero(N[i]);
    }
    int k = 0, l = 0;
    for (int i = 0; i < m.Polys.Count(); i += 4) {
        const int c[3] = {m.Polys[i + 1][0], m.Polys[i + 2][0], m.Polys[i + 3][0]};
        for (int j = 0; j < 3; j++) {
            I[k++] = uint32_t(c[j]);
            L[l++] = V[c[j]];
            L[l++] = V[c[(j + 1) % 3]];
        }
    }
    TCShaded->setNVert(NV);
    TCShaded->setNInd(k);
    TCShaded->setNPri(k / 3);
    TCShaded->setTopology(comms::cTopology::TriangleList);
    TCWire->setNVert(l);
    TCWire->setNPri(l / 2);
    TCWire->setTopology(comms::cTopology::LineList);
    for (StaticMesh *s : {TCShaded, TCWire}) {
        s->unlock();
        s->setShader(GlobalMCubesShaders);
    }
}

void ShowEdge(int a, int b) {
    // The range check also absorbs the -1 pair that stands for no marked edge or no pick.
    if (GlobalTC == nullptr || GlobalHE == nullptr || a < 0 || b < 0 || a >= GlobalTC->Points.Count() ||
        b >= GlobalTC->Points.Count()) {
        return;
    }
    // The same two numbers find the edge here and the points in GlobalTC, so both structures must
    // number vertices alike. An edge that is not found is still labelled, with weight 0.
    heEdge *e = GlobalHE->Find(a, b);
    char Text[128];
    std::snprintf(Text, sizeof(Text), "%d->%d : %f", a, b, e != nullptr ? double(GlobalHE->CalcQWeight(e)) : 0.0);
    const comms::cVec3 &p = GlobalTC->Points[a], &q = GlobalTC->Points[b];
    DrawText(comms::cVec3{(p.x + q.x) / 2, (p.y + q.y) / 2, (p.z + q.z) / 2}, 0xFFFFFF00u, Text);
}

// Collapses the marked edge and, with Shift, the next 99 cheapest (with Ctrl too, 9999).
void CollapseMarked() {
    HalfEdgeMesh &m = *GlobalHE;
    if (heEdge *e = m.Find(GlobalTCVs, GlobalTCVd); e != nullptr && m.CheckCollapsePossibility(e)) {
        m.CollapseEdge(e);
    }
    const bool Shift = cTCInteractive_Services::Key(KeyShift) != 0;
    const bool Ctrl = cTCInteractive_Services::Key(KeyCtrl) != 0;
    // Ctrl without Shift adds nothing. The number limits attempts, not collapses, because an edge
    // refused by the topology check uses up its turn.
    const int More = Shift ? (Ctrl ? 9999 : 99) : 0;
    for (int i = 0; i < More; i++) {
        heEdge *e = m.GetVCheapest2();
        if (e == nullptr) {
            break;
        }
        if (m.CheckTopoCollapsePossibility(e)) {
            m.CollapseEdge(e);
        }
    }
    // Brings the context up to date with the half-edge mesh. Clearing the mark and dropping the
    // render meshes then makes GlobalTCRender choose a new edge and rebuild its view from the
    // changed context.
    m.ExtractMesh(GlobalTC, false);
    GlobalTCVs = GlobalTCVd = -1;
    DropRenderMesh();
}
} // namespace

bool TriangulationContext::TC_end() { return cTCInteractive_Services::Key(KeyEscape) != 0; }

void GlobalTCRender() {
    if (GlobalTC == nullptr || GlobalHE == nullptr) {
        return;
    }
    if (TCShaded == nullptr) {
        MakeRenderMesh(*GlobalTC);
    }
    if (TCShaded != nullptr) {
        TCShaded->render();
        TCWire->render();
    }
    // The cheapest edge is looked up when nothing is marked and then stays marked across frames
    // until CollapseMarked resets it.
    if (GlobalTCVs == -1) {
        if (heEdge *e = GlobalHE->GetVCheapest2()) {
            GlobalTCVs = e->origin->index;
            GlobalTCVd = HalfEdgeMesh::EndOf(e)->index;
        }
    }
    ShowEdge(GlobalTCVs, GlobalTCVd);
    const std::pair<int, int> Under = GlobalTC->Pick();
    ShowEdge(Under.first, Under.second);
    if (cTCInteractive_Services::Key(KeyEnter) != 0 && GlobalTCVs != -1) {
        CollapseMarked();
    }
}

void TriangulationContext::CollapseInteractive(const char *Path) {
    comms::cMeshConatainer *In = Path != nullptr ? comms::cMeshIO::LoadMesh(Path) : nullptr;
    if (In == nullptr) {
        return;
    }
    TriangulationContext &tc = *this;
    tc.FromRawMesh(In);
    // The loaded container belongs to this method and is no longer needed once its positions and
    // polygons have been copied.
    delete In;
    HalfEdgeMesh *m = new (std::nothrow) HalfEdgeMesh;
    if (m == nullptr || !m->CreateFromTC(tc)) {
        comms::CoreError("Out of memory for the collapse run of %d triangles", tc.TriCount());
        delete m;
        return;
    }
    // The globals are set only after the half-edge mesh has been built, so a failed start leaves
    // them as they were.
    GlobalHE = m;
    GlobalTC = &tc;
    GlobalTCVs = GlobalTCVd = -1;
    DropRenderMesh();
    cTCInteractive_Services::RunFrames(TriangulationContext::TC_end);
    std::string Out = Path;
    const size_t Slash = Out.find_last_of("/\\");
    const size_t Dot = Out.find_last_of('.');
    // A dot counts as the start of an extension only after the last slash.
    // "UserData/collapse_test.obj" becomes "UserData/collapse_test_simp.obj", while "a.b/mesh"
    // keeps its folder name and becomes "a.b/mesh_simp.obj".
    if (Dot != std::string::npos && (Slash == std::string::npos || Dot > Slash)) {
        Out.resize(Dot);
    }
    Out += "_simp.obj";
    comms::cMeshConatainer Result;
    tc.ToRawMesh(&Result);
    if (!comms::cMeshIO::SaveMesh(Result, Out.c_str())) {
        comms::CoreError("The reduced mesh could not be written to %s", Out.c_str());
    }
    DropRenderMesh();
    // Both pointers are cleared before the half-edge mesh is deleted, so a later GlobalTCRender
    // call returns at its first test.
    GlobalTC = nullptr;
    GlobalHE = nullptr;
    delete m;
}

void TriangulationContext::GlobalTCInterctive() {
    // The run keeps its state in globals that can serve one context at a time, so a call made
    // while a run is in progress returns at once.
    if (InteractiveRunning) {
        return;
    }
    InteractiveRunning = true;
    TriangulationContext tc;
    tc.CollapseInteractive("UserData/collapse_test.obj");
    InteractiveRunning = false;
}
