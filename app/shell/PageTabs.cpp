// The pages bar over the dock space's empty area: one tab per tool page, the navigation row,
// and below it the frame of the left tool panel. It is rebuilt only when its signature (the
// empty area's place and size, the page, the depth-on-colour setting) changes, so the frame
// may ask for it every frame.
#include "app/options/AppOptions.h"
#include "app/options/DocksLayout.h"
#include "app/render/IRenderSystem.h"
#include "app/render/RenderSystem.h"
#include "app/shell/Background.h"
#include "app/shell/InterfaceServices.h"
#include "app/shell/PenInterface.h"
#include "app/tools/BasicTool.h"
#include "app/tools/GeneralPen.h"
#include "app/ui/BasicWidgets.h"
#include "app/ui/DockSpace.h"
#include "app/ui/PropPanel.h"
#include "app/ui/TextManager.h"
#include "app/ui/UniText.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

template <class W> W *At(BaseWidget *Parent, W *w, float x, float y, float Width, float Height, uint32_t Colour) {
    w->X = x;
    w->Y = y;
    w->Width = Width;
    w->Height = Height;
    w->Color = Colour;
    Parent->AddSubWidget(w);
    return w;
}

int DockHeaderSignature() {
    const DockSpace *E = DockSpace::EmptyDock;
    if (!BaseWidget::IsLive(E)) {
        return -1;
    }
    const double s = 17.0 * E->Height + E->Width + 100.0 * E->ScreenX + 12.0 * E->ScreenY +
                     double(BasicTool::CurrentPage) + double(GeneralPen::DepthOnColorDependence);
    return int(std::trunc(s));
}

} // namespace


void PenInterface::CreateEmptyDockHeader() {
    DockSpace *E = DockSpace::EmptyDock;
    if (!BaseWidget::IsLive(E)) {
        return;
    }
    const int Signature = DockHeaderSignature();
    if (Signature == EDockHash) {
        return;
    }
    if (WholeScreen == nullptr) {
        CreateTopMenu();
        return;
    }
    for (int i = 0; i < WholeScreen->SubWidgets.Count(); i++) {
        BaseWidget *c = WholeScreen->SubWidgets[i];
        if (BaseWidget::IsLive(c) && std::strcmp(c->Name.cpchar(), "PAGES") == 0) {
            c->Destroy();
        }
    }
    // The page's own tool panel below the tabs takes over from the one the interface build
    // made for the page current then: kept, it would show that page's tools in every room,
    // over the tabs and under this panel's icons.
    for (int i = 0; Root != nullptr && i < Root->SubWidgets.Count(); i++) {
        BaseWidget *c = Root->SubWidgets[i];
        if (BaseWidget::IsLive(c) && std::strcmp(c->Name.cpchar(), "LeftToolsPanel") == 0) {
            c->Flags &= ~uint32_t(WidgetVisible);
            c->Destroy();
        }
    }
    BaseWidget *B = new BaseWidget;
    B->Name.Assign("PAGES");
    WholeScreen->AddSubWidget(B);
    EDockHash = Signature;

    // Pages in the order the registry first names them; each tool learns its page's index.
    std::vector<std::string> Pages;
    for (int k = 0; k < BasicTool::Tools.Count(); k++) {
        BasicTool *t = BasicTool::Tools[k];
        if (t == nullptr) {
            continue;
        }
        const char *Id = t->GetPageID();
        const std::string Name = Id != nullptr ? Id : "";
        int Index = 0;
        while (Index < int(Pages.size()) && Pages[size_t(Index)] != Name) {
            Index++;
        }
        if (Index == int(Pages.size())) {
            Pages.push_back(Name);
        }
        t->Page = Index;
    }
    int f = 0;
    for (const std::string &p : Pages) {
        f = std::max(f, GetUStrWidth(TextManager::GetText(p.c_str())));
    }
    cInterface_Services::CalcLeftToolsetWidth();

    At(B, new BaseWidget, 0, 10, E->Width, 9, Color);
    BaseWidget *T = At(B, new BaseWidget, 0, 16, float(LeftToolsetWidth), E->Height - 16, Color);
    B->Color = AppOptions::InterfaceColor;
    B->X = E->ScreenX - WholeScreen->ScreenX;
    B->Y = E->ScreenY - WholeScreen->ScreenY;
    B->Width = E->Width;
    B->Height = 18;
    FrameWidget *Back = At(B, new FrameWidget, 0, 0, B->Width, 18, AppOptions::BackgroundTabColor);
    Back->FrameTexture = -8;
    CreateNavigationControls(B);
    RefreshHotkeysAssignment(B);
    const float Step = float(f + 16), TabWidth = float(f + 15);
    FrameWidget *Current = nullptr;
    for (int k = 0; k < int(Pages.size()); k++) {
        FrameWidget *Tab = new FrameWidget;
        Tab->Text.Assign(TextManager::GetText(Pages[size_t(k)].c_str()));
        if (k == BasicTool::CurrentPage) {
            Current = Tab;
            continue;
        }
        At(B, Tab, float(k) * Step, 0, TabWidth, 18, AppOptions::PassiveTabColor);
        Tab->FrameTexture = -4;
        Tab->TextColor = AppOptions::FontColor;
        Tab->OwnColor = 1;
        Tab->AddCallback(WM_LeftDown, new wpcallback<PenInterface>(instance(), &PenInterface::ChooseGlobalPage, k),
                         false);
    }
    if (Current != nullptr) {
        At(B, Current, float(BasicTool::CurrentPage) * Step, 0, TabWidth, 18, AppOptions::ActiveTabColor);
        Current->FrameTexture = -3;
        Current->TextColor = AppOptions::ActiveTabFontColor;
        Current->OwnColor = 1;
    }
    cInterface_Services::CreateToolsPanel(T);
    WholeScreen->_setup_positions();
    RefreshHotkeysAssignment(T);
    CreateTopMenu();
}

bool PenInterface::ChooseGlobalPage(int Page) {
    StoreLayout();
    BasicTool::CurrentPage = Page;
    cInterface_Services::RestoreLayout();
    return true;
}

bool PenInterface::DrawInvFrameRect() {
    const BaseWidget *w = BaseWidget::CurrentWidget;
    if (w == nullptr) {
        return false;
    }
    const Rct vp = IRS->GetViewPort();
    const float W = vp.w, H = vp.h, x0 = w->ScreenX, y0 = w->ScreenY, h = w->Height;
    rsFlush();
    rsRestoreShader();
    // Plain colour: the batch's own shader would tint it with whatever texture is bound.
    const int Solid = background::SolidUI();
    if (Solid != -1) {
        rsSetShader(Solid);
    }
    for (const Rct &r : {Rct{0, 0, x0, H}, Rct{x0, 0, W - x0, y0}, Rct{x0, y0 + h, W - x0, H - y0 - h}}) {
        if (r.w > 0 && r.h > 0) {
            rsRect(Upward(r), 0, Color);
        }
    }
    rsFlush();
    rsRestoreShader();
    return false;
}
