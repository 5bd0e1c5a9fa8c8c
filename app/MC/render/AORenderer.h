// AORenderer: the progressive offline renderer of the voxel scene. A render draws the scene
// many times, each lit from one randomly chosen direction (an extra light of RParam jittered
// by its scatter, or an ambient-occlusion direction), turned slightly about the focal pivot
// and shifted by a sub-pixel amount, and adds every drawing into an accumulation target; the
// shown and written image is the running average brightened by RParam.Lightness.
//
// The program keeps one renderer, AOR. It owns its four render targets (ids -1 while absent)
// and frees them in FreeTextures and its destructor. A render runs inside one call on the main
// thread: it presents frames itself (SkipFrame) and polls Esc and Space at every step. Every
// global a render changes (the main light, the light colour, the shadow level, the guides,
// the camera, StoreAlphaChannel, Lightness) is given back when it ends, also when a target
// is missing. VolumeObject::RenderAO is the older single-object form with its own targets.
#pragma once

#include "app/core/DynArray.h"
#include "comms/core/cVec3.h"

namespace comms {
class cImage;
}

class AORenderer {
public:
    AORenderer() = default;
    AORenderer(const AORenderer &) = delete;
    AORenderer &operator=(const AORenderer &) = delete;
    // Frees the targets.
    ~AORenderer();

    // Creates the missing targets at Width x Height; a missing accumulation target (logged
    // once per process) leaves the others uncreated. A caller that changes the size frees the
    // targets first.
    void Init();
    // Optionally frees the targets; clears the accumulation target when it exists, empties the
    // direction pool and sets StepCount to 0.
    void Reset(bool FreeTargets);
    // Deletes the targets that exist; every id becomes -1 and StepCount 0.
    void FreeTextures();
    // The render. Steps: steps per frame in continuous mode and, in every mode, the steps
    // before the first on-screen update; Continuous: the render room's per-frame preview;
    // DrawFlag goes to the voxel object drawing. A normal render is (0, false, true).
    void RenderFrames(int Steps, bool Continuous, bool DrawFlag);
    // Polls the input; whether Esc or Space is down.
    static bool BreakRender();
    // Whether the upload hotkey ("UPLOAD_SCREENSHOT") is pressed with exactly its
    // modifiers; false when there is none.
    static bool CheckSCR();
    // Centre crop to at most Width x Height (each side the smaller of the two).
    static void CropImageRGBA(comms::cImage &Image, int Width, int Height);
    // Releases the voxel frame's temporary textures (::DeleteTempTextures).
    static void DeleteTempTextures();

    int AccumTarget = -1;
    int StepTarget = -1;   // Rgba8, one step's drawing
    int OutputTarget = -1; // Rgba8, the finished average for writing
    int StepDepth = -1;    // the depth buffer of StepTarget
    int Width = 0, Height = 0;
    int StepCount = 0;     // steps accumulated since the last clear
    int MaxSteps = 0;      // steps after which nothing more is added
    DynArray<comms::cVec3, 15> AODirections; // taken from the end
};

extern AORenderer AOR;
// The accumulation target is 16-bit integer (the "ATI" vendor path).
extern bool UseIntBuffer;
// Set while a render runs.
extern bool InRender;

// Installs RenderParams::RenderHook: Reset(false), then a normal render.
void AORenderer_InstallHooks();
