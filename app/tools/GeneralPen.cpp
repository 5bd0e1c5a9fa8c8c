// The pen's statics with their load-time values, its set-up and colour slots, the swatch
// palette's files and the pen values handed to the layers below.
#include "app/tools/GeneralPen.h"

#include "app/core/BinStream.h"
#include "app/paintmesh/ChannelOps.h"
#include "app/paintmesh/MeshDrawServices.h"
#include "app/paintmesh/PaintMeshServices.h"
#include "app/paintmesh/PickServices.h"
#include "app/pens/SwatchFile.h"
#include "app/tools/ColorShader.h"
#include "app/tools/PenLibrary.h"
#include "app/tools/SurfaceModificator.h"
#include "app/tools/ToolServices.h"
#include "comms/platform/cLog.h"

#include <cmath>

using comms::cVec2;
using comms::cVec3;
using comms::cVec4;

// RenderMtlPreview swaps this value when warp editing starts or ends, so while DistortMode is set
// it holds the warp tool's radius and not the painting one.
float GeneralPen::PenRadius = 5.0f;
DynArray<BasicPenShape *> GeneralPen::RadialShapes;
DynArray<BasicPenShape *> GeneralPen::Strips;
// Null although CurrentShape is 0: the lists are empty at load, so the index names no entry until
// the pen library has filled them.
BasicPenShape *GeneralPen::CurrentShapePtr = nullptr;
BasicPenShape *GeneralPen::CurrentStripPtr = nullptr;
int GeneralPen::CurrentShape = 0;
int GeneralPen::CurrentStrip = 0;
DynArray<int> GeneralPen::SelectedShapes;
float GeneralPen::FocalShift = 0.0f;
// At 0 the weight (1 - r²)^0 is 1 over the whole pen, a flat dab; 0.25 gives the exponent 16 x
// 0.0625 = 1.
float GeneralPen::Falloff = 0.0f;
float GeneralPen::DeepDegree = 0.5f;
float GeneralPen::SmoothDegree = 1.0f;
float GeneralPen::ColorOpacity = 1.0f;
float GeneralPen::SpecularOpacity = 1.0f;
float GeneralPen::SpecularDegree = 1.0f;
float GeneralPen::PenRotation = 0.0f;
bool GeneralPen::AllowRadiusVariation = true;
bool GeneralPen::AllowDepthVariation = true;
bool GeneralPen::AllowOpacityVariation = true;
bool GeneralPen::AllowSpecVariation = true;
bool GeneralPen::AllowSmoothVariation = true;

bool GeneralPen::EnableChannel[4] = {true, true, false, false};
unsigned int GeneralPen::DepthAction = 1;
int GeneralPen::DepthOnColorDependence = 0;
float GeneralPen::AverageColorLevel = 128.0f;
float GeneralPen::ColorDistance = 128.0f;
float GeneralPen::HeightScale = 3.0f;
float GeneralPen::CavityScale = 1.0f;
float GeneralPen::CavityRadius = 4.0f;
DynArray<ColorShader *> GeneralPen::Shaders;
int GeneralPen::ColorOpType = 0;
bool GeneralPen::OpSign = false;
int GeneralPen::PenOpType = 0;
int GeneralPen::PenPressureType = 0;

cVec4 GeneralPen::Color(0.0f, 0.0f, 0.0f, 0.0f);
cVec4 GeneralPen::Color2(0.0f, 0.0f, 0.0f, 1.0f);
// Addresses, not copies: a write through Colors[0] is a write to Color, so the two names cannot
// drift apart.
cVec4 *GeneralPen::Colors[2] = {&GeneralPen::Color, &GeneralPen::Color2};
cVec4 GeneralPen::CurrColor1(0.0f, 0.0f, 0.0f, 1.0f);
cVec4 GeneralPen::CurrColor2(0.0f, 0.0f, 0.0f, 1.0f);
unsigned int GeneralPen::EnableColor = 1;
int GeneralPen::ColorUsage = 0;
DynArray<unsigned int> GeneralPen::Palette;

