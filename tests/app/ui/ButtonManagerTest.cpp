// The control bindings driven directly, as the widgets' callbacks call them: entries answered
// through the text-input hook, dialogs through the bindings' dialog hook, message boxes through
// the modal loop's hook; the desktop opener is a fake "xdg-open" first on PATH.
#include "app/ui/ButtonManager.h"

#include "app/reflection/MemberTypes.h"
#include "app/render/PlatformShims.h"
#include "app/ui/BaseWidget.h"
#include "app/ui/BasicWidgets.h"
#include "app/ui/DragMetadata.h"
#include "app/ui/FolderRoot.h"
#include "app/ui/MessageBoxes.h"
#include "app/ui/TextManager.h"
#include "app/ui/UiHooks.h"
#include "app/ui/UniText.h"
#include "comms/core/cIO.h"

#include "tests/app/ui/EnglishTexts.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Checks the BMG callbacks that draw, edit, browse and open the value behind a widget, passing
// them the owner, class object and storage as integers made with I. A test sets the g_ variables,
// the hook functions read them while a callback runs and record what they were offered, and the
// test then compares storage, the current widget, an Owner's counters or the disk. Hooks and the
// widget list are process-wide, so the fixture saves, replaces and restores them around a test.
// BrowserTest and OpenerTest extend that fixture with temporary folders and a fake opener, so
// their SetUp must call the base one first.
template <class T> intptr_t I(T *p) { return reinterpret_cast<intptr_t>(p); }

// An owner that counts its notifications and answers drops.
class Owner : public BaseClass {
public:
    // Counts a notification whether or not a value changed, which is how the tests tell "told
    // once" from "told twice". A null View is stored as an empty string, because building a
    // std::string from null is undefined.
    bool OnChangeMember(BaseClass *, void *Data, void *, const char *View) override {
        Changes++;
        LastData = Data;
        LastView = View != nullptr ? View : "";
        return true;
    }
    BaseClass *GetParent() override { return Parent; }
    bool OnAcceptDrag(BaseClass *Dragged, const char *From, const char *To, const iRct &Rect) override {
        DropFrom = Dragged;
        // Joins both member names into one string, so a single comparison also proves their order:
        // a drag from "From" onto "To" gives "From>To".
        DropViews = std::string(From) + ">" + To;
        DropRect = Rect;
        return true;
    }
    int Changes = 0;
    void *LastData = nullptr;
    std::string LastView;
    BaseClass *Parent = nullptr;
    BaseClass *DropFrom = nullptr;
    std::string DropViews;
    iRct DropRect = {0, 0, 0, 0};
};

// What the text-input hook does: it sees the offered text and, when accepting, answers Typed.
std::string g_Offered;
// Null stands for a cancelled entry; an empty string would be an accepted entry of no text.
const char *g_Typed = nullptr;
bool Typing(int, int, comms::cStr *Text) {
    // Recorded before the cancel check, so a test can see what was offered even when the entry is
    // then refused.
    g_Offered = Text->ToCharPtr();
    if (g_Typed == nullptr) {
        return false;
    }
    *Text = g_Typed;
    return true;
}

// What the dialog hook saw and answers.
struct DialogCall {
    bool Save = false;
    std::vector<std::string> Extensions;
    std::string DefaultExtension, Folder;
};
std::vector<DialogCall> g_Dialogs;
// Null stands for a cancelled dialog. Otherwise the pointer must outlive the callback, since
// Dialog reads it only when the dialog is shown.
const char *g_Chosen = nullptr;
std::string g_ChosenFolder;
bool Dialog(BasicFileDialog &d, DString &Folder) {
    DialogCall c;
    // The hook gets a reference to the common base, so the dynamic type is what tells a save
    // dialog from an open one.
    c.Save = dynamic_cast<SaveFileDialog *>(&d) != nullptr;
    for (int i = 0; i < d.Extensions.Count(); i++) {
        c.Extensions.push_back(d.Extensions[i].ToCharPtr());
    }
    c.DefaultExtension = d.DefaultExtension.ToCharPtr();
    // Taken before the folder is overwritten below, so the record holds the folder the dialog
    // would have started in, not the one chosen.
    c.Folder = Folder.cpchar();
    // Pushed before the cancel check: a cancelled dialog still counts as shown, and an empty list
    // proves that no dialog came up.
    g_Dialogs.push_back(c);
    if (g_Chosen == nullptr) {
        return false;
    }
    d.FilePath = g_Chosen;
    Folder.Assign(g_ChosenFolder.c_str());
    return true;
}
std::vector<std::string> g_RememberedKeys;
// Records the key and leaves the folder untouched, so a folder seen by a later dialog was not
// supplied by this hook.
void Remember(const char *Key, DString &) { g_RememberedKeys.push_back(Key); }

// The answer the hooked message box gets: the button id (1 yes, 2 no); counts the boxes.
int g_BoxAnswer = 0;
int g_Boxes = 0;
// Runs from the modal loop and writes the field a real button press would set. Ask picks the
// answer up there, because MessageBoxHooks::Result() points at BMG.PressedButton.
void AnswerBox(BaseWidget *) {
    g_Boxes++;
    BMG.PressedButton = g_BoxAnswer;
}

// CompareNoCase gives 0 for equal texts, so "A.OBJ" is accepted as well as "a.obj".
bool AcceptObj(const char *Path) { return comms::cStr::CompareNoCase(comms::cStr(Path).GetFileExtension().ToCharPtr(), "obj") == 0; }
// Appends two patterns to what Buffer already holds. With "load:" in it, "*." as Prefix and ";" as
// Suffix, the result is "load:*.obj;*.stl": the suffix stands between the patterns and not after
// the last.
bool TwoCodecs(char *Buffer, std::size_t Size, const char *Prefix, const char *Suffix) {
    const std::string s = std::string(Buffer) + Prefix + "obj" + Suffix + Prefix + "stl";
    // The extra one is the terminator. On false the buffer keeps its old text, so a caller never
    // sees half a pattern.
    if (s.size() + 1 > Size) {
        return false;
    }
    std::snprintf(Buffer, Size, "%s", s.c_str());
    return true;
}

