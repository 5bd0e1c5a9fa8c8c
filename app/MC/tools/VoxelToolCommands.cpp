// The voxel tool's own panel commands: the model to merge, the cloth sheet, the curve commands
// and files, the sketch and primitive help boxes, and the name table the panel runs them by.
#include "app/MC/tools/VoxelCommands.h"

#include "app/MC/prims/SplineBox.h"
#include "app/MC/voxel/VolumeUndo.h"
#include "app/MC/voxel/VoxTree.h"
#include "app/MC/voxel/VoxelExport.h"
#include "app/MC/tools/VoxelCurveActions.h"
#include "app/MC/tools/VoxelSculptTool.h"
#include "app/MC/tools/VoxToolAppServices.h"
#include "app/MC/voxel/VoxelServices.h"
#include "app/MC/voxel/VoxelToolServices.h"
#include "app/core/BinStream.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/render/PlatformShims.h"
#include "app/ui/ButtonManager.h"
#include "comms/core/cCoreHooks.h"
#include "comms/core/cIO.h"
#include "comms/core/cMath.h"
#include "comms/core/cStr.h"
#include "excomms/cMeshConatainer.h"
#include "excomms/cMeshIO.h"

#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <strings.h>

using T = VoxelSculptTool;

namespace voxcmd {

// SEL_MESH and SPL_EXPORT share the first folder, SAVE_CURVE and LOAD_CURVE the second.
DString ObjFolder("Samples\\"), CurveFolder("UserData/");

// The codecs' extensions as Prefix + extension joined by Separator, grown until they fit.
std::string CodecList(bool (*Add)(char *, std::size_t, const char *, const char *), const char *Prefix,
                      const char *Separator) {
    // Add reports whether the list fitted, so a short buffer leads to another try at twice the
    // size, from 1024 up to 1048576 bytes. If memory runs out or the largest size is still too
    // small, the result is empty, which callers must be ready for.
    for (std::size_t Size = 1024; Size <= (std::size_t(1) << 20); Size *= 2) {
        std::unique_ptr<char[]> b(new (std::nothrow) char[Size]);
        if (b == nullptr) {
            break;
        }
        // Makes the buffer a valid empty string before each try.
        b[0] = 0;
        if (Add(b.get(), Size, Prefix, Separator)) {
            return b.get();
        }
    }
    return std::string();
}

// The chosen path; empty when the dialog was cancelled. The folder is remembered on a choice.
std::string Ask(BasicFileDialog &Dialog, const char *Key, DString &Folder) {
    // The stored folder is fetched before the dialog opens and written back only after a choice,
    // so cancelling leaves it as it was. Dialogs with the same Key share one remembered folder.
    ButtonManagerHooks::RememFolderState(Key, Folder);
    Dialog.FilePath = Folder.cpchar();
    if (!cVoxel_Services::ShowFileDialog(Dialog)) {
        return std::string();
    }
    const comms::cStr Chosen(Dialog.GetFilePath());
    ButtonManagerHooks::MemFolderState(Key, DString(Chosen.GetFilePath().ToCharPtr()));
    return Chosen.ToCharPtr();
}

void CurveDialog(BasicFileDialog &Dialog) {
    Dialog.AddFilter("curves", "*.curves");
    Dialog.SetDefaultExtension("curves");
}

// The active box's current curve; null when there is none.
SplineCurve *Current(SplineBox &b) {
    // CurCurve may be -1 or out of range, and the list may hold a null entry; callers need only
    // one null test for all of these.
    return b.CurCurve >= 0 && b.CurCurve < b.Curves.Count() ? b.Curves[b.CurCurve] : nullptr;
}

} // namespace voxcmd

bool VoxPathIsScene(const char *Path) {
    // A null path counts as length 0 and is no scene. Only the last four characters are compared,
    // without regard to case, so "A.PMB" is one.
    const size_t n = Path != nullptr ? std::strlen(Path) : 0;
    return n >= 4 && strcasecmp(Path + n - 4, ".pmb") == 0;
}

