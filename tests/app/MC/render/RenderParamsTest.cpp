/*
 * Checks the render settings: class mask and size list, lights, hash, XML file, settings box and
 * the per-frame calls ProcessRParam and EndRParam. Some tests work on the global RParam, which the
 * per-frame calls and the box use, others on a local RenderParams that leaves the global alone.
 * The fixture fixes the viewport at 1000 x 700, sends default writes to a temporary folder and
 * answers the modal box itself. Around each test it resets the lights, the selection and the drag
 * flag; other RParam fields stay as a test leaves them, so several tests put them back at their
 * end.
 */
#include "app/MC/render/RenderParams.h"

#include "app/render/IRenderSystem.h"
#include "app/reflection/Enumerator.h"
#include "app/ui/MessageBoxes.h"
#include "comms/core/cIO.h"
#include "comms/core/cStr.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The result the modal frame hook stores for the settings box: 1 for OK, 2 for Cancel in the cases
// below.
int BoxAnswer = 1;

class RenderParamsTest : public ::testing::Test {
protected:
    void SetUp() override {
        KeptVP = InitVP;
        // The expected sizes in the mask tests, such as the clamp to 1000 x 700, follow from this
        // viewport, so a change here means new numbers there.
        InitVP = Rct{0, 0, 1000, 700};
        KeptWrite = comms::cIO::GetDefaultSourceWriteFolder();
        comms::cIO::SetDefaultSourceWriteFolder(Dir.Path().c_str());
        // Answers the box from inside its own modal frame, so ShowAOParams returns without a user.
        // BoxAnswer is read when the frame runs, not when the hook is set, so a test can still
        // choose its answer after SetUp.
        MessageBoxHooks::OnModalFrame = [](BaseWidget *) { *MessageBoxHooks::Result() = BoxAnswer; };
        BoxAnswer = 1;
        ResetRParamsLights();
        RParam.SelectedLight = -1;
        RParam.LightDragged = false;
    }
    void TearDown() override {
        MessageBoxHooks::OnModalFrame = nullptr;
        ResetRParamsLights();
        RParam.SelectedLight = -1;
        RParam.LightDragged = false;
        // ProcessRParam can point this at RParam.DOF_Shift; clearing it here also covers a test
        // that stops before EndRParam.
        RP_PlanePos = nullptr;
        comms::cIO::SetDefaultSourceWriteFolder(KeptWrite.ToCharPtr());
        InitVP = KeptVP;
    }
    std::string RParamFile() const { return Dir.Path() + "/rparam.xml"; }

    pelmtest::TempDir Dir;
    comms::cStr KeptWrite;
    Rct KeptVP{};
};

// Reads the global RENDERSIZE enumerator, which GetClassMask fills from the size of the object it
// is called on. Call GetClassMask first, or the entries belong to whichever object was asked last.
std::vector<std::string> RenderSizes() {
    std::vector<std::string> Out;
    Enumerator *e = ENUM.Get("RENDERSIZE");
    for (int i = 0; i < e->GetAmount(); i++) {
        Out.push_back(e->GetStr(i));
    }
    return Out;
}

// The names of the members shown under the object's own mask.
std::vector<std::string> Shown(BaseClass &Object) {
    // Registered anew on every call because the visible members depend on the number of lights: a
    // list taken before AddLight lacks the entries that appear after it.
    Object.RegisterMembers();
    std::vector<std::string> Out;
    for (int i = 0; i < Object.GetAmountOfElements(); i++) {
        Out.push_back(Object.GetElementID(i));
    }
    return Out;
}

