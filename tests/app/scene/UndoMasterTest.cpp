// The undo store driven by a recording record kind: a "document" value that each step
// changes; a record holds the value to put back and, as the contract asks, replaying it first
// drops the value it replaces as the opposite record.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "app/core/BinStream.h"
#include "app/paintmesh/PaintMeshServices.h"
#include "app/render/PlatformShims.h"
#include "app/scene/UndoMaster.h"
#include "app/utils/MT_ChunksWriter.h"
#include "comms/core/cCoreHooks.h"
#include "tests/support/TestUtil.h"

namespace {

constexpr unsigned int Tag(const char (&s)[5]) {
    return unsigned(uint8_t(s[0])) << 24 | unsigned(uint8_t(s[1])) << 16 | unsigned(uint8_t(s[2])) << 8 | uint8_t(s[3]);
}
constexpr unsigned int Doc = Tag("TDOC");

int s_Value = 0;                 // the document
std::vector<std::string> s_Log;  // "u5" / "r5": a replay in undo / redo direction putting 5 back
bool s_FailNextWrite = false;    // the next record's file cannot be stored
int s_NestedUndo = 0;            // replays that call Undo from inside
unsigned s_ClaimedSize = 0;      // a size the next failing record claims (none when 0)
unsigned s_Padding = 0;          // bytes each step record carries after its value
int s_Boxes = 0;                 // message boxes shown

// A memory stream whose file can be made to fail, claiming a size it need not hold.
class Record : public MemoryBinStream {
public:
    bool WriteToFile(const char *Name) override {
        if (s_FailNextWrite) {
            s_FailNextWrite = false;
            s_ClaimedSize = 0;
            return false;
        }
        return MemoryBinStream::WriteToFile(Name);
    }
    unsigned int Size() override { return s_FailNextWrite && s_ClaimedSize != 0 ? s_ClaimedSize : MemoryBinStream::Size(); }
};

void Drop(int Value, unsigned Padding = 0) {
    Record r;
    r.WriteDWORD(Doc);
    r.WriteDWORD(unsigned(Value));
    if (Padding > 0) r.Write(std::string(Padding, 'p').data(), Padding);
    UndoMaster::SaveUndoInfo(r);
}

// A step: remember the old value, then change the document.
void Step(int NewValue) {
    Drop(s_Value, s_Padding);
    s_Value = NewValue;
}

class DocUndo : public BasicUndoMaker {
public:
    unsigned int GetMagic() override { return Doc; }
    void Undo(BinStream &In) override {
        const int Back = int(In.ReadDWORD());
        s_Log.push_back((UndoMaster::RedoMode ? "r" : "u") + std::to_string(Back));
        Drop(s_Value);
        s_Value = Back;
        if (s_NestedUndo > 0) {
            s_NestedUndo--;
            UndoMaster::Undo();
        }
    }
};

struct Deleted : BasicUndoMaker {
    bool *Flag;
    explicit Deleted(bool *f) : Flag(f) {}
    ~Deleted() override { *Flag = true; }
    unsigned int GetMagic() override { return Doc; }
};

// The step files present: number -> size.
std::map<int, int64_t> Files() {
    std::map<int, int64_t> Out;
    for (int n = 0; n < 10; n++) {
        const int64_t Size = GetFSize(UndoMaster::StepPath(n).ToCharPtr());
        if (Size > 0) Out[n] = Size;
    }
    return Out;
}

// Everything in the step folder, step files or not.
int FolderEntries() {
    int n = 0;
    if (DIR *d = opendir(UndoMaster::GetFolder().ToCharPtr())) {
        while (dirent *e = readdir(d)) n += std::string(e->d_name) != "." && std::string(e->d_name) != "..";
        closedir(d);
    }
    return n;
}

class UndoMasterTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // Every test program has its own per-user folder.
        static pelmtest::TempDir Home;
        cMain_WorkPath = Home.Path().c_str();
        // Steps go through the shared temporary file: one of our own, so that test programs
        // running side by side do not write into each other's.
        SetTempFileFolder(Home.Path().c_str());
        static bool Registered = false;
        if (!Registered) UndoMaster::RegisterUndoMaker(new DocUndo()), Registered = true;
    }
    void SetUp() override {
        UndoMaster_Services::ResetAll();
        UndoMaster::RemoveAllFromDisk();
        s_Value = 0;
        s_Log.clear();
        s_FailNextWrite = false;
        s_NestedUndo = 0;
        s_ClaimedSize = 0;
        s_Padding = 0;
        s_Boxes = 0;
        m_Box = comms::cCoreHooks::ShowMessageBox;
        comms::cCoreHooks::ShowMessageBox = [](const char *, const char *, int) { return s_Boxes++, 1; };
    }
    void TearDown() override {
        UndoMaster_Services::ResetAll();
        comms::cCoreHooks::ShowMessageBox = m_Box;
    }

    // The shared step folder, this process holding its lock, and the lock's path.
    static std::string SharedFolder() {
        UndoMaster::ResetFolder();
        return UndoMaster::GetFolder().ToCharPtr();
    }
    static std::string LockPath(const std::string &Shared) { return Shared.substr(0, Shared.size() - 1) + ".lock"; }

    // After each undo: the value put back, the level and the size counted.
    struct AfterUndo {
        int Value, Level;
        int64_t Size;
    };
    static void ExpectUndos(const std::vector<AfterUndo> &Rows) {
        for (size_t i = 0; i < Rows.size(); i++) {
            SCOPED_TRACE("undo " + std::to_string(i + 1));
            UndoMaster::Undo();
            EXPECT_EQ(s_Value, Rows[i].Value);
            EXPECT_EQ(UndoMaster::UndoLevel, Rows[i].Level);
            EXPECT_EQ(UndoMaster::UndoSize, Rows[i].Size);
        }
    }

