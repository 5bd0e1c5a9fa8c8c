#include "comms/render/cWidget.h"

namespace comms {

namespace {
bool NeverCaptured(const cWidget *) { return false; }
bool NoneCaptured() { return false; }
void CaptureNothing(const cWidget *) {}
void ReleaseNothing() {}
} // namespace

bool (*cWidget_Host::IsCaptured)(const cWidget *) = NeverCaptured;
bool (*cWidget_Host::IsAnyCaptured)() = NoneCaptured;
void (*cWidget_Host::SetCapture)(const cWidget *) = CaptureNothing;
void (*cWidget_Host::ReleaseCapture)() = ReleaseNothing;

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
    if (IsCaptured()) {
        cWidget_Host::ReleaseCapture();
    }
}

} // namespace comms
