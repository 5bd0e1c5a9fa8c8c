// GeneralPen: the pen state every tool and stroke reads, kept in statics (one pen at a time).
// The tool panels and presets write it; the initial values are those at program load.
// Colour vectors hold four floats in packed-word order (blue, green, red, fourth byte); the
// pen colours are on the 0..1 scale.
//
// Main thread only; worker threads only read it while a stroke is applied.
#pragma once

#include "app/core/DynArray.h"
#include "app/pens/OneSelPoint.h"
#include "comms/core/cList.h"
#include "comms/core/cVec2.h"
#include "comms/core/cVec3.h"
#include "comms/core/cVec4.h"

class BasicPenShape;
class BinStream;
class ColorShader;
class CurveBuffer;
class ModelsFolder;
class MsFolder;
class MtlsFolder;
class OnePenStyle;
class PensFolder;
class StripsFolder;
class TextureMask;
class ZChecker;
struct ModPointInfo;
struct ModPointInfoPL;
struct Rct;

// One recorded pen sample of a soft stroke.
struct SoftStrokePoint {
    comms::cVec3 Pos;    // picked surface point
    comms::cVec3 Normal; // SurfaceModificator::LastNormal at the pick
    float Radius;        // pen radius when recorded
    float Depth;         // DeepDegree when recorded
    unsigned char LeftDown;
    unsigned char RightDown;
};

// One stroke point of the voxel tool's trajectory.
struct PenPoint {
    comms::cVec3 Pos;
    comms::cVec3 Normal;
    float Radius;
    float Depth; // depth factor
};

class GeneralPen {
public:
    // Appends one point per dab of a private trajectory built like the global one
    // (Create(First, true, 0.33, true)). Main thread.
    static void ConstructTrajectory(comms::cList<PenPoint> &Points, bool First);
    // ---- pen parameters
    static float PenRadius; // world units
    // The pen-plane distance r becomes r^(1 + FocalShift) (TransformGammaPt).
    static float FocalShift;
    // The drawing kernels weigh by (1 - r²)^(16 Falloff²).
    static float Falloff;
    static float DeepDegree;
    static float SmoothDegree;
    static float ColorOpacity;
    static float SpecularOpacity;
    // The specular target of a kernel is 255 x SpecularDegree x weight.
    static float SpecularDegree;
    static float PenRotation;
    // Whether pen pressure varies radius, depth, colour opacity, specular opacity, smoothing.
    static bool AllowRadiusVariation;
    static bool AllowDepthVariation;
    static bool AllowOpacityVariation;
    static bool AllowSpecVariation;
    static bool AllowSmoothVariation;

    // ---- channels and operations
    // 0 depth, 1 colour, 3 specular; 2 is not read by the kernels.
    static bool EnableChannel[4];
    // 1: depth measured from the layer depth at the stroke's start; 0: from the layer's zero.
    static unsigned int DepthAction;
    // Non-zero: weights depend on the existing colour or depth, with the parameters below.
    static int DepthOnColorDependence;
    static float AverageColorLevel;
    static float ColorDistance;
    static float HeightScale;
    static float CavityScale;
    static float CavityRadius;
    // The colour operations in ColorShader.h's order; made by Init, never freed.
    static DynArray<ColorShader *> Shaders;
    static int ColorOpType; // index into Shaders used by the colour-change tool
    static bool OpSign;     // Ctrl held: the colour operations' invert flag
    // The position of the active tool among the tool-panel tools (counted over all
    // categories and pages); the frame switches tools when it differs from the active one.
    static int PenOpType;
    static int PenPressureType; // stroke mode ("PENPRESS_OPERATION")

    // ---- shapes (filled and emptied by the pen library; not owned here)
    // The analytic shapes, then the pattern pens of the current pen folder.
    static DynArray<BasicPenShape *> RadialShapes;
    // A plain shape at 0 (no strip), then the strip pens of the current strip folder.
    static DynArray<BasicPenShape *> Strips;
    // The selected entries; they stay loaded while selected.
    static BasicPenShape *CurrentShapePtr;
    static BasicPenShape *CurrentStripPtr;
    // Their indices in RadialShapes and Strips (0 at load; strip 0 is no strip).
    static int CurrentShape;
    static int CurrentStrip;
    // Indices into RadialShapes of the shapes chosen for the dabs; with two or more, each dab
    // draws one of them.
    static DynArray<int> SelectedShapes;

    // ---- colours (0..1)
    static comms::cVec4 Color;  // slot 0
    static comms::cVec4 Color2; // slot 1
    static comms::cVec4 *Colors[2];
    // The colours of the current dab, chosen from Color and Color2 as ColorUsage says.
    static comms::cVec4 CurrColor1;
    static comms::cVec4 CurrColor2;
    static unsigned int EnableColor; // 0: the kernels use no pen colour
    // 0 "USE_1ST_COLOR", 1 "USE_ONEOF_COLORS", 2 "USE_RANDOM_COLOR".
    static int ColorUsage;
    // Colour swatches as packed words, in file order.
    static DynArray<unsigned int> Palette;

