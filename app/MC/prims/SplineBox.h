// A set of voxel curves: a pool of shared control points and curves that run through some of
// them in order, so curves may share points and form branching networks. The voxel tool owns
// three (CurvesBox, TextBox, ProfileBox).
//
// - A set owns its curves; a curve owns its generated meshes and profile mesh. Pointers to
//   curves stay valid until the curve is deleted (DelCurve, Clear, Restore).
// - Point indices are 16-bit in the store: a set holds at most 65,536 points.
// - Store writes version 3 (tag 0xC00D0003); Restore reads versions 1 to 3 and is safe on
//   untrusted input: the whole payload is parsed into a new set first (counts checked against
//   the bytes left, every PointIndex against the point count, strings of any length that fits)
//   and the set is replaced only on success; otherwise one log line, false, the set unchanged.
// Main thread only.
#pragma once

#include "app/core/DynArray.h"
#include "app/reflection/BaseClass.h"
#include "app/reflection/ClassArray.h"
#include "app/reflection/MemberTypes.h"
#include "app/render/Rct.h"
#include "comms/core/cAngles.h"
#include "comms/core/cMat4.h"
#include "comms/core/cSplineBezier.h"
#include "comms/core/cSplineTCB.h"
#include "comms/core/cVec3.h"

#include <cstdint>

class BinStream;
class StaticMesh;
class UnlimitedBitset;
namespace comms {
class cMeshConatainer;
}

// One control point; stored as a 28-byte record (three floats, three floats, a byte, padding).
struct SplineVertex {
    comms::cVec3 Pos{0, 0, 0};
    comms::cVec3 Radius{0, 0, 0};
    uint8_t Flag = 1;
};
constexpr int SplineVertexBytes = 28;

// One curve's use of a point; stored as a 52-byte record.
struct VertAttrib {
    enum : uint16_t { Sharp = 1, OwnUp = 2 };
    uint16_t PointIndex = 0;
    uint16_t Flags = 0;
    comms::cVec3 Up{0, 0, 0};
    comms::cVec3 Tangent{0, 0, 0};
    comms::cAngles Angles{0, 0, 0};
    comms::cVec3 Scale{1, 1, 1};
};
constexpr int VertAttribBytes = 52;
static_assert(sizeof(uint16_t) * 2 + sizeof(comms::cVec3) * 3 + sizeof(comms::cAngles) == VertAttribBytes,
              "the attribute record is 52 bytes");
static_assert(sizeof(comms::cVec3) * 2 + 4 == SplineVertexBytes, "the point record is 28 bytes");

class SplineBox;
class VolumeObject;

class SplineCurve : public BaseClass {
public:
    SplineCurve() = default;
    ~SplineCurve() override;
    SplineCurve(const SplineCurve &) = delete;
    SplineCurve &operator=(const SplineCurve &) = delete;

    // Rebuilds Bezier (knot parameters by length over thickness), RadiusTrack, UpTrack, GenMesh
    // and RenderMesh from the points of Box; writes every attribute's Tangent and, without
    // OwnUp, its Up. Fewer than two attributes delete both meshes; coinciding points (or a
    // PointIndex past Box's points) keep the old meshes. The shape is the first that applies:
    // ribbon (SurfaceStrip), filled patch (FilledInside, three attributes or more), profile
    // mesh (ProfileMesh), tube (SplineGeometry.h). Main thread (the display mesh is GL).
    void CreateTempStructures(SplineBox &Box);
    // The length-profile factor of ProfileType at parameter t for cross radius r and curve
    // length L; 1 for unknown types.
    float GetProfile(float t, float r, float L) const;
    // The screen rectangle of GenMesh; {10000, 10000, -20000, -20000} (empty) without one.
    Rct GetAB() const;

    // ---- into voxels and stroke shaping (SplineToVoxels.cpp)
    // Sweeps the current pen along the curve: about Spacing dabs per local radius of length,
    // each through SplineDab. Nothing with fewer than two attributes, no pen shape or a spacing
    // of 0; a spacing that is not finite counts as 100. Refills Bezier and both tracks with
    // the brush's values (the next rebuild puts the tube's back).
    void RunBrush(SplineBox &Box, VolumeObject &Vo, float Spacing, float Rotate, float PosJitter, float RotJitter,
                  float RadiusJitter, float DepthJitter, bool Invert);
    // One relaxation pass of the interior points towards their neighbours (Strength 0 keeps
    // them) and the interior Up vectors averaged; Stick puts the moved points on the surface.
    void Smooth(SplineBox &Box, float Strength, bool Stick);
    // Radii fall from the largest one at the first point to 0 at the last, by 1 - s^2 / S^2.
    void CreateSpike(SplineBox &Box);
    // Moves the first (AtEnd: last) point by its radius along the density gradient (Along) or
    // against it; nothing where the field has no gradient.
    void PushInside(SplineBox &Box, VolumeObject &Vo, bool AtEnd, bool Along);

