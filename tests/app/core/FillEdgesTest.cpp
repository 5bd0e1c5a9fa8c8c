/*
 * Checks three fills that grow set colours into the marker texels around them, and the decision
 * that may ask the user before a fill of many passes. The fixture points the global hooks at
 * static recorders, so a test can set the answers beforehand and count the questions afterwards.
 * Checks shared by the fills walk a table of variants that hands results back as bit patterns; the
 * option, batch and mean tests call the 32-bit code directly. The last test compares a filled map
 * with its source through ImageMagick and is skipped where that is not installed.
 */
#include "app/core/FillEdges.h"

#include "app/core/Utils.h"
#include "comms/core/cCoreHooks.h"
#include "comms/image/cImage.h"
#include "comms/image/cImageCodecs.h"
#include "comms/image/cImageIO.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

const unsigned int Empty32 = 0;
const unsigned short Empty16 = 0xFFFF;
// All bits set is a NaN, which compares unequal even to itself, so float texels are compared
// through their bit patterns throughout.
const float EmptyF = std::bit_cast<float>(0xFFFFFFFFu);

// Records the message boxes and option reads of the large-fill decision.
struct Calls {
    // Static because the hooks are plain function pointers with no room for an object. The values
    // therefore outlive a test, and SetUp has to reset them.
    static int Boxes, OptionReads, Answer, Mode, Width, Style;
    static std::string Text, Caption;
    static std::vector<std::string> Lines;
    static int Box(const char *t, const char *c, int s) {
        Boxes++;
        Text = t;
        Caption = c;
        Style = s;
        return Answer;
    }
    // The comma operator counts the read before handing back the value, which lets a test tell a
    // fill that never looked at the options from one that did.
    static int GetMode() { return OptionReads++, Mode; }
    static int GetWidth() { return OptionReads++, Width; }
    static void Log(comms::cLogLevel, const char *t) { Lines.push_back(t); }
};
int Calls::Boxes, Calls::OptionReads, Calls::Answer, Calls::Mode, Calls::Width, Calls::Style;
std::string Calls::Text, Calls::Caption;
std::vector<std::string> Calls::Lines;

// Saves the global hooks and options, installs the recorders and puts the saved pointers back
// afterwards, so other tests in the same process see the originals.
class Fill : public testing::Test {
protected:
    void SetUp() override {
        Box = comms::cCoreHooks::ShowMessageBox;
        LogLine = comms::cCoreHooks::LogLine;
        Mode = FillEdgesOptions::FillBordersMode;
        Width = FillEdgesOptions::BorderEdgesWidth;
        comms::cCoreHooks::ShowMessageBox = Calls::Box;
        comms::cCoreHooks::LogLine = Calls::Log;
        FillEdgesOptions::FillBordersMode = Calls::GetMode;
        FillEdgesOptions::BorderEdgesWidth = Calls::GetWidth;
        Calls::Boxes = Calls::OptionReads = Calls::Style = 0;
        Calls::Answer = 8;
        // Mode 1 fills without a question, so a test that sets nothing may run many passes and get
        // the 64 of the width option.
        Calls::Mode = 1;
        Calls::Width = 64;
        Calls::Lines.clear();
        UseFillEdges = false;
        AutoUseFillPrevResult = 0;
    }
    void TearDown() override {
        comms::cCoreHooks::ShowMessageBox = Box;
        comms::cCoreHooks::LogLine = LogLine;
        FillEdgesOptions::FillBordersMode = Mode;
        FillEdgesOptions::BorderEdgesWidth = Width;
        // A batch left open here would let a later fill reuse an old answer instead of asking.
        AutoUseFillPrevResult = 0;
    }
    int (*Box)(const char *, const char *, int);
    void (*LogLine)(comms::cLogLevel, const char *);
    int (*Mode)();
    int (*Width)();
};

// Colour spreads through edge neighbours, so the number of rings needed to reach a texel is this
// distance and not the straight-line one.
int CityBlock(int x0, int y0, int x1, int y1) { return std::abs(x0 - x1) + std::abs(y0 - y1); }

template <class T> std::vector<T> Image(int P, int H, T Marker) { return std::vector<T>(size_t(P) * H, Marker); }

// The three fills behind one call shape: an image of P texels per row holding Marker
// except c at (cx, cy).
struct Variant {
    const char *Name;
    // Kept as bit patterns so that one integer comparison serves the 32-bit, 16-bit and float
    // images.
    uint32_t Marker, Color, Final;
    // Fills and answers the texels' bit patterns.
    std::vector<uint32_t> (*Run)(int W, int H, int P, int cx, int cy, int Passes, uint32_t Final);
};

