// The surface pick pools: the octree pick against a scan of every cell, back faces, normals
// across cells and their freeze lengths, kernels starting from the backups, the surface
// question, the picked pool's entries, keys, write-back, whole-cell picks, small pools and the
// same results on 1 and 8 threads.
#include "app/MC/voxel/FieldShapes.h"
#include "app/MC/voxel/TriangulationContext.h"
#include "app/MC/voxel/VoxOpParams.h"
#include "app/MC/tools/VoxShellEntries.h"
#include "app/MC/tools/VoxelSculptTool.h"
#include "app/MC/voxel/VoxelToolServices.h"
#include "app/render/IRenderSystem.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/TrajectoryMaster.h"
#include "tests/app/MC/SurfacePickScene.h"
#include "tests/app/MC/VoxelShell.h"

#include <tbb/global_control.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

using comms::cVec3;

namespace {

class SurfacePools : public SurfacePickScene {};

using CellSet = std::set<std::array<int, 3>>;

// Gathers the cells into a set, so a comparison asks only which cells were taken. Their order in
// the pool is ignored, and a cell listed twice would not show here.
CellSet PoolCells(const CellPickPool &p) {
    CellSet s;
    for (int i = 0; i < p.Cells.Count(); i++) {
        s.insert({p.Cells[i].x, p.Cells[i].y, p.Cells[i].z});
    }
    return s;
}

// Moves every vertex with x above 0 by (0.5, 0.25, 0).
void PushPos(const cVec3 &, cVec3 &x, unsigned short) {
    // Depends on the position alone, so copies of a point that lie at the same place are moved
    // alike in every cell. Points at x = 0 or below stay, which leaves both moved and unmoved
    // vertices in one ball.
    if (x.x > 0) {
        x += cVec3(0.5f, 0.25f, 0);
    }
}
// Shares PushPos with the position form, so one expected result serves every way of calling a
// kernel.
void PushLink(VLink &v, unsigned short F) { PushPos(v.PickPos, v.Pos, F); }
void PushUniv(MCVertex *v, MCVertex *, MCVertex *) { PushPos(v->Pos, v->Pos, 0); }
// From the pick position, whatever the current one.
void OffsetFromPick(VLink &v, unsigned short) { v.Pos = v.PickPos + cVec3(0.3f, 0, 0); }
void PushAll(const cVec3 &, cVec3 &x, unsigned short) { x += cVec3(0.125f, 0, 0); }
void PushAllLink(VLink &v, unsigned short) { v.Pos += cVec3(0.125f, 0, 0); }
// Moves along y where PushAll and PushAllLink move along x, so the result tells which forms ran.
void PushAllWeight(const cVec3 &, cVec3 &x, unsigned int) { x += cVec3(0, 0.125f, 0); }
// A prepass that writes only its own entry.
void AlongNormal(const cVec3 &, cVec3 &x, cVec3 &n) { x += n * 0.0625f; }

// Normals may carry the freeze in their length, so both are normalised and only the directions are
// compared.
bool SameDirection(const cVec3 &a, const cVec3 &b, float Tol) {
    return (cVec3::Normalize(a) - cVec3::Normalize(b)).Length() < Tol;
}

} // namespace

TEST_F(SurfacePools, OctreePickEqualsAScanOfEveryCell) {
    VolumeObject &o = *AddVolume("Shell");
    WriteVoxelShell(o);
    const int Tris = o.GetPolycount();
    ASSERT_GT(Tris, 1800000) << "the surface is about two million triangles";
    ASSERT_LT(Tris, 2600000);
    struct Row {
        const char *Why;
        cVec3 c;
        float r;
    };
    std::vector<Row> Rows;
    std::mt19937 Rng(157);
    std::uniform_real_distribution<float> U(-1, 1), Rad(1, 60);
    for (int i = 0; i < 10; i++) {
        const cVec3 Dir = cVec3::Normalize(cVec3(U(Rng), U(Rng), U(Rng)));
        // The centres lie between 167 and 183 from the origin, and the radii run from 1 to 60. The
        // seed is fixed, so a failing row comes back on the next run.
        Rows.push_back({"a random sphere near the shell", Dir * (175 + 8 * U(Rng)), Rad(Rng)});
    }
    Rows.push_back({"a sphere inside the hollow reaches nothing", cVec3(0, 0, 0), 150});
    // A vertex at exactly the radius: the centre half a voxel off along x, exactly representable.
    const MCVertex *v = nullptr;
    ForEachCell(o, [&](int, int, int, VolumeCellAttrib &a) {
        // The test on v ends the loop at the first hit and also keeps later cells from replacing
        // it, since ForEachCell goes on through the rest.
        for (int i = 0; i < a.Verts.Count() && v == nullptr; i++) {
            if (a.Verts[i].Pos.x > 100) {
                v = &a.Verts[i];
            }
        }
    });
    ASSERT_NE(v, nullptr);
    const cVec3 AtRadius = v->Pos - cVec3(0.5f, 0, 0);
    // Checks that the float subtraction was exact. The next rows rest on it: a squared distance of
    // 0.25 is not below 0.5^2, but it is below 0.5001^2.
    ASSERT_EQ((v->Pos - AtRadius).LengthSq(), 0.25f);
    Rows.push_back({"a vertex at the radius does not count", AtRadius, 0.5f});
    Rows.push_back({"just beyond it, it does", AtRadius, 0.5001f});
    for (const Row &r : Rows) {
        CellSet Scan;
        ForEachCell(o, [&](int x, int y, int z, VolumeCellAttrib &a) {
            for (int i = 0; i < a.Verts.Count(); i++) {
                // The strict comparison is the rule under test: a vertex at exactly the radius
                // does not bring its cell in. One vertex inside is enough, hence the break.
                if ((a.Verts[i].Pos - r.c).LengthSq() < r.r * r.r) {
                    Scan.insert({x, y, z});
                    break;
                }
            }
        });
        CellPickPool p;
        p.Create(r.c, r.r, &o, nullptr, nullptr, false, 0, 1);
        EXPECT_EQ(PoolCells(p), Scan) << r.Why;
        int Total = 0;
        for (int i = 0; i < p.Cells.Count(); i++) {
            // Counts the backups and not the live vertices, so this also shows that the pick
            // backed up each cell it took.
            Total += p.Cells[i].Cell->Attrib->VertsBackup.Count();
        }
        EXPECT_EQ(p.VertexTotal, Total) << r.Why;
        // All rows share the one large volume, so the backups made by this pick are dropped before
        // the next sphere.
        DropBackups(o);
    }
    EXPECT_GT(Rows.size(), 12u);
}

