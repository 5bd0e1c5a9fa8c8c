// Textures and render targets on the OpenGL backend: the id table, uploads of every format
// read back through a float render target, and the render-target operations.
#include "comms/image/cImageCodecs.h"
#include "comms/image/cImageIO.h"
#include "tests/comms/render/GLWindow.h"
#include "tests/comms/render/RecordingStub.h"

#include <epoxy/gl.h>

#include <cmath>
#include <cstring>

using namespace comms;
using rendertest::WriteShader;

namespace {

// Draws a texture into a float target of w x h, each target pixel sampling its texel centre.
const char *const SampleShader = "// Vertex shader\n"
                                 "attribute vec3 Pos;\n"
                                 "void main() { gl_Position = vec4(Pos, 1.0); }\n"
                                 "// Fragment shader\n"
                                 "uniform vec2 c_Size;\n"
                                 "uniform float c_R;\n"
                                 "uniform vec3 c_Dir;\n"
                                 "#if defined(TEX1D)\n"
                                 "uniform sampler1D s_Tex;\n"
                                 "vec4 Sample(vec2 uv) { return texture1D(s_Tex, uv.x); }\n"
                                 "#elif defined(TEX3D)\n"
                                 "uniform sampler3D s_Tex;\n"
                                 "vec4 Sample(vec2 uv) { return texture3D(s_Tex, vec3(uv, c_R)); }\n"
                                 "#elif defined(CUBE)\n"
                                 "uniform samplerCube s_Tex;\n"
                                 "vec4 Sample(vec2 uv) { return textureCube(s_Tex, c_Dir); }\n"
                                 "#else\n"
                                 "uniform sampler2D s_Tex;\n"
                                 "vec4 Sample(vec2 uv) { return texture2D(s_Tex, uv); }\n"
                                 "#endif\n"
                                 "void main() { gl_FragColor = Sample(gl_FragCoord.xy / c_Size); }\n";

// Decodes one sign bit, five exponent bits and ten mantissa bits. For 0x3400 the exponent is 13
// and the mantissa 0, giving 1024 * 2^-12 = 0.25. Exponent 0 holds the numbers without the hidden
// leading bit, scaled by 2^-24. Exponent 31 has no case of its own, so inputs have to be finite.
float HalfToFloat(uint16_t h) {
    const int e = (h >> 10) & 31, m = h & 1023;
    const float v = e == 0 ? std::ldexp((float)m, -24) : std::ldexp((float)(m | 1024), e - 25);
    return (h & 0x8000) != 0 ? -v : v;
}

// Channel k of pixel i of a level-0 image of a plain (unpacked) format, as a float.
float Channel(const cImage &Image, int i, int k) {
    const int n = cFormat::ChannelCount(Image.Format);
    const unsigned char *p = Image.GetPixels(0);
    // The comparisons rely on the order of the enum: 8-bit formats first, then 16-bit, half floats
    // and floats. Whatever lies beyond Rgba16f is read as 32-bit floats, so packed and compressed
    // formats must not be passed in.
    if (Image.Format <= cFormat::Rgba8) {
        return p[i * n + k] / 255.0f;
    }
    if (Image.Format <= cFormat::Rgba16) {
        uint16_t v;
        memcpy(&v, p + (i * n + k) * 2, 2);
        return v / 65535.0f;
    }
    if (Image.Format <= cFormat::Rgba16f) {
        uint16_t v;
        memcpy(&v, p + (i * n + k) * 2, 2);
        return HalfToFloat(v);
    }
    float v;
    memcpy(&v, p + (i * n + k) * 4, 4);
    return v;
}

// What sampling gives for pixel i: intensity, luminance with alpha, RGB with alpha 1, RGBA.
std::vector<float> Sampled(const cImage &Image, int i) {
    // The channel count alone decides the layout; a single channel is repeated into alpha as well,
    // as the R8 row in the 1D check expects.
    const int n = cFormat::ChannelCount(Image.Format);
    const float c0 = Channel(Image, i, 0);
    switch (n) {
    case 1: return {c0, c0, c0, c0};
    case 2: return {c0, c0, c0, Channel(Image, i, 1)};
    case 3: return {c0, Channel(Image, i, 1), Channel(Image, i, 2), 1.0f};
    default: return {c0, Channel(Image, i, 1), Channel(Image, i, 2), Channel(Image, i, 3)};
    }
}

class Textures : public rendertest::GLWindow {
protected:
    void SetUp() override {
        GLWindow::SetUp();
        // The shader file has to exist before Draw asks for it by name.
        WriteShader("Test/Sample", SampleShader);
        m_Nearest = cRender::GetSamplerStateID(cFilter::Nearest, cAddressMode::Clamp, cAddressMode::Clamp,
                                               cAddressMode::Clamp);
    }

