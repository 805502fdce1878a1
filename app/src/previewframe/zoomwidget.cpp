/*
 * Keeps one zoom factor, shows it as the button's text and signals changes to it. Menu actions,
 * clicks and outside callers end in either changeTo(), which signals only a real difference, or
 * setZoom(), which limits the value and signals each time. Zero is a special value meaning fit; it
 * stands outside the range and must not go through limited().
 */
#include "zoomwidget.h"

#include <QIcon>
#include <QMenu>

#include <cmath>

#include "kxicons.h"
#include "ui_zoomwidget.h"

namespace {
// Slack at the range limits, so that a product of steps landing a rounding error past a limit is
// not treated as beyond it.
constexpr double kTolerance = 0.001;
}

// The step is the cube root of 2, about 1.26, so three steps double or halve the zoom: 1.0, 1.26,
// 1.59, 2.0.
ZoomWidget::ZoomWidget(QWidget* parent)
    : QFrame(parent), ui(std::make_unique<Ui::ZoomWidgetClass>()), m_step(std::pow(2.0, 1.0 / 3.0))
{
    kxInitIcons();
    ui->setupUi(this);
    m_menu = new QMenu(this);
    m_menu->addAction(QIcon(QStringLiteral(":/icons/images/viewmag+.png")), tr("Zoom in"), this,
                      &ZoomWidget::onZoomIn);
    m_menu->addAction(QIcon(QStringLiteral(":/icons/images/viewmag-.png")), tr("Zoom out"), this,
                      &ZoomWidget::onZoomOut);
    m_menu->addAction(QIcon(QStringLiteral(":/icons/images/viewmagfit.png")), tr("Fit to screen"), this,
                      &ZoomWidget::onZoomFull);
    m_menu->addSeparator();
    m_menu->addAction(tr("200%"), this, &ZoomWidget::onZoom200);
    m_menu->addAction(tr("150%"), this, &ZoomWidget::onZoom150);
    m_menu->addAction(tr("125%"), this, &ZoomWidget::onZoom125);
    QAction* full = m_menu->addAction(tr("100%"), this, &ZoomWidget::onZoomReset);
    full->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_0));
    m_menu->addAction(tr("75%"), this, &ZoomWidget::onZoom75);
    m_menu->addAction(tr("50%"), this, &ZoomWidget::onZoom50);
    m_menu->addAction(tr("35%"), this, &ZoomWidget::onZoom35);
    m_menu->addAction(tr("25%"), this, &ZoomWidget::onZoom25);
    ui->button->setMenu(m_menu);
    ui->button->setPopupMode(QToolButton::MenuButtonPopup);
    connect(ui->button, &QToolButton::clicked, this, &ZoomWidget::onCirculate);
    updateText();
}

ZoomWidget::~ZoomWidget() = default;

QToolButton* ZoomWidget::button() const
{
    return ui->button;
}

void ZoomWidget::updateText()
{
    if (m_zoom == 0)
        ui->button->setText(tr("Fit"));
    else
        ui->button->setText(QString::asprintf("%d %%", static_cast<int>(m_zoom * 100 + 0.5)));
}

double ZoomWidget::limited(double z) const
{
    if (z > m_max + kTolerance)
        return m_max;
    if (z < m_min - kTolerance)
        return m_min;
    return z;
}

void ZoomWidget::changeTo(double z)
{
    const double before = m_zoom;
    m_zoom = z;
    updateText();
    // Steps are products of the step factor: a value that only differs by rounding is
    // the same zoom.
    if (std::fabs(z - before) > 1e-9)
        emit zoomChanged(m_zoom);
}

void ZoomWidget::onZoomIn()
{
    // Fit has no factor to multiply, so stepping starts from 100%.
    const double from = m_zoom == 0 ? 1.0 : m_zoom;
    double z = from * m_step;
    if (z > m_max + kTolerance)
        z = m_max;
    changeTo(z);
}

void ZoomWidget::onZoomOut()
{
    const double from = m_zoom == 0 ? 1.0 : m_zoom;
    double z = from / m_step;
    if (z < m_min - kTolerance)
        z = m_min;
    changeTo(z);
}

void ZoomWidget::onZoomFull()
{
    changeTo(0.0);
}

void ZoomWidget::onZoomReset()
{
    changeTo(1.0);
}

void ZoomWidget::setZoom(double zoom)
{
    if (zoom == 0) {
        changeTo(0.0);
        return;
    }
    // Signals even when the zoom is unchanged, unlike changeTo().
    m_zoom = limited(zoom);
    updateText();
    emit zoomChanged(m_zoom);
}

void ZoomWidget::setRange(double minimum, double maximum, double zoom)
{
    // Takes the zoom as given, without limiting it, and emits no signal; only the button text
    // follows.
    m_min = minimum;
    m_max = maximum;
    m_zoom = zoom;
    updateText();
}

void ZoomWidget::onZoom200() { setZoom(2.0); }
void ZoomWidget::onZoom150() { setZoom(1.5); }
void ZoomWidget::onZoom125() { setZoom(1.25); }
void ZoomWidget::onZoom75() { setZoom(0.75); }
void ZoomWidget::onZoom50() { setZoom(0.5); }
void ZoomWidget::onZoom35() { setZoom(0.35); }
void ZoomWidget::onZoom25() { setZoom(0.25); }

void ZoomWidget::onCirculate()
{
    // With so low a maximum, 0.5 is the only cycle entry that could fit, so a click opens the menu
    // instead.
    if (m_max < 0.75) {
        m_menu->popup(ui->button->mapToGlobal(QPoint(0, ui->button->height())));
        return;
    }
    static const double cycle[] = {0.5, 0.75, 1.0, 1.25, 1.5, 2.0};
    // Fit and the maximum both restart the cycle. With a maximum of 1.1, a click at 1.0 asks for
    // 1.25, is limited to 1.1, and the next click returns to 0.5.
    if (m_zoom == 0 || std::fabs(m_zoom - m_max) < 0.01) {
        setZoom(0.5);
        return;
    }
    for (double c : cycle) {
        if (c > m_zoom) {
            setZoom(c);
            return;
        }
    }
    // Reached when the zoom is 2.0 or more but not at the maximum, for example 2.0 with a maximum
    // of 4.0.
    changeTo(0.0);
}

#include "moc_zoomwidget.cpp"
