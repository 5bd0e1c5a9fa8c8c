// One voxel frame at 1024 x 768 on the GL backend: about 200,000 display-mesh triangles in
// three balls, drawn by VolumeObject::Render as a full frame, a shadowed frame and an incremental
// frame redrawing a 64 x 64 rectangle; against the floor, a plain libepoxy program drawing the
// same triangles from one buffer with one lit shader (and, for the shadowed row, the same
// triangles into a 2048 x 2048 depth map first), and one shadowed step of the offline renderer
// against the same shadowed floor, and the render room's interactive frame (the render tool's
// drawing) against it too; a 100-step 640 x 480 still against Blender's Cycles with
// ambient occlusion at 100 samples on the same triangles. Every row ends with glFinish, so the
// rasteriser's work is counted. Runs headless with SDL_VIDEODRIVER=offscreen.
#include "app/MC/render/AORenderer.h"
#include "app/MC/render/RenderParams.h"
#include "app/MC/render/RenderTool.h"
#include "app/MC/render/VoxFrameRender.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/voxel/VoxShaderParams.h"
#include "app/MC/voxel/VoxTree.h"
#include "app/MC/tools/VoxelSculptTool.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/render/IRenderSystem.h"
#include "app/render/Mesh.h"
#include "app/render/RenderSystem.h"
#include "bench/BenchRun.h"
#include "bench/BenchSupport.h"
#include "comms/core/cIO.h"
#include "comms/image/cImageCodecs.h"
#include "comms/render/cVertex.h"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

// Builds one voxel scene with a copy of its triangles, then times the voxel renderer, the offline
// renderer and Blender on it. Get constructs the Scene on first use and the benchmarks share it,
// so each checks Ok before touching GL. VoxelFrame goes through the renderer, while PlainFrame
// draws the flat copy with its own two programs and sets the baseline. Settings such as
// Incremental, RParam, InitVP and the viewer are global, so a benchmark sets what it needs before
// its loop, and those that change the view size or switch on a special mode put it back.
extern char **environ;

namespace {

constexpr int W = 1024, H = 768, Balls = 3;

// Density of a ball centred at (cx, 0, 0): one half on the surface, falling linearly over 4
// voxels. With R = 42 a distance of 40 gives 65535, 42 gives 32767 and 44 or more gives 0.
uint16_t Ball(int x, int y, int z, float cx, float R) {
    const float d = std::sqrt((x - cx) * (x - cx) + float(y * y) + float(z * z));
    return uint16_t(std::clamp(0.5f + (R - d) / 4.0f, 0.0f, 1.0f) * 65535.0f);
}

// Builds a program whose attributes sit at fixed locations, 0 for Pos and 1 for Normal, which Draw
// relies on. The bindings take effect at linking, so they have to come before glLinkProgram. A
// program without Normal is still accepted, as binding a name that is not used is no error.
GLuint Compile(const char *Vs, const char *Fs) {
    const auto Stage = [](GLenum Kind, const char *Text) {
        const GLuint s = glCreateShader(Kind);
        glShaderSource(s, 1, &Text, nullptr);
        glCompileShader(s);
        return s;
    };
    const GLuint p = glCreateProgram();
    glAttachShader(p, Stage(GL_VERTEX_SHADER, Vs));
    glAttachShader(p, Stage(GL_FRAGMENT_SHADER, Fs));
    glBindAttribLocation(p, 0, "Pos");
    glBindAttribLocation(p, 1, "Normal");
    glLinkProgram(p);
    return p;
}

// Owns the GL context, the voxel balls and the same triangles as a plain vertex buffer. The
// constructor needs the context first, then the balls, and last the buffer and programs made from
// them.
struct Scene {
    benchsupport::HeadlessGL Gl;
    std::vector<comms::cVertex::PositionNormal> Flat;
    GLuint Buffer = 0, Lit = 0, Depth = 0, Fbo = 0, Map = 0, MapDepth = 0;
    int Triangles = 0;
    // Stays false when the constructor returns early, which leaves the GL names at 0, so nothing
    // may be drawn before it is checked.
    bool Ok = false;

