// Application meshes on the recording backend (what they look up, upload, free and draw) and
// on the OpenGL backend (a million triangles drawn the same from memory and from buffers).
#include "app/render/Mesh.h"
#include "comms/platform/cLog.h"
#include "comms/render/cVertex.h"
#include "tests/comms/render/GLWindow.h"
#include "tests/comms/render/RecordingStub.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>

using comms::cLog;
using comms::cRender;
using comms::cTopology;

namespace {

// Turns buffer, sampler and draw calls into lines of text in the order they arrive, with the base
// stub logging the rest. Tests then count lines by prefix or look at their position, so the
// wording of a line is part of what the tests rely on.
class MeshRecorder : public RecordingStub {
public:
    std::set<std::string> Samplers; // names the current shader has
    // Vertex and index buffers take their IDs from this one counter, so an ID also tells the order
    // in which buffers were made.
    int NextBuffer = 20;
    // Every format counts as 16 bytes here, which is where the sizes in the tests come from: 4
    // vertices make an upload of 64 bytes.
    int GetVertexSize(int) override { return 16; }
    int AddVertexBuffer(const void *, int Size) override {
        Log("AddVertexBuffer " + std::to_string(Size) + " -> " + std::to_string(NextBuffer));
        return NextBuffer++;
    }
    int AddIndexBuffer(const void *, int Count, int Size) override {
        Log("AddIndexBuffer " + std::to_string(Count) + "x" + std::to_string(Size) + " -> " +
            std::to_string(NextBuffer));
        return NextBuffer++;
    }
    bool UpdateVertexBuffer(int id, const void *, int Size) override {
        Log("UpdateVertexBuffer " + std::to_string(id) + " " + std::to_string(Size));
        return true;
    }
    int GetSamplerID(int, const char *Name) override {
        Log(std::string("GetSamplerID ") + Name);
        // Index 9 is the digit after "s_Sampler", so "s_Sampler2" gives 2 + 100 = 102. This holds
        // for one-digit names only; a name missing from the set gives -1.
        return Samplers.count(Name) ? Name[9] - '0' + 100 : -1;
    }
    void SetVertexBuffer(int id, intptr_t) override { Log("SetVertexBuffer " + std::to_string(id)); }
    void SetIndexBuffer(int id) override { Log("SetIndexBuffer " + std::to_string(id)); }
    void DrawArrays(cTopology::Enum t, int First, int Count) override {
        Log("DrawArrays " + std::to_string((int)t) + " " + std::to_string(First) + " " + std::to_string(Count));
    }
    void DrawIndexed(cTopology::Enum t, int First, int Count) override {
        Log("DrawIndexed " + std::to_string((int)t) + " " + std::to_string(First) + " " + std::to_string(Count));
    }
};

class Meshes : public ::testing::Test {
protected:
    void SetUp() override {
        cLog::Init();
        // The stub has to be the instance before Init, so that the renderer starts on it and not
        // on a real backend.
        cRender::SetInstance(&m_Stub);
        ASSERT_TRUE(cRender::Init(nullptr, 0));
        // Calls made during Init are dropped, so each test counts only what its meshes cause.
        m_Stub.Calls.clear();
    }
    void TearDown() override {
        // Freed while the stub is still installed; the instance pointer is cleared afterwards
        // because m_Stub goes away with the fixture.
        cRender::Free(false);
        cRender::SetInstance(nullptr);
    }
    // Counts the recorded lines that start with Prefix. "Add" covers both kinds of upload and
    // "Draw" both kinds of draw call, but a number at the end is matched as text too: "SetShader
    // 3" would also count "SetShader 30".
    int Count(const std::string &Prefix) const {
        return static_cast<int>(std::count_if(m_Stub.Calls.begin(), m_Stub.Calls.end(), [&](const std::string &c) {
            return c.compare(0, Prefix.size(), Prefix) == 0;
        }));
    }
    // From is the length of the log before the tested step, so the same message from an earlier
    // step can't satisfy the check.
    static bool LogHas(const std::string &Text, size_t From) {
        return cLog::GetLog().find(Text, From) != std::string::npos;
    }
    MeshRecorder m_Stub;
};

// A mesh of 4 vertices and 6 indices in a format of 16 bytes.
void Fill(BaseMesh &m, bool Wide) {
    m.create(4, 6, 0);
    uint8_t *v = m.getVertexData();
    for (int i = 0; i < 4; i++) {
        // x runs from 1 to 4, so no vertex lies at the origin, which SelfCheck would report as
        // bad.
        const float p[4] = {1.0f + i, 2, 3, 0};
        memcpy(v + 16 * i, p, 16);
    }
    const int Ind[6] = {0, 1, 2, 2, 1, 3};
    for (int i = 0; i < 6; i++) {
        // Only one index getter is called, because a mesh that has both arrays draws the 32-bit
        // one and would hide the 16-bit case.
        if (Wide) {
            m.getIndices4()[i] = Ind[i];
        } else {
            m.getIndices()[i] = static_cast<uint16_t>(Ind[i]);
        }
    }
    // create only sets the capacities. The counts in use are set separately, and render goes by
    // them.
    m.setNVert(4);
    m.setNInd(6);
}

} // namespace

