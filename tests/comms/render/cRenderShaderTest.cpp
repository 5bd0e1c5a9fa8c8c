// Shaders from files: lookup, markers, uniforms sorted into samplers, auto constants and
// constants, freeing, reloading and the auto-constant values.
#include "comms/core/cIO.h"
#include "comms/platform/cTimer.h"
#include "tests/comms/render/GLWindow.h"
#include "tests/comms/render/RecordingStub.h"
#include "tests/support/TestUtil.h"

#include <epoxy/gl.h>

#include <filesystem>
#include <functional>
#include <set>

using namespace comms;
using rendertest::WriteShader;

namespace {

// Both stages live in one text and are told apart by their marker comments. The first line is an
// ordinary comment and must not be taken for a marker.
const char *const ColorShader = "// A test shader\n"
                                "// Vertex shader\n"
                                "attribute vec3 Pos;\n"
                                "attribute vec4 Color;\n"
                                "varying vec4 vColor;\n"
                                "void main() { vColor = Color; gl_Position = vec4(Pos, 1.0); }\n"
                                "// Fragment shader\n"
                                "varying vec4 vColor;\n"
                                "void main() { gl_FragColor = vColor; }\n";

// Asks GL itself rather than cRender, so the tests see what is really bound. 0 means no program.
GLint CurrentProgram() {
    GLint p = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &p);
    return p;
}

// Window and device come from the shared GLWindow fixture; the tests here write shader files and
// then ask cRender for them by name.
class Shaders : public rendertest::GLWindow {
protected:
    static int PC() { return cVertex::PositionColored::FormatID; }
};

} // namespace

TEST_F(Shaders, LookupTable) {
    WriteShader("Test/Color", ColorShader);
    // Lower-case pixel marker for the fragment stage.
    WriteShader("Test/PixelMarker", "// vertex SHADER\nattribute vec3 Pos;\n"
                                    "void main() { gl_Position = vec4(Pos, 1.0); }\n"
                                    "// pixel shader\nvoid main() { gl_FragColor = vec4(1.0); }\n");
    // This id is the yardstick: each row below asks for a variation of the same name, format and
    // defines, and says whether it must lead back here.
    const int a = cRender::GetShaderID("Test/Color", PC(), "#define A");
    ASSERT_GE(a, 0) << cLog::GetLog();
    struct Row {
        const char *Why, *Name, *Defines;
        bool Same;
    } Rows[] = {
        {"final line feed added by the facade", "Test/Color", "#define A\n", true},
        {"shader name in other letter case", "TEST/color", "#define A", true},
        {"define name in lower case", "Test/Color", "#define a", false},
        {"no defines", "Test/Color", nullptr, false},
    };
    for (const Row &r : Rows) {
        const int id = cRender::GetShaderID(r.Name, PC(), r.Defines);
        // Each row has to yield a working shader, so a row expected to differ cannot pass merely
        // by failing with -1.
        EXPECT_GE(id, 0) << r.Why;
        EXPECT_EQ(id == a, r.Same) << r.Why;
    }
    // The name, format and defines match the first request exactly; GetShaderID would have
    // returned the stored id.
    EXPECT_NE(cRender::AddShader("Test/Color", PC(), "#define A"), a) << "AddShader always compiles anew";
    EXPECT_GE(cRender::GetShaderID("Test/PixelMarker", cVertex::PositionOnly::FormatID, nullptr), 0)
        << cLog::GetLog();
    // An unknown format, an empty name and no name at all give -1, though the file of the first
    // one exists and compiles elsewhere.
    EXPECT_EQ(cRender::GetShaderID("Test/Color", 9999, nullptr), -1) << "unknown vertex format";
    EXPECT_EQ(cRender::GetShaderID("", PC(), nullptr), -1);
    EXPECT_EQ(cRender::GetShaderID(nullptr, PC(), nullptr), -1);
}