    // Texture Tex drawn into a w x h Rgba32f target: R, G, B, A floats per pixel, row 0 at
    // the bottom.
    std::vector<float> Draw(int Tex, int w, int h, const char *Defines, float R = 0.0f,
                            cVec3 Dir = cVec3(1, 0, 0)) {
        // A float target returns the sampled values without rounding them to 8 bits or clamping
        // them to 1.
        const int Target = cRender::AddRenderTarget(w, h, cFormat::Rgba32f, m_Nearest, false, 0);
        EXPECT_GE(Target, 0);
        // Defines selects the sampler kind in the shader; null leaves the 2D branch. The checks
        // use EXPECT because ASSERT cannot be used in a function that returns a value.
        const int Shader = cRender::GetShaderID("Test/Sample", cVertex::PositionOnly::FormatID, Defines);
        EXPECT_GE(Shader, 0) << cLog::GetLog();
        cRender::PushRenderTarget(&Target, 1, -1, nullptr, false);
        cRender::Clear(true, false, cColor(0, 0, 0, 0), 1.0f);
        cRender::SetShader(Shader);
        // Dividing the fragment position by the size lands on texel centres when target and
        // texture sizes agree: pixel 1 of 4 samples at 1.5 / 4 = 0.375.
        cRender::SetShaderConst(cRender::GetShaderConstID(Shader, "c_Size"), cVec2((float)w, (float)h));
        // Just the volume branch of the shader reads c_R and just the cube branch reads c_Dir;
        // both are set whatever the branch.
        cRender::SetShaderConst(cRender::GetShaderConstID(Shader, "c_R"), R);
        cRender::SetShaderConst(cRender::GetShaderConstID(Shader, "c_Dir"), Dir);
        cRender::SetTexture(cRender::GetSamplerID(Shader, "s_Tex"), Tex);
        // The corners are already in clip space, so the quad fills the target and no matrix plays
        // a part.
        const cVertex::PositionOnly Quad[4] = {{cVec3(-1, -1, 0)}, {cVec3(1, -1, 0)}, {cVec3(1, 1, 0)},
                                               {cVec3(-1, 1, 0)}};
        cRender::DrawArrays(cTopology::TriangleFan, Quad, 4);
        cRender::PopRenderTarget();
        cImage Out;
        EXPECT_TRUE(cRender::SaveRenderTarget(Target, &Out));
        // The target is released after its pixels are copied out, while Tex stays with the caller.
        cRender::FreeTexture(Target);
        // An unexpected format yields an empty vector, which the size check in ExpectPixel then
        // reports instead of reading past the end.
        if (Out.Format != cFormat::Rgba32f) {
            return {};
        }
        const float *f = reinterpret_cast<const float *>(Out.GetPixels(0));
        return std::vector<float>(f, f + (size_t)w * h * 4);
    }

    static void ExpectPixel(const std::vector<float> &Got, int i, const std::vector<float> &Want, float Tol,
                            const std::string &Why) {
        // The needed length is that of pixels 0 to i, four floats apiece. ASSERT leaves this
        // helper alone, not the calling test.
        ASSERT_GE(Got.size(), (size_t)(i + 1) * 4) << Why;
        for (int k = 0; k < 4; k++) {
            EXPECT_NEAR(Got[(size_t)i * 4 + k], Want[k], Tol) << Why << " pixel " << i << " channel " << k;
        }
    }

    int m_Nearest = -1;
};

} // namespace

