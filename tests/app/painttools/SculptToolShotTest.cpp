// The sculpt tool on the real driver: the selection overlay of a 64 x 64 grid counted in
// pixels, and a scripted draw stroke that the tool bakes into the layer when it is left.
#include "app/painttools/SculptTool.h"
#include "app/tools/BasicPenShape.h"
#include "app/ui/BaseWidget.h"
#include "comms/image/cImage.h"
#include "comms/render/cRender.h"
#include "tests/app/painttools/SculptFixture.h"
#include "tests/app/painttools/SculptPointGrids.h"
#include "tests/comms/render/GLWindow.h"

#include <cmath>
#include <set>
#include <vector>

using namespace sculpttest;

namespace {

using T = SculptTool;

// The tool, its pool and the pen keep their state in static members, so the fixture resets them
// both before and after each test. It also owns a render window, because the overlay test reads
// real pixels back.
class SculptShot : public SculptFixture {
protected:
    // The hidden window of the render tests, started around this fixture's scene.
    struct Window : rendertest::GLWindow {
        // The window class is a gtest fixture itself, so it needs a TestBody before it can be held
        // as a plain member. The using declarations open its set-up, tear-down and viewer to
        // SculptShot, which drives them by hand.
        void TestBody() override {}
        using GLWindow::m_Viewer;
        using GLWindow::SetUp;
        using GLWindow::TearDown;
    };
    // The window comes up first because Reset already runs a tool frame, and that frame needs a
    // live driver. TearDown undoes the steps in the opposite order, with the window last.
    void SetUp() override {
        Gl.SetUp();
        SculptFixture::SetUp();
        Reset();
    }
    void TearDown() override {
        Reset();
        SculptFixture::TearDown();
        Gl.TearDown();
    }
    // The frame runs in mode 3 with the button up and an empty pick, so it cannot start a stroke.
    // The pool and its backups are dropped after it, so that nothing the frame touches outlives
    // the reset.
    void Reset() {
        Widgets::lPressed = false;
        BasicTool::Pick = BasicPickInfo{};
        T::CurrentMode = 3;
        T::SelMode = 0;
        T::EnableDrag = false;
        m_SculptTool.Process();
        T::scp.Clear();
        T::scp.PosBackup.reset();
        T::scp.WeightBackup.reset();
        T::scp.StrokeFaces.reset();
        GeneralPen::DeepDegree = 1.0f;
        GeneralPen::CurrentShapePtr = nullptr;
        SM::Pressure = 1.0f;
        SM::SimplifiedMaker = SM::SetPoints = SM::EnableCubEq = false;
        CommonDegree = 1.0f;
    }
    Window Gl;
};

// Pixels of one class in an Rgba8 image, with their smallest and largest x.
struct Count {
    // The limits start outside any image, so the first Add sets both. With no pixels MinX stays at
    // 1 << 30 and would pass a lower bound check, which is why the test also requires a minimum n.
    int n = 0, MinX = 1 << 30, MaxX = -1;
    void Add(int x) {
        n++;
        MinX = x < MinX ? x : MinX;
        MaxX = x > MaxX ? x : MaxX;
    }
};

} // namespace

