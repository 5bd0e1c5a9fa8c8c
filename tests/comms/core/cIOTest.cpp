#include "comms/core/cIO.h"

#include "comms/core/cCoreHooks.h"
#include "comms/core/cFile.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using comms::cFile;
using comms::cIO;
using comms::cList;
using comms::cStr;
using pelmtest::ReadFile;
using pelmtest::WriteFile;

namespace {

// The hub's default folder is fixed at its first use; every test of this process shares one
// temporary default folder, emptied before each test.
pelmtest::TempDir &DefaultDir() {
    static pelmtest::TempDir Dir;
    return Dir;
}
void UseTestDefaultFolder(cStr *Folder) { *Folder = DefaultDir().Path().c_str(); }
const bool s_HookInstalled = (comms::cMain_OnInitPath = &UseTestDefaultFolder, true);

std::vector<std::string> Warnings;
void CaptureLog(comms::cLogLevel Level, const char *Text) {
    if (Level == comms::cLogLevel::Warning) {
        Warnings.push_back(Text);
    }
}

std::vector<std::string> Names(const cList<cStr> &List) {
    std::vector<std::string> Out;
    for (const cStr &Each : List) {
        Out.push_back(Each.ToCharPtr());
    }
    return Out;
}

std::string Load(const char *Path) {
    cFile File;
    if (!cIO::LoadFile(Path, &File, false)) {
        return "<missing>";
    }
    return std::string(reinterpret_cast<const char *>(File.GetBytes()), static_cast<size_t>(File.GetSize()));
}

bool Save(const std::string &Path, const std::string &Bytes) {
    return cIO::SaveFile(Path.c_str(), Bytes.data(), Bytes.size(), false, false);
}

void Put(const std::string &Path, const std::string &Bytes) {
    fs::create_directories(fs::path(Path).parent_path());
    ASSERT_TRUE(WriteFile(Path, Bytes));
}

class HubTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(s_HookInstalled);
        ASSERT_EQ(std::string(cIO::GetDefaultSourceFolder().ToCharPtr()), DefaultDir().Path());
        for (const auto &Entry : fs::directory_iterator(D)) {
            fs::remove_all(Entry.path());
        }
        cIO::SetDefaultSourceWriteFolder(nullptr);
    }
    void TearDown() override {
        cIO::SetDefaultSourceWriteFolder(nullptr);
        comms::cCoreHooks::LogLine = SavedLog;
    }
    void UseWriteFolder() { cIO::SetDefaultSourceWriteFolder(W.Path().c_str()); }

    const std::string D = DefaultDir().Path();
    pelmtest::TempDir WDir;
    const pelmtest::TempDir &W = WDir;
    void (*SavedLog)(comms::cLogLevel, const char *) = comms::cCoreHooks::LogLine;
};

TEST_F(HubTest, WriteFolderShadowsTheDefaultFolder) {
    Put(D + "/Textures/x.png", "default");
    fs::create_directories(W.Path() + "/Textures");
    UseWriteFolder();

    ASSERT_TRUE(Save("Textures/x.png", "user"));
    EXPECT_EQ(ReadFile(W.Path() + "/Textures/x.png"), "user");
    EXPECT_EQ(ReadFile(D + "/Textures/x.png"), "default");
    EXPECT_EQ(Load("Textures/x.png"), "user");

    fs::remove(W.Path() + "/Textures/x.png");
    EXPECT_EQ(Load("Textures/x.png"), "default");

    // An absolute path under the default folder is redirected too; one outside is not.
    ASSERT_TRUE(Save(D + "\\Textures\\y.png", "abs"));
    EXPECT_EQ(ReadFile(W.Path() + "/Textures/y.png"), "abs");
    EXPECT_FALSE(fs::exists(D + "/Textures/y.png"));
    pelmtest::TempDir Elsewhere;
    ASSERT_TRUE(Save(Elsewhere.File("z.bin"), "z"));
    EXPECT_EQ(ReadFile(Elsewhere.File("z.bin")), "z");
}

