// The core's default services that do real work.
#include "comms/core/cCoreHooks.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

std::vector<std::string> g_Lines;
void Record(comms::cLogLevel, const char *Text) { g_Lines.push_back(Text); }

} // namespace

// Out-of-memory and crash reports say where: the default call-stack service logs one line per
// frame, naming the module of each.
TEST(CoreHooks, LogStackWritesTheCallStack) {
    void (*Saved)(comms::cLogLevel, const char *) = comms::cCoreHooks::LogLine;
    comms::cCoreHooks::LogLine = Record;
    g_Lines.clear();
    comms::cCoreHooks::LogStack();
    comms::cCoreHooks::LogLine = Saved;
    ASSERT_GE(g_Lines.size(), 3u);
    EXPECT_EQ(g_Lines[0].rfind("Call stack (", 0), 0u) << g_Lines[0];
    bool NamesThisProgram = false;
    for (size_t i = 1; i < g_Lines.size(); i++) {
        EXPECT_EQ(g_Lines[i].rfind("  #", 0), 0u) << g_Lines[i];
        NamesThisProgram = NamesThisProgram || g_Lines[i].find("comms_core_tests") != std::string::npos;
    }
    EXPECT_TRUE(NamesThisProgram);
}

// A reader's first warning or error is what the user who asked for the file is shown; each
// scope keeps its own first line, messages are no complaint, and other threads' lines stay out.
TEST(CoreHooks, AComplaintScopeKeepsItsThreadsFirstComplaint) {
    void (*Saved)(comms::cLogLevel, const char *) = comms::cCoreHooks::LogLine;
    comms::cCoreHooks::LogLine = Record;
    {
        comms::cFirstComplaint Outer;
        comms::CoreLog("just a message");
        EXPECT_STREQ(Outer.Line(), "");
        comms::CoreWarning("first %d", 1);
        {
            comms::cFirstComplaint Inner;
            std::thread([] { comms::CoreError("elsewhere"); }).join();
            EXPECT_STREQ(Inner.Line(), "") << "another thread's line";
            comms::CoreError("second");
            comms::CoreError("third");
            EXPECT_STREQ(Inner.Line(), "second");
            EXPECT_FALSE(Inner.Told());
            comms::cFirstComplaint::NoteTold();
            EXPECT_TRUE(Inner.Told());
        }
        EXPECT_STREQ(Outer.Line(), "first 1");
        EXPECT_TRUE(Outer.Told()) << "a box told every scope of the thread";
    }
    comms::CoreError("no scope");
    comms::cCoreHooks::LogLine = Saved;
}
