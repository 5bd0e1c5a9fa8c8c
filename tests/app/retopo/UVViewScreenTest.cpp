// The UV view in the running program (offscreen): the cached meshes with their stretch and
// seam colours, the drawing of a seamed sphere with a selection, the handle and the brush
// falloff checked by pixel statistics, handle drags, the smallest window and Escape.
#include "app/options/AppOptions.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/render/IRenderSystem.h"
#include "app/render/Mesh.h"
#include "app/retopo/UVView.h"
#include "app/retopo/UV_map_Tool.h"
#include "app/tools/GeneralPen.h"
#include "app/ui/BaseWidget.h"
#include "comms/platform/cInput.h"
#include "comms/render/cRender.h"
#include "tests/app/retopo/MeshInvariants.h"
#include "tests/app/ui/UiTestData.h"
#include "tests/support/OffscreenApp.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

using comms::cVec2;
using comms::cVec3;
using retopotest::AddFace;
using PC = comms::cVertex::PositionColored;

namespace {

void Prepare() {
    pelmtest::CopyUiData();
    const std::string Home = std::getenv("HOME");
    std::error_code e;
    std::filesystem::create_directories(Home + "/textures", e);
    std::filesystem::copy_file(pelmtest::SourceDir() + "/data/Textures/uv_controls_bw.tga",
                               Home + "/textures/uv_controls_bw.tga",
                               std::filesystem::copy_options::overwrite_existing, e);
}

int R(uint32_t p) { return int(p & 0xFF); }
int G(uint32_t p) { return int((p >> 8) & 0xFF); }
int B(uint32_t p) { return int((p >> 16) & 0xFF); }

// Moves the UV vertices of the selection by the shift, as the UV selection's transform does
// for a pure move.
cVec2 g_Shift(0, 0);
int g_Calls = 0;
void MoveSelected(ClusteredMesh &M, cVec2 Shift, float, float, float, bool, bool, bool, bool, bool, bool) {
    g_Shift = Shift;
    g_Calls++;
    for (int i = 0; i < M.SelUVVerts.Count(); i++) {
        M.UVVerts[int(M.SelUVVerts[i])].u += Shift.x;
        M.UVVerts[int(M.SelUVVerts[i])].v += Shift.y;
    }
}

// One program for the suite: each test draws the view itself after two of the program's own
// frames, and puts back what it changes.
class UVViewScreen : public ::testing::Test {
protected:
    static void SetUpTestSuite() { App = std::make_unique<pelmtest::OffscreenApp>(800, 600, Prepare); }
    static void TearDownTestSuite() { App.reset(); }
    void SetUp() override {
        ASSERT_TRUE(App->IsUp());
        App->Steps(2);
        SavedRadius = GeneralPen::PenRadius;
        SavedShift = UV_Shift, SavedScale = UV_scale;
        UV_Shift = cVec2(0, 0), UV_scale = 1;
        UV_map_Tool::LastActive = T.get();
        Window.ScreenX = 100, Window.ScreenY = 50, Window.Width = 400, Window.Height = 404;
        Window.Flags |= WidgetVisible;
        T->UVPreviewWindow = &Window;
        T->Activated = true;
        T->uvVerts = T->uvEdges = T->uvFaces = T->uvBody = T->uvBrush = false;
        UVViewServices::ResetAll();
        comms::cInput_MouseState.Left = false;
        comms::cInput_KeyboardState.KeyDown[comms::cInput::Esc] = false;
        g_Calls = 0;
    }
    void TearDown() override {
        comms::cInput_MouseState.Left = false;
        comms::cInput_KeyboardState.KeyDown[comms::cInput::Esc] = false;
        UVViewServices::ResetAll();
        T->UVPreviewWindow = nullptr;
        UV_map_Tool::LastActive = nullptr;
        PMS.RenderTargets.DeleteAll();
        ClearUvText();
        UV_Shift = SavedShift, UV_scale = SavedScale;
        GeneralPen::PenRadius = SavedRadius;
        T.reset();
    }
    // One frame with the view drawn at the cursor (x, y), shot before it ends.
    void Draw(int x, int y) {
        comms::cRender::BeginFrame();
        Widgets::MouseX = x, Widgets::MouseY = y;
        T->DrawUV();
        ASSERT_TRUE(App->Shoot());
        comms::cRender::EndFrame();
    }
    // The screen pixel of a UV point.
    uint32_t At(cVec2 uv) {
        const cVec2 s = UV2Scr(uv);
        return App->Pixel(int(s.x), int(s.y));
    }
    static inline std::unique_ptr<pelmtest::OffscreenApp> App;
    std::unique_ptr<UV_map_Tool> T = std::make_unique<UV_map_Tool>();
    BaseWidget Window;
    cVec2 SavedShift{0, 0};
    float SavedScale = 1;
    float SavedRadius = 0;
};

// ---- the cached meshes

// Unit squares in 3D; in UV squares of area 0.04, 0.08, 0.02 and 0.02 (mean 0.04), and a
// face collapsed to a point in both.
void StretchSquares(ClusteredMesh &M) {
    M.Clear();
    M.Layers.Add(new RetopoGroup);
    const float Side[4] = {0.2f, std::sqrt(0.08f), std::sqrt(0.02f), std::sqrt(0.02f)};
    for (int f = 0; f < 4; f++) {
        const unsigned b = unsigned(M.Verts.Count());
        for (int k = 0; k < 4; k++) {
            const float x = float(k == 1 || k == 2), y = float(k >= 2);
            M.GetNewVert(cVec3(x + 2 * f, y, 0), cVec3(0, 0, 1));
            M.UVVerts.Add(uv_vertexx{b + unsigned(k), 0, 0.3f * f + Side[f] * x, Side[f] * y});
        }
        AddFace(M, {b, b + 1, b + 2, b + 3}, {b, b + 1, b + 2, b + 3});
    }
    const unsigned b = unsigned(M.Verts.Count());
    for (int k = 0; k < 3; k++) {
        M.GetNewVert(cVec3(9, 9, 0), cVec3(0, 0, 1));
        M.UVVerts.Add(uv_vertexx{b + unsigned(k), 0, 0.9f, 0.9f});
    }
    AddFace(M, {b, b + 1, b + 2}, {b, b + 1, b + 2});
    M.CreateTopoLists();
}

TEST_F(UVViewScreen, FacesAreColouredByTheirStretchAgainstTheAverage) {
    ClusteredMesh &M = T->Mesh;
    StretchSquares(M);
    M.RetopoMode = true;
    M.Faces[3].visible = 0;
    M.CreateUVMesh();
    ASSERT_NE(M.UVPolyMesh, nullptr);
    ASSERT_EQ(M.UVPolyMesh->getNVert(), 4 * 6 + 3);
    const PC *V = reinterpret_cast<const PC *>(M.UVPolyMesh->getVertexData());
    struct Case {
        int Face;
        uint32_t Color;
        const char *Why;
    } Cases[] = {
        {0, 0xFF7F7F80u, "the average: grey"},
        {1, 0xFF0000FFu, "twice the average: red in the lowest byte"},
        {2, 0xFFFF0000u, "half: blue"},
        {3, 0x30FF0000u, "hidden: alpha 0x30"},
        {4, UVStretchUnknown, "no area in UV or 3D: the fixed grey"},
    };
    for (const Case &c : Cases) {
        for (int k = 0; k < (c.Face < 4 ? 6 : 3); k++) {
            EXPECT_EQ(V[6 * c.Face + k].Color, c.Color) << c.Why << " corner " << k;
        }
    }
    EXPECT_EQ(UVStretchColor(std::nanf("")), UVStretchUnknown);
    EXPECT_EQ(UVStretchColor(INFINITY), UVStretchUnknown);
    EXPECT_EQ(UVStretchColor(1e30f), 0xFF0000FFu);
}

TEST_F(UVViewScreen, SeamsAreGreenAndHiddenEdgesFaint) {
    ClusteredMesh &M = T->Mesh;
    StretchSquares(M);
    M.Seams.add(DWORDS2{0, 1}, 0);
    M.RetopoMode = true;
    M.Faces[1].visible = 0;
    M.CreateUVMesh();
    ASSERT_NE(M.UVLineMesh, nullptr);
    ASSERT_EQ(M.UVLineMesh->getNVert(), 2 * (4 * 4 + 3));
    const PC *L = reinterpret_cast<const PC *>(M.UVLineMesh->getVertexData());
    EXPECT_EQ(L[0].Color, 0x8000FF00u) << "the seam from corner 0 to 1";
    EXPECT_EQ(L[2].Color, 0x40FFFFFFu);
    EXPECT_EQ(L[8].Color, 0x20FFFFFFu) << "a hidden face's edge";
    EXPECT_FLOAT_EQ(L[1].Pos.x, 0.2f) << "positions are UV coordinates";
}

TEST_F(UVViewScreen, ALargeUVSetIsIndexedPastSixteenBits) {
    ClusteredMesh &M = T->Mesh;
    M.Clear();
    M.Layers.Add(new RetopoGroup);
    const int n = 12000; // 72,000 corners
    for (int f = 0; f < n; f++) {
        const unsigned b = unsigned(M.Verts.Count());
        for (int k = 0; k < 4; k++) {
            const float x = float(k == 1 || k == 2), y = float(k >= 2);
            M.GetNewVert(cVec3(x, y + f, 0), cVec3(0, 0, 1));
            M.UVVerts.Add(uv_vertexx{b + unsigned(k), 0, x / n, (y + f) / n});
        }
        AddFace(M, {b, b + 1, b + 2, b + 3}, {b, b + 1, b + 2, b + 3});
    }
    M.CreateUVMesh();
    ASSERT_EQ(M.UVPolyMesh->getNInd(), 6 * n);
    const uint32_t *I = M.UVPolyMesh->getIndices4();
    const PC *V = reinterpret_cast<const PC *>(M.UVPolyMesh->getVertexData());
    ASSERT_NE(I, nullptr);
    // The last face's first corner, beyond what 16 bits can name, is its own.
    EXPECT_EQ(I[6 * n - 6], uint32_t(6 * n - 6));
    EXPECT_FLOAT_EQ(V[I[6 * n - 6]].Pos.y, float(n - 1) / n);
}

TEST_F(UVViewScreen, CollectedTrianglesAndSegmentsBecomeMeshes) {
    ClearUv();
    uvPoly2D(cVec3(0, 0, 0), cVec3(1, 0, 0), cVec3(0, 1, 0), 0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u);
    uvPoly2D(cVec3(1, 0, 0), cVec3(1, 1, 0), cVec3(0, 1, 0), 1, 2, 3);
    uvLine2D(cVec3(0, 0, 0), cVec3(1, 1, 0), 0x8000FF00u);
    StaticMesh Tris, Lines;
    CreateUvPolyMesh(&Tris);
    CreateUvLineMesh(&Lines);
    ASSERT_EQ(Tris.getNVert(), 6);
    ASSERT_EQ(Tris.getNInd(), 6);
    const PC *V = reinterpret_cast<const PC *>(Tris.getVertexData());
    EXPECT_EQ(V[1].Color, 0xFF00FF00u) << "a colour per corner";
    EXPECT_EQ(V[5].Color, 3u);
    EXPECT_FLOAT_EQ(V[4].Pos.y, 1.0f);
    EXPECT_EQ(Tris.getIndices4()[5], 5u);
    ASSERT_EQ(Lines.getNVert(), 2);
    EXPECT_EQ(Lines.getNInd(), 0) << "lines are drawn from the vertex array";
    EXPECT_EQ(reinterpret_cast<const PC *>(Lines.getVertexData())[1].Color, 0x8000FF00u);
    ClearUv();
    EXPECT_EQ(uvPoly.Count(), 0);
    EXPECT_EQ(uvLines.Count(), 0);
    CreateUvPolyMesh(&Tris);
    EXPECT_EQ(Tris.getNVert(), 0) << "an empty list gives an empty mesh";
}

// ---- drawing

// A UV sphere of 16 segments and 8 rings, cut along the meridian of segment 0 and seamed along
// that of segment 4 too, its rings at v
// 0, 0.2, .. 0.8 in the north and 0.85 .. 1 in the south: the northern faces are stretched up
// to three times the average, the southern ones squeezed to a third.
struct SeamedSphere {
    static constexpr int Seg = 16, Rings = 8;
    static constexpr float V[Rings + 1] = {0, 0.2f, 0.4f, 0.6f, 0.8f, 0.85f, 0.9f, 0.95f, 1.0f};
    std::vector<float> Ratio; // per face, against the set's average
    std::vector<cVec2> Centre; // per face, in UV
    explicit SeamedSphere(ClusteredMesh &M) {
        M.Clear();
        M.Layers.Add(new RetopoGroup);
        const float Pi = 3.14159265f;
        auto P = [&](int r, int s) {
            const float t = Pi * r / Rings, p = 2 * Pi * s / Seg;
            return cVec3(std::sin(t) * std::cos(p), std::sin(t) * std::sin(p), std::cos(t));
        };
        // Positions: the poles, then ring r, segment s at 1 + (r - 1) Seg + s.
        M.GetNewVert(cVec3(0, 0, 1), cVec3(0, 0, 1));
        for (int r = 1; r < Rings; r++) {
            for (int s = 0; s < Seg; s++) {
                M.GetNewVert(P(r, s), P(r, s));
            }
        }
        M.GetNewVert(cVec3(0, 0, -1), cVec3(0, 0, -1));
        const unsigned South = unsigned(M.Verts.Count() - 1);
        auto Pos = [&](int r, int s) {
            return r == 0 ? 0u : r == Rings ? South : unsigned(1 + (r - 1) * Seg + s % Seg);
        };
        // UV vertices: Seg + 1 columns per ring (the cut splits column 0 from column Seg).
        auto Uv = [&](int r, int s) {
            const unsigned k = unsigned(M.UVVerts.Count());
            M.UVVerts.Add(uv_vertexx{Pos(r, s), 0, float(s) / Seg, V[r]});
            return k;
        };
        std::vector<std::vector<unsigned>> Col(Rings + 1);
        for (int r = 1; r < Rings; r++) {
            for (int s = 0; s <= Seg; s++) {
                Col[size_t(r)].push_back(Uv(r, s));
            }
        }
        double TotalUv = 0, TotalGeo = 0;
        std::vector<double> Auv, Ageo;
        auto Face = [&](std::vector<unsigned> p, std::vector<unsigned> u) {
            DynArray<unsigned int> L, LU;
            for (size_t k = 0; k < p.size(); k++) {
                L.Add(p[k]);
                LU.Add(u[k]);
            }
            const unsigned f = M.GetNewFace();
            M.FromDA(f, L);
            M.FromDAUV(f, LU);
            double a = 0, g = 0;
            cVec2 c(0, 0);
            for (size_t k = 0; k < p.size(); k++) {
                c.x += M.UVVerts[int(u[k])].u / p.size();
                c.y += M.UVVerts[int(u[k])].v / p.size();
            }
            for (size_t k = 2; k < p.size(); k++) {
                const uv_vertexx &o = M.UVVerts[int(u[0])], &b = M.UVVerts[int(u[k - 1])], &d = M.UVVerts[int(u[k])];
                a += std::fabs((b.u - o.u) * (d.v - o.v) - (b.v - o.v) * (d.u - o.u));
                g += cVec3::Cross(M.Verts[int(p[k - 1])] - M.Verts[int(p[0])], M.Verts[int(p[k])] - M.Verts[int(p[0])])
                         .Length();
            }
            TotalUv += a, TotalGeo += g;
            Auv.push_back(a), Ageo.push_back(g);
            Centre.push_back(c);
        };
        for (int s = 0; s < Seg; s++) {
            Face({0, Pos(1, s), Pos(1, s + 1)}, {Uv(0, s), Col[1][size_t(s)], Col[1][size_t(s + 1)]});
            for (int r = 1; r + 1 < Rings; r++) {
                Face({Pos(r, s), Pos(r + 1, s), Pos(r + 1, s + 1), Pos(r, s + 1)},
                     {Col[size_t(r)][size_t(s)], Col[size_t(r + 1)][size_t(s)], Col[size_t(r + 1)][size_t(s + 1)],
                      Col[size_t(r)][size_t(s + 1)]});
            }
            Face({Pos(Rings - 1, s), South, Pos(Rings - 1, s + 1)},
                 {Col[Rings - 1][size_t(s)], Uv(Rings, s), Col[Rings - 1][size_t(s + 1)]});
        }
        for (int r = 0; r < Rings; r++) {
            M.Seams.add(DWORDS2{Pos(r, 4) < Pos(r + 1, 4) ? Pos(r, 4) : Pos(r + 1, 4),
                                Pos(r, 4) < Pos(r + 1, 4) ? Pos(r + 1, 4) : Pos(r, 4)},
                        0);
            M.Seams.add(DWORDS2{Pos(r, 0) < Pos(r + 1, 0) ? Pos(r, 0) : Pos(r + 1, 0),
                                Pos(r, 0) < Pos(r + 1, 0) ? Pos(r + 1, 0) : Pos(r, 0)},
                        0);
        }
        M.CreateTopoLists();
        for (size_t f = 0; f < Auv.size(); f++) {
            Ratio.push_back(float(Auv[f] / (TotalUv / TotalGeo * Ageo[f])));
        }
    }
};

TEST_F(UVViewScreen, ASeamedSphereShowsItsStretchSeamsSelectionHandleAndBrush) {
    ClusteredMesh &M = T->Mesh;
    const SeamedSphere S(M);
    // A little zoomed out, so that the seams at u = 0 and 1 lie inside the window.
    UV_scale = 0.9f;
    int Red = 0, Blue = 0, Stretched = 0, Squeezed = 0;
    T->uvFaces = true;
    T->uvBrush = true;
    GeneralPen::PenRadius = 30;
    // The selected face of ring 3, segment 8: its outline in cyan, the handle at its centre.
    const int Selected = 8 * SeamedSphere::Rings + 3;
    M.SelFaces.Add(unsigned(Selected));
    Draw(300, 400);
    InitUV_rect();
    const cVec2 Handle = UV2Scr(S.Centre[size_t(Selected)]);
    for (size_t f = 0; f < S.Ratio.size(); f++) {
        const cVec2 s = UV2Scr(S.Centre[f]);
        if ((std::fabs(s.x - Handle.x) < 70 && std::fabs(s.y - Handle.y) < 70) || std::hypot(s.x - 300, s.y - 400) < 40) {
            continue; // under the handle or the brush
        }
        const uint32_t p = At(S.Centre[f]);
        if (S.Ratio[f] >= 2) {
            Stretched++;
            Red += R(p) > 180 && B(p) < 60 && G(p) < 60;
        } else if (S.Ratio[f] <= 0.5f) {
            Squeezed++;
            Blue += B(p) > 180 && R(p) < 60 && G(p) < 60;
        }
    }
    EXPECT_GE(Stretched, 10);
    EXPECT_GE(Squeezed, 10);
    EXPECT_EQ(Red, Stretched) << "faces stretched twice or more are red";
    EXPECT_EQ(Blue, Squeezed) << "faces squeezed to half or less are blue";
    // The seams: green along the cut meridian of segment 4 (u = 0.25), in the reddish north,
    // where a white edge would turn pink instead.
    int Green = 0, Samples = 0;
    for (float v = 0.05f; v < 0.8f; v += 0.05f) {
        const cVec2 s = UV2Scr(cVec2(0.25f, v));
        bool Found = false;
        for (int dx = -1; dx <= 1; dx++) {
            const uint32_t p = App->Pixel(int(s.x) + dx, int(s.y));
            Found = Found || (G(p) + 8 >= R(p) && G(p) > B(p) + 60 && G(p) > 90);
        }
        Green += Found;
        Samples++;
    }
    EXPECT_EQ(Green, Samples) << "seam pixels";
    // The selection: cyan along the selected face's left edge.
    const cVec2 a = UV2Scr(cVec2(0.5f, SeamedSphere::V[3])), b = UV2Scr(cVec2(0.5f, SeamedSphere::V[4]));
    int Cyan = 0;
    for (float t = 0.2f; t < 0.85f; t += 0.1f) {
        bool Found = false;
        for (int dx = -1; dx <= 1; dx++) {
            const uint32_t p = App->Pixel(int(a.x + t * (b.x - a.x)) + dx, int(a.y + t * (b.y - a.y)));
            Found = Found || (G(p) > 200 && B(p) > 200 && R(p) < 80);
        }
        Cyan += Found;
    }
    EXPECT_GE(Cyan, 5) << "the selected face's edge";
    // The handle's ring at 26 pixels from its centre, light over the face.
    int Ring = 0;
    for (int k = 0; k < 8; k++) {
        const float w = 6.2831853f * k / 8;
        bool Found = false;
        for (int d = -1; d <= 1; d++) {
            const uint32_t p =
                App->Pixel(int(Handle.x + (26 + d) * std::cos(w)), int(Handle.y + (26 + d) * std::sin(w)));
            Found = Found || (G(p) > 140 && B(p) > 140);
        }
        Ring += Found;
    }
    EXPECT_GE(Ring, 6) << "the handle";
    // The brush: its white circle around the cursor.
    int Circle = 0;
    for (int k = 0; k < 8; k++) {
        // Off the falloff line, which runs through the cursor's row.
        const float w = 6.2831853f * (k + 0.5f) / 8;
        bool Found = false;
        for (int d = -1; d <= 1; d++) {
            const uint32_t p = App->Pixel(int(300 + (30 + d) * std::cos(w)), int(400 + (30 + d) * std::sin(w)));
            Found = Found || (R(p) > 200 && G(p) > 200 && B(p) > 200);
        }
        Circle += Found;
    }
    EXPECT_GE(Circle, 6) << "the brush circle";
    EXPECT_EQ(M.UVHandlePart, -1) << "the cursor is on no part of the handle";
}

TEST_F(UVViewScreen, DraggingTheMovePartMovesTheSelectionWithTheCursor) {
    MRenderTarget *r = new MRenderTarget;
    r->rtSizeX = 2048, r->rtSizeY = 1024;
    PMS.RenderTargets.Add(r);
    ClusteredMesh &M = T->Mesh;
    StretchSquares(M);
    T->uvVerts = true;
    M.SelUVVerts.Add(0);
    M.SelUVVerts.Add(1);
    UVViewServices::TransformSel = MoveSelected;
    comms::cInput_MouseState.Left = true;
    InitUV_rect();
    ASSERT_FLOAT_EQ(UVLY, UVLX / 2);
    struct Case {
        int dx, dy;
    } Cases[] = {{17, 0}, {0, 13}, {-9, 5}};
    for (const Case &c : Cases) {
        const cVec2 Before(M.UVVerts[0].u, M.UVVerts[0].v);
        M.UVHandlePart = 100;
        M.UVHandleX = 200, M.UVHandleY = 150;
        const cVec2 From = Scr2UV(cVec2(200, 150)), To = Scr2UV(cVec2(float(200 + c.dx), float(150 + c.dy)));
        Draw(200 + c.dx, 150 + c.dy);
        EXPECT_NEAR(M.UVVerts[0].u - Before.x, To.x - From.x, 1e-6f) << c.dx << ", " << c.dy;
        EXPECT_NEAR(M.UVVerts[0].v - Before.y, To.y - From.y, 1e-6f) << c.dx << ", " << c.dy;
        EXPECT_EQ(M.UVHandleX, 200 + c.dx);
        EXPECT_EQ(M.UVHandleY, 150 + c.dy);
    }
    EXPECT_EQ(g_Calls, 3);
    // A frame without movement transforms nothing.
    Draw(M.UVHandleX, M.UVHandleY);
    EXPECT_EQ(g_Calls, 3);
    // Releasing the button ends the drag at the next draw.
    comms::cInput_MouseState.Left = false;
    Draw(10, 10);
    EXPECT_EQ(M.UVHandlePart, -1);
}

TEST_F(UVViewScreen, TheIslandUnderTheModelCursorIsPreviewedInPlaceOfTheSet) {
    ClusteredMesh &M = T->Mesh;
    StretchSquares(M);
    // Island 1: faces 0 and 1, flattened side by side; face 1 is under the 3D cursor.
    for (int f : {0, 1}) {
        M.Faces[f].island = 1;
    }
    M.Faces[0].stretch = 1;
    ClusterPoly *P = new ClusterPoly;
    for (cVec2 p : {cVec2(0, 0), cVec2(0.5f, 0), cVec2(0.5f, 0.5f), cVec2(0, 0.5f), cVec2(1, 0), cVec2(1, 0.5f)}) {
        P->points.Add(ClusterVertex{0, 0, 0, p.x, p.y});
    }
    for (int32_t v : {3, 0, 0, 1, 2, 3, 0, 0, 2, 3, 3, 1, 1, 4, 5, 3, 1, 1, 5, 2}) {
        P->polygons.Add(v);
    }
    P->width = 1, P->height = 0.5f;
    M.Islands.Add(ClusterInfo{0, 1, P});
    M.Hover.Face = 1;
    const bool Kept = AppOptions::RealtimeUVPreview;
    AppOptions::RealtimeUVPreview = true;
    Draw(700, 500); // the cursor outside the window
    AppOptions::RealtimeUVPreview = Kept;
    // k = min(400 x 1 / 1, 1 x 404 / 0.5) = 400: face 0 fills (100..300, 50..250), face 1 the
    // square right of it; the batcher halves the colours.
    const uint32_t Hovered = App->Pixel(450, 100), Other = App->Pixel(250, 100);
    EXPECT_TRUE(R(Hovered) > 100 && G(Hovered) > 100 && B(Hovered) < 40) << std::hex << Hovered << " yellow";
    EXPECT_TRUE(R(Other) > 140 && G(Other) > 140 && B(Other) > 140) << std::hex << Other << " white: the largest ratio";
    EXPECT_EQ(M.UVPolyMesh, nullptr) << "the UV set was not drawn";
}

TEST_F(UVViewScreen, AWindowUnderEightPixelsHighDrawsNothing) {
    ClusteredMesh &M = T->Mesh;
    const SeamedSphere S(M);
    Window.Height = 7;
    Draw(300, 52);
    int Changed = 0;
    const uint32_t Back = App->Pixel(5, 5);
    for (int y = 40; y < 470; y += 3) {
        for (int x = 90; x < 520; x += 3) {
            Changed += pelmtest::PixelsDiffer(App->Pixel(x, y), Back);
        }
    }
    EXPECT_EQ(Changed, 0);
    EXPECT_EQ(M.UVPolyMesh, nullptr) << "nothing was built either";
}

TEST_F(UVViewScreen, EscapeClearsTheDebugTexts) {
    AddDbgUvText(cVec2(0.5f, 0.5f), 0xFFFFFFFFu, "island %d", 3);
    Draw(10, 10);
    EXPECT_EQ(DbgUText.Count(), 1);
    comms::cInput_KeyboardState.KeyDown[comms::cInput::Esc] = true;
    Draw(10, 10);
    EXPECT_EQ(DbgUText.Count(), 0);
}

} // namespace
