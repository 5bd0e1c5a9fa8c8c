// The voxel frame on a recording render backend: which display-mesh groups each pass draws,
// into which target and with which culling, what the frame leaves in the incremental state,
// the colours and the render box, and the voxel room's frame routine around it.
#include "tests/app/MC/VoxTreeScene.h"

#include "app/MC/voxel/VORenderQueue.h"
#include "app/MC/render/VoxFrameRender.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/voxel/VoxelPickServices.h"
#include "app/MC/voxel/VoxShaderParams.h"
#include "app/MC/tools/VoxelSculptTool.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/render/IRenderSystem.h"
#include "app/render/Mesh.h"
#include "app/render/RenderSystem.h"
#include "app/tools/GeneralPen.h"
#include "app/ui/BaseWidget.h"
#include "app/ui/KeyState.h"
#include "comms/platform/cInput.h"
#include "comms/platform/cLog.h"
#include "comms/render/cRender.h"
#include "comms/render/cVertex.h"
#include "comms/render/cViewer.h"
#include "tests/comms/render/RecordingStub.h"

#include <map>
#include <string>
#include <vector>

using comms::cMat4;
using comms::cVec3;
using comms::cVec4;
using Plain = comms::cVertex::PositionNormal;

namespace {

// Every buffer draw with the vertex buffer, culling and render target it went to.
class FrameStub : public RecordingStub {
public:
    // The state is copied at the moment of the draw, so a later change of buffer, culling or
    // target does not alter what was recorded.
    struct Draw {
        int VB, Cull, Target;
    };
    std::vector<Draw> Draws;
    std::vector<std::pair<int, int>> TargetsMade; // width, height
    // A target of -1 means that no render target is set, so the draw goes to the screen.
    int CurVB = -1, CurCull = 0, CurTarget = -1;
    // The two counters start apart from each other and from the back-buffer ids 90 and 91 that
    // Incremental sets, so an id in a record tells what it belongs to.
    int Buffers = 100, Targets = 30;
    // A position and a normal are six floats, 24 bytes. Formats other than the two named here
    // report 16.
    int GetVertexSize(int f) override {
        return f == Plain::FormatID ? 24 : f == comms::cVertex::PositionColoredTextured2::FormatID ? 32 : 16;
    }
    int AddVertexBuffer(const void *, int) override { return Buffers++; }
    int AddIndexBuffer(const void *, int, int) override { return Buffers++; }
    void SetVertexBuffer(int id, intptr_t) override { CurVB = id; }
    void SetCullMode(comms::cCullMode::Enum m) override { CurCull = int(m); }
    // Only the first target of a set is kept, and a call with none goes back to -1.
    void SetRenderTargets(const int *t, int n, int, const int *) override { CurTarget = n > 0 ? t[0] : -1; }
    void DrawIndexed(comms::cTopology::Enum, int, int) override { Draws.push_back({CurVB, CurCull, CurTarget}); }
    // Colour targets are logged with their size. Depth targets take ids from the same counter but
    // are not logged, so TargetsMade has no entry for them.
    int AddRenderTarget(int w, int h, comms::cFormat::Enum, int, bool, int) override {
        TargetsMade.push_back({w, h});
        return Targets++;
    }
    int AddRenderDepth(int, comms::cFormat::Enum) override { return Targets++; }
    int GetTextureWidth(int) override { return 1024; }
    int GetTextureHeight(int) override { return 1024; }
    // -2 accepts draws into any target; -1 could not serve for that, as it already stands for the
    // screen.
    int DrawsOf(int VB, int Target = -2) const {
        int n = 0;
        for (const Draw &d : Draws) {
            n += d.VB == VB && (Target == -2 || d.Target == Target);
        }
        return n;
    }
};

// A group record with a one-triangle mesh at group (gx, 0, 0) with that screen rectangle.
MCMeshInCell *AddGroup(VolumeObject &o, int gx, Rct r) {
    // The mesh is filled before unlock, and it has no vertex buffer until a frame has uploaded it.
    // A test therefore renders once before it looks up a group by its buffer.
    StaticMesh *m = new StaticMesh;
    m->create(3, 3, Plain::FormatID);
    Plain *v = reinterpret_cast<Plain *>(m->getVertexData());
    v[0] = {{0, 0, 0}, {0, 0, 1}};
    v[1] = {{1, 0, 0}, {0, 0, 1}};
    v[2] = {{0, 1, 0}, {0, 0, 1}};
    uint16_t *i = m->getIndices();
    i[0] = 0, i[1] = 1, i[2] = 2;
    m->setNVert(3);
    m->setNInd(3);
    m->unlock();
    MCMeshInCell c;
    c.Mesh = m;
    c.ScreenRect = r;
    c.Box = {{0, 0, 0}, {1, 1, 1}};
    // The current stamp marks the rectangle as fresh, so a frame keeps r instead of working out
    // its own. Once RenderStamp moves on, that protection ends.
    c.RectStamp = VolumeObject::RenderStamp;
    return o.GroupMeshes.add(VolumeObject::Key(gx, 0, 0), c);
}

int VB(const MCMeshInCell *g) { return static_cast<StaticMesh *>(g->Mesh)->GetVB(); }

// At file scope because the key hook is a plain function pointer, which a capturing lambda cannot
// become. Holds virtual-key codes; a change takes effect with the next cInput::Acquire.
std::vector<int> HeldKeys;

class VoxFrameCases : public VoxTreeScene {
protected:
    void SetUp() override {
        VoxTreeScene::SetUp();
        comms::cLog::Init();
        // The stub has to be the instance before Init and before a mesh is uploaded, as its ids
        // are what the tests compare.
        comms::cRender::SetInstance(&Stub);
        ASSERT_TRUE(comms::cRender::Init(nullptr, 0));
        View.SetLookAtViewProjection({0, 0, 300}, {0, 0, 0}, 60, comms::cRect(0, 0, 1024, 768), 1, 1000);
        comms::cRender::SetViewer(&View);
        InitVP = {0, 0, 1024, 768};
        VolumeObject::Incremental = VolumeObject::WholeDirty = false;
        // Empty by its negative size: it starts at 10000 and ends at -10000, so it overlaps no
        // group on screen. Tests recognise this state by w being below zero.
        VolumeObject::DirtRect = {10000, 10000, -20000, -20000};
        VolumeObject::BackBufferTextureID = VolumeObject::BackBufferDepthID = -1;
        VoxelSculptTool::SkipRendering = VoxelSculptTool::Highlight = false;
        VoxelSculptTool::ShadersState = 0;
        // These globals are kept before they are replaced below; TearDown puts them back.
        KeptPen = GeneralPen::Color;
        KeptActive = comms::cInput_Platform::IsWindowActive;
        KeptKey = comms::cInput_Platform::IsPlatformKeyDown;
        InitWinCodes();
        HeldKeys.clear();
        comms::cInput_Platform::IsWindowActive = [] { return true; };
        // The question comes in platform codes while HeldKeys has virtual-key codes, so each held
        // key is translated before the comparison.
        comms::cInput_Platform::IsPlatformKeyDown = [](int Code) {
            for (int vk : HeldKeys) {
                if (comms::cInput::ToPlatformCode(GetCodeByVK(vk)) == Code) {
                    return true;
                }
            }
            return false;
        };
        comms::cInput::Acquire();
    }
    void TearDown() override {
        HeldKeys.clear();
        // Acquired with no key held while the test's hooks are still in place, so that no key
        // stays down for the next test.
        comms::cInput::Acquire();
        comms::cInput_Platform::IsWindowActive = KeptActive;
        comms::cInput_Platform::IsPlatformKeyDown = KeptKey;
        GeneralPen::Color = KeptPen;
        VoxTreeScene::TearDown(); // the objects free their meshes under this backend
        // The textures are deleted while the backend that made them is still set. Their ids are
        // then cleared, because another stub would hand out the same numbers again.
        DeleteTempTextures();
        DepthTexureID = ShadowTextureID = -1;
        DTexX = DTexY = 0;
        ShdTransform = cMat4::Identity;
        prevr = -1;
        // The tests see ActivateMCubes set 0, 1 and 3. As 7 is none of these, the next such call
        // has a change to make.
        VoxelSculptTool::ShadersState = 7;
        VolumeObject::Incremental = VolumeObject::WholeDirty = false;
        VolumeObject::DirtRect = {10000, 10000, -20000, -20000};
        comms::s_RsPoly2D.Clear();
        comms::s_RsPoly3D.Clear();
        comms::s_RsLines3D.Clear();
        // View is a member of this fixture, so the renderer must let go of it before it is
        // destroyed. The instance is cleared last, as Free still needs it.
        comms::cRender::SetViewer(nullptr);
        comms::cRender::Free(false);
        comms::cRender::SetInstance(nullptr);
    }
    VoxTreeBranch *Layer(const char *Name) {
        VoxTreeBranch *b = RootVTree.Add(Name, false, &cMat4::Identity);
        // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value.
        EXPECT_NE(b, nullptr);
        return b;
    }
    // Emptying Draws first makes the counts those of one frame. The frame is started through the
    // current object but draws the other layers as well, so one call is enough for the whole
    // scene.
    void Frame() {
        Stub.Draws.clear();
        ASSERT_NE(CurVObj, nullptr);
        CurVObj->Render(false, false);
    }
    // A frame empties the dirty rectangle and WholeDirty at its end, so a test calls this again
    // before each frame that needs something to draw.
    void Incremental(Rct Dirt) {
        VolumeObject::BackBufferTextureID = 90;
        VolumeObject::BackBufferDepthID = 91;
        VolumeObject::Incremental = true;
        VolumeObject::WholeDirty = false;
        VolumeObject::DirtRect = Dirt;
    }
    FrameStub Stub;
    comms::cViewer View;
    cVec4 KeptPen;
    bool (*KeptActive)() = nullptr;
    bool (*KeptKey)(int) = nullptr;
};

} // namespace

