// The object, material and UV-set choosers over a recording box: when they ask, what they
// offer, where they open and what they set on the scene mesh.
#include "app/files/MaterialLists.h"

#include "app/files/FileCommands.h"
#include "app/layers/ModelPointsScope.h"
#include "app/paintmesh/FaceDeletion.h"
#include "app/paintmesh/MeshLists.h"
#include "app/paintmesh/PaintMeshServices.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/reflection/Enumerator.h"
#include "app/reflection/xmlQuote.h"
#include "app/shell/CommandLine.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/PenMaterials.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace materialliststest {

// One entry per call of the ask hook, kept in call order. Opened holds the value the record
// carried when the question came up, before the hook changed it, or -100 when the record is none
// of the three chooser types.
struct Question {
    std::string Text, Caption;
    std::vector<std::string> Offered;
    int Opened = 0;
};
std::vector<Question> Asked;
int Button = 1;      // the answer
int Pick = -100;     // the choice the user makes; -100 keeps the opened one
// Names the enumerator whose entries Record copies. The hook is not told which list the dialog
// shows, so a test sets this before it runs a chooser; SetUp does not reset it.
const char *List = "UVLIST";

// Stands in for the dialog. It copies the offered names, reads the value the record opened with,
// writes Pick into that same record and answers with Button. The pick is written even when the
// answer is a cancel, so a cancelled row also checks that the chooser drops the changed record.
int Record(const char *Text, const char *Caption, ClassArray<_str> &, unsigned, BaseClass *Object) {
    Question q{Text, Caption, {}, 0};
    Enumerator *e = ENUM.Get(List);
    for (int i = 0; i < e->GetAmount(); i++) {
        q.Offered.push_back(e->GetStr(i));
    }
    int32_t *Value = nullptr;
    if (auto *o = dynamic_cast<SelObj *>(Object)) {
        Value = &o->OBJECT;
    } else if (auto *m = dynamic_cast<SelMtl *>(Object)) {
        Value = &m->MATERIAL;
    } else if (auto *u = dynamic_cast<SelUV *>(Object)) {
        Value = &u->UVSET;
    }
    // Read before Pick is written below, or Opened would show the user's choice instead of the
    // opening one.
    q.Opened = Value != nullptr ? *Value : -100;
    if (Value != nullptr && Pick != -100) {
        *Value = Pick;
    }
    Asked.push_back(q);
    return Button;
}

class Choosers : public testing::Test {
protected:
    // Tests also call this by hand to start a new row or section, so it resets whatever an earlier
    // row may have left: the scene, the log, the answers and the remembered choices.
    void SetUp() override {
        PMS.Clear(false);
        Asked.clear();
        Button = 1;
        Pick = -100;
        FileCommands_Services::Ask = Record;
        RememberedObject().OBJECT = 0;
        RememberedMaterial().MATERIAL = -1;
        // The two low bits of i give the four zero and non-zero combinations of the arguments, for
        // example (0, 2) for i = 2, so no mode keeps a choice from an earlier test.
        for (int i = 0; i < 4; i++) {
            RememberedUVSet(i & 1, i & 2).UVSET = -1;
        }
    }
    void TearDown() override {
        PMS.Clear(false);
        FileCommands_Services::ResetAll();
    }
    static void Objects(int n) {
        for (int i = 0; i < n; i++) {
            OneSubObject *o = new OneSubObject;
            o->Name = ("obj" + std::to_string(i)).c_str();
            PMS.Objects.Add(o);
        }
    }
    static void Materials(int n) {
        for (int i = 0; i < n; i++) {
            OneMaterial *m = new OneMaterial;
            m->Name = ("mtl" + std::to_string(i)).c_str();
            PMS.Materials.Add(m);
        }
    }
    // Adds one render target for each UV set, so the same call serves both modes. With PerPixel
    // each target gets a PaintStore bound to PMS, and the chooser then offers the tex names
    // instead of the set names.
    static void Sets(int n, bool PerPixel) {
        for (int i = 0; i < n; i++) {
            RTUVSet *s = new RTUVSet;
            s->Name = ("set" + std::to_string(i)).c_str();
            PMS.UVSets.Add(s);
            MRenderTarget *t = new MRenderTarget;
            t->Name = ("tex" + std::to_string(i)).c_str();
            t->rtSizeX = t->rtSizeY = 256;
            if (PerPixel) {
                t->PaintStore = new ModelPointsScope;
                t->PaintStore->Mesh = &PMS;
            }
            PMS.RenderTargets.Add(t);
        }
    }
};

