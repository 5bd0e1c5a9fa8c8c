// The mesh codec registry's answer to the folder tree (FolderRootHooks::IsMeshFile), which
// lives below the codecs. Main thread only, as the tree.
#pragma once

// Registers the codecs when needed; then whether a codec that can read files has an
// extension name that Path ends with, ignoring letter case (registry order, first match).
// False for null.
bool FolderRoot_IsMeshFile(const char *Path);
