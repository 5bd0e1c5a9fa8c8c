/*
 * Converts float colours to and from packed bytes, "#rrggbbaa" text and the shared-exponent RGBE
 * form, and defines the named colours. Text output runs from ToDword, which rounds each channel
 * with ToByte, to HexText, which spells the bytes out; FromString goes back through HexValue.
 * Packed values keep red in the lowest byte throughout, and HexText depends on that order. Only
 * the text and ToDword forms carry alpha: RGBE drops it, and FromRgbe sets it to 1.
 */
#include "comms/core/cColor.h"

#include "comms/core/cMath.h"

#include <cmath>
#include <cstring>

namespace comms {

namespace {

// Takes channels as 0 to 255. Dividing by 255 makes 0 and 255 exactly 0.0 and 1.0, and ToByte
// turns each value in between back into the same byte. It has to stay constexpr, because the
// constinit colours below are built with it.
constexpr cColor Rgba(int R, int G, int B, int A) {
    return cColor(static_cast<float>(R) / 255.0f, static_cast<float>(G) / 255.0f, static_cast<float>(B) / 255.0f,
                  static_cast<float>(A) / 255.0f);
}

unsigned int ToByte(float c) {
    // Both ends are settled before the cast, since converting a float outside the range of the
    // target type is undefined.
    if (c >= 1.0f) {
        return 255;
    }
    if (!(c > 0.0f)) { // also NaN
        return 0;
    }
    // Adding 0.5 makes the cast round to the nearest byte: 0.5 gives 127.5 + 0.5, so 128.
    return static_cast<unsigned int>(c * 255.0f + 0.5f);
}

// Takes both letter cases. Any other character counts as 0, so a malformed digit does not make
// FromString fail.
int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return 0;
}

// "#" and two lowercase hexadecimal digits for each of the first Channels bytes of Packed,
// lowest byte first.
cStr HexText(unsigned int Packed, int Channels) {
    static const char Digits[] = "0123456789abcdef";
    // Room for '#', eight digits and the closing 0, so Channels may be at most 4.
    char Text[10];
    Text[0] = '#';
    for (int i = 0; i < Channels; i++) {
        const unsigned int Byte = (Packed >> (8 * i)) & 0xFF;
        // The high half of the byte comes first, as in written hexadecimal: 10 becomes "0a".
        Text[1 + 2 * i] = Digits[Byte >> 4];
        Text[2 + 2 * i] = Digits[Byte & 15];
    }
    Text[1 + 2 * Channels] = 0;
    return cStr(Text);
}

} // namespace

// Opaque red packs to 0xff0000ff, with alpha in the top byte and red in the bottom one. ToByte
// answers an unsigned value, so shifting an alpha of 255 up by 24 stays within the type. Channels
// outside 0 to 1 are clamped.
unsigned int cColor::ToDword() const { return ToByte(r) | ToByte(g) << 8 | ToByte(b) << 16 | ToByte(a) << 24; }

cColor cColor::FromString(const char *Text) {
    // Eight digits are required, so the six-digit form from ToWebColor is answered with cColor()
    // too. Characters after the ninth are ignored. The null test has to come before the others,
    // which read the text.
    if (Text == nullptr || Text[0] != '#' || std::strlen(Text) < 9) {
        return cColor();
    }
    constexpr float Scale = 1.0f / 255.0f;
    float Channel[4];
    for (int i = 0; i < 4; i++) {
        // The digits of channel i stand at 1 + 2i and 2 + 2i. In "#ff8000ff" the second pair,
        // "80", gives 8 * 16 + 0 = 128, a green of about 0.502.
        const int Byte = HexValue(Text[1 + 2 * i]) * 16 + HexValue(Text[2 + 2 * i]);
        Channel[i] = static_cast<float>(Byte) * Scale;
    }
    return cColor(Channel[0], Channel[1], Channel[2], Channel[3]);
}

cStr cColor::ToString() const { return HexText(ToDword(), 4); }