TEST_F(Shaders, FilesWithoutStagesAreRefused) {
    WriteShader("Test/NoVertex", "// Fragment shader\nvoid main() { gl_FragColor = vec4(1.0); }\n");
    WriteShader("Test/NoFragment", "// Vertex shader\nvoid main() { gl_Position = vec4(1.0); }\n");
    // Pairs each file with text that must appear in the log. For the missing file that is its path
    // with the .glsl ending, so the log tells which file was sought.
    struct Row {
        const char *Name, *Warning;
    } Rows[] = {{"Test/NoVertex", "No vertex shader found."},
                {"Test/NoFragment", "No fragment / pixel shader found"},
                {"Test/Missing", "Test/Missing.glsl"}};
    for (const Row &r : Rows) {
        // Starts the log afresh for each row, so the warning found belongs to this row's call.
        cLog::Init();
        EXPECT_EQ(cRender::GetShaderID(r.Name, PC(), nullptr), -1) << r.Name;
        EXPECT_NE(cLog::GetLog().find(r.Warning), std::string::npos) << cLog::GetLog();
    }
}

TEST_F(Shaders, UniformsAreSortedIntoSamplersAutoConstantsAndConstants) {
    // Every uniform takes part in the result, because the GLSL linker may drop an unused one and
    // it could then not be found at all.
    WriteShader("Test/Uniforms", "// Vertex shader\n"
                                 "attribute vec3 Pos;\n"
                                 "uniform mat4 g_WorldMatrix;\n"
                                 "varying vec2 vUv;\n"
                                 "void main() { vUv = Pos.xy; gl_Position = g_WorldMatrix * vec4(Pos, 1.0); }\n"
                                 "// Fragment shader\n"
                                 "uniform sampler2D s_A;\n"
                                 "uniform sampler2D s_B;\n"
                                 "uniform sampler2D s_C;\n"
                                 "uniform float c_Array[3];\n"
                                 "uniform vec4 c_Tint;\n"
                                 "varying vec2 vUv;\n"
                                 "void main() {\n"
                                 "    gl_FragColor = texture2D(s_A, vUv) + texture2D(s_B, vUv) + texture2D(s_C, vUv)\n"
                                 "        + c_Tint * (c_Array[0] + c_Array[1] + c_Array[2]);\n"
                                 "}\n");
    const int s = cRender::GetShaderID("Test/Uniforms", cVertex::PositionOnly::FormatID, nullptr);
    ASSERT_GE(s, 0) << cLog::GetLog();
    cRender::SetShader(s);
    // The GL program is needed to read uniforms back directly and compare them with what cRender
    // was told to send.
    const GLint Program = CurrentProgram();
    ASSERT_NE(Program, 0);

    // Each sampler's unit is its sampler id, so the three take units 0, 1 and 2.
    std::set<int> Units;
    // The order in which the driver lists the samplers is not fixed, so the units are gathered in
    // a set: it equals {0, 1, 2} only if all three differ and leave no gap.
    for (const char *Name : {"s_A", "s_B", "s_C"}) {
        const int id = cRender::GetSamplerID(s, Name);
        ASSERT_GE(id, 0) << Name;
        // Starts at -1, which no unit can be, so a query that writes nothing is noticed.
        GLint Unit = -1;
        glGetUniformiv(Program, glGetUniformLocation(Program, Name), &Unit);
        EXPECT_EQ(Unit, id) << Name;
        Units.insert(Unit);
    }
    EXPECT_EQ(Units, (std::set<int>{0, 1, 2}));

    EXPECT_EQ(cRender::GetShaderConstID(s, "g_WorldMatrix"), -1) << "auto constants are not constants";
    EXPECT_EQ(cRender::GetShaderConstID(s, "s_A"), -1) << "samplers are not constants";
    EXPECT_EQ(cRender::GetShaderConstID(s, "c_array"), -1) << "names compare with letter case";
    // GL itself reports an array uniform as "c_Array[0]", yet callers look it up without the
    // brackets.
    const int Array = cRender::GetShaderConstID(s, "c_Array");
    ASSERT_GE(Array, 0) << "arrays are found under their base name";
    const float Values[3] = {0.25f, 0.5f, 0.75f};
    cRender::SetShaderConst(Array, Values, 3);
    GLfloat Back[3] = {};
    for (int i = 0; i < 3; i++) {
        // GL reads back one array element at a time, each through its own location, so the name is
        // built anew for each index.
        glGetUniformfv(Program, glGetUniformLocation(Program, ("c_Array[" + std::to_string(i) + "]").c_str()),
                       &Back[i]);
        EXPECT_FLOAT_EQ(Back[i], Values[i]);
    }
    const int Tint = cRender::GetShaderConstID(s, "c_Tint");
    ASSERT_GE(Tint, 0);
    // A colour goes out as a vec4 in the order r, g, b, a; the checks on elements 1 and 3 see
    // green and alpha.
    cRender::SetShaderConst(Tint, cColor(0.1f, 0.2f, 0.3f, 0.4f));
    GLfloat v[4] = {};
    glGetUniformfv(Program, glGetUniformLocation(Program, "c_Tint"), v);
    EXPECT_FLOAT_EQ(v[1], 0.2f);
    EXPECT_FLOAT_EQ(v[3], 0.4f);
    // A rectangle goes the same way, its four values in the order they were given.
    cRender::SetShaderConst(Tint, cRect(1, 2, 3, 4));
    glGetUniformfv(Program, glGetUniformLocation(Program, "c_Tint"), v);
    EXPECT_EQ(std::vector<float>(v, v + 4), (std::vector<float>{1, 2, 3, 4}));
    // Out-of-range ids and no current shader are ignored.
    cRender::SetShaderConst(99, 1.0f);
    cRender::SetShader(-1);
    // With no shader current there is nowhere to send the nines. A uniform can be read from a
    // program that is not in use, so the check still finds the 1 left by the rectangle.
    cRender::SetShaderConst(Tint, cVec4(9, 9, 9, 9));
    glGetUniformfv(Program, glGetUniformLocation(Program, "c_Tint"), v);
    EXPECT_FLOAT_EQ(v[0], 1.0f);
}

