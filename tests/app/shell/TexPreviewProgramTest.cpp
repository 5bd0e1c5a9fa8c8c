// The texture preview in the running program with its whole interface: a new preview, its
// resize and texture list, a right-button drag over the viewport and over the preview under
// the scheme that comes with the program, and the wireframe against plain GL lines.
#include "app/files/TexPreview.h"
#include "app/options/AppOptions.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/render/IRenderSystem.h"
#include "app/shell/PenInterface.h"
#include "app/tools/GeneralPen.h"
#include "app/shell/UVView.h"
#include "app/tools/ScreenProjection.h"
#include "app/ui/BaseWidget.h"
#include "app/ui/ComboBox.h"
#include "app/ui/DockSpace.h"
#include "comms/render/cFreeViewer.h"
#include "tests/app/paintmesh/MeshBuild.h"
#include "tests/app/shell/InterfaceFixture.h"
#include "tests/app/ui/UiTestData.h"
#include "tests/support/OffscreenApp.h"
#include "tests/support/TestUtil.h"

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using shelltest::InterfaceApp;


class PreviewProgram : public InterfaceApp {
protected:
    void SetUp() override {
        InterfaceApp::SetUp();
        m_Kept[0] = ScaleUV, m_Kept[1] = ShiftU, m_Kept[2] = ShiftV, m_Kept[3] = TexPreviewL;
        ASSERT_TRUE(Start(1024, 768));
        App->Steps(3);
        meshbuild::QuadGrid(PMS, 4, 4);
        for (int f = 0; f < PMS.Faces.Count(); f++) {
            PMS.Faces[f].RTIndex = 0;
            PMS.Faces[f].Visible = 1;
        }
        for (int i = 0; i < 2; i++) {
            MRenderTarget *t = new MRenderTarget;
            t->rtSizeX = t->rtSizeY = 2048;
            t->Name.Assign(i == 0 ? "Color" : "Second");
            PMS.RenderTargets.Add(t);
        }
    }
    void TearDown() override {
        if (PenInterface::ColorTexturePreview != nullptr) {
            PenInterface::ColorTexturePreview->Destroy();
            // Build sets the slot without the interface's registration, so nothing clears it
            // when the tree goes; the next program's frames read it.
            PenInterface::ColorTexturePreview = nullptr;
        }
        PMS.Clear(false);
        PMS.RenderTargets.DeleteAll();
        CurViewRT = 0;
        PenInterface::DrawWF = 0;
        AppOptions::Navi.reset_class(&AppOptions::Navi);
        InterfaceApp::TearDown();
        ScaleUV = m_Kept[0], ShiftU = m_Kept[1], ShiftV = m_Kept[2], TexPreviewL = m_Kept[3];
    }
    BaseWidget *Build() {
        BaseWidget *W = nullptr;
        PenInterface::instance()->CreateTexPreview(-1, "DIFFUSE_PREVIEW", -1, &W);
        PenInterface::ColorTexturePreview = W;
        return W;
    }
    float m_Kept[4];
};

TEST_F(PreviewProgram, NewPreviewResizeAndTextureList) {
    BaseWidget *W = Build();
    ASSERT_NE(W, nullptr);
    EXPECT_FLOAT_EQ(TexPreviewL, W->Width);
    EXPECT_FLOAT_EQ(ScaleUV, 2048.0f / W->Width) << "the whole width in view";
    ShiftU = 0.25f;
    const float Stretch = ScaleUV * TexPreviewL; // texels across the picture
    W->Width = W->Width * 0.5f;
    PenInterface::BASETF = W;
    PenInterface::instance()->CreateTexPreview(-1, "DIFFUSE_PREVIEW", -1, &W);
    PenInterface::BASETF = nullptr;
    EXPECT_FLOAT_EQ(ScaleUV * TexPreviewL, Stretch) << "the same stretch stays in view";
    EXPECT_EQ(ShiftU, 0.25f) << "and the pan";

    App->Steps(2);
    ComboBox *List = nullptr;
    std::vector<BaseWidget *> Stack{W};
    while (!Stack.empty() && List == nullptr) {
        BaseWidget *w = Stack.back();
        Stack.pop_back();
        if (ComboBox *c = dynamic_cast<ComboBox *>(w); c != nullptr && c->Value == &CurViewRT) {
            List = c;
        }
        for (int i = 0; i < w->SubWidgets.Count(); i++) {
            Stack.push_back(w->SubWidgets[i]);
        }
    }
    ASSERT_NE(List, nullptr);
    BaseWidget *Kept = BaseWidget::CurrentWidget;
    BaseWidget::CurrentWidget = List;
    PenInterface::instance()->ChooseRT();
    EXPECT_EQ(List->GetElmCount(), 2);
    CurViewRT = 1;
    List->Selected = 1;
    PMS.RenderTargets.DelElement(1);
    PenInterface::instance()->ChooseRT();
    BaseWidget::CurrentWidget = Kept;
    EXPECT_EQ(List->GetElmCount(), 1) << "a removed texture rebuilds the list";
    EXPECT_EQ(List->Selected, 0);
    EXPECT_EQ(CurViewRT, 0);
}

