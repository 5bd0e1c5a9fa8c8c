// Vertex normals, the grids' normals, smoothing groups, softening, the length field and the
// curved edges of the paint mesh.
#include "app/core/uni_hash.h"
#include "app/paintmesh/FaceWork.h"
#include "app/paintmesh/FlatFaces.h"
#include "app/paintmesh/PointGrid.h"
#include "app/paintmesh/PolyMesh.h"
#include "comms/core/cCoreHooks.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <new>

using comms::cVec2;
using comms::cVec3;

namespace {

cVec3 Bilinear(const cVec3 &c0, const cVec3 &c1, const cVec3 &c2, const cVec3 &c3, float u, float v) {
    return c0 + (c1 - c0) * u + (c3 - c0) * v + (c0 + c2 - c1 - c3) * (u * v);
}

// The face's corners without the closing entry into Vs (emptied first); their number, or 0 when
// the face has none or names a corner or position that does not exist.
int CheckedFaceVerts(PolyMesh &m, unsigned int Face, DynArray<unsigned int> &Vs) {
    Vs.Clear();
    const int n = m.GetFaceVerts(Face, Vs);
    for (int i = 0; i < n; i++) {
        if (Vs[i] >= unsigned(m.Corners.Count()) || m.Corners[int(Vs[i])].PosIndex >= unsigned(m.Positions.Count())) {
            return 0;
        }
    }
    return n;
}

DWORDS2 EdgeOf(unsigned int a, unsigned int b) { return a < b ? DWORDS2{a, b} : DWORDS2{b, a}; }

// One face corner while the smoothing groups are rebuilt.
struct NormalTemp {
    cVec3 N;
    float Area;
    cVec2 UV;
    cVec2 UV0;
    int Face;
    int Slot;
    int NewCorner;
    int NewNormal;
    int Group;
    uint8_t Mirrored;
};

// The side k (0..3) of the face whose ends are positions a and b; Forward when it runs a to b.
// False when the first face of the edge has no such side among its first four.
bool FindSide(PolyMesh &m, int a, int b, int &Face, int &Side, bool &Forward) {
    unsigned int *f = m.EdgeFaces.get(EdgeOf(unsigned(a), unsigned(b)), 0);
    if (f == nullptr) {
        return false;
    }
    unsigned int e[5];
    const int n = std::min(FaceCornerEntries(m, *f, e, 5), 5);
    for (int k = 0; k + 1 < n && k < 4; k++) {
        if (e[k] >= unsigned(m.Corners.Count()) || e[k + 1] >= unsigned(m.Corners.Count())) {
            return false;
        }
        const int pa = int(m.Corners[int(e[k])].PosIndex), pb = int(m.Corners[int(e[k + 1])].PosIndex);
        if ((pa == a && pb == b) || (pa == b && pb == a)) {
            Face = int(*f);
            Side = k;
            Forward = pa == a;
            return true;
        }
    }
    return false;
}

// Face parameters of side k at t measured from the side's first corner.
cVec2 SideParam(int k, float t) {
    switch (k) {
    case 0:
        return cVec2(t, 0.0f);
    case 1:
        return cVec2(1.0f, t);
    case 2:
        return cVec2(1.0f - t, 1.0f);
    default:
        return cVec2(0.0f, 1.0f - t);
    }
}

// Below this many faces the sum into the normals is one walk on the calling thread.
constexpr size_t NormalSumOnWorkers = 8192;

// Fn(n) for the normal n of each corner of face f, in corner order, where n is below N.
template <class Fn> void EachNormalOf(PolyMesh &Mesh, const FlatFaces &Fs, size_t f, int N, const Fn &Do) {
    const unsigned int *c = Fs.Corner.data() + Fs.Start[f];
    const int m = int(Fs.Start[f + 1] - Fs.Start[f]) - 1;
    for (int i = 0; i < m; i++) {
        const unsigned int n = Mesh.Corners[int(c[i])].NormalIndex;
        if (n < unsigned(N)) {
            Do(n);
        }
    }
}

// Sum[n] -= Term(f) for every corner of every face f with Valid(f) whose normal n is below N,
// in face order, then corner order, as one walk would take them, on the workers. The terms are
// filed by block of faces under the range of normals they go to, ranges first, so that a range's
// terms lie in one stretch in walk order; each range is then summed by one worker. False, Sum
// untouched, when there is no room for the terms: the caller walks instead.
template <class ValidFn, class TermFn>
bool SumInFaceOrder(PolyMesh &Mesh, const FlatFaces &Fs, int N, const ValidFn &Valid, const TermFn &Term,
                    PassArray<cVec3> &Sum) {
    const size_t F = Fs.Start.empty() ? 0 : Fs.Start.size() - 1;
    if (N <= 0 || F == 0) {
        return true;
    }
    constexpr size_t Ranges = 64;
    const size_t Blocks = std::min<size_t>(256, (F + 4095) / 4096);
    const size_t PerBlock = (F + Blocks - 1) / Blocks;
    const unsigned int Width = unsigned((size_t(N) + Ranges - 1) / Ranges);
    // Fn(Range, n, f) for each term of the faces of block b, in walk order.
    auto EachTerm = [&](size_t b, auto &&Fn) {
        const size_t End = std::min(F, (b + 1) * PerBlock);
        for (size_t f = b * PerBlock; f < End; f++) {
            if (Valid(f)) {
                EachNormalOf(Mesh, Fs, f, N, [&](unsigned int n) { Fn(n / Width, n, unsigned(f)); });
            }
        }
    };
    struct FiledTerm {
        FiledTerm() {}
        unsigned int n, f;
    };
    // At[r * Blocks + b]: where range r's terms of block b start.
    std::vector<size_t> At;
    PassArray<FiledTerm> Terms;
    try {
        At.assign(Ranges * Blocks + 1, 0);
    } catch (const std::bad_alloc &) {
        return false;
    }
    tbb::parallel_for(tbb::blocked_range<size_t>(0, Blocks, 1), [&](const tbb::blocked_range<size_t> &r) {
        for (size_t b = r.begin(); b != r.end(); b++) {
            EachTerm(b, [&](unsigned int Range, unsigned int, unsigned int) { At[Range * Blocks + b + 1]++; });
        }
    });
    for (size_t i = 0; i < Ranges * Blocks; i++) {
        At[i + 1] += At[i];
    }
    try {
        Terms.resize(At.back());
    } catch (const std::bad_alloc &) {
        return false;
    }
    tbb::parallel_for(tbb::blocked_range<size_t>(0, Blocks, 1), [&](const tbb::blocked_range<size_t> &r) {
        for (size_t b = r.begin(); b != r.end(); b++) {
            size_t Next[Ranges];
            for (size_t k = 0; k < Ranges; k++) {
                Next[k] = At[k * Blocks + b];
            }
            EachTerm(b, [&](unsigned int Range, unsigned int n, unsigned int f) {
                FiledTerm &t = Terms[Next[Range]++];
                t.n = n;
                t.f = f;
            });
        }
    });
    tbb::parallel_for(tbb::blocked_range<size_t>(0, Ranges, 1), [&](const tbb::blocked_range<size_t> &r) {
        for (size_t k = r.begin(); k != r.end(); k++) {
            for (size_t i = At[k * Blocks], End = At[(k + 1) * Blocks]; i < End; i++) {
                Sum[Terms[i].n] -= Term(Terms[i].f);
            }
        }
    });
    return true;
}

} // namespace