TEST_F(VoxFrameCases, SkipRenderingDrawsAndChangesNothing) {
    VoxTreeBranch *a = Layer("A");
    AddGroup(*a->Vob, 0, {0, 0, 100, 100});
    VoxTreeBranch *Doomed = Layer("B");
    SetDestroyState(Doomed);
    AssignVO(a->Vob);
    VoxelSculptTool::SkipRendering = true;
    VolumeObject::WholeDirty = true;
    // Recognisable values: a frame that ran would leave an empty rectangle and a cleared
    // WholeDirty instead.
    VolumeObject::DirtRect = {5, 6, 7, 8};
    Frame();
    EXPECT_TRUE(Stub.Draws.empty());
    EXPECT_TRUE(VolumeObject::WholeDirty);
    EXPECT_EQ(VolumeObject::DirtRect.x, 5.0f);
    EXPECT_EQ(RootVTree.ChildObjects.Count(), 2) << "the marked layer stays";
    VoxelSculptTool::SkipRendering = false;
}

TEST_F(VoxFrameCases, HidingALayerMakesEveryRectangleStale) {
    VoxTreeBranch *a = Layer("A");
    VoxTreeBranch *b = Layer("B");
    MCMeshInCell *ga = AddGroup(*a->Vob, 0, {0, 0, 10, 10});
    MCMeshInCell *gb = AddGroup(*b->Vob, 1, {0, 0, 10, 10});
    AssignVO(a->Vob);
    Frame();
    // Taken after a frame has seen both layers, so the next change of the stamp can only come from
    // the hidden one.
    const uint16_t Stamp = VolumeObject::RenderStamp;
    b->Visible = false;
    Incremental({10000, 10000, -20000, -20000});
    Frame();
    // The cast matters when the stamp is 65535: it wraps to 0, while the plain sum would be 65536
    // and never match.
    EXPECT_EQ(VolumeObject::RenderStamp, uint16_t(Stamp + 1)) << "moved by the new entry count";
    EXPECT_EQ(ga->RectStamp, VolumeObject::RenderStamp) << "refreshed in the incremental frame";
    EXPECT_NE(gb->RectStamp, VolumeObject::RenderStamp) << "not listed, not refreshed";
    Frame();
    EXPECT_EQ(VolumeObject::RenderStamp, uint16_t(Stamp + 1)) << "the same set keeps the stamp";
}

