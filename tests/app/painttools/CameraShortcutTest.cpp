// The standard pen's camera shortcuts on a free viewer without a window: where adding puts a
// shortcut, deleting, stepping and its wrap, the projection switch, the notices, and the scene
// chunk "CMSC" with its refusals, and the scene's view chunk "VIEW".
#include "app/core/BinStream.h"
#include "app/paintmesh/RecordMembers.h"
#include "app/painttools/StdPen.h"
#include "app/tools/ToolServices.h"
#include "app/ui/TextManager.h"
#include "comms/render/cFreeViewer.h"
#include "comms/render/cRender.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

using comms::cVec3;
using P = StdPenTool;

// The preset a shortcut keeps: a name is enough to follow it around.
class ShortcutPreset : public BaseClass {
public:
    // The preset is created both by the hooks and by loading, so its name must be a registered
    // member to survive a save.
    PELM_CLASS_BASICS(ShortcutPreset)
    bool CheckDirectCasting() override { return true; }
    void RegisterMembers() override {
        if (!recordmembers::Registered(this)) {
            recordmembers::Member<_str>(this, Name, "Name");
        }
    }
    _str Name;
};

// Puts a local viewer and recording hooks in place of the global ones, so each test sees the
// notices, applied presets and projection calls it caused. The pen and its shortcut list are
// global too, hence the clearing on both sides of a test.
class CameraShortcutTest : public ::testing::Test {
protected:
    void SetUp() override {
        Old = comms::cRender::s_Viewer;
        comms::cRender::s_Viewer = &Viewer;
        Notices.clear();
        Applied.clear();
        OrthoCalls.clear();
        Made = 0;
        NoPreset = false;
        cTool_Services::NewShortcutPreset = [] { return static_cast<BaseClass *>(new ShortcutPreset); };
        // Numbers the presets in the order they are taken, which lets a test tell where each
        // shortcut ended up. With NoPreset set it returns null, as if there were no material to
        // keep.
        cTool_Services::TakeShortcutPreset = []() -> BaseClass * {
            if (NoPreset) {
                return nullptr;
            }
            auto *p = new ShortcutPreset;
            p->Name.Assign(("Preset #" + std::to_string(++Made)).c_str());
            return p;
        };
        cTool_Services::ApplyShortcutPreset = [](BaseClass *p) {
            Applied.push_back(static_cast<ShortcutPreset *>(p)->Name.cpchar());
        };
        cTool_Services::ShowFloatingWarning = [](const char *Text, int ms) {
            EXPECT_EQ(ms, 1000);
            Notices.push_back(Text);
        };
        cTool_Services::SetOrthoCamera = [](bool Ortho) { OrthoCalls.push_back(Ortho); };
        // The temporary stream closes at the end of this statement, so the file is complete before
        // any text is looked up. Short texts with %d make the number in each notice visible.
        std::ofstream(Dir.File("English.xml"))
            << "<ClassArray.TextItem>\n <TextItem>\n  <ID>ADD_CAM_SHORTCUT_MSG</ID>\n  <Text>added %d</Text>\n"
               " </TextItem>\n <TextItem>\n  <ID>DEL_CAM_SHORTCUT_MSG</ID>\n  <Text>deleted %d</Text>\n </TextItem>\n"
               "</ClassArray.TextItem>\n";
        TextPath = Dir.File("text.xml");
        EnglishPath = Dir.File("English.xml");
        // The paths are fixture members so that these pointers stay valid for the whole test.
        // TearDown sets the literals back before the strings go.
        TextManager::TextFile = TextPath.c_str();
        TextManager::EnglishFile = EnglishPath.c_str();
        TextManager::ResetForTests();
        m_Stdpen.OnClear();
    }
    void TearDown() override {
        // Runs while the test's viewer and hooks are still in place.
        m_Stdpen.OnClear();
        TextManager::ResetForTests();
        TextManager::TextFile = "text.xml";
        TextManager::EnglishFile = "Languages/English.xml";
        cTool_Services::ResetAll();
        comms::cRender::s_Viewer = Old;
    }
    // Adds a shortcut of the view from (x, 0, 10).
    void AddFrom(float x) {
        Viewer.m_Center = cVec3(x, 0, 0);
        // Brings the viewer's state in line with the moved centre before the shortcut copies it.
        Viewer.Update();
        P::AddCamShortcut();
    }
    // Preset names in list order. The cast holds because both preset hooks make a ShortcutPreset.
    std::vector<std::string> Names() {
        std::vector<std::string> Out;
        for (int i = 0; i < P::CamShortcuts.Count(); i++) {
            Out.push_back(static_cast<ShortcutPreset *>(P::CamShortcuts[i]->MtlPreset.Preset)->Name.cpchar());
        }
        return Out;
    }
    // Saves whichever chunk m_Stdpen.SaveChunk selects: the shortcuts at 0, the view at 1. The
    // bytes exclude the magic, which a test reads through GetSaveMagic.
    static std::vector<unsigned char> Chunk() {
        MemoryBinStream s;
        m_Stdpen.SaveData(s);
        return std::vector<unsigned char>(s.GetData(), s.GetData() + s.Size());
    }
    // Feeds the bytes to the chunk reader selected by SaveChunk. Writing leaves the read position
    // at the start, so no rewind is needed.
    static void Load(const std::vector<unsigned char> &b) {
        MemoryBinStream s;
        s.Write(b.data(), unsigned(b.size()));
        m_Stdpen.LoadData(s);
    }

