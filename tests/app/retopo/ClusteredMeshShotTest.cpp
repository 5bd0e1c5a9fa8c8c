// The retopology overlay on the OpenGL backend under SDL's offscreen driver, 1024 x 768, with
// the shipped "uv", "wires" and "sphere" shaders and checker textures: a sphere's retopology
// mesh under x symmetry (the mirrored half fainter than the kept one, green seams on top, the
// yellow outline of the face under the cursor, a seed sphere) and the four quad previews,
// checked by counting pixels. The shots are kept as PNGs in the working folder.
#include "app/options/AppOptions.h"
#include "app/paintmesh/PickServices.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/render/IRenderSystem.h"
#include "app/render/RenderSystem.h"
#include "app/render/VertexFormats.h"
#include "app/render/mShapes.h"
#include "app/retopo/MeshWalk.h"
#include "app/retopo/UV_map_Tool.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/SurfaceModificator.h"
#include "comms/image/cImage.h"
#include "comms/image/cImageCodecs.h"
#include "comms/image/cImageIO.h"
#include "comms/render/cRenderGL.h"
#include "comms/render/cViewer.h"
#include "tests/app/render/UvSphere.h"
#include "tests/app/retopo/Shapes.h"
#include "tests/comms/render/GLWindow.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

using comms::cMat4;
using comms::cRender;
using comms::cVec3;
using meshwalk::EdgeKey;

