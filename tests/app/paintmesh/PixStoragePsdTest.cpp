// The pixel buffer's layered PSD exchange, with itself and with other programs.
#include "PixBufferFixture.h"
#include "app/psd/PSD.h"
#include "app/ui/TextManager.h"
#include "comms/platform/cLog.h"
#include "tests/app/psd/PsdTestFiles.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

using comms::cVec3;

namespace {

// Asks the shell's own lookup, so the program isn't started; the printed path is thrown away and
// the answer comes from the flag CommandOutput sets.
bool Have(const char *Program) {
    bool Ok = false;
    pelmtest::CommandOutput(std::string("command -v ") + Program, &Ok);
    return Ok;
}

// The single quotes keep spaces, double quotes, brackets and backslashes from the shell. s must
// hold no single quote itself, since none is escaped and it would end the quoting early.
std::string Quoted(const std::string &s) { return "'" + s + "'"; }

// How many "READING_PSD" boxes the log tells of (without a window the box only logs).
size_t Shown() {
    const std::string Log = comms::cLog::GetLog();
    // The box is logged by its caption, the text of "READING_PSD".
    const std::string Caption = TextManager::GetText("READING_PSD");
    // The count covers the whole log so far, so a caller takes it before and after a step and
    // compares the two.
    size_t n = 0;
    for (size_t at = Log.find(Caption); at != std::string::npos; at = Log.find(Caption, at + 1)) {
        n++;
    }
    return n;
}

// A W x H rectangle at (x0, y0) of distinct pixels; depth 0 at its first pixel.
void Fill(PixStorage &B, int x0, int y0, int W, int H) {
    // An ASSERT in this helper leaves the helper, not the test that called it.
    for (int r = 0; r < H; r++) {
        for (int c = 0; c < W; c++) {
            const int i = r * W + c;
            PixCell *p = B.GetPix0(unsigned(x0 + c), unsigned(y0 + r));
            ASSERT_NE(p, nullptr);
            // i * 7 % 23 - 11 runs from -11 to 11. In a 24-pixel rectangle pixel 13 reaches 11 (91
            // % 23 = 22) and pixel 23 reaches -11, so the largest absolute depth is 11 * 0.0137 =
            // 0.1507. Pixel 0 would also get -11 and is set to 0 instead, which gives the tests a
            // known zero-depth pixel.
            p->Depth = i == 0 ? 0.0f : 0.0137f * float(i * 7 % 23 - 11);
            // The fractions here and in the colour make truncation to bytes visible: pixel 1 has
            // specular 3.7, which must come back as 3.
            p->Specular = 3.7f * float(i);
            p->Color = cVec3(10.5f + float(i), 200.9f - float(i), 7.2f * float(i % 30));
            p->Opacity = float(i % 5) / 4.0f;
        }
    }
}

// The layer's pixels as the document holds them, four bytes each (blue, green, red,
// transparency), or empty when it is missing.
std::vector<unsigned char> LayerBytes(const std::string &Path, const char *Name) {
    psd_io d;
    if (!d.Read(Path.c_str())) {
        return {};
    }
    int n = 0;
    unsigned char *p = d.GetMultichannel8bit(n, Name);
    std::vector<unsigned char> Out;
    // Anything but four channels counts as missing, because callers index the result in steps of
    // four. The bytes are copied out before the array, which this function must free, is deleted.
    if (p != nullptr && n == 4) {
        Out.assign(p, p + size_t(d.Width) * d.Height * 4);
    }
    delete[] p;
    return Out;
}

// Sets the grey of HeightMap's pixel i in the file and writes it back.
void EditHeight(const std::string &Path, int i, unsigned char Grey) {
    psd_io d;
    ASSERT_TRUE(d.Read(Path.c_str()));
    for (int k = 0; k < d.Layers.Count(); k++) {
        psd_Layer *l = d.Layers[k];
        if (std::string(l->Name.cpchar()) == "HeightMap") {
            // The planes are written after unpacking. Just the three colour planes change, so the
            // pixel keeps its transparency. If no layer is called HeightMap, the document is
            // written back without an edit.
            ASSERT_TRUE(l->Unpack());
            for (int c = 0; c < 3; c++) {
                l->Plane(c)[i] = Grey;
            }
        }
    }
    ASSERT_TRUE(d.Write(Path.c_str()));
}

} // namespace

