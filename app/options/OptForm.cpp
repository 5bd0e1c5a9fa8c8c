/*
 * Puts the application options on a reflected form, so that one list of named members serves the
 * options panel, its buttons and the reading of preset files. The bound members refer to static
 * fields that live outside the form, so a value read through one form changes the running options
 * directly and stays when that form is gone. Members must be registered before a read, which the
 * preset reader sees to itself. The restore buttons and the preset activation change the shared
 * state first, then write the options, and ask for a recreate last where they need one.
 */
#include "app/options/OptForm.h"

#include "app/options/AppOptions.h"
#include "app/options/OptionServices.h"
#include "app/paintmesh/RecordMembers.h"
#include "app/reflection/Enumerator.h"
#include "app/reflection/MemberTypes.h"
#include "app/reflection/MethodMembers.h"
#include "app/ui/PropertyPanels.h"
#include "comms/core/cCoreHooks.h"
#include "comms/core/cIO.h"
#include "excomms/cMeshIO.h"

using namespace recordmembers;

namespace {

// The ranges stand at namespace scope because registration is given their addresses, which must
// stay valid after RegisterMembers returns. The first two numbers are the ends: the autosave time
// runs from 5 to 60.
CtrlISliderParams AutosaveRange{5, 60, 0};
CtrlISliderParams NumAutosavesRange{1, 10, 0};
CtrlISliderParams BorderRange{5, 200, 0};
CtrlISliderParams Grid2DSizeRange{4, 128, 0};
CtrlISliderParams Grid2DSubRange{0, 8, 0};
// The lower end stays above zero because a perspective projection cannot work with a near plane at
// distance 0.
CtrlFSliderParams NearRange{0.1f, 2};
CtrlFSliderParams PenSensRange{0, 2};
// Shared by the camera's zoom and rotation speeds, so a change here moves the ends of both
// sliders.
CtrlFSliderParams CamRange{0.1f, 5};
CtrlFSliderParams FreezeRange{0, 5};
// Shared by all the sensitivity and modulator sliders at the end of RegisterMembers. The ends are
// reciprocal around 1: 0.25 is a quarter of the neutral factor and 4 is four times it.
CtrlFSliderParams SensRange{0.25f, 4};
// The external editor is any program file: Linux marks programs by mode, not by extension.
const char *const AnyFile = "load:*";

// Type selects the kind of member and is named by the caller, while F is deduced from the field.
// Extra is untyped, so the compiler cannot check that it suits Type: integer sliders need
// CtrlISliderParams, float sliders CtrlFSliderParams, and _index members a list from ENUM.
template <class Type, class F> void Bound(BaseClass *Owner, F &Field, const char *Name, void *Extra) {
    // Set again for each member, before its registration, because the field is a static and not a
    // part of Owner.
    BaseClass::StaticMode = true;
    Member<Type>(Owner, Field, Name, Extra, AllMasks);
}

// A button has no value: it writes no entry, which its name could not be in a preset file.
void Button(OptForm *Owner, void (OptForm::*Method)(), const char *Name) {
    BaseClass::NoSaveMode = true;
    Command(Owner, Method, Name);
}

// Marks a headers' font colour that a preset did not set (presets older than that colour).
constexpr uint32_t UnsetMarker = 0x017326EFu;

} // namespace