void VoxelSculptTool::SEL_MESH() {
    using namespace voxcmd;
    std::string Name = CodecList(ButtonManagerHooks::AddCodecsStringImport, "", ",");
    std::string Pattern = CodecList(ButtonManagerHooks::AddCodecsStringImport, "*.", ";");
    // The separator is added only when codecs were found, so an empty list does not leave a
    // leading comma or semicolon. With obj and lwo the pattern becomes "*.obj;*.lwo;*.pmb".
    Name += Name.empty() ? "pmb files" : ",pmb files";
    Pattern += Pattern.empty() ? "*.pmb" : ";*.pmb";
    OpenFileDialog Dialog;
    Dialog.AddFilter(Name.c_str(), Pattern.c_str());
    Dialog.SetDefaultExtension("obj");
    const std::string Path = Ask(Dialog, "OPENOBJ", ObjFolder);
    if (Path.empty()) {
        return;
    }
    // By the extension: "model.pmb.obj" is a model.
    if (!VoxPathIsScene(Path.c_str())) {
        TransformMode = 1;
        OpenRawMesh(Path.c_str());
        // G is taken by reference and read after the model has been opened. ModelScale is applied
        // only when its 3x3 part is still the identity; a placement that already rotates or scales
        // is kept.
        comms::cMat4 &G = m_VoxelSculptTool.CHandler.Placer.GlobalTransform;
        const float s = PMS.ModelScale;
        // Stored paint-mesh positions times ModelScale are scene units: the scaling is about
        // the origin.
        if (comms::cMat4::Equals(comms::cMat4(G.ToMat3()), comms::cMat4::Identity, comms::cMath::MatrixEpsilon) &&
            s != 1.0f) {
            G = comms::cMat4::Scaling(s);
        }
        return;
    }
    // Both flags are global and must cover the loading as well as the combining. They are lowered
    // below on every path, including a failed allocation or load, so that later loads behave
    // normally.
    SkipVoxelClear = true;
    SwizzleVobID = true;
    std::unique_ptr<PolyMesh> Scene(new (std::nothrow) PolyMesh);
    if (Scene == nullptr) {
        comms::CoreError("Voxel model: out of memory reading \"%s\"", Path.c_str());
    } else if (Scene->LoadMesh(Path.c_str())) {
        PMS.CombineWith(Scene.get());
    }
    SkipVoxelClear = false;
    SwizzleVobID = false;
}

// The leading :: is needed: without it the name would find this member function, which would then
// call itself forever.
void VoxelSculptTool::SUBD_MESH() { ::SUBD_MESH(); }

void VoxelSculptTool::MAKE_CLOSED() {
    comms::cMeshConatainer *m = CurrRawMesh;
    if (m == nullptr) {
        return;
    }
    // Taken out first so that clearing the tool does not delete it.
    CurrRawMesh = nullptr;
    // The holes are closed in the detached mesh itself, and the same pointer is then handed back
    // to the tool.
    cVoxelTool_Services::CloseHolesInMesh(m, true);
    OpenRawMesh(m, true);
}

void VoxelSculptTool::RESET_PLANE() {
    LastDrawTM = comms::cMat4::Identity;
    OpenRawMesh("Samples/planeGridFall.obj");
    ResetHandlers();
}

void VoxelSculptTool::DROP_TO_RETOPO() {
    DropClothToRetopo();
    ActivateTool("RetopoTool");
}

void VoxelSculptTool::SPL_NEW_CURVE() {
    // The undo call comes before the box is changed; keep that order in the curve commands that
    // use it.
    Volume_Undo::Drop(nullptr, nullptr);
    VoxActiveCurveBox().AddCurve();
}

void VoxelSculptTool::SPL_TUBE() {
    Volume_Undo::Drop(nullptr, nullptr);
    VoxActiveCurveBox().SetMesh(nullptr);
    ProfileBox.SetMesh(nullptr);
}

void VoxelSculptTool::SPL_RESET_SCALE() {
    SplineBox &b = VoxActiveCurveBox();
    if (b.CurCurve != -1) {
        Volume_Undo::Drop(nullptr, nullptr);
        b.ScaleSpline(b.CurCurve, -1, 0, true);
    }
}

void VoxelSculptTool::SPL_RESET_ANGLES() {
    SplineBox &b = VoxActiveCurveBox();
    if (b.CurCurve != -1) {
        Volume_Undo::Drop(nullptr, nullptr);
        b.RotateSpline(b.CurCurve, -1, 0, true);
    }
}

