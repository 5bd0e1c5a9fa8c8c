/*
 * Keeps the global render settings and their list of extra lights, and describes them to the
 * reflection system, which uses the same member registration for the settings panel and for the
 * XML file. Mask bits computed from the current values decide which rows are shown. Edits land
 * directly in RParam; ProcessRParam then settles the drag state, the focal plane pointer and the
 * light list, while GetRParamHash gives callers a number to compare for changes. Rendering itself
 * is reached only through RenderHook.
 */
#include "app/MC/render/RenderParams.h"

#include "app/paintmesh/RecordMembers.h"
#include "app/reflection/Enumerator.h"
#include "app/reflection/DString.h"
#include "app/reflection/MethodMembers.h"
#include "app/reflection/xmlQuote.h"
#include "app/render/IRenderSystem.h"
#include "app/render/PlatformShims.h"
#include "app/render/Rct.h"
#include "app/render/RenderSystem.h"
#include "app/ui/BaseWidget.h"
#include "app/ui/KeyState.h"
#include "app/ui/MessageBoxes.h"
#include "app/ui/PropertyPanels.h"
#include "app/ui/TextManager.h"
#include "app/ui/UiShellHooks.h"
#include "comms/core/cHookRegistry.h"
#include "comms/core/cIO.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <strings.h>
#include <sys/stat.h>

using namespace recordmembers;

RenderParams RParam;
// Points at RParam.DOF_Shift while the focal plane is to be shown and is null otherwise.
float *RP_PlanePos = nullptr;
int RSizeX = 840;
int RSizeY = 585;

namespace {
// Advances on each hash query made during a light drag, so the result moves even if the summed
// settings do not.
uint32_t DragCounter = 0;
int CycleCounter = 10;
constexpr int LeftButton = 1;

CtrlFSliderParams LightnessRange{0, 300, 150, 1.0f, 0};
CtrlFSliderParams AORange{0, 100, 50, 1.0f, 0};
CtrlFSliderParams DOFDegreeRange{0, 5, 0, 1.0f, 0};
CtrlFSliderParams DOFShiftRange{-200, 200, 0, 1.0f, 0};
CtrlISliderParams StepsRange{100, 2000, 1000};
CtrlFSliderParams XRange{-180, 180, 0, 1.0f, 0};
CtrlFSliderParams YRange{-90, 90, 0, 1.0f, 0};
CtrlFSliderParams UnitRange{0, 1, 0, 1.0f, 0};
const char *const ResultFiles = "save:*.jpg;*.bmp;*.tga;*.png";

// Default target of RenderHook: the Render button does nothing until a renderer installs its own
// function.
void NoRender() {}

// A layout row shown under Mask.
void MaskedCode(BaseClass *Owner, const char *Code, unsigned int Mask) {
    BaseClass::NoSaveMode = true;
    BaseClass::StaticMode = true;
    reg_auto(Owner, GDLM, Code, nullptr, Mask);
}

// A button shown under Mask; buttons are not saved.
template <class T> void MaskedCommand(T *Owner, void (T::*Method)(), const char *Name, unsigned int Mask) {
    BaseClass::NoSaveMode = true;
    Owner->RegisterOneMember(_get_method(Owner, Method), Owner, Name, nullptr, Owner->GetClassName(), false, Mask);
}

// Truncates toward zero into 0 .. 4294967295.
uint32_t ToU32(double v) {
    // Written as a negated test so that NaN also becomes 0. Together with the upper limit it keeps
    // the cast in range, since converting an out-of-range double to uint32_t is undefined: -3
    // gives 0, 12.9 gives 12.
    if (!(v > 0)) {
        return 0;
    }
    if (v >= 4294967296.0) {
        return 4294967295u;
    }
    return uint32_t(v);
}

Enumerator *ViewSizes() {
    static Enumerator *e = [] {
        Enumerator *n = ENUM.Get("RVIEWSIZE");
        // Fills the list only while it is empty, so entries registered elsewhere under this name
        // are not doubled. The lambda runs once and its result, null included, is kept for later
        // calls.
        if (n != nullptr && n->GetAmount() == 0) {
            n->Add("WholeScreen", 0);
            n->Add("CustomRenderSize", 1);
        }
        return n;
    }();
    return e;
}

ExtraLight *DefaultLight() { return new ExtraLight; }
} // namespace

#define PELM_RENDERPARAMS_ENTRIES(X, T)                                                              \
    X(T, RenderHook, NoRender, Hook)
