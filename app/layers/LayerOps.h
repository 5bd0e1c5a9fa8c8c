// The layer adjustments: eight one-shot commands that change the paint already on a layer
// (brightness and contrast, colour-space transform, CMYK, gamma, RGB factors, HSV shift,
// smoothing, sharpening). Each is a tool object with a modal dialog of its registered members,
// a live viewport preview and an Apply that walks every grid point of the faces and every texel
// of the per-texel stores of the scene mesh (PMS), calling the command's point functions.
//
// - Colours are unpacked to four floats 0..255 (blue, green, red, top byte), red, green and
//   blue are changed, and the result is packed rounding to the nearest integer. The top byte
//   (specular on grid points, coverage on texels) is kept by the colour commands.
// - A point's freeze amount f (grid Freeze, texel Freeze / 65535; 0 with
//   "ApplyToFrozenAreas") blends new x (1 - f) + old x f; f >= 1 leaves the point alone.
// - Everything runs on the main thread, inside the modal loop of the dialog; no locks.
// - Each Apply writes one stroke undo step per layer (cFaceUndo_Services::DropSurfaceUndo).
// - The code lives beside the mesh it walks, in app/paintmesh (LayerOps.cpp, LayerOpColour.cpp,
//   LayerOpSmooth.cpp, LayerOpPreview.cpp).
#pragma once

#include "app/layers/FillThumbnail.h"
#include "app/reflection/BaseClass.h"
#include "app/reflection/MemberTypes.h"
#include "comms/core/cVec3.h"
#include "comms/core/cVec4.h"

#include <cstdint>

struct ModPointInfo;
struct ModPointInfoPL;

class BasicLayerOp;

// What the commands need of the tool framework and the viewport; installed at start-up.
struct cLayerOp_Services {
    // Registers the command as a tool under its name. Default: nothing.
    static void (*InstallTool)(BasicLayerOp *Tool, const char *Name);
    // The viewport rectangle {x, y, width, height} and the world-view-projection matrix.
    // Default: an empty rectangle and the zero matrix.
    static void (*Viewport)(int Rect[4], float WVP[16]);
    // The widget clock in milliseconds. Default 0.
    static int (*CurrentTime)();
    // Whether the left mouse button is held. Default false.
    static bool (*LeftPressed)();
    // Puts every entry back to its default.
    static void ResetAll();
};

class BasicLayerOp : public BaseClass {
public:
    BasicLayerOp() = default;
    ~BasicLayerOp() override = default;
    BasicLayerOp(const BasicLayerOp &) = delete;
    BasicLayerOp &operator=(const BasicLayerOp &) = delete;
    PELM_CLASS_BASICS(BasicLayerOp)
    bool CheckDirectCasting() override { return true; }

    // ---- the tool's operations
    virtual bool IsActive() { return Active; }
    // The live preview; the per-frame routine calls it while the dialog is open.
    virtual void DrawThumbnails();
    virtual void OnClear() { Thumbnail.Clear(); }
    virtual int GetMenuCategory() { return 3; }
    virtual bool CheckIfInToolPanel() { return false; }
    virtual int GetNumCommands() { return 1; }
    // Opens the dialog and runs its loop (Ok, Apply, Undo, Cancel) until it closes.
    virtual void PerformCommand(int Command);
    virtual const char *GetCommandMessage(int) { return ""; }
    virtual const char *GetCommandHint(int) { return ""; }

    // ---- the adjustment's operations, in slot order
    virtual void PreApply() {}
    virtual void PostApply() {}
    virtual bool NeedPreview() { return true; }
    // Whether an apply may give paint to faces and tiles without the layer.
    virtual bool ApplyToEmptyFaces() { return false; }
    virtual bool AffectsGeometry() { return false; }
    virtual void ApplyToPointOnFace(ModPointInfo *) {}
    virtual void ApplyToPointPL(ModPointInfoPL *) {}
    // PreApply, Apply, PostApply, then the preview grid is cleared.
    virtual void VirtualApply();

