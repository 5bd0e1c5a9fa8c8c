// RenderTool: the tool of the render room, one global object, m_RenderTool, installed as
// "RenderTool". While active it replaces the scene drawing: with RParam.RealtimeRender the
// offline renderer (AOR) runs one pass a frame and keeps accumulating until the view, the main
// light, the settings or the viewport size change; otherwise the voxel scene is drawn lit by
// the strongest extra light. Either way the area a still render covers is outlined in yellow,
// except while an offline render runs.
//
// Its panel is the property panel of RParam, and it keeps RParam in the scene file as the
// chunk "REND": a 32-bit length N, then N bytes of reflection text ending in one zero byte.
// A chunk whose length does not fit, whose text is not closed by a zero byte or does not parse
// is refused with one log line and the settings stay as they were. Output paths from a scene
// that are absolute or climb with ".." are kept only when the user confirms them.
//
// Calls into the retopology overlay and the voxel tool's Windows lines go through
// cVoxel_Services, into the tool panel through cTool_Services. Main thread only.
#pragma once

#include "app/tools/BasicTool.h"

#include <cstdint>

class BinStream;
class TextMenu;

class RenderTool : public BasicTool {
public:
    ~RenderTool() override;
    PELM_CLASS_BASICS(RenderTool)
    bool CheckDirectCasting() override { return true; }
    // No members of its own.
    void RegisterMembers() override;

    bool IsActive() override;
    // Sets the active flag and resets the renderer, freeing its targets.
    void Activate() override;
    // Clears the flag, ends the settings' overlays and resets the renderer fully.
    void DeActivate() override;
    // Rebuilds the tool panel when RParam's member checksum changed (PRHash), then keeps the
    // settings box's frame (ProcessAoParam).
    void Process() override;
    // Resets the renderer fully, zeroes RenderH1 and RenderH2 and leaves one default light.
    void OnClear() override;
    // RParam's property panel under the text key "Render".
    void CreateInterface(BaseWidget *Panel) override;
    // "Render".
    const char *GetPageID() override;
    // The render room's drawing (see the file comment).
    void DrawMesh() override;
    // The "REND" payload of RParam.
    void SaveData(BinStream &Out) override;
    // "REND", first character in the high byte.
    int GetSaveMagic() override;
    // Reads a "REND" payload into RParam; a bad payload logs and changes nothing.
    void LoadData(BinStream &In) override;
    // The voxel room's pop-up windows.
    void CreateToolSpecificWindows(TextMenu *Menu, const char *Name) override;

    bool Active = false;
};

extern RenderTool m_RenderTool;
// What the interactive render was last reset for: the view hash and the size hash.
extern uint32_t RenderH1;
extern uint32_t RenderH2;
// GetClassHW of RParam when the tool panel was last built.
extern int PRHash;

void InstallRenderTool();

// U(max(0, (1000 x + 1000 y) + 1000 z)) in single precision, where U truncates to 32 bits
// and gives 0xFFFFFFFF from 2^32 on (NaN gives 0).
uint32_t V3H(const comms::cVec3 &v);
// The view hash: the settings' hash, the viewer's position and field of view and the main
// light; wraps around. A missing viewer counts as position 0 and field of view 0.
uint32_t GetRendHash();
// The size hash: 13 x viewport height + width + the 32-bit switch. It changes exactly when
// the render targets must be made again.
uint32_t GetRendHash2();
