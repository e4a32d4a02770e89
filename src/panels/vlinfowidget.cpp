/*
 * Fills a form of labels from an imageInfo and shows a note on duplicates in a row of its own. The
 * labels are reused from image to image, so showImageInfo sets or clears their text, format and
 * tool tip anew. The duplicate row is independent of it and changes through showDuplicateNote
 * alone.
 */
#include "panels/vlinfowidget.h"

#include <QFormLayout>
#include <QLabel>

VLInfoWidget::VLInfoWidget(QWidget *parent, Qt::WindowFlags f)
    : QFrame(parent, f)
{
    // Virtual, but called during construction: this class's version runs here, even if a subclass
    // overrides it.
    initLayout();
}

void VLInfoWidget::initLayout()
{
    formLayout = new QFormLayout;
    nameValue = new QLabel(this);
    sizeValue = new QLabel(this);
    dimensionsValue = new QLabel(this);
    nameValue->setObjectName(QStringLiteral("infoFileName"));
    sizeValue->setObjectName(QStringLiteral("infoFileSize"));
    dimensionsValue->setObjectName(QStringLiteral("infoImageSize"));
    formLayout->addRow(tr("File name:"), nameValue);
    formLayout->addRow(tr("File size:"), sizeValue);
    formLayout->addRow(tr("Image size:"), dimensionsValue);
    duplicateValue = new QLabel(this);
    duplicateValue->setObjectName(QStringLiteral("infoDuplicate"));
    duplicateValue->setWordWrap(true);
    // The note wraps within the panel's width rather than widen the panel.
    duplicateValue->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    formLayout->addRow(tr("Duplicate:"), duplicateValue);
    formLayout->setRowVisible(duplicateValue, false);
    setLayout(formLayout);
}

QString VLInfoWidget::brokenAddressTail(const QString &address)
{
    // Without a slash lastIndexOf gives -1, so the tail is the whole address.
    const QString tail = address.mid(address.lastIndexOf(QLatin1Char('/')) + 1);
    if (tail.size() <= 10)
        return tail.toHtmlEscaped();
    QStringList lines;
    // Each piece is escaped after the cut, so an entity such as &amp;amp; is not split and the 25
    // counts real characters. A tail of 60 characters gives lines of 25, 25 and 10.
    for (qsizetype at = 0; at < tail.size(); at += 25)
        lines << tail.mid(at, 25).toHtmlEscaped();
    return lines.join(QLatin1String("<br></br>"));
}

void VLInfoWidget::showImageInfo(const imageInfo &info)
{
    if (!info.valid) {
        nameValue->clear();
        sizeValue->clear();
        dimensionsValue->clear();
        // An empty row should not keep pointing at the image shown before.
        nameValue->setToolTip(QString());
        return;
    }
    if (info.isInternet) {
        // Addresses come from the internet: escaped, so that markup in them is shown, not obeyed.
        nameValue->setTextFormat(Qt::RichText);
        nameValue->setText(brokenAddressTail(info.path));
        sizeValue->setText(tr("unknown"));
    } else {
        // The label may still be in rich text mode from an internet image; plain text shows a file
        // name with angle brackets as it is.
        nameValue->setTextFormat(Qt::PlainText);
        nameValue->setText(info.name);
        sizeValue->setText(info.sizeText);
    }
    nameValue->setToolTip(info.path);
    // A width of 0 stands for unknown dimensions; the height is not looked at.
    if (info.width != 0)
        dimensionsValue->setText(QString::number(info.width) + QLatin1String(" x ") + QString::number(info.height)
            + QLatin1String(" Pixel "));
    else
        dimensionsValue->setText(tr("unknown"));
}

void VLInfoWidget::showDuplicateNote(const QString &note)
{
    duplicateValue->setText(note);
    formLayout->setRowVisible(duplicateValue, !note.isEmpty());
}
