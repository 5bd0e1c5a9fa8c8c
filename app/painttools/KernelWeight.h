// The pen weight the paint tools' kernels start from: while the stroke engine replays the
// stroke through its trajectory, the opacity the trajectory gives the point's brush sample
// (the sample is updated); otherwise the current shape's weight at the pen-plane point, 1
// without a shape. Safe on the face workers.
#pragma once

struct ModPointInfo;
struct ModPointInfoPL;

// s is the mesh scale the stroke engine passes.
float KernelPenWeight(float s, ModPointInfo &P);
float KernelPenWeight(float s, ModPointInfoPL &P);