    Scene() {
        if (!Gl.Start(PELM_SOURCE_DATA_DIR, W, H)) {
            return;
        }
        comms::RegisterImageCodecs();
        InitVP = {0, 0, float(W), float(H)};
        Gl.Viewer.SetLookAtViewProjection({0, 0, 420}, {0, 0, 0}, 60, comms::cRect(0, 0, W, H), 1, 2000);
        comms::cRender::SetViewer(&Gl.Viewer);
        SetupVPTM();
        GlobalLightList[0] = comms::cVec3(0.4f, 0.5f, 1.0f);
        VolumeObject::AllowBB = false;
        // The centres are at x = -100, 0 and 100. Each ball's density ends 44 voxels from its
        // centre, within the 48 scanned, so 12 empty voxels remain between neighbours.
        for (int b = 0; b < Balls; b++) {
            VoxTreeBranch *l = RootVTree.Add(nullptr, false, &comms::cMat4::Identity);
            if (l == nullptr) {
                return;
            }
            VolumeObject &o = *l->Vob;
            const float cx = -100.0f + 100.0f * float(b);
            VOCellCash c;
            for (int z = -48; z <= 48; z++) {
                for (int y = -48; y <= 48; y++) {
                    for (int x = int(cx) - 48; x <= int(cx) + 48; x++) {
                        // Zero densities are not written, so the empty corners of the scanned box
                        // cost no writes.
                        if (const uint16_t v = Ball(x, y, z, cx, 42); v != 0) {
                            o.SetPreciseValue(x, y, z, v, c);
                        }
                    }
                }
            }
            // The keys are gathered first and triangulated in a loop of their own, so the
            // triangulation does not run while the cell table is being walked.
            VoxCellList List;
            hash_context h;
            while (auto *r = o.Cells.next_key(h)) {
                r->value->Compact(false, false);
                List.Add(r->key);
            }
            for (int i = 0; i < List.Count(); i++) {
                o.AddIndexedCellTriangulation(int32_t(List[i].V1), int32_t(List[i].V2), int32_t(List[i].V3));
            }
            o.CreateWholeMesh();
            o.Shader.AssignShader("mcubes");
            AssignVO(&o);
            // The same triangles for the floor program, unshared.
            hash_context g;
            while (auto *r = o.Cells.next_key(g)) {
                VolumeCell *Cell = r->value;
                // Cells without a mesh contribute no triangles.
                if (Cell == nullptr || Cell->Attrib == nullptr) {
                    continue;
                }
                const auto &V = Cell->Attrib->Verts;
                const auto &F = Cell->Attrib->Faces;
                for (int i = 0; i + 2 < F.Count(); i += 3) {
                    for (int k = 0; k < 3; k++) {
                        const MCVertex &m = V[F[i + k]];
                        // Each corner gets its own copy of the vertex, so three consecutive
                        // entries of Flat make one triangle. glDrawArrays and the OBJ export for
                        // Blender both depend on that order.
                        Flat.push_back({m.Pos, m.Normal});
                    }
                }
            }
        }
        Triangles = int(Flat.size() / 3);
        glGenBuffers(1, &Buffer);
        glBindBuffer(GL_ARRAY_BUFFER, Buffer);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(Flat.size() * sizeof(Flat[0])), Flat.data(), GL_STATIC_DRAW);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        // The light term uses the negated mesh normal. A surface facing the light gets 0.2 + 0.6 =
        // 0.8, and 0.2 + 0.6 * 0.25 = 0.35 where the map test darkens it. With UseShadow at 0 the
        // test is false and k stays 1.
        Lit = Compile("attribute vec3 Pos; attribute vec3 Normal; uniform mat4 M; uniform mat4 S; varying vec3 n;"
                      "varying vec4 s; void main() { gl_Position = M * vec4(Pos, 1.0); n = Normal;"
                      " s = S * vec4(Pos, 1.0); }",
                      "uniform sampler2D Shadow; uniform float UseShadow; varying vec3 n; varying vec4 s;"
                      "void main() { float d = max(dot(-normalize(n), normalize(vec3(-0.4, 0.5, 1.0))), 0.0);"
                      " float k = UseShadow > 0.5 && texture2D(Shadow, s.xy).x + 0.002 < s.z ? 0.25 : 1.0;"
                      " gl_FragColor = vec4(vec3(0.2 + 0.6 * d * k), 1.0); }");
        Depth = Compile("attribute vec3 Pos; uniform mat4 M; void main() { gl_Position = M * vec4(Pos, 1.0); }",
                        "void main() { gl_FragColor = vec4(gl_FragCoord.z); }");
        glGenTextures(1, &Map);
        glBindTexture(GL_TEXTURE_2D, Map);
        // The map is a colour texture: the Depth program writes gl_FragCoord.z into it, and the
        // renderbuffer made below serves the depth test of that pass.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, ShadowMapSide, ShadowMapSide, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        // The texture has a single level. The default minifying filter expects mipmaps and would
        // leave it incomplete, so the filter has to be set.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glBindTexture(GL_TEXTURE_2D, 0);
        glGenRenderbuffers(1, &MapDepth);
        glBindRenderbuffer(GL_RENDERBUFFER, MapDepth);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, ShadowMapSide, ShadowMapSide);
        glGenFramebuffers(1, &Fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, Fbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, Map, 0);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, MapDepth);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        // Set last, once the balls gave triangles and there is a current object for VoxelFrame to
        // draw.
        Ok = CurVObj != nullptr && Triangles > 0;
    }

    // Draws one frame through the voxel renderer. Bit 0 of State asks for shadows: 0 is the plain
    // frame and 1 the shadowed one. The shaders are activated just when the state differs from the
    // current one, so repeated frames of the same kind do not pay for the switch.
    void VoxelFrame(int State) {
        if (VoxelSculptTool::ShadersState != State) {
            VoxelSculptTool::ActivateMCubes((State & 1) != 0, false);
        }
        // The viewer and world matrix are global to the renderer, so each frame sets them instead
        // of relying on what ran before.
        comms::cRender::SetViewer(&Gl.Viewer);
        comms::cRender::SetWorldMatrix(comms::cMat4::Identity);
        comms::cRender::Clear(true, true, comms::cColor(0.2f, 0.3f, 0.4f, 1), 1.0f);
        ::rsEnableZ(true); // as the room's frame routine sets it before the frame
        CurVObj->Render(false, false);
        glFinish();
    }

    // Draws the whole flat buffer with Program. S and UseShadow are set where the program has
    // them: the Depth program has neither, their locations come back as -1, and so its caller may
    // pass a null S. Lit uses S, so there it has to point to a matrix.
    void Draw(GLuint Program, const float *M, const float *S, bool UseShadow) {
        glUseProgram(Program);
        glUniformMatrix4fv(glGetUniformLocation(Program, "M"), 1, GL_FALSE, M);
        if (const GLint l = glGetUniformLocation(Program, "S"); l >= 0) {
            glUniformMatrix4fv(l, 1, GL_FALSE, S);
        }
        if (const GLint l = glGetUniformLocation(Program, "UseShadow"); l >= 0) {
            glUniform1f(l, UseShadow ? 1.0f : 0.0f);
        }
        glBindBuffer(GL_ARRAY_BUFFER, Buffer);
        glEnableVertexAttribArray(0);
        glEnableVertexAttribArray(1);
        // The stride of 24 bytes is two vectors of three floats, with the normal starting at byte
        // 12. These numbers must follow any change to the PositionNormal layout.
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 24, nullptr);
        glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, 24, reinterpret_cast<const void *>(12));
        glDrawArrays(GL_TRIANGLES, 0, GLsizei(Flat.size()));
        glDisableVertexAttribArray(1);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
    }

    // The floor: one lit draw of every triangle, with a depth-map pass first when Shadowed.
    void PlainFrame(bool Shadowed) {
        const comms::cMat4 &VP = Gl.Viewer.m_ViewProjection;
        // Scales first, then shifts z by one half. The outer balls' far edge at x = 142 lands at
        // about 0.44 and z = 42 at about 0.57, so the whole scene fits the light's clip volume.
        const comms::cMat4 Light = comms::cMat4::Scaling(1.0f / 320.0f, 1.0f / 320.0f, 1.0f / 640.0f) *
                                   comms::cMat4::Translation(0, 0, 0.5f);
        // The renderer's clip rectangle leaves the window's scissor on, which would cut the map
        // down to its 1024 x 768 corner.
        const GLboolean Scissor = glIsEnabled(GL_SCISSOR_TEST);
        glDisable(GL_SCISSOR_TEST);
        glEnable(GL_DEPTH_TEST);
        glEnable(GL_CULL_FACE);
        if (Shadowed) {
            // The depth pass comes first because the lit pass reads its map. Afterwards the
            // window's framebuffer and viewport have to return, or the lit draw would go into the
            // map at the map's size.
            glBindFramebuffer(GL_FRAMEBUFFER, Fbo);
            glViewport(0, 0, ShadowMapSide, ShadowMapSide);
            // Clearing to 1, the largest depth, keeps texels that no triangle covered from
            // darkening anything.
            glClearColor(1, 1, 1, 0);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            Draw(Depth, &Light.m[0][0], nullptr, false);
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
            glViewport(0, 0, W, H);
            glBindTexture(GL_TEXTURE_2D, Map);
        }
        glClearColor(0.2f, 0.3f, 0.4f, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        Draw(Lit, &VP.m[0][0], &Light.m[0][0], Shadowed);
        // Unbinds the map and the program so that the renderer's next frame does not start with
        // them bound.
        glBindTexture(GL_TEXTURE_2D, 0);
        glUseProgram(0);
        // The scissor test goes back on if it was on, since the renderer shares this context.
        if (Scissor) {
            glEnable(GL_SCISSOR_TEST);
        }
        glFinish();
    }
};

