/*
 * Lists a folder's entries in sorted order as new strings in the caller's array, and compares two
 * text tables. The listing functions fetch plain lists from the file hub and share one helper that
 * sorts, filters by mask and appends. The recursive form calls the flat one for each folder on its
 * way down. The comparison stands apart and writes its findings to a file.
 */
#include "app/ui/FileLists.h"

#include "app/ui/TextManager.h"
#include "comms/core/cIO.h"
#include "comms/platform/cLog.h"

#include <cstring>

namespace {

void AppendSorted(comms::cList<comms::cStr> &Listed, ClassArray<_str> &Out, const char *Mask) {
    Listed.Sort(comms::cStr::ComparePath);
    // Folder listings pass null to get each entry; for files, UsableMask has already turned null
    // away.
    const bool All = Mask == nullptr || std::strcmp(Mask, "*.*") == 0;
    for (int i = 0; i < Listed.Count(); i++) {
        // Mask + 1 skips the star, so "*.pen" tests for names ending in ".pen".
        if (!All && !Listed[i].EndsWith(Mask + 1, true)) {
            continue;
        }
        _str *Entry = new _str(Listed[i].ToCharPtr());
        // A negative result means the array did not take the string, so it is freed here and the
        // remaining entries are dropped.
        if (Out.Add(Entry) < 0) {
            delete Entry;
            return;
        }
    }
}

// Besides null this keeps out the empty mask, for which Mask + 1 would point past the end of the
// string.
bool UsableMask(const char *Mask) { return Mask != nullptr && Mask[0] != '\0'; }

} // namespace

void CreateSortedFoldersList(const char *Folder, ClassArray<_str> &Out) {
    comms::cList<comms::cStr> Listed;
    comms::cIO::SearchFolders(Folder, &Listed);
    AppendSorted(Listed, Out, nullptr);
}

void CreateSortedFileList(const char *Folder, const char *Mask, ClassArray<_str> &Out, bool) {
    if (!UsableMask(Mask)) {
        return;
    }
    comms::cList<comms::cStr> Listed;
    comms::cIO::SearchFiles(Folder, &Listed);
    AppendSorted(Listed, Out, Mask);
}

void CreateRecurrentSortedFileList(const char *Folder, const char *Mask, ClassArray<_str> &Out) {
    if (!UsableMask(Mask)) {
        return;
    }
    CreateSortedFileList(Folder, Mask, Out);
    comms::cList<comms::cStr> Folders;
    comms::cIO::SearchFolders(Folder, &Folders);
    Folders.Sort(comms::cStr::ComparePath);
    for (int i = 0; i < Folders.Count(); i++) {
        // The listed path already includes its parent, so it can be passed on as it is. A
        // sub-folder's whole branch is appended before the next one starts.
        CreateRecurrentSortedFileList(Folders[i].ToCharPtr(), Mask, Out);
    }
}

bool CompareFiles(const char *OldFile, const char *NewFile) {
    if (OldFile == nullptr || NewFile == nullptr) {
        return false;
    }
    // Loading makes the tables' entries by class name.
    _get_cmemb(static_cast<TextItem *>(nullptr), "TextItem");
    ClassArray<TextItem> Old, New;
    Old.SafeReadFromFile(comms::cIO::ResolveReadPath(OldFile).ToCharPtr());
    New.SafeReadFromFile(comms::cIO::ResolveReadPath(NewFile).ToCharPtr());
    if (Old.Count() == 0) {
        comms::cLog::Warning("No texts to compare in \"%s\"", OldFile);
        return false;
    }
    comms::cStr Changes;
    for (int i = 0; i < Old.Count(); i++) {
        const TextItem *o = Old[i];
        if (o == nullptr) {
            continue;
        }
        for (int k = 0; k < New.Count(); k++) {
            const TextItem *n = New[k];
            if (n == nullptr || std::strcmp(n->ID.cpchar(), o->ID.cpchar()) != 0) {
                continue;
            }
            if (std::strcmp(n->Text.cpchar(), o->Text.cpchar()) != 0) {
                Changes.Append("ID : ");
                Changes.Append(o->ID.cpchar());
                Changes.Append("\nOLD: ");
                Changes.Append(o->Text.cpchar());
                Changes.Append("\nNEW: ");
                Changes.Append(n->Text.cpchar());
                Changes.Append("\n\n");
            }
            // The first entry with this ID settles the matter, whether its text differs or not.
            break;
        }
    }
    // With no differences an empty text is saved, so a report from an earlier comparison does not
    // linger.
    return comms::cIO::SaveFile("changes.txt", Changes.ToCharPtr(), (unsigned long)Changes.Length(), false, true);
}