TEST_F(SurfacePools, BackFacingVerticesAreNotTouchedWithIgnoreBackFaces) {
    struct Row {
        const char *Form;
        std::function<void(CellPickPool &)> Apply;
    };
    // The three forms make the same push, so one check after the apply fits them all. What differs
    // is the path on which a pool has to leave out the far side.
    const Row Rows[] = {
        {"position", [](CellPickPool &p) { p.Apply(PushPos); }},
        {"link", [](CellPickPool &p) { p.Apply(PushLink); }},
        {"universal", [](CellPickPool &p) { p.ApplyUniv(PushUniv); }},
    };
    for (const Row &r : Rows) {
        ClearScene();
        VolumeObject &o = Ball(cVec3(0.3f, 0.2f, 0.1f), 12);
        SM::IgnoreBackFaces = true;
        SM::LastNormal = cVec3(0.6f, 0, 0.8f);
        CellPickPool p;
        p.Create(cVec3(0, 0, 0), 40, &o, nullptr, nullptr, false, 0, 1);
        // The link form reads the view direction as stored, in object space (identity here).
        p.ViewDir = o.TransformNrmInv(SM::LastNormal);
        r.Apply(p);
        int Back = 0, Moved = 0;
        for (int c = 0; c < p.Cells.Count(); c++) {
            const VolumeCellAttrib &a = *p.Cells[c].Cell->Attrib;
            for (int i = 0; i < a.Verts.Count(); i++) {
                const MCVertex &B = a.VertsBackup[i];
                // Cell normals point into the solid and LastNormal points out of it, so a positive
                // product marks the far side. The backup normal is used because it is the one from
                // before the apply.
                const bool Facing = cVec3::Dot(p.ViewDir, B.Normal) > 0;
                if (Facing) {
                    Back++;
                    EXPECT_EQ(a.Verts[i].Pos, B.Pos) << r.Form;
                } else if (B.Pos.x > 0) {
                    Moved++;
                    EXPECT_GT(a.Verts[i].Pos.x, B.Pos.x) << r.Form;
                }
            }
        }
        EXPECT_GT(Back, 50) << r.Form;
        EXPECT_GT(Moved, 50) << r.Form;
    }
}

TEST_F(SurfacePools, SharedPointsEndWithOnePositionAndMovedPairsWithOneNormal) {
    VolumeObject &o = Ball(cVec3(0.3f, 0.2f, 0.1f), 12);
    // Every copy of a point at x above 0 moves alike; the merge must still agree on the normal.
    o.ApplyToPickPool(cVec3(4, 0, 0), 30, PushPos);
    int Groups = 0, Pairs = 0;
    for (auto &[Key, Copies] : SharedGroups(o)) {
        if (Copies.size() < 2) {
            continue;
        }
        Groups++;
        for (MCVertex *c : Copies) {
            EXPECT_EQ(c->Pos, Copies[0]->Pos);
        }
        // The push adds 0.5 to every x above 0, so a vertex found beyond 0.5 must have moved,
        // while an unmoved one is at 0 or below. The normal is compared only for such moved pairs.
        if (Copies.size() == 2 && Copies[0]->Pos.x > 0.5f) {
            Pairs++;
            EXPECT_LT((Copies[0]->Normal - Copies[1]->Normal).Length(), 1e-5f);
        }
    }
    EXPECT_GT(Groups, 100);
    EXPECT_GT(Pairs, 20);
}

