/*
 * Answers the shell's folder questions from environment variables and the C heap. A folder travels
 * as an ItemIdList*: GetSpecialFolderLocation allocates the path, GetPathFromItemIdList copies it
 * out, and the caller hands the block to FreeWithShellAllocator. Failures of the first come back
 * as errno codes in the return value. The allocator's count and the substituted version are state
 * of the whole process.
 */
#include "ShellFolders.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace platform
{
// External linkage comes from the extern declaration in the header; without that include, a const
// array would be private to this source file.
const char PATH_SEPARATOR[] = "/";

// There is no shell: the allocator is the process heap with a reference count
// of its own, and an item id list is a heap block holding the folder's path
// (the type stays incomplete; only its address is handed around).
struct ShellAllocator
{
    unsigned long references;
};

namespace
{
ShellAllocator task_allocator{0};

struct ShellVersion
{
    bool substituted;
    unsigned int major;
    unsigned int minor;
};

ShellVersion shell_version{false, 0, 0};

// A variable set to nothing counts as unset, so callers fall back to their default and may read
// the first and last character of a non-null result.
const char* NonEmptyVariable(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : nullptr;
}

ItemIdList* ListHolding(const char* first, const char* second)
{
    const std::size_t first_length = std::strlen(first);
    const std::size_t second_length = std::strlen(second);
    char* block = static_cast<char*>(std::malloc(first_length + second_length + 1));
    if (block == nullptr)
        return nullptr;
    std::memcpy(block, first, first_length);
    // The extra byte copies the terminating NUL, on which GetPathFromItemIdList relies to find the
    // path's length.
    std::memcpy(block + first_length, second, second_length + 1);
    return reinterpret_cast<ItemIdList*>(block);
}
}

int GetShellAllocator(ShellAllocator** allocator)
{
    if (allocator == nullptr)
        return EINVAL;
    ++task_allocator.references;
    *allocator = &task_allocator;
    return 0;
}

// Only the count changes, since the allocator is a static object. It stops at 0, so a surplus
// release does not wrap it around.
void ReleaseShellAllocator(ShellAllocator* allocator)
{
    if (allocator != nullptr && allocator->references > 0)
        --allocator->references;
}

// The block must come from malloc, as ListHolding's does. The count is not consulted, but with a
// null allocator the block stays allocated.
void FreeWithShellAllocator(ShellAllocator* allocator, void* block)
{
    if (allocator != nullptr)
        std::free(block);
}

// The local application data folder follows the XDG base directories.
int GetSpecialFolderLocation(int folder_id, ItemIdList** list)
{
    if (list == nullptr)
        return EINVAL;
    *list = nullptr;
    if (folder_id != LOCAL_APPDATA_FOLDER)
        return EINVAL;
    const char* data_home = NonEmptyVariable("XDG_DATA_HOME");
    // XDG accepts absolute paths only, so a relative value is passed over for HOME: /home/user
    // gives /home/user/.local/share.
    if (data_home != nullptr && data_home[0] == '/')
        *list = ListHolding(data_home, "");
    else if (const char* home = NonEmptyVariable("HOME"))
        *list = ListHolding(home, "/.local/share");
    else
        return ENOENT;
    return *list != nullptr ? 0 : ENOMEM;
}

bool GetPathFromItemIdList(const ItemIdList* list, char* buffer, unsigned long capacity)
{
    if (list == nullptr || buffer == nullptr || capacity == 0)
        return false;
    const char* path = reinterpret_cast<const char*>(list);
    // One byte is kept for the NUL: with a capacity of 5, "/home/user" becomes "/hom", and the
    // result is still true.
    const std::size_t length = std::min<std::size_t>(std::strlen(path), capacity - 1);
    std::memcpy(buffer, path, length);
    buffer[length] = '\0';
    return true;
}

unsigned long GetTemporaryFolderPath(unsigned long capacity, char* buffer)
{
    const char* folder = NonEmptyVariable("TMPDIR");
    if (folder == nullptr)
        folder = "/tmp";
    const std::size_t length = std::strlen(folder);
    const bool has_separator = folder[length - 1] == '/';
    // For "/tmp" this is 5. A capacity of 6 is enough and returns 5, while a capacity of 5 writes
    // nothing and returns 6, so a result below the capacity means success.
    const std::size_t path_length = length + (has_separator ? 0 : 1);
    if (buffer == nullptr || capacity < path_length + 1)
        return static_cast<unsigned long>(path_length + 1);
    std::memcpy(buffer, folder, length);
    if (!has_separator)
        buffer[length] = '/';
    buffer[path_length] = '\0';
    return static_cast<unsigned long>(path_length);
}

// The shell reports version 5.0, so the data root is the local application
// data folder; no other library reports a version.
bool GetLibraryVersion(const char* file_name, unsigned int* major, unsigned int* minor)
{
    if (file_name == nullptr || major == nullptr || minor == nullptr || ::strcasecmp(file_name, "Shell32.dll") != 0)
        return false;
    *major = shell_version.substituted ? shell_version.major : 5;
    *minor = shell_version.substituted ? shell_version.minor : 0;
    return true;
}

void SubstituteShellVersion(unsigned int major, unsigned int minor)
{
    shell_version = ShellVersion{true, major, minor};
}

void RestoreShellVersion()
{
    shell_version = ShellVersion{false, 0, 0};
}
}
