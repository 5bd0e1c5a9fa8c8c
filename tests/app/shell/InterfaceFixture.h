// The shell's fixture with the real interface: the program starts with the interface data
// (shaders, languages, generated textures) in its home folder and builds the whole interface
// in its first frame; the builders of the layers above record what they are asked into Log
// ("TexPreview", "Thumbnails", "OnHotkeyDefinition <mode>", "DoComm <tool> <command>
// <category>", "thumbnail") and Menus ("menu:<header key>").
#pragma once

#include "app/tools/GeneralPen.h"
#include "app/ui/TextMenu.h"
#include "tests/app/shell/ShellRecorder.h"

#include <string>
#include <vector>

namespace shelltest {

extern std::vector<std::string> Menus;

// A header of the menu bar: a widget holding its TextMenu (the controls the tool panels append
// after the headers hold none).
inline bool HoldsMenu(const BaseWidget *h) {
    for (int i = 0; h != nullptr && i < h->SubWidgets.Count(); i++) {
        if (dynamic_cast<const TextMenu *>(h->SubWidgets[i]) != nullptr) {
            return true;
        }
    }
    return false;
}

class InterfaceApp : public ShellApp {
protected:
    void SetUp() override;
    void TearDown() override;
    // Prepare: the data put into the home folder before the program starts (the interface
    // data by default).
    bool Start(int Width = 640, int Height = 480, void (*Prepare)() = nullptr);
    // Start with the volume data file in the data folder, as the program with its voxel room;
    // the voxel tools it installs leave the registry with the test.
    bool StartWithVoxels(int Width, int Height);

private:
    std::vector<BasicTool *> VoxelTools;
    // The real interface's build sets the pen up (operations, presets, pen libraries) and reads
    // the options' pen colours: all of it process-wide, so it is put back for the next test.
    struct PenState {
        DynArray<ColorShader *> Shaders;
        comms::cVec4 Color, Color2;
        float Radius, Depth, Smooth, Focal, Falloff, Opacity, SpecOpacity, Specular;
        unsigned int EnableColor;
        int Shape, Strip, Pen, Pattern;
    } Kept;
};

} // namespace shelltest
