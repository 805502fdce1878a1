// The argument dictionary and the module listing, called in-process.

#include <gtest/gtest.h>

#include <QFile>
#include <QString>
#include <QTextStream>

#include <functional>

#include "clioptions.h"
#include "clitranscoder.h"
#include "kx_media_fixtures.h"
#include "kxplugcore/batch.h"
#include "kxplugcore/registry.h"
#include "modulelist.h"

namespace {

// The first entry takes the place of the program name, as in a real argument list.
QStringList argsOf(std::initializer_list<const char*> list)
{
    QStringList l;
    for (const char* s : list)
        l << QString::fromUtf8(s);
    return l;
}

// `twopass` and `smart` are compared only in cases whose key is "user"; elsewhere their values
// have no effect.
struct ParseCase {
    const char* name;
    std::vector<std::string> args; // "@kps" is replaced by an existing .kps file
    const char* key;               // the one key set, or "" for none
    bool twopass;
    bool smart;
};

class ParseTable : public ::testing::TestWithParam<ParseCase> {};

// Each case turns its placeholders into real paths, parses the line and expects either one key and
// no error text, or an empty dictionary.
TEST_P(ParseTable, SetsExactlyOneKey)
{
    const ParseCase& c = GetParam();
    // The files hold just "x", which is enough because these cases turn on a file's existence and
    // extension, not on valid contents.
    const std::string kps = kxfix::writeText("presets.kps", "x");
    const std::string kbl = kxfix::writeText("job.kbl", "x");
    const std::string kpj = kxfix::writeText("p.kpj", "x");
    QStringList args{QStringLiteral("/usr/bin/kxhalvex_cli")};
    for (const std::string& a : c.args) {
        std::string v = a;
        if (v == "@kps")
            v = kps;
        else if (v == "@kbl")
            v = kbl;
        else if (v == "@kpj")
            v = kpj;
        args << QString::fromStdString(v);
    }
    QString errText;
    QTextStream err(&errText);
    const AnyDict d = KxCli::parseArguments(args, err);
    if (*c.key == '\0') {
        // An empty dictionary has two meanings, told apart by the error text: with no arguments at
        // all it stays silent, while a refused line must leave a message.
        EXPECT_TRUE(d.empty());
        // A refused command line says why (the usage follows from the caller).
        EXPECT_EQ(errText.isEmpty(), c.args.empty()) << errText.toStdString();
        return;
    }
    // This stops the test before the lookups below, which need the key to be there.
    ASSERT_EQ(d.size(), 1) << c.name;
    ASSERT_TRUE(d.isSet(c.key)) << c.name;
    EXPECT_TRUE(errText.isEmpty());
    if (std::string(c.key) == "user") {
        const AnyDict& u = d[c.key].asDict();
        EXPECT_EQ(u["presetFile"].asString(), kps);
        EXPECT_EQ(u["presetName"].asString(), "My preset");
        EXPECT_EQ(u["inFile"].asString(), "in.mpg");
        EXPECT_EQ(u["outFile"].asString(), "out.mpg");
        // A switch is recorded by the presence of its key, so one that was not given must leave no
        // key at all, not one holding false.
        EXPECT_EQ(u.isSet("twopass"), c.twopass);
        EXPECT_EQ(u.isSet("smart"), c.smart);
    }
}

// Help wins over other arguments, while -modules, a .kbl and a .kpj are accepted only on their
// own. For a .kps the operands decide, and switches do not count: three operands, as in
// `listWithASwitch`, still list the presets, four start a transcode and five are refused. One
// switch may stand before, between or after the operands, but the two together are refused.
INSTANTIATE_TEST_SUITE_P(
    Arguments, ParseTable,
    ::testing::Values(
        ParseCase{"none", {}, "", false, false},
        ParseCase{"help", {"@kbl", "-h"}, "help", false, false},
        ParseCase{"helpBeatsModules", {"-modules", "-help"}, "help", false, false},
        ParseCase{"modules", {"-modules"}, "modules", false, false},
        ParseCase{"modulesWithAnArgument", {"x", "-modules"}, "", false, false},
        ParseCase{"batch", {"@kbl"}, "batch", false, false},
        ParseCase{"project", {"@kpj"}, "project", false, false},
        ParseCase{"projectWithAnArgument", {"@kpj", "extra"}, "", false, false},
        ParseCase{"batchWithASwitch", {"@kbl", "-smart"}, "", false, false},
        ParseCase{"listTwoArgs", {"@kps", "My preset", "in.mpg"}, "listUser", false, false},
        ParseCase{"listWithASwitch", {"@kps", "My preset", "in.mpg", "-twopass"}, "listUser", false, false},
        ParseCase{"user", {"@kps", "My preset", "in.mpg", "out.mpg"}, "user", false, false},
        ParseCase{"userTwoPass", {"@kps", "-twopass", "My preset", "in.mpg", "out.mpg"}, "user", true, false},
        ParseCase{"userSmartFirst", {"-smart", "@kps", "My preset", "in.mpg", "out.mpg"}, "user", false, true},
        ParseCase{"userBothSwitches", {"@kps", "My preset", "in.mpg", "out.mpg", "-smart", "-twopass"}, "", false, false},
        ParseCase{"userFifthOperand", {"@kps", "My preset", "in.mpg", "out.mpg", "more"}, "", false, false},
        ParseCase{"unknownSwitch", {"@kps", "My preset", "in.mpg", "out.mpg", "-twopas"}, "", false, false}),
    [](const ::testing::TestParamInfo<ParseCase>& i) { return std::string(i.param.name); });

TEST(ParseArguments, FirstArgumentErrorsGoToTheErrorStream)
{
    // This file exists, so only the upper-case extension can get it refused: extensions are
    // matched by case. The other path has a good extension but is never written here, which leaves
    // its absence as the only reason.
    const std::string upper = kxfix::writeText("job.KBL", "x");
    const std::string missing = kxfix::path("missing.kbl");
    for (const auto& [file, text] : std::vector<std::pair<std::string, std::string>>{
             {missing, "Error: " + missing + " does not exist\n"},
             {upper, "Error: " + upper + " does not have valid extension\n"}}) {
        QString errText;
        QTextStream err(&errText);
        const AnyDict d = KxCli::parseArguments(argsOf({"kxhalvex_cli", file.c_str()}), err);
        EXPECT_TRUE(d.empty());
        // The whole text is compared, so a second message or a missing line end would fail too.
        EXPECT_EQ(errText.toStdString(), text);
    }
}

// The two escaped bytes are the UTF-8 form of one accented letter, which makes the path non-ASCII.
// A lone .kps argument gives "listUser", whose value is the path itself and must then be of the
// wide type.
TEST(ParseArguments, WideFileNamesBecomeWideTexts)
{
    const std::string kps = kxfix::writeText("pr\xc3\xa9sets.kps", "x");
    QString errText;
    QTextStream err(&errText);
    const AnyDict d = KxCli::parseArguments(
        QStringList{QStringLiteral("kxhalvex_cli"), QString::fromStdString(kps)}, err);
    ASSERT_TRUE(d.isSet("listUser"));
    EXPECT_EQ(d["listUser"].type(), Any::WString);
}

// A module that only carries attributes.
class FakeModule : public KxModule {
public:
    // The type is stored as an attribute, like on a real module, and the listing turns it into the
    // text in square brackets.
    FakeModule(const char* name, const char* desc, int type) : m_name(name), m_desc(desc)
    {
        setAttr("type", Any(type));
    }
    // There is no codec behind this module, so it is fit for listing only.
    KxCodec* newCodec() override { return nullptr; }
    const char* desc() const override { return m_desc.c_str(); }
    const char* name() const override { return m_name.c_str(); }

private:
    // Owned copies keep the pointers returned by `name` and `desc` valid for as long as the module
    // lives.
    std::string m_name, m_desc;
};

// The first character goes into the lowest byte: 'Y', 'U', 'Y', '2' gives 0x32595559, which the
// listing must print back as YUY2.
constexpr int fourcc(char a, char b, char c, char d)
{
    return a | (b << 8) | (c << 16) | (d << 24);
}

// Registers two made-up plug-ins, each module of which exercises one way a line can be built, then
// looks for their exact text in the full listing.
TEST(ModuleListing, PlugInAndModuleLines)
{
    // The registry is shared by the whole process, so the static initialiser adds the plug-ins
    // once even when the test is repeated. They are not freed here, since the registry goes on
    // referring to them.
    static KxPlugin* debugPlugin = [] {
        auto* p = new KxPlugin("fakedbg", "Fake debug plug-in");
        p->setAttr("debug", Any(1));
        // A version that is no narrow text is shown as N/A, the same as the version date, which is
        // not set at all.
        p->setAttr("version", Any(3)); // not a narrow text
        auto* odd = new FakeModule("odd", "Odd module", 15);
        p->addModule(odd);
        auto* dec = new FakeModule("dec", "Bare decoder", 2);
        dec->setAttr("priority", Any(7));
        p->addModule(dec);
        auto* dec2 = new FakeModule("dec2", "Listed decoder", 2);
        dec2->setAttr("priority", Any(3));
        dec2->setAttr("exts", Any(AnyVector{Any("mpg"), Any("m2v")}));
        p->addModule(dec2);
        auto* dec3 = new FakeModule("dec3", "Wide decoder", 2);
        dec3->setAttr("priority", Any(1));
        // The u prefix makes this a wide text. It is left out of the listing, and with no other
        // extension the whole "extensions" part disappears.
        dec3->setAttr("exts", Any(AnyVector{Any(u"mpg")}));
        p->addModule(dec3);
        auto* venc = new FakeModule("venc", "Fake video encoder", 7);
        venc->setAttr("inFOURCC", Any(AnyVector{Any(fourcc('Y', 'U', 'Y', '2')), Any(fourcc('I', '4', '2', '0'))}));
        p->addModule(venc);
        p->addModule(new FakeModule("mux", "Fake multiplexer", 10));
        p->addModule(new FakeModule("pipe", "Fake pipe", 14));
        p->addModule(new FakeModule("adec", "Fake audio decoder", 8));
        kx_registry()->addPlugin(p, "/nowhere/libfakedbg_plugin.so");
        // Without the debug attribute the mark is empty but the spaces on both sides of it stay,
        // hence the two spaces before the bracket in the expected line.
        auto* q = new KxPlugin("fakever", "Versioned plug-in");
        q->setAttr("version", Any("1.2"));
        q->setAttr("versionDate", Any("2026-01-01"));
        kx_registry()->addPlugin(q, "/nowhere/libfakever_plugin.so");
        return p;
    }();
    ASSERT_NE(debugPlugin, nullptr);

    QString text;
    QTextStream out(&text);
    KxCli::listModules(out);
    const std::string s = text.toStdString();

    EXPECT_EQ(s.rfind("Library path: ", 0), 0u);
    // The totals come from the registry, not from fixed numbers, so the test holds whatever other
    // plug-ins are loaded.
    const std::string counts = std::to_string(kx_registry()->nrPlugins()) + " plug-ins containing " +
                               std::to_string(kx_registry()->nrModules(0)) + " modules loaded.\n";
    EXPECT_NE(s.find("\n" + counts + "---\n"), std::string::npos) << s;
    // This is one unbroken text, so it also checks order: modules appear as they were added, and
    // the second plug-in follows the first directly. Modules with no attribute to show get no
    // indented line.
    EXPECT_NE(s.find("---\nPlugin: 'fakedbg' Fake debug plug-in [debug] (N/A N/A)\n"
                     "Module: 'odd' Odd module [Unknown]\n"
                     "Module: 'dec' Bare decoder [Stream decoder]\n\t- priority=7\n"
                     "Module: 'dec2' Listed decoder [Stream decoder]\n\t- priority=3, extensions: mpg, m2v\n"
                     "Module: 'dec3' Wide decoder [Stream decoder]\n\t- priority=1\n"
                     "Module: 'venc' Fake video encoder [Video encoder]\n\t- supports FOURCCs: YUY2 I420\n"
                     "Module: 'mux' Fake multiplexer [Stream multiplexer]\n"
                     "Module: 'pipe' Fake pipe [Video processing pipeline]\n"
                     "Module: 'adec' Fake audio decoder [Audio decoder]\n"
                     "---\nPlugin: 'fakever' Versioned plug-in  (1.2 2026-01-01)\n"),
              std::string::npos)
        << s;
}

TEST(ModuleListing, TypeNames)
{
    // Besides the named types, the table covers the gap at 15 and values outside the range on both
    // sides, which must yield "Unknown" and not a null pointer.
    const std::vector<std::pair<int, const char*>> table = {
        {2, "Stream decoder"}, {3, "Stream encoder"}, {4, "Source"}, {5, "Sink"}, {6, "Audio encoder"}, {7, "Video encoder"}, {8, "Audio decoder"}, {9, "Video decoder"}, {10, "Stream multiplexer"}, {11, "Stream demultiplexer"}, {12, "Video filter"}, {13, "Audio filter"}, {14, "Video processing pipeline"}, {15, "Unknown"}, {16, "Audio processing pipeline"}, {0, "Unknown"}, {17, "Unknown"}, {-1, "Unknown"}};
    for (const auto& [type, name] : table)
        EXPECT_STREQ(KxCli::moduleTypeName(type), name) << type;
}

TEST(CliCallbacks, TranscoderProgressAndResult)
{
    QString text;
    QTextStream out(&text);
    KxCli::CliTranscoder t(out, nullptr);
    // The fraction is shown as a percentage with one decimal, padded to five characters: 0.1234
    // becomes " 12.3%". The carriage return lets the next report overwrite this one on a console.
    const std::vector<std::pair<double, const char*>> table = {
        {0.0, "  0.0%   \r"}, {0.5, " 50.0%   \r"}, {0.1234, " 12.3%   \r"}, {1.0, "100.0%   \r"}};
    for (const auto& [fraction, expected] : table) {
        // The stream appends to this string, so it is emptied before each call to leave only that
        // call's output.
        text.clear();
        EXPECT_EQ(t.cbProgress(fraction), 0);
        EXPECT_EQ(text.toStdString(), expected) << fraction;
    }
    text.clear();
    EXPECT_EQ(t.cbFinished(0), 0);
    EXPECT_EQ(text.toStdString(), "Done  \n");
    text.clear();
    // The callback returns 0 for a failed job as well; the failure shows only in the extra line
    // with the code.
    EXPECT_EQ(t.cbFinished(-3), 0);
    EXPECT_EQ(text.toStdString(), "Done  \nError code-3\n");
}

// A task with two segments: video and audio read a.mpg, then b.mpg.
KxTaskState twoSegmentTask()
{
    auto source = [](const char* file, int type) {
        AnyDict s;
        s.set("file", Any(file));
        s.set("stream", Any::pair(type, 0));
        s.set("process", Any(AnyDict()));
        return Any(s);
    };
    AnyVector streams;
    // Both streams list the same files in the same order, which makes a.mpg segment 0 and b.mpg
    // segment 1.
    for (int type : {KX_STREAM_VIDEO, KX_STREAM_AUDIO}) {
        AnyDict st;
        st.set("type", Any(type));
        st.set("sources", Any(AnyVector{source("a.mpg", type), source("b.mpg", type)}));
        streams.append(Any(st));
    }
    // Each file has one record here, although two streams read it.
    AnyVector files;
    for (const char* f : {"a.mpg", "b.mpg"}) {
        AnyDict rec;
        rec.set("filename", Any(f));
        rec.set("decoder", Any(AnyDict{{"name", Any("avimport")}}));
        files.append(Any(rec));
    }
    AnyDict task;
    task.set("__version__", Any("2.0"));
    task.set("__class__", Any("TranscodeTask"));
    task.set("filename", Any("out.mpg"));
    task.set("encoder", Any(AnyDict{{"name", Any("encpipe")}}));
    task.set("streams", Any(streams));
    task.set("files", Any(files));
    return KxTaskState(task);
}

// The callbacks receive only indexes, so the file names in the expected texts must come from the
// task in the list. Starting the task names each input once, though two streams use it, and a
// segment names only its own file.
TEST(CliCallbacks, BatchLines)
{
    KxBatchList list;
    list.append(twoSegmentTask());
    QString text;
    QTextStream out(&text);
    KxCli::ProcessCbCli cb(out, list);
    AnyDict info;

    struct Step {
        std::function<int()> call;
        const char* expected;
    };
    // The calls are wrapped in lambdas so that each runs after the text is cleared. They run in
    // order and share `info`, so the finishing steps still see the last "percent" set.
    const std::vector<Step> steps = {
        {[&] { return cb.taskStarted(0); }, "Transcoding target out.mpg\nInput files: a.mpg, b.mpg\n"},
        {[&] { return cb.segmentStarted(0, 1); }, "Input segment 1 started.\nInput files: b.mpg\n"},
        {[&] {
             // The value is a fraction despite its key: 0.25 is printed as 25.0%.
             info.set("percent", Any(0.25));
             return cb.progress(0, 1, info);
         },
         " 25.0%   \r"},
        {[&] {
             info.set("percent", Any(1)); // not a double: nothing printed
             return cb.progress(0, 1, info);
         },
         ""},
        {[&] { return cb.segmentFinished(0, 0, 0, info); }, "Input segment 0 finished.\nInput files: a.mpg\n"},
        {[&] { return cb.taskFinished(0, 0, info); }, "Transcoding target DONE\n"},
        {[&] { return cb.taskFinished(0, -1, info); }, "Transcoding target ERROR\n"},
        {[&] { return cb.taskSkipped(0); }, ""},
    };
    for (const Step& st : steps) {
        text.clear();
        // Every callback returns 0, including the one that reports a task result of -1.
        EXPECT_EQ(st.call(), 0);
        EXPECT_EQ(text.toStdString(), st.expected);
    }
}

} // namespace
