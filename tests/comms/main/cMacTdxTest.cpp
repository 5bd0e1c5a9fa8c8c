// The 3D-mouse device layer: records fed to the handler, and a whole start-up and shutdown
// against a stand-in daemon on a UNIX socket that speaks the daemon's first protocol.
#include "comms/main/cMacMain.h"
#include "comms/main/cMacTdx.h"
#include "comms/platform/cLog.h"

#include "tests/support/TestUtil.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

struct State {
    float T[3], R[3];
    int32_t B[2];
};
State Read() {
    State s;
    comms::cMain_GetTdxState(s.T, s.R, s.B);
    return s;
}

cMacMain_TdxDeviceState Axes(int16_t x, int16_t y, int16_t z, int16_t rx, int16_t ry, int16_t rz) {
    cMacMain_TdxDeviceState s;
    s.Client = cMacMain_TdxInfo;
    s.Command = cMacMain_TdxAxesCommand;
    const int16_t a[6] = {x, y, z, rx, ry, rz};
    std::copy(a, a + 6, s.Axis);
    return s;
}

cMacMain_TdxDeviceState Button(int Number, bool Press) {
    cMacMain_TdxDeviceState s;
    s.Client = cMacMain_TdxInfo;
    s.Command = cMacMain_TdxButtonsCommand;
    s.Value = Press ? 1 : 0;
    s.Buttons = (uint16_t)Number;
    return s;
}

void Send(const cMacMain_TdxDeviceState &s) { cMacMain_TdxHandler(0, cMacMain_TdxStateMessage, &s); }

void ResetState() {
    Send(Axes(1, 0, 0, 0, 0, 0));
    Send(Axes(0, 0, 0, 0, 0, 0));
    Send(Button(1, false));
    Send(Button(2, false));
}

} // namespace

TEST(Tdx, ButtonsPressAndReleaseTheButtonTheyName) {
    struct Step {
        int Number;
        bool Press;
        int32_t One, Two; // held afterwards
    };
    struct Row {
        const char *Why;
        std::vector<Step> Steps;
    } Rows[] = {
        {"a release without a press releases nothing", {{1, false, 0, 0}, {2, false, 0, 0}}},
        {"press and release", {{1, true, 1, 0}, {1, false, 0, 0}}},
        {"two held buttons release independently", {{1, true, 1, 0}, {2, true, 1, 1}, {1, false, 0, 1}, {2, false, 0, 0}}},
        {"the other way round", {{2, true, 0, 1}, {1, true, 1, 1}, {2, false, 1, 0}}},
        {"buttons past the second are no state", {{3, true, 0, 0}, {3, false, 0, 0}}},
        {"a release naming no button lets go of the last pressed", {{2, true, 0, 1}, {0, false, 0, 0}}},
    };
    for (const Row &r : Rows) {
        ResetState();
        int n = 0;
        for (const Step &s : r.Steps) {
            Send(Button(s.Number, s.Press));
            const State st = Read();
            EXPECT_EQ(st.B[0], s.One) << r.Why << ", step " << n;
            EXPECT_EQ(st.B[1], s.Two) << r.Why << ", step " << n;
            n++;
        }
    }
}

TEST(Tdx, AxesAndForeignRecords) {
    ResetState();
    Send(Axes(10, -20, 30, -40, 50, -32768));
    State s = Read();
    EXPECT_EQ(s.T[0], 10.0f);
    EXPECT_EQ(s.T[1], -20.0f);
    EXPECT_EQ(s.T[2], 30.0f);
    EXPECT_EQ(s.R[0], -40.0f);
    EXPECT_EQ(s.R[1], 50.0f);
    EXPECT_EQ(s.R[2], -32768.0f);

    // Another client's record, another message type and a null record change nothing.
    cMacMain_TdxDeviceState Other = Axes(1, 1, 1, 1, 1, 1);
    Other.Client = (uint16_t)(cMacMain_TdxInfo + 1);
    Send(Other);
    cMacMain_TdxHandler(0, 0x12345678u, &Other);
    cMacMain_TdxHandler(0, cMacMain_TdxStateMessage, nullptr);
    EXPECT_EQ(Read().T[0], 10.0f);

    // A zero report after motion brings the device to rest.
    Send(Axes(0, 0, 0, 0, 0, 0));
    s = Read();
    EXPECT_EQ(s.T[0], 0.0f);
    EXPECT_EQ(s.R[2], 0.0f);

    // Null destinations are skipped.
    comms::cMain_GetTdxState(nullptr, nullptr, nullptr);
}

