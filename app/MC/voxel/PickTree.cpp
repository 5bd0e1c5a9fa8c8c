#include "app/MC/voxel/PickTree.h"

#include "comms/core/cMath.h"
#include "excomms/cMeshConatainer.h"

#include <algorithm>
#include <cmath>

using comms::cMat4;
using comms::cSeg;
using comms::cVec3;

namespace {

// The triangle test hits within this fraction of the edges beyond each side.
constexpr float Band = 0.001f;
constexpr int LeafSize = 8;

// The corners of the region the triangle test hits for a, b, c.
void Widened(const cVec3 &a, const cVec3 &b, const cVec3 &c, cVec3 Out[3]) {
    const cVec3 e1 = b - a, e2 = c - a;
    Out[0] = a - (e1 + e2) * Band;
    Out[1] = a + e1 * (1 + 2 * Band) - e2 * Band;
    Out[2] = a - e1 * Band + e2 * (1 + 2 * Band);
}

cVec3 Min(const cVec3 &a, const cVec3 &b) { return cVec3(std::fmin(a.x, b.x), std::fmin(a.y, b.y), std::fmin(a.z, b.z)); }
cVec3 Max(const cVec3 &a, const cVec3 &b) { return cVec3(std::fmax(a.x, b.x), std::fmax(a.y, b.y), std::fmax(a.z, b.z)); }

// The line O + t D in the box (any sign of t): its entry parameter, or false when it misses.
// InvD holds 1 / D per axis, 0 where D is 0.
inline bool Slab(const cVec3 &O, const cVec3 &D, const cVec3 &InvD, const cVec3 &Lo, const cVec3 &Hi, float &Entry) {
    float t0 = -comms::cMath::FloatMaxValue, t1 = comms::cMath::FloatMaxValue;
    for (int i = 0; i < 3; i++) {
        if (D[i] == 0.0f) {
            if (O[i] < Lo[i] || O[i] > Hi[i]) {
                return false;
            }
            continue;
        }
        float a = (Lo[i] - O[i]) * InvD[i], b = (Hi[i] - O[i]) * InvD[i];
        if (a > b) {
            std::swap(a, b);
        }
        // Plain comparisons: the library's fmin and fmax are calls, and no NaN reaches here.
        t0 = a > t0 ? a : t0;
        t1 = b < t1 ? b : t1;
    }
    Entry = t0;
    return t0 <= t1;
}

} // namespace

bool PickTree::Build(const comms::cMeshConatainer &Mesh) {
    Nodes.clear();
    Blocks.clear();
    std::vector<Tri> Tris;
    const int NP = Mesh.Positions.Count(), R = Mesh.Polys.Count();
    for (int h = 0; h < R;) {
        const int n = Mesh.Polys[h][0];
        if (n < 0 || n > R - h - 1) {
            break;
        }
        const comms::cVec<int, 3> *c = &Mesh.Polys[h + 1];
        bool Usable = n >= 3;
        for (int k = 0; k < n && Usable; k++) {
            Usable = c[k][0] >= 0 && c[k][0] < NP;
        }
        for (int k = 2; Usable && k < n; k++) {
            Tris.push_back({Mesh.Positions[c[0][0]], Mesh.Positions[c[k - 1][0]], Mesh.Positions[c[k][0]]});
        }
        h += n + 1;
    }
    if (Tris.empty()) {
        return false;
    }
    cVec3 Lo = Tris[0].a, Hi = Tris[0].a;
    for (const Tri &t : Tris) {
        for (const cVec3 &p : {t.a, t.b, t.c}) {
            Lo = Min(Lo, p), Hi = Max(Hi, p);
        }
    }
    Centre = (Lo + Hi) * 0.5f;
    Radius = 0.0f;
    for (const Tri &t : Tris) {
        cVec3 w[3];
        Widened(t.a, t.b, t.c, w);
        for (const cVec3 &p : w) {
            Radius = std::fmax(Radius, (p - Centre).Length());
        }
    }
    Nodes.reserve(Tris.size() / 2 + 2);
    Nodes.push_back({});
    Split(Tris, 0, int(Tris.size()), 0);
    return true;
}

