// The free-form placer's trilinear lattice on the sample tube held against Blender's lattice
// modifier with linear interpolation (tests/data/MC/lattice_deform.py): the same bent cage
// moves every surface vertex to the same place.
#include "app/MC/prims/FreeFormPlacer.h"
#include "app/MC/prims/WidgetElements.h"
#include "excomms/cMeshConatainer.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>

namespace {

using comms::cVec3;

TEST(FreeFormLattice, BlenderLatticeModifierBendsTheSampleTubeAlike) {
    if (pelmtest::CommandOutput("command -v blender").empty()) {
        GTEST_SKIP() << "Blender is not installed";
    }
    FreeFormPlacer p;
    p.AssignMesh((pelmtest::SourceDir() + "/data/ToolsPresets/FreeFormPrimitives/Volume/Tube/Surface.obj").c_str());
    ASSERT_EQ(p.Lattice[0], 3);
    ASSERT_EQ(p.Handles.Count(), 27);
    // A turned, stretched box, and every cage point moved by its own offset.
    const cVec3 C(5, -2, 3), U = cVec3::Normalize(cVec3(1, 1, 0)), V = cVec3::Normalize(cVec3(-1, 1, 0));
    p.SetParams(C, U, V, cVec3::AxisZ, 20, 30, 40);
    for (int k = 0; k < 27; k++) {
        BoundSpherePrim *h = p.Handles[k];
        h->Pos = h->Pos + cVec3(std::sin(k * 1.3f), std::cos(k * 0.7f), std::sin(k * 2.1f + 1)) * 6.0f;
        h->Captured = true;
    }
    p.SetParams(C, U, V, cVec3::AxisZ, 20, 30, 40);
    // Blender's lattice stands in the cage mesh's own (box-space) frame: the deformed points go
    // there through the inverse box map, and the results come back through the box map.
    std::ostringstream In;
    In << "3 3 3\n0 0 0 2 2 2\n";
    In.precision(9);
    for (int k = 0; k < 27; k++) {
        const cVec3 b = p.ToBox(p.Handles[k]->Pos);
        In << b.x << " " << b.y << " " << b.z << "\n";
    }
    for (const cVec3 &s : p.Surface->Positions) {
        In << s.x << " " << s.y << " " << s.z << "\n";
    }
    pelmtest::TempDir Dir;
    const std::string Input = Dir.File("in.txt"), Output = Dir.File("out.txt"), Home = Dir.File("home");
    ASSERT_TRUE(pelmtest::WriteFile(Input, In.str()));
    bool Ok = false;
    const std::string Log = pelmtest::CommandOutput(
        "HOME='" + Home + "' XDG_CONFIG_HOME='" + Home + "' XDG_CACHE_HOME='" + Home +
            "' blender --background -noaudio --factory-startup --python-exit-code 1 --python '" +
            pelmtest::SourceDir() + "/tests/data/MC/lattice_deform.py' -- '" + Input + "' '" + Output + "'",
        &Ok);
    ASSERT_TRUE(Ok) << Log;
    std::istringstream Out(pelmtest::ReadFile(Output));
    float Worst = 0;
    int n = 0;
    for (cVec3 t; Out >> t.x >> t.y >> t.z; n++) {
        ASSERT_LT(n, p.WorldSurface->Positions.Count());
        Worst = std::fmax(Worst, (p.ToBox(p.WorldSurface->Positions[n]) - t).Length());
    }
    EXPECT_EQ(n, p.Surface->Positions.Count());
    EXPECT_LT(Worst, 1e-4f);
}

} // namespace
