// The face correspondence of the topological symmetry: the seed pair, the breadth-first walk over
// the neighbour slots and the corner shifts; and the hooks through which the stroke and the
// paint mesh reach this folder.
#include "app/painttools/TopoSymm.h"

#include "app/paintmesh/FlatFaces.h"
#include "app/paintmesh/PaintMeshServices.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/tools/ToolServices.h"
#include "app/ui/TextManager.h"
#include "comms/platform/cLog.h"

#include <algorithm>

DynArray<TopoSymmPick, 15> TopoSymmTool::Picks;
uni_hash<FaceToFace, unsigned int, 1470993, 512> TopoSymmTool::SymmMap;
DynArray<int, 15> TopoSymmTool::Order1;
DynArray<int, 15> TopoSymmTool::Order2;
uni_hash<int, unsigned int, 1470993, 512> TopoSymmTool::Dual;
DynArray<unsigned int, 15> TopoSymmTool::ParentFace;
int TopoSymmTool::PairLimit = 2000000;

namespace {

// A face's corner loop as position indices, the first repeated at the end; empty when a corner
// names no corner record.
struct Loop {
    std::vector<unsigned int> v;
    int size() const { return int(v.size()); }
    int m() const { return int(v.size()) - 1; }
};

void ReadLoop(PolyMesh &M, int Face, Loop &L) {
    L.v.clear();
    if (Face < 0 || Face >= M.Faces.Count()) {
        return;
    }
    FaceScan c(M, unsigned(Face));
    while (const unsigned int *e = c.next()) {
        if (*e >= unsigned(M.Corners.Count())) {
            L.v.clear();
            return;
        }
        L.v.push_back(M.Corners[int(*e)].PosIndex);
    }
    if (L.v.size() < 2) {
        L.v.clear();
    }
}

bool SameEdge(unsigned int a, unsigned int b, unsigned int p, unsigned int q) {
    return (a == p && b == q) || (a == q && b == p);
}

int Mod(int a, int m) {
    const int r = a % m;
    return r < 0 ? r + m : r;
}

// The neighbour across the edge from corner X - 1 to corner X: the slots hold the edges 0-1,
// 2-3, 3-0 and 1-2; a triangle's edge 2-0 is its second slot.
int NeighbourAcross(const FaceInfo &F, int Size, int X) {
    static const int Slot[4] = {2, 0, 3, 1};
    const int s = Size == 4 && X == 0 ? 1 : Slot[X & 3];
    return F.Neighbours[s];
}

bool CarriesPaint(const FaceInfo &F) { return F.Points != nullptr || F.TexelList != nullptr; }

} // namespace

int TopoSymmTool::GetOppositeFace(int Face, unsigned int p, unsigned int q) {
    const DWORDS2 Key{std::min(p, q), std::max(p, q)};
    hash_context c;
    PMS.EdgeFaces.start_scan(Key, c);
    while (const unsigned int *f = PMS.EdgeFaces.next(c)) {
        if (int(*f) != Face) {
            return int(*f);
        }
    }
    return -1;
}

int TopoSymmTool::GetRelativeShift(int a, int b, bool) {
    Loop A, B;
    ReadLoop(PMS, a, A);
    ReadLoop(PMS, b, B);
    const int m = A.m();
    if (m <= 0 || B.m() <= 0) {
        return 0;
    }
    for (int k = 1; k <= m; k++) {
        if (GetOppositeFace(a, A.v[k], A.v[k - 1]) != b) {
            continue;
        }
        for (int l = 1; l <= B.m(); l++) {
            if (B.v[l] == A.v[k - 1] && B.v[l - 1] == A.v[k]) {
                return (k + l) % m;
            }
        }
    }
    return 0;
}

namespace {

int ShiftIndirect(const Loop &A, const Loop &B, unsigned int a1, unsigned int a2, unsigned int b1,
                  unsigned int b2) {
    const int m = A.m();
    if (m <= 0) {
        return 0;
    }
    for (int k = 1; k <= m; k++) {
        if (!SameEdge(A.v[k - 1], A.v[k], a1, a2)) {
            continue;
        }
        for (int n = 1; n <= B.m(); n++) {
            if (SameEdge(B.v[n - 1], B.v[n], b1, b2)) {
                return (k + n) % m;
            }
        }
    }
    return 0;
}

} // namespace

int TopoSymmTool::GetRelativeShiftIndirect(int a, int b, unsigned int a1, unsigned int a2, unsigned int b1,
                                           unsigned int b2) {
    Loop A, B;
    ReadLoop(PMS, a, A);
    ReadLoop(PMS, b, B);
    return ShiftIndirect(A, B, a1, a2, b1, b2);
}

void TopoSymmTool::CreateParentList(PolyMesh &Mesh, DynArray<unsigned int> &List) { ::CreateParentList(Mesh, List); }

int TopoSymmTool::GetNSrcFaces() {
    for (int f = PMS.Faces.Count() - 1; f >= 0; f--) {
        if (PMS.FaceCorners.get(unsigned(f)) != nullptr) {
            return f + 1;
        }
    }
    return 0;
}