void PolyMesh::CalcNormals() {
    // The flat lists come from the heap: without room for them the normals stay as they were.
    try {
        if (const FlatFaces *Held = AllHeldLists(*this)) {
            ::CalcNormals(*this, *Held);
            return;
        }
        FlatFaces Fs;
        ReadAllFaces(*this, Fs);
        ::CalcNormals(*this, Fs);
    } catch (const std::bad_alloc &) {
        comms::CoreError("Out of memory computing vertex normals; they are kept");
    }
}

void CalcNormals(PolyMesh &Mesh, const FlatFaces &Fs) {
    const int N = Mesh.Normals.Count();
    const size_t F = Fs.Start.empty() ? 0 : Fs.Start.size() - 1;
    // Each face's sum of corner crosses, found on the workers (faces only read the mesh); a face
    // naming a corner or position that does not exist adds nothing.
    // Left unset when made: the workers write every face's sum before it is read.
    struct FaceSum {
        FaceSum() {}
        FaceSum(const cVec3 &s, int v) : S(s), Valid(v) {}
        cVec3 S;
        int Valid;
    };
    PassArray<FaceSum> Face(F);
    tbb::parallel_for(tbb::blocked_range<size_t>(0, F, 4096), [&](const tbb::blocked_range<size_t> &r) {
        for (size_t f = r.begin(); f != r.end(); f++) {
            // The corners without the closing entry.
            const unsigned int *c = Fs.Corner.data() + Fs.Start[f];
            const int Entries = int(Fs.Start[f + 1] - Fs.Start[f]);
            const int m = Entries > 0 ? Entries - 1 : 0;
            bool Valid = m > 0;
            for (int i = 0; i < m && Valid; i++) {
                Valid = c[i] < unsigned(Mesh.Corners.Count()) &&
                        Mesh.Corners[int(c[i])].PosIndex < unsigned(Mesh.Positions.Count());
            }
            cVec3 S = cVec3::Zero;
            if (Valid) {
                auto P = [&](int i) { return Mesh.Positions[int(Mesh.Corners[int(c[(i + m) % m])].PosIndex)].Pos; };
                for (int i = 0; i < m; i++) {
                    S += cVec3::Cross(P(i - 1) - P(i), P(i + 1) - P(i));
                }
            }
            Face[f] = FaceSum{S, Valid};
        }
    });
    // Every normal adds its terms in face order, then corner order, whatever the threads did: a
    // float sum depends on its order.
    PassArray<cVec3> Sum(size_t(N), cVec3::Zero);
    if (F < NormalSumOnWorkers || !SumInFaceOrder(Mesh, Fs, N, [&](size_t f) { return Face[f].Valid != 0; },
                                                  [&](size_t f) { return Face[f].S; }, Sum)) {
        for (size_t f = 0; f < F; f++) {
            if (Face[f].Valid) {
                EachNormalOf(Mesh, Fs, f, N, [&](unsigned int n) { Sum[n] -= Face[f].S; });
            }
        }
    }
    tbb::parallel_for(tbb::blocked_range<int>(0, N, 16384), [&](const tbb::blocked_range<int> &r) {
        for (int n = r.begin(); n != r.end(); n++) {
            Mesh.Normals[n] = cVec3::Normalize(Sum[size_t(n)]);
        }
    });
}

