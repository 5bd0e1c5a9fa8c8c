/*
 * Checks how cColor converts between float channels, a packed 32-bit word and # text. Table rows
 * cover rounding, clamping and malformed text, and a sweep then takes byte values through text,
 * colour and word to show that nothing is lost. The named colours are compared by their text, and
 * one of them is also read during static initialisation, so they have to be ready before this
 * file's own globals.
 */
#include "comms/core/cColor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

using comms::cColor;

namespace {

// Read during dynamic initialisation of this file: the named colours must already be set.
const unsigned int RedAtStartup = cColor::Red.ToDword();

} // namespace

TEST(cColor, ToDword) {
    // Red is the lowest byte and alpha the highest. Channels are clamped to 0..1, scaled by 255
    // and rounded: 0.5 gives 127.5 and so 0x80, and alpha 2.0 gives 0xFF. NaN becomes 0, while the
    // infinities clamp to 0xFF and 0.
    const struct {
        cColor c;
        unsigned int Packed;
    } Rows[] = {
        {cColor(1.0f, 0.5f, 0.0f, 2.0f), 0xFF0080FFu},
        {cColor(-0.2f, NAN, 0.001f, 1.0f), 0xFF000000u},
        {cColor(0.0f, 1.0f / 255.0f, 254.0f / 255.0f, 0.999f), 0xFFFE0100u},
        {cColor(0.00196f, 0.00197f, INFINITY, -INFINITY), 0x00FF0100u}, // 0.5/255 rounds up
        {cColor(), 0u},
    };
    for (const auto &Row : Rows) {
        EXPECT_EQ(Row.c.ToDword(), Row.Packed) << std::hex << Row.Packed;
    }
}

TEST(cColor, FromString) {
    // A leading # and eight digits are required, and text after them is ignored. Null, a missing #
    // or too few digits give all zeros, alpha included. A bad digit doesn't reject the text: z1
    // reads as 1.
    const struct {
        const char *Text;
        float r, g, b, a;
    } Rows[] = {
        {"#ff000080", 1, 0, 0, 0.50196f},
        {"#FF000080", 1, 0, 0, 0.50196f},
        {"#ff000080 and more", 1, 0, 0, 0.50196f},
        {"ff000080", 0, 0, 0, 0},
        {"#ff0000", 0, 0, 0, 0},
        {"", 0, 0, 0, 0},
        {nullptr, 0, 0, 0, 0},
        {"#zz0000ff", 0, 0, 0, 1},
        {"#0z000000", 0, 0, 0, 0},   // 'z' counts 0 within its pair
        {"#z1000000", 1 / 255.0f, 0, 0, 0},
    };
    for (const auto &Row : Rows) {
        const cColor c = cColor::FromString(Row.Text);
        // Gives the null row a readable label in the failure message.
        const char *Name = Row.Text ? Row.Text : "null";
        EXPECT_NEAR(c.r, Row.r, 1e-5f) << Name;
        EXPECT_NEAR(c.g, Row.g, 1e-5f) << Name;
        EXPECT_NEAR(c.b, Row.b, 1e-5f) << Name;
        EXPECT_NEAR(c.a, Row.a, 1e-5f) << Name;
    }
}

TEST(cColor, ToText) {
    // The integer overloads keep the low byte instead of clamping: 300 is 0x12C and prints as 2c,
    // -1 prints as ff and 256 as 00. The float channels in the last row are clamped, so 2.0 prints
    // as ff and -1.0 as 00.
    const struct {
        comms::cStr Got;
        const char *Expected;
    } Rows[] = {
        {cColor::Transparent.ToString(), "#ffffff00"},
        {cColor::Red.ToString(), "#ff0000ff"},
        {cColor::Red.ToWebColor(), "#ff0000"},
        {cColor::AliceBlue.ToWebColor(), "#f0f8ff"},
        {cColor::ToString(128, 255), "#808080ff"},
        {cColor::ToString(300, 0, 0, 0), "#2c000000"},
        {cColor::ToString(-1, 16, 15, 256), "#ff100f00"},
        {cColor(2.0f, -1.0f, 0.5f, NAN).ToString(), "#ff008000"},
    };
    for (const auto &Row : Rows) {
        EXPECT_STREQ(Row.Got.ToCharPtr(), Row.Expected);
    }
}

TEST(cColor, TextRoundTrips) {
    // Every byte in every channel: text -> colour -> text, and byte -> colour -> byte.
    for (int v = 0; v < 256; v++) {
        // One channel sweeps while the others stay fixed, so a swapped or shifted channel shows up
        // as a mismatch.
        const int Channels[4][4] = {{v, 0, 0, 255}, {0, v, 0, 255}, {0, 0, v, 255}, {255, 255, 255, v}};
        for (const auto &c : Channels) {
            const comms::cStr Text = cColor::ToString(c[0], c[1], c[2], c[3]);
            const cColor Color = cColor::FromString(Text.ToCharPtr());
            ASSERT_STREQ(Color.ToString().ToCharPtr(), Text.ToCharPtr());
            const unsigned int Packed = static_cast<unsigned int>(c[0] | c[1] << 8 | c[2] << 16 | c[3] << 24);
            ASSERT_EQ(Color.ToDword(), Packed);
        }
    }
    // Upper-case input comes back in lower case.
    EXPECT_STREQ(cColor::FromString("#AbCdEf01").ToString().ToCharPtr(), "#abcdef01");
}

TEST(cColor, NamedColors) {
    EXPECT_EQ(RedAtStartup, 0xFF0000FFu);
    // Green is full green here, the same as Lime; the half-strength shade that CSS calls green is
    // MidGreen.
    const struct {
        const cColor &c;
        const char *Text;
    } Rows[] = {
        {cColor::Zero, "#00000000"},
        {cColor::Transparent, "#ffffff00"},
        {cColor::Green, "#00ff00ff"},
        {cColor::Lime, "#00ff00ff"},
        {cColor::MidGreen, "#008000ff"},
        {cColor::DarkSeaGreen, "#8fbc8bff"},
        {cColor::AliceBlue, "#f0f8ffff"},
        {cColor::Black, "#000000ff"},
        {cColor::White, "#ffffffff"},
        {cColor::Gray, "#808080ff"},
        {cColor::DarkGray, "#a9a9a9ff"},
        {cColor::Maroon, "#800000ff"},
        {cColor::Purple, "#800080ff"},
        {cColor::Crimson, "#dc143cff"},
        {cColor::Indigo, "#4b0082ff"},
        {cColor::YellowGreen, "#9acd32ff"},
        {cColor::LightGoldenrodYellow, "#fafad2ff"},
    };
    for (const auto &Row : Rows) {
        EXPECT_STREQ(Row.c.ToString().ToCharPtr(), Row.Text);
    }
    // Channels are the floats nearest to multiples of 1/255.
    EXPECT_EQ(cColor::DarkSeaGreen.g, 188.0f / 255.0f);
    EXPECT_EQ(cColor::Red.r, 1.0f);
}
