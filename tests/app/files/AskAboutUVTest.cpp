// The import option dialogs answered through their box hook: the level lists, the texture
// budget and size proposals, the answer word, the masks of the records and the subdivision
// dialog of the texture targets.
#include "app/files/AskAboutUV.h"
#include "app/files/FileCommands.h"

#include "app/options/AppOptions.h"
#include "app/paintmesh/MeshLists.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/reflection/Enumerator.h"
#include "app/shell/PenInterface.h"
#include "app/shell/ShellServices.h"
#include "excomms/cMeshIO.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace askaboutuvtest {

// State shared between the tests and the box hook installed by the fixture. The hook counts a
// showing in Shown, lets Edit change the record as a user would, then returns Pressed as the
// button. It reads them when the box opens, so a test can set Pressed and Edit any time before it
// calls Ask.
int Shown = 0;
int Pressed = 1;
std::function<void(BaseClass *)> Edit;

// A PNG's first 24 bytes: signature and IHDR with the size; nothing more is read.
void WritePngHeader(const std::string &Path, uint32_t w, uint32_t h) {
    // The explicit length of 16 is needed because the literal holds zero bytes, and a plain C
    // string constructor would stop at the first one. The 16 bytes are the 8-byte signature, the
    // 4-byte chunk length and the 4-byte chunk type.
    std::string b("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
    for (uint32_t v : {w, h}) {
        // PNG stores numbers with the high byte first, so the shift runs from 24 down to 0. A
        // width of 1000 is written as 00 00 03 E8. The two values add 8 bytes, which brings the
        // header to 24.
        for (int s = 24; s >= 0; s -= 8) {
            b.push_back(char((v >> s) & 0xFF));
        }
    }
    pelmtest::WriteFile(Path, b);
}

// Reads the polygon level list from the shared enumerator, so it reflects whatever filled that
// list last. Call it right after FillPolsEnum.
std::vector<std::string> PolsEntries() {
    std::vector<std::string> Out;
    Enumerator *e = ENUM.Get("POLS_ENUM");
    for (int i = 0; i < e->GetAmount(); i++) {
        Out.push_back(e->Get(unsigned(i)));
    }
    return Out;
}

// Replaces the real dialog with a hook and puts the global options back afterwards. These options
// are process-wide, so a value left changed would leak into later tests.
class ImportDialog : public testing::Test {
protected:
    void SetUp() override {
        // The braces fill Kept by position, so their order must match the fields x, y, m and Swap
        // declared below.
        Kept = {AppOptions::TexSizeX, AppOptions::TexSizeY, AppOptions::MillionsOfPolygons, comms::cMeshIO::m_SwapYZ};
        Shown = 0;
        Pressed = 1;
        Edit = nullptr;
        // Edit runs on the live record before the button value is returned, so the import reads
        // the edited fields just as it would after a real dialog closes. With no Edit set, the
        // record keeps its proposed values.
        AskAboutUV_Services::ShowRecord = [](const char *, const char *, ClassArray<_str> &, unsigned,
                                             BaseClass *Object) {
            Shown++;
            if (Edit) {
                Edit(Object);
            }
            return Pressed;
        };
        AskAboutUV_Services::SkipImport = [] { return false; };
        // Index 3 stands for 4096, so the size tests start from a known proposal rather than from
        // the options of the machine running them.
        AppOptions::TexSizeX = AppOptions::TexSizeY = 3;
    }
    void TearDown() override {
        AskAboutUV_Services::ResetAll();
        AppOptions::TexSizeX = Kept.x;
        AppOptions::TexSizeY = Kept.y;
        AppOptions::MillionsOfPolygons = Kept.m;
        comms::cMeshIO::m_SwapYZ = Kept.Swap;
        // These two are not saved in SetUp; they go back to fixed values. ExchangeImportRuns in
        // particular must be cleared, because it turns a cancelled box into an OK.
        ExchangeImportRuns = false;
        AskAboutUVStyle = 0;
        Edit = nullptr;
    }
    // A UV set of one material whose texture is the file (none for an empty name).
    void AddSet(PolyMesh &m, const char *Name, const std::string &Texture) {
        OneMaterial *Mtl = new OneMaterial;
        Mtl->TexName.Assign(Texture.c_str());
        // The material goes in first because the set refers to it by the index that Add returns,
        // not by pointer.
        const int Index = m.Materials.Add(Mtl);
        RTUVSet *Set = new RTUVSet;
        Set->Name.Assign(Name);
        OneMtlInUVSet *In = new OneMtlInUVSet;
        In->MtlIndex = Index;
        Set->MtlsList.Add(In);
        m.UVSets.Add(Set);
    }
    // Calls AskAboutUV with every in-out argument starting at zero or false, except the mapping
    // and the polygon count. A non-zero Angle or a true Auto afterwards therefore came from the
    // call. Auto receives the second argument, named Smooth here. The result is the answer word,
    // or -1 when the import is refused.
    int Ask(PolyMesh &m, float Mapping, int Polygons, float *Angle = nullptr, bool *Auto = nullptr) {
        float Map = Mapping, a = 0;
        bool Smooth = false, Preserve = false;
        int Pols = Polygons, Uv = 0;
        const int r = AskAboutUV(Map, Smooth, a, Preserve, Pols, Uv, &m);
        if (Angle != nullptr) {
            *Angle = a;
        }
        if (Auto != nullptr) {
            *Auto = Smooth;
        }
        return r;
    }
    struct {
        int x, y;
        float m;
        bool Swap;
    } Kept{};
    pelmtest::TempDir Dir;
};

// Levels start at the mesh's own count and grow by four. In these rows the list ends before a
// level would pass a million: 70000 gives 280000, and the next would be 1120000. A mesh already
// above that, such as 2000000, still gets its own count as the single level.
TEST_F(ImportDialog, LevelListsAndDefaults) {
    const struct {
        int Polygons;
        std::vector<std::string> Levels;
        int Default;
    } Rows[] = {
        {10000, {"10000", "40000", "160000", "640000"}, 1},
        {70000, {"70000", "280000"}, 0},
        {2000000, {"2000000"}, 0},
    };
    for (const auto &r : Rows) {
        EXPECT_EQ(FillPolsEnum(r.Polygons), r.Default) << r.Polygons;
        EXPECT_EQ(PolsEntries(), r.Levels) << r.Polygons;
        // The dialog starts at the default level and hands back its polygon count.
        PolyMesh m;
        float Map = 0, a = 0;
        bool s = false, p = false;
        int Pols = r.Polygons, Uv = 0;
        ASSERT_GT(AskAboutUV(Map, s, a, p, Pols, Uv, &m), 0);
        // Pols goes in as the mesh's count and comes back as the chosen level. For 10000 the
        // default index is 1, so it returns 40000.
        EXPECT_EQ(std::to_string(Pols), r.Levels[size_t(r.Default)]) << r.Polygons;
    }
}

TEST_F(ImportDialog, TheTextureBudget) {
    // 4 x 8 x 4096^2 is not below the capped budget; 2048 is.
    EXPECT_EQ(TextureBudgetIndex(3, 4, 360LL << 20), 2);
    // Four sets at 4096 need 4 x 8 x 16777216 bytes, which is 512 MiB. Even 4 GiB of memory does
    // not allow that, which shows the cap; at 2048 the need drops to 128 MiB and index 2 is
    // accepted.
    EXPECT_EQ(TextureBudgetIndex(3, 4, 4LL << 30), 2);
    // A single set at 4096 needs only 128 MiB, so the starting index 3 stands.
    EXPECT_EQ(TextureBudgetIndex(3, 1, 4LL << 30), 3);
    // Nothing fits into one byte, yet the search stops at index 0 instead of going negative.
    EXPECT_EQ(TextureBudgetIndex(3, 1000, 1), 0);
    PolyMesh m;
    for (const char *n : {"a", "b", "c", "d"}) {
        AddSet(m, n, "");
    }
    Edit = [](BaseClass *Object) {
        auto *r = static_cast<AskAboutUV_class *>(Object);
        // A failed ASSERT here only leaves the lambda, not the test. It still protects the loop
        // from indexing sets that are not there.
        ASSERT_EQ(r->UVSets.Count(), 4);
        for (int k = 0; k < 4; k++) {
            EXPECT_EQ(r->UVSets[k]->TEXTURE_SIZE_X, 2);
            EXPECT_EQ(r->UVSets[k]->TEXTURE_SIZE_Y, 2);
        }
    };
    ASSERT_GT(Ask(m, 0, 100), 0);
    ASSERT_EQ(m.RenderTargets.Count(), 4);
    // The proposed index 2 must reach both the render target and the UV set as a real size: 512
    // shifted left by 2 is 2048.
    EXPECT_EQ(m.RenderTargets[0]->rtSizeX, 2048);
    EXPECT_EQ(m.UVSets[3]->uvTexSizeY, 2048);
}

// Each side is proposed on its own as an index, where 0 means 512 and each step doubles. A width
// of 1000 becomes 1024 at index 1, and a height of 300 becomes 512 at index 0. A height of 100
// also gives index 0, the smallest size. Ask then has to turn the same indices into the render
// target's pixels.
TEST_F(ImportDialog, SizesProposedFromTheMaterialTextures) {
    const struct {
        uint32_t w, h;
        int x, y;
        int Size[2];
    } Rows[] = {
        {1000, 300, 1, 0, {1024, 512}},
        {4096, 4096, 3, 3, {4096, 4096}},
        {9000, 100, 4, 0, {8192, 512}}, // past the largest size: the largest
    };
    for (const auto &r : Rows) {
        const std::string Path = Dir.File("t" + std::to_string(r.w) + ".png");
        WritePngHeader(Path, r.w, r.h);
        PolyMesh m;
        AddSet(m, "set", Path);
        // Starting at -1 makes sure the checked indices were written by the call, since 0 is a
        // valid result.
        int x = -1, y = -1;
        ASSERT_TRUE(ProposeUVSetSize(m, 0, x, y)) << r.w;
        EXPECT_EQ(x, r.x) << r.w;
        EXPECT_EQ(y, r.y) << r.w;
        ASSERT_GT(Ask(m, 0, 100), 0);
        ASSERT_EQ(m.RenderTargets.Count(), 1);
        EXPECT_EQ(m.RenderTargets[0]->rtSizeX, r.Size[0]) << r.w;
        EXPECT_EQ(m.RenderTargets[0]->rtSizeY, r.Size[1]) << r.w;
    }
}

// The word is the mapping type plus 1, with 8 added for a smooth object. Mapping 2 gives 3 without
// smoothing and 11 with it. A button other than 1 gives -1 whatever the record holds.
TEST_F(ImportDialog, TheAnswerWord) {
    const struct {
        float Mapping;
        bool Smooth;
        int Pressed;
        int Word;
    } Rows[] = {
        {0, true, 1, 9}, {1, true, 1, 10}, {2, true, 1, 11}, {2, false, 1, 3}, {1, true, 2, -1}, {1, true, 0, -1},
    };
    for (const auto &r : Rows) {
        PolyMesh m;
        Pressed = r.Pressed;
        const bool Smooth = r.Smooth;
        Edit = [Smooth](BaseClass *Object) { static_cast<AskAboutUV_class *>(Object)->SMOOTH_OBJECT = Smooth; };
        EXPECT_EQ(Ask(m, r.Mapping, 100), r.Word) << r.Mapping << " " << r.Pressed;
    }
    PolyMesh Empty;
    const int Before = Shown;
    // The other rows also pass a mesh without geometry, so it is the polygon count of 0 that
    // refuses the import here. The unchanged Shown proves that this happens before the box opens.
    EXPECT_EQ(Ask(Empty, 0, 0), -1);
    EXPECT_EQ(Shown, Before);
}

// Ignoring the file's groups is turned into automatic smoothing with a limit of 180 degrees, an
// angle no edge between two faces can exceed. Both outputs start at zero and false in Ask, so the
// record's flag alone sets them.
TEST_F(ImportDialog, IgnoringSmoothingGroupsSmoothsEverything) {
    PolyMesh m;
    Edit = [](BaseClass *Object) { static_cast<AskAboutUV_class *>(Object)->IgnoreSmoothingGroups = true; };
    float Angle = 0;
    bool Auto = false;
    ASSERT_GT(Ask(m, 0, 100, &Angle, &Auto), 0);
    EXPECT_EQ(Angle, 180.0f);
    EXPECT_TRUE(Auto);
}

TEST_F(ImportDialog, AxisSwapChangedInACancelledDialogStillApplies) {
    PolyMesh m;
    m.AddVertexPos(comms::cVec3(1, 2, 3));
    comms::cMeshIO::m_SwapYZ = false;
    Pressed = 2;
    // The hook flips the global flag while the box is open, as the axis checkbox would. The vertex
    // must be converted although the answer is -1, so its x can no longer be 1.
    Edit = [](BaseClass *) { comms::cMeshIO::m_SwapYZ = true; };
    EXPECT_EQ(Ask(m, 0, 100), -1);
    EXPECT_TRUE(comms::cMeshIO::m_SwapYZ);
    const comms::cVec3 p = m.Positions[0].Pos;
    EXPECT_NE(p.x, 1.0f);
}

TEST_F(ImportDialog, AnExchangeImportThatSkipsShowsNothing) {
    PolyMesh m;
    ExchangeImportRuns = true;
    AskAboutUV_Services::SkipImport = [] { return true; };
    // A box answered with 2 would normally give -1. The expected 10, which is mapping 1 plus 1
    // plus 8 for smoothing, can therefore only come from the path that skips the box.
    Pressed = 2;
    EXPECT_EQ(Ask(m, 1, 100), 10);
    EXPECT_EQ(Shown, 0);
    // Without the skip the box shows, and the exchange's answer is still OK.
    AskAboutUV_Services::SkipImport = [] { return false; };
    EXPECT_EQ(Ask(m, 1, 100), 10);
    EXPECT_EQ(Shown, 1);
}

// The mask is a base of 33 plus bits for the record's state. Mapping 2 sets 64 where the others
// set 4, and smoothing sets 2. Bit 8 needs both smoothing and automatic groups, so the last row,
// with automatic groups alone, does not get it. The patch record differs from the plain one in
// lacking 4096.
TEST(ImportRecords, ClassMasks) {
    const bool KeptPlacement = PMS.KeepRefScale;
    // Keeping the reference scale adds 2048 to the mask, so it must be off for the table to hold.
    // The checks in this test are EXPECTs, which do not return early, so the saved value is
    // restored even after a failure.
    PMS.KeepRefScale = false;
    const struct {
        int Mapping;
        bool Smooth, Auto;
        unsigned int Plain, Patch;
    } Rows[] = {
        {0, false, false, 33 + 4 + 4096, 33 + 4},
        {2, false, false, 33 + 64 + 4096, 33 + 64},
        {1, true, false, 33 + 4 + 2 + 4096, 33 + 4 + 2},
        {1, true, true, 33 + 4 + 2 + 8 + 4096, 33 + 4 + 2 + 8},
        {1, false, true, 33 + 4 + 4096, 33 + 4},
    };
    for (const auto &r : Rows) {
        AskAboutUV_class a;
        AskAboutUVPatch_class b;
        // The cast gives both list elements the same pointer type, which the braced list needs.
        // The masks are then read from the objects themselves.
        for (AskAboutUV_class *x : {&a, static_cast<AskAboutUV_class *>(&b)}) {
            x->UV_MAPPING_TYPE = r.Mapping;
            x->SMOOTH_OBJECT = r.Smooth;
            x->AUTO_SMOOTH_GROUPS = r.Auto;
        }
        EXPECT_EQ(a.GetClassMask(), r.Plain) << r.Mapping << r.Smooth << r.Auto;
        EXPECT_EQ(b.GetClassMask(), r.Patch) << r.Mapping << r.Smooth << r.Auto;
    }
    PMS.KeepRefScale = true;
    AskAboutUV_class a;
    // An untouched record already contributes 2, so smoothing is on by default, while automatic
    // groups are off because 8 is absent.
    EXPECT_EQ(a.GetClassMask(), 33u + 4 + 2 + 2048 + 4096);
    PMS.KeepRefScale = KeptPlacement;

    // Here 2048 and 4096 come from the record's own flags rather than from the global scene, so no
    // global needs to be set. Bit 8 again needs both smoothing and automatic groups.
    const struct {
        bool Smooth, Auto, Snap, Scene;
        unsigned int Mask;
    } Ptex[] = {
        {false, false, false, false, 33},
        {true, false, false, false, 35},
        {true, true, false, false, 43},
        {false, true, true, false, 33 + 2048},
        {true, false, false, true, 35 + 4096},
    };
    for (const auto &r : Ptex) {
        AskAboutUV_Ptex p;
        p.SMOOTH_OBJECT = r.Smooth;
        p.AUTO_SMOOTH_GROUPS = r.Auto;
        p.MeshSnapping = r.Snap;
        p.IsSceneMesh = r.Scene;
        EXPECT_EQ(p.GetClassMask(), r.Mask);
    }
}

// The panels list the members in registration order, each under its mask.
TEST(ImportRecords, RegistrationOrderAndMasks) {
    using Row = std::pair<std::string, unsigned int>;
    // RegisterMembers has to run before the storage is read, as it supplies the list. A record
    // without storage yields an empty list, which fails the comparison instead of crashing. The
    // rows stay in a vector because order matters and a name may occur twice.
    const auto Members = [](BaseClass &Record) {
        Record.RegisterMembers();
        std::vector<Row> Out;
        OneClassStorage *s = Record.GetClassStorage();
        for (int i = 0; s != nullptr && i < s->Members.Count(); i++) {
            Out.emplace_back(s->Members[i]->Name, s->Members[i]->Mask);
        }
        return Out;
    };
    constexpr unsigned int All = 0xFFFFFFFFu;
    AskAboutUV_class Plain;
    // The masks use the bits tested in ClassMasks. UVSets carries 4 and the two texture sizes
    // carry 64, the bits that mapping types 0 and 1 and mapping type 2 set respectively.
    EXPECT_EQ(Members(Plain), (std::vector<Row>{{"OBJ_READING_HEADER", All}, {"MESH_RESOLUTION", All},
                                                {"CARCASS_RES", 1},          {"SMOOTH_OBJECT", All},
                                                {"UV_MAPPING_TYPE", All},    {"InvertNormals", All},
                                                {"WeldVertices", All},       {"SwapYZ", All},
                                                {"DontSnapSubdVertices", 2048}, {"DontCentrify", 4096},
                                                {"UvSmoothType", 4},         {"PRESERVE_POSITIONS", 2},
                                                {"IgnoreSmoothingGroups", 2}, {"AUTO_SMOOTH_GROUPS", 2},
                                                {"AUTO_SMOOTH_LIMIT_ANGLE", 8}, {"D", All},
                                                {"UVSets", 4},               {"TEXTURE_SIZE_X", 64},
                                                {"TEXTURE_SIZE_Y", 64}}));
    AskAboutUVPatch_class Patch;
    EXPECT_EQ(Members(Patch), (std::vector<Row>{{"D", All}, {"MESH_RESOLUTION", All}, {"CARCASS_RES", 1},
                                                {"SMOOTH_OBJECT", All}, {"WeldVertices", All},
                                                {"UV_MAPPING_TYPE", All}, {"DontSnapSubdVertices", 2048},
                                                {"DontCentrify", 4096}, {"UvSmoothType", 4},
                                                {"PRESERVE_POSITIONS", 2}, {"AUTO_SMOOTH_GROUPS", 2},
                                                {"AUTO_SMOOTH_LIMIT_ANGLE", 8}, {"D", All},
                                                {"TEXTURE_SIZE_X", All}, {"TEXTURE_SIZE_Y", All}}));
    AskAboutUV_Ptex Ptex;
    EXPECT_EQ(Members(Ptex), (std::vector<Row>{{"OBJ_READING_HEADER", All}, {"MESH_RESOLUTION", All},
                                               {"CARCASS_RES", 1}, {"PtexTextureSizeForExport", 1},
                                               {"SMOOTH_OBJECT", All}, {"WeldVertices", All},
                                               {"DontSnapSubdVertices", 2048}, {"DontCentrify", 4096},
                                               {"PRESERVE_POSITIONS", 2}, {"SwapYZ", All},
                                               {"IgnoreSmoothingGroups", All}, {"InvertNormals", All},
                                               {"AUTO_SMOOTH_GROUPS", All}, {"AUTO_SMOOTH_LIMIT_ANGLE", 8}}));
    ImpUVSet Line;
    EXPECT_EQ(Members(Line), (std::vector<Row>{{"UVSetName", All}, {"TEXTURE_SIZE_X", All}, {"TEXTURE_SIZE_Y", All},
                                               {"D", All}}));
    OnePatchInfo Patches;
    EXPECT_EQ(Members(Patches), (std::vector<Row>{{"D", All}, {"UVSetName", All}, {"ShowPolygonesAsIs", 4},
                                                  {"DontUseNormalmapForRender", 1}, {"SubpatchLevel", 2}}));
    Enumerator *Sizes = ENUM.Get("PTTSIZE");
    ASSERT_EQ(Sizes->GetAmount(), 6);
    EXPECT_STREQ(Sizes->Get(5u), "#8192x8192");
}

// The subdivision dialog: the rows' masks, and only the faces of a changed target rebuilt.
TEST(Subpatches, ChangedTargetsRebuildTheirFaces) {
    PMS.Clear(false);
    for (const char *Name : {"A", "B"}) {
        MRenderTarget *t = new MRenderTarget;
        t->Name.Assign(Name);
        PMS.RenderTargets.Add(t);
    }
    // Faces 0 and 1 go to target A and faces 2, 3 and 4 to target B, so the two targets have
    // different face counts and a rebuild of the wrong one shows up in the stamp.
    for (int f = 0; f < 5; f++) {
        for (unsigned int c = 0; c < 3; c++) {
            PMS.AddFaceVertex(unsigned(f), c);
        }
        PMS.Faces[f].RTIndex = f < 2 ? 0 : 1;
    }
    FileCommands_InstallHooks();
    // Being static, the vector can be used by the hook lambda without a capture. It also outlives
    // the test, so it is cleared before use in case the test is repeated in one process.
    static std::vector<unsigned int> Masks;
    Masks.clear();
    FileCommands_Services::Ask = [](const char *, const char *, ClassArray<_str> &, unsigned, BaseClass *Object) {
        auto *Rows = static_cast<ClassArray<OnePatchInfo> *>(Object);
        for (int i = 0; i < Rows->Count(); i++) {
            Masks.push_back((*Rows)[i]->GetClassMask());
        }
        (*Rows)[1]->ShowPolygonesAsIs = true;
        // The mask is read again after the edit. Showing polygons as they are changes it from 6 to
        // 5: bit 2, the subpatch level, goes away and bit 1, the normal map option, appears.
        Masks.push_back((*Rows)[1]->GetClassMask());
        EXPECT_STREQ((*Rows)[1]->UVSetName.cpchar(), "B");
        return 1;
    };
    // The stamp is a running counter shared by all meshes, so only its growth during the call is
    // meaningful. The unsigned difference stays right even if it wraps.
    const unsigned int Stamp = PolyMesh::GeoStamp;
    PenInterface::SetupSubpatches();
    EXPECT_EQ(Masks, (std::vector<unsigned int>{6, 6, 5}));
    EXPECT_FALSE(PMS.RenderTargets[0]->DrawMicrovertices);
    EXPECT_TRUE(PMS.RenderTargets[1]->DrawMicrovertices);
    // One rebuild per face of target B.
    EXPECT_EQ(PolyMesh::GeoStamp - Stamp, 3u);
    // Both hook tables and the global scene outlive this test, so they are reset for whatever runs
    // next.
    FileCommands_Services::ResetAll();
    cShell_Services::ResetAll();
    PMS.Clear(false);
}

} // namespace askaboutuvtest