// A point on the grid line x = y = 8 belongs to the four cells around it; every copy ends with
// the last copy's position and, with the copies that moved, one normal: their own normals summed.
TEST_F(SurfacePools, APointOfFourCellsEndsWithOneNormal) {
    constexpr float Unmoved = 1048576.0f; // how an apply marks a vertex that kept its place
    struct Case {
        const char *What;
        // The vectors are not normalised on purpose: their lengths are their weights in the sum.
        std::vector<cVec3> Own; // per copy, in pool order
        std::vector<bool> Summed;
    } Cases[] = {
        {"four moved copies", {{1, 0, 0}, {0, 2, 0}, {0, 0, 3}, {1, 1, 1}}, {true, true, true, true}},
        {"three moved copies", {{1, 0, 0}, {0, 2, 0}, {0, 0, 3}}, {true, true, true}},
        {"two moved copies", {{1, 0, 0}, {0, 2, 0}}, {true, true}},
        {"an unmoved copy keeps its own direction",
         {{1, 0, 0}, {0, 0, Unmoved}, {0, 2, 0}, {0, 1, 1}},
         {true, false, true, true}},
    };
    // Cells (1, 1), (0, 1), (1, 0), (0, 0) and the point's sample edge along z in each.
    const int Cell[4][2] = {{1, 1}, {0, 1}, {1, 0}, {0, 0}};
    for (const Case &c : Cases) {
        SCOPED_TRACE(c.What);
        ClearScene();
        VolumeObject &o = *AddVolume("Four");
        CellPickPool p;
        std::vector<MCVertex *> Copies;
        for (size_t i = 0; i < c.Own.size(); i++) {
            const int cx = Cell[i][0], cy = Cell[i][1];
            VolumeCell *v = o.GetCell(cx, cy, 0, true, false, false);
            ASSERT_TRUE(v->AllocAttributes());
            // The code is built in base 9: the axis (2 for z), then local z, y and x. Cell (1, 1)
            // gives 1458 + 243 = 1701, and cell (0, 0), where the point is at local x = y = 8,
            // gives 1701 + 72 + 8 = 1781.
            const uint16_t Edge = uint16_t(2 * 729 + 3 * 81 + (8 - 8 * cy) * 9 + (8 - 8 * cx));
            // Each copy gets another z, from 3 up in steps of 0.25. The copies can agree at the
            // end only if the merge gives them one position, and the check asks for that of the
            // last one.
            v->Attrib->Verts.Add({cVec3(8, 8, 3 + 0.25f * float(i)), c.Own[i], Edge, 0});
            p.AddCell(&o, VolumeObject::Key(cx, cy, 0), v);
            Copies.push_back(&v->Attrib->Verts[0]);
        }
        cVec3 Sum(0, 0, 0);
        for (size_t i = 0; i < c.Own.size(); i++) {
            // The first case sums to (2, 3, 4). In the last one the second copy is left out, so
            // the others share the direction of (1, 3, 1) while that copy ends as (0, 0, 1).
            Sum += c.Summed[i] ? c.Own[i] : cVec3(0, 0, 0);
        }
        p.CalcSurfNormals();
        for (size_t i = 0; i < Copies.size(); i++) {
            const cVec3 Want = cVec3::Normalize(c.Summed[i] ? Sum : c.Own[i]);
            EXPECT_LT((Copies[i]->Normal - Want).Length(), 1e-6f) << "copy " << i;
            EXPECT_EQ(Copies[i]->Pos, Copies.back()->Pos) << "copy " << i;
        }
    }
}

// The pick with normals merges as CalcSurfNormals does: the four copies of a grid-line point of a
// ball, all moved, end with the normalised sum of the triangle normals of all four cells.
TEST_F(SurfacePools, ThePickWithNormalsGivesAPointOfFourCellsOneNormal) {
    VolumeObject &o = Ball(cVec3(0.3f, 0.2f, 0.1f), 12);
    CellPickPool p;
    p.Create(cVec3(0, 0, 0), 40, &o, PushAllLink, nullptr, true, 0, 1);
    // Groups the vertices by the grid edge they lie on, which gives the same key in each cell that
    // holds a copy. Code 0xFFFF marks a vertex without such an edge, so it cannot be matched and
    // is skipped.
    std::map<std::array<int, 4>, std::vector<std::pair<const VolumeCellAttrib *, int>>> Groups;
    ForEachCell(o, [&](int x, int y, int z, VolumeCellAttrib &a) {
        for (int i = 0; i < a.Verts.Count(); i++) {
            if (a.Verts[i].EdgeCode != 0xFFFF) {
                const cube_EDGE k = EdgeKey(x, y, z, a.Verts[i].EdgeCode);
                Groups[{k.x, k.y, k.z, k.w}].push_back({&a, i});
            }
        }
    });
    // Copy i's own normal: the triangle normals of its cell's faces around it.
    auto Own = [](const VolumeCellAttrib &a, int i) {
        cVec3 n(0, 0, 0);
        for (int f = 0; f + 2 < a.Faces.Count(); f += 3) {
            const int t[3] = {a.Faces[f], a.Faces[f + 1], a.Faces[f + 2]};
            if (t[0] == i || t[1] == i || t[2] == i) {
                const cVec3 &pa = a.Verts[t[0]].Pos;
                // The cross product's length is twice the triangle's area, so larger faces weigh
                // more. The order of the two edges sets which way the normal points and must match
                // the one used by the pool.
                n += cVec3::Cross(a.Verts[t[2]].Pos - pa, a.Verts[t[1]].Pos - pa);
            }
        }
        return n;
    };
    int Fours = 0;
    for (const auto &[Key, Copies] : Groups) {
        if (Copies.size() != 4) {
            continue;
        }
        Fours++;
        cVec3 Sum(0, 0, 0);
        for (const auto &[a, i] : Copies) {
            Sum += Own(*a, i);
        }
        const cVec3 Want = cVec3::Normalize(Sum);
        for (const auto &[a, i] : Copies) {
            EXPECT_LT((a->Verts[i].Normal - Want).Length(), 1e-5f);
        }
    }
    EXPECT_GT(Fours, 10);
}

