// The file commands in the running program, with the dialogs answered by hook: an OBJ written
// by assimp from a PLY fixture is imported with the counts assimp reports, saved, cleared and
// reopened from the recent files with the same counts and pixels, saved incrementally and
// merged with a second file.
#include "app/files/AskAboutUV.h"
#include "app/files/FileCommands.h"

#include "app/options/AppOptions.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/scene/SceneFile.h"
#include "app/scene/UndoMaster.h"
#include "app/shell/PenInterface.h"
#include "app/ui/BaseWidget.h"
#include "app/ui/BasicWidgets.h"
#include "comms/core/cIO.h"
#include "tests/app/ui/UiTestData.h"
#include "tests/support/OffscreenApp.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace fileprogramtest {

// What both file dialogs answer. An empty string cancels them, so it must be set before each
// command that opens one.
std::string Chosen;

// True for anything stat can reach, folders included.
bool Exists(const std::string &Path) {
    struct stat s;
    return stat(Path.c_str(), &s) == 0;
}

// The number after "<Label>:" in assimp's report; -1 when missing.
int Reported(const std::string &Info, const char *Label) {
    // Takes the first match and reads the number right behind the colon. For "Faces: 12" atoi
    // skips the blank and stops after the digits, giving 12.
    const size_t p = Info.find(std::string(Label) + ":");
    return p == std::string::npos ? -1 : std::atoi(Info.c_str() + p + std::strlen(Label) + 1);
}

// Triangles of the scene's faces, as assimp counts a polygon mesh.
int Triangles() {
    int n = 0;
    DynArray<unsigned int> Corners;
    for (int f = 0; f < PMS.Faces.Count(); f++) {
        // A face with n corners splits into n - 2 triangles: 1 for a triangle, 2 for a quad. The
        // max keeps a face with fewer than two corners from lowering the sum.
        n += std::max(0, PMS.GetFaceVerts(unsigned(f), Corners) - 2);
        // Cleared after each face so that corners cannot pile up from one face to the next.
        Corners.Clear();
    }
    return n;
}

// Runs the whole program offscreen inside a scratch folder. The test talks to it through the menu
// commands, and the hooks answer wherever a person would have to choose something.
class FileProgram : public testing::Test {
protected:
    void SetUp() override {
        char Here[4096];
        // Stays empty when the current folder cannot be read, and TearDown then makes no attempt
        // to return there.
        OldWork = getcwd(Here, sizeof Here) != nullptr ? Here : "";
        // A failed ASSERT here skips the test body, but TearDown still runs, so it has to cope
        // with an App that was never made.
        ASSERT_EQ(chdir(Work.Path().c_str()), 0);
        App = std::make_unique<pelmtest::OffscreenApp>(320, 240, pelmtest::CopyUiData);
        ASSERT_TRUE(App->IsUp());
        App->Steps(3);
        // The hooks capture nothing and read Chosen when they are called, so a test can change the
        // answer between commands without setting them again.
        comms::cIO::s_LoadFileDialog = [](const char *, const comms::cList<comms::cStr> &, comms::cStr *Path,
                                          const char *, const char *) {
            *Path = Chosen.c_str();
            return !Chosen.empty();
        };
        comms::cIO::s_SaveFileDialog = [](const char *, const comms::cList<comms::cStr> &, comms::cStr *Path,
                                          const char *, const char *, const char *) {
            *Path = Chosen.c_str();
            return !Chosen.empty();
        };
        // The import's options: the base level, so the counts are those of the file.
        AskAboutUV_Services::ShowRecord = [](const char *, const char *, ClassArray<_str> &, unsigned,
                                             BaseClass *Object) {
            // The cast is unchecked and relies on this hook being called with an AskAboutUV_class
            // record only.
            static_cast<AskAboutUV_class *>(Object)->CARCASS_RES = 0;
            return 1;
        };
    }
    void TearDown() override {
        AskAboutUV_Services::ResetAll();
        // The program is shut down before the dialog hooks and the scene are put back. Returning
        // to the old folder comes last, so the process has left the scratch folder by the time it
        // is removed.
        App.reset();
        comms::cIO::s_LoadFileDialog = KeptLoad;
        comms::cIO::s_SaveFileDialog = KeptSave;
        PMS.Clear(false);
        UndoMaster::Changed = false;
        if (!OldWork.empty()) {
            EXPECT_EQ(chdir(OldWork.c_str()), 0);
        }
    }
    // The OBJ assimp writes from the PLY fixture, and its report of it.
    bool Export(const char *Ply, const std::string &Obj, std::string &Info) {
        bool Ok = false;
        pelmtest::CommandOutput("assimp export '" + pelmtest::SourceDir() + "/tests/data/files/" + Ply + "' '" + Obj + "'",
                                &Ok);
        // Both the exit status and the file are checked. Info is filled only once the OBJ exists,
        // so a caller must not use it after false.
        if (!Ok || !Exists(Obj)) {
            return false;
        }
        Info = pelmtest::CommandOutput("assimp info '" + Obj + "'", &Ok);
        return Ok;
    }
    // Every pixel of the last screenshot.
    std::vector<uint32_t> Pixels() {
        // Row by row from the top index, so pixel (x, y) sits at y * Width + x and two shots of
        // the same size can be compared by index.
        std::vector<uint32_t> Out;
        for (int y = 0; y < App->Height(); y++) {
            for (int x = 0; x < App->Width(); x++) {
                Out.push_back(App->Pixel(x, y));
            }
        }
        return Out;
    }
    // The largest gap in any one of the four bytes of any pixel, from 0 to 255. For 0x00102030
    // against 0x00102530 it is 5. Pictures of different sizes count as 255 at once.
    static int MaxDifference(const std::vector<uint32_t> &a, const std::vector<uint32_t> &b) {
        int d = a.size() == b.size() ? 0 : 255;
        for (size_t i = 0; i < a.size() && i < b.size(); i++) {
            for (int c = 0; c < 32; c += 8) {
                d = std::max(d, std::abs(int((a[i] >> c) & 0xFF) - int((b[i] >> c) & 0xFF)));
            }
        }
        return d;
    }
    pelmtest::TempDir Work;
    std::string OldWork;
    std::unique_ptr<pelmtest::OffscreenApp> App;
    // These initialisers run when the fixture is constructed, before SetUp replaces the hooks, so
    // they hold the program's own dialogs.
    decltype(comms::cIO::s_LoadFileDialog) KeptLoad = comms::cIO::s_LoadFileDialog;
    decltype(comms::cIO::s_SaveFileDialog) KeptSave = comms::cIO::s_SaveFileDialog;
};

