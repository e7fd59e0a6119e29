// Where a handler of an abrupt exit finds the temporary files of the saves in
// progress. Several saves may run at once, each in a slot of its own.
#ifndef HOST_IMAGE_FILES_PENDING_OUTPUT_SLOTS_H
#define HOST_IMAGE_FILES_PENDING_OUTPUT_SLOTS_H

#include <string>

namespace imagefiles
{
// The slot now naming path, or -1 when none is free or path is too long: such
// a save still works; only an abrupt exit leaves its file.
int ClaimPendingSlot(const std::string& path);
// Accepts -1.
void ReleasePendingSlot(int slot);
// Async-signal-safe: calls remove with the path of every claimed slot.
void ForEachPendingPath(void (*remove)(const char* path));
}

#endif
