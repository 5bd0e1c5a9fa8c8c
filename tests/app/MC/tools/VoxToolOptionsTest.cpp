// The voxel tool's panel entries and class mask, its preset file and per-mode pen presets, and
// the clamping of options read from the file.
#include "app/MC/voxel/VoxTree.h"
#include "app/MC/tools/VoxelSculptTool.h"
#include "app/MC/voxel/VoxelServices.h"
#include "app/reflection/Enumerator.h"
#include "app/tools/GeneralPen.h"
#include "app/ui/PropertyPanels.h"
#include "app/ui/SimpleSlider.h"
#include "comms/core/cIO.h"
#include "comms/platform/cLog.h"
#include "tests/app/MC/VoxTreeScene.h"
#include "tests/app/options/XmlCheck.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <tuple>
#include <string>
#include <vector>

namespace voxtooloptions {

// Shared record of what the stubbed services were asked to do, in call order. SetUp empties it, so
// a case can compare the whole vector and catch a missing, extra or misplaced call.
std::vector<std::string> g_Calls;
// The log's lines since Mark (the log keeps every line of the run).
std::vector<std::string> LogSince(size_t Mark) {
    // Mark is a length of the log taken earlier with size(). It must not exceed the present
    // length, since substr throws beyond the end.
    const std::string Text = comms::cLog::GetLog().substr(Mark);
    std::vector<std::string> v;
    // A line ends at "\r\n" or at the end of the text. "a\r\nb\r\n" gives "a" and "b": after "b"
    // the position equals the size, so the last line break adds no empty entry, and the number of
    // entries can be checked against the number of messages.
    for (size_t a = 0; a < Text.size();) {
        const size_t b = Text.find("\r\n", a);
        v.push_back(Text.substr(a, b == std::string::npos ? std::string::npos : b - a));
        a = b == std::string::npos ? Text.size() : b + 2;
    }
    return v;
}

using VST = VoxelSculptTool;

// Fixture for the tool's options, which are static members or belong to the one global tool and
// would otherwise leak from case to case. The suite sends written files to a temporary folder, and
// each case starts with stubbed services, built-in option values and no preset file. Cases then
// set options, go through StoreState, RestoreState, SetCurrentMode or ClampOptions, and look at
// the mask, the file, the log or g_Calls.
class VoxOptions : public VoxTreeScene {
protected:
    static void SetUpTestSuite() {
        VoxTreeScene::SetUpTestSuite();
        // Static, so that the folder object lives until the program ends and the path handed to
        // cIO stays good for every case of the suite.
        static pelmtest::TempDir Presets;
        comms::cIO::SetDefaultSourceWriteFolder(Presets.Path().c_str());
    }
    void SetUp() override {
        VoxTreeScene::SetUp();
        // The reset has to come before the stubs below, or it would drop them again.
        cVoxel_Services::ResetAll();
        g_Calls.clear();
        cVoxel_Services::StoreToolPreset = [](const char *n) { g_Calls.push_back(std::string("Store ") + n); };
        cVoxel_Services::ActivateToolPreset = [](const char *n) {
            // The stub notes whether the preset file already has content at the moment the pen
            // preset is applied. That suffix lets a case check the order of the two steps inside a
            // mode switch.
            g_Calls.push_back(std::string("Apply ") + n + (pelmtest::ReadFile(Path().c_str()).empty() ? "" : " after file"));
            // Stands in for a pen preset that brings its own smoothing degree, so a case can see
            // whether the switch puts the user's degree back afterwards.
            GeneralPen::SmoothDegree = 0.125f;
        };
        Defaults();
        RemovePresets();
    }
    void TearDown() override {
        Defaults();
        // Defaults leaves PresetMode alone. Left on, it would turn the class mask of the next case
        // into all ones.
        T.PresetMode = false;
        cVoxel_Services::ResetAll();
        RemovePresets();
        VoxTreeScene::TearDown();
    }
    // The options this file's cases change, back at their built-in values.
    static void Defaults() {
        VST::CurrentMode = 0;
        VST::TransformMode = 1;
        VST::MergeToSeparateInstances = VST::MergeAsSkin = VST::RunBrushAlongCurve = false;
        VST::TRN_MODE = VST::BorderStyle = 0;
        VST::Spacing = 1.0f;
        VST::ExtraIntanceDensity = 2.0f;
        VST::NumAxialClones = 4;
        VST::ClothFriction = 0.5f;
        VST::ClothGravity = 1.0f;
        VST::SketchPreSmoothSteps = 6;
        VST::MRG_MOVE = VST::MRG_ROT = VST::MRG_SCALE = true;
        VST::InstInSubtree = true;
        VST::ProfileType = 1;
        GeneralPen::SelectionMode = 0;
        // The index goes together with the curves: -1 means no current curve, which the mask of
        // mode 32 depends on.
        m_VoxelSculptTool.CurvesBox.Clear();
        m_VoxelSculptTool.CurvesBox.CurCurve = -1;
    }
    static std::string Path() {
        // The returned string copies the characters before the temporary path object is destroyed
        // at the end of the statement.
        return comms::cIO::ResolveWritePath("ToolsPresets/VoxelToolSets.xml", false).ToCharPtr();
    }
    // The file where this suite writes it, and where a read would find one (another suite's
    // folder may still hold a copy); only files in the temporary folders are touched.
    static void RemovePresets() {
        for (const std::string &p :
             {Path(), std::string(comms::cIO::ResolveReadPath("ToolsPresets/VoxelToolSets.xml").ToCharPtr())}) {
            // Searching backwards from position 0 can only match at the very start, so this is a
            // prefix test: "/tmp/x/a.xml" passes, "/home/tmp/a.xml" does not. A file that isn't
            // there merely makes remove fail, which is ignored.
            if (p.rfind("/tmp/", 0) == 0) {
                std::remove(p.c_str());
            }
        }
    }
    // The registered names the current class mask selects, in order.
    static std::vector<std::string> Panel() {
        VST &T = m_VoxelSculptTool;
        T.RegisterMembers();
        const unsigned Mask = T.GetClassMask();
        std::vector<std::string> v;
        OneClassStorage *s = T.GetClassStorage();
        for (int i = 0; i < s->Members.Count(); i++) {
            // One common bit is enough for an entry to show. CHandler has mask 0x80000: it shows
            // in mode 30 with the gizmo (0x080A0102 holds that bit) and is hidden with the pen
            // (0x04020103 does not).
            if ((s->Members[i]->Mask & Mask) != 0) {
                v.emplace_back(s->Members[i]->Name);
            }
        }
        return v;
    }
    // Names repeat in the registration list, so Skip chooses among equal ones: 0 gives the first,
    // 1 the second. Gives nullptr when there are not more than Skip entries of that name.
    static OneClassMemberStorage *Find(const char *Name, int Skip = 0) {
        OneClassStorage *s = m_VoxelSculptTool.GetClassStorage();
        m_VoxelSculptTool.RegisterMembers();
        for (int i = 0; i < s->Members.Count(); i++) {
            // Skip is counted down only on a matching name, because && stops before it otherwise.
            if (std::string(s->Members[i]->Name) == Name && Skip-- == 0) {
                return s->Members[i];
            }
        }
        return nullptr;
    }
    static bool Has(const std::vector<std::string> &v, const std::string &n) {
        for (const std::string &s : v) {
            if (s == n) {
                return true;
            }
        }
        return false;
    }
    // The same global object that the static helpers above work on; they have no fixture instance
    // and so must name it in full.
    VST &T = m_VoxelSculptTool;
};

void AddCurve() {
    // The new curve is made current as well, since the mask of mode 32 asks for a current curve. A
    // free function fits straight into the tables' Set column.
    m_VoxelSculptTool.CurvesBox.CurCurve = m_VoxelSculptTool.CurvesBox.AddCurve();
}

TEST_F(VoxOptions, ClassMaskByModeAndState) {
    struct Row {
        const char *What;
        int Mode;
        std::function<void()> Set;
        unsigned Mask;
    };
    // Each row starts from Defaults, so Set holds only the difference. Neighbouring rows show
    // which bit a state controls: in mode 0 a selection shape adds 0x200000 (0x801 becomes
    // 0x200801) and the sharp border adds 0x400000 on top (0x600801), while modes 5 and 28 ignore
    // the shape. In mode 30 with the pen, merging to instances swaps 0x20000 for 0x10000.
    const std::vector<Row> Rows = {
        {"30 gizmo, skin", 30, [] { VST::MergeAsSkin = true; }, 0x080A0102u},
        {"30 pen", 30, [] { VST::TransformMode = 0; }, 0x04020103u},
        {"30 pen, instances", 30, [] { VST::TransformMode = 0, VST::MergeToSeparateInstances = true; }, 0x04010103u},
        {"22 pen", 22, [] { VST::TransformMode = 0; }, 0x80080001u},
        {"22 gizmo", 22, [] {}, 0x80080000u},
        {"16 custom", 16, [] { VST::TRN_MODE = 3; }, 0xC000u},
        {"16 line", 16, [] {}, 0x4000u},
        {"32 no curve", 32, [] {}, 0x120u},
        {"32 curve", 32, AddCurve, 0x140u},
        {"32 along curve", 32, [] { AddCurve(), VST::RunBrushAlongCurve = true; }, 0x40000100u},
        {"0", 0, [] {}, 0x801u},
        {"0 shape", 0, [] { GeneralPen::SelectionMode = 1; }, 0x200801u},
        {"0 shape, sharp", 0, [] { GeneralPen::SelectionMode = 1, VST::BorderStyle = 2; }, 0x600801u},
        {"5 shape", 5, [] { GeneralPen::SelectionMode = 1; }, 0x801u},
        {"28 shape", 28, [] { GeneralPen::SelectionMode = 1; }, 0x1u},
        {"12", 12, [] {}, 0xA00u},
        {"13", 13, [] {}, 0xC00u},
        {"8", 8, [] {}, 0x80u},
        {"9", 9, [] {}, 0x1000u},
        {"21", 21, [] {}, 0x80000u},
        {"23", 23, [] {}, 0x40100u},
        {"24", 24, [] {}, 0x100100u},
        {"25", 25, [] {}, 0x2000100u},
        {"31", 31, [] {}, 0x2000u},
        {"33", 33, [] {}, 0x8u},
        {"34", 34, [] {}, 0x4u},
        {"37", 37, [] {}, 0x800100u},
        {"38", 38, [] {}, 0x1000100u},
        {"39 no cloth", 39, [] {}, 0x10000000u},
        {"45", 45, [] {}, 0x801u},
        {"preset", 16, [] { m_VoxelSculptTool.PresetMode = true; }, 0xFFFFFFFFu},
    };
    for (const Row &r : Rows) {
        Defaults();
        // Needed besides Defaults because the "preset" row switches it on, and with it on the mask
        // is all ones in any mode.
        T.PresetMode = false;
        VST::CurrentMode = r.Mode;
        r.Set();
        EXPECT_EQ(T.GetClassMask(), r.Mask) << r.What;
    }
}

TEST_F(VoxOptions, PanelsShowTheEntriesOfTheirMaskInRegistrationOrder) {
    VST::CurrentMode = 22;
    // The one panel compared in full, order and repeats included. The entries named by a number
    // are layout entries: each gives how many of the following buttons share a row, so an entry
    // moved in the registration order would break up the rows.
    EXPECT_EQ(Panel(), (std::vector<std::string>{"NewInstance", "NewMirrorInstance", "2", "NewMirrorX", "NewMirrorY", "2",
                                                  "NewMirrorZ", "NewInverse", "InstInSubtree", "D", "CHandler",
                                                  "D", "UnInstanceAll", "UnInstanceThis", "UnInstanceLikeThis"}));
    struct Row {
        const char *What;
        int Mode;
        std::function<void()> Set;
        std::vector<std::string> Shown, Hidden;
    };
    // Most entries are checked from both sides, shown in one state and hidden in another.
    // AsAirbrush, for example, shows in mode 16 with TRN_MODE 3 (mask 0xC000) but not with
    // TRN_MODE 0 (mask 0x4000), so it hangs on bit 0x8000 alone.
    const std::vector<Row> Rows = {
        {"30 gizmo, skin", 30, [] { VST::MergeAsSkin = true; },
         {"Apply", "EstimatedPolycount", "MergeToSeparateVolumes", "RespectNegativeVolumes", "CutThroughVolumes",
          "MergeAsSkin", "InSkinThickness", "OutSkinThickness", "SEL_MESH", "PICK_RETOPO"},
         {"ExtraIntanceDensity", "MrgYaw", "ShiftX", "MRG_MOVE"}},
        {"30 pen", 30, [] { VST::TransformMode = 0; },
         {"MrgYaw", "MrgYawJitter", "MrgPitch", "MrgPitchJitter", "MrgRoll", "MrgRollJitter", "ShiftX", "ShiftY", "ShiftZ"},
         {"InSkinThickness"}},
        {"16 custom", 16, [] { VST::TRN_MODE = 3; }, {"AsAirbrush", "TRN_MODE", "ClearSelection"}, {}},
        {"16 line", 16, [] {}, {"TRN_MODE"}, {"AsAirbrush"}},
        {"32 curve", 32, AddCurve, {"SplOverallRotation", "ProfileParam", "Extrude::1", "xRotate::1"}, {"Spacing"}},
        {"32 along curve", 32, [] { AddCurve(), VST::RunBrushAlongCurve = true; },
         {"Spacing", "PosJitter", "RotJitter", "RadiusJitter", "DepthJitter"}, {"SplOverallRotation"}},
        {"0 shape", 0, [] { GeneralPen::SelectionMode = 1; }, {"BorderStyle"}, {"BorderFormParam"}},
        {"0 shape, sharp", 0, [] { GeneralPen::SelectionMode = 1, VST::BorderStyle = 2; },
         {"BorderStyle", "BorderFormParam"}, {}},
        {"38", 38, [] {}, {"Rotate::1", "TextThickness", "FlipSpline"}, {"xRotate::1", "CurveFilledInside"}},
        {"24", 24, [] {}, {"NumAxialClones", "MergeAxialAsInstances", "Apply"}, {}},
        {"39", 39, [] {}, {"START_CLOTH", "RESET_CLOTH", "DROP_TO_RETOPO", "ClothThickness"}, {"PAUSE_CLOTH"}},
        {"21", 21, [] {}, {"CHandler"}, {"BareliefCoef"}},
        {"30 gizmo", 30, [] {}, {"CHandler"}, {"MrgYaw"}},
        {"30 pen", 30, [] { VST::TransformMode = 0; }, {}, {"CHandler"}},
    };
    for (const Row &r : Rows) {
        Defaults();
        VST::CurrentMode = r.Mode;
        r.Set();
        const std::vector<std::string> p = Panel();
        for (const std::string &n : r.Shown) {
            EXPECT_TRUE(Has(p, n)) << r.What << ": " << n;
        }
        for (const std::string &n : r.Hidden) {
            EXPECT_FALSE(Has(p, n)) << r.What << ": " << n;
        }
    }
}

TEST_F(VoxOptions, EntryKindsFlagsAndRanges) {
    OneClassMemberStorage *s = Find("Spacing");
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s->Member->GetClassName(), "CtrlFSlider");
    EXPECT_TRUE(s->Static);
    // A static member's address does not depend on an object, so it is found without one.
    EXPECT_EQ(s->GetData(nullptr), &VST::Spacing);
    // Extra carries no type of its own. The cast is right only for the slider kind checked above.
    const auto *r = static_cast<const CtrlFSliderParams *>(s->Extra);
    SimpleSlider Slider;
    Slider.VisibleScale = r->VisibleScale;
    Slider.Reciprocal = r->Reciprocal != 0;
    // The scale is reciprocal, so the smallest value shows the largest number. With the range 0.25
    // to 10 that ClampOptions keeps, the visible figures follow 100 / value: 0.25 shows as 400 and
    // 10 as 10.
    EXPECT_FLOAT_EQ(Slider.ToVisibleScale(r->Min), 400.0f);
    EXPECT_FLOAT_EQ(Slider.ToVisibleScale(r->Max), 10.0f);

