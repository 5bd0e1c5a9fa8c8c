// Subdivision, Catmull-Clark smoothing and mirror symmetry of the clustered mesh, with snapping
// off; the smoothing and the whole-mesh split held against OpenSubdiv's level-1 refinement.
#include "app/options/AppOptions.h"
#include "app/retopo/ClusteredMesh.h"
#include "app/retopo/MeshWalk.h"
#include "app/retopo/UV_map_Tool.h"
#include "app/tools/GeneralPen.h"
#include "tests/app/retopo/MeshInvariants.h"
#include "tests/app/retopo/MeshQueries.h"
#include "tests/app/retopo/Shapes.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <opensubdiv/far/primvarRefiner.h>
#include <opensubdiv/far/topologyDescriptor.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

using comms::cVec3;
using meshwalk::EdgeKey;
using namespace retopotest;

namespace subdivtest {

using meshq::Corners;
using meshq::NoSnap;
using meshq::UsedFaces;

// Gathers the corners of the used faces, so free slots and vertices in no face are left out, and
// the set counts a corner shared by several faces once.
std::set<unsigned int> UsedVerts(ClusteredMesh &M) {
    std::set<unsigned int> s;
    for (unsigned int f : UsedFaces(M)) {
        for (unsigned int v : Corners(M, f)) {
            s.insert(v);
        }
    }
    return s;
}

// Edges used by exactly one face.
int BorderEdges(ClusteredMesh &M) {
    std::map<std::pair<unsigned int, unsigned int>, int> n;
    for (unsigned int f : UsedFaces(M)) {
        const std::vector<unsigned int> c = Corners(M, f);
        for (size_t k = 0; k < c.size(); k++) {
            // Two neighbouring faces run their shared side in opposite directions, so the count
            // relies on EdgeKey giving the same key for (a, b) and (b, a). The modulo closes the
            // loop from the last corner to the first.
            const DWORDS2 e = EdgeKey(c[k], c[(k + 1) % c.size()]);
            n[{e.V1, e.V2}]++;
        }
    }
    int b = 0;
    for (auto &[e, k] : n) {
        // Two quads side by side have 7 edges: the shared one reaches a count of 2 and is passed
        // over, the other 6 stay at 1 and are counted.
        b += k == 1;
    }
    return b;
}

using PosKey = std::tuple<long, long, long>;
// Rounds to a grid of 1e-4, so 0.5 becomes 5000 and positions that differ only by float noise
// normally get equal keys. The keys match points; the real distance has to be measured on the
// unrounded positions.
PosKey Key(const cVec3 &p) { return {std::lround(p.x * 1e4), std::lround(p.y * 1e4), std::lround(p.z * 1e4)}; }

// ---- splitting

struct SplitCase {
    const char *Name;
    Shape S;
    // NewVerts is the number added to the old vertices: one per edge plus one per face. A quad
    // gives 4 + 1 = 5, a triangle 3 + 1 = 4, the 2 x 2 grid 12 + 4 = 16. Faces is the sum of the
    // old faces' corner counts, since each corner yields one quad.
    int Faces, NewVerts;
};

TEST(MeshSubdiv, EveryFaceBecomesQuadsAroundItsCentre) {
    NoSnap Off;
    Shape Tri;
    Tri.P = {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}};
    Tri.F = {{0, 1, 2}};
    const SplitCase Cases[] = {
        {"one quad", Grid(1, 1, 2), 4, 5},
        {"a triangle", Tri, 3, 4},
        {"a 2 x 2 grid", Grid(2, 2, 1), 16, 16},
    };
    for (const SplitCase &c : Cases) {
        SCOPED_TRACE(c.Name);
        ClusteredMesh M;
        Load(M, c.S);
        // A selection is made first so that the check for an empty one after the split has
        // something to show.
        M.SelFaces.Add(0);
        // Copied by value before the split, because Subdiv adds vertices and the array's storage
        // may move.
        const std::vector<cVec3> Old(M.Verts.ToPtr(), M.Verts.ToPtr() + M.Verts.Count());
        M.Subdiv();
        EXPECT_TRUE(M.MeshChanged);
        EXPECT_EQ(M.SelFaces.Count(), 0);
        EXPECT_EQ(int(UsedFaces(M).size()), c.Faces);
        EXPECT_EQ(int(UsedVerts(M).size()), int(Old.size()) + c.NewVerts);
        for (unsigned int f : UsedFaces(M)) {
            EXPECT_EQ(Corners(M, f).size(), 4u);
            // The shapes lie flat in z = 0 with their normals along +z, so a piece wound the wrong
            // way would show z near -1 here.
            EXPECT_GT(M.Faces[int(f)].normal.z, 0.99f) << "winding kept";
        }
        for (size_t v = 0; v < Old.size(); v++) {
            // Compared by index as well as position: the split has to add its new vertices without
            // renumbering the old ones.
            EXPECT_EQ(M.Verts[int(v)], Old[v]) << "old corners stay";
        }
        EXPECT_EQ(CheckMeshInvariants(M), "");
    }
}

