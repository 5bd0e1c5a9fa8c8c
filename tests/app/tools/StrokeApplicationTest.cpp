// Applying a point callback along a stroke segment: the four entries and the face workers on
// generated planes in the scene's paint mesh, held against a brute-force evaluation of the
// pen frame of every grid point and texel; the workers' special cases; the entries' steps;
// and the parallel loops against one thread.
#include "app/layers/ModPointInfo.h"
#include "app/layers/ModelPointsScope.h"
#include "app/layers/ShortPtArray.h"
#include "app/layers/TempBrushInfo.h"
#include "app/paintmesh/PaintMeshServices.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/render/IRenderSystem.h"
#include "app/scene/PaintMeshUndo.h"
#include "app/tools/BasicPenShape.h"
#include "app/tools/FaceWorkers.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/ScreenProjection.h"
#include "app/tools/SurfaceModificator.h"
#include "app/tools/ToolServices.h"
#include "app/tools/TrajectoryMaster.h"
#include "comms/core/cMat4.h"
#include "tests/app/paintmesh/MeshBuild.h"
#include "tests/app/tools/CollectMesh.h"
#include "tests/app/tools/StrokeThreads.h"

#include <gtest/gtest.h>
#include <oneapi/tbb/global_control.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <tuple>
#include <vector>

using comms::cMat4;
using comms::cVec2;
using comms::cVec3;
using SM = SurfaceModificator;

