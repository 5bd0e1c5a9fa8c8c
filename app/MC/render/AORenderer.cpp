// The offline render: preparation, the frame, tile and step loops, writing and assembling
// tiles, and restoring. AORenderer::RenderFrames and VolumeObject::RenderAO share one loop;
// the older single-object form differs in the points its Variant lists.
#include "app/MC/render/AORenderer.h"

#include "app/MC/render/CameraTracker.h"
#include "app/MC/render/RenderParams.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/render/VoxFrameRender.h"
#include "app/MC/voxel/VoxShaderParams.h"
#include "app/MC/voxel/VoxToolSettings.h"
#include "app/MC/voxel/VoxelServices.h"
#include "app/options/AppOptions.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/painttools/StdPen.h"
#include "app/render/IRenderSystem.h"
#include "app/render/PlatformShims.h"
#include "app/render/RenderSystem.h"
#include "app/render/RgbaImage.h"
#include "app/shell/Autosave.h"
#include "app/shell/PenInput.h"
#include "app/render/SkipFrame.h"
#include "app/ui/KeyState.h"
#include "app/ui/MessageBoxes.h"
#include "app/ui/TextManager.h"
#include "app/ui/ScreenshotUpload.h"
#include "comms/core/cIO.h"
#include "comms/core/cMath.h"
#include "comms/image/cImage.h"
#include "comms/image/cImageIO.h"
#include "comms/main/cMacMain.h"
#include "comms/platform/cInput.h"
#include "comms/platform/cLog.h"
#include "comms/render/RenderLookup.h"
#include "comms/render/cRender.h"
#include "comms/render/cViewer.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <vector>

using comms::cImage;
using comms::cLog;
using comms::cMat4;
using comms::cRender;
using comms::cVec3;

// Averages many draws of the scene, each under one light direction, into a picture with soft
// shadows and ambient occlusion. A step is drawn into StepTarget and added to AccumTarget; from
// time to time the sum is divided by the step count into OutputTarget, which is what gets saved.
// Global state (light list, camera, guide flags, some of RParam) is changed in place during a
// render and put back at its end. AOR keeps its targets from one call to the next, while
// VolumeObject::RenderAO works on a local renderer that frees its own.
AORenderer AOR;
// True when AccumTarget is Rgba16, whose channels stop at 1.0. Steps are then added at 1/255
// strength and the average multiplies by 255 again. Init decides it when it makes the target; the
// single-object form takes the value as it finds it.
bool UseIntBuffer = false;
bool InRender = false;

