// Smoothing of a voxel object's surface in surface mode: the brush's Laplacian smoothing of the
// picked pool (Jacobi iterations over flat neighbour lists, with a one-sided form), the pool's
// triangle-centroid smoothing, and the tangential relaxation of the whole surface. Main thread
// only: the scratch arrays are function-level statics that keep their storage between calls.
#include "app/MC/voxel/PickedPool.h"
#include "app/MC/voxel/TriangulationContext.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/tools/SurfaceModificator.h"

#include <algorithm>
#include <cmath>

using comms::cVec3;

namespace {
namespace surfsmooth {

// The iteration count truncate(5 D + 1), kept within 0 .. Cap; 0 for a degree that is not a
// number, which then smooths nothing.
int Iterations(float D, int Cap) {
    // D from 0 up to 0.2 gives one iteration, D = 1 gives six. The negated comparison sends
    // negative degrees and NaN to 0 together.
    const float m = 5 * D + 1;
    if (!(m >= 1)) {
        return 0;
    }
    // The cap is tested while m is still a float, since converting a float too large for int is
    // undefined.
    return m >= float(Cap) ? Cap : int(m);
}

// A zero vector stays zero, so a point whose triangle normals cancel out gets no direction instead
// of NaN.
void Normalize(cVec3 &v) {
    const float l2 = v.LengthSq();
    if (l2 > 0) {
        v *= float(1.0 / std::sqrt(double(l2)));
    }
}

// The freeze factor (the difference taken in unsigned 32 bits) times the falloff (1 - q)^2.
float Falloff(uint32_t Weight, float q) {
    // With Weight 0, halfway out (q = 0.25) the factor is 0.75 * 0.75 = 0.5625; Weight 65535 gives
    // 0 everywhere.
    return float(uint32_t(65535u - Weight)) / 65535.0f * (1 - q) * (1 - q);
}

} // namespace surfsmooth
} // namespace

