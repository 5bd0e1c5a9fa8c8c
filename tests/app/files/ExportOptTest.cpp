// The export options' records: the options box's member list and masks, the morph list's
// commands, the stored forms and the morphs "Export.xml" brings back.
#include "app/files/ExportSettings.h"

#include "app/core/BinStream.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/reflection/Enumerator.h"
#include "app/reflection/xmlQuote.h"
#include "app/render/PlatformShims.h"
#include "excomms/cMeshIO.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Checks the records behind the export options: the members they register, the mask that follows
// from the options, the adding and deleting of morphs, and storage as text, as binary and in the
// settings file. The record tests that need options build their own ExportOpt, while the
// ExportOptFile fixture works on the global bc under a temporary HOME. ENUM, PMS and
// cMeshIO::m_SwapYZ are shared by the whole process, so a value left there can change another
// test's result. The last tests cover the texture paths made from UV set names. Names() turns a
// morph list into strings, so that a whole list compares at once.
std::vector<std::string> Names(ClassArray<OneMorphInfo> &Morphs) {
    std::vector<std::string> Out;
    for (int i = 0; i < Morphs.Count(); i++) {
        Out.push_back(Morphs[i]->MrName.cpchar());
    }
    return Out;
}

void FillLayers() {
    Enumerator *e = ENUM.Get("NZLAYERS");
    // Emptied first, so a second call does not double the items. The values 0 and 1 are the
    // LayerIDs the tests use.
    e->Clear();
    e->Add("Layer 2", 0);
    e->Add("Layer 3", 1);
}

TEST(ExportOptRecords, MembersInTheBoxOrderWithTheirMasks) {
    // Row i is compared with member i, so a member put in or taken out moves everything behind it,
    // and the fixed indexes 13 and 29 below have to move with it.
    ExportOpt o;
    o.RegisterMembers();
    const struct {
        const char *Name;
        // ~0u has all bits set and so meets any class mask that is not 0. The other values are
        // bits that GetClassMask() gives only for certain options, such as 512 with ExportDispl.
        unsigned Mask;
        bool Saved;
    } Rows[] = {
        {"ExportResolution", ~0u, true},
        {"SwapYZ", ~0u, true},
        {"ColorFileExtension", ~0u, true},
        {"SpecNormExtension", ~0u, true},
        {"ExportColor", ~0u, true},
        {"ExportSpecular", ~0u, true},
        {"ExportNormalmap", ~0u, true},
        {"D", 512, false},
        {"ExportDispl", ~0u, true},
        {"DisplDepth", 512, true},
        {"DisplNorm", 512, true},
        {"DisplExt", 1024, true},
        {"DisplExt", 2048, true},
        {"DisplExt", 4096, true},
        {"D", 512, false},
        {"PickSourcePositions", 1, true},
        {"PickDepthFromLayer0", 2, true},
        {"CoarseMesh", ~0u, true},
        {"D", ~0u, false},
        {"CreatePadding", ~0u, true},
        {"PreserveInitialNodes", 128, true},
        {"UseLwoSubpatch", 128, true},
        {"ApplyMeasurementScale", ~0u, true},
        {"MeasurementScale", 256, true},
        {"4", ~0u, false},
        {"&ExportOpt::AddMorph", ~0u, true},
        {"", ~0u, false},
        {"", ~0u, false},
        {"", ~0u, false},
        {"Morphs", ~0u, true},
    };
    OneClassStorage *s = o.GetClassStorage();
    ASSERT_NE(s, nullptr);
    // An ASSERT, because the loop below uses one index for both lists and must not run past Rows.
    ASSERT_EQ(s->Members.Count(), int(std::size(Rows)));
    for (int i = 0; i < s->Members.Count(); i++) {
        SCOPED_TRACE(i);
        const OneClassMemberStorage *m = s->Members[i];
        EXPECT_STREQ(m->Name, Rows[i].Name);
        EXPECT_EQ(m->Mask, Rows[i].Mask);
        // The rows say what is saved and the storage says what is not, hence the negation.
        EXPECT_EQ(m->NotSaved, !Rows[i].Saved);
    }
    EXPECT_EQ(s->Members[0]->Extra, ENUM.Get("MRESL"));
    // DisplExt is registered three times, at 11, 12 and 13, with the masks 1024, 2048 and 4096.
    // Index 13 is the one for depth 2, so its choices are the 32-bit file types.
    EXPECT_EQ(s->Members[13]->Extra, ENUM.Get("DISPEXT32"));
    EXPECT_EQ(s->Members[29]->Member->GetClassName(), std::string("ClassArray.OneMorphInfo"));

    OneMorphInfo m;
    m.RegisterMembers();
    OneClassStorage *t = m.GetClassStorage();
    ASSERT_EQ(t->Members.Count(), 6);
    const char *MorphRows[] = {"5", "MrName", "$MrName", "MorphSrc", "$LayerID", "&OneMorphInfo::DelMorph"};
    for (int i = 0; i < 6; i++) {
        EXPECT_STREQ(t->Members[i]->Name, MorphRows[i]);
    }
    EXPECT_EQ(t->Members[4]->Extra, ENUM.Get("NZLAYERS"));
}

