// The interface languages: the "*.xml" files of the folder "Languages\\", each shown under its
// file name in capitals (the text manager turns such a key into the name without extension).
// Selecting one copies its file over the current-language table ("text.xml", kept in the
// write folder, so the choice persists), reloads the text tables and sets the text encoding
// from the file's "ENCODING" text.
//
// The list is built on first use and kept for the process: files added later are not seen.
// Main thread only.
#pragma once

#include "app/reflection/ClassArray.h"
#include "app/reflection/MemberTypes.h"

#include <cstdint>

// One language file: its path and its display key (file name with extension, in capitals).
class OneLang : public BaseClass {
public:
    PELM_CLASS_BASICS(OneLang)
    _str Path;
    _str Name;
};

extern ClassArray<OneLang> Languages;
// Set once the list is built.
extern uint8_t LangInit;

struct LanguageHooks {
    // Appends to Out the files of Folder matching Mask, sorted; the flag is not used.
    // Default: the file lists' CreateSortedFileList; tests replace it to list their own files.
    static void (*CreateSortedFileList)(const char *Folder, const char *Mask, ClassArray<_str> &Out, bool Unused);
    // Puts CreateSortedFileList back to its default.
    static void ResetAll();
};

// Builds the list on the first call only.
void InitLanguages();
int GetAmountOfLanguages();
// The display key of language Index; "" for an index outside the list.
const char *GetLanguageName(int Index);
// Makes language Index current; an index outside the list does nothing. When the file cannot
// be copied the current language stays (with a log line).
void SelectLanguage(int Index);

// Forgets the list, so that the next call reads the folder again (tests).
void ResetLanguagesForTests();
