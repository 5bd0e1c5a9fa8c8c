// The retopology tool's "Retopo" menu on the top bar, its lines in the Windows pop-ups, and the
// wiring of its class panel's controls.
#include "app/retopo/RetopoTool.h"

#include "app/MC/tools/VoxelSculptTool.h"
#include "app/options/AppOptions.h"
#include "app/render/RenderSystem.h"
#include "app/shell/PenInterface.h"
#include "app/shell/QuickMenuServices.h"
#include "app/ui/BasicWidgets.h"
#include "app/ui/TextManager.h"
#include "app/ui/TextMenu.h"

#include <cstring>
#include <string>

namespace {

using R = RetopoTool;

// A menu line: its key and the member it runs with its argument (Arg < 0: none).
struct MenuLine {
    // Also the stem of the tooltip key: AddLines passes Key to the menu and Key plus "_HINT" as
    // the hint.
    const char *Key;
    // AddLines tests Free first, then Run, and takes RunWith without a test, so each row must set
    // at least one of the three. Arg reaches only Free and RunWith.
    void (R::*Run)();
    void (R::*RunWith)(int);
    int Arg;
    // The merges and the bake answer a status the menu does not use.
    void (*Free)(int) = nullptr;
};

// These free functions give the callbacks the void(int) shape and drop the int that the tool's
// methods return. They act on the global m_RetopoTool, the same object AddLines binds to.
void Merge(int Kind) { m_RetopoTool.MergeIntoScene(Kind); }
void MergeHull(int Kind) { m_RetopoTool.MergeHullIntoScene(Kind); }
void MergePatch(int Kind) { m_RetopoTool.MergePatchIntoScene(Kind); }
// The unnamed argument is there only to fit MenuLine::Free; the called method takes none.
void MergeDPNM(int) { m_RetopoTool.MergeIntoSceneDPNM(); }
void MergePatchDP(int) { m_RetopoTool.MergePatchIntoSceneDP(); }
void Bake(int) { m_RetopoTool.BakeTexture(); }

// Null keys stand for separators.
const MenuLine Head[] = {{"ImportRawMesh", &R::ImportRawMesh, nullptr, -1},
                         {"ExportRawMesh", &R::ExportRawMesh, nullptr, -1},
                         {"ExportSelected", &R::ExportSelected, nullptr, -1},
                         {"UseCurrMesh", &R::UseCurrMesh, nullptr, -1}};
// Arg is handed to SelNGon as it stands, so one method serves the three lines with 3, 4 and 5.
const MenuLine Select[] = {{"SelectTriangles", nullptr, &R::SelNGon, 3},
                           {"SelectQuads", nullptr, &R::SelNGon, 4},
                           {"SelectNGons", nullptr, &R::SelNGon, 5}};
const MenuLine Whole[] = {{"Unwrap", &R::Unwrap, nullptr, -1},
                          {"Close_Holes", &R::CloseHoles, nullptr, -1},
                          {"ClearTopoMesh", &R::ClearTopoMesh, nullptr, -1},
                          {"ApplyTopoSubdiv", &R::ApplyTopoSubdiv, nullptr, -1},
                          {"ApplyTopoSmooth", &R::ApplyTopoSmooth, nullptr, -1},
                          {"ApplyTopoSymm", &R::ApplyTopoSymm, nullptr, -1},
                          {"ApplyTopoSymmCurr", &R::ApplyTopoSymmCur, nullptr, -1},
                          {"BakeTexture", nullptr, nullptr, 0, Bake}};
// The same three functions as in Merges, called with 1 instead of 0. The merge routes pass Kind !=
// 0 on to ReadObj, which is the only difference between the two groups of lines.
const MenuLine Ptex[] = {{"MergeIntoScenePtex", nullptr, nullptr, 1, Merge},
                         {"MergeHullIntoScenePtex", nullptr, nullptr, 1, MergeHull},
                         {"MergePatchIntoScenePtex", nullptr, nullptr, 1, MergePatch}};
const MenuLine Merges[] = {{"MergeIntoScene", nullptr, nullptr, 0, Merge},
                           {"MergeHullIntoScene", nullptr, nullptr, 0, MergeHull},
                           {"MergePatchIntoScene", nullptr, nullptr, 0, MergePatch}};
const MenuLine Dp[] = {{"MergeForDPNM", nullptr, nullptr, 0, MergeDPNM},
                       {"MergePatchIntoSceneDP", nullptr, nullptr, 0, MergePatchDP}};
const MenuLine Store[] = {{"STORE_RETOPO_MESH", &R::STORE_MESH, nullptr, -1},
                          {"RESTORE_RETOPO_MESH", &R::RESTORE_MESH, nullptr, -1}};

std::string Hint(const char *Key) { return std::string(Key) + "_HINT"; }

// N is deduced from the table, so a row added to a table needs no count changed elsewhere.
template <size_t N> void AddLines(TextMenu *m, const MenuLine (&Lines)[N]) {
    for (const MenuLine &l : Lines) {
        TextWidget *w = m->AddLine(l.Key, Hint(l.Key).c_str(), nullptr);
        // A line the menu did not create is skipped, and the rest of the table is still added.
        if (w == nullptr) {
            continue;
        }
        // Rows with Free set leave both member pointers null, so this test has to come before the
        // other two; otherwise such a row would fall through to the null RunWith.
        if (l.Free != nullptr) {
            w->AddCallback(WM_LeftDown, new wpcallback<RetopoTool>(&m_RetopoTool, l.Free, l.Arg), false);
        } else if (l.Run != nullptr) {
            w->AddCallback(WM_LeftDown, new wpcallback<RetopoTool>(&m_RetopoTool, l.Run), false);
        } else {
            w->AddCallback(WM_LeftDown, new wpcallback<RetopoTool>(&m_RetopoTool, l.RunWith, l.Arg), false);
        }
    }
}

// A case-sensitive substring test, so a name such as "TopTool3" matches "TopTool". A widget
// without a name matches nothing; the null test must stay in front of strstr.
bool Contains(const BaseWidget *w, const char *Part) {
    return w->Name.cpchar() != nullptr && std::strstr(w->Name.cpchar(), Part) != nullptr;
}

// Depth first, a widget before its children.
template <class F> void Walk(BaseWidget *w, F &&Visit) {
    if (w == nullptr) {
        return;
    }
    // The fixed visiting order matters: FindFunctions, FindFunctions2 and FindFunctions5 number
    // their matches as they are met, so a different order would bind buttons to other modes.
    Visit(w);
    for (int i = 0; i < w->SubWidgets.Count(); i++) {
        // Visit is passed on as an lvalue, so the whole walk uses one functor and no copies are
        // made on the way down.
        Walk(w->SubWidgets[i], Visit);
    }
}

} // namespace