    EXPECT_TRUE(Find("EstimatedPolycount")->ReadOnly);
    EXPECT_TRUE(Find("EstimatedPolycount", 1)->ReadOnly);
    EXPECT_TRUE(Find("D")->NotSaved);
    EXPECT_TRUE(Find("231")->NotSaved);
    // WrapParams lives inside the tool object, so unlike Spacing its address can only be had from
    // an instance.
    EXPECT_FALSE(Find("WrapParams")->Static);
    EXPECT_TRUE(Find("CHandler")->NotSaved) << "the box gizmo is shown, never saved";
    EXPECT_EQ(Find("CHandler")->Mask, 0x80000u);
    EXPECT_EQ(Find("CHandler")->GetData(&T), &T.CHandler);
    EXPECT_TRUE(Find("SEL_MESH")->Member->CheckIfFunction());
    // These members are registered twice under one name. Both entries must lead to the same
    // variable, or a value set through one would not show through the other.
    for (const char *Twice : {"ClothGravity", "ProfileType", "InfiniteFriction", "SplOverallRotation"}) {
        ASSERT_NE(Find(Twice, 1), nullptr) << Twice;
        EXPECT_EQ(Find(Twice)->GetData(&T), Find(Twice, 1)->GetData(&T)) << Twice;
    }
    // Two names for one variable: the curve panel of mode 32 shows it as xRotate::1, mode 38 as
    // Rotate::1.
    EXPECT_EQ(Find("xRotate::1")->GetData(&T), Find("Rotate::1")->GetData(&T));
    EXPECT_STREQ(Find("TRN_MODE")->Member->GetClassName(), "_index");
    EXPECT_STREQ(Find("NumAxialClones")->Member->GetClassName(), "CtrlISlider");
}

