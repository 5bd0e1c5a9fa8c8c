/*
 * Turns folders of images, XML files and models into the item lists the pens work from, and
 * carries changes back to disk. ReadPenLibraries starts it: for six libraries, ReadFolderInfo
 * lists the sub-folders, then SetCurrentFolder empties the item list through InitItems, hands the
 * matching files to AddItem and ends with PostReadFolder. Folder edits rebuild the folder list, so
 * a folder index held across one may name another folder. The GeneralPen lists hold raw pointers,
 * and their selection is an index plus a pointer that must change together when an item is
 * deleted. Pen settings are saved before the old shapes go and loaded once the new ones are
 * listed.
 */
#include "app/tools/PenLibrary.h"

#include "ClassEngine/Resfile.h"
#include "app/reflection/xmlQuote.h"
#include "app/render/IRenderSystem.h"
#include "app/render/PlatformShims.h"
#include "app/tools/BasicPenShape.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/ModelPreview.h"
#include "app/tools/PenMaterials.h"
#include "app/ui/FileLists.h"
#include "app/ui/MessageBoxes.h"
#include "comms/core/cHookRegistry.h"
#include "comms/core/cIO.h"
#include "comms/core/cStr.h"
#include "comms/platform/cLog.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool IsSep(char c) { return c == '/' || c == '\\'; }

// Start of the last component.
size_t NameStart(const std::string &Path) {
    const size_t p = Path.find_last_of("/\\");
    return p == std::string::npos ? 0 : p + 1;
}

// Path without the extension of its last component.
std::string NoExt(const std::string &Path) {
    // A dot counts only inside the last component: "a.b/c" has its dot at 1 and its name at 4, so
    // it comes back whole, while "a.b/c.tga" becomes "a.b/c".
    const size_t d = Path.rfind('.');
    return d == std::string::npos || d < NameStart(Path) ? Path : Path.substr(0, d);
}

bool SamePath(const std::string &a, const std::string &b) {
    return comms::cStr::ComparePath(a.c_str(), b.c_str()) == 0;
}

// A typed folder name must stay one component below the root.
bool PlainFolderName(const char *Name) {
    if (Name == nullptr || Name[0] == 0 || std::strcmp(Name, ".") == 0 || std::strcmp(Name, "..") == 0) {
        return false;
    }
    for (const char *p = Name; *p != 0; p++) {
        // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative, fall
        // below 0x20 and get every accented name refused.
        if (IsSep(*p) || static_cast<unsigned char>(*p) < 0x20 || *p == 0x7f) {
            return false;
        }
    }
    return true;
}

// The file's size through the binary file layer, -1 when it does not open.
long FileSize(const std::string &Path) {
    const unsigned h = RReset(Path.c_str());
    if (h == 0xffffffffu) {
        return -1;
    }
    const long n = RFileSize(h);
    RClose(h);
    return n;
}

// Copies s to d and deletes s once d holds as many bytes; false (logged) otherwise, s kept.
bool MoveFile(const std::string &s, const std::string &d) {
    const long n = FileSize(s);
    // The conditions run in order: the source must open before anything is copied, and the copy is
    // measured only after it was made. The source is removed only past this point.
    if (n < 0 || !__copyfile(s.c_str(), d.c_str(), false) || FileSize(d) != n) {
        comms::cLog::Warning("ItemsFolder::MoveToFolder : can't copy %s to %s", s.c_str(), d.c_str());
        return false;
    }
    comms::cIO::RemoveFile(s.c_str());
    return true;
}

bool AskYesNo(const char *MessageKey, const char *CaptionKey) { return Ask(MessageKey, CaptionKey); }
void NoFoldersChange() {}

// Holds the text behind the pointers that GetFolder and GetFolderShortName return. Each call
// overwrites it, so callers here copy the result into a std::string before doing anything that may
// ask for another folder.
std::string g_FolderText;

// The order is a priority. SetCurrentFolder searches extension by extension and ListedPattern
// refuses a name already present, so with "dot.tga" and "dot.png" in one folder the pen uses
// "dot.tga".
const char *const PenExtensions[] = {"tga", "bmp", "jpg", "mclp", "png", "tiff", "tif", "psd"};
const char *const MaskExtensions[] = {"tga", "bmp", "jpg", "png"};
const char *const ModelExtensions[] = {"obj", "lwo"};

