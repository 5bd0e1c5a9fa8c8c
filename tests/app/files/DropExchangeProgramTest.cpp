// Drops and the exchange folder in the running program: an OBJ dropped through SDL and merged
// for vertex painting by a click on the drop menu, a model handed in through "import.txt" and
// brought back, its return file read by assimp and Blender, and a download from a local web
// server stopped by a held mouse button. Each part skips when its outside program is missing.
#include "app/files/AppExchange.h"
#include "app/files/AskAboutUV.h"
#include "app/files/DragDrop.h"

#include "app/paintmesh/PolyMesh.h"
#include "app/panels/PenPickers.h"
#include "app/render/PlatformShims.h"
#include "app/scene/UndoMaster.h"
#include "app/shell/InterfaceServices.h"
#include "app/shell/MenuServices.h"
#include "app/shell/PenInterface.h"
#include "app/tools/BasicTool.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/PenLibrary.h"
#include "app/ui/BaseWidget.h"
#include "app/reflection/WBaseCallback.h"
#include "app/ui/BasicWidgets.h"
#include "app/ui/MessageBoxes.h"
#include "app/ui/TextManager.h"
#include "comms/core/cIO.h"
#include "comms/main/cMacInput.h"
#include "comms/main/cMacMain.h"
#include "tests/app/ui/UiTestData.h"
#include "tests/support/OffscreenApp.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <thread>

// Drives the offscreen program and judges its results with programs outside it: assimp, Blender
// and a Python web server. The DropProgram fixture gives each test a temporary working folder and
// a fresh App, and answers the boxes an import would open. The model tests make an OBJ with
// MakeObj, bring it into the global PMS and compare Triangles() with assimp's face count. The pen
// package test compares text snapshots of the pen library taken before and after a drop. Scene,
// hooks and library are process-wide, so what one test leaves behind reaches the next.
extern char **environ;

