// The menus of the top menu bar: File, Edit, View, Textures, Symmetry, Layers, Freeze, Hide,
// Window, Help and the Extra menu of the language file, every line with its key, hint,
// condition, binding and default hotkey; and the Help menu's commands.
#include "app/shell/TopMenus.h"

#include "app/MC/voxel/VolumeObject.h"
#include "app/options/AppOptions.h"
#include "app/paintmesh/ChannelOps.h"
#include "app/paintmesh/MeshLists.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/render/IRenderSystem.h"
#include "app/render/PlatformShims.h"
#include "app/shell/InterfaceServices.h"
#include "app/shell/MenuServices.h"
#include "app/shell/PenInput.h"
#include "app/shell/PenInterface.h"
#include "app/shell/QuickMenuServices.h"
#include "app/shell/TestObj.h"
#include "app/tools/BasicTool.h"
#include "app/tools/GeneralPen.h"
#include "app/ui/BasicWidgets.h"
#include "app/ui/Languages.h"
#include "app/ui/MessageBoxes.h"
#include "app/ui/ScreenshotUpload.h"
#include "app/ui/TextManager.h"
#include "app/ui/TextMenu.h"
#include "comms/core/cCoreHooks.h"
#include "comms/core/cHookRegistry.h"
#include "comms/core/cIO.h"

#include <cstdio>
#include <cstring>
#include <strings.h>
#include <string>

// Fills the drop-down menus of the bar and runs the Help menu's commands. Each menu's Create
// function calls Build, which adds the header, binds Esc and asks cInterface_Services to fill the
// menu by its key; FillTopMenu maps such a key to a Fill function. The File menu must be filled
// before the others, because FillFile recomputes isNew, which FillEdit and CreateTopMenu read.
// Lines are bound through small helpers that accept a null line, and check lines keep the address
// of the flag they show, so those flags have to outlive the bar.
bool &PenInterface::SaveSpecInNM = Pen_SaveSpecInNM;
// Like the one above, a reference and not a copy: the check lines of the Textures menu write
// straight into the Pen_ variable, and the two names can't drift apart.
bool &PenInterface::SaveDispInNM = Pen_SaveDispInNM;
bool &PenInterface::DontUseAnphaInNM = Pen_DontUseAnphaInNM;
bool &PenInterface::DontUseAnphaAtAll = Pen_DontUseAnphaAtAll;
// This and the six slots below are filled by FillWindow and are null until then. It registers the
// address of each slot with AddImportantWidget, so the slots must stay static variables and can't
// be moved into a local table.
BaseWidget *PenInterface::DepthSlider = nullptr;
BaseWidget *PenInterface::RadiusSlider = nullptr;
BaseWidget *PenInterface::AngleSlider = nullptr;
BaseWidget *PenInterface::SmoothSlider = nullptr;
BaseWidget *PenInterface::OpacitySlider = nullptr;
BaseWidget *PenInterface::SpecularSlider = nullptr;
BaseWidget *PenInterface::SpecOpcSlider = nullptr;

namespace {
// Narrows the general message box to the three arguments that ShowHelp has; the remaining ones are
// passed as zero or null.
int ModalHelpBox(const char *Text, const char *Caption, ClassArray<_str> &Buttons) {
    return ShowModalMessageBox(Text, Caption, Buttons, 0, nullptr, nullptr, nullptr, 0);
}
} // namespace

// ShowHelp opens its About box through the HelpHooks::ShowBox entry made here and not by calling
// ModalHelpBox directly.
#define PELM_HELPHOOKS_ENTRIES(X, T) X(T, ShowBox, ModalHelpBox, Seam)
PELM_HOOK_TABLE(HelpHooks, PELM_HELPHOOKS_ENTRIES)

#define PELM_MENU_BODY0(Name)                                                                                          \
    bool PenInterface::Name() { return cMenu_Services::Run(MenuCommand::Name); }
#define PELM_MENU_BODY1(Name)                                                                                          \
    bool PenInterface::Name(int a) { return cMenu_Services::Run(MenuCommand::Name, a); }
PELM_MENU_COMMANDS0(PELM_MENU_BODY0)
PELM_MENU_COMMANDS1(PELM_MENU_BODY1)
#undef PELM_MENU_BODY0
#undef PELM_MENU_BODY1

bool PenInterface::ImportImagePlane() {
    // The forwarded call's outcome isn't reported: the answer is true even if no image was
    // imported.
    cQuickMenu_Services::ImportImagePlane();
    return true;
}

