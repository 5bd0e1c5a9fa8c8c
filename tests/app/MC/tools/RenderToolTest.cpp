// The render room's tool on a recording render backend: when the interactive render clears,
// frees or keeps its accumulation, which extra light drives the preview, the outline, the
// hashes, and the "REND" chunk against a committed payload, with its refusals.
#include "tests/app/MC/VoxTreeScene.h"

#include "app/MC/render/AORenderer.h"
#include "app/MC/render/RenderParams.h"
#include "app/MC/render/RenderTool.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/render/VoxFrameRender.h"
#include "app/MC/tools/VoxelSculptTool.h"
#include "app/MC/voxel/VoxelServices.h"
#include "app/core/BinStream.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/render/IRenderSystem.h"
#include "app/render/RenderSystem.h"
#include "app/scene/SceneFile.h"
#include "app/tools/ToolHooks.h"
#include "comms/core/cIO.h"
#include "comms/image/cImageCodecs.h"
#include "comms/platform/cLog.h"
#include "comms/render/cRender.h"
#include "comms/render/cViewer.h"
#include "tests/app/scene/SceneFixture.h"
#include "tests/comms/render/RecordingStub.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

using comms::cMat4;
using comms::cVec3;

namespace {

// These three are globals so that the service callbacks, which capture nothing, can reach them.
// SetUp resets them for each test.
std::vector<cVec3> DrawnLights; // the main light each voxel drawing saw
bool AnswerYes = true;
int Questions = 0;

// Targets with sizes; line batches counted.
class ToolStub : public RecordingStub {
public:
    // Ids only count up and are never handed out twice, so a target that was freed and made again
    // always has a new id. The interactive render test relies on this to tell a remade target from
    // a kept one.
    int Next = 10;
    std::set<int> Live;
    int Made = 0, Freed = 0, LineDraws = 0;
    int AddRenderTarget(int w, int h, comms::cFormat::Enum, int, bool, int) override {
        const int id = Next++;
        TextureSizes[id] = {w, h};
        Live.insert(id);
        Made++;
        return id;
    }
    int AddRenderDepth(int Of, comms::cFormat::Enum) override {
        const int id = Next++;
        TextureSizes[id] = TextureSizes[Of];
        Live.insert(id);
        Made++;
        return id;
    }
    void FreeTexture(int id) override {
        Freed++;
        Live.erase(id);
    }
    // The comparison adds 1 for a line list and 0 for any other topology, so LineDraws counts
    // batches and not single lines.
    void DrawArrays(comms::cTopology::Enum t, const void *, int) override { LineDraws += t == comms::cTopology::LineList; }
    void DrawIndexed(comms::cTopology::Enum t, const void *, int, const void *, int, int) override {
        LineDraws += t == comms::cTopology::LineList;
    }
};

// Holds the tool, its settings and the accumulating renderer, all of them globals, in a known
// state around each test. The stub, the viewer and the temporary folder are members, so globals
// that point at them must be detached in TearDown.
class RenderToolTest : public VoxTreeScene {
protected:
    void SetUp() override {
        VoxTreeScene::SetUp();
        comms::cLog::Init();
        comms::RegisterImageCodecs();
        comms::cRender::SetInstance(&Stub);
        ASSERT_TRUE(comms::cRender::Init(nullptr, 0));
        View.SetLookAtViewProjection({0, 0, 300}, {0, 0, 0}, 60, comms::cRect(0, 0, 640, 480), 1, 1000);
        comms::cRender::SetViewer(&View);
        KeptVP = InitVP;
        InitVP = {0, 0, 640, 480};
        // The drawing needs a current object: without one the RenderRawMesh callback below would
        // record no light.
        VoxTreeBranch *b = RootVTree.Add("A", false, &cMat4::Identity);
        ASSERT_NE(b, nullptr);
        AssignVO(b->Vob);
        DrawnLights.clear();
        AnswerYes = true;
        Questions = 0;
        // Stands in for the voxel drawing and notes the main light at that very moment. The tool
        // swaps the light only while it draws, so looking afterwards would show the old value.
        cVoxel_Services::RenderRawMesh = [] { DrawnLights.push_back(GlobalLightList[0]); };
        cVoxel_Services::AskYesNo = [](const char *) {
            Questions++;
            return AnswerYes;
        };
        KeptLight = GlobalLightList[0];
        // A length of 2 along z. The light test takes its Len from this, and the view hash
        // includes it.
        GlobalLightList[0] = cVec3(0, 0, 2);
        KeptWrite = comms::cIO::GetDefaultSourceWriteFolder();
        // Points the default write folder at the temporary directory; TearDown puts the kept one
        // back.
        comms::cIO::SetDefaultSourceWriteFolder(Home.Path().c_str());
        Defaults();
    }
    void TearDown() override {
        comms::cIO::SetDefaultSourceWriteFolder(KeptWrite.ToCharPtr());
        // The targets have to be freed while the stub is still the render instance. The viewer and
        // the instance are detached further down, before those members are destroyed.
        AOR.FreeTextures();
        AOR.Reset(false);
        RenderH1 = RenderH2 = 0;
        InRender = false;
        m_RenderTool.Active = false;
        GlobalLightList[0] = KeptLight;
        Defaults();
        RParam.RealtimeRender = false;
        VoxTreeScene::TearDown();
        DeleteTempTextures();
        VoxelSculptTool::ShadersState = 7;
        comms::s_RsPoly2D.Clear();
        comms::s_RsLines2D.Clear();
        comms::cRender::SetViewer(nullptr);
        comms::cRender::Free(false);
        comms::cRender::SetInstance(nullptr);
        InitVP = KeptVP;
        cVoxel_Services::ResetAll();
    }
    // The defaults of a fresh settings object, with one default light.
    static void Defaults() {
        // Fields are set one by one, some from this object and some to fixed test values. A
        // setting that a new test changes must be added here, or it will carry over into the tests
        // that follow.
        RenderParams Fresh;
        RParam.AO_Percent = Fresh.AO_Percent;
        RParam.Lightness = Fresh.Lightness;
        RParam._32bitRendering = false;
        RParam.RealtimeRender = false;
        RParam.WithoutShadow = false;
        RParam.SelectedLight = -1;
        RParam.LightDragged = false;
        RParam.ViewSize = 1;
        RParam.ViewSizeX = 640;
        RParam.ViewSizeY = 480;
        RParam.MaxRenederSteps = Fresh.MaxRenederSteps;
        RParam.RenderResult.Assign("");
        RParam.SequenceName.Assign("");
        RParam.ShowRetopoMesh = false;
        RParam.RenderFramesSeq = false;
        ResetRParamsLights();
    }

