// The shared helper functions: value conversion and display texts, sizes and times,
// path shortening, XML dictionary files, window geometry, desktop hand-offs, extended
// preset folders, the main-window lookup and channel-map keys.

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QUrl>
#include <QWidget>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "helpers.h"
#include "inputfile.h"
#include "kxplugcore/kxtypes.h"
#include "kxplugcore/log.h"
#include "kxplugcore/presets.h"
#include "kxprompt.h"
#include "settings_testenv.h"

namespace {

// ---- Any <-> QString ---------------------------------------------------------------------

struct ConvCase {
    QString text;
    int kind;
};

// Each text goes to an Any and back, so the chosen kind is checked together with a lossless
// return. The edge lies between 127 and 128: a text holding character 127 stays String, a lone 128
// already gives WString. One wide character is enough to make the whole text wide, as in the third
// case.
TEST(HelpersConversion, QStringToAnyPicksNarrowOnlyForAscii)
{
    const ConvCase cases[] = {
        {"abc", Any::String},
        {"", Any::String},
        {QString::fromUtf8("caf\xc3\xa9"), Any::WString}, // é (233)
        {QString(QChar(127)) + "x", Any::String},
        {QString(QChar(128)), Any::WString},
        {QString::fromUtf8("\xe6\x97\xa5\xe6\x9c\xac"), Any::WString}, // CJK
        {QString::fromUtf16(u"\U0001F600"), Any::WString},             // surrogate pair
    };
    for (const ConvCase& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const Any a = qStringToAny(c.text);
        EXPECT_EQ(a.type(), c.kind);
        EXPECT_EQ(anyToQString(a), c.text);
    }
    // A null QString is a different input from the "" in the table, and it must still give an
    // empty String, not an invalid Any.
    const Any empty = qStringToAny(QString());
    EXPECT_EQ(empty.type(), Any::String);
    EXPECT_EQ(empty.asString(), "");
    // A wide text keeps its UTF-16 units exactly.
    EXPECT_EQ(qStringToAny(QString::fromUtf8("\xc3\xa9")).asWString(), std::u16string(u"\u00e9"));
}

// Numbers are not formatted here, unlike in anyToText: Any(5) gives "N/A" and not "5". An invalid
// Any gives the same fixed text, not an empty one.
TEST(HelpersConversion, AnyToQStringOfOtherKindsIsNA)
{
    for (const Any& a : {Any(5), Any(2.5), Any(int64_t(7)), Any(), Any(AnyDict()), Any(AnyVector())})
        EXPECT_EQ(anyToQString(a), "N/A") << a.typeName();
    // Narrow engine texts are UTF-8.
    EXPECT_EQ(anyToQString(Any("gr\xc3\xbc\xc3\x9f")), QString::fromUtf8("gr\xc3\xbc\xc3\x9f"));
}

TEST(HelpersConversion, TextsEndAtTheirFirstZero)
{
    // The explicit lengths keep the zero inside the input. Built from the bare literals, the
    // strings would already end at it and the cut made by the conversions would go untested.
    EXPECT_EQ(anyToQString(Any(std::string("ab\0cd", 5))), "ab");
    EXPECT_EQ(anyToQString(Any(std::u16string(u"\u00e9x\0y", 4))), QString::fromUtf8("\xc3\xa9x"));
    EXPECT_EQ(qStringToAny(QString::fromUtf16(u"ab\0cd", 5)).asString(), "ab");
}

// ---- display texts -----------------------------------------------------------------------

struct TextCase {
    Any value;
    const char* expected;
};

// Doubles near a whole number in the int range print without decimals, others with three. Both
// sides of the tolerance are pinned: 2.999995 gives 3 but 2.99999 gives 3.000, while 3.00001 still
// gives 3. A tiny negative value prints 0 without a minus sign. Kinds without a text form print
// "Invalid" and their type name.
TEST(HelpersText, AnyToTextByKind)
{
    // The media time is 3723456 ms: 3600000 for one hour, 120000 for two minutes and 3456 for the
    // rest, hence 1:02:03:456. TicksPerSecond / 1000 is the number of ticks in a millisecond.
    const TextCase cases[] = {
        {Any(42), "42"},
        {Any(-7), "-7"},
        {Any(2.999995), "3"},
        {Any(3.00001), "3"},
        {Any(-0.000001), "0"},
        {Any(2.99999), "3.000"},
        {Any(2.5), "2.500"},
        {Any(25.0), "25"},
        {Any(-2.5), "-2.500"},
        {Any(1e12), "1000000000000.000"}, // beyond the int range: no truncation
        {Any(-1e12), "-1000000000000.000"},
        {Any(int64_t(1) << 40), "1099511627776"},
        {Any("text"), "text"},
        {Any(std::u16string(u"w\u00e9")), "w\xc3\xa9"},
        {Any(MediaTime(int64_t(3723456) * (MediaTime::TicksPerSecond / 1000))), "1:02:03:456"},
        {Any(MediaTime(0)), "0:00:00:000"},
        {Any(), "Invalid (invalid)"},
        {Any(AnyDict()), "Invalid (dict)"},
        {Any(AnyVector()), "Invalid (vector)"},
        {Any::block("ab", 2), "Invalid (block)"},
        {Any(KxFramerate(25, 1)), "Invalid (framerate)"},
        {Any::pair(1, 2), "Invalid (pair)"},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.value.toString());
        EXPECT_EQ(anyToText(c.value), QString::fromUtf8(c.expected));
    }
    // Not a number: printed, never converted to an int.
    EXPECT_EQ(anyToText(Any(std::numeric_limits<double>::quiet_NaN())).toLower(), "nan");
}