TEST_F(Meshes, NewAndCreated) {
    BaseMesh m;
    EXPECT_EQ(m.getShader(), -1);
    EXPECT_EQ(m.getNVert() + m.getNInd() + m.getMaxVert() + m.getMaxInd() + m.getNPri(), 0);
    for (int i = 0; i < 8; i++) {
        EXPECT_EQ(m.getTexture(i), 0);
    }
    // The texture comes first and the stage second: texture 5 goes to stage 2.
    m.setTexture(5, 2);
    m.create(3, 9, 0);
    EXPECT_EQ(m.getTexture(2), 5) << "create keeps the textures";
    EXPECT_EQ(m.getMaxVert(), 3);
    EXPECT_EQ(m.getMaxInd(), 9);
    const uint8_t *v = m.getVertexData();
    for (int i = 0; i < 3 * 16; i++) {
        // All 3 * 16 = 48 bytes hold the fill value 0xCD, so a new vertex array must not be taken
        // for zeroed memory.
        ASSERT_EQ(v[i], 0xCD) << i;
    }
    EXPECT_EQ(m.getVertexData(), v) << "the same array on the next request";
    m.setNPri(7);
    EXPECT_EQ(m.getNPri(), 7);
}

TEST_F(Meshes, SamplerLookupStopsAtTheSecondMiss) {
    // Slots holds the sampler ID expected for each stage, with -1 where nothing may be bound.
    // Misses are counted in total, not in a row: with samplers 0 and 2 the lookup hits 0, misses
    // 1, hits 2, misses 3 and stops after 4 queries. With sampler 0 alone it misses 1 and 2 and
    // stops after 3. A single miss at stage 0 doesn't stop it, so the last row makes all 8
    // queries.
    struct Row {
        const char *Why;
        std::set<std::string> Has;
        int Slots[8];
        int Lookups;
    } Rows[] = {
        {"gap at slot 1", {"s_Sampler0", "s_Sampler2"}, {100, -1, 102, -1, -1, -1, -1, -1}, 4},
        {"only slot 0", {"s_Sampler0"}, {100, -1, -1, -1, -1, -1, -1, -1}, 3},
        {"all eight", {"s_Sampler0", "s_Sampler1", "s_Sampler2", "s_Sampler3", "s_Sampler4", "s_Sampler5",
                       "s_Sampler6", "s_Sampler7"}, {100, 101, 102, 103, 104, 105, 106, 107}, 8},
        {"one gap, then to the end", {"s_Sampler1", "s_Sampler2", "s_Sampler3", "s_Sampler4", "s_Sampler5",
                                      "s_Sampler6", "s_Sampler7"}, {-1, 101, 102, 103, 104, 105, 106, 107}, 8},
    };
    int Shader = 1;
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        m_Stub.Samplers = r.Has;
        BaseMesh m;
        Fill(m, true);
        for (int i = 0; i < 8; i++) {
            // Textures 10 to 17 go to stages 0 to 7, so a logged pair such as "SetTexture 102 12"
            // shows that sampler and texture belong to the same stage.
            m.setTexture(10 + i, i);
        }
        m_Stub.Calls.clear();
        m.setShader(Shader++);
        EXPECT_EQ(Count("GetSamplerID"), r.Lookups);
        m.render();
        for (int i = 0; i < 8; i++) {
            const std::string Call = "SetTexture " + std::to_string(r.Slots[i]) + " " + std::to_string(10 + i);
            EXPECT_EQ(Count(Call), r.Slots[i] >= 0 ? 1 : 0) << i;
        }
        // The total rules out extra bindings that the checks for single stages would not notice.
        EXPECT_EQ(Count("SetTexture"), static_cast<int>(r.Has.size()));
        m_Stub.Calls.clear();
        // Shader was already increased after the first call, so Shader - 1 is the shader the mesh
        // has now.
        m.setShader(Shader - 1);
        EXPECT_EQ(Count("GetSamplerID"), 0) << "the same shader again";
    }
}