cStr cColor::ToString(int R, int G, int B, int A) {
    // Keeps the low eight bits of each number instead of clamping as ToDword does: 256 becomes 0
    // and -1 becomes 255. Callers have to pass 0 to 255 to get the colour they mean.
    const unsigned int Packed = (static_cast<unsigned int>(R) & 0xFF) | (static_cast<unsigned int>(G) & 0xFF) << 8 |
                                (static_cast<unsigned int>(B) & 0xFF) << 16 |
                                (static_cast<unsigned int>(A) & 0xFF) << 24;
    return HexText(Packed, 4);
}

cStr cColor::ToString(int Grey, int A) { return ToString(Grey, Grey, Grey, A); }

// Three channels leave out the top byte, so two colours that differ in alpha alone give the same
// text.
cStr cColor::ToWebColor() const { return HexText(ToDword(), 3); }

// constinit has these values computed at compile time, so initialisers of other static objects can
// read them whatever the order of initialisation. A colour whose value needed run-time code would
// not compile here.
constinit const cColor cColor::Zero = Rgba(0, 0, 0, 0);
// White with no alpha, where Zero is black with no alpha. The difference shows when channels are
// interpolated: from here to White alpha alone changes, while from Zero the colour passes through
// greys.
constinit const cColor cColor::Transparent = Rgba(255, 255, 255, 0);
constinit const cColor cColor::AliceBlue = Rgba(240, 248, 255, 255);
constinit const cColor cColor::AntiqueWhite = Rgba(250, 235, 215, 255);
constinit const cColor cColor::Aqua = Rgba(0, 255, 255, 255);
constinit const cColor cColor::Aquamarine = Rgba(127, 255, 212, 255);
constinit const cColor cColor::Azure = Rgba(240, 255, 255, 255);
constinit const cColor cColor::Beige = Rgba(245, 245, 220, 255);
constinit const cColor cColor::Bisque = Rgba(255, 228, 196, 255);
constinit const cColor cColor::Black = Rgba(0, 0, 0, 255);
constinit const cColor cColor::BlanchedAlmond = Rgba(255, 235, 205, 255);
constinit const cColor cColor::Blue = Rgba(0, 0, 255, 255);
constinit const cColor cColor::BlueViolet = Rgba(138, 43, 226, 255);
constinit const cColor cColor::Brown = Rgba(165, 42, 42, 255);
constinit const cColor cColor::BurlyWood = Rgba(222, 184, 135, 255);
constinit const cColor cColor::CadetBlue = Rgba(95, 158, 160, 255);
constinit const cColor cColor::Chartreuse = Rgba(127, 255, 0, 255);
constinit const cColor cColor::Chocolate = Rgba(210, 105, 30, 255);
constinit const cColor cColor::Coral = Rgba(255, 127, 80, 255);
// As text this is "#6495edff" from ToString and "#6495ed" from ToWebColor.
constinit const cColor cColor::CornflowerBlue = Rgba(100, 149, 237, 255);
constinit const cColor cColor::Cornsilk = Rgba(255, 248, 220, 255);
constinit const cColor cColor::Crimson = Rgba(220, 20, 60, 255);
// The same value as Aqua; Magenta and Fuchsia are such a pair as well.
constinit const cColor cColor::Cyan = Rgba(0, 255, 255, 255);
constinit const cColor cColor::DarkBlue = Rgba(0, 0, 139, 255);
constinit const cColor cColor::DarkCyan = Rgba(0, 139, 139, 255);
constinit const cColor cColor::DarkGoldenrod = Rgba(184, 134, 11, 255);
// Lighter than Gray (128) in spite of the name. From dark to light the greys run DimGray 105, Gray
// 128, DarkGray 169, Silver 192, LightGray 211, Gainsboro 220, WhiteSmoke 245.
constinit const cColor cColor::DarkGray = Rgba(169, 169, 169, 255);
constinit const cColor cColor::DarkGreen = Rgba(0, 100, 0, 255);
constinit const cColor cColor::DarkKhaki = Rgba(189, 183, 107, 255);
constinit const cColor cColor::DarkMagenta = Rgba(139, 0, 139, 255);
constinit const cColor cColor::DarkOliveGreen = Rgba(85, 107, 47, 255);
constinit const cColor cColor::DarkOrange = Rgba(255, 140, 0, 255);
constinit const cColor cColor::DarkOrchid = Rgba(153, 50, 204, 255);
constinit const cColor cColor::DarkRed = Rgba(139, 0, 0, 255);
constinit const cColor cColor::DarkSalmon = Rgba(233, 150, 122, 255);
constinit const cColor cColor::DarkSeaGreen = Rgba(143, 188, 139, 255);
constinit const cColor cColor::DarkSlateBlue = Rgba(72, 61, 139, 255);
constinit const cColor cColor::DarkSlateGray = Rgba(47, 79, 79, 255);
constinit const cColor cColor::DarkTurquoise = Rgba(0, 206, 209, 255);
constinit const cColor cColor::DarkViolet = Rgba(148, 0, 211, 255);
constinit const cColor cColor::DeepPink = Rgba(255, 20, 147, 255);
constinit const cColor cColor::DeepSkyBlue = Rgba(0, 191, 255, 255);
constinit const cColor cColor::DimGray = Rgba(105, 105, 105, 255);
constinit const cColor cColor::DodgerBlue = Rgba(30, 144, 255, 255);
constinit const cColor cColor::Firebrick = Rgba(178, 34, 34, 255);
constinit const cColor cColor::FloralWhite = Rgba(255, 250, 240, 255);
constinit const cColor cColor::ForestGreen = Rgba(34, 139, 34, 255);
constinit const cColor cColor::Fuchsia = Rgba(255, 0, 255, 255);
constinit const cColor cColor::Gainsboro = Rgba(220, 220, 220, 255);
constinit const cColor cColor::GhostWhite = Rgba(248, 248, 255, 255);
constinit const cColor cColor::Gold = Rgba(255, 215, 0, 255);
constinit const cColor cColor::Goldenrod = Rgba(218, 165, 32, 255);
constinit const cColor cColor::Gray = Rgba(128, 128, 128, 255);
// Full green, the same value as Lime. The CSS colour called green is the darker (0, 128, 0), which
// is MidGreen here, so names taken from style sheets need care.
constinit const cColor cColor::Green = Rgba(0, 255, 0, 255);
constinit const cColor cColor::MidGreen = Rgba(0, 128, 0, 255);
constinit const cColor cColor::GreenYellow = Rgba(173, 255, 47, 255);
constinit const cColor cColor::Honeydew = Rgba(240, 255, 240, 255);
constinit const cColor cColor::HotPink = Rgba(255, 105, 180, 255);
constinit const cColor cColor::IndianRed = Rgba(205, 92, 92, 255);
constinit const cColor cColor::Indigo = Rgba(75, 0, 130, 255);
constinit const cColor cColor::Ivory = Rgba(255, 255, 240, 255);
constinit const cColor cColor::Khaki = Rgba(240, 230, 140, 255);
constinit const cColor cColor::Lavender = Rgba(230, 230, 250, 255);
constinit const cColor cColor::LavenderBlush = Rgba(255, 240, 245, 255);
constinit const cColor cColor::LawnGreen = Rgba(124, 252, 0, 255);
constinit const cColor cColor::LemonChiffon = Rgba(255, 250, 205, 255);
constinit const cColor cColor::LightBlue = Rgba(173, 216, 230, 255);
constinit const cColor cColor::LightCoral = Rgba(240, 128, 128, 255);
constinit const cColor cColor::LightCyan = Rgba(224, 255, 255, 255);
constinit const cColor cColor::LightGoldenrodYellow = Rgba(250, 250, 210, 255);
constinit const cColor cColor::LightGray = Rgba(211, 211, 211, 255);
constinit const cColor cColor::LightGreen = Rgba(144, 238, 144, 255);
constinit const cColor cColor::LightPink = Rgba(255, 182, 193, 255);
constinit const cColor cColor::LightSalmon = Rgba(255, 160, 122, 255);
constinit const cColor cColor::LightSeaGreen = Rgba(32, 178, 170, 255);
constinit const cColor cColor::LightSkyBlue = Rgba(135, 206, 250, 255);
constinit const cColor cColor::LightSlateGray = Rgba(119, 136, 153, 255);
constinit const cColor cColor::LightSteelBlue = Rgba(176, 196, 222, 255);
constinit const cColor cColor::LightYellow = Rgba(255, 255, 224, 255);
constinit const cColor cColor::Lime = Rgba(0, 255, 0, 255);
constinit const cColor cColor::LimeGreen = Rgba(50, 205, 50, 255);
constinit const cColor cColor::Linen = Rgba(250, 240, 230, 255);
constinit const cColor cColor::Magenta = Rgba(255, 0, 255, 255);
// Red at 128, a little darker than DarkRed at 139; Navy and DarkBlue differ in the same way in
// blue.
constinit const cColor cColor::Maroon = Rgba(128, 0, 0, 255);
constinit const cColor cColor::MediumAquamarine = Rgba(102, 205, 170, 255);
constinit const cColor cColor::MediumBlue = Rgba(0, 0, 205, 255);
constinit const cColor cColor::MediumOrchid = Rgba(186, 85, 211, 255);
constinit const cColor cColor::MediumPurple = Rgba(147, 112, 219, 255);
constinit const cColor cColor::MediumSeaGreen = Rgba(60, 179, 113, 255);
constinit const cColor cColor::MediumSlateBlue = Rgba(123, 104, 238, 255);
constinit const cColor cColor::MediumSpringGreen = Rgba(0, 250, 154, 255);
constinit const cColor cColor::MediumTurquoise = Rgba(72, 209, 204, 255);
constinit const cColor cColor::MediumVioletRed = Rgba(199, 21, 133, 255);
constinit const cColor cColor::MidnightBlue = Rgba(25, 25, 112, 255);
constinit const cColor cColor::MintCream = Rgba(245, 255, 250, 255);
constinit const cColor cColor::MistyRose = Rgba(255, 228, 225, 255);
constinit const cColor cColor::Moccasin = Rgba(255, 228, 181, 255);
constinit const cColor cColor::NavajoWhite = Rgba(255, 222, 173, 255);
constinit const cColor cColor::Navy = Rgba(0, 0, 128, 255);
constinit const cColor cColor::OldLace = Rgba(253, 245, 230, 255);
constinit const cColor cColor::Olive = Rgba(128, 128, 0, 255);
constinit const cColor cColor::OliveDrab = Rgba(107, 142, 35, 255);
constinit const cColor cColor::Orange = Rgba(255, 165, 0, 255);
constinit const cColor cColor::OrangeRed = Rgba(255, 69, 0, 255);
constinit const cColor cColor::Orchid = Rgba(218, 112, 214, 255);
constinit const cColor cColor::PaleGoldenrod = Rgba(238, 232, 170, 255);
constinit const cColor cColor::PaleGreen = Rgba(152, 251, 152, 255);
constinit const cColor cColor::PaleTurquoise = Rgba(175, 238, 238, 255);
constinit const cColor cColor::PaleVioletRed = Rgba(219, 112, 147, 255);
constinit const cColor cColor::PapayaWhip = Rgba(255, 239, 213, 255);
constinit const cColor cColor::PeachPuff = Rgba(255, 218, 185, 255);
constinit const cColor cColor::Peru = Rgba(205, 133, 63, 255);
constinit const cColor cColor::Pink = Rgba(255, 192, 203, 255);
constinit const cColor cColor::Plum = Rgba(221, 160, 221, 255);
constinit const cColor cColor::PowderBlue = Rgba(176, 224, 230, 255);
constinit const cColor cColor::Purple = Rgba(128, 0, 128, 255);
constinit const cColor cColor::Red = Rgba(255, 0, 0, 255);
constinit const cColor cColor::RosyBrown = Rgba(188, 143, 143, 255);
constinit const cColor cColor::RoyalBlue = Rgba(65, 105, 225, 255);
constinit const cColor cColor::SaddleBrown = Rgba(139, 69, 19, 255);
constinit const cColor cColor::Salmon = Rgba(250, 128, 114, 255);
constinit const cColor cColor::SandyBrown = Rgba(244, 164, 96, 255);
constinit const cColor cColor::SeaGreen = Rgba(46, 139, 87, 255);
constinit const cColor cColor::SeaShell = Rgba(255, 245, 238, 255);
constinit const cColor cColor::Sienna = Rgba(160, 82, 45, 255);
constinit const cColor cColor::Silver = Rgba(192, 192, 192, 255);
constinit const cColor cColor::SkyBlue = Rgba(135, 206, 235, 255);
constinit const cColor cColor::SlateBlue = Rgba(106, 90, 205, 255);
constinit const cColor cColor::SlateGray = Rgba(112, 128, 144, 255);
constinit const cColor cColor::Snow = Rgba(255, 250, 250, 255);
constinit const cColor cColor::SpringGreen = Rgba(0, 255, 127, 255);
constinit const cColor cColor::SteelBlue = Rgba(70, 130, 180, 255);
constinit const cColor cColor::Tan = Rgba(210, 180, 140, 255);
constinit const cColor cColor::Teal = Rgba(0, 128, 128, 255);
constinit const cColor cColor::Thistle = Rgba(216, 191, 216, 255);
constinit const cColor cColor::Tomato = Rgba(255, 99, 71, 255);
constinit const cColor cColor::Turquoise = Rgba(64, 224, 208, 255);
constinit const cColor cColor::Violet = Rgba(238, 130, 238, 255);
constinit const cColor cColor::Wheat = Rgba(245, 222, 179, 255);
constinit const cColor cColor::White = Rgba(255, 255, 255, 255);
constinit const cColor cColor::WhiteSmoke = Rgba(245, 245, 245, 255);
constinit const cColor cColor::Yellow = Rgba(255, 255, 0, 255);
constinit const cColor cColor::YellowGreen = Rgba(154, 205, 50, 255);