namespace {

// Engine key codes polled during a render.
constexpr int KeyEsc = 0, KeySpace = 50, KeyShift = 47, KeyCtrl = 48, KeyAlt = 49;

// What the single-object form does differently.
struct Variant {
    // Chooses the single-object form: its own targets, BaseScatter for every light, no special
    // first step, and Self drawn instead of CurVObj.
    bool Legacy = false;
    // The step count of a continuous call. Otherwise it is the number of steps taken before the
    // first average is shown, which the single-object form fixes at 5.
    int Steps = 0;
    // Adds steps to the sum left by earlier calls: no clearing, no key hints, no SkipFrame and no
    // image files.
    bool Continuous = false;
    bool DrawFlag = true;
    VolumeObject *Self = nullptr; // the object drawn by the single-object form
};

// A fresh draw of the shared generator, 0 .. 32768, and its two centred forms.
int R() { return comms::cMath::Rand(0, 32768); }
// Runs from -1 (draw 0) through 0 (draw 16384) to 1 (draw 32768). Each call uses up one draw, so
// adding or dropping a call shifts the sequence for the rest of the tile.
float U() { return float(R()) / 16384.0f - 1.0f; }
float Q() { return float(R() - 16384); }

// Takes a copy, so the caller's vector stays as it was.
cVec3 Norm(cVec3 v) {
    VolumeObject::FastNormalize(v);
    return v;
}

struct States {
    comms::cRenderCachedID Normal, Additive, Over;
};
// Local statics are built on first use, so no state is looked up before a render needs it.
States &Blends() {
    static States s;
    return s;
}
int BlendNormal() {
    return Blends().Normal.Get([] {
        return cRender::GetBlendStateID(comms::cBlendFactor::SrcAlpha, comms::cBlendFactor::InvSrcAlpha,
                                        comms::cBlendMode::Add, 0xF);
    });
}
// Plain summing of colour and alpha: this is how a step is added to AccumTarget.
int BlendAdditive() {
    return Blends().Additive.Get([] {
        return cRender::GetBlendStateID(comms::cBlendFactor::One, comms::cBlendFactor::One, comms::cBlendMode::Add,
                                        0xF);
    });
}
// For colours already multiplied by their alpha: the source goes in whole and the target is
// weakened by 1 - alpha. The averaged sum is drawn over the background this way.
int BlendOver() {
    return Blends().Over.Get([] {
        return cRender::GetBlendStateID(comms::cBlendFactor::One, comms::cBlendFactor::InvSrcAlpha,
                                        comms::cBlendMode::Add, 0xF);
    });
}

struct Shaders {
    comms::cRenderCachedID SmoothA, Div, Smooth;
};
Shaders &Screen() {
    static Shaders s;
    return s;
}

// One light of the render's copy of the light list.
struct RLight {
    cVec3 Dir;
    uint32_t Color;
    // Weights how often the light is drawn, not how bright a step is: twice the power fills about
    // twice as many slots of the light table.
    float Power;
    // Length of the random unit vector added to Dir in a step; larger values spread the directions
    // and soften the shadows.
    float Scatter;
};

void PushTarget(int Target, int Depth) { cRender::PushRenderTarget(&Target, 1, Depth, nullptr, false); }

// A Depth of -1 means no depth buffer, and then only colour is cleared. The pop gives the caller's
// target back.
void ClearTarget(int Target, int Depth) {
    PushTarget(Target, Depth);
    cRender::Clear(true, Depth != -1, comms::cColor(0, 0, 0, 0), 1.0f);
    cRender::PopRenderTarget();
}

// The rectangle covering the current target with the texture, v running from 0 to -1 down it.
void DrawCovering(int Texture, int W, int H) {
    rsSetTexture(Texture, 0);
    rsRect(Rct{0, 0, float(W), float(H)}, Rct{0, 0, 1, -1}, 0.0f, 0xFFFFFFFFu);
    rsFlush(true, true, true, true);
}

bool EndsWithNoCase(const char *s, const char *Tail) {
    const size_t n = strlen(s), t = strlen(Tail);
    // The length test comes first, since a Tail longer than s would make the pointer start before
    // the string.
    return n >= t && strcasecmp(s + n - t, Tail) == 0;
}

// Looked up where a read of Path goes: the tiles' names are relative when the work folder is,
// and their writes land in the write folder.
bool Readable(const char *Path) {
    const int Fd = comms::cIO::OpenRegularFile(comms::cIO::ResolveReadPath(Path).ToCharPtr(), nullptr);
    if (Fd < 0) {
        return false;
    }
    ::close(Fd);
    return true;
}

// The index k runs row by row through the n x n grid. The names hold no frame number, so each
// frame of a sequence reuses the files of the one before.
comms::cStr TileName(int k) {
    char Name[64];
    snprintf(Name, sizeof Name, "Temp/tempimage%d.tga", k);
    return comms::cStr(GetSafeFolder(Name));
}

void SwapFirstAndThird(cImage &Image) {
    ARGB2RGBA(reinterpret_cast<uint32_t *>(Image.GetPixels(0)), Image.Width * Image.Height);
}

// The average in OutputTarget as written: cropped, un-premultiplied with alpha, else Rgb8.
bool TakeOutput(const AORenderer &A, cImage &Image) {
    IRS->SetViewPort(InitVP);
    if (!cRender::SaveRenderTarget(A.OutputTarget, &Image) || !Image.ToFormat(comms::cFormat::Rgba8)) {
        cLog::Warning("The rendered image could not be read back");
        return false;
    }
    // The targets have the window's size; the crop keeps the central part that the view settings
    // ask for, before any format change.
    AORenderer::CropImageRGBA(Image, RParam.ViewSizeX, RParam.ViewSizeY);
    if (!RParam.StoreAlphaChannel) {
        return Image.ToFormat(comms::cFormat::Rgb8);
    }
    uint8_t *p = Image.GetPixels(0);
    const int64_t n = int64_t(Image.Width) * Image.Height;
    // Turns premultiplied colour back into plain colour: with a = 128 a channel of 64 becomes 64 *
    // 255 / 128 = 127. Rounding may push a channel above its alpha, hence the limit of 255. Pixels
    // with alpha 0 are left alone, which also avoids the division by zero.
    for (int64_t i = 0; i < n; i++, p += 4) {
        const int a = p[3];
        if (a > 0) {
            for (int c = 0; c < 3; c++) {
                p[c] = uint8_t(std::min(255, p[c] * 255 / a));
            }
        }
    }
    return true;
}

// The first file of this render that the user asked for and that could not be written; told
// in a box once the render has ended, so a sequence does not stop at every frame.
comms::cStr UnsavedResult;

// Written through a temporary file beside Path (the image writer's way): a failed write leaves
// an older file as it was.
bool Save(const cImage &Image, const char *Path, bool Users = true) {
    if (!comms::SaveImage(Path, Image)) {
        cLog::Warning("Can't save the rendered image \"%s\"", Path);
        // Users is false for the temporary tiles, whose failure is only logged. Of several
        // failures the first path is kept for the box.
        if (Users && UnsavedResult.IsEmpty()) {
            UnsavedResult = Path;
        }
        return false;
    }
    return true;
}

void TellUnsavedResult() {
    if (UnsavedResult.IsEmpty()) {
        return;
    }
    // The path goes after the text, not into it: a translation is no format.
    comms::cStr Text(TextManager::GetText("RenderNotSaved"));
    Text.Append("\n");
    Text.Append(UnsavedResult.ToCharPtr());
    // Emptied before the box opens, so one failure is told once and the next render starts with
    // none.
    UnsavedResult = "";
    ShowInfoBox(Text.ToCharPtr(), TextManager::GetText("Render"));
}

// The tiles of an n x n render interleaved into one image; a tile that does not load (or has
// another size) leaves its pixels black and transparent.
bool AssembleTiles(int n, int w, int h, cImage &Out) {
    // The size is 0 x 0 when no tile of the frame could be read back; the caller then saves
    // nothing.
    if (w <= 0 || h <= 0 || !CreateRgbaImage(Out, n * w, n * h)) {
        return false;
    }
    memset(Out.GetPixels(0), 0, size_t(Out.GetMipMappedSize(0, 1)));
    uint32_t *Big = reinterpret_cast<uint32_t *>(Out.GetPixels(0));
    for (int m = 0; m < n * n; m++) {
        cImage Tile;
        const comms::cStr Name = TileName(m);
        if (!Readable(Name.ToCharPtr()) || !LoadRgbaImage(Tile, Name.ToCharPtr())) {
            continue;
        }
        if (Tile.Width != w || Tile.Height != h) {
            cLog::Warning("Tile \"%s\" has another size; left out", Name.ToCharPtr());
            continue;
        }
        SwapFirstAndThird(Tile);
        const uint32_t *t = reinterpret_cast<const uint32_t *>(Tile.GetPixels(0));
        // Tile m holds one pixel out of each n x n block, counted from the block's far corner.
        // With n = 2, tile 0 gets dx = 1, dy = 1 and tile 3 gets 0, 0, so pixel (5, 2) of tile 0
        // lands at (11, 5). This mirrors the camera offsets set per tile in RunRender; change both
        // together.
        const int dx = n - 1 - m % n, dy = n - 1 - m / n;
        for (int y = 0; y < h; y++) {
            for (int x = 0; x < w; x++) {
                Big[size_t(y * n + dy) * size_t(n * w) + size_t(x * n + dx)] = t[size_t(y) * size_t(w) + size_t(x)];
            }
        }
    }
    return true;
}

// The targets of the single-object form: made for one call. False when one is missing.
bool MakeLegacyTargets(AORenderer &A) {
    static bool FailLogged = false, OkLogged = false;
    // With 32-bit floats the limit is out of practical reach; the 16-bit formats below stop adding
    // after 320 steps.
    A.MaxSteps = 10000000;
    comms::cFormat::Enum Format = comms::cFormat::Rgba32f;
    if (!RParam._32bitRendering) {
        A.MaxSteps = 320;
        Format = UseIntBuffer ? comms::cFormat::Rgba16 : comms::cFormat::Rgba16f;
    }
    A.AccumTarget = cRender::AddRenderTarget(A.Width, A.Height, Format, GetNearestSID(), false, 0);
    if (!RParam._32bitRendering) {
        // Success and failure have a flag each, so either message is logged once per program run
        // and not at each call.
        bool &Logged = A.AccumTarget == -1 ? FailLogged : OkLogged;
        if (!Logged) {
            Logged = true;
            cLog::Message(A.AccumTarget == -1 ? "Unable to create 16-bit render target"
                                              : "16-bit render target created successfully");
        }
    }
    if (A.AccumTarget == -1) {
        return false;
    }
    A.StepTarget = cRender::AddRenderTarget(A.Width, A.Height, comms::cFormat::Rgba8, GetNearestSID(), false, 0);
    A.OutputTarget = cRender::AddRenderTarget(A.Width, A.Height, comms::cFormat::Rgba8, GetNearestSID(), false, 0);
    if (A.StepTarget != -1) {
        A.StepDepth = cRender::AddRenderDepth(A.StepTarget);
    }
    // On false the caller skips its loops but still restores its state; the targets that were made
    // are freed with the renderer.
    return A.StepTarget != -1 && A.OutputTarget != -1 && A.StepDepth != -1;
}

// The key of the hotkey "UPLOAD_SCREENSHOT" and its modifiers; false when there is none.
bool UploadHotKey(int &VK, bool &Ctrl, bool &Shift, bool &Alt) {
    const OneHotKey *k = AppOptions::GetHotKey("UPLOAD_SCREENSHOT");
    if (k == nullptr) {
        return false;
    }
    VK = k->Code, Ctrl = k->Ctrl, Shift = k->Shift, Alt = k->Alt;
    return true;
}

// The guides a render hides and gives back, in this order: the navigation-zone display (not
// drawn in this build), the grid, the axis and the symmetry plane.
void GetGuideFlags(bool f[4]) {
    f[0] = false;
    f[1] = AppOptions::ShowGrid, f[2] = AppOptions::ShowAxis, f[3] = ShowSymmtryPlane;
}
// Ignores f[0], which GetGuideFlags reports as false in any case.
void SetGuideFlags(const bool f[4]) { AppOptions::ShowGrid = f[1], AppOptions::ShowAxis = f[2], ShowSymmtryPlane = f[3]; }

// Saves the global state, runs the loops over frames, tiles and steps, then restores. There is no
// early return: stops go through the Stop flag and missing targets through TargetsOk, so the
// restoring part is reached. Keep it that way when adding an exit, or the scene is left with the
// render's lights, camera and settings.
void RunRender(AORenderer &A, const Variant &V) {
    const bool Cont = V.Continuous;
    // 1 .. 3.
    rsEnableZ(true);
    InRender = true;
    bool HaveUpload = false;
    {
        int VK;
        bool c, s, a;
        HaveUpload = !Cont && UploadHotKey(VK, c, s, a);
    }
    bool Guides[4], Kept[4];
    GetGuideFlags(Kept);
    std::copy(Kept, Kept + 4, Guides);
    Guides[0] = false;
    // Off for the whole render; the old value returns at the end.
    const bool KeptAllowBB = VolumeObject::AllowBB;
    VolumeObject::AllowBB = false;
    if (RParam.HideGuides && !Cont) {
        Guides[1] = Guides[2] = Guides[3] = false;
    }
    SetGuideFlags(Guides);
    // A continuous call writes the settings only when they differ from the file, since such calls
    // come again and again.
    if (Cont) {
        WriteRParamFileIfChanged("rparam.xml");
    } else {
        WriteRParamFile("rparam.xml");
        RP_PlanePos = nullptr;
    }
    // 4 .. 6.
    A.Width = int(InitVP.w);
    // Width and Height must be set before the targets are made, because both ways of making them
    // read these fields.
    A.Height = int(InitVP.h);
    // A copy, not a reference: entry 0 is overwritten in every step and needs this value at the
    // end.
    const cVec3 MainLight = GlobalLightList[0];
    bool TargetsOk;
    if (V.Legacy) {
        TargetsOk = MakeLegacyTargets(A);
    } else {
        A.Init();
        TargetsOk = A.AccumTarget != -1 && A.StepTarget != -1 && A.OutputTarget != -1 && A.StepDepth != -1;
    }
    // Serves twice: as the start time for the minutes left and as the random seed of each tile.
    const int t0 = int(cVoxel_Services::GetTimeMs());
    comms::cViewer *Viewer = cRender::s_Viewer;
    comms::cViewer::State KeptCamera;
    if (Viewer != nullptr) {
        KeptCamera = Viewer->m_State;
    }
    // Both may be changed below for this one render, and both are put back at the end.
    const bool KeptAlpha = RParam.StoreAlphaChannel;
    const float KeptLightness = RParam.Lightness;
    // 7 .. 10.
    const int n = std::max(0, RParam.RenderSize) + 1;
    std::vector<RLight> Lights;
    for (int i = 0; i < RParam.Lights.Count(); i++) {
        const ExtraLight *l = RParam.Lights[i];
        float d[3];
        ExtraLight::Direction(l->xPos, l->yPos, d);
        Lights.push_back({cVec3(d[0], d[1], d[2]), l->Color, l->Power, l->Light_Scatter});
    }
    // Without lights of its own the render uses the scene's main light, in neutral grey and with a
    // little scatter.
    if (Lights.empty()) {
        Lights.push_back({MainLight, 0xFF808080u, 1.0f, 0.05f});
    }
    // Maps a random byte to a light in proportion to Power. For powers 1 and 3 the first light
    // ends at int(1 * 256.01 / 4) = 64 and takes slots 0 to 63; the second ends at 256 and takes
    // the other 192. The extra .01 keeps rounding from leaving the last slot unfilled. With a
    // total of 0 the slots stay at light 0.
    int Table[256] = {};
    int Main = 0;
    {
        float Total = 0;
        for (const RLight &l : Lights) {
            Total += l.Power;
        }
        float Sum = 0, Best = 0;
        int From = 0;
        for (int i = 0; i < int(Lights.size()); i++) {
            Sum += Lights[i].Power;
            // The strict comparison gives a tie to the earlier light. Main is used in the first
            // step of a tile, and a valid SelectedLight overrides it.
            if (Lights[i].Power > Best) {
                Best = Lights[i].Power;
                Main = i;
            }
            if (Total > 0) {
                const int To = std::min(256, int(Sum * 256.01f / Total));
                for (; From < To; From++) {
                    Table[From] = i;
                }
            }
        }
        if (RParam.SelectedLight >= 0 && RParam.SelectedLight < int(Lights.size())) {
            Main = RParam.SelectedLight;
        }
    }
    float L = MainLight.Length();
    // Below 1 the setting dims the light itself and continues as 1: 0.5 halves L, and the
    // averaging then uses 1 / 100. The user's value comes back at the end.
    if (!V.Legacy && RParam.Lightness < 1) {
        L *= RParam.Lightness;
        RParam.Lightness = 1;
    }

    // 11 .. 14.
    int Start = 0, End = 1, F = 1, S = 1000000;
    const bool Tiled = n > 1;
    if (Tiled) {
        // These counts stay below the step limit of the matching format (220 under 255 and 320,
        // 240 under 320), so a tile ends before steps stop adding to it. An untiled picture keeps
        // the large default and in practice runs until a key stops it.
        S = RParam._32bitRendering ? 256 : (V.Legacy ? 240 : 220);
    }
    if (Cont) {
        S = V.Steps;
    }
    CameraTracker Tracker;
    bool Track = false;
    if (RParam.RenderFramesSeq && !Cont) {
        F = RParam.NumFinalFrames;
        // Replaces the tile's step count too, so in a sequence each tile of each frame gets this
        // many steps.
        S = RParam.MaxRenederSteps;
        if (RParam.UseCameraShortcuts) {
            for (int i = 0; i < StdPenTool::CamShortcuts.Count(); i++) {
                Tracker.AddCamera(StdPenTool::CamShortcuts[i]);
            }
        }
        Track = Viewer != nullptr && Tracker.SetupSplines(RParam.ClosedSpline);
        if (Track && F != 1) {
            End = F;
            if (F > 1 && RParam.RenderSubSequence) {
                Start = RParam.StartSubFrame;
                End = RParam.EndSubFrame;
            }
        }
        if (Viewer != nullptr) {
            // Adding cameras moved the view; the path starts from the remembered one.
            Viewer->m_State = KeptCamera;
            Viewer->Update();
        }
    }
    // Without a usable camera path, or with one frame asked for, the render is a single picture.
    // Files ending in .bmp or .jpg are then written without alpha, over the background.
    if (!(Track && F != 1)) {
        Start = 0, End = 1, F = 1;
        const char *Result = RParam.RenderResult.cpchar();
        if (!Cont && Result[0] != 0 && (EndsWithNoCase(Result, ".bmp") || EndsWithNoCase(Result, ".jpg"))) {
            RParam.StoreAlphaChannel = false;
        }
    }
    const double T = double(std::max(0, End - Start)) * S;
    // Steps still to take before the next average is computed and shown. It is 9 after each
    // showing, so every tenth step is shown.
    int Counter = V.Legacy ? 5 : V.Steps;
    bool Stop = false;
    long long StepsSoFar = 0;
    int Written = 0;
    // Static, so a step that does not write a new text shows the last one again.
    static char Line[160] = "";

    const int SmoothA = Screen().SmoothA.Get([] { return IRS->GetScreenShader("hud_smoothA"); });
    const int Div = Screen().Div.Get([] { return IRS->GetScreenShader("hud_div"); });
    const int Smooth = Screen().Smooth.Get([] { return IRS->GetScreenShader("hud_smooth"); });
    const int MulF = IRS->GetShaderVarID(SmoothA, "MulF");
    const int MulFactor = IRS->GetShaderVarID(Div, "MulFactor");
    const int MulFactorAlpha = IRS->GetShaderVarID(Div, "MulFactorAlpha");

    // With a target missing the loop body never runs and control goes straight to the restoring
    // part.
    for (int i = Start; TargetsOk && i < End && !Stop; i++) {
        // 1, 2.
        char FrameName[1024] = "";
        bool Skip = false;
        if (F != 0 && !Cont) {
            const comms::cStr Folder = RParam.SequenceFolder();
            comms::cIO::CreatePath(Folder.ToCharPtr());
            // Alpha wins over SaveAsBMP, and jpg is the fallback; frame 12 without either becomes
            // 000012.jpg.
            snprintf(FrameName, sizeof FrameName,
                     RParam.StoreAlphaChannel ? "%s%06d.tga" : RParam.SaveAsBMP ? "%s%06d.bmp" : "%s%06d.jpg",
                     Folder.ToCharPtr(), i);
            // A skipped frame still passes through the tile loop, but takes no steps and writes
            // nothing.
            Skip = RParam.DontOverwriteFiles && Readable(FrameName);
        }
        // Uses the frame's number in the full sequence, so a sub-sequence gets the same camera
        // places as a full run: frame 25 of 100 is at 0.25 either way.
        const float FrameTime = F != 0 ? float(i) / float(F) : 0.0f;
        if (Tiled && !Cont && !Skip) {
            // Tiles of an earlier render must not fill the tiles this one does not reach.
            for (int k = 0; k < n * n; k++) {
                const comms::cStr Name = TileName(k);
                if (Readable(Name.ToCharPtr())) {
                    comms::cIO::RemoveFile(Name.ToCharPtr());
                }
            }
        }
        int TileW = 0, TileH = 0;
        // 3.
        for (int k = 0; k < n * n && !Stop; k++) {
            // A continuous call leaves the sum and StepCount alone, which is what lets the picture
            // improve from call to call.
            if (!Cont) {
                ClearTarget(A.AccumTarget, A.StepDepth);
                A.StepCount = 0;
                // Directions left from the last tile would shift its random sequence.
                A.AODirections.Clear();
            }
            if (AORenderer::BreakRender()) {
                Stop = true;
            } else if (HaveUpload && AORenderer::CheckSCR()) {
                UploadScreenshot();
                UploadScreenshotProcess();
                Stop = true;
            } else if (ExitState) {
                Stop = true;
            }
            if (Stop) {
                break;
            }
            // The same seed for each tile and frame of a render, so they get the same light
            // directions in the same order. Otherwise neighbouring pixels, which come from
            // different tiles, would differ in lighting, and a sequence would flicker.
            comms::cMath::Randomize(unsigned(t0));
            if (F > 1 && Track) {
                Tracker.SetCameraFromTime(FrameTime);
            }
            // One step.
            for (int l = 0; l < S && !Stop && !Skip;) {
                // A stop seen here does not cut the step short: it is drawn and added, and the
                // loop ends at its next test.
                if (AORenderer::BreakRender()) {
                    Stop = true;
                } else if (HaveUpload && AORenderer::CheckSCR()) {
                    UploadScreenshot();
                    UploadScreenshotProcess();
                    Stop = true;
                }
                const int r = R();
                // Occlusion steps take AO_Percent of the draws: at 25 the limit is 8192 of 32768.
                // Outside the single-object form step 0 is excluded, as it belongs to the main
                // light.
                const bool AO = RParam.AO_Percent * 32768.0f / 100.0f > float(r) && (V.Legacy || A.StepCount > 0);
                const bool Shadows = !RParam.WithoutShadow;
                VoxToolSettings::ActivateMCubes(V.Legacy ? true : Shadows, Shadows);
                comms::cViewer *View = cRender::s_Viewer;
                const cVec3 Fwd = View != nullptr ? View->m_Forward : cVec3::AxisNegZ;
                cVec3 Dir;
                uint32_t Color;
                if (AO) {
                    if (A.AODirections.Count() == 0) {
                        cVec3 v;
                        // Points outside the unit ball are drawn again. Normalizing points of the
                        // whole cube would favour the directions of its corners.
                        do {
                            v.x = Q() / 16384.0f;
                            v.y = Q() / 16384.0f;
                            v.z = Q() / 16384.0f;
                        } while (v.Length() > 1.0f);
                        const cVec3 d = Norm(v);
                        const cVec3 nn = -d;
                        const cVec3 c = Norm(cVec3::Cross(Fwd, nn));
                        const cVec3 e = Norm(cVec3::Cross(c, nn));
                        // Three axes at right angles, each in both directions, so any six steps
                        // served from one batch light the object evenly from around it. They are
                        // used from the end of the list, -e first.
                        const cVec3 Six[6] = {d, -d, c, -c, e, -e};
                        for (const cVec3 &s : Six) {
                            A.AODirections.Add(s);
                        }
                    }
                    Dir = Norm(A.AODirections.pop_back());
                    Global_Shadow_Value = 0;
                    // 0x80 per channel becomes 1.0 in LightColor, so occlusion steps are not
                    // tinted.
                    Color = 0xFF808080u;
                } else {
                    cVec3 v;
                    do {
                        v.x = U();
                        v.y = U();
                        v.z = U();
                    } while (v.LengthSq() > 1.0f);
                    v = Norm(v);
                    const RLight *Lt = &Lights[size_t(Table[R() & 255])];
                    // The first step uses the main light without scatter, so the first picture
                    // shown already has the expected lighting. The random values are drawn before
                    // this test, which leaves the sequence the same length in either case.
                    if (!V.Legacy && A.StepCount == 0) {
                        v = cVec3::Zero;
                        Lt = &Lights[size_t(Main)];
                    }
                    const float Scatter = V.Legacy ? RParam.BaseScatter : Lt->Scatter;
                    // A random point on a sphere of radius Scatter around the light's direction,
                    // normalized again; with Scatter 0 it is the direction itself.
                    Dir = Norm(v * Scatter + Lt->Dir);
                    Color = Lt->Color;
                    Global_Shadow_Value = RParam.ShadowPercent / 100.0f;
                }
                // 5.
                GlobalLightList[0] = Dir * L;
                // Scales so that 128 is 1.0: a channel of 64 halves the light and 255 nearly
                // doubles it.
                VolumeObject::LightColor = comms::cVec4(float((Color >> 16) & 0xFF) / 128.0f,
                                                        float((Color >> 8) & 0xFF) / 128.0f,
                                                        float(Color & 0xFF) / 128.0f, 1.0f);
                StepsSoFar++;
                // 6. Depth of field.
                {
                    // The result is dropped, but the call uses up a draw; without it the later
                    // random values would all shift.
                    R();
                    const float q2 = Q(), q3 = Q();
                    const cVec3 Right = View != nullptr ? View->m_Right : cVec3::AxisX;
                    const cVec3 Up = View != nullptr ? View->m_Up : cVec3::AxisY;
                    const cVec3 Axis = Norm(Right * q3 + Up * q2);
                    // Depth of field: the world is turned by a random small angle, at most
                    // DOF_Degree either way, about an axis in the screen plane through the point
                    // DOF_Shift along the view. What lies near that point hardly moves and stays
                    // sharp in the average, while the rest blurs. A DOF_Degree of 0 turns nothing.
                    const float Deg = Q() / 16384.0f * RParam.DOF_Degree;
                    cRender::SetWorldMatrix(cMat4::RotationAt(Fwd * RParam.DOF_Shift, Axis, Deg));
                }
                // 7 .. 10.
                cRender::Clear(false, true, comms::cColor(0, 0, 0, 0), 1.0f);
                PushTarget(A.StepTarget, A.StepDepth);
                cRender::Clear(true, true, comms::cColor(0, 0, 0, 0), 1.0f);
                {
                    // Drawn even if neither tiling nor Use_AA needs them, so these settings do not
                    // alter the light sequence.
                    const float u1 = U(), u2 = U();
                    if (View != nullptr) {
                        if (Tiled) {
                            // Tile column k % n moves the view by 2 / n per tile, with a random
                            // part of up to 1 / n either way, so neighbouring tiles meet without a
                            // gap. With n = 2, column 0 covers -0.5 to 0.5 and column 1 covers 0.5
                            // to 1.5.
                            View->SetDXY((2.0f * float(k % n) + u1) / float(n), (2.0f * float(k / n) + u2) / float(n));
                        } else if (RParam.Use_AA) {
                            View->SetDXY(u1, u2);
                        }
                    }
                }
                // Beyond the limit nothing is drawn, so the cleared StepTarget adds zero and the
                // sum cannot outgrow its format.
                if (A.StepCount < A.MaxSteps) {
                    if (V.Legacy) {
                        V.Self->Render(V.DrawFlag, false);
                    } else if (CurVObj != nullptr) {
                        CurVObj->Render(V.DrawFlag, RParam.ShowRetopoMesh);
                    }
                }
                if (View != nullptr) {
                    // The offset belongs to the object's draw alone; it must be gone before the
                    // average and the text are drawn.
                    View->SetDXY(0, 0);
                }
                cRender::SetWorldMatrix(cMat4::Identity);
                cRender::PopRenderTarget();
                // 11. Accumulate.
                rsEnableZ(false);
                // No depth buffer is attached here, and the depth test is off while the covering
                // rectangle is drawn.
                PushTarget(A.AccumTarget, -1);
                if (V.Legacy) {
                    rsSetShader(Smooth);
                } else {
                    rsSetShader(SmoothA);
                    IRS->SetShaderVar(SmoothA, MulF, UseIntBuffer ? 1.0f / 255.0f : 1.0f);
                }
                cRender::SetBlendState(BlendAdditive());
                DrawCovering(A.StepTarget, A.Width, A.Height);
                cRender::SetBlendState(BlendNormal());
                cRender::PopRenderTarget();
                rsEnableZ(true);
                // 12.
                if (Counter != 0 && l != S - 1) {
                    // The step is in the sum but not yet in OutputTarget. The last step (l == S -
                    // 1) never comes this way, so a finished tile is saved with all its steps,
                    // while a stop between showings saves the average last shown.
                    Counter--;
                    l++;
                    A.StepCount++;
                    continue;
                }
                // 13, 14. The average, into OutputTarget and onto the screen.
                float Factor, FactorAlpha;
                if (V.Legacy) {
                    const float Rn = float(std::max(1, std::min(A.MaxSteps, A.StepCount)));
                    Factor = RParam.Lightness / 100.0f / Rn;
                    FactorAlpha = 1.0f / Rn;
                } else {
                    // StepCount is raised only at the end of the step, but the step is already in
                    // the sum, hence the + 1: with StepCount 9 and Lightness 100 the factor is 1 /
                    // 10. The limit matches the steps that really added something.
                    const float N = float(std::min(A.MaxSteps, A.StepCount + 1));
                    Factor = RParam.Lightness / 100.0f * (UseIntBuffer ? 255.0f : 1.0f) / N;
                    // Lightness is left out, since it should change brightness and not coverage.
                    FactorAlpha = (UseIntBuffer ? 255.0f : 1.0f) / N;
                }
                rsEnableZ(false);
                // The same average is drawn twice: pass 0 into OutputTarget, the source of the
                // files, and pass 1 onto the screen over the viewport's background.
                for (int Pass = 0; Pass < 2; Pass++) {
                    if (Pass == 0) {
                        PushTarget(A.OutputTarget, -1);
                        if (RParam.StoreAlphaChannel) {
                            // With alpha stored the output starts out transparent; otherwise the
                            // background becomes part of the saved picture.
                            cRender::Clear(true, false, comms::cColor(0, 0, 0, 0), 1.0f);
                        } else {
                            cVoxel_Services::RenderBackground(Rct{0, 0, float(A.Width), float(A.Height)}, 0);
                        }
                    } else {
                        cVoxel_Services::RenderBackground(InitVP, 0);
                    }
                    rsSetShader(Div);
                    IRS->SetShaderVar(Div, MulFactor, Factor);
                    IRS->SetShaderVar(Div, MulFactorAlpha, FactorAlpha);
                    cRender::SetBlendState(BlendOver());
                    DrawCovering(A.AccumTarget, A.Width, A.Height);
                    cRender::SetBlendState(BlendNormal());
                    rsRestoreShader();
                    if (Pass == 0) {
                        cRender::PopRenderTarget();
                    } else if (!Cont) {
                        if (l != S - 1) {
                            const int Rays = std::min(l, A.MaxSteps);
                            if (F < 2) {
                                snprintf(Line, sizeof Line, "Press ESC to stop. Rays: %d", Rays);
                            } else {
                                const int Now = int(cVoxel_Services::GetTimeMs());
                                // Elapsed minutes times the work left relative to the work done:
                                // after 2 minutes with 250 of T = 1000 steps, 2 * (4 - 1) = 6
                                // minutes are left. StepsSoFar is at least 1 here.
                                const double Left = double(Now - t0) / 1000.0 / 60.0 * (T / double(StepsSoFar) - 1.0);
                                snprintf(Line, sizeof Line, "Frame %04d/%d (%d min left). Press ESC to stop. Rays: %d",
                                         i + 1, F, int(Left), Rays);
                            }
                        }
                        DrawSmallText(0, 0, 0x80FFFFFFu, Line);
                        rsFlush(true, true, true, true);
                    }
                }
                rsEnableZ(true);
                // 15.
                if (!Cont) {
                    // Both flags are set just for the SkipFrame call and then get their former
                    // values, which may already have been true.
                    const bool KeptPause = IgnoreSystemPause, KeptRender = IgnoreRender;
                    IgnoreSystemPause = IgnoreRender = true;
                    SkipFrame();
                    IgnoreSystemPause = KeptPause;
                    IgnoreRender = KeptRender;
                }
                // 16.
                if (AORenderer::BreakRender()) {
                    Stop = true;
                } else if (HaveUpload && AORenderer::CheckSCR()) {
                    UploadScreenshot();
                    UploadScreenshotProcess();
                    Stop = true;
                }
                // On ExitState the step loop is left without setting Stop; the check at the start
                // of the next tile sets it. The tile reached so far is still saved below.
                if (!Stop && !ExitState) {
                    Counter = 9;
                    l++;
                    A.StepCount++;
                } else {
                    Counter = 10;
                    break;
                }
            }
            // 5. The tile's image.
            if (F != 0 && !Skip && !Cont) {
                cImage Image;
                // Also reached after a stop, so the user keeps the picture as far as it got. If
                // reading back fails, no file is written, and a tile then stays black in the
                // assembled frame.
                if (TakeOutput(A, Image)) {
                    // The size after cropping, which AssembleTiles expects of the tiles it loads.
                    TileW = Image.Width;
                    TileH = Image.Height;
                    if (Tiled) {
                        Save(Image, TileName(k).ToCharPtr(), false);
                    } else if (F == 1) {
                        // With no result name the single picture is only shown on the screen.
                        if (RParam.RenderResult.cpchar()[0] != 0) {
                            Save(Image, RParam.RenderResult.cpchar());
                        }
                    } else if (Save(Image, FrameName)) {
                        char Title[64];
                        snprintf(Title, sizeof Title, "%d/%d", ++Written, End - Start + 1);
                        comms::cMain_SetWindowTitle(Title);
                    }
                }
            }
        }
        // 4. The frame from its tiles.
        if (Tiled && !Cont && !Skip && F != 0) {
            // A stopped frame is assembled too; the tiles not reached leave their pixels black and
            // transparent, or plain black once converted to Rgb8.
            cImage Big;
            if (AssembleTiles(n, TileW, TileH, Big) &&
                (RParam.StoreAlphaChannel || Big.ToFormat(comms::cFormat::Rgb8))) {
                if (F == 1) {
                    if (RParam.RenderResult.cpchar()[0] != 0) {
                        Save(Big, RParam.RenderResult.cpchar());
                    }
                } else {
                    Save(Big, FrameName);
                }
            }
        }
    }

    // Restoring.
    VolumeObject::LightColor = comms::cVec4(1, 1, 1, 1);
    cRender::SetWorldMatrix(cMat4::Identity);
    GlobalLightList[0] = MainLight;
    // A fixed value, not the one from before the render, since the steps overwrite it without
    // keeping a copy.
    Global_Shadow_Value = 0.25f;
    VolumeObject::AllowBB = KeptAllowBB;
    if (Viewer != nullptr) {
        // Undoes the moves along the camera path; the offset is cleared as well, and Update then
        // applies the restored state.
        Viewer->m_State = KeptCamera;
        Viewer->SetDXY(0, 0);
        Viewer->Update();
    }
    SetGuideFlags(Kept);
    RParam.StoreAlphaChannel = KeptAlpha;
    RParam.Lightness = KeptLightness;
    InRender = false;
    // Comes last, so the box opens with the scene and the settings already restored.
    TellUnsavedResult();
}

} // namespace