// Works in three stages: builds a flat neighbour list from Tris, iterates neighbour averages
// between Source and Work, then blends Pos toward Work by freeze and falloff. Pos stays untouched
// until the last stage. Afterwards Work holds smoothed positions, so CalcNormals has to run before
// Work is read as a normal again.
void PickedPool::Smooth(const cVec3 &c, float R, float D) {
    struct Span {
        int Count, Start;
    };
    static DynArray<Span, 15> Spans;
    static DynArray<int, 15> Fill;
    static DynArray<int, 15> Neighbours;
    static DynArray<cVec3, 15> Source;
    const int n = Entries.Count();
    if (n == 0 || !Spans.Check(n) || !Fill.Check(n) || !Source.Check(n)) {
        return;
    }
    Spans.Clear();
    Fill.Clear();
    Source.Clear();
    for (int e = 0; e < n; e++) {
        Entries[e].Work = cVec3(0, 0, 0);
        Spans.Add({0, 0});
        Fill.Add(0);
        Source.Add(Entries[e].Pos);
    }
    // Triangles naming an entry past the count take no part.
    auto Valid = [n](const int *t) { return t[0] >= 0 && t[1] >= 0 && t[2] >= 0 && t[0] < n && t[1] < n && t[2] < n; };
    const int NT = Tris.Count() / 3;
    for (int t = 0; t < NT; t++) {
        const int *v = &Tris[3 * t];
        if (Valid(v)) {
            for (int k = 0; k < 3; k++) {
                // Each triangle gives a corner its two other corners. A neighbour across an edge
                // shared by two triangles is therefore listed twice: a closed fan of six triangles
                // takes 12 slots for 6 neighbours, which leaves their mean unchanged.
                Spans[v[k]].Count += 2;
            }
        }
    }
    const float R2 = R * R;
    cVec3 Sum(0, 0, 0);
    int Inside = 0, Total = 0;
    for (int e = 0; e < n; e++) {
        if ((Entries[e].Pos - c).LengthSq() > R2) {
            // An entry outside the sphere gets no slots and so keeps its position through the
            // iterations, acting as a fixed border for the neighbours inside.
            Spans[e].Count = 0;
        } else {
            Sum += Entries[e].Pos;
            Inside++;
        }
        // Start is the running sum of the counts: counts 12, 0, 8 give starts 0, 12, 12.
        Spans[e].Start = Total;
        Total += Spans[e].Count;
    }
    Neighbours.Clear();
    // A null result counts as failure only when slots were requested; with Total 0 there is simply
    // nothing to list.
    if (Neighbours.AddUnset(Total) == nullptr && Total > 0) {
        return;
    }
    for (int t = 0; t < NT; t++) {
        const int *v = &Tris[3 * t];
        if (!Valid(v)) {
            continue;
        }
        for (int k = 0; k < 3; k++) {
            const int e = v[k];
            if (Spans[e].Count != 0) {
                // Fill[e] is the write cursor within the entry's span. This loop must accept the
                // same triangles as the counting loop, or a span would overflow or keep unset
                // slots.
                int *Out = &Neighbours[Spans[e].Start + Fill[e]];
                Out[0] = v[k == 0 ? 1 : 0];
                Out[1] = v[k == 2 ? 1 : 2];
                Fill[e] += 2;
            }
        }
    }

    int m = surfsmooth::Iterations(D, 301);
    float g = 0.35f, f = 1;
    // A single iteration is the weakest whole step, so smaller degrees scale the blend instead: D
    // = 0.1 gives f = 0.6 and g = 0.21, and D = 0 gives 0 for both.
    if (m == 1) {
        g = std::min(1.0f, 6 * D * 0.35f);
        f = std::min(1.0f, 6 * D);
    }
    m = std::min(m, 300);
    // The one-sided form stops at 10 iterations: D = 4 asks for 21 and gets 10.
    if (Side != 0) {
        m = std::min(m, 10);
    }
    if (m < 1) {
        return;
    }

    const cVec3 L = CurVObj != nullptr ? CurVObj->TransformNrmInv(SurfaceModificator::LastNormal)
                                       : SurfaceModificator::LastNormal;
    // Height along L of the centroid of the entries inside the sphere, taken before anything
    // moves. The one-sided form pulls toward the plane at this height.
    const float h = Inside > 0 ? cVec3::Dot(Sum / float(Inside), L) : 0.0f;
    const cVec3 S = Side < 0 ? -L : L;

    for (int it = 0; it < m; it++) {
        // The first pass reads the positions copied into Source above; later passes read the
        // previous result. Reading only Source keeps a pass independent of entry order.
        if (it > 0) {
            for (int e = 0; e < n; e++) {
                Source[e] = Entries[e].Work;
            }
        }
        for (int e = 0; e < n; e++) {
            const Span &s = Spans[e];
            if (s.Count == 0) {
                Entries[e].Work = Source[e];
                continue;
            }
            cVec3 a(0, 0, 0);
            const int *Nb = &Neighbours[s.Start];
            for (int k = 0; k < s.Count; k++) {
                a += Source[Nb[k]];
            }
            Entries[e].Work = a * (1.0f / float(s.Count));
        }
    }

    const bool BackFaces = SurfaceModificator::SmoothBackFaces;
    for (int e = 0; e < n; e++) {
        VLink &l = Entries[e];
        const float q = (l.Pos - c).LengthSq() / R2;
        // The negated test also drops a NaN q, as from a zero radius at the centre. Facing is
        // judged by Normal because Work now holds a position.
        if (!(q < 1) || (!BackFaces && cVec3::Dot(l.Normal, L) > 0)) {
            continue;
        }
        const float k = surfsmooth::Falloff(l.Weight, q);
        if (Side == 0) {
            // k (f scratch + (1 - f) x) + (1 - k) x, kept exact where k f is 0.
            l.Pos += (l.Work - l.Pos) * (k * f);
        } else {
            const float U = h - cVec3::Dot(l.Pos, L);
            const float W = k * k;
            const float X = 1 / (g * W + 1);
            // L * U + l.Pos is the entry projected onto the plane at height h. It is averaged with
            // the smoothed position at weights g * W to 1: with k = 1 and g = 0.35, about 26%
            // plane and 74% smoothed.
            const cVec3 Delta = (((L * U + l.Pos) * (W * g) + l.Work) * X - l.Pos) * k;
            // Only moves with a positive part along S are kept, so side +1 can only raise entries
            // along L and side -1 only lower them.
            if (cVec3::Dot(Delta, S) > 0) {
                l.Pos += Delta;
            }
        }
    }
}

