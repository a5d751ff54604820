#include "linelist.h"

#include <algorithm>

LineList::~LineList()
{
    destroyAll();
}

int LineList::indexOf(const GPR_Line *line) const
{
    int index = 0;
    for (const GPR_Line *l : m_lines) {
        if (!l)
            continue;
        if (l == line)
            return index;
        ++index;
    }
    return -1;
}

void LineList::append(GPR_Line *line)
{
    line->seq = m_nextSeq++;
    m_lines.push_back(line);
    m_starts.push_back(line->start);
    m_seqs.push_back(line->seq);
    ++m_count;
}

size_t LineList::slotOf(const GPR_Line *line) const
{
    const auto it = std::lower_bound(m_seqs.begin(), m_seqs.end(), line->seq);
    return static_cast<size_t>(it - m_seqs.begin());
}

void LineList::destroy(GPR_Line *line)
{
    const size_t slot = slotOf(line);
    if (slot >= m_lines.size() || m_lines[slot] != line)
        return;
    if (line->active)
        m_active.erase(std::find(m_active.begin(), m_active.end(), line));
    if (line->touched)
        m_touched.erase(std::find(m_touched.begin(), m_touched.end(), line));
    unindexEnd(line);
    m_lines[slot] = nullptr;
    --m_count;
    delete line;
    compactIfSparse();
}

void LineList::destroyAll()
{
    for (GPR_Line *l : m_lines)
        delete l;
    m_lines.clear();
    m_starts.clear();
    m_seqs.clear();
    m_count = 0;
    m_active.clear();
    m_byEnd.clear();
    m_touched.clear();
}

void LineList::compactIfSparse()
{
    const size_t holes = m_lines.size() - static_cast<size_t>(m_count);
    if (holes < 64 || holes < static_cast<size_t>(m_count))
        return;
    size_t out = 0;
    for (size_t i = 0; i < m_lines.size(); ++i) {
        if (!m_lines[i])
            continue;
        m_lines[out] = m_lines[i];
        m_starts[out] = m_starts[i];
        m_seqs[out] = m_seqs[i];
        ++out;
    }
    m_lines.resize(out);
    m_starts.resize(out);
    m_seqs.resize(out);
}

size_t LineList::lowerBoundStart(int trace) const
{
    return static_cast<size_t>(std::lower_bound(m_starts.begin(), m_starts.end(), trace) - m_starts.begin());
}

void LineList::startChanged(GPR_Line *line)
{
    const size_t slot = slotOf(line);
    if (slot < m_lines.size() && m_lines[slot] == line)
        m_starts[slot] = line->start;
}

void LineList::activate(GPR_Line *line)
{
    if (line->active)
        return;
    line->active = true;
    // Mostly new lines, which come last; a joined line goes back to its place.
    const auto it = std::upper_bound(m_active.begin(), m_active.end(), line,
                                     [](const GPR_Line *a, const GPR_Line *b) { return a->seq < b->seq; });
    m_active.insert(it, line);
}

void LineList::pruneActive(int nextTrace)
{
    auto keep = [nextTrace](GPR_Line *l) {
        return l->end >= nextTrace || (l->length > 50 && l->end - l->realEnd <= 17);
    };
    size_t out = 0;
    for (GPR_Line *l : m_active) {
        if (keep(l))
            m_active[out++] = l;
        else
            l->active = false;
    }
    m_active.resize(out);
}

void LineList::endChanged(GPR_Line *line)
{
    if (!m_endIndexing || line->length <= 21 || line->indexedEnd == line->end)
        return;
    unindexEnd(line);
    if (line->end < 0)
        return;
    const size_t bucket = static_cast<size_t>(line->end);
    if (m_byEnd.size() <= bucket)
        m_byEnd.resize(bucket + 64);
    m_byEnd[bucket].push_back(line);
    line->indexedEnd = line->end;
}

void LineList::unindexEnd(GPR_Line *line)
{
    if (line->indexedEnd < 0)
        return;
    std::vector<GPR_Line *> &bucket = m_byEnd[static_cast<size_t>(line->indexedEnd)];
    const auto it = std::find(bucket.begin(), bucket.end(), line);
    if (it != bucket.end()) {
        *it = bucket.back();
        bucket.pop_back();
    }
    line->indexedEnd = -1;
}

const std::vector<GPR_Line *> &LineList::linesEndingAt(int end) const
{
    static const std::vector<GPR_Line *> none;
    if (end < 0 || static_cast<size_t>(end) >= m_byEnd.size())
        return none;
    return m_byEnd[static_cast<size_t>(end)];
}

void LineList::touch(GPR_Line *line)
{
    if (!m_endIndexing || line->touched)
        return;
    line->touched = true;
    m_touched.push_back(line);
}

void LineList::clearTouched()
{
    for (GPR_Line *l : m_touched)
        l->touched = false;
    m_touched.clear();
}
