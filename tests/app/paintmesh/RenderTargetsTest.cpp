// The colour and normal textures of the render targets: on the OpenGL backend (headless) and on
// a backend that refuses render targets.
#include "app/paintmesh/PolyMesh.h"
#include "app/render/IRenderSystem.h"
#include "comms/image/cImage.h"
#include "comms/platform/cLog.h"
#include "comms/render/cRender.h"
#include "tests/comms/render/GLWindow.h"
#include "tests/comms/render/RecordingStub.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using comms::cLog;
using comms::cRender;

namespace {

// Checks how PolyMesh makes, keeps, rebuilds and clears the colour and normal textures of its
// render targets. The fixture test paints and reads pixels back through OpenGL; the other two
// install a recording stub and compare the calls it logged. A stub has to be set with SetInstance
// before Init, and is freed and unset again while it still exists. The dialog counter lives at
// namespace scope so that the captureless log callback can reach it.
int ErrorDialogs = 0;

// The mesh's list takes the raw pointer and the tests never delete it; they keep the returned
// pointer only to inspect the target.
MRenderTarget *AddTarget(PolyMesh &m, int w, int h, bool External = false) {
    MRenderTarget *t = new MRenderTarget;
    t->rtSizeX = w;
    t->rtSizeY = h;
    t->UseExternalTexture = External;
    m.RenderTargets.Add(t);
    return t;
}

// Every pixel of the target is transparent black.
void ExpectCleared(int Texture) {
    comms::cImage Image;
    // A failed ASSERT leaves only this helper, so the calling test goes on with its next check.
    ASSERT_TRUE(cRender::SaveRenderTarget(Texture, &Image)) << Texture;
    const unsigned char *p = Image.GetPixels(0);
    ASSERT_NE(p, nullptr);
    // Four bytes per pixel, widened before multiplying: a 64 x 32 target gives 8192 bytes.
    const int64_t n = int64_t(Image.Width) * Image.Height * 4;
    int64_t NonZero = 0;
    for (int64_t i = 0; i < n; i++) {
        NonZero += p[i] != 0;
    }
    EXPECT_EQ(NonZero, 0) << "texture " << Texture;
}

// Fills the texture with a colour that is not black, so a later ExpectCleared passes only if the
// texture was cleared or remade in between.
void Paint(int Texture) {
    IRS->PushRenderTarget(Texture);
    cRender::Clear(true, false, comms::cColor(1.0f, 0.5f, 0.25f, 1.0f), 1.0f);
    IRS->PopRenderTarget();
}

class RenderTargets : public rendertest::GLWindow {};

TEST_F(RenderTargets, MadeOnceReadBackAndRebuiltFromAnIndex) {
    PolyMesh m;
    // All sizes differ, so a texture made with another target's size would show.
    MRenderTarget *t[4] = {AddTarget(m, 64, 32), AddTarget(m, 16, 16), AddTarget(m, 32, 8),
                           AddTarget(m, 8, 8, true)};
    m.CreateMultiRenderTargets(-1);
    for (int i = 0; i < 3; i++) {
        ASSERT_NE(t[i]->ColorTexture, -1);
        ASSERT_NE(t[i]->NormalTexture, -1);
        EXPECT_NE(t[i]->ColorTexture, t[i]->NormalTexture);
        EXPECT_EQ(t[i]->rtSizeX, cRender::GetTextureWidth(t[i]->ColorTexture));
        EXPECT_EQ(t[i]->rtSizeY, cRender::GetTextureHeight(t[i]->ColorTexture));
        ExpectCleared(t[i]->ColorTexture);
        ExpectCleared(t[i]->NormalTexture);
    }
    EXPECT_EQ(t[0]->rtSizeX, 64);
    EXPECT_EQ(t[0]->rtSizeY, 32);
    EXPECT_EQ(t[3]->ColorTexture, -1) << "an external target owns no render targets";

    // The ids are copied because the next calls may overwrite them in the targets.
    const int First[3][2] = {{t[0]->ColorTexture, t[0]->NormalTexture},
                             {t[1]->ColorTexture, t[1]->NormalTexture},
                             {t[2]->ColorTexture, t[2]->NormalTexture}};
    m.CreateMultiRenderTargets(-1);
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(t[i]->ColorTexture, First[i][0]) << "-1 makes only what is missing";
        EXPECT_EQ(t[i]->NormalTexture, First[i][1]);
    }

    Paint(t[2]->ColorTexture);
    // Rebuilding from index 2 must leave targets 0 and 1 with their ids, while target 2 loses the
    // paint it was just given.
    m.CreateMultiRenderTargets(2);
    EXPECT_EQ(t[0]->ColorTexture, First[0][0]);
    EXPECT_EQ(t[1]->ColorTexture, First[1][0]);
    ASSERT_NE(t[2]->ColorTexture, -1);
    EXPECT_EQ(cRender::GetTextureWidth(t[2]->ColorTexture), 32);
    ExpectCleared(t[2]->ColorTexture);

