// The UV view of a 1000 x 1000 quad grid, a million faces, on the current OpenGL driver (run
// with SDL_VIDEODRIVER=offscreen), against a plain program in the same context:
// - BM_UVViewDraw: one DrawUV of the view (cached meshes current) and the driver finished;
//   BM_PlainDraw: the same two million triangles and four million segments, in the same vertex
//   colours, from vertex buffers made once (fixed pipeline, window pixels). Goal: at most 1.2x.
// - BM_UVMeshRebuild: CreateUVMesh and the upload of its two meshes, finished (BM_UVMeshBuild:
//   CreateUVMesh alone); BM_PlainUpload: one upload of buffers of the same sizes. Goal: at
//   most 2x.
#include "app/render/IRenderSystem.h"
#include "app/render/Mesh.h"
#include "app/retopo/UVView.h"
#include "app/retopo/UV_map_Tool.h"
#include "app/ui/BaseWidget.h"

#include "bench/BenchSupport.h"

#include <SDL.h>
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <vector>

namespace {

constexpr int W = 1024, H = 768, N = 1000;
using PC = comms::cVertex::PositionColored;

struct Scene {
    benchsupport::HeadlessGL Gl;
    UV_map_Tool Tool;
    BaseWidget Window;
    bool Ok = false;
    Scene() {
        if (!Gl.Start(PELM_DATA_OUTPUT_DIR, W, H)) {
            return;
        }
        SetupVPTM();
        ClusteredMesh &M = Tool.Mesh;
        M.Layers.Add(new RetopoGroup);
        for (int j = 0; j <= N; j++) {
            for (int i = 0; i <= N; i++) {
                // A gentle bump, so the faces' stretch varies.
                const float z = 0.3f * float(i * (N - i)) / float(N * N);
                M.GetNewVert(comms::cVec3(float(i) / N, float(j) / N, z), comms::cVec3(0, 0, 1));
                M.UVVerts.Add(uv_vertexx{unsigned(j * (N + 1) + i), 0, float(i) / N, float(j) / N});
            }
        }
        DynArray<unsigned int> L;
        M.FaceVerts.reset();
        M.FaceVerts.rehash(N * N | 1);
        M.FaceUVs.reset();
        M.FaceUVs.rehash(N * N | 1);
        for (int j = 0; j < N; j++) {
            for (int i = 0; i < N; i++) {
                const unsigned a = unsigned(j * (N + 1) + i);
                L.Clear();
                for (unsigned c : {a, a + 1, a + N + 2, a + N + 1}) {
                    L.Add(c);
                }
                const unsigned f = M.GetNewFace();
                M.FromDA(f, L);
                M.FromDAUV(f, L);
            }
        }
        for (int j = 0; j < N; j++) {
            const unsigned a = unsigned(j * (N + 1) + N / 2);
            M.Seams.add(DWORDS2{a, a + N + 1}, 0);
        }
        Window.ScreenX = 0, Window.ScreenY = 0, Window.Width = float(H), Window.Height = float(H);
        Window.Flags |= WidgetVisible;
        Tool.UVPreviewWindow = &Window;
        Tool.Activated = true;
        UV_map_Tool::LastActive = &Tool;
        Widgets::MouseX = Widgets::MouseY = -100; // outside: no hover, no brush
        Ok = true;
    }
};

Scene &TheScene() {
    static Scene s;
    return s;
}

void BM_UVViewDraw(benchmark::State &State) {
    Scene &s = TheScene();
    if (!s.Ok) {
        State.SkipWithError("no OpenGL window");
        return;
    }
    s.Tool.DrawUV(); // builds and uploads the cached meshes
    glFinish();
    for (auto _ : State) {
        s.Tool.DrawUV();
        glFinish();
    }
    State.counters["faces"] = double(s.Tool.Mesh.Faces.Count());
}
BENCHMARK(BM_UVViewDraw)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// The vertices the view's meshes hold, in window pixels for the fixed pipeline.
struct PlainBuffers {
    std::vector<PC> Tris, Lines;
    std::vector<uint32_t> Index;
    explicit PlainBuffers(ClusteredMesh &M) {
        M.CreateUVMesh();
        auto Copy = [](StaticMesh *m, std::vector<PC> &Out) {
            const PC *v = reinterpret_cast<const PC *>(m->getVertexData());
            Out.assign(v, v + m->getNVert());
            for (PC &p : Out) {
                p.Pos = comms::cVec3(p.Pos.x * H, p.Pos.y * H, 0);
            }
        };
        Copy(M.UVPolyMesh, Tris);
        Copy(M.UVLineMesh, Lines);
        Index.resize(Tris.size());
        for (size_t i = 0; i < Index.size(); i++) {
            Index[i] = uint32_t(i);
        }
        M.UVViewStamp = 0; // the view rebuilds its own
    }
};

void BM_PlainDraw(benchmark::State &State) {
    Scene &s = TheScene();
    if (!s.Ok) {
        State.SkipWithError("no OpenGL window");
        return;
    }
    const PlainBuffers B(s.Tool.Mesh);
    GLuint Buf[3] = {};
    glGenBuffers(3, Buf);
    glBindBuffer(GL_ARRAY_BUFFER, Buf[0]);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(B.Tris.size() * sizeof(PC)), B.Tris.data(), GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, Buf[1]);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(B.Index.size() * 4), B.Index.data(), GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, Buf[2]);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(B.Lines.size() * sizeof(PC)), B.Lines.data(), GL_STATIC_DRAW);
    // The view leaves its clip rectangle and its generic attribute arrays behind (attribute 0
    // would stand in for the fixed pipeline's vertex array); the plain program draws without.
    glUseProgram(0);
    glBindVertexArray(0);
    for (GLuint k = 0; k < 16; k++) {
        glDisableVertexAttribArray(k);
    }
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glViewport(0, 0, W, H);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, W, H, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    for (auto _ : State) {
        glBindBuffer(GL_ARRAY_BUFFER, Buf[0]);
        glVertexPointer(3, GL_FLOAT, sizeof(PC), nullptr);
        glColorPointer(4, GL_UNSIGNED_BYTE, sizeof(PC), reinterpret_cast<void *>(3 * sizeof(float)));
        glDrawElements(GL_TRIANGLES, GLsizei(B.Index.size()), GL_UNSIGNED_INT, nullptr);
        glBindBuffer(GL_ARRAY_BUFFER, Buf[2]);
        glVertexPointer(3, GL_FLOAT, sizeof(PC), nullptr);
        glColorPointer(4, GL_UNSIGNED_BYTE, sizeof(PC), reinterpret_cast<void *>(3 * sizeof(float)));
        glDrawArrays(GL_LINES, 0, GLsizei(B.Lines.size()));
        glFinish();
    }
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glDeleteBuffers(3, Buf);
    State.counters["triangles"] = double(B.Tris.size() / 3);
    State.counters["segments"] = double(B.Lines.size() / 2);
}
BENCHMARK(BM_PlainDraw)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_UVMeshRebuild(benchmark::State &State) {
    Scene &s = TheScene();
    if (!s.Ok) {
        State.SkipWithError("no OpenGL window");
        return;
    }
    ClusteredMesh &M = s.Tool.Mesh;
    for (auto _ : State) {
        M.CreateUVMesh();
        M.UVPolyMesh->unlock();
        M.UVLineMesh->unlock();
        glFinish();
    }
    M.UVViewStamp = 0;
}
BENCHMARK(BM_UVMeshRebuild)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// CreateUVMesh alone: the staging arrays the next draw uploads.
void BM_UVMeshBuild(benchmark::State &State) {
    Scene &s = TheScene();
    if (!s.Ok) {
        State.SkipWithError("no OpenGL window");
        return;
    }
    for (auto _ : State) {
        s.Tool.Mesh.CreateUVMesh();
    }
    s.Tool.Mesh.UVViewStamp = 0;
}
BENCHMARK(BM_UVMeshBuild)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_PlainUpload(benchmark::State &State) {
    Scene &s = TheScene();
    if (!s.Ok) {
        State.SkipWithError("no OpenGL window");
        return;
    }
    const PlainBuffers B(s.Tool.Mesh);
    GLuint Buf[3] = {};
    for (auto _ : State) {
        glGenBuffers(3, Buf);
        glBindBuffer(GL_ARRAY_BUFFER, Buf[0]);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(B.Tris.size() * sizeof(PC)), B.Tris.data(), GL_STATIC_DRAW);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, Buf[1]);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(B.Index.size() * 4), B.Index.data(), GL_STATIC_DRAW);
        glBindBuffer(GL_ARRAY_BUFFER, Buf[2]);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(B.Lines.size() * sizeof(PC)), B.Lines.data(), GL_STATIC_DRAW);
        glFinish();
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        glDeleteBuffers(3, Buf);
    }
}
BENCHMARK(BM_PlainUpload)->Unit(benchmark::kMillisecond)->MinTime(3.0);

} // namespace
