// The sculpt pool's bake: the base vertices' change since RefPos becomes displacement of the
// current layer on the faces around moved vertices, and the vertices move by the change of
// their Catmull-Clark vertex points. Also the two mesh helpers the bake uses.
#include "app/painttools/SculptPool.h"

#include "app/ABF/BezierPatch.h"
#include "app/layers/ModelPointsScope.h"
#include "app/paintmesh/FaceWork.h"
#include "app/paintmesh/MeshInCell.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/painttools/SculptPoolFaces.h"
#include "comms/core/cCoreHooks.h"
#include "comms/core/cPool.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>

using comms::cVec3;

namespace {

bool Finite(const cVec3 &p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

// Adds the centroid of the face's corners (positions Pos) to Acc of each corner's vertex and
// counts the face there.
void AddCentroid(PolyMesh &m, const sculptfaces::Corners &List, int k, const DynArray<cVec3, 15> &Pos,
                 DynArray<cVec3, 15> &Acc, DynArray<int, 15> &Count) {
    cVec3 c = cVec3::Zero;
    for (int i = 0; i < k; i++) {
        c += Pos[int(m.Corners[int(List.Corner(i))].PosIndex)];
    }
    c = c / float(k);
    for (int i = 0; i < k; i++) {
        const int v = int(m.Corners[int(List.Corner(i))].PosIndex);
        Acc[v] += c;
        Count[v]++;
    }
}

// The subdivided vertex point of v for positions X, Q the sum of its faces' centroids over
// Faces of them.
cVec3 VertexPoint(const uni_hash<unsigned int, unsigned int, 65536, 2048> &Nb, unsigned int v,
                  const DynArray<cVec3, 15> &X, const cVec3 &Q, int Faces) {
    cVec3 Sum = cVec3::Zero;
    int n = 0;
    hash_context c;
    auto &Table = const_cast<uni_hash<unsigned int, unsigned int, 65536, 2048> &>(Nb);
    Table.start_scan(v, c);
    while (const unsigned int *u = Table.next(c)) {
        Sum += X[int(*u)];
        n++;
    }
    const float W = n > 0 ? 1.0f / float(n) : 0.0f;
    const float F = Faces > 0 ? 1.0f / float(Faces) : 0.0f;
    return (Q * F + X[int(v)] * float(n - 2) + Sum * W) * W;
}

// Fn(v) for every vertex index below n, on the workers when there are several; each call
// writes only its own vertex's entries.
template <class F> void ForVertices(int n, const F &Fn) {
    if (n > 4096 && FaceWorkerCount() > 1) {
        tbb::parallel_for(tbb::blocked_range<int>(0, n, 4096), [&](const tbb::blocked_range<int> &r) {
            for (int v = r.begin(); v != r.end(); v++) {
                Fn(v);
            }
        });
        return;
    }
    for (int v = 0; v < n; v++) {
        Fn(v);
    }
}

// CreateFaceNormals of the listed faces in their order, on the workers when there are several.
void FaceNormals(PolyMesh &m, DynArray<unsigned int, 15> &Faces) {
    if (Faces.Count() > 1 && FaceWorkerCount() > 1) {
        CornerClaims Claims(m, Faces.ToPtr(), Faces.Count(), false);
        tbb::parallel_for(tbb::blocked_range<int>(0, Faces.Count(), 256), [&](const tbb::blocked_range<int> &r) {
            for (int i = r.begin(); i != r.end(); i++) {
                GridNormals(int(Faces[i]));
            }
        });
        Claims.WriteNormals();
        return;
    }
    for (int i = 0; i < Faces.Count(); i++) {
        m.CreateFaceNormals(Faces[i], false);
    }
}

// Whether a corner of the face (List, k corners) is a moved vertex or next to one.
bool NearTouched(PolyMesh &m, const sculptfaces::Corners &List, int k, const DynArray<unsigned char, 15> &Touched) {
    for (int i = 0; i < k; i++) {
        const unsigned int v = m.Corners[int(List.Corner(i))].PosIndex;
        if (int(v) < Touched.Count() && Touched[int(v)] != 0) {
            return true;
        }
    }
    return false;
}

} // namespace

void ApplyModToFaces(int Face) {
    if (Curr_SCP != nullptr) {
        Curr_SCP->ApplyOneFace(Face);
    }
}

void SculptPool::CalcNormals(PolyMesh *Mesh, DynArray<cVec3, 15> &Pos, DynArray<cVec3, 15> &Normals) {
    PolyMesh &m = *Mesh;
    const int nv = Pos.Count();
    DynArray<cVec3, 15> S;
    S.AddUnset(nv);
    // The workers only read the table: its buckets exist before they start.
    VertNeighbours._check_table();
    ForVertices(nv, [&](int k) {
        cVec3 Sum = cVec3::Zero;
        int n = 0;
        hash_context c;
        VertNeighbours.start_scan(unsigned(k), c);
        while (const unsigned int *u = VertNeighbours.next(c)) {
            if (int(*u) < nv) {
                Sum += Pos[int(*u)];
                n++;
            }
        }
        S[k] = n >= 3 ? Sum / float(n) : Pos[k];
    });
    sculptfaces::Corners uvv;
    for (int f = 0; f < m.Faces.Count(); f++) {
        const int b = uvv.Read(m, unsigned(f));
        bool Valid = b >= 3;
        for (int i = 0; i < b && Valid; i++) {
            Valid = uvv.Corner(i) < unsigned(m.Corners.Count()) && int(m.Corners[int(uvv.Corner(i))].PosIndex) < nv;
        }
        if (!Valid) {
            continue;
        }
        for (int i = 0; i < b; i++) {
            const VertexUV &c = m.Corners[int(uvv.Corner(i))];
            if (int(c.NormalIndex) >= Normals.Count()) {
                continue;
            }
            const cVec3 &Sv = S[int(c.PosIndex)];
            const cVec3 &Prev = Pos[int(m.Corners[int(uvv.Corner((i + b - 1) % b))].PosIndex)];
            const cVec3 &Next = Pos[int(m.Corners[int(uvv.Corner((i + 1) % b))].PosIndex)];
            Normals[int(c.NormalIndex)] -= cVec3::Normalize(cVec3::Cross(Prev - Sv, Next - Sv));
        }
    }
    const int nn = m.Normals.Count() < Normals.Count() ? m.Normals.Count() : Normals.Count();
    for (int i = 0; i < nn; i++) {
        if (Normals[i].Length() > 0.0f) {
            Normals[i].Normalize();
        } else {
            Normals[i] = cVec3(0.0f, 0.0f, -1.0f);
        }
    }
}

void SculptPool::CalcNormals(DynArray<cVec3, 15> &Pos, DynArray<cVec3, 15> &Normals) { CalcNormals(&PMS, Pos, Normals); }

void SculptPool::CalcSmoothedPos(PolyMesh *Mesh, DynArray<cVec3, 15> &Pos, DynArray<cVec3, 15> &Out) {
    PolyMesh &m = *Mesh;
    const int nv = Pos.Count();
    Out.Clear();
    Out.Add(cVec3::Zero, nv);
    DynArray<int, 15> Count;
    Count.Add(0, nv);
    sculptfaces::Corners List;
    for (int f = 0; f < m.Faces.Count(); f++) {
        const int k = List.Read(m, unsigned(f));
        bool Valid = k > 0;
        for (int i = 0; i < k && Valid; i++) {
            Valid = List.Corner(i) < unsigned(m.Corners.Count()) && int(m.Corners[int(List.Corner(i))].PosIndex) < nv;
        }
        if (Valid) {
            AddCentroid(m, List, k, Pos, Out, Count);
        }
    }
    VertNeighbours._check_table();
    ForVertices(nv, [&](int v) { Out[v] = VertexPoint(VertNeighbours, unsigned(v), Pos, Out[v], Count[v]); });
}

void SculptPool::ApplyChanges(bool Final) {
    PolyMesh &m = PMS;
    mp_Exit = Final;
    StrokeFaces.reset();
    RefSubdPos.Clear();
    CurSubdPos.Clear();
    CurPosCopy.Clear();
    CurNormals.Clear();
    RefPosNormals.Clear();
    ChangedFaces.Clear();
    const int nv = m.Positions.Count();
    // The pool must describe the mesh: a pool never entered (or entered on another mesh) has
    // no reference to bake from.
    if (RefPos.Count() != nv || Touched.Count() != nv) {
        return;
    }

    // 2. Stale render cells, or the sculpted state kept for after a bake before saving.
    DynArray<cVec3, 15> KeptNormals, KeptPos;
    if (Final) {
        hash_context c;
        while (MeshInCell **Cell = m.CellMeshes.next(c)) {
            (*Cell)->Stale = true;
        }
    } else {
        KeptNormals.AddValues(m.Normals.ToPtr(), m.Normals.Count());
        for (int v = 0; v < nv; v++) {
            KeptPos.Add(m.Positions[v].Pos);
        }
    }

    bool AnyGrid = false;
    for (int f = 0; f < m.Faces.Count() && !AnyGrid; f++) {
        AnyGrid = m.Faces[f].Points != nullptr;
    }
    if (AnyGrid) {
        // 4.
        const int SavedLayer = m.CurrLayer;
        for (int v = 0; v < nv; v++) {
            m.Positions[v].Weight = 0.0f;
        }
        m.CalcNormals();
        // 5. A current position that is not finite bakes as its reference: it would spread
        // through the smoothed points and the patches into the layer.
        int NonFinite = 0;
        for (int v = 0; v < nv; v++) {
            const cVec3 &p = m.Positions[v].Pos;
            if (Finite(p)) {
                CurPosCopy.Add(p);
            } else {
                CurPosCopy.Add(RefPos[v]);
                NonFinite++;
            }
        }
        RefSubdPos.Add(cVec3::Zero, nv);
        CurSubdPos.Add(cVec3::Zero, nv);
        RefPosNormals.Add(cVec3::Zero, m.Normals.Count());
        DynArray<int, 15> FaceCount;
        FaceCount.Add(0, nv);
        CalcNormals(&m, RefPos, RefPosNormals);
        // 6.
        sculptfaces::Corners List;
        DynArray<int, 15> Unused;
        Unused.Add(0, nv);
        for (int f = 0; f < m.Faces.Count(); f++) {
            if (m.Faces[f].Points == nullptr) {
                continue;
            }
            const int k = List.Read(m, unsigned(f));
            bool Valid = k > 0;
            for (int i = 0; i < k && Valid; i++) {
                Valid = List.Corner(i) < unsigned(m.Corners.Count()) && int(m.Corners[int(List.Corner(i))].PosIndex) < nv;
            }
            if (Valid) {
                AddCentroid(m, List, k, RefPos, RefSubdPos, FaceCount);
                AddCentroid(m, List, k, CurPosCopy, CurSubdPos, Unused);
            }
        }
        // 7.
        for (int v = 0; v < nv; v++) {
            if ((Touched[v] & 1) != 0) {
                hash_context c;
                VertNeighbours.start_scan(unsigned(v), c);
                while (const unsigned int *u = VertNeighbours.next(c)) {
                    if (int(*u) < nv) {
                        Touched[int(*u)] |= 2;
                    }
                }
            }
        }
        VertNeighbours._check_table();
        ForVertices(nv, [&](int v) {
            RefSubdPos[v] = VertexPoint(VertNeighbours, unsigned(v), RefPos, RefSubdPos[v], FaceCount[v]);
            CurSubdPos[v] = VertexPoint(VertNeighbours, unsigned(v), CurPosCopy, CurSubdPos[v], FaceCount[v]);
        });
        // 8., 9.
        for (int v = 0; v < nv; v++) {
            m.Positions[v].Pos = RefPos[v];
        }
        CurNormals.Add(cVec3::Zero, m.Normals.Count());
        CalcNormals(&m, CurPosCopy, CurNormals);
        // 10.
        Curr_SCP = this;
        if (Final) {
            m.MakeRoomForFaces(m.Faces.Count());
            // The faces the workers will change go to the stroke undo here, in face order:
            // on the workers the copies would queue on the undo lock one by one.
            DynArray<unsigned int, 15> Saved;
            for (int f = 0; f < m.Faces.Count(); f++) {
                if (m.Faces[f].Points == nullptr) {
                    continue;
                }
                const int k = List.Read(m, unsigned(f));
                bool Valid = k >= 3;
                for (int i = 0; i < k && Valid; i++) {
                    Valid = List.Corner(i) < unsigned(m.Corners.Count());
                }
                if (Valid && NearTouched(m, List, k, Touched)) {
                    Saved.Add(unsigned(f));
                }
            }
            m.DropFacesToUndo(Saved.ToPtr(), Saved.Count());
        }
        m.Apply_MT_Operation(0, ApplyModToFaces, 0.0f, 100.0f);
        Curr_SCP = nullptr;
        // The workers' order is not fixed; the vertices the faces re-derive below are.
        std::sort(ChangedFaces.ToPtr(), ChangedFaces.ToPtr() + ChangedFaces.Count());
        // 11. A vertex whose moved point is not finite stays at its reference.
        for (int v = 0; v < nv; v++) {
            const cVec3 p = m.Positions[v].Pos + (CurSubdPos[v] - RefSubdPos[v]);
            if (Finite(p)) {
                m.Positions[v].Pos = p;
            } else {
                NonFinite++;
            }
        }
        if (NonFinite > 0) {
            comms::CoreWarning("Sculpt bake: %d vertices without a finite position kept their reference", NonFinite);
        }
        // 12.
        if (Final) {
            for (int v = 0; v < nv; v++) {
                m.Positions[v].Dirty = 1;
                m.Positions[v].Weight = 1.0f;
            }
            FaceNormals(m, ChangedFaces);
            for (int v = 0; v < nv; v++) {
                VertexPos &P = m.Positions[v];
                P.Dirty = 0;
                if (P.Weight > 0.0f) {
                    P.Pos = P.Pos / P.Weight;
                    P.Weight = 1.0f;
                }
            }
            for (int i = 0; i < m.Normals.Count(); i++) {
                m.Normals[i].Normalize();
            }
        }
        // 13.
        RefSubdPos.Free();
        CurSubdPos.Free();
        CurPosCopy.Free();
        CurNormals.Free();
        RefPosNormals.Free();
        m.CurrLayer = SavedLayer;
        m.CreateTangentSpaceFromBasicNormals(false);
        if (!Final) {
            for (int i = 0; i < KeptNormals.Count() && i < m.Normals.Count(); i++) {
                m.Normals[i] = KeptNormals[i];
            }
            // The sculpted state goes back, but not a position that is not finite.
            for (int v = 0; v < nv; v++) {
                const cVec3 p = Finite(KeptPos[v]) ? KeptPos[v] : RefPos[v];
                m.Positions[v].Pos = p;
                RefPos[v] = p;
            }
        }
    }
    // 14.
    bool Changed = false;
    for (int v = 0; v < nv && !Changed; v++) {
        const cVec3 &a = m.Positions[v].Pos, &b = RefPos[v];
        Changed = a.x != b.x || a.y != b.y || a.z != b.z;
    }
    m.CalcNormals();
    if (Changed) {
        bool Tangents = false;
        for (int t = 0; t < m.RenderTargets.Count(); t++) {
            ModelPointsScope *Store = m.RenderTargets[t]->PaintStore;
            if (Store == nullptr) {
                continue;
            }
            if (!Tangents) {
                m.CreateTangentSpace(m.FaceCorners, true, true);
                Tangents = true;
            }
            Store->CreateFromMesh(&m, t, false);
        }
    }
}

void SculptPool::ApplyOneFace(int Face) {
    PolyMesh &m = PMS;
    if (Face < 0 || Face >= m.Faces.Count() || m.Faces[Face].Points == nullptr) {
        return;
    }
    thread_local sculptfaces::Corners List;
    const int k = List.Read(m, unsigned(Face));
    if (k < 3) {
        return;
    }
    // Entries 0..3 of the patch; a triangle's closing entry stands for its fourth corner.
    unsigned int V[4], N[4];
    for (int i = 0; i < 4; i++) {
        const unsigned int e = List.Corner(i < k ? i : 0);
        if (e >= unsigned(m.Corners.Count())) {
            return;
        }
        V[i] = m.Corners[int(e)].PosIndex;
        N[i] = m.Corners[int(e)].NormalIndex;
        if (int(V[i]) >= Touched.Count() || int(N[i]) >= CurNormals.Count()) {
            return;
        }
    }
    if (!NearTouched(m, List, k, Touched)) {
        return;
    }
    // A final bake has saved the face for undo already (ApplyChanges).
    BezierPatch Old, New;
    Old.create(RefSubdPos[int(V[0])], RefPosNormals[int(N[0])], RefSubdPos[int(V[1])], RefPosNormals[int(N[1])],
               RefSubdPos[int(V[3])], RefPosNormals[int(N[3])], RefSubdPos[int(V[2])], RefPosNormals[int(N[2])]);
    New.create(CurSubdPos[int(V[0])], CurNormals[int(N[0])], CurSubdPos[int(V[1])], CurNormals[int(N[1])],
               CurSubdPos[int(V[3])], CurNormals[int(N[3])], CurSubdPos[int(V[2])], CurNormals[int(N[2])]);
    LayerOnFace *L = m.GetCurrentLayer(Face, true);
    if (L == nullptr || L->Points == nullptr) {
        return;
    }
    FaceInfo &F = m.Faces[Face];
    const int nu = F.GridW, nv = F.GridH;
    const bool BaseLayer = m.CurrLayer == 0;
    const cVec3 N0 = CurNormals[int(N[0])], N1 = CurNormals[int(N[1])], N2 = CurNormals[int(N[2])],
                N3 = CurNormals[int(N[3])];
    // The new patch minus the old at (u, v) is the patch of the control points' differences:
    // one evaluation per point, each row's four column sums taken once.
    cVec3 D[16];
    for (int k = 0; k < 16; k++) {
        D[k] = New.CP[k] - Old.CP[k];
    }
    const cVec3 O = New.Origin - Old.Origin;
    for (int j = 0; j < nv; j++) {
        const float v = (float(j) + 0.5f) / float(nv);
        float Bv[4];
        Bernstein(v, Bv);
        cVec3 Col[4];
        for (int c = 0; c < 4; c++) {
            Col[c] = D[c] * Bv[0] + D[4 + c] * Bv[1] + D[8 + c] * Bv[2] + D[12 + c] * Bv[3];
        }
        for (int i = 0; i < nu; i++) {
            const float u = (float(i) + 0.5f) / float(nu);
            float Bu[4];
            Bernstein(u, Bu);
            const int p = j * nu + i;
            L->Points[p].Offset += O + Col[0] * Bu[0] + Col[1] * Bu[1] + Col[2] * Bu[2] + Col[3] * Bu[3];
            if (BaseLayer) {
                cVec3 n = N0 + (N1 - N0) * u + (N3 - N0) * v + (N0 + N2 - N1 - N3) * (u * v);
                const float l2 = n.LengthSq();
                F.Points[p].Normal = l2 > 0.0f ? n * (1.0f / std::sqrt(l2)) : n;
            }
        }
    }
    if (mp_Exit) {
        m.CalcFaceAttributesWithLayers(Face);
        comms::cSpinLockGuard Lock(&ApplyOneFaceMutex);
        m.AddDirtyFace(unsigned(Face));
        ChangedFaces.Add(unsigned(Face));
    }
}
