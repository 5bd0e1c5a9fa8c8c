// The layer adjustments: the colour formulas, freeze, limits, smoothing and sharpening on grid
// points and texels, and the dialog loop answered through the message-box hook.
#include "LayerSceneFixture.h"
#include "app/core/PackedColor.h"
#include "app/layers/LayerOps.h"
#include "app/layers/ModPointInfo.h"
#include "app/layers/ModelPointsScope.h"
#include "app/paintmesh/FaceUndo.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/ui/BasicWidgets.h"
#include "app/ui/MessageBoxes.h"
#include "comms/main/cMacMain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

// Takes bits 16 to 23, so the top byte does not disturb the result: Red(0x11C80000) is 0xC8, that
// is 200.
uint32_t Red(uint32_t c) { return (c >> 16) & 0xFF; }

// Replays apply steps: each step keeps the faces' stroke copies, Undo writes the newest back.
struct StepStore {
    // Points is a deep copy, so a step stays valid after the history it was read from changes or
    // is dropped.
    struct Copy {
        int Face, LayerID;
        std::vector<OneLayerPoint> Points;
    };
    // Static, so the steps outlive a test; Install empties the list before it is used again. The
    // newest step is at the back.
    static inline std::vector<std::vector<Copy>> Steps;
    static void Install() {
        Steps.clear();
        // One call pushes exactly one step, even an empty one when no face has saved points. The
        // steps therefore count the calls of this hook, not the faces changed.
        cFaceUndo_Services::DropSurfaceUndo = [](bool) {
            std::vector<Copy> Step;
            hash_context c;
            while (OneFaceBackup **b = PMS.FaceHistory.next(c)) {
                const FaceInfo &F = PMS.Faces[(*b)->Face];
                // An entry without points has nothing to copy. Undo then leaves that layer alone,
                // so a block that the operation itself created is not removed again.
                if ((*b)->Points != nullptr) {
                    Step.push_back({(*b)->Face, (*b)->LayerID,
                                    std::vector<OneLayerPoint>((*b)->Points, (*b)->Points + F.GridW * F.GridH)});
                }
            }
            Steps.push_back(Step);
        };
        // Without a step this does nothing; back() and pop_back() on an empty vector would be
        // undefined.
        cFaceUndo_Services::UndoStep = [] {
            if (Steps.empty()) {
                return;
            }
            for (Copy &c : Steps.back()) {
                // A layer that no longer exists on the face is skipped instead of being created.
                // The copy writes as many points as were saved, so the face's grid must not have
                // shrunk between the apply and the undo.
                if (LayerOnFace *B = PMS.GetSomeLayer(c.Face, c.LayerID, false)) {
                    std::copy(c.Points.begin(), c.Points.end(), B->Points);
                }
            }
            Steps.pop_back();
        };
    }
};

class LayerOpsTest : public LayerSceneTest {
protected:
    // The hooks are process-wide, and some of them work on the statics of a single test. Left
    // installed, they would run in the next test as well.
    void TearDown() override {
        LayerSceneTest::TearDown();
        cFaceUndo_Services::ResetAll();
        cLayerOp_Services::ResetAll();
        cFillThumbnail_Services::ResetAll();
        MessageBoxHooks::OnModalFrame = nullptr;
    }
};