// Null past the end is what stops the loops that count up through GetSearchExtension and
// GetCopyExtension. A negative index is null too, tested before the cast to size_t would make it
// huge.
template <size_t N> const char *Pick(const char *const (&List)[N], int i) {
    return i >= 0 && size_t(i) < N ? List[i] : nullptr;
}

// Whether a pattern pen of the list has Path's name, extensions and letter case aside.
bool ListedPattern(DynArray<BasicPenShape *> &List, const char *Path) {
    const std::string Name = NoExt(Path);
    for (int i = 0; i < List.Count(); i++) {
        // Shapes that are not pattern pens have no file, so the cast skips them instead of
        // comparing a name they lack.
        auto *p = dynamic_cast<PatternPen *>(List[i]);
        if (p != nullptr && SamePath(NoExt(p->Pattern.FileName.cpchar()), Name)) {
            return true;
        }
    }
    return false;
}

const char *PatternName(DynArray<BasicPenShape *> &List, int i) {
    if (i < 0 || i >= List.Count()) {
        return nullptr;
    }
    auto *p = dynamic_cast<PatternPen *>(List[i]);
    return p != nullptr ? p->Pattern.FileName.cpchar() : nullptr;
}

// Leaves the current index and pointer of the list as they were, so the pointer dangles until the
// caller sets it again. InitItems and FreePenLibraries both do so right afterwards.
void DeleteShapes(DynArray<BasicPenShape *> &List) {
    for (int i = 0; i < List.Count(); i++) {
        List[i]->DeActivate();
        delete List[i];
    }
    List.Clear();
}

// The XML layer writes and reads plain paths; library paths go through the file hub.
bool WriteXml(xmlQuote &Root, const std::string &Path) {
    return Root.WriteToFile(comms::cIO::ResolveWritePath(Path.c_str(), true).ToCharPtr());
}
bool ReadXml(xmlQuote &Root, const char *Path) {
    return Root.ReadFromFile(comms::cIO::ResolveReadPath(Path).ToCharPtr());
}

// The settings sit beside the image: "textures/patterns/dot.png" gives
// "textures/patterns/dot.xml". PensFolder::GetCopyExtension names the same "xml", which is how the
// settings follow a pen in MoveToFolder; change both together.
std::string SettingsName(PatternPen &p) { return NoExt(p.Pattern.FileName.cpchar()) + ".xml"; }

} // namespace

// Each row ties a static function pointer of ItemsFolder to the function it starts with. The
// defaults above must therefore keep exactly the signatures declared for those pointers.
#define PELM_ITEMSFOLDER_ENTRIES(X, T)                                                                                \
    X(T, Confirm, AskYesNo, Seam)                                                                                     \
    X(T, OnFoldersChanged, NoFoldersChange, Hook)
PELM_HOOK_TABLE(ItemsFolder, PELM_ITEMSFOLDER_ENTRIES)

bool CheckIfFileExists(const char *Path) {
    const unsigned h = RReset(Path);
    if (h == 0xffffffffu) {
        return false;
    }
    RClose(h);
    return true;
}

// ---- folders

const char *ItemsFolder::GetFolder(int i) {
    // Any index out of range falls back to the root as well, so a stale index still yields a
    // usable path. Entry 0 cannot be read from the list because its text is a label.
    if (i <= 0 || i >= Folders.Count()) {
        const char *r = GetRootPath();
        g_FolderText = r != nullptr ? r : "";
    } else {
        g_FolderText = std::string(Folders[i]->cpchar()) + "/";
    }
    return g_FolderText.c_str();
}

const char *ItemsFolder::GetFolderShortName(int i) {
    g_FolderText.clear();
    if (i >= 0 && i < Folders.Count()) {
        std::string f = Folders[i]->cpchar();
        // Trailing separators go first, otherwise "textures/masks/wood/" would have its last
        // component start at the very end and give an empty name instead of "wood".
        while (!f.empty() && IsSep(f.back())) {
            f.pop_back();
        }
        g_FolderText = f.substr(NameStart(f));
    }
    return g_FolderText.c_str();
}

