/*
 * Loads a box-space surface and its control cage, gives each cage point a handle, and reshapes the
 * surface as handles or the box move. AssignMesh clears the old state, then builds meshes and
 * scheme elements; Process runs per frame and ends in SetParams. That call takes handle positions
 * into the world cage, derives the world surface from it, runs the result through the recorded
 * subdivision levels and refreshes the preview mesh. CageCoords and SurfCoords hold the last
 * deformed shape in box space, so an edited shape follows later box changes. Handle, cage point
 * and world cage entry share one index throughout.
 */
#include "app/MC/prims/FreeFormPlacer.h"

#include "app/MC/prims/PlacerParts.h"
#include "app/MC/voxel/StaticFromRawMesh.h"
#include "app/MC/prims/WidgetElements.h"
#include "app/paintmesh/RecordMembers.h"
#include "app/render/Mesh.h"
#include "app/render/PlatformShims.h"
#include "excomms/cMeshConatainer.h"
#include "excomms/cMeshIO.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <vector>

using comms::cMeshConatainer;
using comms::cVec3;
using namespace recordmembers;

namespace {

// The smallest world-space distance that counts as movement; the symmetry search also uses it in
// box space to decide whether two cage points mirror each other.
constexpr float Tol = 0.001f;
// Refinement for display stops after the level that passes this many vertices, or the third.
constexpr int DisplayVertices = 16000;
constexpr int DisplayLevels = 3;

float Dist(const cVec3 &a, const cVec3 &b) { return (a - b).Length(); }

// Callers start with Lo at plus infinity and Hi at minus infinity, so the first point sets both.
void Grow(cVec3 &Lo, cVec3 &Hi, const cVec3 &p) {
    for (int a = 0; a < 3; a++) {
        Lo[a] = std::min(Lo[a], p[a]), Hi[a] = std::max(Hi[a], p[a]);
    }
}

// A container with Src's faces, positions and normals, one identity surface and one object.
cMeshConatainer *CopyShape(const cMeshConatainer &Src) {
    // Vertex order is kept, so index i means the same point in the copy and in Src. The caller
    // owns the result and must handle null.
    auto *m = new (std::nothrow) cMeshConatainer;
    if (m == nullptr) {
        return nullptr;
    }
    m->Polys = Src.Polys;
    m->Positions = Src.Positions;
    m->Normals = Src.Normals;
    m->Surfaces.Add(comms::cSurface());
    m->Objects.Add(comms::cObject());
    return m;
}

// Both separators count, so "a/b/Surface.obj" with "Cage.txt" gives "a/b/Cage.txt". A path without
// a separator gives the bare name.
std::string Sibling(const char *Path, const char *Name) {
    std::string s = Path;
    const size_t Slash = s.find_last_of("/\\");
    s = Slash == std::string::npos ? std::string() : s.substr(0, Slash + 1);
    return s + Name;
}

} // namespace

void Pt3D2::RegisterMembers() {
    if (Registered(this)) {
        return;
    }
    Member<_float>(this, x, "Pt.x");
    Member<_float>(this, y, "Pt.y");
    Member<_float>(this, z, "Pt.z");
}

FreeFormPlacer::~FreeFormPlacer() { Clear(); }

// Box coordinates run from -1 to 1 across the box because Size holds half sizes. With centre (10,
// 0, 0), unit world axes and half sizes of 5, the point (1, 0, 0) lands at (15, 0, 0).
cVec3 FreeFormPlacer::FromBox(const cVec3 &p) const {
    return Center + Axis[0] * (Size[0] * p.x) + Axis[1] * (Size[1] * p.y) + Axis[2] * (Size[2] * p.z);
}

// Projection by dot products inverts FromBox only while the axes are unit length and perpendicular
// to each other, and each half size must be nonzero.
cVec3 FreeFormPlacer::ToBox(const cVec3 &q) const {
    const cVec3 d = q - Center;
    return cVec3(cVec3::Dot(d, Axis[0]) / Size[0], cVec3::Dot(d, Axis[1]) / Size[1], cVec3::Dot(d, Axis[2]) / Size[2]);
}