TEST(LayerOpColour, FormulasByTable) {
    CorrectBrightContrast bc;
    CorrectGamma g;
    CorrectRGB rgb;
    CorrectCMYK cmyk;
    CorrectHSV hsv;
    TransformColorSpace tcs;
    // The transform is prepared once its colour members are set and before the first Correct; the
    // row with swapped members keeps the same order.
    tcs.PreApply();
    struct Row {
        const char *Why;
        std::function<uint32_t(uint32_t)> Op;
        std::vector<std::pair<uint32_t, uint32_t>> InOut;
    };
    // Each pair maps a colour to itself. The top bytes differ (0x12, 0xFF, 0x7F, 0), so the
    // identity rows also fail if an operation touches the top byte.
    const std::vector<std::pair<uint32_t, uint32_t>> Same = {
        {0x12345678u, 0x12345678u}, {0xFF00FF00u, 0xFF00FF00u}, {0x00808080u, 0x00808080u}, {0x7FFFFFFFu, 0x7FFFFFFFu},
        {0x00010203u, 0x00010203u}};
    const Row Rows[] = {
        {"contrast 0, brightness 0", [&](uint32_t c) { return bc.Correct(c, 0); }, Same},
        {"gamma 1", [&](uint32_t c) { return g.Correct(c, 0); }, Same},
        {"RGB deltas 100", [&](uint32_t c) { return rgb.Correct(c, 0); }, Same},
        {"CMYK deltas 100", [&](uint32_t c) { return cmyk.Correct(c, 0); }, Same},
        {"HSV deltas (0, 100, 100)", [&](uint32_t c) { return hsv.Correct(c, 0); }, Same},
        {"default colour-space colours", [&](uint32_t c) { return tcs.Correct(c, 0); }, Same},
        {"contrast 100: 0 or 255, 128 stays; top byte kept",
         [&](uint32_t c) {
             // Full contrast pushes a channel away from 128: 0x7F goes to 0, 0x81 to 0xFF, and
             // 0x80 stays in the middle.
             CorrectBrightContrast o;
             o.Contrast = 100;
             return o.Correct(c, 0);
         },
         {{0x11807FFFu, 0x118000FFu}, {0x00818001u, 0x00FF8000u}}},
        {"brightness 20 adds 20, clamped",
         [&](uint32_t c) {
             // 0x10 + 20 is 0x24, while 0xF0 + 20 would be 260 and has to stop at 255 instead of
             // carrying into the next channel.
             CorrectBrightContrast o;
             o.Brightness = 20;
             return o.Correct(c, 0);
         },
         {{0x00102030u, 0x00243444u}, {0x00F0FFFFu, 0x00FFFFFFu}}},
        {"DeltaH 30 turns pure red into hue 330",
         [&](uint32_t c) {
             // The shift is subtracted from the hue: 0 - 30 wraps to 330. There red is full and
             // blue is half, 127.5 rounded to 0x80.
             CorrectHSV o;
             o.DeltaH = 30;
             return o.Correct(c, 0);
         },
         {{0x00FF0000u, 0x00FF0080u}}},
        {"gamma 2 squares", [&](uint32_t c) {
             // Gamma is the exponent itself, not its inverse: 255 * (128 / 255)^2 is 64.25, giving
             // 0x40. 0 and 255 are fixed points.
             CorrectGamma o;
             o.Gamma = 2;
             return o.Correct(c, 0);
         },
         {{0x00808080u, 0x00404040u}, {0x55FF0000u, 0x55FF0000u}}},
        {"DeltaR 50 halves red, 200 doubles green up to 255",
         [&](uint32_t c) {
             // Red 200 becomes 100 (0x64). Green 160 would become 320 and clips to 255. Blue keeps
             // its default delta and so its value 0x10.
             CorrectRGB o;
             o.DeltaR = 50;
             o.DeltaG = 200;
             return o.Correct(c, 0);
         },
         {{0x00C8A010u, 0x0064FF10u}}},
        {"DeltaK 200 is black", [&](uint32_t c) {
             CorrectCMYK o;
             o.DeltaK = 200;
             return o.Correct(c, 0);
         },
         {{0x33C8A010u, 0x33000000u}}},
        {"swapped red and blue members swap the channels", [&](uint32_t c) {
             // NewRed and NewBlue say where pure red and pure blue end up. Green is left at its
             // default, so 0x20 stays in the middle while 0x10 and 0x30 change places.
             TransformColorSpace o;
             o.NewRed = 0xFF0000FFu;
             o.NewBlue = 0xFFFF0000u;
             o.PreApply();
             return o.Correct(c, 0);
         },
         {{0x00102030u, 0x00302010u}}},
    };
    for (const Row &r : Rows) {
        for (auto [In, Out] : r.InOut) {
            EXPECT_EQ(r.Op(In), Out) << r.Why << std::hex << " on 0x" << In;
        }
    }
}

