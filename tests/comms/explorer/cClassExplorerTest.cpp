// The class explorer on sample objects in the running program: the object list and its
// history, the control rows, the owner's answers, focus and the tool-bar buttons it drives,
// undo and redo, the clipboard, loading and the main-menu form.
#include "comms/core/cIO.h"
#include "comms/explorer/cClassExplorer.h"
#include "comms/widgets/cEdit.h"
#include "comms/widgets/cPanel.h"
#include "comms/widgets/cSlider.h"
#include "comms/widgets/cWidgets.h"
#include "tests/comms/explorer/ExplorerSamples.h"
#include "tests/comms/widgets/FrameSupport.h"
#include "tests/support/OffscreenApp.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace comms;
using explorertest::Entry;
using explorertest::Sample;
using Stub = cClassExplorer::Stub;

namespace {

// Where and how the explorer's two forms reopen.
struct FormStates {
    int AlignTl, AlignBr, MinAlign;
    cVec2 RelTl, RelBr, MinRel;
    bool Maximized;
    float ToolBarScroll;
    int MenuAlignTl, MenuAlignBr, MenuMinAlign;
    cVec2 MenuRelTl, MenuRelBr, MenuMinRel;
    bool MenuMaximized;

    // The values are matched to the fields by position alone. Many neighbours share a type, so two
    // swapped entries would still compile and restore the wrong setting.
    static FormStates Now() {
        using E = cClassExplorer;
        return {E::s_ClassExplorerNormalStateAlignTl, E::s_ClassExplorerNormalStateAlignBr,
                E::s_ClassExplorerMinStateAlign,      E::s_ClassExplorerNormalStateRelPosTl,
                E::s_ClassExplorerNormalStateRelPosBr, E::s_ClassExplorerMinStateRelPos,
                E::s_ClassExplorerIsMaximized,         E::s_ClassExplorerToolBarScrollPos,
                E::s_MainMenuNormalStateAlignTl,       E::s_MainMenuNormalStateAlignBr,
                E::s_MainMenuMinStateAlign,            E::s_MainMenuNormalStateRelPosTl,
                E::s_MainMenuNormalStateRelPosBr,      E::s_MainMenuMinStateRelPos,
                E::s_MainMenuIsMaximized};
    }
    // Writes back the same statics that Now reads. A new piece of reopening state needs a field,
    // an entry in Now and a line here, or it leaks from one test into the next.
    void Restore() const {
        using E = cClassExplorer;
        E::s_ClassExplorerNormalStateAlignTl = AlignTl, E::s_ClassExplorerNormalStateAlignBr = AlignBr;
        E::s_ClassExplorerMinStateAlign = MinAlign;
        E::s_ClassExplorerNormalStateRelPosTl = RelTl, E::s_ClassExplorerNormalStateRelPosBr = RelBr;
        E::s_ClassExplorerMinStateRelPos = MinRel;
        E::s_ClassExplorerIsMaximized = Maximized;
        E::s_ClassExplorerToolBarScrollPos = ToolBarScroll;
        E::s_MainMenuNormalStateAlignTl = MenuAlignTl, E::s_MainMenuNormalStateAlignBr = MenuAlignBr;
        E::s_MainMenuMinStateAlign = MenuMinAlign;
        E::s_MainMenuNormalStateRelPosTl = MenuRelTl, E::s_MainMenuNormalStateRelPosBr = MenuRelBr;
        E::s_MainMenuMinStateRelPos = MenuMinRel;
        E::s_MainMenuIsMaximized = MenuMaximized;
    }
};

class Explorer : public ::testing::Test {
protected:
    // The snapshot comes before the assertion because googletest runs TearDown even after a fatal
    // failure in SetUp. Taken later, it could be skipped, and Restore would then write the zeros
    // of m_Forms over the real state.
    void SetUp() override {
        m_Forms = FormStates::Now();
        ASSERT_TRUE(m_App.IsUp());
        s_Dialog = "";
    }
    // The forms are closed first, since closing is what stores how they reopen; restoring before
    // that would be overwritten. The toggles are guarded by the ids because toggling a closed form
    // would open it.
    void TearDown() override {
        if (cClassExplorer::s_ClassExplorerID != -1) {
            cClassExplorer::ToggleClassExplorer();
        }
        if (cClassExplorer::s_MainMenuID != -1) {
            cClassExplorer::ToggleMainMenu();
        }
        // The forms reopen as they were left: later tests (and programs) get them as found.
        m_Forms.Restore();
        // The explorer's list keeps a plain pointer to the sample, so the record has to go before
        // the fixture is destroyed. Removing an object that is not listed does nothing, so tests
        // that never added it are fine.
        cClassExplorer::RemoveObject(&m_Sample);
        cIO::s_LoadFileDialog = m_OldLoad;
        cIO::s_SaveFileDialog = m_OldSave;
    }

    // The explorer opened on the sample, newest in the list.
    Stub *Open() {
        cClassExplorer::AddObject("Sample", &m_Sample, "");
        // The history is static and may still name an object from an earlier opening. With it
        // cleared and the position at -1, the form opens on the newest record, which is the sample
        // just added at index 0. The call after that is a toggle, so Open must be used only while
        // the explorer is closed.
        cClassExplorer::s_SessionHistory_ObjIndex.Clear();
        cClassExplorer::s_SessionHistoryIndex = -1;
        cClassExplorer::ToggleClassExplorer();
        Stub *f = cClassExplorer::GetClassExplorer();
        EXPECT_NE(f, nullptr);
        return f;
    }