TEST_F(Meshes, DrawFromMemory) {
    BaseMesh m;
    Fill(m, false);
    // A new mesh has shader -1, and a mesh in memory must then reach the backend with no call at
    // all.
    m.render();
    EXPECT_TRUE(m_Stub.Calls.empty()) << "no shader, nothing drawn";
    m.setShader(3);
    m_Stub.Calls.clear();
    m.render();
    EXPECT_EQ(Count("SetShader 3"), 1);
    EXPECT_EQ(Count("DrawIndexed memory"), 1);
    EXPECT_TRUE(m_Stub.IndexedIndices.empty()) << "16-bit indices";
    // Asking for the 32-bit array is what makes it, and from then on it takes precedence over the
    // 16-bit one.
    m.getIndices4();
    for (int i = 0; i < 6; i++) {
        // The order 5 to 0 differs from the 16-bit content 0, 1, 2, 2, 1, 3, so the recorded list
        // shows which array was drawn.
        m.getIndices4()[i] = 5 - i;
    }
    m.render();
    EXPECT_EQ(m_Stub.IndexedIndices, (std::vector<int>{5, 4, 3, 2, 1, 0})) << "32-bit indices win";
    EXPECT_EQ(m_Stub.IndexedVertexCount, 4);
    // Points need no indices.
    BaseMesh p;
    p.create(2, 0, 0);
    p.setNVert(2);
    p.setShader(3);
    p.setTopology(cTopology::PointList);
    m_Stub.Calls.clear();
    p.render();
    EXPECT_EQ(Count("DrawArrays memory"), 1);
    // The same mesh without indices is now a triangle list, which is drawn only through indices,
    // so render has to skip it.
    p.setTopology(cTopology::TriangleList);
    m_Stub.Calls.clear();
    p.render();
    EXPECT_EQ(Count("Draw"), 0) << "triangles without indices";
}

TEST_F(Meshes, CountsAboveTheArraysAreRefused) {
    for (bool Static : {false, true}) {
        SCOPED_TRACE(Static);
        StaticMesh s;
        BaseMesh b;
        // The reference runs the same rows on both classes. The static mesh has to refuse before
        // it uploads, which is why "Add" is counted along with "Draw".
        BaseMesh &m = Static ? static_cast<BaseMesh &>(s) : b;
        Fill(m, true);
        m.setShader(3);
        // The arrays hold 4 vertices and 6 indices. In the last row 8 vertices fit the raised
        // capacity of 8, yet the array still has room for 4, so the check has to use the size the
        // array was made with and not the current capacity.
        struct Row {
            const char *Why;
            int NVert, NInd, MaxVert;
        } Rows[] = {
            {"one vertex too many", 5, 6, 4},
            {"one index too many", 4, 7, 4},
            {"a capacity raised after the arrays were made", 8, 6, 8},
        };
        for (const Row &r : Rows) {
            SCOPED_TRACE(r.Why);
            // All three values are set in each row, because the mesh is reused and would otherwise
            // keep those of the row before.
            m.setNVert(r.NVert);
            m.setNInd(r.NInd);
            m.setMaxVert(r.MaxVert);
            m_Stub.Calls.clear();
            const size_t Before = cLog::GetLog().size();
            m.render();
            EXPECT_EQ(Count("Draw") + Count("Add"), 0);
            EXPECT_TRUE(LogHas("exceed the arrays", Before));
        }
    }
    BaseMesh m;
    const size_t Before = cLog::GetLog().size();
    m.setTexture(1, 8);
    m.setTexture(1, -1);
    EXPECT_EQ(m.getTexture(8), -1);
    EXPECT_TRUE(LogHas("stage 8 is outside 0..7", Before));
    EXPECT_TRUE(LogHas("stage -1 is outside 0..7", Before));
}

