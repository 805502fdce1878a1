#pragma once
// The preview's zoom control: a tool button whose text shows the zoom ("Fit" or a
// per-cent value), whose menu offers zoom in/out, fit and fixed factors, and whose click
// steps through the common factors. Every change is announced by zoomChanged().

#include <QFrame>

#include <memory>

class QAction;
class QMenu;
class QToolButton;

namespace Ui {
class ZoomWidgetClass;
}

class ZoomWidget : public QFrame {
    Q_OBJECT

public:
    explicit ZoomWidget(QWidget* parent = nullptr);
    ~ZoomWidget() override;

    double zoom() const { return m_zoom; }
    double minimum() const { return m_min; }
    double maximum() const { return m_max; }
    double step() const { return m_step; }
    QToolButton* button() const;
    QMenu* menu() const { return m_menu; }

signals:
    // The new zoom; 0 means fit.
    void zoomChanged(double zoom);

public slots:
    void setZoom(double zoom);
    void setRange(double minimum, double maximum, double zoom);
    void onZoomIn();
    void onZoomOut();
    void onZoomFull();
    void onZoomReset();
    void onZoom200();
    void onZoom150();
    void onZoom125();
    void onZoom75();
    void onZoom50();
    void onZoom35();
    void onZoom25();
    void onCirculate();

private:
    void updateText();
    // Stores z and signals when it differs from the zoom before.
    void changeTo(double z);
    double limited(double z) const;

    std::unique_ptr<Ui::ZoomWidgetClass> ui;
    QMenu* m_menu = nullptr;
    double m_zoom = 0.0;
    double m_min = 0.25;
    double m_max = 2.0;
    double m_step;
};
