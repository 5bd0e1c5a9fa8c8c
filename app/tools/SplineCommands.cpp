/*
 * Carries out the menu commands on the control points in GeneralPen::SelPoints, which the pen and
 * the drawing code share, so a change takes effect in place. Flips, scaling and rotation each
 * become one matrix about the points' centre and go through TransformSpl, which stores the undo
 * step before it moves anything. The file commands ask for a path first; loading then picks its
 * reader by the extension and ends in spline mode. The numeric editor works on copies and writes
 * them back only when its box is confirmed.
 */
#include "app/tools/SplineCommands.h"

#include "app/core/BinStream.h"
#include "app/eps/EPSLoader.h"
#include "app/paintmesh/RecordMembers.h"
#include "app/reflection/ClassArray.h"
#include "app/render/PlatformShims.h"
#include "app/render/RgbaImage.h"
#include "app/svg/svgstuff.h"
#include "app/tools/BasicTool.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/SelectionShapes.h"
#include "app/tools/ToolDataStore.h"
#include "app/tools/ToolServices.h"
#include "app/tools/Transform2D.h"
#include "app/ui/BaseWidget.h"
#include "app/ui/DockSpace.h"
#include "app/ui/InputText.h"
#include "comms/core/cCoreHooks.h"
#include "comms/core/cStr.h"
#include "comms/core/cVec3.h"
#include "comms/render/cRender.h"
#include "comms/image/cImage.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

using P = GeneralPen;

namespace {

// Without points it returns before TransformSpl, so no undo step is recorded for a change that
// moves nothing.
void TransformAboutCentre(float ScaleX, float ScaleY, float Degrees) {
    if (P::SelPoints.Count() == 0) {
        return;
    }
    TransformSpl(Construct2DTransform(GetSplCenter(), comms::cVec2(0.0f, 0.0f), ScaleX, ScaleY, Degrees));
}

// The integer the user typed over Initial at the mouse; false when cancelled.
bool AskNumber(const char *Initial, int &Value) {
    char Text[512];
    // strncpy leaves the text unterminated when Initial fills the space, so the last byte is set
    // by hand.
    std::strncpy(Text, Initial, sizeof(Text) - 1);
    Text[sizeof(Text) - 1] = '\0';
    if (!InputText(Widgets::MouseX, Widgets::MouseY, Text, sizeof(Text))) {
        return false;
    }
    // atoi stops at the first character that is not part of an integer: "100.0" gives 100, "12.7"
    // gives 12, and text without a leading number gives 0.
    Value = std::atoi(Text);
    return true;
}

void SplineFilter(BasicFileDialog &Dialog) {
    Dialog.AddFilter("Spline", "*.spline");
    Dialog.SetDefaultExtension("spline");
    Dialog.SetDefaultName(splTemp);
}

// Path is written only on success; an accepted dialog with an empty path counts as cancelled.
bool Ask(BasicFileDialog &Dialog, DString &Path) {
    DString Folder;
    if (!cTool_Services::ShowFileDialog(Dialog, Folder)) {
        return false;
    }
    const char *Chosen = Dialog.GetFilePath();
    if (Chosen == nullptr || Chosen[0] == '\0') {
        return false;
    }
    Path.Assign(Chosen);
    return true;
}

// The text after the last dot of the file name, "" without one.
const char *ExtensionOf(const char *Path) {
    // The dot has to come after the last slash: "dir.v2/shape" gives "" and not "v2/shape".
    const char *Dot = std::strrchr(Path, '.');
    const char *Slash = std::strrchr(Path, '/');
    return Dot != nullptr && (Slash == nullptr || Dot > Slash) ? Dot + 1 : "";
}

// The three flags are one choice, so setting one here means clearing the other two by hand.
void ToTransforming() {
    BasicTool::splTrnMode = true;
    BasicTool::splAddMode = false;
    BasicTool::splEditMode = false;
}

} // namespace

