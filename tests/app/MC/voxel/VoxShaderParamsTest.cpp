// Voxel shader bindings on a recording render backend: which names are accepted, the defines
// of the shader states and of define parameters, the reload that keeps edited values, the
// fallback shader, what Activate sends per parameter type, texture parameters and the files
// their button writes, the average colour of an image, the raw shaders' colour scale, and the
// variables file's text against a committed copy.
#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/voxel/VoxShaderParams.h"

#include "app/MC/voxel/VoxToolSettings.h"
#include "app/MC/voxel/VoxelServices.h"
#include "app/paintmesh/MeshDrawServices.h"
#include "app/render/PlatformShims.h"
#include "app/render/RgbaImage.h"
#include "app/ui/MessageBoxes.h"
#include "comms/core/cIO.h"
#include "comms/core/cStr.h"
#include "comms/image/cImage.h"
#include "comms/image/cImageCodecs.h"
#include "comms/image/cImageIO.h"
#include "comms/platform/cLog.h"
#include "comms/render/cRender.h"
#include "tests/comms/render/RecordingStub.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

// Programs by name and defines (names in Failing and every low-quality variant fail), uniforms
// and samplers by name (present when listed), textures by file name (present when listed),
// and every uniform sent, in order.
class ShaderStub : public RecordingStub {
public:
    // The pair that identifies a program in the stub: the same name with other defines is another
    // program with its own id.
    struct Program {
        std::string Name, Defines;
    };
    std::set<std::string> Failing;
    std::set<std::string> Uniforms;
    std::set<std::string> Samplers;
    std::set<std::string> Files;
    std::set<std::string> Asked; // every texture name looked up
    // Freeing a shader does not erase its entry, so the size only grows and new ids never repeat.
    std::map<int, Program> Programs;
    // A uniform's id is its index here. Names are added at their first successful lookup and stay,
    // so an id holds for the stub's whole life.
    std::vector<std::string> UniformNames;
    std::map<std::string, int> TextureIDs;
    std::vector<std::pair<std::string, std::vector<float>>> Sends;
    // Textures and shaders share this list: a freed texture is recorded as its id, a freed shader
    // as the negated id.
    std::vector<int> Freed;
    std::map<std::string, int> Lookups; // constant lookups per name
    int Version = -1;                   // the shaders version it answers

    int GetShadersVersion() override { return Version; }
    int GetShaderID(const char *Name, int, const char *Defines) override {
        const std::string n = Name;
        // rfind with position 0 tests for a prefix: "Low/mcubes" fails here, while
        // "Custom/Low/mcubes" would not.
        if (Failing.count(n) != 0 || n.rfind("Low/", 0) == 0 || n.rfind("VeryLow/", 0) == 0) {
            return -1;
        }
        // Asking again for the same name and defines returns the first id, so tests can compare
        // ids to see whether the program really changed.
        for (auto &p : Programs) {
            if (p.second.Name == n && p.second.Defines == Defines) {
                return p.first;
            }
        }
        const int id = int(Programs.size()) + 1;
        Programs[id] = {n, Defines};
        return id;
    }
    int GetShaderConstID(int, const char *Name) override {
        // Counted before the presence check, so lookups of absent uniforms show up too. The
        // program id is ignored: all programs share one set of uniforms.
        Lookups[Name]++;
        if (Uniforms.count(Name) == 0) {
            return -1;
        }
        for (size_t i = 0; i < UniformNames.size(); i++) {
            if (UniformNames[i] == Name) {
                return int(i);
            }
        }
        UniformNames.push_back(Name);
        return int(UniformNames.size()) - 1;
    }
    int GetSamplerID(int, const char *Name) override {
        int i = 0;
        // Ids follow the sorted order of the set: with "DepthSampler" and "ShadowSampler" listed
        // they are 50 and 51.
        for (const std::string &s : Samplers) {
            if (s == Name) {
                return 50 + i;
            }
            i++;
        }
        return -1;
    }
    int GetTextureID(const char *Name, int) override {
        // Recorded before the check for presence, so a test can prove that a missing file was
        // never even asked for.
        Asked.insert(Name);
        if (Files.count(Name) == 0) {
            return -1;
        }
        if (TextureIDs.count(Name) == 0) {
            // The size is read before the name is inserted, so the first texture gets 200 and the
            // next 201, well away from the sampler ids.
            const int id = 200 + int(TextureIDs.size());
            TextureIDs[Name] = id;
        }
        return TextureIDs[Name];
    }
    void FreeTexture(int id) override { Freed.push_back(id); }
    void FreeShader(int id) override { Freed.push_back(-id); }
    // The id indexes the names directly, so it must come from a successful lookup; -1 would become
    // a huge index. The overloads below have the same precondition.
    void SetShaderConst(int id, float v) override { Sends.push_back({UniformNames[size_t(id)], {v}}); }
    void SetShaderConst(int id, const comms::cVec3 &v) override {
        Sends.push_back({UniformNames[size_t(id)], {v.x, v.y, v.z}});
    }
    void SetShaderConst(int id, const comms::cVec4 &v) override {
        Sends.push_back({UniformNames[size_t(id)], {v.x, v.y, v.z, v.w}});
    }
    // Only the name of a matrix is kept. Last returns an empty vector for it, the same as for a
    // uniform that was never sent.
    void SetShaderConst(int id, const comms::cMat4 &) override { Sends.push_back({UniformNames[size_t(id)], {}}); }
    // The last values sent to Name; empty when none.
    std::vector<float> Last(const std::string &Name) const {
        // Walks from the newest entry back, since one Activate may send the same uniform more than
        // once and the final value is the one that counts.
        for (auto i = Sends.rbegin(); i != Sends.rend(); ++i) {
            if (i->first == Name) {
                return i->second;
            }
        }
        return {};
    }
    std::string LastDefines() const { return Programs.empty() ? "" : Programs.rbegin()->second.Defines; }
};

