// The options of the unified export, kept between runs in the user's "Export.xml", and the
// setters through which the exchange directives change single options. The export that reads
// them comes later through AppExchange_Services::PerformUnifiedExport.
#pragma once

#include "app/reflection/BaseClass.h"
#include "comms/core/cStr.h"

class ExportOpt : public BaseClass {
public:
    ExportOpt() { Init(); }
    PELM_CLASS_BASICS(ExportOpt)
    bool CheckDirectCasting() override { return true; }
    void RegisterMembers() override;
    void reset_class(void *Data) override;
    // As the reflection reads it, then DisplExt from its entry under the list DisplDepth chooses:
    // the field is saved under each of its three lists, and the by-name reading would take
    // every entry through the first.
    bool Load(xmlQuote &Node, void *Data, ErrorPager *Errors, void *Extra = nullptr) override;
    void Init();

    int ExportResolution = 1; // MRESL: 0 LOW-POLY, 1 MID-POLY
    int ColorFileExtension = 0; // TEXEXT
    int SpecNormExtension = 1;  // TEXEXT
    bool ExportColor = true;
    bool ExportSpecular = true;
    bool ExportNormalmap = true;
    bool ExportDispl = false;
    int DisplDepth = 0; // VMADEP: 8, 16, 32 bits
    int DisplExt = 0;   // into DISPEXT8, DISPEXT16 or DISPEXT32 by DisplDepth
    int DisplNorm = 0;  // VMAPTYPE
    bool CreatePadding = true;
    bool PreserveInitialNodes = false;
    bool PickDepthFromLayer0 = false;
    bool CoarseMesh = false;
    bool PickSourcePositions = false;
    bool ApplyMeasurementScale = false;
    float MeasurementScale = 0;
};

extern ExportOpt bc;

// The question box of the normal-map import: how the loaded map's channels are turned before
// the map becomes a layer. The leading int is kept at 0 and not shown.
class NM_question : public BaseClass {
public:
    PELM_CLASS_BASICS(NM_question)
    bool CheckDirectCasting() override { return true; }
    void RegisterMembers() override;

    int Unused = 0;
    bool FlipRedChannel = false;
    bool FlipGreenChannel = false;
    bool SwapRedGreen = false;
};

// Fills the option lists (MRESL, TEXEXT, VMADEP, VMAPTYPE, DISPEXT, DISPEXT8/16/32) once.
void CreateBasicEnum();
// "Export.xml" in the user's folder.
comms::cStr ExportSettingsPath();
// Reads bc from "Export.xml"; false (bc kept) when the file is missing or does not read.
bool ReadExpportSettings();
// Writes bc to "Export.xml" through a temporary file and a rename; false (logged) on failure.
bool SaveExportSettings();
// One option of bc each; an index outside the table or a name in no list changes nothing.
void SetExportMap(int Map, bool On);
void SetBoolOpt(int Option, bool On);
void SetExportEnum(int Option, const char *Name);
