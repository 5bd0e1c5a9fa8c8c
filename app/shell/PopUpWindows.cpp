// Windows of the interface's panels: a frame that docks as a page into a dockable header or
// floats under the root with a caption bar, and the class-editor windows whose content shows an
// object's members and is rebuilt on every resize.
//
// Dock groups, first match wins, ids compared exactly:
//   "Layers", "Blending"                          -> "LAYINFO"
//   "Pen", "Models", "Splines", "PenOpt", "STRIPS" -> "PENINFO"
//   "Materials", "Mask"                           -> "MTLINFO"
//   any other id containing "TOOL_PARAM"          -> the id itself
//   anything else                                 -> the group argument
#include "app/options/AppOptions.h"
#include "app/shell/PenInterface.h"
#include "app/tools/BasicTool.h"
#include "app/ui/BasicWidgets.h"
#include "app/ui/DockSpace.h"
#include "app/ui/PropPanel.h"
#include "app/ui/PropertyPanels.h"
#include "app/ui/TextManager.h"
#include "app/ui/VScroller.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int HdrHeight = 16;

PenInterface *WindowTarget() { return PenInterface::instance(); }

bool Is(const char *a, const char *b) { return std::strcmp(a, b) == 0; }

const char *DockGroup(const char *ID, const char *Group) {
    if (Is(ID, "Layers") || Is(ID, "Blending")) {
        return "LAYINFO";
    }
    for (const char *Pen : {"Pen", "Models", "Splines", "PenOpt", "STRIPS"}) {
        if (Is(ID, Pen)) {
            return "PENINFO";
        }
    }
    if (Is(ID, "Materials") || Is(ID, "Mask")) {
        return "MTLINFO";
    }
    if (std::strstr(ID, "TOOL_PARAM") != nullptr) {
        return ID;
    }
    return Group != nullptr ? Group : "";
}

// Draw callback of a floating window: its caption bar keeps the window's width.
bool KeepCaptionWidth(intptr_t Caption, int Extra) {
    BaseWidget *c = reinterpret_cast<BaseWidget *>(Caption);
    BaseWidget *w = BaseWidget::CurrentWidget;
    if (c != nullptr && w != nullptr) {
        c->Width = w->Width + float(Extra);
    }
    return false;
}

// Moves a floating window (a child of the root) so that it lies wholly inside the screen area
// windows may be moved in, Top pixels of caption above it included, and makes it no taller
// than that area: a position stored on a larger screen, or one meant for another root, would
// otherwise open it partly or wholly out of reach.
void KeepOnScreen(BaseWidget *w, float Top) {
    BaseWidget *Root = PenInterface::Root;
    if (w == nullptr || Root == nullptr) {
        return;
    }
    const float *L = Widgets::MoveLimitations;
    const float Left = L[0], Upper = L[1] + Top, Right = L[0] + L[2], Lower = L[1] + L[3];
    if (Right <= Left || Lower <= Upper) {
        return;
    }
    w->Height = std::max(0.0f, std::min(w->Height, Lower - Upper));
    // A pop-up is drawn at its own screen place, other children of the root at the root's
    // place plus their own.
    const bool Popup = w->PopupMode != 0;
    const float x = Popup ? w->PopupX : Root->ScreenX + w->X, y = Popup ? w->PopupY : Root->ScreenY + w->Y;
    const float Nx = std::max(Left, std::min(x, Right - w->Width));
    const float Ny = std::max(Upper, std::min(y, Lower - w->Height));
    w->X += Nx - x;
    w->Y += Ny - y;
    if (Popup) {
        w->PopupX += Nx - x;
        w->PopupY += Ny - y;
    }
}

// F joins the header as a page; false when there is no header to join.
bool Dock(FrameWidget *F, const char *ID, const char *Group, const Rct &r, bool Resizable, int MinW, int MaxW,
          int MinH, int MaxH) {
    const char *Name = DockGroup(ID, Group);
    DockableHeader *h = DockableHeader::CreateDockable(Name, Resizable, MinW, MinH, MaxW, MaxH);
    if (h == nullptr) {
        return false;
    }
    int Before = -1;
    for (int i = 0; i < h->SubWidgets.Count() && Before < 0; i++) {
        BaseWidget *p = h->SubWidgets[i];
        if (BaseWidget::IsLive(p) && (Is(p->Name.cpchar(), ID) || Is(p->Name.cpchar(), h->Name.cpchar()))) {
            Before = i;
        }
    }
    F->Color = 0;
    if (Before >= 0) {
        if (!h->SubWidgets.Insert(Before, F)) {
            return false;
        }
    } else {
        h->AddSubWidget(F);
        if (!h->CheckIfInDock() && h->Width == 0) {
            h->X = r.x;
            h->Y = r.y - 15;
            h->Width = r.w;
            h->Height = r.h + 28;
        }
    }
    if (!h->CheckIfInDock()) {
        KeepOnScreen(h, 0);
    }
    F->X = 3;
    F->Y = 31;
    F->Width = h->Width;
    F->Height = h->Height - 32;
    if (AppOptions::getPos(h->Name.cpchar()) == nullptr) {
        h->SetPositions();
    }
    return true;
}

