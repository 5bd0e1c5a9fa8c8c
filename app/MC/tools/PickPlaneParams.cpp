/*
 * Lets the user choose the points and the plane behind the background drawing surface, through two
 * reflected panels over one list, PBG.BasePoints. The sub-panel writes a picked point through
 * PickPtParams2::OnPick, and its GetClassMask brings the panel entries, the saved options and the
 * list into step. The modal dialog edits a temporary RectParams: a row's Pick sets PickingStage,
 * then PickCapture stores the next viewport click in that row and copies the rows to PBG.
 * PolyBasePoints selects the plane, triangle or quad layout in both.
 */
#include "app/MC/tools/PickPlaneParams.h"

#include "app/MC/tools/PolynomeBackground.h"
#include "app/MC/voxel/VoxelPickServices.h"
#include "app/MC/tools/VoxelSculptTool.h"
#include "app/MC/voxel/VoxelServices.h"
#include "app/options/AppOptions.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/paintmesh/RecordMembers.h"
#include "app/reflection/Enumerator.h"
#include "app/render/IRenderSystem.h"
#include "app/ui/BaseWidget.h"
#include "app/ui/KeyState.h"
#include "app/ui/MessageBoxes.h"
#include "app/ui/TextManager.h"
#include "comms/widgets/cWidgets.h"

#include <cstdio>
#include <new>

using namespace recordmembers;
using comms::cMat4;
using comms::cVec3;

int PolyBasePoints = 0;
PickPlaneParams PickPlParams;
PickPtParams2 GPP2[16];
int PickingStage = -1;
RectParams *pRP = nullptr;
const uint32_t PbpColor[16] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00, 0xFFFF00FF, 0xFF00FFFF,
                               0xFFFF8000, 0xFF8000FF, 0xFF00FF80, 0xFFFF0080, 0xFF80FF00, 0xFF0080FF,
                               0xFFFFFFFF, 0xFF808080, 0xFFC08040, 0xFF4080C0};

namespace {

// Out-of-range values count as the plane kind, so -1 and 7 both give 0 and the shifts built on
// this stay small.
int Kind() { return PolyBasePoints >= 0 && PolyBasePoints <= 2 ? PolyBasePoints : 0; }

// Keys are added only while the enumerator is empty, so both panels can ask for it without
// doubling the entries. A key's value is its position: "QuadBased" becomes 2, as Kind() expects.
Enumerator *Filled(const char *Name, std::initializer_list<const char *> Keys) {
    Enumerator *e = ENUM.Get(Name);
    if (e != nullptr && e->GetAmount() == 0) {
        unsigned i = 0;
        for (const char *k : Keys) {
            e->Add(k, i++);
        }
    }
    return e;
}

Enumerator *BaseKinds() { return Filled("POLYBASEPOINTS", {"PlaneBased", "TriangleBased", "QuadBased"}); }
Enumerator *RmbKinds() {
    return Filled("WhatToDoWithRMB",
                  {"PickPlanePoint", "PickOnlyPlanePoint", "PickPointAndDir", "PickPointAndDirLocal", "Navigate"});
}

template <class T, class F> void Static(BaseClass *Owner, F &Field, const char *Name, void *Extra, unsigned Mask) {
    BaseClass::StaticMode = true;
    Member<T>(Owner, Field, Name, Extra, Mask);
}
void Code(BaseClass *Owner, const char *Text, unsigned Mask) {
    BaseClass::NoSaveMode = true;
    BaseClass::StaticMode = true;
    reg_auto(Owner, GDLM, Text, nullptr, Mask);
}

// The base points become the dialog's first n points.
void TakeDialogPoints(const RectParams &r) {
    // DialogBasePoints() is 3 or 4, so that many rows replace the list even for the plane kind. A
    // row not yet picked goes in with whatever position it holds.
    PBG.BasePoints.Clear();
    for (int k = 0; k < DialogBasePoints(); k++) {
        PBG.BasePoints.Add(r.PP[k].Point);
    }
}

// The modal box widened by its caption bar and lower edge, edges included.
bool InBoxArea(const BaseWidget *Box, float x, float y) {
    // With ScreenY 100 and Height 200 the area runs from y = 72 to y = 302: 28 above the box and 2
    // below it.
    return x >= Box->ScreenX && x <= Box->ScreenX + Box->Width && y >= Box->ScreenY - 28 &&
           y <= Box->ScreenY - 28 + Box->Height + 30;
}

void NoFrame(int) {}

} // namespace

