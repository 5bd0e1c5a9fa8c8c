// The options of the reference-mesh merge: whether to simplify the merged mesh, and how far.
#pragma once

#include "app/reflection/BaseClass.h"
#include "app/reflection/MemberTypes.h"

class MergeParams : public BaseClass {
public:
    PELM_CLASS_BASICS(MergeParams)
    bool CheckDirectCasting() override { return true; }
    void RegisterMembers() override;

    bool PerformSimplification = false;
    float SimpDegree = 1.0f; // 0 .. 1
};

// The process's one instance, with the defaults above.
extern MergeParams MrParams;
