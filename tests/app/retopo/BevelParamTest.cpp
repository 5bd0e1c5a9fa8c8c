// The retopology boxes' records: registered members in order with their slider records, the
// global records' defaults, and the bevel box's per-frame width.
#include "app/paintmesh/RecordMembers.h"
#include "app/retopo/BevelParam.h"
#include "app/retopo/ClusteredMesh.h"
#include "app/ui/PropertyPanels.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using comms::cVec3;

namespace paramrecordstest {

// Reads the parameter records back through their class storage and compares them with a written
// table, then drives the bevel record's per-frame step by hand. Members turns each registered
// member into plain values that can be compared one by one. The bevel width, its previous value,
// the mesh pointer and the vertex lists are static, so a value written in one test is seen by the
// next unless it is put back.
struct Registered {
    std::string Name, Type;
    bool Static;
    std::vector<float> Slider; // {min, max, unused, scale, reciprocal}; empty without one
};

std::vector<Registered> Members(BaseClass *Record) {
    std::vector<Registered> r;
    OneClassStorage *s = Record->GetClassStorage();
    // A record without class storage gives an empty list.
    for (int i = 0; s != nullptr && i < s->Members.Count(); i++) {
        OneClassMemberStorage *m = s->Members[i];
        Registered x{m->Name, m->Member->GetClassName(), m->Static, {}};
        // The cast below rests on the member's class name alone, so the name is checked first;
        // other members keep an empty Slider.
        if (x.Type == "CtrlFSlider" && m->Extra != nullptr) {
            const CtrlFSliderParams &p = *static_cast<CtrlFSliderParams *>(m->Extra);
            x.Slider = {p.Min, p.Max, p.Unused, p.VisibleScale, float(p.Reciprocal)};
        }
        r.push_back(x);
    }
    return r;
}

TEST(ParamRecords, MembersAndDefaultsAsRegistered) {
    // Called twice because a repeat must not register members again; the counts below would show
    // it.
    ParamRecords_Init();
    ParamRecords_Init();
    ASSERT_NE(BevPm, nullptr);
    ASSERT_NE(EAN, nullptr);
    ASSERT_NE(DPParam, nullptr);
    struct Case {
        BaseClass *Record;
        const char *Class;
        std::vector<Registered> Want;
    };
    const Case Cases[] = {
        {BevPm, "BevelParam", {{"BevelSize", "CtrlFSlider", true, {0, 10, 1, 1, 0}}}},
        {EAN, "EnterAngle", {{"CreaseAngle", "CtrlFSlider", false, {0, 180, 60, 1, 0}}}},
        {DPParam, "AskDPNM", {{"BakeLocalOcclusion", "_bool", false, {}}, {"RayCastingLength", "_float", false, {}}}},
    };
    for (const Case &c : Cases) {
        SCOPED_TRACE(c.Class);
        EXPECT_STREQ(c.Record->GetClassName(), c.Class);
        EXPECT_TRUE(c.Record->CheckDirectCasting());
        // A second registration adds nothing.
        c.Record->RegisterMembers();
        const std::vector<Registered> Got = Members(c.Record);
        // Stops on a mismatch, as the loop uses positions in Got to index Want.
        ASSERT_EQ(Got.size(), c.Want.size());
        for (size_t i = 0; i < Got.size(); i++) {
            EXPECT_EQ(Got[i].Name, c.Want[i].Name);
            EXPECT_EQ(Got[i].Type, c.Want[i].Type);
            EXPECT_EQ(Got[i].Static, c.Want[i].Static);
            EXPECT_EQ(Got[i].Slider, c.Want[i].Slider);
        }
    }
    EXPECT_EQ(EAN->CreaseAngle, 60.0f);
    EXPECT_TRUE(DPParam->BakeLocalOcclusion);
    EXPECT_EQ(DPParam->RayCastingLength, 20.0f);
    // The class-wide member edits the class-wide width.
    OneClassMemberStorage *m = BevPm->GetClassStorage()->Members[0];
    EXPECT_EQ(m->GetData(BevPm), &BevelParam::BevelSize);
}

TEST(ParamRecords, AFreshBevelRecordStartsAtWidthOne) {
    const float Kept = BevelParam::BevelSize, KeptPrev = BevelParam::PrevBevel;
    // 3 differs from both expected values, so statics left alone would fail the checks.
    BevelParam::BevelSize = 3;
    BevelParam::PrevBevel = 3;
    BevelParam Proto;
    BaseClass *e = Proto.new_element();
    EXPECT_EQ(BevelParam::BevelSize, 1.0f);
    EXPECT_EQ(BevelParam::PrevBevel, 0.0f);
    delete e;
    BevelParam::BevelSize = Kept;
    BevelParam::PrevBevel = KeptPrev;
}

TEST(ParamRecords, ProcessMovesOnlyWhenTheWidthChanged) {
    const float Kept = BevelParam::BevelSize;
    ClusteredMesh M;
    // This vertex is not put in Verts, so it must stay where it is.
    M.GetNewVert(cVec3(0, 0, 0), cVec3(0, 0, 1));
    M.GetNewVert(cVec3(1, 0, 0), cVec3(0, 0, 1));
    BevelParam::mesh = &M;
    BevelParam::Verts.Add(1);
    BevelParam::Pos0.Add(cVec3(1, 0, 0));
    BevelParam::Dir.Add(cVec3(0, 1, 0));
    struct Step {
        float Width, Prev;
        float WantY;
        bool Changed;
    };
    // The steps share one mesh and build on each other. A position is start plus direction times
    // width, not added to the last one: from y = 0.5 a width of 2 gives 2, not 2.5. In the first
    // step y stays 0 because the width equals the previous one.
    for (const Step &s : {Step{0.5f, 0.5f, 0.0f, false}, Step{0.5f, -1.0f, 0.5f, true}, Step{2.0f, 0.5f, 2.0f, true},
                          Step{2.0f, 2.0f, 2.0f, false}}) {
        SCOPED_TRACE(s.Prev);
        BevelParam::BevelSize = s.Width;
        BevelParam::PrevBevel = s.Prev;
        M.MeshChanged = false;
        BevelParam::Process(0);
        EXPECT_EQ(M.Verts[1], cVec3(1, s.WantY, 0));
        EXPECT_EQ(M.Verts[0], cVec3(0, 0, 0));
        EXPECT_EQ(M.MeshChanged, s.Changed);
        EXPECT_EQ(BevelParam::PrevBevel, s.Width);
    }
    BevelParam::Verts.Clear();
    BevelParam::Pos0.Clear();
    BevelParam::Dir.Clear();
    // M is local to this test, so the static pointer is cleared before M goes.
    BevelParam::mesh = nullptr;
    BevelParam::BevelSize = Kept;
}

} // namespace paramrecordstest
