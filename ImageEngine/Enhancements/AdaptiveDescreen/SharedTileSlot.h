// One slot of a tile row's measurement that the engines of a page share: the
// engine that measures the tile row fills its own room, and once that goes to
// the others (or the engine holds another's) it is never written again. An
// engine alone keeps filling the same room, so it allocates nothing per tile
// row. Standard headers only.
#ifndef ADAPTIVE_DESCREEN_SHARED_TILE_SLOT_H
#define ADAPTIVE_DESCREEN_SHARED_TILE_SLOT_H

#include <cstddef>
#include <memory>
#include <utility>

namespace adaptive
{
template <typename T>
class SharedTileSlot
{
public:
    using Shared = std::shared_ptr<const T>;

    // Where the engine measures the tile row into; Hold() then holds it.
    T& Room()
    {
        if (!m_own)
            m_own = std::make_shared<T>();
        return *m_own;
    }
    void Hold() { m_held = m_own; }
    // The measurement held, as it goes to other engines: the next one is
    // measured into a room of its own.
    Shared Share()
    {
        m_own.reset();
        return m_held;
    }
    // Another engine's measurement of the tile row.
    void Take(Shared shared)
    {
        m_own.reset();
        m_held = std::move(shared);
    }
    void Forget() { m_held.reset(); }
    const T* Held() const { return m_held.get(); }

    // What the slot holds, its room included, by bytes_of(const T&).
    template <typename BytesOf>
    std::size_t Bytes(BytesOf bytes_of) const
    {
        std::size_t bytes = m_held ? bytes_of(*m_held) : 0;
        if (m_own && m_own != m_held)
            bytes += bytes_of(*m_own);
        return bytes;
    }

private:
    std::shared_ptr<T> m_own; // measured here and not shared
    Shared m_held;
};
}

#endif
