/*
 * Presents one frame from inside a computation by closing the open render frame, letting the modal
 * loop run until onetime answers true, and opening a new one.
 */
#include "app/render/SkipFrame.h"

#include "comms/main/cMacMain.h"
#include "comms/render/cRender.h"

int nccl = 0;
bool IgnoreRender = false;

bool onetime() {
    if (nccl <= 0) {
        return true;
    }
    nccl--;
    return false;
}

void SkipFrame() {
    comms::cRender::EndFrame();
    nccl = 1;
    ProcessRenderCycle(onetime);
    comms::cRender::BeginFrame();
}
