/*
 * Builds a half-edge mesh of one island, flattens it to UVs and places the result. SetTriangle
 * pairs half-edges through edgeHash, FinalizeCreation then finds the border and the two pins, and
 * Unwrap repeats a conformal solve over those links until no triangle is folded or its rounds run
 * out. The placing methods rewrite only vertex UVs; OptimizeRotation turns about the origin, so
 * UVToOrigin belongs after it. The links are raw pointers into verts, edges and faces, so these
 * arrays must not be reallocated while the record is in use. SolverBusy guards the one current
 * least-squares context across threads.
 */
#include "app/ABF/UnwrapCluster.h"
#include "comms/core/cHookRegistry.h"

#include "app/ABF/NLSolverContext.h"
#include "comms/platform/cThread.h"
#include "excomms/cMeshConatainer.h"
#include "excomms/cMeshIO.h"

#include <chrono>
#include <cmath>

using comms::cVec2;
using comms::cVec3;

namespace {

constexpr float UnwFloatMax = 3.4028235e38f;
constexpr float UnwPi = 3.14159265358979f;

int64_t SteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Twice the signed area of the triangle spanned by a and b: positive when b lies counterclockwise
// of a.
float Cross2(const cVec2 &a, const cVec2 &b) { return a.x * b.y - a.y * b.x; }

// 1 over the island's mean edge length (1 for an island without length), so that rows scaled
// by an edge stay near 1 whatever the model's units.
float MeanEdgeInverse(const UnwrapCluster &c) {
    double Sum = 0;
    int n = 0;
    for (int f = 0; f < c.numFaces; f++) {
        const UnwEdge *e = c.faces[f].edge;
        for (int k = 0; e != nullptr && k < 3; k++, e = e->next) {
            // An edge shared by two triangles is counted once from each side, so inner edges weigh
            // double in the mean.
            Sum += double((e->next->vert->pos - e->vert->pos).Length());
            n++;
        }
    }
    // Three edges of length 2 give 3 / 6 = 0.5, which scales such an edge to 1.
    return n > 0 && Sum > 0 ? float(double(n) / Sum) : 1.0f;
}

// Multiplies by 8 the weight of every triangle whose UV turn is against the island's majority;
// true when there was one.
bool RaiseFoldedWeights(const UnwrapCluster &c, comms::cList<float> &Weight) {
    comms::cList<int8_t> Sign;
    int Pos = 0, Neg = 0;
    for (int f = 0; f < c.numFaces; f++) {
        const UnwEdge *e = c.faces[f].edge;
        int8_t s = 0;
        if (e != nullptr) {
            const cVec2 &T0 = e->vert->uv, &T1 = e->next->vert->uv, &T2 = e->next->next->vert->uv;
            const float Turn = Cross2(T1 - T0, T2 - T0);
            // A triangle without UV area gets sign 0: it has no vote in the majority and its
            // weight is never raised.
            s = int8_t(Turn > 0 ? 1 : Turn < 0 ? -1 : 0);
        }
        Sign.Add(s);
        Pos += s > 0;
        Neg += s < 0;
    }
    // On a tie the positive turn counts as the majority.
    const int8_t Against = Pos >= Neg ? -1 : 1;
    bool Any = false;
    for (int f = 0; f < c.numFaces; f++) {
        if (Sign[f] == Against) {
            // The weight multiplies the rows, so in the squared residual a factor of 8 counts as
            // 64.
            Weight[f] *= 8.0f;
            Any = true;
        }
    }
    return Any;
}

} // namespace

std::atomic<bool> UnwrapCluster::SolverBusy{false};
#define PELM_UNWRAP_CLUSTER_ENTRIES(X, T) \
    X(T, WaitClockMs, SteadyMs, Seam)
PELM_HOOK_TABLE(UnwrapCluster, PELM_UNWRAP_CLUSTER_ENTRIES)

// Nothing uses it; it stands for the record the flattener's source file has always carried.
UnwrapCluster g_UnwrapCluster;

