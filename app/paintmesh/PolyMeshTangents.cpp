// Tangent frames of the face corners from the UV gradients of the faces.
#include "app/paintmesh/FlatFaces.h"
#include "app/paintmesh/PaintMeshServices.h"
#include "app/paintmesh/PointGrid.h"
#include "app/paintmesh/PolyMesh.h"
#include "comms/core/cMat3.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

using comms::cVec3;

cVec3 Unit(cVec3 v) {
    cVec3 r = v;
    r.Normalize();
    return r;
}

// The vector g with g . e1 = d1, g . e2 = d2 and g . m = 0; zero when the three are dependent.
cVec3 EdgeGradient(cVec3 e1, cVec3 e2, cVec3 m, float d1, float d2) {
    const comms::cMat3 M(e1.x, e2.x, m.x, e1.y, e2.y, m.y, e1.z, e2.z, m.z);
    comms::cMat3 Inv;
    if (!comms::cMat3::Invert(M, &Inv)) {
        return cVec3(0.0f, 0.0f, 0.0f);
    }
    return cVec3::Transform(cVec3(d1, d2, 0.0f), Inv);
}

struct FaceFrame {
    std::vector<unsigned int> C; // the corners, without the closing repeat
    cVec3 Centre{0.0f, 0.0f, 0.0f};
    float Cu = 0.0f, Cv = 0.0f;
};

bool ReadFace(PolyMesh &m, uni_hash<unsigned int, unsigned int, 1470993, 512> &Hash, unsigned int f, FaceFrame &F) {
    F.C.clear();
    FaceScan c(m, Hash, f);
    while (const unsigned int *e = c.next()) {
        if (*e >= unsigned(m.Corners.Count()) || m.Corners[int(*e)].PosIndex >= unsigned(m.Positions.Count())) {
            return false;
        }
        F.C.push_back(*e);
    }
    if (!F.C.empty()) {
        F.C.pop_back();
    }
    F.Centre = cVec3(0.0f, 0.0f, 0.0f);
    F.Cu = F.Cv = 0.0f;
    if (F.C.size() < 2) {
        return true;
    }
    for (unsigned int k : F.C) {
        F.Centre += m.Positions[int(m.Corners[int(k)].PosIndex)].Pos;
        F.Cu += m.UseOriginalUVforExport ? m.Corners[int(k)].UV0.x : m.Corners[int(k)].UV.x;
        F.Cv += m.UseOriginalUVforExport ? m.Corners[int(k)].UV0.y : m.Corners[int(k)].UV.y;
    }
    const float n = float(F.C.size());
    F.Centre = F.Centre / n;
    F.Cu /= n;
    F.Cv /= n;
    return true;
}

comms::cVec2 UVOf(PolyMesh &m, unsigned int c) {
    return PolyMesh::UseOriginalUVforExport ? m.Corners[int(c)].UV0 : m.Corners[int(c)].UV;
}

cVec3 PosOf(PolyMesh &m, unsigned int c) { return m.Positions[int(m.Corners[int(c)].PosIndex)].Pos; }

// The edge a -> b's tangent and binormal with the third vector Third.
void EdgeFrame(PolyMesh &m, const FaceFrame &F, unsigned int a, unsigned int b, cVec3 Third, cVec3 &T, cVec3 &B) {
    const cVec3 e1 = PosOf(m, b) - PosOf(m, a), e2 = F.Centre - PosOf(m, a);
    const comms::cVec2 ua = UVOf(m, a), ub = UVOf(m, b);
    T = EdgeGradient(e1, e2, Third, ub.x - ua.x, F.Cu - ua.x);
    B = EdgeGradient(e1, e2, Third, ub.y - ua.y, F.Cv - ua.y);
}

// A face's tangent and binormal for its corners, and the first four of them.
struct FaceTangents {
    cVec3 T, B;
    unsigned int C[4];
    uint8_t n;
};

