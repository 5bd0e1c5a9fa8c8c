// The adapter's viewport on the GL backend: the scissor rows it gives in the window and in
// render targets of other heights than the frame's viewport.
#include "app/render/IRenderSystem.h"
#include "comms/image/cImage.h"
#include "comms/render/cRender.h"
#include "tests/comms/render/GLWindow.h"

#include <gtest/gtest.h>

#include <epoxy/gl.h>

#include <string>

using comms::cRender;

namespace {

class AdapterViewportGL : public rendertest::GLWindow {
protected:
    void SetUp() override {
        GLWindow::SetUp();
        KeptVP = InitVP;
        InitVP = {0, 0, float(W), float(H)};
    }
    void TearDown() override {
        InitVP = KeptVP;
        GLWindow::TearDown();
    }
    Rct KeptVP = {0, 0, 0, 0};
};

struct Scissor {
    GLint x, y, w, h;
};

Scissor ScissorBox() {
    Scissor s = {0, 0, 0, 0};
    glGetIntegerv(GL_SCISSOR_BOX, &s.x);
    return s;
}

} // namespace

// A Rct counts rows up from the bottom of the view, and drawing fills a target from its bottom
// rows: the same rows are clipped whatever the height of the surface.
TEST_F(AdapterViewportGL, SetViewPortClipsTheSameRowsInAnyTarget) {
    struct Row {
        const char *Why;
        int TargetH; // 0: the window
    } Rows[] = {
        {"the window", 0},
        {"a target as high as the view", H},
        {"a taller target (a power of two above the view)", 80},
        {"a shorter target", 32},
    };
    const Rct Inside = {5, 7, 20, 10};
    const Rct Above = {10, 60, 20, 10}; // wholly above the view: one pixel in the view's top row
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        int Target = -1;
        if (r.TargetH > 0) {
            Target = IRS->AddRenderTargetRGBA(W, r.TargetH, false);
            ASSERT_GE(Target, 0);
            IRS->PushRenderTarget(Target);
        }
        cRender::Clear(true, false, comms::cColor(0, 0, 0, 1), 1.0f);

        IRS->SetViewPort(Above);
        Scissor s = ScissorBox();
        EXPECT_EQ(s.x, 0);
        EXPECT_EQ(s.y, H - 1);
        EXPECT_EQ(s.w, 1);
        EXPECT_EQ(s.h, 1);

        IRS->SetViewPort(Inside);
        s = ScissorBox();
        EXPECT_TRUE(glIsEnabled(GL_SCISSOR_TEST));
        EXPECT_EQ(s.x, 5);
        EXPECT_EQ(s.y, 7);
        EXPECT_EQ(s.w, 20);
        EXPECT_EQ(s.h, 10);
        if (r.TargetH == 0 || r.TargetH >= H) {
            const Rct v = IRS->GetViewPort();
            EXPECT_FLOAT_EQ(v.y, Inside.y) << "what is set is answered";
            EXPECT_FLOAT_EQ(v.h, Inside.h);
        }
        cRender::Clear(true, false, comms::cColor(1, 1, 1, 1), 1.0f);
        IRS->SetViewPort(InitVP);

        // The cleared pixels, row 0 at the bottom.
        std::vector<unsigned char> p;
        int Height = H;
        if (Target >= 0) {
            IRS->PopRenderTarget();
            comms::cImage Image;
            ASSERT_TRUE(cRender::SaveRenderTarget(Target, &Image));
            ASSERT_EQ(Image.Height, r.TargetH);
            p.assign(Image.Pixels, Image.Pixels + size_t(W) * r.TargetH * 4);
            Height = r.TargetH;
            IRS->DeleteTexture(Target);
        } else {
            p = Read();
        }
        int Wrong = 0;
        for (int y = 0; y < Height; y++) {
            for (int x = 0; x < W; x++) {
                const bool In = x >= 5 && x < 25 && y >= 7 && y < 17;
                Wrong += (p[(size_t(y) * W + x) * 4] > 127) != In;
            }
        }
        EXPECT_EQ(Wrong, 0) << "pixels cleared outside rows 7..16, columns 5..24, or not inside";
    }
}
