// The sculpt pool's set-up, clearing, neighbour table, undo bookkeeping and mirror helpers.
#include "app/painttools/SculptPool.h"

#include "app/core/bitset.h"
#include "app/paintmesh/FlatFaces.h"
#include "app/paintmesh/MeshInCell.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/painttools/SculptPoolFaces.h"
#include "app/scene/PaintMeshUndo.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/SurfaceModificator.h"
#include "comms/core/cMath.h"
#include "comms/render/cWidget.h"
#include "comms/widgets/cWidgets.h"

using comms::cVec3;

// Steepness of the border between handler regions: HandlerRegion multiplies by it, so 2 makes the
// transition half as wide as 1.
float SculptPool::Hardness = 1.0f;
// The mirror plane's unit normal, with the factors below that flip the same axis.
// PrepareSymmParams sets the two together; until then they describe the X axis.
cVec3 MirrDirVect{1.0f, 0.0f, 0.0f};
cVec3 MirrMulVect{-1.0f, 1.0f, 1.0f};
// Half the width of the band across the mirror plane in which GetDegreeWhereIsPoint blends, in
// scaled units.
float MirrThickness = 1.0f;
cVec3 GL_T{1.0f, 0.0f, 0.0f}, GL_N{0.0f, 0.0f, 1.0f}, GL_B{0.0f, 1.0f, 0.0f};
bool mp_Exit = false;
SculptPool *Curr_SCP = nullptr;
volatile unsigned char ApplyOneFaceMutex = 0;

// Releases what the handler owns. The pointers are nulled afterwards, so a second call finds
// nothing to do. The widget is handed to FreeWidget before its memory is deleted.
void HandlerInfo::Free() {
    if (Widget != nullptr) {
        comms::cWidgets::FreeWidget(Widget, false);
        delete Widget;
        Widget = nullptr;
    }
    delete TopDist;
    TopDist = nullptr;
}

SculptPool::SculptPool() = default;

SculptPool::~SculptPool() { ClearAllHandlers(); }

namespace {

// Flat corner lists of one mesh, with the element counts it had when they were read. A null Mesh
// means that the lists must not be used.
struct PoolLists {
    const PolyMesh *Mesh = nullptr;
    int Faces = -1, Records = -1, CornerCount = -1;
    FlatFaces Lists;
};

// There is one set for all pools, so reading another mesh replaces the lists of the one before.
PoolLists &Lists() {
    static PoolLists l;
    return l;
}

} // namespace

void sculptfaces::ReadLists(PolyMesh &Mesh) {
    PoolLists &l = Lists();
    // Mesh stays null while the lists are being filled, so a lookup in that time gets -1 and not
    // half-read data.
    l.Mesh = nullptr;
    ReadAllFaces(Mesh, l.Lists);
    l.Mesh = &Mesh;
    l.Faces = Mesh.Faces.Count();
    l.Records = Mesh.FaceCorners.elem_count();
    l.CornerCount = Mesh.Corners.Count();
}

void sculptfaces::DropLists() {
    PoolLists &l = Lists();
    l.Mesh = nullptr;
    l.Lists = FlatFaces{};
}

// Points Corners at the face's listed corners and returns how many there are. It returns -1, with
// Corners untouched, when the lists belong to another mesh, the face is out of range or a count
// has changed. Only counts are compared, so an edit that keeps them needs a new ReadLists.
int sculptfaces::ListedCorners(const PolyMesh &Mesh, unsigned int Face, const unsigned int *&Corners) {
    const PoolLists &l = Lists();
    if (l.Mesh != &Mesh || Face >= unsigned(l.Faces) || Mesh.Faces.Count() != l.Faces ||
        Mesh.FaceCorners.elem_count() != l.Records || Mesh.Corners.Count() != l.CornerCount) {
        return -1;
    }
    const unsigned int First = l.Lists.Start[Face], n = l.Lists.Start[Face + 1] - First;
    Corners = l.Lists.Corner.data() + First;
    // One entry of each face's span is not counted as a corner: a span of 5 gives 4, and an empty
    // one gives 0.
    return n > 0 ? int(n) - 1 : 0;
}