TEST_F(VoxFrameCases, IncrementalFramesDrawTheGroupsUnderTheDirtyRectangle) {
    VoxTreeBranch *a = Layer("A");
    // Rectangles are x, y, width and height: the first covers 0 to 100, the second 300 to 350. A
    // dirty rectangle starting at 350 only touches the second, and touching counts as overlap.
    MCMeshInCell *g1 = AddGroup(*a->Vob, 0, {0, 0, 100, 100});
    MCMeshInCell *g2 = AddGroup(*a->Vob, 1, {300, 300, 50, 50});
    // A rectangle of no size is passed over by the dirty test, even though its corner lies in
    // view; only a wholly dirty view draws it.
    MCMeshInCell *Off = AddGroup(*a->Vob, 2, {0, 0, 0, 0}); // not on screen
    AssignVO(a->Vob);
    Frame(); // uploads the meshes, so that each has its buffer
    for (MCMeshInCell *g : {g1, g2, Off}) {
        g->RectStamp = VolumeObject::RenderStamp; // fresh: the frames keep the rectangles above
    }
    const struct {
        const char *Why;
        Rct Dirt;
        bool Whole;
        int n1, n2, nOff;
    } Rows[] = {
        {"empty rectangle: nothing", {10000, 10000, -20000, -20000}, false, 0, 0, 0},
        {"over the first group", {50, 50, 10, 10}, false, 1, 0, 0},
        {"touching the second's edge", {350, 350, 5, 5}, false, 0, 1, 0},
        {"whole view dirty: all", {10000, 10000, -20000, -20000}, true, 1, 1, 1},
    };
    for (const auto &r : Rows) {
        Incremental(r.Dirt);
        VolumeObject::WholeDirty = r.Whole;
        Frame();
        EXPECT_EQ(Stub.DrawsOf(VB(g1)), r.n1) << r.Why;
        EXPECT_EQ(Stub.DrawsOf(VB(g2)), r.n2) << r.Why;
        EXPECT_EQ(Stub.DrawsOf(VB(Off)), r.nOff) << r.Why;
        EXPECT_EQ(VolumeObject::DirtRect.w, -20000.0f) << "emptied at the end";
        EXPECT_FALSE(VolumeObject::WholeDirty);
    }
}

