// The program's tool installation: the TIFF codec, then thirty install steps in a fixed order,
// each filled by the subsystem that owns the tools before start-up calls InitAllTools. An
// unfilled step installs nothing. The registry orders the tools by priority, so the step
// order only decides among equal priorities.
//
// Main thread, once at start-up.
#pragma once

struct ToolInstallStep {
    // The install function's name, for the log and for tests.
    const char *Name;
    // Null until the owning subsystem fills it.
    void (*Install)();
};

constexpr int ToolInstallStepCount = 30;
// In order: InstallAirbrushTool, InstallBakeTextureTool, ... InstallPtexSaver.
extern ToolInstallStep ToolInstallSteps[ToolInstallStepCount];
// The index of the step named Name, -1 for none.
int FindToolInstallStep(const char *Name);

// Registers the TIFF codec and runs the filled steps in order; the voxel sculpt step
// ("InstallVoxSculptTool") only when "Volume.dat" opens for reading. Logs the registry's tool
// names ("Tools: a, b, ...") and each unfilled step ("  no tool installed by <step>").
void InitAllTools();
