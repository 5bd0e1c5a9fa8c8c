// The sculpt pool's deformations: the transforms of the selection from its drag-start
// positions, weighted by selection and freeze and blended across the mirror plane, and the
// brush steps of a sculpt kernel or smoothing under the stroke engine's lists.
#include "app/painttools/SculptPool.h"

#include "app/paintmesh/PointGrid.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/painttools/SculptPoolFaces.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/SurfaceModificator.h"
#include "comms/core/cMat4.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <vector>

using comms::cVec3;
using comms::cVec4;
using sculptfaces::Mul;
using SM = SurfaceModificator;

namespace {

// The brush steps' scratch, shared by all pools and kept from step to step so that its rows
// are reused. NewN and NewPos hold the step's normal and position sums in the order their
// keys first came; the slot arrays find a key's row without a look-up, and they and the face
// marks (the step's face set) are -1 and 0 at rest.
struct SculptBrushTables {
    std::vector<cVec3> NewN;
    std::vector<cVec4> NewPos;
    // Each vertex's smoothing influence 0..255 during a step, 0 at rest: the mesh's vertex
    // record has no byte to spare for it.
    DynArray<unsigned char, 15> Influence;
    DynArray<int, 15> PosSlot, NormalSlot;
    DynArray<unsigned char, 15> FaceIn;
    // The faces of F in the order taken, with their corners read once: face i has corners
    // Corner[Start[i] .. Start[i + 1]).
    std::vector<unsigned int> Faces, Start, Corner;
    // The corners of F whose vertex has the changed flag, in face and corner order, as the
    // step's passes read them: the flags stay from the first pass to the step's end.
    struct ChangedCorner {
        unsigned int Pos, Prev, Next, Normal;
    };
    std::vector<ChangedCorner> Changed;
    bool ChangedRead = false;
    std::vector<unsigned int> PosKeys, NormalKeys;
    sculptfaces::Corners Fc;
};

SculptBrushTables &SculptTables() {
    static SculptBrushTables t;
    return t;
}

// Corner e's neighbours in a face of k corners, (e + k - 1) mod k and (e + 1) mod k, without
// a division per corner.
inline int PrevCorner(int e, int k) { return e == 0 ? k - 1 : e - 1; }
inline int NextCorner(int e, int k) { return e + 1 == k ? 0 : e + 1; }

// Grows a rest-state array to n entries of Rest.
template <class T> void SculptAtRest(DynArray<T, 15> &a, int n, T Rest) {
    if (a.Count() < n) {
        a.Add(Rest, n - a.Count());
    }
}

// Empties the tables and fills F: the near faces and their neighbours, each once, with their
// corner lists.
void SculptCollectFaces(PolyMesh &m, SculptBrushTables &t) {
    t.NewN.clear();
    t.NewPos.clear();
    SculptAtRest(t.FaceIn, m.Faces.Count(), (unsigned char)0);
    SculptAtRest(t.PosSlot, m.Positions.Count(), -1);
    SculptAtRest(t.NormalSlot, m.Normals.Count(), -1);
    SculptAtRest(t.Influence, m.Positions.Count(), (unsigned char)0);
    t.Faces.clear();
    auto Take = [&](int f) {
        if (t.FaceIn[f] == 0) {
            t.FaceIn[f] = 1;
            t.Faces.push_back(unsigned(f));
        }
    };
    for (int i = 0; i < SM::NearFaces.Count(); i++) {
        const int f = SM::NearFaces[i];
        Take(f);
        for (int n : m.Faces[f].Neighbours) {
            if (n != -1) {
                Take(n);
            }
        }
    }
    t.Start.assign(1, 0);
    t.Corner.clear();
    t.Changed.clear();
    t.ChangedRead = false;
    for (unsigned int f : t.Faces) {
        t.FaceIn[int(f)] = 0;
        const int k = t.Fc.Read(m, f);
        for (int e = 0; e < k; e++) {
            t.Corner.push_back(t.Fc.Corner(e));
        }
        t.Start.push_back(unsigned(t.Corner.size()));
    }
}

// Calls Fn(P, Prev, Next, position index, normal index) for every corner of F whose vertex has
// the changed flag, in face and corner order.
template <class Body> void SculptChangedCorners(PolyMesh &m, SculptBrushTables &t, const Body &Fn) {
    if (!t.ChangedRead) {
        t.ChangedRead = true;
        for (size_t i = 0; i + 1 < t.Start.size(); i++) {
            const unsigned int *c = t.Corner.data() + t.Start[i];
            const int k = int(t.Start[i + 1] - t.Start[i]);
            for (int e = 0; e < k; e++) {
                const VertexUV &Here = m.Corners[int(c[e])];
                if (m.Positions[int(Here.PosIndex)].Mark == 0) {
                    continue;
                }
                t.Changed.push_back({Here.PosIndex, m.Corners[int(c[PrevCorner(e, k)])].PosIndex,
                                     m.Corners[int(c[NextCorner(e, k)])].PosIndex, Here.NormalIndex});
            }
        }
    }
    for (const SculptBrushTables::ChangedCorner &c : t.Changed) {
        Fn(m.Positions[int(c.Pos)].Pos, m.Positions[int(c.Prev)].Pos, m.Positions[int(c.Next)].Pos, c.Pos, c.Normal);
    }
}

// Adds Value to Key's row of Sums, found through Slot; Keys lists the keys in order of their
// first value.
template <class V>
void SculptAddTo(std::vector<V> &Sums, DynArray<int, 15> &Slot, std::vector<unsigned int> &Keys, unsigned int Key,
                 const V &Value) {
    int &i = Slot[int(Key)];
    if (i >= 0) {
        Sums[size_t(i)] += Value;
        return;
    }
    i = int(Sums.size());
    Sums.push_back(Value);
    Keys.push_back(Key);
}

// Whether face f of PMS lies in the same fine cell as face g: invalidating g's geometry has
// then marked f's cell boxes and render meshes already.
bool SculptSameCell(unsigned int g, unsigned int f) {
    const int n = PMS.Faces.Count();
    if (f >= unsigned(n) || g >= unsigned(n)) {
        return false;
    }
    const int32_t *a = PMS.Faces[int(g)].Cell, *b = PMS.Faces[int(f)].Cell;
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}

// Invalidates the geometry of n faces of PMS in order; Same(i) tells that face i is in the fine
// cell of face i - 1, and only the geometry stamp counts it.
template <class FaceAt, class SameAt>
void SculptInvalidateFaces(PolyMesh &m, int n, const FaceAt &Face, const SameAt &Same) {
    for (int i = 0; i < n; i++) {
        if (i > 0 && Same(i)) {
            PolyMesh::GeoStamp++;
            continue;
        }
        m.InvalidateFaceGeometry(unsigned(Face(i)), true, true);
    }
}

// The normals of the changed corners of the faces in F from the faces' edges, normalised.
void SculptNewNormals(PolyMesh &m, SculptBrushTables &t) {
    t.NormalKeys.clear();
    SculptChangedCorners(m, t, [&](const cVec3 &P, const cVec3 &Prev, const cVec3 &Next, unsigned int, unsigned int n) {
        SculptAddTo(t.NewN, t.NormalSlot, t.NormalKeys, n, cVec3::Cross(Next - P, Prev - P));
    });
    for (unsigned int n : t.NormalKeys) {
        cVec3 &Sum = t.NewN[size_t(t.NormalSlot[int(n)])];
        Sum.Normalize();
        m.Normals[int(n)] = Sum;
        t.NormalSlot[int(n)] = -1;
    }
}

// The end of both brush steps: the near vertices at rest, the near faces invalidated and kept
// for the undo step's close.
void SculptEndBrushStep(PolyMesh &m, SculptBrushTables &t, SculptPool &P) {
    for (int i = 0; i < SM::NearVerts.Count(); i++) {
        const unsigned int v = SM::NearVerts[i].VertIndex;
        m.Positions[int(v)].Mark = 0;
        t.Influence[int(v)] = 0;
    }
    const int n = SM::NearFaces.Count();
    SculptInvalidateFaces(m, n, [](int i) { return SM::NearFaces[i]; },
                          [](int i) { return SculptSameCell(unsigned(SM::NearFaces[i - 1]), unsigned(SM::NearFaces[i])); });
    for (int i = 0; i < n; i++) {
        const unsigned int f = unsigned(SM::NearFaces[i]);
        P.StrokeFaces.add_once(f, f);
        sculptfaces::KeepChainsShort(P.StrokeFaces);
    }
}

// Backs every selected vertex up, then runs Body(v) for each of them on the workers; each call
// writes only its own vertex.
template <class Body> void EachSelected(SculptPool &P, const Body &Fn) {
    // Which of them the open undo step lacks is looked up on the workers, the table only read;
    // those are then backed up in selection order, as one by one.
    const int n = P.SelVerts.Count();
    static std::vector<unsigned char> Lacks;
    Lacks.assign(size_t(n), 0);
    if (P.PosBackup._check_table()) {
        tbb::parallel_for(tbb::blocked_range<int>(0, n, 4096), [&](const tbb::blocked_range<int> &r) {
            for (int i = r.begin(); i != r.end(); i++) {
                Lacks[size_t(i)] = P.PosBackup.get(P.SelVerts[i]) == nullptr ? 1 : 0;
            }
        });
    } else {
        Lacks.assign(size_t(n), 1);
    }
    for (int i = 0; i < n; i++) {
        const int v = int(P.SelVerts[i]);
        if (Lacks[size_t(i)] != 0) {
            P.AddVeretexToUndo(v);
        } else {
            P.Touched[v] = 1;
        }
    }
    tbb::parallel_for(tbb::blocked_range<int>(0, P.SelVerts.Count(), 4096), [&](const tbb::blocked_range<int> &r) {
        for (int i = r.begin(); i != r.end(); i++) {
            Fn(int(P.SelVerts[i]));
        }
    });
}

} // namespace