TEST_F(Textures, EveryPlainFormatSamplesItsOwnValues) {
    cImage Source(cFormat::Rgba32f, 4, 4, 1, 1);
    float *f = reinterpret_cast<float *>(Source.GetPixels(0));
    for (int i = 0; i < 64; i++) {
        // Values run from 1/16 to 13/16, avoiding 0 and 1, and neighbours differ: the first pixel
        // is 1/16, 6/16, 11/16, 3/16. Swapped channels or pixels therefore show.
        f[i] = (float)((i * 5) % 13 + 1) / 16.0f;
    }
    for (int Format = cFormat::R8; Format <= cFormat::Rgba32f; Format++) {
        // ToFormat converts in place, so a fresh copy of the float source is taken for each
        // format.
        cImage Image(Source);
        ASSERT_TRUE(Image.ToFormat((cFormat::Enum)Format)) << cFormat::ToString((cFormat::Enum)Format);
        const int Tex = cRender::AddTexture(Image, m_Nearest);
        ASSERT_GE(Tex, 0) << cFormat::ToString((cFormat::Enum)Format);
        EXPECT_EQ(cRender::GetTextureFormat(Tex), Format);
        const std::vector<float> Got = Draw(Tex, 4, 4, nullptr);
        for (int i = 0; i < 16; i++) {
            // The expected values come from the converted image, so rounding during conversion is
            // not counted as an error. The tolerance of 0.002 is about half of an 8-bit step, 1 /
            // 255 = 0.0039.
            ExpectPixel(Got, i, Sampled(Image, i), 2e-3f, cFormat::ToString((cFormat::Enum)Format));
        }
        cRender::FreeTexture(Tex);
    }
}

TEST_F(Textures, PackedFormatsSampleTheirFields) {
    // Value holds one pixel and Want the channels that sampling must give. For 0x8F30 the four-bit
    // fields from the bottom are 0, 3, 15 and 8, hence red 0, green 3/15, blue 1 and alpha 8/15.
    struct Row {
        cFormat::Enum Format;
        uint32_t Value; // every pixel
        int Bytes;
        std::vector<float> Want;
    } Rows[] = {
        // red in the top five bits
        {cFormat::Rgb565, (31u << 11) | (16u), 2, {1, 0, 16.0f / 31, 1}},
        // red in the low four bits, alpha in the top four
        {cFormat::Rgba4, 0x8F30u, 2, {0, 3.0f / 15, 1, 8.0f / 15}},
        // red in the low ten bits, alpha in the top two
        {cFormat::Rgb10a2, 1023u | (512u << 20) | (1u << 30), 4, {1, 0, 512.0f / 1023, 1.0f / 3}},
    };
    for (const Row &r : Rows) {
        std::vector<unsigned char> Data;
        for (int i = 0; i < 16; i++) {
            // Takes the low Bytes bytes of Value, which come first in memory on a little-endian
            // machine.
            Data.insert(Data.end(), reinterpret_cast<const unsigned char *>(&r.Value),
                        reinterpret_cast<const unsigned char *>(&r.Value) + r.Bytes);
        }
        cImage Image(cImage::ECopy, Data.data(), r.Format, 4, 4, 1, 1);
        const int Tex = cRender::AddTexture(Image, m_Nearest);
        ASSERT_GE(Tex, 0) << cFormat::ToString(r.Format);
        const std::vector<float> Got = Draw(Tex, 4, 4, nullptr);
        ExpectPixel(Got, 5, r.Want, 2e-3f, cFormat::ToString(r.Format));
    }
}