// Harmless after an explicit FreeTextures, which leaves the IDs at -1.
AORenderer::~AORenderer() { FreeTextures(); }

// Makes only the targets that do not exist yet, with the current Width and Height, which must be
// set before. Existing ones keep the size and format they were made with; to get new ones, call
// Reset(true) first.
void AORenderer::Init() {
    static bool FailLogged = false, OkLogged = false;
    if (AccumTarget == -1) {
        MaxSteps = 10000000;
        if (RParam._32bitRendering) {
            UseIntBuffer = false;
            AccumTarget = cRender::AddRenderTarget(Width, Height, comms::cFormat::Rgba32f, GetNearestSID(), false, 0);
        } else {
            const char *Vendor = cRender::GetVendor();
            UseIntBuffer = Vendor != nullptr && strstr(Vendor, "ATI") != nullptr;
            // In Rgba16 a step adds at most 1 / 255 per channel, so 255 steps just fill the range
            // up to 1.0.
            MaxSteps = UseIntBuffer ? 255 : 320;
            const comms::cFormat::Enum Format = UseIntBuffer ? comms::cFormat::Rgba16 : comms::cFormat::Rgba16f;
            AccumTarget = cRender::AddRenderTarget(Width, Height, Format, GetNearestSID(), false, 0);
            bool &Logged = AccumTarget == -1 ? FailLogged : OkLogged;
            if (!Logged) {
                Logged = true;
                cLog::Message(AccumTarget == -1 ? "Unable to create 16-bit render target"
                                                : "16-bit render target created successfully");
            }
        }
        // A new target has undefined contents and must be cleared before the first step is added;
        // the step count starts again with it.
        Reset(false);
        if (AccumTarget == -1) {
            return;
        }
    }
    if (StepTarget == -1) {
        StepTarget = cRender::AddRenderTarget(Width, Height, comms::cFormat::Rgba8, GetNearestSID(), false, 0);
    }
    if (OutputTarget == -1) {
        OutputTarget = cRender::AddRenderTarget(Width, Height, comms::cFormat::Rgba8, GetNearestSID(), false, 0);
    }
    // The depth buffer is made to fit StepTarget, so it has to come after it and is left out when
    // that failed.
    if (StepDepth == -1 && StepTarget != -1) {
        StepDepth = cRender::AddRenderDepth(StepTarget);
    }
}