// One row of a variables file as the tests write it. Rows are filled by position, so a flag needs
// the value and the colour spelled out before it, as in {"FANCY", Define, 1, 0, true}.
struct Param {
    const char *ID;
    int Type;
    float Value = 1.0f;
    uint32_t Color = 0xFF808080u;
    bool Flag = false;
};

// What the modal hook answers for a message box or the editor: the tests use 1 to accept and 2 to
// cancel.
int BoxAnswer = 1;
// The path the file dialog hook hands back; empty stands for a cancelled dialog.
std::string ChosenFile;

// Gives each test its own temporary write folder and stub renderer, and answers dialogs from
// BoxAnswer and ChosenFile. The global settings that the tests touch are saved in SetUp and put
// back or cleared in TearDown, so that tests do not depend on their order.
class VoxShaderParamsTest : public ::testing::Test {
protected:
    void SetUp() override {
        comms::cLog::Init();
        comms::RegisterImageCodecs();
        KeptWrite = comms::cIO::GetDefaultSourceWriteFolder();
        // Redirected before any shader is assigned, so the files that the bindings write land in
        // the temporary folder and FilesWritten can list them.
        comms::cIO::SetDefaultSourceWriteFolder(Dir.Path().c_str());
        // The stub has to be the current instance before Init runs, so that Init works on it.
        comms::cRender::SetInstance(&Stub);
        ASSERT_TRUE(comms::cRender::Init(nullptr, 0));
        // A parameter whose name is not listed, such as "Absent", gets -1 from the lookup.
        Stub.Uniforms = {"Color", "ShadowMin", "du", "LDir", "Rough", "Tint", "Glow", "Shiny", "Pick", "Off", "Tex1"};
        cVoxel_Services::ResetAll();
        KeptState = VoxToolSettings::ShadersState;
        KeptIncremental = VoxToolSettings::IncrementalRender;
        VoxToolSettings::ShadersState = 0;
        // The hook reads BoxAnswer when it runs and not when it is installed, so a test can change
        // the answer between two commands.
        MessageBoxHooks::OnModalFrame = [](BaseWidget *) { *MessageBoxHooks::Result() = BoxAnswer; };
        cVoxel_Services::ShowFileDialog = [](BasicFileDialog &Dialog) {
            Dialog.FilePath = ChosenFile.c_str();
            return !ChosenFile.empty();
        };
        BoxAnswer = 1;
        ChosenFile.clear();
    }
    void TearDown() override {
        MessageBoxHooks::OnModalFrame = nullptr;
        cVoxel_Services::ResetAll();
        VoxToolSettings::ShadersState = KeptState;
        VoxToolSettings::IncrementalRender = KeptIncremental;
        // These globals outlive the test, and the ids in them belong to this test's stub, so they
        // go back to -1, as does GlobalMCubesShaders below.
        for (int &t : UserSamplerTes) {
            t = -1;
        }
        GlobalMCubesShaders = -1;
        // Free still runs against the stub. The instance is cleared only afterwards, because the
        // stub is a member of the fixture and dies with it.
        comms::cRender::Free(false);
        comms::cRender::SetInstance(nullptr);
        comms::cIO::SetDefaultSourceWriteFolder(KeptWrite.ToCharPtr());
    }
    int KeptState = 0;
    bool KeptIncremental = false;
    // Writes the variables file of Folder ("" or "Custom/X/").
    void WriteVars(const std::string &Folder, const std::vector<Param> &Params) {
        ClassArray<ExShaderParam> List;
        for (const Param &p : Params) {
            ExShaderParam *e = new ExShaderParam;
            e->ID.Assign(p.ID);
            e->ShortName.Assign(p.ID);
            e->Type = p.Type;
            e->Default = p.Value;
            e->DefaultColor = p.Color;
            e->DefaultBool = p.Flag;
            List.Add(e);
        }
        // The folder has to exist before the write; the call does no harm when it is already
        // there, as when a test writes the same file twice.
        std::filesystem::create_directories(Dir.Path() + "/Shaders/" + Folder);
        // A failed ASSERT leaves only this helper. The test that called it goes on, with the
        // failure recorded.
        ASSERT_TRUE(List.WriteToFile((Dir.Path() + "/Shaders/" + Folder + "Variables.xml").c_str()));
    }
    static std::vector<std::string> IDs(VoxShaderParams &s) {
        std::vector<std::string> Out;
        for (int i = 0; i < s.ExParams.Count(); i++) {
            Out.push_back(s.ExParams[i]->ID.cpchar());
        }
        return Out;
    }
    // Every file under the work folder, relative to it.
    std::set<std::string> FilesWritten() const {
        std::set<std::string> Out;
        for (const auto &e : std::filesystem::recursive_directory_iterator(Dir.Path())) {
            // Directories are skipped, so a folder made without a file in it does not count as
            // something written.
            if (e.is_regular_file()) {
                Out.insert(std::filesystem::relative(e.path(), Dir.Path()).string());
            }
        }
        return Out;
    }

