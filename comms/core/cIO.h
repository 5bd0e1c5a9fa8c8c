// comms::cIO: the engine's single doorway to files.
//
// Whole-file loads and saves go through an ordered list of file sources. Source 0 is the
// default folder (the folder that holds the program); relative paths are relative to it, not
// to the working directory. A write folder (the user's data folder) shadows the default
// folder: a file under the default folder is saved to the same relative place under the
// write folder and read from there first when that copy exists.
//
// - Paths accept '/' and '\' as separators; the paths produced here use '/'. A path is
//   absolute when it begins with either separator.
// - Lookups try the exact name first, then a case-insensitive match of each component.
// - Saves replace a file through a temporary file in the target folder, flushed and then
//   renamed over the target: a failed save reports false and leaves the old file intact.
// - Listing and removal never follow symbolic links: a link is an item of its own.
// - The hub initialises itself on first use. The source list is filled at start-up on the
//   main thread; afterwards every operation may be called from any thread.
// - Nothing here throws; failures are false, an empty listing or an unchanged path.
#pragma once

#include "comms/core/cList.h"
#include "comms/core/cStr.h"

namespace comms {

class cFile;

// Application hook, called once during cIO::Init with the default folder; it may change it.
// Null (the default) leaves the folder as found.
extern void (*cMain_OnInitPath)(cStr *Folder);

class cIO {
public:
    // A place files are read from (a folder, an archive). Sources are owned by the hub and
    // live until the program ends.
    class Source {
    public:
        virtual ~Source() = default;
        // Reads the file Path names relative to the source into File; false when missing.
        virtual bool Load(const char *Path, cFile *File) const = 0;
        // Writes Size bytes of Data to Path relative to the source; false when refused or
        // failed. Sources that cannot be written (archives) always refuse.
        virtual bool Save(const char *Path, const void *Data, unsigned long Size, bool Append) const = 0;
        virtual cStr GetPath() const = 0;
    };

    // Builds the default source on the first call; later calls do nothing.
    static void Init();
    static cStr GetDefaultSourceFolder();
    // Null or "" removes the write folder.
    static void SetDefaultSourceWriteFolder(const char *Folder);
    static cStr GetDefaultSourceWriteFolder();

    // Non-null, non-empty and beginning with '/' or '\'.
    static bool PathIsAbsolute(const char *Path);
    // "http://" and "ftp://" paths unchanged; others joined to the default folder when
    // relative (left relative before Init), with '/' separators. Null gives "".
    static cStr EnsureAbsolutePath(const char *Path);
    // Moves a path that lies under the default folder (the folder itself, or a separator
    // after its name) to the same place under the write folder. False and no change when
    // there is no write folder or the path lies elsewhere.
    static bool ReplaceReadPath(cStr *Path);
    static bool CheckReadPath(const char *Path);
    // The absolute path (with '/') as found on disk: each component that does not exist as
    // written is replaced by an entry of its folder that equals it ignoring the case of
    // 'A' to 'Z'. Components past the first one that matches nothing stay as given.
    static cStr MatchPathCase(const char *AbsPath);

    // Safe replacement of a file: OpenTempFile opens a new file beside Target for writing
    // (a descriptor, -1 on failure, its path in TempPath); CommitTempFile flushes it to disk,
    // closes it and renames it over Target when Keep is set, else deletes it. True only when
    // Target now holds the new bytes; otherwise the old file is as it was.
    static int OpenTempFile(const char *Target, cStr *TempPath);
    static bool CommitTempFile(int Fd, const char *TempPath, const char *Target, bool Keep);

    // Reads a whole file from the first source that has it. False for a null file or path
    // or when no source has it; with Warn set a missing file logs "Can't load file".
    static bool LoadFile(const char *Path, cFile *File, bool Warn);
    // Writes Size bytes (appending when Append is set) through the first source that takes
    // the path; the target's folder must exist (see CreatePath). False for a null path or
    // data, a path ending in a separator, or any write failure; with Warn set a failure
    // logs "Can't save file".
    static bool SaveFile(const char *Path, const void *Data, unsigned long Size, bool Append, bool Warn);
    // All bytes of File, whatever its position; a null path means the file's own name.
    static bool SaveFile(const char *Path, const cFile &File, bool Append, bool Warn);

    // Add owner read/write (0600) to an existing item, or owner read/write/search (0700) to
    // an existing folder, at the path's write-folder place when it lies under the default
    // folder. Missing items and symbolic links are left alone, silently.
    static void SetFilePermissions(const char *Path);
    static void SetFolderPermissions(const char *Path);

    // ---- Folders ----
    // Listings hold the folder as passed joined with each name (AppendPath), in the
    // platform's order; a missing or unreadable folder lists nothing. Symbolic links are
    // listed as files, never as folders, and never descended into.

    // Files (or sub-folders) of Folder, then those of its write-folder copy that are not
    // listed yet, under Folder's own path. Replaces List's content.
    static void SearchFiles(const char *Folder, cList<cStr> *List);
    static void SearchFolders(const char *Folder, cList<cStr> *List);
    // Every file below Folder: its own files first, then each sub-folder's, depth first.
    static void SearchFilesRecursive(const char *Folder, cList<cStr> *List);
    // The same keeping files whose extension (no dot, case ignored) is in Extensions,
    // separated by blanks, commas, semicolons or tabs; no extension lists nothing.
    static void SearchFilesRecursive(const char *Folder, cList<cStr> *List, const char *Extensions);
    // Creates every missing folder of Path (inside the write folder when under the default
    // folder). A last component with an extension names a file and is not created. False
    // at the first folder that cannot be created; those made before stay.
    static bool CreatePath(const char *Path);
    // Deletes the file and its write-folder copy; true when at least one was deleted.
    // Folders are never deleted here.
    static bool RemoveFile(const char *Path);
    // Deletes the folder and its write-folder copy, emptying them first when Recursive is
    // set; true when at least one copy of the folder itself went. A symbolic link inside
    // is removed as a link; what it points to is untouched.
    static bool RemoveFolder(const char *Path, bool Recursive);

private:
    static cList<Source *> s_Sources;
};

// The folder source: files below an absolute folder, shadowed by the hub's write folder.
class SourceFolder : public cIO::Source {
public:
    // Null arguments give empty strings; an empty write folder means none.
    SourceFolder(const char *Folder, const char *WriteFolder);

    bool Load(const char *Path, cFile *File) const override;
    bool Save(const char *Path, const void *Data, unsigned long Size, bool Append) const override;
    cStr GetPath() const override { return m_Path; }

    // Reads the absolute path, preferring its write-folder copy.
    bool LoadAbsPath(const char *Path, cFile *File) const;
    // Reads exactly the given absolute path (case-insensitive fallback included).
    bool LoadAbsPath_NoWritePath(const char *Path, cFile *File) const;
    // Writes the absolute path, redirected into the write folder.
    bool SaveAbsPath(const char *Path, const void *Data, unsigned long Size, bool Append) const;

    cStr GetWriteFolder() const;
    void SetWriteFolder(const char *Folder);

private:
    cStr m_Path;
    cStr m_WriteFolder;
};

// One plain listing of one folder, without its write-folder copy.
void SearchItems(const char *Folder, cList<cStr> *List, bool Folders);
// The recursion behind both SearchFilesRecursive forms; replaces List's content.
void cIO_SearchFilesRecursive(const char *Folder, cList<cStr> *List);

} // namespace comms
