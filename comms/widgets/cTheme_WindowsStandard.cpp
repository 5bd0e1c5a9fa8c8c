#include "comms/widgets/cTheme_WindowsStandard.h"

namespace comms {

void cTheme_WindowsStandard::Draw(const DrawArgs &) const {}

} // namespace comms
