// The triangulation context's own reducer: budgets and progress, costs and refusals, flips,
// the largest part, fans, runs that find nothing to collapse, the sampling threads, normals,
// picking and the interchange mesh.
#include "app/MC/voxel/DecimationParams.h"
#include "app/MC/voxel/HalfEdgeMesh.h"
#include "app/MC/voxel/TriangulationContext.h"
#include "app/MC/voxel/VoxelMeshServices.h"
#include "app/MC/voxel/VoxelServices.h"
#include "app/ui/TextManager.h"
#include "excomms/cMeshConatainer.h"
#include "tests/app/MC/CgalSurface.h"
#include "tests/app/MC/ContextDigest.h"
#include "tests/app/MC/WeldedMeshes.h"

#include <CGAL/Polygon_mesh_processing/repair.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {
// 24 points around the unit circle, for a vertex with that many triangles.
const comms::cVec3 *RingOf24() {
    static const auto Ring = [] {
        std::array<comms::cVec3, 24> r;
        for (int k = 0; k < 24; k++) {
            r[size_t(k)] = comms::cVec3(std::cos(k * 0.2618f), std::sin(k * 0.2618f), 0);
        }
        return r;
    }();
    return Ring.data();
}

class TCReduce : public ::testing::Test {
protected:
    void TearDown() override {
        cVoxelMesh_Services::ResetAll();
        cVoxel_Services::ResetAll();
    }
};

int Threads = 1;
void UseThreads(int n) {
    Threads = n;
    cVoxel_Services::NumProcessors = [] { return Threads; };
}

const EdgeForCollapse &Record(TriangulationContext &tc, int a, int b) {
    const EdgeForCollapse *r = tc.EdgeRecords.get(DWORDS2{uint32_t(std::min(a, b)), uint32_t(std::max(a, b))});
    EXPECT_NE(r, nullptr) << a << "-" << b;
    static EdgeForCollapse None;
    return r != nullptr ? *r : None;
}

// The context as a CGAL surface: triangles refused as non-manifold, non-manifold vertices and
// open half-edges.
void ManifoldCounts(const TriangulationContext &tc, int &Refused, int &NonManifoldVertices, int &Open) {
    SurfaceMesh sm = ToSurfaceMesh([&](size_t i) { return std::array<float, 3>{tc.Points[int(i)].x,
                                                                                tc.Points[int(i)].y,
                                                                                tc.Points[int(i)].z}; },
                                   size_t(tc.Points.Count()), tc.Tris.ToPtr(), size_t(tc.Tris.Count()), Refused);
    std::vector<SurfaceMesh::Halfedge_index> Cycles;
    CGAL::Polygon_mesh_processing::non_manifold_vertices(sm, std::back_inserter(Cycles));
    NonManifoldVertices = int(Cycles.size());
    Open = BorderHalfedges(sm);
}

// A closed tetrahedron, a small part of its own.
void Tetrahedron(TriangulationContext &tc) {
    tc.Points.Add(comms::cVec3(0, 0, 0));
    tc.Points.Add(comms::cVec3(1, 0, 0));
    tc.Points.Add(comms::cVec3(0, 1, 0));
    tc.Points.Add(comms::cVec3(0, 0, 1));
    AddTris(tc, {0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3});
}
} // namespace

TEST_F(TCReduce, QuarterOfTenThousandTriangles) {
    static std::vector<std::string> Texts;
    static std::vector<std::pair<int, int>> Calls;
    Texts.clear();
    Calls.clear();
    cVoxelMesh_Services::ShowProgress = [](int Done, int Total, const char *Text) {
        Calls.push_back({Done, Total});
        Texts.push_back(Text != nullptr ? Text : "");
    };
    UseThreads(4);
    TriangulationContext tc;
    TorusTC(tc, 100, 50);
    ASSERT_EQ(tc.TriCount(), 10000);
    EXPECT_FLOAT_EQ(tc.CollapsePercent2(25, false), 25);
    const int Collapses = 5000 - tc.Points.Count();
    EXPECT_GT(Collapses, 1000) << "a smooth torus has plenty of cheap edges";
    EXPECT_LE(Collapses, 1250);
    EXPECT_EQ(tc.TriCount(), 10000 - 2 * Collapses) << "each collapse of a closed surface removes two triangles";
    ASSERT_FALSE(Calls.empty());
    EXPECT_EQ(Calls[0], std::make_pair(1, 1250));
    EXPECT_EQ(Texts[0], std::string("10k->9k, ") + TextManager::GetText("EscToStop"));
    int Refused = 0, NonManifold = 0, Open = 0;
    ManifoldCounts(tc, Refused, NonManifold, Open);
    EXPECT_EQ(Refused, 0);
    EXPECT_EQ(NonManifold, 0);
    EXPECT_EQ(Open, 0);
    // The run's marks named triangles before the compaction: none may hide one of the result.
    comms::cMeshConatainer Out;
    tc.ToRawMesh(&Out);
    int Written = 0;
    for (int i = 0; i < Out.Polys.Count(); i += Out.Polys[i][0] + 1) {
        Written++;
    }
    EXPECT_EQ(Written, tc.TriCount());
}

TEST_F(TCReduce, CancelledOrZeroLeavesTheContext) {
    struct Case {
        const char *Name;
        bool Ask;
        int Button;
        float Percent;
    };
    const Case Cases[] = {{"cancel", true, 2, 30}, {"zero in the box", true, 1, 0}, {"zero given", false, 1, 0}};
    for (const Case &c : Cases) {
        static const Case *Cur;
        Cur = &c;
        cVoxelMesh_Services::AskParams = [](const char *, BaseClass *, void (*)(int)) {
            DecParams.ReductionPercent = Cur->Percent;
            return Cur->Button;
        };
        TriangulationContext tc;
        TorusTC(tc, 20, 10);
        EXPECT_EQ(tc.CollapsePercent2(c.Ask ? 40 : c.Percent, c.Ask), 0) << c.Name;
        EXPECT_EQ(tc.TriCount(), 400) << c.Name;
        EXPECT_EQ(tc.Points.Count(), 200) << c.Name;
    }
}