TEST_F(SculptShot, SelectionOverlayIsMagentaAndWhiteByWeight) {
    const int n = 64, Size = 256;
    Grid(n);
    T::scp.Enter();
    // Columns below 16 unselected, up to 40 at half weight, beyond fully selected.
    for (int j = 0; j <= n; j++) {
        for (int i = 0; i <= n; i++) {
            T::scp.SelWeight[At(n, i, j)] = i < 16 ? 0.0f : (i < 40 ? 0.5f : 1.0f);
        }
    }
    // The weights were written straight into the array, so the selection lists have to be rebuilt
    // from them before the frame is drawn.
    T::scp.CreateSelLists();
    const int Nearest = comms::cRender::GetSamplerStateID(comms::cFilter::Nearest, comms::cAddressMode::Clamp,
                                                          comms::cAddressMode::Clamp, comms::cAddressMode::Clamp);
    int Target = comms::cRender::AddRenderTarget(Size, Size, comms::cFormat::Rgba8, Nearest, false, 0);
    ASSERT_GE(Target, 0);
    comms::cViewer &V = Gl.m_Viewer;
    // The eye stands 90 above the grid's centre and looks straight down, so each grid column
    // becomes a vertical line on screen and the x of a pixel is enough to tell the weight bands
    // apart.
    V.SetLookAtViewProjection(cVec3(32, 32, 90), cVec3(32, 32, 0), 50.0f, comms::cRect(0, 0, float(Size), float(Size)),
                              1.0f, 200.0f);
    comms::cRender::PushRenderTarget(&Target, 1, -1, nullptr, false);
    comms::cRender::SetViewer(&V);
    // Black marks the pixels the overlay did not reach; the counting loop skips them by that
    // colour.
    comms::cRender::Clear(true, true, comms::cColor(0, 0, 0, 1), 1.0f);
    T::CurrentMode = 1;
    T::SelMode = 0;
    m_SculptTool.Process();
    comms::cRender::PopRenderTarget();
    comms::cImage Out;
    ASSERT_TRUE(comms::cRender::SaveRenderTarget(Target, &Out));
    // Where columns 15, 39 and 40 fall on screen (the faces from 15 on touch the selection).
    auto ScreenX = [&](float x) { return cVec3::TransformCoordinate(cVec3(x, 32, 0), V.m_WorldToScreen).x; };
    const float X15 = ScreenX(15), X39 = ScreenX(39), X40 = ScreenX(40);
    ASSERT_LT(X15, X39);
    const unsigned char *p = Out.GetPixels(0);
    Count Magenta, White;
    for (int y = 0; y < Size; y++) {
        for (int x = 0; x < Size; x++) {
            const unsigned char *c = p + (size_t(y) * Size + size_t(x)) * 4;
            if (c[0] == 0 && c[1] == 0 && c[2] == 0) {
                continue;
            }
            // Any green at all counts as white, including a blend of the two colours. Between
            // column 39 at half weight and column 40 at full weight the blend begins, so white may
            // start right after 39.
            if (c[1] == 0) {
                Magenta.Add(x);
                EXPECT_NEAR(c[0], c[2], 1) << x << ", " << y;
            } else {
                White.Add(x);
            }
        }
    }
    EXPECT_GT(Magenta.n, 1000);
    EXPECT_GT(White.n, 1000);
    // Nothing left of the selection; white only from the edges that reach a full weight.
    EXPECT_GE(Magenta.MinX, int(X15) - 1);
    EXPECT_GE(White.MinX, int(X39));
    EXPECT_LE(Magenta.MaxX, int(X40) + 1);
}