// Floats are reinterpreted, not converted: a conversion would lose the NaN pattern of the marker.
// The integer types simply widen.
template <class T> std::vector<uint32_t> Bits(const std::vector<T> &v) {
    std::vector<uint32_t> b(v.size());
    for (size_t i = 0; i < v.size(); i++) {
        if constexpr (std::is_same_v<T, float>) {
            b[i] = std::bit_cast<uint32_t>(v[i]);
        } else {
            b[i] = v[i];
        }
    }
    return b;
}

const Variant Variants[] = {
    {"FillEdges", Empty32, 0x80C04020u, 0,
     [](int W, int H, int P, int cx, int cy, int Passes, uint32_t Final) {
         auto Img = Image<unsigned int>(P, H, Empty32);
         Img[size_t(cy) * P + cx] = 0x80C04020u;
         // The pitch is passed in bytes, hence P times the texel size: 4 here and for floats, 2
         // for the 16-bit fill.
         FillEdges(Img.data(), W, H, P * 4, Empty32, Passes, Final);
         return Bits(Img);
     }},
    {"FillEdges16", Empty16, 0x1234u, 0,
     [](int W, int H, int P, int cx, int cy, int Passes, uint32_t Final) {
         auto Img = Image<unsigned short>(P, H, Empty16);
         Img[size_t(cy) * P + cx] = 0x1234;
         FillEdges16(Img.data(), W, H, P * 2, Empty16, Passes, static_cast<unsigned short>(Final));
         return Bits(Img);
     }},
    {"FillEdgesF", 0xFFFFFFFFu, std::bit_cast<uint32_t>(0.25f), 0,
     [](int W, int H, int P, int cx, int cy, int Passes, uint32_t) {
         auto Img = Image<float>(P, H, EmptyF);
         Img[size_t(cy) * P + cx] = 0.25f;
         // This fill takes no final value, so the argument of the common call shape is dropped.
         FillEdgesF(Img.data(), W, H, P * 4, Passes);
         return Bits(Img);
     }},
};

// What an unfilled texel holds after the fill: FillEdgesF always turns markers into 0.0.
uint32_t Leftover(const Variant &v, uint32_t Final) {
    // A final value of 0 means no replacement, so the two integer fills then keep their marker.
    return std::string(v.Name) == "FillEdgesF" ? 0u : Final != 0 ? Final : v.Marker;
}

// The fill does one ring more than the passes asked for: with n = 0 the four edge neighbours are
// already coloured. At n = 10 the diamond reaches 11 texels from (20, 18) and still ends inside
// the 41 x 37 image, so the border rule of the mean fill plays no part.
TEST_F(Fill, OneTexelGrowsIntoADiamondOfNPlusOneRings) {
    const int W = 41, H = 37, cx = 20, cy = 18;
    for (const Variant &v : Variants) {
        for (int n = 0; n <= 10; n++) {
            const auto Img = v.Run(W, H, W, cx, cy, n, 0);
            for (int y = 0; y < H; y++) {
                for (int x = 0; x < W; x++) {
                    const uint32_t Want = CityBlock(x, y, cx, cy) <= n + 1 ? v.Color : Leftover(v, 0);
                    ASSERT_EQ(Img[size_t(y) * W + x], Want) << v.Name << " n " << n << " at " << x << ", " << y;
                }
            }
        }
    }
}

// The farthest corner is 3 + 2 = 5 steps from the centre and 10 passes reach well past it, so a
// border texel without the colour was left out by rule and not for want of passes. The final value
// fits in 16 bits so that all variants can hold it.
TEST_F(Fill, OnlyTheMeanFillLeavesTheBorderToTheFinalValue) {
    const int W = 7, H = 5;
    const uint32_t Final = 0x5A5A;
    for (const Variant &v : Variants) {
        const auto Img = v.Run(W, H, W, 3, 2, 10, Final);
        const bool Mean = std::string(v.Name) == "FillEdges";
        for (int y = 0; y < H; y++) {
            for (int x = 0; x < W; x++) {
                const bool Border = x == 0 || y == 0 || x == W - 1 || y == H - 1;
                const uint32_t Want = Mean && Border ? Final : v.Color;
                EXPECT_EQ(Img[size_t(y) * W + x], Want) << v.Name << " at " << x << ", " << y;
            }
        }
    }
}

