/*
 * Reads text and binary PLY files into a mesh container and writes containers as little-endian
 * binary PLY. Decoding runs in two stages over one cDataBlock: DecodePly parses the header into
 * Element and Property lists, picks the coordinates and the corner list and sizes the positions,
 * then PlyBody walks the records in declared order, keeping those values and consuming the others
 * so that the read position stays right. Positions have their final count before the body is read,
 * so corners can be range-checked even when faces precede vertices. Encoding walks the polygons
 * twice, first to check and count them, then to write.
 */
#include "excomms/cMeshPly.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/core/ToFloat.h"
#include "comms/core/cBadAlloc.h"
#include "comms/core/cCoreHooks.h"
#include "excomms/cData.h"
#include "excomms/cDataBlock.h"
#include "excomms/cMeshConatainer.h"

namespace comms {

namespace {

using Triple = cVec<int, 3>;

// Longest header line kept, without its terminator; buffers given to ReadLine need one byte more.
// ReadLine drops the characters beyond it but still consumes the whole line.
constexpr int MaxHeaderLine = 255;
// Skipped faces are each logged up to this many; the rest only in the closing count.
constexpr int MaxSkippedFaceLines = 10;

// None has two uses: ParseType returns it for an unknown type name, and as a Property's CountType
// it marks a single value instead of a list.
enum class PlyType { None, Char, UChar, Short, UShort, Int, UInt, Float, Double };

struct TypeName {
    const char *Name;
    PlyType Type;
};
// Both spellings of a type, such as "uchar" and "uint8", map to one PlyType, so the code after
// ParseType never has to tell them apart.
const TypeName TypeNames[] = {
    {"char", PlyType::Char},     {"int8", PlyType::Char},     {"uchar", PlyType::UChar},    {"uint8", PlyType::UChar},
    {"short", PlyType::Short},   {"int16", PlyType::Short},   {"ushort", PlyType::UShort},  {"uint16", PlyType::UShort},
    {"int", PlyType::Int},       {"int32", PlyType::Int},     {"uint", PlyType::UInt},      {"uint32", PlyType::UInt},
    {"float", PlyType::Float},   {"float32", PlyType::Float}, {"double", PlyType::Double}, {"float64", PlyType::Double},
};

// Exact, case-sensitive lookup. An unknown name gives None, which makes DecodePly refuse the
// property line: without a known size, the records of a binary body could not be stepped over.
PlyType ParseType(const std::string &Name) {
    for (const TypeName &t : TypeNames) {
        if (Name == t.Name) {
            return t.Type;
        }
    }
    return PlyType::None;
}

// Bytes one value takes in a binary body. ReadInteger and SkipValue take this many bytes into an
// 8-byte buffer, so a type wider than a double would need larger buffers there.
int TypeSize(PlyType t) {
    switch (t) {
    case PlyType::Char:
    case PlyType::UChar:
        return 1;
    case PlyType::Short:
    case PlyType::UShort:
        return 2;
    case PlyType::Int:
    case PlyType::UInt:
    case PlyType::Float:
        return 4;
    case PlyType::Double:
        return 8;
    case PlyType::None:
        break;
    }
    return 0;
}

// Guards list counts and corner indices in the header, because ReadInteger has no binary
// conversion for float or double.
bool IsInteger(PlyType t) { return t != PlyType::None && t != PlyType::Float && t != PlyType::Double; }

struct Property {
    std::string Name;
    PlyType Type = PlyType::None;      // the value's type; for a list, the type of its items
    PlyType CountType = PlyType::None; // a list's count type; None for a single value
};

// One "element" line with the properties that follow it. The order of Props is the order of the
// values in each record, so an index into Props also names a column of the body.
struct Element {
    std::string Name;
    long long Count = 0;
    std::vector<Property> Props;
};

// Splits at runs of blanks and tabs, so no word is empty and a blank line gives an empty list.
// "element  vertex 8" gives "element", "vertex" and "8".
std::vector<std::string> SplitWords(const char *Text) {
    std::vector<std::string> Words;
    const char *p = Text;
    for (;;) {
        while (*p == ' ' || *p == '\t') {
            p++;
        }
        if (*p == 0) {
            return Words;
        }
        const char *Start = p;
        while (*p != 0 && *p != ' ' && *p != '\t') {
            p++;
        }
        Words.emplace_back(Start, p);
    }
}

// Accepts plain decimal digits only, with no sign. The limit of 18 digits keeps the result below
// 10^18, which fits a long long, so the multiplication cannot overflow. Value is written only on
// success.
bool ParseCount(const std::string &Text, long long *Value) {
    if (Text.empty() || Text.size() > 18) {
        return false;
    }
    long long v = 0;
    for (const char c : Text) {
        if (c < '0' || c > '9') {
            return false;
        }
        v = v * 10 + (c - '0');
    }
    *Value = v;
    return true;
}

// Reads the body of one file after its header.
class PlyBody {
public:
    PlyBody(cDataBlock &In, cMeshConatainer &Mesh, bool Binary, bool BigEndian, const cStr &Path)
        : m_In(In), m_Mesh(Mesh), m_Binary(Binary), m_BigEndian(BigEndian), m_Path(Path) {}

