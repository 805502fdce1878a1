// XML dictionary files: every kind round-trips; damaged files are refused as a whole.

#include <gtest/gtest.h>

#include <algorithm>

#include <cfloat>
#include <climits>
#include <cstring>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "kx_read_file.h"
#include "kxplugcore/any.h"
#include "kxplugcore/xmlparser.h"
#include "kxutil/kxutf.h"
#include "tempdir.h"

namespace {

void writeFile(const std::string& path, const std::string& data)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << data;
}

std::string blockBytes(int n)
{
    std::string b(static_cast<size_t>(n), '\0');
    for (int i = 0; i < n; ++i)
        b[static_cast<size_t>(i)] = static_cast<char>((i * 37 + 11) % 256);
    for (int i = 0; i < n; i += 10)
        b[static_cast<size_t>(i)] = '\0';
    return b;
}

Any nestedValue()
{
    AnyDict innermost{{"x", 1}, {"text", "deep"}};
    AnyVector items{innermost, 2.5, AnyVector{}, AnyDict{}};
    return Any(AnyDict{{"items", items}, {"after", "end"}});
}

// One key and value per row; the key doubles as the test name.
struct KindRow {
    const char* key;
    Any value;
};

std::vector<KindRow> kindRows()
{
    std::u16string loneSurrogate = u"x";
    loneSurrogate += static_cast<char16_t>(0xDC01);
    const std::string block = blockBytes(877);
    return {
        {"int_max", Any(INT_MAX)},
        {"int_min", Any(INT_MIN)},
        {"int_zero", Any(0)},
        {"double_tenth", Any(0.1)},
        {"double_negative", Any(-12.63)},
        {"double_tiny", Any(5e-324)},
        {"double_max", Any(DBL_MAX)},
        {"double_third", Any(1.0 / 3.0)},
        {"double_inf", Any(-INFINITY)},
        {"int64_min", Any(static_cast<long long>(LLONG_MIN))},
        {"int64_max", Any(static_cast<long long>(LLONG_MAX))},
        {"narrow_markup", Any("<&>\"'")},
        {"narrow_cdata_end", Any("a]]>b")},
        {"narrow_spaces", Any("  padded  ")},
        {"narrow_blank", Any("   ")},
        {"narrow_lines", Any("one\ntwo\tthree")},
        {"narrow_crlf", Any("one\r\ntwo\r")},
        {"narrow_control", Any("bell\x07 esc\x1b")},
        {"narrow_not_utf8", Any("caf\xe9 \xff\xfe")},
        {"narrow_nul", Any(std::string("a\0b", 3))},
        {"narrow_utf8", Any("caf\xc3\xa9")},
        {"narrow_noncharacter", Any("x\xef\xbf\xbf")},
        {"narrow_empty", Any("")},
        {"wide_accent", Any(u"caf\u00e9")},
        {"wide_astral", Any(u"\U0001F600 \U00010348 ok")},
        {"wide_empty", Any(u"")},
        {"wide_lone_surrogate", Any(loneSurrogate)},
        {"wide_control", Any(u"a\u0001b")},
        {"block_877", Any::block(block.data(), 877)},
        {"block_empty", Any::block(nullptr, 0)},
        {"nested", nestedValue()},
        {"empty_dict", Any(AnyDict())},
        {"empty_vector", Any(AnyVector())},
        {"framerate_ntsc_df", Any(KxFramerate(30000, 1001, KxFramerate::TopFirst, true))},
        {"framerate_bff", Any(KxFramerate(25, 1, KxFramerate::BottomFirst, false))},
        {"bitrate", Any(KxBitrate(1, 255, -7, 8000000, INT_MAX))},
        {"pair", Any::pair(-3, INT_MAX)},
        {"time", Any(MediaTime::fromSeconds(1.5))},
        {"time_negative", Any(MediaTime(int64_t{-1}))},
        {"rect", Any(KxRect(-1, 2, 719, 575))},
        {"point", Any(KxPoint(-5, 6))},
        {"ratio", Any(KxRatio(16, 9))},
        {"invalid", Any()},
    };
}

