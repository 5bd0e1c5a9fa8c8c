// A voxel curve of 50 knots and radius 40 voxels rebuilt on every edit frame (one point moved,
// then its tube, 83 sides, or 28 in the coarse preview, and display mesh made again), against
// Blender evaluating a Bezier curve through the same points beveled by a circle of the same
// side count into a mesh after the same edit, with its per-segment resolution set to the
// nearest ring count it allows (ours drops rings on straighter stretches). Blender's time is measured inside its own script (`blender -b --python`, per
// frame); its rows are skipped where it is not installed. Compare Ours/Blender per row pair.
#include "app/MC/prims/SplineBox.h"
#include "app/MC/voxel/VolumeObject.h"
#include "bench/BenchRun.h"
#include "comms/render/cRender.h"
#include "excomms/cMeshConatainer.h"
#include "tests/app/MC/SplineRenderStub.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

extern char **environ;

using comms::cVec3;

namespace {

constexpr int Knots = 50;
// The side count follows the length of the radius vector: 40 voxels give 2 x 40 + 3 = 83.
const float Component = 40.0f / std::sqrt(3.0f);

struct Curve {
    SplineRenderScope Render;
    SplineBox Box;
    std::vector<cVec3> Pts;
    Curve() {
        CurVObj = nullptr;
        comms::cRender::s_Viewer = nullptr;
        for (int k = 0; k < Knots; k++) {
            const float t = float(k);
            Pts.push_back(cVec3(30 * t, 60 * std::sin(0.5f * t), 40 * std::cos(0.3f * t)));
        }
        SplineCurve &c = *Box.Curves[Box.AddCurve()];
        for (const cVec3 &p : Pts) {
            VertAttrib a;
            a.PointIndex = uint16_t(Box.AddPoint(p, cVec3(Component, Component, Component)));
            c.Attribs.Add(a);
        }
    }
    SplineCurve &Only() { return *Box.Curves[0]; }
    // The edit of frame f: the middle point moved half a voxel up or down.
    void Edit(int f) { Box.Points[Knots / 2].Pos.y += f % 2 == 0 ? 0.5f : -0.5f; }
};

Curve &TheCurve() {
    static Curve *c = new Curve;
    return *c;
}

// Rings and sides of the built tube: every ring holds the same number of points, and
// consecutive rings are joined by as many quads.
void RingsAndSides(const SplineCurve &c, int &Rings, int &Sides) {
    const comms::cMeshConatainer &m = *c.GenMesh;
    const int Quads = m.Polys.Count() / 5;
    const int Points = m.Positions.Count();
    // Points = Rings x Sides, Quads = (Rings - 1) x Sides.
    Sides = Points - Quads;
    Rings = Sides > 0 ? Points / Sides : 0;
}

void BM_OursRebuild(benchmark::State &State) {
    Curve &c = TheCurve();
    c.Box.CoarsePreview = State.range(0) != 0;
    int f = 0;
    for (auto _ : State) {
        c.Edit(f++);
        c.Only().CreateTempStructures(c.Box);
    }
    int Rings = 0, Sides = 0;
    RingsAndSides(c.Only(), Rings, Sides);
    State.counters["rings"] = Rings;
    State.counters["sides"] = Sides;
    c.Box.CoarsePreview = false;
}

void BM_BlenderBevel(benchmark::State &State) {
    Curve &c = TheCurve();
    c.Box.CoarsePreview = State.range(0) != 0;
    c.Only().CreateTempStructures(c.Box);
    int Rings = 0, Sides = 0;
    RingsAndSides(c.Only(), Rings, Sides);
    c.Box.CoarsePreview = false;
    char Folder[] = "/tmp/pelm_curve_bench_XXXXXX";
    if (mkdtemp(Folder) == nullptr) {
        State.SkipWithError("no temporary folder");
        return;
    }
    const std::string Dir = Folder, PointsFile = Dir + "/points.txt", Report = Dir + "/report.txt";
    if (FILE *f = std::fopen(PointsFile.c_str(), "w")) {
        for (const cVec3 &p : c.Pts) std::fprintf(f, "%.6f %.6f %.6f\n", p.x, p.y, p.z);
        std::fclose(f);
    }
    // Ours ends in two point rings; Blender has 49 x resolution + 1 rings and its caps.
    const int Resolution = std::max(1, int(std::lround(double(Rings - 3) / (Knots - 1))));
    const std::string Script = std::string(PELM_SOURCE_DIR) + "/tests/data/MC/curve_bevel.py";
    double Seconds = 0, BlenderRings = 0, BlenderSides = 0;
    for (auto _ : State) {
        if (!benchsupport::RunQuiet({"blender", "--background", "-noaudio", "--factory-startup", "--python-exit-code", "1",
                                     "--python", Script, "--", PointsFile, std::to_string(Component),
                                     std::to_string(Resolution), std::to_string(Sides), "20", Report})) {
            State.SkipWithError("Blender did not run");
            break;
        }
        double Vertices = 0;
        FILE *f = std::fopen(Report.c_str(), "r");
        if (f == nullptr ||
            std::fscanf(f, "vertices %lf rings %lf sides %lf seconds %lf", &Vertices, &BlenderRings, &BlenderSides, &Seconds) != 4) {
            if (f != nullptr) std::fclose(f);
            State.SkipWithError("no report from Blender");
            break;
        }
        std::fclose(f);
        State.SetIterationTime(Seconds);
    }
    State.counters["rings"] = BlenderRings;
    State.counters["sides"] = BlenderSides;
    std::remove(PointsFile.c_str());
    std::remove(Report.c_str());
    rmdir(Folder);
}

} // namespace

// Argument: 1 for the coarse preview.
BENCHMARK(BM_OursRebuild)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlenderBevel)->Arg(0)->Arg(1)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