TEST_F(Meshes, UploadOnRenderAndDrawFromBuffers) {
    StaticMesh m;
    Fill(m, true);
    m.setShader(3);
    m.render();
    // Indices are uploaded before vertices, so they get ID 20: 6 indices of 4 bytes. The vertices
    // follow as 21 with 4 * 16 = 64 bytes.
    EXPECT_EQ(Count("AddIndexBuffer 6x4 -> 20"), 1);
    EXPECT_EQ(Count("AddVertexBuffer 64 -> 21"), 1);
    EXPECT_EQ(Count("SetVertexBuffer 21"), 1);
    EXPECT_EQ(Count("SetIndexBuffer 20"), 1);
    // The numbers are topology, first index and index count; 3 is the topology of a mesh that was
    // never given another.
    EXPECT_EQ(Count("DrawIndexed 3 0 6"), 1);
    EXPECT_EQ(m.GetVB(), 21);
    EXPECT_EQ(m.GetIB(), 20);
    // Drawn again: nothing uploaded.
    m_Stub.Calls.clear();
    m.render();
    EXPECT_EQ(Count("Add"), 0);
    EXPECT_EQ(Count("DrawIndexed 3 0 6"), 1);
    // A refill re-uploads and frees the old buffer.
    m.getVertexData();
    m_Stub.Calls.clear();
    m.render();
    EXPECT_EQ(Count("FreeVertexBuffer 21"), 1);
    EXPECT_EQ(Count("AddVertexBuffer"), 1);
    // Lines ignore the indices and draw the whole vertex buffer.
    m.setTopology(cTopology::LineList);
    m_Stub.Calls.clear();
    m.render();
    // 1 is the line list, and the count -1 stands for the whole buffer.
    EXPECT_EQ(Count("DrawArrays 1 0 -1"), 1);
    EXPECT_EQ(Count("DrawIndexed"), 0);
    EXPECT_EQ(Count("SetIndexBuffer"), 0);
    // Both index sizes: the 16-bit buffer is bound last.
    StaticMesh w;
    Fill(w, true);
    for (int i = 0; i < 6; i++) {
        w.getIndices()[i] = 0;
    }
    m_Stub.Calls.clear();
    w.render();
    EXPECT_EQ(Count("SetShader"), 0) << "no shader bound without one";
    // The 16-bit buffer is made just before the 32-bit one that GetIB returns, hence GetIB() - 1.
    // Its binding is expected as the second to last call.
    EXPECT_EQ(m_Stub.Calls[m_Stub.Calls.size() - 2], "SetIndexBuffer " + std::to_string(w.GetIB() - 1));
}