namespace {

using PI = PenInterface;
using MC = MenuCommand;

PenInterface *Pi() { return PenInterface::instance(); }

// ---- forwarders for commands whose members live above the shell, and for the shell's own
// commands that answer an int
bool RunSelectSymmetry(int t) { return cMenu_Services::Run(MC::SelectSymmetry, t); }
// This forwarder and its neighbours give On a plain function to bind. The number is passed on
// untouched, so its meaning is settled by the callee.
bool RunSwitchTool(int k) { return cMenu_Services::Run(MC::SwitchTool, k); }
bool RunOperateSymm(int Layer, int Op) { return cMenu_Services::Run(MC::OperateSymm, Layer, Op); }
// The line travels as an integer because that is how callbacks here carry pointers; VarParam gets
// it together with the parameter's index.
bool RunVarParam(intptr_t Line, int Index) { return cMenu_Services::Run(MC::VarParam, Line, Index); }
bool RunToggleFreezeVievType() { return cMenu_Services::Run(MC::ToggleFreezeVievType); }
bool RunSetupCustomGrid() { return cMenu_Services::Run(MC::SetupCustomGrid); }
bool RunDoComm(int Tool, int Command, int Category) { return cInterface_Services::DoComm(Tool, Command, Category); }
// WindowCmd answers an int, with 0 turned into true here. The seven forwarders below convert their
// results in the same way, so a nonzero answer becomes false.
bool RunWindowCmd(int c) { return PI::WindowCmd(c) == 0; }
bool RunBrowse(int c) { return PI::Browse(c) == 0; }
bool RunOpenObj(int m) { return PI::OpenObj(m) == 0; }
bool RunOpenDPObj(int m) { return PI::OpenDPObj(m) == 0; }
bool RunOpenRefObj(int m) { return PI::OpenRefObj(m) == 0; }
bool RunOpenUV() { return PI::OpenUV() == 0; }
bool RunApplyHPMesh() { return PI::ApplyHPMesh() == 0; }
bool RunSetupSubpatches() { return PI::SetupSubpatches() == 0; }

// The low-poly view line: its mark mirrors GeneralPen::ViewLoPoly != 0, and a click flips the
// mode's lowest bit (the line's own toggle only moves the mark).
bool LowPolyMark = false;
// Runs before the line is drawn and copies the mode into the mark, so a change made elsewhere,
// such as by another menu or a tool, shows at the next draw.
bool ShowLowPoly() {
    LowPolyMark = GeneralPen::ViewLoPoly != 0;
    return false;
}
bool FlipLowPoly() {
    // By the time this runs the line has already toggled LowPolyMark, so the mark can't be used as
    // the source. The mode is flipped on its own and the mark is read back from it: mode 0 becomes
    // 1 and the mark is set.
    GeneralPen::ViewLoPoly ^= 1;
    LowPolyMark = GeneralPen::ViewLoPoly != 0;
    return false;
}

// The filtering switch is an int of 0 and 1, shown and set through a mark of its own.
bool FilterMark = false;
bool ShowFilter() {
    // A check line needs the address of a bool and TextureFiltering is an int, so the value is
    // copied into FilterMark before each draw.
    FilterMark = PI::TextureFiltering != 0;
    return false;
}
bool SetFilter() {
    // Here, unlike in FlipLowPoly, the mark toggled by the click is the source and the int follows
    // it, so only 0 or 1 can be stored.
    PI::TextureFiltering = FilterMark ? 1 : 0;
    return false;
}

// ---- line helpers
template <class F, class... V> void On(TextWidget *Line, F f, V... v) {
    if (Line != nullptr) {
        Line->AddCallback(WM_LeftDown, new wpcallback<PenInterface>(Pi(), f, v...), false);
    }
}
// Like On, but f runs each time the line is drawn. It is used for lines whose text or state has to
// follow the scene while the menu is open.
template <class F, class... V> void OnDraw(TextWidget *Line, F f, V... v) {
    if (Line != nullptr) {
        Line->AddCallback(WM_Draw, new wpcallback<PenInterface>(Pi(), f, v...), false);
    }
}
// Adds a line and binds its click in one step. The line is returned so that a hotkey or a draw
// callback can be chained onto it; it may be null, which Key and OnDraw accept.
template <class F, class... V> TextWidget *Line(TextMenu *m, const char *Key, const char *Hint, F f, V... v) {
    TextWidget *l = m->AddLine(Key, Hint, nullptr);
    On(l, f, v...);
    return l;
}
// The line keeps the address of the flag, not its value, so Value must point to something that
// lives as long as the menu. Lines given the same nonzero group belong together; 0 leaves the line
// on its own.
TextWidget *Check(TextMenu *m, const char *Key, const char *Hint, bool *Value, int Group = 0) {
    TextWidget *l = m->AddLine(Key, Hint, nullptr);
    if (l != nullptr) {
        l->CheckValue = Value;
        l->RadioGroup = Group;
    }
    return l;
}
// The order is Shift, Ctrl, Alt, as in CheckHotKeyRegistration. A call such as Key(l, 83, false,
// true, true) therefore means Ctrl and Alt without Shift.
void Key(TextWidget *Line, int Code, bool Shift = false, bool Ctrl = false, bool Alt = false) {
    if (Line != nullptr) {
        CheckHotKeyRegistration(Line, Code, Shift, Ctrl, Alt);
    }
}
// Adds a line with no click action and hangs a submenu on it. The result can be null, which is why
// callers test it in an if or in the loop condition.
TextMenu *Sub(TextMenu *m, const char *Key, const char *Name = nullptr) {
    TextWidget *l = m->AddLine(Key, nullptr, nullptr);
    TextMenu *s = m->AddSubmenu(l, Name);
    // The name is assigned only when one was given, so a submenu without one keeps whatever
    // AddSubmenu gave it.
    if (s != nullptr && Name != nullptr) {
        s->Name.Assign(Name);
    }
    return s;
}

// A tool without a page id matches no page. The comparison is exact, including case.
bool PageIs(const char *Page) {
    const char *Id = BasicTool::ActiveTool()->GetPageID();
    return Id != nullptr && std::strcmp(Id, Page) == 0;
}
// Asks for one particular tool by name, which is narrower than PageIs("Voxels"): another tool on
// that page passes the page test and fails this one. FillFile uses both, so keep them apart.
bool VoxelToolActive() { return std::strcmp(BasicTool::ActiveTool()->Name.cpchar(), "VOX_SCULPT_TOOL") == 0; }
// Ptex lines need both the switch that allows them and a scene detected as Ptex; DetectPtex isn't
// called when the switch is off.
bool PtexLines() { return PI::AllowPtex && PI::DetectPtex(); }

// ---- the menus' bodies

void FillFile(TextMenu *m) {
    // The scene counts as new only if it has no mesh faces, no volume data and no retopo data. The
    // value is stored for the rest of the bar, so a scene change isn't reflected there until the
    // menus are rebuilt.
    PI::isNew = PMS.Faces.Count() == 0 && !HasCubesInfo() && !cMenu_Services::HasRetopoData();
    const bool Voxels = PageIs("Voxels"), Retopo = PageIs("Retopo");
    Line(m, "CLEARSCENE", "CLEARSCENE_HINT", &PI::ClearScene);
    Key(Line(m, "OPEN_FILE", "OPEN_FILE_HINT", &PI::OpenMesh), 79, false, true);
    ClassArray<_str> &Recent = AppOptions::RecentFiles;
    if (Recent.Count() > 0) {
        TextMenu *r = Sub(m, "RecentFiles");
        // Runs from the end of the list to its start, so the entry added last is at the top if new
        // files are appended. A null submenu stops the loop before the first line.
        for (int i = Recent.Count() - 1; r != nullptr && i >= 0; i--) {
            const comms::cStr Path(Recent[i] != nullptr ? Recent[i]->cpchar() : "");
            // The leading # marks a literal text, so that a file name that happens to equal a
            // language key isn't translated. The line shows the bare file name and the hint the
            // full path.
            const std::string Text = std::string("#") + Path.GetFileName().ToCharPtr();
            const std::string Hint = std::string("#") + Path.ToCharPtr();
            // No index is passed to OpenElement; the text and hint of the line are all that tells
            // one recent file from another here.
            Line(r, Text.c_str(), Hint.c_str(), &PI::OpenElement);
        }
    }
    // Offered only when the scene has a stored path to go back to. The active page decides which
    // data is sent: voxels, retopo mesh or the painted files.
    if (!PMS.StoredPath.IsEmpty()) {
        if (Voxels) {
            Line(m, "BringVoxelsBackToApp", "BringVoxelsBackToApp_HINT", &PI::SaveChangedVoxelFiles);
        } else if (Retopo) {
            Line(m, "BringRetopoMeshBackToApp", "BringRetopoMeshBackToApp_HINT", &PI::SaveRetopoFiles);
        } else {
            Line(m, "BringBackToApp", "BringBackToApp_HINT", &PI::SaveChangedFiles);
        }
    }
    ClassArray<_str> Links;
    cMenu_Services::ListAppLinks(Links);
    // With no links the submenu is left out altogether, so the menu doesn't show an empty one.
    if (Links.Count() > 0) {
        const char *Key = Voxels ? "ExportVoxelsTo" : Retopo ? "ExportRetopoTo" : "ExportTo";
        const std::string Hint = std::string(Key) + "_HINT";
        TextWidget *l = m->AddLine(Key, Hint.c_str(), nullptr);
        TextMenu *s = m->AddSubmenu(l, nullptr);
        // One member pointer is chosen here for all lines of the submenu, in the same order of
        // tests as the key above, so the title and the action can't disagree.
        bool (PenInterface::*Ex)(int) =
            Voxels ? &PI::SaveChangedVoxelFilesEx : Retopo ? &PI::SaveRetopoFilesEx : &PI::SaveChangedFilesEx;
        for (int i = 0; s != nullptr && i < Links.Count(); i++) {
            const std::string Name = std::string("#") + (Links[i] != nullptr ? Links[i]->cpchar() : "");
            // The click passes only the position in the list. Links is local and gone by then, so
            // the handler depends on ListAppLinks giving the same order again.
            Line(s, Name.c_str(), nullptr, Ex, i);
        }
    }
    Line(m, "InstallExtension", "InstallExtension_HINT", &PI::InstallExtPackage);
    Line(m, "CreateExtension", "CreateExtension_HINT", &PI::CreateExtPackage);
    if (TextMenu *b = Sub(m, "Browse")) {
        static const char *const Folders[] = {"InstFolder",      "PensFolder",       "StripsFolder",
                                              "MasksFolder",     "MaterialsFolder",  "UserDataFolder",
                                              "ObjSamplesFolder", "ObjPensSamplesFolder", "StoredStatesFolder",
                                              "PaletteFolder",   "ShadersFolder",    "TempFolder"};
        // The folder is identified by its place in the table: "MasksFolder" sends 3 to Browse.
        // Reordering or inserting a name therefore changes what the later lines open.
        for (int n = 0; n < 12; n++) {
            Line(b, Folders[n], nullptr, &RunBrowse, n);
        }
    }
    m->AddSeparator();
    const bool Scene = !PI::isNew;
    // Taken once and used for the merge, import and export parts below, so these agree with each
    // other within one build.
    const bool Voxel = VoxelToolActive(), DP = PI::DetectDP(), Ptex = PI::DetectPtex();
    if (Scene) {
        Key(Line(m, "SAVE_FILEFAST", "SAVE_FILEFAST_HINT", &PI::FastSaveMesh), 83, false, true);
        Key(Line(m, "SAVE_FILE", "SAVE_FILE_HINT", &PI::SaveMesh), 83, false, true, true);
        Key(Line(m, "SAVE_INC", "SAVE_INC_HINT", &PI::SaveMeshIncrementally), 83, true, true);
        m->AddSeparator();
        // The first matching case wins, so an active voxel tool hides the DP and Ptex cases. The
        // same key and hint are used throughout; only the importer and its mode number differ, for
        // example OpenObj with 3 for Ptex and with 1 for voxels.
        if (Voxel) {
            Line(m, "MERGEOBJ", "MERGEOBJ_HINT", &RunOpenObj, 1);
        } else if (DP) {
            Line(m, "MERGEOBJ", "MERGEOBJ_HINT", &RunOpenDPObj, 1);
        } else if (Ptex) {
            Line(m, "MERGEOBJ", "MERGEOBJ_HINT", &RunOpenObj, 3);
        } else {
            Line(m, "MERGEOBJ", "MERGEOBJ_HINT", &RunOpenRefObj, 1);
        }
    }
    // This submenu is outside the scene test, because importing is also the way to fill an empty
    // scene.
    if (TextMenu *i = Sub(m, "Import")) {
        Line(i, "ImportDPMesh", "ImportDPMesh_HINT", &RunOpenDPObj, 0);
        Key(Line(i, "OPENOBJ", "OPENOBJ_HINT", &RunOpenObj, 0), 79, true, true);
        if (PI::AllowPtex) {
            Line(i, "OPENOBJ_PTEX", "OPENOBJ_PTEX_HINT", &RunOpenObj, 2);
        }
        Line(i, "IMPORT_FOR_RETOPO", "IMPORT_FOR_RETOPO_HINT", &PI::Autoretopo);
        Line(i, "ImportRetopoMesh", "ImportRawMesh_HINT", &PI::ImportRawMesh);
        Line(i, "ImportRefMesh", "ImportRefMesh_HINT", &RunOpenRefObj, 0);
        Line(i, "IMPORT_HUGE_MESH", "IMPORT_HUGE_MESH_HINT", &RunApplyHPMesh);
        Key(Line(i, "IMPORT_PLANE", "IMPORTPLANE_HINT", &PI::ImportImagePlane), 77, true, true);
        Line(i, "IMPORT_SL_OBJECT", "IMPORTSLOBJ_HINT", &PI::ImportSLMap);
        Line(i, "ImportForVoxelizing", "ImportForVoxelizing_HINT", &PI::ImportForVoxelizing);
        if (Voxel) {
            Line(i, "ImportRawVoxelObject", "ImportRawVoxelObject_HINT", &VolumeObject::ImportRawVoxelsWithDialog);
        }
        if (DP) {
            Line(i, "ImportPositions", "ImportPositions_HINT", &PI::ImportPositions);
        }
    }
    if (Scene) {
        // Four separate forms of export: a submenu of voxel formats, a single retopo line, a
        // single line for DP scenes, or a submenu with the denser meshes. The last submenu is
        // created inside its condition, so it isn't added when an earlier case applies.
        if (Voxel) {
            if (TextMenu *e = Sub(m, "Export")) {
                Line(e, "ExportScene", "ExportScene_HINT", &PI::ExportScene);
                Line(e, "ExportObject", "ExportObject_HINT", &PI::ExportObject);
                Line(e, "ExportDenseQuads", "ExportDenseQuads_HINT", &PI::ExportDenseQuads);
                Line(e, "ExportPatternForMerge", "ExportPatternForMerge_HINT", &PI::ExportPatternForMerge);
                Line(e, "ExportRawVoxelObject", "ExportRawVoxelObject_HINT", &VolumeObject::ExportRawVoxelsWithDialog);
            }
        } else if (Retopo) {
            Line(m, "ExportRtpMesh", "ExportRtpMesh_HINT", &PI::ExportRawMesh);
        } else if (DP) {
            Line(m, "EXPORTOBJECT", "EXPORTOBJECT_HINT", &PI::SaveLoPolyObj, 0);
        } else if (TextMenu *e = Sub(m, "Export")) {
            Line(e, "EXPORTOBJECT", "EXPORTOBJECT_HINT", &PI::SaveLoPolyObj, 0);
            static const char *const Keys[] = {"SAVEHIPOLYX4", "SAVEHIPOLYX16", "SAVEHIPOLYX64"};
            static const char *const Hints[] = {"SAVEHIPOLYX4_HINT", "SAVEHIPOLYX16_HINT", "SAVEHIPOLYX64_HINT"};
            for (int n = 0; n < 3; n++) {
                // The two numbers run in opposite directions. For "SAVEHIPOLYX4" n is 0:
                // SaveHiPolyMesh gets 2 and SetHPText gets 0, which it counts as four polygons per
                // face. For "SAVEHIPOLYX64" they are 0 and 2.
                OnDraw(Line(e, Keys[n], Hints[n], &PI::SaveHiPolyMesh, 2 - n), &PI::SetHPText, n);
            }
        }
        m->AddSeparator();
    }
    Line(m, "EXIT", "EXIT_HINT", &PI::ExitProgram);
}

void FillEdit(TextMenu *m) {
    // An empty scene has nothing to undo or edit, so only the hotkey and options lines remain.
    if (!PI::isNew) {
        // Undo and redo are sent as ordinary tool commands, told apart by the first number: 0 for
        // undo and 1 for redo, both with category 255.
        Key(Line(m, "UNDO", nullptr, &RunDoComm, 0, 0, 255), 90, false, true);
        Key(Line(m, "REDO", nullptr, &RunDoComm, 1, 0, 255), 89, false, true);
        m->AddSeparator();
        PI::AddToolsToMenu(17, m);
        m->AddSeparator();
        PI::AddToolsToMenu(0, m);
        Check(m, "ProjectThrough", "ProjectThrough_HINT", &AppOptions::ProjectionThrough);
        m->AddSeparator();
    }
    // These share WindowCmd with the layout lines of the Window menu, which use 0 to 5; new
    // commands need a number outside both sets.
    Line(m, "LoadHotkeys", "LoadHotkeys_HINT", &RunWindowCmd, 31);
    Line(m, "SaveHotkeys", "SaveHotkeys_HINT", &RunWindowCmd, 21);
    Line(m, "OPTIONS", "OPTIONS_HINT", &PI::ShowOptions);
}

void FillView(TextMenu *m) {
    // The key doubles as the hint. A Code of 0 registers no hotkey, as for "VIEW_SKY_SHADED". The
    // parameter named Key hides the helper function, hence the qualified ::Key inside.
    auto Shade = [m](const char *Key, int Type, int Code) {
        TextWidget *l = Line(m, Key, Key, &PI::SelectViewType, Type);
        if (Code != 0) {
            ::Key(l, Code);
        }
    };
    Shade("VIEW_RELIEF_ONLY", 8, 49);
    Shade("VIEW_NON_SHADED", 6, 50);
    Shade("VIEW_SPECULAR_ONLY", 7, 51);
    m->AddSeparator();
    if (TextWidget *l = Check(m, "VIEW_TEXTURE_FILTERING", "VIEW_TEXTURE_FILTERING_HINT", &FilterMark)) {
        // Put in front of the line's other draw callbacks: if the mark were refreshed after the
        // line had drawn itself, it would show the previous value for one frame.
        l->AddFirstCallback(WM_Draw, new wpcallback<PenInterface>(Pi(), &ShowFilter), false);
        l->AddCallback(WN_ValueChanged, new wpcallback<PenInterface>(Pi(), &SetFilter), false);
    }
    if (PI::DetectDP()) {
        Check(m, "VIEW_DISP", "VIEW_DISP_HINT", &PI::DisplaceObject);
    }
    Key(Check(m, "VIEW_WIREFRAME", "VIEW_WIREFRAME", &PI::DrawWireframe), 52);
    if (TextWidget *l = Check(m, "VIEW_LOWPOLY", "VIEW_LOPOLY_HINT", &LowPolyMark)) {
        // The same pairing as for filtering: the mark is refreshed ahead of drawing, and the mode
        // changes when the line reports a new value.
        l->AddFirstCallback(WM_Draw, new wpcallback<PenInterface>(Pi(), &ShowLowPoly), false);
        l->AddCallback(WN_ValueChanged, new wpcallback<PenInterface>(Pi(), &FlipLowPoly), false);
        Key(l, 54);
    }
    Shade("VIEW_SHADED", 3, 53);
    Shade("VIEW_LOW_SHADED", 5, 55);
    Shade("VIEW_SKY_SHADED", 4, 0);
    m->AddSeparator();
    Check(m, "SHOW_GRID_3D", nullptr, &AppOptions::ShowGrid);
    if (TextMenu *g = Sub(m, "GRID_DENSITY", "GRID_PROP")) {
        // The four densities share radio group 7, since a single one applies at a time. The line
        // that sets up the custom grid is an action and stays outside the group.
        Check(g, "RARE_GRID", nullptr, &AppOptions::RareGrid, 7);
        Check(g, "NORMAL_GRID", nullptr, &AppOptions::NormalGrid, 7);
        Check(g, "DENSE_GRID", nullptr, &AppOptions::DenseGrid, 7);
        Check(g, "CUSTOM_GRID", nullptr, &AppOptions::CustomGrid, 7);
        Line(g, "CUSTOMIZE_GRID", "CUSTOMIZE_GRID_HINT", &RunSetupCustomGrid);
    }
    m->AddSeparator();
    Check(m, "SHOW_AXIS", "SHOW_AXIS_HINT", &AppOptions::ShowAxis);
    Key(Check(m, "SHOW_GRID", "SHOW_GRID_HINT", &AppOptions::ShowGrid2D), 222, false, true);
    Check(m, "SNAP_TO_GRID", "SNAP_TO_GRID_HINT", &AppOptions::SnapGrid2D);
    Check(m, "SNAP_TO_ORIG_VERTS", "SNAP_TO_ORIG_VERTS_HINT", &AppOptions::SnapOriginalVerts);
    m->AddSeparator();
    Key(Check(m, "VIEW_ORTHO", "VIEW_ORTHO_HINT", &PI::isOrthoCamera), 101);
    m->AddSeparator();
    Line(m, "AdjustSubpatching", "AdjustSubpatching_HINT", &RunSetupSubpatches);
}

void FillWindow(TextMenu *m) {
    BasicTool *Tool = BasicTool::ActiveTool();
    if (TextMenu *p = Sub(m, "Popups")) {
        // Called before the fixed lines, so a tool's own windows come first in the submenu; the
        // permanent ones that follow at the end are asked of all tools, not just the active one.
        Tool->CreateToolSpecificWindows(p, "Popups");
        Key(Line(p, "PICKER", "PICKER_HINT", &PI::ChooseColor), 66);
        Line(p, "SHOW_PALETTE", "SHOW_PALETTE_HINT", &PI::ChoosePalette);
        struct Row {
            const char *Key, *Hint;
            int Code, Hotkey;
        };
        // The third number is the argument of ShowSomeMenu and the fourth the hotkey, with 0 for
        // none. Codes needn't be in order, but each must stay unique across this table, the
        // sliders below, which take 14 to 20, and the UV set line of the Textures menu, which
        // takes 23.
        static const Row Rows[] = {
            {"SHOW_NAVY", "SHOW_NAVY_HINT", 0, 0},
            {"SHOW_PRESETS", "SHOW_PRESETS_HINT", 1, 0},
            {"SHOW_LAYERS_LIST", "SHOW_LAYERS_LIST_HINT", 2, 76},
            {"SHOW_LAYER_BLENDING_LIST", "SHOW_LAYER_BLENDING_LIST_HINT", 24, 0},
            {"SHOW_TOOLS_PALETTE", "SHOW_TOOLS_PALETTE_HINT", 3, 32},
            {"SHOW_SUBOBJ", "SHOW_SUBOBJ_HINT", 5, 0},
            {"SHOW_MATERIALS", "SHOW_MATERIALS_HINT", 4, 0},
            {"ID_BUMP_HDR", nullptr, 6, 68},
            {"ID_COLOR_HDR", nullptr, 7, 67},
            {"ID_SPECULAR_HDR", nullptr, 8, 82},
            {"ID_PENSLIST", nullptr, 9, 84},
            {"ID_PENOPTLIST", nullptr, 25, 0},
            {"ID_STRIPSLIST", nullptr, 10, 0},
            {"ID_MASKSLIST", nullptr, 11, 0},
            {"ID_MTLSLIST", nullptr, 12, 77},
            {"ID_PENOPS", nullptr, 13, 69},
            {"QuickPanel", nullptr, 21, 84},
            {"SYMMETRY", "PEN_SYMMETRY_HINT", 22, 83},
        };
        for (const Row &r : Rows) {
            TextWidget *l = Line(p, r.Key, r.Hint, &PI::ShowSomeMenu, r.Code);
            if (r.Hotkey != 0) {
                Key(l, r.Hotkey);
            }
        }
        using GP = GeneralPen;
        struct Slider {
            BaseWidget **Slot;
            const char *Key, *Hint;
            float *Value;
            float Min, Max, Scale;
            int Code;
        };
        // Deliberately not static, unlike the tables around it: MeasureScale is read at each
        // build, and a static table would keep its first value. Scale turns the stored value into
        // the shown one: the rotation limit 6.2831855 times 57.295776 gives 360 degrees.
        const Slider Sliders[] = {
            {&PI::DepthSlider, "PEN_DEPTH", "PEN_DEPTH_HINT", &GP::DeepDegree, 0, 1, 1, 14},
            {&PI::RadiusSlider, "PEN_RADIUS", "PEN_RADIUS_HINT", &GP::PenRadius, 0, 50, GP::MeasureScale, 15},
            {&PI::AngleSlider, "PEN_ROTSN", "PEN_ROTSN_HINT", &GP::PenRotation, 0, 6.2831855f, 57.295776f, 16},
            {&PI::SmoothSlider, "SMOOTH_DEG", "SMOOTH_DEG_HINT", &GP::SmoothDegree, 0, 1, 1, 17},
            {&PI::OpacitySlider, "PEN_MASK", "PEN_MASK_HINT", &GP::ColorOpacity, 0, 2, 1, 18},
            {&PI::SpecularSlider, "PEN_SPEC", "PEN_SPEC_HINT", &GP::SpecularDegree, 0, 1, 1, 19},
            {&PI::SpecOpcSlider, "PEN_SPEC_OPC", "PEN_SPEC_OPC", &GP::SpecularOpacity, 0, 1, 1, 20},
        };
        for (const Slider &s : Sliders) {
            *s.Slot = cMenu_Services::CreateSeparateSlider(s.Key, s.Value, s.Min, s.Max, s.Scale);
            // The slot's address is registered, not the widget's, so that the slot itself can be
            // kept up to date; a slider that wasn't created has nothing to register.
            if (*s.Slot != nullptr) {
                BaseWidget::AddImportantWidget(s.Slot);
            }
        }
        for (const Slider &s : Sliders) {
            Line(p, s.Key, s.Hint, &PI::ShowSomeMenu, s.Code);
        }
        // Permanent windows are listed for all tools, so they can be opened while another tool is
        // active. Null entries in the list are skipped.
        for (int i = 0; i < BasicTool::Tools.Count(); i++) {
            if (BasicTool::Tools[i] != nullptr) {
                BasicTool::Tools[i]->CreateToolSpecificPermanentWindow(p, "Popups");
            }
        }
    }
    if (TextMenu *s = Sub(m, TextManager::GetText("Sliders"))) {
        Tool->CreateToolSpecificWindows(m, "Sliders");
        // Pairs in a fixed order: an even index decreases and the next odd one increases the same
        // parameter, so 4 and 5 are the radius. VarParam receives only the index, so the order is
        // part of its contract.
        static const char *const Params[] = {"DEC_OPACITY",      "INC_OPACITY",      "DEC_ANGLE",     "INC_ANGLE",
                                             "DEC_RADIUS",       "INC_RADIUS",       "DEC_DEGREE",    "INC_DEGREE",
                                             "DEC_SM_DEGREE",    "INC_SM_DEGREE",    "DEC_SPEC_OPACITY",
                                             "INC_SPEC_OPACITY", "DEC_SPEC_DEGREE",  "INC_SPEC_DEGREE"};
        for (int i = 0; i < 14; i++) {
            TextWidget *l = s->AddLine(Params[i], Params[i], nullptr);
            // Bound in a second step because the callback needs the line's own pointer as an
            // argument, which doesn't exist until AddLine has returned. A null line is dropped by
            // On.
            On(l, &RunVarParam, intptr_t(l), i);
        }
        Line(s, "SWAP_COLORS", "SWAP_COLORS", &PI::SwapColors);
        for (int i = 0; i < BasicTool::Tools.Count(); i++) {
            if (BasicTool::Tools[i] != nullptr) {
                BasicTool::Tools[i]->CreateToolSpecificPermanentWindow(s, "Sliders");
            }
        }
    }
    Tool->CreateToolSpecificWindows(m, "Windows");
    static const char *const Layouts[][2] = {
        {"ResetThisPageToDefault", "ResetThisPageToDefault_HINT"}, {"ResetAllPagesToDefault", "ResetAllPagesToDefault_HINT"},
        {"StoreThisPageLayout", "StoreThisPageLayout_HINT"},       {"RestoreThisPageLayout", "RestoreThisPageLayout_HINT"},
        {"StoreAllPagesLayout", "StoreAllPagesLayout_HINT"},       {"RestoreAllPagesLayout", "RestoreallPagesLayout_HINT"},
    };
    // The row number is the command: 0 and 1 reset, 2 and 3 store and restore this page, 4 and 5
    // do so for all pages.
    for (int c = 0; c < 6; c++) {
        Line(m, Layouts[c][0], Layouts[c][1], &RunWindowCmd, c);
    }
    for (int i = 0; i < BasicTool::Tools.Count(); i++) {
        if (BasicTool::Tools[i] != nullptr) {
            BasicTool::Tools[i]->CreateToolSpecificPermanentWindow(m, "Windows");
        }
    }
}

// The "FlipPtexQuads" switch and the five Ptex lines of the Import or Export submenu.
void PtexBlock(TextMenu *m, const char *const Keys[5], bool (PenInterface::*const Fns[5])()) {
    m->AddSeparator();
    Check(m, "FlipPtexQuads", "FlipPtexQuads_HINT", &AppOptions::FlipPtexQuads);
    for (int i = 0; i < 5; i++) {
        const std::string Hint = std::string(Keys[i]) + "_HINT";
        Line(m, Keys[i], Hint.c_str(), Fns[i]);
    }
}

void FillTextures(TextMenu *m) {
    // Both are asked once, so the Import and Export submenus offer matching sets of lines for the
    // scene.
    const bool DP = PI::DetectDP(), Ptex = PtexLines();
    if (TextMenu *i = Sub(m, "Import", "TEXMENU_IMPORT")) {
        Line(i, "LOADTEX", "LOADTEX_HINT", &PI::LoadTexture);
        Line(i, "IMPORT_LAYERS_FROM_FILE", "IMPORT_LAYERS_FROM_FILE_HINT", &PI::LoadLayers);
        i->AddSeparator();
        Line(i, "LOADSPEC", "LOADSPEC_HINT", &PI::LoadSpecular);
        Line(i, "IMPORT_SPEC_LAYERS_FROM_FILE", "IMPORT_SPEC_LAYERS_FROM_FILE_HINT", &PI::LoadLayersSpec);
        i->AddSeparator();
        Line(i, "LOADLOPOLYTANG", "LOADLOPOLYTANG_HINT", &PI::LoadLoPolyTang);
        i->AddSeparator();
        Line(i, "LOAD_LAYER_DISP", "LOAD_LAYER_DISP_HINT", &PI::LoadLayerDispMap);
        // Left out for DP scenes, as are the vector displacement, first-layer and mid-poly lines
        // of the Export submenu and the UV lines further down.
        if (!DP) {
            Line(i, "LOAD_LAYER_VDISP", "LOAD_LAYER_VDISP_HINT", &PI::LoadLayerVDispMap, 0);
        }
        Line(i, "IMPORT_DEPTH_LAYERS_FROM_FILE", "IMPORT_DEPTH_LAYERS_FROM_FILE_HINT", &PI::LoadLayersExr);
        i->AddSeparator();
        Line(i, "IMPORT_ALL_LAYERS_FROM_FILES", "IMPORT_ALL_LAYERS_FROM_FILES_HINT", &PI::LoadLayersExrPsd);
        if (Ptex) {
            static const char *const Keys[5] = {"IMPORT_PTEX_COLOR", "IMPORT_PTEX_SPECULAR", "IMPORT_PTEX_DISP",
                                                "IMPORT_PTEX_VDISP", "IMPORT_PTEX_ABSPOS"};
            static bool (PenInterface::*const Fns[5])() = {&PI::LoadPtexColor, &PI::LoadPtexSpecular,
                                                           &PI::LoadPtexDisp, &PI::LoadPtexVDisp,
                                                           &PI::LoadPtexAbsPos};
            PtexBlock(i, Keys, Fns);
        }
    }
    if (TextMenu *e = Sub(m, "Export", "TEXMENU_EXPORT")) {
        Line(e, "SAVETEX", "SAVETEX_HINT", &PI::SaveTex);
        Line(e, "EXPORT_LAYERS_TO_FILE", "EXPORT_LAYERS_TO_FILE_HINT", &PI::SaveAllLayers);
        e->AddSeparator();
        Line(e, "SAVESPECL", "SAVESPECL_HINT", &PI::SaveSpecl);
        Line(e, "EXPORT_SPEC_LAYERS_TO_FILE", "EXPORT_SPEC_LAYERS_TO_FILE_HINT", &PI::SaveAllLayersSpec);
        e->AddSeparator();
        Line(e, "SAVENM", "SAVENM_HINT", &PI::SaveNmap);
        Line(e, "SAVELOPOLYTANG", "SAVELOPOLYTANG_HINT", &PI::SaveLoPolyTang);
        if (!DP) {
            Line(e, "SAVELOPOLYTANGLAYER0", "SAVELOPOLYTANGLAYER0_HINT", &PI::SaveLoPolyTangLayer0);
            Line(e, "SAVEMIDPOLYTANG", "SAVEMIDPOLYTANG_HINT", &PI::SaveMidPolyTang);
        }
        e->AddSeparator();
        Line(e, "SAVE_LAYER_DISP", "SAVE_LAYER_DISP_HINT", &PI::SaveCurLayerDispMap);
        Line(e, "SAVE_LAYERS_DISP", "SAVE_LAYERS_DISP_HINT", &PI::SaveLayersDispMap);
        Line(e, "EXPORT_DEPTH_LAYERS_TO_FILE", "EXPORT_DEPTH_LAYERS_TO_FILE_HINT", &PI::SaveAllLayersExr);
        if (!DP) {
            Line(e, "SAVE_LAYERS_VDISP", "SAVE_LAYERS_VDISP_HINT", &PI::SaveLayersVDispMap, 0);
        }
        e->AddSeparator();
        Line(e, "EXPORT_ALL_LAYERS_TO_FILES", "EXPORT_ALL_LAYERS_TO_FILES_HINT", &PI::SaveAllLayersExrPsd);
        if (Ptex) {
            static const char *const Keys[5] = {"EXPORT_PTEX_COLOR_TO_FILE", "EXPORT_PTEX_SPECULAR_TO_FILE",
                                                "EXPORT_PTEX_DISP_TO_FILE", "EXPORT_PTEX_VDISP_TO_FILE",
                                                "EXPORT_PTEX_ABSPOS_TO_FILE"};
            static bool (PenInterface::*const Fns[5])() = {&PI::SavePtexColor, &PI::SavePtexSpecular,
                                                           &PI::SavePtexDisp, &PI::SavePtexVDisp,
                                                           &PI::SavePtexAbsPos};
            PtexBlock(e, Keys, Fns);
        }
    }
    if (!DP) {
        Check(m, "UV_SOURCE", "UV_SOURCE_HINT", &PolyMesh::UseOriginalUVforExport);
    }
    m->AddSeparator();
    // These four share radio group 1 and write through the references at the top into the pen
    // input's own variables.
    Check(m, "SAVESPECINNM", "SAVESPECINNM_HINT", &PI::SaveSpecInNM, 1);
    Check(m, "SAVEDISPINNM", "SAVEDISPINNM_HINT", &PI::SaveDispInNM, 1);
    Check(m, "DontUseAlphaInNM", "DontUseAlphaInNM_HINT", &PI::DontUseAnphaInNM, 1);
    Check(m, "DontUseAnphaAtAll", "DontUseAnphaAtAll_HINT", &PI::DontUseAnphaAtAll, 1);
    m->AddSeparator();
    if (TextMenu *a = Sub(m, "Adjust", "TEXMENU_ADJUST")) {
        Line(a, "COLOR2SPECULAR", "COLOR2SPECULAR_HINT", &PI::CopyColorToSpecular, -1);
        Line(a, "INVERTCOLOR", "INVERTCOLOR_HINT", &PI::InvertColor, -1);
        Line(a, "INVERTSPECULAR", "INVERTSPECULAR_HINT", &PI::InvertSpecular, -1);
        a->AddSeparator();
        // The draw callback is asked at each draw, so the line follows the current layer without
        // the menu being rebuilt.
        OnDraw(Line(a, "SETZEROHEIGHT", "SETZEROHEIGHT_HINT", &PI::SetZeroHeight, -1), &PI::ControlItemActivity, 0);
        Line(a, "SETZEROCOLOR", "SETZEROCOLOR_HINT", &PI::SetZeroColor, -1);
        Line(a, "SETZEROSPECULAR", "SETZEROSPECULAR_HINT", &PI::SetZeroSpecular, -1);
        a->AddSeparator();
        // Commands that tools declare for category 3 are added to this submenu; those of category
        // 2 go to the end of the menu itself.
        PI::AddToolsToMenu(3, a);
    }
    Line(m, "IMPORTUV", "IMPORTUV_HINT", &RunOpenUV);
    Line(m, "EXPORTUV", "EXPORTUV_HINT", &PI::SaveUV);
    Line(m, "SAVE_SL_PAINTMAP", "SAVE_SL_PAINTMAP_HINT", &PI::ExportPaintMap);
    m->AddSeparator();
    Line(m, "VIEWEDIT_TEXTURES", "VIEWEDIT_TEXTURES_HINT", &PI::SelectViewType, 0);
    if (!DP) {
        Line(m, "UVSET_MANAGER", "UVSET_MANAGER_HINT", &PI::ShowSomeMenu, 23);
    }
    m->AddSeparator();
    PI::AddToolsToMenu(2, m);
}

void FillSymm(TextMenu *m) {
    // Kept for the Window menu's line that opens it as a window; cleared when the bar goes.
    PI::SymmMenu = m->Frame;
    BaseWidget::AddImportantWidget(&PI::SymmMenu);
    // The argument is the choice itself: 0 for none, 1 to 3 for the axes X, Y and Z. The reset
    // line below goes through the same command with 4.
    Line(m, "SYMMETRY_NONE", "PEN_SYMM_NONE", &RunSelectSymmetry, 0);
    Line(m, "SYMMETRY_X", "PEN_SYMM_X", &RunSelectSymmetry, 1);
    Line(m, "SYMMETRY_Y", "PEN_SYMM_Y", &RunSelectSymmetry, 2);
    Line(m, "SYMMETRY_Z", "PEN_SYMM_Z", &RunSelectSymmetry, 3);
    m->AddSeparator();
    Line(m, "SYMMETRY_RESET", "PEN_SYMM_RESET", &RunSelectSymmetry, 4);
    Check(m, "SHOW_SYMM_PLANE", "SHOW_SYMM_PLANE", &ShowSymmtryPlane);
    Check(m, "LockSymmetryPlane", "LockSymmetryPlane_PLANE", &AppOptions::LockSymmetry);
}

void FillLayers(TextMenu *m) {
    Key(Line(m, "SHOW_LAYERS_LIST", "SHOW_LAYERS_LIST_HINT", &PI::ShowSomeMenu, 2), 76);
    Line(m, "SHOW_LAYER_BLENDING_LIST", "SHOW_LAYER_BLENDING_LIST_HINT", &PI::ShowSomeMenu, 24);
    m->AddSeparator();
    Key(Line(m, "ADD_NEW_LAYER", "ADD_NEW_LAYER_HINT", &PI::SelectCurrentLayer, -65536), 78, true, true);
    Line(m, "ADD_LAYER_WITH_NM", "ADD_LAYER_WITH_NM_HINT", &PI::LoadLoPolyTang);
    // The line is kept in l because it needs two more bindings, a draw callback and a hotkey; l is
    // then reused for the next such line, so each set must be finished before the reassignment.
    TextWidget *l = Line(m, "DUPLICATE_LAYER", "DUPLICATE_LAYER", &PI::DuplicateLayer, -1);
    OnDraw(l, &PI::ControlItemActivity, 0);
    Key(l, 68, true, true);
    l = Line(m, "DELETE_LAYER", "DELETE_LAYER_HINT", &PI::DeleteLayer, -1);
    OnDraw(l, &PI::ControlItemActivity, 0);
    Key(l, 46, true, true);
    m->AddSeparator();
    Key(Line(m, "MERGE_VISIBLE", "MERGE_VISIBLE_HINT", &PI::MergeVisible), 69, true, true);
    l = Line(m, "MERGE_DOWN", "MERGE_DOWN_HINT", &PI::MergeDown, -1);
    // Merging down passes 1 to ControlItemActivity where merging up passes 0, so the two lines are
    // not enabled under the same condition.
    OnDraw(l, &PI::ControlItemActivity, 1);
    Key(l, 69, false, true);
    OnDraw(Line(m, "MERGE_UP", "MERGE_UP_HINT", &PI::MergeUp, -1), &PI::ControlItemActivity, 0);
    m->AddSeparator();
    Line(m, "Copy_channels", "Copy_channels_HINT", &CopyChannelsDialog);
    OnDraw(Line(m, TextManager::GetText("ApplyBlending"), "ApplyBlending_HINT", &PI::ApplyBlending, -1),
           &PI::ControlItemActivity, -2);
    // The mask line has a draw callback of its own, ControlLMask, in place of the one its
    // neighbours use.
    OnDraw(Line(m, "APPLY_LMASK", "APPLY_LMASK_HINT", &PI::ApplyLMask, -1), &PI::ControlLMask, -1);
    Key(Line(m, "DEL_UNFROZEN_PARTS", "DEL_UNFROZEN_PARTS_HINT", &PI::DeleteLayerContence, -1), 46);
    Key(Line(m, "FILLLAYER", "FILLLAYER_HINT", &PI::FillByColor, -1), 45);
    Key(Line(m, "FILLLAYERTR", "FILLLAYERTRR_HINT", &PI::FillByColorNonTransparent, -1), 45, false, true);
    Line(m, "Clamp_layer_depth", "Clamp_layer_depth_HINT", &ClampDepthDialog);
    m->AddSeparator();
    if (TextMenu *s = Sub(m, "SYMM_OP")) {
        static const char *const Keys[][2] = {{"DUPLICATE_WITH_FLIP", "DUPLICATE_WITH_FLIP_HINT"},
                                              {"FLIP_LAYER", "FLIP_LAYER_HINT"},
                                              {"COPY_BLUE_TO_RED", "COPY_BLUE_TO_RED_HINT"},
                                              {"COPY_RED_TO_BLUE", "COPY_RED_TO_BLUE_HINT"}};
        for (int Op = 0; Op < 4; Op++) {
            // All four operations share one command, with the row as the operation: 0 duplicates
            // with a flip, 1 flips, 2 copies blue to red and 3 red to blue. The layer argument is
            // -1 for each.
            OnDraw(Line(s, Keys[Op][0], Keys[Op][1], &RunOperateSymm, -1, Op), &PI::ControlItemActivity, 0);
        }
    }
    m->AddSeparator();
    if (TextMenu *i = Sub(m, "Import")) {
        Line(i, "IMPORT_LAYERS_FROM_FILE", "IMPORT_LAYERS_FROM_FILE_HINT", &PI::LoadLayers);
        Line(i, "IMPORT_SPECULAR_FROM_FILE", "IMPORT_SPECULAR_FROM_FILE_HINT", &PI::LoadSpecular);
        OnDraw(Line(i, "IMPORT_DEPTH_FROM_FILE", "IMPORT_DEPTH_FROM_FILE_HINT", &PI::LoadLayerDispMap),
               &PI::ControlItemActivity, 0);
    }
    if (TextMenu *e = Sub(m, "Export")) {
        Line(e, "EXPORT_IMAGE_TO_FILE", "EXPORT_IMAGE_TO_FILE_HINT", &PI::SaveLayer);
        Line(e, "EXPORT_LAYERS_TO_FILE", "EXPORT_LAYERS_TO_FILE_HINT", &PI::SaveAllLayers);
        Line(e, "EXPORT_SPECULAR_TO_FILE", "EXPORT_SPECULAR_TO_FILE_HINT", &PI::SaveSpecl);
        OnDraw(Line(e, "EXPORT_DEPTH_TO_FILE", "EXPORT_DEPTH_TO_FILE_HINT", &PI::SaveCurLayerDispMap),
               &PI::ControlItemActivity, 0);
    }
}

void FillFreeze(TextMenu *m) {
    // The freeze and hide menus use the same switching command with different numbers: 0 here and
    // 1 in FillHide.
    Line(m, "SWITCH_FREEZE_TOOL", "SWITCH_FREEZE_TOOL_HINT", &RunSwitchTool, 0);
    Key(Line(m, "TOGGLE_FREEZE_PATTERN", "TOGGLE_FREEZE_PATTERN_HINT", &RunToggleFreezeVievType), 70, false, false,
        true);
    PI::AddToolsToMenu(4, m);
}

void FillHide(TextMenu *m) {
    Line(m, "SWITCH_HIDE_TOOL", "SWITCH_HIDE_TOOL_HINT", &RunSwitchTool, 1);
    PI::AddToolsToMenu(5, m);
}

// Fixes the argument to 0 for the YouTube line; its twin below passes 1 for the Vimeo line, so one
// member serves both services.
void UploadTurnableYouTube0() { Pi()->UploadTurnableYouTube(0); }
void UploadTurnableYouTube1() { Pi()->UploadTurnableYouTube(1); }

void FillHelp(TextMenu *m) {
    // The active tool's help entries come first; those of all tools are added at the end of the
    // menu.
    BasicTool::ActiveTool()->CreateToolSpecificWindows(m, "Help");
    // ShowHelp's argument selects the target: 0 the manual, 1 the community page, 2 the update
    // page and 3 the About box. Values from 256 up belong to FillExtra.
    Line(m, "READ_MANUAL", nullptr, &PI::ShowHelp, 0);
    Key(Line(m, "UPLOAD_SCREENSHOT", nullptr, &UploadScreenshot), 83, true, false, true);
    Key(Line(m, "UPLOAD_TURNABLE", nullptr, &PI::UploadTurnable), 84, true, false, true);
    Key(Line(m, "Upload_turnabe_to_YouTube", nullptr, &UploadTurnableYouTube0), 84, true, true);
    Key(Line(m, "Upload_turnabe_to_Vimeo", nullptr, &UploadTurnableYouTube1), 86, true, true);
    Line(m, "Reender_turnable_screenshots", nullptr, &PI::RenderTurnableScr);
    Line(m, "MigrationMaster", "MigrationMaster_HINT", &PI::MigrationMaster);
    m->AddSeparator();
    const int Langs = GetAmountOfLanguages();
    // Without languages the submenu is left out. Otherwise the line's number is the language's
    // index, so SelLang depends on the order of GetLanguageName.
    if (Langs > 0) {
        if (TextMenu *s = Sub(m, "Language")) {
            for (int i = 0; i < Langs; i++) {
                Line(s, GetLanguageName(i), nullptr, &PI::SelLang, i);
            }
        }
    }
    Line(m, "COMMUNITY", nullptr, &PI::ShowHelp, 1);
    m->AddSeparator();
    Line(m, "CHECK_UPDATES", nullptr, &PI::ShowHelp, 2);
    Line(m, "ABOUT", nullptr, &PI::ShowHelp, 3);
    for (int i = 0; i < BasicTool::Tools.Count(); i++) {
        if (BasicTool::Tools[i] != nullptr) {
            BasicTool::Tools[i]->CreateToolSpecificPermanentWindow(m, "Help");
        }
    }
}

// The number of lines isn't stored anywhere: entries are read from 0 upwards until one has no
// text, so a gap in the numbering ends the menu there.
void FillExtra(TextMenu *m) {
    for (int i = 0;; i++) {
        char Key[32];
        std::snprintf(Key, sizeof Key, "@ADG_ITEM%d", i);
        const char *Text = TextManager::GetText(Key);
        // A text that still starts with @ is the key itself, handed back because the language file
        // has no such entry. An entry whose real text began with @ would end the menu as well.
        if (Text[0] == '@') {
            break;
        }
        // The shown text is the translation itself, never looked up again.
        const std::string Shown = std::string("#") + Text;
        // The offset 256 keeps these entries apart from the built-in help types: entry 2 sends
        // 258, and ShowHelp subtracts 256 to find address number 2.
        Line(m, Shown.c_str(), nullptr, &PI::ShowHelp, 256 + i);
    }
}

// Esc closes the bar's open drop-down with its submenus, unless it is held open as a window.
bool CloseOnEscape(intptr_t MenuArg) {
    TextMenu *m = reinterpret_cast<TextMenu *>(MenuArg);
    // All conditions have to hold before anything changes, so Esc passes by with false when
    // another key was pressed or this menu isn't open. The frame is tested for null before its
    // flags are read.
    if (Widgets::lastKey != 27 || m == nullptr || m->Frame == nullptr || !m->Frame->IsVisible() ||
        (m->Frame->Flags2 & WidgetPinned) != 0) {
        return false;
    }
    m->Frame->Flags &= ~uint32_t(WidgetVisible);
    // Clearing the flag together with the frame keeps the two in step; if it stayed set, the bar
    // would still count as having an open menu.
    TextMenu::TopMenuActive = false;
    return true;
}

// The key does double duty as the header's text and as the name under which the contents are
// looked up. Without a panel there is no menu and nothing is filled.
void Build(const char *Key, const char *Name, const char *Hint) {
    if (TextMenu *m = PI::AddTopMenuHeader(Key, Name, Hint)) {
        m->AddCallback(WM_KeyDown, new wpcallback<PenInterface>(Pi(), &CloseOnEscape, intptr_t(m)), false);
        // The contents are requested through the service and not by a direct call, after Esc has
        // been bound, so the binding exists whatever the filler adds.
        cInterface_Services::FillTopMenu(Key, m);
    }
}

} // namespace

