// Builds FBX files for tests and benchmarks: a record tree written as binary (32- or 64-bit
// offsets, arrays plain or zlib-compressed) or as ASCII text, and a small scene maker that
// fills Objects and Connections the way 7.x files lay them out.
#pragma once

#include "platform/fbx/FbxDocument.h"

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace pelmtest::fbx {

using fbxsdk_2006_11_1::FbxRecord;
using fbxsdk_2006_11_1::FbxValue;

// The maker functions set Type to the letter that the binary form writes in front of a value, and
// fill the one field that belongs to it. The writers choose the field by that letter, so the two
// must agree.
inline FbxValue S(const std::string &Text) {
    FbxValue v;
    v.Type = 'S';
    v.Text = Text;
    return v;
}
// Shares the Int field with L; only the type letter makes the binary writer store four bytes
// instead of eight.
inline FbxValue I(int32_t k) {
    FbxValue v;
    v.Type = 'I';
    v.Int = k;
    return v;
}
inline FbxValue L(int64_t k) {
    FbxValue v;
    v.Type = 'L';
    v.Int = k;
    return v;
}
inline FbxValue D(double d) {
    FbxValue v;
    v.Type = 'D';
    v.Double = d;
    return v;
}
inline FbxValue Doubles(const std::vector<double> &d) {
    FbxValue v;
    v.Type = 'd';
    v.Doubles = d;
    return v;
}
// Takes 64-bit numbers like the lists in MeshData but stores 32-bit ones, so each must fit in 32
// bits.
inline FbxValue Ints(const std::vector<int64_t> &k) {
    FbxValue v;
    v.Type = 'i';
    v.Ints32.assign(k.begin(), k.end());
    return v;
}
inline FbxRecord Rec(const std::string &Name, std::vector<FbxValue> Values = {}, std::vector<FbxRecord> Children = {}) {
    FbxRecord r;
    r.Name = Name;
    r.Values = std::move(Values);
    r.Children = std::move(Children);
    return r;
}

// Writes a record tree in one pass into Out. Sizes and end offsets stand before the data they
// describe, so they are first written as 0 and filled in once the data is there. Numbers are
// copied in the byte order of the host, so the little-endian files of the format need a
// little-endian host.
class BinaryWriter {
public:
    BinaryWriter(int Version, bool Compress) : Version(Version), Compress(Compress) {}

    // The header takes 20 + 3 + 4 = 27 bytes, so the first record starts at offset 27. Only the
    // children of Root are written; its own name and values are not. Out is assigned afresh, so a
    // writer can be used again.
    std::string Write(const FbxRecord &Root) {
        Out.assign("Kaydara FBX Binary  ", 20);
        Out.push_back('\0');
        Out.push_back('\x1a');
        Out.push_back('\0');
        Put<uint32_t>(uint32_t(Version));
        for (const FbxRecord &r : Root.Children) Record(r);
        // Ends the list of top-level records, as the one in Record ends a list of children.
        EmptyRecord();
        Out.append(16, '\0'); // footer: not read
        return Out;
    }

private:
    template <class T> void Put(T v) { Out.append(reinterpret_cast<const char *>(&v), sizeof v); }
    // Offsets, value counts and value lengths are 64-bit from version 7500 on and 32-bit before.
    void Offset(uint64_t v) {
        if (Version >= 7500) Put<uint64_t>(v);
        else Put<uint32_t>(uint32_t(v));
    }
    // Overwrites a field that Offset reserved, so both must choose the width by the same version
    // test; otherwise the bytes after the field would be damaged.
    void SetOffset(size_t At, uint64_t v) {
        if (Version >= 7500) std::memcpy(&Out[At], &v, 8);
        else {
            const uint32_t w = uint32_t(v);
            std::memcpy(&Out[At], &w, 4);
        }
    }
    // Three zero offsets and a zero name length: 3*8 + 1 = 25 bytes or 3*4 + 1 = 13.
    void EmptyRecord() { Out.append(Version >= 7500 ? 25 : 13, '\0'); }

    // Layout: end offset, number of values, bytes of values, name length, name, values, children.
    // Example for version 7400: a record "Objects" without values or children that starts at 27
    // takes 12 + 1 + 7 bytes, so its end offset is 47. Positions are kept as indexes because Out
    // may move in memory while it grows.
    void Record(const FbxRecord &r) {
        const size_t Start = Out.size();
        Offset(0);
        Offset(r.Values.size());
        const size_t LengthAt = Out.size();
        Offset(0);
        // The length is a single byte, so a name can have at most 255 characters.
        Out.push_back(char(r.Name.size()));
        Out += r.Name;
        const size_t ValuesStart = Out.size();
        for (const FbxValue &v : r.Values) Value(v);
        // Counts the values only, so this must come before the children are appended.
        SetOffset(LengthAt, Out.size() - ValuesStart);
        // The empty record is written only after children; a record without any ends right after
        // its values.
        if (!r.Children.empty()) {
            for (const FbxRecord &c : r.Children) Record(c);
            EmptyRecord();
        }
        // Counted from the start of the file, and past the children and their empty record, so a
        // reader can skip the whole record with it.
        SetOffset(Start, Out.size());
    }

    void Value(const FbxValue &v) {
        Out.push_back(v.Type);
        switch (v.Type) {
        case 'I': Put<int32_t>(int32_t(v.Int)); break;
        case 'L': Put<int64_t>(v.Int); break;
        case 'D': Put<double>(v.Double); break;
        case 'S':
        case 'R':
            Put<uint32_t>(uint32_t(v.Text.size()));
            Out += v.Text;
            break;
        case 'd': Array(v.Doubles.data(), v.Doubles.size(), 8); break;
        case 'l': Array(v.Ints.data(), v.Ints.size(), 8); break;
        case 'i': Array(v.Ints32.data(), v.Ints32.size(), 4); break;
        default: break;
        }
    }

    // Writes the item count, the encoding (0 plain, 1 zlib), the number of stored bytes and then
    // the data. Two doubles stored plain give 2, 0, 16 and 16 bytes of data. An empty array is
    // written plain even when compression is on.
    void Array(const void *Data, size_t Count, size_t Size) {
        const size_t Bytes = Count * Size;
        Put<uint32_t>(uint32_t(Count));
        if (Compress && Bytes > 0) {
            // compressBound gives the worst case for the buffer; compress then sets Packed to the
            // size really used, and the string is cut to it before its length is written.
            uLongf Packed = compressBound(uLong(Bytes));
            std::string z(Packed, '\0');
            compress(reinterpret_cast<Bytef *>(&z[0]), &Packed, static_cast<const Bytef *>(Data), uLong(Bytes));
            z.resize(Packed);
            Put<uint32_t>(1);
            Put<uint32_t>(uint32_t(z.size()));
            Out += z;
        } else {
            Put<uint32_t>(0);
            Put<uint32_t>(uint32_t(Bytes));
            Out.append(static_cast<const char *>(Data), Bytes);
        }
    }

    int Version;
    bool Compress;
    std::string Out;
};

inline std::string WriteBinary(const FbxRecord &Root, int Version = 7400, bool Compress = true) {
    return BinaryWriter(Version, Compress).Write(Root);
}

// Writes one record and its children as text, indented by Depth tabs. An array becomes a block of
// its own: three doubles at depth 0 give "Vertices: *3 {", then a line with a tab and "a: 0,1,2",
// then "}". Strings are put in quotes without escaping, so they must not contain a quote.
inline void WriteAsciiRecord(const FbxRecord &r, int Depth, std::string &Out) {
    char Number[64];
    Out.append(size_t(Depth), '\t');
    Out += r.Name + ": ";
    for (size_t i = 0; i < r.Values.size(); i++) {
        const FbxValue &v = r.Values[i];
        if (i > 0) Out += ", ";
        if (v.Type == 'S') {
            Out += '"' + v.Text + '"';
        } else if (v.Type == 'D') {
            // 17 significant digits are enough for a double to read back as exactly the same
            // value.
            std::snprintf(Number, sizeof Number, "%.17g", v.Double);
            Out += Number;
        } else if (v.Type == 'd' || v.Type == 'i' || v.Type == 'l') {
            // The count comes from the list that belongs to the type; the loop below reads from
            // that same list.
            const size_t n = v.Type == 'd' ? v.Doubles.size() : v.Type == 'i' ? v.Ints32.size() : v.Ints.size();
            Out += "*" + std::to_string(n) + " {\n";
            Out.append(size_t(Depth + 1), '\t');
            Out += "a: ";
            for (size_t k = 0; k < n; k++) {
                if (k > 0) Out += ',';
                if (v.Type == 'd') std::snprintf(Number, sizeof Number, "%.17g", v.Doubles[k]);
                else std::snprintf(Number, sizeof Number, "%lld", (long long)(v.Type == 'i' ? v.Ints32[k] : v.Ints[k]));
                Out += Number;
            }
            Out += '\n';
            Out.append(size_t(Depth), '\t');
            Out += '}';
        } else {
            Out += std::to_string(v.Int);
        }
    }
    if (!r.Children.empty()) {
        Out += " {\n";
        for (const FbxRecord &c : r.Children) WriteAsciiRecord(c, Depth + 1, Out);
        Out.append(size_t(Depth), '\t');
        Out += '}';
    }
    Out += '\n';
}

// As in the binary form, Root is only a holder and its children become the top-level records.
inline std::string WriteAscii(const FbxRecord &Root) {
    std::string Out = "; FBX 7.4.0 project file\n";
    for (const FbxRecord &r : Root.Children) WriteAsciiRecord(r, 0, Out);
    return Out;
}

// Elements of a mesh: each list empty leaves its element out.
struct MeshData {
    std::vector<double> Vertices;
    // A triangle over vertices 0, 1 and 2 is 0, 1, -3. The added 1 lets vertex 0 mark an end too,
    // as -1.
    std::vector<int64_t> Polygons; // last corner of each polygon as -(index + 1)
    std::vector<double> Normals;
    std::string NormalMapping = "ByPolygonVertex";
    std::vector<double> UVs;
    std::vector<int64_t> UVIndex; // empty: UVs are direct
    std::string UVMapping = "ByPolygonVertex";
    std::vector<int64_t> Materials;
    std::string MaterialMapping = "ByPolygon";
    std::string MaterialLayerName;
};

// Objects and connections of a scene; names carry their class as binary ("Name\0\1Class") or
// ASCII ("Class::Name") files do.
class SceneMaker {
public:
    explicit SceneMaker(bool Binary) : Binary(Binary) {}

    // Adds a model and links it under Parent. The returned id is what Mesh, Material and further
    // models take to refer to it.
    int64_t Model(const std::string &Name, const std::string &Kind, int64_t Parent, std::vector<FbxRecord> Props = {}) {
        const int64_t Id = NextId++;
        Objects.Children.push_back(
            Rec("Model", {L(Id), S(Named(Name, "Model")), S(Kind)}, {Rec("Properties70", {}, std::move(Props))}));
        Connect("OO", Id, Parent);
        return Id;
    }
    // Adds a geometry and links it to its model. The optional elements are added to the geometry
    // one by one, and each is also entered in Layer, which ties them together by type and index.
    int64_t Mesh(int64_t Model, const MeshData &m) {
        const int64_t Id = NextId++;
        FbxRecord g = Rec("Geometry", {L(Id), S(Named("", "Geometry")), S("Mesh")});
        // Vertices and polygon indices are written even when their lists are empty; only the
        // elements below are optional.
        g.Children.push_back(Rec("Vertices", {Doubles(m.Vertices)}));
        g.Children.push_back(Rec("PolygonVertexIndex", {Ints(m.Polygons)}));
        FbxRecord Layer = Rec("Layer", {I(0)});
        auto Element = [&](const char *Type) {
            Layer.Children.push_back(Rec("LayerElement", {}, {Rec("Type", {S(Type)}), Rec("TypedIndex", {I(0)})}));
        };
        if (!m.Normals.empty()) {
            g.Children.push_back(Rec("LayerElementNormal", {I(0)},
                                     {Rec("MappingInformationType", {S(m.NormalMapping)}),
                                      Rec("ReferenceInformationType", {S("Direct")}), Rec("Normals", {Doubles(m.Normals)})}));
            Element("LayerElementNormal");
        }
        if (!m.UVs.empty()) {
            // An index list switches the reference type: without it the UVs are taken in order,
            // with it UVIndex selects them.
            FbxRecord e = Rec("LayerElementUV", {I(0)},
                              {Rec("MappingInformationType", {S(m.UVMapping)}),
                               Rec("ReferenceInformationType", {S(m.UVIndex.empty() ? "Direct" : "IndexToDirect")}),
                               Rec("UV", {Doubles(m.UVs)})});
            if (!m.UVIndex.empty()) e.Children.push_back(Rec("UVIndex", {Ints(m.UVIndex)}));
            g.Children.push_back(e);
            Element("LayerElementUV");
        }
        if (!m.Materials.empty()) {
            g.Children.push_back(Rec("LayerElementMaterial", {I(0)},
                                     {Rec("Name", {S(m.MaterialLayerName)}),
                                      Rec("MappingInformationType", {S(m.MaterialMapping)}),
                                      Rec("ReferenceInformationType", {S("IndexToDirect")}),
                                      Rec("Materials", {Ints(m.Materials)})}));
            Element("LayerElementMaterial");
        }
        // Added last because push_back stores a copy; entries made in Layer afterwards would not
        // reach the geometry.
        g.Children.push_back(Layer);
        Objects.Children.push_back(g);
        Connect("OO", Id, Model);
        return Id;
    }
    // The link is appended at once, so the materials of a model stand in Connections in the order
    // of these calls and those to Use.
    int64_t Material(const std::string &Name, int64_t Model) {
        const int64_t Id = NextId++;
        Objects.Children.push_back(Rec("Material", {L(Id), S(Named(Name, "Material")), S("")}));
        Connect("OO", Id, Model);
        return Id;
    }
    // A material already made, connected to one more model.
    void Use(int64_t Material, int64_t Model) { Connect("OO", Material, Model); }
    // A texture is linked to a named property of the material and not to the material as a whole.
    // That takes the kind "OP" and a fourth value, which Connect does not write.
    int64_t Texture(const std::string &File, int64_t Material, const std::string &Property) {
        const int64_t Id = NextId++;
        Objects.Children.push_back(
            Rec("Texture", {L(Id), S(Named(File, "Texture")), S("")}, {Rec("FileName", {S(File)})}));
        Connections.Children.push_back(Rec("C", {S("OP"), L(Id), L(Material), S(Property)}));
        return Id;
    }
    // The child id comes before the parent id. Neither is checked, so a test can also make links
    // to objects that do not exist.
    void Connect(const char *Kind, int64_t Child, int64_t Parent) {
        Connections.Children.push_back(Rec("C", {S(Kind), L(Child), L(Parent)}));
    }
    // The whole file's tree.
    FbxRecord Document(int Version = 7400) const {
        FbxRecord Root;
        Root.Children.push_back(Rec("FBXHeaderExtension", {}, {Rec("FBXHeaderVersion", {I(1003)}), Rec("FBXVersion", {I(Version)})}));
        Root.Children.push_back(Objects);
        Root.Children.push_back(Connections);
        return Root;
    }
    // The version goes into the header record and to the binary writer alike, so the two agree.
    // Compress has no effect on ASCII output.
    std::string File(int Version = 7400, bool Compress = true) const {
        return Binary ? WriteBinary(Document(Version), Version, Compress) : WriteAscii(Document(Version));
    }

    FbxRecord Objects = Rec("Objects");
    FbxRecord Connections = Rec("Connections");

private:
    std::string Named(const std::string &Name, const char *Class) const {
        // The length 2 is needed because a plain C string would end at the leading zero byte. The
        // class follows the name in binary and precedes it in ASCII: a model "Box" becomes
        // "Model::Box" there.
        return Binary ? Name + std::string("\0\1", 2) + Class : std::string(Class) + "::" + Name;
    }

    bool Binary;
    int64_t NextId = 1000;
};

// A Properties70 entry of three numbers ("Lcl Translation" and the like).
inline FbxRecord Prop3(const std::string &Name, double x, double y, double z) {
    // The name also serves as the type. Four strings come first, so the numbers are values 4 to 6
    // counted from 0.
    return Rec("P", {S(Name), S(Name), S(""), S("A"), D(x), D(y), D(z)});
}
// Has the same four leading strings as Prop3, so the number is value 4.
inline FbxRecord PropInt(const std::string &Name, int k) {
    return Rec("P", {S(Name), S("enum"), S(""), S(""), I(k)});
}

} // namespace pelmtest::fbx
