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

#include <cstddef>
#include <cstdint>

#include "comms/core/cList.h"
#include "comms/core/cStr.h"

namespace comms {

class cFile;
class cImage;
class cModel;
class cAnim;
class cCamera;
class cBsp;

// Application hook, called once during cIO::Init with the default folder; it may change it.
// Null (the default) leaves the folder as found.
extern void (*cMain_OnInitPath)(cStr *Folder);

// While one lives on this thread, paths resolved for writing are taken exactly as given (no
// search for an existing name in other letter case): for folders whose names are all the
// program's own, where that search would list a large folder at every write.
class cExactPathScope {
public:
    cExactPathScope();
    ~cExactPathScope();
    cExactPathScope(const cExactPathScope &) = delete;
    cExactPathScope &operator=(const cExactPathScope &) = delete;
    static bool Active();
};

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
    // The path a read of Path opens: absolute, its write-folder copy when that exists, with
    // the letter case found on disk.
    static cStr ResolveReadPath(const char *Path);
    // The path a write of Path goes to: absolute, redirected into the write folder, with the
    // letter case found on disk; with CreateFolders its missing folders are made.
    static cStr ResolveWritePath(const char *Path, bool CreateFolders);
    // The file the default folder source writes for an absolute path: redirected into the
    // write folder, with '/' separators and the letter case found on disk.
    static cStr SaveAbsTarget(const char *AbsPath);
    // Opens Path for reading when it names a regular file; -1 otherwise (missing, a folder,
    // a FIFO, a device), never waiting on the open. The size goes to Size when not null.
    static int OpenRegularFile(const char *Path, uint64_t *Size);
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
    // Gives the open file that is to replace Target the mode every save gives: the replaced
    // file's mode, else 0666 masked by the process's umask.
    static void SetReplacementMode(int Fd, const char *Target);
    // Writes all Size bytes of Data to the descriptor, going on after interruptions; false on
    // any error.
    static bool WriteAll(int Fd, const void *Data, size_t Size);
    // The same at Offset, leaving the descriptor's position alone.
    static bool WriteAllAt(int Fd, const void *Data, size_t Size, uint64_t Offset);
    // Reads exactly Size bytes of Fd at Offset (retrying interrupted reads); false on a short
    // read or an error.
    static bool ReadAllAt(int Fd, void *Target, size_t Size, uint64_t Offset);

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

    // ---- File dialogs ----
    // The folder a named dialog opens in. Names are compared exactly (letter case too); the
    // table lives for the run and is not saved.
    static void SetFileDialogInitialFolder(const char *Name, const char *Folder);
    // The stored folder, else the default folder.
    static cStr GetFileDialogInitialFolder(const char *Name);
    static bool GetFileDialogPrefExists(const char *Name);
    // The platform's modal open and save dialogs: Filters are extensions without dots; the
    // dialog opens in GetFileDialogInitialFolder(Name) and, when a file is chosen, stores its
    // folder under Name and its absolute path in Path. True only when a file was chosen.
    // The platform layer installs the bodies; until then they answer false.
    static bool LoadFileDialog(const char *Title, const cList<cStr> &Filters, cStr *Path, const char *Name,
                               const char *DefaultName);
    static bool SaveFileDialog(const char *Title, const cList<cStr> &Filters, cStr *Path, const char *Name,
                               const char *DefaultExtension, const char *DefaultName);
    static bool (*s_LoadFileDialog)(const char *Title, const cList<cStr> &Filters, cStr *Path, const char *Name,
                                    const char *DefaultName);
    static bool (*s_SaveFileDialog)(const char *Title, const cList<cStr> &Filters, cStr *Path, const char *Name,
                                    const char *DefaultExtension, const char *DefaultName);

    // Typed dialogs: each builds its filter list (codec names in registration order; the save
    // dialogs of models, animations and cameras keep the codecs that can write), chooses the
    // folder it opens in and calls LoadFileDialog or SaveFileDialog. True only when a file was
    // chosen; only then is Path written and the dialog's slots updated. Loads (sound
    // excepted) answer the path relative to the default folder; saves and the sound dialog
    // answer it absolute. Main thread only.
    static bool LoadModelDialog(cStr *Path);
    static bool SaveModelDialog(cStr *Path);
    static bool LoadAnimDialog(cStr *Path);
    static bool SaveAnimDialog(cStr *Path);
    static bool LoadCameraDialog(cStr *Path);
    static bool SaveCameraDialog(cStr *Path);
    static bool LoadBspDialog(cStr *Path);
    static bool SaveBspDialog(cStr *Path);
    static bool LoadXmlDialog(cStr *Path);
    static bool SaveXmlDialog(cStr *Path);
    static bool LoadImageDialog(cStr *Path);
    static bool SaveImageDialog(cStr *Path);
    static bool LoadSoundDialog(cStr *Path);

