// Free-form entries of the primitive list from folder trees, their variants, masks, the
// cage-point dialog, merging and the undo record.
#include "app/MC/prims/FreeFormPrim.h"
#include "app/MC/voxel/MergeDrivers.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/tools/VoxelSculptTool.h"
#include "app/MC/prims/WidgetElements.h"
#include "app/core/BinStream.h"
#include "app/reflection/Enumerator.h"
#include "comms/core/cIO.h"
#include "excomms/cMeshConatainer.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>

namespace {

using comms::cVec3;
using VST = VoxelSculptTool;

// Corners run with x changing fastest, then y, then z, so zero-based corner 1 is (1, -1, -1). OBJ
// faces count from 1, and the six quads close the cube.
const char *CubeObj = "v -1 -1 -1\nv 1 -1 -1\nv -1 1 -1\nv 1 1 -1\nv -1 -1 1\nv 1 -1 1\nv -1 1 1\nv 1 1 1\n"
                      "f 2 4 8 6\nf 5 7 3 1\nf 3 7 8 4\nf 5 1 2 6\nf 5 6 8 7\nf 2 1 3 4\n";

// Reduces the global primitive list to free-form entries read from a temporary folder tree and the
// shipped samples. Tests look entries up with Entries, make one the active primitive with
// Activate, and then work on that object. The globals that SetUp changes are put back in TearDown.
class FreeFormPrimTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // A function static, so the folder object lives on after this set-up returns and the tests
        // can still read the tree.
        static pelmtest::TempDir Write;
        s_Write = Write.Path();
        // A test tree beside the shipped samples: three variants, a capitalised surface folder
        // inside the volume tree, a folder without variants and one whose surface has no faces.
        const std::string V = s_Write + "/ToolsPresets/FreeFormPrimitives/Volume/";
        for (const char *f : {"Hand/A", "Hand/B", "Hand/C", "SURFACE/Flat", "Solo"}) {
            std::filesystem::create_directories(V + f);
            pelmtest::WriteFile(V + f + "/Surface.obj", CubeObj);
        }
        std::filesystem::create_directories(V + "Dots");
        pelmtest::WriteFile(V + "Dots/Surface.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\n");
    }
    void SetUp() override {
        m_OldWrite = comms::cIO::GetDefaultSourceWriteFolder().ToCharPtr();
        comms::cIO::SetDefaultSourceWriteFolder(s_Write.c_str());
        // With the other makers emptied the list holds free-form entries alone, which is why
        // identifiers can be expected to start at 0.
        for (int k = 0; k < cVoxPrim_Kinds::Count; k++) {
            m_Kept[k] = cVoxPrim_Kinds::Make[k];
            cVoxPrim_Kinds::Make[k] = nullptr;
        }
        m_FreeForm = cVoxPrim_Kinds::MakeFreeForm;
        m_Mode = VST::CurrentMode;
        InstallFreeFormPrim();
        VST::PrimIndex = 0;
        // The list is rebuilt only now, after the write folder and the free-form maker are in
        // place, since both decide which entries it gets.
        VST::PRefresh();
        VST::CurrentMode = 37;
    }
    void TearDown() override {
        VST::CurrentMode = m_Mode;
        VST::PRefresh();
        // The list is global, so the entries made from the test tree are deleted here and do not
        // reach the next test.
        VST::PrimList.DeleteAll();
        VST::PrimIndex = 0;
        for (int k = 0; k < cVoxPrim_Kinds::Count; k++) {
            cVoxPrim_Kinds::Make[k] = m_Kept[k];
        }
        cVoxPrim_Kinds::MakeFreeForm = m_FreeForm;
        comms::cIO::SetDefaultSourceWriteFolder(m_OldWrite.c_str());
    }
    // The list entries of a folder, in list order.
    static std::vector<FreeFormPrim *> Entries(const char *Folder) {
        std::vector<FreeFormPrim *> Out;
        for (int i = 0; i < VST::PrimList.Count(); i++) {
            auto *f = dynamic_cast<FreeFormPrim *>(VST::PrimList[i]);
            if (f != nullptr && std::string(f->ffName.cpchar()) == Folder) {
                Out.push_back(f);
            }
        }
        return Out;
    }
    // Selects an entry by its list position and runs the step that makes it the active primitive.
    // The result is read from PrimParam and is null if another type became active, so callers
    // check it. After a change of selection it has to be fetched again.
    static FreeFormPrim *Activate(FreeFormPrim *Entry) {
        VST::PrimIndex = Entry->CurIndex;
        VST::ProcessPrimitivesCreation();
        return dynamic_cast<FreeFormPrim *>(VST::PrimParam.Pointee);
    }
    static std::string s_Write;
    BasePrim *(*m_Kept[cVoxPrim_Kinds::Count])() = {};
    decltype(cVoxPrim_Kinds::MakeFreeForm) m_FreeForm = nullptr;
    int m_Mode = 0;
    std::string m_OldWrite;
};
std::string FreeFormPrimTest::s_Write;

