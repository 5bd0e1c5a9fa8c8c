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
#include <new>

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
int NeighbourAcross(const int32_t *Neighbours, int Size, int X) {
    static const int Slot[4] = {2, 0, 3, 1};
    const int s = Size == 4 && X == 0 ? 1 : Slot[X & 3];
    return Neighbours[s];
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

// A and B are closed loops of nA and nB entries.
int ShiftIndirect(const unsigned int *A, int nA, const unsigned int *B, int nB, unsigned int a1, unsigned int a2,
                  unsigned int b1, unsigned int b2) {
    const int m = nA - 1;
    if (m <= 0) {
        return 0;
    }
    for (int k = 1; k <= m; k++) {
        if (!SameEdge(A[k - 1], A[k], a1, a2)) {
            continue;
        }
        for (int n = 1; n < nB; n++) {
            if (SameEdge(B[n - 1], B[n], b1, b2)) {
                return (k + n) % m;
            }
        }
    }
    return 0;
}

// Every face's corner loop as position indices and its neighbour slots, read once for the walk
// into one record per face: at a million faces each loop read through the corner table, and each
// face record, costs several cache misses.
class MeshLoops {
public:
    explicit MeshLoops(PolyMesh &M) {
        FlatFaces Lists;
        ReadAllFaces(M, Lists);
        const unsigned int NumCorners = unsigned(M.Corners.Count());
        const size_t NumFaces = Lists.Start.size() > 0 ? Lists.Start.size() - 1 : 0;
        Recs.resize(NumFaces);
        for (size_t f = 0; f < NumFaces; f++) {
            Rec &r = Recs[f];
            const unsigned int First = Lists.Start[f], n = Lists.Start[f + 1] - First;
            unsigned int *To = r.v;
            if (n > 5) {
                r.v[0] = unsigned(Long.size());
                Long.resize(Long.size() + n);
                To = Long.data() + r.v[0];
            }
            r.n = n >= 2 ? n : 0;
            for (unsigned int i = 0; i < n; i++) {
                const unsigned int c = Lists.Corner[First + i];
                r.n = c < NumCorners ? r.n : 0;
                To[i] = c < NumCorners ? M.Corners[int(c)].PosIndex : 0;
            }
            for (int k = 0; k < 4; k++) {
                r.nb[k] = M.Faces[int(f)].Neighbours[k];
            }
        }
    }
    // The loop of face f and its length (0 for a face without a usable loop).
    const unsigned int *Of(int f, int &n) const {
        if (f < 0 || size_t(f) >= Recs.size()) {
            n = 0;
            return nullptr;
        }
        const Rec &r = Recs[size_t(f)];
        n = int(r.n);
        return r.n > 5 ? Long.data() + r.v[0] : r.v;
    }
    const int32_t *Neighbours(int f) const { return Recs[size_t(f)].nb; }
    void Prefetch(int f) const { __builtin_prefetch(&Recs[size_t(f)]); }

private:
    struct Rec {
        unsigned int n;
        unsigned int v[5]; // a longer loop: v[0] is its place in Long
        int32_t nb[4];
    };
    std::vector<Rec> Recs;
    std::vector<unsigned int> Long;
};

} // namespace

int TopoSymmTool::GetRelativeShiftIndirect(int a, int b, unsigned int a1, unsigned int a2, unsigned int b1,
                                           unsigned int b2) {
    Loop A, B;
    ReadLoop(PMS, a, A);
    ReadLoop(PMS, b, B);
    return ShiftIndirect(A.v.data(), A.size(), B.v.data(), B.size(), a1, a2, b1, b2);
}

