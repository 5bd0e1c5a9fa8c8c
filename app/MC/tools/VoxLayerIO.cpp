/*
 * Moves voxel layers out to mesh files and pen libraries, and brings meshes and point clouds in.
 * Library exports pass through StoreInVoxLibrary, which turns the current object into a mesh under
 * a given matrix, saves it under a fresh name and then registers it. Curve profiles are brought to
 * one unit along Y, on export by CurveProfileTransform and on import by NormaliseCurveProfile.
 * Much of the code works on the global CurVObj, so the layer concerned has to be current before
 * the export runs. Dialog values are kept in the globals CPeriod, cuimp and CLParams.
 */
#include "app/MC/tools/VoxLayerIO.h"

#include "app/MC/voxel/FieldShapes.h"
#include "app/MC/voxel/StaticFromRawMesh.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/tools/VoxLayerOps.h"
#include "app/MC/voxel/VoxTree.h"
#include "app/MC/voxel/VoxelExport.h"
#include "app/MC/tools/VoxelSculptTool.h"
#include "app/MC/voxel/VoxelServices.h"
#include "app/MC/tools/DebugOverlay.h"
#include "app/render/PlatformShims.h"
#include "app/tools/BasicTool.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/PenLibrary.h"
#include "app/tools/Progress.h"
#include "app/ui/BaseWidget.h"
#include "app/ui/MessageBoxes.h"
#include "app/ui/TextManager.h"
#include "comms/core/cCoreHooks.h"
#include "comms/core/cHookRegistry.h"
#include "comms/platform/cInput.h"
#include "comms/platform/cTimer.h"
#include "excomms/BasicCloud.h"
#include "excomms/cMeshConatainer.h"
#include "excomms/cMeshIO.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

using comms::cMat4;
using comms::cVec3;

// Released through DropCurvPreview, which the next import calls before it builds another preview.
// It stays null when the imported mesh has no height.
StaticMesh *TempCurvMesh = nullptr;
DynArray<comms::cMat4> TempCurvMeshInstances;

namespace {

float IoTimeMs() { return comms::cTimer::GetTimeMs(); }
bool IoStopPressed() { return comms::cInput::IsDownAcquire(0); }
void IoShowProgress(int Percent) { ShowGlobalProgress("PCloudProgress", Percent, 100); }
void IoAddLibraryItem(ModelsFolder &Library, const char *Path) { Library.AddItem(Path); }
// Answers as a cancelled dialog, so the two import dialogs do nothing until a real one is
// installed.
bool IoNoDialog(comms::cStr &) { return false; }

// The placements are cleared even when there is no mesh, so none outlive the preview they belonged
// to.
void DropCurvPreview() {
    if (TempCurvMesh != nullptr) {
        cVoxel_Services::DeleteDisplayMesh(TempCurvMesh);
        TempCurvMesh = nullptr;
    }
    TempCurvMeshInstances.Clear();
}

const char *IoText(const char *Key) { return TextManager::GetText(Key); }

// The current object written alone under M to a fresh library file, which joins the library.
bool StoreInVoxLibrary(ModelsFolder &Library, const char *Prefix, const cMat4 &M) {
    // The source is whatever is current, not a parameter; without a current object nothing is
    // written.
    VolumeObject *o = CurVObj;
    if (o == nullptr) {
        return false;
    }
    const comms::cStr Path = LibraryFileName(Library.GetCurrFolder(), Prefix);
    std::unique_ptr<comms::cMeshConatainer> m(new comms::cMeshConatainer);
    // An answer of 0 is taken as no surface, and leaving here keeps an empty file out of the
    // library folder.
    if (o->ToRawMesh(true, true, m.get(), M, true, 0) == 0) {
        comms::CoreWarning("Voxel export: the layer holds no surface; nothing is stored");
        return false;
    }
    if (!comms::cMeshIO::SaveMesh(*m, Path.ToCharPtr())) {
        comms::CoreWarning("Voxel export: \"%s\" could not be written", Path.ToCharPtr());
        return false;
    }
    // Registered after the save has succeeded, so a failed write leaves no library entry without a
    // file.
    cVoxLayerIO_Ops::AddLibraryItem(Library, Path.ToCharPtr());
    return true;
}

} // namespace

