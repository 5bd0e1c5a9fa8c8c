// The voxel tool's end-of-frame gizmo work and transpose selections on a small layer tree: which
// layers a box gizmo turn moves, the symmetry sides of a transpose, the selection calls of the
// custom and object transposes and of a button release, and the undo steps the changes take.
#include "app/MC/tools/GizmoEdits.h"
#include "app/MC/voxel/SurfaceKernels.h"
#include "app/MC/tools/VoxelSculptTool.h"
#include "app/MC/voxel/VoxelServices.h"
#include "app/MC/tools/VoxelToolKeys.h"
#include "app/paintmesh/PickServices.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/SurfaceModificator.h"
#include "app/ui/BaseWidget.h"
#include "tests/app/MC/VoxTreeScene.h"

#include <gtest/gtest.h>

#include <vector>

using comms::cMat4;
using comms::cVec3;

namespace {

using T = VoxelSculptTool;

// The arguments of one selection request, kept by the fake SegSelection so that tests can check
// which points and profile were asked for.
struct SelectionCall {
    cVec3 P1, P2, Dir;
    int Profile, Combine;
};
std::vector<SelectionCall> Calls;
int Drops = 0;

bool Same(const cMat4 &a, const cMat4 &b) { return cMat4::Equals(a, b, 1e-5f); }
bool Near(const cVec3 &a, const cVec3 &b) { return (a - b).Length() < 1e-4f; }

// Runs the end-of-frame gizmo work on a small layer tree with the undo and selection hooks
// replaced by recorders. Tests set the gizmo, mode or pick state, call VoxGizmoFrameEnd or a
// button handler, and then check the layers, Drops and Calls.
class GizmoEdits : public VoxTreeScene {
protected:
    void SetUp() override {
        VoxTreeScene::SetUp();
        InstallGizmoEdits();
        Calls.clear();
        Drops = 0;
        cGizmoEdit_Ops::DropUndo = [] { Drops++; };
        // Records the request and leaves the picked pool untouched, so the selection counts as
        // empty. The fixed result (1, 2, 3) can be recognised wherever the tool stores the
        // returned centre.
        cGizmoEdit_Ops::SegSelection = [](VolumeObject *, cVec3 P1, cVec3 P2, cVec3 Dir, PickedPool &, cMat4 &,
                                          int Profile, int Combine) {
            Calls.push_back({P1, P2, Dir, Profile, Combine});
            return cVec3(1, 2, 3);
        };
        // Drops the gizmo remembered from an earlier frame, so a test's first change is measured
        // from the identity.
        VoxResetGizmoFrame();
        Tool.SHandler.InitTransform();
        Tool.SHandler.Changed = false;
        Tool.SHandler.Active = false;
        Tool.CHandler.Placer.Transform3 = cMat4::Identity;
        Tool.CHandler.Placer.SizedByUser = false;
        Tool.CHandler.ResetSpaceRequest = false;
        Tool.CHandler.CenterRequest = 0;
        // The order matters: TearDown reads these values back by index, 0 to 4.
        Saved = {T::CurrentMode, T::TRN_MODE, T::TransposeStage, GeneralPen::SymmetryMask, GeneralPen::SelectionMode};
        GeneralPen::SelectionMode = 0;
        Widgets::lPressed = false;
        PMS.LastPick.Hit = false;
    }
    void TearDown() override {
        T::CurrentMode = Saved[0], T::TRN_MODE = Saved[1], T::TransposeStage = Saved[2];
        GeneralPen::SymmetryMask = Saved[3], GeneralPen::SelectionMode = Saved[4];
        Widgets::lPressed = false;
        PMS.LastPick.Hit = false;
        cGizmoEdit_Ops::ResetAll();
        cVoxKey_Ops::ResetAll();
        cPick_Services::ViewDir = SavedView;
        VoxResetGizmoFrame();
        VoxTreeScene::TearDown();
    }
    VoxTreeBranch *Layer(VoxTreeBranch &Parent, const char *Name) {
        VoxTreeBranch *b = Parent.Add(Name, false, &cMat4::Identity);
        EXPECT_NE(b, nullptr);
        return b;
    }
    VoxelSculptTool &Tool = m_VoxelSculptTool;
    std::vector<int> Saved;
    // Taken when the fixture is constructed, before a test can replace the hook, so TearDown puts
    // the original back.
    cVec3 (*SavedView)() = cPick_Services::ViewDir;
};

TEST_F(GizmoEdits, TurningTheBoxGizmoMovesTheLayerAndItsVisibleSubLayersOnly) {
    VoxTreeBranch *A = Layer(RootVTree, "A");
    VoxTreeBranch *Shown = Layer(*A, "Shown"), *Hidden = Layer(*A, "Hidden"), *Inst = Layer(*A, "Instance");
    VoxTreeBranch *Other = Layer(RootVTree, "Other");
    Hidden->Visible = false;
    Inst->Instance = true;
    AssignVO(A->Vob);
    T::CurrentMode = 21;
    const cMat4 G = cMat4::RotationAt({5, 0, 0}, cVec3::AxisZ, 30) * cMat4::Translation(0, 4, 0);
    Tool.CHandler.Placer.Transform3 = G;
    // Marks the change as entered by the user rather than dragged. The frame end uses the flag up
    // and takes one undo step for it.
    Tool.CHandler.Placer.SizedByUser = true;
    VoxGizmoFrameEnd();
    // Layer says whether the branch's own matrix should become G, Object whether its volume's
    // should; only the instance differs in the two. The layers start at the identity, so a change
    // by G leaves exactly G.
    struct Row {
        VoxTreeBranch *b;
        bool Layer, Object;
        const char *Why;
    } Rows[] = {
        {A, true, true, "the current layer"},
        {Shown, true, true, "a visible sub-layer"},
        {Hidden, false, false, "a hidden sub-layer"},
        {Inst, true, false, "an instance keeps its object's transform"},
        {Other, false, false, "a layer outside"},
    };
    for (const Row &r : Rows) {
        EXPECT_EQ(Same(r.b->Tr, G), r.Layer) << r.Why;
        EXPECT_EQ(Same(r.b->Vob->Transform, G), r.Object) << r.Why;
        // Tr and InvTr are stored separately, so a change to one without the other would show
        // here.
        EXPECT_TRUE(Same(r.b->Tr * r.b->InvTr, cMat4::Identity)) << r.Why;
    }
    EXPECT_EQ(Drops, 1) << "the entered change takes one undo step";
    EXPECT_FALSE(Tool.CHandler.Placer.SizedByUser);
    // The next frames hold the same gizmo: nothing moves again.
    VoxGizmoFrameEnd();
    EXPECT_TRUE(Same(A->Tr, G));
    EXPECT_EQ(Drops, 1);
}

TEST_F(GizmoEdits, ALayerChangeThroughASingularMatrixIsNotApplied) {
    VoxTreeBranch *A = Layer(RootVTree, "A");
    AssignVO(A->Vob);
    T::CurrentMode = 22;
    const cMat4 Flat = cMat4::Scaling(1, 0, 1), Move = cMat4::Translation(3, 0, 0);
    // A gizmo that flattens the layer, then a move from the flattened gizmo.
    for (const cMat4 &G : {Flat, Move}) {
        Tool.CHandler.Placer.Transform3 = G;
        Tool.CHandler.Placer.SizedByUser = true;
        VoxGizmoFrameEnd();
        EXPECT_TRUE(Same(A->Tr, cMat4::Identity));
        EXPECT_TRUE(Same(A->Vob->Transform, cMat4::Identity));
    }
    // From an invertible gizmo again the change applies.
    Tool.CHandler.Placer.Transform3 = Move * Move;
    Tool.CHandler.Placer.SizedByUser = true;
    VoxGizmoFrameEnd();
    EXPECT_TRUE(Same(A->Tr, Move)) << "the change since the previous frame's gizmo";
}

TEST_F(GizmoEdits, AWidgetDragAppliesWithoutAnUndoStepOfItsOwn) {
    VoxTreeBranch *A = Layer(RootVTree, "A");
    AssignVO(A->Vob);
    T::CurrentMode = 21;
    Tool.SHandler.Changed = true;  // a gizmo widget is hot
    // SizedByUser stays false, so this counts as a drag: the move must reach the layer while
    // DropUndo is not called, or a long drag would take a step in each frame.
    Tool.CHandler.Placer.Transform3 = cMat4::Translation(0, 0, 7);
    VoxGizmoFrameEnd();
    EXPECT_TRUE(Same(A->Tr, cMat4::Translation(0, 0, 7)));
    EXPECT_EQ(Drops, 0);
    Tool.SHandler.Changed = false;
}

TEST_F(GizmoEdits, TransposeSidesFollowTheSymmetryAxisAndTheSelectionCentre) {
    VoxTreeBranch *A = Layer(RootVTree, "A");
    AssignVO(A->Vob);
    T::CurrentMode = 16;
    GeneralPen::SymmCenter = cVec3(0, 0, 0);
    struct Row {
        int Mask;
        cVec3 Centre, First;
        int Count;
    } Rows[] = {
        {1, {-5, 0, 0}, {-1, 0, 0}, 2},
        {1, {5, 0, 0}, {1, 0, 0}, 2},
        {6, {0, 0, -2}, {0, 0, -1}, 2},
        {0, {-5, 0, 0}, {0, 0, 0}, 1},
    };
    for (const Row &r : Rows) {
        GeneralPen::SymmetryMask = r.Mask;
        T::TRN_Center = r.Centre;
        Tool.CHandler.Placer.SizedByUser = true;
        // Adding 1 keeps the shift non-zero for mask 0 too, so an identity matrix left in TrMat
        // cannot pass.
        Tool.SHandler.Transform = cMat4::Translation(0, float(r.Mask + 1), 0);
        VoxGizmoFrameEnd();
        ASSERT_EQ(TrNorm.Count(), r.Count) << r.Mask;
        EXPECT_TRUE(Near(TrNorm[0], r.First)) << r.Mask << " " << r.Centre.x;
        if (r.Count == 2) {
            EXPECT_TRUE(Near(TrNorm[1], -r.First));
        }
        EXPECT_TRUE(Same(TrMat[0], cMat4::Translation(0, float(r.Mask + 1), 0))) << "object space of the identity";
        EXPECT_TRUE(T::TRN_Changed);
    }
}

TEST_F(GizmoEdits, CustomAndObjectTransposesSelectAlongTheLineOrTheNormal) {
    VoxTreeBranch *A = Layer(RootVTree, "A");
    AssignVO(A->Vob);
    T::CurrentMode = 16;
    const cVec3 P(10, 0, 0), N(0, 0, 1), Earlier(4, 0, 0);
    struct Row {
        int Kind;
        cVec3 Previous, Far;
        int Profile;
        const char *Why;
    } Rows[] = {
        {3, P, P + N * 0.2f, 3, "a stroke that has not moved selects along the normal"},
        {3, Earlier, Earlier, 3, "a moving stroke selects back to its previous point"},
        {4, Earlier, P + N * 0.2f, 4, "the object transpose"},
    };
    for (const Row &r : Rows) {
        Calls.clear();
        T::TRN_MODE = r.Kind;
        // Stands for the stroke's point in the previous frame; whether it equals P decides between
        // the first two rows.
        T::TransposePt1 = r.Previous;
        PMS.LastPick.Hit = true;
        PMS.LastPick.Point = P;
        SurfaceModificator::LastNormal = N;
        Widgets::lPressed = true;
        VoxGizmoFrameEnd();
        ASSERT_EQ(Calls.size(), 1u) << r.Why;
        EXPECT_TRUE(Near(Calls[0].P1, P) && Near(Calls[0].P2, r.Far)) << r.Why;
        EXPECT_EQ(Calls[0].Profile, r.Profile) << r.Why;
        // The centre must be the value returned by the selection call, here the fake's fixed
        // point.
        EXPECT_TRUE(Near(T::TRN_Center, {1, 2, 3})) << r.Why;
        EXPECT_TRUE(Near(Tool.SHandler.Pivot1, P) && Near(Tool.SHandler.Pivot2, P + N * 40))
            << r.Why << ": an empty selection places the line gizmo on the normal";
    }
    // Not while the button is up, nor in another mode.
    Calls.clear();
    Widgets::lPressed = false;
    VoxGizmoFrameEnd();
    Widgets::lPressed = true;
    T::CurrentMode = 17;
    VoxGizmoFrameEnd();
    EXPECT_TRUE(Calls.empty());
}

TEST_F(GizmoEdits, AReleaseSelectsOverAValidPickAndOnlyEndsTheStageWithout) {
    VoxTreeBranch *A = Layer(RootVTree, "A");
    AssignVO(A->Vob);
    T::CurrentMode = 16;
    T::TRN_MODE = 0;
    // Looking along -Z leaves a stroke in x unchanged when it is seen from the view, which makes
    // the gizmo direction below easy to state.
    cPick_Services::ViewDir = [] { return cVec3(0, 0, -1); };
    const cVec3 Start(0, 0, 0), End(20, 0, 0);
    // Without a pick nothing but the stage changes.
    PMS.LastPick.Hit = true;
    PMS.LastPick.Point = Start;
    Tool.OnLMB_Down();
    EXPECT_EQ(T::TransposeStage, 1);
    // Read after the press, so the check after the first release covers the release alone.
    const int Counted = GlobalHNAdd;
    const cVec3 Centre = T::TRN_Center;
    // The pick is lost between press and release, as when the cursor leaves the model.
    PMS.LastPick.Hit = false;
    Tool.OnLMB_Up();
    EXPECT_EQ(T::TransposeStage, 0);
    EXPECT_TRUE(Calls.empty());
    EXPECT_EQ(GlobalHNAdd, Counted);
    EXPECT_TRUE(Near(T::TRN_Center, Centre));
    // Over a pick: one selection from the press to the release point.
    PMS.LastPick.Hit = true;
    Tool.OnLMB_Down();
    PMS.LastPick.Point = End;
    Tool.OnLMB_Up();
    ASSERT_EQ(Calls.size(), 1u);
    EXPECT_TRUE(Near(Calls[0].P1, Start) && Near(Calls[0].P2, End));
    EXPECT_EQ(Calls[0].Profile, 0);
    EXPECT_EQ(Calls[0].Combine, 0);
    // The aborted stroke added nothing, so the second press and release together account for the
    // single step.
    EXPECT_EQ(GlobalHNAdd, Counted + 1);
    EXPECT_EQ(T::TransposeStage, 0);
    EXPECT_TRUE(Near(Tool.SHandler.Pivot1, {1, 2, 3})) << "the gizmo sits on the selection";
    // Only the direction comes from the stroke: it is 20 long, while the gizmo line is 40.
    EXPECT_TRUE(Near(Tool.SHandler.Pivot2 - Tool.SHandler.Pivot1, {40, 0, 0}))
        << "along the stroke as the view sees it";
}

} // namespace