UnwrapCluster::~UnwrapCluster() = default;

float GetVecCos(const cVec3 &a, const cVec3 &b, const cVec3 &c) {
    return cVec3::Dot(cVec3::Normalize(a - b), cVec3::Normalize(c - b));
}

float GetVecAngle(const cVec3 &a, const cVec3 &b, const cVec3 &c) {
    const float Cos = GetVecCos(a, b, c);
    // Rounding can push the cosine of two unit vectors just past 1 or -1, where acosf would return
    // NaN; both ends are answered directly.
    if (Cos <= -1.0f) {
        return UnwPi;
    }
    if (Cos >= 1.0f) {
        return 0.0f;
    }
    return acosf(Cos);
}

void GetTriangleAngles(const cVec3 &P0, const cVec3 &P1, const cVec3 &P2, float &a0, float &a1, float &a2) {
    a0 = GetVecAngle(P2, P0, P1);
    a1 = GetVecAngle(P0, P1, P2);
    // Taken as the remainder, so that the three angles sum to pi even when the first two carry
    // rounding errors.
    a2 = UnwPi - a0 - a1;
}

void GetFaceAngles(const UnwFace *Face, float &a0, float &a1, float &a2) {
    const UnwEdge *e = Face->edge;
    GetTriangleAngles(e->vert->pos, e->next->vert->pos, e->next->next->vert->pos, a0, a1, a2);
}

void TestUnwrap() {}

void UnwrapCluster::SetCounts(int VertexCount, int TriangleCount) {
    VertexCount = VertexCount > 0 ? VertexCount : 0;
    TriangleCount = TriangleCount > 0 ? TriangleCount : 0;
    verts.Clear();
    edges.Clear();
    faces.Clear();
    edgeHash.reset();
    numVerts = numEdges = numFaces = 0;
    if (edgeHash.table == nullptr) {
        // The size is changed only while no table exists, because entries are placed by it. An
        // island of 100 vertices asks for 210.
        edgeHash.hash_size = 2 * VertexCount + 10;
    }
    // The arrays are sized once here and never grow again: the half-edges point into them.
    if (!verts.EnsureCapacity(VertexCount) || !faces.EnsureCapacity(TriangleCount) ||
        !edges.EnsureCapacity(3 * TriangleCount)) {
        // The counts are still 0 here, so after a failed allocation SetVertex and SetTriangle
        // ignore every index and the record stays empty.
        verts.Free();
        faces.Free();
        edges.Free();
        return;
    }
    numVerts = VertexCount;
    numFaces = TriangleCount;
    numEdges = 3 * TriangleCount;
    verts.Add(UnwVertex{}, numVerts);
    faces.Add(UnwFace{}, numFaces);
    edges.Add(UnwEdge{}, numEdges);
}

void UnwrapCluster::SetVertex(int Index, const cVec3 &Pos, int SourceVertex, float u, float v) {
    if (Index < 0 || Index >= numVerts) {
        return;
    }
    UnwVertex &V = verts[Index];
    V.id = Index;
    V.sourceVertex = SourceVertex;
    // The links and faceCount start afresh here, so a vertex must be set before the triangles that
    // use it; setting it later would lose them.
    V.edge = nullptr;
    V.pos = Pos;
    V.uv = cVec2(u, v);
    V.pinned = 0;
    // Assumed interior until FinalizeCreation finds an unpaired half-edge starting here.
    V.interior = 1;
    V.faceCount = 0;
}

