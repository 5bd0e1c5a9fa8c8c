/*
 * Turns OBJ text into static meshes and a model back into OBJ text. Reading goes line by line:
 * cCodecObj_Decode acts on the first token, and cCodecObj_AddFace resolves each corner against the
 * lists gathered so far, so a face can refer only to data above it. The raw mesh is then completed
 * and split by material. Writing joins the vertices of all meshes into one list and shifts each
 * mesh's indices by where its vertices start.
 */
#include "comms/models/cCodecObj.h"

#include "comms/core/cFile.h"
#include "comms/models/cModel.h"
#include "comms/models/cRawMesh.h"
#include "comms/platform/cLog.h"
#include "comms/render/cVertex.h"

#include <cstring>

namespace comms {

int cCodecObj_LoadLine(const cFile &File, cCodecObj_Line *Line) {
    if (!File.ReadString(&Line->s_Buffer, "\r\n")) {
        return -1;
    }
    // The comment is cut from a copy, because s_Buffer must keep the whole line for warnings.
    cStr Text(Line->s_Buffer);
    const int Hash = Text.IndexOf("#");
    if (Hash >= 0) {
        Text.Remove(Hash, Text.Length() - Hash);
    }
    cStr::Split(Text.ToCharPtr(), &Line->s_Tokens, " \t");
    return Line->s_Tokens.IsEmpty() ? 0 : 1;
}

// Each number ends at the next slash. For "5//2" the texture part begins at a slash and so gives
// 0, the second slash is found right there, and the normal becomes 2.
void cCodecObj_GetIndices(const cStr &Token, int *Position, int *TexCoord, int *Normal) {
    *Position = *TexCoord = *Normal = 0;
    const char *s = Token.ToCharPtr();
    const char *First = std::strchr(s, '/');
    cStr::ToInt(s, Position);
    if (First == nullptr) {
        return;
    }
    cStr::ToInt(First + 1, TexCoord);
    const char *Second = std::strchr(First + 1, '/');
    if (Second != nullptr) {
        cStr::ToInt(Second + 1, Normal);
    }
}

namespace {

// A number of the file (1-based, or negative counting back from the end) as an index into
// a list of Count entries; false when it lies outside. Zero stands for index 0 unchecked.
bool Resolve(int Number, int Count, int *Index) {
    // With 8 entries, 3 gives index 2 and 9 is refused; -1 gives 7, and -9 gives -1, which is
    // refused.
    if (Number > 0) {
        *Index = Number - 1;
        return Number <= Count;
    }
    if (Number < 0) {
        *Index = Number + Count;
        return *Index >= 0;
    }
    *Index = 0;
    return true;
}

} // namespace

bool cCodecObj_AddFace(const cCodecObj_Line &Line, int Material, cRawMesh *Mesh) {
    const int Corners = Line.s_Tokens.Count() - 1;
    const int Start = Mesh->Polys.Count();
    // A face is a header entry with its corner count and material, then one entry per corner with
    // its position, texture and normal index, so a triangle takes four entries.
    Mesh->Polys.Add(cVec<int, 3>{Corners, Material, 0});
    for (int k = 1; k <= Corners; k++) {
        int p = 0, t = 0, n = 0;
        cCodecObj_GetIndices(Line.s_Tokens[k], &p, &t, &n);
        cVec<int, 3> Corner{0, 0, 0};
        const char *Problem = nullptr;
        // Resolve accepts zero, as a missing texture or normal number needs, so a zero position
        // has to be caught first.
        if (p == 0) {
            Problem = "cCodecObj: Zero indices not allowed: \"%s\".";
        } else if (!Resolve(p, Mesh->Positions.Count(), &Corner[0]) ||
                   !Resolve(t, Mesh->TexCoords.Count(), &Corner[1]) ||
                   !Resolve(n, Mesh->Normals.Count(), &Corner[2])) {
            Problem = "cCodecObj: Index out of range: \"%s\".";
        }
        if (Problem != nullptr) {
            cLog::Warning(Problem, Line.s_Buffer.ToCharPtr());
            // Takes back the header and the corners already added, so that Polys does not end in a
            // partial face.
            Mesh->Polys.SetCountUnfilled(Start);
            return false;
        }
        Mesh->Polys.Add(Corner);
    }
    return true;
}

bool cCodecObj_Decode(const cFile &File, cRawMesh *Mesh) {
    Mesh->Clear();
    // Faces before the first "usemtl" use material 0, so that entry must exist from the start.
    Mesh->Materials.Add(cStr("default"));
    int Material = 0;
    cStr Library; // "mtllib" is remembered and not used
    cCodecObj_Line Line;
    for (;;) {
        const int Got = cCodecObj_LoadLine(File, &Line);
        if (Got < 0) {
            return true;
        }
        if (Got == 0) {
            continue;
        }
        const cList<cStr> &T = Line.s_Tokens;
        const cStr &Key = T[0];
        const auto TooFew = [&](const char *Message) {
            cLog::Warning(Message, Line.s_Buffer.ToCharPtr());
            return false;
        };
        if (Key == "v" || Key == "vn") {
            // The keyword counts as a token: "v 1 2" has three and fails, while a fourth number
            // after "v" is ignored.
            if (T.Count() <= 3) {
                return TooFew(Key == "v" ? "cCodecObj: Too few position coordinates: \"%s\"."
                                         : "cCodecObj: Too few normal coordinates: \"%s\".");
            }
            cVec3 v;
            cStr::ToFloat(T[1].ToCharPtr(), &v.x);
            cStr::ToFloat(T[2].ToCharPtr(), &v.y);
            cStr::ToFloat(T[3].ToCharPtr(), &v.z);
            (Key == "v" ? Mesh->Positions : Mesh->Normals).Add(v);
        } else if (Key == "vt") {
            if (T.Count() <= 2) {
                return TooFew("cCodecObj: Too few texture coordinates: \"%s\".");
            }
            cVec2 v;
            cStr::ToFloat(T[1].ToCharPtr(), &v.x);
            cStr::ToFloat(T[2].ToCharPtr(), &v.y);
            Mesh->TexCoords.Add(v);
        } else if (Key == "f") {
            if (T.Count() <= 3) {
                return TooFew("cCodecObj: Too few face indices: \"%s\".");
            }
            if (!cCodecObj_AddFace(Line, Material, Mesh)) {
                return false;
            }
        } else if (Key == "usemtl") {
            if (T.Count() <= 1) {
                continue;
            }
            cStr Name(T[1]);
            // Keeps what follows the last colon: "a:b:wood" becomes "wood".
            const int Colon = Name.LastIndexOf(":");
            if (Colon >= 0) {
                Name.Remove(0, Colon + 1);
            }
            // Until a face exists nothing refers to the list, so the new name replaces its content
            // and no unused "default" is left. Later names are looked up first, so returning to a
            // material reuses its index.
            if (Mesh->Polys.IsEmpty()) {
                Mesh->Materials.Clear();
                Mesh->Materials.Add(Name);
                Material = 0;
            } else {
                Material = Mesh->Materials.IndexOf(Name);
                if (Material < 0) {
                    Material = Mesh->Materials.Add(Name);
                }
            }
        } else if (Key == "mtllib") {
            Library = T.Count() > 1 ? T[1] : cStr();
        }
    }
}

bool cCodecObj::Decode(const cFile &File, cModel *Model) {
    Model->Free();
    cRawMesh Raw;
    if (!cCodecObj_Decode(File, &Raw)) {
        return false;
    }
    // Normals and tangents must be in the raw mesh before Split, which builds the finished
    // vertices from it.
    if (Raw.Normals.IsEmpty()) {
        Raw.CalcNormals(false);
    }
    Raw.CalcTangents();
    cList<cRawSplit<cVertex::Bump>> Splits;
    Raw.Split(&Splits);
    Model->Meshes.SetCount(Splits.Count(), cModel::Mesh());
    // A list that did not reach its size is caught here, before the loop below indexes it.
    if (Model->Meshes.Count() != Splits.Count()) {
        Model->Free();
        return false;
    }
    for (int i = 0; i < Splits.Count(); i++) {
        cModel::Mesh &m = Model->Meshes[i];
        m.MaterialName = Splits[i].Name;
        m.StaticVertices = Splits[i].Vertices;
        m.Indices = Splits[i].Indices;
    }
    Model->IsStatic = true;
    Model->UpdateBounds();
    return true;
}

namespace {

// The fields written as OBJ, copied from static and skinned vertices alike so that one set of
// loops serves both.
struct Gathered {
    cVec3 Pos, Normal;
    cVec2 TexCoord;
};

template <class V> void Gather(const cList<V> &Vertices, cList<Gathered> *Out) {
    for (const V &v : Vertices) {
        Out->Add(Gathered{v.Pos, v.Normal, v.TexCoord});
    }
}

} // namespace

bool cCodecObj::Encode(const cModel &Model, cFile *File) {
    cList<Gathered> All;
    cList<int> Starts;
    for (const cModel::Mesh &m : Model.Meshes) {
        Starts.Add(All.Count());
        // Decided by which list holds vertices, not by IsStatic.
        if (!m.StaticVertices.IsEmpty()) {
            Gather(m.StaticVertices, &All);
        } else {
            Gather(m.AnimVertices, &All);
        }
    }
    cStr Text("# Wavefront Obj file\r\n");
    Text.AppendFormat("# %d vertices\r\n", All.Count());
    Text.Append("# Position\r\n");
    for (const Gathered &g : All) {
        Text.AppendFormat("v %f %f %f\r\n", g.Pos.x, g.Pos.y, g.Pos.z);
    }
    Text.Append("# TexCoord\r\n");
    for (const Gathered &g : All) {
        Text.AppendFormat("vt %f %f\r\n", g.TexCoord.x, g.TexCoord.y);
    }
    Text.Append("# Normal\r\n");
    for (const Gathered &g : All) {
        Text.AppendFormat("vn %f %f %f\r\n", g.Normal.x, g.Normal.y, g.Normal.z);
    }
    Text.AppendFormat("\r\n# %d tris\r\n", Model.GetTriangleCount());
    for (int i = 0; i < Model.Meshes.Count(); i++) {
        const cModel::Mesh &m = Model.Meshes[i];
        cStr Group(m.MaterialName);
        Group.ReplaceAny(" /", '_');
        Text.AppendFormat("g %s\r\n", Group.ToCharPtr());
        for (int k = 0; k + 2 < m.Indices.Count(); k += 3) {
            // OBJ numbers start at 1 and run on through all meshes: if the first mesh has 4
            // vertices, index 2 of the second becomes 2 + 4 + 1 = 7. One number serves all three
            // lists because each was written from All in the same order.
            const int a = m.Indices[k] + Starts[i] + 1, b = m.Indices[k + 1] + Starts[i] + 1,
                      c = m.Indices[k + 2] + Starts[i] + 1;
            Text.AppendFormat("f %d/%d/%d %d/%d/%d %d/%d/%d\r\n", a, a, a, b, b, b, c, c, c);
        }
    }
    File->WriteString(Text.ToCharPtr());
    return true;
}

} // namespace comms