// Named: the tests are compiled in batches, and other files' unnamed helpers share the batch.
namespace strokeapply {

// ---- what the callbacks saw

struct Seen {
    int Calls = 0;
    float PenX = 0, PenY = 0, Radius = 0, Strength = 0, Scale = 0, Weight = 0;
    bool Replay = false;
    const void *Sample = nullptr;
    bool SampleZero = false;
    float SymmSign[3] = {1, 1, 1};
};
using Key = std::tuple<int, int, int>; // face, column, row (texel column and row)
std::mutex SeenLock;
std::map<Key, Seen> Log;
// The sign pattern of SymmMul at each application, in order.
std::vector<int> Applications;
int LastStampSeen = -1;

void Note(const Key &k, float s, float PenX, float PenY, float r, float st, float w, const void *Sample, bool Zero) {
    std::lock_guard<std::mutex> g(SeenLock);
    Seen &e = Log[k];
    e.Calls++;
    e.PenX = PenX;
    e.PenY = PenY;
    e.Radius = r;
    e.Strength = st;
    e.Scale = s;
    e.Weight = w;
    e.Replay = SM::SimplifiedMaker;
    e.Sample = Sample;
    e.SampleZero = Zero;
    if (PolyMesh::LastStamp != LastStampSeen) {
        LastStampSeen = PolyMesh::LastStamp;
        Applications.push_back((SM::SymmMul[0] < 0 ? 1 : 0) + (SM::SymmMul[1] < 0 ? 2 : 0) + (SM::SymmMul[2] < 0 ? 4 : 0));
    }
}

bool IsZero(const TempBrushInfo *b) { return b != nullptr && b->Depth == 0 && b->Opacity == 0 && b->Color == 0; }

// A kernel's answer: the weight 1 inside the pen, 0 outside.
float Inside(float x, float y) { return x * x + y * y < 1.0f ? 1.0f : 0.0f; }

float CountPoint(float s, ModPointInfo &P, float r, float st) {
    Note(Key{P.Face, P.X, P.Y}, s, P.PenX, P.PenY, r, st, P.Weight, P.BrushSample, IsZero(P.BrushSample));
    return Inside(P.PenX, P.PenY);
}

float CountTexel(float s, ModPointInfoPL &P, float r, float st) {
    Note(Key{P.Face, P.X, P.Y}, s, P.PenX, P.PenY, r, st, P.Weight, P.BrushSample, IsZero(P.BrushSample));
    return Inside(P.PenX, P.PenY);
}

// Writes a constant colour, as a painting kernel does, and answers the pen weight.
float PaintTexel(float, ModPointInfoPL &P, float, float) {
    const float w = Inside(P.PenX, P.PenY);
    if (w > 0 && P.LayerTexel != nullptr) {
        P.LayerTexel->Color = 0xFF336699u;
    }
    return w;
}
float PaintPoint(float, ModPointInfo &P, float, float) {
    const float w = Inside(P.PenX, P.PenY);
    if (w > 0 && P.LayerPoint != nullptr) {
        P.LayerPoint->Color = 0xFF336699u;
    }
    return w;
}

// ---- the pen frame of a point, from the definitions (straight segment PrevPos to CurrPos)

struct Expected {
    bool Called; // w above 0
    bool InReach; // inside the pen's circle
    float PenX, PenY, Radius, Strength;
};

Expected Oracle(const cVec3 &q, float Scale) {
    const cVec3 a = SM::PrevPos, b = SM::CurrPos;
    const cVec3 ab = b - a;
    const float L2 = ab.LengthSq();
    const float t = L2 > 0 ? cVec3::Dot(q - a, ab) / L2 : 0.5f;
    const float tc = std::clamp(t, 0.0f, 1.0f);
    const cVec3 dv = q - (a + ab * tc);
    float r = SM::SetPoints ? SM::Radius : SM::PrevR + (SM::Radius - SM::PrevR) * t;
    r = std::clamp(r, 1e-10f, std::max(SM::Radius, SM::PrevR));
    const float n = cVec3::Dot(dv, mp_N0) / r;
    const float w = 1 - n * n;
    Expected e{};
    e.Called = w > 0;
    e.PenX = cVec3::Dot(dv, mp_T) / r / w;
    e.PenY = cVec3::Dot(dv, mp_B) / r / w;
    e.InReach = e.Called && e.PenX * e.PenX + e.PenY * e.PenY < 0.98f;
    e.Radius = r / Scale;
    e.Strength = w * r / Scale;
    return e;
}

void ExpectSeen(const Key &k, const Expected &e, const char *Why) {
    auto it = Log.find(k);
    ASSERT_NE(it, Log.end()) << Why << ": point " << std::get<0>(k) << " " << std::get<1>(k) << " " << std::get<2>(k) << " not called";
    const Seen &s = it->second;
    EXPECT_EQ(s.Calls, 1) << Why;
    EXPECT_NEAR(s.PenX, e.PenX, 1e-4f) << Why;
    EXPECT_NEAR(s.PenY, e.PenY, 1e-4f) << Why;
    EXPECT_NEAR(s.Radius, e.Radius, 1e-5f) << Why;
    EXPECT_NEAR(s.Strength, e.Strength, 1e-5f) << Why;
}

// ---- the fixture

// The pen, stroke and UV-reference values the tests change, put back after each test.
struct SavedState {
    float PenRadius = GeneralPen::PenRadius, DeepDegree = GeneralPen::DeepDegree;
    int PressureType = GeneralPen::PenPressureType, SymmetryMask = GeneralPen::SymmetryMask;
    cVec3 SymmCenter = GeneralPen::SymmCenter;
    BasicPenShape *Shape = GeneralPen::CurrentShapePtr, *Strip = GeneralPen::CurrentStripPtr;
    int ShapeIndex = GeneralPen::CurrentShape, StripIndex = GeneralPen::CurrentStrip;
    DynArray<int> Selected;
    bool Depth = GeneralPen::AllowDepthVariation, Opacity = GeneralPen::AllowOpacityVariation,
         Spec = GeneralPen::AllowSpecVariation;
    cVec3 LastNormal = SM::LastNormal, UpDir = SM::UpDir, ViewDir = SM::ViewDir;
    bool FullUV = SM::FullUVPaintMode, UseViewDir = SM::UseViewDir, IgnoreBack = SM::IgnoreBackFaces;
    float Pressure = SM::Pressure, PrevPressure = SM::PrevPressure, StartU = SM::StartU, StartSp = SM::StartSp;
    int ViewRT = CurViewRT;
    cVec2 UVRef = GlobalUVRef;
    float RTX = GlobalRTX, RTY = GlobalRTY, RTXI = GlobalRTXI, RTYI = GlobalRTYI;
    int iRTX = iGlobalRTX, iRTY = iGlobalRTY, iRTXI = iGlobalRTXI, iRTYI = iGlobalRTYI;
    int iRefX = iGlobalUVRefX, iRefY = iGlobalUVRefY;
    bool (*UseMultiCore)() = cPaintMesh_Services::UseMultiCore;
    SavedState() {
        for (int i = 0; i < GeneralPen::SelectedShapes.Count(); i++) {
            Selected.Add(GeneralPen::SelectedShapes[i]);
        }
    }
    void Restore() {
        GeneralPen::PenRadius = PenRadius;
        GeneralPen::DeepDegree = DeepDegree;
        GeneralPen::PenPressureType = PressureType;
        GeneralPen::SymmetryMask = SymmetryMask;
        GeneralPen::SymmCenter = SymmCenter;
        GeneralPen::CurrentShapePtr = Shape;
        GeneralPen::CurrentStripPtr = Strip;
        GeneralPen::CurrentShape = ShapeIndex;
        GeneralPen::CurrentStrip = StripIndex;
        GeneralPen::SelectedShapes.Clear();
        for (int i = 0; i < Selected.Count(); i++) {
            GeneralPen::SelectedShapes.Add(Selected[i]);
        }
        GeneralPen::AllowDepthVariation = Depth;
        GeneralPen::AllowOpacityVariation = Opacity;
        GeneralPen::AllowSpecVariation = Spec;
        SM::LastNormal = LastNormal;
        SM::UpDir = UpDir;
        SM::ViewDir = ViewDir;
        SM::FullUVPaintMode = FullUV;
        SM::UseViewDir = UseViewDir;
        SM::IgnoreBackFaces = IgnoreBack;
        SM::Pressure = Pressure;
        SM::PrevPressure = PrevPressure;
        SM::StartU = StartU;
        SM::StartSp = StartSp;
        SM::SetPoints = SM::SimplifiedMaker = SM::ApplyToEmptyLayer = false;
        SM::SymmMul[0] = SM::SymmMul[1] = SM::SymmMul[2] = 1;
        CurViewRT = ViewRT;
        GlobalUVRef = UVRef;
        GlobalRTX = RTX;
        GlobalRTY = RTY;
        GlobalRTXI = RTXI;
        GlobalRTYI = RTYI;
        iGlobalRTX = iRTX;
        iGlobalRTY = iRTY;
        iGlobalRTXI = iRTXI;
        iGlobalRTYI = iRTYI;
        iGlobalUVRefX = iRefX;
        iGlobalUVRefY = iRefY;
        cPaintMesh_Services::UseMultiCore = UseMultiCore;
    }
};

class StrokeApply : public ::testing::Test {
protected:
    void SetUp() override {
        SavedVP = InitVP;
        SavedM = *IRS->GetWorldViewProjTM();
        InitVP = Rct{0, 0, 2, 2};
        IRS->SetWorldViewProjTM(cMat4::Identity);
        Reset();
    }
    void TearDown() override {
        FreeSampleBlocks();
        Reset();
        Saved.Restore();
        InitVP = SavedVP;
        IRS->SetWorldViewProjTM(SavedM);
    }
    static void Reset() {
        PMS.FreeUndoHistory();
        PMS.Clear(true);
        CPMS = &PMS;
        PMS.ModelScale = 1;
        PMS.LastPick = SurfacePick{};
        PMS.LayersBackupText.Clear();
        SM::M = nullptr;
        SM::Pick = nullptr;
        SM::PrevPrevR = -1;
        SM::LastNormal = cVec3(0, 0, 1);
        SM::UpDir = cVec3(0, 1, 0);
        SM::ViewDir = cVec3(0, 0, -1);
        SM::FullUVPaintMode = true;
        SM::UseViewDir = true;
        SM::SetPoints = SM::SimplifiedMaker = SM::ApplyToEmptyLayer = false;
        SM::Pressure = SM::PrevPressure = 1;
        SM::StartU = SM::StartSp = 0;
        SM::SymmMul[0] = SM::SymmMul[1] = SM::SymmMul[2] = 1;
        SM::NearVerts.Clear();
        SM::InsideVerts.Clear();
        SM::NearFaces.Clear();
        SM::Backup.reset();
        GeneralPen::PenPressureType = 0;
        GeneralPen::PenRadius = 1;
        GeneralPen::SymmetryMask = 0;
        GeneralPen::CurrentShapePtr = nullptr;
        GeneralPen::CurrentStripPtr = nullptr;
        GeneralPen::CurrentStrip = 0;
        GeneralPen::SelectedShapes.Clear();
        GeneralPen::AllowDepthVariation = GeneralPen::AllowOpacityVariation = GeneralPen::AllowSpecVariation = false;
        TMaster.Clear();
        CurViewRT = 0;
        cTool_Services::ResetAll();
        SurfaceModificator_InstallHooks();
        Log.clear();
        Applications.clear();
        LastStampSeen = -1;
    }
    // The tiles' brush-sample blocks go with the stroke's end; tests end none.
    static void FreeSampleBlocks() {
        for (int r = 0; r < PMS.RenderTargets.Count(); r++) {
            if (ModelPointsScope *S = PMS.GetMPS(r)) {
                S->ForEachTile([](MapQuad *T) {
                    if (T->StrokeBuf != nullptr) {
                        cPaintMeshUndo_Services::FreeStrokeBuf(T->StrokeBuf);
                        T->StrokeBuf = nullptr;
                    }
                });
            }
        }
    }