void FreeFormPlacer::Clear() {
    for (cMeshConatainer **m : {&Surface, &Cage, &Subdivided, &WorldSurface, &WorldCage}) {
        delete *m;
        *m = nullptr;
    }
    delete Preview;
    Preview = nullptr;
    Elements.DeleteAll();
    // The box controls went with the elements; CreateCubeControls makes them again.
    CenterDisc = nullptr;
    CircleRotator = nullptr;
    UniformCube = nullptr;
    for (int i = 0; i < 6; i++) {
        Arrows[i] = nullptr, Rotators[i] = nullptr, Faces[i] = nullptr, Lines[i] = nullptr;
    }
    // The list borrows its handles from Elements, which has just deleted them, so its pointers
    // must go too.
    Handles.Clear();
    // The weights belong to the surface deleted above. An empty list makes the next SetParams
    // record new ones.
    Levels.DeleteAll();
    CageCoords.Clear();
    SurfCoords.Clear();
    FaceConnectors = LineConnectors = 0;
}

// Out is written only on success, so a rejected file leaves the caller's values alone.
bool FreeFormPlacer::ReadCageSize(FILE *File, int (&Out)[3]) {
    int n[3] = {0, 0, 0};
    if (File == nullptr || std::fscanf(File, "%d%d%d", &n[0], &n[1], &n[2]) != 3) {
        return false;
    }
    for (int v : n) {
        // Sizes index the lattice: a negative one breaks the index arithmetic and a huge one
        // allocates without bound.
        if (v < 1 || v > MaxLattice) {
            comms::CoreWarning("Free-form cage: lattice %d x %d x %d is outside 1 to %d; the surface is the cage",
                               n[0], n[1], n[2], MaxLattice);
            return false;
        }
    }
    Out[0] = n[0], Out[1] = n[1], Out[2] = n[2];
    return true;
}

bool FreeFormPlacer::ReadInnerRadius(FILE *File, float &Radius) {
    if (File == nullptr) {
        return false;
    }
    bool Found = false;
    char Word[128];
    float v = 0;
    // Reads pairs of a word and a number and stops at the first pair that does not parse, so later
    // records are not seen. The width of 127 leaves room for the terminator in Word.
    while (std::fscanf(File, "%127s%f", Word, &v) == 2) {
        if (std::strcmp(Word, "InnerRadius") == 0 && std::isfinite(v)) {
            Radius = v;
            Found = true;
        }
    }
    return Found;
}

