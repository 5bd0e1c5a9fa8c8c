/*
 * Reads LWO2 object files into a mesh container and supplies the primitives for reading and
 * writing their strings, indices and chunks. Decode loads the file into memory and DecodeFile runs
 * an LwoReader over it: Run walks the chunks in file order, hands each to its reader, and Finish
 * packs the surface and UV set into the polygon headers. Chunks build on earlier ones: points need
 * a layer, polygons need points, and tags and per-polygon UVs need polygons. A surface settles the
 * polygons already tagged with its name. Bad references are skipped and counted, while a cut file
 * or lack of memory ends the read.
 */
#include "excomms/cMeshLwo.h"

#include "app/core/ByteOrder.h"
#include "app/core/uni_hash.h"
#include "comms/core/cBadAlloc.h"
#include "comms/core/cCoreHooks.h"
#include "comms/core/cFile.h"
#include "comms/core/cIO.h"
#include "excomms/cData.h"
#include "excomms/cMeshConatainer.h"

#include <unistd.h>

#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

namespace comms {

namespace {

// Reads big-endian values from a block up to a limit. A value that does not fit before the
// limit reads as 0 and leaves the position where it was.
struct Cursor {
    // Not owned; the block must outlive the cursor. Pos and End are offsets from the start of the
    // block, so a nested record is read through a copy with a smaller End.
    const unsigned char *Data = nullptr;
    int Pos = 0;
    int End = 0;

    int Left() const { return End - Pos; }
    bool Fits(int n) const { return End - Pos >= n; }
    uint16_t U2() {
        if (!Fits(2)) {
            return 0;
        }
        uint16_t v;
        std::memcpy(&v, Data + Pos, 2);
        Pos += 2;
        return invW(v);
    }
    uint32_t U4() {
        if (!Fits(4)) {
            return 0;
        }
        uint32_t v;
        std::memcpy(&v, Data + Pos, 4);
        Pos += 4;
        return invD(v);
    }
    float F4() {
        const uint32_t u = U4();
        float f;
        std::memcpy(&f, &u, 4);
        return f;
    }
    // An index in short or long form. Bytes 01 02 give 258; a first byte of FF marks four bytes,
    // so FF 01 00 00 gives 65536. Since 0 is a valid index, callers detect a cut value by Pos not
    // having moved.
    uint32_t VX() {
        if (!Fits(2)) {
            return 0;
        }
        if (Data[Pos] != 0xFF) {
            return U2();
        }
        return U4() & 0x00FFFFFFu;
    }
    // The string up to its terminator or the limit, then the pad byte of an even length.
    void S0(cStr &Out) {
        // If Pos is before End this moves at least one byte, which is what lets loops over strings
        // finish.
        const int Start = Pos;
        while (Pos < End && Data[Pos] != 0) {
            Pos++;
        }
        Out = "";
        Out.Append(reinterpret_cast<const char *>(Data) + Start, 0, Pos - Start);
        const int Length = Pos - Start;
        if (Pos < End) {
            Pos++; // the terminator
        }
        // Keeps the stored length even: "abc" takes 4 bytes with its terminator, "ab" takes 4 with
        // terminator and pad, an empty string takes 2.
        if (Length % 2 == 0 && Pos < End) {
            Pos++;
        }
    }
};

// Covers the file from its current position to its end. The file's own position does not follow
// the cursor; callers that need that set it afterwards.
Cursor At(const cFile &File) {
    Cursor c;
    c.Data = File.GetBytes();
    c.Pos = File.GetPosition();
    c.End = File.GetSize();
    return c;
}

void Insert(cFile &File, const void *Bytes, int n) { File.WriteBytes(Bytes, n); }

void PutU2(cFile &File, uint16_t v) {
    const uint16_t b = invW(v);
    Insert(File, &b, 2);
}

void PutU4(cFile &File, uint32_t v) {
    const uint32_t b = invD(v);
    Insert(File, &b, 4);
}

// The end of a record of n content bytes starting at Pos, with its pad byte, clamped to Limit.
int RecordEnd(int Pos, uint32_t n, int Limit) {
    // Summed in 64 bits because n can be close to 4 GB. For Pos 20 and n 5 the end is 26, or 25
    // when the limit is 25 and the pad byte is absent.
    const int64_t e = int64_t(Pos) + n + (n & 1);
    return e > Limit ? Limit : int(e);
}

// The end of its n content bytes, clamped to Limit.
int ContentEnd(int Pos, uint32_t n, int Limit) {
    const int64_t e = int64_t(Pos) + n;
    return e > Limit ? Limit : int(e);
}

// Stands in for the polygon number in a UV entry that comes from a VMAP and so holds for every
// polygon using the point.
constexpr uint32_t NoPolygon = 0xFFFFFFFFu;

// Room for at least n elements in all, asked for quietly: a guess from a chunk's size that
// cannot be had falls back to growing on demand.
template <class L> void Presize(L &List, int64_t n) {
    if (n > List.Count() && n < (int64_t(1) << 30)) {
        cQuietAllocation Quiet;
        List.EnsureCapacity(int(n));
    }
}
template <class T> void Presize(std::vector<T> &List, int64_t n) {
    if (n > int64_t(List.size()) && n < (int64_t(1) << 30)) {
        cQuietAllocation Quiet;
        List.reserve(size_t(n));
    }
}

// Reads one LWO2 file into a container; all state lives for one file.
class LwoReader {
public:
    // Both references are kept, so the file and the container must outlive the reader.
    LwoReader(const cFile &File, cMeshConatainer &Mesh) : m_File(File), m_Mesh(Mesh) {}
    // False (logged) when the data is not an "LWO2" IFF file.
    bool Run();

private:
    void ReadTags(Cursor c);
    void ReadLayer(Cursor c);
    void ReadPoints(Cursor c);
    void ReadVMap(Cursor c);
    void ReadPolygons(Cursor c);
    void ReadVMad(Cursor c);
    void ReadPolygonTags(Cursor c);
    void ReadClip(Cursor c);
    void ReadSurface(Cursor c);
    void ReadBlock(Cursor c, cSurface &Surface);
    cStr ClipPath(const cStr &Name) const;
    void ResolveTag(int Tag, int Surface);
    void ChooseUVMap(int Poly);
    void Finish();
    int UVMapIndex(const cStr &Name);
    // Position index of the current layer's point 0; the file numbers points within a layer, the
    // container across layers.
    int FirstPoint() const { return m_Layers.empty() ? 0 : m_Layers.back().FirstPoint; }
    void AddUVEntry(uint32_t Point, uint32_t TexCoord, uint32_t Map, uint32_t Poly);
    // List.Add that notes when memory ran out (the index, or -1).
    template <class L, class T> int Put(L &List, const T &Value) {
        const int i = List.Add(Value);
        // Once set the flag stays set, so callers may ignore the result and leave it to Run to
        // stop after the chunk.
        m_OutOfMemory = m_OutOfMemory || i < 0;
        return i;
    }

