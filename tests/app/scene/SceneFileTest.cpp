// The scene file: the bytes the writer puts down, the older forms the reader still takes, the
// round trip, and what bad or cut files and failing saves leave behind.
#include "app/core/BinStream.h"
#include "app/layers/ShortPtArray.h"
#include "app/paintmesh/PaintMeshServices.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/scene/SceneFile.h"
#include "app/scene/UndoMaster.h"
#include "comms/core/cCoreHooks.h"
#include "comms/platform/cLog.h"
#include "tests/app/scene/SceneFixture.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <functional>
#include <limits>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace scenetest;

namespace {

// Counts calls of the hook that deletes the undo history from disk. It lives outside the fixture
// because the hook is a lambda without captures. CutFilesLeaveTheSceneAndItsHistoryAlone expects
// it to stay at 0 when a load is refused early.
int s_HistoryDrops = 0;

// Fixture for the tests below. Save gives the bytes of a written scene, the tests take them apart
// into chunks, change them and put them together again, and Load reads the result from memory. The
// captured log lines tell what the reader complained about.
class SceneFile : public pelmtest::LogCaptureTest {
protected:
    // The base class goes first so that log capture is running before the hooks are set. The
    // services are reset before that too, so a tool or hook left by an earlier test cannot add
    // chunks or calls to this one.
    void SetUp() override {
        LogCaptureTest::SetUp();
        SceneFile_Services::ResetAll();
        s_HistoryDrops = 0;
        cPaintMesh_Services::RemoveAllUndoFromDisk = [] { s_HistoryDrops++; };
        // Without a renderer the texture targets cannot be made: no error dialogs.
        comms::cLog::AnswerDialog = [](const comms::cLog::Dialog &) { return int(comms::cLog::DialogIgnore); };
    }
    // Undoes SetUp in reverse: the hooks go back to their defaults while the log capture still
    // works, and the base class comes last.
    void TearDown() override {
        SceneFile_Services::ResetAll();
        cPaintMesh_Services::ResetAll();
        LogCaptureTest::TearDown();
    }

    // Writes the scene into the temporary folder and returns the bytes read back from disk. The
    // file stays there, so a test may also load it by path; with the default name that path is
    // Dir.File("scene.pmb"). A failed save is reported but does not stop the test.
    std::string Save(PolyMesh &m, const std::string &Name = "scene.pmb") {
        const std::string Path = Dir.File(Name);
        EXPECT_TRUE(m.SaveMesh(Path.c_str())) << Name;
        return pelmtest::ReadFile(Path);
    }
    // Loads from memory under the made-up name "fixture.pmb". The reader puts this name into its
    // messages, and ReaderCases looks for it there.
    bool Load(PolyMesh &m, const std::string &Bytes) {
        return LoadSceneFromMemory(m, Bytes.data(), Bytes.size(), "fixture.pmb");
    }
    // Number of captured log lines that contain the text; a line holding it twice counts once. It
    // is static so that the check lambdas of the case tables can call it without capturing the
    // fixture.
    static int Count(const std::string &Part) {
        int n = 0;
        for (const std::string &l : Lines) {
            n += l.find(Part) != std::string::npos;
        }
        return n;
    }
    // Counts the reader's error lines by their opening words and the quote before the file name.
    // Tests clear Lines before a load, otherwise messages of an earlier load would be counted as
    // well.
    static int Errors() { return Count("Scene file \""); }

