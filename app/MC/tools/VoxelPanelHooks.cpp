// The voxel tool's options bar, class-editor window and option switches, installed into the
// voxel engine's hook table.
#include "app/MC/tools/VoxShellEntries.h"
#include "app/MC/voxel/VoxelServices.h"
#include "app/panels/ToolPanels.h"
#include "app/shell/PenInterface.h"
#include "app/ui/ComboBox.h"
#include "app/ui/SimpleSlider.h"

void VoxelPanels_InstallHooks() {
    using V = cVoxel_Services;
    using P = PenInterface;
    V::ToolsetChecker = P::AddToolsetChecker;
    V::ToolsetButton = P::AddToolsetButton;
    V::ToolsetText = P::AddToolsetText;
    V::ToolsetSlider11 = [](const char *Name, const char *Hint, int Width, float *Value, float Min, float Max) {
        P::AddToolsetSlider11(Name, Hint, Width, Value, Min, Max);
    };
    V::ToolsetComboBox = P::AddToolsetComboBox;
    V::ToolsetDelimiter = [] { P::AddToolsetDelimiter(); };
    V::ToolsetPenIcon = P::AddToolsetPenIcon;
    // The window's place is on the screen, not inside the root's strip.
    V::CreateClassEditorWindow = [](BaseClass *Object, const char *ID, Rct Rect, int MinW, int MaxW, int MinH,
                                    int MaxH, int BottomMargin) {
        return P::CreateClassEditorWindow(Object, ID, ID, Rect, true, MinW, MaxW, MinH, MaxH, true, false, 0,
                                          BottomMargin);
    };
    // The voxel tool lays its shader grid out in it on every resize.
    V::CreateShadersPanel = [] {
        return P::CreatePopUpWindow("Shaders", "Shaders", Rct{100, 100, 200, 300}, true, 40, 3000, 50, 3000, false,
                                    false, true);
    };
    V::MenuHeight = [] { return P::MenuHeight; };
}