    FormStates m_Forms{};

    // Returns copies, which stay readable when the form rebuilds its rows. Their widget pointers
    // and ids still belong to the old controls, so a test must ask again after anything that
    // rebuilds, such as undo.
    std::vector<Stub::Row> Rows(Stub *f, const char *Member) {
        std::vector<Stub::Row> Out;
        for (int i = 0; i < f->m_Rows.Count(); i++) {
            if (f->m_Rows[i].MemberName == Member) {
                Out.push_back(f->m_Rows[i]);
            }
        }
        return Out;
    }

    // Gives false for an id without a window as well as for a disabled one, so a false answer
    // alone does not prove that the button exists.
    static bool Enabled(Stub *f, int ID) {
        cWnd *w = dynamic_cast<cWnd *>(cWidgets::GetWidget(ID));
        return w != nullptr && w->m_Enabled;
    }
    // Hands the button's message straight to the form and bypasses the mouse and the enabled
    // state. Tests use this to check that the handler itself refuses an action whose button is
    // disabled.
    static void Press(Stub *f, int ID) { f->MsgProc(ID, 0, nullptr, nullptr); }

    // The answer of the XML dialogs.
    static std::string s_Dialog;
    // Replaces the load dialog: an empty s_Dialog means the user cancelled. The hooks are plain
    // function pointers, so both the answer and these functions have to be static. The save hook
    // takes one more string and needs its own function.
    static bool Answer(const char *, const cList<cStr> &, cStr *Path, const char *, const char *) {
        *Path = s_Dialog.c_str();
        return !s_Dialog.empty();
    }
    static bool AnswerSave(const char *, const cList<cStr> &, cStr *Path, const char *, const char *, const char *) {
        *Path = s_Dialog.c_str();
        return !s_Dialog.empty();
    }

    pelmtest::OffscreenApp m_App{800, 600};
    Sample m_Sample;
    // Read while the fixture is constructed, before a test body can replace the hooks, so TearDown
    // puts back the ones that were found.
    bool (*m_OldLoad)(const char *, const cList<cStr> &, cStr *, const char *, const char *) = cIO::s_LoadFileDialog;
    bool (*m_OldSave)(const char *, const cList<cStr> &, cStr *, const char *, const char *,
                      const char *) = cIO::s_SaveFileDialog;
};

std::string Explorer::s_Dialog;

} // namespace

TEST_F(Explorer, NewestObjectFirstAndEveryIndexFollows) {
    Sample A, B, C, M, X;
    // The program may list objects of its own, so counts are checked relative to this number.
    const int Base = cClassExplorer::s_Objects.Count();
    cClassExplorer::AddObject("A", &A, "");
    cClassExplorer::AddObject("B", &B, "Some/Folder");
    EXPECT_EQ(cClassExplorer::s_Objects[0].Obj, &B);
    EXPECT_EQ(cClassExplorer::s_Objects[1].Obj, &A);
    EXPECT_STREQ(cClassExplorer::s_Objects[0].DialogFolder.ToCharPtr(), "Some/Folder") << "a folder is only kept";
    EXPECT_STREQ(cClassExplorer::s_Objects[0].XmlFile.ToCharPtr(), "");

    cClassExplorer::AddMenuObject("M", &M, "");
    cClassExplorer::AddObject("X", &X, "");
    // X went in at index 0 after M was added, which pushed M from 0 to 1. The stored menu index
    // has to move with it.
    ASSERT_EQ(cClassExplorer::s_MainMenuObjIndex, 1);
    EXPECT_EQ(cClassExplorer::s_Objects[cClassExplorer::s_MainMenuObjIndex].Obj, &M);

    // A shown; a new record keeps A shown and the history naming the same objects.
    cClassExplorer::ToggleClassExplorer();
    Stub *f = cClassExplorer::GetClassExplorer();
    ASSERT_NE(f, nullptr);
    // The list now starts X, M, B, A, so index 3 is A.
    f->GoToObject(3);
    ASSERT_EQ(f->Current()->Obj, &A);
    // The objects are noted, not the indices, because the indices are expected to change: when C
    // goes in at the front, A moves from 3 to 4, and every history entry must be raised by one to
    // keep naming the same object.
    std::vector<cClass *> Named;
    for (int i = 0; i < cClassExplorer::s_SessionHistory_ObjIndex.Count(); i++) {
        Named.push_back(cClassExplorer::s_Objects[cClassExplorer::s_SessionHistory_ObjIndex[i]].Obj);
    }
    cClassExplorer::AddObject("C", &C, "");
    EXPECT_EQ(f->Current()->Obj, &A) << "still A";
    for (int i = 0; i < cClassExplorer::s_SessionHistory_ObjIndex.Count(); i++) {
        EXPECT_EQ(cClassExplorer::s_Objects[cClassExplorer::s_SessionHistory_ObjIndex[i]].Obj, Named[i]) << i;
    }
    EXPECT_STREQ(f->m_Caption.ToCharPtr(), "A - Class Explorer");
    EXPECT_EQ(cClassExplorer::s_Objects.Count(), Base + 5);
    cClassExplorer::ToggleClassExplorer();
    // The samples are locals, so their records must leave the static list before the function
    // returns.
    for (cClass *Sample : {&A, &B, &C, &M, &X}) {
        cClassExplorer::RemoveObject(Sample);
    }
}

