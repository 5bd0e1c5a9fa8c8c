// Edge softening: bevels the hard edges of a closed BasicMesh (those select_hard_edges
// recorded) into a second mesh. The mesh is cut open along the hard edges, each cut piece's
// copy of a vertex (a wedge) moves a little into its own side, and the cuts are closed by a
// strip of two triangles along every hard edge and a fan where three or more pieces meet.
//
// A splitter serves one call. The source is only read; the target is expected empty. When
// memory runs out the target is left as far as it got, with one log line. One thread at a
// time per splitter.
#pragma once

#include "app/MC/bool/BasicMesh.h"

#include <vector>

struct bmOneEdgeInfo {
    int tri1 = -1, tri2 = -1; // first and second triangle on the edge, -1 when none
    unsigned int va = 0, vb = 0; // the source edge record
    bool hard = false;
};

// A group of triangle corners at one source vertex that stay together.
struct bmOneExtraVertex {
    bool active = true;
    unsigned int vert = 0, tag = 0;
    int edge1 = -1, edge2 = -1; // edge_infos indices bounding the wedge
    std::vector<int> tri_list;  // grows with the vertex's valence
    int tri_count = 0;
    int tri1 = -1, tri2 = -1; // the wedge's triangles on edge1 and edge2
    int new_id = -1;          // target vertex id, -1 until assigned
    dVector pos;

    bool Holds(int t) const;
    // Adds t unless present; answers the count.
    int AddTri(int t);
    // Adds the other wedge's triangles that are not present.
    void AddV(const bmOneExtraVertex &Other);
};

class bmMeshSplitter {
public:
    std::vector<bmOneExtraVertex> wedges;
    std::vector<bmOneEdgeInfo> edge_infos;
    bmTable<int, unsigned int> vert_wedges; // source vertex -> wedge indices, in wedge order
    bmTable<int, DWORDS2> out_edges;        // directed target sides written
    BasicMesh *src = nullptr, *dst = nullptr;

    // Writes the bevelled source into Dst with a bevel width of at most a.
    void SoftenEdges(BasicMesh &Src, BasicMesh &Dst, float a);
    // Unit vector in t's plane perpendicular to edge e, pointing into t; w a third of t's
    // height over e. Zero and w 0 when t or e is missing.
    dVector GetTriTangent(int t, int e, float &w);
    // Id replaced by the new_id of the first wedge at it that holds t.
    void CalcTrueVertex(int t, unsigned int &Id);
    // Writes T unless two of its ids are equal, and records its directed sides.
    void addt(const BasicTriangle &T);
    bool CheckEdgeExists(unsigned int p, unsigned int q);
    void TestSV() {}

private:
    void Index();
    void Soften(float a);
};