TEST_F(Shaders, NamesAreFoundByTheirWholeTextAlsoWhenTheirHashesMeet) {
    // "costarring" and "liquid", and "declinate" and "macallums", share their 32-bit FNV-1a
    // hash, the key the lookup compares first.
    WriteShader("Test/Names", "// Vertex shader\n"
                              "attribute vec3 Pos;\n"
                              "void main() { gl_Position = vec4(Pos, 1.0); }\n"
                              "// Fragment shader\n"
                              "uniform float costarring;\n"
                              "uniform float liquid;\n"
                              "uniform float c_Value;\n"
                              "uniform float c_Value2;\n"
                              "uniform sampler2D declinate;\n"
                              "uniform sampler2D macallums;\n"
                              "void main() {\n"
                              "    gl_FragColor = vec4(costarring, liquid, c_Value + c_Value2, 1.0)\n"
                              "        + texture2D(declinate, vec2(0.0)) + texture2D(macallums, vec2(0.0));\n"
                              "}\n");
    const int s = cRender::GetShaderID("Test/Names", cVertex::PositionOnly::FormatID, nullptr);
    ASSERT_GE(s, 0) << cLog::GetLog();
    cRender::SetShader(s);
    const GLint Program = CurrentProgram();
    ASSERT_NE(Program, 0);
    std::set<int> Ids;
    // Grows by one with each name, so the four constants get 1, 2, 3 and 4 and a value sent to the
    // wrong uniform cannot match by chance.
    float v = 1.0f;
    for (const char *Name : {"costarring", "liquid", "c_Value", "c_Value2"}) {
        const int id = cRender::GetShaderConstID(s, Name);
        ASSERT_GE(id, 0) << Name;
        Ids.insert(id);
        cRender::SetShaderConst(id, v);
        GLfloat Back = 0;
        glGetUniformfv(Program, glGetUniformLocation(Program, Name), &Back);
        EXPECT_EQ(Back, v) << "the id sends to " << Name;
        v += 1.0f;
    }
    // Four distinct ids: two names sharing one would shrink the set.
    EXPECT_EQ(Ids.size(), 4u);
    for (const char *Name : {"declinate", "macallums"}) {
        GLint Unit = -1;
        glGetUniformiv(Program, glGetUniformLocation(Program, Name), &Unit);
        // The unit read from GL has to equal the id found by name, so swapping the two colliding
        // samplers fails here.
        EXPECT_EQ(cRender::GetSamplerID(s, Name), Unit) << Name;
    }
    EXPECT_NE(cRender::GetSamplerID(s, "declinate"), cRender::GetSamplerID(s, "macallums"));
    // Names that must not be found, among them near misses of c_Value2 and a sampler asked for as
    // a constant.
    struct Row {
        const char *Name, *Why;
    } Missing[] = {
        {"c_Valu", "a prefix"},         {"c_Value23", "a longer name"},
        {"C_VALUE", "other letter case"}, {"", "the empty name"},
        {nullptr, "no name"},           {"declinate", "a sampler is no constant"},
    };
    for (const Row &r : Missing) {
        EXPECT_EQ(cRender::GetShaderConstID(s, r.Name), -1) << r.Why;
    }
    EXPECT_EQ(cRender::GetSamplerID(s, "liquid"), -1) << "a constant is no sampler";
    EXPECT_EQ(cRender::GetShaderConstID(s + 100, "liquid"), -1) << "no such shader";
}