void FreeFormPlacer::AssignMesh(const char *Path) {
    Clear();
    if (Path == nullptr) {
        return;
    }
    Surface = comms::cMeshIO::LoadMesh(Path);
    // A zero in Lattice[0] marks a direct cage, here and in SetParams. It stays zero unless a cage
    // file is accepted and the cage is allocated.
    Lattice[0] = Lattice[1] = Lattice[2] = 0;
    if (FILE *f = OpenFILE(Sibling(Path, "Cage.txt").c_str(), "rt")) {
        int n[3];
        if (ReadCageSize(f, n) && Surface != nullptr && (Cage = new (std::nothrow) cMeshConatainer) != nullptr) {
            Lattice[0] = n[0], Lattice[1] = n[1], Lattice[2] = n[2];
            const float Inf = std::numeric_limits<float>::infinity();
            cVec3 Lo(Inf, Inf, Inf), Hi(-Inf, -Inf, -Inf);
            for (const cVec3 &p : Surface->Positions) {
                Grow(Lo, Hi, p);
            }
            const cVec3 Ext = Hi - Lo;
            // An axis with a single plane divides by 1 instead of 0 and puts its points at the
            // lower bound. With three planes the steps are 0, 0.5 and 1 of the extent.
            const float d[3] = {n[0] >= 2 ? float(n[0] - 1) : 1.0f, n[1] >= 2 ? float(n[1] - 1) : 1.0f,
                                n[2] >= 2 ? float(n[2] - 1) : 1.0f};
            // x runs fastest, so point (i, j, k) has index i + nx * (j + ny * k). The connectors
            // below and Deform depend on this order: in a 3 x 2 x 2 lattice, point (2, 1, 1) is
            // index 11, the last of 12.
            for (int k = 0; k < n[2]; k++) {
                for (int j = 0; j < n[1]; j++) {
                    for (int i = 0; i < n[0]; i++) {
                        Cage->Positions.Add(cVec3(Lo.x + i / d[0] * Ext.x, Lo.y + j / d[1] * Ext.y,
                                                  Lo.z + k / d[2] * Ext.z));
                    }
                }
            }
        }
        CloseFILE(f);
    }
    if (FILE *f = OpenFILE(Sibling(Path, "Params.txt").c_str(), "rt")) {
        float r = 0;
        if (ReadInnerRadius(f, r)) {
            UseInnerRadius = true;
            // InnerRadiusDef keeps the radius the surface was modelled with and identifies the
            // vertices to move; InnerRadius is the value they are moved to.
            InnerRadius = InnerRadiusDef = r;
        }
        CloseFILE(f);
    }
    if (Lattice[0] == 0) {
        delete Cage;
        // A second load gives the cage its own container, since Clear deletes Surface and Cage
        // separately. Cage point k is then surface vertex k, which SetParams relies on when it
        // copies handle positions across.
        Cage = Surface != nullptr ? comms::cMeshIO::LoadMesh(Path) : nullptr;
    }
    MeshName.Assign(Path);
    if (Surface == nullptr || Cage == nullptr) {
        return;
    }
    // The box controls must come before the handles: Process treats the elements ahead of
    // Handles[0] as box controls.
    CreateCubeControls();
    for (const cVec3 &v : Cage->Positions) {
        BoundSpherePrim *h = AddHandle<BoundSpherePrim>(*this, 0xFFFFFF00);
        // Stopping at the first failure keeps handle k matched to cage point k. Later loops are
        // bounded by the handle count as well.
        if (h == nullptr) {
            return;
        }
        h->Pos = FromBox(v);
        Handles.Add(h);
    }
    auto Line = [this](BaseDrawingPrim *a, BaseDrawingPrim *b) {
        if (auto *c = AddHandle<ActiveLineConnector>(*this, 0xFFFFFF00)) {
            c->First = a, c->Second = b;
            LineConnectors++;
        }
    };
    const int NH = Handles.Count();
    if (Cage->Polys.Count() != 0) {
        const auto &P = Cage->Polys;
        // Polys is a flat run of records: a head whose first number is the corner count d, then d
        // corners whose first number is the position index. A count that would run past the end
        // stops the walk.
        for (int h = 0; h < P.Count();) {
            const int d = P[h][0];
            if (d < 0 || d > P.Count() - h - 1) {
                break;
            }
            // A face with fewer than two corners, or with a corner that has no handle, gets no
            // connectors but is still stepped over.
            bool Valid = d >= 2;
            for (int i = 1; i <= d && Valid; i++) {
                Valid = P[h + i][0] >= 0 && P[h + i][0] < NH;
            }
            if (Valid) {
                if (auto *f = AddHandle<ActiveFaceConnector>(*this, 0xFFFFFF00)) {
                    for (int i = 1; i <= d; i++) {
                        f->Corners.Add(Handles[P[h + i][0]]);
                    }
                    FaceConnectors++;
                }
                for (int l = 0; l < d; l++) {
                    // The modulo closes the loop back to the first corner. Lines are made per
                    // face, so an edge between two faces gets two connectors.
                    Line(Handles[P[h + 1 + l][0]], Handles[P[h + 1 + (l + 1) % d][0]]);
                }
            }
            h += d + 1;
        }
    } else if (NH == Lattice[0] * Lattice[1] * Lattice[2]) {
        // Each point links only to its next neighbour along x, y and z, so each lattice edge is
        // made once. A 3 x 2 x 2 lattice gives 8 + 6 + 6 = 20 lines.
        const int nx = Lattice[0], ny = Lattice[1], nz = Lattice[2];
        auto At = [&](int i, int j, int k) { return Handles[i + nx * (j + ny * k)]; };
        for (int k = 0; k < nz; k++) {
            for (int j = 0; j < ny; j++) {
                for (int i = 0; i < nx; i++) {
                    if (i + 1 < nx) {
                        Line(At(i, j, k), At(i + 1, j, k));
                    }
                    if (j + 1 < ny) {
                        Line(At(i, j, k), At(i, j + 1, k));
                    }
                    if (k + 1 < nz) {
                        Line(At(i, j, k), At(i, j, k + 1));
                    }
                }
            }
        }
    }
}

