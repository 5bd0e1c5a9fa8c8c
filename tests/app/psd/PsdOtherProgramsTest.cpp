// PSD files exchanged with other programs: files they wrote (committed under data/, made by
// data/make-fixtures.sh) read here, and files written here checked by them when installed.
#include "app/psd/PSD.h"

#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Takes the files from the source tree, so the tests do not depend on the folder they are started
// from.
std::string Fixture(const char *Name) { return pelmtest::SourceDir() + "/tests/app/psd/data/" + Name; }

// Asks the shell whether it can find the program and uses only the exit status, so the program
// itself is not started.
bool Have(const char *Program) {
    bool Ok = false;
    pelmtest::CommandOutput(std::string("command -v ") + Program, &Ok);
    return Ok;
}

// A layer's own pixels as R, G, B, A bytes, layer-sized; missing channels read 0 (alpha 255
// when the layer has no transparency channel).
std::vector<unsigned char> LayerRGBA(psd_Layer *l) {
    // Writing a document leaves its layers packed, and ImageMagickReadsWhatWeWrite calls this
    // after a write, so the planes have to be unpacked first.
    EXPECT_TRUE(l->Unpack());
    const size_t n = size_t(l->LayerWidth()) * l->LayerHeight();
    std::vector<unsigned char> Out(n * 4, 0);
    bool HasAlpha = false;
    for (int c = 0; c < l->ChannelID.Count(); c++) {
        const unsigned char *p = l->Plane(c);
        // Transparency, stored as 0xFFFF, goes to the fourth position and colour IDs 0 to 2 keep
        // theirs. Larger IDs, such as the mask's 0xFFFE, have no place in a pixel and are skipped.
        const int id = l->ChannelID[c] == 0xFFFF ? 3 : l->ChannelID[c];
        if (p == nullptr || id > 3) {
            continue;
        }
        // Set only for a channel that has a plane. A transparency channel without data therefore
        // counts as missing, and the layer comes out opaque.
        HasAlpha = HasAlpha || id == 3;
        for (size_t i = 0; i < n; i++) {
            Out[4 * i + id] = p[i];
        }
    }
    for (size_t i = 0; !HasAlpha && i < n; i++) {
        Out[4 * i + 3] = 255;
    }
    return Out;
}

// The same for 16-bit planes: 8 bytes per pixel, samples in host (little-endian) order.
std::vector<unsigned char> LayerRGBA16(psd_Layer *l) {
    const size_t n = size_t(l->LayerWidth()) * l->LayerHeight();
    std::vector<unsigned short> Out(n * 4, 0);
    for (size_t i = 0; i < n; i++) {
        Out[4 * i + 3] = 0xFFFF; // opaque unless the layer has transparency
    }
    for (int c = 0; c < l->ChannelID.Count(); c++) {
        const unsigned char *p = l->Plane(c);
        const int id = l->ChannelID[c] == 0xFFFF ? 3 : l->ChannelID[c];
        for (size_t i = 0; p != nullptr && id <= 3 && i < n; i++) {
            // The plane is a byte pointer, so the sample is copied as two bytes and no alignment
            // is assumed.
            std::memcpy(&Out[4 * i + id], p + 2 * i, 2);
        }
    }
    const unsigned char *b = reinterpret_cast<const unsigned char *>(Out.data());
    return std::vector<unsigned char>(b, b + Out.size() * 2);
}

// Keeps the shell from interpreting spaces, brackets or double quotes. The text must not contain a
// single quote, which would end the quoting.
std::string Quoted(const std::string &s) { return "'" + s + "'"; }

struct Geometry {
    int w = 0, h = 0, x = 0, y = 0;
    std::string Label;
};

// The images ImageMagick finds in a file: the merged image first, then each layer.
std::vector<Geometry> Identify(const std::string &Path) {
    std::vector<Geometry> Out;
    // The doubled backslash leaves \n for identify to expand, which gives one line per image. The
    // label comes last because it may contain spaces.
    std::istringstream Lines(pelmtest::CommandOutput("identify -format '%w %h %X %Y %l\\n' " + Quoted(Path)));
    std::string Line;
    while (std::getline(Lines, Line)) {
        Geometry g;
        std::istringstream In(Line);
        In >> g.w >> g.h >> g.x >> g.y;
        // Skips the blank after the numbers and takes the rest of the line, so "Base layer" stays
        // one label.
        std::getline(In >> std::ws, g.Label);
        Out.push_back(g);
    }
    return Out;
}

