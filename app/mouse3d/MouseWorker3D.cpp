/*
 * Turns 3D-mouse readings into camera motion or pen changes, once per call of Process3DMouse. That
 * call reads rotation and translation with the rest position removed, derives a time step from the
 * clock, updates VaryParamMode from the buttons and then runs either MoveCamera or VaryParameters.
 * Options, pen and quick panel are reached through the Mouse3D_Services table. Rest counters,
 * previous time and mode are globals that carry over between calls, so the first calls after a
 * start calibrate the device.
 */
#include "app/mouse3d/MouseWorker3D.h"
#include "comms/core/cHookRegistry.h"

#include "app/mouse3d/MouseSensor3D.h"
#include "app/reflection/Enumerator.h"
#include "app/render/IRenderSystem.h"
#include "app/render/RenderSystem.h"
#include "app/ui/MultilineText.h"
#include "app/ui/TextManager.h"
#include "comms/core/cIO.h"
#include "comms/core/cMat4.h"
#include "comms/core/cMath.h"
#include "comms/platform/cInput.h"
#include "comms/platform/cTimer.h"
#include "comms/render/cFreeViewer.h"
#include "comms/render/cRender.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

using namespace comms;

namespace {

const Mouse3DOptions &DefaultOptions() {
    static const Mouse3DOptions Options;
    return Options;
}
// Built on first use and handed out by reference, so changes to it last between calls.
Mouse3DPen &OwnPen() {
    static Mouse3DPen Pen;
    return Pen;
}
bool No() { return false; }
void NoCode(int) {}
float TimerMs() { return cTimer::GetTimeMs(); }

// Readings taken as rest so far, of each kind.
int s_TranslationReadings = 0;
int s_RotationReadings = 0;
// The first 20 readings of each kind overwrite the rest position, so the device should be
// untouched during them; the twentieth one stays.
constexpr int RestReadings = 20;

// The clock of the previous frame; unset before the first.
bool s_HavePrevTime = false;
int s_PrevTime = 0;

cVec2 s_NotedCursor;

// A texture or shader id of the current device, looked up again after a restart of it.
template <class F> int Cached(int &Id, int &Generation, F Lookup) {
    // Id and Generation belong to the caller and change together; the lookup runs only when the
    // device generation differs from the stored one.
    if (Generation != cRender::GetGeneration()) {
        Id = Lookup();
        Generation = cRender::GetGeneration();
    }
    return Id;
}

// With a viewer 1000 high, a box at y = 78 and 64 high is drawn from 1000 - 78 - 64 = 858.
void Picture(int Texture, const Rct &Box, const Rct &Uv, float ViewerHeight) {
    static int Shader = -1, ShaderGeneration = -1;
    ::rsSetShader(Cached(Shader, ShaderGeneration, [] { return IRS->GetScreenShader("hud"); }));
    ::rsSetTexture(Texture, 0);
    // The box is measured from the top; batched rectangles from the bottom.
    ::rsRect(Rct{Box.x, ViewerHeight - Box.y - Box.h, Box.w, Box.h}, Uv, 0.0f, 0xCFFFFFFFu);
    ::rsFlush(true, true, true, true);
    ::rsRestoreShader();
}

float Clamp(float v, float Lo, float Hi) { return std::min(std::max(v, Lo), Hi); }

// Parameter mode: picks the axis in use, changes its parameter and draws the display.
void VaryParameters(const cVec3 &t, const cVec4 &r, float Step) {
    const Mouse3DOptions &o = Mouse3D_Services::Options();
    Mouse3DPen &Pen = Mouse3D_Services::Pen();
    const Rct VP = IRS->GetViewPort();
    const cViewer *Viewer = cRender::s_Viewer;
    const float ViewerHeight = Viewer != nullptr ? Viewer->m_State.Viewport.GetHeight() : VP.h;
    Rct Box{VP.w * 0.5f - 64.0f, Mouse3D_Services::PenIsCurrent() ? 126.0f : 78.0f, 64.0f, 64.0f};
    const float Top = Box.y;

    const float w = r.w;
    // The position in this array is the axis number used by Cells and by the switch, so all three
    // must keep the same order. The strict comparison gives a tie to the earlier entry and leaves
    // Axis at -1 when every value is zero.
    const float Values[6] = {t.z, t.y, t.x, w * r.y, w * r.x, w * r.z};
    int Axis = -1;
    float Largest = 0.0f;
    for (int i = 0; i < 6; i++) {
        if (std::fabs(Values[i]) > Largest) {
            Largest = std::fabs(Values[i]);
            Axis = i;
        }
    }

    static int Mouse = -1, MouseGeneration = -1, Icons = -1, IconsGeneration = -1;
    if (Axis < 0) {
        const int Texture =
            Cached(Mouse, MouseGeneration, [] { return IRS->GetTextureID("textures\\SpaceMouse.dds", false); });
        Picture(Texture, Box, Rct{1.0f / 256, 1.0f / 256, 1.0f, 1.0f}, ViewerHeight);
        return;
    }
    // Column of each axis in the icon texture, 80 of 512 texels wide: axis 0 uses cell 2, which
    // starts at 160/512 = 0.3125.
    static const int Cells[6] = {2, 1, 0, 4, 3, 5};
    const int Texture =
        Cached(Icons, IconsGeneration, [] { return IRS->GetTextureID("textures\\3D-Mouse-icons.dds", false); });
    Picture(Texture, Rct{Box.x - 8.0f, Box.y, Box.w + 16.0f, Box.h},
            Rct{Cells[Axis] * 80.0f / 512 + 1.0f / 1024, 1.0f / 128, 80.0f / 512, 1.0f}, ViewerHeight);
    Box.x += 64.0f;

    char Line[256];
    auto Percent = [&Line](const char *Key, float Value) {
        snprintf(Line, sizeof Line, "%s : %.00f", TextManager::GetText(Key), 100.0f * Value);
    };
    switch (Axis) {
    case 0: {
        const float k = t.z * o.ZoomToVaryRadiusSensitivity * Step * 0.5f;
        // The radius changes by a ratio, not an amount, so an equal push back undoes it apart from
        // rounding: exp(0.1) times exp(-0.1) is 1.
        Pen.PenRadius *= std::exp(2.0f * k);
        snprintf(Line, sizeof Line, "%s : %d", TextManager::GetText("PEN_RADIUS"), (int)Pen.PenRadius);
        break;
    }
    case 1: {
        // Upward motion counts double: 1 acts as 2, while -1 stays -1.
        const float y = t.y > 0.0f ? 2.0f * t.y : t.y;
        Pen.DeepDegree = Clamp(Pen.DeepDegree + y * o.UpDonToVaryDepthSensitivity * Step * 0.5f, 0.001f, 4.0f);
        Percent("PEN_DEPTH", Pen.DeepDegree);
        break;
    }
    case 2:
        Pen.ColorOpacity = Clamp(Pen.ColorOpacity + t.x * o.RLToVaryTransparencySensitivity * Step * 0.5f, 0.0f, 8.0f);
        Percent("COLOR_OPACITY", Pen.ColorOpacity);
        break;
    case 3: {
        float a = Pen.PenRotation + r.y * o.SpinToVaryRotationSensitivity * 0.5f * Step * w * 5.0f;
        // fmod keeps the sign of its input, so a negative angle needs a full turn added: -0.1
        // becomes about 6.18.
        a = std::fmod(a, cMath::TwoPi);
        if (a < 0.0f) {
            a += cMath::TwoPi;
        }
        Pen.PenRotation = a;
        snprintf(Line, sizeof Line, "%s : %d", TextManager::GetText("PEN_ROTSN"), (int)(a * 180.0f / cMath::Pi));
        break;
    }
    case 4: {
        const float d = r.x * o.TiltToVaryFocalShiftSensitivity * 0.5f * Step * w;
        // One tilt gesture serves two parameters with different ranges; the option decides which
        // one changes.
        if (o.ShowFalloff) {
            Pen.Falloff = Clamp(Pen.Falloff + d, 0.0f, 1.0f);
            Percent("FALLOFF", Pen.Falloff);
        } else {
            Pen.FocalShift = Clamp(Pen.FocalShift + d, -1.0f, 1.0f);
            Percent("FOCAL_SHIFT", Pen.FocalShift);
        }
        break;
    }
    default:
        Pen.SpecularDegree =
            Clamp(Pen.SpecularDegree + r.z * o.RollToVarySpecularSensitivity * Step * w * -0.5f, 0.0f, 1.0f);
        Percent("PEN_SPEC", Pen.SpecularDegree);
        break;
    }
    ::rsRestoreShader();
    int MaxWidth = 100000;
    DrawMultilineText((int)(VP.w * 0.5f), (int)(Top + 24.0f), Line, 12, 0xFFFFFFFFu, MaxWidth, 100000, 0, true);
    ::rsFlush(true, true, true, true);
}

// Camera mode: moves the free viewer.
void MoveCamera(const cVec3 &t, const cVec4 &r, float Step) {
    const Mouse3DOptions &o = Mouse3D_Services::Options();
    const cViewer *Viewer = GetViewer();
    if (Viewer == nullptr) {
        return;
    }
    cFreeViewer *Free = GetFreeViewer();
    // Copies, so the U.y test further down sees the view as it was before Dolly or Track.
    const cVec3 F = Viewer->m_Forward, R = Viewer->m_Right, U = Viewer->m_Up;
    cMat4 M = cMat4::Identity;
    if (t.x != 0.0f || t.y != 0.0f || t.z != 0.0f) {
        // Moving along the view direction does not change the size of things in an orthographic
        // view, so z goes to Dolly and x and y to Track. M stays the identity here.
        if (Free != nullptr && Free->m_IsOrtho) {
            cVec3 s = t * (0.5f * o.MovementSensitivity);
            s.x *= o.PanRLModulator;
            s.y *= o.PanUDModulator;
            Free->Dolly(cVec2(s.z * o.ZoomModulator, 0.0f));
            Free->Track(cVec2(s.x, s.y));
        } else {
            const float k = o.MovementSensitivity * Step * 512.0f;
            cVec3 v((F.x * t.z - R.x * t.x - U.x * t.y) * k, (F.y * t.z - R.y * t.x - U.y * t.y) * k,
                    (F.z * t.z - R.z * t.x - U.z * t.y) * k);
            v.x *= o.PanRLModulator;
            v.y *= o.PanUDModulator;
            v.z *= o.ZoomModulator;
            M = cMat4::Translation(v);
        }
    }
    cVec3 v(r.x * o.TiltModulator, r.y * o.SpinModulator, r.z * o.RollModulator);
    const float L = v.Length();
    if (L > 0.0f) {
        // Splits the reading into a unit axis and a length that sets the angle. The length test
        // before it prevents a division by zero.
        v = v / L;
        const float Angle = L * Step * r.w * o.RotationSensitivity * 10.0f;
        if (o.RotateAroundYAxis && Free != nullptr) {
            // K contains L again, so v.y * K restores the unnormalised component times the step
            // and sensitivity.
            const float K = Step * L * o.RotationSensitivity * 64.0f;
            // When the up vector points down, the horizontal turn is reversed.
            Free->Tumble(cVec2(U.y <= 0.0f ? -v.y * K : v.y * K, -v.x * K));
            if (!o.DisableRoll) {
                Free->Roll(cVec2(-v.z * K, 0.0f));
            }
        } else {
            M = M * cMat4::Rotation(-v, Angle);
        }
    }
    // Skips the call when nothing was gathered in M, as when Dolly, Track, Tumble or Roll have
    // already moved the viewer themselves.
    if (Free != nullptr && !cMat4::Equals(M, cMat4::Identity, cMath::MatrixEpsilon)) {
        Free->Transform(M);
    }
}

} // namespace

