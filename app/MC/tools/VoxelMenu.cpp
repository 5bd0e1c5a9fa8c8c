// The voxel tool's "Voxels" menu on the top bar and the lines of the registered menu
// extensions in a menu or a panel.
#include "app/MC/voxel/LayerCache.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/voxel/VoxTree.h"
#include "app/MC/tools/VoxelExtension.h"
#include "app/MC/tools/VoxelSculptTool.h"
#include "app/MC/tools/VoxelToolKeys.h"
#include "app/shell/PenInterface.h"
#include "app/options/AppOptions.h"
#include "app/shell/SceneUnits.h"
#include "app/ui/BasicWidgets.h"
#include "app/ui/TextManager.h"
#include "app/ui/TextMenu.h"

#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>

using T = VoxelSculptTool;

namespace voxmenu {

// The command lines above the cache lines.
struct CommandLine {
    // The text key of the line; Hint derives the key of its hint from it.
    const char *Key;
    void (*Run)();
};
// The order here is the order in the menu. A click carries the index into this table, which
// RunCommand uses without a range check.
const CommandLine Commands[] = {
    {"DefineUnits", [] { DefineSceneUnits(); }},
    {"DefineScaleCorrespondence", [] { DefineScaleCorrespondence(); }},
    {"IncreaseResolution", [] { m_VoxelSculptTool.IncreaseResolution(); }},
    {"Resample", [] { m_VoxelSculptTool.ResampleScene(); }},
    {"MakeSymm", [] { m_VoxelSculptTool.MakeSymm(); }},
    {"ClearScene", [] { m_VoxelSculptTool.ClearScene(); }},
    {"SmoothObject", [] { m_VoxelSculptTool.SmoothObject(); }},
    {"UnhideAll", [] { cVoxKey_Ops::UnhideAll(); }},
    {"InvertHide", [] { cVoxKey_Ops::InvertHide(); }},
    {"DeleteHidden", [] { m_VoxelSculptTool.DeleteHidden(); }},
    {"SeparateHidden", [] { m_VoxelSculptTool.SeparateHidden(); }},
    {"HideButCurrent", [] { m_VoxelSculptTool.HideButThis(); }},
};
const CommandLine CacheLines[] = {
    {"ToggleCachingVolume", CacheLayer},
    {"UnCacheVisible", UnCacheVis},
    {"CacheVisible", CacheVis},
    {"ClearAllCache", ClearAllCache},
};
// The position is the value stored in AppOptions::CachingMethod, so "Reduce4X" is 2. Reordering
// would change the meaning of the option; a fifth choice also needs a larger ChoiceMarks and a
// longer loop in CreateCustomMenu.
const char *const CacheChoices[] = {"DontShowCache", "Reduce2X", "Reduce4X", "Reduce8X"};
struct CheckLine {
    const char *Key;
    bool *Flag;
};
// The menu lines get these addresses as their CheckValue, so the flags must outlive the menu;
// static members do.
const CheckLine Checks[] = {
    {"CastShadows", &T::CastShadows},         {"Multicore", &T::Multicore},
    {"IncrementalRender", &T::IncrementalRender}, {"SkipRendering", &T::SkipRendering},
    {"Highlight", &T::Highlight},             {"AccurateSmoothing", &T::AccurateSmoothing},
    {"MoveBasedGrowth", &T::MoveBasedGrowth},
};

// The choice lines' marks follow the option as they are drawn.
bool ChoiceMarks[4];

// Recomputes one mark from the option: with CachingMethod 2 only the call for v = 2 sets its mark
// to true.
bool ShowChoice(int v) {
    ChoiceMarks[v] = AppOptions::CachingMethod == v;
    return false;
}
bool SetChoice(int v) {
    AppOptions::CachingMethod = v;
    // Only the chosen mark is set here; the previous one goes out when its line is next drawn and
    // ShowChoice runs.
    ChoiceMarks[v] = true;
    return false;
}
bool RunCommand(int i) {
    Commands[i].Run();
    return true;
}
bool RunCache(int i) {
    CacheLines[i].Run();
    return true;
}
// The extension travels as an index rather than a pointer, so CallCustomVoxMenu can check it again
// at the click. The layer travels as an integer and is cast back here.
bool RunExt(int Ext, int Line, intptr_t Branch) {
    T::CallCustomVoxMenu(Ext, Line, reinterpret_cast<VoxTreeBranch *>(Branch));
    return true;
}

// V is deduced from F alone, because decltype(V()) takes no part in deduction; the values then
// convert to F's parameter types. A null widget is ignored, so the result of AddLine can be passed
// straight in.
template <class... V> void OnClick(BaseWidget *w, bool (*F)(V...), decltype(V())... v) {
    if (w != nullptr) {
        w->AddCallback(WM_LeftDown, new wpcallback<VoxTreeBranch>(&RootVTree, F, v...), false);
    }
}

// "Resample" becomes "Resample_HINT".
std::string Hint(const char *Key) { return std::string(Key) + "_HINT"; }

// A panel line showing the key's text.
TextWidget *PanelLine(BaseWidget *Panel, const char *Key) {
    // The new line is already attached to Panel when it is returned; its name is the key with "$"
    // in front.
    TextWidget *l = new TextWidget;
    l->Name.Assign("$");
    l->Name.Add(Key);
    l->Text.Assign(TextManager::GetText(Key));
    Panel->AddSubWidget(l);
    return l;
}

} // namespace voxmenu

