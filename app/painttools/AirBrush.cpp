/*
 * Sets the pen's mode flags in the constructor of one global tool, which InstallAirbrushTool then
 * registers.
 */
#include "app/painttools/AirBrush.h"

AirbrushTool m_Airbrush;

AirbrushTool::AirbrushTool() {
    Additive = true;
    OnlyWhenMoved = true;
    ThirdFlag = true;
}

IconInfo AirbrushTool::GetIconInfo() {
    IconInfo Info;
    Info.Index = 11;
    return Info;
}

void InstallAirbrushTool() { BasicTool::InstallTool(&m_Airbrush, "Airbrush"); }
