// Feeds arbitrary text to the string's parsers and editors, as file contents reach them:
// nothing may crash, read outside the text or produce a NaN, and edits keep the invariants.
#include "comms/core/cColor.h"
#include "comms/core/cStr.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void Check(bool Ok) {
    if (!Ok) {
        std::abort();
    }
}

void CheckInvariants(const comms::cStr &s) {
    // Capacity counts the terminating zero, so a string of length 31 needs a capacity of at least
    // 32.
    Check(s.Length() >= 0 && s.Length() + 1 <= s.Capacity());
    Check(s.Capacity() == comms::cStr::InlineCapacity || s.Capacity() % 32 == 0);
    Check(s.ToCharPtr()[s.Length()] == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
    if (Size > 4096) {
        return 0;
    }
    // First byte picks the delimiter set; the rest is the text.
    const std::string Bytes(reinterpret_cast<const char *>(Data), Size);
    // The parsers take a plain char pointer, so a zero byte inside the input ends the text they
    // see.
    const std::string Text = Size > 0 ? Bytes.substr(1) : std::string();
    const char *t = Text.c_str();
    // A zero first byte would end the set before the space, so a comma stands in for it.
    const char Delimiters[3] = {Size > 0 && Data[0] != 0 ? static_cast<char>(Data[0]) : ',', ' ', 0};

    int i = 0;
    comms::cStr::ToInt(t, &i);
    float f = 0.0f;
    comms::cStr::ToFloat(t, &f);
    Check(!std::isnan(f));

    comms::cList<float> Floats;
    comms::cStr::ToFloatArray(t, &Floats);
    for (float v : Floats) {
        Check(!std::isnan(v));
    }
    comms::cList<int> Ints;
    comms::cStr::ToIntArray(t, &Ints);

    comms::cList<comms::cStr> Pieces;
    comms::cStr::Split(t, &Pieces, Delimiters);
    for (const comms::cStr &p : Pieces) {
        Check(p.Length() > 0);
        CheckInvariants(p);
    }
    const comms::cStr Joined = comms::cStr::Join(Delimiters, Pieces, 0, Pieces.Count());
    // The delimiter string has two characters, hence the allowance of two per piece.
    Check(Joined.Length() <= static_cast<int>(std::strlen(t)) + 2 * Pieces.Count());

    Check(comms::cStr::LengthWithoutColors(t) <= static_cast<int>(std::strlen(t)));
    comms::cColor Color;
    comms::cStr::IsColor(t, &Color);
    const comms::cStr Code = comms::cColor::FromString(t).ToString();
    Check(Code.Length() == 9);

    comms::cStr s(t);
    CheckInvariants(s);
    if (!Pieces.IsEmpty()) {
        // The split check above proved the searched piece non-empty. The replacement is joined
        // from the same pieces, so it can contain the text being searched for.
        s.Replace(Pieces[0].ToCharPtr(), Joined.ToCharPtr());
        CheckInvariants(s);
        s.Replace(Pieces[0].ToCharPtr(), "", 1, s.Length() / 2, true);
        CheckInvariants(s);
    }
    // The string is its own source here, so growing or shifting the buffer must not spoil the text
    // still to be copied.
    s.Insert(s.Length() / 2, s, 0, s.Length());
    s.Trim(Delimiters);
    s.EnsurePrintable();
    CheckInvariants(s);
    // The masks keep both arguments within 0 to 63 even for a negative number: 1000 gives 40 and
    // 3. The first may lie past the end of a short string.
    s.Remove(i & 63, i >> 8 & 63);
    CheckInvariants(s);
    return 0;
}