namespace {

// Corner parameters of a face's first four corners for the freeze samples.
const float PoolCornerUV[4][2] = {{0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}, {0.0f, 1.0f}};

// Enters the pair in both directions, so that either vertex finds the other. An edge from a vertex
// to itself is skipped, or the vertex would become its own neighbour.
void PoolAddNeighbours(uni_hash<unsigned int, unsigned int, 65536, 2048> &Table, unsigned int u, unsigned int v) {
    if (u == v) {
        return;
    }
    Table.add_uniq(u, v);
    Table.add_uniq(v, u);
}

// An emptied neighbour table's buckets for a mesh of Vertices: one or two per vertex, so that
// a mesh of millions does not walk chains of a hundred at every insertion.
void PoolSizeNeighbours(uni_hash<unsigned int, unsigned int, 65536, 2048> &Table, int Vertices) {
    // Buckets are only ever increased: 100000 vertices raise a smaller table to 200001. The limit
    // keeps the doubling within an int. The table must be empty, since entries already placed
    // would not match the new size.
    if (Vertices > Table.hash_size) {
        Table.hash_size = Vertices < (1 << 28) ? 2 * Vertices + 1 : (1 << 29);
    }
}

} // namespace

// Prepares the pool for the current mesh: position snapshots, weights, freeze values, neighbours
// and the bits for edges between faces of different parents. The per-vertex arrays are sized to
// the mesh here, so it must run again when the vertex count changes.
void SculptPool::Enter() {
    PolyMesh &m = PMS;
    hash_context c;
    while (MeshInCell **Cell = m.CellMeshes.next(c)) {
        (*Cell)->Stale = true;
    }
    StrokeFaces.reset();
    DragStartPos.Clear();
    RefPos.Clear();
    Touched.Clear();
    m.CalcNormals();
    sculptfaces::ReadLists(m);
    const int n = m.Positions.Count();
    for (int v = 0; v < n; v++) {
        DragStartPos.Add(m.Positions[v].Pos);
        RefPos.Add(m.Positions[v].Pos);
        Touched.Add(0);
    }
    for (int i = 0; i < m.Normals.Count(); i++) {
        m.Normals[i].Normalize();
    }
    // The weights are resized and not cleared, so a selection outlives a new call. Added vertices
    // start at 0.
    if (SelWeight.Count() > n) {
        SelWeight.Del(n, SelWeight.Count() - n);
    } else {
        SelWeight.Add(0.0f, n - SelWeight.Count());
    }
    // A vertex that no face uses keeps this 1, which means not frozen at all.
    Unfrozen.Clear();
    Unfrozen.Add(1.0f, n);

    VertNeighbours.reset();
    PoolSizeNeighbours(VertNeighbours, n);
    FaceEdgeBits.Clear();
    FaceEdgeBits.Add(0, m.Faces.Count());
    sculptfaces::Corners Fc;
    for (int f = 0; f < m.Faces.Count(); f++) {
        const int Parent = m.GetParent(f);
        const int k = Fc.Read(m, unsigned(f));
        // Edge i joins corners i - 1 and i, and i = k wraps round to close the face: a quad's edge
        // 4 runs from corner 3 to corner 0. Testing k > 0 keeps an empty face from reaching the
        // modulo by zero.
        for (int i = 0; i <= k && k > 0; i++) {
            const unsigned int v = Fc.Vertex(m, i % k);
            if (i < k && i <= 3) {
                // Only four corners have parameters in PoolCornerUV. A vertex shared by several
                // faces ends with the value from the last one read.
                Unfrozen[int(v)] = 1.0f - m.GetInterpFreeze(f, PoolCornerUV[i][0], PoolCornerUV[i][1]);
            }
            if (i == 0) {
                continue;
            }
            const unsigned int u = Fc.Vertex(m, i - 1);
            PoolAddNeighbours(VertNeighbours, u, v);
            // The neighbours were entered above, so faces with more edges still get all of theirs.
            if (i > 7) {
                continue; // the byte holds the first seven edges
            }
            hash_context e;
            m.EdgeFaces.start_scan(sculptfaces::EdgeKey(u, v), e);
            while (const unsigned int *g = m.EdgeFaces.next(e)) {
                if (int(*g) != f) {
                    if (m.GetParent(int(*g)) != Parent) {
                        // Bit i stands for edge i, so edge 2 sets the value 4 and bit 0 stays
                        // unused. The first other face found on the edge decides; an edge without
                        // one leaves its bit clear.
                        FaceEdgeBits[f] |= (unsigned char)(1u << i);
                    }
                    break;
                }
            }
        }
    }
}