#define PELM_VOXLAYERIO_ENTRIES(X, T)                                                                \
    X(T, TimeMs, IoTimeMs, Seam)                                                                     \
    X(T, StopPressed, IoStopPressed, Seam)                                                           \
    X(T, Redraw, TestMCubes, Seam)                                                                   \
    X(T, ShowProgress, IoShowProgress, Seam)                                                         \
    X(T, AddLibraryItem, IoAddLibraryItem, Seam)                                                     \
    X(T, LoadObjectDialog, IoNoDialog, Hook)
PELM_HOOK_TABLE(cVoxLayerIO_Ops, PELM_VOXLAYERIO_ENTRIES)

cMat4 CurveProfileFrame(const cVec3 &P) {
    // A zero P is left undivided; p, u and w then all stay zero and the result is no rotation.
    // CurveProfileTransform refuses that case before it gets here.
    const float L = P.Length();
    const cVec3 p = L > 0 ? P / L : P;
    // X x P vanishes when P lies along X, hence the second choice. For P = (2, 0, 0), P x Z is (0,
    // -2, 0), so u is (0, -1, 0) and w is (0, 0, -1).
    cVec3 u = cVec3::Cross(cVec3(1, 0, 0), P);
    if (u.LengthSq() == 0) {
        u = cVec3::Cross(P, cVec3(0, 0, 1));
    }
    if (u.LengthSq() > 0) {
        u.Normalize();
    }
    cVec3 w = cVec3::Cross(P, u);
    if (w.LengthSq() > 0) {
        w.Normalize();
    }
    cMat4 R = cMat4::Zero;
    const cVec3 Col[3] = {w, p, u};
    for (int c = 0; c < 3; c++) {
        // With the axes as columns, a row vector times R yields its dot products with w, p and u,
        // so P comes out as (0, |P|, 0). The order w, p, u is right-handed (w x p = u), so the
        // profile is turned and not mirrored.
        R.m[0][c] = Col[c].x, R.m[1][c] = Col[c].y, R.m[2][c] = Col[c].z;
    }
    R.m[3][3] = 1;
    return R;
}

bool CurveProfileTransform(const cVec3 &P, const cVec3 &C, const cMat4 &Space, cMat4 &T) {
    // With P = (0, 4, 0), C = (0, 10, 0) and an identity Space, a point at y = 10 moves to 2 and
    // is scaled to 0.5, so the centre lands halfway along the unit.
    const float L = P.Length();
    // Written as a negated comparison so that a NaN length is refused too, before 1 / L is formed.
    if (!(L > 0) || !std::isfinite(L)) {
        return false;
    }
    // The frame already carries P onto +Y (row vectors); its inverse would carry Y onto P.
    T = Space * cMat4::Translation(P / 2 - C) * CurveProfileFrame(P) * cMat4::Scaling(1 / L);
    return true;
}

// A timer value of 1500 gives "000005DC". Two calls within one millisecond form the same name, and
// the suffix tells them apart once the first file is on disk, so each file should be saved before
// the next name is asked for.
comms::cStr LibraryFileName(const char *Folder, const char *Prefix) {
    comms::cStr Path(Folder != nullptr ? Folder : "");
    // The length test comes first because an empty folder has no last character; the name then
    // stands alone as a relative path.
    if (Path.Length() > 0 && Path[Path.Length() - 1] != '/' && Path[Path.Length() - 1] != '\\') {
        Path.Append("/");
    }
    Path.AppendFormat("%s%08X.obj", Prefix, unsigned(int(cVoxLayerIO_Ops::TimeMs())));
    CheckUniqSuffix(Path);
    return Path;
}