// Calls the per-point methods directly with only the point and its layer point filled in, so no
// mesh or store is needed and the freeze blend is tested alone.
TEST(LayerOpColour, FreezeOnPointsAndTexels) {
    struct Row {
        float Freeze;
        bool FrozenToo;
        uint32_t RedAfter;
        const char *Why;
    };
    const Row Rows[] = {
        {1.0f, false, 200, "fully frozen: untouched"},
        {1.0f, true, 0, "frozen areas included: changed"},
        {0.5f, false, 100, "half frozen: halfway"},
        {0.0f, false, 0, "not frozen"},
    };
    for (const Row &r : Rows) {
        CorrectRGB Op;
        // The full effect takes red from 200 to 0, so the result shows the unfrozen share
        // directly: at freeze 0.5 it is 200 * (1 - 0.5) = 100.
        Op.DeltaR = 0;
        Op.ApplyToFrozenAreas = r.FrozenToo;
        SurfPoint3D P{};
        P.Freeze = r.Freeze;
        OneLayerPoint Q{};
        Q.Color = 0x11C80000u;
        ModPointInfo Info;
        Info.Point = &P;
        Info.LayerPoint = &Q;
        Op.ApplyToPointOnFace(&Info);
        EXPECT_EQ(Red(Q.Color), r.RedAfter) << "grid point: " << r.Why;
        EXPECT_EQ(Q.Color >> 24, 0x11u) << r.Why;

        // The colour-space transform changes texels as it does grid points.
        TransformColorSpace T;
        T.NewRed = 0xFF0000FFu; // red goes to blue
        T.NewBlue = 0xFFFF0000u;
        T.ApplyToFrozenAreas = r.FrozenToo;
        T.PreApply();
        LayersSumm S{};
        // Texels hold freeze as 16 bits, where 65535 is fully frozen. 0.5 becomes 32768, slightly
        // over half, and the blend still rounds to 100.
        S.Freeze = uint16_t(std::lround(r.Freeze * 65535.0f));
        OneLayerPoint2D Tx{};
        Tx.Color = 0xFFC80000u;
        ModPointInfoPL InfoPL;
        InfoPL.Texel = &S;
        InfoPL.LayerTexel = &Tx;
        T.ApplyToPointPL(&InfoPL);
        EXPECT_EQ(Red(Tx.Color), r.RedAfter) << "texel: " << r.Why;
        // What red loses, blue gains, so the two add up to 200 in each row: 0 and 200 unfrozen,
        // 100 and 100 half frozen.
        EXPECT_EQ(Tx.Color & 0xFF, 200 - r.RedAfter) << "texel: " << r.Why;
    }
}

TEST_F(LayerOpsTest, LimitByObjectOnFacesAndTexels) {
    Build(3, {1});
    ModelPointsScope *s = AddStore(1);
    for (int f = 0; f < 3; f++) {
        // Face f belongs to object f, and below texel i belongs to object i % 3, so the first
        // three faces and the first three texels each stand for one object.
        PMS.Faces[f].ObjIndex = uint16_t(f);
        Paint(f, 1, 0x00C80000u, 1.0f);
    }
    LayerQuad *B = Block(s, 0, 1);
    MapQuad *T = Tile(s, 0);
    for (int i = 0; i < 256; i++) {
        B->Points[i].Color = 0xFFC80000u;
        T->Summ[i].ObjIndex = uint8_t(i % 3);
    }
    struct Row {
        int Limit; // a mesh index, as Apply takes it
        int ChangedObject;
        const char *Why;
    };
    // Cut down to a byte, 256 would be 0 and would wrongly select the texels of object 0. The
    // comparison has to use the whole limit; -1 means that no object changes.
    const Row Rows[] = {{2, 2, "object 2 only"}, {256, -1, "texels keep only the low byte: 256 matches no texel"}};
    for (const Row &r : Rows) {
        for (int f = 0; f < 3; f++) {
            // Every row starts from red 200 again, otherwise the zeros written by the row before
            // would pass for this row's result.
            Paint(f, 1, 0x00C80000u, 1.0f);
        }
        for (int i = 0; i < 256; i++) {
            B->Points[i].Color = 0xFFC80000u;
        }
        CorrectRGB Op;
        Op.DeltaR = 0;
        Op.LimitByObject = r.Limit;
        Op.Apply();
        // The block is fetched again, so the checks do not depend on the old pointer surviving
        // Apply.
        B = Block(s, 0, 1);
        for (int f = 0; f < 3; f++) {
            EXPECT_EQ(Red(PMS.GetSomeLayer(f, 1, false)->Points[0].Color), f == r.ChangedObject ? 0u : 200u)
                << r.Why << ", face " << f;
        }
        for (int i = 0; i < 3; i++) {
            EXPECT_EQ(Red(B->Points[i].Color), i == r.ChangedObject ? 0u : 200u) << r.Why << ", texel " << i;
        }
    }
    EXPECT_EQ(T->Dirty, 1) << "a processed tile is dirty";
    EXPECT_NE(s->DirtyTiles.get(bi_DWORD{0, 0}), nullptr);
}

