/*
 * Shows the shared log buffer in a dialog and keeps the view current by polling. A timer started
 * with the dialog runs the update, which signals a changed error or warning state and rebuilds the
 * page when the buffer's write counter has moved. Showing the window forces a rebuild and tells
 * listeners there is nothing to report; hiding it resets the state. A free function beside the
 * dialog puts short messages into the main window's status bar.
 */
#include "log.h"

#include <QKeyEvent>
#include <QMainWindow>
#include <QMetaObject>
#include <QScrollBar>
#include <QStatusBar>
#include <QTextDocument>
#include <QTimer>

#include "halvexapp/eventmapper.h"
#include "halvexapp/helpers.h"
#include "kxicons.h"
#include "kxplugcore/any.h"
#include "kxplugcore/exceptions.h"
#include "kxplugcore/log.h"
#include "ui_log.h"

Log::Log(QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::LogClass>())
{
    kxInitIcons();
    ui->setupUi(this);
    ui->logArea->setReadOnly(true);
    // Set before the first entries arrive, because Qt applies the default style sheet to HTML as
    // it is inserted and not to text already there.
    ui->logArea->document()->setDefaultStyleSheet(QStringLiteral("h4 { margin: 2px; } p { margin: 1px; }"));
    m_timer = new QTimer(this);
    connect(m_timer, &QTimer::timeout, this, &Log::onUpdate);
    connect(ui->clear, &QPushButton::clicked, this, &Log::onClear);
    m_timer->start(RefreshInterval);
}

Log::~Log()
{
    // Deleting a child takes it off its parent's list, so the dialog does not delete the timer a
    // second time.
    delete m_timer;
    m_timer = nullptr;
}

QString Log::entryHtml(int level, const QString& text)
{
    const char* markup;
    switch (level) {
    case KX_LOG_ERROR:
        markup = "<p><font color='red'>Error: %1</font></p>";
        break;
    case KX_LOG_WARNING:
        markup = "<p><font color='orange'>Warning: %1</font></p>";
        break;
    case KX_LOG_HEADING:
        markup = "<h4>%1</h4>";
        break;
    case KX_LOG_SUCCESS:
        markup = "<p><font color='green'>%1</font></p>";
        break;
    default:
        markup = "<p>%1</p>";
        break;
    }
    QString body = text;
    // HTML treats a line feed as a space, so the lines of an entry would run together without the
    // break tag.
    body.replace(QLatin1Char('\n'), QLatin1String("<br />"));
    return QString::fromLatin1(markup).arg(body);
}

void Log::onUpdate()
{
    KxLogBuffer* buffer = kx_log();
    int status = StatusNone;
    if (buffer->nrErrors())
        status = StatusErrors;
    else if (buffer->nrWarnings())
        status = StatusWarnings;
    if (status != m_status) {
        m_status = status;
        // While the window is open the user sees the entries; nothing to report.
        if (!isVisible())
            emit statusChanged(status);
    }

    const int counter = buffer->getWriteCntr();
    if (counter == m_lastCounter)
        return;
    // Noted before the entries are fetched: one written after this point moves the counter again
    // and is picked up at the next tick.
    m_lastCounter = counter;

    AnyVector entries;
    buffer->getAll(entries);
    if (entries.empty()) {
        ui->logArea->clear();
        return;
    }
    QString html;
    for (const Any& item : entries) {
        if (item.type() != Any::Dict)
            continue;
        const AnyDict& entry = item.asDict();
        const Any* text = entry.find("text");
        if (!text || !text->isText())
            continue;
        const Any* type = entry.find("type");
        const int level = type && type->isNumber() ? type->asInt() : 0;
        html += entryHtml(level, QString::fromStdString(text->asString()));
    }

    QScrollBar* bar = ui->logArea->verticalScrollBar();
    // While the user holds the slider the view stays where it is; otherwise the newest
    // entry comes into view.
    const bool held = bar->isSliderDown();
    // Read before setHtml, which replaces the content and with it the scroll position.
    const int position = bar->value();
    ui->logArea->setHtml(html);
    if (held)
        bar->setValue(position);
    else
        bar->setValue(bar->maximum());
}

void Log::onClear()
{
    kx_log()->clear();
    onUpdate();
}

void Log::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Delete) {
        onClear();
        return;
    }
    EventMapper* hub = eventMapper();
    if (hub && hub->handleGlobalKey(event->key()))
        return;
    QDialog::keyPressEvent(event);
}

void Log::showEvent(QShowEvent* event)
{
    // Makes the counter differ, so the page is rebuilt even if nothing was written since the last
    // update.
    m_lastCounter = -1;
    onUpdate();
    if (EventMapper* hub = eventMapper())
        emit hub->windowToggled(this, true);
    // Follows onUpdate, which records the present state without a signal, as the window already
    // counts as visible here.
    emit statusChanged(StatusNone);
    QDialog::showEvent(event);
}

void Log::hideEvent(QHideEvent* event)
{
    saveWidgetGeometry("logWindow/size", this);
    if (EventMapper* hub = eventMapper())
        emit hub->windowToggled(this, false);
    kx_log()->clearStatus();
    // Back to none, so that the next error or warning counts as a change and is announced.
    m_status = StatusNone;
    QDialog::hideEvent(event);
}

void showStatusMessage(const QString& text)
{
    QWidget* window = findMainWindow();
    if (!window) {
        kxAssertFail("src\\log(21)", nullptr);
        return;
    }
    auto* mainWindow = qobject_cast<QMainWindow*>(window);
    // Null means the window is no QMainWindow; a QMainWindow creates its status bar on demand.
    QStatusBar* bar = mainWindow ? mainWindow->statusBar() : nullptr;
    if (!bar) {
        kxAssertFail("src\\log(26)", nullptr);
        return;
    }
    // The main window's status bar has message slots of its own that keep the text in its
    // message line; a call by name reaches the most derived one.
    if (!QMetaObject::invokeMethod(bar, "showMessage", Qt::DirectConnection, Q_ARG(QString, text)))
        bar->showMessage(text);
}

#include "moc_log.cpp"