TEST(MeshSubdiv, ASeamAndTheUVsAreSplitWithTheirEdge) {
    NoSnap Off;
    ClusteredMesh M;
    Load(M, Grid(1, 1, 2));
    for (int v = 0; v < 4; v++) {
        // The UVs are half the position, a linear map, so UVs interpolated at midpoints and at the
        // centre must obey the same rule. The centre (1, 1), for example, has to come out as (0.5,
        // 0.5).
        M.UVVerts.Add(uv_vertexx{unsigned(v), 0, M.Verts[v].x / 2, M.Verts[v].y / 2});
    }
    DynArray<unsigned int> U;
    // The grid numbers its vertices row by row, so the loop around the quad is 0, 1, 3, 2. The UV
    // list has to follow that same corner order to pair each UV with its own vertex.
    for (unsigned int u : {0u, 1u, 3u, 2u}) {
        U.Add(u);
    }
    M.FromDAUV(0, U);
    M.Seams.add(EdgeKey(0, 1), 1);
    M.Subdiv();
    // The seam's halves meet at the midpoint (1, 0, 0).
    int Halves = 0;
    for (unsigned int v : UsedVerts(M)) {
        // The midpoint's index is not known beforehand, so it is looked up by position. Exact
        // comparison works because halfway between x = 0 and x = 2 is exactly 1 in floating point.
        if (M.Verts[int(v)] == cVec3(1, 0, 0)) {
            Halves = (M.Seams.get(EdgeKey(0, v)) != nullptr) + (M.Seams.get(EdgeKey(v, 1)) != nullptr);
        }
    }
    EXPECT_EQ(Halves, 2);
    // The whole edge no longer exists after the split, so its seam entry has to go as well as the
    // two halves being added.
    EXPECT_EQ(M.Seams.get(EdgeKey(0, 1)), nullptr);
    // Every piece has a UV loop whose UVs follow the positions.
    for (unsigned int f : UsedFaces(M)) {
        DynArray<unsigned int> L, UL;
        // Equal counts mean that the piece has one UV per corner. The assertion is fatal because
        // the loop below indexes both lists with the same k.
        ASSERT_EQ(M.ToDA(f, L), M.ToDAUV(f, UL));
        for (int k = 0; k < L.Count(); k++) {
            const uv_vertexx &w = M.UVVerts[int(UL[k])];
            EXPECT_EQ(w.vertex, L[k]);
            EXPECT_FLOAT_EQ(w.u, M.Verts[int(L[k])].x / 2);
            EXPECT_FLOAT_EQ(w.v, M.Verts[int(L[k])].y / 2);
        }
    }
}