#define PELM_MOUSE3_D_SERVICES_ENTRIES(X, T) \
    X(T, Options, DefaultOptions, Hook)      \
    X(T, Pen, OwnPen, Seam)                  \
    X(T, PenIsCurrent, No, Hook)             \
    X(T, QuickPanelExists, No, Hook)         \
    X(T, QuickPanelCallbacks, NoCode, Hook)  \
    X(T, SetLastKey, NoCode, Hook)           \
    X(T, NowMs, TimerMs, Seam)
PELM_HOOK_TABLE(Mouse3D_Services, PELM_MOUSE3_D_SERVICES_ENTRIES)

MouseWorker3D MWorker = {};
// 0 moves the camera; the other values vary parameters. A press of the activation key takes 0 to 1
// and its release 1 to 2, so the mode stays on with the key up. The next press gives 3 and its
// release 0. The separate held states keep one long press from switching twice.
int VaryParamMode = 0;

void MouseWorker3D::Init() {
    Enumerator *Keys = ENUM.Get("M3D_KEYS");
    Keys->Add("None", 0);
    Keys->Add("Key 1", 1);
    Keys->Add("Key 2", 2);
    // Init3DM empties the list and fills it again, so the entries added above remain as they are
    // only when it is not called.
    if (!Emulated && !cIO::CheckReadPath("no3dmouse.txt")) {
        Init3DM();
    }
}