// Only face 0 is painted. Paint has to cross the shared edge into face 1, which has no block yet,
// and advance by one grid column in each pass.
TEST_F(LayerOpsTest, SmoothingSpreadsOneStepPerPass) {
    struct Row {
        int Repeat;
        int PaintedColumns;
    };
    for (const Row r : {Row{1, 1}, Row{3, 3}}) {
        PMS.Clear(true);
        // Set before Build so that the grid is fine enough. Three passes fill columns 0 to 2, and
        // at least a fourth column is needed to see that the paint stops.
        mp_divf = 1.0f / 16.0f;
        Build(3, {1});
        const int W = PMS.Faces[1].GridW, H = PMS.Faces[1].GridH;
        ASSERT_GE(W, 4);
        Paint(0, 1, 0x00FF0000u, 1.0f);
        LayerOpSmooth Op;
        Op.RepeatCount = r.Repeat;
        Op.Apply();
        LayerOnFace *B = PMS.GetSomeLayer(1, 1, false);
        ASSERT_NE(B, nullptr) << "the neighbour face gets a block";
        for (int x = 0; x < W; x++) {
            // The middle row keeps the reading away from the upper and lower edges of the face.
            const OneLayerPoint &Q = B->Points[(H / 2) * W + x];
            EXPECT_EQ(Q.Opacity > 0.0f, x < r.PaintedColumns) << r.Repeat << " passes, column " << x;
        }
        EXPECT_EQ(PMS.GetSomeLayer(2, 1, false), nullptr) << "no paint reaches the third face";
    }
}

// Builds a face of a single point with no neighbouring faces. An average over no points has no
// value, so colour and opacity must both stay as they were.
TEST_F(LayerOpsTest, SmoothingLeavesAPointWithoutReadableNeighbours) {
    Build(1, {1});
    FaceInfo &F = PMS.Faces[0];
    // The point and layer arrays are sized for the old grid, so they are released and the layer
    // count set to 0 before the face gets its 1 by 1 grid.
    delete[] F.Points;
    for (int k = 0; k < F.Layers.Count(); k++) {
        delete[] F.Layers[k].Points;
    }
    F.Layers.Num = 0;
    meshbuild::GiveGrid(PMS, 0, 1, 1);
    // -1 marks an edge with no face beyond it, which closes the last way to a neighbour.
    for (int32_t &n : F.Neighbours) {
        n = -1;
    }
    OneLayerPoint *Q = Paint(0, 1, 0x7B123456u, 0.25f);
    LayerOpSmooth Op;
    ModPointInfo P;
    P.Face = 0;
    P.Point = &F.Points[0];
    P.LayerPoint = Q;
    Op.ApplyToPointOnFace(&P);
    EXPECT_EQ(Q->Color, 0x7B123456u);
    EXPECT_EQ(Q->Opacity, 0.25f);
}

