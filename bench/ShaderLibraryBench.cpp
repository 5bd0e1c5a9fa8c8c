// Building the shader catalogue of 50 library shaders (and the default one) whose previews are up to date (folder
// listing, file times and the small previews loaded as textures) against reading the same 50
// small previews with the image codec alone. Textures are shared by file name, so each
// catalogue pass frees its textures first and really reads the files again. And one preview
// rendered again against a plain SDL and libepoxy program drawing the same sphere through the
// same shader files into two targets of the same size, reading the colour one back.
#include "bench/BenchSupport.h"

#include "app/MC/render/ShaderLibrary.h"
#include "app/render/IRenderSystem.h"
#include "comms/core/cIO.h"
#include "comms/image/cImage.h"
#include "comms/image/cImageCodecs.h"
#include "comms/image/cImageIO.h"
#include "comms/render/cViewer.h"

#include <SDL.h>
#include <epoxy/gl.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// How many Bench folders the constructor of Library writes. The shipped Default folder is copied
// in beside them, so a full catalogue holds Shaders + 1 entries, 51 here, and BM_CatalogueUpToDate
// stops with an error on any other count.
constexpr int Shaders = 50;

// The data folder the catalogue benchmarks read, built once with its GL context. Ok becomes true
// only on the constructor's last line, so every early return leaves it false and the benchmarks
// skip themselves. The destructor removes the folder with all that was written into it.
struct Library {
    benchsupport::HeadlessGL Gl;
    std::string Root;
    std::vector<std::string> Previews;
    SDL_GLContext Context = nullptr;
    bool Ok = false;
    Library() {
        // In the working folder, not /tmp: a missing file's lookup matches letter case from the
        // root down, and a shared /tmp of thousands of names that change every second is listed
        // again at each lookup, which no data folder of the program meets.
        std::string Folder = (fs::current_path() / "pelm_shader_library_bench_XXXXXX").string();
        // mkdtemp replaces the six X characters in place, so Folder holds the real name only after
        // this call; Root is taken from it afterwards.
        if (mkdtemp(Folder.data()) == nullptr) {
            return;
        }
        Root = Folder;
        if (!Gl.Start(Root.c_str(), 64, 64, false)) {
            return;
        }
        // Kept because ThePlain() makes a second context current on the same thread; each
        // benchmark that draws on the library's side switches back to this one before its loop.
        Context = SDL_GL_GetCurrentContext();
        comms::RegisterImageCodecs();
        comms::cImage Image;
        Image.Create(comms::cFormat::Rgba8, 64, 64, 1, 1);
        // 64 x 64 texels of 4 bytes give 16,384 bytes, alpha included. The pattern depends on the
        // index alone, so each run writes the same image, and all 50 previews share it.
        for (int i = 0; i < 64 * 64 * 4; i++) {
            Image.Pixels[i] = (unsigned char)(benchsupport::Mix(uint32_t(i)) & 0xFF);
        }
        // The shipped preview object, depth program and default library shader.
        std::error_code e;
        const std::string Shipped = PELM_DATA_OUTPUT_DIR;
        // The folders have to exist before the copies below, as copy_file does not create the
        // parents of its target.
        fs::create_directories(Root + "/ToolsPresets");
        fs::create_directories(Root + "/Shaders/Custom");
        fs::copy_file(Shipped + "/ToolsPresets/PreviewObject.obj", Root + "/ToolsPresets/PreviewObject.obj", e);
        fs::copy_file(Shipped + "/Shaders/mcubes_rt.glsl", Root + "/Shaders/mcubes_rt.glsl", e);
        fs::copy(Shipped + "/Shaders/Custom/Default", Root + "/Shaders/Custom/Default", fs::copy_options::recursive, e);
        // The shader files are dated an hour back and the previews are saved afterwards with the
        // present time. The gap keeps every preview newer than its shader even where file times
        // are coarse; with equal or reversed times the catalogue could take a preview as out of
        // date and render it.
        const auto Old = fs::file_time_type::clock::now() - std::chrono::hours(1);
        for (int i = 0; i < Shaders; i++) {
            const std::string Dir = Root + "/Shaders/Custom/Bench" + std::to_string(i);
            fs::create_directories(Dir);
            FILE *f = fopen((Dir + "/mcubes.glsl").c_str(), "w");
            if (f == nullptr) {
                return;
            }
            fputs("// not compiled: the preview is newer\n", f);
            fclose(f);
            // Set after fclose, since a later write or flush would bring the file's time back to
            // the present.
            fs::last_write_time(Dir + "/mcubes.glsl", Old);
            Previews.push_back(Dir + "/mcubes_64.tga");
            if (!comms::SaveImage(Previews.back().c_str(), Image)) {
                return;
            }
        }
        Ok = true;
    }
    ~Library() {
        std::error_code e;
        // The overload with an error code does not throw on a file system error, which a
        // destructor must not let out.
        fs::remove_all(Root, e);
    }
};

