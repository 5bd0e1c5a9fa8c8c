// The commands of the top menus' lines that live in the subsystems above the shell (scene
// exchange, imports and exports, texture and layer commands, the tool panels' pen commands,
// the retopology and voxel tools' exports, the render tool's turntables, the small commands
// of the guides). Every line is built before its command lands: each PenInterface member of
// the command's name runs its entry here, whose default does nothing and answers false. The
// subsystems install their bodies at start-up; tests install recording ones. Main thread only.
#pragma once

#include "app/reflection/ClassArray.h"
#include "app/reflection/MemberTypes.h"

#include <cstdint>

class BaseWidget;

// The commands without arguments.
#define PELM_MENU_COMMANDS0(X)                                                                                         \
    X(SaveChangedVoxelFiles) X(SaveRetopoFiles) X(SaveChangedFiles) X(InstallExtPackage) X(CreateExtPackage)          \
    X(Autoretopo) X(ImportRawMesh) X(ImportSLMap) X(ImportForVoxelizing) X(ImportPositions) X(ExportScene)            \
    X(ExportObject) X(ExportDenseQuads) X(ExportPatternForMerge) X(ExportRawMesh) X(LoadTexture) X(LoadLayers)        \
    X(LoadSpecular) X(LoadLayersSpec) X(LoadLoPolyTang) X(LoadLayerDispMap) X(LoadLayersExr) X(LoadLayersExrPsd)      \
    X(LoadPtexColor) X(LoadPtexSpecular) X(LoadPtexDisp) X(LoadPtexVDisp) X(LoadPtexAbsPos) X(SaveTex)                \
    X(SaveAllLayers) X(SaveSpecl) X(SaveAllLayersSpec) X(SaveNmap) X(SaveLoPolyTang) X(SaveLoPolyTangLayer0)          \
    X(SaveMidPolyTang) X(SaveCurLayerDispMap) X(SaveLayersDispMap) X(SaveAllLayersExr) X(SaveAllLayersExrPsd)         \
    X(SavePtexColor) X(SavePtexSpecular) X(SavePtexDisp) X(SavePtexVDisp) X(SavePtexAbsPos) X(SaveUV)                 \
    X(ExportPaintMap) X(MergeVisible) X(SaveLayer) X(UploadTurnable) X(RenderTurnableScr) X(MigrationMaster)          \
    X(SwapColors) X(ChooseColor) X(ChoosePalette)

// The commands with one bound integer (-1: the current layer).
#define PELM_MENU_COMMANDS1(X)                                                                                         \
    X(SaveChangedVoxelFilesEx) X(SaveRetopoFilesEx) X(SaveChangedFilesEx) X(SaveLoPolyObj) X(SaveHiPolyMesh)           \
    X(LoadLayerVDispMap) X(SaveLayersVDispMap) X(CopyColorToSpecular) X(InvertColor) X(InvertSpecular)               \
    X(SetZeroHeight) X(SetZeroColor) X(SetZeroSpecular) X(ControlItemActivity) X(ControlLMask)                        \
    X(SelectCurrentLayer) X(DuplicateLayer) X(DeleteLayer) X(MergeDown) X(MergeUp) X(ApplyBlending) X(ApplyLMask)     \
    X(DeleteLayerContence) X(FillByColor) X(FillByColorNonTransparent) X(UploadTurnableYouTube)

// Commands whose PenInterface members are defined above the shell (the tool panels') or by the
// guides, or that are plain functions there: the lines bind forwarders to these entries.
// OperateSymm takes (layer, operation), VarParam (the line, the index), the rest one integer
// or none.
#define PELM_MENU_OTHERS(X)                                                                                         \
    X(SelectSymmetry) X(SwitchTool) X(OperateSymm) X(VarParam) X(ToggleFreezeVievType) X(SetupCustomGrid)

enum class MenuCommand : int {
#define PELM_MENU_ENUM(Name) Name,
    PELM_MENU_COMMANDS0(PELM_MENU_ENUM) PELM_MENU_COMMANDS1(PELM_MENU_ENUM) PELM_MENU_OTHERS(PELM_MENU_ENUM)
#undef PELM_MENU_ENUM
        Count
};

struct cMenu_Services {
    using Body = bool (*)(intptr_t a, intptr_t b);
    // The body of each command, by MenuCommand (null: none); the unused arguments are 0.
    static Body Commands[int(MenuCommand::Count)];
    // Runs the command's body; false when none is installed.
    static bool Run(MenuCommand Command, intptr_t a = 0, intptr_t b = 0);
    // The command's name ("LoadTexture"), "" for a value outside the list.
    static const char *Name(MenuCommand Command);

    // Whether the retopology tool holds retopology data. Default: false.
    static bool (*HasRetopoData)();
    // Fills Names with the display names of the exchange folder's application links, in list
    // order. Default: none.
    static void (*ListAppLinks)(ClassArray<_str> &Names);
    // A floating slider window of a pen value (label key, value, range, display scale), hidden
    // until shown. Default: none (null).
    static BaseWidget *(*CreateSeparateSlider)(const char *Name, float *Value, float Min, float Max, float Scale);

    // Puts every entry back to its default.
    static void ResetAll();
};