TEST_F(RenderParamsTest, ClassMaskSizesTheOutput) {
    struct Case {
        const char *Why;
        int ViewSize, X, Y;
        bool Seq, Sub;
        int FirstX, FirstY, TenthX, TenthY, EndX, EndY;
        unsigned Low; // the mask below the size sum
    } Cases[] = {
        {"whole screen copies the viewport", 0, 10, 20, false, false, 1000, 700, 10000, 7000, 1000, 700, 8},
        {"custom size below the viewport stays", 1, 640, 480, true, false, 640, 480, 6400, 4800, 640, 480, 16 | 1},
        {"custom size above it: entries first, then clamped", 1, 1600, 900, true, true, 1600, 900, 16000, 9000, 1000,
         700, 16 | 1 | 4},
    };
    for (const Case &c : Cases) {
        SCOPED_TRACE(c.Why);
        RenderParams p;
        p.ViewSize = c.ViewSize;
        p.ViewSizeX = c.X;
        p.ViewSizeY = c.Y;
        p.RenderFramesSeq = c.Seq;
        p.RenderSubSequence = c.Sub;
        // The call has side effects, and the checks below need them: it fills the size list, then
        // replaces or clamps ViewSizeX and ViewSizeY. In the third case the list runs from 1600 x
        // 900 to 16000 x 9000, while the object ends at 1000 x 700.
        const unsigned m = p.GetClassMask();
        const std::vector<std::string> s = RenderSizes();
        ASSERT_EQ(s.size(), 10u);
        EXPECT_EQ(s[0], std::to_string(c.FirstX) + " x " + std::to_string(c.FirstY));
        EXPECT_EQ(s[9], std::to_string(c.TenthX) + " x " + std::to_string(c.TenthY));
        EXPECT_EQ(p.ViewSizeX, c.EndX);
        EXPECT_EQ(p.ViewSizeY, c.EndY);
        // The mask holds the sizes from before the call changed them. In the first case 10 + 20 =
        // 30 gives (30 << 8) | 8 = 7688, although the object now holds 1000 x 700.
        EXPECT_EQ(m, (unsigned(c.X + c.Y) << 8) | c.Low);
    }
}

TEST_F(RenderParamsTest, MaskFollowsTheSizeAndHugeSizesDoNotOverflow) {
    RenderParams p;
    // A custom size is needed here: with ViewSize 0 the viewport would overwrite the 300 set
    // below.
    p.ViewSize = 1;
    const unsigned First = p.GetClassMask();
    p.ViewSizeX = 300;
    EXPECT_NE(p.GetClassMask(), First) << "a changed size rebuilds the panel";
    // 2000000000 still fits an int, but ten times that does not, and neither does the sum of both
    // sides that goes into the mask. The tenth list entry shows whether the product was made in a
    // wider type.
    p.ViewSizeX = 2000000000;
    p.ViewSizeY = 2000000000;
    p.GetClassMask();
    EXPECT_EQ(RenderSizes()[9], "20000000000 x 20000000000");
    EXPECT_EQ(p.ViewSizeX, 1000);
}

TEST_F(RenderParamsTest, DeleteButtonShowsWithTwoLights) {
    ASSERT_EQ(RParam.Lights.Count(), 1);
    const std::vector<std::string> One = Shown(*RParam.Lights[0]);
    EXPECT_EQ(One, (std::vector<std::string>{"D", "xPos", "yPos", "Light_Scatter", "Color", "Power"}));
    RParam.AddLight();
    const std::vector<std::string> Two{"D", "xPos", "yPos", "Light_Scatter", "Color", "122", "Power", "DelLight"};
    EXPECT_EQ(Shown(*RParam.Lights[0]), Two);
    EXPECT_EQ(Shown(*RParam.Lights[1]), Two);
    RParam.Lights[0]->DelLight();
    ASSERT_EQ(RParam.Lights.Count(), 1);
    // This light lives on the stack and belongs to no list, so DelLight must leave it alone;
    // releasing it would destroy the object twice.
    ExtraLight Loose;
    Loose.DelLight();
    EXPECT_EQ(Loose.GetClassMask(), 2u) << "a light outside a list does nothing and shows no button";
}

TEST_F(RenderParamsTest, PositionChangesSelectTheDraggedLight) {
    RParam.AddLight();
    struct Case {
        const char *Member;
        int Selected;
        bool Dragged;
    } Cases[] = {{"Light_Scatter", -1, false}, {"Color", -1, false}, {"xPos", 1, true}, {"yPos", 1, true}};
    for (const Case &c : Cases) {
        SCOPED_TRACE(c.Member);
        // Reset for each row, since the xPos row leaves light 1 selected and dragged and the yPos
        // row would then pass without doing anything.
        RParam.SelectedLight = -1;
        RParam.LightDragged = false;
        EXPECT_FALSE(RParam.Lights[1]->OnChangeMember(nullptr, nullptr, nullptr, c.Member));
        EXPECT_EQ(RParam.SelectedLight, c.Selected);
        EXPECT_EQ(RParam.LightDragged, c.Dragged);
    }
    // The button is up: the first frame ends the drag, the next one the selection.
    ProcessRParam();
    // The state comes from the last row, yPos: light 1 selected and dragged. The first
    // ProcessRParam clears the drag flag but keeps the selection, and the second sets it to -1.
    EXPECT_FALSE(RParam.LightDragged);
    EXPECT_EQ(RParam.SelectedLight, 1);
    ProcessRParam();
    EXPECT_EQ(RParam.SelectedLight, -1);
}

