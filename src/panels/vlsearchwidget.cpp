/*
 * Builds the search panel and turns the state of its widgets into one searchOptions request. Both
 * constructors run createLayout, which creates and connects the widgets that the other methods
 * then use through member pointers. A change of source relabels the query line and enables or
 * narrows the file filters. Return or the search button leads to searchClicked, which takes a
 * snapshot with currentOptions, checks the pattern of a disk search and emits search. Combo box
 * and tab indexes go into the request unchanged, so the order in which entries are added is part
 * of the contract with searchOptions.
 */
#include "panels/vlsearchwidget.h"

#include "record/filenamepattern.h"
#include "collection/filetypefilter.h"
#include "panels/vlfiltercolor.h"
#include "panels/vlfilterimages.h"
#include "panels/vlfiltersketch.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpacerItem>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QVBoxLayout>

namespace
{

// The stretch pushes the clear button to the right edge. The row has no parent yet; the caller
// hands it over with addLayout.
QHBoxLayout *titleRow(QLabel *label, QPushButton *clear)
{
    auto *row = new QHBoxLayout;
    row->addWidget(label, 0);
    row->addStretch();
    row->addWidget(clear, 0);
    return row;
}

// The first item must be the "any" entry: clearFilter selects index 0 to switch a filter off.
void configureFilterBox(QComboBox *box, const QStringList &items)
{
    box->addItems(items);
    box->setMinimumHeight(20);
    box->setMaximumHeight(25);
    box->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
}

} // namespace

VLSearchWidget::VLSearchWidget(QWidget *parent, Qt::WindowFlags f)
    : QFrame(parent, f)
{
    createLayout();
}

// titleText has to be set before createLayout runs, which adds the title row only when the text is
// not empty.
VLSearchWidget::VLSearchWidget(const QString &title, QWidget *parent, Qt::WindowFlags f)
    : QFrame(parent, f)
    , titleText(title)
{
    createLayout();
}

// Gives the button its look only; the caller connects clicked to whatever the button should clear.
QPushButton *VLSearchWidget::makeClearButton()
{
    auto *button = new QPushButton(this);
    button->setStyleSheet(QStringLiteral("background-image:url(:/cross); border: 0px;"));
    button->setMaximumWidth(16);
    return button;
}