// ---- transforms

void SculptPool::ApplyTransform(const comms::cMat4 &M) {
    if (SelVerts.Count() == 0) {
        return;
    }
    PrepareSymmParams();
    PolyMesh &m = PMS;
    const float s = m.ModelScale;
    const cVec3 &C = GeneralPen::SymmCenter;
    EachSelected(*this, [&](int v) {
        const cVec3 P0 = DragStartPos[v];
        const float k = SelWeight[v] * Unfrozen[v], d = GetDegreeWhereIsPoint(P0);
        cVec3 q = cVec3::TransformCoordinate(P0 * s, M);
        if (d < 1.0f) {
            const cVec3 Mirrored = C + Mul(P0 * s - C, MirrMulVect);
            const cVec3 qm = C + Mul(cVec3::TransformCoordinate(Mirrored, M) - C, MirrMulVect);
            q = q * d + qm * (1.0f - d);
        }
        q = q / s;
        m.Positions[v].Pos = q * k + P0 * (1.0f - k);
    });
    RecalcNormals();
}

void SculptPool::ApplyRotateTransform(const cVec3 &a, const cVec3 &dv) {
    if (SelVerts.Count() == 0) {
        return;
    }
    PrepareSymmParams();
    PolyMesh &m = PMS;
    const float s = m.ModelScale;
    const cVec3 c = GetCenter(true), cm = GetOppositePoint2(c);
    if ((dv * s).Length() == 0.0f) {
        return;
    }
    const cVec3 V1 = a - c * s, V2 = a + dv * s - c * s;
    cVec3 Axis = cVec3::Cross(V1, V2);
    // Parallel directions (or a start on the centre) give no axis: the formula would
    // flatten the selection onto a line, so the drag rotates nothing.
    const bool Turns = Axis.Normalize() > 0.0f && V1.LengthSq() > 0.0f && V2.LengthSq() > 0.0f;
    const cVec3 e1 = cVec3::Normalize(V1), e2 = cVec3::Normalize(V2);
    const cVec3 b1 = cVec3::Normalize(cVec3::Cross(e1, Axis)), b2 = cVec3::Normalize(cVec3::Cross(e2, Axis));
    auto Rotate = [&](const cVec3 &r) {
        return Axis * cVec3::Dot(Axis, r) + b2 * cVec3::Dot(b1, r) + e2 * cVec3::Dot(e1, r);
    };
    EachSelected(*this, [&](int v) {
        const cVec3 P0 = DragStartPos[v];
        if (!Turns) {
            m.Positions[v].Pos = P0;
            return;
        }
        const float k = SelWeight[v] * Unfrozen[v], d = GetDegreeWhereIsPoint(P0);
        cVec3 q = c + Rotate(P0 - c);
        if (d < 1.0f) {
            const cVec3 qm = cm + Mul(Rotate(Mul(P0 - cm, MirrMulVect)), MirrMulVect);
            q = q * d + qm * (1.0f - d);
        }
        m.Positions[v].Pos = q * k + P0 * (1.0f - k);
    });
    RecalcNormals();
}

