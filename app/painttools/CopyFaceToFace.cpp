// The transfer matrices of the topological symmetry: per vertex the mean of the corner matrices of
// the paired quads around it, each turning the partner corner's frame into this corner's.
#include "app/painttools/TopoSymm.h"

#include "app/paintmesh/FlatFaces.h"
#include "app/paintmesh/PointGrid.h"
#include "app/paintmesh/PolyMesh.h"
#include "comms/core/cCoreHooks.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <new>

using comms::cMat3;
using comms::cVec3;

DynArray<cMat3, 15> CopyFaceToFace::Mat;

namespace {

// Loop corners in the order the blocks are kept: corner 0, 1, 3, 2.
constexpr int Order[4] = {0, 1, 3, 2};

cMat3 Frame(const cVec3 &a, const cVec3 &b, const cVec3 &c) {
    return cMat3(a.x, a.y, a.z, b.x, b.y, b.z, c.x, c.y, c.z);
}

void AddTo(cMat3 &a, const cMat3 &b, float s) {
    for (int r = 0; r < 3; r++) {
        for (int c = 0; c < 3; c++) {
            a.m[r][c] += s * b.m[r][c];
        }
    }
}

// The corner of a quad's unit square at (u, v), each 0 or 1.
int CornerAt(int u, int v) { return v == 0 ? u : 3 - u; }

} // namespace

// The flags that line up the partner's corners with a face's for the pair's shift s: corner i
// matches the partner's corner (s - 1 - i) mod 4.
void TopoSymmTool::ShiftFlags(int s, bool &f1, bool &f2, bool &f3) {
    switch (s & 3) {
    case 0: f1 = false, f2 = true, f3 = false; break;
    case 1: f1 = false, f2 = false, f3 = true; break;
    case 2: f1 = true, f2 = false, f3 = false; break;
    default: f1 = true, f2 = true, f3 = true; break;
    }
}

void CopyFaceToFace::Clear() { Mat.Free(); }

namespace {

// CreateFaceTransform over given scratch positions and normals, into the given outputs; safe on
// worker threads.
bool CornerMatrices(const std::vector<cVec3> &AvgPos, const std::vector<cVec3> &AvgN, int a, int b, bool f1, bool f2,
                    bool f3, cMat3 Coef[4], unsigned int Verts[4], bool Valid[4]) {
    PolyMesh &M = PMS;
    unsigned int Ea[8], Eb[8];
    if (a < 0 || b < 0 || FaceCornerEntries(M, unsigned(a), Ea, 8) < 4 || FaceCornerEntries(M, unsigned(b), Eb, 8) < 4) {
        return false;
    }
    static constexpr int U[4] = {0, 1, 1, 0}, V[4] = {0, 0, 1, 1};
    cVec3 NA[4], NB[4], PA[4], PB[4];
    for (int i = 0; i < 4; i++) {
        // The partner of a's corner: its place on the unit square exchanged and mirrored as the
        // flags say.
        int u = U[Order[i]], v = V[Order[i]];
        if (f3) {
            std::swap(u, v);
        }
        u = f1 ? 1 - u : u;
        v = f2 ? 1 - v : v;
        const unsigned int ca = Ea[Order[i]], cb = Eb[CornerAt(u, v)];
        if (ca >= unsigned(M.Corners.Count()) || cb >= unsigned(M.Corners.Count())) {
            return false;
        }
        const VertexUV &A = M.Corners[int(ca)], &B = M.Corners[int(cb)];
        const auto Pos = [&](unsigned int p) { return p < AvgPos.size() ? AvgPos[p] : cVec3(0, 0, 0); };
        const auto Nrm = [&](unsigned int n) { return n < AvgN.size() ? AvgN[n] : cVec3(0, 0, 0); };
        NA[i] = Nrm(A.NormalIndex);
        NB[i] = Nrm(B.NormalIndex);
        PA[i] = Pos(A.PosIndex);
        PB[i] = Pos(B.PosIndex);
        Verts[i] = A.PosIndex;
    }
    for (int j = 0; j < 4; j++) {
        const int prev = (j + 3) % 4, next = (j + 1) % 4;
        const cMat3 FA = Frame(NA[j], PA[prev] - PA[j], PA[next] - PA[j]);
        const cMat3 FB = Frame(NB[j], PB[prev] - PB[j], PB[next] - PB[j]);
        // A zero normal or collinear edges: rounding alone would let the frame invert.
        const float Size = NB[j].Length() * (PB[prev] - PB[j]).Length() * (PB[next] - PB[j]).Length();
        cMat3 Inv;
        Valid[j] = std::fabs(FB.Determinant()) > 1e-6f * Size && cMat3::Invert(FB, &Inv);
        Coef[j] = Valid[j] ? cMat3::Mul(Inv, FA) : cMat3::Zero;
    }
    return true;
}


} // namespace