// Kinds 0, 1 and 2 give 3, 3 and 4.
int DialogBasePoints() { return Kind() + 2 > 2 ? Kind() + 2 : 3; }

// ---- PickPtParams2

void PickPtParams2::RegisterMembers() {
    if (Registered(this)) {
        return;
    }
    PanelCode(this, "122");
    Member<_str>(this, Name, "!idx");
    Command(this, &PickPtParams2::Pick, "Pick");
    PanelCode(this, "3");
    Member<_float>(this, Point.x, "$Point.x");
    Member<_float>(this, Point.y, "$Point.y");
    Member<_float>(this, Point.z, "$Point.z");
    PanelCode(this, "D");
}

void PickPtParams2::Pick() {
    Hint.Copy("Point#");
    char Number[16];
    std::snprintf(Number, sizeof Number, "%d", Index + 1);
    Hint.Append(Number);
    Color = Index >= 0 && Index < 16 ? PbpColor[Index] : 0xFFFFFFFFu;
    GlobalPickAcceptor = this;
}

void PickPtParams2::OnPick() {
    // This class declares its own Point, which hides the inherited one, so the picked position has
    // to be copied over by its qualified name.
    Point = PickAcceptor::Point;
    // An entry without a matching base point does not extend the list; the refit below runs either
    // way.
    if (Index >= 0 && Index < PBG.BasePoints.Count()) {
        PBG.BasePoints[Index] = Point;
    }
    PBG.CreatePolynome(cMat4::Identity);
}

// ---- PickPtParams and RectParams

void PickPtParams::RegisterMembers() {
    if (Registered(this)) {
        return;
    }
    PanelCode(this, "244415");
    Member<_str>(this, Name, "!idx");
    Member<_float>(this, Point.x, "$Point.x");
    Member<_float>(this, Point.y, "$Point.y");
    Member<_float>(this, Point.z, "$Point.z");
    Command(this, &PickPtParams::Pick, "Pick");
}

void PickPtParams::Pick() { PickingStage = Index; }

RectParams::RectParams() {
    for (int k = 0; k < 16; k++) {
        PP[k].Name.print("%d", k + 1);
        PP[k].Index = k;
        PP[k].SetParent(this);
    }
}

void RectParams::RegisterMembers() {
    if (Registered(this)) {
        return;
    }
    Static<_index>(this, VoxelSculptTool::BorderStyle, "BorderStyle", ENUM.Get("VOXBORDERSTYLE"), AllMasks);
    Static<_index>(this, PolyBasePoints, "PolyBasePoints", BaseKinds(), AllMasks);
    Static<_index>(this, VoxelSculptTool::WhatToDoWithRMB, "WhatToDoWithRMB", RmbKinds(), 1);
    const char *const Names[4] = {"PP[0]", "PP[1]", "PP[2]", "PP[3]"};
    for (int k = 0; k < 4; k++) {
        // The masks match the bits GetClassMask returns: 6 covers triangle (2) and quad (4), so
        // the first three points belong to both, while the fourth has mask 4 and belongs to quads
        // alone.
        Member<PickPtParams>(this, PP[k], Names[k], nullptr, k < 3 ? 6u : 4u);
    }
}

unsigned int RectParams::GetClassMask() { return 1u << Kind(); }

// ---- PickPlaneParams

