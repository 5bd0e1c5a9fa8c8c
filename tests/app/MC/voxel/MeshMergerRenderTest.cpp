// The merger's debug outline on the recording render backend: nothing happens while Q is up;
// with Q down the batcher's own shader comes back, depth testing goes off and every batch is
// drawn, the debug triangles among them as red-blue outlines.
#include "app/MC/voxel/MeshMerger.h"
#include "app/MC/voxel/VoxelServices.h"
#include "app/render/RenderSystem.h"
#include "comms/platform/cLog.h"
#include "comms/render/cRender.h"
#include "comms/render/cViewer.h"
#include "tests/comms/render/RecordingStub.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using comms::cRender;
using comms::cVec3;

namespace {

bool QDown = false;

using PC = comms::cVertex::PositionColored;

// Records draws from memory and the vertices of line draws (both line batches hold PC).
class LineRecorder : public RecordingStub {
public:
    std::vector<std::vector<PC>> LineDraws;
    void DrawArrays(comms::cTopology::Enum t, const void *Data, int Count) override {
        Log("DrawArrays memory " + std::to_string(static_cast<int>(t)) + " " + std::to_string(Count));
        if (t == comms::cTopology::LineList) {
            const auto *V = static_cast<const PC *>(Data);
            LineDraws.emplace_back(V, V + Count);
        }
    }
};

class MergerOutline : public ::testing::Test {
protected:
    void SetUp() override {
        comms::cLog::Init();
        cRender::SetInstance(&m_Stub);
        ASSERT_TRUE(cRender::Init(nullptr, 0));
        m_Viewer.m_State.Viewport = comms::cRect(0, 0, 200, 100);
        cRender::SetViewer(&m_Viewer);
        cVoxel_Services::ResetAll();
        cVoxel_Services::KeyDown = [](int Code) { return Code == 81 && QDown; };
        // The first flush makes the batcher's shared objects; start from a clean record.
        comms::rsFlush(true, true, true, true);
        m_Stub.Calls.clear();
    }
    void TearDown() override {
        cVoxel_Services::ResetAll();
        comms::s_RsCustomShader = false;
        cRender::Free(false);
        cRender::SetInstance(nullptr);
        cRender::s_Viewer = nullptr;
    }
    // A custom shader, depth testing on and one queued primitive in every batch.
    static void Prepare() {
        comms::rsSetShader(42);
        comms::rsEnableZ(true);
        comms::rsLine(0, 0, 1, 1, 0, 1u);
        comms::rsLine(cVec3(0, 0, 0), cVec3(1, 1, 1), 1u);
        comms::rsPoly2D(cVec3(0, 0, 0), cVec3(1, 0, 0), cVec3(0, 1, 0), 1, 2, 3);
        comms::rsPoly(cVec3(0, 0, 0), cVec3(1, 0, 0), cVec3(0, 1, 0), 1u);
    }
    static int Queued() {
        return comms::s_RsLines2D.Count() + comms::s_RsLines3D.Count() + comms::s_RsPoly2D.Count() +
               comms::s_RsPoly3D.Count();
    }
    LineRecorder m_Stub;
    comms::cViewer m_Viewer;
};

TEST_F(MergerOutline, KeyUpLeavesTheBatcherAlone) {
    MeshMerger m;
    m.debugTriangles.Add(cVec3(0, 0, 0));
    m.debugTriangles.Add(cVec3(4, 0, 0));
    m.debugTriangles.Add(cVec3(0, 4, 0));
    QDown = false;
    Prepare();
    const int Depth = cRender::GetDepthState();
    m_Stub.Calls.clear();
    m.TestRender();
    EXPECT_TRUE(m_Stub.Calls.empty());
    EXPECT_TRUE(comms::s_RsCustomShader);
    EXPECT_EQ(cRender::GetDepthState(), Depth);
    EXPECT_EQ(Queued(), 2 + 2 + 3 + 3);
}

TEST_F(MergerOutline, KeyDownDrawsEveryBatchWithTheTriangleOutlines) {
    struct Row {
        int Triangles;
        const char *Why;
    } Rows[] = {{0, "nothing fills the list: the key only resets, switches depth off and flushes"},
                {1, "one triangle: its three edges join the 3D lines"}};
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        MeshMerger m;
        for (int t = 0; t < r.Triangles; t++) {
            m.debugTriangles.Add(cVec3(0, 0, 0));
            m.debugTriangles.Add(cVec3(4, 0, 0));
            m.debugTriangles.Add(cVec3(0, 4, 0));
        }
        QDown = true;
        Prepare();
        m_Stub.Calls.clear();
        m_Stub.LineDraws.clear();
        m.TestRender();
        EXPECT_FALSE(comms::s_RsCustomShader) << "the batcher's default shader is back";
        EXPECT_EQ(cRender::GetDepthState(), -1) << "depth testing is off";
        EXPECT_EQ(Queued(), 0) << "all four batches were drawn";
        const long Draws = std::count_if(m_Stub.Calls.begin(), m_Stub.Calls.end(),
                                         [](const std::string &c) { return c.rfind("DrawArrays", 0) == 0; });
        EXPECT_EQ(Draws, 4);
        // The 3D lines: the queued one (colour 1) and, per triangle, A-B, B-C, C-A in red-blue.
        const auto Lines3D = std::find_if(m_Stub.LineDraws.begin(), m_Stub.LineDraws.end(),
                                          [&](const std::vector<PC> &d) { return d.size() != 2 || r.Triangles == 0; });
        ASSERT_NE(Lines3D, m_Stub.LineDraws.end());
        if (r.Triangles == 1) {
            ASSERT_EQ(Lines3D->size(), 8u);
            const cVec3 Ends[6] = {{0, 0, 0}, {4, 0, 0}, {4, 0, 0}, {0, 4, 0}, {0, 4, 0}, {0, 0, 0}};
            for (int i = 0; i < 6; i++) {
                const PC &v = (*Lines3D)[2 + i];
                // 0xFF0000FF as the batcher stores it, red and blue exchanged for the vertex bytes.
                EXPECT_EQ(v.Color, 0xFFFF0000u) << i;
                EXPECT_TRUE(v.Pos.x == Ends[i].x && v.Pos.y == Ends[i].y && v.Pos.z == Ends[i].z) << i;
            }
        }
        m_Stub.LineDraws.clear();
    }
    QDown = false;
}

} // namespace