// Compares kind by kind (and the frame rate's own fields, which its == treats as a value).
void expectSame(const Any& got, const Any& want, const std::string& where)
{
    ASSERT_EQ(got.type(), want.type()) << where;
    EXPECT_TRUE(got == want) << where << ": got " << got.toString() << ", want " << want.toString();
    if (want.type() == Any::Framerate) {
        EXPECT_EQ(got.asFramerate().num(), want.asFramerate().num()) << where;
        EXPECT_EQ(got.asFramerate().den(), want.asFramerate().den()) << where;
    }
    if (want.type() == Any::Double) {
        EXPECT_EQ(std::signbit(got.asDouble()), std::signbit(want.asDouble())) << where;
    }
}

class XmlKindRoundTrip : public ::testing::TestWithParam<KindRow> {};

TEST_P(XmlKindRoundTrip, StoreAndRestoreGiveTheSameValue)
{
    const KindRow& row = GetParam();
    TempDir dir;
    const std::string path = dir.file("one.kpj");
    const AnyDict dict{{"before", 1}, {row.key, row.value}, {"after", 2}};
    ASSERT_EQ(XmlParser::storeDict(path, dict, "HalvexProject", Any(3)), 0);
    AnyDict back;
    ASSERT_EQ(XmlParser::restoreDict(path, back), 0) << kxfix::wholeFile(path);
    ASSERT_EQ(back.keys(), dict.keys()) << kxfix::wholeFile(path);
    expectSame(back[row.key], row.value, row.key);
}

INSTANTIATE_TEST_SUITE_P(Kinds, XmlKindRoundTrip, ::testing::ValuesIn(kindRows()),
                         [](const ::testing::TestParamInfo<KindRow>& i) { return std::string(i.param.key); });

TEST(XmlDict, AllKindsInOneFileKeepTheirOrder)
{
    TempDir dir;
    const std::string path = dir.file("all.kpj");
    AnyDict dict;
    // Reverse order, so that sorting by key would show.
    const auto rows = kindRows();
    for (auto it = rows.rbegin(); it != rows.rend(); ++it)
        dict.set(it->key, it->value);
    ASSERT_EQ(XmlParser::storeDict(path, dict, "HalvexProject", Any(3)), 0);

    AnyDict back;
    std::string root;
    Any version;
    ASSERT_EQ(XmlParser::restoreDict(path, back, &root, &version), 0);
    EXPECT_EQ(root, "HalvexProject");
    EXPECT_EQ(version, Any(3));
    ASSERT_EQ(back.keys(), dict.keys());
    for (const auto& row : rows)
        expectSame(back[row.key], row.value, row.key);
    EXPECT_EQ(back, dict);
}

TEST(XmlDict, RootTagAndVersionKeepTheirKinds)
{
    struct C {
        const char* root;
        Any version;
    };
    const std::vector<C> cases = {
        {"HalvexProject", Any(3)},
        {"videoFilterPresets", Any("2.0")},
        {"ModuleSettings", Any(u"2.1")},
        {"Doubles", Any(2.5)},
        {"Big", Any(5000000000LL)},
        {"NoVersion", Any()},
    };
    for (const auto& c : cases) {
        std::string xml;
        ASSERT_EQ(XmlParser::toString(xml, AnyDict{{"a", 1}}, c.root, c.version), 0);
        std::string root;
        Any version(99);
        AnyDict back;
        ASSERT_EQ(XmlParser::fromString(xml, back, &root, &version), 0) << xml;
        EXPECT_EQ(root, c.root);
        EXPECT_EQ(version.type(), c.version.type()) << xml;
        EXPECT_EQ(version, c.version) << xml;
    }
}

TEST(XmlDict, AnyOverloadGivesRootTagAsText)
{
    TempDir dir;
    const std::string path = dir.file("presets.kfs");
    ASSERT_EQ(XmlParser::storeDict(Any(path), AnyDict{{"presets", AnyVector{}}}, "audioFilterPresets",
                                   Any("2.0")),
              0);
    XmlParser parser;
    AnyDict back;
    Any root, version;
    ASSERT_EQ(parser.restoreDict(Any(path), back, root, version), 0);
    EXPECT_EQ(root, Any("audioFilterPresets"));
    EXPECT_EQ(version, Any("2.0"));
    EXPECT_EQ(back["presets"].type(), Any::Vector);
}

