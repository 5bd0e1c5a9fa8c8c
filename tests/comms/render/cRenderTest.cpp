/*
 * Checks how the cRender facade tracks state, using a recording backend that notes down the calls
 * it receives as text lines instead of drawing. A test changes state through cRender, collects the
 * lines with Take and compares them in order, so both missing and surplus calls show up. The
 * facade keeps its state in statics shared by the whole process, which is why the fixture resets
 * them before a test and clears the stacks, viewer, frame flag and instance after it.
 */
#include "RecordingStub.h"

#include "comms/platform/cLog.h"
#include "comms/render/cViewer.h"

#include <gtest/gtest.h>

using namespace comms;
using Lines = std::vector<std::string>;

namespace {

// Installs a fresh recording backend with reset states and forgets what that sent.
class Facade : public ::testing::Test {
protected:
    void SetUp() override {
        // The backend goes in first so that the reset reaches it; the lines of that reset are then
        // dropped, leaving a test with an empty record.
        cRender::SetInstance(&m_Stub);
        cRender::ResetStates();
        m_Stub.Calls.clear();
    }
    void TearDown() override {
        // Free(false) empties the stacks without deleting the stub, which is a member of the
        // fixture. Detaching it next keeps the facade from pointing at a destroyed object.
        cRender::Free(false);
        cRender::SetInstance(nullptr);
        cRender::s_Viewer = nullptr;
        // A frame left open would make the next test's BeginFrame look nested and be swallowed.
        s_BeginFrame = false;
    }
    Lines Take() {
        // Copying and clearing together means that an expectation sees just the calls since the
        // last Take.
        Lines l = m_Stub.Calls;
        m_Stub.Calls.clear();
        return l;
    }
    RecordingStub m_Stub;
};

} // namespace

TEST_F(Facade, ResetStatesSendsDefaultsInOrder) {
    cRender::SetWorldMatrix(cMat4::Translation(1.0f, 2.0f, 3.0f));
    cRender::SetTextureMatrix(cMat4::Translation(1.0f, 0.0f, 0.0f), 2);
    Take();
    cRender::ResetStates();
    // The empty clip rectangle is inverted, with left and top at 1e30 and right and bottom at
    // -1e30. The five states are sent even though they already hold their defaults, while the
    // matrices go back to identity without a line of their own.
    EXPECT_EQ(Take(), (Lines{"SetDepthState -1", "SetBlendState -1", "SetCullMode 0", "SetWireframe 0",
                             "SetClipRect 1e+30,1e+30,-1e+30,-1e+30"}));
    EXPECT_TRUE(cMat4::Equals(cRender::GetWorldMatrix(), cMat4::Identity, 0.0f));
    EXPECT_TRUE(cMat4::Equals(cRender::GetTextureMatrix(2), cMat4::Identity, 0.0f));
}

TEST_F(Facade, RedundantStateChangesAreNotForwarded) {
    cRender::SetDepthState(3);
    cRender::SetDepthState(3);
    cRender::SetBlendState(2);
    cRender::SetBlendState(2);
    cRender::SetCullMode(cCullMode::Back);
    cRender::SetCullMode(cCullMode::Back);
    cRender::SetWireframe(false); // already off
    cRender::SetWireframe(true);
    cRender::SetWireframe(true);
    EXPECT_EQ(Take(), (Lines{"SetDepthState 3", "SetBlendState 2", "SetCullMode 1", "SetWireframe 1"}));

    cRender::SetClipRect(cRect::Empty);           // empty while empty
    // Right 3 lies to the left of 5, so the rectangle is empty; two empty ones count as equal
    // whatever their numbers.
    cRender::SetClipRect(cRect(5, 5, 3, 3));      // another empty one
    cRender::SetClipRect(cRect(10, 20, 30, 40));
    cRender::SetClipRect(cRect(10.0005f, 20.0005f, 29.9995f, 40.0005f)); // within 0.001
    cRender::SetClipRect(cRect(10, 20, 30, 40.01f));
    EXPECT_EQ(Take(), (Lines{"SetClipRect 10,20,30,40", "SetClipRect 10,20,30,40.01"}));

    // Unknown ids are passed on once and recorded as current.
    cRender::SetDepthState(99);
    cRender::SetDepthState(99);
    EXPECT_EQ(Take(), (Lines{"SetDepthState 99"}));
    EXPECT_EQ(cRender::GetDepthState(), 99);
}