// Each iteration replaces an entry by the mean of its triangles' centroids, so its own position
// counts for one third. All entries of the pool take part in the iterations; the sphere limits
// only the final blend.
void PickedPool::Smooth2(const cVec3 &c, float R, float D) {
    static DynArray<int, 15> Counts;
    static DynArray<cVec3, 15> Source;
    const int n = Entries.Count();
    if (n == 0 || !Counts.Check(n) || !Source.Check(n)) {
        return;
    }
    Counts.Clear();
    Source.Clear();
    for (int e = 0; e < n; e++) {
        Entries[e].Work = cVec3(0, 0, 0);
        Counts.Add(0);
        Source.Add(Entries[e].Pos);
    }
    const int m = surfsmooth::Iterations(D, 300);
    if (m < 1) {
        return;
    }
    const float d = m == 1 && 6 * D <= 1 ? 6 * D : 1.0f;
    const int NT = Tris.Count() / 3;
    for (int it = 0; it < m; it++) {
        if (it > 0) {
            for (int e = 0; e < n; e++) {
                // Entries without a triangle keep their Source. For the others the sums must be
                // cleared here, or the passes would accumulate.
                if (Counts[e] > 0) {
                    Source[e] = Entries[e].Work / float(Counts[e]);
                    Entries[e].Work = cVec3(0, 0, 0);
                    Counts[e] = 0;
                }
            }
        }
        for (int t = 0; t < NT; t++) {
            const int *v = &Tris[3 * t];
            if (v[0] < 0 || v[1] < 0 || v[2] < 0 || v[0] >= n || v[1] >= n || v[2] >= n) {
                continue;
            }
            const cVec3 Mid = (Source[v[0]] + Source[v[1]] + Source[v[2]]) * 0.33333334f;
            for (int k = 0; k < 3; k++) {
                Entries[v[k]].Work += Mid;
                Counts[v[k]]++;
            }
        }
    }
    const float R2 = R * R;
    for (int e = 0; e < n; e++) {
        // After the last pass Counts holds the entry's number of triangles, and Work is still an
        // undivided sum.
        if (Counts[e] <= 2) {
            continue;
        }
        VLink &l = Entries[e];
        l.Work /= float(Counts[e]);
        const float q = (l.Pos - c).LengthSq() / R2;
        if (q < 1) {
            const float k = surfsmooth::Falloff(l.Weight, q);
            // k (d scratch + e x) + (1 - k) x with e = 1 - d.
            l.Pos += (l.Work - l.Pos) * (k * d);
        }
    }
}

