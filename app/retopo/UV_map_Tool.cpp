// The UV tool's storage-facing state and the accessor of the tool being worked on.
#include "app/retopo/UV_map_Tool.h"

UV_map_Tool *UV_map_Tool::LastActive = nullptr;
UV_map_Tool *UV_map_Tool::RetopoInstance = nullptr;
float UV_map_Tool::ViewBias = 3.0f;
bool UV_map_Tool::AutoSnap = true;

UV_map_Tool::UV_map_Tool() { Mesh.DrawWire = true; }
UV_map_Tool::~UV_map_Tool() = default;

// The islands themselves come with the seam and island operations; until then a replaced
// mesh keeps the island entries it was stored with.
void UV_map_Tool::ExpandClusters() {}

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