// The label is added before the scan, so Folders has at least one entry afterwards, even with no
// root path, and sub-folder indices start at 1. CurrentFolder is left alone; callers that removed
// a folder must bring it back into range.
void ItemsFolder::ReadFolderInfo() {
    Folders.DeleteAll();
    Folders.Add(new _str("default"));
    const char *Root = GetRootPath();
    if (Root != nullptr && Root[0] != 0) {
        CreateSortedFoldersList(Root, Folders);
    }
}

void ItemsFolder::SetCurrentFolder(int i) {
    // Has to come before anything is read: for pens, InitItems also writes the settings of the
    // shapes it is about to delete.
    InitItems();
    CurrentFolder = i;
    const std::string Folder = GetFolder(i);
    ClassArray<_str> Files;
    for (int e = 0; GetSearchExtension(e) != nullptr; e++) {
        const std::string Mask = std::string("*.") + GetSearchExtension(e);
        CreateSortedFileList(Folder.c_str(), Mask.c_str(), Files);
    }
    for (int k = 0; k < Files.Count(); k++) {
        AddItem(Files[k]->cpchar());
    }
    Files.DeleteAll();
    // Runs after the last AddItem, because the pens' override walks the finished list to load each
    // pen's settings.
    PostReadFolder();
}

void ItemsFolder::SetCurrentFolder(const char *Name) {
    int k = 0;
    const std::string n = Name != nullptr ? Name : "";
    for (int i = 0; i < Folders.Count(); i++) {
        const std::string f = Folders[i]->cpchar();
        // Accepts what GetFolder returns as well as the bare entry: "textures/masks/wood/" is one
        // character longer than the entry "textures/masks/wood" and agrees up to that separator. A
        // root path matches no entry and so ends at 0, which is the root.
        if (f == n || (n.size() == f.size() + 1 && IsSep(n.back()) && n.compare(0, f.size(), f) == 0)) {
            k = i;
            break;
        }
    }
    // Choosing the folder that is already current reloads nothing. Code that needs a fresh read
    // must call the overload that takes an index.
    if (k != CurrentFolder) {
        SetCurrentFolder(k);
    }
}

int ItemsFolder::AddFolder(const char *Name) {
    if (!PlainFolderName(Name)) {
        comms::cLog::Warning("ItemsFolder::AddFolder : refused folder name \"%s\"", Name != nullptr ? Name : "");
        return 0;
    }
    const std::string Path = std::string(GetFolder(0)) + Name;
    // The hub treats a last component with a dot as a file name; the separator keeps it a folder.
    const bool Made = comms::cIO::CreatePath((Path + "/").c_str());
    comms::cLog::Message("ItemsFolder::AddFolder : %s : %d", Path.c_str(), Made ? 1 : 0);
    ReadFolderInfo();
    OnFoldersChanged();
    // Starts at 1, as entry 0 is a label and a result of 0 tells the caller that the folder was
    // not listed.
    for (int i = 1; i < Folders.Count(); i++) {
        if (SamePath(Folders[i]->cpchar(), Path)) {
            return i;
        }
    }
    return 0;
}

int ItemsFolder::RenameFolder(int i, const char *Name) {
    if (i <= 0 || i >= Folders.Count()) {
        return 0;
    }
    if (!PlainFolderName(Name)) {
        comms::cLog::Warning("ItemsFolder::RenameFolder : refused folder name \"%s\"", Name != nullptr ? Name : "");
        return 0;
    }
    const std::string Path = std::string(GetFolder(0)) + Name;
    // std::rename knows nothing of the file hub, so both library paths are resolved to real ones
    // first. The source is resolved for reading and the target for writing.
    const comms::cStr From = comms::cIO::ResolveReadPath(Folders[i]->cpchar());
    const comms::cStr To = comms::cIO::ResolveWritePath(Path.c_str(), true);
    if (std::rename(From.ToCharPtr(), To.ToCharPtr()) != 0) {
        comms::cLog::Warning("ItemsFolder::RenameFolder : can't rename %s to %s", Folders[i]->cpchar(), Path.c_str());
    }
    // The list is sorted, so a new name can change the index: with "a", "b" and "c" at 1 to 3,
    // renaming entry 1 to "z" makes it entry 3. The rebuild also frees the old entries, hence no
    // use of Folders[i] after it.
    ReadFolderInfo();
    for (int k = 1; k < Folders.Count(); k++) {
        if (SamePath(Folders[k]->cpchar(), Path)) {
            return k;
        }
    }
    return i;
}