private:
    int (*m_Box)(const char *, const char *, int) = nullptr;
};

TEST_F(UndoMasterTest, StepsUndoRedoAndTheFileLayout) {
    for (int v : {1, 2, 3}) Step(v);
    EXPECT_EQ(UndoMaster::UndoLevel, 3);
    EXPECT_TRUE(UndoMaster::SomeChanged());
    UndoMaster::Undo();
    UndoMaster::Undo();
    EXPECT_EQ(s_Value, 1);
    EXPECT_EQ(s_Log, (std::vector<std::string>{"u2", "u1"}));
    EXPECT_EQ(UndoMaster::UndoLevel, 1);
    // Files 0 and 1 undo (1 stale), 2 and 3 the redo records; all 8 bytes.
    EXPECT_EQ(Files(), (std::map<int, int64_t>{{0, 8}, {1, 8}, {2, 8}, {3, 8}}));
    EXPECT_EQ(UndoMaster::UndoSize, 8 + 8 + 8); // file 1 is not counted

    // A redo replays file 2, deletes it and refiles its opposite record below.
    UndoMaster::Redo();
    EXPECT_EQ(s_Value, 2);
    EXPECT_EQ(UndoMaster::UndoLevel, 2);
    EXPECT_EQ(Files(), (std::map<int, int64_t>{{0, 8}, {1, 8}, {3, 8}}));
    EXPECT_EQ(s_Log.back(), "r2");

    // A new step overwrites the slot at the level and removes every redo record.
    Step(7);
    EXPECT_EQ(UndoMaster::UndoLevel, 3);
    EXPECT_EQ(Files(), (std::map<int, int64_t>{{0, 8}, {1, 8}, {2, 8}}));
    UndoMaster::Redo(); // nothing above: the level stays
    EXPECT_EQ(UndoMaster::UndoLevel, 3);
    for (int i = 0; i < 3; i++) UndoMaster::Undo();
    EXPECT_EQ(s_Value, 0);
    UndoMaster::Undo(); // at level 0: nothing
    EXPECT_EQ(UndoMaster::UndoLevel, 0);
    EXPECT_EQ(s_Value, 0);
}

TEST_F(UndoMasterTest, UndoCommitsThePendingStrokeUnlessTheToolRefuses) {
    static int Commits;
    Commits = 0;
    UndoMaster_Services::KillBackup = [] {
        if (Commits++ == 0) Step(5); // the pending stroke becomes a step
    };
    UndoMaster_Services::CheckIfUndoPossible = [] { return false; };
    UndoMaster::Undo();
    EXPECT_EQ(Commits, 0);
    EXPECT_EQ(UndoMaster::UndoLevel, 0);

    UndoMaster_Services::CheckIfUndoPossible = [] { return true; };
    UndoMaster::Undo(); // at level 0, after the commit made a step to undo
    EXPECT_EQ(Commits, 1);
    EXPECT_EQ(s_Value, 0);
    EXPECT_EQ(UndoMaster::UndoLevel, 0);
}

TEST_F(UndoMasterTest, RecordsThatReplayNothing) {
    const struct {
        const char *Why;
        std::vector<unsigned int> Words;
    } Rows[] = {
        {"magic only", {Doc}},
        {"unknown magic", {Tag("ZZZZ"), 9}},
    };
    for (const auto &r : Rows) {
        SCOPED_TRACE(r.Why);
        UndoMaster::RemoveAllFromDisk();
        s_Log.clear();
        MemoryBinStream s;
        for (unsigned int w : r.Words) s.WriteDWORD(w);
        UndoMaster::SaveUndoInfo(s);
        UndoMaster::Undo();
        EXPECT_TRUE(s_Log.empty());
        EXPECT_EQ(UndoMaster::UndoLevel, 0); // the level still moves
    }
}

