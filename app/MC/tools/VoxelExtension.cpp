/*
 * Keeps the registered extensions of the voxel tool and turns them into mode-list entries,
 * scene-file chunks and menu lines. Registration order ties these together: it fixes the mode
 * numbers, the order of insertion into the lists and which extension a chunk index falls to. The
 * built-in extension is registered on demand, at the latest when a mode list is filled.
 */
#include "app/MC/tools/VoxelExtension.h"

#include "app/MC/tools/MeshInVCellSaver.h"
#include "app/MC/voxel/VoxTree.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/reflection/Enumerator.h"
#include "app/shell/PenInterface.h"

#include <cstring>
#include <string>
#include <vector>

ClassArray<VoxelExtension> VoxelExts;
ClassArray<MainMenuExtension> VoxelMenuExts;
VoxelExtension *VoxelExtension::Current = nullptr;

namespace {
// True until the built-in extension is registered; ResetVoxelExtensions sets it again.
bool BuiltInPending = true;
} // namespace

bool VoxelExtension::CreateInterface(BaseWidget *) {
    if (GetAmountOfEditableElements(this, 7) <= 0) {
        return false;
    }
    PenInterface::AddToolClassPanel("VOX_SCULPT_TOOL", this);
    return true;
}

void VoxelExtension::Register(VoxelExtension *Ext) {
    if (Ext == nullptr) {
        return;
    }
    // Taken before Add, so the first extension gets 187 and the second 188. Register an object
    // once only: a second call would renumber it and enter it twice in an array that owns it.
    Ext->ModeID = FirstVoxelExtMode + VoxelExts.Count();
    VoxelExts.Add(Ext);
}

void MainMenuExtension::Register(MainMenuExtension *Ext) {
    if (Ext != nullptr) {
        VoxelMenuExts.Add(Ext);
    }
}

void RegisterVoxelExtensions() {
    if (!BuiltInPending) {
        return;
    }
    BuiltInPending = false;
    // Gets mode 187 only if no other extension was registered earlier.
    VoxelExtension::Register(new MeshInVCellSaver);
}

void ResetVoxelExtensions() {
    // Cleared before the deletion so that Current does not point to a deleted extension.
    // OnDeActivate is not called.
    VoxelExtension::Current = nullptr;
    VoxelExts.DeleteAll();
    VoxelMenuExts.DeleteAll();
    BuiltInPending = true;
}

void InsertExtsInEnum(Enumerator *List, bool Voxel, bool Surface) {
    RegisterVoxelExtensions();
    if (List == nullptr) {
        return;
    }
    // The entries are copied as strings because the list is cleared before it is refilled.
    std::vector<std::string> Names;
    std::vector<unsigned int> Values;
    for (int i = 0; i < List->GetAmount(); i++) {
        const char *n = List->GetStr(i);
        Names.emplace_back(n != nullptr ? n : "");
        Values.push_back(List->GetValueAt(i));
    }
    for (int e = 0; e < VoxelExts.Count(); e++) {
        VoxelExtension *x = VoxelExts[e];
        // -1 means not listed. When both lists apply, the surface predecessor replaces the volume
        // one.
        int Prev = -1;
        if (x->PresentInVoxelTools() && Voxel) {
            Prev = x->GetPrevVoxelTool();
        }
        if (x->PresentInSurfaceTools() && Surface) {
            Prev = x->GetPrevSurfaceTool();
        }
        if (Prev == -1) {
            continue;
        }
        // With values 5, 9 and two extensions naming 5, the result is 5, 188, 187, 9. An inserted
        // mode can itself be the predecessor of a later extension.
        for (size_t k = 0; k < Values.size(); k++) {
            if (int(Values[k]) == Prev) {
                const char *Id = x->GetID();
                Names.insert(Names.begin() + std::ptrdiff_t(k) + 1, Id != nullptr ? Id : "");
                Values.insert(Values.begin() + std::ptrdiff_t(k) + 1, unsigned(x->ModeID));
                break;
            }
        }
    }
    List->Clear();
    for (size_t k = 0; k < Names.size(); k++) {
        List->Add(Names[k].c_str(), Values[k]);
    }
}

int VoxelExtSaveChunks() {
    int n = 0;
    for (int e = 0; e < VoxelExts.Count(); e++) {
        n += VoxelExts[e]->GetNumSaveChunks();
    }
    return n;
}

VoxelExtension *VoxelExtForChunk(int Index, int &Local) {
    Local = -1;
    if (Index < 0) {
        return nullptr;
    }
    // Example: with chunk counts 2, 0 and 3, Index 3 drops to 1, stays 1, and ends as Local 1 of
    // the third extension. The counts must therefore be the same when saving and loading.
    for (int e = 0; e < VoxelExts.Count(); e++) {
        const int c = VoxelExts[e]->GetNumSaveChunks();
        if (Index < c) {
            Local = Index;
            return VoxelExts[e];
        }
        Index -= c;
    }
    return nullptr;
}

void CollectVoxelMenuExtLines(const char *Host, bool Layer, const char *Include, const char *Exclude, bool Separator,
                              DynArray<VoxelMenuExtLine> &Out) {
    for (int e = 0; e < VoxelMenuExts.Count(); e++) {
        MainMenuExtension *x = VoxelMenuExts[e];
        const char *HostName = x->GetHostMenu();
        if (Host == nullptr || HostName == nullptr || std::strcmp(HostName, Host) != 0) {
            continue;
        }
        const char *Sub = x->GetSubmenuID();
        if (Include != nullptr && (Sub == nullptr || std::strstr(Sub, Include) == nullptr)) {
            continue;
        }
        if (Exclude != nullptr && Sub != nullptr && std::strstr(Sub, Exclude) != nullptr) {
            continue;
        }
        const bool Shown = Layer ? x->IsInRMBMenu() : x->IsInMainMenu();
        bool First = true;
        // Lines are appended to Out, which is not cleared first. Each holds a borrowed Ext
        // pointer, so it must not be used after ResetVoxelExtensions.
        for (int i = 0; Shown && i < x->GetNumLines(); i++) {
            VoxelMenuExtLine l;
            l.Ext = x;
            l.Line = i;
            l.Submenu = Sub != nullptr && Include == nullptr ? Sub : nullptr;
            l.Separator = First && l.Submenu == nullptr && Separator && !Layer;
            First = false;
            Out.Add(l);
        }
    }
}

void PerformVoxelMenuExtLine(const VoxelMenuExtLine &Line, VoxTreeBranch *Layer) {
    if (Line.Ext == nullptr) {
        return;
    }
    // The layer is made current before Perform, so the command finds it as the current one.
    if (Layer != nullptr) {
        VolumeObject::SetCur(Layer);
    }
    Line.Ext->Perform(Line.Line);
}