TEST_F(TCReduce, CostsOfBordersFoldsAndLinks) {
    // Border to inner vertex: a flat grid scaled by 4, the edge from (0, 1) to (1, 1) of length 4.
    {
        TriangulationContext tc;
        GridTC(tc, 3);
        for (int i = 0; i < tc.Points.Count(); i++) {
            tc.Points[i] = comms::cVec3(tc.Points[i].x * 4, tc.Points[i].y * 4, 0);
        }
        tc.CreateCollaptor();
        const int Border = 4, Inner = 5;  // (0, 1) and (1, 1)
        ASSERT_TRUE(tc.BorderVerts.get(Border));
        ASSERT_FALSE(tc.BorderVerts.get(Inner));
        EdgeForCollapse r = Record(tc, Border, Inner);
        tc.CalcCollapseWeights(r, DWORDS2{uint32_t(Border), uint32_t(Inner)});
        EXPECT_FLOAT_EQ(r.CostLoHi, 10000 * 2) << "10000 x sqrt(4)";
        EXPECT_FLOAT_EQ(r.CostHiLo, 10000 * 2);
        // Two inner vertices of the flat grid: no turn, the floor of 1e-10 x sqrt(L).
        EdgeForCollapse f = Record(tc, 5, 6);
        tc.CalcCollapseWeights(f, DWORDS2{5, 6});
        EXPECT_NEAR(f.CostLoHi, 1e-10 * 2 + std::sqrt(0.000001) * 2, 1e-6);
    }
    // A dent in the ring around vertex 0: moving it onto ring point 0 turns the triangle
    // (0, ring 1, ring 2) over; the other direction only tilts triangles.
    {
        const comms::cVec3 Ring[] = {{1, 0, 0}, {0.5f, 0.2f, 0}, {-0.3f, 1, 0}, {-1, 0, 0}, {0, -1, 0}};
        TriangulationContext tc;
        PillowTC(tc, Ring, 5);
        tc.CreateCollaptor();
        EdgeForCollapse r = Record(tc, 0, 2);
        tc.CalcCollapseWeights(r, DWORDS2{0, 2});
        EXPECT_EQ(float(r.CostLoHi), 1000.0f) << "a fold-over costs exactly 1000";
        float ab = 0, ba = 0;
        EXPECT_EQ(tc.CheckTopoConstraints(0, 2, ab, ba) & 1, 1);
    }
    // A pillow around a triangle: ring points 0 and 1 share ring point 2 as a neighbour that is
    // no third corner of their edge (the link condition fails both ways); the top vertex and
    // ring point 0 share only their edge's third corners.
    {
        const comms::cVec3 Ring[] = {{1, 0, 0}, {-0.5f, 0.87f, 0}, {-0.5f, -0.87f, 0}};
        TriangulationContext tc;
        PillowTC(tc, Ring, 3);
        tc.CreateCollaptor();
        float ab = 0, ba = 0;
        EXPECT_EQ(tc.CheckTopoConstraints(2, 3, ab, ba), 3);
        EdgeForCollapse r = Record(tc, 2, 3);
        tc.CalcCollapseWeights(r, DWORDS2{2, 3});
        EXPECT_EQ(float(r.CostLoHi), 1000.0f);
        EXPECT_EQ(float(r.CostHiLo), 1000.0f);
        ab = ba = 0;
        EXPECT_EQ(tc.CheckTopoConstraints(0, 2, ab, ba) & 2, 0) << "third corners do not break the link";
        EdgeForCollapse t = Record(tc, 0, 2);
        tc.CalcCollapseWeights(t, DWORDS2{0, 2});
        EXPECT_LT(float(t.CostLoHi), 1000.0f) << "the top moves into the ring's plane without a fold";
    }
}

TEST_F(TCReduce, FlatQuadsFlipToTheShorterDiagonal) {
    struct Case {
        const char *Name;
        float Lift;  // of the far corner of one triangle
        bool Flips;
    };
    const Case Cases[] = {{"flat", 0, true},
                          {"bent by about 2 degrees", 0.02f, true},
                          {"bent by about 31 degrees: the normals differ beyond cosine 0.99", 0.3f, false}};
    for (const Case &c : Cases) {
        // A kite: the diagonal 0-2 of length 2 against 1-3 of length 1.
        TriangulationContext tc;
        tc.Points.Add(comms::cVec3(0, 0, 0));
        tc.Points.Add(comms::cVec3(1, -0.5f, 0));
        tc.Points.Add(comms::cVec3(2, 0, 0));
        tc.Points.Add(comms::cVec3(1, 0.5f, c.Lift));
        AddTris(tc, {0, 2, 3, 2, 0, 1});
        tc.CreateCollaptor();
        tc.OptimizeTriangulation();
        const std::vector<int> Now(tc.Tris.ToPtr(), tc.Tris.ToPtr() + 6);
        if (c.Flips) {
            EXPECT_EQ(Now, (std::vector<int>{1, 2, 3, 3, 0, 1})) << c.Name;
            EXPECT_EQ(tc.EdgeRecords.get(DWORDS2{0, 2}), nullptr) << c.Name;
            ASSERT_NE(tc.EdgeRecords.get(DWORDS2{1, 3}), nullptr) << c.Name;
        } else {
            EXPECT_EQ(Now, (std::vector<int>{0, 2, 3, 2, 0, 1})) << c.Name;
        }
    }
}