TEST_F(Fill, AnEmptyImageGetsOnlyTheFinalReplacement) {
    for (const Variant &v : Variants) {
        for (uint32_t Final : {0u, 0x77u}) {
            // A colour outside the image: the run puts it at (0, 0), which we then clear.
            auto Img = v.Run(5, 4, 5, 0, 0, 3, Final);
            Img[0] = Leftover(v, Final);
            for (uint32_t t : Img) {
                ASSERT_EQ(t, Leftover(v, Final)) << v.Name << " final " << Final;
            }
        }
    }
}

TEST_F(Fill, AnEmptyImageStaysEmpty) {
    // A marker of 9 shows that the caller chooses which value counts as empty.
    std::vector<unsigned int> Img(20, 9);
    FillEdges(Img.data(), 5, 4, 20, 9, 3, 0);
    EXPECT_EQ(Img, std::vector<unsigned int>(20, 9));
    std::vector<float> F(20, EmptyF);
    FillEdgesF(F.data(), 5, 4, 20, 3);
    // The float fill differs here: its markers become 0.0 even when there is no colour to spread.
    EXPECT_EQ(Bits(F), std::vector<uint32_t>(20, 0u));
}

// Emptiness is decided by the exact bit pattern and not by being a NaN. The centre, index 12, must
// therefore spread like any colour, and with 0 passes it reaches its four edge neighbours with its
// bits unchanged.
TEST_F(Fill, ANaNOfAnotherBitPatternIsNotEmpty) {
    const float OtherNaN = std::bit_cast<float>(0x7FC00001u);
    std::vector<float> Img(25, EmptyF);
    Img[12] = OtherNaN;
    FillEdgesF(Img.data(), 5, 5, 20, 0);
    for (int i : {7, 11, 13, 17}) {
        EXPECT_EQ(std::bit_cast<uint32_t>(Img[i]), 0x7FC00001u) << i;
    }
    float f = EmptyF;
    EXPECT_TRUE(badv(f));
    EXPECT_FALSE(badv(Img[12]));
}

TEST_F(Fill, AWiderPitchIsHonouredAndTheTexelsPastTheRowUntouched) {
    const int W = 9, H = 9, P = 13;
    for (const Variant &v : Variants) {
        const auto Img = v.Run(W, H, P, 4, 4, 2, 0x66);
        for (int y = 0; y < H; y++) {
            for (int x = 0; x < P; x++) {
                // Columns 9 to 12 lie between the row's end and the next row. They must keep the
                // marker and not even take the final value. Two passes give three rings, which
                // stay off the border of the 9 x 9 area.
                const uint32_t Want =
                    x >= W ? v.Marker : CityBlock(x, y, 4, 4) <= 3 ? v.Color : Leftover(v, 0x66);
                ASSERT_EQ(Img[size_t(y) * P + x], Want) << v.Name << " at " << x << ", " << y;
            }
        }
    }
}

// Position 39000 does not fit a signed 16-bit number, so a narrowed coordinate would put the
// colour elsewhere. Both axes are tried.
TEST_F(Fill, SidesBeyondSixteenBitPositionsFillAtTheRightPlaces) {
    struct {
        int W, H, cx, cy;
    } const Shapes[] = {{40000, 3, 39000, 1}, {3, 40000, 1, 39000}};
    for (const auto &s : Shapes) {
        for (const Variant &v : Variants) {
            const auto Img = v.Run(s.W, s.H, s.W, s.cx, s.cy, 4, 0);
            const bool Mean = std::string(v.Name) == "FillEdges";
            size_t Filled = 0;
            for (int y = 0; y < s.H; y++) {
                for (int x = 0; x < s.W; x++) {
                    const bool Border = x == 0 || y == 0 || x == s.W - 1 || y == s.H - 1;
                    const bool In = CityBlock(x, y, s.cx, s.cy) <= 5 && !(Mean && Border);
                    const uint32_t t = Img[size_t(y) * s.W + x];
                    Filled += t == v.Color;
                    ASSERT_EQ(t, In ? v.Color : Leftover(v, 0)) << v.Name << " at " << x << ", " << y;
                }
            }
            // Four passes give five rings. The seed's own line holds 2 * 5 + 1 = 11 texels, and
            // the lines on either side, one step away, hold 2 * 4 + 1 = 9 each. Those two lines
            // are border, so the mean fill leaves them out.
            EXPECT_EQ(Filled, Mean ? 11u : 11u + 2 * 9) << v.Name;
        }
    }
}