TEST(ExportOptRecords, ClassMaskFollowsTheOptions) {
    const struct {
        int Resolution;
        bool Source;
        int Morphs;
        bool Lwo, Measure, Displ;
        int Depth;
        bool PerTexel;
        // The bits add up row by row. Resolution 0 gives 3, or 1 once source positions are picked;
        // exactly one morph adds 0x2000, two do not. ExportDispl adds 512 and a file type bit that
        // follows the depth: 1024 for 0, 2048 for 1, 4096 for 2. In the last row a paint store is
        // present, and 0x10000 appears while bit 2 is gone.
        unsigned Mask;
    } Rows[] = {
        {0, false, 0, false, false, false, 0, false, 3},
        {0, true, 0, false, false, false, 0, false, 1},
        {1, true, 0, false, false, false, 0, false, 2},
        {1, false, 1, false, false, false, 0, false, 2 | 0x2000},
        {1, false, 2, false, false, false, 0, false, 2},
        {0, false, 0, true, true, false, 0, false, 3 | 128 | 256},
        {1, false, 0, false, false, true, 0, false, 2 | 512 | 1024},
        {1, false, 0, false, false, true, 2, false, 2 | 512 | 4096},
        {1, false, 0, false, false, true, 7, false, 2 | 512}, // no such depth: no file types
        {1, false, 0, false, false, false, 1, false, 2},      // the depth alone shows nothing
        {0, false, 0, false, false, true, 1, true, 1 | 0x10000 | 512 | 2048},
    };
    char Store = 0;
    PMS.Clear(false);
    // The scene gets a single render target, and the rows differ only in whether its PaintStore is
    // null.
    auto *Target = new MRenderTarget;
    PMS.RenderTargets.Add(Target);
    for (const auto &r : Rows) {
        SCOPED_TRACE(testing::Message() << r.Resolution << r.Source << r.Morphs << r.Lwo << r.Measure << r.Displ
                                        << r.Depth << r.PerTexel);
        // A fresh record for each row, so neither morphs nor flags carry over from the row before.
        ExportOpt o;
        o.ExportResolution = r.Resolution;
        o.PickSourcePositions = r.Source;
        for (int i = 0; i < r.Morphs; i++) {
            o.AddMorph();
        }
        o.IsLwoTarget = r.Lwo;
        o.ApplyMeasurementScale = r.Measure;
        o.ExportDispl = r.Displ;
        o.DisplDepth = r.Depth;
        // Only whether a store is there counts.
        Target->PaintStore = r.PerTexel ? reinterpret_cast<ModelPointsScope *>(&Store) : nullptr;
        EXPECT_EQ(o.GetClassMask(), r.Mask);
    }
    // Store is a single char and no real ModelPointsScope, so the pointer is taken out before the
    // scene that holds the target is cleared.
    Target->PaintStore = nullptr;
    PMS.Clear(false);
}