namespace {

constexpr int ShotW = 1024, ShotH = 768;
const comms::cColor ShotBack(0.2f, 0.3f, 0.4f, 1.0f);

class RetopoShot : public ::testing::Test {
protected:
    void SetUp() override {
        comms::cLog::Init();
        comms::cLog::AnswerDialog = [](const comms::cLog::Dialog &) { return (int)comms::cLog::DialogClosed; };
        (void)rendertest::DataDir();
        comms::RegisterImageCodecs(); // the checker textures
        static const bool VideoUp = SDL_Init(SDL_INIT_VIDEO) == 0 && SDL_GL_LoadLibrary(nullptr) == 0;
        ASSERT_TRUE(VideoUp) << SDL_GetError();
        comms::cRenderGL::SetWindowAttributes();
        Window = SDL_CreateWindow("retopology", 0, 0, ShotW, ShotH, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        ASSERT_NE(Window, nullptr) << SDL_GetError();
        cRender::SetInstance(new comms::cRenderGL);
        ASSERT_TRUE(cRender::Init(Window, 0)) << comms::cLog::GetLog();
        RegisterFormats();
        View.SetLookAtViewProjection({0, 0, 160}, {0, 0, 0}, 60, comms::cRect(0, 0, ShotW, ShotH), 1, 1000);
        cRender::SetViewer(&View);
        SetupVPTM();
        InitVP = {0, 0, float(ShotW), float(ShotH)};
        KeptSphere = Shapes_Services::CreateSpherePatch;
        Shapes_Services::CreateSpherePatch = rendertest::UvSphere; // the seed spheres' mesh
        KeptChecker = UV_map_Tool::CheckerType;
        UV_map_Tool::CheckerType = 0;
        UV_map_Tool::AutoSnap = false;
        UV_map_Tool::LastActive = &Tool;
        GeneralPen::SymmetryMask = 1;
        GeneralPen::SymmCenter = cVec3(0, 0, 0);
        AppOptions::SymmSnapValue = 0;
        SurfaceModificator::ViewDir = cVec3(0, 0, -1);
        PMS.Clear(true);
        BasicTool::Pick = BasicPickInfo{};
        Tool.Mesh.RetopoMode = true;
        Tool.Mesh.DrawWire = true;
        Tool.UV_WorkMode = 4;
        Build();
    }
    void TearDown() override {
        Tool.Mesh.Clear();
        Tool.NewPoly.Clear();
        UV_map_Tool::CheckerType = KeptChecker;
        Shapes_Services::CreateSpherePatch = KeptSphere;
        cPick_Services::ResetAll();
        UV_map_Tool::AutoSnap = true;
        UV_map_Tool::LastActive = nullptr;
        GeneralPen::SymmetryMask = 0;
        BasicTool::Pick = BasicPickInfo{};
        comms::VertexTS::FormatID = KeptTS;
        comms::VertexPC::FormatID = KeptPC;
        cRender::Free(true);
        cRender::s_Viewer = nullptr;
        if (Window != nullptr) {
            SDL_DestroyWindow(Window);
        }
    }
    void RegisterFormats() {
        KeptTS = comms::VertexTS::FormatID;
        KeptPC = comms::VertexPC::FormatID;
        comms::cVertex::Format Ts, Pc;
        Ts.Add("Pos", comms::cVertexUsage::Position, comms::cVertexType::Float, 3);
        Ts.Add("TexCoord", comms::cVertexUsage::TexCoord, comms::cVertexType::Float, 2);
        Ts.Add("Color", comms::cVertexUsage::Generic, comms::cVertexType::UByte, 4);
        Ts.Add("Specular", comms::cVertexUsage::Generic, comms::cVertexType::UByte, 4);
        comms::VertexTS::FormatID = cRender::AddVertexFormat(Ts);
        Pc.Add("Pos", comms::cVertexUsage::Position, comms::cVertexType::Float, 3);
        Pc.Add("Color", comms::cVertexUsage::Generic, comms::cVertexType::UByte, 4);
        comms::VertexPC::FormatID = cRender::AddVertexFormat(Pc);
        Ts.Free();
        Pc.Free();
    }
    // A sphere of radius 40 in quads, one island; a seam along the front half of the equator on
    // the kept side; the front face right of centre under the cursor.
    void Build() {
        retopotest::Shape S = retopotest::Sphere(24, 12);
        for (cVec3 &p : S.P) {
            p = p * 40.0f;
        }
        retopotest::Outward(S);
        ClusteredMesh &M = Tool.Mesh;
        retopotest::Load(M, S);
        for (int f = 0; f < M.Faces.Count(); f++) {
            M.Faces[f].island = 1;
        }
        hash_context All;
        while (auto *r = M.EdgeFaces.next_key(All)) {
            const cVec3 &a = M.Verts[int(r->key.V1)], &b = M.Verts[int(r->key.V2)];
            if (std::fabs(a.y) < 0.01f && std::fabs(b.y) < 0.01f && a.x > 1 && b.x > 1 && a.z > 1 && b.z > 1 &&
                M.Seams.get(r->key) == nullptr) {
                M.Seams.add(r->key, 0);
            }
        }
        Front = -1;
        float Best = 1e9f;
        for (int f = 0; f < M.Faces.Count(); f++) {
            const cVec3 c = M.GetFaceCenter(f);
            const float d = (c - cVec3(12, 12, 38)).Length();
            if (d < Best) {
                Best = d;
                Front = f;
            }
        }
    }

    // One frame: the background, then the overlay (of Of, the fixture's tool by default); the
    // pixels bottom row first.
    std::vector<unsigned char> Shot(const std::string &Name, UV_map_Tool *Of = nullptr) {
        cRender::SetViewer(&View);
        cRender::SetWorldMatrix(cMat4::Identity);
        cRender::Clear(true, true, ShotBack, 1.0f);
        cRender::SetCullMode(comms::cCullMode::None);
        cRender::SetBlendState(cRender::GetBlendStateID(comms::cBlendFactor::SrcAlpha, comms::cBlendFactor::InvSrcAlpha,
                                                        comms::cBlendMode::Add, 0xF));
        (Of != nullptr ? Of : &Tool)->DrawMesh();
        comms::cImage Image;
        EXPECT_TRUE(cRender::ScreenShot(&Image));
        const std::string Png = (std::filesystem::current_path() / ("RetopoShot." + Name + ".png")).string();
        EXPECT_TRUE(comms::SaveImage(Png.c_str(), Image)) << "kept to look at";
        std::vector<unsigned char> p(size_t(ShotW) * ShotH * 4);
        EXPECT_TRUE(cRender::ReadScreenPixels(ShotW, ShotH, p.data()));
        return p;
    }
    template <class F> static int Count(const std::vector<unsigned char> &p, F &&Is, int x0 = 0, int x1 = ShotW) {
        int n = 0;
        for (int y = 0; y < ShotH; y++) {
            for (int x = x0; x < x1; x++) {
                const unsigned char *c = &p[(size_t(y) * ShotW + size_t(x)) * 4];
                n += Is(int(c[0]), int(c[1]), int(c[2]));
            }
        }
        return n;
    }
    // The summed distance of the pixels from the background over columns x0 .. x1.
    static double Away(const std::vector<unsigned char> &p, int x0, int x1) {
        double s = 0;
        const int b[3] = {51, 77, 102};
        for (int y = 0; y < ShotH; y++) {
            for (int x = x0; x < x1; x++) {
                const unsigned char *c = &p[(size_t(y) * ShotW + size_t(x)) * 4];
                s += std::abs(c[0] - b[0]) + std::abs(c[1] - b[1]) + std::abs(c[2] - b[2]);
            }
        }
        return s;
    }
    static bool Green(int r, int g, int b) { return g > 160 && r < 90 && b < 90; }
    static bool Yellow(int r, int g, int b) { return r > 180 && g > 180 && b < 90; }
    static bool White(int r, int g, int b) { return r > 235 && g > 235 && b > 235; }

    SDL_Window *Window = nullptr;
    comms::cViewer View;
    UV_map_Tool Tool;
    int Front = -1;
    int KeptChecker = 1, KeptTS = -1, KeptPC = -1;
    decltype(Shapes_Services::CreateSpherePatch) KeptSphere = nullptr;
};

TEST_F(RetopoShot, TheMirroredHalfIsFainterWithSeamsHoverAndSeedOnTop) {
    ClusteredMesh &M = Tool.Mesh;
    Tool.UV_WorkMode = 0; // faces are picked: the face under the cursor is outlined
    static cVec3 Target;
    Target = M.GetFaceCenter(Front);
    cPick_Services::GetPickRay = [](const comms::cVec2 &, cVec3 &O, cVec3 &D) {
        O = cVec3(0, 0, 160);
        D = Target - O;
        D.Normalize();
    };
    const auto Plain = Shot("Plain");
    EXPECT_EQ(M.Hover.Face, Front);
    M.Islands.Add(ClusterInfo{Front, 1, nullptr});
    M.IslandSeeds = 1;
    const auto Seeded = Shot("Seeded");

    // Both halves are drawn; the mirrored one (x < 0, the left of the picture) at half opacity.
    const double Left = Away(Plain, 0, ShotW / 2), Right = Away(Plain, ShotW / 2, ShotW);
    EXPECT_GT(Left, 0.2 * Right) << "the mirrored copy is drawn";
    EXPECT_GT(Right, 1.3 * Left) << "and fainter than the kept half";
    EXPECT_GT(Count(Plain, Green, ShotW / 2, ShotW), 80) << "the seam on the kept side";
    EXPECT_GT(Count(Plain, Yellow, ShotW / 2, ShotW), 60) << "the hover outline";
    int Changed = 0;
    for (size_t i = 0; i < Plain.size(); i += 4) {
        Changed += Plain[i] != Seeded[i] || Plain[i + 1] != Seeded[i + 1] || Plain[i + 2] != Seeded[i + 2];
    }
    EXPECT_GT(Changed, 100) << "the seed sphere";
}

// Each extrusion method pulls the quad from the same base edge to other far corners.
TEST_F(RetopoShot, TheFourQuadPreviewsDrawTheirOwnQuads) {
    std::vector<std::set<int>> Whites;
    for (int Method = 0; Method < 4; Method++) {
        Tool.EdgeExtrudeMethod = Method;
        Tool.QuadSide = 0;
        Tool.NewPoly.Clear();
        const cVec3 Q[5] = {{0, -20, 45}, {20, -20, 45}, {20, -5, 45}, {0, -5, 45}, {0, -20, 45}};
        for (const cVec3 &p : Q) {
            uv_NewVert e;
            e.pos = p;
            Tool.NewPoly.Add(e);
        }
        BasicTool::Pick.Picked = true;
        BasicTool::Pick.Point = cVec3(14, 10, 45);
        const auto p = Shot("Quad" + std::to_string(Method));
        std::set<int> W;
        for (int y = 0; y < ShotH; y++) {
            for (int x = 0; x < ShotW; x++) {
                const unsigned char *c = &p[(size_t(y) * ShotW + size_t(x)) * 4];
                if (White(c[0], c[1], c[2])) {
                    W.insert(y * ShotW + x);
                }
            }
        }
        EXPECT_GT(W.size(), 200u) << "the preview of method " << Method;
        for (const std::set<int> &Other : Whites) {
            EXPECT_NE(W, Other) << "method " << Method << " draws its own quad";
        }
        Whites.push_back(W);
    }
}

// The select-and-operate mode's overlay previews the extrusion of the selected border edges.
class OperatingTool : public UV_map_Tool {
public:
    bool AllowAdditiveSelection() override { return true; }
};

TEST_F(RetopoShot, TheExtrusionPreviewOutlinesTheQuadsOfTwoBorderEdges) {
    GeneralPen::SymmetryMask = 0;
    OperatingTool Op;
    Op.Mesh.RetopoMode = true;
    Op.Mesh.DrawWire = true;
    Op.UV_WorkMode = 13;
    Op.TweakEdges = true;
    UV_map_Tool::LastActive = &Op;
    // Two separate quads above the centre; their bottom edges pulled 25 units down.
    retopotest::Load(Op.Mesh, retopotest::Joined({retopotest::Grid(1, 1, 20, cVec3(-30, 0, 45)),
                                                  retopotest::Grid(1, 1, 20, cVec3(10, 0, 45))}));
    Op.Mesh.SelEdges.Add(EdgeKey(0, 1));
    Op.Mesh.SelEdges.Add(EdgeKey(4, 5));
    BasicTool::Pick.Picked = true;
    BasicTool::Pick.Point = cVec3(-30, -25, 45);
    auto WhiteBelow = [](const std::vector<unsigned char> &p) {
        int n = 0;
        for (int y = 0; y < ShotH / 2 - 2; y++) {
            for (int x = 0; x < ShotW; x++) {
                const unsigned char *c = &p[(size_t(y) * ShotW + size_t(x)) * 4];
                n += White(c[0], c[1], c[2]);
            }
        }
        return n;
    };
    const auto Idle = Shot("ExtrudeIdle", &Op);
    Op.ExtrudeRequested = 1;
    const auto Preview = Shot("ExtrudePreview", &Op);
    EXPECT_LT(WhiteBelow(Idle), 10) << "nothing below the quads without a request";
    EXPECT_GT(WhiteBelow(Preview), 300) << "two outlines below the quads";
    // Each outline lies under its own quad: white on both sides of the centre.
    EXPECT_GT(Count(Preview, White, 0, ShotW / 2 - 5), Count(Idle, White, 0, ShotW / 2 - 5) + 100);
    EXPECT_GT(Count(Preview, White, ShotW / 2 + 5, ShotW), Count(Idle, White, ShotW / 2 + 5, ShotW) + 100);
    EXPECT_EQ(Op.Mesh.SelEdges.Count(), 2);
    UV_map_Tool::LastActive = &Tool;
    Op.Mesh.Clear();
}

} // namespace

namespace {

// A quad cylinder of radius 20 around the z axis from z = 20 to 50, open at both ends, facing
// the viewer on +z.
retopotest::Shape QuadCylinder(int N) {
    retopotest::Shape S;
    for (int j = 0; j < 2; j++) {
        for (int i = 0; i < N; i++) {
            const float a = 6.2831853f * float(i) / float(N);
            S.P.push_back({20 * std::cos(a), 20 * std::sin(a), 20.0f + 30.0f * float(j)});
        }
    }
    for (int i = 0; i < N; i++) {
        const unsigned int a = unsigned(i), b = unsigned((i + 1) % N);
        S.F.push_back({a, b, b + unsigned(N), a + unsigned(N)});
    }
    return S;
}

bool Cyan(int r, int g, int b) { return r < 80 && g > 200 && b > 200; }

// The overlay with the caps preview on request and the ring-split preview of one edge drawn
// on top, as the split mode draws it.
class PreviewTool : public UV_map_Tool {
public:
    bool Caps = false;
    int RingA = -1, RingB = -1;
    bool AllowCapHoles() override { return Caps; }
    void DrawMesh() override {
        UV_map_Tool::DrawMesh();
        if (RingA >= 0) {
            // The split mode's overlay keeps no edge selection of its own: the ring is given.
            Mesh.SelEdges.Clear();
            for (unsigned int i = 0; i < 8; i++) {
                Mesh.SelEdges.Add(EdgeKey(i, i + 8));
            }
            Mesh.DrawSplittedSelEdges(unsigned(RingA), unsigned(RingB), 0.5f);
        }
    }
};

} // namespace

TEST_F(RetopoShot, TheRingSplitAndCapsPreviewsDrawCyanLines) {
    GeneralPen::SymmetryMask = 0;
    PreviewTool P;
    P.Mesh.RetopoMode = true;
    P.Mesh.DrawWire = true;
    P.UV_WorkMode = 8;
    UV_map_Tool::LastActive = &P;
    retopotest::Load(P.Mesh, QuadCylinder(8));
    const auto Idle = Shot("RingIdle", &P);
    P.RingA = 0;
    P.RingB = 8;
    const auto Ring = Shot("RingPreview", &P);
    EXPECT_GT(Count(Ring, Cyan), Count(Idle, Cyan) + 300) << "eight cuts across the ring";
    EXPECT_EQ(P.Mesh.Verts.Count(), 16) << "the preview makes nothing";

    P.RingA = -1;
    P.Mesh.SelEdges.Clear();
    BasicTool::Pick.Picked = true;
    BasicTool::Pick.Point = cVec3(0, 0, 50);
    const auto NoCaps = Shot("CapsIdle", &P);
    P.Caps = true;
    const auto Fan = Shot("CapsPreview", &P);
    EXPECT_GT(Count(Fan, Cyan), Count(NoCaps, Cyan) + 300) << "a fan from the top ring to the point";
    EXPECT_EQ(P.Mesh.Faces.Count(), 8) << "the preview makes no face";
    UV_map_Tool::LastActive = &Tool;
}