TEST_F(TCReduce, LargestPartAndFans) {
    struct Case {
        const char *Name;
        int Tetrahedra;   // apart from the torus
        int Points, Tris; // afterwards
    };
    const Case Cases[] = {{"a single part is left unchanged", 0, 200, 400},
                          {"two small parts beside the torus go", 2, 200, 400}};
    for (const Case &c : Cases) {
        TriangulationContext tc;
        for (int k = 0; k < c.Tetrahedra; k++) {
            TriangulationContext t;
            Tetrahedron(t);
            const int Base = tc.Points.Count();
            for (int i = 0; i < t.Points.Count(); i++) {
                tc.Points.Add(t.Points[i]);
            }
            for (int i = 0; i < t.Tris.Count(); i++) {
                tc.Tris.Add(t.Tris[i] + Base);
            }
        }
        const int TorusBase = tc.Points.Count();
        TriangulationContext t;
        TorusTC(t, 20, 10);
        for (int i = 0; i < t.Points.Count(); i++) {
            tc.Points.Add(t.Points[i]);
        }
        for (int i = 0; i < t.Tris.Count(); i++) {
            tc.Tris.Add(t.Tris[i] + TorusBase);
        }
        tc.ExtractMostPart();
        EXPECT_EQ(tc.Points.Count(), c.Points) << c.Name;
        EXPECT_EQ(tc.TriCount(), c.Tris) << c.Name;
        EXPECT_EQ(tc.Points[0].x, t.Points[0].x) << c.Name << ": the torus keeps its vertex order";
        EXPECT_EQ(tc.Tris[5], t.Tris[5]) << c.Name;
    }
    // A vertex with 24 triangles around it: its fan is cut at 20 and a collapse from it refused.
    const comms::cVec3 *Ring = RingOf24();
    TriangulationContext tc;
    PillowTC(tc, Ring, 24);
    tc.CreateCollaptor();
    TCFan Fan;
    EXPECT_FALSE(tc.GetFacesAroundVertex(DWORDS2{0, 2}, 0, Fan));
    EXPECT_EQ(Fan.Count(), 20);
    EXPECT_TRUE(tc.GetFacesAroundVertex(DWORDS2{2, 3}, 2, Fan)) << "a ring point has four triangles";
    EXPECT_EQ(Fan.Count(), 4);
    float ab = 0, ba = 0;
    EXPECT_EQ(tc.CheckTopoConstraints(0, 2, ab, ba) & 1, 1) << "the truncated fan's vertex never vanishes";
}

namespace {
// GetFacesAroundVertex as the edge records alone give it: the walk one way from e's first
// triangle, and back from its second when that one did not come round.
bool RecordFan(TriangulationContext &tc, DWORDS2 e, int v, TCFan &Fan) {
    Fan.Clear();
    const EdgeForCollapse *r = tc.EdgeRecords.get(e);
    if (r == nullptr) {
        return false;
    }
    const int t1 = r->Tri0 != -1 ? r->Tri0 : r->Tri1;
    const int t2 = r->Tri0 != -1 ? r->Tri1 : -1;
    if (t1 == -1) {
        return true;
    }
    const int Other = int(e.V1) == v ? int(e.V2) : int(e.V1);
    if (tc.RunAroundVertex(Other, v, t2, Fan)) {
        return true;
    }
    if (t2 != -1) {
        tc.RunAroundVertex(Other, v, t1, Fan);
    }
    return Fan.Count() < 20;
}

// Every fan at both ends of every alive triangle's edges, against the record walk: the same
// triangles in the same order, the same completeness. Answers the fans compared.
int CompareFans(TriangulationContext &tc, const char *Name, int Step) {
    int Compared = 0;
    for (int t = 0; t < tc.TriCount(); t++) {
        if (tc.DisabledTris.get(t)) {
            continue;
        }
        for (int c = 0; c < 3; c++) {
            const int a = tc.Tris[3 * t + c], b = tc.Tris[3 * t + (c + 1) % 3];
            const DWORDS2 e{uint32_t(std::min(a, b)), uint32_t(std::max(a, b))};
            for (int v : {a, b}) {
                TCFan Got, Want;
                const bool GotComplete = tc.GetFacesAroundVertex(e, v, Got);
                const bool WantComplete = RecordFan(tc, e, v, Want);
                std::vector<int> G, W;
                for (int i = 0; i < Got.Count(); i++) {
                    G.push_back(Got[i]);
                }
                for (int i = 0; i < Want.Count(); i++) {
                    W.push_back(Want[i]);
                }
                EXPECT_EQ(G, W) << Name << ", step " << Step << ", edge " << a << "-" << b << " at " << v;
                EXPECT_EQ(GotComplete, WantComplete) << Name << ", step " << Step << ", edge " << a << "-" << b;
                Compared++;
            }
        }
    }
    return Compared;
}
} // namespace

TEST_F(TCReduce, FansFromVertexListsMatchTheRecordWalks) {
    // Fans come from the per-vertex triangle lists while the records hold every triangle of
    // each edge; they must be the record walks' fans through collapses and flips, and the lists
    // must be given up where the records lose triangles.
    struct Case {
        const char *Name;
        void (*Make)(TriangulationContext &);
        int Collapses;
        bool Listed;  // VertexFans at the end
    };
    const Case Cases[] = {
        {"closed torus", [](TriangulationContext &tc) { TorusTC(tc, 24, 12); }, 200, true},
        {"open grid", [](TriangulationContext &tc) { GridTC(tc, 16); }, 150, true},
        {"a vertex of 24 triangles (its list overflows)", [](TriangulationContext &tc) { PillowTC(tc, RingOf24(), 24); },
         10, true},
        {"three triangles on one edge",
         [](TriangulationContext &tc) {
             TorusTC(tc, 12, 8);
             const int n = tc.Points.Count();
             tc.Points.Add(comms::cVec3(0, 0, 500));
             AddTris(tc, {tc.Tris[0], tc.Tris[1], n});
         },
         40, false},
        {"a triangle repeats a corner",
         [](TriangulationContext &tc) {
             TorusTC(tc, 12, 8);
             AddTris(tc, {tc.Tris[0], tc.Tris[0], tc.Tris[1]});
         },
         40, false},
    };
    for (const Case &c : Cases) {
        TriangulationContext tc;
        c.Make(tc);
        tc.CreateCollaptor();
        comms::cMath::Randomize(5);
        int Compared = CompareFans(tc, c.Name, 0);
        for (int k = 1; k <= c.Collapses && tc.CollapseSomeEdge(); k++) {
            if (k % 10 == 0) {
                Compared += CompareFans(tc, c.Name, k);
            }
        }
        tc.OptimizeTriangulation();
        Compared += CompareFans(tc, c.Name, -1);
        EXPECT_EQ(tc.VertexFans, c.Listed) << c.Name;
        EXPECT_GT(Compared, 0) << c.Name;
    }
}