TEST_F(FreeFormPrimTest, FoldersAndTheirVariantsBecomeGroupsOfEntries) {
    // An empty item name stands for a folder with its surface file directly inside. SURFACE must
    // come out as a surface although it lies under Volume. Block, Sheet and Tube are not in the
    // test tree; they come from the shipped samples.
    struct Row {
        const char *Folder;
        int Count;
        std::set<std::string> Items;
        bool Surface;
        const char *Category;
    } Rows[] = {
        {"Hand", 3, {"A", "B", "C"}, false, "FreeForm"},
        {"SURFACE", 1, {"Flat"}, true, "Surfaces"},
        {"Solo", 1, {""}, false, "FreeForm"},
        {"Block", 2, {"Cube", "Prism"}, false, "FreeForm"},
        {"Sheet", 1, {""}, true, "Surfaces"},
        {"Tube", 1, {""}, false, "FreeForm"},
    };
    std::set<int> Groups;
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Folder);
        const std::vector<FreeFormPrim *> E = Entries(r.Folder);
        ASSERT_EQ(int(E.size()), r.Count);
        std::set<std::string> Items;
        int Buttons = 0;
        for (size_t k = 0; k < E.size(); k++) {
            FreeFormPrim *p = E[k];
            Items.insert(p->ffSubName.cpchar());
            // The variants of a folder form one unbroken run: they share GeneralIndex, BaseIndex
            // is the position of the first, and CurIndex is BaseIndex plus SubIndex. If Hand
            // starts at 5, its entries are at 5, 6 and 7.
            EXPECT_EQ(p->GeneralIndex, E[0]->GeneralIndex);
            EXPECT_EQ(p->BaseIndex, E[0]->CurIndex);
            EXPECT_EQ(p->SubIndex, int(k));
            EXPECT_EQ(p->SubPrim, int(k));
            EXPECT_EQ(p->CurIndex, E[0]->CurIndex + int(k));
            EXPECT_EQ(VST::PrimList[p->CurIndex], p);
            EXPECT_EQ(p->Placer.IsSurf, r.Surface);
            EXPECT_STREQ(p->GetCategory(), r.Category);
            Buttons += p->GetSubIndex() == 0;
            comms::cStr n;
            p->GetName(n);
            EXPECT_EQ(std::string(n.ToCharPtr()), std::string("ff") + r.Folder);
            // Eq holds between variants of one folder, while Eq2 also tells the variants apart, so
            // against the first entry it is true at k = 0 alone.
            EXPECT_TRUE(p->Eq(E[0]));
            EXPECT_EQ(p->Eq2(E[0]), k == 0);
        }
        EXPECT_EQ(Items, r.Items);
        EXPECT_EQ(Buttons, 1);
        EXPECT_TRUE(Groups.insert(E[0]->GeneralIndex).second) << "one identifier per folder";
    }
    EXPECT_FALSE(Entries("Hand")[0]->Eq(Entries("Solo")[0]));
    // Volume folders first, identifiers counting on in folder order.
    EXPECT_LT(Entries("Tube")[0]->CurIndex, Entries("Sheet")[0]->CurIndex);
    // Identifiers count from the entries before them (none here), one per folder.
    std::set<int> All;
    std::set<std::string> Names;
    for (int i = 0; i < VST::PrimList.Count(); i++) {
        auto *f = dynamic_cast<FreeFormPrim *>(VST::PrimList[i]);
        ASSERT_NE(f, nullptr);
        All.insert(f->GeneralIndex);
        Names.insert(f->ffName.cpchar());
    }
    // A set of n different integers with least value 0 and greatest n - 1 has no gaps, so these
    // three checks together prove that the identifiers are consecutive.
    EXPECT_EQ(All.size(), Names.size());
    EXPECT_EQ(*All.begin(), 0);
    EXPECT_EQ(*All.rbegin(), int(All.size()) - 1);
}

