// comms::cEditVec: a row of 2 to 4 edit boxes over consecutive int or float components in
// caller-owned memory, the caption on the first box only. It lays its boxes out and draws
// nothing; the boxes keep the vector edit's parent as theirs, so each commit reaches that
// parent as the box's own code 6 or 7 with a pointer to its component.
//
// Main thread only.
#pragma once

#include "comms/widgets/cWnd.h"

namespace comms {

class cEdit;

class cEditVec : public cWnd {
public:
    // Values must hold Count components and outlive the vector edit. A Count outside 2..4 is
    // refused with a log line: no boxes are made.
    cEditVec(int Count, cWnd *Parent, int *Values, const char *Caption, bool Visible, bool Enabled);
    cEditVec(int Count, cWnd *Parent, float *Values, const char *Caption, bool Visible, bool Enabled);
    ~cEditVec() override;

    void OnRender() override;
    // 13 for two components, 14 for three, 15 for four.
    int GetType() const override;
    cRect GetRelBounds() override;
    void CalcRects() override;
    void CalcRelBounds() override;

    // The box of component Index while the host still holds it, else null.
    cEdit *GetEdit(int Index) const;

    int m_Count = 0;
    cRect m_RelBounds = cRect::Empty;
};

} // namespace comms