TEST_F(Fill, ImagesTheSizesCannotDescribeAreLeftAlone) {
    struct {
        int W, H, Pitch;
        const char *Why;
    } const Rows[] = {
        {0, 4, 16, "no columns"},
        {4, -1, 16, "negative height"},
        {4, 4, 12, "pitch below the row"},
        {4, 4, 18, "pitch not a multiple of the texel"},
        {4, 4, 0, "no pitch"},
    };
    for (const auto &r : Rows) {
        std::vector<unsigned int> A(64, Empty32);
        // One set texel gives the fill something to spread, so an image that was not refused would
        // show it.
        A[5] = 0x01020304;
        const auto A0 = A;
        std::vector<float> F(64, EmptyF);
        F[5] = 1.0f;
        const auto F0 = Bits(F);
        std::vector<unsigned short> S(64, Empty16);
        S[5] = 3;
        const auto S0 = S;
        Calls::Lines.clear();
        FillEdges(A.data(), r.W, r.H, r.Pitch, Empty32, 3, 0x99);
        FillEdgesF(F.data(), r.W, r.H, r.Pitch, 3);
        // Halving the pitch keeps the reason for refusal with 2-byte texels: 12 becomes 6, below
        // the 8 bytes of a row, and 18 becomes 9, which is odd.
        FillEdges16(S.data(), r.W, r.H, r.Pitch / 2, Empty16, 3, 0x99);
        EXPECT_EQ(A, A0) << r.Why;
        EXPECT_EQ(Bits(F), F0) << r.Why;
        // Each of the three calls reports its refusal with one log line.
        EXPECT_EQ(Calls::Lines.size(), 3u) << r.Why;
        EXPECT_EQ(S, S0) << r.Why;
    }
    // The lines are not cleared after the last row, so its three and this one make four.
    FillEdges(nullptr, 4, 4, 16, 0, 3, 1);
    EXPECT_EQ(Calls::Lines.size(), 4u) << "no texels";
}

TEST_F(Fill, ASnapshotThatCannotBeAllocatedLeavesTheImageAlone) {
    // 31 x 33 texels: the only block of 4092 bytes is the snapshot.
    std::vector<unsigned int> Img(31 * 33, Empty32);
    Img[500] = 0xFF00FF00;
    const auto Before = Img;
    auto *Heap = ExSystemHeap::Malloc;
    auto *SaveOnCrash = comms::cCoreHooks::SaveOnCrash;
    // Replaced for the duration of the forced failure, so that running out of memory here cannot
    // start the real crash save.
    comms::cCoreHooks::SaveOnCrash = [] {};
    ExResetForTests();
    // Other sizes still go to the system allocator, so the snapshot is what fails. The lambda
    // captures nothing, as it must to become a plain function pointer.
    ExSystemHeap::Malloc = [](std::size_t Size) { return Size == 31 * 33 * 4 ? nullptr : std::malloc(Size); };
    FillEdges(Img.data(), 31, 33, 31 * 4, Empty32, 3, 0x11);
    ExSystemHeap::Malloc = Heap;
    ExResetForTests();
    comms::cCoreHooks::SaveOnCrash = SaveOnCrash;
    // The final value 0x11 must be missing too: a fill without its snapshot stops before it
    // replaces markers.
    EXPECT_EQ(Img, Before);
    bool Logged = false;
    for (const auto &l : Calls::Lines) {
        Logged |= l.find("FillEdges") != std::string::npos;
    }
    EXPECT_TRUE(Logged);
}

TEST_F(Fill, TheMeanWeighsEdgeNeighboursOneAndDiagonalsPointSix) {
    // 3 x 3 around the centre (index 4); P = 3.
    struct {
        unsigned int Around[9];
        unsigned int Want;
        const char *Why;
    } const Rows[] = {
        {{0, 0, 0, 0, 7, 1, 0, 0, 0}, 1, "one edge neighbour"},
        {{0, 0, 0, 0, 7, 0xA0A0A0A0u, 0, 0, 0xFFFFFFFFu}, 0xC4C4C4C4u, "(160 + 0.6 * 255) / 1.6 = 195.6"},
        {{0, 0, 0, 0, 7, 0, 0, 0, 0}, 7, "no neighbour: the texel's own value"},
        {{0x10, 0x20, 0x10, 0x20, 0, 0x20, 0x10, 0x20, 0x10}, 0x1A, "(4 * 32 + 2.4 * 16) / 6.4 = 26"},
    };
    for (const auto &r : Rows) {
        unsigned int Block[9];
        std::memcpy(Block, r.Around, sizeof(Block));
        // The pointer goes to the middle of the block because the neighbours are read on both
        // sides of it, 3 texels per row apart.
        EXPECT_EQ(GetAvCL(Block + 4, 3, 0), r.Want) << r.Why;
    }
}