    // The fixture object is made anew for each test, so files of one test are not seen by the
    // next.
    pelmtest::TempDir Dir;
};

// One corner record of 48 bytes: position index, normal index, u and v, 24 zero bytes, then u and
// v once more. The two indices are equal here because the small scene has one normal per position.
// The older surface forms leave out the last 8 bytes, which gives their 40-byte corners.
std::string Corner(uint32_t p, float u, float v) {
    return Le(p) + Le(p) + Le(u) + Le(v) + std::string(24, '\0') + Le(u) + Le(v);
}

// Builds the expected payloads by hand instead of with the writer's own code, so a change of
// layout, order or width shows up here. A deliberate change of the format has to be made in both
// places, and the offsets used by the later tests follow the same layout.
TEST_F(SceneFile, GoldenBytesOfASmallScene) {
    PolyMesh m;
    BuildScene(m, true);
    const std::string File = Save(m);
    // The checks below read the first tag at offset 8, so a shorter file must stop the test here.
    // The file begins with 8 bytes, a tag and a version word, and the chunks follow.
    ASSERT_GE(File.size(), 16u);
    // Tags lie reversed on disk.
    EXPECT_EQ(File.substr(0, 4), "HSEM");
    // The writer puts down version 1. The reader does not depend on it: ReaderCases loads a file
    // whose version word is 0xDEADBEEF.
    EXPECT_EQ(DW(File, 4), 1u);
    EXPECT_EQ(File.substr(8, 4), "RDNR");
    bool Exact = false;
    // Walks the file by the length of each chunk. Exact tells whether the walk ended exactly at
    // the end of the file, which catches a wrong length even when the payloads look right.
    const std::vector<Chunk> List = Chunks(File, &Exact);
    EXPECT_TRUE(Exact);
    std::vector<unsigned int> Tags;
    for (const Chunk &c : List) {
        Tags.push_back(c.Tag);
    }
    // The order matters as well as the set: WriterCases finds chunks by index, and ReaderCases
    // inserts one at a fixed place in this list.
    const std::vector<unsigned int> Order = {Tag("RNDR"), Tag("NSYZ"), Tag("NBLN"), Tag("MSSK"), Tag("SYPL"),
                                             Tag("SSPC"), Tag("LR01"), Tag("MTLS"), Tag("MTEX"), Tag("OBJS"),
                                             Tag("RNTS"), Tag("UVST"), Tag("SUBD"), Tag("VMAP"), Tag("VMTP"),
                                             Tag("POS0"), Tag("UVS0"), Tag("SAR7"), Tag("MAQ2")};
    EXPECT_EQ(Tags, Order);
    EXPECT_EQ(Find(List, Tag("RNDR"))->Payload, Le(32u) + Le(32u));
    EXPECT_EQ(Find(List, Tag("MSSK"))->Payload, Le(512.0f) + Le(1.0f) + Le(2.0f) + Le(3.0f) + Le(0.5f));
    EXPECT_EQ(Find(List, Tag("SYPL"))->Payload, Le(0) + Le(-1) + std::string(12, '\0'));
    EXPECT_EQ(Find(List, Tag("VMAP"))->Payload, Le(0));
    EXPECT_EQ(Find(List, Tag("UVS0"))->Payload, Le(0) + Le(0));
    // The layer chunk is checked by its frame instead of byte by byte: a word 0, a word with the
    // number of bytes after these two words, text that names the layers, and a closing zero byte.
    const std::string &Layers = Find(List, Tag("LR01"))->Payload;
    EXPECT_EQ(DW(Layers, 0), 0u);
    EXPECT_EQ(DW(Layers, 4), Layers.size() - 8);
    EXPECT_EQ(Layers.back(), '\0');
    EXPECT_NE(Layers.find("Layer 1"), std::string::npos);

    // A table is a count followed by pairs of face and corner. A face lists its four corners and
    // then the first one again to close the loop, as in 0, 1, 4, 3, 0, so two faces give 10
    // entries and 4 + 10 * 8 = 84 bytes.
    std::string Table = Le(10);
    for (auto [f, c] : std::vector<std::pair<uint32_t, uint32_t>>{
             {0, 0}, {0, 1}, {0, 4}, {0, 3}, {0, 0}, {1, 1}, {1, 2}, {1, 5}, {1, 4}, {1, 1}}) {
        Table += Le(f) + Le(c);
    }
    // Five words open the surface. Those at offsets 8, 12 and 16 count corners, positions and
    // normals, six of each here, which is why the arrays start at offset 20.
    std::string E = Le(0) + Le(2) + Le(6) + Le(6) + Le(6);
    // Corners lie row by row, three in a row: the one with i = 1 and j = 1 has index 4, u = 0.5
    // and v = 1.
    for (int j = 0; j < 2; j++) {
        for (int i = 0; i < 3; i++) {
            E += Corner(uint32_t(3 * j + i), float(i) / 2.0f, float(j));
        }
    }
    for (int i = 0; i < 6; i++) {
        E += Le(0.0f) + Le(0.0f) + Le(1.0f);
    }
    // A position takes 20 bytes: x, y, z, the value 1 and four zero bytes. The height 0.25 * i
    // makes y and z differ, so the reader case that exchanges the two axes has something to show.
    for (int j = 0; j < 2; j++) {
        for (int i = 0; i < 3; i++) {
            E += Le(float(i)) + Le(float(j)) + Le(0.25f * float(i)) + Le(1.0f) + std::string(4, '\0');
        }
    }
    // Both the face-corner table and the carcass table are stored behind their size in bytes, 84,
    // and hold the same pairs here. The 2 after them is the number of face records.
    E += Le(uint32_t(Table.size())) + Table + Le(uint32_t(Table.size())) + Table + Le(2);
    // Four neighbour words of -1, meaning no neighbour. In a face record they follow one leading
    // byte, so the first neighbour is at offset 1 and the texture target behind them at offset 17.
    const std::string NoNeighbours = Le(-1) + Le(-1) + Le(-1) + Le(-1);
    // Face 0: a 2 x 2 grid (freeze value, base normal) and two layer blocks.
    E += std::string(1, '\0') + NoNeighbours + Le(uint16_t(0)) + Le(uint16_t(0)) + Le(uint16_t(2)) + Le(uint16_t(2)) +
         Le(0) + Le(0) + Le(0.0f);
    // A grid point takes 16 bytes: the freeze value and the base normal. The values 0.6 and 0.8
    // differ so that swapped axes would be noticed.
    for (int i = 0; i < 4; i++) {
        E += Le(0.25f * float(i)) + Le(0.0f) + Le(0.6f) + Le(0.8f);
    }
    E += Le(2);
    // A block is the layer ID and then 20 bytes per point: colour, three offsets and opacity.
    // Colours depend on point and layer, so point 2 of layer 1 has 0x80112233 + 18 = 0x80112245
    // and a mixed-up order cannot pass.
    for (int ID = 0; ID < 2; ID++) {
        E += Le(ID);
        for (int i = 0; i < 4; i++) {
            E += Le(0x80112233u + unsigned(i + 16 * ID)) + Le(0.1f * float(i)) + Le(0.2f * float(i)) +
                 Le(0.3f * float(i + ID)) + Le(0.5f);
        }
    }
    // Face 1: no grid, its record ends after the stamp.
    E += std::string(1, '\0') + NoNeighbours + Le(uint16_t(0)) + Le(uint16_t(0)) + Le(uint16_t(0)) + Le(uint16_t(0)) +
         Le(0) + Le(0) + Le(2.5f);
    // Face 0 takes 37 + 64 + 4 + 2 * 84 = 273 bytes and face 1 takes 37. Later tests compute their
    // patch offsets from these sizes.
    EXPECT_EQ(Find(List, Tag("SAR7"))->Payload, E);

    // Per-pixel paint starts with 12 bytes: target index, width, height and number of tiles. Then
    // comes the tile at column 1, row 0, and a word 1 announcing that freeze values follow. A tile
    // covers 16 x 16 texels, hence the 256 values in the loops.
    std::string Q = Le(0) + Le(uint16_t(32)) + Le(uint16_t(32)) + Le(1) + Le(uint16_t(1)) + Le(uint16_t(0)) +
                    Le(uint16_t(1));
    for (int k = 0; k < 256; k++) {
        Q += Le(uint16_t(100 * k));
    }
    // One layer block in this tile, of layer 1, with the flags 5: two arrays follow, 256 numbers
    // and then 256 colours. WriterCases shows the other end, where an empty block has the flags 0
    // and no arrays.
    Q += Le(uint16_t(1)) + Le(uint16_t(1)) + Le(uint16_t(5));
    for (int k = 0; k < 256; k++) {
        Q += Le((k & 1) != 0 ? 0.5f * float(k) : 0.0f);
    }
    for (int k = 0; k < 256; k++) {
        Q += Le(0xFF000000u + unsigned(k));
    }
    EXPECT_EQ(Find(List, Tag("MAQ2"))->Payload, Q);
    // When the variable names a folder, the golden file is also kept there under a fixed name, so
    // a later run replaces it instead of adding another.
    if (const char *Seeds = std::getenv("PELM_SCENE_SEEDS")) {
        pelmtest::WriteFile(std::string(Seeds) + "/regression-golden", File);
    }
    // A save that succeeds has two effects outside the file: the scene no longer counts as
    // changed, and its path is remembered as the last one saved.
    // SavesThatFailKeepTheOldFileAndTheChangedMark checks that a failed save has neither.
    EXPECT_FALSE(UndoMaster::SomeChanged());
    EXPECT_EQ(LastSavedPMBFile, Dir.File("scene.pmb").c_str());
}

// A tool of the registry for the tests: each chunk index has a magic and data.
struct FakeTool {
    // One entry per chunk, in step with Data. A magic of 0 stands for a chunk the writer leaves
    // out.
    std::vector<unsigned int> Magics;
    std::vector<std::string> Data;
    // A single answer for the whole tool. With it set, the writer calls SaveData twice for a
    // chunk: once to count the bytes and once to write them.
    bool Big = false;
    std::string SecondPass; // when not empty, the big data's second pass writes this
    // The chunk chosen last through SetSaveChunk. GetSaveMagic and SaveData answer for this one,
    // so the writer has to choose before it asks.
    int Chunk = 0;
    // Counts SaveData calls over the chunks together, not per chunk.
    int Passes = 0;
    std::vector<int> AskedChunks;
    std::vector<std::string> Loaded;
};
// The service hooks are lambdas without captures, so the tool they answer for has to be a global.
// Assigning a fresh Tool to it also clears the recorded calls.
FakeTool s_Tool;

// Describes a tool and leaves its counters and records empty. It installs nothing: a test assigns
// the result to s_Tool and calls InstallTool.
FakeTool Tool(std::vector<unsigned int> Magics, std::vector<std::string> Data, bool Big = false,
              std::string SecondPass = "") {
    FakeTool t;
    t.Magics = std::move(Magics);
    t.Data = std::move(Data);
    t.Big = Big;
    t.SecondPass = std::move(SecondPass);
    return t;
}

// Points the registry at one tool, s_Tool. The hooks read it at the time of the call, and
// SceneFile_Services::ResetAll takes them out again.
void InstallTool() {
    using T = SceneFile_Services;
    T::ToolCount = [] { return 1; };
    T::GetNumSaveChunks = [](int) { return int(s_Tool.Magics.size()); };
    T::SetSaveChunk = [](int, int c) {
        s_Tool.Chunk = c;
        s_Tool.AskedChunks.push_back(c);
    };
    T::GetSaveMagic = [](int) { return s_Tool.Magics[size_t(s_Tool.Chunk)]; };
    T::HasBigSaveDataSize = [](int) { return s_Tool.Big; };
    T::SaveData = [](int, BinStream &Out) {
        // The second, fourth and further even calls give SecondPass if there is one, which makes
        // the counted size and the written size disagree. With "counted" and "written
        // differently", 7 bytes are announced and 19 are written.
        const std::string &d =
            s_Tool.Passes++ % 2 == 1 && !s_Tool.SecondPass.empty() ? s_Tool.SecondPass : s_Tool.Data[size_t(s_Tool.Chunk)];
        Out.Write(d.data(), unsigned(d.size()));
    };
    T::LoadData = [](int, BinStream &In) {
        // Takes whatever is left of the chunk as the tool's data. A remainder below zero counts as
        // nothing, because converted to size_t it would ask for an enormous string.
        std::string d(size_t(In.BytesLeft() > 0 ? In.BytesLeft() : 0), '\0');
        In.Read(d.data(), unsigned(d.size()));
        s_Tool.Loaded.push_back(d);
    };
}

// Each row changes a freshly built scene, saves it and checks the chunk list of the file. The walk
// by lengths is checked for every row, so a row that alters sizes also proves the lengths right.
TEST_F(SceneFile, WriterCases) {
    struct Case {
        const char *Why;
        std::function<void(PolyMesh &)> Change;
        std::function<void(const std::vector<Chunk> &)> Check;
    };
    const std::vector<Case> Cases = {
        {"no exchange path, no EPTH", [](PolyMesh &) {},
         [](const std::vector<Chunk> &l) { EXPECT_EQ(Find(l, Tag("EPTH")), nullptr); }},
        {"the exchange path sits between MSSK and SYPL", [](PolyMesh &m) { m.StoredPath = "/tmp/back"; },
         [](const std::vector<Chunk> &l) {
             // Stops the check before the indexing below could run past a shorter list.
             ASSERT_GE(l.size(), 6u);
             EXPECT_EQ(l[3].Tag, Tag("MSSK"));
             EXPECT_EQ(l[4].Tag, Tag("EPTH"));
             // The path has 9 characters and the payload 10 bytes: the closing zero byte is
             // stored. A reader ignores a path that lacks it, see ExchangePathOnlyAsPlainText.
             EXPECT_EQ(l[4].Payload, std::string("/tmp/back", 10));
             EXPECT_EQ(l[5].Tag, Tag("SYPL"));
         }},
        {"of three targets only the second has a store: one MAQ2 with index 1",
         [](PolyMesh &m) {
             // Adds two targets to the one BuildScene made. The one in the middle gets the store,
             // so an index counted over stored targets would give 0 instead of the expected 1.
             for (int i = 0; i < 2; i++) {
                 MRenderTarget *t = new MRenderTarget;
                 t->rtSizeX = t->rtSizeY = 32;
                 m.RenderTargets.Add(t);
             }
             AddStore(m, *m.RenderTargets[1]);
         },
         [](const std::vector<Chunk> &l) {
             int n = 0;
             for (const Chunk &c : l) {
                 n += c.Tag == Tag("MAQ2");
             }
             EXPECT_EQ(n, 1);
             EXPECT_EQ(DW(Find(l, Tag("MAQ2"))->Payload, 0), 1u);
         }},
        {"a tile without freeze stores the word 0 and an empty block the flags 0",
         [](PolyMesh &m) {
             AddStore(m, *m.RenderTargets[0]);
             MapQuadRef Ref;
             // Texel (16, 0) lies in tile (1, 0), the one AddStore filled. Clearing its freeze
             // values and its layer's points leaves a tile that exists but holds nothing worth an
             // array: the record shrinks to its words.
             m.RenderTargets[0]->PaintStore->GetQuadRef(Ref, 16, 0, false, false, false);
             for (LayersSumm &s : Ref.Tile->Summ) {
                 s.Freeze = 0;
             }
             std::memset(Ref.Tile->Layers[0]->Points, 0, sizeof Ref.Tile->Layers[0]->Points);
         },
         [](const std::vector<Chunk> &l) {
             EXPECT_EQ(Find(l, Tag("MAQ2"))->Payload,
                       Le(0) + Le(uint16_t(32)) + Le(uint16_t(32)) + Le(1) + Le(uint16_t(1)) + Le(uint16_t(0)) +
                           Le(uint16_t(0)) + Le(uint16_t(1)) + Le(uint16_t(1)) + Le(uint16_t(0)));
         }},
        {"faces without grids take 37 bytes each",
         [](PolyMesh &m) {
             // Takes away the grid but leaves the layer blocks on the face. The record must still
             // end after its 37 fixed bytes, since blocks are written only together with a grid.
             // The sum checked below is 32 + 288 + 72 + 120 + 168 + 74 = 754 bytes.
             delete[] m.Faces[0].Points;
             m.Faces[0].Points = nullptr;
         },
         [](const std::vector<Chunk> &l) {
             // 32 bytes of counts, 6 corners, normals and positions, two tables of 10 entries.
             EXPECT_EQ(Find(l, Tag("SAR7"))->Payload.size(), 32u + 6 * 48 + 6 * 12 + 6 * 20 + 2 * 84 + 2 * 37);
         }},
        {"a face that is not visible has bit 31 of its object word",
         [](PolyMesh &m) {
             m.Objects[0]->Visible = false;
             m.Faces[1].Visible = 0;
         },
         [](const std::vector<Chunk> &l) {
             const std::string &s = Find(l, Tag("SAR7"))->Payload;
             // The last face has no grid, so its record closes the chunk and the object word, at
             // offset 25 of 37, lies 12 bytes before the end. The low bits stay 0 for object 0.
             EXPECT_EQ(DW(s, s.size() - 12), 0x80000000u);
         }},
        {"a tool with two chunks is asked with the chunk index 0 and then 1",
         [](PolyMesh &) {
             s_Tool = Tool({Tag("TLA0"), Tag("TLA1")}, {"abc", "defgh"});
             InstallTool();
         },
         [](const std::vector<Chunk> &l) {
             EXPECT_EQ(s_Tool.AskedChunks, (std::vector<int>{0, 1}));
             ASSERT_GE(l.size(), 2u);
             EXPECT_EQ(l[l.size() - 2].Tag, Tag("TLA0"));
             EXPECT_EQ(l[l.size() - 2].Payload, "abc");
             EXPECT_EQ(l.back().Tag, Tag("TLA1"));
             EXPECT_EQ(l.back().Payload, "defgh");
         }},
        {"big tool data is counted first and then streamed, an empty small chunk is left out",
         [](PolyMesh &) {
             // The second chunk has the magic 0 and no data. The check for two passes in all means
             // that both were spent on the first chunk, one to count and one to write.
             s_Tool = Tool({Tag("BIG0"), 0}, {std::string(100000, 'v'), ""}, true);
             InstallTool();
         },
         [](const std::vector<Chunk> &l) {
             EXPECT_EQ(s_Tool.Passes, 2);
             EXPECT_EQ(l.back().Tag, Tag("BIG0"));
             EXPECT_EQ(l.back().Payload, std::string(100000, 'v'));
         }},
    };
    for (const Case &c : Cases) {
        SCOPED_TRACE(c.Why);
        // Removes the tool a previous row may have installed; otherwise its chunks would end up at
        // the end of this row's file and upset checks that use the last chunk.
        SceneFile_Services::ResetAll();
        PolyMesh m;
        BuildScene(m, false);
        c.Change(m);
        const std::string File = Save(m);
        bool Exact = false;
        const std::vector<Chunk> List = Chunks(File, &Exact);
        EXPECT_TRUE(Exact) << "a walk by the lengths ends at the end of the file";
        c.Check(List);
    }
}

// Face records are encoded in blocks of several megabytes: records on both sides of every block
// boundary come out whole and in face order, with grids of mixed sizes and faces without one.
TEST_F(SceneFile, ManyFaceBlocksKeepTheirOrder) {
    PolyMesh m;
    BuildScene(m, false);
    constexpr int Extra = 250;
    for (int n = 0; n < Extra; n++) {
        AddFace(m, {0, 1, 4, 3});
        FaceInfo &F = m.Faces[m.Faces.Count() - 1];
        // Leaves some faces without a grid, so 37-byte records are mixed in between large ones and
        // block boundaries do not fall at a regular place.
        if (n % 7 == 3) {
            continue; // no grid
        }
        F.GridW = 64;
        // Heights run from 48 to 64, giving 3072 to 4096 points per face. Records of unequal
        // length make a wrongly computed start visible.
        F.GridH = 48 + n % 17;
        const int P = F.GridW * F.GridH;
        F.Points = new SurfPoint3D[P]();
        for (int ID = 0; ID < 2; ID++) {
            LayerOnFace b{new OneLayerPoint[P](), ID, m.GetLayer(ID)};
            for (int i = 0; i < P; i++) {
                // Packs face, point and layer into separate bits: the point number stays below
                // 4096 and so below bit 13 after the shift, and the face number starts at bit 20.
                // Two records that changed places therefore differ in their colours.
                b.Points[i].Color = unsigned(n) << 20 | unsigned(i) << 1 | unsigned(ID);
            }
            F.Layers.Add(b);
        }
    }
    bool Exact = false;
    const std::vector<Chunk> List = Chunks(Save(m), &Exact);
    ASSERT_TRUE(Exact);
    const std::string *Surface = nullptr;
    for (const Chunk &c : List) {
        Surface = c.Tag == Tag("SAR7") ? &c.Payload : Surface;
    }
    ASSERT_NE(Surface, nullptr);
    // The records close the chunk: walk them from where their total puts the first.
    uint64_t Total = 0;
    // Adds up the record lengths from the scene itself: 37 bytes, and with a grid 16 per point, 4
    // for the block count, and for each block 4 plus 20 per point. The sum gives the start of the
    // first record when counted back from the end.
    for (int f = 0; f < m.Faces.Count(); f++) {
        const FaceInfo &F = m.Faces[f];
        const uint64_t P = F.Points != nullptr ? uint64_t(F.GridW) * uint64_t(F.GridH) : 0;
        Total += 37 + (P > 0 ? 16 * P + 4 + uint64_t(F.Layers.Count()) * (4 + 20 * P) : 0);
    }
    ASSERT_GT(Total, uint64_t(40) << 20) << "spans several blocks";
    // Guards the subtraction below, which would wrap around if the chunk were shorter than its
    // records.
    ASSERT_GE(Surface->size(), Total);
    size_t At = Surface->size() - size_t(Total);
    const std::string &b = *Surface;
    for (int f = 0; f < m.Faces.Count(); f++) {
        FaceInfo &F = m.Faces[f];
        uint16_t W, H;
        // Grid width and height sit at offsets 21 and 23 of the record. They are copied out
        // because records have odd lengths and the address need not be aligned.
        std::memcpy(&W, b.data() + At + 21, 2);
        std::memcpy(&H, b.data() + At + 23, 2);
        ASSERT_EQ(W, F.Points != nullptr ? F.GridW : 0) << "face " << f;
        ASSERT_EQ(H, F.Points != nullptr ? F.GridH : 0) << "face " << f;
        At += 37;
        if (F.Points == nullptr) {
            continue;
        }
        const size_t P = size_t(W) * H;
        At += 16 * P;
        // These are asserts, not expectations: after a wrong count the position no longer means
        // anything and the walk would read beyond the chunk.
        ASSERT_EQ(DW(b, At), uint32_t(F.Layers.Count()));
        At += 4;
        for (int k = 0; k < F.Layers.Count(); k++) {
            ASSERT_EQ(DW(b, At), uint32_t(F.Layers[k].LayerID));
            At += 4;
            // The first and last colours of every block are enough to catch a shifted record.
            EXPECT_EQ(DW(b, At), F.Layers[k].Points[0].Color) << "face " << f;
            EXPECT_EQ(DW(b, At + 20 * (P - 1)), F.Layers[k].Points[P - 1].Color) << "face " << f;
            At += 20 * P;
        }
    }
    // The walk has to end with the last byte, so nothing is missing and nothing follows the last
    // record.
    EXPECT_EQ(At, b.size());
}

// Face records are read in blocks of tens of megabytes (the next one while this one is parsed)
// and converted on several threads: records that straddle a block's end, one larger than a
// block, one of several megabytes, and faces without grids between them all come back whole and
// in order; a bad record in a later block fails the load cleanly.
TEST_F(SceneFile, FaceRecordsAcrossReadBlocksComeBackWhole) {
    PolyMesh m;
    BuildScene(m, false);
    // Faces that come from BuildScene. The position of the large record is counted from here when
    // the file is damaged further down.
    const int Built = m.Faces.Count();
    struct Size {
        int Faces, W, H;
    } Sizes[] = {{300, 37, 29}, {1, 900, 800}, {300, 41, 23}, {1, 400, 300}, {300, 29, 31}}; // ~40 MB, ~7 MB
    for (const Size &z : Sizes) {
        for (int n = 0; n < z.Faces; n++) {
            AddFace(m, {0, 1, 4, 3});
            FaceInfo &F = m.Faces[m.Faces.Count() - 1];
            // Does not touch the two single large faces: there n is 0, so they do get their grids.
            if (n % 5 == 2) {
                continue; // no grid
            }
            F.GridW = int16_t(z.W);
            F.GridH = int16_t(z.H);
            const int P = z.W * z.H;
            F.Points = new SurfPoint3D[P]();
            for (int i = 0; i < P; i++) {
                F.Points[i].Freeze = float(i % 3) * 0.5f;
            }
            for (int ID = 0; ID < 2; ID++) {
                LayerOnFace b{new OneLayerPoint[P](), ID, m.GetLayer(ID)};
                for (int i = 0; i < P; i++) {
                    // Face, point and layer are mixed with exclusive or. In the 900 x 800 grid the
                    // shifted point number reaches past bit 20 and overlaps the face number, so
                    // the colour is a pattern to compare and cannot be split back into its parts.
                    b.Points[i].Color = unsigned(m.Faces.Count()) << 20 ^ unsigned(i) << 1 ^ unsigned(ID);
                    // Eighths up to 6/8 are exact as floats, so the comparison after the load can
                    // ask for equality.
                    b.Points[i].Opacity = float(i % 7) / 8.0f;
                }
                F.Layers.Add(b);
            }
        }
    }
    const std::string File = Save(m);
    ASSERT_GT(File.size(), size_t(64) << 20) << "spans three read blocks";
    PolyMesh n;
    // Loads from disk and not through the memory helper, since reading the file block by block is
    // what is tested here.
    ASSERT_TRUE(n.LoadMesh(Dir.File("scene.pmb").c_str()));
    ASSERT_EQ(n.Faces.Count(), m.Faces.Count());
    int Points = 0;
    for (int f = 0; f < m.Faces.Count(); f++) {
        FaceInfo &A = m.Faces[f];
        FaceInfo &B = n.Faces[f];
        ASSERT_EQ(B.Points != nullptr, A.Points != nullptr) << "face " << f;
        if (A.Points == nullptr) {
            continue;
        }
        ASSERT_EQ(B.GridW, A.GridW) << "face " << f;
        ASSERT_EQ(B.GridH, A.GridH) << "face " << f;
        ASSERT_EQ(B.Layers.Count(), 2) << "face " << f;
        const int P = A.GridW * A.GridH;
        // The expected total counts a grid point once per face, however many layers lie on it.
        Points += P;
        for (int i = 0; i < P; i++) {
            ASSERT_EQ(B.Points[i].Freeze, A.Points[i].Freeze) << "face " << f << " point " << i;
        }
        for (int k = 0; k < 2; k++) {
            ASSERT_EQ(B.Layers[k].LayerID, k);
            // The ID alone is not enough: the block must also point at the layer object of the
            // loaded scene.
            ASSERT_EQ(B.Layers[k].Layer, n.GetLayer(k));
            for (int i = 0; i < P; i++) {
                ASSERT_EQ(B.Layers[k].Points[i].Color, A.Layers[k].Points[i].Color) << "face " << f << " point " << i;
                ASSERT_EQ(B.Layers[k].Points[i].Opacity, A.Layers[k].Points[i].Opacity) << "face " << f;
            }
        }
    }
    EXPECT_EQ(n.TotalPoints, Points);
    EXPECT_EQ(n.EdgeFaces.elem_count(), m.EdgeFaces.elem_count()) << "every face's edges are filed";

    // A neighbour out of range in the record after the large one, read in a later block.
    bool Exact = false;
    std::vector<Chunk> List = Chunks(File, &Exact);
    ASSERT_TRUE(Exact);
    std::string *Surface = nullptr;
    for (Chunk &c : List) {
        Surface = c.Tag == Tag("SAR7") ? &c.Payload : Surface;
    }
    ASSERT_NE(Surface, nullptr);
    // The large record is face Built + 300, so the sum starts one further. Counting back from the
    // end avoids adding up everything in front of it. The factor 2 holds because the faces added
    // here have two layer blocks wherever they have a grid.
    uint64_t After = 0; // bytes of the records after the large one
    for (int f = Built + Sizes[0].Faces + 1; f < m.Faces.Count(); f++) {
        const FaceInfo &F = m.Faces[f];
        const uint64_t P = F.Points != nullptr ? uint64_t(F.GridW) * uint64_t(F.GridH) : 0;
        After += 37 + (P > 0 ? 16 * P + 4 + 2 * (4 + 20 * P) : 0);
    }
    const int32_t Far = 1 << 30;
    // Overwrites the first neighbour word, at offset 1 of the record behind the large one. The
    // value 1 << 30 is 1073741824, the number looked for in the message below.
    std::memcpy(&(*Surface)[Surface->size() - After + 1], &Far, 4);
    pelmtest::WriteFile(Dir.File("bad.pmb"), Join(DW(File, 4), List));
    Lines.clear();
    // Collects the texts of message boxes. It is static because the replacement hook has no
    // captures, and it is cleared first because a static outlives a single run of the test.
    static std::vector<std::string> Boxes;
    Boxes.clear();
    const auto KeptBox = comms::cCoreHooks::ShowMessageBox;
    comms::cCoreHooks::ShowMessageBox = [](const char *Text, const char *, int) {
        Boxes.push_back(Text);
        return 1;
    };
    // Loads over the scene that was read well before, so the empty result shows that the old
    // content was dropped and no half-read faces stayed.
    EXPECT_FALSE(n.LoadMesh(Dir.File("bad.pmb").c_str()));
    // Put back before the asserts that follow, since a failing assert leaves the function and
    // would leave the replacement in place for later tests.
    comms::cCoreHooks::ShowMessageBox = KeptBox;
    EXPECT_EQ(Errors(), 1);
    EXPECT_EQ(Count("has neighbour 1073741824"), 1);
    EXPECT_EQ(n.Faces.Count(), 0) << "an empty consistent scene";
    ASSERT_EQ(Boxes.size(), 1u) << "the user who opened it is told";
    EXPECT_NE(Boxes[0].find(Dir.File("bad.pmb")), std::string::npos) << Boxes[0];
    EXPECT_NE(Boxes[0].find("has neighbour 1073741824"), std::string::npos) << "with the reader's reason";
}

// Face records are read a range at a time on several threads: whatever range a wrong record
// lies in, the load names the first in the file (one line, an empty scene), and layers that only
// face blocks name are made in file order.
TEST_F(SceneFile, FaceRangesReportTheFirstWrongRecord) {
    PolyMesh m;
    BuildScene(m, false);
    constexpr int Faces = 3002;
    while (m.Faces.Count() < Faces) {
        AddFace(m, {0, 1, 4, 3});
        FaceInfo &F = m.Faces[m.Faces.Count() - 1];
        F.GridW = F.GridH = 2;
        F.Points = new SurfPoint3D[4]();
        for (int ID = 0; ID < 2; ID++) {
            LayerOnFace b{new OneLayerPoint[4](), ID, m.GetLayer(ID)};
            // Face f gets (f + 1) * 2 plus the layer ID in its last point. The comparison at the
            // end of the test uses it to see that the blocks stayed with their faces.
            b.Points[3].Color = unsigned(m.Faces.Count()) << 1 | unsigned(ID);
            F.Layers.Add(b);
        }
    }
    const std::vector<Chunk> Good = Chunks(Save(m));
    // Records close the surface chunk: face 1 has no grid, every other one 2 x 2 points and two
    // blocks.
    constexpr size_t Record = 37 + 16 * 4 + 4 + 2 * (4 + 20 * 4);
    // 3001 records of 273 bytes and one of 37 make 819310 bytes, counted back from the end of the
    // chunk to find face 0.
    const size_t Total = (Faces - 1) * Record + 37;
    // Start of a face's record relative to face 0. Face 1 has the short record, so for a face from
    // 2 on it is 273 + 37 plus the full records between: face 1000 starts at 310 + 998 * 273 =
    // 272764.
    auto At = [](int f) { return f == 0 ? 0 : Record + 37 + size_t(f - 2) * Record; };
    // Offsets inside a record. SecondID skips the 37 fixed bytes, 64 of grid, 4 of block count and
    // the first block of 84, and so reaches the layer ID of the second block at 189.
    constexpr size_t Neighbour = 1, Target = 17, Width = 21, SecondID = 37 + 64 + 4 + 84;
    struct Patch {
        int Face;
        size_t Offset;
        std::string Bytes;
    };
    // Copies the good chunks, writes the patches into the surface and joins the file again,
    // leaving Good as it was for the next case.
    auto File = [&](const std::vector<Patch> &Patches) {
        std::vector<Chunk> l = Good;
        for (Chunk &c : l) {
            if (c.Tag == Tag("SAR7")) {
                const size_t First = c.Payload.size() - Total;
                for (const Patch &p : Patches) {
                    c.Payload.replace(First + At(p.Face) + p.Offset, p.Bytes.size(), p.Bytes);
                }
            }
        }
        return Join(1, l);
    };
    // Two different bad neighbour values let the message show which record was reported. Layer 7
    // is not among the layers 0 and 1 that the file lists, so a block naming it makes the reader
    // add one.
    const std::string Far = Le(1 << 30), Farther = Le(1 << 29), NewLayer = Le(7), Zero = Le(uint16_t(0));
    struct Case {
        const char *Why;
        std::vector<Patch> Patches;
        const char *Says;
    };
    // Says names the face that comes first in the file, whatever the order of the patches. The
    // rows with a new layer check that adding layers on the way neither hides an error nor takes
    // its place.
    const Case Cases[] = {
        {"two bad neighbours far apart", {{1500, Neighbour, Far}, {2700, Neighbour, Farther}},
         "face 1500 has neighbour 1073741824"},
        {"the later one listed first", {{2700, Neighbour, Farther}, {1500, Neighbour, Far}},
         "face 1500 has neighbour 1073741824"},
        {"a bad target, then a bad neighbour", {{1500, Target, Le(uint16_t(20000))}, {2700, Neighbour, Far}},
         "face 1500 uses texture target 20000"},
        {"neighbours in adjacent faces", {{1001, Neighbour, Farther}, {1000, Neighbour, Far}},
         "face 1000 has neighbour 1073741824"},
        {"a bad neighbour, then a grid with one side 0", {{2000, Neighbour, Far}, {2900, Width, Zero}},
         "face 2000 has neighbour"},
        {"a grid with one side 0, then a bad neighbour", {{600, Width, Zero}, {2000, Neighbour, Far}},
         "face 600 has a grid of 0 x 2 points"},
        {"a bad neighbour, then a new layer", {{1500, Neighbour, Far}, {2600, SecondID, NewLayer}},
         "face 1500 has neighbour"},
        {"a new layer, then a bad neighbour", {{1000, SecondID, NewLayer}, {2600, Neighbour, Far}},
         "face 2600 has neighbour"},
        {"a bad neighbour on the face of a new layer", {{1000, SecondID, NewLayer}, {1000, Neighbour, Far}},
         "face 1000 has neighbour"},
    };
    for (const Case &c : Cases) {
        SCOPED_TRACE(c.Why);
        Lines.clear();
        PolyMesh n;
        BuildScene(n, false);
        EXPECT_FALSE(Load(n, File(c.Patches)));
        // Together with the next check: there is one error line and it is the expected one, so the
        // later fault is not reported in addition.
        EXPECT_EQ(Errors(), 1);
        EXPECT_EQ(Count(c.Says), 1);
        EXPECT_EQ(n.Faces.Count(), 0) << "an empty consistent scene";
        EXPECT_EQ(n.LayerList.Count(), 0);
    }

    // Layers 7 and 5, named by blocks only, come after the listed ones in the order of the file.
    Lines.clear();
    PolyMesh n;
    // The patches are listed with face 2100 first, but in the file face 1000 comes before it. So
    // layer 7 has to be made before layer 5, and face 2800 has to reuse the layer 7 that is
    // already there.
    ASSERT_TRUE(Load(n, File({{2100, SecondID, Le(5)}, {1000, SecondID, NewLayer}, {2800, SecondID, NewLayer}})));
    EXPECT_EQ(Errors(), 0);
    ASSERT_EQ(n.LayerList.Count(), 4);
    EXPECT_EQ(n.LayerList[2]->LayerID, 7);
    EXPECT_EQ(n.LayerList[3]->LayerID, 5);
    ASSERT_EQ(n.Faces.Count(), Faces);
    EXPECT_EQ(n.TotalPoints, 4 * (Faces - 1));
    // Starts at 2 because face 1 has no blocks and face 0 has no patch. The faces between the
    // patched ones must still point at layer 1.
    for (int f = 2; f < Faces; f++) {
        FaceInfo &F = n.Faces[f];
        ASSERT_EQ(F.Layers.Count(), 2) << "face " << f;
        const int ID = f == 2100 ? 5 : f == 1000 || f == 2800 ? 7 : 1;
        ASSERT_EQ(F.Layers[1].LayerID, ID) << "face " << f;
        ASSERT_EQ(F.Layers[1].Layer, n.GetLayer(ID)) << "face " << f;
        ASSERT_EQ(F.Layers[1].Points[3].Color, m.Faces[f].Layers[1].Points[3].Color) << "face " << f;
        ASSERT_EQ(F.Neighbours[2], m.Faces[f].Neighbours[2]) << "face " << f;
    }
}

// A loaded scene's point arrays share large blocks: releasing some one by one, giving a face
// an array of its own and loading over the rest all release through the same routine (the
// sanitizer build reports a wrong or double release).
TEST_F(SceneFile, LoadedPointArraysGoOneByOne) {
    PolyMesh m;
    BuildScene(m, true);
    Save(m, "built.pmb");
    PolyMesh n;
    ASSERT_TRUE(n.LoadMesh(Dir.File("built.pmb").c_str()));
    ASSERT_NE(n.Faces[0].Points, nullptr);
    ASSERT_GT(n.Faces[0].Layers.Count(), 0);
    // The grid and a block of face 0 get arrays of their own.
    FaceInfo &F = n.Faces[0];
    const size_t P = size_t(F.GridW) * size_t(F.GridH);
    SurfPoint3D *Grid = new SurfPoint3D[P]();
    std::memcpy(static_cast<void *>(Grid), F.Points, sizeof(SurfPoint3D) * P);
    // Copied first and released second, and through ReleaseFaceArray instead of delete[]: the
    // loaded pointer may lie inside a block shared with other arrays, which delete[] cannot free.
    ReleaseFaceArray(F.Points);
    F.Points = Grid;
    OneLayerPoint *Block = new OneLayerPoint[P]();
    std::memcpy(static_cast<void *>(Block), F.Layers[0].Points, sizeof(OneLayerPoint) * P);
    ReleaseFaceArray(F.Layers[0].Points);
    F.Layers[0].Points = Block;
    EXPECT_EQ(F.Layers[0].Points[P - 1].Color, m.Faces[0].Layers[0].Points[P - 1].Color);
    // Loading over it releases both kinds; then every face is released on its own.
    ASSERT_TRUE(n.LoadMesh(Dir.File("built.pmb").c_str()));
    for (int f = 0; f < n.Faces.Count(); f++) {
        ReleaseFaceData(n.Faces[f]);
        // With the arrays gone the sizes go to 0 too, so nothing that runs later, such as the
        // destructor of the scene, meets a grid size without points behind it.
        n.Faces[f].GridW = n.Faces[f].GridH = 0;
    }
}

// A scene built in memory lacks what a load derives (the refined cell size, tangent frames,
// the tiles of the whole store, resolved layer links): the round trip starts from a load.
TEST_F(SceneFile, SaveLoadSaveGivesTheSameBytes) {
    PolyMesh m;
    BuildScene(m, true);
    // Point grids derive vertex positions and normals, and the tangent frames follow the normals:
    // with grids the derived values take more than one load to settle.
    for (int k = 0; k < m.Faces[0].Layers.Count(); k++) {
        // Plain delete[] fits here because BuildScene's arrays are not from a load. The grid goes
        // along with the blocks, so the face is written without one.
        delete[] m.Faces[0].Layers[k].Points;
    }
    m.Faces[0].Layers.Free();
    delete[] m.Faces[0].Points;
    m.Faces[0].Points = nullptr;
    m.StoredPath = "/exchange/back";
    s_Tool = Tool({Tag("TLA0")}, {"tool state"});
    // The tool stays installed for all three saves and both loads, so its chunk is part of the
    // compared bytes.
    InstallTool();
    Save(m, "built.pmb");
    PolyMesh n;
    ASSERT_TRUE(n.LoadMesh(Dir.File("built.pmb").c_str()));
    EXPECT_EQ(s_Tool.Loaded, std::vector<std::string>{"tool state"});
    EXPECT_EQ(n.Faces.Count(), 2);
    EXPECT_TRUE(n.StoredPathUnconfirmed) << "a path from a file is confirmed before use";
    const std::string First = Save(n, "first.pmb");
    PolyMesh o;
    ASSERT_TRUE(o.LoadMesh(Dir.File("first.pmb").c_str()));
    const std::string Second = Save(o, "second.pmb");
    // Compared through EXPECT_TRUE so that a failure prints the two sizes and not the whole binary
    // content. The loop below then tells which chunk differs.
    EXPECT_TRUE(First == Second) << First.size() << " and " << Second.size() << " bytes";
    const std::vector<Chunk> a = Chunks(First), b = Chunks(Second);
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); i++) {
        EXPECT_EQ(a[i].Payload, b[i].Payload) << "chunk " << i;
    }
    // The per-pixel paint came through the first load unchanged.
    MapQuadRef Ref;
    ASSERT_TRUE(n.RenderTargets[0]->PaintStore->GetQuadRef(Ref, 16, 0, false, false, false));
    // AddStore gives texel k the freeze value 100 * k, so texel 9 holds 900.
    EXPECT_EQ(Ref.Tile->Summ[9].Freeze, 900);
    EXPECT_EQ(Count("Loading: done"), 2);
}