void ItemsFolder::DeleteFolder(int i) {
    if (!Confirm("ARE_YOU_SURE_DELETE_FOLDER", "DELETING_FOLDER")) {
        return;
    }
    // Entry 0 is the root's label, not a path.
    if (i <= 0 || i >= Folders.Count()) {
        if (i == 0) {
            comms::cLog::Warning("ItemsFolder::DeleteFolder : the root folder is not deleted");
        }
        return;
    }
    const std::string Folder = std::string(Folders[i]->cpchar()) + "/";
    ClassArray<_str> Files;
    CreateSortedFileList(Folder.c_str(), "*.*", Files);
    for (int k = 0; k < Files.Count(); k++) {
        comms::cIO::RemoveFile(Files[k]->cpchar());
    }
    Files.DeleteAll();
    comms::cIO::RemoveFolder(Folders[i]->cpchar(), true);
    ReadFolderInfo();
    // Deleting the last entry while it is current leaves the index one too high: of four entries
    // with 3 current, three remain and the index becomes 2.
    if (CurrentFolder >= Folders.Count()) {
        CurrentFolder = Folders.Count() - 1;
    }
    // Reloads even when the index did not change, since it may now stand for a different folder.
    // For pens this passes through SaveAllPensInfo, which skips those whose image was just
    // deleted.
    SetCurrentFolder(CurrentFolder);
    OnFoldersChanged();
}

void ItemsFolder::MoveToFolder(int Item, int Folder) {
    const char *Name = GetItemName(Item);
    // Built-in entries have no file: the analytic shapes answer null, so they stop here and cannot
    // be moved.
    if (Name == nullptr || Name[0] == 0) {
        return;
    }
    const std::string s = Name;
    const std::string Base = s.substr(NameStart(s));
    const std::string d = std::string(GetFolder(Folder)) + Base;
    if (SamePath(s, d)) {
        return;
    }
    if (!MoveFile(s, d)) {
        return;
    }
    const std::string sb = NoExt(s), db = NoExt(d);
    // Companions share the item's path up to the extension. Moving "textures/patterns/dot.png"
    // into sub-folder "old" also takes "textures/patterns/dot.xml" to
    // "textures/patterns/old/dot.xml". For stencils the copy list holds the image's own extension,
    // so the file already moved is skipped. A companion that fails to move is logged and does not
    // hold back the item.
    for (int e = 0; GetCopyExtension(e) != nullptr; e++) {
        const std::string cs = sb + "." + GetCopyExtension(e);
        if (!SamePath(cs, s) && CheckIfFileExists(cs.c_str())) {
            MoveFile(cs, db + "." + GetCopyExtension(e));
        }
    }
    // Comes last because some overrides delete files: for stencils and models RemoveItem also
    // removes the file at the old path, which must already have its copy in the new folder.
    RemoveItem(Item);
}

// ---- pens

const char *PensFolder::GetSearchExtension(int i) { return Pick(PenExtensions, i); }

void PensFolder::InitItems() {
    // The shapes hold the settings in memory, so they are written out before DeleteShapes destroys
    // them.
    GeneralPen::SaveAllPensInfo();
    DeleteShapes(GeneralPen::RadialShapes);
    // The six analytic shapes take indices 0 to 5, so the first image pen of a folder lands at 6.
    // Anything added here shifts the index of all pens after it.
    GeneralPen::RadialShapes.Add(new SimplePen);
    GeneralPen::RadialShapes.Add(new ConePen);
    GeneralPen::RadialShapes.Add(new SharpPen);
    GeneralPen::RadialShapes.Add(new SpherePen);
    GeneralPen::RadialShapes.Add(new VolcanoPen);
    GeneralPen::RadialShapes.Add(new PlanePen);
    GeneralPen::CurrentShape = 0;
    GeneralPen::CurrentShapePtr = GeneralPen::RadialShapes[0];
}