TEST_F(Explorer, RemovedObjectTakesItsIndicesAlong) {
    Sample A, B, C, M, Unlisted;
    const int Base = cClassExplorer::s_Objects.Count();
    cClassExplorer::AddObject("A", &A, "");
    cClassExplorer::AddObject("B", &B, "");
    cClassExplorer::AddObject("C", &C, "");
    cClassExplorer::AddMenuObject("M", &M, "");
    cClassExplorer::s_SessionHistory_ObjIndex.Clear();
    cClassExplorer::s_SessionHistoryIndex = -1;
    cClassExplorer::ToggleClassExplorer();
    cClassExplorer::ToggleMainMenu();
    Stub *f = cClassExplorer::GetClassExplorer(), *Menu = cClassExplorer::GetMainMenu();
    ASSERT_NE(f, nullptr);
    ASSERT_NE(Menu, nullptr);
    // The list starts M, C, B, A. Visiting 3, 2 and 1 after the opening on M gives the history M,
    // A, B, C, and one step back leaves the position at 2, on B.
    f->GoToObject(3);
    f->GoToObject(2);
    f->GoToObject(1);
    f->GoBack();
    ASSERT_EQ(f->Current()->Obj, &B);
    // Turns stored indices into objects, so the expectations below do not depend on how the list
    // shifts with each removal.
    auto Objects = [](const cList<int> &Indices) {
        std::vector<cClass *> Out;
        for (int i = 0; i < Indices.Count(); i++) {
            Out.push_back(cClassExplorer::s_Objects[Indices[i]].Obj);
        }
        return Out;
    };
    auto History = [&] { return Objects(cClassExplorer::s_SessionHistory_ObjIndex); };

    cClassExplorer::RemoveObject(&Unlisted);
    cClassExplorer::RemoveObject(nullptr);
    EXPECT_EQ(cClassExplorer::s_Objects.Count(), Base + 4) << "nothing listed, nothing removed";

    // The shown object goes: the form shows the history's entry before it (the form opened
    // on the newest record, M).
    ASSERT_EQ(History(), (std::vector<cClass *>{&M, &A, &B, &C}));
    // B is history entry 2 and the one being shown. Dropping it leaves M, A, C, and the position
    // falls back to 1, which is A. The form must also rebuild its rows, or they would go on
    // editing B.
    cClassExplorer::RemoveObject(&B);
    EXPECT_EQ(cClassExplorer::s_Objects.Count(), Base + 3);
    EXPECT_EQ(History(), (std::vector<cClass *>{&M, &A, &C}));
    EXPECT_EQ(cClassExplorer::s_SessionHistoryIndex, 1);
    ASSERT_NE(f->Current(), nullptr);
    EXPECT_EQ(f->Current()->Obj, &A);
    EXPECT_STREQ(f->m_Caption.ToCharPtr(), "A - Class Explorer");
    for (int i = 0; i < f->m_Rows.Count(); i++) {
        EXPECT_NE(f->m_Rows[i].Owner, &B) << "no row edits the removed object";
    }
    EXPECT_EQ(cClassExplorer::s_Objects[cClassExplorer::s_MainMenuObjIndex].Obj, &M);
    EXPECT_EQ(Menu->Current()->Obj, &M);

    // The main-menu object goes: that form shows nothing, and has no rows left.
    cClassExplorer::RemoveObject(&M);
    EXPECT_EQ(cClassExplorer::s_MainMenuObjIndex, -1);
    EXPECT_EQ(Menu->Current(), nullptr);
    EXPECT_EQ(Menu->m_Rows.Count(), 0);
    EXPECT_STREQ(Menu->m_Caption.ToCharPtr(), "Class Explorer");
    EXPECT_EQ(f->Current()->Obj, &A) << "the other form keeps its object";
    EXPECT_EQ(History(), (std::vector<cClass *>{&A, &C}));

    // An object listed twice leaves with both records.
    cClassExplorer::AddObject("A again", &A, "");
    // A stands at the start of the history, so there is no earlier entry to fall back on and the
    // form moves to the one that is left, C.
    cClassExplorer::RemoveObject(&A);
    EXPECT_EQ(cClassExplorer::s_Objects.Count(), Base + 1);
    EXPECT_EQ(History(), (std::vector<cClass *>{&C}));
    EXPECT_EQ(f->Current()->Obj, &C);
    m_App.Step();

    cClassExplorer::RemoveObject(&C);
    EXPECT_EQ(cClassExplorer::s_Objects.Count(), Base);
    EXPECT_EQ(cClassExplorer::s_SessionHistory_ObjIndex.Count(), 0);
    EXPECT_EQ(cClassExplorer::s_SessionHistoryIndex, -1);
    // The form falls back on the history and not on the list: with the history empty it shows
    // nothing, even if the program still lists objects of its own. The frame that follows runs the
    // empty form.
    EXPECT_EQ(f->Current(), nullptr);
    m_App.Step();
}

TEST_F(Explorer, XmlPathIsReadAtOnce) {
    pelmtest::TempDir Dir;
    Sample Stored;
    Stored.Amount = 2.5f;
    // The upper-case extension checks that a path is recognised as an XML file whatever its letter
    // case. A path without the extension, like the folder in the first test, is only stored.
    const std::string Path = Dir.File("sample.XML");
    ASSERT_TRUE(Stored.WriteToFile(Path.c_str()));
    cClassExplorer::AddObject("Stored", &m_Sample, Path.c_str());
    EXPECT_FLOAT_EQ(m_Sample.Amount, 2.5f);
    EXPECT_STREQ(cClassExplorer::s_Objects[0].XmlFile.ToCharPtr(), Path.c_str());
}

