// The library folder commands of the pickers' menus (add, rename, delete, select a folder,
// move an item, import a disk folder), pen packages (".penpack": a zip archive of one library
// folder) and the round trip of a pen picture through an external image editor: saving to and
// reading from a layered PSD or a TIFF, and the live link that re-reads the pen whenever the
// editor saves "Temp/pen.psd" or "Temp/pen.tif" in the write folder.
//
// The operations are PenInterface's (app/shell/PenInterface.h). Every cancelled dialog, text
// entry or question changes nothing. Main thread only: links are checked from the frame.
#pragma once

#include "app/reflection/MemberTypes.h"

#include <cstdint>
#include <string>

class PatternPen;

// Link ids: at most one PSD link and one TIFF link exist at a time.
constexpr unsigned PenLinkPsd = 0xABCD9876u;
constexpr unsigned PenLinkTif = 0xABCD9877u;

// A watched editor file and the pen pattern file its saves flow into. Owned by the link
// registry once registered.
class PenConnector {
public:
    virtual ~PenConnector() = default;
    // Re-reads the watched file into the pen's pattern file and reloads every pen using that
    // file. The pattern file is written only after a complete read of the watched file; a
    // file that does not read (half-written, another layout) leaves the pen as it was, with a
    // log line, and the next change is taken as usual.
    virtual void OnChange();

    _str FileName; // the watched file, absolute
    uint32_t ID = 0;
    _str PenFile; // the pen's pattern file
};

struct cPenFolder_Hooks {
    // Registers C (taking ownership) for the file at Path under Id and opens the file in the
    // editor. Default: the panels' own registry (PenLinks_Add).
    static void (*AddConnector)(unsigned Id, PenConnector *C, const char *Path);
    // Tells the user of a failure by text key. Default: a box with "Ok".
    static void (*Tell)(const char *MessageKey);
    static void ResetAll();
};

// The panels' link registry. Add: drops older links with Id, writes the empty marker
// Path + ".temp", registers C and opens the file with AppOptions::EditorPath (started with
// the file as its one argument), or with the desktop's opener when the option is empty;
// never through a shell. When the editor cannot be started the user is asked to locate it.
void PenLinks_Add(unsigned Id, PenConnector *C, const char *Path);
// Every 300 ms or more: PenLinks_Check.
void PenLinks_Process();
// For every link whose marker is older than its file (or either cannot be examined): the
// marker is renewed, then OnChange runs.
void PenLinks_Check();
// The registered link with Id; null when none.
PenConnector *PenLinks_Find(unsigned Id);
void PenLinks_RemoveAll();

// Whether the zip archive reads and holds no symbolic link (the file hub skips links, so such
// a package would install only in part); a link is refused with a log line.
bool PackageWithoutLinks(const char *Path);

// The write folder's "Temp/pen.psd" (Tif: "Temp/pen.tif"), absolute, its folder made.
const char *PenLinkFile(bool Tif);

// The picked file's folder turned into a new library folder's name: the text between the
// last two separators; empty for a folder of 3 characters or fewer (a root) or no folder.
std::string ImportedFolderName(const std::string &PickedFile);

// Installs the folder commands into the pickers' menu hook and the link check into the
// frame.
void PenFolders_InstallHooks();