TEST_F(SurfacePools, NormalsCarryTheFreezeLengthAndUnmovedOnesKeepTheirDirection) {
    // PushPos ignores the freeze value, so vertices move alike in all four passes and only the
    // length of the normals changes. The expected lengths run from 1 for F = 0 through about 1.5
    // for 32768 to 2 for 65535.
    for (int F : {0, 1, 32768, 65535}) {
        ClearScene();
        VolumeObject &o = Ball(cVec3(0.3f, 0.2f, 0.1f), 12);
        ForEachCell(o, [&](int, int, int, VolumeCellAttrib &a) {
            for (int i = 0; i < a.Verts.Count(); i++) {
                a.Verts[i].Freeze = uint16_t(F);
            }
        });
        o.ApplyToPickPool(cVec3(0, 0, 0), 40, PushPos);
        const double Want = 1.0 + F / 65535.0;
        int Unmoved = 0;
        ForEachCell(o, [&](int, int, int, VolumeCellAttrib &a) {
            ASSERT_EQ(a.VertsBackup.Count(), a.Verts.Count());
            for (int i = 0; i < a.Verts.Count(); i++) {
                EXPECT_NEAR(a.Verts[i].Normal.Length(), Want, 2e-6) << "F " << F;
                // The positions are compared exactly: a vertex the kernel did not touch has to
                // equal its backup bit for bit.
                if (a.Verts[i].Pos == a.VertsBackup[i].Pos) {
                    Unmoved++;
                    EXPECT_TRUE(SameDirection(a.Verts[i].Normal, a.VertsBackup[i].Normal, 1e-4f)) << "F " << F;
                }
            }
        });
        EXPECT_GT(Unmoved, 100);
        if (F == 1) {
            EXPECT_GT(Want - 1, 1e-5) << "the factor of F = 1 is above the tolerance";
        }
    }
}

TEST_F(SurfacePools, ALinkKernelTwiceInOneStrokeStartsFromTheBackups) {
    VolumeObject &o = Ball(cVec3(0.3f, 0.2f, 0.1f), 12);
    o.ApplyToPickPool(cVec3(0, 0, 0), 40, OffsetFromPick);
    // The second apply must find the same pick positions as the first. The offset then stays 0.3;
    // if the second one started from the moved vertices, it would be 0.6.
    o.ApplyToPickPool(cVec3(0, 0, 0), 40, OffsetFromPick);
    int n = 0;
    ForEachCell(o, [&](int, int, int, VolumeCellAttrib &a) {
        for (int i = 0; i < a.Verts.Count(); i++, n++) {
            EXPECT_NEAR(a.Verts[i].Pos.x - a.VertsBackup[i].Pos.x, 0.3f, 1e-5f);
        }
    });
    EXPECT_GT(n, 500);
    EXPECT_TRUE(o.SurfaceChangesPending);
}

TEST_F(SurfacePools, WarnIfSurfaceAsksOnlyWhenAnObjectIsInSurfaceMode) {
    VoxTree_InstallHooks();
    // Both are static because the lambda below has no capture and still has to reach them. As
    // statics outlive the test, Boxes is cleared by hand.
    static std::vector<std::vector<std::string>> Boxes;
    static int Answer = 0;
    Boxes.clear();
    auto *Saved = IRS_Services::ShowModalMessageBox;
    IRS_Services::ShowModalMessageBox = [](const char *, const char *, const char *const *b, int n, int) {
        Boxes.push_back(std::vector<std::string>(b, b + n));
        return Answer;
    };
    const comms::cMat4 I = comms::cMat4::Identity;
    VoxTreeBranch *Node = RootVTree.Add("Ball", true, &I);
    ASSERT_NE(Node, nullptr);
    VolumeObject &o = *Node->Vob;
    WriteBall(o, cVec3(0.3f, 0.2f, 0.1f), 10);
    FinishShape(o);
    EXPECT_FALSE(VolumeObject::WarnIfSurface(true));
    EXPECT_TRUE(Boxes.empty()) << "nothing in surface mode: no question";

    struct Row {
        bool AllowCancel;
        int Answer;
        bool Result;
        bool StaysSurface;
        size_t Buttons;
    };
    // Answer 1 leaves surface mode and returns false, answer 2 keeps it and returns true, and
    // answer 3 keeps it and returns false. Allowing a cancel adds the third button.
    const Row Rows[] = {
        {true, 2, true, true, 3}, {false, 2, true, true, 2}, {true, 3, false, true, 3}, {true, 1, false, false, 3}};
    for (const Row &r : Rows) {
        // Every row enters surface mode again, because the call may have left it in the row
        // before.
        BeginSurfaceEdit(o);
        o.SurfaceMode = true;
        Boxes.clear();
        Answer = r.Answer;
        EXPECT_EQ(VolumeObject::WarnIfSurface(r.AllowCancel), r.Result) << "answer " << r.Answer;
        ASSERT_EQ(Boxes.size(), 1u);
        EXPECT_EQ(Boxes[0].size(), r.Buttons);
        EXPECT_EQ(o.SurfaceMode, r.StaysSurface) << "answer " << r.Answer;
    }
    IRS_Services::ShowModalMessageBox = Saved;
}