// Built at the first call and shared by all benchmarks. That call stands before the timed loops,
// so neither starting GL nor writing the folder is measured, and repeated runs of a benchmark
// reuse the same folder.
Library &Lib() {
    static Library L;
    return L;
}

void BM_CatalogueUpToDate(benchmark::State &State) {
    if (!Lib().Ok) {
        State.SkipWithError("no GL context or library folder");
        return;
    }
    // The current context belongs to the thread, not to the benchmark, so it is set here rather
    // than assumed from whatever ran before.
    SDL_GL_MakeCurrent(Lib().Gl.Handle, Lib().Context);
    for (auto _ : State) {
        // Deleting the textures is inside the timed loop, so the result includes their release.
        // The list is the one left by the previous rebuild.
        for (int i = 0; i < ShPrevList.Count(); i++) {
            IRS->DeleteTexture(ShPrevList[i]->PreviewTexture);
        }
        ReGenerateShadersPreviews();
        // A short catalogue would have loaded fewer previews and looked faster than it is, so the
        // count is checked on every pass.
        if (ShPrevList.Count() != Shaders + 1) {
            State.SkipWithError("catalogue incomplete");
            return;
        }
        benchmark::DoNotOptimize(ShPrevList[0]->PreviewTexture);
    }
}
BENCHMARK(BM_CatalogueUpToDate)->Unit(benchmark::kMillisecond);

void BM_CodecReadsThePreviews(benchmark::State &State) {
    if (!Lib().Ok) {
        State.SkipWithError("no GL context or library folder");
        return;
    }
    SDL_GL_MakeCurrent(Lib().Gl.Handle, Lib().Context);
    for (auto _ : State) {
        for (const std::string &p : Lib().Previews) {
            // Declared inside the loop so that each file is decoded into a fresh image; its
            // construction and destruction count towards the time.
            comms::cImage Image;
            if (!comms::cIO::LoadImage(p.c_str(), &Image)) {
                State.SkipWithError("preview did not load");
                return;
            }
            benchmark::DoNotOptimize(Image.Pixels);
        }
    }
}
BENCHMARK(BM_CodecReadsThePreviews)->Unit(benchmark::kMillisecond);

// One preview rendered again (depth and colour pass at 512 x 512, read back, reduced, both
// images written) with the shipped default library shader.
void BM_RenderOnePreview(benchmark::State &State) {
    if (!Lib().Ok) {
        State.SkipWithError("no GL context or library folder");
        return;
    }
    SDL_GL_MakeCurrent(Lib().Gl.Handle, Lib().Context);
    for (auto _ : State) {
        // The name has no extension and matches Shaders/Custom/Default/mcubes.glsl, which the
        // constructor of Library copied into its folder. A null result ends the benchmark with an
        // error instead of timing a render that failed.
        if (GenerateShaderPreview("Custom/Default/mcubes", true) == nullptr) {
            State.SkipWithError("the preview was not rendered");
            return;
        }
    }
}
BENCHMARK(BM_RenderOnePreview)->Unit(benchmark::kMillisecond);

// The catalogue's share that is texture uploads alone: the same files made textures afresh.
void BM_TexturesOfThePreviews(benchmark::State &State) {
    if (!Lib().Ok) {
        State.SkipWithError("no GL context or library folder");
        return;
    }
    SDL_GL_MakeCurrent(Lib().Gl.Handle, Lib().Context);
    for (auto _ : State) {
        for (const std::string &p : Lib().Previews) {
            const int t = IRS->GetTextureID(p.c_str(), false);
            benchmark::DoNotOptimize(t);
            // Released straight after use, so the time covers the release of each texture as well
            // as its making.
            IRS->DeleteTexture(t);
        }
    }
}
BENCHMARK(BM_TexturesOfThePreviews)->Unit(benchmark::kMillisecond);


