// The crash backup in a forked copy of the program's hooks: a fault with unsaved changes
// writes "UserData/AutoBackupOnCrash.pmb" through the scene writer and ends with the fault's
// status; without changes nothing is written; a process killed while the backup is written
// leaves the earlier backup as it was and none under that name otherwise.
#include "app/Main.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/render/PlatformShims.h"
#include "app/scene/SceneFile.h"
#include "app/scene/UndoMaster.h"
#include "app/utils/MT_ChunksWriter.h"
#include "comms/main/cMacMain.h"

#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace crashbackuptest {

// The thread of this process blocked in a write(2); 0 when there is none.
pid_t ThreadInWrite() {
    DIR *Tasks = opendir("/proc/self/task");
    if (Tasks == nullptr) {
        return 0;
    }
    pid_t Found = 0;
    while (dirent *e = readdir(Tasks)) {
        const pid_t Tid = pid_t(atoi(e->d_name));
        if (Tid <= 0 || Tid == pid_t(syscall(SYS_gettid))) {
            continue;
        }
        // The first field is the number of the system call the thread is blocked in.
        std::ifstream Syscall("/proc/self/task/" + std::string(e->d_name) + "/syscall");
        long Number = -1;
        if (Syscall >> Number && Number == SYS_write) {
            Found = Tid;
        }
    }
    closedir(Tasks);
    return Found;
}

class CrashBackup : public testing::Test {
protected:
    void SetUp() override {
        // The child runs the test again from the start: it takes the parent's folder.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        const char *Parent = getenv("PELM_CRASH_TEST_HOME");
        if (Parent != nullptr) {
            HomePath = Parent;
        } else {
            Home = std::make_unique<pelmtest::TempDir>();
            HomePath = Home->Path();
            setenv("PELM_CRASH_TEST_HOME", HomePath.c_str(), 1);
        }
        KeptWorkPath = cMain_WorkPath.ToCharPtr();
        cMain_WorkPath = HomePath.c_str();
        ForgetSafeUserFolders();
        Backup = HomePath + "/UserData/AutoBackupOnCrash.pmb";
    }
    void TearDown() override {
        unsetenv("PELM_CRASH_TEST_HOME");
        cMain_WorkPath = KeptWorkPath.c_str();
        ForgetSafeUserFolders();
    }
    // The program's hooks and crash handler in the child, with Changed as the scene's state.
    static void StartChild(bool Changed) {
        cMain_InstallHooks();
        cMacMain_InstallCrashHandler();
        PMS.Clear(false);
        UndoMaster::Changed = Changed;
    }
    std::unique_ptr<pelmtest::TempDir> Home;
    std::string HomePath, KeptWorkPath, Backup;
};

TEST_F(CrashBackup, AFaultWithChangesWritesALoadableBackup) {
    EXPECT_EXIT(
        {
            StartChild(true);
            raise(SIGSEGV);
        },
        testing::ExitedWithCode(128 + SIGSEGV), "Crash: call stack");
    PolyMesh m;
    EXPECT_TRUE(m.LoadMesh(Backup.c_str()));
}

TEST_F(CrashBackup, AFaultWithoutChangesWritesNone) {
    EXPECT_EXIT(
        {
            StartChild(false);
            raise(SIGSEGV);
        },
        testing::ExitedWithCode(128 + SIGSEGV), "Crash: call stack");
    EXPECT_FALSE(std::ifstream(Backup).good());
}

// The background writer stuck on a full pipe takes the fault: the backup does not wait for the
// writer's own thread, is written, and the process ends with the fault's status.
TEST_F(CrashBackup, AFaultOnTheWritersThreadStillWritesTheBackupAndEnds) {
    EXPECT_EXIT(
        {
            StartChild(true);
            int Pipe[2];
            if (pipe(Pipe) != 0) {
                exit(2);
            }
            std::vector<unsigned char> Data(4 << 20, 0x5A);
            MT_ChunksWriter::AddToQueue(Data.data(), int(Data.size()), Pipe[1], nullptr, nullptr);
            pid_t Writer = 0;
            for (int i = 0; i < 500 && Writer == 0; i++) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                Writer = ThreadInWrite();
            }
            if (Writer == 0) {
                exit(3);
            }
            syscall(SYS_tgkill, getpid(), Writer, SIGSEGV);
            // The handler ends the process from the writer's thread.
            std::this_thread::sleep_for(std::chrono::seconds(30));
            exit(4);
        },
        testing::ExitedWithCode(128 + SIGSEGV), "Crash: call stack");
    PolyMesh m;
    EXPECT_TRUE(m.LoadMesh(Backup.c_str()));
}

TEST_F(CrashBackup, AKillDuringTheBackupNeverLeavesAPartOfItUnderItsName) {
    for (bool Earlier : {false, true}) {
        SCOPED_TRACE(Earlier);
        std::remove(Backup.c_str());
        if (Earlier) {
            CreateDirectory((HomePath + "/UserData/").c_str(), 0);
            std::ofstream(Backup) << "earlier backup";
        }
        EXPECT_EXIT(
            {
                StartChild(true);
                // A tool chunk in the middle of the scene: the process dies there.
                SceneFile_Services::ToolCount = [] { return 1; };
                SceneFile_Services::GetNumSaveChunks = [](int) { return 1; };
                SceneFile_Services::SetSaveChunk = [](int, int) {};
                SceneFile_Services::GetSaveMagic = [](int) { return 0x54534554u; };
                SceneFile_Services::HasBigSaveDataSize = [](int) { return false; };
                SceneFile_Services::SaveData = [](int, BinStream &) { raise(SIGKILL); };
                raise(SIGSEGV);
            },
            testing::KilledBySignal(SIGKILL), "");
        EXPECT_EQ(pelmtest::ReadFile(Backup), Earlier ? "earlier backup" : "");
        EXPECT_EQ(std::ifstream(Backup).good(), Earlier);
    }
}

} // namespace crashbackuptest
