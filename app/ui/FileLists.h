// Sorted lists of a folder's files and sub-folders, for the panels that show a data folder's
// pens, presets, patterns and mesh files, and a comparison of two text tables.
//
// Listings come from the file hub (comms::cIO::SearchFiles and SearchFolders): each entry is
// the folder as passed joined with a name; a missing or unreadable folder lists nothing;
// symbolic links are listed as files and never entered, so a tree holding a link loop is
// read in bounded time. Entries are sorted with comms::cStr::ComparePath (letter case 'A' to
// 'Z' ignored, '/' and '\' alike) and appended to the caller's array as new strings, after
// what it already holds. Main thread only (the arrays are reflected objects).
#pragma once

#include "app/reflection/ClassArray.h"
#include "app/reflection/MemberTypes.h"

// Appends the sub-folders of Folder, sorted.
void CreateSortedFoldersList(const char *Folder, ClassArray<_str> &Out);
// Appends the files of Folder that match Mask, sorted: "*.*" matches every file; any other
// mask (of the form "*.ext") matches the names that end with the mask less its first
// character, ignoring letter case. A null or empty mask matches nothing. The last argument
// is not used.
void CreateSortedFileList(const char *Folder, const char *Mask, ClassArray<_str> &Out, bool Unused = false);
// The same for Folder's own files, then, for each sub-folder in sorted order, recursively
// (depth first).
void CreateRecurrentSortedFileList(const char *Folder, const char *Mask, ClassArray<_str> &Out);

// Writes "changes.txt" (through the file hub: a temporary file renamed over the old one) with
// one record "ID : ...\nOLD: ...\nNEW: ...\n\n" for each entry of the text table OldFile whose
// ID's first entry in NewFile has another text, in OldFile's order. Entries missing from
// NewFile are not reported. False, and nothing written, when OldFile has no entries (also
// when it is missing or unreadable) or the file could not be saved.
bool CompareFiles(const char *OldFile, const char *NewFile);