    // Static because the hooks are lambdas without captures and have no fixture object to reach.
    static inline std::vector<std::string> Notices, Applied;
    static inline std::vector<bool> OrthoCalls;
    static inline int Made = 0;
    static inline bool NoPreset = false;
    comms::cFreeViewer Viewer;
    comms::cViewer *Old = nullptr;
    pelmtest::TempDir Dir;
    std::string TextPath, EnglishPath;
};

TEST_F(CameraShortcutTest, AddingAfterTheFirstPutsTheNewOneSecond) {
    AddFrom(1);
    AddFrom(2);
    AddFrom(3);
    EXPECT_EQ(P::LastActiveCamShortcut, 2);
    // Each step of -1 moves the active index down by one, from 2 to 1 to 0, and applies that
    // shortcut's preset.
    P::ActivateCamShortcut(-1, true);
    P::ActivateCamShortcut(-1, true);
    EXPECT_EQ(P::LastActiveCamShortcut, 0);
    Notices.clear();
    // The result is not the new shortcut's place: it is 3 here, while the shortcut goes in right
    // after the active one, at index 1. The notice reports that index.
    EXPECT_EQ(P::AddCamShortcut(), 3);
    EXPECT_EQ(P::LastActiveCamShortcut, 1);
    EXPECT_EQ(Names(), (std::vector<std::string>{"Preset #1", "Preset #4", "Preset #2", "Preset #3"}));
    EXPECT_EQ(Notices, std::vector<std::string>{"added 1"});
    EXPECT_EQ(Applied, (std::vector<std::string>{"Preset #2", "Preset #1"})) << "activation applies the preset";
}

TEST_F(CameraShortcutTest, DeletingTheOnlyOneLeavesNone) {
    AddFrom(1);
    // -1 stands for the active shortcut, here index 0.
    P::DelCamShortcut(-1);
    EXPECT_EQ(P::CamShortcuts.Count(), 0);
    EXPECT_EQ(P::LastActiveCamShortcut, 0);
    EXPECT_EQ(Notices.back(), "deleted 0");
    Notices.clear();
    // On an empty list neither the active shortcut nor index 4 exists, and stepping has nowhere to
    // go, so all three calls must return quietly.
    P::DelCamShortcut(-1);
    P::DelCamShortcut(4);
    P::ActivateCamShortcut(1, true);
    EXPECT_TRUE(Notices.empty()) << "nothing to delete or show, nothing said";
    // A shortcut is not stored without a preset: adding then answers -1 and leaves the list alone.
    NoPreset = true;
    EXPECT_EQ(P::AddCamShortcut(), -1);
    EXPECT_EQ(P::CamShortcuts.Count(), 0) << "no preset, no shortcut";
    NoPreset = false;
    AddFrom(1);
    AddFrom(2);
    m_Stdpen.OnClear();
    EXPECT_EQ(P::CamShortcuts.Count(), 0) << "a cleared scene has no shortcuts";
    EXPECT_EQ(P::LastActiveCamShortcut, 0);
}