TEST_F(VoxFrameCases, MirroredInstanceIsDrawnWithFrontFacesCulled) {
    VoxTreeBranch *a = Layer("A");
    MCMeshInCell *ga = AddGroup(*a->Vob, 0, {0, 0, 10, 10});
    VoxTreeBranch *m = Layer("Mirror");
    // The instance shares the object of layer A, so the same vertex buffer is drawn twice and the
    // two draws differ by their culling.
    m->Vob = a->Vob;
    m->Instance = true;
    m->Tr = cMat4::Scaling(-1, 1, 1);
    // A scaling by -1 is its own inverse. It also reverses the winding of the triangles, which is
    // why the other side has to be culled.
    m->InvTr = m->Tr;
    VoxTreeBranch *b = Layer("B");
    MCMeshInCell *gb = AddGroup(*b->Vob, 0, {0, 0, 10, 10});
    AssignVO(b->Vob);
    Frame();
    // Guards the indexing below. The draws come in layer order, and the third shows that the
    // culling is set back after the mirrored entry.
    ASSERT_EQ(Stub.Draws.size(), 3u);
    EXPECT_EQ(Stub.Draws[0].VB, VB(ga));
    EXPECT_EQ(Stub.Draws[0].Cull, int(comms::cCullMode::Back));
    EXPECT_EQ(Stub.Draws[1].VB, VB(ga));
    EXPECT_EQ(Stub.Draws[1].Cull, int(comms::cCullMode::Front)) << "the mirrored instance";
    EXPECT_EQ(Stub.Draws[2].VB, VB(gb));
    EXPECT_EQ(Stub.Draws[2].Cull, int(comms::cCullMode::Back)) << "the next entry";
}

