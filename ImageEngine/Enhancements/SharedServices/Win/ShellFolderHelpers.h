// The shell's folders as paths. Each function keeps its result in a static
// buffer of its own: the path stays valid until the next call of the same
// function, so a caller that keeps it copies it first. Null after a reported
// failure.
#ifndef SHARED_SERVICES_SHELL_FOLDER_HELPERS_H
#define SHARED_SERVICES_SHELL_FOLDER_HELPERS_H

#include "ShellFolders.h"

// The largest path buffer GetPathByPIDL grows to.
constexpr unsigned int PRACTICAL_SIZE_LIMIT = 1u << 28;

// The path of a special folder given its id (platform::LOCAL_APPDATA_FOLDER).
const char* GetPathByFolderID(int folder_id);

// The file-system path of an item id list; takes ownership of pidl and frees
// it before returning, whichever way.
const char* GetPathByPIDL(platform::ItemIdList* pidl);

// The temporary-files folder, ending in the path separator.
const char* PathToTemporaryRootFolder();

// (major << 16) | minor of a library that reports its version; 0 when it
// cannot be loaded or reports none.
unsigned int GetDllVersion(const char* file_name);

#endif