// ---- the plain program: the same sphere through the same two shader files into two 512 x 512
// targets sharing one depth buffer, the colour one read back.

std::string ReadText(const std::string &Path) {
    std::ifstream f(Path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// A shader file's two stages (each after its marker line), "Pos" at 0 and "Normal" at 1; 0 on failure.
GLuint Program(const std::string &Path) {
    const std::string Text = ReadText(Path);
    const size_t Vs = Text.find("// Vertex shader"), Fs = Text.find("// Fragment shader");
    // Both markers must be present with the vertex one first, because the vertex stage is cut out
    // as the text between them.
    if (Vs == std::string::npos || Fs == std::string::npos || Fs < Vs) {
        return 0;
    }
    // Each stage starts on the line after its marker. The vertex stage runs up to the fragment
    // marker and the fragment stage to the end of the file.
    const size_t v = Text.find('\n', Vs) + 1, f = Text.find('\n', Fs) + 1;
    const std::string Stages[2] = {Text.substr(v, Fs - v), Text.substr(f)};
    const GLuint p = glCreateProgram();
    for (int k = 0; k < 2; k++) {
        const GLuint s = glCreateShader(k == 0 ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER);
        const char *Src = Stages[k].c_str();
        glShaderSource(s, 1, &Src, nullptr);
        glCompileShader(s);
        GLint Ok = 0;
        glGetShaderiv(s, GL_COMPILE_STATUS, &Ok);
        if (Ok == 0) {
            return 0;
        }
        glAttachShader(p, s);
    }
    // Attribute locations take effect only at the next link, so both are bound before
    // glLinkProgram. They must agree with the attribute indices 0 and 1 that BM_PlainPreview sets
    // up.
    glBindAttribLocation(p, 0, "Pos");
    glBindAttribLocation(p, 1, "Normal");
    glLinkProgram(p);
    GLint Linked = 0;
    glGetProgramiv(p, GL_LINK_STATUS, &Linked);
    return Linked != 0 ? p : 0;
}

// Everything the plain program needs, made once in its own window and context. As in Library, Ok
// is set last, so a failed step leaves it false. Only objects that stay the same from frame to
// frame are made here; attribute pointers, texture units and uniforms are set by BM_PlainPreview.
struct Plain {
    static constexpr int Side = 512;
    SDL_Window *Window = nullptr;
    SDL_GLContext Context = nullptr;
    // Depth and Colour are linked programs, not textures. Index 0 of Targets and Fbos belongs to
    // the depth program's pass and index 1 to the colour pass, and both framebuffers use the one
    // DepthBuffer.
    GLuint Depth = 0, Colour = 0, Buffer = 0, Indices = 0, Targets[2] = {}, Fbos[2] = {}, DepthBuffer = 0;
    GLuint Samplers[8] = {};
    // The number of indices, three for each triangle, as glDrawElements expects.
    GLsizei Count = 0;
    float WorldViewProjection[16] = {};
    std::vector<unsigned char> Pixels = std::vector<unsigned char>(size_t(Side) * Side * 4);
    bool Ok = false;
    Plain() {
        // Asking for Lib() first also makes its constructor run before this one, and that is where
        // the image codecs are registered before the sampler files are loaded below.
        if (!Lib().Ok) {
            return;
        }
        // The window stays hidden and only provides a context. Its 64 x 64 size does not matter,
        // as all drawing goes to the 512 x 512 framebuffers.
        Window = SDL_CreateWindow("plain", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        Context = Window != nullptr ? SDL_GL_CreateContext(Window) : nullptr;
        if (Context == nullptr) {
            return;
        }
        SDL_GL_MakeCurrent(Window, Context);
        const std::string Shaders = std::string(PELM_DATA_OUTPUT_DIR) + "/Shaders/";
        Depth = Program(Shaders + "mcubes_rt.glsl");
        Colour = Program(Shaders + "Custom/Default/mcubes.glsl");
        // The preview sphere: positions and faces; the normals point inward, as the voxel
        // meshes' density gradient does.
        std::vector<float> Vertices;
        std::vector<uint16_t> Faces;
        std::istringstream Obj(ReadText(std::string(PELM_DATA_OUTPUT_DIR) + "/ToolsPresets/PreviewObject.obj"));
        for (std::string Line; std::getline(Obj, Line);) {
            std::istringstream l(Line);
            std::string Tag;
            l >> Tag;
            if (Tag == "v") {
                float x = 0, y = 0, z = 0;
                l >> x >> y >> z;
                const float n = std::sqrt(x * x + y * y + z * z);
                // Position and normal are interleaved, six floats to a vertex. The vertex (0, 3,
                // 4) has length 5 and gets the normal (0, -0.6, -0.8); a vertex at the origin gets
                // a zero normal instead of a division by zero.
                Vertices.insert(Vertices.end(), {x, y, z, n > 0 ? -x / n : 0, n > 0 ? -y / n : 0, n > 0 ? -z / n : 0});
            } else if (Tag == "f") {
                // Reads three plain numbers, so the face lines must hold bare vertex indices of
                // triangles. OBJ counts vertices from 1 and GL from 0, hence the i - 1. The 16-bit
                // type has to match GL_UNSIGNED_SHORT in Draw.
                for (int k = 0; k < 3; k++) {
                    int i = 0;
                    l >> i;
                    Faces.push_back(uint16_t(i - 1));
                }
            }
        }
        if (Depth == 0 || Colour == 0 || Faces.empty()) {
            return;
        }
        Count = GLsizei(Faces.size());
        glGenBuffers(1, &Buffer);
        glBindBuffer(GL_ARRAY_BUFFER, Buffer);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(Vertices.size() * 4), Vertices.data(), GL_STATIC_DRAW);
        glGenBuffers(1, &Indices);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, Indices);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(Faces.size() * 2), Faces.data(), GL_STATIC_DRAW);
        glGenRenderbuffers(1, &DepthBuffer);
        glBindRenderbuffer(GL_RENDERBUFFER, DepthBuffer);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, Side, Side);
        glGenTextures(2, Targets);
        glGenFramebuffers(2, Fbos);
        for (int k = 0; k < 2; k++) {
            glBindTexture(GL_TEXTURE_2D, Targets[k]);
            // The default minifying filter wants mipmaps, and these targets have a single level.
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, Side, Side, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
            glBindFramebuffer(GL_FRAMEBUFFER, Fbos[k]);
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, Targets[k], 0);
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, DepthBuffer);
            if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
                return;
            }
        }
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        // The eight default samplers, decoded once.
        glGenTextures(8, Samplers);
        for (int k = 0; k < 8; k++) {
            comms::cImage Image;
            const std::string File = Shaders + "CustomSampler" + std::to_string(k + 1) + ".dds";
            // Converted to Rgba8 so that the pixels match the GL_RGBA and GL_UNSIGNED_BYTE upload
            // below, whatever format the file decodes to.
            if (!comms::cIO::LoadImage(File.c_str(), &Image) || !Image.ToFormat(comms::cFormat::Rgba8)) {
                return;
            }
            glBindTexture(GL_TEXTURE_2D, Samplers[k]);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, Image.Width, Image.Height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                         Image.Pixels);
            // Must follow the upload of level 0, from which the smaller levels are made; the
            // mipmap filter chosen above needs them.
            glGenerateMipmap(GL_TEXTURE_2D);
        }
        // The preview camera.
        comms::cViewer V;
        // The eye position is repeated as g_LocalViewPos in BM_PlainPreview, so the two have to
        // change together.
        V.SetLookAtViewProjection(comms::cVec3(-550.0f, 550.0f / 3.0f, 0.0f), comms::cVec3::Zero, 10.0f,
                                  comms::cRect(0, 0, Side, Side), 0.1f, 2000.0f);
        for (int i = 0; i < 16; i++) {
            // Flattened row by row: i = 6 takes m[1][2]. Draw uploads the array with GL_FALSE, so
            // GL reads each of these rows as a column.
            WorldViewProjection[i] = V.m_ViewProjection.m[i / 4][i % 4];
        }
        Ok = true;
    }
};