    ToolStub Stub;
    comms::cViewer View;
    cVec3 KeptLight;
    Rct KeptVP{};
    pelmtest::TempDir Home;
    comms::cStr KeptWrite;
};

std::string PayloadOf() {
    MemoryBinStream m;
    m_RenderTool.SaveData(m);
    // Built with an explicit size because the payload holds a binary length and ends in a zero
    // byte; a plain C string would be cut short.
    return std::string(reinterpret_cast<const char *>(m.GetData()), m.Size());
}

void LoadPayload(const std::string &Bytes) {
    MemoryBinStream m;
    m.Write(Bytes.data(), unsigned(Bytes.size()));
    m_RenderTool.LoadData(m);
}

} // namespace

TEST_F(RenderToolTest, InteractiveRenderClearsOnViewChangesAndRemakesOnSizeChanges) {
    struct Case {
        const char *What;
        std::function<void(comms::cViewer &)> Change;
        bool Frees;   // the targets are freed and made again
        bool Clears;  // the accumulation starts again
        int W, H;     // the targets' size afterwards
    } Cases[] = {
        {"nothing changed: accumulation goes on", [](comms::cViewer &) {}, false, false, 640, 480},
        {"camera move", [](comms::cViewer &v) { v.m_State.Pos.x += 5; v.Update(); }, false, true, 640, 480},
        {"main light turned", [](comms::cViewer &) { GlobalLightList[0] = cVec3(1, 0, 2); }, false, true, 640, 480},
        {"settings hash", [](comms::cViewer &) { RParam.AO_Percent += 5; }, false, true, 640, 480},
        {"extra light moved", [](comms::cViewer &) { RParam.Lights[0]->xPos += 10; }, false, true, 640, 480},
        {"viewport resized", [](comms::cViewer &) { InitVP = {0, 0, 800, 600}; }, true, true, 800, 600},
        {"32-bit switch", [](comms::cViewer &) { RParam._32bitRendering = true; }, true, true, 640, 480},
    };
    for (const Case &c : Cases) {
        SCOPED_TRACE(c.What);
        // The cases change global settings, the viewport, the camera and the light, so each one
        // starts from the same state again. RealtimeRender is raised after Defaults, which clears
        // it.
        Defaults();
        InitVP = {0, 0, 640, 480};
        View.SetLookAtViewProjection({0, 0, 300}, {0, 0, 0}, 60, comms::cRect(0, 0, 640, 480), 1, 1000);
        GlobalLightList[0] = cVec3(0, 0, 2);
        RParam.RealtimeRender = true;
        AOR.FreeTextures();
        RenderH1 = RenderH2 = 0;
        // The first frame makes the targets and the second adds to them, so there is an
        // accumulation of at least two steps that the change can either keep or lose.
        m_RenderTool.DrawMesh();
        m_RenderTool.DrawMesh();
        const int Accum = AOR.AccumTarget, Steps = AOR.StepCount, Freed = Stub.Freed;
        ASSERT_NE(Accum, -1);
        ASSERT_GE(Steps, 2) << "one pass a frame accumulates";
        c.Change(View);
        m_RenderTool.DrawMesh();
        // Frees and Clears are checked separately: a camera move must restart the steps while
        // keeping the same target, whereas a resize must do both.
        EXPECT_EQ(Stub.Freed > Freed, c.Frees);
        EXPECT_EQ(AOR.AccumTarget != Accum, c.Frees);
        EXPECT_EQ(AOR.StepCount < Steps, c.Clears) << AOR.StepCount << " after " << Steps;
        EXPECT_EQ(AOR.Width, c.W);
        EXPECT_EQ(AOR.Height, c.H);
        // After the frame the stored hashes must equal freshly computed ones, or the next
        // unchanged frame would restart the accumulation.
        EXPECT_EQ(RenderH1, GetRendHash());
        EXPECT_EQ(RenderH2, GetRendHash2());
    }
}