// The order of the calls is the order of registration, with panel codes placed between the groups.
// The text names identify the entries in preset files and often differ from the field names, so
// renaming one cuts it off from presets already saved, while renaming a field does not.
void OptForm::RegisterMembers() {
    // A form can come here more than once, since ReadPreset registers for itself; without this
    // test the second pass would add every member again.
    if (Registered(this)) {
        return;
    }
    PanelCode(this, "3");
    Button(this, &OptForm::RestoreHotKeys, "&OptForm::RestoreHotKeys");
    Button(this, &OptForm::RestoreOptions, "&OptForm::RestoreOptions");
    Button(this, &OptForm::RestoreWindow, "&OptForm::RestoreWindow");
    Bound<_bool>(this, AppOptions::Autosave, "PERFORM_AUTOSAVE", nullptr);
    Bound<CtrlISlider>(this, AppOptions::AutosaveTime, "AppOptions::AutosaveTime", &AutosaveRange);
    Bound<CtrlISlider>(this, AppOptions::NumAutosaves, "AppOptions::NumAutosaves", &NumAutosavesRange);
    // The cast only fits the mask into the untyped Extra parameter. It points to a string literal,
    // so nothing may write through it.
    Bound<_str>(this, AppOptions::EditorPath, "AppOptions::EditorPath", const_cast<char *>(AnyFile));
    PanelCode(this, "D");
    // This field belongs to the mesh reader and writer class, not to AppOptions, so the option
    // acts on that class's own static without a copy to keep in step.
    Bound<_bool>(this, comms::cMeshIO::m_SwapYZ, "SwapYZ", nullptr);
    Bound<_index>(this, AppOptions::TBN_Normalisation, "AppOptions::TBN_Normalisation", ENUM.Get("TBNNORM"));
    Bound<_index>(this, AppOptions::NormalmapExportType, "NMAP_EXPORT_TYPE", ENUM.Get("NMAPEXPORT_ENUM"));
    Bound<_index>(this, AppOptions::FillBordersMode, "FILL_BORDERS_MODE", ENUM.Get("FILLBORDER_ENUM"));
    Bound<CtrlISlider>(this, AppOptions::BorderEdgesWidth, "AppOptions::BorderEdgesWidth", &BorderRange);
    PanelCode(this, "D");
    Bound<CtrlFSlider>(this, AppOptions::NearPlane, "AppOptions::NearPlane", &NearRange);
    Bound<_bool>(this, AppOptions::StorePenShapeForTools, "StorePenShapeForTools", nullptr);
    Bound<_bool>(this, AppOptions::StorePenRadiusForTools, "StorePenRadiusForTools", nullptr);
    Bound<_bool>(this, AppOptions::ShowHints, "SHOW_HINTS", nullptr);
    Bound<_bool>(this, AppOptions::ShowBottomHints, "SHOW_BOTTOM_HINTS", nullptr);
    Bound<_bool>(this, AppOptions::NarrowLeftPanel, "SHOW_NARROW_LEFT_PANEL", nullptr);
    Bound<_bool>(this, AppOptions::ShowCurrentPointPos, "SHOW_CURRENT_POINT_POS", nullptr);
    Bound<_bool>(this, AppOptions::ShowAxis, "SHOW_AXIS", nullptr);
    Bound<_bool>(this, AppOptions::ShowFocalShift, "AppOptions::ShowFocalShift", nullptr);
    Bound<_bool>(this, AppOptions::ShowFalloff, "AppOptions::ShowFalloff", nullptr);
    Bound<_bool>(this, AppOptions::ShowThumbs, "AppOptions::ShowThumbs", nullptr);
    Bound<_bool>(this, AppOptions::ShowIThumbs, "AppOptions::ShowIThumbs", nullptr);
    Bound<CtrlISlider>(this, AppOptions::Grid2DSize, "AppOptions::Grid2DSize", &Grid2DSizeRange);
    Bound<CtrlISlider>(this, AppOptions::Grid2DSub, "AppOptions::Grid2DSub", &Grid2DSubRange);
    Bound<_color>(this, AppOptions::WireframeColor, "WireframeColor", nullptr);
    PanelCode(this, "D");
    Bound<_bool>(this, AppOptions::HidePenConstantlyInCapsMode, "HidePenConstantlyInCapsMode", nullptr);
    Bound<_bool>(this, AppOptions::ShowPenShape, "ShowPenShape", nullptr);
    Bound<_bool>(this, AppOptions::ShowPenAlpha, "ShowPenAlpha", nullptr);
    Bound<_color>(this, AppOptions::PenCircleColor, "PenCircleColor", nullptr);
    Bound<_color>(this, AppOptions::PenShapeColor, "PenShapeColor", nullptr);
    Bound<_color>(this, AppOptions::PenShapeColorWithCTRL, "PenShapeColorWithCTRL", nullptr);
    Bound<_color>(this, AppOptions::PenShapeColorWithSHIFT, "PenShapeColorWithSHIFT", nullptr);
    Bound<_bool>(this, AppOptions::ShowCentralSpotInCapsMode, "ShowCentralSpotInCapsMode", nullptr);
    // Both message positions draw on the same PENMSG list, so a change to that list affects the
    // two of them.
    Bound<_index>(this, AppOptions::MessageAbovePen, "MessageAbovePen", ENUM.Get("PENMSG"));
    Bound<_index>(this, AppOptions::MessageBelowPen, "MessageBelowPen", ENUM.Get("PENMSG"));
    Bound<_color>(this, AppOptions::MessagesColor, "MessagesColor", nullptr);
    PanelCode(this, "D");
    Bound<_index>(this, AppOptions::UseBackgrImage, "AppOptions::UseBackgrImage", ENUM.Get("BGIMAGEUSAGE"));
    Bound<_TextureID>(this, AppOptions::BackgrImage, "AppOptions::BackgrImage", nullptr);
    Bound<_TextureID>(this, AppOptions::SkyBoxImage, "AppOptions::SkyBoxImage", nullptr);
    Bound<_color>(this, AppOptions::TopBackgroundColor, "TOP_BACKGR_COLOR", nullptr);
    Bound<_color>(this, AppOptions::BottomBackgroundColor, "BTM_BACKGR_COLOR", nullptr);
    Bound<_color>(this, AppOptions::Grid2DColor, "AppOptions::Grid2DColor", nullptr);
    Bound<_color>(this, AppOptions::GridColor, "GRID_COLOR", nullptr);
    Bound<_color>(this, AppOptions::InterfaceColor, "INTERFACE_COLOR", nullptr);
    Bound<_color>(this, AppOptions::HeadersColor, "HEADERS_COLOR", nullptr);
    Bound<_color>(this, AppOptions::ToolsHeadersColor, "TOOL_HEADERS_COLOR", nullptr);
    Bound<_color>(this, AppOptions::FontColor, "AppOptions::FontColor", nullptr);
    Bound<_color>(this, AppOptions::EditAreaColor, "AppOptions::EditAreaColor", nullptr);
    Bound<_color>(this, AppOptions::EditAreaBorderColor, "AppOptions::EditAreaBorderColor", nullptr);
    Bound<_color>(this, AppOptions::EditAreaBorderHighlightColor, "AppOptions::EditAreaBorderHighlightColor", nullptr);
    Bound<_color>(this, AppOptions::ActiveTabColor, "AppOptions::ActiveTabColor", nullptr);
    Bound<_color>(this, AppOptions::PassiveTabColor, "AppOptions::PassiveTabColor", nullptr);
    Bound<_color>(this, AppOptions::BackgroundTabColor, "AppOptions::BackgroundTabColor", nullptr);
    Bound<_color>(this, AppOptions::ActiveTabFontColor, "AppOptions::ActiveTabFontColor", nullptr);
    // ReadPreset depends on this entry: a file that has it replaces the marker, and one that lacks
    // it leaves the marker to be found after the read.
    Bound<_color>(this, AppOptions::HeadersFontColor, "AppOptions::HeadersFontColor", nullptr);
    Bound<_color>(this, AppOptions::ButtonsColor, "AppOptions::ButtonsColor", nullptr);
    Bound<_color>(this, AppOptions::HighlightColor, "AppOptions::HighlightColor", nullptr);
    Bound<_color>(this, AppOptions::FontHighlightColor, "AppOptions::FontHighlightColor", nullptr);
    Bound<_color>(this, AppOptions::HintsColor, "AppOptions::HintsColor", nullptr);
    Bound<_color>(this, AppOptions::HintsTextColor, "AppOptions::HintsTextColor", nullptr);
    Bound<_bool>(this, AppOptions::ControlsIn3D, "AppOptions::ControlsIn3D", nullptr);
    Bound<_bool>(this, AppOptions::ControlsWithGradient, "AppOptions::ControlsWithGradient", nullptr);
    Bound<_TextureID>(this, AppOptions::EnvMap, "AppOptions::EnvMap", nullptr);
    Bound<_bool>(this, AppOptions::LowShadersQuality, "LOW_SHADERS_QUALITY", nullptr);
    Bound<_bool>(this, AppOptions::UseMultiCore, "AppOptions::UseMultiCore", nullptr);
    // An example of an entry name that differs from its field: presets know this value as
    // MaxProcessorsToBeUsed.
    Bound<_int>(this, AppOptions::UsingProcessors, "MaxProcessorsToBeUsed", nullptr);
    Bound<_bool>(this, AppOptions::UseMulticoreForSaving, "UseMulticoreForSaving", nullptr);
    Bound<_bool>(this, AppOptions::UseMRT, "AppOptions::UseMRT", nullptr);
    Bound<_bool>(this, AppOptions::DebugShadersMode, "DebugShadersMode", nullptr);
    Bound<CtrlFSlider>(this, AppOptions::PenSensivity, "AppOptions::PenSensivity", &PenSensRange);
    Bound<CtrlFSlider>(this, AppOptions::CamZoomSpeed, "AppOptions::CamZoomSpeed", &CamRange);
    Bound<CtrlFSlider>(this, AppOptions::CamRotSpeed, "AppOptions::CamRotSpeed", &CamRange);
    Bound<CtrlFSlider>(this, AppOptions::FreezePScrollSpeed, "AppOptions::FreezePScrollSpeed", &FreezeRange);
    PanelCode(this, "D");
    // The plain, Ctrl, Shift and Alt wheel settings share one list of actions, and each keeps its
    // own choice.
    Bound<_index>(this, AppOptions::WheelAction, "WHEEL_ACTION", ENUM.Get("WHEEL_ACTION_ENUM"));
    Bound<_index>(this, AppOptions::CtrlWheelAction, "CTRL_WHEEL_ACTION", ENUM.Get("WHEEL_ACTION_ENUM"));
    Bound<_index>(this, AppOptions::ShiftWheelAction, "SHIFT_WHEEL_ACTION", ENUM.Get("WHEEL_ACTION_ENUM"));
    Bound<_index>(this, AppOptions::AltWheelAction, "ALT_WHEEL_ACTION", ENUM.Get("WHEEL_ACTION_ENUM"));
    PanelCode(this, "D");
    PanelCode(this, "3DXMouseOptions");
    Bound<_bool>(this, AppOptions::RotateAroundYAxis, "RotateAroundYAxis", nullptr);
    Bound<_bool>(this, AppOptions::DisableRoll, "DisableRoll", nullptr);
    PanelCode(this, "D");
    Bound<CtrlFSlider>(this, AppOptions::MovementSensitivity, "AppOptions::MovementSensitivity", &SensRange);
    Bound<CtrlFSlider>(this, AppOptions::ZoomModulator, "AppOptions::ZoomModulator", &SensRange);
    Bound<CtrlFSlider>(this, AppOptions::PanUDModulator, "AppOptions::PanUDModulator", &SensRange);
    Bound<CtrlFSlider>(this, AppOptions::PanRLModulator, "AppOptions::PanRLModulator", &SensRange);
    PanelCode(this, "D");
    Bound<CtrlFSlider>(this, AppOptions::RotationSensitivity, "AppOptions::RotationSensitivity", &SensRange);
    Bound<CtrlFSlider>(this, AppOptions::SpinModulator, "AppOptions::SpinModulator", &SensRange);
    Bound<CtrlFSlider>(this, AppOptions::TiltModulator, "AppOptions::TiltModulator", &SensRange);
    Bound<CtrlFSlider>(this, AppOptions::RollModulator, "AppOptions::RollModulator", &SensRange);
    PanelCode(this, "D");
    Bound<_index>(this, AppOptions::M3D_ActivationKey, "AppOptions::M3D_ActivationKey", ENUM.Get("M3D_KEYS"));
    Bound<CtrlFSlider>(this, AppOptions::ZoomToVaryRadiusSensitivity, "AppOptions::ZoomToVaryRadiusSensitivity", &SensRange);
    Bound<CtrlFSlider>(this, AppOptions::UpDonToVaryDepthSensitivity, "AppOptions::UpDonToVaryDepthSensitivity", &SensRange);
    Bound<CtrlFSlider>(this, AppOptions::RLToVaryTransparencySensitivity, "AppOptions::RLToVaryTransparencySensitivity", &SensRange);
    Bound<CtrlFSlider>(this, AppOptions::SpinToVaryRotationSensitivity, "AppOptions::SpinToVaryRotationSensitivity", &SensRange);
    Bound<CtrlFSlider>(this, AppOptions::TiltToVaryFocalShiftSensitivity, "AppOptions::TiltToVaryFocalShiftSensitivity", &SensRange);
    Bound<CtrlFSlider>(this, AppOptions::RollToVarySpecularSensitivity, "AppOptions::RollToVarySpecularSensitivity", &SensRange);
}