TEST_F(Facade, PushPopPairsRestoreState) {
    cRender::SetDepthState(1);
    cRender::SetBlendState(4);
    cRender::SetCullMode(cCullMode::Front);
    cRender::SetClipRect(cRect(0, 0, 50, 50));
    Take();

    cRender::PushDepthState();
    cRender::PushBlendState();
    cRender::PushCullMode();
    cRender::PushClipRect();
    // The new values differ from the saved ones, so that the pops have something to send; a pop to
    // an equal state sends nothing.
    cRender::SetDepthState(2);
    cRender::SetBlendState(-1);
    cRender::SetCullMode(cCullMode::None);
    cRender::SetClipRect(cRect::Empty);
    Take();
    cRender::PopClipRect();
    cRender::PopCullMode();
    cRender::PopBlendState();
    cRender::PopDepthState();
    EXPECT_EQ(Take(), (Lines{"SetClipRect 0,0,50,50", "SetCullMode 2", "SetBlendState 4", "SetDepthState 1"}));
    EXPECT_EQ(cRender::GetDepthState(), 1);
    EXPECT_EQ(cRender::GetBlendState(), 4);
    EXPECT_EQ(cRender::GetCullMode(), cCullMode::Front);

    // A saved state equal to the current one only shrinks the stack; an empty stack is a no-op.
    cRender::PushDepthState();
    cRender::PopDepthState();
    cRender::PopDepthState();
    cRender::PopBlendState();
    cRender::PopCullMode();
    cRender::PopClipRect();
    cRender::PopWorldMatrix();
    cRender::PopRenderTarget();
    EXPECT_TRUE(Take().empty());
    EXPECT_EQ(cRender::s_DepthStatesStack.Count(), 0);
}

TEST_F(Facade, WorldMatrixStackAndCaches) {
    const cMat4 T = cMat4::Translation(1.0f, 2.0f, 3.0f);
    cRender::SetWorldMatrix(T);
    EXPECT_EQ(Take(), (Lines{"SetShaderAutoConstants"}));
    const cMat4 &Inv = cRender::GetWorldMatrixInverse();
    EXPECT_TRUE(cMat4::Equals(Inv, cMat4::Translation(-1.0f, -2.0f, -3.0f), 1e-6f));

    cRender::PushWorldMatrix();
    cRender::SetWorldMatrix(cMat4::Zero); // singular
    // A zero matrix has no inverse; the inverse and the normal matrix both fall back to identity.
    EXPECT_TRUE(cMat4::Equals(cRender::GetWorldMatrixInverse(), cMat4::Identity, 0.0f));
    const cMat3 &N = cRender::GetNormalMatrix();
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++) {
            EXPECT_EQ(N.m[i][j], i == j ? 1.0f : 0.0f);
        }
    }
    Take();
    cRender::PopWorldMatrix();
    EXPECT_EQ(Take(), (Lines{"SetShaderAutoConstants"}));
    EXPECT_TRUE(cMat4::Equals(cRender::GetWorldMatrix(), T, 0.0f));
    // The cache was invalidated by the pop.
    EXPECT_TRUE(cMat4::Equals(cRender::GetWorldMatrixInverse(), cMat4::Translation(-1.0f, -2.0f, -3.0f), 1e-6f));
}