cVec3 MouseWorker3D::GetTranslation() {
    if (Emulated) {
        s_NotedCursor = cInput_MousePos;
        return cVec3::Zero;
    }
    const cVec3 Reading = _3DMGetTranslation();
    // While calibrating, the reading is subtracted from itself and the result is zero.
    if (s_TranslationReadings < RestReadings) {
        s_TranslationReadings++;
        RestTranslation = Reading;
    }
    const cVec3 t = Reading - RestTranslation;
    // A dead zone that cuts but does not shift: (0.2, 0.2, 0) has length 0.28 and gives zero,
    // while (0.3, 0.1, 0) with 0.32 passes in full.
    return t.Length() < 0.3f ? cVec3::Zero : t;
}

cVec4 MouseWorker3D::GetRotation() {
    if (Emulated) {
        s_NotedCursor = cInput_MousePos;
        // The zero fourth component also cancels the rotation terms that are multiplied by it; a
        // device at rest returns 1 there with x, y and z zero.
        return cVec4::Zero;
    }
    const cVec4 Reading = _3DMGetRotation();
    if (s_RotationReadings < RestReadings) {
        s_RotationReadings++;
        RestRotation = cVec4(Reading.x, Reading.y, Reading.z, 0.0f);
    }
    const cVec3 r(Reading.x - RestRotation.x, Reading.y - RestRotation.y, Reading.z - RestRotation.z);
    if (r.Length() < 0.5f) {
        return cVec4(0.0f, 0.0f, 0.0f, 1.0f);
    }
    return cVec4(r.x, r.y, r.z, 1.0f);
}