TEST_F(VoxOptions, RegisteringAgainLeavesEachEnumerationOnce) {
    T.RegisterMembers();
    const int Before = T.GetClassStorage()->Members.Count();
    // Emptying the storage makes the next RegisterMembers build the whole list again and so run
    // the code that fills the enumerations a second time. If the keys were appended again,
    // TRN_MODE would hold ten instead of five.
    T.GetClassStorage()->ClearMembers();
    T.RegisterMembers();
    EXPECT_EQ(T.GetClassStorage()->Members.Count(), Before);
    // The position of a key is its value, and options hold that value as a plain number:
    // BorderStyle 2 is voBorderSharp, TRN_MODE 3 is TRN_CUSTOM. Inserting a key in the middle
    // would change the meaning of numbers already written to preset files.
    const std::vector<std::pair<const char *, std::vector<std::string>>> Enums = {
        {"VOXBORDERSTYLE", {"voBorderRound", "voBorderPlane", "voBorderSharp"}},
        {"CURV_PROF_3D",
         {"CP3D_STRIGHT", "CP3D_ROUND", "CP3D_CONE", "CP3D_ARROW", "CP3D_BKARROW", "CP3D_BOTHARROW", "CP3D_SHARP",
          "CP3D_BKSHARP", "CP3D_BOTHSHARH", "CP3D_MUSCLE", "CP3D_MUSCLE2", "CP3D_TENDON"}},
        {"TRN_MODE", {"TRN_LINE", "TRN_BILINE", "TRN_SPHERE", "TRN_CUSTOM", "TRN_OBJECT"}},
    };
    for (const auto &[Name, Keys] : Enums) {
        Enumerator *e = ENUM.Get(Name);
        ASSERT_EQ(e->GetAmount(), int(Keys.size())) << Name;
        for (int i = 0; i < e->GetAmount(); i++) {
            EXPECT_EQ(e->GetStr(i), Keys[size_t(i)]) << Name;
            EXPECT_EQ(int(e->GetValueAt(i)), i) << Name;
        }
    }
}