void Float(FrameWidget *F, const char *Caption, bool Resizable, int MinW, int MaxW, int MinH, int MaxH, bool Pinned) {
    BaseWidget *Root = PenInterface::Root;
    FrameWidget *C = new FrameWidget;
    C->Color = AppOptions::HeadersColor;
    C->HoverColor = 0;
    C->TextColor = AppOptions::HeadersFontColor;
    C->OwnColor = 1;
    C->X = 0;
    C->Y = -18;
    C->Width = F->Width;
    C->Height = HdrHeight;
    C->Text.Assign(TextManager::GetText(Caption != nullptr ? Caption : ""));
    F->AddSubWidget(C);
    C->AllowMotion(F, false);
    F->PopupMode = 1;
    F->PopupX = Root->ScreenX + F->X;
    F->PopupY = Root->ScreenY + F->Y;
    F->AllowPermanentTopmost(2, -18, Pinned);
    if (Resizable) {
        F->AllowResize(MinW, MaxW, MinH, MaxH);
    }
    F->AddCallback(WM_Draw, new wpcallback<PenInterface>(WindowTarget(), &KeepCaptionWidth, intptr_t(C), 0), false);
    Root->SubWidgets.Insert(0, F);
    F->ScreenX = F->PopupX;
    F->ScreenY = F->PopupY;
    F->MoveOnTop();
    F->AddCallback(WM_Draw, new wpcallback<PenInterface>(WindowTarget(), &PenInterface::HideSubmenu, intptr_t(F)), false);
}

} // namespace

BaseWidget *PenInterface::CreatePopUpWindow2(const char *ID, const char *Group, const char *Caption, Rct r,
                                             bool Resizable, int MinW, int MaxW, int MinH, int MaxH, bool ScreenCoords,
                                             bool Pinned, bool Dockable) {
    BaseWidget *Root = PenInterface::Root;
    const char *Id = ID != nullptr ? ID : "";
    if (Id[0] != 0 && Root != nullptr) {
        for (int i = 0; i < Root->SubWidgets.Count(); i++) {
            BaseWidget *c = Root->SubWidgets[i];
            if (BaseWidget::IsLive(c) && Is(c->Name.cpchar(), Id)) {
                c->Destroy();
            }
        }
    }
    const bool Docks = Dockable && !Pinned;
    if (ScreenCoords && Root != nullptr) {
        r.x -= Root->X;
        r.y -= Root->Y;
    }
    FrameWidget *F = new FrameWidget;
    F->Name.Assign(Id);
    F->X = r.x;
    F->Y = r.y;
    F->Width = r.w;
    F->Height = r.h;
    F->PadTop = F->PadBottom = 2;
    bool Placed = false;
    if (Docks) {
        Placed = Dock(F, Id, Group, r, Resizable, MinW, MaxW, MinH, MaxH);
    }
    if (!Placed && Root != nullptr) {
        Float(F, Caption, Resizable, MinW, MaxW, MinH, MaxH, Pinned);
        KeepOnScreen(F, float(HdrHeight + 2));
        Placed = true;
    }
    if (!Placed) {
        // Without a root the frame has no place: it is kept by the widget list so that the
        // caller's frame is still a live one.
        Widgets::AddActiveWidget(F);
    }
    F->SetPositions();
    return F;
}

BaseWidget *PenInterface::CreatePopUpWindow(const char *ID, const char *Caption, Rct r, bool Resizable, int MinW,
                                            int MaxW, int MinH, int MaxH, bool ScreenCoords, bool Pinned,
                                            bool Dockable) {
    return CreatePopUpWindow2(ID, ID, Caption, r, Resizable, MinW, MaxW, MinH, MaxH, ScreenCoords, Pinned, Dockable);
}