// The header is text and the pixels follow directly as raw bytes, four per pixel, so RGBA must
// hold w * h * 4 bytes.
void WritePam(const std::string &Path, int w, int h, const std::vector<unsigned char> &RGBA) {
    std::string f = "P7\nWIDTH " + std::to_string(w) + "\nHEIGHT " + std::to_string(h) +
                    "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
    f.append(reinterpret_cast<const char *>(RGBA.data()), RGBA.size());
    pelmtest::WriteFile(Path, f);
}

// The three-layer document of the exchange checks: names, opacity, a hidden and a locked
// layer, two blend modes.
void ThreeLayers(psd_io &d) {
    d.Width = 6;
    d.Height = 4;
    // 24 is 6 * 4, one value for each pixel of the document.
    std::vector<unsigned int> a(24), b(24), c(24);
    for (unsigned i = 0; i < 24; i++) {
        // The red part rises by 10 per pixel up to 230, so a shifted or mirrored picture would not
        // match.
        a[i] = 0xFF000000u | (i * 10) << 16 | 0x4020u;
        b[i] = 0xFF00FF00u | i;
        // The top byte cycles through 0, 0x80 and 0xFF, so the layer has clear, half-clear and
        // solid pixels side by side.
        c[i] = (i % 3 == 0 ? 0x00u : i % 3 == 1 ? 0x80u : 0xFFu) << 24 | 0x0000FFu | (i * 5) << 8;
    }
    ASSERT_TRUE(d.AddRGBMASK(a.data(), "Base layer"));
    ASSERT_TRUE(d.AddRGBMASK(b.data(), "Hidden multiply"));
    ASSERT_TRUE(d.AddRGBMASK(c.data(), "Locked screen"));
    // The properties are set on the layers after they were added; the index follows the order of
    // the three calls above.
    d.Layers[1]->Invisible = true;
    d.Layers[1]->BlendOp = 3;
    d.Layers[1]->Opacity = 128;
    d.Layers[2]->TranspProtected = true;
    d.Layers[2]->BlendOp = 7;
}

} // namespace

TEST(PsdOtherPrograms, ReadsImageMagickFiles) {
    // Names also gives the expected number of layers. The flat files hold one, named L1, and skip
    // the checks of the second layer's place.
    struct Case {
        const char *File;
        int Depth;
        std::vector<std::string> Names;
    } Cases[] = {
        {"im-layered-raw8.psd", 8, {"grad", "half"}}, {"im-layered-rle8.psd", 8, {"grad", "half"}},
        {"im-layered-16.psd", 16, {"grad", "half"}},  {"im-flat-raw8.psd", 8, {"L1"}},
        {"im-flat-rle8.psd", 8, {"L1"}},
    };
    for (const Case &c : Cases) {
        SCOPED_TRACE(c.File);
        psd_io d;
        ASSERT_TRUE(d.Read(Fixture(c.File).c_str()));
        EXPECT_EQ(d.Width, 6);
        EXPECT_EQ(d.Height, 4);
        EXPECT_EQ(d.Depth, c.Depth);
        ASSERT_EQ(d.Layers.Count(), int(c.Names.size()));
        for (size_t i = 0; i < c.Names.size(); i++) {
            EXPECT_STREQ(d.Layers[int(i)]->Name.cpchar(), c.Names[i].c_str());
        }
        if (c.Names.size() == 2) {
            psd_Layer *Half = d.Layers[1];
            EXPECT_EQ(Half->Left, 2);
            EXPECT_EQ(Half->Top, 1);
            // Right and Bottom lie one past the last pixel, so this layer is 5 - 2 = 3 wide and 3
            // - 1 = 2 high.
            EXPECT_EQ(Half->Right, 5);
            EXPECT_EQ(Half->Bottom, 3);
            if (c.Depth == 8) {
                // The vector is the size of the layer, so its first four bytes are the pixel at
                // (2, 1) of the document.
                const std::vector<unsigned char> p = LayerRGBA(Half);
                EXPECT_EQ(std::vector<unsigned char>(p.begin(), p.begin() + 4),
                          (std::vector<unsigned char>{10, 200, 30, 128}));
            } else {
                int n = 0;
                unsigned short *p = d.GetMultichannel16bit(n, 1);
                ASSERT_NE(p, nullptr);
                ASSERT_EQ(n, 4);
                // (2, 1) is the layer's first pixel; its channels are stored red, green, blue,
                // transparency. The transparency is what ImageMagick itself reads back.
                const size_t At = (1 * 6 + 2) * 4;
                // An 8-bit value v becomes v * 257 in 16 bits, which maps 0 to 0 and 255 to 65535;
                // 200 gives 51400.
                EXPECT_EQ(std::vector<unsigned short>(p + At, p + At + 4),
                          (std::vector<unsigned short>{10 * 257, 200 * 257, 30 * 257, 0xFF7F}));
                delete[] p;
            }
        }
        if (!Have("convert")) {
            // Without the program the fixed expectations above have still been checked, so only
            // the pixel comparison is left out and the test is not skipped.
            continue;
        }
        // Every layer's pixels as ImageMagick decodes them (it tags layers of a white merged
        // image as grey; the samples are RGB).
        for (int i = 0; i < d.Layers.Count(); i++) {
            SCOPED_TRACE(i);
            // Index 0 is the merged image, so layer i is image i + 1. The options force four
            // samples per pixel, low byte first, to match the layout of LayerRGBA and LayerRGBA16.
            const std::string Theirs = pelmtest::CommandOutput(
                "convert " + Quoted(Fixture(c.File) + "[" + std::to_string(i + 1) + "]") +
                " -set colorspace sRGB -type TrueColorAlpha -endian LSB -depth " + std::to_string(c.Depth) +
                " rgba:-");
            const std::vector<unsigned char> Ours = c.Depth == 8 ? LayerRGBA(d.Layers[i]) : LayerRGBA16(d.Layers[i]);
            EXPECT_EQ(Theirs, std::string(Ours.begin(), Ours.end()));
        }
    }
}

