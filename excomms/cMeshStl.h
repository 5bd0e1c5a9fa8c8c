// comms::cMeshStl: the "Stl" mesh codec (stereolithography triangle files, text and binary).
//
// Reading welds corners closer than 0.005 into shared positions (the nearest stored one wins),
// so a closed surface comes back connected; every facet becomes a triangle of surface 0 in
// the object of its "solid" (text) or in one unnamed object (binary). A file is binary when
// its size is 84 + 50 x the facet count in its header, whatever its first word, else text
// when it begins with "solid". Safe on any file: lines of any length, the facet count checked
// against the file size, a truncated file fails with one warning.
//
// Writing triangulates a copy of the polygon stream (the container is handed back unchanged)
// and writes binary STL; a container without polygons becomes an empty text solid.
//
// One codec object serves every file, but a decode keeps its line and facet in the object:
// not to be shared by two threads at once.
#pragma once

#include "comms/core/cList.h"
#include "comms/core/cStr.h"
#include "comms/core/cVec.h"
#include "excomms/cDataBlock.h"
#include "excomms/cMeshIO.h"

#include <memory>

namespace comms {

class cMeshStl : public cMeshCodec {
public:
    // A new container named after the file, or null (one warning) when the data is at its end,
    // a "vertex" line has fewer than three numbers, a text file ends inside a facet or before
    // the "endsolid" of its last solid (cut short), or a binary file is shorter than its count.
    cMeshConatainer *Decode(cData &Data) override;
    // Binary STL of the triangulated polygons, or an empty text solid when there are none.
    // False (warning logged) for a null stream or a corner without its position.
    bool Encode(cMeshConatainer &Mesh, cData *Data) override;

    // Fills Mesh from the stream (above); false on failure, Mesh then partly filled.
    bool DecodeStl(cData &Data, cMeshConatainer &Mesh);
    // The writers over a polygon stream Polys whose corners refer to Mesh's positions (every
    // index checked by the caller). ExportBinar writes TriangleCount, then every polygon.
    void ExportBinar(const cMeshConatainer &Mesh, const cList<cVec<int, 3>> &Polys, cData *Data, int TriangleCount);
    void ExportASCII(const cMeshConatainer &Mesh, const cList<cVec<int, 3>> &Polys, cData *Data);

    // The next text line into Line and its words into Words: -1 at the end of the data, 1
    // when the line has words, 0 when it has none.
    int LoadLine(cData &Data);
    // The next binary facet into Facet; false when no facet is left or the data ended.
    bool LoadByte(cData &Data);
    // Appends a polygon {Corners count, SurfaceWord, Object} with one corner {index, -1, -1}
    // per position index; always true.
    static bool AddFace(cMeshConatainer &Mesh, int SurfaceWord, int Object, const cList<int> &Corners);
    // The polygon count when no polygon has more than 3 corners, else 0.
    static int IsMeshTriangular(const cMeshConatainer &Mesh);
    // Copies Source into Target dropping degenerate polygons: a repeated corner is left out of
    // a polygon of more than 3 corners when it repeats its neighbour (or the last repeats the
    // first); any other polygon with a repeat is dropped. Positions are welded again on a grid
    // of 0.01. Always true.
    static bool FindMeshError(const cMeshConatainer &Source, cMeshConatainer &Target);

    cStr Line;
    cList<cStr> Words;
    float Facet[12] = {}; // normal x, y, z, then three corners x, y, z
    int FacetsLeft = 0;

private:
    // The read-ahead block over Data, made when a decode starts or Data changes.
    cDataBlock &Input(cData &Data);

    std::unique_ptr<cDataBlock> m_In;
};

} // namespace comms
