/*
 * Asks the platform for folder paths and library versions. The path functions retry with a doubled
 * buffer until the text fits with room to spare, since a result that just fills the buffer may be
 * incomplete. The lookup by id hands its item id list on to the lookup by list, which owns it from
 * then on.
 */
#include "ShellFolderHelpers.h"

#include "CheckSite.h"
#include "MemoryChunks.h"

#include <cstring>

namespace
{
constexpr char UNIT_FILE[] = "ImageEngine/Enhancements/SharedServices/Win/ShellFolderHelpers.cpp";
}

const char* GetPathByFolderID(int folder_id)
{
    platform::ItemIdList* pidl = nullptr;
    if (!PASSES_CHECK(CheckHResult, platform::GetSpecialFolderLocation(folder_id, &pidl),
                      "::SHGetSpecialFolderLocation( owner_window_handle, folder_id, &pidl )", UNIT_FILE, 0))
        return nullptr;
    return GetPathByPIDL(pidl);
}

const char* GetPathByPIDL(platform::ItemIdList* pidl)
{
    static MemoryChunk<MemoryPolicyMalloc, char> path_holder;
    // Takes the list before the first return, so each exit frees it, while pidl stays usable
    // throughout the loop.
    MemoryChunk<MemoryPolicyIMalloc, unsigned char> pidl_owner;
    pidl_owner.AttachRaw(pidl);

    for (unsigned int holder_size = 2048;; holder_size *= 2)
    {
        if (!PASSES_CHECK(CheckBool, path_holder.Create(holder_size), "path_holder.Create( holder_size )", UNIT_FILE,
                          0))
            return nullptr;
        if (!PASSES_CHECK(CheckBool, platform::GetPathFromItemIdList(pidl, path_holder.Get(), holder_size),
                          "::SHGetPathFromIDListA(pidl, path_holder)", UNIT_FILE, 0))
            return nullptr;
        // Ends the text inside the buffer, so that strlen below cannot run past it.
        path_holder.Get()[holder_size - 1] = '\0';
        // A path that fills the buffer may have been cut: try a larger one.
        if (std::strlen(path_holder.Get()) + 2 < holder_size)
            return path_holder.Get();
        // Doubling from 2048 reaches the limit of 1 << 28 exactly and stops there, long before
        // holder_size could overflow.
        if (!PASSES_CHECK(CheckBool, holder_size < PRACTICAL_SIZE_LIMIT, "holder_size < PRACTICAL_SIZE_LIMIT",
                          UNIT_FILE, 0))
            return nullptr;
    }
}

const char* PathToTemporaryRootFolder()
{
    static MemoryChunk<MemoryPolicyMalloc, char> path_holder;
    for (unsigned int holder_size = 512;; holder_size *= 2)
    {
        if (!PASSES_CHECK(CheckBool, path_holder.Create(holder_size), "path_holder.Create( holder_size )", UNIT_FILE,
                          0))
            return nullptr;
        const unsigned long tchar_required = platform::GetTemporaryFolderPath(holder_size, path_holder.Get());
        if (!PASSES_CHECK(CheckLastError, tchar_required != 0, "( tchar_required !=0 )", UNIT_FILE, 0))
            return nullptr;
        // A result of 510 is accepted with the first 512 bytes; 511 or more leads to another call
        // with 1024.
        if (tchar_required + 1 < holder_size)
            return path_holder.Get();
    }
}

unsigned int GetDllVersion(const char* file_name)
{
    unsigned int major = 0;
    unsigned int minor = 0;
    if (!platform::GetLibraryVersion(file_name, &major, &minor))
        return 0;
    // Version 6.10 becomes 0x0006000A, so packed versions compare in order as plain numbers.
    return ((major & 0xFFFFu) << 16) | (minor & 0xFFFFu);
}
