#pragma once
// Overview replies into message records: each batch of lines (TNntpCli::OnMessageLines) is parsed
// straight into records kept in a pool, their texts in one arena, with no allocation per line.
// The records stay until reset(), which keeps the memory for the next overview. Owner: the
// synchronisation or a tool that takes an overview. Thread: the UI thread, like the session.
#include "store/RecordPool.h"
#include "store/TextArena.h"
#include "transport/Rfc822Date.h"

#include <span>

namespace vostrel {

class OverviewReader {
public:
    OverviewReader() = default;  // dates in the system's zone
    explicit OverviewReader(const QTimeZone &zone) : m_zones(zone) {}

    // Lines without a valid article number are left out and counted in rejected(). Takes a
    // TNntpCli::OnMessageLines batch as it stands.
    void read(std::span<const QByteArrayView> lines);
    void read(QByteArrayView line) { read(std::span<const QByteArrayView>(&line, 1)); }

    uint32_t count() const { return m_records.size(); }
    qsizetype rejected() const { return m_rejected; }
    TUnMessageMem &operator[](uint32_t i) { return m_records[i]; }
    const TUnMessageMem &operator[](uint32_t i) const { return m_records[i]; }
    const TextArena &texts() const { return m_texts; }

    // Forgets the records; the memory is kept for the next overview.
    void reset();

private:
    rfc822::ZoneOffsets m_zones;
    TextArena m_texts;
    RecordPool m_records;  // after the arena: gone first
    qsizetype m_rejected = 0;
};

} // namespace vostrel
