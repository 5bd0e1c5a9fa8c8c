// The voxel-changing layer operations and the scene commands: the resampling's doublings and
// its no-op, the dialog's polycount and scale, the booleans' tree moves and their refusal of a
// target in the own subtree, density halving and doubling, the hull thickness, the hidden part
// swapped and restored, the cell hide flags, the memory estimate and the shader commands'
// index checks.
#include "tests/app/MC/MCTestField.h"
#include "tests/app/MC/VoxTreeScene.h"
#include "tests/app/MC/VoxelTestUtil.h"

#include "app/MC/render/ShaderLibrary.h"
#include "app/MC/voxel/VORenderQueue.h"
#include "app/MC/tools/VoxLayerOps.h"
#include "app/MC/tools/VoxelSculptTool.h"
#include "app/ui/BasicWidgets.h"
#include "app/ui/MessageBoxes.h"
#include "app/ui/TextManager.h"

#include <cmath>
#include <string>
#include <vector>

using comms::cMat4;
using comms::cVec3;

namespace {

// The tests here set statics that outlive a test: the modal-frame hook, the sculpt mode and the
// preview list. The fixture resets them so that the next test in the same process starts from the
// same state, even after a failed assertion.
class VoxLayerOps : public VoxTreeScene {
protected:
    void TearDown() override {
        MessageBoxHooks::OnModalFrame = nullptr;
        VoxelSculptTool::CurrentMode = 0;
        // The shader tests fill this list with entries made by new and don't delete them
        // themselves, so they are disposed of here.
        ShPrevList.DeleteAll();
        VoxTreeScene::TearDown();
    }
};

// A meshed ball of radius R around c (object space), its backups dropped.
VoxTreeBranch *AddBall(VoxTreeBranch *Parent, const char *Name, cVec3 c, float R) {
    VoxTreeBranch *b = Parent->Add(Name, false, &cMat4::Identity);
    EXPECT_NE(b, nullptr);
    // One range serves all three axes, so it must span the smallest and the largest coordinate of
    // the centre. For c = (20, 0, 0) and R = 5 it runs from -9 to 29, which leaves 4 voxels of
    // margin around the ball.
    const int Lo = int(std::floor(std::min({c.x, c.y, c.z}) - R - 4)), Hi = int(std::ceil(std::max({c.x, c.y, c.z}) + R + 4));
    FillField(*b->Vob, Lo, Hi, [&](int x, int y, int z) { return BallValue(x, y, z, c.x, c.y, c.z, R); });
    MeshAll(*b->Vob);
    b->Vob->UpdateMesh(false);
    DropBackups(*b->Vob);
    return b;
}

// Layer operations take their target as a branch's address in integer form.
intptr_t Hd(const VoxTreeBranch *b) { return reinterpret_cast<intptr_t>(b); }

// Samples and the stored flags of every cell, in any order.
uint64_t SampleHash(VolumeObject &o) {
    // Each cell is hashed by itself and the results are added, so two objects with equal cells
    // agree even if their hash tables list them in a different order.
    uint64_t Sum = 0;
    hash_context c;
    while (auto *r = o.Cells.next_key(c)) {
        const VolumeCell &Cell = *r->value;
        uint64_t h = 1469598103934665603ull;
        auto Mix = [&h](uint64_t v) { h = (h ^ v) * 1099511628211ull; };
        // The key goes in as well, so the same samples stored at another cell position give a
        // different hash.
        Mix(r->key.V1), Mix(r->key.V2), Mix(r->key.V3);
        // Only these three flags count. An operation may change other flag bits without the hash
        // noticing.
        Mix(Cell.Flags & (VolumeCell::HasOutside | VolumeCell::HasInside | VolumeCell::Hidden));
        for (int i = 0; i < VolumeCell::NumSamples; i++) {
            // A cell without a sample array mixes its uniform value once per sample, so it hashes
            // the same as a cell whose array holds that value throughout.
            Mix(Cell.Vox != nullptr ? Cell.Vox[i] : Cell.Uniform);
        }
        Sum += h;
    }
    return Sum;
}

// Transforms a unit vector without the translation and measures it. Rotation doesn't affect the
// result, but one axis stands for all three, so this holds for uniform scales only.
float ScaleOf(const cMat4 &M) { return cVec3::TransformNormal(cVec3(0, 1, 0), M).Length(); }

} // namespace