TEST(MeshSubdiv, NeighboursDividedOneByOneShareTheirMidpoint) {
    NoSnap Off;
    ClusteredMesh M;
    Load(M, Grid(2, 1, 1));
    // Only face 1 is selected, so the final selection count shows that a selected face hands its
    // selection to its 4 pieces while the pieces of face 0 stay unselected.
    M.SelFaces.Add(1);
    M.SubdivFace(0);
    // The topology lists and normals are brought up to date after each split, before the next call
    // works on the mesh. The second split still names face 1, so the first split and its cleanup
    // must leave that index alone.
    M.CreateTopoLists();
    M.CalcFacesNormals();
    M.Cleanup(false);
    M.SubdivFace(1);
    M.CreateTopoLists();
    M.CalcFacesNormals();
    M.Cleanup(false);
    EXPECT_EQ(UsedFaces(M).size(), 8u);
    // The sheet starts with 6 vertices, 7 edges and 2 faces, which gives 6 + 7 + 2 = 15. A second
    // midpoint on the shared side would make 16.
    EXPECT_EQ(UsedVerts(M).size(), 15u) << "the shared side's midpoint made once";
    // The outline had 6 edges, each now halved. If the two sides of the shared line did not use
    // the same halves, those edges would have one face each and raise the count above 12.
    EXPECT_EQ(BorderEdges(M), 12) << "no T-junction on the shared side";
    EXPECT_EQ(M.SelFaces.Count(), 4) << "the selected face's pieces";
    EXPECT_EQ(CheckMeshInvariants(M), "");
}

TEST(MeshSubdiv, ASlightBendCountsAsAMidpoint) {
    NoSnap Off;
    // A 2 x 2 square with its bottom side bent at (1, -h): below about 18 degrees the bend is
    // taken for a midpoint already there.
    for (const auto &[Degrees, Pieces] : {std::pair{0.0f, 4}, {17.0f, 4}, {20.0f, 5}, {60.0f, 5}}) {
        SCOPED_TRACE(Degrees);
        ClusteredMesh M;
        Shape S;
        // Each half of the bottom side slopes by half the bend, hence 360 and not 180 in the
        // conversion. For 20 degrees h is tan(10 degrees), about 0.176, and the direction turns by
        // 10 + 10 = 20 degrees at the middle vertex.
        const float h = std::tan(Degrees * 3.14159265f / 360.0f);
        S.P = {{0, 0, 0}, {1, -h, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}};
        S.F = {{0, 1, 2, 3, 4}};
        Load(M, S);
        M.SubdivFace(0);
        M.CreateTopoLists();
        // Taken as a midpoint, the bent vertex leaves a four-sided face and 4 pieces. Taken as a
        // real corner it makes a pentagon, which splits into 5 quads, one per corner.
        EXPECT_EQ(int(UsedFaces(M).size()), Pieces);
        for (unsigned int f : UsedFaces(M)) {
            EXPECT_EQ(Corners(M, f).size(), 4u);
        }
    }
}

// ---- smoothing

TEST(MeshSmooth, AVertexWithoutNeighboursOrFacesStays) {
    ClusteredMesh M;
    Load(M, Cube());
    // One loose vertex and one with a neighbour but no face.
    const unsigned int Loose = M.GetNewVert(cVec3(5, 5, 5), cVec3(0, 0, 1));
    const unsigned int Dangling = M.GetNewVert(cVec3(7, 0, 0), cVec3(0, 0, 1));
    // The entry goes in one direction only: vertex 0 does not get Dangling as a neighbour, so the
    // cube's own smoothing stays symmetric. CreateTopoLists is not called here because it parks
    // vertices that are in no face and not listed as loose.
    M.VertNeighbours.add(Dangling, 0);
    M.SmoothWithCC();
    EXPECT_EQ(M.Verts[int(Loose)], cVec3(5, 5, 5));
    EXPECT_EQ(M.Verts[int(Dangling)], cVec3(7, 0, 0));
    // Each cube corner moves towards the centre along its diagonal, symmetrically.
    for (int v = 0; v < 8; v++) {
        const cVec3 p = M.Verts[v];
        EXPECT_NEAR(std::fabs(p.x), std::fabs(p.y), 1e-6f);
        EXPECT_NEAR(std::fabs(p.y), std::fabs(p.z), 1e-6f);
        // With corners at plus and minus 1, the Catmull-Clark rule for three faces takes (F + 2R)
        // / 3, where F is the mean face centre (1/3 per axis) and R the mean edge midpoint (2/3).
        // That gives (1/3 + 4/3) / 3 = 5/9 per axis.
        EXPECT_LT(std::fabs(p.x), 1.0f);
    }
}

