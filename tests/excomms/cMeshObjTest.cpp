/*
 * Decodes small OBJ texts and checks the resulting container, or null for a damaged file, together
 * with the warnings logged on the way. Most checks read the polygon stream, a flat list where a
 * header triple (corner count, surface word, object) comes before its corner triples (position,
 * texture coordinate, normal). The fixture swaps the global log hook for a collector and puts the
 * old one back, so g_Warnings holds what was logged since it was last cleared. Text goes in
 * through a file in a temporary folder or straight from memory, and the test deletes the container
 * it gets.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <unistd.h>
#include <string>
#include <vector>

#include "comms/core/cCoreHooks.h"
#include "excomms/cData.h"
#include "excomms/cMeshConatainer.h"
#include "excomms/cMeshIO.h"
#include "excomms/cMeshObj.h"
#include "tests/support/TestUtil.h"

using comms::cMeshConatainer;
using comms::cMeshIO;
using Triple = comms::cVec<int, 3>;

namespace {

// A global because the log hook is a plain function pointer without room for a context. It grows
// until cleared, so tests clear it before the decode whose lines they count.
std::vector<std::string> g_Warnings;
void CatchLine(comms::cLogLevel Level, const char *Text) {
    if (Level == comms::cLogLevel::Warning) {
        g_Warnings.push_back(Text);
    }
}

class ObjReadTest : public testing::Test {
protected:
    void SetUp() override {
        // The old hook is saved before it is replaced; in the other order TearDown would put
        // CatchLine back and later tests would log into g_Warnings.
        m_Saved = comms::cCoreHooks::LogLine;
        comms::cCoreHooks::LogLine = CatchLine;
        g_Warnings.clear();
    }
    void TearDown() override { comms::cCoreHooks::LogLine = m_Saved; }

    // Decodes Text as the file Name in the test folder; null when decoding fails.
    cMeshConatainer *Decode(const std::string &Text, const std::string &Name = "m.obj") {
        // A real path lets a mtllib line in Text find a library that the test put in the same
        // folder. Decoding again under the same Name overwrites the file; the caller deletes the
        // result.
        const std::string Path = Dir.File(Name);
        EXPECT_TRUE(pelmtest::WriteFile(Path, Text));
        comms::cData Data;
        Data.SetFilePn(Path.c_str(), false);
        comms::cMeshObj Codec;
        return Codec.Decode(Data);
    }
    // The polygon stream of Text flattened, or {-99} when decoding fails.
    std::vector<int> Stream(const std::string &Text) {
        cMeshConatainer *m = Decode(Text);
        // The sentinel keeps a failed decode apart from a mesh without faces, which gives an empty
        // vector.
        if (m == nullptr) {
            return {-99};
        }
        std::vector<int> s;
        for (const Triple &t : m->Polys) {
            s.insert(s.end(), {t[0], t[1], t[2]});
        }
        delete m;
        return s;
    }

    pelmtest::TempDir Dir;
    void (*m_Saved)(comms::cLogLevel, const char *) = nullptr;
};

} // namespace

// The stream counts from 0 where OBJ text counts from 1, and -1 marks a part that the corner does
// not name. So "f 1 2 3" gives the header 3, 0, 0 and the corners 0, -1, -1 then 1, -1, -1 then 2,
// -1, -1. A negative index counts back from the items read so far: with three positions, -3 is 0
// and -1 is 2, while -4 names nothing and fails the file.
TEST_F(ObjReadTest, FaceLinesGiveCorners) {
    const std::string V3 = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
    struct Row {
        const char *Why;
        std::string Text;
        std::vector<int> Polys; // flattened triples; {-99}: the decode fails
    } Rows[] = {
        {"positions only", V3 + "vt 0 0\nf 1 2 3\n", {3, 0, 0, 0, -1, -1, 1, -1, -1, 2, -1, -1}},
        {"negative indices count back from what was read", V3 + "vt 0 0\nvt 1 0\nvt 0 1\nf -3/-3 -2/-2 -1/-1\n",
         {3, 0, 0, 0, 0, -1, 1, 1, -1, 2, 2, -1}},
        {"normals without texture coordinates", V3 + "vn 0 0 1\nvn 0 0 1\nvn 0 0 1\nf 1//1 2//2 3//3\n",
         {3, 0, 0, 0, -1, 0, 1, -1, 1, 2, -1, 2}},
        {"all three parts", V3 + "vt 0 0\nvn 0 0 1\nf 1/1/1 2/1/1 3/1/1\n", {3, 0, 0, 0, 0, 0, 1, 0, 0, 2, 0, 0}},
        {"a face before its positions", "f 1 2 3\n" + V3, {3, 0, 0, 0, -1, -1, 1, -1, -1, 2, -1, -1}},
        {"a face with two corners is skipped", V3 + "f 1 2\n", {}},
        {"smoothing groups and unknown lines are skipped", V3 + "s 1\nl 1 2\nf 1 2 3\ns off\n",
         {3, 0, 0, 0, -1, -1, 1, -1, -1, 2, -1, -1}},
        {"a trailing backslash joins lines", V3 + "f 1 2 \\\r\n3\r\n", {3, 0, 0, 0, -1, -1, 1, -1, -1, 2, -1, -1}},
        {"comments are cut", V3 + "f 1 2 3 # 4 5\n", {3, 0, 0, 0, -1, -1, 1, -1, -1, 2, -1, -1}},
        {"the index 0 fails the whole file", V3 + "f 0 1 2\n", {-99}},
        {"too few position numbers fail", "v 1 2\n", {-99}},
        {"too few texture numbers fail", "vt 1\n", {-99}},
        {"too few normal numbers fail", "vn 1 2\n", {-99}},
        {"a face outside the data fails the file: half a mesh is no import", V3 + "f 1 2 3\nf 1 2 4\n", {-99}},
        {"also one counting back past the start", V3 + "f 1 2 -4\n", {-99}},
        {"or naming a texture coordinate the file lacks", V3 + "f 1/2 2 3\n", {-99}},
        {"or a normal", V3 + "f 1//1 2 3\n", {-99}},
    };
    for (const Row &r : Rows) {
        EXPECT_EQ(Stream(r.Text), r.Polys) << r.Why;
    }
}

// Plain "v", "vt", "vn" and "f" lines are read in place; a '#' right after a line's last
// word sends it through the tokenising path instead, without changing what it says. Both
// must give the same container bit for bit, and the same log lines.
TEST_F(ObjReadTest, PlainLinesReadAsTokenisedLines) {
    // Spellings on which two number parsers could disagree: a comma as decimal mark, exponents
    // without digits, values above the largest float (4e38) or below the smallest (1e-46), long
    // digit runs, and vertical tabs or form feeds beside the digits.
    const char *const Numbers[] = {"1",     "-1",      "+2",   "0",     "-0",      "1.5",        "1,5",
                                   ".5",    ",5",      "-.5",  "1e3",   "1E-3",    "1e",         "1e+",
                                   "7e38",  "4e38",    "1e-46", "1e-50", "-",      "+",          ".",
                                   "abc",   "1.2.3",   "1/2",  "2x",    "0.000001", "3.4028235e38",
                                   "1.17549435e-38",   "123456789012345678901234", "0.1234567890123456789012",
                                   "00000000001.5",    "nan",  "\v1",   "\f2",     "1\v"};
    // Corners with missing, surplus, zero, negative and overflowing parts. Some name items that
    // Data lacks, such as 3/3/3 with two texture coordinates and one normal, so failing decodes
    // are compared too.
    const char *const Corners[] = {"1",   "-1",   "+2",   "1/1",  "1/1/1", "1//1",   "1/",        "1//",
                                   "1/2/3/4", "1/-1/-1", "2/x/3", "-0", "0/1", "1/0", "99999999999", "//1",
                                   "1/2//", "3/3/3", "a",  "0",    "-99999999999"};
    const std::string Data = "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvn 0 0 1\n";
    std::vector<std::string> Lines;
    for (const char *a : Numbers) {
        for (const char *b : {"2", "-0.25", "1e", "\v3"}) {
            Lines.push_back(std::string("v ") + a + " " + b + "\t" + a);
            Lines.push_back(std::string(" vt\t") + b + "  " + a);
            Lines.push_back(std::string("vn ") + b + " " + a + " " + b);
        }
        Lines.push_back(std::string("v ") + a); // too few numbers
    }
    for (const char *a : Corners) {
        for (const char *b : {"2", "2/1", "-1//1", "3/2/1"}) {
            Lines.push_back(std::string("f ") + a + " " + b + "\t" + b);
            Lines.push_back(std::string("f\t") + b + " " + a + " " + b + "  " + a);
        }
        Lines.push_back(std::string("f ") + a + " 2"); // two corners: skipped
    }
    auto Read = [](const std::string &Text, std::vector<std::string> *Log) {
        g_Warnings.clear();
        cMeshConatainer *m = comms::cMeshObj::DecodeText("m.obj", Text.data(), Text.size(), nullptr, 0);
        *Log = g_Warnings;
        return m;
    };
    // Bytes are compared because == would take -0 for 0 and call a NaN different from itself.
    // Empty lists are settled by their count, which keeps a possibly null pointer away from
    // memcmp.
    auto SameBits = [](const auto &a, const auto &b) {
        return a.Count() == b.Count() &&
               (a.Count() == 0 || std::memcmp(a.ToPtr(), b.ToPtr(), sizeof(a[0]) * size_t(a.Count())) == 0);
    };
    for (const std::string &Line : Lines) {
        std::vector<std::string> PlainLog, TokenisedLog;
        cMeshConatainer *Plain = Read(Data + Line + "\n", &PlainLog);
        // The '#' adds nothing but an empty comment. Warnings quote the line they complain about,
        // so equal logs also mean that the comment is cut before quoting.
        cMeshConatainer *Tokenised = Read(Data + Line + "#\n", &TokenisedLog);
        ASSERT_EQ(Plain == nullptr, Tokenised == nullptr) << Line;
        EXPECT_EQ(PlainLog, TokenisedLog) << Line;
        if (Plain != nullptr) {
            EXPECT_TRUE(SameBits(Plain->Positions, Tokenised->Positions)) << Line;
            EXPECT_TRUE(SameBits(Plain->TexCoords, Tokenised->TexCoords)) << Line;
            EXPECT_TRUE(SameBits(Plain->Normals, Tokenised->Normals)) << Line;
            EXPECT_TRUE(SameBits(Plain->Polys, Tokenised->Polys)) << Line;
            EXPECT_EQ(Plain->Objects.Count(), Tokenised->Objects.Count()) << Line;
        }
        delete Plain;
        delete Tokenised;
    }
}

TEST_F(ObjReadTest, DamagedFilesFailWithOneLine) {
    // A face naming data the file lacks makes the file damaged: half its mesh is no import.
    EXPECT_EQ(Stream("v 0 0 0\nf 1 2 3\n"), std::vector<int>{-99});
    ASSERT_EQ(g_Warnings.size(), 1u);
    EXPECT_NE(g_Warnings[0].find("Face 1 "), std::string::npos) << g_Warnings[0];

    // A file cut inside its last face; a last line without its line end that is whole reads.
    const std::string Three = "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\n";
    // "f 1 2" fails here because the text ends right after it; the same line with a line end is
    // skipped as a face with two corners. The '#' marks the one text whose face is whole, since a
    // comment after three corners shows that the line was not cut there.
    for (const char *Cut : {"f 1/1 2/1 3/", "f 1 2", "f 1/1 2/1 3/1 #"}) {
        g_Warnings.clear();
        const bool Whole = std::strchr(Cut, '#') != nullptr;
        EXPECT_EQ(Stream(Three + "f 1 2 3\n" + Cut) == std::vector<int>{-99}, !Whole) << Cut;
        EXPECT_EQ(g_Warnings.size(), Whole ? 0u : 1u) << Cut;
    }
    EXPECT_EQ(Stream(Three + "f 1 2 3"), (std::vector<int>{3, 0, 0, 0, -1, -1, 1, -1, -1, 2, -1, -1}));

    g_Warnings.clear();
    EXPECT_EQ(Stream("v 0 0 0\nf 0 1 2\n"), std::vector<int>{-99});
    EXPECT_EQ(g_Warnings, std::vector<std::string>{"cMeshObj: Zero indices not allowed: \"f 0 1 2\"."});

    g_Warnings.clear();
    EXPECT_EQ(Stream("v 1 2\n"), std::vector<int>{-99});
    EXPECT_EQ(g_Warnings,
              std::vector<std::string>{"cMeshObj::DecodeObj(): Too few position coordinates: \"v 1 2\"."});
}

TEST_F(ObjReadTest, LongLinesAndManyTokensAreReadWhole) {
    std::string Text;
    std::string Face = "f";
    for (int i = 1; i <= 300; i++) {
        Text += "v " + std::to_string(i) + " 0 0\n";
        Face += " " + std::to_string(i);
    }
    Face += std::string(5000, ' ') + "\n";
    cMeshConatainer *m = Decode(Text + Face);
    ASSERT_NE(m, nullptr);
    // One header and 300 corners make 301 entries, so the last corner is entry 300 and names
    // position 300 - 1 = 299.
    ASSERT_EQ(m->Polys.Count(), 301);
    EXPECT_EQ(m->Polys[0][0], 300);
    EXPECT_EQ(m->Polys[300][0], 299);
    delete m;
}

TEST_F(ObjReadTest, NumbersReadTheSameInAnyLocale) {
    // setlocale returns a pointer into storage that the next call may overwrite, so the name is
    // copied first.
    const std::string Old = std::setlocale(LC_ALL, nullptr);
    const bool German = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    cMeshConatainer *m = Decode("v 1,5 2.25 -3e1\nvt 0.5 0,25\n");
    // Put back before the first check, since a failed assert or a skip leaves the test and would
    // hand the locale on to later ones.
    std::setlocale(LC_ALL, Old.c_str());
    if (!German) {
        GTEST_SKIP() << "de_DE.UTF-8 is not available";
    }
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->Positions.Count(), 1);
    EXPECT_EQ(m->Positions[0].x, 1.5f);
    EXPECT_EQ(m->Positions[0].y, 2.25f);
    EXPECT_EQ(m->Positions[0].z, -30.0f);
    EXPECT_EQ(m->TexCoords[0].y, 0.25f);
    delete m;
}

// A face before any group line creates the object "default". "g" and "o" share one set of names:
// "o a" returns to object 1, made by "g a", instead of adding a fourth object.
TEST_F(ObjReadTest, GroupsBecomeObjects) {
    const std::string V3 = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
    cMeshConatainer *m = Decode(V3 + "f 1 2 3\ng a\nf 1 2 3\ng b\nf 1 2 3\no a\nf 1 2 3\ng\nf 1 2 3\n");
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->Objects.Count(), 3);
    EXPECT_STREQ(m->Objects[0].Name.ToCharPtr(), "default");
    EXPECT_STREQ(m->Objects[1].Name.ToCharPtr(), "a");
    EXPECT_STREQ(m->Objects[2].Name.ToCharPtr(), "b");
    std::vector<int> Objects;
    // The faces here are triangles, a header and three corners, so headers lie 4 apart. The third
    // number of a header is the object.
    for (int H = 0; H < m->Polys.Count(); H += 4) {
        Objects.push_back(m->Polys[H][2]);
    }
    EXPECT_EQ(Objects, (std::vector<int>{0, 1, 2, 1, 1})) << "a bare g line keeps the current object";
    delete m;
}

TEST_F(ObjReadTest, InstanceMatrixLines) {
    // These are 21 words: '#', the keyword, two quoted names with x between them, and 16 numbers
    // that fill the matrix row by row. Numbers 13 and 14 are therefore m[3][0] = 5 and m[3][1] =
    // 6.5.
    const std::string Matrix = "# matrix4x4 \"Lamp\" x \"Room\" 1 0 0 0 0 1 0 0 0 0 1 0 5 6,5 7 1";
    cMeshConatainer *m = Decode(Matrix + "\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->Objects.Count(), 1);
    EXPECT_STREQ(m->Objects[0].Name.ToCharPtr(), "NewInstance|Room|Lamp");
    EXPECT_EQ(m->Objects[0].Transform.m[3][0], 5.0f);
    EXPECT_EQ(m->Objects[0].Transform.m[3][1], 6.5f);
    EXPECT_EQ(m->Polys[0][2], 0) << "the instance is the current object";
    delete m;

    // Cutting at the last blank drops the 16th number. The line then makes no object, so the face
    // falls into "default".
    m = Decode(Matrix.substr(0, Matrix.rfind(' ')) + "\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->Objects.Count(), 1);
    EXPECT_STREQ(m->Objects[0].Name.ToCharPtr(), "default") << "20 tokens are a comment";
    delete m;
}

TEST_F(ObjReadTest, CommentsOnlyGiveDefaultSurfaceAndUVSet) {
    const std::string Path = Dir.File("c.obj");
    ASSERT_TRUE(pelmtest::WriteFile(Path, "# nothing\n\n   \n# more\n"));
    // Text without any mesh data still loads, unlike text of length 0, for which DecodeText
    // answers null in a later test.
    cMeshConatainer *m = cMeshIO::LoadMesh(Path.c_str());
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->Positions.Count(), 0);
    EXPECT_EQ(m->Objects.Count(), 0);
    ASSERT_EQ(m->Surfaces.Count(), 1);
    EXPECT_STREQ(m->Surfaces[0].Name.ToCharPtr(), "default");
    ASSERT_EQ(m->UVSets.Count(), 1);
    EXPECT_STREQ(m->UVSets[0].Name.ToCharPtr(), "default");
    delete m;
}

TEST_F(ObjReadTest, MaterialsTakeTexturesFromTheLibrary) {
    // "redder" stands before "red" and begins with it: a lookup content with a prefix would give
    // red the texture wrong.png. The library also mixes CR LF and plain line ends.
    ASSERT_TRUE(pelmtest::WriteFile(Dir.File("m.mtl"), "newmtl redder\r\nmap_Kd wrong.png\r\n"
                                                       "newmtl red\r\nmap_Kd /nowhere/skin.png\r\nmap_bump n.png\r\n"
                                                       "bump b.png\r\nmap_Ks -bm 2 s.png\r\n"
                                                       "newmtl blue\nmap_Kd other/skin.tga\ndisp d.png\nbump e.png\n"
                                                       "newmtl green\nmap_Kd grass.png\n"));
    const std::string Folder = Dir.Path() + "/";
    const std::string V3 = "mtllib m.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\n";
    // Surfaces are numbered by first use: red 0, blue 1, green 2, none 3. The second "usemtl red"
    // finds surface 0 again. The library has no "none", so that surface keeps an empty texture
    // name.
    cMeshConatainer *m = Decode(V3 + "usemtl red\nf 1 2 3\nusemtl blue\nf 1 2 3\nusemtl green\nf 1 2 3\n"
                                     "usemtl none\nf 1 2 3\nusemtl red\nf 1 2 3\n");
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->Surfaces.Count(), 4);
    struct Row {
        // Slot is the index into Maps: 0 takes map_Kd, 1 map_Ks, 2 disp or else bump, and 3
        // map_bump.
        int Surface, Slot;
        std::string File;
    } Rows[] = {
        {0, 0, Folder + "skin.png"}, // a folder that does not exist: the OBJ's folder is used
        {0, 1, "-bm 2 s.png"},       // options are kept as they are
        {0, 2, Folder + "b.png"},    // "bump " inside "map_bump " does not count
        {0, 3, Folder + "n.png"},    {1, 0, Folder + "skin.tga"}, {1, 2, Folder + "d.png"}, // "disp " wins
        {2, 0, Folder + "grass.png"}, {3, 0, ""},
    };
    for (const Row &r : Rows) {
        EXPECT_EQ(m->Surfaces[r.Surface].Maps[r.Slot].FileName.ToCharPtr(), r.File) << r.Surface << " " << r.Slot;
    }
    // red and blue paint the same image, so they share its UV set.
    ASSERT_EQ(m->UVSets.Count(), 3);
    EXPECT_STREQ(m->UVSets[0].Name.ToCharPtr(), "skin");
    EXPECT_STREQ(m->UVSets[1].Name.ToCharPtr(), "grass");
    EXPECT_STREQ(m->UVSets[2].Name.ToCharPtr(), "none");
    std::vector<int> Words;
    for (int H = 0; H < m->Polys.Count(); H += 4) {
        Words.push_back(m->Polys[H][1]);
    }
    // The header's second number holds the surface in its low 16 bits and the UV set above them.
    // Green is surface 2 in set 1, 2 + 65536 = 65538; none is surface 3 in set 2, 131075; blue is
    // surface 1 in set 0, which it shares with red.
    EXPECT_EQ(Words, (std::vector<int>{0, 1, 2 + 65536, 3 + 2 * 65536, 0}));
    delete m;

    m = Decode(V3 + "usemtl green\nf 1 2 3\nusemtl none\nf 1 2 3\n");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->UVSets.Count(), 0) << "without sharing the registry names UV sets after the materials";
    delete m;
}

// The reader over text in memory answers as it does over the files that hold the text.
TEST_F(ObjReadTest, TextInMemoryReadsAsTheFile) {
    const std::string Mtl = "newmtl red\nmap_Kd skin.png\nbump b.png\n";
    ASSERT_TRUE(pelmtest::WriteFile(Dir.File("lib.mtl"), Mtl));
    const std::string Texts[] = {
        "mtllib lib.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nusemtl red\nf 1/1 2/1 3/1\ng two\nf -1 -2 -3\n",
        "v 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl red\nf 1 2 3\nf 1 2 9\n", // no library named: none read
        "v 1 2\n",                                                        // refused
        std::string(100000, ' ') + "\nv 0 0 0\\\n\nv 1 1 1\nv 2 2 2\r\nf 1 2 3", // long line, joined line, no end
    };
    for (const std::string &Text : Texts) {
        cMeshConatainer *File = Decode(Text);
        // The text does not come from this path, but texture names are resolved against its
        // folder. It must name the folder of the decoded file, or the Maps compared below would
        // differ.
        cMeshConatainer *Memory =
            comms::cMeshObj::DecodeText(Dir.File("m.obj").c_str(), Text.data(), Text.size(), Mtl.data(), Mtl.size());
        ASSERT_EQ(File == nullptr, Memory == nullptr) << Text.substr(0, 40);
        if (File != nullptr) {
            EXPECT_EQ(Memory->Positions.Count(), File->Positions.Count());
            EXPECT_EQ(Memory->TexCoords.Count(), File->TexCoords.Count());
            EXPECT_EQ(Memory->Objects.Count(), File->Objects.Count());
            ASSERT_EQ(Memory->Polys.Count(), File->Polys.Count());
            for (int i = 0; i < File->Polys.Count(); i++) {
                EXPECT_EQ(Memory->Polys[i], File->Polys[i]) << i;
            }
            ASSERT_EQ(Memory->Surfaces.Count(), File->Surfaces.Count());
            for (int i = 0; i < File->Surfaces.Count(); i++) {
                for (int k = 0; k < 4; k++) {
                    EXPECT_EQ(Memory->Surfaces[i].Maps[k].FileName, File->Surfaces[i].Maps[k].FileName);
                }
            }
        }
        delete File;
        delete Memory;
    }
    EXPECT_EQ(comms::cMeshObj::DecodeText("m.obj", "", 0, nullptr, 0), nullptr);
}

TEST_F(ObjReadTest, SizeHintCountsOnlyFacesWithThreeCorners) {
    // Over a megabyte of face lines without corners: the hint reserves nothing for them.
    const struct {
        const char *Why;
        std::string Line;
        int MaxPolys;
    } Rows[] = {
        {"empty face lines", "f\n", 64},
        {"face lines of blanks", "f        \t   \n", 64},
        {"two corners are no face", "f 1 2\n", 64},
    };
    for (const auto &Row : Rows) {
        std::string Text = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
        // The limit is 1572864 bytes. Filled with "f\n" that is about 786000 lines, so a hint that
        // counted lines starting with f would reserve far more than the 64 entries allowed; the
        // one real face needs 4.
        while (Text.size() < (3u << 20) / 2) {
            Text += Row.Line;
        }
        cMeshConatainer *m = Decode(Text);
        ASSERT_NE(m, nullptr) << Row.Why;
        EXPECT_LE(m->Polys.Capacity(), Row.MaxPolys) << Row.Why;
        delete m;
    }
    // Real faces are still reserved for in one step.
    std::string Text = "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 0 1\n";
    int Faces = 0;
    while (Text.size() < (3u << 20) / 2) {
        Text += "f 1 2 3\nf\t1/1 2/2  3/3 1/1\n";
        Faces += 2;
    }
    cMeshConatainer *m = Decode(Text);
    ASSERT_NE(m, nullptr);
    // A pair of lines has two headers and 3 + 4 = 7 corners, so it takes 9 entries, with one more
    // for the whole list. Growing step by step would hardly end on this very number.
    EXPECT_EQ(m->Polys.Capacity(), Faces + Faces / 2 * 7 + 1) << "one entry a face and one a corner";
    delete m;
    // Long lines: runs of blanks and tabs, long corners and a CR before the line end.
    Text = "v 0 0 0\nv 1 0 0\nv 0 1 0\nvn 0 0 1\nvn 0 0 1\nvn 0 0 1\n";
    Faces = 0;
    while (Text.size() < (3u << 20) / 2) {
        // The blanks before the CR and the tabs before the line end must not count as further
        // corners, or the capacity would exceed 11 entries a pair.
        Text += "f  1//1\t\t2//2        3//3 \t 000001//1   2//2\t3//3 \r\nf 1 2 3 \t\t \t\t\t\t\t\t\t\t\t\t\t\t\n";
        Faces += 2;
    }
    m = Decode(Text);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->Polys.Capacity(), Faces + Faces / 2 * 9 + 1) << "six corners and three";
    delete m;
}

// A material library named by an OBJ file may point at anything. Only a regular file of at
// most 64 MB is read: a FIFO would hang the import, /dev/zero would grow memory without end.
TEST_F(ObjReadTest, MaterialLibrariesAreRegularFilesOfBoundedSize) {
    const std::string Faces = "v 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl red\nf 1 2 3\n";
    ASSERT_TRUE(pelmtest::MakeFifo(Dir.File("pipe.mtl")));
    // The lambda below captures nothing and gets a null argument, so it reaches the fixture and
    // the text, and hands back its result, through statics.
    static decltype(this) s_Test;
    static std::string s_Text;
    static std::string s_Map;
    s_Test = this;
    s_Text = "mtllib pipe.mtl\n" + Faces;
    EXPECT_TRUE(pelmtest::FinishesWithoutAWriter(
        Dir.File("pipe.mtl"),
        [](void *) {
            cMeshConatainer *m = s_Test->Decode(s_Text);
            // "?" stands for a failed decode or a wrong surface count, which an empty name would
            // hide. The name is copied before the container is deleted.
            s_Map = m != nullptr && m->Surfaces.Count() == 1 ? m->Surfaces[0].Maps[0].FileName.ToCharPtr() : "?";
            delete m;
        },
        nullptr));
    EXPECT_EQ(s_Map, "");

    std::string Up;
    // One step up for each slash in the folder's path reaches the root: /tmp/x has two, so the
    // library becomes "../../dev/zero", looked up from the OBJ's folder.
    for (char c : Dir.Path()) {
        Up += c == '/' ? "../" : "";
    }
    cMeshConatainer *m = Decode("mtllib " + Up + "dev/zero\n" + Faces);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->Surfaces[0].Maps[0].FileName.ToCharPtr(), std::string(""));
    delete m;

    // Over 64 MB: refused with a line in the log, even though it starts like a library.
    const std::string Big = Dir.File("big.mtl");
    ASSERT_TRUE(pelmtest::WriteFile(Big, "newmtl red\nmap_Kd skin.png\n"));
    // truncate fills the added length with zero bytes, so the file is 67108865 bytes long, one
    // over the limit.
    ASSERT_EQ(truncate(Big.c_str(), (64 << 20) + 1), 0);
    g_Warnings.clear();
    m = Decode("mtllib big.mtl\n" + Faces);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->Surfaces[0].Maps[0].FileName.ToCharPtr(), std::string(""));
    delete m;
    bool Logged = false;
    for (const std::string &w : g_Warnings) {
        Logged = Logged || w.find(Big) != std::string::npos;
    }
    EXPECT_TRUE(Logged);
    // At exactly 64 MB it is read.
    ASSERT_EQ(truncate(Big.c_str(), 64 << 20), 0);
    m = Decode("mtllib big.mtl\n" + Faces);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->Surfaces[0].Maps[0].FileName.ToCharPtr(), Dir.Path() + "/skin.png");
    delete m;
}