PELM_HOOK_TABLE(RenderParams, PELM_RENDERPARAMS_ENTRIES)

void ExtraLight::RegisterMembers() {
    if (Registered(this)) {
        return;
    }
    PanelCode(this, "D");
    Member<CtrlFSlider>(this, xPos, "xPos", &XRange);
    Member<CtrlFSlider>(this, yPos, "yPos", &YRange);
    Member<CtrlFSlider>(this, Light_Scatter, "Light_Scatter", &UnitRange);
    Member<_color>(this, Color, "Color");
    // Mask 1 stands for two or more lights and mask 2 for a single one, as GetClassMask reports
    // them; the two Power entries are therefore never shown together.
    MaskedCode(this, "122", 1);
    Member<CtrlFSlider>(this, Power, "Power", &UnitRange, 1);
    MaskedCommand(this, &ExtraLight::DelLight, "DelLight", 1);
    // The same field again: without a delete button while it is the only light.
    Member<CtrlFSlider>(this, Power, "Power", &UnitRange, 2);
}

// Null when the light has no parent or its parent is not a light array, so callers test the
// result.
ClassArray<ExtraLight> *ExtraLight::GetArray() { return dynamic_cast<ClassArray<ExtraLight> *>(GetParent()); }

unsigned int ExtraLight::GetClassMask() {
    ClassArray<ExtraLight> *a = GetArray();
    return a != nullptr && a->Count() > 1 ? 1u : 2u;
}

void ExtraLight::DelLight() {
    ClassArray<ExtraLight> *a = GetArray();
    if (a == nullptr) {
        return;
    }
    for (int i = 0; i < a->Count(); i++) {
        if ((*a)[i] == this) {
            a->DelElement(i); // destroys this light
            // Leaves at once, because neither this object nor the loop may be used further after
            // the deletion.
            return;
        }
    }
}

bool ExtraLight::OnChangeMember(BaseClass *, void *, void *, const char *MemberName) {
    // Matches both xPos and yPos. The index found here marks the light being moved; ProcessRParam
    // later drops the mark.
    if (MemberName != nullptr && std::strstr(MemberName, "Pos") != nullptr) {
        for (int i = 0; i < RParam.Lights.Count(); i++) {
            if (RParam.Lights[i] == this) {
                RParam.SelectedLight = i;
            }
        }
        RParam.LightDragged = true;
    }
    return false;
}

// Turns two angles in degrees into a unit vector: (0, 0) gives (0, 0, 1), (90, 0) gives (-1, 0, 0)
// and any x with y = 90 gives (0, -1, 0), apart from rounding.
void ExtraLight::Direction(float x, float y, float Out[3]) {
    const double ax = double(x) * M_PI / 180.0, ay = double(y) * M_PI / 180.0;
    Out[0] = float(-std::sin(ax) * std::cos(ay));
    Out[1] = float(-std::sin(ay));
    Out[2] = float(std::cos(ax) * std::cos(ay));
}

// The light list starts empty; ProcessRParam gives it a first light.
RenderParams::RenderParams()
    : AO_Percent(25), BaseScatter(0.07f), ShadowPercent(0), DOF_Degree(0.1f), DOF_Shift(0), Lightness(125),
      ShowDOFPlane(false), Use_AA(true), _32bitRendering(false), RenderFramesSeq(false), UseCameraShortcuts(false),
      CCW(false), SaveAsBMP(false), DontOverwriteFiles(false), StoreAlphaChannel(false), RealtimeRender(false),
      WithoutShadow(false), SelectedLight(-1), LightDragged(false), MaxRenederSteps(100), NumFinalFrames(360),
      RenderSize(0), ViewSize(0), ViewSizeX(640), ViewSizeY(480), ClosedSpline(false), RenderSubSequence(false),
      HideGuides(true), ShowRetopoMesh(false), StartSubFrame(0), EndSubFrame(0) {}

