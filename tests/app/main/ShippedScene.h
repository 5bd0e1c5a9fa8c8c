// The shipped program's data folder copied into a test's fresh home, and the sphere the
// program-level tests import.
#pragma once

#include "app/options/AppOptions.h"
#include "app/paintmesh/PaintMeshServices.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/render/PlatformShims.h"
#include "app/scene/UndoMaster.h"
#include "app/shell/CommandLine.h"
#include "app/shell/InterfaceServices.h"
#include "app/shell/PenInterface.h"
#include "app/shell/TestObj.h"
#include "app/ui/BaseWidget.h"
#include "comms/core/cHookRegistry.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

namespace pelmtest {

inline std::string Home() { return std::getenv("HOME"); }

// The program's folder holds its data folders beside the build's own (which have a
// "cmake_install.cmake"): copy the data ones into the fresh home the program reads.
inline void CopyProgramFolders() {
    namespace fs = std::filesystem;
    const fs::path Program = fs::path(PELM_PROGRAM).parent_path();
    for (const fs::directory_entry &d : fs::directory_iterator(Program)) {
        if (!d.is_directory() || d.path().filename() == "CMakeFiles" || fs::exists(d.path() / "cmake_install.cmake")) {
            continue;
        }
        std::error_code e;
        fs::copy(d.path(), fs::path(Home()) / d.path().filename(), fs::copy_options::recursive, e);
    }
}

// A unit sphere of quads with texture coordinates, outward winding.
inline std::string SphereObj() {
    const int N = 24, M = 12;
    std::ostringstream o;
    for (int j = 0; j <= M; j++) {
        for (int i = 0; i <= N; i++) {
            const double th = 3.14159265358979 * j / M, ph = 2 * 3.14159265358979 * i / N;
            o << "v " << std::sin(th) * std::cos(ph) << ' ' << std::cos(th) << ' ' << std::sin(th) * std::sin(ph) << '\n';
            o << "vt " << double(i) / N << ' ' << 1.0 - double(j) / M << '\n';
        }
    }
    for (int j = 0; j < M; j++) {
        for (int i = 0; i < N; i++) {
            const int a = j * (N + 1) + i + 1, b = a + 1, c = a + N + 2, d = a + N + 1;
            o << "f " << b << '/' << b << ' ' << c << '/' << c << ' ' << d << '/' << d << ' ' << a << '/' << a << '\n';
        }
    }
    return o.str();
}

// What a program test leaves in the process once its program is gone: every hook table as a
// new process has it (main's own installs would answer in the next program), no scene, no
// widgets, keys or per-frame steps, the command line and the user folders read afresh.
inline void ForgetProgram() {
    comms::cHookRegistry::ResetEveryTable();
    PMS.Clear(true);
    Widgets::RemoveAll();
    AppOptions::HotKeys.DeleteAll();
    ShellSteps::ResetAll();
    cInterface_Services::ResetAll();
    cPaintMesh_Services::ResetAll();
    cCommandLine_Services::ResetAll();
    PenInterface::NeedRecreate = false;
    ParseCommandLine_Restart();
    ForgetSafeUserFolders();
    UndoMaster::Changed = false;
}

} // namespace pelmtest