TEST_F(RenderToolTest, PreviewIsLitByTheFirstStrongestLight) {
    const float Len = 2.0f;
    auto Expected = [&](int i) {
        const ExtraLight *l = RParam.Lights[i];
        // Angles are in degrees and Lightness is a percentage. A light at xPos 30, yPos 5 gives
        // about (-0.498, -0.087, 0.863) times s. That direction has length 1, so s alone sets the
        // brightness; Power only decides which light is chosen.
        const double az = l->xPos * M_PI / 180, el = l->yPos * M_PI / 180, s = Len * RParam.Lightness * 0.01;
        return cVec3(float(-std::sin(az) * std::cos(el) * s), float(-std::sin(el) * s), float(std::cos(el) * std::cos(az) * s));
    };
    struct Case {
        const char *What;
        std::vector<float> Powers;
        int Selected;
        int Light; // -1: the main light is left as it is
    } Cases[] = {
        {"equal greatest powers: the first", {0.5f, 0.8f, 0.8f}, -1, 1},
        {"a strictly greater later one wins", {0.5f, 0.8f, 0.9f}, -1, 2},
        {"no positive power leaves the light", {0, 0, -1}, -1, -1},
        {"the edited light wins", {0.5f, 0.8f, 0.9f}, 0, 0},
    };
    for (const Case &c : Cases) {
        SCOPED_TRACE(c.What);
        // Empties the list, the default light included, so that the indices match the rows of
        // Powers.
        RParam.Lights.reset_class(&RParam.Lights);
        for (size_t i = 0; i < c.Powers.size(); i++) {
            RParam.AddLight();
            RParam.Lights[int(i)]->Power = c.Powers[i];
            // Every light gets its own direction, 10, 30 and 50 degrees across, so the recorded
            // vector shows which one was chosen.
            RParam.Lights[int(i)]->xPos = 10.0f + 20.0f * float(i);
            RParam.Lights[int(i)]->yPos = 5.0f * float(i);
        }
        // ProcessRParam forgets an edited light unless it is being dragged.
        RParam.SelectedLight = c.Selected;
        RParam.LightDragged = c.Selected >= 0;
        DrawnLights.clear();
        m_RenderTool.DrawMesh();
        ASSERT_FALSE(DrawnLights.empty()) << "the current object is drawn";
        const cVec3 Want = c.Light >= 0 ? Expected(c.Light) : cVec3(0, 0, Len);
        EXPECT_NEAR(DrawnLights.back().x, Want.x, 1e-5f);
        EXPECT_NEAR(DrawnLights.back().y, Want.y, 1e-5f);
        EXPECT_NEAR(DrawnLights.back().z, Want.z, 1e-5f);
        // The next case depends on this too, since the main light is set once in SetUp and not
        // inside the loop.
        EXPECT_EQ(GlobalLightList[0], cVec3(0, 0, Len)) << "the main light comes back";
    }
}

