#pragma once

#include <QMainWindow>

class vorlaneMainWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit vorlaneMainWindow(QWidget *parent = nullptr);
    ~vorlaneMainWindow() override;
};