TEST_F(VoxOptions, PrimitiveButtonsComeInRowsOfAtMostThreeUnderTheirCategory) {
    // CubeB differs from the others in its last field, 1 instead of 0, and is expected to get no
    // button.
    cVoxel_Services::ListPrimitives = [](DynArray<VoxPrimEntry> &Out) {
        const VoxPrimEntry List[] = {{"Sphere", "Basic", 0}, {"Cube", "Basic", 0},  {"CubeB", "Basic", 1},
                                     {"Cone", "Basic", 0},   {"Torus", "Basic", 0}, {"Gear", "Tech", 0}};
        for (const VoxPrimEntry &e : List) {
            Out.Add(e);
        }
    };
    cVoxel_Services::ActivatePrim = [](const char *n) { g_Calls.push_back(std::string("Prim ") + n); };
    // Primitive buttons are made at registration, so members registered earlier have to go before
    // the stub's list can take effect.
    T.GetClassStorage()->ClearMembers();
    VST::CurrentMode = 37;
    const std::vector<std::string> p = Panel();
    // Basic has four primitives left without CubeB: a row of three (Sphere, Cube, Cone) and a row
    // of one (Torus). Tech begins a row of its own, although Torus left room for two more.
    const std::vector<std::string> Want = {"Apply", "Basic", "3",         "Sphere", "Cube",     "Cone", "1",
                                           "Torus", "Tech",  "1",         "Gear",   "D",        "MorePrimitives",
                                           "2",     "PrimUsage", "PRefresh"};
    EXPECT_EQ(p, Want);
    OneClassMemberStorage *Cone = Find("Cone");
    // Calling the member is what a click does; the button has to pass on its own primitive's name.
    Cone->Member->call(&T, nullptr);
    EXPECT_EQ(g_Calls, std::vector<std::string>{"Prim Cone"});
    // Drops the buttons of the stub's list, so that the next case registers from the services as
    // they are then.
    T.GetClassStorage()->ClearMembers();
}