    pelmtest::TempDir Dir;
    comms::cStr KeptWrite;
    ShaderStub Stub;
};

} // namespace

TEST_F(VoxShaderParamsTest, OnlyLibraryNamesAreUsed) {
    // The two lengths lie on either side of the limit: 200 bytes are accepted and 201 are not.
    const std::string Long200(200, 'a'), Long201(201, 'a');
    struct Row {
        std::string Name;
        bool Accepted;
        const char *Why;
    } Rows[] = {
        {"mcubes", true, "the default shader"},
        {"Custom/Stone/mcubes", true, "a library shader"},
        {"Custom/" + Long200 + "/mcubes", true, "a folder name of 200 bytes"},
        {"Custom/" + Long201 + "/mcubes", false, "201 bytes overflow the paths derived from it"},
        {"../mcubes", false, "climbs out of Shaders/"},
        {"/etc/mcubes", false, "an absolute name"},
        {"Custom/../../etc/mcubes", false, "a folder with separators"},
        {"Custom/../mcubes", false, "\"..\" as the folder"},
        {"Custom/a..b/mcubes", false, "\"..\" inside the folder"},
        {"Custom/a\\b/mcubes", false, "the other separator"},
        {"Custom/a\nb/mcubes", false, "a control byte"},
        {"Custom//mcubes", false, "an empty folder"},
        {"Custom/Stone/other", false, "a name must end in /mcubes"},
        {"Stone/mcubes", false, "outside the library"},
        {"", false, "empty"},
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        EXPECT_EQ(IsVoxShaderName(r.Name.c_str()), r.Accepted);
        VoxShaderParams s;
        s.AssignShader(r.Name.c_str());
        // A refused name is not an error for the caller: the binding falls back to the default
        // shader "mcubes".
        EXPECT_EQ(std::string(s.ShaderName.cpchar()), r.Accepted ? r.Name : "mcubes");
        // Checked first because operator[] on the map would quietly insert an empty program under
        // -1.
        ASSERT_NE(s.ShaderID, -1);
        EXPECT_EQ(Stub.Programs[s.ShaderID].Name, s.ShaderName.cpchar());
        // What the editor writes stays in the shader's own folder.
        BoxAnswer = 1;
        // The editor writes nothing for an empty list, so a parameter is added to make sure that
        // there is a file to look for.
        s.ExParams.Add(new ExShaderParam);
        s.Edit(true);
    }
    EXPECT_FALSE(IsVoxShaderName(nullptr));
    // Looks at the files of all the rows together: the refused names wrote as "mcubes", the
    // accepted library ones in their own folders.
    for (const std::string &f : FilesWritten()) {
        EXPECT_EQ(f.rfind("Shaders/", 0), 0u) << f;
    }
    EXPECT_EQ(FilesWritten().count("Shaders/Variables.xml"), 1u);
    EXPECT_EQ(FilesWritten().count("Shaders/Custom/Stone/Variables.xml"), 1u);
}

TEST_F(VoxShaderParamsTest, StateDefines) {
    // Indexed by state. State 2 alone yields no define: AOPASS appears only together with SHADOWS,
    // in state 3.
    const char *Expected[] = {"", "#define SHADOWS\n", "", "#define SHADOWS\n#define AOPASS\n"};
    for (int State = 0; State < 4; State++) {
        EXPECT_STREQ(ShaderStateDefines(State), Expected[State]) << State;
    }
    EXPECT_STREQ(ShaderStateDefines(7), Expected[3]) << "the start value asks for both";
    for (int State = 0; State < 4; State++) {
        // Set before the assignment, which is where the state turns into the program's defines.
        VoxToolSettings::ShadersState = State;
        VoxShaderParams s;
        s.AssignShader("mcubes");
        EXPECT_EQ(Stub.Programs[s.ShaderID].Defines, Expected[State]) << State;
        EXPECT_EQ(GlobalMCubesShaders, s.ShaderID) << "the display meshes draw with the default shader's program";
        VoxShaderParams Library;
        // Assigned after the default shader, so a library shader that wrongly took over the global
        // would show in the next check.
        Library.AssignShader("Custom/Stone/mcubes");
        EXPECT_EQ(GlobalMCubesShaders, s.ShaderID) << "a library shader leaves it";
    }
}

