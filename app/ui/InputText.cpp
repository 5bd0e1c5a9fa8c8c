#include "app/ui/InputText.h"

#include "app/ui/BasicWidgets.h"
#include "comms/core/cIO.h"
#include "comms/core/cStr.h"

#include <cstring>
#include <string>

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

// Edits Text in the engine's box; the accepted text, cut to Room bytes, with decimal commas
// turned into points.
bool Edit(int x, int y, const char *Text, std::size_t Room, std::string &Out) {
    comms::cStr Edit(Text);
    // The engine's box counts y up from the viewer's bottom edge.
    const int EngineY = int(Upward(Rct{0, float(y), 0, 0}).y);
    if (!comms::cIO::InputString(x, EngineY, &Edit)) {
        return false;
    }
    Out.assign(Edit.ToCharPtr(), Fitting(Edit.ToCharPtr(), std::size_t(Edit.Length()), Room));
    if (Numeric(Out.c_str())) {
        for (char &c : Out) {
            c = c == ',' ? '.' : c;
        }
    }
    return true;
}

} // namespace

bool InputText(int x, int y, char *Text, std::size_t Size) {
    std::string Out;
    if (Text == nullptr || Size == 0 || !Edit(x, y, Text, Size - 1, Out)) {
        return false;
    }
    std::memcpy(Text, Out.data(), Out.size());
    Text[Out.size()] = 0;
    return true;
}

bool InputText(int x, int y, DString &Text, int MaxLength) {
    std::string Out;
    const std::size_t Room = MaxLength > 0 ? std::size_t(MaxLength) : std::string::npos;
    if (!Edit(x, y, Text.cpchar(), Room, Out)) {
        return false;
    }
    Text.Assign(Out.c_str());
    return true;
}

bool InputText(int x, int y, char *Text) { return InputText(x, y, Text, 512); }
