// Raw voxel files: dense 8-bit, 16-bit or 32-bit float samples, x fastest, then y, then z,
// optionally behind the 20-byte header {tag "RVOX", size x, y, z, bits per sample} (DWORDs,
// the tag's first character in the high byte). The volume's 16-bit samples map to the file
// as the top byte (8), themselves (16) or sample / 65535 (32); the import scales them back
// with the slice position's factor and adds them to the volume as a union.
//
// The export and import commands (VolumeObject::ExportRawVoxelsWithDialog and
// ImportRawVoxelsWithDialog) start in the folder remembered under "SAVERAW" and ask through
// cRawVoxels_Services, whose defaults show the real dialogs:
//   ChooseFile        shows the file dialog
//   AskParams         a modal message box of the key's text with the parameters in it
// Main thread only. The readers are safe on untrusted files: sizes lie between 1 and 65,536,
// bits are 8, 16 or 32, and the samples must fit the file before anything is read.
#pragma once

#include "app/reflection/BaseClass.h"

#include <cstdint>

class BasicFileDialog;
class BinStream;
class VolumeObject;
struct VolumeCell;
struct tri_DWORD;

// The parameters of the import command (reflected in this order).
class ImportVoxParams : public BaseClass {
public:
    PELM_CLASS_BASICS(ImportVoxParams)
    ~ImportVoxParams() override = default;
    bool CheckDirectCasting() override { return true; }
    // Also fills the enumeration "BITNESS" when it is empty.
    void RegisterMembers() override;

    int32_t Bits = 1;  // 0 8-bit, 1 16-bit, 2 32-bit float
    int32_t SizeX = 8;
    int32_t SizeY = 8;
    int32_t SizeZ = 8;
    int32_t HeaderSize = 0;
    float SlicePosition = 50;  // percent of the file's range that becomes the surface
};

class ExportVoxParams : public BaseClass {
public:
    PELM_CLASS_BASICS(ExportVoxParams)
    ~ExportVoxParams() override = default;
    bool CheckDirectCasting() override { return true; }
    void RegisterMembers() override;

    int32_t Bits = 1;
};

struct cRawVoxels_Services {
    // Shows the open (Save false) or save dialog; true with the dialog's path chosen.
    static bool (*ChooseFile)(BasicFileDialog &Dialog, bool Save);
    // A message box of the text of MessageKey with Params to edit (null for none) and OK and
    // Cancel (or OK alone); the button pressed, 1 for OK.
    static int (*AskParams)(const char *MessageKey, BaseClass *Params, bool OkCancel);
    // Bytes free for a file written into Folder (default: the volume's free space for this
    // user, UINT64_MAX when it cannot be queried).
    static uint64_t (*FreeBytes)(const char *Folder);

    // Puts every entry back to its default.
    static void ResetAll();
};

// The parameter objects the commands keep for the whole run.
ImportVoxParams &RawImportParams();
ExportVoxParams &RawExportParams();

// The raw file's bits per sample for a "Bits" index (8, 16, 32; 0 for other indices).
int RawBitsOfIndex(int Index);

// What the first bytes of a raw voxel file say of its layout.
enum class RawVoxelHeader {
    None,     // no "RVOX" header
    Valid,    // a header of 8, 16 or 32 bits per sample: the four values were read
    Refused,  // a header of any other width: logged once, nothing set
};
// Reads the 20-byte header at In's read position. The sizes are taken as stored (the import
// checks them against the file); only the width is judged here. Safe on untrusted input.
RawVoxelHeader ReadRawVoxelHeader(BinStream &In, int &Bits, int &SizeX, int &SizeY, int &SizeZ);

// What CreateBackups works in, kept by its caller from call to call: arrays allocated and
// freed anew each time had the heap give pages back and fault them in again.
struct BackupScratch {
    DynArray<VolumeCell *> Found;
    DynArray<unsigned char *> Records, Arrays;
};
// The import's undo copies (VolumeObjectBackup.cpp): o.CreateBackup of each listed cell in
// order (keys distinct), the copies made in parallel; a cell left without a copy (memory ran
// out) is not recorded. Cells[i] is the cell at Keys[i] (null when absent), already looked up
// by the caller.
void CreateBackups(VolumeObject &o, VolumeCell *const *Cells, const tri_DWORD *Keys, int n, BackupScratch &Scratch);
