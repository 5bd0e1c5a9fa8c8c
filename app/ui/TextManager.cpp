/*
 * Looks up texts by key in two tables, fills the current one with what it lacks, and writes it
 * back on request. Init does its work once, on the first call that needs the tables, and goes
 * through the glyph sources, the replacement list and the tables in that order. Each index maps a
 * key's hash to positions in its array, so CreateTextIndex must follow a reload. GetText adds
 * unknown keys to both Text and TextIndex and sets MustWriteText, which ProcessWriteText tests and
 * clears. ReplaceAll works apart from the tables, on RepStrings.
 */
#include "app/ui/TextManager.h"

#include "app/reflection/PathForms.h"
#include "app/render/PlatformShims.h"
#include "app/ui/UniText.h"
#include "comms/core/cCoreHooks.h"
#include "comms/core/cIO.h"
#include "comms/core/cList.h"
#include "comms/core/cStr.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>

ClassArray<TextItem> TextManager::Text;
uni_hash<int, int, 3517, 512> TextManager::TextIndex;
ClassArray<TextItem> TextManager::Text2;
uni_hash<int, int, 3517, 512> TextManager::TextIndex2;
const char *TextManager::TextFile = "text.xml";
const char *TextManager::EnglishFile = "Languages/English.xml";
const char *TextManager::ReplaceFile = "Languages/replace.txt";
const char *TextManager::SymgenFolder = "Symgen";

unsigned char MustWriteText = 0;
ClassArray<reps> RepStrings;
int Cursors[11] = {};