TEST_F(CameraShortcutTest, SteppingWrapsBothWays) {
    AddFrom(1);
    AddFrom(2);
    AddFrom(3);
    struct Row {
        // With three shortcuts, 2 + 1 goes past the end to 0, and 0 - 1 goes below the start to 2.
        // The other two rows stay in range.
        int From, Step, To;
    } Rows[] = {{2, 1, 0}, {0, -1, 2}, {1, 1, 2}, {1, -1, 0}};
    for (const Row &r : Rows) {
        P::LastActiveCamShortcut = r.From;
        P::ActivateCamShortcut(r.Step, true);
        EXPECT_EQ(P::LastActiveCamShortcut, r.To) << r.From << " by " << r.Step;
    }
    // The last row left index 0 active, so this step lands on index 1, the shortcut added from x =
    // 2.
    P::ActivateCamShortcut(1, false);
    EXPECT_EQ(P::LastActiveCamShortcut, 1);
    EXPECT_NEAR(Viewer.m_Center.x, 2.0f, 1e-6f) << "the stored orbit centre is back";
    EXPECT_NEAR(Viewer.m_State.Pos.x, P::CamShortcuts[1]->Camera.Pos.x, 1e-4f);
}

TEST_F(CameraShortcutTest, AProjectionSwitchOnlyWhenTheKindsDiffer) {
    AddFrom(1);
    ASSERT_TRUE(P::CamShortcuts[0]->m_Persp);
    Viewer.SetOrthoProj(comms::cFreeViewer::OrthoView::None);
    ASSERT_TRUE(Viewer.m_IsOrtho);
    // A step of 0 shows the active shortcut again without moving. The hook only records, so the
    // change of m_IsOrtho does not come from it.
    P::ActivateCamShortcut(0, false);
    EXPECT_FALSE(Viewer.m_IsOrtho) << "a perspective shortcut switches an orthographic view";
    EXPECT_EQ(OrthoCalls, std::vector<bool>{false});
    OrthoCalls.clear();
    // View and shortcut are both perspective now, so a second activation must not reach the hook.
    P::ActivateCamShortcut(0, false);
    EXPECT_FALSE(Viewer.m_IsOrtho);
    EXPECT_TRUE(OrthoCalls.empty()) << "in perspective neither switch is called";
}

TEST_F(CameraShortcutTest, ChunkHoldsItsTextWithTheZeroByteAndRoundTrips) {
    MemoryBinStream Tag;
    Tag.WriteDWORD(unsigned(m_Stdpen.GetSaveMagic()));
    // The magic is written low byte first, so the tag "CMSC" lies in the stream as C, S, M, C.
    const unsigned char Cmsc[4] = {0x43, 0x53, 0x4D, 0x43};
    EXPECT_EQ(std::memcmp(Tag.GetData(), Cmsc, 4), 0);
    AddFrom(1);
    AddFrom(-2);
    const std::vector<unsigned char> b = Chunk();
    ASSERT_GT(b.size(), 5u);
    // n is little-endian and does not count its own four bytes, so the chunk is n + 4 bytes long.
    const uint32_t n = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    EXPECT_EQ(size_t(n) + 4, b.size());
    EXPECT_EQ(b.back(), 0) << "n counts the closing zero";
    // Built up to the first zero byte, so the size check that follows also shows that no zero
    // comes earlier in the text.
    const std::string Text(reinterpret_cast<const char *>(b.data()) + 4);
    EXPECT_EQ(Text.size() + 1, size_t(n));
    EXPECT_EQ(Text.rfind("<ClassArray.CameraShortcut>", 0), 0u);
    for (const char *Name : {"<CameraShortcut>", "<CS.Pos.x>", "<CS.OrthoZrange>", "<m_CenterShift.y>", "<m_Persp>",
                             "<MtlPreset>", "Preset #2"}) {
        EXPECT_NE(Text.find(Name), std::string::npos) << Name;
    }
    const CameraShortcut &First = *P::CamShortcuts[0];
    // Copied by value, because First refers to a shortcut that OnClear removes.
    const cVec3 Pos = First.Camera.Pos;
    m_Stdpen.OnClear();
    Load(b);
    ASSERT_EQ(P::CamShortcuts.Count(), 2);
    EXPECT_EQ(Names(), (std::vector<std::string>{"Preset #1", "Preset #2"}));
    EXPECT_EQ(P::CamShortcuts[0]->Camera.Pos, Pos);
    EXPECT_EQ(P::CamShortcuts[1]->m_Center.x, -2.0f);
    // Comparing bytes also catches a member that was saved but not restored, which the few fields
    // above would miss.
    EXPECT_EQ(Chunk(), b) << "a loaded chunk saves to the same bytes";
}