TEST(XmlDict, KeysThatXmlCannotCarryRoundTrip)
{
    const std::vector<std::string> keys = {"", "a b", "<&>\"'", "tab\there", "line\nbreak",
                                           "\xff\xfe", std::string("nul\0key", 7), "video0/duration"};
    AnyDict dict;
    int i = 0;
    for (const auto& k : keys)
        dict.set(k, i++);
    std::string xml;
    ASSERT_EQ(XmlParser::toString(xml, dict, "Keys", Any(1)), 0);
    AnyDict back;
    ASSERT_EQ(XmlParser::fromString(xml, back), 0) << xml;
    EXPECT_EQ(back.keys(), keys);
    EXPECT_EQ(back, dict);
}

TEST(XmlDict, PointersAreNotWritten)
{
    int target = 0;
    const AnyDict dict{{"a", 1}, {"live", Any::pointer(&target)}, {"list", AnyVector{Any::pointer(&target), 2}}};
    std::string xml;
    ASSERT_EQ(XmlParser::toString(xml, dict, "Root", Any(3)), 0);
    AnyDict back;
    ASSERT_EQ(XmlParser::fromString(xml, back), 0);
    EXPECT_EQ(back, (AnyDict{{"a", 1}, {"list", AnyVector{2}}}));
}

TEST(XmlDict, WideTextPathsWork)
{
    TempDir dir;
    const std::u16string name = kxtext::utf8ToUtf16(dir.file("proj\xc3\xa9t \xe2\x82\xac.kpj"));
    ASSERT_EQ(XmlParser::storeDict(Any(name), AnyDict{{"k", "v"}}, "HalvexProject", Any(3)), 0);
    AnyDict back;
    ASSERT_EQ(XmlParser::restoreDict(Any(name), back), 0);
    EXPECT_EQ(back["k"], Any("v"));
}

// A name is read back as the bytes it was stored as, in every form a file holds it: narrow
// text (plain or base64), wide text written plain, wide text written as UTF-16 whose lone
// code units U+DC80..U+DCFF stand for the bytes that are no UTF-8 (kxutf.h), and wide text
// written by hand with such bytes in it.
TEST(XmlDict, NamesReadBackAsTheirBytes)
{
    struct Case {
        const char* form;
        std::string element; // the value's element, as a file holds it
        std::string bytes;   // the name it stands for
    };
    const std::string latin = "in_a\xe9.mpg";
    const Any wideLatin(kxutf::nameToUtf16(latin));
    std::string written;
    ASSERT_EQ(XmlParser::toString(written, AnyDict{{"n", wideLatin}}, "HalvexBatchList", Any()), 0);
    ASSERT_NE(written.find("enc=\"utf16be\""), std::string::npos) << written;
    const size_t from = written.find("<wstring");
    const std::string wideElement = written.substr(from, written.find("</wstring>") - from + 10);
    const std::vector<Case> cases = {
        {"narrow UTF-8", "<string k=\"n\">caf\xc3\xa9.mpg</string>", "caf\xc3\xa9.mpg"},
        {"narrow base64", "<string k=\"n\" enc=\"base64\">aW5fYek=</string>", "in_a\xe9"},
        {"wide plain", "<wstring k=\"n\">caf\xc3\xa9 \xf0\x9f\x98\x80.mpg</wstring>", "caf\xc3\xa9 \xf0\x9f\x98\x80.mpg"},
        {"wide UTF-16 with stray bytes", wideElement, latin},
        {"wide by hand with stray bytes", "<wstring k=\"n\">" + latin + "</wstring>", latin},
    };
    for (const Case& c : cases) {
        const std::string xml = "<HalvexBatchList>" + c.element + "</HalvexBatchList>";
        AnyDict back;
        ASSERT_EQ(XmlParser::fromString(xml, back), 0) << c.form;
        EXPECT_EQ(back["n"].asString(), c.bytes) << c.form;
        // A copy written again reads back the same.
        std::string again;
        ASSERT_EQ(XmlParser::toString(again, back, "HalvexBatchList", Any()), 0);
        AnyDict twice;
        ASSERT_EQ(XmlParser::fromString(again, twice), 0) << again;
        EXPECT_EQ(twice["n"].asString(), c.bytes) << c.form << "\n"
                                                  << again;
    }
}