TEST_F(RenderToolTest, OutlineOnlyOutsideAnOfflineRenderAndFlagsComeBack) {
    VoxelSculptTool::CastShadows = false;
    VoxelSculptTool::IncrementalRender = true;
    const struct {
        const char *What;
        bool Realtime, Rendering;
        int Lines;
    } Cases[] = {
        {"preview", false, false, 1},
        {"preview during an offline render", false, true, 0},
        // The pass itself is a render: it ends with InRender clear, so the outline follows.
        {"interactive", true, false, 1},
    };
    for (const auto &c : Cases) {
        SCOPED_TRACE(c.What);
        RParam.RealtimeRender = c.Realtime;
        InRender = c.Rendering;
        // Raised before each draw because the tool leaves it false, as the last check of the loop
        // states. The two sculpt tool flags, in contrast, must come back as they were.
        VolumeObject::Incremental = true;
        Stub.LineDraws = 0;
        m_RenderTool.DrawMesh();
        // One case sets this flag by hand, so it is cleared before the next one.
        InRender = false;
        EXPECT_EQ(Stub.LineDraws, c.Lines) << "the voxel drawing itself draws no lines here";
        EXPECT_FALSE(VoxelSculptTool::CastShadows);
        EXPECT_TRUE(VoxelSculptTool::IncrementalRender);
        EXPECT_FALSE(VolumeObject::Incremental) << "not given back";
    }
    VoxelSculptTool::CastShadows = true;
    VoxelSculptTool::IncrementalRender = false;
}