// Frees the pool's handlers, per-vertex arrays and selection lists. The shared corner lists go
// too, so ListedCorners answers -1 until ReadLists runs again.
void SculptPool::Clear() {
    ClearAllHandlers();
    DragStartPos.Free();
    RefPos.Free();
    Touched.Free();
    SelWeight.Free();
    Unfrozen.Free();
    SelVerts.Free();
    SelFaces.Free();
    VertNeighbours.reset();
    sculptfaces::DropLists();
}

// Reads the freeze values again after Enter, without rebuilding the rest. A different vertex count
// means that the array does not fit this mesh, and nothing is changed.
void SculptPool::UpdateFreeze() {
    PolyMesh &m = PMS;
    if (Unfrozen.Count() != m.Positions.Count()) {
        return;
    }
    sculptfaces::Corners Fc;
    for (int f = 0; f < m.Faces.Count(); f++) {
        const int k = Fc.Read(m, unsigned(f));
        for (int i = 0; i < k && i <= 3; i++) {
            Unfrozen[int(Fc.Vertex(m, i))] = 1.0f - m.GetInterpFreeze(f, PoolCornerUV[i][0], PoolCornerUV[i][1]);
        }
    }
}

// Builds only the neighbour table, for the mesh it is given. The modulo closes each face's ring,
// and a face with no corners never enters the loop.
void SculptPool::CreateVNV(PolyMesh *Mesh) {
    VertNeighbours.reset();
    PoolSizeNeighbours(VertNeighbours, Mesh->Positions.Count());
    sculptfaces::Corners Fc;
    for (int f = 0; f < Mesh->Faces.Count(); f++) {
        const int k = Fc.Read(*Mesh, unsigned(f));
        for (int i = 1; i <= k; i++) {
            PoolAddNeighbours(VertNeighbours, Fc.Vertex(*Mesh, i - 1), Fc.Vertex(*Mesh, i % k));
        }
    }
}

// Takes a new snapshot of the positions for a drag, replacing the last one; RefPos is left alone.
void SculptPool::StartDrag() {
    PolyMesh &m = PMS;
    DragStartPos.Clear();
    for (int v = 0; v < m.Positions.Count(); v++) {
        DragStartPos.Add(m.Positions[v].Pos);
    }
}

// Lists the faces with at least one weighted corner, and each weighted vertex once. If two quads
// share a single selected vertex, both faces are listed but the vertex only once. A vertex that
// belongs to no face is not found this way.
void SculptPool::CreateSelLists() {
    PolyMesh &m = PMS;
    SelVerts.Clear();
    SelFaces.Clear();
    UnlimitedBitset Seen;
    sculptfaces::Corners Fc;
    const int n = SelWeight.Count();
    for (int f = 0; f < m.Faces.Count(); f++) {
        const int k = Fc.Read(m, unsigned(f));
        bool Listed = false;
        for (int i = 0; i < k; i++) {
            const unsigned int v = Fc.Vertex(m, i);
            // A NaN weight is not 0 either.
            if (int(v) >= n || !(SelWeight[int(v)] != 0.0f)) {
                continue;
            }
            if (!Listed) {
                SelFaces.Add(unsigned(f));
                Listed = true;
            }
            if (!Seen.get(int(v))) {
                SelVerts.Add(v);
                Seen.set(int(v), true);
            }
        }
    }
}

// Must be called before the vertex moves. Only the first call stores a position: a vertex taken
// from 1 to 2 and then to 3 still has 1 in the backup.
void SculptPool::AddVeretexToUndo(int Vertex) {
    if (PosBackup.get(unsigned(Vertex)) == nullptr) {
        PosBackup.add(unsigned(Vertex), PMS.Positions[Vertex].Pos);
        sculptfaces::KeepChainsShort(PosBackup);
    }
    Touched[Vertex] = 1;
}