TEST_F(Explorer, HistoryDropsTheForwardEntries) {
    Sample Objects[4];
    for (Sample &s : Objects) {
        cClassExplorer::AddObject("S", &s, "");
    }
    cClassExplorer::s_SessionHistory_ObjIndex.Clear();
    cClassExplorer::s_SessionHistoryIndex = -1;
    cClassExplorer::ToggleClassExplorer();
    Stub *f = cClassExplorer::GetClassExplorer();
    ASSERT_NE(f, nullptr);
    // Opening gives the history 0. The two visits make it 0, 1, 2, and going back twice returns to
    // position 0 with two entries ahead. Visiting 3 from there cuts off 1 and 2 before appending,
    // which leaves 0, 3 at position 1.
    f->GoToObject(1);
    f->GoToObject(2);
    f->GoBack();
    f->GoBack();
    EXPECT_EQ(f->m_CurIndex, 0);
    EXPECT_TRUE(Enabled(f, f->m_ForwardID));
    EXPECT_FALSE(Enabled(f, f->m_BackID));
    f->GoToObject(3);
    ASSERT_EQ(cClassExplorer::s_SessionHistory_ObjIndex.Count(), 2);
    EXPECT_EQ(cClassExplorer::s_SessionHistory_ObjIndex[0], 0);
    EXPECT_EQ(cClassExplorer::s_SessionHistory_ObjIndex[1], 3);
    EXPECT_EQ(cClassExplorer::s_SessionHistoryIndex, 1);
    EXPECT_TRUE(Enabled(f, f->m_BackID));
    EXPECT_FALSE(Enabled(f, f->m_ForwardID));
    f->GoForward();
    EXPECT_EQ(f->m_CurIndex, 3) << "nothing beyond the last entry";
    cClassExplorer::ToggleClassExplorer();
    for (Sample &s : Objects) {
        cClassExplorer::RemoveObject(&s);
    }
}

TEST_F(Explorer, ReopensAsItWasLeft) {
    // Enough open entries to scroll.
    Entry Prototype;
    // Registers the class under its name, so that ExpandWith can create entries from the string
    // "ExplorerEntry".
    cClass_RegClass(&Prototype, nullptr);
    for (int i = 0; i < 30; i++) {
        ASSERT_GE(m_Sample.Items.ExpandWith("ExplorerEntry", &m_Sample.Items), 0);
        // Bit 1 of Flags marks an object's panel as open. The rows of a closed panel are not built
        // in this form, so both the entries and the list itself need the bit to make the content
        // tall enough to scroll.
        static_cast<cClass *>(m_Sample.Items.GetElementPtr(i, &m_Sample.Items))->Flags |= 1;
    }
    m_Sample.Items.Flags |= 1;
    Stub *f = Open();
    ASSERT_NE(f, nullptr);
    const cRect Viewer = f->GetArea();
    m_App.Step();
    EXPECT_FLOAT_EQ(f->m_Bounds.GetWidth(), 528.0f);
    EXPECT_FLOAT_EQ(f->m_Bounds.Right, Viewer.Right - 16.0f);
    EXPECT_FLOAT_EQ(f->m_Bounds.Top, Viewer.Top + 16.0f);
    EXPECT_FLOAT_EQ(f->m_Bounds.Bottom, Viewer.Bottom - 16.0f);

    // A smaller window with the sample scrolled and the count focused.
    f->m_NormalOffsetA.x -= 40.0f;
    f->CalcRects();
    const std::vector<Stub::Row> Count = Rows(f, "Count");
    ASSERT_EQ(Count.size(), 1u);
    f->SetFocus(Count[0].Widget);
    // Both edges move by the same amount, so the content scrolls without changing height.
    // CalcRects may adjust the position, which is why the value to compare with is read back
    // afterwards and not taken as 120.
    f->m_RelClient.Bottom += 120.0f;
    f->m_RelClient.Top += 120.0f;
    f->CalcRects();
    const cRect Bounds = f->m_Bounds;
    const float Bottom = f->m_RelClient.Bottom;
    ASSERT_NE(Bottom, 0.0f) << "scrolled";
    cClassExplorer::ToggleClassExplorer();
    ASSERT_EQ(cClassExplorer::GetClassExplorer(), nullptr);
    EXPECT_FALSE(cClassExplorer::GetVisible());

    cClassExplorer::ToggleClassExplorer();
    // Reopening builds a new form, so the old pointer must not be used again.
    f = cClassExplorer::GetClassExplorer();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->Current()->Obj, &m_Sample);
    f->CalcRects();
    EXPECT_EQ(f->m_Bounds.Left, Bounds.Left);
    EXPECT_EQ(f->m_Bounds.Right, Bounds.Right);
    EXPECT_FLOAT_EQ(f->m_RelClient.Bottom, Bottom);
    ASSERT_NE(f->m_Focus, nullptr);
    // The widgets are new as well, so the focus can only be found again through the address of the
    // value being edited.
    EXPECT_EQ(f->m_FocusInfo.Value, &m_Sample.Count);

    f->Maximize();
    cClassExplorer::ToggleClassExplorer();
    cClassExplorer::ToggleClassExplorer();
    f = cClassExplorer::GetClassExplorer();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->GetFormState(), cForm::Maximized);
    EXPECT_TRUE(cClassExplorer::GetVisible());
}

