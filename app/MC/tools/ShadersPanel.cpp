/*
 * Draws the shader catalogue as a grid of preview cells and carries out the commands those cells
 * offer. A rebuild empties the panel, lays out the cells and gives each callbacks that carry its
 * index into ShPrevList. A command turns that index back into a shader name, then either assigns
 * the shader to volume objects and advances RenderStamp, or changes the files under "Shaders/".
 * Because cells hold plain indices, a change to the catalogue has to be followed by
 * ReGenerateShadersPreviews and then CallShadersMenuRebuild, in that order, or the cells would
 * point at the wrong entries.
 */
#include "app/MC/tools/ShadersPanel.h"

#include "app/MC/render/ShaderLibrary.h"
#include "app/MC/voxel/VORenderQueue.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/voxel/VolumeUndo.h"
#include "app/MC/voxel/VoxShaderParams.h"
#include "app/MC/render/VoxFrameRender.h"
#include "app/MC/voxel/VoxTree.h"
#include "app/MC/tools/VoxelSculptTool.h"
#include "app/MC/voxel/VoxelServices.h"
#include "app/paintmesh/MeshDrawServices.h"
#include "app/paintmesh/RecordMembers.h"
#include "app/reflection/WBaseCallback.h"
#include "app/render/IRenderSystem.h"
#include "app/render/PlatformShims.h"
#include "app/render/RenderSystem.h"
#include "app/shell/QuickMenuServices.h"
#include "app/ui/BaseWidget.h"
#include "app/ui/BasicWidgets.h"
#include "app/ui/MessageBoxes.h"
#include "app/ui/TextManager.h"
#include "comms/core/cIO.h"
#include "comms/core/cStr.h"
#include "comms/platform/cLog.h"

#include <cstring>
#include <strings.h>
#include <sys/stat.h>

using comms::cLog;
using comms::cStr;
using namespace recordmembers;

NewShaderParam SP;

