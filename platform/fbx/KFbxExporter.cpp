/*
 * Turns a scene graph into a binary FBX 7.4 image in a byte buffer. Export writes the file head,
 * hands the scene to SceneWriter and adds the footer. SceneWriter first walks the nodes, checks
 * the meshes and gives out ids, and only then writes the sections, because their counts and
 * connections depend on the finished walk. RecordWriter nests the records, patches their lengths
 * when they close and deflates large arrays. A failure is kept in its Failed flag and looked at
 * once, at the end of Export, which then empties the buffer and sets Error.
 */
#include "platform/fbx/KFbxExporter.h"
#include "comms/core/cHookRegistry.h"

#include "platform/fbx/KFbxImporter.h"

#include <tbb/parallel_for.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <map>
#include <new>
#include <tuple>
#include <unordered_map>

namespace fbxsdk_2006_11_1 {

// While WriteFault is null, RecordWriter skips the check. Otherwise it is called before the buffer
// grows, with the size the buffer is about to have, and a true result fails the export.
#define PELM_KFBX_EXPORTER_ENTRIES(X, T) \
    X(T, WriteFault, nullptr, Seam)
PELM_HOOK_TABLE(KFbxExporter, PELM_KFBX_EXPORTER_ENTRIES)

namespace {

// Written in the file head, in FBXVersion and in the footer, so the three agree. Binary versions
// below 7500 use 32-bit fields in record headers; moving to 7500 or later would mean changing
// Begin, End and Sentinel together.
constexpr uint32_t FileVersion = 7400;
constexpr size_t CompressFrom = 128; // arrays of at least this many bytes are deflated
// An all-zero record header: three 32-bit fields and a name length byte, 3 * 4 + 1 = 13. It ends a
// list of child records and also the top-level list.
constexpr uint8_t Sentinel[13] = {};
// The fixed bytes that close a binary file (what current readers and writers use).
constexpr uint8_t FooterId[16] = {0xfa, 0xbc, 0xab, 0x09, 0xd0, 0xc8, 0xd4, 0x66, 0xb1, 0x76, 0xfb, 0x83, 0x1c, 0xf7, 0x26, 0x7e};
constexpr uint8_t FooterMagic[16] = {0xf8, 0x5a, 0x8c, 0x6a, 0xde, 0xf5, 0xd9, 0x7e, 0xec, 0xe9, 0x0c, 0xe3, 0x75, 0x8f, 0x29, 0x0b};
constexpr uint8_t FileId[16] = {0x28, 0xb3, 0x2a, 0xeb, 0xb6, 0x24, 0xcc, 0xc2, 0xbf, 0xc8, 0xb0, 0x2a, 0xa9, 0x2b, 0xfc, 0xf1};

// Arrays of at least two pieces are deflated piece by piece on the workers. Each piece is a raw
// deflate stream primed with the 32 KB before it and ended on a byte boundary (a sync flush),
// the last one finished; joined under one zlib header and one Adler-32 they read as one
// ordinary stream, at nearly the ratio of a single pass.
constexpr size_t PieceBytes = size_t(1) << 20;
// Used by both deflate paths. The zlib header that DeflateInPieces writes by hand names the
// fastest level, so the two belong together.
constexpr int Level = 1;

// Needs at least one byte of input, since Sums[0] is read without a check; the caller passes two
// pieces or more. The last piece may be short: 2.5 MB gives n = 3 with pieces of 1, 1 and 0.5 MB.
// Returns false if a piece fails or the joined buffer cannot be reserved.
bool DeflateInPieces(const uint8_t *In, size_t Bytes, std::vector<uint8_t> &Packed) {
    const size_t n = (Bytes + PieceBytes - 1) / PieceBytes;
    // One slot per piece in each vector, so the workers write without locks. Ok holds char and not
    // bool because vector<bool> packs its elements into shared bytes, and writing neighbours from
    // two threads would be a data race.
    std::vector<std::vector<uint8_t>> Pieces(n);
    std::vector<uLong> Sums(n);
    std::vector<char> Ok(n, 0);
    tbb::parallel_for(size_t(0), n, [&](size_t i) {
        const size_t From = i * PieceBytes, Size = std::min(PieceBytes, Bytes - From);
        const bool Last = i + 1 == n;
        // Each piece is summed from the Adler-32 start value as if it stood alone, which is the
        // form adler32_combine expects below.
        Sums[i] = adler32(adler32(0, nullptr, 0), In + From, uInt(Size));
        z_stream z{};
        // Negative window bits ask for raw deflate with no header or checksum of its own; both are
        // added once around the joined pieces.
        if (deflateInit2(&z, Level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return;
        const size_t Window = std::min<size_t>(From, 32768);
        // The dictionary is read from the input, not from the previous piece's output, so the
        // pieces do not wait for each other. Piece 0 has nothing before it and skips this.
        bool Good = Window == 0 || deflateSetDictionary(&z, In + From - Window, uInt(Window)) == Z_OK;
        std::vector<uint8_t> &Out = Pieces[i];
        try {
            // The extra 16 bytes leave room for the flush marker on top of the bound. The
            // exception is caught here so that deflateEnd below still releases the stream.
            Out.resize(deflateBound(&z, uLong(Size)) + 16);
        } catch (const std::bad_alloc &) {
            Good = false;
        }
        if (Good) {
            z.next_in = const_cast<Bytef *>(In + From);
            z.avail_in = uInt(Size);
            z.next_out = Out.data();
            z.avail_out = uInt(Out.size());
            const int r = deflate(&z, Last ? Z_FINISH : Z_SYNC_FLUSH);
            // A sync flush is known to be complete only if output space is left over; with
            // avail_out at 0 zlib may still hold bytes, and the joined stream would be broken. The
            // last piece must instead report the end of the stream.
            Good = z.avail_in == 0 && (Last ? r == Z_STREAM_END : r == Z_OK && z.avail_out > 0);
            Out.resize(Out.size() - z.avail_out);
        }
        deflateEnd(&z);
        Ok[i] = Good;
    });
    // Starts at 6 for the two header bytes and the four checksum bytes.
    size_t Total = 6;
    uLong Sum = Sums[0];
    for (size_t i = 0; i < n; i++) {
        if (!Ok[i]) return false;
        Total += Pieces[i].size();
        // Combining needs the length of the right-hand piece, so the short last piece has its size
        // worked out again here.
        if (i > 0) Sum = adler32_combine(Sum, Sums[i], z_off_t(std::min(PieceBytes, Bytes - i * PieceBytes)));
    }
    try {
        Packed.clear();
        Packed.reserve(Total);
    } catch (const std::bad_alloc &) {
        return false;
    }
    // The two bytes read as one big-endian number must be a multiple of 31: 0x7801 is 30721 = 31 *
    // 991. Changing either byte alone breaks that check in readers.
    Packed.push_back(0x78), Packed.push_back(0x01); // deflate, 32 KB window, fastest level
    for (const std::vector<uint8_t> &p : Pieces) Packed.insert(Packed.end(), p.begin(), p.end());
    // zlib stores the checksum with its highest byte first, unlike the other numbers in the file.
    for (int k = 3; k >= 0; k--) Packed.push_back(uint8_t(Sum >> (8 * k)));
    return true;
}

// Records into a byte buffer: each record's end offset and property length are patched when
// it closes. Any failure (memory, a fault injected by tests, the 32-bit offsets overflowing)
// makes Failed true and every later call do nothing.
class RecordWriter {
public:
    // Appends to the caller's buffer and keeps only a reference, so the buffer must outlive the
    // writer. Record offsets are positions in this buffer, which is why Export clears it first.
    explicit RecordWriter(FbxBytes &Out) : Out(Out) {}

    bool Failed = false;
    std::string Why;

    // The first reason is kept; later ones are mostly consequences of it.
    void Fail(const char *Reason) {
        if (!Failed) Failed = true, Why = Reason;
    }

    // Appends n bytes after the fault and size checks. The limit is tested before inserting, so
    // the buffer stays within what a 32-bit offset can name.
    void Raw(const void *Bytes, size_t n) {
        if (Failed) return;
        if (KFbxExporter::WriteFault != nullptr && KFbxExporter::WriteFault(Out.size() + n)) return Fail("writing failed");
        if (Out.size() + n > UINT32_MAX) return Fail("the file would pass 4 GB");
        const uint8_t *b = static_cast<const uint8_t *>(Bytes);
        Out.insert(Out.end(), b, b + n);
    }
    // Copies the value's bytes in the host's order, so the template argument decides the width in
    // the file. Call sites name it where a literal or a size_t would give the wrong one.
    template <class T> void Value(T v) { Raw(&v, sizeof v); }

    // Opens a record: 12 bytes of placeholders, the name length and the name. The length has one
    // byte, so names must be shorter than 256 characters. Children runs first because the parent's
    // property bytes end where its first child starts.
    void Begin(const char *Name) {
        Children();
        const size_t NameLength = std::strlen(Name);
        Open.push_back({Out.size(), 0, false, 0});
        Value<uint32_t>(0); // end offset
        Value<uint32_t>(0); // property count
        Value<uint32_t>(0); // property bytes
        Value<uint8_t>(uint8_t(NameLength));
        Raw(Name, NameLength);
        // Properties start right after the name; End subtracts this position to get their byte
        // length.
        Open.back().PropsStart = Out.size();
    }
    // Properties of the open record; they must come before its children.
    void I(int32_t v) { Prop('I'), Value(v); }
    void L(int64_t v) { Prop('L'), Value(v); }
    void D(double v) { Prop('D'), Value(v); }
    void C(bool v) { Prop('C'), Value<uint8_t>(v ? 1 : 0); }
    // The length is written ahead of the bytes, so a string may hold zeros, as the names built by
    // Named do.
    void S(const std::string &v) { Prop('S'), Value<uint32_t>(uint32_t(v.size())), Raw(v.data(), v.size()); }
    void R(const void *Bytes, size_t n) { Prop('R'), Value<uint32_t>(uint32_t(n)), Raw(Bytes, n); }
    void ArrayD(const double *v, size_t n) { Array('d', v, n, sizeof(double)); }
    void ArrayI(const int32_t *v, size_t n) { Array('i', v, n, sizeof(int32_t)); }
    // The open record's properties are complete (Begin of a child says so too).
    void Children() {
        if (Open.empty() || Open.back().HasChildren) return;
        Open.back().HasChildren = true;
        Open.back().PropsStop = Out.size();
    }

    // Closes the innermost record and fills in its header. For example, Leaf("Version", 100) at
    // offset S writes a header of 13 + 7 bytes and a property of 1 + 4 bytes, so it is patched
    // with end offset S + 25, one property and 5 property bytes.
    void End() {
        if (Failed || Open.empty()) return;
        Frame f = Open.back();
        Open.pop_back();
        // A record without children ends with its properties and gets no Sentinel; one with
        // children needs it, and its end offset counts those 13 bytes too.
        if (!f.HasChildren) f.PropsStop = Out.size();
        else Raw(Sentinel, sizeof Sentinel);
        if (Failed) return;
        Patch(f.Start, uint32_t(Out.size()));
        Patch(f.Start + 4, f.Props);
        Patch(f.Start + 8, uint32_t(f.PropsStop - f.PropsStart));
    }

    // Shorthands for the common shapes.
    void Leaf(const char *Name, int32_t v) { Begin(Name), I(v), End(); }
    void Leaf(const char *Name, const std::string &v) { Begin(Name), S(v), End(); }
    // A "P" property entry of Properties70; its values follow, then End.
    void P(const char *Name, const char *Type, const char *Label, const char *Flags) {
        Begin("P"), S(Name), S(Type), S(Label), S(Flags);
    }

private:
    struct Frame {
        size_t Start;
        uint32_t Props;
        bool HasChildren;
        size_t PropsStart;
        size_t PropsStop = 0;
    };
    FbxBytes &Out;
    // The records not yet closed, outermost first; properties and End apply to the last one.
    std::vector<Frame> Open;

    // Counts the property and writes its type byte; the value must follow at once. A property
    // added after Children would be counted but lie outside the measured property bytes.
    void Prop(char Type) {
        if (Open.empty()) return Fail("a value outside a record");
        Open.back().Props++;
        Value<char>(Type);
    }
    void Patch(size_t At, uint32_t v) {
        if (At + 4 <= Out.size()) std::memcpy(&Out[At], &v, 4);
    }

private:
    // Writes the type, element count, encoding (0 raw, 1 zlib), stored byte length and then the
    // data. Arrays below CompressFrom stay raw: 15 doubles are 120 bytes and raw, 16 are 128 bytes
    // and deflated.
    void Array(char Type, const void *Values, size_t n, size_t Width) {
        // Keeps the byte size within 32 bits; for doubles the limit is 4294967295 / 8 = 536870911
        // elements. Dividing avoids overflow in the test itself.
        if (n > UINT32_MAX / Width) return Fail("an array too long for the format");
        const size_t Bytes = n * Width;
        Prop(Type);
        Value<uint32_t>(uint32_t(n));
        if (Bytes < CompressFrom) {
            Value<uint32_t>(0);
            Value<uint32_t>(uint32_t(Bytes));
            Raw(Values, Bytes);
            return;
        }
        // The single-pass path below resizes the buffer directly and so bypasses the check in Raw;
        // it must not run after a failure.
        if (Failed) return;
        if (Bytes >= 2 * PieceBytes) {
            std::vector<uint8_t> Packed;
            if (!DeflateInPieces(static_cast<const uint8_t *>(Values), Bytes, Packed)) return Fail("compressing an array failed");
            Value<uint32_t>(1);
            Value<uint32_t>(uint32_t(Packed.size()));
            Raw(Packed.data(), Packed.size());
            return;
        }
        uLongf Packed = compressBound(uLong(Bytes));
        // Leaves 8 bytes for the encoding and the stored length, which is known only after
        // compressing. The data is then deflated straight into the output buffer, with no
        // temporary copy.
        const size_t At = Out.size() + 8;
        if (KFbxExporter::WriteFault != nullptr && KFbxExporter::WriteFault(At + Packed)) return Fail("writing failed");
        // Tested against the worst-case size, as the buffer briefly grows to that before it is cut
        // back.
        if (At + Packed > UINT32_MAX) return Fail("the file would pass 4 GB");
        Out.resize(At + Packed);
        if (compress2(&Out[At], &Packed, static_cast<const Bytef *>(Values), uLong(Bytes), Level) != Z_OK) {
            Out.resize(At - 8);
            return Fail("compressing an array failed");
        }
        // compress2 has replaced Packed by the real size, so this drops the unused tail of the
        // bound.
        Out.resize(At + Packed);
        Patch(At - 8, 1);
        Patch(At - 4, uint32_t(Packed));
    }
};

// These are the strings of the file format, including the spelling ByVertice; readers match them
// exactly.
const char *MappingName(KFbxLayerElement::EMappingMode m) {
    switch (m) {
    case KFbxLayerElement::eBY_CONTROL_POINT: return "ByVertice";
    case KFbxLayerElement::eBY_POLYGON_VERTEX: return "ByPolygonVertex";
    case KFbxLayerElement::eBY_POLYGON: return "ByPolygon";
    case KFbxLayerElement::eBY_EDGE: return "ByEdge";
    case KFbxLayerElement::eALL_SAME: return "AllSame";
    default: return "NoMappingInformation";
    }
}

const char *ReferenceName(KFbxLayerElement::EReferenceMode r) {
    switch (r) {
    case KFbxLayerElement::eINDEX: return "Index";
    case KFbxLayerElement::eINDEX_TO_DIRECT: return "IndexToDirect";
    default: return "Direct";
    }
}

// How many entries an element's mapping needs for the mesh.
size_t Needed(const KFbxLayerElement &E, const KFbxMesh &Mesh) {
    switch (E.MappingMode) {
    case KFbxLayerElement::eBY_CONTROL_POINT: return Mesh.ControlPoints.size();
    case KFbxLayerElement::eBY_POLYGON_VERTEX: return Mesh.PolygonVertices.size();
    case KFbxLayerElement::eBY_POLYGON: return size_t(Mesh.GetPolygonCount());
    case KFbxLayerElement::eALL_SAME: return Mesh.GetPolygonCount() > 0 ? 1 : 0;
    default: return 0;
    }
}

// The element holds what its mapping needs; index entries lie in the direct array (-1 too when
// AllowNone).
template <class T> bool Covers(const KFbxLayerElementTemplate<T> &E, const KFbxMesh &Mesh, bool AllowNone) {
    const size_t Need = Needed(E, Mesh);
    if (E.ReferenceMode == KFbxLayerElement::eDIRECT) return E.Direct.size() >= Need;
    if (E.Index.size() < Need) return false;
    // Only the entries the mapping uses are checked. CollectMaterials later indexes its tables
    // with these values and relies on this test.
    for (size_t k = 0; k < Need; k++) {
        const int i = E.Index[k];
        if (!(AllowNone && i == -1) && (i < 0 || size_t(i) >= E.Direct.size())) return false;
    }
    return true;
}

// The place in E's data for polygon p (by polygon or all same), or -1.
template <class T> int PolygonEntry(const KFbxLayerElementTemplate<T> &E, int p) {
    size_t Place;
    if (E.MappingMode == KFbxLayerElement::eBY_POLYGON) Place = size_t(p);
    else if (E.MappingMode == KFbxLayerElement::eALL_SAME) Place = 0;
    else return -1;
    if (E.ReferenceMode == KFbxLayerElement::eDIRECT) return Place < E.Direct.size() ? int(Place) : -1;
    return Place < E.Index.size() ? E.Index[Place] : -1;
}

// x, y and z of each vector, one after the other, into d (replaced).
template <class D> void Triples(const std::vector<KFbxVector4> &v, D &d) {
    d.resize(v.size() * 3);
    for (size_t k = 0; k < v.size(); k++) d[3 * k] = v[k][0], d[3 * k + 1] = v[k][1], d[3 * k + 2] = v[k][2];
}

// Builds name, bytes 0 and 1, then the class, the form object names take in binary files. "Cube"
// and "Model" give 4 + 2 + 5 = 11 bytes. The separator needs its explicit length, as a plain C
// string would end at the zero.
std::string Named(const std::string &Name, const char *Class) { return Name + std::string("\0\1", 2) + Class; }

// Indexed by the same channel number as a layer's Textures and MaterialOut::Textures, so the order
// must match theirs.
const char *const ChannelProperty[4] = {"DiffuseColor", "SpecularColor", "Bump", "NormalMap"};

struct MeshOut {
    KFbxNode *Node = nullptr;
    // GeometryId 0 means the node has no mesh, and ParentId 0 means the model hangs directly under
    // the scene root. Neither clashes with a real id, since those start at 1000000.
    int64_t ModelId = 0, ParentId = 0, GeometryId = 0;
    std::vector<int64_t> Materials; // written materials, in the order of the file's indices
    std::vector<int32_t> MaterialIndex;
};

class SceneWriter {
public:
    SceneWriter(RecordWriter &W, KFbxScene &Scene) : W(W), Scene(Scene) {}

    // Collect must finish before anything is written: Definitions needs the final counts, Geometry
    // the material indices and Connections the ids. If it fails, no section is written and Why
    // holds the reason.
    bool Write(std::string &Why) {
        if (!Collect(Why)) return false;
        Header();
        Definitions();
        Objects();
        Connections();
        W.Begin("Takes"), W.Children(), W.Leaf("Current", std::string()), W.End();
        return true;
    }

private:
    struct MaterialOut {
        int64_t Id;
        std::string Name;
        KFbxTexture *Textures[4];
    };
    struct TextureOut {
        int64_t Id;
        KFbxTexture *Texture;
    };

    RecordWriter &W;
    KFbxScene &Scene;
    int64_t NextId = 1000000;
    std::vector<MeshOut> Models;
    std::vector<MaterialOut> Materials;
    std::vector<TextureOut> Textures;
    // Keyed by file name and use, so textures that agree in both share one record, and the first
    // one met supplies its name and placement.
    std::map<std::tuple<std::string, KFbxTexture::ETextureUse>, int64_t> TextureIds;
    // Maps name and four texture file names to a position in Materials, not to an id.
    std::map<std::tuple<std::string, std::string, std::string, std::string, std::string>, size_t> MaterialIds;

    static std::string FileOf(const KFbxTexture *t) { return t != nullptr ? t->FileName : std::string(); }

    int64_t TextureId(KFbxTexture *t) {
        const auto Key = std::make_tuple(t->FileName, t->Use);
        const auto Found = TextureIds.find(Key);
        if (Found != TextureIds.end()) return Found->second;
        Textures.push_back({NextId, t});
        return TextureIds[Key] = NextId++;
    }

    // Materials with the same name and textures are one material of the file.
    int64_t MaterialId(const KFbxSurfaceMaterial *m, KFbxTexture *const *Tex) {
        const auto Key = std::make_tuple(std::string(m->GetName()), FileOf(Tex[0]), FileOf(Tex[1]), FileOf(Tex[2]), FileOf(Tex[3]));
        const auto Found = MaterialIds.find(Key);
        if (Found != MaterialIds.end()) return Materials[Found->second].Id;
        for (int c = 0; c < 4; c++) {
            // Registers the textures before the material takes its own id. With NextId at 1000002,
            // two new textures get 1000002 and 1000003 and the material 1000004. Connections
            // relies on each stored texture having been registered here.
            if (Tex[c] != nullptr) TextureId(Tex[c]);
        }
        Materials.push_back({NextId, m->GetName(), {Tex[0], Tex[1], Tex[2], Tex[3]}});
        MaterialIds[Key] = Materials.size() - 1;
        return NextId++;
    }

    // Establishes what CollectMaterials and Geometry assume about a mesh, so they can index
    // without tests of their own. Only the first layer is looked at, as only that one is written.
    bool CheckMesh(const KFbxMesh &Mesh, std::string &Why) const {
        const size_t Points = Mesh.ControlPoints.size();
        // PolygonStarts holds one more entry than there are polygons: a quad and a triangle give
        // {0, 4, 7}, and the last entry must equal the number of corners.
        if (Mesh.PolygonStarts.empty() || size_t(Mesh.PolygonStarts.back()) != Mesh.PolygonVertices.size())
            return (Why = "a polygon is not ended"), false;
        for (int p = 0; p < Mesh.GetPolygonCount(); p++) {
            // Geometry marks a polygon's end on the corner before the next start. An empty polygon
            // would mark the previous polygon's last corner a second time, which undoes the mark,
            // or reach before the array if it came first.
            if (Mesh.GetPolygonSize(p) < 1) return (Why = "a polygon has no corners"), false;
        }
        for (int k : Mesh.PolygonVertices) {
            if (k < 0 || size_t(k) >= Points) return (Why = "a corner names a missing control point"), false;
        }
        const KFbxLayer *L = Mesh.Layers.empty() ? nullptr : Mesh.Layers[0].get();
        if (L == nullptr) return true;
        if (L->Normals != nullptr && !Covers(*L->Normals, Mesh, false)) return (Why = "the normals do not cover the mesh"), false;
        if (L->UVs != nullptr && !Covers(*L->UVs, Mesh, false)) return (Why = "the UVs do not cover the mesh"), false;
        for (const auto &U : L->MoreUVs) {
            if (U != nullptr && !Covers(*U, Mesh, false)) return (Why = "the UVs do not cover the mesh"), false;
        }
        if (L->Materials != nullptr && !Covers(*L->Materials, Mesh, false)) return (Why = "the material indices do not cover the mesh"), false;
        if (L->Materials != nullptr) {
            for (const KFbxSurfaceMaterial *m : L->Materials->Direct) {
                if (m == nullptr) return (Why = "a material is missing"), false;
            }
        }
        for (const auto &T : L->Textures) {
            if (T == nullptr) continue;
            // Here -1 is allowed: a polygon may have no texture in a channel.
            if (!Covers(*T, Mesh, true)) return (Why = "the texture indices do not cover the mesh"), false;
            for (const KFbxTexture *t : T->Direct) {
                if (t == nullptr) return (Why = "a texture is missing"), false;
            }
        }
        return true;
    }

    // Models in parent-first order with their materials and textures; false when a mesh
    // cannot be written.
    bool Collect(std::string &Why) {
        KFbxNode *Root = Scene.GetRootNode();
        if (Root == nullptr) return true;
        std::vector<std::pair<KFbxNode *, int64_t>> Stack;
        // The root itself is not written; its children get parent 0. Pushing them in reverse makes
        // the first child come off the stack first, so siblings keep their order: root children A
        // and B, with A1 under A, give A, A1, B.
        for (size_t i = Root->Children.size(); i-- > 0;) Stack.push_back({Root->Children[i], 0});
        while (!Stack.empty()) {
            // Copied, not bound by reference, because the pop and the pushes below would leave a
            // reference dangling.
            const auto [Node, Parent] = Stack.back();
            Stack.pop_back();
            MeshOut M;
            M.Node = Node;
            M.ModelId = NextId++;
            M.ParentId = Parent;
            if (KFbxMesh *Mesh = Node->GetMesh()) {
                if (!CheckMesh(*Mesh, Why)) return (Why = "mesh \"" + std::string(Node->GetName()) + "\": " + Why), false;
                M.GeometryId = NextId++;
                CollectMaterials(*Mesh, M);
            }
            Models.push_back(std::move(M));
            for (size_t i = Node->Children.size(); i-- > 0;) Stack.push_back({Node->Children[i], Models.back().ModelId});
        }
        return true;
    }

    // The polygons pair each material with a texture per channel; the file keeps the first.
    void CollectMaterials(KFbxMesh &Mesh, MeshOut &M) {
        KFbxLayer *L = Mesh.GetLayer(0);
        if (L == nullptr || L->Materials == nullptr || L->Materials->Direct.empty()) return;
        const KFbxLayerElementMaterial &E = *L->Materials;
        const size_t n = E.Direct.size();
        // One row of four channels per material: material m, channel c is at m * 4 + c.
        std::vector<KFbxTexture *> Tex(n * 4, nullptr);
        const int Polys = Mesh.GetPolygonCount();
        for (int p = 0; p < Polys; p++) {
            const int m = PolygonEntry(E, p);
            // Materials not mapped by polygon or all same give -1 here; they are still written
            // below, only without textures.
            if (m < 0 || size_t(m) >= n) continue;
            for (int c = 0; c < 4; c++) {
                const KFbxLayerElementTexture *T = L->Textures[c].get();
                const int t = T != nullptr ? PolygonEntry(*T, p) : -1;
                if (t >= 0 && size_t(t) < T->Direct.size() && Tex[size_t(m) * 4 + size_t(c)] == nullptr)
                    Tex[size_t(m) * 4 + size_t(c)] = T->Direct[size_t(t)];
            }
        }
        // The file indexes the model's connected materials: one connection per written material.
        std::vector<int32_t> Remap(n);
        // Several entries can become one written material. If entries 0 and 2 are equal in name
        // and textures, Remap is {0, 1, 0}, and polygon indices {2, 1} are written as {0, 1}.
        for (size_t m = 0; m < n; m++) {
            const int64_t Id = MaterialId(E.Direct[m], &Tex[m * 4]);
            size_t k = 0;
            while (k < M.Materials.size() && M.Materials[k] != Id) k++;
            if (k == M.Materials.size()) M.Materials.push_back(Id);
            Remap[m] = int32_t(k);
        }
        const size_t Need = Needed(E, Mesh);
        M.MaterialIndex.reserve(Need);
        for (size_t k = 0; k < Need; k++) {
            // A direct element has no index array, so its k-th entry stands for itself. Either way
            // the result is an index list, which is why Geometry labels the element IndexToDirect.
            const int m = E.ReferenceMode == KFbxLayerElement::eDIRECT ? int(k) : E.Index[k];
            M.MaterialIndex.push_back(Remap[size_t(m)]);
        }
    }

    void Header() {
        W.Begin("FBXHeaderExtension"), W.Children();
        W.Leaf("FBXHeaderVersion", 1003);
        W.Leaf("FBXVersion", int32_t(FileVersion));
        W.Leaf("EncryptionType", 0);
        W.Begin("CreationTimeStamp"), W.Children();
        W.Leaf("Version", 1000);
        // A constant time instead of the clock, so the output does not depend on when it is
        // written. The values pair with Parts by position.
        const int32_t Stamp[] = {1970, 1, 1, 10, 0, 0, 0};
        const char *const Parts[] = {"Year", "Month", "Day", "Hour", "Minute", "Second", "Millisecond"};
        for (int i = 0; i < 7; i++) W.Leaf(Parts[i], Stamp[i]);
        W.End();
        W.Leaf("Creator", std::string("Pelmora FBX writer"));
        W.End();
        W.Begin("FileId"), W.R(FileId, sizeof FileId), W.End();
        W.Leaf("CreationTime", std::string("1970-01-01 10:00:00:000"));
        W.Leaf("Creator", std::string("Pelmora FBX writer"));

        W.Begin("GlobalSettings"), W.Children();
        W.Leaf("Version", 1000);
        W.Begin("Properties70"), W.Children();
        const struct {
            const char *Name;
            int Value;
        } Axes[] = {{"UpAxis", 1}, {"UpAxisSign", 1}, {"FrontAxis", 2}, {"FrontAxisSign", 1}, {"CoordAxis", 0}, {"CoordAxisSign", 1}, {"OriginalUpAxis", 1}, {"OriginalUpAxisSign", 1}};
        // Axes and unit scale are constants and are not taken from the scene; the coordinates are
        // written as they are stored.
        for (const auto &a : Axes) W.P(a.Name, "int", "Integer", ""), W.I(a.Value), W.End();
        W.P("UnitScaleFactor", "double", "Number", ""), W.D(1.0), W.End();
        W.P("OriginalUnitScaleFactor", "double", "Number", ""), W.D(1.0), W.End();
        W.End();
        W.End();
    }

    // Lists how many objects of each type follow. Two models, one of them a mesh, with one
    // material and no textures give a Count of 1 + 2 + 1 + 1 = 5 and four ObjectType records, as
    // types with no objects are left out.
    void Definitions() {
        size_t Geometries = 0;
        for (const MeshOut &M : Models) Geometries += M.GeometryId != 0;
        const struct {
            const char *Type;
            size_t Count;
        } Types[] = {{"GlobalSettings", 1}, {"Model", Models.size()}, {"Geometry", Geometries}, {"Material", Materials.size()}, {"Texture", Textures.size()}};
        size_t Total = 0;
        for (const auto &t : Types) Total += t.Count;
        W.Begin("Definitions"), W.Children();
        W.Leaf("Version", 100);
        W.Leaf("Count", int32_t(Total));
        for (const auto &t : Types) {
            if (t.Count == 0) continue;
            W.Begin("ObjectType"), W.S(t.Type), W.Children();
            W.Leaf("Count", int32_t(t.Count));
            W.End();
        }
        W.End();
    }

    void Objects() {
        W.Begin("Objects"), W.Children();
        for (const MeshOut &M : Models) {
            if (M.GeometryId != 0) Geometry(M);
            Model(M);
        }
        for (const MaterialOut &m : Materials) Material(m);
        for (const TextureOut &t : Textures) Texture(t);
        W.End();
    }

    void Model(const MeshOut &M) {
        // A node without a mesh is written as a Null model, which keeps its place in the hierarchy
        // for its children.
        W.Begin("Model"), W.L(M.ModelId), W.S(Named(M.Node->Name, "Model")), W.S(M.GeometryId != 0 ? "Mesh" : "Null"), W.Children();
        W.Leaf("Version", 232);
        W.Begin("Properties70"), W.Children();
        W.P("DefaultAttributeIndex", "int", "Integer", ""), W.I(0), W.End();
        W.P("InheritType", "enum", "", ""), W.I(1), W.End();
        W.End();
        W.Leaf("MultiLayer", 0);
        W.Leaf("MultiTake", 0);
        W.Begin("Shading"), W.C(M.Node->GetShadingMode() != KFbxNode::eWIRE_FRAME), W.End();
        W.Leaf("Culling", std::string("CullingOff"));
        W.End();
    }

    // Writes the fields shared by normal and UV elements and leaves the record open; the caller
    // adds the data arrays and calls End.
    template <class T> void ElementHead(const char *Name, int Index, int Version, const KFbxLayerElementTemplate<T> &E) {
        W.Begin(Name), W.I(Index), W.Children();
        W.Leaf("Version", Version);
        W.Leaf("Name", E.Name);
        W.Leaf("MappingInformationType", std::string(MappingName(E.MappingMode)));
        W.Leaf("ReferenceInformationType", std::string(ReferenceName(E.ReferenceMode)));
    }

    void Geometry(const MeshOut &M) {
        KFbxMesh &Mesh = *M.Node->GetMesh();
        // An unnamed mesh takes the name of its node.
        W.Begin("Geometry"), W.L(M.GeometryId), W.S(Named(Mesh.Name.empty() ? M.Node->Name : Mesh.Name, "Geometry")), W.S("Mesh"), W.Children();
        // No Children call, so this record closes with neither properties nor a Sentinel; its
        // nonzero end offset still tells it apart from one.
        W.Begin("Properties70"), W.End();
        W.Leaf("GeometryVersion", 124);
        std::vector<double, UninitAllocator<double>> d;
        Triples(Mesh.ControlPoints, d);
        W.Begin("Vertices"), W.ArrayD(d.data(), d.size()), W.End();
        std::vector<int32_t, UninitAllocator<int32_t>> Corners(Mesh.PolygonVertices.begin(), Mesh.PolygonVertices.end());
        for (size_t p = 1; p < Mesh.PolygonStarts.size(); p++) {
            int32_t &Last = Corners[size_t(Mesh.PolygonStarts[p]) - 1];
            // The format marks the last corner of a polygon by storing -k - 1, which is negative
            // even for k = 0. A triangle 0, 1, 2 is written as 0, 1, -3. Corners is a copy, so the
            // mesh is not changed.
            Last = -Last - 1;
        }
        W.Begin("PolygonVertexIndex"), W.ArrayI(Corners.data(), Corners.size()), W.End();
        // Assigning an empty vector frees the copy before the layer arrays are built; clear would
        // keep the memory.
        Corners = decltype(Corners)();

        KFbxLayer *L = Mesh.GetLayer(0);
        std::vector<std::pair<const char *, int>> Used;
        if (L != nullptr && L->Normals != nullptr) {
            const KFbxLayerElementNormal &N = *L->Normals;
            ElementHead("LayerElementNormal", 0, 101, N);
            Triples(N.Direct, d);
            W.Begin("Normals"), W.ArrayD(d.data(), d.size()), W.End();
            if (N.ReferenceMode != KFbxLayerElement::eDIRECT) W.Begin("NormalsIndex"), W.ArrayI(N.Index.data(), N.Index.size()), W.End();
            W.End();
            Used.push_back({"LayerElementNormal", 0});
        }
        if (L != nullptr) {
            // The UVs of each texture type; a type whose UVs equal ones already written shares them.
            std::vector<const KFbxLayerElementUV *> Written;
            for (const KFbxLayerElementUV *U : {L->UVs.get(), L->MoreUVs[0].get(), L->MoreUVs[1].get(), L->MoreUVs[2].get()}) {
                if (U == nullptr) continue;
                bool Same = false;
                for (const KFbxLayerElementUV *w : Written) {
                    // Cheap comparisons come first, and the sizes must be equal before std::equal,
                    // which reads as many entries from the second array as the first has. Names
                    // are not compared.
                    Same = Same || (w->MappingMode == U->MappingMode && w->ReferenceMode == U->ReferenceMode && w->Index == U->Index &&
                                    w->Direct.size() == U->Direct.size() &&
                                    std::equal(w->Direct.begin(), w->Direct.end(), U->Direct.begin(), [](const KFbxVector2 &a, const KFbxVector2 &b) {
                                        return a[0] == b[0] && a[1] == b[1];
                                    }));
                }
                if (Same) continue;
                // Numbered by the sets written, so a skipped duplicate leaves no gap.
                const int Index = int(Written.size());
                Written.push_back(U);
                ElementHead("LayerElementUV", Index, 101, *U);
                d.resize(U->Direct.size() * 2);
                for (size_t k = 0; k < U->Direct.size(); k++) d[2 * k] = U->Direct[k][0], d[2 * k + 1] = U->Direct[k][1];
                W.Begin("UV"), W.ArrayD(d.data(), d.size()), W.End();
                if (U->ReferenceMode != KFbxLayerElement::eDIRECT) W.Begin("UVIndex"), W.ArrayI(U->Index.data(), U->Index.size()), W.End();
                W.End();
                if (Index == 0) Used.push_back({"LayerElementUV", 0});
            }
        }
        // M.Materials can be empty although the element exists, when its direct array is empty.
        if (L != nullptr && L->Materials != nullptr && !M.Materials.empty()) {
            KFbxLayerElementMaterial &E = *L->Materials;
            W.Begin("LayerElementMaterial"), W.I(0), W.Children();
            W.Leaf("Version", 101);
            W.Leaf("Name", E.Name);
            W.Leaf("MappingInformationType", std::string(MappingName(E.MappingMode)));
            // Fixed, whatever the source element used, because MaterialIndex is the remapped list
            // from CollectMaterials. The mapping mode carries over, as the list has one entry per
            // mapped place.
            W.Leaf("ReferenceInformationType", std::string("IndexToDirect"));
            W.Begin("Materials"), W.ArrayI(M.MaterialIndex.data(), M.MaterialIndex.size()), W.End();
            W.End();
            Used.push_back({"LayerElementMaterial", 0});
        }
        // The layer record ties the elements above together by type and index; a mesh with none
        // gets no layer.
        if (!Used.empty()) {
            W.Begin("Layer"), W.I(0), W.Children();
            W.Leaf("Version", 100);
            for (const auto &u : Used) {
                W.Begin("LayerElement"), W.Children();
                W.Leaf("Type", std::string(u.first));
                W.Leaf("TypedIndex", u.second);
                W.End();
            }
            W.End();
        }
        W.End();
    }

    // Only the id and name differ between materials; the colour is fixed, and textures are
    // attached by Connections.
    void Material(const MaterialOut &m) {
        W.Begin("Material"), W.L(m.Id), W.S(Named(m.Name, "Material")), W.S(""), W.Children();
        W.Leaf("Version", 102);
        W.Leaf("ShadingModel", std::string("phong"));
        W.Leaf("MultiLayer", 0);
        W.Begin("Properties70"), W.Children();
        W.P("DiffuseColor", "Color", "", "A"), W.D(0.8), W.D(0.8), W.D(0.8), W.End();
        W.End();
        W.End();
    }

    void Texture(const TextureOut &t) {
        const KFbxTexture &x = *t.Texture;
        W.Begin("Texture"), W.L(t.Id), W.S(Named(x.Name, "Texture")), W.S(""), W.Children();
        W.Leaf("Type", std::string("TextureVideoClip"));
        W.Leaf("Version", 202);
        W.Leaf("TextureName", Named(x.Name, "Texture"));
        W.Begin("Properties70"), W.Children();
        W.P("UseMaterial", "bool", "", ""), W.I(x.MaterialUse == KFbxTexture::eMODEL_MATERIAL ? 1 : 0), W.End();
        W.P("TextureTypeUse", "enum", "", ""), W.I(int32_t(x.Use)), W.End();
        W.P("UVSwap", "bool", "", ""), W.I(x.SwapUV ? 1 : 0), W.End();
        // The placement is two-dimensional, so the third value is filled with 0 for the
        // translation and 1 for the scaling.
        W.P("Translation", "Vector", "", "A"), W.D(x.Translation[0]), W.D(x.Translation[1]), W.D(0.0), W.End();
        W.P("Rotation", "Vector", "", "A"), W.D(x.Rotation[0]), W.D(x.Rotation[1]), W.D(x.Rotation[2]), W.End();
        W.P("Scaling", "Vector", "", "A"), W.D(x.Scale[0]), W.D(x.Scale[1]), W.D(1.0), W.End();
        W.End();
        W.Leaf("Media", Named(x.Name, "Video"));
        W.Leaf("FileName", x.FileName);
        W.Leaf("RelativeFilename", x.FileName);
        W.Begin("ModelUVTranslation"), W.D(0.0), W.D(0.0), W.End();
        W.Begin("ModelUVScaling"), W.D(1.0), W.D(1.0), W.End();
        W.Leaf("Texture_Alpha_Source", std::string("None"));
        W.Begin("Cropping"), W.I(0), W.I(0), W.I(0), W.I(0), W.End();
        W.End();
    }

    // The child comes before the parent. Property names the parent's property and is given only
    // for "OP" links; "OO" links join whole objects.
    void Connect(const char *Kind, int64_t Child, int64_t Parent, const char *Property = nullptr) {
        W.Begin("C"), W.S(Kind), W.L(Child), W.L(Parent);
        if (Property != nullptr) W.S(Property);
        W.End();
    }

    void Connections() {
        W.Begin("Connections"), W.Children();
        for (const MeshOut &M : Models) {
            Connect("OO", M.ModelId, M.ParentId);
            if (M.GeometryId != 0) Connect("OO", M.GeometryId, M.ModelId);
            // The order matters: MaterialIndex counts a model's materials in the order they are
            // connected, so these must follow M.Materials.
            for (int64_t Id : M.Materials) Connect("OO", Id, M.ModelId);
        }
        for (const MaterialOut &m : Materials) {
            for (int c = 0; c < 4; c++) {
                // The key must be built as in TextureId. With another key, operator[] would
                // quietly insert id 0 and link the material to nothing.
                if (m.Textures[c] != nullptr) Connect("OP", TextureIds[std::make_tuple(m.Textures[c]->FileName, m.Textures[c]->Use)], m.Id, ChannelProperty[c]);
            }
        }
        W.End();
    }
};

} // namespace

// The manager owns the exporter, so callers must not delete the result. Without a manager there is
// no owner and the result is null; a null name becomes an empty one.
KFbxExporter *KFbxExporter::Create(KFbxSdkManager *Manager, const char *Name) {
    if (Manager == nullptr) return nullptr;
    KFbxExporter *e = Manager->Own(std::make_unique<KFbxExporter>());
    e->Name = Name != nullptr ? Name : "";
    return e;
}

// Binds the output without copying or clearing it. The buffer stays the caller's and must live
// until Export is done. Null is stored too, and Export then reports that no output is bound.
bool KFbxExporter::Initialize(FbxBytes *Buffer) {
    Out = Buffer;
    Error.clear();
    return Buffer != nullptr;
}

// Only lets go of the buffer; both arguments are ignored. Export fails after this until Initialize
// is called again.
void KFbxExporter::Destroy(bool, bool) { Out = nullptr; }

// Replaces the buffer's content with the whole file. On every failure past the output check the
// buffer ends up empty, so a partial file is not left behind, and Error says why.
bool KFbxExporter::Export(KFbxScene *Scene) {
    Error.clear();
    if (Out == nullptr) return (Error = "no output is bound"), false;
    Out->clear();
    if (Format != 0) return (Error = "unknown writer"), false;
    if (Scene == nullptr) return (Error = "no scene"), false;
    try {
        RecordWriter W(*Out);
        static const char Magic[] = "Kaydara FBX Binary  ";
        // The head is 21 + 2 + 4 = 27 bytes, so the first record starts at offset 27.
        W.Raw(Magic, sizeof Magic); // with its terminating zero
        W.Value<uint8_t>(0x1a);
        W.Value<uint8_t>(0x00);
        W.Value<uint32_t>(FileVersion);
        SceneWriter S(W, *Scene);
        std::string Why;
        // After Fail the writes below do nothing, so the footer code needs no branch of its own.
        if (!S.Write(Why)) W.Fail(Why.c_str());
        W.Raw(Sentinel, sizeof Sentinel);
        W.Raw(FooterId, sizeof FooterId);
        const uint8_t Zero[120] = {};
        W.Raw(Zero, 4);
        // The padding is 1 to 16 bytes and never none: a size of 37 gets 11 and reaches 48, while
        // a size of 32 is already aligned and still gets 16.
        const size_t Pad = 16 - Out->size() % 16;
        W.Raw(Zero, Pad);
        W.Value<uint32_t>(FileVersion);
        W.Raw(Zero, 120);
        W.Raw(FooterMagic, sizeof FooterMagic);
        if (W.Failed) {
            Error = W.Why;
            Out->clear();
            // clear keeps the capacity; this asks for the memory of a possibly very large file to
            // be given back.
            Out->shrink_to_fit();
            return false;
        }
    } catch (const std::bad_alloc &) {
        // Reached from the vectors and strings that grow during the walk and the writing; zlib's
        // own memory failures arrive through W.Failed instead.
        Error = "out of memory";
        Out->clear();
        Out->shrink_to_fit();
        return false;
    }
    return true;
}

} // namespace fbxsdk_2006_11_1
