/*
 * Mirrors a folder on disk as a tree of nodes that can be read again without losing its state.
 * Read marks the children as gone, lists the disk, finds or makes a node for each entry and then
 * deletes those still marked, so a surviving node keeps its Open flag and its own children.
 * ObjBrowser owns the root, gives it a path and starts the reading. Files pass through the
 * IsMeshFile hook, so its setting decides which of them appear.
 */
#include "app/ui/FolderRoot.h"
#include "comms/core/cHookRegistry.h"

#include "comms/core/cIO.h"

#include <cstring>
#include <new>

namespace {

// The hook's default: until another function is set, the tree holds folders alone.
bool NoMeshFiles(const char *) { return false; }

// Both members need the node as their parent, so nodes are made here, for Read and new_element
// alike. Returns null when memory runs out.
FolderRoot *NewNode() {
    FolderRoot *e = new (std::nothrow) FolderRoot;
    if (e != nullptr) {
        e->Name.SetParent(e);
        e->SubItems.SetParent(e);
    }
    return e;
}

// The child whose path is exactly Path, else a new closed one appended; null when memory ran
// out. Children keep the listing's order, so the one after the last found is tried first.
FolderRoot *FindOrAddChild(ClassArray<FolderRoot> &Children, const comms::cStr &Path, int &Hint) {
    const int n = Children.Count();
    for (int k = 0; k < n; k++) {
        // The search starts at Hint and wraps round: with 4 children and a Hint of 3 it tries 3,
        // 0, 1, 2. A Hint equal to the count starts at 0, and with no children the loop, and so
        // the division, never runs.
        const int i = (Hint + k) % n;
        FolderRoot *c = Children[i];
        if (c != nullptr && std::strcmp(c->Path.cpchar(), Path.ToCharPtr()) == 0) {
            Hint = i + 1;
            return c;
        }
    }
    FolderRoot *c = NewNode();
    // A node the array did not take still belongs to this function; deleting null does nothing.
    if (c == nullptr || Children.Add(c) < 0) {
        delete c;
        return nullptr;
    }
    c->Path.Assign(Path.ToCharPtr());
    c->Name.Assign(Path.GetFileName().ToCharPtr());
    Hint = Children.Count();
    return c;
}

// The child for Path, found or made, with its place in the tree and the mark that it is still
// on disk; null when memory ran out.
FolderRoot *KeepChild(FolderRoot &Parent, const comms::cStr &Path, bool IsFolder, int &Hint) {
    FolderRoot *c = FindOrAddChild(Parent.SubItems, Path, Hint);
    if (c != nullptr) {
        c->Depth = Parent.Depth + 1;
        c->Browser = Parent.Browser;
        // Set on each reading, because a path may have changed from file to folder or back since
        // the last one.
        c->IsFolder = IsFolder;
        c->Kept = true;
    }
    return c;
}

void List(const _str &Path, bool Folders, comms::cList<comms::cStr> &Out) {
    // Clearing first lets Read use one list for folders and then for files.
    Out.Clear();
    // An empty path would list the data folder itself.
    if (Path.IsEmpty()) {
        return;
    }
    if (Folders) {
        comms::cIO::SearchFolders(Path.cpchar(), &Out);
    } else {
        comms::cIO::SearchFiles(Path.cpchar(), &Out);
    }
    Out.Sort(comms::cStr::ComparePath);
}

} // namespace

#define PELM_FOLDER_ROOT_HOOKS_ENTRIES(X, T) \
    X(T, IsMeshFile, NoMeshFiles, Hook)
PELM_HOOK_TABLE(FolderRootHooks, PELM_FOLDER_ROOT_HOOKS_ENTRIES)

void FolderRoot::RegisterMembers() {
    // The members are registered once for the class, while the parents below are set for each
    // object.
    OneClassStorage *s = GetClassStorage();
    if (s != nullptr && s->Members.Count() == 0) {
        RegisterOneMember(_get_cmemb(static_cast<_str *>(nullptr), "_str"), &Name, "Name", nullptr, GetClassName(),
                          false, 0xFFFFFFFFu);
        RegisterOneMember(_get_cmemb(static_cast<ClassArray<FolderRoot> *>(nullptr), SubItems.GetClassName()),
                          &SubItems, "SubItems", nullptr, GetClassName(), false, 0xFFFFFFFFu);
    }
    Name.SetParent(this);
    SubItems.SetParent(this);
}

int FolderRoot::GetAmountOfEditableElements(void *, unsigned int) { return Open ? 2 : 1; }

BaseClass *FolderRoot::new_element() { return NewNode(); }

OneClassStorage *FolderRoot::GetClassStorage() {
    // The lookup runs on the first call, and its result, null included, serves the later ones.
    static OneClassStorage *Storage = GetCGARB().GetClass("FolderRoot");
    return Storage;
}

// Brings the children in line with the disk, folders before files, and goes down into each folder,
// open or closed. With an empty Path nothing is listed and the existing children are removed.
void FolderRoot::Read() {
    for (int i = 0; i < SubItems.Count(); i++) {
        if (SubItems[i] != nullptr) {
            SubItems[i]->Kept = false;
        }
    }
    int Hint = 0;
    comms::cList<comms::cStr> Listed;
    List(Path, true, Listed);
    for (int i = 0; i < Listed.Count(); i++) {
        if (FolderRoot *c = KeepChild(*this, Listed[i], true, Hint)) {
            c->Read();
        }
    }
    List(Path, false, Listed);
    for (int i = 0; i < Listed.Count(); i++) {
        if (!FolderRootHooks::IsMeshFile(Listed[i].ToCharPtr())) {
            continue;
        }
        FolderRoot *c = KeepChild(*this, Listed[i], false, Hint);
        // A folder replaced by a file of the same name leaves nothing to show below it.
        if (c != nullptr && c->SubItems.Count() != 0) {
            c->SubItems.reset_class(&c->SubItems);
        }
    }
    // Going backwards, a deletion moves only entries already dealt with.
    for (int i = SubItems.Count() - 1; i >= 0; i--) {
        if (SubItems[i] == nullptr || !SubItems[i]->Kept) {
            SubItems.DelElement(i);
        }
    }
}

// Nothing of the tree is written, and Load reads nothing back; both report success, and the
// content comes from Read.
bool ObjBrowser::Save(xmlQuote &, void *, void *) { return true; }

bool ObjBrowser::Load(xmlQuote &, void *, ErrorPager *, void *) { return true; }

void ObjBrowser::RegisterMembers() {
    OneClassStorage *s = GetClassStorage();
    if (s != nullptr && s->Members.Count() == 0) {
        reg_auto(this, Root, "Root", nullptr, 0xFFFFFFFFu);
    }
    Root.SetParent(this);
}

void ObjBrowser::Read(const char *Folder) {
    if (Folder == nullptr) {
        return;
    }
    Root.IsFolder = true;
    Root.Browser = this;
    // The path is made absolute so that Refresh finds the same folder later, while the name comes
    // from the folder as passed. Nodes whose paths do not occur under the new folder are dropped
    // by the reading.
    Root.Path.Assign(comms::cIO::EnsureAbsolutePath(Folder).ToCharPtr());
    Root.Name.Assign(comms::cStr(Folder).GetFileName().ToCharPtr());
    Root.Open = true;
    Root.Read();
}

// Reads the folder of the last Read again. Browser is set first because KeepChild copies it from
// parent to child.
void ObjBrowser::Refresh() {
    Root.Browser = this;
    Root.Read();
}
