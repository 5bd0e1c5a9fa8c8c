/*
 * Turns a few shape parameters into streams of grid vertices and index triples for the caller's
 * callbacks. Sphere patches and cones first ask Count, which settles counting and refused grids,
 * then emit vertices row by row, and finally let GridTriangles number the same grid. Triangles
 * refer to vertices purely by emission order, so the vertex loops and GridTriangles must keep the
 * same layout. No state is kept between calls.
 */
#include "app/ui/Shapes.h"

#include <cmath>

namespace {

constexpr float Pi = 3.14159265358979323846f;

// Grid triangles: the vertex below p in the next row is p + Columns + 1.
void GridTriangles(int Rows, int Columns, ShapeTriangleCallback OnTriangle) {
    if (OnTriangle == nullptr) {
        return;
    }
    int p = 0;
    // p steps once per column and once more per row, to jump over the row's last vertex, which
    // starts no cell. With Rows 1 and Columns 2, the first cell gives (0, 1, 4) and (0, 4, 3), the
    // second (1, 2, 5) and (1, 5, 4).
    for (int i = 0; i < Rows; i++, p++) {
        for (int j = 0; j < Columns; j++, p++) {
            const int q = p + Columns + 1;
            OnTriangle(p, p + 1, q + 1);
            OnTriangle(p, q + 1, q);
        }
    }
}

// The count an action asks for, or -1 to generate; 0 for a refused grid.
int Count(int Rows, int Columns, ShapeAction Action) {
    if (Rows < 1 || Columns < 1) {
        return 0;
    }
    if (Action == ShapeCountVertices) {
        return (Rows + 1) * (Columns + 1);
    }
    if (Action == ShapeCountTriangles) {
        return 2 * Rows * Columns;
    }
    return -1;
}

} // namespace

int CreateSpherePatch(int Rows, int Columns, float Radius, float AzimuthStart, float AzimuthEnd, float PolarEnd,
                      float PolarStart, ShapeVertexCallback OnVertex, ShapeTriangleCallback OnTriangle,
                      ShapeAction Action, float AzimuthShift, float PolarShift) {
    const int n = Count(Rows, Columns, Action);
    // The 0 of a refused grid also leaves here, before the divisions by Columns and Rows.
    if (n >= 0) {
        return n;
    }
    const float du = (AzimuthEnd - AzimuthStart) / float(Columns);
    const float dv = (PolarEnd - PolarStart) / float(Rows);
    float v = PolarStart;
    for (int i = 0; i <= Rows; i++, v += dv) {
        const float s = std::sin(v), ts = std::sin(v + PolarShift), z = std::cos(v) * Radius;
        float u = AzimuthStart;
        for (int j = 0; j <= Columns; j++, u += du) {
            if (OnVertex != nullptr) {
                OnVertex(std::cos(u) * s * Radius, std::sin(u) * s * Radius, z,
                         std::cos(u + AzimuthShift) * ts * 0.5f + 0.5f, std::sin(u + AzimuthShift) * ts * 0.5f + 0.5f);
            }
        }
    }
    GridTriangles(Rows, Columns, OnTriangle);
    return 1;
}

int CreateHemisphere(int Rows, int Columns, float Radius, ShapeVertexCallback OnVertex,
                     ShapeTriangleCallback OnTriangle, ShapeAction Action, float AzimuthShift, float PolarShift) {
    // PolarEnd comes before PolarStart in the parameter list, so 0, Pi / 2 runs from the equator
    // up to the pole.
    return CreateSpherePatch(Rows, Columns, Radius, 0, 2 * Pi, 0, Pi / 2, OnVertex, OnTriangle, Action, AzimuthShift,
                             PolarShift);
}

int CreateCone(int Rows, int Columns, float Height, float TopRadius, float BaseRadius, ShapeVertexCallback OnVertex,
               ShapeTriangleCallback OnTriangle, ShapeAction Action) {
    const int n = Count(Rows, Columns, Action);
    if (n >= 0) {
        return n;
    }
    const float du = 2 * Pi / float(Columns), Slope = (TopRadius - BaseRadius) / Height, dz = Height / float(Rows);
    const float dt = 1.0f / float(Columns), dv = 1.0f / float(Rows);
    float z = 0, tv = 1;
    for (int i = 0; i <= Rows; i++, z += dz, tv -= dv) {
        // The radius is linear in z: Height 10, BaseRadius 4 and TopRadius 2 give a Slope of -0.2,
        // hence 4 at z = 0 and 2 at z = 10.
        const float r = Slope * z + BaseRadius;
        float u = 0, t = 0;
        for (int j = 0; j <= Columns; j++, u += du, t += dt) {
            if (OnVertex != nullptr) {
                OnVertex(std::cos(u) * r, std::sin(u) * r, z, t, tv);
            }
        }
    }
    GridTriangles(Rows, Columns, OnTriangle);
    return 1;
}

int CreateIcosahedron(ShapeVertexCallback, ShapeTriangleCallback, float, int, bool, ShapeAction) { return 0; }