    // Where the typed dialogs open and what they propose. The image and XML dialogs keep
    // their last file (absolute) and open in its folder; models, animations, cameras and BSP
    // files share one folder. The remaining public slots are for callers that preset them.
    static cStr s_ImageDialogInitialPath;  // "Textures"
    static cStr s_ImageDialogInitialFile;
    static cStr s_XmlDialogInitialPath;
    static cStr s_XmlDialogInitialFile;
    static cStr s_ModelAnimCameraBspDialogsInitialPath; // "Models"
    static cStr s_ModelDialogInitialFile;
    static cStr s_AnimDialogInitialFile;
    static cStr s_CameraDialogInitialFile;
    static cStr s_BspDialogInitialFile;
    static cStr s_SoundDialogInitialFile;
    static cStr s_SoundDialogInitialPath; // "Sounds"

    // ---- System ----
    // The variable's value; empty when unset or for a null name.
    static cStr GetEnvironmentVariable(const char *Name);
    // The user's home folder ($HOME, else the password database's entry), created when
    // missing; empty when neither is known.
    static cStr GetUserFolder();
    // Free space of the volume that holds the default folder, in units of 1,048,576 bytes
    // (rounded down); 0 when the volume cannot be queried.
    static float GetDiskFreeSpace();
    // Bytes free for this user on the volume that holds Folder; UINT64_MAX when it cannot be
    // queried (a missing folder among them).
    static uint64_t GetFolderFreeBytes(const char *Folder);
    // True when the first file was changed before the second (seconds, then the fraction);
    // false when at the same time or later; true when either cannot be read. Paths are made
    // absolute without write-folder redirection.
    static bool CompareFileChangeTimes(const char *First, const char *Second);

    // Opens Path with the desktop's handler (a document, folder or address), or starts it when
    // its extension is "app" (case ignored), a program given with Argument when Argument's
    // absolute form names an existing item. Never through a shell: every path reaches the
    // child as one argument. A document with an Argument opens each in turn. Answers whether
    // the start worked; a document opener must also exit with status 0, a program is not
    // waited for. Wait has no effect.
    static bool Exec(const char *Path, const char *Argument, bool Wait);
    // Exec of Path's absolute form without an argument.
    static bool Explore(const char *Path);
    // Starts Program (looked up on PATH when it names no folder) with Argument as its one
    // argument, or none for null; never through a shell, not waited for. False when it could
    // not be started.
    static bool StartProgram(const char *Program, const char *Argument);
    // Always false: callers start the program whether or not it runs already.
    static bool CheckProcessInMemory(const char *Name);

    // ---- Clipboard and text input (main thread only) ----
    // The window layer installs the bodies; until then, and without a display, every one
    // answers false. Text is UTF-8; a null text puts an empty one.
    static bool CopyToClipboard(const char *Text);
    // Empties Text first; false, Text empty, when the clipboard holds no text.
    static bool CopyFromClipboard(cStr *Text);
    // Puts an uncompressed copy of level 0; the caller's image is not changed.
    static bool CopyToClipboard(const cImage &Image);
    // Frees Image first; false, Image empty, when the clipboard holds no readable image.
    static bool CopyFromClipboard(cImage *Image);
    // A modal one-line text box over the view at x (limited to the view's width - 50) and y
    // (counted up from the view's bottom edge). True with Text replaced when the input is
    // accepted (Return, keypad Enter, "ok", a click outside the box); false, Text unchanged,
    // when cancelled (Escape) or when no box can be shown.
    static bool InputString(int x, int y, cStr *Text);

    static bool (*s_CopyTextToClipboard)(const char *Text);
    static bool (*s_CopyTextFromClipboard)(cStr *Text);
    static bool (*s_CopyImageToClipboard)(const cImage &Image);
    static bool (*s_CopyImageFromClipboard)(cImage *Image);
    static bool (*s_InputString)(int x, int y, cStr *Text);
    // Puts the dialog, clipboard and input-string hooks back to their defaults.
    static void ResetAll();

    // ---- Archives ----
    // Appends a zip archive as a read-only source searched after the ones before it; a
    // relative path is taken under the default folder. An archive already listed is not
    // added twice; one that cannot be read logs "Can't add source ZIP" and is dropped.
    // Start-up only (changes the source list).
    static void AddSourceZip(const char *Path);
    // AddSourceZip for every "cZip" file (case ignored) of Folder and its write-folder copy.
    static void AddSourceZips(const char *Folder);
    // Packs every file below Folder into a new archive at ZipPath (entry names relative to
    // Folder, or to its parent with KeepFolderName). The archive replaces ZipPath only when
    // complete. Unreadable files are skipped. False for an empty folder, more than 65,535
    // entries or a write failure. Progress (may be null) gets bytes done / total bytes.
    static bool CreateZip(const char *Folder, const char *ZipPath, bool KeepFolderName, void (*Progress)(float));
    // Unpacks every file entry of ZipPath below Folder, creating sub-folders. The archive is
    // refused whole, writing nothing, when a name is absolute, holds a ".." component or a
    // control byte; nothing is written through an existing symbolic link and link entries are
    // skipped. Stops with false at the first entry that cannot be read or written (earlier
    // entries stay).
    static bool ExtractZip(const char *ZipPath, const char *Folder, void (*Progress)(float));

