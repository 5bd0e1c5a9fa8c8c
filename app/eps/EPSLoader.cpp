/*
 * Turns the text of an EPS file into polylines by scanning whitespace-separated words, then copies
 * them out as selection points. Execute loads the file and checks its first bytes, and
 * ExecuteBuffer lets ReadHeader find the start of the drawing before ReadDrawing walks the words
 * from there. That order matters, because the header also decides which operator names ReadDrawing
 * compares with. Finished polylines collect in Paths, which AppendEpsContours flattens into one
 * point array.
 */
#include "app/eps/EPSLoader.h"

#include "app/core/ToFloat.h"
#include "comms/core/cCoreHooks.h"
#include "comms/core/cFile.h"
#include "comms/core/cIO.h"

#include <cmath>
#include <cstring>

// ReadDrawing picks operators by index: 0 move, 1 line, 2 curve, 3 close. Both tables must keep
// that order.
const char *const EPSLoader::opNoAdobe[] = {"m", "l", "c", "h"};
const char *const EPSLoader::opAdobe[] = {"mo", "li", "cv", "cp"};
const char *const EPSLoader::brBegin[] = {"%%EndPageSetup", "%%EndSetup"};
const char *const EPSLoader::brEnd[] = {"%%PageTrailer", "%%Trailer"};

namespace {

// A zero byte separates words too, so binary padding cannot become part of one.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\0'; }

// The next word at or after Pos within [0, End); false at the end.
bool NextWord(const char *Data, size_t End, size_t &Pos, std::string &Word) {
    while (Pos < End && IsSpace(Data[Pos])) {
        Pos++;
    }
    if (Pos >= End) {
        return false;
    }
    const size_t b = Pos;
    while (Pos < End && !IsSpace(Data[Pos])) {
        Pos++;
    }
    Word.assign(Data + b, Pos - b);
    return true;
}

double Number(const std::string &Word) { return double(ToFloat(Word.c_str())); }

// The operators' operands: the last words read, oldest first.
class WordHistory {
public:
    void Add(const std::string &w) {
        // Words is a ring and Next the slot to overwrite. With Next = 2, the third word back is in
        // slot (2 - 3 + 6) % 6 = 5. Size is 6 because a curve takes six operands.
        Words[Next] = w;
        Next = (Next + 1) % Size;
        Count = Count < Size ? Count + 1 : Size;
    }
    // The K-th word back (1 is the last one) as a number; 0 when there are not that many.
    double Back(int K) const { return K > Count ? 0 : Number(Words[(Next - K + Size) % Size]); }

private:
    static constexpr int Size = 6;
    std::string Words[Size];
    int Next = 0, Count = 0;
};

} // namespace

EPSLoader::EPSLoader() {
    Operators.assign(opNoAdobe, opNoAdobe + SIZE_OP_ARRAY);
    BeginMarkers.assign(brBegin, brBegin + SIZE_BEGIN_ARRAY);
    EndMarkers.assign(brEnd, brEnd + SIZE_END_ARRAY);
}

bool EPSLoader::InList(const std::vector<std::string> &List, const std::string &Word) {
    for (const std::string &s : List) {
        if (s == Word) {
            return true;
        }
    }
    return false;
}

Path EPSLoader::curveInterpolate(const sPoint &P0, const sPoint &P1, const sPoint &P2, const sPoint &P3, int N) {
    Path p;
    for (int k = 0; k < N; k++) {
        // The four weights sum to 1: t = 0.25 gives 0.421875, 0.421875, 0.140625 and 0.015625. The
        // loop stops short of t = 1 and P3 is appended itself, so the end carries no rounding.
        const float t = 1.0f / float(N) * float(k), u = 1 - t;
        const float b0 = u * u * u, b1 = 3 * u * u * t, b2 = 3 * u * t * t, b3 = t * t * t;
        p.Points.push_back({double(float(b0 * P0.x + b1 * P1.x + b2 * P2.x + b3 * P3.x)),
                            double(float(b0 * P0.y + b1 * P1.y + b2 * P2.y + b3 * P3.y))});
    }
    p.Points.push_back(P3);
    return p;
}