TEST_F(VoxFrameCases, TheCurrentObjectTakesThePenColour) {
    VoxTreeBranch *a = Layer("A");
    VoxTreeBranch *b = Layer("B");
    // Set beforehand so that a frame which gave the pen's colour to more than the current object
    // would be noticed.
    b->Vob->Color = 0xFF102030u;
    AssignVO(a->Vob);
    GeneralPen::Color = cVec4(1, 0, 0, 1);
    Frame();
    EXPECT_EQ(a->Vob->Color, 0xFF0000FFu) << "x into the lowest byte";
    EXPECT_EQ(b->Vob->Color, 0xFF102030u) << "an object with a colour keeps it";
    AssignVO(b->Vob);
    // z goes into the third byte and w into the highest, so blue becomes 0xFFFF0000.
    GeneralPen::Color = cVec4(0, 0, 1, 1);
    Frame();
    EXPECT_EQ(b->Vob->Color, 0xFFFF0000u);
    EXPECT_EQ(a->Vob->Color, 0xFF0000FFu) << "the previous one keeps its own";
    EXPECT_EQ(GeneralPen::Color, cVec4(0, 0, 1, 1)) << "the pen is put back";
}

TEST_F(VoxFrameCases, RenderBoxSpansTheDrawnGroups) {
    VoxTreeBranch *a = Layer("A");
    AssignVO(a->Vob);
    // Left over from an earlier state on purpose: a frame without groups has to reset the box, not
    // keep it.
    a->Vob->RenderBox = {{1, 2, 3}, {4, 5, 6}};
    Frame();
    EXPECT_EQ(a->Vob->RenderBox.Min, cVec3(0, 0, 0));
    EXPECT_EQ(a->Vob->RenderBox.Max, cVec3(0, 0, 0)) << "no group drawn";
    AddGroup(*a->Vob, 0, {0, 0, 10, 10});
    AddGroup(*a->Vob, 2, {0, 0, 10, 10});
    Frame();
    // E is the edge of a group. The centres of groups 0 and 2 lie at 0.5 E and 2.5 E; half a group
    // more on each side gives 0 to 3 E, with the missing group 1 inside the span.
    const float E = float(a->Vob->DirtyGroupSize * a->Vob->CellSize);
    EXPECT_EQ(a->Vob->RenderBox.Min, cVec3(0, 0, 0));
    EXPECT_EQ(a->Vob->RenderBox.Max, cVec3(3 * E, E, E)) << "centres widened by half a group";
    EXPECT_EQ(NumRendTri, 2);
    EXPECT_EQ(CurrObjTris, 2);
}

TEST_F(VoxFrameCases, HiddenObjectWritesDepthAndShadowOnly) {
    VoxTreeBranch *a = Layer("A");
    MCMeshInCell *g = AddGroup(*a->Vob, 0, {0, 0, 10, 10});
    a->Vob->ShowObject = false;
    // The sampler asks for the depth pass and state 1 below turns on the shadows, so both passes
    // have a reason to run for an object that is not shown.
    a->Vob->Shader.HasDepthSampler = true;
    VoxelSculptTool::ShadersState = 1;
    AssignVO(a->Vob);
    Frame();
    // The ids must be valid before they serve as a filter: with -1 the counts below would be those
    // of the screen.
    ASSERT_NE(DepthTexureID, -1);
    ASSERT_NE(ShadowTextureID, -1);
    EXPECT_EQ(Stub.DrawsOf(VB(g), DepthTexureID), 1);
    EXPECT_EQ(Stub.DrawsOf(VB(g), ShadowTextureID), 1);
    EXPECT_EQ(Stub.DrawsOf(VB(g), -1), 0) << "not coloured";
}

