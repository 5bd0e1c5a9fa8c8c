/*
 * Turns a mesh container into the bytes of one LWO2 file. Encode builds the whole body in memory
 * through an LwoWriter and sends it to the stream behind a FORM header only if that succeeds.
 * Check runs first: it refuses what the format cannot hold and collects the usable polygons by
 * object. The body then takes surface tags, one layer per object, clips and surfaces, in that
 * order. The steps share member state, so their order matters: WriteUVMaps leaves the records that
 * WriteObject needs for per-corner coordinates, and WriteClips queues the clip numbers that
 * WriteSurface takes off in the same sequence.
 */
#include "app/core/ByteOrder.h"
#include "comms/core/cBadAlloc.h"
#include "comms/core/cCoreHooks.h"
#include "comms/core/cFile.h"
#include "excomms/LwoNode.h"
#include "excomms/cData.h"
#include "excomms/cMeshConatainer.h"
#include "excomms/cMeshLwo.h"

#include <algorithm>
#include <cstring>
#include <vector>

bool UseLwoSubpatch = false;
namespace AppExchange {
bool NeedFullTexPathNow = false;
} // namespace AppExchange

namespace comms {

// Spreads the clip indices over the byte range by a step that shrinks as Count grows: 16 up to 8,
// then 8, 4 and 2, and 1 above 64. With Count 3 and Index 1 the value is 16 - 128 = -112, wrapped
// to 144; with Index 8 it is 0.
int make_ord(int Count, int Index, char *Buffer) {
    int Step = 16;
    for (int Limit = 8; Count > Limit && Step > 1; Limit *= 2) {
        Step /= 2;
    }
    // The remainder of a negative number is negative in C++, so 256 is added and the remainder
    // taken again to land in 0..255.
    const int Value = ((Step * Index - 128) % 256 + 256) % 256;
    Buffer[0] = char(Value);
    Buffer[1] = 0;
    return Value;
}

cStr BlockOrdinal(int Count, int Index, const cStr &Before) {
    char Buffer[2];
    cStr Ordinal;
    // The one character 0 would end the string at once: it sorts first as \x01 does.
    Ordinal.Append(make_ord(Count, Index, Buffer) != 0 ? Buffer[0] : '\x01');
    // This happens, for example, when the colour and specular maps of a surface share a clip. With
    // one surface and clip 1 both get character 144, and the second block becomes 144 followed by
    // 1.
    if (Ordinal == Before) {
        Ordinal.Append('\x01'); // sorts right after the block before it
    }
    return Ordinal;
}

namespace {

// Positions and polygons are numbered from 0, so an object can hold MaxIndex + 1 of either.
constexpr int MaxIndex = 0xFFFFFF; // the largest VX index
constexpr int MaxSubChunk = 0xFFFF;

// Keeps the low 16 bits of v; callers make sure beforehand that counts and indices fit.
void PutU2(cFile &f, unsigned v) {
    const uint16_t b = invW(uint16_t(v));
    f.WriteBytes(&b, 2);
}
void PutU4(cFile &f, uint32_t v) {
    const uint32_t b = invD(v);
    f.WriteBytes(&b, 4);
}

// Writes one container; all state lives for one call.
class LwoWriter {
public:
    explicit LwoWriter(cMeshConatainer &Mesh) : m_Mesh(Mesh) {}
    // The whole body; false (logged) when the container cannot be written in this format.
    bool Build(cFile &Body);

private:
    bool Check();
    void WriteObject(int Object, cFile &Body);
    void WriteUVMaps(int Object, cFile &Body);
    bool WriteClips(cFile &Body);
    bool WriteSurface(int s, cFile &Body);
    bool AddNodes(int s, cFile &Surf);
    // A sub-chunk; false (logged) when its content does not fit the 16-bit size.
    bool Sub(cFile &Target, uint32_t Tag, const cFile &Content);
    void VMapHeader(cFile &Body, uint32_t Type, int Dimension, const char *Name, const cFile &Entries);
    const char *UVSetName(int s) const;
    // The second element of a polygon header packs two numbers: the UV set in the high half and
    // the surface in the low half. 0x00020005 is set 2, surface 5; a high half of 0xFFFF gives -1,
    // which matches no set.
    int UVSetOf(int H) const { return int(m_Mesh.Polys[H][1]) >> 16; }

