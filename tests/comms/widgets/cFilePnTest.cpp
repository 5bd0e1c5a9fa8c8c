#include "comms/core/cIO.h"
#include "comms/widgets/cButton.h"
#include "comms/widgets/cFilePn.h"

#include "tests/comms/widgets/ControlRig.h"

using namespace controltest;

namespace {

// The dialog as the hook sees it, and its answer.
struct DialogCall {
    std::string Name, Proposed, Folder;
};
std::vector<DialogCall> s_Calls;
std::string s_Answer; // empty: cancelled

// Called through the pointer cIO::s_LoadFileDialog, so its signature must match that pointer. A
// null Proposed is noted as an empty string, and the folder is read during the call, since a later
// dialog may start elsewhere.
bool Answer(const char *, const cList<cStr> &, cStr *Path, const char *Name, const char *Proposed) {
    s_Calls.push_back({Name, Proposed != nullptr ? Proposed : "", cIO::GetFileDialogInitialFolder(Name).ToCharPtr()});
    // Returning false with *Path untouched is how a cancel looks to the picker.
    if (s_Answer.empty()) {
        return false;
    }
    *Path = s_Answer.c_str();
    return true;
}

class FilePnTest : public EditTest {
protected:
    void SetUp() override {
        EditTest::SetUp();
        // The hook is saved before it is replaced, because TearDown must put back the one found
        // here.
        m_Saved = cIO::s_LoadFileDialog;
        cIO::s_LoadFileDialog = Answer;
        s_Calls.clear();
        s_Answer.clear();
        m_SavedImage = cIO::s_ImageDialogInitialFile;
        m_SavedShared = cIO::s_ModelAnimCameraBspDialogsInitialPath;
        cIO::s_ImageDialogInitialFile = "";
        cIO::s_ModelAnimCameraBspDialogsInitialPath = "Models";
    }
    void TearDown() override {
        cIO::s_LoadFileDialog = m_Saved;
        cIO::s_ImageDialogInitialFile = m_SavedImage;
        cIO::s_ModelAnimCameraBspDialogsInitialPath = m_SavedShared;
        EditTest::TearDown();
    }
    // The two frames settle the layout, so that Browse can click the middle of the button's bounds
    // at once.
    cFilePn *NewPicker(cStr *Value, int Kind) {
        auto *p = new cFilePn(m_Form, Value, "File", true, true);
        p->Kind = Kind;
        p->m_Pos = cVec2(80.0f, -10.0f);
        p->m_Align = 0;
        EXPECT_NE(m_Form->AddChild(p), -1);
        Frame();
        Frame();
        return p;
    }
    void Browse(cFilePn *p) { Click(Mid(p->GetButton()->m_Bounds)); }
    int Count(int Msg) const { return controltest::CountOf(m_Messages, Msg); }

    bool (*m_Saved)(const char *, const cList<cStr> &, cStr *, const char *, const char *) = nullptr;
    cStr m_SavedImage, m_SavedShared;
};

} // namespace

