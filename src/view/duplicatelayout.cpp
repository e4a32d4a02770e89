/*
 * Turns the groups of a duplicate search into a flat list of grid cells and remembers the place of
 * each shown record in its group. build() keeps the groups that still have something to compare;
 * arrange() can then lay them out again for another column count without a new search. The lists
 * hold plain pointers into the caller's std::list, so a record must not be erased before clear()
 * or a new build() lets go of it.
 */
#include "view/duplicatelayout.h"

#include <QLocale>

#include <cmath>

namespace
{

bool onMap(const thumbnail *t)
{
    return t && !t->testFlag(thumbnail::Hidden) && !t->testFlag(thumbnail::Removed);
}

} // namespace

void duplicateLayout::build(const duplicateSearch::result &found, std::list<thumbnail> &records)
{
    clear();
    QHash<QString, thumbnail *> byPath;
    for (thumbnail &record : records)
        if (onMap(&record))
            byPath.insert(record.fileInfo.absoluteFilePath(), &record);
    // The cast to size_t turns a negative index into a huge one, so the range test refuses it too.
    for (const duplicateGroup &group : found.groups) {
        // The others are measured against the best file: without it the group says nothing.
        if (group.members.empty() || size_t(group.best().index) >= found.candidates.size()
            || !byPath.contains(found.candidates[size_t(group.best().index)].path))
            continue;
        QList<thumbnail *> shown;
        QList<member> details;
        for (const duplicateMember &m : group.members) {
            if (m.index < 0 || size_t(m.index) >= found.candidates.size())
                continue;
            thumbnail *record = byPath.value(found.candidates[size_t(m.index)].path);
            if (!record)
                continue;
            shown << record;
            // Group and rank count what is kept, not what was found: of four members with the
            // second hidden, the others get ranks 0, 1 and 2.
            details << member { m_groupCount, int(details.size()), m.hashDistance, m.colour, m.mirrored };
        }
        if (shown.size() < 2)
            continue;
        // Entered only now, so that a dropped group leaves no members behind.
        for (qsizetype i = 0; i < shown.size(); ++i)
            m_members.insert(shown[i], details[i]);
        m_groups << shown;
        m_groupSizes << int(shown.size());
        ++m_groupCount;
    }
    arrange(0);
}

void duplicateLayout::arrange(int columns)
{
    m_cells.clear();
    for (const QList<thumbnail *> &group : std::as_const(m_groups)) {
        const qsizetype used = columns > 1 ? m_cells.size() % columns : 0;
        // The + 1 is the gap cell. With 5 columns and 2 cells used, a group of 2 needs 3 and fits;
        // with 3 used it does not, so two empty cells fill the row.
        if (columns > 1 && used != 0 && columns - used < group.size() + 1) {
            while (m_cells.size() % columns != 0)
                m_cells << nullptr;
        } else if (!m_cells.isEmpty() && (columns <= 1 || used != 0)) {
            m_cells << nullptr;
        }
        m_cells << group;
    }
}

void duplicateLayout::clear()
{
    m_cells.clear();
    m_groups.clear();
    m_members.clear();
    m_groupSizes.clear();
    m_groupCount = 0;
}

const duplicateLayout::member *duplicateLayout::memberOf(const thumbnail *record) const
{
    const auto it = m_members.constFind(record);
    return it == m_members.cend() ? nullptr : &*it;
}

QList<thumbnail *> duplicateLayout::duplicates() const
{
    QList<thumbnail *> out;
    // The flags are tested again because a record can be hidden or removed after build(); onMap()
    // also drops the nullptr gaps.
    for (thumbnail *record : m_cells)
        if (onMap(record) && m_members.value(record).rank > 0)
            out << record;
    return out;
}

int duplicateLayout::duplicateCount() const
{
    return int(duplicates().size());
}

qint64 duplicateLayout::duplicateBytes() const
{
    qint64 bytes = 0;
    for (const thumbnail *record : duplicates())
        bytes += record->fileInfo.size();
    return bytes;
}

QString duplicateLayout::description(const member &m, int groupSize)
{
    if (m.rank == 0)
        return QStringLiteral("Best of %1 copies").arg(groupSize);
    QStringList parts;
    parts << QStringLiteral("picture differs by %1 of 64 bits").arg(m.hashDistance);
    // Small differences go unnamed: a brightness change of 0.4 is left out, while a chroma of 0.05
    // reads "colour 5 %".
    if (std::fabs(m.colour.luma) >= 0.5f)
        parts << QStringLiteral("brightness %1 levels").arg(double(m.colour.luma), 0, 'f', 1);
    if (std::fabs(m.colour.chroma) >= 0.01f)
        parts << QStringLiteral("colour %1 %").arg(double(m.colour.chroma) * 100, 0, 'f', 0);
    if (m.colour.detail >= 1.01f)
        parts << QStringLiteral("detail x %1").arg(double(m.colour.detail), 0, 'f', 2);
    if (m.mirrored)
        parts << QStringLiteral("mirrored");
    return QStringLiteral("Copy of the best file: ") + parts.join(QStringLiteral(", "));
}

QString duplicateLayout::descriptionOf(const thumbnail *record) const
{
    const member *m = memberOf(record);
    if (!m)
        return QString();
    // The size is the one found by build(), so hiding a copy later does not change the text.
    return description(*m, m_groupSizes.value(m->group));
}

QString duplicateLayout::summary() const
{
    return QStringLiteral("%1 (%2)")
        .arg(duplicateCount())
        .arg(QLocale::c().formattedDataSize(duplicateBytes(), 1, QLocale::DataSizeSIFormat));
}