// One bright point, 200, sits in an even field of 100. It must get brighter and the point beside
// it darker, each by half its distance from the average of its neighbours.
TEST_F(LayerOpsTest, SharpeningMovesAwayFromTheAverage) {
    Build(1, {1});
    const int W = PMS.Faces[0].GridW;
    ASSERT_GE(W, 4);
    OneLayerPoint *Q = Paint(0, 1, 0x00640000u, 1.0f);
    // Row 1, column 1 is inside the grid, and so is the column 2 checked below, because W is at
    // least 4.
    Q[1 * W + 1].Color = 0x00C80000u;
    LayerOpSharpen Op;
    Op.VirtualApply();
    Q = PMS.GetSomeLayer(0, 1, false)->Points;
    EXPECT_EQ(Red(Q[1 * W + 1].Color), 250u) << "200 + (200 - 100) / 2";
    // The neighbours of this point are 200 and three times 100, on average 125. 100 - 12.5 is
    // 87.5, which rounds to 88.
    EXPECT_EQ(Red(Q[1 * W + 2].Color), 88u) << "100 - (125 - 100) / 2, rounded";
    EXPECT_EQ(Op.Degree, 1.0f) << "the degree is restored";
}

TEST_F(LayerOpsTest, TexelGammaFollowsThePower) {
    Build(1, {1});
    ModelPointsScope *s = AddStore(2);
    for (int t = 0; t < 2; t++) {
        LayerQuad *B = Block(s, t, 1);
        for (int i = 0; i < 256; i++) {
            // The factor moves the three bytes by 1, 3 and 5 per texel, so the channels pass
            // through different values; t * 77 shifts the second tile. At i = 255 the product is
            // 16908795, above 0xFFFFFF, and the modulo keeps it out of the full top byte.
            B->Points[i].Color = 0xFF000000u | uint32_t(i * 0x010305 + t * 77) % 0x1000000u;
        }
    }
    // Both exports are flat images of the whole store, so before and after can be compared index
    // by index without regard to tiles.
    std::vector<uint32_t> Before(size_t(s->SizeX * s->SizeY)), After(Before.size());
    ASSERT_TRUE(s->ExportLayerColor(Before.data(), 1));
    CorrectGamma Op;
    Op.Gamma = 2.2f;
    Op.Apply();
    ASSERT_TRUE(s->ExportLayerColor(After.data(), 1));
    for (size_t i = 0; i < Before.size(); i++) {
        for (int c = 0; c < 3; c++) {
            const double In = double((Before[i] >> (8 * c)) & 0xFF), Out = double((After[i] >> (8 * c)) & 0xFF);
            // Rounding to the nearest byte is off by at most 0.5, and the rest allows for float
            // error. double(2.2f) gives the reference the same exponent as the float member; a
            // plain 2.2 would differ slightly.
            ASSERT_NEAR(Out, 255.0 * std::pow(In / 255.0, double(2.2f)), 0.5001) << i;
        }
    }
}

// At namespace scope so that the hook lambdas can use them without a capture; the test sets both
// back to 0.
int g_Clock = 0, g_Filled = 0;