    DynArray<VertAttrib, 15> Attribs;
    bool Closed = false;
    bool Dirty = false;
    bool FilledInside = false;
    bool SurfaceStrip = false;
    int ProfileType = 0;
    float ProfileParam = 1.0f;
    float LowerHalfScale = 1.0f;
    comms::cSplineBezier<comms::cVec3> Bezier;
    comms::cSplineTCB<comms::cVec3> RadiusTrack, UpTrack;
    _str ProfileMeshName;
    comms::cMeshConatainer *ProfileMesh = nullptr; // owned
    comms::cMeshConatainer *GenMesh = nullptr;     // owned
    StaticMesh *RenderMesh = nullptr;              // owned
};

// One side of a point where a curve network is split to move a branch.
class DepLink : public BaseClass {
public:
    float Total = 0;
    int Root = -1;
    int Pivot = -1;
    DynArray<int, 15> BranchPoints;
};

struct CurvPickResult {
    int Point = -1;
    bool OnSegment = false;
    int FarEnd = -1;
    int NearEnd = -1;
};

struct SplineInsertInfo {
    int Curve = -1;
    float Time = 0;
    float Distance = 0;
    int Segment = -1;
    VertAttrib Attrib;
    comms::cVec3 Pos{0, 0, 0};
    comms::cVec3 Radius{0, 0, 0};
};

// The point under screen (x, y) in the plane through Ref facing the viewer; Ref itself when
// the ray is parallel to that plane or meets it behind the eye.
comms::cVec3 GetScreenPointPos(const comms::cVec3 &Ref, float x, float y);
// Segment mode (picking and inserting look at segments): the rotate mode, or Shift differing
// from VoxelSculptTool::CurvInvertShiftAction. Point mode otherwise.
bool CurveSegmentMode();

// The curve point at t, continued straight beyond the ends over t x Length.
comms::cVec3 GetExtendedSplValue(const comms::cSplineBezier<comms::cVec3> &B, float t, float Length);
// The local derivative at t clamped to [0, 1].
comms::cVec3 GetExtendedSplDerivative(const comms::cSplineBezier<comms::cVec3> &B, float t);

// The scratch bit set of branch walks and the call that empties it.
extern UnlimitedBitset fd_tempBs;
void ClearSpTempFields();

// One dab of a curve sweep in the object's space: Vo.GrowSurfaceSymm from P to P with the
// current pen. Tests put a recorder here.
using SplineDabFunc = void (*)(VolumeObject &Vo, const comms::cVec3 &P, const comms::cVec3 &N, float Depth, float R,
                               bool Invert);
extern SplineDabFunc SplineDab;
void SplineDabGrow(VolumeObject &Vo, const comms::cVec3 &P, const comms::cVec3 &N, float Depth, float R, bool Invert);

// P mirrored in the symmetry plane (the highest axis of the mirror mask, through the centre,
// placed by the active tool's guide transform); whether the image lies more than 0.01 away.
// False, P unchanged, without symmetry.
bool MirrorPoint(comms::cVec3 &P);

class SplineBox {
public:
    static constexpr uint32_t TagV1 = 0xC00D0001u, TagV2 = 0xC00D0002u, TagV3 = 0xC00D0003u;
    static constexpr int MaxPoints = 65536;

    SplineBox() = default;
    SplineBox(const SplineBox &) = delete;
    SplineBox &operator=(const SplineBox &) = delete;

    // Appends {Pos, Radius, Flag 1}; its index, or -1 (logged) when the set already holds
    // MaxPoints points or memory ran out.
    int AddPoint(const comms::cVec3 &Pos, const comms::cVec3 &Radius);
    // Appends a curve with DefaultProfileType and makes it current (with ProfileMeshName set,
    // SetMesh gives it that mesh); its index, -1 when memory ran out.
    int AddCurve();
    // The set-wide profile path (empty for null); the current curve drops its profile mesh and
    // takes Path's (loaded, null when unreadable).
    void SetMesh(const char *Path);
    // Deletes every curve and point; CurPoint -1, CurCurve left to the callers.
    void Clear();
    void DelCurve(int i);
    void DelPoint(int p);
    void DelLastPoint();
    // Removes points no attribute uses and renumbers PointIndex and CurPoint.
    void DelUnusedPoints();
    void SetClosedCurve(int i, bool Closed);
    void SetPointRadius(int p, const comms::cVec3 &Radius);
    // Scale.y x Radius.y of the first use of p over the curves; 0 when no curve uses p.
    float GetRadius(int p);
    int GetCurveSize(int i);
    // The current curve's first attribute on CurPoint; null when there is none.
    VertAttrib *GetCurrAtrib();
    void Invalidate();
    void RotateSpline(int i, int p, float Angle, bool Reset);
    void ScaleSpline(int i, int p, float Factor, bool Reset);
    void SetPointPos(int p, const comms::cVec3 &Pos, bool OnlyIfMoved);
    // Appends p's neighbours along every curve (a closed curve's last-first pair too).
    void EnumLinks(int p, DynArray<int, 15> &Out);
    // Kept for callers; they have no effect.
    void MergePoints(int a, int b);
    void InsertCurvePoint(int Curve, int After, int Point);

    void Store(BinStream &Out);
    bool Restore(BinStream &In);

