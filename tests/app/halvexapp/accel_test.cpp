// Acceleration settings files: every "*.kxas" file of a folder, in name order, with the
// default entry of a codec first.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QDomDocument>
#include <QDomElement>

#include <gtest/gtest.h>

#include "accelsettings.h"
#include "helpers.h"

namespace {

// Collects the debug output while it lives.
class DebugCapture {
public:
    // The lines are static and shared by all captures, so each new one starts by emptying them.
    // Captures must not overlap in time.
    DebugCapture()
    {
        s_lines.clear();
        // The previous handler is kept so that the destructor can put it back. While the capture
        // lives, messages are only collected and not passed on to it.
        m_prev = qInstallMessageHandler(&DebugCapture::handler);
    }
    ~DebugCapture() { qInstallMessageHandler(m_prev); }
    bool contains(const QString& text) const
    {
        for (const QString& l : s_lines)
            if (l.contains(text))
                return true;
        return false;
    }

private:
    // Qt takes a plain function pointer without a context argument, so the handler has to be
    // static and can only reach static data.
    static void handler(QtMsgType, const QMessageLogContext&, const QString& msg) { s_lines << msg; }
    static inline QStringList s_lines;
    QtMessageHandler m_prev = nullptr;
};

// A null argument leaves the tag out, while "" writes an empty tag, and the tests for incomplete
// entries use both. The texts are not escaped, so they must not hold characters that mean
// something in XML.
QString entry(const char* codec, const char* file, const char* setting, const char* def = nullptr)
{
    QString s = "<VideoSettings>";
    if (codec)
        s += QString("<CodecName>%1</CodecName>").arg(codec);
    if (file)
        s += QString("<FileName>%1</FileName>").arg(file);
    if (setting)
        s += QString("<SettingName>%1</SettingName>").arg(setting);
    if (def)
        s += QString("<Default>%1</Default>").arg(def);
    return s + "</VideoSettings>";
}

class AccelTest : public ::testing::Test {
protected:
    void write(const QString& name, const QString& body)
    {
        QFile f(dir.path() + "/" + name);
        // A failed ASSERT returns from this helper but not from the test that called it, and it
        // needs a function that returns void.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(body.toUtf8());
    }
    // Gives a complete file with the expected root. Tests that need another root or broken XML
    // call write() instead.
    void writeSettings(const QString& name, const QString& entries)
    {
        write(name, "<?xml version=\"1.0\"?>\n<AccelerationSettings>" + entries + "</AccelerationSettings>\n");
    }
    // "file/setting/default" of every entry of the codec, in order.
    QStringList entriesOf(const AnyDict& d, const char* codec)
    {
        QStringList out;
        const Any& v = d.get(codec);
        // A codec without a vector gives an empty list, so a comparison fails with a readable
        // difference.
        if (v.type() != Any::Vector)
            return out;
        for (const Any& e : v.asVector()) {
            const AnyDict& ed = e.asDict();
            out << anyToQString(ed.get("FileName")) + "/" + anyToQString(ed.get("SettingName")) + "/" + QString::number(ed.get("Default").asInt());
        }
        return out;
    }

