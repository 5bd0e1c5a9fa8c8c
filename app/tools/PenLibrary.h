// The pen library on disk: one folder tree per kind of item (pen images, strip images,
// stencils, materials, voxel stamp models). ItemsFolder lists a root's sub-folders, keeps one
// of them current and turns its files into items through the subclass, which decides which
// files count, which companion files travel with an item and where the items live.
//
// Entry 0 of Folders is the text "default" and stands for the root; the other entries are the
// root followed by a sub-folder's name, sorted. Paths are written with '/' and compared with
// '/' and '\' alike. Folder names typed by the user must be one plain path component.
//
// Main thread only.
#pragma once

#include "app/reflection/BaseClass.h"
#include "app/reflection/ClassArray.h"
#include "app/reflection/MemberTypes.h"

#include <cstdint>

class ItemsFolder {
public:
    // The folder's path with a trailing '/', none after the last extension (null).
    virtual const char *GetRootPath() { return nullptr; }
    virtual const char *GetSearchExtension(int) { return nullptr; }
    virtual const char *GetCopyExtension(int) { return nullptr; }
    virtual void InitItems() {}
    virtual void AddItem(const char *) {}
    // The file of item i; null when the item has none.
    virtual const char *GetItemName(int) { return nullptr; }
    virtual void RemoveItem(int) {}
    virtual void PostReadFolder() {}

    // GetRootPath for 0, else Folders[i] and '/'. One shared buffer, valid until the next call.
    const char *GetFolder(int i);
    const char *GetCurrFolder() { return GetFolder(CurrentFolder); }
    // The last component of Folders[i] ("default" for 0), in the shared buffer.
    const char *GetFolderShortName(int i);
    void ReadFolderInfo();
    // Drops the items and makes folder i's files the items.
    void SetCurrentFolder(int i);
    // The first entry equal to Name, with or without a trailing separator; the root otherwise.
    void SetCurrentFolder(const char *Name);
    // Creates the sub-folder Name and answers its index (0 when it is not listed). A name that
    // is not one plain component is refused with a log line (0).
    int AddFolder(const char *Name);
    // Renames sub-folder i to Name; its new index, i when not found, 0 for the root or a
    // refused name.
    int RenameFolder(int i, const char *Name);
    // After a confirmation deletes sub-folder i with its files; the root (0) is refused.
    void DeleteFolder(int i);
    // Moves the files of Item (and its companions) into Folder and drops the item. Nothing
    // when the destination is the file itself; a source goes only once its copy is in place.
    void MoveToFolder(int Item, int Folder);

    // Asked before a folder is deleted (message key, caption key). Default: the Yes/No box.
    static bool (*Confirm)(const char *MessageKey, const char *CaptionKey);
    // Called when a library's folder list changed, so pickers forget what they showed.
    // Default: nothing.
    static void (*OnFoldersChanged)();
    // Puts both back to their defaults.
    static void ResetAll();

    ClassArray<_str> Folders;
    int32_t CurrentFolder = 0;
};

// Pattern pens in GeneralPen::RadialShapes, after the six analytic shapes.
class PensFolder : public ItemsFolder {
public:
    const char *GetRootPath() override { return "textures/patterns/"; }
    const char *GetSearchExtension(int i) override;
    const char *GetCopyExtension(int i) override { return i == 0 ? "xml" : nullptr; }
    void InitItems() override;
    void AddItem(const char *Path) override;
    const char *GetItemName(int i) override;
    void RemoveItem(int i) override;
    void PostReadFolder() override;
};

// Strip pens in GeneralPen::Strips, after the plain shape at 0.
class StripsFolder : public PensFolder {
public:
    const char *GetRootPath() override { return "textures/strips/"; }
    const char *GetCopyExtension(int) override { return nullptr; }
    void InitItems() override;
    void AddItem(const char *Path) override;
    const char *GetItemName(int i) override;
    void RemoveItem(int i) override;
};

// Stencils in GeneralPen::Patterns, after the empty entry at 0.
class MsFolder : public ItemsFolder {
public:
    const char *GetRootPath() override { return "textures/masks/"; }
    const char *GetSearchExtension(int i) override;
    const char *GetCopyExtension(int i) override { return GetSearchExtension(i); }
    void InitItems() override;
    void AddItem(const char *Path) override;
    const char *GetItemName(int i) override;
    // Deletes the stencil's image and its own "_prv.tga" beside it.
    void RemoveItem(int i) override;
};

// Materials in GeneralPen::Pens, after the empty material at 0.
class MtlsFolder : public ItemsFolder {
public:
    const char *GetRootPath() override { return "patterns/"; }
    const char *GetSearchExtension(int i) override { return i == 0 ? "xml" : nullptr; }
    void InitItems() override;
    void AddItem(const char *Path) override;
    const char *GetItemName(int i) override;
    void RemoveItem(int i) override;
};

class ModelItem : public BaseClass {
public:
    PELM_CLASS_BASICS(ModelItem)
    int32_t PreviewTexture = -1;
    _str FileName;
};

// Voxel stamp models with their pictures.
class ModelsFolder : public ItemsFolder {
public:
    const char *GetRootPath() override { return RootPath.cpchar(); }
    const char *GetSearchExtension(int i) override;
    void InitItems() override { Items.DeleteAll(); }
    // The picture beside the model ("_mp.png", else "_preview.png"), else one rendered into
    // "_preview.png".
    void AddItem(const char *Path) override;
    const char *GetItemName(int i) override;
    // Deletes the model file.
    void RemoveItem(int i) override;

    _str RootPath;
    ClassArray<ModelItem> Items;
    // The picked item's file, which the voxel tool uses; empty before a pick.
    _str CurrentItem;
};

// Whether the file opens for reading through the binary file layer.
bool CheckIfFileExists(const char *Path);

// The start-up steps of the libraries: each reads its folder list and loads its root, in the
// order pens, strips, stencils, materials, objects, splines. The items are freed at exit.
void ReadPenLibraries();
// Deletes every pen, strip, material, stencil and model item and empties the lists.
void FreePenLibraries();
