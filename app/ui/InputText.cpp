#include "app/ui/InputText.h"

#include "app/ui/BasicWidgets.h"
#include "comms/core/cIO.h"
#include "comms/core/cStr.h"

#include <cstring>

namespace {

// Bytes of Text that fit Room without cutting a UTF-8 sequence.
std::size_t Fitting(const char *Text, std::size_t Length, std::size_t Room) {
    if (Length <= Room) {
        return Length;
    }
    std::size_t n = Room;
    while (n > 0 && (static_cast<unsigned char>(Text[n]) & 0xC0) == 0x80) {
        n--;
    }
    return n;
}

bool Numeric(const char *Text) {
    return Text[std::strspn(Text, "0123456789,-. ")] == 0;
}

} // namespace

bool InputText(int x, int y, char *Text, std::size_t Size) {
    if (Text == nullptr || Size == 0) {
        return false;
    }
    comms::cStr Edit(Text);
    // The engine's box counts y up from the viewer's bottom edge.
    const int EngineY = int(Upward(Rct{0, float(y), 0, 0}).y);
    if (!comms::cIO::InputString(x, EngineY, &Edit)) {
        return false;
    }
    const std::size_t n = Fitting(Edit.ToCharPtr(), std::size_t(Edit.Length()), Size - 1);
    std::memcpy(Text, Edit.ToCharPtr(), n);
    Text[n] = 0;
    if (Numeric(Text)) {
        for (char *c = Text; *c != 0; c++) {
            *c = *c == ',' ? '.' : *c;
        }
    }
    return true;
}

bool InputText(int x, int y, char *Text) { return InputText(x, y, Text, 512); }
