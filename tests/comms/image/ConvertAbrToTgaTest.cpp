/*
 * Turns brush files built in memory into TGA images with ConvertAbrToTga and compares the returned
 * count, the files on disk and their pixels with values worked out by hand. The bytes go through
 * the fixture's Convert into a temporary folder, and ReadTga brings an image back as top-down grey
 * so that Crop can lift the sample out of its black margin. The returned count takes in brushes
 * that give no image, so it is checked apart from the number of TGA files. The last two tests use
 * ImageMagick and GIMP as independent readers and are skipped when those are not found.
 */
#include "comms/image/ConvertAbrToTga.h"

#include "AbrFiles.h"
#include "ImageTestUtil.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace abrtest;

namespace {

// A brush image as read back: its side and its grey bytes, top row first. Side -1 when the
// file is missing or not the expected kind of TGA.
struct Picture {
    int Side = -1;
    std::string Grey;
    int At(int x, int y) const { return static_cast<unsigned char>(Grey[size_t(y) * Side + x]); }
};

// Accepts one layout: an 18-byte header for uncompressed true colour with 32 bits a pixel, then
// the pixels and nothing else. A picture that is not square, not grey or not opaque also gives
// Side -1, so a check of Side covers all of these.
Picture ReadTga(const std::string &Path) {
    const std::string f = pelmtest::ReadFile(Path);
    Picture p;
    if (f.size() < 18 || f[2] != 2 || f[16] != 32 || f[17] != 8) {
        return p;
    }
    // Sizes are stored low byte first. Without the casts, a byte from 128 up would be
    // sign-extended where char is signed and spoil the sum.
    const int w = static_cast<unsigned char>(f[12]) | static_cast<unsigned char>(f[13]) << 8;
    const int h = static_cast<unsigned char>(f[14]) | static_cast<unsigned char>(f[15]) << 8;
    if (w != h || f.size() != 18 + size_t(w) * h * 4) {
        return p;
    }
    p.Side = w;
    // Rows are stored bottom-up, as the header says.
    for (int y = h - 1; y >= 0; y--) {
        for (int x = 0; x < w; x++) {
            const char *px = f.data() + 18 + (size_t(y) * w + x) * 4;
            if (px[0] != px[1] || px[1] != px[2] || static_cast<unsigned char>(px[3]) != 255) {
                return Picture{};
            }
            p.Grey += px[0];
        }
    }
    return p;
}

// The w x h block of a picture at (x0, y0) from the top.
std::string Crop(const Picture &p, int x0, int y0, int w, int h) {
    std::string s;
    for (int y = y0; y < y0 + h; y++) {
        // Nothing is clipped: the block must lie inside the picture, or a row that is too wide
        // runs on into the next one.
        s += p.Grey.substr(size_t(y) * p.Side + x0, size_t(w));
    }
    return s;
}

// Bytes that rise by 7 and wrap at 256, so a shifted or swapped row shows. Ramp(12) runs from 1 to
// 78; Ramp(100, 2) wraps but holds no 0, which keeps it distinct from the black margin.
std::string Ramp(int n, int Start = 1) {
    std::string s;
    for (int i = 0; i < n; i++) {
        s += static_cast<char>(Start + i * 7);
    }
    return s;
}

class Abr : public testing::Test {
protected:
    // Writes the brush file Name in the temporary folder and converts it into Out.
    int Convert(const std::string &Bytes, const std::string &Name = "brushes.abr", const std::string &Out = "") {
        const std::string Path = Dir.File(Name);
        EXPECT_TRUE(pelmtest::WriteFile(Path, Bytes));
        return ConvertAbrToTga(Path.c_str(), Out.empty() ? Dir.Path().c_str() : Out.c_str());
    }
    // Index counts the images written, from 0, not the brushes: a sampled brush that follows a
    // computed one is still _000.
    Picture Image(int Index, const std::string &Base = "brushes") {
        char Suffix[16];
        std::snprintf(Suffix, sizeof(Suffix), "_%03d.tga", Index);
        return ReadTga(Dir.File(Base + Suffix));
    }
    int TgaCount() {
        int n = 0;
        for (const auto &e : std::filesystem::directory_iterator(Dir.Path())) {
            n += e.path().extension() == ".tga";
        }
        return n;
    }
    pelmtest::TempDir Dir;
    imagetest::LogCapture Log;
};

// Sample bounds run top, left, bottom, right: {5, 7, 6, 12} is 1 high and 5 wide. In coded rows a
// control byte n from 0 up copies the next n + 1 bytes, and a negative one repeats the next byte 1
// - n times, so 0xFE (-2) 0x07 gives three 7s. x0 and y0 are half the spare space, rounded down.
TEST_F(Abr, BrushesOfEveryVersionBecomeCentredPictures) {
    const std::string Bytes34 = Ramp(12), Bytes10 = Ramp(100, 2);
    // In the last row 0xFD repeats 9 four times in a picture 3 wide: the fourth lands in the
    // second line, then come 4 and 3, and the 5 is dropped because 3 x 2 pixels are full. The
    // explicit string lengths keep the zero byte, at which a plain C string would end.
    struct {
        std::string File;
        int Count, Images, Side, x0, y0, w, h;
        std::string Sample;
        const char *Why;
    } const Rows[] = {
        {Abr12(2, {{true, {}, ""}, {false, RawSample(3, 4, Bytes34), "pen"}}), 2, 1, 5, 1, 0, 3, 4, Bytes34,
         "computed and sampled: 2 brushes, one image; 3 x 4 gives 5 x 5 at column 1, row 0"},
        {Abr12(1, {{false, RawSample(10, 10, Bytes10), ""}, {true, {}, ""}}), 2, 1, 14, 2, 2, 10, 10, Bytes10,
         "version 1; 10 x 10 gives 14 x 14 at (2, 2)"},
        {Abr6(1, {RawSample(3, 4, Bytes34)}), 1, 1, 5, 1, 0, 3, 4, Bytes34, "version 6.1, raw"},
        {Abr6(2, {RawSample(10, 10, Bytes10)}), 1, 1, 14, 2, 2, 10, 10, Bytes10, "version 6.2, raw"},
        {Abr6(2, {{5, 7, 6, 12, {}, {"\xFE\x07\x01\x05\x06"}}}), 1, 1, 5, 0, 2, 5, 1, "\x07\x07\x07\x05\x06",
         "runs: 0xFE 0x07 repeats, 0x01 0x05 0x06 copies; bounds need not start at 0"},
        {Abr12(2, {{false, {0, 0, 2, 3, {}, {std::string("\xFD\x09", 2), std::string("\x00\x04\x01\x03\x05", 5)}}, ""}}),
         1, 1, 3, 0, 0, 3, 2, "\x09\x09\x09\x09\x04\x03", "a row's runs may overrun its width: decoding stops at w x h"},
    };
    for (const auto &r : Rows) {
        // Emptying the folder keeps an image of the row before from being counted or read as this
        // one's.
        std::filesystem::remove_all(Dir.Path());
        std::filesystem::create_directories(Dir.Path());
        EXPECT_EQ(Convert(r.File), r.Count) << r.Why;
        EXPECT_EQ(TgaCount(), r.Images) << r.Why;
        const Picture p = Image(0);
        ASSERT_EQ(p.Side, r.Side) << r.Why;
        EXPECT_EQ(Crop(p, r.x0, r.y0, r.w, r.h), r.Sample) << r.Why;
        int Black = 0;
        for (char c : p.Grey) {
            Black += c == 0;
        }
        const int SampleBlack = int(std::count(r.Sample.begin(), r.Sample.end(), '\0'));
        // The margin must be black too: 3 x 4 in 5 x 5 leaves 25 - 12 = 13 black pixels, plus
        // those of the sample itself.
        EXPECT_EQ(Black, r.Side * r.Side - r.w * r.h + SampleBlack) << r.Why << ": black around the sample";
    }
}

TEST_F(Abr, OutputNamesJoinTheFolderAndTheFileNameWithASlash) {
    const std::string File = Abr12(2, {{false, RawSample(2, 2, "abcd"), ""}});
    const std::string Sub = Dir.File("out");
    std::filesystem::create_directories(Sub);
    // A final backslash also ends up as a '/' between the folder and the name.
    for (const std::string &Folder : {Sub, Sub + "/", Sub + "\\"}) {
        // Otherwise the image from the previous spelling of the folder would satisfy the check
        // below.
        std::filesystem::remove(Sub + "/brushes_000.tga");
        EXPECT_EQ(Convert(File, "brushes.abr", Folder), 1) << Folder;
        EXPECT_EQ(ReadTga(Sub + "/brushes_000.tga").Side, 2) << Folder;
    }
    // No folder: beside the brush file; a dot in a folder's name is not an extension.
    const std::string Dotted = Dir.File("v1.5");
    std::filesystem::create_directories(Dotted);
    // With no extension on the file, the last dot of the path is the one in v1.5; cutting there
    // would lose the name.
    ASSERT_TRUE(pelmtest::WriteFile(Dotted + "/soft", File));
    EXPECT_EQ(ConvertAbrToTga((Dotted + "/soft").c_str(), nullptr), 1);
    EXPECT_EQ(ReadTga(Dotted + "/soft_000.tga").Side, 2);
    // Paths far beyond 260 characters.
    const std::string Deep = Dir.File(std::string(200, 'd') + "/" + std::string(200, 'e'));
    std::filesystem::create_directories(Deep);
    EXPECT_EQ(Convert(File, std::string(150, 'b') + ".abr", Deep), 1);
    EXPECT_EQ(ReadTga(Deep + "/" + std::string(150, 'b') + "_000.tga").Side, 2);
}

// The expected count still includes the damaged brush and those after it, while images stop at the
// damage: Good, bad, Good gives 3 and one image.
TEST_F(Abr, DamagedFilesConvertWhatComesBeforeTheDamage) {
    const Brush Good{false, RawSample(2, 2, "abcd"), ""};
    // The 4 pixel bytes come last, so cutting 1 byte shortens the pixels and cutting 10 reaches
    // the fields before them.
    const std::string Two = Abr12(2, {Good, Good});
    // Some bounds are chosen to overflow: 2147483647 - (-2147483647) = 4294967294 would wrap to -2
    // in 32 bits. Among the coded rows, 0x03 asks for four bytes where two follow, and 0xFE 0x01
    // fills three pixels of four.
    struct {
        std::string File;
        int Count, Images;
        const char *Why;
    } const Rows[] = {
        {Abr12(3, {Good}), 0, 0, "version 3 converts nothing"},
        {Abr6(3, {RawSample(2, 2, "abcd")}), 0, 0, "version 6 sub-version 3 is refused"},
        {Two.substr(0, Two.size() - 1), 2, 1, "the second brush's data are cut short"},
        {Two.substr(0, Two.size() - 10), 2, 1, "cut inside the second brush's fields"},
        {"", 0, 0, "an empty file"},
        {Abr12(2, {Good, {false, {0, 5, 2, 1, "ab", {}}, ""}, Good}), 3, 1, "right edge left of the left one"},
        {Abr12(2, {Good, {false, {0, 0, 3000000, 3000000, "", {}}, ""}}), 2, 1, "sides in the millions"},
        {Abr12(2, {Good, {false, {-2147483647, 0, 2147483647, 2, "", {}}, ""}}), 2, 1, "a height beyond 32 bits"},
        {Abr12(2, {Good, {false, {0, 0, 1000, 1000, "xy", {}}, ""}}), 2, 1, "raw data beyond the file"},
        {Abr12(2, {Good, {false, {0, 0, 1, 4, {}, {std::string("\x03\x01\x02", 3)}}, ""}}), 2, 1,
         "a literal run longer than its coded bytes"},
        {Abr12(2, {Good, {false, {0, 0, 1, 4, {}, {std::string("\xFD", 1)}}, ""}}), 2, 1, "a repeat without its byte"},
        {Abr12(2, {Good, {false, {0, 0, 1, 4, {}, {std::string("\xFE\x01", 2)}}, ""}}), 2, 1,
         "coded bytes that end before the last pixel"},
        {Abr12(2, {Good, {false, {0, 0, 4, 1, {}, {"\x00\x05", "\x00\x05", "\x00\x05", "\x00\x05"}}, ""}})
             .substr(0, 103),
         2, 1, "row counts cut short"},
        {Abr6(1, {RawSample(2, 2, "abcd"), RawSample(2, 2, "abcd")}).substr(0, 100), 2, 1, "version 6 cut short"},
    };
    for (const auto &r : Rows) {
        std::filesystem::remove_all(Dir.Path());
        std::filesystem::create_directories(Dir.Path());
        // Lines left from the row before would let the last check pass without a new message.
        Log.Lines().clear();
        EXPECT_EQ(Convert(r.File), r.Count) << r.Why;
        EXPECT_EQ(TgaCount(), r.Images) << r.Why;
        if (r.Images > 0) {
            EXPECT_EQ(Crop(Image(0), 0, 0, 2, 2), "abcd") << r.Why;
        }
        EXPECT_FALSE(Log.Lines().empty()) << r.Why << ": the damage is logged";
    }
}

TEST_F(Abr, CodedRowCountsThatAreNegativeAreDamage) {
    std::string File = Abr12(2, {{false, {0, 0, 1, 2, {}, {"\x01\x05\x06"}}, ""}});
    // The row count sits just before the three coded bytes.
    File[File.size() - 5] = '\xFF';
    // Together 0xFFFD, which is -3 as a signed 16-bit number, replaces the true count of 3.
    File[File.size() - 4] = '\xFD';
    EXPECT_EQ(Convert(File), 1);
    EXPECT_EQ(TgaCount(), 0);
}

TEST_F(Abr, AnImageThatCannotBeWrittenIsLoggedAndCounted) {
    const Brush Good{false, RawSample(2, 2, "abcd"), ""};
    // The folder does not exist. Finding the second image's name in the log shows that conversion
    // goes on after the first one fails.
    EXPECT_EQ(Convert(Abr12(2, {Good, Good}), "brushes.abr", Dir.File("missing/folder")), 2);
    bool Logged = false;
    for (const std::string &l : Log.Lines()) {
        Logged |= l.find("missing/folder/brushes_001.tga") != std::string::npos;
    }
    EXPECT_TRUE(Logged);
    EXPECT_EQ(ConvertAbrToTga(Dir.File("absent.abr").c_str(), Dir.Path().c_str()), 0) << "no file";
}

// An asymmetric brush: an L whose foot points right, at the bottom.
const int LW = 6, LH = 9;
// The background is 0x20, not 0, so that it stands out from the black margin. The stem is in
// column 1 and the foot on the last row, so a mirrored or upside-down picture differs.
std::string LetterL() {
    std::string s(size_t(LW) * LH, '\x20');
    for (int y = 0; y < LH; y++) {
        s[size_t(y) * LW + 1] = '\xF0';
    }
    for (int x = 1; x < LW; x++) {
        s[size_t(LH - 1) * LW + x] = '\xF0';
    }
    return s;
}

TEST_F(Abr, AnotherProgramShowsTheBrushUpright) {
    if (std::system("command -v identify >/dev/null && command -v compare >/dev/null") != 0) {
        GTEST_SKIP() << "ImageMagick is not installed";
    }
    ASSERT_EQ(Convert(Abr6(2, {RawSample(LW, LH, LetterL()), RawSample(3, 4, Ramp(12))})), 2);
    const std::string d = Dir.Path() + "/";
    ASSERT_EQ(std::system(("identify -format '%w %h\\n' '" + d + "brushes_000.tga' '" + d + "brushes_001.tga' > '" +
                           d + "sizes.txt'").c_str()),
              0);
    EXPECT_EQ(pelmtest::ReadFile(d + "sizes.txt"), "10 10\n5 5\n");
    // The expected picture, top row first, as a PGM.
    const int s = 10, x0 = 2, y0 = 0;
    std::string Pgm = "P5\n10 10\n255\n";
    std::string Body(size_t(s) * s, '\0');
    const std::string L = LetterL();
    for (int y = 0; y < LH; y++) {
        for (int x = 0; x < LW; x++) {
            Body[size_t(y0 + y) * s + x0 + x] = L[size_t(y) * LW + x];
        }
    }
    ASSERT_TRUE(pelmtest::WriteFile(d + "want.pgm", Pgm + Body));
    ASSERT_EQ(std::system(("convert '" + d + "brushes_000.tga' -auto-orient -alpha off -colorspace gray '" + d +
                           "got.pgm'")
                              .c_str()),
              0);
    // AE is the number of differing pixels, printed on the error stream. The exit status is not
    // checked because compare also fails for pictures that differ; the file holds the result.
    std::system(("compare -metric AE '" + d + "got.pgm' '" + d + "want.pgm' null: 2>'" + d + "ae.txt'").c_str());
    EXPECT_EQ(pelmtest::ReadFile(d + "ae.txt"), "0");
}

// The brushes another program finds in a folder of brush files: name -> "w h bytes...".
std::map<std::string, std::string> BrushesSeenByGimp(const std::string &Folder, const std::string &Home) {
    // A brush path naming just this folder, and a HOME of its own, keep the user's brushes and
    // settings out of the result.
    const std::string Rc = Home + "/gimprc";
    pelmtest::WriteFile(Rc, "(brush-path \"" + Folder + "\")\n");
    // Prints "BRUSH|name|w h bytes" for the listed brushes; items 0, 1 and 4 of the pixel list are
    // the width, the height and the mask bytes.
    const std::string Script =
        "(map (lambda (n) (let* ((p (gimp-brush-get-pixels n)))"
        " (gimp-message (string-append \"BRUSH|\" n \"|\" (number->string (car p)) \" \" (number->string (cadr p))"
        " (apply string-append (map (lambda (b) (string-append \" \" (number->string b)))"
        " (vector->list (list-ref p 4))))))))"
        " (cadr (gimp-brushes-get-list \"\")))";
    const std::string Out = Home + "/out.txt";
    std::system(("HOME='" + Home + "' timeout -k 10 400 gimp-console -i -f --gimprc='" + Rc + "' -b '" + Script +
                 "' -b '(gimp-quit 0)' >'" + Out + "' 2>&1")
                    .c_str());
    std::map<std::string, std::string> Seen;
    std::istringstream Lines(pelmtest::ReadFile(Out));
    std::string Line;
    while (std::getline(Lines, Line)) {
        // The marker may follow other text on the line. It is 6 characters long, so "BRUSH|one|5 7
        // 3" gives the key "one" and the text "5 7 3".
        const size_t a = Line.find("BRUSH|"), b = Line.find('|', a + 6);
        if (a != std::string::npos && b != std::string::npos) {
            Seen[Line.substr(a + 6, b - a - 6)] = Line.substr(b + 1);
        }
    }
    return Seen;
}

TEST_F(Abr, AnotherProgramReadsTheSameBrushes) {
    if (std::system("command -v gimp-console >/dev/null") != 0) {
        GTEST_SKIP() << "GIMP is not installed";
    }
    const std::string Odd = Ramp(35, 3);
    const struct {
        const char *Name;
        std::string File;
        int w, h;
    } Files[] = {
        {"one", Abr12(1, {{true, {}, ""}, {false, RawSample(5, 7, Odd), ""}}), 5, 7},
        {"two", Abr12(2, {{false, RawSample(3, 4, Ramp(12)), "tip"}}), 3, 4},
        {"sixone", Abr6(1, {RawSample(LW, LH, LetterL())}), LW, LH},
        {"sixtwo", Abr6(2, {{0, 0, 2, 5, {}, {"\xFC\x07", "\x04\x01\x02\x03\x04\x05"}}}), 5, 2},
    };
    const std::string Brushes = Dir.File("brushes"), Home = Dir.File("home");
    std::filesystem::create_directories(Brushes);
    std::filesystem::create_directories(Home);
    std::map<std::string, std::string> Ours;
    for (const auto &f : Files) {
        ASSERT_TRUE(pelmtest::WriteFile(Brushes + "/" + f.Name + ".abr", f.File));
        // Not exactly 1, since "one" also holds a computed brush, which is counted.
        ASSERT_GE(ConvertAbrToTga((Brushes + "/" + f.Name + ".abr").c_str(), Dir.Path().c_str()), 1) << f.Name;
        const Picture p = Image(0, f.Name);
        ASSERT_GT(p.Side, 0) << f.Name;
        std::string Text = std::to_string(f.w) + " " + std::to_string(f.h);
        // Takes the margin off again, to leave the bare sample that GIMP reports.
        for (char c : Crop(p, (p.Side - f.w) / 2, (p.Side - f.h) / 2, f.w, f.h)) {
            Text += " " + std::to_string(static_cast<unsigned char>(c));
        }
        Ours[f.Name] = Text;
    }
    const auto Seen = BrushesSeenByGimp(Brushes, Home);
    for (const auto &f : Files) {
        int Found = 0;
        for (const auto &[Name, Text] : Seen) {
            // The listed name may go on after the file's name, so its start is compared. None of
            // the four names begins with another, so a brush matches one file at most.
            if (Name.rfind(f.Name, 0) == 0) {
                Found++;
                EXPECT_EQ(Text, Ours[f.Name]) << Name;
            }
        }
        // Without this, a GIMP run that listed nothing would pass.
        EXPECT_EQ(Found, 1) << f.Name << " is listed once";
    }
}

} // namespace