namespace {
// The edge records, vertex lists and border marks as CreateCollaptor made them by looking up every
// edge of every triangle in turn: the oracle for the records made from the vertex lists.
struct LookedUp {
    uni_hash<EdgeForCollapse, DWORDS2, 3517, 512> Records;
    std::vector<TCVertexTris> Lists;
    bool Fans = true;
    std::set<int> Border;
};

void LookUpRecords(const TriangulationContext &tc, LookedUp &o) {
    const int NT = tc.TriCount(), NV = tc.Points.Count();
    o.Records.reset();
    o.Records.hash_size = 3 * NT + 10;
    o.Lists.assign(size_t(NV), TCVertexTris{});
    auto Of = [](int a, int b) { return DWORDS2{uint32_t(std::min(a, b)), uint32_t(std::max(a, b))}; };
    for (int t = 0; t < NT; t++) {
        const int *p = &tc.Tris[3 * t];
        if (o.Fans) {
            const bool Plain = p[0] != p[1] && p[1] != p[2] && p[0] != p[2];
            for (int c = 0; c < 3 && Plain; c++) {
                if (unsigned(p[c]) < unsigned(NV)) {
                    TCVertexTris &l = o.Lists[size_t(p[c])];
                    if (l.Count < TCVertexTris::Room) {
                        l.Tris[l.Count++] = t;
                    } else {
                        l.Count = TCVertexTris::Room + 1;
                    }
                }
            }
            o.Fans = Plain;
        }
        for (int c = 0; c < 3; c++) {
            const DWORDS2 e = Of(p[c], p[(c + 1) % 3]);
            if (EdgeForCollapse *r = o.Records.get(e)) {
                o.Fans = o.Fans && r->Tri1 == -1;
                r->Tri1 = t;
            } else {
                EdgeForCollapse n;
                n.Tri0 = t;
                o.Records.add_quick(e, n);
            }
        }
    }
    hash_context hc;
    while (auto *r = o.Records.next_key(hc)) {
        if (r->value.Tri1 == -1) {
            o.Border.insert({int(r->key.V1), int(r->key.V2)});
        }
    }
}

// CreateCollaptor's records (every record with its index, key, value and chain, the bucket heads
// and the free stack), vertex lists, VertexFans and border marks against the oracle's.
void ExpectRecordsAsLookedUp(TriangulationContext &tc, const std::string &Name) {
    LookedUp o;
    LookUpRecords(tc, o);
    tc.CreateCollaptor();
    Fnv64 Made, Expected;
    AddHashState(Made, tc.EdgeRecords);
    AddHashState(Expected, o.Records);
    EXPECT_EQ(Made.h, Expected.h) << Name;
    EXPECT_EQ(tc.EdgeRecords.elem_count(), o.Records.elem_count()) << Name;
    EXPECT_EQ(tc.VertexFans, o.Fans) << Name;
    // The lists count only while VertexFans holds.
    for (int v = 0; tc.VertexFans && v < tc.Points.Count(); v++) {
        const TCVertexTris &l = tc.VertTris[v], &x = o.Lists[size_t(v)];
        ASSERT_EQ(l.Count, x.Count) << Name << ", vertex " << v;
        for (int j = 0; j < std::min(l.Count, TCVertexTris::Room); j++) {
            ASSERT_EQ(l.Tris[j], x.Tris[j]) << Name << ", vertex " << v;
        }
    }
    std::set<int> Border;
    for (int i = 0; i < 32 * tc.BorderVerts.WordCount(); i++) {
        if (tc.BorderVerts.get(i)) {
            Border.insert(i);
        }
    }
    EXPECT_EQ(Border, o.Border) << Name;
    EXPECT_EQ(tc.BorderVerts.WordCount(), o.Border.empty() ? 0 : *o.Border.rbegin() / 32 + 1) << Name;
}
} // namespace