TEST_F(SurfacePools, EverySurfacePointEntersThePoolOnce) {
    for (bool Ids : {false, true}) {
        ClearScene();
        VolumeObject &o = Ball(cVec3(0.3f, 0.2f, 0.1f), 12);
        if (Ids) {
            o.CreateIndexedStructure();
        }
        o.CreatePickPool(cVec3(0, 0, 0), 40);
        PickedPool &P = o.PickPool;
        // The triangulation context serves as a second count: it is fed exactly the cells in the
        // pool's set and must arrive at as many points and triangles.
        TriangulationContext tc;
        comms::cMat4 M = comms::cMat4::Identity;
        int Occ = 0;
        hash_context c;
        while (auto *r = P.CellSet.next_key(c)) {
            // The casts give negative cell coordinates their sign back.
            const int x = int32_t(r->key.V1), y = int32_t(r->key.V2), z = int32_t(r->key.V3);
            VolumeCell *Cell = o.GetCell(x, y, z, false, false, false);
            o.AddGlobalCellTriangulation2(x, y, z, Cell, tc, M, nullptr);
            // An entry stands for one point, while an occurrence stands for one vertex of one
            // cell. A point shared by four cells is one entry with four occurrences.
            Occ += Cell->Attrib->Verts.Count();
        }
        EXPECT_GT(P.Entries.Count(), 500) << "ids " << Ids;
        EXPECT_EQ(P.Entries.Count(), tc.Points.Count()) << "ids " << Ids;
        EXPECT_EQ(P.Occurrences.Count(), Occ) << "ids " << Ids;
        EXPECT_EQ(P.Tris.Count(), tc.Tris.Count()) << "ids " << Ids;
    }
}

TEST_F(SurfacePools, AddVertex2FindsTheFirstEntryOfAVertex) {
    VolumeObject &o = Ball(cVec3(0.3f, 0.2f, 0.1f), 12);
    VolumeCell *Cell = nullptr;
    int cx = 0, cy = 0, cz = 0;
    ForEachCell(o, [&](int x, int y, int z, VolumeCellAttrib &a) {
        if (Cell == nullptr && a.Verts.Count() >= 4) {
            Cell = o.GetCell(x, y, z, false, false, false);
            cx = x, cy = y, cz = z;
        }
    });
    ASSERT_NE(Cell, nullptr);
    Cell->Attrib->Verts[1].EdgeCode = 0xFFFF; // a vertex of this cell alone
    struct Row {
        const char *Why;
        int Vertex;
        bool Second; // AddVertex2
        bool Same;
    };
    // Vertex 0 has a shared key under either method. Vertex 1 has lost its edge code, so only the
    // local keys of AddVertex2 can find it again.
    const Row Rows[] = {
        {"a shared vertex added twice", 0, false, true},
        {"a shared vertex added twice with the local keys", 0, true, true},
        {"a vertex of one cell has no key without the local keys", 1, false, false},
        {"with the local keys it has one", 1, true, true},
    };
    for (const Row &r : Rows) {
        PickedPool &P = o.PickPool;
        P.ClearTemp();
        P.SetContext(&o, Cell, cx, cy, cz);
        VLink v = {};
        const int a = r.Second ? P.AddVertex2(r.Vertex, v, true) : P.AddVertex(r.Vertex, v, true);
        // The repeated add gives back entry 0 when the vertex has a key, and makes a new entry
        // when it has none. An occurrence is recorded both times, so there are always two.
        const int b = r.Second ? P.AddVertex2(r.Vertex, v, true) : P.AddVertex(r.Vertex, v, true);
        EXPECT_EQ(a, 0) << r.Why;
        EXPECT_EQ(a == b, r.Same) << r.Why;
        EXPECT_EQ(P.Occurrences.Count(), 2) << r.Why;
        VLink *Found = r.Second ? P.GetVertex2(r.Vertex) : P.GetVertex(r.Vertex);
        EXPECT_EQ(Found != nullptr, r.Same) << r.Why;
    }
    o.PickPool.ClearTemp();
}

TEST_F(SurfacePools, WeightZeroEntriesAreNeverUploaded) {
    VolumeObject &o = Ball(cVec3(0.3f, 0.2f, 0.1f), 12);
    o.CreatePickPool(cVec3(0, 0, 0), 40);
    PickedPool &P = o.PickPool;
    ASSERT_GT(P.Entries.Count(), 100);
    for (int e = 0; e < P.Entries.Count(); e++) {
        P.Entries[e].Pos += cVec3(0, 0, 1);
        // Even entries get weight 0 and odd ones weight 1, so the parity of an occurrence's entry
        // tells below what to expect. All entries are moved, which means that only the weight can
        // hold a vertex back.
        P.Entries[e].Weight = e % 2 == 0 ? 0u : 1u;
    }
    P.CalcNormals();
    P.Upload(&o);
    int Kept = 0, Moved = 0;
    for (int k = 0; k < P.Occurrences.Count(); k++) {
        const PickedVertexLink &l = P.Occurrences[k];
        const MCVertex &V = l.Cell->Attrib->Verts[l.Vertex];
        const MCVertex &B = l.Cell->Attrib->VertsBackup[l.Vertex];
        if (l.Entry % 2 == 0) {
            Kept++;
            EXPECT_EQ(V.Pos, B.Pos);
        } else {
            Moved++;
            EXPECT_EQ(V.Pos, B.Pos + cVec3(0, 0, 1));
            // The normal's length carries the weight, here 1 + 1 / 65536, or about 1.000015. The
            // tolerance of 1e-6 is fine enough to tell that from a plain length of 1.
            EXPECT_NEAR(V.Normal.Length(), 1 + 1 / 65536.0, 1e-6);
        }
    }
    EXPECT_GT(Kept, 100);
    EXPECT_GT(Moved, 100);
}