TEST_F(VoxLayerOps, ResamplingDoublesWhileTheScaleIsAboveTheQualitysThreshold) {
    // Each doubling halves the scale that is left: 5.0 goes to 2.5 and then 1.25. The rows place
    // the threshold of quality 1 between 1.6 and 2.5, and that of qualities 2 and 3 between 1.25
    // and 1.6. A surface is never doubled in these rows.
    struct Row {
        float Scale;
        int Quality;
        bool Surface;
        int Doublings;
        float Rest;
    } Rows[] = {
        {1.6f, 2, false, 1, 0.8f},  {1.6f, 1, false, 0, 1.6f},  {1.6f, 3, false, 1, 0.8f},
        {1.6f, 0, false, 0, 1.6f},  {5.0f, 1, false, 2, 1.25f}, {5.0f, 2, false, 2, 1.25f},
        {5.0f, 3, false, 2, 1.25f}, {5.0f, 2, true, 0, 5.0f},   {0.5f, 2, false, 0, 0.5f},
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(testing::Message() << r.Scale << " quality " << r.Quality << " surface " << r.Surface);
        // The function changes its first argument to the scale still to be resampled, so it gets a
        // copy.
        float s = r.Scale;
        EXPECT_EQ(ResampleDoublings(s, r.Quality, r.Surface), r.Doublings);
        EXPECT_FLOAT_EQ(s, r.Rest);
    }
}

TEST_F(VoxLayerOps, ResamplingKeepsTheLayersSizeAndChangesItsVoxelCount) {
    // By the table above, a scale of 1.6 takes no doubling at quality 0 and one doubling with 0.8
    // left at quality 2. Both routes must end at the same size.
    for (int Quality : {0, 2}) {
        SCOPED_TRACE(Quality);
        ClearTree();
        VoxTreeBranch *b = AddBall(&RootVTree, "Ball", {0, 0, 0}, 10);
        VoxTreeBranch *Inst = b->CloneInst2();
        ASSERT_NE(Inst, nullptr);
        const cMat4 InstBefore = Inst->Tr;
        b->Resample(1.6f, Quality);
        b->Vob->UpdateMesh(false);
        // With 1.6 times as many voxels along each axis, each voxel must shrink to 0.625. The
        // radius is then 16 voxels, and 16 * 0.625 gives the old 10 units.
        EXPECT_NEAR(ScaleOf(b->Vob->Transform), 1 / 1.6f, 1e-4f);
        EXPECT_NEAR(ScaleOf(Inst->Tr), ScaleOf(InstBefore) / 1.6f, 1e-4f) << "the instance follows";
        // The surface now lies 16 voxels out along each axis.
        EXPECT_GT(b->Vob->GetInterpValue({15, 0, 0}, false), 32767);
        // A sample above 32767 lies inside the shape and one below it outside, so 15 and 17.5
        // bracket the new surface at 16.
        EXPECT_LT(b->Vob->GetInterpValue({0, 17.5f, 0}, false), 32767);
    }
}

TEST_F(VoxLayerOps, AScaleOfOneChangesNothingInVoxelsButResamplesASurface) {
    VoxTreeBranch *b = AddBall(&RootVTree, "Ball", {0, 0, 0}, 8);
    const uint64_t Before = SampleHash(*b->Vob);
    // Cleared after the ball is built, so that only the Resample call can set it.
    SomethingVODropped = false;
    b->Resample(1.0f, 2);
    EXPECT_EQ(SampleHash(*b->Vob), Before);
    EXPECT_FALSE(SomethingVODropped) << "no undo step";
    // In surface mode a scale of 1 is no longer a shortcut.
    b->Vob->SurfaceMode = true;
    b->Resample(1.0f, 2);
    EXPECT_TRUE(SomethingVODropped) << "the surface is voxelised again";
    b->Vob->SurfaceMode = false;
    // Nothing is checked after the zero and the negative scale; the calls only have to return.
    b->Resample(0.0f, 2);
    b->Resample(-1.0f, 2);
}

