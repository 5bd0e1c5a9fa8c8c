// A fixture with one program for all tests of a suite: a start costs far more than what these
// tests do with it. The dab colours the program's frames choose are put back after each test
// and after the suite.
#pragma once

#include "tests/app/tools/ToolTestUtil.h"
#include "tests/support/OffscreenApp.h"

#include <gtest/gtest.h>

#include <memory>

namespace tooltest {

class SuiteProgram : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        SuiteColours = std::make_unique<DabColourGuard>();
        Program = std::make_unique<pelmtest::OffscreenApp>();
    }
    static void TearDownTestSuite() {
        Program.reset();
        SuiteColours.reset();
    }
    void SetUp() override {
        ASSERT_TRUE(App.IsUp());
        App.Steps(1);
    }
    static inline std::unique_ptr<DabColourGuard> SuiteColours;
    static inline std::unique_ptr<pelmtest::OffscreenApp> Program;
    DabColourGuard Colours;
    pelmtest::OffscreenApp &App = *Program;
};

} // namespace tooltest