void PensFolder::AddItem(const char *Path) {
    if (ListedPattern(GeneralPen::RadialShapes, Path)) {
        return;
    }
    auto *p = new PatternPen;
    p->Pattern.FileName.Assign(Path);
    GeneralPen::RadialShapes.Add(p);
    p->DeActivate();
}

const char *PensFolder::GetItemName(int i) { return PatternName(GeneralPen::RadialShapes, i); }

// Only drops the shape from memory; the image and its settings stay on disk, unlike the stencil
// and model versions, which delete files.
void PensFolder::RemoveItem(int i) {
    DynArray<BasicPenShape *> &L = GeneralPen::RadialShapes;
    if (i < 0 || i >= L.Count()) {
        return;
    }
    // Deleted before the selection moves, so removing shape 0 leaves no dangling pointer.
    L[i]->DeActivate();
    delete L[i];
    L.Del(i, 1);
    if (i == GeneralPen::CurrentShape) {
        GeneralPen::CurrentShape = 0;
        GeneralPen::CurrentShapePtr = L.Count() > 0 ? L[0] : nullptr;
        if (L.Count() > 0) {
            L[0]->Activate();
        }
    }
}

void PensFolder::PostReadFolder() { GeneralPen::LoadAllPensInfo(); }

// ---- strips

void StripsFolder::InitItems() {
    DeleteShapes(GeneralPen::Strips);
    // A plain shape without an image keeps index 0 filled, so there is a strip to point at even
    // when the folder is empty. GetItemName answers null for it.
    GeneralPen::Strips.Add(new BasicPenShape);
    GeneralPen::CurrentStrip = 0;
    GeneralPen::CurrentStripPtr = GeneralPen::Strips[0];
}

void StripsFolder::AddItem(const char *Path) {
    if (ListedPattern(GeneralPen::Strips, Path)) {
        return;
    }
    auto *p = new StripPen;
    p->Pattern.FileName.Assign(Path);
    GeneralPen::Strips.Add(p);
    p->DeActivate();
}

const char *StripsFolder::GetItemName(int i) { return PatternName(GeneralPen::Strips, i); }

// Clears the strip from memory only. When the current strip goes, the selection falls back to
// entry 0, or to null if the list is now empty.
void StripsFolder::RemoveItem(int i) {
    DynArray<BasicPenShape *> &L = GeneralPen::Strips;
    if (i < 0 || i >= L.Count()) {
        return;
    }
    L[i]->DeActivate();
    delete L[i];
    L.Del(i, 1);
    if (i == GeneralPen::CurrentStrip) {
        GeneralPen::CurrentStrip = 0;
        GeneralPen::CurrentStripPtr = L.Count() > 0 ? L[0] : nullptr;
    }
}

// ---- stencils

const char *MsFolder::GetSearchExtension(int i) { return Pick(MaskExtensions, i); }

void MsFolder::InitItems() {
    DynArray<TextureMask *> &L = GeneralPen::Patterns;
    // Works in two passes: all stencils are deactivated and the current pointer is cleared before
    // the first delete, so the pointer never refers to a freed mask.
    for (int i = 0; i < L.Count(); i++) {
        if (L[i] != nullptr) {
            L[i]->DeActivate();
        }
    }
    GeneralPen::CurrentPattern = 0;
    GeneralPen::CurrentPatternPtr = nullptr;
    for (int i = 0; i < L.Count(); i++) {
        delete L[i];
    }
    L.Clear();
    L.Add(new TextureMask);
}