TEST_F(Shaders, ShadersVersionMovesWhenAShaderIsMadeFreedOrRebuilt) {
    WriteShader("Test/Color", ColorShader);
    // The rows below work on these by reference and run in order: the first sets a, a later one
    // sets b and the next frees it. Reordering the rows would break that chain.
    int a = -1, b = -1;
    // One action and whether the version has to change over it.
    struct Row {
        const char *Why;
        std::function<void()> Do;
        bool Moves;
    } Rows[] = {
        {"a new shader", [&] { a = cRender::GetShaderID("Test/Color", PC(), nullptr); }, true},
        {"the same shader asked for again",
         [&] { EXPECT_EQ(cRender::GetShaderID("Test/Color", PC(), nullptr), a); }, false},
        {"lookups and making it current",
         [&] {
             // Neither name exists in the shader; looking for them, or switching shaders, must
             // leave the version alone.
             cRender::GetShaderConstID(a, "c_X");
             cRender::GetSamplerID(a, "s_X");
             cRender::SetShader(a);
             cRender::SetShader(-1);
         },
         false},
        {"a file that does not exist", [&] { EXPECT_EQ(cRender::GetShaderID("Test/Missing", PC(), nullptr), -1); },
         false},
        {"a shader made anew", [&] { b = cRender::AddShader("Test/Color", PC(), nullptr); }, true},
        {"a shader freed", [&] { cRender::FreeShader(b); }, true},
        {"every shader rebuilt", [&] { cRender::ReloadShaders(); }, true},
        {"a backend restart",
         [&] {
             // Restarts the device on the same window and keeps the instance, so Init can follow
             // directly. The ASSERT leaves only this lambda, and the loop goes on.
             cRender::Free(false);
             ASSERT_TRUE(cRender::Init(m_Window, 0)) << cLog::GetLog();
         },
         true},
    };
    // Holds every version seen so far, beginning with the one before the first row.
    std::set<int> Seen = {cRender::GetShadersVersion()};
    for (const Row &r : Rows) {
        const int Before = cRender::GetShadersVersion();
        ASSERT_GE(Before, 0);
        r.Do();
        const int After = cRender::GetShadersVersion();
        EXPECT_EQ(After != Before, r.Moves) << r.Why;
        if (r.Moves) {
            // It is not enough that the version changes: it must never return to an earlier value.
            // If it went from 5 to 6 and back to 5, a caller that stored ids under the first 5
            // would wrongly keep them.
            EXPECT_TRUE(Seen.insert(After).second) << r.Why << ": a value already used could pass old ids as current";
        }
    }
    RecordingStub Stub;
    // The real device is put aside here and put back at the end, because the fixture's own
    // clean-up still has to reach it and the stub dies with this scope.
    cRender::Stub *Kept = cRender::s_Instance;
    cRender::SetInstance(&Stub);
    EXPECT_EQ(cRender::GetShadersVersion(), -1) << "a backend that does not say keeps no ids";
    cRender::SetInstance(nullptr);
    EXPECT_EQ(cRender::GetShadersVersion(), -1) << "no backend";
    cRender::SetInstance(Kept);
}