TEST_F(VoxShaderParamsTest, ReloadKeepsValuesOnlyForTheSameIDsInOrder) {
    const std::vector<Param> Base = {{"Rough", ExShaderParam::Slider01, 0.5f}, {"Glow", ExShaderParam::Float, 2}};
    struct Row {
        std::vector<Param> File;
        bool Kept;
        const char *Why;
    } Rows[] = {
        {Base, true, "the same IDs in the same order"},
        {{{"Rough", ExShaderParam::Slider01, 0.9f}, {"Glow", ExShaderParam::Float, 3}}, true, "other values only"},
        {{Base[0], Base[1], {"Tint", ExShaderParam::Float4}}, false, "one added"},
        {{Base[0]}, false, "one removed"},
        {{Base[0], {"Glows", ExShaderParam::Float, 2}}, false, "one renamed"},
        {{Base[1], Base[0]}, false, "reordered"},
        {{}, false, "the file lost every parameter"},
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        // Each row starts from Base again, because the row before it replaced the file on disk.
        WriteVars("Custom/Stone/", Base);
        VoxShaderParams s;
        s.AssignShader("Custom/Stone/mcubes");
        ASSERT_EQ(s.ExParams.Count(), 2);
        // 0.25 occurs in none of the files, so it can be told from both the old 0.5 and the
        // rewritten 0.9.
        s.ExParams[0]->Default = 0.25f; // the user's edit
        WriteVars("Custom/Stone/", r.File);
        // A null name reloads the current shader. Edited values survive only if the file's IDs
        // equal the list's in number, spelling and order; otherwise the file's values replace
        // them.
        s.AssignShader(nullptr);
        ASSERT_EQ(s.ExParams.Count(), int(r.File.size()));
        if (r.Kept) {
            // With an empty file there is no first parameter to read, so the count check above is
            // all that this row can test.
            EXPECT_FLOAT_EQ(s.ExParams[0]->Default, 0.25f);
        } else if (!r.File.empty()) {
            EXPECT_FLOAT_EQ(s.ExParams[0]->Default, r.File[0].Value) << "the file's value";
        }
    }
    // A new assignment always takes the file's values.
    WriteVars("Custom/Stone/", Base);
    VoxShaderParams s;
    s.AssignShader("Custom/Stone/mcubes");
    s.ExParams[0]->Default = 0.25f;
    // Naming the shader explicitly is not a reload, even when it is the same one: the edit to 0.25
    // is dropped and the file's 0.5 returns.
    s.AssignShader("Custom/Stone/mcubes");
    EXPECT_FLOAT_EQ(s.ExParams[0]->Default, 0.5f);
}

TEST_F(VoxShaderParamsTest, DefinesChangeTheProgramAtTheNextAssignment) {
    // "bad name" has its flag set but contains a space, so it must not reach the defines.
    WriteVars("Custom/Glass/", {{"FANCY", ExShaderParam::Define, 1, 0, true},
                                {"PLAIN", ExShaderParam::Define, 1, 0, false},
                                {"bad name", ExShaderParam::Define, 1, 0, true}});
    VoxShaderParams s;
    s.AssignShader("Custom/Glass/mcubes");
    EXPECT_EQ(Stub.Programs[s.ShaderID].Defines, "#define FANCY\n") << "only set defines with names";
    const int Before = s.ShaderID;
    // Swaps the two flags in memory only; the file still has FANCY set and PLAIN clear.
    s.ExParams[0]->DefaultBool = false;
    s.ExParams[1]->DefaultBool = true;
    s.Activate();
    EXPECT_EQ(s.ShaderID, Before) << "activating keeps the program";
    // The file's IDs still match, so the swapped flags are kept and the program is asked for with
    // "#define PLAIN\n". The stub has not seen that text before and gives a new id.
    s.AssignShader(nullptr);
    EXPECT_NE(s.ShaderID, Before);
    EXPECT_EQ(Stub.Programs[s.ShaderID].Defines, "#define PLAIN\n") << "the reload keeps the switched values";
}