    // One colour and one normal texture on different targets, so ClearRT has to reach both kinds.
    Paint(t[0]->ColorTexture);
    Paint(t[1]->NormalTexture);
    m.ClearRT();
    ExpectCleared(t[0]->ColorTexture);
    ExpectCleared(t[1]->NormalTexture);
}

// A backend without room for render targets.
class Refusing : public RecordingStub {
public:
    int AddRenderTarget(int w, int h, comms::cFormat::Enum, int, bool, int) override {
        Log("AddRenderTarget " + std::to_string(w) + "x" + std::to_string(h));
        // -1 is also the value a target holds while it has no texture.
        return -1;
    }
};

// A backend that hands out a new id per render target.
class Counting : public RecordingStub {
public:
    // Ids only grow, so an id in the log names exactly one creation.
    int Next = 10;
    int AddRenderTarget(int w, int h, comms::cFormat::Enum, int, bool, int) override {
        TextureSizes[Next] = {w, h};
        Log("AddRenderTarget " + std::to_string(Next));
        return Next++;
    }
};

TEST(RenderTargetRebuild, DeletesTheOldTexturesFromTheIndexOn) {
    Counting Stub;
    cRender::SetInstance(&Stub);
    ASSERT_TRUE(cRender::Init(nullptr, 0));
    PolyMesh m;
    AddTarget(m, 8, 8);
    AddTarget(m, 8, 8, true);
    MRenderTarget *c = AddTarget(m, 8, 8);
    m.CreateMultiRenderTargets(-1); // normal 10, colour 11; external skipped; normal 12, colour 13
    Stub.Calls.clear();
    // Index 1 is the external target, so only the last one is rebuilt: 13 and 12 are freed, 14 and
    // 15 are made, and 10 and 11 are not touched.
    m.CreateMultiRenderTargets(1);
    std::vector<std::string> Freed, Made;
    for (const std::string &s : Stub.Calls) {
        if (s.rfind("FreeTexture", 0) == 0) {
            Freed.push_back(s);
        }
        if (s.rfind("AddRenderTarget", 0) == 0) {
            // Both frees must already be collected when a creation turns up, which proves the
            // order and not just the counts.
            EXPECT_TRUE(Freed.size() == 2) << "deleted before anything is made";
            Made.push_back(s);
        }
    }
    EXPECT_EQ(Freed, (std::vector<std::string>{"FreeTexture 13", "FreeTexture 12"}));
    EXPECT_EQ(Made, (std::vector<std::string>{"AddRenderTarget 14", "AddRenderTarget 15"}));
    EXPECT_EQ(c->NormalTexture, 14);
    EXPECT_EQ(c->ColorTexture, 15);
    cRender::Free(false);
    cRender::SetInstance(nullptr);
}

TEST(RenderTargetFailure, KeepsNoneAndDrawsNothing) {
    cLog::Init();
    ErrorDialogs = 0;
    // Counts each dialog and answers it with ignore, so the run goes on.
    cLog::AnswerDialog = [](const cLog::Dialog &) {
        ErrorDialogs++;
        return int(cLog::DialogIgnore);
    };
    Refusing Stub;
    cRender::SetInstance(&Stub);
    ASSERT_TRUE(cRender::Init(nullptr, 0));
    Stub.Calls.clear();
    PolyMesh m;
    MRenderTarget *a = AddTarget(m, 300, 200);
    MRenderTarget *b = AddTarget(m, 64, 64);
    m.CreateMultiRenderTargets(-1);
    EXPECT_EQ(a->ColorTexture, -1);
    EXPECT_EQ(a->NormalTexture, -1);
    EXPECT_EQ(a->rtSizeX, 300) << "the requested size stays";
    EXPECT_EQ(a->rtSizeY, 200);
    EXPECT_EQ(b->ColorTexture, -1) << "later targets are still tried";
    int Made = 0;
    for (const std::string &c : Stub.Calls) {
        EXPECT_EQ(c.find("SetRenderTargets -1"), std::string::npos) << c;
        EXPECT_NE(c, "Clear") << "nothing is cleared";
        Made += c.rfind("AddRenderTarget", 0) == 0;
    }
    // Two targets with two textures each give four attempts, so a refused first texture does not
    // stop the second. The dialogs come once per target, hence two.
    EXPECT_EQ(Made, 4);
    EXPECT_EQ(ErrorDialogs, 2);
    EXPECT_NE(cLog::GetLog().find("Unable to create render target. It is possible to lack of video-memory."),
              std::string::npos);
    // The log is not emptied before this call, so the loop below covers creation and ClearRT
    // together.
    m.ClearRT();
    for (const std::string &c : Stub.Calls) {
        EXPECT_NE(c, "Clear");
    }
    cRender::Free(false);
    cRender::SetInstance(nullptr);
}

} // namespace
