// The sculpt pool's handlers on small grids: the regions of one and two handlers, a handler on a
// separate part, clicks on the spheres, the ".roi" files and their refusals, and the distance
// maps of a 500,000-vertex mesh against Boost.Graph's Dijkstra.
#include "app/painttools/SculptTool.h"
#include "app/ui/BaseWidget.h"
#include "app/ui/KeyState.h"
#include "comms/platform/cInput.h"
#include "tests/app/painttools/SculptFixture.h"
#include "tests/support/LogCapture.h"

#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/dijkstra_shortest_paths.hpp>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

using namespace sculpttest;

namespace {

// Most tests here build a mesh with Grid, call Enter, place handlers with Put and then run one
// pool operation. Keys, pick state, drag flag and log hook are global, so SetUp and TearDown both
// put them in a known state.
class SculptHandlersTest : public SculptFixture {
protected:
    void SetUp() override {
        SculptFixture::SetUp();
        InitWinCodes();
        Keys(false, false);
        Saved = comms::cCoreHooks::LogLine;
        // The hook is a plain function pointer, so the lambda can capture nothing and Lines has to
        // be static. It is cleared right after, because it keeps its content from one test to the
        // next.
        comms::cCoreHooks::LogLine = [](comms::cLogLevel, const char *t) { Lines.push_back(t); };
        Lines.clear();
        SculptPool::Hardness = 1.0f;
        BasicTool::Pick = BasicPickInfo{};
    }
    void TearDown() override {
        comms::cCoreHooks::LogLine = Saved;
        Keys(false, false);
        BasicTool::Pick = BasicPickInfo{};
        SculptTool::EnableDrag = false;
        SculptFixture::TearDown();
    }
    static void Keys(bool Shift, bool Ctrl) {
        comms::cInput_KeyboardState.KeyDown[comms::cInput::Shift] = Shift;
        comms::cInput_KeyboardState.KeyDown[comms::cInput::Control] = Ctrl;
    }
    // A handler on vertex v with the world radius r, without activating it.
    void Put(int v, float r) {
        // The braces zero the other fields, TopDist included, so the handler starts without a
        // distance map. It bypasses AddHandler, which would also make it active.
        HandlerInfo h{};
        h.Pos = PMS.Positions[v].Pos;
        h.Radius = r;
        h.Vertex = v;
        Pool.Handlers.Add(h);
    }
    static std::vector<unsigned char> Bytes(const std::string &Path) {
        const std::string s = pelmtest::ReadFile(Path);
        return std::vector<unsigned char>(s.begin(), s.end());
    }
    // Kept void because ASSERT_TRUE returns from the function on failure.
    static void Write(const std::string &Path, const std::vector<unsigned char> &b) {
        ASSERT_TRUE(pelmtest::WriteFile(Path, std::string(b.begin(), b.end())));
    }
    // Overwrites four bytes in place, lowest byte first: 25 becomes 19 00 00 00 in hex. The vector
    // must already reach At + 3.
    static void Put32(std::vector<unsigned char> &b, size_t At, uint32_t v) {
        for (int k = 0; k < 4; k++) {
            b[At + size_t(k)] = (unsigned char)(v >> (8 * k));
        }
    }
    // Gives the bit pattern of the float, as the file stores it; 1.0f gives 0x3F800000. Copying
    // the bytes avoids reading a float through an integer pointer.
    static uint32_t FloatBits(float f) {
        uint32_t u;
        std::memcpy(&u, &f, 4);
        return u;
    }
    static inline std::vector<std::string> Lines;
    void (*Saved)(comms::cLogLevel, const char *) = nullptr;
    pelmtest::TempDir Dir;
};

TEST_F(SculptHandlersTest, OneHandlerSelectsItsWholePartAndNoIsolatedVertex) {
    Grid(4);
    // No face uses this vertex, so it has no edge to be reached by. It is added after the grid and
    // therefore has the last index, 25, which lets the loop below cover the grid as v < Lone.
    const int Lone = PMS.AddVertexPos(cVec3(20, 20, 0));
    PMS.AddVertexN(cVec3(0, 0, 1));
    Pool.Enter();
    // Only a position is passed in; the checks below show that the pool finds vertex 1 * 5 + 1 = 6
    // itself, makes the handler active and fills the weights.
    Pool.AddHandler(PMS.Positions[At(4, 1, 1)].Pos, 1.0f);
    ASSERT_EQ(Pool.Handlers.Count(), 1);
    EXPECT_EQ(Pool.Handlers[0].Vertex, At(4, 1, 1));
    EXPECT_EQ(Pool.ActiveHandler, 0);
    for (int v = 0; v < Lone; v++) {
        EXPECT_FLOAT_EQ(Pool.SelWeight[v], 1.0f) << v;
    }
    EXPECT_EQ(Pool.SelWeight[Lone], 0.0f) << "a vertex without neighbours is not reached";
}

TEST_F(SculptHandlersTest, TwoHandlersMeetAtTheSmoothStepMidpoint) {
    // Row 2 of a 4 x 4 grid: the handlers at its ends are two edges from its middle vertex.
    Grid(4);
    Pool.Enter();
    Put(At(4, 0, 2), 1.0f);
    Put(At(4, 4, 2), 1.0f);
    // Computes the weights for handler 0 directly, without activating it. The row's ends are
    // vertices 10 and 14 and its middle is 12, at distance 2 from both, so with radius 1 the
    // normalised distances are 2 and 2. The weight there is 0.5625, not one half.
    Pool.HandlerRegion(0);
    EXPECT_FLOAT_EQ(Pool.SelWeight[At(4, 2, 2)], 0.5625f) << "t = 0.5 where the normalised distances are equal";
    EXPECT_FLOAT_EQ(Pool.SelWeight[At(4, 0, 2)], 1.0f);
    EXPECT_EQ(Pool.SelWeight[At(4, 4, 2)], 0.0f);
    // A larger radius pushes the border towards the other handler.
    Pool.Handlers[0].Radius = 2.0f;
    // The weights follow a changed radius once the region is computed again. The middle vertex is
    // now at 2 / 2 = 1 from handler 0 against 2 / 1 = 2 from the other, so it leans towards
    // handler 0.
    Pool.HandlerRegion(0);
    EXPECT_GT(Pool.SelWeight[At(4, 2, 2)], 0.5625f);
}

TEST_F(SculptHandlersTest, AHandlerOnASeparatePartLeavesTheOtherPartAloneWithoutNaN) {
    Grid(3);
    // The first vertex of the second grid, 16 here. The grids are 7 units apart and share no
    // vertex, so no path along edges joins them.
    const int Split = PMS.Positions.Count();
    Grid(3, cVec3(10, 0, 0));
    Pool.Enter();
    Put(0, 1.0f);
    Put(Split, 1.0f);
    for (int Active : {0, 1}) {
        Pool.ActivateHandler(Active, false);
        for (int v = 0; v < PMS.Positions.Count(); v++) {
            // True when the vertex and the active handler are on the same part: vertex 3 with
            // handler 0, or vertex 20 with handler 1.
            const bool Own = (v < Split) == (Active == 0);
            // The other part has no finite distance to the active handler, and a ratio of two such
            // distances could turn into NaN. The check comes first and stops the test, which keeps
            // the cause readable.
            ASSERT_TRUE(std::isfinite(Pool.SelWeight[v])) << v;
            EXPECT_FLOAT_EQ(Pool.SelWeight[v], Own ? 1.0f : 0.0f) << "handler " << Active << ", vertex " << v;
        }
    }
}

TEST_F(SculptHandlersTest, ClicksInsideASphereActivateOtherwiseAdd) {
    Grid(4);
    Pool.Enter();
    // The spheres are brought to the pick ray instead of the mouse to the spheres, so the test
    // works wherever the mouse happens to be.
    const comms::cSeg Ray = IRS->GetPickRay(comms::cVec2(float(Widgets::MouseX), float(Widgets::MouseY)));
    Put(At(4, 0, 0), 0.5f);
    Put(At(4, 4, 4), 0.5f);
    // Only Pos moves; Vertex still names a grid corner, so the regions stay valid. With radius
    // 0.5, handler 0 is 30 units off the ray and missed, while handler 1 is at most 0.2 off and
    // hit.
    Pool.Handlers[0].Pos = Ray.A + Ray.Dir * 50.0f + cVec3(30, 0, 0);
    Pool.Handlers[1].Pos = Ray.A + Ray.Dir * 50.0f + cVec3(0.2f, 0, 0);
    Pool.ActivateHandler(0, false);
    struct Row {
        bool Ctrl, Shift;
        // A plain click replaces the active set, while Ctrl or Shift adds to it. In all three rows
        // the clicked handler becomes the current one.
        std::vector<unsigned int> Active;
    } Rows[] = {{false, false, {1}}, {true, false, {0, 1}}, {false, true, {0, 1}}};
    for (const Row &r : Rows) {
        // Every row starts from handler 0 alone and with the drag off, so its result cannot come
        // from the row before.
        Pool.ActivateHandler(0, false);
        SculptTool::EnableDrag = false;
        Keys(r.Shift, r.Ctrl);
        Pool.OnClickOnHandlers(cVec3::Zero);
        EXPECT_EQ(Pool.ActiveHandler, 1);
        ASSERT_EQ(Pool.ActiveHandlers.Count(), int(r.Active.size()));
        for (size_t k = 0; k < r.Active.size(); k++) {
            EXPECT_EQ(Pool.ActiveHandlers[int(k)], r.Active[k]);
        }
        EXPECT_TRUE(SculptTool::EnableDrag) << "a hit starts the drag";
        EXPECT_EQ(Pool.Handlers.Count(), 2);
    }
    Keys(false, false);
    // Now both spheres are off the ray, so the same click takes the path that adds a handler.
    Pool.Handlers[1].Pos += cVec3(30, 0, 0);
    Pool.OnClickOnHandlers(PMS.Positions[At(4, 2, 2)].Pos);
    EXPECT_EQ(Pool.Handlers.Count(), 2) << "a miss without a pick hit adds nothing";
    // Picked is what tells a click on the surface from one beside it. The new handler sits on the
    // vertex at the given position and takes the pen's radius.
    BasicTool::Pick.Picked = true;
    GeneralPen::PenRadius = 1.5f;
    Pool.OnClickOnHandlers(PMS.Positions[At(4, 2, 2)].Pos);
    ASSERT_EQ(Pool.Handlers.Count(), 3);
    EXPECT_EQ(Pool.Handlers[2].Vertex, At(4, 2, 2));
    EXPECT_FLOAT_EQ(Pool.Handlers[2].Radius, 1.5f);
    // Removing index 0 shifts the later handlers, so the one on the middle vertex goes from index
    // 2 to 1. Stored active indices would then point at the wrong handler, and both the current
    // one and the list are emptied.
    Pool.RemoveHandler(0);
    EXPECT_EQ(Pool.Handlers.Count(), 2);
    EXPECT_EQ(Pool.Handlers[1].Vertex, At(4, 2, 2)) << "later handlers move down";
    EXPECT_EQ(Pool.ActiveHandler, -1);
    EXPECT_EQ(Pool.ActiveHandlers.Count(), 0);
}

TEST_F(SculptHandlersTest, RoiFileIsGoldenAndRestoresOnlyNewVertices) {
    Grid(4);
    // A scale other than 1 makes the conversion visible: radius 0.5 is written as 1.0 and comes
    // back as 0.5.
    PMS.ModelScale = 2.0f;
    Pool.Enter();
    Put(3, 0.5f);
    Put(7, 1.0f);
    Put(11, 0.25f);
    const std::string Path = Dir.File("three.roi");
    ASSERT_TRUE(Pool.StoreHandlers(Path.c_str()));
    const std::vector<unsigned char> b = Bytes(Path);
    // A header of 12 bytes (tag, vertex count, handler count) and 8 bytes for each handler (vertex
    // index, then radius as a float): 12 + 3 * 8 = 36.
    std::vector<unsigned char> Want(36, 0);
    const unsigned char Tag[4] = {0x44, 0x4E, 0x41, 0x48};
    std::memcpy(Want.data(), Tag, 4);
    Put32(Want, 4, 25);
    Put32(Want, 8, 3);
    const uint32_t Pairs[3][2] = {{3, FloatBits(1.0f)}, {7, FloatBits(2.0f)}, {11, FloatBits(0.5f)}};
    for (int k = 0; k < 3; k++) {
        Put32(Want, 12 + 8 * size_t(k), Pairs[k][0]);
        Put32(Want, 16 + 8 * size_t(k), Pairs[k][1]);
    }
    EXPECT_EQ(b, Want) << "the world radius is the radius times the scale";

    Pool.ClearAllHandlers();
    // Vertex 7 is occupied before the restore, with a radius the file does not have. Its record is
    // skipped, so the result is the old handler followed by vertices 3 and 11 in file order.
    Put(7, 3.0f);
    ASSERT_TRUE(Pool.RestorHandlers(Path.c_str()));
    ASSERT_EQ(Pool.Handlers.Count(), 3);
    EXPECT_EQ(Pool.Handlers[0].Radius, 3.0f) << "the handler already on vertex 7 stays";
    EXPECT_EQ(Pool.Handlers[1].Vertex, 3);
    EXPECT_EQ(Pool.Handlers[2].Vertex, 11);
    EXPECT_EQ(Pool.Handlers[1].Radius, 0.5f);
    // The file holds no positions; they are taken from the mesh by vertex index. The distance map
    // is not in the file either and is built during the restore, one entry per vertex.
    EXPECT_EQ(Pool.Handlers[2].Pos, PMS.Positions[11].Pos);
    ASSERT_NE(Pool.Handlers[2].TopDist, nullptr);
    EXPECT_EQ(Pool.Handlers[2].TopDist->Count(), 25);
    EXPECT_EQ(Pool.ActiveHandler, -1);
    EXPECT_TRUE(Lines.empty());
}

TEST_F(SculptHandlersTest, DamagedRoiFilesAreRefusedWithOneLine) {
    Grid(4);
    Pool.Enter();
    Put(3, 0.5f);
    Put(7, 1.0f);
    const std::string Good = Dir.File("good.roi");
    ASSERT_TRUE(Pool.StoreHandlers(Good.c_str()));
    const std::vector<unsigned char> g = Bytes(Good);
    Pool.ClearAllHandlers();
    // This handler must survive every refusal unchanged. A restore that cleared the pool first, or
    // added records before finding the bad one, would show here.
    Put(12, 1.0f);
    auto With = [&](size_t At, uint32_t v) {
        std::vector<unsigned char> b = g;
        Put32(b, At, v);
        return b;
    };
    // The good file has 28 bytes: the header, then index and radius at 12 and 16 and again at 20
    // and 24. Rows that damage offset 20 or 24 leave the first record valid, so they prove that
    // all records are checked before a handler is added.
    struct Row {
        const char *Why;
        std::vector<unsigned char> File;
    } Rows[] = {
        {"another vertex count", With(4, 26)},
        {"a wrong tag", With(0, 0x4C455356)},
        {"truncated", std::vector<unsigned char>(g.begin(), g.end() - 3)},
        {"one byte long", {0x44}},
        {"a count past the bytes", With(8, 3)},
        {"index = vertex count", With(20, 25)},
        {"a negative radius", With(24, FloatBits(-1.0f))},
        {"a NaN radius", With(16, FloatBits(std::numeric_limits<float>::quiet_NaN()))},
        {"a zero radius", With(16, 0)},
    };
    for (const Row &r : Rows) {
        const std::string Path = Dir.File("bad.roi");
        Write(Path, r.File);
        Lines.clear();
        EXPECT_FALSE(Pool.RestorHandlers(Path.c_str())) << r.Why;
        EXPECT_EQ(Lines.size(), 1u) << r.Why;
        ASSERT_EQ(Pool.Handlers.Count(), 1) << r.Why;
        EXPECT_EQ(Pool.Handlers[0].Vertex, 12) << r.Why;
    }
    Lines.clear();
    EXPECT_FALSE(Pool.RestorHandlers(Dir.File("missing.roi").c_str()));
    EXPECT_EQ(Lines.size(), 1u);
}

// The wave walk against Boost.Graph's Dijkstra over the same edges on a jittered grid of
// 707 x 707 quads (501,264 vertices).
TEST_F(SculptHandlersTest, DistanceMapOfHalfAMillionVerticesMatchesDijkstra) {
    const int n = 707;
    Grid(n);
    // A fixed seed keeps the mesh the same from run to run. The jitter of at most 0.3 per axis
    // gives the edges different lengths and still leaves each at least 0.4 long, so no two
    // neighbours coincide.
    std::mt19937 Rng(162);
    std::uniform_real_distribution<float> J(-0.3f, 0.3f);
    for (int v = 0; v < PMS.Positions.Count(); v++) {
        PMS.Positions[v].Pos += cVec3(J(Rng), J(Rng), J(Rng));
    }
    // Only the neighbour lists are needed for a distance map, so the test builds them itself and
    // does not call Enter.
    Pool.CreateVNV(&PMS);
    const int Start = At(n, 100, 350);
    DynArray<float, 15> Map;
    Pool.CreateTopDistMap(Start, Map);
    ASSERT_EQ(Map.Count(), PMS.Positions.Count());

    using Graph = boost::adjacency_list<boost::vecS, boost::vecS, boost::undirectedS, boost::no_property,
                                        boost::property<boost::edge_weight_t, double>>;
    Graph G(size_t(PMS.Positions.Count()));
    for (int a = 0; a < PMS.Positions.Count(); a++) {
        hash_context c;
        Pool.VertNeighbours.start_scan(unsigned(a), c);
        while (const unsigned int *b = Pool.VertNeighbours.next(c)) {
            // An edge is listed at both of its ends, and the graph is undirected, so it is added
            // from the lower index only.
            if (unsigned(a) < *b) {
                boost::add_edge(size_t(a), size_t(*b), double((PMS.Positions[int(*b)].Pos - PMS.Positions[a].Pos).Length()),
                                G);
            }
        }
    }
    std::vector<double> D(boost::num_vertices(G));
    boost::dijkstra_shortest_paths(G, size_t(Start), boost::distance_map(D.data()));
    int Bad = 0;
    for (int v = 0; v < Map.Count(); v++) {
        // Dijkstra gives the start 0, while the map holds a positive mark there, so it is checked
        // on its own at the end.
        if (v == Start) {
            continue;
        }
        // Written as a negated <= so that a NaN counts as a mismatch. Every mismatch is counted,
        // but only the first five are reported, since a broken walk could print half a million
        // lines.
        if (!(std::fabs(double(Map[v]) - D[size_t(v)]) <= 1e-5 * D[size_t(v)]) && Bad++ < 5) {
            ADD_FAILURE() << "vertex " << v << ": " << Map[v] << " against " << D[size_t(v)];
        }
    }
    EXPECT_EQ(Bad, 0);
    EXPECT_GT(Map[Start], 0.0f) << "the start is marked as reached";
}

} // namespace