TEST_F(Explorer, RowsNameTheValuesTheyEdit) {
    Stub *f = Open();
    ASSERT_NE(f, nullptr);
    const std::vector<Stub::Row> Pos = Rows(f, "Pos");
    ASSERT_EQ(Pos.size(), 4u) << "the vector edit and its three fields";
    // Value is the address of the whole member and is the same for all four rows, while Element is
    // what the single widget edits. The vector edit starts where its first field does, so that
    // address comes twice.
    const void *PosElements[] = {m_Sample.Pos, &m_Sample.Pos[0], &m_Sample.Pos[1], &m_Sample.Pos[2]};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(Pos[i].Element, PosElements[i]) << i;
        EXPECT_EQ(Pos[i].Value, m_Sample.Pos);
        EXPECT_EQ(Pos[i].Owner, &m_Sample);
    }
    f->SetFocus(Pos[2].Widget);
    EXPECT_EQ(f->m_FocusInfo.Element, &m_Sample.Pos[1]) << "the second field stores the y address";
    EXPECT_EQ(f->m_FocusInfo.ControlType, (int)cWnd::TypeEdit);
    EXPECT_EQ(f->Current()->Focus.Element, &m_Sample.Pos[1]) << "and so does the record";

    const std::vector<Stub::Row> Range = Rows(f, "Range");
    ASSERT_EQ(Range.size(), 5u);
    float *r = m_Sample.Range;
    // The first and last rows name the start of the array, and the three between them name one
    // float each.
    const void *RangeElements[] = {r, r, r + 1, r + 2, r};
    for (int i = 0; i < 5; i++) {
        EXPECT_EQ(Range[i].Element, RangeElements[i]) << i;
    }

    // The tint is neither simple nor expanded: its panel alone.
    EXPECT_EQ(Rows(f, "Tint").size(), 1u);
    EXPECT_TRUE(Rows(f, "Color").empty());
}

// The owner is asked again as frames run, not just when the rows are built. Clearing ReadOnly and
// running one frame is therefore enough to change the existing widget, without a rebuild.
TEST_F(Explorer, OwnerAnswersReachEveryRow) {
    m_Sample.Disabled = "Pos";
    m_Sample.ReadOnly = "Amount";
    Stub *f = Open();
    ASSERT_NE(f, nullptr);
    m_App.Step();
    for (const Stub::Row &r : Rows(f, "Pos")) {
        EXPECT_FALSE(r.Widget->m_Enabled) << "every row of the compound member";
    }
    const std::vector<Stub::Row> Amount = Rows(f, "Amount");
    ASSERT_EQ(Amount.size(), 1u);
    EXPECT_TRUE(Amount[0].Widget->m_Enabled);
    EXPECT_TRUE(static_cast<cEdit *>(Amount[0].Widget)->m_ReadOnlyRequest) << "enabled but read-only";
    m_Sample.ReadOnly = nullptr;
    m_App.Step();
    EXPECT_FALSE(static_cast<cEdit *>(Amount[0].Widget)->m_ReadOnlyRequest);
}

TEST_F(Explorer, ListEntryButtons) {
    Entry Prototype;
    cClass_RegClass(&Prototype, nullptr);
    for (int i = 0; i < 3; i++) {
        ASSERT_GE(m_Sample.Items.ExpandWith("ExplorerEntry", &m_Sample.Items), 0);
    }
    m_Sample.Items.Flags |= 1;
    Stub *f = Open();
    ASSERT_NE(f, nullptr);
    // With three entries, the first cannot move up and the last cannot move down; the middle one
    // can do both. Deleting is offered for each of them.
    struct Case {
        int Entry;
        bool Up, Down;
    } Cases[] = {{0, false, true}, {1, true, true}, {2, true, false}};
    for (const Case &c : Cases) {
        cClass *e = static_cast<cClass *>(m_Sample.Items.GetElementPtr(c.Entry, &m_Sample.Items));
        const Stub::Row *Found = nullptr;
        for (int i = 0; i < f->m_Rows.Count(); i++) {
            // Both Value and MemberType must be the entry itself for a row to count as the entry's
            // own. If several rows match, the last one is kept.
            Found = f->m_Rows[i].Value == e && f->m_Rows[i].MemberType == e ? &f->m_Rows[i] : Found;
        }
        ASSERT_NE(Found, nullptr) << c.Entry;
        f->SetFocus(Found->Widget);
        EXPECT_EQ(Enabled(f, f->m_MoveUpID), c.Up) << c.Entry;
        EXPECT_EQ(Enabled(f, f->m_MoveDownID), c.Down) << c.Entry;
        EXPECT_TRUE(Enabled(f, f->m_DeleteID)) << c.Entry;
    }

    // The list itself offers its class to add.
    for (int i = 0; i < f->m_Rows.Count(); i++) {
        if (f->m_Rows[i].Value == &m_Sample.Items) {
            f->SetFocus(f->m_Rows[i].Widget);
            break;
        }
    }
    EXPECT_TRUE(Enabled(f, f->m_AddID));
    ASSERT_EQ(f->m_ClassNames.Count(), 1);
    EXPECT_STREQ(f->m_ClassNames[0].ToCharPtr(), "ExplorerEntry");
    Press(f, f->m_AddID);
    EXPECT_EQ(m_Sample.Items.GetAmountOfElements(), 4);

    // Deleting the focused entry rebuilds without it.
    cClass *Last = static_cast<cClass *>(m_Sample.Items.GetElementPtr(3, &m_Sample.Items));
    for (int i = 0; i < f->m_Rows.Count(); i++) {
        if (f->m_Rows[i].Value == Last) {
            f->SetFocus(f->m_Rows[i].Widget);
            break;
        }
    }
    Press(f, f->m_DeleteID);
    EXPECT_EQ(m_Sample.Items.GetAmountOfElements(), 3);
    // Two more frames run after the deletion, so a leftover use of the deleted entry has a chance
    // to show.
    m_App.Steps(2);
}