// A mask link to a layer added since the layer names were last listed comes back from the file.
TEST_F(SceneFile, MaskLinkToANewLayerComesBack) {
    PolyMesh m;
    BuildScene(m, false);
    _str Listed;
    // The text itself is not used. The call matters because it lists the layers before the third
    // one exists; a save that relied on that older list would not know the mask layer and would
    // lose the link.
    m.StoreLayersInfo(Listed); // lists layers 0 and 1
    const int Mask = m.AddLayer(false, -1, -1);
    m.GetLayer(1)->LinkedLayer = Mask;
    Save(m);
    PolyMesh n;
    ASSERT_TRUE(n.LoadMesh(Dir.File("scene.pmb").c_str()));
    ASSERT_EQ(n.LayerList.Count(), 3);
    EXPECT_EQ(n.GetLayer(1)->LinkedLayer, Mask);
    // The layer that had no link must come back without one.
    EXPECT_EQ(n.GetLayer(0)->LinkedLayer, -1);
}

// Fixtures of older forms, made from a written scene by dropping, renaming or adding chunks.
TEST_F(SceneFile, ReaderCases) {
    PolyMesh Base;
    BuildScene(Base, false);
    // Modes 1 and 7 are chosen because both change when the NBLN chunk is missing: the case below
    // expects 3 and 26.
    Base.LayerList[0]->ColorOp = 1;
    Base.LayerList[1]->ColorOp = 7;
    const std::vector<Chunk> Good = Chunks(Save(Base));
    // Takes the list by value and returns the changed copy, so Good stays usable for the other
    // cases.
    auto Insert = [](std::vector<Chunk> l, size_t At, std::vector<Chunk> More) {
        l.insert(l.begin() + long(At), More.begin(), More.end());
        return l;
    };
    struct Case {
        const char *Why;
        std::string File;
        std::function<void(PolyMesh &)> Check;
    };
    // 600 empty chunks with an unknown tag, more than the 500 the log is meant to show.
    std::vector<Chunk> Many = Good;
    for (int i = 0; i < 600; i++) {
        Many.push_back({Tag("ZZZZ"), ""});
    }
    // A "SUR5" surface: no target and UV-set words, no grid sizes (every face G x G, G = 2).
    std::string Sur5;
    {
        // The first word becomes the grid side G = 2. The rest is copied up to and including the
        // face count, which ends at offset 680, where the loop starts taking records.
        const std::string &s = Find(Good, Tag("SAR7"))->Payload;
        Sur5 = Le(2) + s.substr(4, 16 + 6 * 48 + 6 * 12 + 6 * 20 + 2 * 88 + 4);
        size_t p = 24 + 6 * 48 + 6 * 12 + 6 * 20 + 2 * 88;
        for (int f = 0; f < 2; f++) {
            // Keeps the leading byte and the neighbours, skips the 8 bytes of target, UV set,
            // width and height, and keeps the last 12 bytes. Face 1 has no grid in the new form,
            // but here each face has one, so it gets four zero points and a block count of 0.
            Sur5 += s.substr(p, 17) + s.substr(p + 25, 12);
            const bool Grid = f == 0;
            p += 37;
            if (Grid) {
                Sur5 += s.substr(p, 64 + 4 + 2 * 84);
                p += 64 + 4 + 2 * 84;
            } else {
                Sur5 += std::string(64, '\0') + Le(0);
            }
        }
    }
    std::vector<Chunk> Old = Good;
    for (Chunk &c : Old) {
        if (c.Tag == Tag("SAR7")) {
            c = {Tag("SUR5"), Sur5};
        }
    }
    // The oldest surfaces: 40-byte corners, every face a G x G grid of whole points ("SUR1", 48
    // bytes) or of position, normal, colour and freeze value ("SURF", 32 bytes).
    auto Oldest = [&Good](unsigned int T, size_t PointBytes) {
        const std::string &s = Find(Good, Tag("SAR7"))->Payload;
        std::string p = Le(2) + s.substr(4, 16);
        for (int c = 0; c < 6; c++) {
            // Copies the first 40 of the 48 bytes of each corner, leaving out the second pair of u
            // and v.
            p += s.substr(20 + size_t(c) * 48, 40);
        }
        p += s.substr(20 + 6 * 48, 6 * 12 + 6 * 20 + 2 * 88) + Le(2);
        for (int f = 0; f < 2; f++) {
            p += std::string(1, '\0') + Le(-1) + Le(-1) + Le(-1) + Le(-1);
            for (int i = 0; i < 4; i++) {
                // Position, normal, colour and freeze value make 32 bytes; the four extra numbers
                // bring the "SUR1" point to 48. Face 0 is frozen throughout and face 1 not at all,
                // which gives the face states 2 and 0 checked below.
                std::string Point = Le(float(i)) + Le(1.0f) + Le(2.0f) + Le(0.0f) + Le(0.0f) + Le(1.0f) +
                                    Le(0x11223344u) + Le(f == 0 ? 1.0f : 0.0f);
                if (PointBytes == 48) {
                    Point += Le(0.5f) + Le(0.0f) + Le(1.0f) + Le(0.0f);
                }
                p += Point;
            }
        }
        std::vector<Chunk> l = Without(Good, Tag("SAR7"));
        l.push_back({T, p});
        return Join(1, l);
    };
    std::string Maq1 = Le(0) + Le(uint16_t(32)) + Le(uint16_t(32)) + Le(1) + Le(uint16_t(1)) + Le(uint16_t(0));
    for (int k = 0; k < 256; k++) {
        // A texel record has 15 bytes: freeze value, two floats, two words and a byte. The words 3
        // and 4 and the byte 5 come back packed into Code at bits 0, 14 and 28.
        Maq1 += Le(uint16_t(k)) + Le(1.0f) + Le(2.0f) + Le(uint16_t(3)) + Le(uint16_t(4)) + std::string(1, '\x05');
    }
    Maq1 += Le(uint16_t(0)) + Le(uint16_t(1)) + Le(int16_t(1)) + Le(int16_t(2)) + Le(int16_t(3)) + Le(int16_t(4)) +
            std::string(36, '\0') + Le(uint16_t(0)) + Le(uint16_t(1)) + Le(1);
    for (int k = 0; k < 256; k++) {
        // A texel of the raw block has 12 bytes. Its tenth byte counts up with k and comes back as
        // the specular value, so texel 9 must show 9.
        Maq1 += Le(0.5f) + Le(0xFF00FF00u) + std::string(1, '\0') + std::string(1, char(k)) + std::string(2, '\0');
    }
    std::vector<Chunk> WithMaq1 = Good;
    WithMaq1.push_back({Tag("MAQ1"), Maq1});
    // One list, for face 0, with two entries of 28 bytes: position, normal and the texel's x and
    // y. Here x is the entry number and y is 5.
    std::string Pbf1 = Le(1) + Le(0) + Le(2);
    for (int k = 0; k < 2; k++) {
        Pbf1 += Le(1.0f) + Le(2.0f) + Le(3.0f) + Le(0.0f) + Le(0.0f) + Le(1.0f) + Le(int16_t(k)) + Le(int16_t(5));
    }
    Pbf1 += Le(0);
    std::vector<Chunk> WithPbf1 = Good;
    WithPbf1.push_back({Tag("PBF1"), Pbf1});
    const std::vector<Case> Cases = {
        {"any version word", Join(0xDEADBEEF, Good), [](PolyMesh &m) { EXPECT_EQ(m.Faces.Count(), 2); }},
        {"no NSYZ: y and z of positions, normals, base normals and displacements exchanged",
         Join(1, Without(Good, Tag("NSYZ"))),
         [](PolyMesh &m) {
             // Position 1 was written as (1, 0, 0.25), so after the exchange y is 0.25 and z is 0.
             // The base normal (0, 0.6, 0.8) gives 0.8 for y in the same way.
             EXPECT_EQ(m.Positions[1].Pos.y, 0.25f);
             EXPECT_EQ(m.Positions[1].Pos.z, 0.0f);
             EXPECT_EQ(m.Faces[0].Points[1].N0.y, 0.8f);
             EXPECT_EQ(m.Faces[0].Layers[0].Points[1].Offset.y, 0.3f);
         }},
        {"no SSPC: the specular byte scaled by the opacity",
         Join(1, Without(Good, Tag("SSPC"))),
         [](PolyMesh &m) { EXPECT_EQ(m.Faces[0].Layers[0].Points[0].Color, 0x40112233u); }},
        {"no NBLN: blend mode 1 becomes 3 and 7 becomes 26", Join(1, Without(Good, Tag("NBLN"))),
         [](PolyMesh &m) {
             EXPECT_EQ(m.LayerList[0]->ColorOp, 3);
             EXPECT_EQ(m.LayerList[1]->ColorOp, 26);
         }},
        {"no RNDR: texture size 2048", Join(1, Without(Good, Tag("RNDR"))),
         [](PolyMesh &m) { EXPECT_EQ(m.ExportSizeX, 2048); }},
        {"no LR01: the layers the face blocks name are made as they come, each block points at its own",
         Join(1, Without(Good, Tag("LR01"))),
         [](PolyMesh &m) {
             // Counts the blocks that were looked at, so that the case cannot pass on a scene
             // whose faces lost their blocks.
             int Blocks = 0;
             for (int f = 0; f < m.Faces.Count(); f++) {
                 for (int k = 0; k < m.Faces[f].Layers.Count(); k++) {
                     const LayerOnFace &b = m.Faces[f].Layers[k];
                     ASSERT_NE(b.Layer, nullptr) << "face " << f;
                     EXPECT_EQ(b.Layer->LayerID, b.LayerID);
                     EXPECT_EQ(b.Layer, m.GetLayer(b.LayerID));
                     Blocks++;
                 }
             }
             EXPECT_GT(Blocks, 0);
         }},
        {"SUR5: target 0 and the default grid for every face", Join(1, Old),
         [](PolyMesh &m) {
             ASSERT_EQ(m.Faces.Count(), 2);
             for (int f = 0; f < 2; f++) {
                 EXPECT_EQ(m.Faces[f].RTIndex, 0);
                 EXPECT_EQ(m.Faces[f].GridW, 2);
                 EXPECT_EQ(m.Faces[f].GridH, 2);
             }
             // This value ends the record of the second face, so it is right only if the first
             // face was read with exactly its old length.
             EXPECT_EQ(m.Faces[1].ProjScalar, 2.5f);
         }},
        {"SUR1: one layer holds the whole points, the freeze state follows the freeze values",
         Oldest(Tag("SUR1"), 48),
         [](PolyMesh &m) {
             ASSERT_EQ(m.Faces.Count(), 2);
             // The file still lists two layers in LR01, yet with this old surface the scene ends
             // up with a single one.
             ASSERT_EQ(m.LayerList.Count(), 1);
             EXPECT_EQ(m.Faces[0].GridW, 2);
             ASSERT_EQ(m.Faces[0].Layers.Count(), 1);
             EXPECT_EQ(m.Faces[0].Layers[0].Points[3].Offset.x, 3.0f);
             EXPECT_EQ(m.Faces[0].Layers[0].Points[3].Color, 0x11223344u);
             EXPECT_EQ(m.Faces[0].Layers[0].Points[3].Opacity, 1.0f);
             EXPECT_EQ(m.Faces[0].Freeze, 2);
             EXPECT_EQ(m.Faces[1].Freeze, 0);
             EXPECT_EQ(m.TotalPoints, 8);
         }},
        {"SURF: 32-byte points, the normal is the base normal", Oldest(Tag("SURF"), 32),
         [](PolyMesh &m) {
             ASSERT_EQ(m.Faces.Count(), 2);
             EXPECT_EQ(m.Faces[0].Points[0].N0.z, 1.0f) << "y and z exchanged without NSYZ";
             EXPECT_EQ(m.Faces[0].Layers[0].Points[2].Offset.x, 2.0f);
         }},
        {"MAQ1: texel records, padding lists and raw blocks", Join(1, WithMaq1),
         [](PolyMesh &m) {
             ModelPointsScope *s = m.RenderTargets[0]->PaintStore;
             ASSERT_NE(s, nullptr);
             MapQuadRef Ref;
             ASSERT_TRUE(s->GetQuadRef(Ref, 16, 0, false, false, false));
             EXPECT_EQ(Ref.Tile->Summ[7].Freeze, 7);
             EXPECT_EQ(Ref.Tile->Summ[7].Code, 3u | (4u << 14) | (5u << 28));
             ASSERT_EQ(Ref.Tile->OutLinks.Count(), 1);
             EXPECT_EQ(Ref.Tile->OutLinks[0].SrcY, 4);
             LayerQuad *q = Ref.Tile->FindLayer(1);
             ASSERT_NE(q, nullptr);
             EXPECT_EQ(q->Points[9].Specular, 9);
             EXPECT_TRUE(m.RenderTargets[0]->UseExternalTexture);
         }},
        {"PBF1: a face's texel list", Join(1, WithPbf1),
         [](PolyMesh &m) {
             ASSERT_NE(m.Faces[0].TexelList, nullptr);
             ASSERT_EQ(m.Faces[0].TexelList->Count, 2);
             EXPECT_EQ(m.Faces[0].TexelList->Entries()[1].X, 1);
             EXPECT_EQ(m.Faces[0].TexelList->Entries()[1].Y, 5);
         }},
        {"an unknown chunk between known ones is skipped",
         Join(1, Insert(Good, 3, {{Tag("ABCD"), "12345"}})), [](PolyMesh &m) {
             // The unknown chunk was put at index 3, directly before MSSK, which holds the scale.
             // The message below shows the tag in the order its bytes have in the file, so "ABCD"
             // reads DCBA.
             EXPECT_EQ(m.ModelScale, 512.0f) << "the chunk after it is read";
             EXPECT_EQ(Count("fixture.pmb: Unknown block found in TSM file: DCBA!"), 1);
         }},
        {"only the first 500 chunks are logged", Join(1, Many),
         [](PolyMesh &) { EXPECT_EQ(Count(" bytes"), 500); }},
    };
    // With PELM_SCENE_SEEDS naming a folder, the fixtures are written there (the fuzz seeds).
    const char *Seeds = std::getenv("PELM_SCENE_SEEDS");
    int Seed = 0;
    for (const Case &c : Cases) {
        SCOPED_TRACE(c.Why);
        Lines.clear();
        PolyMesh m;
        ASSERT_TRUE(Load(m, c.File));
        c.Check(m);
        // Large fixtures are not written. The number goes up only for files that are, so names run
        // without gaps but do not match the row numbers of the table.
        if (Seeds != nullptr && c.File.size() < 100000) {
            pelmtest::WriteFile(std::string(Seeds) + "/regression-reader_case_" + std::to_string(Seed++), c.File);
        }
    }
}