namespace {

// The twelve files of a shader, in copy order; the "%d" one stands for the eight samplers.
const char *const ShaderFiles[] = {"mcubes.hlsl", "mcubes.glsl", "Variables.xml"};

// Also turns away null entries, so a caller that passes this check may dereference
// ShPrevList[Index] directly. The value -1, which RefreshShdPreview takes as "all", fails here and
// must be tested before.
bool InCatalogue(int Index) { return Index >= 0 && Index < ShPrevList.Count() && ShPrevList[Index] != nullptr; }

// Resolves the path first, the way reads do, and accepts regular files only: a folder that happens
// to have the name counts as missing.
bool IsReadableFile(const char *Path) {
    const cStr Resolved = comms::cIO::ResolveReadPath(Path);
    struct stat Info;
    return stat(Resolved.ToCharPtr(), &Info) == 0 && S_ISREG(Info.st_mode);
}

// Dst becomes a copy of Src, or goes when Src is missing, so that the target mirrors the
// source; a failed copy leaves Dst as it was.
void MirrorFile(const cStr &Src, const cStr &Dst) {
    // A missing source is a normal case, since a shader need not have all eight samplers. Removing
    // the target keeps a sampler of the previous shader from lingering beside the new program.
    if (!IsReadableFile(Src.ToCharPtr())) {
        comms::cIO::RemoveFile(Dst.ToCharPtr());
    } else if (!__copyfile(Src.ToCharPtr(), Dst.ToCharPtr(), false)) {
        cLog::Warning("Shader file \"%s\" was not copied to \"%s\"", Src.ToCharPtr(), Dst.ToCharPtr());
    }
}

// From folder Src to folder Dst (both ending in '/'): the program pair, the variables file
// and the eight samplers.
void MirrorShaderFiles(const cStr &Src, const cStr &Dst) {
    for (const char *f : ShaderFiles) {
        MirrorFile(cStr::Format("%s%s", Src.ToCharPtr(), f), cStr::Format("%s%s", Dst.ToCharPtr(), f));
    }
    // Sampler files are numbered from 1, while the UserSamplerTes array that ActivateShader fills
    // from them starts at 0.
    for (int k = 1; k <= 8; k++) {
        MirrorFile(cStr::Format("%sCustomSampler%d.dds", Src.ToCharPtr(), k),
                   cStr::Format("%sCustomSampler%d.dds", Dst.ToCharPtr(), k));
    }
}

// Without the panel there is nothing to refresh. CreateNewShader reports no result, so this also
// runs after a cancelled dialog.
void NewShaderDone() {
    if (VoxelSculptTool::ShadersMenu != nullptr) {
        ReGenerateShadersPreviews();
        CallShadersMenuRebuild();
    }
}

// The name dialog until a usable name is confirmed (true) or the dialog is cancelled. A name
// of an existing library folder is confirmed only after the question naming it.
bool AskNewShaderName() {
    SP.RegisterMembers();
    for (;;) {
        if (ShowModalMessageBox(TextManager::GetText("SelectShaderParam"), " ", StdButtons::OkCancel(), 0, &SP, nullptr,
                                nullptr, 0) != 1) {
            return false;
        }
        // SP is edited in place, so when the loop comes round again the dialog opens with the
        // rejected name still in it for correction.
        const char *Name = SP.NewShaderName.cpchar();
        if (!IsShaderFolderName(Name)) {
            // An empty name asks again silently; other unusable names leave a warning in the log,
            // cut to 64 characters.
            if (Name[0] != 0) {
                cLog::Warning("\"%.64s\" cannot name a shader folder", Name);
            }
            continue;
        }
        const cStr Glsl = cStr::Format("Shaders/Custom/%s/mcubes.glsl", Name);
        const cStr Vars = cStr::Format("Shaders/Custom/%s/Variables.xml", Name);
        // Either file is enough to call the name taken. Any answer but 1 to the question falls
        // through to the loop and reopens the name dialog instead of cancelling the whole command.
        if (!IsReadableFile(Glsl.ToCharPtr()) && !IsReadableFile(Vars.ToCharPtr())) {
            return true;
        }
        const cStr Question = cStr::Format("%s \"%s\"", TextManager::GetText("SHADER_EXISTS_REPLACE"), Name);
        if (ShowModalMessageBox(Question.ToCharPtr(), "", StdButtons::YesNo(), 0, nullptr, nullptr, nullptr, 0) == 1) {
            return true;
        }
    }
}

} // namespace

// ---- NewShaderParam

void NewShaderParam::RegisterMembers() {
    // AskNewShaderName calls this before each dialog, so a repeated call has to be harmless.
    if (Registered(this)) {
        return;
    }
    Member<_str>(this, NewShaderName, "NewShaderName");
    HiddenMember<_index>(this, BaseShader, "BaseShader");
}

// "." needs its own test: "Shaders/Custom/./" is the library folder itself, and DeleteShader would
// then remove every shader. Everything else is judged by IsVoxShaderName on the full form, so a
// name such as "Wax" is tested as "Custom/Wax/mcubes", the same string CreateNewShader later
// assigns.
bool IsShaderFolderName(const char *Name) {
    if (Name == nullptr || Name[0] == 0 || std::strcmp(Name, ".") == 0) {
        return false;
    }
    return IsVoxShaderName(cStr::Format("Custom/%s/mcubes", Name).ToCharPtr());
}

// Takes one column more than the number of whole 64-pixel cells that fit, which keeps cells under
// 64 pixels wide. Width 300 gives W = 284, Columns = 284 / 64 + 1 = 5 and Cell = 284 / 5 = 56; the
// edges from X() are then 0, 56, 113, 170, 227 and 284.
ShaderGridLayout ShaderGridFor(float Width) {
    ShaderGridLayout L;
    L.W = int(Width - 16);
    L.Columns = L.W / 64 + 1;
    if (L.Columns < 1) {
        // A frame narrower than 16 pixels: one column of no width rather than a division by 0.
        L.Columns = 1;
    }
    L.Cell = L.W / L.Columns;
    return L;
}

// ---- the grid

