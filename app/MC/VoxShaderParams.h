// A voxel object's shader binding, reflected with the object. Its members come with the
// voxel renderer.
#pragma once

#include "app/reflection/BaseClass.h"

class VoxShaderParams : public BaseClass {
public:
    // Copies the parameters into another object's binding (none yet).
    void CopyTo(VoxShaderParams &) const {}
};