TEST_F(TCReduce, RecordsFromVertexListsAreTheLookedUpOnes) {
    // Where every triangle is plain and no vertex or edge has too many triangles, the records are
    // made from the vertex lists instead of a lookup per edge; elsewhere (and for a context made
    // again after collapses and a compaction) the lookups run. Either way the table must be the
    // one the lookups made, record numbers and chains included.
    struct Case {
        const char *Name;
        void (*Make)(TriangulationContext &);
    };
    const Case Cases[] = {
        {"closed torus", [](TriangulationContext &tc) { TorusTC(tc, 40, 20); }},
        {"a torus of many blocks of triangles and records", [](TriangulationContext &tc) { TorusTC(tc, 240, 90); }},
        {"open grid", [](TriangulationContext &tc) { GridTC(tc, 30); }},
        {"an open grid of many blocks", [](TriangulationContext &tc) { GridTC(tc, 130); }},
        {"a vertex of 15 triangles (its list just holds them)",
         [](TriangulationContext &tc) { PillowTC(tc, RingOf24(), 15); }},
        {"a vertex of 24 triangles (its list overflows)", [](TriangulationContext &tc) { PillowTC(tc, RingOf24(), 24); }},
        {"three triangles on one edge, the third last",
         [](TriangulationContext &tc) {
             TorusTC(tc, 12, 8);
             const int n = tc.Points.Count();
             tc.Points.Add(comms::cVec3(0, 0, 500));
             AddTris(tc, {tc.Tris[0], tc.Tris[1], n});
         }},
        {"the same triangle twice",
         [](TriangulationContext &tc) {
             TorusTC(tc, 12, 8);
             AddTris(tc, {tc.Tris[3], tc.Tris[4], tc.Tris[5]});
         }},
        {"a triangle repeats a corner",
         [](TriangulationContext &tc) {
             TorusTC(tc, 12, 8);
             AddTris(tc, {tc.Tris[0], tc.Tris[0], tc.Tris[1]});
         }},
        {"a corner past the points",
         [](TriangulationContext &tc) {
             GridTC(tc, 6);
             AddTris(tc, {0, 1, tc.Points.Count() + 40});
         }},
        {"no triangles", [](TriangulationContext &tc) { tc.Points.Add(comms::cVec3(1, 2, 3)); }},
    };
    for (const Case &c : Cases) {
        TriangulationContext tc;
        c.Make(tc);
        ExpectRecordsAsLookedUp(tc, c.Name);
    }
    // Made again in the same context after collapses and a compaction (lists and choices kept).
    TriangulationContext tc;
    TorusTC(tc, 40, 20);
    tc.CreateCollaptor();
    comms::cMath::Randomize(9);
    for (int k = 0; k < 300 && tc.CollapseSomeEdge(); k++) {
    }
    tc.RemoveDisabled();
    ASSERT_LT(tc.TriCount(), 1600);
    ExpectRecordsAsLookedUp(tc, "made again after 300 collapses");
}

TEST_F(TCReduce, ACollapseChangesCostsOnlyAtItsFansCorners) {
    // With workers the round's candidates are costed before its first collapse, and a cost is
    // taken as it was while no collapse of the round touched either end: a collapse of a into b
    // must leave the costs and fans of every edge away from the corners of a's fan (and of the
    // vanishing triangles) as they were.
    struct Case {
        const char *Name;
        void (*Make)(TriangulationContext &);
    };
    const Case Cases[] = {
        {"closed torus", [](TriangulationContext &tc) { TorusTC(tc, 24, 12); }},
        {"open grid", [](TriangulationContext &tc) { GridTC(tc, 16); }},
        {"a vertex of 24 triangles", [](TriangulationContext &tc) { PillowTC(tc, RingOf24(), 24); }},
        {"three triangles on one edge (record walks)",
         [](TriangulationContext &tc) {
             TorusTC(tc, 12, 8);
             const int n = tc.Points.Count();
             tc.Points.Add(comms::cVec3(0, 0, 500));
             AddTris(tc, {tc.Tris[0], tc.Tris[1], n});
         }},
    };
    struct Before {
        DWORDS2 e;
        float LoHi, HiLo;
        std::vector<int> Fans[2];
        bool Complete[2];
    };
    auto Take = [](TriangulationContext &tc, DWORDS2 e, EdgeForCollapse r) {
        Before b{e, 0, 0, {}, {}};
        tc.CalcCollapseWeights(r, e);
        b.LoHi = r.CostLoHi;
        b.HiLo = r.CostHiLo;
        for (int k = 0; k < 2; k++) {
            TCFan F;
            b.Complete[k] = tc.GetFacesAroundVertex(e, int(k == 0 ? e.V1 : e.V2), F);
            for (int i = 0; i < F.Count(); i++) {
                b.Fans[k].push_back(F[i]);
            }
        }
        return b;
    };
    for (const Case &c : Cases) {
        TriangulationContext tc;
        c.Make(tc);
        tc.CreateCollaptor();
        comms::cMath::Randomize(9);
        int Compared = 0, Collapses = 0;
        for (int Step = 0; Step < 60; Step++) {
            int From = -1, To = -1;
            if (!tc.FindEdgeToCollapse(From, To, 10)) {
                break;
            }
            const DWORDS2 ab{uint32_t(std::min(From, To)), uint32_t(std::max(From, To))};
            std::vector<Before> Edges;
            hash_context hc;
            while (auto *rec = tc.EdgeRecords.next_key(hc)) {
                Edges.push_back(Take(tc, rec->key, rec->value));
            }
            EdgeForCollapse *r = tc.EdgeRecords.get(ab);
            ASSERT_NE(r, nullptr) << c.Name;
            tc.CalcCollapseWeights(*r, ab);
            if (!((From == int(ab.V1) ? float(r->CostLoHi) : float(r->CostHiLo)) < 1000)) {
                continue;
            }
            std::set<int> Touched;
            TCFan F;
            tc.GetFacesAroundVertex(ab, From, F);
            for (int i = 0; i < F.Count(); i++) {
                Touched.insert({tc.Tris[3 * F[i]], tc.Tris[3 * F[i] + 1], tc.Tris[3 * F[i] + 2]});
            }
            for (const int t : {r->Tri0, r->Tri1}) {
                if (t != -1) {
                    Touched.insert({tc.Tris[3 * t], tc.Tris[3 * t + 1], tc.Tris[3 * t + 2]});
                }
            }
            tc.CollapseEdge(*r, From, To);
            Collapses++;
            for (const Before &b : Edges) {
                if (Touched.count(int(b.e.V1)) != 0 || Touched.count(int(b.e.V2)) != 0) {
                    continue;
                }
                const EdgeForCollapse *Now = tc.EdgeRecords.get(b.e);
                ASSERT_NE(Now, nullptr) << c.Name << ": the record of " << b.e.V1 << "-" << b.e.V2 << " vanished";
                const Before a = Take(tc, b.e, *Now);
                const std::string Where = std::string(c.Name) + ", collapse " + std::to_string(Collapses) + ", edge " +
                                          std::to_string(b.e.V1) + "-" + std::to_string(b.e.V2);
                EXPECT_EQ(a.LoHi, b.LoHi) << Where;
                EXPECT_EQ(a.HiLo, b.HiLo) << Where;
                for (int k = 0; k < 2; k++) {
                    EXPECT_EQ(a.Fans[k], b.Fans[k]) << Where;
                    EXPECT_EQ(a.Complete[k], b.Complete[k]) << Where;
                }
                Compared++;
            }
        }
        EXPECT_GT(Collapses, 10) << c.Name;
        EXPECT_GT(Compared, 0) << c.Name;
    }
}

