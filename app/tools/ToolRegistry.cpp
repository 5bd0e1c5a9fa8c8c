// The tool registry: installation in priority order, the lookups, activation and the
// rebuilding of the tool panels after a change of tool.
#include "app/tools/BasicTool.h"

#include "app/render/IRenderSystem.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/ToolServices.h"
#include "app/ui/BaseWidget.h"
#include "app/ui/ComboBox.h"
#include "app/ui/SimpleSlider.h"

#include <cmath>
#include <cstring>

namespace {

// The match is exact and case-sensitive, and Tool must not be null.
bool HasName(BasicTool *Tool, const char *Name) { return std::strcmp(Tool->Name.cpchar(), Name) == 0; }

// Answers every operation with the defaults; its name is empty.
BasicTool &Fallback() {
    // Built on first use and kept until exit, so its address can stand for "no tool is active". It
    // is not put into Tools, so the loops over the registry pass it by.
    static BasicTool Tool;
    return Tool;
}

// Tool's position among the icons of its page, counted as GetIconicTool counts them, so that
// the per-frame switch by pen operation names the tool again; -1 (no icon) for a tool outside
// the panel's icons, which that switch then leaves alone.
int IconPosition(BasicTool *Tool) {
    // For panel tools at A (page 0), B (page 1) and C (page 0), C gets 1, because B is on another
    // page. GetIconicTool filters by CurrentPage instead of the tool's own page, so the two counts
    // agree only while that page is current.
    if (Tool->GetMenuCategory() != 0 || !Tool->CheckIfInToolPanel()) {
        return -1;
    }
    int n = 0;
    for (int i = 0; i < BasicTool::Tools.Count(); i++) {
        BasicTool *t = BasicTool::Tools[i];
        if (t == Tool) {
            return n;
        }
        n += t->GetMenuCategory() == 0 && t->CheckIfInToolPanel() && t->Page == Tool->Page;
    }
    return -1;
}

} // namespace

// Keeps Tools sorted by ascending priority. The registry stores the pointer itself, so the tool
// must outlive its entry. A null tool is ignored, and installing the same object again changes
// neither its place nor its name.
void BasicTool::InstallTool(BasicTool *Tool, const char *Name) {
    if (Tool == nullptr) {
        return;
    }
    for (int i = 0; i < Tools.Count(); i++) {
        if (Tools[i] == Tool) {
            return;
        }
    }
    Tool->Name.Assign(Name != nullptr ? Name : "");
    const float p = Tool->GetPriory();
    for (int i = 0; i < Tools.Count(); i++) {
        // The strict comparison keeps tools of equal priority in installation order. With
        // priorities 1, 3, 3 a new 2 goes in at index 1, while a new 3 passes them all and is
        // appended.
        if (Tools[i]->GetPriory() > p) {
            Tools.Insert(i, Tool);
            return;
        }
    }
    Tools.Add(Tool);
}

// The result is never null, so callers can use it without a test. If several tools report
// themselves active, the one earliest in priority order wins.
BasicTool *BasicTool::ActiveTool() {
    for (int i = 0; i < Tools.Count(); i++) {
        if (Tools[i]->IsActive()) {
            return Tools[i];
        }
    }
    return &Fallback();
}

bool BasicTool::SomeToolIsActive() { return ActiveTool() != &Fallback(); }

void BasicTool::DeactivateAll() {
    for (int i = 0; i < Tools.Count(); i++) {
        BasicTool *t = Tools[i];
        // Every tool is tested, not just the one ActiveTool would return, so no second active tool
        // survives. The preset is stored after DeActivate, under the name of the tool being left.
        if (t->IsActive()) {
            t->DeActivate();
            cTool_Services::StoreToolPreset(t->Name.cpchar());
        }
    }
    if (cTool_Services::Root() != nullptr) {
        cTool_Services::DestroyToolParam();
    }
}

// Switching runs in a fixed order: the old tool is shut down and its preset stored, then the new
// preset, page, tool state and panels follow. A null name only deactivates, and so does an unknown
// one. Naming the tool that is already active stores no preset and rebuilds no panel.
void BasicTool::ActivateTool(const char *Name) {
    if (Name != nullptr && HasName(ActiveTool(), Name)) {
        // Still in step: an interface rebuild resets the pen operation and reactivates by name.
        if (SomeToolIsActive()) {
            GeneralPen::PenOpType = IconPosition(ActiveTool());
        }
        return;
    }
    DeactivateAll();
    if (Name == nullptr) {
        return;
    }
    for (int k = 0; k < Tools.Count(); k++) {
        BasicTool *t = Tools[k];
        if (HasName(t, Name)) {
            // The preset is loaded and the page chosen before Activate, so the tool starts with
            // its own pen settings on its own page. The page service is skipped when the page is
            // already current.
            cTool_Services::ActivateToolPreset(Name);
            if (t->Page != CurrentPage) {
                cTool_Services::ChooseGlobalPage(t->Page);
            }
            t->Activate();
            // Read after Activate, so the box reflects whatever the tool sets up there.
            ActiveAABB = t->GetActiveAABB();
            GeneralPen::PenOpType = IconPosition(t);
            // Old widgets are destroyed before the tool adds its own, or both sets would share the
            // panel. The strip is rebuilt only when the panel exists too, and ResizeToolset comes
            // last because it measures the finished children.
            if (BaseWidget *Panel = cTool_Services::ToolPanel()) {
                Panel->DestroySubWidgets();
                t->CreateInterface(Panel);
                if (BaseWidget *Strip = cTool_Services::Toolset()) {
                    Strip->DestroySubWidgets();
                    cTool_Services::AddToolsetCameraParams();
                    ActiveTool()->CreateToolset();
                    ResizeToolset();
                }
            }
        }
    }
}

