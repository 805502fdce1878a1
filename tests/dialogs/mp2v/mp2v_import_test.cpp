// Settings taken from MPEG streams through an import library that reports what the test
// hands it (the "stream" file holds the record image).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include <QFile>
#include <QTemporaryDir>

#include "kxdlg/importbinding.h"
#include "mp2v_dialog_fixture.h"
#include "mp2vimport.h"

using mp2vtest::paramSetOf;
using mp2vtest::ProgramFolder;

namespace {

// Builds the byte image of one stream info record, addressed by raw offset because that image is
// exactly what goes into the stream file. A case starts from the constructor's baseline, chains
// i() and d() to change single fields, and writeTo() puts the whole image on disk for loadParamSet
// to import. An offset plus the width of its value must stay within kStreamInfoRecordSize.
class Record {
public:
    // Whatever is not set here stays zero. The doubles at 64 and 72 start equal, so a case can
    // produce pulldown by changing only the one at 72.
    Record() : m_bytes(kStreamInfoRecordSize, 0)
    {
        i(36, 1); // video present
        i(52, 1); // MPEG-2
        i(44, 720);
        i(48, 480);
        i(376, 4);
        i(360, 3);
        i(364, 15);
        i(372, 2);
        i(400, 1);
        i(496, 3);
        i(3304, 2);
        d(56, 8e6);
        d(64, 30000.0 / 1001);
        d(72, 30000.0 / 1001);
    }
    Record& i(size_t at, int32_t v)
    {
        std::memcpy(m_bytes.data() + at, &v, 4);
        return *this;
    }
    Record& d(size_t at, double v)
    {
        std::memcpy(m_bytes.data() + at, &v, 8);
        return *this;
    }
    QString writeTo(const QTemporaryDir& dir, const char* name) const
    {
        QFile f(dir.filePath(name));
        // EXPECT rather than ASSERT, because a failing ASSERT returns without a value and does not
        // compile in a function that returns a QString.
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(reinterpret_cast<const char*>(m_bytes.data()), qsizetype(m_bytes.size()));
        // The destructor of f flushes and closes the file on return, so the import finds the full
        // record.
        return f.fileName();
    }

private:
    std::vector<uint8_t> m_bytes;
};

struct ImportCase {
    const char* name;
    std::function<void(Record&)> edit;
    std::function<void(const mpeg_v_settings&)> expect;
};

} // namespace