TEST_F(Textures, CompressedFormatsMatchTheImageDecoder) {
    cImage Rgba(cFormat::Rgba8, 8, 8, 1, 1);
    unsigned char *p = Rgba.GetPixels(0);
    // The factors keep the results inside a byte: 63 * 4 = 252, 255 - 63 * 3 = 66, 7 * 32 = 224
    // and 7 * 36 = 252.
    for (int i = 0; i < 64; i++) {
        p[i * 4 + 0] = (unsigned char)(i * 4);
        p[i * 4 + 1] = (unsigned char)(255 - i * 3);
        p[i * 4 + 2] = (unsigned char)((i % 8) * 32);
        p[i * 4 + 3] = (unsigned char)((i / 8) * 36);
    }
    cImage Dxt5(Rgba);
    ASSERT_TRUE(Dxt5.Compress());
    ASSERT_EQ(Dxt5.Format, cFormat::Dxt5);
    cImage Rgb(Rgba);
    // Compress picks Dxt5 for the image with alpha and Dxt1 once the alpha channel is gone.
    ASSERT_TRUE(Rgb.RemoveChannels(true, true, true, false));
    cImage Dxt1(Rgb);
    ASSERT_TRUE(Dxt1.Compress());
    ASSERT_EQ(Dxt1.Format, cFormat::Dxt1);
    // Dxt3: the colour blocks of Dxt5 with explicit four-bit alphas 0..15.
    std::vector<unsigned char> Blocks(Dxt5.GetPixels(0), Dxt5.GetPixels(0) + Dxt5.GetMipMappedSize(0, 1));
    // A block covers 4 x 4 pixels in 16 bytes, with the alphas in the first eight, so the 8 x 8
    // image has four blocks and the colour half of each stays untouched.
    for (size_t b = 0; b < Blocks.size(); b += 16) {
        for (int k = 0; k < 8; k++) {
            // Two alphas share a byte, the earlier pixel in the low half: k = 3 stores 6 and 7 as
            // 0x76.
            Blocks[b + k] = (unsigned char)((2 * k) | ((2 * k + 1) << 4));
        }
    }
    cImage Dxt3(cImage::ECopy, Blocks.data(), cFormat::Dxt3, 8, 8, 1, 1);

    for (const cImage *Image : {&Dxt1, &Dxt3, &Dxt5}) {
        const int Tex = cRender::AddTexture(*Image, m_Nearest);
        ASSERT_GE(Tex, 0);
        cImage Want(*Image);
        ASSERT_TRUE(Want.Uncompress());
        const std::vector<float> Got = Draw(Tex, 8, 8, nullptr);
        for (int i = 0; i < 64; i++) {
            std::vector<float> w = Sampled(Want, i);
            // The driver and the image decoder may round the blended colours differently, hence
            // the wider tolerance of 4 / 255.
            ExpectPixel(Got, i, w, 4.0f / 255, cFormat::ToString(Image->Format));
        }
    }
}

TEST_F(Textures, CubeFacesVolumeSlicesAndOneDimension) {
    // Six faces of one colour each, in the order +X, -X, +Y, -Y, +Z, -Z.
    cImage Cube(cFormat::Rgba8, 4, 4, 0, 1);
    ASSERT_FALSE(Cube.IsEmpty());
    auto FaceColor = [](int f) {
        return std::vector<float>{f * 40 / 255.0f, (255 - f * 40) / 255.0f, f * 10 / 255.0f, 1.0f};
    };
    for (int f = 0; f < 6; f++) {
        // A face takes 4 * 4 * 4 = 64 bytes, and the faces follow one another.
        unsigned char *Face = Cube.GetPixels(0) + f * 64;
        for (int i = 0; i < 16; i++) {
            Face[i * 4] = (unsigned char)(f * 40), Face[i * 4 + 1] = (unsigned char)(255 - f * 40);
            Face[i * 4 + 2] = (unsigned char)(f * 10), Face[i * 4 + 3] = 255;
        }
    }
    const int CubeTex = cRender::AddTexture(Cube, m_Nearest);
    ASSERT_GE(CubeTex, 0);
    EXPECT_EQ(cRender::GetTextureDepth(CubeTex), 0);
    EXPECT_EQ(cRender::GetTextureDimension(CubeTex), cDimension::Cube);
    EXPECT_EQ(cRender::GetTextureDimension(-1), cDimension::None);
    const cVec3 Axes[6] = {cVec3(1, 0, 0), cVec3(-1, 0, 0), cVec3(0, 1, 0),
                           cVec3(0, -1, 0), cVec3(0, 0, 1), cVec3(0, 0, -1)};
    for (int f = 0; f < 6; f++) {
        // The direction is the same for the whole quad, so pixel 0 speaks for the face. Each axis
        // points at the centre of the face with the same index.
        ExpectPixel(Draw(CubeTex, 4, 4, "#define CUBE", 0.0f, Axes[f]), 0, FaceColor(f), 1e-3f,
                    "cube face " + std::to_string(f));
    }

    // A volume of four slices, one colour each.
    cImage Volume(cFormat::Rgba8, 4, 4, 4, 1);
    for (int z = 0; z < 4; z++) {
        unsigned char *Slice = Volume.GetPixels(0) + z * 64;
        for (int i = 0; i < 16; i++) {
            Slice[i * 4] = (unsigned char)(z * 60), Slice[i * 4 + 1] = 7, Slice[i * 4 + 2] = (unsigned char)(200 - z);
            Slice[i * 4 + 3] = 255;
        }
    }
    const int VolumeTex = cRender::AddTexture(Volume, m_Nearest);
    ASSERT_GE(VolumeTex, 0);
    EXPECT_EQ(cRender::GetTextureDepth(VolumeTex), 4);
    EXPECT_EQ(cRender::GetTextureDimension(VolumeTex), cDimension::D3);
    for (int z = 0; z < 4; z++) {
        // Samples the middle of slice z: z = 2 gives 2.5 / 4 = 0.625. A coordinate on a slice
        // border could fall to either neighbour.
        ExpectPixel(Draw(VolumeTex, 4, 4, "#define TEX3D", (z + 0.5f) / 4.0f), 6,
                    {z * 60 / 255.0f, 7 / 255.0f, (200 - z) / 255.0f, 1}, 1e-3f, "slice " + std::to_string(z));
    }

    // A row of four texels is a 1D texture.
    const unsigned char Row[4] = {0, 85, 170, 255};
    cImage Line(cImage::ECopy, Row, cFormat::R8, 4, 1, 1, 1);
    const int LineTex = cRender::AddTexture(Line, m_Nearest);
    ASSERT_GE(LineTex, 0);
    EXPECT_EQ(cRender::GetTextureDimension(LineTex), cDimension::D1);
    const std::vector<float> Got = Draw(LineTex, 4, 1, "#define TEX1D");
    for (int x = 0; x < 4; x++) {
        ExpectPixel(Got, x, std::vector<float>(4, Row[x] / 255.0f), 1e-3f, "1D texel " + std::to_string(x));
    }
}