// Reads face f into F and finds its frame (area-weighted, from the basic normals' pass); false
// for a face that names a corner or position past the lists. Only reads the mesh.
bool FrameOfFace(PolyMesh &m, unsigned int f, FaceFrame &F, FaceTangents &Out) {
    if (!ReadFace(m, m.FaceCorners, f, F)) {
        return false;
    }
    const size_t n = F.C.size();
    cVec3 Tf(0.0f, 0.0f, 0.0f), Bf(0.0f, 0.0f, 0.0f), S(0.0f, 0.0f, 0.0f);
    for (size_t i = 0; i + 1 < n; i++) {
        const cVec3 p = PosOf(m, F.C[i]);
        const cVec3 x = cVec3::Cross(PosOf(m, F.C[i + 1]) - p, F.Centre - p);
        cVec3 T, B;
        EdgeFrame(m, F, F.C[i], F.C[i + 1], x, T, B);
        Tf += T;
        Bf += B;
        S += x;
    }
    Out.T = Unit(Tf) * S.Length();
    Out.B = Unit(Bf) * S.Length();
    return true;
}

} // namespace

void PolyMesh::CreateTangentSpace(uni_hash<unsigned int, unsigned int, 1470993, 512> &Hash, bool, bool Averaged) {
    const int View = cPaintMesh_Services::CurrentTextureTarget();
    if (!Averaged && GetMPS(View) != nullptr) {
        return; // meshes painted per texel keep the frames their stores were built with
    }
    unsigned int Fmax = 0, Kmax = 0;
    hash_context all;
    for (int i = Hash.next_i(all); i != -1; i = Hash.next_i(all)) {
        Fmax = std::max(Fmax, Hash.elem_rec(i)->key);
        Kmax = std::max(Kmax, Hash.elem_rec(i)->value);
    }
    if (Fmax == 0 || Kmax == 0 || Kmax >= unsigned(Corners.Count())) {
        return;
    }
    FaceFrame F;
    const bool Partial = Fmax + 1 < unsigned(Faces.Count());
    if (Partial) {
        std::vector<cVec3> Acc(size_t(Normals.Count()), cVec3(0.0f, 0.0f, 0.0f));
        for (int c = 0; c < Corners.Count(); c++) {
            Corners[c].TangentA = Corners[c].TangentB = cVec3(0.0f, 0.0f, 0.0f);
        }
        for (unsigned int f = 0; f <= Fmax; f++) {
            if (!ReadFace(*this, Hash, f, F)) {
                continue;
            }
            const size_t n = F.C.size();
            for (size_t i = 0; i < n; i++) {
                const unsigned int c = F.C[i];
                const cVec3 p = PosOf(*this, c);
                const cVec3 x = cVec3::Cross(PosOf(*this, F.C[(i + n - 1) % n]) - p, PosOf(*this, F.C[(i + 1) % n]) - p);
                if (Corners[int(c)].NormalIndex < unsigned(Acc.size())) {
                    Acc[Corners[int(c)].NormalIndex] += x;
                }
            }
        }
        for (int i = 0; i < Normals.Count(); i++) {
            Normals[i] = Unit(Acc[size_t(i)]);
        }
    }
    std::vector<int> Count(size_t(Kmax) + 1, 0);
    for (unsigned int k = 0; k <= Kmax; k++) {
        Corners[int(k)].TangentA = Corners[int(k)].TangentB = cVec3(0.0f, 0.0f, 0.0f);
    }
    for (unsigned int f = 0; f <= Fmax; f++) {
        // A face of one or two corners has no area and no gradient; counted, it would shrink
        // the averaged frames of the corners it shares.
        if (!ReadFace(*this, Hash, f, F) || F.C.size() < 3) {
            continue;
        }
        const size_t n = F.C.size();
        cVec3 N(0.0f, 0.0f, 0.0f);
        if (n >= 2) {
            for (size_t i = 0; i < n; i++) {
                const cVec3 p = PosOf(*this, F.C[i]);
                N += cVec3::Cross(PosOf(*this, F.C[(i + 1) % n]) - p, F.Centre - p);
            }
            N = Unit(N);
        }
        cVec3 Tf(0.0f, 0.0f, 0.0f), Bf(0.0f, 0.0f, 0.0f), S(0.0f, 0.0f, 0.0f);
        for (size_t i = 0; i < n; i++) {
            cVec3 T, B;
            EdgeFrame(*this, F, F.C[i], F.C[(i + 1) % n], N, T, B);
            Tf += T;
            Bf += B;
            S += N;
        }
        if (!Averaged) {
            Tf = Unit(Tf) * S.Length();
            Bf = Unit(Bf) * S.Length();
        }
        for (unsigned int c : F.C) {
            if (c <= Kmax) {
                Corners[int(c)].TangentA += Tf;
                Corners[int(c)].TangentB += Bf;
                Count[c]++;
            }
        }
    }
    if (Partial) {
        for (int i = 0; i < SubdWeightList.Count(); i++) {
            const VertexWeight &w = SubdWeightList[i];
            if (w.Corner >= unsigned(Corners.Count()) || w.Source >= unsigned(Corners.Count())) {
                continue;
            }
            VertexUV &d = Corners[int(w.Corner)];
            const VertexUV &s = Corners[int(w.Source)];
            d.TangentA += s.TangentA * w.Weight;
            d.TangentB += s.TangentB * w.Weight;
            if (d.NormalIndex < unsigned(Normals.Count()) && s.NormalIndex < unsigned(Normals.Count())) {
                Normals[int(d.NormalIndex)] += Normals[int(s.NormalIndex)] * w.Weight;
            }
        }
        for (int c = 0; !Averaged && c < Corners.Count(); c++) {
            Corners[c].TangentA.Normalize();
            Corners[c].TangentB.Normalize();
        }
        for (int i = 0; i < Normals.Count(); i++) {
            Normals[i].Normalize();
        }
    }
    const int Mode = cPaintMesh_Services::TBNNormalisation();
    for (int c = 0; c < Corners.Count(); c++) {
        VertexUV &v = Corners[c];
        const cVec3 N = v.NormalIndex < unsigned(Normals.Count()) ? Normals[int(v.NormalIndex)] : cVec3(0.0f, 0.0f, 0.0f);
        const int k = c <= int(Kmax) ? Count[size_t(c)] : 0;
        v.TangentA -= N * cVec3::Dot(N, v.TangentA);
        v.TangentB -= N * cVec3::Dot(N, v.TangentB);
        if (Averaged) {
            if (k != 0) {
                v.TangentA = v.TangentA / float(k);
                v.TangentB = v.TangentB / float(k);
            }
            if (Mode == 0) {
                const cVec3 t = Unit(v.TangentA);
                v.TangentB -= t * cVec3::Dot(t, v.TangentB);
            } else if (Mode == 1) {
                const cVec3 b = Unit(v.TangentB);
                v.TangentA -= b * cVec3::Dot(b, v.TangentA);
            }
        } else {
            v.TangentA.Normalize();
            v.TangentB.Normalize();
            v.TangentA -= v.TangentB * cVec3::Dot(v.TangentB, v.TangentA);
            v.TangentA.Normalize();
        }
    }
}

