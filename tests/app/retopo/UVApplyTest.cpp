// Writing the clustered mesh's UVs into the scene's paint mesh: the v flip of the UV room,
// the import route's second pair, UV sets following the parent faces, corners split at seams
// and mirrors, reference slots left alone, and a twice-divided mesh against another library's
// bilinear face-varying refinement.
#include "app/layers/ModelPointsScope.h"
#include "app/paintmesh/MeshLists.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/retopo/ClusteredMesh.h"
#include "app/ui/AskAboutUVset.h"
#include "tests/app/paintmesh/MeshBuild.h"

#include <gtest/gtest.h>
#include <opensubdiv/far/primvarRefiner.h>
#include <opensubdiv/far/topologyDescriptor.h>

#include <cmath>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

using comms::cVec2;
using comms::cVec3;

namespace {

// The stubbed dialog's reply and its log, shared by the whole fixture. With Answer 1 a filled mesh
// is applied and ApplyUVSet gives 1; with 2 the same call gives 0. SetUp resets both, so one
// test's reply never leaks into the next.
int Answer = 1;
std::vector<std::string> Asked;

// Stands in for the modal dialog, so no test waits for a user. A null Message is logged as an
// empty string, because building a std::string from a null pointer is undefined, and the entry
// still counts as one prompt.
int Box(const char *Message, const char *, ClassArray<_str> &, unsigned int, BaseClass *, BaseWidget *, void (*)(int),
        int) {
    Asked.push_back(Message != nullptr ? Message : "");
    return Answer;
}

class UVApply : public ::testing::Test {
protected:
    void SetUp() override {
        // The earlier hook must be saved before it is overwritten; TearDown puts it back, so later
        // tests in this process do not get Box.
        Saved = UvSetHooks::ShowModalMessageBox;
        UvSetHooks::ShowModalMessageBox = Box;
        Answer = 1;
        Asked.clear();
        PMS.Clear(true);
    }
    void TearDown() override {
        UvSetHooks::ShowModalMessageBox = Saved;
        PMS.Clear(true);
    }
    // A grid of nx x ny quads on PMS, UVs over the unit square, its faces also the carcass.
    static void Grid(int nx, int ny) {
        meshbuild::QuadGrid(PMS, nx, ny);
        for (int f = 0; f < PMS.Faces.Count(); f++) {
            hash_context h;
            PMS.FaceCorners.start_scan(unsigned(f), h);
            // Copies the closing repeat too, so a quad's carcass loop holds five entries just like
            // its corner loop, and face f is its own parent f.
            while (unsigned int *c = PMS.FaceCorners.next(h)) {
                PMS.CarcassCorners.add(unsigned(f), *c);
            }
        }
        while (PMS.Normals.Count() < PMS.Positions.Count()) {
            PMS.AddVertexN(cVec3(0, 0, 1));
        }
    }
    // The corners of face f of PMS, closing repeat left out.
    static std::vector<unsigned int> Corners(int f) {
        std::vector<unsigned int> Out;
        hash_context h;
        PMS.FaceCorners.start_scan(unsigned(f), h);
        while (unsigned int *c = PMS.FaceCorners.next(h)) {
            Out.push_back(*c);
        }
        // A face without a loop gives an empty vector, and pop_back on that would be undefined.
        // For a quad the five stored entries become four.
        if (!Out.empty()) {
            Out.pop_back();
        }
        return Out;
    }
    // Tells whether a write split a vertex: a position whose faces agree on their UVs has one
    // corner however many faces meet there, and 2 means the faces no longer share it.
    static int CornersOn(unsigned int Pos) {
        int n = 0;
        for (int i = 0; i < PMS.Corners.Count(); i++) {
            n += PMS.Corners[i].PosIndex == Pos ? 1 : 0;
        }
        return n;
    }
    // The UV vertex of mesh vertex v in face f's loop of the clustered mesh.
    static uv_vertexx &UVOf(ClusteredMesh &M, int f, unsigned int v) {
        DynArray<unsigned int> L, T;
        M.ToDA(unsigned(f), L);
        M.ToDAUV(unsigned(f), T);
        // The vertex loop and the UV loop run in step, so the place k of v in L also picks its UV
        // vertex in T. The result is a reference into the mesh, which is how the cases edit UVs.
        for (int k = 0; k < L.Count(); k++) {
            if (L[k] == v) {
                return M.UVVerts[int(T[k])];
            }
        }
        // Static, so that the returned reference outlives the call. ADD_FAILURE is used because
        // the ASSERT macros cannot return from a function that gives back a value.
        static uv_vertexx None{};
        ADD_FAILURE() << "vertex " << v << " not in face " << f;
        return None;
    }
    decltype(UvSetHooks::ShowModalMessageBox) Saved = nullptr;
};

} // namespace

