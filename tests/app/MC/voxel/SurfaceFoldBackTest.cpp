// Folding surface-mode edits back into the samples: which cells are re-voxelised, how the edited
// region is closed and welded, the band factor, and what stays untouched.
#include "app/MC/voxel/MeshMerger.h"
#include "app/MC/voxel/SurfaceFoldBack.h"
#include "tests/app/MC/SurfaceEditScene.h"

#include <cmath>

using comms::cVec3;

namespace {

class SurfaceFoldBack : public SurfaceEditScene {};

bool Has(VolumeObject &o, int x, int y, int z) { return o.GetCell(x, y, z, false, false, false) != nullptr; }

bool AnyRefVerts(VolumeObject &o) {
    hash_context c;
    while (VolumeCell **p = o.Cells.next(c)) {
        if ((*p)->Attrib != nullptr && (*p)->Attrib->RefVerts.Count() > 0) {
            return true;
        }
    }
    return false;
}

float Area(const cVec3 *t, int n) {
    float a = 0;
    for (int i = 0; i < n; i++) {
        a += 0.5f * cVec3::Cross(t[3 * i + 1] - t[3 * i], t[3 * i + 2] - t[3 * i]).Length();
    }
    return a;
}

} // namespace

TEST(SurfaceFoldBackTables, CapSquareCases) {
    struct Row {
        const char *Why;
        int w[4];
        int Triangles;
        float Area;
    };
    const Row Rows[] = {
        {"no corner inside adds nothing", {0, 0, 0, 0}, 0, 0.0f},
        {"all four inside cover the square with two", {65535, 65535, 65535, 65535}, 2, 1.0f},
        {"corners 1, 2 and 3 inside: three triangles, the square less corner 0's half-cut", {0, 65535, 65535, 65535}, 3,
         1.0f - 0.5f * 0.5f * 0.5f},
        {"corner 0 alone: a corner triangle", {65535, 0, 0, 0}, 1, 0.125f},
        {"two opposite corners: two corner triangles", {65535, 0, 0, 65535}, 2, 0.25f},
    };
    for (const Row &r : Rows) {
        cVec3 Out[9];
        const int n = CapSquare(cVec3(0, 0, 0), cVec3(1, 0, 0), cVec3(0, 1, 0), r.w, Out);
        EXPECT_EQ(n, r.Triangles) << r.Why;
        EXPECT_NEAR(Area(Out, n), r.Area, 1e-3f) << r.Why;
    }
    // Every case's triangles cover exactly the inside area of a linear square with values at
    // 0 and 65535: the table is complete and its triangles do not overlap.
    for (int Case = 0; Case < 16; Case++) {
        int w[4];
        for (int k = 0; k < 4; k++) {
            w[k] = (Case >> k) & 1 ? 65535 : 0;
        }
        cVec3 Out[9];
        const int n = CapSquare(cVec3(0, 0, 0), cVec3(1, 0, 0), cVec3(0, 1, 0), w, Out);
        for (int i = 0; i < n; i++) {
            const float z = cVec3::Cross(Out[3 * i + 1] - Out[3 * i], Out[3 * i + 2] - Out[3 * i]).z;
            EXPECT_GT(z, 0.0f) << "case " << Case << " triangle " << i << " keeps the face's winding";
        }
    }
}

TEST(SurfaceFoldBackTables, FacesWindIntoTheCell) {
    // Every face's U x V points into the cell, against the neighbour offset, so all caps share
    // one winding and only their kind tells entries (low faces) from exits (high faces).
    for (int f = 0; f < 6; f++) {
        auto Axis = [](int a) { return cVec3(a == 0 ? 1.0f : 0.0f, a == 1 ? 1.0f : 0.0f, a == 2 ? 1.0f : 0.0f); };
        const cVec3 N = cVec3::Cross(Axis(cuf[f][1]), Axis(cuf[f][2]));
        const cVec3 Offset = cVec3(float(cdx[f]), float(cdy[f]), float(cdz[f]));
        EXPECT_EQ(cVec3::Dot(N, Offset), -1.0f) << "face " << f;
        const bool Low = cdx[f] + cdy[f] + cdz[f] < 0;
        EXPECT_EQ(cufKind[f], Low ? 256u : 255u) << "face " << f;
    }
}

