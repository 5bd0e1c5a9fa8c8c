// The retopology tool's options bar, rebuilt by the tool panel builder whenever the toolset
// hash changes. Checkers of one exclusive group clear each other when clicked.
#include "app/retopo/RetopoTool.h"

#include "app/options/AppOptions.h"
#include "app/shell/PenInterface.h"
#include "app/tools/GeneralPen.h"
#include "app/ui/BasicWidgets.h"
#include "app/ui/ComboBox.h"

#include <initializer_list>
#include <string>

namespace {

// Names the hint text by suffix: the key "AutoSnap" gives "AutoSnap_HINT".
std::string Hint(const char *Key) { return std::string(Key) + "_HINT"; }

// Group 0: in no exclusive group; -1: in none and without a hint.
BaseWidget *Checker(bool *Flag, const char *Key, int Group = 0) {
    // The temporary string behind c_str() dies at the end of this statement, so its pointer is
    // good for this call only.
    BaseWidget *w = PenInterface::AddToolsetChecker(Flag, Key, Group < 0 ? "" : Hint(Key).c_str());
    // The cast yields null for a null widget as well as for one of another type, so both pass
    // through untouched. Groups 0 and -1 leave RadioGroup as the widget was made.
    if (auto *t = dynamic_cast<TextWidget *>(w); t != nullptr && Group > 0) {
        t->RadioGroup = Group;
    }
    return w;
}

// A combo box over Value whose lines are the keys, each with its hint.
ComboBox *Combo(const char *HintKey, int Width, int *Value, std::initializer_list<const char *> Lines) {
    // HintKey is passed on as written, so callers give it with its "_HINT" ending, while the keys
    // in Lines get the ending added below.
    ComboBox *c = PenInterface::AddToolsetComboBox(HintKey, Width);
    // The caller receives this null too and must test it before adding a callback, as UVPart does.
    if (c == nullptr) {
        return nullptr;
    }
    for (const char *Line : Lines) {
        c->AddLine(Line, Hint(Line).c_str());
    }
    // The combo box holds the address, not a copy, so Value has to point to a member or a static
    // that outlives the widget.
    c->Value = Value;
    return c;
}

// Which is the index of the command in UVPart's Commands array: 0 adds, 1 deletes, anything else
// renames. The order there and the cases here must change together.
bool RunUVSetCommand(int Which) {
    UV_map_Tool *T = uvtool();
    switch (Which) {
    case 0: T->add_new_uvset(); break;
    case 1: T->delete_unused_uvsets(); break;
    default: T->rename_curr_uvset(); break;
    }
    return true;
}

// Target is the index the UV set had in Mesh.UVSets when the bar was built.
bool RunMoveFaces(int Target) {
    uvtool()->move_uv_faces(Target);
    return true;
}

// The UV-set combos, the element checkers and the checker texture choice of the UV modes.
void UVPart(RetopoTool &T) {
    ClusteredMesh &M = T.Mesh;
    // Building the bar can change the mesh: an empty set list gets one set named "Default", so the
    // combos below have at least one line to show.
    if (M.UVSets.Count() == 0) {
        auto *Set = new RetopoUVSet;
        Set->Name.Assign("Default");
        M.UVSets.Add(Set);
    }
    if (ComboBox *Sets = PenInterface::AddToolsetComboBox("UVSET_HINT", 100)) {
        for (int i = 0; i < M.UVSets.Count(); i++) {
            Sets->AddLine(M.UVSets[i] != nullptr ? M.UVSets[i]->Name.cpchar() : "", "");
        }
        Sets->SelectableCount = M.UVSets.Count();
        Sets->Value = &M.CurUVSet;
        Sets->AddSeparator();
        const char *const Commands[3] = {"add_new_uvset", "delete_unused_uvsets", "rename_curr_uvset"};
        for (int k = 0; k < 3; k++) {
            if (BaseWidget *l = Sets->AddLine(Commands[k], Hint(Commands[k]).c_str())) {
                l->AddCallback(WM_LeftDown, new wpcallback<UV_map_Tool>(&T, &RunUVSetCommand, k), false);
            }
        }
    }
    if (ComboBox *Move = PenInterface::AddToolsetComboBox("UVMOVE_HINT", 100)) {
        Move->AddLine("[moveto]", "");
        Move->Selected = 0;
        Move->SelectableCount = 1;
        for (int k = 0; k < M.UVSets.Count(); k++) {
            BaseWidget *l = Move->AddLine(M.UVSets[k] != nullptr ? M.UVSets[k]->Name.cpchar() : "", "");
            if (l != nullptr) {
                l->AddCallback(WM_LeftDown, new wpcallback<UV_map_Tool>(&T, &RunMoveFaces, k), false);
            }
        }
    }
    // The six element modes share group 123, which makes them exclude one another.
    Checker(&T.uvVerts, "uvVerts", 123);
    Checker(&T.uvEdges, "uvEdges", 123);
    Checker(&T.uvFaces, "uvFaces", 123);
    Checker(&T.uvBody, "uvBody", 123);
    Checker(&T.uvBrush, "uvBrush", 123);
    Checker(&T.uvTweak, "uvTweak", 123);
    // Selecting and manipulating are offered only while neither the brush nor the tweak mode is
    // on.
    if (!T.uvBrush && !T.uvTweak) {
        PenInterface::AddToolsetDelimiter();
        Checker(&T.uvSelect, "uvSelect");
        Checker(&T.uvManipulate, "uvManipulate");
    }
    PenInterface::AddToolsetDelimiter();
    if (ComboBox *c = Combo("UV_CHECKER_HINT", 100, &UV_map_Tool::CheckerType,
                            {"NoChecker", "SimpleChecker", "ComplexChecker", "CustomTexture"})) {
        // The combo writes the choice straight into the static CheckerType; the callback lets the
        // tool react to the new value.
        c->AddCallback(WN_ValueChanged, new wpcallback<UV_map_Tool>(&T, &UV_map_Tool::ChangeChecker), false);
    }
    if (T.uvBrush) {
        PenInterface::AddToolsetDelimiter();
        PenInterface::AddToolsetPenControls(false, false);
        PenInterface::AddToolsetDeepControls(true);
    }
}

} // namespace