// With FreeTargets the targets are gone before the clearing is reached, so it is skipped and the
// next Init makes them anew. Without it they stay, and only the sum, the step count and the
// waiting occlusion directions are dropped.
void AORenderer::Reset(bool FreeTargets) {
    if (FreeTargets) {
        FreeTextures();
    }
    if (AccumTarget != -1) {
        ClearTarget(AccumTarget, -1);
        cRender::SetWorldMatrix(cMat4::Identity);
    }
    StepCount = 0;
    AODirections.Clear();
}

void AORenderer::FreeTextures() {
    for (int *ID : {&AccumTarget, &StepTarget, &OutputTarget, &StepDepth}) {
        if (*ID != -1) {
            IRS->DeleteTexture(*ID);
            *ID = -1;
        }
    }
    // The count describes the sum in AccumTarget, which no longer exists.
    StepCount = 0;
}

// The form that draws CurVObj; it works on this renderer's lasting targets, which is why repeated
// continuous calls can build on each other.
void AORenderer::RenderFrames(int Steps, bool Continuous, bool DrawFlag) {
    Variant V;
    V.Steps = Steps;
    V.Continuous = Continuous;
    V.DrawFlag = DrawFlag;
    RunRender(*this, V);
}

// Acquires the input state before reading the keys. CheckSCR does not, so RunRender calls this one
// first each time.
bool AORenderer::BreakRender() {
    comms::cInput::Acquire();
    return comms::cInput::IsDown(KeyEsc) || comms::cInput::IsDown(KeySpace);
}