TEST(ExplorerNames, DisplayNames) {
    struct Row {
        const char *Name, *Shown, *Why;
    } Rows[] = {
        {"ShowClassExplorerOnStartup", "Show Class Explorer On Startup", "words at capitals"},
        {"cColor", "cColor", "a leading c keeps its word"},
        {"Slot2", "Slot 2", "a digit after a letter"},
        {"RGBMode", "RGBMode", "a run of capitals stays"},
        {"Max_Size", "Max_Size", "an underscore leaves it as it is"},
        {"&cSettings::GenFont", "Gen Font", "after the scope"},
        {"", "", "empty"},
    };
    // GetDisplayName needs no form, so this is a plain TEST without a running program. The scope
    // is dropped before the words are split: "&cSettings::GenFont" becomes "GenFont" and then "Gen
    // Font". An underscore anywhere prevents splitting, which is why "Max_Size" comes back
    // unchanged.
    for (const Row &r : Rows) {
        EXPECT_STREQ(Stub::GetDisplayName(r.Name).ToCharPtr(), r.Shown) << r.Why;
    }
}

TEST_F(Explorer, UndoAndRedoOfAToggle) {
    Stub *f = Open();
    ASSERT_NE(f, nullptr);
    const std::vector<Stub::Row> Flag = Rows(f, "Flag");
    ASSERT_EQ(Flag.size(), 1u);
    EXPECT_FALSE(Enabled(f, f->m_UndoID));
    m_Sample.Flag = true;
    // The test plays the widget's part: the value is changed first, and the message then reports
    // the change that has already happened. That is the order the form expects when it records an
    // undo step.
    f->MsgProc(Flag[0].ID, 2, &m_Sample.Flag, nullptr);
    EXPECT_TRUE(Enabled(f, f->m_UndoID));
    Press(f, f->m_UndoID);
    EXPECT_FALSE(m_Sample.Flag);
    EXPECT_TRUE(Enabled(f, f->m_RedoID));
    Press(f, f->m_RedoID);
    EXPECT_TRUE(m_Sample.Flag) << "as after the toggle";
    Press(f, f->m_UndoID);
    EXPECT_FALSE(m_Sample.Flag);
    // Press ignores the disabled button, so this reaches the handler with an empty past and checks
    // that it stops by itself.
    Press(f, f->m_UndoID);
    EXPECT_FALSE(m_Sample.Flag) << "nothing more to undo";
    EXPECT_FALSE(Enabled(f, f->m_UndoID));
    m_App.Step();
}

TEST_F(Explorer, NewEditDropsTheUndone) {
    Stub *f = Open();
    ASSERT_NE(f, nullptr);
    const std::vector<Stub::Row> Count = Rows(f, "Count");
    ASSERT_EQ(Count.size(), 1u);
    // Records three steps: 0 to 1, 1 to 2 and 2 to 3. Each message carries the old and the new
    // value, because the member itself already holds the new one.
    for (int v = 1; v <= 3; v++) {
        int Old = v - 1;
        m_Sample.Count = v;
        f->MsgProc(Count[0].ID, 6, &Old, &m_Sample.Count);
    }
    Press(f, f->m_UndoID);
    Press(f, f->m_UndoID);
    EXPECT_EQ(m_Sample.Count, 1);
    int Old = 1;
    m_Sample.Count = 7;
    // The rebuild made new rows: the count's widget has a new id.
    const std::vector<Stub::Row> Now = Rows(f, "Count");
    ASSERT_EQ(Now.size(), 1u);
    // Two undos have left only the first record applied, at position 0. The new step from 1 to 7
    // discards the two undone records and goes in after it, giving two records with the position
    // at 1. One more undo then returns 7 to 1.
    f->MsgProc(Now[0].ID, 6, &Old, &m_Sample.Count);
    const cClassExplorer::Object *o = f->Current();
    EXPECT_EQ(o->Undo.Count(), 2);
    EXPECT_EQ(o->UndoPos, 1);
    EXPECT_FALSE(Enabled(f, f->m_RedoID));
    Press(f, f->m_UndoID);
    EXPECT_EQ(m_Sample.Count, 1);
}

