/*
 * Reads STL meshes, binary or text, into a container of welded positions and polygons, and writes
 * them back. Decode hands over to DecodeStl, which settles the form from the file size and first
 * word, then pulls text through LoadLine or facets through LoadByte. Both readers share one input
 * block and leave their results in members (Line, Words, Facet, FacetsLeft), so a codec object
 * serves one decode at a time. Encode triangulates, checks the corners, and picks the binary or
 * the text writer. FindMeshError stands apart: it rebuilds a mesh's polygons in another container,
 * merging close positions.
 */
#include "excomms/cMeshStl.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "app/core/ToFloat.h"
#include "app/core/uni_hash.h"
#include "app/utils/FloatPointHash.h"
#include "comms/core/cBadAlloc.h"
#include "comms/core/cCoreHooks.h"
#include "excomms/cData.h"
#include "excomms/cMeshConatainer.h"
#include "excomms/cMeshObj.h"

namespace comms {

namespace {

using Triple = cVec<int, 3>;

// Serves two ends: the size of the input block, and the amount of text ExportASCII gathers before
// it writes.
constexpr size_t BlockSize = 1 << 16;
constexpr int HeaderSize = 80;
constexpr int FacetSize = 50; // 12 floats and a 16-bit attribute
constexpr char BinaryHeader[] = "Exported from Pelmora\n";

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == 0; }

// The normalised sum of the cross products of neighbouring edges: the face normal of any
// planar polygon whatever its winding start, (0, 0, 0) for a degenerate one.
cVec3 PolygonNormal(const cList<cVec3> &Positions, const Triple *Corners, int n) {
    // For a triangle the three cross products are equal: (0,0,0), (1,0,0), (0,1,0) gives (0,0,1)
    // three times, and the sum (0,0,3) is normalised to (0,0,1). With n = 0 the loop does not run
    // and the zero vector comes back.
    cVec3 Sum(0.0f, 0.0f, 0.0f);
    for (int i = 0; i < n; i++) {
        const cVec3 &p0 = Positions[Corners[i][0]];
        const cVec3 &p1 = Positions[Corners[(i + 1) % n][0]];
        const cVec3 &p2 = Positions[Corners[(i + 2) % n][0]];
        Sum += cVec3::Cross(p1 - p0, p2 - p1);
    }
    const float Length = Sum.Length();
    return Length > 0.0f ? Sum / Length : cVec3(0.0f, 0.0f, 0.0f);
}

// The polygon count when no polygon of the stream has more than 3 corners, else 0.
int CountTriangular(const cList<Triple> &Polys) {
    // Polys is a flat stream: a head {corner count, surface, object}, then that many corner
    // triples with the position index first. H hops from head to head, so a triangle takes 4
    // entries.
    int Count = 0;
    for (int H = 0; H < Polys.Count(); H += Polys[H][0] + 1) {
        const int n = Polys[H][0];
        // The last test refuses a polygon whose corners run past the end: 4 entries left hold a
        // head and 3 corners, so n = 3 passes, while with 3 entries left it does not. Subtracting
        // H keeps a huge n from overflowing a sum.
        if (n < 0 || n > 3 || n >= Polys.Count() - H) {
            return 0;
        }
        Count++;
    }
    return Count;
}

// The object named Name, appended with the identity transform when there is none.
int FindObject(cMeshConatainer &Mesh, const cStr &Name) {
    // The index goes into the polygon heads, so solids that share a name end up in one object.
    for (int i = 0; i < Mesh.Objects.Count(); i++) {
        if (Mesh.Objects[i].Name == Name) {
            return i;
        }
    }
    cObject Object;
    Object.Name = Name;
    Mesh.Objects.Add(Object);
    return Mesh.Objects.Count() - 1;
}

// Whether a last line's first word is the start of a keyword cut off with the file.
bool CutKeyword(const cStr &Word) {
    static const char *const Keywords[] = {"solid", "facet", "outer", "vertex", "endloop", "endfacet", "endsolid"};
    for (const char *k : Keywords) {
        // The word must be shorter than the keyword: "endfac" counts as cut off, "endfacet" does
        // not. No keyword here is the beginning of another, so a whole one is not mistaken for a
        // cut one.
        if (Word.Length() < int(std::strlen(k)) && std::strncmp(k, Word.ToCharPtr(), size_t(Word.Length())) == 0) {
            return true;
        }
    }
    return false;
}

// A name on one line.
cStr LineSafe(const cStr &Text) {
    // A line break in the name would put its tail on a line of its own, where a reader could take
    // the first word for a keyword.
    cStr s(Text);
    s.Replace('\r', ' ', 0, s.Length());
    s.Replace('\n', ' ', 0, s.Length());
    return s;
}

} // namespace