// Welds the cells' vertices into one point list, relaxes it twice, and writes each point back to
// every cell vertex mapped to it, so copies shared between cells stay together.
void VolumeObject::SurfSmoothAll() {
    struct CellMap {
        VolumeCell *Cell;
        int First; // index into Map of the cell's vertex 0, -1 when the cell was not welded
    };
    TriangulationContext tc;
    DynArray<int, 15> Map;
    DynArray<CellMap, 15> List;
    comms::cMat4 M = comms::cMat4::Identity;
    hash_context hc;
    while (auto *r = Cells.next_key(hc)) {
        VolumeCell *Cell = r->value;
        if (Cell == nullptr || Cell->Attrib == nullptr) {
            continue;
        }
        const int First = Map.Count();
        AddGlobalCellTriangulation2(int32_t(r->key.V1), int32_t(r->key.V2), int32_t(r->key.V3), Cell, tc, M, &Map);
        // Write-back indexes Map by First + i, which holds only if the cell added exactly one Map
        // entry per vertex.
        const bool Whole = Map.Count() - First == Cell->Attrib->Verts.Count();
        List.Add({Cell, Whole ? First : -1});
    }
    const int NP = tc.Points.Count();
    DynArray<cVec3, 15> PosSum, NrmSum, Nrm;
    DynArray<int, 15> Count;
    if (PosSum.AddUnset(NP) == nullptr || NrmSum.AddUnset(NP) == nullptr || Nrm.AddUnset(NP) == nullptr ||
        Count.AddUnset(NP) == nullptr) {
        if (NP > 0) {
            return;
        }
    }
    for (int i = 0; i < NP; i++) {
        PosSum[i] = NrmSum[i] = Nrm[i] = cVec3(0, 0, 0);
        Count[i] = 0;
    }
    for (int Pass = 0; Pass < 2; Pass++) {
        for (int t = 0; t + 2 < tc.Tris.Count(); t += 3) {
            const int a = tc.Tris[t], b = tc.Tris[t + 1], c = tc.Tris[t + 2];
            const cVec3 &pa = tc.Points[a], &pb = tc.Points[b], &pc = tc.Points[c];
            const cVec3 Sum = pa + pb + pc;
            // The cross product's length is twice the triangle's area, so larger triangles weigh
            // more in the normal. The operand order fixes the sign of the stored normals.
            const cVec3 f = cVec3::Cross(pc - pa, pb - pa);
            for (int v : {a, b, c}) {
                PosSum[v] += Sum;
                Count[v] += 3;
                NrmSum[v] += f;
            }
        }
        for (int i = 0; i < NP; i++) {
            cVec3 N = NrmSum[i];
            surfsmooth::Normalize(N);
            if (Count[i] > 0) {
                const cVec3 m = PosSum[i] / float(Count[i]);
                // Removes the part of the move along N, so the point slides within its tangent
                // plane: from the origin with N = (0, 0, 1), a mean of (1, 0, 0.5) gives (1, 0,
                // 0).
                tc.Points[i] = m - N * cVec3::Dot(m - tc.Points[i], N);
            }
            // The normals kept at the end come from the second pass, measured before that pass
            // moves the points.
            Nrm[i] = N;
            PosSum[i] = NrmSum[i] = cVec3(0, 0, 0);
            Count[i] = 0;
        }
    }
    for (int k = 0; k < List.Count(); k++) {
        VolumeCellAttrib &a = *List[k].Cell->Attrib;
        if (List[k].First < 0) {
            continue;
        }
        if (a.RefVerts.Count() != a.Verts.Count()) {
            a.Verts.CopyArrayTo(a.RefVerts);
        }
        for (int i = 0; i < a.Verts.Count(); i++) {
            const int p = Map[List[k].First + i];
            if (p < 0 || p >= NP) {
                continue;
            }
            a.Verts[i].Pos = tc.Points[p];
            a.Verts[i].Normal = Nrm[p];
            if (i < a.RefVerts.Count()) {
                a.RefVerts[i].Pos = tc.Points[p];
                a.RefVerts[i].Normal = Nrm[p];
            }
        }
    }
    hc = hash_context();
    DynArray<tri_DWORD, 15> Keys;
    while (auto *r = Cells.next_key(hc)) {
        Keys.Add(r->key);
    }
    // The keys are gathered first so that the walk over Cells has ended before MarkDirtyCell runs.
    // Cells skipped in the write-back are marked too.
    for (int k = 0; k < Keys.Count(); k++) {
        MarkDirtyCell(int32_t(Keys[k].V1), int32_t(Keys[k].V2), int32_t(Keys[k].V3), true);
    }
}