    // An nx x ny plane of Step quads; face f gets a W x H grid (2 x 2 elsewhere) over its quad
    // with N0 +z, its positions on layer 0, the current layer.
    static void Plane(int nx, int ny, float Step, std::map<int, std::pair<int, int>> Grids = {}) {
        PMS.AddLayer(true, -1, 0);
        collectmesh::Plane(PMS, nx, ny, Step);
        for (int f = 0; f < PMS.Faces.Count(); f++) {
            auto g = Grids.find(f);
            Grid(f, g != Grids.end() ? g->second.first : 2, g != Grids.end() ? g->second.second : 2);
        }
    }
    static void Grid(int f, int W, int H) { collectmesh::BilinearGrid(PMS, f, W, H, 0x808080u, 0); }
    // A per-texel store of Size x Size texels over the plane's UVs on render target 0.
    static ModelPointsScope *Store(int Size) {
        bool Built = false;
        ModelPointsScope *s = collectmesh::StoreOnFirstTarget(PMS, Size, Built);
        EXPECT_TRUE(Built);
        return s;
    }
    // A segment from a to b with radius r, picked on face f.
    static void Segment(const cVec3 &a, const cVec3 &b, float r, int f) {
        PMS.LastPick.Hit = true;
        PMS.LastPick.Face = f;
        PMS.LastPick.Point = b;
        SM::M = &PMS;
        SM::Pick = &PMS.LastPick;
        SM::PrevPrevPos = SM::PrevPos = a;
        SM::CurrPos = b;
        SM::Radius = SM::PrevR = r;
        SM::PrepareCubic();
    }
    static void AllFacesNear() {
        SM::NearFaces.Clear();
        for (int f = 0; f < PMS.Faces.Count(); f++) {
            SM::NearFaces.Add(f);
        }
    }
    static std::vector<float> Stamps() {
        std::vector<float> s;
        for (int f = 0; f < PMS.Faces.Count(); f++) {
            s.push_back(PMS.Faces[f].ProjScalar);
        }
        return s;
    }
    // Every grid point of the near faces against the oracle; no point of another face called.
    static void ExpectGridCalls(const char *Why) {
        std::set<int> Near(SM::NearFaces.ToPtr(), SM::NearFaces.ToPtr() + SM::NearFaces.Count());
        int InReach = 0;
        for (int f = 0; f < PMS.Faces.Count(); f++) {
            const FaceInfo &F = PMS.Faces[f];
            for (int y = 0; y < F.GridH; y++) {
                for (int x = 0; x < F.GridW; x++) {
                    const Expected e = Oracle(F.Points[y * F.GridW + x].Pos * PMS.ModelScale, PMS.ModelScale);
                    if (e.InReach) {
                        InReach++;
                        EXPECT_TRUE(Near.count(f)) << Why << ": face " << f << " in reach but not collected";
                        ExpectSeen(Key{f, x, y}, e, Why);
                    } else if (!Near.count(f) || !e.Called) {
                        EXPECT_EQ(Log.count(Key{f, x, y}), 0u) << Why << ": face " << f << " point " << x << " " << y;
                    }
                }
            }
        }
        EXPECT_GT(InReach, 20) << Why;
    }

