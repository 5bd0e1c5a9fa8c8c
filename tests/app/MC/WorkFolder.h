// The work folder of the files the voxel tool writes for inspection ("Temp/test.obj",
// "Temp/text.obj"): GetSafeFolder fixes its base at its first call in the process, so every
// suite that may make that call first sets a folder that lives as long as the process.
#pragma once

#include "app/render/PlatformShims.h"
#include "tests/support/TestUtil.h"

inline void EnsureWorkFolder() {
    static pelmtest::TempDir Home;
    if (cMain_WorkPath.IsEmpty()) cMain_WorkPath = Home.Path().c_str();
}