TEST(ExportOptRecords, MorphsAreNumberedOnAddAndDeletedByIdentity) {
    ExportOpt o;
    o.RegisterMembers();
    o.AddMorph();
    EXPECT_EQ(Names(o.Morphs), (std::vector<std::string>{"Morph1"}));
    o.AddMorph();
    o.AddMorph();
    EXPECT_EQ(Names(o.Morphs), (std::vector<std::string>{"Morph1", "Morph2", "Morph3"}));
    EXPECT_EQ(o.Morphs[2]->LayerID, 0);
    // The link to the list is set on adding; DelMorph depends on it to find the list it has to
    // leave.
    EXPECT_EQ(o.Morphs[2]->GetParent(), &o.Morphs);

    // A name shared by two entries: the one asked deletes itself, not the first of the name.
    o.Morphs[2]->MrName.Assign("Morph1");
    // Fetched before the deletions, as indexes may shift. The list holds pointers, so this one
    // stays good while the entry at 2 goes.
    OneMorphInfo *Second = o.Morphs[1];
    EXPECT_TRUE(o.Morphs[2]->DelMorph());
    EXPECT_TRUE(Second->DelMorph());
    EXPECT_EQ(Names(o.Morphs), (std::vector<std::string>{"Morph1"}));
    // Numbered by the count, as the box shows it after deletions.
    o.AddMorph();
    EXPECT_EQ(Names(o.Morphs), (std::vector<std::string>{"Morph1", "Morph2"}));

    // Outside a morph list, or under a parent of another class, nothing changes.
    OneMorphInfo Loose;
    EXPECT_FALSE(Loose.DelMorph());
    ClassArray<OneMtl> Other;
    Loose.SetParent(&Other);
    EXPECT_FALSE(Loose.DelMorph());
    // The class fits this time, but Loose is not among the entries. Nothing may be removed,
    // neither the one entry of Foreign nor a morph of o.
    ClassArray<OneMorphInfo> Foreign;
    Foreign.Add(new OneMorphInfo);
    Loose.SetParent(&Foreign);
    EXPECT_FALSE(Loose.DelMorph());
    EXPECT_EQ(Foreign.Count(), 1);
    EXPECT_EQ(o.Morphs.Count(), 2);
}

TEST(ExportOptRecords, RecordsRoundTripInBothForms) {
    // The second morph below is set to LayerID 1, so that value has to be an item of NZLAYERS.
    FillLayers();
    for (int Form = 0; Form < 2; Form++) {
        SCOPED_TRACE(Form == 0 ? "text" : "binary");
        // The scale (not applied) and the 32-bit file type are hidden in the box, yet stored.
        ExportOpt a;
        a.RegisterMembers();
        a.ExportResolution = 0;
        a.ExportDispl = true;
        a.DisplDepth = 2;
        a.DisplExt = 1;
        a.MeasurementScale = 2.5f;
        a.AddMorph();
        a.AddMorph();
        a.Morphs[1]->LayerID = 1;
        a.Morphs[1]->MrName.Assign("Smile");
        ExportOpt b;
        b.RegisterMembers();
        NM_question q;
        // Two flags are set and FlipRedChannel keeps its default, so flags that change places in
        // storage show up as well as lost ones.
        q.FlipGreenChannel = q.SwapRedGreen = true;
        NM_question r;
        if (Form == 0) {
            // In text form each record is saved into a root of its own; the binary form puts both
            // into one stream.
            xmlQuote Root;
            a.Save(Root, &a);
            ErrorPager Errors;
            ASSERT_TRUE(b.Load(Root, &b, &Errors));
            xmlQuote Q;
            q.Save(Q, &q);
            ASSERT_TRUE(r.Load(Q, &r, &Errors));
        } else {
            MemoryBinStream Stream;
            a.SaveBin(&a, nullptr, &Stream, nullptr, nullptr);
            q.SaveBin(&q, nullptr, &Stream, nullptr, nullptr);
            // Back to the start for reading. The stream is read in the order it was written, b
            // before r, and no bytes left over means that loading consumed exactly what saving
            // produced.
            Stream.SetReadPos(0);
            ASSERT_TRUE(b.LoadBin(&b, nullptr, &Stream, nullptr));
            ASSERT_TRUE(r.LoadBin(&r, nullptr, &Stream, nullptr));
            EXPECT_EQ(Stream.BytesLeft(), 0);
        }
        EXPECT_EQ(b.ExportResolution, 0);
        EXPECT_TRUE(b.ExportDispl);
        EXPECT_EQ(b.DisplDepth, 2);
        EXPECT_EQ(b.DisplExt, 1);
        // 2.5 is exact in binary floating point, so the loaded value can be compared without a
        // tolerance.
        EXPECT_EQ(b.MeasurementScale, 2.5f);
        ASSERT_EQ(Names(b.Morphs), (std::vector<std::string>{"Morph1", "Smile"}));
        EXPECT_EQ(b.Morphs[0]->LayerID, 0);
        EXPECT_EQ(b.Morphs[1]->LayerID, 1);
        // Loading has to set the parent as AddMorph does, or DelMorph would refuse to work on a
        // loaded morph.
        EXPECT_EQ(b.Morphs[1]->GetParent(), &b.Morphs);
        EXPECT_FALSE(r.FlipRedChannel);
        EXPECT_TRUE(r.FlipGreenChannel);
        EXPECT_TRUE(r.SwapRedGreen);
    }
}

