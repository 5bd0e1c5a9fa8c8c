/*
 * Checks image and colour swatches by what they hand to the theme when drawn. The fixture puts a
 * render stub behind the widget rig, so texture sizes and formats come from tables that the tests
 * fill. A test changes the bound id or colour, runs a frame and then looks up the newest draw
 * record of the part. The swatches point at the test's own variables, so a change needs no call on
 * the widget.
 */
#include "comms/widgets/cColorSwatch.h"
#include "comms/widgets/cImageSwatch.h"

#include "tests/comms/render/RecordingStub.h"
#include "tests/comms/widgets/ControlRig.h"

#include <map>

using namespace controltest;

namespace {

// Textures of given sizes and formats.
class TextureStub : public RecordingStub {
public:
    // Looks with count first, because operator[] alone would add an entry for an unknown id. Ids
    // without an entry count as four-channel textures.
    comms::cFormat::Enum GetTextureFormat(int id) override {
        return Formats.count(id) ? Formats[id] : comms::cFormat::Rgba8;
    }
    std::map<int, comms::cFormat::Enum> Formats;
};

class SwatchTest : public EditTest {
protected:
    void SetUp() override {
        EditTest::SetUp();
        // The stub has to be in place before Init, which then runs on it.
        cRender::SetInstance(&m_Stub);
        ASSERT_TRUE(cRender::Init(nullptr, 0));
    }
    void TearDown() override {
        // The widgets go first, while there is still a renderer; the instance is cleared last,
        // before the m_Stub member is destroyed.
        EditTest::TearDown();
        cRender::Free(false);
        cRender::SetInstance(nullptr);
    }
    // Searches from the back, since Drawn may hold records of earlier frames too. The result
    // points into Drawn and is null if the part was not drawn, so look it up again after each
    // frame.
    const cTheme::DrawArgs *Last(cTheme::Parts::Enum Part) const {
        for (auto i = m_Theme.Drawn.rbegin(); i != m_Theme.Drawn.rend(); ++i) {
            if (i->Part == Part) {
                return &*i;
            }
        }
        return nullptr;
    }
    TextureStub m_Stub;
};

void ExpectColour(const cColor &c, float r, float g, float b, float a) {
    EXPECT_EQ(c.r, r);
    EXPECT_EQ(c.g, g);
    EXPECT_EQ(c.b, b);
    EXPECT_EQ(c.a, a);
}

} // namespace

TEST_F(SwatchTest, ImageFieldFollowsTheAspectWithinTheLimit) {
    m_Theme.ImageSwatch_Size = cVec2(64.0f, 64.0f);
    m_Theme.ImageSwatch_ImageSize = cVec2(48.0f, 40.0f);
    m_Theme.Edit_Height = 21.0f;
    // The field takes the full limit width and a height in ratio. If that is too high, the height
    // is capped and the width follows: 128 x 256 within 48 x 40 would be 96 high, so it becomes 20
    // x 40. At 1024 x 8 the height of 0.5 is raised to the edit height, 21.
    const struct {
        int Width, Height;
        cFormat::Enum Format;
        cVec2 Field;
        const char *Why;
    } Rows[] = {
        {256, 128, cFormat::Rgb8, {64, 32}, "half as high as wide"},
        {64, 256, cFormat::Rgb8, {16, 64}, "the height capped, the width kept in ratio"},
        {1024, 8, cFormat::Rgb8, {64, 21}, "never thinner than an edit box"},
        {256, 128, cFormat::Rgba8, {48, 24}, "four channels take the image limit"},
        {128, 256, cFormat::Rgba8, {20, 40}, "and its height"},
        {0, 0, cFormat::Rgb8, {64, 64}, "no width: the limit size"},
    };
    int Id = 10;
    auto *s = new cImageSwatch(m_Form, &Id, nullptr, 80.0f, -10.0f, 0, true, true);
    ASSERT_NE(m_Form->AddChild(s), -1);
    for (const auto &r : Rows) {
        m_Stub.TextureSizes[Id] = {r.Width, r.Height};
        m_Stub.Formats[Id] = r.Format;
        Frame();
        EXPECT_EQ(s->m_Bounds.GetWidth(), r.Field.x) << r.Why;
        EXPECT_EQ(s->m_Bounds.GetHeight(), r.Field.y) << r.Why;
        EXPECT_EQ(s->RelBounds, s->BoxRelRect) << "no caption: the field alone";
        const cTheme::DrawArgs *a = Last(cTheme::Parts::ImageSwatch);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->TextureID, Id);
        // A new id for each row, so no size remembered for an earlier texture can answer.
        Id++;
    }
    Id = -1;
    Frame();
    EXPECT_EQ(s->m_Bounds.GetWidth(), 64.0f) << "no texture: the limit size";
    ASSERT_NE(Last(cTheme::Parts::ImageSwatch), nullptr);
    EXPECT_EQ(Last(cTheme::Parts::ImageSwatch)->TextureID, -1);
    EXPECT_FALSE(s->OnButtonDown(cInput::LeftButton));
}

TEST_F(SwatchTest, AChangedColourIsDrawnTheNextFrame) {
    float Colour[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    auto *s = new cColorSwatch(m_Form, Colour, "Tint", 80.0f, -10.0f, 0, true, true);
    ASSERT_NE(m_Form->AddChild(s), -1);
    Frame();
    const cTheme::DrawArgs *a = Last(cTheme::Parts::ColorSwatch);
    ASSERT_NE(a, nullptr);
    ExpectColour(a->Color, 1.0f, 0.0f, 0.0f, 1.0f);
    EXPECT_EQ(a->Rect.GetWidth(), m_Theme.ColorSwatch_Size.x);
    EXPECT_EQ(a->Rect.GetHeight(), m_Theme.ColorSwatch_Size.y);
    EXPECT_STREQ(a->Text.ToCharPtr(), "Tint");
    EXPECT_EQ(a->Rect2.Right, a->Rect.Left) << "the caption just left of the field";
    EXPECT_EQ(a->Rect2.Bottom, a->Rect.Bottom);
    EXPECT_EQ(a->Rect2.GetHeight(), a->Rect.GetHeight());

    Colour[1] = 0.5f;
    Frame();
    ExpectColour(Last(cTheme::Parts::ColorSwatch)->Color, 1.0f, 0.5f, 0.0f, 1.0f);
    // A colour written from outside is not an edit by the user and sends no message.
    EXPECT_TRUE(m_Messages.empty());
}
