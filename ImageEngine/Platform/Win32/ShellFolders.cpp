#include "ShellFolders.h"

#include <algorithm>
#include <cstring>
#include <windows.h>
#include <shlobj.h>
#include <shlwapi.h>

namespace platform
{
const char PATH_SEPARATOR[] = "\\";

// The shell's own types stay behind the incomplete ones of the header: a
// ShellAllocator* is the shell's IMalloc*, an ItemIdList* its item id list.
namespace
{
IMalloc* MallocOf(ShellAllocator* allocator)
{
    return reinterpret_cast<IMalloc*>(allocator);
}

struct ShellVersion
{
    bool substituted;
    unsigned int major;
    unsigned int minor;
};

ShellVersion shell_version{false, 0, 0};

DLLGETVERSIONPROC VersionExportOf(HMODULE module)
{
    // The export is looked up by name, so its type is known only here; the
    // detour through the generic function type keeps the conversion explicit.
    return reinterpret_cast<DLLGETVERSIONPROC>(
        reinterpret_cast<void (*)()>(::GetProcAddress(module, "DllGetVersion")));
}
}

int GetShellAllocator(ShellAllocator** allocator)
{
    if (allocator == nullptr)
        return E_INVALIDARG;
    IMalloc* shell_malloc = nullptr;
    const HRESULT result = ::SHGetMalloc(&shell_malloc);
    *allocator = result == S_OK ? reinterpret_cast<ShellAllocator*>(shell_malloc) : nullptr;
    return static_cast<int>(result);
}

void ReleaseShellAllocator(ShellAllocator* allocator)
{
    if (allocator != nullptr)
        MallocOf(allocator)->Release();
}

void FreeWithShellAllocator(ShellAllocator* allocator, void* block)
{
    if (allocator != nullptr)
        MallocOf(allocator)->Free(block);
}

int GetSpecialFolderLocation(int folder_id, ItemIdList** list)
{
    if (list == nullptr)
        return E_INVALIDARG;
    LPITEMIDLIST pidl = nullptr;
    const HRESULT result = ::SHGetSpecialFolderLocation(nullptr, folder_id, &pidl);
    *list = result == S_OK ? reinterpret_cast<ItemIdList*>(pidl) : nullptr;
    return static_cast<int>(result);
}

// The shell writes at most MAX_PATH characters and takes no capacity, so the
// path goes through a buffer of that size first.
bool GetPathFromItemIdList(const ItemIdList* list, char* buffer, unsigned long capacity)
{
    if (list == nullptr || buffer == nullptr || capacity == 0)
        return false;
    char path[MAX_PATH] = "";
    if (!::SHGetPathFromIDListA(reinterpret_cast<PCIDLIST_ABSOLUTE>(list), path))
        return false;
    const std::size_t length = std::min<std::size_t>(std::strlen(path), capacity - 1);
    std::memcpy(buffer, path, length);
    buffer[length] = '\0';
    return true;
}

unsigned long GetTemporaryFolderPath(unsigned long capacity, char* buffer)
{
    return ::GetTempPathA(capacity, buffer);
}

bool GetLibraryVersion(const char* file_name, unsigned int* major, unsigned int* minor)
{
    if (file_name == nullptr || major == nullptr || minor == nullptr)
        return false;
    if (shell_version.substituted && ::lstrcmpiA(file_name, "Shell32.dll") == 0)
    {
        *major = shell_version.major;
        *minor = shell_version.minor;
        return true;
    }
    HMODULE module = ::LoadLibraryA(file_name);
    if (module == nullptr)
        return false;
    bool reported = false;
    if (DLLGETVERSIONPROC get_version = VersionExportOf(module))
    {
        DLLVERSIONINFO info{};
        info.cbSize = sizeof info;
        if (get_version(&info) >= 0)
        {
            *major = info.dwMajorVersion;
            *minor = info.dwMinorVersion;
            reported = true;
        }
    }
    ::FreeLibrary(module);
    return reported;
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