TEST_F(VoxOptions, PresetFileHoldsEveryMemberWhateverTheMode) {
    // Mode 30 shows neither the cloth nor the curve members looked for below. They reach the file
    // only because the mask selects everything while it is written.
    VST::CurrentMode = 30;
    EXPECT_EQ(T.StoreState(), 1);
    // If the flag stayed on after writing, each panel would show the members of every mode.
    EXPECT_FALSE(T.PresetMode);
    const std::string Text = pelmtest::ReadFile(Path().c_str());
    for (const char *n : {"<MRG_MOVE>", "<MRG_ROT>", "<MRG_SCALE>", "<ClothGravity>", "<ClothFriction>", "<SPL_TUBE",
                          "<SplOverallScale>", "<ProfileParam>", "<RunBrushAlongCurve>", "<WrapParams>", "<Spacing>"}) {
        EXPECT_NE(Text.find(n), std::string::npos) << n;
    }
    // Layout entries such as dividers and row counts hold no value and must stay out. "<231" is
    // left open on purpose, to match whatever follows the number.
    for (const char *n : {"<D>", "<D/>", "<231", "<2>", "<2/>"}) {
        EXPECT_EQ(Text.find(n), std::string::npos) << n;
    }
}

// The file is XML another program reads, the line gizmo's ends come back from it, and a file of
// an earlier build, which named the coordinates "$Pivot1.x" and so on, gives the same ends.
TEST_F(VoxOptions, PresetFileIsXmlAndKeepsTheLineGizmosEnds) {
    StrightHandlers &H = T.SHandler;
    // Defaults does not cover the line gizmo, so its ends are kept here and put back at the end.
    const comms::cVec3 Kept1 = H.Pivot1, Kept2 = H.Pivot2;
    // All six numbers are exact in binary, so the comparisons after reading back can ask for
    // equality.
    const comms::cVec3 P1(1.5f, -2, 3), P2(4, 5, -6.25f);
    H.Pivot1 = P1, H.Pivot2 = P2;
    ASSERT_EQ(T.StoreState(), 1);
    EXPECT_FALSE(H.PresetFlag) << "the gizmo's preset flag holds only while the file is written";
    const std::string Text = pelmtest::ReadFile(Path());
    EXPECT_EQ(optionstest::XmlError(Text), "");
    // The earlier forms: the names as elements, and as the writer's name attribute.
    std::string Bare = Text, Attributed = Text;
    for (const char *Name : {"Pivot1.x", "Pivot1.y", "Pivot1.z", "Pivot2.x", "Pivot2.y", "Pivot2.z"}) {
        const std::string Open = std::string("<") + Name + ">", Close = std::string("</") + Name + ">";
        for (auto [Form, Opened, Closed] :
             {std::tuple{&Bare, "<$" + std::string(Name) + ">", "</$" + std::string(Name) + ">"},
              std::tuple{&Attributed, "<Member name=\"$" + std::string(Name) + "\">", std::string("</Member>")}}) {
            const size_t o = Form->find(Open), c = Form->find(Close);
            ASSERT_TRUE(o != std::string::npos && c != std::string::npos) << Name;
            // The closing tag is replaced first because it lies further on. Replacing the opening
            // one first would change the length of the text before it ("<Pivot1.x>" has 10
            // characters, "<$Pivot1.x>" 11) and leave c pointing at the wrong place.
            Form->replace(c, Close.size(), Closed);
            Form->replace(o, Open.size(), Opened);
        }
    }
    for (const std::string *File : std::initializer_list<const std::string *>{&Text, &Bare, &Attributed}) {
        SCOPED_TRACE(File == &Text ? "this build" : File == &Bare ? "bare names" : "name attributes");
        ASSERT_TRUE(pelmtest::WriteFile(Path(), *File));
        // Cleared before each form, so that ends left from the previous round cannot pass for ends
        // read from the file.
        H.Pivot1 = H.Pivot2 = comms::cVec3(0, 0, 0);
        ASSERT_TRUE(T.RestoreState());
        EXPECT_EQ(H.Pivot1, P1);
        EXPECT_EQ(H.Pivot2, P2);
        EXPECT_FALSE(H.PresetFlag);
    }
    H.Pivot1 = Kept1, H.Pivot2 = Kept2;
}

