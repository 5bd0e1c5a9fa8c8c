// SubdWeights: one level of Catmull-Clark subdivision of a mesh container, with sharp edges
// taken from split normals (a boundary half-edge, or one whose two faces use different normal
// indices at both ends). It either computes the refined positions at once, or records every
// refined point as weights over the base positions, so that a moving cage is refined again by
// weighted sums only (CalcNewPositions).
//
// Smooth vertex: ((n - 2 - K) / n) v + (1 / n^2) (face points) + ((1 + K) / n^2) (far ends of
// its edges); crease: v / 2 + (its two sharp edge points) / 4; corners and lone vertices stay.
//
// Refined container: the new vertex points (one per base position, same index), the face
// points (face order), then the edge points in the order the edges are met; every polygon a
// quad {4, 0, 0} with texture index -1. Normals are zero vectors whose indices carry the sharp
// edges to the next level.
//
// One object serves one level (the table is not reset by Subdivide). Main thread only.
#pragma once

#include "app/core/uni_hash.h"
#include "app/reflection/BaseClass.h"
#include "comms/core/cList.h"
#include "comms/core/cVec3.h"

#include <vector>

namespace comms {
class cMeshConatainer;
}

struct VWeight {
    unsigned int Source = 0;
    float Weight = 0.0f;
    bool operator==(const VWeight &o) const { return Source == o.Source && Weight == o.Weight; }
};

// The K of the smooth vertex rule; 0 is the standard rule, -1 drops the edge points.
extern float ctclK;

class SubdWeights : public BaseClass {
public:
    SubdWeights() = default;
    ~SubdWeights() override = default;

    // Refines Src into the empty Dst. Without RecordWeights the positions of Dst are computed;
    // with it the weights go into this object and Dst's positions stay zero. Prev, when given,
    // is the previous level: the recorded rows are then expressed over its base. Src gets
    // smooth normals first when it has none.
    void Subdivide(comms::cMeshConatainer *Src, comms::cMeshConatainer *Dst, SubdWeights *Prev, bool MergeNormals,
                   bool RecordWeights);
    // Row Target += Weight x Source; a Source of this level (NumBase or more) is expanded into
    // its own row, so rows always name base positions.
    void AddWeight(unsigned int Target, unsigned int Source, float Weight);
    // Appends (s, Weight x w) to row Target for every (s, w) of Prev's row Source.
    void AddWeight(unsigned int Target, unsigned int Source, float Weight, SubdWeights *Prev);
    // Positions := the weighted sums over Prev's positions / the container's positions.
    void CalcNewPositions(SubdWeights *Prev);
    void CalcNewPositions(comms::cMeshConatainer *Base);
    void CalcNewPositions(const comms::cList<comms::cVec3> &Base);
    // Dst's existing positions := the weighted sums over Src.
    void CalcNewPositions(const comms::cList<comms::cVec3> &Src, comms::cList<comms::cVec3> &Dst);

    uni_hash<VWeight, unsigned int, 3517, 512> Weights;
    comms::cList<comms::cVec3> Positions;
    int NumBase = 0;
    int NumPositions = 0;
    int NumNormals = 0;
    int NumPolyRecords = 0;

private:
    // The rows as one run per refined point (sources and weights in record order), rebuilt
    // after the table changes: evaluation then walks memory in order instead of the table's
    // blocks and chains.
    void Pack();
    bool Packed = false;
    std::vector<unsigned int> RowStart, RowSource;
    std::vector<float> RowWeight;
};