bool AORenderer::CheckSCR() {
    int VK = 0;
    bool Ctrl = false, Shift = false, Alt = false;
    if (!UploadHotKey(VK, Ctrl, Shift, Alt)) {
        return false;
    }
    // The modifiers must match exactly: a hotkey with Ctrl alone does not fire while Shift is held
    // as well.
    return comms::cInput::IsDown(GetCodeByVK(VK)) && comms::cInput::IsDown(KeyCtrl) == Ctrl &&
           comms::cInput::IsDown(KeyShift) == Shift && comms::cInput::IsDown(KeyAlt) == Alt;
}

// Keeps the central part and never enlarges: a 1000 x 800 image cropped to 600 x 900 becomes 600 x
// 800, starting at x0 = 200, y0 = 0. If a side would be 0 or the new image cannot be made, the
// image stays as it was.
void AORenderer::CropImageRGBA(cImage &Image, int W, int H) {
    if (Image.IsEmpty() || (Image.Width == W && Image.Height == H)) {
        return;
    }
    const int nw = std::min(Image.Width, W), nh = std::min(Image.Height, H);
    if (nw <= 0 || nh <= 0) {
        return;
    }
    cImage Out;
    if (!Out.Create(Image.Format, nw, nh, 1, 1)) {
        return;
    }
    // Bytes per pixel taken from the row size, so the copy is not tied to one format; it relies on
    // rows without padding.
    const int64_t Px = Image.GetRowSize(0) / Image.Width;
    const int x0 = (Image.Width - nw) / 2, y0 = (Image.Height - nh) / 2;
    for (int y = 0; y < nh; y++) {
        memcpy(Out.GetPixels(0) + int64_t(y) * Out.GetRowSize(0),
               Image.GetPixels(0) + int64_t(y + y0) * Image.GetRowSize(0) + x0 * Px, size_t(nw * Px));
    }
    Image = Out;
}

void AORenderer::DeleteTempTextures() { ::DeleteTempTextures(); }

// Renders this object alone, with targets made for the call. Steps stays 0 and Continuous false,
// so it runs as a full render that polls the keys and saves its result.
void VolumeObject::RenderAO(bool DrawFlag) {
    AORenderer Local; // its targets go with it
    Variant V;
    V.Legacy = true;
    V.DrawFlag = DrawFlag;
    V.Self = this;
    RunRender(Local, V);
    // Freed before the temporary textures are deleted and not only at the end of the scope; the
    // destructor then finds nothing to do.
    Local.FreeTextures();
    ::DeleteTempTextures();
}


// Has to run before RenderHook is called; the hook then renders with the shared AOR.
void AORenderer_InstallHooks() {
    RenderParams::RenderHook = [] {
        AOR.Reset(false);
        // With Steps 0 the very first step is shown at once, and the following showings come every
        // ten steps.
        AOR.RenderFrames(0, false, true);
    };
}
