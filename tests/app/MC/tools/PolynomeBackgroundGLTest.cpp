// The drawing surface's grid on a saddle through four points, drawn in a hidden window: the
// line pixels are the line colour, lie where the lifted grid points project, and the frame is
// written to "PolynomeSaddle.png" to look at.
#include "app/MC/tools/DebugOverlay.h"
#include "app/MC/tools/PolynomeBackground.h"
#include "app/MC/voxel/VoxelPickServices.h"
#include "app/paintmesh/PickServices.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/ui/BaseWidget.h"
#include "comms/image/cImageCodecs.h"
#include "comms/image/cImageIO.h"
#include "comms/render/cRender.h"
#include "tests/app/MC/WidgetView.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

using comms::cVec3;

namespace {

// Two tests drive the global PBG, the first through its drawing code and the second through
// RenderPickBasePoint. Both save PBG, replace it with a default one, and hook the view direction
// and the base point count before they set state. The drawing test fits the patch, draws it on
// black, reads the pixels back and projects grid points computed from PBG's own frame to look for
// line pixels. The dragging test sets the pick point and the button state by hand and needs no
// drawing. PBG and the service hooks are shared, so both tests put them back at the end.
class PBGShotGL : public widgettest::WidgetView {};

TEST_F(PBGShotGL, SaddleGridInTheLineColour) {
    const PolynomeBackground Saved = PBG;
    PBG = PolynomeBackground();
    cPick_Services::ViewDir = [] { return cVec3(0, 0, -1); };
    cVoxelPick_Services::PolyBasePoints = [] { return 4; };
    // The corner heights run 0, 12, 0, 12 around the square. One diagonal sums to 0 and the other
    // to 24, so no plane passes through all four and the u·w coefficient, Coefs[3], can't vanish.
    for (const cVec3 &p : {cVec3(-20, -20, 0), cVec3(20, -20, 12), cVec3(20, 20, 0), cVec3(-20, 20, 12)}) {
        PBG.BasePoints.Add(p);
    }
    PBG.EditMode = true;
    PBG.CreatePolynome();
    ASSERT_EQ(PBG.Coefs.Count(), 4);
    ASSERT_NE(PBG.Coefs[3], 0) << "a saddle";

    // The black background matters: the loop below takes a pixel with R + G + B of 0 as not drawn.
    comms::cRender::Clear(true, true, comms::cColor(0, 0, 0, 1), 1.0f);
    const int n = 8;
    const float Size = 1.2f;
    PBG.DrawSurf(Size, n, 0xFF00FF00u);
    const std::vector<unsigned char> p = Read();

    int Green = 0, Other = 0;
    long SumG = 0;
    for (size_t i = 0; i < p.size(); i += 4) {
        const int R = p[i], G = p[i + 1], B = p[i + 2];
        if (R + G + B == 0) {
            continue;
        }
        // Green has to outweigh red and blue together by more than two to one, so a dimmed green
        // line pixel still counts while a grey or white one lands in Other.
        if (G > 2 * (R + B)) {
            Green++;
            SumG += G;
        } else {
            Other++;
        }
    }
    EXPECT_GT(Green, 150) << "the grid covers a good part of the window";
    EXPECT_EQ(Other, 0) << "nothing but the line colour is drawn";
    // The max keeps the division valid when no green pixel was found.
    EXPECT_GT(SumG / std::max(Green, 1), 200) << "lines in full green";

    // The lifted grid points lie on the patch and under a line pixel (within one pixel).
    float R = 0;
    // Half the diagonal extent of the grid comes from the base point farthest from Origin. Here
    // the mean is (0, 0, 6), the offsets are (±20, ±20, ±6), and R is about 28.9, which makes F
    // about 34.7.
    for (int i = 0; i < PBG.BasePoints.Count(); i++) {
        R = std::max(R, (PBG.BasePoints[i] - PBG.Origin).Length());
    }
    const float F = R * Size;
    int Checked = 0, Lit = 0;
    // Indices 1 to n - 1 give the 49 inner crossings; the border of the grid is left out.
    for (int j = 1; j < n; j++) {
        for (int i = 1; i < n; i++) {
            // The fraction i / n - 0.5 runs from -0.5 to 0.5, so the factor 2 * F spreads the grid
            // from -F to F. For i = 1 and n = 8 it is -0.375, or -0.75 F along AxisW.
            cVec3 q = PBG.Origin + (PBG.AxisW * (float(i) / n - 0.5f) + PBG.AxisU * (float(j) / n - 0.5f)) * (2 * F);
            // The distance is measured along Normal, and moving along Normal leaves u and w as
            // they are. One step therefore lands on the patch without iterating.
            q = q + PBG.Normal * PBG.CalcDistanceToSurface(q);
            EXPECT_NEAR(PBG.CalcDistanceToSurface(q), 0, 0.05f);
            const comms::cVec2 s = At(q);
            const int x = int(s.x + 0.5f), y = int(s.y + 0.5f);
            // The one-pixel margin keeps the 3 by 3 search below inside the image.
            if (x < 1 || y < 1 || x >= W - 1 || y >= H - 1) {
                continue;
            }
            Checked++;
            bool Any = false;
            for (int dy = -1; dy <= 1; dy++) {
                for (int dx = -1; dx <= 1; dx++) {
                    Any = Any || ((AtTop(p, x + dx, y + dy) >> 8) & 0xFF) > 100;
                }
            }
            Lit += Any;
        }
    }
    // Without a minimum, the comparison below would also pass with no crossing inside the window.
    EXPECT_GT(Checked, 20);
    EXPECT_EQ(Lit, Checked) << "every crossing inside the window is drawn";

    comms::cImage Shot;
    ASSERT_TRUE(Shot.Create(comms::cFormat::Rgba8, W, H, 1, 1));
    for (int y = 0; y < H; y++) {
        // Row y of the read pixels goes to row H - 1 - y, which turns the picture over for the
        // file. The size_t casts carry the offsets out in size_t instead of int.
        std::memcpy(Shot.GetPixels(0) + size_t(H - 1 - y) * W * 4, p.data() + size_t(y) * W * 4, size_t(W) * 4);
    }
    comms::RegisterImageCodecs();
    const std::string Png = (std::filesystem::current_path() / "PolynomeSaddle.png").string();
    EXPECT_TRUE(comms::SaveImage(Png.c_str(), Shot)) << "kept to look at";

    PBG = Saved;
    cPick_Services::ResetAll();
    cVoxelPick_Services::ResetAll();
}

// A grabbed base point follows the pick while the right button is held and stays where the
// button let it go; without the surface's display flags nothing is moved.
TEST_F(PBGShotGL, AGrabbedBasePointFollowsThePickWhileTheRightButtonIsHeld) {
    const PolynomeBackground Saved = PBG;
    const cVec3 KeptPick = PMS.LastPick.Point;
    const bool KeptRight = Widgets::rPressed;
    PBG = PolynomeBackground();
    cPick_Services::ViewDir = [] { return cVec3(0, 0, -1); };
    cVoxelPick_Services::PolyBasePoints = [] { return 1; };
    const cVec3 Start[3] = {cVec3(-20, -20, 0), cVec3(20, -20, 0), cVec3(0, 20, 0)};
    for (const cVec3 &p : Start) {
        PBG.BasePoints.Add(p);
    }
    auto Same = [](const cVec3 &a, const cVec3 &b) { return (a - b).Length() < 1e-4f; };
    // Both picks differ from all the start points, so a move that should not happen shows up as a
    // changed position.
    const cVec3 To(25, -10, 4), Later(-3, 7, 9);

    PBG.EditMode = true;
    PBG.DragIndex = 1;
    PMS.LastPick.Point = To;
    Widgets::rPressed = true;
    RenderPickBasePoint();
    EXPECT_TRUE(Same(PBG.BasePoints[1], To)) << "moved to the pick";
    EXPECT_TRUE(PBG.Refresh);
    EXPECT_EQ(PBG.DragIndex, 1) << "still held";

    // The button goes up and the pick moves before the same call. This shows that the release is
    // handled without taking over the new pick.
    Widgets::rPressed = false;
    PMS.LastPick.Point = Later;
    RenderPickBasePoint();
    EXPECT_TRUE(Same(PBG.BasePoints[1], To)) << "stays where it was let go";
    EXPECT_EQ(PBG.DragIndex, -1) << "the drag ends with the button";

    // DragIndex and the button are set as for a running drag, which leaves EditMode as the reason
    // that point 0 stays. The pick is still at Later, away from Start[0].
    PBG.EditMode = false;
    PBG.DragIndex = 0;
    Widgets::rPressed = true;
    RenderPickBasePoint();
    EXPECT_TRUE(Same(PBG.BasePoints[0], Start[0])) << "the surface is not shown";

    Widgets::rPressed = KeptRight;
    PMS.LastPick.Point = KeptPick;
    PBG = Saved;
    cPick_Services::ResetAll();
    cVoxelPick_Services::ResetAll();
}

} // namespace