TEST_F(Choosers, ObjectsAndMaterials) {
    const struct {
        int Objects, Button, Pick;
        int Expected;
        size_t Questions;
        const char *Why;
    } Rows[] = {
        {1, 1, -100, 0, 0, "one object: 0 unasked"},
        {0, 1, -100, -1, 1, "no object: asked over an empty list, -1"},
        {0, 2, -100, -1, 1, "no object, cancelled: -1"},
        {3, 1, 1, 1, 1, "the chosen object"},
        {3, 2, 1, -1, 1, "cancelled"},
    };
    List = "OBJSLIST";
    for (const auto &r : Rows) {
        // Each row needs an empty scene and an empty log, because the counts below are absolute.
        SetUp();
        Objects(r.Objects);
        Button = r.Button;
        Pick = r.Pick;
        EXPECT_EQ(SelectSomeObject("HIDE_OBJ"), r.Expected) << r.Why;
        // An ASSERT, since the lines below index Asked[0] and mean nothing when the number of
        // questions is wrong.
        ASSERT_EQ(Asked.size(), r.Questions) << r.Why;
        if (!Asked.empty()) {
            EXPECT_EQ(Asked[0].Text, "SEL_OBJ") << r.Why;
            EXPECT_EQ(Asked[0].Caption, "HIDE_OBJ") << r.Why;
            EXPECT_EQ(Asked[0].Offered.size(), size_t(r.Objects)) << r.Why;
        }
    }
    // A remembered object past a shorter list opens on the last one.
    SetUp();
    Objects(2);
    // With two objects the index 5 is cut to 1. Pick is still -100, so the returned value is the
    // one the dialog opened with.
    RememberedObject().OBJECT = 5;
    EXPECT_EQ(SelectSomeObject("X"), 1);

    List = "MTLLIST";
    SetUp();
    Materials(1);
    // The remembered material is -1 after SetUp and the hook leaves the record alone, so the 0
    // comes from the chooser's own opening position.
    EXPECT_EQ(SelectSomeMaterial("FREEZE_MTL"), 0);
    ASSERT_EQ(Asked.size(), 1u) << "one material still asks";
    EXPECT_EQ(Asked[0].Offered, std::vector<std::string>{"#mtl0"});
    // The scene and the remembered 0 stay as they are; just the answer changes, so the -1 is due
    // to the cancel.
    Button = 2;
    EXPECT_EQ(SelectSomeMaterial("FREEZE_MTL"), -1);
}

TEST_F(Choosers, UVSets) {
    List = "UVLIST";
    // Import with one UV set: no question, set 0, material -2.
    Sets(1, false);
    // A stale value that no set has, so the 0 below proves the chooser wrote it even though it
    // asked nothing.
    PMS.ExportUVSet = 7;
    EXPECT_TRUE(SelectCurrentUVSetToImport(true));
    EXPECT_TRUE(Asked.empty());
    EXPECT_EQ(PMS.ExportUVSet, 0);
    EXPECT_EQ(PMS.ExportMtl, -2);

    // Export with three sets and all offered: opens on the third, "SAVEALL" picks -2.
    SetUp();
    Sets(3, false);
    // The pick is a stored value, not a list position: SAVEALL stands fourth, at index 3, but is
    // kept as -2.
    Pick = -2;
    EXPECT_TRUE(SelectCurrentUVSet(true));
    ASSERT_EQ(Asked.size(), 1u);
    EXPECT_EQ(Asked[0].Offered, (std::vector<std::string>{"#set0", "#set1", "#set2", "SAVEALL"}));
    EXPECT_EQ(Asked[0].Opened, 2);
    EXPECT_EQ(Asked[0].Text, "SEL_UVSET_TO_EXPORT");
    EXPECT_EQ(PMS.ExportUVSet, -2);
    EXPECT_EQ(PMS.ExportMtl, -2);
    // Without the flag the remembered -2 falls back to the last set.
    Pick = -100;
    EXPECT_TRUE(SelectCurrentUVSet(false));
    // Questions pile up over the calls of one section, so the latest is read with back().
    EXPECT_EQ(Asked.back().Offered.size(), 3u);
    EXPECT_EQ(PMS.ExportUVSet, 2);
    // Cancel sets nothing and answers false.
    Button = 2;
    // A marker that differs from the remembered 2, so a write on cancel would show.
    PMS.ExportUVSet = 1;
    EXPECT_FALSE(SelectCurrentUVSetToImport(true));
    EXPECT_EQ(Asked.back().Caption, "SEL_UVSET_IMPORT_HEADER");
    EXPECT_EQ(PMS.ExportUVSet, 1);
}

