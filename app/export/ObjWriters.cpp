/*
 * Turns the paint mesh into OBJ text with an MTL file beside it, and saves one texture per UV set
 * on the way. One path writes the faces of a corner table given by the caller; the other cuts each
 * face into a grid of cells and samples positions and normals from the mesh's interpolated
 * surface. Both check their input, open a text file, save the materials, then write positions,
 * texture coordinates, normals and faces in that order, because face lines refer to the earlier
 * lines by number. The target is replaced only by the commit at the end. Export sizes and the UV
 * set choice are shared PolyMesh state, and a name-based route connects the writers to the file
 * commands.
 */
#include "app/export/ObjWriters.h"

#include "app/core/FillEdges.h"
#include "app/core/uni_hash.h"
#include "app/files/ExportSettings.h"
#include "app/files/FileServices.h"
#include "app/paintmesh/PointGrid.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/paintmesh/SelRTSize.h"
#include "app/render/PlatformShims.h"
#include "app/tools/BasicTool.h"
#include "app/ui/TextManager.h"
#include "comms/core/cBadAlloc.h"
#include "comms/core/cCoreHooks.h"
#include "comms/core/cIO.h"
#include "excomms/cMeshObj.h"

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

// The file's own names sit in a namespace of their own: the library is built in batches of
// sources, whose anonymous namespaces meet.
namespace {
namespace objwriters {

using comms::cVec2;
using comms::cVec3;

// No material: the texture writers then choose faces by texture target alone.
constexpr int NoMaterial = -2;

// A text file written through a temporary file beside its target. Nothing replaces the target
// until Commit, and then only when every write went through.
class TextFile {
public:
    // A null or empty target opens nothing and leaves m_Fd at -1, so callers must test IsOpen
    // before they write.
    explicit TextFile(const char *Target) : m_Target(Target != nullptr ? Target : "") {
        if (!m_Target.empty()) {
            m_Fd = comms::cIO::OpenTempFile(m_Target.c_str(), &m_Temp);
        }
        if (m_Fd >= 0) {
            comms::cIO::SetReplacementMode(m_Fd, m_Target.c_str());
            // Matches the threshold in Put: text gathers to 1 MiB before it goes to the file,
            // which keeps the many short lines from costing a write each.
            m_Text.reserve(1 << 20);
        }
    }
    TextFile(const TextFile &) = delete;
    TextFile &operator=(const TextFile &) = delete;
    // A file not committed is removed.
    ~TextFile() {
        // Commit sets m_Fd to -1 whatever its result, so this runs only for a file abandoned by an
        // early return or an exception. The false argument tells CommitTempFile to discard it.
        if (m_Fd >= 0) {
            comms::cIO::CommitTempFile(m_Fd, m_Temp.ToCharPtr(), m_Target.c_str(), false);
        }
    }
    bool IsOpen() const { return m_Fd >= 0; }
    void Put(const char *s) {
        m_Text.append(s);
        if (m_Text.size() >= (1u << 20)) {
            Flush();
        }
    }
    // The format attribute counts the hidden this pointer as argument 1, hence 2 for Fmt and 3 for
    // the first value.
    __attribute__((format(printf, 2, 3))) void Printf(const char *Fmt, ...) {
        char Line[512];
        va_list Args;
        va_start(Args, Fmt);
        const int n = std::vsnprintf(Line, sizeof(Line), Fmt, Args);
        va_end(Args);
        // vsnprintf returns the length the text needs without its closing zero: 511 characters
        // still fit into Line, 512 are already cut.
        if (n >= int(sizeof(Line))) {
            // Long names: format again into a buffer that fits.
            std::vector<char> Big(size_t(n) + 1);
            // The first pass used up Args, so the list has to be started again before it is read a
            // second time.
            va_start(Args, Fmt);
            std::vsnprintf(Big.data(), Big.size(), Fmt, Args);
            va_end(Args);
            Put(Big.data());
        } else if (n > 0) {
            Put(Line);
        }
    }
    // True when the whole text now lies in the target.
    bool Commit() {
        if (m_Fd < 0) {
            return false;
        }
        // The last flush comes before m_Ok is read, since the buffered rest can still fail to be
        // written.
        Flush();
        const bool Ok = comms::cIO::CommitTempFile(m_Fd, m_Temp.ToCharPtr(), m_Target.c_str(), m_Ok);
        m_Fd = -1;
        if (!Ok) {
            comms::CoreError("Unable to write \"%s\"", m_Target.c_str());
        }
        return Ok;
    }

private:
    // After one failed write m_Ok stays false and later text is dropped, so the buffer does not
    // grow and Commit passes the failure on.
    void Flush() {
        if (m_Ok && !m_Text.empty()) {
            m_Ok = comms::cIO::WriteAll(m_Fd, m_Text.data(), m_Text.size());
        }
        m_Text.clear();
    }
    std::string m_Target;
    comms::cStr m_Temp;
    int m_Fd = -1;
    bool m_Ok = true;
    std::string m_Text;
};

// A name as one line's last word: control characters would start a new line.
std::string LineSafe(const char *Name) {
    std::string s = Name != nullptr ? Name : "";
    for (char &c : s) {
        // The cast keeps bytes from 128 up, such as those of UTF-8 names, from counting as
        // negative and being replaced. A name "a", newline, "b" becomes "a_b".
        if (static_cast<unsigned char>(c) < 32 || c == 127) {
            c = '_';
        }
    }
    return s;
}

// A name as one component of a file name: no separators, so the file stays in its folder.
std::string FileNameSafe(const char *Name) {
    std::string s = LineSafe(Name);
    for (char &c : s) {
        if (c == '/' || c == '\\' || c == ':') {
            c = '_';
        }
    }
    return s;
}

// k must be a valid index; an empty slot gives an empty name. The pointer belongs to the UV set
// and is good only while that set keeps its name.
const char *UVSetName(PolyMesh &m, int k) {
    return m.UVSets[k] != nullptr ? m.UVSets[k]->Name.cpchar() : "";
}

// The corners (0,0), (1,0), (1,1), (0,1) of a face: the first four entries of its corner loop.
struct FaceQuad {
    unsigned int Corner[4]; // VertexUV numbers
    unsigned int Pos[4];    // their position vertices
    int Entries;            // the loop's length, closing entry included
    bool Valid;             // four entries naming existing corners and positions
};

// Reads a face's loop once and checks every index, so later passes can use Corner and Pos of a
// Valid quad without tests. A quad has 5 entries with the closing one. A triangle has 4 and is
// Valid too: its fourth corner is its first again.
FaceQuad QuadOf(PolyMesh &m, unsigned int Face) {
    FaceQuad q{};
    q.Entries = FaceCornerEntries(m, Face, q.Corner, 4);
    q.Valid = q.Entries >= 4;
    for (int k = 0; k < 4 && q.Valid; k++) {
        // The corner number is checked before Corners is read with it. The first bad corner ends
        // the loop and leaves the remaining Pos entries at 0.
        q.Valid = q.Corner[k] < unsigned(m.Corners.Count()) &&
                  m.Corners[int(q.Corner[k])].PosIndex < unsigned(m.Positions.Count());
        q.Pos[k] = q.Valid ? m.Corners[int(q.Corner[k])].PosIndex : 0;
    }
    return q;
}

// The four sides walked for edge points: from corner A to corner B, and the face place of the
// point t eighths from A.
struct Side {
    int A, B;
    // The place of A and the direction to B in face coordinates. Side 1 starts at (1, 0) and runs
    // along v, so t = 2 lies at (1, 0.25).
    float u0, v0, du, dv;
};
// Sides 0-3 and 1-2 in the first pass over t, 0-1 and 3-2 in the second.
const Side Sides[4] = {
    {0, 3, 0, 0, 0, 1}, {1, 2, 1, 0, 0, 1}, {0, 1, 0, 0, 1, 0}, {3, 2, 0, 1, 1, 0}};

// The key of the point t eighths from a to b: the smaller vertex number first, the distance
// measured from it.
DWORDS2A EdgeKey(unsigned int a, unsigned int b, int t) {
    // Two faces usually walk a shared edge in opposite directions, yet must find the same point.
    // From vertex 7 to 3 at t = 2 the key is {3, 7, 6}; the neighbour going from 3 to 7 reaches
    // that point at t = 6 and builds the same key.
    return a <= b ? DWORDS2A{a, b, uint32_t(t)} : DWORDS2A{b, a, uint32_t(8 - t)};
}

struct HiPolyWalk {
    PolyMesh &m;
    TextFile &Out;
    int s;          // the step in eighths
    int n;          // inner grid lines a face direction: 8 / s - 1
    // Counts of positions, corners and faces, as WriteHiPoly fills them in.
    int P, T, F;
    int64_t Lines = 0, LastReport = 0;
    // An estimate of the lines to come, not an exact count, which is why Line caps the progress at
    // it.
    int64_t Total;
    const char *Progress;

