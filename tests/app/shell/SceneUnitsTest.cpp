// The scene-units, scale-correspondence and custom-grid boxes, answered by the tests.
#include "app/MC/voxel/VoxelServices.h"
#include "app/options/AppOptions.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/reflection/Enumerator.h"
#include "app/shell/InterfaceServices.h"
#include "app/shell/PenInterface.h"
#include "app/shell/SceneUnits.h"
#include "app/tools/GeneralPen.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

// Runs the scene-units, scale and grid boxes without showing them, by putting Answer in place of
// the function that displays a box. Answer logs each box in Boxes and passes its object to Reply,
// which plays the user: it edits members by their reflected names and returns the pressed button.
// Each test sets Reply, calls the function that opens the box, and checks the global settings
// afterwards. The fixture puts those globals back, so the tests do not depend on each other.
struct Shown {
    BaseClass *Object;
    int Buttons;
};
std::vector<Shown> Boxes;
std::function<int(BaseClass *)> Reply;

// A box without an object is a plain message: it is logged but never reaches Reply, and it is
// answered with button 1. Logging it lets a test count the refusal messages.
int Answer(const char *, const char *, ClassArray<_str> &Buttons, BaseClass *Object) {
    Boxes.push_back({Object, Buttons.Count()});
    return Object != nullptr ? Reply(Object) : 1;
}

// The member of that name, through the object's reflection.
template <class T> T *MemberOf(BaseClass *Object, const char *Name) {
    // Name must match the reflected name exactly, and T must be the member's real type, because
    // the cast is not checked at run time.
    for (int i = 0; i < Object->GetAmountOfElements(); i++) {
        if (std::strcmp(Object->GetElementID(i), Name) == 0) {
            return static_cast<T *>(Object->GetElementPtr(i, Object));
        }
    }
    return nullptr;
}

class SceneUnitsBoxes : public ::testing::Test {
protected:
    void SetUp() override {
        SceneUnits_InstallHooks();
        // Set after the hooks are installed, so Answer is in force whatever they assign.
        SceneUnitsAsk::Show = Answer;
        Boxes.clear();
        // A scale of 0.25 should appear in the units box as 1 / 0.25 = 4 voxels per unit.
        GeneralPen::MeasureScale = 0.25f;
        PenInterface::NeedRecreate = false;
        cInterface_Services::SetDstUnit(3);
    }
    void TearDown() override {
        SceneUnitsAsk::Show = SavedShow;
        GeneralPen::MeasureScale = SavedScale;
        PenInterface::NeedRecreate = false;
        cInterface_Services::ResetAll();
        cVoxel_Services::ResetAll();
        PMS.ModelScale = SavedModel;
        PMS.ExportOffset = SavedShift;
        AppOptions::GridStepsCount = SavedCount;
    }
    // These initialisers run when the fixture is constructed, before SetUp changes anything, so
    // they hold the values TearDown must put back.
    decltype(SceneUnitsAsk::Show) SavedShow = SceneUnitsAsk::Show;
    float SavedScale = GeneralPen::MeasureScale, SavedModel = PMS.ModelScale;
    comms::cVec3 SavedShift = PMS.ExportOffset;
    int SavedCount = AppOptions::GridStepsCount;
};

} // namespace