// OpenSubdiv's level-1 refinement of a shape: the refined points and faces.
struct Refined {
    std::vector<cVec3> P;
    std::vector<std::vector<int>> F;
    std::vector<int> VertexChild; // base vertex -> its child point
};

struct OsdPoint {
    float x, y, z;
    // OpenSubdiv's refiner calls Clear on a destination point and then AddWithWeight once per
    // contributing source, so both names and signatures are fixed by its templates. Without the
    // reset the sum would start from old values.
    void Clear(void * = nullptr) { x = y = z = 0; }
    void AddWithWeight(const OsdPoint &s, float w) {
        x += w * s.x;
        y += w * s.y;
        z += w * s.z;
    }
};

// Describes the shape to OpenSubdiv, refines it once, interpolates the positions and copies the
// result into plain vectors. The scheme picks the comparison: Catmull-Clark for smoothing,
// bilinear for a split that moves nothing.
Refined Refine(const Shape &S, OpenSubdiv::Sdc::SchemeType Scheme) {
    using namespace OpenSubdiv;
    // Faces are flattened into corner counts and one run of indices: {0, 1, 2} and {2, 1, 3, 4}
    // become 3, 4 and 0, 1, 2, 2, 1, 3, 4. The descriptor holds only pointers into these vectors,
    // so they must stay alive and unchanged until Create has run.
    std::vector<int> Counts, Idx;
    for (const auto &f : S.F) {
        Counts.push_back(int(f.size()));
        Idx.insert(Idx.end(), f.begin(), f.end());
    }
    Far::TopologyDescriptor d;
    d.numVertices = int(S.P.size());
    d.numFaces = int(S.F.size());
    d.numVertsPerFace = Counts.data();
    d.vertIndicesPerFace = Idx.data();
    using Factory = Far::TopologyRefinerFactory<Far::TopologyDescriptor>;
    Sdc::Options o;
    o.SetVtxBoundaryInterpolation(Sdc::Options::VTX_BOUNDARY_EDGE_ONLY);
    std::unique_ptr<Far::TopologyRefiner> R(Factory::Create(d, Factory::Options(Scheme, o)));
    R->RefineUniform(Far::TopologyRefiner::UniformOptions(1));
    // One buffer holds all levels in turn, the base points first and then the refined ones. A cube
    // needs 8 + 26 = 34 entries, with level 1 starting at entry 8.
    std::vector<OsdPoint> V(size_t(R->GetNumVerticesTotal()));
    for (size_t i = 0; i < S.P.size(); i++) {
        V[i] = OsdPoint{S.P[i].x, S.P[i].y, S.P[i].z};
    }
    OsdPoint *Src = V.data(), *Dst = V.data() + S.P.size();
    Far::PrimvarRefiner(*R).Interpolate(1, Src, Dst);
    Refined r;
    const Far::TopologyLevel &L1 = R->GetLevel(1);
    for (int i = 0; i < L1.GetNumVertices(); i++) {
        const OsdPoint &q = V[S.P.size() + size_t(i)];
        r.P.push_back(cVec3(q.x, q.y, q.z));
    }
    for (int f = 0; f < L1.GetNumFaces(); f++) {
        Far::ConstIndexArray fv = L1.GetFaceVertices(f);
        r.F.emplace_back(fv.begin(), fv.end());
    }
    for (int v = 0; v < int(S.P.size()); v++) {
        // Level 1 has its own numbering, in which the child of base vertex v need not be point v.
        // This table lets the smoothing test find the right point.
        r.VertexChild.push_back(R->GetLevel(0).GetVertexChildVertex(v));
    }
    return r;
}

