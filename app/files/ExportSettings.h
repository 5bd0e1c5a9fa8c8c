// The options of the unified export, kept between runs in the user's "Export.xml", and the
// setters through which the exchange directives change single options. The export that reads
// them comes later through AppExchange_Services::PerformUnifiedExport.
#pragma once

#include "app/reflection/BaseClass.h"
#include "app/reflection/ClassArray.h"
#include "app/reflection/MemberTypes.h"
#include "comms/core/cStr.h"

#include <string>

// One morph target of the export: a name and the paint layer (an item of NZLAYERS: item k is
// layer k + 1) whose displacement it carries.
class OneMorphInfo : public BaseClass {
public:
    PELM_CLASS_BASICS(OneMorphInfo)
    bool CheckDirectCasting() override { return true; }
    void RegisterMembers() override;
    // Deletes this entry from the morph list that owns it; false (nothing changed) when no
    // morph list holds it.
    bool DelMorph();
    // The command form of DelMorph.
    void DelMorphCommand() { DelMorph(); }

    _str MrName;
    int LayerID = 0; // NZLAYERS
};

class ExportOpt : public BaseClass {
public:
    ExportOpt() { Init(); }
    PELM_CLASS_BASICS(ExportOpt)
    bool CheckDirectCasting() override { return true; }
    void RegisterMembers() override;
    void reset_class(void *Data) override;
    // Which members the options box shows (see RegisterMembers for each member's bits). The
    // stored forms write and read every member: an option hidden now (a scale while it is not
    // applied, the file types of the other depths) must not fall back to zero in the next run.
    unsigned int GetClassMask() override;
    bool Save(xmlQuote &Node, void *Data, void *Extra = nullptr) override;
    void SaveBin(void *Data, void *Extra, BinStream *Out, Enumerator *Strings, Enumerator *Skip) override;
    bool LoadBin(void *Data, void *Extra, BinStream *In, Enumerator *Strings) override;
    // Appends a morph named "Morph<n>" (n the count after it) over the first listed layer.
    void AddMorph();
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
    ClassArray<OneMorphInfo> Morphs;
    // Set by the export for a ".lwo" target; shows the options only that writer reads.
    bool IsLwoTarget = false;
    Delimiter Delim;

private:
    void RegisterOnce();
    // Set while a stored form is written or read: the mask is then every bit.
    bool Storing = false;
    class StoringScope;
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

// One file of a texture list: the position of a UV set of the scene paint mesh and the path
// its map goes to. It registers nothing; its name lets an owning array copy and rebuild it.
class OneMtl : public BaseClass {
public:
    PELM_CLASS_BASICS(OneMtl)

    int Index = 0;
    _str Name;
};

class PolyMesh;

// The file of one UV set in an every-UV-set export: Dir + Base + "_" + SetName + Tail, where the
// set name (it comes from mesh files) has '/', '\\', ':', control bytes and byte 127 turned into
// "_". Dir is a folder with its trailing separator (or empty), Base and Tail hold no separator.
// Empty, with an error logged, when the result would not name a file directly in Dir.
std::string UVSetFilePath(const std::string &Dir, const std::string &Base, const char *SetName,
                          const std::string &Tail);

// One entry per UV set of Mesh, in order: {its position, UVSetFilePath of Path's folder and base}
// of Path made absolute (a null Suffix: the path's own extension). A set whose path would leave
// the folder has no entry. Replaces List's entries.
void CreateTexList(PolyMesh &Mesh, const char *Path, const char *Suffix, ClassArray<OneMtl> &List);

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