// All three axes are divided by the same h, which keeps the proportions. For y from 2 to 6, the
// vertex (8, 3, 4) becomes (2, 0.25, 1).
bool NormaliseCurveProfile(comms::cMeshConatainer &Mesh) {
    float y0 = comms::cMath::Infinity, y1 = -comms::cMath::Infinity;
    for (int i = 0; i < Mesh.Positions.Count(); i++) {
        y0 = std::fmin(y0, Mesh.Positions[i].y);
        y1 = std::fmax(y1, Mesh.Positions[i].y);
    }
    const float h = y1 - y0;
    // An empty mesh leaves the bounds at their infinities, so h is negative infinity and is
    // refused here as well.
    if (!(h > 0)) {
        return false;
    }
    for (int i = 0; i < Mesh.Positions.Count(); i++) {
        cVec3 &v = Mesh.Positions[i];
        v = cVec3(v.x / h, (v.y - y0) / h, v.z / h);
    }
    return true;
}

// The profile is loaded, normalised, shown under a modal box where StepY is set, then rescaled and
// saved to the spline library. Cancelling returns before any file is written.
bool ImportCurveProfile(const char *Path) {
    std::unique_ptr<comms::cMeshConatainer> m(Path != nullptr ? comms::cMeshIO::LoadMesh(Path) : nullptr);
    if (m == nullptr) {
        comms::CoreWarning("Curve profile: \"%s\" could not be read", Path != nullptr ? Path : "");
        return false;
    }
    DropCurvPreview();
    // A mesh without height is still offered for import, but without a preview and with StepY left
    // at its former value.
    if (NormaliseCurveProfile(*m)) {
        TempCurvMesh = CreateStaticFromRawMesh(m.get());
        cuimp.StepY = 1.0f;
    }
    BasicTool::IgnoreRender = true;
    // Has to be added before the modal box opens, since the preview is drawn while the box is up.
    BasicTool::ExtraPostRender.Add(DrawTempCurvMesh);
    const int Answer = ShowModalMessageBox(IoText("ImportSplineProfile"), " ", StdButtons::OkCancel(), 0, &cuimp,
                                           nullptr, nullptr, 0);
    BasicTool::IgnoreRender = false;
    // RemoveLast takes whatever entry is last, so this relies on anything added during the box
    // having been removed again.
    if (BasicTool::ExtraPostRender.Count() > 0) {
        BasicTool::ExtraPostRender.RemoveLast();
    }
    if (Answer != 1) {
        return false;
    }
    const comms::cStr Out = LibraryFileName(GeneralPen::SplFolder.GetCurrFolder(), "zvox_spl_");
    // Dividing by StepY stretches the profile: 0.5 turns the unit height into 2. The test keeps a
    // zero step from dividing.
    if (cuimp.StepY > 0) {
        for (int i = 0; i < m->Positions.Count(); i++) {
            m->Positions[i] /= cuimp.StepY;
        }
    }
    if (!comms::cMeshIO::SaveMesh(*m, Out.ToCharPtr())) {
        comms::CoreWarning("Curve profile: \"%s\" could not be written", Out.ToCharPtr());
        return false;
    }
    cVoxLayerIO_Ops::AddLibraryItem(GeneralPen::SplFolder, Out.ToCharPtr());
    return true;
}

bool ImportMergeProfile(const char *Path) {
    if (Path == nullptr || !CheckIfFileExists(Path)) {
        comms::CoreWarning("Merge object: \"%s\" does not exist", Path != nullptr ? Path : "");
        return false;
    }
    // The copy keeps the source's file name, unlike the timer names of exported layers, and the
    // file is copied as it is without being parsed as a mesh.
    comms::cStr Name(Path);
    Name.RemoveFilePath();
    comms::cStr Dst(GeneralPen::ObjFolder.GetCurrFolder());
    if (Dst.Length() > 0 && Dst[Dst.Length() - 1] != '/' && Dst[Dst.Length() - 1] != '\\') {
        Dst.Append("/");
    }
    Dst.Append(Name.ToCharPtr());
    CheckUniqSuffix(Dst);
    if (!__copyfile(Path, Dst.ToCharPtr(), false)) {
        comms::CoreWarning("Merge object: \"%s\" could not be copied to \"%s\"", Path, Dst.ToCharPtr());
        return false;
    }
    cVoxLayerIO_Ops::AddLibraryItem(GeneralPen::ObjFolder, Dst.ToCharPtr());
    return true;
}