void PolyMesh::CreateTangentSpaceFromBasicNormals(bool) {
    // Corner normals from the grids' basic normals, at the face's corners in order; where faces
    // share a normal the last one wins.
    // The samples only read the grids, so a run of faces is sampled on the workers and then
    // written in face order, which keeps the last-wins rule.
    static const float CornerUV[4][2] = {{0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}, {0.0f, 1.0f}};
    constexpr int Run = 1 << 14;
    constexpr unsigned int NoNormal = 0xFFFFFFFFu;
    std::vector<unsigned int> Target(size_t(Run) * 4);
    std::vector<cVec3> Sample(size_t(Run) * 4);
    // Made here, not by the first of several readers.
    if (Faces.Count() > 0) {
        FaceCorners._check_table();
    }
    for (int First = 0; First < Faces.Count(); First += Run) {
        const int End = std::min(Faces.Count(), First + Run);
        tbb::parallel_for(tbb::blocked_range<int>(First, End), [&](const tbb::blocked_range<int> &r) {
            DynArray<unsigned int> Vs;
            for (int f = r.begin(); f != r.end(); ++f) {
                unsigned int *To = &Target[size_t(f - First) * 4];
                std::fill(To, To + 4, NoNormal);
                if (Faces[f].Points == nullptr || Faces[f].GridW <= 0 || Faces[f].GridH <= 0) {
                    continue;
                }
                Vs.Clear();
                const int n = std::min(GetFaceVerts(unsigned(f), Vs), 4);
                for (int k = 0; k < n; k++) {
                    if (Vs[k] < unsigned(Corners.Count()) &&
                        Corners[int(Vs[k])].NormalIndex < unsigned(Normals.Count())) {
                        To[k] = Corners[int(Vs[k])].NormalIndex;
                        Sample[size_t(f - First) * 4 + size_t(k)] = GetInterpPointN0(f, CornerUV[k][0], CornerUV[k][1]);
                    }
                }
            }
        });
        for (size_t i = 0; i < size_t(End - First) * 4; i++) {
            if (Target[i] != NoNormal) {
                Normals[int(Target[i])] = Sample[i];
            }
        }
    }
    // Each corner is zeroed, summed and finished on its own: those steps run on the workers.
    const int NumCorners = Corners.Count();
    auto EachCorner = [&](auto &&Fn) {
        tbb::parallel_for(tbb::blocked_range<int>(0, NumCorners, 16384), [&](const tbb::blocked_range<int> &r) {
            for (int c = r.begin(); c != r.end(); c++) {
                Fn(Corners[c]);
            }
        });
    };
    EachCorner([](VertexUV &v) { v.TangentA = v.TangentB = cVec3(0.0f, 0.0f, 0.0f); });
    // Each face's frame is found on the workers a run at a time and added to its corners in
    // face order, which keeps every corner's sum as it was. A face of more than four corners is
    // read again when it is added. A run of faces of four corners or fewer is added by ranges of
    // corners, each range on one worker taking the run's faces in order.
    constexpr int CornerRanges = 16;
    constexpr uint8_t Skip = 0xFF, Long = 0xFE;
    std::vector<FaceTangents> Frames(size_t(std::min(Faces.Count(), Run)));
    for (int First = 0; First < Faces.Count(); First += Run) {
        const int End = std::min(Faces.Count(), First + Run);
        tbb::parallel_for(tbb::blocked_range<int>(First, End), [&](const tbb::blocked_range<int> &r) {
            FaceFrame F;
            for (int f = r.begin(); f != r.end(); ++f) {
                FaceTangents &t = Frames[size_t(f - First)];
                t.n = Skip;
                if (!FrameOfFace(*this, unsigned(f), F, t)) {
                    continue;
                }
                t.n = F.C.size() <= 4 ? uint8_t(F.C.size()) : Long;
                for (size_t k = 0; k < F.C.size() && k < 4; k++) {
                    t.C[k] = F.C[k];
                }
            }
        });
        bool AnyLong = false;
        for (int f = First; f < End && !AnyLong; f++) {
            AnyLong = Frames[size_t(f - First)].n == Long;
        }
        if (!AnyLong) {
            const int64_t Width = (int64_t(NumCorners) + CornerRanges - 1) / CornerRanges;
            tbb::parallel_for(tbb::blocked_range<int>(0, CornerRanges, 1), [&](const tbb::blocked_range<int> &r) {
                for (int k = r.begin(); k != r.end(); k++) {
                    const int64_t Lo = Width * k, Hi = Lo + Width;
                    for (int f = First; f < End; f++) {
                        const FaceTangents &t = Frames[size_t(f - First)];
                        for (int i = 0; t.n != Skip && i < t.n; i++) {
                            if (int64_t(t.C[i]) >= Lo && int64_t(t.C[i]) < Hi) {
                                Corners[int(t.C[i])].TangentA += t.T;
                                Corners[int(t.C[i])].TangentB += t.B;
                            }
                        }
                    }
                }
            });
            continue;
        }
        FaceFrame F;
        for (int f = First; f < End; f++) {
            const FaceTangents &t = Frames[size_t(f - First)];
            if (t.n == Skip) {
                continue;
            }
            if (t.n == Long) {
                FaceTangents Again;
                FrameOfFace(*this, unsigned(f), F, Again);
                for (unsigned int c : F.C) {
                    Corners[int(c)].TangentA += Again.T;
                    Corners[int(c)].TangentB += Again.B;
                }
                continue;
            }
            for (int k = 0; k < t.n; k++) {
                Corners[int(t.C[k])].TangentA += t.T;
                Corners[int(t.C[k])].TangentB += t.B;
            }
        }
    }
    EachCorner([&](VertexUV &v) {
        const cVec3 N = v.NormalIndex < unsigned(Normals.Count()) ? Normals[int(v.NormalIndex)] : cVec3(0.0f, 0.0f, 0.0f);
        v.TangentA = Unit(v.TangentA - N * cVec3::Dot(N, v.TangentA));
        v.TangentB = Unit(v.TangentB - N * cVec3::Dot(N, v.TangentB));
    });
}