// Uses lstat so that a link counts as itself: a link whose target is gone still exists here, and a
// removed link is reported gone even while its target remains.
bool Exists(const std::string &Path) {
    struct stat s;
    return lstat(Path.c_str(), &s) == 0;
}

class ButtonManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Comes before the assignments below, so that the test hooks are the ones left standing
        // whatever this call installs.
        AppUi_InstallHooks();
        comms::cIO::s_InputString = Typing;
        ButtonManagerHooks::ShowFileDialog = Dialog;
        ButtonManagerHooks::RememFolderState = Remember;
        MessageBoxHooks::OnModalFrame = AnswerBox;
        FolderRootHooks::IsMeshFile = AcceptObj;
        g_Typed = nullptr;
        g_Offered.clear();
        g_Dialogs.clear();
        g_Chosen = nullptr;
        g_RememberedKeys.clear();
        g_Boxes = 0;
        // Callbacks that draw work on this global widget, so a test has to point it at its own
        // widget before calling them.
        BaseWidget::CurrentWidget = nullptr;
    }
    void TearDown() override {
        comms::cIO::s_InputString = SavedInput;
        ButtonManagerHooks::ShowFileDialog = SavedDialog;
        ButtonManagerHooks::RememFolderState = SavedRemember;
        ButtonManagerHooks::MeasureScale = SavedScale;
        ButtonManagerHooks::AddCodecsStringImport = SavedCodecs;
        MessageBoxHooks::OnModalFrame = nullptr;
        FolderRootHooks::IsMeshFile = SavedMesh;
        // Tests point these two at widgets on their own stack, which are already destroyed when
        // TearDown runs. They are cleared before the widget list is processed, so nothing there
        // can follow a dead pointer.
        BaseWidget::CurrentWidget = nullptr;
        BaseWidget::DroppedWidget = nullptr;
        // Takes away what a test made active, such as the heap widgets that the tests themselves
        // do not delete; the processing pass follows the removal.
        Widgets::RemoveAll();
        GlobalProcessWidgets();
    }
    pelmtest::EnglishTexts Texts;
    // The member initialisers from here on run when the fixture is constructed, before SetUp. They
    // therefore hold the hooks as they were before AppUi_InstallHooks and the test hooks, and
    // TearDown returns to that state.
    decltype(comms::cIO::s_InputString) SavedInput = comms::cIO::s_InputString;
    decltype(ButtonManagerHooks::ShowFileDialog) SavedDialog = ButtonManagerHooks::ShowFileDialog;
    decltype(ButtonManagerHooks::RememFolderState) SavedRemember = ButtonManagerHooks::RememFolderState;
    decltype(ButtonManagerHooks::MeasureScale) SavedScale = ButtonManagerHooks::MeasureScale;
    decltype(ButtonManagerHooks::AddCodecsStringImport) SavedCodecs = ButtonManagerHooks::AddCodecsStringImport;
    decltype(FolderRootHooks::IsMeshFile) SavedMesh = FolderRootHooks::IsMeshFile;
    // Put back by the test that replaces GetLocks, at its end, and not by TearDown.
    decltype(ButtonManagerHooks::GetLocks) SavedLocks = ButtonManagerHooks::GetLocks;
};

// Pins the check that guards callbacks against stale storage. The pointer arrives untyped, so a
// member's class and the object really found there have to be compared before the storage is used.
// Plain TEST is enough, as no hook takes part.
TEST(ButtonManagerGuards, StorageMustHoldTheMembersClass) {
    _int IntClass;
    _str StrClass;
    _float FloatClass;
    TextWidget Widget, OtherWidget;
    FrameWidget Frame;
    int32_t Number = 0;
    _str Text("x");
    struct Row {
        BaseClass *Cls;
        void *Data;
        bool Valid;
        const char *Why;
    } Rows[] = {
        {&IntClass, &Number, true, "a value type is not checked"},
        {&FloatClass, &Widget, true, "nor is any storage of it"},
        {&StrClass, &Text, true, "a string holding a string"},
        {&StrClass, &Widget, false, "a string whose storage holds a widget"},
        {&Widget, &OtherWidget, true, "a directly castable object of its class"},
        {&Widget, &Frame, false, "an object of another class"},
        {nullptr, &Text, false, "no class"},
        {&StrClass, nullptr, false, "no storage"},
    };
    for (const Row &r : Rows) {
        EXPECT_EQ(CheckValidBC(r.Cls, r.Data), r.Valid) << r.Why;
    }
    // The shorthand for strings must agree with the table: true for a real string, false for
    // another object and for null.
    EXPECT_TRUE(chkstr(&Text));
    EXPECT_FALSE(chkstr(&Widget));
    EXPECT_FALSE(chkstr(nullptr));
}

// INT_MIN is the edge case twice over: it has no positive counterpart in int, and it gives the
// longest text. "-2 147 483 648" is 14 characters, 15 with the terminator, so it fits the 16-byte
// buffer. 999 and 1000 sit on either side of the first blank.
TEST(ButtonManagerText, ThousandsAreGroupedByBlanks) {
    struct Row {
        int Value;
        const char *Text;
    } Rows[] = {{0, "0"},           {999, "999"},           {1000, "1 000"},
                {-1234567, "-1 234 567"}, {100000, "100 000"}, {INT_MIN, "-2 147 483 648"}};
    for (const Row &r : Rows) {
        char Out[16];
        ConvTo3DIG(r.Value, Out);
        EXPECT_STREQ(Out, r.Text) << r.Value;
    }
}