void ImportCurveProfileDialog() {
    comms::cStr Path;
    // The import's result is not passed on; a failure shows up in the log alone.
    if (cVoxLayerIO_Ops::LoadObjectDialog(Path)) {
        ImportCurveProfile(Path.ToCharPtr());
    }
}

void ImportMergeProfileDialog() {
    comms::cStr Path;
    if (cVoxLayerIO_Ops::LoadObjectDialog(Path)) {
        ImportMergeProfile(Path.ToCharPtr());
    }
}

int ImportCloudPoints(VolumeObject &o, BasicCloud &Reader, float Scale, float Radius) {
    // The spheres read since the last progress step are merged together: their union is the
    // same in any grouping, and one pass over their cells costs far less than one per sphere.
    constexpr size_t MostAtOnce = size_t(1) << 16;
    std::vector<cVec3> Batch;
    // May run with an empty Batch, for example at the end when the last point has just triggered a
    // progress step, so MergeSpheres must accept a count of 0.
    auto Merge = [&] {
        MergeSpheres(o, Batch.data(), int(Batch.size()), Radius);
        Batch.clear();
    };
    int Made = 0, LastProgress = 0;
    int LastTime = int(cVoxLayerIO_Ops::TimeMs());
    cVec3 p;
    while (Reader.ReadPoint(p)) {
        // Scale moves the centres and leaves Radius alone, so the radius is given in the scaled
        // space.
        Batch.push_back(p * Scale);
        Made++;
        const int Progress = Reader.GetProgress(), Now = int(cVoxLayerIO_Ops::TimeMs());
        // From a last shown value of 10, progress 15 does not trigger a step but 16 does. The
        // batch is merged before the redraw so that the picture includes the points read so far.
        if (Progress - LastProgress > 5 || Now - LastTime > 1000) {
            Merge();
            cVoxLayerIO_Ops::Redraw();
            cVoxLayerIO_Ops::ShowProgress(Progress);
            LastProgress = Progress, LastTime = Now;
        } else if (Batch.size() >= MostAtOnce) {
            // Bounds the batch at 65536 points when progress is slow; it neither redraws nor
            // restarts the progress clock.
            Merge();
        }
        // Asked after the point has joined the batch, so a stop loses nothing already read: the
        // final merge takes it in.
        if (cVoxLayerIO_Ops::StopPressed()) {
            break;
        }
    }
    Merge();
    return Made;
}

// ---- the tool's exports

void VoxelSculptTool::ExportObject() {
    cVoxel_Services::EnsureFinishedPVB();
    // The first argument selects what ExportVox writes: 1 for the object here, 0 for the scene, 2
    // for the dense quads.
    ExportVox(1, cMat4::Identity, GetSafeUserFolder("UserData/"));
}

void VoxelSculptTool::ExportScene() {
    cVoxel_Services::EnsureFinishedPVB();
    ExportVox(0, cMat4::Identity, GetSafeUserFolder("UserData/"));
}

void VoxelSculptTool::ExportDenseQuads() {
    cVoxel_Services::EnsureFinishedPVB();
    ExportVox(2, cMat4::Identity, GetSafeUserFolder("UserData/"));
}

void VoxelSculptTool::ExportPatternForMerge() {
    cVoxel_Services::EnsureFinishedPVB();
    ExportVox(1, cMat4::Identity, "VoxStamps/Objects/");
    // Refreshed after the export, so that the browser's listing is renewed with the new file in
    // place.
    ModelBrowser.Refresh();
}