void PolyMesh::CreateN0byVN() {
    CalcNormals();
    for (int f = 0; f < Faces.Count(); f++) {
        FaceInfo &F = Faces[f];
        unsigned int e[5];
        if (F.Points == nullptr || FaceCornerEntries(*this, unsigned(f), e, 5) != 5) {
            continue;
        }
        cVec3 m[4];
        bool Valid = true;
        for (int k = 0; k < 4 && Valid; k++) {
            Valid = e[k] < unsigned(Corners.Count()) && Corners[int(e[k])].NormalIndex < unsigned(Normals.Count());
            m[k] = Valid ? Normals[int(Corners[int(e[k])].NormalIndex)] : cVec3::Zero;
        }
        if (!Valid) {
            continue;
        }
        for (int y = 0; y < F.GridH; y++) {
            const float v = (float(y) + 0.5f) / float(F.GridH);
            for (int x = 0; x < F.GridW; x++) {
                const float u = (float(x) + 0.5f) / float(F.GridW);
                F.Points[x + F.GridW * y].N0 = cVec3::Normalize(Bilinear(m[0], m[1], m[2], m[3], u, v));
            }
        }
    }
}

namespace {

// The face's corner entries, true when a corner vertex may be derived from its grid: the face
// has a grid and four corners that exist.
bool DerivableCorners(PolyMesh &m, unsigned int Face, unsigned int e[5]) {
    if (Face >= unsigned(m.Faces.Count()) || m.Faces[int(Face)].Points == nullptr || m.Faces[int(Face)].GridW <= 0 ||
        m.Faces[int(Face)].GridH <= 0 || FaceCornerEntries(m, Face, e, 5) < 4) {
        return false;
    }
    for (int k = 0; k < 4; k++) {
        if (e[k] >= unsigned(m.Corners.Count())) {
            return false;
        }
    }
    return true;
}

// Steps 1 and 2 of CreateFaceNormals, on the face's own grid only; e gets the face's corner
// entries. False when no corner vertex may be derived from the face.
bool FaceGridNormals(PolyMesh &m, unsigned int Face, bool setN0, unsigned int e[5]) {
    if (Face >= unsigned(m.Faces.Count()) || m.Faces[int(Face)].Points == nullptr) {
        return false;
    }
    FaceInfo &F = m.Faces[int(Face)];
    const int W = F.GridW, H = F.GridH;
    if (W <= 0 || H <= 0) {
        return false;
    }
    SurfPoint3D *G = F.Points;
    const cVec3 P00 = G[0].Pos, P10 = G[W - 1].Pos, P01 = G[W * (H - 1)].Pos, P11 = G[W * H - 1].Pos;
    const float Lleft = (P01 - P00).Length(), Lright = (P11 - P10).Length();

    // 1. Normals and the point that bulges most from the bilinear sheet of the grid's corners.
    float Largest = 0.0f;
    int Mx = W / 2, My = H / 2;
    for (int y = 0; y < H; y++) {
        const float v = H > 1 ? float(y) / float(H - 1) : 0.0f;
        for (int x = 0; x < W; x++) {
            const float u = W > 1 ? float(x) / float(W - 1) : 0.0f;
            SurfPoint3D &p = G[x + W * y];
            PointInfo pi{&p, x, y, int(Face), W, H};
            m.CalcNormal(pi);
            if (setN0) {
                p.N0 = p.Normal;
            }
            const cVec3 Sheet = P00 + (P10 - P00) * u + (P01 - P00) * v + (P11 - P10 - P01 + P00) * (u * v);
            const float d = (p.Pos - Sheet).LengthSq();
            if (d > Largest) {
                Largest = d;
                Mx = x;
                My = y;
            }
        }
    }
    F.CellFlag = std::sqrt(Largest) / (Lleft + Lright) > 0.01f && W > 2 && H > 2 ? 1 : 0;
    F.MarkX = uint8_t(Mx);
    F.MarkY = uint8_t(My);

    if (!DerivableCorners(m, Face, e)) {
        return false;
    }

    // 2. Normal-map layers turn the normals in the corners' tangent frames.
    for (int l = 0; l < F.Layers.Count(); l++) {
        const LayerOnFace &Block = F.Layers[l];
        if (Block.Layer == nullptr || !Block.Layer->Visible || Block.Layer->ColorOp != 26 || Block.Points == nullptr) {
            continue;
        }
        cVec3 T[4], B[4];
        for (int k = 0; k < 4; k++) {
            const cVec3 ta = m.Corners[int(e[k])].TangentA, tb = m.Corners[int(e[k])].TangentB;
            const cVec3 Nk = cVec3::Cross(ta, tb);
            T[k] = cVec3::Cross(tb, Nk);
            B[k] = cVec3::Cross(Nk, ta);
        }
        for (int y = 0; y < H; y++) {
            const float v = (float(y) + 0.5f) / float(H);
            for (int x = 0; x < W; x++) {
                const float u = (float(x) + 0.5f) / float(W);
                const OneLayerPoint &lp = Block.Points[x + W * y];
                const float a = lp.Opacity;
                const float r = float((lp.Color >> 16) & 0xFF), g = float((lp.Color >> 8) & 0xFF),
                            b = float(lp.Color & 0xFF);
                const cVec3 t = cVec3::Normalize(
                    cVec3(a * (r - 128.0f), a * (g - 128.0f), (1.0f - a) * 127.0f + a * (b - 128.0f)));
                SurfPoint3D &p = G[x + W * y];
                p.Normal = cVec3::Normalize(Bilinear(T[0], T[1], T[2], T[3], u, v) * t.x + p.Normal * t.z -
                                            Bilinear(B[0], B[1], B[2], B[3], u, v) * t.y);
            }
        }
    }
    return true;
}

// The face's corner k re-derived from its grid (step 3 of CreateFaceNormals): sums of the
// extrapolated positions and of the near points' N0 (as N0Of answers it), and how many near
// points there were.
template <class N0Of> int DeriveCorner(PolyMesh &m, unsigned int Face, int k, cVec3 &Sum, cVec3 &NSum, const N0Of &N0) {
    static const int NearX[4] = {-1, -1, 0, 0}, NearY[4] = {-1, 0, -1, 0};
    static const int FarX[4] = {-2, -2, 1, 1}, FarY[4] = {-2, 1, -2, 1};
    static const int CornerSX[4] = {0, 1, 1, 0}, CornerSY[4] = {0, 0, 1, 1};
    const FaceInfo &F = m.Faces[int(Face)];
    const int W = F.GridW, H = F.GridH;
    auto X = [&](int o) { return CornerSX[k] ? W - 1 - o : o; };
    auto Y = [&](int o) { return CornerSY[k] ? H - 1 - o : o; };
    Sum = cVec3::Zero;
    NSum = cVec3::Zero;
    int Count = 0;
    for (int q = 0; q < 4; q++) {
        const PointInfo Near = m.GetPoint(Face, X(NearX[q]), Y(NearY[q]), nullptr, true);
        if (Near.Point == nullptr) {
            continue;
        }
        const PointInfo Far = m.GetPoint(Face, X(FarX[q]), Y(FarY[q]), nullptr, true);
        Sum += Far.Point != nullptr ? Near.Point->Pos * 1.5f - Far.Point->Pos * 0.5f : Near.Point->Pos;
        NSum += N0(Near);
        Count++;
    }
    return Count;
}

} // namespace