TEST_F(UVApply, RefusalsChangeNothing) {
    Grid(1, 1);
    ClusteredMesh Empty;
    EXPECT_EQ(Empty.ApplyUVSet(true, false, false), 0);
    ClusteredMesh M;
    ASSERT_EQ(M.CreateFromPMS(&PMS, false), 0);
    // An edit that would show in the paint mesh if the refused apply wrote anything: corner 0
    // starts at u 0 and must still be 0 afterwards.
    UVOf(M, 0, 0).u = 0.5f;
    Answer = 2;
    EXPECT_EQ(M.ApplyUVSet(true, false, false), 0);
    EXPECT_EQ(PMS.Corners[0].UV.x, 0.0f);
    EXPECT_EQ(Asked.size(), 2u);
}

// Case: how the clustered mesh is edited, how it is applied, what the paint mesh then holds.
TEST_F(UVApply, Cases) {
    struct Case {
        const char *Name;
        std::function<void(ClusteredMesh &)> Edit;
        // Picks the route: true calls ApplyUVSet(true, false, false), false calls it with (false,
        // true, true).
        bool FromRoom;
        std::function<void(ClusteredMesh &)> Check;
    };
    const Case Cases[] = {
        {"room flips v",
         [](ClusteredMesh &M) {
             UVOf(M, 0, 0).u = 0.25f;
             UVOf(M, 0, 0).v = 0.1f;
         },
         true,
         [](ClusteredMesh &) {
             const VertexUV &c = PMS.Corners[int(Corners(0)[0])];
             EXPECT_FLOAT_EQ(c.UV.x, 0.25f);
             // The room's v of 0.1 is written as 1 - 0.1 = 0.9, while u is untouched; the second
             // pair must be equal to the first, not the unflipped value.
             EXPECT_FLOAT_EQ(c.UV.y, 0.9f);
             EXPECT_EQ(c.UV0.x, c.UV.x);
             EXPECT_EQ(c.UV0.y, c.UV.y);
         }},
        {"import keeps v and takes the imported pair",
         [](ClusteredMesh &M) {
             // ApplyScratch is filled entry for entry from UVVerts so that the two lists share
             // indices. Then they are made to disagree, 0.7 against 0.25, and the value found in
             // the paint mesh shows which list was the source.
             M.ApplyScratch.Clear();
             for (int i = 0; i < M.UVVerts.Count(); i++) {
                 M.ApplyScratch.Add(M.UVVerts[i]);
             }
             UVOf(M, 0, 0).u = 0.7f; // the current UV, overwritten below
             M.ApplyScratch[0].u = 0.25f;
             M.ApplyScratch[0].v = 0.1f;
         },
         false,
         [](ClusteredMesh &) {
             const VertexUV &c = PMS.Corners[int(Corners(0)[0])];
             EXPECT_FLOAT_EQ(c.UV.x, 0.25f);
             EXPECT_FLOAT_EQ(c.UV.y, 0.1f);
             EXPECT_EQ(c.UV0.x, c.UV.x);
             EXPECT_EQ(c.UV0.y, c.UV.y);
         }},
        {"moved face takes the set and its first material",
         [](ClusteredMesh &M) { M.Faces[1].uvSet = 1; },
         true,
         [](ClusteredMesh &) {
             // The only material entry of set 1 has index 2, so a face that took the set's number
             // as its material would end with 1 and fail. Face 0 stays in set 0, whose material
             // list is empty, and keeps material 0.
             EXPECT_EQ(PMS.Faces[1].UVSetIndex, 1);
             EXPECT_EQ(PMS.Faces[1].RTIndex, 1);
             EXPECT_EQ(PMS.Faces[1].MtlIndex, 2);
             EXPECT_EQ(PMS.Faces[0].UVSetIndex, 0);
             EXPECT_EQ(PMS.Faces[0].MtlIndex, 0);
         }},
        {"seam splits the corner",
         [](ClusteredMesh &M) {
             // Face 1 gets its own UV vertices on the shared side (vertices 1 and 4).
             DynArray<unsigned int> T;
             M.ToDAUV(1, T);
             for (int k = 0; k < T.Count(); k++) {
                 // Works on a copy, so the UV vertex that face 0 also uses keeps its value. The
                 // copy goes in as a new UV vertex and T[k] is pointed at it.
                 uv_vertexx x = M.UVVerts[int(T[k])];
                 x.u += 0.3f;
                 T[k] = unsigned(M.UVVerts.Add(x));
             }
             // The old loop has to go before the new one is added, or face 1 would hold both.
             // ToDAUV gives the loop without its closing repeat, so the first entry is appended
             // again.
             M.FaceUVs.del(1, -1);
             T.Add(T[0]);
             for (int k = 0; k < T.Count(); k++) {
                 M.FaceUVs.add(1, T[k]);
             }
         },
         true,
         [](ClusteredMesh &) {
             EXPECT_EQ(CornersOn(1), 2);
             EXPECT_EQ(CornersOn(4), 2);
             EXPECT_EQ(CornersOn(0), 1);
         }},
        {"mirrored face with the same UVs splits the corner",
         [](ClusteredMesh &M) {
             // Face 1's far side (vertices 2 and 5) laid over face 0's near side (0 and 3).
             UVOf(M, 1, 2).u = UVOf(M, 0, 0).u;
             UVOf(M, 1, 5).u = UVOf(M, 0, 3).u;
         },
         true,
         [](ClusteredMesh &) {
             // Face 1 now runs from u 0.5 on the shared side back to u 0, lying turned over on
             // face 0. Vertices 1 and 4 still have a single UV each, so only the opposite
             // orientation can have caused the split.
             EXPECT_EQ(CornersOn(1), 2);
             EXPECT_EQ(CornersOn(4), 2);
         }},
        {"reference slot keeps its corners",
         [](ClusteredMesh &M) {
             M.FaceVerts.del(1, -1);
             M.FaceUVs.del(1, -1);
         },
         true,
         [](ClusteredMesh &) {
             const std::vector<unsigned int> C = Corners(1);
             // Stops here when the loop is missing, since the loop below indexes four corners. The
             // wanted values are the grid's own: face 1 is the right one of two columns, hence u
             // from 0.5 to 1.
             ASSERT_EQ(C.size(), 4u);
             const float Want[4][2] = {{0.5f, 0}, {1, 0}, {1, 1}, {0.5f, 1}};
             for (int k = 0; k < 4; k++) {
                 EXPECT_FLOAT_EQ(PMS.Corners[int(C[size_t(k)])].UV.x, Want[k][0]) << k;
                 EXPECT_FLOAT_EQ(PMS.Corners[int(C[size_t(k)])].UV.y, Want[k][1]) << k;
             }
             EXPECT_EQ(Corners(0).size(), 4u);
         }},
    };
    for (const Case &c : Cases) {
        SCOPED_TRACE(c.Name);
        PMS.Clear(true);
        Grid(2, 1);
        // Three materials make index 2, the one set 1 refers to, a valid one.
        for (int m = 0; m < 3; m++) {
            PMS.Materials.Add(new OneMaterial);
        }
        for (int s = 0; s < 2; s++) {
            RTUVSet *u = new RTUVSet;
            if (s == 1) {
                OneMtlInUVSet *e = new OneMtlInUVSet;
                e->MtlIndex = 2;
                u->MtlsList.Add(e);
            }
            PMS.UVSets.Add(u);
        }
        ClusteredMesh M;
        ASSERT_EQ(M.CreateFromPMS(&PMS, false), 0);
        c.Edit(M);
        ASSERT_EQ(M.ApplyUVSet(c.FromRoom, !c.FromRoom, !c.FromRoom), 1);
        c.Check(M);
        // Splitting replaces corner indices in a loop but must not change its length, whichever
        // case ran.
        for (int f = 0; f < 2; f++) {
            EXPECT_EQ(Corners(f).size(), 4u);
        }
    }
}