    // ---- symmetry
    static int SymmetryMask;
    static int SymmetryType;
    static comms::cVec3 SymmCenter;
    // Enters symmetry copy Index (1 to 7, x + 2y + 4z): saves the stroke state (one level:
    // the pop must come before the next push), loads the copy's state and mirrors the view
    // (copy 1 of SymmetryType -1 follows the mesh topology instead, and keeps the view when no
    // transform can be built). PopSymmParam with the same index puts the saved state back;
    // the copy's StartUS entry keeps the strip coordinate the copy reached.
    static void PushSymmParam(int Index);
    static void PopSymmParam(int Index);
    // p = SymmCenter + (p - SymmCenter) x Factors, per component (factors 1 or -1).
    static void TransformSymm(comms::cVec3 &p, comms::cVec3 Factors);

    // ---- materials and stencils (filled and emptied by the pen library; not owned here)
    // Entry 0 of each list is empty and stands for no material or no stencil. The kernels
    // use a material only while CurrentPen is not 0, a stencil while CurrentPatternPtr is set.
    static DynArray<OnePenStyle *> Pens;
    static DynArray<TextureMask *> Patterns;
    static int CurrentPen;
    static OnePenStyle *CurrentPenPtr;
    static int CurrentPattern;
    static TextureMask *CurrentPatternPtr;

    // ---- the pen library (PenLibrary.h): pens, strips, materials, stencils, stamp models
    static PensFolder PFolder;
    static StripsFolder SFolder;
    static MtlsFolder MFolder;
    static MsFolder MskFolder;
    static ModelsFolder ObjFolder;
    static ModelsFolder SplFolder;
    // The settings of every pattern pen of RadialShapes with a file, beside its image as
    // ".xml". Loading leaves a pen without a readable file as it is, then turns a
    // DepthModulator of 0 into 1 and a Jitter beyond plus or minus 5 into 0.
    static void SaveAllPensInfo();
    static void LoadAllPensInfo();
    // Writes materials 1.. of Pens as "0001.xml".. into the current materials folder and
    // removes its other XML files; on a failed write (logged, false) the old files stay.
    static bool SavePen();
    // Appends an empty material, makes it current and saves.
    static void AddNewPen();
    // Selects shape i (below the shape count): alone, or added to SelectedShapes with Add.
    static void InsertPenToList(int i, bool Add);
    static void DeactivateActivePens();

    // ---- material projection and stencil
    static int MappingType;
    static int DistortMode;
    static int HideTexPreview;
    static int LockTexScale;
    static bool InvertMask; // the kernels use 1 minus the stencil value

    // ---- selection shapes
    static int SelectionMode; // 0 painting
    static bool BSpilnes;
    static float RadiusX, RadiusY;
    static float BorderWidth;
    static bool HaveRectSelection;
    static float RectSelection[4];
    static comms::cVec2 Center;
    static bool EnableFarPlane;
    static float FarPlaneLimit;
    static float BasicFarPlane;
    // The outline or the spline's control points, in order.
    static DynArray<OneSelPoint, 15> SelPoints;
    // The outline's distance buffer and the depth buffer of rectangle picks (CurveBuffer.h).
    static CurveBuffer CurvBuff;
    static ZChecker ZCheck;

    // Weight of screen point (x, y) by SelectionMode: 1 without a shape, 0..1 inside a
    // rectangle, ellipse or outline (0 on the border, 1 from BorderWidth inside), 0 for an
    // unknown mode or an ellipse without positive radii.
    static float GetSelWeight(float x, float y);
    // The same, faded out from half a border width before BasicFarPlane to half a border
    // width behind it when EnableFarPlane is set.
    static float GetSelWeightZ(float x, float y, float z);
    // A signed distance-like value (positive inside), -100000 for an unknown mode or an
    // ellipse without positive radii.
    static float GetSelWeightSigned(float x, float y);
    // The same, limited by (BasicFarPlane - z) / Scale when EnableFarPlane is set.
    static float GetSelWeightSignedZ(float x, float y, float z, float Scale);

    // The selection points in their stored text form (SplineGrabber), as raw characters.
    static void StoreSelPts(BinStream &Out);
    // Reads every byte left in In as that text and replaces SelPoints by its points (setting
    // HaveRectSelection when there is one) and BSpilnes by its flag. Text that does not parse
    // changes nothing and is logged.
    static bool RestoreSelPts(BinStream &In);
    // The dense closed outline of the spline through SelPoints (about one point per two pixels,
    // first and last equal); a plain copy when a point ends a contour; Out unchanged for an
    // outline of zero length, or one of more than 10,000,000 pixels (logged). Out may be
    // SelPoints.
    static void SelPointsToSpline(DynArray<OneSelPoint, 15> &Out);
    // The spline segment passing nearest to p, -1 when none passes within MaxDist pixels (or
    // the outline is too long to sample).
    static int FindSplineInsPoint(comms::cVec2 &p, float MaxDist);