// The hooks supply a viewport, a clock and two samples in place of a real view. The number of
// FillTextures calls tells how often the preview was recomputed.
TEST_F(LayerOpsTest, PreviewRecoloursCopiesOnly) {
    Build(1, {1});
    Paint(0, 1, 0x00C80000u, 1.0f);
    g_Clock = g_Filled = 0;
    cLayerOp_Services::Viewport = [](int Rect[4], float WVP[16]) {
        const int r[4] = {0, 0, 200, 100};
        std::copy(r, r + 4, Rect);
        std::fill(WVP, WVP + 16, 0.0f);
        WVP[0] = WVP[5] = WVP[10] = WVP[15] = 1.0f;
    };
    // Every reading is 1000 later than the last. The second frame is still not recomputed, so
    // passing time alone does not trigger it; a changed member does.
    cLayerOp_Services::CurrentTime = [] { return g_Clock += 1000; };
    cFillThumbnail_Services::CreateFromViewport = [](FillThumbnail *t, const int *) {
        t->Samples.Clear();
        // The sample starts with colour 0, yet red 100 is expected at DeltaR 50. That value can
        // only come from the layer's own 200, not from the sample's previous colour.
        t->Samples.Add(ThumbSample{0, 1, 1, 0.5f, 0.5f, 255, 0, 0});
        t->Samples.Add(ThumbSample{0, 2, 1, 0.5f, 0.5f, 0, 0, 0x123456u}); // no coverage: kept
    };
    cFillThumbnail_Services::FillTextures = [](FillThumbnail *) { g_Filled++; };
    CorrectRGB Op;
    Op.DeltaR = 0;
    Op.DrawThumbnails();
    EXPECT_EQ(g_Filled, 0) << "no preview asked for";
    Op.Preview = true;
    struct Step {
        float DeltaR;
        int Filled;
        uint32_t SampleRed;
        const char *Why;
    };
    for (const Step &s : {Step{0, 1, 0, "first frame"}, Step{0, 1, 0, "same members: no recomputation"},
                          Step{50, 2, 100, "changed member"}}) {
        Op.DeltaR = s.DeltaR;
        Op.DrawThumbnails();
        EXPECT_EQ(g_Filled, s.Filled) << s.Why;
        EXPECT_EQ(Red(Op.Thumbnail.Samples[0].Color), s.SampleRed) << s.Why;
        EXPECT_EQ(Op.Thumbnail.Samples[1].Color, 0x123456u) << s.Why;
        EXPECT_EQ(Red(PMS.GetSomeLayer(0, 1, false)->Points[0].Color), 200u) << "the layer is untouched";
    }
}

// ---- the dialog

std::vector<int> g_Answers;
// One entry per box shown, so its length also checks how many times the dialog came up.
std::vector<int> g_ButtonCounts;
size_t g_Next = 0;

// Counts the direct children that are frames, not flat and not placed at a negative Y. Other
// widget types give a null cast and are skipped.
int ButtonCount(BaseWidget *Box) {
    int n = 0;
    for (int i = 0; i < Box->SubWidgets.Count(); i++) {
        FrameWidget *f = dynamic_cast<FrameWidget *>(Box->SubWidgets[i]);
        n += f != nullptr && f->Flat == 0 && f->Y >= 0 ? 1 : 0;
    }
    return n;
}

// Counts the buttons before answering. When the script runs out it answers 4, so an unexpected
// further box does not loop for ever but appears as an extra count.
void AnswerBox(BaseWidget *Box) {
    g_ButtonCounts.push_back(ButtonCount(Box));
    const int a = g_Next < g_Answers.size() ? g_Answers[g_Next++] : 4;
    if (a == 0) {
        // Answer 0 plays a program exit: the global flag is set and the result is no button. The
        // tests clear the flag after PerformCommand.
        IsInExitState = true;
        *MessageBoxHooks::Result() = -1;
    } else {
        *MessageBoxHooks::Result() = a;
    }
}

