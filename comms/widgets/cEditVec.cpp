/*
 * Builds the boxes once in the constructor and afterwards just places them. CalcRelBounds spreads
 * them along a row and records the area they cover, while CalcRects, which OnRender also runs,
 * hands the layout to LayOutComposite. Boxes are looked up again as children on each pass, so one
 * that is no longer found is skipped.
 */
#include "comms/widgets/cEditVec.h"

#include "comms/platform/cLog.h"
#include "comms/widgets/cControlRects.h"
#include "comms/widgets/cEdit.h"
#include "comms/widgets/cTheme.h"

namespace comms {

using namespace controlrects;

namespace {

// Every box reads and writes its own component: fewer than two would still bind the second.
template <class T> void AddBoxes(cEditVec *v, T *Values, const char *Caption) {
    if (v->m_Count < 2 || v->m_Count > 4) {
        cLog::Warning("Vector edit: %d components asked for, 2 to 4 can be edited; no boxes made", v->m_Count);
        return;
    }
    for (int k = 0; k < v->m_Count; k++) {
        v->AddChild(new cEdit(v->m_Parent, &Values[k], k == 0 ? Caption : nullptr, 0.0f, 0.0f, 0, v->m_Visible,
                              v->m_Enabled));
    }
}

} // namespace

cEditVec::cEditVec(int Count, cWnd *Parent, int *Values, const char *Caption, bool Visible, bool Enabled)
    : m_Count(Count) {
    // AddBoxes reads the parent and both flags back from the object, so this has to run first.
    InitComposite(this, Parent, Visible, Enabled);
    AddBoxes(this, Values, Caption);
}

cEditVec::cEditVec(int Count, cWnd *Parent, float *Values, const char *Caption, bool Visible, bool Enabled)
    : m_Count(Count) {
    InitComposite(this, Parent, Visible, Enabled);
    AddBoxes(this, Values, Caption);
}

cEditVec::~cEditVec() = default;

int cEditVec::GetType() const {
    if (m_Count <= 2) {
        return TypeEditVec2;
    }
    return m_Count == 3 ? TypeEditVec3 : TypeEditVec4;
}

cRect cEditVec::GetRelBounds() { return m_RelBounds; }

cEdit *cEditVec::GetEdit(int Index) const { return ChildAs<cEdit>(this, Index, TypeEdit); }

void cEditVec::CalcRelBounds() {
    const cTheme *t = GetTheme();
    if (t == nullptr) {
        return;
    }
    // Distance between the starts of neighbouring boxes: a minimum width of 40, padding of 4 and a
    // gap of 6 give 54, so three boxes start 0, 54 and 108 past m_Pos.x.
    const float Step = t->Edit_MinWidth + 2.0f * t->Edit_PadX + t->LabelGap;
    cEdit *First = nullptr, *Last = nullptr;
    for (int k = 0; k < m_Children.Count(); k++) {
        cEdit *e = GetEdit(k);
        if (e == nullptr) {
            continue;
        }
        // k counts a missing box too, so the others keep their places.
        e->m_Pos = cVec2(m_Pos.x + k * Step, m_Pos.y);
        e->m_Align = m_Align;
        e->CalcRelBounds();
        First = First != nullptr ? First : e;
        Last = e;
    }
    // The boxes share one y, so the first and last found span the ones between.
    m_RelBounds = First != nullptr ? Union(First->GetRelBounds(), Last->GetRelBounds()) : cRect::Empty;
}

void cEditVec::CalcRects() { LayOutComposite(this); }

void cEditVec::OnRender() { CalcRects(); }

} // namespace comms
