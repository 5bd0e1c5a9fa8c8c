// Warp grids: sampling and rendering (held against OpenCV's remap), the two brushes, the
// per-frame stroke with its undo steps, the ".distortion" file's bytes and both forms, the undo
// record keyed by serial numbers, damaged counts, and the warp mesh over the viewport.
#include "app/core/BinStream.h"
#include "app/pens/TexturePattern.h"
#include "app/render/IRenderSystem.h"
#include "app/render/PlatformShims.h"
#include "app/scene/UndoMaster.h"
#include "app/tools/DistortedGrid.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/PenMaterials.h"
#include "app/tools/TexturePatternTransform.h"
#include "app/tools/ToolServices.h"
#include "app/ui/BaseWidget.h"
#include "app/ui/KeyState.h"
#include "comms/image/cImage.h"
#include "comms/platform/cInput.h"
#include "comms/platform/cTimer.h"
#include "comms/render/cRender.h"
#include "comms/render/cVertex.h"
#include "comms/render/cViewer.h"
#include "tests/comms/render/RecordingStub.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using comms::cMat4;
using comms::cVec2;

namespace {

using Vertex2 = comms::cVertex::PositionColoredTextured2;

// Keeps the last vertex buffer uploaded (the warp mesh's).
class MeshRecorder : public RecordingStub {
public:
    std::vector<uint8_t> Vertices;
    // Every vertex format reports the size of Vertex2, the layout the mesh test later casts the
    // recorded bytes to.
    int GetVertexSize(int) override { return int(sizeof(Vertex2)); }
    int AddVertexBuffer(const void *Data, int Size) override {
        const auto *b = static_cast<const uint8_t *>(Data);
        // The bytes are copied, so the mesh can be read after the upload call has returned.
        // Assigning replaces the earlier upload, so the buffer's size gives the vertex count of
        // the last mesh alone.
        Vertices.assign(b, b + Size);
        return 1;
    }
    int AddIndexBuffer(const void *, int, int) override { return 1; }
};

// A Width x Height colour pattern filled by Texel(x, y).
template <class F> void Fill(TexturePattern &t, int Width, int Height, F Texel) {
    t.clear();
    t.Width = Width, t.Height = Height;
    t.Texels = new uint32_t[size_t(Width) * Height];
    for (int y = 0; y < Height; y++) {
        for (int x = 0; x < Width; x++) {
            t.Texels[y * Width + x] = Texel(x, y);
        }
    }
}

// A smooth picture: neighbours differ by a few levels, so fixed-point filtering agrees.
uint32_t Smooth(int x, int y, int W, int H) {
    // One full period spans the width and the height, so the picture tiles without a seam and
    // sampling across an edge stays smooth.
    const double a = 2 * M_PI * x / W, b = 2 * M_PI * y / H;
    // Levels run from 28 to 228, so each channel fits its byte and the shifts below cannot spill
    // into a neighbour.
    const auto Level = [](double v) { return uint32_t(std::lround(127.5 + 100 * v)); };
    return 0xFF000000u | Level(std::sin(a)) << 16 | Level(std::cos(b)) << 8 | Level(std::sin(a + b));
}

// Fills g with N x N offsets in pattern units. The seed fixes the sequence, but the standard
// library may turn it into floats in its own way, so tests compare with the nodes themselves, not
// with literal values.
void RandomGrid(DistortedGrid &g, int N, float Amplitude, unsigned Seed) {
    std::mt19937 Rng(Seed);
    std::uniform_real_distribution<float> d(-Amplitude, Amplitude);
    // Size and the node list are set separately here and must agree: N columns and N * N nodes,
    // stored row by row.
    g.Size = N;
    g.Nodes.Clear();
    for (int i = 0; i < N * N; i++) {
        g.Nodes.Add(cVec2(d(Rng), d(Rng)));
    }
}

// Screen pixels to pattern coordinates: ten pixels per node of an 8-node grid.
cMat4 TenPixelsPerNode() { return cMat4::Scaling(1.0f / 80.0f, 1.0f / 80.0f, 1.0f); }

TEST(WarpGrid, SamplingAndRendering) {
    DistortedGrid g;
    RandomGrid(g, 8, 0.1f, 7);
    const cVec2 a = g.GetDistortion(1, 1), b = g.GetDistortion(0, 0);
    EXPECT_EQ(a.x, b.x);
    EXPECT_EQ(a.y, b.y);
    // Column -1 wraps to 7 and row 8 wraps to 0, so the index is 7 + 8 * 0 = 7.
    EXPECT_EQ(g.GetValue(-1, 8).x, g.Nodes[7].x) << "indices wrap both ways";
    // Nodes sit at (c / N, r / N).
    EXPECT_EQ(g.GetDistortion(3.0f / 8, 5.0f / 8).x, g.Nodes[3 + 8 * 5].x);

    TexturePattern t;
    // The low byte is different for each of the 128 texels (0 to 247), so a copy shifted by even
    // one texel would fail the comparison.
    Fill(t, 16, 8, [](int x, int y) { return 0xFF000000u | uint32_t(x * 16 + y); });
    DistortedGrid Zero(4);
    const int Changes = t.ChangeCount;
    Zero.RenderGrid(t);
    ASSERT_NE(t.WarpedTexels, nullptr);
    EXPECT_EQ(std::memcmp(t.WarpedTexels, t.Texels, 16 * 8 * 4), 0) << "a zero grid copies every texel";
    EXPECT_EQ(t.ChangeCount, Changes + 1);

    // A count that is not a square addresses only N x N nodes.
    DistortedGrid Five;
    MemoryBinStream s;
    // The body of an undo record is a node count followed by the nodes, two floats each. Node i
    // holds i + 1, so a value read back tells which node was addressed.
    s.WriteDWORD(5);
    for (int i = 0; i < 5; i++) {
        const cVec2 v(float(i + 1), 0.0f);
        s.Write(&v, sizeof v);
    }
    ASSERT_TRUE(LoadTPBS(s, &t));
    ASSERT_NE(t.Grid, nullptr);
    // Five nodes give the largest whole square, 2 x 2. The fifth stays in the list but no index
    // reaches it: (1, 1) is node 1 + 2 * 1 = 3, whose value is 4.
    EXPECT_EQ(t.Grid->Size, 2);
    EXPECT_EQ(t.Grid->Nodes.Count(), 5);
    EXPECT_EQ(t.Grid->GetValue(2, 2).x, 1.0f) << "(2, 2) wraps to node 0, never node 4";
    EXPECT_EQ(t.Grid->GetValue(1, 1).x, 4.0f);
    delete t.Grid;
    // Cleared after the delete so that the pattern is not left holding a dangling pointer.
    t.Grid = nullptr;
}

TEST(WarpGrid, RenderGridAgreesWithOpenCvRemap) {
    // Width and height differ on purpose: a mix-up of the axes, or of which size scales the shift,
    // would show in the result.
    const int W = 64, H = 48;
    TexturePattern t;
    Fill(t, W, H, [&](int x, int y) { return Smooth(x, y, W, H); });
    DistortedGrid g;
    // Offsets reach 0.05 of the pattern, 3.2 texels across and 2.4 down, so texels near the edges
    // sample across the wrap.
    RandomGrid(g, 8, 0.05f, 11);
    g.RenderGrid(t);
    ASSERT_NE(t.WarpedTexels, nullptr);
    // Src is a view of the pattern's own texels, not a copy, so they must stay allocated until
    // remap has run.
    cv::Mat Src(H, W, CV_8UC4, t.Texels), MapX(H, W, CV_32FC1), MapY(H, W, CV_32FC1), Out;
    for (int y = 0; y < H; y++) {
        for (int x = 0; x < W; x++) {
            const cVec2 d = g.GetDistortion(float(x) / W, float(y) / H);
            // The sampler's half-texel shift, of the width on both axes.
            MapX.at<float>(y, x) = float(x) + d.x * W - 0.5f;
            // With H / W = 0.75 the vertical shift is 0.375 texel, where half a texel of the
            // height would be 0.5.
            MapY.at<float>(y, x) = float(y) + d.y * H - 0.5f * H / W;
        }
    }
    // BORDER_WRAP matches the tiling of the pattern; another border mode would differ wherever an
    // offset leads outside the picture.
    cv::remap(Src, Out, MapX, MapY, cv::INTER_LINEAR, cv::BORDER_WRAP);
    int Worst = 0;
    for (int i = 0; i < W * H; i++) {
        for (int k = 0; k < 4; k++) {
            const int a = int((t.WarpedTexels[i] >> (8 * k)) & 0xFF), b = int(Out.data[4 * i + k]);
            Worst = std::max(Worst, std::abs(a - b));
        }
    }
    EXPECT_LE(Worst, 1);
}

TEST(WarpGrid, Brushes) {
    const cMat4 M = TenPixelsPerNode();
    // A move at the left edge reaches the right edge's nodes through the wrap.
    DistortedGrid g(8);
    // The brush is at pixel (2, 40) with radius 25. Row 4 lies at pixel 40, so only the horizontal
    // distance counts for the nodes checked below.
    g.MoveGrid(2, 40, 25, cVec2(0.1f, 0.0f), M);
    EXPECT_GT(g.GetValue(7, 4).x, 0.0f) << "column 7 lies 12 pixels away across the edge";
    EXPECT_GT(g.GetValue(0, 4).x, g.GetValue(7, 4).x);
    EXPECT_EQ(g.GetValue(4, 4).x, 0.0f) << "out of reach";
    // The falloff is 1 - r² * (2 - r)², which is 1 at the centre and 0 at the rim. For r = 2 / 25
    // = 0.08 that is 1 - 0.0064 * 1.92², so the node takes about 0.0976 of the 0.1 move.
    EXPECT_NEAR(g.GetValue(0, 4).x, 0.1f * (1 - 0.0064f * 3.6864f), 1e-6f) << "2 pixels away: r = 0.08";

    // Smoothing one raised node: degree 0 replaces every node in reach by its neighbours'
    // mean; degree 1 does so at the centre and fades to nothing at the rim.
    const float Kept = GeneralPen::SmoothDegree;
    const struct Row {
        float Degree;
        float Beside; // node (5, 4), 10 pixels from the centre: r = 0.4
        float RimMax; // node (4, 3) of a brush 23.5 pixels below it: r = 0.94
    } Rows[] = {
        {0.0f, 0.25f, 0.25f},
        {1.0f, 0.25f * (1 - 0.16f * 2.56f), 0.25f * 0.01f},
    };
    // Both rows smooth a flat grid with one node raised to 1. A node beside it has four
    // neighbours, one of them raised, so their mean is 0.25; degree 1 then scales it by the
    // falloff, giving about 0.148 at r = 0.4.
    for (const Row &r : Rows) {
        GeneralPen::SmoothDegree = r.Degree;
        DistortedGrid s(8);
        s.Nodes[4 + 8 * 4] = cVec2(1.0f, 0.0f);
        s.SmoothGrid(40, 40, 25, M);
        EXPECT_EQ(s.GetValue(4, 4).x, 0.0f) << "the centre takes its neighbours' mean";
        // The value also shows that means come from the grid as it was before the stroke. Had node
        // (4, 4) already been lowered to 0, this neighbour would get 0.
        EXPECT_NEAR(s.GetValue(5, 4).x, r.Beside, 1e-6f) << r.Degree;
        EXPECT_EQ(s.GetValue(7, 4).x, 0.0f) << "30 pixels away: out of reach";
        DistortedGrid Rim(8);
        Rim.Nodes[4 + 8 * 4] = cVec2(1.0f, 0.0f);
        // Node (4, 3) is at pixel (40, 30), 23.5 pixels from this brush. The falloff there is
        // about 0.007, under the 0.01 allowed by RimMax, yet still above zero.
        Rim.SmoothGrid(40, 53.5f, 25, M);
        const float AtRim = Rim.GetValue(4, 3).x;
        EXPECT_GT(AtRim, 0.0f) << r.Degree;
        EXPECT_LE(AtRim, r.RimMax + 1e-7f) << r.Degree;
        if (r.Degree == 0.0f) {
            EXPECT_NEAR(AtRim, 0.25f, 1e-6f);
        }
    }
    GeneralPen::SmoothDegree = Kept;
}

// ---- files, undo records and strokes

double s_Now = 0;
// Stands in for the timer's clock. Frame alone moves s_Now, always forwards, and it is not reset
// between tests, so time does not run backwards from one test to the next.
double FakeClock() { return s_Now; }

// Runs the warp code against a recording renderer, a fake clock and temporary folders. The code
// under test works on globals, so SetUp saves the matrices, viewport and pen settings it or a test
// changes, and TearDown puts them back.
class WarpFiles : public pelmtest::LogCaptureTest {
protected:
    static void SetUpTestSuite() {
        // Static, so the folder outlives this function and remains for every test of the suite.
        static pelmtest::TempDir Home;
        cMain_WorkPath = Home.Path().c_str();
        ForgetSafeUserFolders();
        SetTempFileFolder(Home.Path().c_str());
        UndoMaster::ResetFolder();
        DistortUndo_Install();
        UndoMaster::Init();
    }
    void SetUp() override {
        pelmtest::LogCaptureTest::SetUp();
        InitWinCodes();
        comms::cInput::Init();
        // Undo levels left by an earlier test would upset the absolute level counts checked below.
        UndoMaster::RemoveAllFromDisk();
        comms::cRender::SetInstance(&Stub);
        ASSERT_TRUE(comms::cRender::Init(nullptr, 0));
        Viewer.m_State.Viewport = comms::cRect(0, 0, 200, 100);
        comms::cRender::SetViewer(&Viewer);
        KeptMtl = TransMtl.UVMatrix, KeptMask = TransMask.UVMatrix, KeptVP = InitVP;
        KeptRadius = GeneralPen::PenRadius, KeptMode = GeneralPen::DistortMode;
        InitVP = Rct{0, 0, 200, 100};
        TransMtl.UVMatrix = TenPixelsPerNode();
        // The two scales differ, so swapped axes would be noticed, and both are powers of two, so
        // they can be compared exactly after a round trip through a file.
        TransMask.UVMatrix = cMat4::Scaling(0.5f, 0.25f, 1.0f);
        comms::cTimer::SetClockSourceForTests(FakeClock);
    }
    void TearDown() override {
        comms::cTimer::SetClockSourceForTests(nullptr);
        comms::cInput_MouseState = comms::cInput::MouseState{};
        Widgets::lPressed = false;
        // The mesh goes while the stub is still the renderer, since its buffers were made there.
        FreeGridMesh();
        TransMtl.UVMatrix = KeptMtl, TransMask.UVMatrix = KeptMask, InitVP = KeptVP;
        GeneralPen::PenRadius = KeptRadius, GeneralPen::DistortMode = KeptMode;
        UndoMaster::RemoveAllFromDisk();
        comms::cRender::Free(false);
        // Stub and Viewer are members of the fixture, so the renderer's pointers to them are
        // cleared before the fixture is destroyed.
        comms::cRender::SetInstance(nullptr);
        comms::cRender::s_Viewer = nullptr;
        pelmtest::LogCaptureTest::TearDown();
    }
    // One frame of the warp brush at the mouse position, Seconds after the last.
    void Frame(int x, int y, bool Held, double Seconds, TexturePattern *Pen) {
        // The clock moves before Acquire, so the timer sees this frame's step and not the last
        // one's.
        s_Now += Seconds;
        comms::cTimer::Acquire();
        comms::cInput_MouseState.Left = Held;
        Widgets::lPressed = Held;
        Widgets::MouseX = x, Widgets::MouseY = y;
        UpdateGridMesh(Pen, nullptr);
        // Updated after the mesh call, so during the call these still hold the last frame's
        // position and the brush can see a movement.
        PrevuvMX = x, PrevuvMY = y;
    }
    std::string File(const char *Name) { return Dir.File(Name); }
    MeshRecorder Stub;
    comms::cViewer Viewer;
    pelmtest::TempDir Dir;
    cMat4 KeptMtl, KeptMask;
    Rct KeptVP{};
    float KeptRadius = 0;
    int KeptMode = 0;
};

// Copies the bytes because the offset need not be aligned. There is no range check, so the caller
// has to test the length first.
uint32_t U32At(const std::string &b, size_t At) {
    uint32_t v = 0;
    std::memcpy(&v, b.data() + At, 4);
    return v;
}
float FloatAt(const std::string &b, size_t At) {
    float v = 0;
    std::memcpy(&v, b.data() + At, 4);
    return v;
}

// Pins the layout byte by byte: tag at 0, two 64-byte matrices at 4 and 68, six adjustment floats
// at 132, a 96-byte camera block at 156, the node count at 252 and the nodes from 256. Four nodes
// of 8 bytes end the file at 288.
TEST_F(WarpFiles, GoldenBytesOfFourNodes) {
    TexturePattern t;
    t.Grid = new DistortedGrid(2);
    t.Grid->Nodes[3] = cVec2(0.25f, -0.5f);
    t.Hue = 12, t.Gamma = 2;
    Viewer.m_State.Pos = comms::cVec3(1, 2, 3);
    Viewer.m_State.IsOrtho = true;
    const std::string Path = File("four.distortion");
    ASSERT_TRUE(StoreDistortion(&t, Path.c_str()));
    const std::string b = pelmtest::ReadFile(Path);
    ASSERT_EQ(b.size(), 288u);
    EXPECT_EQ(b.substr(0, 4), std::string("\x31\x54\x53\x44", 4));
    EXPECT_EQ(FloatAt(b, 4), 0.5f) << "the stencil matrix first";
    EXPECT_EQ(FloatAt(b, 68), 1.0f / 80.0f) << "then the material's";
    EXPECT_EQ(FloatAt(b, 132), 12.0f);
    EXPECT_EQ(FloatAt(b, 152), 2.0f);
    EXPECT_EQ(FloatAt(b, 156 + 4), 2.0f) << "camera position";
    EXPECT_EQ(FloatAt(b, 156 + 28 + 8), 200.0f) << "viewport right";
    // Reads the one-byte flag and the three bytes after it as one word, so stray values in the
    // padding would fail as well.
    EXPECT_EQ(U32At(b, 156 + 44), 0u) << "far-plane flag and zero padding";
    EXPECT_EQ(FloatAt(b, 156 + 48), 67.5f);
    EXPECT_EQ(U32At(b, 156 + 84), 1u) << "orthographic flag and zero padding";
    EXPECT_EQ(FloatAt(b, 156 + 92), 4000.0f);
    EXPECT_EQ(U32At(b, 252), 4u);
    // Node 3 starts 3 * 8 = 24 bytes into the nodes.
    EXPECT_EQ(FloatAt(b, 256 + 24), 0.25f);
    EXPECT_EQ(FloatAt(b, 256 + 28), -0.5f);
    delete t.Grid;
}

TEST_F(WarpFiles, BothFormsAndAnEmptyGrid) {
    TexturePattern Source;
    Source.Grid = new DistortedGrid(2);
    Source.Grid->Nodes[1] = cVec2(0.125f, 0.0f);
    Source.Hue = 40, Source.Saturation = 0.5f, Source.Value = 0.75f;
    Source.Brightness = 0.25f, Source.Contrast = -0.5f, Source.Gamma = 1.5f;
    Viewer.m_State.Pos = comms::cVec3(5, 6, 7);
    const std::string Current = File("current.distortion");
    ASSERT_TRUE(StoreDistortion(&Source, Current.c_str()));
    const std::string b = pelmtest::ReadFile(Current);
    // The older form: "DSTR", no adjustments, the count at 228.
    std::string Legacy = std::string("\x52\x54\x53\x44", 4) + b.substr(4, 128) + b.substr(156);
    // Leaving out the six adjustment floats moves the count down by 24 bytes, from 252 to 228.
    ASSERT_EQ(U32At(Legacy, 228), 4u);
    const std::string Old = File("old.distortion");
    ASSERT_TRUE(pelmtest::WriteFile(Old, Legacy));
    std::string Empty = b.substr(0, 256);
    // The file ends right after a count of zero, which is valid and means that the pattern has no
    // grid.
    std::memset(&Empty[252], 0, 4);
    const std::string None = File("none.distortion");
    ASSERT_TRUE(pelmtest::WriteFile(None, Empty));

    const struct Row {
        const std::string &Path;
        bool Adjusts, Grid;
    } Rows[] = {{Current, true, true}, {Old, false, true}, {None, true, false}};
    for (const Row &r : Rows) {
        TexturePattern t;
        // A grid of another size is in place first, so the checks show that loading replaces it,
        // or removes it when the file has no nodes.
        t.Grid = new DistortedGrid(3);
        TransMtl.UVMatrix = cMat4::Identity, TransMask.UVMatrix = cMat4::Identity;
        Viewer.m_State.Pos = comms::cVec3(0, 0, 0);
        // The counter is expected to rise by one only when the file carries adjustments. The older
        // form leaves the fresh pattern's values: hue 0, saturation 1, gamma 1.
        const int Delta = TP_DeltaHash;
        ASSERT_TRUE(RestoreDistortion(&t, r.Path.c_str())) << r.Path;
        EXPECT_EQ(t.Hue, r.Adjusts ? 40.0f : 0.0f) << r.Path;
        EXPECT_EQ(t.Saturation, r.Adjusts ? 0.5f : 1.0f) << r.Path;
        EXPECT_EQ(t.Gamma, r.Adjusts ? 1.5f : 1.0f) << r.Path;
        EXPECT_EQ(TP_DeltaHash, Delta + (r.Adjusts ? 1 : 0)) << r.Path;
        EXPECT_EQ(TransMtl.UVMatrix.m[0][0], 1.0f / 80.0f) << r.Path;
        EXPECT_EQ(TransMask.UVMatrix.m[1][1], 0.25f) << r.Path;
        EXPECT_EQ(Viewer.m_State.Pos.y, 6.0f) << r.Path;
        ASSERT_EQ(t.Grid != nullptr, r.Grid) << r.Path;
        if (r.Grid) {
            EXPECT_EQ(t.Grid->Size, 2);
            EXPECT_EQ(t.Grid->GetValue(1, 0).x, 0.125f);
        }
        delete t.Grid;
    }
    delete Source.Grid;
    Source.Grid = nullptr;
    EXPECT_FALSE(RestoreDistortion(&Source, File("missing.distortion").c_str()));
    ASSERT_TRUE(pelmtest::WriteFile(File("plain"), "a file, not a folder"));
    // The path runs through a plain file, so creating it fails whatever rights the test runs with.
    EXPECT_FALSE(StoreDistortion(&Source, (File("plain") + "/y.distortion").c_str()));
}

TEST_F(WarpFiles, DamagedCountsChangeNothing) {
    TexturePattern Source;
    Source.Grid = new DistortedGrid(2);
    const std::string Good = File("good.distortion");
    ASSERT_TRUE(StoreDistortion(&Source, Good.c_str()));
    delete Source.Grid;
    Source.Grid = nullptr;
    const std::string b = pelmtest::ReadFile(Good);
    // Keeps the first Keep bytes and overwrites the count at 252, so Keep must be at least 256.
    // The rows that are shorter or have a good count build their bytes directly.
    const auto WithCount = [&](uint32_t C, size_t Keep) {
        std::string s = b.substr(0, Keep);
        std::memcpy(&s[252], &C, 4);
        return s;
    };
    // The limit is 1024 * 1024 = 1048576 nodes. Five nodes need 40 bytes where 32 are present, and
    // a length of 287 lacks one byte of the fourth node.
    const struct Row {
        std::string Bytes;
        bool BadCount; // also bad as an undo record's count and nodes
        const char *Why;
    } Rows[] = {
        {WithCount(0xFFFFFFFFu, 288), true, "a count past 1024 x 1024 nodes"},
        {WithCount(1048577u, 288), true, "one node past the limit"},
        {WithCount(5, 288), true, "five nodes, four present"},
        {WithCount(4, 287), true, "the last node cut short"},
        {b.substr(0, 200), false, "cut short in the camera block"},
        {std::string("XXXX") + b.substr(4), false, "another tag"},
    };
    for (const Row &r : Rows) {
        TexturePattern t;
        DistortedGrid *g = new DistortedGrid(3);
        g->Nodes[2] = cVec2(0.5f, 0.5f);
        t.Grid = g;
        // The matrices come before the count in the file. A loader that applied values as it read
        // them would already have changed this one on meeting the bad count, so everything has to
        // be checked before anything is applied.
        TransMtl.UVMatrix = cMat4::Identity;
        const float Hue = t.Hue;
        // Cleared so that the count below covers this load alone: each refusal logs exactly one
        // line.
        Lines.clear();
        MemoryBinStream s;
        s.Write(r.Bytes.data(), unsigned(r.Bytes.size()));
        EXPECT_FALSE(RestoreDistortion(&t, s)) << r.Why;
        EXPECT_EQ(t.Grid, g) << r.Why;
        EXPECT_EQ(g->Nodes[2].x, 0.5f) << r.Why;
        EXPECT_EQ(t.Hue, Hue) << r.Why;
        EXPECT_EQ(TransMtl.UVMatrix.m[0][0], 1.0f) << r.Why;
        EXPECT_EQ(Lines.size(), 1u) << r.Why;

        // The same counts in an undo record's body.
        Lines.clear();
        if (r.BadCount) {
            MemoryBinStream u;
            // From offset 252 the file has the same form as an undo record, count then nodes, so
            // the same damaged bytes serve for both loaders.
            u.Write(r.Bytes.data() + 252, unsigned(r.Bytes.size() - 252));
            EXPECT_FALSE(LoadTPBS(u, &t)) << r.Why;
            EXPECT_EQ(t.Grid, g) << r.Why;
            EXPECT_EQ(Lines.size(), 1u) << r.Why;
        }
        // A refused load leaves the old grid with the pattern, so the test still has to free it.
        delete g;
        t.Grid = nullptr;
    }
}

// A record is made by Drop before the grid changes, and Undo looks for its pattern among the masks
// in GeneralPen::Patterns. That is why the mask is added to the list first.
TEST_F(WarpFiles, UndoFindsItsPatternBySerialOnly) {
    TextureMask Mask;
    Mask.Pattern = new TexturePattern;
    Mask.Pattern->Grid = new DistortedGrid(2);
    Mask.Pattern->Grid->Nodes[0] = cVec2(0.5f, 0.0f);
    const int Kept = GeneralPen::Patterns.Count();
    GeneralPen::Patterns.Add(&Mask);
    DistortUndo::Drop(Mask.Pattern);
    ASSERT_EQ(UndoMaster::UndoLevel, 1);
    Mask.Pattern->Grid->Nodes[0] = cVec2(0.75f, 0.0f);
    UndoMaster::Undo();
    EXPECT_EQ(Mask.Pattern->Grid->GetValue(0, 0).x, 0.5f) << "the live pattern gets its grid back";

    // Deleted, and another pattern made in its place: the record reaches nothing.
    DistortUndo::Drop(Mask.Pattern);
    delete Mask.Pattern->Grid;
    delete Mask.Pattern;
    // The new pattern may well get the address of the deleted one. A record keyed by pointer could
    // then overwrite the wrong grid; a serial cannot match.
    Mask.Pattern = new TexturePattern;
    Mask.Pattern->Grid = new DistortedGrid(2);
    DistortedGrid *Other = Mask.Pattern->Grid;
    UndoMaster::Undo();
    EXPECT_EQ(Mask.Pattern->Grid, Other);
    EXPECT_EQ(Other->GetValue(0, 0).x, 0.0f);
    // Mask is a local variable, so its entry must leave the global list before the test ends.
    GeneralPen::Patterns.Del(Kept, GeneralPen::Patterns.Count() - Kept);
}

TEST_F(WarpFiles, OneUndoStepPerStrokeAndANewStrokeAfterAPause) {
    TexturePattern Pen;
    Pen.Grid = new DistortedGrid(8);
    GeneralPen::DistortMode = 1;
    GeneralPen::PenRadius = 25;
    // Frames 0.016 s apart belong to one stroke, while a gap of 0.4 s ends it even with the button
    // held. The frame after the gap only sets a new start, so the level stays at 1 until the next
    // move.
    const struct Step {
        int x;
        bool Held;
        double Seconds;
        int Level; // undo steps after the frame
        const char *Why;
    } Steps[] = {
        {40, false, 0.016, 0, "the stroke starts where the button is up"},
        {45, true, 0.016, 1, "the first move records the step"},
        {50, true, 0.016, 1, "a second move in the same stroke records nothing"},
        {50, true, 0.4, 1, "after a pause a new stroke starts here, this frame not pressed"},
        {55, true, 0.016, 2, "and its first move records a step"},
        {55, false, 0.016, 2, "released"},
    };
    for (const Step &s : Steps) {
        Frame(s.x, 40, s.Held, s.Seconds, &Pen);
        EXPECT_EQ(UndoMaster::UndoLevel, s.Level) << s.Why;
    }
    // The mouse went right, yet the offset is negative: each place now samples further left, which
    // makes the picture follow the mouse.
    EXPECT_LT(Pen.Grid->GetValue(4, 4).x, 0.0f) << "the pattern under the start is dragged along";
    GeneralPen::DistortMode = 0;
    Frame(40, 40, false, 0.016, &Pen);
    // A held 20-pixel move would record a step if the brush were on, so the unchanged level shows
    // that mode 0 switches it off.
    Frame(60, 40, true, 0.016, &Pen);
    EXPECT_EQ(UndoMaster::UndoLevel, 2) << "no warp editing, no brush";
    delete Pen.Grid;
}

TEST_F(WarpFiles, WarpMeshReachesBothScreenEdgesAndIsCapped) {
    TexturePattern Pen;
    Pen.Grid = new DistortedGrid(8);
    Pen.Grid->Nodes[0] = cVec2(0.01f, 0.0f);
    // The mesh has 64 cells per pattern repeat. At 1/80, 200 x 100 pixels span 2.5 x 1.25 repeats,
    // hence 160 x 80 cells. At scale 1 both counts are cut to 1024, and at 1e-6 both are raised to
    // 1.
    const struct Row {
        float Scale; // pattern coordinates per pixel
        int Cols, Rows;
    } Rows[] = {
        {1.0f / 80.0f, 160, 80},
        {1.0f, 1024, 1024}, // 12,800 columns asked for
        {1e-6f, 1, 1},
    };
    for (const Row &r : Rows) {
        TransMtl.UVMatrix = cMat4::Scaling(r.Scale, r.Scale, 1.0f);
        CreateGridMesh(&Pen, nullptr);
        // A fatal check, because the lines below index the buffer by these counts.
        ASSERT_EQ(Stub.Vertices.size(), size_t(r.Cols + 1) * (r.Rows + 1) * sizeof(Vertex2)) << r.Scale;
        const auto *v = reinterpret_cast<const Vertex2 *>(Stub.Vertices.data());
        const Vertex2 &Last = v[(r.Cols + 1) * (r.Rows + 1) - 1];
        EXPECT_EQ(v[r.Cols].Pos.x, 200.0f) << "the right edge";
        // The first row of vertices lies at y = 100 but at pattern row 0, so vertex heights run
        // opposite to pattern coordinates.
        EXPECT_EQ(v[0].Pos.y, 100.0f);
        EXPECT_EQ(Last.Pos.y, 0.0f) << "the other edge";
        EXPECT_NEAR(Last.TexCoord0.x, 200 * r.Scale, 0.011f) << "the corner, warped by at most node 0";
        // Vertex 0 falls exactly on node 0, so it takes that node's whole offset. The second
        // coordinate set stays at 0 because no second pattern was passed.
        EXPECT_EQ(v[0].TexCoord0.x, 0.01f) << "the pen pattern's warp";
        EXPECT_EQ(v[0].TexCoord1.x, 0.0f);
    }
    delete Pen.Grid;
}

// Undo records find their pattern by serial, so a repeated one could restore a grid into the wrong
// pattern.
TEST(WarpGrid, SerialsAreUniqueAndNotZero) {
    TexturePattern a, b;
    EXPECT_NE(a.Serial, 0u);
    EXPECT_NE(a.Serial, b.Serial);
}

} // namespace