void VoxelSculptTool::SPL_HARDNESS() {
    SplineBox &b = VoxActiveCurveBox();
    // The changes below apply to the current curve only; with none there is nothing to mark.
    SplineCurve *c = voxcmd::Current(b);
    if (c == nullptr) {
        return;
    }
    const int p = b.CurPoint;
    // With no current point (-1) the whole curve is selected, otherwise just the entries that
    // carry that point's index.
    auto Selected = [p](const VertAttrib &a) { return p == -1 || a.PointIndex == p; };
    // Two passes make a mixed selection end up uniform: if any selected entry is sharp, all of
    // them lose the flag, otherwise all gain it. So sharp, smooth, smooth becomes all smooth, and
    // the next press makes all three sharp. Deciding entry by entry would only swap the mixture.
    bool AnySharp = false;
    for (int i = 0; i < c->Attribs.Count(); i++) {
        AnySharp |= Selected(c->Attribs[i]) && (c->Attribs[i].Flags & VertAttrib::Sharp) != 0;
    }
    for (int i = 0; i < c->Attribs.Count(); i++) {
        if (Selected(c->Attribs[i])) {
            uint16_t &f = c->Attribs[i].Flags;
            f = AnySharp ? uint16_t(f & ~VertAttrib::Sharp) : uint16_t(f | VertAttrib::Sharp);
        }
    }
    c->Dirty = true;
}

void VoxelSculptTool::SPL_CLOSENESS() {
    if (SplineCurve *c = voxcmd::Current(VoxActiveCurveBox())) {
        // A curve with fewer than two entries cannot be closed, so its flag stays as it is.
        if (c->Attribs.Count() > 1) {
            c->Closed = !c->Closed;
        }
        c->Dirty = true;
    }
}

void VoxelSculptTool::SPL_DEL_CURVE() {
    SplineBox &b = VoxActiveCurveBox();
    if (voxcmd::Current(b) != nullptr) {
        Volume_Undo::Drop(nullptr, nullptr);
        b.DelCurve(b.CurCurve);
        // The old index would now name the following curve or lie past the end.
        b.CurCurve = -1;
    }
}

void VoxelSculptTool::SPL_DEL_POINT() {
    Volume_Undo::Drop(nullptr, nullptr);
    SplineBox &b = VoxActiveCurveBox();
    if (voxcmd::Current(b) != nullptr && b.CurPoint != -1) {
        b.DelPoint(b.CurPoint);
    }
}

void VoxelSculptTool::SPL_CLEARALL() { VoxActiveCurveBox().Clear(); }

// Joins the generated meshes of all curves into one new mesh with a single object and surface. The
// caller owns the result; it is null only when memory runs out, and that is reported here. Curves
// without a generated mesh are skipped, so the result can be empty.
comms::cMeshConatainer *VoxCurvesMesh(SplineBox &Box) {
    const bool Coarse = Box.CoarsePreview;
    Box.CoarsePreview = false;
    std::unique_ptr<comms::cMeshConatainer> Out(new (std::nothrow) comms::cMeshConatainer);
    if (Out == nullptr) {
        comms::CoreError("Curve export: out of memory");
        return nullptr;
    }
    Out->Objects.Add(comms::cObject{"Spline", comms::cMat4::Identity});
    comms::cSurface s;
    s.Name = "Spline";
    Out->Surfaces.Add(s);
    for (int i = 0; i < Box.Curves.Count(); i++) {
        SplineCurve *c = Box.Curves[i];
        if (c == nullptr || c->GenMesh == nullptr) {
            continue;
        }
        if (Coarse) {
            c->CreateTempStructures(Box);
        }
        const comms::cMeshConatainer *g = c->GenMesh;
        // Tested again because the rebuild above may have changed the pointer.
        if (g == nullptr) {
            continue;
        }
        // Texture coordinates go with the same offset as the positions; the output has no
        // normals, so none is named.
        const int P0 = Out->Positions.Count(), T0 = Out->TexCoords.Count();
        for (int k = 0; k < g->Positions.Count(); k++) {
            Out->Positions.Add(g->Positions[k]);
        }
        for (int k = 0; k < g->TexCoords.Count(); k++) {
            Out->TexCoords.Add(g->TexCoords[k]);
        }
        // Polys is a flat stream in which an entry with the corner count comes before that many
        // corner entries. A quad at 0 fills entries 0 to 4, so the next count is at 5. A count
        // that is not positive or runs past the end stops this curve, since the following entries
        // could no longer be told apart.
        for (int k = 0; k < g->Polys.Count();) {
            const int n = g->Polys[k][0];
            if (n <= 0 || k + 1 + n > g->Polys.Count()) {
                break;
            }
            Out->Polys.Add(comms::cVec<int, 3>{{n, 0, 0}});
            for (int j = 1; j <= n; j++) {
                const comms::cVec<int, 3> &v = g->Polys[k + j];
                // A missing or out-of-range texture index becomes -1; shifted by T0 it could point
                // into another curve's coordinates.
                const int t = v[1] >= 0 && v[1] < g->TexCoords.Count() ? v[1] + T0 : -1;
                Out->Polys.Add(comms::cVec<int, 3>{{v[0] + P0, t, -1}});
            }
            k += 1 + n;
        }
    }
    return Out.release();
}