    SavedState Saved;
    Rct SavedVP;
    cMat4 SavedM;
};

// ---- the four entries against the pen frame

TEST_F(StrokeApply, PerVertexEntryOnSmallAndLargeFaces) {
    // A 12 x 40 face is worked whole, a 13 x 13 face in 8 x 8 blocks: both make the calls the
    // pen frame gives, and the blocks culled hold no point in reach.
    const struct {
        int W, H;
        const char *Why;
    } Rows[] = {{12, 40, "12 x 40"}, {13, 13, "13 x 13"}, {40, 12, "40 x 12"}, {33, 29, "33 x 29"}};
    for (const auto &Row : Rows) {
        Reset();
        Plane(3, 3, 1.0f, {{4, {Row.W, Row.H}}, {3, {Row.W, Row.H}}});
        Segment(cVec3(1.15f, 1.3f, 0), cVec3(1.75f, 1.62f, 0), 0.42f, 4);
        const std::vector<float> Before = Stamps();
        SM::ApplyModFunfcion(CountPoint, false, false);
        ExpectGridCalls(Row.Why);
        EXPECT_GT(PMS.Faces[4].ProjScalar, Before[4]) << Row.Why;
        EXPECT_GT(PMS.Faces[3].ProjScalar, Before[3]) << Row.Why;
    }
}

TEST_F(StrokeApply, PerTexelEntryOnAStore) {
    Plane(3, 3, 1.0f);
    ModelPointsScope *S = Store(96);
    ASSERT_NE(PMS.Faces[4].TexelList, nullptr);
    ASSERT_NE(PMS.Faces[4].TexelList->Index, nullptr) << "the middle face is worked in chunks";
    Segment(cVec3(1.15f, 1.3f, 0), cVec3(1.75f, 1.62f, 0), 0.42f, 4);
    AllFacesNear();
    SM::ApplyModFunfcionPL(CountTexel, true);
    int InReach = 0;
    for (int f = 0; f < PMS.Faces.Count(); f++) {
        const ShortPtArray *L = PMS.Faces[f].TexelList;
        for (int i = 0; L != nullptr && i < L->Count; i++) {
            const ShortPtEntry &e = const_cast<ShortPtArray *>(L)->Entries()[i];
            const Expected x = Oracle(e.Pos, 1.0f);
            if (x.InReach) {
                InReach++;
                ExpectSeen(Key{f, e.X, e.Y}, x, "texel");
                const Seen &c = Log[Key(f, e.X, e.Y)];
                EXPECT_EQ(c.Weight, 1.0f);
                EXPECT_EQ(c.Scale, 1.0f);
            }
        }
    }
    EXPECT_GT(InReach, 50);
    // The tiles of touched texels are dirty, and only texels of the store were called.
    for (const auto &[k, s] : Log) {
        ASSERT_NE(S->GetAbsoluteLS(std::get<1>(k), std::get<2>(k)), nullptr);
    }
}

TEST_F(StrokeApply, UVViewEntries) {
    // The stroke runs in texels of the 64 x 64 target; a grid point's place is the bilinear
    // map of its face's UV quad, a texel's its own coordinates.
    Plane(2, 2, 1.0f, {{0, {12, 40}}, {3, {13, 13}}});
    MRenderTarget *t = new MRenderTarget;
    t->rtSizeX = t->rtSizeY = 64;
    PMS.RenderTargets.Add(t);
    InitUVRef(0.5f, 0.5f, 0);
    Segment(cVec3(20, 26, 0), cVec3(34, 30, 0), 9.0f, 0);
    PMS.LastPick.InUV = true;
    GeneralPen::PenRadius = 9.0f;
    AllFacesNear();
    SM::ApplyModFunfcionUV(CountPoint, false);
    EXPECT_FALSE(SM::UseViewDir);
    int InReach = 0;
    for (int f = 0; f < PMS.Faces.Count(); f++) {
        const FaceInfo &F = PMS.Faces[f];
        // Corners 0..3 of a plane quad: (i, j), (i + 1, j), (i + 1, j + 1), (i, j + 1) of 2 x 2.
        const float u0 = float(f % 2) * 32, v0 = float(f / 2) * 32;
        for (int y = 0; y < F.GridH; y++) {
            for (int x = 0; x < F.GridW; x++) {
                const cVec3 P(u0 + 32 * (float(x) + 0.5f) / float(F.GridW), v0 + 32 * (float(y) + 0.5f) / float(F.GridH), 0);
                Expected e = Oracle(P, 1.0f);
                // No 1 - n² term, and the divisor is the pen radius.
                const cVec3 dv = P - (SM::PrevPos + (SM::CurrPos - SM::PrevPos) *
                                                       std::clamp(cVec3::Dot(P - SM::PrevPos, SM::CurrPos - SM::PrevPos) /
                                                                      (SM::CurrPos - SM::PrevPos).LengthSq(),
                                                                  0.0f, 1.0f));
                e.PenX = cVec3::Dot(dv, mp_T) / 9.0f;
                e.PenY = cVec3::Dot(dv, mp_B) / 9.0f;
                e.Radius = 9.0f;
                e.Strength = 9.0f;
                ExpectSeen(Key{f, x, y}, e, "UV grid point");
                InReach += e.PenX * e.PenX + e.PenY * e.PenY < 1 ? 1 : 0;
            }
        }
    }
    EXPECT_GT(InReach, 20);

    // The same view on a store: texels in reach are called once with the pen frame, scale 1.
    Log.clear();
    Store(64);
    AllFacesNear();
    SM::ApplyModFunfcionUVPL(CountTexel, false);
    int Texels = 0;
    for (int f = 0; f < PMS.Faces.Count(); f++) {
        ShortPtArray *L = PMS.Faces[f].TexelList;
        for (int i = 0; L != nullptr && i < L->Count; i++) {
            const ShortPtEntry &e = L->Entries()[i];
            const Expected x = Oracle(cVec3(float(e.X), float(e.Y), 0), 1.0f);
            if (x.InReach) {
                Texels++;
                ExpectSeen(Key{f, e.X, e.Y}, x, "UV texel");
            }
        }
    }
    EXPECT_GT(Texels, 50);
}

// ---- the face workers' cases

TEST_F(StrokeApply, FaceWorkerCases) {
    // A large face is partly frozen whatever its points say; a small one follows its points.
    {
        Plane(2, 1, 1.0f, {{0, {13, 13}}, {1, {12, 12}}});
        for (int f = 0; f < 2; f++) {
            for (int i = 0; i < PMS.Faces[f].GridW * PMS.Faces[f].GridH; i++) {
                PMS.Faces[f].Points[i].Freeze = 1;
            }
        }
        Segment(cVec3(0.9f, 0.5f, 0), cVec3(1.1f, 0.5f, 0), 0.3f, 0);
        AllFacesNear();
        SM::ApplyModFunfcion(CountPoint, false, false);
        EXPECT_EQ(PMS.Faces[0].Freeze, 1) << "13 x 13, every point frozen";
        EXPECT_EQ(PMS.Faces[1].Freeze, 2) << "12 x 12, every point frozen";
    }
    // Pressure type 9 without a picked face works no face.
    {
        Reset();
        Plane(2, 2, 1.0f, {{0, {13, 13}}});
        Store(64);
        for (int f = 0; f < PMS.Faces.Count(); f++) {
            PMS.Faces[f].ProjScalar = 0.5f;
        }
        Segment(cVec3(0.4f, 0.4f, 0), cVec3(1.4f, 1.4f, 0), 0.8f, -1);
        PMS.LastPick.Face = -1;
        GeneralPen::PenPressureType = 9;
        AllFacesNear();
        for (void (*W)(int) : {ApplyMFN, ApplyMFN_Complex, ApplyMFNPL, ApplyMFNUVPL}) {
            mp_fn = CountPoint;
            mp_fnPL = CountTexel;
            PMS.Apply_MT_Operation(2, W, 0, 0);
        }
        EXPECT_TRUE(Log.empty());
        EXPECT_EQ(Stamps(), std::vector<float>(4, 0.5f));
    }
    // A point at the pen radius along the normal (n = 1) is not called, but counts for the
    // face's freeze state: every point frozen gives 2, not the empty face's 0.
    {
        Reset();
        Plane(1, 1, 1.0f, {{0, {3, 3}}});
        for (int i = 0; i < 9; i++) {
            PMS.Faces[0].Points[i].Pos.z = 0.5f;
            PMS.GetSomeLayer(0, 0, false)->Points[i].Offset.z = 0.5f;
            PMS.Faces[0].Points[i].Freeze = 1;
        }
        Segment(cVec3(0.3f, 0.5f, 0), cVec3(0.7f, 0.5f, 0), 0.5f, 0);
        AllFacesNear();
        SM::ApplyModFunfcion(CountPoint, false, false);
        EXPECT_TRUE(Log.empty());
        EXPECT_EQ(PMS.Faces[0].Freeze, 2);
    }
    // A chunk whose sphere lies just beyond the reach is skipped, though one of its texels is
    // within it.
    {
        Reset();
        Plane(1, 1, 1.0f);
        Store(64);
        ShortPtArray *L = PMS.Faces[0].TexelList;
        ASSERT_NE(L->Index, nullptr);
        SPTCell &C = L->Index->Cells()[0];
        const ShortPtEntry &e = L->Entries()[C.First];
        Segment(e.Pos + cVec3(-0.01f, 0, 0), e.Pos + cVec3(0.01f, 0, 0), 0.05f, 0);
        AllFacesNear();
        // The centre 0.05 + 1e-4 beyond the reach, the radius 0.
        C.Centre = e.Pos + cVec3(0, 0.05f + 0.05f + 1e-4f, 0);
        C.Radius = 0.05f;
        SM::ApplyModFunfcionPL(CountTexel, false);
        EXPECT_EQ(Log.count(Key{0, e.X, e.Y}), 0u) << "chunk just outside";
        C.Radius = 0.05f + 2e-4f;
        SM::ApplyModFunfcionPL(CountTexel, false);
        EXPECT_EQ(Log.count(Key{0, e.X, e.Y}), 1u) << "chunk just inside";
    }
    // The UV view with pressure type 8 and no variation passes strength 0.
    {
        Reset();
        Plane(1, 1, 1.0f, {{0, {4, 4}}});
        MRenderTarget *t = new MRenderTarget;
        t->rtSizeX = t->rtSizeY = 16;
        PMS.RenderTargets.Add(t);
        InitUVRef(0.5f, 0.5f, 0);
        Segment(cVec3(4, 8, 0), cVec3(12, 8, 0), 6.0f, 0);
        PMS.LastPick.InUV = true;
        GeneralPen::PenPressureType = 8;
        GeneralPen::PenRadius = 6.0f;
        AllFacesNear();
        SM::ApplyModFunfcionUV(CountPoint, false);
        ASSERT_EQ(Log.size(), 16u);
        for (const auto &[k, s] : Log) {
            EXPECT_EQ(s.Strength, 0.0f);
        }
    }
    // Replay on a store: pen-plane (0, 0), radius and strength 1 and the texel's sample, its
    // tile's block made zeroed on first use.
    {
        Reset();
        Plane(1, 1, 1.0f);
        ModelPointsScope *S = Store(32);
        Segment(cVec3(0.3f, 0.5f, 0), cVec3(0.7f, 0.5f, 0), 0.3f, 0);
        AllFacesNear();
        const int Made = TexelSampleBlocksMade.load();
        SM::SimplifiedMaker = true;
        SM::ApplyModFunfcionPL(CountTexel, true);
        SM::SimplifiedMaker = false;
        ASSERT_FALSE(Log.empty());
        int Tiles = 0;
        S->ForEachTile([&](MapQuad *T) { Tiles += T->StrokeBuf != nullptr ? 1 : 0; });
        EXPECT_EQ(TexelSampleBlocksMade.load() - Made, Tiles);
        for (const auto &[k, s] : Log) {
            EXPECT_EQ(s.PenX, 0.0f);
            EXPECT_EQ(s.PenY, 0.0f);
            EXPECT_EQ(s.Radius, 1.0f);
            EXPECT_EQ(s.Strength, 1.0f);
            EXPECT_TRUE(s.SampleZero);
            MapQuadRef r;
            S->GetQuadRef(r, std::get<1>(k), std::get<2>(k), false, false, false);
            EXPECT_EQ(s.Sample, static_cast<TempBrushInfo *>(r.Tile->StrokeBuf) + r.Index);
        }
    }
}

// ---- the entries' steps

// A strip shape of a given aspect.
class WideStrip : public BasicPenShape {
public:
    float GetAspect() override { return 2.0f; }
};

TEST_F(StrokeApply, EntrySteps) {
    // Pressure type 6 and a set SetPoints never replay.
    for (int Case = 0; Case < 2; Case++) {
        Reset();
        Plane(1, 1, 1.0f);
        Segment(cVec3(0.4f, 0.5f, 0), cVec3(0.6f, 0.5f, 0), 0.3f, 0);
        GeneralPen::PenPressureType = Case == 0 ? 6 : 0;
        SM::SetPoints = Case == 1;
        SM::ApplyModFunfcion(CountPoint, false, true);
        ASSERT_FALSE(Log.empty()) << Case;
        for (const auto &[k, s] : Log) {
            EXPECT_FALSE(s.Replay) << Case;
        }
        EXPECT_TRUE(SM::SetPoints);
        EXPECT_FALSE(SM::SimplifiedMaker);
    }
    // A vertex under several segments keeps its first backup.
    {
        Reset();
        Plane(2, 2, 1.0f);
        Segment(cVec3(0.8f, 0.9f, 0), cVec3(1.0f, 1.0f, 0), 0.5f, 0);
        SM::ApplyModFunfcion(CountPoint, false, false);
        const VertexBackup *b = SM::Backup.get(4u);
        ASSERT_NE(b, nullptr) << "the middle vertex";
        const cVec3 First = b->Pos;
        PMS.Positions[4].Pos = cVec3(1.0f, 1.0f, 0.25f);
        Segment(cVec3(1.0f, 1.0f, 0), cVec3(1.2f, 1.1f, 0), 0.5f, 3);
        SM::ApplyModFunfcion(CountPoint, false, false);
        EXPECT_EQ(SM::Backup.get(4u)->Pos.z, First.z);
    }
    // A resampled segment whose casts miss but for one sample applies nothing, and keeps the
    // symmetry mask.
    {
        Reset();
        Plane(1, 1, 1.0f);
        Segment(cVec3(0.95f, 0.5f, 0), cVec3(20.0f, 0.5f, 0), 0.2f, 0);
        GeneralPen::PenPressureType = 4;
        GeneralPen::SymmetryMask = 5;
        SM::ApplyModFunfcion(CountPoint, false, false);
        EXPECT_TRUE(Log.empty());
        EXPECT_EQ(GeneralPen::SymmetryMask, 5);
        EXPECT_EQ(GeneralPen::PenPressureType, 4);
    }
    // Three mirror bits: the stroke and seven copies, x the outermost loop.
    {
        Reset();
        Plane(1, 1, 1.0f);
        SM::IgnoreBackFaces = false;
        Segment(cVec3(0.4f, 0.5f, 0), cVec3(0.6f, 0.5f, 0), 0.3f, 0);
        for (int i = 1; i < 8; i++) {
            SM::CurrPosS[i] = SM::CurrPos;
            SM::PrevPosS[i] = SM::PrevPrevPosS[i] = SM::PrevPos;
            SM::PickFaceID[i] = 0;
        }
        GeneralPen::SymmetryMask = 7;
        GeneralPen::SymmCenter = cVec3(0.5f, 0.5f, 0);
        SM::ApplyModFunfcionSymm(CountPoint, false, false);
        SM::IgnoreBackFaces = true;
        EXPECT_EQ(Applications, (std::vector<int>{0, 4, 2, 6, 1, 5, 3, 7}));
    }
    // A hidden current layer: one warning, nothing changed.
    {
        Reset();
        Plane(1, 1, 1.0f);
        static int Warnings;
        Warnings = 0;
        cTool_Services::WarnPaintiongOnInvisibleLayer = [] { Warnings++; };
        PMS.SetVisible(0, false);
        Segment(cVec3(0.4f, 0.5f, 0), cVec3(0.6f, 0.5f, 0), 0.3f, 0);
        GeneralPen::SymmetryMask = 7;
        const int Stamp = PolyMesh::LastStamp;
        SM::ApplyModFunfcionSymm(CountPoint, true, false);
        EXPECT_EQ(Warnings, 1);
        EXPECT_TRUE(Log.empty());
        EXPECT_EQ(PolyMesh::LastStamp, Stamp);
        EXPECT_EQ(PMS.FaceHistory.elem_count(), 0);
    }
    // A strip segment shorter than 0.001 applies nothing; a longer one moves StartU by the
    // length over the radius and the strip's aspect.
    {
        Reset();
        Plane(1, 1, 1.0f);
        WideStrip Strip;
        GeneralPen::CurrentStrip = 1;
        GeneralPen::CurrentStripPtr = &Strip;
        Segment(cVec3(0.5f, 0.5f, 0), cVec3(0.5f + 0.0009f, 0.5f, 0), 0.3f, 0);
        SM::StartU = 1.0f;
        const int Stamp = PolyMesh::LastStamp;
        SM::ApplyModFunfcion(CountPoint, false, false);
        EXPECT_TRUE(Log.empty());
        EXPECT_EQ(PolyMesh::LastStamp, Stamp);
        EXPECT_EQ(SM::StartU, 1.0f);
        Segment(cVec3(0.4f, 0.5f, 0), cVec3(0.6f, 0.5f, 0), 0.25f, 0);
        SM::ApplyModFunfcion(CountPoint, false, false);
        EXPECT_FALSE(Log.empty());
        EXPECT_NEAR(SM::StartU, 1.0f + 0.2f / 0.25f / 2.0f, 1e-5f);
        GeneralPen::CurrentStrip = 0;
        GeneralPen::CurrentStripPtr = nullptr;
    }
    // The per-texel entry writes the layer text once per stroke.
    {
        Reset();
        Plane(1, 1, 1.0f);
        Store(32);
        Segment(cVec3(0.4f, 0.5f, 0), cVec3(0.6f, 0.5f, 0), 0.3f, 0);
        AllFacesNear();
        SM::ApplyModFunfcionPL(CountTexel, false);
        EXPECT_FALSE(PMS.LayersBackupText.IsEmpty());
        PMS.LayersBackupText.Assign("kept");
        SM::ApplyModFunfcionPL(CountTexel, false);
        EXPECT_STREQ(PMS.LayersBackupText.cpchar(), "kept");
    }
}

// ---- one thread against several

using strokethreads::Threads;

struct Snapshot {
    std::vector<uint32_t> Colours; // layer colours of grid points or texels
    std::vector<float> Stamps;
    std::vector<int> Freeze;
    std::vector<uint64_t> Dirty; // dirty faces, or tiles (key and flag)
    bool operator==(const Snapshot &o) const = default;
};

Snapshot GridState() {
    Snapshot s;
    for (int f = 0; f < PMS.Faces.Count(); f++) {
        const FaceInfo &F = PMS.Faces[f];
        s.Stamps.push_back(F.ProjScalar);
        s.Freeze.push_back(F.Freeze);
        const LayerOnFace *B = PMS.GetSomeLayer(f, 0, false);
        for (int i = 0; B != nullptr && i < F.GridW * F.GridH; i++) {
            s.Colours.push_back(B->Points[i].Color);
        }
    }
    hash_context c;
    while (unsigned *f = PMS.DirtyFaces.next(c)) {
        s.Dirty.push_back(*f);
    }
    std::sort(s.Dirty.begin(), s.Dirty.end());
    return s;
}

Snapshot TexelState(ModelPointsScope *S) {
    Snapshot s;
    for (int f = 0; f < PMS.Faces.Count(); f++) {
        s.Stamps.push_back(PMS.Faces[f].ProjScalar);
        s.Freeze.push_back(PMS.Faces[f].Freeze);
    }
    for (int y = 0; y < S->SizeY; y++) {
        for (int x = 0; x < S->SizeX; x++) {
            MapQuadRef r;
            r.LayerID = PMS.CurrLayer;
            S->GetQuadRef(r, x, y, false, false, false);
            s.Colours.push_back(r.LQ != nullptr ? r.LQ->Points[r.Index].Color : 1u);
            if (r.Index == 0 && r.Tile != nullptr) {
                s.Dirty.push_back(uint64_t(r.TileX) << 40 | uint64_t(r.TileY) << 8 | r.Tile->Dirty);
            }
        }
    }
    return s;
}

// Puts the painted state back: grey layer data, no stamps, freeze or dirty marks, no samples.
void Unpaint(ModelPointsScope *S) {
    for (int f = 0; f < PMS.Faces.Count(); f++) {
        FaceInfo &F = PMS.Faces[f];
        F.ProjScalar = 0;
        F.Freeze = 0;
        if (LayerOnFace *B = PMS.GetSomeLayer(f, 0, false)) {
            for (int i = 0; i < F.GridW * F.GridH; i++) {
                B->Points[i].Color = 0x808080u;
            }
        }
    }
    PMS.DirtyFaces.reset();
    SM::Backup.reset();
    if (S != nullptr) {
        S->ForEachTile([](MapQuad *T) {
            T->Dirty = 0;
            for (int k = 0; k < T->Layers.Count(); k++) {
                for (OneLayerPoint2D &p : T->Layers[k]->Points) {
                    p.Color = 0x80808080u;
                }
            }
            if (T->StrokeBuf != nullptr) {
                cPaintMeshUndo_Services::FreeStrokeBuf(T->StrokeBuf);
                T->StrokeBuf = nullptr;
            }
        });
    }
}

TEST_F(StrokeApply, OneAndEightThreadsAgreeOnALargeMesh) {
    // 200,000 faces of 2 x 2 points, with a band of 16 x 16 faces worked in blocks under the
    // stroke.
    const int nx = 500, ny = 400;
    std::map<int, std::pair<int, int>> Large;
    for (int f = nx * 195; f < nx * 205; f++) {
        Large[f] = {16, 16};
    }
    Plane(nx, ny, 0.01f, Large);
    ASSERT_EQ(PMS.Faces.Count(), 200000);
    const int Picked = nx * 200 + 100;
    Snapshot One, Eight;
    for (int n : {1, 8}) {
        Unpaint(nullptr);
        Threads t(n);
        Segment(cVec3(0.2f, 1.9f, 0), cVec3(4.5f, 2.1f, 0), 0.35f, Picked);
        SM::ApplyModFunfcion(PaintPoint, false, false);
        (n == 1 ? One : Eight) = GridState();
    }
    EXPECT_GT(SM::NearFaces.Count(), 20000);
    EXPECT_GT(std::count(One.Colours.begin(), One.Colours.end(), 0xFF336699u), 50000);
    EXPECT_TRUE(One == Eight);
}

TEST_F(StrokeApply, OneAndEightThreadsAgreeOnAStore) {
    // 7 x 7 faces on a 1024 x 1024 store: about 146 texels a side per face, so neighbouring
    // faces share tiles, and each face has dozens of chunks.
    Plane(7, 7, 0.5f);
    ModelPointsScope *S = Store(1024);
    Snapshot Full[2], Replay[2];
    int Made[2] = {0, 0}, Blocks[2] = {0, 0};
    for (int Run = 0; Run < 2; Run++) {
        Threads t(Run == 0 ? 1 : 8);
        Unpaint(S);
        Segment(cVec3(0.3f, 1.2f, 0), cVec3(3.2f, 2.4f, 0), 0.9f, 7);
        AllFacesNear();
        SM::ApplyModFunfcionPL(PaintTexel, true);
        Full[Run] = TexelState(S);

        Unpaint(S);
        const int Before = TexelSampleBlocksMade.load();
        SM::SimplifiedMaker = true;
        AllFacesNear();
        SM::ApplyModFunfcionPL(PaintTexel, false);
        SM::SimplifiedMaker = false;
        Replay[Run] = TexelState(S);
        Made[Run] = TexelSampleBlocksMade.load() - Before;
        S->ForEachTile([&](MapQuad *T) { Blocks[Run] += T->StrokeBuf != nullptr ? 1 : 0; });
    }
    EXPECT_GT(std::count(Full[0].Colours.begin(), Full[0].Colours.end(), 0xFF336699u), 100000);
    EXPECT_TRUE(Full[0] == Full[1]);
    EXPECT_TRUE(Replay[0] == Replay[1]);
    for (int Run = 0; Run < 2; Run++) {
        EXPECT_GT(Blocks[Run], 1000);
        EXPECT_EQ(Made[Run], Blocks[Run]) << "one block per tile, made once";
    }
}

} // namespace strokeapply