TEST_F(SculptShot, StrokeThenLeavingBakesOnlyTheReachedFaces) {
    const int n = 8, g = 4;
    Grid(n);
    GivePointGrids(g);
    // A copy of all 16 layer points of each face, taken before the tool is activated, so that the
    // bake can be told apart from what the grids held already.
    std::vector<std::vector<OneLayerPoint>> Before;
    for (int f = 0; f < PMS.Faces.Count(); f++) {
        const OneLayerPoint *L = PMS.GetCurrentLayer(f, false)->Points;
        Before.emplace_back(L, L + g * g);
    }
    m_SculptTool.Activate();
    ConePen Cone;
    GeneralPen::CurrentShapePtr = &Cone;
    T::CurrentMode = 3;
    SM::Radius = 1.5f;
    GeneralPen::PenRadius = 1.5f;
    // Three frames of a press along row 4, the stroke engine's lists written as it would.
    std::set<int> Reached;
    for (int k = 0; k < 3; k++) {
        const int i = 3 + k, j = 4;
        // The first frame stands still at column 3, as there is no earlier position; the next two
        // move from 3 to 4 and from 4 to 5.
        SM::PrevPos = PMS.Positions[At(n, i > 3 ? i - 1 : i, j)].Pos;
        SM::CurrPos = PMS.Positions[At(n, i, j)].Pos;
        SM::InsideVerts.Clear();
        SM::NearVerts.Clear();
        SM::NearFaces.Clear();
        for (int v : {At(n, i, j), At(n, i - 1, j), At(n, i + 1, j), At(n, i, j - 1), At(n, i, j + 1)}) {
            SM::InsideVerts.Add(unsigned(v));
            PickedVertInfo r{};
            r.VertIndex = r.NormalIndex = unsigned(v);
            r.ScaledPos = PMS.Positions[v].Pos;
            r.VertNormal = cVec3(0, 0, 1);
            SM::NearVerts.Add(r);
            Reached.insert(v);
        }
        // The four faces around vertex (i, j), with faces numbered row by row. For i = 3, j = 4
        // and n = 8 they are 26, 27, 34 and 35.
        for (int f : {(j - 1) * n + i - 1, (j - 1) * n + i, j * n + i - 1, j * n + i}) {
            SM::NearFaces.Add(f);
        }
        BasicTool::Pick.Picked = true;
        BasicTool::Pick.Point = SM::CurrPos;
        Widgets::lPressed = true;
        m_SculptTool.Process();
    }
    Widgets::lPressed = false;
    BasicTool::Pick.Picked = false;
    // A frame with the button up ends the stroke. The tool is left only after it, so the bake sees
    // a finished stroke.
    m_SculptTool.Process();
    EXPECT_GT(PMS.Positions[At(n, 4, 4)].Pos.z, 0.0f) << "the stroke raised the vertices";
    m_SculptTool.DeActivate();
    EXPECT_FALSE(m_SculptTool.IsActive());
    // The reached vertices and their neighbours.
    std::set<int> Near = Reached;
    for (int v : Reached) {
        // Rows hold n + 1 vertices, one more than faces. Vertex 39 on the 8 x 8 grid gives i = 39
        // % 9 = 3 and j = 39 / 9 = 4.
        const int i = v % (n + 1), j = v / (n + 1);
        for (int d : {-1, 1}) {
            if (i + d >= 0 && i + d <= n) {
                Near.insert(At(n, i + d, j));
            }
            if (j + d >= 0 && j + d <= n) {
                Near.insert(At(n, i, j + d));
            }
        }
    }
    DynArray<unsigned int> List;
    int Changed = 0;
    for (int f = 0; f < PMS.Faces.Count(); f++) {
        const OneLayerPoint *L = PMS.GetCurrentLayer(f, false)->Points;
        bool Same = true;
        for (int p = 0; p < g * g; p++) {
            const cVec3 &o = L[p].Offset;
            EXPECT_TRUE(std::isfinite(o.x) && std::isfinite(o.y) && std::isfinite(o.z)) << f;
            // The comparison is exact, so a face counts as unchanged only if the bake left each of
            // its offsets alone.
            Same = Same && o == Before[size_t(f)][size_t(p)].Offset;
        }
        if (Same) {
            continue;
        }
        Changed++;
        List.Clear();
        PMS.GetFaceVerts(unsigned(f), List);
        bool Holds = false;
        for (int k = 0; k < List.Count(); k++) {
            Holds = Holds || Near.count(int(PMS.Corners[int(List[k])].PosIndex)) > 0;
        }
        EXPECT_TRUE(Holds) << "face " << f;
    }
    // The three frames list faces in columns 2 to 5 of rows 3 and 4, eight in all, so six leaves
    // room for faces whose offsets come out the same.
    EXPECT_GE(Changed, 6);
    // Every changed face was saved for the stroke undo first.
    EXPECT_GE(PMS.FaceHistory.elem_count(), Changed);
    for (int v = 0; v < PMS.Positions.Count(); v++) {
        const cVec3 &p = PMS.Positions[v].Pos;
        EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)) << v;
    }
}
