/*
 * Turns voxel volumes and mesh files into quads and, if asked, merges them into the paint mesh.
 * StartQuadrangulation either computes at once or opens the wizard, whose pages are chained by
 * callbacks: each callback gets the last page's result and takes the next step. As no call spans
 * the whole wizard, the settings, the merge mode and the saved back-face flag travel in globals.
 * During a merge a scope object hides all but the current volume and restores visibility when it
 * is destroyed.
 */
#include "app/MC/tools/QuadDrivers.h"
#include "app/MC/voxel/VoxToolSettings.h"

#include "app/MC/voxel/MergeDrivers.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/voxel/VoxTree.h"
#include "app/MC/voxel/VoxelServices.h"
#include "app/MC/voxel/VoxelToolServices.h"
#include "app/paintmesh/PaintMeshServices.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/paintmesh/RecordMembers.h"
#include "app/tools/SurfaceModificator.h"
#include "app/ui/PropertyPanels.h"
#include "comms/core/cStr.h"
#include "comms/platform/cLog.h"
#include "excomms/cMeshConatainer.h"
#include "excomms/cMeshIO.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

using comms::cMat4;
using namespace recordmembers;
using Tools = cVoxelTool_Services;

QuadranParams VxQPR;
QuadranParams2 VxQPR2;
DenseParam DePa;
int QuadAfterAction = -1;
int PrevVsMethod = 0;
bool BackFaceTemp = false;

namespace {

CtrlFSliderParams MillionsRange{0.1f, 1.0f, 0.8f, 1.0f, 0};
CtrlISliderParams SmoothingRange{0, 100, 100};
CtrlFSliderParams KFacesRange{20.0f, 300.0f, 180.0f, 1.0f, 0};
CtrlISliderParams PolycountRange{200, 100000, 3000};
CtrlISliderParams AdditionalRange{0, 5, 2};

// The wizard's mode of the voxel tool: marking dense areas.
constexpr int DenseAreasMode = 52;
// The retopology tool's mode of the wizard's guide strokes.
constexpr int GuideStrokesMode = 12;

void ActivateTool(const char *Name) { cPaintMesh_Services::ActivateTool(Name); }

// The start of Quadrangulate and Quadrangulate2: the parameters, then the wizard or the
// cluster remesher at once.
void StartQuadrangulation(VoxTreeBranch *Branch, int AfterAction) {
    // Stored before the boxes, because QuadWizard3, reached through callbacks, gets only a result
    // and reads the mode from here.
    QuadAfterAction = AfterAction;
    VolumeObject::SetCur(Branch);
    cVoxel_Services::EnsureFinishedPVB();
    if (Tools::EdgeLoopFriendlyQuadrangulation()) {
        if (Tools::AskRecord("EgeLoopQuadParams", &VxQPR2)) {
            CurVObj = Branch->Vob;
            QuadWizard1();
        }
        return;
    }
    if (!Tools::AskRecord("QuadranParams", &VxQPR)) {
        return;
    }
    CurVObj = Branch->Vob;
    // The second argument comes out odd for every degree: 0 gives 1, the default 15 gives 31, 100
    // gives 201.
    Tools::MakeQuads(VxQPR.IntermediateMillions, 2 * VxQPR.NrmSmoothingDegree + 1);
    ActivateTool("RetopoTool");
    if (AfterAction != -1) {
        Branch->QuadrangulateAndMerge2(AfterAction);
    }
}

// Shows only the branch's volume and hides the whole paint mesh while the retopology mesh is
// merged, then puts every flag back as it was: each layer's own "Visible", each volume's
// VisChanged (read once, before anything changes, since instances share a volume) and each
// paint-mesh object and face.
class OnlyCurrentVolumeShown {
public:
    OnlyCurrentVolumeShown() {
        CollectChildVO(&RootVTree, &Branches);
        for (int i = 0; i < Branches.Count(); i++) {
            // One entry per branch, with or without a volume, so that BranchVisible and Branches
            // share an index; Volumes skips branches without one and carries its own pointers.
            VoxTreeBranch *b = Branches[i];
            BranchVisible.push_back(b->Visible);
            if (b->Vob != nullptr) {
                Volumes.push_back({b->Vob, b->Vob->VisChanged});
            }
        }
        for (int i = 0; i < Branches.Count(); i++) {
            VoxTreeBranch *b = Branches[i];
            if (b->Vob != nullptr) {
                // Compared by volume and not by branch, so each instance of the current volume
                // stays shown.
                const bool Shown = b->Vob == CurVObj;
                b->Visible = Shown;
                b->Vob->VisChanged = Shown;
            }
        }
        for (int i = 0; i < PMS.Objects.Count(); i++) {
            ObjectVisible.push_back(PMS.Objects[i]->Visible);
            PMS.Objects[i]->Visible = false;
        }
        for (int i = 0; i < PMS.Faces.Count(); i++) {
            FaceVisible.push_back(PMS.Faces[i].Visible);
            PMS.Faces[i].Visible = 0;
        }
    }
    ~OnlyCurrentVolumeShown() {
        for (int i = 0; i < Branches.Count(); i++) {
            Branches[i]->Visible = BranchVisible[size_t(i)];
        }
        // Backwards, so that the first record of a shared volume wins.
        for (size_t i = Volumes.size(); i-- > 0;) {
            Volumes[i].first->VisChanged = Volumes[i].second;
        }
        // The merge may change the number of objects and faces. The smaller count keeps both lists
        // in range, and entries beyond the recorded ones keep the visibility they have now.
        const int Objects = std::min(PMS.Objects.Count(), int(ObjectVisible.size()));
        for (int i = 0; i < Objects; i++) {
            PMS.Objects[i]->Visible = ObjectVisible[size_t(i)];
        }
        const int Faces = std::min(PMS.Faces.Count(), int(FaceVisible.size()));
        for (int i = 0; i < Faces; i++) {
            PMS.Faces[i].Visible = FaceVisible[size_t(i)];
        }
    }
    OnlyCurrentVolumeShown(const OnlyCurrentVolumeShown &) = delete;
    OnlyCurrentVolumeShown &operator=(const OnlyCurrentVolumeShown &) = delete;

private:
    DynArray<VoxTreeBranch *, 15> Branches;
    std::vector<bool> BranchVisible;
    std::vector<std::pair<VolumeObject *, bool>> Volumes;
    std::vector<bool> ObjectVisible;
    std::vector<uint8_t> FaceVisible;
};

// Hands the mesh to the caller, who owns it. Null covers both a null path and a failed load, so
// callers test one thing.
std::unique_ptr<comms::cMeshConatainer> LoadPolygons(const char *Path) {
    std::unique_ptr<comms::cMeshConatainer> Mesh(Path != nullptr ? comms::cMeshIO::LoadMesh(Path) : nullptr);
    if (Mesh == nullptr) {
        comms::cLog::Warning("Autoretopology: the mesh file %s could not be read", Path != nullptr ? Path : "(none)");
    }
    return Mesh;
}

} // namespace

