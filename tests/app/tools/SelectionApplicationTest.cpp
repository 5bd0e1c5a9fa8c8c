// Applying a point callback inside a selection and to whole faces: the facing weight and the
// selection weight of grid points, the UV-view texels outside the selection, the culling of
// texel chunks by their screen square, the symmetric copies' order and picks, the progress of
// the whole-face pass, and the rectangle weights.
#include "app/layers/ModPointInfo.h"
#include "app/layers/ModelPointsScope.h"
#include "app/layers/PointFunctions.h"
#include "app/layers/ShortPtArray.h"
#include "app/paintmesh/PaintMeshServices.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/render/IRenderSystem.h"
#include "app/tools/BasicTool.h"
#include "app/tools/CurveBuffer.h"
#include "app/tools/FaceWorkers.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/Progress.h"
#include "app/tools/RectTests.h"
#include "app/tools/ScreenProjection.h"
#include "app/tools/SelectionShapes.h"
#include "app/tools/SurfaceModificator.h"
#include "app/tools/ToolServices.h"
#include "comms/core/cMat4.h"
#include "comms/render/cViewer.h"
#include "comms/platform/cTimer.h"
#include "tests/app/paintmesh/MeshBuild.h"
#include "tests/app/tools/CollectMesh.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <set>
#include <tuple>
#include <vector>

using comms::cMat4;
using comms::cVec2;
using comms::cVec3;
using SM = SurfaceModificator;