TEST_F(FilePnTest, ImagePickersShareTheLastChosenFile) {
    cStr First, Second;
    cFilePn *a = NewPicker(&First, cFilePn::Image);
    cFilePn *b = NewPicker(&Second, cFilePn::Image);
    // NewPicker puts both pickers at y -10; moving this one to -60 lets each button be clicked on
    // its own.
    b->m_Pos.y = -60.0f;
    // The parts draw before the picker places them: one frame behind.
    Frame();
    Frame();
    ASSERT_TRUE(a->GetEdit()->m_ReadOnlyRequest);
    EXPECT_TRUE(a->GetButton()->IsToolButton);

    s_Answer = "/pictures/bricks.png";
    Browse(a);
    ASSERT_EQ(s_Calls.size(), 1u);
    EXPECT_EQ(s_Calls[0].Proposed, "") << "an empty value proposes no file";
    EXPECT_STREQ(First.ToCharPtr(), "/pictures/bricks.png");
    ASSERT_EQ(m_Messages.size(), 2u);
    EXPECT_EQ(m_Messages[0].Msg, 10) << "the picker hears the click first";
    EXPECT_EQ(m_Messages[0].ID, cWidgets::GetWidgetID(a));
    EXPECT_EQ(m_Messages[0].Old, "");
    EXPECT_EQ(m_Messages[0].New, "/pictures/bricks.png");
    EXPECT_EQ(m_Messages[1].Msg, 0) << "then the button's own click reaches the parent";
    EXPECT_EQ(m_Messages[1].ID, cWidgets::GetWidgetID(a->GetButton()));

    s_Answer.clear();
    Browse(b);
    ASSERT_EQ(s_Calls.size(), 2u);
    // The choice made in the first picker comes back split in two: bricks.png as the proposal and
    // /pictures/ as the folder, although the value of this picker is still empty.
    EXPECT_EQ(s_Calls[1].Proposed, "bricks.png") << "the other picker starts at that file";
    EXPECT_EQ(s_Calls[1].Folder, "/pictures/");
    // The counts run over the whole test: one 10 from the first choice, and one 0 from each of the
    // two clicks.
    EXPECT_EQ(Count(10), 1) << "a cancel sends no 10";
    EXPECT_EQ(Count(0), 2) << "only the button's 0";
    EXPECT_STREQ(Second.ToCharPtr(), "");

    s_Answer = "/pictures/bricks.png";
    Browse(a);
    EXPECT_EQ(Count(10), 1) << "the same file again sends nothing";
}

// The answer stays empty, so each dialog is cancelled. A moved folder therefore comes from the
// picker's current value and not from a chosen file.
TEST_F(FilePnTest, ForeignModelFilesMoveTheSharedFolder) {
    const struct {
        int Kind;
        const char *Value;
        const char *Folder; // where the shared dialogs open
        const char *Why;
    } Rows[] = {
        {cFilePn::Model, "/work/obj/ship.obj", "/work/obj/", "another format: its folder"},
        {cFilePn::Model, "/work/own/ship.CMODEL", "Models", "the engine's own model type in any case"},
        {cFilePn::Anim, "/anims/walk.bvh", "/anims/", "animations share the folder"},
        {cFilePn::Anim, "/anims/walk.cAnim", "Models", "own animation type"},
        {cFilePn::Camera, "/cams/a.cCamera", "Models", "own camera type"},
        {cFilePn::Bsp, "/maps/level.cbsp", "Models", "own BSP type"},
        {cFilePn::Sound, "/sounds/a.wav", "Models", "sounds leave it alone"},
    };
    for (const auto &r : Rows) {
        // Set back for each row, or the folder /work/obj/ left by the first row would show up in
        // the second.
        cIO::s_ModelAnimCameraBspDialogsInitialPath = "Models";
        cStr Value = r.Value;
        cFilePn *p = NewPicker(&Value, r.Kind);
        s_Calls.clear();
        Browse(p);
        ASSERT_EQ(s_Calls.size(), 1u) << r.Why;
        EXPECT_STREQ(cIO::s_ModelAnimCameraBspDialogsInitialPath.ToCharPtr(), r.Folder) << r.Why;
        EXPECT_STREQ(Value.ToCharPtr(), r.Value) << "cancelled: unchanged";
        // Freed so that the next picker, created at the same place, is the one that gets the
        // click.
        cWidgets::FreeWidget(p, true);
        Frame();
    }
    EXPECT_EQ(Count(10), 0);
}

TEST_F(FilePnTest, OtherMessagesStopAtThePicker) {
    cStr Value = "a.png";
    cFilePn *p = NewPicker(&Value, cFilePn::Image);
    int Old = 1, New = 2;
    // Sent straight to the picker as a child would send them. Unlike the button's 0, neither
    // message goes on to the form, and neither opens a dialog.
    p->MsgProc(5, 6, &Old, &New);
    p->MsgProc(5, 8, "a", "b");
    EXPECT_TRUE(m_Messages.empty());
    EXPECT_TRUE(s_Calls.empty());
}
