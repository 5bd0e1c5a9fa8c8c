// comms::cMeshPly: the "Ply" mesh codec (polygon files: text, binary little- and big-endian).
//
// Reading follows the header: the elements in their declared order, each property at its
// declared type, lists with their declared count and index types; only the vertex positions
// (x, y, z, which must be float) and the face corner lists are kept, as surface
// "plyMaterial" and object "plyObject". Safe on any file: counts are checked against the
// bytes left before anything is allocated, a face with a corner outside the vertices (or with
// fewer than 3 corners) is skipped with a log line, and a truncated file fails with a warning.
//
// Writing gives binary little-endian PLY with positions and corner lists only; a polygon of
// more than 255 corners is written as a fan of triangles, since its count would not fit.
//
// The codec holds no state between calls; a decode or encode runs on the calling thread.
#pragma once

#include "excomms/cMeshIO.h"

#include <cstdint>

namespace comms {

struct cDataBlock;

class cMeshPly : public cMeshCodec {
public:
    // A new container named after the file, or null (one warning) when the first line is not
    // "ply", the header is damaged or incomplete, a coordinate is missing or not float, or
    // the data ends before the declared elements.
    cMeshConatainer *Decode(cData &Data) override;
    // False (warning logged) for a null stream or a corner without its position.
    bool Encode(cMeshConatainer &Mesh, cData *Data) override;

    // Reads one text line into Buffer (which must hold Max + 1 bytes; bytes beyond Max are
    // dropped): a line feed ends it, as does a carriage return together with the byte after
    // it; line ends before the first character are skipped. True when a line ended, false at
    // a zero byte or at the end of the data.
    static bool ReadLine(cDataBlock &In, char *Buffer, int Max);
    // Past the current blank-separated word and the blanks after it.
    static const char *nextsp(const char *Text);
    // Reverses the four bytes of Value.
    static void swaplbe(uint32_t &Value);
};

} // namespace comms