TEST_F(VoxShaderParamsTest, ActivateSendsEachTypesValue) {
    WriteVars("", {{"Rough", ExShaderParam::Slider010, 7.5f},
                   {"Tint", ExShaderParam::Float4, 1, 0xFF808080u},
                   {"Glow", ExShaderParam::Float3, 2},
                   {"Shiny", ExShaderParam::FloatBool, 3, 0, true},
                   {"Pick", ExShaderParam::Method, 4},
                   {"Off", ExShaderParam::FloatBool, 3, 0, false},
                   {"Absent", ExShaderParam::Float, 9}});
    // A W in the file is not read: the float3 keeps W at 1.0.
    const std::string Vars = Dir.Path() + "/Shaders/Variables.xml";
    std::string Text = pelmtest::ReadFile(Vars);
    const std::string Z = "<Member name=\"$DefaultZ\">1.000000</Member>";
    // Without this check, npos plus Z.size() would wrap round to a small offset and the text would
    // go in at the wrong place.
    ASSERT_NE(Text.find(Z), std::string::npos);
    Text.insert(Text.find(Z) + Z.size(), "<Member name=\"$DefaultW\">0.000000</Member>");
    ASSERT_TRUE(pelmtest::WriteFile(Vars, Text));
    VoxShaderParams s;
    s.AssignShader("mcubes");
    ASSERT_EQ(s.ExParams.Count(), 7);
    // Only the list in memory changes, so the 5 and 6 expected below prove that Activate reads the
    // current values and not the file's.
    s.ExParams[2]->DefaultY = 5;
    s.ExParams[2]->DefaultZ = 6;
    Global_Shadow_Value = 0.25f;
    // Drops whatever the assignment sent, so the checks below see only what Activate sends.
    Stub.Sends.clear();
    s.Activate();
    EXPECT_EQ(Stub.Last("Rough"), (std::vector<float>{7.5f}));
    const std::vector<float> Tint = Stub.Last("Tint");
    ASSERT_EQ(Tint.size(), 4u);
    for (int i = 0; i < 3; i++) {
        // Each colour byte is 0x80, that is 128, and is sent as 128 / 255, about 0.502; the alpha
        // byte 0xFF is sent as 1.
        EXPECT_FLOAT_EQ(Tint[size_t(i)], 128.0f / 255.0f);
    }
    EXPECT_FLOAT_EQ(Tint[3], 1.0f);
    EXPECT_EQ(Stub.Last("Glow"), (std::vector<float>{2, 5, 6, 1})) << "float3 sends W 1.0";
    // The parameter's value is 3, yet the last number sent under this name is 1 for a set flag and
    // 0 for a clear one.
    EXPECT_EQ(Stub.Last("Shiny"), (std::vector<float>{1})) << "a float_bool ends on its flag";
    EXPECT_EQ(Stub.Last("Off"), (std::vector<float>{0}));
    // The file was written from a parameter with value 4, but this type reads back with the
    // default 1, and that is what is sent.
    EXPECT_EQ(Stub.Last("Pick"), (std::vector<float>{1})) << "a method keeps no value in the file";
    EXPECT_EQ(Stub.Last("ShadowMin"), (std::vector<float>{0.25f}));
    for (int k = 0; k < 8; k++) {
        EXPECT_EQ(UserSamplerTes[k], s.CustomTextures[k]) << "the binding's textures go to the common samplers";
    }
    EXPECT_EQ(s.ExParams[6]->VarID, -1) << "absent uniforms are skipped";
    EXPECT_NE(s.ExParams[0]->VarID, -1);
}

TEST_F(VoxShaderParamsTest, ActivateKeepsTheIdsWhileProgramVersionAndNamesHold) {
    WriteVars("", {{"Rough", ExShaderParam::Slider010, 7.5f},
                   {"Tint", ExShaderParam::Float4, 1, 0xFF808080u},
                   {"Absent", ExShaderParam::Float, 9}});
    VoxShaderParams s;
    s.AssignShader("mcubes");
    ASSERT_EQ(s.ExParams.Count(), 3);
    const int Program = s.ShaderID;
    // Made directly in the stub, so that a row can switch the binding to another valid program
    // without a new assignment.
    const int Other = Stub.GetShaderID("other", 0, "");
    struct Row {
        const char *Why;
        int Version;
        std::function<void()> Change;
        int RoughLookups, AbsentLookups; // of the first and third parameter's IDs by this call
    } Rows[] = {
        {"a backend that keeps no version is asked every time", -1, [] {}, 1, 1},
        {"again", -1, [] {}, 1, 1},
        {"the first call under a version", 5, [] {}, 1, 1},
        {"the same program, version and names", 5, [] {}, 0, 0},
        {"a parameter renamed", 5, [&] { s.ExParams[0]->ID.Assign("Glow"); }, 0, 0},
        {"its old name back", 5, [&] { s.ExParams[0]->ID.Assign("Rough"); }, 1, 0},
        {"a new version", 6, [] {}, 1, 1},
        {"another program", 6, [&] { s.ShaderID = Other; }, 1, 1},
        {"the first program again", 6, [&] { s.ShaderID = Program; }, 1, 1},
        {"a shorter list", 6, [&] { s.ExParams.DelElement(2); }, 0, 0},
    };
    // The rows build on each other: each starts with the ids kept by the one before, so their
    // order matters. The rename and its undo show that ids are kept per parameter: only "Rough" is
    // looked up again, not "Absent".
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        Stub.Version = r.Version;
        r.Change();
        Stub.Lookups.clear();
        Stub.Sends.clear();
        for (int i = 0; i < s.ExParams.Count(); i++) {
            // The stub's uniform ids are indexes into a short list and never reach 99, so a VarID
            // that Activate fails to set is noticed.
            s.ExParams[i]->VarID = 99;
        }
        s.Activate();
        // operator[] yields 0 for a name that was not looked up, so no entry is needed for the
        // rows that expect none.
        EXPECT_EQ(Stub.Lookups["Rough"], r.RoughLookups);
        EXPECT_EQ(Stub.Lookups["Absent"], r.AbsentLookups);
        const std::string First = s.ExParams[0]->ID.cpchar();
        // This direct lookup raises the counters as well, which is harmless: the counts are
        // already checked and the next row clears them.
        EXPECT_EQ(s.ExParams[0]->VarID, Stub.GetShaderConstID(0, First.c_str())) << "VarID is set on every call";
        EXPECT_EQ(Stub.Last(First), (std::vector<float>{7.5f}));
        EXPECT_EQ(Stub.Last("Tint").size(), 4u);
        // The last row removes the third parameter, so there is nothing left at index 2 to check.
        if (s.ExParams.Count() > 2) {
            EXPECT_EQ(s.ExParams[2]->VarID, -1) << "an absent uniform is kept as absent";
        }
    }
    VoxShaderParams Copy;
    // The copy has the same program and the version is unchanged, yet it must do its own lookup:
    // the kept ids do not travel with the list.
    s.CopyTo(Copy);
    Stub.Lookups.clear();
    Copy.Activate();
    EXPECT_EQ(Stub.Lookups["Rough"], 1) << "a copy finds its own ids";
}

