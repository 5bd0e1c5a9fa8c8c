// The FBX model import: joints from limb nodes, static meshes and skinned meshes.
#include "comms/core/cFile.h"
#include "comms/models/cCodecFbx.h"
#include "comms/models/cCodecFbxScene.h"
#include "comms/models/cModel.h"
#include "comms/models/cRawMesh.h"
#include "comms/platform/cLog.h"

#include <cstdint>
#include <cstring>
#include <unordered_map>

using namespace fbxsdk_2006_11_1;
using comms::cList;
using comms::cMat3;
using comms::cMat4;
using comms::cStr;
using comms::cVec3;
using comms::cVec4;

bool comms::cCodecFbxModel::Static = false;
bool comms::cCodecFbxModel::PostTangents = false;

namespace {

// Tells cCodecFbxModel_Node which of the two walks is running: true collects joints, false
// collects meshes. Being shared by all imports, it rules out two at once.
bool cCodecFbxModel_OnlySkeleton = false;

// Working state of one import.
struct ModelImport {
    cList<KFbxPose *> Poses;
    comms::cRawMesh Raw;
    // One entry for each entry of Model->Joints, at the same index; empty for a root.
    cList<cStr> ParentNames;
    comms::cModel *Model = nullptr;
};

// Corner normals already in the raw mesh, found by exact float equality as a linear search
// over Normals would find them (the first equal entry), in constant time.
class NormalIndex {
public:
    // emplace keeps the entry already there, so of several equal normals the lowest index wins, as
    // in a search from the front.
    explicit NormalIndex(const cList<cVec3> &Normals) {
        for (int i = 0; i < Normals.Count(); i++) Seen.emplace(Key(Normals[i]), i);
    }
    // The index of n in Normals, appended when no equal normal is there.
    int AddUnique(cList<cVec3> &Normals, const cVec3 &n) {
        const bool Comparable = n.x == n.x && n.y == n.y && n.z == n.z; // a NaN equals nothing
        if (Comparable) {
            const auto Found = Seen.find(Key(n));
            if (Found != Seen.end()) return Found->second;
        }
        const int i = Normals.Add(n);
        if (Comparable && i >= 0) Seen.emplace(Key(n), i);
        return i;
    }

private:
    struct K {
        uint32_t v[3];
        bool operator==(const K &o) const { return v[0] == o.v[0] && v[1] == o.v[1] && v[2] == o.v[2]; }
    };
    struct H {
        size_t operator()(const K &k) const { return (size_t(k.v[0]) * 73856093u) ^ (size_t(k.v[1]) * 19349663u) ^ (size_t(k.v[2]) * 83492791u); }
    };
    // Keys compare the bits of the floats. That agrees with float equality because -0 is folded
    // into 0 and NaNs are not looked up.
    static K Key(const cVec3 &n) {
        K k;
        const float c[3] = {n.x + 0.0f, n.y + 0.0f, n.z + 0.0f}; // -0 keys as 0, as == compares
        for (int i = 0; i < 3; i++) std::memcpy(&k.v[i], &c[i], 4);
        return k;
    }
    std::unordered_map<K, int, H> Seen;
};

cMat4 ToEngine(const KFbxMatrix &m) {
    cMat4 e;
    cCodecFbx_Convert(m, &e);
    return e;
}

// Materials, mapping modes and the normal source of layer 0, shared by both assemblies.
struct MeshLayout {
    // Turns a material index local to the mesh into an index into Raw.Materials.
    cList<int> MaterialMap;
    KFbxLayerElement::EMappingMode MaterialMode = KFbxLayerElement::eNONE;
    // Points into the layer's own array and so depends on the scene staying alive; null if that
    // array is empty.
    const std::vector<int> *MaterialIndices = nullptr;
    KFbxLayerElement::EMappingMode UVMode = KFbxLayerElement::eNONE;
    // Set when normals are stored directly, one per control point; for other layouts it stays null
    // and the mesh is asked corner by corner.
    KFbxLayerElementNormal *DirectNormals = nullptr;
};

// Reads layer 0 and, as a side effect, adds the mesh's material names to Raw. A mesh without that
// layer gets the defaults, which lead to material 0 and no direct normals.
MeshLayout ReadLayout(KFbxMesh *Mesh, comms::cRawMesh &Raw) {
    MeshLayout L;
    KFbxLayer *Layer = Mesh->GetLayer(0);
    if (Layer == nullptr) return L;
    if (KFbxLayerElementMaterial *M = Layer->GetMaterials()) {
        L.MaterialMode = M->GetMappingMode();
        for (KFbxSurfaceMaterial *Mat : M->GetDirectArray()) {
            if (Mat == nullptr) continue;
            const cStr Name(Mat->GetName());
            L.MaterialMap.Add(Raw.Materials.AddUnique(Name));
        }
        if (!M->GetIndexArray().empty()) L.MaterialIndices = &M->GetIndexArray();
    }
    if (KFbxLayerElementUV *UV = Layer->GetUVs(KFbxLayerElement::eDIFFUSE_TEXTURES)) L.UVMode = UV->GetMappingMode();
    KFbxLayerElementNormal *N = Layer->GetNormals();
    if (N != nullptr && N->GetMappingMode() == KFbxLayerElement::eBY_CONTROL_POINT && N->GetReferenceMode() == KFbxLayerElement::eDIRECT) {
        L.DirectNormals = N;
    }
    return L;
}

// The material of polygon p; false when its index lies outside the local map.
bool PolygonMaterial(const MeshLayout &L, int p, bool AllSameRule, int *Material) {
    *Material = 0;
    // Two lookups: with indices {0, 1, 1} and a map {4, 7}, polygon 2 has local index 1 and raw
    // material 7. Both steps are range-checked because the numbers come from the file. An all-same
    // mapping takes the first entry of the map, and what is left gets material 0.
    if (L.MaterialMode == KFbxLayerElement::eBY_POLYGON && L.MaterialIndices != nullptr) {
        if (size_t(p) >= L.MaterialIndices->size()) return false;
        const int k = (*L.MaterialIndices)[size_t(p)];
        if (k < 0 || k >= L.MaterialMap.Count()) return false;
        *Material = L.MaterialMap[k];
    } else if (AllSameRule && L.MaterialMode == KFbxLayerElement::eALL_SAME && L.MaterialMap.Count() > 0) {
        *Material = L.MaterialMap[0];
    }
    return true;
}

cVec3 CornerNormal(KFbxMesh *Mesh, const MeshLayout &L, int p, int i, int ControlPoint) {
    KFbxVector4 n;
    if (L.DirectNormals != nullptr) {
        const std::vector<KFbxVector4> &D = L.DirectNormals->GetDirectArray();
        if (ControlPoint >= 0 && size_t(ControlPoint) < D.size()) n = D[size_t(ControlPoint)];
    } else {
        Mesh->GetPolygonVertexNormal(p, i, n);
    }
    return cVec3(float(n[0]), float(n[1]), float(n[2]));
}

// Appends the mesh's polygons to the raw mesh. Each corner normal is transformed (by its control
// point's matrix in BindNormals when skinned, then by N) before the lookup: Normals already
// holds earlier meshes' transformed normals, which an untransformed one must not match. False
// when a material index is outside the map: the polygons appended so far are taken back by the
// caller.
bool AddPolygons(KFbxMesh *Mesh, const MeshLayout &L, comms::cRawMesh &Raw, int PositionBase, int UVBase, bool HasUVs,
                 const cList<cMat3> *BindNormals, const cMat3 &N, bool AllSameRule) {
    NormalIndex Normals(Raw.Normals);
    for (int p = 0; p < Mesh->GetPolygonCount(); p++) {
        // Triangulation ran earlier; a polygon that still is not a triangle is left out, since the
        // corner loop below assumes three corners.
        if (Mesh->GetPolygonSize(p) != 3) continue;
        int Material;
        if (!PolygonMaterial(L, p, AllSameRule, &Material)) return false;
        // A triangle takes four entries: this header with corner count and material, then three
        // corners of position, UV and normal index. Two triangles thus fill eight entries, with
        // headers at the first and the fifth.
        Raw.Polys.Add(comms::cVec<int, 3>{{3, Material, 0}});
        for (int i = 0; i < 3; i++) {
            const int c = Mesh->GetPolygonVertex(p, i);
            int UV = 0;
            if (HasUVs) {
                // UV indices are per corner in one mode and otherwise follow the control point.
                // UVBase skips the UVs of earlier meshes: index 5 with 100 already stored becomes
                // 105. Without UVs the index is 0.
                UV = (L.UVMode == KFbxLayerElement::eBY_POLYGON_VERTEX ? Mesh->GetTextureUVIndex(p, i) : c) + UVBase;
            }
            cVec3 n = CornerNormal(Mesh, L, p, i, c);
            // Same order as for the positions: into the bind pose first, then by the node's
            // matrix.
            if (BindNormals != nullptr) n = cVec3::Transform(n, (*BindNormals)[c]);
            n = cVec3::Transform(n, N);
            Raw.Polys.Add(comms::cVec<int, 3>{{c + PositionBase, UV, Normals.AddUnique(Raw.Normals, n)}});
        }
    }
    return true;
}

void AppendUVs(KFbxMesh *Mesh, comms::cRawMesh &Raw) {
    const int n = Mesh->GetTextureUVCount(KFbxLayerElement::eDIFFUSE_TEXTURES);
    const KFbxVector2 *UV = Mesh->GetTextureUV(KFbxLayerElement::eDIFFUSE_TEXTURES);
    for (int k = 0; k < n && UV != nullptr; k++) Raw.TexCoords.Add(comms::cVec2(float(UV[k][0]), float(UV[k][1])));
}

// Cuts every list back to its size before a mesh that failed.
struct RawMark {
    // Remembers sizes and not contents, which is enough because a mesh is appended at the end of
    // these lists. Joints stands for indices and weights alike, as they grow together.
    explicit RawMark(const comms::cRawMesh &r)
        : Positions(r.Positions.Count()), TexCoords(r.TexCoords.Count()), Normals(r.Normals.Count()), Polys(r.Polys.Count()),
          Joints(r.JointIndices.Count()) {}
    // SetCount asks for fill values, but they do not show, as the lists shrink or stay as they
    // are. Material names added by the mesh are left in place.
    void Restore(comms::cRawMesh &r) const {
        r.Positions.SetCount(Positions, cVec3::Zero);
        r.TexCoords.SetCount(TexCoords, comms::cVec2(0.0f, 0.0f));
        r.Normals.SetCount(Normals, cVec3::Zero);
        r.Polys.SetCount(Polys, comms::cVec<int, 3>{{0, 0, 0}});
        r.JointIndices.SetCount(Joints, cVec4(0, 0, 0, 0));
        r.JointWeights.SetCount(Joints, cVec4(0, 0, 0, 0));
    }
    int Positions, TexCoords, Normals, Polys, Joints;
};

void cCodecFbxModel_AddStaticMesh(KFbxNode *Node, KFbxMesh *Mesh, const KFbxXMatrix &NodeMatrix, comms::cRawMesh &Raw) {
    const cMat4 M = ToEngine(NodeMatrix);
    const cMat3 N = M.ToNormalMatrix();
    const RawMark Mark(Raw);
    const MeshLayout L = ReadLayout(Mesh, Raw);
    // Control point indices start at 0 in each mesh, so corners are shifted by what is stored
    // already: with 8 positions in place, point 3 becomes 11.
    const int PositionBase = Raw.Positions.Count();
    const KFbxVector4 *Points = Mesh->GetControlPoints();
    for (int k = 0; k < Mesh->GetControlPointsCount(); k++) {
        Raw.Positions.Add(cVec3(float(Points[k][0]), float(Points[k][1]), float(Points[k][2])));
    }
    const int UVBase = Raw.TexCoords.Count();
    AppendUVs(Mesh, Raw);
    const bool HasUVs = Raw.TexCoords.Count() > UVBase;
    if (!AddPolygons(Mesh, L, Raw, PositionBase, UVBase, HasUVs, nullptr, N, true)) {
        comms::cLog::Warning("FBX: mesh \"%s\" left out: a polygon names a material the mesh does not have.", Node->GetName());
        Mark.Restore(Raw);
        return;
    }
    // Starts at PositionBase because earlier meshes have been transformed already; the corner
    // normals were done in AddPolygons.
    for (int k = PositionBase; k < Raw.Positions.Count(); k++) Raw.Positions[k] = cVec3::TransformCoordinate(Raw.Positions[k], M);
}

} // namespace