// Expects four bytes: red, green, blue and a shared exponent. An exponent of 0 marks black
// whatever the other bytes hold, so it is answered before any scaling.
cColor cColor::FromRgbe(const unsigned char *Rgbe) {
    if (Rgbe[3] == 0) {
        return cColor(0.0f, 0.0f, 0.0f, 1.0f);
    }
    // The exponent is stored with 128 added, and another 8 turns the bytes into fractions of 256.
    // For (128, 64, 0, 129) the factor is 2^-7, which gives 1.0, 0.5 and 0.
    const float f = std::ldexp(1.0f, Rgbe[3] - 136);
    return cColor(Rgbe[0] * f, Rgbe[1] * f, Rgbe[2] * f, 1.0f);
}

// Scales the three channels by one power of two, chosen so that the largest lands in the upper
// half of a byte. Small channels beside a large one therefore lose precision or become 0. The
// result has red lowest and the exponent on top, so on a little-endian machine its bytes in memory
// are in the order FromRgbe reads.
unsigned int cColor::ToRgbe() const {
    // Infinity would make the scale below NaN, so it is replaced by the largest float. NaN passes
    // through here, is skipped by fmax when another channel is a number, and ends as 0 in Byte.
    const auto Finite = [](float v) { return v > cMath::FloatMaxValue ? cMath::FloatMaxValue : v; };
    const float R = Finite(r), G = Finite(g), B = Finite(b);
    const float m = std::fmax(R, std::fmax(G, B));
    // Written as a negation so that a NaN maximum also ends here. Zero, negative and tiny colours
    // become 0, which FromRgbe reads as black. At this limit the stored exponent is still 22, so a
    // colour that passes does not get the 0 reserved for black.
    if (!(m >= 1e-32f)) {
        return 0;
    }
    int e;
    const float Mantissa = std::frexp(m, &e);
    // frexp gives a mantissa from 0.5 up to but not including 1, so s works out as 256 / 2^e. For
    // a maximum of 1.0 the mantissa is 0.5 and e is 1: s is 128, and a channel of 0.5 is stored as
    // 64.
    const float s = Mantissa * 256.0f / m;
    const auto Byte = [s](float v) {
        // Negative channels have no form in these bytes and become 0. The fraction is cut off, not
        // rounded, and the cap keeps a value near 256 from spilling into the next channel.
        const float x = v > 0.0f ? s * v : 0.0f;
        return x >= 255.0f ? 255u : static_cast<unsigned int>(x);
    };
    // The largest floats have e = 128, which would make 256; shifted up by 24 that would leave an
    // exponent of 0, and the brightest colours would read back as black.
    const unsigned int E = e + 128 > 255 ? 255u : static_cast<unsigned int>(e + 128);
    return Byte(R) | Byte(G) << 8 | Byte(B) << 16 | E << 24;
}

} // namespace comms