void UnwrapCluster::SetTriangle(int Index, int a, int b, int c, int SourceFace) {
    const int Corner[3] = {a, b, c};
    if (Index < 0 || Index >= numFaces) {
        return;
    }
    // Corners are checked before anything is written: a rejected triangle keeps a null edge, which
    // the loops over faces test for and skip.
    for (int k : Corner) {
        if (k < 0 || k >= numVerts) {
            return;
        }
    }
    UnwFace &F = faces[Index];
    F.sourceFace = SourceFace;
    F.id = numFaces;
    F.edge = &edges[3 * Index];
    for (int k = 0; k < 3; k++) {
        UnwEdge &E = edges[3 * Index + k];
        E.id = 3 * Index + k;
        E.vert = &verts[Corner[k]];
        E.next = &edges[3 * Index + (k + 1) % 3];
        E.face = &F;
        E.pair = nullptr;
        // Neighbours with the same winding run along their common edge in opposite directions.
        // After triangle (0, 1, 2), triangle (2, 1, 3) looks up the reverse of its edge 2-1 and
        // finds 1-2. Two triangles that run along an edge in the same direction are not paired.
        const bi_DWORD Key{uint32_t(Corner[k]), uint32_t(Corner[(k + 1) % 3])};
        const bi_DWORD Reverse{Key.V2, Key.V1};
        // A third triangle on an edge finds both sides paired and stays on the border, so pairs
        // stay mutual and every fan walk ends.
        hash_context Scan;
        edgeHash.start_scan(Reverse, Scan);
        while (UnwEdge **Other = edgeHash.next(Scan)) {
            if ((*Other)->pair == nullptr) {
                E.pair = *Other;
                (*Other)->pair = &E;
                break;
            }
        }
        edgeHash.add(Key, &E);
        E.vert->edge = &E;
        E.vert->faceCount++;
    }
}

void UnwrapCluster::FinalizeCreation() {
    for (int i = 0; i < numEdges; i++) {
        UnwEdge &E = edges[i];
        // Half-edges of a triangle that was never linked have no start vertex.
        if (E.pair == nullptr && E.vert != nullptr) {
            E.vert->interior = 0;
            // The fan walk steps through next.next.pair and cannot turn back, so at a border it
            // must start from the half-edge without a pair; from any other it would miss the
            // triangles behind it.
            E.vert->edge = &E;
        }
    }
    pin1 = pin2 = nullptr;
    float Lo[3] = {UnwFloatMax, UnwFloatMax, UnwFloatMax}, Hi[3] = {-UnwFloatMax, -UnwFloatMax, -UnwFloatMax};
    UnwVertex *VLo[3] = {}, *VHi[3] = {};
    float Mean[3] = {0, 0, 0};
    for (int i = 0; i < numVerts; i++) {
        UnwVertex &V = verts[i];
        for (int a = 0; a < 3; a++) {
            if (V.pos[a] < Lo[a]) {
                Lo[a] = V.pos[a];
                VLo[a] = &V;
            }
            if (V.pos[a] > Hi[a]) {
                Hi[a] = V.pos[a];
                VHi[a] = &V;
            }
            Mean[a] += V.pos[a];
        }
    }
    if (numVerts > 0) {
        for (float &m : Mean) {
            m /= float(numVerts);
        }
        int Flagged = -1;
        for (int a = 0; a < 3; a++) {
            // An axis whose extent exceeds 100 times its mean coordinate is favoured by shrinking
            // the other two; the last such axis wins. With x from 0 to 10 (mean 5) and z from -0.5
            // to 0.5 (mean 0), z is flagged, the x extent drops to 0.1 and the pins are chosen
            // along z. Only the bounds change, not the positions.
            if (double(Hi[a]) - double(Lo[a]) > 100.0 * std::fabs(double(Mean[a]))) {
                Flagged = a;
            }
        }
        if (Flagged >= 0) {
            for (int a = 0; a < 3; a++) {
                if (a != Flagged) {
                    Lo[a] *= 0.01f;
                    Hi[a] *= 0.01f;
                }
            }
        }
        int Axis = -1;
        float Best = 0;
        for (int a = 0; a < 3; a++) {
            // Equal extents go to the lower axis. An island without extent gets no axis and
            // therefore no pins.
            if (Hi[a] - Lo[a] > Best) {
                Axis = a;
                Best = Hi[a] - Lo[a];
            }
        }
        if (Axis >= 0) {
            pin1 = VLo[Axis];
            pin2 = VHi[Axis];
            pin1->pinned = pin2->pinned = 1;
            // Two fixed points settle the shift, turn and size that a conformal map leaves open.
            // Their UV distance is 1 whatever their distance in space, so the solved island has no
            // relation to the model's scale.
            pin1->uv = cVec2(0, 0);
            pin2->uv = cVec2(1, 0);
        }
    }
    edgeHash.reset();
}