// Ctrl+H while the material controls have the keyboard cycles the pattern preview.
TEST_F(PreviewProgram, CtrlHCyclesThePatternPreview) {
    const int Kept = GeneralPen::HideTexPreview;
    GeneralPen::HideTexPreview = 0;
    App->KeyDown(SDL_SCANCODE_LCTRL);
    App->Step();
    for (int Expected : {1, 2, 0}) {
        Widgets::lastKey = 72;
        EXPECT_TRUE(PenInterface::instance()->ToggleTexPreview(1));
        EXPECT_EQ(GeneralPen::HideTexPreview, Expected);
    }
    App->KeyUp(SDL_SCANCODE_LCTRL);
    App->Step();
    EXPECT_FALSE(PenInterface::instance()->ToggleTexPreview(1)) << "H alone";
    GeneralPen::HideTexPreview = Kept;
}

// A right-button drag: over the viewport the camera orbits; begun inside the preview it pans
// the preview and leaves the camera.
TEST_F(PreviewProgram, RightDragOrbitsOrPansThePreview) {
    BaseWidget *W = Build();
    ASSERT_NE(W, nullptr);
    // Shown, as the window menu does: the pop-up starts hidden in its holder.
    for (BaseWidget *p = W; p != nullptr; p = p->GetParentWidget()) {
        p->Flags |= WidgetVisible;
    }
    App->Steps(3);
    comms::cFreeViewer *Cam = GetFreeViewer();
    ASSERT_NE(Cam, nullptr);
    ASSERT_TRUE(AppOptions::Navi.LoadScheme(
        (pelmtest::SourceDir() + "/data/NavigationPresets/Pelmora.navigation").c_str()));
    pelmtest::PushedButtons Buttons;
    auto Drag = [&](int x, int y) {
        App->MouseMove(x, y);
        App->Step();
        App->MouseDown(x, y, SDL_BUTTON_RIGHT);
        App->Step();
        for (int i = 1; i <= 4; i++) {
            App->MouseMove(x + 15 * i, y + 5 * i);
            App->Step();
        }
        App->MouseUp(x + 60, y + 20, SDL_BUTTON_RIGHT);
        App->Step();
    };
    const float x = W->ScreenX + W->Width * 0.5f, y = W->ScreenY + W->Height * 0.5f;
    ASSERT_TRUE(PenInterface::IsInTexPreview(int(x), int(y)));
    const comms::cVec3 Eye = Cam->m_State.Pos;
    const float U = ShiftU;
    Drag(int(x), int(y));
    EXPECT_NE(ShiftU, U) << "the preview pans";
    EXPECT_EQ(Cam->m_State.Pos.x, Eye.x);
    EXPECT_EQ(Cam->m_State.Pos.y, Eye.y);

    const float U2 = ShiftU;
    // The view is the free area of the dock layout: the root dock makes its filler for it when
    // it draws with a header docked.
    ASSERT_NE(PenInterface::SubObjects, nullptr);
    PenInterface::RootDock->InsertPanel(dynamic_cast<DockableHeader *>(PenInterface::SubObjects->GetParentWidget()), 3);
    App->Steps(2);
    DockSpace *View = DockSpace::EmptyDock;
    ASSERT_NE(View, nullptr);
    const int vx = int(View->ScreenX) + PenInterface::LeftToolsetWidth + 100;
    const int vy = int(View->ScreenY + View->Height * 0.5f);
    ASSERT_FALSE(PenInterface::IsInTexPreview(vx, vy));
    ASSERT_TRUE(App->Shoot());
    const comms::cImage Before = App->Shot();
    Drag(vx, vy);
    EXPECT_EQ(ShiftU, U2);
    const comms::cVec3 Moved = Cam->m_State.Pos;
    EXPECT_TRUE(Moved.x != Eye.x || Moved.y != Eye.y || Moved.z != Eye.z) << "the camera orbits";
    ASSERT_TRUE(App->Shoot());
    const size_t Bytes = size_t(Before.GetPixelCount(0, 1)) * 4;
    EXPECT_NE(std::memcmp(Before.GetPixels(0), App->Shot().GetPixels(0), Bytes), 0)
        << "and the picture changes";
}

} // namespace