TEST_F(VoxFrameCases, DepthTargetFollowsTheViewportAndTheShadowMapStays) {
    VoxTreeBranch *a = Layer("A");
    AddGroup(*a->Vob, 0, {0, 0, 10, 10});
    a->Vob->Shader.HasDepthSampler = true;
    AssignVO(a->Vob);
    Frame();
    EXPECT_EQ(DTexX, 1024);
    EXPECT_EQ(DTexY, 768);
    EXPECT_EQ(ShadowTextureID, -1) << "shadows off: no map";
    EXPECT_TRUE(cMat4::Equals(ShdTransform, cMat4::Identity, 0)) << "shadows off leave ShdTransform";
    VoxelSculptTool::ShadersState = 1;
    Frame();
    const int Map = ShadowTextureID, Depth = DepthTexureID;
    // Only the viewport changes between the second frame and the third, so a new depth target is
    // due to the size alone.
    InitVP = {0, 0, 800, 600};
    Frame();
    EXPECT_EQ(DTexX, 800);
    EXPECT_EQ(DTexY, 600);
    EXPECT_NE(DepthTexureID, Depth) << "remade at the new size";
    EXPECT_EQ(ShadowTextureID, Map);
    // Frame clears the draws but not TargetsMade, so this count covers all three frames.
    int Maps = 0;
    for (const auto &t : Stub.TargetsMade) {
        Maps += t.first == ShadowMapSide && t.second == ShadowMapSide;
    }
    EXPECT_EQ(Maps, 1) << "the 2048 x 2048 map is made once";
    EXPECT_EQ(Stub.TargetsMade.back(), std::make_pair(800, 600));
}

TEST_F(VoxFrameCases, DestroyedLayerOfTheCurrentObjectGoesDuringItsOwnFrame) {
    VoxTreeBranch *a = Layer("A");
    AddGroup(*a->Vob, 0, {0, 0, 10, 10});
    VoxTreeBranch *b = Layer("B");
    AddGroup(*b->Vob, 0, {0, 0, 10, 10});
    AssignVO(a->Vob);
    // The frame runs as a method of the very object that is destroyed in it, so after the removal
    // it may no longer touch its own members.
    SetDestroyState(a);
    Frame(); // the sanitizers watch the rest of the frame
    EXPECT_EQ(CurVObj, nullptr);
    EXPECT_EQ(RootVTree.ChildObjects.Count(), 1);
    EXPECT_EQ(Stub.Draws.size(), 1u) << "the other layer is drawn";
}

// ---- the voxel room's frame routine

TEST_F(VoxFrameCases, ShaderStateSwitchesOncePerChange) {
    Layer("A");
    VoxTreeBranch *b = Layer("B");
    VoxTreeBranch *i = Layer("I");
    i->Vob = b->Vob;
    i->Instance = true;
    // Counts the shader lookups by the start of the recorded call; rfind with position 0 can match
    // there and nowhere else.
    const auto Assigns = [&] {
        int n = 0;
        for (const std::string &c : Stub.Calls) {
            n += c.rfind("GetShaderID mcubes", 0) == 0 || c.rfind("GetShaderID Custom/Default/mcubes", 0) == 0;
        }
        return n;
    };
    // A state that matches none of the requests, so the first call has to switch. The first
    // argument contributes 1 and the second 2: true, true gives 3.
    VoxelSculptTool::ShadersState = 7;
    VoxelSculptTool::ActivateMCubes(true, false);
    EXPECT_EQ(VoxelSculptTool::ShadersState, 1);
    Stub.Calls.clear();
    VoxelSculptTool::ActivateMCubes(true, false);
    EXPECT_EQ(Assigns(), 0) << "the same state again switches nothing";
    VoxelSculptTool::ActivateMCubes(false, false);
    EXPECT_EQ(VoxelSculptTool::ShadersState, 0);
    // Two objects but three entries, A, B and the instance I, which shares the object of B. More
    // lookups than that are allowed.
    EXPECT_GE(Assigns(), 3) << "once per queue entry (the instance's object too)";
    VoxelSculptTool::ActivateMCubes(true, true);
    EXPECT_EQ(VoxelSculptTool::ShadersState, 3);
}

TEST_F(VoxFrameCases, EmptySceneWithTheToolActiveGetsOneLayer) {
    m_VoxelSculptTool.Active = true;
    TestMCubes();
    EXPECT_EQ(RootVTree.ChildObjects.Count(), 1);
    EXPECT_EQ(VTree.Count(), 1);
    EXPECT_NE(CurVObj, nullptr);
    // The first call has filled the scene, so a second one with the tool still active must not add
    // another layer.
    TestMCubes();
    EXPECT_EQ(RootVTree.ChildObjects.Count(), 1) << "only while the scene is empty";
    m_VoxelSculptTool.Active = false;
}