// The static is built on the first call and kept for later ones. Benchmarks call this before their
// timed loop, so building the balls is not measured, and the library's repeated calls of a
// benchmark reuse them.
Scene &Get() {
    static Scene s;
    return s;
}

void BM_VoxelFullFrame(benchmark::State &St) {
    Scene &s = Get();
    if (!s.Ok) {
        St.SkipWithError("no GL scene");
        return;
    }
    // Incremental is global, so the full frame asks for it to be off instead of trusting its
    // present value.
    VolumeObject::Incremental = false;
    for (auto _ : St) {
        s.VoxelFrame(0);
    }
    // This is the renderer's own count, while BM_PlainFullFrame reports the size of the flat
    // buffer. Comparing the two shows whether both rows draw a similar load.
    St.counters["triangles"] = NumRendTri;
}

void BM_PlainFullFrame(benchmark::State &St) {
    Scene &s = Get();
    if (!s.Ok) {
        St.SkipWithError("no GL scene");
        return;
    }
    for (auto _ : St) {
        s.PlainFrame(false);
    }
    St.counters["triangles"] = s.Triangles;
}

void BM_VoxelShadowedFrame(benchmark::State &St) {
    Scene &s = Get();
    if (!s.Ok) {
        St.SkipWithError("no GL scene");
        return;
    }
    VolumeObject::Incremental = false;
    for (auto _ : St) {
        s.VoxelFrame(1);
    }
}

