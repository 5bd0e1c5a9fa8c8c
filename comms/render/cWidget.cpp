/*
 * Gives widgets neutral defaults, which draw nothing and consume at most mouse moves and
 * characters while captured, and passes the capture helpers on to whatever functions cWidget_Host
 * holds.
 */
#include "comms/render/cWidget.h"
#include "comms/core/cHookRegistry.h"

namespace comms {

namespace {
bool NeverCaptured(const cWidget *) { return false; }
bool NoneCaptured() { return false; }
void CaptureNothing(const cWidget *) {}
void ReleaseNothing() {}
} // namespace

#define PELM_WIDGET_HOST_ENTRIES(X, T)         \
    X(T, IsCaptured, NeverCaptured, Hook)      \
    X(T, IsAnyCaptured, NoneCaptured, Hook)    \
    X(T, SetCapture, CaptureNothing, Hook)     \
    X(T, ReleaseCapture, ReleaseNothing, Hook)
PELM_HOOK_TABLE(cWidget_Host, PELM_WIDGET_HOST_ENTRIES)

bool cWidget::OnButtonDown(int) { return false; }
bool cWidget::OnButtonUp(int) { return false; }
bool cWidget::OnMouseMove() { return IsCaptured(); }
bool cWidget::OnChar(int, bool) { return IsCaptured(); }
void cWidget::OnRender() {}
bool cWidget::IsDead() { return false; }
bool cWidget::IsHot(bool) { return false; }
bool cWidget::OnSetCursor(cInput::Cursor::Enum *) { return false; }
bool cWidget::OnSetToolTip(cStr *, const cTheme **) { return false; }
void cWidget::OnBringToFront() {}

bool cWidget::IsCaptured() const { return cWidget_Host::IsCaptured(this); }
void cWidget::SetCapture() const { cWidget_Host::SetCapture(this); }
void cWidget::ReleaseCapture() const {
    // The host's release takes no widget and so cannot tell who asks; without this test one widget
    // could drop another's capture.
    if (IsCaptured()) {
        cWidget_Host::ReleaseCapture();
    }
}

} // namespace comms
