// The offline render settings of the voxel room and their extra lights, kept in one global
// object, RParam. The render panel is built from the reflected members below; the settings are
// written as "rparam.xml" before every offline render and read back by the settings box. The
// render tool calls the free functions every frame; the turntable dialogs use the output-frame
// functions. Main thread only.
#pragma once

#include "app/reflection/BaseClass.h"
#include "app/reflection/ClassArray.h"
#include "app/reflection/MemberTypes.h"
#include "comms/core/cStr.h"

#include <cstdint>

struct Rct;

class ExtraLight : public BaseClass {
public:
    PELM_CLASS_BASICS(ExtraLight)
    bool CheckDirectCasting() override { return true; }
    void RegisterMembers() override;
    // 1 while the parent list holds more than one light (the delete button shows), else 2.
    unsigned int GetClassMask() override;
    // A change of "xPos" or "yPos" selects this light in RParam and marks it dragged. 0.
    bool OnChangeMember(BaseClass *Member, void *Data, void *Extra, const char *MemberName) override;

    // The parent list, or null when the light is not in a light list.
    ClassArray<ExtraLight> *GetArray();
    // Deletes (and destroys) this light through its parent list; nothing without one.
    void DelLight();
    // (-sin x cos y, -sin y, cos x cos y) of the angles in degrees.
    static void Direction(float xPos, float yPos, float Out[3]);

    float xPos = 45;
    float yPos = 45;
    float Light_Scatter = 0.05f;
    uint32_t Color = 0xFF808080u; // 0x80 in a channel is intensity 1
    float Power = 1.0f;
    float Dir[3] = {0, 0, 0}; // filled by the renderer on its copy of the list
};

class RenderParams : public BaseClass {
public:
    RenderParams();
    PELM_CLASS_BASICS(RenderParams)
    bool CheckDirectCasting() override { return true; }
    void RegisterMembers() override;
    // The panel's mask; also copies the viewport size in with "WholeScreen", refills
    // "RENDERSIZE" from the size and clamps the size to the viewport. The entry size sum,
    // shifted left by 8, makes the value change with the size (the panel is rebuilt then).
    unsigned int GetClassMask() override;

    // The "Render" button: runs RenderHook (the offline renderer installs it).
    void Render();
    // Appends a default light.
    void AddLight();
    // Makes the sequence folder and opens it in the desktop's file browser.
    void ShowImagesFolder();
    // A change stamp of the settings that change the accumulated image.
    uint32_t GetHash();
    // The folder of a frame sequence, with a trailing '/': SequenceName itself when absolute,
    // else under the per-user "RenderedImages/".
    comms::cStr SequenceFolder();

    // The offline renderer's start; does nothing until installed.
    static void (*RenderHook)();
    // Puts every entry back to its default.
    static void ResetAll();

    float AO_Percent;
    float BaseScatter;   // fixed, never edited
    float ShadowPercent; // fixed, never edited
    float DOF_Degree;
    float DOF_Shift;
    float Lightness;
    bool ShowDOFPlane;
    bool Use_AA;
    bool _32bitRendering;
    bool RenderFramesSeq;
    bool UseCameraShortcuts;
    bool CCW;
    bool SaveAsBMP;
    bool DontOverwriteFiles;
    bool StoreAlphaChannel;
    bool RealtimeRender;
    bool WithoutShadow;
    int32_t SelectedLight;
    bool LightDragged;
    int32_t MaxRenederSteps;
    int32_t NumFinalFrames;
    int32_t RenderSize; // "RENDERSIZE" index: k renders k + 1 times the size
    int32_t ViewSize;   // "RVIEWSIZE": 0 "WholeScreen", 1 "CustomRenderSize"
    int32_t ViewSizeX;
    int32_t ViewSizeY;
    bool ClosedSpline;
    _str SequenceName;
    _str RenderResult;
    bool RenderSubSequence;
    bool HideGuides;
    bool ShowRetopoMesh;
    int32_t StartSubFrame;
    int32_t EndSubFrame;
    ClassArray<ExtraLight> Lights;
};

extern RenderParams RParam;
// &RParam.DOF_Shift while the focal plane is shown, else null.
extern float *RP_PlanePos;
// A turntable's output size, set by the turntable dialogs.
extern int RSizeX;
extern int RSizeY;

BaseClass *GetRParam();
// Non-zero: _32bitRendering as 0 or 1. Zero: GetHash plus a counter that grows on every call
// while a light is dragged, so the render room restarts its accumulation then.
int GetRParamHash(int Selector);
// The render room's per-frame update of the drag state, the focal plane and the light list.
void ProcessRParam();
// Leaves one default light.
void ResetRParamsLights();
void EndRParam();
// Reads a settings file (relative names as the file hub resolves them, the write-folder copy
// first) into RParam, its lights replacing the current ones; false, with every setting kept,
// when the file is missing or cannot be parsed.
bool ReadRParamFile(const char *Name);
// Writes RParam (a relative name goes to the write folder when there is one); false, the old
// file intact, when writing failed.
bool WriteRParamFile(const char *Name);
// As WriteRParamFile, but an unchanged text at the same place, still there as a file, is not
// written again: the render room writes the settings every frame and each write is a synced
// temporary file and a rename. WriteRParamFile forgets what this one wrote.
bool WriteRParamFileIfChanged(const char *Name);
// The settings box's per-frame hook; no effect.
int ProcessAoParam(int Unused);
// Reads "rparam.xml" (a missing or bad file keeps the settings), shows the settings box and
// writes "rparam.xml" unless it was cancelled.
void ShowAOParams();
// A countdown from 10: true once it reached 0.
bool rt_CycleEnd();

// {0, 0, ViewSizeX, ViewSizeY}.
Rct GetRenderSize();
// The yellow outline of RSizeX x RSizeY centred in the viewport, flushed at once.
void DrawRRect();
// Destroys the root's direct child "RenderHelper"; nothing when there is none.
void DelRHelper();