TEST_F(Meshes, UploadedVerticesAreRewrittenOnlyInTheirOwnBufferAtTheirCount) {
    // Own has been uploaded and has nothing pending. Staged has a new vertex array waiting after
    // the upload, Borrowed uses a buffer that belongs to someone else, and NeverUploaded has only
    // its arrays. Only Own may be rewritten, and only with data and exactly the 4 uploaded
    // vertices: 3 and 5 are both refused.
    enum Kind { Own, Staged, Borrowed, NeverUploaded };
    struct Row {
        Kind k;
        int NVert;
        bool Data, Written;
    };
    // 16 floats are 64 bytes, exactly 4 vertices. The row with 5 would need 80, so a refused call
    // must not read the data.
    const float v[16] = {};
    for (const Row &r : {Row{Own, 4, true, true}, Row{Own, 3, true, false}, Row{Own, 5, true, false},
                         Row{Own, 4, false, false}, Row{Staged, 4, true, false}, Row{Borrowed, 4, true, false},
                         Row{NeverUploaded, 4, true, false}}) {
        SCOPED_TRACE(std::to_string(int(r.k)) + " " + std::to_string(r.NVert));
        StaticMesh m;
        Fill(m, true);
        if (r.k != NeverUploaded) {
            // unlock uploads the arrays without drawing, so no shader is needed here.
            m.unlock();
        }
        if (r.k == Staged) {
            m.getVertexData();
        }
        if (r.k == Borrowed) {
            m.SetSharedVB(7);
        }
        // Read after the setup, so the last check also shows that a refused call leaves a borrowed
        // ID, or the -1 of a mesh never uploaded, as it was.
        const int VB = m.GetVB();
        m_Stub.Calls.clear();
        EXPECT_EQ(m.UpdateVertices(r.Data ? v : nullptr, r.NVert), r.Written);
        EXPECT_EQ(Count("UpdateVertexBuffer " + std::to_string(VB) + " 64"), r.Written ? 1 : 0);
        EXPECT_EQ(Count("Add") + Count("Free"), 0) << "no buffer made or freed";
        EXPECT_EQ(m.GetVB(), VB);
    }
}

TEST_F(Meshes, EmptyVertexArrayUploadsNothing) {
    StaticMesh m;
    m.create(0, 3, 0);
    // Even with room for no vertices the getter returns a pointer, so callers can't use null to
    // detect an empty mesh; the buffer ID stays -1 instead.
    EXPECT_NE(m.getVertexData(), nullptr);
    m.unlock();
    EXPECT_EQ(Count("AddVertexBuffer"), 0);
    EXPECT_EQ(m.GetVB(), -1);
}

TEST_F(Meshes, SharedBuffersStayWithTheirOwner) {
    // Held by pointer so that the test can destroy the owner itself and then count what its
    // destructor frees.
    auto Owner = std::make_unique<StaticMesh>();
    Fill(*Owner, true);
    Owner->unlock();
    const int VB = Owner->GetVB(), IB = Owner->GetIB();
    {
        StaticMesh Borrower;
        // The borrower has no vertex room of its own. Its count of 4 would exceed its arrays, but
        // render accepts it because the vertices come from the shared buffer.
        Borrower.create(0, 3, 0);
        Borrower.setNVert(4);
        Borrower.SetSharedVB(VB);
        Borrower.SetSharedIB(IB);
        Borrower.setNInd(3);
        Borrower.setShader(3);
        m_Stub.Calls.clear();
        Borrower.render();
        EXPECT_EQ(Count("SetVertexBuffer " + std::to_string(VB)), 1);
        // The borrower draws its own count of 3 from a buffer of 6 indices, so the count comes
        // from the mesh and not from the buffer.
        EXPECT_EQ(Count("DrawIndexed 3 0 3"), 1);
    }
    // Checked after the inner scope, so the borrower's destructor is included.
    EXPECT_EQ(Count("Free"), 0) << "the borrower freed nothing of the owner's";
    m_Stub.Calls.clear();
    Owner->setShader(3);
    Owner->render();
    EXPECT_EQ(Count("DrawIndexed 3 0 6"), 1);
    Owner.reset();
    EXPECT_EQ(Count("FreeVertexBuffer " + std::to_string(VB)), 1);
    EXPECT_EQ(Count("FreeIndexBuffer " + std::to_string(IB)), 1);
}

TEST_F(Meshes, SecondCreateReleasesWhatTheFirstMade) {
    StaticMesh m;
    Fill(m, false);
    m.unlock();
    const int VB = m.GetVB();
    Fill(m, true); // arrays of the second fill are left staged: the leak checker sees them freed
    EXPECT_EQ(Count("FreeVertexBuffer " + std::to_string(VB)), 1);
    // Only the 16-bit buffer existed, so exactly one index buffer is freed although the second
    // fill uses 32-bit indices.
    EXPECT_EQ(Count("FreeIndexBuffer"), 1);
    // The second fill is not uploaded yet, so the mesh has no buffer until the next unlock or
    // render.
    EXPECT_EQ(m.GetVB(), -1);
    BaseMesh b;
    // The same change of index width on a mesh that lives in memory only. Nothing is compared
    // here; a leak checker has to see the first arrays freed.
    Fill(b, true);
    Fill(b, false);
}