void ClearSplines() {
    // The undo record holds the points as they are at the call, so it has to be made before they
    // are cleared.
    SelCurveUndo::Drop();
    P::SelPoints.Clear();
    P::HaveRectSelection = false;
}

void DetouchSplines() {
    for (int i = 0; i < P::SelPoints.Count(); i++) {
        // Only the flag changes; x and y keep the screen position they last had.
        P::SelPoints[i].OnSurface = false;
    }
}

void SetBSplines() {
    for (int i = 0; i < P::SelPoints.Count(); i++) {
        if (!P::SelPoints[i].Sharp) {
            P::SelPoints[i].BSpline = P::BSpilnes;
        }
    }
}

void TransformSpl(const comms::cMat3 &m) {
    SelCurveUndo::Drop();
    for (int i = 0; i < P::SelPoints.Count(); i++) {
        OneSelPoint &p = P::SelPoints[i];
        // The third component of 1 lets the matrix's translation act on the point; the resulting z
        // is not used.
        const comms::cVec3 r = comms::cVec3::Transform(comms::cVec3(p.x, p.y, 1.0f), m);
        p.x = r.x;
        p.y = r.y;
        // A point left on the surface would be moved back to its projection when the shape is next
        // drawn, undoing the transform.
        p.OnSurface = false;
    }
}

void FlipSplX() { TransformAboutCentre(-1.0f, 1.0f, 0.0f); }
void FlipSplY() { TransformAboutCentre(1.0f, -1.0f, 0.0f); }

void ScaleSpl() {
    int Percent = 0;
    // The points are checked first, so an empty spline brings up no input box.
    if (P::SelPoints.Count() == 0 || !AskNumber("100.0", Percent)) {
        return;
    }
    // An answer of 150 scales by 1.5 on both axes; a negative one also mirrors the points through
    // the centre.
    TransformAboutCentre(float(Percent) / 100.0f, float(Percent) / 100.0f, 0.0f);
}

void RotateSpl() {
    int Degrees = 0;
    if (P::SelPoints.Count() == 0 || !AskNumber("0", Degrees)) {
        return;
    }
    TransformAboutCentre(1.0f, 1.0f, float(Degrees));
}

bool SaveSpline() {
    SaveFileDialog Dialog;
    SplineFilter(Dialog);
    DString Path;
    if (!Ask(Dialog, Path)) {
        return false;
    }
    // The text is built completely in memory before the file is written.
    MemoryBinStream Out;
    P::StoreSelPts(Out);
    if (!Out.WriteToFile(Path.cpchar())) {
        comms::CoreWarning("Spline: cannot write \"%s\"", Path.cpchar());
        return false;
    }
    return true;
}

Rct SplineImportRect() {
    float x = 0, y = 0, w = 0, h = 0;
    // Without a free dock area the whole screen is used, from (0, 0).
    if (!EmptyDockRect(&x, &y, &w, &h)) {
        int Width = 0, Height = 0;
        comms::cRender::GetScreenSize(&Width, &Height);
        x = y = 0.0f;
        w = float(Width);
        h = float(Height);
    }
    // A quarter is left free on each side: an area of 1920 by 1080 at (0, 0) gives a rectangle at
    // (480, 270) of 960 by 540.
    return Rct{x + w / 4, y + h / 4, w / 2, h / 2};
}

