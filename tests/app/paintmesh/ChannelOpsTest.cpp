// Whole-layer paint channel commands: channel copies, depth clamping, an image or a texture into
// a layer, the cavity measure and the two dialogs, on grid points and texels.
#include "LayerSceneFixture.h"
#include "app/paintmesh/ChannelOps.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/render/RgbaImage.h"
#include "app/ui/MessageBoxes.h"
#include "comms/image/cImage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using comms::cVec3;

namespace {

// Red is the third byte of a packed colour: 0x00C80000 gives 200. The top byte is masked off
// because it holds other data, the weight in a texel and the specular in a grid point.
uint32_t Red(uint32_t c) { return (c >> 16) & 0xFF; }

// Each test starts from a freshly built scene whose faces 0 and 1 can carry layers 1 and 2. Most
// tests then check the same command on both storages: the grid points of a face and, after
// AddStore, the texels of a tile.
class ChannelOpsTest : public LayerSceneTest {
protected:
    void SetUp() override {
        LayerSceneTest::SetUp();
        Build(2, {1, 2});
    }
    // The service and dialog hooks are global, so one left set by a test, such as the fixed cavity
    // radius or the automatic dialog answer, would carry over into the next test.
    void TearDown() override {
        LayerSceneTest::TearDown();
        cChannelOps_Services::ResetAll();
        MessageBoxHooks::OnModalFrame = nullptr;
    }
};

// Copies red from layer 1 to layer 2 with each method. Face 1 has only layer 2, which shows what a
// method does to the destination where there is nothing to copy from.
TEST_F(ChannelOpsTest, CopyRedByMethod) {
    struct Row {
        int Method;
        float Factor;
        uint32_t Src, Dst;
        float SrcOpacity, DstOpacity;
        int DstAfter, SrcAfter, OtherDstAfter; // red; OtherDst: B's red on a face without A
        const char *Why;
    };
    // Add gives 75 because the factor applies twice: the value 100 becomes 50, its weight becomes
    // 0.5, and 50 + 50 * 0.5 = 75. Subtract gives 50 - 20 = 30. Replace and move clear the
    // destination everywhere, so face 1 drops to 0, while the other methods leave its 50 alone.
    const Row Rows[] = {
        {0, 1.0f, 200, 50, 1, 1, 200, 200, 0, "replace clears B, then copies"},
        {1, 1.0f, 200, 50, 1, 1, 200, 0, 0, "move clears B, copies, then clears A"},
        {2, 1.0f, 200, 50, 1, 0, 200, 200, 50, "blend into weight 0 gives the source"},
        {3, 0.5f, 100, 50, 1, 1, 75, 100, 50, "add scales value and weight by the factor"},
        {4, 1.0f, 20, 50, 1, 1, 30, 20, 50, "subtract"},
    };
    ModelPointsScope *s = AddStore(1);
    for (const Row &r : Rows) {
        Paint(0, 1, r.Src << 16, r.SrcOpacity);
        Paint(0, 2, r.Dst << 16, r.DstOpacity);
        Paint(1, 2, r.Dst << 16, r.DstOpacity);
        LayerQuad *A = Block(s, 0, 1), *B = Block(s, 0, 2);
        // The texels get the same colours as the grid points, so one expected value serves both. A
        // texel carries its weight in the top byte of the colour, whereas a grid point has a
        // separate Opacity.
        for (int i = 0; i < 256; i++) {
            A->Points[i].Color = (uint32_t(255 * r.SrcOpacity) << 24) | (r.Src << 16);
            B->Points[i].Color = (uint32_t(255 * r.DstOpacity) << 24) | (r.Dst << 16);
        }
        // The arguments are source layer and channel, then destination layer and channel; channel
        // 0 is red. The tolerance of 1 in the checks below leaves room for rounding to 8 bits.
        PMS.CopyChannel(1, 0, 2, 0, r.Method, r.Factor);
        EXPECT_NEAR(Red(At(0, 2)[0].Color), r.DstAfter, 1) << r.Why;
        EXPECT_NEAR(Red(At(0, 1)[0].Color), r.SrcAfter, 1) << r.Why;
        EXPECT_NEAR(Red(At(1, 2)[0].Color), r.OtherDstAfter, 1) << r.Why;
        EXPECT_NEAR(Red(Tile(s, 0)->FindLayer(2)->Points[0].Color), r.DstAfter, 1) << "texel: " << r.Why;
        EXPECT_NEAR(Red(Tile(s, 0)->FindLayer(1)->Points[0].Color), r.SrcAfter, 1) << "texel: " << r.Why;
        EXPECT_EQ(PMS.CurrLayer, 2) << "the destination becomes active";
    }
}

// A command that changes texels has to open the store's undo step itself, including for a block
// that did not exist before the command.
TEST_F(ChannelOpsTest, TexelChangesStartTheTexelUndo) {
    ModelPointsScope *s = AddStore(1);
    Block(s, 0, 1)->Points[0].Color = 0xFFC80000u;
    // Without this precondition the copy would write into an existing block, and the check for a
    // newly made one would prove nothing.
    ASSERT_EQ(Tile(s, 0)->FindLayer(2), nullptr);
    PMS.CopyChannel(1, 0, 2, 0, 2, 1.0f);
    EXPECT_TRUE(s->EditStarted) << "a copy into a tile";
    MapQuad *T = Tile(s, 0);
    bool Saved = false;
    // The order of the backups does not matter here, only that one of them belongs to layer 2.
    for (int i = 0; i < T->LBackups.Count(); i++) {
        Saved = Saved || T->LBackups[i]->LayerID == 2;
    }
    EXPECT_TRUE(Saved) << "the destination block made for the copy is saved";
    // The copy has already set the flag, so it is lowered to show that the clamp raises it on its
    // own. Depth 50 lies outside -10 to 10, which gives the clamp something to change.
    s->EditStarted = false;
    T->FindLayer(1)->Points[0].Depth = 50.0f;
    PMS.ClampDepth(-10, 10, -1);
    EXPECT_TRUE(s->EditStarted) << "a clamp";
}

// Full freeze must block each step of a copy: clearing the destination (methods 0 and 1), clearing
// the source (method 1) and adding (method 3). The comparisons are exact, as a frozen value may
// not even be rounded.
TEST_F(ChannelOpsTest, FrozenPointsNeverChange) {
    ModelPointsScope *s = AddStore(1);
    for (int Method : {0, 1, 3}) {
        Paint(0, 1, 200u << 16, 1);
        Paint(0, 2, 50u << 16, 1);
        // The offset of 45 lies outside the later clamp to 30, so only the freeze can keep it.
        for (int i = 0; i < Points(0); i++) {
            PMS.Faces[0].Points[i].Freeze = 1.0f;
            At(0, 1)[i].Offset = cVec3(0, 0, 45);
        }
        LayerQuad *A = Block(s, 0, 1), *B = Block(s, 0, 2);
        for (int i = 0; i < 256; i++) {
            A->Points[i].Color = 0xFFC80000u;
            A->Points[i].Depth = 45;
            B->Points[i].Color = 0xFF320000u;
            // Full freeze is 65535 in a texel and 1.0 in a grid point.
            Tile(s, 0)->Summ[i].Freeze = 65535;
        }
        PMS.CopyChannel(1, 0, 2, 0, Method, 1.0f);
        PMS.ClampDepth(-30, 30, 1);
        EXPECT_EQ(Red(At(0, 2)[0].Color), 50u) << "destination, method " << Method;
        EXPECT_EQ(Red(At(0, 1)[0].Color), 200u) << "source, method " << Method;
        EXPECT_EQ(At(0, 1)[0].Offset.z, 45.0f) << "clamp";
        EXPECT_EQ(Red(Tile(s, 0)->FindLayer(2)->Points[0].Color), 50u) << "texel destination, method " << Method;
        EXPECT_EQ(Red(Tile(s, 0)->FindLayer(1)->Points[0].Color), 200u) << "texel source, method " << Method;
        EXPECT_EQ(Tile(s, 0)->FindLayer(1)->Points[0].Depth, 45.0f) << "texel clamp";
    }
}

// With source and destination the same, clearing the destination first would wipe the red before
// it is read, and move would clear it again afterwards. The second call works on the result of the
// first, so one check at the end covers both.
TEST_F(ChannelOpsTest, ReplacingAChannelWithItselfKeepsIt) {
    Paint(0, 1, 200u << 16, 1);
    PMS.CopyChannel(1, 0, 1, 0, 0, 1.0f);
    PMS.CopyChannel(1, 0, 1, 0, 1, 1.0f);
    EXPECT_EQ(Red(At(0, 1)[0].Color), 200u);
}

TEST_F(ChannelOpsTest, ClampDepthByTable) {
    struct Row {
        float Lo, Hi, Depth, Freeze, Expected;
        const char *Why;
    };
    // With the bounds swapped, the results are those of raising to Lo first and lowering to Hi
    // second: -20 becomes 10, then -10. For the half frozen point, 45 * 0.5 + 30 * 0.5 = 37.5.
    const Row Rows[] = {
        {-30, 30, 45, 0, 30, "exactly at the bound along N0"},
        {-30, 30, 45, 0.5f, 37.5f, "half frozen: the mean of old and new"},
        {-30, 30, -45, 0, -30, "below the range"},
        {-30, 30, 20, 0, 20, "inside: untouched"},
        {10, -10, 20, 0, -10, "lo above hi: above goes to hi"},
        {10, -10, -20, 0, -10, "lo above hi: below goes to hi too"},
    };
    ModelPointsScope *s = AddStore(1);
    for (const Row &r : Rows) {
        Paint(0, 1, 0, 0);
        OneLayerPoint &Q = At(0, 1)[0];
        Q.Offset = cVec3(3, 0, r.Depth);
        PMS.Faces[0].Points[0].Freeze = r.Freeze;
        LayerQuad *B = Block(s, 0, 1);
        B->Points[0].Depth = r.Depth;
        // Half freeze rounds to 32768 of 65535, slightly more than a half, so the texel check
        // below allows a wider tolerance than the grid check.
        Tile(s, 0)->Summ[0].Freeze = uint16_t(std::lround(r.Freeze * 65535.0f));
        PMS.ClampDepth(r.Lo, r.Hi, -1);
        // A clamped offset is replaced by one along the normal, so its sideways part of 3 survives
        // only by the frozen share: 0 when free, 1.5 when half frozen. A depth inside the range
        // leaves the whole offset as it was.
        const bool Moved = r.Expected != r.Depth;
        EXPECT_NEAR(At(0, 1)[0].Offset.z, r.Expected, 1e-4) << r.Why;
        EXPECT_NEAR(At(0, 1)[0].Offset.x, Moved ? 3 * r.Freeze : 3, 1e-5) << "the tangential part goes: " << r.Why;
        EXPECT_NEAR(Tile(s, 0)->FindLayer(1)->Points[0].Depth, r.Expected, 1e-2) << "texel: " << r.Why;
    }
}

TEST_F(ChannelOpsTest, ApplyTextureByTable) {
    struct Row {
        uint32_t Pixel;
        bool Face0Block;
        uint32_t Color;
        float Opacity;
        const char *Why;
    };
    // A pixel's alpha becomes the point's Opacity and its lower 24 bits the colour, while the top
    // byte of the point's colour is specular and stays: 0xFF336699 over 0x7F000000 gives
    // 0x7F336699 with opacity 1.
    const Row Rows[] = {
        {0x00000000u, false, 0, 0, "all transparent: the block without offsets goes"},
        {0xFF336699u, true, 0x7F336699u, 1, "opaque: colour and opacity, specular kept"},
    };
    for (const Row &r : Rows) {
        PMS.SetActiveLayer(2);
        Paint(0, 2, 0x7F000000u, 0.5f);
        Paint(1, 2, 0x7F000000u, 0.5f);
        // Only face 1 gets an offset. A fully transparent image may drop a layer block that holds
        // nothing else, but dropping this one would lose sculpted depth.
        At(1, 2)[0].Offset = cVec3(0, 0, 1);
        comms::cImage Image;
        ASSERT_TRUE(CreateRgbaImage(Image, 4, 4));
        uint32_t *p = reinterpret_cast<uint32_t *>(Image.Pixels);
        // All pixels are equal, so the result does not depend on where a point samples the image.
        for (int i = 0; i < 16; i++) {
            p[i] = r.Pixel;
        }
        PMS.ApplyTexture(Image, false);
        ASSERT_EQ(At(0, 2) != nullptr, r.Face0Block) << r.Why;
        ASSERT_NE(At(1, 2), nullptr) << "a block with an offset stays: " << r.Why;
        if (r.Face0Block) {
            EXPECT_EQ(At(0, 2)[3].Color, r.Color) << r.Why;
            EXPECT_EQ(At(0, 2)[3].Opacity, r.Opacity) << r.Why;
        }
    }
}

// A failed load must leave both storages untouched. The grid is checked before a store exists,
// then the texels after one is added.
TEST_F(ChannelOpsTest, UnloadableSpecularChangesNothing) {
    cChannelOps_Services::TextureName = [](int) { return "/nonexistent/specular.png"; };
    Paint(0, 2, 0x40102030u, 0.0f);
    PMS.ApplySpecular(5, false);
    EXPECT_EQ(At(0, 2)[0].Color, 0x40102030u);
    EXPECT_EQ(At(0, 2)[0].Opacity, 0.0f);
    ModelPointsScope *s = AddStore(1);
    LayerQuad *B = Block(s, 0, 2);
    B->Points[0].Specular = 9;
    PMS.ApplySpecular(5, false);
    EXPECT_EQ(Tile(s, 0)->FindLayer(2)->Points[0].Specular, 9);
}

TEST_F(ChannelOpsTest, CavityByTable) {
    FaceInfo &F = PMS.Faces[0];
    const int W = F.GridW;
    // The measure is taken at point (1, 1), which needs a neighbour on every side, so the grid
    // must be at least 3 by 3.
    ASSERT_GE(W, 3);
    ASSERT_GE(F.GridH, 3);
    auto Reset = [&](bool Same) {
        for (int y = 0; y < F.GridH; y++) {
            for (int x = 0; x < W; x++) {
                F.Points[y * W + x].Pos = Same ? cVec3(0, 0, 0) : cVec3(float(x), float(y), 0);
                F.Points[y * W + x].Normal = cVec3(0, 0, 1);
            }
        }
    };
    struct Row {
        bool Same;
        std::vector<std::pair<int, int>> Raised;
        float Expected;
        const char *Why;
    };
    // The mean distance to the four direct neighbours when one is raised by 1: three lie at
    // distance 1 and the raised one at sqrt(2), about 1.104 on average. The mean height is 1/4, so
    // the expected cavity is 20 * 0.25 / 1.218, about 4.1.
    const float m = (3.0f + std::sqrt(2.0f)) / 4.0f;
    const Row Rows[] = {
        {false, {}, 0, "a plane"},
        {false, {{0, 0}, {2, 0}, {0, 2}, {2, 2}}, 0, "radius 1.9 reads no diagonal neighbour"},
        {false, {{0, 1}}, 20.0f * 0.25f / (m * m), "one raised direct neighbour: a hollow"},
        {true, {}, 0, "every neighbour on the point: 0, not 0/0"},
    };
    cChannelOps_Services::CavityRadius = [] { return 1.9f; };
    for (const Row &r : Rows) {
        Reset(r.Same);
        for (auto [x, y] : r.Raised) {
            F.Points[y * W + x].Pos.z = 1;
        }
        const float c = PMS.GetCavity(0, 1, 1);
        EXPECT_NEAR(c, r.Expected, 1e-4) << r.Why;
        EXPECT_EQ(CavityScale, 1);
        EXPECT_EQ(CavityScaleSq, 2);
    }
    // These globals outlive the test and still hold 1 and 2 from the radius of 1.9, so they are
    // set to other values for whatever runs next.
    CavityScale = 3;
    CavityScaleSq = 12;
}

int g_Answer = 0;
// Stands in for the user: called while a dialog is up, it stores the answer as the dialog's
// result. The answer is a global because the hook receives only the widget.
void AnswerDialog(BaseWidget *) { *MessageBoxHooks::Result() = g_Answer; }

// Answer 1 is OK and 2 is not. Out-of-range layer choices are corrected under both answers, but
// the layers change only on OK.
TEST_F(ChannelOpsTest, DialogsRunOnOkOnly) {
    MessageBoxHooks::OnModalFrame = AnswerDialog;
    for (int Answer : {2, 1}) {
        // Both layers, the offset and the dialog settings are set again in each pass, since the
        // dialogs correct the settings and OK changes the layers.
        Paint(0, 1, 200u << 16, 1);
        Paint(0, 2, 50u << 16, 1);
        At(0, 1)[0].Offset = cVec3(0, 0, 45);
        g_Answer = Answer;
        CCOP.SrcLayer = 1;
        CCOP.DstLayer = 99; // out of range: becomes the active layer's position
        CCOP.SrcChannel = CCOP.DstChannel = 0;
        CCOP.CopyMethod = 0;
        CopyChannelsDialog();
        EXPECT_EQ(CCOP.DstLayer, 2);
        EXPECT_EQ(Red(At(0, 2)[0].Color), Answer == 1 ? 200u : 50u) << "answer " << Answer;
        DCL.LayerToClamp = 7;
        // The replace copy before this leaves layer 1's offset alone, so the clamp still finds 45
        // there and brings it to 30 on OK.
        ClampDepthDialog();
        EXPECT_EQ(DCL.LayerToClamp, 0) << "out of range: all layers";
        EXPECT_EQ(At(0, 1)[0].Offset.z, Answer == 1 ? 30.0f : 45.0f) << "answer " << Answer;
    }
}

} // namespace