TEST_F(SceneFile, SurfacesMakeRoomForTheirTargetsAndUVSets) {
    PolyMesh m;
    BuildScene(m, false);
    MRenderTarget *t = new MRenderTarget;
    m.RenderTargets.Add(t);
    // Two targets are in the list, but face 1 names number 4. The surface reader has to lengthen
    // the list up to that index, so that the face's target exists.
    m.Faces[1].RTIndex = 4;
    // Without UV sets in the file the reader makes them from the materials, taking over the name
    // and linking each set to its material, as the checks on "Other" show.
    m.UVSets.DeleteAll();
    OneMaterial *Second = new OneMaterial;
    Second->Name.Assign("Other");
    m.Materials.Add(Second);
    const std::string File = Save(m);
    PolyMesh n;
    ASSERT_TRUE(Load(n, File));
    EXPECT_EQ(n.RenderTargets.Count(), 5) << "targets 2, 3 and 4 are added";
    ASSERT_EQ(n.UVSets.Count(), 2) << "one UV set per material";
    EXPECT_STREQ(n.UVSets[1]->Name.cpchar(), "Other");
    ASSERT_EQ(n.UVSets[1]->MtlsList.Count(), 1);
    EXPECT_EQ(n.UVSets[1]->MtlsList[0]->MtlIndex, 1);
}