TEST_F(RenderToolTest, VectorHashSaturatesAndViewHashFollowsItsParts) {
    const struct {
        cVec3 v;
        uint32_t Hash;
        const char *Why;
    } Cases[] = {
        {{1, 2, 3}, 6000, "the sum times 1000"},
        {{-1, -2, 0}, 0, "negative sums give 0"},
        {{4294967.296f, 0, 0}, 0xFFFFFFFFu, "2^32 saturates"},
        {{5e6f, 0, 0}, 0xFFFFFFFFu, "beyond 2^32 saturates"},
        {{4294967.0f, 0, 0}, 4294967040u, "just below 2^32 in single precision"},
        {{NAN, 0, 0}, 0, "not a number gives 0"},
    };
    // Converting a float that is not a number or lies beyond the range to an unsigned integer is
    // undefined in C++, so those rows need explicit handling in V3H. In the last finite row
    // 4294967 * 1000 is rounded to a multiple of 256, which gives 4294967040, or 2^32 - 256.
    for (const auto &c : Cases) {
        EXPECT_EQ(V3H(c.v), c.Hash) << c.Why;
    }
    // For 640 x 480 this is 6240 + 640 = 6880, and the 32-bit switch adds 1.
    EXPECT_EQ(GetRendHash2(), uint32_t(13 * 480 + 640));
    RParam._32bitRendering = true;
    EXPECT_EQ(GetRendHash2(), uint32_t(13 * 480 + 640 + 1));
    RParam._32bitRendering = false;
    // The parts are added as unsigned integers, which wrap on overflow.
    const uint32_t h = uint32_t(GetRParamHash(0)) + V3H(View.m_State.Pos);
    // The sum passes through a float, which loses low bits above 2^24, and the light's hash, 2000
    // for (0, 0, 2), is added afterwards as an integer. The expected value has to keep this order
    // and these types to match exactly.
    EXPECT_EQ(GetRendHash(), uint32_t(float(h) + 10.0f * View.m_State.FovDeg) + V3H(GlobalLightList[0]));
}

TEST_F(RenderToolTest, ActivationClearAndAnswers) {
    RParam.RealtimeRender = true;
    m_RenderTool.DrawMesh();
    ASSERT_NE(AOR.AccumTarget, -1);
    m_RenderTool.Activate();
    EXPECT_TRUE(m_RenderTool.IsActive());
    EXPECT_EQ(AOR.AccumTarget, -1) << "activation frees the targets";
    // Makes the targets again, so that the deactivation below has something to free.
    m_RenderTool.DrawMesh();
    // Deactivation must clear this pointer into the settings, so it is set to something other than
    // null first.
    RP_PlanePos = &RParam.DOF_Shift;
    m_RenderTool.DeActivate();
    EXPECT_FALSE(m_RenderTool.IsActive());
    EXPECT_EQ(RP_PlanePos, nullptr);
    EXPECT_EQ(AOR.AccumTarget, -1);

    m_RenderTool.DrawMesh();
    // With the default light this makes three, so the single light after OnClear shows that the
    // list was really reset.
    RParam.AddLight();
    RParam.AddLight();
    ASSERT_NE(RenderH1, 0u);
    m_RenderTool.OnClear();
    EXPECT_EQ(RenderH1, 0u);
    EXPECT_EQ(RenderH2, 0u);
    EXPECT_EQ(RParam.Lights.Count(), 1);
    EXPECT_EQ(AOR.AccumTarget, -1);
    EXPECT_STREQ(m_RenderTool.GetPageID(), "Render");
    // The first letter goes into the top byte, which makes the value 0x52454E44.
    EXPECT_EQ(uint32_t(m_RenderTool.GetSaveMagic()), (uint32_t('R') << 24) | ('E' << 16) | ('N' << 8) | 'D');
    EXPECT_STREQ(m_RenderTool.GetClassName(), "RenderTool");
}