TEST(ExportOptRecords, TextureListEntriesCopyWithTheirArray) {
    ClassArray<OneMtl> a;
    EXPECT_STREQ(a.GetClassName(), "ClassArray.OneMtl");
    auto *e = new OneMtl;
    e->Index = 1;
    e->Name.Assign("/a/b/scene_Head.tga");
    a.Add(e);
    ClassArray<OneMtl> b;
    ASSERT_TRUE(a.FullCopy(&a, nullptr, &b, &b, nullptr, nullptr));
    ASSERT_EQ(b.Count(), 1);
    // The entry registers no members: the copy is a fresh entry of the class.
    EXPECT_NE(b[0], a[0]);
    // The copied entry has to point at its own list and not at the one it was copied from.
    EXPECT_EQ(b[0]->GetParent(), &b);
}

TEST(ExportOptRecords, EnumerationsAreFilledOnce) {
    // The second call must add nothing: MRESL would otherwise have 4 items instead of 2.
    CreateBasicEnum();
    CreateBasicEnum();
    const struct {
        const char *Name;
        int Items;
        const char *Last;
    } Rows[] = {{"MRESL", 2, "MID-POLY"},         {"TEXEXT", 7, "EXR"},   {"VMADEP", 3, "32 bits"},
                {"VMAPTYPE", 4, "ZEROBASED_ABS"}, {"DISPEXT", 6, "EXR"},  {"DISPEXT8", 3, "PNG"},
                {"DISPEXT16", 1, "TIF"},          {"DISPEXT32", 2, "EXR"}};
    for (const auto &r : Rows) {
        Enumerator *e = ENUM.Get(r.Name);
        // An ASSERT, so that the last item is asked for only when the count is right. Count and
        // last item together show a list that was cut short or put in another order.
        ASSERT_EQ(e->GetAmount(), r.Items) << r.Name;
        EXPECT_STREQ(e->GetStr(r.Items - 1), r.Last) << r.Name;
    }
}