// Checks that the two modes remember separately. Set 0 is picked in UV-set mode, per-pixel mode
// then opens on 2 and keeps it, and the return to UV-set mode must open on 0, not 2.
TEST_F(Choosers, EachPaintingModeKeepsItsChoice) {
    List = "UVLIST";
    Sets(3, false);
    Pick = 0;
    EXPECT_TRUE(SelectCurrentUVSet(false));
    // PMS.Clear empties the scene but leaves the remembered choices; SetUp would wipe them, so it
    // is not used between these steps.
    PMS.Clear(false);
    Sets(3, true);
    Pick = -100;
    EXPECT_TRUE(SelectCurrentUVSet(false));
    EXPECT_EQ(Asked.back().Offered, (std::vector<std::string>{"#tex0", "#tex1", "#tex2"}));
    EXPECT_EQ(Asked.back().Opened, 2) << "per-pixel mode opens on its own first choice";
    // The size comes from the chosen render target, which Sets made 256 wide.
    EXPECT_EQ(PMS.ExportSizeX, 256);
    PMS.Clear(false);
    Sets(3, false);
    EXPECT_TRUE(SelectCurrentUVSet(false));
    EXPECT_EQ(Asked.back().Opened, 0) << "the UV-set mode kept its choice";
}

TEST_F(Choosers, TheUVSetManagerCancelRestoresTheSets) {
    Materials(2);
    Sets(2, false);
    // This hook edits the scene's sets while the question is open, as a user would in the manager.
    // It renames the second set and gives it a material before the answer is known, so a cancel
    // has something to undo.
    FileCommands_Services::Ask = [](const char *, const char *Caption, ClassArray<_str> &, unsigned, BaseClass *) {
        Asked.push_back({"", Caption, {}, 0});
        PMS.UVSets[1]->Name = "renamed";
        PMS.UVSets[1]->AddMaterial();
        PMS.UVSets[1]->MtlsList[0]->MtlIndex = 1;
        return Button;
    };
    // Writes all the UV sets as XML, so the comparison covers every field that is saved and not
    // just the name and the material list checked below.
    const auto Text = [] {
        xmlQuote q;
        PMS.UVSets.Save(q, &PMS.UVSets);
        DString t;
        q.GetXMLSource(&t, 0);
        return std::string(t.cpchar());
    };
    InitClassList(); // the scene file knows the list classes by name at start-up
    const std::string Before = Text();
    Button = 2;
    ShowUVSetsManager();
    ASSERT_EQ(Asked.size(), 1u);
    EXPECT_EQ(Asked[0].Caption, "UVSET_MANAGER");
    EXPECT_EQ(Text(), Before);
    // The set is fetched from the list again, so the check holds whether the restore reuses the
    // elements or replaces them.
    EXPECT_STREQ(PMS.UVSets[1]->Name.cpchar(), "set1");
    EXPECT_EQ(PMS.UVSets[1]->MtlsList.Count(), 0);
    Button = 1;
    ShowUVSetsManager();
    EXPECT_STREQ(PMS.UVSets[1]->Name.cpchar(), "renamed");
    // The hook adds one material per run. A count of 1 after two runs shows again that the first
    // addition was undone; had it survived, there would be 2.
    EXPECT_EQ(PMS.UVSets[1]->MtlsList.Count(), 1);
}

