// The top menus' commands that have landed, installed into the shell's menu table; the others
// keep the table's inert entries until their subsystems install them.
#include "app/MenuCommands.h"

#include "app/files/FileCommands.h"
#include "app/files/MapCommands.h"
#include "app/shell/MenuServices.h"
#include "app/shell/PenInterface.h"
#include "app/shell/SceneUnits.h"

namespace {

// Adapts a function without arguments to the shape of a table entry. F is a template argument, so
// each command gets its own plain function pointer. The true it returns only says that F was
// called, not that its work succeeded.
template <void (*F)()> bool Plain(intptr_t, intptr_t) {
    F();
    return true;
}
// The same for a command with one number: the first argument is narrowed to int, the second is
// ignored.
template <void (*F)(int)> bool Plain1(intptr_t a, intptr_t) {
    F(int(a));
    return true;
}

} // namespace

void MenuCommands_InstallHooks() {
    using MC = MenuCommand;
    // The enumerator's value is the index into Commands, with no range check, and a later Set for
    // the same command replaces the earlier one.
    auto Set = [](MC c, cMenu_Services::Body b) { cMenu_Services::Commands[int(c)] = b; };
// One name serves as both the enumerator and the global function, so both must be spelled alike:
// SaveTex becomes Set(MC::SaveTex, &Plain<::SaveTex>).
#define PELM_PLAIN(Name) Set(MC::Name, &Plain<::Name>);
    PELM_PLAIN(SaveTex)
    PELM_PLAIN(SaveCurLayerDispMap)
    PELM_PLAIN(SaveLayersDispMap)
    PELM_PLAIN(LoadLayerDispMap)
    PELM_PLAIN(SavePtexColor)
    PELM_PLAIN(SavePtexSpecular)
    PELM_PLAIN(SavePtexDisp)
    PELM_PLAIN(SavePtexAbsPos)
    PELM_PLAIN(SavePtexVDisp)
    PELM_PLAIN(LoadPtexColor)
    PELM_PLAIN(LoadPtexSpecular)
    PELM_PLAIN(LoadPtexDisp)
    PELM_PLAIN(LoadPtexAbsPos)
    PELM_PLAIN(LoadPtexVDisp)
    PELM_PLAIN(ExportPaintMap)
    PELM_PLAIN(LoadTexture)
    PELM_PLAIN(LoadSpecular)
    PELM_PLAIN(SaveSpecl)
    PELM_PLAIN(SaveNmap)
    PELM_PLAIN(SaveLoPolyTang)
    PELM_PLAIN(SaveLoPolyTangLayer0)
    PELM_PLAIN(SaveMidPolyTang)
    PELM_PLAIN(SaveLayer)
    PELM_PLAIN(SaveAllLayers)
    PELM_PLAIN(SaveAllLayersSpec)
    PELM_PLAIN(SaveAllLayersExr)
    PELM_PLAIN(SaveAllLayersExrPsd)
    PELM_PLAIN(LoadLayers)
    PELM_PLAIN(LoadLayersSpec)
    PELM_PLAIN(LoadLayersExr)
    PELM_PLAIN(LoadLayersExrPsd)
    PELM_PLAIN(LoadLoPolyTang)
    PELM_PLAIN(SaveUV)
    PELM_PLAIN(Autoretopo)
    PELM_PLAIN(ImportForVoxelizing)
#undef PELM_PLAIN
    Set(MC::SaveLayersVDispMap, &Plain1<::SaveLayersVDispMap>);
    Set(MC::LoadLayerVDispMap, &Plain1<::LoadLayerVDispMap>);
    Set(MC::SaveLoPolyObj, &Plain1<::SaveLoPolyObj>);
    Set(MC::SaveHiPolyMesh, &Plain1<::SaveHiPolyMesh>);
    // The tool panels' pen and symmetry commands.
    Set(MC::SelectSymmetry, [](intptr_t a, intptr_t) { return PenInterface::SelectSymmetry(int(a)); });
    // Unlike the Plain wrappers, the entries that forward to PenInterface pass its own answer back
    // to the menu.
    Set(MC::SwitchTool, [](intptr_t a, intptr_t) { return PenInterface::SwitchTool(int(a)); });
    Set(MC::OperateSymm, [](intptr_t a, intptr_t b) { return PenInterface::OperateSymm(int(a), int(b)); });
    // The first argument keeps its full intptr_t width here; only the second is narrowed.
    Set(MC::VarParam, [](intptr_t a, intptr_t b) { return PenInterface::VarParam(a, int(b)); });
    // The view freeze and the custom grid of the View menu.
    Set(MC::ToggleFreezeVievType, [](intptr_t, intptr_t) { return PenInterface::ToggleFreezeVievType(); });
    Set(MC::SetupCustomGrid, [](intptr_t, intptr_t) {
        SetupCustomGrid();
        return true;
    });
    // This is a pointer of its own beside the command array, assigned directly, so it needs no
    // adapter.
    cMenu_Services::CreateSeparateSlider = PenInterface::CreateSeparateSlider;
}
