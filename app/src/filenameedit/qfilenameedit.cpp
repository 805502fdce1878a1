/*
 * Holds an output path as separate parts and shows it in a line edit in two forms: the whole path,
 * elided to fit, without the focus, and the bare base name with it. A path from outside is split
 * by the model and drawn by refreshDisplay. Losing the focus reads the typed text back as the base
 * name, rebuilds the path and splits it again. Escape and Return only move the focus away, so
 * focusOutEvent is the one place where typing is taken or dropped, and the cancelled flag tells it
 * which.
 */
#include "qfilenameedit.h"

#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QKeyEvent>

#include "kxplugcore/log.h"

namespace {

void trace(const char* what, const QString& text)
{
    kx_dbg()->info("%s%s", what, text.toLocal8Bit().constData());
}

} // namespace

// ---------------------------------------------------------------- FilenameModel

QString FilenameModel::fileName() const
{
    return extension.isEmpty() ? baseName : QStringLiteral("%1.%2").arg(baseName, extension);
}

QString FilenameModel::path() const
{
    if (baseName.isEmpty())
        return QString();
    return directory.isEmpty() ? fileName() : QDir(directory).absoluteFilePath(fileName());
}

QString FilenameModel::displayPath() const
{
    if (baseName.isEmpty())
        return QString();
    if (folderStructure.isEmpty())
        return path();
    // Directory "/v", folder structure "A/B" and file "m.ts" give "/v/[A/B]/m.ts"; the brackets
    // exist only in this text and never reach path().
    return QDir(directory + QStringLiteral("/[") + folderStructure + QStringLiteral("]")).absoluteFilePath(fileName());
}

void FilenameModel::setFromPath(const QString& path)
{
    if (path.isEmpty()) {
        // No name at all: no folder either (not the working folder).
        extension.clear();
        directory.clear();
        baseName.clear();
        return;
    }
    const QFileInfo info(path);
    // Only the last dot splits the name: "/v/a.b.ts" gives the extension "ts" and the base name
    // "a.b", which fileName joins again without loss.
    extension = info.suffix();
    directory = info.absolutePath();
    baseName = info.completeBaseName();
}

// ---------------------------------------------------------------- QFilenameEdit

QFilenameEdit::QFilenameEdit(QWidget* parent) : QLineEdit(parent), m_model(std::make_unique<FilenameModel>())
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_model->elideMode = Qt::ElideMiddle;
    setAlignment(Qt::AlignRight);
    setToolTip(m_model->displayPath());
}

QFilenameEdit::~QFilenameEdit() = default;

QString QFilenameEdit::filename() const
{
    return m_model->path();
}

void QFilenameEdit::setText(QString path)
{
    trace("set text: setting text to ", path);
    if (hasFocus() || m_emitting)
        return;
    _setText(path);
}

void QFilenameEdit::_setText(const QString& path)
{
    trace("_set text: setting text to ", path);
    m_model->setFromPath(path);
    refreshDisplay();
}

void QFilenameEdit::setFolderStructure(const QString& subPath)
{
    if (hasFocus())
        return;
    m_model->folderStructure = subPath;
    refreshDisplay();
}

Qt::TextElideMode QFilenameEdit::textElideMode() const
{
    return m_model->elideMode;
}

void QFilenameEdit::setTextElideMode(Qt::TextElideMode mode)
{
    m_model->elideMode = mode;
    refreshDisplay();
}

void QFilenameEdit::refreshDisplay()
{
    // The base class's setText is called below because our own would take the elided text for a
    // new path and split it into the model.
    const QString shown = m_model->displayPath();
    const QFontMetrics metrics(font());
    if (metrics.horizontalAdvance(shown) > width())
        QLineEdit::setText(metrics.elidedText(shown, m_model->elideMode, width()));
    else
        QLineEdit::setText(shown);
    setToolTip(shown);
}

void QFilenameEdit::mousePressEvent(QMouseEvent* event)
{
    kx_dbg()->info("EVENT!");
    QLineEdit::mousePressEvent(event);
}

void QFilenameEdit::endEditing(bool cancel)
{
    // The flag has to be set before the focus moves, since focusOutEvent reads it and may run
    // inside setFocus.
    m_model->cancelled = cancel;
    if (QWidget* p = parentWidget())
        p->setFocus(Qt::OtherFocusReason);
    else
        clearFocus();
}

void QFilenameEdit::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
        event->accept();
        endEditing(true);
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        event->accept();
        endEditing(false);
        return;
    default:
        QLineEdit::keyPressEvent(event);
    }
}

void QFilenameEdit::focusInEvent(QFocusEvent* event)
{
    if (!m_model->path().isEmpty()) {
        trace("focus In: setting text to ", m_model->baseName);
        QLineEdit::setText(m_model->baseName);
    }
    QLineEdit::focusInEvent(event);
}

void QFilenameEdit::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    bool edited = false;
    const QString typed = text();
    if (!m_model->cancelled && !typed.isEmpty()) {
        trace("focus Out: setting filename to ", typed);
        // The typed text replaces the base name only, so "x.mkv" with the extension "ts" becomes
        // "x.mkv.ts". An emptied edit does not get here and keeps the old name.
        m_model->baseName = typed;
        edited = true;
    }
    // Cleared here so that one Escape does not also discard the next edit.
    m_model->cancelled = false;
    const QString rebuilt = m_model->path();
    trace("focus Out: setting text to ", rebuilt);
    _setText(rebuilt);
    if (edited) {
        // The model already holds the new name, so a slot may read filename(); if it hands a path
        // back through setText, the flag makes that call do nothing.
        m_emitting = true;
        emit textEdited();
        m_emitting = false;
    }
}

#include "moc_qfilenameedit.cpp"