TEST_F(VoxOptions, AMissingFileKeepsTheDefaultsAndTheNextSwitchWritesIt) {
    EXPECT_FALSE(T.RestoreState()) << "read from "
                                   << comms::cIO::ResolveReadPath("ToolsPresets/VoxelToolSets.xml").ToCharPtr();
    EXPECT_FLOAT_EQ(VST::Spacing, 1.0f);
    EXPECT_EQ(VST::NumAxialClones, 4);
    // A mode switch writes the preset file as a side effect, which is how the file first comes
    // into being.
    T.SetCurrentMode(2, false);
    EXPECT_FALSE(pelmtest::ReadFile(Path().c_str()).empty());
    EXPECT_TRUE(T.RestoreState());
}

TEST_F(VoxOptions, ASwitchKeepsPenPresetsPerModeAndTheSmoothingDegree) {
    GeneralPen::SmoothDegree = 0.75f;
    T.SetCurrentMode(40, false);
    // The whole order of a switch: the old mode's pen preset is stored under its two-digit number,
    // the preset file is written, and only then is the new mode's pen preset applied.
    EXPECT_EQ(g_Calls, (std::vector<std::string>{"Store VOXTOOL_#00", "Apply VOXTOOL_#40 after file"}));
    // The stub set 0.125 while applying the preset, so 0.75 here means the switch put the degree
    // back after that call.
    EXPECT_FLOAT_EQ(GeneralPen::SmoothDegree, 0.75f);
    T.SetCurrentMode(0, false);
}