void UnwrapCluster::Clear() {
    verts.Clear();
    edges.Clear();
    faces.Clear();
    numVerts = numEdges = numFaces = 0;
    edgeHash.reset();
}

cVec2 UnwrapCluster::GetCenter() const {
    // The mean of the vertices, not of the area: densely meshed regions pull it towards them.
    cVec2 Sum(0, 0);
    if (numVerts == 0) {
        return Sum;
    }
    for (int i = 0; i < numVerts; i++) {
        Sum += verts[i].uv;
    }
    return Sum / float(numVerts);
}

void UnwrapCluster::Move(const cVec2 &Offset) {
    for (int i = 0; i < numVerts; i++) {
        verts[i].uv += Offset;
    }
}

void UnwrapCluster::ScaleUV(float Factor) {
    for (int i = 0; i < numVerts; i++) {
        verts[i].uv *= Factor;
    }
}

void UnwrapCluster::UVToOrigin() {
    if (numVerts == 0) {
        return;
    }
    cVec2 Lo(UnwFloatMax, UnwFloatMax);
    for (int i = 0; i < numVerts; i++) {
        Lo.x = std::fmin(Lo.x, verts[i].uv.x);
        Lo.y = std::fmin(Lo.y, verts[i].uv.y);
    }
    Move(-Lo);
}

float UnwrapCluster::GetGeoSquare() const {
    float Sum = 0;
    for (int f = 0; f < numFaces; f++) {
        const UnwEdge *e = faces[f].edge;
        if (e == nullptr) {
            continue;
        }
        const cVec3 &P0 = e->vert->pos, &P1 = e->next->vert->pos, &P2 = e->next->next->vert->pos;
        // The cross product's length is twice the triangle's area; the sum is halved once at the
        // end.
        Sum += cVec3::Cross(P1 - P0, P2 - P0).Length();
    }
    return Sum * 0.5f;
}

float UnwrapCluster::GetUVSquare() const {
    float A = 0, S = 0;
    for (int f = 0; f < numFaces; f++) {
        const UnwEdge *e = faces[f].edge;
        if (e == nullptr) {
            continue;
        }
        const cVec2 &T0 = e->vert->uv, &T1 = e->next->vert->uv, &T2 = e->next->next->vert->uv;
        // The absolute value makes folded triangles add to the area instead of cancelling others.
        A += std::fabs(Cross2(T1 - T0, T2 - T0));
        // S grows with the distance from the origin as well as with edge length. With S = 2000 and
        // no area, the result is 1 * 100 * 0.5 = 50.
        S += T0.Length() * (T1 - T0).Length();
    }
    A *= 0.5f;
    // A collapsed island away from the origin still gets a size the packer can place.
    return S / 2000.0f > A ? S / 2000.0f * 100.0f * 0.5f : A;
}

void UnwrapCluster::UnwrapPlanar() {
    cVec3 N(0, 0, 0);
    for (int f = 0; f < numFaces; f++) {
        const UnwEdge *e = faces[f].edge;
        if (e == nullptr) {
            continue;
        }
        const cVec3 &P0 = e->vert->pos, &P1 = e->next->vert->pos, &P2 = e->next->next->vert->pos;
        // Unnormalised cross products weight each normal by its triangle's area.
        N += cVec3::Cross(P1 - P0, P2 - P0);
    }
    // Written as a negation so that NaN also leaves the UVs as they were, as does a closed surface
    // whose normals cancel.
    if (!(N.Length() > 0)) {
        return;
    }
    N.Normalize();
    cVec3 U = cVec3::Cross(cVec3::AxisX, N);
    // X crossed with a normal along X is zero, so Y takes its place.
    if (U.Length() == 0) {
        U = cVec3::Cross(cVec3::AxisY, N);
    }
    U.Normalize();
    cVec3 V = cVec3::Cross(U, N);
    V.Normalize();
    for (int i = 0; i < numVerts; i++) {
        // V, U and N form a right-handed frame, so the island is not mirrored when seen against
        // its normal. With N along Z the UV is (-x, -y), a half turn.
        verts[i].uv = cVec2(cVec3::Dot(verts[i].pos, V), cVec3::Dot(verts[i].pos, U));
    }
}

