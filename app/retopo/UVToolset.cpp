// The UV tool's options bar, rebuilt by the tool panel builder whenever the toolset hash
// changes: the paint mesh's UV sets, the element kind and interaction checkers, the checker
// texture, the brush controls and the islands preview.
#include "app/options/AppOptions.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/retopo/UV_map_Tool.h"
#include "app/shell/PenInterface.h"
#include "app/ui/ComboBox.h"

#include <string>

namespace {

std::string Hint(const char *Key) { return std::string(Key) + "_HINT"; }

void Checker(bool *Flag, const char *Key) { PenInterface::AddToolsetChecker(Flag, Key, Hint(Key).c_str()); }

// A UV set's own name, never looked up as a language key.
std::string SetLine(const MRenderTarget *R) { return std::string("#") + (R != nullptr ? R->Name.cpchar() : ""); }

} // namespace

void UV_map_Tool::CreateToolset() {
    const int Sets = PMS.RenderTargets.Count();
    // 1. The current UV set; the lines below the separator are commands and choose no set.
    if (ComboBox *c = PenInterface::AddToolsetComboBox("UVSET_HINT", 100)) {
        for (int k = 0; k < Sets; k++) {
            c->AddLine(SetLine(PMS.RenderTargets[k]).c_str(), "");
        }
        c->SelectableCount = Sets;
        c->Value = &Mesh.CurUVSet;
        c->AddSeparator();
        void (UV_map_Tool::*const Commands[3])() = {&UV_map_Tool::add_new_uvset, &UV_map_Tool::delete_unused_uvsets,
                                                    &UV_map_Tool::rename_curr_uvset};
        const char *const Keys[3] = {"add_new_uvset", "delete_unused_uvsets", "rename_curr_uvset"};
        for (int k = 0; k < 3; k++) {
            if (BaseWidget *l = c->AddLine(Keys[k], Hint(Keys[k]).c_str())) {
                l->AddCallback(WM_LeftDown, new wpcallback<UV_map_Tool>(this, Commands[k]), false);
            }
        }
    }
    // 2. Moving the selected faces: the box keeps showing its hidden first line.
    if (ComboBox *c = PenInterface::AddToolsetComboBox("UVMOVE_HINT", 100)) {
        c->AddLine("[moveto]", "");
        c->Selected = 0;
        c->SelectableCount = 0;
        for (int k = 0; k < Sets; k++) {
            if (BaseWidget *l = c->AddLine(SetLine(PMS.RenderTargets[k]).c_str(), "")) {
                l->AddCallback(WM_LeftDown, new wpcallback<UV_map_Tool>(this, &UV_map_Tool::move_uv_faces, k), false);
            }
        }
    }
    // 3. The element kind and the interaction of the UV view.
    Checker(&uvVerts, "uvVerts");
    Checker(&uvEdges, "uvEdges");
    Checker(&uvFaces, "uvFaces");
    Checker(&uvBody, "uvBody");
    Checker(&uvBrush, "uvBrush");
    Checker(&uvTweak, "uvTweak");
    // 4.
    if (!uvBrush && !uvTweak) {
        PenInterface::AddToolsetDelimiter();
        Checker(&uvSelect, "uvSelect");
        Checker(&uvManipulate, "uvManipulate");
    }
    // 5. The UV view's checker texture.
    PenInterface::AddToolsetDelimiter();
    if (ComboBox *c = PenInterface::AddToolsetComboBox("UV_CHECKER_HINT", 100)) {
        for (const char *Line : {"NoChecker", "SimpleChecker", "ComplexChecker", "CustomTexture"}) {
            c->AddLine(Line, Hint(Line).c_str());
        }
        c->Value = &CheckerType;
        c->AddCallback(WN_ValueChanged, new wpcallback<UV_map_Tool>(this, &UV_map_Tool::ChangeChecker), false);
    }
    // 6. The brush's strength and relaxation.
    if (uvBrush) {
        PenInterface::AddToolsetDelimiter();
        PenInterface::AddToolsetPenControls(false, false);
        PenInterface::AddToolsetDeepControls(false);
        Checker(&PreserveEdges, "PreserveEdges");
    }
    // 7.
    PenInterface::AddToolsetDelimiter();
    Checker(&AppOptions::RealtimeUVPreview, "IslandsPreview");
}
