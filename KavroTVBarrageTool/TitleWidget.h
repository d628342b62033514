// The gradient title bar at the top of the login and settings dialogs.
#pragma once
#include <QWidget>

class TitleWidget : public QWidget {
    Q_OBJECT
public:
    explicit TitleWidget(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};