TEST_F(TCReduce, RunsThatFindNothingToCollapseEnd) {
    UseThreads(3);
    {
        // Three triangles around an inner vertex: its spokes join it to border vertices
        // (10000) and the rim's edges fail the link condition (1000).
        TriangulationContext tc;
        tc.Points.Add(comms::cVec3(0, 0, 0));
        tc.Points.Add(comms::cVec3(1, 0, 0));
        tc.Points.Add(comms::cVec3(-0.5f, 0.87f, 0));
        tc.Points.Add(comms::cVec3(-0.5f, -0.87f, 0));
        AddTris(tc, {0, 1, 2, 0, 2, 3, 0, 3, 1});
        EXPECT_FLOAT_EQ(tc.CollapsePercent2(99, false), 99) << "the run ends although no edge is collapsible";
        EXPECT_EQ(tc.TriCount(), 3);
        EXPECT_EQ(tc.Points.Count(), 4);
    }
    TriangulationContext tc;
    TorusTC(tc, 12, 8);
    tc.CreateCollaptor();
    int From = 0, To = 0;
    EXPECT_FALSE(tc.GetFromQueue()) << "an empty queue";
    for (int t = 0; t < tc.TriCount(); t++) {
        tc.DisabledTris.set(t, true);
    }
    EXPECT_FALSE(tc.CollapseSomeEdge()) << "every triangle disabled";
    EXPECT_FALSE(tc.FindEdgeToCollapse(From, To, 10));
    EXPECT_EQ(From, -1);
    tc.StartThreads();
    EXPECT_FALSE(tc.CollapseSomeEdgeMT());
    tc.EndThreads();
}

TEST_F(TCReduce, OneAndEightThreadsLeaveAManifold) {
    struct Case {
        int Threads, Around, Tube;
    };
    // The large torus gives rounds of dozens of candidates, costed by all slots ahead.
    const Case Cases[] = {{1, 60, 30}, {8, 60, 30}, {8, 160, 80}};
    for (const Case &c : Cases) {
        const int n = c.Threads;
        UseThreads(n);
        TriangulationContext tc;
        TorusTC(tc, c.Around, c.Tube);
        EXPECT_FLOAT_EQ(tc.CollapsePercent2(80, false), 80);
        EXPECT_LT(tc.TriCount(), 2 * c.Around * c.Tube * 30 / 100) << n << " threads";
        int Refused = 0, NonManifold = 0, Open = 0;
        ManifoldCounts(tc, Refused, NonManifold, Open);
        EXPECT_EQ(Refused, 0) << n << " threads";
        EXPECT_EQ(NonManifold, 0) << n << " threads";
        EXPECT_EQ(Open, 0) << n << " threads";
    }
}

TEST_F(TCReduce, OneThreadRunIsFixedBySeed) {
    // Digests of the points and triangles left by the one-thread run, taken from the reducer that
    // read every sampled triangle's edge records: the samplers' per-triangle choices must pick
    // the same collapses, compactions included.
    struct Case {
        const char *Name;
        int Around, Tube;  // a torus; 0 tube: an open grid of Around x Around quads
        float Percent;
        uint64_t Digest;
    };
    const Case Cases[] = {{"torus to a fifth, compacted on the way", 120, 60, 80, 15845269539544541259ull},
                          {"torus halved", 40, 20, 50, 6761768299852097422ull},
                          {"open grid, borders refused", 40, 0, 60, 12037309946676270932ull}};
    UseThreads(1);
    for (const Case &c : Cases) {
        TriangulationContext tc;
        if (c.Tube > 0) {
            TorusTC(tc, c.Around, c.Tube);
        } else {
            GridTC(tc, c.Around);
        }
        EXPECT_FLOAT_EQ(tc.CollapsePercent2(c.Percent, false), c.Percent) << c.Name;
        Fnv64 f;
        f.Bytes(tc.Points.ToPtr(), sizeof(comms::cVec3) * size_t(tc.Points.Count()));
        f.Bytes(tc.Tris.ToPtr(), sizeof(int) * size_t(tc.Tris.Count()));
        EXPECT_EQ(f.h, c.Digest) << c.Name << ": " << tc.TriCount() << " triangles";
    }
}