    void Line() {
        Lines++;
        if (Lines - LastReport > 10000) {
            LastReport = Lines;
            // Large files count past an int: the report keeps the ratio.
            const int64_t Scale = Total / INT_MAX + 1;
            // With a Total of 5,000,000,000 the scale is 2 + 1 = 3 and the box gets 1,666,666,666
            // as its maximum, which fits an int.
            BasicTool::ShowProgress(int(std::min(Lines, Total) / Scale), int(Total / Scale), Progress);
        }
    }
    void Vec3(const char *Tag, const cVec3 &v) {
        Out.Printf("%s %s\n", Tag, comms::Write3Floats(v.x, v.y, v.z));
        Line();
    }
    void Vec2(const cVec2 &v) {
        Out.Printf("vt %s\n", comms::Write2Floats(v.x, v.y));
        Line();
    }
    cVec2 UVOf(unsigned int Corner) const {
        const VertexUV &c = m.Corners[int(Corner)];
        return PolyMesh::UseOriginalUVforExport ? c.UV0 : c.UV;
    }
};

// Number of the table entry for Key; a new one (Next, then counted on) when it holds none.
// -1 when the key is new and Fresh is false.
int EdgeNumber(uni_hash<int, DWORDS2A, 3517, 512> &Table, const DWORDS2A &Key, int &Next, bool &Fresh) {
    // Fresh is set on both ways out and its incoming value is not read, so callers may pass it
    // uninitialised.
    if (const int *v = Table.get(Key)) {
        Fresh = false;
        return *v;
    }
    if (Table.add(Key, Next) == nullptr) {
        // Ends the whole export: FalseOnBadAlloc in SaveHiPolyObjFile turns this into false, and
        // the unwinding discards the unfinished file.
        throw std::bad_alloc();
    }
    Fresh = true;
    return Next++;
}

bool WriteHiPoly(PolyMesh &m, const char *Path, int Level, bool Restrict, uni_hash<int, DWORDS2A, 3517, 512> &EdgeP,
                 uni_hash<int, DWORDS2A, 3517, 512> &EdgeUV) {
    // A higher level is coarser. Level 0 steps by 1 eighth and has 7 inner grid lines and 64 cells
    // a face; level 1 has s = 2, n = 3 and 16 cells; level 3 has s = 8, n = 0 and writes each face
    // as a single cell.
    const int s = 1 << Level, n = 8 / s - 1;
    const int P = m.Positions.Count(), T = m.Corners.Count(), F = m.Faces.Count();
    // Inner and edge numbers follow P + F n^2 (T + F n^2), each edge point at most 4 n a face.
    if (int64_t(std::max(P, T)) + int64_t(F) * (n * n + 4 * n) + 1 > INT_MAX) {
        comms::CoreError("SaveHiPolyObjFile: \"%s\": the mesh is too large for the level %d", Path, Level);
        return false;
    }
    const int Inner = n * n;
    // Buckets follow the vertex count.
    const int Buckets = int(std::min<int64_t>(2 * int64_t(P) + 10, INT_MAX / 2));
    // EdgePoints resets EdgeP and sets this size again for each of its runs; EdgeUV is filled once
    // and keeps the size given here.
    EdgeP.hash_size = Buckets;
    EdgeUV.hash_size = Buckets;

    std::vector<FaceQuad> Quads(static_cast<size_t>(F));
    for (int f = 0; f < F; f++) {
        Quads[size_t(f)] = QuadOf(m, unsigned(f));
    }
    static const float CornerUV[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};

    // Corner positions pulled toward the grid surface at the face corners around them.
    std::vector<cVec3> Corner(static_cast<size_t>(P));
    // The vertex's own position counts once and each quad's surface point 1024 times. With four
    // quads around it the divisor is 4097, so the surface decides almost alone; a vertex no quad
    // touches is divided by 1 and stays where it is.
    std::vector<float> Weight(size_t(P), 1.0f);
    for (int p = 0; p < P; p++) {
        Corner[size_t(p)] = m.Positions[p].Pos;
    }
    for (int f = 0; f < F; f++) {
        const FaceQuad &q = Quads[size_t(f)];
        // Only true quads pull their corners. Triangles and longer loops leave the vertex
        // positions alone.
        if (!q.Valid || q.Entries != 5) {
            continue;
        }
        for (int k = 0; k < 4; k++) {
            Corner[q.Pos[k]] += m.GetInterpPointPos(f, CornerUV[k][0], CornerUV[k][1]) * 1024.0f;
            Weight[q.Pos[k]] += 1024.0f;
        }
    }
    for (int p = 0; p < P; p++) {
        Corner[size_t(p)] /= Weight[size_t(p)];
    }

    TextFile Out(Path);
    if (!Out.IsOpen()) {
        comms::CoreError("SaveHiPolyObjFile: cannot create \"%s\"", Path);
        return false;
    }
    // The total assumes about four lines per cell: a position, a texture coordinate, a normal and
    // a face.
    HiPolyWalk w{m, Out, s, n, P, T, F, 0, 0, 4 * int64_t(F) * (8 / s) * (8 / s), TextManager::GetText("EXPORT_PROGRESS")};
    comms::cStr MtlName;
    // Fills MtlName before it opens or writes anything, so the mtllib line has a name even when
    // the material file fails. Its result is not looked at and the geometry is written regardless.
    m.SaveMtlFile(Path, MtlName, Restrict);
    Out.Printf("mtllib %s\n", LineSafe(MtlName.ToCharPtr()).c_str());
    w.Line();

    const cVec3 Shift = m.ExportOffset;
    // Positions: corners, inner points, edge points.
    for (int p = 0; p < P; p++) {
        w.Vec3("v", Corner[size_t(p)] + Shift);
    }
    // Faces that are not Valid get their inner points too. Numbers works out an inner point as P +
    // f * Inner plus its place in the grid, so leaving out a face here would shift the numbers of
    // all later ones.
    for (int f = 0; f < F; f++) {
        for (int j = s; j < 8; j += s) {
            for (int i = s; i < 8; i += s) {
                w.Vec3("v", m.GetInterpPointPos(f, float(i) / 8.0f, float(j) / 8.0f) + Shift);
            }
        }
    }
    // Edge points (or, with Normals, their normals), numbered as the positions were.
    auto EdgePoints = [&](bool Normals) {
        // Both runs start from an empty table and walk faces, passes and steps in the same order,
        // so each normal gets the number its position got. The table of the second run stays
        // filled for the face lines.
        EdgeP.reset();
        EdgeP.hash_size = Buckets;
        int Next = P + F * Inner;
        for (int f = 0; f < F; f++) {
            const FaceQuad &q = Quads[size_t(f)];
            if (!q.Valid) {
                continue;
            }
            for (int Pass = 0; Pass < 2; Pass++) {
                for (int t = s; t < 8; t += s) {
                    for (int e = 2 * Pass; e < 2 * Pass + 2; e++) {
                        const Side &S = Sides[e];
                        bool Fresh;
                        EdgeNumber(EdgeP, EdgeKey(q.Pos[S.A], q.Pos[S.B], t), Next, Fresh);
                        // Another face, or another side, has already written this point. The first
                        // face to reach an edge point decides its position and normal.
                        if (!Fresh) {
                            continue;
                        }
                        const float u = S.u0 + S.du * float(t) / 8.0f, v = S.v0 + S.dv * float(t) / 8.0f;
                        if (Normals) {
                            w.Vec3("vn", m.GetInterpPointN(f, u, v));
                        } else {
                            w.Vec3("v", m.GetInterpPointPos(f, u, v) + Shift);
                        }
                    }
                }
            }
        }
    };
    EdgePoints(false);

    // Texture coordinates: the corners', the inner ones, the edge ones; the corner normals are
    // summed on the way.
    std::vector<cVec3> Normal(size_t(P), cVec3::Zero);
    for (int c = 0; c < T; c++) {
        w.Vec2(w.UVOf(unsigned(c)));
    }
    for (int f = 0; f < F; f++) {
        const FaceQuad &q = Quads[size_t(f)];
        // Stays zero for a face that is not Valid; its inner coordinates are written all the same
        // to keep T + f * Inner right for the faces after it.
        cVec2 c[4] = {};
        if (q.Valid) {
            for (int k = 0; k < 4; k++) {
                c[k] = w.UVOf(q.Corner[k]);
                // Summed over every Valid face around the position and normalised only when
                // written, so faces that meet at a vertex share one smooth normal.
                Normal[q.Pos[k]] += m.GetInterpPointN(f, CornerUV[k][0], CornerUV[k][1]);
            }
        }
        for (int j = s; j < 8; j += s) {
            for (int i = s; i < 8; i += s) {
                const float u = float(i) / 8.0f, v = float(j) / 8.0f;
                // Bilinear blend of the four corners. At u = v = 1 the terms cancel down to c[2],
                // at u = 1, v = 0 to c[1].
                w.Vec2(c[0] + (c[1] - c[0]) * u + (c[3] - c[0]) * v + (c[0] + c[2] - c[1] - c[3]) * (u * v));
            }
        }
    }
    {
        int Next = T + F * Inner;
        for (int f = 0; f < F; f++) {
            const FaceQuad &q = Quads[size_t(f)];
            if (!q.Valid) {
                continue;
            }
            for (int Pass = 0; Pass < 2; Pass++) {
                for (int t = s; t < 8; t += s) {
                    for (int e = 2 * Pass; e < 2 * Pass + 2; e++) {
                        const Side &S = Sides[e];
                        bool Fresh;
                        // Keyed by corner numbers, not positions: along a UV seam the two faces
                        // share positions but have different corners, so each side of the seam
                        // gets its own texture points.
                        EdgeNumber(EdgeUV, EdgeKey(q.Corner[S.A], q.Corner[S.B], t), Next, Fresh);
                        if (Fresh) {
                            const cVec2 a = w.UVOf(q.Corner[S.A]), b = w.UVOf(q.Corner[S.B]);
                            w.Vec2(a + (b - a) * (float(t) / 8.0f));
                        }
                    }
                }
            }
        }
    }

    // Normals in the numbering of the positions.
    for (int p = 0; p < P; p++) {
        cVec3 v = Normal[size_t(p)];
        v.Normalize();
        w.Vec3("vn", v);
    }
    for (int f = 0; f < F; f++) {
        for (int j = s; j < 8; j += s) {
            for (int i = s; i < 8; i += s) {
                w.Vec3("vn", m.GetInterpPointN(f, float(i) / 8.0f, float(j) / 8.0f));
            }
        }
    }
    EdgePoints(true);

    // Faces: a cell of s eighths at a time, corners (a, b), (a + s, b), (a + s, b + s), (a, b + s).
    int LastMtl = -1, LastObj = -1;
    for (int f = 0; f < F; f++) {
        const FaceQuad &q = Quads[size_t(f)];
        if (!q.Valid) {
            continue;
        }
        const FaceInfo &Info = m.Faces[f];
        // The position and coordinate numbers of the place (i, j) in eighths.
        auto Numbers = [&](int i, int j, int &Pos, int &Tex) {
            const bool U0 = i == 0, U8 = i == 8, V0 = j == 0, V8 = j == 8;
            if ((U0 || U8) && (V0 || V8)) {
                // Corners run around the face, not row by row: (0, 0) is 0, (8, 0) is 1, (8, 8) is
                // 2 and (0, 8) is 3.
                const int k = V0 ? (U0 ? 0 : 1) : (U8 ? 2 : 3);
                Pos = int(q.Pos[k]);
                Tex = int(q.Corner[k]);
                return;
            }
            if (!U0 && !U8 && !V0 && !V8) {
                // Same row order as the loops that wrote the inner points. At level 1 the place
                // (4, 2) gives (2 / 2 - 1) * 3 + (4 / 2 - 1) = 1, the second inner point of the
                // face.
                Pos = P + f * Inner + (j / s - 1) * n + (i / s - 1);
                Tex = T + f * Inner + (j / s - 1) * n + (i / s - 1);
                return;
            }
            // Every side runs towards growing u or v, so the free coordinate is directly the t
            // that the point was entered with.
            const Side &S = Sides[U0 ? 0 : U8 ? 1 : V0 ? 2 : 3];
            const int t = U0 || U8 ? j : i;
            const int *p = EdgeP.get(EdgeKey(q.Pos[S.A], q.Pos[S.B], t));
            const int *c = EdgeUV.get(EdgeKey(q.Corner[S.A], q.Corner[S.B], t));
            Pos = p != nullptr ? *p : 0;
            Tex = c != nullptr ? *c : 0;
        };
        for (int b = 0; b < 8; b += s) {
            for (int a = 0; a < 8; a += s) {
                if (PolyMesh::UseOriginalUVforExport) {
                    // LastMtl changes with the first cell, so a face writes at most one usemtl
                    // line. An index past the materials writes none and the previous material
                    // stays in force.
                    if (Info.MtlIndex != LastMtl && Info.MtlIndex < m.Materials.Count()) {
                        LastMtl = Info.MtlIndex;
                        const OneMaterial *Mtl = m.Materials[LastMtl];
                        Out.Printf("usemtl %s\n", LineSafe(Mtl != nullptr ? Mtl->Name.cpchar() : "").c_str());
                        w.Line();
                    }
                    if (Info.ObjIndex != LastObj && Info.ObjIndex < m.Objects.Count()) {
                        LastObj = Info.ObjIndex;
                        const OneSubObject *Obj = m.Objects[LastObj];
                        Out.Printf("g %s\n", LineSafe(Obj != nullptr ? Obj->Name.cpchar() : "").c_str());
                        w.Line();
                    }
                }
                const int At[4][2] = {{a, b}, {a + s, b}, {a + s, b + s}, {a, b + s}};
                Out.Put("f ");
                for (const auto &c : At) {
                    int Pos, Tex;
                    Numbers(c[0], c[1], Pos, Tex);
                    // The normal takes the position's number because both lists were written in
                    // one numbering. OBJ counts from 1, hence the + 1.
                    Out.Printf("%d/%d/%d ", Pos + 1, Tex + 1, Pos + 1);
                }
                Out.Put("\n");
                w.Line();
            }
        }
    }
    return Out.Commit();
}

// What the entries of a corner table number: positions, normals, corners and faces.
struct TableCounts {
    int P = 0, N = 0, T = 0, F = 0;
};

} // namespace objwriters
} // namespace