TEST_F(RenderParamsTest, HashIsStableUnlessALightIsDragged) {
    EXPECT_EQ(GetRParamHash(0), GetRParamHash(0));
    RParam.LightDragged = true;
    // During a drag two calls in a row must differ, so one result is kept to compare with the
    // next. With the arguments 1 and 7 the expected result is just the _32bitRendering flag as 1
    // or 0, although LightDragged is still set.
    const int a = GetRParamHash(0);
    EXPECT_NE(GetRParamHash(0), a);
    RParam._32bitRendering = true;
    EXPECT_EQ(GetRParamHash(1), 1);
    RParam._32bitRendering = false;
    EXPECT_EQ(GetRParamHash(7), 0);
}

TEST_F(RenderParamsTest, EmptyLightListIsRefilled) {
    RParam.Lights.reset_class(&RParam.Lights);
    ProcessRParam();
    ASSERT_EQ(RParam.Lights.Count(), 1);
    const ExtraLight &l = *RParam.Lights[0];
    EXPECT_EQ(l.xPos, 45.0f);
    EXPECT_EQ(l.yPos, 45.0f);
    EXPECT_EQ(l.Color, 0xFF808080u);
    RParam.AddLight();
    RParam.AddLight();
    ResetRParamsLights();
    EXPECT_EQ(RParam.Lights.Count(), 1);
}

TEST_F(RenderParamsTest, FocalPlaneFollowsTheSetting) {
    RParam.ShowDOFPlane = true;
    ProcessRParam();
    // Compares addresses: the pointer leads to the live setting, so a later change of DOF_Shift is
    // seen through it without another assignment.
    EXPECT_EQ(RP_PlanePos, &RParam.DOF_Shift);
    EndRParam();
    EXPECT_EQ(RP_PlanePos, nullptr);
    RParam.ShowDOFPlane = false;
}

// The rows fit a running sum: AO * 1000 + 170 (with DOF_Degree 0.1 and no shift), 2 for Use_AA,
// the colour, Power * 1000 and (xPos + yPos) * 1000. In the colour row 1170 + 0xFFFFFFFF wraps to
// 1169, and 0.002 * 1000 makes 1171. In the angle row 175 - 90000 is negative, so the whole hash
// becomes 0, not just the angle part.
TEST_F(RenderParamsTest, HashConversions) {
    struct Case {
        const char *Why;
        float AO, Shift;
        bool AA;
        uint32_t Color;
        float Power, X, Y;
        uint32_t Want;
    } Cases[] = {
        {"negative sum gives 0, then the light adds", -10, 0, false, 5, 0, 0, 0, 5},
        {"2^32 or more saturates", 4.5e6f, 0, false, 0, 0, 0, 0, 4294967295u},
        {"colour wraps around, then power adds", 1, 0, false, 0xFFFFFFFFu, 0.002f, 0, 0, 1171u},
        {"a negative angle sum drops to 0", 0, 0, false, 5, 0, -90, 0, 0},
        {"plain", 25, 0, true, 0xFF808080u, 1, 45, 45, 25170u + 2u + 0xFF808080u + 1000u + 90000u},
    };
    for (const Case &c : Cases) {
        SCOPED_TRACE(c.Why);
        RenderParams p;
        p.AO_Percent = c.AO;
        p.DOF_Degree = 0.1f;
        p.DOF_Shift = c.Shift;
        p.Use_AA = c.AA;
        ExtraLight *l = new ExtraLight;
        l->Color = c.Color;
        l->Power = c.Power;
        l->xPos = c.X;
        l->yPos = c.Y;
        p.Lights.Add(l);
        EXPECT_EQ(p.GetHash(), c.Want);
        const uint32_t h = p.GetHash();
        l->Light_Scatter = 0.9f;
        p.Lightness = 10;
        p.RenderFramesSeq = true;
        EXPECT_EQ(p.GetHash(), h) << "scatter, lightness and output options are no part of it";
    }
}