void UnwrapCluster::Find2Dir(int i, const comms::cList<cVec2> &Points, cVec2 &d1, cVec2 &d2) {
    const cVec2 p = Points[i];
    const int n = Points.Count();
    for (int j = 0; j < n; j++) {
        if (j == i) {
            continue;
        }
        const cVec2 w = Points[j] - p;
        int Pos = 0, Neg = 0;
        for (int k = 0; k < n; k++) {
            if (k == i || k == j) {
                continue;
            }
            // Both counts are taken against d1 as it stood before this j. While d1 is still (0, 0)
            // the products are 0, so the first j sets both directions.
            const float s = cVec2::Dot(Points[k] - p, d1);
            Pos += s > 0;
            Neg += s < 0;
        }
        if (Pos == 0) {
            d1 = w;
        }
        if (Neg == 0) {
            d2 = w;
        }
    }
}

void UnwrapCluster::OptimizeRotation() {
    comms::cList<cVec2> All;
    for (int i = 0; i < numVerts; i++) {
        if (verts[i].interior == 0) {
            All.Add(verts[i].uv);
        }
    }
    comms::cList<cVec2> Points;
    const int n = All.Count();
    // Find2Dir is quadratic in the points and runs once for each, so the cost is cubic; 300 points
    // bound it at about 27 million steps. With 900 border points every third one is taken.
    if (n > 300) {
        for (int i = 0; i < 300; i++) {
            Points.Add(All[int(int64_t(i) * n / 300)]);
        }
    } else {
        Points = All;
    }
    comms::cList<cVec2> Dirs;
    for (int i = 0; i < Points.Count(); i++) {
        cVec2 d[2] = {cVec2(0, 0), cVec2(0, 0)};
        Find2Dir(i, Points, d[0], d[1]);
        for (cVec2 &v : d) {
            const float L = v.Length();
            if (L > 0) {
                Dirs.Add(v / L);
            }
        }
    }
    float BestArea = UnwFloatMax;
    int Best = -1;
    for (int c = 0; c < Dirs.Count(); c++) {
        const float dx = Dirs[c].x, dy = Dirs[c].y;
        float s0 = UnwFloatMax, s1 = -UnwFloatMax, t0 = UnwFloatMax, t1 = -UnwFloatMax;
        for (const cVec2 &p : Points) {
            // The second axis is (dy, -dx), a reflection rather than a pure turn: direction (1, 0)
            // maps (u, v) to (u, -v). The final loop must use the same formula, or the measured
            // rectangle would not be the one obtained.
            const float s = dx * p.x + dy * p.y, t = dy * p.x - dx * p.y;
            s0 = std::fmin(s0, s);
            s1 = std::fmax(s1, s);
            t0 = std::fmin(t0, t);
            t1 = std::fmax(t1, t);
        }
        const float Area = (s1 - s0) * (t1 - t0);
        if (Area < BestArea) {
            BestArea = Area;
            Best = c;
        }
    }
    // Without border vertices, or with all sampled points in one place, there is no direction and
    // the island stays as it is.
    if (Best < 0) {
        return;
    }
    const float dx = Dirs[Best].x, dy = Dirs[Best].y;
    for (int i = 0; i < numVerts; i++) {
        const cVec2 t = verts[i].uv;
        verts[i].uv = cVec2(dx * t.x + dy * t.y, dy * t.x - dx * t.y);
    }
}