TEST_F(FreeFormPrimTest, PickingAVariantSelectsItsSiblingEntry) {
    const std::vector<FreeFormPrim *> E = Entries("Hand");
    ASSERT_EQ(E.size(), 3u);
    FreeFormPrim *A = Activate(E[0]);
    ASSERT_NE(A, nullptr);
    Enumerator *Sub = ENUM.Get("SUBPRIM");
    EXPECT_EQ(Sub->GetAmount(), 3);
    // Acts as a choice in the variant list. Render sees that SubPrim differs from SubIndex and
    // only moves PrimIndex; the active object changes in the next ProcessPrimitivesCreation.
    A->SubPrim = 1;
    A->Render();
    EXPECT_EQ(VST::PrimIndex, A->BaseIndex + 1);
    // The next frame activates the sibling, with its own variant list position.
    VST::ProcessPrimitivesCreation();
    auto *B = dynamic_cast<FreeFormPrim *>(VST::PrimParam.Pointee);
    ASSERT_NE(B, nullptr);
    EXPECT_EQ(B->SubIndex, 1);
    EXPECT_EQ(B->SubPrim, 1);
    // A variant index past the folder's variants (a loaded text) is not followed.
    const int Index = VST::PrimIndex;
    // Hand has variants 0 to 2, so 3 is the first index past them. Following it would land on
    // BaseIndex + 3, outside the folder's run, so Render must keep PrimIndex and set SubPrim back.
    for (int Bad : {3, 7, -1}) {
        B->SubPrim = Bad;
        B->Render();
        EXPECT_EQ(VST::PrimIndex, Index) << Bad;
        EXPECT_EQ(B->SubPrim, B->SubIndex);
    }
    // A folder without variants offers no list.
    Activate(Entries("Solo")[0]);
    EXPECT_EQ(Sub->GetAmount(), 0);
}

TEST_F(FreeFormPrimTest, TheClassMaskShowsTheRadiusAndTheThicknessOnlyWhereTheyApply) {
    struct Row {
        const char *Folder;
        // 8 is common to the four rows, the tube alone adds 16, and the two surface folders add
        // 32. Comparing the whole mask also catches a bit that should be absent.
        unsigned Mask;
    } Rows[] = {{"Tube", 8 | 16}, {"Block", 8}, {"Sheet", 8 | 32}, {"SURFACE", 8 | 32}};
    for (const Row &r : Rows) {
        EXPECT_EQ(Entries(r.Folder)[0]->GetClassMask(), r.Mask) << r.Folder;
    }
}

TEST_F(FreeFormPrimTest, TheDialogMovesHandlesWithTheirMirrorsAndFollowsADrag) {
    FreeFormPrim *p = Activate(Entries("Solo")[0]);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->Placer.Handles.Count(), 8);
    p->Placer.Symmetry[0] = true;
    p->Placer.Process();
    // Copies the handle positions into the global rows and makes p the current primitive. It has
    // to come before ProcessPts3D, which is static and so gets no primitive from its caller.
    p->FillPts3D();
    ASSERT_EQ(Pts3D.Count(), 8);
    EXPECT_EQ(ffCurr, p);
    // Handle 1 is the corner (1, -1, -1); its mirror in x is handle 0.
    const cVec3 h0 = p->Placer.Handles[0]->Pos, h1 = p->Placer.Handles[1]->Pos;
    // Acts as typing into the dialog. The edit (5, 2, 0) must reach handle 1 as it is and handle 0
    // as (-5, 2, 0), since mirroring in x flips only that component.
    Pts3D[1]->x += 5, Pts3D[1]->y += 2;
    FreeFormPrim::ProcessPts3D(0);
    EXPECT_EQ(p->Placer.Handles[1]->Pos, h1 + cVec3(5, 2, 0));
    EXPECT_TRUE((p->Placer.Handles[0]->Pos - (h0 + cVec3(-5, 2, 0))).Length() < 1e-3f);
    EXPECT_NEAR(Pts3D[0]->x, h0.x - 5, 1e-3f) << "the mirrored row follows";
    for (int k = 0; k < 8; k++) {
        // Captured marks a handle as being dragged, so an edit made through the rows must not
        // leave it set.
        EXPECT_FALSE(p->Placer.Handles[k]->Captured) << k;
    }
    // A handle dragged in the viewport updates its row live.
    BoundSpherePrim *d = p->Placer.Handles[6];
    // While a handle is captured the flow is reversed: its position overwrites the row instead of
    // the row moving the handle.
    d->Captured = true;
    d->Pos = d->Pos + cVec3(0, 9, 0);
    FreeFormPrim::ProcessPts3D(0);
    EXPECT_FLOAT_EQ(Pts3D[6]->y, d->Pos.y);
    d->Captured = false;
    // OK applies rows that differ.
    Pts3D[7]->z -= 3;
    const cVec3 h7 = p->Placer.Handles[7]->Pos;
    // Called without a ProcessPts3D in between, so the change still waiting in row 7 has to be
    // applied here.
    p->ApplyPts3D();
    EXPECT_EQ(p->Placer.Handles[7]->Pos, h7 + cVec3(0, 0, -3));
    EXPECT_FALSE(p->Placer.Handles[7]->Captured);
}