TEST_F(RenderParamsTest, LightDirections) {
    // The rows fit (-sin X cos Y, -sin Y, cos X cos Y) in degrees: 45, 45 gives -0.7071 * 0.7071 =
    // -0.5 for the first part. At Y = 90 the cosine is 0, so X no longer matters.
    struct Case {
        float X, Y, Dx, Dy, Dz;
    } Cases[] = {{45, 45, -0.5f, -0.70710678f, 0.5f}, {0, 0, 0, 0, 1}, {-180, 90, 0, -1, 0}};
    for (const Case &c : Cases) {
        float d[3];
        ExtraLight::Direction(c.X, c.Y, d);
        EXPECT_NEAR(d[0], c.Dx, 1e-6f);
        EXPECT_NEAR(d[1], c.Dy, 1e-6f);
        EXPECT_NEAR(d[2], c.Dz, 1e-6f);
    }
}

TEST_F(RenderParamsTest, SettingsFileMatchesTheCommittedText) {
    const char *Golden = "tests/app/MC/data/rparam.xml";
    RenderParams p;
    p.AddLight();
    p.AddLight();
    p.Lights[1]->xPos = -30.5f;
    p.Lights[1]->Color = 0xFF204060u;
    char *Kept = std::setlocale(LC_NUMERIC, nullptr);
    // Copied because the string setlocale returns may be overwritten by the next setlocale call.
    const std::string KeptLocale = Kept != nullptr ? Kept : "C";
    const bool German = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    ASSERT_TRUE(p.WriteToFile(RParamFile().c_str()));
    std::setlocale(LC_NUMERIC, KeptLocale.c_str());
    if (!German) {
        GTEST_LOG_(INFO) << "de_DE.UTF-8 is not installed: the text was written in the C locale";
    }
    const std::string Written = pelmtest::ReadFile(RParamFile());
    EXPECT_NE(Written.find("-30.5"), std::string::npos) << "floats keep '.' whatever the locale";
    EXPECT_EQ(Written.find("DelLight"), std::string::npos);
    EXPECT_EQ(Written.find("AddLight"), std::string::npos);
    // With this variable set the reference is replaced before it is read, so the comparison below
    // passes and a difference shows up only as a changed file in the source tree.
    if (std::getenv("PELM_UPDATE_REFERENCES") != nullptr) {
        pelmtest::WriteFile(pelmtest::SourceDir() + "/" + Golden, Written);
    }
    EXPECT_EQ(Written, pelmtest::ReadFile(pelmtest::SourceDir() + "/" + Golden));

    RenderParams Back;
    ASSERT_TRUE(Back.SafeReadFromFile(RParamFile().c_str()));
    EXPECT_EQ(Back.Lights.Count(), 2);
    EXPECT_EQ(Back.GetHash(), p.GetHash());
    // Read twice because lights that were added instead of replaced would pile up: RParam starts
    // with one light, so the counts would be 3 and 5 instead of 2.
    for (int Pass = 0; Pass < 2; Pass++) {
        ASSERT_TRUE(ReadRParamFile(RParamFile().c_str()));
        EXPECT_EQ(RParam.Lights.Count(), 2) << "the file's lights replace the current ones";
        EXPECT_EQ(RParam.GetHash(), p.GetHash());
    }
}

