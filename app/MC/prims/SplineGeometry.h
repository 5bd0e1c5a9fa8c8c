// The three curve shapes besides the tube: the pen-shaped ribbon of a surface strip, the thick
// patch filling a closed outline, and a profile mesh laid along the curve. Each writes the
// curve's GenMesh (which must exist and be empty) after CreateTempStructures has built Bezier,
// RadiusTrack and UpTrack. Main thread only (they read the pen, the keys and the tool).
#pragma once

class SplineBox;
class SplineCurve;
namespace comms {
class cMeshConatainer;
}

namespace splinegeom {

// The ribbon of a SurfaceStrip curve (L its polyline length): ProfileType becomes 1; a cross
// section of 2m vertices (m = 16 coarse, else 32) per kept ring, the current pen's weight
// across it, the flat offset on the lower side, on the upper one with Ctrl held. Open ends.
void BuildRibbon(SplineCurve &c, const SplineBox &Box, float L);
// The filled patch of a FilledInside curve of three attributes or more: 2n rings inwards,
// rim, top and bottom faces, 30 smoothing passes, two subdivisions unless CoarsePreview,
// then GenMesh written to "Temp/test.obj" in the work folder. False (GenMesh left as built so
// far) only when the subdivision ran out of memory.
bool BuildPatch(SplineCurve &c, const SplineBox &Box);
// The curve's ProfileMesh laid along it (Lr2 its length in radii): repeated about Lr2 x e
// times, or once (ProfileOnce) with its cross-section grown by Lr2; FlipProfile runs each copy
// backwards and mirrors its X side. An empty profile gives an empty GenMesh; a profile polygon
// with a corner outside the profile's positions is left out.
void BuildProfileMesh(SplineCurve &c, const SplineBox &Box, float L, float Lr2);

// Passes of the patch smoothing: every position outside [FixedBegin, FixedEnd) moves to the
// mean of itself and the corners of all its polygons (corners counted once per polygon, itself
// included), from the positions at the start of each pass. Polygons must index positions.
void SmoothPatch(comms::cMeshConatainer &m, int FixedBegin, int FixedEnd, int Passes);
// The corner counts of the patch's rings for an outline of n attributes, outline first.
int PatchRingSamples(int n, int Ring);

} // namespace splinegeom