namespace selapplytest {

// Calls adds up over the run, while the other fields keep the values of the last call for that
// point.
struct Seen {
    int Calls = 0;
    float PenX = 0, PenY = 0, Strength = 0;
};
using Key = std::tuple<int, int, int>; // face, column, row
// Guards Log, Copies, FacesOf and StampSeen, since the callbacks may run on several threads at
// once.
std::mutex Lock;
std::map<Key, Seen> Log;
// Per application (a new LastStamp): the symmetry copy and the faces called.
std::vector<int> Copies;
// Runs parallel to Copies: entry i holds the faces of the application whose copy is Copies[i].
std::vector<std::set<int>> FacesOf;
// Differs from the stamp of a first application, so that the first Note opens an entry in Copies
// and FacesOf.
int StampSeen = -1;

// Shared by both callbacks. Logs the point and, when the stamp has changed since the last call,
// starts a new entry for the application.
void Note(int Face, int X, int Y, float PenX, float PenY, float Strength) {
    std::lock_guard<std::mutex> g(Lock);
    Seen &s = Log[Key{Face, X, Y}];
    s.Calls++;
    s.PenX = PenX;
    s.PenY = PenY;
    s.Strength = Strength;
    if (PolyMesh::LastStamp != StampSeen) {
        StampSeen = PolyMesh::LastStamp;
        // Encodes the mirrored axes as bits: x is 1, y is 2, z is 4. Mirroring in x and y gives 3.
        Copies.push_back((SM::SymmMul[0] < 0 ? 1 : 0) + (SM::SymmMul[1] < 0 ? 2 : 0) + (SM::SymmMul[2] < 0 ? 4 : 0));
        FacesOf.emplace_back();
    }
    // Needs the entry opened above; on an empty vector back() would be undefined.
    FacesOf.back().insert(Face);
}

// Besides logging, writes a marker colour into the layer point where there is one, so a test can
// see that the callback was handed the real point of the current layer.
float CountPoint(float, ModPointInfo &P, float, float st) {
    Note(P.Face, P.X, P.Y, P.PenX, P.PenY, st);
    if (P.LayerPoint != nullptr) {
        P.LayerPoint->Color = 0xFF112233u;
    }
    return 1;
}
// The texel partner of CountPoint. Both log under the same kind of key, so a test looks up grid
// points and texels the same way.
float CountTexel(float, ModPointInfoPL &P, float, float st) {
    Note(P.Face, P.X, P.Y, P.PenX, P.PenY, st);
    return 1;
}

// Not reset between tests; the progress test moves it only by steps, so its starting value does
// not matter.
double Now = 100.0;
double Clock() { return Now; }
int Titles = 0;

// Runs the surface modificator on small planes in the global mesh. Reset builds a known state, and
// the members keep what was there before so that TearDown can put it back.
class SelApply : public ::testing::Test {
protected:
    void SetUp() override {
        SavedVP = InitVP;
        SavedM = *IRS->GetWorldViewProjTM();
        // With the identity matrix and a 2 x 2 viewport one world unit is one pixel, so the
        // expected screen positions can be worked out by hand.
        InitVP = Rct{0, 0, 2, 2};
        IRS->SetWorldViewProjTM(cMat4::Identity);
        Reset();
    }
    // Reset comes first because it writes several of the fields restored below, among them the
    // selection mode, the symmetry mask and the view direction. The other way round it would
    // overwrite the restored values.
    void TearDown() override {
        Reset();
        InitVP = SavedVP;
        IRS->SetWorldViewProjTM(SavedM);
        GeneralPen::SelectionMode = Mode;
        GeneralPen::SymmetryMask = Mask;
        GeneralPen::SymmCenter = Center;
        GeneralPen::BorderWidth = Border;
        std::copy(Rect, Rect + 4, GeneralPen::RectSelection);
        SM::ViewDir = View;
        SM::IgnoreBackFaces = Ignore;
        SM::UseViewDir = true;
        CurViewRT = ViewRT;
        GeneralPen::SymmetryType = SymmType;
    }
    // Also called between the rows of a test, so it has to clear the logs as well as the mesh and
    // the pen.
    static void Reset() {
        PMS.FreeUndoHistory();
        PMS.Clear(true);
        CPMS = &PMS;
        PMS.ModelScale = 1;
        PMS.LastPick = SurfacePick{};
        SM::M = &PMS;
        // Points at the mesh's own pick, so a test that changes PMS.LastPick changes what the
        // modificator reads.
        SM::Pick = &PMS.LastPick;
        SM::Radius = SM::PrevR = 0.5f;
        SM::ViewDir = cVec3(0, 0, -1);
        SM::UseViewDir = true;
        SM::NearVerts.Clear();
        SM::InsideVerts.Clear();
        SM::NearFaces.Clear();
        SM::Backup.reset();
        SM::SymmMul[0] = SM::SymmMul[1] = SM::SymmMul[2] = 1;
        GeneralPen::SelectionMode = 0;
        GeneralPen::SymmetryMask = 0;
        GeneralPen::CurrentStrip = 0;
        GeneralPen::ZCheck.Clear();
        GeneralPen::SymmetryType = 0;
        RegisterPLFN(CountPoint, CountTexel); // once; a second registration changes nothing
        cTool_Services::ResetAll();
        SurfaceModificator_InstallHooks();
        Log.clear();
        Copies.clear();
        FacesOf.clear();
        // Has to go with the clearing of FacesOf. If the old stamp stayed and came up again, Note
        // would open no entry and reach into an empty vector.
        StampSeen = -1;
    }
    // An n x n plane of Step quads (grids W x W, layer 0 current) with every face near.
    static void Plane(int n, float Step, int W) {
        PMS.AddLayer(true, -1, 0);
        collectmesh::Plane(PMS, n, n, Step);
        for (int f = 0; f < PMS.Faces.Count(); f++) {
            // The grey differs from the colour CountPoint writes, so an untouched point can be
            // told from a called one.
            collectmesh::BilinearGrid(PMS, f, W, W, 0x808080u, 0);
        }
        AllNear();
    }
    // Clears first, so a second call does not list a face twice.
    static void AllNear() {
        SM::NearFaces.Clear();
        for (int f = 0; f < PMS.Faces.Count(); f++) {
            SM::NearFaces.Add(f);
        }
    }
    // Points on a shared edge count once per face, in line with the log key, which includes the
    // face.
    static int GridPoints() {
        int n = 0;
        for (int f = 0; f < PMS.Faces.Count(); f++) {
            n += PMS.Faces[f].GridW * PMS.Faces[f].GridH;
        }
        return n;
    }
    static ModelPointsScope *Store(int Size) {
        bool Built = false;
        ModelPointsScope *s = collectmesh::StoreOnFirstTarget(PMS, Size, Built);
        EXPECT_TRUE(Built);
        return s;
    }
    // The rectangle is stored as x, y, width and height, not as two corners.
    static void Selection(int Mode, Rct r, float Border) {
        GeneralPen::SelectionMode = Mode;
        GeneralPen::RectSelection[0] = r.x;
        GeneralPen::RectSelection[1] = r.y;
        GeneralPen::RectSelection[2] = r.w;
        GeneralPen::RectSelection[3] = r.h;
        GeneralPen::BorderWidth = Border;
    }