// ---- parameter records

void QuadranParams::RegisterMembers() {
    if (Registered(this)) {
        return;
    }
    Member<CtrlFSlider>(this, IntermediateMillions, "IntermediateMillions", &MillionsRange);
    Member<CtrlISlider>(this, NrmSmoothingDegree, "NrmSmoothingDegree", &SmoothingRange);
}

void QuadranParams2::RegisterMembers() {
    if (Registered(this)) {
        return;
    }
    Member<CtrlFSlider>(this, IntermediateKFaces, "IntermediateKFaces", &KFacesRange);
    Member<CtrlISlider>(this, ApproxPolycount, "ApproxPolycount", &PolycountRange);
    Member<CtrlISlider>(this, AdditionalSmoothing, "AdditionalSmoothing", &AdditionalRange);
}

void DenseParam::RegisterMembers() {
    if (Registered(this)) {
        return;
    }
    Member<_float>(this, DensityModulator, "DensityModulator");
}

// ---- branch commands

void VoxTreeBranch::Quadrangulate() { StartQuadrangulation(this, -1); }

void VoxTreeBranch::Quadrangulate2(int MergeMode) { StartQuadrangulation(this, MergeMode); }

void VoxTreeBranch::QuadrangulateAndMerge(int MergeMode) { Quadrangulate2(MergeMode); }

// Runs no remesher: it merges the retopology mesh that MakeQuads or MakeQuads2 has left, so one of
// them must have run first.
void VoxTreeBranch::QuadrangulateAndMerge2(int MergeMode) {
    VolumeObject::SetCur(this);
    {
        // The guard lives only in this block, so visibility is back before the pen tool becomes
        // active. RetopoPushSel and RetopoPopSel enclose the merge and must stay paired.
        const OnlyCurrentVolumeShown Shown;
        Tools::RetopoPushSel(true);
        Tools::RetopoMergeIntoScene(MergeMode);
        Tools::RetopoPopSel();
    }
    PMS.CurrLayer = 1;
    ActivateTool("StdPen");
}

