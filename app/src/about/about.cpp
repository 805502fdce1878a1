/*
 * Builds the About box from its designer form and puts the version text into it; showAboutBox
 * makes a new box for each call, so only the text is kept between calls.
 */
#include "about.h"

#include "kxicons.h"
#include "kxprompt.h"
#include "kxversion.h"
#include "ui_about.h"

const QString& aboutVersionText()
{
    static const QString text = QStringLiteral(
        "<html><body><p><font size=\"+1\"><b>Corvanta Halvex</b></font>   v" KX_VERSION_FULL "</p>"
        "<p>Copyright &copy; Corvanta. All rights reserved.</p>"
        "<p>This program is protected by copyright law and international treaties. Copying or "
        "distributing it, or any part of it, without the permission of Corvanta is not "
        "allowed.</p>"
        "<p>Media are decoded, filtered and encoded with the FFmpeg libraries, which are "
        "distributed under their own licences.</p>"
        "</body></html>");
    return text;
}

About::About(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::AboutClass>())
{
    // The product picture lives in the shared icon resource.
    kxInitIcons();
    // Creates the widgets, so the label and the button can be used only after it.
    ui->setupUi(this);
    ui->label_2->setText(aboutVersionText());
    connect(ui->ok, &QPushButton::clicked, this, &QDialog::accept);
}

// Defaulted here because deleting ui needs the complete Ui::AboutClass, which the header only
// forward-declares.
About::~About() = default;

int showAboutBox(QWidget* parent)
{
    auto* box = new About(parent);
    const int result = KxPrompt::execDialog(box, box->windowTitle());
    delete box;
    return result;
}

#include "moc_about.cpp"