cMeshConatainer *cMeshStl::Decode(cData &Data) {
    if (Data.IsEof()) {
        return nullptr;
    }
    // A file that needs more memory than there is fails like a damaged one.
    std::unique_ptr<cMeshConatainer> Mesh;
    const bool Read = FalseOnBadAlloc("cMeshStl::DecodeStl(): Can't read the file", [&] {
        Mesh.reset(new cMeshConatainer());
        Mesh->Name = Data.FilePn;
        return DecodeStl(Data, *Mesh);
    });
    // The block refers to Data and Input() recognises it by address alone, so it must go before
    // another cData can turn up at the same address. This runs after a failed read too.
    m_In.reset();
    Words.Free();
    // On success the caller owns the mesh; on failure the half-filled one is freed here.
    return Read ? Mesh.release() : nullptr;
}

cDataBlock &cMeshStl::Input(cData &Data) {
    if (m_In == nullptr || &m_In->Data != &Data) {
        m_In.reset(new cDataBlock(Data, BlockSize));
    }
    return *m_In;
}

// Returns -1 at the end of the data, 0 for a line without words (blank or all comment) and 1 when
// Words is filled.
int cMeshStl::LoadLine(cData &Data) {
    cDataBlock &In = Input(Data);
    // Line ends before the line's first byte are skipped.
    for (int c = In.Peek(); c == '\r' || c == '\n'; c = In.Peek()) {
        In.At++;
    }
    if (In.Peek() < 0) {
        return -1;
    }
    // The line may run past the held bytes: the block then grows until the line ends.
    size_t Scan = In.At;
    for (;;) {
        while (Scan < In.End && In.Bytes[Scan] != '\r' && In.Bytes[Scan] != '\n') {
            Scan++;
        }
        if (Scan < In.End) {
            break;
        }
        // Refill may move the held bytes, so the scan position is kept as a distance from In.At
        // and rebuilt afterwards. When there is nothing more to read, the line ends with the data.
        const size_t Offset = Scan - In.At;
        if (!In.Refill()) {
            Scan = In.End;
            break;
        }
        Scan = In.At + Offset;
    }
    std::string Text(In.Bytes.data() + In.At, Scan - In.At);
    // The line end itself stays unread. The next call skips it, and DecodeStl relies on it: if
    // Peek() finds nothing after a line, that line had no line end.
    In.At = Scan;
    for (char &c : Text) {
        if (c == 0) {
            c = ' '; // a zero byte cannot live in the line's text
        }
    }
    // Line keeps the text with its comment, for warnings; the words are split from what precedes
    // the '#'.
    Line = Text.c_str();
    const size_t Comment = Text.find('#');
    if (Comment != std::string::npos) {
        Text.resize(Comment);
    }
    Words.Clear();
    size_t i = 0;
    while (i < Text.size()) {
        while (i < Text.size() && IsBlank(Text[i])) {
            i++;
        }
        const size_t Start = i;
        while (i < Text.size() && !IsBlank(Text[i])) {
            i++;
        }
        if (i > Start) {
            Words.Add(cStr(Text.substr(Start, i - Start).c_str()));
        }
    }
    return Words.Count() > 0 ? 1 : 0;
}

// Takes the next 50-byte facet into Facet, in the machine's own byte order. FacetsLeft must be set
// first; a short read sets it to 0, so later calls return false as well.
bool cMeshStl::LoadByte(cData &Data) {
    if (FacetsLeft <= 0) {
        return false;
    }
    unsigned char Bytes[FacetSize];
    if (Input(Data).Take(Bytes, FacetSize) != FacetSize) {
        FacetsLeft = 0;
        return false;
    }
    std::memcpy(Facet, Bytes, sizeof(Facet));
    FacetsLeft--;
    return true;
}

