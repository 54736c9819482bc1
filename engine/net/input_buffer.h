#pragma once

#include <QtGlobal>

#include <cstring>
#include <vector>

namespace trovane {

// Bytes read from a connection and not yet taken by the parser.
class InputBuffer final
{
public:
    const char* data() const { return m_bytes.data() + m_begin; }
    qsizetype size() const { return qsizetype(m_end - m_begin); }
    bool empty() const { return m_begin == m_end; }
    void consume(qsizetype count)
    {
        m_begin += size_t(count);
        if (m_begin == m_end)
            m_begin = m_end = 0;
    }
    // Room for at least `minimum` more bytes at the end; moves what is kept to the front.
    char* reserve(qsizetype minimum)
    {
        if (m_begin > 0 && m_end + size_t(minimum) > m_bytes.size()) {
            std::memmove(m_bytes.data(), m_bytes.data() + m_begin, m_end - m_begin);
            m_end -= m_begin;
            m_begin = 0;
        }
        if (m_end + size_t(minimum) > m_bytes.size())
            m_bytes.resize(m_end + size_t(minimum));
        return m_bytes.data() + m_end;
    }
    qsizetype capacityLeft() const { return qsizetype(m_bytes.size() - m_end); }
    void commit(qsizetype count) { m_end += size_t(count); }

private:
    std::vector<char> m_bytes;
    size_t m_begin = 0;
    size_t m_end = 0;
};

} // namespace trovane
