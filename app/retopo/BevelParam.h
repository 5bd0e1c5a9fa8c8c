// The small reflected records the retopology and UV tools show in modal boxes: the bevel width
// (applied live while its box is open), the crease angle of the sharp-edge selection and the
// settings of the per-pixel merge. The global records are made by ParamRecords_Init at
// start-up and live for the whole process. Main thread only.
#pragma once

#include "app/core/DynArray.h"
#include "app/reflection/BaseClass.h"
#include "comms/core/cVec3.h"

class ClusteredMesh;

class BevelParam : public BaseClass {
public:
    ~BevelParam() override = default;
    const char *GetClassName() override { return "BevelParam"; }
    // "BevelSize" once per process, a class-wide slider.
    void RegisterMembers() override;
    bool CheckDirectCasting() override { return true; }
    // A fresh record; the width goes back to 1 and the last applied one to 0.
    BaseClass *new_element() override;
    OneClassStorage *GetClassStorage() override;

    // The per-frame callback of the bevel box: a width other than the last applied one moves
    // every vertex to its start plus width times its direction and refreshes the normals.
    static void Process(int Unused);

    static float BevelSize;
    static float PrevBevel;
    static DynArray<unsigned int> Verts;
    static DynArray<comms::cVec3> Pos0;
    static DynArray<comms::cVec3> Dir;
    static ClusteredMesh *mesh;
};

class EnterAngle : public BaseClass {
public:
    ~EnterAngle() override = default;
    const char *GetClassName() override { return "EnterAngle"; }
    void RegisterMembers() override;
    bool CheckDirectCasting() override { return true; }
    BaseClass *new_element() override;
    OneClassStorage *GetClassStorage() override;

    float CreaseAngle = 60.0f;
};

class AskDPNM : public BaseClass {
public:
    ~AskDPNM() override = default;
    const char *GetClassName() override { return "AskDPNM"; }
    void RegisterMembers() override;
    bool CheckDirectCasting() override { return true; }
    BaseClass *new_element() override;
    OneClassStorage *GetClassStorage() override;

    bool BakeLocalOcclusion = true;
    float RayCastingLength = 20.0f;
};

// The global records; null until ParamRecords_Init.
extern BevelParam *BevPm;
extern EnterAngle *EAN;
extern AskDPNM *DPParam;
// Makes the three records with their defaults and registers their members; later calls
// change nothing.
void ParamRecords_Init();