bool cMeshStl::AddFace(cMeshConatainer &Mesh, int SurfaceWord, int Object, const cList<int> &Corners) {
    // Corners 5, 6, 7 of object 0 become {3, 0, 0}, {5, -1, -1}, {6, -1, -1}, {7, -1, -1}. The
    // head must come first, since readers of the stream step by its count.
    Mesh.Polys.Add(Triple{Corners.Count(), SurfaceWord, Object});
    for (const int Index : Corners) {
        Mesh.Polys.Add(Triple{Index, -1, -1});
    }
    return true;
}

// The result is a count, not a flag, and 0 also stands for a mesh without polygons.
int cMeshStl::IsMeshTriangular(const cMeshConatainer &Mesh) { return CountTriangular(Mesh.Polys); }

bool cMeshStl::DecodeStl(cData &Data, cMeshConatainer &Mesh) {
    m_In.reset(new cDataBlock(Data, BlockSize));
    cDataBlock &In = *m_In;
    Line = "";
    Words.Clear();
    FacetsLeft = 0;
    // 2,000,000 cells for the large files; a small file gets a table its size, which welds the
    // same and spares making (and clearing) the large one.
    const long long Cells = std::min(std::max((long long)Data.Size() / 8, 3517LL), 2000000LL);
    FloatPointHash Weld;
    Weld.SetHashParam(int(Cells), 0.005f);
    int Object = -1;
    int ShortFacets = 0;
    bool OutOfMemory = false;
    // -1 only when memory ran out; the decode then fails.
    auto WeldPoint = [&](const cVec3 &p) {
        const int Index = Weld.AddPoint(p, 0);
        OutOfMemory = OutOfMemory || Index < 0;
        return Index;
    };

    // The header, or as much of the file as there is.
    while (In.End < size_t(HeaderSize + 4) && In.Refill()) {
    }
    const long long Size = Data.Size();
    uint32_t Count = 0;
    bool Binary = false;
    if (In.End >= size_t(HeaderSize + 4)) {
        std::memcpy(&Count, In.Bytes.data() + HeaderSize, 4);
        // A binary header may begin with "solid" too: the size tells.
        Binary = HeaderSize + 4 + FacetSize * (long long)Count == Size;
    }
    bool Text = false;
    if (!Binary) {
        // The first word of the first line that is not empty; the header is held whole.
        size_t i = 0;
        while (i < In.End && (In.Bytes[i] == '\r' || In.Bytes[i] == '\n')) {
            i++;
        }
        while (i < In.End && (In.Bytes[i] == ' ' || In.Bytes[i] == '\t')) {
            i++;
        }
        const char *End = "\r\n \t#";
        // "solid" has to be a whole word, ended by a blank, a line end, a '#', a zero byte or the
        // end of the data, so "solidify" does not pass as text.
        Text = In.End - i >= 5 && std::memcmp(In.Bytes.data() + i, "solid", 5) == 0 &&
               (i + 5 == In.End || In.Bytes[i + 5] == 0 || std::strchr(End, In.Bytes[i + 5]) != nullptr);
    }
    if (!Text && !Binary) {
        if (In.End < size_t(HeaderSize + 4)) {
            CoreWarning("cMeshStl::DecodeStl(): \"%s\" is neither STL text nor as long as a binary header.",
                        Data.FilePn.ToCharPtr());
            return false;
        }
        // With a count of 2 the facets end at byte 184: a file of 190 bytes is read as binary, one
        // of 150 is refused. This check must precede the reservation for the polygons, which
        // trusts the count.
        if (HeaderSize + 4 + FacetSize * (long long)Count > Size) {
            CoreWarning("cMeshStl::DecodeStl(): \"%s\" holds fewer than the %u facets of its header.",
                        Data.FilePn.ToCharPtr(), Count);
            return false;
        }
        Binary = true; // trailing bytes after the facets are left alone
    }

    if (Text) {
        cList<int> Corners;
        // A file cut short ends inside a solid, a facet or a line: its last "endsolid" is
        // missing, or its last line is cut off before a keyword or a vertex's numbers end.
        bool InSolid = false, InFacet = false;
        const char *Cut = nullptr;
        int Read;
        while ((Read = LoadLine(Data)) >= 0) {
            if (Read == 0) {
                continue;
            }
            const cStr &First = Words[0];
            // True when no line end follows this line, the one case in which it may have been cut
            // off. "vertex 1 2" then counts as a cut file, while the same line further up is
            // reported as short of coordinates.
            const bool LastLine = In.Peek() < 0;
            if (LastLine && (CutKeyword(First) || (First == "vertex" && Words.Count() < 4))) {
                Cut = "inside its last line";
                break;
            }
            if (First == "solid") {
                // The name is the first word after "solid" alone: "solid left wing" opens the
                // object "left".
                Object = FindObject(Mesh, Words.Count() > 1 ? Words[1] : cStr(""));
                InSolid = true;
            } else if (First == "endsolid") {
                InSolid = false;
            } else if (First == "facet") {
                InFacet = true;
            } else if (First == "endfacet") {
                InFacet = false;
            } else if (First == "vertex") {
                if (Words.Count() < 4) {
                    CoreWarning("cMeshStl::DecodeStl(): Too few position coordinates: \"%s\".", Line.ToCharPtr());
                    return false;
                }
                const cVec3 p(ToFloat(Words[1].ToCharPtr()), ToFloat(Words[2].ToCharPtr()),
                              ToFloat(Words[3].ToCharPtr()));
                // Corners gathers welded indices until "endloop" turns them into a polygon;
                // "outer" and the normal on the "facet" line are not used.
                Corners.Add(WeldPoint(p));
                if (OutOfMemory) {
                    break;
                }
            } else if (First == "endloop") {
                if (Object < 0) {
                    Object = FindObject(Mesh, cStr(""));
                }
                // A facet of fewer than 3 corners is no polygon.
                if (Corners.Count() >= 3) {
                    AddFace(Mesh, 0, Object, Corners);
                } else {
                    ShortFacets++;
                }
                Corners.Clear();
            }
        }
        // The facet is tested before the solid, because a file that ends inside a facet is
        // normally inside its solid too and the narrower place is the one to report.
        if (Cut == nullptr && (InFacet || Corners.Count() > 0)) {
            Cut = "inside a facet";
        } else if (Cut == nullptr && InSolid) {
            Cut = "before \"endsolid\"";
        }
        if (!OutOfMemory && Cut != nullptr) {
            CoreWarning("cMeshStl::DecodeStl(): \"%s\" is cut short: it ends %s.", Data.FilePn.ToCharPtr(), Cut);
            return false;
        }
    } else {
        In.At = size_t(HeaderSize + 4);
        FacetsLeft = int(Count);
        // The count was checked against the file size, so the polygons fit what was read.
        Mesh.Polys.EnsureCapacity(Mesh.Polys.Count() + 4 * FacetsLeft);
        // A binary file with no facets gets no object.
        if (FacetsLeft > 0) {
            Object = FindObject(Mesh, cStr(""));
        }
        while (LoadByte(Data)) {
            const int a = WeldPoint(cVec3(Facet[3], Facet[4], Facet[5]));
            const int b = WeldPoint(cVec3(Facet[6], Facet[7], Facet[8]));
            const int c = WeldPoint(cVec3(Facet[9], Facet[10], Facet[11]));
            // Tested before the polygon is added, so that an index of -1 does not reach Polys.
            if (OutOfMemory) {
                break;
            }
            // The same layout AddFace produces, added in one go. Facet[0] to Facet[2], the stored
            // normal, are not used; the writers compute normals afresh.
            const Triple Face[4] = {{3, 0, Object}, {a, -1, -1}, {b, -1, -1}, {c, -1, -1}};
            Mesh.Polys.AddRange(Face, 4);
        }
    }
    if (OutOfMemory) {
        CoreWarning("cMeshStl::DecodeStl(): Out of memory for the positions of \"%s\".", Data.FilePn.ToCharPtr());
        return false;
    }
    if (ShortFacets > 0) {
        CoreWarning("cMeshStl::DecodeStl(): %d facets with fewer than 3 corners skipped.", ShortFacets);
    }
    const DynArray<cVec3> &Points = Weld.Points();
    // Polys already holds indices into the weld's points. They fit because Mesh.Positions was
    // empty until now and the points are copied in their order.
    Mesh.Positions.AddRange(Points.ToPtr(), Points.Count());
    // The polygons name surface 0, so there has to be one.
    if (Mesh.Surfaces.IsEmpty()) {
        cSurface Surface;
        Surface.Name = "default";
        Mesh.Surfaces.Add(Surface);
    }
    return true;
}