bool UnwrapCluster::Unwrap(bool UseAbf) {
    const int64_t Start = WaitClockMs();
    // The acquire pairs with the release at the end, so this thread sees what the previous holder
    // wrote.
    while (SolverBusy.exchange(true, std::memory_order_acquire)) {
        if (WaitClockMs() - Start > 19999) {
            return false;
        }
        comms::cThread::Sleep(20);
    }
    if (UseAbf) {
        // The result is not needed: SolveConformal looks at abfAngles itself and measures the
        // angles in space when there are none.
        SolveAbf();
    }
    for (int i = 0; i < numVerts; i++) {
        // SolveConformal numbers its variables 2 * id and 2 * id + 1 and indexes verts by id, so
        // id must equal the position in the array.
        verts[i].id = i;
    }
    // Each triangle's rows are scaled by its longest edge, so that its squared residual grows
    // with the square of its area (the residual alone is the same for a small and a large
    // triangle of one shape): on a jittered patch the small triangles then no longer pull their
    // large neighbours out of scale. That weighting can fold a sliver; a folded triangle gets
    // eight times its weight and the island is solved again, a few rounds at most.
    const float RowScale = MeanEdgeInverse(*this);
    comms::cList<float> Weight;
    Weight.Add(1.0f, numFaces);
    bool Ok = false;
    for (int Round = 0; Round < 4; Round++) {
        Ok = SolveConformal(Weight, RowScale);
        // A triangle that stays folded is solved with weights 1, 8, 64 and 512; the raise after
        // the fourth solve is not used.
        if (!Ok || !RaiseFoldedWeights(*this, Weight)) {
            break;
        }
    }
    // A failure in a later round also discards the UVs of the earlier ones.
    for (int i = 0; i < numVerts && !Ok; i++) {
        verts[i].uv = cVec2(0, 0);
    }
    // Any return added after the flag was taken must pass through here, or later callers would
    // wait in vain.
    SolverBusy.store(false, std::memory_order_release);
    return Ok;
}