// The callbacks get no widget argument; they write into BaseWidget::CurrentWidget, so the one
// label w shows the result of each call in turn.
TEST_F(ButtonManagerTest, DrawnValuesFollowTheirClass) {
    TextWidget w;
    BaseWidget::CurrentWidget = &w;
    _int IntClass;
    _float FloatClass;
    int32_t Number = 1234567;
    float Length = 2;
    BMG.AssignBtMessage(I(&IntClass), I(&Number), 0);
    EXPECT_STREQ(w.Text.cpchar(), "1 234 567");
    BMG.AssignBtMessage(I(&FloatClass), I(&Length), 0);
    EXPECT_STREQ(w.Text.cpchar(), "2.000000") << "other classes show their saved text";
    // From here a measured value is shown multiplied: the stored 2 times 10 gives "20.000000",
    // while Length itself stays 2.
    ButtonManagerHooks::MeasureScale = [] { return 10.0f; };
    BMG.AssignFloatBtMessage(I(&FloatClass), I(&Length), 0);
    EXPECT_STREQ(w.Text.cpchar(), "20.000000");

    // -1 is the index for no texture, which is why the label asks for a choice and why clearing
    // the 7 below writes -1 back.
    int32_t Texture = -1;
    BMG.AssignTexName(I(&Texture));
    EXPECT_STREQ(w.Text.cpchar(), "Select texture");
    Texture = 7;
    BMG.CancelTexture(I(&Texture));
    EXPECT_EQ(Texture, -1) << "the clear button";

    // Storage that no longer holds a string is left alone and shows nothing new.
    w.Text.Assign("kept");
    _str StrClass;
    // Stands for a member whose memory now holds another object. Reading it as a string would
    // misread the widget's bytes, so the label has to keep "kept".
    TextWidget NotAString;
    BMG.AssignBtMessage(I(&StrClass), I(&NotAString), 0);
    EXPECT_STREQ(w.Text.cpchar(), "kept");
}

TEST_F(ButtonManagerTest, ACutFileNameLeadsItsHint) {
    // Every printable character 6 pixels wide.
    std::vector<uint8_t> Page;
    // Codes 33 to 126 give 94 records of 11 bytes each. The blank, code 32, is not among them, and
    // the path used below contains none.
    for (int c = 33; c < 127; c++) {
        const uint8_t r[11] = {(uint8_t)c, 0, 0, 0, 0, 0, 5, 9, 6, 0, 0};
        Page.insert(Page.end(), r, r + 11);
    }
    ASSERT_TRUE(AddGlyphPage(Page.data(), Page.size(), 7, 64, 64));
    EnableUnicode = 0;

    FrameWidget w;
    // The long path has 46 characters, so at 6 pixels each it needs 276 and cannot fit in 100. The
    // limit of 92 checked below leaves room for 15 characters, the three dots included.
    w.Width = 100;
    w.Hint.Assign("Pick a mesh");
    BaseWidget::CurrentWidget = &w;
    _str StrClass;
    const std::string Long = "/home/someone/models/long/folder/name/file.obj";
    // 5008 characters, to show that a value of this length is still cut from the front and keeps
    // its last eight.
    const std::string Huge = std::string(5000, 'x') + "/end.obj";
    _str Value(Long.c_str());

    BMG.AssignBtMessage(I(&StrClass), I(&Value), 0);
    const std::string Shown = w.Text.cpchar();
    EXPECT_EQ(Shown.substr(0, 3), "...");
    EXPECT_EQ(Shown.substr(Shown.size() - 8), "file.obj") << "the end of the path stays";
    EXPECT_LE(GetUStrWidth(w.Text.cpchar()), 92);
    EXPECT_EQ(std::string(w.Hint.cpchar()), "[" + Long + "]\nPick a mesh");

    // The hint is rewritten on each draw, so the callback has to recognise its own bracketed line.
    // Otherwise every repaint would put another one on top.
    BMG.AssignBtMessage(I(&StrClass), I(&Value), 0);
    EXPECT_EQ(std::string(w.Hint.cpchar()), "[" + Long + "]\nPick a mesh") << "drawn again: one bracketed line";

    Value.Assign(Huge.c_str());
    BMG.AssignBtMessage(I(&StrClass), I(&Value), 0);
    EXPECT_EQ(std::string(w.Text.cpchar()).substr(w.Text.Length() - 8), "/end.obj") << "a very long value shows its end";

    // 5 characters take 30 pixels and fit, so the label is the value itself and the hint must
    // return to its original text.
    Value.Assign("a.obj");
    BMG.AssignBtMessage(I(&StrClass), I(&Value), 0);
    EXPECT_STREQ(w.Text.cpchar(), "a.obj");
    EXPECT_STREQ(w.Hint.cpchar(), "Pick a mesh") << "fitting again, the bracketed line goes";
    // Glyph pages are global; left in place they would change the text widths that later tests
    // measure.
    ResetGlyphPages();
}