// "Export.xml" in a temporary home.
class ExportOptFile : public testing::Test {
protected:
    void SetUp() override {
        // HOME has to change before the remembered folders are dropped, so that the next lookup of
        // the settings path lands in the temporary home.
        setenv("HOME", Home.Path().c_str(), 1);
        ForgetSafeUserFolders();
        FillLayers();
        bc.RegisterMembers();
        // bc is global and may hold morphs from an earlier test, which would end up in the saved
        // file.
        bc.Morphs.DeleteAll();
    }
    void TearDown() override {
        bc.Morphs.DeleteAll();
        bc.Init();
        // HomeGuard is destroyed only after TearDown, so the folders are forgotten here and looked
        // up again later, when HOME has its old value.
        ForgetSafeUserFolders();
    }
    pelmtest::TempDir Home;
    pelmtest::EnvGuard HomeGuard{"HOME"};
};

// "Export.xml" of the default options, kept byte for byte in tests/app/files/golden (with
// PELM_WRITE_GOLDEN set, run alone, the test writes it instead); it reads back to the same
// options, so writing them again gives the same bytes.
TEST_F(ExportOptFile, DefaultsWriteTheGoldenFileAndReadBack) {
    bc.Init();
    // m_SwapYZ lives outside bc and yet comes back with the file. It is kept here and restored at
    // the end, so that other tests see their own value.
    const bool SavedSwap = comms::cMeshIO::m_SwapYZ;
    ASSERT_TRUE(SaveExportSettings());
    const std::string Written = pelmtest::ReadFile(ExportSettingsPath().ToCharPtr());
    const std::string Golden = pelmtest::SourceDir() + "/tests/app/files/golden/ExportDefaults.xml";
    if (std::getenv("PELM_WRITE_GOLDEN") != nullptr) {
        ASSERT_TRUE(pelmtest::WriteFile(Golden, Written));
        GTEST_SKIP() << "golden file written";
    }
    EXPECT_EQ(Written, pelmtest::ReadFile(Golden));
    // Moves several values away from the defaults in memory. If reading missed one of them, the
    // second save would write the changed value and the bytes would differ.
    bc.ExportColor = !bc.ExportColor;
    bc.DisplDepth = 2;
    bc.MeasurementScale = 7.0f;
    bc.AddMorph();
    comms::cMeshIO::m_SwapYZ = !comms::cMeshIO::m_SwapYZ;
    ASSERT_TRUE(ReadExpportSettings());
    ASSERT_TRUE(SaveExportSettings());
    EXPECT_EQ(pelmtest::ReadFile(ExportSettingsPath().ToCharPtr()), Written);
    comms::cMeshIO::m_SwapYZ = SavedSwap;
}

TEST_F(ExportOptFile, ReadingReplacesTheMorphsAndADamagedFileKeepsThem) {
    bc.AddMorph();
    bc.AddMorph();
    bc.Morphs[1]->LayerID = 1;
    ASSERT_TRUE(SaveExportSettings());
    // The third morph is never saved, so reading has to bring the list from three back to two.
    bc.AddMorph();
    ASSERT_TRUE(ReadExpportSettings());
    EXPECT_EQ(Names(bc.Morphs), (std::vector<std::string>{"Morph1", "Morph2"}));
    // Reading again must replace the list too; appending would give four morphs.
    ASSERT_TRUE(ReadExpportSettings());
    ASSERT_EQ(bc.Morphs.Count(), 2);
    EXPECT_EQ(bc.Morphs[1]->LayerID, 1);

    // Both tags stay open, so the file cannot be parsed. Reading has to report false and leave the
    // two morphs alone, which means the old list may not be emptied before the new content is
    // known to be good.
    ASSERT_TRUE(pelmtest::WriteFile(ExportSettingsPath().ToCharPtr(), "<ExportOpt><Morphs>"));
    EXPECT_FALSE(ReadExpportSettings());
    EXPECT_EQ(bc.Morphs.Count(), 2);
}

} // namespace