void BM_PlainShadowedFrame(benchmark::State &St) {
    Scene &s = Get();
    if (!s.Ok) {
        St.SkipWithError("no GL scene");
        return;
    }
    for (auto _ : St) {
        s.PlainFrame(true);
    }
}

// A 64 x 64 dirty rectangle over the middle ball, redrawn into the kept image and composited.
void BM_VoxelIncrementalFrame(benchmark::State &St) {
    Scene &s = Get();
    if (!s.Ok) {
        St.SkipWithError("no GL scene");
        return;
    }
    // An ID of -1 means the kept image does not exist yet. It is created once and then reused when
    // the library calls this function again; 1024 x 1024 is enough for the 1024 x 768 window.
    if (VolumeObject::BackBufferTextureID == -1) {
        VolumeObject::BackBufferTextureID =
            comms::cRender::AddRenderTarget(1024, 1024, comms::cFormat::Rgba8, GetNearestSID(), false, 1);
        VolumeObject::BackBufferDepthID = comms::cRender::AddRenderDepth(VolumeObject::BackBufferTextureID);
    }
    VolumeObject::Incremental = true;
    VolumeObject::DirtRect = {0, 0, float(W), float(H)};
    s.VoxelFrame(0); // fresh group rectangles and a whole kept image
    for (auto _ : St) {
        // Both values are set before each frame, so every iteration starts from the same request
        // whatever the previous Render left in them. The rectangle spans 480 to 544 and 352 to
        // 416, centred on the window's middle at 512, 384, where the camera looks at the middle
        // ball.
        VolumeObject::Incremental = true;
        VolumeObject::DirtRect = {480, 352, 64, 64};
        s.VoxelFrame(0);
    }
    // Later benchmarks share this flag, so it is switched off again.
    VolumeObject::Incremental = false;
}

