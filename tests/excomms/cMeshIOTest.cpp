/*
 * Exercises loading and saving meshes by file extension, mostly through a small binary codec
 * registered as "tmesh", so that the registry's own work can be told apart from that of a real
 * format. The tests build files byte by byte, load them through cMeshIO and check the container
 * together with the exact log lines. The codec list, the m_SwapYZ flag and the core hooks are
 * global: the fixture registers the codec once, redirects the hooks into Log for each test and
 * puts hooks and flag back afterwards. Two further tests cover the data stream itself and a joined
 * load through the OBJ reader.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "comms/core/cCoreHooks.h"
#include "comms/core/cIO.h"
#include "excomms/cData.h"
#include "excomms/cMeshConatainer.h"
#include "excomms/cMeshIO.h"
#include "tests/support/TestUtil.h"

using comms::cData;
using comms::cMeshConatainer;
using comms::cMeshIO;
using comms::cVec3;
using Triple = comms::cVec<int, 3>;

namespace {

// A small binary mesh format for exercising the registry: positions, surface names and the
// polygon stream, each list preceded by its count.
class TestCodec : public comms::cMeshCodec {
public:
    // Hands a new container to the caller, or null for damaged input. The position and polygon
    // counts are checked against the bytes that remain before anything is read, so a wild count
    // fails at once instead of running a huge loop.
    cMeshConatainer *Decode(cData &Data) override {
        cMeshConatainer *m = new cMeshConatainer();
        const int nPos = Data.ReadInt();
        // A position takes three floats, 12 bytes. Dividing what is left avoids the overflow that
        // nPos * 12 would have for a count such as 0x7FFFFFFF.
        if (nPos < 0 || nPos > Left(Data) / 12) {
            delete m;
            return nullptr;
        }
        for (int i = 0; i < nPos; i++) {
            const float x = Data.ReadFloat(), y = Data.ReadFloat(), z = Data.ReadFloat();
            m->Positions.Add(cVec3(x, y, z));
        }
        const int nSurf = Data.ReadInt();
        for (int i = 0; i < nSurf && i < Left(Data); i++) {
            comms::cSurface s;
            Data.ReadString(&s.Name, "\n", 0);
            m->Surfaces.Add(s);
        }
        const int nInts = Data.ReadInt();
        // The count is in ints, three to a stream entry, so a number that is no multiple of 3
        // cannot come from Encode.
        if (nInts < 0 || nInts % 3 != 0 || nInts > Left(Data) / 4) {
            delete m;
            return nullptr;
        }
        for (int i = 0; i < nInts / 3; i++) {
            Triple t;
            t[0] = Data.ReadInt();
            t[1] = Data.ReadInt();
            t[2] = Data.ReadInt();
            m->Polys.Add(t);
        }
        return m;
    }
    // Writes the lists in the order in which Decode reads them; the two have to change together. A
    // surface name must not contain a newline, since that is what ends it.
    bool Encode(cMeshConatainer &Mesh, cData *Data) override {
        Data->WriteInt(Mesh.Positions.Count());
        for (const cVec3 &p : Mesh.Positions) {
            Data->WriteFloat(p.x);
            Data->WriteFloat(p.y);
            Data->WriteFloat(p.z);
        }
        Data->WriteInt(Mesh.Surfaces.Count());
        for (const comms::cSurface &s : Mesh.Surfaces) {
            Data->WriteString(s.Name.ToCharPtr());
            Data->WriteString("\n");
        }
        Data->WriteInt(Mesh.Polys.Count() * 3);
        for (const Triple &t : Mesh.Polys) {
            Data->WriteInt(t[0]);
            Data->WriteInt(t[1]);
            Data->WriteInt(t[2]);
        }
        return true;
    }

private:
    static int Left(cData &Data) { return Data.Size() - Data.GetPos(); }
};

// Collects what the code under test logs. The members are static because the core hooks are plain
// function pointers and carry no object along.
struct Log {
    static std::vector<std::pair<comms::cLogLevel, std::string>> Lines;
    static void Line(comms::cLogLevel Level, const char *Text) { Lines.emplace_back(Level, Text); }
    // Answers Ok at once, so a message box cannot stop an unattended run.
    static int Box(const char *, const char *, int) { return comms::cMessageBox_Ok; }
    // Leaves out lines of other levels, such as the one for a loaded file, so a test can compare
    // the whole list of warnings.
    static std::vector<std::string> Warnings() {
        std::vector<std::string> w;
        for (const auto &l : Lines) {
            if (l.first == comms::cLogLevel::Warning) {
                w.push_back(l.second);
            }
        }
        return w;
    }
};
std::vector<std::pair<comms::cLogLevel, std::string>> Log::Lines;

// The ints as they lie in memory, four bytes each. The length is passed on because most of these
// values contain zero bytes.
std::string IntBytes(std::initializer_list<int> v) {
    std::string s;
    for (int i : v) s.append(reinterpret_cast<const char *>(&i), 4);
    return s;
}

std::string FloatBytes(std::initializer_list<float> v) {
    std::string s;
    for (float f : v) s.append(reinterpret_cast<const char *>(&f), 4);
    return s;
}

// One triangle over the given positions, surface 0, with the given surface names.
std::string TriangleFile(const std::vector<cVec3> &P, const std::vector<std::string> &Surfaces, int SurfaceWord = 0) {
    std::string s = IntBytes({int(P.size())});
    for (const cVec3 &p : P) s += FloatBytes({p.x, p.y, p.z});
    s += IntBytes({int(Surfaces.size())});
    for (const std::string &n : Surfaces) s += n + "\n";
    // 12 ints make four stream entries: the header {3, SurfaceWord, 0} and three corners without
    // texture coordinate or normal. The corners name positions 0, 1 and 2 however many P holds;
    // tests that pass one position look at the positions alone.
    s += IntBytes({12, 3, SurfaceWord, 0, 0, -1, -1, 1, -1, -1, 2, -1, -1});
    return s;
}

class MeshIOTest : public testing::Test {
protected:
    void SetUp() override {
        // Static, because the registry goes on holding the pointer after this test object is gone.
        static TestCodec Codec;
        // Registers once per process. SetUp runs before every test, and a second attempt would be
        // refused because the name is taken.
        static const bool Added = cMeshIO::AddCodec("tmesh", &Codec);
        ASSERT_TRUE(Added || cMeshIO::m_MeshCodecs.Count() > 0);
        comms::cIO::Init(); // the file hub's start-up line is no part of any test
        // Remembered before they are replaced, for TearDown to put back.
        Saved = {comms::cCoreHooks::LogLine, comms::cCoreHooks::ShowMessageBox};
        comms::cCoreHooks::LogLine = Log::Line;
        comms::cCoreHooks::ShowMessageBox = Log::Box;
        Log::Lines.clear();
        // The flag is global and changes the axes of every load, so each test starts with it off.
        cMeshIO::m_SwapYZ = false;
    }
    // GoogleTest also runs this after a fatal failure in the test body, so a test that sets
    // m_SwapYZ need not reset it.
    void TearDown() override {
        cMeshIO::m_SwapYZ = false;
        comms::cCoreHooks::LogLine = Saved.Line;
        comms::cCoreHooks::ShowMessageBox = Saved.Box;
    }
    // Uses EXPECT because a fatal assertion returns without a value and so cannot stand in a
    // function that returns a string.
    std::string Put(const std::string &Name, const std::string &Bytes) {
        const std::string Path = Dir.File(Name);
        EXPECT_TRUE(pelmtest::WriteFile(Path, Bytes));
        return Path;
    }

    pelmtest::TempDir Dir;
    struct {
        void (*Line)(comms::cLogLevel, const char *);
        int (*Box)(const char *, const char *, int);
    } Saved;
};

} // namespace

TEST_F(MeshIOTest, LoadsByExtensionIgnoringCaseAndAddsSurfaceUVSets) {
    const std::string Path = Put("A.TMESH", TriangleFile({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {"red", "blue"}, 1));
    cMeshConatainer *m = cMeshIO::LoadMesh(Path.c_str());
    ASSERT_NE(m, nullptr);
    // The file has two surfaces and no UV sets; loading adds one set per surface, named after it.
    ASSERT_EQ(m->UVSets.Count(), 2);
    EXPECT_STREQ(m->UVSets[0].Name.ToCharPtr(), "red");
    EXPECT_STREQ(m->UVSets[1].Name.ToCharPtr(), "blue");
    // The file stores 1, that is surface 1 with set 0. The polygon is moved to the set of its own
    // surface: 1 + 65536 = 65537.
    EXPECT_EQ(m->Polys[0][1], 1 + 1 * 65536);
    EXPECT_TRUE(Log::Warnings().empty());
    ASSERT_FALSE(Log::Lines.empty());
    EXPECT_EQ(Log::Lines[0].second, "cMeshIO::LoadMesh(): Loaded mesh file \"" + Path + "\".");
    delete m;
}

TEST_F(MeshIOTest, SeveralFilesLoadAsOneMesh) {
    const std::string a = Put("a.tmesh", TriangleFile({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {"red"}));
    const std::string b = Put("b.tmesh", TriangleFile({{5, 0, 0}, {6, 0, 0}, {5, 1, 0}, {9, 9, 9}}, {"blue"}));

    cMeshConatainer *Both = cMeshIO::LoadMesh((a + ";" + b).c_str());
    ASSERT_NE(Both, nullptr);
    EXPECT_TRUE(Both->Name.IsEmpty());
    // Three positions from a and four from b. The fourth of b is used by no face and must be kept
    // all the same.
    EXPECT_EQ(Both->Positions.Count(), 7);
    EXPECT_EQ(Both->GetPolyCount(), 2);
    // a fills entries 0 to 3, so entry 4 is b's header. Its surface 0 and set 0 have both moved up
    // by one.
    EXPECT_EQ(Both->Polys[4], (Triple{3, 1 + 1 * 65536, 0})) << "b's surface and UV set follow a's";
    EXPECT_EQ(Both->Polys[5][0], 3) << "b's positions follow a's";
    EXPECT_EQ(Both->Positions[3].x, 5.0f);
    delete Both;

    Log::Lines.clear();
    const std::string Missing = Dir.File("missing.tmesh");
    cMeshConatainer *OnlyA = cMeshIO::LoadMesh((a + ";" + Missing).c_str());
    ASSERT_NE(OnlyA, nullptr);
    EXPECT_EQ(OnlyA->Positions.Count(), 3);
    EXPECT_EQ(OnlyA->GetPolyCount(), 1);
    // The file that cannot be opened costs one warning, and the other one still loads.
    EXPECT_EQ(Log::Warnings(), std::vector<std::string>{"cMeshIO::LoadMesh(): Can't open file \"" + Missing + "\"."});
    delete OnlyA;

    // The empty name between the two separators must be coped with as well.
    cMeshConatainer *None = cMeshIO::LoadMesh((Missing + ";;" + Missing).c_str());
    ASSERT_NE(None, nullptr) << "a joined load answers a container even when nothing loaded";
    EXPECT_EQ(None->Positions.Count(), 0);
    delete None;
}

TEST_F(MeshIOTest, LoadAndSaveFailuresWarnOnce) {
    // An empty file is reported in the same words as one that cannot be opened.
    const std::string Empty = Put("empty.tmesh", "");
    const std::string NoCodec = Put("x.nocodec", "data");
    // Claims 0x7FFFFFFF positions with no data behind them, so the codec answers null. It logs
    // nothing, and the row expects LoadMesh to add no line of its own.
    const std::string Bad = Put("bad.tmesh", IntBytes({0x7FFFFFFF}));
    struct Row {
        const char *Path;
        std::string Warning; // empty: no warning expected
    };
    const Row Rows[] = {
        {nullptr, "cMeshIO::LoadMesh(): File name is NULL."},
        {Empty.c_str(), "cMeshIO::LoadMesh(): Can't open file \"" + Empty + "\"."},
        {NoCodec.c_str(), "cMeshIO::LoadMesh(): No codec for mesh file \"" + NoCodec + "\"."},
        {Bad.c_str(), ""},
    };
    for (const Row &r : Rows) {
        Log::Lines.clear();
        EXPECT_EQ(cMeshIO::LoadMesh(r.Path), nullptr) << r.Warning;
        EXPECT_EQ(Log::Warnings(), r.Warning.empty() ? std::vector<std::string>{} : std::vector<std::string>{r.Warning});
    }

    Log::Lines.clear();
    // This file does not exist, yet the warning is about the extension: the name is examined
    // before anything is opened.
    const std::string NoExt = Dir.File("noext");
    EXPECT_EQ(cMeshIO::LoadMesh(NoExt.c_str()), nullptr);
    cMeshConatainer m;
    EXPECT_FALSE(cMeshIO::SaveMesh(m, "rel/noext"));
    EXPECT_FALSE(cMeshIO::SaveMesh(m, "out.nocodec"));
    EXPECT_FALSE(cMeshIO::SaveMesh(m, nullptr));
    const std::vector<std::string> Want = {
        "cMeshIO::LoadMesh(): File name \"" + NoExt + "\" has no extension.",
        "cMeshIO::SaveMesh(): File name \"rel/noext\" has no extension.",
        "cMeshIO::SaveMesh(): No codec for mesh file \"out.nocodec\".",
        "cMeshIO::SaveMesh(): File name is NULL.",
    };
    // Comparing the whole list checks the order too, and that no call has logged twice.
    EXPECT_EQ(Log::Warnings(), Want);
}

TEST_F(MeshIOTest, SavingToAnUnwritablePathAnswersFalse) {
    cMeshConatainer m;
    m.Positions.Add(cVec3(1, 2, 3));
    const std::string Good = Dir.File("good.tmesh");
    EXPECT_TRUE(cMeshIO::SaveMesh(m, Good.c_str()));
    // A position count of 4 bytes, one position of 12, and two zero counts of 4 for surfaces and
    // polygon ints: 24 bytes.
    EXPECT_EQ(pelmtest::ReadFile(Good).size(), 4u + 12u + 4u + 4u);

    Log::Lines.clear();
    // Missing folders are made; a regular file where a folder belongs cannot be passed.
    ASSERT_TRUE(pelmtest::WriteFile(Dir.File("plain"), "a file"));
    const std::string Unwritable = Dir.File("plain/folder/x.tmesh");
    EXPECT_FALSE(cMeshIO::SaveMesh(m, Unwritable.c_str()));
    // Looks at the last warning, as the layers below may log their own reason first.
    EXPECT_EQ(Log::Warnings().back(), "cMeshIO::SaveMesh(): Can't write mesh file \"" + Unwritable + "\".");
}

// Writes some bytes, then gives up with its reason, as an encoder that meets a mesh it cannot
// store would.
class FailingCodec : public TestCodec {
public:
    // Writes before it fails, so the test would notice if output went straight into the target
    // file.
    bool Encode(cMeshConatainer &, cData *Data) override {
        Data->WriteString("half written");
        comms::CoreWarning("FailingCodec::Encode(): Can't store this mesh.");
        return false;
    }
};

TEST_F(MeshIOTest, AFailedEncoderLeavesTheOldFileInPlace) {
    static FailingCodec Failing;
    static const bool Added = cMeshIO::AddCodec("tfail", &Failing);
    // Saving under an unregistered extension would also return false and keep the file, so the
    // test means nothing unless the codec is in place.
    ASSERT_TRUE(Added);
    const std::string Path = Dir.File("keep.tfail");
    ASSERT_TRUE(pelmtest::WriteFile(Path, "the good file"));
    cMeshConatainer m;
    EXPECT_FALSE(cMeshIO::SaveMesh(m, Path.c_str()));
    EXPECT_EQ(pelmtest::ReadFile(Path), "the good file");
    // The encoder's reason is the one line: the registry does not repeat it.
    EXPECT_EQ(Log::Warnings(), std::vector<std::string>{"FailingCodec::Encode(): Can't store this mesh."});
}

TEST_F(MeshIOTest, SwapYZTurnsAxesBothWays) {
    struct Row {
        bool Back;
        cVec3 In, Out;
    };
    // Not an exchange of two axes but a rotation of all three: forward takes (x, y, z) to (y, z,
    // x), and back takes it to (z, x, y). The third row tells the directions apart, since forward
    // would give (2, 3, 1) there.
    const Row Rows[] = {
        {false, {1, 2, 3}, {2, 3, 1}},
        {true, {2, 3, 1}, {1, 2, 3}},
        {true, {1, 2, 3}, {3, 1, 2}},
    };
    for (const Row &r : Rows) {
        cMeshConatainer m;
        m.Positions.Add(r.In);
        m.Normals.Add(r.In);
        m.Tangents.Add(comms::cVec<cVec3, 2>{r.In, r.In});
        comms::OneMorph *Morph = new comms::OneMorph();
        Morph->Offsets.Add(r.In);
        m.Morphs.Add(Morph);
        cMeshIO::SwapYZ(&m, r.Back);
        EXPECT_EQ(m.Positions[0], r.Out);
        EXPECT_EQ(m.Normals[0], r.Out);
        EXPECT_EQ(m.Morphs[0]->Offsets[0], r.Out) << "morphs move the positions in their own axes";
        EXPECT_EQ(m.Tangents[0][0], r.In) << "tangents are not turned";
    }

    const std::string File = TriangleFile({{1, 2, 3}}, {});
    const std::string Path = Put("one.tmesh", File);
    // From here on the flag does the turning: loading goes forward and saving goes back.
    cMeshIO::m_SwapYZ = true;
    cMeshConatainer *m = cMeshIO::LoadMesh(Path.c_str());
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->Positions[0], cVec3(2, 3, 1));
    const std::string Out = Dir.File("out.tmesh");
    ASSERT_TRUE(cMeshIO::SaveMesh(*m, Out.c_str()));
    // 16 bytes are the position count and the three floats of the single position.
    EXPECT_EQ(pelmtest::ReadFile(Out).substr(0, 16), File.substr(0, 16)) << "written in the file's axes";
    EXPECT_EQ(m->Positions[0], cVec3(2, 3, 1)) << "the caller's container is handed back unchanged";
    delete m;
}

TEST_F(MeshIOTest, StampAndPresetPathsKeepTheirAxes) {
    const std::string File = TriangleFile({{1, 2, 3}}, {});
    ASSERT_TRUE(pelmtest::WriteFile(Dir.File("VoxStamps.tmesh"), File));
    // Same bytes and same flag as in the test for SwapYZ, where the position becomes (2, 3, 1).
    // The file name alone makes the difference.
    cMeshIO::m_SwapYZ = true;
    cMeshConatainer *m = cMeshIO::LoadMesh(Dir.File("VoxStamps.tmesh").c_str());
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->Positions[0], cVec3(1, 2, 3));
    delete m;
}

TEST_F(MeshIOTest, AddCodecRefusesATakenNameInAnyCase) {
    const int Before = cMeshIO::m_MeshCodecs.Count();
    // A local object will do because it must be refused; were it accepted, the registry would keep
    // a pointer to it beyond the end of the test.
    TestCodec Other;
    EXPECT_FALSE(cMeshIO::AddCodec("TMesh", &Other));
    EXPECT_EQ(cMeshIO::m_MeshCodecs.Count(), Before);
}

TEST_F(MeshIOTest, DataStreamReadsTokensAndShortValues) {
    const std::string Path = Put("tokens.bin", std::string("  ab cd", 7));
    cData d;
    d.SetFilePn(Path.c_str(), false);
    EXPECT_EQ(d.Size(), 7);
    comms::cStr Token;
    // Skips the two leading separators, reads "ab" from offsets 2 and 3 and also consumes the
    // space after it, which leaves the position at 5.
    EXPECT_TRUE(d.ReadString(&Token, " ", 0));
    EXPECT_STREQ(Token.ToCharPtr(), "ab");
    EXPECT_EQ(d.GetPos(), 5);
    // Low byte first: 'c' is 0x63 and 'd' is 0x64, so the value is 0x6463.
    EXPECT_EQ(d.ReadWord(), unsigned('c') | unsigned('d') << 8);
    EXPECT_TRUE(d.IsEof());
    float f = 1.0f;
    EXPECT_FALSE(d.ReadFloat(&f));
    // A failed read overwrites the variable with 0, so the 1.0 set before must be gone.
    EXPECT_EQ(f, 0.0f);
    EXPECT_EQ(d.ReadInt(), 0);
    EXPECT_FALSE(d.ReadString(&Token, " ", 0));

    // Opening the file again starts over at position 0.
    d.SetFilePn(Path.c_str(), false);
    char Buf[16];
    EXPECT_EQ(d.Read(Buf, 3), 3);
    EXPECT_EQ(d.Read(Buf, 16), 4) << "the count read when the end was reached";
    // The answer is the position asked for, 7 - 2 = 5, while the stream itself stays at 7. Code
    // that needs the real position has to call GetPos.
    EXPECT_EQ(d.SeekCur(-2), 5);
    EXPECT_EQ(d.GetPos(), 7) << "a file read does not move back";

    // A stream that was never opened behaves as an empty one: reads give 0, and a write must pass
    // without a crash.
    cData None;
    EXPECT_EQ(None.Size(), 0);
    EXPECT_TRUE(None.IsEof());
    EXPECT_EQ(None.ReadDword(), 0u);
    None.WriteInt(5);
    EXPECT_TRUE(None.Clear());
}

// The joined load through the real OBJ reader: b's positions, texture coordinates, normals
// and surfaces follow a's, and each face keeps its own material.
TEST_F(MeshIOTest, SeveralObjFilesLoadAsOneMesh) {
    const std::string a = Put("a.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 0 1\n"
                                       "usemtl red\nf 1/1 2/2 3/3\n");
    const std::string b = Put("b.obj", "v 5 0 0\nv 6 0 0\nv 5 1 0\nv 9 9 9\nvt 0.5 0.5\nvn 0 0 1\n"
                                       "usemtl blue\nf 1/1/1 2/1/1 3/1/1 4/1/1\n");
    cMeshConatainer *Both = cMeshIO::LoadMesh((a + ";" + b).c_str());
    ASSERT_NE(Both, nullptr);
    EXPECT_EQ(Both->Positions.Count(), 7);
    EXPECT_EQ(Both->TexCoords.Count(), 4);
    EXPECT_EQ(Both->Normals.Count(), 1);
    ASSERT_EQ(Both->GetPolyCount(), 2);
    // A triangle takes four entries and a quad five, so b's header is entry 4.
    ASSERT_EQ(Both->Polys.Count(), 9);
    // Rows: {corner count, surface + 65536 * UV set, ...} then {position, texture coordinate, normal}.
    EXPECT_EQ(Both->Polys[0][0], 3);
    EXPECT_EQ(Both->Polys[0][1], 0);
    for (int k = 0; k < 3; k++) {
        // OBJ counts from 1 and the container from 0. The file a has no normals, which shows as
        // -1.
        EXPECT_EQ(Both->Polys[1 + k], (Triple{k, k, -1})) << k;
    }
    EXPECT_EQ(Both->Polys[4][0], 4);
    EXPECT_EQ(Both->Polys[4][1], 1 + 1 * 65536) << "b's material is the second surface and UV set";
    for (int k = 0; k < 4; k++) {
        // b's positions move up by the three of a, and its single texture coordinate becomes
        // number 3. Its normal stays 0, because a brought none.
        EXPECT_EQ(Both->Polys[5 + k], (Triple{3 + k, 3, 0})) << "b's corners follow a's lists, " << k;
    }
    EXPECT_EQ(Both->Positions[3].x, 5.0f);
    ASSERT_EQ(Both->Surfaces.Count(), 2);
    EXPECT_STREQ(Both->Surfaces[0].Name.ToCharPtr(), "red");
    EXPECT_STREQ(Both->Surfaces[1].Name.ToCharPtr(), "blue");
    ASSERT_EQ(Both->UVSets.Count(), 2);
    EXPECT_STREQ(Both->UVSets[1].Name.ToCharPtr(), "blue");
    delete Both;
}