int MouseWorker3D::GetNumKeys() {
    Enumerator *Keys = ENUM.Get("M3D_KEYS");
    const int Tail = Keys->proc != nullptr ? Keys->proc->GetAmount() : 0;
    // Counts the names of the list and of its proc, less one for "None": three names and no proc
    // give 2.
    return Keys->GetAmount() + Tail - 1;
}

bool MouseWorker3D::CheckKeyPressed(int k) {
    if (k <= 0 || k > GetNumKeys() || Emulated) {
        return false;
    }
    return _3DMGetKey(k);
}

bool MouseWorker3D::Enabled() { return Emulated || _3DMEnabled(); }

void Init3DMouse() { MWorker.Init(); }

void Close3DMouse() {}

void Process3DMouse() {
    if (!MWorker.Emulated && !MWorker.Enabled()) {
        return;
    }
    const cVec4 r = MWorker.GetRotation();
    const cVec3 t = MWorker.GetTranslation();
    const int Now = (int)Mouse3D_Services::NowMs();
    // The first call has no earlier time, so it takes the current one and gets a step of zero.
    if (!s_HavePrevTime) {
        s_PrevTime = Now;
        s_HavePrevTime = true;
    }
    // Elapsed milliseconds scaled down: 20 ms give 0.001.
    const float Step = (float)(Now - s_PrevTime) * 0.1f * 0.0005f;
    s_PrevTime = Now;

    const Mouse3DOptions &o = Mouse3D_Services::Options();
    const int Key = o.M3D_ActivationKey;
    if (Key == 1 || Key == 2) {
        // 3 - Key is the other button, 2 for 1 and 1 for 2. The cameras are reset on each call
        // while it is held.
        if (MWorker.CheckKeyPressed(3 - Key)) {
            ResetCameras();
        }
        if (MWorker.CheckKeyPressed(Key)) {
            if (VaryParamMode == 0) {
                VaryParamMode = 1;
                if (Mouse3D_Services::QuickPanelExists()) {
                    // The key is set just for the callback and cleared after it. The mode is
                    // already 1 by now, so holding the button does not repeat this.
                    Mouse3D_Services::SetLastKey(192);
                    Mouse3D_Services::QuickPanelCallbacks(100);
                    Mouse3D_Services::SetLastKey(0);
                }
            } else if (VaryParamMode == 2) {
                VaryParamMode = 3;
            }
        } else if (VaryParamMode == 1) {
            VaryParamMode = 2;
        } else if (VaryParamMode == 3) {
            VaryParamMode = 0;
        }
    }
    // Tested after the update above, so a press takes effect in the same call.
    if (VaryParamMode == 0) {
        MoveCamera(t, r, Step);
    } else {
        VaryParameters(t, r, Step);
    }
}

// Makes the next calls calibrate and start the clock afresh; the noted cursor and the cached
// texture and shader ids are kept.
void Reset3DMouseForTests() {
    s_TranslationReadings = 0;
    s_RotationReadings = 0;
    s_HavePrevTime = false;
    VaryParamMode = 0;
    MWorker = MouseWorker3D{};
}
