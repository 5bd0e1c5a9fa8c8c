// The free-form primitive drawn under SDL's offscreen driver: the lattice shape's preview in
// the pen colour with its handles and edge connectors, told apart by pixel colours (written to
// "FreeFormLattice.png" in the working folder); the preview kept while nothing moves; and the
// sheet's shell, written as STL, closed in admesh; a drag rewriting the preview's vertices in
// place to what a new preview would hold.
#include "app/MC/prims/FreeFormPrim.h"
#include "app/MC/voxel/StaticFromRawMesh.h"
#include "app/MC/prims/WidgetElements.h"
#include "app/render/Mesh.h"
#include "app/render/RenderSystem.h"
#include "app/tools/GeneralPen.h"
#include "comms/image/cImage.h"
#include "comms/image/cImageCodecs.h"
#include "comms/image/cImageIO.h"
#include "comms/render/cRender.h"
#include "excomms/cMeshConatainer.h"
#include "excomms/cMeshIO.h"
#include "tests/app/MC/WidgetView.h"
#include "tests/support/TestUtil.h"

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using comms::cRender;
using comms::cVec3;

namespace {

// Checks what the placer hands to the renderer, in pixels, in an exported mesh and in raw buffer
// bytes. Process turns the placer's state into the Preview mesh, which the first test draws into
// an offscreen target and sorts by pixel colour. The shell test exports Subdivided and reads
// admesh's report, and the last two compare vertex buffers read back from OpenGL. The pen colour
// is global state, so the fixture sets it to pure green and restores it afterwards.
class FreeFormPrimGL : public widgettest::WidgetView {
protected:
    void SetUp() override {
        WidgetView::SetUp();
        m_Pen = GeneralPen::Color;
        GeneralPen::Color = comms::cVec4(0, 1, 0, 1);
    }
    void TearDown() override {
        GeneralPen::Color = m_Pen;
        WidgetView::TearDown();
    }
    static std::string Folder(const char *Name) {
        return pelmtest::SourceDir() + "/data/ToolsPresets/FreeFormPrimitives/" + Name + "/Surface.obj";
    }
    comms::cVec4 m_Pen;
};

// The uploaded vertex bytes of a preview, read back from its buffer.
std::vector<unsigned char> VertexBytes(StaticMesh &m) {
    // The size relies on the preview using exactly this vertex layout; another layout would read
    // the wrong number of bytes.
    std::vector<unsigned char> b(size_t(m.getNVert()) * sizeof(comms::cVertex::PositionNormalTextured));
    // glGetBufferSubData reads whatever is bound to GL_ARRAY_BUFFER, so the preview's buffer is
    // bound first and released again after the read.
    cRender::SetVertexBuffer(m.GetVB(), 0);
    glGetBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(b.size()), b.data());
    cRender::SetVertexBuffer(-1, 0);
    return b;
}

// Reads the number after the first occurrence of the key and a colon, so "Number of parts : 1"
// gives 1. The spaces in the format match any amount of white space. A missing key or number gives
// -1, which also fails the checks that expect 0.
double NumberAfter(const std::string &Text, const std::string &Key) {
    double v = -1;
    const size_t At = Text.find(Key);
    if (At != std::string::npos) {
        std::sscanf(Text.c_str() + At + Key.size(), " : %lf", &v);
    }
    return v;
}

