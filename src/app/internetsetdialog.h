#pragma once

#include "internet/internetservices.h"

#include <QDialog>
#include <QString>

class QFormLayout;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QSpinBox;

// The three result counts of internet searches, each a slider with a spin
// box, coupled so that a search by example always fetches more images than a
// keyword search fetches and than it shows; below them the addresses and
// credentials of the search services.
class InternetSetDialog : public QDialog
{
    Q_OBJECT
public:
    explicit InternetSetDialog(QWidget *parent = nullptr);

    void setQuery(const QString &query) { m_query = query; }
    QString query() const { return m_query; }

    void setImgValue(int value);
    void setSimValue(int value);
    void setResValue(int value);
    int imgValue() const;
    int simValue() const;
    int resValue() const;

    void setServices(const internetServices &services);
    internetServices services() const;

    QSlider *imgSlider = nullptr;
    QSpinBox *imgSpin = nullptr;
    QSlider *simSlider = nullptr;
    QSpinBox *simSpin = nullptr;
    QSlider *resSlider = nullptr;
    QSpinBox *resSpin = nullptr;

private slots:
    void simSliderByImgSlider(int v);
    void imgSliderBySimSlider(int v);
    void resSliderBySimSlider(int v);
    void simSliderByResSlider(int v);

private:
    void addRow(QGridLayout *grid, int row, const QString &text, QSlider *&slider, QSpinBox *&spin);
    QLineEdit *addServiceField(QFormLayout *form, const QString &label, const QString &objectName);

    QPushButton *m_ok = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_hiddenDefault = nullptr;
    QString m_query;

    QLineEdit *m_flickrEndpoint = nullptr;
    QLineEdit *m_flickrPictureServer = nullptr;
    QLineEdit *m_flickrSite = nullptr;
    QLineEdit *m_flickrKey = nullptr;
    QLineEdit *m_yahooEndpoint = nullptr;
    QLineEdit *m_yahooAppId = nullptr;
};