    // One apply step over the current layer (or every visible layer) of PMS, "RepeatCount"
    // passes each. The two limits are mesh indices here (-1 none). Returns the undo steps written.
    int Apply();
    // The dialog's per-frame hook.
    void ProcessDraw(int) {}

    _str Name;
    int32_t AppliedCount = 0;
    // Undo steps written by the last VirtualApply.
    int32_t LastApplySteps = 0;
    int32_t RepeatCount = 1;
    bool ApplyToFrozenAreas = false;
    bool ApplyToHiddenFaces = false;
    bool ApplyToAllLayers = false;
    int32_t PreviewHash = -1;
    int32_t LimitByObject = 0;
    int32_t LimitByMaterial = 0;
    FillThumbnail Thumbnail;
    bool Active = false;
    bool Preview = false;
    bool RegrabPreview = false;

protected:
    // Set while Apply walks the faces: every face that held the layer before the pass has a
    // stroke copy then, so a face without one got its block in this very pass.
    bool Walking = false;
    // Registers the common six members after the command's own.
    void RegisterCommonMembers();
    // The freeze amount the colour functions use: 0 with "ApplyToFrozenAreas".
    float FreezeOf(float Freeze) const { return ApplyToFrozenAreas ? 0.0f : Freeze; }
    // Runs a colour function New(old (b, g, r) 0..255) -> new (b, g, r) on the word with the
    // freeze amount f, then clamps to Lo..255 (no lower clamp when Lo is negative) and packs.
    template <class Fn> static uint32_t Recolour(uint32_t Color, float f, float Lo, bool Clamp, Fn New);

private:
    // Preview state kept between frames.
    float LastWVP[16] = {};
    int LastRect[4] = {};
    int LastLimits[2] = {0, 0};
    int ChangeTime = 0;
    bool Halted = false;
    bool PrevAllLayers = false;
    void ComputePreview(int Hash);
};

// The colour commands: the formula works on one packed word; the point functions apply it to
// the layer point's or texel's Color with the point's freeze amount.
class CorrectBrightContrast : public BasicLayerOp {
public:
    PELM_CLASS_BASICS(CorrectBrightContrast)
    void RegisterMembers() override;
    const char *GetCommandMessage(int) override { return "BC_LAYER"; }
    const char *GetCommandHint(int) override { return "BC_LAYER_HINT"; }
    void ApplyToPointOnFace(ModPointInfo *P) override;
    void ApplyToPointPL(ModPointInfoPL *P) override;
    uint32_t Correct(uint32_t Color, float f) const;
    float Brightness = 0.0f;
    float Contrast = 0.0f;
};

class TransformColorSpace : public BasicLayerOp {
public:
    PELM_CLASS_BASICS(TransformColorSpace)
    void RegisterMembers() override;
    const char *GetCommandMessage(int) override { return "TRANSCOLOR_LAYER"; }
    const char *GetCommandHint(int) override { return "TRANSCOLOR_LAYER_HINT"; }
    // Turns the three colour members into the vectors the formula reads.
    void PreApply() override;
    void ApplyToPointOnFace(ModPointInfo *P) override;
    void ApplyToPointPL(ModPointInfoPL *P) override;
    uint32_t Correct(uint32_t Color, float f) const;
    uint32_t NewRed = 0xFFFF0000u;
    uint32_t NewGreen = 0xFF00FF00u;
    uint32_t NewBlue = 0xFF0000FFu;
    // Each member as (blue, green, red) 0..255, made by PreApply.
    comms::cVec3 Red{0, 0, 255}, Green{0, 255, 0}, Blue{255, 0, 0};
};

class CorrectCMYK : public BasicLayerOp {
public:
    PELM_CLASS_BASICS(CorrectCMYK)
    void RegisterMembers() override;
    const char *GetCommandMessage(int) override { return "CMYK_LAYER"; }
    const char *GetCommandHint(int) override { return "CMYK_LAYER_HINT"; }
    void ApplyToPointOnFace(ModPointInfo *P) override;
    void ApplyToPointPL(ModPointInfoPL *P) override;
    uint32_t Correct(uint32_t Color, float f) const;
    float DeltaC = 100.0f, DeltaM = 100.0f, DeltaY = 100.0f, DeltaK = 100.0f;
};

