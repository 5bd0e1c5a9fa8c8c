// The UV view: the floating window of the UV tool that shows the current UV set of the tool's
// clustered mesh in the unit square, its mapping between tree pixels (y down) and UV
// coordinates, its pan and zoom, its drawing (stretch colours, seams, selection, hover, brush
// falloff, the 2D transform handle, debug texts) and its clicks and shape selections; with
// the 2D helpers of stroke retopology and slicing.
//
// One set of view globals serves the UV tool and the retopology tool. Scr2UV and UV2Scr read
// them and never refresh UV_rect: callers that start an interaction call InitUV_rect first.
// The view's two cached meshes (ClusteredMesh::UVPolyMesh, UVLineMesh) hold UV coordinates and
// are rebuilt only when the mesh's UV change stamp moves.
//
// Main thread only.
#pragma once

#include "app/core/DynArray.h"
#include "app/core/uni_hash.h"
#include "app/reflection/BaseClass.h"
#include "app/reflection/ClassArray.h"
#include "app/reflection/DString.h"
#include "app/render/Rct.h"
#include "comms/core/cList.h"
#include "comms/core/cVec2.h"
#include "comms/core/cVec3.h"
#include "comms/render/cVertex.h"

#include <cstdint>

class ClusteredMesh;
class StaticMesh;
struct AABoundBox;
struct PickResult;

// A debug text anchored at a UV point.
class DbgUvText : public BaseClass {
public:
    const char *GetClassName() override { return "DbgUvText"; }
    comms::cVec2 Pos{0, 0};
    DString Text;
    uint32_t Color = 0xFFFFFFFFu;
    int Width = 0;   // pixels, GetUStrWidth of the text
    int Height = 12; // pixels
};

// The preview window's screen rectangle (tree pixels: left, top, width, height).
extern Rct UV_rect;
// Screen pixels per UV unit along u and v.
extern float UVLX, UVLY;
// Pan in UV units and zoom factor.
extern comms::cVec2 UV_Shift;
extern float UV_scale;
// Triangle corners and line ends being collected for the cached meshes.
extern comms::cList<comms::cVertex::PositionColored> uvPoly;
extern comms::cList<comms::cVertex::PositionColored> uvLines;
// Debug segments in UV space: entries 2k and 2k + 1 end segment k.
extern DynArray<comms::cVec2> DbgUvLine;
extern ClassArray<DbgUvText> DbgUText;

// The texture aspect of the current UV set: its render target's height over width, 1 when
// the target is missing, KeepUVSquare is set or the aspect is not positive and finite.
float UVTextureAspect();
// UV_rect from the preview window, UVLX and UVLY from its width and the texture aspect (also
// stored in the mesh's UVAspect). Without a window nothing changes.
void InitUV_rect();
// The window's screen rectangle while the UV tool is active and the window and all its
// ancestors are shown; all zero otherwise (width 0 means no UV view).
Rct GetUvPrvRect();
// Where the preview window opens, in screen pixels: beside the left tool strip, under the menu.
Rct UVPreviewHomeRect();
// Screen point to UV and back; the steps with the pan and zoom in double precision.
comms::cVec2 Scr2UV(comms::cVec2 Screen);
comms::cVec2 UV2Scr(comms::cVec2 UV);
// Pans by a screen delta (the material and mask patterns follow); zooms by a drag,
// UV_scale *= exp((x - y) / 200), unbounded.
void MoveUVPrv(comms::cVec2 d);
void ScaleUVPrv(comms::cVec2 d);
// The UV brush is on, the view shown and a face of the current UV set lies under (x, y).
bool CheckIfOnCluster(int x, int y);

// The stretch colour of a face whose UV-to-3D area ratio is Ratio times the set's average,
// as a mesh vertex colour (red in the lowest byte): grey at 1, red at 2 and more, blue at 1/2
// and less. A ratio that is 0 or not finite gives UVStretchUnknown.
unsigned int UVStretchColor(float Ratio);
constexpr unsigned int UVStretchUnknown = 0xFF808080u;

