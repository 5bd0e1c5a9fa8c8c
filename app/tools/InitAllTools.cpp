/*
 * Walks a table of named install steps whose functions start out null. Each subsystem must fill
 * its step before InitAllTools runs, since a step filled later is not called by that run and is
 * logged as installing nothing. The TIFF codec is registered ahead of the steps, and the tool
 * names are logged after them, when the registry is complete.
 */
#include "app/tools/InitAllTools.h"

#include "app/render/PlatformShims.h"
#include "app/tools/BasicTool.h"
#include "comms/platform/cLog.h"
#include "comms/image/tiff_io.h"

#include <cstring>
#include <string>

// Needs exactly ToolInstallStepCount entries: missing ones would have a null Name, which
// FindToolInstallStep would hand to strcmp.
ToolInstallStep ToolInstallSteps[ToolInstallStepCount] = {
    {"InstallAirbrushTool", nullptr},     {"InstallBakeTextureTool", nullptr}, {"InstallChangeColorTool", nullptr},
    {"InstallChangeHeightTool", nullptr}, {"InstallCloneTool", nullptr},       {"InstallCopyPaste", nullptr},
    {"InstallPictTool", nullptr},         {"InstallCurveTool", nullptr},       {"InstallCutFace", nullptr},
    {"InstallEraserTool", nullptr},       {"InstallFillTool", nullptr},        {"InstallFreezeTool", nullptr},
    {"InstallLayerOps", nullptr},         {"InstallMeasureTool", nullptr},     {"InstallOcclusionTool", nullptr},
    {"InstallResizeTool", nullptr},       {"InstallPickTool", nullptr},        {"InstallPlaneTool", nullptr},
    {"InstallSculptTool", nullptr},       {"InstallSmudgeTool", nullptr},      {"InstallStdPenTool", nullptr},
    {"InstallTextTool", nullptr},         {"InstallTopoSymmTool", nullptr},    {"InstallRectTransformTool", nullptr},
    {"InstallUV_map_Tool", nullptr},      {"InstallRetopoTool", nullptr},      {"InstallVoxSculptTool", nullptr},
    {"InstallRenderTool", nullptr},       {"InstallStillImageTool", nullptr},  {"InstallPtexSaver", nullptr},
};

int FindToolInstallStep(const char *Name) {
    // A null Name ends the loop at once and gives -1. The match is exact, including case.
    for (int i = 0; Name != nullptr && i < ToolInstallStepCount; i++) {
        if (std::strcmp(ToolInstallSteps[i].Name, Name) == 0) {
            return i;
        }
    }
    return -1;
}

namespace {

// The voxel tools come only with the voxel data file; its content is not read here.
bool VolumeDataPresent() {
    FILE *File = OpenFILE("Volume.dat", "rb");
    if (File == nullptr) {
        return false;
    }
    CloseFILE(File);
    return true;
}

} // namespace

void InitAllTools() {
    AddTiffCodec();
    // Found by name, so the table may be reordered. The name must match its entry: with -1 no
    // index would be equal and the voxel step would run without the data check.
    const int Voxel = FindToolInstallStep("InstallVoxSculptTool");
    for (int i = 0; i < ToolInstallStepCount; i++) {
        // The file is tried only when the loop reaches a filled voxel step.
        if (ToolInstallSteps[i].Install == nullptr || (i == Voxel && !VolumeDataPresent())) {
            continue;
        }
        ToolInstallSteps[i].Install();
    }
    // The start-up log says which tools the run has, in the registry's order, and which steps
    // still install nothing.
    std::string Names;
    for (int i = 0; i < BasicTool::Tools.Count(); i++) {
        if (BasicTool::Tools[i] != nullptr) {
            Names += (Names.empty() ? "" : ", ") + std::string(BasicTool::Tools[i]->Name.cpchar());
        }
    }
    comms::cLog::Message("Tools: %s", Names.c_str());
    for (const ToolInstallStep &s : ToolInstallSteps) {
        // A voxel step skipped for want of its data file is not listed, because its function is
        // set.
        if (s.Install == nullptr) {
            comms::cLog::Message("  no tool installed by %s", s.Name);
        }
    }
}