// PerformCommand runs the whole loop, with AnswerBox answering each box. Each apply halves red:
// for Apply, Apply, Undo, Cancel it goes 200, 100, 50 and back to 100.
TEST_F(LayerOpsTest, DialogLoopByTable) {
    struct Row {
        std::vector<int> Answers; // 1 Ok, 2 Apply, 3 Undo, 4 Cancel, 0 exit
        uint32_t RedAfter;
        // Three buttons without a step to undo, four with one. Answers are positions, so 3 is Undo
        // in a box of four but Cancel in a box of three.
        std::vector<int> Buttons;
        const char *Why;
    };
    const Row Rows[] = {
        {{1}, 100, {3}, "Ok applies once and closes"},
        {{2, 2, 3, 4}, 100, {3, 4, 4, 4}, "Apply, Apply, Undo keeps the first"},
        {{2, 4}, 100, {3, 4}, "Cancel after an Apply keeps it"},
        {{3}, 200, {3}, "Undo is no button without a step: it closes"},
        {{2, 0}, 100, {3, 4}, "exit leaves the loop, the step stays"},
        {{2, 3, 3}, 200, {3, 4, 3}, "Undo goes at 0: the third button is then Cancel"},
    };
    Build(1, {1});
    for (const Row &r : Rows) {
        // The mesh is built once for all rows, so the colour is reset here, and Install drops any
        // steps the previous row left behind.
        Paint(0, 1, 0x00C80000u, 1.0f);
        StepStore::Install();
        MessageBoxHooks::OnModalFrame = AnswerBox;
        g_Answers = r.Answers;
        g_Next = 0;
        g_ButtonCounts.clear();
        CorrectRGB Op;
        Op.DeltaR = 50;
        Op.PerformCommand(0);
        // Cleared at once, or the exit row would leave the next row starting in the exit state.
        IsInExitState = false;
        EXPECT_EQ(Red(PMS.GetSomeLayer(0, 1, false)->Points[0].Color), r.RedAfter) << r.Why;
        EXPECT_EQ(g_ButtonCounts, r.Buttons) << r.Why;
        EXPECT_FALSE(Op.Active) << r.Why;
        EXPECT_EQ(Op.LimitByObject, 0) << "the limits are back to enumeration indices";
        GlobalProcessWidgets();
    }
}

// One Apply takes both layers from 200 to 100. A single Undo answer must bring both back and leave
// no step; restoring just the last layer would leave the other at 100.
TEST_F(LayerOpsTest, DialogUndoTakesBackEveryLayerOfAnApply) {
    Build(1, {1, 2});
    Paint(0, 1, 0x00C80000u, 1.0f);
    Paint(0, 2, 0x00C80000u, 1.0f);
    StepStore::Install();
    MessageBoxHooks::OnModalFrame = AnswerBox;
    g_Answers = {2, 3, 4};
    g_Next = 0;
    g_ButtonCounts.clear();
    CorrectRGB Op;
    Op.DeltaR = 50;
    Op.ApplyToAllLayers = true;
    Op.PerformCommand(0);
    IsInExitState = false;
    EXPECT_EQ(Red(PMS.GetSomeLayer(0, 1, false)->Points[0].Color), 200u);
    EXPECT_EQ(Red(PMS.GetSomeLayer(0, 2, false)->Points[0].Color), 200u);
    EXPECT_TRUE(StepStore::Steps.empty());
    GlobalProcessWidgets();
}

// Paint reaches further faces only in later passes, but undo needs their state from before the
// first. All copies must therefore be made up front, and later passes must add none.
TEST_F(LayerOpsTest, SmoothingCopiesOnlyInTheFirstPassAndCoversSpreadFaces) {
    mp_divf = 1.0f / 16.0f;
    Build(3, {1});
    ModelPointsScope *s = AddStore(2);
    Paint(0, 1, 0x00FF0000u, 1.0f);
    Block(s, 0, 1)->Points[0].Color = 0xFFFF0000u;
    // As the undo store does: the copies go into the step and are dropped.
    static std::vector<int> Saved;
    Saved.clear();
    // Notes what was saved before the tile copies are dropped: faces by index, tiles as 100 plus
    // their key. With three faces the two ranges cannot overlap.
    cFaceUndo_Services::DropSurfaceUndo = [](bool) {
        hash_context c;
        while (auto *e = PMS.FaceHistory.next_key(c)) {
            Saved.push_back(int(e->key.V1));
        }
        ModelPointsScope *S = PMS.GetMPS(0);
        hash_context t;
        while (auto *e = S->Tiles.next_key(t)) {
            if (e->value->LBackups.Count() > 0) {
                Saved.push_back(100 + int(e->key.V1));
            }
            for (int i = 0; i < e->value->LBackups.Count(); i++) {
                ModelPointsScope::FreeLQ(e->value->LBackups[i]);
            }
            e->value->LBackups.Clear();
        }
        S->EditStarted = false;
    };
    LayerOpSmooth Op;
    Op.RepeatCount = 3;
    Op.Apply();
    ASSERT_NE(PMS.GetSomeLayer(1, 1, false), nullptr);
    // The order of a hash walk is not part of the test, so the list is sorted. Duplicates remain
    // and would fail the comparison. Tile 1 is expected although only tile 0 was given a block.
    std::sort(Saved.begin(), Saved.end());
    EXPECT_EQ(Saved, (std::vector<int>{0, 1, 2, 100, 101})) << "faces reached in later passes are saved up front";
    for (int t = 0; t < 2; t++) {
        EXPECT_EQ(Tile(s, t)->LBackups.Count(), 0) << "no copy after the written step, tile " << t;
    }
    EXPECT_FALSE(s->EditStarted);
}