// The collecting lists of the cached meshes: one triangle with a colour per corner, one
// segment; copied into a PositionColored line list (no indices) or triangle list (32-bit
// indices); ClearUv empties both. A copy that cannot get its memory leaves the mesh empty.
void uvPoly2D(const comms::cVec3 &a, const comms::cVec3 &b, const comms::cVec3 &c, uint32_t ca, uint32_t cb,
              uint32_t cc);
void uvLine2D(const comms::cVec3 &a, const comms::cVec3 &b, uint32_t Color);
void CreateUvLineMesh(StaticMesh *Mesh);
void CreateUvPolyMesh(StaticMesh *Mesh);
void ClearUv();

// Appends a debug text at a UV point (formatted into 4096 bytes, longer output is cut);
// answers its index.
int AddDbgUvText(comms::cVec2 UV, uint32_t Color, const char *Format, ...) __attribute__((format(printf, 3, 4)));
void ClearUvText();
// Draws the debug texts centred on their points; holding Escape empties them first.
void DrawUText();

// Segment crossing: t from a towards b and s from c towards d, each in [0, 0.9999999999]
// (double precision); P = c + s (d - c). False for parallel segments or a parameter outside,
// t (and s) then possibly set.
bool CheckLinesIntersection(comms::cVec2 a, comms::cVec2 b, comms::cVec2 c, comms::cVec2 d, comms::cVec2 &P,
                            float &t, float &s);
// Whether the screen line through (ax, ay) and (bx, by) crosses the projection of the box grown
// by 1 on every side.
bool ABIntersect(const AABoundBox &Box, float ax, float ay, float bx, float by);
// Forces p onto the horizontal or vertical line through the tool's SliceStart: the smaller
// component of p - SliceStart becomes 0, the horizontal one on a tie.
void CorrectSlice(comms::cVec2 &p);

// The 2D transform handle: the part at the cursor offset (dx, dy) from the centre, -1 none,
// 0 move, 1 uniform scale, 2 u scale, 3 v scale, 4 rotate.
int Handle2DPart(int dx, int dy);
// Draws the handle's icon centred on (x, y) and answers the part under the cursor.
int Draw2DHandler(int x, int y);

// What the view calls of the UV-space picking and selection of the clustered mesh; each
// pointer's default finds nothing and changes nothing.
struct UVViewServices {
    // A face of the current UV set containing the point, -1 none.
    static int (*GetNearFace)(ClusteredMesh &Mesh, comms::cVec2 UV);
    // The nearest UV edge (smaller index first), (-1, -1) none.
    static DWORDS2 (*GetNearEdge)(ClusteredMesh &Mesh, comms::cVec2 UV);
    // The nearest UV vertex, -1 none.
    static int (*GetNearVert)(ClusteredMesh &Mesh, comms::cVec2 UV);
    // Fills the UV vertex (Vertex), face and UV edge (EdgeV1, EdgeV2) under the point; whether
    // any was found.
    static bool (*GetNearSomething)(ClusteredMesh &Mesh, comms::cVec2 UV, PickResult &Out);
    static void (*OnUV_LMB)(ClusteredMesh &Mesh, float u, float v);
    static bool (*OnUV_Sel)(ClusteredMesh &Mesh, float u, float v, bool Fresh);
    // Angle in radians.
    static void (*TransformSel)(ClusteredMesh &Mesh, comms::cVec2 Shift, float Angle, float ScaleU, float ScaleV,
                                bool FlipU, bool FlipV, bool Faces, bool Edges, bool Verts, bool Islands);
    static void ResetAll();
};

// Installs the view into the UV tool's, the tool framework's and the navigation's hooks.
void UVPreview_InstallHooks();
// The UV-space picking, selection and temporary selection into the view's and the tool's hooks
// (part of UVPreview_InstallHooks).
void UVSelection_InstallHooks();