TEST(MeshSmooth, EqualsTheCatmullClarkVertexPoints) {
    struct Case {
        const char *Name;
        Shape S;
    };
    const Case Cases[] = {{"cube", Cube()}, {"torus", Torus(16, 8)}, {"blob", Blob(18, 0.1f, 7)}};
    for (const Case &c : Cases) {
        SCOPED_TRACE(c.Name);
        ClusteredMesh M;
        Load(M, c.S);
        const Refined R = Refine(c.S, OpenSubdiv::Sdc::SCHEME_CATMARK);
        // Smoothing moves the existing vertices and adds none, so only the children of base
        // vertices are compared; edge and face points of the refinement have no counterpart in
        // this mesh.
        M.SmoothWithCC();
        float Worst = 0;
        for (size_t v = 0; v < c.S.P.size(); v++) {
            Worst = std::max(Worst, (M.Verts[int(v)] - R.P[size_t(R.VertexChild[v])]).Length());
        }
        EXPECT_LT(Worst, 1e-5f);
    }
}

TEST(MeshSubdiv, EqualsTheBilinearRefinement) {
    NoSnap Off;
    Shape Mixed = Grid(2, 2, 1);
    Mixed.P.push_back(cVec3(3, 0.5f, 0));
    // The 2 x 2 grid has vertices 0 to 8, so the added point is 9. The triangle hangs on the
    // grid's right border edge 2-5, which makes a mesh of quads and a triangle sharing a side.
    Mixed.F.push_back({2, 9, 5});
    for (const Shape &S : {Cube(), Torus(12, 6), Mixed, Blob(6, 0.1f, 3)}) {
        ClusteredMesh M;
        Load(M, S);
        M.Subdiv();
        const Refined R = Refine(S, OpenSubdiv::Sdc::SCHEME_BILINEAR);
        // Faces as position loops from their smallest corner; points matched by rounded keys.
        auto Canon = [](std::vector<PosKey> l) {
            // Rotation removes the choice of starting corner but keeps the direction. The loops c,
            // a, b and a, b, c become equal, while the reversed c, b, a becomes a, c, b and still
            // counts as different.
            std::rotate(l.begin(), std::min_element(l.begin(), l.end()), l.end());
            return l;
        };
        // Multisets, so a face produced twice makes the comparison fail instead of merging with
        // its copy.
        std::multiset<std::vector<PosKey>> Ours, Theirs;
        std::map<PosKey, cVec3> OursAt;
        for (unsigned int f : UsedFaces(M)) {
            std::vector<PosKey> l;
            for (unsigned int v : Corners(M, f)) {
                l.push_back(Key(M.Verts[int(v)]));
                OursAt[l.back()] = M.Verts[int(v)];
            }
            Ours.insert(Canon(l));
        }
        float Worst = 0;
        for (const auto &f : R.F) {
            std::vector<PosKey> l;
            for (int v : f) {
                l.push_back(Key(R.P[size_t(v)]));
                auto it = OursAt.find(l.back());
                // A reference point with no match sets Worst to 1, far over the limit, and the
                // maximum keeps it there for the points that follow.
                Worst = it == OursAt.end() ? 1.0f : std::max(Worst, (it->second - R.P[size_t(v)]).Length());
            }
            Theirs.insert(Canon(l));
        }
        EXPECT_EQ(Ours, Theirs);
        EXPECT_LT(Worst, 1e-5f);
        // Position keys alone would hide two vertices made at the same place; comparing the counts
        // shows that shared midpoints were made once.
        EXPECT_EQ(UsedVerts(M).size(), R.P.size());
        // The tables made afresh and the face normals as one face at a time gives them.
        EXPECT_EQ(CheckMeshInvariants(M), "");
        for (unsigned int f : UsedFaces(M)) {
            const cVec3 n = cVec3::Normalize(M.GetFaceNormal(int(f)));
            // The comparison is exact on purpose: the stored normal has to be the same float
            // values that the single-face calculation gives, with no tolerance.
            ASSERT_TRUE(M.Faces[int(f)].normal.x == n.x && M.Faces[int(f)].normal.y == n.y &&
                        M.Faces[int(f)].normal.z == n.z)
                << "face " << f;
        }
    }
}

