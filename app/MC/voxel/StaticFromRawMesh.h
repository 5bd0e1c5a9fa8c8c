// Preview meshes of interchange meshes: the mesh being placed for merging, primitives, curve
// profiles, the shader preview object and the sky are drawn as GPU meshes before they become
// voxels. Five converters turn a container into a StaticMesh in one of two vertex layouts:
//   textured  cVertex::PositionNormalTextured (u = 1 marks a polygon of an object whose name
//             holds "_negative", letter case counted; v = 0)
//   plain     cVertex::PositionNormal
// Polygons of n >= 3 corners become the fan (c0, c(k-1), ck), k = 2 .. n - 1; fewer corners
// give nothing. Meshes of at most 59999 vertices take 16-bit indices, larger ones 32-bit.
//
// The caller owns the returned mesh, uploaded (unlocked). Null when no polygon of three or more
// usable corners exists, or the mesh could not be allocated. Safe on containers read from
// outside files: a corner whose position (or, for the UV layout, texture-coordinate) index lies
// outside the arrays is skipped, with one log line per mesh; a damaged polygon stream ends the
// walk. The container's normals may be recomputed. Main thread (GL).
#pragma once

class StaticMesh;
namespace comms {
class cMeshConatainer;
}

// Shared smooth vertices, textured, "mpreview"; above 6,000,000 positions the flat form of
// CreateStaticFromRawMesh2.
StaticMesh *CreateStaticFromRawMesh(comms::cMeshConatainer *Mesh);
// One vertex per corner with the polygon's flat normal, textured, "mpreview". From 2,800,000
// polygon records on only the polygons whose header index is a multiple of
// s = records / 2800000 + 1 are taken.
StaticMesh *CreateStaticFromRawMesh2(comms::cMeshConatainer *Mesh);
// Rewrites in place the vertices of Preview, made by CreateStaticFromRawMesh2 from a container
// with Mesh's polygon stream (only the positions moved since), to what that call would make
// now; the index buffer and the mesh are kept. False, Preview unchanged, when the vertex or
// index counts differ or its buffer cannot be written: the caller makes it anew.
bool UpdateStaticFromRawMesh2(StaticMesh *Preview, comms::cMeshConatainer *Mesh);
// Shared vertices with negated smooth normals, plain, no shader.
StaticMesh *CreateStaticFromRawMeshMV(comms::cMeshConatainer *Mesh);
// As MV; above 1,000,000 positions CreateStaticFromRawMesh2.
StaticMesh *CreateStaticFromRawMeshMC(comms::cMeshConatainer *Mesh);
// One vertex per texture coordinate at its corner's position (the last corner naming it wins;
// an unused one stays at the origin), zero normals, textured, "skypreview".
StaticMesh *CreateStaticFromRawMeshUV(comms::cMeshConatainer *Mesh);