int GeneralPen::SymmetryMask = 0;
int GeneralPen::SymmetryType = 0;
cVec3 GeneralPen::SymmCenter(0.0f, 0.0f, 0.0f);

// 1 is cube mapping; RenderMtlPreview puts it back to 0 when the active tool does not support
// that.
int GeneralPen::MappingType = 0;
// Non-zero means warp editing. The requests 2, 3 and 4 fall back to 0 once RenderMtlPreview has
// taken them, so they also end the editing.
int GeneralPen::DistortMode = 0;
// 1 hides the preview unless _KEY(2) answers true, 2 hides it while _KEY(1) does; both count only
// while CurNavyMode is 0.
int GeneralPen::HideTexPreview = 0;
int GeneralPen::LockTexScale = 1;
bool GeneralPen::InvertMask = false;
DynArray<OnePenStyle *> GeneralPen::Pens;
DynArray<TextureMask *> GeneralPen::Patterns;
int GeneralPen::CurrentPen = 0;
OnePenStyle *GeneralPen::CurrentPenPtr = nullptr;
int GeneralPen::CurrentPattern = 0;
TextureMask *GeneralPen::CurrentPatternPtr = nullptr;

int GeneralPen::SelectionMode = 0;
bool GeneralPen::BSpilnes = false;
float GeneralPen::RadiusX = 0.0f;
float GeneralPen::RadiusY = 0.0f;
float GeneralPen::BorderWidth = 3.0f;
bool GeneralPen::HaveRectSelection = false;
float GeneralPen::RectSelection[4] = {0.0f, 0.0f, 0.0f, 0.0f};
cVec2 GeneralPen::Center(0.0f, 0.0f);
bool GeneralPen::EnableFarPlane = false;
float GeneralPen::FarPlaneLimit = 30.0f;
// With the load values and EnableFarPlane set, the fade of GetSelWeightZ runs from 30 - 1.5 to 30
// + 1.5, half of BorderWidth to each side.
float GeneralPen::BasicFarPlane = 30.0f;

int GeneralPen::SoftStrokeMode = 0;
float GeneralPen::SoftStrokeDegree = 8.0f;
int GeneralPen::NumAccumulatedPoints = 0;

int GeneralPen::ViewType = -1;
int GeneralPen::ViewLoPoly = 0;
bool GeneralPen::LockAbsDepth = false;
bool GeneralPen::LockScrRadius = false;
bool GeneralPen::LMB = false;
bool GeneralPen::RMB = false;
cVec2 GeneralPen::LastClickPos(0.0f, 0.0f);
float GeneralPen::MeasureScale = 1.0f;
float GeneralPen::VisibleGrid = 1.0f;
int GeneralPen::ShiftConstraintMode = 0;

void GeneralPen::Init() {
    // The colour operations mark a done set-up: a library without pen shapes must not get a
    // second set of operations or a second preset load.
    if (Shaders.Count() > 0) {
        return;
    }
    // The libraries first: a preset may name their items.
    ReadPenLibraries();
    ColorShader *const *All = StandardColorShaders();
    // The order is kept because ColorOpType is an index into this list. Only the pointers are
    // copied.
    for (int i = 0; i < NumColorShaders; i++) {
        Shaders.Add(All[i]);
    }
    cTool_Services::LoadPresets("Presets.xml", true);
}

void GeneralPen::SetColor(int Slot, cVec4 Colour) {
    // Colors has two entries, so the slot must be checked before it is used as an index below.
    if (Slot != 0 && Slot != 1) {
        comms::cLog::Warning("GeneralPen::SetColor: no colour slot %d", Slot);
        return;
    }
    // The picker takes three components; the fourth is kept only in the slot. Colour is a copy and
    // the slot is written last, so it ends with the given value even when the caller passes Color
    // itself.
    cTool_Services::SetPickerColor(Slot, cVec3(Colour.x, Colour.y, Colour.z));
    *Colors[Slot] = Colour;
}

