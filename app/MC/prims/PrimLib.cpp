/*
 * Serves preset meshes from a list searched by name. GetPrim loads on a miss and, on a hit, passes
 * the entry through PrimRenderMesh, which rebuilds the render mesh alone when the renderer
 * generation has changed. RenderPrimitive asks GetPrim on each call and so draws a current mesh;
 * FreeMeshLib ends the life of every pointer handed out.
 */
#include "app/MC/prims/PrimLib.h"

#include "app/MC/voxel/PickTree.h"
#include "app/MC/prims/SimpleHandlers.h"
#include "app/MC/voxel/StaticFromRawMesh.h"
#include "app/render/Mesh.h"
#include "comms/render/cRender.h"
#include "excomms/cMeshConatainer.h"
#include "excomms/cMeshIO.h"

#include <cmath>
#include <cstring>
#include <new>

DynArray<MeshLib *> &PrimLib = *new DynArray<MeshLib *>;

MeshLib::~MeshLib() {
    delete RMesh;
    delete Mesh;
    delete Tree;
}

void LoadPresetMesh(const char *Name, bool KeepNormals, comms::cMeshConatainer *&Mesh, StaticMesh *&Render) {
    Mesh = Name != nullptr ? comms::cMeshIO::LoadMesh(Name) : nullptr;
    Render = nullptr;
    if (Mesh != nullptr) {
        Render = KeepNormals ? CreateStaticFromRawMesh2(Mesh) : CreateStaticFromRawMesh(Mesh);
    }
}

MeshLib *GetPrim(const char *Name, bool KeepNormals) {
    if (Name == nullptr) {
        return nullptr;
    }
    for (int i = 0; i < PrimLib.Count(); i++) {
        if (std::strcmp(PrimLib[i]->Name.cpchar(), Name) == 0) {
            PrimRenderMesh(PrimLib[i]);
            return PrimLib[i];
        }
    }
    MeshLib *e = new (std::nothrow) MeshLib;
    if (e == nullptr) {
        return nullptr;
    }
    e->Name.Assign(Name);
    e->KeepNormals = KeepNormals;
    e->Generation = comms::cRender::GetGeneration();
    LoadPresetMesh(Name, KeepNormals, e->Mesh, e->RMesh);
    if (e->Mesh != nullptr) {
        e->Tree = new (std::nothrow) PickTree;
        // A tree that cannot be built does not fail the request: the entry keeps its meshes and
        // has a null Tree.
        if (e->Tree != nullptr && !e->Tree->Build(*e->Mesh)) {
            delete e->Tree;
            e->Tree = nullptr;
        }
    }
    if (PrimLib.Add(e) < 0) {
        delete e;
        return nullptr;
    }
    return e;
}

StaticMesh *PrimRenderMesh(MeshLib *e) {
    if (e == nullptr) {
        return nullptr;
    }
    const int Now = comms::cRender::GetGeneration();
    if (e->Generation != Now) {
        if (e->RMesh != nullptr) {
            // The buffers went with the earlier renderer, so the mesh must drop its handles before
            // its destructor runs.
            e->RMesh->ForgetBuffers();
            delete e->RMesh;
            e->RMesh = nullptr;
        }
        if (e->Mesh != nullptr) {
            e->RMesh = e->KeepNormals ? CreateStaticFromRawMesh2(e->Mesh) : CreateStaticFromRawMesh(e->Mesh);
        }
        e->Generation = Now;
    }
    return e->RMesh;
}

void RenderPrimitive(const char *Name, comms::cVec3 p0, comms::cVec3 p1, float Radius, uint32_t Colour) {
    MeshLib *e = GetPrim(Name, true);
    const float L = (p1 - p0).Length();
    // The negated comparisons also turn away a length or radius that is not a number. Both are
    // divisors below; for a length of 10 and a radius of 2 the factors are 0.2 and 2.5.
    if (e == nullptr || e->RMesh == nullptr || !(L > 0.0f) || !(std::fabs(Radius) > 0.0f)) {
        return;
    }
    DrawRawMesh(e->RMesh, GetLTransform(p0, p1, 0.5f, Radius / L, 0.5f * L / Radius, 0), Colour);
}

void FreeMeshLib() {
    for (int i = 0; i < PrimLib.Count(); i++) {
        delete PrimLib[i];
    }
    PrimLib.Free();
}
