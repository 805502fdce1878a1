#include "patternsrv.h"

PatternSrv::PatternSrv(QObject* parent)
    : QTimer(parent)
{
    connect(this, &QTimer::timeout, this, &PatternSrv::_onTimeout);
    setPattern({8, 4});
}

void PatternSrv::setPattern(const QVector<qreal>& pattern)
{
    m_pattern = pattern;
    m_total = 0;
    for (qreal v : m_pattern)
        m_total += static_cast<int>(v);
    if (m_offset >= m_total)
        m_offset = 0;
    m_rotated = m_pattern;
}

void PatternSrv::_onTimeout()
{
    m_offset += m_step;
    if (m_offset >= m_total)
        m_offset = 0;
    else if (m_offset < 0)
        m_offset = m_total + m_offset;
    if (m_offset < 0) // a step larger than the whole pattern
        m_offset = 0;
    emit changed();
}

QVector<qreal> PatternSrv::dashPattern()
{
    const int n = m_pattern.size();
    // The entry the offset falls into and the running sums around it.
    int i = 0;
    int before = 0;
    int sum = 0;
    for (; i < n; ++i) {
        sum = before + static_cast<int>(m_pattern[i]);
        if (sum > m_offset)
            break;
        before = sum;
    }
    if (i >= n) { // an empty pattern or one of zero length
        m_rotated = m_pattern;
        return m_rotated;
    }
    QVector<qreal> r;
    if (i % 2 == 1)
        r.append(0); // the rotated pattern starts inside a gap: an empty dash first
    if (sum - m_offset != 0)
        r.append(sum - m_offset);
    for (int k = i + 1; k < n; ++k)
        r.append(m_pattern[k]);
    for (int k = 0; k < i; ++k)
        r.append(m_pattern[k]);
    if (m_offset - before != 0)
        r.append(m_offset - before);
    if (r.size() % 2 == 1)
        r.append(0);
    m_rotated = r;
    return m_rotated;
}

#include "moc_patternsrv.cpp"