void RenderParams::RegisterMembers() {
    if (Registered(this)) {
        return;
    }
    MaskedCommand(this, &RenderParams::Render, "Render", AllMasks);
    Member<_index>(this, ViewSize, "ViewSize", ViewSizes());
    // The masks here answer to GetClassMask: 16 is a custom view size, 8 a single image, 1 a frame
    // sequence and 4 a sub-range of that sequence.
    Member<_int>(this, ViewSizeX, "ViewSizeX", nullptr, 16);
    Member<_int>(this, ViewSizeY, "ViewSizeY", nullptr, 16);
    Member<_index>(this, RenderSize, "RenderSize", ENUM.Get("RENDERSIZE"));
    Member<_bool>(this, RealtimeRender, "RealtimeRender");
    Member<CtrlFSlider>(this, Lightness, "Lightness", &LightnessRange);
    Member<CtrlFSlider>(this, AO_Percent, "AO_Percent", &AORange);
    Member<CtrlFSlider>(this, DOF_Degree, "DOF_Degree", &DOFDegreeRange);
    Member<CtrlFSlider>(this, DOF_Shift, "DOF_Shift", &DOFShiftRange);
    PanelCode(this, "D");
    PanelCode(this, "ExtraLights");
    Member<ClassArray<ExtraLight>>(this, Lights, "Lights");
    PanelCode(this, "D");
    {
        // The light class must be known by name before a file's lights are read.
        ExtraLight *l = DefaultLight();
        reg_class(l, nullptr);
        delete l;
    }
    MaskedCommand(this, &RenderParams::AddLight, "AddLight", AllMasks);
    PanelCode(this, "D");
    Member<_bool>(this, ShowDOFPlane, "ShowDOFPlane");
    Member<_bool>(this, StoreAlphaChannel, "StoreAlphaChannel");
    Member<_bool>(this, Use_AA, "Use_AA");
    Member<_bool>(this, WithoutShadow, "WithoutShadow");
    Member<_bool>(this, _32bitRendering, "_32bitRendering");
    Member<_bool>(this, HideGuides, "HideGuides");
    Member<_bool>(this, ShowRetopoMesh, "ShowRetopoMesh");
    Member<_bool>(this, RenderFramesSeq, "RenderFramesSeq");
    Member<_str>(this, RenderResult, "RenderResult", const_cast<char *>(ResultFiles), 8);
    Member<_str>(this, SequenceName, "SequenceName", nullptr, 1);
    MaskedCommand(this, &RenderParams::ShowImagesFolder, "ShowImagesFolder", AllMasks);
    Member<_bool>(this, SaveAsBMP, "SaveAsBMP");
    Member<_bool>(this, DontOverwriteFiles, "DontOverwriteFiles");
    Member<_bool>(this, ClosedSpline, "ClosedSpline");
    Member<_bool>(this, UseCameraShortcuts, "UseCameraShortcuts");
    Member<CtrlISlider>(this, MaxRenederSteps, "MaxRenederSteps", &StepsRange);
    Member<_int>(this, NumFinalFrames, "NumFinalFrames");
    Member<_bool>(this, CCW, "CCW");
    Member<_bool>(this, RenderSubSequence, "RenderSubSequence");
    MaskedCode(this, "2", 4);
    Member<_int>(this, StartSubFrame, "StartSubFrame", nullptr, 4);
    Member<_int>(this, EndSubFrame, "EndSubFrame", nullptr, 4);
}

unsigned int RenderParams::GetClassMask() {
    // Taken from the sizes as they are on entry, before the adjustments below. The unsigned sum
    // avoids signed overflow with huge values from a file.
    const uint32_t S = uint32_t(ViewSizeX) + uint32_t(ViewSizeY);
    unsigned int m = 16;
    // Unless the custom size is chosen, the view size follows the viewport and the two size fields
    // stay hidden.
    if (ViewSize != 1) {
        ViewSizeX = int32_t(InitVP.w);
        ViewSizeY = int32_t(InitVP.h);
        m = 0;
    }
    if (Enumerator *e = ENUM.Get("RENDERSIZE")) {
        e->Clear();
        // Rebuilds the list from the current view size, so RenderSize holds the multiplier minus
        // one: at 640 x 480 entry 0 reads "640 x 480" and entry 9 "6400 x 4800".
        for (int k = 1; k <= 10; k++) {
            // 64 bits: a custom size from a file may be large enough to overflow k times it.
            char Buf[64];
            std::snprintf(Buf, sizeof Buf, "%lld x %lld", (long long)k * ViewSizeX, (long long)k * ViewSizeY);
            e->Add(Buf, unsigned(k - 1));
        }
    }
    // Limits a custom size to the viewport: a width of 3000 in a viewport 1920 wide becomes 1920.
    ViewSizeX = ViewSizeX < int32_t(InitVP.w) ? ViewSizeX : int32_t(InitVP.w);
    ViewSizeY = ViewSizeY < int32_t(InitVP.h) ? ViewSizeY : int32_t(InitVP.h);
    unsigned int Seq = 8;
    if (RenderFramesSeq) {
        Seq = RenderSubSequence ? (1u | 4u) : 1u;
    }
    // The size sum sits above the eight flag bits, so the mask also changes with the size. A
    // custom 640 x 480 single image gives (1120 << 8) | 16 | 8 = 286744.
    return (S << 8) | m | Seq;
}