Plain &ThePlain() {
    static Plain p;
    return p;
}

// Relies on the caller for the framebuffer, the vertex attributes and the bound index buffer; the
// null pointer is an offset of 0 into that buffer. glUseProgram comes first because glUniform
// calls act on the program in use.
void Draw(const Plain &p, GLuint Program) {
    glUseProgram(Program);
    glUniformMatrix4fv(glGetUniformLocation(Program, "g_WorldViewProjectionMatrix"), 1, GL_FALSE,
                       p.WorldViewProjection);
    glDrawElements(GL_TRIANGLES, p.Count, GL_UNSIGNED_SHORT, nullptr);
}

void BM_PlainPreview(benchmark::State &State) {
    Plain &p = ThePlain();
    if (!p.Ok) {
        State.SkipWithError("the plain program did not start");
        return;
    }
    SDL_GL_MakeCurrent(p.Window, p.Context);
    glBindBuffer(GL_ARRAY_BUFFER, p.Buffer);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, p.Indices);
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(1);
    // A vertex takes 24 bytes, with the position in the first 12 and the normal in the next 12.
    // Each call records the buffer bound to GL_ARRAY_BUFFER at that moment, so p.Buffer is bound
    // beforehand.
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 24, nullptr);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, 24, reinterpret_cast<void *>(12));
    glViewport(0, 0, Plain::Side, Plain::Side);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    for (int k = 0; k < 8; k++) {
        glActiveTexture(GLenum(GL_TEXTURE0 + k));
        glBindTexture(GL_TEXTURE_2D, p.Samplers[k]);
    }
    glUseProgram(p.Colour);
    for (int k = 0; k < 8; k++) {
        // Sampler uniforms hold the number of a texture unit, not a texture name: CustomSampler1
        // reads unit 0 and CustomSampler8 unit 7. The values stay with the program, so setting
        // them once before the loop is enough.
        glUniform1i(glGetUniformLocation(p.Colour, ("CustomSampler" + std::to_string(k + 1)).c_str()), k);
    }
    for (auto _ : State) {
        glBindFramebuffer(GL_FRAMEBUFFER, p.Fbos[0]);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        Draw(p, p.Depth);
        glBindFramebuffer(GL_FRAMEBUFFER, p.Fbos[1]);
        // Clears the shared depth buffer again, so the colour pass does its own depth test and
        // does not depend on what the first pass left. The clear colour is still the transparent
        // black set above.
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glUseProgram(p.Colour);
        glUniform3f(glGetUniformLocation(p.Colour, "LDir"), -0.40768138f, -0.40768138f, 0.81536275f);
        glUniform4f(glGetUniformLocation(p.Colour, "LightColor"), 1, 1, 1, 1);
        glUniform3f(glGetUniformLocation(p.Colour, "g_LocalViewPos"), -550.0f, 550.0f / 3.0f, 0.0f);
        glUniform4f(glGetUniformLocation(p.Colour, "SurfaceTint"), 0.72f, 0.74f, 0.75f, 1.0f);
        glUniform1f(glGetUniformLocation(p.Colour, "Gloss"), 0.3f);
        glUniform1f(glGetUniformLocation(p.Colour, "UseDetail"), 1.0f);
        glUniform1f(glGetUniformLocation(p.Colour, "DetailScale"), 2.0f);
        glUniform1f(glGetUniformLocation(p.Colour, "DetailAmount"), 0.4f);
        Draw(p, p.Colour);
        // Reads from Fbos[1], still bound from the colour pass. The call returns only when the
        // pixels are in memory, so each iteration waits for its drawing to finish.
        glReadPixels(0, 0, Plain::Side, Plain::Side, GL_RGBA, GL_UNSIGNED_BYTE, p.Pixels.data());
        benchmark::DoNotOptimize(p.Pixels.data());
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // The sphere covers the middle of the target.
    const size_t Middle = (size_t(Plain::Side) / 2 * Plain::Side + Plain::Side / 2) * 4;
    // The target was cleared to alpha 0, so a zero there means no fragment with alpha reached the
    // centre. For Side 512 the middle pixel starts at byte (256 * 512 + 256) * 4 = 525,312, and
    // its alpha is three bytes on.
    if (p.Pixels[Middle + 3] == 0) {
        State.SkipWithError("the plain program drew nothing");
    }
    // Hands the thread back to the library's context, so code that runs next does not issue its GL
    // calls in the plain program's one.
    SDL_GL_MakeCurrent(Lib().Gl.Handle, Lib().Context);
}
BENCHMARK(BM_PlainPreview)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