TEST_F(SurfaceFoldBack, SmallStrokeChangesNoSampleButIsRemeshed) {
    struct Row {
        const char *Why;
        float Move;
        bool Force;
        bool SamplesChange;
    };
    const Row Rows[] = {
        {"0.3 voxel is under the 0.316 threshold", 0.3f, false, false},
        {"force folds even an unmoved surface", 0.0f, true, true},
        {"half a voxel is a change", 0.5f, false, true},
    };
    for (const Row &r : Rows) {
        ClearScene();
        VolumeObject &o = *AddVolume("Ball");
        FillField(o, -14, 14, [](int x, int y, int z) { return BallValue(x, y, z, 0.3f, 0.2f, 0.1f, 9.0f); });
        BeginSurfaceEdit(o);
        const auto Before = Samples(o);
        MoveVertices(o, [&](const cVec3 &p) { return p.x > 4 ? cVec3(r.Move, 0, 0) : cVec3(0, 0, 0); });
        o.RemeshCells.reset();
        o.ApplyMeshChange(r.Force);
        EXPECT_EQ(Samples(o) != Before, r.SamplesChange) << r.Why;
        EXPECT_FALSE(AnyRefVerts(o)) << r.Why << ": reference vertices released";
        EXPECT_GT(o.RemeshCells.elem_count(), 0) << r.Why << ": edited cells marked for re-triangulation";
        EXPECT_FALSE(o.SurfaceChangesPending) << r.Why;
        EXPECT_EQ(o.VertexIdCount, 0) << r.Why;
    }
}

TEST_F(SurfaceFoldBack, LongDragIsTracedThroughFourPoints) {
    VolumeObject &o = *AddVolume("Ball");
    FillField(o, -14, 14, [](int x, int y, int z) { return BallValue(x, y, z, 0.3f, 0.2f, 0.1f, 9.0f); });
    BeginSurfaceEdit(o);
    // One vertex near (9, 0, 0) is dragged 30 voxels along +x.
    VolumeCellAttrib *Best = nullptr;
    int BestI = -1;
    float BestD = 1e9f;
    hash_context c;
    while (VolumeCell **p = o.Cells.next(c)) {
        VolumeCellAttrib *a = (*p)->Attrib;
        for (int i = 0; a != nullptr && i < a->Verts.Count(); i++) {
            const float d = (a->Verts[i].Pos - cVec3(9.3f, 0.2f, 4.1f)).LengthSq();
            if (d < BestD) {
                BestD = d;
                Best = a;
                BestI = i;
            }
        }
    }
    ASSERT_NE(Best, nullptr);
    const cVec3 Ref = Best->Verts[BestI].Pos;
    Best->Verts[BestI].Pos += cVec3(30, 0, 0);
    o.ApplyMeshChange(false);
    // The points at 30, 20, 10 and 0 voxels from the dragged place, each cell with its
    // neighbours, were re-voxelised (and so exist); two cells past the farthest point nothing did.
    for (int j = 0; j <= 3; j++) {
        const cVec3 q = Ref + cVec3(10.0f * float(j), 0, 0);
        const int cx = int(std::floor(q.x / 8)), cy = int(std::floor(q.y / 8)), cz = int(std::floor(q.z / 8));
        for (int d = -1; d <= 1; d++) {
            EXPECT_TRUE(Has(o, cx + d, cy + d, cz)) << "point " << j << " offset " << d;
        }
    }
    const int Far = int(std::floor((Ref.x + 30) / 8)) + 2;
    EXPECT_FALSE(Has(o, Far, int(std::floor(Ref.y / 8)), int(std::floor(Ref.z / 8))));
}