TEST_F(Meshes, SelfCheckTexts) {
    BaseMesh m;
    Fill(m, true);
    float Origin[4] = {0, 0, 0, 0};
    // Byte 16 is the start of vertex 1, which is moved to the origin.
    memcpy(m.getVertexData() + 16, Origin, 16);
    // With 4 vertices the valid indices are 0 to 3. The 9 at position 4 makes the second of the
    // two errors in the summary line.
    m.getIndices4()[4] = 9;
    size_t Before = cLog::GetLog().size();
    m.SelfCheck();
    EXPECT_TRUE(LogHas("Bad vertex: ID=1 (0.000000,0.000000,0.000000)", Before));
    EXPECT_TRUE(LogHas("Bad index 32: pos=4 of 6 Vert=9 of 4", Before));
    EXPECT_TRUE(LogHas("2 errors found. NV=4,NI=6", Before));
    // A far vertex and a 16-bit index.
    BaseMesh n;
    Fill(n, false);
    float Far[4] = {600, 0, 0, 0};
    memcpy(n.getVertexData(), Far, 16);
    // 4 is the smallest index that is out of range for 4 vertices, so this tests the limit itself.
    n.getIndices()[0] = 4;
    Before = cLog::GetLog().size();
    n.SelfCheck();
    EXPECT_TRUE(LogHas("Bad vertex: ID=0 (600.000000,0.000000,0.000000)", Before));
    EXPECT_TRUE(LogHas("Bad index 16: pos=0 of 6 Vert=4 of 4", Before));
    // A sound mesh logs nothing.
    BaseMesh g;
    Fill(g, true);
    Before = cLog::GetLog().size();
    g.SelfCheck();
    EXPECT_EQ(cLog::GetLog().size(), Before);
}

// ---- on the OpenGL backend

namespace {

// Adds nothing to the window fixture; the separate type only gives these tests a suite of their
// own.
class GLMeshes : public rendertest::GLWindow {};

// A 256 x 256 grid of coloured points in clip space, its 130,050 triangles listed eight times
// over (1,040,400 triangles), all indices below 65,536.
void BuildGrid(BaseMesh &m, bool Wide) {
    // One pass has 255 * 255 * 2 = 130,050 triangles, so eight passes need 130,050 * 3 * 8 =
    // 3,121,200 indices. The grid's 65,536 points keep the largest index at 65,535, which just
    // fits 16 bits; a larger N would break the 16-bit case.
    constexpr int N = 256, Cells = (N - 1) * (N - 1) * 2, Repeat = 8;
    m.create(N * N, Cells * 3 * Repeat, comms::cVertex::PositionColored::FormatID);
    auto *v = reinterpret_cast<comms::cVertex::PositionColored *>(m.getVertexData());
    for (int y = 0; y < N; y++) {
        for (int x = 0; x < N; x++) {
            // Dividing by N - 1 maps 0 to -1 and 255 to 1, so the grid fills clip space to its
            // edges.
            v[y * N + x].Pos = comms::cVec3(x * 2.0f / (N - 1) - 1, y * 2.0f / (N - 1) - 1, 0);
            // x goes into the lowest byte and y into the next, so each point has a colour of its
            // own and a mixed-up vertex or index shows in the picture.
            v[y * N + x].Color = 0xFF000000u | static_cast<uint32_t>(x) | (static_cast<uint32_t>(y) << 8);
        }
    }
    int k = 0;
    for (int r = 0; r < Repeat; r++) {
        for (int y = 0; y + 1 < N; y++) {
            for (int x = 0; x + 1 < N; x++) {
                const int a = y * N + x;
                // The two triangles of a cell share the edge from a + 1 to a + N. The first cell
                // gives 0, 1, 256 and 256, 1, 257.
                const int Tri[6] = {a, a + 1, a + N, a + N, a + 1, a + N + 1};
                for (int t : Tri) {
                    if (Wide) {
                        m.getIndices4()[k++] = static_cast<uint32_t>(t);
                    } else {
                        m.getIndices()[k++] = static_cast<uint16_t>(t);
                    }
                }
            }
        }
    }
    m.setNVert(N * N);
    m.setNInd(k);
    m.setNPri(k / 3);
}

} // namespace