TEST_F(UndoMasterTest, SecondMakerOfAMagicIsDeleted) {
    const int Before = UndoMaster::GetMakersCount();
    bool Gone = false;
    UndoMaster::RegisterUndoMaker(new Deleted(&Gone));
    EXPECT_TRUE(Gone);
    EXPECT_EQ(UndoMaster::GetMakersCount(), Before);
}

// A replay that undoes once more from inside moves the level twice; the inner call clears the
// direction flag when it ends.
TEST_F(UndoMasterTest, NestedUndoFromAReplay) {
    for (int v : {1, 2, 3}) Step(v);
    s_NestedUndo = 1;
    UndoMaster::Undo();
    EXPECT_EQ(UndoMaster::UndoLevel, 1);
    EXPECT_EQ(s_Value, 1);
    EXPECT_EQ(s_Log, (std::vector<std::string>{"u2", "u1"}));
    EXPECT_FALSE(UndoMaster::SubstRedo);
}

// With little free space the oldest steps go first; the level stays.
TEST_F(UndoMasterTest, PruningByFreeSpace) {
    for (int v : {1, 2, 3, 4}) Step(v);
    static int Deletions;
    Deletions = -1; // the first reading is before any deletion
    UndoMaster_Services::FreeMegabytes = [] { return float(150 + 30 * ++Deletions); };
    Step(5);
    EXPECT_EQ(UndoMaster::UndoLevel, 5);
    // 150 -> 180 -> 210: files 0 and 1 went, then step 4 was written.
    EXPECT_EQ(Files(), (std::map<int, int64_t>{{2, 8}, {3, 8}, {4, 8}}));
    for (int i = 0; i < 5; i++) UndoMaster::Undo();
    EXPECT_EQ(s_Value, 2); // the pruned steps restore nothing
    EXPECT_EQ(UndoMaster::UndoLevel, 0);
}

// A redo record that could not be written leaves a gap; the next step still removes the older
// redo records beyond it, so a redo never replays the abandoned branch.
TEST_F(UndoMasterTest, FailedRedoWriteNeverReplaysTheAbandonedBranch) {
    for (int v : {1, 2, 3}) Step(v);
    UndoMaster::Undo(); // redo record in file 3
    s_FailNextWrite = true;
    UndoMaster::Undo(); // its redo record (file 2) fails
    EXPECT_EQ(UndoMaster::UndoLevel, 1);
    EXPECT_EQ(Files().count(2), 0u);
    EXPECT_EQ(Files().count(3), 1u);
    Step(9); // new branch at level 1 -> 2
    UndoMaster::Redo();
    UndoMaster::Redo();
    EXPECT_EQ(UndoMaster::UndoLevel, 2);
    EXPECT_EQ(s_Value, 9);
    EXPECT_EQ(Files(), (std::map<int, int64_t>{{0, 8}, {1, 8}}));
}

// A huge step that could not be written is not counted against the size limit: the steps
// after it are kept, not pruned one by one as each new one comes.
TEST_F(UndoMasterTest, AHugeStepThatFailedLeavesTheSizeLimitAlone) {
    UndoMaster_Services::FreeMegabytes = [] { return 100000.0f; };
    s_FailNextWrite = true;
    s_ClaimedSize = 310000000;
    Step(1);
    EXPECT_EQ(s_Boxes, 1) << "the user is told that the change cannot be undone";
    EXPECT_EQ(UndoMaster::UndoLevel, 0);
    EXPECT_EQ(UndoMaster::UndoSize, 0);
    EXPECT_TRUE(UndoMaster::SomeChanged());
    for (int v : {2, 3, 4, 5}) Step(v);
    EXPECT_EQ(UndoMaster::UndoLevel, 4);
    EXPECT_EQ(UndoMaster::UndoSize, 32);
    EXPECT_EQ(Files(), (std::map<int, int64_t>{{0, 8}, {1, 8}, {2, 8}, {3, 8}}));
    EXPECT_EQ(s_Boxes, 1);
    // Each undo trades its file for a redo record of the same size. The change that was not
    // stored stays: the last undo reaches the value after it.
    ExpectUndos({{4, 3, 32}, {3, 2, 32}, {2, 1, 32}, {1, 0, 32}, {1, 0, 32}});
}

