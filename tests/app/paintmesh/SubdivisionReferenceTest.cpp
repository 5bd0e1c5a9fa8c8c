/*
 * Checks repeated Catmull-Clark levels of PolyMesh against OpenSubdiv. Each quad mesh is refined
 * two levels by the reference, then built as a PolyMesh and smoothed level by level, the second
 * level starting from the result of the first. Face counts are compared directly, and points are
 * paired by nearness, so the order in which either side numbers its vertices doesn't matter.
 */
#include "OsdReference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <unordered_map>

using comms::cVec3;

namespace {

osdref::QuadMesh Cube() {
    osdref::QuadMesh q;
    for (int i = 0; i < 8; i++) {
        // Bits 0, 1 and 2 of i choose the signs of x, y and z: i = 5 gives (1, -1, 1).
        q.Positions.push_back(cVec3(i & 1 ? 1.0f : -1.0f, i & 2 ? 1.0f : -1.0f, i & 4 ? 1.0f : -1.0f));
    }
    q.Quads = {0, 2, 3, 1, 4, 5, 7, 6, 0, 1, 5, 4, 2, 6, 7, 3, 0, 4, 6, 2, 1, 3, 7, 5};
    return q;
}

// Every reference point has one of ours within Tol, and no point of ours is taken twice.
void ExpectSamePoints(PolyMesh &m, const osdref::Vertex *Ref, int Count, float Tol) {
    // Equal counts together with the Taken flags make the pairing one to one. A failure here
    // leaves only this helper; the calling test goes on.
    ASSERT_EQ(m.Positions.Count(), Count);
    const float Cell = 0.01f;
    // Different cells may share a key, which costs only extra candidates, as the distance decides.
    auto Key = [&](float x, float y, float z) {
        const long long i = std::lround(x / Cell), j = std::lround(y / Cell), k = std::lround(z / Cell);
        return (i * 73856093LL) ^ (j * 19349663LL) ^ (k * 83492791LL);
    };
    std::unordered_multimap<long long, int> Grid;
    for (int p = 0; p < Count; p++) {
        const cVec3 &v = m.Positions[p].Pos;
        Grid.emplace(Key(v.x, v.y, v.z), p);
    }
    std::vector<bool> Taken(size_t(Count), false);
    int Misses = 0;
    for (int r = 0; r < Count && Misses < 10; r++) {
        const float *q = Ref[r].P;
        int Best = -1;
        // Tol must not exceed Cell, because only the cell of the reference point and its direct
        // neighbours are searched.
        float BestD = Tol;
        for (int dx = -1; dx <= 1; dx++) {
            for (int dy = -1; dy <= 1; dy++) {
                for (int dz = -1; dz <= 1; dz++) {
                    auto Range = Grid.equal_range(Key(q[0] + dx * Cell, q[1] + dy * Cell, q[2] + dz * Cell));
                    for (auto It = Range.first; It != Range.second; ++It) {
                        const float d = (m.Positions[It->second].Pos - cVec3(q[0], q[1], q[2])).Length();
                        if (d <= BestD && !Taken[size_t(It->second)]) {
                            Best = It->second;
                            BestD = d;
                        }
                    }
                }
            }
        }
        if (Best < 0) {
            ADD_FAILURE() << "no point within " << Tol << " of (" << q[0] << ", " << q[1] << ", " << q[2] << ")";
            Misses++;
            continue;
        }
        Taken[size_t(Best)] = true;
    }
}

TEST(SubdivisionReference, UniformLevelsMatchAnotherCatmullClark) {
    struct Row {
        const char *Why;
        osdref::QuadMesh Mesh;
    };
    const Row Rows[] = {{"cube: every old vertex of valence 3", Cube()},
                        {"torus of 2,000 quads: valence 4 throughout", osdref::Torus(50, 40)}};
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        std::unique_ptr<OpenSubdiv::Far::TopologyRefiner> Ref(osdref::Refiner(r.Mesh, 2));
        ASSERT_NE(Ref, nullptr);
        const std::vector<osdref::Vertex> V = osdref::Refine(*Ref, r.Mesh);
        PolyMesh m;
        osdref::Build(m, r.Mesh);
        comms::cList<unsigned char> Kinds;
        // V holds the levels one after another, starting with the unrefined vertices. For the
        // cube, level 1 starts at 8 and, after its 26 vertices, level 2 at 34.
        int Offset = Ref->GetLevel(0).GetNumVertices();
        for (int Level = 1; Level <= 2; Level++) {
            SCOPED_TRACE(Level);
            osdref::SmoothLevel(m, Kinds);
            EXPECT_EQ(m.Faces.Count(), Ref->GetLevel(Level).GetNumFaces());
            ExpectSamePoints(m, &V[size_t(Offset)], Ref->GetLevel(Level).GetNumVertices(), 1e-5f);
            Offset += Ref->GetLevel(Level).GetNumVertices();
        }
    }
}

} // namespace