TEST_F(HubTest, RedirectionNeedsAFolderBoundary) {
    EXPECT_FALSE(cIO::CheckReadPath((D + "/a").c_str())); // no write folder yet
    UseWriteFolder();
    const struct {
        std::string Path;
        bool Redirected;
    } Rows[] = {
        {D, true},
        {D + "/a/b", true},
        {D + "\\a", true},
        {"rel/file", true}, // relative paths are under the default folder
        {D + "x/f", false}, // a sibling whose name only starts like the default folder's
        {"/elsewhere/f", false},
    };
    for (const auto &r : Rows) {
        EXPECT_EQ(cIO::CheckReadPath(r.Path.c_str()), r.Redirected) << r.Path;
    }
    cStr Path((D + "/a\\b").c_str());
    ASSERT_TRUE(cIO::ReplaceReadPath(&Path));
    EXPECT_EQ(std::string(Path.ToCharPtr()), W.Path() + "/a/b");
}

TEST_F(HubTest, MergedListingNamesEachFileOnce) {
    Put(D + "/L/a.txt", "");
    Put(D + "/L/b.txt", "");
    fs::create_directories(D + "/L/sub");
    Put(W.Path() + "/L/B.TXT", ""); // the same file under another letter case
    Put(W.Path() + "/L/c.txt", "");
    fs::create_directories(W.Path() + "/L/sub2");
    UseWriteFolder();

    cList<cStr> List;
    cIO::SearchFiles("L", &List);
    std::vector<std::string> Got = Names(List);
    ASSERT_EQ(Got.size(), 3u);
    EXPECT_EQ(Got.back(), "L/c.txt"); // the write folder's own files come after
    std::sort(Got.begin(), Got.end());
    EXPECT_EQ(Got, (std::vector<std::string>{"L/a.txt", "L/b.txt", "L/c.txt"}));

    cIO::SearchFolders("L", &List);
    Got = Names(List);
    std::sort(Got.begin(), Got.end());
    EXPECT_EQ(Got, (std::vector<std::string>{"L/sub", "L/sub2"}));

    cIO::SearchFiles((D + "/L").c_str(), &List); // absolute folders give absolute paths
    ASSERT_EQ(List.Count(), 3);
    EXPECT_EQ(std::string(List[0].ToCharPtr()).rfind(D + "/L/", 0), 0u);

    cIO::SearchFiles("missing", &List);
    EXPECT_EQ(List.Count(), 0);
}

TEST_F(HubTest, RecursiveAndFilteredListing) {
    Put(D + "/R/a.PNG", "");
    Put(D + "/R/c.tga", "");
    Put(D + "/R/s/b.jpg", "");
    Put(D + "/R/s/t/d.png", "");
    cList<cStr> List;
    cIO::SearchFilesRecursive("R", &List);
    EXPECT_EQ(List.Count(), 4);
    cIO::SearchFilesRecursive("R", &List, "png,JPG");
    std::vector<std::string> Got = Names(List);
    std::sort(Got.begin(), Got.end());
    EXPECT_EQ(Got, (std::vector<std::string>{"R/a.PNG", "R/s/b.jpg", "R/s/t/d.png"}));
    for (const char *Nothing : {"", " ,, ;\t"}) {
        cIO::SearchFilesRecursive("R", &List, Nothing);
        EXPECT_EQ(List.Count(), 0) << '"' << Nothing << '"';
    }
}

TEST_F(HubTest, LookupAcceptsBackslashesAndWrongCase) {
    Put(D + "/Shaders/Basic.glsl", "basic");
    Put(D + "/Data/a.txt", "upper");
    Put(D + "/data/a.txt", "lower");
    Put(D + "/data/A.txt", "lower-A");

    EXPECT_EQ(Load("Shaders\\Basic.glsl"), "basic");
    EXPECT_EQ(Load("shaders\\basic.GLSL"), "basic");
    EXPECT_EQ(Load((D + "\\SHADERS\\basic.glsl").c_str()), "basic");
    // An exact match always wins over a folded one.
    EXPECT_EQ(Load("Data/a.txt"), "upper");
    EXPECT_EQ(Load("data/a.txt"), "lower");
    EXPECT_EQ(Load("data\\A.txt"), "lower-A");
    EXPECT_EQ(Load("Shaders/Missing.glsl"), "<missing>");
    // When the exact-case folder lacks the rest, another spelling of it that has it is used.
    Put(D + "/Tex/shipped.dds", "shipped");
    Put(D + "/tex/Sheet/ToolBar.tga", "sheet");
    EXPECT_EQ(Load("Tex/Sheet/ToolBar.tga"), "sheet");
    EXPECT_EQ(Load("TEX/sheet/toolbar.TGA"), "sheet");
    EXPECT_EQ(Load("Tex/shipped.dds"), "shipped");
    EXPECT_EQ(Load("Tex/Sheet/Other.tga"), "<missing>");

    cFile File;
    ASSERT_TRUE(cIO::LoadFile("shaders/BASIC.glsl", &File, false));
    EXPECT_EQ(std::string(File.GetName().ToCharPtr()), D + "/Shaders/Basic.glsl");

    // A save under the wrong case replaces the file that is there.
    ASSERT_TRUE(Save("SHADERS/basic.glsl", "new"));
    EXPECT_EQ(ReadFile(D + "/Shaders/Basic.glsl"), "new");
    EXPECT_FALSE(fs::exists(D + "/SHADERS"));
}

