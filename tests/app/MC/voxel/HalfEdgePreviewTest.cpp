// The half-edge mesh's preview history, its way back into a context with the valence report,
// the random-sampling queue, the measures, the queue operations and the cost mailboxes.
#include "tests/app/MC/HalfEdgeHistory.h"

#include "app/MC/voxel/DecimationParams.h"
#include "app/MC/voxel/HalfEdgeMesh.h"
#include "app/MC/voxel/TriangulationContext.h"
#include "app/MC/voxel/VoxelMeshServices.h"
#include "comms/core/cCoreHooks.h"
#include "comms/core/cMath.h"
#include "comms/platform/cThread.h"
#include "tests/app/MC/WeldedMeshes.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {
// Builds small generated meshes (tori, a flat grid, double cones), loads them into a HalfEdgeMesh
// and checks its state against counts worked out by hand or recounted here. A TriangulationContext
// is filled first, CreateFromTC or LoadHistory turns it into a mesh, and the checks then read the
// mesh's public fields. The code under test talks through globals: the log hook, SimpMesh, SiSl,
// NSTQ and STQ. The fixture therefore clears the captured log before a test and puts the hook,
// SimpMesh and NSTQ back after it. Logged is at file scope because the hook is a plain function
// pointer, whose lambda cannot capture a fixture member.
std::vector<std::string> Logged;

// Swaps the log hook for one that collects lines, and undoes the global changes in TearDown, which
// gtest also runs after a failed ASSERT has left the test body early.
class HalfEdgeVariants : public ::testing::Test {
protected:
    void SetUp() override {
        Logged.clear();
        Saved = comms::cCoreHooks::LogLine;
        comms::cCoreHooks::LogLine = [](comms::cLogLevel, const char *Text) { Logged.push_back(Text); };
    }
    void TearDown() override {
        comms::cCoreHooks::LogLine = Saved;
        cVoxelMesh_Services::ResetAll();
        // The tests point SimpMesh at a mesh on their own stack, so it must not outlive the test.
        SimpMesh = nullptr;
        NSTQ = 0;
    }
    void (*Saved)(comms::cLogLevel, const char *) = nullptr;
};

std::vector<std::string> ValenceLines() {
    std::vector<std::string> v;
    for (const std::string &s : Logged) {
        // rfind with start position 0 can only match at the beginning, so this is a prefix test
        // and lines that mention valence further on are skipped.
        if (s.rfind("valence ", 0) == 0) {
            v.push_back(s);
        }
    }
    return v;
}

// The queue's own count of its vertices.
int InQueue(HalfEdgeMesh &m) {
    // Recounts from the vertices themselves, where a bucket of 0 or more means queued. Comparing
    // the result with QueuedCount exposes a counter that has drifted from the real membership.
    int n = 0;
    for (int i = 0; i < m.Verts.Count(); i++) {
        n += m.Verts[i].bucket >= 0;
    }
    return n;
}
} // namespace

