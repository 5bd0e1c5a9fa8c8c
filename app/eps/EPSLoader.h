// Selection outlines from Encapsulated PostScript files. No PostScript interpreter: the
// document-structuring comments say where the page's drawing starts, and from there the
// words of the file are a token stream in which numbers precede four path operators (move,
// line, curve, close). Transform operators are not applied.
//
// Safe on untrusted files: lines and words of any length, operands that are missing or no
// numbers read as 0, and a path holding a point that is not finite is dropped with a log line.
// An EPSLoader belongs to one thread and one file.
#pragma once

#include "app/svg/svgstuff.h"

#include <cstddef>
#include <string>
#include <vector>

class EPSLoader {
public:
    EPSLoader();

    std::vector<Path> Paths;           // finished polylines in file order
    double BoundingBox[4] = {0, 0, 0, 0}; // the "%%BoundingBox:" numbers; not used
    std::vector<std::string> Operators;   // move, line, curve and close in use
    std::vector<std::string> BeginMarkers;
    std::vector<std::string> EndMarkers;
    bool AdobeMode = false; // the creator comment named "Adobe"

    static const char *const opNoAdobe[];
    static const char *const opAdobe[];
    static const char *const brBegin[];
    static const char *const brEnd[];
    static const int SIZE_OP_ARRAY = 4;
    static const int SIZE_BEGIN_ARRAY = 2;
    static const int SIZE_END_ARRAY = 2;
    // Samples per curve; Execute sets it from its argument.
    int iInterpolate = 5;

    // Reads the file at PathName through the file hub and fills Paths. False, with one log
    // line and no paths, when the file cannot be read, does not begin as PostScript does, or
    // is cut short: its drawing is not ended by a trailer marker or "%%EOF" (so a file without
    // markers fails too).
    bool Execute(const char *PathName, int Samples);
    // The same on Size bytes held in memory, without the checks or the log line: fills Paths
    // with what there is, and answers whether the drawing was ended as above.
    bool ExecuteBuffer(const char *Data, size_t Size, int Samples);

    // True when Word equals one entry of List exactly.
    static bool InList(const std::vector<std::string> &List, const std::string &Word);
    // N + 1 points on the cubic Bezier curve P0 P1 P2 P3, P0 first and P3 last.
    static Path curveInterpolate(const sPoint &P0, const sPoint &P1, const sPoint &P2, const sPoint &P3, int N);

private:
    // Where the drawing starts: the offset after the header, or Size when there is none.
    size_t ReadHeader(const char *Data, size_t Size);
    // True when a trailer marker or "%%EOF" ends the drawing before the data does.
    bool ReadDrawing(const char *Data, size_t Begin, size_t Size);
    void FinishPath(const Path &P);
};

// Reads the EPS file at PathName with 20 samples per curve and appends its outlines to Out,
// each path's last point flagged as a contour end, fitted into Target. False, with one log
// line, when Execute fails (unreadable, no EPS, cut short); Out is then unchanged.
bool ParseEps(const char *PathName, DynArray<OneSelPoint, 15> &Out, const Rct &Target);
// The outlines of an EPSLoader appended to Out (no fit).
void AppendEpsContours(const EPSLoader &Loader, DynArray<OneSelPoint, 15> &Out);