void PickPlaneParams::RegisterMembers() {
    if (Registered(this)) {
        return;
    }
    Static<_index>(this, PolyBasePoints, "PolyBasePoints", BaseKinds(), AllMasks);
    Static<_index>(this, VoxelSculptTool::WhatToDoWithRMB, "WhatToDoWithRMB", RmbKinds(), 1);
    Code(this, "D", 1);
    Code(this, "PickPoint", 1);
    Code(this, "3", 1);
    Static<_float>(this, vo_FirstPick.x, "", nullptr, 1);
    Static<_float>(this, vo_FirstPick.y, "", nullptr, 1);
    Static<_float>(this, vo_FirstPick.z, "", nullptr, 1);
    Code(this, "D", 1);
    Code(this, "PickDir", 1);
    Code(this, "3", 1);
    Static<_float>(this, vo_FirstDir.x, "", nullptr, 1);
    Static<_float>(this, vo_FirstDir.y, "", nullptr, 1);
    Static<_float>(this, vo_FirstDir.z, "", nullptr, 1);
    Code(this, "6", 1);
    const struct {
        void (PickPlaneParams::*Method)();
        const char *Name;
    } Axes[6] = {{&PickPlaneParams::AlongX, "X"},  {&PickPlaneParams::AlongMX, "-X"},
                 {&PickPlaneParams::AlongY, "Y"},  {&PickPlaneParams::AlongMY, "-Y"},
                 {&PickPlaneParams::AlongZ, "Z"},  {&PickPlaneParams::AlongMZ, "-Z"}};
    for (const auto &a : Axes) {
        RegisterOneMember(_get_method(this, a.Method), this, a.Name, nullptr, GetClassName(), false, 1);
    }
    Code(this, "D", 1);
    Static<_float>(this, VoxelSculptTool::MovePlaneForward, "MovePlaneForward", nullptr, 1);
    Static<_float>(this, VoxelSculptTool::AutoMoveForward, "AutoMoveForward", nullptr, 1);
    const char *const Names[4] = {"GPP2[0]", "GPP2[1]", "GPP2[2]", "GPP2[3]"};
    for (int k = 0; k < 4; k++) {
        Static<PickPtParams2>(this, GPP2[k], Names[k], nullptr, k < 3 ? 6u : 4u);
    }
}

// Asking for the mask also synchronises data, so this is not a plain getter. The order matters:
// points are copied to GPP2 and AppOpt.Points before the list is cut. Switching from quad to
// triangle saves the fourth point in record 3 before removing it, and switching back brings it in
// again from there.
unsigned int PickPlaneParams::GetClassMask() {
    comms::cList<cVec3> &B = PBG.BasePoints;
    for (int k = 0; k < B.Count() && k < 16; k++) {
        PickPtParams2 &g = GPP2[k];
        if (g.Name.cpchar() == nullptr || g.Name.cpchar()[0] == 0) {
            g.Name.print("Point #%d", k + 1);
        }
        // PickPtParams2::OnPick finds its base point through this Index, which starts as 0 in all
        // entries, so it must be set before a pick.
        g.Index = k;
        g.Point = B[k];
        SavedPoint &r = AppOpt.Points[k];
        r.x = B[k].x, r.y = B[k].y, r.z = B[k].z;
    }
    // The plane kind leaves the list at its present length. For a quad with one point, records 1,
    // 2 and 3 are appended in turn.
    if (Kind() > 0) {
        const int n = Kind() + 2;
        while (B.Count() > n) {
            B.RemoveAt(B.Count() - 1);
        }
        // n is at most 4: every missing point has its record.
        while (B.Count() < n) {
            const SavedPoint &r = AppOpt.Points[B.Count()];
            B.Add(cVec3(r.x, r.y, r.z));
        }
    }
    return 1u << Kind();
}

void PickPlaneParams::AlongX() { vo_FirstDir = cVec3(1, 0, 0); }
void PickPlaneParams::AlongMX() { vo_FirstDir = cVec3(-1, 0, 0); }
void PickPlaneParams::AlongY() { vo_FirstDir = cVec3(0, 1, 0); }
void PickPlaneParams::AlongMY() { vo_FirstDir = cVec3(0, -1, 0); }
void PickPlaneParams::AlongZ() { vo_FirstDir = cVec3(0, 0, 1); }
void PickPlaneParams::AlongMZ() { vo_FirstDir = cVec3(0, 0, -1); }

// ---- the dialog