BaseWidget *PenInterface::CreateClassEditorWindow(BaseClass *Object, const char *ID, const char *Caption, Rct r,
                                                  bool Resizable, int MinW, int MaxW, int MinH, int MaxH,
                                                  bool ScreenCoords, bool Pinned, int TopMargin, int BottomMargin) {
    BaseWidget *w = CreatePopUpWindow(ID, Caption, r, Resizable, MinW, MaxW, MinH, MaxH, ScreenCoords, Pinned, true);
    if (Root != nullptr) {
        Root->_setup_positions();
    }
    if (AppOptions::getPos(w->Name.cpchar()) == nullptr) {
        w->PopupX = w->ScreenX;
        w->PopupY = w->ScreenY;
    }
    FrameWidget *Content = new FrameWidget;
    Content->Color = 0;
    w->AddSubWidget(Content);
    w->KillCallback(WN_Resized);
    w->AddCallback(WN_Resized,
                   new wpcallback<PenInterface>(WindowTarget(), &PenInterface::OnClassResize, intptr_t(Object), intptr_t(Content),
                                                TopMargin, BottomMargin),
                   false);
    w->CallCallbacks(WN_Resized);
    w->SetPositions();
    return w;
}

bool PenInterface::OnClassResize(intptr_t ObjectArg, intptr_t ContentArg, int TopMargin, int BottomMargin) {
    BaseWidget *w = BaseWidget::CurrentWidget;
    BaseWidget *Content = reinterpret_cast<BaseWidget *>(ContentArg);
    BaseClass *Object = reinterpret_cast<BaseClass *>(ObjectArg);
    if (w == nullptr || Content == nullptr) {
        return false;
    }
    bool Found = false;
    for (int i = 0; i < w->SubWidgets.Count() && !Found; i++) {
        Found = w->SubWidgets[i] == Content && BaseWidget::IsLive(Content);
    }
    if (!Found) {
        return false;
    }
    Content->DestroySubWidgets();
    while (Content->Callbacks.Count() > 0) {
        Content->KillCallback(Content->Callbacks[0]->Code);
    }
    Content->Init();
    Content->Color = 0;
    Content->X = 0;
    Content->Y = 0;
    Content->Height = 16;
    Content->Width = float(int(w->Width));
    // The builder gets the frame's real height: the caption height less the margins would be
    // negative for the margins the retopology groups and the layer tree use.
    const float Inner = std::max(0.0f, w->Height - 2 - float(TopMargin) - float(BottomMargin));
    Rct Area{0, float(TopMargin), w->Width - 16, Inner};
    CreateControlWithBaseClass(Content, Area, "", nullptr, Object, nullptr, nullptr);
    Content->Height = Inner;
    Content->PadRight = 0;
    Content->AssignScroller(Object != nullptr ? Object->GetClassName() : "");
    w->_setup_positions();
    return false;
}

bool PenInterface::ControlDockableClassEditor(intptr_t ObjectArg, intptr_t Stamp) {
    BaseWidget *P = BaseWidget::CurrentWidget;
    if (P == nullptr) {
        return false;
    }
    BasicTool *Tool = BasicTool::ActiveTool();
    if (intptr_t(Tool) + Tool->GetActiveEnumMode() != Stamp) {
        P->Destroy();
    }
    BaseWidget *Parent = P->GetParentWidget();
    if (Parent == nullptr) {
        return false;
    }
    if (P->Width + 3 == Parent->Width && P->Height + 6 == Parent->Height) {
        return false;
    }
    P->DestroySubWidgets();
    P->Flags |= WidgetClipChildren;
    P->X = 3;
    P->Y = 3;
    P->Width = Parent->Width - 3;
    P->Height = Parent->Height - 6;
    BaseClass *Object = reinterpret_cast<BaseClass *>(ObjectArg);
    Rct Area{1, 0, Parent->Width - 3 - 17, Parent->Height - 6};
    CreateControlWithBaseClass(P, Area, "", nullptr, Object, nullptr, nullptr);
    P->AssignScroller(Object != nullptr ? Object->GetClassName() : "");
    RefreshHotkeysAssignment(P);
    return false;
}

void PenInterface::SubstWindow(BaseWidget *Frame, const char *DockID, bool MakeActive) {
    if (RootDock == nullptr || Frame == nullptr || Frame->GetParentWidget() == nullptr) {
        return;
    }
    DockableHeader *h = RootDock->FindInDockByID(DockID);
    if (h == nullptr) {
        return;
    }
    if (!Frame->RemoveFromParent()) {
        return;
    }
    for (int i = 0; i < h->SubWidgets.Count(); i++) {
        BaseWidget *p = h->SubWidgets[i];
        if (BaseWidget::IsLive(p) && Is(p->Name.cpchar(), Frame->Name.cpchar())) {
            p->Destroy();
        }
    }
    Frame->Flags |= WidgetVisible;
    h->AddSubWidget(Frame);
    if (MakeActive) {
        h->ActiveTab.Assign(Frame->Name.cpchar());
    }
    h->CallCallbacks(WM_Draw);
    h->_setup_positions();
}
