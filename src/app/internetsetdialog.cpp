/*
 * Edits three image counts and the addresses and keys of web services; the caller fills the dialog
 * through its setters and reads it back through its getters. Each count has a slider and a spin
 * box that follow each other, and the slider holds the value the getters return. The sliders are
 * also linked: the slots push a neighbour along so that the similarity search count stays above
 * the other two.
 */
#include "app/internetsetdialog.h"

#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

InternetSetDialog::InternetSetDialog(QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(tr("Internet Options"));
    setWindowModality(Qt::WindowModal);

    // Layouts size every label and spin box by its text in the font in use:
    // no translation or font can clip them.
    auto *counts = new QGridLayout;
    counts->setColumnStretch(1, 1);
    // addRow creates the slider and spin box and stores them in the members passed to it, so these
    // calls must come before anything uses those members.
    addRow(counts, 0, tr("Number of Images for Internet Search: "), imgSlider, imgSpin);
    addRow(counts, 1, tr("Number of Images for Similarity Search: "), simSlider, simSpin);
    addRow(counts, 2, tr("Number of Results for Similarity Search: "), resSlider, resSpin);

    auto *services = new QGroupBox(tr("Services"), this);
    services->setObjectName(QStringLiteral("servicesBox"));
    auto *fields = new QFormLayout(services);
    m_flickrEndpoint = addServiceField(fields, tr("Flickr API address:"), QStringLiteral("flickrEndpoint"));
    m_flickrPictureServer
        = addServiceField(fields, tr("Flickr picture server:"), QStringLiteral("flickrPictureServer"));
    m_flickrSite = addServiceField(fields, tr("Flickr web site:"), QStringLiteral("flickrSite"));
    m_flickrKey = addServiceField(fields, tr("Flickr API key:"), QStringLiteral("flickrKey"));
    m_yahooEndpoint = addServiceField(fields, tr("Yahoo API address:"), QStringLiteral("yahooEndpoint"));
    m_yahooAppId = addServiceField(fields, tr("Yahoo application id:"), QStringLiteral("yahooAppId"));
    // The key is a credential: typed and kept, never shown.
    m_flickrKey->setEchoMode(QLineEdit::Password);
    m_yahooAppId->setEchoMode(QLineEdit::Password);
    // Placeholders show only while a field is empty and are not its text: services() returns an
    // empty string then, not this address.
    m_flickrEndpoint->setPlaceholderText(QStringLiteral("https://api.flickr.com"));
    m_flickrPictureServer->setPlaceholderText(QStringLiteral("https://live.staticflickr.com"));
    m_flickrSite->setPlaceholderText(QStringLiteral("https://www.flickr.com"));
    // Room for the placeholders.
    m_flickrPictureServer->setMinimumWidth(
        m_flickrPictureServer->fontMetrics().horizontalAdvance(m_flickrPictureServer->placeholderText()) + 24);

    m_ok = new QPushButton(tr("Ok"), this);
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    m_cancel = new QPushButton(tr("Cancel"), this);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Return in a spin box or a field must not close the dialog: the default button is one nobody sees.
    m_hiddenDefault = new QPushButton(this);
    m_hiddenDefault->hide();
    m_hiddenDefault->setDefault(true);
    // Buttons in a dialog are auto-default unless told otherwise, and one with the focus would
    // take over from the hidden default.
    m_ok->setAutoDefault(false);
    m_cancel->setAutoDefault(false);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_ok);
    buttons->addSpacing(40);
    buttons->addWidget(m_cancel);
    buttons->addStretch(1);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(counts);
    layout->addWidget(services);
    layout->addLayout(buttons);
    // As large as the texts need, and no larger: the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // Connected only now because the slots read two sliders each, and all three must exist.
    connect(imgSlider, &QSlider::valueChanged, this, &InternetSetDialog::simSliderByImgSlider);
    connect(simSlider, &QSlider::valueChanged, this, &InternetSetDialog::imgSliderBySimSlider);
    connect(simSlider, &QSlider::valueChanged, this, &InternetSetDialog::resSliderBySimSlider);
    connect(resSlider, &QSlider::valueChanged, this, &InternetSetDialog::simSliderByResSlider);
}

