/*
 * Maps type names to file name extensions through one table, from which both name lists and the
 * matching are derived. A new type needs only a new row, placed with regard to the order.
 */
#include "collection/filetypefilter.h"

namespace fileTypeFilter
{

namespace
{

struct fileType {
    QString name;
    QStringList extensions;
};

const QList<fileType> &types()
{
    static const QList<fileType> all {
        { QStringLiteral("jpeg"), { QStringLiteral("jpg"), QStringLiteral("jpeg") } },
        { QStringLiteral("png"), { QStringLiteral("png") } },
        { QStringLiteral("gif"), { QStringLiteral("gif") } },
        { QStringLiteral("bmp"), { QStringLiteral("bmp") } },
        { QStringLiteral("webp"), { QStringLiteral("webp") } },
        { QStringLiteral("heic"), { QStringLiteral("heic"), QStringLiteral("heif"), QStringLiteral("hif") } },
        { QStringLiteral("avif"), { QStringLiteral("avif") } },
        { QStringLiteral("jxl"), { QStringLiteral("jxl") } },
    };
    return all;
}

// Counts rows from the top of types(), so the first four must stay jpeg, png, gif and bmp.
constexpr int InternetTypeCount = 4;

} // namespace

const QStringList &diskTypes()
{
    static const QStringList names = [] {
        QStringList list;
        for (const fileType &type : types())
            list << type.name;
        return list;
    }();
    return names;
}

const QStringList &internetTypes()
{
    static const QStringList names = diskTypes().mid(0, InternetTypeCount);
    return names;
}

bool matches(const QString &type, const QString &suffix)
{
    for (const fileType &known : types()) {
        // The type name is compared with its case, the suffix without: "jpeg" takes "JPG". A type
        // such as "tif" has no row and falls through to its own name.
        if (known.name == type)
            return known.extensions.contains(suffix, Qt::CaseInsensitive);
    }
    // Any other type is its own extension.
    return suffix.compare(type, Qt::CaseInsensitive) == 0;
}

} // namespace fileTypeFilter
