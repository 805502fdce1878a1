#pragma once
// Shared by the dialog plug-in tests: driving a settings dialog offscreen, as a user would,
// while edit() runs it modally; reading a settings block (a plug-in's exports: see
// kx_dialog_plugin_loader.h).

#include <dlfcn.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDropEvent>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QVariant>

#include <array>
#include <filesystem>
#include <fstream>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kx_dialog_plugin_loader.h"
#include "kx_dialog_test_files.h"
#include "kxdlg/configstate.h"
#include "kxdlg/dlgapi.h"
#include "kxplugcore/codec.h"
#include "kxplugcore/exceptions.h"

namespace kxdlgtest {

// A test with a fresh temporary folder `dir` (/tmp/kxdlg_filesXXXXXX), removed after it.
class TempFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/kxdlg_filesXXXXXX";
        dir = mkdtemp(tmpl);
    }
    void TearDown() override
    {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    std::filesystem::path dir;
};

// The open settings dialog among the application's windows, or null.
inline QDialog* findOpenDialog(const char* formName)
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* d = qobject_cast<QDialog*>(w);
        if (d && d->isVisible() && d->objectName() == QLatin1String(formName))
            return d;
    }
    return nullptr;
}

// Queues `drive` to run on the dialog once the modal run has shown it. `drive` ends the
// run (OK or Cancel); if it does not, or the dialog never shows, the run is cancelled so
// the test cannot hang. `seen` tells whether the dialog was found.
inline void whenShown(const char* formName, std::function<void(QDialog*)> drive, bool* seen)
{
    *seen = false;
    QTimer::singleShot(0, [formName, drive, seen] {
        QPointer<QDialog> d = findOpenDialog(formName);
        if (!d)
            return;
        *seen = true;
        drive(d);
        if (d && d->isVisible()) // `drive` may have deleted it
            d->reject();
    });
}

// Runs `entry`'s edit() on `codec` with `drive` acting on the shown dialog `formName`;
// expects edit() to return 0 and tells whether the dialog showed.
inline bool editShown(SettingsDlg& entry, KxCodec* codec, const char* formName,
                      const std::function<void(QDialog*)>& drive, QWidget* parent = nullptr)
{
    bool seen = false;
    whenShown(formName, drive, &seen);
    EXPECT_EQ(entry.edit(codec, parent), 0);
    return seen;
}

template <class W>
W* control(QWidget* dlg, const char* name)
{
    W* w = dlg->findChild<W*>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
}

inline void clickOk(QDialog* d) { control<QPushButton>(d, "ok")->click(); }
inline void clickCancel(QDialog* d) { control<QPushButton>(d, "cancel")->click(); }

// Picks item `index` of a combo box with the keyboard (Home, then Down), as a user does;
// a disabled box takes no keys.
inline void pickItem(QComboBox* box, int index)
{
    QTest::keyClick(box, Qt::Key_Home);
    for (int i = 0; i < index; ++i)
        QTest::keyClick(box, Qt::Key_Down);
}

inline std::vector<std::string> itemTexts(const QComboBox* box)
{
    std::vector<std::string> out;
    for (int i = 0; i < box->count(); ++i)
        out.push_back(box->itemText(i).toStdString());
    return out;
}

// Chooses text in the dialog's combo box the way a user does (the choice is activated).
inline void chooseText(QWidget* dialog, const char* combo, const char* text)
{
    auto* c = dialog->findChild<QComboBox*>(QString::fromLatin1(combo));
    ASSERT_NE(c, nullptr) << combo;
    const int i = c->findText(QString::fromLatin1(text));
    ASSERT_GE(i, 0) << text;
    c->setCurrentIndex(i);
    emit c->textActivated(c->itemText(i));
}

// A state of the given fields, each enabled.
inline ConfigState stateOf(std::initializer_list<std::pair<const char*, QVariant>> fields)
{
    ConfigState s;
    for (const auto& f : fields)
        s.insert(QString::fromLatin1(f.first), f.second, true);
    return s;
}

// Sends a drag entering (type DragEnter) or a drop (Drop) of the local file path onto
// target; true when the target accepted it.
inline bool sendUrl(QWidget* target, QEvent::Type type, const QString& path)
{
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(path)});
    if (type == QEvent::DragEnter) {
        QDragEnterEvent e(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        e.setAccepted(false);
        QCoreApplication::sendEvent(target, &e);
        return e.isAccepted();
    }
    QDropEvent e(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    e.setAccepted(false);
    QCoreApplication::sendEvent(target, &e);
    return e.isAccepted();
}

// The settings block `S` carried by `v`; all zero when `v` is no block of that size.
template <class S>
S blockAs(const Any& v)
{
    S s;
    std::memset(&s, 0, sizeof s);
    if (v.type() == Any::Block && v.size() == int(sizeof s))
        std::memcpy(&s, v.data(), sizeof s);
    return s;
}

// The bytes of a settings block, and a block from its bytes.
template <class S>
std::array<unsigned char, sizeof(S)> bytesOf(const S& s)
{
    std::array<unsigned char, sizeof(S)> b;
    std::memcpy(b.data(), &s, sizeof s);
    return b;
}

template <class S>
S fieldsOf(const std::array<unsigned char, sizeof(S)>& b)
{
    S s;
    std::memcpy(&s, b.data(), sizeof s);
    return s;
}

// A codec whose "settings" is whatever the test gives it; every other parameter is unknown.
// Records the name of every write.
class SettingsOnlyCodec : public KxCodec {
public:
    SettingsOnlyCodec(Any s, const char* codecName) : settings(std::move(s)), m_name(codecName) {}
    using KxCodec::getParam;
    void getParam(const char* name, Any& v) override
    {
        v = std::strcmp(name, "settings") == 0 ? settings : Any();
    }
    int setParam(const char* name, const Any& v) override
    {
        writes.push_back(name);
        if (std::strcmp(name, "settings") == 0)
            settings = v;
        return 0;
    }
    const char* name() const override { return m_name; }
    Any settings;
    std::vector<std::string> writes;

private:
    const char* m_name;
};

// A SettingsOnlyCodec that also answers the parameters in `answers` (a write to one of them
// replaces its answer) and refuses writes to the names in `refused`, as the engine refuses
// an unknown parameter.
class AnsweringCodec : public SettingsOnlyCodec {
public:
    using SettingsOnlyCodec::SettingsOnlyCodec;
    using KxCodec::getParam;
    void getParam(const char* name, Any& v) override
    {
        const auto it = answers.find(name);
        if (it != answers.end())
            v = it->second;
        else
            SettingsOnlyCodec::getParam(name, v);
    }
    int setParam(const char* name, const Any& v) override
    {
        if (refused.count(name))
            KxParamException::raise("unknown parameter '%s'", name);
        const int r = SettingsOnlyCodec::setParam(name, v);
        const auto it = answers.find(name);
        if (it != answers.end())
            it->second = v;
        return r;
    }
    std::map<std::string, Any> answers;
    std::set<std::string> refused;
};

} // namespace kxdlgtest