bool CopyFaceToFace::CreateFaceTransform(int a, int b, bool f1, bool f2, bool f3) {
    return CornerMatrices(AvgPos, AvgN, a, b, f1, f2, f3, Coef, Verts, Valid);
}

void CopyFaceToFace::Check() {
    PolyMesh &M = PMS;
    const int NumPos = M.Positions.Count();
    if (Mat.Count() == NumPos) {
        return;
    }
    try {
        Rebuild(M);
    } catch (const std::bad_alloc &) {
        comms::CoreError("Topological symmetry: out of memory for %d transfer matrices", NumPos);
        Mat.Free();
    }
}

namespace {

// Faces are worked on in blocks: each block's results are made on the workers and then added up
// in face order, so that the sums do not depend on the thread count and the buffers stay small.
constexpr int Block = 16384;

template <class Work> void InBlocks(int NumFaces, const Work &Fn) {
    for (int First = 0; First < NumFaces; First += Block) {
        const int Last = std::min(NumFaces, First + Block);
        Fn(First, Last);
    }
}

} // namespace

void CopyFaceToFace::Rebuild(PolyMesh &M) {
    const int NumPos = M.Positions.Count();
    const int NumFaces = M.Faces.Count();
    const int NumCorners = M.Corners.Count();
    HoldFaceLists Held(M);
    Held.Take();
    CopyFaceToFace C;
    C.AvgPos.assign(size_t(NumPos), cVec3(0, 0, 0));
    std::vector<int> Count(size_t(NumPos), 0);

    // Corner positions: the surface at each quad corner as the base layer and the current layer
    // place it (the base layer's records are positions).
    static constexpr float U[4] = {0, 1, 1, 0}, V[4] = {0, 0, 1, 1};
    const int Layer = M.CurrLayer;
    struct CornerPos {
        unsigned int Vertex[4];
        cVec3 P[4];
    };
    std::vector<CornerPos> Part(size_t(std::min(NumFaces, Block)));
    InBlocks(NumFaces, [&](int First, int Last) {
        tbb::parallel_for(tbb::blocked_range<int>(First, Last, 256), [&](const tbb::blocked_range<int> &r) {
            for (int f = r.begin(); f != r.end(); f++) {
                CornerPos &o = Part[size_t(f - First)];
                unsigned int e[6];
                const bool Quad = M.Faces[f].Points != nullptr && FaceCornerEntries(M, unsigned(f), e, 6) == 5;
                for (int k = 0; k < 4; k++) {
                    o.Vertex[k] = ~0u;
                    if (!Quad || e[k] >= unsigned(NumCorners) || M.Corners[int(e[k])].PosIndex >= unsigned(NumPos)) {
                        continue;
                    }
                    o.Vertex[k] = M.Corners[int(e[k])].PosIndex;
                    o.P[k] = M.GetInterpLayerPointPos(f, U[k], V[k], 0);
                    if (Layer != 0) {
                        o.P[k] += M.GetInterpLayerPointPos(f, U[k], V[k], Layer);
                    }
                }
            }
        });
        for (int f = First; f < Last; f++) {
            const CornerPos &o = Part[size_t(f - First)];
            for (int k = 0; k < 4; k++) {
                if (o.Vertex[k] != ~0u) {
                    C.AvgPos[o.Vertex[k]] += o.P[k];
                    Count[o.Vertex[k]]++;
                }
            }
        }
    });
    for (int v = 0; v < NumPos; v++) {
        if (Count[size_t(v)] > 0) {
            C.AvgPos[size_t(v)] /= float(Count[size_t(v)]);
        }
    }

    // Corner normals from the averaged positions, summed per normal slot.
    C.AvgN.assign(size_t(M.Normals.Count()), cVec3(0, 0, 0));
    DynArray<unsigned int> Ring;
    for (int f = 0; f < NumFaces; f++) {
        Ring.Clear();
        const int n = M.GetFaceVerts(unsigned(f), Ring);
        for (int k = 0; k < n; k++) {
            const unsigned int c[3] = {Ring[(k + n - 1) % n], Ring[k], Ring[(k + 1) % n]};
            if (c[0] >= unsigned(NumCorners) || c[1] >= unsigned(NumCorners) || c[2] >= unsigned(NumCorners)) {
                continue;
            }
            cVec3 p[3];
            for (int i = 0; i < 3; i++) {
                const unsigned int v = M.Corners[int(c[i])].PosIndex;
                p[i] = v < unsigned(NumPos) ? C.AvgPos[v] : cVec3(0, 0, 0);
            }
            const unsigned int Slot = M.Corners[int(c[1])].NormalIndex;
            if (Slot < C.AvgN.size()) {
                C.AvgN[Slot] -= cVec3::Cross(p[0] - p[1], p[2] - p[1]);
            }
        }
    }
    for (cVec3 &n : C.AvgN) {
        n.Normalize();
    }

    Mat.Clear();
    if (!Mat.CheckExact(NumPos) || Mat.AddUnset(NumPos) == nullptr) {
        comms::CoreError("Topological symmetry: out of memory for %d transfer matrices", NumPos);
        Mat.Free();
        return;
    }
    for (int v = 0; v < NumPos; v++) {
        Mat[v] = cMat3::Zero;
        Count[size_t(v)] = 0;
    }
    struct FaceMats {
        cMat3 Coef[4];
        unsigned int Verts[4];
        bool Valid[4];
    };
    std::vector<FaceMats> Mats(size_t(std::min(NumFaces, Block)));
    std::vector<FaceToFace> Pairs(Mats.size());
    InBlocks(NumFaces, [&](int First, int Last) {
        // The table is read here, not on the workers: it is for one thread at a time.
        for (int f = First; f < Last; f++) {
            const FaceToFace *E = TopoSymmTool::SymmMap.get(unsigned(f));
            Pairs[size_t(f - First)] = E != nullptr ? *E : FaceToFace{-1, 0, 0};
        }
        tbb::parallel_for(tbb::blocked_range<int>(First, Last, 256), [&](const tbb::blocked_range<int> &r) {
            for (int f = r.begin(); f != r.end(); f++) {
                FaceMats &o = Mats[size_t(f - First)];
                const FaceToFace &E = Pairs[size_t(f - First)];
                bool f1, f2, f3;
                TopoSymmTool::ShiftFlags(E.shift, f1, f2, f3);
                if (E.face < 0 || !CornerMatrices(C.AvgPos, C.AvgN, f, E.face, f1, f2, f3, o.Coef, o.Verts, o.Valid)) {
                    o.Valid[0] = o.Valid[1] = o.Valid[2] = o.Valid[3] = false;
                }
            }
        });
        for (int f = First; f < Last; f++) {
            const FaceMats &o = Mats[size_t(f - First)];
            for (int i = 0; i < 4; i++) {
                if (o.Valid[i] && o.Verts[i] < unsigned(NumPos)) {
                    AddTo(Mat[int(o.Verts[i])], o.Coef[i], 1.0f);
                    Count[o.Verts[i]]++;
                }
            }
        }
    });
    for (int v = 0; v < NumPos; v++) {
        if (Count[size_t(v)] > 1) {
            cMat3 &a = Mat[v];
            const float s = 1.0f / float(Count[size_t(v)]);
            for (int r = 0; r < 3; r++) {
                for (int c = 0; c < 3; c++) {
                    a.m[r][c] *= s;
                }
            }
        }
    }
}

bool CopyFaceToFace::Create(int Face) {
    Check();
    PolyMesh &M = PMS;
    unsigned int e[8];
    if (Face < 0 || FaceCornerEntries(M, unsigned(Face), e, 8) < 4) {
        return false;
    }
    for (int k = 0; k < 4; k++) {
        const unsigned int c = e[Order[k]];
        if (c >= unsigned(M.Corners.Count()) || M.Corners[int(c)].PosIndex >= unsigned(Mat.Count())) {
            return false;
        }
        Verts[k] = M.Corners[int(c)].PosIndex;
        Coef[k] = Mat[int(Verts[k])];
    }
    AddTo(Coef[1], Coef[0], -1.0f);
    AddTo(Coef[2], Coef[0], -1.0f);
    AddTo(Coef[3], Coef[0], -1.0f);
    AddTo(Coef[3], Coef[1], -1.0f);
    AddTo(Coef[3], Coef[2], -1.0f);
    return true;
}

cMat3 CopyFaceToFace::GetTransform(float u, float v) const {
    cMat3 r = Coef[0];
    AddTo(r, Coef[1], u);
    AddTo(r, Coef[2], v);
    AddTo(r, Coef[3], u * v);
    return r;
}