// On a volume where steps 2 and 3 of four cannot be written, the level counts the two steps
// stored, and each undo replays one of them.
TEST_F(UndoMasterTest, StepsThatCannotBeWrittenTakeNoLevel) {
    UndoMaster_Services::FreeMegabytes = [] { return 100000.0f; };
    s_Padding = 20000 - 8;
    Step(1);
    {
        // Files may grow to 16 KiB only: the real write fails part way.
        rlimit Old;
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &Old), 0);
        rlimit Small = Old;
        Small.rlim_cur = 16384;
        void (*Signal)(int) = signal(SIGXFSZ, SIG_IGN);
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &Small), 0);
        Step(2);
        Step(3);
        EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &Old), 0);
        signal(SIGXFSZ, Signal);
    }
    EXPECT_EQ(s_Boxes, 1) << "failures in a row are told once";
    EXPECT_EQ(UndoMaster::UndoLevel, 1);
    EXPECT_EQ(UndoMaster::UndoSize, 20000);
    EXPECT_EQ(FolderEntries(), 1) << "nothing of a failed step stays behind";
    Step(4);
    EXPECT_EQ(UndoMaster::UndoLevel, 2);
    EXPECT_EQ(UndoMaster::UndoSize, 40000);
    EXPECT_EQ(Files(), (std::map<int, int64_t>{{0, 20000}, {1, 20000}}));
    // An undo's file stays as a stale copy, uncounted; its 8-byte redo record counts.
    ExpectUndos({{3, 1, 20000 + 8}, {0, 0, 8 + 8}, {0, 0, 8 + 8}});
    EXPECT_EQ(s_Log, (std::vector<std::string>{"u3", "u0"}));
    // Steps 3 and 4 are redone from their opposite records.
    UndoMaster::Redo();
    UndoMaster::Redo();
    EXPECT_EQ(s_Value, 4);
    EXPECT_EQ(UndoMaster::UndoLevel, 2);
}

// When the lock file cannot be made, the log says so and blames no other instance.
TEST_F(UndoMasterTest, ALockFileThatCannotBeMadeIsLoggedAsSuch) {
    const std::string Shared = SharedFolder();
    const std::string Lock = LockPath(Shared);
    UndoMaster::ResetFolder();
    // In place of a read-only folder, which does not stop root: a folder where the lock goes.
    ASSERT_EQ(unlink(Lock.c_str()), 0);
    ASSERT_EQ(mkdir(Lock.c_str(), 0700), 0);
    static std::vector<std::string> Lines;
    Lines.clear();
    void (*Log)(comms::cLogLevel, const char *) = comms::cCoreHooks::LogLine;
    comms::cCoreHooks::LogLine = [](comms::cLogLevel, const char *Line) { Lines.push_back(Line); };
    const std::string Own = UndoMaster::GetFolder().ToCharPtr();
    comms::cCoreHooks::LogLine = Log;
    EXPECT_EQ(Own, Shared + std::to_string(getpid()) + "/");
    ASSERT_EQ(Lines.size(), 1u);
    EXPECT_NE(Lines[0].find("lock file \"" + Lock + "\" cannot be made"), std::string::npos) << Lines[0];
    EXPECT_EQ(Lines[0].find("another instance"), std::string::npos) << Lines[0];
    UndoMaster::ResetFolder();
    EXPECT_EQ(rmdir(Lock.c_str()), 0);
    EXPECT_EQ(UndoMaster::GetFolder().ToCharPtr(), Shared);
}