TEST(PsdOtherPrograms, ReadsGimpFile) {
    psd_io d;
    ASSERT_TRUE(d.Read(Fixture("gimp-layered.psd").c_str()));
    EXPECT_EQ(d.Width, 8);
    EXPECT_EQ(d.Height, 6);
    ASSERT_EQ(d.Layers.Count(), 3);
    // The layers are listed bottom first, in the order they have in the file. Opacity runs to 255,
    // so 153 is 60 percent.
    struct Want {
        const char *Name;
        int Left, Top, Right, Bottom;
        bool Invisible;
        int Opacity;
        int BlendOp;
    } Layers[] = {
        {"Back", 0, 0, 8, 6, false, 255, 0},
        {"Moved", 2, 3, 5, 5, false, 255, 0},
        {"Hidden", 0, 0, 8, 6, true, 153, 3},
    };
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(Layers[i].Name);
        psd_Layer *l = d.Layers[i];
        EXPECT_STREQ(l->Name.cpchar(), Layers[i].Name);
        EXPECT_EQ(l->Left, Layers[i].Left);
        EXPECT_EQ(l->Top, Layers[i].Top);
        EXPECT_EQ(l->Right, Layers[i].Right);
        EXPECT_EQ(l->Bottom, Layers[i].Bottom);
        EXPECT_EQ(l->Invisible, Layers[i].Invisible);
        EXPECT_EQ(l->Opacity, Layers[i].Opacity);
        EXPECT_EQ(l->BlendOp, Layers[i].BlendOp);
    }
    const std::vector<unsigned char> Back = LayerRGBA(d.Layers[0]);
    EXPECT_EQ(std::vector<unsigned char>(Back.begin(), Back.begin() + 8),
              (std::vector<unsigned char>{1, 2, 3, 255, 200, 100, 50, 255}));
    const std::vector<unsigned char> Moved = LayerRGBA(d.Layers[1]);
    // The layer is 3 x 2, so pixel 5 is its last, and the range to the end holds exactly that one.
    EXPECT_EQ(std::vector<unsigned char>(Moved.begin() + 4 * 5, Moved.end()),
              (std::vector<unsigned char>{40, 50, 60, 128}));
    // In document pixels: the moved layer's last pixel sits at (4, 4), blue, green, red first.
    int n = 0;
    unsigned char *p = d.GetMultichannel8bit(n, "Moved");
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(n, 4);
    // Right and Bottom are both 5, so the last pixel is (4, 4), at (4 * 8 + 4) * 4 = 144 in a
    // document 8 wide. The getter keeps the channel order of the file, whereas LayerRGBA sorts by
    // channel ID.
    EXPECT_EQ(std::vector<unsigned char>(p + (4 * 8 + 4) * 4, p + (4 * 8 + 5) * 4),
              (std::vector<unsigned char>{60, 50, 40, 128}));
    // The layer starts at row 3, so (2, 2) lies outside it, and the getter fills such pixels with
    // zero transparency.
    EXPECT_EQ(p[(2 * 8 + 2) * 4 + 3], 0) << "above the layer";
    delete[] p;
}

