// What every reader of options must leave true, whatever it read: the ranged settings inside
// their ranges and the hotkeys' codes inside the key table.
#pragma once

#include "app/options/AppOptions.h"

namespace fuzzopt {

// Both bounds are inclusive. A NaN fails both comparisons, so a setting that was read as NaN
// counts as out of range.
inline bool In(float v, float Lo, float Hi) { return v >= Lo && v <= Hi; }
inline bool In(int v, int Lo, int Hi) { return v >= Lo && v <= Hi; }

// Folds each check into one flag, so a false result says that some setting is out of range but not
// which one.
inline bool SettingsInRange() {
    using A = AppOptions;
    // Float settings need float bounds: a float passed with two int bounds matches neither
    // overload of In better, and the call would not compile.
    bool Ok = In(A::AutosaveTime, 5, 60) && In(A::NumAutosaves, 1, 10) && In(A::BorderEdgesWidth, 5, 200) &&
              In(A::Grid2DSize, 4, 128) && In(A::Grid2DSub, 0, 8) && In(A::NearPlane, 0.1f, 2.0f) &&
              In(A::PenSensivity, 0.0f, 2.0f) && In(A::CamZoomSpeed, 0.1f, 5.0f) && In(A::CamRotSpeed, 0.1f, 5.0f) &&
              In(A::FreezePScrollSpeed, 0.0f, 5.0f) && In(A::UseBackgrImage, 0, 2) && In(A::TBN_Normalisation, 0, 2) &&
              In(A::NormalmapExportType, 0, 1) && In(A::FillBordersMode, 0, 2) && In(A::MessageAbovePen, 0, 7) &&
              In(A::MessageBelowPen, 0, 7) && In(A::MeshViewQuality, 0, 1);
    for (int w : {A::WheelAction, A::CtrlWheelAction, A::ShiftWheelAction, A::AltWheelAction}) {
        Ok = Ok && In(w, 0, 8);
    }
    for (float s : {A::MovementSensitivity, A::ZoomModulator, A::PanUDModulator, A::PanRLModulator,
                    A::RotationSensitivity, A::SpinModulator, A::TiltModulator, A::RollModulator,
                    A::ZoomToVaryRadiusSensitivity, A::UpDonToVaryDepthSensitivity, A::RLToVaryTransparencySensitivity,
                    A::SpinToVaryRotationSensitivity, A::TiltToVaryFocalShiftSensitivity,
                    A::RollToVarySpecularSensitivity}) {
        // Keeping Ok on the left means a later good value cannot hide an earlier failure.
        Ok = Ok && In(s, 0.25f, 4.0f);
    }
    for (int i = 0; i < A::HotKeys.Count(); i++) {
        // An empty slot passes, and the null test must come before Code is read. Code 254 passes,
        // 255 or -1 fails.
        Ok = Ok && (A::HotKeys[i] == nullptr || In(A::HotKeys[i]->Code, 0, 254));
    }
    return Ok;
}

} // namespace fuzzopt