TEST_F(HalfEdgeVariants, HistoryStepsAndThePreviewSlider) {
    // Without a history neither step moves.
    {
        HalfEdgeMesh m;
        EXPECT_FALSE(m.HistoryStepUp());
        EXPECT_FALSE(m.HistoryStepDn());
        EXPECT_EQ(m.CurrentStep, 0);
    }
    HalfEdgeMesh m;
    TriangulationContext tc;
    TorusTC(tc, 30, 20);
    const int NT = tc.TriCount();
    // The torus has 1,200 triangles. With two lost per collapse, 300 steps reach down to 600,
    // which is just enough for the row that removes half.
    const History h = RecordHistory(tc, 300);
    ASSERT_EQ(int(h.Steps.size()), 300);
    LoadHistory(m, tc, h);
    ASSERT_EQ(m.PreviewTris, NT);
    std::vector<int> Start;
    for (int i = 0; i < m.Corners.Count(); i++) {
        Start.push_back(m.Corners[i]);
    }

    struct Row {
        const char *Name;
        float Percent;  // removed, on the slider
    };
    // The rows share one mesh, so each starts from the step where the previous one stopped:
    // forward, forward, back, forward into the end, back to the start. The last row has to remove
    // nothing, because the corners are compared with the initial ones afterwards.
    const Row Rows[] = {{"a fifth removed", 20}, {"half removed", 50}, {"back to a tenth", 10},
                        {"beyond the history: stops at its end", 90}, {"nothing removed", 0}};
    SimpMesh = &m;
    for (const Row &r : Rows) {
        SiSl.ReductionPercent = r.Percent;
        ProcessSiSl(0);
        // For 20 percent this is 1200 * 80 / 100 = 960 triangles, or 120 collapses. For 90 percent
        // it is 120, which would take 540 collapses, so the preview stops at step 300.
        const int Target = int(NT * (100 - r.Percent) / 100);
        if (r.Percent == 90) {
            EXPECT_EQ(m.CurrentStep, 300) << r.Name;
        } else {
            // A step changes the count by a pair of triangles, so the preview may rest one step
            // away from the target.
            EXPECT_LE(std::abs(m.PreviewTris - Target), 2) << r.Name;
        }
        // The previewed triangles are those alive after CurrentStep collapses, with the
        // vanished vertices renamed.
        std::set<int> Gone;
        for (int s = 0; s < m.CurrentStep; s++) {
            Gone.insert(h.Steps[s].Gone);
        }
        const std::multiset<std::array<int, 3>> Expected = AliveAfter(h, m.CurrentStep);
        // Multisets make the comparison independent of the order of triangles in the corner
        // buffer, while a triangle drawn twice would still show up.
        std::multiset<std::array<int, 3>> Drawn;
        for (int t = 0; t < m.PreviewTris; t++) {
            std::array<int, 3> c = {m.Corners[3 * t], m.Corners[3 * t + 1], m.Corners[3 * t + 2]};
            for (int v : c) {
                EXPECT_EQ(Gone.count(v), 0u) << r.Name << ": triangle " << t;
            }
            Drawn.insert(Canonical(c));
        }
        EXPECT_EQ(Drawn, Expected) << r.Name;
    }
    SimpMesh = nullptr;
    std::vector<int> End;
    for (int i = 0; i < m.Corners.Count(); i++) {
        End.push_back(m.Corners[i]);
    }
    EXPECT_EQ(End, Start) << "stepping back to 0 restores every corner";
    EXPECT_EQ(m.PreviewTris, NT);
}

TEST_F(HalfEdgeVariants, DynamicPreviewBox) {
    TriangulationContext tc;
    TorusTC(tc, 20, 10);
    const History h = RecordHistory(tc, 100);
    HalfEdgeMesh m;
    LoadHistory(m, tc, h);
    // Static so that the captureless lambda below can write to it; the callback is a plain
    // function pointer.
    static HalfEdgeMesh *During;
    // Plays the user: moves the slider to 25 percent, lets one frame run so that the preview
    // follows, then returns 1 to accept. Of the 400 triangles 300 remain, which is 50 of the 100
    // recorded steps.
    cVoxelMesh_Services::AskParams = [](const char *, BaseClass *Params, void (*EachFrame)(int)) {
        During = SimpMesh;
        EXPECT_EQ(Params, &SiSl);
        SiSl.ReductionPercent = 25;
        EachFrame(0);
        return 1;
    };
    EXPECT_TRUE(m.ShowDynamicPreview());
    EXPECT_EQ(During, &m) << "the box previews this mesh";
    EXPECT_EQ(SimpMesh, nullptr);
    EXPECT_EQ(SiSl.CurrentPolycount, 400);
    EXPECT_EQ(SiSl.ReducedPolycount, 300);
    EXPECT_LE(std::abs(m.PreviewTris - 300), 2);
    // Any parameters are ignored here; the return value 2 stands for a cancelled box.
    cVoxelMesh_Services::AskParams = [](const char *, BaseClass *, void (*)(int)) { return 2; };
    float r = 0.3f;
    EXPECT_FALSE(AskDecPercent2(r, 10));
    EXPECT_FLOAT_EQ(r, 0.3f) << "a cancelled box leaves the reduction";
    EXPECT_FALSE(ShowSimpPreview()) << "no preview open";
}