// Runs whole entries: load the start value, let the Typing hook answer, then save the storage
// again and compare as text. In the measured rows 2 is offered as 2 * 10 = 20, a typed 30 is
// stored as 30 / 10 = 3, and "2,5" as 2.5 / 10 = 0.25.
TEST_F(ButtonManagerTest, TypedEntries) {
    _float FloatClass;
    _int IntClass;
    _str StrClass;
    const std::string Long(5000, 'q');
    struct Row {
        bool Measured; // through the measure scale of 10
        BaseClass *Cls;
        const char *Start, *Typed; // Typed null: cancelled
        const char *Offered, *Stored;
        const char *Why;
    } Rows[] = {
        {true, &FloatClass, "2", "30", "20.000000", "3.000000", "a measured value is offered scaled and stored divided"},
        {true, &FloatClass, "2", "2,5", "20.000000", "0.250000", "a decimal comma is a point"},
        {true, &FloatClass, "2", nullptr, "20.000000", "2.000000", "cancelled: unchanged"},
        {false, &IntClass, "12", "oops", "12", "12", "refused text: the old value comes back"},
        {false, &IntClass, "12", "40", "12", "40", "a plain integer"},
        {false, &StrClass, Long.c_str(), Long.c_str(), Long.c_str(), Long.c_str(), "a long string entered unchanged"},
        {false, &StrClass, Long.c_str(), nullptr, Long.c_str(), Long.c_str(), "a long string, cancelled"},
    };
    for (const Row &r : Rows) {
        // Set for the unmeasured rows too, so a typed 40 stored as 40 shows that TypeMessage does
        // not apply the scale.
        ButtonManagerHooks::MeasureScale = [] { return 10.0f; };
        float f = 0;
        int32_t n = 0;
        _str s;
        // Picks the variable that matches the row's class. The casts give the branches one type,
        // and the class object is what later interprets the untyped pointer.
        void *Data = r.Cls == &FloatClass ? static_cast<void *>(&f) : r.Cls == &IntClass ? static_cast<void *>(&n) : &s;
        xmlQuote Start;
        Start.Assign_string(r.Start);
        // An assertion, because without the start value the offered text and the result would say
        // nothing about the callback.
        ASSERT_TRUE(r.Cls->Load(Start, Data, nullptr)) << r.Why;
        Owner o;
        g_Typed = r.Typed;
        if (r.Measured) {
            BMG.TypeFloatMessage(I(&o), I(r.Cls), I(Data), 0, I("%Size"));
        } else {
            BMG.TypeMessage(I(&o), I(r.Cls), I(Data), 0, I("Value"));
        }
        EXPECT_EQ(g_Offered, r.Offered) << r.Why;
        xmlQuote Now;
        r.Cls->Save(Now, Data);
        EXPECT_STREQ(Now.Get_string(), r.Stored) << r.Why;
        // Holds for cancelled and refused entries as well, so a notification does not mean that
        // the value changed.
        EXPECT_EQ(o.Changes, 1) << "the owner hears of every entry once: " << r.Why;
        EXPECT_EQ(o.LastData, Data) << r.Why;
    }
}

// The other tests pass the arguments by hand; here they travel through a wpcallback bound to a
// widget, and the position for the input box comes from that widget.
TEST_F(ButtonManagerTest, AWidgetClickTypesAtItsCentre) {
    // Static because the hook is a plain function pointer: the lambda may not capture, but it can
    // reach static locals.
    static int s_x = 0, s_y = 0;
    comms::cIO::s_InputString = [](int x, int y, comms::cStr *) {
        s_x = x, s_y = y;
        return false;
    };
    Owner o;
    _int IntClass;
    int32_t Value = 5;
    FrameWidget *Field = new FrameWidget;
    // The odd width shows the rounding: 40 + 101 / 2 is 90.5 and arrives as 90. Vertically 60 + 20
    // / 2 gives 70, which is then turned round by Upward.
    Field->ScreenX = 40, Field->ScreenY = 60, Field->Width = 101, Field->Height = 20;
    Field->AddCallback(WM_LeftDown,
                       new wpcallback<ButtonManager>(&BMG, &ButtonManager::TypeMessage, &o, &IntClass, &Value,
                                                     static_cast<void *>(nullptr), "Count"),
                       false);
    Widgets::AddActiveWidget(Field);
    EXPECT_TRUE(Field->CallCallbacks(WM_LeftDown));
    EXPECT_EQ(s_x, 90);
    EXPECT_EQ(s_y, int(Upward(Rct{0, 70, 0, 0}).y)) << "the engine's box counts y upward";
    EXPECT_EQ(o.Changes, 1);
    EXPECT_EQ(o.LastView, "Count");
}

TEST_F(ButtonManagerTest, IconsShowTheirFlag) {
    // -1 has every bit set, so no lock counts as cleared whichever bit is asked for.
    ButtonManagerHooks::GetLocks = [] { return -1; };
    uint8_t Flag = 0;
    DrawTexRect Icon;
    BaseWidget::CurrentWidget = &Icon;
    // The second argument picks what the flag means: with 2 it chooses between two hints, with 0
    // further down it is a lock shown by its opacity.
    BMG.OnBoolPaint(I(&Flag), 2);
    EXPECT_STREQ(Icon.Hint.cpchar(), TextManager::GetText("VOXVOX_HINT"));
    Flag = 1;
    BMG.OnBoolPaint(I(&Flag), 2);
    EXPECT_STREQ(Icon.Hint.cpchar(), TextManager::GetText("VOXSURF_HINT"));
    BMG.OnBoolPaint(I(&Flag), 0);
    // The shift leaves the top byte of the colour, its alpha: 0xFF for a set lock and 0x80 for an
    // open one.
    EXPECT_EQ(Icon.Color >> 24, 0xFFu) << "a set lock is opaque";
    Flag = 0;
    BMG.OnBoolPaint(I(&Flag), 0);
    EXPECT_EQ(Icon.Color >> 24, 0x80u) << "an open lock is faint";

    FrameWidget Pen;
    // The pen callback colours the button's first child as its icon, so the frame needs one before
    // the callback runs.
    Pen.AddSubWidget(new DrawTexRect);
    BaseWidget::CurrentWidget = &Pen;
    BMG.OnPenPaint(I(&Flag), 0);
    EXPECT_EQ(Pen.Flat, 0);
    // The expected alpha is masked with the interface colour's own, so the check follows the
    // colour scheme in force instead of a fixed number.
    EXPECT_EQ(Pen.Color >> 24, 0x40u & (InterfaceColors::InterfaceColor() >> 24));
    Flag = 1;
    Pen.Flags |= WidgetMouseOver;
    BMG.OnPenPaint(I(&Flag), 0);
    EXPECT_EQ(Pen.Flat, 1) << "a pressed pen button has no frame";
    EXPECT_EQ(Pen.SubWidgets[0]->Color, 0xFFFFFFFFu) << "its icon lights up under the pointer";
    ButtonManagerHooks::GetLocks = SavedLocks;
}