TEST_F(FileProgram, ImportSaveClearReopenIncrementAndMerge) {
    const std::string Obj = Work.File("grid.obj");
    std::string Info;
    ASSERT_TRUE(Export("grid.ply", Obj, Info)) << "assimp could not convert the fixture";
    const int Faces = Reported(Info, "Faces"), Vertices = Reported(Info, "Vertices");
    // Without this a report lacking the label (-1) or an empty mesh (0) would leave the later
    // comparisons without meaning.
    ASSERT_GT(Faces, 0);

    // The empty scene is shot first, as the baseline that shows whether the import changed the
    // picture at all.
    ASSERT_TRUE(App->Shoot());
    const std::vector<uint32_t> Empty = Pixels();
    Chosen = Obj;
    PenInterface::OpenObj(0);
    App->Steps(3);
    EXPECT_EQ(Triangles(), Faces);
    EXPECT_EQ(PMS.Corners.Count(), Vertices);
    ASSERT_TRUE(App->Shoot());
    const std::vector<uint32_t> Before = Pixels();
    // One byte of one pixel differing by more than 20 is enough; the exact look is left open.
    EXPECT_GT(MaxDifference(Empty, Before), 20) << "the mesh is in the picture";

    Chosen = Work.File("x.pmb");
    ASSERT_TRUE(PenInterface::SaveMesh());
    ASSERT_TRUE(Exists(Chosen));
    PenInterface::ClearScene();
    App->Steps(2);
    EXPECT_EQ(PMS.Faces.Count(), 0);

    ASSERT_GT(AppOptions::RecentFiles.Count(), 0);
    TextWidget Item;
    // Takes the last entry of the recent files, where the scene just saved is expected.
    Item.Text.Assign(AppOptions::RecentFiles[AppOptions::RecentFiles.Count() - 1]->cpchar());
    BaseWidget *Was = BaseWidget::CurrentWidget;
    // OpenElement takes its file from the current widget, so a text line on the stack plays the
    // clicked menu entry. The old pointer has to come back at once, because Item is gone when the
    // test ends.
    BaseWidget::CurrentWidget = &Item;
    PenInterface::OpenElement();
    BaseWidget::CurrentWidget = Was;
    App->Steps(3);
    EXPECT_EQ(Triangles(), Faces);
    EXPECT_EQ(PMS.Corners.Count(), Vertices);
    ASSERT_TRUE(App->Shoot());
    // Up to 2 steps per byte are allowed, so tiny rendering differences do not fail a scene that
    // came back whole.
    EXPECT_LE(MaxDifference(Before, Pixels()), 2);

    // The first call counts on from x.pmb to x_001.pmb and the second from there to x_002.pmb, so
    // the scene's name must move along with each save.
    PenInterface::SaveMeshIncrementally();
    PenInterface::SaveMeshIncrementally();
    EXPECT_TRUE(Exists(Work.File("x_001.pmb")));
    EXPECT_TRUE(Exists(Work.File("x_002.pmb")));

    // A plain scene merges a second file as a reference mesh.
    const int Had = PMS.Faces.Count();
    const std::string Second = Work.File("second.obj");
    ASSERT_TRUE(Export("grid.ply", Second, Info));
    Chosen = Second;
    PenInterface::OpenRefObj(1);
    App->Steps(2);
    // The second file comes from the same fixture, so a merge that keeps the old faces gives
    // exactly twice the count. Replacing the scene would give the count once.
    EXPECT_EQ(PMS.Faces.Count(), 2 * Had);
}

} // namespace fileprogramtest
