/*
 * Turns triangle lists and their vertex arrays into normals, tangents, bounds, posed vertices, ray
 * hits and draw calls. IsStatic picks the source geometry of a mesh: StaticVertices when set,
 * otherwise AnimVertices, from which SetAnim or GoToBindPose fills StaticVertices. Transform,
 * CalcNormals and CalcTangents change that source, so a skinned model has to be posed again before
 * RayIntersection and DrawTangentSpace, which read StaticVertices alone, see the change. Render
 * buffers are snapshots in the same way, renewed by CreateRenderBuffers. Loops that reach vertices
 * through indices test each triangle with TriangleWithin first.
 */
#include "comms/models/cModel.h"
#include "comms/core/cHookRegistry.h"

#include "comms/core/cMath.h"
#include "comms/core/cRotation.h"
#include "comms/models/TangentFrame.h"
#include "comms/models/cMaterials.h"
#include "comms/platform/cLog.h"
#include "comms/render/cRender.h"

#include <climits>

namespace comms {

cMaterials *g_Materials = nullptr;

namespace {

void FacadeLine(const cVec3 &From, const cVec3 &To, const cColor &Color) { cRender::DrawLine(From, To, Color); }
int FacadeFont(const char *Name) { return cRender::GetFontID(Name); }
void FacadeString(int Font, const char *Text, const cVec3 &Pos, int Align, const cColor &Color) {
    cRender::DrawString(Font, Text, Pos, Align, Color);
}

// Whether the triangle at Indices[i] names three vertices of a list of Count.
bool TriangleWithin(const cList<int> &Indices, int i, int Count) {
    // The caller guarantees that i + 2 is inside Indices; only the values found there are tested,
    // against both ends of the vertex list.
    for (int k = 0; k < 3; k++) {
        if (Indices[i + k] < 0 || Indices[i + k] >= Count) {
            return false;
        }
    }
    return true;
}

// Normals and tangents of one mesh's vertex list (Bump and Anim share their first 14 floats).
template <class V> void MeshNormals(const cList<int> &Indices, cList<V> &Vertices) {
    // The loop below adds to the normals, so old values must be cleared first or they would leak
    // into the new sums.
    for (V &v : Vertices) {
        v.Normal = cVec3::Zero;
    }
    for (int i = 0; i + 2 < Indices.Count(); i += 3) {
        if (!TriangleWithin(Indices, i, Vertices.Count())) {
            continue;
        }
        const cVec3 f = tangentframe::WeightedFaceNormal(Vertices[Indices[i]].Pos, Vertices[Indices[i + 1]].Pos,
                                                         Vertices[Indices[i + 2]].Pos);
        for (int k = 0; k < 3; k++) {
            Vertices[Indices[i + k]].Normal += f;
        }
    }
    // A sum of zero, from a vertex in no triangle or from faces that cancel out, has no direction;
    // NormalizeSafe then gives +Z.
    for (V &v : Vertices) {
        v.Normal.NormalizeSafe(cVec3::AxisZ);
    }
}

template <class V> void MeshTangents(const cList<int> &Indices, cList<V> &Vertices) {
    for (V &v : Vertices) {
        v.Tangent = cVec3::Zero;
        v.BiTangent = cVec3::Zero;
    }
    for (int i = 0; i + 2 < Indices.Count(); i += 3) {
        if (!TriangleWithin(Indices, i, Vertices.Count())) {
            continue;
        }
        V &a = Vertices[Indices[i]], &b = Vertices[Indices[i + 1]], &c = Vertices[Indices[i + 2]];
        cVec3 gu, gv;
        // Without usable gradients the triangle is left out whole, so its corners keep what their
        // other triangles give them.
        if (!tangentframe::TextureGradients(a.Pos, b.Pos, c.Pos, a.TexCoord, b.TexCoord, c.TexCoord, &gu, &gv)) {
            continue;
        }
        for (V *v : {&a, &b, &c}) {
            v->Tangent += gu;
            v->BiTangent += gv;
        }
    }
    for (V &v : Vertices) {
        v.Tangent.NormalizeSafe(cVec3::AxisZ);
        v.BiTangent.NormalizeSafe(cVec3::AxisZ);
    }
}

// Positions take the full matrix M, directions only the 3x3 normal matrix N, so translation does
// not touch them. N may change their length, hence the renormalising after it.
template <class V> void TransformVertices(cList<V> &Vertices, const cMat4 &M, const cMat3 &N) {
    const auto Direction = [&](cVec3 &d) {
        d = cVec3::Transform(d, N);
        d.NormalizeSafe(cVec3::AxisZ);
    };
    for (V &v : Vertices) {
        v.Pos = cVec3::TransformCoordinate(v.Pos, M);
        Direction(v.Normal);
        Direction(v.Tangent);
        Direction(v.BiTangent);
    }
}

template <class V> void GrowBounds(cBounds &b, const cList<V> &Vertices) {
    for (const V &v : Vertices) {
        b.Add(v.Pos);
    }
}

// The first 14 floats of a skinned vertex, its static form.
cVertex::Bump ToBump(const cVertex::Anim &a) {
    return cVertex::Bump{a.Pos, a.Normal, a.TexCoord, a.Tangent, a.BiTangent};
}

// Every mesh's StaticVertices become Make of its AnimVertices, one for one.
template <class F> void FillStaticVertices(cList<cModel::Mesh> &Meshes, F Make) {
    for (cModel::Mesh &m : Meshes) {
        // The count follows AnimVertices, so a mesh without source vertices ends with no static
        // ones. The new elements hold nothing meaningful until the loop below writes each of them;
        // a mesh whose list cannot be sized is passed over and the rest go on.
        if (!m.StaticVertices.SetCountUnfilled(m.AnimVertices.Count())) {
            continue;
        }
        for (int i = 0; i < m.AnimVertices.Count(); i++) {
            m.StaticVertices[i] = Make(m.AnimVertices[i]);
        }
    }
}

// Buffers hold byte counts in an int.
template <class V> bool FitsBuffer(const cList<V> &Vertices) {
    // Dividing the limit avoids the overflow that multiplying the count could cause. With 56-byte
    // vertices the largest accepted count is 2147483647 / 56 = 38347922.
    return Vertices.Count() <= INT_MAX / int(sizeof(V));
}

} // namespace

// Each row pairs a cModelDraw pointer with the forwarder above that is its default; the
// forwarder's signature has to match the pointer's.
#define PELM_MODEL_DRAW_ENTRIES(X, T)    \
    X(T, DrawLine, FacadeLine, Seam)     \
    X(T, GetFontID, FacadeFont, Seam)    \
    X(T, DrawString, FacadeString, Seam)
PELM_HOOK_TABLE(cModelDraw, PELM_MODEL_DRAW_ENTRIES)

// ---- Mesh ----

void cModel::Mesh::Copy(const Mesh &Other) {
    if (&Other == this) {
        return;
    }
    // The buffer handles are left out because ~Mesh frees what they name, and two meshes holding
    // one id would free it twice. Buffers this mesh already has still contain its former geometry,
    // and Draw prefers them, so call CreateRenderBuffers after copying into an uploaded mesh.
    Name = Other.Name;
    MaterialName = Other.MaterialName;
    MaterialID = Other.MaterialID;
    Indices = Other.Indices;
    StaticVertices = Other.StaticVertices;
    AnimVertices = Other.AnimVertices;
}

void cModel::Mesh::Free() {
    Name = "";
    MaterialName = "";
    MaterialID = -1;
    Indices.Free();
    StaticVertices.Free();
    AnimVertices.Free();
    FreeRenderBuffers();
}

// Setting each handle back to -1 makes a second call do nothing, which matters because Free,
// CreateRenderBuffers and the destructor all come through here.
void cModel::Mesh::FreeRenderBuffers() {
    if (VertexBufferID != -1) {
        cRender::FreeVertexBuffer(VertexBufferID);
        VertexBufferID = -1;
    }
    if (IndexBufferID != -1) {
        cRender::FreeIndexBuffer(IndexBufferID);
        IndexBufferID = -1;
    }
}

// ---- Model ----

void cModel::Free() {
    FreeRenderBuffers();
    Joints.Free();
    BindPoseInv.Free();
    Meshes.Free();
    IsStatic = true;
    Bounds = cBounds::Empty;
}

int cModel::GetTriangleCount() const {
    int Count = 0;
    for (const Mesh &m : Meshes) {
        Count += m.Indices.Count() / 3;
    }
    return Count;
}

int cModel::GetVertexCount() const {
    int Count = 0;
    for (const Mesh &m : Meshes) {
        Count += IsStatic ? m.StaticVertices.Count() : m.AnimVertices.Count();
    }
    return Count;
}

// Chooses per mesh by what is filled, not by IsStatic, so a posed skinned model gives the box of
// its current pose. UpdateBounds, in contrast, measures the source vertices of a skinned model
// whatever its pose.
cBounds cModel::CalcBounds() const {
    cBounds b = cBounds::Empty;
    for (const Mesh &m : Meshes) {
        if (m.StaticVertices.Count() > 0) {
            GrowBounds(b, m.StaticVertices);
        } else {
            GrowBounds(b, m.AnimVertices);
        }
    }
    return b;
}

void cModel::UpdateBounds() {
    Bounds = cBounds::Empty;
    for (const Mesh &m : Meshes) {
        if (IsStatic) {
            GrowBounds(Bounds, m.StaticVertices);
        } else {
            GrowBounds(Bounds, m.AnimVertices);
        }
    }
}

// Tests each triangle and keeps the smallest t, without any early rejection by Bounds. Since t
// counts lengths of Dir, a hit 10 units away along a Dir of length 2 gives Dist 5. A skinned model
// with no pose has empty StaticVertices, so TriangleWithin refuses all its triangles and the
// result is false.
bool cModel::RayIntersection(const cVec3 &Origin, const cVec3 &Dir, float &Dist) const {
    Dist = cMath::Infinity;
    bool Hit = false;
    for (const Mesh &m : Meshes) {
        const cList<cVertex::Bump> &v = m.StaticVertices;
        for (int i = 0; i + 2 < m.Indices.Count(); i += 3) {
            if (!TriangleWithin(m.Indices, i, v.Count())) {
                continue;
            }
            float u, w, t;
            if (cMath::RayTri(Origin, Dir, v[m.Indices[i]].Pos, v[m.Indices[i + 1]].Pos, v[m.Indices[i + 2]].Pos, u,
                              w, t, false) &&
                t >= 0.0f) {
                Hit = true;
                if (t < Dist) {
                    Dist = t;
                }
            }
        }
    }
    return Hit;
}

const cList<cMat4> &cModel::GetBindPoseInv() const {
    // An empty cache beside a non-empty skeleton means it was not computed yet. The loop runs to
    // the cache's own count, so it stays in range if the list could not be sized.
    if (BindPoseInv.IsEmpty() && !Joints.IsEmpty()) {
        BindPoseInv.SetCount(Joints.Count(), cMat4::Identity);
        for (int i = 0; i < BindPoseInv.Count(); i++) {
            const Joint &j = Joints[i];
            // For a unit quaternion the conjugate is the opposite rotation, so no general matrix
            // inverse is needed. A joint at (0, 5, 0) with identity orientation gives a plain
            // translation by (0, -5, 0), which brings the joint to the origin.
            const cQuat Conjugate(-j.Orient.x, -j.Orient.y, -j.Orient.z, j.Orient.w);
            BindPoseInv[i] = cMat4::Translation(-j.Pos) * Conjugate.ToMat4();
        }
    }
    return BindPoseInv;
}

void cModel::GoToBindPose() {
    // The guard protects static models: their StaticVertices are the source, and filling them from
    // an empty AnimVertices would erase the geometry.
    if (!IsStatic) {
        FillStaticVertices(Meshes, ToBump);
    }
}

void cModel::SetAnim(const cList<cAnim::Joint> &Pose) {
    if (IsStatic) {
        return;
    }
    // Each vertex is the weighted sum of its source as moved by up to four joints. Weights are
    // used as stored: two joints that move a point to (2, 0, 0) and (4, 0, 0), at 0.5 each, give
    // (3, 0, 0), while weights adding up to 0.9 shrink the result to 0.9 of the blend.
    FillStaticVertices(Meshes, [&](const cVertex::Anim &a) {
        cVertex::Bump b;
        b.TexCoord = a.TexCoord;
        b.Pos = b.Normal = b.Tangent = b.BiTangent = cVec3::Zero;
        bool Used = false;
        for (int k = 0; k < 4; k++) {
            const float w = a.Weights[k], Index = a.Indices[k];
            // Compared as a float first: a value beyond an int cannot be converted.
            if (w == 0.0f || !(Index > -1.0f && Index < float(Pose.Count()))) {
                continue;
            }
            // The test above also turns away a NaN index, since comparisons with NaN are false.
            // The conversion cuts toward zero, so 2.7 selects joint 2 and -0.5 selects joint 0.
            const cAnim::Joint &J = Pose[int(Index)];
            b.Pos += J.TransformCoordinate(a.Pos) * w;
            b.Normal += J.TransformNormal(a.Normal) * w;
            b.Tangent += J.TransformNormal(a.Tangent) * w;
            b.BiTangent += J.TransformNormal(a.BiTangent) * w;
            Used = true;
        }
        // With no usable pair the sums are still zero and would pull the vertex to the origin; the
        // source vertex is taken instead.
        return Used ? b : ToBump(a);
    });
}

void cModel::ClearStaticVertices() {
    if (IsStatic) {
        return;
    }
    for (Mesh &m : Meshes) {
        m.StaticVertices.Clear();
    }
}

// Joints and source vertices move together so that the skeleton keeps fitting the mesh.
// StaticVertices of a skinned model stay where the last pose put them until SetAnim or
// GoToBindPose runs again.
void cModel::Transform(const cMat4 &M) {
    const cQuat Rotation = M.ToQuat();
    for (Joint &j : Joints) {
        j.Pos = cVec3::TransformCoordinate(j.Pos, M);
        j.Orient = cQuat::Mul(j.Orient, Rotation);
    }
    const cMat3 N = M.ToNormalMatrix();
    for (Mesh &m : Meshes) {
        if (IsStatic) {
            TransformVertices(m.StaticVertices, M, N);
        } else {
            TransformVertices(m.AnimVertices, M, N);
        }
    }
    UpdateBounds();
}

void cModel::CalcNormals() {
    for (Mesh &m : Meshes) {
        if (IsStatic) {
            MeshNormals(m.Indices, m.StaticVertices);
        } else {
            MeshNormals(m.Indices, m.AnimVertices);
        }
    }
}

void cModel::CalcTangents() {
    for (Mesh &m : Meshes) {
        if (IsStatic) {
            MeshTangents(m.Indices, m.StaticVertices);
        } else {
            MeshTangents(m.Indices, m.AnimVertices);
        }
    }
}

void cModel::GenSphere(const cVec3 &Center, float Radius, int Slices, int Stacks) {
    Free();
    const int S = Slices, T = Stacks;
    if (S < 1 || T < 2) {
        return;
    }
    Meshes.SetCount(1, Mesh());
    // The list may have refused to grow; without this check Meshes[0] would not exist.
    if (Meshes.Count() != 1) {
        return;
    }
    Mesh &m = Meshes[0];
    const cVec3 Pole = cVec3::AxisY * Radius;
    const cVec3 Base = cVec3::Normalize(cVec3::AxisY.ToPerp()) * Radius;
    const auto Vertex = [](const cVec3 &p, const cVec3 &n, float u, float v) {
        return cVertex::Bump{p, n, cVec2(u, v), cVec3::Zero, cVec3::Zero};
    };
    // Column i runs to S inclusive, because the last column repeats the first position with u = 1
    // instead of 0. Columns 0 to S - 1 hold a top pole, T - 1 ring points and a bottom pole;
    // column S holds only the ring points. With S = 4 and T = 3 that is 4 * 4 + 2 = 18 vertices.
    for (int i = 0; i <= S; i++) {
        const float u = float(i) / float(S);
        cVec3 Rim = Base;
        // Both ends of the seam take the base itself, so that they meet exactly.
        if (i % S != 0) {
            Rim.Rotate(cRotation(cVec3::Zero, cVec3::AxisY, float(i) * 360.0f / float(S)));
        }
        const cVec3 Bend = cVec3::Normalize(cVec3::Cross(Pole, Rim));
        // Each slice has its own pole vertex so that u can sit at the middle of the slice: 0.125
        // for the first of four.
        if (i < S) {
            m.StaticVertices.Add(Vertex(Pole, cVec3::AxisY, u + 0.5f / float(S), 1.0f));
        }
        for (int j = 1; j < T; j++) {
            cVec3 p = Rim;
            // Rim lies on the equator and is bent toward the poles: with T = 4 the angles are -45,
            // 0 and 45 degrees. The sphere is still centred on the origin here, so the normalised
            // position serves as the normal.
            p.Rotate(cRotation(cVec3::Zero, Bend, 180.0f / float(T) * float(j) - 90.0f));
            m.StaticVertices.Add(Vertex(p, cVec3::Normalize(p), u, 1.0f - float(j) / float(T)));
        }
        if (i < S) {
            m.StaticVertices.Add(Vertex(-Pole, cVec3::AxisNegY, u + 0.5f / float(S), 0.0f));
        }
    }
    for (int i = 0; i < S; i++) {
        // Next(j) is ring point j of the following column. That column starts at c + T + 1, but
        // the last one lacks a top pole, so its points sit one place earlier and f drops to 0.
        // With S = 4 and T = 3, slice 0 gets Next(1) = 5 and slice 3, where c = 12, gets Next(1) =
        // 16.
        const int c = i * (T + 1), f = i + 1 < S ? 1 : 0;
        const auto Next = [&](int j) { return c + T + f + j; };
        const int Top[3] = {c, c + 1, Next(1)};
        m.Indices.AddRange(Top, 3);
        for (int j = 1; j <= T - 2; j++) {
            const int Quad[6] = {c + j, c + j + 1, Next(j + 1), c + j, Next(j + 1), Next(j)};
            m.Indices.AddRange(Quad, 6);
        }
        const int Bottom[3] = {c + T - 1, c + T, Next(T - 1)};
        m.Indices.AddRange(Bottom, 3);
    }
    for (cVertex::Bump &v : m.StaticVertices) {
        // Moved only now, since the rotations and normals above need the origin as the centre.
        v.Pos += Center;
        Bounds.Add(v.Pos);
    }
    CalcTangents();
    m.MaterialName = "Import/Uv";
}

void cModel::GetMaterialsID() {
    // Without a registry every name is unknown.
    for (Mesh &m : Meshes) {
        m.MaterialID = g_Materials != nullptr ? g_Materials->GetMaterialID(m.MaterialName.ToCharPtr()) : -1;
    }
}

void cModel::CreateRenderBuffers() {
    FreeRenderBuffers();
    for (Mesh &m : Meshes) {
        if (m.Indices.IsEmpty()) {
            continue;
        }
        const void *Data;
        int Bytes;
        if (IsStatic) {
            Data = m.StaticVertices.ToPtr();
            // Bytes carries three outcomes: -1 for a list too large for an int byte count, 0 for
            // no vertices, otherwise the size to upload. The first two leave the mesh without
            // buffers.
            Bytes = FitsBuffer(m.StaticVertices) ? m.StaticVertices.Count() * int(sizeof(cVertex::Bump)) : -1;
        } else {
            Data = m.AnimVertices.ToPtr();
            Bytes = FitsBuffer(m.AnimVertices) ? m.AnimVertices.Count() * int(sizeof(cVertex::Anim)) : -1;
        }
        if (Bytes < 0) {
            cLog::Warning("Mesh \"%s\" is too large for one vertex buffer", m.Name.ToCharPtr());
            continue;
        }
        if (Bytes == 0) {
            continue;
        }
        m.VertexBufferID = cRender::AddVertexBuffer(Data, Bytes);
        m.IndexBufferID = cRender::AddIndexBuffer(m.Indices.ToPtr(), m.Indices.Count(), 4);
    }
}

void cModel::FreeRenderBuffers() {
    for (Mesh &m : Meshes) {
        m.FreeRenderBuffers();
    }
}

// Buffers come first, then StaticVertices, then AnimVertices. A skinned model therefore draws in
// the Anim layout from buffers but in the Bump layout from memory once posed, and the caller's
// shader has to match the one in use.
void cModel::Draw(int MeshIndex) const {
    for (int i = 0; i < Meshes.Count(); i++) {
        if (MeshIndex != -1 && MeshIndex != i) {
            continue;
        }
        const Mesh &m = Meshes[i];
        if (m.VertexBufferID != -1 && m.IndexBufferID != -1) {
            cRender::SetVertexBuffer(m.VertexBufferID, 0);
            cRender::SetIndexBuffer(m.IndexBufferID);
            cRender::DrawIndexed(cTopology::TriangleList, 0, -1);
        } else if (!m.Indices.IsEmpty() && !m.StaticVertices.IsEmpty()) {
            cRender::DrawIndexed(cTopology::TriangleList, m.StaticVertices.ToPtr(), m.StaticVertices.Count(),
                                 m.Indices.ToPtr(), m.Indices.Count(), 4);
        } else if (!m.Indices.IsEmpty() && !m.AnimVertices.IsEmpty()) {
            cRender::DrawIndexed(cTopology::TriangleList, m.AnimVertices.ToPtr(), m.AnimVertices.Count(),
                                 m.Indices.ToPtr(), m.Indices.Count(), 4);
        }
    }
}

void cModel::DrawJoints(bool Names) const {
    for (const Joint &j : Joints) {
        // The range test skips roots, whose Parent is -1, and parents that name no joint.
        if (j.Parent >= 0 && j.Parent < Joints.Count()) {
            cModelDraw::DrawLine(Joints[j.Parent].Pos, j.Pos, cColor::White);
        }
    }
    if (!Names) {
        return;
    }
    static int Font = -1;
    static int FontGeneration = -1;
    // A font id belongs to one renderer generation, so it is looked up again when that changes,
    // and also while no font has been found.
    if (FontGeneration != cRender::GetGeneration() || Font == -1) {
        Font = cModelDraw::GetFontID("Calibri 11");
        FontGeneration = cRender::GetGeneration();
    }
    const cMat4 World = cRender::GetWorldMatrix();
    // Label positions are taken through World by hand, so the world matrix is set to identity
    // while they are drawn and put back afterwards for the caller.
    cRender::SetWorldMatrix(cMat4::Identity);
    for (const Joint &j : Joints) {
        cModelDraw::DrawString(Font, j.Name.ToCharPtr(), cVec3::TransformCoordinate(j.Pos, World), 1 | 4,
                               cColor::Blue);
    }
    cRender::SetWorldMatrix(World);
}

void cModel::DrawTangentSpace(bool Normals, bool Tangents, float Length) {
    if (!Normals && !Tangents) {
        return;
    }
    // Static, so the memory is reused from call to call; it must be cleared first or the previous
    // model's lines would be drawn again.
    static cList<cVertex::PositionColored> Lines;
    Lines.Clear();
    const auto Segment = [](const cVec3 &From, const cVec3 &Direction, float Length, const cColor &Color) {
        const unsigned c = Color.ToDword();
        Lines.Add(cVertex::PositionColored{From, c});
        Lines.Add(cVertex::PositionColored{From + cVec3::Normalize(Direction) * Length, c});
    };
    for (const Mesh &m : Meshes) {
        for (const cVertex::Bump &v : m.StaticVertices) {
            if (Normals) {
                Segment(v.Pos, v.Normal, Length, cColor::Blue);
            }
            if (Tangents) {
                Segment(v.Pos, v.Tangent, Length, cColor::Red);
                Segment(v.Pos, v.BiTangent, Length, cColor::Green);
            }
        }
    }
    if (Lines.IsEmpty()) {
        return;
    }
    static int Shader = -1;
    static int ShaderGeneration = -1;
    if (ShaderGeneration != cRender::GetGeneration()) {
        Shader = cRender::GetShaderID("Colored", cVertex::PositionColored::FormatID, nullptr);
        ShaderGeneration = cRender::GetGeneration();
    }
    cRender::SetShader(Shader);
    cRender::DrawArrays(cTopology::LineList, Lines.ToPtr(), Lines.Count());
}

} // namespace comms
