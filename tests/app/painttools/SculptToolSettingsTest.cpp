// The sculpt tool's panel members by mode, its default hotkeys, work hints, and the ".vsel"
// files: their bytes, their refusals, the mode that picks handlers instead, and undo.
#include "app/paintmesh/MeshDrawServices.h"
#include "app/painttools/SculptTool.h"
#include "app/reflection/Enumerator.h"
#include "app/tools/ToolServices.h"
#include "tests/app/painttools/SculptFixture.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <vector>

using namespace sculpttest;

namespace {

using T = SculptTool;

class SculptSettingsTest : public SculptFixture {
protected:
    void SetUp() override {
        SculptFixture::SetUp();
        SculptTool_InstallHooks();
        Saved = comms::cCoreHooks::LogLine;
        comms::cCoreHooks::LogLine = [](comms::cLogLevel, const char *t) { Lines.push_back(t); };
        Lines.clear();
        T::CurrentMode = 3;
        T::SelMode = 0;
        T::scp.Clear();
    }
    void TearDown() override {
        comms::cCoreHooks::LogLine = Saved;
        T::CurrentMode = 3;
        T::SelMode = 0;
        T::scp.Clear();
        T::scp.WeightBackup.reset();
        cTool_Services::ResetAll();
        SculptFixture::TearDown();
    }
    // A 3 x 3 grid (16 vertices) entered by the tool's pool, weight v / 16 on vertex v.
    void Weighted() {
        Grid(3);
        T::scp.Enter();
        for (int v = 0; v < T::scp.SelWeight.Count(); v++) {
            T::scp.SelWeight[v] = float(v) / 16.0f;
        }
    }
    static std::vector<unsigned char> Bytes(const std::string &Path) {
        const std::string s = pelmtest::ReadFile(Path);
        return std::vector<unsigned char>(s.begin(), s.end());
    }
    static void Write(const std::string &Path, const std::vector<unsigned char> &b) {
        ASSERT_TRUE(pelmtest::WriteFile(Path, std::string(b.begin(), b.end())));
    }
    static std::vector<std::string> Shown() {
        std::vector<std::string> Names;
        // The class mask picks the members; 7 asks for every kind of element among them.
        const unsigned int Mask = 7;
        m_SculptTool.RegisterMembers();
        const int n = m_SculptTool.GetAmountOfEditableElements(&m_SculptTool, Mask);
        for (int i = 0; i < n; i++) {
            const char *Name = m_SculptTool.GetEditableElementName(i, &m_SculptTool, Mask);
            Names.push_back(Name != nullptr ? Name : "");
        }
        return Names;
    }
    static inline std::vector<std::string> Lines;
    void (*Saved)(comms::cLogLevel, const char *) = nullptr;
    pelmtest::TempDir Dir;
};

TEST_F(SculptSettingsTest, EachModeShowsItsGroupOfMembers) {
    for (int Mode : {0, 3, 4, 5, 6, 7, 8, 9}) {
        T::CurrentMode = Mode;
        EXPECT_TRUE(Shown().empty()) << "mode " << Mode;
    }
    T::CurrentMode = 1;
    const std::vector<std::string> Sel = Shown();
    T::CurrentMode = 2;
    const std::vector<std::string> Hand = Shown();
    const std::vector<std::string> WantSel = {
        "SelMode", "SELTRANSFORM_SELECT", "SELTRANSFORM_SELGRAD", "SELTRANSFORM_SELOBJ", "3",
        "SELTRANSFORM_MOVE", "SELTRANSFORM_ROTATE", "SELTRANSFORM_SCALE", "D", "2", "Smooth", "Wide", "2", "Expand",
        "Conract", "2", "ClearSel", "GrowSel", "D", "2", "STORE_VSEL", "RESTORE_VSEL", ""};
    const std::vector<std::string> WantHand = {"MoveMode",      "DELETE_HANDLERS", "scp.Hardness", "ShowSelection", "D",
                                               "2",             "STORE_HAND",      "RESTORE_HAND", ""};
    EXPECT_EQ(Sel, WantSel);
    EXPECT_EQ(Hand, WantHand);
    EXPECT_EQ(Sel.size() + Hand.size(), 32u);
}

TEST_F(SculptSettingsTest, DefaultHotkeysAreOfferedOnlyWhereFree) {
    struct Call {
        std::string ID;
        int Code;
        bool Shift;
    };
    static std::vector<Call> Calls;
    static std::set<std::string> Bound;
    Calls.clear();
    Bound = {"SCULPT_DRAG", "SELTRANSFORM_MOVE"};
    cTool_Services::CheckHotKeyRegistration = [](const char *ID, int Code, bool Shift, bool Ctrl, bool Alt) {
        EXPECT_FALSE(Ctrl || Alt);
        Calls.push_back(Call{ID, Code, Shift});
        return Bound.insert(ID).second;
    };
    m_SculptTool.CreateInterface(nullptr);
    const Call Want[] = {{"SCULPT_DRAG", 112, false},         {"SCULPT_SELTRANSFORM", 113, false},
                         {"SCULPT_NPOINTS", 114, false},      {"SCULPT_DRAW", 115, false},
                         {"SCULP_COLLAPSE", 116, false},      {"SCULP_EXPAND", 117, false},
                         {"SCULP_FOLLOW", 118, false},        {"SCULP_FOLLOW_TANGENT", 119, false},
                         {"SCULP_PLANE", 120, false},         {"SELTRANSFORM_SELECT", 'A', true},
                         {"SELTRANSFORM_SELGRAD", 'Q', true}, {"SELTRANSFORM_MOVE", 'W', true},
                         {"SELTRANSFORM_ROTATE", 'E', true},  {"SELTRANSFORM_SCALE", 'R', true}};
    ASSERT_EQ(Calls.size(), std::size(Want));
    for (size_t k = 0; k < Calls.size(); k++) {
        EXPECT_EQ(Calls[k].ID, Want[k].ID);
        EXPECT_EQ(Calls[k].Code, Want[k].Code) << Want[k].ID;
        EXPECT_EQ(Calls[k].Shift, Want[k].Shift) << Want[k].ID;
    }
    EXPECT_EQ(Bound.count("SCULP_SMOOTH"), 0u) << "the smoothing mode gets no default key";
    Enumerator *Modes = m_SculptTool.GetSubModesEnum();
    ASSERT_NE(Modes, nullptr);
    ASSERT_EQ(Modes->GetAmount(), 11);
    EXPECT_STREQ(Modes->GetStr(0), "*Sculpt");
    EXPECT_STREQ(Modes->GetStr(10), "SCULP_SMOOTH");
}

TEST_F(SculptSettingsTest, WorkHintNamesTheModeOrTheSubMode) {
    struct Row {
        int Mode, Sel;
        const char *Hint;
    } Rows[] = {{0, 0, "SCULPT_DRAG_HINT"},           {8, 0, "SCULP_PLANE_HINT"},
                {9, 3, "SCULP_SMOOTH_HINT"},          {2, 0, "SCULPT_NPOINTS_HINT"},
                {1, 0, "SELTRANSFORM_SELECT_HINT"},   {1, 3, "SELTRANSFORM_ROTATE_HINT"},
                {1, 5, "SELTRANSFORM_SELOBJ_HINT"},   {1, 2, "SELTRANSFORM_MOVE_HINT"}};
    for (const Row &r : Rows) {
        T::CurrentMode = r.Mode;
        T::SelMode = r.Sel;
        EXPECT_STREQ(m_SculptTool.GetWorkHint(), r.Hint) << r.Mode << ", " << r.Sel;
    }
}

TEST_F(SculptSettingsTest, VselFileIsGoldenAndRoundTrips) {
    Weighted();
    const std::string Path = Dir.File("sel.vsel");
    m_SculptTool.StoreData(Path.c_str());
    const std::vector<unsigned char> b = Bytes(Path);
    ASSERT_EQ(b.size(), 8u + 4u * 16u);
    const unsigned char Head[8] = {0x4C, 0x45, 0x53, 0x56, 16, 0, 0, 0};
    EXPECT_EQ(std::memcmp(b.data(), Head, 8), 0);
    float w5;
    std::memcpy(&w5, b.data() + 8 + 4 * 5, 4);
    EXPECT_EQ(w5, 5.0f / 16.0f);
    T::scp.ClearSelection();
    ASSERT_TRUE(m_SculptTool.RestoreData(Path.c_str()));
    for (int v = 0; v < 16; v++) {
        EXPECT_EQ(T::scp.SelWeight[v], float(v) / 16.0f);
    }
    EXPECT_EQ(T::scp.SelVerts.Count(), 15) << "the lists are rebuilt";
    EXPECT_TRUE(Lines.empty());
}

TEST_F(SculptSettingsTest, DamagedVselFilesAreRefusedWithOneLine) {
    Weighted();
    const std::string Good = Dir.File("good.vsel");
    m_SculptTool.StoreData(Good.c_str());
    const std::vector<unsigned char> g = Bytes(Good);
    for (int v = 0; v < 16; v++) {
        T::scp.SelWeight[v] = 0.25f;
    }
    auto With = [&](size_t At, const void *Value) {
        std::vector<unsigned char> b = g;
        std::memcpy(b.data() + At, Value, 4);
        return b;
    };
    const uint32_t Other = 17, Tag = BinTag("HAND");
    const float NaN = std::numeric_limits<float>::quiet_NaN();
    struct Row {
        const char *Why;
        std::vector<unsigned char> File;
    } Rows[] = {
        {"another vertex count", With(4, &Other)},
        {"a wrong tag", With(0, &Tag)},
        {"truncated", std::vector<unsigned char>(g.begin(), g.end() - 4)},
        {"one byte long", {0x56}},
        {"a NaN weight", With(8 + 4 * 9, &NaN)},
    };
    for (const Row &r : Rows) {
        const std::string Path = Dir.File("bad.vsel");
        Write(Path, r.File);
        Lines.clear();
        EXPECT_FALSE(m_SculptTool.RestoreData(Path.c_str())) << r.Why;
        EXPECT_EQ(Lines.size(), 1u) << r.Why;
        for (int v = 0; v < 16; v++) {
            ASSERT_EQ(T::scp.SelWeight[v], 0.25f) << r.Why;
        }
        EXPECT_EQ(T::scp.WeightBackup.elem_count(), 0) << "nothing was recorded: " << r.Why;
    }
}

TEST_F(SculptSettingsTest, TheHandlerModeStoresHandlersUnderItsOwnStore) {
    Weighted();
    HandlerInfo h{};
    h.Radius = 1.0f;
    h.Vertex = 5;
    T::scp.Handlers.Add(h);
    T::CurrentMode = 2;
    _str Name, Ext;
    m_SculptTool.GetAutostoreData(Name, Ext);
    EXPECT_STREQ(Name.cpchar(), "Handler");
    EXPECT_STREQ(Ext.cpchar(), "roi");
    const std::string Path = Dir.File("pressed.vsel");
    m_SculptTool.StoreData(Path.c_str());
    const std::vector<unsigned char> b = Bytes(Path);
    ASSERT_EQ(b.size(), 20u) << "STORE_VSEL in mode 2 writes the handlers";
    EXPECT_EQ(b[0], 0x44);
    T::CurrentMode = 1;
    m_SculptTool.GetAutostoreData(Name, Ext);
    EXPECT_STREQ(Name.cpchar(), "VertSelection");
    EXPECT_STREQ(Ext.cpchar(), "vsel");
}

TEST_F(SculptSettingsTest, RestoringASelectionCanBeUndone) {
    Weighted();
    const std::string Path = Dir.File("undo.vsel");
    m_SculptTool.StoreData(Path.c_str());
    for (int v = 0; v < 16; v++) {
        T::scp.SelWeight[v] = 0.5f;
    }
    ASSERT_TRUE(m_SculptTool.RestoreData(Path.c_str()));
    EXPECT_EQ(T::scp.SelWeight[3], 3.0f / 16.0f);
    // Vertex undo steps replay while a tool that draws by vertex is active.
    bool (*Saved)() = cMeshDraw_Services::UseVertexBasedShader;
    cMeshDraw_Services::UseVertexBasedShader = [] { return true; };
    const int Before = UndoMaster::UndoLevel;
    T::scp.TryUndo();
    ASSERT_EQ(UndoMaster::UndoLevel, Before + 1);
    EXPECT_EQ(NewestStep(), BinTag("VSEL"));
    UndoMaster::Undo();
    cMeshDraw_Services::UseVertexBasedShader = Saved;
    for (int v = 0; v < 16; v++) {
        EXPECT_EQ(T::scp.SelWeight[v], 0.5f) << v;
    }
}

} // namespace