TEST_F(Facade, TextureMatrixStages) {
    const cMat4 S = cMat4::Scaling(2.0f);
    // Stages run from 0 to 3. Setting a stage outside them is ignored, while reading one answers
    // stage 0, as 7 and -3 show below.
    cRender::SetTextureMatrix(S, 4);
    cRender::SetTextureMatrix(S, -1);
    EXPECT_TRUE(Take().empty());
    for (int Stage = 0; Stage < 4; Stage++) {
        EXPECT_TRUE(cMat4::Equals(cRender::GetTextureMatrix(Stage), cMat4::Identity, 0.0f));
    }
    cRender::SetTextureMatrix(S, 0);
    EXPECT_TRUE(cMat4::Equals(cRender::GetTextureMatrix(7), S, 0.0f));
    EXPECT_TRUE(cMat4::Equals(cRender::GetTextureMatrix(-3), S, 0.0f));
}

TEST_F(Facade, RenderTargetStackRestoresViewerAndClip) {
    m_Stub.TextureSizes[5] = {256, 128};
    m_Stub.TextureSizes[6] = {64, 64};
    cViewer Viewer;
    Viewer.m_State.Viewport = cRect(0, 0, 800, 600);
    Viewer.Update();
    cRender::SetViewer(&Viewer);
    cRender::SetClipRect(cRect(10, 10, 100, 100));
    Take();

    const int First[] = {5};
    cRender::PushRenderTarget(First, 1, -1, nullptr, true);
    // The viewport is taken from the size of the first target, 256 x 128. The last argument of the
    // push asks for the clip rectangle to be emptied, which is sent after the rest.
    EXPECT_EQ(Take(), (Lines{"SetRenderTargets 5 depth -1", "SetViewport 0,0,256,128", "SetShaderAutoConstants",
                             "SetClipRect 1e+30,1e+30,-1e+30,-1e+30"}));
    EXPECT_EQ(Viewer.m_State.Viewport, cRect(0, 0, 256, 128));
    // The target's own proportions would be 256 / 128 = 2.
    EXPECT_FLOAT_EQ(Viewer.GetAspectUsed(), 800.0f / 600.0f); // proportions kept
    EXPECT_TRUE(cRender::GetClipRect().IsEmpty());

    const int Second[] = {6, 5};
    const int Faces[] = {2, 3};
    cRender::PushRenderTarget(Second, 2, 7, Faces, false);
    EXPECT_EQ(Take(), (Lines{"SetRenderTargets 6 5 depth 7 faces", "SetViewport 0,0,64,64", "SetShaderAutoConstants"}));

    cRender::PopRenderTarget();
    EXPECT_EQ(Take(), (Lines{"SetRenderTargets 5 depth -1", "SetViewport 0,0,256,128", "SetShaderAutoConstants"}));
    cRender::PopRenderTarget();
    EXPECT_EQ(Take(), (Lines{"SetRenderTargets depth -1", "SetViewport 0,0,800,600", "SetShaderAutoConstants",
                             "SetClipRect 10,10,100,100"}));
    EXPECT_EQ(Viewer.m_State.Viewport, cRect(0, 0, 800, 600));
    // The viewer started with aspect 0, and the value the push put there to keep the proportions
    // is removed again.
    EXPECT_EQ(Viewer.m_State.Aspect, 0.0f);
    EXPECT_EQ(cRender::GetClipRect(), cRect(10, 10, 100, 100));
    EXPECT_EQ(cRender::GetRenderTargetDepth(), 0);

    // No targets: nothing is pushed.
    cRender::PushRenderTarget(First, 0, -1, nullptr, false);
    EXPECT_TRUE(Take().empty());
}

TEST_F(Facade, TextureRectOfUnknownTexture) {
    EXPECT_EQ(cRender::GetTextureRect(42), cRect(0, 0, -1, -1));
    m_Stub.TextureSizes[1] = {16, 8};
    EXPECT_EQ(cRender::GetTextureRect(1), cRect(0, 0, 16, 8));
}

TEST_F(Facade, FramesDoNotNest) {
    // An EndFrame without a frame, a second BeginFrame and a second EndFrame are dropped, so five
    // calls leave two lines.
    cRender::EndFrame();
    cRender::BeginFrame();
    cRender::BeginFrame();
    cRender::EndFrame();
    cRender::EndFrame();
    EXPECT_EQ(Take(), (Lines{"BeginFrame", "EndFrame"}));
}