// Where the name's text starts in a file written by the test below: a key's attribute, or
// the text of the value "name".
size_t nameStart(const std::string& file, bool inKey)
{
    if (inKey)
        return file.find("<int k=\"") + 8;
    return file.find('>', file.find("<string k=\"name\"")) + 1;
}

// A text the reader takes in pieces (a file is read in chunks of 256 KiB) is read whole when
// it runs across the end of a piece, also where a character or an escape is cut there: the
// text of a value and of a key.
TEST(XmlDict, ATextAcrossTheEndOfAReadChunkIsReadWhole)
{
    constexpr size_t kChunk = 256 * 1024;
    TempDir dir;
    const std::string path = dir.file("long.kbl");
    std::string name;
    for (int i = 0; name.size() < 3000; ++i)
        name += (i % 2 == 0 ? "caf\xc3\xa9 " : "&<> \xf0\x9f\x98\x80 ");
    // Cut after the first byte, inside "\xc3\xa9", inside "&amp;", further on.
    for (const bool inKey : {false, true}) {
        for (size_t cut : {size_t{1}, size_t{4}, size_t{8}, size_t{100}, size_t{1500}}) {
            // Padding ahead of the name so that the chunk ends `cut` bytes into its text.
            AnyDict dict;
            size_t pad = kChunk - 4000;
            for (int round = 0; round < 2; ++round) {
                dict = AnyDict{{"pad", std::string(pad, 'p')}};
                if (inKey)
                    dict.set(name, Any(1));
                else
                    dict.set("name", Any(name));
                ASSERT_EQ(XmlParser::storeDict(path, dict, "HalvexBatchList", Any("2.0")), 0);
                const std::string text = kxfix::wholeFile(path);
                const size_t start = nameStart(text, inKey);
                pad = pad + kChunk - start - cut;
            }
            const std::string text = kxfix::wholeFile(path);
            ASSERT_EQ(nameStart(text, inKey) + cut, kChunk) << inKey << " " << cut;
            AnyDict back;
            ASSERT_EQ(XmlParser::restoreDict(path, back), 0);
            EXPECT_EQ(back, dict) << inKey << " " << cut;
        }
    }
}

// ---------------------------------------------------------------------------------------
// Refusals: -1, and the caller's dictionary, root tag and version stay as they were.

struct Sentinel {
    AnyDict dict{{"untouched", 1}};
    std::string root = "before";
    Any version = Any("v0");

    int restoreFile(const std::string& path) { return XmlParser::restoreDict(path, dict, &root, &version); }
    int restoreText(const std::string& xml) { return XmlParser::fromString(xml, dict, &root, &version); }
    void expectUntouched(const std::string& where) const
    {
        EXPECT_EQ(dict, (AnyDict{{"untouched", 1}})) << where;
        EXPECT_EQ(root, "before") << where;
        EXPECT_EQ(version, Any("v0")) << where;
    }
};

TEST(XmlDictRefusal, EveryTruncationIsRefused)
{
    TempDir dir;
    const std::string path = dir.file("full.kpj");
    AnyDict dict;
    for (const auto& row : kindRows())
        dict.set(row.key, row.value);
    ASSERT_EQ(XmlParser::storeDict(path, dict, "HalvexProject", Any(3)), 0);
    const std::string full = kxfix::wholeFile(path);
    const size_t end = full.rfind("</HalvexProject>");
    ASSERT_NE(end, std::string::npos);
    const std::string cut = dir.file("cut.kpj");
    for (size_t n = 0; n < end + std::strlen("</HalvexProject>"); ++n) {
        Sentinel s;
        ASSERT_EQ(s.restoreText(full.substr(0, n)), -1) << "prefix of " << n << " bytes";
        s.expectUntouched("prefix " + std::to_string(n));
        if (n % 97 == 0) { // the file reader too, at a sample of lengths
            writeFile(cut, full.substr(0, n));
            ASSERT_EQ(s.restoreFile(cut), -1) << "file of " << n << " bytes";
            s.expectUntouched("file " + std::to_string(n));
        }
    }
}