TEST_F(Shaders, FreedIdIsReusedAndBindsTheNewProgram) {
    WriteShader("Test/Color", ColorShader);
    const int a = cRender::AddShader("Test/Color", PC(), nullptr);
    ASSERT_GE(a, 0);
    cRender::SetShader(a);
    const GLint First = CurrentProgram();
    cRender::FreeShader(a);
    // Freeing the shader in use also unbinds it, so no draw can go on with a freed program.
    EXPECT_EQ(CurrentProgram(), 0);
    // Other defines than before, so the reused id has to carry the new record and not the old one.
    const int b = cRender::AddShader("Test/Color", PC(), "#define OTHER");
    EXPECT_EQ(b, a);
    cRender::SetShader(b);
    // Asks only for some program, as GL is free to give a new program the number of a deleted one.
    EXPECT_NE(CurrentProgram(), 0);
    // The lookup by name and defines must lead to the reused id too, without compiling a second
    // copy.
    EXPECT_EQ(cRender::GetShaderID("Test/Color", PC(), "#define OTHER"), b);
    (void)First;
}

TEST_F(Shaders, ReloadKeepsIdsAndABrokenFileLeavesNoShaderCurrent) {
    WriteShader("Test/Reload", ColorShader);
    const int id = cRender::GetShaderID("Test/Reload", PC(), nullptr);
    ASSERT_GE(id, 0);
    cRender::SetShader(id);
    // The extra line lands at the end of the text and so in the fragment stage; the vertex stage
    // stays sound.
    WriteShader("Test/Reload", std::string(ColorShader) + "this does not compile\n");
    cRender::ReloadShaders();
    // The shader was current before the reload, so a failed rebuild has to unbind it and not leave
    // the old program running.
    EXPECT_EQ(CurrentProgram(), 0);
    cRender::SetShader(id);
    EXPECT_EQ(CurrentProgram(), 0) << "the broken shader cannot be made current";
    // A shader that once compiled keeps its id while its file is broken. That is why code holding
    // the id works again after the file is mended, without a new lookup.
    EXPECT_EQ(cRender::GetShaderID("Test/Reload", PC(), nullptr), id) << "the record keeps its name";
    WriteShader("Test/Reload", ColorShader);
    cRender::ReloadShaders();
    // Passing through -1 makes the next call a real change of shader, even if a repeated id were
    // skipped as already current.
    cRender::SetShader(-1);
    cRender::SetShader(id);
    EXPECT_NE(CurrentProgram(), 0);
}

TEST_F(Shaders, CompileErrorNamesTheFilesOwnLine) {
    // Line 7 of the file holds the error (the fragment stage starts on line 6).
    WriteShader("Test/Broken", "// Vertex shader\n"                                 // 1
                               "attribute vec3 Pos;\n"                              // 2
                               "void main() { gl_Position = vec4(Pos, 1.0); }\n"    // 3
                               "\n"                                                 // 4
                               "// Fragment shader\n"                               // 5
                               "void main() {\n"                                    // 6
                               "    gl_FragColor = vec4(UNDECLARED);\n"             // 7
                               "}\n");
    // Starts the log afresh, so the messages searched below come from this compile.
    cLog::Init();
    EXPECT_EQ(cRender::GetShaderID("Test/Broken", cVertex::PositionOnly::FormatID, nullptr), -1);
    const std::string Log = cLog::GetLog();
    // The form is source:line(column, as Mesa's compiler writes it; another driver may word it
    // differently. A line counted from the start of the fragment stage would be smaller than 7, so
    // this shows that the vertex part above is counted in.
    EXPECT_NE(Log.find("0:7("), std::string::npos) << Log;
    EXPECT_NE(Log.find("Compiling FS..."), std::string::npos);
    EXPECT_EQ(cRender::GetShaderID("Test/Broken", cVertex::PositionOnly::FormatID, nullptr), -1)
        << "a failed triple is tried again, not stored";
}

TEST_F(Shaders, NewCompilesAreReported) {
    // Static, so the lambda below can reach it without capturing anything. It therefore outlives
    // the test and is cleared at the start, which matters when tests are repeated in one process.
    static std::vector<std::string> Seen;
    Seen.clear();
    cRenderGL_OnNewShader = [](const char *Name, int, const char *Defines) {
        Seen.push_back(std::string(Name) + "|" + Defines);
    };
    WriteShader("Test/Color", ColorShader);
    cRender::GetShaderID("Test/Color", PC(), "#define X");
    cRender::GetShaderID("Test/Color", PC(), "#define X");
    // The hook is global; left in place it would go on adding entries for shaders of later tests.
    cRenderGL_OnNewShader = nullptr;
    // Two requests, one entry: the second is answered from the stored shader. The defines arrive
    // with the line feed already added.
    EXPECT_EQ(Seen, (std::vector<std::string>{"Test/Color|#define X\n"}));
}