TEST_F(Textures, IdTableAndQueries) {
    cImage Small(cFormat::Rgba8, 4, 4, 1, 1);
    int Ids[6];
    for (int &id : Ids) {
        id = cRender::AddTexture(Small, m_Nearest);
    }
    // Ids count up from 0 in a table that starts empty for the test.
    EXPECT_EQ(Ids[5], 5);
    cRender::FreeTexture(4);
    cRender::FreeTexture(2);
    cRender::FreeTexture(2); // once in the free list
    EXPECT_EQ(cRender::AddTexture(Small, m_Nearest), 2);
    EXPECT_EQ(cRender::AddTexture(Small, m_Nearest), 4);
    // Ids 2 and 4 have been used up, so the table grows. Had the second free of 2 been recorded,
    // an id would be given out twice instead of 6.
    EXPECT_EQ(cRender::AddTexture(Small, m_Nearest), 6);

    // A freed or unknown id answers the defaults.
    cRender::FreeTexture(1);
    for (int id : {1, 99, -1}) {
        EXPECT_EQ(cRender::GetTextureFilePn(id), nullptr) << id;
        EXPECT_EQ(cRender::GetTextureWidth(id), -1) << id;
        EXPECT_EQ(cRender::GetTextureHeight(id), -1) << id;
        EXPECT_EQ(cRender::GetTextureDepth(id), -1) << id;
        EXPECT_EQ(cRender::GetTextureFormat(id), cFormat::None) << id;
        // Unlike the sizes, the mip count of a missing texture is 1.
        EXPECT_EQ(cRender::GetTextureMipMapCount(id), 1) << id;
        EXPECT_FALSE(cRender::GetTextureRenderTargetUsage(id)) << id;
    }
    EXPECT_EQ(cRender::AddTexture(Small, 99), -1) << "unknown sampler state";
}

