// Moving user content between installations: extension packages (".plmpack", zip archives
// whose entry names are paths relative to the data folder) are installed into the write
// folder that shadows the data folder and packed from a chosen folder; the migration master
// copies pens, strips, materials with their textures, masks and, when asked, native scene
// files from an older installation into the current data and user folders.
//
// Copies never write outside their target folder: a material's texture name that is
// absolute or holds a ".." component is skipped with a log line. Main thread only.
#pragma once

#include "app/reflection/BaseClass.h"
#include "app/reflection/MemberTypes.h"

// The choices of the migration box, shown as its property panel.
class MigrationParams : public BaseClass {
public:
    PELM_CLASS_BASICS(MigrationParams)
    void RegisterMembers() override;
    // The open dialog for the old installation's program file (any file: Linux programs
    // carry no extension); a confirmed choice becomes OldLocation.
    void SelectOldLocation();

    _str OldLocation;
    bool CopyPens = true;
    bool CopyStrips = true;
    bool CopyMaterials = true;
    bool CopyMasks = true;
    bool CopyPMB = false;
};

// Asks for a package and unpacks it over the data folder (into the write folder). A package
// that is unreadable, holds a symbolic link, an absolute or ".." name, or fails part way
// shows "EXTPACK_FAILED" instead of the restart message. False when nothing was installed.
bool InstallExtPackage();
// Asks for a folder (through any file in it) and a package name and packs the folder; entry
// names start below the folder. False when cancelled or not written (a message says so).
bool CreateExtPackage();
// Progress of the zip operations: progress p of 50 whenever int(50 x Fraction) moves.
void _ZipProgress(float Fraction);
// The migration box and the copying.
bool MigrationMaster();

// Copies every file below From that matches Mask to the same relative place below To,
// creating folders and replacing existing targets; a copy onto itself is skipped. Answers
// the number of files copied.
int CopyFolderRecursive(const char *From, const char *To, const char *Mask);
// The same, and after copying each ".xml" material file, copies the textures it names from
// OldRoot + name to name (relative to the data folder). Absolute names are not copied;
// names holding ".." are skipped with a log line.
int CopyMtlFolderRecursive(const char *From, const char *OldRoot, const char *To, const char *Mask);

// Installs the three commands into the menu table.
void ExtPackages_InstallHooks();