TEST_F(TCReduce, NoWorkerSamplesWhileSamplingIsPaused) {
    // GetBest returns with sampling paused: until Resume no worker may sample (the calling
    // thread collapses meanwhile), however often pauses follow each other. Each round answers
    // at most a batch of candidates, cheapest first.
    UseThreads(4);
    TriangulationContext tc;
    TorusTC(tc, 60, 30);
    tc.CreateCollaptor();
    tc.StartThreads();
    ASSERT_EQ(ReduxThread::NThreads, 4);
    ASSERT_GT(ReduxThread::Batch, 1);
    int Sampled = 0;
    for (int i = 0; i < 300; i++) {
        ReduxThread::Candidate Round[ReduxThread::MaxBatch];
        const int n = ReduxThread::GetBest(Round);
        EXPECT_GE(n, 1);
        EXPECT_LE(n, ReduxThread::Batch);
        for (int k = 1; k < n; k++) {
            EXPECT_LE(Round[k - 1].Cost, Round[k].Cost) << "round " << i << ", candidate " << k;
        }
        int Before[4];
        for (int w = 0; w < 4; w++) {
            Before[w] = RTH[w].Samples.load();
            Sampled += Before[w];
        }
        for (int k = 0; k < (i % 3) * 200; k++) {
            std::this_thread::yield();
        }
        for (int w = 1; w < 4; w++) {
            EXPECT_EQ(RTH[w].Samples.load(), Before[w]) << "worker " << w << " sampled while paused";
        }
        ReduxThread::Resume();
    }
    tc.EndThreads();
    EXPECT_GE(Sampled, 300 * 50);
}

TEST_F(TCReduce, ARoundTakesTheCheapestEdgesOfAllSlotsOnce) {
    // With workers GetBest picks a round out of every slot's list at once. The oracle is the
    // merge of the lists sorted one by one (cheapest first, among equal costs the lower slot
    // first) that keeps an edge only at its first place until a batch is full. Which of equal
    // costs at the end of a round get in is not fixed, so that last group is only checked to
    // come from the lists. The open grid gives many equal costs.
    struct Case {
        int Threads, Around, Tube;  // a torus; 0 tube: an open grid of Around x Around quads
    };
    const Case Cases[] = {{4, 60, 30}, {8, 160, 80}, {3, 120, 0}};
    int Duplicates = 0;
    for (const Case &c : Cases) {
        UseThreads(c.Threads);
        TriangulationContext tc;
        if (c.Tube > 0) {
            TorusTC(tc, c.Around, c.Tube);
        } else {
            GridTC(tc, c.Around);
        }
        tc.CreateCollaptor();
        tc.StartThreads();
        ASSERT_EQ(ReduxThread::NThreads, c.Threads);
        ASSERT_GT(ReduxThread::Batch, 1);
        using Cand = ReduxThread::Candidate;
        auto Key = [](const Cand &x) { return std::make_pair(std::min(x.From, x.To), std::max(x.From, x.To)); };
        for (int Round = 0; Round < 60; Round++) {
            static Cand Got[ReduxThread::MaxBatch];
            const int n = ReduxThread::GetBest(Got);
            std::vector<std::vector<Cand>> Lists(size_t(c.Threads));
            for (int i = 0; i < c.Threads; i++) {
                Lists[size_t(i)].assign(RTH[i].Best, RTH[i].Best + RTH[i].BestCount);
                std::sort_heap(Lists[size_t(i)].begin(), Lists[size_t(i)].end(),
                               [](const Cand &a, const Cand &b) { return a.Cost < b.Cost; });
            }
            std::vector<Cand> Want;
            std::set<std::pair<int, int>> Kept;
            std::vector<size_t> Head(size_t(c.Threads), 0);
            while (int(Want.size()) < ReduxThread::Batch) {
                int Slot = -1;
                for (int i = 0; i < c.Threads; i++) {
                    const auto &L = Lists[size_t(i)];
                    if (Head[size_t(i)] < L.size() &&
                        (Slot == -1 || L[Head[size_t(i)]].Cost < Lists[size_t(Slot)][Head[size_t(Slot)]].Cost)) {
                        Slot = i;
                    }
                }
                if (Slot == -1) {
                    break;
                }
                const Cand x = Lists[size_t(Slot)][Head[size_t(Slot)]++];
                if (Kept.insert(Key(x)).second) {
                    Want.push_back(x);
                } else {
                    Duplicates++;
                }
            }
            ASSERT_EQ(n, int(Want.size())) << c.Threads << " threads, round " << Round;
            std::set<std::pair<int, int>> GotBelow, WantBelow, Seen;
            for (int k = 0; k < n; k++) {
                ASSERT_EQ(Got[k].Cost, Want[size_t(k)].Cost) << c.Threads << " threads, round " << Round << ", " << k;
                EXPECT_TRUE(Seen.insert(Key(Got[k])).second) << "an edge twice in round " << Round;
                if (Got[k].Cost < Got[n - 1].Cost) {
                    GotBelow.insert(Key(Got[k]));
                    WantBelow.insert(Key(Want[size_t(k)]));
                } else {
                    bool Listed = false;
                    for (const auto &L : Lists) {
                        for (const Cand &x : L) {
                            Listed = Listed || (x.Cost == Got[k].Cost && x.From == Got[k].From && x.To == Got[k].To);
                        }
                    }
                    EXPECT_TRUE(Listed) << "round " << Round << ", " << k;
                }
            }
            EXPECT_EQ(GotBelow, WantBelow) << c.Threads << " threads, round " << Round;
            ReduxThread::Resume();
        }
        tc.EndThreads();
    }
    EXPECT_GT(Duplicates, 0) << "the lists should share edges now and then";
}

TEST_F(TCReduce, SingleThreadedAndQueuedVariants) {
    TriangulationContext tc;
    TorusTC(tc, 30, 15);
    tc.CreateCollaptor();
    comms::cMath::Randomize(5);
    int Done = 0;
    for (int i = 0; i < 50; i++) {
        Done += tc.CollapseSomeEdge();
    }
    EXPECT_GT(Done, 40);
    tc.InitialEstimation();
    EXPECT_GT(tc.CostQueue.elem_count(), 0);
    int Queued = 0;
    for (int i = 0; i < 100 && tc.CostQueue.elem_count() > 0; i++) {
        Queued += tc.GetFromQueue();
    }
    EXPECT_GT(Queued, 0);
    int From, To;
    EXPECT_TRUE(tc.FindEdgeToCollapse(From, To, 20));
    tc.RemoveDisabled();
    EXPECT_EQ(tc.TriCount(), 900 - 2 * (Done + Queued));
    int Refused = 0, NonManifold = 0, Open = 0;
    ManifoldCounts(tc, Refused, NonManifold, Open);
    EXPECT_EQ(Refused + NonManifold + Open, 0);
    EXPECT_EQ(CollaptQueue::GetIByCost(std::exp(2.005f)), 200);
    EXPECT_EQ(CollaptQueue::GetIByCost(0), -100000) << "a zero cost still has a bucket";
}