TEST(AutoConstNames, Table) {
    EXPECT_STREQ(cRender::AutoConst::ToString(0), "g_ViewportWidth");
    EXPECT_STREQ(cRender::AutoConst::ToString(20), "g_TextureMatrix3");
    EXPECT_EQ(cRender::AutoConst::ToString(21), nullptr);
    EXPECT_EQ(cRender::AutoConst::ToString(-1), nullptr);
    // Each of the 21 names has to lead back to its own number, so a doubled or misspelt entry
    // fails.
    for (int i = 0; i < 21; i++) {
        EXPECT_EQ(cRender::AutoConst::FromString(cRender::AutoConst::ToString(i)), i);
    }
    // Letter case counts: the real name is g_TimeSec.
    EXPECT_EQ(cRender::AutoConst::FromString("g_timesec"), -1);
    EXPECT_EQ(cRender::AutoConst::FromString(nullptr), -1);
}

namespace {

// Reads a float uniform array of n values by name.
std::vector<float> Uniform(GLint Program, const char *Name, int n) {
    // GL writes as many floats as the uniform holds, whatever n says, so there is room for a whole
    // mat4 before the cut to n. If the name is not found, nothing is written and the zeros remain.
    std::vector<float> v(16, 0.0f);
    glGetUniformfv(Program, glGetUniformLocation(Program, Name), v.data());
    v.resize(n);
    return v;
}

// The matrix as the shading language holds it: column by column the engine's rows.
std::vector<float> Columns(const cMat4 &m) { return std::vector<float>(&m.m[0][0], &m.m[0][0] + 16); }
// Nine floats for the 3 x 3 matrices, in the same order.
std::vector<float> Columns(const cMat3 &m) { return std::vector<float>(&m.m[0][0], &m.m[0][0] + 9); }

void ExpectNear(const std::vector<float> &a, const std::vector<float> &b, const char *Name) {
    // Fatal on purpose: the loop indexes b by the size of a and would run past its end if they
    // differed.
    ASSERT_EQ(a.size(), b.size()) << Name;
    for (size_t i = 0; i < a.size(); i++) {
        EXPECT_NEAR(a[i], b[i], 1e-4f) << Name << " [" << i << "]";
    }
}

} // namespace

