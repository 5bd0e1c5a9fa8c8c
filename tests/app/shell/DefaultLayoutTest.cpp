// The default page layouts in data/ToolsPresets ("page_0.xml" to "page_9.xml"): stored from
// the arranged interface of the running program (offscreen) and restored over a fresh one,
// where they dock the list windows and leave the free area to the view. With
// PELM_WRITE_GOLDEN set (run alone) the test writes the files from the arrangement instead.
#include "app/options/DocksLayout.h"
#include "app/render/PlatformShims.h"
#include "app/shell/PenInterface.h"
#include "app/tools/BasicTool.h"
#include "app/ui/DockSpace.h"
#include "comms/core/cIO.h"

#include "tests/app/shell/InterfaceFixture.h"
#include "tests/support/TestUtil.h"

#include <cstdio>
#include <cstdlib>
#include <string>

using namespace shelltest;

namespace {

using DefaultLayout = InterfaceApp;

DockableHeader *ListHeader(BaseWidget *w) {
    return w != nullptr ? dynamic_cast<DockableHeader *>(w->GetParentWidget()) : nullptr;
}

// The arrangement: the object and material lists as two tabs of one header and the
// materials window beside them, at the right of the main window. The root dock makes its
// filler for the free area when it draws with one header docked (Frame draws once).
void ArrangeListWindows(void (*Frame)()) {
    DockSpace *Dock = PenInterface::RootDock;
    Dock->InsertPanel(ListHeader(PenInterface::SubObjects), 3);
    Frame();
    DockableHeader *Lists = ListHeader(PenInterface::SubObjects);
    ASSERT_NE(Lists, nullptr);
    DockableHeader *Floating = ListHeader(PenInterface::Materials);
    ASSERT_NE(Floating, nullptr);
    MoveNamedChildren(Floating, Lists, true);
    Floating->Destroy();
    Lists->ActiveTab.Assign("SUBOBJECTS");
    Dock->InsertPanel(ListHeader(PenInterface::MtlsPalette), 3);
}

bool ListDocked(BaseWidget *w) {
    DockableHeader *h = ListHeader(w);
    return h != nullptr && h->CheckIfInDock();
}

} // namespace

TEST_F(DefaultLayout, PagesDockTheListWindowsAndLeaveTheView) {
    ASSERT_TRUE(Start(1024, 768));
    const std::string Data = pelmtest::SourceDir() + "/data/ToolsPresets/";
    if (std::getenv("PELM_WRITE_GOLDEN") != nullptr) {
        static pelmtest::OffscreenApp *Running = nullptr;
        Running = App.get();
        ArrangeListWindows([] { Running->Step(); });
        App->Step();
        for (int Page = 0; Page < 10; Page++) {
            BasicTool::CurrentPage = Page;
            ASSERT_TRUE(StoreLayout());
            char Name[32];
            std::snprintf(Name, sizeof Name, "Temp/page_%d.xml", Page);
            const std::string Path = GetSafeFolder(Name);
            const std::string Text =
                pelmtest::ReadFile(Path[0] == '/' ? Path : comms::cIO::ResolveWritePath(Path.c_str(), false).ToCharPtr());
            std::snprintf(Name, sizeof Name, "page_%d.xml", Page);
            ASSERT_TRUE(pelmtest::WriteFile(Data + Name, Text));
        }
        BasicTool::CurrentPage = 0;
        GTEST_SKIP() << "default page layouts written";
    }
    for (int Page = 0; Page < 10; Page++) {
        SCOPED_TRACE(Page);
        char Name[32];
        std::snprintf(Name, sizeof Name, "page_%d.xml", Page);
        RegisterDockLayoutClasses();
        DocksLayout L;
        ASSERT_TRUE(L.SafeReadFromFile((Data + Name).c_str()));
        ASSERT_NE(L.SubDocks.Count(), 0);
        L.RestoreDocks();
        App->Step();
        EXPECT_TRUE(ListDocked(PenInterface::SubObjects));
        EXPECT_TRUE(ListDocked(PenInterface::Materials));
        EXPECT_TRUE(ListDocked(PenInterface::MtlsPalette));
        EXPECT_EQ(ListHeader(PenInterface::SubObjects), ListHeader(PenInterface::Materials)) << "two tabs of one header";
        ASSERT_NE(DockSpace::EmptyDock, nullptr) << "the free area stays for the view";
        EXPECT_GT(DockSpace::EmptyDock->Width, 500);
    }
}