TEST_F(FreeFormPrimGL, TheLatticeShapeShowsItsPreviewHandlesAndConnectors) {
    constexpr int SW = 320, SH = 240;
    FreeFormPrim p;
    p.Placer.AssignMesh(Folder("Volume/Tube").c_str());
    ASSERT_EQ(p.Placer.Handles.Count(), 27);
    m_Viewer.SetLookAtViewProjection({150, 120, 190}, {0, 0, 0}, 60, comms::cRect(0, 0, SW, SH), 1, 5000);
    SetupVPTM();
    p.Placer.Process();
    ASSERT_NE(p.Placer.Preview, nullptr);
    // The pointer is kept to show that a second Process without changes leaves the same mesh
    // object in place.
    StaticMesh *Kept = p.Placer.Preview;
    p.Placer.Process();
    EXPECT_EQ(p.Placer.Preview, Kept) << "nothing moved: the preview is not rebuilt";
    const int Nearest = cRender::GetSamplerStateID(comms::cFilter::Nearest, comms::cAddressMode::Clamp,
                                                   comms::cAddressMode::Clamp, comms::cAddressMode::Clamp);
    const int Target = cRender::AddRenderTarget(SW, SH, comms::cFormat::Rgba8, Nearest, false, 1);
    const int Depth = cRender::AddRenderDepth(Target);
    const int Face = 0;
    cRender::PushRenderTarget(&Target, 1, Depth, &Face, false);
    cRender::SetViewer(&m_Viewer);
    cRender::Clear(true, true, comms::cColor(0, 0, 0, 1), 1.0f);
    // The view is centred on the shape, so a cursor in the corner stays away from the handles.
    Mouse({1, 1});
    p.Render();
    p.Placer.Render();
    ::rsFlush();
    cRender::PopRenderTarget();
    comms::cImage Image;
    ASSERT_TRUE(cRender::SaveRenderTarget(Target, &Image));
    comms::RegisterImageCodecs();
    EXPECT_TRUE(comms::SaveImage((std::filesystem::current_path() / "FreeFormLattice.png").string().c_str(), Image));
    int Yellow = 0, Green = 0, Lit = 0;
    const unsigned char *px = Image.GetPixels(0);
    // Four bytes per pixel, with alpha skipped.
    for (int i = 0; i < SW * SH * 4; i += 4) {
        const int R = px[i], G = px[i + 1], B = px[i + 2];
        // Ratios between channels tolerate shading better than fixed colours would. (200, 180, 40)
        // counts as yellow since 3 * 40 is below 180, and (20, 90, 20) as green since 3 * 20 is
        // below 90. No pixel can be both, because green would need G above 300 when R is above
        // 100.
        Yellow += R > 100 && G > 100 && 3 * B < std::min(R, G);
        Green += G > 40 && 3 * std::max(R, B) < G;
        Lit += R + G + B > 60;
    }
    // The tube covers much of the picture in the pen colour; the handles and edges are yellow;
    // the box controls are hidden.
    EXPECT_GT(Green, SW * SH / 20);
    EXPECT_GT(Yellow, 150);
    // At most 57600 of the 76800 pixels may be lit, so a picture flooded with colour fails.
    EXPECT_LT(Lit, SW * SH * 3 / 4);
    cRender::SetViewer(&m_Viewer);
}

TEST_F(FreeFormPrimGL, TheSheetsShellIsClosedAndFourUnitsThick) {
    FreeFormPrim p;
    p.Placer.AssignMesh(Folder("Surface/Sheet").c_str());
    p.Placer.IsSurf = true;
    p.Placer.Process();
    ASSERT_NE(p.Placer.Subdivided, nullptr);
    pelmtest::TempDir Dir;
    const std::string Path = Dir.File("shell.stl");
    comms::cMeshConatainer m;
    m.Positions = p.Placer.Subdivided->Positions;
    m.Polys = p.Placer.Subdivided->Polys;
    // Only positions and polygons were copied, so the new container gets one surface and one
    // object of its own.
    m.Surfaces.Add(comms::cSurface());
    m.Objects.Add(comms::cObject());
    // STL stores triangles only. Splitting the copy leaves the placer's own polygons as they were.
    m.Triangulate();
    ASSERT_TRUE(comms::cMeshIO::SaveMesh(m, Path.c_str()));
    bool Ok = false;
    const std::string Text = pelmtest::CommandOutput("admesh '" + Path + "'", &Ok);
    // A report without a facet count means that admesh did not run, which skips the test instead
    // of failing it.
    if (NumberAfter(Text, "Number of facets") < 0) {
        GTEST_SKIP() << "admesh is not available";
    }
    EXPECT_EQ(NumberAfter(Text, "Number of parts"), 1);
    EXPECT_EQ(NumberAfter(Text, "Edges fixed"), 0);
    EXPECT_EQ(NumberAfter(Text, "Facets removed"), 0);
    EXPECT_EQ(NumberAfter(Text, "Facets reversed"), 0);
    EXPECT_EQ(NumberAfter(Text, "Backwards edges"), 0);
    EXPECT_EQ(NumberAfter(Text, "Degenerate facets"), 0);
    // 100 x 100 units (box half sizes 50) times the thickness 4, facing outwards.
    EXPECT_NEAR(NumberAfter(Text, "Volume"), 100.0 * 100.0 * 4.0, 400.0);
}

