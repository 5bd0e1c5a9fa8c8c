// The curve editing view on the OpenGL backend under SDL's offscreen driver, by pixel
// statistics: X and Y symmetry draw four copies of each curve, the current curve brighter,
// the point sphere under the cursor larger and more opaque; the voxel tool's curve preview shows
// the insertion sphere where a click would insert a point. The shots are kept as PNGs in the
// working folder.
#include "app/MC/prims/SplineBox.h"

#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/tools/VoxelSculptTool.h"
#include "app/MC/voxel/VoxelToolServices.h"
#include "app/render/IRenderSystem.h"
#include "app/render/Mesh.h"
#include "app/render/RenderSystem.h"
#include "app/render/mShapes.h"
#include "app/tools/ScreenProjection.h"
#include "app/ui/BaseWidget.h"
#include "comms/image/cImage.h"
#include "comms/image/cImageCodecs.h"
#include "comms/image/cImageIO.h"
#include "comms/render/cRender.h"
#include "comms/render/cVertex.h"
#include "tests/app/MC/PenSymmetry.h"
#include "tests/app/render/UvSphere.h"
#include "tests/comms/render/GLWindow.h"

#include <filesystem>
#include <functional>
#include <string>

using comms::cRender;
using comms::cVec3;

namespace {

// Renders curves into a small offscreen target and judges the result by counting pixels. The
// fixture supplies a fixed camera, a flat shader and its own sphere builder; Curve fills a box and
// builds its mesh, Draw renders into the target, saves a PNG and returns the RGBA bytes, and In
// reduces a rectangle of them to statistics. Screen joins the two sides by turning world points
// into the pixels to inspect. One test draws the fixture's own box, the other the box of the
// shared voxel tool, which must be emptied again afterwards.
constexpr int ShotW = 200, ShotH = 160;

// Replaces global state (current object, viewport, mouse, sphere builder) for the length of one
// test. Anything further that SetUp or a test changes needs its counterpart in TearDown or in a
// guard object.
class SplineShot : public rendertest::GLWindow {
protected:
    PenSymmetry Symmetry;
    void SetUp() override {
        GLWindow::SetUp();
        (void)rendertest::DataDir();
        // "Color" times half, unlit: 1.2 and 0.75 stay apart below saturation.
        rendertest::WriteShader("splinecolor", "// Vertex shader\n"
                                               "attribute vec3 Pos;\n"
                                               "uniform mat4 g_WorldViewProjectionMatrix;\n"
                                               "void main() { gl_Position = g_WorldViewProjectionMatrix * vec4(Pos, 1.0); }\n"
                                               "// Fragment shader\n"
                                               "uniform vec4 Color;\n"
                                               "void main() { gl_FragColor = vec4(clamp(Color.xyz * 0.5, 0.0, 1.0), 1.0); }\n");
        KeptVO = CurVObj;
        CurVObj = nullptr;
        // The viewer's rectangle has the size of the render target, so the positions Screen
        // returns can be used directly as pixels of the shot.
        m_Viewer.SetLookAtViewProjection(cVec3(0, 0, 200), cVec3(0, 0, 0), 60, comms::cRect(0, 0, ShotW, ShotH), 1, 1000);
        cRender::SetViewer(&m_Viewer);
        KeptVP = InitVP;
        InitVP = Rct{0, 0, float(ShotW), float(ShotH)};
        GeneralPen::SymmetryMask = 3;
        KeptSphere = Shapes_Services::CreateSpherePatch;
        // The sphere builder is a replaceable function pointer, so it has to be swapped before
        // anything draws point spheres.
        Shapes_Services::CreateSpherePatch = rendertest::UvSphere;
    }
    // Puts the globals back before the base class takes the window down; the mouse returns to 0,0
    // so a hover set by one test does not carry into the next.
    void TearDown() override {
        cVoxelTool_Services::ResetAll();
        Shapes_Services::CreateSpherePatch = KeptSphere;
        CurVObj = KeptVO;
        InitVP = KeptVP;
        Widgets::MouseX = Widgets::MouseY = 0;
        GLWindow::TearDown();
    }
    // Window pixels, y down, of a world point.
    comms::cVec2 Screen(const cVec3 &p) {
        // The viewer's y runs upwards while the statistics count downwards, hence the subtraction:
        // a y of 120 becomes 160 - 120 = 40.
        comms::cVec2 s;
        m_Viewer.WorldToClosestScreenPoint(p, &s);
        return comms::cVec2(s.x, float(ShotH) - s.y);
    }
    // The two variants write different files, so a test that draws both keeps both shots.
    std::vector<unsigned char> Draw(bool Points) {
        return Draw(Points ? "SplineShot.Points.png" : "SplineShot.png", [&] { Box.Render(Points); });
    }
    // Runs Render against a fresh cleared target and returns ShotW * ShotH * 4 bytes, bottom row
    // first. The result is empty when the read-back fails, so callers assert on that before
    // indexing into it.
    std::vector<unsigned char> Draw(const char *Name, const std::function<void()> &Render) {
        const int Nearest = cRender::GetSamplerStateID(comms::cFilter::Nearest, comms::cAddressMode::Clamp,
                                                       comms::cAddressMode::Clamp, comms::cAddressMode::Clamp);
        const int Target = cRender::AddRenderTarget(ShotW, ShotH, comms::cFormat::Rgba8, Nearest, false, 1);
        const int Depth = cRender::AddRenderDepth(Target);
        const int Face = 0;
        cRender::PushRenderTarget(&Target, 1, Depth, &Face, false);
        cRender::SetViewer(&m_Viewer);
        // Opaque black behind everything makes a blended pixel equal to colour times alpha, which
        // is what the peak red comparison relies on.
        cRender::Clear(true, true, comms::cColor(0, 0, 0, 1), 1.0f);
        // Blended as the frame draws its overlays.
        cRender::SetBlendState(cRender::GetBlendStateID(comms::cBlendFactor::SrcAlpha, comms::cBlendFactor::InvSrcAlpha,
                                                        comms::cBlendMode::Add, 0xF));
        // The flush comes before the blend state is reset and the target popped, so draws that
        // Render left queued still land in this target with this blending.
        Render();
        ::rsFlush();
        cRender::SetBlendState(-1);
        cRender::PopRenderTarget();
        comms::cImage Image;
        // ASSERT macros cannot be used in a function that returns a value, so the failure is
        // recorded by hand and an empty result tells the caller to stop.
        if (!cRender::SaveRenderTarget(Target, &Image)) {
            ADD_FAILURE() << "the target cannot be read back";
            return {};
        }
        comms::RegisterImageCodecs();
        const std::string File = (std::filesystem::current_path() / Name).string();
        EXPECT_TRUE(comms::SaveImage(File.c_str(), Image));
        const unsigned char *p = Image.GetPixels(0);
        // Copies the pixels out, because Image and its buffer end with this call.
        return std::vector<unsigned char>(p, p + size_t(ShotW) * ShotH * 4);
    }
    // Lit pixels and their mean brightness in a window-pixel box (y down).
    struct Stat {
        int Lit = 0;
        float Mean = 0;
        int Red = 0;
        int PeakRed = 0;
    };
    // Gathers the statistics over x0..x1 and y0..y1, upper bounds excluded. The box is clipped to
    // the shot, so one that hangs over an edge just covers fewer pixels, and one wholly outside
    // gives zeros.
    static Stat In(const std::vector<unsigned char> &p, int x0, int y0, int x1, int y1) {
        Stat s;
        float Sum = 0;
        for (int y = std::max(0, y0); y < std::min(ShotH, y1); y++) {
            for (int x = std::max(0, x0); x < std::min(ShotW, x1); x++) {
                // Flips the row, as the bytes start at the bottom: window row 0 reads image row
                // 159.
                const unsigned char *q = &p[(size_t(ShotH - 1 - y) * ShotW + size_t(x)) * 4];
                const int v = q[0] + q[1] + q[2];
                // The sum of three channels runs to 765; the threshold of 30 keeps near-black
                // pixels out of both the count and the mean.
                if (v > 30) {
                    s.Lit++;
                    Sum += float(v);
                }
                // Red has to be more than twice green and blue, so grey or white curve pixels do
                // not count however bright they are.
                if (q[0] > 40 && q[0] > 2 * q[1] && q[0] > 2 * q[2]) s.Red++;
                s.PeakRed = std::max(s.PeakRed, int(q[0]));
            }
        }
        // With nothing lit the mean stays 0 instead of dividing by zero.
        s.Mean = s.Lit > 0 ? Sum / float(s.Lit) : 0;
        return s;
    }
    int Curve(const cVec3 &a, const cVec3 &b, float r) { return Curve(Box, a, b, r); }
    // Adds a two-point curve of radius r to the given box and returns its index.
    // CreateTempStructures must run after the points are in, and the shader is replaced after it
    // because that is the step that builds RenderMesh.
    int Curve(SplineBox &Box, const cVec3 &a, const cVec3 &b, float r) {
        const int c = Box.AddCurve();
        for (const cVec3 &p : {a, b}) {
            VertAttrib v;
            v.PointIndex = uint16_t(Box.AddPoint(p, cVec3(r, r, r)));
            Box.Curves[c]->Attribs.Add(v);
        }
        Box.Curves[c]->CreateTempStructures(Box);
        // The preview shader has no "Color"; the test's shader shows it as it is.
        if (StaticMesh *m = Box.Curves[c]->RenderMesh) {
            m->setShader(IRS->GetShaderID("splinecolor", comms::cVertex::PositionNormalTextured::FormatID, ""));
        }
        return c;
    }