TEST_F(HalfEdgeVariants, ExtractMeshAndTheValenceReport) {
    struct Row {
        const char *Name;
        bool AliveOnly;
        int Collapses;
        int Points;  // in the context afterwards
        int Lines;   // of the valence report
        const char *Last;
    };
    // The torus has valence 6 everywhere before collapses.
    const Row Rows[] = {{"every vertex, no collapse", false, 0, 600, 7, "valence 6 : 600 (100.000)"},
                        {"every vertex after collapses", false, 40, 600, -1, nullptr},
                        {"alive only after collapses", true, 40, 560, -1, nullptr}};
    for (const Row &r : Rows) {
        Logged.clear();
        TriangulationContext tc;
        TorusTC(tc, 30, 20);
        HalfEdgeMesh m;
        ASSERT_TRUE(m.CreateFromTC(tc));
        for (int i = 0; i < r.Collapses; i++) {
            ASSERT_TRUE(m.CollapseSomething());
        }
        TriangulationContext Out;
        m.ExtractMesh(&Out, r.AliveOnly);
        EXPECT_EQ(Out.Points.Count(), r.Points) << r.Name;
        EXPECT_EQ(Out.TriCount(), 1200 - 2 * r.Collapses) << r.Name;
        std::set<int> Used(Out.Tris.ToPtr(), Out.Tris.ToPtr() + Out.Tris.Count());
        // Runs only when all vertices are written, since then an index in the output is still the
        // index in the mesh. Leaving the dead ones out renumbers the points.
        for (int i = 0; i < m.Verts.Count() && !r.AliveOnly; i++) {
            if (!HalfEdgeMesh::Alive(&m.Verts[i])) {
                EXPECT_EQ(Used.count(i), 0u) << r.Name << ": no triangle uses collapsed vertex " << i;
            }
        }
        if (r.AliveOnly) {
            EXPECT_EQ(int(Used.size()), r.Points) << r.Name << ": every written vertex is used";
        }
        const std::vector<std::string> Lines = ValenceLines();
        if (r.Lines >= 0) {
            ASSERT_EQ(int(Lines.size()), r.Lines) << r.Name;
            EXPECT_EQ(Lines.front(), "valence 0 : 0 (0.000)") << r.Name;
            EXPECT_EQ(Lines.back(), r.Last) << r.Name;
        } else {
            // On a closed torus mesh the average valence stays 6, so some vertex has 6 or more and
            // the report reaches at least the line for 6.
            EXPECT_GE(Lines.size(), 7u) << r.Name;
        }
    }
    // Vertices of valence 32 or more are left out: the double cone's tips have 40.
    Logged.clear();
    comms::cVec3 Ring[40];
    for (int k = 0; k < 40; k++) {
        // 40 steps of 0.157 make 6.28 radians, just short of a full turn, so the ring closes
        // evenly without a repeated point.
        Ring[k] = comms::cVec3(std::cos(k * 0.157f), std::sin(k * 0.157f), 0);
    }
    TriangulationContext tc;
    PillowTC(tc, Ring, 40);
    HalfEdgeMesh m;
    ASSERT_TRUE(m.CreateFromTC(tc));
    TriangulationContext Out;
    m.ExtractMesh(&Out, true);
    const std::vector<std::string> Lines = ValenceLines();
    // A ring vertex touches two ring neighbours and both tips, so the lines run from valence 0 to
    // 4. The tips are missing from the total as well, which is why 40 vertices make 100 percent.
    ASSERT_EQ(Lines.size(), 5u);
    EXPECT_EQ(Lines.back(), "valence 4 : 40 (100.000)");
}