// Folder listings of the case-blind lookup are kept between lookups; every change to a
// folder's entries must show at the next lookup. The folders are left to settle first, so
// that their listings are kept at all.
TEST_F(HubTest, CaseBlindLookupSeesEveryChangeOfAFolder) {
    Put(D + "/Keep/Sub/File.txt", "first");
    Put(D + "/Keep/Other.txt", "other");
    sleep(4);
    const struct {
        const char *Why;
        std::function<void()> Change;
        const char *Path;
        std::string Expected;
    } Rows[] = {
        {"listed and kept", [] {}, "keep/sub/file.TXT", "first"},
        {"a file renamed to another case", [&] { fs::rename(D + "/Keep/Sub/File.txt", D + "/Keep/Sub/FILE.txt"); },
         "keep/sub/file.txt", "first"},
        {"a file removed", [&] { fs::remove(D + "/Keep/Sub/FILE.txt"); }, "keep/sub/file.txt", "<missing>"},
        {"a file added", [&] { Put(D + "/Keep/Sub/fiLe.txt", "added"); }, "Keep/Sub/FILE.txt", "added"},
        {"a folder renamed to another case", [&] { fs::rename(D + "/Keep/Sub", D + "/Keep/SUB"); },
         "keep/sub/file.txt", "added"},
        {"a folder replaced by another of the same name",
         [&] {
             fs::rename(D + "/Keep", D + "/Gone");
             Put(D + "/Keep/Other.TXT", "replaced");
         },
         "keep/other.txt", "replaced"},
    };
    for (const auto &Row : Rows) {
        Row.Change();
        EXPECT_EQ(Load(Row.Path), Row.Expected) << Row.Why;
    }
}

// Large files are read in parts; every byte lands where it belongs.
TEST_F(HubTest, LargeFilesLoadWhole) {
    for (const size_t Size : {size_t(16) << 20, (size_t(40) << 20) + 4095}) {
        std::string Bytes(Size, '\0');
        for (size_t i = 0; i < Size; i++) {
            Bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
        }
        Put(D + "/big.bin", Bytes);
        cFile File;
        ASSERT_TRUE(cIO::LoadFile("big.bin", &File, false)) << Size;
        ASSERT_EQ(static_cast<size_t>(File.GetSize()), Size);
        EXPECT_EQ(std::memcmp(File.GetBytes(), Bytes.data(), Size), 0) << Size;
    }
}