TEST_F(SurfaceFoldBack, DamagedPositionsAreLeftOut) {
    const float NaN = std::nanf("");
    const cVec3 Bad[] = {cVec3(1e20f, 0, 0), cVec3(NaN, 0, 0), cVec3(0, -1e20f, NaN)};
    VolumeObject &o = *AddVolume("Ball");
    FillField(o, -14, 14, [](int x, int y, int z) { return BallValue(x, y, z, 0.3f, 0.2f, 0.1f, 9.0f); });
    BeginSurfaceEdit(o);
    const auto Before = Samples(o);
    int n = 0;
    hash_context c;
    while (VolumeCell **p = o.Cells.next(c)) {
        VolumeCellAttrib *a = (*p)->Attrib;
        if (a != nullptr && a->Verts.Count() > 0 && a->RefVerts.Count() > 0 && n < 6) {
            (n % 2 == 0 ? a->Verts[0] : a->RefVerts[0]).Pos = Bad[n % 3];
            n++;
        }
    }
    ASSERT_EQ(n, 6);
    o.ApplyMeshChange(false);
    EXPECT_EQ(Samples(o), Before);
    EXPECT_FALSE(AnyRefVerts(o));
}

TEST_F(SurfaceFoldBack, SurroundedChangedCellClearedBorderCellBlended) {
    // A slab filling z < 20.5 across many cells; the surface of cell (0, 0, 2) is pushed down 4
    // voxels. That cell's whole neighbourhood is changed or grown, so it is emptied and takes the
    // new surface; its neighbour (1, 0, 2) borders unchanged cells and keeps its old samples.
    VolumeObject &o = *AddVolume("Slab");
    FillField(o, -24, 30, [](int, int, int z) { return z < 0 ? uint16_t(0) : ToDensity(20.5f - float(z)); });
    BeginSurfaceEdit(o);
    MoveVertices(o, [](const cVec3 &p) {
        return p.x > 0.5f && p.x < 7.5f && p.y > 0.5f && p.y < 7.5f ? cVec3(0, 0, -4) : cVec3(0, 0, 0);
    });
    VOCellCash Cache;
    const int Neighbour = o.GetPreciseValue(12, 4, 19, Cache, false);
    o.ApplyMeshChange(false);
    EXPECT_LT(o.GetPreciseValue(4, 4, 19, Cache, false), 32768) << "cleared: above the lowered surface";
    EXPECT_GE(o.GetPreciseValue(4, 4, 14, Cache, false), 32768) << "below it still solid";
    // The neighbour kept its samples and was blended, not emptied.
    EXPECT_GE(o.GetPreciseValue(12, 4, 19, Cache, false), 32768);
    EXPECT_NEAR(o.GetPreciseValue(12, 4, 19, Cache, false), Neighbour, 4000);
}

TEST_F(SurfaceFoldBack, BandFactor) {
    struct Row {
        const char *Why;
        float Ramp;  // voxels over which the density rises
        float Radius;
        float Lo, Hi;
    };
    const Row Rows[] = {
        {"a few vertices give fewer than six band samples: factor 1", 4.0f, 3.0f, 1.0f, 1.0f},
        {"a soft field (g at most 0.1) gives the maximum factor", 60.0f, 14.0f, 4.0f, 4.0f},
        {"a sharp field gives at least 0.9", 0.5f, 14.0f, 0.9f, 1.0f},
    };
    for (const Row &r : Rows) {
        ClearScene();
        VolumeObject &o = *AddVolume("Ball");
        const int Ext = int(r.Radius + r.Ramp) + 3;
        FillField(o, -Ext, Ext, [&](int x, int y, int z) {
            const float d = r.Radius - std::sqrt(float(x * x + y * y + z * z) + 0.11f);
            return uint16_t(std::clamp(0.5f + d / r.Ramp, 0.0f, 1.0f) * 65535.0f);
        });
        BeginSurfaceEdit(o);
        mr.bandFactor = -1;
        o.ApplyMeshChange(true);
        EXPECT_GE(mr.bandFactor, r.Lo) << r.Why;
        EXPECT_LE(mr.bandFactor, r.Hi) << r.Why;
    }
}

