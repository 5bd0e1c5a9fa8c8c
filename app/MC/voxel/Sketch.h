// Sketch volumes: material built from up to three reference images placed in the scene. Each
// image's silhouette (green channel at or above 127.5) becomes a 2D signed distance field,
// the image is extruded through the volume along its own normal, and the voxels inside every
// extrusion are filled (material is only added). Also the iso-line step the voxel renderer
// follows across a surface, and two empty entry points of the voxel tool.
//
// The reference images live above this layer and are reached through cVoxelSketch_Services.
// Defaults:
//   StillImage    false (no image in that slot)
//   TextureName   IRS->GetTextureName ("" without a render system)
// Main thread, except the per-cell kernel VolumeObject::ApplySketchToCell, which runs on the
// parallel cell loop and only reads the vo_sk_ globals.
#pragma once

#include "comms/core/cVec3.h"

class TexturePattern;

// What the sketch reads of a reference image.
struct VoxStillImage {
    int TextureID = -1; // -1 when none
    bool Enabled = false;
    float WidthScale = 1.0f, HeightScale = 1.0f;
    comms::cVec3 Pos{0, 0, 0};
    comms::cVec3 U{1, 0, 0}, V{0, 1, 0}; // unit in-plane axes
};

struct cVoxelSketch_Services {
    // Reference image Index (0 .. 2) into Out; false when the slot holds none.
    static bool (*StillImage)(int Index, VoxStillImage &Out);
    // The texture's file path; "" when it has none.
    static const char *(*TextureName)(int TextureID);
    // Puts every entry back to its default.
    static void ResetAll();
};

// Twice the face areas (yz, xz, xy) of the box around the planes of the reference images that
// are shown (enabled, with a texture, a non-zero size and a normal); zero unless every extent
// of the box lies strictly between 0 and 10000.
comms::cVec3 RefImagesMeshSquare();

// Marks a texel with no outline in its row or column.
constexpr float SketchNoField = -1000000.0f;

// Fills Out (width x height floats, row-major) with the signed distance of each texel from the
// silhouette outline of Image: positive on the bright side, in texels scaled by sx along rows
// and sy along columns; SketchNoField where neither the row nor the column crosses the
// outline. Nothing for an empty image or a null Out.
void CreateDistanceField(const TexturePattern *Image, float *Out, float sx, float sy);

// The offset from p (voxels of CurVObj) to the next point of the iso-line through p, taken in
// the half-plane dir points into; zero where the density is flat or without CurVObj.
comms::cVec3 GetGradientDir(comms::cVec3 p, comms::cVec3 dir);

// Entry points of the voxel tool that do nothing.
void DrawPressStroke(comms::cVec3, comms::cVec3, comms::cVec3, comms::cVec3, float, float, float, bool);
void SyncPenTextures();
