#include "app/paintmesh/PointGrid.h"
#include "app/paintmesh/PolyMesh.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

using comms::cVec2;
using comms::cVec3;

namespace {
DWORDS2 SortedEdge(unsigned int a, unsigned int b) { return a < b ? DWORDS2{a, b} : DWORDS2{b, a}; }

// The face's corner list as stored, closing entry included.
void ReadCorners(PolyMesh &m, unsigned int Face, DynArray<unsigned int, 15> &Out) {
    Out.Clear();
    hash_context c;
    m.FaceCorners.start_scan(Face, c);
    while (unsigned int *e = m.FaceCorners.next(c)) {
        Out.Add(*e);
    }
}

void WriteCorners(PolyMesh &m, unsigned int Face, const DynArray<unsigned int, 15> &List) {
    m.FaceCorners.del(Face, -1);
    for (int i = 0; i < List.Count(); i++) {
        m.FaceCorners.add(Face, List[i]);
    }
}
} // namespace

void PolyMesh::DivideEdge(unsigned int a, unsigned int b, bool smooth, comms::cList<unsigned char> &Kinds) {
    const unsigned int lo = a < b ? a : b;
    const unsigned int hi = a < b ? b : a;
    const uint8_t g = Positions[int(lo)].SubdLevel > Positions[int(hi)].SubdLevel ? Positions[int(lo)].SubdLevel
                                                                                  : Positions[int(hi)].SubdLevel;
    const uint8_t Level = uint8_t(g + 1);
    const float TangentScale = Level == 0 ? 0.5f : 1.0f;
    const cVec3 Mid = (Positions[int(lo)].Pos + Positions[int(hi)].Pos) * 0.5f;
    const unsigned int NewPos = unsigned(AddVertexPos(Mid));
    Kinds.Add(1);
    Positions[int(NewPos)].SubdLevel = Level;

    // The pairs are compared exactly: a combined key could take two pairs for one.
    std::pair<unsigned int, unsigned int> PrevNormals{0, 0}, PrevCorners{0, 0};
    bool HaveNormal = false, HaveCorner = false;
    unsigned int NewNormal = 0, NewCorner = 0;

    DynArray<unsigned int, 15> Users;
    {
        hash_context c;
        EdgeFaces.start_scan(DWORDS2{lo, hi}, c);
        while (unsigned int *f = EdgeFaces.next(c)) {
            Users.Add(*f);
        }
    }
    DynArray<unsigned int, 15> List;
    for (int u = 0; u < Users.Count(); u++) {
        const unsigned int Face = Users[u];
        ReadCorners(*this, Face, List);
        for (int i = 0; i + 1 < List.Count(); i++) {
            const unsigned int cA = List[i], cB = List[i + 1];
            const unsigned int pA = Corners[int(cA)].PosIndex, pB = Corners[int(cB)].PosIndex;
            if (!((pA == lo && pB == hi) || (pA == hi && pB == lo))) {
                continue;
            }
            const unsigned int nA = Corners[int(cA)].NormalIndex, nB = Corners[int(cB)].NormalIndex;
            const std::pair<unsigned int, unsigned int> NPair{nA < nB ? nA : nB, nA < nB ? nB : nA};
            if (!HaveNormal || NPair != PrevNormals) {
                cVec3 n = Normals[int(nA)] + Normals[int(nB)];
                if (smooth) {
                    Positions[int(NewPos)].Pos = Hermit(Positions[int(pA)].Pos, Normals[int(nA)],
                                                        Positions[int(pB)].Pos, Normals[int(nB)], 0.5f, n,
                                                        TangentScale);
                }
                NewNormal = unsigned(AddVertexN(n));
                PrevNormals = NPair;
                HaveNormal = true;
            }
            const std::pair<unsigned int, unsigned int> CPair{cA < cB ? cA : cB, cA < cB ? cB : cA};
            if (!HaveCorner || CPair != PrevCorners) {
                VertexUV nc{};
                nc.PosIndex = NewPos;
                nc.NormalIndex = NewNormal;
                nc.UV = (Corners[int(cA)].UV + Corners[int(cB)].UV) * 0.5f;
                nc.UV0 = (Corners[int(cA)].UV0 + Corners[int(cB)].UV0) * 0.5f;
                NewCorner = unsigned(AddVertexUV(&nc));
                SubdWeightList.Add(VertexWeight{NewCorner, cA, 0.5f});
                SubdWeightList.Add(VertexWeight{NewCorner, cB, 0.5f});
                PrevCorners = CPair;
                HaveCorner = true;
            }
            List.Insert(i + 1, NewCorner);
            WriteCorners(*this, Face, List);
            break;
        }
    }
    EdgeFaces.del(DWORDS2{lo, hi}, -1);
}

