// One surface brush step with about 50,000 vertices under the brush on a two-million-triangle
// voxel shell, pick included: the clay step (SetSurfPlaneSymm with a displacement and a pen
// shape) and the extrude step (ApplySurfaceDistortion, method 1, along one dab), against
// OpenVDB editing the volume of the same brush region: tools::LevelSetFilter::offset by one
// voxel masked by the brush sphere, on a level set of the same shell. OpenVDB's edit is an
// anchor, not the same work. Both sides run on the same oneTBB threads; the surface is put back
// from its undo copies (made before the timing) and the level set copied between steps, outside
// the timing. Compare Ours/Vdb of each pair.
#include "app/MC/voxel/CellPickPool.h"
#include "app/MC/voxel/SurfaceKernels.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/tools/BasicPenShape.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/SurfaceModificator.h"
#include "app/tools/TrajectoryMaster.h"
#include "tests/app/MC/VoxelShell.h"
#include "tests/support/vdb/VdbLevelSet.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace {

using comms::cVec3;

const cVec3 Normal = cVec3::Normalize(cVec3(0.3f, 0.5f, 0.8f));
const cVec3 BrushCentre = Normal * 177.5f;

struct ShellScene {
    VolumeObject Obj;
    VdbLevelSet Set;
    SpherePen Dome;
    float Radius = 0;
    int Vertices = 0;

    ShellScene() {
        WriteVoxelShell(Obj);
        CurVObj = &Obj;
        SurfaceModificator::LastNormal = Normal;
        SurfaceModificator::UpDir = cVec3(0, 0, 1);
        SurfaceModificator::Pressure = 1;
        GeneralPen::CurrentShapePtr = &Dome;
        GeneralPen::DeepDegree = 0.2f;
        // The radius whose pick holds about 50,000 vertices; its undo copies are made here.
        float Lo = 5, Hi = 200;
        for (int k = 0; k < 30; k++) {
            const float r = (Lo + Hi) / 2;
            CellPickPool p;
            p.Create(BrushCentre, r, &Obj, nullptr, nullptr, false, 0, 1);
            (p.VertexTotal < 50000 ? Lo : Hi) = r;
            Vertices = p.VertexTotal;
            Radius = r;
        }
        GeneralPen::PenRadius = SurfaceModificator::Radius = Radius;
        Set.FromDensity(Obj, 4.0f);
    }

    // Every cell's vertices back from its undo copy.
    void PutBack() {
        hash_context c;
        while (VolumeCell **p = Obj.Cells.next(c)) {
            VolumeCellAttrib *a = (*p)->Attrib;
            if (a != nullptr && a->VertsBackup.Count() == a->Verts.Count() && a->Verts.Count() > 0) {
                std::memcpy(a->Verts.ToPtr(), a->VertsBackup.ToPtr(), sizeof(MCVertex) * size_t(a->Verts.Count()));
            }
        }
    }
};

ShellScene &Shell() {
    static ShellScene *s = new ShellScene;
    return *s;
}

void OneDab(const ShellScene &s) {
    TrElement e{};
    e.Radius = s.Radius;
    e.RadiusSq = s.Radius * s.Radius;
    e.Pressure = 1;
    e.DepthFactor = 1;
    e.Pos = BrushCentre;
    e.Normal = Normal;
    e.Tangent = cVec3::Normalize(cVec3::Cross(cVec3(0, 0, 1), Normal));
    e.Binormal = cVec3::Cross(Normal, e.Tangent);
    e.Dir = e.Tangent;
    e.Side = e.Binormal;
    e.Shape = const_cast<SpherePen *>(&s.Dome);
    TMaster.Clear();
    TMaster.Elements.Add(e);
    TMaster.QueryElements.Add(e);
    TMaster.Reindex();
}

void BM_OursClayStep(benchmark::State &State) {
    ShellScene &s = Shell();
    for (auto _ : State) {
        s.Obj.SetSurfPlaneSymm(BrushCentre, s.Radius, 1.0f, cVec3(0, 0, 1), 0);
        State.PauseTiming();
        s.PutBack();
        State.ResumeTiming();
    }
    State.counters["vertices"] = double(s.Vertices);
    State.counters["radius"] = double(s.Radius);
}

void BM_OursExtrudeStep(benchmark::State &State) {
    ShellScene &s = Shell();
    OneDab(s);
    for (auto _ : State) {
        s.Obj.ApplySurfaceDistortion(BrushCentre, s.Radius, 1, 1);
        State.PauseTiming();
        s.PutBack();
        State.ResumeTiming();
    }
    TMaster.Clear();
    State.counters["vertices"] = double(s.Vertices);
}

void BM_VdbOffsetStep(benchmark::State &State) {
    ShellScene &s = Shell();
    VdbLevelSet Work;
    for (auto _ : State) {
        State.PauseTiming();
        Work.CopyFrom(s.Set);
        State.ResumeTiming();
        Work.OffsetInSphere(-1.0f, {BrushCentre.x, BrushCentre.y, BrushCentre.z}, s.Radius);
    }
    State.counters["active_voxels"] = double(s.Set.ActiveVoxels());
}

} // namespace

BENCHMARK(BM_OursClayStep)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OursExtrudeStep)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VdbOffsetStep)->Unit(benchmark::kMillisecond)->UseRealTime();
