/*
 * Runs a frameless busy window from two timers: a repeating one turns the picture, a single shot
 * shows the window after the delay. m_pendingShow links them to stop(), which may come before the
 * delay has passed.
 */
#include "qprogress.h"

#include <QPixmap>
#include <QTimer>

#include "kxicons.h"
#include "ui_qprogress.h"

namespace {

const char* const kRotationPictures[4] = {
    ":/icons/images/rotate_cw1.png",
    ":/icons/images/rotate_cw2.png",
    ":/icons/images/rotate_cw3.png",
    ":/icons/images/rotate_cw4.png",
};

} // namespace

QProgress::QProgress(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint), ui(std::make_unique<Ui::QProgressClass>())
{
    kxInitIcons();
    ui->setupUi(this);
    setWindowOpacity(0.9);
    setCursor(Qt::WaitCursor);
    m_timer = new QTimer(this);
    m_timer->setInterval(200);
    connect(m_timer, &QTimer::timeout, this, &QProgress::onRotate);
}

QProgress::~QProgress() = default;

QLabel* QProgress::textLabel() const
{
    return ui->text;
}

QLabel* QProgress::imageLabel() const
{
    return ui->image;
}

void QProgress::setText(const QString& fileName)
{
    // The name is shown as text: markup in a file name must not reach the rich-text label.
    ui->text->setText(
        tr("<h4>&nbsp;&nbsp;Opening <font color='orange'>%1</font>. This may take a while, please wait... "
           "&nbsp;&nbsp;</h4>")
            .arg(fileName.toHtmlEscaped()));
}

void QProgress::delayedShow(int ms)
{
    m_timer->start(200);
    m_pendingShow = true;
    // With this window as the context object, Qt drops the shot if the window is deleted first.
    QTimer::singleShot(ms, this, &QProgress::onDelayedShow);
}

void QProgress::stop()
{
    // The single shot cannot be cancelled, so clearing the flag makes a late onDelayedShow() do
    // nothing.
    m_pendingShow = false;
    hide();
    m_timer->stop();
}

QPoint QProgress::placement(const QRect& host, int w)
{
    // A host at left 100, 800 wide, and w = 300 give x = 100 + 250 = 350; a host at 0, 200 wide,
    // gives -50, raised to 0.
    int x = host.left() + (host.width() - w) / 2;
    const int y = host.top() + host.height() / 2;
    if (x < 0)
        x = 0;
    return QPoint(x, y);
}

void QProgress::onDelayedShow()
{
    if (!m_pendingShow)
        return;
    show();
    if (QWidget* host = parentWidget())
        move(placement(host->geometry(), width()));
}

void QProgress::onRotate()
{
    // Shows the current picture, then advances, so m_rotation names the next one: 0, 1, 2, 3, 0. A
    // full turn takes 800 ms.
    ui->image->setPixmap(QPixmap(QString::fromLatin1(kRotationPictures[m_rotation])));
    m_rotation = (m_rotation + 1) % 4;
}

#include "moc_qprogress.cpp"
