// One frame's voxel render list and shader setup: the visible walk of a 10,000-layer tree
// (1,000 objects, each with nine instance layers and a hidden-voxel companion), each entry's
// matrix times the view-projection, and Activate of the 1,000 objects' default shader bindings
// through the render facade; against a flat std::vector of the same entries with the same
// matrix products, and the same program with every active uniform and sampler set directly
// through libepoxy. Runs headless with SDL_VIDEODRIVER=offscreen.
#include "app/MC/voxel/VORenderQueue.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/voxel/VolumeStore.h"
#include "app/MC/voxel/VoxShaderParams.h"
#include "app/MC/voxel/VoxToolSettings.h"
#include "app/MC/voxel/VoxTree.h"
#include "app/render/IRenderSystem.h"
#include "bench/BenchSupport.h"
#include "comms/image/cImageCodecs.h"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <new>
#include <vector>

namespace {

// One owning layer plus nine instance layers per object gives 1000 * (9 + 1) = 10,000 entries; the
// scene's constructor refuses the scene if its walk lists any other number.
constexpr int Objects = 1000, InstancesEach = 9;

// Built once and shared by both benchmarks. Each early return in the constructor leaves Ok false,
// so a benchmark must test Ok before it touches Program or Shown. Gl is declared first and is
// therefore destroyed last, after the other members.
struct Scene {
    benchsupport::HeadlessGL Gl;
    std::vector<VolumeObject *> Shown;
    std::vector<comms::cMat4> Flat;
    comms::cMat4 VP = comms::cMat4::Translation(0, 0, -5);
    GLuint Program = 0;
    bool Ok = false;