BasicTool *BasicTool::GetTool(const char *Name) {
    if (Name == nullptr) {
        return nullptr;
    }
    for (int i = 0; i < Tools.Count(); i++) {
        if (HasName(Tools[i], Name)) {
            return Tools[i];
        }
    }
    return nullptr;
}

BasicTool *BasicTool::GetTool(int Category, int n) {
    for (int i = 0; i < Tools.Count(); i++) {
        // The && lets n fall only on tools of the category. With categories 0, 1, 0, GetTool(0, 1)
        // skips the middle tool and returns the third. An n that is negative or not below
        // GetToolsAmount gives null.
        if (Tools[i]->GetMenuCategory() == Category && n-- == 0) {
            return Tools[i];
        }
    }
    return nullptr;
}

int BasicTool::GetToolsAmount(int Category) {
    int Count = 0;
    for (int i = 0; i < Tools.Count(); i++) {
        Count += Tools[i]->GetMenuCategory() == Category;
    }
    return Count;
}

BasicTool *BasicTool::GetIconicTool(int Category, int n) {
    for (int i = 0; i < Tools.Count(); i++) {
        BasicTool *t = Tools[i];
        // n is tested last so that only tools passing the other three tests use up a position, the
        // same count IconPosition makes.
        if (t->GetMenuCategory() == Category && t->CheckIfInToolPanel() && t->Page == CurrentPage && n-- == 0) {
            return t;
        }
    }
    return nullptr;
}

void BasicTool::SignalChangeVisibilityStatus() {
    for (int i = 0; i < Tools.Count(); i++) {
        Tools[i]->OnChangeVisibilityStatus();
    }
}

void BasicTool::RecreateInterface() {
    if (cTool_Services::Root() != nullptr) {
        cTool_Services::DestroyToolParam();
    }
    if (BaseWidget *Panel = cTool_Services::ToolPanel()) {
        Panel->DestroySubWidgets();
        ActiveTool()->CreateInterface(Panel);
    }
}

void BasicTool::RecreateToolset() {
    if (BaseWidget *Strip = cTool_Services::Toolset()) {
        Strip->DestroySubWidgets();
        ActiveTool()->CreateToolset();
        ResizeToolset();
    }
}

void BasicTool::RecreatePage() {
    // The hash is reset before the header call, which relies on it to rebuild.
    EDockHash = -1;
    cTool_Services::CreateEmptyDockHeader();
    RecreateToolset();
}

bool extendableW(BaseWidget *Widget) {
    // Liveness is tested first, so IsVisible and the casts are reached only for a widget that
    // passes it.
    return BaseWidget::IsLive(Widget) && Widget->IsVisible() &&
           (dynamic_cast<ComboBox *>(Widget) != nullptr || dynamic_cast<SimpleSlider *>(Widget) != nullptr);
}

namespace {

SimpleSlider *AutoSizeSlider(BaseWidget *Widget) {
    SimpleSlider *s = dynamic_cast<SimpleSlider *>(Widget);
    return s != nullptr && s->AutoSizeEnabled ? s : nullptr;
}

} // namespace

void ResizeToolset() {
    BaseWidget *Strip = cTool_Services::Toolset();
    if (Strip != nullptr) {
        const float W = InitVP.w;
        const int U = cTool_Services::GetToolsetWidth();
        ClassArray<BaseWidget> &Children = Strip->SubWidgets;
        int a = 0, e = 0, Last = -1;
        for (int i = 0; i < Children.Count(); i++) {
            BaseWidget *w = Children[i];
            if (w == nullptr) {
                continue;
            }
            Last = i;
            // Self-sizing sliders are picked out first, since a visible one would also pass
            // extendableW and be given a share of the free width.
            if (AutoSizeSlider(w) != nullptr) {
                a++;
            } else if (extendableW(w)) {
                e++;
            }
        }
        if (a != 0 || e != 0) {
            // Free width is split evenly, at most 100 each. With W 1000, U 700 and e 4 each gets
            // 75; with U 1100 each gets -25, so the widgets shrink. The test for e avoids a
            // division by zero.
            const int s = e == 0 ? 0 : int(std::fmin(std::floor((W - float(U)) / float(e)), 100.0f));
            int h = 0;
            for (int i = 0; i < Children.Count(); i++) {
                BaseWidget *w = Children[i];
                if (w == nullptr) {
                    continue;
                }
                // h is the growth of the siblings before this one, so with a share of 75 the
                // second stretched widget moves by 75 and the third by 150.
                w->X += float(h);
                if (SimpleSlider *Slider = AutoSizeSlider(w)) {
                    const float Old = Slider->Width;
                    Slider->AutoSize();
                    h += int(Slider->Width - Old);
                } else if (extendableW(w)) {
                    w->Width += float(s);
                    h += s;
                }
                if (i == Last) {
                    // The width is measured again because the sliders' growth and the rounding are
                    // not in s. A remainder under 80 goes to the last child, and a negative one
                    // narrows it; a larger gap is left open.
                    const float R = W - float(cTool_Services::GetToolsetWidth());
                    if (R < 80.0f) {
                        w->Width += R;
                    }
                }
            }
        }
    }
    cTool_Services::RefreshHotkeysAssignment(cTool_Services::Root());
}