// Returns how far the next header on the bar should move right, or 0 when there is no bar. A text
// measuring 50 gives a header 58 wide and a result of 62.
int RetopoTool::CreateCustomMenu(BaseWidget *Bar, int x) {
    if (Bar == nullptr) {
        return 0;
    }
    TextWidget *Header = new TextWidget;
    Header->Text.Assign(TextManager::GetText("Retopo"));
    Header->Align = 0;
    Header->Font = 12;
    Header->X = float(x);
    Header->Y = 0;
    Header->Height = float(PenInterface::MenuHeight - PenInterface::ToolsetHeight);
    // Measured only after the text and the font are set, since the width is that of the finished
    // caption.
    Header->Width = float(Header->GetRealWidth() + 8);
    Bar->AddSubWidget(Header);
    PenInterface::EnableTMHL(Header);
    TextMenu *m = new TextMenu(3, 1, "Retopo");
    m->IsTopMenu = true;
    Header->AddSubWidget(m);
    AddLines(m, Head);
    m->AddSeparator();
    // The new line becomes the parent of the submenu. The face selection lines are added only if
    // AddSubmenu returns a menu.
    if (TextMenu *s = m->AddSubmenu(m->AddLine("SelectFaces", "", nullptr), nullptr)) {
        AddLines(s, Select);
    }
    m->AddSeparator();
    AddLines(m, Whole);
    m->AddSeparator();
    if (TextWidget *l = m->AddLine("MergeSelectedOnly", "MergeSelectedOnly_HINT", nullptr)) {
        // The line gets the address of the flag, not its value. WriteMergeFile reads the same flag
        // to choose between selected and visible faces, so the flag must outlive the menu.
        l->CheckValue = &MergeOnlySelected;
    }
    if (TextWidget *l = m->AddLine("MergeCoarsedMesh", "MergeCoarsedMesh_HINT", nullptr)) {
        l->CheckValue = &MergeCoarsedMesh;
    }
    // Read once, while the menu is being built; a later change of AllowPtex does not add or remove
    // these lines in a menu that already exists.
    if (PenInterface::AllowPtex) {
        m->AddSeparator();
        AddLines(m, Ptex);
    }
    m->AddSeparator();
    AddLines(m, Merges);
    m->AddSeparator();
    AddLines(m, Dp);
    m->AddSeparator();
    AddLines(m, Store);
    return int(Header->Width) + 4;
}

