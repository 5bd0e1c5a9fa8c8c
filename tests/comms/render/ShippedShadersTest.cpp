// Every shader file shipped in data/Shaders compiles, stage by stage, as the program feeds
// it to the driver (shading language 1.10: prelude, defines, line directive, stage text),
// checked by the reference compiler with each defines set the program requests.
#include "comms/core/cIO.h"
#include "comms/core/cStr.h"
#include "comms/render/cRenderGL.h"
#include "tests/comms/render/RecordingStub.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>

namespace fs = std::filesystem;

namespace {

// Shader name -> the defines texts the program requests it with.
const std::map<std::string, std::vector<std::string>> Requested = {
    {"LinesPointsUI", {""}},
    {"SolidUI", {""}},
    {"DitherUI", {""}},
    {"Colored", {""}},
    {"Textured", {""}},
    {"ColoredTextured", {""}},
    {"TexturedUI",
     {"#define SRC_1D\n", "#define SRC_1D\n#define OVERRIDE_ALPHA\n", "#define SRC_3D\n",
      "#define SRC_3D\n#define OVERRIDE_ALPHA\n", "#define SRC_3D\n#define OVERRIDE_ALPHA\n#define ALPHA_CHANNEL_AS_COLOR\n",
      "#define SRC_CUBE\n", "#define SRC_CUBE\n#define OVERRIDE_ALPHA\n\n", "#define SRC_2D\n",
      "#define SRC_2D\n#define ALPHA_CHANNEL_AS_COLOR\n", "#define SRC_2D\n#define OVERRIDE_ALPHA\n",
      "#define SRC_2D\n#define OVERRIDE_ALPHA\n#define ALPHA_CHANNEL_AS_COLOR\n"}},
    {"IconUI", {""}},
    {"RadialGradientUI", {"#define HORIZONTAL\n", ""}},
    {"hud_smooth", {"#define SCREEN_SPACE\n", "#define WORLD_SPACE\n"}},
    {"Font", {""}},
    {"RenderSystem", {"#define SCREEN_SPACE\n", "#define WORLD_SPACE\n"}},
    {"hud", {"#define SCREEN_SPACE\n"}},
    {"hud2t", {"#define SCREEN_SPACE\n"}},
    {"hud_smoothA", {"#define SCREEN_SPACE\n"}},
    {"hud_div", {"#define SCREEN_SPACE\n"}},
    {"obj_preview_pen2", {"#define SCREEN_SPACE\n", "#define WORLD_SPACE\n"}},
    {"obj_preview_pen", {"#define SCREEN_SPACE\n"}},
    {"cupreview", {""}},
    {"text2", {"#define SCREEN_SPACE\n"}},
    // The voxel shaders in each shader state (Variables.xml of theirs sets no define).
    {"mcubes", {"", "#define SHADOWS\n", "#define SHADOWS\n#define AOPASS\n"}},
    {"Custom/Default/mcubes", {"", "#define SHADOWS\n", "#define SHADOWS\n#define AOPASS\n"}},
    // The shader library's starter shaders, requested as the default one is.
    {"Custom/Bronze/mcubes", {"", "#define SHADOWS\n", "#define SHADOWS\n#define AOPASS\n"}},
    {"Custom/Matcap/mcubes", {"", "#define SHADOWS\n", "#define SHADOWS\n#define AOPASS\n"}},
    {"Custom/MatcapCavity/mcubes", {"", "#define SHADOWS\n", "#define SHADOWS\n#define AOPASS\n"}},
    {"Custom/MatcapRandom/mcubes", {"", "#define SHADOWS\n", "#define SHADOWS\n#define AOPASS\n"}},
    {"Custom/NormalMap/mcubes", {"", "#define SHADOWS\n", "#define SHADOWS\n#define AOPASS\n"}},
    {"Custom/NormalMapBD/mcubes", {"", "#define SHADOWS\n", "#define SHADOWS\n#define AOPASS\n"}},
    {"Custom/Textured/mcubes", {"", "#define SHADOWS\n", "#define SHADOWS\n#define AOPASS\n"}},
    {"Custom/TopSide/mcubes", {"", "#define SHADOWS\n", "#define SHADOWS\n#define AOPASS\n"}},
    {"raw", {""}},
    {"raw_chess", {""}},
    {"obj_render_color", {""}},
    {"obj_render_normals", {""}},
    {"rt_copy", {"#define SCREEN_SPACE\n"}},
    // The texture preview's four views.
    {"tex_preview", {"#define SCREEN_SPACE\n"}},
    {"tex_preview_nrm", {"#define SCREEN_SPACE\n"}},
    {"tex_preview_alpha", {"#define SCREEN_SPACE\n"}},
    {"tex_preview_all", {"#define SCREEN_SPACE\n"}},
    {"obj_sel",
     {"#define VIEW_ALL\n", "#define VIEW_ALL\n#define VERT_NORMAL\n", "#define VIEW_ENV\n",
      "#define VIEW_ENV\n#define VERT_NORMAL\n", "#define VIEW_COLOR\n", "#define VIEW_SPECULAR\n",
      "#define VIEW_SPECULAR\n#define VERT_NORMAL\n", "#define VIEW_RELIEF\n",
      "#define VIEW_RELIEF\n#define VERT_NORMAL\n", "#define VIEW_ALL\n#define SHADOW\n",
      "#define VIEW_ALL\n#define VERT_NORMAL\n#define SHADOW\n"}},
    {"obj_tbn",
     {"#define VIEW_ALL\n", "#define VIEW_ENV\n", "#define VIEW_COLOR\n", "#define VIEW_SPECULAR\n",
      "#define VIEW_RELIEF\n", "#define VIEW_ALL\n#define SHADOW\n"}},
    {"shadow_sel", {""}},
    {"shadow_tbn", {""}},
    {"shadowcast", {""}},
    {"mcubes_rt", {""}},
    {"obj_render_mrt", {""}},
    {"preview_rect", {"#define SCREEN_SPACE\n"}},
    {"preview_fill", {"#define SCREEN_SPACE\n"}},
    {"draw_pic_over_curve", {"#define SCREEN_SPACE\n", "#define WORLD_SPACE\n"}},
    {"mcubes_nrm", {"#define SCREEN_SPACE\n"}},
    {"mcubes_rto", {""}},
    {"mpreview", {""}},
    {"skypreview", {""}},
    {"sphere", {""}},
    // The clustered mesh's faces and lines.
    {"uv", {"#define WORLD_SPACE\n"}},
    {"wires", {"#define WORLD_SPACE\n"}},
    // The UV view's faces.
    {"uvpreview", {""}},
    // The colour picker's shapes: the picker asks with no defines, the start-up list with the
    // screen one.
    {"inrect", {"", "#define SCREEN_SPACE\n"}},
};

// Runs the validator on File as desktop 1.10 (the version a file without "#version" gets
// from the driver); its output goes to Output.
bool Validate(const std::string &File, std::string *Output) {
    // The quotes keep a path with spaces in one piece for the shell, so the path itself must hold
    // no single quote. "2>&1" sends the error stream down the same pipe, and with it into Output.
    const std::string Command = "glslangValidator -d '" + File + "' 2>&1";
    FILE *Pipe = popen(Command.c_str(), "r");
    // Without a pipe Output stays as it was, so the test fails with no validator text to show.
    if (Pipe == nullptr) {
        return false;
    }
    char Buffer[512];
    // fgets hands over at most 511 characters at a time; a longer line comes in pieces that the
    // appending joins again. Reading goes on to the end so that the validator is not cut off while
    // it still writes.
    while (fgets(Buffer, sizeof Buffer, Pipe) != nullptr) {
        *Output += Buffer;
    }
    // pclose waits for the command and returns its status, which is 0 only when it ended normally
    // with exit code 0.
    return pclose(Pipe) == 0;
}

} // namespace

