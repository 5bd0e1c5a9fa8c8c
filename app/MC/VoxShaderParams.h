// A voxel object's shader binding, reflected with the object. Its members come with the
// voxel renderer.
#pragma once

#include "app/reflection/BaseClass.h"

class VoxShaderParams : public BaseClass {};