void RetopoTool::ShowRtpGroupsCmd() { ShowRtpGroups(); }

// Adds its two lines only to the menu named "Popups". Menu and Name may be null: both are tested
// before strcmp runs.
void RetopoTool::CreateToolSpecificWindows(TextMenu *Menu, const char *Name) {
    if (Menu != nullptr && Name != nullptr && std::strcmp(Name, "Popups") == 0) {
        if (TextWidget *l = Menu->AddLine("RetopoGroups", "", nullptr)) {
            l->AddCallback(WM_LeftDown, new wpcallback<RetopoTool>(this, &RetopoTool::ShowRtpGroupsCmd), false);
        }
        if (TextWidget *l = Menu->AddLine("UV_PREV", "", nullptr)) {
            l->AddCallback(WM_LeftDown, new wpcallback<UV_map_Tool>(this, &UV_map_Tool::ShowUvWindowCmd), false);
        }
    }
    // Outside the test on purpose of order: the sculpt tool gets the call for each name, after
    // this tool's own lines, and with the same possibly null arguments.
    m_VoxelSculptTool.CreateToolSpecificWindows(Menu, Name);
}

void RetopoTool::ShowToolMenu() {
    if (ToolMenu != nullptr) {
        cQuickMenu_Services::AutoShift3(ToolMenu);
    }
}

// ---- the class panel

void RetopoTool::CreateInterface(BaseWidget *) {
    // Cleared before the early returns, so that a panel that is not built leaves ShowToolMenu with
    // null instead of a frame from an earlier panel.
    ToolMenu = nullptr;
    if (GetAmountOfEditableElements(this, 7) == 0) {
        return;
    }
    BaseWidget *Panel = PenInterface::AddToolClassPanel("RetopoTool", this);
    if (Panel == nullptr) {
        return;
    }
    // FnIndex is the running match number shared by the passes below. It has to be zero before
    // each pass that counts, or the numbering would carry on from the previous one.
    FnIndex = 0;
    FindFunctions(Panel);
    FnIndex = 0;
    FindFunctions2(Panel);
    FnIndex = 0;
    FindFunctions3(Panel);
    FnIndex = 0;
    FindFunctions5(Panel);
}

// Ties each button whose name contains "TopTool" to a work mode by its position in the walk: the
// third match has FnIndex 2 and gets tpidx[2]. The mode is fixed in the callback here; OnFnPaint
// compares it with UV_WorkMode at each draw.
void RetopoTool::FindFunctions(BaseWidget *Root) {
    Walk(Root, [this](BaseWidget *w) {
        if (Contains(w, "TopTool")) {
            // Buttons past the cycle's end get a mode no state has: they never show the mark.
            const int Mode = FnIndex < 14 ? tpidx[FnIndex] : -1;
            w->AddCallback(WM_Draw, new wpcallback<RetopoTool>(this, &RetopoTool::OnFnPaint, Mode), false);
            FnIndex++;
        }
    });
}