TEST_F(Textures, UploadSizesAndMipChains) {
    const int Bilinear =
        cRender::GetSamplerStateID(cFilter::Bilinear, cAddressMode::Wrap, cAddressMode::Wrap, cAddressMode::Wrap);
    const int Linear =
        cRender::GetSamplerStateID(cFilter::Linear, cAddressMode::Wrap, cAddressMode::Wrap, cAddressMode::Wrap);
    cImage Odd(cFormat::Rgb8, 300, 200, 1, 1);
    memset(Odd.GetPixels(0), 128, (size_t)Odd.GetMipMappedSize(0, 1));
    struct Row {
        const char *Why;
        int Sampler, Width, Height, Levels;
    } Rows[] = {
        {"300 x 200 rounds to 256 x 256, one level when not mip-filtered", Linear, 256, 256, 1},
        {"mip filtering builds the full chain", Bilinear, 256, 256, 9},
    };
    for (const Row &r : Rows) {
        // Both sides go to the nearer power of two, 300 down to 256 and 200 up to 256. A full
        // chain from 256 = 2^8 down to 1 has 8 + 1 = 9 levels.
        const int Tex = cRender::AddTexture(Odd, r.Sampler);
        ASSERT_GE(Tex, 0) << r.Why;
        EXPECT_EQ(cRender::GetTextureWidth(Tex), r.Width) << r.Why;
        EXPECT_EQ(cRender::GetTextureHeight(Tex), r.Height) << r.Why;
        EXPECT_EQ(cRender::GetTextureMipMapCount(Tex), r.Levels) << r.Why;
        EXPECT_EQ(cRender::GetTextureRect(Tex).Right, (float)r.Width);
    }
    EXPECT_EQ(Odd.Width, 300) << "the caller's image is left as it was";

    // A small image gets its chain down to 1 x 1.
    cImage Checker(cFormat::R8, 4, 4, 1, 1);
    for (int i = 0; i < 16; i++) {
        // Adding the row number shifts the pattern by one on each row, making a checkerboard
        // rather than stripes.
        Checker.GetPixels(0)[i] = ((i + i / 4) & 1) != 0 ? 255 : 0;
    }
    const int Mipped = cRender::AddTexture(Checker, Bilinear);
    // The levels are 4, 2 and 1 texels wide.
    EXPECT_EQ(cRender::GetTextureMipMapCount(Mipped), 3);
}

TEST_F(Textures, FileTexturesAreSharedByNameAndSamplerState) {
    RegisterImageCodecs();
    cImage Image(cFormat::Rgb8, 8, 4, 1, 1);
    memset(Image.GetPixels(0), 200, 96);
    ASSERT_TRUE(SaveImage((rendertest::DataDir() + "/Shared.tga").c_str(), Image));
    const int Other =
        cRender::GetSamplerStateID(cFilter::Linear, cAddressMode::Clamp, cAddressMode::Wrap, cAddressMode::Wrap);
    const int a = cRender::GetTextureID("Shared.tga", m_Nearest);
    ASSERT_GE(a, 0) << cLog::GetLog();
    EXPECT_STREQ(cRender::GetTextureFilePn(a), "Shared.tga");
    EXPECT_EQ(cRender::GetTextureID("SHARED.TGA", m_Nearest), a) << "letter case is ignored";
    // File name and sampler state together form the key, so the same file with other addressing
    // gets its own id.
    const int b = cRender::GetTextureID("shared.tga", Other);
    EXPECT_GE(b, 0);
    EXPECT_NE(b, a) << "another sampler state loads a second texture";
    // AddTexture with a name loads anew, even though GetTextureID already holds the file.
    EXPECT_NE(cRender::AddTexture("Shared.tga", m_Nearest), a) << "the file form is not cached";
    EXPECT_EQ(cRender::GetTextureID("Missing.tga", m_Nearest), -1);
    EXPECT_EQ(cRender::GetTextureID("", m_Nearest), -1);
    EXPECT_EQ(cRender::GetTextureID("Shared.tga", 99), -1);
}

namespace {

GLint Bound2D() {
    GLint t = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &t);
    return t;
}

GLint BoundFbo() {
    GLint f = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &f);
    return f;
}

} // namespace