TEST_F(SurfacePools, WholeCellsAreTakenInTheModesThatPickTheCurrentPosition) {
    VolumeObject &o = Ball(cVec3(0, 0, 0), 12);
    // Five voxels off the surface along +z with a brush of radius 0: no vertex within 4, while
    // the top cells' boxes still pass the sphere test.
    const cVec3 c(0, 0, 17);
    for (bool Whole : {false, true}) {
        // The plus signs turn the two lambdas into plain function pointers. Without them the
        // branches would have two unrelated closure types, and the conditional would not compile.
        cVoxel_Services::PickCurrentPos = Whole ? +[] { return true; } : +[] { return false; };
        o.CreatePickPool(c, 0);
        EXPECT_EQ(o.PickPool.Entries.Count() > 0, Whole) << "whole " << Whole;
        DropBackups(o);
    }
}

TEST_F(SurfacePools, ASmallPoolIsMovedOnAnEightProcessorSetting) {
    VolumeObject &o = *AddVolume("Empty");
    cVoxel_Services::NumProcessors = [] { return 8; };
    PickedPool &P = o.PickPool;
    P.ClearTemp();
    for (int i = 0; i < 3; i++) {
        P.Entries.Add({cVec3(float(i), 0, 0), cVec3(float(i), 0, 0), {0, 0, 1}, {0, 0, 1}, nullptr, {0, 0, 0}, 1});
    }
    // Cleared first, so that finding it true at the end proves the apply has set it.
    o.SurfaceChangesPending = false;
    uni_Apply(PushAll, nullptr, PushAllWeight, PushAllLink, &P, &o);
    for (int i = 0; i < 3; i++) {
        // The two x forms add 0.125 each and the weight form adds 0.125 in y. The exact sums show
        // that each form reached every entry just once.
        EXPECT_EQ(P.Entries[i].Pos, cVec3(float(i) + 0.25f, 0.125f, 0));
    }
    EXPECT_TRUE(o.SurfaceChangesPending);
}

TEST_F(SurfacePools, EveryApplyGivesTheSameSurfaceOnOneAndEightThreads) {
    struct Row {
        const char *Apply;
        std::function<void(VolumeObject &)> Run;
    };
    // Static, so that the lambdas in the table can use it without capturing it.
    static const AABoundBox Box = {{-12, -12, -12}, {12, 12, 12}};
    const Row Rows[] = {
        {"cell pool, position", [](VolumeObject &o) { o.ApplyToPickPool(cVec3(2, 0, 0), 9, PushPos); }},
        {"cell pool, link", [](VolumeObject &o) { o.ApplyToPickPool(cVec3(2, 0, 0), 9, PushLink); }},
        {"cell pool, universal", [](VolumeObject &o) { o.ApplyToPickPool(cVec3(2, 0, 0), 9, PushUniv); }},
        {"brush step, position with prepass",
         [](VolumeObject &o) { o.ApplySurfChange(PushPos, cVec3(2, 0, 0), Box, AlongNormal, 0.0f); }},
        {"brush step, position and smoothing",
         [](VolumeObject &o) { o.ApplySurfChange(PushPos, cVec3(2, 0, 0), Box, nullptr, 0.6f); }},
        {"brush step, link", [](VolumeObject &o) { o.ApplySurfChange(PushLink, cVec3(2, 0, 0), Box, nullptr, 0.0f); }},
        {"brush step, link smoothing",
         [](VolumeObject &o) { o.ApplySurfChange(PushLink, cVec3(2, 0, 0), Box, nullptr, 11.0f); }},
    };
    GeneralPen::PenRadius = 9;
    SM::Radius = 9;
    for (const Row &r : Rows) {
        uint64_t Hash[2];
        for (int t = 0; t < 2; t++) {
            tbb::global_control Threads(tbb::global_control::max_allowed_parallelism, t == 0 ? 1 : 8);
            // Reports one processor in both runs, so the thread limit above is the only thing that
            // differs between them.
            cVoxel_Services::NumProcessors = [] { return 1; };
            ClearScene();
            cVoxel_Services::PickCurrentPos = [] { return false; };
            VolumeObject &o = Ball(cVec3(0.3f, 0.2f, 0.1f), 12);
            r.Run(o);
            Hash[t] = 0;
            hash_context hc;
            while (auto *c = o.Cells.next_key(hc)) {
                // The cell hashes are added up, so the order in which the table yields its cells
                // has no effect. The unsigned sum may wrap around, which does no harm to the
                // comparison.
                Hash[t] += CellHash(c->key, *c->value);
            }
        }
        EXPECT_EQ(Hash[0], Hash[1]) << r.Apply;
    }
}

