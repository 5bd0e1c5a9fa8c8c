/*
 * Reads the text of MD5 mesh and animation files and turns it into an engine model or animation.
 * Both Decode functions parse into an intermediate object first, and copy from it once its Load
 * has checked counts, indices and parent links. Count lines size the lists and bound the later
 * blocks, so a count has to come before the entries it covers. Mesh joints are used in model space
 * as read, while animation joints start relative to their parents and pass through ResetJoints,
 * the frame's values and BuildJoints. The change to engine coordinates is left to the Decode
 * functions, so the parsed data stays in the file's own space.
 */
#include "comms/models/cCodecMd5.h"

#include "comms/core/cFile.h"
#include "comms/core/cMat4.h"
#include "comms/core/cMath.h"
#include "comms/models/cAnim.h"
#include "comms/models/cModel.h"

#include <cmath>
#include <cstdint>

namespace comms {

namespace {

const char *const TopSeparators = " \t";
// Brackets and quotes split like blanks, so the line "hip" -1 ( 0 0 32 ) ( 0 0 0 ) gives 8 tokens:
// name, parent, three for the position and three for the orientation. The fixed token indices in
// the parsers rely on this.
const char *const JointSeparators = " ()\t\"";
const char *const BaseFrameSeparators = " ()\t";
const char *const FrameSeparators = " \t";

// The next line that has tokens; false at the end of the data.
bool NextTokens(const cFile &File, cList<cStr> *Tokens, const char *Separators) {
    cStr Line;
    while (File.ReadString(&Line, "\r\n")) {
        cStr::Split(Line.ToCharPtr(), Tokens, Separators);
        if (!Tokens->IsEmpty()) {
            return true;
        }
    }
    return false;
}

bool Int(const cStr &Token, int *Value) { return cStr::ToInt(Token.ToCharPtr(), Value); }
bool Float(const cStr &Token, float *Value) { return cStr::ToFloat(Token.ToCharPtr(), Value); }

// The caller must have checked that T holds at least First + 3 tokens. On failure v may be partly
// written, so callers drop the whole load.
bool Vec3(const cList<cStr> &T, int First, cVec3 *v) {
    return Float(T[First], &v->x) && Float(T[First + 1], &v->y) && Float(T[First + 2], &v->z);
}

// The quaternion with x, y, z of v and w = -sqrt(1 - |v|^2), or 0 when that is below 0.001.
cQuat QuatW(const cVec3 &v) {
    // For v = (0.6, 0, 0), t is 0.64 and w becomes -0.8. Rounding in the file can push t slightly
    // below zero for a near half turn; the test keeps that out of the square root.
    const float t = ((1.0f - v.x * v.x) - v.y * v.y) - v.z * v.z;
    return cQuat(v.x, v.y, v.z, t >= cMath::Epsilon ? -std::sqrt(t) : 0.0f);
}

// The minimum bytes of the line of one entry, so that a count the rest of the file cannot
// hold fails before anything is sized.
constexpr int64_t JointLineBytes = 15; // 8 tokens
constexpr int64_t MeshBlockBytes = 6;  // "mesh", a line break and "}"
// Six tokens of at least one character plus the five separators between them make 11; the other
// token-based line sizes are worked out the same way.
constexpr int64_t VertLineBytes = 11;  // 6 tokens
constexpr int64_t TriLineBytes = 9;    // 5 tokens
constexpr int64_t WeightLineBytes = 13; // 7 tokens
constexpr int64_t HierarchyLineBytes = 7; // 4 tokens
constexpr int64_t FrameBytes = 1;        // a frame may lack its block; one byte each still bounds it
// The last value also has a separator, the line break before the "}", which must start a line of
// its own to be recognised.
constexpr int64_t ValueBytes = 2;        // a number and a separator

// Reads the count of a "numX N" line into *Count and sizes List for it. False for a second
// count of the same list, a negative one, one the rest of the file cannot hold, or no memory.
template <class T>
bool Announce(const cFile &File, const cList<cStr> &Tokens, int64_t EntryBytes, bool *Seen, cList<T> *List,
              int Factor = 1) {
    int n = 0;
    // The product is taken in 64 bits so that a huge count cannot wrap past the test. With 5000
    // bytes left, "numverts 1000" needs 11000 and is refused before memory is requested. For
    // triangles the same bound keeps n * 3 within a third of the bytes left.
    if (*Seen || Tokens.Count() < 2 || !Int(Tokens[1], &n) || n < 0 ||
        int64_t(n) * EntryBytes > int64_t(File.GetSize()) - File.GetPosition()) {
        return false;
    }
    *Seen = true;
    List->Free();
    List->SetCount(n * Factor, T());
    return List->Count() == n * Factor;
}

// Reads a block of one record per line into List, whose size was announced, through its
// "}": Parse fills a record from a line's tokens. False on a line Parse refuses, more lines
// than announced, fewer at the "}", or the end of the data inside the block.
template <class T, class F> bool ReadRecords(const cFile &File, const char *Separators, cList<T> *List, F Parse) {
    // The opening brace has to share the keyword's line, because a line holding just "{" would
    // arrive here as a record with too few tokens. If no count was announced the list is empty,
    // and the block passes only when it is empty too.
    int Read = 0;
    cList<cStr> Tokens;
    while (NextTokens(File, &Tokens, Separators)) {
        if (Tokens[0] == "}") {
            return Read == List->Count();
        }
        // The count is tested first because the second half takes the address of entry Read, which
        // must exist.
        if (Read >= List->Count() || !Parse(Tokens, &(*List)[Read])) {
            return false;
        }
        Read++;
    }
    return false;
}

// Whether every announced entry was given.
bool AllGiven(const cList<unsigned char> &Given) {
    for (unsigned char g : Given) {
        if (g == 0) return false;
    }
    return true;
}

// The conversion into engine coordinates.
const cMat4 &Conversion() {
    // Built on the first call and shared by both decoders, so that a model and its animations land
    // in the same space. The scaling halves lengths: a point 64 units from the origin ends up 32
    // away.
    static const cMat4 C = cMat4::RotationX(-90.0f) * cMat4::Scaling(0.5f);
    return C;
}
const cQuat &ConversionTurn() {
    // Holds the rotation without the scaling, since orientations carry no size.
    static const cQuat q = cMat4::RotationX(-90.0f).ToQuat();
    return q;
}

} // namespace

// Takes a point from the joint's space into model space, which holds only if Pos and Orient are
// themselves in model space already.
cVec3 cCodecMd5_Joint::TransformCoordinate(const cVec3 &P) const { return Pos + cVec3::Rotate(P, Orient); }

// Sorts the largest bias first, so that cutting the list after four entries drops the weakest
// influences.
int cCodecMd5_JointValue::Compare(const cCodecMd5_JointValue *a, const cCodecMd5_JointValue *b) {
    return a->Bias > b->Bias ? -1 : a->Bias < b->Bias ? 1 : 0;
}

// ---- Mesh file ----

bool cCodecMd5_Mesh::Load(const cFile &File) {
    // Starts after the "mesh" line has been consumed and reads through the closing "}". Entries
    // carry their own index and may come in any order after their count; a repeated index
    // overwrites the earlier entry. The Given lists mark which indices arrived, so a gap fails the
    // load even if the number of lines matches. Lines with an unknown key are skipped.
    bool SeenVerts = false, SeenTris = false, SeenWeights = false;
    cList<unsigned char> GivenVerts, GivenTris, GivenWeights;
    cList<cStr> T;
    while (NextTokens(File, &T, JointSeparators)) {
        const cStr &Key = T[0];
        if (Key == "}") {
            if (!AllGiven(GivenVerts) || !AllGiven(GivenTris) || !AllGiven(GivenWeights)) {
                return false;
            }
            // Ranges are checked at the end of the block because vertices may be listed before the
            // weights they refer to, and triangles before the vertices. CalcPoints and Decode
            // index without further tests and depend on this.
            MaxWeights = 0;
            for (const cCodecMd5_Vertex &v : Verts) {
                if (v.FirstWeight < 0 || v.NumWeights < 0 ||
                    int64_t(v.FirstWeight) + v.NumWeights > Weights.Count()) {
                    return false;
                }
                MaxWeights = v.NumWeights > MaxWeights ? v.NumWeights : MaxWeights;
            }
            for (int c : Tris) {
                if (c < 0 || c >= Verts.Count()) return false;
            }
            return true;
        }
        if (Key == "shader") {
            if (T.Count() < 2) return false;
            Shader = T[1];
        } else if (Key == "numverts") {
            // Points runs parallel to Verts, so it is sized in the same step, and a shortfall in
            // either list fails the load.
            if (!Announce(File, T, VertLineBytes, &SeenVerts, &Verts) ||
                (Points.SetCount(Verts.Count(), cVertex::PositionTextured{}), Points.Count() != Verts.Count())) {
                return false;
            }
            GivenVerts.SetCount(Verts.Count(), 0);
        } else if (Key == "vert") {
            int i = 0;
            float u = 0, v = 0;
            cCodecMd5_Vertex x;
            if (T.Count() < 6 || !Int(T[1], &i) || !Float(T[2], &u) || !Float(T[3], &v) ||
                !Int(T[4], &x.FirstWeight) || !Int(T[5], &x.NumWeights) || i < 0 || i >= Verts.Count()) {
                return false;
            }
            // The vertical texture coordinate is flipped: 0.25 in the file is stored as 0.75. The
            // position stays unset until CalcPoints.
            Points[i].TexCoord = cVec2(u, 1.0f - v);
            Verts[i] = x;
            GivenVerts[i] = 1;
        } else if (Key == "numtris") {
            if (!Announce(File, T, TriLineBytes, &SeenTris, &Tris, 3)) return false;
            GivenTris.SetCount(Tris.Count() / 3, 0);
        } else if (Key == "tri") {
            int i = 0, a = 0, b = 0, c = 0;
            // Tris holds three indices per triangle, so the index is scaled before the comparison,
            // in 64 bits to avoid overflow. With 12 entries, i = 3 passes (9 < 12) and i = 4 does
            // not.
            if (T.Count() < 5 || !Int(T[1], &i) || !Int(T[2], &a) || !Int(T[3], &b) || !Int(T[4], &c) || i < 0 ||
                int64_t(i) * 3 >= Tris.Count()) {
                return false;
            }
            // The second and third corners are swapped, which reverses the winding: "tri 0 4 5 6"
            // is stored as 4, 6, 5.
            Tris[3 * i] = a;
            Tris[3 * i + 1] = c;
            Tris[3 * i + 2] = b;
            GivenTris[i] = 1;
        } else if (Key == "numweights") {
            if (!Announce(File, T, WeightLineBytes, &SeenWeights, &Weights)) return false;
            GivenWeights.SetCount(Weights.Count(), 0);
        } else if (Key == "weight") {
            int i = 0;
            cCodecMd5_Weight w;
            // The joint number is taken unchecked here, since the mesh does not know the joint
            // list; cCodecMd5_Model::Load checks it once the whole file is read.
            if (T.Count() < 7 || !Int(T[1], &i) || !Int(T[2], &w.Joint) || !Float(T[3], &w.Bias) ||
                !Vec3(T, 4, &w.Pos) || i < 0 || i >= Weights.Count()) {
                return false;
            }
            Weights[i] = w;
            GivenWeights[i] = 1;
        }
    }
    return false; // the data ended inside the block
}

// Each position is the bias-weighted sum of the weight positions carried by their joints. Two
// weights that land at x = 10 and x = 2 with biases 0.75 and 0.25 give x = 8. Biases are not
// normalised, and a vertex without weights ends at the origin. Joints must be in model space and
// cover the joint numbers in Weights.
void cCodecMd5_Mesh::CalcPoints(const cCodecMd5_Joint *Joints) {
    // Points were sized with Verts and hold the texture coordinates already.
    for (int v = 0; v < Verts.Count() && v < Points.Count(); v++) {
        cVec3 P = cVec3::Zero;
        const cCodecMd5_Vertex &x = Verts[v];
        for (int k = 0; k < x.NumWeights; k++) {
            const cCodecMd5_Weight &w = Weights[x.FirstWeight + k];
            P += Joints[w.Joint].TransformCoordinate(w.Pos) * w.Bias;
        }
        Points[v].Pos = P;
    }
}

bool cCodecMd5_Model::LoadJoints(const cFile &File) {
    return ReadRecords(File, JointSeparators, &Joints, [this](const cList<cStr> &T, cCodecMd5_Joint *j) {
        cVec3 q;
        if (T.Count() < 8 || !Int(T[1], &j->Parent) || !Vec3(T, 2, &j->Pos) || !Vec3(T, 5, &q) || j->Parent < -1 ||
            j->Parent >= Joints.Count()) {
            return false;
        }
        j->Name = T[0];
        j->Orient = QuatW(q);
        // Points into the Joints list itself, so the list must not be resized afterwards. The
        // parent may be listed later than its child, as its address is fixed once the list has
        // been sized.
        j->ParentJoint = j->Parent >= 0 ? &Joints[j->Parent] : nullptr;
        return true;
    });
}

void cCodecMd5_Model::CalcPoints(const cCodecMd5_Joint *JointList) {
    for (cCodecMd5_Mesh &m : Meshes) {
        m.CalcPoints(JointList);
    }
}

// Walks the top-level keywords and hands each block to its own reader, which leaves the file just
// past the "}". Unknown lines are passed over. Meshes fill the announced slots in file order.
bool cCodecMd5_Model::Load(const cFile &File) {
    bool SeenJoints = false, SeenMeshes = false, JointsGiven = false;
    int MeshesRead = 0;
    cList<cStr> T;
    while (NextTokens(File, &T, TopSeparators)) {
        const cStr &Key = T[0];
        if (Key == "numJoints") {
            if (!Announce(File, T, JointLineBytes, &SeenJoints, &Joints)) return false;
            // A joints block accepted before the count can only have been an empty one, so it does
            // not stand in for the block the count announces.
            JointsGiven = false;
        } else if (Key == "joints") {
            if (!LoadJoints(File)) return false;
            JointsGiven = true;
        } else if (Key == "numMeshes") {
            if (!Announce(File, T, MeshBlockBytes, &SeenMeshes, &Meshes)) return false;
        } else if (Key == "mesh") {
            if (MeshesRead >= Meshes.Count() || !Meshes[MeshesRead++].Load(File)) return false;
        }
    }
    // A file cut short lacks its joints block or a mesh it announced.
    if (!JointsGiven || MeshesRead < Meshes.Count()) {
        return false;
    }
    // Done after the whole file because a mesh block may precede the joints. It must come before
    // CalcPoints, which uses these numbers as indices.
    for (const cCodecMd5_Mesh &m : Meshes) {
        for (const cCodecMd5_Weight &w : m.Weights) {
            if (w.Joint < 0 || w.Joint >= Joints.Count()) return false;
        }
    }
    CalcPoints(Joints.ToPtr());
    return true;
}

// The model is emptied first and again on a later failure, so a false return leaves no half-filled
// model behind.
bool cCodecMd5Model::Decode(const cFile &File, cModel *Model) {
    Model->Free();
    cCodecMd5_Model Md5;
    if (!Md5.Load(File)) {
        return false;
    }
    const cMat4 &C = Conversion();
    const cQuat &q = ConversionTurn();
    Model->Joints.SetCount(Md5.Joints.Count(), cModel::Joint());
    Model->Meshes.SetCount(Md5.Meshes.Count(), cModel::Mesh());
    if (Model->Joints.Count() != Md5.Joints.Count() || Model->Meshes.Count() != Md5.Meshes.Count()) {
        Model->Free();
        return false;
    }
    for (int i = 0; i < Md5.Joints.Count(); i++) {
        const cCodecMd5_Joint &j = Md5.Joints[i];
        cModel::Joint &o = Model->Joints[i];
        o.Name = j.Name;
        o.Parent = j.Parent;
        // Joints in a mesh file are already in model space, so the conversion is applied to each
        // directly, without going through its parent. The turn is the second factor of the
        // product, where BuildJoints puts the parent's orientation.
        o.Pos = cVec3::TransformCoordinate(j.Pos, C);
        o.Orient = cQuat::Mul(j.Orient, q);
    }
    cList<cCodecMd5_JointValue> Influences;
    for (int m = 0; m < Md5.Meshes.Count(); m++) {
        const cCodecMd5_Mesh &In = Md5.Meshes[m];
        cModel::Mesh &Out = Model->Meshes[m];
        Out.MaterialName = In.Shader;
        Out.Indices = In.Tris;
        Out.AnimVertices.SetCount(In.Verts.Count(), cVertex::Anim{});
        if (Out.AnimVertices.Count() != In.Verts.Count() || Out.Indices.Count() != In.Tris.Count()) {
            Model->Free();
            return false;
        }
        for (int v = 0; v < In.Verts.Count(); v++) {
            cVertex::Anim &a = Out.AnimVertices[v];
            a.Pos = cVec3::TransformCoordinate(In.Points[v].Pos, C);
            a.TexCoord = In.Points[v].TexCoord;
            const cCodecMd5_Vertex &x = In.Verts[v];
            Influences.Clear();
            for (int k = 0; k < x.NumWeights; k++) {
                const cCodecMd5_Weight &w = In.Weights[x.FirstWeight + k];
                Influences.Add(cCodecMd5_JointValue{w.Joint, w.Bias});
            }
            Influences.Sort(cCodecMd5_JointValue::Compare);
            a.Indices = cVec4(0, 0, 0, 0);
            a.Weights = cVec4(0, 0, 0, 0);
            // A vertex has four influence slots; those not filled keep index 0 and weight 0.
            for (int k = 0; k < 4 && k < Influences.Count(); k++) {
                a.Indices[k] = float(Influences[k].Joint);
                a.Weights[k] = Influences[k].Bias;
            }
            if (Influences.Count() > 4) {
                // When influences were dropped, the strongest one takes up the difference so that
                // the four sum to 1. Biases 0.4, 0.3, 0.15, 0.1 and 0.05 lose the last, and the
                // first becomes 1 - 0.3 - 0.15 - 0.1 = 0.45. With four or fewer the file's biases
                // are kept as they are.
                a.Weights[0] = ((1.0f - a.Weights[1]) - a.Weights[2]) - a.Weights[3];
            }
        }
    }
    Model->IsStatic = false;
    // These run last, when positions, texture coordinates and indices of all meshes are in place.
    Model->CalcNormals();
    Model->CalcTangents();
    Model->UpdateBounds();
    return true;
}

// ---- Animation file ----

bool cCodecMd5_Anim::LoadHierarchy(const cFile &File) {
    // Parent, Flags and StartIndex are stored as read; Load checks them after the whole file, when
    // the joint and component counts are both settled.
    return ReadRecords(File, JointSeparators, &Hierarchy, [](const cList<cStr> &T, cCodecMd5_HierarchyItem *h) {
        if (T.Count() < 4 || !Int(T[1], &h->Parent) || !Int(T[2], &h->Flags) || !Int(T[3], &h->StartIndex)) {
            return false;
        }
        h->Name = T[0];
        return true;
    });
}

bool cCodecMd5_Anim::LoadBaseFrame(const cFile &File) {
    // The lines hold no joint name or index, so the n-th line belongs to the n-th joint of the
    // hierarchy.
    return ReadRecords(File, BaseFrameSeparators, &BaseFrame, [](const cList<cStr> &T, cCodecMd5_BaseFrameJoint *b) {
        cVec3 q;
        if (T.Count() < 6 || !Vec3(T, 0, &b->Pos) || !Vec3(T, 3, &q)) {
            return false;
        }
        b->Orient = QuatW(q);
        return true;
    });
}

// Reads the values of one frame, which may be spread over any number of lines as long as their
// total matches the component count. That count must therefore have been read before the frame
// blocks. A repeated frame number replaces the earlier values.
bool cCodecMd5_Anim::LoadFrame(const cFile &File, int Frame) {
    if (Frame < 0 || Frame >= Frames.Count() || NumAnimatedComponents < 0 ||
        int64_t(NumAnimatedComponents) * ValueBytes > int64_t(File.GetSize()) - File.GetPosition()) {
        return false;
    }
    cList<float> &Values = Frames[Frame];
    Values.Free();
    Values.SetCount(NumAnimatedComponents, 0.0f);
    if (Values.Count() != NumAnimatedComponents) {
        return false;
    }
    int Read = 0;
    cList<cStr> T;
    while (NextTokens(File, &T, FrameSeparators)) {
        if (T[0] == "}") {
            return Read == NumAnimatedComponents;
        }
        for (const cStr &Token : T) {
            if (Read >= NumAnimatedComponents || !Float(Token, &Values[Read])) {
                return false;
            }
            Read++;
        }
    }
    return false;
}

bool cCodecMd5_Anim::Load(const cFile &File) {
    bool SeenFrames = false, SeenJoints = false, SeenRate = false, SeenComponents = false;
    bool HierarchyGiven = false, BaseFrameGiven = false;
    cList<cStr> T;
    while (NextTokens(File, &T, TopSeparators)) {
        const cStr &Key = T[0];
        if (Key == "numFrames") {
            if (!Announce(File, T, FrameBytes, &SeenFrames, &Frames)) return false;
        } else if (Key == "numJoints") {
            if (!Announce(File, T, HierarchyLineBytes, &SeenJoints, &Hierarchy)) return false;
            // The base frame has no count line of its own, so it is sized along with the hierarchy
            // for ReadRecords to check against.
            BaseFrame.Free();
            BaseFrame.SetCount(Hierarchy.Count(), cCodecMd5_BaseFrameJoint());
            if (BaseFrame.Count() != Hierarchy.Count()) return false;
            HierarchyGiven = BaseFrameGiven = false;
        } else if (Key == "frameRate") {
            if (SeenRate || T.Count() < 2 || !Int(T[1], &FrameRate)) return false;
            SeenRate = true;
        } else if (Key == "numAnimatedComponents") {
            if (SeenComponents || T.Count() < 2 || !Int(T[1], &NumAnimatedComponents) || NumAnimatedComponents < 0) {
                return false;
            }
            SeenComponents = true;
        } else if (Key == "hierarchy") {
            if (!LoadHierarchy(File)) return false;
            HierarchyGiven = true;
        } else if (Key == "baseframe") {
            if (!LoadBaseFrame(File)) return false;
            BaseFrameGiven = true;
        } else if (Key == "frame") {
            // Frames are placed by the number on their line, so they may come in any order. A
            // number that does not appear leaves its list empty, and SetFrame then shows the base
            // pose.
            int K = 0;
            if (T.Count() < 2 || !Int(T[1], &K) || !LoadFrame(File, K)) return false;
        }
    }
    const int J = Hierarchy.Count();
    // An animation without a joint count is empty or was cut before it.
    if (!SeenJoints || (J > 0 && (!HierarchyGiven || !BaseFrameGiven))) {
        return false;
    }
    // All parents are checked before the next loop starts, because that loop follows them as
    // indices through the whole hierarchy.
    for (const cCodecMd5_HierarchyItem &h : Hierarchy) {
        if (h.Parent < -1 || h.Parent >= J) return false;
    }
    for (int i = 0; i < J; i++) {
        const cCodecMd5_HierarchyItem &h = Hierarchy[i];
        // A parent chain longer than the joints goes round in a loop.
        int Steps = 0;
        // With 3 joints, a sound chain takes at most 2 steps to reach -1, while a loop runs on
        // until Steps is 4 and is refused.
        for (int p = h.Parent; p >= 0 && Steps <= J; p = Hierarchy[p].Parent) Steps++;
        if (Steps > J) return false;
        int Bits = 0;
        for (int b = 0; b < 6; b++) Bits += (h.Flags >> b) & 1;
        // Each set flag among the low six uses one frame value from StartIndex on. Flags 7 with
        // StartIndex 3 needs values 3, 4 and 5, so at least 6 components. A joint with no flags
        // needs none, and its StartIndex is ignored.
        if (Bits > 0 && (h.StartIndex < 0 || int64_t(h.StartIndex) + Bits > NumAnimatedComponents)) return false;
    }
    // A frame read before the component count changed would be read past its end.
    for (const cList<float> &f : Frames) {
        if (!f.IsEmpty() && f.Count() != NumAnimatedComponents) return false;
    }
    ResetJoints();
    BuildJoints();
    return Joints.Count() == J;
}

// Puts the joints back to the base pose, relative to their parents. Parent pointers are set after
// the list has been sized, because they point into it.
void cCodecMd5_Anim::ResetJoints() {
    Joints.SetCount(Hierarchy.Count(), cCodecMd5_Joint());
    for (int i = 0; i < Joints.Count() && i < BaseFrame.Count(); i++) {
        cCodecMd5_Joint &j = Joints[i];
        j.Name = Hierarchy[i].Name;
        j.Parent = Hierarchy[i].Parent;
        j.ParentJoint = j.Parent >= 0 && j.Parent < Joints.Count() ? &Joints[j.Parent] : nullptr;
        j.Pos = BaseFrame[i].Pos;
        j.Orient = BaseFrame[i].Orient;
    }
}

// Leaves Joints holding the given frame in model space, with the frame number clamped to the
// existing ones. The reset has to come first: BuildJoints overwrites the parent-relative values,
// and running it on its own result would apply the parents twice.
void cCodecMd5_Anim::SetFrame(int Frame) {
    if (Frames.IsEmpty()) {
        return;
    }
    Frame = Frame < 0 ? 0 : Frame >= Frames.Count() ? Frames.Count() - 1 : Frame;
    ResetJoints();
    const cList<float> &Values = Frames[Frame];
    if (!Values.IsEmpty()) {
        for (int i = 0; i < Joints.Count(); i++) {
            cCodecMd5_Joint &j = Joints[i];
            float *Targets[6] = {&j.Pos.x, &j.Pos.y, &j.Pos.z, &j.Orient.x, &j.Orient.y, &j.Orient.z};
            // Values are packed, so k moves on only for a set flag. Flags 5 with StartIndex 10
            // puts value 10 into Pos.x and value 11 into Pos.z; Pos.y and the orientation keep the
            // base pose.
            int k = Hierarchy[i].StartIndex;
            for (int b = 0; b < 6; b++) {
                if ((Hierarchy[i].Flags >> b) & 1) {
                    if (k >= 0 && k < Values.Count()) *Targets[b] = Values[k];
                    k++;
                }
            }
            // A frame supplies at most x, y and z of the orientation, so w is derived again from
            // whichever mix of frame and base values is now in place.
            j.Orient = QuatW(cVec3(j.Orient.x, j.Orient.y, j.Orient.z));
        }
    }
    BuildJoints();
}

void cCodecMd5_Anim::BuildJoints() {
    // Each joint is evaluated after its parent: a chain of not yet evaluated ancestors is
    // gathered and turned into model space from the top down.
    const int J = Joints.Count();
    cList<unsigned char> Done;
    Done.SetCount(J, 0);
    cList<int> Chain;
    for (int i = 0; i < J && Done.Count() == J; i++) {
        Chain.Clear();
        // The walk stops at an ancestor that is already done, so no joint is converted twice. If
        // joint 2 hangs from joint 5, a root, the chain is 2, 5 and is worked off as 5, then 2;
        // when i reaches 5 there is nothing left to gather.
        for (int p = i; p >= 0 && p < J && !Done[p] && Chain.Count() <= J; p = Joints[p].Parent) {
            Chain.Add(p);
        }
        for (int c = Chain.Count() - 1; c >= 0; c--) {
            cCodecMd5_Joint &j = Joints[Chain[c]];
            Done[Chain[c]] = 1;
            // A joint without a parent is already in model space.
            if (j.ParentJoint == nullptr) {
                continue;
            }
            const cCodecMd5_Joint &P = *j.ParentJoint;
            // The parent is in model space by now, so its turn and offset carry the child there
            // too. Pos uses the parent's orientation alone, and the child's own is combined
            // afterwards.
            j.Pos = P.Pos + cVec3::Rotate(j.Pos, P.Orient);
            j.Orient = cQuat::Mul(j.Orient, P.Orient);
        }
    }
}

bool cCodecMd5Anim::Decode(const cFile &File, cAnim *Anim) {
    Anim->Free();
    cCodecMd5_Anim Md5;
    if (!Md5.Load(File)) {
        return false;
    }
    const cMat4 &C = Conversion();
    const cQuat &q = ConversionTurn();
    const int J = Md5.Hierarchy.Count(), N = Md5.Frames.Count();
    Anim->Fps = Md5.FrameRate;
    Anim->Hierarchies.SetCount(J, cAnim::Hierarchy());
    Anim->Frames.SetCount(N, cList<cAnim::FrameJoint>());
    if (Anim->Hierarchies.Count() != J || Anim->Frames.Count() != N) {
        Anim->Free();
        return false;
    }
    for (int i = 0; i < J; i++) {
        Anim->Hierarchies[i].Name = Md5.Hierarchy[i].Name;
        Anim->Hierarchies[i].Parent = Md5.Hierarchy[i].Parent;
    }
    for (int K = 0; K < N; K++) {
        // Rebuilds Md5.Joints for this frame, so the results must be copied out before the next
        // call.
        Md5.SetFrame(K);
        cList<cAnim::FrameJoint> &Frame = Anim->Frames[K];
        Frame.SetCount(J, cAnim::FrameJoint());
        if (Frame.Count() != J) {
            Anim->Free();
            return false;
        }
        for (int i = 0; i < J; i++) {
            // Frames are stored in model space, not relative to the parent, and go through the
            // same conversion as the joints of a decoded model. The halving is already in the
            // positions, so Scale stays at 1.
            Frame[i].Pos = cVec3::TransformCoordinate(Md5.Joints[i].Pos, C);
            Frame[i].Orient = cQuat::Mul(Md5.Joints[i].Orient, q);
            Frame[i].Scale = cVec3(1, 1, 1);
        }
    }
    Anim->UpdateBounds();
    return true;
}

} // namespace comms
