// The box primitive: its defaults and class masks, the members each role shows, panel edits
// carried into the placer's transforms once, the scale, rotate and reset commands with typed,
// cancelled and bad entries, the requests, its place in the primitive list and its undo record.
#include "app/MC/prims/CubPrim.h"
#include "app/MC/tools/VoxelSculptTool.h"
#include "app/MC/voxel/VoxelServices.h"
#include "app/core/BinStream.h"
#include "tests/app/MC/WidgetView.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

using comms::cMat4;
using comms::cVec3;

namespace {

// The next answer of the text entry: a text accepted, or nullopt for a cancelled box.
std::optional<std::string> g_Answer;
// The text the entry box was opened with, kept so that a test can check the default a command
// offers.
std::string g_Offered;
// Stands in for the text entry box. A cancelled box returns false and leaves the caller's text as
// it was; otherwise the text is replaced and true returned.
bool Typing(int, int, comms::cStr *Text) {
    g_Offered = Text->ToCharPtr();
    if (!g_Answer) {
        return false;
    }
    *Text = g_Answer->c_str();
    return true;
}

bool Near(const cVec3 &a, const cVec3 &b, float Tol = 1e-4f) { return (a - b).Length() <= Tol; }

class CubPrimTest : public widgettest::WidgetView {
protected:
    static void SetUpTestSuite() {
        // A function-local static, so the directory outlives the suite's setup and stays valid for
        // all its tests.
        static pelmtest::TempDir Write;
        s_Write = Write.Path();
    }
    void SetUp() override {
        // The base is set up before the entry hook is replaced, and TearDown undoes the two in the
        // opposite order.
        WidgetView::SetUp();
        comms::cIO::SetDefaultSourceWriteFolder(s_Write.c_str());
        SavedInput = comms::cIO::s_InputString;
        comms::cIO::s_InputString = Typing;
        g_Answer.reset();
        g_Offered.clear();
    }
    void TearDown() override {
        comms::cIO::s_InputString = SavedInput;
        WidgetView::TearDown();
    }
    // The registered names a mask shows, in order.
    static std::vector<std::string> Shown(CubPrim &b, unsigned Mask) {
        // Called again for each mask on the same box, so registering twice must not leave
        // duplicates, which would show in the exact lists compared below.
        b.RegisterMembers();
        std::vector<std::string> v;
        OneClassStorage *s = b.GetClassStorage();
        for (int i = 0; i < s->Members.Count(); i++) {
            // One common bit is enough to show a member, so mask 6 shows members marked 2 or 4,
            // and mask 3 those marked 1 or 2.
            if ((s->Members[i]->Mask & Mask) != 0) {
                v.emplace_back(s->Members[i]->Name);
            }
        }
        return v;
    }
    static inline std::string s_Write;
    decltype(comms::cIO::s_InputString) SavedInput = nullptr;
};

TEST_F(CubPrimTest, ANewBoxAndItsClassMasks) {
    CubPrim b;
    EXPECT_EQ(b.Placer.Center, cVec3::Zero);
    EXPECT_EQ(b.Placer.Axis[0], cVec3::AxisX);
    EXPECT_EQ(b.Placer.Axis[1], cVec3::AxisY);
    EXPECT_EQ(b.Placer.Axis[2], cVec3::AxisZ);
    for (float s : b.Placer.Size) {
        EXPECT_EQ(s, 50.0f);
    }
    EXPECT_FALSE(b.Placer.AutoSize || b.Placer.MoveOnly || b.Placer.KeepOrientation || b.Placer.SizedByUser);
    // The scheme is the box's own placer by address, not a copy, so edits made through it reach
    // the box.
    EXPECT_EQ(b.GetScheme(), &b.Placer);
    struct Row {
        bool Auto, Reference;
        unsigned Mask;
    } Rows[] = {{false, false, 6}, {true, false, 3}, {true, true, 8}, {false, true, 8}};
    // The reference flag decides first: with it set the mask is 8 whether AutoSize is on or off.
    // Without it, AutoSize chooses between 3 and 6, which share bit 2.
    for (const Row &r : Rows) {
        b.Placer.AutoSize = r.Auto;
        b.ReferenceGizmo = r.Reference;
        EXPECT_EQ(b.GetClassMask(), r.Mask) << r.Auto << r.Reference;
    }
    comms::cStr Name;
    b.GetName(Name);
    EXPECT_STREQ(Name.ToCharPtr(), "prm_CubPrim");
}

TEST_F(CubPrimTest, EachRoleShowsItsMembers) {
    CubPrim b;
    b.RegisterMembers();
    EXPECT_EQ(b.GetClassStorage()->Members.Count(), 52);
    const std::vector<std::string> Pos = {"4", "Pos", "%$px", "%$py", "%$pz"};
    const std::vector<std::string> Axes = {"4", "AxisA", "$ax", "$ay", "$az", "4", "AxisB", "$bx", "$by", "$bz",
                                           "4", "AxisC", "$cx", "$cy", "$cz", "4", "Size", "%$sa", "%$sb", "%$sc",
                                           "2", "ResetAxis", "ResetSize", "D"};
    const std::vector<std::string> Turns = {"2", "Scale",  "ScaleX",  "2", "ScaleY",  "ScaleZ",  "D",
                                            "2", "Rotate", "RotateX", "2", "RotateY", "RotateZ", "D"};
    auto Join = [](std::initializer_list<std::vector<std::string>> l) {
        std::vector<std::string> v;
        for (const auto &p : l) {
            v.insert(v.end(), p.begin(), p.end());
        }
        return v;
    };
    struct Row {
        const char *Role;
        unsigned Mask;
        std::vector<std::string> Names;
    } Rows[] = {
        {"primitive", 6, Join({Pos, Axes, {"2", "ResetAxis", "ResetSpace", "ToLocalCenter"}})},
        {"object gizmo", 3,
         Join({{"MoveOnlyGizmo", "LocalSpace"}, Pos, Turns,
               {"2", "ResetAxis", "ResetSpace", "ToLocalCenter", "ToCenterMass", "ToBoundCenter"}})},
        {"reference gizmo", 8, Join({{"MoveOnlyGizmo"}, Pos, Turns, {"ResetAxis"}})},
    };
    for (const Row &r : Rows) {
        // Whole lists are compared, so order and repeated entries count as well as presence.
        EXPECT_EQ(Shown(b, r.Mask), r.Names) << r.Role;
    }
}

TEST_F(CubPrimTest, APanelEditMovesTheTransformsOnceAndMarksTheBoxSized) {
    CubPrim b;
    // The member is changed before the call, as OnChangeMember is told of a value that is already
    // in place and has to work out the difference from the old one.
    b.Placer.Center.x = 10;
    EXPECT_TRUE(b.OnChangeMember(nullptr, &b.Placer.Center.x, nullptr, "%$px"));
    b.Placer.Center.y = 5;
    b.OnChangeMember(nullptr, &b.Placer.Center.y, nullptr, "%$py");
    b.Placer.Size[2] = 100;
    b.OnChangeMember(nullptr, &b.Placer.Size[2], nullptr, "%$sc");
    EXPECT_TRUE(b.Placer.SizedByUser);
    // Counting the first edit again on the second call would put x at 20 and not 10.
    const cVec3 Moved = cVec3::TransformCoordinate(cVec3::Zero, b.Placer.Transform3);
    EXPECT_TRUE(Near(Moved, {10, 5, 0})) << "two edits before a frame: each counted once";
    // Size goes from 50 to 100, a factor of 2, so z = 50 becomes 100; the two moves then add (10,
    // 5, 0).
    EXPECT_TRUE(Near(cVec3::TransformCoordinate({0, 0, 50}, b.Placer.Transform3), {10, 5, 100}))
        << "the third size doubled about the old centre";
    EXPECT_TRUE(cMat4::Equals(b.Placer.GlobalTransform, b.Placer.Transform3, 1e-6f));
}

TEST_F(CubPrimTest, ScaleXScalesAlongWorldXAndRotateXTurnsAboutTheFirstAxis) {
    CubPrim b;
    // The box is turned so that its axes differ from the world's, which is what separates ScaleX,
    // along world X, from RotateX, about the box's first axis.
    const cMat4 Turn = cMat4::Rotation(cVec3::AxisZ, 45);
    const cVec3 c(3, -2, 7);
    b.Placer.SetParams(c, cVec3::TransformNormal(cVec3::AxisX, Turn), cVec3::TransformNormal(cVec3::AxisY, Turn),
                       cVec3::AxisZ, 50, 50, 50);
    const cVec3 u = b.Placer.Axis[0], v = b.Placer.Axis[1], w = b.Placer.Axis[2];
    g_Answer = "2";
    b.ScaleX();
    EXPECT_EQ(g_Offered, "1.0");
    // A reference to the live matrix, so these checks have to come before the transforms are
    // cleared below.
    const cMat4 &T = b.Placer.Transform3;
    // Working from a centre away from the origin shows that the scaling is about the box's centre:
    // the centre itself stays, and the point one unit along X moves to two.
    EXPECT_TRUE(Near(cVec3::TransformCoordinate(c + cVec3::AxisX, T), c + cVec3(2, 0, 0))) << "world X doubled";
    EXPECT_TRUE(Near(cVec3::TransformCoordinate(c + cVec3::AxisY, T), c + cVec3::AxisY)) << "world Y kept";
    // With u = (0.707, 0.707, 0), scaling along world X gives (1.414, 0.707, 0), which is 0.707
    // short of 2u in y.
    EXPECT_FALSE(Near(cVec3::TransformCoordinate(c + u, T), c + u * 2, 0.1f)) << "not along the box's first axis";
    EXPECT_TRUE(b.Placer.SizedByUser);
    EXPECT_TRUE(cMat4::Equals(b.Placer.Transform1, T, 1e-6f) && cMat4::Equals(b.Placer.GlobalTransform, T, 1e-6f));

    b.Placer.InitTransform();
    // The scaling is cleared from all the transforms so that the rotation is measured on its own.
    b.Placer.GlobalTransform = cMat4::Identity;
    g_Answer = "90";
    b.RotateX();
    EXPECT_EQ(g_Offered, "0.0");
    EXPECT_TRUE(Near(cVec3::TransformCoordinate(c + u, b.Placer.Transform3), c + u)) << "the first axis is the axis";
    const cVec3 v2 = cVec3::TransformCoordinate(c + v, b.Placer.Transform3) - c;
    // The absolute value leaves the direction of the quarter turn open; it may end on +w or -w.
    EXPECT_NEAR(std::fabs(cVec3::Dot(v2, w)), 1.0f, 1e-5f) << "the second axis turned onto the third";
}

TEST_F(CubPrimTest, CommandsActInTheirOrderAndSpace) {
    // m is applied before the transforms (Scale) or after them (Rotate): with a move already
    // there, a scaling about the centre acts on the unmoved box.
    CubPrim b;
    b.Placer.Transform3 = b.Placer.GlobalTransform = b.Placer.Transform1 = cMat4::Translation(100, 0, 0);
    g_Answer = "3";
    b.Scale();
    // Scaling first gives 1 x 3 + 100 = 103. Scaling after the move would give (1 + 100) x 3 =
    // 303.
    EXPECT_TRUE(Near(cVec3::TransformCoordinate({1, 0, 0}, b.Placer.Transform3), {103, 0, 0}));
    g_Answer = "180";
    b.Rotate();
    // The turn about the view direction through the centre comes after the move.
    EXPECT_TRUE(Near(cVec3::TransformCoordinate({1, 0, 0}, b.Placer.Transform3), {-103, 0, 0}, 1e-3f));
}

TEST_F(CubPrimTest, CancelledBadAndZeroEntriesLeaveTheTransforms) {
    struct Row {
        std::optional<std::string> Typed;
        bool ScaleApplies, AngleApplies;
        const char *Why;
    } Rows[] = {
        {std::nullopt, false, false, "cancelled"},
        {"0", false, false, "zero: a singular scaling; no turn"},
        {"abc", false, false, "no number"},
        {"1e40", false, false, "not a finite number"},
        {"-2", true, true, "a negative factor mirrors, a negative angle turns back"},
        {" 2.5", true, true, "leading blanks"},
    };
    using Cmd = void (CubPrim::*)();
    const Cmd Scales[] = {&CubPrim::Scale, &CubPrim::ScaleX, &CubPrim::ScaleY, &CubPrim::ScaleZ};
    const Cmd Turns[] = {&CubPrim::Rotate, &CubPrim::RotateX, &CubPrim::RotateY, &CubPrim::RotateZ};
    for (const Row &r : Rows) {
        for (bool Scale : {true, false}) {
            // Both tables need the same length: the conditional yields an array the loop can walk
            // only when the two types are equal.
            for (Cmd c : Scale ? Scales : Turns) {
                // A new box for each command starts with an identity Transform3, so any difference
                // from identity is this command's doing.
                CubPrim b;
                g_Answer = r.Typed;
                (b.*c)();
                const bool Applied = !(b.Placer.Transform3 == cMat4::Identity);
                EXPECT_EQ(Applied, Scale ? r.ScaleApplies : r.AngleApplies) << r.Why;
                // The flag is set once the entry has been offered, whatever the answer, so even a
                // cancelled box counts as sized.
                EXPECT_TRUE(b.Placer.SizedByUser) << r.Why << ": the entry was offered";
                // Reads the matrix as 16 consecutive floats. The text 1e40 is beyond the range of
                // a float and would become infinity here if it were let through.
                for (int i = 0; i < 16; i++) {
                    EXPECT_TRUE(std::isfinite((&b.Placer.Transform3.m[0][0])[i])) << r.Why;
                }
            }
        }
    }
    g_Answer = "0";
    // A refused entry returns the value that changes nothing: 1 for a factor, 0 for an angle.
    EXPECT_EQ(CubPrim::EnterScale(), 1.0f);
    EXPECT_EQ(CubPrim::EnterAngle(), 0.0f);
    g_Answer = "-0.5";
    EXPECT_EQ(CubPrim::EnterScale(), -0.5f);
}

TEST_F(CubPrimTest, ResetsKeepTheOtherHalfOfTheBox) {
    CubPrim b;
    const cMat4 Turn = cMat4::Rotation(cVec3::Normalize({1, 2, 3}), 40);
    const cVec3 u = cVec3::TransformNormal(cVec3::AxisX, Turn), v = cVec3::TransformNormal(cVec3::AxisY, Turn),
                w = cVec3::TransformNormal(cVec3::AxisZ, Turn);
    // Three different sizes and turned axes, so that a value from the wrong half or the wrong axis
    // is noticed.
    b.Placer.SetParams({1, 2, 3}, u, v, w, 10, 20, 30);
    b.ResetSize();
    EXPECT_EQ(b.Placer.Axis[0], u);
    EXPECT_EQ(b.Placer.Axis[2], w);
    EXPECT_EQ(b.Placer.Size[0], 50.0f);
    EXPECT_EQ(b.Placer.Size[2], 50.0f);
    // Set again because ResetSize has overwritten the sizes that ResetAxis is expected to keep.
    b.Placer.SetParams({1, 2, 3}, u, v, w, 10, 20, 30);
    b.ResetAxis();
    EXPECT_EQ(b.Placer.Axis[0], cVec3::AxisX);
    EXPECT_EQ(b.Placer.Axis[1], cVec3::AxisY);
    EXPECT_EQ(b.Placer.Size[1], 20.0f);
    EXPECT_EQ(b.Placer.Center, cVec3(1, 2, 3));
}

TEST_F(CubPrimTest, RequestsAreRaisedForTheTool) {
    struct Row {
        void (CubPrim::*Command)();
        int Center;
        bool Space;
    } Rows[] = {{&CubPrim::ResetSpace, 0, true},
                {&CubPrim::ToLocalCenter, 1, false},
                {&CubPrim::ToCenterMass, 2, false},
                {&CubPrim::ToBoundCenter, 3, false}};
    for (const Row &r : Rows) {
        CubPrim b;
        (b.*r.Command)();
        // 0 means that no centring is asked for, and ResetSpace sets its own flag instead.
        EXPECT_EQ(b.CenterRequest, r.Center);
        EXPECT_EQ(b.ResetSpaceRequest, r.Space);
        // The commands just record a request; the box's transform stays at identity until
        // something else acts on it.
        EXPECT_TRUE(b.Placer.Transform3 == cMat4::Identity);
    }
}

// The box as the list's kind: listed, made active, and brought back by its undo record with
// the shape it had.
TEST_F(CubPrimTest, TheBoxIsListedAndItsUndoRecordKeepsTheShape) {
    using VST = VoxelSculptTool;
    BasePrim *(*Kept[cVoxPrim_Kinds::Count])();
    decltype(cVoxPrim_Kinds::MakeFreeForm) KeptFreeForm = nullptr;
    for (int k = 0; k < cVoxPrim_Kinds::Count; k++) {
        Kept[k] = cVoxPrim_Kinds::Make[k];
        // The factories are emptied so that the list holds exactly one entry once the box is
        // installed; the kept ones go back at the end.
        cVoxPrim_Kinds::Make[k] = nullptr;
    }
    // No free-form folders: only the kinds installed here are listed.
    KeptFreeForm = cVoxPrim_Kinds::MakeFreeForm;
    cVoxPrim_Kinds::MakeFreeForm = nullptr;
    const int Mode = VST::CurrentMode;
    InstallCubPrim();
    VST::PrimIndex = 0;
    VST::PRefresh();
    ASSERT_EQ(VST::PrimList.Count(), 1);
    comms::cStr Name;
    VST::PrimList[0]->GetName(Name);
    EXPECT_STREQ(Name.ToCharPtr(), "prm_CubPrim");
    VST::CurrentMode = 37;
    VST::ProcessPrimitivesCreation();
    // The cast checks that the active primitive really is a box before its placer is used.
    auto *b = dynamic_cast<CubPrim *>(VST::PrimParam.Pointee);
    ASSERT_NE(b, nullptr);
    // Perpendicular unit vectors that form a right-handed frame with z, differing from the default
    // axes.
    const cVec3 u = cVec3::Normalize({1, 1, 0}), v = cVec3::Normalize({-1, 1, 0});
    b->Placer.SetParams({10, 20, 30}, u, v, cVec3::AxisZ, 5, 6, 7);
    MemoryBinStream Out;
    VoxPrimUndo::Write(Out);
    // Spoils the shape after the record is written, so axes and sizes found intact below must come
    // from the record.
    b->ResetAxis();
    b->ResetSize();
    MemoryBinStream In;
    // The record is handed to Undo without its first four bytes, so the reader starts at the fifth
    // byte written.
    In.Write(Out.GetData() + 4, unsigned(Out.Size() - 4));
    In.SetReadPos(0);
    VoxPrimUndo().Undo(In);
    // Taken afresh from PrimParam and not through b, so the check holds whether the undo refills
    // the box or replaces it.
    auto *r = dynamic_cast<CubPrim *>(VST::PrimParam.Pointee);
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(Near(r->Placer.Center, {10, 20, 30}));
    EXPECT_TRUE(Near(r->Placer.Axis[0], u) && Near(r->Placer.Axis[1], v));
    // The recorded size is 7; without the undo it would be the default of 50.
    EXPECT_NEAR(r->Placer.Size[2], 7.0f, 1e-5f);

    VST::CurrentMode = Mode;
    VST::PRefresh();
    // The list is emptied before the kept factories return, so no box made here stays in it.
    VST::PrimList.DeleteAll();
    for (int k = 0; k < cVoxPrim_Kinds::Count; k++) {
        cVoxPrim_Kinds::Make[k] = Kept[k];
    }
    cVoxPrim_Kinds::MakeFreeForm = KeptFreeForm;
}

} // namespace