// ---- symmetry

class MeshSymmetry : public ::testing::Test {
protected:
    // These settings are shared by the whole process, so the old values are saved before the test
    // values go in. The tests start with mirroring in x about the origin, a tolerance of 0.01 and
    // the +x side kept.
    void SetUp() override {
        Mask = GeneralPen::SymmetryMask;
        Centre = GeneralPen::SymmCenter;
        Tol = AppOptions::SymmSnapValue;
        Inv = uvtool()->InvSymmDirection;
        GeneralPen::SymmetryMask = 1;
        GeneralPen::SymmCenter = cVec3(0, 0, 0);
        AppOptions::SymmSnapValue = 0.01f;
        uvtool()->InvSymmDirection = false;
    }
    // Google Test runs this even after a fatal assertion in the test body, so tests may change the
    // mask or the direction without restoring them.
    void TearDown() override {
        GeneralPen::SymmetryMask = Mask;
        GeneralPen::SymmCenter = Centre;
        AppOptions::SymmSnapValue = Tol;
        uvtool()->InvSymmDirection = Inv;
    }
    NoSnap Off;

private:
    int Mask = 0;
    cVec3 Centre;
    float Tol = 0;
    bool Inv = false;
};

TEST_F(MeshSymmetry, TheKeptSideIsDoubledAndTheFarSideGoes) {
    struct Case {
        const char *Name;
        Shape S;
        bool Invert;
        // The 2 x 1 sheet has 2 quads and 6 vertices. Kept clear of the plane it doubles to 4 and
        // 12. With one column of 2 on the plane, those are shared with the mirror and the other 4
        // doubled: 2 + 4 * 2 = 10.
        int Faces, Verts, OnPlane;
    };
    const Case Cases[] = {
        {"wholly on the kept side", Grid(2, 1, 1, cVec3(0.5f, 0, 0)), false, 4, 12, 0},
        {"wholly on the far side", Grid(2, 1, 1, cVec3(-3, 0, 0)), false, 0, 0, 0},
        {"the far side kept when inverted", Grid(2, 1, 1, cVec3(-3, 0, 0)), true, 4, 12, 0},
        // The first column lies within the tolerance of the plane: pulled onto it and shared.
        {"a column near the plane", Grid(2, 1, 1, cVec3(0.005f, 0, 0)), false, 4, 10, 2},
        // The left quad crosses the plane: its far corners flatten onto the plane.
        {"crossing the plane", Grid(2, 1, 1, cVec3(-0.5f, 0, 0)), false, 4, 10, 2},
    };
    for (const Case &c : Cases) {
        SCOPED_TRACE(c.Name);
        uvtool()->InvSymmDirection = c.Invert;
        ClusteredMesh M;
        Load(M, c.S);
        M.ApplySymmetry(false);
        EXPECT_EQ(int(UsedFaces(M).size()), c.Faces);
        const std::set<unsigned int> Used = UsedVerts(M);
        EXPECT_EQ(int(Used.size()), c.Verts);
        int OnPlane = 0;
        for (unsigned int v : Used) {
            // Exact zero is required: a vertex left merely close to the plane would not be
            // counted.
            OnPlane += M.Verts[int(v)].x == 0.0f;
        }
        EXPECT_EQ(OnPlane, c.OnPlane);
        // Each face has its mirror, wound the other way (normals stay +z after mirroring a flat
        // sheet in x only when reversed).
        for (unsigned int f : UsedFaces(M)) {
            EXPECT_GT(M.Faces[int(f)].normal.z, 0.99f) << f;
        }
        EXPECT_EQ(CheckMeshInvariants(M), "");
    }
}