void MsFolder::AddItem(const char *Path) {
    // Preview pictures lie in the same folder and match "*.tga", so without this test
    // "bark_prv.tga" would show up as a stencil of its own.
    if (std::strstr(Path, "_preview.tga") != nullptr || std::strstr(Path, "_prv.tga") != nullptr) {
        return;
    }
    // Keeps index 0 for the empty entry even if the list was never set up by InitItems;
    // GetItemName and RemoveItem both treat 0 as not being a file.
    if (GeneralPen::Patterns.Count() == 0) {
        GeneralPen::Patterns.Add(new TextureMask);
    }
    auto *m = new TextureMask;
    m->FileName.Assign(Path);
    m->PreviewTexture = GetPreviewOfTexture(Path);
    GeneralPen::Patterns.Add(m);
}

const char *MsFolder::GetItemName(int i) {
    if (i <= 0 || i >= GeneralPen::Patterns.Count()) {
        return nullptr;
    }
    return GeneralPen::Patterns[i]->FileName.cpchar();
}

void MsFolder::RemoveItem(int i) {
    DynArray<TextureMask *> &L = GeneralPen::Patterns;
    if (i <= 0 || i >= L.Count()) {
        return;
    }
    TextureMask *m = L[i];
    m->DeActivate();
    const std::string Image = m->FileName.cpchar();
    // With an empty name the preview path would shrink to a bare "_prv.tga". For
    // "textures/masks/bark.png" it is "textures/masks/bark_prv.tga".
    if (!Image.empty()) {
        comms::cIO::RemoveFile((NoExt(Image) + "_prv.tga").c_str());
        comms::cIO::RemoveFile(Image.c_str());
    }
    // The kernels read the stencil through this pointer.
    if (GeneralPen::CurrentPatternPtr == m) {
        GeneralPen::CurrentPatternPtr = nullptr;
    }
    delete m;
    L.Del(i, 1);
    if (GeneralPen::CurrentPattern == i) {
        GeneralPen::CurrentPattern = 0;
    }
}

// ---- materials

void MtlsFolder::InitItems() {
    DynArray<OnePenStyle *> &L = GeneralPen::Pens;
    for (int i = 0; i < L.Count(); i++) {
        L[i]->DeActivate();
        delete L[i];
    }
    L.Clear();
    auto *Empty = new OnePenStyle;
    // With every channel off, entry 0 acts as having no material. RemoveItem refuses to delete it,
    // which is why it can fall back to L[0] without checking for an empty list.
    for (bool &e : Empty->ChannelEnabled) {
        e = false;
    }
    L.Add(Empty);
    GeneralPen::CurrentPen = 0;
    GeneralPen::CurrentPenPtr = Empty;
}

void MtlsFolder::AddItem(const char *Path) {
    xmlQuote Root;
    if (!ReadXml(Root, Path)) {
        return;
    }
    auto *m = new OnePenStyle;
    m->FromXML(Root);
    m->FileName.Assign(Path);
    m->CreatePreview();
    // -1 means no preview was made, and such a material is discarded rather than listed. A file
    // that cannot be read as XML is passed over in the same way.
    if (m->PreviewTexture == -1) {
        delete m;
        return;
    }
    GeneralPen::Pens.Add(m);
}

const char *MtlsFolder::GetItemName(int i) {
    if (i < 0 || i >= GeneralPen::Pens.Count()) {
        return nullptr;
    }
    return GeneralPen::Pens[i]->FileName.cpchar();
}

// Takes the material out of the list without touching its XML file; SavePen is what brings the
// files in line with the list.
void MtlsFolder::RemoveItem(int i) {
    DynArray<OnePenStyle *> &L = GeneralPen::Pens;
    // The empty material stands for none and stays.
    if (i <= 0 || i >= L.Count()) {
        return;
    }
    L[i]->DeActivate();
    delete L[i];
    L.Del(i, 1);
    if (i == GeneralPen::CurrentPen) {
        GeneralPen::CurrentPen = 0;
        GeneralPen::CurrentPenPtr = L[0];
        L[0]->Activate();
    }
}

// ---- models

const char *ModelsFolder::GetSearchExtension(int i) { return Pick(ModelExtensions, i); }