TEST_F(FreeFormPrimGL, ADragRewritesThePreviewsVerticesInPlace) {
    struct Case {
        const char *Folder;
        bool Surface;
    };
    // Covers both a solid and a sheet, whose preview comes from the thickness shell.
    for (const Case &c : {Case{"Volume/Tube", false}, Case{"Surface/Sheet", true}}) {
        SCOPED_TRACE(c.Folder);
        FreeFormPrim p;
        p.Placer.AssignMesh(Folder(c.Folder).c_str());
        p.Placer.IsSurf = c.Surface;
        p.Placer.Process();
        ASSERT_NE(p.Placer.Preview, nullptr);
        ASSERT_GT(p.Placer.Handles.Count(), 0);
        StaticMesh *Kept = p.Placer.Preview;
        // The same mesh object could still have been given new buffers, so the buffer ids and the
        // index count are recorded too.
        const int VB = Kept->GetVB(), IB = Kept->GetIB(), NI = Kept->getNInd();
        const std::vector<unsigned char> Before = VertexBytes(*Kept);
        BoundSpherePrim *h = p.Placer.Handles[0];
        h->Captured = true;
        h->Pos = h->Pos + cVec3(7, -5, 3);
        p.Placer.Process();
        // The flag is cleared only after Process has seen the moved handle.
        h->Captured = false;
        ASSERT_EQ(p.Placer.Preview, Kept);
        EXPECT_EQ(Kept->GetVB(), VB);
        EXPECT_EQ(Kept->GetIB(), IB);
        EXPECT_EQ(Kept->getNInd(), NI);
        const std::vector<unsigned char> After = VertexBytes(*Kept);
        // Guards against a drag that never reached the buffer, which would leave the old bytes in
        // place.
        EXPECT_NE(After, Before);
        // What a preview made now from the moved surface holds, byte for byte.
        std::unique_ptr<StaticMesh> Fresh(CreateStaticFromRawMesh2(p.Placer.Subdivided));
        ASSERT_NE(Fresh, nullptr);
        EXPECT_EQ(Fresh->getNInd(), NI);
        // Comparing whole vertices covers normals and texture coordinates as well as positions, so
        // a rewrite that moved the points but kept old normals would fail.
        EXPECT_TRUE(After == VertexBytes(*Fresh));
    }
}

TEST_F(FreeFormPrimGL, AnotherPolygonCountIsNotRewrittenInPlace) {
    FreeFormPrim p;
    p.Placer.AssignMesh(Folder("Volume/Tube").c_str());
    p.Placer.Process();
    ASSERT_NE(p.Placer.Preview, nullptr);
    StaticMesh &Kept = *p.Placer.Preview;
    const std::vector<unsigned char> Before = VertexBytes(Kept);
    // The shortened polygon list is a separate copy, so the placer's surface still matches its
    // preview.
    comms::cMeshConatainer m;
    m.Positions = p.Placer.Subdivided->Positions;
    m.Polys = p.Placer.Subdivided->Polys;
    // One quad fewer: fewer vertices and indices than the preview holds.
    m.Polys.SetCountUnfilled(m.Polys.Count() - 5);
    EXPECT_FALSE(UpdateStaticFromRawMesh2(&Kept, &m));
    EXPECT_FALSE(UpdateStaticFromRawMesh2(nullptr, &m));
    EXPECT_FALSE(UpdateStaticFromRawMesh2(&Kept, nullptr));
    // A refused update must leave the buffer untouched, with no partly written vertices.
    EXPECT_TRUE(VertexBytes(Kept) == Before);
}

} // namespace