void PickTree::Split(std::vector<Tri> &Tris, int First, int Count, int Node) {
    cVec3 Lo(comms::cMath::FloatMaxValue, comms::cMath::FloatMaxValue, comms::cMath::FloatMaxValue);
    cVec3 Hi = -Lo, CLo = Lo, CHi = Hi;
    for (int i = First; i < First + Count; i++) {
        const Tri &t = Tris[size_t(i)];
        cVec3 w[3];
        Widened(t.a, t.b, t.c, w);
        for (const cVec3 &p : w) {
            Lo = Min(Lo, p), Hi = Max(Hi, p);
        }
        const cVec3 m = t.a + t.b + t.c;
        CLo = Min(CLo, m), CHi = Max(CHi, m);
    }
    // A little slack over the rounding of the box against the triangle test.
    const cVec3 Slack = (Hi - Lo) * 1e-4f + cVec3(1e-6f, 1e-6f, 1e-6f);
    Nodes[size_t(Node)].Lo = Lo - Slack;
    Nodes[size_t(Node)].Hi = Hi + Slack;
    if (Count <= LeafSize) {
        TriEight b{};
        for (int i = 0; i < Count; i++) {
            const Tri &t = Tris[size_t(First + i)];
            const cVec3 *p[3] = {&t.a, &t.b, &t.c};
            for (int c = 0; c < 3; c++) {
                for (int k = 0; k < 3; k++) {
                    b.Row[3 * c + k][i] = (*p[c])[k];
                }
            }
        }
        Nodes[size_t(Node)].First = int32_t(Blocks.size()), Nodes[size_t(Node)].Leaf = 1;
        Blocks.push_back(b);
        return;
    }
    const cVec3 e = CHi - CLo;
    const int Axis = e.x >= e.y && e.x >= e.z ? 0 : (e.y >= e.z ? 1 : 2);
    const int Half = Count / 2;
    std::nth_element(Tris.begin() + First, Tris.begin() + First + Half, Tris.begin() + First + Count,
                     [Axis](const Tri &p, const Tri &q) {
                         return p.a[Axis] + p.b[Axis] + p.c[Axis] < q.a[Axis] + q.b[Axis] + q.c[Axis];
                     });
    const int Children = int(Nodes.size());
    Nodes.push_back({});
    Nodes.push_back({});
    Nodes[size_t(Node)].First = Children, Nodes[size_t(Node)].Leaf = 0;
    Split(Tris, First, Half, Children);
    Split(Tris, First + Half, Count - Half, Children + 1);
}

PickTree::Placement PickTree::Place(const cMat4 &M) const {
    Placement P;
    float Scale = 0.0f;
    for (int r = 0; r < 3; r++) {
        Scale = std::fmax(Scale, cVec3(M.m[r][0], M.m[r][1], M.m[r][2]).Length());
    }
    P.Centre = cVec3::TransformCoordinate(Centre, M);
    P.Radius = Radius * Scale * 1.001f;
    P.Ok = !Blocks.empty() && cMat4::Invert(M, &P.Inverse);
    return P;
}

float PickTree::Pick(const cSeg &Ray, const Placement &P) const {
    const float Best = comms::cMath::FloatMaxValue;
    // Most elements lie beside the ray: their sphere decides first.
    if (P.Beside(Ray)) {
        return Best;
    }
    const float Along = cVec3::Dot(P.Centre - Ray.A, Ray.Dir);
    // The line keeps its parameter in the mesh's coordinates; starting it at the point nearest
    // the mesh keeps the carried numbers small, and t is counted from there.
    const cVec3 O = cVec3::TransformCoordinate(Ray.A + Ray.Dir * Along, P.Inverse);
    const cVec3 D = cVec3::TransformNormal(Ray.Dir, P.Inverse);
    const cVec3 InvD(D.x != 0 ? 1 / D.x : 0, D.y != 0 ? 1 / D.y : 0, D.z != 0 ? 1 / D.z : 0);
    const RayTriBatch Batch(O, D);
    float Near = comms::cMath::FloatMaxValue; // best - Along, in the line's own count
    struct Entry {
        int32_t Node;
        float T;
    };
    // Each step pushes at most two nodes, and a median split of fewer than 2^31 triangles is
    // less than 32 levels deep.
    Entry Stack[64];
    int Top = 0;
    float t;
    if (!Slab(O, D, InvD, Nodes[0].Lo, Nodes[0].Hi, t)) {
        return Best;
    }
    Stack[Top++] = {0, t};
    while (Top > 0) {
        const Entry e = Stack[--Top];
        if (e.T >= Near) {
            continue;
        }
        const Node &n = Nodes[size_t(e.Node)];
        if (n.Leaf) {
            float Dist[8], U[8], V[8];
            Batch.Run(Blocks[size_t(n.First)], Dist, U, V);
            for (float d : Dist) {
                if (d < Near) {
                    Near = d;
                }
            }
            continue;
        }
        // The nearer child is taken first, so the farther one is often skipped.
        float ta, tb;
        const bool A = Slab(O, D, InvD, Nodes[size_t(n.First)].Lo, Nodes[size_t(n.First)].Hi, ta);
        const bool B = Slab(O, D, InvD, Nodes[size_t(n.First + 1)].Lo, Nodes[size_t(n.First + 1)].Hi, tb);
        if (A && B) {
            if (ta <= tb) {
                Stack[Top++] = {n.First + 1, tb};
                Stack[Top++] = {n.First, ta};
            } else {
                Stack[Top++] = {n.First, ta};
                Stack[Top++] = {n.First + 1, tb};
            }
        } else if (A) {
            Stack[Top++] = {n.First, ta};
        } else if (B) {
            Stack[Top++] = {n.First + 1, tb};
        }
    }
    return Near < comms::cMath::FloatMaxValue ? Near + Along : Best;
}