void PolyMesh::DivideFace(unsigned int Face, bool, comms::cList<unsigned char> &Kinds, bool keepVisibility) {
    FaceInfo &F0 = Faces[int(Face)];
    const auto Mtl = F0.MtlIndex;
    const auto Obj = F0.ObjIndex;
    const auto RT = F0.RTIndex;
    const auto UVSet = F0.UVSetIndex;
    const uint8_t L = uint8_t(F0.ResLevel);
    const uint8_t Visible = keepVisibility ? F0.Visible : uint8_t(1);

    // Split this level's edges; the list grows as they are split.
    DynArray<unsigned int, 15> List;
    ReadCorners(*this, Face, List);
    for (int i = 0; i + 1 < List.Count(); i++) {
        const unsigned int p = Corners[int(List[i])].PosIndex, q = Corners[int(List[i + 1])].PosIndex;
        if (p != q && Positions[int(p)].SubdLevel <= L && Positions[int(q)].SubdLevel <= L) {
            DivideEdge(q, p, false, Kinds);
            ReadCorners(*this, Face, List);
        }
    }

    DynArray<unsigned int, 15> Basic, Orig, Half;
    cVec3 SumP(0, 0, 0), SumN(0, 0, 0);
    cVec2 SumUV(0, 0), SumUV0(0, 0);
    for (int i = 1; i < List.Count(); i++) {
        const VertexUV &c = Corners[int(List[i])];
        const uint8_t Lv = Positions[int(c.PosIndex)].SubdLevel;
        Basic.Add(List[i]);
        if (Lv <= L) {
            Orig.Add(List[i]);
            SumP += Positions[int(c.PosIndex)].Pos;
            SumN += Normals[int(c.NormalIndex)];
            SumUV += c.UV;
            SumUV0 += c.UV0;
        } else if (Lv == uint8_t(L + 1)) {
            Half.Add(List[i]);
        }
    }
    for (int i = 0; i + 1 < List.Count(); i++) {
        EdgeFaces.del_elm(SortedEdge(Corners[int(List[i])].PosIndex, Corners[int(List[i + 1])].PosIndex), Face);
    }
    const int N = Orig.Count();
    if (N == 0) {
        return;
    }
    const int K = Half.Count() / 2;
    cVec3 Centre = SumP / float(N);
    if (N % 2 == 0 && K >= 1) {
        Centre = cVec3(0, 0, 0);
        for (int i = 0; i < K; i++) {
            Centre += (Positions[int(Corners[int(Half[i])].PosIndex)].Pos +
                       Positions[int(Corners[int(Half[i + K])].PosIndex)].Pos) *
                      0.5f;
        }
        Centre = Centre / float(K);
    }

    FaceCorners.del(Face, -1);
    const unsigned int CPos = unsigned(AddVertexPos(Centre));
    Kinds.Add(2);
    Positions[int(CPos)].SubdLevel = uint8_t(L + 1);
    // For every count of old corners the centre takes their normalised normal sum.
    VertexUV cc{};
    cc.PosIndex = CPos;
    cc.NormalIndex = unsigned(AddVertexN(SumN));
    cc.UV = SumUV / float(N);
    cc.UV0 = SumUV0 / float(N);
    const unsigned int C = unsigned(AddVertexUV(&cc));

    const int H = Half.Count();
    auto MakeSub = [&](int i, std::initializer_list<unsigned int> Cs) {
        // A further sub-face is appended by its first corner, with the record's defaults.
        const unsigned int f = i == 0 ? Face : unsigned(Faces.Count());
        if (i < N) {
            SubdWeightList.Add(VertexWeight{C, Orig[i], 1.0f / float(H)});
        }
        for (unsigned int c : Cs) {
            AddFaceVertex(f, c);
        }
        AddFaceVertex(f, *Cs.begin());
        FinalizeFace(f);
        FaceInfo &Fi = Faces[int(f)];
        Fi.ResLevel = int8_t(uint8_t(L + 1));
        if (i != 0) {
            Fi.Visible = Visible;
        }
        Fi.MtlIndex = Mtl;
        Fi.ObjIndex = Obj;
        Fi.RTIndex = RT;
        Fi.UVSetIndex = UVSet;
    };
    if (H == 4 && N == 4) {
        const unsigned int G[3][3] = {
            {Orig[3], Half[0], Orig[0]}, {Half[3], C, Half[1]}, {Orig[2], Half[2], Orig[1]}};
        for (int j = 0; j < 2; j++) {
            for (int k = 0; k < 2; k++) {
                MakeSub(2 * j + k, {G[j][k], G[j][k + 1], G[j + 1][k + 1], G[j + 1][k]});
            }
        }
        return;
    }
    for (int i = 0; i < H; i++) {
        const unsigned int h = Half[i], h2 = Half[(i + 1) % H];
        int at = 0;
        while (at < Basic.Count() && Basic[at] != h) {
            at++;
        }
        const unsigned int Next = Basic[(at + 1) % Basic.Count()];
        if (Next != h2) {
            MakeSub(i, {C, h, Next, h2});
        } else {
            MakeSub(i, {C, h, h2});
        }
    }
}