// "%%EndPageSetup" settles the start at once, while "%%EndSetup" is only remembered, since a page
// setup may still follow. A trailer met first returns the remembered offset, or 0 if there was
// none. Running out of data returns Size, which leaves ReadDrawing nothing to read.
size_t EPSLoader::ReadHeader(const char *Data, size_t Size) {
    size_t Remembered = 0;
    size_t LineBegin = 0;
    while (LineBegin < Size) {
        // Lines of any length: a marker is never cut in two.
        size_t LineEnd = LineBegin;
        while (LineEnd < Size && Data[LineEnd] != '\n' && Data[LineEnd] != '\r') {
            LineEnd++;
        }
        // In a CR LF pair the CR ends the line and the LF then counts as an empty line, which
        // holds no word and is passed over.
        const size_t Next = LineEnd < Size ? LineEnd + 1 : Size;
        size_t Pos = LineBegin;
        std::string First;
        if (NextWord(Data, LineEnd, Pos, First)) {
            std::string w;
            if (First == "%%Creator:") {
                if (NextWord(Data, LineEnd, Pos, w) && w == "Adobe") {
                    // Replaces the operator names for the whole drawing, so a creator comment
                    // counts only if it comes before the drawing's start.
                    Operators.assign(opAdobe, opAdobe + SIZE_OP_ARRAY);
                    AdobeMode = true;
                }
            } else if (First == "%%BoundingBox:") {
                for (double &b : BoundingBox) {
                    b = NextWord(Data, LineEnd, Pos, w) ? Number(w) : 0;
                }
            } else if (First == "%%EndSetup") {
                Remembered = Next;
            } else if (First == "%%EndPageSetup") {
                return Next;
            } else if (InList(EndMarkers, First)) {
                return Remembered;
            }
        }
        LineBegin = Next;
    }
    return Size;
}

void EPSLoader::FinishPath(const Path &P) {
    for (const sPoint &q : P.Points) {
        if (!std::isfinite(q.x) || !std::isfinite(q.y)) {
            comms::CoreWarning("EPS: a path with a point that is not finite is skipped");
            return;
        }
    }
    Paths.push_back(P);
}