TEST_F(FreeFormPrimTest, SmallerVoxelsRefineMoreBeforeMergingAndAFacelessSurfaceEnds) {
    // The cube refined for display (386 vertices); each merge step gives 4 (V - 2) + 2.
    FreeFormPrim *p = Activate(Entries("Solo")[0]);
    ASSERT_NE(p, nullptr);
    p->Placer.Process();
    ASSERT_NE(p->Placer.Subdivided, nullptr);
    // The cube's 8 corners refined three times: 26, 98, 386. A closed quad mesh of this kind has V
    // - 2 faces and twice as many edges, and a step adds a vertex for each of both, which gives 4
    // (V - 2) + 2.
    ASSERT_EQ(p->Placer.Subdivided->Positions.Count(), 386);
    const cVec3 A = CalcMeshProjSquare(p->Placer.Subdivided);
    struct Row {
        float Scale;
        int Limit;
    } Rows[] = {{10, FreeFormPrim::MaxMergeVertices}, {2, FreeFormPrim::MaxMergeVertices},
                {0.5f, FreeFormPrim::MaxMergeVertices}, {0.5f, 30000}};
    int Last = 0;
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Scale);
        VolumeObject o;
        o.SetTransform(comms::cMat4::Scaling(r.Scale));
        // Two thirds of the projected areas in voxel units.
        const double Target = 2.0 / 3.0 * (A.x + A.y + A.z) / (double(r.Scale) * r.Scale);
        int Want = 386;
        // At least one step is taken; another follows while the count is below the target and the
        // next count still fits the limit. From 386 the counts are 1538, 6146, 24578 and 98306, so
        // a limit of 30000 stops at 24578 at the latest.
        do {
            Want = 4 * (Want - 2) + 2;
        } while (Want < Target && 4 * (Want - 2) + 2 <= r.Limit);
        // The caller owns the returned mesh, so it is held in a unique_ptr.
        std::unique_ptr<comms::cMeshConatainer> m(p->MergeMesh(&o, r.Limit));
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->Positions.Count(), Want);
        // Growth is compared among the rows with the normal limit only; the last row may stop
        // early because of its own.
        if (r.Limit == FreeFormPrim::MaxMergeVertices) {
            EXPECT_GT(Want, Last);
            Last = Want;
        }
    }
    FreeFormPrim *Dots = Activate(Entries("Dots")[0]);
    ASSERT_NE(Dots, nullptr);
    Dots->Placer.Process();
    VolumeObject o;
    // Tiny voxels would ask for many steps, but refining three loose points adds nothing, so a
    // loop waiting for the count to grow would not end. The points must come back unchanged.
    o.SetTransform(comms::cMat4::Scaling(0.01f));
    std::unique_ptr<comms::cMeshConatainer> m(Dots->MergeMesh(&o));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->Positions.Count(), 3);
    Dots->CreateObject(&o, 0);
}

TEST_F(FreeFormPrimTest, AnUndoRecordBringsBackTheBentShape) {
    FreeFormPrim *p = Activate(Entries("Tube")[0]);
    ASSERT_NE(p, nullptr);
    p->Placer.Process();
    BoundSpherePrim *h = p->Placer.Handles[4];
    h->Pos = h->Pos + cVec3(0, 20, 0);
    // Imitates a drag: the handle is moved and captured, the cage is processed, and the handle is
    // let go.
    h->Captured = true;
    p->Placer.Process();
    h->Captured = false;
    p->Placer.InnerRadius = 0.8f;
    // The radius was set directly in code, so the primitive is told by name which member changed
    // before the surface is processed again.
    p->OnChangeMember(nullptr, nullptr, nullptr, "InnerRadius");
    p->Placer.Process();
    const cVec3 Bent = p->Placer.Handles[4]->Pos;
    const cVec3 Inner = p->Placer.WorldSurface->Positions[200];
    MemoryBinStream Out;
    VoxPrimUndo::Write(Out);
    // Bends the shape further after the record was taken; otherwise an Undo that did nothing would
    // pass.
    h->Pos = h->Pos + cVec3(30, 0, 0);
    h->Captured = true;
    p->Placer.Process();
    MemoryBinStream In;
    // Undo is given the record without its first 4 bytes, and the read position is set back to the
    // start after the copy.
    In.Write(Out.GetData() + 4, unsigned(Out.Size() - 4));
    In.SetReadPos(0);
    VoxPrimUndo().Undo(In);
    // Fetched anew because Undo may have put another object in place; p and h are not used after
    // it.
    auto *r = dynamic_cast<FreeFormPrim *>(VST::PrimParam.Pointee);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->Placer.Handles.Count(), 27);
    EXPECT_TRUE((r->Placer.Handles[4]->Pos - Bent).Length() < 1e-3f);
    EXPECT_FLOAT_EQ(r->Placer.InnerRadius, 0.8f);
    // One sample vertex of the derived surface, which shows that the bend and the inner radius
    // reached the mesh and not only the stored fields.
    EXPECT_TRUE((r->Placer.WorldSurface->Positions[200] - Inner).Length() < 1e-3f);
    EXPECT_STREQ(r->ffName.cpchar(), "Tube");
}

} // namespace
