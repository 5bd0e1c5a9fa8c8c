// comms::cMeshLwo: the "Lwo" mesh codec (LightWave object files, IFF form type "LWO2").
//
// Reading walks the chunks once in file order: layers become objects, points positions
// (z negated), polygons the polygon stream (corner order reversed), SURF polygon tags
// surfaces, texture vertex maps (per point and per polygon corner) texture coordinates and UV
// sets; other vertex maps of up to four values go to VMapTypes/VMapElms, and a surface's node
// graph is kept as raw "NODS" bytes in its DataChunks; polygons of a file without surfaces get
// one named "default". It is safe on any input: a file shorter than its FORM or one of its
// chunks says is refused as cut, sub-chunks are clamped to their chunk, and point, polygon and
// tag numbers are checked against what was read (an entry out of range is skipped, with one
// log line per file).
//
// All working state lives in the call, so files may be read on several threads at once; the
// older "LWOB" form is refused with a warning box (on the main thread; logged elsewhere).
#pragma once

#include "comms/core/cStr.h"
#include "comms/core/cVec.h"
#include "comms/core/cVec3.h"
#include "excomms/cMeshIO.h"

#include <cstdint>

// Export options that the writer reads; false at start. Set by their owners' settings.
extern bool UseLwoSubpatch; // polygons written as subdivision patches ("PTCH")
namespace AppExchange {
extern bool NeedFullTexPathNow; // texture names keep their folders
} // namespace AppExchange

namespace comms {

class cFile;

class cMeshLwo : public cMeshCodec {
public:
    // A new container owned by the caller from the file named by Data.FilePn (the stream's
    // files are closed first); null (logged) when the file cannot be loaded, is not an IFF
    // "FORM" or is not "LWO2", is cut short, or memory runs out.
    cMeshConatainer *Decode(cData &Data) override;
    // Writes the container as one LWO2 file through Data: one layer per object (a position
    // used by several objects is written in each), texture names as clips, each surface with
    // its colour and specular texture blocks and its node graph (kept node data, the
    // "Surface" node and, with a normal map, the normal-map node). False (logged, nothing
    // written) when Data is not open for writing or the container does not fit the format:
    // a polygon of more than 1023 corners, a surface index outside Surfaces, more than 2^24
    // positions or polygons of one object, a sub-chunk above 65,535 bytes. Polygons, texture
    // coordinates, morphs and vertex-map values that refer to missing data are left out with
    // one log line.
    bool Encode(cMeshConatainer &Mesh, cData *Data) override;
    // Decode over a file already in memory; its name stands for the file's path (clip
    // images are looked up beside it). Reads from the start whatever the file's position.
    static cMeshConatainer *DecodeFile(const cFile &File);
};

// ---- LWO primitives (all values big-endian in the file) ----

// A 4-character tag, first character in the high byte.
constexpr uint32_t LwoTag(const char (&s)[5]) {
    return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 |
           uint32_t(uint8_t(s[3]));
}

// The tag's four characters in reading order, for log lines: getid(t).s.
struct LwoId {
    char s[5];
};
LwoId getid(uint32_t Tag);
// n blanks (none for n <= 0).
cStr getsp(int n);

// An S0 at the file's position into Out: the string up to its terminator (or the end of the
// data), then the pad byte that follows a string of even length. Out is emptied first.
void ReadS0(cStr &Out, const cFile &File);
// The same on a data stream, which cannot go back: bytes are read one at a time.
void ReadS0(cStr &Out, cData &Data);
// A VX index (two bytes below 0xFF00, else the low 24 bits of four); 0 and the position
// unchanged when it does not fit before the end of the data.
unsigned int ReadVX(const cFile &File);
// An F4; 0 and the position unchanged when fewer than four bytes remain.
float ReadF4(const cFile &File);

// Each write inserts at the file's position and moves past what it wrote.
// The string, its terminator and one more zero byte when its length is even (null: "").
void WriteS0(const char *Text, cFile &File);
// Below 0xFF00 as two bytes, otherwise as four: index | 0xFF000000.
void WriteVX(unsigned int Index, cFile &File);
void WriteFloat(float Value, cFile &File);
// Tag (when not 0) and the content's length as four bytes, then the content; no pad byte.
void AddChunk(cFile &Target, uint32_t Tag, const cFile &Content);
// The same with a two-byte length (its low 16 bits).
void AddSubChunk(cFile &Target, uint32_t Tag, const cFile &Content);

void swap3(cVec<int, 3> &a, cVec<int, 3> &b);

// The one-character texture block ordinal for Count (three times the surface count) and clip
// Index into Buffer (two bytes: the character and a terminator); the character's value,
// which is 0 (an empty ordinal) for some indices.
int make_ord(int Count, int Index, char *Buffer);
// The ordinal the writer gives a block: make_ord's, never empty, and distinct from Before,
// the ordinal of the surface's previous block (it then sorts right after it).
cStr BlockOrdinal(int Count, int Index, const cStr &Before);
// True when Path names a regular file that opens for reading.
bool CheckIfExists(const char *Path);

// ---- working records of one decode ----

struct LwoLayer {
    cVec3 Pivot;
    cVec3 Offset; // always zero: the pivot is not applied to the points
    int Number = 0;
    uint16_t Flags = 0;
    int Parent = -1;
    int FirstPoint = 0; // points read before the layer
    cStr Name;
};

struct ClipImg {
    cStr Name; // the still image's file name as stored
    int ClipID = 0;
};

// A texture coordinate kept for sharing among the corners of one point (per UV map).
struct PosUV {
    int UVIndex = -1;
    int MapIndex = -1;
    float U = 0.0f, V = 0.0f;
    bool operator==(const PosUV &o) const {
        return UVIndex == o.UVIndex && MapIndex == o.MapIndex && U == o.U && V == o.V;
    }
};

} // namespace comms