namespace {

// The texture list of the per-set writers: one entry per UV set, in order, beside the absolute
// path; a set name from a mesh file stays one file name.
TEST(ExportOptRecords, TextureListHasAnEntryPerUVSetBesideThePath) {
    PolyMesh Mesh;
    for (const char *Name : {"Body", "Head", "../x"}) {
        RTUVSet *s = new RTUVSet;
        s->Name = Name;
        Mesh.UVSets.Add(s);
    }
    ClassArray<OneMtl> List;
    // Each name is built from the path's folder and stem, an underscore, the set name and the
    // suffix: "scene.obj" with "Body" gives "scene_Body.tga". The slash in "../x" becomes an
    // underscore, so the third file stays in /a/b.
    CreateTexList(Mesh, "/a/b/scene.obj", ".tga", List);
    const struct {
        int Index;
        const char *Name;
    } Expected[] = {{0, "/a/b/scene_Body.tga"}, {1, "/a/b/scene_Head.tga"}, {2, "/a/b/scene_.._x.tga"}};
    ASSERT_EQ(List.Count(), 3);
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(List[i]->Index, Expected[i].Index);
        EXPECT_STREQ(List[i]->Name.cpchar(), Expected[i].Name);
    }
    // No suffix: the path's own extension; a relative path is made absolute; the list is replaced.
    CreateTexList(Mesh, "out/tex.png", nullptr, List);
    ASSERT_EQ(List.Count(), 3);
    const std::string First = List[0]->Name.cpchar();
    // The absolute part depends on the working folder of the run, so only the leading slash and
    // the end of the path are checked.
    EXPECT_EQ(First.front(), '/');
    EXPECT_NE(First.find("/out/tex_Body.png"), std::string::npos) << First;
    // An empty path leaves no entries, and those of the previous call go as well.
    CreateTexList(Mesh, "", ".tga", List);
    EXPECT_EQ(List.Count(), 0);
}

// Set names from hostile mesh files: each final path is one file directly in the chosen folder.
TEST(ExportOptRecords, HostileSetNamesStayInTheChosenFolder) {
    // Slash, backslash, colon and control characters, 0x7f included, each turn into one
    // underscore, so three control characters give three. Dots stay, because with "scene_" in
    // front even ".." is part of an ordinary file name.
    const struct {
        const char *Set, *File;
    } Rows[] = {
        {"..", "scene_...tga"},
        {".", "scene_..tga"},
        {"a/../b", "scene_a_.._b.tga"},
        {"..\\..\\c", "scene_.._.._c.tga"},
        {"C:x", "scene_C_x.tga"},
        {"/etc/passwd", "scene__etc_passwd.tga"},
        {"t\x01\n\x1f", "scene_t___.tga"},
        {"d\x7f", "scene_d_.tga"},
        {"", "scene_.tga"},
    };
    PolyMesh Mesh;
    for (const auto &r : Rows) {
        RTUVSet *s = new RTUVSet;
        s->Name = r.Set;
        Mesh.UVSets.Add(s);
    }
    ClassArray<OneMtl> List;
    CreateTexList(Mesh, "/a/b/scene.obj", ".tga", List);
    // Every set gets an entry, even the one without a name, so entry i belongs to row i.
    ASSERT_EQ(List.Count(), int(std::size(Rows)));
    for (int i = 0; i < List.Count(); i++) {
        const std::filesystem::path P(List[i]->Name.cpchar());
        // The path is split by the filesystem library, so a separator that survived in the set
        // name would show as a different parent folder.
        EXPECT_EQ(P.parent_path(), std::filesystem::path("/a/b")) << Rows[i].Set;
        EXPECT_EQ(P.filename().string(), Rows[i].File) << Rows[i].Set;
        // Calling UVSetFilePath directly has to give the same path as the list, so both ways keep
        // to one rule for set names.
        EXPECT_EQ(UVSetFilePath("/a/b/", "scene", Rows[i].Set, ".tga"), std::string("/a/b/") + Rows[i].File);
    }
    // A base or tail that carries a separator would leave the folder: no path.
    EXPECT_EQ(UVSetFilePath("/a/b/", "..", "/x", "/../y"), "");
    // An empty folder is no error: the result is the bare file name, whereas a refused path comes
    // back as an empty string.
    EXPECT_EQ(UVSetFilePath("", "scene", "Body", ".tga"), "scene_Body.tga");
}

} // namespace
