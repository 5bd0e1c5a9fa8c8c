// The pen's mirror symmetry, which the voxel operations read from GeneralPen: set for a test and
// put back as it was when the scope ends.
#pragma once

#include "app/tools/GeneralPen.h"
#include "comms/core/cVec3.h"

struct PenSymmetry {
    // Keeps the current symmetry, then sets Mask with Type and Centre (no mirror by default).
    explicit PenSymmetry(int Mask = 0, int Type = 0, const comms::cVec3 &Centre = comms::cVec3(0, 0, 0)) {
        GeneralPen::SymmetryMask = Mask;
        GeneralPen::SymmetryType = Type;
        GeneralPen::SymmCenter = Centre;
    }
    PenSymmetry(const PenSymmetry &) = delete;
    PenSymmetry &operator=(const PenSymmetry &) = delete;
    ~PenSymmetry() {
        GeneralPen::SymmetryMask = KeptMask;
        GeneralPen::SymmetryType = KeptType;
        GeneralPen::SymmCenter = KeptCentre;
    }

private:
    int KeptMask = GeneralPen::SymmetryMask, KeptType = GeneralPen::SymmetryType;
    comms::cVec3 KeptCentre = GeneralPen::SymmCenter;
};