TEST_F(ButtonManagerTest, TextureAndFunctionCallbacks) {
    int32_t Texture = 4;
    // g_Chosen is still null, so this dialog is cancelled: the extensions and the folder key are
    // recorded, but the index stays 4.
    BMG.SelectTexture(I(&Texture));
    ASSERT_EQ(g_Dialogs.size(), 1u);
    EXPECT_EQ(g_Dialogs[0].Extensions, (std::vector<std::string>{"tga", "bmp", "png", "jpg", "dds"}));
    EXPECT_EQ(g_RememberedKeys, (std::vector<std::string>{"SEL_TEXT"}));
    EXPECT_EQ(Texture, 4) << "cancelled";

    // A function member runs only while its storage holds its class.
    struct Function : BaseClass {
        bool CheckDirectCasting() override { return true; }
        void call(void *, void *) override { Calls++; }
        int Calls = 0;
    } Fn, Other;
    TextWidget NotAFunction;
    // The call goes to the class object Fn, with Other serving as the storage, so it is Fn.Calls
    // that rises. The false returned here does not mean that the call was skipped.
    EXPECT_FALSE(BMG.CallFunction(I(&Fn), I(&Other), 0));
    EXPECT_EQ(Fn.Calls, 1);
    BMG.CallFunction(I(&Fn), I(&NotAFunction), 0);
    EXPECT_EQ(Fn.Calls, 1);
}

// A mask carries the direction in its prefix and the patterns after it, split at semicolons.
// "save:*.obj;*.stl" gives a save dialog with obj and stl and the default obj, while a mask
// without a prefix opens and sets no default extension.
TEST_F(ButtonManagerTest, FileMasksPickTheDialog) {
    _str StrClass;
    struct Row {
        const char *Mask;
        bool Save;
        std::vector<std::string> Extensions;
        const char *DefaultExtension;
        const char *Why;
    } Rows[] = {
        {"save:*.obj;*.stl", true, {"obj", "stl"}, "obj", "two patterns, the first one's extension the default"},
        {"load:*.png;*.tga", false, {"png", "tga"}, "png", "the same patterns open"},
        {"*.xml", false, {"xml"}, "", "no prefix: one filter of the whole mask"},
        {"save:", true, {}, "", "no patterns at all"},
    };
    for (const Row &r : Rows) {
        _str Value("old.obj");
        g_Dialogs.clear();
        g_RememberedKeys.clear();
        g_Chosen = "/somewhere/new.obj";
        g_ChosenFolder = "/somewhere/";
        BMG.FindFile(I(&StrClass), I(&Value), I(r.Mask));
        ASSERT_EQ(g_Dialogs.size(), 1u) << r.Why;
        EXPECT_EQ(g_Dialogs[0].Save, r.Save) << r.Why;
        EXPECT_EQ(g_Dialogs[0].Extensions, r.Extensions) << r.Why;
        EXPECT_EQ(g_Dialogs[0].DefaultExtension, r.DefaultExtension) << r.Why;
        ASSERT_EQ(g_RememberedKeys.size(), 1u) << r.Why;
        EXPECT_EQ(g_RememberedKeys[0], r.Mask) << "the folder is remembered under the mask: " << r.Why;
        EXPECT_STREQ(Value.cpchar(), "/somewhere/new.obj") << r.Why;

        // The second run uses the same mask but cancels, so the value from the accepted run must
        // survive.
        g_Chosen = nullptr;
        BMG.FindFile(I(&StrClass), I(&Value), I(r.Mask));
        EXPECT_STREQ(Value.cpchar(), "/somewhere/new.obj") << "cancelled: unchanged: " << r.Why;
    }
    // Each kind of mask keeps its own folder.
    g_Dialogs.clear();
    _str Value;
    // Neither mask has been used before and both dialogs are cancelled, yet both start in
    // "/somewhere/". That folder was left by the accepted dialogs above, so it is not tied to the
    // exact mask text.
    BMG.FindFile(I(&StrClass), I(&Value), I("save:*.a"));
    BMG.FindFile(I(&StrClass), I(&Value), I("*.b"));
    EXPECT_EQ(g_Dialogs[0].Folder, "/somewhere/");
    EXPECT_EQ(g_Dialogs[1].Folder, "/somewhere/");

    // A string whose storage holds something else gets no dialog.
    g_Dialogs.clear();
    TextWidget NotAString;
    BMG.FindFile(I(&StrClass), I(&NotAString), I("*.obj"));
    EXPECT_TRUE(g_Dialogs.empty());
}

// Both callbacks write to storage, so both must check it first. The widget's own text serves as
// the witness that nothing was written over it.
TEST_F(ButtonManagerTest, ClearAndDropChangeOnlyStrings) {
    _str StrClass;
    _str Value("full");
    Widgets::LastDroppedFile.Assign("/dropped/file.obj");
    BMG.DropFile(I(&StrClass), I(&Value), 0);
    EXPECT_STREQ(Value.cpchar(), "/dropped/file.obj");
    BMG.ClearStr(I(&StrClass), I(&Value), 0);
    EXPECT_STREQ(Value.cpchar(), "");
    TextWidget NotAString;
    NotAString.Text.Assign("kept");
    BMG.DropFile(I(&StrClass), I(&NotAString), 0);
    BMG.ClearStr(I(&StrClass), I(&NotAString), 0);
    EXPECT_STREQ(NotAString.Text.cpchar(), "kept");
}