// The settings file every render writes goes to a temporary folder, not into the data folder.
struct TempWriteFolder {
    char Folder[32] = "/tmp/pelm_render_bench_XXXXXX";
    // Members are initialised in the order they are declared and before the constructor's body, so
    // Kept holds the old folder by the time the body redirects writing.
    comms::cStr Kept = comms::cIO::GetDefaultSourceWriteFolder();
    bool Ok = mkdtemp(Folder) != nullptr;
    TempWriteFolder() {
        if (Ok) {
            comms::cIO::SetDefaultSourceWriteFolder(Folder);
        }
    }
    ~TempWriteFolder() {
        // Restoring is done even when mkdtemp failed; the old folder is then simply set again. The
        // settings file is removed before rmdir, which needs an empty folder.
        comms::cIO::SetDefaultSourceWriteFolder(Kept.ToCharPtr());
        if (Ok) {
            std::remove((std::string(Folder) + "/rparam.xml").c_str());
            rmdir(Folder);
        }
    }
};

// One step of the offline renderer with shadows: the shadow pass, the frame into the step
// target, its accumulation and the average shown (the render room's per-frame step).
void BM_AccumulationStep(benchmark::State &St) {
    Scene &s = Get();
    if (!s.Ok) {
        St.SkipWithError("no GL scene");
        return;
    }
    VolumeObject::Incremental = false;
    RParam.WithoutShadow = false;
    // Declared before rendering starts and alive until the function returns, so settings written
    // in between go to the temporary folder.
    const TempWriteFolder Settings;
    // Resets once before the loop and not inside it, so iterations continue one accumulation and
    // the timing covers a step instead of a restart.
    AOR.Reset(true);
    for (auto _ : St) {
        comms::cRender::SetViewer(&s.Gl.Viewer);
        AOR.RenderFrames(1, true, true);
        glFinish();
    }
    St.counters["steps"] = AOR.StepCount;
    AOR.FreeTextures();
}

// The render room's interactive frame: the render tool's drawing with RealtimeRender, one
// shadowed accumulation step shown with the render area's outline, against the shadowed floor.
void BM_RenderRoomInteractiveFrame(benchmark::State &St) {
    Scene &s = Get();
    if (!s.Ok) {
        St.SkipWithError("no GL scene");
        return;
    }
    VolumeObject::Incremental = false;
    RParam.WithoutShadow = false;
    // DrawMesh reads these globals rather than taking arguments. RealtimeRender and ViewSize are
    // put back after the loop so that the interactive mode does not carry over to other rows.
    RParam.RealtimeRender = true;
    RParam.ViewSize = 1;
    RParam.ViewSizeX = 640;
    RParam.ViewSizeY = 480;
    const TempWriteFolder Settings;
    AOR.Reset(true);
    RenderH1 = RenderH2 = 0;
    for (auto _ : St) {
        comms::cRender::SetViewer(&s.Gl.Viewer);
        m_RenderTool.DrawMesh();
        glFinish();
    }
    St.counters["steps"] = AOR.StepCount;
    RParam.RealtimeRender = false;
    RParam.ViewSize = 0;
    AOR.FreeTextures();
}

// Shared by the still and the Cycles row, so that size, step count and camera distance change
// together and the two stay comparable.
constexpr int StillW = 640, StillH = 480, StillSteps = 100;
constexpr float StillDistance = 420;

