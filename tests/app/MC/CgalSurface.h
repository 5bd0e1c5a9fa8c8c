// Triangles as a CGAL surface mesh, for checking that welded and decimated surfaces are closed
// 2-manifolds.
#pragma once

#include <CGAL/Simple_cartesian.h>
#include <CGAL/Surface_mesh.h>

#include <cstddef>

using CgalKernel = CGAL::Simple_cartesian<double>;
using SurfaceMesh = CGAL::Surface_mesh<CgalKernel::Point_3>;

// NumPoints points from Point(i) (anything with [0], [1], [2]) and the triangles of Count
// corner indices; Refused counts the triangles that do not fit a 2-manifold.
template <class PointFn, class Index>
SurfaceMesh ToSurfaceMesh(PointFn Point, size_t NumPoints, const Index *Corners, size_t Count, int &Refused) {
    SurfaceMesh sm;
    for (size_t i = 0; i < NumPoints; i++) {
        const auto &p = Point(i);
        sm.add_vertex(CgalKernel::Point_3(p[0], p[1], p[2]));
    }
    Refused = 0;
    for (size_t t = 0; t + 2 < Count; t += 3) {
        Refused += sm.add_face(SurfaceMesh::Vertex_index(Corners[t]), SurfaceMesh::Vertex_index(Corners[t + 1]),
                               SurfaceMesh::Vertex_index(Corners[t + 2])) == SurfaceMesh::null_face();
    }
    return sm;
}

inline int BorderHalfedges(const SurfaceMesh &sm) {
    int n = 0;
    for (auto h : sm.halfedges()) {
        n += sm.is_border(h);
    }
    return n;
}