TEST_F(GLMeshes, MillionTrianglesFromBuffersMatchMemory) {
    rendertest::WriteShader("MeshClip", "// Vertex shader\nattribute vec3 Pos;\nattribute vec4 Color;\n"
                                        "varying vec4 vColor;\nvoid main() { gl_Position = vec4(Pos, 1.0); "
                                        "vColor = Color; }\n// Fragment shader\nvarying vec4 vColor;\n"
                                        "void main() { gl_FragColor = vColor; }\n");
    const int Shader = cRender::GetShaderID("MeshClip", comms::cVertex::PositionColored::FormatID, "");
    ASSERT_GE(Shader, 0);
    cRender::SetDepthState(-1);
    cRender::SetCullMode(comms::cCullMode::None);
    // Clears before each draw, so a mesh that draws nothing gives a black picture and not the one
    // left by the mesh before.
    auto Draw = [&](BaseMesh &m) {
        cRender::Clear(true, true, comms::cColor(0, 0, 0, 1), 1.0f);
        m.setShader(Shader);
        m.render();
        return Read();
    };
    BaseMesh Memory;
    BuildGrid(Memory, true);
    EXPECT_GT(Memory.getNPri(), 1000000);
    const auto Reference = Draw(Memory);
    // Without this check, two equally empty pictures would pass the comparisons below.
    EXPECT_NE(AtTop(Reference, W - 1, 0), AtTop(Reference, 0, H - 1)) << "a picture, not one colour";
    // Both index widths are compared with the one picture drawn from memory, and every pixel has
    // to match.
    for (bool Wide : {false, true}) {
        SCOPED_TRACE(Wide ? "32-bit" : "16-bit");
        StaticMesh s;
        BuildGrid(s, Wide);
        EXPECT_EQ(Draw(s), Reference);
        EXPECT_EQ(Draw(s), Reference) << "drawn again from the same buffers";
    }
}

TEST_F(GLMeshes, SharedVertexBufferOutlivesTheBorrower) {
    rendertest::WriteShader("MeshClip2", "// Vertex shader\nattribute vec3 Pos;\nattribute vec4 Color;\n"
                                         "varying vec4 vColor;\nvoid main() { gl_Position = vec4(Pos, 1.0); "
                                         "vColor = Color; }\n// Fragment shader\nvarying vec4 vColor;\n"
                                         "void main() { gl_FragColor = vColor; }\n");
    const int Shader = cRender::GetShaderID("MeshClip2", comms::cVertex::PositionColored::FormatID, "");
    cRender::SetDepthState(-1);
    cRender::SetCullMode(comms::cCullMode::None);
    StaticMesh Owner;
    BuildGrid(Owner, true);
    Owner.setShader(Shader);
    cRender::Clear(true, true, comms::cColor(0, 0, 0, 1), 1.0f);
    // This render uploads the owner's arrays. GetVB and GetIB have no buffer to hand on before it.
    Owner.render();
    const auto Before = Read();
    {
        StaticMesh Borrower;
        Borrower.create(0, 0, comms::cVertex::PositionColored::FormatID);
        Borrower.SetSharedVB(Owner.GetVB());
        Borrower.SetSharedIB(Owner.GetIB());
        // The counts have to be copied by hand, since sharing a buffer passes only its ID.
        Borrower.setNVert(Owner.getNVert());
        Borrower.setNInd(Owner.getNInd());
        Borrower.setShader(Shader);
        cRender::Clear(true, true, comms::cColor(0, 0, 0, 1), 1.0f);
        Borrower.render();
        EXPECT_EQ(Read(), Before);
    }
    // Cleared again, so the last picture has to come from the owner's buffers and can't be the
    // borrower's.
    cRender::Clear(true, true, comms::cColor(0, 0, 0, 1), 1.0f);
    Owner.render();
    EXPECT_EQ(Read(), Before);
}