void InternetSetDialog::addRow(QGridLayout *grid, int row, const QString &text, QSlider *&slider, QSpinBox *&spin)
{
    auto *label = new QLabel(text, this);
    slider = new QSlider(Qt::Horizontal, this);
    slider->setRange(1, 1000);
    slider->setMinimumWidth(100);
    spin = new QSpinBox(this);
    // The spin box's size hint allows for the widest value of its range.
    spin->setRange(1, 1000);
    // A typed number is passed on when it is complete. Otherwise typing 250 would send 2, 25 and
    // 250 and drag the linked sliders along.
    spin->setKeyboardTracking(false);
    label->setBuddy(spin);
    grid->addWidget(label, row, 0);
    grid->addWidget(slider, row, 1);
    grid->addWidget(spin, row, 2);
    // The two connections do not chase each other, since setValue signals only when the value
    // changes.
    connect(spin, &QSpinBox::valueChanged, slider, &QSlider::setValue);
    connect(slider, &QSlider::valueChanged, spin, &QSpinBox::setValue);
}

// The field is created without a parent; adding it to the form gives it to the form's group box,
// which then deletes it.
QLineEdit *InternetSetDialog::addServiceField(QFormLayout *form, const QString &text, const QString &objectName)
{
    auto *field = new QLineEdit;
    field->setObjectName(objectName);
    form->addRow(text, field);
    return field;
}

// Acts on the slider, so the spin box and the linked counts follow. With several setters the later
// call wins: an image count of 50 followed by a similarity count of 20 leaves the image count at
// 19.
void InternetSetDialog::setImgValue(int value)
{
    imgSlider->setValue(value);
}

void InternetSetDialog::setSimValue(int value)
{
    simSlider->setValue(value);
}

void InternetSetDialog::setResValue(int value)
{
    resSlider->setValue(value);
}

// A number still being typed in the spin box is not included until the box passes it on.
int InternetSetDialog::imgValue() const
{
    return imgSlider->value();
}

int InternetSetDialog::simValue() const
{
    return simSlider->value();
}

int InternetSetDialog::resValue() const
{
    return resSlider->value();
}

// Pushes the similarity count up: moving the image count to 300 while the other is 200 sets that
// to 301. If it is already higher, nothing moves.
void InternetSetDialog::simSliderByImgSlider(int v)
{
    if (v >= simSlider->value())
        simSlider->setValue(v + 1);
}

// The opposite direction: lowering the similarity count to 40 takes an image count of 40 or more
// down to 39.
void InternetSetDialog::imgSliderBySimSlider(int v)
{
    if (imgSlider->value() >= v)
        imgSlider->setValue(v - 1);
}

// Runs on the same signal as imgSliderBySimSlider, so one move can lower both other counts.
void InternetSetDialog::resSliderBySimSlider(int v)
{
    if (resSlider->value() >= v)
        resSlider->setValue(v - 1);
}

void InternetSetDialog::simSliderByResSlider(int v)
{
    if (v >= simSlider->value())
        simSlider->setValue(v + 1);
}

void InternetSetDialog::setServices(const internetServices &services)
{
    m_flickrEndpoint->setText(services.flickrApiEndpoint);
    m_flickrPictureServer->setText(services.flickrPictureServer);
    m_flickrSite->setText(services.flickrSiteAddress);
    m_flickrKey->setText(services.flickrApiKey);
    m_yahooEndpoint->setText(services.yahooApiEndpoint);
    m_yahooAppId->setText(services.yahooAppId);
}

// Spaces around pasted text are dropped. The masked fields return their real text, and an empty
// field stays empty, so any fallback is up to the caller.
internetServices InternetSetDialog::services() const
{
    internetServices services;
    services.flickrApiEndpoint = m_flickrEndpoint->text().trimmed();
    services.flickrPictureServer = m_flickrPictureServer->text().trimmed();
    services.flickrSiteAddress = m_flickrSite->text().trimmed();
    services.flickrApiKey = m_flickrKey->text().trimmed();
    services.yahooApiEndpoint = m_yahooEndpoint->text().trimmed();
    services.yahooAppId = m_yahooAppId->text().trimmed();
    return services;
}