// Matches the key exactly, including case: "Textures" is found and "TEXTURES" is not. An unknown
// key leaves the menu empty without a message.
void PenInterface::FillTopMenu(const char *Key, TextMenu *Menu) {
    if (Key == nullptr || Menu == nullptr) {
        return;
    }
    static const struct {
        const char *Key;
        void (*Fill)(TextMenu *);
    } Menus[] = {{"FILE", FillFile},        {"COMMANDS", FillEdit}, {"VIEW", FillView},     {"Textures", FillTextures},
                 {"SYMMETRY", FillSymm},    {"LAYERS", FillLayers}, {"Freeze", FillFreeze}, {"Hide", FillHide},
                 {"Windows", FillWindow},   {"Help", FillHelp},     {"@ADV_MENU1", FillExtra}};
    for (const auto &m : Menus) {
        if (std::strcmp(m.Key, Key) == 0) {
            m.Fill(Menu);
            return;
        }
    }
}

void PenInterface::CreateFileMenu() { Build("FILE", "FILEMENU", nullptr); }
void PenInterface::CreateEditMenu() { Build("COMMANDS", "COMMANDSMENU", nullptr); }
void PenInterface::CreateViewMenu() { Build("VIEW", "VIEWMENU", nullptr); }
void PenInterface::CreateTexturesMenu() { Build("Textures", "TEXMENU", nullptr); }
void PenInterface::CreateSymmMenu() { Build("SYMMETRY", "SYMMETRYMENU", "PEN_SYMMETRY_HINT"); }
void PenInterface::CreateLayerMenu() { Build("LAYERS", "LAYERSMENU", "SHOW_LAYERS"); }
void PenInterface::CreateFreezeMenu() { Build("Freeze", "FREEZEMENU", nullptr); }
void PenInterface::CreateHideMenu() { Build("Hide", "HIDEMENU", nullptr); }
void PenInterface::CreateWindowMenu() { Build("Windows", "Windows", nullptr); }
void PenInterface::CreateHelpMenu() { Build("Help", "HELPMENU", nullptr); }

