// comms::cModel: the engine's renderable triangle model. A list of meshes, each with one
// material name and a triangle list over its own vertex array; an optional skeleton of
// joints in bind pose; axis-aligned bounds.
//
// A static model (IsStatic) keeps finished cVertex::Bump vertices in every mesh's
// StaticVertices. A skinned one keeps its source vertices (cVertex::Anim, four joint
// indices and weights) in AnimVertices; its StaticVertices hold the result of the last
// SetAnim or GoToBindPose, or nothing. Vertices are the exact GPU layouts (56 and 88
// bytes), indices 32-bit, so meshes are uploaded or drawn from memory as they are.
//
// The model owns its lists and the render buffers its meshes name. Copying a mesh never
// copies buffer handles: a copy owns no buffers of its original, and growing Meshes (which
// copies) frees the buffers of the meshes it moves.
//
// Operations skip a triangle whose indices lie outside its mesh's vertices, so they read
// nothing outside a list. Main thread only; DrawJoints and DrawTangentSpace keep state
// shared by all models (font, shader, line list).
#pragma once

#include "comms/core/cBounds.h"
#include "comms/core/cColor.h"
#include "comms/core/cList.h"
#include "comms/core/cMat4.h"
#include "comms/core/cQuat.h"
#include "comms/core/cStr.h"
#include "comms/models/cAnim.h"
#include "comms/render/cVertex.h"

namespace comms {

class cMaterials;
// The engine's material registry, through which GetMaterialsID resolves names; null while
// none is installed (every id then -1).
extern cMaterials *g_Materials;

class cModel {
public:
    struct Joint {
        cStr Name;
        int Parent = -1; // index in Joints; -1 for a root
        cVec3 Pos = cVec3::Zero;          // bind pose, model space
        cQuat Orient = cQuat::Identity;   // bind pose, model space
    };

    class Mesh {
    public:
        cStr Name;
        cStr MaterialName;
        int MaterialID = -1; // resolved from MaterialName; -1 until then
        cList<int> Indices;  // three per triangle, into the vertex array
        cList<cVertex::Bump> StaticVertices;
        cList<cVertex::Anim> AnimVertices;
        int VertexBufferID = -1, IndexBufferID = -1; // render buffers, -1 when absent

        Mesh() = default;
        // Copies never take the buffer handles (see Copy).
        Mesh(const Mesh &Other) { Copy(Other); }
        Mesh &operator=(const Mesh &Other) {
            Copy(Other);
            return *this;
        }
        ~Mesh() { Free(); }

        // Names, material id, indices and both vertex lists; this mesh keeps its own buffer
        // handles.
        void Copy(const Mesh &Other);
        // Empties everything and frees the render buffers.
        void Free();
        // Frees each buffer that is set and marks it absent.
        void FreeRenderBuffers();
    };

    bool IsStatic = true;
    cList<Joint> Joints;
    // Cache of GetBindPoseInv, one matrix per joint; empty until first asked for.
    mutable cList<cMat4> BindPoseInv;
    cList<Mesh> Meshes;
    cBounds Bounds = cBounds::Empty;

    cModel() = default;
    cModel(const cModel &) = delete;
    cModel &operator=(const cModel &) = delete;
    ~cModel() { Free(); }

    // Frees the render buffers and every list; the model is static with empty bounds.
    void Free();

    // Sum over meshes of index count / 3 (per mesh, rounded down).
    int GetTriangleCount() const;
    // AnimVertices of a skinned model, StaticVertices of a static one.
    int GetVertexCount() const;
    // The box of every mesh's StaticVertices positions, or its AnimVertices where it has no
    // static ones; Empty without vertices.
    cBounds CalcBounds() const;
    // Bounds becomes the box of the StaticVertices (static) or AnimVertices (skinned).
    void UpdateBounds();
    // The nearest hit at Dist >= 0 (in lengths of Dir) of the ray with a triangle of either
    // facing, over StaticVertices only (pose a skinned model first). False, Dist 1e30, when
    // nothing is hit.
    bool RayIntersection(const cVec3 &Origin, const cVec3 &Dir, float &Dist) const;
    // Per joint, Translation(-Pos) times the conjugate orientation's rotation; computed on
    // the first call and kept (only Free clears it).
    const cList<cMat4> &GetBindPoseInv() const;

    // Skinned models only (a static one is left alone): the StaticVertices become the
    // source vertices as they are.
    void GoToBindPose();
    // Skinned models only: StaticVertices become the source vertices blended by the posed
    // joint matrices (one per joint). A pair with weight 0 or a joint index outside Pose is
    // skipped; a vertex without pairs keeps its source values. Not renormalised.
    void SetAnim(const cList<cAnim::Joint> &Pose);
    // Skinned models only: empties StaticVertices, keeping their memory.
    void ClearStaticVertices();

    // Moves joints and vertices (StaticVertices when static, else AnimVertices) by M;
    // normal, tangent and bitangent go through M's normal matrix and are renormalised
    // (falling back to +Z). Bounds are recomputed; the bind-pose cache is kept.
    void Transform(const cMat4 &M);
    // Vertex normals from the triangles around each vertex, weighted by squared face size;
    // (0, 0, 1) for a vertex in no triangle.
    void CalcNormals();
    // Tangents and bitangents along which u and v grow. A triangle that is degenerate or
    // whose u or v does not vary adds nothing; an unused vertex gets (0, 0, 1).
    void CalcTangents();

    // A static UV sphere of one mesh ("Import/Uv"): Slices columns around Y and Stacks rows
    // pole to pole, the seam column doubled so that u runs from 0 to 1. Fewer than 1 slice
    // or 2 stacks leave the model empty.
    void GenSphere(const cVec3 &Center, float Radius, int Slices, int Stacks);

    // Every mesh's MaterialID from the registry (-1 without one or for an unknown name).
    void GetMaterialsID();

    // One vertex buffer (the StaticVertices of a static model, else the AnimVertices) and
    // one 32-bit index buffer per mesh with indices and vertices; frees older ones first.
    void CreateRenderBuffers();
    void FreeRenderBuffers();
    // Draws mesh MeshIndex (-1: all; out of range: nothing) as triangles from its buffers,
    // or from memory without them. The caller sets the shader for the vertex format.
    void Draw(int MeshIndex) const;
    // White bones from each joint to its parent; with Names, each joint's name in blue.
    void DrawJoints(bool Names) const;
    // Lines of the given length from every StaticVertices vertex: normal in blue, tangent
    // in red and bitangent in green, as asked.
    void DrawTangentSpace(bool Normals, bool Tangents, float Length);
};

// Debug drawing of models and animations: 3D lines and text labels through the render facade
// (the defaults); tests put recorders in their place.
struct cModelDraw {
    // A line in the current world transform.
    static void (*DrawLine)(const cVec3 &From, const cVec3 &To, const cColor &Color);
    // The id of a named font, -1 when there is none.
    static int (*GetFontID)(const char *Name);
    // Text at a 3D point projected by the current viewer; Align 1 centres horizontally, 4
    // vertically.
    static void (*DrawString)(int Font, const char *Text, const cVec3 &Pos, int Align, const cColor &Color);
    // Puts every entry back to the default it was defined with.
    static void ResetAll();
};

} // namespace comms
