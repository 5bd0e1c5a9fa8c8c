// The sphere mesh of the application's shaded spheres. Shapes are produced through two
// callbacks, one per vertex (x, y, z, u, v) and one per triangle (three vertex indices in
// generation order), or only counted, so that a caller can size its buffers first.
//
// The patch generator belongs to the interface layer's shape generators, above this one;
// that layer installs it in Shapes_Services. Main thread only.
#pragma once

// 0 generates; 1 answers the vertex count; 2 the triangle count. Other values generate.
enum ShapeAction : int { ShapeGenerate = 0, ShapeCountVertices = 1, ShapeCountTriangles = 2 };

typedef void (*ShapeVertexCallback)(float x, float y, float z, float u, float v);
typedef void (*ShapeTriangleCallback)(int a, int b, int c);

struct Shapes_Services {
    // Rows, columns, radius, first angle start and end, second angle start and end, the
    // callbacks, the action and the two texture angle shifts; the count for actions 1 and 2,
    // else 1. Default: answers 0 and calls nothing.
    static int (*CreateSpherePatch)(int Rows, int Columns, float Radius, float FirstStart, float FirstEnd,
                                    float SecondStart, float SecondEnd, ShapeVertexCallback OnVertex,
                                    ShapeTriangleCallback OnTriangle, ShapeAction Action, float FirstShift,
                                    float SecondShift);
                                    // Puts every entry back to the default it was defined with.
                                    static void ResetAll();
};

// A whole sphere: the first angle runs from 0 to 2 pi over the columns, the second from pi
// down to 0 over the rows. Answers what the patch generator answers: (Rows + 1) x
// (Columns + 1) for action 1, 2 x Rows x Columns for action 2, else 1; 0 without one.
int CreateSphere(int Rows, int Columns, float Radius, ShapeVertexCallback OnVertex, ShapeTriangleCallback OnTriangle,
                 ShapeAction Action, float FirstShift, float SecondShift);