TEST_F(HubTest, LoadAndSaveEdgeCases) {
    comms::cCoreHooks::LogLine = &CaptureLog;
    Warnings.clear();
    cFile File;
    EXPECT_FALSE(cIO::LoadFile(nullptr, &File, true));
    EXPECT_FALSE(cIO::LoadFile("x", nullptr, true));
    EXPECT_TRUE(Warnings.empty());
    EXPECT_FALSE(cIO::LoadFile("missing.txt", &File, true));
    ASSERT_EQ(Warnings.size(), 1u);
    EXPECT_EQ(Warnings[0], "Can't load file \"missing.txt\"");
    EXPECT_FALSE(cIO::LoadFile("", &File, false)); // the default folder itself is no file

    EXPECT_FALSE(Save("dir/", "x"));
    EXPECT_FALSE(cIO::SaveFile("x", nullptr, 0, false, true));
    EXPECT_EQ(Warnings.size(), 1u);

    Put(D + "/empty.bin", "");
    ASSERT_TRUE(cIO::LoadFile("empty.bin", &File, false));
    EXPECT_EQ(File.GetSize(), 0);
    EXPECT_EQ(std::string(File.GetName().ToCharPtr()), D + "/empty.bin");

    ASSERT_TRUE(Save("log.txt", "one"));
    ASSERT_TRUE(cIO::SaveFile("log.txt", "two", 3, true, false));
    EXPECT_EQ(ReadFile(D + "/log.txt"), "onetwo");

    cFile Out;
    Out.Copy("mem", 3, (D + "/own-name.txt").c_str());
    Out.SetPosition(2);
    ASSERT_TRUE(cIO::SaveFile(nullptr, Out, false, false));
    EXPECT_EQ(ReadFile(D + "/own-name.txt"), "mem");
    cFile Empty;
    ASSERT_TRUE(cIO::SaveFile("zero.txt", Empty, false, false));
    EXPECT_TRUE(fs::exists(D + "/zero.txt"));

    EXPECT_EQ(std::string(cIO::EnsureAbsolutePath("HTTP://host\\x").ToCharPtr()), "HTTP://host\\x");
    EXPECT_EQ(std::string(cIO::EnsureAbsolutePath("a\\b").ToCharPtr()), D + "/a/b");
}

// Saving replaces a file only once the new bytes are safely on disk. Permission bits do not
// stop root, so the failures here are ones that hold for every user: a file-size limit that
// cuts the write short (the classic truncate-then-write would have destroyed the old file),
// a folder path that is a regular file, and a read-only folder seen by an unprivileged child
// process (skipped where the process cannot drop its privileges).
TEST_F(HubTest, FailedSaveLeavesTheOldFileIntact) {
    const std::string Old = "the old contents, 32 bytes long.";
    Put(D + "/keep/file.dat", Old);

    struct rlimit Saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &Saved), 0);
    struct rlimit Small = Saved;
    Small.rlim_cur = 64;
    void (*SavedSignal)(int) = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &Small), 0);
    const bool Saved1 = Save(D + "/keep/file.dat", std::string(4096, 'n'));
    setrlimit(RLIMIT_FSIZE, &Saved);
    signal(SIGXFSZ, SavedSignal);
    EXPECT_FALSE(Saved1);
    EXPECT_EQ(ReadFile(D + "/keep/file.dat"), Old);
    EXPECT_EQ(std::distance(fs::directory_iterator(D + "/keep"), fs::directory_iterator()), 1)
        << "the temporary file was not cleaned up";

    Put(D + "/plain", "x");
    EXPECT_FALSE(Save("plain/file.dat", "y"));
    EXPECT_FALSE(Save("no/such/folder/file.dat", "y"));

    // Read-only folder, written by an unprivileged user.
    fs::permissions(D, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(D + "/keep", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                     fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    const pid_t Child = fork();
    ASSERT_GE(Child, 0);
    if (Child == 0) {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) {
            _exit(77);
        }
        _exit(Save(D + "/keep/file.dat", "replaced") ? 1 : 0);
    }
    int Status = 0;
    waitpid(Child, &Status, 0);
    fs::permissions(D + "/keep", fs::perms::owner_all);
    fs::permissions(D, fs::perms::owner_all);
    ASSERT_TRUE(WIFEXITED(Status));
    if (WEXITSTATUS(Status) == 77) {
        GTEST_SKIP() << "cannot drop privileges here";
    }
    EXPECT_EQ(WEXITSTATUS(Status), 0) << "the save into a read-only folder reported success";
    EXPECT_EQ(ReadFile(D + "/keep/file.dat"), Old);
}

TEST_F(HubTest, CreatePathMakesFoldersInTheWriteFolder) {
    UseWriteFolder();
    ASSERT_TRUE(cIO::CreatePath("new/deeper/file.txt"));
    EXPECT_TRUE(fs::is_directory(W.Path() + "/new/deeper"));
    EXPECT_FALSE(fs::exists(W.Path() + "/new/deeper/file.txt"));
    EXPECT_FALSE(fs::exists(D + "/new"));
    ASSERT_TRUE(cIO::CreatePath("new/deeper/leaf"));
    EXPECT_TRUE(fs::is_directory(W.Path() + "/new/deeper/leaf"));

    cIO::SetDefaultSourceWriteFolder(nullptr);
    Put(D + "/afile", "x");
    EXPECT_FALSE(cIO::CreatePath("afile/sub/x.txt"));
    EXPECT_FALSE(cIO::CreatePath("afile"));
}