bool EPSLoader::ReadDrawing(const char *Data, size_t Begin, size_t Size) {
    const std::string &Move = Operators[0], &Line = Operators[1], &Curve = Operators[2], &Close = Operators[3];
    Path Current;
    sPoint At = {0, 0}, Start = {0, 0};
    std::string Previous, W;
    WordHistory History;
    size_t Pos = Begin;
    // Starts a new path at the current point, the old one ending there.
    auto Split = [&] {
        // Both pieces hold the point At, so the outlines still meet there. Only the points are
        // cleared here; the caller sets the new piece's kind next.
        Current.Points.push_back(At);
        FinishPath(Current);
        Current.Points.clear();
        Current.Points.push_back(At);
    };
    bool Ended = false;
    while (NextWord(Data, Size, Pos, W)) {
        // Stopping at the first trailer means that later pages are not read.
        if (InList(EndMarkers, W)) {
            Ended = true;
            break;
        }
        // The file's last comment, for writers that give no trailer.
        Ended = Ended || W == "%%EOF";
        bool Operator = true;
        if (W == "clp" && AdobeMode) {
            // Drops the points gathered so far, which the next move would otherwise store as an
            // outline.
            Current.Points.clear();
        } else if (W == Move) {
            if (Current.Points.size() >= 2) {
                FinishPath(Current);
            }
            Current = Path();
            At = {History.Back(2), History.Back(1)};
            Current.Points.push_back(At);
            Start = At;
        } else if (W == Line) {
            if (Current.IsCurve()) {
                Split();
            }
            Current.SetLine();
            At = {History.Back(2), History.Back(1)};
            Current.Points.push_back(At);
        } else if (W == Curve) {
            // A curve directly after a move keeps the move's point and becomes that path's first
            // segment. After a line it starts a new path, so move, line, curve gives two
            // polylines. Consecutive curves extend one path.
            if (!Current.IsCurve() && Previous != Move) {
                Split();
            }
            Current.SetCurve();
            const sPoint P0 = At;
            const sPoint P1 = {History.Back(6), History.Back(5)};
            const sPoint P2 = {History.Back(4), History.Back(3)};
            At = {History.Back(2), History.Back(1)};
            const Path c = curveInterpolate(P0, P1, P2, At, iInterpolate);
            Current.Points.insert(Current.Points.end(), c.Points.begin(), c.Points.end());
        } else if (W == Close) {
            // A point is added only when the ends differ. It is Start, the last move's point,
            // because after a Split the front may be a point midway through the outline.
            if (!AdobeMode && !Current.Points.empty()) {
                const sPoint &a = Current.Points.back(), &b = Current.Points.front();
                if (a.x != b.x || a.y != b.y) {
                    Current.Points.push_back(Start);
                }
            }
            Current.SetClose();
        } else {
            Operator = false;
        }
        if (Operator) {
            Previous = W;
        }
        // Added only after the operator has run, so that Back(1) is the last operand and not the
        // operator: in "10 20 m", Back(2) is 10 and Back(1) is 20.
        History.Add(W);
    }
    // No move follows the last path to finish it, so it is stored here.
    if (Current.Points.size() >= 2) {
        FinishPath(Current);
    }
    return Ended;
}

bool EPSLoader::ExecuteBuffer(const char *Data, size_t Size, int Samples) {
    iInterpolate = Samples;
    if (Data == nullptr) {
        return false;
    }
    return ReadDrawing(Data, ReadHeader(Data, Size), Size);
}

bool EPSLoader::Execute(const char *PathName, int Samples) {
    iInterpolate = Samples;
    comms::cFile File;
    if (!comms::cIO::LoadFile(PathName, &File, true)) {
        return false;
    }
    // PostScript text begins "%!"; the DOS form with a preview begins with its own magic.
    const char *Bytes = reinterpret_cast<const char *>(File.GetBytes());
    const size_t Size = size_t(File.GetSize());
    // The size test comes first so that the four-byte comparison stays inside the data.
    if (Size < 4 || (std::memcmp(Bytes, "%!", 2) != 0 && std::memcmp(Bytes, "\xC5\xD0\xD3\xC6", 4) != 0)) {
        comms::CoreWarning("EPS: \"%s\" is no EPS file", PathName);
        return false;
    }
    if (!ExecuteBuffer(Bytes, Size, Samples)) {
        comms::CoreWarning("EPS: \"%s\" is cut short: no trailer ends its drawing", PathName);
        // ReadDrawing stores paths as it goes, so a drawing that is cut short may already have
        // left some.
        Paths.clear();
        return false;
    }
    return true;
}

void AppendEpsContours(const EPSLoader &Loader, DynArray<OneSelPoint, 15> &Out) {
    for (const Path &p : Loader.Paths) {
        for (size_t i = 0; i < p.Points.size(); i++) {
            OneSelPoint sp;
            sp.x = float(p.Points[i].x);
            sp.y = float(p.Points[i].y);
            sp.Sharp = 1;
            // Marks where one contour ends in the flat array: a path of three points gives false,
            // false, true.
            sp.LastPoint = i + 1 == p.Points.size();
            Out.Add(sp);
        }
    }
}

bool ParseEps(const char *PathName, DynArray<OneSelPoint, 15> &Out, const Rct &Target) {
    EPSLoader Loader;
    if (!Loader.Execute(PathName, 20)) {
        return false;
    }
    AppendEpsContours(Loader, Out);
    FitSelPoints(Out, Target);
    return true;
}
