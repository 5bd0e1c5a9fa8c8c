// The map readers: displacement, vector displacement and normal maps made elsewhere brought
// back onto the paint mesh, vertex positions taken from another mesh file, and the curved-patch
// distances the mid-poly displacement writer saves. The image readers are PolyMesh methods
// (declared in app/paintmesh/PolyMesh.h, defined in app/export/MapReaders.cpp); the file
// commands and the mesh import reach them through their hooks (app/files/FileServices.h,
// app/scene/ImportDP.h), which InstallMapReaders fills.
//
// - A grid point (k, j) of a gw x gh face stands for the face parameter ((k + 0.5) / gw,
//   (j + 0.5) / gh), mapped through the bilinear UV of the face's first four corners to (U, V);
//   the image is read at (U, 1 - V), its top row being v = 1 as the writers save it.
// - Readers change layer data at once and leave undo to their callers.
// - Image files are read by the image readers, which are safe on untrusted files; a file that
//   does not read changes nothing.
//
// Main thread only: the readers show progress and boxes.
#pragma once

#include "app/core/DynArray.h"
#include "comms/core/cVec3.h"

class PolyMesh;

// Corner normals of Mesh for other positions (one per position vertex): each corner adds the
// unit normal of its two neighbours around the smoothed centre of its vertex into Normals[its
// normal index] (Normals holds one entry per normal index, cleared by the caller); every entry
// up to the mesh's normal count is then normalised.
void CalcNormals(PolyMesh &Mesh, const DynArray<comms::cVec3, 15> &Positions, DynArray<comms::cVec3, 15> &Normals);

// Moves the scene mesh's vertices to those of the mesh file, object by object: the file's
// object gives its positions, in index order, to the vertices of the sub-object of the same
// name (failing that, the last one whose name begins with the object's or whose name the
// object's begins with), in index order, less the mesh's import centre. Surplus positions or
// vertices are left alone; per-texel stores are rebuilt. A file that does not load, or objects
// that match no sub-object, change nothing.
void ImportPositions(const char *Path);
// The open dialog over every importable mesh format in the remembered "OPENOBJ" folder, then
// ImportPositions of the chosen file.
void ImportPositions();

// Installs the readers into the file commands' and the mesh import's hooks and the menu's
// ImportPositions; the map routes they do not name go on to the route installed before. Once,
// at start-up.
void InstallMapReaders();
