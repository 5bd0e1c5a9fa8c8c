// FolderRoot and ObjBrowser: a folder of mesh files shown as an expandable tree inside a
// property panel (the panel makes the widgets; the file commands re-read the tree).
//
// A browser owns its tree (Root); every node owns its children (SubItems), the sub-folders
// first, then the files that a mesh codec can read, each group in the order of the sorted
// file lists (FileLists.h). Read rebuilds a node's children from the disk and keeps every
// node whose path is still listed, with its Open flag, so a re-read keeps the tree's
// expansion; nodes whose file or folder went are deleted, and pointers to them with them.
// Symbolic links are never entered, so a tree holding a link loop is read in bounded time.
// Every node points back at its browser. Nothing of a browser is saved. Main thread only.
#pragma once

#include "app/reflection/ClassArray.h"
#include "app/reflection/MemberTypes.h"

class ObjBrowser;

// What the tree needs of the mesh codecs, which live above this folder. Installed at start-up.
struct FolderRootHooks {
    // Whether a registered mesh codec that can read files claims Path by its extension name
    // (the path ends with it, ignoring letter case; no dot is needed). The default claims
    // nothing, so the tree shows folders only.
    static bool (*IsMeshFile)(const char *Path);
    // Puts every entry back to the default it was defined with.
    static void ResetAll();
};

class FolderRoot : public BaseClass {
public:
    FolderRoot() = default;
    ~FolderRoot() override = default;

    const char *GetClassName() override { return "FolderRoot"; }
    // Registers "Name" and "SubItems" once; every call makes this node their parent.
    void RegisterMembers() override;
    bool CheckDirectCasting() override { return true; }
    // A closed folder shows only its name; an open one its children too.
    int GetAmountOfEditableElements(void *Data, unsigned int Mask) override;
    BaseClass *new_element() override;
    OneClassStorage *GetClassStorage() override;

    // Rebuilds the children from the disk below Path (see the top of this file). A folder
    // that cannot be listed, and an empty Path, give no children.
    void Read();

    _str Name;           // last component of Path, shown in the tree
    _str Path;           // full path of the file or folder
    int Depth = 0;       // 0 for the browser's root
    bool IsFolder = false;
    bool Open = false;   // the folder shows its contents
    bool Kept = false;   // Read's mark of the children still on disk
    ObjBrowser *Browser = nullptr;
    ClassArray<FolderRoot> SubItems;
};

class ObjBrowser : public BaseClass {
public:
    PELM_CLASS_BASICS(ObjBrowser)
    // A browser is never stored: saving writes nothing, loading reads nothing and succeeds.
    bool Save(xmlQuote &Node, void *Data, void *Extra = nullptr) override;
    bool Load(xmlQuote &Node, void *Data, ErrorPager *Errors, void *Extra = nullptr) override;
    void RegisterMembers() override;
    bool CheckDirectCasting() override { return true; }

    // Makes Folder (relative paths lie in the data folder) the open root and reads the tree.
    // A null folder changes nothing.
    void Read(const char *Folder);
    // Reads the tree again.
    void Refresh();

    _str ChosenPath;     // the file clicked last
    bool Chosen = false; // set when a file was clicked
    FolderRoot Root;
};
