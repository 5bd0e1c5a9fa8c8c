// The airbrush: the standard pen with the additive modificator, working only in frames in
// which the cursor moved, so repeated passes build up depth and colour.
#pragma once

#include "app/painttools/StdPen.h"

class AirbrushTool : public StdPenTool {
public:
    AirbrushTool();
    ~AirbrushTool() override = default;

    float GetPriory() override { return 1.0f; }
    bool IsActive() override { return AirActive; }
    void Activate() override { AirActive = true; }
    void DeActivate() override { AirActive = false; }
    const char *GetHint() override { return "PENOP_ADD"; }
    const char *GetMessage() override { return "PENOP_ADD"; }
    const char *GetWorkHint() override { return ""; }
    IconInfo GetIconInfo() override;
    // The camera shortcuts are written once, by the standard pen.
    int GetSaveMagic() override { return 0; }

    bool AirActive = false;
};

extern AirbrushTool m_Airbrush;

// Installs m_Airbrush as "Airbrush"; its kernels are the standard pen's.
void InstallAirbrushTool();
