// The core's default services that do real work.
#include "comms/core/cCoreHooks.h"

#include <gtest/gtest.h>

#include <string>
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
