// The application's 0xAARRGGBB images, their textures and previews, the adapter's texture and
// render-target operations on the GL backend, and texture members stored by name.
#include "app/render/IRenderSystem.h"
#include "app/render/RgbaImage.h"
#include "app/reflection/xmlQuote.h"
#include "comms/core/cIO.h"
#include "comms/image/cImage.h"
#include "comms/image/cImageCodecs.h"
#include "comms/image/cImageIO.h"
#include "comms/render/cRender.h"
#include "tests/app/reflection/ReflectionSamples.h"
#include "tests/comms/render/GLWindow.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using comms::cFormat;
using comms::cImage;
using comms::cRender;

namespace {

// Checks how pixel words survive each step from memory to file, preview, texture, render target
// and XML. Pattern builds images with known words and Words copies them out, so a test can compare
// the state before and after an in-place change. Files meant for direct loading go to a temporary
// folder, while textures asked for by bare name are first saved in rendertest::DataDir(). The
// preview cache, the log and the _TextureID function pointers outlive a single test, so tests
// count from a starting value, restart the log or put the old pointers back.
class AdapterImages : public rendertest::GLWindow {
protected:
    // The base SetUp runs first, then the codecs that the file tests need are registered.
    void SetUp() override {
        GLWindow::SetUp();
        // SetUp runs before every test, but a static local is initialised once per process, so the
        // codecs are registered a single time. The comma expression discards the call's result and
        // gives the flag its value.
        static const bool Registered = (comms::RegisterImageCodecs(), true);
        (void)Registered;
    }
};

// Copies the pixels as 32-bit words, so the result stays unchanged when the image is later
// exchanged or flipped in place. The image must have 4 bytes per pixel, since the copy reads Width
// * Height * 4 bytes.
std::vector<uint32_t> Words(const cImage &Image) {
    std::vector<uint32_t> w((size_t)Image.Width * Image.Height);
    std::memcpy(w.data(), Image.Pixels, w.size() * 4);
    return w;
}

// An image of words 0xAARRGGBB where every pixel differs.
cImage Pattern(int Width, int Height) {
    cImage Image;
    EXPECT_TRUE(CreateRgbaImage(Image, Width, Height));
    uint32_t *p = reinterpret_cast<uint32_t *>(Image.Pixels);
    for (int i = 0; i < Width * Height; i++) {
        // Pixel 0 is 0xFF102030 and pixel 1 is 0xFF112335. Red and blue differ in pixel 0, so a
        // forgotten exchange shows up. The largest image here has 21 pixels, whose last sum is
        // 0x245C94, so the alpha byte stays 0xFF.
        p[i] = 0xFF000000u | (uint32_t)(i * 0x010305 + 0x102030);
    }
    return Image;
}

} // namespace

TEST(RgbaWords, ExchangeIsItsOwnInverse) {
    struct Row {
        uint32_t In, Out;
    } Rows[] = {
        {0x11223344u, 0x11443322u}, // red and blue change places
        {0xFF0000FFu, 0xFFFF0000u},
        {0x00FF0000u, 0x000000FFu},
        {0x80808080u, 0x80808080u},
    };
    for (const Row &r : Rows) {
        uint32_t w = r.In;
        ARGB2RGBA(&w, 1);
        EXPECT_EQ(w, r.Out);
        ARGB2RGBA(&w, 1);
        EXPECT_EQ(w, r.In);
    }
    // A null pointer with a non-zero count must return without touching memory; the test passes by
    // not crashing.
    ARGB2RGBA(nullptr, 5);

    cImage Image = Pattern(7, 3);
    const std::vector<uint32_t> Before = Words(Image);
    ARGB2RGBA(Image);
    EXPECT_NE(Words(Image), Before);
    // In memory a word 0xAARRGGBB is bytes B, G, R, A; after the exchange the bytes are R, G, B, A.
    EXPECT_EQ(Image.Pixels[0], (Before[0] >> 16) & 0xFF);
    // With pixel 0 at 0xFF102030, the bytes start as 30 20 10 FF and become 10 20 30 FF: byte 0
    // now holds the old red and byte 2 the old blue.
    EXPECT_EQ(Image.Pixels[2], Before[0] & 0xFF);
    ARGB2RGBA(Image);
    EXPECT_EQ(Words(Image), Before);
    cImage Empty;
    // An image without pixels has to be accepted as well.
    ARGB2RGBA(Empty);
}