namespace {

bool g_Initialised = false;

void RegisterTextItem() {
    TextItem *t = new (std::nothrow) TextItem;
    if (t != nullptr) {
        reg_class(t, nullptr);
        delete t;
    }
}

void IndexTable(ClassArray<TextItem> &Table, uni_hash<int, int, 3517, 512> &Index) {
    Index.reset();
    for (int i = 0; i < Table.Count(); i++) {
        const TextItem *t = Table[i];
        Index.add(TextManager::GetTextHash(t != nullptr ? t->ID.cpchar() : ""), i);
    }
}

TextItem *Find(ClassArray<TextItem> &Table, uni_hash<int, int, 3517, 512> &Index, const char *Key, int h) {
    for (int n = 0;; n++) {
        // Different keys can share a hash, so n walks the entries stored under h until the ID
        // itself matches. The position is checked against the table first, because an index can
        // outlive the items it was built from, as it does after MarkFile.
        int *p = Index.get(h, n);
        if (p == nullptr) {
            return nullptr;
        }
        if (*p >= 0 && *p < Table.Count() && Table[*p] != nullptr && std::strcmp(Table[*p]->ID.cpchar(), Key) == 0) {
            return Table[*p];
        }
    }
}

void LoadTables() {
    // Dropping the items ends the life of the pointers GetText and GetID handed out from them.
    TextManager::Text.reset_class(&TextManager::Text);
    TextManager::Text2.reset_class(&TextManager::Text2);
    // The tables live in the data folder (or its write-folder copy), not in the working folder.
    TextManager::Text.SafeReadFromFile(comms::cIO::ResolveReadPath(TextManager::TextFile).ToCharPtr());
    TextManager::Text2.SafeReadFromFile(comms::cIO::ResolveReadPath(TextManager::EnglishFile).ToCharPtr());
    TextManager::CreateTextIndex();
}

// Marks the code points of every text of a language file.
void MarkFile(const char *Path, unsigned char *Marks) {
    // The current table serves as the parse buffer, which wipes it; MakeGlyphList therefore has to
    // run before LoadTables in Init.
    TextManager::Text.reset_class(&TextManager::Text);
    TextManager::Text.SafeReadFromFile(comms::cIO::ResolveReadPath(Path).ToCharPtr());
    TextManager::CreateTextIndex();
    int Encoding = 0;
    for (int i = 0; i < TextManager::Text.Count(); i++) {
        const TextItem *t = TextManager::Text[i];
        if (t != nullptr && std::strcmp(t->ID.cpchar(), "ENCODING") == 0) {
            Encoding = EncodingFromName(t->Text.cpchar(), false);
            break;
        }
    }
    // Multi-byte texts decode only once the glyph table exists.
    const int Saved = EnableUnicode;
    // EnableUnicode outlives this function, so it must be put back after the loop; an early return
    // in between would leave the file's encoding switched on.
    EnableUnicode = Encoding;
    for (int i = 0; i < TextManager::Text.Count(); i++) {
        const TextItem *t = TextManager::Text[i];
        if (t == nullptr) {
            continue;
        }
        const char *s = t->Text.cpchar();
        while (*s != 0) {
            int L = 1;
            const int c = ReadUTF8(s, L);
            // The list has 65536 entries: supplementary code points have no glyph anyway.
            if (c > 0 && c <= 0xFFFF) {
                Marks[c] = 1;
            }
            s += L;
        }
    }
    EnableUnicode = Saved;
    TextManager::Text.reset_class(&TextManager::Text);
}

// The next white-space separated word: its whole length (0 at the end of the file), at most
// Size - 1 bytes of it kept in Out.
long ReadWord(FILE *f, char *Out, size_t Size) {
    int c;
    while ((c = std::fgetc(f)) != EOF && std::isspace(c)) {
    }
    long n = 0;
    while (c != EOF && !std::isspace(c)) {
        if ((size_t)n + 1 < Size) {
            Out[n] = (char)c;
        }
        n++;
        c = std::fgetc(f);
    }
    // With Size 32, a word of 40 bytes keeps 31 and the terminator but returns 40, which is how
    // LoadRepStrings recognises a word that was cut.
    Out[(size_t)n < Size ? n : (long)Size - 1] = 0;
    return n;
}

void MakeGlyphList() {
    comms::cList<comms::cStr> Files;
    comms::cIO::SearchFiles(comms::cIO::EnsureAbsolutePath(TextManager::SymgenFolder).ToCharPtr(), &Files);
    comms::cList<comms::cStr> Xmls;
    for (int i = 0; i < Files.Count(); i++) {
        const char *n = Files[i].ToCharPtr();
        const size_t L = std::strlen(n);
        if (L >= 4 && strcasecmp(n + L - 4, ".xml") == 0) {
            Xmls.Add(Files[i]);
        }
    }
    // Without a language file in the folder the step ends here, leaving list.txt and the current
    // table untouched.
    if (Xmls.Count() == 0) {
        return;
    }
    Xmls.Sort([](const comms::cStr *a, const comms::cStr *b) { return std::strcmp(a->ToCharPtr(), b->ToCharPtr()); });
    unsigned char *Marks = new (std::nothrow) unsigned char[65536];
    if (Marks == nullptr) {
        return;
    }
    std::memset(Marks, 0, 65536);
    for (int i = 0; i < Xmls.Count(); i++) {
        MarkFile(Xmls[i].ToCharPtr(), Marks);
    }
    char Path[512];
    std::snprintf(Path, sizeof Path, "%s/list.txt", TextManager::SymgenFolder);
    FILE *f = OpenFILE(Path, "w");
    if (f != nullptr) {
        // The entries are used as indices into Marks, so both tables must hold values below 65536,
        // and the loop limits must not exceed their lengths.
        for (int i = 0; i < 96; i++) {
            Marks[_enc8859_2[i]] = 1;
        }
        for (int i = 0; i < 123; i++) {
            Marks[_Win1250[i]] = 1;
        }
        int Count = 0;
        unsigned Sum = 0;
        for (int c = 33; c < 65536; c++) {
            // Two ranges are listed whether marked or not: 364 code points from 894 to 1257 and
            // 222 from 34 to 255, less 133, which is left out even when marked. Code point 33
            // needs a mark.
            const bool Always = (c >= 894 && c <= 1257) || (c >= 34 && c <= 255);
            if (c == 133 || !(Always || Marks[c] != 0)) {
                continue;
            }
            std::fprintf(f, "%04X\n", c);
            Count++;
            Sum += (unsigned)c;
        }
        CloseFILE(f);
        std::snprintf(Path, sizeof Path, "%s/log.txt", TextManager::SymgenFolder);
        FILE *l = OpenFILE(Path, "a");
        if (l != nullptr) {
            std::fprintf(l, "%d symbols, hash:%X\n", Count, Sum);
            CloseFILE(l);
        }
    }
    delete[] Marks;
}

} // namespace