KFbxXMatrix cCodecFbxModel_GetPoseMatrix(const KFbxPose *Pose, int Index) { return KFbxXMatrix(Pose->GetMatrix(Index)); }

// Takes the matrix from the first bind pose that lists the node. A node in none of them falls back
// on its global transform at time 0 of the current take.
KFbxXMatrix cCodecFbxModel_GetBindPoseGlobalPosition(const KFbxNode *Node, const cList<KFbxPose *> &Poses) {
    for (int i = 0; i < Poses.Count(); i++) {
        const int k = Poses[i]->Find(Node);
        if (k >= 0) return cCodecFbxModel_GetPoseMatrix(Poses[i], k);
    }
    return Node->GetGlobalFromCurrentTake(KTime(0), KFbxNode::eSOURCE_SET);
}

void cCodecFbxModel_MatrixAdd(KFbxXMatrix &Dst, const KFbxXMatrix &Src) {
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++) Dst.m[r][c] += Src.m[r][c];
}

void cCodecFbxModel_MatrixAddToDiagonal(KFbxXMatrix &Dst, double Value) {
    for (int i = 0; i < 4; i++) Dst.m[i][i] += Value;
}

namespace {

// The first cluster of the first skin speaks for the whole mesh; without one the mode is
// eNORMALIZE.
KFbxCluster::ELinkMode MeshLinkMode(KFbxMesh *Mesh) {
    KFbxSkin *Skin = static_cast<KFbxSkin *>(Mesh->GetDeformer(0, KFbxDeformer::eSKIN));
    KFbxCluster *First = Skin != nullptr ? Skin->GetCluster(0) : nullptr;
    return First != nullptr ? First->GetLinkMode() : KFbxCluster::eNORMALIZE;
}

// Clusters without a link node are passed over, so Visit may use GetLink() unchecked. A return
// inside Visit ends that cluster and not the loop.
template <class F> void ForEachLinkedCluster(KFbxMesh *Mesh, F Visit) {
    for (int s = 0; s < Mesh->GetDeformerCount(KFbxDeformer::eSKIN); s++) {
        KFbxSkin *Skin = static_cast<KFbxSkin *>(Mesh->GetDeformer(s, KFbxDeformer::eSKIN));
        for (int c = 0; c < Skin->GetClusterCount(); c++) {
            KFbxCluster *Cluster = Skin->GetCluster(c);
            if (Cluster != nullptr && Cluster->GetLink() != nullptr) Visit(Cluster);
        }
    }
}

} // namespace

