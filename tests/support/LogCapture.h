// A test fixture that keeps the core log's lines instead of printing them, for tests that
// check what a reader logs.
#pragma once

#include "comms/core/cCoreHooks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pelmtest {

class LogCaptureTest : public ::testing::Test {
protected:
    void SetUp() override {
        Saved = comms::cCoreHooks::LogLine;
        comms::cCoreHooks::LogLine = [](comms::cLogLevel, const char *t) { Lines.push_back(t); };
        Lines.clear();
    }
    void TearDown() override { comms::cCoreHooks::LogLine = Saved; }

    // The lines logged since the test began.
    static inline std::vector<std::string> Lines;

private:
    void (*Saved)(comms::cLogLevel, const char *) = nullptr;
};

} // namespace pelmtest