namespace {

// Whether a screenshot pixel (r | g << 8 | b << 16) is one of the two wire colours.
bool WirePixel(uint32_t p) {
    const int r = int(p & 0xFF), g = int(p >> 8 & 0xFF), b = int(p >> 16 & 0xFF);
    return (r > 200 && g > 200 && b < 60) || (r < 60 && g > 200 && b > 200);
}

// Wireframe mode 2 of a 4 x 4 quad grid: the picture's wire pixels are those that plain GL
// lines of the same segments and colours light, in the window's pixel coordinates.
TEST_F(PreviewProgram, WiresDrawAsPlainLines) {
    BaseWidget *W = Build();
    ASSERT_NE(W, nullptr);
    for (BaseWidget *p = W; p != nullptr; p = p->GetParentWidget()) {
        p->Flags |= WidgetVisible;
    }
    PenInterface::DrawWF = 2;
    ScaleUV *= 1.25f; // the whole square inside the picture
    App->Steps(3);
    ASSERT_TRUE(App->Shoot());
    const comms::cImage Ours = App->Shot();
    const Rct Screen{BaseUVX, BaseUVY, TexPreviewL, TexPreviewH};
    std::vector<PreviewWire> Wires;
    CollectPreviewWires(PMS, 2, 0, Screen, Wires);
    ASSERT_EQ(Wires.size(), 64u);

    glUseProgram(0);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_TEXTURE_2D);
    glViewport(0, 0, App->Width(), App->Height());
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, App->Width(), App->Height(), 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // The interface's line shader places 2D points a quarter pixel right and down, so that a
    // line on whole coordinates lights one row or column; the same convention here.
    glTranslatef(0.25f, 0.25f, 0);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glBegin(GL_LINES);
    for (const PreviewWire &w : Wires) {
        glColor4ub(GLubyte(w.Color >> 16), GLubyte(w.Color >> 8), GLubyte(w.Color), GLubyte(w.Color >> 24));
        glVertex2f(w.a.x, w.a.y);
        glVertex2f(w.b.x, w.b.y);
    }
    glEnd();
    glFinish();
    ASSERT_TRUE(App->Shoot());
    int Lit = 0, Differ = 0;
    for (int y = int(Screen.y) + 1; y < int(Screen.y + Screen.h) - 1; y++) {
        for (int x = int(Screen.x) + 1; x < int(Screen.x + Screen.w) - 1; x++) {
            const bool Plain = WirePixel(App->Pixel(x, y));
            const size_t i = (size_t(Ours.Height - 1 - y) * Ours.Width + x) * 4;
            const uint32_t o = Ours.Pixels[i] | Ours.Pixels[i + 1] << 8 | Ours.Pixels[i + 2] << 16;
            Lit += Plain ? 1 : 0;
            Differ += Plain != WirePixel(o) ? 1 : 0;
        }
    }
    EXPECT_GT(Lit, 1000);
    EXPECT_EQ(Differ, 0) << "of " << Lit << " line pixels";
}

} // namespace