// With setN0 it is not safe beside its neighbours, whose corners read the N0 it writes:
// Apply_MT_Operation with CrFaceNS makes every grid's N0 before any corner is derived.
int PolyMesh::CreateFaceNormals(unsigned int Face, bool setN0) {
    unsigned int e[5];
    if (!FaceGridNormals(*this, Face, setN0, e)) {
        return 0;
    }
    // 3. Corner vertices re-derived from the grid: each vertex by the one face that claims it.
    int Derived = 0;
    for (int k = 0; k < 4; k++) {
        const VertexUV &c = Corners[int(e[k])];
        if (c.PosIndex >= unsigned(Positions.Count())) {
            continue;
        }
        VertexPos &V = Positions[int(c.PosIndex)];
        if (std::atomic_ref<uint8_t>(V.Dirty).exchange(0) == 0) {
            continue;
        }
        cVec3 Sum, NSum;
        const int Count = DeriveCorner(*this, Face, k, Sum, NSum, [](const PointInfo &p) { return p.Point->N0; });
        Derived++;
        if (Count > 0) {
            V.Pos = Sum / float(Count);
            V.Weight = 1.0f;
            if (c.NormalIndex < unsigned(Normals.Count())) {
                Normals[int(c.NormalIndex)] = cVec3::Normalize(NSum / float(Count));
            }
        }
    }
    return Derived;
}

void GridNormals(int Face) {
    unsigned int e[5];
    FaceGridNormals(*CPMS, unsigned(Face), false, e);
}

void GridNormalsN0(int Face) {
    unsigned int e[5];
    FaceGridNormals(*CPMS, unsigned(Face), true, e);
}