void TopoSymmTool::CreateFaceToFaceList() {
    PolyMesh &M = PMS;
    if (ParentFace.Count() == 0) {
        CreateParentList(M, ParentFace);
        if (M.SubdWeightList.Count() != 0) {
            return;
        }
    }
    SymmMap.reset();
    Order1.Clear();
    Order2.Clear();
    Dual.reset();

    const int NumFaces = M.Faces.Count();
    int A = -1, B = -1;
    for (int f = 0; f < NumFaces && (A < 0 || B < 0); f++) {
        if (!CarriesPaint(M.Faces[f])) {
            continue;
        }
        for (int k = 0; k < Picks.Count(); k++) {
            if (A < 0 && Picks[k].first == f) {
                A = f;
            }
            if (B < 0 && Picks[k].second == f) {
                B = f;
            }
        }
    }
    Loop LA, LB;
    ReadLoop(M, A, LA);
    ReadLoop(M, B, LB);
    const bool Seed = A >= 0 && B >= 0 && A != B && LA.m() > 0 && LB.m() > 0;
    if (Seed) {
        const int s = GetRelativeShift(A, B, false);
        SymmMap.add_quick(unsigned(A), FaceToFace{B, s, LB.m()});
        SymmMap.add_quick(unsigned(B), FaceToFace{A, s, LB.m()});
        Order1.Add(A);
        Order2.Add(B);
    }
    PairLimit++;
    if (!Seed) {
        return;
    }

    // Whether a face is paired, beside SymmMap, so that the walk asks the table only for the
    // pairs it visits.
    std::vector<char> Paired(size_t(NumFaces), 0);
    Paired[size_t(A)] = Paired[size_t(B)] = 1;
    HoldFaceLists Held(M);
    Held.Take();
    Loop LP, LQ, LY, LZ;
    for (int n = 0; n < Order1.Count(); n++) {
        const int P = Order1[n], Q = Order2[n];
        const FaceToFace *E = SymmMap.get(unsigned(P));
        if (E == nullptr || SymmMap.get(unsigned(Q)) == nullptr || E->count <= 0) {
            continue;
        }
        const int s = E->shift, c = E->count;
        ReadLoop(M, P, LP);
        ReadLoop(M, Q, LQ);
        const int U = LP.size();
        if (U < 3 || LQ.size() < 3) {
            continue;
        }
        for (int X = 0; X < 4; X++) {
            const int j = Mod(c + s - X, c);
            const int Y = NeighbourAcross(M.Faces[P], U, X);
            const int Z = NeighbourAcross(M.Faces[Q], LQ.size(), j);
            if (Y < 0 || Z < 0 || Y >= NumFaces || Z >= NumFaces || Y == Z || Paired[size_t(Y)] ||
                Paired[size_t(Z)]) {
                continue;
            }
            const int pa = (U - 2 + X) % (U - 1), pb = X;
            const int qa = (j + U - 2) % (U - 1), qb = j;
            if (pb >= U || qa >= LQ.size() || qb >= LQ.size()) {
                continue;
            }
            ReadLoop(M, Y, LY);
            ReadLoop(M, Z, LZ);
            if (LY.m() <= 0 || LZ.m() <= 0) {
                continue;
            }
            const int s2 = ShiftIndirect(LY, LZ, LP.v[size_t(pa)], LP.v[size_t(pb)], LQ.v[size_t(qa)],
                                         LQ.v[size_t(qb)]);
            if (SymmMap.add_quick(unsigned(Y), FaceToFace{Z, s2, LZ.m()}) == nullptr ||
                SymmMap.add_quick(unsigned(Z), FaceToFace{Y, s2, LZ.m()}) == nullptr || Order1.Add(Y) < 0 ||
                Order2.Add(Z) < 0) {
                comms::cLog::Warning("Topological symmetry: out of memory after %d pairs", Order1.Count());
                return;
            }
            Paired[size_t(Y)] = Paired[size_t(Z)] = 1;
            Dual.add_quick(unsigned(Y), 0);
            Dual.add_quick(unsigned(Z), 1);
            if (Order1.Count() > PairLimit) {
                return;
            }
        }
    }
    Held.Drop();
    cTool_Services::ShowFloatingWarning(TextManager::GetText("SYMM_SUCCESS"), 800);
    CopyFaceToFace::Clear();
    CopyFaceToFace::Check();
}

namespace {

// The transform the stroke's mirror copy builds from its pick and then uses.
SymmTransform StrokeTransform;

} // namespace

void TopoSymm_InstallHooks() {
    cTool_Services::SymmCreateFromPick = [] { return StrokeTransform.CreateFromPick(); };
    cTool_Services::SymmGetRotation = [](const comms::cVec3 &P) { return StrokeTransform.GetRotation(P); };
    cTool_Services::SymmTransformPt = [](const comms::cVec3 &P) { return StrokeTransform.TransformPt(P); };
    cTool_Services::SymmTransformVec = [](const comms::cVec3 &P, const comms::cVec3 &V) {
        return StrokeTransform.TransformVec(P, V);
    };
    cPaintMesh_Services::CopyFaceToFace_Clear = CopyFaceToFace::Clear;
}