void ModelsFolder::AddItem(const char *Path) {
    const std::string Name = NoExt(Path);
    for (int i = 0; i < Items.Count(); i++) {
        // "box.obj" and "box.lwo" count as one model. The obj search runs first, so the lwo is the
        // one ignored.
        if (SamePath(NoExt(Items[i]->FileName.cpchar()), Name)) {
            return;
        }
    }
    auto *m = new ModelItem;
    std::string Picture = Name + "_mp.png";
    if (!CheckIfFileExists(Picture.c_str())) {
        Picture = Name + "_preview.png";
    }
    // Picture now holds the "_mp.png" name only if that file exists, otherwise "_preview.png". A
    // generated picture is therefore written to "_preview.png", where the next load finds it and
    // need not render again.
    if (CheckIfFileExists(Picture.c_str())) {
        m->PreviewTexture = IRS->GetTextureID(Picture.c_str(), false);
    } else {
        m->PreviewTexture = GenerateModelPreview(Path, Picture.c_str());
    }
    m->FileName.Assign(Path);
    Items.Add(m);
}

const char *ModelsFolder::GetItemName(int i) {
    return i >= 0 && i < Items.Count() ? Items[i]->FileName.cpchar() : nullptr;
}

void ModelsFolder::RemoveItem(int i) {
    if (i < 0 || i >= Items.Count()) {
        return;
    }
    comms::cIO::RemoveFile(Items[i]->FileName.cpchar());
    Items.DelElement(i);
}

// ---- pen files

void GeneralPen::SaveAllPensInfo() {
    for (int i = 0; i < RadialShapes.Count(); i++) {
        auto *p = dynamic_cast<PatternPen *>(RadialShapes[i]);
        // A pen whose image went (its folder deleted) gets no settings: the write would bring
        // the folder back.
        if (p != nullptr && p->Pattern.FileName.Length() > 0 && CheckIfFileExists(p->Pattern.FileName.cpchar())) {
            xmlQuote Root;
            p->Save(Root, p, nullptr);
            WriteXml(Root, SettingsName(*p));
        }
    }
}

void GeneralPen::LoadAllPensInfo() {
    for (int i = 0; i < RadialShapes.Count(); i++) {
        auto *p = dynamic_cast<PatternPen *>(RadialShapes[i]);
        if (p == nullptr || p->Pattern.FileName.Length() == 0) {
            continue;
        }
        const std::string Settings = SettingsName(*p);
        xmlQuote Root;
        // A pen without a settings file is normal and keeps its constructed values; the two
        // corrections below still apply to it.
        if (CheckIfFileExists(Settings.c_str()) && ReadXml(Root, Settings.c_str())) {
            ErrorPager Quiet;
            p->Load(Root, p, &Quiet, nullptr);
        }
        // A depth factor of zero is replaced by 1, whether it was loaded or was there from the
        // start.
        if (p->DepthModulator == 0.0f) {
            p->DepthModulator = 1.0f;
        }
        // Jitter is accepted from -5 to 5 inclusive; 6.5 or -7 is reset to 0 rather than clamped
        // to the limit.
        if (std::fabs(p->Jitter) > 5.0f) {
            p->Jitter = 0.0f;
        }
    }
}

bool GeneralPen::SavePen() {
    // Copied at once because the returned pointer refers to the shared folder buffer. The path
    // ends in '/', so file names can be appended directly.
    const std::string Folder = MFolder.GetCurrFolder();
    comms::cIO::CreatePath(Folder.c_str());
    ClassArray<_str> Old;
    CreateSortedFileList(Folder.c_str(), "*.xml", Old);
    // Every new file goes in through its own temporary file; the old files beyond them leave
    // only when all went in, so a failed save loses no material.
    ClassArray<_str> Written;
    // Starts at 1 because the empty material is not stored. The number is the list position padded
    // to four digits, so 2 and 10 give "0002.xml" and "0010.xml", which sort alphabetically in
    // list order.
    for (int k = 1; k < Pens.Count(); k++) {
        char Name[32];
        std::snprintf(Name, sizeof Name, "%.04d.xml", k);
        const std::string Path = Folder + Name;
        xmlQuote Root("OnePenStyle");
        Pens[k]->ToXML(Root);
        if (!WriteXml(Root, Path)) {
            comms::cLog::Warning("GeneralPen::SavePen : can't write %s; the old material files stay", Path.c_str());
            Old.DeleteAll();
            return false;
        }
        Written.Add(new _str(Path.c_str()));
    }
    // Removes the files that no longer have a list position. If "0001.xml" to "0003.xml" existed
    // and two materials remain, the first two are rewritten and "0003.xml" is deleted.
    for (int i = 0; i < Old.Count(); i++) {
        bool Kept = false;
        for (int k = 0; k < Written.Count() && !Kept; k++) {
            Kept = SamePath(Old[i]->cpchar(), Written[k]->cpchar());
        }
        if (!Kept) {
            comms::cIO::RemoveFile(Old[i]->cpchar());
        }
    }
    Old.DeleteAll();
    Written.DeleteAll();
    return true;
}

