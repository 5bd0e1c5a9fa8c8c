// For the offscreen tests of the engine windows: the program's data folder (the shipped data
// with the generated fonts and interface textures, as the assembled program has it), and a
// screenshot kept in the working folder past the program's temporary write folder.
#pragma once

#include "comms/core/cIO.h"
#include "comms/core/cRect.h"
#include "comms/core/cStr.h"
#include "comms/main/cMacMain.h"

#include "tests/support/OffscreenApp.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace framesupport {

inline const std::string &DataDir() {
    static pelmtest::TempDir Dir;
    static const bool Copied = [] {
        namespace fs = std::filesystem;
        std::error_code e;
        const auto Opt = fs::copy_options::recursive | fs::copy_options::overwrite_existing;
        fs::copy(pelmtest::SourceDir() + "/data", Dir.Path(), Opt, e);
        fs::copy(PELM_FONTS_DIR, Dir.Path() + "/Fonts", Opt, e);
        fs::copy(std::string(PELM_DATA_OUTPUT_DIR) + "/textures", Dir.Path() + "/textures", Opt, e);
        return true;
    }();
    (void)Copied;
    return Dir.Path();
}
inline void UseDataDir(comms::cStr *Folder) { *Folder = DataDir().c_str(); }
inline const bool s_HookInstalled = (comms::cMain_OnInitPath = &UseDataDir, true);

// A theme the offscreen tests run in, named in the test's name.
struct ThemeCase {
    const char *Name;
    bool Standard;
};
inline std::string ThemeCaseName(const ::testing::TestParamInfo<ThemeCase> &i) { return i.param.Name; }

// Red, green and blue of a pixel (R, G, B, A from the low byte) each within Tolerance.
inline bool NearRgb(uint32_t p, int Red, int Green, int Blue, int Tolerance) {
    auto Close = [Tolerance](uint32_t Channel, int Want) { return std::abs((int)(Channel & 0xFF) - Want) <= Tolerance; };
    return Close(p, Red) && Close(p >> 8, Green) && Close(p >> 16, Blue);
}

// Writes "<Prefix>.<test>.png" into the working folder.
inline void KeepShot(pelmtest::OffscreenApp &App, const char *Prefix) {
    const ::testing::TestInfo *t = ::testing::UnitTest::GetInstance()->current_test_info();
    if (!App.Shoot()) {
        return;
    }
    const comms::cStr Write = comms::cIO::GetDefaultSourceWriteFolder();
    comms::cIO::SetDefaultSourceWriteFolder("");
    // A parameterised test's name holds a '/'.
    std::string Name = t->name();
    std::replace(Name.begin(), Name.end(), '/', '.');
    const std::string Path = std::filesystem::current_path().string() + "/" + Prefix + "." + Name + ".png";
    EXPECT_TRUE(App.WritePng(Path)) << Path;
    comms::cIO::SetDefaultSourceWriteFolder(Write.ToCharPtr());
}

// The last screenshot's pixels in a window rectangle (y upward), row by row; the screenshot's
// own height counts, so a resized window reads right.
inline std::vector<uint32_t> PixelsIn(const pelmtest::OffscreenApp &App, const comms::cRect &r) {
    std::vector<uint32_t> v;
    for (int y = (int)r.Top; y < (int)r.Bottom; y++) {
        for (int x = (int)r.Left; x < (int)r.Right; x++) {
            v.push_back(App.Pixel(x, App.Shot().Height - 1 - y));
        }
    }
    return v;
}

} // namespace framesupport