TEST_F(AdapterImages, SaveAndLoadRoundTrip) {
    pelmtest::TempDir Dir;
    const std::string Path = Dir.File("sub/folder/round.tga");
    cImage Image = Pattern(4, 3);
    const std::vector<uint32_t> Original = Words(Image);
    // Callers exchange red and blue before saving, and back afterwards.
    ARGB2RGBA(Image);
    ASSERT_TRUE(SaveRgbaImage(Image, Path.c_str())) << comms::cLog::GetLog();
    ARGB2RGBA(Image);
    // The caller's image stays flipped.
    const std::vector<uint32_t> Flipped = Words(Image);
    // Saving reverses the order of the rows in the caller's image: row 0 now holds the original
    // row 2, row 1 stays in the middle, and the order within a row is kept.
    for (int y = 0; y < 3; y++) {
        for (int x = 0; x < 4; x++) {
            EXPECT_EQ(Flipped[y * 4 + x], Original[(2 - y) * 4 + x]);
        }
    }
    cImage Back;
    ASSERT_TRUE(LoadRgbaImage(Back, Path.c_str()));
    EXPECT_EQ(Back.Format, cFormat::Rgba8);
    // The saved file holds the flipped image; the second attempt saved without alpha.
    ASSERT_EQ(Back.Width, 4);
    ASSERT_EQ(Back.Height, 3);
    const std::vector<uint32_t> Loaded = Words(Back);
    // Only the low 24 bits are compared, because alpha is not kept in the file. No exchange is
    // applied to Back: loading already gives the word order that Flipped has after the second
    // exchange.
    for (size_t i = 0; i < Loaded.size(); i++) {
        EXPECT_EQ(Loaded[i] & 0xFFFFFFu, Flipped[i] & 0xFFFFFFu) << i;
    }
    EXPECT_EQ(Image.Format, cFormat::Rgba8) << "converted back after the retry";
}

TEST_F(AdapterImages, SaveIntoAnUnwritablePlaceAnswersFalse) {
    pelmtest::TempDir Dir;
    // A regular file where a folder should be: no user, root included, can write below it.
    ASSERT_TRUE(pelmtest::WriteFile(Dir.File("plain"), "x"));
    struct Row {
        const char *Why;
        std::string Path;
    } Rows[] = {
        {"a folder that is a regular file", Dir.File("plain/inside.tga")},
        {"a deeper folder below a regular file", Dir.File("plain/a/b/inside.png")},
        {"no codec for the extension", Dir.File("image.nothing")},
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        cImage Image = Pattern(2, 2);
        // Without a fresh log, the message left by an earlier row could satisfy the search below.
        comms::cLog::Init();
        EXPECT_FALSE(SaveRgbaImage(Image, r.Path.c_str()));
        EXPECT_NE(comms::cLog::GetLog().find("Can't save image"), std::string::npos);
        // A failed save must still hand the caller's image back in its four-channel format.
        EXPECT_EQ(Image.Format, cFormat::Rgba8);
    }
    cImage Missing;
    EXPECT_FALSE(LoadRgbaImage(Missing, Dir.File("missing.tga").c_str()));
}