TEST_F(RenderToolTest, DefaultPayloadMatchesTheCommittedBytesAndLoadsBack) {
    const char *Golden = "tests/app/MC/data/rend_defaults.bin";
    InitVP = {0, 0, 1024, 768};
    RenderParams Fresh;
    {
        // The defaults of a fresh object, with its one light, through a settings file.
        RenderParams Written;
        // Going through a file replaces the settings with those of a new object, whereas Defaults
        // sets only a chosen few fields. The light is added by hand because the comparison expects
        // exactly one.
        Written.AddLight();
        const std::string File = Home.Path() + "/fresh.xml";
        ASSERT_TRUE(Written.WriteToFile(File.c_str()));
        ASSERT_TRUE(ReadRParamFile(File.c_str()));
    }
    const std::string Bytes = PayloadOf();
    ASSERT_GE(Bytes.size(), 5u);
    uint32_t N = 0;
    // The first four bytes hold the length of what follows, so the whole payload is four bytes
    // longer than N.
    std::memcpy(&N, Bytes.data(), 4);
    EXPECT_EQ(N + 4, Bytes.size()) << "the length counts the text and its zero byte";
    EXPECT_EQ(Bytes.back(), '\0');
    EXPECT_NE(Bytes.find("<MaxRenederSteps>"), std::string::npos) << "the defaults are written in full";
    // With this variable set the reference file is rewritten from the current output, so the
    // comparison below then passes by construction. Look at the changed file before keeping it.
    if (std::getenv("PELM_UPDATE_REFERENCES") != nullptr) {
        pelmtest::WriteFile(pelmtest::SourceDir() + "/" + Golden, Bytes);
    }
    EXPECT_EQ(Bytes, pelmtest::ReadFile(pelmtest::SourceDir() + "/" + Golden));

    const uint32_t Hash = RParam.GetHash();
    // Moves three settings away from the saved ones, so the load has something to undo. The step
    // count and the number of lights are also checked on their own below, besides the hash.
    RParam.AO_Percent = 90;
    RParam.MaxRenederSteps = 7;
    RParam.AddLight();
    LoadPayload(pelmtest::ReadFile(pelmtest::SourceDir() + "/" + Golden));
    EXPECT_EQ(RParam.GetHash(), Hash);
    EXPECT_EQ(RParam.MaxRenederSteps, Fresh.MaxRenederSteps);
    EXPECT_EQ(RParam.Lights.Count(), 1);
    EXPECT_EQ(Questions, 0) << "nothing to confirm in the defaults";
}

TEST_F(RenderToolTest, BadPayloadsAreRefusedAndChangeNothing) {
    RParam.AO_Percent = 40;
    RParam.AddLight();
    // This payload carries an AO_Percent of 40 and two lights. The live settings are then changed
    // to 61 and 77, so any part of a refused payload that got through would show.
    const std::string Good = PayloadOf();
    RParam.AO_Percent = 61;
    RParam.MaxRenederSteps = 77;
    auto WithLength = [&](uint32_t n) {
        std::string s = Good;
        // Overwrites only the length and leaves the text alone. The true length is the size less
        // 4, so passing the full size claims four bytes more than the chunk has.
        std::memcpy(&s[0], &n, 4);
        return s;
    };
    std::string NoZero = Good;
    // The length stays right here; only the closing zero byte is replaced.
    NoZero.back() = '>';
    const struct {
        const char *What;
        std::string Bytes;
    } Cases[] = {
        {"empty chunk", ""},
        {"cut inside the length", Good.substr(0, 3)},
        {"truncated text", Good.substr(0, Good.size() / 2)},
        {"length past the chunk", WithLength(uint32_t(Good.size()))},
        {"huge length", WithLength(0xFFFFFFF0u)},
        {"zero length", WithLength(0)},
        {"no zero byte at the end", NoZero},
        {"not the reflection text", WithLength(4) + std::string("<<<\0", 4)},
    };
    for (const auto &c : Cases) {
        SCOPED_TRACE(c.What);
        LogLines Log;
        const uint32_t Hash = RParam.GetHash();
        LoadPayload(c.Bytes);
        EXPECT_EQ(RParam.GetHash(), Hash);
        EXPECT_EQ(RParam.MaxRenederSteps, 77);
        EXPECT_EQ(RParam.Lights.Count(), 2);
    }
    // Shows that the refusals above came from the damage and not from the base payload, and that a
    // refused load does not block a later one.
    LoadPayload(Good);
    EXPECT_EQ(RParam.AO_Percent, 40.0f) << "the sound payload still loads";
}

