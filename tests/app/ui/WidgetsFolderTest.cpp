// Widget folders: the shift of the container's widgets on opening and closing, and a folder
// opened by its pop-up key.
#include "app/ui/BaseWidget.h"
#include "app/ui/WidgetsFolder.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace {

// A panel 200 high (resize limits 100..300) holding, from the top: a widget above the folder,
// the folder (y 10, caption 20 high) and a widget right below it. The folder holds one widget
// that reaches y 120 in the open layout, and a grip that folders leave alone.
struct Column {
    BaseWidget *Panel = new BaseWidget;
    BaseWidget *Above = new BaseWidget;
    WidgetsFolder *Folder = new WidgetsFolder;
    BaseWidget *Below = new BaseWidget;
    BaseWidget *Member = new BaseWidget;
    BaseWidget *Grip = new BaseWidget;

    Column() {
        Panel->Height = 200, Panel->MinHeight = 100, Panel->MaxHeight = 300;
        Above->Y = 0, Above->Height = 10;
        // The caption spans y 10 to 30, so Below touches its bottom edge and must still count as
        // below the folder.
        Folder->Y = 10, Folder->Width = 150, Folder->Height = 20;
        Below->Y = 30, Below->Height = 20;
        Member->Y = 60, Member->Height = 40;
        Member->Flags &= ~WidgetVisible;
        Grip->Y = 5, Grip->Height = 20;
        Grip->Flags2 |= WidgetAuxiliary;
        Panel->AddSubWidget(Above);
        Panel->AddSubWidget(Folder);
        Panel->AddSubWidget(Below);
        Folder->AddSubWidget(Member);
        Folder->AddSubWidget(Grip);
    }
    ~Column() { delete Panel; }
};

} // namespace

TEST(WidgetsFolder, OpeningShiftsTheColumnOnceAndClosingUndoesIt) {
    // Opening adds D = 120 - (20 - 4) = 104 pixels below the caption.
    struct Row {
        // Aggregate initialization keeps the arrays behind these lists alive as long as Rows; a
        // constructor taking the list would leave it dangling.
        std::initializer_list<bool> States;
        bool NoShift;
        // Open values are the closed ones plus D: 30 + 104 = 134, 20 + 104 = 124 and 200 + 104 =
        // 304. Small whole numbers are exact in float, so they can be compared for equality.
        float BelowY, FolderHeight, PanelHeight;
        const char *Why;
    } Rows[] = {
        {{true}, false, 134, 124, 304, "opened: the group and the widgets below move down by 104"},
        {{true, false}, false, 30, 20, 200, "closed again: both undone exactly"},
        {{true, true}, false, 134, 124, 304, "opening an open folder shifts nothing more"},
        {{false}, false, 30, 20, 200, "closing a closed folder changes nothing"},
        {{true}, true, 30, 124, 200, "NoShift: only the folder's own height changes"},
        {{true, false, true}, false, 134, 124, 304, "a second opening lands where the first did"},
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        // A fresh column per row, since shifts change the widgets in place and would carry into
        // the next row.
        Column c;
        c.Folder->NoShift = r.NoShift;
        for (bool s : r.States) {
            c.Folder->SetState(s);
        }
        const bool Open = *(r.States.end() - 1);
        EXPECT_EQ(c.Folder->Open, Open);
        EXPECT_EQ(c.Below->Y, r.BelowY);
        EXPECT_EQ(c.Folder->Height, r.FolderHeight);
        EXPECT_EQ(c.Panel->Height, r.PanelHeight);
        // Both limits start 100 away from the height and keep that distance: 204 and 404 when
        // opened, 100 and 300 with NoShift.
        EXPECT_EQ(c.Panel->MinHeight, r.PanelHeight - 100) << "the resize limits follow";
        EXPECT_EQ(c.Panel->MaxHeight, r.PanelHeight + 100);
        EXPECT_EQ(c.Above->Y, 0) << "widgets above the folder stay";
        // Opening moves the member by the caption height, 60 + 20 = 80, so its bottom lands on the
        // 120 used in D. This holds with NoShift too, and a repeated opening must not make it 100.
        EXPECT_EQ(c.Member->Y, Open ? 80 : 60) << "the group sits below the caption";
        EXPECT_EQ(c.Member->IsVisible(), Open);
        EXPECT_EQ(c.Grip->Y, 5) << "auxiliary children are not moved";
        EXPECT_TRUE(c.Grip->IsVisible()) << "nor hidden";
    }
}

TEST(WidgetsFolder, ContainerAndEmptyGroup) {
    Column c;
    BaseWidget *Other = new BaseWidget;
    Other->Height = 500;
    BaseWidget *Far = new BaseWidget;
    Far->Y = 40;
    Other->AddSubWidget(Far);
    // Folder stays a child of Panel, which tells the two apart: Far moves to 40 + 104 = 144 and
    // Other grows to 500 + 104 = 604.
    c.Folder->Container = Other;
    c.Folder->SetState(true);
    EXPECT_EQ(Far->Y, 144) << "the container's widgets move, not the parent's";
    EXPECT_EQ(Other->Height, 604);
    EXPECT_EQ(c.Below->Y, 30);
    // Other was never added to Panel, so Column's destructor, which deletes Panel alone, does not
    // cover it.
    delete Other;

    WidgetsFolder Empty;
    Empty.Height = 18;
    Empty.SetState(true);
    EXPECT_EQ(Empty.AreaHeight, 18) << "the caption height is taken from the height";
    EXPECT_EQ(Empty.Height, 18) << "an empty group adds nothing";
}

TEST(WidgetsFolder, ClickAndPopupKeyOpenIt) {
    Column c;
    EXPECT_TRUE(c.Folder->CallCallbacks(WM_LeftDown));
    EXPECT_TRUE(c.Folder->Open);
    // The same message closes an open folder, and returns true both times.
    EXPECT_TRUE(c.Folder->CallCallbacks(WM_LeftDown));
    EXPECT_FALSE(c.Folder->Open);

    BaseWidget *Receiver = new BaseWidget;
    Receiver->Init();
    Widgets::AddActiveWidget(Receiver);
    WidgetsFolder *Popup = new WidgetsFolder;
    Popup->Height = 20;
    Popup->AddSubWidget(new BaseWidget);
    Receiver->AddSubWidget(Popup);
    Popup->AssignPopup(Receiver, 'F', false, false, false);
    // CallCallbacks gets only the message, so the key travels through this global and must be set
    // before the call.
    Widgets::lastKey = 'F';
    EXPECT_TRUE(Receiver->CallCallbacks(WM_KeyDown));
    EXPECT_TRUE(Popup->Open) << "a folder opened by its key is open";
    EXPECT_EQ(Popup->PopupMode, 1);
    // Active widgets are global, so they are removed here to keep Receiver out of later tests.
    Widgets::RemoveAll();
    GlobalProcessWidgets();
}