// The render room's per-frame write: a changed text, a missing file or an ordinary write in
// between makes it write again (a new file takes the name, so the inode changes); an unchanged
// text leaves the file alone.
TEST_F(RenderParamsTest, PerFrameSettingsWriteSkipsOnlyAnUnchangedText) {
    enum Before { Nothing, Remove, PlainWriteOf30 };
    struct Step {
        const char *Why;
        Before First;
        float AO;
        bool Rewritten;
    } Steps[] = {
        {"no file yet", Nothing, 10, true},
        {"same text", Nothing, 10, false},
        {"changed text", Nothing, 20, true},
        {"same text again", Nothing, 20, false},
        {"file removed", Remove, 20, true},
        {"another write in between, then the old text", PlainWriteOf30, 20, true},
        {"same text after that", Nothing, 20, false},
    };
    const auto Inode = [&] {
        // A missing file counts as inode 0, so creating it also shows as a change.
        struct stat St;
        return stat(RParamFile().c_str(), &St) == 0 ? St.st_ino : ino_t(0);
    };
    std::remove(RParamFile().c_str());
    for (const Step &s : Steps) {
        SCOPED_TRACE(s.Why);
        if (s.First == Remove) {
            std::remove(RParamFile().c_str());
        } else if (s.First == PlainWriteOf30) {
            // The last per-frame write had 20 and the file now holds 30. Comparing only with the
            // text remembered from that write would find 20 unchanged and leave 30 on disk.
            RParam.AO_Percent = 30;
            ASSERT_TRUE(WriteRParamFile("rparam.xml"));
        }
        // Taken after the preparation, so the plain write's own new inode does not count as a
        // rewrite by the call under test.
        const ino_t Was = Inode();
        RParam.AO_Percent = s.AO;
        ASSERT_TRUE(WriteRParamFileIfChanged("rparam.xml"));
        EXPECT_EQ(Inode() != Was, s.Rewritten);
        const std::string Now = pelmtest::ReadFile(RParamFile());
        ASSERT_TRUE(RParam.WriteToFile((Dir.Path() + "/plain.xml").c_str()));
        EXPECT_EQ(Now, pelmtest::ReadFile(Dir.Path() + "/plain.xml")) << "the text an ordinary write gives";
    }
}

TEST_F(RenderParamsTest, SettingsBoxKeepsSettingsOfABadFileAndCancelWritesNothing) {
    struct Case {
        const char *Why;
        const char *File; // null: no file
        int Answer;
        bool Written;
    } Cases[] = {
        {"missing file, OK writes", nullptr, 1, true},
        {"damaged file, OK writes", "<RenderParams><AO_Percent>7", 1, true},
        {"missing file, Cancel", nullptr, 2, false},
    };
    for (const Case &c : Cases) {
        SCOPED_TRACE(c.Why);
        std::remove(RParamFile().c_str());
        if (c.File != nullptr) {
            ASSERT_TRUE(pelmtest::WriteFile(RParamFile(), c.File));
        }
        // The damaged file holds an unclosed 7, so a value of 7 after the box would mean that a
        // failed read had already changed RParam.
        RParam.AO_Percent = 33;
        BoxAnswer = c.Answer;
        ShowAOParams();
        EXPECT_EQ(RParam.AO_Percent, 33.0f);
        EXPECT_EQ(RP_PlanePos, nullptr);
        const std::string Now = pelmtest::ReadFile(RParamFile());
        if (c.Written) {
            EXPECT_NE(Now.find("<AO_Percent>33"), std::string::npos) << Now;
        } else {
            EXPECT_EQ(Now, c.File != nullptr ? c.File : "");
        }
    }
    RParam.AO_Percent = 25;
}

TEST_F(RenderParamsTest, SequenceFolderAndRenderSize) {
    RenderParams p;
    p.SequenceName.Assign("/tmp/abs/seq");
    EXPECT_STREQ(p.SequenceFolder().ToCharPtr(), "/tmp/abs/seq/");
    p.SequenceName.Assign("frames");
    const std::string f = p.SequenceFolder().ToCharPtr();
    EXPECT_NE(f.find("RenderedImages/frames/"), std::string::npos) << f;
    EXPECT_EQ(f.back(), '/');
    const Rct r = []() {
        RParam.ViewSizeX = 321;
        RParam.ViewSizeY = 123;
        return GetRenderSize();
    }();
    EXPECT_EQ(r.x, 0.0f);
    EXPECT_EQ(r.w, 321.0f);
    EXPECT_EQ(r.h, 123.0f);
    RParam.ViewSizeX = 640;
    RParam.ViewSizeY = 480;
}

TEST_F(RenderParamsTest, CycleEndCountsDownFromTen) {
    int Falses = 0;
    // The bound stops a countdown that never ends: ten false results pass, the eleventh fails. A
    // second run in the same process finds the countdown finished and counts 0.
    while (!rt_CycleEnd()) {
        ASSERT_LT(++Falses, 11);
    }
    EXPECT_TRUE(Falses == 10 || Falses == 0) << "the countdown runs once per process";
    EXPECT_TRUE(rt_CycleEnd());
}

} // namespace