void SculptPool::ApplyScaleTransform(const cVec3 &a, const cVec3 &dv) {
    if (SelVerts.Count() == 0) {
        return;
    }
    PrepareSymmParams();
    PolyMesh &m = PMS;
    const float s = m.ModelScale;
    const cVec3 c = GetCenter(true), cm = GetOppositePoint2(c);
    const float From = (c * s - a).Length();
    // A drag starting on the centre has no ratio: nothing is scaled.
    const bool Scales = From > 0.0f;
    const float f = Scales ? (a + dv * s - c * s).Length() / From : 1.0f;
    EachSelected(*this, [&](int v) {
        const cVec3 P0 = DragStartPos[v];
        if (!Scales) {
            m.Positions[v].Pos = P0;
            return;
        }
        const float k = SelWeight[v] * Unfrozen[v], d = GetDegreeWhereIsPoint(P0);
        cVec3 q = c + (P0 - c) * f;
        if (d < 1.0f) {
            q = q * d + (cm + (P0 - cm) * f) * (1.0f - d);
        }
        m.Positions[v].Pos = q * k + P0 * (1.0f - k);
    });
    RecalcNormals();
}

void SculptPool::ApplyTranslation(const cVec3 &, const cVec3 &dv) {
    if (SelVerts.Count() == 0) {
        return;
    }
    PrepareSymmParams();
    PolyMesh &m = PMS;
    EachSelected(*this, [&](int v) {
        const cVec3 P0 = DragStartPos[v];
        const float k = SelWeight[v] * Unfrozen[v], d = GetDegreeWhereIsPoint(P0);
        const cVec3 t = d == 1.0f ? dv : dv * d + Mul(dv, MirrMulVect) * (1.0f - d);
        m.Positions[v].Pos = P0 + t * k;
    });
    RecalcNormals();
}