void VoxelSculptTool::PlaceShadersPreviewsInFrame(BaseWidget *Frame) {
    if (Frame == nullptr) {
        return;
    }
    // The catalogue is generated on first use, so the first opening of the panel pays for it.
    if (ShPrevList.Count() == 0) {
        GenerateShadersPreviews();
    }
    const ShaderGridLayout L = ShaderGridFor(Frame->Width);
    const int n = ShPrevList.Count();
    int i = 0, y = 0;
    for (int j = 0; j < n; j++) {
        const ShaderPreviewStrct *e = ShPrevList[j];
        // The width is the difference of two rounded edges, not L.Cell, so neighbours meet without
        // gaps and the row ends exactly at W. In a 284-pixel row the cells are 56 or 57 wide,
        // while all are 56 high.
        const int x0 = L.X(i), x1 = L.X(i + 1);
        i++;
        // A null entry still gets a cell, with texture -1 and no hint, so that the position in the
        // grid keeps matching the catalogue index j.
        DrawTexRect *Cell = new DrawTexRect(e != nullptr ? e->PreviewTexture : -1, 0, 1, 1);
        if (Cell == nullptr) {
            return;
        }
        Cell->X = float(x0);
        Cell->Y = float(y);
        Cell->Width = float(x1 - x0);
        Cell->Height = float(L.Cell);
        Cell->Flags |= WidgetVisible;
        if (e != nullptr) {
            Cell->SetHint(cStr::Format("@@@SHD%s", e->LargePreview.cpchar()).ToCharPtr());
        }
        // Both callbacks capture j, the catalogue index, not the column i, which starts again at 0
        // on each row.
        Cell->AddCallback(WM_LeftDown, new wpcallback<BaseWidget>(Cell, &VoxelSculptTool::SelectCurObjShader, j), false);
        Cell->AddCallback(WM_Draw, new wpcallback<BaseWidget>(Cell, &VoxelSculptTool::ShowCurrShader, j), false);
        if (BaseWidget *Panel = Cell->AssignPropPanel(true)) {
            struct Line {
                const char *Text, *Hint;
                void (*Command)(int);
                int Arg;
            };
            const Line Lines[] = {
                {"DeleteShader", nullptr, &VoxelSculptTool::DeleteShader, j},
                {"ConstructNewShader", "ConstructNewShader_HINT", &VoxelSculptTool::ConstructNewShader, j},
                {"SelectDefShader", nullptr, &VoxelSculptTool::SelectDefShader, j},
                {"EditCurrObjShaderParam", "EditCurrObjShaderParam_HINT", nullptr, 0},
                {"EditPermanentShaderSettings", "EditPermanentShaderSettings_HINT", &VoxelSculptTool::EditShaderPermanent,
                 j},
                {"RefreshShdPreview", nullptr, &VoxelSculptTool::RefreshShdPreview, j},
                {"RefreshAllShdPreview", nullptr, &VoxelSculptTool::RefreshShdPreview, -1},
                {"", nullptr, nullptr, 0},
                {"Apply_To_Visible", "Apply_To_Visible_HINT", &VoxelSculptTool::ApplyToVisible, j},
                {"Apply_To_Subtree", "Apply_To_Subtree_HINT", &VoxelSculptTool::ApplyToSubtree, j},
            };
            for (const Line &l : Lines) {
                // The last remaining shader gets no delete line, so the catalogue cannot be
                // emptied from this menu.
                if (l.Command == &VoxelSculptTool::DeleteShader && n <= 1) {
                    continue;
                }
                BaseWidget *w = l.Text[0] != 0 ? Panel->AddLine(l.Text, l.Hint, false)
                                               : Panel->AddPropPanelElement("", nullptr, false);
                if (w == nullptr) {
                    continue;
                }
                if (l.Command != nullptr) {
                    w->AddCallback(WM_LeftDown, new wpcallback<BaseWidget>(w, l.Command, l.Arg), false);
                } else if (l.Text[0] != 0) {
                    // EditShaderParam takes no index and so does not fit the table's Command type.
                    // A line with text but a null Command stands for it; a line with neither is
                    // left without a callback.
                    w->AddCallback(WM_LeftDown, new wpcallback<BaseWidget>(w, &VoxelSculptTool::EditShaderParam), false);
                }
            }
        }
        if (i == L.Columns) {
            y += L.Cell;
            i = 0;
        }
        Frame->AddSubWidget(Cell);
    }
}