TEST_F(VoxOptions, ValuesReadBackExactlyWithinRangeAndClampedOutside) {
    // Neither 0.3 nor 0.123456 is exact in binary. Getting the identical float back needs enough
    // digits in the file; nine significant ones are enough for any float.
    VST::Spacing = 0.3f;
    VST::NumAxialClones = 7;
    VST::ClothFriction = 0.123456f;
    VST::BorderStyle = 2;
    VST::MRG_ROT = false;
    ASSERT_EQ(T.StoreState(), 1);
    const std::string Good = pelmtest::ReadFile(Path().c_str());
    // Moves the options away from the stored values, so that what is checked next can only come
    // from the file.
    Defaults();
    size_t Mark = comms::cLog::GetLog().size();
    ASSERT_TRUE(T.RestoreState());
    EXPECT_EQ(VST::Spacing, 0.3f);
    EXPECT_EQ(VST::NumAxialClones, 7);
    EXPECT_EQ(VST::ClothFriction, 0.123456f);
    EXPECT_EQ(VST::BorderStyle, 2);
    EXPECT_FALSE(VST::MRG_ROT);
    // An embedded object's own default stays, even outside its slider's range.
    const float Start = T.WrapParams.StartAngle;
    EXPECT_EQ(Start, -180.0f);
    // Values within range must pass without a message; any growth of the log means something was
    // clamped or complained about.
    EXPECT_TRUE(comms::cLog::GetLog().size() == Mark) << comms::cLog::GetLog().substr(Mark);

    // The same file edited by hand.
    auto Replace = [](std::string &s, const std::string &Tag, const std::string &Value) {
        const size_t a = s.find("<" + Tag + ">");
        ASSERT_NE(a, std::string::npos) << Tag;
        const size_t b = s.find("</" + Tag + ">", a);
        s.replace(a + Tag.size() + 2, b - a - Tag.size() - 2, Value);
    };
    std::string Bad = Good;
    Replace(Bad, "Spacing", "1e9");
    Replace(Bad, "NumAxialClones", "1000000000");
    Replace(Bad, "SketchPreSmoothSteps", "-5");
    Replace(Bad, "ExtraIntanceDensity", "-1e30");
    Replace(Bad, "StartAngle", "999");
    pelmtest::WriteFile(Path().c_str(), Bad);
    Mark = comms::cLog::GetLog().size();
    ASSERT_TRUE(T.RestoreState());
    EXPECT_EQ(VST::Spacing, 10.0f);
    EXPECT_EQ(VST::NumAxialClones, 16);
    EXPECT_EQ(VST::SketchPreSmoothSteps, 0);
    EXPECT_EQ(VST::ExtraIntanceDensity, 1.0f);
    EXPECT_EQ(VST::BorderStyle, 2);
    EXPECT_EQ(VST::ClothFriction, 0.123456f);
    EXPECT_EQ(T.WrapParams.StartAngle, 360.0f);
    // Five members were edited out of range, so five lines: one for each and none for BorderStyle
    // or ClothFriction, which were read unchanged.
    EXPECT_EQ(LogSince(Mark).size(), 5u) << comms::cLog::GetLog().substr(Mark);
    // WrapParams is not among the values Defaults resets.
    T.WrapParams.StartAngle = Start;
}