TEST(XmlDictRefusal, DamagedContentIsRefused)
{
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"unknown element", "<R><int k=\"a\">1</int><bogus k=\"b\">2</bogus></R>"},
        {"unknown element in vector", "<R><vector k=\"v\"><int>1</int><float>2</float></vector></R>"},
        {"unknown element deep", "<R><dict k=\"d\"><vector k=\"v\"><dict><widget k=\"w\"/></dict></vector></dict></R>"},
        {"pointer element", "<R><pointer k=\"p\">1</pointer></R>"},
        {"dict entry without key", "<R><int>1</int></R>"},
        {"int not a number", "<R><int k=\"a\">12abc</int></R>"},
        {"int empty", "<R><int k=\"a\"/></R>"},
        {"int out of range", "<R><int k=\"a\">2147483648</int></R>"},
        {"int64 out of range", "<R><int64 k=\"a\">9223372036854775808</int64></R>"},
        {"double not a number", "<R><double k=\"a\">1.5x</double></R>"},
        {"bad base64", "<R><block k=\"b\" size=\"3\">AA*A</block></R>"},
        {"block size mismatch", "<R><block k=\"b\" size=\"4\">AAEC</block></R>"},
        {"block without size", "<R><block k=\"b\">AAEC</block></R>"},
        {"unknown text encoding", "<R><string k=\"s\" enc=\"rot13\">nop</string></R>"},
        {"framerate missing field", "<R><framerate k=\"f\" num=\"25\" den=\"1\" fo=\"0\"/></R>"},
        {"bitrate bad field", "<R><bitrate k=\"b\" mode=\"x\" value=\"0\" reserved=\"0\" max=\"0\" target=\"0\"/></R>"},
        {"text inside dict", "<R><dict k=\"d\">stray<int k=\"a\">1</int></dict></R>"},
        {"element inside int", "<R><int k=\"a\"><int k=\"b\">1</int></int></R>"},
        {"bad version", "<R version=\"x\" vkind=\"int\"/>"},
        {"unknown version kind", "<R version=\"1\" vkind=\"dict\"/>"},
        {"no root", "<?xml version=\"1.0\"?>"},
        {"empty", ""},
        {"not xml", "[debug]\nft_5657 = 1\n"},
    };
    for (const auto& c : cases) {
        Sentinel s;
        EXPECT_EQ(s.restoreText(c.second), -1) << c.first;
        s.expectUntouched(c.first);
    }
}