    // ---- soft strokes: the frame records one pick per frame while the left button is held
    // and moves the working pick along the queue behind the cursor.
    static int SoftStrokeMode;
    // The rope length in world units: how far the stroke trails the cursor.
    static float SoftStrokeDegree;
    static int NumAccumulatedPoints;
    // The recorded samples in recording order.
    static DynArray<SoftStrokePoint> SoftStrokes;
    // The next point for the working pick; false when the queue is empty. While the stroke is
    // live (left button down, the paint mesh's pick hit) the queue is smoothed and shortened
    // from the front by up to three points, keeping a rope of SoftStrokeDegree; otherwise
    // the first point is handed out and removed.
    static bool GetNextStrokePoint(SoftStrokePoint &Out);
    // The queue as lines of width 4 in the pen colour (nothing for fewer than two points).
    static void DrawStrokePreview();
    // More than 3 points queued, or any while the stroke is not live.
    static bool HaveStrokes();

    // ---- the brush cursor (BrushCursor.cpp), main thread inside the frame's drawing
    // Draws the cursor at pos (world units): the circle of the radius in the surface plane
    // with the shape's alpha fan and the material, the opacity arc, the depth profile, dots at
    // the symmetry copies and the messages above and below the pen. While the pick lies in the
    // UV view it only keeps the five switches for RenderOnPenUV.
    static void RenderOnPen(comms::cVec3 pos, float radius, bool showMtl, bool showShape, bool opacity,
                            bool simpleShape, bool showSmooth);
    // The same cursor flat in the UV view, with the switches of the last RenderOnPen; nothing
    // unless the pick lies in the UV view.
    static void RenderOnPenUV();
    // The material preview (MaterialPreview.cpp), once a frame over the whole viewport (null)
    // and by the texture preview for a rectangle: the chosen material and stencil through
    // their projections as a sheet, or as the warp mesh while a warp grid is shown; it also
    // carries out the one-shot warp requests of DistortMode (2 remove, 3 save, 4 load).
    static void RenderMtlPreview(Rct *Rect);

    // ---- view and input state the shell keeps with the pen
    static int ViewType;
    // How the paint mesh is drawn: 0 the mesh itself, 1 its low-polygon form with the current
    // positions, any other value with the imported ones.
    static int ViewLoPoly;
    static bool LockAbsDepth;
    static bool LockScrRadius;
    static bool LMB, RMB; // the mouse buttons as the pen sees them
    static comms::cVec2 LastClickPos;
    static float MeasureScale;
    static float VisibleGrid;
    // The line constraint: 0 none, 1 started, 2..5 chosen.
    static int ShiftConstraintMode;

    // ---- point kernels (PenKernels.cpp): point callbacks (s, record, R, S) that move one grid
    // point or texel of the current layer towards the pen. Each answers the weight it applied,
    // 0 when the point lies outside the pen or faces away (then nothing changed). The standard
    // and drawing kernels measure depth, specular, opacity and (with ColorUsage 0 and a shape
    // not drawn by spots) colour against the stroke-start copy, so overlapping dabs of one
    // stroke do not build up; the additive ones add to the current value on every call. Safe
    // on the face workers: each writes only its own point (and the record's Normal) and reads
    // the pen state, which must stand still while a segment is applied.
    static float ModifyPoint(float s, ModPointInfo &P, float R, float S);
    static float ModifyPointPS(float s, ModPointInfo &P, float R, float S);
    static float ModifyPointGrow(float s, ModPointInfo &P, float R, float S);
    static float ModifyPointPL(float s, ModPointInfoPL &P, float R, float S);
    static float ModifyPointPLPS(float s, ModPointInfoPL &P, float R, float S);
    static float ModifyPointGrowPL(float s, ModPointInfoPL &P, float R, float S);

    // One-time set-up: the pen, strip, mask, material, object and spline libraries are read
    // (ReadPenLibraries), then the colour operations made, then the brush presets of
    // "Presets.xml" loaded (cTool_Services::LoadPresets, replacing). A second call changes
    // nothing.
    static void Init();
    // Stores Colour (0..1) in slot 0 (Color) or 1 (Color2) and shows its first three
    // components in the colour picker. Another slot is logged and ignored.
    static void SetColor(int Slot, comms::cVec4 Colour);

    // Replaces Palette with the swatches of the file. False with a log line, Palette as it
    // was, when the file is missing, empty, of an unsupported version or shorter than it
    // claims.
    static bool LoadPalette(const char *Path);
    // Writes Palette as a version 1 swatch file through a temporary file renamed over Path.
    // False (logged) when the write fails; the old file then stays.
    static bool SavePalette(const char *Path);
};

// The focal shift on a pen-plane point: (x, y) scaled to length r^(1 + FocalShift). The point
// passes untouched when FocalShift is 0 or r is not above 0.
void TransformGammaPt(float &x, float &y);

// Installs the pen's values into the hook tables of the paint mesh and the voxel engine, the
// three kernel pairs into cPLFN_Services, and its B-spline flag for new selection points.
// Main thread, at start-up; installing twice changes nothing.
void Pen_InstallHooks();