TEST_F(HubTest, RemovalTakesBothCopies) {
    Put(D + "/F/both.txt", "d");
    Put(W.Path() + "/F/both.txt", "w");
    Put(W.Path() + "/F/only.txt", "w");
    UseWriteFolder();
    EXPECT_TRUE(cIO::RemoveFile("F/only.txt"));
    EXPECT_TRUE(cIO::RemoveFile("F/both.txt"));
    EXPECT_FALSE(fs::exists(D + "/F/both.txt"));
    EXPECT_FALSE(fs::exists(W.Path() + "/F/both.txt"));
    EXPECT_FALSE(cIO::RemoveFile("F")); // a folder is not a file
    EXPECT_FALSE(cIO::RemoveFile("F/gone.txt"));

    Put(D + "/F/x.txt", "");
    Put(W.Path() + "/F/y.txt", "");
    EXPECT_FALSE(cIO::RemoveFolder("F", false));
    EXPECT_TRUE(fs::exists(D + "/F/x.txt"));
    EXPECT_TRUE(cIO::RemoveFolder("F", true));
    EXPECT_FALSE(fs::exists(D + "/F"));
    EXPECT_FALSE(fs::exists(W.Path() + "/F"));
}

TEST_F(HubTest, RemovingAFolderNeverFollowsLinks) {
    pelmtest::TempDir Other;
    Put(Other.File("keep.txt"), "precious");
    Put(Other.File("inner/deep.txt"), "precious");
    Put(D + "/Rm/f.txt", "");
    fs::create_directories(D + "/Rm/sub");
    fs::create_directory_symlink(Other.Path(), D + "/Rm/sub/link");
    fs::create_symlink(Other.File("keep.txt"), D + "/Rm/filelink");
    fs::create_directory_symlink(Other.Path(), D + "/TopLink");

    cList<cStr> List;
    cIO::SearchFolders("Rm/sub", &List);
    EXPECT_EQ(List.Count(), 0); // a link to a folder is no folder
    cIO::SearchFilesRecursive("Rm", &List);
    EXPECT_EQ(List.Count(), 3); // f.txt and the two links, nothing behind them

    EXPECT_FALSE(cIO::RemoveFolder("TopLink", true));
    EXPECT_TRUE(cIO::RemoveFolder("Rm", true));
    EXPECT_FALSE(fs::exists(D + "/Rm"));
    EXPECT_TRUE(fs::is_symlink(D + "/TopLink"));
    EXPECT_EQ(ReadFile(Other.File("keep.txt")), "precious");
    EXPECT_EQ(ReadFile(Other.File("inner/deep.txt")), "precious");
}

TEST_F(HubTest, Permissions) {
    Put(D + "/p.txt", "");
    fs::permissions(D + "/p.txt", fs::perms::owner_read);
    cIO::SetFolderPermissions("p.txt"); // not a folder: nothing
    EXPECT_EQ(fs::status(D + "/p.txt").permissions() & fs::perms::owner_write, fs::perms::none);
    cIO::SetFilePermissions("p.txt");
    EXPECT_NE(fs::status(D + "/p.txt").permissions() & fs::perms::owner_write, fs::perms::none);
    cIO::SetFilePermissions("missing.txt");
    EXPECT_FALSE(fs::exists(D + "/missing.txt"));
}

} // namespace