    // ---- editing with the mouse (cursor Widgets::MouseX, MouseY)
    // Under screen position s: in segment mode the nearest segment (OnSegment, NearEnd,
    // FarEnd; the closing segment of a closed curve is not tested), in point mode the nearest
    // point other than Exclude (Point). False when nothing was hit.
    bool Pick(CurvPickResult &Result, comms::cVec2 s, int Exclude);
    // In point mode with no point or segment under the cursor: whether the cursor lies within
    // the radius of some curve's Bezier (only CurCurve's with OnlyCurrent); Info receives the
    // nearest place and the attribute interpolated there.
    bool CheckInsertPossibility(SplineInsertInfo &Info, bool OnlyCurrent);
    // A click: selects a point (StrokeStep 0), inserts into a segment, moves the last point
    // of a stroke, or appends a point of radius r (on the last surface pick, else in the plane
    // through the reference point facing the viewer). Adds nothing when the set is full.
    void AddScreenPoint(float r, bool KeepPlane, const comms::cVec3 *Up);
    // A surface-strip stroke point: Scale (r, r, r x Depth), Up the surface normal.
    void AddScreenPoint2(const comms::cVec3 &P, float r, float Depth, const comms::cVec3 &Normal);
    // Adds point p to curve c: in front when CurPoint is c's first point, else at the back;
    // from an interior CurPoint a branch curve starts there. Nothing when p is already last.
    void AddPointToCurve(int c, int p, const comms::cVec3 *Up);
    // Where a click would put the next point; writes nothing.
    comms::cVec3 GetNextFreePickPoint();
    // With a mirror plane and VoxelSculptTool::SnapCurveToSymmPlane: a point on the far side
    // of the plane from the curves (or, with none off it, from the viewer) moves onto it
    // (true); a point on the curves' side stays (false).
    bool SnapPointToSymmPlane(comms::cVec3 &P);
    // Starts a radius drag on the point under the cursor (one voxel undo step first).
    void OnRmb();
    // The per-frame part of a radius drag: Radius follows e^(travel / 80 pixels).
    void Process();
    // Process, the rebuild of dirty curves and the growth of VolumeObject::DirtRect.
    void Update();

    // ---- into voxels (SplineToVoxels.cpp)
    // Merges every curve's generated mesh into Vo (per symmetry copy; Invert subtracts),
    // rebuilding coarse previews at full quality first; CoarsePreview is false afterwards.
    void ToBody(VolumeObject &Vo, bool Invert);
    // SplineCurve::RunBrush on every curve in order.
    void RunBrush(VolumeObject &Vo, float Spacing, float Rotate, float PosJitter, float RotJitter, float RadiusJitter,
                  float DepthJitter, bool Invert);

    // ---- branches, transforms and symmetry (SplineBranches.cpp); walks share fd_tempBs
    // Collects into Link the points beyond Cur seen from From, depth first, adding each step's
    // weight (r(From) + r(n))^2 x |Pos(n) - Pos(From)| to Total.
    void ProcessDepLink(DepLink &Link, int From, int Cur);
    // The lighter of the two sides of a point with exactly two neighbours (the caller owns
    // it); null for an end point or a junction.
    DepLink *FindDependencies(int p);
    // Twist, rotate, move and scale (in that order, each when asked) the link's points about
    // its Root, from cursor position From to To; the curves using them become dirty.
    void TransformWholeBranch(DepLink &Link, const comms::cVec3 &From, const comms::cVec3 &To, bool Move, bool Rotate,
                              bool Scale, bool Twist);
    // Moves each point of curve i by M where that moves it more than 0.1; the curve becomes
    // dirty when one moved.
    void TransformCurve(int i, const comms::cMat4 &M);
    // Adds the mirror images of the curves leaving the plane: points whose images fall within
    // 0.01 of an existing point share it; curves wholly on the plane get no copy. A copy keeps
    // its source's Closed.
    void ApplySymm();

    // ---- drawing
    // The editing view: a faint see-through pass and a normal pass of every display mesh
    // (CurCurve brighter) per symmetry copy, then, with ShowPoints, the point spheres.
    void Render(bool ShowPoints);
    // The display meshes with Shader, once per symmetry copy; other state as the caller set it.
    void Render2(int Shader);

    DynArray<SplineVertex, 15> Points;
    ClassArray<SplineCurve> Curves;
    int CurCurve = -1;
    int CurPoint = -1;
    int BranchAnchor = -1;
    int DragState = 0;
    float PressX = 0, PressY = 0;
    comms::cVec3 PressPos{0, 0, 0};
    comms::cVec3 RadiusDragStart{0, 0, 0};
    bool RadiusDrag = false;
    bool CoarsePreview = false;
    bool FlipProfile = false;
    bool SharpByDefault = false;
    float RadiusDragLast = 0;
    float StrokeStep = 0;
    _str ProfileMeshName;
    int DefaultProfileType = 0;
    bool ProfileOnce = false;

private:
    // Where a new point goes when nothing is under the cursor: the origin for an empty or
    // missing current curve, else CurPoint, else the current curve's last point.
    comms::cVec3 ReferencePoint() const;
};