TEST_F(PixBufferTest, UneditedFileRestoresTheBuffer) {
    pelmtest::TempDir Dir;
    const std::string Path = Dir.File("rect.psd");
    PixStorage B;
    Fill(B, 30, 5, 6, 4);
    std::vector<PixCell> Before;
    for (int i = 0; i < 24; i++) {
        // Copies, not pointers, because the read below writes to the same buffer. Index i walks
        // the rectangle row by row: i = 8 is pixel (32, 6).
        Before.push_back(*B.GetPix0(unsigned(30 + i % 6), unsigned(5 + i / 6)));
    }
    ASSERT_TRUE(B.SaveToPSD(Path.c_str(), Rct{30, 5, 6, 4}));
    const float R = B.HeightRange;
    // The range is twice the largest absolute depth, here 2 * 0.1507 = 0.3014.
    EXPECT_FLOAT_EQ(R, 2.0f * 11.0f * 0.0137f);
    EXPECT_EQ(LayerBytes(Path, "HeightMap")[1], 127) << "depth 0 is grey 127";

    // Both get values that a successful read must reset, so the checks below can't pass on
    // leftovers.
    B.AllLayers = true;
    B.CurBlock = 1;
    const Rct Got = B.ReadFromPSD(Path.c_str(), Rct{30, 5, 6, 4});
    EXPECT_EQ(Got.x, 30.0f);
    EXPECT_EQ(Got.w, 6.0f);
    EXPECT_EQ(Got.h, 4.0f);
    EXPECT_FALSE(B.AllLayers);
    EXPECT_EQ(B.CurBlock, 0);
    EXPECT_EQ(B.FirstLayer, 0);
    EXPECT_FLOAT_EQ(B.HeightRange, R);
    for (int i = 0; i < 24; i++) {
        SCOPED_TRACE(i);
        const PixCell &w = Before[size_t(i)];
        const PixCell &p = *B.GetPix0(unsigned(30 + i % 6), unsigned(5 + i / 6));
        EXPECT_EQ(p.Depth, w.Depth) << "exactly, not to 256 levels";
        // Specular, colour and opacity do pass through bytes: opacity 0.25 becomes 63.75, is cut
        // to 63 and returns as 63 / 255, about 0.247.
        EXPECT_EQ(p.Specular, std::trunc(w.Specular));
        EXPECT_EQ(p.Color, cVec3(std::trunc(w.Color.x), std::trunc(w.Color.y), std::trunc(w.Color.z)));
        EXPECT_FLOAT_EQ(p.Opacity, std::trunc(255.0f * w.Opacity) / 255.0f);
    }
}

TEST_F(PixBufferTest, EditedHeightReadsBackAgainstTheReadRange) {
    pelmtest::TempDir Dir;
    const std::string Path = Dir.File("flat.psd");
    for (float Scale : {1.0f, 2.0f, 0.25f}) {
        SCOPED_TRACE(Scale);
        PMS.ModelScale = Scale;
        // A new, unfilled buffer on each pass, so every depth is 0 when the file is saved.
        PixStorage B;
        ASSERT_TRUE(B.SaveToPSD(Path.c_str(), Rct{0, 0, 4, 4}));
        EXPECT_EQ(B.HeightRange, 2.0f) << "an all-zero rectangle writes with range 2";
        const std::vector<unsigned char> Grey = LayerBytes(Path, "HeightMap");
        ASSERT_EQ(Grey.size(), 64u);
        for (size_t k = 0; k < 64; k++) {
            EXPECT_EQ(Grey[k], k % 4 == 3 ? 255 : 127) << "uniform grey, opaque";
        }
        // Index 6 in a rectangle 4 wide is pixel (2, 1).
        EditHeight(Path, 6, 255);
        B.ReadFromPSD(Path.c_str(), Rct{0, 0, 4, 4});
        EXPECT_FLOAT_EQ(B.HeightRange, 4.0f / Scale);
        for (int i = 0; i < 16; i++) {
            // The edited grey lies 128 steps above the zero level of 127. At scale 1 the range is
            // 4 and the depth 128 * 4 / 255, about 2.008; at scale 2 it is about 1.004, at 0.25
            // about 8.03.
            const float Want = i == 6 ? float(128.0 * (4.0 / Scale) / 255.0) : 0.0f;
            EXPECT_FLOAT_EQ(B.GetPix0(unsigned(i % 4), unsigned(i / 4))->Depth, Want) << i;
        }
    }
}