// More than 10 passes make a fill large. Mode 2 then refuses, mode 0 asks, where 8 is Yes and 4 is
// No, and the other modes tried fill. A large fill that goes ahead takes its passes from the width
// option, so 3 gives 4 rings whatever the caller passed. That second option is read after consent,
// hence one read for a refusal and two for a fill.
TEST_F(Fill, LargeFillsFollowTheOptionsAndTheUsersAnswer) {
    Calls::Width = 3;
    struct {
        int Passes, Mode, Answer;
        bool UseBefore;
        int WantRings, WantBoxes, WantReads;
        bool WantUse;
        const char *Why;
    } const Rows[] = {
        {10, 2, 4, true, 11, 0, 0, true, "10 passes never ask nor read the options"},
        {2, 0, 4, false, 3, 0, 0, false, "small counts are used as given"},
        {64, 2, 8, true, 0, 0, 1, false, "never fill: untouched and the flag cleared"},
        {64, 0, 4, true, 0, 1, 1, false, "asked, answered No"},
        {64, 0, 8, false, 4, 1, 2, true, "asked, answered Yes: the options' pass count"},
        {11, 1, 4, false, 4, 0, 2, true, "fill without asking"},
        {256, 7, 4, false, 4, 0, 2, true, "any other mode fills"},
    };
    for (const auto &r : Rows) {
        Calls::Boxes = Calls::OptionReads = 0;
        Calls::Mode = r.Mode;
        Calls::Answer = r.Answer;
        UseFillEdges = r.UseBefore;
        std::vector<unsigned int> Img(31 * 31, Empty32);
        const int Centre = 15 * 31 + 15;
        Img[Centre] = 0xFFFFFFFF;
        const auto Before = Img;
        FillEdges(Img.data(), 31, 31, 31 * 4, Empty32, r.Passes, 0x42);
        // Even 0 passes would colour one ring, so 0 rings can stand for a refused fill, which must
        // not write the final value either.
        if (r.WantRings == 0) {
            EXPECT_EQ(Img, Before) << r.Why << ": untouched, markers included";
        } else {
            int Rings = 0;
            // The limit stops the walk at column 29, before the border column the mean fill never
            // colours.
            while (Rings < 14 && Img[Centre + Rings + 1] == 0xFFFFFFFF) {
                Rings++;
            }
            EXPECT_EQ(Rings, r.WantRings) << r.Why;
            // The corner is 30 steps from the centre, beyond the 11 rings of the largest case, so
            // it shows the final replacement.
            EXPECT_EQ(Img[0], 0x42u) << r.Why;
        }
        EXPECT_EQ(Calls::Boxes, r.WantBoxes) << r.Why;
        EXPECT_EQ(Calls::OptionReads, r.WantReads) << r.Why;
        EXPECT_EQ(UseFillEdges, r.WantUse) << r.Why;
    }
    // These still hold what the last row that asked left behind, since later rows show no box.
    EXPECT_EQ(Calls::Text, "QUEST_FILL_EDGES_ON_TEXTURE");
    EXPECT_EQ(Calls::Caption, "TEXTURE_SAVING");
    EXPECT_EQ(Calls::Style, 12);
}

TEST_F(Fill, ABatchAsksOnceAndFollowsTheAnswer) {
    Calls::Mode = 0;
    Calls::Width = 2;
    for (int Answer : {4, 8}) {
        Calls::Boxes = 0;
        Calls::Answer = Answer;
        // The flag starts as the opposite of the coming answer, so a first image that followed the
        // old flag instead of asking would fail the checks.
        UseFillEdges = Answer == 4;
        AutoUseFillPrevResult = 1;
        for (int Image = 0; Image < 3; Image++) {
            std::vector<unsigned int> Img(9 * 9, Empty32);
            Img[40] = 0x01010101;
            const auto Before = Img;
            FillEdges(Img.data(), 9, 9, 36, Empty32, 64, 0);
            if (Answer == 4) {
                EXPECT_EQ(Img, Before) << "image " << Image;
            } else {
                EXPECT_EQ(Img[40 + 3], 0x01010101u) << "image " << Image << ": three rings";
                // A width of 2 gives three rings, so the fourth texel from the centre is out of
                // reach.
                EXPECT_EQ(Img[40 + 4], Empty32) << "image " << Image;
            }
        }
        EXPECT_EQ(Calls::Boxes, 1) << "answer " << Answer;
        AutoUseFillPrevResult = 0;
    }
    std::vector<unsigned int> Img(9 * 9, Empty32);
    FillEdges(Img.data(), 9, 9, 36, Empty32, 64, 0);
    // The count still holds the one question of the second batch, so a new question makes two.
    EXPECT_EQ(Calls::Boxes, 2) << "after the batch the question comes again";
}