TEST_F(Explorer, SliderReleasedUnchangedRecordsNothing) {
    Stub *f = Open();
    ASSERT_NE(f, nullptr);
    m_App.Steps(3);
    const std::vector<Stub::Row> Slide = Rows(f, "Slide");
    ASSERT_EQ(Slide.size(), 1u);
    cSlider *s = static_cast<cSlider *>(Slide[0].Widget);
    const cRect b = s->m_VisibleBounds;
    ASSERT_FALSE(b.IsEmpty());
    // The mouse y runs opposite to the y of the widget bounds, so it is flipped by the window
    // height. The x positions stay just inside both ends, so that the press lands on the slider.
    const int y = m_App.Height() - (int)((b.Top + b.Bottom) / 2);
    const int Left = (int)b.Left + 1, Right = (int)b.Right - 2;
    // Pressed at the minimum, dragged away and back, released at the minimum.
    m_App.MouseMove(Left, y);
    m_App.Step();
    m_App.MouseDown(Left, y);
    m_App.Step();
    m_App.MouseMove(Right, y);
    m_App.Step();
    EXPECT_GT(m_Sample.Slide, 0.0f) << "the drag moved the value";
    m_App.MouseMove(Left, y);
    m_App.Step();
    m_App.MouseUp(Left, y);
    m_App.Step();
    EXPECT_EQ(m_Sample.Slide, 0.0f);
    // The value did change during the drag, but only the values at press and release are compared.
    // Both are 0, so an undo step would have nothing to restore.
    EXPECT_EQ(f->Current()->Undo.Count(), 0);

    // Released elsewhere: one record.
    m_App.MouseDown(Left, y);
    m_App.MouseMove(Right, y);
    m_App.Step();
    m_App.MouseUp(Right, y);
    m_App.Step();
    EXPECT_GT(m_Sample.Slide, 0.0f);
    // However many moves the drag consists of, it leaves a single step, from the value at the
    // press to the one at the release.
    EXPECT_EQ(f->Current()->Undo.Count(), 1);
}

TEST_F(Explorer, ClipboardBetweenKindsOfValue) {
    Stub *f = Open();
    ASSERT_NE(f, nullptr);
    // The ASSERT leaves only the lambda, not the test, so a missing member is reported and the
    // steps after it still run with the old focus.
    auto Focus = [&](const char *Member) {
        const std::vector<Stub::Row> r = Rows(f, Member);
        ASSERT_FALSE(r.empty()) << Member;
        f->SetFocus(r[0].Widget);
    };
    m_Sample.Slide = 4.5f;
    Focus("Slide");
    Press(f, f->m_CopyID);
    // The slider is registered as "_cSliderF" but copies as "_cFloat". That is what lets its 4.5
    // be pasted into Amount below, while the integer Count refuses it.
    EXPECT_STREQ(cClassExplorer_ClipBoard.GetQuoteName(), "_cFloat");

    m_Sample.Count = 3;
    Focus("Count");
    EXPECT_FALSE(Enabled(f, f->m_PasteID)) << "an integer takes no float";
    Press(f, f->m_PasteID);
    EXPECT_EQ(m_Sample.Count, 3) << "refused by the handler too";

    Focus("Flag");
    m_Sample.Flag = true;
    // Puts one record in the undo list, so that finding it empty after the paste means something.
    f->MsgProc(Rows(f, "Flag")[0].ID, 2, &m_Sample.Flag, nullptr);
    ASSERT_EQ(f->Current()->Undo.Count(), 1);
    Focus("Amount");
    EXPECT_TRUE(Enabled(f, f->m_PasteID));
    Press(f, f->m_PasteID);
    EXPECT_FLOAT_EQ(m_Sample.Amount, 4.5f);
    EXPECT_EQ(f->Current()->Undo.Count(), 0) << "a paste empties the undo list";

    // A whole object into another of its class.
    m_Sample.Tint.Color = cColor(0.25f, 0.5f, 0.75f, 1.0f);
    for (int i = 0; i < f->m_Rows.Count(); i++) {
        if (f->m_Rows[i].Value == &m_Sample.Tint) {
            f->SetFocus(f->m_Rows[i].Widget);
            break;
        }
    }
    ASSERT_EQ(f->m_FocusInfo.Value, &m_Sample.Tint);
    Press(f, f->m_CopyID);
    // Overwrites the copied colour first; without this the paste would change nothing and the
    // check of 0.5 would pass even if it did no work.
    m_Sample.Tint.Color = cColor::White;
    EXPECT_TRUE(Enabled(f, f->m_PasteID));
    Press(f, f->m_PasteID);
    EXPECT_FLOAT_EQ(m_Sample.Tint.Color.g, 0.5f);

    Press(f, f->m_ClearID);
    EXPECT_FLOAT_EQ(m_Sample.Tint.Color.g, 1.0f) << "cleared to its default";
    m_App.Step();
}

