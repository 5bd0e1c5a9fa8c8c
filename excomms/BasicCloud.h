// BasicCloud: files read as a stream of 3D points, for the voxel point-cloud import.
//
// The import asks GetReaderFromDialog (or GetReader with a path) for a reader, calls ReadPoint
// until it answers false and shows GetProgress as a percentage. The registry holds one
// MeshBasedCloud per mesh codec of cMeshIO: any mesh file the registry loads serves as the
// cloud of its positions. The registry is filled on first use and its readers live until the
// process ends; each reader is shared by every use of its extension, so readers are used by
// one caller (and thread) at a time. Nothing is shown to the user; a file that cannot be read
// gives a reader whose first ReadPoint answers false.
#pragma once

#include "app/core/DynArray.h"
#include "comms/core/cStr.h"
#include "comms/core/cVec3.h"

class FILE_ReadBinStream;

namespace comms {
class cMeshConatainer;
}

class BasicCloud {
public:
    BasicCloud() = default;
    virtual ~BasicCloud();
    BasicCloud(const BasicCloud &) = delete;
    BasicCloud &operator=(const BasicCloud &) = delete;

    // Opens the file for reading; whether it opened.
    virtual bool Open(const char *Path);
    // The next point; false when there is none (the base reader has none).
    virtual bool ReadPoint(comms::cVec3 &Point);
    virtual void Close();
    // Percent of the file consumed, 0 to 100; 100 for an empty file or none.
    virtual int GetProgress();
    // The extension served, without the dot ("" for the base reader).
    virtual const char *GetExt();

    // Fills an empty registry with one reader per registered mesh codec.
    static void InitCloudCodecs();
    static int GetNumCodecs();
    // The extension of reader Index; "" outside the registry.
    static const char *GetCodecExt(int Index);
    // Appends a reader, which the registry keeps until the process ends.
    static void RegCloudReader(BasicCloud *Reader);
    // The first reader serving Ext (case ignored), or null.
    static BasicCloud *GetCloudReader(const char *Ext);
    // The reader of the path's extension after its Open(Path), whether that succeeded or not;
    // null when no reader serves the extension.
    static BasicCloud *GetReader(const char *Path);
    // Offers every reader's extension in an open-file dialog starting at CloudDir; the chosen
    // file's reader (as GetReader), or null when the dialog was cancelled.
    static BasicCloud *GetReaderFromDialog();

    // Shows the open-file dialog with one filter (its name, e.g. "Obj,Stl", and its pattern,
    // e.g. "*.Obj;*.Stl") starting at Folder, which it may update; the chosen path (valid
    // until the next call) or null when cancelled. Installed by the file commands; the
    // default cancels.
    using FileDialogHook = const char *(*)(const char *FilterName, const char *Pattern, comms::cStr &Folder);
    static FileDialogHook ShowFileDialog;
    // Puts ShowFileDialog back to its default.
    static void ResetAll();

    // Never destroyed: its readers stay reachable until the process ends.
    static DynArray<BasicCloud *, 15> &Codecs;
    // The folder of the last point-cloud dialog.
    static comms::cStr CloudDir;

protected:
    FILE_ReadBinStream *File = nullptr; // open between Open and Close
};

// The positions lines of an OBJ file ("v", and also "vn", lines with three numbers).
class ObjCloud : public BasicCloud {
public:
    bool ReadPoint(comms::cVec3 &Point) override;
    const char *GetExt() override { return "obj"; }
};

// The positions of any mesh file the mesh codec registry loads, in order.
class MeshBasedCloud : public BasicCloud {
public:
    // Ext is copied, up to 7 characters.
    explicit MeshBasedCloud(const char *Ext);
    ~MeshBasedCloud() override;

    // Frees a mesh still held and loads the file; whether it loaded.
    bool Open(const char *Path) override;
    bool ReadPoint(comms::cVec3 &Point) override;
    void Close() override;
    // 0 without a mesh, else the share of positions returned after the next one.
    int GetProgress() override;
    const char *GetExt() override { return Ext; }

    char Ext[8] = {};
    comms::cMeshConatainer *Mesh = nullptr; // owned; null when none
    int NextPoint = 0;
};
