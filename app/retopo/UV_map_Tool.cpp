// The UV tool's storage-facing state and the accessor of the tool being worked on.
#include "app/retopo/UV_map_Tool.h"

UV_map_Tool *UV_map_Tool::LastActive = nullptr;
UV_map_Tool *UV_map_Tool::RetopoInstance = nullptr;
float UV_map_Tool::ViewBias = 3.0f;
bool UV_map_Tool::AutoSnap = true;

UV_map_Tool::UV_map_Tool() { Mesh.DrawWire = true; }
UV_map_Tool::~UV_map_Tool() = default;

// The seeds keep their entries, renumbered from 1, and their faces start the flood.
void UV_map_Tool::ExpandClusters() {
    Mesh.ClearClusters();
    for (int k = 0; k < Mesh.Islands.Count(); k++) {
        Mesh.Islands[k].island = k + 1;
        const int Seed = Mesh.Islands[k].seedFace;
        if (Seed >= 0 && Seed < Mesh.Faces.Count()) {
            Mesh.Faces[Seed].island = k + 1;
        }
    }
    Mesh.ExpandClusters(&Mesh.Seams);
}

bool UV_map_Tool::NeedRadiusControl() {
    switch (UV_WorkMode) {
    case 4: case 5: case 8: case 9: case 10: case 11: case 12: case 14: case 15:
        return false;
    default:
        return true;
    }
}

UV_map_Tool &UVMapTool() {
    static UV_map_Tool Tool;
    return Tool;
}

UV_map_Tool *uvtool() {
    UV_map_Tool &Uv = UVMapTool();
    if (Uv.IsActive()) {
        return &Uv;
    }
    if (UV_map_Tool::RetopoInstance != nullptr && UV_map_Tool::RetopoInstance->IsActive()) {
        return UV_map_Tool::RetopoInstance;
    }
    if (UV_map_Tool::LastActive != nullptr) {
        return UV_map_Tool::LastActive;
    }
    return UV_map_Tool::RetopoInstance != nullptr ? UV_map_Tool::RetopoInstance : &Uv;
}