void VLSearchWidget::createLayout()
{
    // Fixed before the title is made, because the title takes its minimum width from width().
    setFixedWidth(230);
    auto *layout = new QVBoxLayout;

    if (!titleText.isEmpty()) {
        auto *title = new QLabel(titleText, this);
        title->setMinimumWidth(width());
        title->setMinimumHeight(5);
        title->setFixedHeight(20);
        title->setAlignment(Qt::AlignCenter);
        title->setAutoFillBackground(true);
        layout->addWidget(title, 0);
    }

    layout->addWidget(new QLabel(tr("Source:"), this), 0);
    sourceBox = new QComboBox(this);
    // The entries must follow the order of the source values in searchOptions, as
    // searchSourceChanged compares the bare index with them.
    sourceBox->addItem(QIcon(QStringLiteral(":/hardDiskIcon")), tr("Hard disk"));
    sourceBox->addItem(QIcon(QStringLiteral(":/yahooSearchIcon")), QStringLiteral("Yahoo"));
    sourceBox->addItem(QIcon(QStringLiteral(":/flickrSearchIcon")), QStringLiteral("flickr"));
    sourceBox->setIconSize(QSize(16, 16));
    sourceBox->setMinimumHeight(20);
    sourceBox->setMaximumHeight(30);
    sourceBox->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
    layout->addWidget(sourceBox, 0);

    queryLabel = new QLabel(tr("Filename:"), this);
    QPushButton *clearQuery = makeClearButton();
    layout->addLayout(titleRow(queryLabel, clearQuery));
    queryEdit = new QLineEdit(this);
    queryEdit->setStyleSheet(QStringLiteral("background-color: white"));
    layout->addWidget(queryEdit, 0);
    connect(queryEdit, &QLineEdit::returnPressed, this, &VLSearchWidget::searchClicked);
    connect(clearQuery, &QPushButton::clicked, queryEdit, &QLineEdit::clear);

    layout->addItem(new QSpacerItem(10, 10, QSizePolicy::MinimumExpanding, QSizePolicy::Maximum));

    QPushButton *clearFilters = makeClearButton();
    layout->addLayout(titleRow(new QLabel(tr("File Filters:"), this), clearFilters));
    connect(clearFilters, &QPushButton::clicked, this, &VLSearchWidget::clearFilter);
    fileTypeBox = new QComboBox(this);
    // The disk types start at row 1, after the "any" entry; offerInternetTypesOnly and
    // currentOptions count on that.
    configureFilterBox(fileTypeBox, QStringList { QStringLiteral("any filetype") } + fileTypeFilter::diskTypes());
    sizeBox = new QComboBox(this);
    configureFilterBox(sizeBox,
        { QStringLiteral("any size"), QStringLiteral("small"), QStringLiteral("medium"), QStringLiteral("large") });
    colorBox = new QComboBox(this);
    configureFilterBox(
        colorBox, { QStringLiteral("any colors"), QStringLiteral("color"), QStringLiteral("black and white") });
    orientationBox = new QComboBox(this);
    configureFilterBox(
        orientationBox, { QStringLiteral("any orientation"), QStringLiteral("portrait"), QStringLiteral("landscape") });
    layout->addWidget(fileTypeBox, 0);
    layout->addWidget(sizeBox, 0);
    layout->addWidget(colorBox, 0);
    layout->addWidget(orientationBox, 0);

    layout->addItem(new QSpacerItem(10, 10, QSizePolicy::MinimumExpanding, QSizePolicy::Maximum));

    QPushButton *clearVisual = makeClearButton();
    layout->addLayout(titleRow(new QLabel(tr("Visual Filters:"), this), clearVisual));
    connect(clearVisual, &QPushButton::clicked, this, &VLSearchWidget::clearVFilter);
    visualTabs = new QTabWidget(this);
    // All three tabs fit the narrow panel side by side, without scroll arrows.
    visualTabs->setUsesScrollButtons(false);
    visualTabs->setElideMode(Qt::ElideRight);
    visualTabs->setStyleSheet(QStringLiteral("QTabBar::tab { padding: 4px 5px; }"));
    imagesFilter = new VLFilterImages(visualTabs);
    sketchFilter = new VLFilterSketch(visualTabs);
    colorFilterPanel = new VLFilterColor(visualTabs);
    // The tab positions must equal ExampleImages, Sketch and Colour of searchOptions;
    // openExampleImages, clearVFilter and currentOptions use them as indexes.
    visualTabs->addTab(imagesFilter, tr("Example Images"));
    visualTabs->addTab(sketchFilter, tr("Sketch"));
    visualTabs->addTab(colorFilterPanel, tr("Color"));
    layout->addWidget(visualTabs, 0);

    auto *searchButton = new QPushButton(tr("Search Images"), this);
    searchButton->setDefault(true);
    searchButton->setFixedWidth(150);
    searchButton->setMinimumHeight(20);
    searchButton->setMaximumHeight(35);
    searchButton->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    searchButton->setObjectName(QStringLiteral("searchBtn"));
    layout->addWidget(searchButton, 0, Qt::AlignHCenter);
    connect(searchButton, &QPushButton::clicked, this, &VLSearchWidget::searchClicked);

    layout->addStretch();

    // Connected last: adding the first item to an empty combo box changes its current index, and
    // the slot would then run while fileTypeBox is still null. As the slot has not run for the
    // initial source, the tool tip is set by hand below.
    connect(sourceBox, &QComboBox::currentIndexChanged, this, &VLSearchWidget::searchSourceChanged);
    queryEdit->setToolTip(fileNameRule());
    setLayout(layout);
}

void VLSearchWidget::setBackgroundColor(const QColor &color)
{
    // Replaces the whole style sheet of the drop area. name() gives the form #rrggbb, so an alpha
    // value is dropped: QColor(32, 32, 32) becomes background-color:#202020.
    imagesFilter->setStyleSheet(QStringLiteral("background-color:") + color.name());
}

void VLSearchWidget::openExampleImages()
{
    visualTabs->setCurrentIndex(searchOptions::ExampleImages);
}

void VLSearchWidget::searchSourceChanged(int index)
{
    // Disabling a box keeps its choice, so size, colour and orientation are back when another
    // source is selected; currentOptions reports them in the meantime too.
    const bool fileFilters = index != searchOptions::Flickr;
    fileTypeBox->setEnabled(fileFilters);
    // Called for each source, not just Yahoo, because leaving Yahoo has to enable the disabled
    // types again.
    offerInternetTypesOnly(index == searchOptions::Yahoo);
    sizeBox->setEnabled(fileFilters);
    colorBox->setEnabled(fileFilters);
    orientationBox->setEnabled(fileFilters);
    if (index == searchOptions::HardDisk)
        queryLabel->setText(tr("Filename:"));
    else if (index == searchOptions::Yahoo)
        queryLabel->setText(tr("Keyword:"));
    else
        queryLabel->setText(tr("Keyword, Title, Tags:"));
    // Only a disk search reads the text as a pattern, so the rule is hidden for keywords.
    queryEdit->setToolTip(index == searchOptions::HardDisk ? fileNameRule() : QString());
}