// Here the match number itself is the callback's argument, and OnFnPaint2 compares it with
// TransformSelection. The order of the "rtt" buttons in the panel must therefore follow the values
// of TransformSelection.
void RetopoTool::FindFunctions2(BaseWidget *Root) {
    Walk(Root, [this](BaseWidget *w) {
        if (Contains(w, "rtt")) {
            w->AddCallback(WM_Draw, new wpcallback<RetopoTool>(this, &RetopoTool::OnFnPaint2, FnIndex), false);
            FnIndex++;
        }
    });
}

void RetopoTool::FindFunctions3(BaseWidget *Root) {
    const char *Label = TextManager::GetText("RTPWorkMode");
    Walk(Root, [this, Label](BaseWidget *w) {
        auto *t = dynamic_cast<TextWidget *>(w);
        // The widget is found by its displayed text, which must equal the translated label
        // exactly. The text is then replaced by the label, a space and the mode, so a second pass
        // over the same panel would no longer find it.
        if (t != nullptr && t->Text.cpchar() != nullptr && std::strcmp(t->Text.cpchar(), Label) == 0) {
            t->AddCallback(WM_Draw, new wpcallback<RetopoTool>(this, &RetopoTool::OnWorkModePaint), false);
            t->Text.Assign(WorkModeLabel(UV_WorkMode).c_str());
        }
    });
}

void RetopoTool::FindFunctions5(BaseWidget *Root) {
    Walk(Root, [this](BaseWidget *w) {
        if (auto *m = dynamic_cast<TextMenu *>(w)) {
            // FnIndex counts the text menus met so far, so 1 means the second one in the walk; its
            // Frame is what ShowToolMenu opens. With fewer than two menus ToolMenu stays null.
            if (FnIndex == 1) {
                ToolMenu = m->Frame;
            }
            FnIndex++;
        }
    });
}

bool RetopoTool::OnFnPaint(int Mode) {
    const BaseWidget *w = BaseWidget::CurrentWidget;
    if (w != nullptr && Mode == UV_WorkMode) {
        // A 5 by 5 square to the left of the button: for a widget at (100, 40) it runs from (89,
        // 47) to (94, 52).
        const float x = w->ScreenX - 11.0f, y = w->ScreenY + 7.0f;
        rsRect(comms::cRect(x, y, x + 5.0f, y + 5.0f), 0.0f, AppOptions::FontColor);
    }
    return false;
}

bool RetopoTool::OnFnPaint2(int I) {
    if (auto *t = dynamic_cast<TextWidget *>(BaseWidget::CurrentWidget)) {
        // Set again at each draw, so the pressed look follows TransformSelection even when
        // something other than a click changes it.
        t->Pressed = TransformSelection == I;
    }
    return false;
}

std::string RetopoTool::WorkModeLabel(int Mode) {
    const char *Key = ModeKey(Mode);
    // ModeKey must not return null, as its first character is read. For an empty key the result is
    // the label and a trailing space, without a lookup.
    return std::string(TextManager::GetText("RTPWorkMode")) + " " + (Key[0] != 0 ? TextManager::GetText(Key) : "");
}

bool RetopoTool::OnWorkModePaint() {
    static int Seen = -1000;
    auto *t = dynamic_cast<TextWidget *>(BaseWidget::CurrentWidget);
    // The text is rebuilt only when the mode differs from the last one written here; otherwise a
    // draw costs one comparison.
    if (t != nullptr && UV_WorkMode != Seen) {
        Seen = UV_WorkMode;
        t->Text.Assign(WorkModeLabel(UV_WorkMode).c_str());
    }
    return false;
}