// A single red texel in a black tile must spread evenly. If a pass read texels it had already
// written, those after the spot in scan order would differ from those before it.
TEST_F(LayerOpsTest, TexelSmoothingReadsThePassBefore) {
    Build(1, {1});
    ModelPointsScope *s = AddStore(1);
    LayerQuad *B = Block(s, 0, 1);
    for (int i = 0; i < 256; i++) {
        B->Points[i].Color = 0xFF000000u;
    }
    // Texels are indexed as row * 16 + column. Row 5, column 5 has all its neighbours inside the
    // tile, so no edge disturbs the symmetry.
    B->Points[5 * 16 + 5].Color = 0xFFFF0000u;
    LayerOpSmooth Op;
    Op.Apply();
    B = Block(s, 0, 1);
    EXPECT_GT(Red(B->Points[5 * 16 + 4].Color), 0u);
    EXPECT_EQ(B->Points[5 * 16 + 4].Color, B->Points[5 * 16 + 6].Color) << "left and right alike";
    EXPECT_EQ(B->Points[4 * 16 + 5].Color, B->Points[6 * 16 + 5].Color) << "above and below alike";
}

TEST_F(LayerOpsTest, InstallOrderAndMembers) {
    std::vector<std::string> Names;
    // A static pointer lets the lambda, which captures nothing, reach the local list. TearDown
    // resets the hook, so it is not called after Names is gone.
    static std::vector<std::string> *Out;
    Out = &Names;
    cLayerOp_Services::InstallTool = [](BasicLayerOp *t, const char *n) {
        EXPECT_STREQ(t->Name.cpchar(), n);
        Out->push_back(n);
    };
    InstallLayerOps();
    // Compares the whole sequence, so a tool that is added, left out or moved fails here.
    EXPECT_EQ(Names, (std::vector<std::string>{"LayerOpSmooth", "LayerOpSharpen", "CorrectHSV", "CorrectCMYK",
                                              "TransformColorSpace", "CorrectBrightContrast", "CorrectRGB",
                                              "CorrectGamma"}));
    EXPECT_TRUE(m_LayerOpSharpen.ApplyToEmptyFaces());
    EXPECT_FALSE(m_CorrectGamma.ApplyToEmptyFaces());
    EXPECT_EQ(m_CorrectGamma.GetMenuCategory(), 3);
    EXPECT_STREQ(m_CorrectHSV.GetCommandMessage(0), "HSV_LAYER");
    // The members are registered before the class storage is read, since the list checked below
    // comes from there.
    m_CorrectGamma.RegisterMembers();
    OneClassStorage *s = m_CorrectGamma.GetClassStorage();
    ASSERT_NE(s, nullptr);
    std::vector<std::string> Members;
    for (int i = 0; i < s->Members.Count(); i++) {
        Members.push_back(s->Members[i]->Name);
    }
    // The order counts as well: the operation's own Gamma comes first, followed by the options
    // that other adjustments in these tests use too.
    EXPECT_EQ(Members, (std::vector<std::string>{"Gamma", "ApplyToFrozenAreas", "ApplyToHiddenFaces",
                                                "ApplyToAllLayers", "LimitByObject", "LimitByMaterial", "Preview"}));
}

} // namespace