int PolyMesh::GetParent(int Face) {
    CheckPList();
    return Face >= 0 && Face < PList.Count() ? int(PList[Face]) : -1;
}

int PolyMesh::GetInvParent(int Face) {
    return Face >= 0 && Face < InvPList.Count() ? int(InvPList[Face]) : -1;
}

namespace {
struct CCEdge {
    unsigned int Normals[3] = {0, 0, 0};
    int NormalCount = 0; // distinct, counted up to 3
    int Uses = 0;
};

struct CCNeighbour {
    unsigned int Pos;
    bool Crease;
    bool Fixed;
};

uint64_t EdgeId(unsigned int a, unsigned int b) {
    return a < b ? (uint64_t(a) << 32) | b : (uint64_t(b) << 32) | a;
}

void AddNormal(CCEdge &e, unsigned int n) {
    for (int i = 0; i < e.NormalCount && i < 3; i++) {
        if (e.Normals[i] == n) {
            return;
        }
    }
    if (e.NormalCount < 3) {
        e.Normals[e.NormalCount] = n;
    }
    e.NormalCount++;
}
// Enters the entries two steps either way around the face (m corners, closed list) as
// diagonals of entry i, once each; Id maps a corner to the node the diagonals are kept for.
template <class IdFn>
void AddDiagonals(std::vector<std::vector<unsigned int>> &Diagonals, const DynArray<unsigned int, 15> &List, int m,
                  int i, IdFn Id) {
    if (m < 3) {
        return;
    }
    std::vector<unsigned int> &Dv = Diagonals[Id(List[i])];
    for (int d : {2, m - 2}) {
        const unsigned int q = Id(List[(i + d) % m]);
        if (std::find(Dv.begin(), Dv.end(), q) == Dv.end()) {
            Dv.push_back(q);
        }
    }
}
} // namespace