void TextItem::RegisterMembers() {
    static bool Done = false;
    if (Done) {
        return;
    }
    Done = true;
    if (GetClassStorage()->Members.Count() == 0) {
        RegisterOneMember(_get_cmemb(static_cast<_str *>(nullptr), "_str"), &ID, "ID", nullptr, GetClassName(), false,
                          0xFFFFFFFFu);
        RegisterOneMember(_get_cmemb(static_cast<_str *>(nullptr), "_str"), &Text, "Text", nullptr, GetClassName(),
                          false, 0xFFFFFFFFu);
    }
}

int EncodingFromName(const char *Name, bool AllowWin1250) {
    static const char *const Names[] = {"GB2312", "UTF8", "Shift_JIS", "RUS", "POLISH", "Win1250", "CP949"};
    if (Name == nullptr) {
        return 0;
    }
    for (int i = 0; i < 7; i++) {
        // The position in Names plus 1 is the result, so the order is fixed. Win1250 without
        // AllowWin1250 falls through to 0; MarkFile asks that way.
        if (std::strcmp(Name, Names[i]) == 0 && (i != 5 || AllowWin1250)) {
            return i + 1;
        }
    }
    return 0;
}

int TextManager::GetTextHash(const char *Key) {
    const signed char *c = reinterpret_cast<const signed char *>(Key != nullptr ? Key : "");
    const int n = (int)std::strlen(reinterpret_cast<const char *>(c));
    uint32_t h = 0;
    for (int k = 0; k < n; k++) {
        // For the last byte, c[k + 1] is the terminator, so the read stays inside the string. "AB"
        // gives 103 * 65 * 1 = 6695 plus 37 * 66 * 2 = 4884, in total 11579.
        h += (uint32_t)((int)c[k + 1] + 37) * (uint32_t)(int)c[k] * (uint32_t)(k + 1);
        // Four bytes are mixed in while at least one more follows them: a key of 5 bytes gets this
        // once, at k = 0, shorter ones not at all. memcpy avoids an unaligned read.
        if (k < n - 4) {
            uint32_t w;
            std::memcpy(&w, c + k, 4);
            h ^= w;
        }
    }
    return (int)h;
}

void TextManager::CreateTextIndex() {
    IndexTable(Text, TextIndex);
    IndexTable(Text2, TextIndex2);
}

void TextManager::Init() {
    if (g_Initialised) {
        return;
    }
    // Set before the loading, so a nested call returns at once instead of starting over.
    g_Initialised = true;
    if (Text.Count() > 0) {
        return;
    }
    static const int Kinds[11] = {-1, 6, 2, 3, 4, 5, 10, 9, -1, 8, -1};
    std::memcpy(Cursors, Kinds, sizeof Kinds);
    RegisterTextItem();
    MakeGlyphList();
    LoadRepStrings();
    LoadTables();
}

void TextManager::Reload() {
    Init();
    LoadTables();
}

void TextManager::ResetForTests() {
    g_Initialised = false;
    Text.reset_class(&Text);
    Text2.reset_class(&Text2);
    TextIndex.reset();
    TextIndex2.reset();
    RepStrings.reset_class(&RepStrings);
    MustWriteText = 0;
}

char *TextManager::GetText(const char *Key) {
    static char Empty[1] = {0};
    if (Key == nullptr) {
        return Empty;
    }
    // Such keys count as literal text and come back unrecorded, as does the rest of a key after
    // '#': "#42" gives "42". The pointer is into the caller's own key, so it lives as long as the
    // key and must not be written through.
    if (Key[0] == 0 || Key[0] == ' ') {
        return const_cast<char *>(Key);
    }
    if (Key[0] == '#') {
        return const_cast<char *>(Key + 1);
    }
    Init();
    const int h = GetTextHash(Key);
    if (TextItem *t = Find(Text, TextIndex, Key, h)) {
        return const_cast<char *>(t->Text.cpchar());
    }
    // An English text is copied into the current table below, so the next lookup of the key ends
    // in the first Find.
    TextItem *English = Find(Text2, TextIndex2, Key, h);
    // The English text may move when the item is made: copy it first.
    _str Candidate(English != nullptr ? English->Text.cpchar() : Key);
    if (std::strstr(Key, ".XML") != nullptr) {
        CutOffExt(Candidate);
        char *s = const_cast<char *>(Candidate.cpchar());
        // The first character keeps its case: "MAIN" becomes "Main".
        for (int i = 1; s[0] != 0 && s[i] != 0; i++) {
            s[i] = (char)std::tolower((unsigned char)s[i]);
        }
    }
    TextItem *Item = new (std::nothrow) TextItem;
    if (Item == nullptr) {
        return const_cast<char *>(Key);
    }
    Item->ID.Assign(Key);
    Item->Text.Assign(Candidate.cpchar());
    const int i = Text.Add(Item);
    if (i < 0) {
        // The table did not take the item, so it is still owned here. The key itself is shown, and
        // the next call tries again.
        delete Item;
        return const_cast<char *>(Key);
    }
    TextIndex.add_quick(h, i);
    MustWriteText = 1;
    return const_cast<char *>(Item->Text.cpchar());
}

