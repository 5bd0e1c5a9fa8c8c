// A fixture with one program for all tests of a suite: a start costs far more than what these
// tests do with it. The dab colours the program's frames choose are put back after each test
// and after the suite. A suite that needs another window size or data prepared before the
// start (Prepare, run again once the program is up) calls StartSuite from its own
// SetUpTestSuite.
#pragma once

#include "tests/app/tools/ToolTestUtil.h"
#include "tests/support/OffscreenApp.h"

#include <gtest/gtest.h>

#include <memory>

namespace tooltest {

class SuiteProgram : public ::testing::Test {
protected:
    static void SetUpTestSuite() { StartSuite(); }
    static void StartSuite(int Width = 320, int Height = 240, void (*Prepare)() = nullptr) {
        SuiteColours = std::make_unique<DabColourGuard>();
        Program = std::make_unique<pelmtest::OffscreenApp>(Width, Height, Prepare);
        if (Prepare != nullptr && Program->IsUp()) {
            Prepare();
        }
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