TEST_F(VoxLayerOps, ThePolycountAndTheScaleFollowEachOther) {
    // The polycount grows with the square of the scale: 4000 from 1000 is a ratio of 4 and so a
    // scale of 2. The scale is held between 0.25 and 4, which limits the polycount to 1000 / 16,
    // cut to 62, and 1000 * 16 = 16000.
    struct Row {
        const char *Why;
        const char *Changed;
        int Required;
        float Scale;
        int WantRequired;
        float WantScale;
    } Rows[] = {
        {"four times the polycount", "RequiredPolycount", 4000, 1, 4000, 2},
        {"a quarter", "RequiredPolycount", 250, 1, 250, 0.5f},
        {"half the scale", "ResamplingScale", 1000, 0.5f, 250, 0.5f},
        {"a huge polycount stops at the slider's end", "RequiredPolycount", 2000000000, 1, 16000, 4},
        {"a zero polycount leaves the scale", "RequiredPolycount", 0, 1.5f, 0, 1.5f},
        {"a scale of 0 becomes the smallest", "ResamplingScale", 1000, 0, 62, 0.25f},
        {"a huge scale stops at the slider's end", "ResamplingScale", 1000, 1e30f, 16000, 4},
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        ResampleParams p;
        p.InitialPolycount = 1000;
        p.RequiredPolycount = r.Required;
        p.ResamplingScale = r.Scale;
        // The member named here is the one the user edited, and the other is derived from it. The
        // edited one can change too, when the limits apply.
        EXPECT_FALSE(p.OnChangeMember(nullptr, nullptr, nullptr, r.Changed));
        EXPECT_EQ(p.RequiredPolycount, r.WantRequired);
        EXPECT_FLOAT_EQ(p.ResamplingScale, r.WantScale);
    }
}

TEST_F(VoxLayerOps, MovingALayerHandsItsChildrenToTheTargetOneLevelBelow) {
    // A chain of two layers below A shows that levels are updated all the way down, not just for
    // the direct child.
    VoxTreeBranch *A = AddBall(&RootVTree, "A", {0, 0, 0}, 6);
    VoxTreeBranch *A1 = A->Add("A1", false, &cMat4::Identity);
    VoxTreeBranch *A2 = A1->Add("A2", false, &cMat4::Identity);
    VoxTreeBranch *B = AddBall(&RootVTree, "B", {20, 0, 0}, 6);
    // The result is false for a move that worked as well as for a refused one, so success has to
    // be read from the tree.
    EXPECT_FALSE(A->MoveObj(Hd(B)));
    // A is only marked at this point and can still be read. The ProcessNode walk below removes it,
    // so the pointer must not be used after that.
    EXPECT_TRUE(A->DestroyState);
    EXPECT_EQ(A->ChildObjects.Count(), 0);
    ASSERT_EQ(B->ChildObjects.Count(), 1);
    EXPECT_EQ(B->ChildObjects[0], A1);
    EXPECT_EQ(A1->ParentBranch, B);
    EXPECT_EQ(A1->Level, B->Level + 1);
    EXPECT_EQ(A2->Level, B->Level + 2);
    EXPECT_EQ(CurVObj, B->Vob);
    // B's own ball spans x from 14 to 26, so the origin can be solid only through A's shape.
    EXPECT_GT(B->Vob->GetInterpValue({0, 0, 0}, false), 32767) << "A's shape was added";
    DynArray<VORenderQueue> Walk;
    RootVTree.ProcessNode(Walk, false, false);
    for (int i = 0; i < Walk.Count(); i++) {
        EXPECT_NE(std::string(Walk[i].Branch->Name.cpchar()), "A") << "the walk removed the moved layer";
    }
}

TEST_F(VoxLayerOps, ATargetInTheOwnSubtreeOrGoneIsRefused) {
    VoxTreeBranch *A = AddBall(&RootVTree, "A", {0, 0, 0}, 6);
    VoxTreeBranch *A1 = AddBall(A, "A1", {3, 0, 0}, 6);
    // A target found in A's own subtree, A included, is refused with one log line. A handle that
    // matches no branch is dropped silently. The handle 8 bytes past A's address must therefore be
    // looked up among the branches and not simply cast back to a pointer.
    struct Row {
        const char *Why;
        bool (VoxTreeBranch::*Op)(intptr_t);
        intptr_t Target;
        bool Logged;
    } Rows[] = {
        {"subtract from a child", &VoxTreeBranch::SubObj, Hd(A1), true},
        {"intersect with a child", &VoxTreeBranch::IntrsObj, Hd(A1), true},
        {"move onto itself", &VoxTreeBranch::MoveObj, Hd(A), true},
        {"a handle the walk does not list", &VoxTreeBranch::MoveObj, Hd(A) + 8, false},
        {"no handle", &VoxTreeBranch::SubObj, 0, false},
    };
    // A1 is the target of two rows, so its samples would show a boolean that ran in spite of the
    // refusal.
    const uint64_t Before = SampleHash(*A1->Vob);
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        // The expected count applies to a single row, so each row gets its own log capture.
        LogLines Log;
        EXPECT_FALSE((A->*r.Op)(r.Target));
        EXPECT_FALSE(A->DestroyState);
        EXPECT_EQ(A1->ParentBranch, A);
        EXPECT_EQ(A->ChildObjects.Count(), 1);
        EXPECT_EQ(SampleHash(*A1->Vob), Before);
        EXPECT_EQ(LogLines::Lines.size(), r.Logged ? 1u : 0u);
    }
}