TEST_F(VoxOptions, ClampingNamesEachMemberChangedOnce) {
    struct Row {
        std::function<void()> Set;
        std::function<bool()> Check;
    };
    // Each row puts one member out of range. Infinity goes to the upper end, while NaN, which
    // compares false with both ends and would slip through a plain range test, goes to the lower
    // one. ProfileType has twelve keys, so 12 becomes 11. The bool is written and read as a byte
    // because using a bool that holds 7 is undefined behaviour; clamping must turn it into 1.
    const std::vector<Row> Rows = {
        {[] { VST::Spacing = 0.1f; }, [] { return VST::Spacing == 0.25f; }},
        {[] { VST::Spacing = std::numeric_limits<float>::infinity(); }, [] { return VST::Spacing == 10.0f; }},
        {[] { VST::ClothGravity = -1.0f; }, [] { return VST::ClothGravity == 0.0f; }},
        {[] { VST::NumAxialClones = 1; }, [] { return VST::NumAxialClones == 2; }},
        {[] { VST::ProfileType = 12; }, [] { return VST::ProfileType == 11; }},
        {[] { VST::TRN_MODE = -3; }, [] { return VST::TRN_MODE == 0; }},
        {[] { VST::ClothFriction = std::nanf(""); }, [] { return VST::ClothFriction == 0.0f; }},
        {[] { *reinterpret_cast<unsigned char *>(&VST::MRG_ROT) = 7; },
         [] { return *reinterpret_cast<unsigned char *>(&VST::MRG_ROT) == 1; }},
    };
    for (size_t i = 0; i < Rows.size(); i++) {
        Defaults();
        Rows[i].Set();
        const size_t Mark = comms::cLog::GetLog().size();
        // The result counts the members changed, and the log gets one line for each of them.
        EXPECT_EQ(T.ClampOptions(), 1) << i;
        EXPECT_TRUE(Rows[i].Check()) << i;
        EXPECT_EQ(LogSince(Mark).size(), 1u) << i;
    }
    Defaults();
    // Also proves that the values in Defaults lie within their ranges; otherwise the counts of 1
    // above would be wrong.
    EXPECT_EQ(T.ClampOptions(), 0);
}

} // namespace voxtooloptions