    // Reads every element in order; false (warning logged) when the data ends early or a
    // count cannot fit the bytes left.
    bool Read(const std::vector<Element> &Elements, const Element *Vertices, const int Xyz[3], const Element *Faces,
              int FaceList);

private:
    // Returns false after logging, so that callers can report and leave in one statement.
    bool Truncated(const Element &e) {
        CoreWarning("cMeshPly::Decode(): \"%s\" ends inside its %s elements.", m_Path.ToCharPtr(), e.Name.c_str());
        return false;
    }
    // The next text token into m_Token; false at the end of the data.
    bool Token();
    // One value as an integer (saturated) / as a float; false when the data ended.
    bool ReadInteger(PlyType t, long long *Value);
    bool ReadFloat(PlyType t, float *Value);
    bool SkipValue(PlyType t);
    // The least bytes one record of e takes.
    long long MinRecordBytes(const Element &e) const;
    void AddFace(long long FaceNumber, int n);

    cDataBlock &m_In;
    cMeshConatainer &m_Mesh;
    const bool m_Binary, m_BigEndian;
    // A reference, like m_In and m_Mesh: the path must outlive this object.
    const cStr &m_Path;
    // Holds the latest text token, zero-terminated; the next Token call overwrites it.
    char m_Token[64] = {};
    // Corners of the face being read. It is kept across records so that its memory is reused, and
    // it holds raw file values until AddFace has checked their range.
    std::vector<long long> m_Corners;
    // Skipped faces, counted over the whole body and reported at the end of Read.
    int m_ShortFaces = 0, m_BadFaces = 0;
};

// Line ends count as plain separators, so a text record may span lines or share one with others.
// Zero bytes separate as well. The separator after the token is consumed with it.
bool PlyBody::Token() {
    int c = m_In.Get();
    while (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f' || c == 0) {
        c = m_In.Get();
    }
    if (c < 0) {
        return false;
    }
    int n = 0;
    while (c >= 0 && !(c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f' || c == 0)) {
        // A longer token keeps its first 63 characters, but the loop runs on to its end; otherwise
        // the remainder would be taken for the next value and shift all that follow.
        if (n < int(sizeof(m_Token)) - 1) {
            m_Token[n++] = char(c);
        }
        c = m_In.Get();
    }
    m_Token[n] = 0;
    return true;
}

// In a text file t is not used: digits are read after an optional sign and reading stops at the
// first other character, so "3.7" gives 3 and a token without digits gives 0. In a binary file t
// decides the size and the sign extension.
bool PlyBody::ReadInteger(PlyType t, long long *Value) {
    if (!m_Binary) {
        if (!Token()) {
            return false;
        }
        const char *p = m_Token;
        const bool Negative = *p == '-';
        p += *p == '-' || *p == '+';
        long long v = 0;
        while (*p >= '0' && *p <= '9') {
            // Once v reaches 2^40, further digits are ignored. The largest result is near 1.1 *
            // 10^13, far from overflow yet still beyond any int, so range checks on counts and
            // corners reject it.
            v = v < (1LL << 40) ? v * 10 + (*p - '0') : v;
            p++;
        }
        *Value = Negative ? -v : v;
        return true;
    }
    unsigned char b[8];
    const int Size = TypeSize(t);
    if (m_In.Take(b, Size) != Size) {
        return false;
    }
    // Mirrors the value's bytes in place, for example b0 b1 b2 b3 to b3 b2 b1 b0; single bytes
    // stay as they are. The memcpy calls below then rely on a little-endian host.
    if (m_BigEndian) {
        for (int i = 0; i < Size / 2; i++) {
            std::swap(b[i], b[Size - 1 - i]);
        }
    }
    switch (t) {
    case PlyType::Char:
        *Value = (signed char)b[0];
        break;
    case PlyType::UChar:
        *Value = b[0];
        break;
    case PlyType::Short: {
        int16_t v;
        std::memcpy(&v, b, 2);
        *Value = v;
        break;
    }
    case PlyType::UShort: {
        uint16_t v;
        std::memcpy(&v, b, 2);
        *Value = v;
        break;
    }
    case PlyType::Int: {
        int32_t v;
        std::memcpy(&v, b, 4);
        *Value = v;
        break;
    }
    case PlyType::UInt: {
        uint32_t v;
        std::memcpy(&v, b, 4);
        *Value = v;
        break;
    }
    default: // the header allows only integer types here
        *Value = 0;
        break;
    }
    return true;
}

// Used for the vertex coordinates only. The binary branch handles just the 4-byte float, which is
// enough because DecodePly refuses coordinates declared with another type.
bool PlyBody::ReadFloat(PlyType t, float *Value) {
    if (!m_Binary) {
        if (!Token()) {
            return false;
        }
        *Value = ToFloat(m_Token);
        return true;
    }
    uint32_t v;
    if (t != PlyType::Float || m_In.Take(&v, 4) != 4) {
        return false;
    }
    if (m_BigEndian) {
        cMeshPly::swaplbe(v);
    }
    std::memcpy(Value, &v, 4);
    return true;
}

// Consumes one unwanted value. In text that is one token whatever the type, in binary the type's
// exact size.
bool PlyBody::SkipValue(PlyType t) {
    if (!m_Binary) {
        return Token();
    }
    unsigned char b[8];
    const int Size = TypeSize(t);
    return m_In.Take(b, Size) == Size;
}

// A list counts only its count value, since it may be empty. In text each value is taken as one
// character and one separator. A vertex of three floats gives 12 in binary and 6 in text; a "uchar
// int" face list gives 1 in binary.
long long PlyBody::MinRecordBytes(const Element &e) const {
    long long Bytes = 0;
    for (const Property &p : e.Props) {
        Bytes += m_Binary ? TypeSize(p.CountType != PlyType::None ? p.CountType : p.Type) : 2;
    }
    return Bytes;
}

// Adds one polygon from the first n entries of m_Corners, or skips it and counts the skip. A
// skipped face does not fail the file.
void PlyBody::AddFace(long long FaceNumber, int n) {
    if (n < 3) {
        m_ShortFaces++;
        return;
    }
    const int Positions = m_Mesh.Positions.Count();
    // Checks every corner before anything is added, so a bad face leaves no half-written polygon
    // in Polys.
    for (int k = 0; k < n; k++) {
        if (m_Corners[size_t(k)] < 0 || m_Corners[size_t(k)] >= Positions) {
            if (m_BadFaces++ < MaxSkippedFaceLines) {
                CoreWarning("cMeshPly::Decode(): Face %lld refers to vertex %lld of %d; skipped.", FaceNumber,
                            m_Corners[size_t(k)], Positions);
            }
            return;
        }
    }
    // A polygon is a header row with the corner count, surface 0 and object 0, followed by one row
    // per corner. The -1 entries mean no texture coordinate and no normal. A triangle takes four
    // rows.
    m_Mesh.Polys.Add(Triple{n, 0, 0});
    for (int k = 0; k < n; k++) {
        m_Mesh.Polys.Add(Triple{int(m_Corners[size_t(k)]), -1, -1});
    }
}

bool PlyBody::Read(const std::vector<Element> &Elements, const Element *Vertices, const int Xyz[3],
                   const Element *Faces, int FaceList) {
    for (const Element &e : Elements) {
        const long long MinBytes = MinRecordBytes(e);
        if (MinBytes == 0) {
            continue; // nothing stored per record
        }
        // A text record of k values takes at least 2k - 1 bytes.
        const long long Left = m_In.Left() + (m_Binary ? 0 : 1);
        // Dividing avoids the overflow that e.Count * MinBytes could cause with a count of up to
        // 18 digits. In text, two vertices such as "0 0 0" take 11 bytes at least: Left is 12,
        // MinBytes is 6, and 12 / 6 allows both.
        if (e.Count > Left / MinBytes) {
            return Truncated(e);
        }
        // Elements are recognised by address, so Vertices and Faces must point into this very list
        // and not into a copy. With a "uchar int" list a triangle takes 1 + 12 = 13 bytes; room is
        // reserved only when the data left could hold that for every face.
        if (&e == Faces && m_Binary && e.Props.size() == 1 &&
            e.Count * (MinBytes + 3 * TypeSize(e.Props[0].Type)) <= Left) {
            // Mostly triangles: the polygons fit without growing.
            m_Mesh.Polys.EnsureCapacity(m_Mesh.Polys.Count() + int(4 * e.Count));
        }
        for (long long r = 0; r < e.Count; r++) {
            // -1 means that this record brought no corner list. An empty list gives 0 instead,
            // which AddFace counts as a short face.
            int FaceCorners = -1;
            float Point[3] = {0.0f, 0.0f, 0.0f};
            for (size_t pi = 0; pi < e.Props.size(); pi++) {
                const Property &p = e.Props[pi];
                if (p.CountType != PlyType::None) {
                    long long n = 0;
                    if (!ReadInteger(p.CountType, &n)) {
                        return Truncated(e);
                    }
                    const long long ItemBytes = m_Binary ? TypeSize(p.Type) : 2;
                    // Bounds n before m_Corners is resized, so a corrupt count cannot ask for more
                    // memory than the remaining data justifies. The added 1 allows for a last text
                    // item without a separator; a binary list one item too long still fails when
                    // its items are read.
                    if (n < 0 || n > m_In.Left() / ItemBytes + 1 || n > INT_MAX / 4) {
                        return Truncated(e);
                    }
                    const bool Kept = &e == Faces && int(pi) == FaceList;
                    if (Kept) {
                        // The polygon adds n + 1 rows, and the total must still fit the int that
                        // counts the rows of Polys.
                        if (m_Mesh.Polys.Count() > INT_MAX - 1 - n) {
                            CoreWarning("cMeshPly::Decode(): \"%s\" has more corners than a mesh holds.",
                                        m_Path.ToCharPtr());
                            return false;
                        }
                        m_Corners.resize(size_t(n));
                        for (long long k = 0; k < n; k++) {
                            if (!ReadInteger(p.Type, &m_Corners[size_t(k)])) {
                                return Truncated(e);
                            }
                        }
                        FaceCorners = int(n);
                    } else {
                        // Lists other than the chosen one are still read item by item, because the
                        // next property begins only after their last item.
                        for (long long k = 0; k < n; k++) {
                            if (!SkipValue(p.Type)) {
                                return Truncated(e);
                            }
                        }
                    }
                    continue;
                }
                int Axis = -1;
                // Finds which coordinate this column feeds, if one does. The columns may stand in
                // any order and have others, such as colours, between them.
                if (&e == Vertices) {
                    for (int a = 0; a < 3; a++) {
                        Axis = Xyz[a] == int(pi) ? a : Axis;
                    }
                }
                const bool Ok = Axis >= 0 ? ReadFloat(p.Type, &Point[Axis]) : SkipValue(p.Type);
                if (!Ok) {
                    return Truncated(e);
                }
            }
            if (&e == Vertices) {
                // The index is in range because DecodePly sized Positions to this element's count.
                m_Mesh.Positions[int(r)] = cVec3(Point[0], Point[1], Point[2]);
            } else if (FaceCorners >= 0) {
                AddFace(r, FaceCorners);
            }
        }
    }
    if (m_ShortFaces > 0) {
        CoreWarning("cMeshPly::Decode(): %d faces with fewer than 3 corners skipped.", m_ShortFaces);
    }
    if (m_BadFaces > 0) {
        CoreWarning("cMeshPly::Decode(): %d faces with a corner outside the vertices skipped in all.", m_BadFaces);
    }
    return true;
}

// Reads the header and the body into Mesh; false (warning logged) when the file is refused.
bool DecodePly(cData &Data, cMeshConatainer &Mesh) {
    cDataBlock In(Data);
    char Line[MaxHeaderLine + 1];
    const cStr &Path = Data.FilePn;
    if (!cMeshPly::ReadLine(In, Line, MaxHeaderLine) || std::strcmp(Line, "ply") != 0) {
        CoreWarning("cMeshPly::Decode(): \"%s\" does not begin with the line \"ply\".", Path.ToCharPtr());
        return false;
    }
    bool Binary = false, BigEndian = false, Ended = false;
    std::vector<Element> Elements;
    // Lines with other keywords, such as comments, are passed over. Each property belongs to the
    // latest element line, which is why one that comes before any element is refused.
    while (cMeshPly::ReadLine(In, Line, MaxHeaderLine)) {
        const std::vector<std::string> w = SplitWords(Line);
        if (w.empty()) {
            continue;
        }
        if (w[0] == "end_header") {
            Ended = true;
            break;
        }
        if (w[0] == "format" && w.size() > 1) {
            // A format word other than the two binary ones, or no format line at all, leaves the
            // body to be read as text.
            Binary = w[1] == "binary_little_endian" || w[1] == "binary_big_endian";
            BigEndian = w[1] == "binary_big_endian";
        } else if (w[0] == "element") {
            Element e;
            if (w.size() < 3 || !ParseCount(w[2], &e.Count)) {
                CoreWarning("cMeshPly::Decode(): Bad element line \"%s\".", Line);
                return false;
            }
            e.Name = w[1];
            Elements.push_back(e);
        } else if (w[0] == "property") {
            Property p;
            const bool List = w.size() > 1 && w[1] == "list";
            if (List && w.size() >= 5) {
                p.CountType = ParseType(w[2]);
                p.Type = ParseType(w[3]);
                p.Name = w[4];
            } else if (!List && w.size() >= 3) {
                p.Type = ParseType(w[1]);
                p.Name = w[2];
            }
            if (Elements.empty() || p.Type == PlyType::None || (List && !IsInteger(p.CountType))) {
                CoreWarning("cMeshPly::Decode(): Bad property line \"%s\".", Line);
                return false;
            }
            Elements.back().Props.push_back(p);
        }
    }
    if (!Ended) {
        CoreWarning("cMeshPly::Decode(): \"%s\" ends before \"end_header\".", Path.ToCharPtr());
        return false;
    }

    // These pointers are taken only after the header loop, since a push_back could move the
    // elements. The first element of each name wins; a later one with the same name is read past
    // like any other. A file without faces is accepted and gives positions only.
    const Element *Vertices = nullptr;
    const Element *Faces = nullptr;
    for (const Element &e : Elements) {
        Vertices = Vertices == nullptr && e.Name == "vertex" ? &e : Vertices;
        Faces = Faces == nullptr && e.Name == "face" ? &e : Faces;
    }
    int Xyz[3] = {-1, -1, -1};
    const char *Axes[3] = {"x", "y", "z"};
    // Without a vertex element the inner loop does not run and the check below refuses the file at
    // x, so Vertices is not null from here on.
    for (int a = 0; a < 3; a++) {
        for (size_t i = 0; Vertices != nullptr && i < Vertices->Props.size() && Xyz[a] < 0; i++) {
            const Property &p = Vertices->Props[i];
            if (p.Name != Axes[a]) {
                continue;
            }
            if (p.Type != PlyType::Float || p.CountType != PlyType::None) {
                CoreWarning("cMeshPly::Decode(): Coordinate %s of \"%s\" is not a float; not read.", Axes[a],
                            Path.ToCharPtr());
                return false;
            }
            Xyz[a] = int(i);
        }
        if (Xyz[a] < 0) {
            CoreWarning("cMeshPly::Decode(): \"%s\" declares no vertex coordinate %s.", Path.ToCharPtr(), Axes[a]);
            return false;
        }
    }
    // The corner list: "vertex_indices" (or "vertex_index"), else the face's first list.
    int FaceList = -1;
    for (size_t i = 0; Faces != nullptr && i < Faces->Props.size(); i++) {
        const Property &p = Faces->Props[i];
        if (p.CountType == PlyType::None) {
            continue;
        }
        if (p.Name == "vertex_indices" || p.Name == "vertex_index") {
            FaceList = int(i);
            break;
        }
        // Remembers the first list as a fallback while the search goes on; a later list with one
        // of the two names still replaces it.
        FaceList = FaceList < 0 ? int(i) : FaceList;
    }
    if (FaceList >= 0 && !IsInteger(Faces->Props[size_t(FaceList)].Type)) {
        CoreWarning("cMeshPly::Decode(): The corner indices of \"%s\" are not integers.", Path.ToCharPtr());
        return false;
    }

    // Every vertex takes at least its three coordinates: a count the file cannot hold is
    // refused before the positions are made.
    const long long MinVertex = Binary ? 12 : 5;
    // A coarse check with the smallest possible vertex: with 119 binary bytes left, 120 / 12 lets
    // 10 vertices through, and Read then refuses them by the exact 119 / 12 = 9. The INT_MAX / 2
    // limit keeps the conversion to int below valid.
    if (Vertices->Count > (In.Left() + 1) / MinVertex || Vertices->Count > INT_MAX / 2) {
        CoreWarning("cMeshPly::Decode(): \"%s\" cannot hold its %lld vertices.", Path.ToCharPtr(), Vertices->Count);
        return false;
    }
    // The one surface and the one object that the zeros in each polygon header refer to.
    cSurface Surface;
    Surface.Name = "plyMaterial";
    Mesh.Surfaces.Add(Surface);
    cObject Object;
    Object.Name = "plyObject";
    Mesh.Objects.Add(Object);
    Mesh.Positions.SetCount(int(Vertices->Count), cVec3(0.0f, 0.0f, 0.0f));
    if (Mesh.Positions.Count() != int(Vertices->Count)) {
        CoreWarning("cMeshPly::Decode(): Out of memory for the vertices of \"%s\".", Path.ToCharPtr());
        return false;
    }
    PlyBody Body(In, Mesh, Binary, BigEndian, Path);
    return Body.Read(Elements, Vertices, Xyz, Faces, FaceList);
}

} // namespace

// Buffer needs Max + 1 bytes. Empty lines are skipped, and only the line's own end is consumed, so
// after "end_header" the block stands at the body. A last line without a line end returns false,
// although its text is in Buffer.
bool cMeshPly::ReadLine(cDataBlock &In, char *Buffer, int Max) {
    int n = 0;
    Buffer[0] = 0;
    for (;;) {
        const int c = In.Get();
        if (c <= 0) {
            Buffer[n] = 0;
            return false; // a zero byte or the end of the data
        }
        if (c == '\n' || c == '\r') {
            // A carriage return takes a line feed after it along.
            if (c == '\r' && In.Peek() == '\n') {
                In.Get();
            }
            if (n == 0) {
                continue; // line ends before the first character
            }
            Buffer[n] = 0;
            return true;
        }
        if (n < Max) {
            Buffer[n++] = char(c);
        }
    }
}

const char *cMeshPly::nextsp(const char *Text) {
    while (*Text != 0 && *Text != ' ') {
        Text++;
    }
    while (*Text == ' ') {
        Text++;
    }
    return Text;
}

// Reverses the four bytes unconditionally, 0x12345678 to 0x78563412; the caller decides whether
// the file's byte order calls for it.
void cMeshPly::swaplbe(uint32_t &Value) { Value = __builtin_bswap32(Value); }

// The caller owns the result. Until DecodePly has succeeded the unique_ptr holds the container, so
// a refused file frees whatever was read so far.
cMeshConatainer *cMeshPly::Decode(cData &Data) {
    if (Data.IsEof()) {
        return nullptr;
    }
    std::unique_ptr<cMeshConatainer> Mesh;
    const bool Read = FalseOnBadAlloc("cMeshPly::Decode(): Can't read the file", [&] {
        Mesh.reset(new cMeshConatainer());
        Mesh->Name = Data.FilePn;
        return DecodePly(Data, *Mesh);
    });
    return Read ? Mesh.release() : nullptr;
}

// Only positions and corner position indices are written. The first pass over the polygons
// completes before any output, because the header must state the face count and a bad corner must
// be found before bytes go out.
bool cMeshPly::Encode(cMeshConatainer &Mesh, cData *Data) {
    return FalseOnBadAlloc("cMeshPly::Encode(): Can't write the file", [&] {
        if (Data == nullptr || Data->WriteStream == nullptr) {
            CoreWarning("cMeshPly::Encode(): No file to write to.");
            return false;
        }
        // A count byte holds at most 255 corners; a larger polygon goes out as a fan.
        const cList<Triple> &Polys = Mesh.Polys;
        long long Faces = 0;
        for (int H = 0; H < Polys.Count(); H += Polys[H][0] + 1) {
            // The next header is found from this count, so a count that runs past the list ends
            // the walk. The writing loop below stops at the same place, which keeps the declared
            // face count equal to the faces written.
            const int n = Polys[H][0];
            if (n < 0 || n >= Polys.Count() - H) {
                break;
            }
            for (int k = 1; k <= n; k++) {
                if (Polys[H + k][0] < 0 || Polys[H + k][0] >= Mesh.Positions.Count()) {
                    CoreWarning("cMeshPly::Encode(): A corner refers to position %d of %d.", Polys[H + k][0],
                                Mesh.Positions.Count());
                    return false;
                }
            }
            // A fan over n corners has n - 2 triangles: 300 corners count as 298 faces.
            Faces += n > 255 ? n - 2 : 1;
        }
        if (Faces > INT_MAX) {
            CoreWarning("cMeshPly::Encode(): %lld faces are more than a file holds.", Faces);
            return false;
        }
        char Header[512];
        std::snprintf(Header, sizeof(Header),
                      "ply\nformat binary_little_endian 1.0\ncomment by Pelmora\nelement vertex %d\nproperty float "
                      "x\nproperty float y\nproperty float z\nelement face %d\nproperty list uchar int "
                      "vertex_indices\nend_header\n",
                      Mesh.Positions.Count(), int(Faces));
        Data->WriteString(Header);
        static_assert(sizeof(cVec3) == 12, "positions are three packed floats");
        // Writes at most 2^20 positions at a time, 12,582,912 bytes, because Write takes its size
        // as an int and the whole array may exceed that.
        for (int i = 0; i < Mesh.Positions.Count(); i += 1 << 20) {
            const int n = std::min(Mesh.Positions.Count() - i, 1 << 20);
            Data->Write(&Mesh.Positions[i], n * 12);
        }
        std::vector<unsigned char> Out;
        // Appends the bytes in host order, which matches the declared little-endian format on a
        // little-endian host.
        auto Put = [&Out](const void *p, size_t Bytes) {
            const unsigned char *b = static_cast<const unsigned char *>(p);
            Out.insert(Out.end(), b, b + Bytes);
        };
        auto Face = [&](int a, int b, int c) {
            const unsigned char Three = 3;
            const int32_t Corners[3] = {a, b, c};
            Put(&Three, 1);
            Put(Corners, 12);
        };
        for (int H = 0; H < Polys.Count(); H += Polys[H][0] + 1) {
            const int n = Polys[H][0];
            if (n < 0 || n >= Polys.Count() - H) {
                break;
            }
            if (n > 255) {
                // Every triangle shares corner 1: (1, 2, 3), (1, 3, 4) and so on to (1, n - 1, n),
                // which gives the n - 2 faces counted above.
                for (int k = 2; k < n; k++) {
                    Face(Polys[H + 1][0], Polys[H + k][0], Polys[H + k + 1][0]);
                }
            } else {
                const unsigned char Count = (unsigned char)n;
                Put(&Count, 1);
                for (int k = 1; k <= n; k++) {
                    const int32_t Index = Polys[H + k][0];
                    Put(&Index, 4);
                }
            }
            // Passes the faces on in pieces of about 1 MiB, so the buffer does not grow to the
            // size of the whole face list. The write after the loop sends the remainder.
            if (Out.size() >= (size_t(1) << 20)) {
                Data->Write(Out.data(), int(Out.size()));
                Out.clear();
            }
        }
        Data->Write(Out.data(), int(Out.size()));
        return true;
    });
}

} // namespace comms