TEST_F(SceneUnitsBoxes, TheUnitsBoxShowsVoxelsPerUnitAndSetsTheScaleOnOk) {
    const float NaN = std::numeric_limits<float>::quiet_NaN(), Inf = std::numeric_limits<float>::infinity();
    struct Case {
        float Typed;
        int Unit, Button;
        float Scale;
        int DstUnit;
        bool Rebuild;
        size_t Boxes;
    };
    // Button 1 accepts: 8 voxels per unit give a scale of 1 / 8 = 0.125. Button 2 leaves
    // everything as it was. Zero, NaN, negative and infinite counts are refused with a second box,
    // and the unit stays 3 too. 1e-45 is positive and finite, but its reciprocal overflows a float
    // to infinity, so it is refused as well.
    const Case Cases[] = {
        {8, 5, 1, 0.125f, 5, true, 1},   {8, 5, 2, 0.25f, 3, false, 1},   {0, 5, 1, 0.25f, 3, false, 2},
        {NaN, 5, 1, 0.25f, 3, false, 2}, {-2, 5, 1, 0.25f, 3, false, 2},  {Inf, 5, 1, 0.25f, 3, false, 2},
        {1e-45f, 5, 1, 0.25f, 3, false, 2},
    };
    for (const Case &c : Cases) {
        GeneralPen::MeasureScale = 0.25f;
        cInterface_Services::SetDstUnit(3);
        PenInterface::NeedRecreate = false;
        Boxes.clear();
        // Start values the box should never show, so a Reply that was not called fails the checks.
        float Seen = 0;
        int SeenUnit = -1;
        Reply = [&](BaseClass *o) {
            // Read before the typed values are written. Every case edits the same SceneUnits
            // object, so seeing 4 and 3 each time proves the box is refilled on opening and does
            // not keep the last case's input.
            Seen = *MemberOf<float>(o, "VoxelsPerUnit");
            SeenUnit = *MemberOf<int32_t>(o, "Units");
            *MemberOf<float>(o, "VoxelsPerUnit") = c.Typed;
            *MemberOf<int32_t>(o, "Units") = c.Unit;
            return c.Button;
        };
        DefineSceneUnits();
        EXPECT_EQ(Seen, 4.0f);
        EXPECT_EQ(SeenUnit, 3);
        EXPECT_EQ(GeneralPen::MeasureScale, c.Scale) << c.Typed << " " << c.Button;
        EXPECT_EQ(cInterface_Services::GetDstUnit(), c.DstUnit) << c.Typed;
        EXPECT_EQ(PenInterface::NeedRecreate, c.Rebuild) << c.Typed;
        // An assertion that stops the test, because the next lines index Boxes[0].
        ASSERT_EQ(Boxes.size(), c.Boxes) << "a refused count gets its message";
        EXPECT_EQ(Boxes[0].Object, &SceneUnits);
        EXPECT_EQ(Boxes[0].Buttons, 2);
    }
    Enumerator *m = ENUM.Get("METRICS");
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->GetAmount(), 8);
    EXPECT_STREQ(m->GetStr(0), "METERS");
    EXPECT_STREQ(m->GetStr(7), "MILES");
}

TEST_F(SceneUnitsBoxes, TheScaleBoxEditsTheMeshInPlaceAndCancelKeepsIt) {
    // The edits go straight into the mesh settings, so scale 3 and shift -2 remain after button 2
    // as well; only button 1 asks for the interface to be rebuilt.
    for (int Button : {2, 1}) {
        // Reset on each pass, so the second pass cannot succeed on the scale left by the first.
        PMS.ModelScale = 1;
        PenInterface::NeedRecreate = false;
        Reply = [Button](BaseClass *o) {
            *MemberOf<float>(o, "SceneScale") = 3;
            *MemberOf<float>(o, "Shift_Y") = -2;
            return Button;
        };
        DefineScaleCorrespondence();
        EXPECT_EQ(PMS.ModelScale, 3.0f) << Button;
        EXPECT_EQ(PMS.ExportOffset.y, -2.0f) << Button;
        EXPECT_EQ(PenInterface::NeedRecreate, Button == 1);
    }
}

TEST_F(SceneUnitsBoxes, TheGridBoxEditsTheOptions) {
    Reply = [](BaseClass *o) {
        *MemberOf<int32_t>(o, "GridStepsCount") = 17;
        return 1;
    };
    SetupCustomGrid();
    EXPECT_EQ(AppOptions::GridStepsCount, 17);
    ASSERT_EQ(Boxes.size(), 1u);
    // With a single button there is no cancel: the value 17 is already in the options when the box
    // closes.
    EXPECT_EQ(Boxes[0].Buttons, 1);
}