TEST_F(Choosers, DeletingFromAListAsksFirst) {
    MaterialLists_InstallHooks();
    // A material that lives on the stack and is never put in PMS.Materials, so DeleteElm must
    // neither ask about it nor try to remove it.
    OneMaterial Stray;
    const struct {
        int Button;
        bool Stray;
        bool Gone;
        size_t Questions;
    } Rows[] = {{2, false, false, 1}, {1, true, false, 0}, {1, false, true, 1}};
    for (const auto &r : Rows) {
        SetUp();
        Materials(3);
        OneMaterial *Target = r.Stray ? &Stray : PMS.Materials[1];
        Button = r.Button;
        // A confirmed delete may free the target, so after this call its address is compared but
        // never followed.
        Target->DeleteElm();
        bool Listed = false;
        for (int i = 0; i < PMS.Materials.Count(); i++) {
            Listed = Listed || PMS.Materials[i] == Target;
        }
        EXPECT_EQ(!r.Stray && !Listed, r.Gone);
        EXPECT_EQ(PMS.Materials.Count() == 3, !r.Gone);
        ASSERT_EQ(Asked.size(), r.Questions);
        if (!Asked.empty()) {
            EXPECT_EQ(Asked[0].Text, "NOT_UNDOABLE");
            EXPECT_EQ(Asked[0].Caption, "DELETE_MATERIAL");
        }
    }
    Objects(2);
    // The last row confirmed a delete and left its question in the log; without this, at(0) would
    // show the material's caption. Button is still 1 from that row, so the object goes unasked no
    // further.
    Asked.clear();
    PMS.Objects[0]->DeleteElm();
    EXPECT_LT(PMS.Objects.Count(), 2);
    EXPECT_EQ(Asked.at(0).Caption, "DELETE_OBJECT");
    // TearDown resets FileCommands_Services but not these two tables, so they are put back here
    // for the tests that follow.
    cPaintMesh_Services::ResetAll();
    cFaceDeletion_Services::ResetAll();
}

TEST_F(Choosers, AMaterialsTextureFilesSetButNeverClearTheirChannels) {
    OnePenStyle *Style = new OnePenStyle;
    Style->TextureNames[0] = "old_depth.png";
    Style->ChannelEnabled[0] = false;
    Style->ChannelEnabled[1] = false;
    Style->ChannelEnabled[3] = false;
    // The count before Add is the index the new style gets, so Kept addresses it and Kept + 1 is
    // the first index past the end.
    const int Kept = GeneralPen::Pens.Count();
    const int KeptPen = GeneralPen::CurrentPen;
    GeneralPen::CurrentPen = -1; // not the current style, so it is not activated again
    GeneralPen::Pens.Add(Style);
    // Edits the record whatever the answer is: it empties the depth name and sets a specular one.
    // The Offered field is borrowed to log the depth name the dialog opened with.
    FileCommands_Services::Ask = [](const char *Text, const char *Caption, ClassArray<_str> &, unsigned,
                                    BaseClass *Object) {
        auto *p = dynamic_cast<MtlProperty *>(Object);
        Asked.push_back({Text, Caption, {p != nullptr ? p->DepthTexture.cpchar() : "?"}, 0});
        if (p != nullptr) {
            p->DepthTexture = "";
            p->SpecularTexture = "missing_spec.png";
        }
        return Button;
    };
    for (int Out : {-1, Kept + 1}) {
        EditMaterialProperties(Out);
    }
    EXPECT_TRUE(Asked.empty()) << "a style out of range asks nothing";
    Button = 2;
    EditMaterialProperties(Kept);
    EXPECT_STREQ(Style->TextureNames[0].cpchar(), "old_depth.png") << "Cancel keeps the names";
    Button = 1;
    EditMaterialProperties(Kept);
    // Two questions: the cancelled one and the confirmed one. The second still opened with
    // old_depth.png, so the cancelled edit did not leak into the style.
    ASSERT_EQ(Asked.size(), 2u);
    EXPECT_EQ(Asked[1].Text, "SELECT_MTL_TEXTURES");
    EXPECT_EQ(Asked[1].Caption, " ");
    EXPECT_EQ(Asked[1].Offered, std::vector<std::string>{"old_depth.png"});
    EXPECT_TRUE(Style->TextureNames[0].IsEmpty());
    EXPECT_STREQ(Style->TextureNames[3].cpchar(), "missing_spec.png");
    EXPECT_FALSE(Style->ChannelEnabled[0]) << "a cleared name leaves its flag as it was";
    EXPECT_FALSE(Style->ChannelEnabled[1]);
    // The flag goes on because a name was given; the test makes no such file, so the flag does not
    // depend on the texture being found.
    EXPECT_TRUE(Style->ChannelEnabled[3]);
    // The style leaves the list before it is deleted, so Pens never holds a dangling pointer, and
    // CurrentPen is put back once the list has its old length.
    GeneralPen::Pens.Del(Kept, 1);
    GeneralPen::CurrentPen = KeptPen;
    delete Style;
}

} // namespace materialliststest