    Scene() {
        if (!Gl.Start(PELM_SOURCE_DATA_DIR)) {
            return;
        }
        comms::RegisterImageCodecs(); // the shaders' custom textures
        VoxToolSettings::ShadersState = 0; // the plain lit variant
        for (int i = 0; i < Objects; i++) {
            VolumeObject *o = new (std::nothrow) VolumeObject;
            VolumeObject *Hidden = new (std::nothrow) VolumeObject;
            VoxTreeBranch *b = new (std::nothrow) VoxTreeBranch;
            if (o == nullptr || Hidden == nullptr || b == nullptr) {
                return;
            }
            o->SetTransform(comms::cMat4::Translation(float(i), 0, 0));
            o->HiddenObject = Hidden;
            // The object and its companion both go into VTree, but only the object gets a branch;
            // the companion is reached through HiddenObject alone.
            VTree.Add(o);
            VTree.Add(Hidden);
            b->Vob = o;
            b->Tr = o->Transform;
            b->InvTr = o->InvTransform;
            b->Level = 1;
            // The branch is linked by hand, so both directions have to be set: ParentBranch here
            // and the parent's ChildObjects below.
            b->ParentBranch = &RootVTree;
            RootVTree.ChildObjects.Add(b);
            for (int k = 0; k < InstancesEach; k++) {
                VoxTreeBranch *c = new (std::nothrow) VoxTreeBranch;
                if (c == nullptr) {
                    return;
                }
                c->Vob = o;
                c->Instance = true;
                // Instance k of object i stands at (i, k + 1, 0): object 3 is at (3, 0, 0) and its
                // instances run from (3, 1, 0) to (3, 9, 0), so no two entries share a matrix.
                c->Tr = comms::cMat4::Translation(float(i), float(k + 1), 0);
                comms::cMat4::Invert(c->Tr, &c->InvTr);
                c->Level = 2;
                c->ParentBranch = b;
                b->ChildObjects.Add(c);
            }
            o->Shader.AssignShader("mcubes");
            Shown.push_back(o);
        }
        DynArray<VORenderQueue> L;
        // The flat copy is taken from the tree's own walk, so both sides multiply the same
        // matrices in the same order.
        RootVTree.ProcessNode(L, true, false);
        for (int i = 0; i < L.Count(); i++) {
            Flat.push_back(L[i].Transform);
        }
        // A ShaderID of -1 means no shader was assigned. The size test catches a walk that leaves
        // layers out or lists extra ones.
        if (Shown[0]->Shader.ShaderID == -1 || Flat.size() != size_t(Objects * (InstancesEach + 1))) {
            return;
        }
        // The facade's shader ID is not used as a GL program name. The shader is made current once
        // and GL is asked which program that is; 0 means none, and Ok stays false.
        IRS->SetShader(Shown[0]->Shader.ShaderID);
        GLint p = 0;
        glGetIntegerv(GL_CURRENT_PROGRAM, &p);
        Program = GLuint(p);
        Ok = Program != 0;
    }
};

Scene &TheScene() {
    // The scene is built on the first call, which comes before a benchmark's timed loop, so its
    // cost is not measured.
    static Scene s;
    return s;
}

void BM_VoxelFrameList_Ours(benchmark::State &State) {
    Scene &s = TheScene();
    if (!s.Ok) {
        State.SkipWithError("no OpenGL context, or the scene did not build");
        return;
    }
    DynArray<VORenderQueue> L;
    float Sum = 0;
    for (auto _ : State) {
        // The list outlives the iteration, so it is emptied first; the entry count read after the
        // loop is then that of one frame.
        L.Clear();
        RootVTree.ProcessNode(L, true, false);
        for (int i = 0; i < L.Count(); i++) {
            // One element of each product goes into a sum that is handed to DoNotOptimize, which
            // keeps the compiler from dropping the multiplications.
            Sum += (L[i].Transform * s.VP).m[3][0];
        }
        for (VolumeObject *o : s.Shown) {
            o->Shader.Activate();
        }
        // Waits until GL has completed the frame's commands, so that the time covers their
        // execution and not just their queueing. The other benchmark ends its frame the same way.
        glFinish();
    }
    benchmark::DoNotOptimize(Sum);
    State.counters["entries"] = double(L.Count());
    // An item is one list entry, so the reported rate is layers per second, not frames.
    State.SetItemsProcessed(State.iterations() * L.Count());
}
BENCHMARK(BM_VoxelFrameList_Ours)->Unit(benchmark::kMillisecond);

void BM_VoxelFrameList_FlatDirectGL(benchmark::State &State) {
    Scene &s = TheScene();
    if (!s.Ok) {
        State.SkipWithError("no OpenGL context, or the scene did not build");
        return;
    }
    // Every active uniform of the program, looked up once as a renderer with cached locations
    // would, and set once per object by its type; samplers get a texture unit each.
    struct Uniform {
        GLint Location;
        GLenum Type;
    };
    std::vector<Uniform> Uniforms;
    GLint Count = 0;
    glGetProgramiv(s.Program, GL_ACTIVE_UNIFORMS, &Count);
    for (GLint i = 0; i < Count; i++) {
        char Name[256];
        GLint Size = 0;
        GLenum Type = 0;
        glGetActiveUniform(s.Program, GLuint(i), sizeof Name, nullptr, &Size, &Type, Name);
        const GLint Location = glGetUniformLocation(s.Program, Name);
        // Uniforms without a location, such as members of uniform blocks, report -1 and cannot be
        // set through glUniform calls.
        if (Location >= 0) {
            Uniforms.push_back({Location, Type});
        }
    }
    GLuint Texture = 0;
    glGenTextures(1, &Texture);
    float Sum = 0;
    const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    for (auto _ : State) {
        for (const comms::cMat4 &M : s.Flat) {
            Sum += (M * s.VP).m[3][0];
        }
        for (size_t o = 0; o < s.Shown.size(); o++) {
            glUseProgram(s.Program);
            // Units restart at 0 for each object and advance only on a sampler, so three samplers
            // get units 0, 1 and 2 every time. The one texture is bound to each of them.
            GLint Unit = 0;
            for (const Uniform &u : Uniforms) {
                switch (u.Type) {
                case GL_FLOAT:
                    glUniform1f(u.Location, 0.5f);
                    break;
                case GL_FLOAT_VEC3:
                    glUniform3f(u.Location, 0.5f, 0.5f, 0.5f);
                    break;
                case GL_FLOAT_VEC4:
                    glUniform4f(u.Location, 0.5f, 0.5f, 0.5f, 1.0f);
                    break;
                case GL_FLOAT_MAT4:
                    glUniformMatrix4fv(u.Location, 1, GL_FALSE, m);
                    break;
                case GL_SAMPLER_2D:
                    glActiveTexture(GLenum(GL_TEXTURE0 + Unit));
                    glBindTexture(GL_TEXTURE_2D, Texture);
                    glUniform1i(u.Location, Unit++);
                    break;
                default:
                    break;
                }
            }
        }
        glFinish();
    }
    glDeleteTextures(1, &Texture);
    benchmark::DoNotOptimize(Sum);
    State.counters["entries"] = double(s.Flat.size());
    State.counters["uniforms"] = double(Uniforms.size());
    State.SetItemsProcessed(State.iterations() * int64_t(s.Flat.size()));
}
BENCHMARK(BM_VoxelFrameList_FlatDirectGL)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