void RenderParams::Render() { RenderHook(); }

// The new light passes to the array, whose DelElement destroys it.
void RenderParams::AddLight() { Lights.Add(DefaultLight()); }

comms::cStr RenderParams::SequenceFolder() {
    const char *Name = SequenceName.cpchar();
    const comms::cStr Absolute = comms::cIO::EnsureAbsolutePath(Name);
    comms::cStr Folder;
    // A name that comes back from EnsureAbsolutePath unchanged, ignoring case, is used as it
    // stands. Any other is placed in the user's folder, so "turn" ends up as RenderedImages/turn/
    // there.
    if (strcasecmp(Absolute.ToCharPtr(), Name) != 0) {
        Folder = GetSafeUserFolder("RenderedImages/");
        Folder.Append(Name);
    } else {
        Folder = Name;
    }
    const int n = Folder.Length();
    // The length test guards the index n - 1 for an empty name. Either kind of slash counts as an
    // ending, so none is doubled.
    if (n == 0 || (Folder[n - 1] != '/' && Folder[n - 1] != '\\')) {
        Folder.Append("/");
    }
    return Folder;
}

void RenderParams::ShowImagesFolder() {
    const comms::cStr Folder = SequenceFolder();
    // Created first, so that there is a folder to open even before anything was rendered.
    comms::cIO::CreatePath(Folder.ToCharPtr());
    comms::cIO::Explore(Folder.ToCharPtr());
}

// Sums the settings scaled by 1000, so that steps of 0.001 count. The defaults give 25.17 * 1000 +
// 2 for Use_AA = 25172 before the lights are added. Lightness is left out: the renderer applies it
// to the finished average, so changing it needs no new accumulation.
uint32_t RenderParams::GetHash() {
    uint32_t h = ToU32((double(AO_Percent) + BaseScatter + DOF_Degree + DOF_Shift) * 1000.0 + 2 * int(ShowDOFPlane) +
                       2 * int(Use_AA) + int(_32bitRendering));
    for (int i = 0; i < Lights.Count(); i++) {
        const ExtraLight *l = Lights[i];
        if (l == nullptr) {
            continue;
        }
        // The colour is added with 32-bit wrap-around, while power and angles go through ToU32,
        // which stops at both ends of the range. A power of 0.5 adds 500; angles of -30 and 10
        // subtract 20000, though never below 0.
        h += l->Color;
        h = ToU32(double(h) + double(l->Power) * 1000.0);
        h = ToU32(double(h) + (double(l->xPos) + l->yPos) * 1000.0);
    }
    return h;
}

BaseClass *GetRParam() { return &RParam; }

// A nonzero Selector asks only for the 32-bit flag. Otherwise the call has a side effect during a
// drag: it advances DragCounter, so two successive queries differ even with equal settings.
int GetRParamHash(int Selector) {
    if (Selector != 0) {
        return RParam._32bitRendering ? 1 : 0;
    }
    if (RParam.LightDragged) {
        DragCounter++;
    }
    return int(RParam.GetHash() + DragCounter);
}

void ProcessRParam() {
    // This test must come before the button test. On the call that sees the button released, the
    // selection survives and only LightDragged falls; the next call then sets SelectedLight to -1.
    if (!RParam.LightDragged) {
        RParam.SelectedLight = -1;
    }
    if (!_KEY(LeftButton)) {
        RParam.LightDragged = false;
    }
    RP_PlanePos = RParam.ShowDOFPlane ? &RParam.DOF_Shift : nullptr;
    // Keeps at least one light in the list, also after a file without lights was read.
    if (RParam.Lights.Count() == 0) {
        RParam.AddLight();
    }
}

void ResetRParamsLights() {
    RParam.Lights.reset_class(&RParam.Lights);
    RParam.AddLight();
}

void EndRParam() { RP_PlanePos = nullptr; }

int ProcessAoParam(int) { return 0; }

namespace {
void AoParamFrame(int Param) { ProcessAoParam(Param); }
} // namespace