namespace {

// The value type PrimvarRefiner works on: it clears a destination and adds its weighted sources. A
// midpoint of 0.2 and 0.6 with weights 0.5 becomes 0.4. The reference below uses it for UVs and
// for x, y positions.
struct FVar {
    float uv[2];
    void Clear(void * = nullptr) { uv[0] = uv[1] = 0; }
    void AddWithWeight(const FVar &s, float w) {
        uv[0] += w * s.uv[0];
        uv[1] += w * s.uv[1];
    }
};

} // namespace

// Divided twice without smoothing, the written UVs are the bilinear refinement of the base UVs.
TEST_F(UVApply, APerTexelStoreIsMarkedForAFullRefresh) {
    Grid(2, 1);
    PMS.Materials.Add(new OneMaterial);
    RTUVSet *u = new RTUVSet;
    OneMtlInUVSet *e = new OneMtlInUVSet;
    e->MtlIndex = 0;
    u->MtlsList.Add(e);
    PMS.UVSets.Add(u);
    MRenderTarget *t = new MRenderTarget;
    t->PaintStore = new ModelPointsScope;
    PMS.RenderTargets.Add(t);
    ClusteredMesh M;
    ASSERT_EQ(M.CreateFromPMS(&PMS, false), 0);
    // Checks the flag before the call, so that the final check proves ApplyUVSet set it.
    ASSERT_FALSE(t->PaintStore->FullRefresh);
    ASSERT_EQ(M.ApplyUVSet(false, true, true), 1);
    EXPECT_TRUE(t->PaintStore->FullRefresh);
}