TEST_F(Facade, InitRegistersFormatsAndFreeEmptiesStacks) {
    cLog::Init();
    cRender::SetDepthState(3);
    Take();
    ASSERT_TRUE(cRender::Init(nullptr, 0));
    const Lines l = Take();
    ASSERT_FALSE(l.empty());
    EXPECT_EQ(l[0], "Init");
    // The state reset follows the backend's own Init, so it is sent to a backend that has already
    // started.
    EXPECT_EQ(l[1], "SetDepthState -1");
    EXPECT_EQ(m_Stub.FormatsAdded, 12);
    // Formats are numbered from 0 as they are registered: twelve formats make 11 the last id.
    EXPECT_EQ(cVertex::ShadowVolume::FormatID, 11);
    EXPECT_NE(cLog::GetLog().find("Registering vertex formats..."), std::string::npos);

    cRender::PushDepthState();
    cRender::PushClipRect();
    cRender::PushWorldMatrix();
    cRender::SetClipRect(cRect(0, 0, 10, 10));
    cRender::Free(false);
    EXPECT_EQ(cRender::GetInstance(), &m_Stub);
    EXPECT_EQ(cRender::s_DepthStatesStack.Count(), 0);
    EXPECT_EQ(cRender::s_ClipRectsStack.Count(), 0);
    EXPECT_EQ(cRender::s_WorldMatricesStack.Count(), 0);
    EXPECT_TRUE(cRender::GetClipRect().IsEmpty()) << "the old window's clipping does not outlive its backend";

    RecordingStub Failing;
    Failing.InitResult = false;
    cRender::SetInstance(&Failing);
    EXPECT_FALSE(cRender::Init(nullptr, 0));
    EXPECT_EQ(Failing.Calls, (Lines{"Init"})); // nothing else on failure
    EXPECT_EQ(Failing.FormatsAdded, 0);
    // Failing is a local, so the fixture's stub goes back in before Failing is destroyed.
    cRender::SetInstance(&m_Stub);
}

TEST_F(Facade, FreeDeletesTheBackendAndLaterFreesAreHarmless) {
    bool Deleted = false;
    // Free(true) deletes the backend, so it has to come from new; the flag outside it survives to
    // tell of the deletion.
    RecordingStub *Owned = new RecordingStub;
    Owned->Deleted = &Deleted;
    cRender::SetInstance(Owned);
    cRender::Free(true);
    EXPECT_TRUE(Deleted);
    EXPECT_EQ(cRender::GetInstance(), nullptr);
    EXPECT_EQ(cRender::GetType(), 0);
    EXPECT_FALSE(cRender::GetFlipRenderTarget());
    // Without a backend, frees do nothing and requests for an id answer -1.
    cRender::FreeVertexBuffer(1);
    cRender::FreeIndexBuffer(1);
    cRender::FreeShader(1);
    EXPECT_EQ(cRender::AddVertexBuffer("x", 1), -1);
    EXPECT_EQ(cRender::GetDepthStateID(true, true, cDepthFunc::Less), -1);
    cRender::SetDepthState(2); // tracked, nothing to send it to
    EXPECT_EQ(cRender::GetDepthState(), 2);
}

TEST(RenderEnums, Names) {
    EXPECT_STREQ(cFilter::ToString(cFilter::Nearest), "Nearest");
    EXPECT_STREQ(cFilter::ToString(cFilter::BilinearAniso), "Bilinear Aniso");
    EXPECT_STREQ(cFilter::ToString(cFilter::TrilinearAniso), "Trilinear Aniso");
    // A number outside the enum gives an empty string, not a null pointer.
    EXPECT_STREQ(cFilter::ToString(6), "");
    EXPECT_STREQ(cAddressMode::ToString(cAddressMode::Clamp), "Clamp");
    EXPECT_STREQ(cAddressMode::ToString(-1), "");
}