TEST_F(PixBufferTest, FileOfAnotherSizeClearsTheBuffer) {
    pelmtest::TempDir Dir;
    const std::string Path = Dir.File("small.psd");
    PixStorage B;
    Fill(B, 0, 0, 4, 3);
    ASSERT_TRUE(B.SaveToPSD(Path.c_str(), Rct{0, 0, 4, 3}));
    // A pixel outside both the saved and the requested rectangle, to show that the read clears the
    // whole buffer and not just its target.
    B.GetPix0(50, 50)->Depth = 1.0f;
    // The returned rectangle keeps the requested corner but takes the file's size, 4 x 3 instead
    // of 8 x 8.
    const Rct Got = B.ReadFromPSD(Path.c_str(), Rct{2, 1, 8, 8});
    EXPECT_EQ(Got.x, 2.0f);
    EXPECT_EQ(Got.y, 1.0f);
    EXPECT_EQ(Got.w, 4.0f);
    EXPECT_EQ(Got.h, 3.0f);
    // Looked up in Cells directly, since GetPix0 hands out a pixel even on a fresh buffer and so
    // can't show that one is absent.
    EXPECT_EQ(B.Cells.get(bi_DWORD{1, 1}), nullptr) << "the old pixels are gone";
    // Pixel (3, 2) of the file is index 2 * 4 + 3 = 11 and lands at (5, 3); its specular 40.7
    // comes back as 40.
    EXPECT_EQ(B.GetPix0(2 + 3, 1 + 2)->Specular, std::trunc(3.7f * 11.0f)) << "the file's values at the rectangle";
}

TEST_F(PixBufferTest, DocumentsThatAreRefused) {
    pelmtest::TempDir Dir;
    using psdtest::Bytes;
    auto Flat = [](int Channels, int W, int H, int Depth) {
        Bytes b;
        // Header takes the height before the width. The zeros after it stand for an empty layer
        // section and uncompressed image data.
        b.Raw(psdtest::Header(Channels, H, W, Depth)).U32(0).U16(0);
        // The samples are complete, for instance 3 * 4 * 4 * 2 = 96 bytes at 16 bits, so a
        // document is refused for its format and not for being cut short.
        b.Raw(std::string(size_t(Channels) * W * H * size_t(Depth / 8), '\x40'));
        return b.b;
    };
    struct Case {
        const char *Name;
        std::string Data; // none: the file does not exist
        const char *Why;
    } Cases[] = {
        {"grey.psd", Flat(1, 4, 4, 8), "one channel"},
        {"deep.psd", Flat(3, 4, 4, 16), "16 bits"},
        {"wide.psd", Flat(3, 16385, 1, 8), "wider than 16384 pixels"},
        {"text.psd", "not a PSD at all\n", "no signature"},
        {"missing.psd", "", "no file"},
    };
    PixStorage B;
    Fill(B, 0, 0, 4, 4);
    // Distinctive settings, so that a refused read that resets one of them is noticed.
    B.AllLayers = true;
    B.CurBlock = 2;
    B.FirstLayer = 1;
    B.HeightRange = 5.0f;
    for (const Case &c : Cases) {
        SCOPED_TRACE(c.Why);
        const std::string Path = Dir.File(c.Name);
        if (!c.Data.empty()) {
            ASSERT_TRUE(pelmtest::WriteFile(Path, c.Data));
        }
        const size_t Boxes = Shown();
        const Rct Got = B.ReadFromPSD(Path.c_str(), Rct{1, 2, 4, 4});
        EXPECT_EQ(Got.x, 1.0f);
        EXPECT_EQ(Got.w, 4.0f);
        EXPECT_EQ(Got.h, 4.0f);
        EXPECT_EQ(Shown(), Boxes + 1) << "one message box";
        EXPECT_TRUE(B.AllLayers);
        EXPECT_EQ(B.CurBlock, 2);
        EXPECT_EQ(B.FirstLayer, 1);
        EXPECT_EQ(B.HeightRange, 5.0f);
        // The pixels were filled before CurBlock became 2, so it goes back to 0 for the lookup,
        // then to 2 for the next case. Specular still being 3.7, not 3 or 0, shows that the buffer
        // was neither cleared nor reloaded.
        B.CurBlock = 0;
        EXPECT_FLOAT_EQ(B.GetPix0(1, 0)->Specular, 3.7f);
        B.CurBlock = 2;
    }
}

