/*
 * Checks the row of edit boxes that a vector edit builds over an array of floats or ints, one box
 * per component. Adding the vector edit to the form and running a frame lays the boxes out; an
 * edit in one box then writes its own array element and reports under that box's own widget id.
 * Component counts from two to four are accepted, and others leave the widget empty and write to
 * the log.
 */
#include "comms/platform/cLog.h"
#include "comms/widgets/cEditVec.h"

#include "tests/comms/widgets/ControlRig.h"

using namespace controltest;

namespace {

class EditVecTest : public EditTest {};

} // namespace

TEST_F(EditVecTest, ThreeFloatBoxesInARowEachReportingItsOwnComponent) {
    float v[3] = {1.0f, 2.0f, 3.0f};
    auto *Vec = new cEditVec(3, m_Form, v, "Offset", true, true);
    // Set before the frame below, because the boxes are placed from the vector edit's own
    // position.
    Vec->m_Pos = cVec2(80.0f, -10.0f);
    Vec->m_Align = 0;
    ASSERT_NE(m_Form->AddChild(Vec), -1);
    Frame();
    EXPECT_EQ(Vec->GetType(), 14);
    ASSERT_EQ(Vec->m_Children.Count(), 3);
    // The distance between neighbouring boxes is one box's minimum width with padding on both
    // sides, plus the gap. Box k therefore starts at 80 + k * Step.
    const float Step = m_Theme.Edit_MinWidth + 2.0f * m_Theme.Edit_PadX + m_Theme.LabelGap;
    for (int k = 0; k < 3; k++) {
        cEdit *e = Vec->GetEdit(k);
        ASSERT_NE(e, nullptr) << k;
        EXPECT_EQ(e->m_pFloat, &v[k]) << k;
        EXPECT_EQ(e->m_Parent, m_Form) << "reports to the vector edit's parent";
        EXPECT_FLOAT_EQ(e->m_Pos.x, 80.0f + k * Step) << k;
        EXPECT_FLOAT_EQ(e->m_Pos.y, -10.0f) << k;
        EXPECT_STREQ(e->m_Caption.ToCharPtr(), k == 0 ? "Offset" : "") << "the caption on the first box only";
    }
    const cRect All = Vec->GetRelBounds();
    EXPECT_FLOAT_EQ(All.Left, Vec->GetEdit(0)->GetRelBounds().Left) << "the caption's left end";
    EXPECT_FLOAT_EQ(All.Right, Vec->GetEdit(2)->GetRelBounds().Right);

    // The middle box is edited so that a wrong index would show on either side: only v[1] may
    // change, and NewPtr must point at that element rather than at the start of the array.
    cEdit *Second = Vec->GetEdit(1);
    EditWith(Second, "2.5");
    Second->OnButtonDown(cInput::Enter);
    ASSERT_EQ(m_Messages.size(), 1u);
    EXPECT_EQ(m_Messages[0].Msg, 7);
    EXPECT_EQ(m_Messages[0].ID, cWidgets::GetWidgetID(Second));
    EXPECT_EQ(m_Messages[0].NewPtr, &v[1]);
    EXPECT_EQ(m_Messages[0].Old, "2.000");
    EXPECT_FLOAT_EQ(v[1], 2.5f);
    EXPECT_FLOAT_EQ(v[0], 1.0f);
    EXPECT_FLOAT_EQ(v[2], 3.0f);
}

// A refused count still gives a widget that can be added to the form, but it has no boxes and
// empty bounds. Its type follows the nearest accepted count: 13 for two, 14 for three, 15 for
// four, so 1, 0 and -3 give 13 and 5 gives 15.
TEST_F(EditVecTest, TypesByCountAndCountsOutsideTwoToFourRefused) {
    cLog::Init();
    int v[4] = {1, 2, 3, 4};
    const struct {
        int Count, Boxes, Type;
        const char *Why;
    } Rows[] = {
        {2, 2, 13, "two components"},
        {4, 4, 15, "four components"},
        {1, 0, 13, "the second box would bind past the caller's one component"},
        {0, 0, 13, "nothing to edit"},
        {-3, 0, 13, "a negative count"},
        {5, 0, 15, "more than a row holds"},
    };
    for (const auto &r : Rows) {
        // The log keeps growing over the rows, so the search starts at its size before this row
        // and cannot find an earlier row's message.
        const size_t Before = cLog::GetLog().size();
        auto *Vec = new cEditVec(r.Count, m_Form, v, "V", true, true);
        ASSERT_NE(m_Form->AddChild(Vec), -1);
        Frame();
        EXPECT_EQ(Vec->m_Children.Count(), r.Boxes) << r.Why;
        EXPECT_EQ(Vec->GetType(), r.Type) << r.Why;
        const bool Logged = cLog::GetLog().find("Vector edit", Before) != std::string::npos;
        EXPECT_EQ(Logged, r.Boxes == 0) << r.Why;
        if (r.Boxes == 0) {
            EXPECT_TRUE(Vec->GetRelBounds().IsEmpty()) << r.Why;
        }
    }
    // Building and drawing the rows must not write to the caller's array.
    EXPECT_EQ(v[0], 1);
    EXPECT_EQ(v[3], 4);
}