void PolyMesh::ApplyCatmullClark(unsigned int, comms::cList<unsigned char> &Kinds, bool keepBorders) {
    const int P = Positions.Count();
    std::unordered_map<uint64_t, CCEdge> Edges;
    std::vector<std::vector<unsigned int>> Diagonals(static_cast<size_t>(P));
    DynArray<unsigned int, 15> List;
    for (int f = 0; f < Faces.Count(); f++) {
        ReadCorners(*this, unsigned(f), List);
        const int m = List.Count() - 1;
        for (int i = 0; i < m; i++) {
            const VertexUV &a = Corners[int(List[i])], &b = Corners[int(List[i + 1])];
            CCEdge &e = Edges[EdgeId(a.PosIndex, b.PosIndex)];
            AddNormal(e, a.NormalIndex);
            AddNormal(e, b.NormalIndex);
            e.Uses++;
            AddDiagonals(Diagonals, List, m, i, [&](unsigned int c) { return Corners[int(c)].PosIndex; });
        }
    }
    std::vector<std::vector<CCNeighbour>> Near(static_cast<size_t>(P));
    for (const auto &[Id, e] : Edges) {
        const unsigned int a = unsigned(Id >> 32), b = unsigned(Id & 0xffffffffu);
        const bool Border = e.Uses == 1;
        const bool Crease = e.NormalCount > 2 || Border;
        const bool Fixed = Border && keepBorders;
        Near[a].push_back({b, Crease, Fixed});
        Near[b].push_back({a, Crease, Fixed});
    }
    auto Kind = [&](int p) { return p < Kinds.Count() ? Kinds[p] : 0; };

    std::vector<cVec3> Moved(static_cast<size_t>(P));
    for (int p = 0; p < P; p++) {
        Moved[size_t(p)] = Positions[p].Pos;
        if (Kind(p) != 1 || Near[size_t(p)].empty()) {
            continue;
        }
        cVec3 Sum(0, 0, 0), CSum(0, 0, 0);
        int nc = 0;
        for (const CCNeighbour &q : Near[size_t(p)]) {
            Sum += Positions[int(q.Pos)].Pos;
            if (q.Crease) {
                CSum += Positions[int(q.Pos)].Pos;
                nc++;
            }
        }
        Moved[size_t(p)] = nc > 0 ? CSum / float(nc) : Sum / float(Near[size_t(p)].size());
    }
    for (int p = 0; p < P; p++) {
        Positions[p].Pos = Moved[size_t(p)];
    }

    for (int p = 0; p < P; p++) {
        const int n = int(Near[size_t(p)].size());
        // A position no face uses has no neighbours and stays where it is.
        if (Kind(p) != 0 || n == 0) {
            continue;
        }
        int c = 0;
        cVec3 E(0, 0, 0), Crease[2];
        int nc = 0;
        for (const CCNeighbour &q : Near[size_t(p)]) {
            const cVec3 &qp = Positions[int(q.Pos)].Pos;
            E += qp;
            c += (q.Crease ? 1 : 0) + (q.Fixed ? 10 : 0);
            if (q.Crease && nc < 2) {
                Crease[nc++] = qp;
            }
        }
        const cVec3 v = Positions[p].Pos;
        if (c > 2) {
            continue;
        }
        if (c == 2) {
            Moved[size_t(p)] = (v * 6.0f + (Crease[0] + Crease[1]) * 4.0f) / 14.0f;
            continue;
        }
        cVec3 D(0, 0, 0);
        for (unsigned int d : Diagonals[size_t(p)]) {
            D += Positions[int(d)].Pos;
        }
        const float S = float(4 * n - int(Diagonals[size_t(p)].size()));
        Moved[size_t(p)] = ((E * 4.0f - D) / (S / 3.0f) + v * float(n - 3)) / float(n);
    }
    for (int p = 0; p < P; p++) {
        Positions[p].Pos = Moved[size_t(p)];
    }
    CalcNormals();
}

void PreservePositions2(PolyMesh *Mesh, DynArray<comms::cVec3, 15> &Saved) {
    PolyMesh &m = *Mesh;
    const int P = m.Positions.Count();
    const int Old = Saved.Count() < P ? Saved.Count() : P;
    std::vector<cVec3> d(static_cast<size_t>(P), cVec3(0, 0, 0));
    std::vector<float> w(static_cast<size_t>(P), 0.0f);
    for (int i = 0; i < Old; i++) {
        d[size_t(i)] = Saved[i] - m.Positions[i].Pos;
        w[size_t(i)] = 1.0f;
        m.Positions[i].Pos = Saved[i];
    }
    for (int r = 0; r < m.SubdWeightList.Count(); r++) {
        const VertexWeight &v = m.SubdWeightList[r];
        if (v.Corner >= unsigned(m.Corners.Count()) || v.Source >= unsigned(m.Corners.Count())) {
            continue;
        }
        const unsigned int p = m.Corners[int(v.Corner)].PosIndex;
        const unsigned int s = m.Corners[int(v.Source)].PosIndex;
        if (p >= unsigned(P) || s >= unsigned(P) || p < unsigned(Old) || w[s] <= 0.0f) {
            continue;
        }
        d[p] += d[s] * (v.Weight * v.Weight / w[s]);
        w[p] += v.Weight * v.Weight;
    }
    for (int p = Old; p < P; p++) {
        if (w[size_t(p)] > 0.0f) {
            m.Positions[p].Pos += d[size_t(p)] / w[size_t(p)];
        }
    }
}

