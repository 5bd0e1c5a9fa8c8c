/*
 * Joins a read-only edit box and a tool button into one control over the string behind Value. A
 * click reaches MsgProc through the button's listener; RunDialog then picks the dialog for Kind,
 * and a chosen path is stored and, if it differs, reported to the parent. Layout puts the two
 * parts side by side and takes their union as the panel's bounds.
 */
#include "comms/widgets/cFilePn.h"

#include "comms/core/cIO.h"
#include "comms/widgets/cButton.h"
#include "comms/widgets/cControlRects.h"
#include "comms/widgets/cEdit.h"
#include "comms/widgets/cTheme.h"
#include "comms/widgets/cWidgets.h"

namespace comms {

using namespace controlrects;

cFilePn::cFilePn(cWnd *Parent, cStr *Value, const char *Caption, bool Visible, bool Enabled) : Value(Value) {
    InitComposite(this, Parent, Visible, Enabled);
    auto *e = new cEdit(Parent, Value, Caption, 0.0f, 0.0f, 0, Visible, Enabled);
    e->m_ReadOnlyRequest = true;
    // The order of the children matters: GetEdit looks at index 0 and GetButton at index 1.
    AddChild(e);
    auto *b = new cButton(Parent, "...", 0.0f, 0.0f, 0, Visible, Enabled);
    b->IsToolButton = true;
    b->m_Listener = this;
    AddChild(b);
}

cFilePn::~cFilePn() = default;

int cFilePn::GetType() const { return TypeFilePn; }
cRect cFilePn::GetRelBounds() { return RelBounds; }
cEdit *cFilePn::GetEdit() const { return ChildAs<cEdit>(this, 0, TypeEdit); }
cButton *cFilePn::GetButton() const { return ChildAs<cButton>(this, 1, TypeButton); }

void cFilePn::CalcRelBounds() {
    cEdit *e = GetEdit();
    cButton *b = GetButton();
    const cTheme *t = GetTheme();
    if (e == nullptr || b == nullptr || t == nullptr) {
        return;
    }
    e->m_Pos = m_Pos;
    e->m_Align = m_Align;
    e->CalcRelBounds();
    b->m_Align = m_Align;
    // The button starts after the padded edit width, and half the difference in height shifts it
    // vertically: heights of 24 and 20 give 2.
    b->m_Pos = cVec2(m_Pos.x + 2.0f * t->Edit_PadX + t->Edit_Width + t->LabelGap2,
                     m_Pos.y + (t->Button_ToolSize.y - t->Edit_Height) * 0.5f);
    b->CalcRelBounds();
    RelBounds = Union(e->GetRelBounds(), b->GetRelBounds());
}

void cFilePn::CalcRects() { LayOutComposite(this); }

void cFilePn::OnRender() { CalcRects(); }

bool cFilePn::RunDialog(cStr *Path) const {
    const bool Any = Value->Length() > 0;
    // The engine's own file of each kind opens where its dialog last was.
    auto FolderUnlessOwn = [this, Any](const char *Own) {
        // An empty value leaves the start folder alone; a path whose extension differs from Own in
        // more than letter case moves it to that path's folder. The four kinds that use this share
        // the one setting.
        if (Any && cStr::CompareNoCase(Value->GetFileExtension().ToCharPtr(), Own) != 0) {
            cIO::s_ModelAnimCameraBspDialogsInitialPath = Value->GetFilePath();
        }
    };
    switch (Kind) {
    case Image:
        if (Any) {
            cIO::s_ImageDialogInitialFile = *Value;
        }
        return cIO::LoadImageDialog(Path);
    case Model: FolderUnlessOwn("cModel"); return cIO::LoadModelDialog(Path);
    case Anim: FolderUnlessOwn("cAnim"); return cIO::LoadAnimDialog(Path);
    case Camera: FolderUnlessOwn("cCamera"); return cIO::LoadCameraDialog(Path);
    case Bsp: FolderUnlessOwn("cBsp"); return cIO::LoadBspDialog(Path);
    case Sound: return cIO::LoadSoundDialog(Path);
    case Xml:
        if (Any) {
            cIO::s_XmlDialogInitialFile = *Value;
        }
        return cIO::LoadXmlDialog(Path);
    default: return false;
    }
}

void cFilePn::MsgProc(int, int Msg, const void *, const void *) {
    if (Msg != 0 || m_Parent == nullptr) {
        return;
    }
    // Copied before the dialog because *Value is overwritten in place. The old path handed to the
    // parent points into this local, so it is valid only during that call.
    const cStr Previous = *Value;
    cStr Path;
    if (RunDialog(&Path)) {
        *Value = Path;
    }
    // Equal after a cancelled dialog or when the same path is picked again; no message goes out
    // then.
    if (cStr::Compare(Previous.ToCharPtr(), Value->ToCharPtr()) != 0) {
        m_Parent->MsgProc(cWidgets::GetWidgetID(this), 10, Previous.ToCharPtr(), Value->ToCharPtr());
    }
}

} // namespace comms
