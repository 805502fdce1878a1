// A small program that asks through the prompt layer and prints each answer on its own
// line; the prompt tests run it with the outside script set.

#include <QApplication>
#include <QDialog>

#include <cstdio>

#include "kxprompt.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    auto out = [](const QString& s) { std::printf("%s\n", s.toUtf8().constData()); };

    out(QString::number(KxPrompt::critical(nullptr, "No encoder plugins found.",
                                           "Can not load plugins from /opt/x/plugins")));
    out(QString::number(KxPrompt::question(nullptr, "Discard?", "Line one\nline\ttwo",
                                           QMessageBox::Yes | QMessageBox::No)));
    out(QString::number(KxPrompt::warning(nullptr, "Save", "Save changes?",
                                          QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel)));
    out(KxPrompt::getOpenFileName(nullptr, "Open project", "/start", "Projects (*.kpj)"));
    out(KxPrompt::getOpenFileNames(nullptr, "Open media", "/media").join(","));
    QDialog dlg;
    dlg.setWindowTitle("Halvex initial setup");
    out(QString::number(KxPrompt::execDialog(&dlg)));
    out(QString::number(KxPrompt::information(nullptr, "Done", "All done")));
    out(QString::number(KxPrompt::information(nullptr, "Again", "And again")));
    return 0;
}