void VoxTreeBranch::QuadrangulateAndMergeDP() {
    VolumeObject::SetCur(this);
    {
        const OnlyCurrentVolumeShown Shown;
        Tools::RetopoPushSel(true);
        // Passes -1 as the merge mode, so no merge starts from inside and the one below is the
        // only one.
        Quadrangulate();
        Tools::RetopoMergeIntoSceneDPNM();
        Tools::RetopoPopSel();
    }
    // Runs after the guard has restored the faces' Visible flags, and reads the count anew, so
    // faces added by the merge are included.
    for (int i = 0; i < PMS.Faces.Count(); i++) {
        PMS.InvalidateFaceGeometry(unsigned(i), false, false);
    }
    ActivateTool("StdPen");
}

// ---- the wizard

void QuadWizard1() {
    ActivateTool("VOX_SCULPT_TOOL");
    Tools::SetSilentMode(true);
    PrevVsMethod = VoxToolSettings::CurrentMode;
    Tools::SetCurrentMode(DenseAreasMode, true);
    BackFaceTemp = SurfaceModificator::IgnoreBackFaces;
    SurfaceModificator::IgnoreBackFaces = false;
    Tools::ShowWizard("MarkDenseAreas", "RetopoWizard", &DePa, QuadWizard2);
    Tools::SetSilentMode(false);
}

void QuadWizard2(int Result) {
    if (Result == 1) {
        ActivateTool("RetopoTool");
        Tools::SetRetopoMode(GuideStrokesMode);
        Tools::ShowWizard("DrawGuideStrokes", "RetopoWizard", nullptr, QuadWizard3);
    }
    SurfaceModificator::IgnoreBackFaces = BackFaceTemp;
}

void QuadWizard3(int Result) {
    if (Result != 1) {
        return;
    }
    Tools::MakeQuads2(VxQPR2.IntermediateKFaces, VxQPR2.ApproxPolycount, DePa.DensityModulator,
                      VxQPR2.AdditionalSmoothing);
    ActivateTool("RetopoTool");
    if (QuadAfterAction != -1) {
        // Searched anew by volume, since no branch pointer is kept across the pages; if the layer
        // is gone, the quads stay unmerged.
        if (VoxTreeBranch *b = RootVTree.find(CurVObj)) {
            b->QuadrangulateAndMerge2(QuadAfterAction);
        }
    }
}

// ---- polygon files

void AutoretopoMesh(const char *Path) {
    // 1. Loaded before anything changes.
    std::unique_ptr<comms::cMeshConatainer> Mesh = LoadPolygons(Path);
    if (Mesh == nullptr) {
        return;
    }
    // 2, 3.
    Tools::CloseHolesInMesh(Mesh.get(), true);
    if (!Tools::AskRecord("EgeLoopQuadParams", &VxQPR2)) {
        return;
    }
    // 4.
    const comms::cVec3 P = CalcMeshProjSquare(Mesh.get());
    const float Area = 2.0f * (P.x + P.y + P.z);
    // Written as a negated test so that a NaN area is refused too, and the division below never
    // meets zero.
    if (!(Area > 0.0f)) {
        comms::cLog::Warning("Autoretopology: %s holds no polygon with an area", Path);
        return;
    }
    // 5. The scene gives way only now.
    PMS.Clear(false);
    const cMat4 Identity = cMat4::Identity;
    const comms::cStr Name = comms::cStr(Path).GetFileName();
    VoxTreeBranch *b = RootVTree.Add(Name.ToCharPtr(), false, &Identity);
    if (b == nullptr || b->Vob == nullptr) {
        comms::cLog::Warning("Autoretopology: no memory for a new layer");
        return;
    }
    AssignVO(b->Vob);
    // 6.
    const float s = std::sqrt(VxQPR2.IntermediateKFaces * 1000.0f / Area);
    cMat4 Scale = cMat4::Scaling(s);
    b->Vob->MergeModel(*Mesh, Scale, false, false, false, 0, -1);
    b->Vob->UpdateMesh(false);
    PMS.ModelScale = s;
    // 7.
    QuadWizard1();
}

void AutoretopoMesh2(const char *Path) {
    std::unique_ptr<comms::cMeshConatainer> Mesh = LoadPolygons(Path);
    if (Mesh == nullptr) {
        return;
    }
    PMS.Clear(false);
    // MakeQuads3 borrows the mesh, which is freed when this function returns. No box is shown, so
    // the three numbers are fixed.
    Tools::MakeQuads3(Mesh.get(), 5000, 3.0f, 0);
}
