// The import dialogs' records: masks, the process-wide flags they share, the UV smoothing list
// and their stored forms.
#include "app/core/BinStream.h"
#include "app/paintmesh/ImportSettings.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/reflection/Enumerator.h"
#include "app/reflection/xmlQuote.h"
#include "excomms/cMeshIO.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Registers the record first, then copies the names of the elements it currently offers. That set
// depends on the class mask, so a caller must set the fields and globals behind the mask before
// calling this.
std::vector<std::string> Shown(BaseClass &Record) {
    Record.RegisterMembers();
    std::vector<std::string> Names;
    const int n = Record.GetAmountOfElements();
    for (int k = 0; k < n; k++) {
        Names.push_back(Record.GetElementID(k));
    }
    return Names;
}

// Compares whole names, case included, so CUSTOM_SIZE_X is never taken for CUSTOM_SIZE_Y.
bool Has(const std::vector<std::string> &Names, const char *Name) {
    for (const std::string &s : Names) {
        if (s == Name) {
            return true;
        }
    }
    return false;
}

// Checks the mask as a number and then through the names it lets appear, over the four
// combinations of the two switches. Bit 1 stands while automatic smoothing is off and gives way to
// bit 8 when it is on; 2048 follows KeepRefScale. With both on the mask is 4096 + 2048 + 8 = 6152.
TEST(ImportSettings, DPSettingsMasks) {
    struct Row {
        bool KeepRefScale, AutoSmooth;
        unsigned int Mask;
        bool SnapShown, AngleShown;
        const char *Why;
    };
    const Row Rows[] = {
        {false, false, 4096 + 1, false, false, "fresh: only DontCentrify of the masked ones"},
        {true, false, 4096 + 2048 + 1, true, false, "a kept reference scale shows the snapping flag"},
        {false, true, 4096 + 8, false, true, "automatic smoothing groups show their angle"},
        {true, true, 4096 + 2048 + 8, true, true, "both"},
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        DPSettings s;
        // KeepRefScale lives in the global PMS, not in the record, so it has to be set for each
        // row before the mask is asked for.
        PMS.KeepRefScale = r.KeepRefScale;
        s.AUTO_SMOOTH_GROUPS = r.AutoSmooth;
        EXPECT_EQ(s.GetClassMask(), r.Mask);
        const std::vector<std::string> Names = Shown(s);
        EXPECT_TRUE(Has(Names, "DontCentrify"));
        EXPECT_EQ(Has(Names, "DontSnapSubdVertices"), r.SnapShown);
        EXPECT_EQ(Has(Names, "AUTO_SMOOTH_LIMIT_ANGLE"), r.AngleShown);
        // The angle keeps its default of 30 whether or not its row shows it: visibility does not
        // touch the value.
        EXPECT_EQ(s.AUTO_SMOOTH_LIMIT_ANGLE, 30.0f);
    }
    // PMS outlives this test, and the last row leaves the flag true, which would change the masks
    // seen by later tests.
    PMS.KeepRefScale = false;
}

TEST(ImportSettings, DPSettingsRegistrationOrderAndDefaults) {
    DPSettings s;
    s.RegisterMembers();
    OneClassStorage *c = s.GetClassStorage();
    const char *Names[] = {"InitialSubdivision", "UVMapping", "UVSetSubdivision", "SwapYZ", "WeldVertices",
                           "InvertNormals", "DontSnapSubdVertices", "DontCentrify", "AUTO_SMOOTH_GROUPS",
                           "AUTO_SMOOTH_LIMIT_ANGLE", "D", "UVSets"};
    // Listed in the order of Names. The angle's 8 meets the class mask 4104 but not 4097, which is
    // why it appears only with automatic smoothing; ~0u meets any mask that is not zero.
    const unsigned int Masks[] = {~0u, ~0u, ~0u, ~0u, ~0u, ~0u, 2048, 4096, ~0u, 8, ~0u, ~0u};
    // Stops the test on a wrong count, since the loop and the checks below index members up to 11.
    ASSERT_EQ(c->Members.Count(), 12);
    for (int k = 0; k < 12; k++) {
        EXPECT_STREQ(c->Members[k]->Name, Names[k]);
        EXPECT_EQ(c->Members[k]->Mask, Masks[k]) << Names[k];
    }
    EXPECT_TRUE(c->Members[10]->NotSaved && c->Members[10]->Static);
    EXPECT_EQ(c->Members[2]->Extra, ENUM.Get("UV_SMOOTHING"));
    // What Extra points to depends on the member: an enumerator for index 2, a slider range for
    // index 9. The cast holds only for the latter, so these indices must move with the
    // registration order.
    const CtrlFSliderRange *Range = static_cast<const CtrlFSliderRange *>(c->Members[9]->Extra);
    ASSERT_NE(Range, nullptr);
    EXPECT_EQ(Range->Min, 0.0f);
    EXPECT_EQ(Range->Max, 180.0f);
    EXPECT_EQ(s.InitialSubdivision, 0);
    EXPECT_FALSE(s.WeldVertices || s.InvertNormals || s.AUTO_SMOOTH_GROUPS);
    EXPECT_EQ(s.UVSets.Count(), 0);
    EXPECT_EQ(s.Default.TEXTURE_SIZE_X, 5);
}