void SculptPool::ApplySelModification(fnSelModification Fn) {
    if (SelVerts.Count() == 0) {
        return;
    }
    PolyMesh &m = PMS;
    for (int i = 0; i < SelVerts.Count(); i++) {
        const int v = int(SelVerts[i]);
        AddVeretexToUndo(v);
        if (Fn != nullptr) {
            Fn(m.Positions[v].Pos, DragStartPos[v], SelWeight[v] * Unfrozen[v], &m);
        }
    }
    RecalcNormals();
}

namespace {

// A selected face as the normals pass reads it on the workers: up to four corners, each with
// its normal and, where its weight is not 0, the cross of its two edges. Corners 0 marks a face
// that the pass reads itself (more corners than that).
struct SelFaceCorners {
    int k;
    bool SameCell; // in the fine cell of the selected face before it
    unsigned int Normal[4];
    cVec3 Cross[4];
    float Weight[4];
};

// Kept from call to call: a large selection's rows are not allocated again at every drag.
std::vector<SelFaceCorners> &SelFaceRows() {
    static std::vector<SelFaceCorners> Rows;
    return Rows;
}

// The rows of the faces the normals pass reads itself.
std::vector<int> &SelFaceWide() {
    static std::vector<int> Wide;
    return Wide;
}

} // namespace

