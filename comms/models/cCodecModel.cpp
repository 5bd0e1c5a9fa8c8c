/*
 * Reads and writes a model in a binary layout that ReadModel and WriteModel walk field by field in
 * the same order, so a change to one needs the same change in the other and in the record sizes.
 * Reading checks counts, parents and indices as they arrive and stops at the first bad one.
 * WriteModel checks nothing itself: CheckFits has to accept the model first, and it also works out
 * the file's size.
 */
#include "comms/models/cCodecModel.h"

#include "comms/core/cFile.h"
#include "comms/models/EngineFile.h"
#include "comms/models/cModel.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace comms {

namespace {

using engine_file::Reader;
using engine_file::SizeFor;
using engine_file::Writer;

constexpr uint16_t Tag = 0x6D63; // the bytes 'c', 'm'
// Bytes per vertex: 12 for the position, 8 for texture coordinates and three packed vectors of 6
// make 38; skinning adds 4 joint bytes and 4 weights of 2, giving 50. These must match what
// ReadBase and WriteBase move.
constexpr int StaticRecord = 38, SkinnedRecord = 50;
// The least a record can take, with empty names: 22 bytes for a joint and 12 for a mesh.
constexpr int MinJointRecord = 2 + 2 + 12 + 6, MinMeshRecord = 2 + 2 + 4 + 4;
// Joint and mesh counts are read back as signed 16-bit numbers, a vertex index is unsigned and
// ends at 65535, and a joint index has a single byte.
constexpr int MaxCount16 = 32767, MaxVertices = 65536, MaxJointIndex = 255;

// Base vertex fields in file order: position, texture coordinates, normal, tangent, bitangent.
template <class V> void ReadBase(Reader &r, V *v) {
    v->Pos = r.Vec3();
    // These two reads run in order; placed directly in the cVec2 call they could run in either
    // order and swap the coordinates.
    const float u = r.F32(), w = r.F32();
    v->TexCoord = cVec2(u, w);
    v->Normal = r.Units();
    v->Tangent = r.Units();
    v->BiTangent = r.Units();
}

bool ReadMesh(Reader &r, bool IsStatic, int JointCount, cModel::Mesh *m) {
    if (!r.Name(&m->Name) || !r.Name(&m->MaterialName)) {
        return false;
    }
    const int IndexCount = r.I32();
    if (!SizeFor(r, IndexCount, 2, &m->Indices, 0)) {
        return false;
    }
    for (int &Index : m->Indices) {
        Index = int(r.U16());
    }
    const int VertexCount = r.I32();
    if (IsStatic) {
        if (!SizeFor(r, VertexCount, StaticRecord, &m->StaticVertices, cVertex::Bump{})) {
            return false;
        }
        for (cVertex::Bump &v : m->StaticVertices) {
            ReadBase(r, &v);
        }
    } else {
        if (!SizeFor(r, VertexCount, SkinnedRecord, &m->AnimVertices, cVertex::Anim{})) {
            return false;
        }
        for (cVertex::Anim &v : m->AnimVertices) {
            ReadBase(r, &v);
            for (int k = 0; k < 4; k++) {
                const unsigned Joint = r.U8();
                // Skinned vertices in a model without joints fail here, since even index 0 is
                // outside an empty list.
                if (int(Joint) >= JointCount) {
                    return false;
                }
                v.Indices[k] = float(Joint);
            }
            for (int k = 0; k < 4; k++) {
                v.Weights[k] = r.Unit();
            }
        }
    }
    // The vertex count follows the indices in the file, so they can be checked only now. With 4
    // vertices, index 3 passes and 4 fails.
    for (const int Index : m->Indices) {
        if (Index >= VertexCount) {
            return false;
        }
    }
    return r.Ok();
}

bool ReadModel(Reader &r, cModel *Model) {
    if (r.U16() != Tag || r.U8() != 0) {
        return false;
    }
    const int JointCount = r.I16();
    if (!SizeFor(r, JointCount, MinJointRecord, &Model->Joints, cModel::Joint())) {
        return false;
    }
    for (cModel::Joint &j : Model->Joints) {
        if (!r.Name(&j.Name)) {
            return false;
        }
        j.Parent = r.I16();
        if (j.Parent < -1 || j.Parent >= JointCount) {
            return false;
        }
        j.Pos = r.Vec3();
        j.Orient = r.UnitQuat();
    }
    const int MeshCount = r.I16();
    if (!SizeFor(r, MeshCount, MinMeshRecord, &Model->Meshes, cModel::Mesh())) {
        return false;
    }
    const unsigned Static = r.U8();
    if (Static > 1) {
        return false;
    }
    Model->IsStatic = Static == 1;
    for (cModel::Mesh &m : Model->Meshes) {
        if (!ReadMesh(r, Model->IsStatic, JointCount, &m)) {
            return false;
        }
    }
    Model->Bounds.Min = r.Vec3();
    Model->Bounds.Max = r.Vec3();
    return r.Ok();
}

template <class V> void WriteBase(Writer &w, const V &v) {
    w.Vec3(v.Pos);
    w.F32(v.TexCoord.x);
    w.F32(v.TexCoord.y);
    w.Units(v.Normal);
    w.Units(v.Tangent);
    w.Units(v.BiTangent);
}

// Why the file cannot hold the model, or null when it can; Size gets the file's size.
const char *CheckFits(const cModel &Model, int64_t *Size) {
    const int J = Model.Joints.Count();
    if (J > MaxCount16 || Model.Meshes.Count() > MaxCount16) {
        return "more than 32767 joints or meshes";
    }
    // The fixed parts: 3 bytes of tag and version, two counts of 2, the static byte and 24 for the
    // bounds, so an empty model takes 32.
    int64_t n = 3 + 2 + 2 + 1 + 24;
    for (const cModel::Joint &j : Model.Joints) {
        if (j.Name.Length() > MaxCount16) {
            return "a joint name longer than 32767 bytes";
        }
        if (j.Parent < -1 || j.Parent >= J) {
            return "a joint parent outside the joints";
        }
        n += MinJointRecord + j.Name.Length();
    }
    for (const cModel::Mesh &m : Model.Meshes) {
        if (m.Name.Length() > MaxCount16 || m.MaterialName.Length() > MaxCount16) {
            return "a mesh or material name longer than 32767 bytes";
        }
        // Only the list that IsStatic selects is measured, the same choice WriteModel makes.
        const int V = Model.IsStatic ? m.StaticVertices.Count() : m.AnimVertices.Count();
        if (V > MaxVertices) {
            return "a mesh of more than 65536 vertices";
        }
        for (const int Index : m.Indices) {
            if (Index < 0 || Index >= V) {
                return "an index outside its mesh's vertices";
            }
        }
        if (!Model.IsStatic) {
            for (const cVertex::Anim &v : m.AnimVertices) {
                for (int k = 0; k < 4; k++) {
                    // Truncates as the cast to unsigned in WriteModel does, so 2.9 is tested and
                    // stored as 2. The negated test also rejects NaN, which fails every one of
                    // these comparisons.
                    const float Joint = std::trunc(v.Indices[k]);
                    if (!(Joint >= 0.0f && Joint < float(J) && Joint <= float(MaxJointIndex))) {
                        return "a joint index outside the joints or above 255";
                    }
                }
            }
        }
        // Summed in 64 bits so that large lists cannot wrap before the limit test. A static mesh
        // with empty names, 3 indices and 3 vertices adds 12 + 6 + 114 = 132.
        n += MinMeshRecord + m.Name.Length() + m.MaterialName.Length() + 2 * int64_t(m.Indices.Count()) +
             int64_t(V) * (Model.IsStatic ? StaticRecord : SkinnedRecord);
    }
    if (n > INT32_MAX) {
        return "more than 2 GB of data";
    }
    *Size = n;
    return nullptr;
}

void WriteModel(Writer &w, const cModel &Model) {
    w.U16(Tag);
    w.U8(0);
    w.U16(unsigned(Model.Joints.Count()));
    for (const cModel::Joint &j : Model.Joints) {
        w.Name(j.Name);
        // A root's -1 becomes 0xFFFF, which the signed 16-bit read in ReadModel turns back into
        // -1.
        w.U16(unsigned(j.Parent) & 0xFFFF);
        w.Vec3(j.Pos);
        w.Units(Writer::QuatXYZ(j.Orient));
    }
    w.U16(unsigned(Model.Meshes.Count()));
    w.U8(Model.IsStatic ? 1 : 0);
    for (const cModel::Mesh &m : Model.Meshes) {
        w.Name(m.Name);
        w.Name(m.MaterialName);
        w.I32(m.Indices.Count());
        for (const int Index : m.Indices) {
            w.U16(unsigned(Index));
        }
        if (Model.IsStatic) {
            w.I32(m.StaticVertices.Count());
            for (const cVertex::Bump &v : m.StaticVertices) {
                WriteBase(w, v);
            }
        } else {
            w.I32(m.AnimVertices.Count());
            for (const cVertex::Anim &v : m.AnimVertices) {
                WriteBase(w, v);
                for (int k = 0; k < 4; k++) {
                    w.U8(unsigned(v.Indices[k]));
                }
                for (int k = 0; k < 4; k++) {
                    w.Unit(v.Weights[k]);
                }
            }
        }
    }
    w.Vec3(Model.Bounds.Min);
    w.Vec3(Model.Bounds.Max);
}

} // namespace

bool cCodecModel::Decode(const cFile &File, cModel *Model) { return engine_file::DecodeFile(File, Model, ReadModel); }

bool cCodecModel::Encode(const cModel &Model, cFile *File) {
    return engine_file::EncodeFile(Model, File, CheckFits, "A model file cannot hold this model", WriteModel);
}

} // namespace comms
