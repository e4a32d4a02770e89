#include "app/internetsetdialog.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>

namespace
{

constexpr int RowHeight = 25;
constexpr int ServiceRows = 6;
constexpr int ServicesTop = 82;
constexpr int ServicesHeight = 28 + ServiceRows * RowHeight;
constexpr int DialogWidth = 480;

} // namespace

InternetSetDialog::InternetSetDialog(QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(tr("Internet Options"));
    setWindowModality(Qt::WindowModal);
    const int buttonsTop = ServicesTop + ServicesHeight + 12;
    setFixedSize(DialogWidth, buttonsTop + 40);

    addRow(0, tr("Number of Images for Internet Search: "), imgSlider, imgSpin);
    addRow(1, tr("Number of Images for Similarity Search: "), simSlider, simSpin);
    addRow(2, tr("Number of Results for Similarity Search: "), resSlider, resSpin);

    auto *services = new QGroupBox(tr("Services"), this);
    services->setObjectName(QStringLiteral("servicesBox"));
    services->setGeometry(3, ServicesTop, DialogWidth - 6, ServicesHeight);
    m_flickrEndpoint = addServiceField(0, tr("Flickr API address:"), QStringLiteral("flickrEndpoint"));
    m_flickrPictureServer = addServiceField(1, tr("Flickr picture server:"), QStringLiteral("flickrPictureServer"));
    m_flickrSite = addServiceField(2, tr("Flickr web site:"), QStringLiteral("flickrSite"));
    m_flickrKey = addServiceField(3, tr("Flickr API key:"), QStringLiteral("flickrKey"));
    m_yahooEndpoint = addServiceField(4, tr("Yahoo API address:"), QStringLiteral("yahooEndpoint"));
    m_yahooAppId = addServiceField(5, tr("Yahoo application id:"), QStringLiteral("yahooAppId"));
    // The key is a credential: typed and kept, never shown.
    m_flickrKey->setEchoMode(QLineEdit::Password);
    m_yahooAppId->setEchoMode(QLineEdit::Password);
    m_flickrEndpoint->setPlaceholderText(QStringLiteral("https://api.flickr.com"));
    m_flickrPictureServer->setPlaceholderText(QStringLiteral("https://live.staticflickr.com"));
    m_flickrSite->setPlaceholderText(QStringLiteral("https://www.flickr.com"));

    const int buttonsLeft = (DialogWidth - 240) / 2;
    m_ok = new QPushButton(tr("Ok"), this);
    m_ok->setGeometry(buttonsLeft, buttonsTop, 100, 25);
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    m_cancel = new QPushButton(tr("Cancel"), this);
    m_cancel->setGeometry(buttonsLeft + 140, buttonsTop, 100, 25);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Return in a spin box or a field must not close the dialog: the default button is one nobody sees.
    m_hiddenDefault = new QPushButton(this);
    m_hiddenDefault->hide();
    m_hiddenDefault->setDefault(true);
    m_ok->setAutoDefault(false);
    m_cancel->setAutoDefault(false);

    connect(imgSlider, &QSlider::valueChanged, this, &InternetSetDialog::simSliderByImgSlider);
    connect(simSlider, &QSlider::valueChanged, this, &InternetSetDialog::imgSliderBySimSlider);
    connect(simSlider, &QSlider::valueChanged, this, &InternetSetDialog::resSliderBySimSlider);
    connect(resSlider, &QSlider::valueChanged, this, &InternetSetDialog::simSliderByResSlider);
}

void InternetSetDialog::addRow(int row, const QString &text, QSlider *&slider, QSpinBox *&spin)
{
    const int y = 3 + RowHeight * row;
    auto *label = new QLabel(text, this);
    label->setGeometry(3, y, 190, 20);
    slider = new QSlider(Qt::Horizontal, this);
    slider->setGeometry(195, y, 100, 20);
    slider->setRange(1, 1000);
    spin = new QSpinBox(this);
    spin->setGeometry(300, y, 45, 20);
    spin->setRange(1, 1000);
    spin->setKeyboardTracking(false);
    connect(spin, &QSpinBox::valueChanged, slider, &QSlider::setValue);
    connect(slider, &QSlider::valueChanged, spin, &QSpinBox::setValue);
}

QLineEdit *InternetSetDialog::addServiceField(int row, const QString &text, const QString &objectName)
{
    QWidget *box = findChild<QGroupBox *>(QStringLiteral("servicesBox"));
    const int y = 22 + RowHeight * row;
    auto *label = new QLabel(text, box);
    label->setGeometry(8, y, 150, 20);
    auto *field = new QLineEdit(box);
    field->setObjectName(objectName);
    field->setGeometry(160, y, DialogWidth - 6 - 168, 20);
    return field;
}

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

void InternetSetDialog::simSliderByImgSlider(int v)
{
    if (v >= simSlider->value())
        simSlider->setValue(v + 1);
}

void InternetSetDialog::imgSliderBySimSlider(int v)
{
    if (imgSlider->value() >= v)
        imgSlider->setValue(v - 1);
}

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
