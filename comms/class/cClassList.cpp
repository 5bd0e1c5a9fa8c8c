/*
 * Defines the process-wide switches for resetting lists and pointers in place, both off at start.
 */
#include "comms/class/cClassList.h"

namespace comms {

unsigned char cClassList_CtorNoClear = 0;
unsigned char cClassPtr_CtorNoClear = 0;

} // namespace comms