TEST_F(ButtonManagerTest, ClicksNotifyTheOwner) {
    _bool BoolClass;
    uint8_t Flag = 0;
    Owner Parent, Child;
    // Linked through GetParent, the route by which OnChange reaches a second owner and OnBoolClick
    // does not.
    Child.Parent = &Parent;
    EXPECT_TRUE(BMG.OnBoolClick(I(&Child), I(&BoolClass), I(&Flag), 0, I("Visible")));
    EXPECT_EQ(Flag, 1);
    EXPECT_EQ(Child.Changes, 1);
    EXPECT_EQ(Child.LastView, "Visible");
    EXPECT_EQ(Parent.Changes, 0) << "a flip tells the owner only";

    EXPECT_TRUE(BMG.OnChange(I(&Child), I(&BoolClass), I(&Flag), 0, I("Visible")));
    EXPECT_EQ(Child.Changes, 2);
    EXPECT_EQ(Parent.Changes, 1) << "a change reaches the owner's parent too";
    EXPECT_TRUE(BMG.OnChange(0, I(&BoolClass), I(&Flag), 0, I("Visible"))) << "no owner: nothing happens";
}

TEST_F(ButtonManagerTest, DropsReachTheOwnerWithTheDraggedMember) {
    Owner Target, Source;
    TextWidget Row, Dragged;
    // The fractions show that the rectangle is cut to whole numbers and not rounded: 10.7 becomes
    // 10 and 100.9 becomes 100.
    Row.ScreenX = 10.7f;
    Row.ScreenY = 20.2f;
    Row.Width = 100.9f;
    Row.Height = 18;
    BaseWidget::CurrentWidget = &Row;
    BaseWidget::DroppedWidget = &Dragged;
    // The dropped widget tells where the drag began only through its DragData, so without one
    // there is no source to report and the drop is refused.
    EXPECT_FALSE(BMG.OnAcceptDrag(I(&Target), I("To"))) << "a dropped widget without a member";
    Dragged.DragData = new DragMetadata;
    Dragged.DragData->Owner = &Source;
    Dragged.DragData->View = "From";
    EXPECT_TRUE(BMG.OnAcceptDrag(I(&Target), I("To")));
    EXPECT_EQ(Target.DropFrom, &Source);
    EXPECT_EQ(Target.DropViews, "From>To");
    EXPECT_EQ(Target.DropRect.x, 10);
    EXPECT_EQ(Target.DropRect.y, 20);
    EXPECT_EQ(Target.DropRect.w, 100);
    EXPECT_EQ(Target.DropRect.h, 18);
    EXPECT_FALSE(BMG.OnAcceptDrag(0, I("To"))) << "no owner";
}

TEST_F(ButtonManagerTest, MessageBoxButtonsReportThroughTheManager) {
    // Everything below rests on this identity: a box reads its answer through the pointer, while
    // the buttons write the field of BMG.
    EXPECT_EQ(MessageBoxHooks::Result(), &BMG.PressedButton);
    static int Heard = 0;
    FrameWidget *Box = new FrameWidget;
    Widgets::AddActiveWidget(Box);
    // The unary plus turns the lambda into a function pointer, which can then be cast to an
    // integer. It may not capture, hence the static Heard.
    BMG.Press3(3, I(Box), reinterpret_cast<intptr_t>(+[](int Id) { Heard = Id; }));
    EXPECT_EQ(BMG.PressedButton, 3);
    EXPECT_EQ(Heard, 3);
    EXPECT_TRUE(Box->IsDead());
    // Press3 leaves its id behind, and no box was waiting to read it. Without the reset the next
    // question would start with 3 already in the result.
    BMG.PressedButton = 0;

    g_BoxAnswer = 2;
    EXPECT_FALSE(Ask("SOME_QUESTION", "SOME_CAPTION")) << "the hooked box answered No";
    g_BoxAnswer = 1;
    EXPECT_TRUE(Ask("SOME_QUESTION", "SOME_CAPTION"));
    EXPECT_EQ(BMG.PressedButton, 0) << "the box clears the result after reading it";
}

// A browser over Root: "sub/" holding "a.obj" and a link to a folder outside, and "top.obj".
class BrowserTest : public ButtonManagerTest {
protected:
    void SetUp() override {
        ButtonManagerTest::SetUp();
        Root = Tree.File("root");
        Outside = Tree.File("outside");
        ASSERT_EQ(mkdir(Root.c_str(), 0755), 0);
        ASSERT_EQ(mkdir((Root + "/sub").c_str(), 0755), 0);
        ASSERT_EQ(mkdir(Outside.c_str(), 0755), 0);
        ASSERT_TRUE(pelmtest::WriteFile(Root + "/sub/a.obj", "v 0 0 0\n"));
        ASSERT_TRUE(pelmtest::WriteFile(Root + "/top.obj", "v 0 0 0\n"));
        ASSERT_TRUE(pelmtest::WriteFile(Outside + "/keep.obj", "v 0 0 0\n"));
        // The link leads out of the tree on purpose: a removal that followed it would delete
        // keep.obj, which the removal test then looks for.
        ASSERT_EQ(symlink(Outside.c_str(), (Root + "/sub/link").c_str()), 0);
        // Must come last, since the browser lists what is on disk at this moment.
        Browser.Read(Root.c_str());
    }
    // Searches the top level only and gives null for an unknown name. Tests look a node up again
    // after a callback instead of keeping the pointer, because the callback may read the tree anew
    // and replace the nodes.
    FolderRoot *Node(const char *Name) {
        for (int i = 0; i < Browser.Root.SubItems.Count(); i++) {
            if (std::strcmp(Browser.Root.SubItems[i]->Name.cpchar(), Name) == 0) {
                return Browser.Root.SubItems[i];
            }
        }
        return nullptr;
    }
    pelmtest::TempDir Tree;
    std::string Root, Outside;
    ObjBrowser Browser;
};