CornerClaims::CornerClaims(PolyMesh &m, const unsigned int *Order, int Count, bool setN0)
    : Mesh(m), Order(Order), Count(Count), Owner(size_t(m.Positions.Count()), ~0u),
      NewNormal(size_t(m.Positions.Count())), HasNormal(size_t(m.Positions.Count()), 0) {
    const int Faces = m.Faces.Count();
    auto FaceAt = [&](int i) { return Order != nullptr ? Order[i] : unsigned(i); };
    // A face's place in the run (the first, should the dirty list repeat it).
    PassArray<int> Place;
    if (Order != nullptr) {
        Place.assign(size_t(Faces), INT_MAX);
        for (int i = Count - 1; i >= 0; i--) {
            if (Order[i] < unsigned(Faces)) {
                Place[Order[i]] = i;
            }
        }
    }
    auto PlaceOf = [&](int f) { return Order != nullptr ? Place[size_t(f)] : f; };
    // A dirty vertex goes to the first (face, corner) of the run that names it: the one that
    // takes its Dirty byte when the faces run one by one in scan order.
    tbb::parallel_for(tbb::blocked_range<int>(0, Count, 1024), [&](const tbb::blocked_range<int> &r) {
        for (int i = r.begin(); i != r.end(); i++) {
            unsigned int e[5];
            if (!DerivableCorners(m, FaceAt(i), e)) {
                continue;
            }
            for (int k = 0; k < 4; k++) {
                const unsigned int p = m.Corners[int(e[k])].PosIndex;
                if (p >= unsigned(m.Positions.Count()) || m.Positions[int(p)].Dirty == 0) {
                    continue;
                }
                std::atomic_ref<unsigned int> o(Owner[p]);
                const unsigned int Key = unsigned(i) * 4u + unsigned(k);
                for (unsigned int Was = o.load(); Key < Was && !o.compare_exchange_weak(Was, Key);) {
                }
            }
        }
    });
    // The owners derive their vertices before any grid's N0 changes. One face run before the
    // owner's (or the owner itself) would have set its points' N0 to their new normals already:
    // those are worked out here the way the grid step will.
    tbb::parallel_for(tbb::blocked_range<int>(0, Count, 1024), [&](const tbb::blocked_range<int> &r) {
        for (int i = r.begin(); i != r.end(); i++) {
            unsigned int e[5];
            const unsigned int f = FaceAt(i);
            if (!DerivableCorners(m, f, e)) {
                continue;
            }
            auto N0 = [&](const PointInfo &p) {
                if (!setN0 || PlaceOf(p.Face) > i) {
                    return p.Point->N0;
                }
                SurfPoint3D Copy = *p.Point;
                PointInfo pi{&Copy, p.X, p.Y, p.Face, p.Width, p.Height};
                m.CalcNormal(pi);
                return Copy.Normal;
            };
            for (int k = 0; k < 4; k++) {
                const unsigned int p = m.Corners[int(e[k])].PosIndex;
                if (p >= unsigned(m.Positions.Count()) || Owner[p] != unsigned(i) * 4u + unsigned(k)) {
                    continue;
                }
                VertexPos &V = m.Positions[int(p)];
                V.Dirty = 0;
                cVec3 Sum, NSum;
                const int n = DeriveCorner(m, f, k, Sum, NSum, N0);
                if (n > 0) {
                    V.Pos = Sum / float(n);
                    V.Weight = 1.0f;
                    NewNormal[p] = cVec3::Normalize(NSum / float(n));
                    HasNormal[p] = 1;
                }
            }
        }
    });
}