TEST_F(Textures, RenderTargetTable) {
    // The backend is called directly where a depth format has to be given.
    cRender::Stub *Gl = cRender::GetInstance();
    const int Rt = cRender::AddRenderTarget(16, 8, cFormat::Rgba8, m_Nearest, false, 0);
    ASSERT_GE(Rt, 0);
    EXPECT_TRUE(cRender::GetTextureRenderTargetUsage(Rt));
    const int Depth = cRender::AddRenderDepth(Rt);
    ASSERT_GE(Depth, 0);
    // No size or format was given: the depth buffer takes 16 x 8 from the colour target and uses
    // the default format.
    EXPECT_EQ(cRender::GetTextureFormat(Depth), cFormat::Depth24Stencil8);
    EXPECT_EQ(cRender::GetTextureWidth(Depth), 16);
    EXPECT_EQ(cRender::GetTextureDepth(Depth), 0);

    // A compressed format cannot be drawn to, a colour format cannot serve as depth, and unknown
    // ids are refused; the answer is -1 in each case.
    EXPECT_EQ(cRender::AddRenderTarget(16, 8, cFormat::Dxt5, m_Nearest, false, 0), -1);
    EXPECT_EQ(Gl->AddRenderDepth(Rt, cFormat::Rgba8), -1);
    EXPECT_EQ(Gl->AddRenderDepth(99, cFormat::Depth24), -1);
    EXPECT_EQ(cRender::AddRenderTarget(16, 8, cFormat::Rgba8, 99, false, 0), -1);

    // Operations that change nothing leave the texture binding alone.
    const cImage Small(cFormat::Rgba8, 2, 2, 1, 1);
    const int Marker = cRender::AddTexture(Small, m_Nearest);
    // The texture just uploaded is left bound, so its GL name works as a marker: a different
    // binding later shows that some call touched texture state.
    const GLint MarkerName = Bound2D();
    cRender::SetSamplerState(Depth, m_Nearest);
    EXPECT_EQ(Bound2D(), MarkerName) << "a depth buffer has no sampler state";
    cRender::SetRenderTargetSize(Rt, 16, 8);
    EXPECT_EQ(Bound2D(), MarkerName) << "the same size again does nothing";
    cRender::SetRenderTargetSize(Rt, 32, 8);
    EXPECT_NE(Bound2D(), MarkerName) << "a new size reallocates";
    EXPECT_EQ(cRender::GetTextureWidth(Rt), 32);
    (void)Marker;

    GLint Max = 0;
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &Max);
    cRender::SetRenderTargetSize(Rt, Max + 100, 4);
    EXPECT_EQ(cRender::GetTextureWidth(Rt), Max) << "clamped to the largest render buffer";
    cRender::SetRenderTargetSize(Rt, 16, 8);

    EXPECT_TRUE(cRender::SupportsFormat(cFormat::Depth24));
    EXPECT_TRUE(cRender::SupportsFormat(cFormat::Rgba8));
    EXPECT_TRUE(cRender::SupportsFormat(cFormat::Rgba32f));
    EXPECT_FALSE(cRender::SupportsFormat(cFormat::Rgbe8)) << "no GL form";
    EXPECT_EQ(BoundFbo(), 0) << "the probe returns drawing to the window";
}

TEST_F(Textures, SetRenderTargetsRefusesTooManyTargetsAndBadFaces) {
    const int Rt = cRender::AddRenderTarget(8, 8, cFormat::Rgba8, m_Nearest, false, 0);
    const int CubeRt = cRender::AddRenderTarget(8, 8, cFormat::Rgba8, m_Nearest, true, 0);
    ASSERT_GE(CubeRt, 0);
    EXPECT_EQ(cRender::GetTextureDepth(CubeRt), 0);
    cRender::Stub *Gl = cRender::GetInstance();
    // The ids are valid; it is the count of nine that must be refused. Repeating one target avoids
    // creating nine.
    const int Nine[9] = {Rt, Rt, Rt, Rt, Rt, Rt, Rt, Rt, Rt};
    const int BadFace = 6;
    struct Row {
        const char *Why;
        const int *Targets;
        int Count;
        const int *Faces;
    } Rows[] = {
        {"more targets than the draw-buffer table", Nine, 9, nullptr},
        {"a cube face outside 0..5", &CubeRt, 1, &BadFace},
    };
    for (const Row &r : Rows) {
        // A fresh log for each row keeps the message of the previous row from satisfying the
        // search.
        cLog::Init();
        Gl->SetRenderTargets(r.Targets, r.Count, -1, r.Faces);
        EXPECT_EQ(BoundFbo(), 0) << r.Why;
        EXPECT_NE(cLog::GetLog().find("Can't set"), std::string::npos) << r.Why;
    }
    // A good cube face draws into that face.
    const int Face = 3;
    Gl->SetRenderTargets(&CubeRt, 1, -1, &Face);
    EXPECT_NE(BoundFbo(), 0);
    EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), (GLenum)GL_FRAMEBUFFER_COMPLETE);
    // A count of 0 selects the window again, which is framebuffer 0.
    Gl->SetRenderTargets(nullptr, 0, -1, nullptr);
    EXPECT_EQ(BoundFbo(), 0);
}