TEST_F(BrowserTest, AFolderGoesOnlyAfterAYes) {
    g_BoxAnswer = 2;
    // The answer is still No here, so the box count rises while the folder and its node both stay.
    BMG.RemoveSubFolder(I(Node("sub")));
    EXPECT_EQ(g_Boxes, 1);
    EXPECT_TRUE(Exists(Root + "/sub/a.obj")) << "No keeps the folder";
    ASSERT_NE(Node("sub"), nullptr);

    g_BoxAnswer = 1;
    BMG.RemoveSubFolder(I(Node("sub")));
    EXPECT_EQ(g_Boxes, 2);
    EXPECT_FALSE(Exists(Root + "/sub"));
    EXPECT_TRUE(Exists(Outside + "/keep.obj")) << "the link went as a link; what it pointed to stays";
    EXPECT_EQ(Node("sub"), nullptr) << "the tree was read again";

    BMG.RemoveSubFolder(I(Node("top.obj")));
    EXPECT_EQ(g_Boxes, 2) << "a file goes without asking";
    EXPECT_FALSE(Exists(Root + "/top.obj"));
    // "sub" and "top.obj" were the only top-level entries; zero shows that the second removal
    // refreshed the tree as well.
    EXPECT_EQ(Browser.Root.SubItems.Count(), 0);
}

// A typed name has to be one plain path component. The row with "../Escaped" would land in Root
// itself if it were joined unchecked, and "a/b" would first need sub/a, so the checks after the
// loop look in exactly those places.
TEST_F(BrowserTest, NewFolderNamesStayInsideTheFolder) {
    struct Row {
        const char *Node;
        const char *Typed;
        const char *Made; // relative to Root; null when nothing may be made
        const char *Why;
    } Rows[] = {
        {"sub", "Models", "sub/Models", "inside a folder"},
        {"top.obj", "Beside", "Beside", "beside a file"},
        {"sub", nullptr, nullptr, "cancelled"},
        {"sub", "../Escaped", nullptr, "climbing out"},
        {"sub", "..", nullptr, "the parent itself"},
        {"sub", "a/b", nullptr, "a slash"},
        {"sub", "a\\b", nullptr, "a backslash"},
    };
    for (const Row &r : Rows) {
        g_Typed = r.Typed;
        g_Offered.clear();
        // Looked up for each row, since a folder made by the row before may have caused the tree
        // to be rebuilt.
        FolderRoot *n = Node(r.Node);
        ASSERT_NE(n, nullptr) << r.Why;
        // True even for cancelled and refused names, so the result does not tell whether a folder
        // was made; only the disk does.
        EXPECT_TRUE(BMG.AddNewSubFolder(I(n)));
        EXPECT_EQ(g_Offered, "NewFolder") << r.Why;
        if (r.Made != nullptr) {
            EXPECT_TRUE(Exists(Root + "/" + r.Made)) << r.Why;
        }
    }
    EXPECT_FALSE(Exists(Root + "/Escaped"));
    EXPECT_FALSE(Exists(Root + "/sub/a"));
    EXPECT_FALSE(Exists(Root + "/sub/a\\b"));
}

// The two callbacks divide the work by node kind: ClickTree opens folders and leaves files alone,
// FileClick chooses files and leaves folders alone.
TEST_F(BrowserTest, TreeClicksOpenFoldersAndChooseFiles) {
    FolderRoot *Sub = Node("sub");
    EXPECT_FALSE(Sub->Open);
    BMG.ClickTree(I(Sub));
    EXPECT_TRUE(Sub->Open);
    BMG.FileClick(I(Sub));
    EXPECT_FALSE(Browser.Chosen) << "a folder is not chosen";
    BMG.ClickTree(I(Node("top.obj")));
    EXPECT_FALSE(Node("top.obj")->Open) << "a file does not open";
    BMG.FileClick(I(Node("top.obj")));
    EXPECT_TRUE(Browser.Chosen);
    EXPECT_STREQ(comms::cStr(Browser.ChosenPath.cpchar()).GetFileName().ToCharPtr(), "top.obj");
}

TEST_F(BrowserTest, MeshFilesAreCopiedIn) {
    // The import filter is built from this hook's text, so obj and stl here become the dialog's
    // extensions, and the first of them its default.
    ButtonManagerHooks::AddCodecsStringImport = TwoCodecs;
    pelmtest::TempDir Source;
    ASSERT_TRUE(pelmtest::WriteFile(Source.File("one.obj"), "1"));
    ASSERT_TRUE(pelmtest::WriteFile(Source.File("two.stl"), "2"));
    // Kept in a named string because g_Chosen holds a bare pointer; that of a temporary would
    // dangle before the dialog reads it.
    const std::string Chosen = Source.File("one.obj");
    g_Chosen = Chosen.c_str();
    g_ChosenFolder = Source.Path();

    EXPECT_TRUE(BMG.AddSubObject(I(Node("sub"))));
    ASSERT_EQ(g_Dialogs.size(), 1u);
    EXPECT_FALSE(g_Dialogs[0].Save);
    EXPECT_EQ(g_Dialogs[0].Extensions, (std::vector<std::string>{"obj", "stl"}));
    EXPECT_EQ(g_Dialogs[0].DefaultExtension, "obj");
    EXPECT_EQ(pelmtest::ReadFile(Root + "/sub/one.obj"), "1");
    EXPECT_FALSE(Exists(Root + "/sub/two.stl")) << "one file only";

    // The chosen file only names the folder to copy: two.stl comes along although one.obj was
    // picked. As the node is a file, the copies land in the folder that contains it, here Root.
    EXPECT_TRUE(BMG.AddExFolder(I(Node("top.obj"))));
    EXPECT_EQ(pelmtest::ReadFile(Root + "/one.obj"), "1") << "beside the file: the whole folder";
    EXPECT_EQ(pelmtest::ReadFile(Root + "/two.stl"), "2");

    g_Chosen = nullptr;
    EXPECT_FALSE(BMG.AddSubObject(I(Node("sub")))) << "cancelled";
    EXPECT_FALSE(BMG.AddExFolder(I(Node("sub"))));
}