namespace {

// A stand-in daemon: accepts one client, swallows what it sends (the library's protocol
// request goes unanswered, so it falls back to the first protocol) and sends the records
// it is given: eight ints, the event kind first.
class FakeDaemon {
public:
    explicit FakeDaemon(const std::string &Path) {
        m_Listen = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un a = {};
        a.sun_family = AF_UNIX;
        snprintf(a.sun_path, sizeof a.sun_path, "%s", Path.c_str());
        m_Ok = m_Listen >= 0 && bind(m_Listen, (sockaddr *)&a, sizeof a) == 0 && listen(m_Listen, 1) == 0;
        if (m_Ok) {
            m_Thread = std::thread([this] {
                m_Client = accept(m_Listen, nullptr, nullptr);
                char Buffer[256];
                while (m_Client >= 0 && read(m_Client, Buffer, sizeof Buffer) > 0) {
                }
                m_ClientGone = true;
            });
        }
    }
    ~FakeDaemon() {
        shutdown(m_Listen, SHUT_RDWR);
        if (m_Client >= 0) {
            shutdown(m_Client, SHUT_RDWR);
        }
        if (m_Thread.joinable()) {
            m_Thread.join();
        }
        close(m_Listen);
        if (m_Client >= 0) {
            close(m_Client);
        }
    }
    bool Ok() const { return m_Ok; }
    bool Send(std::initializer_list<int> Record) {
        int Ints[8] = {};
        std::copy(Record.begin(), Record.end(), Ints);
        return m_Client >= 0 && write(m_Client, Ints, sizeof Ints) == (ssize_t)sizeof Ints;
    }
    std::atomic<bool> m_ClientGone{false};

private:
    bool m_Ok = false;
    int m_Listen = -1;
    std::atomic<int> m_Client{-1};
    std::thread m_Thread;
};

// Waits up to 5 s for the state to satisfy Done.
template <class F> bool Eventually(F Done) {
    for (int i = 0; i < 500; i++) {
        if (Done(Read())) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

std::chrono::steady_clock::duration s_StopTook{};
void TimedStop() {
    const auto Start = std::chrono::steady_clock::now();
    cMacMain_StopTdxThread();
    s_StopTook = std::chrono::steady_clock::now() - Start;
}

} // namespace

TEST(Tdx, EventsFromTheDaemonReachTheState) {
    pelmtest::TempDir Dir;
    const std::string Path = Dir.File("daemon.sock");
    FakeDaemon Daemon(Path);
    ASSERT_TRUE(Daemon.Ok());
    setenv("SPNAV_SOCKET", Path.c_str(), 1);
    comms::cLog::AnswerDialog = [](const comms::cLog::Dialog &) { return (int)comms::cLog::DialogClosed; };
    cMacMain_Services::StopTdxThread = TimedStop;

    const char *Argv[] = {"pelmora"};
    ASSERT_EQ(cMacMain_Startup(1, const_cast<char **>(Argv)), 0);
    EXPECT_NE(comms::cLog::GetLog().find("3Dconnexion framework found"), std::string::npos);
    EXPECT_NE(cMacMain_TdxInfo, 0);

    ASSERT_TRUE(Daemon.Send({0, 120, -250, 350, -40, 55, -66, 16}));
    EXPECT_TRUE(Eventually([](const State &s) {
        return s.T[0] == 120 && s.T[1] == -250 && s.T[2] == 350 && s.R[0] == -40 && s.R[1] == 55 && s.R[2] == -66;
    }));
    // Device buttons 0 and 1 are the state's 1 and 2; a release lets go of its own button.
    Daemon.Send({1, 0});
    Daemon.Send({1, 1});
    EXPECT_TRUE(Eventually([](const State &s) { return s.B[0] == 1 && s.B[1] == 1; }));
    Daemon.Send({2, 0});
    EXPECT_TRUE(Eventually([](const State &s) { return s.B[0] == 0 && s.B[1] == 1; }));
    Daemon.Send({0, 0, 0, 0, 0, 0, 0, 16});
    EXPECT_TRUE(Eventually([](const State &s) { return s.T[0] == 0 && s.R[2] == 0; }));

    cMacMain_Shutdown();
    cMacMain_Services::StopTdxThread = cMacMain_StopTdxThread;
    EXPECT_LT(s_StopTook, std::chrono::seconds(1)) << "the thread was not woken";
    EXPECT_EQ(cMacMain_TdxInfo, 0);
    for (int i = 0; i < 500 && !Daemon.m_ClientGone; i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(Daemon.m_ClientGone) << "the connection stays open after shutdown";
    unsetenv("SPNAV_SOCKET");
}

namespace {

// A start-up and shutdown in a fresh process (the library is looked up at process start),
// reporting the log's verdict and whether the state could be read.
void RunWithoutDevice() {
    comms::cLog::AnswerDialog = [](const comms::cLog::Dialog &) { return (int)comms::cLog::DialogClosed; };
    const char *Argv[] = {"pelmora"};
    if (cMacMain_Startup(1, const_cast<char **>(Argv)) != 0) {
        exit(2);
    }
    const bool NotFound = comms::cLog::GetLog().find("3Dconnexion framework not found") != std::string::npos;
    const State s = Read();
    cMacMain_Shutdown();
    fprintf(stderr, "%s %d%d\n", NotFound ? "not-found" : "found", s.B[0], s.B[1]);
    exit(0);
}

} // namespace

TEST(TdxDeath, NoDaemonOrNoLibraryMeansNotFound) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    pelmtest::TempDir Dir;
    // No daemon at the socket.
    setenv("SPNAV_SOCKET", Dir.File("nobody.sock").c_str(), 1);
    EXPECT_EXIT(RunWithoutDevice(), ::testing::ExitedWithCode(0), "^not-found 00\n$");

    // A library of that name that does not load shadows the real one in the child.
    ASSERT_TRUE(pelmtest::WriteFile(Dir.File("libspnav.so.0"), "not a shared object"));
    const char *Old = getenv("LD_LIBRARY_PATH");
    const std::string Saved = Old != nullptr ? Old : "";
    setenv("LD_LIBRARY_PATH", Dir.File("").c_str(), 1);
    EXPECT_EXIT(RunWithoutDevice(), ::testing::ExitedWithCode(0), "^not-found 00\n$");
    if (Old != nullptr) {
        setenv("LD_LIBRARY_PATH", Saved.c_str(), 1);
    } else {
        unsetenv("LD_LIBRARY_PATH");
    }
    unsetenv("SPNAV_SOCKET");
}