namespace {

// Starts true, so the final check fails if no fold ran, as well as if one ran with progress
// allowed.
bool ProgressDuringFold = true;
int Folds = 0;

TEST_F(GizmoEdits, ReleasingTheMoveBrushFoldsPendingEditsWithoutMergeProgress) {
    VoxTreeBranch *A = Layer(RootVTree, "A");
    AssignVO(A->Vob);
    T::CurrentMode = 17;
    Folds = 0;
    void (*Kept)(VolumeObject *, bool) = cVoxel_Services::ApplyMeshChange;
    // The hook is a plain function pointer, so the lambda reports through globals. It samples
    // AllowMergeProgress during the fold, because the flag is expected to be on again afterwards.
    cVoxel_Services::ApplyMeshChange = [](VolumeObject *, bool) {
        Folds++;
        ProgressDuringFold = T::AllowMergeProgress;
    };
    struct Row {
        bool Surface, Pending;
        int Folds;
    } Rows[] = {{false, true, 1}, {false, false, 0}, {true, true, 0}};
    for (const Row &r : Rows) {
        Folds = 0;
        A->Vob->SurfaceMode = r.Surface;
        A->Vob->SurfaceChangesPending = r.Pending;
        // Set again for each row, because a release that folds clears it.
        Widgets::lPressed = true;
        Tool.OnLMB_Up();
        EXPECT_EQ(Folds, r.Folds) << r.Surface << r.Pending;
        EXPECT_EQ(Widgets::lPressed, r.Folds == 0) << "the button is let go with the fold";
    }
    EXPECT_FALSE(ProgressDuringFold);
    // The flag is switched off only for the length of the fold and must be on again once the
    // release has finished.
    EXPECT_TRUE(T::AllowMergeProgress);
    A->Vob->SurfaceMode = false;
    A->Vob->SurfaceChangesPending = false;
    // Put back by hand, since the resets written in this fixture's TearDown cover cGizmoEdit_Ops,
    // cVoxKey_Ops and ViewDir, not this hook.
    cVoxel_Services::ApplyMeshChange = Kept;
}

} // namespace