TEST_F(Explorer, LoadKeepsValuesWhenTheFileIsDamaged) {
    pelmtest::TempDir Dir;
    cIO::s_LoadFileDialog = Answer;
    cIO::s_SaveFileDialog = AnswerSave;
    Stub *f = Open();
    ASSERT_NE(f, nullptr);
    m_Sample.Amount = 1.5f;
    m_Sample.Count = 9;
    m_Sample.Text = "kept";
    int Old = 0;
    // Leaves one undo record behind, so the empty list after the successful load shows that
    // loading clears it.
    f->MsgProc(Rows(f, "Count")[0].ID, 6, &Old, &m_Sample.Count);

    const std::string Damaged = Dir.File("damaged.xml");
    // Amount is complete in this file and Count is cut off. A loader that wrote members as it met
    // them would already have set Amount to 3 before reaching the damage, so the 1.5 below shows
    // that a failed load leaves the object as it was.
    ASSERT_TRUE(pelmtest::WriteFile(Damaged, "<ExplorerSample><Amount>3</Amount><Count>"));
    s_Dialog = Damaged;
    Press(f, f->m_LoadID);
    EXPECT_FLOAT_EQ(m_Sample.Amount, 1.5f);
    EXPECT_EQ(m_Sample.Count, 9);
    EXPECT_STREQ(m_Sample.Text.ToCharPtr(), "kept");

    // Saved and loaded back.
    const std::string Good = Dir.File("good.xml");
    s_Dialog = Good;
    Press(f, f->m_SaveID);
    // Moves the values away from what was just saved, so the load has something to bring back. The
    // dialog answer still names the same file.
    m_Sample.Amount = 0;
    m_Sample.Text = "";
    Press(f, f->m_LoadID);
    EXPECT_FLOAT_EQ(m_Sample.Amount, 1.5f);
    EXPECT_STREQ(m_Sample.Text.ToCharPtr(), "kept");
    EXPECT_STREQ(f->Current()->XmlFile.ToCharPtr(), Good.c_str()) << "the dialog's file is remembered";
    EXPECT_EQ(f->Current()->Undo.Count(), 0);

    // Cancelled: nothing changes.
    s_Dialog = "";
    // Differs from the 1.5 in the remembered file, so a cancelled dialog that loaded that file
    // anyway would be noticed.
    m_Sample.Amount = 2;
    Press(f, f->m_LoadID);
    EXPECT_FLOAT_EQ(m_Sample.Amount, 2);
    m_App.Step();
}

TEST_F(Explorer, MainMenuFormRecordsNothing) {
    cClassExplorer::AddMenuObject("Menu", &m_Sample, "");
    cClassExplorer::ToggleMainMenu();
    Stub *f = cClassExplorer::GetMainMenu();
    ASSERT_NE(f, nullptr);
    EXPECT_STREQ(f->m_Caption.ToCharPtr(), "Menu") << "the name alone";
    EXPECT_EQ(f->m_UndoID, -1);
    m_Sample.Flag = true;
    // The same message records a step in the explorer's form. Here the record has to stay empty,
    // since this form has no undo button, as the id of -1 shows.
    f->MsgProc(Rows(f, "Flag")[0].ID, 2, &m_Sample.Flag, nullptr);
    EXPECT_EQ(cClassExplorer::s_Objects[cClassExplorer::s_MainMenuObjIndex].Undo.Count(), 0);
    EXPECT_FALSE(Rows(f, "Color").empty()) << "closed panels are built in the main-menu form";
    m_App.Step();
    EXPECT_TRUE(cClassExplorer::GetVisible());
}

TEST_F(Explorer, RebuildKeepsOneRootPanel) {
    Stub *f = Open();
    ASSERT_NE(f, nullptr);
    // The static call only marks the form, and the controls are replaced when the next frame runs.
    // The member function of the same name used below rebuilds at once.
    cClassExplorer::ReCreateControls();
    EXPECT_TRUE(f->m_RebuildPending) << "at the next frame only";
    m_App.Step();
    EXPECT_FALSE(f->m_RebuildPending);
    // Several rebuilds inside one walk of the host, where deletions wait for its end.
    cWidgets::s_WalkDepth++;
    // With the walk depth raised, the old panels cannot be deleted yet. Each rebuild must still
    // detach its predecessor, or m_Children would grow by one every round.
    for (int i = 0; i < 3; i++) {
        f->ReCreateControls(0);
    }
    EXPECT_EQ(f->m_Children.Count(), 1);
    // The depth is static and shared with the whole host, so it must come back down before the
    // waiting deletions are applied. The checks in between use EXPECT, because an ASSERT would
    // return early and leave it raised.
    cWidgets::s_WalkDepth--;
    cWidgets::ApplyWithinCriticalSectionQueries();
    m_App.Steps(2);
    EXPECT_EQ(f->m_Children.Count(), 1);
}

TEST_F(Explorer, FocusObjectOpensItsPanels) {
    Entry Prototype;
    cClass_RegClass(&Prototype, nullptr);
    for (int i = 0; i < 2; i++) {
        ASSERT_GE(m_Sample.Items.ExpandWith("ExplorerEntry", &m_Sample.Items), 0);
    }
    cClass *Second = static_cast<cClass *>(m_Sample.Items.GetElementPtr(1, &m_Sample.Items));
    // The tint is opened beforehand, so that finding it closed later shows FocusObject collapsing
    // what is not on the way to its target.
    m_Sample.Tint.Flags |= 1;
    Stub *f = Open();
    ASSERT_NE(f, nullptr);
    Sample Elsewhere;
    // This tint is the same member of another sample, one the form is not showing. The focus must
    // follow the object's address, not its name or class.
    cClassExplorer::FocusObject(&Elsewhere.Tint);
    EXPECT_NE(f->m_FocusInfo.Value, &Elsewhere.Tint) << "another root: nothing";

    // Neither the list nor its second entry is open yet, so the entry has no row to focus.
    // FocusObject has to open the path to it and rebuild before it can set the focus.
    cClassExplorer::FocusObject(Second);
    EXPECT_EQ(f->m_FocusInfo.Value, Second);
    EXPECT_TRUE(Second->Flags & 1);
    EXPECT_TRUE(m_Sample.Items.Flags & 1) << "its parents open";
    EXPECT_FALSE(m_Sample.Tint.Flags & 1) << "the rest collapsed";
    EXPECT_TRUE(Rows(f, "Color").empty());
    m_App.Step();
}