TEST(ImportSettings, TwoRecordsShareTheProcessFlags) {
    DPSettings a, b;
    a.RegisterMembers();
    const char *Names[] = {"SwapYZ", "DontSnapSubdVertices", "DontCentrify"};
    bool *Flags[] = {&comms::cMeshIO::m_SwapYZ, &Global_DontSnapSubdVertices, &Global_DontCentrify};
    // The flags are process-wide, so their values are kept before the loop writes to them and each
    // is put back at the end of its turn.
    const bool Kept[] = {*Flags[0], *Flags[1], *Flags[2]};
    OneClassStorage *c = a.GetClassStorage();
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(Names[i]);
        OneClassMemberStorage *m = c->Members[c->FindMember(Names[i])];
        // Two different records must resolve the member to one address. A byte written through a
        // is then read back through b, and the global itself shows it too.
        ASSERT_EQ(m->GetData(&a), m->GetData(&b));
        EXPECT_EQ(m->GetData(&a), static_cast<void *>(Flags[i]));
        *static_cast<uint8_t *>(m->GetData(&a)) = 1;
        EXPECT_TRUE(*Flags[i]);
        EXPECT_EQ(*static_cast<uint8_t *>(m->GetData(&b)), 1);
        *Flags[i] = Kept[i];
    }
}

TEST(ImportSettings, UvSmoothingFillsAnEmptyList) {
    // The enumerator is shared by the whole process and may already be filled by an earlier test;
    // registration adds the four texts only to an empty list.
    ENUM.Get("UV_SMOOTHING")->Clear();
    uv_smoothing s;
    s.RegisterMembers();
    Enumerator *e = ENUM.Get("UV_SMOOTHING");
    const char *Texts[] = {"NO_UV_SMOOTHING", "KEEP_UV_CLUSTERS_EDGES", "FULL_UV_SMOOTHING", "KEEP_UV_CORNERS"};
    ASSERT_EQ(e->GetAmount(), 4);
    for (int i = 0; i < 4; i++) {
        EXPECT_STREQ(e->GetStr(i), Texts[i]);
        EXPECT_EQ(e->GetValueAt(i), unsigned(i));
    }
    EXPECT_EQ(s.UvSmoothType, 0);
}

TEST(ImportSettings, UvSmoothingLeavesAFilledListAlone) {
    Enumerator *e = ENUM.Get("UV_SMOOTHING");
    e->Clear();
    // One foreign entry is enough to make the list count as filled: after registration it must
    // still hold just this one, with none of the four standard texts added.
    e->Add("MINE", 7);
    uv_smoothing s;
    s.RegisterMembers();
    ASSERT_EQ(e->GetAmount(), 1);
    EXPECT_STREQ(e->GetStr(0), "MINE");
    // Removes the made-up entry, which would otherwise keep later registrations from filling the
    // list.
    e->Clear();
}