// A refusal says what it refuses and where: the value, by the keys and items that lead to it
// from the root, and its line and byte in the file; or where the file stops making sense.
// A text the reader takes leaves no fault behind.
TEST(XmlDictRefusal, EachRefusalSaysWhatAndWhere)
{
    struct Case {
        const char* what;
        std::string xml;
        const char* at; // where the fault stands in `xml` ("": its end; null: nowhere)
        std::string said;
    };
    const std::string head = "<R>\n  <dict k=\"task\">\n    <vector k=\"streams\"><dict/><dict>";
    const std::string tail = "</dict></vector>\n  </dict>\n</R>\n";
    const std::vector<Case> cases = {
        {"a number that is none", head + "<int k=\"type\">abc</int>" + tail, "<int k=\"type\">",
         "task: streams[1]: \"type\" is an int that holds \"abc\", which is no whole number of 32 bits"},
        {"an encoding no text has", "<R><string k=\"name\" enc=\"base65\">eA==</string></R>", "<string",
         "\"name\" is a string that is marked enc=\"base65\", an encoding no text of this kind has (only \"base64\")"},
        {"an element of no kind", "<R><vector k=\"v\"><int>1</int><float>2</float></vector></R>", "<float>",
         "v[1] is an element <float>, which is no kind of value this file may hold"},
        {"a block of another size", "<R><block k=\"b\" size=\"4\">AAEC</block></R>", "<block",
         "\"b\" is a block that holds 3 bytes, where its size says 4"},
        {"a frame rate short of a field", "<R><framerate k=\"f\" num=\"25\" den=\"1\" fo=\"0\"/></R>", "<framerate",
         "\"f\" is a framerate that lacks the attribute \"df\", or it holds no whole number (none)"},
        {"an entry without its key", "<R><int>1</int></R>", "<int>",
         "it is an element <int> without its key (\"k\")"},
        {"a second root", "<R/><S/>", "<S/>", "it holds a second root element <S>"},
        {"cut short", head, "", "it ends before its elements are closed: it is cut short"},
        {"no XML", "[debug]\nft = 1\n", nullptr, "it holds no element"},
        {"a tag that is none", "<R><int k=\"a\">1</int><</R>", "</R>", "it stops making sense here: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AnyDict d;
        ASSERT_EQ(XmlParser::fromString(c.xml, d), -1);
        const XmlFault& f = XmlParser::lastFault();
        if (!c.at) {
            EXPECT_EQ(f.text(), c.said);
            continue;
        }
        const size_t at = *c.at ? c.xml.find(c.at) : c.xml.size();
        ASSERT_NE(at, std::string::npos);
        const std::string place = " (line " + std::to_string(1 + std::count(c.xml.begin(), c.xml.begin() + at, '\n')) +
                                  ", byte " + std::to_string(at) + ")";
        if (c.said.back() == ' ') { // the parser's own words follow
            EXPECT_EQ(f.text().rfind(c.said, 0), 0u) << f.text();
            EXPECT_EQ(f.text().substr(f.text().size() - place.size()), place) << f.text();
        } else {
            EXPECT_EQ(f.text(), c.said + place);
        }
    }
    // The keys from a step on, as a file's own reader names the part they are in.
    AnyDict d;
    ASSERT_EQ(XmlParser::fromString(cases[0].xml, d), -1);
    EXPECT_EQ(XmlParser::lastFault().text(1).rfind("streams[1]: \"type\" is an int", 0), 0u) << XmlParser::lastFault().text(1);
    // A text the reader takes: no fault.
    ASSERT_EQ(XmlParser::fromString("<R><int k=\"a\">1</int></R>", d), 0);
    EXPECT_EQ(XmlParser::lastFault().what, "");
    // A file's own faults.
    TempDir dir;
    ASSERT_EQ(XmlParser::restoreDict(dir.path(), d), -1);
    EXPECT_EQ(XmlParser::lastFault().text(), "it is a folder, not a file");
    ASSERT_EQ(XmlParser::restoreDict(dir.file("missing.kpj"), d), -1);
    EXPECT_EQ(XmlParser::lastFault().text(), "it cannot be read: No such file or directory");
    const std::string cut = dir.file("cut.kpj");
    writeFile(cut, head);
    ASSERT_EQ(XmlParser::restoreDict(cut, d), -1);
    EXPECT_EQ(XmlParser::lastFault().text(),
              "it ends before its elements are closed: it is cut short (line 3, byte " + std::to_string(head.size()) + ")");
}

TEST(XmlDictRefusal, MissingOrUnreadableFile)
{
    TempDir dir;
    Sentinel s;
    EXPECT_EQ(s.restoreFile(dir.file("missing.kpj")), -1);
    s.expectUntouched("missing");
    EXPECT_EQ(s.restoreFile(dir.path()), -1); // a folder
    s.expectUntouched("folder");
    EXPECT_EQ(XmlParser::restoreDict(Any(), s.dict), -1); // not a path
    EXPECT_EQ(XmlParser::restoreDict(Any(5), s.dict), -1);
    s.expectUntouched("no path");
    // A file that cannot be read: without permission, or, for root, who may read anything
    // else, a file whose reading fails for everyone.
    std::string locked = "/proc/self/mem";
    if (geteuid() != 0) {
        locked = dir.file("locked.kpj");
        ASSERT_EQ(XmlParser::storeDict(locked, AnyDict{{"a", 1}}, "R", Any(3)), 0);
        std::filesystem::permissions(locked, std::filesystem::perms::none);
    }
    EXPECT_EQ(s.restoreFile(locked), -1);
    s.expectUntouched("unreadable");
}

TEST(XmlDict, HandWrittenFileIsRead)
{
    AnyDict d;
    Any version;
    std::string root;
    ASSERT_EQ(XmlParser::fromString("<R version=\"7\">\n  <!-- note -->\n  <int k=\"a\"> 5\n</int>\n</R>",
                                    d, &root, &version),
              0);
    EXPECT_EQ(version, Any(7));
    EXPECT_EQ(d, (AnyDict{{"a", 5}}));
    ASSERT_EQ(XmlParser::fromString("<R version=\"2.0\"/>", d, &root, &version), 0);
    EXPECT_EQ(version, Any("2.0"));
    EXPECT_TRUE(d.empty());
}

// Every written form of a value reads the same from a file and from text: the plain form
// the writer gives as much as the forms of a file edited by hand (comments, CDATA, character
// references, other line ends and quotes, a declaration, white space).
TEST(XmlDict, EveryFormReadsAlikeFromFileAndText)
{
    struct Row {
        const char* what;
        std::string xml;
        AnyDict dict; // as read
    };
    const std::string decl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    const std::vector<Row> rows = {
        {"plain", decl + "<R>\n  <int k=\"a\">5</int>\n  <string k=\"s\">x &lt;&amp;&gt; &quot;y&apos;</string>\n</R>\n", {{"a", 5}, {"s", Any("x <&> \"y'")}}},
        {"no declaration", "<R><int k=\"a\">5</int></R>", {{"a", 5}}},
        {"white space only text", "<R><string k=\"s\">  </string><string k=\"e\"/><string k=\"f\"></string></R>", {{"s", Any("  ")}, {"e", Any("")}, {"f", Any("")}}},
        {"text over lines", "<R><string k=\"s\">\n a\tb\n</string><int k=\"i\">\n 7 \n</int></R>", {{"s", Any("\n a\tb\n")}, {"i", 7}}},
        {"a key again replaces the value in place", "<R><int k=\"a\">1</int><int k=\"b\">2</int><int k=\"a\">3</int></R>", {{"a", 3}, {"b", 2}}},
        {"references in keys and single quotes", "<R><int k='a&amp;b' >1</int ></R>", {{"a&b", 1}}},
        {"empty containers", "<R><dict k=\"d\"/><vector k=\"v\">\n</vector><pair k=\"p\" first=\"1\" second=\"2\"> </pair></R>", {{"d", Any(AnyDict())}, {"v", Any(AnyVector())}, {"p", Any::pair(1, 2)}}},
        {"nested", "<R><vector k=\"v\"><dict><block k=\"b\" size=\"2\">AAE=</block></dict><int>4</int></vector></R>", {{"v", Any(AnyVector{Any(AnyDict{{"b", Any::block("\0\1", 2)}}), Any(4)})}}},
        {"comments", "<R><!-- one --><int k=\"a\">5<!-- two --></int><string k=\"s\">a<!-- three -->b</string></R>", {{"a", 5}, {"s", Any("ab")}}},
        {"CDATA", "<R><string k=\"s\"><![CDATA[<&>]]></string></R>", {{"s", Any("<&>")}}},
        {"character references", "<R><string k=\"s\">&#65;&#x42;</string></R>", {{"s", Any("AB")}}},
        {"CR LF line ends", "<R>\r\n<string k=\"s\">a\r\nb\rc</string>\r\n</R>\r\n", {{"s", Any("a\nb\nc")}}},
        {"tab and line feed in an attribute", "<R><int k=\"a\tb\nc\">1</int></R>", {{"a b c", 1}}},
        {"processing instruction", "<R><?note x?><int k=\"a\">1</int></R>", {{"a", 1}}},
        {"byte-order mark", "\xEF\xBB\xBF<R><int k=\"a\">1</int></R>", {{"a", 1}}},
    };
    TempDir dir;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        AnyDict fromText;
        ASSERT_EQ(XmlParser::fromString(row.xml, fromText), 0);
        EXPECT_EQ(fromText, row.dict);
        const std::string path = dir.file("form.kpj");
        std::ofstream(path, std::ios::binary | std::ios::trunc) << row.xml;
        AnyDict fromFile;
        std::string root;
        ASSERT_EQ(XmlParser::restoreDict(path, fromFile, &root), 0);
        EXPECT_EQ(fromFile, row.dict);
        EXPECT_EQ(root, "R");
    }
}

