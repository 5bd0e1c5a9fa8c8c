// Diagnostic dumps of the mesh booleans: written only when the environment variable
// PELM_MESHBOOL_DUMPS is set to something other than "0", into the per-user cache folder
// ($XDG_CACHE_HOME, else $HOME/.cache, then "Pelmora/MeshBoolean").
#pragma once

#include "comms/core/cStr.h"

// Whether dumps are wanted.
bool bmDumpsWanted();
// The path of the dump Name, its folders made; "" when dumps are not wanted or no cache
// folder can be made.
comms::cStr bmDumpPath(const char *Name);