    cMeshConatainer &m_Mesh;
    // Check fills this in stream order, without the polygons it leaves out; later steps rely on
    // these entries being valid and do not test corners or surfaces again.
    std::vector<int> m_Headers;                 // polygon header indices of the polygons written
    std::vector<std::vector<int>> m_ObjectPolys; // per object, indices into m_Headers
    // Filled by Check; a surface whose polygons name no existing UV set keeps 0.
    std::vector<int> m_SurfaceUVSet;
    // Distinct names in order of first use; the entry at i is written as clip number i + 1.
    std::vector<cStr> m_ClipNames;
    // One entry per non-empty map, repeats included, as an index into m_ClipNames. If surface 0
    // uses a.png twice and surface 1 uses b.png, this is 0, 0, 1.
    std::vector<int> m_ClipOrder;
    // Read position in m_ClipOrder. It runs on from surface to surface, so WriteSurface has to be
    // called once per surface, in order.
    size_t m_ClipOrderNext = 0;
    // Per object: new point index per position (-1: not in the object) and the UV records.
    std::vector<int> m_NewIndex;
    std::vector<int> m_Points; // the object's positions in Positions order
    // What the corners of one position say about its texture coordinate within the current object.
    // The start values lie far from usual coordinates, so the first corner counts as a change:
    // Changes is 0 for no coordinate, 1 when the corners agree and more when they differ.
    struct UVRecord {
        float u = -100000.0f, v = -100000.0f;
        int Changes = 0;
        int Set = -1;
    };
    std::vector<UVRecord> m_UV;
    // Counts what was left out over the whole run, so that Build can log one line at the end.
    int m_Skipped = 0;
};

bool LwoWriter::Sub(cFile &Target, uint32_t Tag, const cFile &Content) {
    // AddSubChunk stores just the low 16 bits of the length, so a larger content would go out with
    // a wrong size and derail a reader.
    if (Content.GetSize() > MaxSubChunk) {
        CoreWarning("cMeshLwo::Encode(): The %s data of %d bytes does not fit the format (at most %d).", getid(Tag).s,
                    Content.GetSize(), MaxSubChunk);
        return false;
    }
    AddSubChunk(Target, Tag, Content);
    return true;
}

// The name has to equal the one WriteObject gives the texture vertex map, since a texture block
// finds its map by name. Gives an empty name when the container has no UV sets.
const char *LwoWriter::UVSetName(int s) const {
    const int k = s < int(m_SurfaceUVSet.size()) ? m_SurfaceUVSet[size_t(s)] : 0;
    return k >= 0 && k < m_Mesh.UVSets.Count() ? m_Mesh.UVSets[k].Name.ToCharPtr() : "";
}

// Refuses what the format cannot hold and leaves out polygons that refer to data the
// container does not have.
bool LwoWriter::Check() {
    const cMeshConatainer &m = m_Mesh;
    if (m.Positions.Count() > MaxIndex + 1) {
        CoreWarning("cMeshLwo::Encode(): %d positions do not fit the format.", m.Positions.Count());
        return false;
    }
    // Layer numbers and surface tag indices are written as two bytes.
    if (m.Objects.Count() > 0xFFFF || m.Surfaces.Count() > 0xFFFF) {
        CoreWarning("cMeshLwo::Encode(): %d objects and %d surfaces do not fit the format.", m.Objects.Count(),
                    m.Surfaces.Count());
        return false;
    }
    m_ObjectPolys.assign(size_t(m.Objects.Count()), {});
    const cList<cVec<int, 3>> &Polys = m.Polys;
    // The stream is a header, whose first element is the corner count n, followed by n corners. A
    // quad at element 0 has its corners at 1 to 4, and the next header is at 5.
    for (int H = 0; H < Polys.Count();) {
        const int n = Polys[H][0];
        // Comparing with the elements left avoids the overflow that H + n could cause for a huge
        // n. Past a bad count the next header cannot be found, so the export stops here instead of
        // skipping one polygon.
        if (n < 0 || n >= Polys.Count() - H) {
            CoreWarning("cMeshLwo::Encode(): The polygon stream is damaged at element %d.", H);
            return false;
        }
        // The format keeps the corner count in the low ten bits of a two-byte word and flags in
        // the rest.
        if (n > 1023) {
            CoreWarning("cMeshLwo::Encode(): A polygon of %d corners does not fit the format (at most 1023).", n);
            return false;
        }
        const int Surface = int(unsigned(Polys[H][1]) & 0xFFFF);
        if (Surface >= m.Surfaces.Count()) {
            CoreWarning("cMeshLwo::Encode(): A polygon uses surface %d of %d.", Surface, m.Surfaces.Count());
            return false;
        }
        const int Object = Polys[H][2];
        // A polygon without corners or with an object number out of range is left out and counted,
        // not refused.
        bool Good = n > 0 && Object >= 0 && Object < m.Objects.Count();
        for (int k = H + 1; k <= H + n && Good; k++) {
            Good = Polys[k][0] >= 0 && Polys[k][0] < m.Positions.Count();
        }
        if (Good) {
            std::vector<int> &List = m_ObjectPolys[size_t(Object)];
            // Tested before the insertion, so the last accepted polygon gets number MaxIndex, the
            // largest that the surface tags can refer to.
            if (int(List.size()) > MaxIndex) {
                CoreWarning("cMeshLwo::Encode(): An object of more than %d polygons does not fit the format.", MaxIndex);
                return false;
            }
            // Takes the index that the next line's insertion is about to fill, so the two lines
            // must stay in this order.
            List.push_back(int(m_Headers.size()));
            m_Headers.push_back(H);
        } else {
            m_Skipped++;
        }
        H += n + 1;
    }
    // The surface's UV set: the last polygon with a UV set that both lists have decides.
    m_SurfaceUVSet.assign(size_t(m.Surfaces.Count()), 0);
    for (int H : m_Headers) {
        const int s = int(unsigned(Polys[H][1]) & 0xFFFF), k = UVSetOf(H);
        if (k >= 0 && k < m.UVSets.Count()) {
            m_SurfaceUVSet[size_t(s)] = k;
        }
    }
    return true;
}

bool LwoWriter::Build(cFile &Body) {
    if (!Check()) {
        return false;
    }
    cFile Tags;
    // The position in this list is the number that PTAG entries use, so no surface may be left
    // out. WriteS0 brings each name to an even length, which keeps the chunk even without the pad
    // byte that AddChunk does not add.
    for (const cSurface &s : m_Mesh.Surfaces) {
        WriteS0(s.Name.ToCharPtr(), Tags);
    }
    AddChunk(Body, LwoTag("TAGS"), Tags);
    // Set up in full once; after that WriteObject clears just the entries of the object before.
    m_NewIndex.assign(size_t(m_Mesh.Positions.Count()), -1);
    for (int i = 0; i < m_Mesh.Objects.Count(); i++) {
        WriteObject(i, Body);
    }
    // Has to come before the surfaces, which take their clip numbers from the list filled here.
    if (!WriteClips(Body)) {
        return false;
    }
    for (int s = 0; s < m_Mesh.Surfaces.Count(); s++) {
        if (!WriteSurface(s, Body)) {
            return false;
        }
    }
    if (m_Skipped > 0) {
        CoreWarning("cMeshLwo::Encode(): %d polygons, texture coordinates, morphs or vertex-map values refer to data "
                    "the container does not have; left out.",
                    m_Skipped);
    }
    return true;
}

// Writes a VMPA chunk and then the vertex map itself. Dimension must be the number of floats
// behind each index in Entries: the entries carry no length of their own, so a reader steps
// through them by it.
void LwoWriter::VMapHeader(cFile &Body, uint32_t Type, int Dimension, const char *Name, const cFile &Entries) {
    cFile Vmpa, Vmap;
    PutU4(Vmpa, 0);
    PutU4(Vmpa, 6);
    AddChunk(Body, LwoTag("VMPA"), Vmpa);
    PutU4(Vmap, Type);
    PutU2(Vmap, unsigned(Dimension));
    WriteS0(Name, Vmap);
    AddChunk(Vmap, 0, Entries);
    AddChunk(Body, LwoTag("VMAP"), Vmap);
}

// Writes one layer: it gathers the positions its polygons use, numbers them from 0, then writes
// points, morphs, bounding box, vertex maps, polygons and surface tags. Per-corner texture
// coordinates come last because they refer to polygons by number. An object without polygons still
// gets a layer, with empty point and polygon lists.
void LwoWriter::WriteObject(int Object, cFile &Body) {
    const cMeshConatainer &m = m_Mesh;
    const std::vector<int> &Own = m_ObjectPolys[size_t(Object)];
    // A position shared with another object is written in every layer that uses it.
    for (int p : m_Points) {
        // Clearing through the previous object's list costs less than resetting the entry of every
        // position for each object.
        m_NewIndex[size_t(p)] = -1;
    }
    m_Points.clear();
    for (int i : Own) {
        const int H = m_Headers[size_t(i)];
        for (int k = H + 1; k <= H + m.Polys[H][0]; k++) {
            int &New = m_NewIndex[size_t(m.Polys[k][0])];
            if (New < 0) {
                // The 0 just marks the position as collected, so that it is listed once; the real
                // number is set after sorting.
                New = 0;
                m_Points.push_back(m.Polys[k][0]);
            }
        }
    }
    // Polygons that use positions 7, 2 and 9 give the list 2, 7, 9 and the new numbers 0, 1, 2.
    std::sort(m_Points.begin(), m_Points.end());
    for (size_t j = 0; j < m_Points.size(); j++) {
        m_NewIndex[size_t(m_Points[j])] = int(j);
    }

    cFile Layer;
    PutU2(Layer, unsigned(Object));
    PutU2(Layer, 0);
    for (int k = 0; k < 3; k++) {
        WriteFloat(0.0f, Layer);
    }
    WriteS0(m.Objects[Object].Name.ToCharPtr(), Layer);
    AddChunk(Body, LwoTag("LAYR"), Layer);

    cFile Points;
    cVec3 Min, Max;
    for (size_t j = 0; j < m_Points.size(); j++) {
        const cVec3 &v = m.Positions[m_Points[j]];
        // The reader negates z as well, so a position survives a round trip. The box is taken from
        // the negated values, so it matches the points as written.
        const cVec3 w(v.x, v.y, -v.z);
        WriteFloat(w.x, Points);
        WriteFloat(w.y, Points);
        WriteFloat(w.z, Points);
        // Starting from the first point keeps the origin out of the box when the object lies away
        // from it.
        if (j == 0) {
            Min = Max = w;
        } else {
            Min = cVec3(std::min(Min.x, w.x), std::min(Min.y, w.y), std::min(Min.z, w.z));
            Max = cVec3(std::max(Max.x, w.x), std::max(Max.y, w.y), std::max(Max.z, w.z));
        }
    }
    AddChunk(Body, LwoTag("PNTS"), Points);

    for (const OneMorph *Morph : m.Morphs) {
        // A morph needs an offset for each position, as it is indexed by the original position
        // number; a shorter one is left out of every layer.
        if (Morph == nullptr || Morph->Offsets.Count() < m.Positions.Count()) {
            // Adds one for the first object and nothing for the others, so a bad morph is counted
            // once and not once per layer.
            m_Skipped += Object == 0;
            continue;
        }
        cFile Entries;
        for (size_t j = 0; j < m_Points.size(); j++) {
            const cVec3 &o = Morph->Offsets[m_Points[j]];
            WriteVX(unsigned(j), Entries);
            WriteFloat(o.x, Entries);
            WriteFloat(o.y, Entries);
            // Offsets are mirrored like the points; otherwise a morph would move them the wrong
            // way in z.
            WriteFloat(-o.z, Entries);
        }
        VMapHeader(Body, LwoTag("MORF"), 3, Morph->Name.ToCharPtr(), Entries);
    }

    if (!m_Points.empty()) {
        cFile Box;
        for (const cVec3 &v : {Min, Max}) {
            WriteFloat(v.x, Box);
            WriteFloat(v.y, Box);
            WriteFloat(v.z, Box);
        }
        AddChunk(Body, LwoTag("BBOX"), Box);
    }

    // Must run before the per-corner pass at the end of this method, which reads the records it
    // leaves in m_UV.
    WriteUVMaps(Object, Body);

    for (int t = 0; t < m.VMapTypes.Count(); t++) {
        cFile Entries;
        // Stays -1 until a value is written, so a map that does not touch this object adds no
        // chunk. A dimension of 0 is valid and still gives a map, made of point numbers alone.
        int d = -1;
        for (const cVMapElm &e : m.VMapElms) {
            if (e.Map != t) {
                continue;
            }
            if (e.Vertex < 0 || e.Vertex >= m.Positions.Count() || e.Dimension < 0 || e.Dimension > 4) {
                m_Skipped += Object == 0;
                continue;
            }
            // Not an error: the position belongs to another layer or to no written polygon, so it
            // is not counted.
            if (m_NewIndex[size_t(e.Vertex)] < 0) {
                continue;
            }
            d = e.Dimension;
            WriteVX(unsigned(m_NewIndex[size_t(e.Vertex)]), Entries);
            for (int k = 0; k < e.Dimension; k++) {
                WriteFloat(e.Values[k], Entries);
            }
        }
        if (d >= 0) {
            VMapHeader(Body, m.VMapTypes[t].Type, d, m.VMapTypes[t].Name.ToCharPtr(), Entries);
        }
    }

    cFile Pols, Ptag;
    PutU4(Pols, UseLwoSubpatch ? LwoTag("PTCH") : LwoTag("FACE"));
    PutU4(Ptag, LwoTag("SURF"));
    for (size_t j = 0; j < Own.size(); j++) {
        const int H = m_Headers[size_t(Own[j])];
        const int n = m.Polys[H][0];
        PutU2(Pols, unsigned(n));
        // Negating z mirrors the mesh, and reversing the corners keeps the faces turned the right
        // way. A triangle goes out as H + 3, H + 2, H + 1.
        for (int k = H + n; k > H; k--) {
            WriteVX(unsigned(m_NewIndex[size_t(m.Polys[k][0])]), Pols);
        }
        // j counts polygons within the layer and matches their order in POLS, as both chunks are
        // filled by the same loop.
        WriteVX(unsigned(j), Ptag);
        PutU2(Ptag, unsigned(m.Polys[H][1]) & 0xFFFF);
    }
    AddChunk(Body, LwoTag("POLS"), Pols);
    if (!Own.empty()) {
        AddChunk(Body, LwoTag("PTAG"), Ptag);
    }

    // Texture coordinates that differ between the corners of a point, per polygon.
    for (int k = 0; k < m.UVSets.Count(); k++) {
        cFile Entries;
        bool Split = false;
        for (size_t j = 0; j < Own.size(); j++) {
            const int H = m_Headers[size_t(Own[j])];
            if (UVSetOf(H) != k) {
                continue;
            }
            for (int c = H + 1; c <= H + m.Polys[H][0]; c++) {
                const int p = m.Polys[c][0], t = m.Polys[c][1];
                // Points whose corners agree are already in the per-point map that WriteUVMaps
                // wrote.
                if (m_UV[size_t(p)].Changes <= 1) {
                    continue;
                }
                Split = true;
                // Corners without a usable coordinate are passed over silently; WriteUVMaps has
                // already counted the bad ones.
                if (t < 0 || t >= m.TexCoords.Count()) {
                    continue;
                }
                WriteVX(unsigned(m_NewIndex[size_t(p)]), Entries);
                WriteVX(unsigned(j), Entries);
                WriteFloat(m.TexCoords[t].x, Entries);
                WriteFloat(m.TexCoords[t].y, Entries);
            }
        }
        if (Split) {
            cFile Vmad;
            PutU4(Vmad, LwoTag("TXUV"));
            PutU2(Vmad, 2);
            WriteS0(m.UVSets[k].Name.ToCharPtr(), Vmad);
            AddChunk(Vmad, 0, Entries);
            AddChunk(Body, LwoTag("VMAD"), Vmad);
        }
    }
}

// Writes the coordinates on which the corners of a point agree as one map per UV set. Corners at
// (0,0), (0,0) and (1,0) give Changes 1, 1 and 2, so that point is left to the per-corner pass in
// WriteObject.
void LwoWriter::WriteUVMaps(int Object, cFile &Body) {
    const cMeshConatainer &m = m_Mesh;
    const std::vector<int> &Own = m_ObjectPolys[size_t(Object)];
    if (m_UV.size() != size_t(m.Positions.Count())) {
        m_UV.assign(size_t(m.Positions.Count()), UVRecord());
    }
    // The records are cleared per object, not per UV set. A point with different coordinates in
    // two sets therefore ends above 1, and the per-corner pass writes its corners in both.
    for (int p : m_Points) {
        m_UV[size_t(p)] = UVRecord();
    }
    for (int k = 0; k < m.UVSets.Count(); k++) {
        for (int i : Own) {
            const int H = m_Headers[size_t(i)];
            if (UVSetOf(H) != k) {
                continue;
            }
            for (int c = H + 1; c <= H + m.Polys[H][0]; c++) {
                const int t = m.Polys[c][1];
                // -1 means that the corner has no texture coordinate, so it is not counted as
                // missing data.
                if (t == -1) {
                    continue;
                }
                if (t < -1 || t >= m.TexCoords.Count()) {
                    m_Skipped++;
                    continue;
                }
                UVRecord &r = m_UV[size_t(m.Polys[c][0])];
                const cVec2 &uv = m.TexCoords[t];
                const float du = r.u - uv.x, dv = r.v - uv.y;
                // A squared distance, so coordinates about 1e-10 apart or closer count as equal.
                if (double(du * du + dv * dv) > 1e-20) {
                    r.Changes++;
                }
                r.u = uv.x;
                r.v = uv.y;
                r.Set = k;
            }
        }
        cFile Entries;
        bool Any = false;
        for (size_t j = 0; j < m_Points.size(); j++) {
            const UVRecord &r = m_UV[size_t(m_Points[j])];
            // Written before the next set's corners are looked at, because those may raise Changes
            // or move Set on. The test on Set keeps out points last seen in an earlier set.
            if (r.Changes == 1 && r.Set == k) {
                Any = true;
                WriteVX(unsigned(j), Entries);
                WriteFloat(r.u, Entries);
                WriteFloat(r.v, Entries);
            }
        }
        if (Any) {
            VMapHeader(Body, LwoTag("TXUV"), 2, m.UVSets[k].Name.ToCharPtr(), Entries);
        }
    }
}

bool LwoWriter::WriteClips(cFile &Body) {
    for (const cSurface &s : m_Mesh.Surfaces) {
        for (int k = 0; k < 4; k++) {
            const cStr &File = s.Maps[k].FileName;
            if (File.IsEmpty()) {
                continue;
            }
            cStr Name = File;
            // Cuts at the last slash of either kind, so textures/wood.png becomes wood.png; a name
            // without a slash stays whole. The search below compares the shortened names.
            if (!AppExchange::NeedFullTexPathNow) {
                int Cut = Name.Length();
                while (Cut > 0 && Name[Cut - 1] != '/' && Name[Cut - 1] != '\\') {
                    Cut--;
                }
                Name.Remove(0, Cut);
            }
            int Found = -1;
            for (size_t i = 0; i < m_ClipNames.size() && Found < 0; i++) {
                if (m_ClipNames[i] == Name) {
                    Found = int(i);
                }
            }
            if (Found < 0) {
                Found = int(m_ClipNames.size());
                m_ClipNames.push_back(Name);
                cFile Clip, Stil, Flag;
                // Clip numbers start at 1.
                PutU4(Clip, uint32_t(Found + 1));
                WriteS0(Name.ToCharPtr(), Stil);
                if (!Sub(Clip, LwoTag("STIL"), Stil)) {
                    return false;
                }
                const unsigned char Flags[4] = {0x08, 0x00, 0x00, 0x80};
                Flag.WriteBytes(Flags, 4);
                AddSubChunk(Clip, LwoTag("FLAG"), Flag);
                AddChunk(Body, LwoTag("CLIP"), Clip);
            }
            // Added even when the clip was already written, because WriteSurface takes one entry
            // for each map that has a file name.
            m_ClipOrder.push_back(Found);
        }
    }
    return true;
}

bool LwoWriter::WriteSurface(int s, cFile &Body) {
    const cSurface &Surface = m_Mesh.Surfaces[s];
    int Clips[4];
    for (int k = 0; k < 4; k++) {
        // The test and the order must mirror WriteClips. All four maps take their entry, though
        // just the first two get texture blocks here; otherwise the next surface would start at
        // the wrong clip.
        Clips[k] = Surface.Maps[k].FileName.IsEmpty() ? -1 : m_ClipOrder[m_ClipOrderNext++] + 1;
    }
    cFile Surf;
    WriteS0(Surface.Name.ToCharPtr(), Surf);
    WriteS0("", Surf);
    {
        cFile v;
        // The maximum smoothing angle is the surface's own angle.
        WriteFloat(Surface.Smoothing ? Surface.SmoothAngle : 1.0471976f, v);
        AddSubChunk(Surf, LwoTag("SMAN"), v);
    }
    // Writes one surface setting: its floats, then a zero envelope index. COLR has three floats
    // and so 14 bytes of content, the others 6.
    auto Value = [&Surf](const char (&Tag)[5], std::initializer_list<float> Values) {
        cFile v;
        for (float f : Values) {
            WriteFloat(f, v);
        }
        PutU2(v, 0); // no envelope
        AddSubChunk(Surf, LwoTag(Tag), v);
    };
    Value("COLR", {Surface.Color.r, Surface.Color.g, Surface.Color.b});
    // The format holds a single number here, and the green component stands for the whole colour;
    // specular and gloss are treated alike.
    Value("DIFF", {Surface.Diffuse.g});
    Value("SPEC", {Surface.Specular.g});
    Value("LUMI", {Surface.Luminosity});
    Value("REFL", {Surface.Reflection});
    Value("TRAN", {Surface.Transparency});
    Value("TRNL", {Surface.Translucency});
    Value("GLOS", {Surface.Gloss.g});
    Value("BUMP", {Surface.Bump});

    // Channel k belongs to Maps[k]: the first map drives colour, the second specular.
    const uint32_t Channels[2] = {LwoTag("COLR"), LwoTag("SPEC")};
    cStr Before;
    for (int k = 0; k < 2; k++) {
        if (Clips[k] < 0) {
            continue;
        }
        cFile Imap, Chan, Opac, Blok, Proj, Imag, Wrap, Vmap;
        const cStr Ordinal = BlockOrdinal(3 * m_Mesh.Surfaces.Count(), Clips[k], Before);
        Before = Ordinal;
        WriteS0(Ordinal.ToCharPtr(), Imap);
        PutU4(Chan, Channels[k]);
        AddSubChunk(Imap, LwoTag("CHAN"), Chan);
        PutU2(Opac, 0);
        WriteFloat(1.0f, Opac);
        PutU2(Opac, 0);
        AddSubChunk(Imap, LwoTag("OPAC"), Opac);
        AddSubChunk(Blok, LwoTag("IMAP"), Imap);
        PutU2(Proj, 5);
        AddSubChunk(Blok, LwoTag("PROJ"), Proj);
        WriteVX(unsigned(Clips[k]), Imag);
        AddSubChunk(Blok, LwoTag("IMAG"), Imag);
        PutU2(Wrap, 1);
        PutU2(Wrap, 1);
        AddSubChunk(Blok, LwoTag("WRAP"), Wrap);
        WriteS0(UVSetName(s), Vmap);
        // The names inside have no length limit, so these two sizes are checked; the sub-chunks
        // above hold a few fixed values and need no check.
        if (!Sub(Blok, LwoTag("VMAP"), Vmap) || !Sub(Surf, LwoTag("BLOK"), Blok)) {
            return false;
        }
    }
    if (!AddNodes(s, Surf)) {
        return false;
    }
    AddChunk(Body, LwoTag("SURF"), Surf);
    return true;
}

// Rebuilds the surface's node graph from the kept bytes first, then adds what the export needs, so
// nodes read from a file are carried over.
bool LwoWriter::AddNodes(int s, cFile &Surf) {
    const cSurface &Surface = m_Mesh.Surfaces[s];
    LwoNodeRoot Root;
    for (const cMtlDataChunk &Chunk : Surface.DataChunks) {
        if (Chunk.Tag == LwoTag("NODS")) {
            cFile Kept;
            Kept.Copy(Chunk.Bytes.ToPtr(), Chunk.Bytes.Count(), "NODS");
            Root.Restore(Kept);
        }
    }
    Root.CheckStandartNodes();
    Root.AddServer("Surface", Surface.Name.ToCharPtr());
    if (!Surface.Maps[3].FileName.IsEmpty()) {
        LwoNodeTree *Node = Root.AddServer("NormalMap", "NormalMap (TSM)");
        // A graph kept from a file of ours has the node already: it is added once.
        if (Node != nullptr && Node->GetByID(LwoTag("NDTA"), nullptr) == nullptr) {
            // The static casts check nothing: they rely on Append creating a tree node for NDTA,
            // IIMG and CLIP and a data node for IINY and IMAP.
            LwoNodeTree *Data = static_cast<LwoNodeTree *>(Node->Append(LwoTag("NDTA")));
            static const unsigned char One[4] = {0, 0, 0, 1}, Five[4] = {0, 0, 0, 5};
            static_cast<LwoNodeData *>(Data->Append(LwoTag("IINY")))->Data.AddValues(One, 4);
            LwoNodeTree *Image = static_cast<LwoNodeTree *>(Data->Append(LwoTag("IIMG")));
            LwoNodeTree *Clip = static_cast<LwoNodeTree *>(Image->Append(LwoTag("CLIP")));
            // Takes the file name as the container has it, with its folders, whatever
            // NeedFullTexPathNow says.
            Clip->AppendString(LwoTag("STIL"), Surface.Maps[3].FileName.ToCharPtr());
            static_cast<LwoNodeData *>(Data->Append(LwoTag("IMAP")))->Data.AddValues(Five, 4);
            Data->AppendString(LwoTag("IUVI"), UVSetName(s));
            // The node is found by name, so the first string must equal the one given to AddServer
            // above. Being inside this branch, the connection is not added again to a graph that
            // already has the node data.
            Root.AddConnector("NormalMap (TSM)", "Normal", Surface.Name.ToCharPtr(), "Normal");
        }
    }
    cFile Nodes;
    Root.Store(Nodes);
    // A record inside the graph must fit its 16-bit size too; the graph's own size bounds them.
    return Sub(Surf, LwoTag("NODS"), Nodes);
}

} // namespace

bool cMeshLwo::Encode(cMeshConatainer &Mesh, cData *Data) {
    if (Data == nullptr || Data->WriteStream == nullptr) {
        CoreWarning("cMeshLwo::Encode(): No file to write to.");
        return false;
    }
    // Building in memory first means that a refused container or a lack of memory leaves the
    // output untouched.
    cFile Body;
    const bool Built = FalseOnBadAlloc("cMeshLwo::Encode(): Can't build the file", [&] {
        LwoWriter Writer(Mesh);
        return Writer.Build(Body);
    });
    if (!Built) {
        return false;
    }
    // The sum is made in 64 bits because adding 4 to a size near the int limit would overflow.
    if (int64_t(Body.GetSize()) + 4 > int64_t(0x7FFFFFFF)) {
        CoreWarning("cMeshLwo::Encode(): The file would exceed 2 GB.");
        return false;
    }
    Data->WriteDword(invD(LwoTag("FORM")));
    // The FORM length counts the LWO2 type word but not the tag and the length themselves: a body
    // of 100 bytes gives 104 in a file of 112.
    Data->WriteDword(invD(uint32_t(Body.GetSize() + 4)));
    Data->WriteDword(invD(LwoTag("LWO2")));
    Data->Write(Body.GetBytes(), Body.GetSize());
    return true;
}

} // namespace comms