// Builds the header at x on the bar and hangs the whole menu under it: commands, cache lines,
// extension lines, then check lines. Returns the width taken with a gap of 4, or 0 without a bar.
int VoxelSculptTool::CreateCustomMenu(BaseWidget *Bar, int x) {
    using namespace voxmenu;
    if (Bar == nullptr) {
        return 0;
    }
    TextWidget *Header = new TextWidget;
    Header->Text.Assign(TextManager::GetText("Voxels"));
    Header->Align = 0;
    Header->Font = 12;
    Header->X = float(x);
    Header->Y = 0;
    Header->Height = float(PenInterface::MenuHeight - PenInterface::ToolsetHeight);
    // Measured after text and font are set, since both affect the width. A real width of 40 gives
    // a Width of 48 and a return value of 52.
    Header->Width = float(Header->GetRealWidth() + 8);
    Bar->AddSubWidget(Header);
    PenInterface::EnableTMHL(Header);
    TextMenu *m = new TextMenu(3, 0, "VOXMENU");
    m->IsTopMenu = true;
    Header->AddSubWidget(m);
    for (int i = 0; i < int(std::size(Commands)); i++) {
        OnClick(m->AddLine(Commands[i].Key, Hint(Commands[i].Key).c_str(), nullptr), RunCommand, i);
    }
    m->AddSeparator();
    for (int i = 0; i < int(std::size(CacheLines)); i++) {
        OnClick(m->AddLine(CacheLines[i].Key, Hint(CacheLines[i].Key).c_str(), nullptr), RunCache, i);
    }
    TextWidget *Vis = m->AddLine("CacheVisualisation", "CacheVisualisation_HINT", nullptr);
    if (TextMenu *s = m->AddSubmenu(Vis, nullptr)) {
        for (int v = 0; v < 4; v++) {
            TextWidget *l = s->AddLine(CacheChoices[v], Hint(CacheChoices[v]).c_str(), nullptr);
            if (l != nullptr) {
                l->CheckValue = &ChoiceMarks[v];
                ShowChoice(v);
                // The option may change elsewhere, so the mark is refreshed at each draw, ahead of
                // the callbacks already there.
                l->AddFirstCallback(WM_Draw, new wpcallback<VoxTreeBranch>(&RootVTree, ShowChoice, v), false);
                OnClick(l, SetChoice, v);
            }
        }
    }
    // No layer is given, so this takes the main-menu lines; no filter is given, so extensions with
    // a submenu key get their own submenu.
    AddCustomMenu(m, "Voxels", nullptr, nullptr, nullptr, true);
    m->AddSeparator();
    for (const CheckLine &c : Checks) {
        if (TextWidget *l = m->AddLine(c.Key, Hint(c.Key).c_str(), nullptr)) {
            l->CheckValue = c.Flag;
        }
    }
    return int(Header->Width) + 4;
}