// Fills JointValues; false when a cluster names a control point the mesh lacks.
bool cCodecFbxModel_Cluster(const KFbxXMatrix &, KFbxMesh *Mesh, const KFbxVector4 *, const cList<KFbxPose *> &,
                            cCodecFbxModel_Args *Args) {
    const int Points = Mesh->GetControlPointsCount();
    Args->JointValues.SetCount(Points, cList<cCodecFbxModel_Args::JointValue>());
    bool Fits = true;
    ForEachLinkedCluster(Mesh, [&](KFbxCluster *Cluster) {
        const int *Index = Cluster->GetControlPointIndices();
        const double *Weight = Cluster->GetControlPointWeights();
        for (int k = 0; k < Cluster->GetControlPointIndicesCount(); k++) {
            if (Index[k] < 0 || Index[k] >= Points) {
                Fits = false;
                return;
            }
            // A zero weight moves nothing, yet would count as an influence in
            // cCodecFbxModel_FillWeights.
            if (Weight[k] == 0.0) continue;
            cCodecFbxModel_Args::JointValue v;
            v.Name = Cluster->GetLink()->GetName();
            v.Weight = float(Weight[k]);
            Args->JointValues[Index[k]].Add(v);
        }
    });
    return Fits;
}

// Accumulates for each control point a matrix from the mesh as it was bound to the bind pose. Args
// gets one matrix and one normal matrix per control point, in order, because
// cCodecFbxModel_AddAnimMesh and AddPolygons index them by control point.
void cCodecFbxModel_ComputeClusterDeformationBindPose(const KFbxXMatrix &MeshMatrix, KFbxMesh *Mesh, const KFbxVector4 *,
                                                      const cList<KFbxPose *> &Poses, cCodecFbxModel_Args *Args) {
    const int Points = Mesh->GetControlPointsCount();
    const KFbxCluster::ELinkMode Mode = MeshLinkMode(Mesh);
    KFbxXMatrix Zero;
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++) Zero.m[r][c] = 0.0;
    // Additive influences are multiplied together and so start from the identity; the others are
    // summed and start from zero.
    std::vector<KFbxXMatrix> Matrices(size_t(Points), Mode == KFbxCluster::eADDITIVE ? KFbxXMatrix() : Zero);
    std::vector<double> Sums(size_t(Points), 0.0);
    const KFbxXMatrix MeshGeometry = cCodecFbx_GetGeometry(Mesh->GetNode());
    ForEachLinkedCluster(Mesh, [&](KFbxCluster *Cluster) {
        KFbxXMatrix R0, RC, L0;
        KFbxNode *Associate = Cluster->GetAssociateModel();
        if (Mode == KFbxCluster::eADDITIVE && Associate != nullptr) {
            Cluster->GetTransformAssociateModelMatrix(R0);
            RC = cCodecFbxModel_GetBindPoseGlobalPosition(Associate, Poses) * cCodecFbx_GetGeometry(Associate);
        } else {
            Cluster->GetTransformMatrix(R0);
            R0 = R0 * MeshGeometry;
            RC = MeshMatrix;
        }
        Cluster->GetTransformLinkMatrix(L0);
        const KFbxXMatrix LC = cCodecFbxModel_GetBindPoseGlobalPosition(Cluster->GetLink(), Poses);
        // Carries a point from the mesh at binding into the joint, then from the joint in its bind
        // pose back into the mesh. If binding and bind pose agree (L0 = LC, R0 = RC), the two
        // halves cancel and V is the identity.
        const KFbxXMatrix V = (LC.Inverse() * RC).Inverse() * (L0.Inverse() * R0);
        const int *Index = Cluster->GetControlPointIndices();
        const double *Weight = Cluster->GetControlPointWeights();
        for (int k = 0; k < Cluster->GetControlPointIndicesCount(); k++) {
            const double w = Weight[k];
            const int c = Index[k];
            if (w == 0.0 || c < 0 || c >= Points) continue;
            KFbxXMatrix Influence = V;
            for (int r = 0; r < 4; r++)
                for (int e = 0; e < 4; e++) Influence.m[r][e] *= w;
            if (Mode == KFbxCluster::eADDITIVE) {
                // Blends with the identity by weight: a diagonal element of 2 at w = 0.25 becomes
                // 0.5 + 0.75 = 1.25, and at w = 1 V acts in full.
                cCodecFbxModel_MatrixAddToDiagonal(Influence, 1.0 - w);
                Matrices[size_t(c)] = Influence * Matrices[size_t(c)];
                Sums[size_t(c)] = 1.0;
            } else {
                cCodecFbxModel_MatrixAdd(Matrices[size_t(c)], Influence);
                Sums[size_t(c)] += w;
            }
        }
    });
    for (int c = 0; c < Points; c++) {
        // In the summed modes a point without any weight still holds the zero matrix, which would
        // wipe out its position; the identity leaves it where the mesh has it.
        if (Sums[size_t(c)] == 0.0 || Mode != KFbxCluster::eNORMALIZE) {
            Args->BindMatrices.Add(cMat4::Identity);
            Args->BindNormalMatrices.Add(cMat3::Identity);
        } else {
            const cMat4 m = ToEngine(Matrices[size_t(c)]);
            Args->BindMatrices.Add(m);
            Args->BindNormalMatrices.Add(m.ToNormalMatrix());
        }
    }
}

