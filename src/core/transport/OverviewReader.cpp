#include "transport/OverviewReader.h"

#include "transport/OverviewLine.h"

namespace vostrel {

void OverviewReader::read(std::span<const QByteArrayView> lines)
{
    for (QByteArrayView line : lines) {
        TUnMessageMem *m = m_records.add();
        if (!parseOverviewLine(line, *m, m_zones, &m_texts)) {
            m_records.removeLast();
            ++m_rejected;
        }
    }
}

void OverviewReader::reset()
{
    m_records.reset();  // before the texts: records may still point into the arena
    m_texts.reset();
    m_rejected = 0;
}

} // namespace vostrel