// For "/out/head.obj" this writes "/out/head.mtl", answers "head.mtl" in MtlName and names each
// map "head_<UV set>.tga". The result tells only whether the MTL text was saved; a texture that
// fails does not change it.
bool PolyMesh::SaveMtlFile(const char *Path, comms::cStr &MtlName, bool Restrict) {
    using namespace objwriters;
    MtlName = "";
    if (Path == nullptr || *Path == 0) {
        comms::CoreError("SaveMtlFile: no path");
        return false;
    }
    comms::cStr Drive, Folder, Base, Ext;
    _splitpath(Path, &Drive, &Folder, &Base, &Ext);
    MtlName = Base;
    MtlName.Append(".mtl");
    const std::string File = std::string(Folder.ToCharPtr()) + Base.ToCharPtr() + ".mtl";
    bool Ok = false;
    {
        TextFile Out(File.c_str());
        if (Out.IsOpen()) {
            ClassArray<OneMtl> Textures;
            // The list is read below by UV set number, so it must hold an entry for each UV set,
            // in the same order.
            CreateTexList(*this, Path, ".tga", Textures);
            SetupUVIds();
            for (int k = 0; k < UVSets.Count(); k++) {
                if (k > 0) {
                    AutoUseFillPrevResult = 1;
                }
                // Only the file name loses its separators. A set called "arm/left" keeps that name
                // as material, while its map is called "head_arm_left.tga".
                const std::string Name = FileNameSafe(UVSetName(*this, k));
                Out.Printf("newmtl %s\nNs 100.000\nd 1.00000\nillum 2\nKd 1.00000 1.00000 1.00000\n"
                           "Ka 1.00000 1.00000 1.00000\nKs 1.00000 1.00000 1.00000\n"
                           "Ke 0.00000e+0 0.00000e+0 0.00000e+0\nmap_Kd %s_%s.tga\n\n",
                           LineSafe(UVSetName(*this, k)).c_str(), LineSafe(Base.ToCharPtr()).c_str(), Name.c_str());
                ExportMtl = NoMaterial;
                ExportUVSet = k;
                // The material block is already written at this point, so an empty slot still has
                // its entry in the file but saves no texture.
                if (UVSets[k] == nullptr) {
                    continue;
                }
                // The texture writers size their map from these shared fields. They are borrowed
                // for the UV set's own size and put back after each set, so the user's export size
                // survives.
                const int SizeX = ExportSizeX, SizeY = ExportSizeY;
                ExportSizeX = UVSets[k]->uvTexSizeX;
                ExportSizeY = UVSets[k]->uvTexSizeY;
                // A set without a texture width keeps its material block but gets no picture.
                if (UVSets[k]->uvTexSizeX != 0) {
                    SaveTexture(Textures[k]->Name.cpchar(), Restrict);
                }
                ExportSizeX = SizeX;
                ExportSizeY = SizeY;
            }
            // Raised from the second UV set on; cleared here so it does not carry over into later
            // saves.
            AutoUseFillPrevResult = 0;
            Ok = Out.Commit();
        }
    }
    SetDefaultCurrMtl();
    return Ok;
}