// Follows the same rule for weights: call it before the change, and the first value stays.
void SculptPool::AddSelToUndo(int Vertex) {
    if (WeightBackup.get(unsigned(Vertex)) == nullptr) {
        WeightBackup.add(unsigned(Vertex), SelWeight[Vertex]);
        sculptfaces::KeepChainsShort(WeightBackup);
    }
}

// Hands the gathered backups to the undo classes and empties them for the next stroke. If
// positions were saved, only they are handed over and the saved weights are discarded; weights go
// to VertSelUndo when they are all there is.
void SculptPool::TryUndo() {
    SurfaceModificator::Backup.reset();
    if (StrokeFaces.elem_count() > 0) {
        hash_context c;
        while (const unsigned int *f = StrokeFaces.next(c)) {
            PMS.InvalidateFaceGeometry(*f, true, true);
        }
        // The table is emptied only after the loop, which is still walking it.
        StrokeFaces.reset();
    }
    if (PosBackup.elem_count() > 0) {
        VertUndo::Drop(PosBackup);
        PosBackup.reset();
        WeightBackup.reset();
    } else if (WeightBackup.elem_count() > 0) {
        VertSelUndo::Drop(WeightBackup);
        WeightBackup.reset();
    }
}

// Each handler must release its widget and map before the list holding the pointers goes.
// SelWeight is not touched.
void SculptPool::ClearAllHandlers() {
    ActiveHandler = -1;
    ActiveHandlers.Free();
    for (int i = 0; i < Handlers.Count(); i++) {
        Handlers[i].Free();
    }
    Handlers.Free();
}

// Later axes overwrite earlier ones, so a mask of 5, X and Z, mirrors across Z. A mask of 0 keeps
// the previous vectors, but the band width is still taken from the pen.
void SculptPool::PrepareSymmParams() {
    for (int Axis = 0; Axis < 3; Axis++) {
        if ((GeneralPen::SymmetryMask & (1 << Axis)) != 0) {
            MirrDirVect = cVec3::Zero;
            MirrDirVect[Axis] = 1.0f;
            MirrMulVect = cVec3::One;
            MirrMulVect[Axis] = -1.0f;
        }
    }
    MirrThickness = GeneralPen::PenRadius;
}

// Tells how far p, in mesh units, lies towards the direct side: 0 beyond the band on the mirrored
// side, 0.5 on the plane, 1 beyond it on the direct side. With a thickness of 10, a point 5 units
// in front gives 0.75. PrepareSymmParams must have run for the current symmetry.
float SculptPool::GetDegreeWhereIsPoint(const cVec3 &p) {
    if (GeneralPen::SymmetryMask == 0) {
        return 1.0f;
    }
    float d = cVec3::Dot(p * PMS.ModelScale - GeneralPen::SymmCenter, MirrDirVect) / MirrThickness;
    d = d < -1.0f ? -1.0f : (d > 1.0f ? 1.0f : d);
    // A zero band width gives NaN on the plane itself: count it as the plane's middle.
    return d == d ? (1.0f + d) * 0.5f : 0.5f;
}

// Mirrors in scaled units, where SymmCenter lies, and returns mesh units. With the centre at x =
// 1, a scaled x of 4 becomes 1 - 3 = -2.
cVec3 SculptPool::GetOppositePoint2(const cVec3 &p) {
    const float s = PMS.ModelScale;
    return (GeneralPen::SymmCenter + sculptfaces::Mul(p * s - GeneralPen::SymmCenter, MirrMulVect)) / s;
}

// Points exactly on the plane do not count as direct; without symmetry every point does.
bool SculptPool::IsOnDirectSide(const cVec3 &p) {
    return GeneralPen::SymmetryMask == 0 ||
           cVec3::Dot(p * PMS.ModelScale - GeneralPen::SymmCenter, MirrDirVect) > 0.0f;
}

// A random value between -a and a, in steps of a / 16384: a draw of 24576 gives a / 2.
float rnv(float a) { return float(comms::cMath::Rand(0, 32768) - 16384) * a / 16384.0f; }
