// One cloth step of a 100 x 200 grid (20,000 vertices, about 60,000 constraints: edges and quad
// diagonals; 5 dynamics and 25 constraint passes) resting on a voxel ball, against Bullet's
// btSoftBody on the same vertices and links with 30 position iterations per step. Bullet's
// soft-body solve runs on the calling thread; the cloth step is timed on one worker and on 8.
#include "app/MC/voxel/Cloth.h"
#include "app/MC/voxel/VORenderQueue.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/voxel/VoxelServices.h"
#include "excomms/cMeshConatainer.h"

#include <BulletSoftBody/btSoftBody.h>
#include <BulletSoftBody/btSoftBodyHelpers.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

using comms::cVec3;

namespace {

// The grid has 99 * 200 + 100 * 199 = 39,700 edges and 99 * 199 = 19,701 quads; with one diagonal
// per quad that makes 59,401 constraints.
constexpr int Nx = 100, Nz = 200;

void MakeGrid(comms::cMeshConatainer &m) {
    for (int j = 0; j < Nz; j++) {
        for (int i = 0; i < Nx; i++) {
            // The sheet spans x 25 to 74.5 and z 0 to 99.5 at y = 31, one unit above the top of
            // the ball of radius 30 centred at (50, 0, 50).
            m.Positions.Add(cVec3(25 + 0.5f * i, 31, 0.5f * j));
        }
    }
    for (int j = 0; j + 1 < Nz; j++) {
        for (int i = 0; i + 1 < Nx; i++) {
            const int a = j * Nx + i;
            // Polys is a flat stream: a record holding the corner count, then one record per
            // corner with the position index first. The corners go along +z and then +x, so the
            // face normal points to +y, away from the ball.
            m.Polys.Add(comms::cVec<int, 3>{{4, 0, 0}});
            for (int c : {a, a + Nx, a + Nx + 1, a + 1}) {
                m.Polys.Add(comms::cVec<int, 3>{{c, 0, c}});
            }
        }
    }
    m.CalcNormals();
}

struct Scene {
    VolumeObject Ball;
    Scene() {
        VOCellCash c;
        for (int z = -4; z <= 84; z++) {
            for (int y = -34; y <= 34; y++) {
                for (int x = 16; x <= 84; x++) {
                    const float d = 30.0f - std::sqrt(float((x - 50) * (x - 50) + y * y + (z - 50) * (z - 50)));
                    // Turns the signed distance, positive inside, into a ramp four voxels wide: 0
                    // at two outside, 0.5 on the surface, 1 at two inside. Voxel (50, 31, 50) has
                    // d = -1, so f = 0.25 and 16383 is stored.
                    const float f = std::fmin(std::fmax(0.5f + d / 4.0f, 0.0f), 1.0f);
                    if (f > 0) {
                        Ball.SetPreciseValue(x, y, z, uint16_t(f * 65535), c);
                    }
                }
            }
        }
        VORenderQueue::LastVisTree.Clear();
        VORenderQueue::LastVisTree.Add({nullptr, &Ball, Ball.Transform, Ball.InvTransform});
        CurVObj = &Ball;
    }
};

// Global because the NumProcessors lambda captures nothing and has to read the count from
// somewhere that outlives the call.
int Threads = 1;

void BM_ClothStep(benchmark::State &State) {
    // Static, so the ball is built once and the global pointers its constructor sets stay valid
    // for both thread counts.
    static Scene S;
    Threads = int(State.range(0));
    cVoxel_Services::NumProcessors = [] { return Threads; };
    comms::cMeshConatainer m;
    MakeGrid(m);
    ClothSimStruct Sim;
    S.Ball.InitClothSimoulation(&Sim, &m);
    State.counters["constraints"] = double(Sim.Constraints.Count());
    for (auto _ : State) {
        // Steps the same Sim each time, so every iteration continues from where the previous one
        // left the cloth.
        S.Ball.ApplyGravityToMesh(&Sim);
    }
    cVoxel_Services::ResetAll();
}
BENCHMARK(BM_ClothStep)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BulletSoftBodyStep(benchmark::State &State) {
    comms::cMeshConatainer m;
    MakeGrid(m);
    ClothSimStruct Sim;
    // Serves only to derive the constraint list from the same mesh, so that the peer gets the same
    // links as the cloth.
    VolumeObject Empty;
    Empty.InitClothSimoulation(&Sim, &m);
    // The soft body keeps a pointer to this, so it has to outlive Body, which is deleted before
    // the function returns.
    btSoftBodyWorldInfo Info;
    Info.m_gravity = btVector3(0, -10, 0);
    Info.m_sparsesdf.Initialize();
    std::vector<btVector3> X;
    std::vector<btScalar> Mass(size_t(m.Positions.Count()), 1);
    for (int i = 0; i < m.Positions.Count(); i++) {
        const cVec3 &p = m.Positions[i];
        X.emplace_back(p.x, p.y, p.z);
    }
    btSoftBody *Body = new btSoftBody(&Info, int(X.size()), X.data(), Mass.data());
    for (int i = 0; i < Sim.Constraints.Count(); i++) {
        // A null material selects the body's default one, and false skips the search for an
        // existing link between the two nodes.
        Body->appendLink(int(Sim.Constraints[i].A), int(Sim.Constraints[i].B), nullptr, false);
    }
    // Matches the cloth's 5 + 25 passes.
    Body->m_cfg.piterations = 30;
    Body->setTotalMass(20000.0f);
    State.counters["links"] = double(Body->m_links.size());
    for (auto _ : State) {
        // Prediction has to come first: it moves the nodes under gravity, and the solve then
        // corrects those positions. The body is in no world and meets no ball, so only the links
        // are solved.
        Body->predictMotion(1.0f / 60.0f);
        Body->solveConstraints();
        benchmark::DoNotOptimize(Body->m_nodes[0].m_x);
    }
    delete Body;
}
BENCHMARK(BM_BulletSoftBodyStep)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
