// The voxel tool's logo import (mode 26) and the merge mode of its modifier keys.
#include "app/MC/voxel/VoxelPickServices.h"
#include "app/MC/tools/VoxelSculptTool.h"
#include "app/MC/tools/VoxToolAppServices.h"
#include "app/MC/voxel/VoxelServices.h"
#include "app/paintmesh/PickServices.h"
#include "app/render/PlatformShims.h"
#include "app/render/RgbaImage.h"
#include "app/tools/ToolDataStore.h"
#include "app/ui/ButtonManager.h"
#include "comms/core/cCoreHooks.h"
#include "comms/core/cStr.h"
#include "comms/image/cImage.h"
#include "excomms/cMeshConatainer.h"
#include "excomms/cMeshIO.h"

#include <new>

DString PickImgPath;

// The pick hooks are the shell's _CTRL and _SHIFT.
int ASIGN2() { return cVoxelPick_Services::CtrlHeld() ? (cPick_Services::ShiftHeld() ? 2 : 1) : 0; }

void VoxelSculptTool::CHOOSE_LOGO() {
    OpenFileDialog Dialog;
    AddImageFilter(Dialog);
    Dialog.SetDefaultExtension("jpg");
    ButtonManagerHooks::RememFolderState("PICKIMG", PickImgPath);
    Dialog.FilePath = PickImgPath.cpchar();
    // A cancelled dialog still holds a path (the folder, or an earlier choice): load nothing.
    if (cVoxel_Services::ShowFileDialog(Dialog)) {
        const comms::cStr Chosen(Dialog.GetFilePath());
        ButtonManagerHooks::MemFolderState("PICKIMG", DString(Chosen.GetFilePath().ToCharPtr()));
        comms::cImage Image;
        if (!LoadRgbaImage(Image, Chosen.ToCharPtr())) {
            comms::CoreWarning("Logo: the picture \"%s\" does not load", Chosen.ToCharPtr());
        } else if (auto *Mesh = new (std::nothrow) comms::cMeshConatainer) {
            cVoxToolApp_Services::ConvertPicToPolygones(Image, *Mesh, 8.0f, false);
            // For inspection only: the file keeps the converter's axes.
            comms::cMeshIO::SaveMesh(*Mesh, GetSafeFolder("Temp/logo.obj"));
            for (int i = 0; i < Mesh->Positions.Count(); i++) {
                comms::cVec3 &p = Mesh->Positions[i];
                p = comms::cVec3(p.y, p.x, -p.z);
            }
            OpenRawMesh(Mesh, true);
        } else {
            comms::CoreError("Logo: out of memory; no mesh");
        }
    }
    TransformMode = 1;
    SetCurrentMode(30, true);
}