// ---- faults

// A save killed with -9 leaves its temporary file; the next save of that scene removes the
// temporaries of writers that are gone, and nothing else.
TEST_F(SceneFile, ASaveRemovesTheTemporariesOfWritersThatAreGone) {
    // A child that ends at once gives a process number that belonged to a real process and is now
    // free. _exit leaves without running the test program's own cleanup in the child.
    const pid_t Child = fork();
    ASSERT_GE(Child, 0);
    if (Child == 0) {
        _exit(0);
    }
    // Waiting is needed, not just tidy: a child that has ended but was not collected still has its
    // process entry and would look alive.
    ASSERT_EQ(waitpid(Child, nullptr, 0), Child);
    const std::string Dead = std::to_string(Child), Own = std::to_string(getpid());
    // A temporary is named after the scene file, the writer's process number and six characters.
    // Each row that is kept breaks one condition: a living process, five characters, no number at
    // all, or another scene's name. Process 1 exists on any running system.
    const struct {
        std::string Name;
        bool Kept;
        const char *Why;
    } Rows[] = {
        {"scene.pmb." + Dead + ".Ab3xYz", false, "its writer is gone"},
        {"scene.pmb." + Own + ".Ab3xYz", true, "this process may be writing it"},
        {"scene.pmb.1.Ab3xYz", true, "a running process's"},
        {"scene.pmb." + Dead + ".Ab3xY", true, "not our pattern"},
        {"scene.pmb.notes", true, "the user's own file"},
        {"other.pmb." + Dead + ".Ab3xYz", true, "another scene's"},
    };
    for (const auto &r : Rows) {
        ASSERT_TRUE(pelmtest::WriteFile(Dir.File(r.Name.c_str()), "left"));
    }
    PolyMesh m;
    BuildScene(m, false);
    ASSERT_TRUE(m.SaveMesh(Dir.File("scene.pmb").c_str()));
    for (const auto &r : Rows) {
        EXPECT_EQ(pelmtest::ReadFile(Dir.File(r.Name.c_str())) == "left", r.Kept) << r.Name << ": " << r.Why;
    }
}