void CornerClaims::WriteNormals() {
    PolyMesh &m = Mesh;
    // Whether corner k of the run's face i writes its vertex's new normal, into normal Out.
    auto Writes = [&](int i, int k, const unsigned int *e, unsigned int &Out) {
        const VertexUV &c = m.Corners[int(e[k])];
        if (c.PosIndex < unsigned(m.Positions.Count()) && Owner[c.PosIndex] == unsigned(i) * 4u + unsigned(k) &&
            HasNormal[c.PosIndex] != 0 && c.NormalIndex < unsigned(m.Normals.Count())) {
            Out = c.NormalIndex;
            return true;
        }
        return false;
    };
    // The corners a face of the run may write: up to 4 leading entries naming corners.
    auto Entries = [&](int i, unsigned int *e) {
        const unsigned int f = Order != nullptr ? Order[i] : unsigned(i);
        if (f >= unsigned(m.Faces.Count()) || FaceCornerEntries(m, f, e, 5) < 4) {
            return 0;
        }
        int n = 0;
        while (n < 4 && e[n] < unsigned(m.Corners.Count())) {
            n++;
        }
        return n;
    };
    // Corners of different vertices may share a normal: the last one in run order wins. The
    // reads walk long corner chains, so the run goes on the workers: the last writer of each
    // normal is agreed first, then only it writes. A run too long for the keys (or a corner
    // table that cannot be made for the readers) writes one by one.
    PassArray<unsigned int> Last;
    bool Parallel = Count > 0 && int64_t(Count) * 4 < int64_t(UINT_MAX) && m.FaceCorners._check_table();
    if (Parallel) {
        try {
            Last.assign(size_t(m.Normals.Count()), 0u);
        } catch (const std::bad_alloc &) {
            Parallel = false;
        }
    }
    // Fn(Key, Normal, Corner) for each corner of the run's face i that writes; Key counts the
    // run's corners from 1.
    auto EachWrite = [&](int i, auto &&Fn) {
        unsigned int e[5];
        const int n = Entries(i, e);
        for (int k = 0; k < n; k++) {
            unsigned int N;
            if (Writes(i, k, e, N)) {
                Fn(unsigned(i) * 4u + unsigned(k) + 1u, N, e[k]);
            }
        }
    };
    auto Write = [&](unsigned int N, unsigned int Corner) {
        m.Normals[int(N)] = NewNormal[m.Corners[int(Corner)].PosIndex];
    };
    if (!Parallel) {
        for (int i = 0; i < Count; i++) {
            EachWrite(i, [&](unsigned int, unsigned int N, unsigned int Corner) { Write(N, Corner); });
        }
        return;
    }
    // Last holds the winning key + 1 (0: none yet).
    tbb::parallel_for(tbb::blocked_range<int>(0, Count, 1024), [&](const tbb::blocked_range<int> &r) {
        for (int i = r.begin(); i != r.end(); i++) {
            EachWrite(i, [&](unsigned int Key, unsigned int N, unsigned int) {
                std::atomic_ref<unsigned int> l(Last[N]);
                for (unsigned int Was = l.load(std::memory_order_relaxed);
                     Key > Was && !l.compare_exchange_weak(Was, Key, std::memory_order_relaxed);) {
                }
            });
        }
    });
    // The parallel_for's end orders the claims before these reads; each normal has one writer.
    tbb::parallel_for(tbb::blocked_range<int>(0, Count, 1024), [&](const tbb::blocked_range<int> &r) {
        for (int i = r.begin(); i != r.end(); i++) {
            EachWrite(i, [&](unsigned int Key, unsigned int N, unsigned int Corner) {
                if (Last[N] == Key) {
                    Write(N, Corner);
                }
            });
        }
    });
}

void ApplyNrm(int Face) { CPMS->CreateFaceNormals(unsigned(Face), false); }

void CrFaceNS(int Face) { CPMS->CreateFaceNormals(unsigned(Face), true); }

