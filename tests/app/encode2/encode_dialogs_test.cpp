// Every dialog plug-in of the program opens from the output page: with the plug-ins the
// registry finds in the program's plug-in folder loaded, the first codec each serves is
// chosen on the page (its multiplexer in the multiplexer list, an encoder in its list
// under a multiplexer that carries it) and its settings button shows the plug-in's dialog.

#include <QApplication>
#include <QDialog>
#include <QFileInfo>
#include <QLibrary>
#include <QTimer>
#include <QToolButton>

#include <string>

#include "dialogplugins/dialogpluginregistry.h"
#include "encode_fixtures.h"
#include "kx_muxer_offers.h"
#include "kxplugcore/registry.h"

using namespace enctest;

namespace {

// The first module of the registry (video encoders, audio encoders, multiplexers) that
// the plug-in `library` serves; "" when it serves none.
std::string firstModuleOf(const QString& library)
{
    for (int type : {KX_MODULE_VENC, KX_MODULE_AENC, KX_MODULE_MUXER})
        for (const Any& info : kx_registry()->modules(type)) {
            const std::string name = info.asDict().get("name").asString();
            const QLibrary* lib = dialogPluginRegistry()->find(name.c_str());
            if (lib && lib->fileName() == library)
                return name;
        }
    return {};
}

// Chooses the module in the page's list, as the user does.
void choose(QComboBox* list, const std::string& module)
{
    const int index = list->findData(QString::fromStdString(module));
    ASSERT_GE(index, 0) << "the page does not offer " << module;
    list->setCurrentIndex(index);
    emit list->activated(index);
}

// Clicks the button and closes each dialog it shows (Cancel): through the prompt layer,
// or as the application's modal window for a dialog running its own loop. The dialogs
// shown, with a title.
int clickAndCloseDialog(QToolButton* button)
{
    int shown = 0;
    KxPrompt::Handler previous = KxPrompt::setHandler([&shown](const KxPrompt::Request& r) {
        if (r.kind != KxPrompt::Kind::Dialog || !r.dialog)
            return KxPrompt::defaultAnswer(r);
        shown += !r.dialog->windowTitle().isEmpty();
        KxPrompt::Answer a;
        a.result = QDialog::Rejected;
        return a;
    });
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&shown] {
        if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            shown += !d->windowTitle().isEmpty();
            d->reject();
        }
    });
    poll.start(10);
    button->click();
    KxPrompt::setHandler(previous);
    return shown;
}

TEST_F(EncodeTest, EveryDialogPluginOfTheProgramOpensFromThePage)
{
    page = std::make_unique<Encode>();
    page->resize(900, 600);
    page->loadDialogPlugins(QString::fromUtf8(KX_TEST_BIN_DIR) + QStringLiteral("/plugins"));
    const QStringList libraries = dialogPluginRegistry()->libraries();
    ASSERT_FALSE(libraries.isEmpty());
    for (const QString& library : libraries) {
        const std::string file = QFileInfo(library).fileName().toStdString();
        SCOPED_TRACE(file);
        const std::string module = firstModuleOf(library);
        ASSERT_FALSE(module.empty()) << "the engine has no codec the plug-in serves";
        const int type = kx_registry()->module(module.c_str())->type();
        QToolButton* button = ui()->muxerAdvanced;
        if (type == KX_MODULE_MUXER) {
            ASSERT_NO_FATAL_FAILURE(choose(ui()->muxer, module));
            selectTarget();
        } else {
            const std::string muxer = kxfix::carrierOf(module, {"vcodecs", "acodecs"});
            ASSERT_FALSE(muxer.empty()) << "no multiplexer carries " << module;
            ASSERT_NO_FATAL_FAILURE(choose(ui()->muxer, muxer));
            const int stream = type == KX_MODULE_VENC ? KX_STREAM_VIDEO : KX_STREAM_AUDIO;
            if (target()->nrStreams(stream) == 0)
                ASSERT_NE(target()->addStream(stream), nullptr);
            select(target()->stream(stream, 0));
            ASSERT_NO_FATAL_FAILURE(choose(stream == KX_STREAM_VIDEO ? ui()->videoCodec : ui()->audioCodec, module));
            ASSERT_EQ(encoderName(stream), module);
            button = stream == KX_STREAM_VIDEO ? ui()->videoAdvanced : ui()->audioAdvanced;
        }
        page->updateView();
        ASSERT_TRUE(button->isEnabled()) << module;
        EXPECT_EQ(clickAndCloseDialog(button), 1) << module;
    }
}

} // namespace