// The unit is chosen from the exact byte count and the number is rounded afterwards, so 1048575 is
// still below the MB limit and prints 1024.0 KB, while one byte more prints 1.0 MB. Only GB values
// carry two decimals. Negative sizes stay in KB even beyond a megabyte: -5000000 / 1024 is about
// -4882.8.
TEST(HelpersText, FormatByteSize)
{
    const std::pair<qint64, const char*> cases[] = {
        {0, "0.0 KB"},
        {1023, "1.0 KB"},
        {1048575, "1024.0 KB"},
        {1048576, "1.0 MB"},
        {1073741823, "1024.0 MB"},
        {1073741824, "1.00 GB"},
        {5LL * 1073741824 + 536870912, "5.50 GB"},
        {-5, "-0.0 KB"},
        {-5000000, "-4882.8 KB"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatByteSize(c.first), c.second) << c.first;
}

// Seconds are rounded before they are split, so 3599.5 becomes 3600 and carries into the hour
// instead of showing 60 seconds. Hours do not wrap after a day: 90061 is 25 * 3600 + 60 + 1. NaN
// and infinity give zero time.
TEST(HelpersText, FormatHms)
{
    const std::pair<double, const char*> cases[] = {
        {3599.5, "1:00:00"},
        {3599.4, "0:59:59"},
        {59.4, "0:00:59"},
        {0.0, "0:00:00"},
        {-0.4, "0:00:00"},
        {90061.0, "25:01:01"},
        {std::numeric_limits<double>::quiet_NaN(), "0:00:00"},
        {std::numeric_limits<double>::infinity(), "0:00:00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        EXPECT_EQ(formatHms(c.first), c.second);
        const Any a = formatHmsAny(c.first);
        EXPECT_EQ(a.type(), Any::String);
        EXPECT_EQ(a.asString(), c.second);
    }
}

// ---- shortenPath -------------------------------------------------------------------------

TEST(HelpersPath, ShortenPathOnPosixPaths)
{
    // The 42-character path /Media/Projects/Season2009/Summer/clip.avi: the limits are
    // two less than for the same path under a drive letter, so each step keeps the same
    // folders.
    const QString p = "/Media/Projects/Season2009/Summer/clip.avi";
    ASSERT_EQ(p.size(), 42);
    // The limit steers how many folders are kept, it does not bound the result: limit 18 gives 20
    // characters, limit 20 gives 31 and limit 38 gives 46. The file name and its nearest folder
    // stay even at limit 0.
    const std::pair<int, const char*> cases[] = {
        {42, "/Media/Projects/Season2009/Summer/clip.avi"}, // not longer: unchanged
        {100, "/Media/Projects/Season2009/Summer/clip.avi"},
        {18, "/.../Summer/clip.avi"},
        {28, "/Media/.../Season2009/Summer/clip.avi"},
        {38, "/Media/.../Projects/Season2009/Summer/clip.avi"}, // longer than the input
        {20, "/.../Season2009/Summer/clip.avi"},                // the crossing folder stays
        {0, "/.../Summer/clip.avi"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shortenPath(p, c.first), c.second) << c.first;

    // Short paths with few folders.
    EXPECT_EQ(shortenPath("/a/b.txt", 3), "/.../b.txt");
    EXPECT_EQ(shortenPath("/", 0), "/.../");
    // A relative path is shortened from its absolute form.
    EXPECT_EQ(shortenPath("sub/dir/file.txt", 5), "/.../dir/file.txt");
}

// ---- XML dictionary files ----------------------------------------------------------------

TEST(HelpersXml, StoreAndRestoreRoundTrip)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A folder name outside ASCII gives a wide path.
    ASSERT_TRUE(QDir(dir.path()).mkpath(QString::fromUtf8("proj\xc3\xa9")));
    const QString path = dir.path() + QString::fromUtf8("/proj\xc3\xa9/a.kpj");
    // Guards the premise of the test: with a narrow path the round trip would pass without ever
    // using a wide file name.
    ASSERT_EQ(qStringToAny(path).type(), Any::WString);

    AnyDict d;
    d.set("count", Any(12));
    // The angle brackets must be escaped on writing, or they would be read back as markup and the
    // comparison with d would fail.
    d.set("name", Any("clip <1>"));
    d.set("list", Any(AnyVector{Any(1), Any(2.5)}));
    EXPECT_EQ(storeXmlDict(path, d, "HalvexProject"), 0);
    ASSERT_TRUE(QFile::exists(path));

    AnyDict back;
    Any root;
    EXPECT_EQ(restoreXmlDict(path, back, root), 0);
    EXPECT_EQ(back, d);
    EXPECT_EQ(anyToQString(root), "HalvexProject");
}

TEST(HelpersXml, MissingDamagedAndRefusedFiles)
{
    QTemporaryDir dir;
    const QString missing = dir.path() + "/missing.kms";
    // The entry is there before the failing calls, so a restore that cleared the caller's
    // dictionary before it knew the file was readable would be noticed.
    AnyDict d{{"keep", Any(1)}};
    Any root("unchanged");
    EXPECT_EQ(restoreXmlDict(missing, d, root), -1);
    EXPECT_EQ(d.get("keep"), Any(1));

    const QString damaged = dir.path() + "/damaged.kms";
    QFile f(damaged);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("<ModuleSettings version=\"3\"><int k=\"a\">1</int>"); // cut short
    f.close();
    EXPECT_EQ(restoreXmlDict(damaged, d, root), -1);
    EXPECT_EQ(d.get("keep"), Any(1));

    // No root tag: nothing is written.
    const QString noRoot = dir.path() + "/noroot.kms";
    // The dictionary itself can be stored, so the missing tag is the only ground for the refusal.
    // Null and empty tags count alike.
    EXPECT_NE(storeXmlDict(noRoot, d, nullptr), 0);
    EXPECT_NE(storeXmlDict(noRoot, d, ""), 0);
    EXPECT_FALSE(QFile::exists(noRoot));
    // A folder that does not exist.
    EXPECT_NE(storeXmlDict(dir.path() + "/no/such/dir/x.kms", d, "ModuleSettings"), 0);
}

// ---- window geometry ---------------------------------------------------------------------

class HelpersSettingsTest : public ::testing::Test {
protected:
    // Cleared before and after each test: geometry left by an earlier test would be restored here,
    // and keys written here would spoil tests that expect an empty store.
    void SetUp() override { kxtest::clearSettingsStore(); }
    void TearDown() override { kxtest::clearSettingsStore(); }
};

TEST_F(HelpersSettingsTest, WidgetGeometryIsSavedAndRestored)
{
    QWidget a;
    a.setGeometry(40, 50, 321, 234);
    saveWidgetGeometry("logWindow/size", &a);
    {
        QSettings s;
        EXPECT_EQ(s.value("logWindow/size").typeId(), QMetaType::QByteArray);
    }
    QWidget b;
    b.resize(100, 100);
    restoreWidgetGeometry("logWindow/size", &b);
    EXPECT_EQ(b.size(), QSize(321, 234));

    // A key without a byte array leaves the widget as it is.
    {
        QSettings s;
        s.setValue("batchEdit/size", "not geometry");
    }
    QWidget c;
    c.resize(77, 66);
    restoreWidgetGeometry("batchEdit/size", &c);
    restoreWidgetGeometry("mainWindow/size", &c); // not stored
    EXPECT_EQ(c.size(), QSize(77, 66));
}

// The child is 50 by 40, so its own points run from 0 to 49 and from 0 to 39: the offset (49, 39)
// is still inside, (50, 0) and (0, 40) are just outside. Offsets start at the mapped corner, so
// the cases hold wherever the top window is placed.
TEST(HelpersWidget, ContainsGlobalPosIncludesTheEdges)
{
    QWidget top;
    top.setGeometry(100, 200, 300, 300);
    QWidget child(&top);
    child.setGeometry(10, 20, 50, 40);
    const QPoint tl = child.mapToGlobal(QPoint(0, 0));
    const std::pair<QPoint, bool> cases[] = {
        {tl, true},
        {tl + QPoint(49, 39), true},
        {tl + QPoint(25, 20), true},
        {tl + QPoint(50, 0), false},
        {tl + QPoint(0, 40), false},
        {tl + QPoint(-1, 0), false},
        {tl + QPoint(0, -1), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(widgetContainsGlobalPos(c.first, &child), c.second)
            << c.first.x() << "," << c.first.y();
    EXPECT_FALSE(widgetContainsGlobalPos(tl, nullptr));
}

// ---- desktop hand-offs -------------------------------------------------------------------

class DesktopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        file = dir.path() + "/manual.pdf";
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("%PDF-1.4\n");
        // Nothing reaches the real desktop: the replacement records each URL and reports
        // openResult. It captures the fixture, so it must not outlive it; TearDown puts back the
        // opener returned here.
        previous = setDesktopOpener([this](const QUrl& u) {
            opened.append(u);
            return openResult;
        });
        // loggedWarning searches all recent entries, so a warning left by an earlier test could
        // satisfy it.
        kx_dbg()->clearRecent();
    }
    void TearDown() override { setDesktopOpener(previous); }

    bool loggedWarning(const std::string& text) const
    {
        for (const KxLogEntry& e : kx_dbg()->recent())
            if (e.level == KX_DBG_WARNING && e.text.find(text) != std::string::npos)
                return true;
        return false;
    }

    QTemporaryDir dir;
    QString file;
    QList<QUrl> opened;
    // Applies to each call of the replacement opener: when false, opening the folder as a fallback
    // is reported as failed too.
    bool openResult = true;
    KxDesktopOpener previous;
};

// The existence check comes first: a missing file gives -1 without a hand-off to the desktop and
// without a question to the user.
TEST_F(DesktopTest, MissingFilesAreRefused)
{
    KxPrompt::Script script;
    EXPECT_EQ(openPdfFile(dir.path() + "/none.pdf", nullptr), -1);
    EXPECT_EQ(openWithAssociatedProgram(dir.path() + "/none.avi", nullptr), -1);
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_TRUE(script.records().isEmpty());
}

TEST_F(DesktopTest, PdfOpensTheFileAsItIs)
{
    KxPrompt::Script script;
    EXPECT_EQ(openPdfFile(file, nullptr), 0);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0], QUrl::fromLocalFile(file));
    EXPECT_TRUE(script.records().isEmpty());
}

