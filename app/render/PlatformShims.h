// The desktop-platform calls the application was written against, on top of the file hub:
// dialog objects, C streams redirected into the write folder, per-user folders, path
// splitting, case-insensitive comparisons, message boxes and opening documents.
// Main thread only: the stream list and the folder results are unguarded.
#pragma once

#include <cstdio>

#include "app/reflection/BaseClass.h"
#include "app/reflection/ClassArray.h"
#include "comms/core/cList.h"
#include "comms/core/cStr.h"

// The work folder (set at start-up before the first GetSafeUserFolder).
extern comms::cStr cMain_WorkPath;

class BasicFileDialog {
public:
    virtual ~BasicFileDialog() = default;
    // Splits the list at " ,;\t" and appends each piece with "*" and "." trimmed from both
    // ends; the label is not shown.
    virtual void AddFilter(const char *Label, const char *Extensions);
    virtual void SetDefaultExtension(const char *Extension);
    // True when a file was chosen; the base dialog shows nothing.
    virtual bool Show() { return false; }
    virtual void SetDefaultName(const char *Name);
    virtual const char *GetFilePath() { return FilePath.ToCharPtr(); }

    comms::cList<comms::cStr> Extensions;
    comms::cStr DefaultExtension;
    comms::cStr FilePath;
    comms::cStr Key;

protected:
    // The extensions joined without separators: the folder key of the dialog.
    void BuildKey();
};

class OpenFileDialog : public BasicFileDialog {
public:
    bool Show() override;
};

class SaveFileDialog : public BasicFileDialog {
public:
    bool Show() override;
};

// One C stream opened through OpenFILE.
class OpFileList : public BaseClass {
public:
    PELM_CLASS_BASICS(OpFileList)
    ~OpFileList() override = default;
    comms::cStr Path;
    FILE *File = nullptr;
};
extern ClassArray<OpFileList> OFList;

// fopen with redirection: writes ("w", "a") go to the write folder with its missing folders
// made; reads ("r") prefer the write-folder copy. The stream, or null.
FILE *OpenFILE(const char *Path, const char *Mode);
// Closes the stream; one opened through OpenFILE also gets owner read and write permission.
int CloseFILE(FILE *File);
// Copies the source over the destination; the source is read first, so a missing source
// leaves the destination as it was (false). The flag is not used.
bool CopyFile(const char *Source, const char *Destination, bool Flag);
// CopyFile into the write folder, reading the source's write-folder copy when it exists.
bool __copyfile(const char *Source, const char *Destination, bool Flag);
// Creates every missing folder of the path (a last component with an extension is a file).
bool CreateDirectory(const char *Path, int Unused);
// Whether a file can be created in the folder.
bool CheckPathAvailability(const char *Folder);

// The work folder + Name, its missing folders made. The text lives until the next call. The
// base is taken from cMain_WorkPath at the first call and kept.
const char *GetSafeUserFolder(const char *Name);
const char *GetSafeFolder(const char *Name);
// The home folder's "PelmoraV3/" + Name, its missing folders made. The text lives until the
// next call. The base is taken from the home folder at the first call and kept.
const char *GetSafeUserFolder2(const char *Name);
// Lets the next call of each of the two take its base afresh: for a program started again in
// the same process with another work or home folder.
void ForgetSafeUserFolders();
// Splits the absolute form of Path: drive "", folder with its final separator, the name up to
// its first dot, "." and the text after the last dot. Null outputs are skipped.
void _splitpath(const char *Path, comms::cStr *Drive, comms::cStr *Folder, comms::cStr *Name, comms::cStr *Extension);

int stricmp(const char *a, const char *b);
int _stricmp(const char *a, const char *b);
int strnicmp(const char *a, const char *b, int n);
char *strupr(char *Text);
char *strlwr(char *Text);

// cMessageBox::Ok with the caption as title; answers 0.
int MessageBox(void *Window, const char *Text, const char *Caption, int Style);
// A modal box whose buttons follow the flags: OK (1), Yes/No (8, 4) with flag 8,
// OK/Cancel (1, 2) with flag 2 (which wins). The chosen button's code; outside the list
// the last one.
int ShowMessageBox(const char *Text, const char *Caption, int Flags);
// "open": runs or opens the file with the parameters; "explore": opens it in the file
// browser. False for other verbs.
bool ExecuteCommand(const char *Verb, const char *File, const char *Parameters);
int _heapchk();

extern const comms::cStr g_EmptyString;

// What ExecuteCommand starts. Defaults: cIO::Exec and cIO::Explore (the desktop's handler);
// tests replace them so that nothing is started.
struct PlatformShims_Services {
    static bool (*Exec)(const char *Path, const char *Argument, bool Flag);
    static bool (*Explore)(const char *Path);
    // Puts both back to the defaults above.
    static void ResetAll();
};

// Installs ShowMessageBox as the core's message box.
void PlatformShims_InstallHooks();
