#include "comms/widgets/cTheme_Fragile.h"

namespace comms {

void cTheme_Fragile::Draw(const DrawArgs &) const {}

} // namespace comms