void RetopoTool::CreateToolset() {
    const int Mode = UV_WorkMode;
    // Modes 0 to 2 are the UV modes and get UVPart; higher ones get the snapping controls instead.
    if (Mode > 2) {
        Checker(&AutoSnap, "AutoSnap");
        Combo("SnappingMethod_HINT", 120, &AppOptions::SnappingMethod,
              {"SnapToOuter", "SnapToNearestAlongNormal", "SnapToNearestVertex"});
    } else {
        UVPart(*this);
    }
    if (NeedRadiusControl()) {
        PenInterface::AddToolsetSlider("PEN_RADIUS", "PEN_RADIUS_HINT", 120, &GeneralPen::PenRadius, 0.0f, 50.0f);
    }
    // Scene units and pixels, not shares: shown as they are (display scale 1).
    PenInterface::AddToolsetSlider11("RetopoExtrusion", "RetopoExtrusion_HINT", 180, &RetopoExtrusion, 0.0f, 10.0f);
    PenInterface::AddToolsetSlider11("ViewBias", "ViewBias_HINT", 180, &ViewBias, 0.0f, 10.0f);
    switch (Mode) {
    case 4:
        PenInterface::AddToolsetDelimiter();
        PenInterface::AddToolsetText("EdgeExtrudeMethod", "EdgeExtrudeMethod_HINT");
        Combo("EdgeExtrudeMethod_HINT", 90, &EdgeExtrudeMethod,
              {"ExtrudeTrapezoid", "ExtrudeDirect", "ExtrudeParallel", "ExtrudeTwoPoints"});
        PenInterface::AddToolsetSlider11("SnapForce", "SnapForce_HINT", 180, &SnapForce, 1.0f, 200.0f);
        break;
    case 6:
        PenInterface::AddToolsetDelimiter();
        // Group 3 lets one kind of element be tweaked at a time. Mode 13 reuses the group for its
        // shorter list.
        Checker(&TweakVerts, "TweakVerts", 3);
        Checker(&TweakFaces, "TweakFaces", 3);
        Checker(&TweakEdges, "TweakEdges", 3);
        Checker(&TweakEdgeLoops, "TweakEdgeLoops", 3);
        Checker(&TweakEdgeRings, "TweakEdgeRings", 3);
        break;
    case 7:
        PenInterface::AddToolsetDelimiter();
        Checker(&KeepEdgesWhileSmoothing, "KeepEdgesWhileSmoothing", -1);
        break;
    case 9:
        PenInterface::AddToolsetDelimiter();
        // The flags for rings and loops are the ones mode 6 shows, but -1 leaves them out of any
        // group, so here both can be on together.
        Checker(&TweakEdgeRings, "TweakEdgeRings", -1);
        Checker(&TweakEdgeLoops, "TweakEdgeLoops", -1);
        break;
    case 11:
        PenInterface::AddToolsetDelimiter();
        Checker(&TweakEdgeLoops, "TweakEdgeLoops", -1);
        break;
    case 12:
        PenInterface::AddToolsetDelimiter();
        Checker(&SoftSplines, "SoftSplines", -1);
        // The lower end of 3 agrees with DrawnLines::ApplyToMesh, which raises smaller values to 3
        // because a ring needs three nodes.
        PenInterface::AddToolsetSlider("NumCylinderSegments", "NumCylinderSegments_HINT", 150, &NumCylinderSegments, 3,
                                       32);
        PenInterface::AddToolsetSlider("AutoSplineDencity", "AutoSplineDencitys_HINT", 150, &AutoSplineDencity, 0.1f,
                                       4.0f);
        break;
    case 13:
        PenInterface::AddToolsetDelimiter();
        Checker(&TweakVerts, "TweakVerts", 3);
        Checker(&TweakEdges, "TweakEdges", 3);
        Checker(&TweakFaces, "TweakFaces", 3);
        break;
    default:
        break;
    }
    // The symmetry controls appear in any mode, as long as some symmetry bit is set.
    if (GeneralPen::SymmetryMask != 0) {
        PenInterface::AddToolsetDelimiter();
        Checker(&InvSymmDirection, "InvSymmDirection", -1);
        PenInterface::AddToolsetSlider11("SymmSnapValue", "SymmSnapValue_HINT", 180, &AppOptions::SymmSnapValue, 0.0f,
                                         10.0f);
    }
}