void PenInterface::CreateExtraMenu() {
    // An untranslated title means that the language file defines no extra menu, so no header is
    // added. Build then uses the same key for the title and for finding FillExtra in the table.
    if (TextManager::GetText("@ADV_MENU1")[0] == '@') {
        return;
    }
    Build("@ADV_MENU1", nullptr, nullptr);
}

// ---- the Help menu's commands

bool IsWebAddress(const char *Address) {
    return Address != nullptr && (strncasecmp(Address, "http://", 7) == 0 || strncasecmp(Address, "https://", 8) == 0);
}

std::string UpdateQuery() {
    std::string Version = FEX_VersionString;
    // Drops the renderer marker, so that builds differing only in that send the same version. The
    // inner loop removes repeated markers too. The brackets are part of each marker, so "(GL)"
    // doesn't match inside "(GL64)" and the order of the list doesn't matter.
    for (const char *Marker : {"(DX64)", "(DX)", "(GL64)", "(GL)", "(CUDA)"}) {
        for (size_t At; (At = Version.find(Marker)) != std::string::npos;) {
            Version.erase(At, std::strlen(Marker));
        }
    }
    return "ver=" + Version + ";os=OSX";
}

std::string UpdateAddress() {
    const char *Page = AppOptions::UpdatePage.cpchar();
    // An empty result means that no update page is configured; ShowHelp then returns without
    // opening anything.
    if (Page == nullptr || Page[0] == 0) {
        return std::string();
    }
    const std::string Base = Page;
    // The query starts with a question mark unless the page already has one, in which case it is
    // joined with a semicolon: a page ending in "?id=5" becomes "?id=5;ver=" and so on.
    return Base + (Base.find('?') == std::string::npos ? "?" : ";") + UpdateQuery();
}