TEST(Mp2vImport, RecordFieldsIntoTheSet)
{
    ProgramFolder folder({"mpegin"});
    QTemporaryDir dir;
    // Two cases carry arithmetic: 1 at 612 and 5 at 616 with a rate of 30 give tc0 = 1 * 30 + 5 =
    // 35, and the matrix case stores 8 + k, so entry 63 is 71.
    const ImportCase cases[] = {
        {"progressive film", [](Record& r) { r.i(396, 1).d(72, 24000.0 / 1001); },
         [](const mpeg_v_settings& s) { EXPECT_EQ(s.video_pulldown_flag, 4); EXPECT_EQ(s.frame_rate_code, 1); }},
        {"progressive 3:2", [](Record& r) { r.i(396, 1).i(232, 1).d(72, 24000.0 / 1001); },
         [](const mpeg_v_settings& s) { EXPECT_EQ(s.video_pulldown_flag, 5); }},
        {"interlaced 2:3", [](Record& r) { r.d(72, 24000.0 / 1001); },
         [](const mpeg_v_settings& s) { EXPECT_EQ(s.video_pulldown_flag, 1); EXPECT_EQ(s.frame_rate_code, 1); }},
        {"interlaced 3:2 at 30", [](Record& r) { r.i(376, 5).i(200, 1).d(72, 24); },
         [](const mpeg_v_settings& s) { EXPECT_EQ(s.video_pulldown_flag, 2); EXPECT_EQ(s.frame_rate_code, 2); }},
        {"code 6 pulldown", [](Record& r) { r.i(376, 6).d(64, 50).d(72, 25); },
         [](const mpeg_v_settings& s) { EXPECT_EQ(s.video_pulldown_flag, 6); EXPECT_EQ(s.frame_rate_code, 6); }},
        {"colour 0 and 9", [](Record& r) { r.i(1680, 1).i(420, 1).i(424, 0).i(428, 9).i(432, 9); },
         [](const mpeg_v_settings& s) {
             // The flag stays on although all three codes from the record, 0, 9 and 9, are
             // replaced by 2.
             EXPECT_EQ(s.write_sde, 1);
             EXPECT_EQ(s.color_primaries, 2);
             EXPECT_EQ(s.transfer_characteristics, 2);
             EXPECT_EQ(s.matrix_coefficients, 2);
         }},
        {"4:2:2", [](Record& r) { r.i(400, 2).i(344, 4); },
         [](const mpeg_v_settings& s) { EXPECT_EQ(s.profile, 7); EXPECT_EQ(s.chroma_format, 2); }},
        {"MPEG-1 DVD VBR", [](Record& r) { r.i(52, 0).i(3304, 13).i(456, 0xFFFF).i(388, 1); },
         [](const mpeg_v_settings& s) {
             EXPECT_EQ(s.constrparms, 0);
             EXPECT_EQ(s.constant_bitrate, MP2V_RATE_VARIABLE);
             EXPECT_EQ(s.max_bit_rate, 8e6);
             EXPECT_EQ(s.fixed_vbv_delay, 1);
         }},
        {"time code at 30", [](Record& r) { r.i(376, 5).i(612, 1).i(616, 5).d(64, 30).d(72, 30); },
         [](const mpeg_v_settings& s) { EXPECT_EQ(s.tc0, 35); }},
        {"own intra matrix", [](Record& r) { r.i(1652, 1); for (int k = 0; k < 64; ++k) r.i(628 + 4 * k, 8 + k); },
         [](const mpeg_v_settings& s) { EXPECT_EQ(s.user_iquant, 1); EXPECT_EQ(s.intra_q[63], 71); }},
    };
    for (const ImportCase& c : cases) {
        Record r;
        c.edit(r);
        const QString path = r.writeTo(dir, "clip.m2v");
        auto set = paramSetOf(2, false);
        // The case name is streamed here because the trace below starts only after a successful
        // load.
        ASSERT_EQ(loadParamSet(set.get(), path.toUtf8().constData()), 0) << c.name;
        SCOPED_TRACE(c.name);
        c.expect(set->settings);
    }
}

TEST(Mp2vImport, RefusalsLeaveTheSetUntouched)
{
    QTemporaryDir dir;
    Record noVideo;
    noVideo.i(36, 0);
    const QString empty = noVideo.writeTo(dir, "audio.mp2");
    QFile junk(dir.filePath("junk.mpg"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a record");
    junk.close();
    const QString good = Record().writeTo(dir, "clip.VOB");
    auto set = paramSetOf(4, true);
    const mp2v_param_set before = *set;
    {
        ProgramFolder folder({"mpegin"});
        // In turn: a full record whose video flag is 0, a 12-byte file too short for a record, and
        // two names that are never created.
        for (const QString& path : {empty, junk.fileName(), dir.filePath("clip.avi"), dir.filePath("noext")})
            EXPECT_EQ(loadParamSet(set.get(), path.toUtf8().constData()), 1) << path.toStdString();
        EXPECT_EQ(loadParamSet(set.get(), nullptr), 1);
        EXPECT_EQ(loadParamSet(nullptr, good.toUtf8().constData()), 1);
        EXPECT_EQ(std::memcmp(set.get(), &before, sizeof before), 0);
        // The same set and folder now succeed, so the refusals above came from their inputs. This
        // has to follow the memcmp, since a good load changes the set.
        EXPECT_EQ(loadParamSet(set.get(), good.toUtf8().constData()), 0); // any case
    }
    // Without mpegin in the folder, even the file that has just loaded is refused.
    ProgramFolder none({});
    *set = before;
    EXPECT_EQ(loadParamSet(set.get(), good.toUtf8().constData()), 1);
    EXPECT_EQ(std::memcmp(set.get(), &before, sizeof before), 0);

    ImportBinding binding;
    bindImportLibrary(&binding);
    EXPECT_EQ(binding.mpegInGetInfo, nullptr);
    unbindImportLibrary(&binding);
    // A repeated unbind and a null binding only have to return without crashing.
    unbindImportLibrary(&binding);
    bindImportLibrary(nullptr);
}
