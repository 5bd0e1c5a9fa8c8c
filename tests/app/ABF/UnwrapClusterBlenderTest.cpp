// The flattener's quality against Blender's unwrap on the same islands.
#include "tests/app/ABF/BlenderUnwrap.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

using islands::Mesh;

// Angle-based flattening against ANGLE_BASED and the conformal one against CONFORMAL: the mean
// corner-angle error and the area distortion at most 1.05 times Blender's (with a floor of
// 1e-4 for islands both flatten exactly), and no triangle folded over.
TEST(UnwrapCluster, BlenderQualityOnTheSameIslands) {
    if (pelmtest::CommandOutput("command -v blender").empty()) {
        GTEST_SKIP() << "Blender is not installed";
    }
    const char *Names[] = {"cut cylinder", "cut cone", "folded strip", "hemisphere", "scanned patch"};
    const std::vector<Mesh> Meshes = {islands::CutCylinder(60, 20), islands::CutCone(60, 20), islands::FoldedStrip(80, 10),
                                      islands::SphereCap(50, 1.0), islands::ScannedPatch(100, 3)};
    pelmtest::TempDir Dir;
    for (bool Abf : {true, false}) {
        const std::vector<islands::BlenderResult> Theirs =
            islands::BlenderUnwrap(pelmtest::SourceDir(), Dir.Path(), Meshes, Abf ? "ANGLE_BASED" : "CONFORMAL");
        ASSERT_EQ(Theirs.size(), Meshes.size()) << "Blender gave no report";
        for (size_t i = 0; i < Meshes.size(); i++) {
            UnwrapCluster c;
            islands::Fill(c, Meshes[i]);
            ASSERT_TRUE(c.Unwrap(Abf)) << Names[i];
            const islands::Distortion Ours = islands::Measure(Meshes[i], islands::Corners(Meshes[i], islands::UVs(c)));
            const islands::Distortion Blender = islands::Measure(Meshes[i], Theirs[i].uv);
            std::printf("%s %s: angle %.3g against %.3g, area %.3g against %.3g\n", Names[i], Abf ? "angle-based" : "conformal",
                        Ours.angle, Blender.angle, Ours.area, Blender.area);
            EXPECT_LE(Ours.angle, 1.05 * Blender.angle + 1e-4) << Names[i] << (Abf ? " angle-based" : " conformal");
            EXPECT_LE(Ours.area, 1.05 * Blender.area + 1e-4) << Names[i] << (Abf ? " angle-based" : " conformal");
            EXPECT_EQ(Ours.folds, 0) << Names[i];
        }
    }
}