namespace {
struct UVNeighbour {
    unsigned int Corner;
    bool Crease;
};

// One smoothing of a texture coordinate of the corners (UV or UV0); the corner graph is shared.
void SmoothCornerCoords(PolyMesh &m, cVec2 VertexUV::*Coord, const std::vector<std::vector<UVNeighbour>> &Near,
                        const std::vector<std::vector<unsigned int>> &Diagonals, const std::vector<uint8_t> &Kind,
                        const std::vector<bool> &Border, int Mode) {
    const int C = m.Corners.Count();
    std::vector<cVec2> Moved(static_cast<size_t>(C));
    auto Pinned = [&](int c) { return Mode == 1 && Border[size_t(c)]; };
    for (int c = 0; c < C; c++) {
        Moved[size_t(c)] = m.Corners[c].*Coord;
        if (Kind[size_t(c)] != 1 || Near[size_t(c)].empty() || Pinned(c)) {
            continue;
        }
        cVec2 Sum(0, 0), CSum(0, 0);
        int nc = 0;
        for (const UVNeighbour &q : Near[size_t(c)]) {
            Sum += m.Corners[int(q.Corner)].*Coord;
            if (q.Crease) {
                CSum += m.Corners[int(q.Corner)].*Coord;
                nc++;
            }
        }
        Moved[size_t(c)] = nc > 0 ? CSum / float(nc) : Sum / float(Near[size_t(c)].size());
    }
    for (int c = 0; c < C; c++) {
        m.Corners[c].*Coord = Moved[size_t(c)];
    }
    for (int c = 0; c < C; c++) {
        const int n = int(Near[size_t(c)].size());
        if (Kind[size_t(c)] != 0 || n == 0 || Pinned(c)) {
            continue;
        }
        int nc = 0;
        cVec2 E(0, 0), Crease[2];
        for (const UVNeighbour &q : Near[size_t(c)]) {
            const cVec2 &qc = m.Corners[int(q.Corner)].*Coord;
            E += qc;
            if (q.Crease) {
                if (nc < 2) {
                    Crease[nc] = qc;
                }
                nc++;
            }
        }
        // The corner of a UV island: two neighbours, both on the island's border.
        if (nc > 2 || (Mode == 3 && n == 2 && nc == 2)) {
            continue;
        }
        const cVec2 v = m.Corners[c].*Coord;
        if (nc == 2) {
            Moved[size_t(c)] = (v * 6.0f + (Crease[0] + Crease[1]) * 4.0f) / 14.0f;
            continue;
        }
        cVec2 D(0, 0);
        for (unsigned int d : Diagonals[size_t(c)]) {
            D += m.Corners[int(d)].*Coord;
        }
        const float S = float(4 * n - int(Diagonals[size_t(c)].size()));
        Moved[size_t(c)] = ((E * 4.0f - D) / (S / 3.0f) + v * float(n - 3)) / float(n);
    }
    for (int c = 0; c < C; c++) {
        m.Corners[c].*Coord = Moved[size_t(c)];
    }
}
} // namespace

void PolyMesh::ApplyCatmullClarkToUV(unsigned int, comms::cList<unsigned char> &Kinds, int Mode, bool withUV0) {
    if (Mode < 1 || Mode > 3) {
        return;
    }
    const int C = Corners.Count();
    std::unordered_map<uint64_t, int> Uses;
    std::vector<std::vector<unsigned int>> Diagonals(static_cast<size_t>(C));
    DynArray<unsigned int, 15> List;
    for (int f = 0; f < Faces.Count(); f++) {
        ReadCorners(*this, unsigned(f), List);
        const int m = List.Count() - 1;
        for (int i = 0; i < m; i++) {
            Uses[EdgeId(List[i], List[i + 1])]++;
            AddDiagonals(Diagonals, List, m, i, [](unsigned int c) { return c; });
        }
    }
    std::vector<std::vector<UVNeighbour>> Near(static_cast<size_t>(C));
    std::vector<bool> Border(static_cast<size_t>(C), false);
    for (const auto &[Id, n] : Uses) {
        const unsigned int a = unsigned(Id >> 32), b = unsigned(Id & 0xffffffffu);
        // A seam or island border is used by one face only; a corner edge of no length in UV
        // cannot bend either.
        const bool Crease = n == 1 || a == b || (Corners[int(a)].UV.x == Corners[int(b)].UV.x &&
                                                 Corners[int(a)].UV.y == Corners[int(b)].UV.y);
        if (a != b) {
            Near[a].push_back({b, Crease});
            Near[b].push_back({a, Crease});
        }
        if (n != 2) {
            Border[a] = Border[b] = true;
        }
    }
    std::vector<uint8_t> Kind(static_cast<size_t>(C), 0);
    for (int c = 0; c < C; c++) {
        const unsigned int p = Corners[c].PosIndex;
        Kind[size_t(c)] = p < unsigned(Kinds.Count()) ? Kinds[int(p)] : 0;
    }
    SmoothCornerCoords(*this, &VertexUV::UV, Near, Diagonals, Kind, Border, Mode);
    if (withUV0) {
        SmoothCornerCoords(*this, &VertexUV::UV0, Near, Diagonals, Kind, Border, Mode);
    }
}