// After the failed open the user is asked, and the folder goes to the opener as a second hand-off.
// No answer is queued in the script, yet the folder is opened. The result is 0 although the opener
// reports failure for the folder as well.
TEST_F(DesktopTest, FailedPdfOpenAsksAndShowsTheFolder)
{
    openResult = false;
    KxPrompt::Script script;
    EXPECT_EQ(openPdfFile(file, nullptr), 0);
    ASSERT_EQ(script.records().size(), 1);
    EXPECT_EQ(script.records()[0].kind, KxPrompt::Kind::Question);
    EXPECT_EQ(script.records()[0].title, "Open failed");
    EXPECT_EQ(script.records()[0].text, "Can not start external pdf viever, are associations ok?");
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(opened[1], QUrl::fromLocalFile(dir.path()));
}

// Differs from openPdfFile in how it reports the failure: a warning goes to the log and the folder
// is opened without a question. The result is 0 here too.
TEST_F(DesktopTest, FailedOpenWithAssociatedProgramLogsAndShowsTheFolder)
{
    openResult = false;
    // The space, semicolon, quote and command substitution all mean something to a shell, so a
    // name that arrives unchanged was passed on as plain data. The file has to exist, or the call
    // would end with -1 before the opener is reached.
    const QString odd = dir.path() + "/a b;$(touch x)'.avi";
    QFile f(odd);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    KxPrompt::Script script;
    EXPECT_EQ(openWithAssociatedProgram(odd, nullptr), 0);
    ASSERT_EQ(opened.size(), 2);
    // The whole name is one local file: nothing of it is run.
    EXPECT_EQ(opened[0].toLocalFile(), odd);
    EXPECT_EQ(opened[1], QUrl::fromLocalFile(dir.path()));
    EXPECT_TRUE(loggedWarning("Can not start external viewer for '" + odd.toStdString() + "'.\nNo program associated with this type of file?"));
    EXPECT_TRUE(script.records().isEmpty());
    EXPECT_FALSE(QFile::exists(dir.path() + "/x"));
}