bool LoadSpline() {
    OpenFileDialog Dialog;
    Dialog.AddFilter("Spline", "*.spline");
    Dialog.AddFilter("svg", "*.svg");
    Dialog.AddFilter("eps", "*.eps");
    Dialog.SetDefaultExtension("spline");
    Dialog.SetDefaultName(splTemp);
    AddImageFilter(Dialog);
    DString Path;
    if (!Ask(Dialog, Path)) {
        return false;
    }
    const char *Ext = ExtensionOf(Path.cpchar());
    const Rct r = SplineImportRect();
    // The extensions are compared without regard to case, so "SVG" and "svg" take the same branch.
    if (stricmp(Ext, "spline") == 0) {
        MemoryBinStream In;
        if (!In.ReadFromFile(Path.cpchar())) {
            comms::CoreWarning("Spline: cannot read \"%s\"", Path.cpchar());
        } else {
            P::RestoreSelPts(In);
        }
    } else if (stricmp(Ext, "eps") == 0 || stricmp(Ext, "svg") == 0) {
        // The old points go before parsing, so an outline file that adds none leaves the list
        // empty, unlike the image branch below.
        P::SelPoints.Clear();
        if (stricmp(Ext, "eps") == 0) {
            ParseEps(Path.cpchar(), P::SelPoints, r);
        } else {
            ParseSvg(Path.cpchar(), P::SelPoints, r);
        }
        ToTransforming();
    } else {
        comms::cImage Image;
        if (LoadRgbaImage(Image, Path.cpchar())) {
            // An image that yields no outline keeps the spline there is.
            DynArray<OneSelPoint, 15> Traced;
            cTool_Services::ConvertPicToContour(Image, Traced, r);
            if (Traced.Count() > 0) {
                // The swap hands over the traced points without copying them; the old ones are
                // freed with Traced.
                P::SelPoints.Swap(Traced);
            }
        }
    }
    // This runs even when reading failed, so the result true means that a file was chosen, not
    // that it was loaded.
    P::SelectionMode = 5;
    return true;
}

// ---- the numeric editor

SplinePoint2::SplinePoint2(OneSelPoint &p) {
    // Corner and B-spline exclude each other. The flag is cleared in the source point, so it stays
    // cleared even when the editor is cancelled.
    if (p.Sharp) {
        p.BSpline = false;
    }
    x = p.x;
    y = p.y;
    Sharp = p.Sharp;
    BSpline = p.BSpline;
    LastPoint = p.LastPoint;
}

void SplinePoint2::RegisterMembers() {
    using namespace recordmembers;
    if (Registered(this)) {
        return;
    }
    PanelCode(this, "337725");
    Member<_str>(this, Label, "!");
    Member<_float>(this, x, "");
    Member<_float>(this, y, "");
    Member<_bool>(this, Sharp, "Sharp");
    Member<_bool>(this, BSpline, "BSpline");
}

void EditSpl() {
    if (P::SelPoints.Count() == 0) {
        return;
    }
    {
        SplinePoint2 *Temp = new SplinePoint2;
        reg_class(Temp, nullptr);
        delete Temp;
    }
    ClassArray<SplinePoint2> *Points = new ClassArray<SplinePoint2>;
    for (int i = 0; i < P::SelPoints.Count(); i++) {
        SplinePoint2 *e = new SplinePoint2(P::SelPoints[i]);
        char Label[16];
        // The numbers start at 1, and 16 bytes hold "#", the ten digits of the largest int and the
        // terminator.
        std::snprintf(Label, sizeof Label, "#%d", i + 1);
        e->Label.Assign(Label);
        Points->Add(e);
        e->SetParent(Points);
    }
    // Set only while the box is open, so the points on screen carry the numbers of its rows; it is
    // reset below whatever the answer.
    BasicTool::ShowNumbersNearSpline = true;
    // A confirmed but empty list is ignored, so the editor cannot be used to clear the spline.
    if (cTool_Services::EditObjectBox(Points) == 1 && Points->Count() > 0) {
        P::SelPoints.Clear();
        for (int i = 0; i < Points->Count(); i++) {
            const SplinePoint2 *e = (*Points)[i];
            if (e == nullptr) {
                // Empty entries are skipped and the points after them move up.
                continue;
            }
            OneSelPoint p;
            p.x = e->x;
            p.y = e->y;
            p.Sharp = e->Sharp;
            p.BSpline = e->BSpline;
            p.LastPoint = e->LastPoint;
            // The typed x and y replace the old place, so the stored surface position no longer
            // belongs to the point.
            p.OnSurface = false;
            p.sx = p.sy = p.sz = 0.0f;
            P::SelPoints.Add(p);
        }
        P::HaveRectSelection = true;
    }
    BasicTool::ShowNumbersNearSpline = false;
    delete Points;
}