// Reduces the influences of each control point to the four heaviest and turns joint names into
// indices, so Model.Joints must be complete before. A point without influences keeps four zero
// weights.
bool cCodecFbxModel_FillWeights(cList<cVec4> *Indices, cList<cVec4> *Weights, const comms::cModel &Model, const cCodecFbxModel_Args &Args) {
    const int Points = Args.JointValues.Count();
    Indices->SetCount(Points, comms::cVec4::Zero);
    Weights->SetCount(Points, comms::cVec4::Zero);
    for (int c = 0; c < Points; c++) {
        cList<cCodecFbxModel_Args::JointValue> Values = Args.JointValues[c];
        Values.Sort(cCodecFbxModel_Args::JointValue::Compare);
        float Sum = 0.0f;
        for (int k = 0; k < Values.Count(); k++) Sum += Values[k].Weight;
        for (int k = 0; k < Values.Count(); k++) Values[k].Weight /= Sum;
        uint32_t Packed = 0;
        float w[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        int e = 0;
        const int Take = Values.Count() < 4 ? Values.Count() : 4;
        for (int k = 0; k < Take; k++) {
            int Joint = -1;
            for (int j = 0; j < Model.Joints.Count() && Joint < 0; j++) {
                if (cStr::Compare(Model.Joints[j].Name.ToCharPtr(), Values[k].Name.ToCharPtr()) == 0) Joint = j;
            }
            // e counts the slots filled, so a link that is no joint leaves no gap; a fifth
            // influence does not move up in its place.
            if (Joint < 0) continue;
            if (Joint > 255) {
                comms::cLog::Warning("FBX: a skinned mesh is left out: joint %d does not fit the 8-bit joint indices.", Joint);
                return false;
            }
            // Joints 5 and 2 in the first two slots pack to 5 + 2 * 256 = 517 and unpack to 5, 2,
            // 0, 0 below.
            Packed |= uint32_t(Joint) << (8 * e);
            w[e] = Values[k].Weight;
            e++;
        }
        // When influences were dropped, the first slot takes up their share so that the four add
        // up to 1: of 0.4, 0.3, 0.15, 0.1 and 0.05, the first becomes 1 - 0.55 = 0.45.
        if (e < Values.Count()) w[0] = 1.0f - w[1] - w[2] - w[3];
        (*Weights)[c] = cVec4(w[0], w[1], w[2], w[3]);
        (*Indices)[c] = cVec4(float(Packed & 0xFF), float((Packed >> 8) & 0xFF), float((Packed >> 16) & 0xFF), float(Packed >> 24));
    }
    return true;
}

void cCodecFbxModel_AddAnimMesh(const char *Name, const KFbxXMatrix &NodeMatrix, KFbxMesh *Mesh, const KFbxVector4 *Points,
                                comms::cRawMesh &Raw, const cCodecFbxModel_Args &Args, const comms::cModel &Model) {
    cList<cVec4> JointIndices, JointWeights;
    // Runs before Raw is touched, so a refusal here needs no restore.
    if (!cCodecFbxModel_FillWeights(&JointIndices, &JointWeights, Model, Args)) return;
    const cMat4 M = ToEngine(NodeMatrix);
    const cMat3 N = M.ToNormalMatrix();
    const RawMark Mark(Raw);
    // Skinned triangles follow the static rule for a one-for-all material.
    const MeshLayout L = ReadLayout(Mesh, Raw);
    const int PositionBase = Raw.Positions.Count();
    for (int c = 0; c < Mesh->GetControlPointsCount(); c++) {
        const cVec3 p(static_cast<float>(Points[c][0]), static_cast<float>(Points[c][1]), static_cast<float>(Points[c][2]));
        // The bind matrix acts in mesh space and so comes before the node's global matrix M.
        Raw.Positions.Add(cVec3::TransformCoordinate(cVec3::TransformCoordinate(p, Args.BindMatrices[c]), M));
    }
    // One entry per control point keeps these lists in step with Positions, which works because a
    // model with joints takes no unskinned meshes.
    Raw.JointIndices.AddRange(JointIndices);
    Raw.JointWeights.AddRange(JointWeights);
    const int UVBase = Raw.TexCoords.Count();
    AppendUVs(Mesh, Raw);
    const bool HasUVs = Raw.TexCoords.Count() > UVBase;
    if (!AddPolygons(Mesh, L, Raw, PositionBase, UVBase, HasUVs, &Args.BindNormalMatrices, N, true)) {
        comms::cLog::Warning("FBX: mesh \"%s\" left out: a polygon names a material the mesh does not have.", Name);
        Mark.Restore(Raw);
    }
}

namespace {

void cCodecFbxModel_Skeleton(KFbxNode *Node, const KFbxXMatrix &NodeMatrix, ModelImport &Import) {
    if (static_cast<KFbxSkeleton *>(Node->GetNodeAttribute())->GetSkeletonType() != KFbxSkeleton::eLIMB_NODE) return;
    KFbxNode *Parent = Node->GetParent();
    if (Parent == nullptr) return;
    KFbxNodeAttribute *ParentAttribute = Parent->GetNodeAttribute();
    comms::cModel::Joint Joint;
    Joint.Name = Node->GetName();
    const cMat4 M = ToEngine(NodeMatrix);
    Joint.Pos = cVec3(M.m[3][0], M.m[3][1], M.m[3][2]);
    Joint.Orient = M.ToQuat();
    if (ParentAttribute == nullptr) {
        Joint.Parent = -1;
        Import.ParentNames.Add(cStr());
    } else if (ParentAttribute->GetAttributeType() == KFbxNodeAttribute::eSKELETON) {
        // Stands in until cCodecFbx_ResolveParents looks up the parent by name. Parent name and
        // joint are added together or not at all, which keeps the two lists aligned.
        Joint.Parent = 0;
        Import.ParentNames.Add(cStr(Parent->GetName()));
    } else {
        return;
    }
    Import.Model->Joints.Add(Joint);
}

void cCodecFbxModel_Mesh(KFbxNode *Node, const KFbxXMatrix &NodeMatrix, ModelImport &Import) {
    KFbxMesh *Mesh = static_cast<KFbxMesh *>(Node->GetNodeAttribute());
    if (Mesh->GetControlPointsCount() == 0) return;
    const KFbxVector4 *Points = Mesh->GetControlPoints();
    bool Skinned = false;
    cCodecFbxModel_Args Args;
    KFbxVertexCacheDeformer *Cache = static_cast<KFbxVertexCacheDeformer *>(Mesh->GetDeformer(0, KFbxDeformer::eVERTEX_CACHE));
    // A mesh driven by an active vertex cache is treated as unskinned, even if it has clusters.
    if (Cache == nullptr || !Cache->IsActive()) {
        int Clusters = 0;
        for (int s = 0; s < Mesh->GetDeformerCount(KFbxDeformer::eSKIN); s++) {
            Clusters += static_cast<KFbxSkin *>(Mesh->GetDeformer(s, KFbxDeformer::eSKIN))->GetClusterCount();
        }
        if (Clusters > 0) {
            Skinned = true;
            if (!cCodecFbxModel_Cluster(NodeMatrix, Mesh, Points, Import.Poses, &Args)) {
                comms::cLog::Warning("FBX: mesh \"%s\" left out: a skin cluster names a missing control point.", Node->GetName());
                return;
            }
            cCodecFbxModel_ComputeClusterDeformationBindPose(NodeMatrix, Mesh, Points, Import.Poses, &Args);
        }
    }
    // Static and skinned vertices do not mix in one model: with joints the unskinned meshes are
    // left out, without joints the skinned ones.
    if (Import.Model->IsStatic && !Skinned) cCodecFbxModel_AddStaticMesh(Node, Mesh, NodeMatrix, Import.Raw);
    if (!Import.Model->IsStatic && Skinned) cCodecFbxModel_AddAnimMesh(Node->GetName(), NodeMatrix, Mesh, Points, Import.Raw, Args, *Import.Model);
}

void cCodecFbxModel_Node(KFbxNode *Node, const KFbxXMatrix &NodeMatrix, ModelImport &Import) {
    KFbxNodeAttribute *A = Node->GetNodeAttribute();
    if (A == nullptr) return;
    if (cCodecFbxModel_OnlySkeleton) {
        if (A->GetAttributeType() == KFbxNodeAttribute::eSKELETON) cCodecFbxModel_Skeleton(Node, NodeMatrix, Import);
    } else if (A->GetAttributeType() == KFbxNodeAttribute::eMESH) {
        cCodecFbxModel_Mesh(Node, NodeMatrix, Import);
    }
}

// The parent's matrix goes unused because the bind pose, or the take at time 0, gives the global
// matrix directly. The geometric offset is multiplied in for this node alone.
void cCodecFbxModel_NodeRecursive(KFbxNode *Node, const KFbxXMatrix &, ModelImport &Import) {
    const KFbxXMatrix Global = cCodecFbxModel_GetBindPoseGlobalPosition(Node, Import.Poses);
    cCodecFbxModel_Node(Node, Global * cCodecFbxModel_GetGeometry(Node), Import);
    for (int i = 0; i < Node->GetChildCount(); i++) cCodecFbxModel_NodeRecursive(Node->GetChild(i), Global, Import);
}

// The member pointer picks the vertex list to fill, and its type V decides which kind of vertex
// Raw is split into. A split that is not empty becomes one engine mesh with its own material name.
template <class V> void AddSplits(const comms::cRawMesh &Raw, comms::cModel *Model, cList<V> comms::cModel::Mesh::*Vertices) {
    cList<comms::cRawSplit<V>> Splits;
    Raw.Split(&Splits);
    for (int i = 0; i < Splits.Count(); i++) {
        if (Splits[i].Indices.Count() == 0 || Splits[i].Vertices.Count() == 0) continue;
        comms::cModel::Mesh m;
        m.MaterialName = Splits[i].Name;
        m.Indices = Splits[i].Indices;
        m.*Vertices = Splits[i].Vertices;
        Model->Meshes.Add(m);
    }
}

} // namespace

// Has to run before cCodecFbxModel_GetModel, as AddPolygons skips whatever is not a triangle.
void cCodecFbxModel_TriangulateMeshesRecursive(KFbxSdkManager *Manager, KFbxNode *Node) {
    KFbxNodeAttribute *A = Node->GetNodeAttribute();
    if (A != nullptr && A->GetAttributeType() == KFbxNodeAttribute::eMESH) {
        KFbxGeometryConverter *Converter = KFbxGeometryConverter::Create(Manager, "");
        if (Converter != nullptr) Converter->TriangulateInPlace(Node);
    }
    for (int i = 0; i < Node->GetChildCount(); i++) cCodecFbxModel_TriangulateMeshesRecursive(Manager, Node->GetChild(i));
}

void cCodecFbxModel_TriangulateMeshes(KFbxSdkManager *Manager, KFbxScene *Scene) {
    cCodecFbxModel_TriangulateMeshesRecursive(Manager, Scene->GetRootNode());
}

// Walks the node tree twice: first for the joints, then for the meshes, whose weights need joint
// indices and whose kind depends on whether there are joints at all. The collected raw mesh is
// split into engine meshes at the end.
void cCodecFbxModel_GetModel(KFbxScene *Scene, comms::cModel *Model) {
    ModelImport Import;
    Import.Model = Model;
    for (int i = 0; i < Scene->GetPoseCount(); i++) {
        if (Scene->GetPose(i)->GetPoseType() == 'b') Import.Poses.Add(Scene->GetPose(i));
    }
    KFbxNode *Root = Scene->GetRootNode();
    const KFbxXMatrix Identity;
    if (!comms::cCodecFbxModel::Static) {
        cCodecFbxModel_OnlySkeleton = true;
        for (int i = 0; i < Root->GetChildCount(); i++) cCodecFbxModel_NodeRecursive(Root->GetChild(i), Identity, Import);
    }
    // With Static set the first walk is skipped, so the joint list is still empty and the model
    // counts as static.
    Model->IsStatic = Model->Joints.Count() == 0;
    cCodecFbx_ResolveParents(&Model->Joints, Import.ParentNames);
    cCodecFbxModel_OnlySkeleton = false;
    for (int i = 0; i < Root->GetChildCount(); i++) cCodecFbxModel_NodeRecursive(Root->GetChild(i), Identity, Import);
    // Tangents are computed once, either here before the split or on the finished meshes below.
    if (!comms::cCodecFbxModel::PostTangents) Import.Raw.CalcTangents();
    if (Model->IsStatic) {
        AddSplits(Import.Raw, Model, &comms::cModel::Mesh::StaticVertices);
    } else {
        AddSplits(Import.Raw, Model, &comms::cModel::Mesh::AnimVertices);
    }
    if (comms::cCodecFbxModel::PostTangents) Model->CalcTangents();
    Model->UpdateBounds();
}

bool cCodecFbxModel_Decode(const comms::cFile &File, comms::cModel *Model) {
    // Freed first, so a file that cannot be opened leaves an empty model; cCodecFbxModel_GetModel
    // also relies on an empty joint list when it sets IsStatic.
    Model->Free();
    return comms::cCodecFbx_OpenScene(File, [](KFbxSdkManager *Manager, KFbxScene *Scene, void *Context) {
        cCodecFbxModel_TriangulateMeshes(Manager, Scene);
        cCodecFbxModel_GetModel(Scene, static_cast<comms::cModel *>(Context));
        return true;
    }, Model);
}

bool comms::cCodecFbxModel::Decode(const cFile &File, cModel *Model) { return cCodecFbxModel_Decode(File, Model); }