void VoxelSculptTool::SPL_EXPORT() {
    using namespace voxcmd;
    const std::string Codecs = CodecList(cVoxToolApp_Services::AddCodecsStringExport, "", ",");
    SaveFileDialog Dialog;
    Dialog.AddFilter(Codecs.c_str(), Codecs.c_str());
    Dialog.SetDefaultExtension("obj");
    const std::string Path = Ask(Dialog, "OPENOBJ", ObjFolder);
    if (Path.empty()) {
        return;
    }
    // Always the curves of mode 32, also in the text mode.
    std::unique_ptr<comms::cMeshConatainer> m(VoxCurvesMesh(CurvesBox));
    // A null mesh was already reported by VoxCurvesMesh, so only a failed save gives a message
    // here.
    if (m != nullptr && !comms::cMeshIO::SaveMesh(*m, Path.c_str())) {
        comms::CoreError("Curve export: \"%s\" was not written", Path.c_str());
    }
}

void VoxelSculptTool::SAVE_CURVE() {
    using namespace voxcmd;
    SaveFileDialog Dialog;
    CurveDialog(Dialog);
    comms::cIO::ResolveWritePath("UserData/", true);
    const std::string Path = Ask(Dialog, "SAVERAW", CurveFolder);
    if (Path.empty()) {
        return;
    }
    FileWriteBinStream Out(Path.c_str());
    if (!Out.Valid()) {
        comms::CoreError("Curves: \"%s\" cannot be written", Path.c_str());
        return;
    }
    VoxActiveCurveBox().Store(Out);
    // Valid only tells that the file could be opened. Whether the data was written is known after
    // Clear, so Committed must be asked after it.
    Out.Clear();
    if (!Out.Committed()) {
        comms::CoreError("Curves: \"%s\" was not written", Path.c_str());
    }
}

void VoxelSculptTool::LOAD_CURVE() {
    using namespace voxcmd;
    OpenFileDialog Dialog;
    CurveDialog(Dialog);
    // Uses the key and folder of SAVE_CURVE, so the dialog starts where curves were last saved.
    const std::string Path = Ask(Dialog, "SAVERAW", CurveFolder);
    if (Path.empty()) {
        return;
    }
    FileReadBinStream In(Path.c_str());
    if (!In.Valid()) {
        comms::CoreError("Curves: \"%s\" cannot be read", Path.c_str());
        return;
    }
    VoxActiveCurveBox().Restore(In);
}

void VoxelSculptTool::HowToUseSketch() { cVoxel_Services::ShowMessage("SKETCH_TOOl_HELP", " "); }
// The image index is 0 for x, 1 for y and 2 for z, here and in the Clear commands.
void VoxelSculptTool::ChooseXRefImage() { cVoxToolApp_Services::ChooseRefImage(0); }
void VoxelSculptTool::ChooseYRefImage() { cVoxToolApp_Services::ChooseRefImage(1); }
void VoxelSculptTool::ChooseZRefImage() { cVoxToolApp_Services::ChooseRefImage(2); }
void VoxelSculptTool::ClearX() { cVoxToolApp_Services::CloseRefImage(0); }
void VoxelSculptTool::ClearY() { cVoxToolApp_Services::CloseRefImage(1); }
void VoxelSculptTool::ClearZ() { cVoxToolApp_Services::CloseRefImage(2); }
void VoxelSculptTool::MorePrimitives() { cVoxel_Services::ShowMessage("PRIMITIVES_CREATION_DESC", " "); }
void VoxelSculptTool::PrimUsage() { cVoxel_Services::ShowMessage("PRIMITIVES_USAGE_DESC", " "); }