bool cMeshStl::Encode(cMeshConatainer &Mesh, cData *Data) {
    return FalseOnBadAlloc("cMeshStl::Encode(): Can't write the file", [&] {
        if (Data == nullptr || Data->WriteStream == nullptr) {
            CoreWarning("cMeshStl::Encode(): No file to write to.");
            return false;
        }
        cList<Triple> Tris;
        Mesh.Triangulate(Tris);
        // Each triangle takes 4 entries, the head at H and the corners at H + 1 to H + 3. All
        // corners are checked before the first byte goes out, so a refused mesh writes nothing,
        // and the exporters can index Positions without a check.
        for (int H = 0; H < Tris.Count(); H += 4) {
            for (int k = 1; k <= 3; k++) {
                const int p = Tris[H + k][0];
                if (p < 0 || p >= Mesh.Positions.Count()) {
                    CoreWarning("cMeshStl::Encode(): A corner refers to position %d of %d.", p,
                                Mesh.Positions.Count());
                    return false;
                }
            }
        }
        const int Count = CountTriangular(Tris);
        // The count is 0 when there are no triangles, so an empty mesh is written as text: a solid
        // without facets.
        if (Count > 0) {
            ExportBinar(Mesh, Tris, Data, Count);
        } else {
            ExportASCII(Mesh, Tris, Data);
        }
        return true;
    });
}