TEST_F(TCReduce, QualityMeasures) {
    TriangulationContext tc;
    tc.Points.Add(comms::cVec3(0, 0, 0));
    tc.Points.Add(comms::cVec3(1, 0, 0));
    tc.Points.Add(comms::cVec3(0.5f, 0.8660254f, 0));
    tc.Points.Add(comms::cVec3(0.5f, -0.1f, 0));
    AddTris(tc, {0, 1, 2, 1, 0, 3});
    tc.CreateCollaptor();
    EXPECT_NEAR(tc.GetTriQuality(0, -1, -1), 0.5f, 1e-5) << "60 degrees everywhere";
    EXPECT_EQ(tc.GetTriQuality(0, 2, 1), 1.0f) << "degenerates under the replacement";
    EXPECT_LT(tc.GetTriQuality(1, -1, -1), 0.1f) << "a sliver";
    EXPECT_TRUE(tc.CheckEFC(DWORDS2{0, 1}));
    const std::pair<float, float> q = tc.GetMinQualityChangeNearEdge(DWORDS2{0, 1}, 0, 3, 2);
    EXPECT_NEAR(q.first, tc.GetTriQuality(1, -1, -1) + 0.05f, 1e-6);
    TCFan Fan;
    tc.GetFacesAroundVertex2(DWORDS2{0, 1}, 0, Fan);
    EXPECT_EQ(Fan.Count(), 2);
}

TEST_F(TCReduce, NormalsPickingAndInterchange) {
    TriangulationContext tc;
    GridTC(tc, 2);
    tc.Tris[0] |= 0x30000000;  // face-plane flags are ignored
    tc.CalcNormals();
    ASSERT_EQ(tc.Normals.Count(), 9);
    for (int i = 0; i < 9; i++) {
        EXPECT_NEAR(tc.Normals[i].z, 1.0f, 1e-6) << i;
    }
    tc.Tris[0] &= 0x0FFFFFFF;
    tc.Points[4].z = 0.5f;
    tc.CalcNormals();
    const float Before = tc.Normals[0].z;
    tc.RelaxNormals(3);
    EXPECT_NE(tc.Normals[0].z, Before);
    EXPECT_NEAR(std::sqrt(tc.Normals[0].x * tc.Normals[0].x + tc.Normals[0].y * tc.Normals[0].y +
                          tc.Normals[0].z * tc.Normals[0].z),
                1.0f, 1e-5);

    tc.Points[4].z = 0;
    // A ray down through (0.9, 0.2) hits triangle 0 (corners 0, 1, 4): its edges whose second
    // corner is the lower number: 4->0 only (0->1 and 1->4 rise).
    std::pair<int, int> e = tc.PickRay(comms::cVec3(0.9f, 0.2f, 5), comms::cVec3(0, 0, -1));
    EXPECT_EQ(e, std::make_pair(0, 4)) << "vertex 0 lies farther from the ray";
    EXPECT_EQ(tc.PickRay(comms::cVec3(5, 5, 5), comms::cVec3(0, 0, -1)), std::make_pair(-1, -1));

    comms::cMeshConatainer Out;
    tc.DisabledTris.set(1, true);
    ASSERT_TRUE(tc.ToRawMesh(&Out));
    EXPECT_STREQ(Out.Surfaces[0].Name.ToCharPtr(), "mtl");
    EXPECT_STREQ(Out.Objects[0].Name.ToCharPtr(), "mesh");
    EXPECT_EQ(Out.Polys.Count(), 4 * 7);
    EXPECT_EQ(Out.Positions.Count(), 9);
    EXPECT_TRUE(TrianglesValid(Out));
    // A quad and a pentagon come back as fans; a polygon naming a missing point is left out.
    comms::cMeshConatainer In;
    for (int i = 0; i < 5; i++) {
        In.Positions.Add(comms::cVec3(float(i), float(i * i), 0));
    }
    In.Polys.Add(comms::cVec<int, 3>{{4, 0, 0}});
    for (int c : {0, 1, 2, 3}) {
        In.Polys.Add(comms::cVec<int, 3>{{c, -1, -1}});
    }
    In.Polys.Add(comms::cVec<int, 3>{{3, 0, 0}});
    for (int c : {0, 9, 1}) {
        In.Polys.Add(comms::cVec<int, 3>{{c, -1, -1}});
    }
    TriangulationContext Back;
    ASSERT_TRUE(Back.FromRawMesh(&In));
    EXPECT_EQ(std::vector<int>(Back.Tris.ToPtr(), Back.Tris.ToPtr() + Back.Tris.Count()),
              (std::vector<int>{0, 1, 2, 0, 2, 3}));
    EXPECT_EQ(Back.Points.Count(), 5);
    EXPECT_FALSE(Back.FromRawMesh(nullptr));

    comms::cList<comms::cVec3> a, b, out;
    a.Add(comms::cVec3(1, 2, 3));
    a.Add(comms::cVec3(0, 0, 0));
    b.Add(comms::cVec3(1, 1, 1));
    b.Add(comms::cVec3(2, 0, 0));
    List3DSumm(a, b, out, 0.5f);
    ASSERT_EQ(out.Count(), 2);
    EXPECT_EQ(out[0].x, 1.5f);
    EXPECT_EQ(out[1].x, 1.0f);
}