void FreeFormPlacer::Process() {
    // Everything is shown first, so elements hidden under the other mode return when the mode
    // changes.
    for (int i = 0; i < Elements.Count(); i++) {
        Elements[i]->Visible = true;
    }
    if (TransformAsAWhole) {
        CubePlacer::Process();
    }
    // Runs even when the box has not changed, because this is where dragged handles are noticed
    // and applied.
    SetParams(Center, Axis[0], Axis[1], Axis[2], Size[0], Size[1], Size[2]);
    if (Handles.Count() == 0) {
        return;
    }
    int First = 0;
    while (First < Elements.Count() && Elements[First] != Handles[0]) {
        First++;
    }
    for (int i = 0; i < Elements.Count(); i++) {
        // Whole-shape mode hides the handles and connectors; point mode hides the box controls.
        if (TransformAsAWhole ? i >= First : i < First) {
            Elements[i]->Visible = false;
        }
    }
}

// Each level refines the output of the one before and its weight set is kept in Levels. If the
// first allocation fails, Subdivided stays null and SetParams skips the refinement; a later
// failure leaves a shorter chain that still works.
void FreeFormPlacer::BuildLevels() {
    cMeshConatainer *In = Surface;
    for (int l = 0; l < DisplayLevels; l++) {
        auto *W = new (std::nothrow) SubdWeights;
        auto *Out = new (std::nothrow) cMeshConatainer;
        if (W == nullptr || Out == nullptr) {
            delete W;
            delete Out;
            break;
        }
        W->Subdivide(In, Out, nullptr, l == 0, true);
        Levels.Add(W);
        // Intermediate meshes can go once refined, but Surface belongs to the placer and must
        // survive.
        if (In != Surface) {
            delete In;
        }
        In = Out;
        // Checked after a level is added. A closed quad surface of sphere topology with 1,000
        // faces has 1,002 vertices, then 4,002, then 16,002, so it stops after two levels.
        if (Out->Positions.Count() > DisplayVertices) {
            break;
        }
    }
    if (In != Surface) {
        delete Subdivided;
        Subdivided = In;
    }
}