void PolyMesh::AutoCreateSmoothGroups(float Angle) {
    const float c = std::cos(Angle * 3.1415927f / 180.0f);
    DynArray<NormalTemp, 15> Rec;
    DynArray<int> FaceStart;
    uni_hash<int, unsigned int, 3517, 512> AtPosition;
    DynArray<unsigned int> Vs;

    // 1, 2. One record per face corner, filed under its position.
    for (int f = 0; f < Faces.Count(); f++) {
        FaceStart.Add(Rec.Count());
        const int m = CheckedFaceVerts(*this, unsigned(f), Vs);
        if (m == 0) {
            continue;
        }
        auto C = [&](int i) -> const VertexUV & { return Corners[int(Vs[(i + m) % m])]; };
        float s = 0.0f;
        for (int i = 1; i < m; i++) {
            const cVec2 a = C(i + 1).UV - C(0).UV, b = C(i).UV - C(0).UV;
            s += a.x * b.y - a.y * b.x;
        }
        for (int i = 0; i < m; i++) {
            const cVec3 P = Positions[int(C(i).PosIndex)].Pos;
            const cVec3 n = cVec3::Cross(Positions[int(C(i - 1).PosIndex)].Pos - P, Positions[int(C(i + 1).PosIndex)].Pos - P);
            NormalTemp t{};
            t.Area = n.Length();
            t.N = cVec3::Normalize(n);
            t.UV = C(i).UV;
            t.UV0 = C(i).UV0;
            t.Face = f;
            t.Slot = i;
            t.Group = Rec.Count();
            t.Mirrored = s > 0.0f ? 1 : 0;
            AtPosition.add(C(i).PosIndex, Rec.Count());
            Rec.Add(t);
        }
    }
    FaceStart.Add(Rec.Count());

    // 3.
    Normals.Clear();
    Corners.Clear();

    uni_hash<int, float2nh, 3517, 512> CornerOf;
    DynArray<int> Here;
    for (int p = 0; p < Positions.Count(); p++) {
        Here.Clear();
        hash_context hc;
        AtPosition.start_scan(unsigned(p), hc);
        while (int *r = AtPosition.next(hc)) {
            Here.Add(*r);
        }
        // 4. Merge groups until nothing changes.
        for (bool Changed = true; Changed;) {
            Changed = false;
            for (int g = 0; g < Here.Count(); g++) {
                for (int h = 0; h < Here.Count(); h++) {
                    if (g == h) {
                        continue;
                    }
                    NormalTemp &G = Rec[Here[g]], &Hr = Rec[Here[h]];
                    float f = c;
                    if (Angle == 0.0f) {
                        const unsigned int Mtl = Faces[Hr.Face].MtlIndex;
                        OneMaterial *M = Mtl < unsigned(Materials.Count()) ? Materials[int(Mtl)] : nullptr;
                        f = M != nullptr && M->UseLimitAngle ? std::cos(M->LimitAngle) : -2.0f;
                    }
                    if (f != -2.0f && cVec3::Dot(G.N, Hr.N) > f && G.Group != Hr.Group) {
                        G.Group = Hr.Group = std::min(G.Group, Hr.Group);
                        Changed = true;
                    }
                }
            }
        }
        // 5. One normal per group, in ascending group order.
        for (int Done = 0; Done < Here.Count();) {
            int Lowest = -1;
            for (int hi = 0; hi < Here.Count(); hi++) {
                const int r = Here[hi];
                if (Rec[r].NewNormal == 0 && (Lowest < 0 || Rec[r].Group < Lowest)) {
                    Lowest = Rec[r].Group;
                }
            }
            cVec3 Sum = cVec3::Zero;
            for (int hi = 0; hi < Here.Count(); hi++) {
                const int r = Here[hi];
                if (Rec[r].Group == Lowest) {
                    Sum += Rec[r].N * Rec[r].Area;
                }
            }
            const int n = Normals.Add(cVec3::Normalize(Sum));
            for (int hi = 0; hi < Here.Count(); hi++) {
                const int r = Here[hi];
                if (Rec[r].Group == Lowest) {
                    Rec[r].NewNormal = n + 1; // 0 marks records still without a normal
                    Done++;
                }
            }
        }
        // 6. Corners shared by records of equal UV, normal and winding.
        for (int hi = 0; hi < Here.Count(); hi++) {
                const int r = Here[hi];
            NormalTemp &t = Rec[r];
            t.NewNormal -= 1;
            // Keyed by UV, normal, position and winding.
            const float2nh Key{t.UV.x, t.UV.y, uint32_t(t.NewNormal), uint32_t(p), t.Mirrored};
            if (int *Found = CornerOf.get(Key)) {
                t.NewCorner = *Found;
                continue;
            }
            VertexUV k{};
            k.PosIndex = uint32_t(p);
            k.NormalIndex = uint32_t(t.NewNormal);
            k.UV = t.UV;
            k.UV0 = t.UV0;
            t.NewCorner = Corners.Add(k);
            CornerOf.add(Key, t.NewCorner);
        }
    }

    // 7. The faces' corner lists in their old order.
    FaceCorners.reset();
    CarcassCorners.reset();
    SubdWeightList.Free();
    for (int f = 0; f < Faces.Count(); f++) {
        const int First = FaceStart[f], End = FaceStart[f + 1];
        for (int r = First; r < End; r++) {
            FaceCorners.add(unsigned(f), unsigned(Rec[r].NewCorner));
            CarcassCorners.add(unsigned(f), unsigned(Rec[r].NewCorner));
        }
        if (End > First) {
            FaceCorners.add(unsigned(f), unsigned(Rec[First].NewCorner));
            CarcassCorners.add(unsigned(f), unsigned(Rec[First].NewCorner));
        }
    }
}

void PolyMesh::ApplySoften() {
    // 1. Crease edges (more than two normal indices at their ends, or one face only) fix both ends.
    uni_hash<unsigned int, DWORDS2, 65536, 512> EdgeNormals;
    uni_hash<int, DWORDS2, 65536, 512> EdgeUse;
    DynArray<uint8_t> Fixed;
    Fixed.Add(0, Positions.Count());
    DynArray<unsigned int> Vs;
    auto ForEdges = [&](auto &&Visit) {
        for (int f = 0; f < Faces.Count(); f++) {
            const int m = CheckedFaceVerts(*this, unsigned(f), Vs);
            for (int i = 0; m > 1 && i < m; i++) {
                Visit(Corners[int(Vs[(i + m - 1) % m])], Corners[int(Vs[i])]);
            }
        }
    };
    ForEdges([&](const VertexUV &h, const VertexUV &q) {
        const DWORDS2 Key = EdgeOf(h.PosIndex, q.PosIndex);
        EdgeNormals.add_uniq(Key, h.NormalIndex);
        EdgeNormals.add_uniq(Key, q.NormalIndex);
        (*EdgeUse.get(Key, 0, true))++;
    });
    ForEdges([&](const VertexUV &h, const VertexUV &q) {
        const DWORDS2 Key = EdgeOf(h.PosIndex, q.PosIndex);
        if (EdgeNormals.size(Key) > 2 || *EdgeUse.get(Key) == 1) {
            Fixed[int(h.PosIndex)] = Fixed[int(q.PosIndex)] = 1;
        }
    });

    // 2. Three passes along the normals toward the plane through the neighbours' mean.
    DynArray<cVec3> Sum, Dir;
    DynArray<int> Count;
    for (int Pass = 0; Pass < 3; Pass++) {
        Sum.Clear();
        Dir.Clear();
        Count.Clear();
        Sum.Add(cVec3::Zero, Positions.Count());
        Dir.Add(cVec3::Zero, Positions.Count());
        Count.Add(0, Positions.Count());
        auto Add = [&](const VertexUV &a, const VertexUV &b) {
            if (Fixed[int(a.PosIndex)]) {
                return;
            }
            Sum[int(a.PosIndex)] += Positions[int(b.PosIndex)].Pos;
            Count[int(a.PosIndex)]++;
            Dir[int(a.PosIndex)] = a.NormalIndex < unsigned(Normals.Count()) ? Normals[int(a.NormalIndex)] : cVec3::Zero;
        };
        ForEdges([&](const VertexUV &h, const VertexUV &q) {
            Add(h, q);
            Add(q, h);
        });
        for (int p = 0; p < Positions.Count(); p++) {
            if (Count[p] > 0) {
                cVec3 &P = Positions[p].Pos;
                const cVec3 m = Sum[p] / float(Count[p]);
                P += Dir[p] * cVec3::Dot(m - P, Dir[p]);
            }
        }
    }
    // 3.
    CalcNormals();
}