TEST_F(PixBufferTest, ImageMagickAndGimpSeeOurLayers) {
    if (!Have("identify") || !Have("convert") || !Have("compare")) {
        GTEST_SKIP() << "ImageMagick is not installed";
    }
    pelmtest::TempDir Dir;
    const std::string Path = Dir.File("rect.psd");
    PixStorage B;
    Fill(B, 0, 0, 6, 4);
    for (int i = 0; i < 24; i++) {
        B.GetPix0(unsigned(i % 6), unsigned(i / 6))->Opacity = 1.0f; // ImageMagick drops colour under alpha 0
    }
    ASSERT_TRUE(B.SaveToPSD(Path.c_str(), Rct{0, 0, 6, 4}));

    std::istringstream Labels(pelmtest::CommandOutput("identify -format '%l\\n' " + Quoted(Path)));
    std::vector<std::string> Names;
    for (std::string l; std::getline(Labels, l);) {
        Names.push_back(l);
    }
    ASSERT_EQ(Names.size(), 4u) << "the merged image and three layers";
    const char *Want[] = {"Specular", "HeightMap", "Color"};
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(Want[i]);
        // Entry 0 is the merged image, hence the + 1 here and in the compare command. The file
        // lists its layers from the bottom up, the reverse of GIMP's report below.
        EXPECT_EQ(Names[size_t(i) + 1], Want[i]);
        // Our pixels as R, G, B, A.
        const std::vector<unsigned char> Ours = LayerBytes(Path, Want[i]);
        ASSERT_EQ(Ours.size(), 96u);
        std::string Pam = "P7\nWIDTH 6\nHEIGHT 4\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
        for (size_t k = 0; k < 96; k += 4) {
            // Reorders blue, green, red to the red, green, blue that PAM expects; the fourth byte
            // serves as alpha unchanged.
            Pam += {char(Ours[k + 2]), char(Ours[k + 1]), char(Ours[k]), char(Ours[k + 3])};
        }
        const std::string Ref = Dir.File(std::string(Want[i]) + ".pam");
        ASSERT_TRUE(pelmtest::WriteFile(Ref, Pam));
        // AE counts the differing pixels, so "0" means an exact match. compare prints the metric
        // to stderr, hence the redirection, and null: discards the difference image.
        const std::string Metric = pelmtest::CommandOutput("(compare -metric AE -depth 8 " +
                                                           Quoted(Path + "[" + std::to_string(i + 1) + "]") + " " +
                                                           Quoted(Ref) + " null: 2>&1)");
        EXPECT_EQ(Metric, "0");
    }

    if (Have("gimp")) {
        const std::string Report = Dir.File("layers.txt");
        // The script writes the names to a file, which keeps them apart from whatever GIMP prints
        // itself.
        const std::string Script =
            "(let* ((img (car (file-psd-load RUN-NONINTERACTIVE \"" + Path + "\" \"" + Path +
            "\"))) (ls (vector->list (cadr (gimp-image-get-layers img)))) (port (open-output-file \"" + Report +
            "\"))) (for-each (lambda (l) (display (string-append (car (gimp-item-get-name l)) \"\\n\") port)) ls)"
            " (close-output-port port))";
        pelmtest::CommandOutput("gimp -i -n -d -f -b " + Quoted(Script) + " -b '(gimp-quit 0)'");
        EXPECT_EQ(pelmtest::ReadFile(Report), "Color\nHeightMap\nSpecular\n") << "top layer first";
    }

    // One HeightMap pixel changed in ImageMagick, written back as a layered PSD; the merged
    // image becomes a copy of the colour layer, since of a grey one it writes a greyscale file.
    const std::string Edited = Dir.File("edited.psd");
    // The images are 0 merged, 1 Specular, 2 HeightMap, 3 Color. The edited clone is appended as
    // 4, swapped with 2, and the old height map, now last, is deleted; a clone of 3 replaces image
    // 0 in the same way.
    pelmtest::CommandOutput("convert " + Quoted(Path) + " \\( -clone 2 -fill 'rgb(250,250,250)' -draw 'point 4,1' \\)" +
                            " -swap 2,4 +delete \\( -clone 3 \\) -swap 0,4 +delete " + Quoted(Edited));
    const std::vector<unsigned char> Height = LayerBytes(Edited, "HeightMap");
    ASSERT_EQ(Height.size(), 96u) << pelmtest::CommandOutput("identify -format '%l\\n' " + Quoted(Edited));
    // Makes sure the edit reached the file: pixel (4, 1) is index 10, and + 1 picks its green
    // byte.
    ASSERT_EQ(Height[(1 * 6 + 4) * 4 + 1], 250);
    std::vector<float> Depths;
    for (int i = 0; i < 24; i++) {
        Depths.push_back(B.GetPix0(unsigned(i % 6), unsigned(i / 6))->Depth);
    }
    const float R = B.HeightRange;
    // A successful read clears this flag and a refused one leaves it set, so it tells the two
    // apart below.
    B.AllLayers = true;
    B.ReadFromPSD(Edited.c_str(), Rct{0, 0, 6, 4});
    EXPECT_FALSE(B.AllLayers) << "read, not refused";
    for (int i = 0; i < 24; i++) {
        // The edited pixel gets 123 * 0.3014 / 255, about 0.145. The others must equal their old
        // depths exactly, although the file went through another program.
        const float Want = i == 10 ? float((250.0 - 127.0) * R / 255.0) : Depths[size_t(i)];
        EXPECT_EQ(B.GetPix0(unsigned(i % 6), unsigned(i / 6))->Depth, Want) << i;
    }
}
