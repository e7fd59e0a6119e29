// A tile row's measurement that an engine has shared is read by other
// engines on their own threads: the engine's next measurement must go
// elsewhere, while an engine alone keeps measuring into the same room.
#include "SharedTileSlot.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using Slot = adaptive::SharedTileSlot<std::vector<int>>;

void Measure(Slot& slot, int value)
{
    slot.Room().assign(4, value);
    slot.Hold();
}
}

TEST(SharedTileSlot, AMeasurementOnceSharedIsNeverWrittenAgain)
{
    Slot slot;
    Measure(slot, 1);
    const Slot::Shared shared = slot.Share();
    Measure(slot, 2);
    EXPECT_EQ(*shared, std::vector<int>(4, 1));
    EXPECT_EQ(*slot.Held(), std::vector<int>(4, 2));

    // Another engine's measurement taken in stays as it was, too.
    Slot taker;
    Measure(taker, 3);
    taker.Take(shared);
    Measure(taker, 4);
    EXPECT_EQ(*shared, std::vector<int>(4, 1));
    EXPECT_EQ(*taker.Held(), std::vector<int>(4, 4));
}

TEST(SharedTileSlot, AnEngineAloneMeasuresIntoTheSameRoom)
{
    Slot slot;
    Measure(slot, 1);
    const std::vector<int>* room = slot.Held();
    slot.Forget();
    EXPECT_EQ(slot.Held(), nullptr);
    Measure(slot, 2);
    EXPECT_EQ(slot.Held(), room);
    // The room is counted once, whether held or not.
    const auto bytes = [](const std::vector<int>& values) { return values.capacity() * sizeof(int); };
    const std::size_t held = slot.Bytes(bytes);
    slot.Forget();
    EXPECT_EQ(slot.Bytes(bytes), held);
}
