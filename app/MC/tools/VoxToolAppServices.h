// What the voxel sculpt tool asks of the application above it: the file commands' mesh codecs,
// the retopology solver's tracing, the fill tools' outline converter, the reference image
// planes and the text tool. The tool's calls into the engine and the libraries below it are
// plain calls; the engine's, the primitives' and the voxel renderer's calls up are
// cVoxel_Services (app/MC/voxel/VoxelServices.h). Each entry is a function pointer whose
// default is inert, so that the tool works before anything is installed; the program installs
// the real ones at start-up, tests install recording ones. Defaults:
//   AddCodecsStringExport  appends nothing (true)
//   ConvertPicToPolygones  appends nothing
//   TestQu2                does nothing
//   ShowReferenceImages, ShowShaders, ChooseRefImage, CloseRefImage
//                          do nothing
//   CreateShadersPanel     the dockable pop-up window "Shaders" of the shell (a seam: a test
//                          may place its own window)
//   RefImageVisible        three private flags, set
//   Create3DText           a private flag that stays set (no tool takes the request);
//   Text3DThickness        a private value, 8; ProcessTextTool does nothing.
// Main thread only.
#pragma once

#include <cstddef>

class BaseWidget;

namespace comms {
class cImage;
class cMeshConatainer;
} // namespace comms

struct cVoxToolApp_Services {
    // ---- the file commands
    // Appends Prefix + extension + Suffix for every mesh codec that writes files, without the
    // final Suffix; false when it would not fit in Size bytes.
    static bool (*AddCodecsStringExport)(char *Buffer, std::size_t Size, const char *Prefix, const char *Suffix);

    // ---- the fill tools and the retopology solver
    // The fill tools' outline converter: the opaque area of Image as a solid of that
    // thickness, appended to Mesh (positions in pixels unless Normalise).
    static void (*ConvertPicToPolygones)(comms::cImage &Image, comms::cMeshConatainer &Mesh, float Thickness,
                                         bool Normalise);
    // The retopology solver's debug tracing (testQu2).
    static void (*TestQu2)();

    // ---- the reference image planes and the shaders window
    // Opens or closes the reference-image panel (StillImage::Activate).
    static void (*ShowReferenceImages)(bool Show);
    // Shows the shaders window.
    static void (*ShowShaders)();
    // Makes the shaders window, in which the tool lays out its shader grid on every resize;
    // null when it cannot be made.
    static BaseWidget *(*CreateShadersPanel)();
    // Reference image slot 0, 1 or 2: choose its picture (StillImage::SelectTexture); close
    // it (StillImage::CloseStill).
    static void (*ChooseRefImage)(int Slot);
    static void (*CloseRefImage)(int Slot);
    // The visible flag of reference image 0, 1 or 2; null for another index.
    static bool *(*RefImageVisible)(int Index);

    // ---- the text tool (TextTool): its 3D-text request, which it clears once it has written
    // "Temp/text.obj"; the thickness of that text; its frame (TextTool::Process).
    static bool *(*Create3DText)();
    static float *(*Text3DThickness)();
    static void (*ProcessTextTool)();

    // Puts every entry back to its default.
    static void ResetAll();
};