TEST_F(VoxShaderParamsTest, FallbackShaderAndNothingWhenBothFail) {
    // Only the library shader fails here, so the binding moves to the fallback and takes over its
    // name as well.
    Stub.Failing = {"Custom/Broken/mcubes"};
    VoxShaderParams s;
    s.AssignShader("Custom/Broken/mcubes");
    EXPECT_STREQ(s.ShaderName.cpchar(), "Custom/Default/mcubes");
    EXPECT_NE(s.ShaderID, -1);

    // Now the fallback fails too, and a new binding is left without any program.
    Stub.Failing.insert("Custom/Default/mcubes");
    VoxShaderParams t;
    t.AssignShader("Custom/Broken/mcubes");
    EXPECT_EQ(t.ShaderID, -1);
    // Cleared after the assignment, so anything recorded from here on can only come from Activate,
    // which must do nothing without a program.
    Stub.Sends.clear();
    Stub.Calls.clear();
    t.Activate();
    EXPECT_TRUE(Stub.Sends.empty());
    // The message is evaluated only when the check fails, that is when Calls is not empty, so
    // reading its first entry is valid.
    EXPECT_TRUE(Stub.Calls.empty()) << Stub.Calls[0];
}

TEST_F(VoxShaderParamsTest, TexturesNumberInOrderAndTheirButtonWritesTheOwnersFolder) {
    // A slider stands between the textures, so the list position and the texture number differ:
    // "Tex2" is third in the list but has TextureIndex 1. File names count from one, so index 1
    // belongs to CustomSampler2.dds.
    WriteVars("Custom/Wood/", {{"Tex1", ExShaderParam::Texture},
                               {"Rough", ExShaderParam::Slider01},
                               {"Tex2", ExShaderParam::Texture}});
    // The texture is both listed in the stub and written to disk, because the binding looks for
    // the file before it asks the renderer.
    Stub.Files = {"Shaders/Custom/Wood/CustomSampler2.dds"};
    ASSERT_TRUE(pelmtest::WriteFile(Dir.Path() + "/Shaders/Custom/Wood/CustomSampler2.dds", "DDS"));
    Stub.Samplers = {"DepthSampler", "ShadowSampler"};
    VoxShaderParams s;
    s.AssignShader("Custom/Wood/mcubes");
    // The lookup of a missing file logs it as a fault; a folder need not hold every sampler.
    EXPECT_EQ(Stub.Asked.count("Shaders/Custom/Wood/CustomSampler1.dds"), 0u);
    ASSERT_EQ(s.ExParams.Count(), 3);
    EXPECT_EQ(s.ExParams[0]->TextureIndex, 0);
    EXPECT_EQ(s.ExParams[2]->TextureIndex, 1);
    EXPECT_EQ(s.CustomTextures[0], -1) << "a missing file";
    EXPECT_NE(s.CustomTextures[1], -1);
    EXPECT_TRUE(s.HasDepthSampler);
    // This name is not among the stub's samplers, so the lookup gives -1.
    EXPECT_EQ(s.CustomSampler3ID, -1);

    // The chooser of another binding, current or not, never writes this one's folder.
    VoxShaderParams Other;
    Other.AssignShader("mcubes");

    const std::string Picture = Dir.Path() + "/picked.dds";
    // The content is plain text and no real image, so finding the same bytes in the target proves
    // that a .dds is copied without decoding.
    ASSERT_TRUE(pelmtest::WriteFile(Picture, "DDS bytes as they are"));
    ChosenFile = Picture;
    // A file is chosen but the box is answered with 2, so the command must stop before anything is
    // written.
    BoxAnswer = 2;
    s.ExParams[0]->ChooseTexture();
    EXPECT_EQ(FilesWritten().count("Shaders/Custom/Wood/CustomSampler1.dds"), 0u) << "Cancel ends the command";
    BoxAnswer = 1;
    s.ExParams[0]->ChooseTexture();
    s.ExParams[2]->ChooseTexture();
    EXPECT_EQ(pelmtest::ReadFile(Dir.Path() + "/Shaders/Custom/Wood/CustomSampler1.dds"), "DDS bytes as they are");
    EXPECT_EQ(pelmtest::ReadFile(Dir.Path() + "/Shaders/Custom/Wood/CustomSampler2.dds"), "DDS bytes as they are");
    EXPECT_EQ(FilesWritten().count("Shaders/CustomSampler1.dds"), 0u);
    EXPECT_FALSE(Stub.Freed.empty()) << "the old texture of the target was released";

    // A picture is made a power of two and saved as the target.
    comms::cImage Image;
    // Neither 5 nor 3 is a power of two, so both sides have to be resized.
    ASSERT_TRUE(CreateRgbaImage(Image, 5, 3));
    ASSERT_TRUE(comms::SaveImage((Dir.Path() + "/odd.png").c_str(), Image));
    ChosenFile = Dir.Path() + "/odd.png";
    s.ExParams[0]->ChooseTexture();
    comms::cImage Back;
    ASSERT_TRUE(LoadRgbaImage(Back, "Shaders/Custom/Wood/CustomSampler1.dds"));
    // A power of two shares no bit with the number below it: 8 & 7 is 0, while the original width
    // would give 5 & 4 = 4.
    EXPECT_EQ(Back.Width & (Back.Width - 1), 0) << Back.Width;
    EXPECT_EQ(Back.Height & (Back.Height - 1), 0) << Back.Height;
    // An empty path makes the dialog hook return false, so the target must keep the bytes of the
    // earlier copy.
    ChosenFile.clear();
    s.ExParams[2]->ChooseTexture(); // the dialog cancelled
    EXPECT_EQ(pelmtest::ReadFile(Dir.Path() + "/Shaders/Custom/Wood/CustomSampler2.dds"), "DDS bytes as they are");
}