bool PickCapture::OnButtonDown(int Code) {
    const BaseWidget *Box = GlobalModalMsgBoxPtr;
    if (Box == nullptr || PickingStage < 0 || pRP == nullptr || _NAVY() != 0) {
        return false;
    }
    const bool Inside = InBoxArea(Box, float(Widgets::MouseX), float(Widgets::MouseY));
    if (Code == 93 && !Inside) {
        if (PickingStage < 16) {
            // The row must receive the point before TakeDialogPoints copies the rows, or the list
            // would get the old position.
            pRP->PP[PickingStage].Point = PMS.LastPick.Point;
        }
        PickingStage = -1;
        TakeDialogPoints(*pRP);
        return true;
    }
    if (Code == 0) {
        PickingStage = -1;
        return true;
    }
    // A left click inside the box ends up here, so the dialog's own controls still get it while
    // the wait goes on.
    return false;
}

void PickCapture::OnRender() {
    const BaseWidget *Box = GlobalModalMsgBoxPtr;
    const float x = float(Widgets::MouseX), y = float(Widgets::MouseY);
    if (PickingStage >= 0 && Box != nullptr && !InBoxArea(Box, x, y)) {
        char Text[32];
        std::snprintf(Text, sizeof Text, "Point#%d", PickingStage + 1);
        DrawText(x, y - 16, 0xFFFFFFFFu, Text);
    }
    // Points dragged in the view travel the other way, from the list to the rows; without this a
    // later TakeDialogPoints would put the old positions back.
    if (PBG.Refresh && pRP != nullptr) {
        PBG.Refresh = false;
        for (int k = 0; k < PBG.BasePoints.Count() && k < 16; k++) {
            pRP->PP[k].Point = PBG.BasePoints[k];
        }
    }
    // EditRectDrawParams holds mDrawOnPlane off while the box is open, so it is raised for this
    // one refit and then put back.
    const bool Kept = VoxelSculptTool::mDrawOnPlane;
    VoxelSculptTool::mDrawOnPlane = true;
    PBG.CreatePolynome(cMat4::Identity);
    VoxelSculptTool::mDrawOnPlane = Kept;
}

void VoxelSculptTool::EditRectDrawParams() {
    auto *r = new (std::nothrow) RectParams;
    if (r == nullptr) {
        return;
    }
    pRP = r;
    for (int k = 0; k < PBG.BasePoints.Count() && k < 16; k++) {
        r->PP[k].Point = PBG.BasePoints[k];
    }
    PickingStage = -1;
    auto *Capture = new (std::nothrow) PickCapture;
    // Without a capture widget the dialog still opens, and its coordinates can be edited in the
    // rows.
    const int CaptureId = Capture != nullptr ? comms::cWidgets::AddWidget(Capture, 4) : -1;
    if (CaptureId < 0) {
        delete Capture;
        Capture = nullptr;
    }
    const bool Kept = mDrawOnPlane;
    mDrawOnPlane = false;
    // EditMode lets CreatePolynome choose the patch even while drawing on the plane is off.
    PBG.EditMode = true;
    PBG.Refresh = false;
    const int Answer = ShowModalMessageBox(TextManager::GetText("RectDrawParams_HINT"), " ", StdButtons::OkCancel(), 0,
                                           r, nullptr, NoFrame, 0);
    PBG.EditMode = false;
    mDrawOnPlane = Kept;
    // A wait left open would keep the viewport's plane picks off after the box is gone.
    PickingStage = -1;
    if (Capture != nullptr) {
        comms::cWidgets::FreeWidget(Capture, true);
    }
    // Answer 1 makes the rows, typed values included, the base points and switches drawing on the
    // surface on, whatever Kept was. Other answers do not undo points a viewport click has already
    // copied to the list.
    if (Answer == 1) {
        TakeDialogPoints(*r);
        mDrawOnPlane = true;
    }
    pRP = nullptr;
    delete r;
}

void PickPlaneParams_InstallHooks() {
    static PickAcceptor Acceptor;
    static PickPtParams Row;
    static RectParams Dialog;
    reg_class(&Acceptor, nullptr);
    reg_class(&GPP2[0], nullptr);
    reg_class(&Row, nullptr);
    reg_class(&Dialog, nullptr);
    reg_class(&PickPlParams, nullptr);
    cVoxelPick_Services::PickingStage = [] { return PickingStage; };
    // InstallPolynomeBackground sets this same hook with the same clamping, so the order of the
    // two installers does not matter for it.
    cVoxelPick_Services::PolyBasePoints = [] { return Kind(); };
    cVoxel_Services::EditRectDrawParamsOpen = [] { return pRP != nullptr; };
}
