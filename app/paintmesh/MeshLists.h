// The reflected records that the paint mesh's faces point into by list position: materials,
// objects, UV sets, render targets, vertex maps and the sub-face lists of subdivision. The mesh
// owns them through its ClassArray lists; removing one renumbers the later ones. Their members
// are registered by the code that edits them; here they are the element classes of the lists.
#pragma once

#include "app/reflection/BaseClass.h"
#include "app/reflection/ClassArray.h"
#include "comms/core/cList.h"

#include <cstdint>

class OneMaterial : public BaseClass {
public:
    PELM_CLASS_BASICS(OneMaterial)
    // The materials that were visible when the solo view began; shared by every mesh.
    static comms::cList<OneMaterial *> TempList;
};

class OneSubObject : public BaseClass {
public:
    PELM_CLASS_BASICS(OneSubObject)
    // The objects' counterpart of OneMaterial::TempList.
    static comms::cList<OneSubObject *> TempList;
};

// One entry of a UV set's material list.
class OneMtlInUVSet : public BaseClass {
public:
    PELM_CLASS_BASICS(OneMtlInUVSet)
    int32_t MtlIndex = 0; // into the mesh's Materials
};

class RTUVSet : public BaseClass {
public:
    PELM_CLASS_BASICS(RTUVSet)
    ClassArray<OneMtlInUVSet> MtlsList; // the materials laid out in this set
};

class MRenderTarget : public BaseClass {
public:
    PELM_CLASS_BASICS(MRenderTarget)
};

class VMapType : public BaseClass {
public:
    PELM_CLASS_BASICS(VMapType)
};

class SubFaceList : public BaseClass {
public:
    PELM_CLASS_BASICS(SubFaceList)
};