bool ReadRParamFile(const char *Name) {
    const comms::cStr Path = comms::cIO::ResolveReadPath(Name);
    // A read appends the file's lights to the list, so the list is emptied first, but only
    // once the file is known to read: a bad one keeps every setting.
    RenderParams Probe;
    // Reads the file twice, first into a throwaway object; a failure here returns with RParam
    // untouched.
    if (!Probe.SafeReadFromFile(Path.ToCharPtr())) {
        return false;
    }
    RParam.Lights.reset_class(&RParam.Lights);
    return RParam.SafeReadFromFile(Path.ToCharPtr());
}

namespace {
// The last text WriteRParamFileIfChanged wrote and where; empty after any other write.
std::string g_WrittenPath, g_WrittenText;
} // namespace

bool WriteRParamFile(const char *Name) {
    // Forgets the remembered text even if the write then fails, so the next
    // WriteRParamFileIfChanged compares against nothing and writes.
    g_WrittenPath.clear();
    g_WrittenText.clear();
    comms::cStr Path = comms::cIO::EnsureAbsolutePath(Name);
    comms::cIO::ReplaceReadPath(&Path);
    return RParam.WriteToFile(Path.ToCharPtr());
}

// Builds the XML in memory and skips the write when path and text equal the last successful write
// and a regular file still stands there. The file's content is not read back, so a change made to
// it by other means goes unnoticed.
bool WriteRParamFileIfChanged(const char *Name) {
    comms::cStr Path = comms::cIO::EnsureAbsolutePath(Name);
    comms::cIO::ReplaceReadPath(&Path);
    // The text WriteToFile would write.
    BaseClass::CurrentSaveFile = Path.ToCharPtr();
    BaseClass::SaveInShortForm = RParam.ShouldSaveInShortForm();
    xmlQuote Root;
    RParam.Save(Root, &RParam, nullptr);
    // These statics are shared by all saving, so both are put back; CurrentSaveFile would
    // otherwise keep pointing into the local Path after the return.
    BaseClass::SaveInShortForm = false;
    BaseClass::CurrentSaveFile = nullptr;
    DString Text;
    Root.GetXMLSource(&Text, 0);
    struct stat St;
    if (g_WrittenPath == Path.ToCharPtr() && g_WrittenText == Text.cpchar() && stat(Path.ToCharPtr(), &St) == 0 &&
        S_ISREG(St.st_mode)) {
        return true;
    }
    // Cleared before writing and set again only on success, so a failed write is tried again on
    // the next call.
    g_WrittenPath.clear();
    g_WrittenText.clear();
    // Unlike RenderParams::WriteToFile, whose result is returned as success above, this one
    // reports success as 0.
    if (Text.WriteToFile(Path.ToCharPtr()) != 0) {
        return false;
    }
    g_WrittenPath = Path.ToCharPtr();
    g_WrittenText = Text.cpchar();
    return true;
}

void ShowAOParams() {
    ReadRParamFile("rparam.xml");
    RP_PlanePos = &RParam.DOF_Shift;
    // The box is handed RParam itself, so edits take effect directly. A result of 2 only skips the
    // write, and the next call reads the stored values back from the file.
    const int Result =
        ShowModalMessageBox("", TextManager::GetText("Render"), StdButtons::OkCancel(), 0, &RParam, nullptr,
                            AoParamFrame, 0);
    RP_PlanePos = nullptr;
    if (Result != 2) {
        WriteRParamFile("rparam.xml");
    }
}

// Returns false for the first ten calls and true from the eleventh on, as the counter is not
// refilled here.
bool rt_CycleEnd() {
    if (CycleCounter == 0) {
        return true;
    }
    CycleCounter--;
    return false;
}

Rct GetRenderSize() { return Rct{0, 0, float(RParam.ViewSizeX), float(RParam.ViewSizeY)}; }

void DrawRRect() {
    rsRestoreShader();
    // Centres the frame and cuts to whole pixels: with the default 840 x 585 in a 1920 x 1080
    // viewport, x is 540 and y is 247 rather than 247.5.
    const float x = std::trunc(InitVP.w * 0.5f - float(RSizeX) * 0.5f);
    const float y = std::trunc(InitVP.h * 0.5f - float(RSizeY) * 0.5f);
    rsFrame(Rct{x, y, float(RSizeX), float(RSizeY)}, 0, 0xFFFFFF00u);
    rsFlush(true, true, true, true);
}

// Does nothing when there is no widget root or no widget of that name, so it can be called
// repeatedly.
void DelRHelper() {
    BaseWidget *Root = UiShellHooks::Root();
    if (Root == nullptr) {
        return;
    }
    if (BaseWidget *w = Root->Find("RenderHelper", false)) {
        w->Destroy();
    }
}