TEST(ImportSettings, ImpUV2MaskAndOrder) {
    struct Row {
        int X, Y;
        unsigned int Mask;
    };
    // The mask is 1, plus 2 when X is 0, plus 4 when Y is 0, so a zero size is what brings up the
    // matching custom field. Both zero gives 1 + 2 + 4 = 7.
    for (const Row &r : {Row{5, 5, 1}, Row{0, 5, 3}, Row{5, 0, 5}, Row{0, 0, 7}}) {
        ImpUV2 u;
        u.TEXTURE_SIZE_X = r.X;
        u.TEXTURE_SIZE_Y = r.Y;
        EXPECT_EQ(u.GetClassMask(), r.Mask) << r.X << " " << r.Y;
        const std::vector<std::string> Names = Shown(u);
        EXPECT_EQ(Has(Names, "CUSTOM_SIZE_X"), r.X == 0);
        EXPECT_EQ(Has(Names, "CUSTOM_SIZE_Y"), r.Y == 0);
    }
    ImpUV2 u;
    OneClassStorage *c = u.GetClassStorage();
    const char *Names[] = {"UVSetName", "TEXTURE_SIZE_X", "CUSTOM_SIZE_X", "TEXTURE_SIZE_Y", "CUSTOM_SIZE_Y", "D"};
    ASSERT_EQ(c->Members.Count(), 6);
    for (int k = 0; k < 6; k++) {
        EXPECT_STREQ(c->Members[k]->Name, Names[k]);
    }
    EXPECT_EQ(c->Members[1]->Extra, ENUM.Get("DPTEXTURE_SIZE_ENUM"));
    EXPECT_EQ(u.CUSTOM_SIZE_X, 256);
    EXPECT_EQ(u.TEXTURE_SIZE_Y, 5);
}

TEST(ImportSettings, RecordsRoundTrip) {
    // The lists behind the enumerated fields are rebuilt here, so the result does not depend on
    // what other tests left in them. Each value equals its index: the default size 5 reads "1024".
    Enumerator *Sizes = ENUM.Get("DPTEXTURE_SIZE_ENUM");
    Sizes->Clear();
    const char *SizeTexts[] = {"CustomSize", "64", "128", "256", "512", "1024", "2048", "4096", "8192"};
    for (unsigned i = 0; i < 9; i++) {
        Sizes->Add(SizeTexts[i], i);
    }
    for (const char *Name : {"INSUBD", "UVMapping"}) {
        Enumerator *e = ENUM.Get(Name);
        e->Clear();
        e->Add("zero", 0);
        e->Add("one", 1);
    }
    Enumerator *Smoothing = ENUM.Get("UV_SMOOTHING");
    Smoothing->Clear();
    // Borrows the first four size texts as labels; what counts is that values 0 to 3 exist, as
    // UVSetSubdivision is stored as 3 and UvSmoothType as 2.
    for (unsigned i = 0; i < 4; i++) {
        Smoothing->Add(SizeTexts[i], i);
    }
    for (int Form = 0; Form < 2; Form++) {
        SCOPED_TRACE(Form == 0 ? "text" : "binary");
        DPSettings a;
        a.InitialSubdivision = 1;
        a.UVMapping = 1;
        a.UVSetSubdivision = 3;
        a.WeldVertices = true;
        a.AUTO_SMOOTH_GROUPS = true;
        a.AUTO_SMOOTH_LIMIT_ANGLE = 45.0f;
        ImpUV2 *Line = new ImpUV2;
        Line->UVSetName.Assign("uv1");
        // Size 0 selects the custom width, which puts CUSTOM_SIZE_X under the mask, so the 300
        // below belongs to a shown field.
        Line->TEXTURE_SIZE_X = 0;
        Line->CUSTOM_SIZE_X = 300;
        a.UVSets.Add(Line);
        // Starts from defaults that differ from the values set in a, such as 30 against 45 for the
        // angle, so a field that was not loaded fails its check.
        DPSettings b;
        if (Form == 0) {
            xmlQuote Root;
            a.Save(Root, &a);
            DString Source;
            Root.GetXMLSource(&Source, 0);
            // D is registered as NotSaved, so the text form must not contain its tag.
            EXPECT_EQ(std::string(Source.cpchar()).find("<D>"), std::string::npos);
            ErrorPager Errors;
            ASSERT_TRUE(b.Load(Root, &b, &Errors));
        } else {
            MemoryBinStream Stream;
            a.SaveBin(&a, nullptr, &Stream, nullptr, nullptr);
            // Loading has to begin at the first byte that SaveBin wrote.
            Stream.SetReadPos(0);
            ASSERT_TRUE(b.LoadBin(&b, nullptr, &Stream, nullptr));
        }
        EXPECT_EQ(b.InitialSubdivision, 1);
        EXPECT_EQ(b.UVMapping, 1);
        EXPECT_EQ(b.UVSetSubdivision, 3);
        EXPECT_TRUE(b.WeldVertices);
        EXPECT_TRUE(b.AUTO_SMOOTH_GROUPS);
        EXPECT_EQ(b.AUTO_SMOOTH_LIMIT_ANGLE, 45.0f);
        ASSERT_EQ(b.UVSets.Count(), 1);
        EXPECT_STREQ(b.UVSets[0]->UVSetName.cpchar(), "uv1");
        EXPECT_EQ(b.UVSets[0]->TEXTURE_SIZE_X, 0);
        EXPECT_EQ(b.UVSets[0]->CUSTOM_SIZE_X, 300);
        // Never set in a, so the default must come through unchanged.
        EXPECT_EQ(b.UVSets[0]->TEXTURE_SIZE_Y, 5);

        uv_smoothing u;
        u.UvSmoothType = 2;
        uv_smoothing v;
        xmlQuote Root;
        u.Save(Root, &u);
        ErrorPager Errors;
        ASSERT_TRUE(v.Load(Root, &v, &Errors));
        EXPECT_EQ(v.UvSmoothType, 2);
    }
}

} // namespace