void VoxelSculptTool::ShowCurrShader(int Index) {
    // The callback passes only the index, so the cell being drawn is taken from CurrentWidget.
    // Names are compared without regard to case, and the frame marks the cell whose shader the
    // current object uses.
    BaseWidget *w = BaseWidget::CurrentWidget;
    if (!InCatalogue(Index) || CurVObj == nullptr || w == nullptr ||
        strcasecmp(ShPrevList[Index]->ShaderName.cpchar(), CurVObj->Shader.ShaderName.cpchar()) != 0) {
        return;
    }
    rsRestoreShader();
    rsFrame(Upward(Rct{w->ScreenX, w->ScreenY, w->Width, w->Height}), 0.0f, InterfaceColors::FontColor());
    rsFlush();
}

// The inner frame must have its size before the grid is placed, because the layout is computed
// once from its Width. A panel 304 wide gives an inner frame of 300 and a grid of 284; the
// scroller is assigned last, when the cells exist.
void RebuildShadersMenu(BaseWidget *Panel) {
    if (Panel == nullptr) {
        return;
    }
    Panel->DestroySubWidgets();
    BaseWidget *Inner = new BaseWidget;
    if (Inner == nullptr) {
        return;
    }
    Inner->X = 2;
    Inner->Y = 2;
    Inner->Width = Panel->Width - 4;
    Inner->Height = Panel->Height - 4;
    Inner->Flags |= WidgetVisible;
    Panel->AddSubWidget(Inner);
    VoxelSculptTool::PlaceShadersPreviewsInFrame(Inner);
    Inner->AssignScroller("SHADER");
}

// Goes through the WN_Resized callbacks instead of calling the rebuild directly, so a catalogue
// change and a real resize take the same path.
void CallShadersMenuRebuild() {
    if (VoxelSculptTool::ShadersMenu != nullptr) {
        VoxelSculptTool::ShadersMenu->CallCallbacks(WN_Resized);
    }
}

// ---- commands

void VoxelSculptTool::RefreshShdPreview(int Index) {
    // Index -1 regenerates every preview, as the "RefreshAllShdPreview" line asks; another index
    // outside the catalogue generates nothing, but an open panel is still rebuilt.
    if (Index == -1) {
        for (int i = 0; i < ShPrevList.Count(); i++) {
            if (ShPrevList[i] != nullptr) {
                const DString Name(ShPrevList[i]->ShaderName);
                GenerateShaderPreview(Name.cpchar(), true);
            }
        }
    } else if (InCatalogue(Index)) {
        const DString Name(ShPrevList[Index]->ShaderName);
        GenerateShaderPreview(Name.cpchar(), true);
    }
    if (ShadersMenu != nullptr) {
        ReGenerateShadersPreviews();
        CallShadersMenuRebuild();
    }
}

// ApplyToVisible and ApplyToSubtree end with the same two steps after assigning: drop the
// temporary textures, then advance RenderStamp once for the whole batch. Keep the three in step.
void VoxelSculptTool::SelectCurObjShader(int Index) {
    if (CurVObj == nullptr || !InCatalogue(Index)) {
        return;
    }
    const DString Name(ShPrevList[Index]->ShaderName);
    CurVObj->Shader.AssignShader(Name.cpchar());
    DeleteTempTextures();
    VolumeObject::RenderStamp++;
}

void VoxelSculptTool::EditShaderParam() {
    if (CurVObj != nullptr) {
        CurVObj->Shader.Edit(false);
    }
}

