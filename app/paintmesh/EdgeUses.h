// Every use of a corner edge in the held face lists, grouped by its smaller corner once for the
// passes after a large import that each need them so grouped (the edge index, the neighbour
// words): grouping millions of uses costs more than either pass's own work.
#pragma once

#include "app/paintmesh/FlatFaces.h"

#include <cstdint>
#include <memory>

class PolyMesh;

// The use of the edge from list entry Pos - 1 to entry Pos of face Face, filed under the smaller
// of the two corners; Hi is the larger.
struct GroupedUse {
    GroupedUse() {} // left unset: the workers write every one before it is read
    GroupedUse(uint32_t h, uint32_t p, uint32_t f) : Hi(h), Pos(p), Face(f) {}
    uint32_t Hi, Pos, Face;
};

// Corner c's uses are Uses[Off[c] .. Off[c + 1]), sorted by larger corner, then by position
// (so by face too): an edge's uses are a run, its first use in face order leading.
struct EdgeUseGroups {
    const PolyMesh *Mesh = nullptr;
    const FlatFaces *Lists = nullptr; // the held lists they were gathered from
    UnsetPassArray<uint32_t> Off; // sized unset: every offset is written
    PassArray<GroupedUse> Uses;
};

// Groups the uses of every face of Fs (lists of m). False when a list names a corner past the
// corner list; throws bad_alloc.
bool GroupEdgeUses(const PolyMesh &m, const FlatFaces &Fs, EdgeUseGroups &Out);

// The groups held for m while they answer for its held lists as they are; null otherwise.
const EdgeUseGroups *HeldEdgeUses(const PolyMesh &m);

// Groups and holds the uses of m's held lists until Drop or its end, for one mesh at a time.
// Nothing is held when no lists are held, a list names a corner past the corner list, another
// mesh's are held, or memory runs out; the passes then group the uses themselves.
class HoldEdgeUses {
public:
    explicit HoldEdgeUses(const PolyMesh &m);
    ~HoldEdgeUses() { Drop(); }
    HoldEdgeUses(const HoldEdgeUses &) = delete;
    HoldEdgeUses &operator=(const HoldEdgeUses &) = delete;
    void Drop();

private:
    std::unique_ptr<EdgeUseGroups> Held;
};