void TopoSymmTool::CreateParentList(PolyMesh &Mesh, DynArray<unsigned int> &List) {
    // Weights of 0 or 1 and repeated pairs would make a vertex look as if it came from more coarse
    // corners than it does.
    cPaintMesh_Services::TestSubW();
    ::CreateParentList(Mesh, List);
}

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
    // The tables keep their blocks: a rebuild after every pick would map them afresh otherwise.
    SymmMap.fast_reset();
    Order1.Clear();
    Order2.Clear();
    Dual.fast_reset();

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
    const FaceToFace SeedPair{B, Seed ? GetRelativeShift(A, B, false) : 0, LB.m()};
    if (Seed) {
        SymmMap.add_quick(unsigned(A), SeedPair);
        SymmMap.add_quick(unsigned(B), FaceToFace{A, SeedPair.shift, SeedPair.count});
        Order1.Add(A);
        Order2.Add(B);
    }
    PairLimit++;
    if (!Seed) {
        return;
    }

    try {
        // Whether a face is paired, and each pair's record, beside SymmMap, so that the walk reads the
        // tables it fills no more.
        std::vector<char> Paired(size_t(NumFaces), 0);
        Paired[size_t(A)] = Paired[size_t(B)] = 1;
        std::vector<FaceToFace> Found;
        Found.reserve(size_t(NumFaces) / 2 + 1);
        Found.push_back(SeedPair);
        const MeshLoops Loops(M);
        for (int n = 0; n < Order1.Count(); n++) {
            const int P = Order1[n], Q = Order2[n];
            // The pairs a few places on were found long ago: their records have left the cache.
            if (n + 8 < Order1.Count()) {
                Loops.Prefetch(Order1[n + 8]);
                Loops.Prefetch(Order2[n + 8]);
            }
            const int s = Found[size_t(n)].shift, c = Found[size_t(n)].count;
            int U, V;
            const unsigned int *LP = Loops.Of(P, U), *LQ = Loops.Of(Q, V);
            if (c <= 0 || U < 3 || V < 3) {
                continue;
            }
            for (int X = 0; X < 4; X++) {
                const int j = Mod(c + s - X, c);
                const int Y = NeighbourAcross(Loops.Neighbours(P), U, X);
                const int Z = NeighbourAcross(Loops.Neighbours(Q), V, j);
                if (Y < 0 || Z < 0 || Y >= NumFaces || Z >= NumFaces || Y == Z || Paired[size_t(Y)] ||
                    Paired[size_t(Z)]) {
                    continue;
                }
                const int pa = (U - 2 + X) % (U - 1), pb = X;
                const int qa = (j + U - 2) % (U - 1), qb = j;
                SymmMap.prefetch(unsigned(Y));
                SymmMap.prefetch(unsigned(Z));
                Dual.prefetch(unsigned(Y));
                Dual.prefetch(unsigned(Z));
                int nY, nZ;
                const unsigned int *LY = Loops.Of(Y, nY), *LZ = Loops.Of(Z, nZ);
                if (pb >= U || qa >= V || qb >= V || nY < 2 || nZ < 2) {
                    continue;
                }
                const FaceToFace E{Z, ShiftIndirect(LY, nY, LZ, nZ, LP[pa], LP[pb], LQ[qa], LQ[qb]), nZ - 1};
                if (SymmMap.add_quick(unsigned(Y), E) == nullptr ||
                    SymmMap.add_quick(unsigned(Z), FaceToFace{Y, E.shift, E.count}) == nullptr || Order1.Add(Y) < 0 ||
                    Order2.Add(Z) < 0 || Dual.add_quick(unsigned(Y), 0) == nullptr ||
                    Dual.add_quick(unsigned(Z), 1) == nullptr) {
                    comms::cLog::Warning("Topological symmetry: out of memory after %d pairs", Order1.Count());
                    return;
                }
                Found.push_back(E);
                Paired[size_t(Y)] = Paired[size_t(Z)] = 1;
                if (Order1.Count() > PairLimit) {
                    return;
                }
            }
        }
    } catch (const std::bad_alloc &) {
        comms::cLog::Warning("Topological symmetry: out of memory after %d pairs", Order1.Count());
        return;
    }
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