TEST_F(HalfEdgeVariants, Measures) {
    struct Row {
        const char *Name;
        comms::cVec3 a, b, c;
        float Quality;
    };
    const Row Rows[] = {{"equilateral", {0, 0, 0}, {1, 0, 0}, {0.5f, 0.8660254f, 0}, 0},
                        {"zero-length edge", {0, 0, 0}, {0, 0, 0}, {1, 0, 0}, 100000},
                        {"right isosceles: squares 1, 1 and 2", {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 1}};
    for (const Row &r : Rows) {
        EXPECT_NEAR(HalfEdgeMesh::GetQuality(r.a, r.b, r.c), r.Quality, 1e-5) << r.Name;
    }
    // The plane z = 2 weighted by the doubled area 1; moved by v it measures q(p + v).
    sMatrix4D q = sMatrix4D::Create({0, 0, 2}, {1, 0, 2}, {0, 1, 2});
    // With the unit normal (0, 0, 1) and offset -2, the products are zz = 1 * 1, zw = 1 * -2 and
    // ww = -2 * -2.
    EXPECT_DOUBLE_EQ(q.zz, 1);
    EXPECT_DOUBLE_EQ(q.zw, -2);
    EXPECT_DOUBLE_EQ(q.ww, 4);
    sMatrix4D t = sMatrix4D::Create({0, 0, 0}, {2, 1, 0.5f}, {0, 3, 1});
    // AddT changes its argument in place, so the unmoved quadric has to be copied first.
    const sMatrix4D Before = t;
    const comms::cVec3 v(0.5f, -1, 2), p(1, 2, -0.5f);
    sMatrix4D::AddT(t, v);
    // Evaluates the symmetric form at a point; the off-diagonal terms are stored once and so count
    // twice. For q at (0, 0, 5) it gives 25 + 4 - 20 = 9, the squared distance 3 to the plane.
    auto Eval = [](const sMatrix4D &m, double x, double y, double z) {
        return m.xx * x * x + m.yy * y * y + m.zz * z * z + m.ww + 2 * (m.xy * x * y + m.xz * x * z + m.yz * y * z) +
               2 * (m.xw * x + m.yw * y + m.zw * z);
    };
    EXPECT_NEAR(Eval(t, p.x, p.y, p.z), Eval(Before, p.x + v.x, p.y + v.y, p.z + v.z), 1e-9);

    TriangulationContext tc;
    TorusTC(tc, 20, 10);
    HalfEdgeMesh m;
    ASSERT_TRUE(m.CreateFromTC(tc));
    for (int i : {0, 17, 123}) {
        heVertex &x = m.Verts[i];
        ASSERT_NE(x.best, nullptr);
        // The cost stored at creation must agree with a fresh calculation for the chosen edge.
        EXPECT_FLOAT_EQ(m.CalcQWeight(x.best), x.cost) << "vertex " << i;
        EXPECT_EQ(x.valence(), 6);
        const float Mod = m.GetNormMod(x.best);
        EXPECT_GT(Mod, 0);
        EXPECT_TRUE(std::isfinite(Mod));
    }
    // Flat ground costs the floor of 0.01 per area; a fold costs more.
    TriangulationContext g;
    GridTC(g, 4);
    HalfEdgeMesh f;
    ASSERT_TRUE(f.CreateFromTC(g));
    heEdge *e = f.Find(12, 13);
    ASSERT_NE(e, nullptr);
    const float Flat = f.GetNormMod(e);
    EXPECT_GT(Flat, 0);
    // The position is written directly with no update call, so the next GetNormMod has to work
    // from current positions.
    f.Verts[11].position.z = 2;
    EXPECT_NE(f.GetNormMod(e), Flat);
    // Around a triangle the ring points' edge fails the link condition.
    const comms::cVec3 Tri[] = {{1, 0, 0}, {-0.5f, 0.87f, 0}, {-0.5f, -0.87f, 0}};
    TriangulationContext p3;
    PillowTC(p3, Tri, 3);
    HalfEdgeMesh k;
    ASSERT_TRUE(k.CreateFromTC(p3));
    ASSERT_NE(k.Find(2, 3), nullptr);
    // Vertices 2 and 3 share three neighbours, the tips 0 and 1 and the ring point 4, but only two
    // triangles meet at their edge. Merging them would fold the remaining faces onto each other.
    EXPECT_FALSE(k.CheckTopoCollapsePossibility(k.Find(2, 3)));
}

TEST_F(HalfEdgeVariants, QueueAndTopologyOperations) {
    TriangulationContext tc;
    TorusTC(tc, 100, 60);  // 6,000 vertices, every one collapsible
    HalfEdgeMesh m;
    ASSERT_TRUE(m.CreateFromTC(tc));
    EXPECT_EQ(m.QueuedCount, 6000);
    EXPECT_EQ(InQueue(m), 6000);
    for (int i = 0; i < m.Verts.Count(); i++) {
        // Empties the queue while the vertices stay in the mesh, so the sampling row below starts
        // from nothing.
        m.KillInQueue(&m.Verts[i], false);
    }
    EXPECT_EQ(m.QueuedCount, 0);
    EXPECT_EQ(InQueue(m), 0);

    struct Row {
        const char *Name;
        bool Fill;     // queue everything first
        int MaxAfter;  // queued afterwards (one is taken out by the call)
        int MinAfter;
    };
    // The call takes its result out of the queue: 100 sampled leave at most 99, and a full 6,000
    // leave exactly 5,999.
    const Row Rows[] = {{"at most 100 sampled into an empty queue", false, 99, 1},
                        {"none once more than 4,999 are queued", true, 5999, 5999}};
    for (const Row &r : Rows) {
        if (r.Fill) {
            // The first row has left some vertices queued and taken one out. CheckInQ must bring
            // in the rest without counting the queued ones twice.
            m.CheckInQ();
            EXPECT_EQ(m.QueuedCount, 6000) << r.Name;
        }
        // A fixed seed keeps the random sample the same from run to run.
        comms::cMath::Randomize(3);
        EXPECT_NE(m.GetVCheapest2(), nullptr) << r.Name;
        EXPECT_LE(m.QueuedCount, r.MaxAfter) << r.Name;
        EXPECT_GE(m.QueuedCount, r.MinAfter) << r.Name;
        EXPECT_EQ(m.QueuedCount, InQueue(m)) << r.Name;
    }
    heVertex *v = &m.Verts[10];
    // Taken out first so that the first AddToQueue0 below really inserts it and the second meets a
    // vertex already queued.
    m.KillInQueue(v, true);
    m.CalcVBest(v);
    m.AddToQueue0(v);
    m.AddToQueue0(v);
    EXPECT_GE(v->bucket, 0);
    EXPECT_EQ(m.QueuedCount, InQueue(m)) << "queued once";
    const int Before = m.Collapses;
    for (int i = 0; i < 50; i++) {
        m.CollapseRandom();
    }
    EXPECT_GT(m.Collapses, Before);
    // A random attempt need not succeed, so the test compares the two counters instead of
    // expecting 50.
    EXPECT_EQ(m.RandomCollapses, m.Collapses - Before);
    m.UpdateVisHash();
    for (int i = 0; i < m.VisibleVerts.Count(); i++) {
        EXPECT_TRUE(HalfEdgeMesh::Alive(&m.Verts[m.VisibleVerts[i]]));
    }

    // Find, validco and the topology test on a double cone of four.
    const comms::cVec3 Ring[] = {{1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}};
    TriangulationContext p;
    PillowTC(p, Ring, 4);
    HalfEdgeMesh c;
    ASSERT_TRUE(c.CreateFromTC(p));
    heEdge *e = c.Find(0, 2);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(HalfEdgeMesh::EndOf(e)->index, 2);
    EXPECT_EQ(c.Find(0, 1), nullptr) << "the tips are not joined";
    // The double cone has vertices 0 to 5, so both numbers are out of range and Find must answer
    // null.
    EXPECT_EQ(c.Find(-1, 7), nullptr);
    EXPECT_TRUE(validco(e));
    // Vertices 0 and 2 share exactly the ring points 3 and 5, one for each triangle at the edge,
    // so this collapse is allowed.
    EXPECT_TRUE(c.CheckTopoCollapsePossibility(e));
    EXPECT_EQ(c.Verts[0].valence(), 4);
    EXPECT_EQ(c.GetCheapest(), nullptr);
    doChk = true;
    c.CollapseEdge(e);
    doChk = false;
    // The cone starts with eight triangles, and the two beside the collapsed edge vanish.
    EXPECT_EQ(c.AliveTriangles(), 6);
}

// With NSTQ at 0, MarkDirtyVertex2 must act at once like AddToQueue. Two equal meshes get the same
// moves, one through each call, and are compared after every move.
TEST_F(HalfEdgeVariants, MailboxesWithoutWorkersAreAddToQueue) {
    TriangulationContext tc;
    TorusTC(tc, 30, 20);
    HalfEdgeMesh a, b;
    ASSERT_TRUE(a.CreateFromTC(tc));
    ASSERT_TRUE(b.CreateFromTC(tc));
    ASSERT_EQ(NSTQ, 0);
    // Edges live in blocks, so a record's number is found by looking, not by subtracting.
    auto Number = [](HalfEdgeMesh &m, const heEdge *e) {
        for (int k = 0; k < m.Edges.Count(); k++) {
            if (&m.Edges[k] == e) {
                return k;
            }
        }
        return -1;
    };
    // The repeated 5 moves a vertex again when it has already been handled, so an existing queue
    // entry must be updated and not doubled. 599 is the last vertex.
    for (int i : {0, 5, 5, 77, 599}) {
        a.Verts[i].position.z += 1;
        b.Verts[i].position.z += 1;
        a.MarkDirtyVertex2(&a.Verts[i]);
        b.AddToQueue(&b.Verts[i]);
        EXPECT_EQ(a.Verts[i].bucket, b.Verts[i].bucket) << i;
        EXPECT_EQ(a.Verts[i].cost, b.Verts[i].cost) << i;
        EXPECT_EQ(Number(a, a.Verts[i].best), Number(b, b.Verts[i].best)) << i;
        EXPECT_NE(a.Verts[i].best, nullptr) << i;
        EXPECT_EQ(a.QueuedCount, b.QueuedCount) << i;
    }
}

// Run by the ThreadSanitizer build too: the hand-over through the slots.
TEST_F(HalfEdgeVariants, MailboxesHandVerticesToWorkersAndBack) {
    TriangulationContext tc;
    TorusTC(tc, 40, 20);
    HalfEdgeMesh m;
    ASSERT_TRUE(m.CreateFromTC(tc));
    const int N = m.Verts.Count();
    for (int i = 0; i < N; i++) {
        // Starts from an empty queue, so whatever is queued at the end has come through the
        // mailboxes.
        m.KillInQueue(&m.Verts[i], false);
    }
    NSTQ = 2;
    comms::cThread::Handle Workers[2];
    for (int r = 0; r < NSTQ; r++) {
        // The slot's flags and mesh are set before its thread starts, because the worker may read
        // them immediately.
        STQ[r].Stop.store(false);
        STQ[r].Processed.store(0);
        STQ[r].Mesh = &m;
        Workers[r] = comms::cThread::CreateThread(HandleSTQ, &STQ[r]);
        ASSERT_NE(Workers[r], 0u);
    }
    for (int i = 0; i < N; i++) {
        m.MarkDirtyVertex2(&m.Verts[i]);
    }
    // Let the workers take everything handed in, then stop them.
    for (bool Pending = true; Pending;) {
        Pending = false;
        for (int r = 0; r < NSTQ; r++) {
            for (auto &s : STQ[r].In) {
                Pending = Pending || s.load(std::memory_order_acquire) != nullptr;
            }
        }
        std::this_thread::yield();
    }
    int Processed = 0;
    for (int r = 0; r < NSTQ; r++) {
        STQ[r].Stop.store(true, std::memory_order_release);
        // Joining comes before the output slots are drained and Mesh is cleared, so no worker can
        // still be writing a result or using the mesh.
        comms::cThread::WaitThread(Workers[r]);
        Processed += STQ[r].Processed.load();
    }
    // What came back and was not taken yet waits in the output slots.
    for (int r = 0; r < NSTQ; r++) {
        for (auto &s : STQ[r].Out) {
            // The exchange takes the vertex and empties the slot in one step, leaving nothing
            // behind in the global mailboxes that points into this local mesh.
            if (heVertex *v = s.exchange(nullptr)) {
                m.AddToQueue0(v);
            }
        }
        STQ[r].Mesh = nullptr;
    }
    NSTQ = 0;
    EXPECT_GT(Processed, 0) << "the workers computed costs";
    EXPECT_EQ(m.QueuedCount, InQueue(m));
    // A worker stopped while waiting for a free output slot drops the vertex it holds.
    EXPECT_GE(InQueue(m), N - 2);
    for (int i = 0; i < N; i++) {
        if (m.Verts[i].bucket >= 0) {
            // A vertex that is queued must also carry the edge chosen for it, wherever its cost
            // was computed.
            EXPECT_NE(m.Verts[i].best, nullptr) << i;
        }
    }
}