// The instance that takes the lock removes the step folders of instances that ended without
// removing theirs; folders of running instances, and anything not named by a process, stay.
TEST_F(UndoMasterTest, StepFoldersOfEndedInstancesGoWithTheLock) {
    const std::string Shared = SharedFolder();
    const pid_t Ended = fork();
    ASSERT_NE(Ended, -1);
    if (Ended == 0) _exit(0);
    ASSERT_EQ(waitpid(Ended, nullptr, 0), Ended);
    const std::string Gone = Shared + std::to_string(Ended) + "/";
    const std::string Running = Shared + std::to_string(getppid()) + "/";
    const std::string Other = Shared + "kept/";
    const struct {
        const char *Why;
        bool OtherHoldsTheLock;
        bool GoneStays;
    } Rows[] = {
        {"another instance holds the lock", true, true},
        {"this instance takes the lock", false, false},
    };
    for (const auto &r : Rows) {
        SCOPED_TRACE(r.Why);
        for (const std::string &Folder : {Gone, Running, Other}) {
            mkdir(Folder.c_str(), 0700);
            ASSERT_TRUE(pelmtest::WriteFile(Folder + "00000000.dat", "step"));
        }
        UndoMaster::ResetFolder();
        const int Lock = r.OtherHoldsTheLock ? open(LockPath(Shared).c_str(), O_RDWR) : -1;
        if (r.OtherHoldsTheLock) ASSERT_EQ(flock(Lock, LOCK_EX | LOCK_NB), 0);
        EXPECT_EQ(UndoMaster::GetFolder().ToCharPtr() == Shared, !r.OtherHoldsTheLock);
        EXPECT_EQ(GetFSize((Gone + "00000000.dat").c_str()) > 0, r.GoneStays);
        struct stat Info;
        EXPECT_EQ(stat(Gone.c_str(), &Info) == 0, r.GoneStays);
        EXPECT_GT(GetFSize((Running + "00000000.dat").c_str()), 0);
        EXPECT_GT(GetFSize((Other + "00000000.dat").c_str()), 0);
        UndoMaster::ResetFolder();
        if (Lock != -1) close(Lock);
    }
    for (const std::string &Folder : {Running, Other}) {
        unlink((Folder + "00000000.dat").c_str());
        rmdir(Folder.c_str());
    }
    EXPECT_EQ(UndoMaster::GetFolder().ToCharPtr(), Shared);
}

// Another running instance holds the folder: this one keeps its own steps apart.
TEST_F(UndoMasterTest, TwoInstancesKeepTheirOwnHistories) {
    Step(1);
    const std::string Shared = UndoMaster::GetFolder().ToCharPtr();
    const std::string Lock = Shared.substr(0, Shared.size() - 1) + ".lock";
    UndoMaster::ResetFolder(); // this process lets go of the lock
    const int Other = open(Lock.c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_NE(Other, -1);
    ASSERT_EQ(flock(Other, LOCK_EX | LOCK_NB), 0);
    const std::string Own = UndoMaster::GetFolder().ToCharPtr();
    EXPECT_EQ(Own, Shared + std::to_string(getpid()) + "/");
    UndoMaster::RemoveAllFromDisk();
    Step(2);
    EXPECT_GT(GetFSize((Own + "00000000.dat").c_str()), 0);
    EXPECT_GT(GetFSize((Shared + "00000000.dat").c_str()), 0); // the other's history stays
    UndoMaster::ResetFolder();
    EXPECT_EQ(GetFSize((Own + "00000000.dat").c_str()), 0);
    close(Other);
    EXPECT_EQ(UndoMaster::GetFolder().ToCharPtr(), Shared);
}

// A 200 MB step written through the background writer is complete before the store goes on
// and reads back byte for byte.
TEST_F(UndoMasterTest, LargeStepThroughTheBackgroundWriter) {
    MT_ChunksWriter::Install();
    static std::vector<unsigned char> Seen;
    struct Big : BasicUndoMaker {
        unsigned int GetMagic() override { return Tag("TBIG"); }
        void Undo(BinStream &In) override {
            Seen.resize(size_t(In.BytesLeft()));
            In.Read(Seen.data(), unsigned(Seen.size()));
        }
    };
    UndoMaster::RegisterUndoMaker(new Big());
    std::vector<unsigned char> Payload(200u << 20);
    for (size_t i = 0; i < Payload.size(); i++) Payload[i] = (unsigned char)(i * 2654435761u >> 13);
    {
        FILE_WriteBinStream s(nullptr, true);
        s.WriteDWORD(Tag("TBIG"));
        s.Write(Payload.data(), unsigned(Payload.size()));
        UndoMaster::SaveUndoInfo(s);
    }
    UndoMaster::Undo(); // waits for the queued move before reading
    EXPECT_EQ(GetFSize(UndoMaster::StepPath(0).ToCharPtr()), int64_t(Payload.size()) + 4);
    EXPECT_TRUE(Seen == Payload);
    Seen = std::vector<unsigned char>();
}

TEST_F(UndoMasterTest, ReportAndHooks) {
    for (int v : {1, 2, 3}) Step(v);
    // Files 2 and 1, each the magic as it lies on disk (little-endian).
    EXPECT_STREQ(CreateUndoReport(), "(3) CODT CODT ");
    UndoMaster_InstallHooks();
    EXPECT_TRUE(cPaintMesh_Services::SomeChanged());
    cPaintMesh_Services::RemoveAllUndoFromDisk();
    EXPECT_FALSE(UndoMaster::SomeChanged());
    EXPECT_EQ(UndoMaster::UndoLevel, 0);
    EXPECT_TRUE(Files().empty());
    cPaintMesh_Services::ResetAll();
}

} // namespace