    Rct SavedVP;
    cMat4 SavedM;
    // These initialisers run when the fixture is constructed, before SetUp calls Reset, so they
    // hold the values from before the test.
    int Mode = GeneralPen::SelectionMode, Mask = GeneralPen::SymmetryMask;
    cVec3 Center = GeneralPen::SymmCenter, View = SM::ViewDir;
    float Border = GeneralPen::BorderWidth;
    float Rect[4] = {GeneralPen::RectSelection[0], GeneralPen::RectSelection[1], GeneralPen::RectSelection[2],
                     GeneralPen::RectSelection[3]};
    bool Ignore = SM::IgnoreBackFaces;
    int SymmType = GeneralPen::SymmetryType;
    int ViewRT = CurViewRT;
};

// The rectangle spans x 10 to 50 and y 20 to 40. With a fade the weight grows from 0 on the side
// to 1 at the fade's depth: 2 pixels in with a fade of 5 gives 0.4. Without one it is 1 inside and
// 0 outside.
TEST(SelApplyWeights, RectangleWeights) {
    const Rct r{10, 20, 40, 20};
    const struct {
        cVec2 p;
        float Fade, Weight;
        const char *Why;
    } Rows[] = {
        {{30, 30}, 0, 1, "inside, no fade"},         {{10.5f, 39}, 0, 1, "near a side, no fade"},
        {{9, 30}, 0, 0, "left of it"},               {{30, 41}, 0, 0, "below it"},
        {{10, 30}, 5, 0, "on the left side, fade"},  {{30, 40}, 5, 0, "on the bottom side, fade"},
        {{12, 30}, 5, 0.4f, "two of five pixels in"}, {{30, 30}, 5, 1, "past the fade"},
    };
    for (const auto &Row : Rows) {
        EXPECT_FLOAT_EQ(PointWeightInRct(r, Row.p, Row.Fade), Row.Weight) << Row.Why;
    }
    // The flag is global, so it is saved here and put back after the rows that switch it.
    const bool Rounding = AllowRoundingInCurveBuffer;
    const struct {
        bool Round;
        cVec2 p;
        float e;
        const char *Why;
    } Signed[] = {
        {true, {30, 30}, 5, "middle line: h / 2 with h = 10"},
        {false, {30, 30}, 10, "middle line, plain distance"},
        {true, {30, 25}, 3.75f, "half way to the middle"},
        {true, {5, 30}, -5, "outside stays the plain distance"},
        {true, {10, 30}, 0, "on the side"},
    };
    // With rounding, an inner distance d becomes d - d * d / (2 * h), where h = 10 is the distance
    // from side to middle line. So 5 gives 5 - 25 / 20 = 3.75 and 10 gives 5.
    for (const auto &Row : Signed) {
        AllowRoundingInCurveBuffer = Row.Round;
        EXPECT_FLOAT_EQ(PointWeightInRctSigned(r, Row.p), Row.e) << Row.Why;
    }
    AllowRoundingInCurveBuffer = Rounding;
}

// Works out for each grid point whether it should be reached and compares that with both the log
// and the marker colour. An unselected or turned away point gets no call at all.
TEST_F(SelApply, FacingAndSelectionOfGridPoints) {
    // The grid points face +z; the identity view puts world (x, y) at screen (x + 1, 1 - y).
    const struct {
        cVec3 View;
        bool Ignore;
        int Mode; // 0: everything selected; 1: the rectangle below
        bool All;
        const char *Why;
    } Rows[] = {
        {{0, 0, -1}, true, 0, true, "facing the viewer"},
        {{0, 0, 1}, true, 0, false, "turned away, back faces ignored"},
        {{0, 0, 1}, false, 0, true, "turned away, back faces painted"},
        {{1, 0, 0}, true, 0, false, "facing weight exactly 0"},
        {{0, 0, -1}, true, 1, false, "half the plane selected"},
    };
    const Rct Half{0, -2, 1.5f, 4}; // world x below 0.5
    // A fresh mesh per row, since the marker colours of the row before would otherwise still be on
    // the points.
    for (const auto &Row : Rows) {
        Reset();
        Plane(2, 0.5f, 4);
        SM::ViewDir = Row.View;
        SM::IgnoreBackFaces = Row.Ignore;
        Selection(Row.Mode, Half, 0);
        // The empty rectangle does not limit the pass: rows with everything selected expect a call
        // for each grid point.
        SM::ApplyModFunfcionInRect(CountPoint, Rct{0, 0, 0, 0}, 0, true);
        // The application must leave this switch as it found it.
        EXPECT_TRUE(SM::UseViewDir) << Row.Why;
        int Expected = 0;
        for (int f = 0; f < PMS.Faces.Count(); f++) {
            const FaceInfo &F = PMS.Faces[f];
            const LayerOnFace *L = PMS.GetCurrentLayer(f, false);
            ASSERT_NE(L, nullptr);
            for (int i = 0; i < F.GridW * F.GridH; i++) {
                const cVec3 p = F.Points[i].Pos;
                // The strict comparison counts points at world x 0.5 as outside, as they fall
                // exactly on the rectangle's right side.
                const bool In = Row.All || (Row.Mode == 1 && p.x + 1 < 1.5f);
                Expected += In ? 1 : 0;
                // Turns the running index into column and row: with a grid 4 wide, point 6 is
                // column 2, row 1.
                auto it = Log.find(Key{f, i % F.GridW, i / F.GridW});
                EXPECT_EQ(it != Log.end(), In) << Row.Why << ": face " << f << " point " << i;
                EXPECT_EQ(L->Points[i].Color == 0xFF112233u, In) << Row.Why;
                if (it != Log.end()) {
                    EXPECT_EQ(it->second.PenX, 0.0f) << Row.Why << ": full selection weight";
                    EXPECT_GT(it->second.Strength, 0.0f) << Row.Why;
                }
            }
        }
        // Catches extra entries too, which the lookups point by point would miss.
        EXPECT_EQ(int(Log.size()), Expected) << Row.Why;
        // Makes sure the rectangle really splits the plane; with none or all of the points inside,
        // the row would prove little.
        if (Row.Mode == 1) {
            EXPECT_GT(Expected, 0);
            EXPECT_LT(Expected, GridPoints());
        }
    }
}

// Texels in the UV view behave differently from grid points: those outside the selection are still
// called, with strength 0 and PenX 1, while selected ones get PenX 0.
TEST_F(SelApply, UVTexelsOutsideTheSelectionAreCalledWithStrengthZero) {
    Plane(2, 1.0f, 2);
    Store(64);
    InitUVRef(0.5f, 0.5f, 0);
    // Set on the pick after Reset, which would clear it.
    PMS.LastPick.InUV = true;
    // The UV view's screen is in texels here.
    cTool_Services::SToUV = [](cVec2 &p) { p = p * (1.0f / 64.0f); };
    const Rct Sel{10, 10, 20, 20};
    Selection(1, Sel, 0);
    // The applied rectangle covers the full 64 x 64 target, so the selection alone decides which
    // texels get strength.
    SM::ApplyModFunfcionInRect(CountPoint, Rct{0, 0, 64, 64}, 0, true);
    int Inside = 0, Outside = 0;
    for (int f = 0; f < PMS.Faces.Count(); f++) {
        ShortPtArray *L = PMS.Faces[f].TexelList;
        ASSERT_NE(L, nullptr);
        for (int i = 0; i < L->Count; i++) {
            const ShortPtEntry &e = L->Entries()[i];
            auto it = Log.find(Key{f, e.X, e.Y});
            ASSERT_NE(it, Log.end()) << "texel " << e.X << " " << e.Y;
            // The expected side comes from the weight function with no fade, so a texel is either
            // fully in or out.
            const bool In = PointWeightInRct(Sel, cVec2(float(e.X), float(e.Y)), 0) > 0;
            EXPECT_EQ(it->second.PenX, In ? 0.0f : 1.0f);
            EXPECT_EQ(it->second.PenY, 0.0f);
            EXPECT_EQ(it->second.Strength > 0, In);
            (In ? Inside : Outside)++;
        }
    }
    // Keeps the test from passing on nearly empty texel lists, where the loop above would check
    // little.
    EXPECT_GT(Inside, 100);
    EXPECT_GT(Outside, 100);
}

// Rebuilds the screen square of a chunk from its centre and radius and expects calls exactly where
// that square meets the rectangle.
TEST_F(SelApply, TexelChunksOffTheRectangleAreNotVisited) {
    // One face of 96 x 96 texels, worked in 16 x 16 chunks; the rectangle covers a corner of
    // the screen square the face fills (world 0..1 at screen x 1..2, y 0..1).
    Plane(1, 1.0f, 2);
    Store(96);
    ShortPtArray *L = PMS.Faces[0].TexelList;
    ASSERT_NE(L, nullptr);
    ASSERT_NE(L->Index, nullptr);
    const Rct Corner{1.0f, 0.0f, 0.2f, 0.2f};
    SM::ApplyModFunfcionInRect(CountPoint, Corner, 0, true);
    std::set<int> Visited;
    const SPTCell *C = L->Index->Cells();
    int Skipped = 0;
    for (int k = 0; k < L->Index->Count; k++) {
        int Calls = 0;
        // A cell names a run of entries by its first index and its count.
        for (int i = C[k].First; i < C[k].First + C[k].Count; i++) {
            const ShortPtEntry &e = L->Entries()[i];
            Calls += Log.count(Key{0, e.X, e.Y}) ? 1 : 0;
        }
        // A chunk is visited whole or not at all.
        EXPECT_TRUE(Calls == 0 || Calls == C[k].Count) << "chunk " << k;
        const cVec3 c = GetWorldToScreenSpace(C[k].Centre);
        const comms::cViewer *V = GetViewer();
        const cVec3 Up = V != nullptr ? V->m_Up : cVec3(0, 1, 0);
        // Projects a point one radius along the up axis. Its screen distance from the centre is
        // the chunk's radius in pixels; the square around the centre has twice that as its side.
        const cVec3 u = GetWorldToScreenSpace(C[k].Centre + Up * C[k].Radius);
        const float rho = std::hypot(u.x - c.x, u.y - c.y);
        const bool Meets = RctOverlap(Rct{c.x - rho, c.y - rho, 2 * rho, 2 * rho}, Corner);
        EXPECT_EQ(Calls > 0, Meets) << "chunk " << k;
        Skipped += Meets ? 0 : 1;
    }
    // Together with the next check this demands that some chunks were skipped and some were not,
    // so neither culling nothing nor culling everything passes.
    EXPECT_GT(Skipped, 0);
    EXPECT_LT(Skipped, L->Index->Count);
}

// Reads the order of the copies and their faces from the log, where a new stamp marks a new
// application.
TEST_F(SelApply, SymmetricCopiesRunXOutermostOnTheirMirroredPicks) {
    // A 4 x 4 plane over 0..2 mirrored about (1, 1): face (i, j) has the x mirror (3 - i, j)
    // and the y mirror (i, 3 - j). The rectangle covers the screen over the lower left face.
    Plane(4, 0.5f, 2);
    GeneralPen::SymmCenter = cVec3(1, 1, 0);
    GeneralPen::SymmetryMask = 3;
    const Rct r{1.1f, 0.6f, 0.3f, 0.3f}; // world x 0.1..0.4, y 0.1..0.4: face 0
    // The pick is built from the same rectangle before the symmetric application, which works on
    // its mirrored forms.
    SM::CreateRectPick(r);
    SM::ApplyModFunfcionInRectSymm(CountPoint, r, 0, false);
    // Unmirrored, y, x, then both: y changes fastest and x slowest.
    EXPECT_EQ(Copies, (std::vector<int>{0, 2, 1, 3}));
    ASSERT_EQ(FacesOf.size(), 4u);
    // Mirrors face numbers on the 4 x 4 plane, where a face is j * 4 + i. Face 0 becomes 3 in x,
    // 12 in y and 15 in both.
    auto Mirror = [](const std::set<int> &s, bool x, bool y) {
        std::set<int> o;
        for (int f : s) {
            const int i = f % 4, j = f / 4;
            o.insert((y ? 3 - j : j) * 4 + (x ? 3 - i : i));
        }
        return o;
    };
    EXPECT_EQ(FacesOf[0], (std::set<int>{0}));
    EXPECT_EQ(FacesOf[1], Mirror(FacesOf[0], false, true));
    EXPECT_EQ(FacesOf[2], Mirror(FacesOf[0], true, false));
    EXPECT_EQ(FacesOf[3], Mirror(FacesOf[0], true, true));
}

// The clock moves a second whenever a box is drawn, so the throttle holds back nothing and the
// number of titles equals the number of progress calls made by the pass.
TEST_F(SelApply, ApplyToAllShowsProgressTwiceOn4096Faces) {
    comms::cTimer::SetClockSourceForTests(Clock);
    comms::cTimer::Reset();
    comms::cTimer::Acquire();
    ResetProgressThrottle();
    Titles = 0;
    // Every update is let through: the clock moves a second after each one is drawn.
    cTool_Services::SetWindowTitle = [](const char *) { Titles++; };
    cTool_Services::DrawProgress = [](const ProgressBox &) {
        Now += 1.0;
        comms::cTimer::Acquire();
    };
    Now += 1.0;
    comms::cTimer::Acquire();
    BasicTool::ShowProgress(0, 1, nullptr); // starts the throttle
    Now += 1.0;
    comms::cTimer::Acquire();
    // Drops whatever the starting call added, so the count covers ApplyToAll alone.
    Titles = 0;
    PMS.AddLayer(true, -1, 0);
    collectmesh::Plane(PMS, 64, 64, 0.01f);
    AllNear();
    ASSERT_EQ(SM::NearFaces.Count(), 4096);
    SM::ApplyToAll(CountPoint, false);
    EXPECT_EQ(Titles, 2);
    // Hands the timer back to its normal source. The two hooks are dropped later, by the Reset in
    // TearDown.
    comms::cTimer::SetClockSourceForTests(nullptr);
    comms::cTimer::Reset();
    ResetProgressThrottle();
}

// Four faces with 3 x 3 grids make 36 log entries. Points on shared edges have one key per face,
// so a count of 1 also holds there.
TEST_F(SelApply, ApplyToAllCallsEveryPointOfFacesWithAStrokeCopy) {
    Plane(2, 1.0f, 3);
    SM::ApplyToAll(CountPoint, true);
    EXPECT_EQ(int(Log.size()), GridPoints());
    for (const auto &[k, s] : Log) {
        EXPECT_EQ(s.Calls, 1);
        EXPECT_EQ(s.PenX, 0.0f);
        // Without a selection or falloff the strength is the plain radius, 0.5 from Reset.
        EXPECT_FLOAT_EQ(s.Strength, SM::Radius);
    }
}

} // namespace selapplytest
