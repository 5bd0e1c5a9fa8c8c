// Voxel layers exchanged with mesh files and with the pen libraries: the exports of the tool
// and of a layer (VoxTree.h, VoxelSculptTool.h declare them), the merge-object and curve-profile
// libraries (GeneralPen::ObjFolder, GeneralPen::SplFolder), point clouds turned into spheres
// and the curve-profile import with its preview mesh.
//
// - Library files are named "zvox_obj_%08X.obj" / "zvox_spl_%08X.obj" from the timer; a name
//   that exists already gets "_000" .. "_999" (CheckUniqSuffix), so no export replaces another.
//   Folder and name are joined with one '/'.
// - A curve profile needs a period of non-zero length; a zero period is refused (logged) and
//   the periodic preview is switched off again whatever the outcome.
// Main thread only.
#pragma once

#include "app/core/DynArray.h"
#include "comms/core/cMat4.h"
#include "comms/core/cStr.h"
#include "comms/core/cVec3.h"

class StaticMesh;
class BasicCloud;
class VolumeObject;
class ModelsFolder;
namespace comms {
class cMeshConatainer;
}

// The preview of the curve profile being imported (null when none) and its placements.
extern StaticMesh *TempCurvMesh;
extern DynArray<comms::cMat4> TempCurvMeshInstances;

// What the import and export need of the frame and the platform; tests replace them.
struct cVoxLayerIO_Ops {
    // Timer milliseconds (comms::cTimer::GetTimeMs).
    static float (*TimeMs)();
    // Mouse button 0 pressed since the last ask (comms::cInput::IsDownAcquire(0)).
    static bool (*StopPressed)();
    // The voxel scene drawn once (TestMCubes).
    static void (*Redraw)();
    // Progress of a point-cloud import, 0 .. 100 (the "PCloudProgress" bar).
    static void (*ShowProgress)(int Percent);
    // A written file entered into a library (ModelsFolder::AddItem).
    static void (*AddLibraryItem)(ModelsFolder &Library, const char *Path);
    // The object-open dialog; true with Path chosen. Default: cancelled.
    static bool (*LoadObjectDialog)(comms::cStr &Path);
    // Puts every entry back to its default.
    static void ResetAll();
};

// The frame of a curve profile for the period P: columns 0, 1 and 2 hold w, p and u (p = P
// normalised, u = X x P or P x Z when that is zero, w = P x u). It carries P onto +Y.
comms::cMat4 CurveProfileFrame(const comms::cVec3 &P);
// Space, moved by P / 2 - C, then turned by the frame and scaled by 1 / |P|: one period of the
// object becomes one unit along Y. False (T unchanged) for a period of length 0.
bool CurveProfileTransform(const comms::cVec3 &P, const comms::cVec3 &C, const comms::cMat4 &Space,
                           comms::cMat4 &T);
// A fresh library path: Folder, one separator, Prefix + the timer's "%08X" + ".obj", made
// unique when a file of that name exists.
comms::cStr LibraryFileName(const char *Folder, const char *Prefix);

// The curve-profile and merge-object imports of a mesh file. False (logged) when the file
// cannot be read or copied, or the dialog was cancelled.
bool ImportCurveProfile(const char *Path);
bool ImportMergeProfile(const char *Path);
// The object-open dialog, then the import of the chosen file.
void ImportCurveProfileDialog();
void ImportMergeProfileDialog();
// Spheres of Radius around every point the reader delivers times Scale, added to o; progress is
// shown after 5 percent or a second, and StopPressed ends the import early. Spheres made so far
// stay; no undo step. Answers the number of spheres.
int ImportCloudPoints(VolumeObject &o, BasicCloud &Reader, float Scale, float Radius);
// Every vertex at (x / h, (y - y0) / h, z / h) for the height h = y1 - y0 of the mesh; false
// (unchanged) for a mesh without height.
bool NormaliseCurveProfile(comms::cMeshConatainer &Mesh);