// The copy is checked on three levels: plain fields, the list of UV sets and the nested Default
// record. Values are chosen away from the defaults, so a freshly built record could not pass.
TEST(ImportSettings, NewElementCopiesTheRecord) {
    DPSettings a;
    a.RegisterMembers();
    a.InitialSubdivision = 2;
    a.UVMapping = 1;
    a.UVSetSubdivision = 3;
    a.WeldVertices = a.AUTO_SMOOTH_GROUPS = true;
    a.AUTO_SMOOTH_LIMIT_ANGLE = 45.0f;
    for (int i = 0; i < 2; i++) {
        ImpUV2 *Line = new ImpUV2;
        Line->UVSetName.Assign(i == 0 ? "Skin" : "Eyes");
        // Gives the lines different numbers, 6 and 100 for "Skin", 7 and 101 for "Eyes", so
        // swapped or repeated lines would show.
        Line->TEXTURE_SIZE_X = 6 + i;
        Line->CUSTOM_SIZE_Y = 100 + i;
        a.UVSets.Add(Line);
    }
    a.Default.TEXTURE_SIZE_Y = 3;
    // The caller owns the new element; the smart pointer frees it even when an ASSERT leaves the
    // test early.
    std::unique_ptr<BaseClass> e(a.new_element());
    DPSettings *b = dynamic_cast<DPSettings *>(e.get());
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->InitialSubdivision, 2);
    EXPECT_EQ(b->UVMapping, 1);
    EXPECT_EQ(b->UVSetSubdivision, 3);
    EXPECT_TRUE(b->WeldVertices && b->AUTO_SMOOTH_GROUPS && !b->InvertNormals);
    EXPECT_EQ(b->AUTO_SMOOTH_LIMIT_ANGLE, 45.0f);
    ASSERT_EQ(b->UVSets.Count(), 2);
    // The lines must be separate objects with equal contents, not the same pointers held by two
    // lists.
    EXPECT_NE(b->UVSets[0], a.UVSets[0]);
    EXPECT_STREQ(b->UVSets[1]->UVSetName.cpchar(), "Eyes");
    EXPECT_EQ(b->UVSets[1]->TEXTURE_SIZE_X, 7);
    EXPECT_EQ(b->UVSets[1]->CUSTOM_SIZE_Y, 101);
    EXPECT_EQ(b->Default.TEXTURE_SIZE_Y, 3);
    EXPECT_STREQ(b->GetClassName(), "DPSettings");
}