void SubdCell(comms::cList<int> &List, int Q) {
    const int n = List.Count();
    int s = 1;
    while (s * s < n) {
        s++;
    }
    comms::cList<int> Out;
    Out.SetCount(4 * n, 0);
    const int s2 = 2 * s;
    for (int i = 0; i < n; i++) {
        const int r = i / s, c = i % s, g = List[i];
        const int at = 2 * r * s2 + 2 * c;
        if (at + s2 + 1 >= Out.Count()) {
            continue;
        }
        Out[at] = g;
        Out[at + 1] = Q + 3 * g;
        Out[at + s2] = Q + 3 * g + 1;
        Out[at + s2 + 1] = Q + 3 * g + 2;
    }
    List.Copy(Out);
}

void PolyMesh::CreateSubFaceList(ClassArray<SubFaceList> &Lists) {
    const int NF = Faces.Count();
    int F = 0;
    for (int f = 0; f < NF; f++) {
        if (CarcassCorners.get(unsigned(f)) != nullptr) {
            F = f + 1;
        }
    }
    std::vector<int> Count(static_cast<size_t>(F), 0);
    for (int f = 0; f < NF; f++) {
        const int p = GetParent(f);
        if (p >= 0 && p < F) {
            Count[size_t(p)]++;
        }
    }
    int M = 0;
    for (int c : Count) {
        M = c > M ? c : M;
    }
    int k = 0;
    for (long long Cells = 1; Cells < M; Cells *= 4) {
        k++;
    }

    // The first division cuts a carcass face of n corners into n faces, n - 1 of them appended
    // after the faces divided before it; every later level divides quads only, so there the
    // children of face g start at (faces before the level) + 3g.
    std::vector<int> FirstChild(static_cast<size_t>(F), 0);
    std::vector<bool> Quad(static_cast<size_t>(F), false);
    long long Next = F;
    for (int f = 0; f < F; f++) {
        const int n = CarcassCorners.size(unsigned(f)) - 1;
        FirstChild[size_t(f)] = int(Next);
        Quad[size_t(f)] = n == 4;
        Next += n > 1 ? n - 1 : 0;
    }

    const int Side = 1 << k;
    for (int f = 0; f < F; f++) {
        SubFaceList *L = new SubFaceList;
        L->GetObjectGlobalID();
        Lists.Add(L);
        if (!Quad[size_t(f)]) {
            // Not a quad: its sub-faces form no grid.
            continue;
        }
        L->SubFaces.Add(f);
        long long Q = Next;
        for (int Level = 0; Level < k; Level++) {
            if (Level == 0) {
                SubdCell(L->SubFaces, FirstChild[size_t(f)] - 3 * f);
            } else {
                SubdCell(L->SubFaces, int(Q));
                Q *= 4;
            }
        }
        L->W = L->H = Side;
        const int Nodes = (Side + 1) * (Side + 1);
        L->NodePositions.SetCount(Nodes, 0);
        L->NodeNormals.SetCount(Nodes, 0);
        L->NodeCorners.SetCount(Nodes, 0);
        unsigned int c[5];
        for (int j = 0; j < Side; j++) {
            for (int i = 0; i < Side; i++) {
                const int g = L->SubFaces[j * Side + i];
                if (g < 0 || g >= NF || FaceCornerEntries(*this, unsigned(g), c, 5) != 5) {
                    continue;
                }
                const int At[4] = {j * (Side + 1) + i, j * (Side + 1) + i + 1, (j + 1) * (Side + 1) + i + 1,
                                   (j + 1) * (Side + 1) + i};
                for (int q = 0; q < 4; q++) {
                    if (c[q] >= unsigned(Corners.Count())) {
                        continue;
                    }
                    L->NodeCorners[At[q]] = int(c[q]);
                    L->NodePositions[At[q]] = int(Corners[int(c[q])].PosIndex);
                    L->NodeNormals[At[q]] = int(Corners[int(c[q])].NormalIndex);
                }
            }
        }
    }
}