TEST_F(VoxLayerOps, DoublingThenHalvingTheDensityRestoresTheSpace) {
    VoxTreeBranch *b = AddBall(&RootVTree, "Ball", {0, 0, 0}, 6);
    // A rotation and an offset make sure that the whole matrix is restored, which an identity
    // transform would not show.
    b->Vob->SetTransform(cMat4::RotationY(30) * cMat4::Translation(3, 4, 5));
    const cMat4 Before = b->Vob->Transform, TrBefore = b->Tr;
    const uint64_t Samples = SampleHash(*b->Vob);
    EXPECT_FALSE(b->IncDencity2X());
    EXPECT_NEAR(ScaleOf(b->Vob->Transform), 0.5f, 1e-5f);
    EXPECT_FALSE(b->DecDencity2X());
    for (int i = 0; i < 16; i++) {
        // The object's transform is recalculated twice and may differ by rounding, while the
        // branch's own matrix must come back bit for bit equal in value.
        EXPECT_NEAR(b->Vob->Transform.m[i / 4][i % 4], Before.m[i / 4][i % 4], 1e-5f) << i;
        EXPECT_EQ(b->Tr.m[i / 4][i % 4], TrBefore.m[i / 4][i % 4]) << i;
    }
    // Halving has to pick up exactly the samples that doubling started from; an averaging that
    // altered them would change the hash.
    EXPECT_EQ(SampleHash(*b->Vob), Samples);
}

TEST_F(VoxLayerOps, TheHullIsTheWholeNumberBelowTheThicknessPlusOne) {
    // The fraction is cut before one is added: 4.9 gives 4 + 1 = 5, while 5.0 already gives 6. A
    // thickness of 0 still yields a hull of 1.
    const std::pair<float, int> Rows[] = {{4.0f, 5}, {4.9f, 5}, {5.0f, 6}, {0.0f, 1}, {10.0f, 11}};
    for (const auto &[t, n] : Rows) {
        EXPECT_EQ(HullThickness(t), n) << t;
    }
}

TEST_F(VoxLayerOps, InvertingTheHiddenPartTwiceRestoresTheCells) {
    VoxTreeBranch *b = AddBall(&RootVTree, "Rock", {0, 0, 0}, 9);
    VolumeObject *o = b->Vob;
    // InvertHide takes no argument and works on the current object.
    CurVObj = o;
    const uint64_t Before = SampleHash(*o);
    // The first call creates the companion object and moves the cells there; the second one swaps
    // them back.
    m_VoxelSculptTool.InvertHide();
    ASSERT_NE(o->HiddenObject, nullptr);
    EXPECT_STREQ(o->HiddenObject->LayerName.cpchar(), "Rock_HiddenSpace");
    EXPECT_FALSE(o->HiddenObject->ShowObject);
    EXPECT_EQ(CurVObj, o);
    EXPECT_EQ(SampleHash(*o->HiddenObject), Before) << "every cell went to the companion";
    EXPECT_LT(o->GetInterpValue({0, 0, 0}, false), 1.0f) << "the object is empty";
    m_VoxelSculptTool.InvertHide();
    EXPECT_EQ(SampleHash(*o), Before);
    EXPECT_GT(o->GetInterpValue({0, 0, 0}, false), 32767);
}

TEST_F(VoxLayerOps, InTheCellHideModeInvertingTwiceKeepsEveryFlag) {
    VoxTreeBranch *b = AddBall(&RootVTree, "Rock", {0, 0, 0}, 9);
    VolumeObject *o = b->Vob;
    CurVObj = o;
    int n = 0;
    hash_context c;
    while (VolumeCell **p = o->Cells.next(c)) {
        // Hiding every third cell gives the inversion both hidden and shown cells to flip.
        if (n++ % 3 == 0) {
            (*p)->Flags |= VolumeCell::Hidden;
        }
    }
    const uint64_t Before = SampleHash(*o);
    // In this mode hiding is a flag on each cell. The hash includes that flag, so one inversion
    // must change it and a second must bring it back.
    VoxelSculptTool::CurrentMode = 19;
    m_VoxelSculptTool.InvertHide();
    EXPECT_NE(SampleHash(*o), Before);
    m_VoxelSculptTool.InvertHide();
    EXPECT_EQ(SampleHash(*o), Before);
    EXPECT_EQ(o->HiddenObject, nullptr) << "no companion in this mode";
}