    // ---- Codecs ----
    // Codecs are registered by the file extension they serve (no dot, any case) and live
    // until the program ends. Decoders read from the file's position; encoders append.
    class ImageCodec {
    public:
        virtual ~ImageCodec() = default;
        // Whether Encode wants an 8-bit RGB image.
        virtual bool ReguiresRGB() { return false; }
        virtual bool Decode(const cFile &File, cImage *Image) = 0;
        // May write the file itself under File's name and leave File empty.
        virtual bool Encode(const cImage &Image, cFile *File) = 0;
    };
    class ModelCodec {
    public:
        virtual ~ModelCodec() = default;
        // Whether the codec can write; one that cannot also answers false from Encode.
        virtual bool Encodes() const = 0;
        virtual bool Decode(const cFile &File, cModel *Model) = 0;
        virtual bool Encode(const cModel &Model, cFile *File) = 0;
    };
    class AnimCodec {
    public:
        virtual ~AnimCodec() = default;
        virtual bool Encodes() const = 0;
        virtual bool Decode(const cFile &File, cAnim *Anim) = 0;
        virtual bool Encode(const cAnim &Anim, cFile *File) = 0;
    };
    class CameraCodec {
    public:
        virtual ~CameraCodec() = default;
        virtual bool Encodes() const = 0;
        virtual bool Decode(const cFile &File, cCamera *Camera) = 0;
        virtual bool Encode(const cCamera &Camera, cFile *File) = 0;
    };
    struct ImageCodecInfo {
        cStr Name;
        ImageCodec *Codec = nullptr;
    };
    struct ModelCodecInfo {
        cStr Name;
        ModelCodec *Codec = nullptr;
    };
    struct AnimCodecInfo {
        cStr Name;
        AnimCodec *Codec = nullptr;
    };
    struct CameraCodecInfo {
        cStr Name;
        CameraCodec *Codec = nullptr;
    };

    // Registers a codec unless a codec of its kind already serves Name (case ignored): then
    // false, silently, and the codec stays the caller's. Start-up only.
    static bool AddCodec(const char *Name, ImageCodec *Codec);
    static bool AddCodec(const char *Name, ModelCodec *Codec);
    static bool AddCodec(const char *Name, AnimCodec *Codec);
    static bool AddCodec(const char *Name, CameraCodec *Codec);
    static const cList<ImageCodecInfo> &GetImageCodecs();
    static const cList<ModelCodecInfo> &GetModelCodecs();
    static const cList<AnimCodecInfo> &GetAnimCodecs();
    static const cList<CameraCodecInfo> &GetCameraCodecs();

    // Loads Path through the codec of its extension; without an extension each codec's name
    // is tried as one, in registration order. False with a logged warning when nothing loads
    // or the codec refuses.
    static bool LoadImage(const char *Path, cImage *Image);
    static bool LoadModel(const char *Path, cModel *Model);
    static bool LoadAnim(const char *Path, cAnim *Anim);
    static bool LoadCamera(const char *Path, cCamera *Camera);
    // Encodes through the codec of Path's extension and saves the bytes. False silently when
    // no codec serves the extension; with a warning when encoding or saving fails.
    static bool SaveModel(const char *Path, const cModel &Model);
    static bool SaveAnim(const char *Path, const cAnim &Anim);
    static bool SaveCamera(const char *Path, const cCamera &Camera);
    // BSP files: "c", "b", a version byte 0, then the tree (cBsp::Save). A path without an
    // extension gets "cBsp". LoadBsp logs "Loaded BSP file", "Can't load BSP file" (no such
    // file) or "Can't decode BSP file" (wrong tag or version, a truncated tree; the tree is
    // then left empty) and answers whether the tree was read. SaveBsp answers whether the
    // file was written. Both are defined with cBsp, in the models library.
    static bool LoadBsp(const char *Path, cBsp *Bsp);
    static bool SaveBsp(const char *Path, const cBsp &Bsp);

private:
    static cList<Source *> s_Sources;
    static cList<ImageCodecInfo> s_ImageCodecs;
    static cList<ModelCodecInfo> s_ModelCodecs;
    static cList<AnimCodecInfo> s_AnimCodecs;
    static cList<CameraCodecInfo> s_CameraCodecs;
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

// One record of the file dialogs' folder table.
struct FileDialogPref {
    cStr Name;
    cStr Folder;
};
extern cList<FileDialogPref> s_FileDialogPrefs;

} // namespace comms
