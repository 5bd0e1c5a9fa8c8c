// Feeds arbitrary bytes to the interface text layer: as the word-replacement list, as a glyph
// page, as a language file, and as texts through every decoder and the multiline measurer.
// Nothing may crash, read outside the text or the tables, or hang.
//
// Input: byte 0 picks the use (mod 4), byte 1 the encoding (mod 8) and byte 2 the wrap width
// for texts; the rest is the file or the text.
#include "app/ui/MultilineText.h"
#include "app/ui/TextManager.h"
#include "app/ui/UiHooks.h"
#include "app/ui/UniText.h"
#include "tests/fuzz/FuzzInputFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

void Check(bool Ok) {
    if (!Ok) {
        std::abort();
    }
}

// A small page so that texts have widths.
void LoadSamplePage() {
    static bool Done = false;
    if (Done) {
        return;
    }
    Done = true;
    std::vector<uint8_t> Page;
    for (int c : {33, 65, 97, 99, 0x85, 0x416, 0x4E2D, 0xAC00}) {
        const uint8_t r[11] = {(uint8_t)c, (uint8_t)(c >> 8), 0, 0, 0, 0, 5, 9, (uint8_t)(c % 13 + 1), 0, 0};
        Page.insert(Page.end(), r, r + 11);
    }
    AddGlyphPage(Page.data(), Page.size(), 1, 64, 64);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
    if (Size < 3 || Size > 65536) {
        return 0;
    }
    static const bool Ready = [] {
        AppUi_InstallHooks();
        return true;
    }();
    (void)Ready;
    const uint8_t *Body = Data + 3;
    const size_t n = Size - 3;
    switch (Data[0] & 3) {
    case 0: {
        const char *Path = WriteFuzzInput("ui_replace", "txt", Body, n);
        Check(Path != nullptr);
        TextManager::ReplaceFile = Path;
        LoadRepStrings();
        _str s("a b c the quick brown fox");
        ReplaceAll(s);
        for (int i = 0; i < RepStrings.Count(); i++) {
            Check(std::strlen(RepStrings[i]->Word) < sizeof(reps::Word));
            Check(std::strlen(RepStrings[i]->With) < sizeof(reps::With));
        }
        TextManager::ReplaceFile = "Languages/replace.txt";
        break;
    }
    case 1: {
        ResetGlyphPages();
        Check(AddGlyphPage(Body, n, 2, 256, 256));
        Check(UCharSet.Count() == (int)(n / 11));
        for (int c = 0; c < 65536; c += 97) {
            Check(UniTbl[c] == 0xFFFF || UniTbl[c] < UCharSet.Count());
        }
        ResetGlyphPages();
        break;
    }
    case 2: {
        const char *Path = WriteFuzzInput("ui_language", "xml", Body, n);
        Check(Path != nullptr);
        TextManager::ResetForTests();
        TextManager::TextFile = Path;
        TextManager::EnglishFile = Path;
        TextManager::GetText("ENCODING");
        TextManager::GetText("SOME_KEY");
        TextManager::GetID("x");
        TextManager::ResetForTests();
        TextManager::TextFile = "text.xml";
        TextManager::EnglishFile = "Languages/English.xml";
        break;
    }
    default: {
        LoadSamplePage();
        const std::string Text(reinterpret_cast<const char *>(Body), n);
        for (int e = 0; e < 8; e++) {
            for (size_t Pos = 0; Pos < Text.size();) {
                int L = 0;
                const int c = DecodeChar(e, Text.c_str() + Pos, L);
                Check(L >= 1 && Pos + (size_t)L <= Text.size() + 1 && c >= 0 && c <= 0x10FFFF);
                Pos += (size_t)L;
            }
        }
        EnableUnicode = Data[1] & 7;
        int Width = Data[2] * 4;
        const int Height = DrawMultilineText(0, 0, Text.c_str(), 12, 0xFF000000u, Width, 10000, Data[1] >> 6, false);
        Check(Height >= 0 && Width >= 0);
        char Out[64];
        LimitString(Text.c_str(), Out, sizeof Out, Data[2]);
        LimitStringBack(Text.c_str(), Out, sizeof Out, Data[2]);
        Check(std::strlen(Out) < sizeof Out);
        EnableUnicode = 0;
        break;
    }
    }
    return 0;
}
