// The clustered mesh's viewport drawing on the current OpenGL driver (run with
// SDL_VIDEODRIVER=offscreen; llvmpipe here), 1024 x 768, for two meshes: a 1,000,000-face UV
// mesh (a 1000 x 1000 quad grid, flat style, wire on) and a 50,000-quad retopology mesh under x
// and y symmetry (four copies). Per mesh:
//   Draw     the per-frame draw from the cached render meshes, the driver finished;
//   Rebuild  the draw after an edit (the render meshes built, uploaded and drawn);
//   Plain    a plain GL program drawing the same triangles and lines, once per copy, from one
//            vertex buffer and one index buffer made once;
//   Upload   one upload of buffers of the same sizes as the rebuild's.
// Goals: Draw at most 1.2x Plain; Rebuild - Draw at most 2x Upload.
#include "app/Main.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/render/IRenderSystem.h"
#include "app/render/VertexFormats.h"
#include "app/retopo/UV_map_Tool.h"
#include "app/tools/GeneralPen.h"
#include "comms/image/cImageCodecs.h"

#include "bench/BenchSupport.h"

#include <SDL.h>
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <vector>

using comms::cVec3;

namespace {

// Each benchmark fetches the one shared Scene, loads a mesh into the tool through Use, and then
// times a loop whose passes end in glFinish. Argument 0 stands for the UV grid and 1 for the
// retopology grid. Use also draws the mesh once before timing starts, so first-time work falls
// outside the loops. The plain and upload runs turn the loaded mesh into flat arrays with PlainOf,
// which therefore has to follow Use. When the GL window can't be opened, Ok stays false and every
// run is skipped with an error.
constexpr int W = 1024, H = 768;

struct Grid {
    int Nx, Ny;
    float Step;
};

// The quad grid at (x0, y0) in z = 0, corner (i, j) at index j (Nx + 1) + i.
void LoadGrid(ClusteredMesh &M, const Grid &G, float x0, float y0) {
    M.Clear();
    // Spread as a mesh built from the scene or read back is: about a bucket per key.
    const int Edges = 2 * G.Nx * G.Ny + G.Nx + G.Ny;
    // The grid has Nx (Ny + 1) edges along x and Ny (Nx + 1) along y, together 2,002,000 for 1000
    // x 1000. The | 1 makes the requested size odd, here 2,002,001.
    for (auto *h : {&M.EdgeFaces, &M.Seams}) {
        h->reset();
        h->rehash(Edges | 1);
    }
    M.VertNeighbours.reset();
    M.VertNeighbours.rehash(Edges | 1);
    M.FaceVerts.reset();
    M.FaceVerts.rehash((G.Nx * G.Ny) | 1);
    M.Layers.Add(new RetopoGroup);
    for (int j = 0; j <= G.Ny; j++) {
        for (int i = 0; i <= G.Nx; i++) {
            // The faces below name their corners by index alone, so this row-by-row order and
            // numbering from 0 must hold.
            M.GetNewVert(cVec3(x0 + float(i) * G.Step, y0 + float(j) * G.Step, 0), cVec3(0, 0, 1));
        }
    }
    DynArray<unsigned int> L;
    for (int j = 0; j < G.Ny; j++) {
        for (int i = 0; i < G.Nx; i++) {
            const unsigned a = unsigned(j * (G.Nx + 1) + i);
            L.Clear();
            // The corners run counter-clockwise seen from +z, agreeing with the vertex normal (0,
            // 0, 1). With Nx = 1000 the first face is 0, 1, 1002, 1001.
            for (unsigned c : {a, a + 1, a + unsigned(G.Nx) + 2, a + unsigned(G.Nx) + 1}) {
                L.Add(c);
            }
            M.FromDA(M.GetNewFace(), L);
        }
    }
    // The edge and neighbour lists and the normals depend on the faces, so these calls come after
    // the last FromDA.
    M.CreateTopoLists();
    M.CalcFacesNormals();
    M.ValidateFreeObjects();
    M.MeshChanged = true;
}

// The same triangles and lines for the plain program: 28-byte vertices as the render meshes'.
struct PlainBuffers {
    // Faces share no vertices here. A UV quad adds 4 and a retopology quad 5, its centre included,
    // which makes 4,000,000 and 250,000 vertices.
    std::vector<comms::VertexTS> V;
    // Three indices per triangle: a UV quad gives two triangles, a retopology quad four.
    std::vector<uint32_t> Tri;
    std::vector<uint32_t> Lines;
};

// Walks the faces once, copying each face's corners and then adding indices relative to that
// face's first vertex. The mesh must have its EdgeFaces filled, as the choice of lines reads it.
PlainBuffers PlainOf(ClusteredMesh &M, bool Retopo) {
    PlainBuffers b;
    DynArray<unsigned int> L;
    for (int f = 0; f < M.Faces.Count(); f++) {
        M.ToDA(unsigned(f), L);
        const uint32_t Base = uint32_t(b.V.size());
        cVec3 c(0, 0, 0);
        for (int k = 0; k < L.Count(); k++) {
            c += M.Verts[int(L[k])];
        }
        if (Retopo) {
            // The centre is the average of the corners and goes in before them, so it sits at Base
            // and the corners start at Base + 1. In the flat style First equals Base.
            b.V.push_back({c / float(L.Count()), {0, 0}, 0xA0FF8040u, 0x80FF8080u});
        }
        const uint32_t First = uint32_t(b.V.size());
        for (int k = 0; k < L.Count(); k++) {
            b.V.push_back({M.Verts[int(L[k])], {0, 0}, 0xA0FF8040u, 0x80FF8080u});
        }
        const uint32_t n = uint32_t(L.Count());
        if (Retopo) {
            for (uint32_t i = 1; i <= n; i++) {
                // A fan round the centre with one triangle per side. The modulo closes it: for n =
                // 4 the last triangle is First, Base, First + 3.
                b.Tri.insert(b.Tri.end(), {First + i % n, Base, First + i - 1});
            }
        } else {
            for (uint32_t j = 2; j < n; j++) {
                // A fan from the first corner gives n - 2 triangles; a quad becomes corners 0, 1,
                // 2 and 0, 2, 3.
                b.Tri.insert(b.Tri.end(), {First, First + j - 1, First + j});
            }
        }
        for (uint32_t i = 0; i < n; i++) {
            const unsigned a = L[int(i)], e = L[int((i + 1) % n)];
            // Emits each grid edge once. A border edge has a single face and is always taken. An
            // inner edge is walked in opposite directions by its two faces, and only the one going
            // from the higher index to the lower adds it. Edge 1-1002 is passed over in face 0,
            // which walks 1 to 1002, and added by face 1, which walks 1002 to 1. The key must hold
            // the lower index first.
            if (M.EdgeFaces.size(DWORDS2{a < e ? a : e, a < e ? e : a}) == 1 || e < a) {
                b.Lines.insert(b.Lines.end(), {First + i, First + (i + 1) % n});
            }
        }
    }
    return b;
}

struct Scene {
    // Declared before Tool, so it is destroyed after it.
    benchsupport::HeadlessGL Gl;
    UV_map_Tool Tool;
    bool Ok = false;
    Scene() {
        if (!Gl.Start(PELM_DATA_OUTPUT_DIR, W, H)) {
            return;
        }
        comms::RegisterImageCodecs();
        comms::cMain_RegisterVertexFormats();
        // The pointer stays good because the only Scene is the static one in TheScene, which is
        // never copied or moved.
        UV_map_Tool::LastActive = &Tool;
        Tool.Mesh.DrawWire = true;
        Ok = true;
    }
    // The mesh in view: the UV grid whole, or the retopology grid's four copies.
    void Use(bool Retopo) {
        ClusteredMesh &M = Tool.Mesh;
        if (Retopo) {
            // The grid begins 0.01 off both axes and lies wholly on their positive side, so the
            // mirrored copies keep a gap of 0.02 and don't overlap.
            LoadGrid(M, {250, 200, 0.4f}, 0.01f, 0.01f);
        } else {
            LoadGrid(M, {1000, 1000, 0.1f}, -50, -50);
        }
        M.RetopoMode = Retopo;
        // Bits 0 and 1 select x and y, the same bits BM_Plain tests in its copy number.
        GeneralPen::SymmetryMask = Retopo ? 3 : 0;
        GeneralPen::SymmCenter = cVec3(0, 0, 0);
        Gl.Viewer.SetLookAtViewProjection({0, -20, 140}, {0, 0, 0}, 50, comms::cRect(0, 0, W, H), 1, 1000);
        comms::cRender::SetViewer(&Gl.Viewer);
        SetupVPTM();
        glViewport(0, 0, W, H);
        // The target is cleared here only. The timed loops draw over the same image and depth
        // again and again.
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        // This draw takes up the change flagged by LoadGrid, so BM_Draw's loop starts with the
        // render meshes made. The glFinish keeps leftover work out of the first timed pass.
        M.DrawMesh();
        glFinish();
    }
};

Scene &TheScene() {
    static Scene s;
    return s;
}

void BM_Draw(benchmark::State &State) {
    Scene &s = TheScene();
    if (!s.Ok) {
        State.SkipWithError("no OpenGL window");
        return;
    }
    s.Use(State.range(0) != 0);
    for (auto _ : State) {
        s.Tool.Mesh.DrawMesh();
        // Without the wait the loop would time little more than the queuing of commands.
        glFinish();
    }
    State.counters["faces"] = double(s.Tool.Mesh.Faces.Count());
}
BENCHMARK(BM_Draw)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_Rebuild(benchmark::State &State) {
    Scene &s = TheScene();
    if (!s.Ok) {
        State.SkipWithError("no OpenGL window");
        return;
    }
    s.Use(State.range(0) != 0);
    for (auto _ : State) {
        // Raised on every pass, so that no pass can fall back on the cached render meshes.
        s.Tool.Mesh.MeshChanged = true;
        s.Tool.Mesh.DrawMesh();
        glFinish();
    }
}
BENCHMARK(BM_Rebuild)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// The same per-fragment work as the mesh's shader: the colour times a 64 x 64 checker.
const char *const PlainVs = "#version 120\n"
                            "attribute vec3 Pos; attribute vec4 Color; attribute vec2 TexCoord; uniform mat4 M;\n"
                            "varying vec4 c; varying vec2 t;\n"
                            "void main() { gl_Position = M * vec4(Pos, 1.0); c = Color; t = TexCoord * 8.0; }\n";
const char *const PlainFs = "#version 120\nuniform sampler2D s; varying vec4 c; varying vec2 t;\n"
                            "void main() { gl_FragColor = c * texture2D(s, t); }\n";

GLuint PlainProgram() {
    const GLuint p = glCreateProgram();
    for (const auto &[Kind, Text] : {std::pair{GL_VERTEX_SHADER, PlainVs}, std::pair{GL_FRAGMENT_SHADER, PlainFs}}) {
        const GLuint sh = glCreateShader(Kind);
        glShaderSource(sh, 1, &Text, nullptr);
        glCompileShader(sh);
        glAttachShader(p, sh);
        // An attached shader is only marked for deletion, and goes away with the program.
        glDeleteShader(sh);
    }
    // Locations take effect at link time, so they are bound before glLinkProgram. BM_Plain's
    // attribute pointers use the same numbers.
    glBindAttribLocation(p, 0, "Pos");
    glBindAttribLocation(p, 1, "Color");
    glBindAttribLocation(p, 2, "TexCoord");
    glLinkProgram(p);
    return p;
}

void BM_Plain(benchmark::State &State) {
    Scene &s = TheScene();
    if (!s.Ok) {
        State.SkipWithError("no OpenGL window");
        return;
    }
    const bool Retopo = State.range(0) != 0;
    s.Use(Retopo);
    const PlainBuffers b = PlainOf(s.Tool.Mesh, Retopo);
    GLuint Buf[3];
    glGenBuffers(3, Buf);
    // This buffer must stay bound until the glVertexAttribPointer calls, which record the array
    // buffer bound at that moment.
    glBindBuffer(GL_ARRAY_BUFFER, Buf[0]);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(b.V.size() * sizeof(comms::VertexTS)), b.V.data(), GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, Buf[1]);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(b.Tri.size() * 4), b.Tri.data(), GL_STATIC_DRAW);
    const GLuint Program = PlainProgram();
    glUseProgram(Program);
    const GLint Mat = glGetUniformLocation(Program, "M");
    std::vector<uint8_t> Checker(64 * 64 * 4);
    for (int i = 0; i < 64 * 64; i++) {
        // Squares of 32 texels: i = 32 gives 1 + 0, odd, so 176; i = 2080, at column 32 and row
        // 32, gives 1 + 1, even, so 255.
        const uint8_t g = ((i % 64) / 32 + i / 64 / 32) % 2 != 0 ? 176 : 255;
        Checker[size_t(i) * 4] = Checker[size_t(i) * 4 + 1] = Checker[size_t(i) * 4 + 2] = g;
        Checker[size_t(i) * 4 + 3] = 255;
    }
    GLuint Tex = 0;
    glGenTextures(1, &Tex);
    glBindTexture(GL_TEXTURE_2D, Tex);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 64, 64, 0, GL_RGBA, GL_UNSIGNED_BYTE, Checker.data());
    // The default minifying filter needs mipmaps. Only level 0 is given, so without this line the
    // texture would be incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glUniform1i(glGetUniformLocation(Program, "s"), 0);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(1);
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(comms::VertexTS), nullptr);
    // The position takes bytes 0 to 11, the texture coordinate 12 to 19 and the colour 20 to 23.
    // The stride steps over the last four bytes, which this program doesn't read.
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(comms::VertexTS), reinterpret_cast<void *>(12));
    glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(comms::VertexTS), reinterpret_cast<void *>(20));
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, Buf[2]);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(b.Lines.size() * 4), b.Lines.data(), GL_STATIC_DRAW);
    const int Copies = Retopo ? 4 : 1;
    comms::cMat4 VP = *IRS->GetWorldViewProjTM();
    for (auto _ : State) {
        for (int c = 0; c < Copies; c++) {
            // Copy 0 is the mesh itself, 1 is mirrored in x, 2 in y and 3 in both.
            const comms::cMat4 S = comms::cMat4::Scaling((c & 1) ? -1.0f : 1.0f, (c & 2) ? -1.0f : 1.0f, 1.0f);
            // The mirror is on the left, so it acts on the position before the view and projection
            // do.
            const comms::cMat4 M = S * VP;
            glUniformMatrix4fv(Mat, 1, GL_FALSE, &M.m[0][0]);
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, Buf[1]);
            glDrawElements(GL_TRIANGLES, GLsizei(b.Tri.size()), GL_UNSIGNED_INT, nullptr);
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, Buf[2]);
            glDrawElements(GL_LINES, GLsizei(b.Lines.size()), GL_UNSIGNED_INT, nullptr);
        }
        glFinish();
    }
    // The context is shared with the other benchmarks, so the attribute arrays, bindings and
    // program are put back before the objects are deleted.
    glDisableVertexAttribArray(0);
    glDisableVertexAttribArray(1);
    glDisableVertexAttribArray(2);
    glDeleteTextures(1, &Tex);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glUseProgram(0);
    glDeleteProgram(Program);
    glDeleteBuffers(3, Buf);
    State.counters["triangles"] = double(b.Tri.size() / 3);
    State.counters["lines"] = double(b.Lines.size() / 2);
}
BENCHMARK(BM_Plain)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_Upload(benchmark::State &State) {
    Scene &s = TheScene();
    if (!s.Ok) {
        State.SkipWithError("no OpenGL window");
        return;
    }
    const bool Retopo = State.range(0) != 0;
    s.Use(Retopo);
    const PlainBuffers b = PlainOf(s.Tool.Mesh, Retopo);
    // The contents of Wire and Tri16 don't matter, since nothing is drawn from them; only their
    // byte counts do. Wire holds one vertex per line end.
    std::vector<comms::VertexPC> Wire(b.Lines.size());
    std::vector<uint16_t> Tri16(b.Tri.size());
    for (auto _ : State) {
        GLuint Buf[4];
        glGenBuffers(4, Buf);
        glBindBuffer(GL_ARRAY_BUFFER, Buf[0]);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(b.V.size() * sizeof(comms::VertexTS)), b.V.data(), GL_STATIC_DRAW);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, Buf[1]);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(Tri16.size() * 2), Tri16.data(), GL_STATIC_DRAW);
        glBindBuffer(GL_ARRAY_BUFFER, Buf[2]);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(Wire.size() * sizeof(comms::VertexPC)), Wire.data(), GL_STATIC_DRAW);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, Buf[3]);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(b.Lines.size() * 4), b.Lines.data(), GL_STATIC_DRAW);
        // Waits for the uploads before the buffers are dropped. Creating and deleting the four
        // buffers is part of the timed pass.
        glFinish();
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        glDeleteBuffers(4, Buf);
    }
}
BENCHMARK(BM_Upload)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(3.0);

} // namespace
