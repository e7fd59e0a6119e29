// The shell's folders: special folders as item id lists, their paths, the
// temporary-files folder, the shell's task allocator and library versions.
#ifndef PLATFORM_SHELL_FOLDERS_H
#define PLATFORM_SHELL_FOLDERS_H

namespace platform
{
// The user's local application data folder.
constexpr int LOCAL_APPDATA_FOLDER = 0x1C;

// An item id list as the shell hands it out: owned by the caller, freed with
// the shell's task allocator.
struct ItemIdList;

// The shell's task allocator: every successful GetShellAllocator holds one
// reference, dropped by ReleaseShellAllocator.
struct ShellAllocator;

// 0 on success; otherwise a system error code and the allocator is null.
int GetShellAllocator(ShellAllocator** allocator);
void ReleaseShellAllocator(ShellAllocator* allocator);
void FreeWithShellAllocator(ShellAllocator* allocator, void* block);

// 0 and the folder's item id list on success; otherwise a system error code
// and a null list.
int GetSpecialFolderLocation(int folder_id, ItemIdList** list);

// Writes the folder's path into buffer, truncated to capacity; false when the
// list names no file-system folder.
bool GetPathFromItemIdList(const ItemIdList* list, char* buffer, unsigned long capacity);

// Writes the temporary-files folder, ending in the path separator, and returns
// its length; when capacity is too small, writes nothing and returns the
// capacity needed including the terminating NUL; 0 on failure.
unsigned long GetTemporaryFolderPath(unsigned long capacity, char* buffer);

// The version a library reports about itself; false when it cannot be loaded
// or reports none.
bool GetLibraryVersion(const char* file_name, unsigned int* major, unsigned int* minor);

// Test seam: the shell library reports this version in place of its own,
// until RestoreShellVersion.
void SubstituteShellVersion(unsigned int major, unsigned int minor);
void RestoreShellVersion();

// The separator between the components of a path.
extern const char PATH_SEPARATOR[];
}

#endif