TEST(PsdOtherPrograms, ImageMagickReadsWhatWeWrite) {
    if (!Have("convert") || !Have("identify") || !Have("compare")) {
        GTEST_SKIP() << "ImageMagick is not installed";
    }
    pelmtest::TempDir Dir;
    const std::string Path = Dir.File("three.psd");
    psd_io d;
    ThreeLayers(d);
    ASSERT_TRUE(d.Write(Path.c_str()));
    const std::vector<Geometry> Images = Identify(Path);
    // Fatal, because the loop below indexes Images up to 3.
    ASSERT_EQ(Images.size(), 4u) << "the merged image and three layers";
    const char *Names[] = {"Base layer", "Hidden multiply", "Locked screen"};
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(Names[i]);
        EXPECT_EQ(Images[i + 1].Label, Names[i]);
        EXPECT_EQ(Images[i + 1].w, 6);
        EXPECT_EQ(Images[i + 1].h, 4);
        std::vector<unsigned char> Want = LayerRGBA(d.Layers[i]);
        // ImageMagick folds the layer's opacity into its transparency.
        for (size_t k = 3; k < Want.size(); k += 4) {
            // The product is at most 255 * 255 and is computed as an int, so nothing overflows.
            // For the second layer 255 * 128 / 255 gives 128; the division drops any remainder.
            Want[k] = static_cast<unsigned char>(Want[k] * d.Layers[i]->Opacity / 255);
        }
        const std::string Ref = Dir.File("ref" + std::to_string(i) + ".pam");
        WritePam(Ref, 6, 4, Want);
        // AE counts the pixels that differ. compare prints the count on the error stream, so that
        // is redirected into the captured output, and the difference image itself is discarded.
        const std::string Metric = pelmtest::CommandOutput(
            "(compare -metric AE -depth 8 " + Quoted(Path + "[" + std::to_string(i + 1) + "]") + " " + Quoted(Ref) +
            " null: 2>&1)");
        EXPECT_EQ(Metric, "0");
    }
}

TEST(PsdOtherPrograms, GimpOpensWhatWeWrite) {
    if (!Have("gimp")) {
        GTEST_SKIP() << "GIMP is not installed";
    }
    pelmtest::TempDir Dir;
    const std::string Path = Dir.File("three.psd");
    // GIMP writes its answers to this file, which keeps them apart from anything the program
    // prints while it starts.
    const std::string Report = Dir.File("layers.txt");
    psd_io d;
    ThreeLayers(d);
    ASSERT_TRUE(d.Write(Path.c_str()));
    // One line per layer, top first: name, opacity in percent, visible, alpha locked, mode.
    const std::string Script =
        "(let* ((img (car (file-psd-load RUN-NONINTERACTIVE \"" + Path + "\" \"" + Path +
        "\")))"
        " (ls (vector->list (cadr (gimp-image-get-layers img))))"
        " (port (open-output-file \"" + Report +
        "\")))"
        " (for-each (lambda (l) (display (string-append (car (gimp-item-get-name l))"
        " \"|\" (number->string (round (car (gimp-layer-get-opacity l))))"
        " \"|\" (number->string (car (gimp-item-get-visible l)))"
        " \"|\" (number->string (car (gimp-layer-get-lock-alpha l)))"
        " \"|\" (number->string (car (gimp-layer-get-mode l))) \"\\n\") port)) ls)"
        " (close-output-port port))";
    // Runs without a window and executes two batch commands. The second one quits; without it the
    // program would stay open and the call would not return. The script uses only double quotes
    // inside, so Quoted can wrap it.
    pelmtest::CommandOutput("gimp -i -n -d -f -b " + Quoted(Script) + " -b '(gimp-quit 0)'");
    // The list is the reverse of the order in which ThreeLayers adds them. Opacity 128 of 255 is
    // 50.2 percent and rounds to 50, and the last column shows operations 7, 3 and 0 arriving as
    // modes 31, 30 and 28.
    EXPECT_EQ(pelmtest::ReadFile(Report), "Locked screen|100.0|1|1|31\n"
                                          "Hidden multiply|50.0|0|0|30\n"
                                          "Base layer|100.0|1|0|28\n");
}