bool PolyMesh::SaveHiPolyObjFile(const char *Path, int Level, bool Restrict) {
    using namespace objwriters;
    if (Path == nullptr || *Path == 0) {
        comms::CoreError("SaveHiPolyObjFile: no path");
        return false;
    }
    if (Level < 0 || Level > 3) {
        comms::CoreError("SaveHiPolyObjFile: \"%s\": the level %d is outside 0..3", Path, Level);
        return false;
    }
    // Static tables, shared by all calls, so two exports must not overlap. They are emptied before
    // the work and again after it, also when memory ran out.
    static uni_hash<int, DWORDS2A, 3517, 512> EdgeVertPList;
    static uni_hash<int, DWORDS2A, 3517, 512> EdgeVertUVList;
    EdgeVertPList.reset();
    EdgeVertUVList.reset();
    const bool Ok = comms::FalseOnBadAlloc("SaveHiPolyObjFile", [&] {
        return WriteHiPoly(*this, Path, Level, Restrict, EdgeVertPList, EdgeVertUVList);
    });
    EdgeVertPList.reset();
    EdgeVertUVList.reset();
    return Ok;
}

// Hash holds several entries per face number: the corner numbers of its loop. The table is read
// twice, first to find the counts for the header and lists, then face by face. UseAlternate takes
// the positions from OrigPositions.
bool PolyMesh::SaveObjFile(const char *Path, uni_hash<unsigned int, unsigned int, 1470993, 512> &Hash, bool Restrict,
                           bool UseAlternate) {
    using namespace objwriters;
    if (Path == nullptr || *Path == 0) {
        comms::CoreError("SaveObjFile: no path");
        return false;
    }
    return comms::FalseOnBadAlloc("SaveObjFile", [&] {
        // What the table's entries number; entries naming no face, corner or position are left
        // out, and normal numbers past the normals are not counted.
        auto Usable = [this](unsigned int Face, unsigned int e) {
            // The unsigned comparisons also turn away negative indices, which become very large
            // numbers. The order matters: e is checked before Corners is read with it.
            return Face < unsigned(Faces.Count()) && e < unsigned(Corners.Count()) &&
                   Corners[int(e)].PosIndex < unsigned(Positions.Count());
        };
        TableCounts c;
        hash_context h;
        while (auto *r = Hash.next_key(h)) {
            if (!Usable(r->key, r->value)) {
                continue;
            }
            const VertexUV &v = Corners[int(r->value)];
            c.P = std::max(c.P, int(v.PosIndex) + 1);
            if (v.NormalIndex < unsigned(Normals.Count())) {
                c.N = std::max(c.N, int(v.NormalIndex) + 1);
            }
            c.T = std::max(c.T, int(r->value) + 1);
            c.F = std::max(c.F, int(r->key) + 1);
        }
        TextFile Out(Path);
        if (!Out.IsOpen()) {
            comms::cCoreHooks::ShowMessageBox(Path, "Unable to write file!", 0);
            return false;
        }
        Out.Printf("# %d position verts, %d normal verts, %d uv-verts %d faces\n", c.P, c.N, c.T, c.F);
        comms::cStr MtlName;
        SaveMtlFile(Path, MtlName, Restrict);
        const std::string Mtl = LineSafe(MtlName.ToCharPtr());
        Out.Printf("mtllib %s\n", Mtl.c_str());
        if (!UseOriginalUVforExport) {
            // Cuts the four characters of ".mtl": "head.mtl" gives "head". One material then holds
            // for the whole file, as the face loop names materials only with the original UVs.
            Out.Printf("usemtl %s\n", Mtl.substr(0, Mtl.size() >= 4 ? Mtl.size() - 4 : 0).c_str());
        }
        for (int p = 0; p < c.P; p++) {
            // ExportOffset belongs to the second choice alone: original positions are written as
            // they are, and vertices past their end fall back to the current, shifted position.
            const cVec3 v = UseAlternate && p < OrigPositions.Count() ? OrigPositions[p] : Positions[p].Pos + ExportOffset;
            Out.Printf("v %s\n", comms::Write3Floats(v.x, v.y, v.z));
        }
        for (int t = 0; t < c.T; t++) {
            const cVec2 uv = UseOriginalUVforExport ? Corners[t].UV0 : Corners[t].UV;
            Out.Printf("vt %s\n", comms::Write2Floats(uv.x, uv.y));
        }
        for (int k = 0; k < c.N; k++) {
            Out.Printf("vn %s\n", comms::Write3Floats(Normals[k].x, Normals[k].y, Normals[k].z));
        }
        int LastMtl = -1, LastObj = -1;
        std::vector<unsigned int> List;
        // Walking object by object keeps the faces of an object together, so each gets one g line.
        // It costs a pass over the faces per object, and a face whose ObjIndex names no object is
        // not written.
        for (int o = 0; o < Objects.Count(); o++) {
            for (int f = 0; f < c.F; f++) {
                const FaceInfo &Info = Faces[f];
                if (Info.ObjIndex != o) {
                    continue;
                }
                List.clear();
                Hash.start_scan(unsigned(f), h);
                while (const unsigned int *e = Hash.next(h)) {
                    if (Usable(unsigned(f), *e)) {
                        List.push_back(*e);
                    }
                }
                // OBJ closes polygons by itself, so the repeated first corner goes: 4, 9, 7, 4
                // becomes 4, 9, 7. A loop of a single entry is left as it is.
                if (List.size() > 1 && List.back() == List.front()) {
                    List.pop_back();
                }
                if (List.empty()) {
                    continue;
                }
                if (UseOriginalUVforExport) {
                    if (Info.MtlIndex != LastMtl && Info.MtlIndex < Materials.Count()) {
                        LastMtl = Info.MtlIndex;
                        Out.Printf("usemtl %s\n",
                                   LineSafe(Materials[LastMtl] != nullptr ? Materials[LastMtl]->Name.cpchar() : "").c_str());
                    }
                    if (Info.ObjIndex != LastObj) {
                        LastObj = Info.ObjIndex;
                        Out.Printf("g %s\n", LineSafe(Objects[o] != nullptr ? Objects[o]->Name.cpchar() : "").c_str());
                    }
                }
                Out.Put("f");
                for (unsigned int e : List) {
                    const VertexUV &v = Corners[int(e)];
                    // The texture number is the corner number itself, because one vt line was
                    // written for each corner in order.
                    Out.Printf(" %d/%d/%d", int(v.PosIndex) + 1, int(e) + 1, int(v.NormalIndex) + 1);
                }
                Out.Put("\n");
            }
        }
        return Out.Commit();
    });
}

