// Deleting faces, dropping unused list records and detaching a face. The fixture works on PMS
// under the recording draw backend, which also records the textures deleted.
#include "DrawStub.h"
#include "MeshBuild.h"
#include "app/layers/ModelPointsScope.h"
#include "app/paintmesh/FaceDeletion.h"
#include "app/paintmesh/FaceUndo.h"
#include "app/paintmesh/MeshInCell.h"

#include <CGAL/boost/graph/Euler_operations.h>
#include <CGAL/Simple_cartesian.h>
#include <CGAL/Surface_mesh.h>

#include <algorithm>
#include <array>
#include <map>
#include <random>
#include <set>
#include <vector>

using comms::cVec3;

namespace {

// No index of any table, list or set of the mesh points past what it indexes.
void ExpectConsistent(PolyMesh &m) {
    // The ASSERT macros return only from this helper, so a caller goes on after a failure here.
    // The counts are unsigned because a signed index cast to unsigned turns -1 into a huge value,
    // which then fails the same upper bound test.
    const unsigned int F = unsigned(m.Faces.Count()), P = unsigned(m.Positions.Count()), C = unsigned(m.Corners.Count());
    for (unsigned int c = 0; c < C; c++) {
        ASSERT_LT(m.Corners[int(c)].PosIndex, P) << "corner " << c;
        ASSERT_LT(m.Corners[int(c)].NormalIndex, unsigned(m.Normals.Count())) << "corner " << c;
    }
    hash_context h;
    while (auto *r = m.FaceCorners.next_key(h)) {
        ASSERT_LT(r->key, F);
        ASSERT_LT(r->value, C);
    }
    // The context holds the place of the walk, so a fresh one is needed before the next table is
    // walked from its start.
    h = hash_context();
    while (auto *r = m.EdgeFaces.next_key(h)) {
        ASSERT_LT(r->key.V2, P);
        ASSERT_LT(r->value, F);
    }
    h = hash_context();
    while (auto *r = m.UVEdges.next_key(h)) {
        ASSERT_LT(r->key.V2, C);
    }
    h = hash_context();
    while (unsigned int *f = m.DirtyFaces.next(h)) {
        ASSERT_LT(*f, F);
    }
    h = hash_context();
    while (unsigned int *f = m.CellFaces.next(h)) {
        ASSERT_LT(*f, F);
    }
    h = hash_context();
    while (unsigned int *f = m.CoarseCellFaces.next(h)) {
        ASSERT_LT(*f, F);
    }
    h = hash_context();
    while (unsigned int *c = m.CarcassCorners.next(h)) {
        ASSERT_LT(*c, C);
    }
    for (int i = 0; i < m.SubdWeightList.Count(); i++) {
        ASSERT_LT(m.SubdWeightList[i].Corner, C);
        ASSERT_LT(m.SubdWeightList[i].Source, C);
    }
    for (int i = 0; i < m.SubFaceLists.Count(); i++) {
        for (int g : m.SubFaceLists[i]->SubFaces) {
            ASSERT_LT(unsigned(g), F);
        }
    }
    for (unsigned int f = 0; f < F; f++) {
        const FaceInfo &Fi = m.Faces[int(f)];
        for (int n : Fi.Neighbours) {
            // -1 marks a side without a neighbour. Other negative values fail, since the cast
            // makes them larger than F.
            ASSERT_TRUE(n == -1 || unsigned(n) < F) << "face " << f;
        }
        // A face without corner entries counts as broken here, so this check suits a mesh after
        // DeleteFacesGroup but not after RemoveFace, which leaves such a face in place.
        ASSERT_GT(m.FaceCorners.size(f), 0) << "face " << f;
        // The list indices of a face are checked only when the list has entries, because several
        // tests here fill no materials, objects or render targets.
        if (m.Materials.Count() > 0) {
            ASSERT_LT(Fi.MtlIndex, m.Materials.Count());
        }
        if (m.Objects.Count() > 0) {
            ASSERT_LT(Fi.ObjIndex, m.Objects.Count());
        }
        if (Fi.RTIndex >= 0 && m.RenderTargets.Count() > 0) {
            ASSERT_LT(Fi.RTIndex, m.RenderTargets.Count());
        }
    }
    // Fewer entries are allowed because some tests leave OrigPositions unfilled. More entries than
    // positions would mean that a deletion compacted one array and not the other.
    ASSERT_LE(m.OrigPositions.Count(), m.Positions.Count());
}

// Counts the service callbacks the mesh code makes. The state is static so that the lambdas need
// no captures, which also means it outlives a test: Install zeroes it and sets the callbacks
// again, and tests with several rows call it once per row.
struct Calls {
    static inline int MtlList = 0, ObjList = 0, UVMesh = 0, Recreate = 0, Preview = 0, UndoFiles = 0, ViewRT = -1;
    // The texture target the mesh code is told is on view, -1 for none. ViewRT above is the last
    // target the mesh code asked for and stays -1 if it never asked.
    static inline int Shown = -1;
    static void Install() {
        MtlList = ObjList = UVMesh = Recreate = Preview = UndoFiles = 0;
        ViewRT = -1;
        Shown = -1;
        cFaceDeletion_Services::OnChangeMtlList = [] { MtlList++; };
        cFaceDeletion_Services::OnChangeObjList = [] { ObjList++; };
        cFaceDeletion_Services::ClearUVMesh = [] { UVMesh++; };
        cFaceDeletion_Services::SetNeedRecreate = [] { Recreate++; };
        cFaceDeletion_Services::CreateTexPreview = [](const char *Shader, const char *Title, int) {
            EXPECT_STREQ(Shader, "tex_preview");
            EXPECT_STREQ(Title, "DIFFUSE_PREVIEW");
            Preview++;
        };
        cPaintMesh_Services::RemoveAllUndoFromDisk = [] { UndoFiles++; };
        cPaintMesh_Services::CurrentTextureTarget = [] { return Shown; };
        // Both are written so that a later CurrentTextureTarget call answers with the newly chosen
        // target.
        cPaintMesh_Services::SetCurViewRT = [](int t) { ViewRT = Shown = t; };
    }
};

class FaceDeletionTest : public DrawTest {
protected:
    void SetUp() override {
        DrawTest::SetUp();
        Calls::Install();
    }
    void TearDown() override {
        // The callbacks are static members of the service classes and would otherwise stay set for
        // the tests of other fixtures, counting into Calls.
        cFaceDeletion_Services::ResetAll();
        cPaintMesh_Services::ResetAll();
        DrawTest::TearDown();
    }
    // nx x ny unit quads with one corner and one normal per position, neighbours across their
    // sides, OrigPositions ten times the positions, every face with a 2 x 2 grid and dirty.
    void Grid(int nx, int ny) {
        meshbuild::QuadGrid(m, nx, ny);
        for (int p = 0; p < m.Positions.Count(); p++) {
            m.AddVertexN(cVec3(0, 0, 1));
            // The factor ties an entry to its position by value: after a deletion,
            // OrigPositions[p] must still be ten times the old position that now sits at p, which
            // shows whether the two arrays were compacted alike.
            m.OrigPositions.Add(m.Positions[p].Pos * 10.0f);
        }
        meshbuild::GridNeighbours(m, nx, ny);
        for (int f = 0; f < m.Faces.Count(); f++) {
            meshbuild::GiveGrid(m, unsigned(f));
            m.AddDirtyFace(unsigned(f));
        }
        // The cell size is derived from the bounds and has to be set before the faces are sorted
        // into cells. The cell sets then hold face indices that a deletion must renumber.
        m.CellSize = m.GetBestCellSize(m.Bounds);
        m.PutFacesInCells();
    }
    // A reference to the global mesh, so its contents carry over from row to row unless Clear is
    // called.
    PolyMesh &m = PMS;
};

TEST_F(FaceDeletionTest, DeletingFacesOfAGrid) {
    // 3 x 2 quads, faces 0 1 2 on the bottom row, positions 4 x 3.
    const struct {
        std::vector<int> List;
        // A position goes only when no kept face uses it. Face 0 has positions 0 1 5 4: face 1
        // still uses 1 and 5 and face 3 uses 4, so only 0 goes and 11 are left. With faces 0 and 3
        // gone, positions 0, 4 and 8 have no user, which leaves 9.
        int Faces, Positions;
        const char *Why;
    } Rows[] = {
        {{}, 6, 12, "an empty list changes nothing"},
        {{1, 1}, 5, 12, "a face listed twice goes once; its corners are all shared"},
        {{0}, 5, 11, "a corner position of one face goes with it"},
        {{0, 3}, 4, 9, "the left column takes its three positions"},
        {{7, -1, 2}, 5, 11, "indices outside the faces are ignored"},
        {{0, 1, 2, 3, 4, 5}, 0, 0, "everything"},
    };
    for (const auto &r : Rows) {
        SCOPED_TRACE(r.Why);
        m.Clear(true);
        Calls::Install();
        Grid(3, 2);
        std::vector<cVec3> Old;
        for (int p = 0; p < m.Positions.Count(); p++) {
            Old.push_back(m.Positions[p].Pos);
        }
        // The set drops repeated entries and the range test drops 7 and -1, so Gone holds exactly
        // the faces expected to disappear.
        std::set<int> Gone;
        for (int f : r.List) {
            if (f >= 0 && f < 6) {
                Gone.insert(f);
            }
        }
        // A kept face moves down by the number of removed faces below it. With 0 and 3 gone, face
        // 1 becomes 0 and face 4 becomes 2. A removed face gives -1, which is also the mark of an
        // open side.
        auto NewIndex = [&](int f) {
            return Gone.count(f) ? -1 : f - int(std::count_if(Gone.begin(), Gone.end(), [&](int g) { return g < f; }));
        };
        // Worked out from the neighbours before the deletion, in the order of the kept faces. With
        // face 0 gone, the side of face 1 towards it becomes -1 and the side towards face 2 names
        // face 1.
        std::vector<std::array<int, 4>> WantNeighbours;
        for (int f = 0; f < 6; f++) {
            if (!Gone.count(f)) {
                std::array<int, 4> n;
                for (int k = 0; k < 4; k++) {
                    n[size_t(k)] = m.Faces[f].Neighbours[k] == -1 ? -1 : NewIndex(m.Faces[f].Neighbours[k]);
                }
                WantNeighbours.push_back(n);
            }
        }
        DynArray<int> List;
        for (int f : r.List) {
            List.Add(f);
        }
        m.DeleteFacesGroup(List);
        ASSERT_EQ(m.Faces.Count(), r.Faces);
        EXPECT_EQ(m.Positions.Count(), r.Positions);
        EXPECT_EQ(m.Corners.Count(), r.Positions) << "one corner per position";
        EXPECT_EQ(m.Normals.Count(), r.Positions);
        EXPECT_EQ(Calls::MtlList, r.List.empty() ? 0 : 1) << "the clean-up runs after a deletion only";
        EXPECT_EQ(m.DirtyFaces.elem_count(), r.Faces) << "every kept face stays dirty, under its new index";
        // Surviving positions keep their values and order, their OrigPositions entries with them.
        ASSERT_EQ(m.OrigPositions.Count(), m.Positions.Count());
        // The search index never goes back, so a survivor that is out of its old order runs to the
        // end of Old and fails the assertion below. The grid positions are all different, so a
        // match is unambiguous.
        size_t o = 0;
        for (int p = 0; p < m.Positions.Count(); p++) {
            while (o < Old.size() && !(Old[o] == m.Positions[p].Pos)) {
                o++;
            }
            ASSERT_LT(o, Old.size()) << p;
            EXPECT_TRUE(m.OrigPositions[p] == Old[o] * 10.0f) << p;
        }
        for (int f = 0; f < m.Faces.Count(); f++) {
            for (int k = 0; k < 4; k++) {
                EXPECT_EQ(m.Faces[f].Neighbours[k], WantNeighbours[size_t(f)][size_t(k)]) << f << " side " << k;
            }
        }
        ExpectConsistent(m);
    }
}

TEST_F(FaceDeletionTest, NothingIsLeftToUndo) {
    Grid(2, 1);
    m.AddLayer(true, -1, 0);
    // Leaves one undo record for face 1, the face that will survive. The record is bound to a face
    // index, and the deletion of face 0 changes that index.
    m.DropFaceToUndo(1);
    ASSERT_EQ(m.FaceHistory.elem_count(), 1);
    DynArray<int> List;
    List.Add(0);
    m.DeleteFacesGroup(List);
    EXPECT_EQ(m.FaceHistory.elem_count(), 0);
    EXPECT_EQ(Calls::UndoFiles, 1);
    // Face 0 is now the former face 1, the one that had been dropped to undo, so this shows that
    // its backup went together with the history.
    EXPECT_EQ(m.Faces[0].Backup, nullptr);
    EXPECT_EQ(Calls::UVMesh, 1);
    EXPECT_EQ(Calls::Recreate, 1);
}

// Materials 0 1 2 on faces f % 3, objects f / 3, render targets 0 (material 0) and 1, UV sets 0
// (materials 0, 1) and 1 (material 2); render target 1 keeps a store with one tile.
class ListsTest : public FaceDeletionTest {
protected:
    void Lists(bool ExternalFirst) {
        Grid(3, 2);
        for (int i = 0; i < 3; i++) {
            m.Materials.Add(new OneMaterial);
        }
        m.Objects.Add(new OneSubObject);
        m.Objects.Add(new OneSubObject);
        for (int i = 0; i < 2; i++) {
            m.RenderTargets.Add(new MRenderTarget);
            // Target 0 gets textures 11 and 12, target 1 gets 13 and 14. The numbers differ so
            // that a recorded FreeTexture call tells which target it belonged to.
            m.RenderTargets[i]->ColorTexture = 11 + 2 * i;
            m.RenderTargets[i]->NormalTexture = 12 + 2 * i;
            m.UVSets.Add(new RTUVSet);
        }
        m.RenderTargets[0]->UseExternalTexture = ExternalFirst;
        // UV set 0 serves two materials, so it has to outlive the deletion of material 0 with one
        // entry less.
        for (int k : {0, 1}) {
            OneMtlInUVSet *e = new OneMtlInUVSet;
            e->MtlIndex = k;
            m.UVSets[0]->MtlsList.Add(e);
        }
        OneMtlInUVSet *e = new OneMtlInUVSet;
        e->MtlIndex = 2;
        m.UVSets[1]->MtlsList.Add(e);
        for (int f = 0; f < 6; f++) {
            FaceInfo &F = m.Faces[f];
            F.MtlIndex = uint16_t(f % 3);
            F.ObjIndex = uint16_t(f / 3);
            F.RTIndex = int16_t(f % 3 == 0 ? 0 : 1);
            F.UVSetIndex = int16_t(f % 3 == 2 ? 1 : 0);
        }
        // The store hangs on render target 1, which keeps its faces when material 0 is deleted.
        // That is why the raw Store and Tile pointers can still be read after the deletion.
        Store = new ModelPointsScope;
        Store->SizeX = Store->SizeY = 16;
        Store->Mesh = &m;
        m.RenderTargets[1]->PaintStore = Store;
        MapQuadRef Ref;
        ASSERT_TRUE(Store->GetQuadRef(Ref, 0, 0, true, false, false));
        Tile = Ref.Tile;
        // Codes 0 to 2 match the three materials, while 200 lies beyond them. There are only two
        // objects, so as an object code 2 is already past the list.
        const uint8_t Codes[4] = {0, 1, 2, 200};
        for (int t = 0; t < 4; t++) {
            Tile->Summ[t].MtlIndex = Codes[t];
            Tile->Summ[t].ObjIndex = Codes[t];
        }
        // Drops the calls recorded while building, so that Freed sees only what the deletion does.
        Stub.Calls.clear();
    }
    bool Freed(int Texture) {
        // The whole recorded text is compared, so a texture number that is only the beginning of
        // another does not match.
        return std::count(Stub.Calls.begin(), Stub.Calls.end(), "FreeTexture " + std::to_string(Texture)) > 0;
    }
    ModelPointsScope *Store = nullptr;
    MapQuad *Tile = nullptr;
};

TEST_F(ListsTest, DeletingAMaterialRenumbersFacesListsAndTexels) {
    Lists(false);
    // Takes faces 0 and 3, the only ones on render target 0. The target goes with them, and target
    // 1 becomes index 0 together with its store.
    m.DeleteMtl(0);
    ASSERT_EQ(m.Faces.Count(), 4);
    EXPECT_EQ(m.Materials.Count(), 2);
    EXPECT_EQ(m.Objects.Count(), 2);
    ASSERT_EQ(m.RenderTargets.Count(), 1) << "render target 0 served material 0 alone";
    EXPECT_EQ(m.RenderTargets[0]->PaintStore, Store);
    EXPECT_TRUE(Freed(11) && Freed(12)) << "its textures go with it";
    EXPECT_FALSE(Freed(13) || Freed(14));
    EXPECT_EQ(m.UVSets.Count(), 2);
    ASSERT_EQ(m.UVSets[0]->MtlsList.Count(), 1);
    EXPECT_EQ(m.UVSets[0]->MtlsList[0]->MtlIndex, 0) << "material 1 moved down";
    EXPECT_EQ(m.UVSets[1]->MtlsList[0]->MtlIndex, 1);
    for (int f = 0; f < 4; f++) {
        // Old faces 1 2 4 5 with materials 1 2 1 2.
        EXPECT_EQ(m.Faces[f].MtlIndex, f % 2) << f;
        EXPECT_EQ(m.Faces[f].RTIndex, 0) << f;
        EXPECT_EQ(m.Faces[f].UVSetIndex, f % 2) << f;
        // The kept faces had objects 0 0 1 1. Both objects still have faces, so these indices do
        // not change.
        EXPECT_EQ(m.Faces[f].ObjIndex, f / 2) << f;
    }
    const struct {
        int Texel, Mtl;
        const char *Why;
    } Rows[] = {
        {0, 0, "a removed material maps to the index its successor takes"},
        {1, 0, "shifted down"},
        {2, 1, "shifted down"},
        {3, 200, "beyond the map: unchanged"},
    };
    for (const auto &r : Rows) {
        EXPECT_EQ(Tile->Summ[r.Texel].MtlIndex, r.Mtl) << r.Why;
        EXPECT_EQ(Tile->Summ[r.Texel].ObjIndex, r.Texel == 3 ? 200 : r.Texel) << "objects all kept";
    }
    EXPECT_EQ(Calls::MtlList, 2) << "once from the deletion, once more from the command";
    ExpectConsistent(m);
}

TEST_F(ListsTest, DeletingAnObject) {
    Lists(false);
    // Takes faces 0 1 2. Faces 3 4 5 remain with materials 0 1 2, so the material list stays
    // whole, while their object index drops from 1 to 0.
    m.DeleteObj(0);
    ASSERT_EQ(m.Faces.Count(), 3);
    EXPECT_EQ(m.Objects.Count(), 1);
    EXPECT_EQ(m.Materials.Count(), 3);
    for (int f = 0; f < 3; f++) {
        EXPECT_EQ(m.Faces[f].ObjIndex, 0);
        EXPECT_EQ(m.Faces[f].MtlIndex, f);
    }
    EXPECT_EQ(Tile->Summ[1].ObjIndex, 0);
    EXPECT_EQ(Tile->Summ[1].MtlIndex, 1);
}

TEST_F(ListsTest, ExternalTexturesAreNotDeleted) {
    Lists(true);
    m.DeleteMtl(0);
    ASSERT_EQ(m.RenderTargets.Count(), 1);
    // Target 0 still leaves the list. The flag changes only what happens to its textures.
    EXPECT_FALSE(Freed(11) || Freed(12));
}

TEST_F(ListsTest, TheTextureViewFollowsTheRemainingTargets) {
    const struct {
        int Shown, WantShown, Previews;
        const char *Why;
    } Rows[] = {
        {1, 0, 1, "the last target is gone: back to target 0 with a new preview"},
        {0, -1, 0, "only an earlier target went: the index stays and names the one that moved"},
        {-1, -1, 0, "nothing shown"},
    };
    for (const auto &r : Rows) {
        SCOPED_TRACE(r.Why);
        m.Clear(true);
        Calls::Install();
        Lists(false);
        // Has to follow Install, which sets Shown back to -1.
        Calls::Shown = r.Shown;
        m.DeleteMtl(0);
        // One target remains after the deletion. Shown 1 is no longer a valid index, so
        // SetCurViewRT is called with 0. Shown 0 is still valid, so no call is made and ViewRT
        // keeps the -1 from Install.
        EXPECT_EQ(Calls::ViewRT, r.WantShown);
        EXPECT_EQ(Calls::Preview, r.Previews);
    }
}

TEST_F(FaceDeletionTest, ASubFaceTakesItsWholeCarcassFace) {
    // Two carcass quads side by side, divided twice: 16 sub-faces each.
    meshbuild::QuadGrid(m, 2, 1);
    for (int p = 0; p < m.Positions.Count(); p++) {
        m.AddVertexN(cVec3(0, 0, 1));
    }
    for (int f = 0; f < 2; f++) {
        DynArray<unsigned int> v;
        m.GetFaceVerts(unsigned(f), v);
        // One step past the count repeats the first corner as a closing entry, so a quad has five
        // entries. The size of 5 expected after the deletion is this same closed list.
        for (int k = 0; k <= v.Count(); k++) {
            m.CarcassCorners.add(unsigned(f), v[k % v.Count()]);
        }
    }
    comms::cList<unsigned char> Kinds;
    meshbuild::DivideLevel(m, Kinds);
    meshbuild::DivideLevel(m, Kinds);
    // Groups the sub-faces under their carcass faces, so it runs once both divisions are done: two
    // quads times 4 times 4 gives 32 faces in two lists of 16.
    m.CreateSubFaceList(m.SubFaceLists);
    ASSERT_EQ(m.Faces.Count(), 32);
    ASSERT_EQ(m.SubFaceLists.Count(), 2);
    const int Weights = m.SubdWeightList.Count();
    ASSERT_GT(Weights, 0);
    std::vector<int> Second(m.SubFaceLists[1]->SubFaces.begin(), m.SubFaceLists[1]->SubFaces.end());
    m.CellSize = m.GetBestCellSize(m.Bounds);
    m.PutFacesInCells();

    DynArray<int> List;
    // One sub-face is enough. DeleteFacesGroup widens the caller's list to the whole carcass face
    // and hands it back changed.
    List.Add(m.SubFaceLists[0]->SubFaces[5]);
    m.DeleteFacesGroup(List);
    ASSERT_EQ(List.Count(), 16) << "the list names every face deleted";
    for (int i = 1; i < 16; i++) {
        // Strictly rising order also rules out a face named twice.
        EXPECT_LT(List[i - 1], List[i]);
    }
    ASSERT_EQ(m.Faces.Count(), 16);
    ASSERT_EQ(m.SubFaceLists.Count(), 1);
    std::vector<int> Left(m.SubFaceLists[0]->SubFaces.begin(), m.SubFaceLists[0]->SubFaces.end());
    // The order inside a sub-face list is not part of the test, so it is sorted before the
    // comparison with 0 to 15.
    std::sort(Left.begin(), Left.end());
    for (int i = 0; i < 16; i++) {
        EXPECT_EQ(Left[size_t(i)], i) << "the other carcass face's sub-faces, renumbered";
    }
    // The first carcass face had corners no kept face uses: it is dropped, the second becomes 0.
    EXPECT_EQ(m.CarcassCorners.size(0), 5);
    EXPECT_EQ(m.CarcassCorners.size(1), 0);
    EXPECT_GT(m.SubdWeightList.Count(), 0);
    EXPECT_LT(m.SubdWeightList.Count(), Weights) << "records naming removed corners are dropped";
    EXPECT_EQ(m.PList.Count(), 0) << "the parent lists are rebuilt on demand";
    ExpectConsistent(m);
}

TEST_F(FaceDeletionTest, RemoveFaceDetachesOnlyTheCorners) {
    Grid(2, 1);
    const unsigned int Edges = unsigned(m.EdgeFaces.elem_count());
    m.RemoveFace(1);
    EXPECT_EQ(m.FaceCorners.size(1), 0);
    // Both faces enter their four sides in EdgeFaces, so the shared edge between positions 1 and 4
    // has two entries. Removing face 1 takes its four and leaves one on that edge.
    EXPECT_EQ(m.EdgeFaces.elem_count(), int(Edges) - 4);
    EXPECT_EQ(m.EdgeFaces.size(DWORDS2{1, 4}), 1) << "the shared edge keeps face 0";
    EXPECT_NE(m.Faces[1].Points, nullptr) << "the record and its grid stay";
    // Nothing is renumbered, so face 1 stays as a face without corners. ExpectConsistent would
    // reject that state and is not called here.
    EXPECT_EQ(m.Faces.Count(), 2);
}

// ---- against another mesh library

using Kernel = CGAL::Simple_cartesian<double>;
using SM = CGAL::Surface_mesh<Kernel::Point_3>;

// The closed surface of a cube with n x n quads a side, positions shared, one corner per face
// corner: into both meshes, faces in the same order.
void Cube(PolyMesh &m, SM &s, int n) {
    // Keyed by whole grid coordinates, so quads that meet at an edge or corner of the cube find
    // the same position.
    std::map<std::array<int, 3>, unsigned int> Index;
    auto Position = [&](std::array<int, 3> g) {
        auto it = Index.find(g);
        if (it != Index.end()) {
            return it->second;
        }
        const unsigned int p = unsigned(m.AddVertexPos(cVec3(float(g[0]), float(g[1]), float(g[2]))));
        m.AddVertexN(cVec3(0, 0, 1));
        // Added in step with the position above. Both meshes start empty and number from 0, so p
        // is also the vertex index in the other mesh, which the conversion to Vertex_index below
        // relies on.
        s.add_vertex(Kernel::Point_3(g[0], g[1], g[2]));
        Index[g] = p;
        return p;
    };
    for (int Axis = 0; Axis < 3; Axis++) {
        for (int Side = 0; Side < 2; Side++) {
            for (int j = 0; j < n; j++) {
                for (int i = 0; i < n; i++) {
                    // The other two axes follow Axis in cyclic order, so the order of the corners
                    // in q turns counter-clockwise seen from the positive end of Axis. That is
                    // outward for Side 1 only.
                    auto At = [&](int a, int b) {
                        std::array<int, 3> g;
                        g[size_t(Axis)] = Side * n;
                        g[size_t((Axis + 1) % 3)] = a;
                        g[size_t((Axis + 2) % 3)] = b;
                        return g;
                    };
                    std::array<std::array<int, 3>, 4> q = {At(i, j), At(i + 1, j), At(i + 1, j + 1), At(i, j + 1)};
                    if (Side == 0) {
                        std::swap(q[1], q[3]); // outward winding on both sides
                    }
                    std::vector<SM::Vertex_index> v;
                    std::vector<unsigned int> c;
                    for (auto &g : q) {
                        const unsigned int p = Position(g);
                        v.push_back(SM::Vertex_index(p));
                        c.push_back(meshbuild::Corner(m, p, 0, 0));
                    }
                    meshbuild::Face(m, {c[0], c[1], c[2], c[3]});
                    // add_face returns the null face when the new face would not fit a manifold
                    // surface, for example when it is wound against a neighbour.
                    ASSERT_NE(s.add_face(v), SM::null_face());
                }
            }
        }
    }
}

TEST_F(FaceDeletionTest, RandomGroupsMatchAnotherMeshLibrary) {
    // The seed is fixed and the raw output is used without a distribution, so the picks are the
    // same on each run. The generator lives outside the loop, which gives each round other groups.
    std::mt19937 Random(7);
    for (int Round = 0; Round < 4; Round++) {
        SCOPED_TRACE(Round);
        m.Clear(true);
        SM s;
        Cube(m, s, 5);
        m.CellSize = m.GetBestCellSize(m.Bounds);
        m.PutFacesInCells();
        // Entry f is the other library's handle for face f of the mesh. Surface_mesh only marks
        // removed elements, so the handles stay valid between groups while the mesh renumbers its
        // faces at once.
        std::vector<SM::Face_index> Handles(s.faces().begin(), s.faces().end());
        // A few groups, each a random set of faces, deleted one after another.
        for (int Group = 0; Group < 3; Group++) {
            std::vector<int> Pick;
            for (int f = 0; f < m.Faces.Count(); f++) {
                if (Random() % 5 == 0) {
                    Pick.push_back(f);
                }
            }
            DynArray<int> List;
            for (int f : Pick) {
                List.Add(f);
                // Faces leave the other mesh one by one, while DeleteFacesGroup gets the whole
                // group. Both have to end with the same faces and vertices.
                CGAL::Euler::remove_face(s.halfedge(Handles[size_t(f)]), s);
            }
            m.DeleteFacesGroup(List);
            std::vector<SM::Face_index> Kept;
            for (size_t f = 0; f < Handles.size(); f++) {
                // Pick was filled in rising order, which binary_search needs. Dropping the picked
                // entries shifts the later handles down just as the mesh renumbers its faces.
                if (!std::binary_search(Pick.begin(), Pick.end(), int(f))) {
                    Kept.push_back(Handles[f]);
                }
            }
            Handles = Kept;
            size_t InnerHalfedges = 0;
            for (auto h : s.halfedges()) {
                // A halfedge that is not on the border belongs to one corner of one face, so their
                // number must equal the corner count, four for each remaining quad.
                InnerHalfedges += !s.is_border(h);
            }
            EXPECT_EQ(size_t(m.Faces.Count()), s.number_of_faces());
            EXPECT_EQ(size_t(m.Positions.Count()), s.number_of_vertices());
            EXPECT_EQ(size_t(m.Corners.Count()), InnerHalfedges);
            ExpectConsistent(m);
        }
        // Compacts the marked elements and thereby invalidates the handles, so it waits until the
        // last group is done. The counts must not change by it.
        s.collect_garbage();
        EXPECT_EQ(size_t(m.Faces.Count()), s.number_of_faces());
        EXPECT_EQ(size_t(m.Positions.Count()), s.number_of_vertices());
    }
}

} // namespace