// ---- the layer's exports and imports

void VoxTreeBranch::ExportObject() {
    cVoxel_Services::EnsureFinishedPVB();
    // ExportVox takes no layer argument, so this layer is made current first.
    VolumeObject::SetCur(this);
    ExportVox(1, cMat4::Identity, GetSafeUserFolder("UserData/"));
}

void VoxTreeBranch::ExportScene() {
    cVoxel_Services::EnsureFinishedPVB();
    ExportVox(0, cMat4::Identity, GetSafeUserFolder("UserData/"));
}

bool VoxTreeBranch::ExportPatternForMerge() {
    cVoxel_Services::EnsureFinishedPVB();
    return StoreInVoxLibrary(GeneralPen::ObjFolder, "zvox_obj_", cMat4::Identity);
}

// Shows the periodic preview while the user sets the period, then stores the current object with
// one period mapped to one unit along Y.
bool VoxTreeBranch::ExportCurveProfile() {
    cVoxel_Services::EnsureFinishedPVB();
    VolumeObject::SetCur(this);
    // Switched off again in one place at the end, so a return added in between would leave the
    // preview running.
    CPeriod.Preview = true;
    Widgets::lPressed = false;
    Widgets::rPressed = false;
    cVoxLayerIO_Ops::Redraw();
    bool Stored = false;
    if (ShowModalMessageBox(IoText("ExportCurvesParams"), IoText("ExportSplineProfile"), StdButtons::OkCancel(), 0,
                            &CPeriod, nullptr, nullptr, 0) == 1) {
        VolumeObject *o = CurVObj;
        const cVec3 P(CPeriod.PeriodX, CPeriod.PeriodY, CPeriod.PeriodZ);
        cVec3 C(0, 0, 0);
        int n = 0;
        // C becomes the mean of the vertices over all cells that have an Attrib. A vertex held by
        // several cells counts once for each of them.
        if (o != nullptr) {
            hash_context c;
            while (VolumeCell **Cell = o->Cells.next(c)) {
                if (const VolumeCellAttrib *a = (*Cell)->Attrib) {
                    for (int i = 0; i < a->Verts.Count(); i++) {
                        C += a->Verts[i].Pos;
                    }
                    n += a->Verts.Count();
                }
            }
        }
        // Without vertices C stays at the origin; the export then goes on and StoreInVoxLibrary
        // decides whether there is a surface.
        if (n > 0) {
            C /= float(n);
        }
        cMat4 T;
        if (o != nullptr && !CurveProfileTransform(P, C, o->Transform, T)) {
            comms::CoreWarning("Curve profile: the period has no length; nothing is stored");
        } else if (o != nullptr) {
            Stored = StoreInVoxLibrary(GeneralPen::SplFolder, "zvox_spl_", T);
        }
    }
    CPeriod.Preview = false;
    return Stored;
}

void VoxTreeBranch::ImportPointsCloud() {
    cVoxel_Services::EnsureFinishedPVB();
    BasicCloud *Reader = BasicCloud::GetReaderFromDialog();
    if (Reader == nullptr || Vob == nullptr) {
        return;
    }
    // The box edits the global CLParams in place, so scale and radius carry over to the next
    // import.
    if (ShowModalMessageBox(IoText("PointsCloudParams"), "", StdButtons::OkCancel(), 0, &CLParams, nullptr, nullptr, 0) != 1) {
        Reader->Close();
        return;
    }
    ImportCloudPoints(*Vob, *Reader, CLParams.CloudScale, CLParams.CloudSphereRadius);
    Reader->Close();
}

void VoxTreeBranch::ImportModel() {
    cVoxel_Services::EnsureFinishedPVB();
    // No file is read here: the work passes to the sculpt tool, which is put into mode 30 before
    // SEL_MESH is called on it.
    m_VoxelSculptTool.SetCurrentMode(30, true);
    m_VoxelSculptTool.SEL_MESH();
}