// Either path may be null, and that map is then skipped. The results of the two saves are not
// reported; the progress runs to its end in any case.
void PolyMesh::SaveDiffuseAndSpecular(const char *ColorPath, const char *SpecularPath, bool Restrict) {
    SelRTSize(*this);
    const char *Text = TextManager::GetText("SAVING_TEXTURES_PROGRESS");
    BasicTool::ShowProgress(0, 4, Text);
    if (ColorPath != nullptr) {
        SaveTexture(ColorPath, Restrict);
    }
    if (SpecularPath != nullptr) {
        SaveSpecular(SpecularPath, Restrict);
    }
    BasicTool::ShowProgress(4, 4, Text);
}

void PolyMesh::SaveBigObjFile(const char *, int, bool) {}

namespace {
namespace objwriters {

// The route that was in place before ObjRoute; it gets the names not handled here.
bool (*PrevRoute)(const char *, PolyMesh &, const char *, int) = nullptr;

// What Argument means depends on the name: the level for SaveHiPolyObjFile, the choice of map for
// SaveDiffuseAndSpecular. The latter returns nothing, so true here means only that the name was
// handled.
bool ObjRoute(const char *Name, PolyMesh &m, const char *Path, int Argument) {
    const std::string n = Name != nullptr ? Name : "";
    if (n == "SaveHiPolyObjFile") {
        return m.SaveHiPolyObjFile(Path, Argument, true);
    }
    if (n == "SaveDiffuseAndSpecular") {
        // The colour command passes 1, the specular command 0.
        m.SaveDiffuseAndSpecular(Argument != 0 ? Path : nullptr, Argument != 0 ? nullptr : Path, true);
        return true;
    }
    if (n == "SaveBigObjFile") {
        m.SaveBigObjFile(Path, Argument, true);
        return true;
    }
    // Called without a null test, so another route must already be installed when
    // InstallObjWriters runs.
    return PrevRoute(Name, m, Path, Argument);
}

} // namespace objwriters
} // namespace

void InstallObjWriters() {
    using namespace objwriters;
    // A second call would otherwise store ObjRoute as its own predecessor, and an unknown name
    // would then call itself without end.
    if (MapRoutes_Services::Route == ObjRoute) {
        return;
    }
    PrevRoute = MapRoutes_Services::Route;
    MapRoutes_Services::Route = ObjRoute;
}