std::string AboutText() {
    std::string Text = "{img Textures\\PLM.dds}\n{AC}";
    Text += FEX_VersionString;
    Text += "\nMade by the Pelmora developers.\n{AL}\n\n";
    const char *Authors = TextManager::GetText("AUTHORS");
    // Comparing 8 characters includes the terminator, so only the bare key, returned when there is
    // no translation, is left out. A translation that begins with "AUTHORS:" differs at the eighth
    // character and is shown.
    if (std::strncmp(Authors, "AUTHORS", 8) != 0) {
        Text += Authors;
        Text += "\n  \n";
    }
    Text += TextManager::GetText("ABOUT_TEXT");
    return Text;
}

// Each step of n multiplies the faces by four: 2500 faces with n = 1 give 40000, shown as "(40k
// poly)". The product is made in 64 bits before the division; dividing first would lose the
// remainder. Fewer than a thousand polygons show as 0k.
std::string HiPolyText(const char *Text, long long Faces, int n) {
    const long long Count = Faces * (n <= 0 ? 4LL : n == 1 ? 16LL : 64LL) / 1000;
    return std::string(Text) + "(" + std::to_string(Count) + "k poly)";
}

// Each type either sets an address or returns by itself. Types without a case, such as 4 to 255,
// leave the address empty and do nothing. The answer is true on every path, so it doesn't tell
// whether something was opened.
bool PenInterface::ShowHelp(int Type) {
    std::string Address;
    bool Web = true;
    if (Type == 0) {
        Address = comms::cIO::EnsureAbsolutePath("pelmora-manual.pdf").ToCharPtr();
        // The manual is a local file with a path built here, so it skips the test for a web
        // address, which it would fail.
        Web = false;
    } else if (Type == 1) {
        Address = TextManager::GetText("FORUM_URL");
    } else if (Type == 2) {
        Address = UpdateAddress();
    } else if (Type == 3) {
        const std::string Text = AboutText();
        HelpHooks::ShowBox(Text.c_str(), TextManager::GetText("ABOUT"), StdButtons::Ok());
        return true;
    } else if (Type >= 256) {
        char Key[32];
        std::snprintf(Key, sizeof Key, "@ADV_URL%d", Type - 256);
        Address = TextManager::GetText(Key);
    }
    // Tested before the address check so that an empty address is passed over silently and doesn't
    // cause a warning.
    if (Address.empty()) {
        return true;
    }
    // Addresses of language files come with extension packages: only web pages are opened.
    if (Web && !IsWebAddress(Address.c_str())) {
        comms::CoreWarning("Help: \"%s\" is not an http or https address and was not opened", Address.c_str());
        return true;
    }
    ExecuteCommand("open", Address.c_str(), nullptr);
    return true;
}

// Draw callback of the dense export lines; it keeps the polygon count in their text in step with
// the mesh. It works on the line being drawn, so it has no line argument.
bool PenInterface::SetHPText(int n) {
    TextWidget *Line = dynamic_cast<TextWidget *>(BaseWidget::CurrentWidget);
    // A name that starts with $ carries the language key after that character. Lines named
    // otherwise are left alone, as there would be no key to rebuild the text from.
    if (Line == nullptr || Line->Name.cpchar()[0] != '$') {
        return false;
    }
    const std::string Text = HiPolyText(TextManager::GetText(Line->Name.cpchar() + 1), PMS.Faces.Count(), n);
    // The text is rebuilt at each draw but assigned and measured only when it differs, so the
    // width is recomputed just when the count or the language has changed.
    if (std::strcmp(Line->Text.cpchar(), Text.c_str()) != 0) {
        Line->Text.Assign(Text.c_str());
        Line->Width = float(GetTextWidth(Line->Text.cpchar()));
    }
    return false;
}