void OptForm::RestoreOptions() {
    // This calls the method of the same name on the global options object, not this one again.
    AppOpt.RestoreOptions();
    AppOpt.Write(true);
}

void OptForm::RestoreHotKeys() {
    // The list is emptied before the write, so that the write already finds it empty.
    AppOptions::HotKeys.DeleteAll();
    AppOpt.Write(true);
}

void OptForm::RestoreWindow() {
    AppOptions::WPos.DeleteAll();
    AppOpt.Write(true);
    // Asked for only after the window positions are cleared and the options written, so the
    // recreate does not start from the old positions.
    OptionServices::NeedRecreate();
}

// Reads a preset into the static options and returns whether the read succeeded. The steps after
// the read run in either case, so a failure still leaves the header font colour and the limits
// settled.
bool OptForm::ReadPreset(const char *Path) {
    // The reader can match entries to fields only once they are registered, and a newly built form
    // has none yet.
    RegisterMembers();
    AppOptions::HeadersFontColor = UnsetMarker;
    const bool Ok = SafeReadFromFile(Path);
    if (!Ok) {
        comms::CoreError("Options: the preset \"%s\" does not read", Path);
    }
    // A preset with its own header font colour keeps it. If it sets only FontColor, say to
    // 0xFFE0E0E0, the headers take 0xFFE0E0E0 too. The test must follow the read, because
    // FontColor may itself come from the file.
    if (AppOptions::HeadersFontColor == UnsetMarker) {
        AppOptions::HeadersFontColor = AppOptions::FontColor;
    }
    // Comes last, so that it works on the values from the file and on the colour filled in above.
    AppOptions::ClampMembers();
    return Ok;
}

bool ActivateInterfacePreset(const char *Path) {
    // Set before the read so that a preset without this entry gives 0xFF000000, not the colour
    // left by the preset used before it.
    AppOptions::ActiveTabFontColor = 0xFF000000u;
    // A temporary form is enough, as the values land in statics that outlive it.
    OptForm Form;
    // A null path becomes an empty string before it is resolved. File must stay alive during the
    // read, since ReadPreset receives a pointer into it.
    const comms::cStr File = comms::cIO::ResolveReadPath(Path != nullptr ? Path : "");
    const bool Ok = Form.ReadPreset(File.ToCharPtr());
    // The write and the recreate follow a failed read as well; the caller learns of the failure
    // only from the returned value.
    AppOpt.Write(true);
    OptionServices::NeedRecreate();
    return Ok;
}