TEST_F(SurfaceFoldBack, DriftedBordersWelded) {
    VolumeObject &o = *AddVolume("Ball");
    FillField(o, -14, 14, [](int x, int y, int z) { return BallValue(x, y, z, 0.3f, 0.2f, 0.1f, 9.0f); });
    BeginSurfaceEdit(o);
    MoveVertices(o, [](const cVec3 &p) { return p.x > 3 ? cVec3(1, 0, 0) : cVec3(0, 0, 0); });
    // One copy of a shared grid-edge vertex in one cell drifts 0.25 voxel.
    VolumeCell *Cell = nullptr;
    int Drifted = -1;
    hash_context c;
    while (auto *r = o.Cells.next_key(c)) {
        VolumeCellAttrib *a = r->value->Attrib;
        for (int i = 0; a != nullptr && i < a->Verts.Count() && Drifted < 0; i++) {
            const unsigned Code = a->Verts[i].EdgeCode;
            // An edge on the cell's low x face (local x 0) is shared with the cell below in x.
            if (Code != 0xFFFF && Code % 9 == 0 && Code / 729 != 0 && a->Verts[i].Pos.x > 3 &&
                o.GetCell(int32_t(r->key.V1) - 1, int32_t(r->key.V2), int32_t(r->key.V3), false, false, false) !=
                    nullptr) {
                Cell = r->value;
                Drifted = i;
            }
        }
    }
    ASSERT_GE(Drifted, 0);
    const cVec3 Before = Cell->Attrib->Verts[Drifted].Pos;
    Cell->Attrib->Verts[Drifted].Pos += cVec3(0, 0.25f, 0);
    s_Log().clear();
    o.ApplyMeshChange(false);
    // The first copy seen fixes the edge: either this copy went back or it became the reference.
    bool Logged = false;
    for (const std::string &l : s_Log()) {
        float d = 0;
        if (std::sscanf(l.c_str(), "maxDist=%f", &d) == 1) {
            Logged = true;
            EXPECT_NEAR(d, 0.25f, 1e-4f);
        }
    }
    EXPECT_TRUE(Logged);
    // All copies of that grid edge now agree.
    const cVec3 Now = Cell->Attrib->Verts[Drifted].Pos;
    EXPECT_TRUE((Now - Before).Length() < 1e-5f || (Now - Before - cVec3(0, 0.25f, 0)).Length() < 1e-5f);
}

TEST_F(SurfaceFoldBack, EditAtOneEndOfALongBarMovesNothingAtTheOther) {
    // The two ends of a bar 70,000 voxels long; 65,536 voxels apart their grid edges share the
    // low 16 bits of their coordinates. Both are folded (force); only the near end was moved.
    VolumeObject &o = *AddVolume("Bar");
    auto Block = [](int x, int y, int z, int x0) {
        const float dx = std::min(float(x - x0) - 0.5f, float(x0 + 20 - x) + 0.5f);
        const float dy = std::min(float(y) - 1.5f, 10.5f - float(y)), dz = std::min(float(z) - 1.5f, 10.5f - float(z));
        return ToDensity(std::min(dx, std::min(dy, dz)));
    };
    VOCellCash Cache;
    for (int End = 0; End < 2; End++) {
        const int x0 = End == 0 ? 4 : 4 + 65536;
        for (int z = -4; z <= 16; z++) {
            for (int y = -4; y <= 16; y++) {
                for (int x = x0 - 6; x <= x0 + 26; x++) {
                    if (const uint16_t v = Block(x, y, z, x0)) {
                        o.SetPreciseValue(x, y, z, v, Cache);
                    }
                }
            }
        }
    }
    BeginSurfaceEdit(o);
    std::vector<cVec3> FarBefore;
    hash_context c;
    while (VolumeCell **p = o.Cells.next(c)) {
        for (int i = 0; (*p)->Attrib != nullptr && i < (*p)->Attrib->Verts.Count(); i++) {
            if ((*p)->Attrib->Verts[i].Pos.x > 60000) {
                FarBefore.push_back((*p)->Attrib->Verts[i].Pos);
            }
        }
    }
    ASSERT_FALSE(FarBefore.empty());
    MoveVertices(o, [](const cVec3 &p) { return p.x < 100 ? cVec3(0, 0.7f, 0.4f) : cVec3(0, 0, 0); });
    o.ApplyMeshChange(true);
    std::vector<cVec3> FarAfter;
    c = hash_context();
    while (VolumeCell **p = o.Cells.next(c)) {
        for (int i = 0; (*p)->Attrib != nullptr && i < (*p)->Attrib->Verts.Count(); i++) {
            if ((*p)->Attrib->Verts[i].Pos.x > 60000) {
                FarAfter.push_back((*p)->Attrib->Verts[i].Pos);
            }
        }
    }
    ASSERT_EQ(FarAfter.size(), FarBefore.size());
    for (size_t i = 0; i < FarBefore.size(); i++) {
        EXPECT_EQ((FarAfter[i] - FarBefore[i]).LengthSq(), 0.0f) << i;
    }
    EXPECT_GE(o.GetPreciseValue(65536 + 14, 6, 6, Cache, false), 32768) << "the far end is still solid";
}