void PolyMesh::CreateLengthField(DynArray<float, 15> &Out) {
    Out.Clear();
    Out.Add(0.0f, Positions.Count());
    DynArray<unsigned int> Vs;
    for (int f = 0; f < Faces.Count(); f++) {
        const int m = CheckedFaceVerts(*this, unsigned(f), Vs);
        for (int i = 0; i < m; i++) {
            const unsigned int a = Corners[int(Vs[i])].PosIndex, b = Corners[int(Vs[(i + 1) % m])].PosIndex;
            const float h = (Positions[int(b)].Pos - Positions[int(a)].Pos).Length() * ModelScale;
            Out[int(a)] = std::max(Out[int(a)], h);
            Out[int(b)] = std::max(Out[int(b)], h);
        }
    }
}

cVec3 Hermit(cVec3 p0, cVec3 r0, cVec3 p1, cVec3 r1, float t, cVec3 &normalOut, float tangentScale) {
    const cVec3 e = p1 - p0;
    const float Len = e.Length();
    if (!(Len > 0.0f)) {
        // Both ends at one place: the curve is that point.
        normalOut = cVec3::Normalize(r0);
        return p0;
    }
    const float l = Len * tangentScale;
    const cVec3 eh = e / Len;
    const cVec3 b0 = cVec3::Normalize(cVec3::Cross(r0, eh)), b1 = cVec3::Normalize(cVec3::Cross(r1, eh));
    const cVec3 T0 = cVec3::Cross(b0, r0) * l, T1 = cVec3::Cross(b1, r1) * l;
    const float t2 = t * t, t3 = t2 * t;
    const cVec3 Point = p0 * (2 * t3 - 3 * t2 + 1) + p1 * (-2 * t3 + 3 * t2) + T0 * (t3 - 2 * t2 + t) + T1 * (t3 - t2);
    const cVec3 D = cVec3::Normalize((p0 - p1) * (6 * (t2 - t)) + T0 * (3 * t2 - 4 * t + 1) + T1 * (3 * t2 - 2 * t));
    normalOut = cVec3::Normalize(cVec3::Cross(D, b0 + b1));
    return Point;
}

cVec3 PolyMesh::GetInterpEdgePN(int a, int b, float t, cVec3 &normalOut) {
    int Face, Side;
    bool Forward;
    if (!FindSide(*this, a, b, Face, Side, Forward)) {
        return cVec3::Zero;
    }
    const cVec2 uv = SideParam(Side, Forward ? t : 1.0f - t);
    return GetInterpPointPN(Face, uv.x, uv.y, normalOut);
}

cVec3 PolyMesh::FindInterpEdgePN(int a, int b, float &t, cVec3 &normalOut) {
    int Face, Side;
    bool Forward;
    if (!FindSide(*this, a, b, Face, Side, Forward)) {
        return cVec3::Zero;
    }
    const cVec3 From = Positions[Forward ? a : b].Pos, To = Positions[Forward ? b : a].Pos;
    float Best = -1.0f, BestK = 0.0f;
    cVec3 BestP = cVec3::Zero, BestN = cVec3::Zero;
    for (int s = 0; s < 8; s++) {
        const float K = float(2 * s + 1) / 16.0f;
        const cVec2 uv = SideParam(Side, K);
        cVec3 n;
        const cVec3 q = GetInterpPointPN(Face, uv.x, uv.y, n);
        const float d = (q - (From + (To - From) * K)).LengthSq();
        if (d > Best) {
            Best = d;
            BestK = K;
            BestP = q;
            BestN = n;
        }
    }
    t = Forward ? BestK : 1.0f - BestK;
    normalOut = BestN;
    return BestP;
}