// ---------------------------------------------------------------------------------------
// Writing

TEST(XmlDictStore, WriteFailuresGiveNonZeroAndNeverThrow)
{
    TempDir dir;
    const std::string aFile = dir.file("plain.txt");
    writeFile(aFile, "x");
    const AnyDict dict{{"a", 1}};
    EXPECT_NE(XmlParser::storeDict(aFile + "/below.kpj", dict, "R", Any(3)), 0); // parent is a file
    EXPECT_NE(XmlParser::storeDict(dir.file("no/such/dir.kpj"), dict, "R", Any(3)), 0);
    EXPECT_NE(XmlParser::storeDict(dir.path(), dict, "R", Any(3)), 0); // a folder
    EXPECT_NE(XmlParser::storeDict(Any(), dict, "R", Any(3)), 0);
    EXPECT_NE(XmlParser::storeDict(dir.file("bad.kpj"), dict, "1bad root", Any(3)), 0);
    EXPECT_NE(XmlParser::storeDict(dir.file("bad.kpj"), dict, "", Any(3)), 0);
    EXPECT_NE(XmlParser::storeDict(dir.file("bad.kpj"), dict, "R", Any(AnyDict())), 0);
    EXPECT_FALSE(std::filesystem::exists(dir.file("bad.kpj")));
    // A folder that takes no new file: read-only, or, for root, who may write anywhere
    // else, /proc.
    std::string ro = "/proc";
    if (geteuid() != 0) {
        ro = dir.file("ro");
        std::filesystem::create_directory(ro);
        std::filesystem::permissions(ro, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    }
    EXPECT_NE(XmlParser::storeDict(ro + "/x.kpj", dict, "R", Any(3)), 0);
    EXPECT_FALSE(std::filesystem::exists(ro + "/x.kpj"));
    if (ro != "/proc")
        std::filesystem::permissions(ro, std::filesystem::perms::owner_all);
}

TEST(XmlDictStore, ReplacesTheOldFileWholeAndLeavesNoTemporaryFile)
{
    TempDir dir;
    const std::string path = dir.file("settings.kms");
    ASSERT_EQ(XmlParser::storeDict(path, AnyDict{{"old", 1}, {"gone", 2}}, "ModuleSettings", Any(3)), 0);
    // A failed store (a root tag XML cannot name) keeps the earlier file.
    const std::string before = kxfix::wholeFile(path);
    EXPECT_NE(XmlParser::storeDict(path, AnyDict{{"new", 1}}, "bad tag", Any(3)), 0);
    EXPECT_EQ(kxfix::wholeFile(path), before);
    ASSERT_EQ(XmlParser::storeDict(path, AnyDict{{"new", 1}}, "ModuleSettings", Any(3)), 0);
    AnyDict back;
    ASSERT_EQ(XmlParser::restoreDict(path, back), 0);
    EXPECT_EQ(back, (AnyDict{{"new", 1}}));
    int files = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
        (void)e;
        ++files;
    }
    EXPECT_EQ(files, 1);
}

TEST(XmlDictStore, GrammarIsReadable)
{
    std::string xml;
    ASSERT_EQ(XmlParser::toString(xml, AnyDict{{"name", "clip <1>"}, {"n", 3}}, "HalvexProject", Any(3)), 0);
    EXPECT_NE(xml.find("<HalvexProject version=\"3\" vkind=\"int\">"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<string k=\"name\">clip &lt;1&gt;</string>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<int k=\"n\">3</int>"), std::string::npos) << xml;
    EXPECT_EQ(xml.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0), 0u);
    EXPECT_EQ(xml.find("<?xml", 1), std::string::npos) << xml;
}

} // namespace