class CorrectGamma : public BasicLayerOp {
public:
    PELM_CLASS_BASICS(CorrectGamma)
    void RegisterMembers() override;
    const char *GetCommandMessage(int) override { return "GAMMA_LAYER"; }
    const char *GetCommandHint(int) override { return "GAMMA_LAYER_HINT"; }
    void ApplyToPointOnFace(ModPointInfo *P) override;
    void ApplyToPointPL(ModPointInfoPL *P) override;
    // Not const: the power of each byte value is kept in a table for the current Gamma.
    uint32_t Correct(uint32_t Color, float f);
    float Gamma = 1.0f;

private:
    double Table[256] = {};
    float TableGamma = -1.0f;
};

class CorrectRGB : public BasicLayerOp {
public:
    PELM_CLASS_BASICS(CorrectRGB)
    void RegisterMembers() override;
    const char *GetCommandMessage(int) override { return "RGB_LAYER"; }
    const char *GetCommandHint(int) override { return "RGB_LAYER_HINT"; }
    void ApplyToPointOnFace(ModPointInfo *P) override;
    void ApplyToPointPL(ModPointInfoPL *P) override;
    uint32_t Correct(uint32_t Color, float f) const;
    float DeltaR = 100.0f, DeltaG = 100.0f, DeltaB = 100.0f;
};

class CorrectHSV : public BasicLayerOp {
public:
    PELM_CLASS_BASICS(CorrectHSV)
    void RegisterMembers() override;
    const char *GetCommandMessage(int) override { return "HSV_LAYER"; }
    const char *GetCommandHint(int) override { return "HSV_LAYER_HINT"; }
    void ApplyToPointOnFace(ModPointInfo *P) override;
    void ApplyToPointPL(ModPointInfoPL *P) override;
    uint32_t Correct(uint32_t Color, float f) const;
    float DeltaH = 0.0f, DeltaS = 100.0f, DeltaV = 100.0f;
};

// Moves each point toward the average of its four neighbours by "Degree"; may spread paint
// one grid step (one texel) per pass into neighbours that had none.
class LayerOpSmooth : public BasicLayerOp {
public:
    PELM_CLASS_BASICS(LayerOpSmooth)
    void RegisterMembers() override;
    const char *GetCommandMessage(int) override { return "SMOOTH_LAYER"; }
    const char *GetCommandHint(int) override { return "SMOOTH_LAYER_HINT"; }
    bool ApplyToEmptyFaces() override { return true; }
    // A point none of whose neighbours can be read is left alone.
    void ApplyToPointOnFace(ModPointInfo *P) override;
    void ApplyToPointPL(ModPointInfoPL *P) override;
    float Degree = 1.0f;
};

// Smoothing with "Degree" replaced by -0.5 x "Degree" during an apply or preview: each point
// moves away from its neighbours' average.
class LayerOpSharpen : public LayerOpSmooth {
public:
    PELM_CLASS_BASICS(LayerOpSharpen)
    void RegisterMembers() override;
    const char *GetCommandMessage(int) override { return "SHARPEN_LAYER"; }
    const char *GetCommandHint(int) override { return "SHARPEN_LAYER_HINT"; }
    void PreApply() override;
    void PostApply() override;
    float SavedDegree = 1.0f;
};

extern CorrectBrightContrast m_CorrectBrightContrast;
extern CorrectHSV m_CorrectHSV;
extern CorrectRGB m_CorrectRGB;
extern CorrectGamma m_CorrectGamma;
extern CorrectCMYK m_CorrectCMYK;
extern TransformColorSpace m_TransformColorSpace;
extern LayerOpSmooth m_LayerOpSmooth;
extern LayerOpSharpen m_LayerOpSharpen;

// Installs the eight commands as tools, in the menu's order; called once at start-up.
void InstallLayerOps();
