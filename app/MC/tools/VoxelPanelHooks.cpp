// The voxel tool's options bar, class-editor window and option switches, installed into the
// voxel engine's hook table.
#include "app/MC/tools/SampleExtension.h"
#include "app/MC/tools/VoxShellEntries.h"
#include "app/MC/voxel/VoxelServices.h"
#include "app/options/AppOptions.h"
#include "app/panels/ToolPanels.h"
#include "app/shell/PenInterface.h"
#include "app/shell/QuickMenuServices.h"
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
    V::AutoShift = AutoShift;
    V::BringForward = [](BaseWidget *w) { cQuickMenu_Services::AutoShift2(w); };
    // The voxel tool lays its shader grid out in it on every resize.
    V::CreateShadersPanel = [] {
        return P::CreatePopUpWindow("Shaders", "Shaders", Rct{100, 100, 200, 300}, true, 40, 3000, 50, 3000, false,
                                    false, true);
    };
    V::MenuHeight = [] { return P::MenuHeight; };
    V::EdgeLoopFriendly = [] { return &AppOptions::EdgeLoopFriendlyQuadrangulation; };
    V::SetSharpVoxExtrude = [](bool Sharp) { AppOptions::SharpVoxExtrude = Sharp; };
    // The sample extension's bar: its check box and its list bound to the index it keeps.
    cSampleExt_Ops::AddToolsetChecker = [](bool *Flag, const char *Name, const char *Hint) {
        P::AddToolsetChecker(Flag, Name, Hint);
    };
    cSampleExt_Ops::AddToolsetDropList = [](const char *Hint, int Width, int32_t *Index, const char *const *Lines,
                                            int Count) {
        ComboBox *c = P::AddToolsetComboBox(Hint, Width);
        if (c == nullptr) {
            return;
        }
        for (int i = 0; i < Count; i++) {
            c->AddLine(Lines[i], "");
        }
        c->Value = Index;
        c->Selected = Index != nullptr && *Index >= 0 && *Index < Count ? *Index : 0;
    };
}