// ---- the name table

void VoxAutoScaleCommand() { PerformAutoscale = true; }

namespace voxcmd {

// The handler that was installed before this one; it receives the names not found here and stays
// null if there was none.
void (*OtherCommands)(const char *) = nullptr;

struct NamedCommand {
    const char *Name;
    void (VoxelSculptTool::*Run)();
};
// Names are matched exactly, including case, so an entry has to be spelled as the panel sends it.
const NamedCommand Commands[] = {
    {"SEL_MESH", &T::SEL_MESH},
    {"SUBD_MESH", &T::SUBD_MESH},
    {"MAKE_CLOSED", &T::MAKE_CLOSED},
    {"RESET_PLANE", &T::RESET_PLANE},
    {"DROP_TO_RETOPO", &T::DROP_TO_RETOPO},
    {"SPL_NEW_CURVE", &T::SPL_NEW_CURVE},
    {"SPL_TUBE", &T::SPL_TUBE},
    {"SPL_RESET_SCALE", &T::SPL_RESET_SCALE},
    {"SPL_RESET_ANGLES", &T::SPL_RESET_ANGLES},
    {"SPL_HARDNESS", &T::SPL_HARDNESS},
    {"SPL_CLOSENESS", &T::SPL_CLOSENESS},
    {"SPL_DEL_CURVE", &T::SPL_DEL_CURVE},
    {"SPL_DEL_POINT", &T::SPL_DEL_POINT},
    {"SPL_SYMM", &T::SPL_SYMM},
    {"SPL_CLEARALL", &T::SPL_CLEARALL},
    {"SPL_EXPORT", &T::SPL_EXPORT},
    {"SAVE_CURVE", &T::SAVE_CURVE},
    {"LOAD_CURVE", &T::LOAD_CURVE},
    {"HowToUseSketch", &T::HowToUseSketch},
    {"ChooseXRefImage", &T::ChooseXRefImage},
    {"ChooseYRefImage", &T::ChooseYRefImage},
    {"ChooseZRefImage", &T::ChooseZRefImage},
    {"ClearX", &T::ClearX},
    {"ClearY", &T::ClearY},
    {"ClearZ", &T::ClearZ},
    {"MorePrimitives", &T::MorePrimitives},
    {"PrimUsage", &T::PrimUsage},
    {"ResampleScene", &T::ResampleScene},
    {"InvertHide", &T::InvertHide},
    {"UnhideAll", &T::UnhideAll},
    {"DeleteHidden", &T::DeleteHidden},
    {"SeparateHidden", &T::SeparateHidden},
    {"ClearScene", &T::ClearScene},
    {"ClearSelection", &T::ClearSelection},
    {"IncreaseResolution", &T::IncreaseResolution},
    {"SmoothObject", &T::SmoothObject},
    {"MakeSymm", &T::MakeSymm},
};

// Runs a panel command by name: first AutoScale, then the table, then the earlier handler. A name
// that nobody knows is dropped without a message.
void RunToolCommand(const char *Name) {
    if (Name == nullptr) {
        return;
    }
    // Handled apart because the table holds member functions and this command is a free one. It
    // only raises PerformAutoscale; no scaling is done here.
    if (std::strcmp(Name, "AutoScale") == 0) {
        VoxAutoScaleCommand();
        return;
    }
    for (const NamedCommand &c : Commands) {
        if (std::strcmp(c.Name, Name) == 0) {
            (m_VoxelSculptTool.*c.Run)();
            return;
        }
    }
    if (OtherCommands != nullptr) {
        OtherCommands(Name);
    }
}

} // namespace voxcmd

void InstallVoxelCommands() {
    // Makes a repeated call harmless. Without the test the second call would store RunToolCommand
    // as its own fallback, and an unknown name would recurse without end.
    if (cVoxel_Services::ToolCommand != voxcmd::RunToolCommand) {
        voxcmd::OtherCommands = cVoxel_Services::ToolCommand;
        cVoxel_Services::ToolCommand = voxcmd::RunToolCommand;
    }
}