// Adds the lines of the extensions hosted by Host to a menu or a panel. Without Branch it takes
// main-menu lines, and Target may be a TextMenu; with Branch it takes the layer's context lines
// and builds panel widgets whatever Target is. Returns the number of registered extensions, not of
// lines added.
int VoxelSculptTool::AddCustomMenu(BaseWidget *Target, const char *Host, VoxTreeBranch *Branch, const char *Filter,
                                   const char *Exclude, bool Separator) {
    using namespace voxmenu;
    TextMenu *Menu = Branch == nullptr ? dynamic_cast<TextMenu *>(Target) : nullptr;
    // A null Target or Host adds nothing, but the count is still returned.
    for (int e = 0; Target != nullptr && Host != nullptr && e < VoxelMenuExts.Count(); e++) {
        MainMenuExtension *x = VoxelMenuExts[e];
        const char *HostName = x != nullptr ? x->GetHostMenu() : nullptr;
        if (HostName == nullptr || std::strcmp(HostName, Host) != 0) {
            continue;
        }
        const char *Key = x->GetSubmenuID();
        // The key must occur inside Filter, so one Filter string can name several submenus; an
        // extension without a key fails. Exclude is tested the same way round, but there a missing
        // key passes.
        if (Filter != nullptr && (Key == nullptr || std::strstr(Filter, Key) == nullptr)) {
            continue;
        }
        if (Exclude != nullptr && Key != nullptr && std::strstr(Exclude, Key) != nullptr) {
            continue;
        }
        // Reset for each extension, so a submenu opened for one does not receive the lines of the
        // next.
        TextMenu *IntoMenu = Menu;
        BaseWidget *IntoPanel = Target;
        bool First = true;
        for (int i = 0; i < x->GetNumLines(); i++) {
            if (Branch == nullptr ? !x->IsInMainMenu() : !x->IsInRMBMenu()) {
                continue;
            }
            // The separator or submenu is made only once a line is known to be shown, so an
            // extension with nothing to show leaves no trace.
            if (First) {
                First = false;
                // With a Filter the lines go straight into Target even when the extension has a
                // key.
                if (Key == nullptr || Filter != nullptr) {
                    if (Separator && Menu != nullptr) {
                        Menu->AddSeparator();
                    }
                } else if (Menu != nullptr) {
                    // If no submenu comes back, IntoMenu is null while Menu is not; then neither
                    // branch below makes a line, and OnClick ignores the null.
                    IntoMenu = Menu->AddSubmenu(Menu->AddLine(Key, "", nullptr), nullptr);
                } else {
                    IntoPanel = new BaseWidget;
                    IntoPanel->Name.Assign("Panel");
                    PanelLine(Target, Key)->AddSubWidget(IntoPanel);
                }
            }
            TextWidget *l = nullptr;
            if (IntoMenu != nullptr) {
                l = IntoMenu->AddLine(x->GetID(i), x->GetHint(i), nullptr);
            } else if (Menu == nullptr && IntoPanel != nullptr) {
                l = PanelLine(IntoPanel, x->GetID(i));
                l->SetHint(x->GetHint(i));
            }
            // The callback keeps e and the Branch pointer until the click, so the layer must live
            // as long as these widgets.
            OnClick(l, RunExt, e, i, reinterpret_cast<intptr_t>(Branch));
        }
    }
    return VoxelMenuExts.Count();
}

void VoxelSculptTool::CallCustomVoxMenu(int Ext, int Line, VoxTreeBranch *Branch) {
    // The index was bound when the menu was built, and the registry may have been emptied since.
    // Line is passed on unchecked.
    if (Ext < 0 || Ext >= VoxelMenuExts.Count() || VoxelMenuExts[Ext] == nullptr) {
        return;
    }
    if (Branch != nullptr) {
        VolumeObject::SetCur(Branch);
    }
    VoxelMenuExts[Ext]->Perform(Line);
}

// True for modes 32, 33 and 34; mode 38, which works on TextBox, is not included.
bool VoxelSculptTool::NeedSplineMenu(int Mode) { return Mode >= 32 && Mode <= 34; }
