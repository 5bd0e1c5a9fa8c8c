// TextManager: every visible text of the application, looked up by key in the current
// language table ("text.xml"), then in the English table ("Languages/English.xml"). A key that
// neither knows is shown as itself, added to the current table and written back to "text.xml"
// by the next frame's ProcessWriteText, so the file collects every key the program asks for.
//
// Returned texts point into the items' string storage: valid until Init's first load or
// Reload resets the tables; adding items does not move existing ones.
// Main thread only; nothing here is locked.
#pragma once

#include "app/core/uni_hash.h"
#include "app/reflection/ClassArray.h"
#include "app/reflection/MemberTypes.h"

// One key/text pair of a language table ("ID", "Text").
class TextItem : public BaseClass {
public:
    PELM_CLASS_BASICS(TextItem)
    bool CheckDirectCasting() override { return true; }
    void RegisterMembers() override;
    _str ID;
    _str Text;
};

// One entry of the word-replacement list: a word (at most 31 bytes) and its replacement (at
// most 63 bytes). Registers no members.
class reps : public BaseClass {
public:
    PELM_CLASS_BASICS(reps)
    char Word[32] = {};
    char With[64] = {};
};

class TextManager {
public:
    // Loads the tables, the replacement list and the developer glyph list once.
    static void Init();
    // The display text of Key (not null); never null.
    static char *GetText(const char *Key);
    // The key of the first current-table item whose text equals Text; Text itself when none;
    // null for null.
    static const char *GetID(const char *Text);
    // Reads "text.xml" and the English table again (the replacement list stays).
    static void Reload();
    // The key hash: signed bytes, 32-bit wrapping arithmetic.
    static int GetTextHash(const char *Key);
    static void CreateTextIndex();

    static ClassArray<TextItem> Text;
    static uni_hash<int, int, 3517, 512> TextIndex;
    static ClassArray<TextItem> Text2;
    static uni_hash<int, int, 3517, 512> TextIndex2;

    // The current table's file; tests point it elsewhere.
    static const char *TextFile;
    static const char *EnglishFile;
    static const char *ReplaceFile;
    static const char *SymgenFolder;

    // Forgets everything, so that the next call loads afresh (tests).
    static void ResetForTests();
};

// Set when a key was added to the current table; ProcessWriteText clears it.
extern unsigned char MustWriteText;
// Writes the current table to "text.xml" when a key was added since the last write.
void ProcessWriteText();

extern ClassArray<reps> RepStrings;
// (Re)reads the replacement list; a missing file gives an empty list. Words longer than their
// field are skipped with a log line.
void LoadRepStrings();
// Applies the whole list to S, left to right, never rescanning inserted text. A rule that
// would make S longer than 64 KB ends the list there, logged: the table grows texts geometrically.
void ReplaceAll(_str &S);

// Cursor kinds of the widget tree to platform cursor numbers; filled by TextManager::Init.
extern int Cursors[11];

// The encoding number of an "ENCODING" text: "GB2312" 1, "UTF8" 2, "Shift_JIS" 3, "RUS" 4,
// "POLISH" 5, "Win1250" 6 (when AllowWin1250), "CP949" 7; anything else 0.
int EncodingFromName(const char *Name, bool AllowWin1250);