TEST_F(VoxLayerOps, TheMemoryEstimateCountsBareAndMeshedCells) {
    VoxTreeBranch *b = RootVTree.Add("Bare", false, &cMat4::Identity);
    VolumeObject *o = b->Vob;
    CurVObj = o;
    for (int i = 0; i < 100; i++) {
        VolumeCell *Cell = o->GetCell(i, 0, 0, true, false, false);
        ASSERT_NE(Cell, nullptr);
        Cell->Flags |= VolumeCell::HasOutside | VolumeCell::HasInside;
    }
    // The 100 bare cells count 12080 bytes each.
    EXPECT_FLOAT_EQ(GrowMemoryEstimate(*o), 1208000.0f);
    // The hook captures nothing, so it can reach the list only because the list is static. The
    // clearing matters when the test is repeated in one process.
    static std::vector<std::string> Boxes;
    Boxes.clear();
    MessageBoxHooks::OnModalFrame = [](BaseWidget *Box) {
        std::string Texts;
        DynArray<BaseWidget *> Stack;
        Stack.Add(Box);
        // Walks the box's widgets with an explicit stack and joins every text found, since the
        // estimate may be in any nested widget.
        while (Stack.Count() > 0) {
            BaseWidget *w = Stack[Stack.Count() - 1];
            Stack.Del(Stack.Count() - 1, 1);
            if (auto *t = dynamic_cast<TextWidget *>(w); t != nullptr && t->Text.cpchar() != nullptr) {
                Texts += t->Text.cpchar();
            }
            for (int i = 0; i < w->SubWidgets.Count(); i++) {
                Stack.Add(w->SubWidgets[i]);
            }
        }
        Boxes.push_back(Texts);
        *MessageBoxHooks::Result() = 2; // No
    };
    const cMat4 Space = o->Transform;
    m_VoxelSculptTool.IncreaseResolution();
    ASSERT_EQ(Boxes.size(), 1u);
    // The 1208000 bytes estimated above are shown as whole megabytes.
    EXPECT_NE(Boxes[0].find(": 1 Mb"), std::string::npos) << Boxes[0];
    EXPECT_EQ(o->Cells.elem_count(), 100) << "No changes nothing";
    EXPECT_EQ(o->Transform.m[0][0], Space.m[0][0]);
    // One meshed cell of 100 vertices and 300 indices.
    VolumeCell *Meshed = o->GetCell(0, 5, 0, true, false, false);
    // At y = 5 this cell lies off the row created above, so it is a new one and the 100 bare cells
    // keep their share of the estimate.
    ASSERT_NE(Meshed, nullptr);
    ASSERT_TRUE(Meshed->AllocAttributes());
    Meshed->Attrib->Verts.Add(MCVertex{}, 100);
    Meshed->Attrib->Faces.Add(0, 300);
    EXPECT_FLOAT_EQ(GrowMemoryEstimate(*o), 1208000.0f + 40144.0f);
}

TEST_F(VoxLayerOps, ShaderCommandsIgnoreAnIndexOutsideThePreviews) {
    VoxTreeBranch *b = AddBall(&RootVTree, "Ball", {0, 0, 0}, 4);
    CurVObj = b->Vob;
    auto *e = new ShaderPreviewStrct;
    e->ShaderName.Assign("Custom/Other/mcubes");
    ShPrevList.Add(e);
    // A shader name that was never set can be a null pointer, from which a std::string must not be
    // built.
    const std::string Before = b->Vob->Shader.ShaderName.cpchar() != nullptr ? b->Vob->Shader.ShaderName.cpchar() : "";
    // With one preview in the list only index 0 is valid. The values cover one past the end, a
    // negative index and one far out of range.
    for (int Index : {1, -1, 1 << 30}) {
        VoxelSculptTool::ApplyToSubtree(Index);
        VoxelSculptTool::ApplyToVisible(Index);
        const char *Now = b->Vob->Shader.ShaderName.cpchar();
        EXPECT_EQ(std::string(Now != nullptr ? Now : ""), Before) << Index;
    }
}