// Finds each surface point's place in the undeformed lattice and blends the eight world cage
// points around it. Starting from the undeformed coordinates every time keeps repeated drags from
// adding up rounding errors. WorldCage must hold the full lattice, which the caller checks.
void FreeFormPlacer::Deform(const comms::cList<cVec3> *Inner) {
    const int nx = Lattice[0], ny = Lattice[1], nz = Lattice[2];
    const float Inf = std::numeric_limits<float>::infinity();
    cVec3 Lo(Inf, Inf, Inf), Hi(-Inf, -Inf, -Inf);
    for (const cVec3 &p : Cage->Positions) {
        Grow(Lo, Hi, p);
    }
    cVec3 Ext = Hi - Lo;
    for (int a = 0; a < 3; a++) {
        // A flat axis gets extent 1 to avoid dividing by zero.
        Ext[a] = Ext[a] == 0.0f ? 1.0f : Ext[a];
    }
    const comms::cList<cVec3> &Src = Inner != nullptr ? *Inner : Surface->Positions;
    const int n = std::min(Src.Count(), WorldSurface->Positions.Count());
    const cVec3 *C = WorldCage->Positions.ToPtr();
    // Gives the lower plane of the cell, kept within 0 to N - 2. With N = 3, a point on the last
    // plane has u = 2, gets cell 1 and a fraction of 1. N = 1 gives cell 0.
    auto Floor = [](float u, int N) {
        int i = int(std::floor(u));
        if (i >= N - 1) {
            i = N - 2;
        }
        return i < 0 ? 0 : i;
    };
    // An axis with one plane has no upper neighbour, so its step is 0 and both ends of the blend
    // read the same point.
    const int di = nx > 1 ? 1 : 0, dj = ny > 1 ? 1 : 0, dk = nz > 1 ? 1 : 0;
    for (int m = 0; m < n; m++) {
        const cVec3 s = Src[m];
        const float u = (nx - 1) * (s.x - Lo.x) / Ext.x, v = (ny - 1) * (s.y - Lo.y) / Ext.y,
                    w = (nz - 1) * (s.z - Lo.z) / Ext.z;
        const int i0 = Floor(u, nx), j0 = Floor(v, ny), k0 = Floor(w, nz);
        // The fractions are not clamped, so a point outside the cage bounds, such as one moved out
        // by a larger inner radius, is extrapolated from the nearest cell.
        const float fu = u - i0, fv = v - j0, fw = w - k0;
        auto c = [&](int a, int b, int d) { return C[(i0 + a * di) + nx * ((j0 + b * dj) + ny * (k0 + d * dk))]; };
        const cVec3 L0 = c(0, 0, 0) * ((1 - fu) * (1 - fv)) + c(1, 0, 0) * (fu * (1 - fv)) +
                         c(0, 1, 0) * ((1 - fu) * fv) + c(1, 1, 0) * (fu * fv);
        const cVec3 L1 = c(0, 0, 1) * ((1 - fu) * (1 - fv)) + c(1, 0, 1) * (fu * (1 - fv)) +
                         c(0, 1, 1) * ((1 - fu) * fv) + c(1, 1, 1) * (fu * fv);
        WorldSurface->Positions[m] = L0 * (1 - fw) + L1 * fw;
    }
}