void SculptPool::RecalcNormals() {
    PolyMesh &m = PMS;
    PrepareSymmParams();
    sculptfaces::Corners &Fc = SculptTables().Fc;
    std::vector<SelFaceCorners> &Rows = SelFaceRows();
    Rows.resize(size_t(SelFaces.Count()));
    // The faces only read the mesh here.
    tbb::parallel_for(tbb::blocked_range<int>(0, SelFaces.Count(), 1024), [&](const tbb::blocked_range<int> &r) {
        for (int i = r.begin(); i != r.end(); i++) {
            SelFaceCorners &R = Rows[size_t(i)];
            unsigned int Read[6];
            const unsigned int *e = Read;
            int k = sculptfaces::ListedCorners(m, SelFaces[i], e);
            if (k < 0) {
                e = Read;
                k = FaceCornerEntries(m, SelFaces[i], Read, 6) - 1;
            }
            R.k = k >= 1 && k <= 4 ? k : 0;
            R.SameCell = i > 0 && SculptSameCell(SelFaces[i - 1], SelFaces[i]);
            unsigned int v[4];
            for (int c = 0; c < R.k; c++) {
                v[c] = m.Corners[int(e[c])].PosIndex;
                R.Normal[c] = m.Corners[int(e[c])].NormalIndex;
            }
            for (int c = 0; c < R.k; c++) {
                R.Weight[c] = SelWeight[int(v[c])];
                if (R.Weight[c] != 0.0f) {
                    const cVec3 &P = m.Positions[int(v[c])].Pos;
                    R.Cross[c] = cVec3::Cross(m.Positions[int(v[PrevCorner(c, R.k)])].Pos - P,
                                              m.Positions[int(v[NextCorner(c, R.k)])].Pos - P);
                }
            }
        }
    });
    // One pass over the rows: the faces' geometry invalidated, the corner sums taken off the
    // normals, and each normal listed once to be normalised on the workers (a shared normal
    // would otherwise be normalised by every face around it). A face the rows do not hold is
    // read here and its normals normalised after every sum, as the listed ones are.
    SculptBrushTables &t = SculptTables();
    SculptAtRest(t.NormalSlot, m.Normals.Count(), -1);
    t.NormalKeys.clear();
    std::vector<int> &Wide = SelFaceWide();
    Wide.clear();
    cVec3 S = cVec3::Zero;
    for (int i = 0; i < SelFaces.Count(); i++) {
        const unsigned int f = SelFaces[i];
        const SelFaceCorners &R = Rows[size_t(i)];
        if (i > 0 && R.SameCell) {
            PolyMesh::GeoStamp++; // its cell is marked already
        } else {
            m.InvalidateFaceGeometry(f, true, true);
        }
        if (R.k > 0) {
            for (int c = 0; c < R.k; c++) {
                int &Slot = t.NormalSlot[int(R.Normal[c])];
                if (Slot < 0) {
                    Slot = 0;
                    t.NormalKeys.push_back(R.Normal[c]);
                }
                if (!(R.Weight[c] != 0.0f)) {
                    continue;
                }
                // The factor makes the new sum outweigh the normal that was there.
                m.Normals[int(R.Normal[c])] -= R.Cross[c] * 100000.0f;
                if (R.Weight[c] > 0.0f) {
                    S += R.Cross[c] * R.Weight[c];
                }
            }
            continue;
        }
        Wide.push_back(i);
        const int k = Fc.Read(m, f);
        for (int e = 0; e < k; e++) {
            const unsigned int v = Fc.Vertex(m, e);
            const float w = SelWeight[int(v)];
            if (!(w != 0.0f)) {
                continue;
            }
            const cVec3 &P = m.Positions[int(v)].Pos;
            const cVec3 &Prev = m.Positions[int(Fc.Vertex(m, PrevCorner(e, k)))].Pos;
            const cVec3 &Next = m.Positions[int(Fc.Vertex(m, NextCorner(e, k)))].Pos;
            const cVec3 Cr = cVec3::Cross(Prev - P, Next - P);
            m.Normals[int(Fc.Normal(m, e))] -= Cr * 100000.0f;
            if (w > 0.0f) {
                S += Cr * w;
            }
        }
    }
    for (int i : Wide) {
        const int k = Fc.Read(m, SelFaces[i]);
        for (int e = 0; e < k; e++) {
            m.Normals[int(Fc.Normal(m, e))].Normalize();
        }
    }
    tbb::parallel_for(tbb::blocked_range<size_t>(0, t.NormalKeys.size(), 4096), [&](const tbb::blocked_range<size_t> &r) {
        for (size_t i = r.begin(); i != r.end(); i++) {
            m.Normals[int(t.NormalKeys[i])].Normalize();
        }
    });
    for (unsigned int n : t.NormalKeys) {
        t.NormalSlot[int(n)] = -1;
    }
    if (S.Length() > 0.0f) {
        S.Normalize();
        SelNormal = S;
        // The mirrored side moves across the one plane the pool mirrors across.
        SelNormalMirror = GeneralPen::SymmetryMask != 0 ? Mul(S, MirrMulVect) : S;
    }
}