// A write folder inside the program's folder holds the redirected copies; a path already in
// it is where it belongs and is not redirected a second time.
TEST_F(HubTest, WriteFolderInsideTheDefaultFolderAppliesOnce) {
    const std::string Inner = D + "/wf";
    fs::create_directories(Inner + "/Temp");
    cIO::SetDefaultSourceWriteFolder(Inner.c_str());
    const std::string Dropped = Inner + "/Temp/dropped.tga";
    ASSERT_TRUE(Save(Dropped, "image"));
    EXPECT_EQ(ReadFile(Dropped), "image");
    EXPECT_FALSE(fs::exists(Inner + "/wf"));
    EXPECT_EQ(Load(Dropped.c_str()), "image");
    ASSERT_TRUE(cIO::CreatePath((Inner + "/Made/").c_str()));
    EXPECT_TRUE(fs::is_directory(Inner + "/Made"));
    EXPECT_FALSE(fs::exists(Inner + "/wf"));
    // Paths elsewhere under the default folder still go into the write folder.
    fs::create_directories(Inner + "/Textures");
    ASSERT_TRUE(Save("Textures/t.png", "t"));
    EXPECT_EQ(ReadFile(Inner + "/Textures/t.png"), "t");
    cStr Twice(Dropped.c_str());
    EXPECT_FALSE(cIO::ReplaceReadPath(&Twice));
    EXPECT_EQ(std::string(Twice.ToCharPtr()), Dropped);
}

// Loads open only regular files, and never wait on the open: a FIFO would hang the program
// until something writes to it, a device such as /dev/zero never ends.
TEST_F(HubTest, LoadsRefuseSpecialFilesWithoutWaiting) {
    const std::string Fifo = D + "/pipe.bin";
    ASSERT_TRUE(pelmtest::MakeFifo(Fifo));
    static std::string s_Got;
    EXPECT_TRUE(pelmtest::FinishesWithoutAWriter(
        Fifo, [](void *Path) { s_Got = Load(static_cast<std::string *>(Path)->c_str()); }, (void *)&Fifo));
    EXPECT_EQ(s_Got, "<missing>");
    EXPECT_EQ(Load("/dev/zero"), "<missing>");
    EXPECT_EQ(Load(D.c_str()), "<missing>");

    // An archive source that is a FIFO is refused the same way.
    const std::string Zip = D + "/pipe.zip";
    ASSERT_TRUE(pelmtest::MakeFifo(Zip));
    EXPECT_TRUE(pelmtest::FinishesWithoutAWriter(
        Zip, [](void *Path) { cIO::AddSourceZip(static_cast<std::string *>(Path)->c_str()); }, (void *)&Zip));

    // The shared opener answers -1 for anything but a regular file, and the size otherwise.
    uint64_t Size = 1;
    EXPECT_EQ(cIO::OpenRegularFile(Fifo.c_str(), &Size), -1);
    EXPECT_EQ(Size, 0u);
    EXPECT_EQ(cIO::OpenRegularFile("/dev/null", nullptr), -1);
    EXPECT_EQ(cIO::OpenRegularFile(D.c_str(), nullptr), -1);
    EXPECT_EQ(cIO::OpenRegularFile(nullptr, nullptr), -1);
    Put(D + "/plain.bin", "12345");
    const int Fd = cIO::OpenRegularFile((D + "/plain.bin").c_str(), &Size);
    ASSERT_GE(Fd, 0);
    EXPECT_EQ(Size, 5u);
    char Byte = 0;
    EXPECT_EQ(read(Fd, &Byte, 1), 1);
    close(Fd);
}

// The paths the hub hands to streams of other layers: reads prefer the write-folder copy and
// find names in another letter case; writes go to the write folder and get their folders.
TEST_F(HubTest, ResolvedReadAndWritePaths) {
    Put(D + "/Data/Read.txt", "default");
    EXPECT_EQ(std::string(cIO::ResolveReadPath("data\\read.TXT").ToCharPtr()), D + "/Data/Read.txt");
    UseWriteFolder();
    EXPECT_EQ(std::string(cIO::ResolveReadPath("Data/Read.txt").ToCharPtr()), D + "/Data/Read.txt");
    Put(W.Path() + "/Data/Read.txt", "user");
    EXPECT_EQ(std::string(cIO::ResolveReadPath("Data/Read.txt").ToCharPtr()), W.Path() + "/Data/Read.txt");
    const cStr Target = cIO::ResolveWritePath("New\\Sub\\file.bin", true);
    EXPECT_EQ(std::string(Target.ToCharPtr()), W.Path() + "/New/Sub/file.bin");
    EXPECT_TRUE(fs::is_directory(W.Path() + "/New/Sub"));
    EXPECT_FALSE(fs::exists(D + "/New"));
}