// A fake desktop opener first on PATH writes the count of its arguments and each argument on
// its own line.
class OpenerTest : public ButtonManagerTest {
protected:
    void SetUp() override {
        ButtonManagerTest::SetUp();
        const std::string Bin = Tmp.File("bin");
        ASSERT_EQ(mkdir(Bin.c_str(), 0755), 0);
        Log = Tmp.File("opened.txt");
        const std::string Script = Bin + "/xdg-open";
        // The count comes first so that a name split at a blank shows up as 2 instead of 1. The
        // log is appended to, so an unexpected second launch would also be visible.
        ASSERT_TRUE(pelmtest::WriteFile(Script, "#!/bin/sh\n{ echo \"$#\"; for a in \"$@\"; do echo \"$a\"; done; } >> \"" +
                                                    Log + "\"\n"));
        ASSERT_EQ(chmod(Script.c_str(), 0755), 0);
        const char *Old = std::getenv("PATH");
        // The folder goes in front, so this script is found before any installed opener; the old
        // path stays behind it because the script still needs the usual tools.
        setenv("PATH", (Bin + ":" + (Old != nullptr ? Old : "/usr/bin:/bin")).c_str(), 1);
    }
    // The opener's record since the last call.
    std::string Opened() {
        const std::string r = pelmtest::ReadFile(Log);
        unlink(Log.c_str());
        return r;
    }
    pelmtest::TempDir Tmp;
    pelmtest::EnvGuard Path{"PATH"};
    std::string Log;
};

TEST_F(OpenerTest, NamesReachTheOpenerAsOneArgument) {
    _str StrClass;
    const std::string Folder = Tmp.File("a folder; with \"quotes\"");
    ASSERT_EQ(mkdir(Folder.c_str(), 0755), 0);
    // Each name breaks a different form of quoting: a blank splits words, a semicolon ends a
    // command, either quote closes a string, and $(x) would be run by a shell.
    const char *Names[] = {"with blank.obj", "semi;colon.obj", "quote\"d.obj", "it's.obj", "-dash.obj", "$(x).obj"};
    for (const char *Name : Names) {
        const std::string File = Folder + "/" + Name;
        ASSERT_TRUE(pelmtest::WriteFile(File, "x")) << Name;
        _str Value(File.c_str());
        EXPECT_FALSE(BMG.OpenFile(I(&StrClass), I(&Value), 0));
        // The log is read straight after the call, so this depends on the opener having finished
        // by the time OpenFile returns.
        EXPECT_EQ(Opened(), "1\n" + File + "\n") << Name;
        // The folder is the value up to and including its last slash, which is why a slash is
        // expected at the end.
        BMG.OpenFolder(I(&StrClass), I(&Value), 0);
        EXPECT_EQ(Opened(), "1\n" + Folder + "/\n") << Name;
    }

    // A listing's backslash joins become slashes.
    std::string Joined = Folder + "\\with blank.obj";
    _str Value(Joined.c_str());
    BMG.OpenFile(I(&StrClass), I(&Value), 0);
    EXPECT_EQ(Opened(), "1\n" + Folder + "/with blank.obj\n");

    // A relative name starting with "-" is made absolute under the default folder; while the
    // file hub has none (a test run alone) it stays relative, behind "./".
    const std::string Relative = "-opener-test.obj";
    // Computed by the same function the expectation depends on, so the test works whether the
    // result is absolute or still relative.
    const std::string InDefault = comms::cIO::EnsureAbsolutePath(Relative.c_str()).ToCharPtr();
    ASSERT_TRUE(pelmtest::WriteFile(InDefault, "x"));
    Value.Assign(Relative.c_str());
    BMG.OpenFile(I(&StrClass), I(&Value), 0);
    const std::string Got = Opened();
    // Removed before the checks, as this file may lie outside the temporary folder and would
    // otherwise be left behind.
    unlink(InDefault.c_str());
    EXPECT_EQ(Got, "1\n" + std::string(InDefault[0] == '/' ? "" : "./") + InDefault + "\n");
    // Position 2 is the first character of the argument, after "1" and the line break.
    EXPECT_NE(Got.substr(2, 1), "-") << "never an option";

    struct Row {
        std::string Text;
        const char *Why;
    } Missing[] = {{"", "empty"}, {Folder + "/nothing.obj", "no such file"}, {"-x", "no such file, leading dash"}};
    for (const Row &r : Missing) {
        Value.Assign(r.Text.c_str());
        BMG.OpenFile(I(&StrClass), I(&Value), 0);
        EXPECT_EQ(Opened(), "") << r.Why;
    }
    Value.Assign((Tmp.File("no folder") + "/x.obj").c_str());
    BMG.OpenFolder(I(&StrClass), I(&Value), 0);
    EXPECT_EQ(Opened(), "") << "a folder that is not there";

    // The system open command would start an ".app" path as a program: a value never does.
    const std::string Program = Folder + "/run.app", Ran = Tmp.File("ran.txt");
    ASSERT_TRUE(pelmtest::WriteFile(Program, "#!/bin/sh\necho ran > \"" + Ran + "\"\n"));
    ASSERT_EQ(chmod(Program.c_str(), 0755), 0);
    Value.Assign(Program.c_str());
    BMG.OpenFile(I(&StrClass), I(&Value), 0);
    // A program started in the background could write its file after OpenFile returns; the 200 ms
    // give it time to do so, since the check below is for absence.
    usleep(200000);
    EXPECT_EQ(Opened(), "");
    EXPECT_NE(access(Ran.c_str(), F_OK), 0) << "the program ran";
}

} // namespace