TEST_F(CameraShortcutTest, TheViewChunkBringsTheSavedViewBack) {
    // Switches the global pen to its second chunk for the magic, saving and loading. It has to go
    // back to 0 at the end, or later tests would save the view in place of the shortcuts.
    m_Stdpen.SaveChunk = 1;
    MemoryBinStream Tag;
    Tag.WriteDWORD(unsigned(m_Stdpen.GetSaveMagic()));
    const unsigned char View[4] = {'W', 'E', 'I', 'V'};
    EXPECT_EQ(std::memcmp(Tag.GetData(), View, 4), 0);
    EXPECT_EQ(m_Stdpen.GetNumSaveChunks(), 2);
    Viewer.m_Center = cVec3(3, -1, 2);
    Viewer.m_Dist = 7.5f;
    Viewer.Update();
    const comms::cViewer::State Saved = Viewer.m_State;
    const std::vector<unsigned char> b = Chunk();
    ASSERT_GT(b.size(), 5u);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(b.data()) + 4).find("Preset #"), std::string::npos)
        << "the view carries no material preset";
    // Moves the view elsewhere, so that the values found after loading can only come from the
    // chunk.
    Viewer.m_Center = cVec3(0, 0, 0);
    Viewer.m_Dist = 2.0f;
    Viewer.Update();
    Load(b);
    EXPECT_EQ(Viewer.m_Center, cVec3(3, -1, 2));
    EXPECT_FLOAT_EQ(Viewer.m_Dist, 7.5f);
    EXPECT_NEAR(Viewer.m_State.Pos.x, Saved.Pos.x, 1e-5f);
    EXPECT_NEAR(Viewer.m_State.Pos.z, Saved.Pos.z, 1e-5f);
    // Restoring the view goes without a material, unlike activating a shortcut.
    EXPECT_TRUE(Applied.empty());
    // The length is right, three characters and a zero make 4, so it is the text itself that gets
    // refused.
    Load({4, 0, 0, 0, '<', 'a', '>', 0});
    EXPECT_EQ(Viewer.m_Center, cVec3(3, -1, 2)) << "a bad chunk keeps the view";
    EXPECT_EQ(P::CamShortcuts.Count(), 0) << "and touches no shortcut";
    m_Stdpen.SaveChunk = 0;
}

TEST_F(CameraShortcutTest, BadChunksKeepTheShortcuts) {
    AddFrom(1);
    AddFrom(2);
    const std::vector<unsigned char> Good = Chunk();
    // Added after Good was saved, so a count of 3 means the list was kept and 2 means that the
    // chunk was loaded.
    AddFrom(3);
    // The first k bytes of the good chunk; Cut(2) ends half way through the four bytes of n.
    auto Cut = [&](size_t k) { return std::vector<unsigned char>(Good.begin(), Good.begin() + long(k)); };
    std::vector<unsigned char> PastEnd = Good, NoZero = Good, Garbage = {4, 0, 0, 0, '<', 'a', '>', 0};
    // n now claims one byte more than the stream holds.
    PastEnd[0] = (unsigned char)(PastEnd[0] + 1);
    // The length still fits, but the last byte it counts is no longer zero.
    NoZero.back() = '>';
    struct Row {
        const char *Why;
        std::vector<unsigned char> Bytes;
    } Rows[] = {{"n past the chunk", PastEnd},
                {"text without its zero byte", NoZero},
                {"cut inside n", Cut(2)},
                {"n of 0", {0, 0, 0, 0}},
                {"text that is not a tree", Garbage}};
    for (const Row &r : Rows) {
        Load(r.Bytes);
        EXPECT_EQ(P::CamShortcuts.Count(), 3) << r.Why;
    }
    // Index 2 is valid for three shortcuts but not for the two in Good, so loading must pull it
    // back to 1.
    P::LastActiveCamShortcut = 2;
    Load(Good);
    EXPECT_EQ(P::CamShortcuts.Count(), 2);
    EXPECT_EQ(P::LastActiveCamShortcut, 1) << "kept within the shorter list";
    AddFrom(4);
    EXPECT_EQ(P::LastActiveCamShortcut, 2) << "a new shortcut lands at the end, not past it";
}

} // namespace