void FreeFormPlacer::SetParams(cVec3 c, cVec3 u, cVec3 v, cVec3 w, float su, float sv, float sw) {
    CubePlacer::SetParams(c, u, v, w, su, sv, sw);
    if (Surface == nullptr || Cage == nullptr) {
        return;
    }
    if (Levels.Count() == 0) {
        BuildLevels();
    }
    // Before the first update the folder's own coordinates place the cage and the surface, so
    // a box changed since loading applies to both.
    if (CageCoords.Count() == 0) {
        CageCoords = Cage->Positions;
    }
    if (SurfCoords.Count() == 0) {
        SurfCoords = Surface->Positions;
    }
    bool Changed = FullUpdate;
    const int NH = Handles.Count();
    for (int i = 0; i < CageCoords.Count() && i < NH; i++) {
        // Handles at rest follow the box; one being dragged keeps the position the user gave it.
        if (!Handles[i]->Captured && !Handles[i]->Moved) {
            Handles[i]->Pos = FromBox(CageCoords[i]);
        }
    }
    if (WorldSurface == nullptr) {
        if ((WorldSurface = CopyShape(*Surface)) == nullptr) {
            return;
        }
        for (cVec3 &p : WorldSurface->Positions) {
            p = FromBox(p);
        }
        Changed = true;
    }
    if (WorldCage == nullptr) {
        if ((WorldCage = CopyShape(*Cage)) == nullptr) {
            return;
        }
        for (int i = 0; i < WorldCage->Positions.Count() && i < NH; i++) {
            WorldCage->Positions[i] = Handles[i]->Pos;
            // With a direct cage the surface vertex is the cage point, so both start at the
            // handle.
            if (Lattice[0] == 0 && i < WorldSurface->Positions.Count()) {
                WorldSurface->Positions[i] = Handles[i]->Pos;
            }
        }
        Changed = true;
    }
    // FullUpdate is a one-shot request: it is remembered for this call and reset for the next.
    const bool Full = FullUpdate;
    FullUpdate = false;
    comms::cList<cVec3> Inner;
    const bool HaveInner = UseInnerRadius;
    if (UseInnerRadius) {
        InnerRadius = std::max(InnerRadius, 0.001f);
        // Starts from the loaded surface each time, so radius changes do not compound. Only Deform
        // reads the result, so a new InnerRadius shows once FullUpdate is set or a handle of a
        // lattice cage moves.
        Inner = Surface->Positions;
        for (cVec3 &p : Inner) {
            const float r = std::sqrt(p.x * p.x + p.z * p.z);
            // Vertices on the axis have no direction to move in.
            if (r < 1e-6f || std::fabs(r - InnerRadiusDef) >= 0.01f) {
                continue;
            }
            // With InnerRadiusDef 0.5 and InnerRadius 0.7, a vertex at x = 0.3, z = 0.4 has r =
            // 0.5 and k = 1.4, and moves to x = 0.42, z = 0.56 with y kept.
            const float k = InnerRadius / r;
            const cVec3 q(p.x * k, p.y, p.z * k);
            if (Dist(q, p) > 0.0001f) {
                p = q;
            }
        }
    }
    if (Symmetry[0] || Symmetry[1] || Symmetry[2]) {
        const int NC = std::min(NH, Cage->Positions.Count());
        for (int j = 0; j < NC; j++) {
            if (!Handles[j]->Captured && !Handles[j]->Moved) {
                continue;
            }
            // Partners are matched on the undeformed cage, so the pairing holds however far the
            // points have been dragged.
            const cVec3 q = Cage->Positions[j];
            // The dragged point where it is now, not where the last update left it.
            const cVec3 Pj = ToBox(Handles[j]->Pos);
            for (int k = 0; k < NC; k++) {
                if (k == j) {
                    continue;
                }
                const cVec3 r = Cage->Positions[k];
                for (int mx = 0; mx < 2; mx++) {
                    for (int my = 0; my < 2; my++) {
                        for (int mz = 0; mz < 2; mz++) {
                            // Tries the seven reflections across one, two or three planes. A
                            // reflection counts only if each of its axes has symmetry on and the
                            // candidate lies off that plane, where mirroring would change nothing.
                            if ((mx | my | mz) == 0 || (mx && (!Symmetry[0] || r.x == 0)) ||
                                (my && (!Symmetry[1] || r.y == 0)) || (mz && (!Symmetry[2] || r.z == 0))) {
                                continue;
                            }
                            const cVec3 Mr(mx ? -r.x : r.x, my ? -r.y : r.y, mz ? -r.z : r.z);
                            // With x symmetry, points at (1, 0.5, 0) and (-1, 0.5, 0) are
                            // partners. Dragging the first to (1.2, 0.5, 0) in box space puts the
                            // second at (-1.2, 0.5, 0).
                            if (Dist(q, Mr) < Tol) {
                                Handles[k]->Pos = FromBox(cVec3(mx ? -Pj.x : Pj.x, my ? -Pj.y : Pj.y, mz ? -Pj.z : Pj.z));
                            }
                        }
                    }
                }
            }
        }
    }
    // Carries the last deformed cage along with the box. This must precede the handle pass, which
    // then applies drags on top.
    for (int i = 0; i < CageCoords.Count() && i < WorldCage->Positions.Count(); i++) {
        const cVec3 b = FromBox(CageCoords[i]);
        if (Dist(WorldCage->Positions[i], b) > Tol) {
            WorldCage->Positions[i] = b;
            Changed = true;
        }
    }
    // When only the box moved, handles and world cage already agree and Deform is not run, so this
    // loop alone moves the surface.
    for (int i = 0; i < SurfCoords.Count() && i < WorldSurface->Positions.Count(); i++) {
        const cVec3 b = FromBox(SurfCoords[i]);
        if (Dist(WorldSurface->Positions[i], b) > Tol) {
            WorldSurface->Positions[i] = b;
            Changed = true;
        }
    }
    const int NW = std::min(NH, WorldCage->Positions.Count());
    if (Lattice[0] != 0) {
        // One evaluation from the final cage equals one per moved point.
        bool Any = Full;
        for (int k = 0; k < NW; k++) {
            BoundSpherePrim *h = Handles[k];
            // Mirrored handles need not be captured or marked as moved; the distance test is what
            // picks them up.
            const bool Far = Dist(WorldCage->Positions[k], h->Pos) > Tol;
            if (Full || Far || h->Captured || h->Moved) {
                WorldCage->Positions[k] = h->Pos;
                Any = true;
            }
            Changed = Changed || Far;
        }
        // Deform indexes the whole lattice, so it runs only when every lattice point is present.
        if (Any && WorldCage->Positions.Count() == Lattice[0] * Lattice[1] * Lattice[2]) {
            Deform(HaveInner ? &Inner : nullptr);
        }
    } else {
        for (int k = 0; k < NW; k++) {
            if (Dist(WorldCage->Positions[k], Handles[k]->Pos) > Tol) {
                WorldCage->Positions[k] = Handles[k]->Pos;
                if (k < WorldSurface->Positions.Count()) {
                    WorldSurface->Positions[k] = Handles[k]->Pos;
                }
                Changed = true;
            }
        }
    }
    if (Changed && Subdivided != nullptr && Levels.Count() != 0) {
        // Order matters: the first level reads the world surface and each later one reads the
        // positions its predecessor has just computed.
        Levels[0]->CalcNewPositions(WorldSurface);
        for (int l = 1; l < Levels.Count(); l++) {
            Levels[l]->CalcNewPositions(Levels[l - 1]);
        }
        SubdWeights *Last = Levels[Levels.Count() - 1];
        Subdivided->Positions = Last->Positions;
        // CreateMeshLayer appends to positions, normals and polygons, so all three are brought
        // back to the bare refined mesh first. Otherwise each update would thicken the previous
        // shell again.
        Subdivided->Normals.SetCount(Last->NumNormals, cVec3::Zero);
        if (Subdivided->Polys.Count() > Last->NumPolyRecords) {
            Subdivided->Polys.SetCountUnfilled(Last->NumPolyRecords);
        }
        // Half the thickness goes to each side: a Thickness of 4 moves the two sheets by 2 each.
        if (IsSurf) {
            CreateMeshLayer(Subdivided, 0.5f * Thickness);
        }
        // The levels, and so the polygons, stay until Clear, which drops the preview with them:
        // a drag only moves the vertices of the one made before.
        if (!UpdateStaticFromRawMesh2(Preview, Subdivided)) {
            delete Preview;
            Preview = CreateStaticFromRawMesh2(Subdivided);
        }
        // Stores the new shape relative to the current box, the starting point for the next call.
        SurfCoords.Clear();
        for (const cVec3 &p : WorldSurface->Positions) {
            SurfCoords.Add(ToBox(p));
        }
        CageCoords.Clear();
        for (const cVec3 &p : WorldCage->Positions) {
            CageCoords.Add(ToBox(p));
        }
    }
    // With an unchanged count the saved points are updated in place; otherwise the list is
    // rebuilt.
    if (PStore.Count() == WorldCage->Positions.Count()) {
        for (int i = 0; i < PStore.Count(); i++) {
            const cVec3 &p = WorldCage->Positions[i];
            PStore[i]->x = p.x, PStore[i]->y = p.y, PStore[i]->z = p.z;
        }
    } else {
        PStore.DeleteAll();
        for (const cVec3 &p : WorldCage->Positions) {
            auto *s = new Pt3D2;
            s->x = p.x, s->y = p.y, s->z = p.z;
            // The list takes ownership only when the add succeeds.
            if (PStore.Add(s) < 0) {
                delete s;
                break;
            }
        }
    }
    // Cleared last, because the box, symmetry and lattice steps above all read the flag.
    for (int i = 0; i < Handles.Count(); i++) {
        Handles[i]->Moved = false;
    }
}