TEST_F(SceneFile, SavesThatFailKeepTheOldFileAndTheChangedMark) {
    PolyMesh m;
    BuildScene(m, true);
    const std::string Path = Dir.File("kept.pmb");
    ASSERT_TRUE(pelmtest::WriteFile(Path, "old bytes"));
    struct Case {
        const char *Why;
        std::string Target;
        std::function<void()> Before, After;
    };
    // Static because the lambda that lowers the limit and the one that restores it cannot capture
    // a local.
    static rlimit Saved;
    const std::vector<Case> Cases = {
        {"a folder nothing can be written into", geteuid() == 0 ? "/proc/scene.pmb" : Dir.Path() + "/ro/scene.pmb",
         [this] {
             // A folder without write permission stops an ordinary user. It does not stop root,
             // which is why the target is in /proc when the tests run as root.
             mkdir((Dir.Path() + "/ro").c_str(), 0555);
         },
         [] {}},
        {"past the file-size limit", Path,
         [] {
             // By default the signal for exceeding the file-size limit ends the process. Ignored,
             // it lets the write fail with an error that the save can handle.
             signal(SIGXFSZ, SIG_IGN);
             getrlimit(RLIMIT_FSIZE, &Saved);
             rlimit Small = Saved;
             // Lowers the soft limit alone. The hard limit stays where it was, so the process may
             // raise the soft one again afterwards.
             Small.rlim_cur = 1000;
             setrlimit(RLIMIT_FSIZE, &Small);
         },
         [] { setrlimit(RLIMIT_FSIZE, &Saved); }},
        {"a big tool chunk whose second pass writes other bytes", Path,
         [] {
             // The first pass counts 7 bytes and the second delivers 19. The length in front of
             // the chunk would be wrong, so the save has to fail.
             s_Tool = Tool({Tag("BIG0")}, {"counted"}, true, "written differently");
             InstallTool();
         },
         [] { SceneFile_Services::ResetAll(); }},
    };
    for (const Case &c : Cases) {
        SCOPED_TRACE(c.Why);
        // Both marks are set again for each case, so a case cannot pass on what the one before it
        // left.
        UndoMaster::Changed = true;
        LastSavedPMBFile = "before";
        c.Before();
        const bool Stored = m.SaveMesh(c.Target.c_str());
        // Runs before the checks, so the size limit is lifted again before anything else is
        // written, test output included.
        c.After();
        EXPECT_FALSE(Stored);
        EXPECT_TRUE(UndoMaster::SomeChanged());
        EXPECT_EQ(LastSavedPMBFile, "before");
        EXPECT_EQ(pelmtest::ReadFile(Path), "old bytes");
    }
}