// Builds a shader that uses all 21 auto constants, sets the facade and viewer state first, and
// only then makes the shader current. The values must therefore be sent on binding, not just when
// something changes. The end of the test covers changes made while the shader is in use.
TEST_F(Shaders, AutoConstantsCarryTheFacadeAndViewerValues) {
    std::string Text = "// Vertex shader\nattribute vec3 Pos;\n";
    std::string Sum = "vec4 s = vec4(0.0);\n";
    // Writes two pieces of text for each name: a declaration, and a line that adds the value to
    // the position. The second keeps the linker from dropping the uniform.
    for (int i = 0; i < 21; i++) {
        const std::string n = cRender::AutoConst::ToString(i);
        // The type is told from the name: two are mat3, any other name with "Matrix" is mat4,
        // g_ViewerPos is vec3, and the rest are floats. A new auto constant of another type needs
        // a case here.
        const bool Mat3 = n == "g_NormalMatrix" || n == "g_NormalViewMatrix";
        const bool Mat4 = n.find("Matrix") != std::string::npos && !Mat3;
        const char *Type = Mat3 ? "mat3" : Mat4 ? "mat4" : n == "g_ViewerPos" ? "vec3" : "float";
        Text += std::string("uniform ") + Type + " " + n + ";\n";
        // Each type needs its own expression: a mat4 multiplies a vec4, a mat3 only the three
        // coordinates, and a float goes into x alone.
        Sum += Mat4   ? "s += " + n + " * vec4(Pos, 1.0);\n"
               : Mat3 ? "s.xyz += " + n + " * Pos;\n"
               : n == "g_ViewerPos" ? "s.xyz += " + n + ";\n"
                                    : "s.x += " + n + ";\n";
    }
    Text += "void main() {\n" + Sum + "gl_Position = s;\n}\n";
    Text += "// Fragment shader\nvoid main() { gl_FragColor = vec4(1.0); }\n";
    WriteShader("Test/Auto", Text);

    cMat4 World = cMat4::Translation(1, 2, 3) * cMat4::Scaling(cVec3(2, 2, 2));
    // An entry off the diagonal makes the upper 3 x 3 part lopsided, so a matrix sent transposed
    // would not pass.
    World.m[0][1] = 0.5f;
    cRender::SetWorldMatrix(World);
    const cMat4 Tex = cMat4::Translation(0.25f, 0.5f, 0);
    // Only texture matrix 2 is set. Matrix 0 is checked for identity further down, which shows
    // that the index is honoured.
    cRender::SetTextureMatrix(Tex, 2);
    m_Viewer.SetLookAtViewProjection(cVec3(3, 4, 5), cVec3(0, 1, 0), 60.0f, cRect(0, 0, (float)W, (float)H), 0.5f,
                                     100.0f);
    cRender::SetViewer(&m_Viewer);
    const cViewer &V = m_Viewer;
    const int s = cRender::GetShaderID("Test/Auto", cVertex::PositionOnly::FormatID, nullptr);
    ASSERT_GE(s, 0) << cLog::GetLog();
    cRender::SetShader(s);
    const GLint p = CurrentProgram();
    ASSERT_NE(p, 0);

    const cMat4 I = cMat4::Identity;
    ExpectNear(Uniform(p, "g_ViewportWidth", 1), {(float)W}, "g_ViewportWidth");
    ExpectNear(Uniform(p, "g_ViewportHeight", 1), {(float)H}, "g_ViewportHeight");
    ExpectNear(Uniform(p, "g_ViewportInvWidth", 1), {1.0f / W}, "g_ViewportInvWidth");
    ExpectNear(Uniform(p, "g_ViewportInvHeight", 1), {1.0f / H}, "g_ViewportInvHeight");
    ExpectNear(Uniform(p, "g_WorldMatrix", 16), Columns(World), "g_WorldMatrix");
    ExpectNear(Uniform(p, "g_WorldMatrixInverse", 16), Columns(cRender::GetWorldMatrixInverse()),
               "g_WorldMatrixInverse");
    ExpectNear(Uniform(p, "g_ViewerPos", 3), {3, 4, 5}, "g_ViewerPos");
    // World stands on the left because the engine's rows become the shader's columns: there, the
    // left factor is applied to the position first.
    ExpectNear(Uniform(p, "g_WorldViewMatrix", 16), Columns(World * V.m_View), "g_WorldViewMatrix");
    ExpectNear(Uniform(p, "g_ViewProjectionMatrix", 16), Columns(V.m_ViewProjection), "g_ViewProjectionMatrix");
    ExpectNear(Uniform(p, "g_WorldViewProjectionMatrix", 16), Columns(World * V.m_ViewProjection),
               "g_WorldViewProjectionMatrix");
    ExpectNear(Uniform(p, "g_ProjectionMatrix", 16), Columns(V.m_Projection), "g_ProjectionMatrix");
    ExpectNear(Uniform(p, "g_ScreenMatrix", 16), Columns(V.m_ToScreen), "g_ScreenMatrix");
    ExpectNear(Uniform(p, "g_ScreenMatrixInverse", 16), Columns(V.m_FromScreen), "g_ScreenMatrixInverse");
    ExpectNear(Uniform(p, "g_NormalMatrix", 9), Columns(cRender::GetNormalMatrix()), "g_NormalMatrix");
    ExpectNear(Uniform(p, "g_NormalViewMatrix", 9), Columns(cRender::GetNormalMatrix() * V.m_View.ToMat3()),
               "g_NormalViewMatrix");
    // The timer is read again here, after the shader was bound, so this relies on the time staying
    // within 1e-4 of the value sent.
    ExpectNear(Uniform(p, "g_TimeSec", 1), {cTimer::GetTimeSec()}, "g_TimeSec");
    ExpectNear(Uniform(p, "g_FrameTimeSec", 1), {cTimer::GetFrameTimeSec()}, "g_FrameTimeSec");
    ExpectNear(Uniform(p, "g_TextureMatrix0", 16), Columns(I), "g_TextureMatrix0");
    ExpectNear(Uniform(p, "g_TextureMatrix2", 16), Columns(Tex), "g_TextureMatrix2");

    // A new world matrix reaches the current shader at once.
    cRender::SetWorldMatrix(I);
    // The program is read again without another SetShader, so the setter itself must have sent the
    // matrix.
    ExpectNear(Uniform(p, "g_WorldMatrix", 16), Columns(I), "g_WorldMatrix after a change");
    // A new viewport reaches it through the viewer.
    m_Viewer.m_State.Viewport = cRect(0, 0, 32, 16);
    // Changing the viewer's state alone sends nothing; handing the viewer over again does. The
    // height of 16 gives 1 / 16 = 0.0625.
    cRender::SetViewer(&m_Viewer);
    ExpectNear(Uniform(p, "g_ViewportInvHeight", 1), {1.0f / 16}, "g_ViewportInvHeight after a change");
    // An orthographic viewer stands far behind its view.
    m_Viewer.m_State.IsOrtho = true;
    m_Viewer.Update();
    cRender::SetViewer(&m_Viewer);
    // The place expected is 1e8 units back along the view direction.
    const cVec3 Far = m_Viewer.m_Forward * -1e8f;
    const std::vector<float> Pos = Uniform(p, "g_ViewerPos", 3);
    for (int i = 0; i < 3; i++) {
        // Floats near 1e8 are 8 apart, so the 1e-4 used elsewhere cannot work. A margin of 1000 is
        // still only a hundred-thousandth of the distance.
        EXPECT_NEAR(Pos[i], (&Far.x)[i], 1e3f) << "orthographic g_ViewerPos " << i;
    }
}