void CreateMeshLayer(cMeshConatainer *Mesh, float H) {
    if (Mesh == nullptr) {
        return;
    }
    Mesh->CalcNormals();
    // n and m are the counts before anything is added. Vertex i stays on the +H side and its twin
    // on the -H side is i + n.
    const int n = Mesh->Positions.Count(), m = Mesh->Normals.Count();
    // Faces on the +H side: the sheet's winding then faces outwards there, and the reversed
    // copies on the -H side face outwards too, so the shell is not inside out.
    for (int i = 0; i < n; i++) {
        // p and d are copies, so the Adds may move the arrays. The added normals start at index m,
        // which is why the copied faces below shift their normal index by m.
        const cVec3 p = Mesh->Positions[i], d = i < m ? Mesh->Normals[i] * H : cVec3::Zero;
        Mesh->Positions.Add(p - d);
        Mesh->Normals.Add(cVec3(1, 0, 0));
        Mesh->Positions[i] = p + d;
    }
    auto &P = Mesh->Polys;
    const int End = P.Count();
    struct Edge {
        int a, b;
    };
    // Face starts are gathered before any wall is added, so the walls and copies appended later
    // are not processed as faces.
    std::vector<int> Heads;
    for (int h = 0; h < End;) {
        const int d = P[h][0];
        if (d < 0 || d > End - h - 1) {
            break;
        }
        Heads.push_back(h);
        h += d + 1;
    }
    // Undirected edge counts and the faces of each position.
    std::vector<std::vector<std::pair<int, int>>> Around(static_cast<size_t>(n)); // (other end, count)
    std::vector<int> FacesOf(static_cast<size_t>(n), 0);
    // Stores an edge under its lower index, so a-b and b-a share one counter, created at 0 on
    // first use. The reference is good only until the next call, which may grow the list.
    auto Count = [&](int a, int b) -> int & {
        const int lo = std::min(a, b), hi = std::max(a, b);
        for (auto &e : Around[size_t(lo)]) {
            if (e.first == hi) {
                return e.second;
            }
        }
        Around[size_t(lo)].push_back({hi, 0});
        return Around[size_t(lo)].back().second;
    };
    auto Valid = [n](int i) { return i >= 0 && i < n; };
    // An edge counted once is an open border. Two quads sharing one side have seven edges, six of
    // them counted once, so they get six walls.
    for (int h : Heads) {
        const int d = P[h][0];
        for (int i = 0; i < d; i++) {
            const int a = P[h + 1 + i][0], b = P[h + 1 + (i + 1) % d][0];
            if (Valid(a) && Valid(b)) {
                Count(a, b)++;
            }
            if (Valid(a)) {
                FacesOf[size_t(a)]++;
            }
        }
    }
    // Sized for both sheets, since a wall corner may be a or a + n; the face count is looked up by
    // the base index.
    std::vector<int> Shared(static_cast<size_t>(2 * n), -1);
    // A corner whose base position lies on one face gets a normal of its own; the others
    // share one per corner position.
    auto WallNormal = [&](int Corner) {
        const int Base = Corner % n;
        if (FacesOf[size_t(Base)] <= 1) {
            return Mesh->Normals.Add(cVec3(0, 1, 0));
        }
        if (Shared[size_t(Corner)] < 0) {
            Shared[size_t(Corner)] = Mesh->Normals.Add(cVec3(0, 1, 0));
        }
        return Shared[size_t(Corner)];
    };
    for (int h : Heads) {
        const int d = P[h][0];
        for (int i = 0; i < d; i++) {
            const int a = P[h + 1 + i][0], b = P[h + 1 + (i + 1) % d][0];
            if (!Valid(a) || !Valid(b) || Count(a, b) != 1) {
                continue;
            }
            P.Add(comms::cVec<int, 3>{{4, 0, 0}});
            // The face above runs from a to b, so the wall runs from b to a. Opposite directions
            // along a shared edge keep the winding consistent.
            P.Add(comms::cVec<int, 3>{{b, -1, WallNormal(b)}});
            P.Add(comms::cVec<int, 3>{{a, -1, WallNormal(a)}});
            P.Add(comms::cVec<int, 3>{{a + n, -1, WallNormal(a + n)}});
            P.Add(comms::cVec<int, 3>{{b + n, -1, WallNormal(b + n)}});
        }
        // Copied first, because adding to P can move the storage that P[h] refers to.
        const comms::cVec<int, 3> Head = P[h];
        P.Add(Head);
        // Reversing the corner order turns the copy to face the other way. With n = 9, the quad 0
        // 1 2 3 becomes 12 11 10 9.
        for (int i = d - 1; i >= 0; i--) {
            const comms::cVec<int, 3> c = P[h + 1 + i];
            P.Add(comms::cVec<int, 3>{{c[0] + n, c[1], c[2] + m}});
        }
    }
}