void VoxelSculptTool::EditShaderPermanent(int Index) {
    if (CurVObj == nullptr || !InCatalogue(Index)) {
        return;
    }
    // The clicked shader is assigned to the current object first, because Edit works on that
    // object's shader and would otherwise open the parameters of whichever shader it had before.
    // The preview is regenerated last, after the edit.
    SelectCurObjShader(Index);
    CurVObj->Shader.Edit(true);
    RefreshShdPreview(Index);
}

void VoxelSculptTool::DeleteShader(int Index) {
    if (ShowModalMessageBox(TextManager::GetText("SURE_DEL_SHADER"), "", StdButtons::YesNo(), 0, nullptr, nullptr,
                            nullptr, 0) != 1) {
        return;
    }
    if (InCatalogue(Index)) {
        ShaderPreviewStrct *e = ShPrevList[Index];
        // The folder name is taken while the entry still exists. If it does not pass
        // IsShaderFolderName, nothing on disk is removed and only the catalogue entry goes.
        const DString Folder = ShaderFolderOf(e->ShaderName.cpchar());
        if (IsShaderFolderName(Folder.cpchar())) {
            comms::cIO::RemoveFolder(cStr::Format("Shaders/Custom/%s", Folder.cpchar()).ToCharPtr(), true);
        }
        // -1 means the entry has no preview texture. The texture is released before the entry
        // leaves the list, since its id is kept there.
        if (e->PreviewTexture != -1) {
            IRS->DeleteTexture(e->PreviewTexture);
            e->PreviewTexture = -1;
        }
        ShPrevList.DelElement(Index);
    }
    if (ShadersMenu != nullptr) {
        ReGenerateShadersPreviews();
        CallShadersMenuRebuild();
        // The current object may have been using the deleted shader, so it is moved to the first
        // one left. This happens only while the panel exists.
        if (ShPrevList.Count() > 0) {
            SelectCurObjShader(0);
        }
    }
}

void VoxelSculptTool::ConstructNewShader(int Index) {
    if (!InCatalogue(Index)) {
        return;
    }
    VoxTreeBranch::CreateNewShader(ShaderFolderOf(ShPrevList[Index]->ShaderName.cpchar()).cpchar());
    NewShaderDone();
}

void VoxTreeBranch::CreateNewShader(const char *Source) {
    // The order of the tests matters: the dialog opens only once the source folder has proved
    // usable.
    if (Source == nullptr || !IsShaderFolderName(Source) || !AskNewShaderName()) {
        return;
    }
    const DString Name(SP.NewShaderName);
    const cStr Target = cStr::Format("Shaders/Custom/%s/", Name.cpchar());
    comms::cIO::CreatePath(Target.ToCharPtr());
    // Choosing the source's own name and confirming the replacement leaves its files in place, as
    // copying a file onto itself must be avoided. Otherwise source "Clay" and name "Wax" mirror
    // "Shaders/Custom/Clay/" into "Shaders/Custom/Wax/".
    if (std::strcmp(Source, Name.cpchar()) != 0) {
        MirrorShaderFiles(cStr::Format("Shaders/Custom/%s/", Source), Target);
    }
    // The shader is assigned only after its files are in place. The parameters are written after
    // the edit, so they replace the Variables.xml just copied from the source; with no current
    // object that copy stays as it is.
    if (CurVObj != nullptr) {
        CurVObj->Shader.AssignShader(cStr::Format("Custom/%s/mcubes", Name.cpchar()).ToCharPtr());
        CurVObj->Shader.Edit(false);
        const cStr Vars = comms::cIO::ResolveWritePath(cStr::Format("%sVariables.xml", Target.ToCharPtr()).ToCharPtr(), true);
        if (!CurVObj->Shader.ExParams.WriteToFile(Vars.ToCharPtr())) {
            cLog::Warning("Shader parameters were not written to \"%s\"", Vars.ToCharPtr());
        }
    }
    cVolumeUndo_Services::InvalidateTreeHash();
}

void VoxelSculptTool::SelectDefShader(int Index) {
    if (InCatalogue(Index)) {
        ActivateShader(ShaderFolderOf(ShPrevList[Index]->ShaderName.cpchar()).cpchar());
    }
}

