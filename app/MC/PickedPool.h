// The pool of picked surface vertices of one voxel object. Only what the object's own
// lifetime needs is here; the surface tools give it its content.
#pragma once

class PickedPool {
public:
    // Drops the temporary data of the current pick.
    void ClearTemp() {}
};
