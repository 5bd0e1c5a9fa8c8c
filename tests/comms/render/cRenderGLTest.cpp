// The OpenGL device on a real context: headless through SDL's offscreen driver (EGL).
#include "comms/image/cImage.h"
#include "comms/platform/cLog.h"
#include "comms/render/cRenderGL.h"
#include "comms/render/cViewer.h"

#include "tests/support/TestUtil.h"

#include <SDL.h>
#include <epoxy/gl.h>
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace comms;

namespace {

// The two sizes differ, so a mix-up of width and height would show as a wrong size or a wrong
// pixel.
constexpr int W = 64, H = 48;

// Positions pass through as clip coordinates, so no matrix takes part: corners at -1 and 1 are the
// window's corners whatever the viewer holds.
const char *const ColorVS = "#version 120\n"
                            "attribute vec3 Pos;\n"
                            "attribute vec4 Color;\n"
                            "varying vec4 vColor;\n"
                            "void main() { vColor = Color; gl_Position = vec4(Pos, 1.0); }\n";
const char *const ColorFS = "#version 120\n"
                            "varying vec4 vColor;\n"
                            "void main() { gl_FragColor = vColor; }\n";

// Bytes R, G, B, A in memory.
constexpr uint32_t Red = 0xFF0000FFu, Green = 0xFF00FF00u, Blue = 0xFFFF0000u;

// Lower-left half of the window.
const cVertex::PositionColored LowerLeft[3] = {
    {{-1, -1, 0}, Red}, {{1, -1, 0}, Red}, {{-1, 1, 0}, Red}};

// Each test gets its own hidden window, device, viewer and colour shader, since GoogleTest builds
// a new fixture object for every test. Drawing goes to the window's back end and is checked by
// reading pixels back.
class RenderGL : public ::testing::Test {
protected:
    // The order matters: the log comes first because the later checks print it, the window must
    // exist before the device is initialised on it, and the viewer needs its viewport before
    // Update and SetViewer.
    void SetUp() override {
        cLog::Init();
        // Answers a log dialog at once, because nobody is there to close one in a headless run.
        cLog::AnswerDialog = [](const cLog::Dialog &) { return (int)cLog::DialogClosed; };
        // Video and the GL library stay up for the whole process: unloading the driver
        // before exit would leave its last blocks without a module name for the leak
        // checker's suppressions.
        static const bool VideoUp = SDL_Init(SDL_INIT_VIDEO) == 0 && SDL_GL_LoadLibrary(nullptr) == 0;
        // The static is set once, by the first test. A failed start is remembered, so every later
        // test in the process stops here too.
        ASSERT_TRUE(VideoUp) << SDL_GetError();
        // Goes before SDL_CreateWindow, because SDL applies its GL attributes when a window is
        // created; later changes would not reach this one.
        cRenderGL::SetWindowAttributes();
        m_Window = SDL_CreateWindow("test", 0, 0, W, H, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        ASSERT_NE(m_Window, nullptr) << SDL_GetError();
        // The fixture keeps no pointer to the device; TearDown reaches it only through
        // cRender::Free.
        cRender::SetInstance(new cRenderGL);
        ASSERT_TRUE(cRender::Init(m_Window, 0)) << cLog::GetLog();
        m_Viewer.m_State.Viewport = cRect(0, 0, W, H);
        m_Viewer.Update();
        cRender::SetViewer(&m_Viewer);
        // The shader is tied to one vertex format, so tests that draw another format must add
        // their own. Id 0 is valid; only a negative id means failure.
        m_Shader = cRenderGL::AddShaderText(ColorVS, ColorFS, cVertex::PositionColored::FormatID);
        ASSERT_GE(m_Shader, 0) << cLog::GetLog();
    }
    // The device is freed while its window still exists. The viewer pointer is cleared because it
    // points into this fixture object, which dies after the test.
    void TearDown() override {
        cRender::Free(true);
        cRender::s_Viewer = nullptr;
        // GoogleTest calls TearDown even when an ASSERT stopped SetUp, so the window may never
        // have been created.
        if (m_Window != nullptr) {
            SDL_DestroyWindow(m_Window);
        }
    }

    // Alpha is 1, so an untouched pixel reads back as 0xFF000000, the value the tests compare the
    // background with.
    void ClearBlack() { cRender::Clear(true, true, comms::cColor(0, 0, 0, 1), 1.0f); }

    // The whole window, row 0 at the bottom.
    std::vector<unsigned char> Read() {
        // Four bytes for each pixel: 64 * 48 * 4 = 12288.
        std::vector<unsigned char> p((size_t)W * H * 4);
        // EXPECT rather than ASSERT: a fatal assertion returns without a value, which a function
        // with a result cannot do.
        EXPECT_TRUE(cRender::ReadScreenPixels(W, H, p.data()));
        return p;
    }
    // Packs one pixel with R in the lowest byte, to match Red, Green and Blue above. Pixel (2, 2)
    // starts at byte (2 * 64 + 2) * 4 = 520. Alpha is cast first because 255 << 24 does not fit a
    // signed int.
    static uint32_t At(const std::vector<unsigned char> &p, int x, int y) {
        const unsigned char *c = &p[((size_t)y * W + x) * 4];
        return c[0] | (c[1] << 8) | (c[2] << 16) | ((uint32_t)c[3] << 24);
    }

    SDL_Window *m_Window = nullptr;
    // cRender holds a pointer to this while the test runs, so it has to outlive the device's use
    // of it.
    cViewer m_Viewer;
    int m_Shader = -1;
};

} // namespace

TEST_F(RenderGL, CapabilityReportIsLogged) {
    // SetUp starts the log before cRender::Init, so the report written during Init is still in it
    // here.
    const std::string Log = cLog::GetLog();
    for (const char *Line : {"               Graphics card and driver info\r\n", "OpenGL Renderer\r\n", "Vendor: ",
                             "Renderer: ", "OpenGL Version: ", "Supported:\r\n", "Vertex Buffer Object\r\n",
                             "OpenGL Shading Language\r\n", "Frame Buffer Object (max size: "}) {
        EXPECT_NE(Log.find(Line), std::string::npos) << Line;
    }
    EXPECT_EQ(Log.find("Unsupported:"), std::string::npos);
    EXPECT_STRNE(cRender::GetVendor(), "");
    EXPECT_GE(cRender::GetMRTCount(), 1);
    EXPECT_LE(cRender::GetMRTCount(), 8);
    EXPECT_EQ(cRender::GetType(), 1);
    // Zeros are no valid answer here, so a call that writes nothing fails the checks below.
    int w = 0, h = 0;
    cRender::GetScreenSize(&w, &h);
    EXPECT_EQ(w, W);
    EXPECT_EQ(h, H);
}

TEST_F(RenderGL, TriangleFromVertexBuffer) {
    // The size is in bytes, not vertices. Count -1 in the draw below then takes all three
    // vertices.
    const int vb = cRender::AddVertexBuffer(LowerLeft, sizeof LowerLeft);
    ASSERT_GE(vb, 0);
    ClearBlack();
    cRender::SetShader(m_Shader);
    cRender::SetVertexBuffer(vb, 0);
    cRender::DrawArrays(cTopology::TriangleList, 0, -1);
    const auto p = Read();
    // One probe on each side of the diagonal. In fractions of the window, the centre of (2, 2)
    // adds up to about 0.09, below 1 and so inside; that of (61, 45) adds up to about 1.91 and is
    // outside.
    EXPECT_EQ(At(p, 2, 2), Red);
    EXPECT_EQ(At(p, W - 3, H - 3), 0xFF000000u);

    // The same from an index buffer, with 16-bit indices in a different order.
    const uint16_t Indices[] = {2, 0, 1};
    // Takes a count and a size per index, unlike the vertex buffer's byte total: 3 indices of 2
    // bytes.
    const int ib = cRender::AddIndexBuffer(Indices, 3, 2);
    ASSERT_GE(ib, 0);
    // Without this clear, the red left by the first draw would satisfy the check even if the
    // indexed draw did nothing. The vertex buffer stays bound from above.
    ClearBlack();
    cRender::SetIndexBuffer(ib);
    cRender::DrawIndexed(cTopology::TriangleList, 0, -1);
    EXPECT_EQ(At(Read(), 2, 2), Red);
}

TEST_F(RenderGL, TriangleFromMemory) {
    const cVertex::PositionColored UpperRight[3] = {
        {{1, 1, 0}, Green}, {{-1, 1, 0}, Green}, {{1, -1, 0}, Green}};
    ClearBlack();
    cRender::SetShader(m_Shader);
    // This overload takes the vertices straight from memory, with their count, and needs no buffer
    // id.
    cRender::DrawArrays(cTopology::TriangleList, UpperRight, 3);
    auto p = Read();
    EXPECT_EQ(At(p, W - 3, H - 3), Green);
    EXPECT_EQ(At(p, 2, 2), 0xFF000000u);

    // There is no clear before the quad, so blue has to replace the green half as well as the
    // black one.
    const cVertex::PositionColored Quad[4] = {
        {{-1, -1, 0}, Blue}, {{1, -1, 0}, Blue}, {{1, 1, 0}, Blue}, {{-1, 1, 0}, Blue}};
    // Two triangles share the diagonal from corner 0 to corner 2. The probe at (61, 45) lies just
    // below it, in the first triangle, and (2, 2) just above it, in the second, so losing either
    // triangle fails one check.
    const uint32_t Indices[] = {0, 1, 2, 0, 2, 3};
    cRender::DrawIndexed(cTopology::TriangleList, Quad, 4, Indices, 6, 4);
    p = Read();
    EXPECT_EQ(At(p, 2, 2), Blue);
    EXPECT_EQ(At(p, W - 3, H - 3), Blue);
}

TEST_F(RenderGL, AVertexBufferIsRewrittenInPlaceWithinItsSize) {
    const cVertex::PositionColored UpperRight[3] = {
        {{1, 1, 0}, Green}, {{-1, 1, 0}, Green}, {{1, -1, 0}, Green}};
    const int vb = cRender::AddVertexBuffer(LowerLeft, sizeof LowerLeft);
    ASSERT_GE(vb, 0);
    // Bound and drawn before, so a stale cached binding would show.
    cRender::SetShader(m_Shader);
    cRender::SetVertexBuffer(vb, 0);
    cRender::DrawArrays(cTopology::TriangleList, 0, -1);
    // Written is both the expected return value and the choice of picture: green upper right after
    // a write, the old red lower left after a refusal.
    struct Case {
        int Id, Bytes;
        const void *Data;
        bool Written;
    };
    const int Size = int(sizeof UpperRight);
    // The refused calls come first: an id not handed out, a negative id, one byte too many, and no
    // data. The good write must be last, since after it the red triangle the refusals expect is
    // gone.
    for (const Case &c : {Case{vb + 1, Size, UpperRight, false}, Case{-1, Size, UpperRight, false},
                          Case{vb, Size + 1, UpperRight, false}, Case{vb, Size, nullptr, false},
                          Case{vb, Size, UpperRight, true}}) {
        SCOPED_TRACE(std::to_string(c.Id) + " " + std::to_string(c.Bytes));
        EXPECT_EQ(cRender::UpdateVertexBuffer(c.Id, c.Data, c.Bytes), c.Written);
        ClearBlack();
        cRender::SetVertexBuffer(vb, 0);
        cRender::DrawArrays(cTopology::TriangleList, 0, -1);
        const auto p = Read();
        EXPECT_EQ(At(p, 2, 2), c.Written ? 0xFF000000u : Red);
        EXPECT_EQ(At(p, W - 3, H - 3), c.Written ? Green : 0xFF000000u);
    }
    // A refused update must not leave a GL error behind either.
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST_F(RenderGL, DrawsNeedAShaderAndStayInsideTheBuffer) {
    const int vb = cRender::AddVertexBuffer(LowerLeft, sizeof LowerLeft);
    ClearBlack();
    cRender::SetShader(-1);
    cRender::SetVertexBuffer(vb, 0);
    // Both forms of the draw are tried without a shader, from the buffer and from memory. Either
    // one getting through would turn the pixel red.
    cRender::DrawArrays(cTopology::TriangleList, 0, 3);
    cRender::DrawArrays(cTopology::TriangleList, LowerLeft, 3);
    EXPECT_EQ(At(Read(), 2, 2), 0xFF000000u);

    // A range past the end of the buffer is refused rather than read.
    cRender::SetShader(m_Shader);
    cRender::SetVertexBuffer(vb, 0);
    // Starting at vertex 1, three vertices would be 1, 2 and 3, but the buffer ends at vertex 2.
    cRender::DrawArrays(cTopology::TriangleList, 1, 3);
    EXPECT_EQ(At(Read(), 2, 2), 0xFF000000u);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST_F(RenderGL, CountMinusOneDrawsToTheEndOfTheBuffer) {
    // 100 bytes of 20-byte vertices from vertex 1: four points.
    const int Format = cVertex::PositionTextured::FormatID;
    // The count below rests on this size: 100 / 20 = 5 vertices, less the one skipped leaves 4.
    ASSERT_EQ(cRender::GetVertexSize(Format), 20);
    const int Shader = cRenderGL::AddShaderText("#version 120\nattribute vec3 Pos;\n"
                                                "void main() { gl_Position = vec4(Pos, 1.0); }\n",
                                                "#version 120\nvoid main() { gl_FragColor = vec4(1.0); }\n", Format);
    ASSERT_GE(Shader, 0);
    // All five points lie on the same spot, which does no harm because primitives are counted, not
    // pixels.
    const cVertex::PositionTextured v[5] = {};
    const int vb = cRender::AddVertexBuffer(v, sizeof v);
    cRender::SetShader(Shader);
    cRender::SetVertexBuffer(vb, 0);
    GLuint Query = 0;
    glGenQueries(1, &Query);
    // Counts the primitives sent on for drawing, one per point here, so the result shows how many
    // vertices count -1 stood for.
    glBeginQuery(GL_PRIMITIVES_GENERATED, Query);
    cRender::DrawArrays(cTopology::PointList, 1, -1);
    glEndQuery(GL_PRIMITIVES_GENERATED);
    GLuint Points = 0;
    // Asking for GL_QUERY_RESULT waits until the count is ready, so no polling is needed.
    glGetQueryObjectuiv(Query, GL_QUERY_RESULT, &Points);
    glDeleteQueries(1, &Query);
    EXPECT_EQ(Points, 4u);
}

TEST_F(RenderGL, FreedBufferIdsAreReusedMostRecentFirst) {
    // The same 16 bytes serve as vertex data and, in part, as two 4-byte indices. Only the ids
    // matter, as nothing is drawn.
    const float Data[4] = {};
    for (int i = 0; i < 6; i++) {
        // Vertex and index buffers are numbered apart, so both run from 0 to 5 side by side.
        EXPECT_EQ(cRender::AddVertexBuffer(Data, sizeof Data), i);
        EXPECT_EQ(cRender::AddIndexBuffer(Data, 2, 4), i);
    }
    // Freed ids come back last in, first out: 3 then 5 are freed, so 5 returns first, then 3, then
    // the new id 6. Had the second free of 5 counted, 5 would be handed out twice to two owners.
    cRender::FreeVertexBuffer(3);
    cRender::FreeVertexBuffer(5);
    cRender::FreeVertexBuffer(5);  // already free: ignored
    cRender::FreeVertexBuffer(17); // out of range: ignored
    cRender::FreeVertexBuffer(-1);
    EXPECT_EQ(cRender::AddVertexBuffer(Data, sizeof Data), 5);
    EXPECT_EQ(cRender::AddVertexBuffer(Data, sizeof Data), 3);
    EXPECT_EQ(cRender::AddVertexBuffer(Data, sizeof Data), 6);

    cRender::FreeIndexBuffer(3);
    cRender::FreeIndexBuffer(5);
    EXPECT_EQ(cRender::AddIndexBuffer(Data, 2, 4), 5);
    EXPECT_EQ(cRender::AddIndexBuffer(Data, 2, 4), 3);
    EXPECT_EQ(cRender::AddIndexBuffer(Data, 2, 3), -1); // index size must be 2 or 4
}

TEST_F(RenderGL, StateObjectsAndTheirEffect) {
    // Asking again with the same values gives the same id, and one changed value gives another, so
    // callers may ask repeatedly without piling up states.
    const int d = cRender::GetDepthStateID(true, true, cDepthFunc::LessEqual);
    EXPECT_EQ(cRender::GetDepthStateID(true, true, cDepthFunc::LessEqual), d);
    EXPECT_NE(cRender::GetDepthStateID(true, false, cDepthFunc::LessEqual), d);
    const int s = cRender::GetSamplerStateID(cFilter::Trilinear, cAddressMode::Wrap, cAddressMode::Clamp,
                                             cAddressMode::Wrap);
    EXPECT_EQ(cRender::GetSamplerStateID(cFilter::Trilinear, cAddressMode::Wrap, cAddressMode::Clamp,
                                         cAddressMode::Wrap),
              s);

    // Blending off (One, Zero) but with no channel written: the triangle leaves no trace.
    const int NoColor = cRender::GetBlendStateID(cBlendFactor::One, cBlendFactor::Zero, cBlendMode::Add, 0);
    EXPECT_EQ(cRender::GetBlendStateID(cBlendFactor::One, cBlendFactor::Zero, cBlendMode::Add, 0), NoColor);
    ClearBlack();
    cRender::SetShader(m_Shader);
    // Set after the clear, because in OpenGL the colour mask also limits what glClear writes.
    cRender::SetBlendState(NoColor);
    cRender::DrawArrays(cTopology::TriangleList, LowerLeft, 3);
    EXPECT_EQ(At(Read(), 2, 2), 0xFF000000u);
    GLboolean Blend = GL_TRUE;
    glGetBooleanv(GL_BLEND, &Blend);
    EXPECT_EQ(Blend, GL_FALSE);

    // Additive blending of red onto a green clear.
    const int Additive = cRender::GetBlendStateID(cBlendFactor::One, cBlendFactor::One, cBlendMode::Add, 15);
    // Mask 15 opens all four channels again, and does so before the clear that has to lay down the
    // green.
    cRender::SetBlendState(Additive);
    cRender::Clear(true, false, comms::cColor(0, 1, 0, 1), 1.0f);
    cRender::DrawArrays(cTopology::TriangleList, LowerLeft, 3);
    EXPECT_EQ(At(Read(), 2, 2), 0xFF00FFFFu); // red + green, alpha saturated
    cRender::SetBlendState(-1);

    // A clip rectangle limits drawing to its pixels; it counts y down from the top, so the
    // 4 x 4 pixels at the bottom left are (0, H - 4, 4, H).
    ClearBlack();
    cRender::SetClipRect(cRect(0, H - 4, 4, H));
    cRender::DrawArrays(cTopology::TriangleList, LowerLeft, 3);
    cRender::SetClipRect(cRect::Empty);
    const auto p = Read();
    // (3, 3) is the last pixel inside; (4, 1) and (1, 4) are the first ones outside on each axis.
    // All the probes lie within the triangle, so only the clip rectangle can keep the last three
    // black.
    EXPECT_EQ(At(p, 1, 1), Red);
    EXPECT_EQ(At(p, 3, 3), Red);
    EXPECT_EQ(At(p, 4, 1), 0xFF000000u);
    EXPECT_EQ(At(p, 1, 4), 0xFF000000u);
    EXPECT_EQ(At(p, 8, 8), 0xFF000000u);
}

TEST_F(RenderGL, ScreenShotIsWrittenAsPng) {
    ClearBlack();
    cRender::SetShader(m_Shader);
    cRender::DrawArrays(cTopology::TriangleList, LowerLeft, 3);
    int w = 0, h = 0;
    cRender::GetScreenSize(&w, &h);
    ASSERT_GT(w, 0);
    ASSERT_GT(h, 0);
    std::vector<unsigned char> Pixels((size_t)w * h * 4);
    ASSERT_TRUE(cRender::ReadScreenPixels(w, h, Pixels.data()));
    // An empty size and a missing buffer are refused with false.
    EXPECT_FALSE(cRender::ReadScreenPixels(0, h, Pixels.data()));
    EXPECT_FALSE(cRender::ReadScreenPixels(w, h, nullptr));

    pelmtest::TempDir Dir;
    const std::string Path = Dir.File("shot.png");
    // The rest of the structure must be zero and the version set before libpng's simplified calls
    // accept it.
    png_image Image = {};
    Image.version = PNG_IMAGE_VERSION;
    Image.width = (png_uint_32)w;
    Image.height = (png_uint_32)h;
    Image.format = PNG_FORMAT_RGBA;
    // Negative stride: the rows in memory run bottom-up.
    ASSERT_NE(png_image_write_to_file(&Image, Path.c_str(), 0, Pixels.data(), -w * 4, nullptr), 0)
        << Image.message;

    // The file has been written by now; only the check by an outside program is skipped.
    if (system("command -v identify >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "ImageMagick identify is not installed";
    }
    // The format has no line feed, so the output is exactly "64 48" for a 64 x 48 window.
    FILE *f = popen(("identify -format '%w %h' '" + Path + "'").c_str(), "r");
    ASSERT_NE(f, nullptr);
    char Out[64] = {};
    const size_t n = fread(Out, 1, sizeof Out - 1, f);
    EXPECT_EQ(pclose(f), 0);
    EXPECT_EQ(std::string(Out, n), std::to_string(w) + " " + std::to_string(h));
}

TEST(glExtensions, WholeNamesOnly) {
    // Parted by a space and by a tab, since both have to end a name.
    const char *List = "GL_ARB_multitexture_extra GL_EXT_foo\tGL_ARB_vertex_program";
    EXPECT_FALSE(glExt_IsSupported("GL_ARB_multitexture", List));
    EXPECT_TRUE(glExt_IsSupported("GL_EXT_foo", List));
    EXPECT_TRUE(glExt_IsSupported("GL_ARB_vertex_program", List));
    // The first hit is only the start of a longer name, so the search has to go on to the second.
    EXPECT_TRUE(glExt_IsSupported("GL_ARB_multitexture", "GL_ARB_multitexture_extra GL_ARB_multitexture"));
    EXPECT_FALSE(glExt_IsSupported("GL_ARB_vertex", List));
    EXPECT_FALSE(glExt_IsSupported("GL_EXT_foo", nullptr));
    EXPECT_FALSE(glExt_IsSupported("", List));
}

TEST_F(RenderGL, ScreenShotIsBottomUpRgba) {
    ClearBlack();
    cRender::SetShader(m_Shader);
    cRender::DrawArrays(cTopology::TriangleList, LowerLeft, 3);
    cImage Shot;
    ASSERT_TRUE(cRender::ScreenShot(&Shot));
    EXPECT_EQ(Shot.Format, cFormat::Rgba8);
    EXPECT_EQ(Shot.Width, W);
    EXPECT_EQ(Shot.Height, H);
    const unsigned char *Pixels = Shot.GetPixels(0);
    // Packs bytes as At does, but from the image's own pointer.
    auto Pixel = [&](int x, int y) {
        const unsigned char *c = Pixels + ((size_t)y * W + x) * 4;
        return c[0] | (c[1] << 8) | (c[2] << 16) | ((uint32_t)c[3] << 24);
    };
    // The triangle covers the lower-left half: row 0 is the bottom row.
    EXPECT_EQ(Pixel(1, 1), Red);
    EXPECT_EQ(Pixel(W - 2, H - 2), 0xFF000000u);
    EXPECT_FALSE(cRender::ScreenShot(nullptr));
}

// An error an earlier call left pending belongs to that call: the frame is still read.
TEST_F(RenderGL, AScreenShotAfterAnEarlierErrorStillReadsTheFrame) {
    ClearBlack();
    cRender::SetShader(m_Shader);
    cRender::DrawArrays(cTopology::TriangleList, LowerLeft, 3);
    // 0xFFFF is neither a capability nor a texture target, so these calls only raise
    // GL_INVALID_ENUM. Nothing reads the error here, so it is still pending when ScreenShot runs.
    glEnable(GLenum(0xFFFF));
    glBindTexture(GLenum(0xFFFF), 0);
    cImage Shot;
    ASSERT_TRUE(cRender::ScreenShot(&Shot));
    // Pixel (1, 1) starts at byte (64 + 1) * 4 = 260, well inside the triangle.
    const unsigned char *c = Shot.GetPixels(0) + ((size_t)1 * W + 1) * 4;
    EXPECT_EQ(c[0] | (c[1] << 8) | (c[2] << 16) | ((uint32_t)c[3] << 24), Red);
}