void VoxelSculptTool::ActivateShader(const char *Folder) {
    if (!IsShaderFolderName(Folder)) {
        cLog::Warning("\"%.64s\" is not a shader folder of the library", Folder != nullptr ? Folder : "");
        return;
    }
    // Every state is built once from the old files and released, then once from the new ones.
    ActivateMCubes(false, false);
    ActivateMCubes(true, false);
    ActivateMCubes(true, true);
    // The library folder is mirrored over the root "Shaders/" folder, so a sampler the chosen
    // shader lacks is removed there too.
    MirrorShaderFiles(cStr::Format("Shaders/Custom/%s/", Folder), cStr("Shaders/"));
    ActivateMCubes(true, false);
    ActivateMCubes(true, true);
    ActivateMCubes(false, false);
    DeleteTempTextures();
    for (int k = 1; k <= 8; k++) {
        // The old texture is deleted before the file is looked up again, as the path is the same
        // for every shader and only its contents have changed. A slot with no file, or whose
        // texture could not be obtained, gets -2; only ids above 0 are deleted.
        if (UserSamplerTes[k - 1] > 0) {
            IRS->DeleteTexture(UserSamplerTes[k - 1]);
        }
        const cStr File = cStr::Format("Shaders/CustomSampler%d.dds", k);
        const int Id = IsReadableFile(File.ToCharPtr()) ? IRS->GetTextureID(File.ToCharPtr(), false) : -1;
        UserSamplerTes[k - 1] = Id != -1 ? Id : -2;
    }
    DynArray<VORenderQueue> Q;
    // Passes false where ApplyToSubtree, which leaves hidden layers alone, passes true. The
    // collected objects are then assigned a null shader name instead of one from the library.
    RootVTree.ProcessNode(Q, false, false);
    for (int i = 0; i < Q.Count(); i++) {
        Q[i].VObj->Shader.AssignShader(nullptr);
    }
    VolumeObject::RenderStamp++;
    VolumeObject::WholeDirty = true;
}

void VoxelSculptTool::ApplyToVisible(int Index) {
    if (CurVObj == nullptr || !InCatalogue(Index)) {
        return;
    }
    const DString Name(ShPrevList[Index]->ShaderName);
    // A reference to the shared LastVisTree list, not a fresh walk of the tree: the objects
    // affected are those the list holds at this moment.
    DynArray<VORenderQueue> &Q = VORenderQueue::LastVisTree;
    for (int i = 0; i < Q.Count(); i++) {
        if (Q[i].VObj != nullptr) {
            Q[i].VObj->Shader.AssignShader(Name.cpchar());
        }
    }
    DeleteTempTextures();
    VolumeObject::RenderStamp++;
}

void VoxelSculptTool::ApplyToSubtree(int Index) {
    VoxTreeBranch *Branch = VoxTreeBranch::Current();
    // A current object is required even though the loop works on the objects of the current
    // branch.
    if (CurVObj == nullptr || Branch == nullptr || !InCatalogue(Index)) {
        return;
    }
    const DString Name(ShPrevList[Index]->ShaderName);
    // Hidden layers of the subtree keep their shaders.
    DynArray<VORenderQueue> Q;
    Branch->ProcessNode(Q, true, false);
    for (int i = 0; i < Q.Count(); i++) {
        if (Q[i].VObj != nullptr) {
            Q[i].VObj->Shader.AssignShader(Name.cpchar());
        }
    }
    DeleteTempTextures();
    VolumeObject::RenderStamp++;
}

void VoxelSculptTool::ShowShaders() {
    if (ShadersMenu != nullptr) {
        cQuickMenu_Services::AutoShift2(ShadersMenu);
    }
}

void VoxTreeBranch::EditShader() {
    // Edits the object of this branch, not CurVObj; a branch without an object is ignored.
    if (Vob != nullptr) {
        Vob->Shader.Edit(false);
    }
}

void EditVolumeShader() {
    if (VoxTreeBranch *b = VoxTreeBranch::Current()) {
        b->EditShader();
    }
}