void GeneralPen::AddNewPen() {
    auto *m = new OnePenStyle;
    Pens.Add(m);
    // The old material is deactivated while the pointer still refers to it; only then do index and
    // pointer move to the new one at the end of the list.
    if (CurrentPenPtr != nullptr) {
        CurrentPenPtr->DeActivate();
    }
    CurrentPen = Pens.Count() - 1;
    CurrentPenPtr = m;
    m->Activate();
    SavePen();
}

void GeneralPen::InsertPenToList(int i, bool Add) {
    if (i < 0 || i >= RadialShapes.Count()) {
        return;
    }
    if (!Add) {
        // Replacing the selection deactivates every radial shape, not just the selected ones, so
        // shapes activated by other routes are switched off too.
        DeactivateActivePens();
        SelectedShapes.Clear();
    }
    SelectedShapes.Add(i);
    RadialShapes[i]->Activate();
}

void GeneralPen::DeactivateActivePens() {
    for (int i = 0; i < RadialShapes.Count(); i++) {
        RadialShapes[i]->DeActivate();
    }
}

// ---- the libraries

PensFolder GeneralPen::PFolder;
StripsFolder GeneralPen::SFolder;
MtlsFolder GeneralPen::MFolder;
MsFolder GeneralPen::MskFolder;
ModelsFolder GeneralPen::ObjFolder;
ModelsFolder GeneralPen::SplFolder;

// Ends by nulling the current pointers, since everything they referred to is gone. It does not
// write pen settings or materials, so those have to be saved before it runs.
void FreePenLibraries() {
    DeleteShapes(GeneralPen::RadialShapes);
    DeleteShapes(GeneralPen::Strips);
    for (int i = 0; i < GeneralPen::Pens.Count(); i++) {
        delete GeneralPen::Pens[i];
    }
    for (int i = 0; i < GeneralPen::Patterns.Count(); i++) {
        delete GeneralPen::Patterns[i];
    }
    GeneralPen::RadialShapes.Free();
    GeneralPen::Strips.Free();
    GeneralPen::Pens.Free();
    GeneralPen::Patterns.Free();
    GeneralPen::CurrentShapePtr = GeneralPen::CurrentStripPtr = nullptr;
    GeneralPen::CurrentPenPtr = nullptr;
    GeneralPen::CurrentPatternPtr = nullptr;
    GeneralPen::ObjFolder.Items.DeleteAll();
    GeneralPen::SplFolder.Items.DeleteAll();
}

void ReadPenLibraries() {
    // The lists are plain arrays that free only their blocks; the items go before them.
    static const bool AtExit = std::atexit(FreePenLibraries) == 0;
    (void)AtExit;
    // The two model libraries share a class and differ only in this path, which must be set before
    // the loop below asks for the root.
    GeneralPen::ObjFolder.RootPath.Assign("VoxStamps/Objects/");
    GeneralPen::SplFolder.RootPath.Assign("VoxStamps/Splines/");
    ItemsFolder *All[] = {&GeneralPen::PFolder,  &GeneralPen::SFolder,   &GeneralPen::MskFolder,
                          &GeneralPen::MFolder,  &GeneralPen::ObjFolder, &GeneralPen::SplFolder};
    for (ItemsFolder *f : All) {
        f->ReadFolderInfo();
        // The literal 0 selects the index overload, which always loads. The overload by name would
        // do nothing here at start-up, as CurrentFolder is already 0.
        f->SetCurrentFolder(0);
    }
}
