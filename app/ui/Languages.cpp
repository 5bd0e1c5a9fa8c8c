/*
 * Lists the language files once and switches the interface to a chosen one. The public calls go
 * through InitLanguages first, so callers need no set-up step. Indices refer to the Languages
 * list, which may be shorter than the file listing because entries that fail are skipped.
 */
#include "app/ui/Languages.h"

#include "app/reflection/PathForms.h"
#include "app/render/PlatformShims.h"
#include "app/ui/FileLists.h"
#include "app/ui/TextManager.h"
#include "app/ui/UniText.h"
#include "comms/core/cHookRegistry.h"
#include "comms/platform/cLog.h"

#include <new>

ClassArray<OneLang> Languages;
uint8_t LangInit = 0;

// The member's own name would hide the free function inside the table.
#define PELM_LANGUAGE_HOOKS_ENTRIES(X, T)                    \
    X(T, CreateSortedFileList, ::CreateSortedFileList, Seam)
PELM_HOOK_TABLE(LanguageHooks, PELM_LANGUAGE_HOOKS_ENTRIES)

void InitLanguages() {
    if (LangInit != 0) {
        return;
    }
    // Set before listing, so an empty or failed listing is not tried again.
    LangInit = 1;
    ClassArray<_str> Files;
    LanguageHooks::CreateSortedFileList("Languages\\", "*.xml", Files, false);
    for (int i = 0; i < Files.Count(); i++) {
        OneLang *l = Files[i] != nullptr ? new (std::nothrow) OneLang : nullptr;
        if (l == nullptr) {
            continue;
        }
        l->Path.Assign(Files[i]->cpchar());
        l->Name.Assign(Files[i]->cpchar());
        ConvToFileName(l->Name);
        for (int k = 0; k < l->Name.Length(); k++) {
            char &c = l->Name.str[k];
            // Only ASCII letters change; other bytes, such as those of UTF-8 sequences, stay as
            // they are.
            if (c >= 'a' && c <= 'z') {
                c = char(c - 'a' + 'A');
            }
        }
        // A negative answer means the list did not take the object, so it is freed here.
        if (Languages.Add(l) < 0) {
            delete l;
        }
    }
}

int GetAmountOfLanguages() {
    InitLanguages();
    return Languages.Count();
}

const char *GetLanguageName(int Index) {
    InitLanguages();
    if (Index < 0 || Index >= Languages.Count() || Languages[Index] == nullptr) {
        return "";
    }
    return Languages[Index]->Name.cpchar();
}

void SelectLanguage(int Index) {
    InitLanguages();
    if (Index < 0 || Index >= Languages.Count() || Languages[Index] == nullptr) {
        return;
    }
    const char *Path = Languages[Index]->Path.cpchar();
    if (!__copyfile(Path, TextManager::TextFile, false)) {
        comms::cLog::Message("SelectLanguage: could not copy \"%s\" over \"%s\"", Path, TextManager::TextFile);
        return;
    }
    // Must follow the copy, since it reads the replaced table; the encoding is then taken from the
    // newly loaded texts.
    TextManager::Reload();
    SetEncodingFromLanguage();
}

void ResetLanguagesForTests() {
    Languages.reset_class(&Languages);
    LangInit = 0;
}