// Needs no window or GL: the stub takes the device's place and notes each call as text, which
// shows what the facade passes on after its own changes.
TEST(ShaderFacade, DefinesGetAFinalLineFeedAndColoursAndRectsGoAsVectors) {
    RecordingStub Stub;
    cRender::SetInstance(&Stub);
    cRender::GetShaderID("A", 0, "#define X");
    // No defines at all reach the device as empty text, without a line feed.
    cRender::AddShader("A", 0, nullptr);
    // Already ends in a line feed and must not get a second one.
    cRender::GetShaderID("A", 0, "#define Y\n");
    cRender::SetShaderConst(2, cColor(0.5f, 0.25f, 1, 0));
    cRender::SetShaderConst(3, cRect(1, 2, 3, 4));
    const cColor Two[2] = {cColor(1, 0, 0, 1), cColor(0, 1, 0, 0.5f)};
    // The array form passes the count along and keeps both colours in a single call.
    cRender::SetShaderConst(4, Two, 2);
    // The stub is a local object, so the facade must let go of it before the test ends.
    cRender::SetInstance(nullptr);
    // Compares the whole list, so an extra, missing or reordered call fails as well.
    EXPECT_EQ(Stub.Calls, (std::vector<std::string>{"GetShaderID A 0 [#define X\n]", "AddShader A 0 []",
                                                     "GetShaderID A 0 [#define Y\n]", "Const vec4 2 0.5,0.25,1,0",
                                                     "Const vec4 3 1,2,3,4", "Const vec4[] 4 2 1,0,0,1 0,1,0,0.5"}));
}

TEST(ShaderFacade, PrecompileLogsThatItIsUnavailableAndWritesNothing) {
    cLog::Init();
    const std::string Before = cIO::GetDefaultSourceFolder().ToCharPtr();
    // Tries each of the three platform numbers, matching the three folders looked for below.
    for (int Platform : {0, 1, 2}) {
        cRender::PrecompileShaders(Platform);
    }
    EXPECT_NE(cLog::GetLog().find("unavailable"), std::string::npos);
    for (const char *Folder : {"/Shaders/PC", "/Shaders/Xbox360", "/Shaders/PS3"}) {
        // The folder must not exist at all, so one already on disk before the test would fail this
        // too.
        EXPECT_FALSE(std::filesystem::exists(Before + Folder)) << Folder;
    }
}