TEST_F(SceneFile, CutFilesLeaveTheSceneAndItsHistoryAlone) {
    PolyMesh m;
    BuildScene(m, true);
    s_Tool = Tool({Tag("TLA0")}, {"tool state"});
    InstallTool();
    const std::string File = Save(m);
    // The format has no terminator: a file cut at a chunk boundary after the surface reads as
    // a scene with fewer trailing chunks, so boundaries count up to the surface.
    std::vector<size_t> Cuts = {0, 3, 7};
    // True until the walk has passed the surface chunk. It is updated after the boundary is
    // recorded, so the cut directly in front of the surface, which leaves a file without one, is
    // still tried.
    bool BeforeSurface = true;
    for (size_t p = 8; p < File.size(); p += 8 + DW(File, p + 4)) {
        if (BeforeSurface) {
            Cuts.push_back(p); // at a chunk boundary
        }
        BeforeSurface = BeforeSurface && DW(File, p) != Tag("SAR7");
        // Five bytes in, the tag is complete but only one byte of the length is there.
        Cuts.push_back(p + 5);                                 // inside the frame
        // Rounded up, so a payload of 20 bytes is cut after 10 and one of 5 after 3.
        Cuts.push_back(p + 8 + (DW(File, p + 4) + 1) / 2);     // inside the payload
    }
    for (size_t Cut : Cuts) {
        // A cut at or past the end would be the whole file, which loads.
        if (Cut >= File.size()) {
            continue;
        }
        SCOPED_TRACE(Cut);
        Lines.clear();
        // Loads over the same scene each time. It must come through every attempt with its faces,
        // its paint and its history, so the reader has to find the damage before it clears
        // anything.
        EXPECT_FALSE(Load(m, File.substr(0, Cut)));
        EXPECT_EQ(m.Faces.Count(), 2);
        EXPECT_NE(m.RenderTargets[0]->PaintStore, nullptr);
        EXPECT_EQ(s_HistoryDrops, 0);
        // One message per attempt, in one of two forms: a scene file with an error, or a file not
        // recognised as a scene at all.
        EXPECT_EQ(Errors() + Count("is not a scene file"), 1);
    }
    EXPECT_FALSE(m.LoadMesh(Dir.File("missing.pmb").c_str()));
    EXPECT_EQ(m.Faces.Count(), 2);
}

// Patches one value of a good file and expects the load to fail with an empty scene.
TEST_F(SceneFile, OutOfRangeContentFailsWithAnEmptyScene) {
    PolyMesh Base;
    BuildScene(Base, true);
    const std::vector<Chunk> Good = Chunks(Save(Base));
    // 20 + 288 + 72 + 120 = 500. The size field is at 500, the count at 504, and the first pair at
    // 508 with its face and at 512 with its corner.
    const size_t Table = 20 + 6 * 48 + 6 * 12 + 6 * 20; // the face-corner table's size field
    const size_t Faces = Table + 2 * 88 + 4;            // face records start here
    // Changed after Good was taken, so the good file keeps its valid ID. The writer does store the
    // large ID, and the LR01 chunk of that second file becomes the payload for one of the cases.
    Base.LayerList[1]->LayerID = MaxLayerID + 1;
    const std::string BadLayers = Find(Chunks(Save(Base, "badlayers.pmb")), Tag("LR01"))->Payload;
    // Overwrites bytes in place, so the lengths stay right and the reader gets as far as the wrong
    // value itself.
    auto Patch = [&Good](unsigned int T, size_t At, std::string Bytes) {
        std::vector<Chunk> l = Good;
        for (Chunk &c : l) {
            if (c.Tag == T) {
                c.Payload.replace(At, Bytes.size(), Bytes);
            }
        }
        return Join(1, l);
    };
    // Exchanges a whole payload, which may change its length; the frame is written anew by Join.
    auto Replace = [&Good](unsigned int T, std::string Payload) {
        std::vector<Chunk> l = Good;
        for (Chunk &c : l) {
            if (c.Tag == T) {
                c.Payload = Payload;
            }
        }
        return Join(1, l);
    };
    // Turns a chunk into one of another kind at the same place in the file. It is used to feed the
    // reader an old per-pixel form.
    auto Rename = [&Good](unsigned int T, unsigned int NewTag, std::string Payload) {
        std::vector<Chunk> l = Good;
        for (Chunk &c : l) {
            if (c.Tag == T) {
                c = {NewTag, Payload};
            }
        }
        return Join(1, l);
    };
    auto PatchTwice = [&Good](unsigned int T, size_t At, std::string Bytes, size_t At2, std::string Bytes2) {
        std::vector<Chunk> l = Good;
        for (Chunk &c : l) {
            if (c.Tag == T) {
                c.Payload.replace(At, Bytes.size(), Bytes);
                c.Payload.replace(At2, Bytes2.size(), Bytes2);
            }
        }
        return Join(1, l);
    };
    struct Case {
        const char *Why;
        std::string File;
        const char *Says = nullptr; // what the error line holds, where it matters
    };
    // One table behind the first: 4 bytes of size and 84 of content, so 588.
    const size_t Carcass = Table + 88; // the carcass table's size field
    const std::vector<Case> Cases = {
        {"corner on a position beyond the positions", Patch(Tag("SAR7"), 20, Le(6u))},
        {"corner with a normal beyond the normals", Patch(Tag("SAR7"), 24, Le(99u))},
        {"UV-vertex count larger than the chunk", Patch(Tag("SAR7"), 8, Le(0x10000000u))},
        {"corner table naming a corner beyond the corners", Patch(Tag("SAR7"), Table + 12, Le(6u))},
        {"corner table naming a face beyond the faces", Patch(Tag("SAR7"), Table + 8, Le(7u))},
        // The two tables are filled side by side; what the first holds is reported first.
        {"carcass table naming a corner beyond the corners", Patch(Tag("SAR7"), Carcass + 12, Le(6u)), "names corner 6"},
        {"carcass table counting more than its bytes", Patch(Tag("SAR7"), Carcass + 4, Le(1000u)),
         "table of 1000 elements"},
        {"both tables bad", PatchTwice(Tag("SAR7"), Table + 12, Le(6u), Carcass + 4, Le(1000u)), "names corner 6"},
        {"both tables bad, the first in its form", PatchTwice(Tag("SAR7"), Table + 4, Le(1000u), Carcass + 12, Le(6u)),
         "table of 1000 elements"},
        {"a bad first table and a carcass table beyond the chunk",
         PatchTwice(Tag("SAR7"), Table + 12, Le(6u), Carcass, Le(0x7FFFFFF0u)), "names corner 6"},
        {"face count larger than the chunk", Patch(Tag("SAR7"), Faces - 4, Le(0x7FFFFFFFu))},
        {"neighbour beyond the faces", Patch(Tag("SAR7"), Faces + 1, Le(2))},
        {"grid larger than the chunk", Patch(Tag("SAR7"), Faces + 21, Le(uint16_t(30000)) + Le(uint16_t(30000)))},
        {"grid with one side 0", Patch(Tag("SAR7"), Faces + 21, Le(uint16_t(0)))},
        {"layer-block count larger than the chunk", Patch(Tag("SAR7"), Faces + 37 + 64, Le(0x40000000u))},
        {"texture target far beyond the list", Patch(Tag("SAR7"), Faces + 17, Le(uint16_t(20000)))},
        {"per-pixel paint of a target that does not exist", Patch(Tag("MAQ2"), 0, Le(3u))},
        {"tile outside the texture", Patch(Tag("MAQ2"), 12, Le(uint16_t(2)))},
        {"tile count beyond the texture's tiles", Patch(Tag("MAQ2"), 8, Le(5000u))},
        {"block flags with unknown bits", Patch(Tag("MAQ2"), 12 + 6 + 512 + 2 + 2, Le(uint16_t(9)))},
        {"old per-pixel list count beyond the chunk",
         Rename(Tag("MAQ2"), Tag("MAQ1"), Le(0) + Le(uint16_t(32)) + Le(uint16_t(32)) + Le(1) + Le(uint16_t(1)) + Le(uint16_t(0)) +
                                  std::string(256 * 15, '\0') + Le(uint16_t(60000)))},
        {"texel list of a face that does not exist",
         Join(1, [&Good] {
             std::vector<Chunk> l = Good;
             l.push_back({Tag("PBF1"), Le(1) + Le(9) + Le(0) + Le(0)});
             return l;
         }())},
        {"layer ID beyond the largest", Replace(Tag("LR01"), BadLayers)},
        {"subdivision weight naming a corner beyond the corners", Replace(Tag("SUBD"), Le(1) + Le(99) + Le(0.5f))},
        {"texture size beyond the largest", Replace(Tag("RNDR"), Le(100000) + Le(16))},
    };
    for (const Case &c : Cases) {
        SCOPED_TRACE(c.Why);
        Lines.clear();
        PolyMesh m;
        BuildScene(m, false);
        EXPECT_FALSE(Load(m, c.File));
        EXPECT_EQ(m.Faces.Count(), 0);
        EXPECT_EQ(m.Corners.Count(), 0);
        EXPECT_EQ(m.RenderTargets.Count(), 0);
        int ErrorLines = 0;
        for (const std::string &l : Lines) {
            // A damaged table is reported in words of its own, "Stored hash", so both forms count
            // as the error line. Exactly one is wanted, however many faults the file has.
            if (l.find("Scene file") != std::string::npos || l.find("Stored hash") != std::string::npos) {
                ErrorLines++;
                EXPECT_TRUE(c.Says == nullptr || l.find(c.Says) != std::string::npos) << l;
            }
        }
        EXPECT_EQ(ErrorLines, 1);
    }
}

