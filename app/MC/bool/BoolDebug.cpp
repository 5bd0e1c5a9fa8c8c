/*
 * Answers where a diagnostic dump may be written, or an empty path that tells the caller to write
 * nothing.
 */
#include "app/MC/bool/BoolDebug.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

bool bmDumpsWanted() {
    const char *v = std::getenv("PELM_MESHBOOL_DUMPS");
    return v != nullptr && *v != 0 && std::strcmp(v, "0") != 0;
}

comms::cStr bmDumpPath(const char *Name) {
    if (!bmDumpsWanted() || Name == nullptr) {
        return comms::cStr();
    }
    comms::cStr Folder;
    const char *Cache = std::getenv("XDG_CACHE_HOME");
    const char *Home = std::getenv("HOME");
    // Only absolute values are taken, so the path does not depend on the working directory.
    if (Cache != nullptr && Cache[0] == '/') {
        Folder = Cache;
    } else if (Home != nullptr && Home[0] == '/') {
        Folder = Home;
        Folder.Append("/.cache");
    } else {
        return comms::cStr();
    }
    // mkdir makes one level at a time, so the cache folder itself (the empty part) comes first; a
    // level that exists already is accepted.
    for (const char *Part : {"", "/Pelmora", "/Pelmora/MeshBoolean"}) {
        comms::cStr Dir = Folder;
        Dir.Append(Part);
        if (::mkdir(Dir.ToCharPtr(), 0700) != 0 && errno != EEXIST) {
            return comms::cStr();
        }
    }
    Folder.Append("/Pelmora/MeshBoolean/");
    Folder.Append(Name);
    return Folder;
}