TEST_F(RenderToolTest, OutputPathsFromASceneNeedConsent) {
    // The text holds the result path for a still and the sequence name for a sequence.
    const struct {
        bool Sequence;
        const char *Path;
        bool Yes;
        int Questions;
        const char *Kept;
    } Cases[] = {
        {false, "/tmp/elsewhere.png", false, 1, ""},
        {false, "/tmp/elsewhere.png", true, 1, "/tmp/elsewhere.png"},
        {false, "a/../../b.png", false, 1, ""},
        {false, "C:\\x.png", false, 1, ""},
        {false, "renders/shot.png", false, 0, "renders/shot.png"},
        {true, "../../up", false, 1, ""},
        {true, "/home/someone", false, 1, ""},
        {true, "a..b", false, 0, "a..b"},
        {true, "turn", false, 0, "turn"},
    };
    // An absolute path, a drive letter or a ".." step calls for one question, while a relative
    // path does not. Two dots inside a name, as in "a..b", are no step upwards and pass without
    // asking.
    for (const auto &c : Cases) {
        SCOPED_TRACE(c.Path);
        RParam.RenderFramesSeq = c.Sequence;
        _str &Field = c.Sequence ? RParam.SequenceName : RParam.RenderResult;
        Field.Assign(c.Path);
        const std::string Bytes = PayloadOf();
        // Replaced after the payload is taken, so the result must come from the load. A refused
        // path leaves the field empty, not at "before".
        Field.Assign("before");
        AnswerYes = c.Yes;
        Questions = 0;
        LoadPayload(Bytes);
        EXPECT_EQ(Questions, c.Questions);
        EXPECT_STREQ(Field.cpchar(), c.Kept);
    }
}

// Through the scene file: the chunk is the payload, and opening the scene asks about the
// absolute result path, which a "no" clears.
TEST_F(RenderToolTest, ChunkThroughTheSceneFile) {
    RParam.RenderResult.Assign("/tmp/outside/shot.png");
    RParam.AO_Percent = 33;
    // Taken before the scene is saved, to be compared byte for byte with the chunk found in the
    // file.
    const std::string Payload = PayloadOf();
    std::vector<BasicTool *> Saved;
    // The tool list is global. Its entries are kept in order and the list is emptied, so that this
    // tool is the only one registered while the scene is written and read; the end of the test
    // puts them back in the same order.
    for (int i = 0; i < BasicTool::Tools.Count(); i++) {
        Saved.push_back(BasicTool::Tools[i]);
    }
    BasicTool::Tools.Clear();
    BasicTool::InstallTool(&m_RenderTool, "RenderTool");
    Tools_InstallHooks();
    // Answers any log dialog at once, so the test never waits for a user.
    comms::cLog::AnswerDialog = [](const comms::cLog::Dialog &) { return int(comms::cLog::DialogIgnore); };
    const std::string Path = Home.File("render.pmb");
    {
        PolyMesh m;
        scenetest::BuildScene(m, false);
        ASSERT_TRUE(m.SaveMesh(Path.c_str()));
    }
    const std::string File = pelmtest::ReadFile(Path);
    const std::vector<scenetest::Chunk> List = scenetest::Chunks(File);
    const scenetest::Chunk *C = scenetest::Find(List, BinTag("REND"));
    ASSERT_NE(C, nullptr);
    EXPECT_EQ(C->Payload, Payload);
    // Both values are moved away from the saved ones, so 33 and the empty path below can only come
    // from opening the scene.
    RParam.AO_Percent = 80;
    RParam.RenderResult.Assign("before");
    AnswerYes = false;
    {
        PolyMesh m;
        ASSERT_TRUE(LoadSceneFromMemory(m, File.data(), File.size(), Path.c_str()));
    }
    EXPECT_EQ(RParam.AO_Percent, 33.0f);
    // The counter has been running since SetUp, so this also shows that saving the scene asked
    // nothing.
    EXPECT_EQ(Questions, 1);
    EXPECT_STREQ(RParam.RenderResult.cpchar(), "") << "not confirmed: cleared";
    BasicTool::Tools.Clear();
    for (BasicTool *t : Saved) {
        BasicTool::Tools.Add(t);
    }
    SceneFile_Services::ResetAll();
}
