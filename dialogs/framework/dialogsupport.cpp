/*
 * Helpers shared by the dialogs: the Info window's colours and texts, skins, the save prompt, and
 * key and drop handling. The message colours live in one static object, which kxSetupInfoWindow
 * resets, kxApplyInfoColourRule may flatten and kxShowMessageTexts reads, so the calls belong in
 * that order. The shown text comes from kxMessageTexts, where the message printers collect it.
 * kxFilterDialogEvent does not change a skin or load a file itself but calls the functions it is
 * given.
 */
#include "kxdlg/dialogsupport.h"

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QPalette>
#include <QTextEdit>
#include <QUrl>

#include "kxdlg/dlgmessages.h"
#include "kxprompt.h"

KxInfoColours& kxInfoColours()
{
    static KxInfoColours colours;
    return colours;
}

void kxSetupInfoWindow(QTextEdit* infoWindow)
{
    if (!infoWindow)
        return;
    QPalette palette = infoWindow->palette();
    // The three groups are set separately so that the background stays black when the window loses
    // focus or is disabled.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        palette.setColor(group, QPalette::Base, Qt::black);
    infoWindow->setPalette(palette);
    kxInfoColours() = KxInfoColours();
    kxSetInfoWindow(infoWindow);
}

// Flattening overwrites the error and warning colours, so a later call with true does not bring
// them back; assigning a fresh KxInfoColours, as kxSetupInfoWindow does, is what restores them.
void kxApplyInfoColourRule(bool coloured)
{
    if (coloured)
        return;
    KxInfoColours& c = kxInfoColours();
    c.error = c.information;
    c.warning = c.information;
}

void kxShowMessageTexts(QTextEdit* infoWindow)
{
    if (!infoWindow)
        return;
    const KxMessageTexts& texts = kxMessageTexts();
    const KxInfoColours& colours = kxInfoColours();
    infoWindow->clear();
    // The array order is the display order. The printers end each message with a newline, so the
    // parts need no separator between them.
    const std::pair<const QString*, QColor> parts[] = {
        {&texts.warningText, colours.warning},
        {&texts.errorText, colours.error},
        {&texts.infoText, colours.information},
    };
    QTextCursor cursor = infoWindow->textCursor();
    cursor.movePosition(QTextCursor::End);
    for (const auto& [text, colour] : parts) {
        if (text->isEmpty())
            continue;
        QTextCharFormat format;
        format.setForeground(colour);
        cursor.insertText(*text, format);
    }
}

void kxLoadSkin(QWidget* dialog, const QString& prefix, const QString& name)
{
    if (!dialog)
        return;
    QFile file(QStringLiteral(":/%1/skins/%2.qss").arg(prefix, name));
    // Stays empty if the resource cannot be opened, and setting an empty sheet removes the earlier
    // skin.
    QString sheet;
    if (file.open(QIODevice::ReadOnly))
        sheet = QString::fromLatin1(file.readAll());
    dialog->setStyleSheet(sheet);
}

QString kxAskSaveFileName(QWidget* parent, const QString& caption, const QString& folder,
                          const QString& filter, const QString& title)
{
    QString name = KxPrompt::getSaveFileName(parent, caption, folder, filter);
    if (name.isEmpty())
        return QString();
    const QString lower = name.toLower();
    // The test ignores case, so "a.CFG" stays as it is while "a.txt" becomes "a.txt.ini". The
    // suffix is added before the exists test, so that the test looks at the name that is returned.
    if (!lower.endsWith(QLatin1String(".cfg")) && !lower.endsWith(QLatin1String(".ini")))
        name += QLatin1String(".ini");
    if (QFileInfo::exists(name)) {
        const auto answer = KxPrompt::question(
            parent, title,
            QCoreApplication::translate("KxDialogSupport", "File already exists.\nDo you want to overwrite it?"),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton);
        if (answer != QMessageBox::Yes)
            return QString();
    }
    return name;
}

void kxReportSaveFailure(QWidget* parent, const QString& title, const QString& path)
{
    KxPrompt::warning(parent, title,
                      QCoreApplication::translate("KxDialogSupport", "Can not save settings to %1.").arg(path));
}

QString kxDroppedFile(const QMimeData* data, const QStringList& suffixes, bool caseInsensitive)
{
    if (!data || !data->hasUrls() || data->urls().isEmpty())
        return QString();
    const QString path = data->urls().first().toLocalFile();
    if (path.isEmpty())
        return QString();
    // suffix() gives the part after the last dot without the dot, so "my.set.cfg" is matched as
    // "cfg" and the list must hold bare suffixes.
    const QString suffix = QFileInfo(path).suffix();
    const Qt::CaseSensitivity cs = caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive;
    return suffixes.contains(suffix, cs) ? path : QString();
}

QString kxFolderOf(const QString& path)
{
    return QFileInfo(path).absolutePath();
}

void kxFilterDialogEvent(QWidget* dialog, QWidget* tabs, QObject* watched, QEvent* event,
                         const QStringList& suffixes, const std::function<void(const QString&)>& skin,
                         const std::function<void(const QString&)>& load, bool suffixAnyCase)
{
    if (watched == dialog && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_F5)
            skin(QStringLiteral("default"));
        else if (key == Qt::Key_F6)
            skin(QStringLiteral("metal"));
    } else if (watched == tabs && event->type() == QEvent::DragEnter) {
        auto* drag = static_cast<QDragEnterEvent*>(event);
        // Without this acceptance Qt shows the drop as refused and sends the tabs no Drop event.
        if (!kxDroppedFile(drag->mimeData(), suffixes, suffixAnyCase).isEmpty())
            drag->acceptProposedAction();
    } else if (watched == tabs && event->type() == QEvent::Drop) {
        auto* drop = static_cast<QDropEvent*>(event);
        const QMimeData* data = drop->mimeData();
        if (data && data->hasUrls() && !data->urls().isEmpty()) {
            load(data->urls().first().toLocalFile());
            drop->acceptProposedAction();
        }
    }
}