TEST_F(UVApply, DividedMeshMatchesBilinearRefinement) {
    const int nx = 3, ny = 2;
    Grid(nx, ny);
    ClusteredMesh M;
    ASSERT_EQ(M.CreateFromPMS(&PMS, false), 0);
    std::mt19937 Rng(5);
    std::uniform_real_distribution<float> U(0.0f, 1.0f);
    std::vector<FVar> Base(size_t(M.UVVerts.Count()));
    for (int i = 0; i < M.UVVerts.Count(); i++) {
        M.UVVerts[i].u = U(Rng);
        M.UVVerts[i].v = U(Rng);
        // Stored by mesh vertex, not by UV vertex, because the reference mesh below is indexed by
        // vertices. The grid has no seams, so one UV per vertex is enough.
        Base[size_t(M.UVVerts[i].vertex)] = FVar{{M.UVVerts[i].u, M.UVVerts[i].v}};
    }
    comms::cList<unsigned char> Kinds;
    // Divided only after M was built: M keeps the 6 base faces while the paint mesh grows to 6 * 4
    // * 4 = 96, so the apply has to interpolate inside each parent.
    meshbuild::DivideLevel(PMS, Kinds);
    meshbuild::DivideLevel(PMS, Kinds);
    ASSERT_EQ(PMS.Faces.Count(), nx * ny * 16);
    ASSERT_EQ(M.ApplyUVSet(true, false, false), 1);

    using namespace OpenSubdiv;
    std::vector<int> Counts(size_t(nx * ny), 4), Idx;
    for (int j = 0; j < ny; j++) {
        for (int i = 0; i < nx; i++) {
            const int a = j * (nx + 1) + i;
            // The loop of one quad around its four corners. With nx = 3 a row has 4 vertices, so
            // the first quad is 0, 1, 5, 4.
            for (int k : {a, a + 1, a + nx + 2, a + nx + 1}) {
                Idx.push_back(k);
            }
        }
    }
    Far::TopologyDescriptor d;
    d.numVertices = (nx + 1) * (ny + 1);
    d.numFaces = nx * ny;
    d.numVertsPerFace = Counts.data();
    d.vertIndicesPerFace = Idx.data();
    Far::TopologyDescriptor::FVarChannel Ch;
    Ch.numValues = d.numVertices;
    Ch.valueIndices = Idx.data();
    d.numFVarChannels = 1;
    d.fvarChannels = &Ch;
    using Factory = Far::TopologyRefinerFactory<Far::TopologyDescriptor>;
    std::unique_ptr<Far::TopologyRefiner> R(Factory::Create(d, Factory::Options(Sdc::SCHEME_BILINEAR)));
    ASSERT_NE(R, nullptr);
    R->RefineUniform(Far::TopologyRefiner::UniformOptions(2));
    // The totals cover all levels, stored one after another: 12 base values, then 7 * 5 = 35, then
    // 13 * 9 = 117. The base values fill the front, which relies on the division keeping the first
    // 12 positions in place.
    std::vector<FVar> V(size_t(R->GetNumFVarValuesTotal(0)));
    std::vector<FVar> P(size_t(R->GetNumVerticesTotal()));
    for (size_t i = 0; i < Base.size(); i++) {
        V[i] = Base[i];
        P[i] = FVar{{PMS.Positions[int(i)].Pos.x, PMS.Positions[int(i)].Pos.y}};
    }
    Far::PrimvarRefiner Pr(*R);
    FVar *SrcV = V.data(), *SrcP = P.data();
    for (int L = 1; L <= 2; L++) {
        // Each level is written directly behind the one it is computed from, at offsets 12 and
        // then 12 + 35. After the loop SrcV and SrcP point at the finest level.
        FVar *DstV = SrcV + R->GetLevel(L - 1).GetNumFVarValues(0), *DstP = SrcP + R->GetLevel(L - 1).GetNumVertices();
        Pr.InterpolateFaceVarying(L, SrcV, DstV, 0);
        Pr.Interpolate(L, SrcP, DstP);
        SrcV = DstV;
        SrcP = DstP;
    }
    // Fine level: the UV at each position (the base UVs have no seam).
    const Far::TopologyLevel &Fine = R->GetLevel(2);
    std::map<std::pair<long, long>, FVar> At;
    for (int f = 0; f < Fine.GetNumFaces(); f++) {
        Far::ConstIndexArray fv = Fine.GetFaceVertices(f), fu = Fine.GetFaceFVarValues(f, 0);
        for (int k = 0; k < fv.size(); k++) {
            const FVar &p = SrcP[fv[k]];
            // The two meshes number their points differently, so they are matched by position.
            // Rounding to 1e-4 lets positions that differ by float error meet on one key.
            At[{std::lround(p.uv[0] * 1e4), std::lround(p.uv[1] * 1e4)}] = SrcV[fu[k]];
        }
    }
    int Checked = 0;
    for (int f = 0; f < PMS.Faces.Count(); f++) {
        for (unsigned int c : Corners(f)) {
            const VertexUV &x = PMS.Corners[int(c)];
            const cVec3 &p = PMS.Positions[int(x.PosIndex)].Pos;
            auto it = At.find({std::lround(p.x * 1e4), std::lround(p.y * 1e4)});
            ASSERT_NE(it, At.end());
            EXPECT_NEAR(x.UV.x, it->second.uv[0], 1e-5f);
            // The apply took the room route, so the reference v is flipped before comparing.
            EXPECT_NEAR(x.UV.y, 1 - it->second.uv[1], 1e-5f);
            Checked++;
        }
    }
    EXPECT_EQ(Checked, nx * ny * 16 * 4);
}