// A whole 100-step still at 640 x 480 of the same balls, written as a PNG.
void BM_Still100Steps(benchmark::State &St) {
    Scene &s = Get();
    if (!s.Ok) {
        St.SkipWithError("no GL scene");
        return;
    }
    char Folder[] = "/tmp/pelm_still_bench_XXXXXX";
    if (mkdtemp(Folder) == nullptr) {
        St.SkipWithError("no temporary folder");
        return;
    }
    const std::string Png = std::string(Folder) + "/still.png";
    const TempWriteFolder Settings;
    // The viewport and the projection both have to change to 640 x 480. They belong to the shared
    // scene, so the end of the function sets both back to the window's size.
    InitVP = {0, 0, float(StillW), float(StillH)};
    s.Gl.Viewer.SetLookAtViewProjection({0, 0, StillDistance}, {0, 0, 0}, 60, comms::cRect(0, 0, StillW, StillH), 1,
                                        2000);
    RParam.RenderFramesSeq = true;
    RParam.NumFinalFrames = 1;
    RParam.MaxRenederSteps = StillSteps;
    RParam.RenderSize = 0;
    RParam.ViewSize = 1;
    RParam.ViewSizeX = StillW;
    RParam.ViewSizeY = StillH;
    RParam.WithoutShadow = false;
    RParam.RenderResult.Assign(Png.c_str());
    // Drops textures left by rows that ran before, so the still does not begin with targets made
    // for another view.
    AOR.FreeTextures();
    for (auto _ : St) {
        comms::cRender::SetViewer(&s.Gl.Viewer);
        // Each iteration renders the whole still and uses the same output path, so one PNG is left
        // to delete.
        AOR.RenderFrames(0, false, true);
        glFinish();
    }
    AOR.FreeTextures();
    // The path is cleared because the folder it points into is about to be deleted.
    RParam.RenderResult.Assign("");
    std::remove(Png.c_str());
    rmdir(Folder);
    InitVP = {0, 0, float(W), float(H)};
    s.Gl.Viewer.SetLookAtViewProjection({0, 0, 420}, {0, 0, 0}, 60, comms::cRect(0, 0, W, H), 1, 2000);
}

// The same triangles rendered by Blender's Cycles on the processor with ambient occlusion at
// 100 samples, timed inside Blender's script; skipped where Blender is not installed.
void BM_BlenderCyclesStill(benchmark::State &St) {
    Scene &s = Get();
    if (!s.Ok) {
        St.SkipWithError("no GL scene");
        return;
    }
    char Folder[] = "/tmp/pelm_cycles_bench_XXXXXX";
    if (mkdtemp(Folder) == nullptr) {
        St.SkipWithError("no temporary folder");
        return;
    }
    const std::string Dir = Folder, Obj = Dir + "/balls.obj", Report = Dir + "/report.txt";
    {
        std::ofstream f(Obj);
        f.imbue(std::locale::classic());
        // Flat has no shared vertices, so faces are consecutive triples. OBJ counts from 1, which
        // makes the first face 1 2 3 and the second 4 5 6.
        for (const auto &v : s.Flat) {
            f << "v " << v.Pos.x << ' ' << v.Pos.y << ' ' << v.Pos.z << '\n';
        }
        for (size_t i = 0; i + 2 < s.Flat.size(); i += 3) {
            f << "f " << i + 1 << ' ' << i + 2 << ' ' << i + 3 << '\n';
        }
    }
    const std::string Script = std::string(PELM_SOURCE_DATA_DIR) + "/../tests/data/MC/cycles_ao_still.py";
    for (auto _ : St) {
        // Blender leaves everything after the double dash to the script, so the order of those
        // arguments is a contract with it. The python-exit-code option makes an error raised in
        // the script show in Blender's exit code.
        if (!benchsupport::RunQuiet({"blender", "--background", "-noaudio", "--factory-startup", "--python-exit-code", "1", "--python",
                    Script, "--", Obj, std::to_string(StillW), std::to_string(StillH), std::to_string(StillSteps),
                    std::to_string(StillDistance), Report})) {
            St.SkipWithError("Blender did not run");
            break;
        }
        double Seconds = 0;
        FILE *f = std::fopen(Report.c_str(), "r");
        if (f == nullptr || std::fscanf(f, "seconds %lf", &Seconds) != 1) {
            if (f != nullptr) {
                std::fclose(f);
            }
            St.SkipWithError("no report from Blender");
            break;
        }
        std::fclose(f);
        // UseManualTime takes the time from here, so starting Blender counts only as far as the
        // script includes it in its seconds.
        St.SetIterationTime(Seconds);
    }
    std::remove(Obj.c_str());
    std::remove(Report.c_str());
    rmdir(Folder);
}

} // namespace

BENCHMARK(BM_VoxelFullFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainFullFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VoxelShadowedFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainShadowedFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VoxelIncrementalFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AccumulationStep)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RenderRoomInteractiveFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
// The count is fixed at 3 because one iteration is already 100 render steps; otherwise the library
// would choose the number itself.
BENCHMARK(BM_Still100Steps)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_BlenderCyclesStill)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
// Defines main, so a program may contain this line just once.
BENCHMARK_MAIN();
