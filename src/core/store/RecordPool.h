#pragma once
// Message records in blocks of 4096: stable addresses, one allocation per block, records reached
// by their creation number. reset() keeps the blocks for the next round, so filling the pool
// again touches no fresh memory. Owner: whoever keeps the records (an overview reader, a store).
// Thread: any, one per object.
#include "store/Prefault.h"
#include "store/UnMessageMem.h"

#include <memory>
#include <vector>

namespace vostrel {

class RecordPool {
public:
    static constexpr uint32_t kBloc = 4096;

    RecordPool() = default;
    RecordPool(const RecordPool &) = delete;
    RecordPool &operator=(const RecordPool &) = delete;
    ~RecordPool() { reset(); }

    // A new record with its default values.
    TUnMessageMem *add()
    {
        if (m_size / kBloc == m_blocks.size()) {
            m_blocks.push_back(std::make_unique_for_overwrite<Block>());
            prefault(m_blocks.back()->bytes, sizeof(Block));
        }
        TUnMessageMem *slot = at(m_size);
        ++m_size;
        return new (slot) TUnMessageMem();
    }
    // Drops the record added last.
    void removeLast()
    {
        if (m_size > 0)
            std::destroy_at(at(--m_size));
    }
    TUnMessageMem &operator[](uint32_t id) { return *at(id); }
    const TUnMessageMem &operator[](uint32_t id) const { return *at(id); }
    uint32_t size() const { return m_size; }
    // Memory held by the blocks (what the records cost, whole blocks counted).
    size_t bytesReserved() const { return m_blocks.size() * sizeof(Block); }

    // Destroys every record and keeps the blocks.
    void reset()
    {
        for (uint32_t id = 0; id < m_size; ++id)
            std::destroy_at(at(id));
        m_size = 0;
    }
    // Destroys every record and frees the blocks.
    void clear()
    {
        reset();
        m_blocks.clear();
    }

private:
    struct Block {
        alignas(TUnMessageMem) unsigned char bytes[kBloc * sizeof(TUnMessageMem)];
    };
    TUnMessageMem *at(uint32_t id) const
    {
        return std::launder(reinterpret_cast<TUnMessageMem *>(m_blocks[id / kBloc]->bytes)) + id % kBloc;
    }

    std::vector<std::unique_ptr<Block>> m_blocks;
    uint32_t m_size = 0;
};

} // namespace vostrel