// Islands of random colours on an empty background.
std::vector<unsigned int> Islands(int Size) {
    std::vector<unsigned int> Img(size_t(Size) * Size, Empty32);
    std::mt19937 Rng(3);
    for (int k = 0; k < 60; k++) {
        const int cx = int(Rng() % Size), cy = int(Rng() % Size), r = 20 + int(Rng() % 150);
        // Full alpha keeps an island texel from ever equalling the empty value 0. The pattern
        // mixed in below touches the low six bits and leaves alpha alone.
        const unsigned int c = Rng() | 0xFF000000u;
        for (int y = std::max(0, cy - r); y < std::min(Size, cy + r); y++) {
            for (int x = std::max(0, cx - r); x < std::min(Size, cx + r); x++) {
                if ((x - cx) * (x - cx) + (y - cy) * (y - cy) < r * r) {
                    Img[size_t(y) * Size + x] = c ^ unsigned((x * 7 + y * 3) & 0x3F);
                }
            }
        }
    }
    return Img;
}

// Unpacks texels with alpha in the top byte and blue in the lowest into the R, G, B, A byte order
// of the image. Packed must hold Size * Size texels.
bool SavePng(const std::string &Path, const std::vector<unsigned int> &Packed, int Size) {
    comms::cImage Image(comms::cFormat::Rgba8, Size, Size, 1, 1);
    for (size_t i = 0; i < Packed.size(); i++) {
        const unsigned int c = Packed[i];
        unsigned char *p = Image.Pixels + 4 * i;
        p[0] = (c >> 16) & 0xFF;
        p[1] = (c >> 8) & 0xFF;
        p[2] = c & 0xFF;
        p[3] = c >> 24;
    }
    return comms::SaveImage(Path.c_str(), Image);
}

TEST_F(Fill, AFilledMapKeepsItsIslandsInAnotherProgram) {
    if (std::system("command -v convert >/dev/null && command -v compare >/dev/null") != 0) {
        GTEST_SKIP() << "ImageMagick is not installed";
    }
    comms::RegisterImageCodecs();
    const int Size = 2048;
    const auto Source = Islands(Size);
    auto Filled = Source;
    // 64 passes count as a large fill, which the fixture's mode 1 and width 64 let through without
    // a box.
    FillEdges(Filled.data(), Size, Size, Size * 4, Empty32, 64, 0);
    size_t Grown = 0;
    for (size_t i = 0; i < Source.size(); i++) {
        Grown += Source[i] == Empty32 && Filled[i] != Empty32;
    }
    EXPECT_GT(Grown, 100000u) << "the fill padded the islands";
    pelmtest::TempDir Dir;
    ASSERT_TRUE(SavePng(Dir.File("source.png"), Source, Size));
    ASSERT_TRUE(SavePng(Dir.File("filled.png"), Filled, Size));
    // The filled map cut back to the source's islands, both flattened on black.
    const std::string d = Dir.Path() + "/";
    // The source's alpha becomes the filled map's alpha, which hides the grown rings. What remains
    // must equal the source, so an island texel changed by the fill shows up as a difference.
    ASSERT_EQ(std::system(("convert '" + d + "filled.png' \\( '" + d + "source.png' -alpha extract \\) " +
                           "-compose CopyOpacity -composite -background black -alpha remove '" + d + "a.png' && " +
                           "convert '" + d + "source.png' -background black -alpha remove '" + d + "b.png'")
                              .c_str()),
              0);
    // The count of differing pixels goes to the error stream, hence the redirection. The exit
    // status is not checked because the text read below decides.
    std::system(("compare -metric AE '" + d + "a.png' '" + d + "b.png' null: 2>'" + d + "ae.txt'").c_str());
    EXPECT_EQ(pelmtest::ReadFile(d + "ae.txt"), "0");
}

} // namespace