TEST_F(VoxLayerOps, ASubtreesShaderGoesToItsVisibleLayersOnly) {
    VoxTreeBranch *A = AddBall(&RootVTree, "A", {0, 0, 0}, 4);
    VoxTreeBranch *Shown = AddBall(A, "Shown", {10, 0, 0}, 4);
    VoxTreeBranch *Hidden = AddBall(A, "Hidden", {20, 0, 0}, 4);
    VoxTreeBranch *Outside = AddBall(&RootVTree, "Outside", {30, 0, 0}, 4);
    Hidden->Visible = false;
    // The current object selects the subtree, so A and its children are candidates and Outside is
    // not.
    CurVObj = A->Vob;
    auto *e = new ShaderPreviewStrct;
    e->ShaderName.Assign("Custom/Other/mcubes");
    ShPrevList.Add(e);
    auto NameOf = [](VoxTreeBranch *b) {
        const char *n = b->Vob->Shader.ShaderName.cpchar();
        return std::string(n != nullptr ? n : "");
    };
    const std::string Before = NameOf(Hidden);
    VoxelSculptTool::ApplyToSubtree(0);
    // Without the shader's files the library's fallback is taken; either way the layer took one.
    EXPECT_NE(NameOf(A), Before);
    // Compared with A's name and not with the preview's, because the fallback may have been
    // applied.
    EXPECT_EQ(NameOf(Shown), NameOf(A));
    EXPECT_EQ(NameOf(Hidden), Before);
    EXPECT_EQ(NameOf(Outside), Before);
}

TEST_F(VoxLayerOps, GroupMergesTakeTheirLayersShapesAndKeepOrRemoveThem) {
    // True if the layer is solid at p. The balls have radius 5 and centres 20 apart or more, so a
    // solid centre shows exactly which shape was merged.
    auto In = [](VoxTreeBranch *b, cVec3 p) { return b->Vob->GetInterpValue(p, false) > 32767; };
    {
        SCOPED_TRACE("merge visible: hidden layers are left out, merged ones stay");
        // Clearing the tree isolates the blocks from each other; branch pointers from an earlier
        // block must not be used afterwards.
        ClearTree();
        VoxTreeBranch *A = AddBall(&RootVTree, "A", {0, 0, 0}, 5);
        VoxTreeBranch *B = AddBall(&RootVTree, "B", {20, 0, 0}, 5);
        VoxTreeBranch *C = AddBall(&RootVTree, "C", {-20, 0, 0}, 5);
        C->Visible = false;
        A->MergeVisible();
        EXPECT_TRUE(In(A, {20, 0, 0}));
        EXPECT_FALSE(In(A, {-20, 0, 0}));
        // Merging the visible layers only copies their shapes into A, so the source layers stay in
        // the tree.
        EXPECT_FALSE(B->DestroyState);
        EXPECT_EQ(RootVTree.ChildObjects.Count(), 3);
    }
    {
        SCOPED_TRACE("merge subtree: the children's shapes, then the children are gone");
        ClearTree();
        VoxTreeBranch *A = AddBall(&RootVTree, "A", {0, 0, 0}, 5);
        AddBall(A, "A1", {20, 0, 0}, 5);
        AddBall(A, "A2", {0, 20, 0}, 5);
        VoxTreeBranch *B = AddBall(&RootVTree, "B", {-20, 0, 0}, 5);
        A->MergeSubtree();
        EXPECT_TRUE(In(A, {20, 0, 0}));
        EXPECT_TRUE(In(A, {0, 20, 0}));
        EXPECT_FALSE(In(A, {-20, 0, 0})) << "a layer outside the subtree";
        EXPECT_EQ(A->ChildObjects.Count(), 0);
        EXPECT_FALSE(B->DestroyState);
    }
    {
        SCOPED_TRACE("combine children: layers with objects of their own go, instances of this one stay");
        ClearTree();
        VoxTreeBranch *A = AddBall(&RootVTree, "A", {0, 0, 0}, 5);
        VoxTreeBranch *A1 = AddBall(A, "A1", {20, 0, 0}, 5);
        // At the owner's place: the copy becomes the current owner of the object it shares.
        VoxTreeBranch *Copy = A->Clone(false, A, true, false, cMat4::Identity, false);
        ASSERT_NE(Copy, nullptr);
        // The copy must share A's object for the last check to mean anything: it is a child
        // without a shape of its own to combine.
        ASSERT_EQ(Copy->Vob, A->Vob);
        A->CombineChildren();
        EXPECT_TRUE(In(A, {20, 0, 0}));
        EXPECT_TRUE(A1->DestroyState);
        EXPECT_FALSE(Copy->DestroyState);
    }
}