// Corners, positions and the corner tables of a large surface are checked in ranges side by
// side: with several faults the line names the first in the file, whatever range finds it.
TEST_F(SceneFile, FirstFaultInFileOrderAmongManyRecords) {
    // 200 x 120 cells give 24000 faces and 201 * 121 = 24321 corners, and tables of 120000 pairs.
    constexpr unsigned W = 200, H = 120;
    PolyMesh Base;
    Base.Clear(true);
    Base.Materials.Add(new OneMaterial);
    Base.Objects.Add(new OneSubObject);
    Base.AddLayer(true, -1, -1);
    for (unsigned j = 0; j <= H; j++) {
        for (unsigned i = 0; i <= W; i++) {
            // Position, normal and corner are added together for each node, so they share one
            // index and the row-by-row formula in At finds all three.
            const unsigned p = unsigned(Base.AddVertexPos(comms::cVec3(float(i), float(j), 0.0f)));
            Base.AddVertexN(comms::cVec3(0.0f, 0.0f, 1.0f));
            meshbuild::Corner(Base, p, float(i) / W, float(j) / H);
        }
    }
    auto At = [](unsigned i, unsigned j) { return j * (W + 1) + i; };
    for (unsigned j = 0; j < H; j++) {
        for (unsigned i = 0; i < W; i++) {
            AddFace(Base, {At(i, j), At(i + 1, j), At(i + 1, j + 1), At(i, j + 1)});
        }
    }
    const std::vector<Chunk> Good = Chunks(Save(Base));
    const Chunk *Surface = Find(Good, Tag("SAR7"));
    ASSERT_NE(Surface, nullptr);
    // Counts are read from the file and not assumed, because the offsets of everything behind the
    // corners depend on them.
    const uint32_t U = DW(Surface->Payload, 8), V = DW(Surface->Payload, 12), Nn = DW(Surface->Payload, 16);
    const uint32_t F = W * H;
    ASSERT_EQ(U, (W + 1) * (H + 1));
    const size_t Corners = 20, Positions = Corners + size_t(U) * 48 + size_t(Nn) * 12;
    const size_t Table = Positions + size_t(V) * 20;            // the face-corner table's size field
    const size_t Carcass = Table + 4 + DW(Surface->Payload, Table); // the carcass table's
    const uint32_t Pairs = DW(Surface->Payload, Table + 4);
    ASSERT_EQ(Pairs, 5 * F);
    ASSERT_EQ(DW(Surface->Payload, Carcass + 4), 5 * F);
    // Behind a table's size and count, 8 bytes together, pair k starts at 8 * k: first the face,
    // as key, then the corner, as value.
    auto Key = [](size_t T, uint32_t k) { return T + 8 + 8 * size_t(k); };
    auto Value = [&Key](size_t T, uint32_t k) { return Key(T, k) + 4; };
    const float NaN = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char *Why;
        std::vector<std::pair<size_t, std::string>> Patches;
        std::string Says;
    };
    // The two faults of a row have different values, such as V + 1 and V + 9, so the message shows
    // which was found. Order means place in the file, not record number: corner 22000 comes before
    // position 1, because the corners are stored in front of the positions.
    const std::vector<Case> Cases = {
        {"two corners, the later one first in the list",
         {{Corners + 20000 * 48, Le(V + 1)}, {Corners + 3 * 48, Le(V + 9)}},
         "corner 3 names position " + std::to_string(V + 9)},
        {"the last corner", {{Corners + size_t(U - 1) * 48 + 4, Le(Nn)}}, "corner " + std::to_string(U - 1) + " names"},
        {"two positions", {{Positions + 23000 * 20, Le(NaN)}, {Positions + 17000 * 20 + 8, Le(NaN)}},
         "position 17000 is not a number"},
        {"a corner and an earlier position", {{Corners + 22000 * 48, Le(V)}, {Positions + 20, Le(NaN)}},
         "corner 22000 names"},
        {"two face-corner values", {{Value(Table, 90000), Le(U + 3)}, {Value(Table, 20000), Le(U + 7)}},
         "names corner " + std::to_string(U + 7) + " of"},
        {"two carcass values", {{Value(Carcass, Pairs - 1), Le(U + 2)}, {Value(Carcass, 50000), Le(U + 4)}},
         "names corner " + std::to_string(U + 4) + " of"},
        {"two face keys", {{Key(Table, 110000), Le(F + 1)}, {Key(Table, 33000), Le(F + 5)}},
         "names face " + std::to_string(F + 5) + " of " + std::to_string(F)},
    };
    for (const Case &c : Cases) {
        SCOPED_TRACE(c.Why);
        std::vector<Chunk> l = Good;
        for (Chunk &k : l) {
            if (k.Tag == Tag("SAR7")) {
                for (const auto &p : c.Patches) {
                    k.Payload.replace(p.first, p.second.size(), p.second);
                }
            }
        }
        Lines.clear();
        PolyMesh m;
        BuildScene(m, false);
        EXPECT_FALSE(Load(m, Join(1, l)));
        EXPECT_EQ(m.Faces.Count(), 0);
        EXPECT_EQ(m.Corners.Count(), 0);
        EXPECT_EQ(m.Positions.Count(), 0);
        // An assert, because the next line prints the last log line and needs at least one to be
        // there.
        ASSERT_EQ(Errors(), 1);
        EXPECT_EQ(Count(c.Says), 1) << Lines.back();
    }
    // The untouched file loads whole.
    Lines.clear();
    PolyMesh m;
    ASSERT_TRUE(Load(m, Join(1, Good)));
    EXPECT_EQ(m.Faces.Count(), int(F));
    EXPECT_EQ(m.Corners.Count(), int(U));
    EXPECT_EQ(Errors(), 0);
}

// A path that is refused must not spoil the load: the scene is read in each case, and the path is
// left empty with nothing to confirm.
TEST_F(SceneFile, ExchangePathOnlyAsPlainText) {
    PolyMesh Base;
    BuildScene(Base, false);
    const std::vector<Chunk> Good = Chunks(Save(Base));
    struct Case {
        const char *Why;
        std::string Payload;
        const char *Path; // null: ignored
    };
    const std::vector<Case> Cases = {
        {"plain text", std::string("/home/me/back\0", 14), "/home/me/back"},
        {"text after the zero byte is dropped", std::string("/a\0junk", 7), "/a"},
        {"no zero byte", "/a/b", nullptr},
        {"a control character", std::string("/a\n/b\0", 6), nullptr},
        {"longer than 4096 bytes", std::string(4096, 'a') + std::string(1, '\0'), nullptr},
    };
    for (const Case &c : Cases) {
        SCOPED_TRACE(c.Why);
        std::vector<Chunk> l = Good;
        // Index 4 is directly behind MSSK, the place where the writer puts this chunk.
        l.insert(l.begin() + 4, Chunk{Tag("EPTH"), c.Payload});
        PolyMesh m;
        ASSERT_TRUE(Load(m, Join(1, l)));
        EXPECT_STREQ(m.StoredPath.ToCharPtr(), c.Path != nullptr ? c.Path : "");
        EXPECT_EQ(m.StoredPathUnconfirmed, c.Path != nullptr);
    }
}

TEST_F(SceneFile, CrashBackupOnlyWithUnsavedChanges) {
    // Static because the folder hook has no captures. It sends the backup into the temporary
    // folder instead of the user's own.
    static std::string Folder;
    Folder = Dir.Path();
    cPaintMesh_Services::GetSafeUserFolder2 = [](const char *Relative) {
        return comms::cStr((Folder + "/" + Relative).c_str());
    };
    // Kept so that the hook can be put back at the end; SceneFile_InstallHooks replaces it for the
    // whole process.
    void (*Saved)() = comms::cCoreHooks::SaveOnCrash;
    SceneFile_InstallHooks();
    // The crash hook takes no arguments and saves the global scene, so the test has to fill PMS
    // and not a local one.
    BuildScene(PMS, false);
    const std::string Backup = Dir.File("UserData/AutoBackupOnCrash.pmb");
    // The unchanged state comes first: a backup written in the other round would still be there
    // and hide a wrong result.
    for (bool Changed : {false, true}) {
        SCOPED_TRACE(Changed);
        UndoMaster::Changed = Changed;
        comms::cCoreHooks::SaveOnCrash();
        EXPECT_EQ(access(Backup.c_str(), F_OK) == 0, Changed);
    }
    // The backup has to be a complete scene that loads, not just a file that exists.
    PolyMesh m;
    EXPECT_TRUE(m.LoadMesh(Backup.c_str()));
    EXPECT_EQ(m.Faces.Count(), 2);
    comms::cCoreHooks::SaveOnCrash = Saved;
    // PMS outlives the test, so its faces are dropped here and do not reach the tests that follow.
    PMS.Clear(false);
}

} // namespace