void PolyMesh::CreateTangentSpaceBYLayer0() {
    // The whole records go aside, so that the vertices come back exactly, weights included;
    // the mark is a list of its own, which leaves the vertices' Mark bytes to their owners.
    std::vector<VertexPos> Saved(Positions.ToPtr(), Positions.ToPtr() + Positions.Count());
    std::vector<uint8_t> Unmoved(Saved.size(), 1);
    // The four grid points around each corner, in the order of the corners 0..3.
    for (int f = 0; f < Faces.Count(); f++) {
        const FaceInfo &F = Faces[f];
        unsigned int e[6];
        if (F.Points == nullptr || FaceCornerEntries(*this, unsigned(f), e, 6) != 5) {
            continue;
        }
        const int w = F.GridW, h = F.GridH;
        const int Around[4][4][2] = {
            {{-1, -1}, {-1, 0}, {0, -1}, {0, 0}},
            {{w - 1, -1}, {w - 1, 0}, {w, -1}, {w, 0}},
            {{w - 1, h - 1}, {w - 1, h}, {w, h - 1}, {w, h}},
            {{-1, h - 1}, {-1, h}, {0, h - 1}, {0, h}},
        };
        for (int d = 0; d < 4; d++) {
            if (e[d] >= unsigned(Corners.Count())) {
                continue;
            }
            const unsigned int p = Corners[int(e[d])].PosIndex;
            if (p >= Unmoved.size() || Unmoved[p] == 0) {
                continue;
            }
            Unmoved[p] = 0;
            cVec3 Sum(0.0f, 0.0f, 0.0f);
            int n = 0;
            for (const auto &xy : Around[d]) {
                const PointInfo P = GetPoint(unsigned(f), xy[0], xy[1], nullptr, true);
                LayerOnFace *L = P.Point != nullptr ? GetSomeLayer(P.Face, 0, false) : nullptr;
                if (L == nullptr || L->Points == nullptr || P.X < 0 || P.Y < 0 || P.X >= P.Width || P.Y >= P.Height) {
                    continue;
                }
                Sum += L->Points[size_t(P.Y) * size_t(P.Width) + size_t(P.X)].Offset;
                n++;
            }
            if (n > 0) {
                Positions[int(p)].Pos = Sum / float(n);
                Positions[int(p)].Weight = 1.0f;
            }
        }
    }
    CalcNormals();
    CreateTangentSpace(FaceCorners, false, false);
    for (size_t i = 0; i < Saved.size() && i < size_t(Positions.Count()); i++) {
        Positions[int(i)] = Saved[i];
    }
}

void PolyMesh::InvertTangentSpace() {
    for (int c = 0; c < Corners.Count(); c++) {
        VertexUV &v = Corners[c];
        const cVec3 N = v.NormalIndex < unsigned(Normals.Count()) ? Normals[int(v.NormalIndex)] : cVec3(0.0f, 0.0f, 0.0f);
        const cVec3 &T = v.TangentA, &B = v.TangentB;
        const comms::cMat3 M(T.x, T.y, T.z, B.x, B.y, B.z, N.x, N.y, N.z);
        comms::cMat3 Inv;
        if (!comms::cMat3::Invert(M, &Inv)) {
            continue;
        }
        // The columns of the inverse are the dual vectors.
        v.TangentA = cVec3(Inv.m[0][0], Inv.m[1][0], Inv.m[2][0]);
        v.TangentB = cVec3(Inv.m[0][1], Inv.m[1][1], Inv.m[2][1]);
    }
}