TEST_F(VoxFrameCases, F4DrawsNoObjectButTheRestRuns) {
    VoxTreeBranch *a = Layer("A");
    AddGroup(*a->Vob, 0, {0, 0, 10, 10});
    AssignVO(a->Vob);
    // The round without the key comes first and shows that the group is drawn at all, so the empty
    // list in the second round is due to F4.
    for (const bool F4 : {false, true}) {
        HeldKeys = F4 ? std::vector<int>{0x73} : std::vector<int>{};
        comms::cInput::Acquire();
        // Set anew in both rounds, because the finished operation brings it back to 0.
        a->Vob->BackupCount = 1;
        LastUsedVO = a->Vob;
        Widgets::lPressed = false;
        Stub.Draws.clear();
        TestMCubes();
        EXPECT_EQ(Stub.Draws.empty(), F4) << F4;
        EXPECT_EQ(a->Vob->BackupCount, 0) << "the finished operation is dropped, F4 or not";
    }
}

TEST_F(VoxFrameCases, AnOperationIsDroppedOnlyOnceTheButtonIsUp) {
    VoxTreeBranch *a = Layer("A");
    AssignVO(a->Vob);
    a->Vob->BackupCount = 1;
    Widgets::lPressed = true;
    // The same count survives a call with the button down and is dropped by the next call with the
    // button up, so the button alone decides.
    TestMCubes();
    EXPECT_EQ(a->Vob->BackupCount, 1) << "the stroke still runs";
    Widgets::lPressed = false;
    TestMCubes();
    EXPECT_EQ(a->Vob->BackupCount, 0);
}

TEST_F(VoxFrameCases, TransposeLineUnlessCustom) {
    VoxTreeBranch *a = Layer("A");
    AssignVO(a->Vob);
    const int KeptMode = VoxelSculptTool::CurrentMode, KeptActivated = VoxelSculptTool::Activated;
    VoxelSculptTool::Activated = 1;
    VoxelSculptTool::CurrentMode = 16;
    VoxelSculptTool::TransposeStage = 1;
    PMS.LastPick.Point = cVec3(5, 6, 7);
    for (const int Kind : {3, 0}) {
        VoxelSculptTool::TRN_MODE = Kind;
        // Reset in both rounds, so that the point found afterwards tells whether DrawMesh copied
        // the pick: kind 3 leaves the zero, kind 0 takes 5, 6, 7.
        VoxelSculptTool::TransposePt2 = cVec3(0, 0, 0);
        m_VoxelSculptTool.DrawMesh();
        EXPECT_EQ(VoxelSculptTool::TransposePt2, Kind == 3 ? cVec3(0, 0, 0) : cVec3(5, 6, 7)) << Kind;
    }
    // These are statics that outlive the fixture, and its TearDown does not restore them, so the
    // test does it here.
    VoxelSculptTool::TransposeStage = 0;
    VoxelSculptTool::TRN_MODE = 0;
    VoxelSculptTool::CurrentMode = KeptMode;
    VoxelSculptTool::Activated = KeptActivated;
}

TEST_F(VoxFrameCases, ShiftNeitherDrawsNorMarksThePlane) {
    VoxTreeBranch *a = Layer("A");
    AssignVO(a->Vob);
    const int KeptMode = VoxelSculptTool::CurrentMode;
    VoxelSculptTool::CurrentMode = 9; // draws on a plane
    // The tool answers whether the pick draws on a plane, as the program installs it.
    cVoxelPick_Services::DrawOnPlane = [] { return m_VoxelSculptTool.DrawOnPlane(); };
    vo_FirstDir = cVec3(0, 0, 1);
    PMS.LastPick.Point = cVec3(100, 100, 0);
    for (const bool Shift : {true, false}) {
        // 16 is the virtual-key code of Shift.
        HeldKeys = Shift ? std::vector<int>{16} : std::vector<int>{};
        comms::cInput::Acquire();
        // Emptied in both rounds. A width still below zero afterwards means that nothing was
        // marked; without Shift the plane must have widened the rectangle.
        VolumeObject::DirtRect = {10000, 10000, -20000, -20000};
        a->Vob->DrawPickPlane(true);
        EXPECT_EQ(VolumeObject::DirtRect.w < 0, Shift) << Shift;
    }
    VoxelSculptTool::CurrentMode = KeptMode;
}