    SplineBox Box;
    VolumeObject *KeptVO = nullptr;
    Rct KeptVP{};
    decltype(Shapes_Services::CreateSpherePatch) KeptSphere = nullptr;
};

TEST_F(SplineShot, SymmetryCopiesCurrentCurveAndHoveredPoint) {
    const int Current = Curve(cVec3(20, 50, 0), cVec3(70, 50, 0), 5);
    Curve(cVec3(20, 15, 0), cVec3(70, 15, 0), 5);
    // Adding the second curve may move the selection, so the current curve is set after both
    // exist.
    Box.CurCurve = Current;
    const auto p = Draw(false);
    ASSERT_FALSE(p.empty());
    for (int sx : {-1, 1}) {
        for (int sy : {-1, 1}) {
            for (float y : {50.0f, 15.0f}) {
                const comms::cVec2 c = Screen(cVec3(45.0f * float(sx), y * float(sy), 0));
                // The box is 6 by 3 pixels around the middle of each copy, so more than 10 of 18
                // must be lit; a stray edge pixel does not pass for a curve.
                EXPECT_GT(In(p, int(c.x) - 3, int(c.y) - 1, int(c.x) + 3, int(c.y) + 2).Lit, 10)
                    << "copy " << sx << "," << sy << " of the curve at y " << y;
            }
        }
    }
    const comms::cVec2 a = Screen(cVec3(45, 50, 0)), b = Screen(cVec3(45, 15, 0));
    const Stat Cur = In(p, int(a.x) - 8, int(a.y) - 2, int(a.x) + 8, int(a.y) + 3);
    const Stat Other = In(p, int(b.x) - 8, int(b.y) - 2, int(b.x) + 8, int(b.y) + 3);
    // The expected ratio is 1.2 / 0.75 = 1.6. Without the shader's halving 1.2 would clamp to 1
    // and the ratio would come out near 1.33, outside the tolerance.
    EXPECT_NEAR(Cur.Mean / Other.Mean, 1.2f / 0.75f, 0.1f) << "the current curve is brighter";

    // The spheres: the one under the cursor (the current curve's first point) against the
    // same point of the other curve.
    Box.Clear();
    const int k = Curve(cVec3(-60, 40, 0), cVec3(-20, 40, 0), 6);
    Curve(cVec3(20, -40, 0), cVec3(60, -40, 0), 6);
    Box.CurCurve = k;
    delete Box.Curves[0]->RenderMesh; // spheres only
    // The box keeps the curve, so the deleted mesh's pointer is nulled to stop the next render
    // from using it.
    Box.Curves[0]->RenderMesh = nullptr;
    delete Box.Curves[1]->RenderMesh;
    Box.Curves[1]->RenderMesh = nullptr;
    const comms::cVec2 h = Screen(cVec3(-60, 40, 0)), o = Screen(cVec3(20, -40, 0));
    Widgets::MouseX = int(h.x);
    Widgets::MouseY = int(h.y);
    const auto q = Draw(true);
    ASSERT_FALSE(q.empty());
    const Stat Hover = In(q, int(h.x) - 20, int(h.y) - 20, int(h.x) + 20, int(h.y) + 20);
    const Stat Plain = In(q, int(o.x) - 20, int(o.y) - 20, int(o.x) + 20, int(o.y) + 20);
    EXPECT_GT(Plain.Red, 0);
    EXPECT_GT(Hover.Red, Plain.Red) << "1.3 against 1.25 times the radius";
    // A radius ratio of 1.3 / 1.25 = 1.04 gives an area ratio of about 1.08, so a 5 percent margin
    // lies between equal spheres and the enlarged one.
    EXPECT_GT(Hover.Red, int(float(Plain.Red) * 1.05f));
    // 0xB0 / 0x70 is 176 / 112, about 1.57; over black the peak red scales with alpha.
    EXPECT_NEAR(float(Hover.PeakRed) / float(Plain.PeakRed), float(0xB0) / float(0x70), 0.15f)
        << "alpha 0xB0 against 0x70 over black";
}

// The curve preview of the voxel tool's curve mode: with no current point, the cursor near a
// segment shows a faint green sphere of the curve's radius where a click inserts a point; over
// a point, or with a current point, there is none.
TEST_F(SplineShot, InsertionSphereOnTheCurvePreview) {
    // Restores the mode and empties the shared tool's box in its destructor, so this also happens
    // when an ASSERT leaves the test early. It reads the mode on construction and so must stand
    // before the mode is changed.
    struct Kept {
        int Mode = VoxelSculptTool::CurrentMode;
        ~Kept() {
            VoxelSculptTool::CurrentMode = Mode;
            m_VoxelSculptTool.CurvesBox.Clear();
        }
    } Restore;
    // One copy only; mirrored spheres would add to the green count and spoil the area and centre
    // checks.
    GeneralPen::SymmetryMask = 0;
    SplineBox &Curves = m_VoxelSculptTool.CurvesBox;
    Curves.Clear();
    constexpr float R = 15;
    Curve(Curves, cVec3(-60, 0, 0), cVec3(60, 0, 0), R);
    VoxelSculptTool::CurrentMode = 32;
    // Mid lies 6 units off the curve on purpose: the sphere must sit on the curve, and a cursor
    // exactly on it could not show the difference. End is right on the second point.
    const comms::cVec2 Mid = Screen(cVec3(0, 6, 0)), End = Screen(cVec3(60, 0, 0));
    // The radius in pixels, measured by projecting a step of R along x at the curve's depth.
    const float Px = (Screen(cVec3(R, 0, 0)).x - Screen(cVec3(0, 0, 0)).x);
    const struct {
        const char *Name;
        comms::cVec2 Cursor;
        int CurPoint;
        bool Sphere;
    } Cases[] = {
        {"CurvePreview.Insert.png", Mid, -1, true},
        {"CurvePreview.OverPoint.png", End, -1, false},
        {"CurvePreview.Current.png", Mid, 0, false},
    };
    for (const auto &c : Cases) {
        SCOPED_TRACE(c.Name);
        Widgets::MouseX = int(c.Cursor.x);
        Widgets::MouseY = int(c.Cursor.y);
        Curves.CurPoint = c.CurPoint;
        const auto p = Draw(c.Name, [] { VoxelSculptTool::RenderRawMesh(); });
        ASSERT_FALSE(p.empty());
        int Green = 0;
        float Sx = 0, Sy = 0;
        for (int y = 0; y < ShotH; y++) {
            for (int x = 0; x < ShotW; x++) {
                const unsigned char *q = &p[(size_t(ShotH - 1 - y) * ShotW + size_t(x)) * 4];
                // A margin of 8 over both red and blue catches a faint green tint, while neutral
                // greys of the curve fail it.
                if (q[1] > q[0] + 8 && q[1] > q[2] + 8) {
                    Green++;
                    Sx += float(x);
                    Sy += float(y);
                }
            }
        }
        if (!c.Sphere) {
            EXPECT_EQ(Green, 0);
            continue;
        }
        // Centred on the curve under the cursor, the curve's radius across.
        const comms::cVec2 At = Screen(cVec3(0, 0, 0));
        const float Disc = 3.14159f * Px * Px;
        // The wide band of 0.6 to 1.4 leaves room for perspective and soft edges, yet rejects a
        // sphere of half the radius (0.25 of the area) or double (4 times).
        EXPECT_GT(float(Green), 0.6f * Disc);
        EXPECT_LT(float(Green), 1.4f * Disc);
        // The mean position of the green pixels is the sphere's centre. The max with 1 matters
        // because a failed EXPECT above does not stop the test, and Green may be 0 here.
        EXPECT_NEAR(Sx / float(std::max(Green, 1)), At.x, 2.0f);
        EXPECT_NEAR(Sy / float(std::max(Green, 1)), At.y, 2.0f);
    }
}

} // namespace