// showInExplorer hands over the folder that holds the file, not the file. shellOpen keeps a web
// address as a URL with its query intact and takes the other texts as local paths; a relative one
// is not made absolute.
TEST_F(DesktopTest, ShowInExplorerAndShellOpen)
{
    EXPECT_EQ(showInExplorer(file, nullptr), 0);
    EXPECT_EQ(shellOpen("https://example.org/update?v=2&x=1", nullptr), 0);
    EXPECT_EQ(shellOpen(file, nullptr), 0);
    EXPECT_EQ(shellOpen("relative name.txt", nullptr), 0);
    ASSERT_EQ(opened.size(), 4);
    EXPECT_EQ(opened[0], QUrl::fromLocalFile(dir.path()));
    EXPECT_EQ(opened[1], QUrl("https://example.org/update?v=2&x=1"));
    EXPECT_EQ(opened[2], QUrl::fromLocalFile(file));
    EXPECT_EQ(opened[3], QUrl::fromLocalFile("relative name.txt"));
}

TEST(HelpersBrowse, BrowseForFolderGoesThroughThePromptLayer)
{
    KxPrompt::Script script;
    script.pushPath("/chosen");
    // Answers are used in the order they were pushed; the null path comes back as an empty text.
    script.pushPath(QString());
    EXPECT_EQ(browseForFolder(nullptr, "Pick", "/start"), "/chosen");
    EXPECT_EQ(browseForFolder(nullptr, "Pick", "/start"), "");
    ASSERT_EQ(script.records().size(), 2);
    EXPECT_EQ(script.records()[0].kind, KxPrompt::Kind::Directory);
    EXPECT_EQ(script.records()[0].title, "Pick");
    EXPECT_EQ(script.records()[0].text, "/start");
}