TEST_F(MeshSymmetry, SeamsAndUVsAreMirrored) {
    ClusteredMesh M;
    Load(M, Grid(1, 1, 1, cVec3(1, 0, 0)));
    for (int v = 0; v < 4; v++) {
        M.UVVerts.Add(uv_vertexx{unsigned(v), 0, float(v) / 4, 0.5f});
    }
    DynArray<unsigned int> U;
    for (unsigned int u : {0u, 1u, 3u, 2u}) {
        U.Add(u);
    }
    M.FromDAUV(0, U);
    M.Seams.add(EdgeKey(0, 1), 1);
    M.ApplySymmetry(false);
    ASSERT_EQ(UsedFaces(M).size(), 2u);
    int Seams = 0;
    for (unsigned int f : UsedFaces(M)) {
        DynArray<unsigned int> L, UL;
        ASSERT_EQ(M.ToDA(f, L), M.ToDAUV(f, UL));
        for (int k = 0; k < L.Count(); k++) {
            EXPECT_EQ(M.UVVerts[int(UL[k])].vertex, L[k]);
            const DWORDS2 e = EdgeKey(L[k], L[(k + 1) % L.Count()]);
            // Counted per face side. The seam lies on x = 1 to 2 and its mirror on -1 to -2,
            // neither shared by two faces, so each adds exactly one.
            Seams += M.Seams.get(e) != nullptr;
        }
    }
    EXPECT_EQ(Seams, 2) << "the seam and its mirror";
}

TEST_F(MeshSymmetry, WithoutSymmetryOnlyTidies) {
    // The fixture has switched mirroring on, so the mask is cleared here. The sheet reaches from x
    // = -1 to 1 and has to keep both its quads.
    GeneralPen::SymmetryMask = 0;
    ClusteredMesh M;
    Load(M, Grid(2, 1, 1, cVec3(-1, 0, 0)));
    M.ApplySymmetry(false);
    EXPECT_EQ(UsedFaces(M).size(), 2u);
    EXPECT_EQ(UsedVerts(M).size(), 6u);
}

// A lumpy half head on the +x side: Rings bands from pole to pole over Seg columns from -90 to
// +90 degrees about the y axis; the open border (both end columns and the poles) at x = BorderX.
Shape HalfHead(int Seg, int Rings, float BorderX) {
    Shape S;
    const float Pi = 3.14159265f;
    S.P.push_back(cVec3(BorderX, 1.1f, 0));
    for (int j = 1; j < Rings; j++) {
        const float t = Pi * float(j) / float(Rings);
        for (int i = 0; i <= Seg; i++) {
            const float a = -Pi / 2 + Pi * float(i) / float(Seg);
            const float r = 1.0f + 0.1f * std::sin(3 * t) * std::cos(2 * a);
            // The end columns are set directly, because the cosine of a rounded quarter turn is
            // not exactly 0 and the border has to lie at exactly BorderX.
            const float x = i == 0 || i == Seg ? BorderX : r * std::sin(t) * std::cos(a);
            S.P.push_back(cVec3(x, r * std::cos(t), r * std::sin(t) * std::sin(a)));
        }
    }
    S.P.push_back(cVec3(BorderX, -0.9f, 0));
    const unsigned int W = unsigned(Seg + 1), Bottom = unsigned(S.P.size() - 1);
    // Vertex 0 is the top pole, then come rings of W points, then the bottom pole. With Seg = 12,
    // W is 13 and At(2, 3) is 1 + 13 + 3 = 17. Valid j runs from 1 to Rings - 1.
    auto At = [&](int j, int i) { return 1u + unsigned(j - 1) * W + unsigned(i); };
    for (int i = 0; i < Seg; i++) {
        S.F.push_back({0u, At(1, i + 1), At(1, i)});
        S.F.push_back({Bottom, At(Rings - 1, i), At(Rings - 1, i + 1)});
        for (int j = 1; j + 1 < Rings; j++) {
            S.F.push_back({At(j, i), At(j, i + 1), At(j + 1, i + 1), At(j + 1, i)});
        }
    }
    Outward(S);
    return S;
}

