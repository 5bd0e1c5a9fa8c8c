// The OBJ and MTL writers of the paint mesh (PolyMesh::SaveHiPolyObjFile, SaveMtlFile,
// SaveObjFile, SaveDiffuseAndSpecular, SaveBigObjFile, declared in app/paintmesh/PolyMesh.h)
// write straight from the mesh, without the interchange container of the unified export.
//
// - Every file goes through a temporary file beside its target that replaces the target only
//   when it was written whole; a failure leaves the old file as it was and answers false.
// - Numbers are written with '.' whatever the locale.
// - Main thread only: the hi-poly writer keeps its edge tables in function statics.
#pragma once

// Routes "SaveHiPolyObjFile", "SaveDiffuseAndSpecular" and "SaveBigObjFile" of the file
// commands (MapRoutes_Services::Route) to the writers; other names go on to the route that was
// installed before. Called once at start-up.
void InstallObjWriters();