void VLSearchWidget::offerInternetTypesOnly(bool internetOnly)
{
    // The image search service knows the older formats only.
    auto *model = qobject_cast<QStandardItemModel *>(fileTypeBox->model());
    // The item texts are compared with this list, so the types in the box must stay untranslated.
    const QStringList &internet = fileTypeFilter::internetTypes();
    // Row 0, "any filetype", is skipped and stays available for every source. Without a standard
    // item model the loop does nothing.
    for (int row = 1; model && row < fileTypeBox->count(); ++row) {
        const bool offered = !internetOnly || internet.contains(fileTypeBox->itemText(row));
        model->item(row)->setEnabled(offered);
        // Disabling an item does not deselect it, so a current type that is no longer offered
        // falls back to "any filetype". With row 3 chosen and not in the list, a change to Yahoo
        // sets row 0; changing back enables row 3 but does not choose it again.
        if (!offered && fileTypeBox->currentIndex() == row)
            fileTypeBox->setCurrentIndex(0);
    }
}

// Resets the four file filters; source, query and visual filters stay as they are.
void VLSearchWidget::clearFilter()
{
    fileTypeBox->setCurrentIndex(0);
    sizeBox->setCurrentIndex(0);
    colorBox->setCurrentIndex(0);
    orientationBox->setCurrentIndex(0);
}

// Clears the visible tab only; what was dropped, drawn or picked on the other two is kept.
void VLSearchWidget::clearVFilter()
{
    switch (visualTabs->currentIndex()) {
    case searchOptions::ExampleImages:
        imagesFilter->clearExamples();
        break;
    case searchOptions::Sketch:
        sketchFilter->clearSketch();
        break;
    case searchOptions::Colour:
        colorFilterPanel->clearColors();
        break;
    default:
        break;
    }
}

searchOptions VLSearchWidget::currentOptions() const
{
    searchOptions options;
    options.source = sourceBox->currentIndex();
    options.query = queryEdit->text();
    // Row 0 is a label, not a type, so fileType keeps its default there.
    if (fileTypeBox->currentIndex() > 0)
        options.fileType = fileTypeBox->currentText();
    options.sizeFilter = sizeBox->currentIndex();
    options.orientationFilter = orientationBox->currentIndex();
    options.colorFilter = colorBox->currentIndex();
    options.visualFilter = visualTabs->currentIndex();
    // Only the visible tab contributes examples, so a sketch is left out while the "Color" tab is
    // open.
    switch (options.visualFilter) {
    case searchOptions::ExampleImages:
        options.examples = imagesFilter->examples();
        break;
    case searchOptions::Sketch:
        // One record is added even when nothing was drawn: the list then holds one empty record,
        // not zero. The colours below behave the same way, while the image tab can give an empty
        // list.
        options.examples.push_back(sketchFilter->sketchExample());
        break;
    case searchOptions::Colour:
        options.examples.push_back(colorFilterPanel->colorExample());
        break;
    default:
        break;
    }
    return options;
}

// Describes what fileNamePattern::compile does; a change to the rules there needs a change of this
// text.
QString VLSearchWidget::fileNameRule()
{
    return tr("Part of the file name, as a regular expression (moon|sun).\n"
              "A pattern whose only special characters are * and ? (dots are dots)\n"
              "is a wildcard for the whole name: *.jpg, moon?jpg.\n"
              "Case is ignored.");
}

void VLSearchWidget::searchClicked()
{
    // The same snapshot is checked and emitted, so the request carries exactly the pattern that
    // passed.
    const searchOptions options = currentOptions();
    if (options.source == searchOptions::HardDisk) {
        // A pattern that matches nothing would end in "No images found !" after the user chose folders.
        const QString problem = fileNamePattern::problem(options.query);
        if (!problem.isEmpty()) {
            // The two-argument arg fills both places in one pass, so a "%2" typed into the query
            // is shown as typed and not replaced by the error text.
            auto *box = new QMessageBox(QMessageBox::Warning, tr("Image Search"),
                tr("The file name pattern \"%1\" is invalid: %2.").arg(options.query, problem), QMessageBox::Ok, this);
            box->setInformativeText(fileNameRule());
            box->setObjectName(QStringLiteral("invalidPatternBox"));
            // open() returns at once, so the box lives on the heap and deletes itself when closed.
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->open();
            return;
        }
    }
    emit search(options);
}