TEST_F(AdapterImages, PreviewsFitAndAreCached) {
    pelmtest::TempDir Dir;
    cImage Wide(cFormat::Rgba8, 400, 200, 1, 1);
    std::memset(Wide.Pixels, 0x7F, (size_t)400 * 200 * 4);
    ASSERT_TRUE(comms::SaveImage(Dir.File("wide.tga").c_str(), Wide));
    cImage Tall(cFormat::Rgba8, 3, 900, 1, 1);
    std::memset(Tall.Pixels, 0x7F, (size_t)3 * 900 * 4);
    ASSERT_TRUE(comms::SaveImage(Dir.File("tall.tga").c_str(), Tall));

    // The scale keeps the proportions: 400 x 200 within 100 x 100 is divided by 4 and gives 100 x
    // 50. For 3 x 900 the divisor is 9, which would leave a width of a third of a pixel, so it is
    // raised to 1. Row order matters, because the second row relies on the preview made by the
    // first.
    struct Row {
        const char *Why;
        std::string Path;
        int MaxW, MaxH;
        int W, H;
    } Rows[] = {
        {"400 x 200 within 100 x 100", Dir.File("wide.tga"), 100, 100, 100, 50},
        {"cached: other maxima give the first preview", Dir.File("wide.tga"), 10, 10, 100, 50},
        {"a side never goes below one pixel", Dir.File("tall.tga"), 100, 100, 1, 100},
    };
    // The cache is global and may already hold entries, so only the growth is checked: one entry
    // for the wide image and one for the tall one.
    const int Before = TPreviews.Count();
    int First = -1;
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        // Neither value is a possible size, so outputs that were left unset would fail the
        // comparison.
        int w = -7, h = -7;
        const int ID = GetPreviewOfTexture(r.Path.c_str(), r.MaxW, r.MaxH, &w, &h);
        ASSERT_GE(ID, 0) << comms::cLog::GetLog();
        EXPECT_EQ(w, r.W);
        EXPECT_EQ(h, r.H);
        if (First < 0) {
            First = ID;
        } else if (r.Path == Dir.File("wide.tga")) {
            EXPECT_EQ(ID, First);
        }
    }
    EXPECT_EQ(TPreviews.Count(), Before + 2);

    // Letter case is ignored when comparing names.
    int w = 0, h = 0;
    std::string Upper = Dir.File("wide.tga");
    // Only the last 8 characters, the file name, change case. Where the file system is
    // case-sensitive no such file exists, so the answer has to come from the cache.
    Upper.replace(Upper.size() - 8, 8, "WIDE.TGA");
    EXPECT_EQ(GetPreviewOfTexture(Upper.c_str(), 5, 5, &w, &h), First);
    EXPECT_EQ(w, 100);

    // A missing image gives nothing and is not cached.
    w = h = 9;
    EXPECT_EQ(GetPreviewOfTexture(Dir.File("none.tga").c_str(), 100, 100, &w, &h), -1);
    // Both outputs started at 9, so the zeros show that a failed lookup writes them.
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(TPreviews.Count(), Before + 2);
}

TEST_F(AdapterImages, TexturesAndRenderTargets) {
    // Samplers are made once and differ.
    const int Samplers[] = {GetNearestSID(), GetLinearSID(), GetLinearSIDClamp(), GetBilinearSID(),
                            GetBilinearSIDClamp()};
    // Comparing each sampler with the earlier ones covers every pair once.
    for (int i = 0; i < 5; i++) {
        EXPECT_GE(Samplers[i], 0);
        for (int j = 0; j < i; j++) {
            EXPECT_NE(Samplers[i], Samplers[j]);
        }
    }
    EXPECT_EQ(GetBilinearSID(), Samplers[3]);

    cImage Image(cFormat::Rgba8, 8, 4, 1, 1);
    std::memset(Image.Pixels, 0x40, 8 * 4 * 4);
    ASSERT_TRUE(comms::SaveImage((rendertest::DataDir() + "/AdapterTex.tga").c_str(), Image));
    const int Wrapped = IRS->GetTextureID("AdapterTex.tga", false);
    const int Clamped = IRS->GetTextureID("AdapterTex.tga", true);
    ASSERT_GE(Wrapped, 0);
    EXPECT_NE(Clamped, Wrapped);
    EXPECT_EQ(IRS->GetTextureID("adaptertex.tga", false), Wrapped);
    // The unclamped lookup is the same as asking the renderer for this name with the linear
    // sampler. The sampler is part of what identifies a texture, which is why the clamped request
    // above gets another ID.
    EXPECT_EQ(Wrapped, cRender::GetTextureID("AdapterTex.tga", GetLinearSID()));
    EXPECT_EQ(IRS->GetTextureWidth(Wrapped), 8);
    EXPECT_EQ(IRS->GetTextureHeight(Wrapped), 4);
    EXPECT_STREQ(IRS->GetTextureName(Wrapped), "AdapterTex.tga");
    EXPECT_EQ(IRS->GetTextureID("NoSuchTexture.tga", false), -1);

    // Textures from images are new on every call.
    const int a = GetTextureByRgbaImage(Image);
    const int b = GetTextureByRgbaImage(Image);
    const int c = GetTextureByRgbaImageClamped(Image);
    EXPECT_GE(a, 0);
    EXPECT_NE(a, b);
    EXPECT_NE(b, c);
    EXPECT_STREQ(IRS->GetTextureName(a), "");
    IRS->DeleteTexture(b);
    // A width of -1 is the answer for an ID whose texture has been deleted.
    EXPECT_EQ(IRS->GetTextureWidth(b), -1);

    // A render target is cleared to transparent black by ClearDevice, colour only.
    const int Target = IRS->AddRenderTargetRGBA(16, 8, true);
    ASSERT_GE(Target, 0);
    EXPECT_EQ(IRS->GetTextureWidth(Target), 16);
    EXPECT_EQ(cRender::GetTextureFormat(Target), cFormat::Rgba8);
    // Red goes into the window before the target is pushed, so a clear that reached the window by
    // mistake would be noticed at the end.
    cRender::Clear(true, false, comms::cColor(1.0f, 0.0f, 0.0f, 1.0f), 1.0f);
    IRS->PushRenderTarget(Target);
    EXPECT_EQ(cRender::GetRenderTargetDepth(), 1);
    // The target is made green first; otherwise the zeros read back could be its initial content
    // instead of the work of ClearDevice.
    cRender::Clear(true, false, comms::cColor(0.0f, 1.0f, 0.0f, 1.0f), 1.0f);
    IRS->ClearDevice();
    IRS->PopRenderTarget();
    EXPECT_EQ(cRender::GetRenderTargetDepth(), 0);
    cImage Saved;
    ASSERT_TRUE(cRender::SaveRenderTarget(Target, &Saved));
    ASSERT_FALSE(Saved.IsEmpty());
    // These are the four channel bytes of the first pixel; zero in all of them means transparent
    // black.
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(Saved.Pixels[i], 0) << i;
    }
    // The window kept its own red.
    EXPECT_EQ(AtTop(Read(), 3, 3), 0xFF0000FFu);

    // A cube target has dimension 4.
    const int Cube = cRender::AddRenderTarget(8, 8, cFormat::Rgba8, GetLinearSID(), true, 1);
    ASSERT_GE(Cube, 0);
    EXPECT_EQ(cRender::GetTextureDimension(Cube), comms::cDimension::Cube);
    EXPECT_EQ((int)cRender::GetTextureDimension(Cube), 4);
    EXPECT_EQ(cRender::GetTextureDimension(Wrapped), comms::cDimension::D2);
}

