// A pen image from a 3D object: the object's height field seen from the front, rendered
// through the triangle rasteriser into a depth buffer, as a multi-channel ".mclp" pen or a
// grey image. The object is centred and scaled to fit on loading; ObjectMatrix (row vectors)
// turns and scales it. The preview marks the parts behind the zero plane in red.
//
// Main thread only.
#pragma once

#include "app/layers/raster/RasterOp.h"
#include "comms/core/cMat4.h"

#include <cstdint>
#include <vector>

namespace comms {
class cMeshConatainer;
} // namespace comms
class BaseWidget;
class DrawTexRect;
class FrameWidget;

class Obj2Pen : public RasterOp {
public:
    Obj2Pen();
    ~Obj2Pen() override;
    Obj2Pen(const Obj2Pen &) = delete;
    Obj2Pen &operator=(const Obj2Pen &) = delete;

    // Loads the object and runs the modal dialog until it is accepted or closed; true when
    // accepted. False at once when the object does not load or there is no window.
    bool Show(const char *Path);
    // The dialog's widgets on the screen, centred (Show's steps without the loop); the
    // object must be loaded. CloseDialog takes them off again.
    void OpenDialog();
    void CloseDialog();
    // Dialog callbacks: the preview's draw, the mouse over the dialog, the result.
    void AssignTex();
    void Mousemove();
    void Accept(int Value);
    // Fits the preview rectangle, takes the chosen size and renders.
    void Update(BaseWidget *Rect);
    // The end of the modal loop: a result is set (or the program is quitting).
    static bool SignalObj2PenExit();

    // Loads, triangulates, centres and fits the object (freeing one loaded before); false
    // (logged) when the file does not load, and then no object is held.
    bool LoadObject(const char *Path);
    // Renders at twice the chosen size, averages down and saves: ".mclp" in the path makes a
    // multi-channel pen, anything else a grey image. False when nothing could be saved.
    bool CreateTexture(const char *Path);
    // Renders the object into DepthBuffer and the preview texture at Width x Height.
    void RenderTexture();
    void OnPoint(int x, int y, float z, float u, float v) override;
    // Views 0..5 (X, -X, Y, -Y, Z, -Z) from the fit scale; 6 and 7 enlarge and shrink by 10 %;
    // 8 and 9 turn by 45 degrees clockwise and counter-clockwise.
    void Orient(int Type);
    // Width and Height from SizeIndex and Aspect.
    void UpdateSize();

    comms::cMat4 ObjectMatrix = comms::cMat4::Identity;
    comms::cMeshConatainer *Mesh = nullptr;
    int32_t Width = 256, Height = 256;
    int32_t TextureID = -1;
    uint32_t *Pixels = nullptr;
    std::vector<float> DepthBuffer;
    uint32_t Shade = 0;
    float ObjectScale = 1.0f;
    int32_t SizeIndex = 1; // 0 = 128, 1 = 256, 2 = 512
    int32_t Aspect = 0;    // "1:1", "1:2", "2:1", "1:4", "4:1"
    float Depth = 0.0f;    // -1..1: the zero plane from the front to the back
    float ZOffset = 0.0f;
    float MaxZ = 0.0f, MinZ = 0.0f;

    // 0 while the dialog runs, 1 accepted, 2 cancelled.
    static int Result;
    // The preview area; Show shrinks ViewSizeY on a screen too short for the dialog.
    static int ViewSize, ViewSizeY;
    // The object whose dialog is open.
    static Obj2Pen *CurrObjPen;
    // The dialog's frame and preview while open (cleared when the widgets go).
    FrameWidget *Dialog = nullptr;
    DrawTexRect *Preview = nullptr;
};