// Blender (installed by the setup for the tests; ctest label "blender") mirrors the same half
// heads with its threshold at the tolerance.
TEST_F(MeshSymmetry, BlenderSymmetrizeAgrees) {
    if (pelmtest::CommandOutput("command -v blender").empty()) GTEST_SKIP() << "Blender is not installed";
    pelmtest::TempDir Dir;
    // A private home directory keeps the user's Blender settings out of the run and keeps the run
    // from writing to them.
    const std::string Home = Dir.File("home");
    mkdir(Home.c_str(), 0700);
    // The first border lies on the plane; the second is off it but inside the 0.01 tolerance, so
    // both programs have to pull it onto the plane.
    for (const float BorderX : {0.0f, 0.006f}) {
        SCOPED_TRACE(BorderX);
        const Shape S = HalfHead(12, 10, BorderX);
        const std::string Obj = Dir.File("half.obj"), Report = Dir.File("mirrored.txt");
        WriteObj(S, Obj);
        bool Ok = false;
        // Blender would otherwise end normally after a script error; the exit code option turns a
        // Python exception into a failed command, which Ok then reports along with the log.
        const std::string Log = pelmtest::CommandOutput(
            "HOME='" + Home + "' XDG_CONFIG_HOME='" + Home + "' XDG_CACHE_HOME='" + Home +
                "' blender --background -noaudio --factory-startup --python-exit-code 1 --python '" +
                pelmtest::SourceDir() + "/tests/data/retopo/symmetrize.py' -- '" + Obj + "' " +
                std::to_string(AppOptions::SymmSnapValue) + " '" + Report + "'",
            &Ok);
        ASSERT_TRUE(Ok) << Log;
        std::istringstream In(pelmtest::ReadFile(Report));
        // An empty report leaves the counts at -1, which no mesh can match.
        int V = -1, E = -1, F = -1;
        In >> V >> E >> F;
        std::vector<std::tuple<float, float, float>> Theirs, Ours;
        float x, y, z;
        while (In >> x >> y >> z) {
            Theirs.emplace_back(x, y, z);
        }
        ClusteredMesh M;
        Load(M, S);
        M.ApplySymmetry(false);
        std::set<std::pair<unsigned int, unsigned int>> Edges;
        for (unsigned int f : UsedFaces(M)) {
            const std::vector<unsigned int> c = Corners(M, f);
            for (size_t k = 0; k < c.size(); k++) {
                const DWORDS2 e = EdgeKey(c[k], c[(k + 1) % c.size()]);
                Edges.insert({e.V1, e.V2});
            }
        }
        for (unsigned int v : UsedVerts(M)) {
            const cVec3 &p = M.Verts[int(v)];
            Ours.emplace_back(p.x, p.y, p.z);
        }
        EXPECT_EQ(int(Ours.size()), V);
        EXPECT_EQ(int(Edges.size()), E);
        EXPECT_EQ(int(UsedFaces(M).size()), F);
        ASSERT_EQ(Ours.size(), Theirs.size());
        // The two programs number their vertices differently, so both lists are put in x, y, z
        // order before points are compared pair by pair.
        std::sort(Ours.begin(), Ours.end());
        std::sort(Theirs.begin(), Theirs.end());
        float Worst = 0;
        for (size_t i = 0; i < Ours.size(); i++) {
            const cVec3 a(std::get<0>(Ours[i]), std::get<1>(Ours[i]), std::get<2>(Ours[i]));
            const cVec3 b(std::get<0>(Theirs[i]), std::get<1>(Theirs[i]), std::get<2>(Theirs[i]));
            Worst = std::max(Worst, (a - b).Length());
        }
        EXPECT_LT(Worst, 1e-5f);
    }
}

} // namespace subdivtest