    // Each test gets its own fixture object and so its own empty folder, which is removed with it.
    QTemporaryDir dir;
};

TEST_F(AccelTest, EmptyFolderGivesAnEmptyDictionary)
{
    // The old key shows that loading empties the dictionary first, even when there is nothing to
    // read.
    AnyDict d{{"stale", Any(1)}};
    DebugCapture dbg;
    EXPECT_EQ(loadAccelerationSettings(dir.path(), d), 0);
    EXPECT_TRUE(d.empty());
    EXPECT_TRUE(dbg.contains("*** No .kxas files found in"));
    // A folder that does not exist reads the same way.
    d.set("stale", Any(1));
    // The result is 0 here as well, so the return value does not tell a missing folder from an
    // empty one.
    EXPECT_EQ(loadAccelerationSettings(dir.path() + "/missing", d), 0);
    EXPECT_TRUE(d.empty());
}

TEST_F(AccelTest, TwoFilesInNameOrderWithDefaultsFirst)
{
    // Case-insensitive name order: "alpha" before "Beta" (a case-sensitive order would
    // read "Beta" first).
    writeSettings("alpha.kxas", entry("H264", "a1.cfg", "A one") + entry("H264", "a2.cfg", "A two", "True") + entry("MPEG2", "m1.cfg", "M one", "False"));
    writeSettings("Beta.kxas", entry("H264", "b1.cfg", "B one", "True") + entry("H264", "b2.cfg", "B two"));
    // The ending is not ".kxas", so "x.cfg" must not appear below.
    write("gamma.xml", "<AccelerationSettings>" + QString(entry("H264", "x.cfg", "X")) + "</AccelerationSettings>");

    AnyDict d;
    EXPECT_EQ(loadAccelerationSettings(dir.path(), d), 0);
    EXPECT_EQ(d.keys(), (std::vector<std::string>{"H264", "MPEG2"}));
    // Each default entry goes to the front when it is read, so the last one read comes first. The
    // list grows from a1 to a2, a1, then to b1, a2, a1, and b2, which is no default, goes to the
    // end.
    EXPECT_EQ(entriesOf(d, "H264"),
              (QStringList{"b1.cfg/B one/1", "a2.cfg/A two/1", "a1.cfg/A one/0", "b2.cfg/B two/0"}));
    EXPECT_EQ(entriesOf(d, "MPEG2"), QStringList{"m1.cfg/M one/0"});
    const AnyDict& first = d.get("H264").asVector()[0].asDict();
    // Plain ASCII text is stored as an 8-bit string, and the default flag as an int rather than as
    // its text.
    EXPECT_EQ(first.get("FileName").type(), Any::String);
    EXPECT_EQ(first.get("Default").type(), Any::Int32);
}

TEST_F(AccelTest, DefaultTextIsTrimmedAndCaseSensitive)
{
    // Only "True" after trimming makes a default. The second entry therefore moves ahead of the
    // first, while "true" and a missing tag both give 0.
    writeSettings("a.kxas", entry("VC1", "lower.cfg", "lower", "true") + entry("VC1", "spaced.cfg", "spaced", " True ") + entry("VC1", "plain.cfg", "plain"));
    AnyDict d;
    loadAccelerationSettings(dir.path(), d);
    EXPECT_EQ(entriesOf(d, "VC1"),
              (QStringList{"spaced.cfg/spaced/1", "lower.cfg/lower/0", "plain.cfg/plain/0"}));
}

TEST_F(AccelTest, NestedEntriesAndGrandchildNames)
{
    // Entries are found at any depth, but their names are read from direct children only. The one
    // with its CodecName inside Wrap has no codec and is dropped, while the last one shows that
    // spaces, tabs and line ends around a name are trimmed.
    writeSettings("a.kxas",
                  "<Group><Inner>" + entry("H264", "deep.cfg", "Deep") + "</Inner></Group>" + "<VideoSettings><Wrap><CodecName>H264</CodecName></Wrap>"
                                                                                              "<FileName>lost.cfg</FileName><SettingName>Lost</SettingName></VideoSettings>" +
                      "<VideoSettings><CodecName>  H264\n</CodecName><FileName> t.cfg </FileName>"
                      "<SettingName>\tTrimmed </SettingName></VideoSettings>");
    AnyDict d;
    loadAccelerationSettings(dir.path(), d);
    EXPECT_EQ(entriesOf(d, "H264"), (QStringList{"deep.cfg/Deep/0", "t.cfg/Trimmed/0"}));
}

TEST_F(AccelTest, IncompleteEntriesAreSkipped)
{
    // A missing tag and an empty one count the same. Marking an entry as default does not save it
    // either, as the one with an empty file name shows.
    writeSettings("a.kxas", entry(nullptr, "f.cfg", "S") + entry("", "f.cfg", "S") + entry("H264", nullptr, "S") + entry("H264", "f.cfg", nullptr) + entry("H264", "", "S", "True") + entry("H264", "ok.cfg", "OK"));
    DebugCapture dbg;
    AnyDict d;
    loadAccelerationSettings(dir.path(), d);
    EXPECT_EQ(entriesOf(d, "H264"), QStringList{"ok.cfg/OK/0"});
    EXPECT_TRUE(dbg.contains("Missing 'CodecName' tag."));
    EXPECT_TRUE(dbg.contains("Missing 'FileName' tag."));
    EXPECT_TRUE(dbg.contains("Missing 'SettingName' tag."));
}

TEST_F(AccelTest, FilesWithAnotherRootOrBrokenXmlAddNothing)
{
    write("a.kxas", "<OtherRoot>" + entry("H264", "other.cfg", "Other", "True") + "</OtherRoot>");
    // The entry itself is complete, but a file that fails to parse adds nothing, not even the
    // entries ahead of the error.
    write("b.kxas", "<AccelerationSettings>" + entry("H264", "broken.cfg", "Broken")); // not closed
    writeSettings("c.kxas", entry("H264", "good.cfg", "Good"));
    QDir(dir.path()).mkdir("d.kxas"); // a folder of that name cannot be read
    DebugCapture dbg;
    AnyDict d;
    // Files that cannot be used do not change the result or stop the loading: c.kxas comes after
    // two of them and is still read.
    EXPECT_EQ(loadAccelerationSettings(dir.path(), d), 0);
    EXPECT_EQ(entriesOf(d, "H264"), QStringList{"good.cfg/Good/0"});
    EXPECT_TRUE(dbg.contains("root tag is not AccelerationSettings."));
    EXPECT_TRUE(dbg.contains("is not a valid xml file."));
}

TEST_F(AccelTest, NamesOutsideAsciiStayIntact)
{
    // The escapes are UTF-8 bytes. A hex escape runs on until a character that is no hex digit, so
    // the "g" ends it here; a letter from a to f in that place would be taken into it.
    writeSettings("a.kxas", entry("H264", "r\xc3\xa9glage.cfg", "R\xc3\xa9glage \xe6\x97\xa5"));
    AnyDict d;
    loadAccelerationSettings(dir.path(), d);
    const AnyDict& e = d.get("H264").asVector()[0].asDict();
    // Text outside ASCII is stored as a wide string, unlike the plain names checked above, so
    // readers must accept both types.
    EXPECT_EQ(e.get("FileName").type(), Any::WString);
    EXPECT_EQ(anyToQString(e.get("SettingName")), QString::fromUtf8("R\xc3\xa9glage \xe6\x97\xa5"));
}

TEST(AccelChildText, FirstDirectChildOnly)
{
    QDomDocument doc;
    ASSERT_TRUE(doc.setContent(QString("<r><a> one </a><a>two</a><b><c>deep</c></b></r>")));
    const QDomElement r = doc.documentElement();
    // Of two children with the same name the first counts, and its text is trimmed. The "c" lies
    // one level too deep and gives an empty text, just like a name that does not exist.
    EXPECT_EQ(childElementText(r, "a"), "one");
    EXPECT_EQ(childElementText(r, "c"), "");
    EXPECT_EQ(childElementText(r, "missing"), "");
}

} // namespace