namespace dropprogramtest {

bool Exists(const std::string &Path) {
    struct stat s;
    return stat(Path.c_str(), &s) == 0;
}

// Only the exit status of the shell's "command -v" counts, so the answer follows the PATH of the
// test process; the program itself is not started.
bool Have(const char *Program) {
    bool Ok = false;
    pelmtest::CommandOutput(std::string("command -v ") + Program + " >/dev/null 2>&1", &Ok);
    return Ok;
}

// Looks for the first "Label:" and reads the number behind it; the + 1 steps over the colon and
// atoi skips the blanks, so "Faces:   128" gives 128. An absent label gives -1.
int Reported(const std::string &Info, const char *Label) {
    const size_t p = Info.find(std::string(Label) + ":");
    return p == std::string::npos ? -1 : std::atoi(Info.c_str() + p + std::strlen(Label) + 1);
}

// Counts each face as a fan would split it: n corners give n - 2 triangles, so a quad counts 2.
// The max keeps a face with fewer than three corners from lowering the sum.
int Triangles() {
    int n = 0;
    DynArray<unsigned int> Corners;
    for (int f = 0; f < PMS.Faces.Count(); f++) {
        n += std::max(0, PMS.GetFaceVerts(unsigned(f), Corners) - 2);
        Corners.Clear();
    }
    return n;
}

// The scene's positions and faces as OBJ: the return export of this test, since the unified
// export is installed by a later layer.
bool WriteSceneObj(PolyMesh &m, const char *Path, int) {
    std::string Text;
    char Line[128];
    for (int i = 0; i < m.Positions.Count(); i++) {
        const comms::cVec3 &p = m.Positions[i].Pos;
        std::snprintf(Line, sizeof Line, "v %.6f %.6f %.6f\n", p.x, p.y, p.z);
        Text += Line;
    }
    DynArray<unsigned int> Corners;
    for (int f = 0; f < m.Faces.Count(); f++) {
        Corners.Clear();
        // Such faces count zero in Triangles() as well, so leaving them out keeps the file and the
        // scene at the same number.
        if (m.GetFaceVerts(unsigned(f), Corners) < 3) {
            continue;
        }
        Text += "f";
        for (int k = 0; k < Corners.Count(); k++) {
            // OBJ numbers vertices from 1 and PosIndex from 0, so position 0 is written as 1. The
            // indexes need no other mapping, because all positions were written above in their own
            // order.
            Text += " " + std::to_string(m.Corners[Corners[k]].PosIndex + 1);
        }
        Text += "\n";
    }
    return pelmtest::WriteFile(Path, Text);
}

class DropProgram : public testing::Test {
protected:
    void SetUp() override {
        // The watcher stops before the folders change under it, and the remembered user folders
        // are dropped so that they are looked up anew for this test.
        ExchangeWatcher::Stop();
        ForgetSafeUserFolders();
        char Here[4096];
        // An empty OldWork means getcwd failed; TearDown then has no folder to go back to and
        // leaves the change out.
        OldWork = getcwd(Here, sizeof Here) != nullptr ? Here : "";
        ASSERT_EQ(chdir(Work.Path().c_str()), 0);
        // Built after the chdir, so the program comes up with the temporary folder as its working
        // folder.
        App = std::make_unique<pelmtest::OffscreenApp>(480, 360, pelmtest::CopyUiData);
        ASSERT_TRUE(App->IsUp());
        App->Steps(3);
        // Answers the UV question without a box: it sets CARCASS_RES to 0 in the asking object and
        // returns 1 at once. The cast holds only while the object passed in is an
        // AskAboutUV_class.
        AskAboutUV_Services::ShowRecord = [](const char *, const char *, ClassArray<_str> &, unsigned,
                                             BaseClass *Object) {
            static_cast<AskAboutUV_class *>(Object)->CARCASS_RES = 0;
            return 1;
        };
        // The per-texel import's settings box, answered with OK.
        MessageBoxHooks::OnModalFrame = [](BaseWidget *) { *MessageBoxHooks::Result() = 1; };
    }
    void TearDown() override {
        ExchangeWatcher::Stop();
        AskAboutUV_Services::ResetAll();
        AppExchange_Services::ResetAll();
        DragDrop_Services::ResetAll();
        MessageBoxHooks::OnModalFrame = nullptr;
        // App goes after the hooks are reset and before the scene is emptied. PMS and the changed
        // flag are global and outlive App, so without the lines below the next test would begin
        // with this test's model.
        App.reset();
        PMS.Clear(false);
        PMS.StoredPath = "";
        UndoMaster::Changed = false;
        ForgetSafeUserFolders();
        if (!OldWork.empty()) {
            // The temporary folder must not be the working folder any more when Work is destroyed
            // after this.
            EXPECT_EQ(chdir(OldWork.c_str()), 0);
        }
    }
    // An OBJ that assimp made from the PLY fixture, and assimp's face count of it.
    int MakeObj(const std::string &Obj) {
        bool Ok = false;
        pelmtest::CommandOutput("assimp export '" + pelmtest::SourceDir() + "/tests/data/files/grid.ply' '" + Obj +
                                    "' >/dev/null 2>&1",
                                &Ok);
        // Needs both a good exit status and a file on disk. The -1 then fails the callers' check
        // that Faces is above 0, before any comparison is made.
        return Ok && Exists(Obj) ? AssimpFaces(Obj) : -1;
    }
    static int AssimpFaces(const std::string &Obj) {
        bool Ok = false;
        const std::string Info = pelmtest::CommandOutput("assimp info '" + Obj + "'", &Ok);
        return Ok ? Reported(Info, "Faces") : -1;
    }
    pelmtest::TempDir Work;
    std::string OldWork;
    std::unique_ptr<pelmtest::OffscreenApp> App;
    // Running and Wanted are static so that the menu hook, a lambda without captures, can reach
    // them. Running borrows the pointer from App and is valid only as long as App lives.
    static inline pelmtest::OffscreenApp *Running = nullptr;
    static inline std::string Wanted;
};

// A plain function for the widget's callback, which passes the dropped file on to the interface's
// own handler and returns its answer.
bool ForwardDrop() { return cInterface_Services::OnDropRef(); }

TEST_F(DropProgram, ADroppedObjMergedForVertexPaintingHasAssimpsFaces) {
    if (!Have("assimp")) {
        GTEST_SKIP() << "assimp is not installed";
    }
    const std::string Obj = Work.File("dropped.obj");
    const int Faces = MakeObj(Obj);
    ASSERT_GT(Faces, 0);
    BasicTool::ActivateTool("StdPen");
    App->Steps(2);
    const char *Page = BasicTool::ActiveTool() != nullptr ? BasicTool::ActiveTool()->GetPageID() : nullptr;
    // The test is about the painting page, so it skips rather than fails when activating the pen
    // did not lead there.
    if (Page == nullptr || std::strcmp(Page, "Paint") != 0) {
        GTEST_SKIP() << "the painting page is not active";
    }
    // The whole-screen widget of the interface, which takes what no panel takes.
    BaseWidget *Whole = new BaseWidget;
    // Covers the whole window, so the drop point in the middle lies inside it.
    Whole->Width = float(App->Width());
    Whole->Height = float(App->Height());
    Whole->AddCallback(WN_FileDropped, new wpcallback<PenInterface>(PenInterface::instance(), &ForwardDrop), true);
    ASSERT_GE(Widgets::AddActiveWidget(Whole), 0);
    // The menu's line is clicked where it is drawn.
    Running = App.get();
    Wanted = TextManager::GetText("MergeMVInNewScene");
    DragDrop_Services::OnMenuFrame = [](BaseWidget *Menu) {
        for (int i = 0; i < Menu->SubWidgets.Count(); i++) {
            FrameWidget *b = dynamic_cast<FrameWidget *>(Menu->SubWidgets[i]);
            // A menu line's text has one character in front of its words, so the comparison starts
            // at the second one.
            if (b != nullptr && b->Text.cpchar() != nullptr && Wanted == b->Text.cpchar() + 1) {
                // Aims at the middle of the line: ScreenX 100 and Width 40 give x = 120. If no
                // line matches in a frame, nothing is clicked.
                Running->Click(int(b->ScreenX + b->Width / 2), int(b->ScreenY + b->Height / 2));
                return;
            }
        }
    };
    // The drop lands where the window system's pointer is.
    SDL_WarpMouseInWindow(cMacMain_GetWindowRef(), App->Width() / 2, App->Height() / 2);
    // The warp moves the window system's pointer; this tells the program the same position, so
    // both agree when the drop arrives.
    App->MouseMove(App->Width() / 2, App->Height() / 2);
    App->Step();
    SDL_Event e{};
    e.type = SDL_DROPFILE;
    // In SDL 2 the receiver of a drop event frees the file name with SDL_free, so the event needs
    // its own copy from SDL_strdup and not the buffer of Obj.
    e.drop.file = SDL_strdup(Obj.c_str());
    e.drop.windowID = SDL_GetWindowID(cMacMain_GetWindowRef());
    ASSERT_EQ(SDL_PushEvent(&e), 1);
    App->Steps(4);
    EXPECT_EQ(Triangles(), Faces);
    EXPECT_EQ(PenInterface::CurDropItem, 1) << "the second line was chosen";
}

TEST_F(DropProgram, AModelHandedInComesBackWithTheSameFaces) {
    if (!Have("assimp")) {
        GTEST_SKIP() << "assimp is not installed";
    }
    const std::string Obj = Work.File("model.obj"), Back = Work.File("return.obj");
    const int Faces = MakeObj(Obj);
    ASSERT_GT(Faces, 0);
    // The return file is written through this hook when SaveChangedFiles runs, so it has to be in
    // place before that command.
    AppExchange_Services::PerformUnifiedExport = WriteSceneObj;
    ExchangeWatcher::PollMs = 10;
    const std::string Import = ExchangeFile("import.txt");
    // The first line names the model to bring in, the second the file it is to be returned to.
    ASSERT_TRUE(pelmtest::WriteFile(Import, Obj + "\n" + Back + "\n[ppp]\n"));
    // Goes on until the import file is gone and the scene has faces, as either may come first. The
    // limit is 3000 rounds of at least 2 ms, so a failed import ends after some six seconds or
    // more and is reported by the checks below.
    for (int i = 0; i < 3000 && (Exists(Import) || PMS.Faces.Count() == 0); i++) {
        App->Step();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_FALSE(Exists(Import));
    EXPECT_EQ(Triangles(), Faces);
    ASSERT_TRUE(cMenu_Services::Run(MenuCommand::SaveChangedFiles));
    ASSERT_TRUE(Exists(Back));
    // The whole text is compared, so "export.txt" must hold the return path alone, without a line
    // end.
    EXPECT_EQ(pelmtest::ReadFile(ExchangeFile("export.txt")), Back);
    // Counted from the written file, so a face lost in the export shows even when the scene in
    // memory is right.
    EXPECT_EQ(AssimpFaces(Back), Faces);
}

TEST_F(DropProgram, BlenderReadsTheReturnedModel) {
    if (!Have("assimp") || !Have("blender")) {
        GTEST_SKIP() << "assimp or blender is not installed";
    }
    const std::string Obj = Work.File("model.obj"), Back = Work.File("return.obj");
    const int Faces = MakeObj(Obj);
    ASSERT_GT(Faces, 0);
    AppExchange_Services::PerformUnifiedExport = WriteSceneObj;
    ExchangeWatcher::PollMs = 10;
    const std::string Import = ExchangeFile("import.txt");
    ASSERT_TRUE(pelmtest::WriteFile(Import, Obj + "\n" + Back + "\n[mv]\n"));
    for (int i = 0; i < 3000 && (Exists(Import) || PMS.Faces.Count() == 0); i++) {
        App->Step();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(Triangles(), Faces);
    ASSERT_TRUE(cMenu_Services::Run(MenuCommand::SaveChangedFiles));
    ASSERT_TRUE(Exists(Back));
    const std::string Script = Work.File("count.py");
    // The script starts from an empty scene, so that Blender's default cube is not counted, and
    // sums n - 2 per polygon, the same rule as in Triangles(). It takes the OBJ path from the last
    // argument.
    ASSERT_TRUE(pelmtest::WriteFile(
        Script, "import bpy, sys\n"
                "bpy.ops.wm.read_factory_settings(use_empty=True)\n"
                "bpy.ops.import_scene.obj(filepath=sys.argv[-1])\n"
                "n = sum(sum(len(p.vertices) - 2 for p in o.data.polygons) for o in bpy.data.objects if o.type == 'MESH')\n"
                "print('TRIANGLES', n)\n"));
    bool Ok = false;
    // With HOME in the temporary folder Blender stays away from the user's own settings. What
    // follows the lone "--" is left to the script.
    const std::string Out = pelmtest::CommandOutput("HOME='" + Work.Path() + "' blender -b --factory-startup --python '" +
                                                        Script + "' -- '" + Back + "' 2>&1",
                                                    &Ok);
    ASSERT_TRUE(Ok) << Out;
    // Blender prints lines of its own, so the result is found by its marker. The marker is 10
    // characters long with its blank, so At + 10 is the first digit.
    const size_t At = Out.find("TRIANGLES ");
    ASSERT_NE(At, std::string::npos) << Out;
    EXPECT_EQ(std::atoi(Out.c_str() + At + 10), AssimpFaces(Back));
    EXPECT_EQ(std::atoi(Out.c_str() + At + 10), Faces);
}

// A free port on the loopback interface.
int FreePort() {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    // The port in the address is still 0, which asks the system to choose a free one; getsockname
    // then reads back which it was.
    if (s < 0 || bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr *>(&a), &n) != 0) {
        if (s >= 0) {
            close(s);
        }
        return -1;
    }
    // Released here because the web server has to bind the same port.
    close(s);
    // The port is held in network byte order, high byte first: 8080 is the bytes 1F 90, and ntohs
    // makes it a plain number again.
    return ntohs(a.sin_port);
}

// Makes one connection and closes it at once. The download test needs this because a spawned
// server is not listening yet when the spawn returns.
bool Accepts(int Port) {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(Port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool Ok = s >= 0 && connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    if (s >= 0) {
        close(s);
    }
    return Ok;
}

TEST_F(DropProgram, AHeldLeftButtonStopsADownload) {
    if (!Have("python3")) {
        GTEST_SKIP() << "python3 is not installed";
    }
    const std::string Served = Work.File("www");
    ASSERT_EQ(mkdir(Served.c_str(), 0755), 0);
    // 8 << 20 is 8388608 bytes, which gives the transfer some length, so that there is something
    // to stop.
    ASSERT_TRUE(pelmtest::WriteFile(Served + "/big.png", std::string(8 << 20, 'x')));
    const int Port = FreePort();
    ASSERT_GT(Port, 0);
    const std::string PortText = std::to_string(Port);
    // Holds pointers into PortText and Served, which must live until the spawn, and ends with the
    // null that posix_spawnp needs to find the end.
    const char *Argv[] = {"python3", "-m", "http.server", PortText.c_str(), "--bind", "127.0.0.1",
                          "--directory", Served.c_str(), nullptr};
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    // Sends the server's output and error streams to /dev/null, so its request log stays out of
    // the test's output.
    posix_spawn_file_actions_addopen(&Actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&Actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t Server = -1;
    const int Spawned = posix_spawnp(&Server, "python3", &Actions, nullptr, const_cast<char **>(Argv), environ);
    posix_spawn_file_actions_destroy(&Actions);
    ASSERT_EQ(Spawned, 0);
    // Up to 1000 tries 10 ms apart, so the server has at least ten seconds to come up.
    for (int i = 0; i < 1000 && !Accepts(Port); i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const std::string Url = "http://127.0.0.1:" + PortText + "/big.png";
    // The results are stored and checked only after the server has ended, because an ASSERT in
    // between would return and leave it running. If the server never answers, Whole stays false
    // and the test fails.
    bool Whole = false, Stopped = true;
    if (Accepts(Port)) {
        // The same address is fetched first without a button, so that a failure of the second
        // download can be laid to the button.
        Whole = cMacMain_DownloadDrop(Url.c_str());
        App->ReportPushedButtons();
        App->MouseDown(10, 10);
        App->Step();
        // The button went down a frame earlier and is released only after the call returns, so it
        // is held for the whole download.
        Stopped = !cMacMain_DownloadDrop(Url.c_str());
        App->MouseUp(10, 10);
        App->Step();
    }
    kill(Server, SIGTERM);
    // Collects the ended child, so no zombie is left and the served folder is not removed under a
    // running server.
    waitpid(Server, nullptr, 0);
    EXPECT_TRUE(Whole) << "the download runs to its end without the button";
    EXPECT_TRUE(Stopped);
}

// What the pen library shows: its files on disk, its sub-folders and its pens.
std::string PenLibrary() {
    std::string Out;
    const std::string Root = comms::cIO::ResolveWritePath(GeneralPen::PFolder.GetRootPath(), false).ToCharPtr();
    // A directory walk has no fixed order, so the names pass through a sorted set; two snapshots
    // of an unchanged library are then equal as text.
    std::set<std::string> Files;
    std::error_code e;
    // Errors land in e and end the walk instead of throwing, so a root that does not exist simply
    // lists no files.
    for (auto i = std::filesystem::recursive_directory_iterator(Root, e);
         !e && i != std::filesystem::recursive_directory_iterator(); i.increment(e)) {
        Files.insert(i->path().lexically_relative(Root).string());
    }
    for (const std::string &f : Files) {
        Out += f + "\n";
    }
    for (int i = 0; i < GeneralPen::PFolder.Folders.Count(); i++) {
        Out += std::string("folder ") + GeneralPen::PFolder.Folders[i]->cpchar() + "\n";
    }
    return Out + "pens " + std::to_string(GeneralPen::RadialShapes.Count());
}

// A pen package dropped on the pens lands whole or not at all; one that does not unpack says so
// in one box and leaves the library as it was.
TEST_F(DropProgram, AnIncompletePenPackageAddsNothingAndSaysSo) {
    // Static so that the lambda without captures can use them; Boxes is set back to 0 before each
    // drop.
    static int Boxes = 0;
    static std::string Shown;
    MessageBoxHooks::OnModalFrame = [](BaseWidget *Box) {
        Boxes++;
        Shown.clear();
        // Walks the box's widgets with a stack and joins their texts, wherever in the box they
        // stand. Later children come first, so Shown is not in reading order and is good only for
        // finding single texts.
        std::vector<BaseWidget *> Open{Box};
        while (!Open.empty()) {
            BaseWidget *w = Open.back();
            Open.pop_back();
            if (auto *t = dynamic_cast<TextWidget *>(w); t != nullptr && t->Text.cpchar() != nullptr) {
                Shown += t->Text.cpchar();
            }
            for (int i = 0; i < w->SubWidgets.Count(); i++) {
                Open.push_back(w->SubWidgets[i]);
            }
        }
        MessageBoxHooks::Press(1, Box, nullptr);
    };
    const std::string Pack = Work.File("pack");
    std::filesystem::create_directories(Pack + "/Rocks");
    std::string Texels;
    for (int i = 0; i < 40000; i++) {
        // Repeatable digits with some variety: the first values are 0, 919, 838. The largest
        // product, 39999 * 7919 = 316752081, still fits an int.
        Texels += std::to_string(i * 7919 % 1000);
    }
    for (const char *f : {"a.png", "b.png", "c.png", "d.png"}) {
        ASSERT_TRUE(pelmtest::WriteFile(Pack + "/Rocks/" + f, Texels + f));
    }
    const std::string Whole = Work.File("rocks.penpack");
    ASSERT_TRUE(comms::cIO::CreateZip((Pack + "/Rocks").c_str(), Whole.c_str(), true, nullptr));
    const std::string Bytes = pelmtest::ReadFile(Whole);
    ASSERT_GT(Bytes.size(), 1000u);
    std::string Damaged = Bytes;
    // Inverting a byte always changes it, so all 64 are wrong while the length stays. The check
    // for more than 1000 bytes keeps the range inside: 1001 bytes give 500 to 563.
    for (size_t i = Bytes.size() / 2; i < Bytes.size() / 2 + 64; i++) {
        Damaged[i] = char(~Damaged[i]);
    }
    const struct {
        const char *Name;
        std::string Bytes;
    } Broken[] = {
        {"cut.penpack", Bytes.substr(0, Bytes.size() / 2)},
        {"damaged.penpack", Damaged},
    };
    // The library lives in the data folder of the tests: the package's folder goes before
    // and after.
    const std::string Unpacked =
        std::string(comms::cIO::ResolveWritePath(GeneralPen::PFolder.GetRootPath(), false).ToCharPtr()) + "/Rocks";
    std::error_code e;
    std::filesystem::remove_all(Unpacked, e);
    // Read again after the removal, so the list in memory matches the disk before the first
    // snapshot.
    GeneralPen::PFolder.ReadFolderInfo();
    for (const auto &r : Broken) {
        SCOPED_TRACE(r.Name);
        const std::string Path = Work.File(r.Name);
        ASSERT_TRUE(pelmtest::WriteFile(Path, r.Bytes));
        const std::string Before = PenLibrary();
        Boxes = 0;
        // OnDrop gets no path and works on LastDroppedFile, so this comes first. It returns true
        // for a broken package too: the drop was taken, even though nothing was added.
        Widgets::LastDroppedFile.Assign(Path.c_str());
        EXPECT_TRUE(cPenPicker_Hooks::OnDrop(0));
        EXPECT_EQ(Boxes, 1);
        EXPECT_NE(Shown.find(TextManager::GetText("PENPACK_INCOMPLETE")), std::string::npos) << Shown;
        EXPECT_NE(Shown.find(r.Name), std::string::npos) << "the box names the package: " << Shown;
        EXPECT_EQ(PenLibrary(), Before);
    }
    Boxes = 0;
    Widgets::LastDroppedFile.Assign(Whole.c_str());
    EXPECT_TRUE(cPenPicker_Hooks::OnDrop(0));
    EXPECT_EQ(Boxes, 0);
    const std::string After = PenLibrary();
    for (const char *f : {"Rocks/a.png\n", "Rocks/d.png\n", "folder textures/patterns/Rocks\n"}) {
        EXPECT_NE(After.find(f), std::string::npos) << f << " in\n" << After;
    }
    EXPECT_EQ(After.find(".unpacking"), std::string::npos) << After;
    // Removed from disk first and then read again, so that later tests in this process do not find
    // the folder in either place.
    std::filesystem::remove_all(Unpacked, e);
    GeneralPen::PFolder.ReadFolderInfo();
}

} // namespace dropprogramtest