// ---- brush steps

void SculptPool::ApplySculptModification(fnSculptModification Fn, float) {
    PolyMesh &m = PMS;
    SculptBrushTables &t = SculptTables();
    SM::GetTNB(GL_T, GL_N, GL_B, false);
    SculptCollectFaces(m, t);
    for (int i = 0; i < SM::InsideVerts.Count(); i++) {
        const int v = int(SM::InsideVerts[i]);
        m.Positions[v].Mark = 1;
        AddVeretexToUndo(v);
    }
    // The brush normal from the normals as the stroke first saw them.
    const float s = m.ModelScale;
    cVec3 N = cVec3::Zero;
    for (int i = 0; i < SM::NearVerts.Count(); i++) {
        const PickedVertInfo &r = SM::NearVerts[i];
        if (const VertexBackup *b = SM::Backup.get(r.VertIndex)) {
            N += b->N;
        } else {
            N += r.VertNormal;
            SM::Backup.add(r.VertIndex, VertexBackup{r.ScaledPos / s, r.VertNormal, r.VertNormal});
        }
    }
    N.Normalize();
    for (int i = 0; i < SM::InsideVerts.Count(); i++) {
        const int v = int(SM::InsideVerts[i]);
        float Weight = 1.0f;
        if (Fn != nullptr) {
            cVec3 &Pos = m.Positions[v].Pos;
            const cVec3 Before = Pos;
            Fn(Pos, Weight, N, &m);
            const float u = Unfrozen[v];
            Pos = Before * (1.0f - u) + Pos * u;
        }
    }
    SculptNewNormals(m, t);
    SculptEndBrushStep(m, t, *this);
}

void SculptPool::ApplySmooth(fnSculptModification Fn, float Strength) {
    PolyMesh &m = PMS;
    SculptBrushTables &t = SculptTables();
    SculptCollectFaces(m, t);
    for (int i = 0; i < SM::InsideVerts.Count(); i++) {
        const int v = int(SM::InsideVerts[i]);
        m.Positions[v].Mark = 1;
        AddVeretexToUndo(v);
    }
    for (int i = 0; i < SM::InsideVerts.Count(); i++) {
        const int v = int(SM::InsideVerts[i]);
        float Weight = 2.0f;
        if (Fn != nullptr) {
            Fn(m.Positions[v].Pos, Weight, cVec3::Zero, &m);
        }
        Weight *= Unfrozen[v];
        Weight = Weight > 1.0f ? 1.0f : (Weight > 0.0f ? Weight : 0.0f);
        t.Influence[v] = (unsigned char)(Weight * 255.0f);
    }
    // Each changed vertex's target: the mean of its edge neighbours over the faces of F.
    t.PosKeys.clear();
    SculptChangedCorners(m, t, [&](const cVec3 &, const cVec3 &Prev, const cVec3 &Next, unsigned int v, unsigned int) {
        const cVec3 Two = Prev + Next;
        SculptAddTo(t.NewPos, t.PosSlot, t.PosKeys, v, cVec4(Two.x, Two.y, Two.z, 2.0f));
    });
    for (unsigned int v : t.PosKeys) {
        const cVec4 &Sum = t.NewPos[size_t(t.PosSlot[int(v)])];
        t.PosSlot[int(v)] = -1;
        const cVec3 Target = cVec3(Sum.x, Sum.y, Sum.z) / Sum.w;
        const float T = float(t.Influence[int(v)]) * Strength / 255.0f;
        cVec3 &Pos = m.Positions[int(v)].Pos;
        Pos = Target * T + Pos * (1.0f - T);
    }
    SculptNewNormals(m, t);
    SculptEndBrushStep(m, t, *this);
}