TEST_F(SurfacePools, TrianglesNamingAnEntryPastTheCountAreSkipped) {
    PickedPool P;
    const cVec3 Up(0, 0, 1);
    // Each entry is moved 0.5 off its pick position. An entry that had hardly moved would keep its
    // old normal, and the test would then say nothing about the triangles.
    P.Entries.Add({{0, 0, 0}, {0, 0, 0.5f}, Up, Up, nullptr, {0, 0, 0}, 1});
    P.Entries.Add({{1, 0, 0}, {1, 0, 0.5f}, Up, Up, nullptr, {0, 0, 0}, 1});
    P.Entries.Add({{0, 1, 0}, {0, 1, 0.5f}, Up, Up, nullptr, {0, 0, 0}, 1});
    // Three triangles over three entries: the first is valid, the second has one corner past the
    // count, and in the third every corner is. A triangle with any such corner must be left out as
    // a whole.
    for (int i : {0, 2, 1, 0, 1, 7, 5, 6, 8}) {
        P.Tris.Add(i);
    }
    P.CalcNormals();
    for (int e = 0; e < 3; e++) {
        EXPECT_NEAR(P.Entries[e].Work.Length(), 1.0f, 1e-6f) << "entry " << e;
        EXPECT_NEAR(std::fabs(P.Entries[e].Work.z), 1.0f, 1e-6f) << "only the valid triangle counts";
    }
    P.Smooth(cVec3(0, 0, 0), 10, 1);
    P.Smooth2(cVec3(0, 0, 0), 10, 1);
    for (int e = 0; e < 3; e++) {
        EXPECT_TRUE(std::isfinite(P.Entries[e].Pos.LengthSq()));
    }
}

TEST_F(SurfacePools, NormalsOfALargePoolAreOneThreadsSumsInTriangleOrderBitForBit) {
    // A wavy sheet of 300 x 300 entries, every third one moved; the triangles in sheet order,
    // with a corner named twice and indices past the count, then shuffled.
    constexpr int Side = 300;
    PickedPool P;
    for (int y = 0; y < Side; y++) {
        for (int x = 0; x < Side; x++) {
            const cVec3 q(float(x) * 0.37f, float(y) * 0.41f, 0.3f * std::sin(0.7f * float(x)) * std::cos(1.3f * float(y)));
            // Even the smallest shift, (0.01, -0.02, 0), has a squared length of 0.0005. That is
            // above the 1e-4 below which an entry counts as unmoved and keeps its old normal.
            const cVec3 Moved = (x + y) % 3 == 0 ? q + cVec3(0.01f, -0.02f, 0.05f * float(x % 7)) : q;
            // The two normals start out different, so an entry whose Work was never written does
            // not pass for a correct one.
            P.Entries.Add({q, Moved, {0, 0, 1}, {0.6f, 0, 0.8f}, nullptr, q, 1u});
        }
    }
    std::vector<std::array<int, 3>> Tris;
    for (int y = 0; y + 1 < Side; y++) {
        for (int x = 0; x + 1 < Side; x++) {
            const int a = y * Side + x, b = a + 1, c = a + Side, d = c + 1;
            Tris.push_back({a, b, d});
            Tris.push_back({a, d, c});
        }
    }
    // Plants one triangle with a corner named twice, whose cross product is zero, one with index
    // 90000, the first past the count, and one with index -1. The last two must add nothing to any
    // corner.
    Tris[500] = {Tris[500][0], Tris[500][0], Tris[500][2]};
    Tris[9000] = {Tris[9000][0], Side * Side, Tris[9000][2]};
    Tris[20000] = {-1, Tris[20000][1], Tris[20000][2]};
    // One thread's sums in triangle order.
    auto Expected = [&P](const std::vector<std::array<int, 3>> &List) {
        const int n = P.Entries.Count();
        std::vector<cVec3> w(size_t(n), cVec3(0, 0, 0));
        for (const auto &t : List) {
            if (std::min({t[0], t[1], t[2]}) < 0 || std::max({t[0], t[1], t[2]}) >= n) {
                continue;
            }
            const cVec3 &pa = P.Entries[t[0]].Pos;
            const cVec3 f = cVec3::Cross(P.Entries[t[2]].Pos - pa, P.Entries[t[1]].Pos - pa);
            // The face normal goes to each corner in list order. Float sums depend on that order,
            // so a parallel version has to keep it at every entry to match bit for bit.
            for (int i : t) {
                w[size_t(i)] += f;
            }
        }
        for (int e = 0; e < n; e++) {
            cVec3 &v = w[size_t(e)];
            const float l2 = v.LengthSq();
            if (l2 > 0) {
                // The factor is worked out in double and rounded once to float. The comparison is
                // by bits, so another way of normalising would fail here.
                v *= float(1.0 / std::sqrt(double(l2)));
            }
            if ((P.Entries[e].PickPos - P.Entries[e].Pos).LengthSq() < 1e-4f) {
                v = P.Entries[e].Normal;
            }
        }
        return w;
    };
    std::mt19937 Rng(7);
    for (const char *Order : {"sheet order", "shuffled"}) {
        if (std::string(Order) == "shuffled") {
            // In sheet order the triangles around an entry lie close together in the list.
            // Shuffling scatters them, so a split by ranges must gather an entry's terms from
            // distant places and still add them in order.
            std::shuffle(Tris.begin(), Tris.end(), Rng);
        }
        P.Tris.Clear();
        for (const auto &t : Tris) {
            for (int i : t) {
                P.Tris.Add(i);
            }
        }
        // Computed once and used for both thread counts, because CalcNormals leaves the positions
        // alone and writes only Work.
        const std::vector<cVec3> w = Expected(Tris);
        for (int Threads : {1, 8}) {
            tbb::global_control Limit(tbb::global_control::max_allowed_parallelism, size_t(Threads));
            P.CalcNormals();
            int Differ = 0;
            for (int e = 0; e < P.Entries.Count(); e++) {
                Differ += std::memcmp(&P.Entries[e].Work, &w[size_t(e)], sizeof(cVec3)) != 0 ? 1 : 0;
            }
            EXPECT_EQ(Differ, 0) << Order << ", " << Threads << " threads";
        }
    }
}

