// comms::cFilePn: chooses a file for a caller-owned path: a read-only edit box shows the path
// and a "..." tool button beside it runs the open dialog of one kind of file. A chosen file
// that differs from the old path is reported to the parent with message 10 (old and new path
// as char const*). The panel draws nothing itself.
//
// Main thread only; the dialog runs modally inside the button's click.
#pragma once

#include "comms/core/cStr.h"
#include "comms/widgets/cWnd.h"

namespace comms {

class cButton;
class cEdit;

class cFilePn : public cWnd {
public:
    // Which dialog the button runs.
    enum Kinds { Image = 0, Model = 1, Anim = 2, Camera = 3, Bsp = 4, Sound = 5, Xml = 6 };

    // Value must not be null and must outlive the panel; the caller sets Kind afterwards.
    cFilePn(cWnd *Parent, cStr *Value, const char *Caption, bool Visible, bool Enabled);
    ~cFilePn() override;

    void OnRender() override;
    int GetType() const override;
    // Runs the dialog on the button's click (message 0); takes every other message and passes
    // none on.
    void MsgProc(int ID, int Msg, const void *Old, const void *New) override;
    cRect GetRelBounds() override;
    void CalcRects() override;
    void CalcRelBounds() override;

    // The parts while the host still holds them, else null.
    cEdit *GetEdit() const;
    cButton *GetButton() const;

    cStr *Value = nullptr;
    int Kind = Image;
    cRect RelBounds = cRect::Empty;

private:
    // The kind's dialog, prepared from the current value; true when a file was chosen.
    bool RunDialog(cStr *Path) const;
};

} // namespace comms