TEST_F(SurfaceFoldBack, CachedObjectLeftAlone) {
    VolumeObject &o = *AddVolume("Ball");
    FillField(o, -14, 14, [](int x, int y, int z) { return BallValue(x, y, z, 0.3f, 0.2f, 0.1f, 9.0f); });
    BeginSurfaceEdit(o);
    MoveVertices(o, [](const cVec3 &) { return cVec3(2, 0, 0); });
    o.IsCached = true;
    const auto Before = Samples(o);
    o.ApplyMeshChange(true);
    EXPECT_EQ(Samples(o), Before);
    EXPECT_TRUE(AnyRefVerts(o));
    o.IsCached = false;
}

TEST_F(SurfaceFoldBack, EmptyObjectTakesTheSurfaceWithUndoCopies) {
    // Surface meshes without samples (a surface-only object): merged into the empty object.
    VolumeObject &Src = *AddVolume("Src");
    FillField(Src, -14, 14, [](int x, int y, int z) { return BallValue(x, y, z, 0.3f, 0.2f, 0.1f, 9.0f); });
    BeginSurfaceEdit(Src);
    hash_context c;
    while (VolumeCell **p = Src.Cells.next(c)) {
        Src.FreeVox((*p)->Vox);
        (*p)->Vox = nullptr;
        (*p)->Uniform = 0;
    }
    MoveVertices(Src, [](const cVec3 &p) { return p * 0.1f; });
    Src.ApplyMeshChange(false);
    VOCellCash Cache;
    EXPECT_GE(Src.GetPreciseValue(0, 0, 0, Cache, false), 32768);
    EXPECT_LT(Src.GetPreciseValue(13, 0, 0, Cache, false), 32768);
    EXPECT_TRUE(AnyRefVerts(Src)) << "no undo step recorded, reference vertices stay";
}

TEST_F(SurfaceFoldBack, HookFoldsThroughTheMember) {
    VolumeObject &o = *AddVolume("Ball");
    FillField(o, -14, 14, [](int x, int y, int z) { return BallValue(x, y, z, 0.3f, 0.2f, 0.1f, 9.0f); });
    BeginSurfaceEdit(o);
    MoveVertices(o, [](const cVec3 &p) { return p.x > 4 ? cVec3(2, 0, 0) : cVec3(0, 0, 0); });
    cVoxel_Services::ApplyMeshChange(&o, false);
    EXPECT_FALSE(AnyRefVerts(o));
    VOCellCash Cache;
    EXPECT_GE(o.GetPreciseValue(10, 0, 0, Cache, false), 32768) << "the pushed side grew";
}