const char *TextManager::GetID(const char *Value) {
    if (Value == nullptr) {
        return nullptr;
    }
    Init();
    // The index covers keys, not texts, hence the linear scan. A text from the English table can
    // be found once GetText has copied it.
    for (int i = 0; i < Text.Count(); i++) {
        if (Text[i] != nullptr && std::strcmp(Text[i]->Text.cpchar(), Value) == 0) {
            return Text[i]->ID.cpchar();
        }
    }
    return Value;
}

void ProcessWriteText() {
    if (MustWriteText == 0) {
        return;
    }
    if (!TextManager::Text.WriteToFile(comms::cIO::ResolveWritePath(TextManager::TextFile, true).ToCharPtr())) {
        comms::CoreError("Could not write %s", TextManager::TextFile);
    }
    // Cleared after a failed write too: the error is reported once, and the next attempt waits for
    // another new key.
    MustWriteText = 0;
}

void LoadRepStrings() {
    RepStrings.reset_class(&RepStrings);
    FILE *f = OpenFILE(TextManager::ReplaceFile, "r");
    if (f == nullptr) {
        return;
    }
    char a[sizeof(reps::Word)], b[sizeof(reps::With)];
    for (;;) {
        const long la = ReadWord(f, a, sizeof a);
        const long lb = la > 0 ? ReadWord(f, b, sizeof b) : 0;
        // A word without a partner at the end of the file is dropped.
        if (la <= 0 || lb <= 0) {
            break;
        }
        if (la >= (long)sizeof a || lb >= (long)sizeof b) {
            comms::CoreWarning("replace.txt: \"%s\" -> \"%s\" is longer than its field, skipped", a, b);
            // Both words have been consumed, so the pairs stay aligned after a skipped one.
            continue;
        }
        reps *r = new (std::nothrow) reps;
        if (r == nullptr) {
            break;
        }
        std::memcpy(r->Word, a, (size_t)la + 1);
        std::memcpy(r->With, b, (size_t)lb + 1);
        if (RepStrings.Add(r) < 0) {
            delete r;
            break;
        }
    }
    CloseFILE(f);
}

void ReplaceAll(_str &S) {
    // Each rule works on what the rules before it made, so a table whose texts hold their own
    // words grows a text geometrically: no shown text needs more than this.
    constexpr size_t MaxText = 1 << 16;
    for (int i = 0; i < RepStrings.Count(); i++) {
        const reps *r = RepStrings[i];
        if (r == nullptr || r->Word[0] == 0 || S.cpchar() == nullptr) {
            continue;
        }
        const size_t lw = std::strlen(r->Word), lb = std::strlen(r->With);
        size_t Count = 0;
        // Matches are counted without overlap: "aa" occurs twice in "aaaa".
        for (const char *m = std::strstr(S.cpchar(), r->Word); m != nullptr; m = std::strstr(m + lw, r->Word)) {
            Count++;
        }
        if (Count == 0) {
            continue;
        }
        // The first test keeps lb - lw from wrapping. Growing 50 matches from 1 byte to 3 makes a
        // text of 100 bytes 100 + 50 * 2 = 200 long.
        if (lb > lw && std::strlen(S.cpchar()) + Count * (lb - lw) > MaxText) {
            comms::CoreError("The replacement table makes a text longer than %zu characters; its rule \"%s\" "
                             "and those after it are left out",
                             MaxText, r->Word);
            return;
        }
        S.Replace0(r->Word, r->With);
    }
}