// Changes the length of the vector and keeps its direction. With FocalShift 1 the point (0.3, 0.4)
// has r = 0.5 and s = 0.25 and becomes (0.15, 0.2). Points at r = 1 stay where they are whatever
// the shift.
void TransformGammaPt(float &x, float &y) {
    if (GeneralPen::FocalShift == 0.0f) {
        return;
    }
    const float r = std::sqrt(x * x + y * y);
    // Written as a negation so that a NaN length leaves here too, along with the zero that would
    // be divided by below.
    if (!(r > 0.0f)) {
        return;
    }
    const float s = float(std::pow(double(r), 1.0 + double(GeneralPen::FocalShift)));
    x = x / r * s;
    y = y / r * s;
}

// ---- palette

bool GeneralPen::LoadPalette(const char *Path) {
    if (Path == nullptr || Path[0] == 0) {
        comms::cLog::Warning("Palette: no file named");
        return false;
    }
    MemoryBinStream File;
    // A missing or unreadable file is logged by the stream.
    if (!File.ReadFromFile(Path)) {
        return false;
    }
    return ReadSwatches(File.GetData(), File.Size(), Palette, Path);
}

bool GeneralPen::SavePalette(const char *Path) {
    if (Path == nullptr || Path[0] == 0) {
        comms::cLog::Warning("Palette: no file named");
        return false;
    }
    MemoryBinStream File;
    // The swatches are encoded in memory first, and the disk is touched only when that worked.
    return WriteSwatches(Palette, File) && File.WriteToFile(Path);
}

// ---- hooks

void Pen_InstallHooks() {
    // The lambdas read the statics at each call, so values changed later by panels or presets are
    // seen without installing again.
    PenBSplineSetting = [] { return GeneralPen::BSpilnes; };
    // The range test comes first because the callers' index is used on a four-entry array; any
    // other channel counts as disabled. With the load values 1 answers true, 3 and 7 answer false.
    cPaintMesh_Services::ChannelEnabled = [](int Channel) {
        return Channel >= 0 && Channel < 4 && GeneralPen::EnableChannel[Channel];
    };
    cPaintMesh_Services::SpecularDegree = [] { return GeneralPen::SpecularDegree; };
    cChannelOps_Services::CavityRadius = [] { return GeneralPen::CavityRadius; };
    cMeshDraw_Services::PenColor = [] { return GeneralPen::Color; };
    cMeshDraw_Services::PenColor2 = [] { return GeneralPen::Color2; };
    cPick_Services::PenRadius = [] { return GeneralPen::PenRadius; };
    cPick_Services::PenPressureType = [] { return GeneralPen::PenPressureType; };
    cPick_Services::GetConstraintMode = [] { return GeneralPen::ShiftConstraintMode; };
    // Unlike the getters around it this hook writes: the pick layer can change the pen's
    // constraint mode through it.
    cPick_Services::SetConstraintMode = [](int Mode) { GeneralPen::ShiftConstraintMode = Mode; };
    cPick_Services::SelectionMode = [] { return GeneralPen::SelectionMode; };
    cPick_Services::LastClickPos = [] { return GeneralPen::LastClickPos; };
    // Static members are plain functions, so the kernels go in directly without a lambda around
    // them.
    cPLFN_Services::ModifyPointPS = GeneralPen::ModifyPointPS;
    cPLFN_Services::ModifyPointPLPS = GeneralPen::ModifyPointPLPS;
    cPLFN_Services::ModifyPoint = GeneralPen::ModifyPoint;
    cPLFN_Services::ModifyPointPL = GeneralPen::ModifyPointPL;
    cPLFN_Services::ModifyPointGrow = GeneralPen::ModifyPointGrow;
    cPLFN_Services::ModifyPointGrowPL = GeneralPen::ModifyPointGrowPL;
    SurfaceModificator_InstallHooks();
}