void cMeshStl::ExportBinar(const cMeshConatainer &Mesh, const cList<cVec<int, 3>> &Polys, cData *Data,
                           int TriangleCount) {
    char Header[HeaderSize];
    std::memset(Header, ' ', sizeof(Header));
    // The terminating zero is left out, and the rest of the 80 bytes stays filled with spaces.
    std::memcpy(Header, BinaryHeader, sizeof(BinaryHeader) - 1);
    Data->Write(Header, HeaderSize);
    Data->WriteDword(unsigned(TriangleCount));
    // Facets go out in blocks rather than value by value.
    std::vector<unsigned char> Out;
    Out.reserve(FacetSize * 4096);
    for (int H = 0; H < Polys.Count();) {
        const int n = Polys[H][0];
        if (n < 0 || n >= Polys.Count() - H) {
            break;
        }
        const Triple *Corners = &Polys[H + 1];
        const cVec3 Normal = PolygonNormal(Mesh.Positions, Corners, n);
        float Values[3] = {Normal.x, Normal.y, Normal.z};
        auto Put = [&Out](const void *p, size_t Bytes) {
            const unsigned char *b = static_cast<const unsigned char *>(p);
            Out.insert(Out.end(), b, b + Bytes);
        };
        Put(Values, 12);
        // The normal, three corners and the attribute make 12 + 36 + 2 = 50 bytes. The record has
        // its fixed size because Encode passes triangles; another corner count would shift all
        // facets after it.
        for (int k = 0; k < n; k++) {
            const cVec3 &p = Mesh.Positions[Corners[k][0]];
            Values[0] = p.x, Values[1] = p.y, Values[2] = p.z;
            Put(Values, 12);
        }
        const unsigned char Attribute[2] = {0, 0};
        Put(Attribute, 2);
        // 4096 facets are 204,800 bytes, the reserved size, so with triangles the buffer is
        // written out just as it fills and does not grow.
        if (Out.size() >= FacetSize * 4096) {
            Data->Write(Out.data(), int(Out.size()));
            Out.clear();
        }
        H += n + 1;
    }
    Data->Write(Out.data(), int(Out.size()));
}

void cMeshStl::ExportASCII(const cMeshConatainer &Mesh, const cList<cVec<int, 3>> &Polys, cData *Data) {
    const cStr Name = Mesh.Name.IsEmpty() ? cStr("object") : LineSafe(Mesh.Name);
    std::string Out = "solid ";
    Out += Name.ToCharPtr();
    Out += "\r\n";
    for (int H = 0; H < Polys.Count();) {
        const int n = Polys[H][0];
        if (n < 0 || n >= Polys.Count() - H) {
            break;
        }
        const Triple *Corners = &Polys[H + 1];
        const cVec3 Normal = PolygonNormal(Mesh.Positions, Corners, n);
        Out += "facet normal ";
        Out += Write3Floats(Normal.x, Normal.y, Normal.z);
        Out += "\r\nouter loop\r\n";
        for (int k = 0; k < n; k++) {
            const cVec3 &p = Mesh.Positions[Corners[k][0]];
            Out += "vertex ";
            Out += Write3Floats(p.x, p.y, p.z);
            Out += "\r\n";
        }
        Out += "endloop\r\nendfacet\r\n \r\n";
        // Tested after a whole facet, so a block can run somewhat over BlockSize; what remains
        // goes out together with the "endsolid" line.
        if (Out.size() >= BlockSize) {
            Data->Write(Out.data(), int(Out.size()));
            Out.clear();
        }
        H += n + 1;
    }
    Out += "endsolid ";
    Out += Name.ToCharPtr();
    Out += "\r\n";
    Data->Write(Out.data(), int(Out.size()));
}