TEST_F(VoxShaderParamsTest, CopyToSharesTheProgramAndCopiesTheList) {
    WriteVars("", {{"Tex1", ExShaderParam::Texture}, {"Tex2", ExShaderParam::Texture}});
    VoxShaderParams s, t;
    s.AssignShader("mcubes");
    s.ExParams[0]->Default = 0.75f;
    s.CopyTo(t);
    EXPECT_STREQ(t.ShaderName.cpchar(), "mcubes");
    EXPECT_EQ(t.ShaderID, s.ShaderID);
    ASSERT_EQ(t.ExParams.Count(), 2);
    // The program is shared by id, but the parameters are separate objects, so editing one
    // binding's values leaves the other's alone.
    EXPECT_NE(t.ExParams[0], s.ExParams[0]);
    EXPECT_FLOAT_EQ(t.ExParams[0]->Default, 0.75f);
    EXPECT_EQ(t.ExParams[1]->TextureIndex, 1);
    // The copied parameters must belong to the new list and not point back to the list of the
    // source.
    EXPECT_EQ(t.ExParams[0]->GetParent(), &t.ExParams);

    Stub.Freed.clear();
    GlobalMCubesShaders = s.ShaderID;
    s.UnlinkShader();
    // A shader is recorded negated and a texture as a positive id, so this single entry also shows
    // that no texture was freed.
    EXPECT_EQ(Stub.Freed, (std::vector<int>{-s.ShaderID})) << "no custom textures were loaded";
    EXPECT_NE(s.ShaderID, -1) << "kept for the next assignment";
    EXPECT_EQ(GlobalMCubesShaders, -1);
}

TEST_F(VoxShaderParamsTest, AverageColourOfTheCentralDisc) {
    comms::cImage Image;
    ASSERT_TRUE(CreateRgbaImage(Image, 10, 10));
    // The pixels are then addressed as one run of 100, so row y starts at p + y * 10.
    uint32_t *p = reinterpret_cast<uint32_t *>(Image.GetPixels(0));
    for (int y = 0; y < 10; y++) {
        for (int x = 0; x < 10; x++) {
            // Columns differ, rows do not: the disc of radius 3 around (5, 5) holds five
            // pixels of each column 3 to 7.
            p[y * 10 + x] = 0x10000000u | uint32_t(x * 20) << 16 | uint32_t(255 - x * 20) << 8 | 7u;
        }
    }
    ARGB2RGBA(Image); // the codecs take red first in memory
    ASSERT_TRUE(comms::SaveImage(Dir.File("avg10.tga").c_str(), Image));
    // The columns 3 to 7 weigh the same, so the mean is that of column 5: red 100 (0x64), green
    // 255 - 100 = 155 (0x9B), blue 7. The alpha is 0xFF whatever the picture holds.
    EXPECT_EQ(GetAvgColor(Dir.File("avg10.tga").c_str()), 0xFF649B07u);
    ASSERT_TRUE(CreateRgbaImage(Image, 1, 5));
    ASSERT_TRUE(comms::SaveImage(Dir.File("thin.tga").c_str(), Image));
    EXPECT_EQ(GetAvgColor(Dir.File("thin.tga").c_str()), 0xFFFFFFFFu) << "a = 0 and r = 0 leave an empty disc";
    // A file that cannot be loaded gives the same opaque white as an empty disc, so the caller
    // cannot tell the two apart.
    EXPECT_EQ(GetAvgColor(Dir.File("missing.tga").c_str()), 0xFFFFFFFFu);
}

TEST_F(VoxShaderParamsTest, RawShaderColourIsScaledDown) {
    setShColor(3, 0xFFFFFFFFu);
    const std::vector<float> c = Stub.Last("Color");
    // Last is empty when nothing was sent, so the size is asserted before the elements are read.
    ASSERT_EQ(c.size(), 4u);
    for (int i = 0; i < 3; i++) {
        EXPECT_NEAR(c[size_t(i)], 0.00098f, 0.000005f);
    }
    // Only the three colour channels are scaled down; the fourth is sent as exactly 1.
    EXPECT_EQ(c[3], 1.0f);
}

