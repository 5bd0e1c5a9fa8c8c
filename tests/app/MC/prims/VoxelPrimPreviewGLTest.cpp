// The primitives' shared preview of a preset mesh, drawn in a hidden window: the pen colour
// reaches the "raw" shader with its first and third components swapped.
#include "app/MC/prims/BasePrim.h"
#include "app/MC/prims/PrimLib.h"
#include "app/tools/GeneralPen.h"
#include "comms/render/cRender.h"
#include "tests/app/MC/WidgetView.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class PrimPreviewGL : public widgettest::WidgetView {};

TEST_F(PrimPreviewGL, TheCubeInThePenColour) {
    MeshLib *Cube = GetPrim("ToolsPresets//Cube2.obj", false);
    ASSERT_NE(Cube, nullptr);
    ASSERT_NE(Cube->RMesh, nullptr);
    const comms::cVec4 Saved = GeneralPen::Color;
    struct Row {
        comms::cVec4 Pen;
        int Channel; // the lit channel of the drawn pixels (0 red, 2 blue)
    } Rows[] = {{{0, 0, 1, 1}, 0}, {{1, 0, 0, 1}, 2}};
    for (const Row &r : Rows) {
        GeneralPen::Color = r.Pen;
        comms::cRender::Clear(true, true, comms::cColor(0, 0, 0, 1), 1.0f);
        BasePrim p;
        p.RenderMeshPreview(Cube->RMesh, comms::cMat4::Scaling(20.0f));
        const std::vector<unsigned char> px = Read();
        int Lit = 0, Other = 0;
        for (size_t i = 0; i < px.size(); i += 4) {
            const int c[3] = {px[i], px[i + 1], px[i + 2]};
            if (c[0] + c[1] + c[2] == 0) {
                continue;
            }
            (c[r.Channel] > 2 * (c[0] + c[1] + c[2] - c[r.Channel]) ? Lit : Other)++;
        }
        EXPECT_GT(Lit, W * H / 50) << "the cube covers part of the window, channel " << r.Channel;
        EXPECT_EQ(Other, 0) << "nothing but the pen colour, channel " << r.Channel;
    }
    GeneralPen::Color = Saved;
}

} // namespace