// Copies the usable polygons of Source into Target with close positions merged. Broken polygons
// are skipped silently, and the result is true either way.
bool cMeshStl::FindMeshError(const cMeshConatainer &Source, cMeshConatainer &Target) {
    // Grid cells of 0.01 to the index of the position entered under them in Target.
    std::unique_ptr<uni_hash<unsigned int, ::hVec3, 400000, 512>> Grid(
        new uni_hash<unsigned int, ::hVec3, 400000, 512>());
    auto Place = [&](const cVec3 &p) {
        // Coordinates are cut towards zero: 0.123 falls in cell 12 and 0.118 in cell 11. Cell 0 is
        // twice as wide as the others, from -0.01 to 0.01.
        const ::hVec3 Key{std::trunc(100.0f * p.x), std::trunc(100.0f * p.y), std::trunc(100.0f * p.z)};
        if (const unsigned int *Hit = Grid->get(Key)) {
            return int(*Hit);
        }
        // Two close points can lie on either side of a cell border, so the cells around are
        // searched too. The first hit wins, not the nearest: 0.110 and 0.129 merge although they
        // are 0.019 apart.
        for (int dx = -1; dx <= 1; dx++) {
            for (int dy = -1; dy <= 1; dy++) {
                for (int dz = -1; dz <= 1; dz++) {
                    const ::hVec3 Near{Key.x + float(dx), Key.y + float(dy), Key.z + float(dz)};
                    if (const unsigned int *Hit = Grid->get(Near)) {
                        return int(*Hit);
                    }
                }
            }
        }
        // Positions that were in Target beforehand are not in the grid. They keep their indices,
        // but nothing is merged with them.
        const int Index = Target.Positions.Count();
        Target.Positions.Add(p);
        Grid->add(Key, unsigned(Index));
        return Index;
    };
    const cList<Triple> &Polys = Source.Polys;
    cList<int> Seen, Corners;
    for (int H = 0; H < Polys.Count();) {
        const int n = Polys[H][0];
        if (n < 0 || n >= Polys.Count() - H) {
            break;
        }
        const Triple *Corner = &Polys[H + 1];
        // Moved on before the checks, since each "continue" below would otherwise meet the same
        // polygon again.
        H += n + 1;
        Seen.Clear();
        int Distance = 0, Repeat = -1;
        bool Missing = false;
        for (int k = 0; k < n; k++) {
            const int p = Corner[k][0];
            Missing = Missing || p < 0 || p >= Source.Positions.Count();
            for (int j = 0; j < Seen.Count(); j++) {
                if (Seen[j] == p) {
                    // Compares position indices, not coordinates; when several pairs match, the
                    // last one found is kept.
                    Distance = k - j;
                    Repeat = k;
                }
            }
            Seen.Add(p);
        }
        // Has to come before Place, which reads Source.Positions at these indices.
        if (Missing) {
            continue;
        }
        // A repeat is tolerated when its two corners are neighbours and enough corners remain.
        // Quad 4, 7, 7, 9 has distance 1 and becomes 4, 7, 9; quad 4, 7, 9, 4 has distance 3 = n -
        // 1 and loses its last corner. 4, 7, 4, 9 touches itself at distance 2 and is skipped, as
        // is a triangle with a repeat.
        if (Repeat >= 0 && !(n > 3 && (Distance == 1 || Distance == n - 1))) {
            continue;
        }
        Corners.Clear();
        for (int k = 0; k < n; k++) {
            if (k != Repeat) {
                Corners.Add(Place(Source.Positions[Corner[k][0]]));
            }
        }
        // Surface and object are set to 0 whatever they were in Source, and no surface or object
        // is added to Target here.
        AddFace(Target, 0, 0, Corners);
    }
    return true;
}

} // namespace comms