namespace {

// A minimal reflected class with one texture member, used to send a texture ID through Save and
// Load.
class TexturedThing : public BaseClass {
public:
    PELM_CLASS_BASICS(TexturedThing)
    bool CheckDirectCasting() override { return true; }
    void RegisterMembers() override {
        // The flag is shared by all instances, so the member is registered once however many
        // objects the test creates.
        static bool Done = false;
        if (!Done) {
            Done = true;
            SAMPLE_MEMBER(_TextureID, Tex, "Tex", nullptr);
        }
    }
    // -1 stands for no texture.
    int32_t Tex = -1;
};

} // namespace

TEST_F(AdapterImages, TextureMemberIsStoredByName) {
    // These static pointers are replaced by IRS_InstallHooks, so the old values are kept and put
    // back at the end for later tests.
    const auto SavedName = _TextureID::GetTextureName;
    const auto SavedId = _TextureID::GetTextureID;
    IRS_InstallHooks();
    cImage Image(cFormat::Rgba8, 4, 4, 1, 1);
    std::memset(Image.Pixels, 0x20, 4 * 4 * 4);
    ASSERT_TRUE(comms::SaveImage((rendertest::DataDir() + "/Member.tga").c_str(), Image));

    struct Row {
        const char *Why;
        std::string Name; // "" for none
        const char *Element;
    } Rows[] = {
        {"a texture file by its name", "Member.tga", "<Tex>Member.tga</Tex>"},
        {"no texture writes nothing and reads back as none", "", "<Tex></Tex>"},
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        TexturedThing a;
        // An empty name becomes ID -1, which must be written as an empty element.
        a.Tex = r.Name.empty() ? -1 : IRS->GetTextureID(r.Name.c_str(), false);
        xmlQuote Root;
        a.Save(Root, &a);
        DString Text;
        Root.GetXMLSource(&Text, 0);
        EXPECT_NE(std::string(Text.cpchar()).find(r.Element), std::string::npos) << Text.cpchar();

        xmlQuote Parsed;
        ASSERT_GT(Parsed.Load(Text.cpchar()), 0);
        TexturedThing b;
        // A value that neither row expects: a Load that skipped the member would leave 1234. For
        // the empty element, Load has to set -1 actively.
        b.Tex = 1234;
        ErrorPager Errors;
        b.Load(Parsed, &b, &Errors);
        // The ID itself is not in the text. The name is looked up again on loading, and the same
        // name gives the same ID.
        EXPECT_EQ(b.Tex, a.Tex);
    }
    _TextureID::GetTextureName = SavedName;
    _TextureID::GetTextureID = SavedId;
    // The installed hooks include this shader callback, so it is cleared too.
    comms::cRenderGL_OnNewShader = nullptr;
}
