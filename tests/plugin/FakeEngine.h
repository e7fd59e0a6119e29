// An engine that records every call and advances the destination as the
// engine's contract says, with failures and exceptions on request. One
// script of calls is shared by all instances, so that a command that makes
// its own engine can be watched.
#ifndef TESTS_PLUGIN_FAKE_ENGINE_H
#define TESTS_PLUGIN_FAKE_ENGINE_H

#include "ImageDescreen.h"

#include <algorithm>
#include <new>
#include <vector>

struct ApplyCall
{
    unsigned long width;
    unsigned long rows;
    unsigned int bpp;
    const unsigned char* source;
    FilterStage stage;
    unsigned char* destination;

    bool operator==(const ApplyCall& other) const
    {
        return width == other.width && rows == other.rows && bpp == other.bpp && source == other.source &&
               stage == other.stage && destination == other.destination;
    }
};

struct FakeEngineScript
{
    std::vector<ApplyCall> calls;
    std::vector<std::pair<unsigned int, unsigned int>> creates;
    unsigned long row_bytes = 0;
    // Index of the call that fails or throws; -1 for none.
    int fail_at = -1;
    int throw_at = -1;
    int engines_alive = 0;
};

inline FakeEngineScript fake_engine;

class FakeEngine
{
public:
    FakeEngine() { ++fake_engine.engines_alive; }
    ~FakeEngine() { --fake_engine.engines_alive; }
    FakeEngine(const FakeEngine&) = delete;
    FakeEngine& operator=(const FakeEngine&) = delete;

    void Create(unsigned int dpi, unsigned int alignment) { fake_engine.creates.emplace_back(dpi, alignment); }

    unsigned long Apply(unsigned long width, unsigned long rows, unsigned int bpp, const unsigned char* source,
                        FilterStage stage, unsigned char* destination)
    {
        const int index = static_cast<int>(fake_engine.calls.size());
        fake_engine.calls.push_back({width, rows, bpp, source, stage, destination});
        if (index == fake_engine.throw_at)
            throw std::bad_alloc();
        if (index == fake_engine.fail_at)
            return 0xFFFFFFFFul;
        if (stage == FIRST_STRIP)
            line_count_ = 0;
        const unsigned long taken = (stage == LAST_STRIP && source == nullptr) ? 0 : rows;
        const unsigned long lines = taken + (stage == LAST_STRIP ? 3 : 0);
        // Output lags three lines behind input.
        const unsigned long end = line_count_ + lines;
        const unsigned long written = end > std::max(line_count_, 3ul) ? end - std::max(line_count_, 3ul) : 0;
        line_count_ = end;
        return written * fake_engine.row_bytes;
    }

private:
    unsigned long line_count_ = 0;
};

inline void ResetFakeEngine(unsigned long row_bytes)
{
    fake_engine = FakeEngineScript();
    fake_engine.row_bytes = row_bytes;
}

#endif