    const cFile &m_File;
    cMeshConatainer &m_Mesh;
    std::vector<LwoLayer> m_Layers;
    // Points read so far, which is also the upper bound for a valid position index.
    int m_TotalPoints = 0;
    std::vector<cStr> m_Tags;
    std::vector<cStr> m_UVMaps;
    std::vector<ClipImg> m_Clips;
    std::vector<int> m_PolyStart; // header index in Polys, -1 for a polygon that was skipped
    // UV map number per file polygon, in step with m_PolyStart; -1 while none is chosen.
    std::vector<int> m_PolyUVMap;
    // Entry in m_PolyStart of the first polygon of the latest POLS chunk. Polygon numbers in PTAG
    // and VMAD count from here.
    int m_PolyBase = 0;
    std::vector<int> m_SurfaceUVMap;
    // Polygons tagged per tag number, waiting for the SURF of their tag.
    std::unordered_map<int, std::vector<int>> m_Pending;
    // Keyed by position index; each entry holds the texture coordinate index, the UV map number
    // and the polygon number or NoPolygon. A point can have several entries.
    uni_hash<tri_DWORD, unsigned int, 3517, 512> m_UVEntries;
    // Keyed by position index: UVs that VMAD chunks have already stored, so polygons meeting at a
    // point can share one texture coordinate.
    uni_hash<PosUV, unsigned int, 60000, 512> m_SharedUV;
    int m_OutOfRange = 0;
    bool m_OutOfMemory = false;
};

bool LwoReader::Run() {
    Cursor c = At(m_File);
    c.Pos = 0;
    const char *Name = m_File.GetName().ToCharPtr();
    CoreLog("Reading %s", Name);
    if (c.U4() != LwoTag("FORM")) {
        CoreWarning("cMeshLwo::Decode(): \"%s\" is not an IFF file.", Name);
        return false;
    }
    // Counts the bytes after this field, so the whole file is 8 bytes longer. With a size of 100,
    // a file of 107 bytes passes and one of 106 is refused.
    const uint32_t FormSize = c.U4();
    const uint32_t Type = c.U4();
    if (Type == LwoTag("LWOB")) {
        const char *Text = cCoreHooks::GetText("OLD_LWO");
        // A modal box may only run on the main thread.
        if (cCoreHooks::IsMainThread()) {
            cCoreHooks::ShowMessageBox(Text, "Warning", cMessageBox_Ok);
        } else {
            CoreWarning("%s", Text);
        }
        return false;
    }
    if (Type != LwoTag("LWO2")) {
        CoreWarning("cMeshLwo::Decode(): \"%s\" is not an LWO2 object (form type %s).", Name, getid(Type).s);
        return false;
    }
    // A file shorter than its FORM says was cut; only the last chunk's pad byte may be missing.
    if (int64_t(FormSize) + 8 > int64_t(c.End) + 1) {
        CoreWarning("cMeshLwo::Decode(): \"%s\" is cut short: it holds %d of the %lld bytes its FORM declares.", Name,
                    c.End, (long long)FormSize + 8);
        return false;
    }
    while (c.Fits(8)) {
        const uint32_t Tag = c.U4();
        const uint32_t n = c.U4();
        CoreLog("%s : %u", getid(Tag).s, n);
        // The addition is done in 64 bits, so a huge chunk size cannot wrap round and pass the
        // test.
        if (int64_t(c.Pos) + n > c.End) {
            CoreWarning("cMeshLwo::Decode(): \"%s\" is cut short: its %s chunk of %u bytes at byte %d runs past the "
                        "end.",
                        Name, getid(Tag).s, n, c.Pos - 8);
            return false;
        }
        // The chunk's reader gets a copy. It may stop early or skip a damaged tail without
        // upsetting the walk, which goes on from Next.
        Cursor Chunk = c;
        Chunk.End = ContentEnd(c.Pos, n, c.End);
        const int Next = RecordEnd(c.Pos, n, c.End);
        switch (Tag) {
        case LwoTag("TAGS"): ReadTags(Chunk); break;
        case LwoTag("LAYR"): ReadLayer(Chunk); break;
        case LwoTag("PNTS"): ReadPoints(Chunk); break;
        case LwoTag("VMAP"): ReadVMap(Chunk); break;
        case LwoTag("POLS"): ReadPolygons(Chunk); break;
        case LwoTag("VMAD"): ReadVMad(Chunk); break;
        case LwoTag("PTAG"): ReadPolygonTags(Chunk); break;
        case LwoTag("CLIP"): ReadClip(Chunk); break;
        case LwoTag("SURF"): ReadSurface(Chunk); break;
        // Unknown chunks are passed over by their size.
        default: break;
        }
        c.Pos = Next;
        // Tested after each chunk, so the next one does not build on lists that lack elements.
        if (m_OutOfMemory) {
            CoreWarning("cMeshLwo::Decode(): Not enough memory to read \"%s\".", Name);
            return false;
        }
    }
    // Has to wait for the last chunk, since a SURF may come after the polygons it belongs to.
    Finish();
    if (m_OutOfMemory) {
        CoreWarning("cMeshLwo::Decode(): Not enough memory to read \"%s\".", Name);
        return false;
    }
    if (m_OutOfRange > 0) {
        CoreWarning("cMeshLwo::Decode(): %d point, polygon or vertex-map entries of \"%s\" refer to data the file "
                    "does not have; skipped.",
                    m_OutOfRange, Name);
    }
    return true;
}

// Appends the tag names. PTAG refers to them by their index in m_Tags, so empty names are kept to
// hold the numbering.
void LwoReader::ReadTags(Cursor c) {
    while (c.Pos < c.End) {
        cStr Tag;
        c.S0(Tag);
        m_Tags.push_back(Tag);
    }
}

// Starts a layer and its object. The two lists grow together, so the layer's index is also the
// object index that ReadPolygons writes into its headers.
void LwoReader::ReadLayer(Cursor c) {
    LwoLayer Layer;
    Layer.Number = c.U2();
    Layer.Flags = c.U2();
    Layer.Pivot.x = c.F4();
    Layer.Pivot.y = c.F4();
    Layer.Pivot.z = c.F4();
    c.S0(Layer.Name);
    if (Layer.Name.IsEmpty()) {
        Layer.Name = cStr::Format("Layer %d", Layer.Number);
    }
    Layer.Offset = cVec3(0.0f, 0.0f, 0.0f);
    Layer.Parent = -1;
    // Points that follow belong to this layer, and their file numbers are shifted by this amount.
    Layer.FirstPoint = m_TotalPoints;
    cObject Object;
    Object.Name = Layer.Name;
    Object.Transform = cMat4::Identity;
    Put(m_Mesh.Objects, Object);
    m_Layers.push_back(Layer);
}

void LwoReader::ReadPoints(Cursor c) {
    // Points before the first layer are dropped. Polygons using them then fail the range check.
    if (m_Layers.empty()) {
        return;
    }
    const cVec3 Offset = m_Layers.back().Offset;
    // Three floats per point; a chunk of 30 bytes gives 2 points and its last 6 bytes are ignored.
    const int n = c.Left() / 12;
    cList<cVec3> &Positions = m_Mesh.Positions;
    Presize(Positions, int64_t(Positions.Count()) + n);
    const int Before = Positions.Count();
    // The new elements hold no set values until the loop below has written each of them.
    if (!Positions.SetCountUnfilled(Before + n)) {
        m_OutOfMemory = true;
        return;
    }
    cVec3 *p = Positions.ToPtr() + Before;
    for (int i = 0; i < n; i++) {
        const float x = c.F4(), y = c.F4(), z = c.F4();
        // Negating z mirrors the mesh, (1, 2, 3) becoming (1, 2, -3). ReadPolygons reverses the
        // corners to match; changing one without the other would turn the faces inside out.
        p[i] = cVec3(x + Offset.x, y + Offset.y, -(z + Offset.z));
    }
    m_TotalPoints += n;
    // The bucket count is set only while the table does not exist yet: 50000 points give 50000
    // buckets, a small mesh gets 16384.
    if (m_UVEntries.table == nullptr) {
        m_UVEntries.hash_size = m_TotalPoints > 0x4000 ? m_TotalPoints : 0x4000;
    }
}

// Finds the map by name or adds it, so a VMAP and a VMAD of the same name share one number. Finish
// adds the UV sets in this order, which makes the number the UV set index too.
int LwoReader::UVMapIndex(const cStr &Name) {
    for (size_t m = 0; m < m_UVMaps.size(); m++) {
        if (m_UVMaps[m] == Name) {
            return int(m);
        }
    }
    m_UVMaps.push_back(Name);
    return int(m_UVMaps.size()) - 1;
}

void LwoReader::AddUVEntry(uint32_t Point, uint32_t TexCoord, uint32_t Map, uint32_t Poly) {
    m_UVEntries.add(Point, tri_DWORD{TexCoord, Map, Poly});
}

// Reads one value per point. Texture maps go to TexCoords and the UV table, to be matched with
// polygons later; other maps are kept as VMapElms under their own map type.
void LwoReader::ReadVMap(Cursor c) {
    const uint32_t Type = c.U4();
    const int d = c.U2();
    cStr Name;
    c.S0(Name);
    CoreLog("    type: %s dim: %d name: %s", getid(Type).s, d, Name.ToCharPtr());
    const int First = FirstPoint();
    if (Type == LwoTag("TXUV")) {
        if (d != 2) {
            return;
        }
        const uint32_t m = uint32_t(UVMapIndex(Name));
        // The smallest entry is 10 bytes: a short index and two floats.
        Presize(m_Mesh.TexCoords, int64_t(m_Mesh.TexCoords.Count()) + c.Left() / 10);
        while (c.Pos < c.End) {
            const int Start = c.Pos;
            const uint32_t Point = c.VX();
            if (c.Pos == Start || !c.Fits(8)) {
                break;
            }
            // Both floats are read before the range check, so a skipped entry leaves the cursor at
            // the next one.
            const float u = c.F4(), v = c.F4();
            const int64_t p = int64_t(Point) + First;
            if (p >= m_TotalPoints) {
                m_OutOfRange++;
                continue;
            }
            const int Index = Put(m_Mesh.TexCoords, cVec2(u, v));
            if (Index < 0) {
                return;
            }
            AddUVEntry(uint32_t(p), uint32_t(Index), m, NoPolygon);
        }
        return;
    }
    // Elements are filled with up to four values, so wider maps are left out whole. A dimension of
    // 0 is accepted and gives elements that only list points.
    if (d > 4) {
        return;
    }
    cVMapType MapType;
    MapType.Name = Name;
    MapType.Type = Type;
    const int Map = Put(m_Mesh.VMapTypes, MapType);
    if (Map < 0) {
        return;
    }
    int Count = 0;
    while (c.Pos < c.End) {
        const int Start = c.Pos;
        const uint32_t Point = c.VX();
        if (c.Pos == Start || !c.Fits(4 * d)) {
            break;
        }
        cVMapElm e;
        for (int k = 0; k < d; k++) {
            e.Values[k] = c.F4();
        }
        Count++;
        // Points are numbered within their layer, as in the texture maps.
        const int64_t p = int64_t(Point) + First;
        if (p >= m_TotalPoints) {
            m_OutOfRange++;
            continue;
        }
        e.Vertex = int(p);
        e.Map = Map;
        e.Dimension = d;
        if (Put(m_Mesh.VMapElms, e) < 0) {
            return;
        }
    }
    CoreLog("    count: %d", Count);
}

// Appends each polygon as a header triple and its corner triples of position, texture coordinate
// and normal index, the last two -1 for now. It also gives every polygon it finishes reading, kept
// or rejected, an entry in m_PolyStart.
void LwoReader::ReadPolygons(Cursor c) {
    c.U4(); // faces, patches and other kinds are read alike
    m_PolyBase = int(m_PolyStart.size());
    const int First = FirstPoint();
    // Without a layer this is -1, but then there are no points either and no polygon passes the
    // range check.
    const int Object = int(m_Layers.size()) - 1;
    cList<cVec<int, 3>> &Polys = m_Mesh.Polys;
    // A polygon of k corners takes at least 2 + 2k bytes and k + 1 triples.
    Presize(Polys, int64_t(Polys.Count()) + c.Left() / 2);
    // Guesses triangles with short indices, 8 bytes each: 32 bytes reserve 4 polygons here and 16
    // triples above.
    Presize(m_PolyStart, int64_t(m_PolyStart.size()) + c.Left() / 8);
    Presize(m_PolyUVMap, int64_t(m_PolyUVMap.size()) + c.Left() / 8);
    const int Total = m_TotalPoints;
    while (c.Fits(2)) {
        // The low ten bits are the corner count and the rest is dropped, so 0x0403 means 3
        // corners.
        const int k = c.U2() & 0x3FF;
        const int H = Polys.Count();
        // Room for the header and corners is made before reading; a polygon that is then rejected
        // is removed by cutting the list back to H.
        if (!Polys.SetCountUnfilled(H + k + 1)) {
            m_OutOfMemory = true;
            return;
        }
        cVec<int, 3> *p = Polys.ToPtr() + H;
        // The file's corners run the other way round; lines and points keep their order.
        const bool Reverse = k > 2;
        bool Whole = true, InRange = true;
        if (c.Left() >= 4 * k) {
            // Every index fits even in its long form: no bounds checks per index.
            const unsigned char *b = c.Data + c.Pos;
            for (int i = 0; i < k; i++) {
                uint32_t Index;
                if (b[0] != 0xFF) {
                    Index = uint32_t(b[0]) << 8 | b[1];
                    b += 2;
                } else {
                    Index = uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
                    b += 4;
                }
                const int64_t q = int64_t(Index) + First;
                // Only noted, not acted on: the loop must read the remaining indices so that the
                // cursor lands on the next polygon.
                InRange = InRange && q < Total;
                // With three corners the slots are filled 3, 2, 1, so file points 5, 6, 7 are
                // stored as 7, 6, 5.
                p[Reverse ? k - i : i + 1] = cVec<int, 3>{int(q), -1, -1};
            }
            c.Pos = int(b - c.Data);
        } else {
            // Near the end of the chunk the long form might not fit, so each index goes through
            // the checked read.
            for (int i = 0; i < k && Whole; i++) {
                const int Start = c.Pos;
                const int64_t q = int64_t(c.VX()) + First;
                Whole = c.Pos != Start;
                InRange = InRange && q < Total;
                p[Reverse ? k - i : i + 1] = cVec<int, 3>{int(q), -1, -1};
            }
        }
        // The chunk ended inside this polygon. Nothing can follow it, so it gets no entry and
        // reading stops.
        if (!Whole) {
            Polys.SetCountUnfilled(H);
            break;
        }
        if (k == 0 || !InRange) {
            Polys.SetCountUnfilled(H);
            m_OutOfRange += k > 0;
            // A rejected polygon still takes its number, or later tags and UVs would land on the
            // wrong polygon. If the second of three triangles is bad, the starts are 0, -1, 4.
            m_PolyStart.push_back(-1);
            m_PolyUVMap.push_back(-1);
            continue;
        }
        // The surface is 0 until ReadPolygonTags writes a tag here.
        p[0] = cVec<int, 3>{k, 0, Object};
        m_PolyStart.push_back(H);
        m_PolyUVMap.push_back(-1);
    }
}

// Reads UVs that hold for a point in one polygon only. Each is written to the matching corners at
// once and also stored in the UV table, because ChooseUVMap fills the corners anew from that
// table.
void LwoReader::ReadVMad(Cursor c) {
    if (c.U4() != LwoTag("TXUV") || c.U2() != 2) {
        return;
    }
    cStr Name;
    c.S0(Name);
    const uint32_t m = uint32_t(UVMapIndex(Name));
    const int First = FirstPoint();
    int Count = 0;
    cList<cVec<int, 3>> &Polys = m_Mesh.Polys;
    while (c.Pos < c.End) {
        const int Start = c.Pos;
        const uint32_t Point = c.VX();
        const int Middle = c.Pos;
        const uint32_t Poly = c.VX();
        // Two indices are read in a row, so each needs its own test that the cursor moved.
        if (Middle == Start || c.Pos == Middle || !c.Fits(8)) {
            break;
        }
        const float u = c.F4(), v = c.F4();
        Count++;
        const int64_t p = int64_t(Point) + First;
        const int64_t q = int64_t(Poly) + m_PolyBase;
        if (p >= m_TotalPoints || q >= int64_t(m_PolyStart.size()) || m_PolyStart[size_t(q)] < 0) {
            m_OutOfRange++;
            continue;
        }
        m_PolyUVMap[size_t(q)] = int(m);
        int Index = -1;
        hash_context h;
        m_SharedUV.start_scan(uint32_t(p), h);
        while (const PosUV *s = m_SharedUV.next(h)) {
            const float du = s->U - u, dv = s->V - v;
            const float d2 = du * du + dv * dv;
            // The limit is on the squared distance, so UVs less than 0.00001 apart are merged: a
            // difference of 0.000005 in U gives 2.5e-11 and shares the entry. The map must be the
            // same, since each UV set stands alone.
            if (s->MapIndex == int(m) && double(d2) < 1e-10 && s->UVIndex != -1) {
                Index = s->UVIndex;
                break;
            }
        }
        if (Index < 0) {
            Index = Put(m_Mesh.TexCoords, cVec2(u, v));
            if (Index < 0) {
                return;
            }
            PosUV s;
            s.UVIndex = Index;
            s.MapIndex = int(m);
            s.U = u;
            s.V = v;
            m_SharedUV.add(uint32_t(p), s);
        }
        const int H = m_PolyStart[size_t(q)];
        const int k = Polys[H][0];
        // The file names a point, not a corner, so every corner of the polygon at that point takes
        // the UV.
        for (int i = H + 1; i <= H + k; i++) {
            if (Polys[i][0] == int(p)) {
                Polys[i][1] = Index;
            }
        }
        AddUVEntry(uint32_t(p), uint32_t(Index), m, uint32_t(q));
    }
    CoreLog("    name :%s, %d items", Name.ToCharPtr(), Count);
}

// Marks polygons with their tag number and lists them under it; ReadSurface turns the mark into a
// surface index when it meets the name.
void LwoReader::ReadPolygonTags(Cursor c) {
    const uint32_t Type = c.U4();
    CoreLog("    type: %s", getid(Type).s);
    if (Type != LwoTag("SURF")) {
        return;
    }
    // Neighbouring entries often share a tag, so the list is looked up only when the tag changes.
    // Tags are 16-bit values, so -1 matches none.
    int LastTag = -1;
    std::vector<int> *Waiting = nullptr;
    while (c.Pos < c.End) {
        const int Start = c.Pos;
        const uint32_t Poly = c.VX();
        if (c.Pos == Start || !c.Fits(2)) {
            break;
        }
        const int Tag = c.U2();
        const int64_t q = int64_t(Poly) + m_PolyBase;
        if (q >= int64_t(m_PolyStart.size()) || m_PolyStart[size_t(q)] < 0) {
            m_OutOfRange++;
            continue;
        }
        // Bit 30 marks a tag whose SURF has not been read yet.
        m_Mesh.Polys[m_PolyStart[size_t(q)]][1] = Tag + 0x40000000;
        if (Tag != LastTag) {
            LastTag = Tag;
            Waiting = &m_Pending[Tag]; // map entries stay in place while others are added
        }
        Waiting->push_back(int(q));
    }
}

// Notes the still image names under the clip's ID. ReadBlock searches the clips read so far, so a
// CLIP has to come before the SURF that uses it.
void LwoReader::ReadClip(Cursor c) {
    const int ID = int(c.U4());
    while (c.Fits(6)) {
        const uint32_t Tag = c.U4();
        const int n = c.U2();
        CoreLog("    %s : %d", getid(Tag).s, n);
        Cursor Sub = c;
        // The content limit keeps the pad byte out of what the sub-chunk's reader sees, while the
        // step to the next record includes it.
        Sub.End = ContentEnd(c.Pos, uint32_t(n), c.End);
        const int Next = RecordEnd(c.Pos, uint32_t(n), c.End);
        if (Tag == LwoTag("STIL")) {
            ClipImg Clip;
            Sub.S0(Clip.Name);
            Clip.ClipID = ID;
            CoreLog("texture = %s ID=%d", Clip.Name.ToCharPtr(), ID);
            m_Clips.push_back(Clip);
        }
        c.Pos = Next;
    }
}

void LwoReader::ResolveTag(int Tag, int Surface) {
    auto Found = m_Pending.find(Tag);
    if (Found == m_Pending.end()) {
        return;
    }
    std::vector<int> Polys;
    // The list is taken out and its entry removed, so a later surface of the same name finds
    // nothing left to claim.
    Polys.swap(Found->second);
    m_Pending.erase(Found);
    for (int q : Polys) {
        int &Word = m_Mesh.Polys[m_PolyStart[size_t(q)]][1];
        // Tagged again since, or already resolved through an equal tag.
        if (Word != Tag + 0x40000000) {
            continue;
        }
        Word = Surface;
        ChooseUVMap(q);
    }
}

// Gives polygon q the first UV map that has a coordinate for each of its corners. If map 0 covers
// two corners of a triangle and map 1 all three, map 1 is chosen. When no map is complete, the
// corners end up without UVs and m_PolyUVMap is left as it was.
void LwoReader::ChooseUVMap(int q) {
    cList<cVec<int, 3>> &Polys = m_Mesh.Polys;
    const int H = m_PolyStart[size_t(q)];
    const int k = Polys[H][0];
    for (int m = 0; m < int(m_UVMaps.size()); m++) {
        bool Covered = true;
        for (int i = H + 1; i <= H + k; i++) {
            int Index = -1;
            hash_context h;
            m_UVEntries.start_scan(uint32_t(Polys[i][0]), h);
            // The scan goes on after a hit, so the last matching entry the table returns wins. An
            // entry made for another polygon is passed over.
            while (const tri_DWORD *e = m_UVEntries.next(h)) {
                if (e->V2 == uint32_t(m) && (e->V3 == NoPolygon || e->V3 == uint32_t(q))) {
                    Index = int(e->V1);
                }
            }
            // Written while the map is still being tried; a later map or the final loop overwrites
            // it if this one proves incomplete.
            Polys[i][1] = Index;
            Covered = Covered && Index >= 0;
        }
        if (Covered) {
            m_PolyUVMap[size_t(q)] = m;
            return;
        }
    }
    for (int i = H + 1; i <= H + k; i++) {
        Polys[i][1] = -1;
    }
}

// Reads one surface, first handing its index to the polygons that wait for its name, then filling
// it from its sub-chunks.
void LwoReader::ReadSurface(Cursor c) {
    cStr Name;
    c.S0(Name);
    // The index the surface will get when it is added at the end. Nothing else may be added to
    // Surfaces before that, or the polygons resolved here would point at the wrong one.
    const int Index = m_Mesh.Surfaces.Count();
    // Only tags below the tag count of this moment resolve; each waiting polygon was tagged
    // by number, so the tags that name this surface are looked up directly.
    for (size_t t = 0; t < m_Tags.size(); t++) {
        if (m_Tags[t] == Name) {
            ResolveTag(int(t), Index);
        }
    }
    cSurface Surface;
    Surface.Name = Name;
    CoreLog("Surface name: %s", Name.ToCharPtr());
    cStr Source;
    c.S0(Source);
    CoreLog("Source: %s", Source.ToCharPtr());
    m_SurfaceUVMap.push_back(-1);
    // A sub-chunk header is 6 bytes, a four-byte tag and a two-byte size, where a top-level chunk
    // has 8.
    while (c.Fits(6)) {
        const uint32_t Tag = c.U4();
        const int n = c.U2();
        CoreLog("    %s : %d", getid(Tag).s, n);
        Cursor Sub = c;
        Sub.End = ContentEnd(c.Pos, uint32_t(n), c.End);
        const int Next = RecordEnd(c.Pos, uint32_t(n), c.End);
        switch (Tag) {
        case LwoTag("COLR"):
            Surface.Color.r = Sub.F4();
            Surface.Color.g = Sub.F4();
            Surface.Color.b = Sub.F4();
            break;
        case LwoTag("DIFF"): {
            const float f = Sub.F4();
            // The file has a single strength, which is spread over the three colour components.
            Surface.Diffuse.r = Surface.Diffuse.g = Surface.Diffuse.b = f;
            break;
        }
        case LwoTag("SPEC"): {
            const float f = Sub.F4();
            Surface.Specular.r = Surface.Specular.g = Surface.Specular.b = f;
            break;
        }
        case LwoTag("GLOS"): {
            const float f = Sub.F4();
            Surface.Gloss.r = Surface.Gloss.g = Surface.Gloss.b = f;
            break;
        }
        case LwoTag("REFL"): Surface.Reflection = Sub.F4(); break;
        case LwoTag("TRAN"): Surface.Transparency = Sub.F4(); break;
        case LwoTag("TRNL"): Surface.Translucency = Sub.F4(); break;
        case LwoTag("LUMI"): Surface.Luminosity = Sub.F4(); break;
        case LwoTag("SMAN"):
            // The maximum smoothing angle, which is what SmoothAngle holds.
            Surface.Smoothing = true;
            Surface.SmoothAngle = Sub.F4();
            break;
        case LwoTag("NODS"): {
            cMtlDataChunk Chunk;
            Chunk.Tag = LwoTag("NODS");
            // Kept as raw bytes without being parsed; the length is what lies inside the surface,
            // even if the sub-chunk claims more.
            Chunk.Bytes.AddRange(reinterpret_cast<const char *>(Sub.Data) + Sub.Pos, Sub.Left());
            Put(Surface.DataChunks, Chunk);
            break;
        }
        case LwoTag("BLOK"): ReadBlock(Sub, Surface); break;
        default: break;
        }
        c.Pos = Next;
    }
    Put(m_Mesh.Surfaces, Surface);
}

// Reads one texture block and sets the file name of map 0 for colour or diffuse, or map 1 for
// specular. The channel comes from IMAP, so an IMAG that precedes it, or one for another channel,
// has no effect.
void LwoReader::ReadBlock(Cursor c, cSurface &Surface) {
    int Channel = -1;
    while (c.Fits(6)) {
        const uint32_t Tag = c.U4();
        const int n = c.U2();
        CoreLog("        %s : %d", getid(Tag).s, n);
        Cursor Sub = c;
        Sub.End = ContentEnd(c.Pos, uint32_t(n), c.End);
        const int Next = RecordEnd(c.Pos, uint32_t(n), c.End);
        if (Tag == LwoTag("IMAP")) {
            cStr Ordinal;
            // The ordinal is not used, but it has to be read to reach the sub-chunk behind it.
            Sub.S0(Ordinal);
            // Only the header's first sub-chunk, the channel, matters here.
            if (Sub.Fits(6)) {
                const uint32_t Head = Sub.U4();
                const int m = Sub.U2();
                CoreLog("            %s : %d", getid(Head).s, m);
                if (Head == LwoTag("CHAN")) {
                    const uint32_t Chan = Sub.U4();
                    if (Chan == LwoTag("COLR") || Chan == LwoTag("DIFF")) {
                        Channel = 0;
                    } else if (Chan == LwoTag("SPEC")) {
                        Channel = 1;
                    }
                    CoreLog("            channel : %s", getid(Chan).s);
                }
            }
        } else if (Tag == LwoTag("IMAG")) {
            const int Clip = int(Sub.VX());
            CoreLog("        Image idx: %d", Clip);
            if (Channel >= 0) {
                cStr Path;
                // No early exit: if several clips carry the same ID, the last one read is used.
                for (const ClipImg &Each : m_Clips) {
                    if (Each.ClipID == Clip) {
                        Path = ClipPath(Each.Name);
                    }
                }
                // With no matching clip, a name set by an earlier block stays in place.
                if (!Path.IsEmpty()) {
                    Surface.Maps[Channel].FileName = Path;
                }
            }
        }
        c.Pos = Next;
    }
}

// The image as named when that file exists, else beside the object file, else (for a name
// under "Images") in the "Images" folder beside the object file's folder.
cStr LwoReader::ClipPath(const cStr &Name) const {
    if (Name.IsEmpty()) {
        return Name;
    }
    if (CheckIfExists(Name.ToCharPtr())) {
        return Name;
    }
    // Turns backslashes into slashes, so a name with Windows separators can be found here.
    cStr Relative = Name;
    for (int i = 0; i < Relative.Length(); i++) {
        if (Relative[i] == '\\') {
            Relative[i] = '/';
        }
    }
    const cStr Folder = m_File.GetName().GetFilePath();
    cStr Joined = Folder;
    Joined.Append(Relative);
    const cStr Beside = cIO::MatchPathCase(Joined.ToCharPtr());
    if (CheckIfExists(Beside.ToCharPtr())) {
        return Beside;
    }
    if (Folder.Length() >= 2 && Relative.Length() > 7 && cStr::CompareNoCase(Relative.ToCharPtr(), "Images", 6) == 0) {
        cStr Parent = Folder;
        // Starts at the character before the folder's closing separator, so the search finds the
        // one that ends the parent. From "/work/Objects/" the parent "/work/" is left, and
        // "Images/wood.png" becomes "/work/Images/wood.png".
        int Cut = Parent.Length() - 2;
        while (Cut >= 0 && Parent[Cut] != '/' && Parent[Cut] != '\\') {
            Cut--;
        }
        if (Cut >= 0) {
            Parent.Remove(Cut + 1, Parent.Length() - Cut - 1);
            Parent.Append("Images/");
            Parent.Append(Relative.ToCharPtr() + 7);
            return cIO::MatchPathCase(Parent.ToCharPtr());
        }
    }
    // The image was not found, yet the path beside the object file is returned, so the surface
    // still names its texture.
    return Beside;
}

// Replaces each header's surface word with the packed form the container uses, then creates the UV
// sets. It may run only once, as it expects the words unpacked.
void LwoReader::Finish() {
    cList<cVec<int, 3>> &Polys = m_Mesh.Polys;
    // Polygons of a file that declares no surface use surface 0: it must exist for the mesh
    // to save back, so it is made with the name the other readers give a default.
    if (!Polys.IsEmpty() && m_Mesh.Surfaces.IsEmpty()) {
        cSurface Default;
        Default.Name = "default";
        Put(m_Mesh.Surfaces, Default);
    }
    for (size_t q = 0; q < m_PolyStart.size(); q++) {
        const int H = m_PolyStart[q];
        if (H < 0) {
            continue;
        }
        int Surface = Polys[H][1];
        // Bit 30 is still set when no SURF came for the tag.
        if (Surface > 0x3FFFFFFF) {
            Surface = 0; // its tag matched no SURF
        }
        int UVSet = m_PolyUVMap[q];
        if (UVSet < 0) {
            UVSet = Surface < int(m_SurfaceUVMap.size()) ? m_SurfaceUVMap[size_t(Surface)] : 0;
        }
        // The surface goes in the low 16 bits and the UV set in the high 16: surface 2 with set 1
        // gives 0x00010002.
        Polys[H][1] = int(uint32_t(Surface) | (uint32_t(UVSet) << 16));
    }
    for (const cStr &Name : m_UVMaps) {
        cUVSet Set;
        Set.Name = Name;
        Put(m_Mesh.UVSets, Set);
    }
}

} // namespace

// ---- primitives ----

LwoId getid(uint32_t Tag) {
    // The first letter is in the highest byte, so 0x4C574F32 gives "LWO2"; the closing zero lets
    // it be printed as a string.
    LwoId Id;
    Id.s[0] = char(Tag >> 24);
    Id.s[1] = char(Tag >> 16);
    Id.s[2] = char(Tag >> 8);
    Id.s[3] = char(Tag);
    Id.s[4] = 0;
    return Id;
}

cStr getsp(int n) {
    cStr s;
    if (n > 0) {
        s.Append(' ', n);
    }
    return s;
}

void ReadS0(cStr &Out, const cFile &File) {
    Cursor c = At(File);
    c.S0(Out);
    File.SetPosition(c.Pos);
}

void ReadS0(cStr &Out, cData &Data) {
    // The same string rule as Cursor::S0, but byte by byte from the stream. If the stream ends
    // before the terminator, the text so far is the result.
    Out = "";
    int Length = 0;
    while (!Data.IsEof()) {
        const unsigned char b = Data.ReadByte();
        if (b == 0) {
            if (Length % 2 == 0 && !Data.IsEof()) {
                Data.ReadByte();
            }
            return;
        }
        Out.Append(char(b));
        Length++;
    }
}

unsigned int ReadVX(const cFile &File) {
    // An index that does not fit reads as 0 and leaves the file position unchanged.
    Cursor c = At(File);
    const unsigned int v = c.VX();
    File.SetPosition(c.Pos);
    return v;
}

float ReadF4(const cFile &File) {
    Cursor c = At(File);
    const float f = c.F4();
    File.SetPosition(c.Pos);
    return f;
}

void WriteS0(const char *Text, cFile &File) {
    const char *s = Text != nullptr ? Text : "";
    const int n = int(std::strlen(s));
    // Writes what Cursor::S0 reads back: the terminator is part of the n + 1 bytes, and null is
    // written as an empty string.
    Insert(File, s, n + 1);
    if (n % 2 == 0) {
        const char Pad = 0;
        Insert(File, &Pad, 1);
    }
}

void WriteVX(unsigned int Index, cFile &File) {
    // From 0xFF00 up the first byte would be FF, which readers take for the long form. So 0xFEFF
    // is written as FE FF and 0xFF00 as FF 00 FF 00. The index must be below 2^24, as the marker
    // takes the top byte.
    if (Index < 0xFF00) {
        PutU2(File, uint16_t(Index));
    } else {
        PutU4(File, Index | 0xFF000000u);
    }
}

void WriteFloat(float Value, cFile &File) {
    uint32_t u;
    std::memcpy(&u, &Value, 4);
    PutU4(File, u);
}

void AddChunk(cFile &Target, uint32_t Tag, const cFile &Content) {
    // Tag 0 appends the content without a header. The size written is that of the content alone
    // and no pad byte is added, so content of odd length needs its pad from the caller.
    if (Tag != 0) {
        PutU4(Target, Tag);
        PutU4(Target, uint32_t(Content.GetSize()));
    }
    Insert(Target, Content.GetBytes(), Content.GetSize());
}

void AddSubChunk(cFile &Target, uint32_t Tag, const cFile &Content) {
    if (Tag != 0) {
        PutU4(Target, Tag);
        // The size field has 16 bits, so the content must not exceed 65535 bytes.
        PutU2(Target, uint16_t(Content.GetSize()));
    }
    Insert(Target, Content.GetBytes(), Content.GetSize());
}

void swap3(cVec<int, 3> &a, cVec<int, 3> &b) {
    const cVec<int, 3> t = a;
    a = b;
    b = t;
}

bool CheckIfExists(const char *Path) {
    if (Path == nullptr || *Path == 0) {
        return false;
    }
    // Opening the file is the test, so one that exists but cannot be opened counts as missing.
    const int Fd = cIO::OpenRegularFile(Path, nullptr);
    if (Fd < 0) {
        return false;
    }
    close(Fd);
    return true;
}

// ---- codec ----

cMeshConatainer *cMeshLwo::DecodeFile(const cFile &File) {
    // Owned outside the call below, so a half-filled container is freed when the reader fails or
    // memory runs out; only a complete one is released to the caller.
    std::unique_ptr<cMeshConatainer> Mesh;
    const bool Read = FalseOnBadAlloc("cMeshLwo::Decode(): Can't read the file", [&] {
        Mesh.reset(new cMeshConatainer());
        LwoReader Reader(File, *Mesh);
        return Reader.Run();
    });
    return Read ? Mesh.release() : nullptr;
}

cMeshConatainer *cMeshLwo::Decode(cData &Data) {
    // The path is copied before the stream is cleared. The file is then loaded whole under that
    // path, because the reader works on one block in memory.
    const cStr Path = Data.FilePn;
    Data.Clear();
    cFile File;
    if (!FalseOnBadAlloc("cMeshLwo::Decode(): Can't load the file",
                         [&] { return cIO::LoadFile(Path.ToCharPtr(), &File, true); })) {
        return nullptr;
    }
    // The reader needs the name for its log lines, and ClipPath takes the folder for image files
    // from it.
    File.SetName(Path.ToCharPtr());
    return DecodeFile(File);
}

} // namespace comms