TEST_F(Textures, SaveRenderTargetKeepsTheTargetsFormat) {
    const int Half = cRender::AddRenderTarget(4, 4, cFormat::Rgba16f, m_Nearest, false, 0);
    ASSERT_GE(Half, 0);
    cRender::PushRenderTarget(&Half, 1, -1, nullptr, false);
    // The blue of 2.0 would be clamped to 1 by a format without a float range, so it shows that
    // the data stays half float.
    cRender::Clear(true, false, cColor(0.5f, 0.25f, 2.0f, 1.0f), 1.0f);
    cRender::PopRenderTarget();
    cImage Out;
    ASSERT_TRUE(cRender::SaveRenderTarget(Half, &Out));
    ASSERT_EQ(Out.Format, cFormat::Rgba16f);
    uint16_t h[4];
    // Reads pixel 5, at four halves or 8 bytes a pixel.
    memcpy(h, Out.GetPixels(0) + 8 * 5, 8);
    EXPECT_EQ(h[0], 0x3800) << "0.5";
    EXPECT_EQ(h[1], 0x3400) << "0.25";
    EXPECT_EQ(h[2], 0x4000) << "2.0";
    EXPECT_EQ(h[3], 0x3C00) << "1.0";

    // Rows of three bytes 301 pixels wide are tightly packed.
    const int Wide = cRender::AddRenderTarget(301, 3, cFormat::Rgb8, m_Nearest, false, 0);
    ASSERT_GE(Wide, 0);
    cRender::PushRenderTarget(&Wide, 1, -1, nullptr, false);
    cRender::Clear(true, false, cColor(1.0f, 0.0f, 1.0f, 1.0f), 1.0f);
    cRender::PopRenderTarget();
    ASSERT_TRUE(cRender::SaveRenderTarget(Wide, &Out));
    ASSERT_EQ(Out.Format, cFormat::Rgb8);
    // A row is 301 * 3 = 903 bytes, not a multiple of 4, so rows padded to GL's default alignment
    // would take 904 and shift the later rows. The last pixel, number 902, is the one such a shift
    // would move most.
    const unsigned char *Last = Out.GetPixels(0) + (301 * 3 - 1) * 3;
    EXPECT_EQ(Last[0], 255);
    EXPECT_EQ(Last[1], 0);
    EXPECT_EQ(Last[2], 255);

    cImage Unused;
    EXPECT_FALSE(cRender::SaveRenderTarget(cRender::AddTexture(cImage(cFormat::Rgba8, 2, 2, 1, 1), m_Nearest),
                                           &Unused))
        << "not a render target";
    EXPECT_FALSE(cRender::SaveRenderTarget(99, &Unused));
}

TEST(TextureFacade, NonPowerOfTwoImagesAreResizedOnACopy) {
    RecordingStub Stub;
    cRender::SetInstance(&Stub);
    cImage Odd(cFormat::Rgba8, 300, 200, 1, 1);
    cImage Even(cFormat::Rgba8, 64, 32, 1, 1);
    // The stub hands out 5, which shows that the facade passes the backend's id through.
    EXPECT_EQ(cRender::AddTexture(Odd, 1), 5);
    cRender::AddTexture(Even, 2);
    // The facade fills in the depth format itself; it is the 23 in the recorded line.
    cRender::AddRenderDepth(3);
    cRender::FreeTexture(4);
    cRender::SetInstance(nullptr);
    cRender::FreeTexture(4); // no backend: nothing
    EXPECT_EQ(Stub.Calls, (std::vector<std::string>{"AddTexture 256x256 1", "AddTexture 64x32 2",
                                                     "AddRenderDepth 3 23", "FreeTexture 4"}));
    EXPECT_EQ(Odd.Width, 300);
}

TEST(TextureFacade, InitTellsMatricesTheBackendKind) {
    RecordingStub Stub;
    cRender::SetInstance(&Stub);
    // The counter may already stand above 0 from earlier starts, so the test compares against its
    // value now.
    const int Before = cRender::GetGeneration();
    ASSERT_TRUE(cRender::Init(nullptr, 0));
    EXPECT_EQ(cMat4::RenderType(), 1);
    EXPECT_EQ(cRender::GetGeneration(), Before + 1) << "cached ids of the last start are stale";
    // Detaching the stub returns the matrices to kind 0, and has to happen before the local stub
    // is destroyed.
    cRender::SetInstance(nullptr);
    EXPECT_EQ(cMat4::RenderType(), 0);
}