TEST_F(SurfacePools, TheTrajectoryPickTakesTheCellsAlongTheDabsWithZeroedTargets) {
    VolumeObject &o = Ball(cVec3(0.3f, 0.2f, 0.1f), 12);
    struct Row {
        const char *Why;
        cVec3 Dab;
        float Radius;
        bool Any;
    };
    const Row Rows[] = {
        {"a dab on the surface", cVec3(12, 0, 0), 3, true},
        {"a dab far from it", cVec3(80, 0, 0), 3, false},
    };
    for (const Row &r : Rows) {
        TMaster.Clear();
        TrElement e = {};
        e.Pos = r.Dab;
        e.Radius = r.Radius;
        e.RadiusSq = r.Radius * r.Radius;
        e.Normal = cVec3(1, 0, 0);
        TMaster.QueryElements.Add(e);
        TMaster.Reindex();
        CellPickPool p;
        p.CreateTM(&o);
        const CellSet Taken = PoolCells(p);
        EXPECT_EQ(!Taken.empty(), r.Any) << r.Why;
        ForEachCell(o, [&](int x, int y, int z, VolumeCellAttrib &a) {
            bool Inside = false;
            for (int i = 0; i < a.Verts.Count(); i++) {
                Inside = Inside || (a.Verts[i].Pos - r.Dab).LengthSq() < r.Radius * r.Radius;
            }
            const bool In = Taken.count({x, y, z}) != 0;
            // Checked in one direction only: a cell with a vertex in the dab must be taken, but
            // the pick may also take cells without one.
            if (Inside) {
                EXPECT_TRUE(In) << r.Why << ": a cell with a vertex in the dab";
            }
            if (In) {
                ASSERT_NE(a.VertWork, nullptr);
                EXPECT_EQ(*reinterpret_cast<const int *>(a.VertWork), a.Verts.Count());
                // The work block begins with the vertex count as an int, and the targets follow at
                // byte 16, one cVec4 for each vertex.
                const comms::cVec4 *t = reinterpret_cast<const comms::cVec4 *>(a.VertWork + 16);
                for (int i = 0; i < a.Verts.Count(); i++) {
                    EXPECT_EQ(t[i].x + t[i].y + t[i].z + t[i].w, 0.0f);
                }
            }
        });
        DropBackups(o);
    }
    // The link kernels of the trajectory pick reach every vertex's own target.
    TMaster.Clear();
    TrElement e = {};
    e.Pos = Rows[0].Dab;
    e.Radius = Rows[0].Radius;
    e.RadiusSq = e.Radius * e.Radius;
    e.Normal = cVec3(1, 0, 0);
    TMaster.QueryElements.Add(e);
    TMaster.Reindex();
    static int Targets = 0;
    // A static is initialised only once per process, so a repeated run of the test would otherwise
    // go on from the old count.
    Targets = 0;
    o.ApplyToPickPoolTM([](VLink &v, unsigned short) {
        if (v.Target != nullptr) {
            v.Target->w += 1; // each task writes only its own vertex's target
            // All tasks share this counter, so the increment must be atomic. Relaxed order is
            // enough because the total is read only after the apply has returned.
            __atomic_add_fetch(&Targets, 1, __ATOMIC_RELAXED);
        }
    });
    EXPECT_GT(Targets, 20);
    TMaster.Clear();
}

TEST_F(SurfacePools, ToSurfModeSwitchesToTheLastSurfaceModeOnce) {
    VolumeObject &o = Ball(cVec3(0.3f, 0.2f, 0.1f), 6);
    const int SavedMode = VoxelSculptTool::CurrentMode, SavedVox = VoxPrevTool, SavedSurf = SurfPrevTool;
    // The engine switches the tool's mode through the hook the program installs at start-up.
    const auto KeptSwitch = cVoxelTool_Services::SetCurrentMode;
    VoxShellEntries_InstallHooks();
    VoxelSculptTool::CurrentMode = 3;
    SurfPrevTool = 41;
    o.ToSurfMode();
    EXPECT_TRUE(o.SurfaceMode);
    EXPECT_EQ(VoxPrevTool, 3);
    EXPECT_EQ(VoxelSculptTool::CurrentMode, 41);
    // Another mode shows that the second call does nothing. If it ran again, VoxPrevTool would
    // become 5 and the mode would go back to 41.
    VoxelSculptTool::CurrentMode = 5;
    o.ToSurfMode();
    EXPECT_EQ(VoxPrevTool, 3) << "already in surface mode: nothing";
    EXPECT_EQ(VoxelSculptTool::CurrentMode, 5);
    // The checks above are all EXPECTs, so a failed one does not end the test early and these
    // globals are still given back.
    VoxelSculptTool::CurrentMode = SavedMode;
    VoxPrevTool = SavedVox;
    SurfPrevTool = SavedSurf;
    cVoxelTool_Services::SetCurrentMode = KeptSwitch;
}