TEST_F(VoxShaderParamsTest, VariablesFileMatchesTheCommittedText) {
    const char *Golden = "tests/app/MC/data/ShaderVariables.xml";
    std::vector<Param> All;
    // Indexed by parameter type, one name each, so a new kind needs a name here as well or the
    // loop below reads past the end.
    static const char *const Names[] = {"Scale", "Offset", "Tint", "Rough", "Height", "Range",
                                        "Bias",  "Tex1",   "Pick", "Shiny", "FANCY"};
    for (int k = 0; k < ExShaderParam::KindCount; k++) {
        // Every type gets a value, a colour and a flag, even those that do not store them, so the
        // reload below shows which fields each type really keeps.
        All.push_back({Names[k], k, 0.5f + float(k), 0xFF336699u, k % 2 == 1});
    }
    // A null locale only queries the current one. The result is copied because the next setlocale
    // call may overwrite the text it points to.
    char *Kept = std::setlocale(LC_NUMERIC, nullptr);
    const std::string KeptLocale = Kept != nullptr ? Kept : "C";
    // German uses a decimal comma, which would turn up in the file if floats were printed by
    // locale. When the locale is not installed the call returns null and changes nothing.
    const bool German = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    WriteVars("Custom/Gold/", All);
    // Restored right after the write, before any check can leave the test with the locale changed
    // for those that follow.
    std::setlocale(LC_NUMERIC, KeptLocale.c_str());
    if (!German) {
        GTEST_LOG_(INFO) << "de_DE.UTF-8 is not installed: the text was written in the C locale";
    }
    const std::string Written = pelmtest::ReadFile(Dir.Path() + "/Shaders/Custom/Gold/Variables.xml");
    EXPECT_NE(Written.find("1.000000"), std::string::npos) << "floats keep '.' whatever the locale";
    // With this variable set the committed text is replaced first, so the comparison after it is
    // made against the new text.
    if (std::getenv("PELM_UPDATE_REFERENCES") != nullptr) {
        pelmtest::WriteFile(pelmtest::SourceDir() + "/" + Golden, Written);
    }
    EXPECT_EQ(Written, pelmtest::ReadFile(pelmtest::SourceDir() + "/" + Golden));

    VoxShaderParams s;
    s.AssignShader("Custom/Gold/mcubes");
    ASSERT_EQ(s.ExParams.Count(), ExShaderParam::KindCount);
    for (int k = 0; k < ExShaderParam::KindCount; k++) {
        SCOPED_TRACE(Names[k]);
        const ExShaderParam &e = *s.ExParams[k];
        EXPECT_STREQ(e.ID.cpchar(), Names[k]);
        EXPECT_EQ(e.Type, k);
        // Types left out here do not keep a number in the file and read back with the default 1.0;
        // the others return 0.5 plus their type number.
        const bool HasValue = k != ExShaderParam::Float4 && k != ExShaderParam::Texture &&
                              k != ExShaderParam::Method && k != ExShaderParam::FloatBool &&
                              k != ExShaderParam::Define;
        EXPECT_FLOAT_EQ(e.Default, HasValue ? 0.5f + float(k) : 1.0f);
        EXPECT_EQ(e.DefaultColor, k == ExShaderParam::Float4 ? 0xFF336699u : 0xFF808080u);
        const bool HasFlag = k == ExShaderParam::FloatBool || k == ExShaderParam::Define;
        // Two conditions have to meet: the type stores a flag and its number is odd, since only
        // odd types were written with the flag set.
        EXPECT_EQ(e.DefaultBool, HasFlag && k % 2 == 1);
    }
}

TEST_F(VoxShaderParamsTest, EditorWritesOnlyOnOkAndRestoresIncrementalRendering) {
    // Static so that the lambda can use it without a capture. It starts as true, so the check
    // fails if the hook never ran.
    static bool IncrementalWhileOpen = true;
    MessageBoxHooks::OnModalFrame = [](BaseWidget *) {
        IncrementalWhileOpen = VoxToolSettings::IncrementalRender;
        *MessageBoxHooks::Result() = BoxAnswer;
    };
    VoxToolSettings::IncrementalRender = true;
    VoxShaderParams s;
    s.AssignShader("mcubes");
    s.ExParams.DeleteAll(); // the shipped default shader has parameters
    s.Edit(true);
    EXPECT_FALSE(IncrementalWhileOpen) << "the whole scene redraws while the editor is open";
    EXPECT_TRUE(VoxToolSettings::IncrementalRender);
    EXPECT_EQ(FilesWritten().count("Shaders/Variables.xml"), 0u) << "an empty list only tells so";
    s.ExParams.Add(new ExShaderParam);
    // The writing case has to be last: the file stays once it exists, so any case after it would
    // count 1 whatever it did. The first two show that neither a cancelled permanent edit nor an
    // accepted temporary one writes.
    for (const auto &[Answer, Permanent, Written] : {std::tuple{2, true, false}, {1, false, false}, {1, true, true}}) {
        BoxAnswer = Answer;
        s.Edit(Permanent);
        EXPECT_EQ(FilesWritten().count("Shaders/Variables.xml"), Written ? 1u : 0u) << Answer << Permanent;
    }
}