// ---- extended preset folders -------------------------------------------------------------

TEST(HelpersPresets, LoadExtendedPresetFolderWalksSubfolders)
{
    QTemporaryDir dir;
    const QString root = dir.path();
    ASSERT_TRUE(QDir(root).mkpath("deep/er"));
    KxUserPresets presets;
    presets.append(KxPreset(Any("hM1 extended A"), KX_PROFILE_USER));
    // The upper-case suffix two folders down checks both that case does not matter and that the
    // walk goes deeper than one level.
    const QString good = root + "/deep/er/good.KPS";
    ASSERT_EQ(presets.save(qStringToAny(good)), 0);
    KxUserPresets other;
    other.append(KxPreset(Any("hM1 extended B"), KX_PROFILE_USER));
    const QString good2 = root + "/top.kpsx"; // suffix contains "kps"
    ASSERT_EQ(other.save(qStringToAny(good2)), 0);
    // Only bad.kps passes the suffix filter, and its content breaks off inside the first tag, so
    // it must fail to load without being listed and without keeping the good files out. The other
    // two are excluded by their suffix.
    for (const char* name : {"/bad.kps", "/notes.txt", "/deep/plain.xml"}) {
        QFile f(root + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<KxPresets version=");
    }
    // A copy of a valid container under a suffix without "kps" is not read.
    ASSERT_TRUE(QFile::copy(good, root + "/deep/copy.xml"));

    QStringList loaded;
    loadExtendedPresetFolder(root, &loaded);
    // Both lists are sorted because the order in which the folders are walked is not part of what
    // is tested.
    loaded.sort();
    QStringList expected{good, good2};
    expected.sort();
    EXPECT_EQ(loaded, expected);

    // Missing folder and null list: nothing happens.
    QStringList none;
    loadExtendedPresetFolder(root + "/missing", &none);
    EXPECT_TRUE(none.isEmpty());
    loadExtendedPresetFolder(root, nullptr);
}

// ---- main window -------------------------------------------------------------------------

TEST(HelpersMainWindow, FoundByObjectNameAndForgottenWhenDeleted)
{
    EXPECT_EQ(findMainWindow(), nullptr);
    auto* other = new QWidget;
    other->setObjectName("someWindow");
    EXPECT_EQ(findMainWindow(), nullptr);
    auto* main = new QWidget;
    main->setObjectName("transcoderClass");
    EXPECT_EQ(findMainWindow(), main);
    // Asked a second time to cover a lookup that remembers its result. After the delete such a
    // remembered pointer would dangle, so the next call must give null, and a later window of the
    // same name must be found again.
    EXPECT_EQ(findMainWindow(), main);
    delete main;
    EXPECT_EQ(findMainWindow(), nullptr);
    auto* again = new QWidget;
    again->setObjectName("transcoderClass");
    EXPECT_EQ(findMainWindow(), again);
    delete again;
    delete other;
}

// ---- channel maps ------------------------------------------------------------------------

TEST(HelpersChannelMap, StoreAndLookup)
{
    AnyDict maps;
    const AnyVector map{Any(0), Any(1), Any(0), Any(1), Any(2), Any(2)};
    // The counts are passed as 2, 6 but appear in the key as 6_to_2. channelMapKey takes them in
    // the order of the key, so the same key comes from channelMapKey("mp2a", 6, 2). Mixing up the
    // two orders makes a lookup miss.
    storeChannelMap(maps, "mp2a", 2, 6, map);
    EXPECT_TRUE(maps.isSet("mp2a_6_to_2"));
    EXPECT_EQ(lookupChannelMap(maps, "mp2a", 2, 6), map);
    // Other encoder or counts: the engine's shared null vector.
    EXPECT_EQ(&lookupChannelMap(maps, "mp2a", 6, 2), &AnyVector::null());
    EXPECT_EQ(&lookupChannelMap(maps, "ac3", 2, 6), &AnyVector::null());
    EXPECT_EQ(&lookupChannelMap(AnyDict(), "mp2a", 2, 6), &AnyVector::null());
    // A key holding something else is no map.
    maps.set("pcm_2_to_1", Any(5));
    // Counts 1 and 2 form the key pcm_2_to_1, which exists but holds an int, so the kind of the
    // value must be checked before it is returned as a vector.
    EXPECT_EQ(&lookupChannelMap(maps, "pcm", 1, 2), &AnyVector::null());
}

// The two names differ only in their last three characters. If keys were cut to a fixed length,
// both would become the same key without its counts, the second store would replace the first, and
// the dictionary would hold one entry instead of two.
TEST(HelpersChannelMap, LongEncoderNamesKeepApartKeys)
{
    // Names that agree in their first 31 characters still get keys of their own.
    const char* a = "a_rather_long_encoder_module_name_one";
    const char* b = "a_rather_long_encoder_module_name_two";
    EXPECT_EQ(channelMapKey(a, 6, 2), std::string(a) + "_6_to_2");
    AnyDict maps;
    storeChannelMap(maps, a, 2, 6, AnyVector{Any(1)});
    storeChannelMap(maps, b, 2, 6, AnyVector{Any(2)});
    EXPECT_EQ(maps.size(), 2);
    EXPECT_EQ(lookupChannelMap(maps, a, 2, 6), AnyVector{Any(1)});
    EXPECT_EQ(lookupChannelMap(maps, b, 2, 6), AnyVector{Any(2)});
    EXPECT_EQ(channelMapKey(nullptr, 1, 1), "_1_to_1");
}

} // namespace