// Checks both ways: a shipped file with no entry in Requested stops the test at the lookup, and an
// entry with no file makes the count at the end come out short.
TEST(ShippedShaders, CompileAsTheProgramAssemblesThem) {
    // Without the tool each shader would fail as if it did not compile, so the test stops here
    // with the real cause.
    ASSERT_EQ(std::system("command -v glslangValidator >/dev/null 2>&1"), 0)
        << "glslangValidator is missing: run tools/setup";
    const std::string Folder = pelmtest::SourceDir() + "/data/Shaders";
    pelmtest::TempDir Temp;
    // Needed for the LoadShader it inherits, which works here without a window or a driver; the
    // recorded calls are not looked at.
    RecordingStub Loader;
    int Files = 0;
    // Recursive, because the names below "Custom/" lie in subfolders.
    for (const fs::directory_entry &e : fs::recursive_directory_iterator(Folder)) {
        if (e.path().extension() != ".glsl") {
            continue;
        }
        Files++;
        // The path below the folder without its extension: "Custom/Bronze/mcubes.glsl" becomes
        // "Custom/Bronze/mcubes". It has to equal the key in Requested letter for letter.
        const std::string Name = fs::relative(e.path(), Folder).replace_extension("").string();
        const auto Sets = Requested.find(Name);
        // Has to stop the test and not just report, since Sets is dereferenced below and the end
        // iterator must not be.
        ASSERT_NE(Sets, Requested.end()) << Name << " is shipped but requested with no defines set listed here";
        comms::cStr Vs, Fs;
        int VsLine = 0, FsLine = 0;
        // Loaded once per file: the defines are put in front of the stage texts afterwards, so the
        // same two texts serve all the sets.
        ASSERT_TRUE(Loader.LoadShader(e.path().c_str(), &Vs, &Fs, &VsLine, &FsLine)) << Name;
        for (const std::string &Defines : Sets->second) {
            // Text refers to Vs and Fs and copies nothing, so the array must stay within this pass
            // of the file loop.
            const struct {
                const char *Ext;
                const comms::cStr &Text;
                int Line;
            } Stages[] = {{".vert", Vs, VsLine}, {".frag", Fs, FsLine}};
            for (const auto &s : Stages) {
                const std::string Source = std::string(comms::cRenderGL_ShaderPrelude) + Defines + "#line " +
                                           std::to_string(s.Line - 1) + "\n" + s.Text.ToCharPtr();
                // The validator picks the stage by the extension. The two names are used again for
                // the next defines set, which works because Validate has finished with the file
                // before it is written anew.
                const std::string File = Temp.File("stage" + std::string(s.Ext));
                ASSERT_TRUE(pelmtest::WriteFile(File, Source));
                std::string Output;
                // EXPECT and not ASSERT, so one run lists all the failing combinations, each with
                // its shader, stage, defines and the validator's text.
                EXPECT_TRUE(Validate(File, &Output)) << Name << s.Ext << " [" << Defines << "]\n" << Output;
            }
        }
    }
    // Each file counted has found its own entry, so equal numbers mean that no entry is left
    // without a file.
    EXPECT_EQ(Files, (int)Requested.size());
}
