/*
 * Shows six counts as text in a form and hands the texts back through getters. Nothing is computed
 * here: the setters copy ready-made strings into labels, so a getter returns what was last set, or
 * the starting text before that. The two duplicate rows differ from the others in that their
 * visibility follows their text.
 */
#include "panels/vlstatuswidget.h"

#include <QFormLayout>
#include <QLabel>

VLStatusWidget::VLStatusWidget(QWidget *parent, Qt::WindowFlags f)
    : QFrame(parent, f)
    , foldersValue(new QLabel(QStringLiteral("-"), this))
    , imagesValue(new QLabel(QStringLiteral("-"), this))
    , selectedValue(new QLabel(QStringLiteral("-"), this))
    , hiddenValue(new QLabel(QStringLiteral("-"), this))
    , groupsValue(new QLabel(this))
    , duplicatesValue(new QLabel(this))
{
    // A virtual call from a constructor runs this class's version, even when a subclass overrides
    // createLayout().
    createLayout();
}

void VLStatusWidget::createLayout()
{
    auto *form = new QFormLayout;
    form->addRow(tr("Folders:"), foldersValue);
    form->addRow(tr("Images:"), imagesValue);
    form->addRow(tr("Selected images: "), selectedValue);
    form->addRow(tr("Hidden images:"), hiddenValue);
    groupsValue->setObjectName(QStringLiteral("statusDuplicateGroups"));
    duplicatesValue->setObjectName(QStringLiteral("statusDuplicates"));
    form->addRow(tr("Duplicate groups:"), groupsValue);
    form->addRow(tr("Duplicates:"), duplicatesValue);
    // setRowVisible() finds a row by its widget, so both rows must have been added first.
    form->setRowVisible(groupsValue, false);
    form->setRowVisible(duplicatesValue, false);
    setLayout(form);
}

QString VLStatusWidget::foldersText() const
{
    return foldersValue->text();
}
QString VLStatusWidget::imagesText() const
{
    return imagesValue->text();
}
QString VLStatusWidget::selectedText() const
{
    return selectedValue->text();
}
QString VLStatusWidget::hiddenText() const
{
    return hiddenValue->text();
}
QString VLStatusWidget::groupsText() const
{
    return groupsValue->text();
}
QString VLStatusWidget::duplicatesText() const
{
    return duplicatesValue->text();
}

void VLStatusWidget::setStatusWidget(const QString &strNumDirs, const QString &strNumFiles)
{
    foldersValue->setText(strNumDirs);
    imagesValue->setText(strNumFiles);
}

void VLStatusWidget::showNumIgnored(const QString &str)
{
    hiddenValue->setText(str);
}

void VLStatusWidget::setNumSelected(const QString &str)
{
    selectedValue->setText(str);
}

void VLStatusWidget::showDuplicates(const QString &groups, const QString &duplicates)
{
    groupsValue->setText(groups);
    duplicatesValue->setText(duplicates);
    // Under another kind of layout the texts are still set and just the visibility is left alone.
    if (auto *form = qobject_cast<QFormLayout *>(layout())) {
        // Each row follows its own text: groups "3" with empty duplicates shows the first row
        // alone.
        form->setRowVisible(groupsValue, !groups.isEmpty());
        form->setRowVisible(duplicatesValue, !duplicates.isEmpty());
    }
}