// For a triangle A, B, C, the two rows state that C - A equals B - A turned by the angle at A and
// scaled by |AC| / |AB|, one row for u and one for v. The angles fix the shape, and the solve
// spreads the remaining error over the triangles.
bool UnwrapCluster::SolveConformal(const comms::cList<float> &Weight, float RowScale) {
    nlNewContext();
    // The layer demands at least one variable, even for an empty island.
    nlSolverParameteri(NL_NB_VARIABLES, 2 * numVerts > 0 ? 2 * numVerts : 1);
    nlSolverParameteri(NL_LEAST_SQUARES, 1);
    solverContext = nlGetCurrent();
    nlMakeCurrent(solverContext);
    nlBegin(NL_SYSTEM);
    if (pin1 != nullptr) {
        for (UnwVertex *P : {pin1, pin2}) {
            // The rows have right-hand side 0, so without locked variables collapsing the island
            // to one point would satisfy them all.
            nlLockVariable(2 * P->id);
            nlLockVariable(2 * P->id + 1);
        }
        for (UnwVertex *P : {pin1, pin2}) {
            nlSetVariable(2 * P->id, P->uv.x);
            nlSetVariable(2 * P->id + 1, P->uv.y);
        }
    }
    nlBegin(NL_MATRIX);
    const bool HaveAngles = !abfAngles.IsEmpty();
    for (int f = 0; f < numFaces; f++) {
        const UnwEdge *e = faces[f].edge;
        if (e == nullptr) {
            continue;
        }
        int A = e->vert->id, B = e->next->vert->id, C = e->next->next->vert->id;
        float a, b, c;
        if (HaveAngles && 3 * f + 2 < abfAngles.Count()) {
            a = abfAngles[3 * f];
            b = abfAngles[3 * f + 1];
            c = abfAngles[3 * f + 2];
        } else {
            GetTriangleAngles(verts[A].pos, verts[B].pos, verts[C].pos, a, b, c);
        }
        float sA = sinf(a), sB = sinf(b), sC = sinf(c);
        const float m = std::fmax(sA, std::fmax(sB, sC));
        // Turns the corners cyclically, keeping the winding, until C has the largest sine. The
        // ratio below then divides by the largest value and stays at most 1. Angles of 90, 30 and
        // 60 degrees take two turns: C becomes the right angle, A the 30 degree corner, and the
        // ratio is 0.87 / 1.
        if (sC != m) {
            const float OldA = sA;
            for (int Turn = 0; Turn < (m == OldA ? 2 : 1); Turn++) {
                int t = C;
                C = B, B = A, A = t;
                float ta = c;
                c = b, b = a, a = ta;
                ta = sC;
                sC = sB, sB = sA, sA = ta;
            }
        }
        // The largest sine is 0 only when all three are, and the ratio would then be 0 / 0.
        const float Ratio = sC == 0.0f ? 1.0f : sB / sC;
        // After the turn AB lies opposite the largest sine, which makes it the longest edge when
        // the angles are those of the triangle in space.
        const float W = (verts[B].pos - verts[A].pos).Length() * RowScale * Weight[f];
        const float Cosine = float(double(Ratio) * std::cos(double(a))) * W;
        const float Sine = sA * Ratio * W;
        nlBegin(NL_ROW);
        nlCoefficient(2 * A, Cosine - W);
        nlCoefficient(2 * A + 1, -Sine);
        nlCoefficient(2 * B, -Cosine);
        nlCoefficient(2 * B + 1, Sine);
        nlCoefficient(2 * C, W);
        nlEnd(NL_ROW);
        nlBegin(NL_ROW);
        nlCoefficient(2 * A, Sine);
        nlCoefficient(2 * A + 1, Cosine - W);
        nlCoefficient(2 * B, -Sine);
        nlCoefficient(2 * B + 1, -Cosine);
        nlCoefficient(2 * C + 1, W);
        nlEnd(NL_ROW);
    }
    nlEnd(NL_MATRIX);
    nlEnd(NL_SYSTEM);
    const bool Ok = nlSolveAdvanced(nullptr, true);
    if (Ok) {
        for (int i = 0; i < numVerts; i++) {
            cVec2 &uv = verts[i].uv;
            uv = cVec2(nlGetVariable(2 * i), nlGetVariable(2 * i + 1));
            for (int k = 0; k < 2; k++) {
                // The negated range test catches NaN as well as infinities; such a coordinate
                // becomes 0 while the solve still counts as successful.
                if (!(uv[k] >= -UnwFloatMax && uv[k] <= UnwFloatMax)) {
                    uv[k] = 0;
                }
            }
        }
    }
    // Also frees the factors that the solve kept. Both outcomes reach this line, so no round
    // leaves a context behind.
    nlDeleteContext(solverContext);
    solverContext = nullptr;
    return Ok;
}

bool UnwrapCluster::ExportUV(const char *Path) const {
    comms::cMeshConatainer Mesh;
    for (int i = 0; i < numVerts; i++) {
        Mesh.Positions.Add(verts[i].pos);
        Mesh.TexCoords.Add(verts[i].uv);
    }
    using T3 = comms::cVec<int, 3>;
    for (int f = 0; f < numFaces; f++) {
        const UnwEdge *e = faces[f].edge;
        if (e == nullptr) {
            continue;
        }
        // A polygon is a leading entry with its corner count, followed by one entry per corner.
        Mesh.Polys.Add(T3{3, 0, 0});
        for (int k = 0; k < 3; k++, e = e->next) {
            // Taken from the pointer, so it does not depend on id. One index serves both lists
            // because positions and UVs were added in step.
            const int v = int(e->vert - verts.ToPtr());
            Mesh.Polys.Add(T3{v, v, -1});
        }
    }
    Mesh.Objects.Add(comms::cObject());
    Mesh.Surfaces.Add(comms::cSurface());
    return comms::cMeshIO::SaveMesh(Mesh, Path);
}
