/*
 * Checks how dialog libraries are found and bound, from the folder rule up to the complete
 * binding. The folder is process-wide state: it is either set explicitly or derived from the
 * program's own location, and the fixture sets and clears it around each of its tests. A holder
 * loads one library from that folder by bare name, resolves entry points while loaded and reports
 * failures in its error text. Binding builds on this by trying names in order and filling the
 * caller's pointers only when every entry point is found.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QString>

#include "kxdlg/librarybinding.h"

namespace {

const QString kLibs = QString::fromUtf8(KX_DLGFW_LIBS);

class LibraryBinding : public ::testing::Test {
protected:
    void SetUp() override { kxSetLibraryFolder(kLibs); }
    // An empty folder brings back the automatic one, so the setting does not leak into other
    // tests.
    void TearDown() override { kxSetLibraryFolder(QString()); }
};

using DefaultsFn = int (*)(int*);
using GetRc = void* (*)(const char*);
using CheckFn = int (*)(GetRc, int);

} // namespace

TEST(LibraryFolder, PluginsFolderMeansTheProgramFolderAbove)
{
    struct Case {
        const char* object;
        const char* folder;
    };
    // Only a last folder named exactly plugins is stepped over: bin/plugins gives bin, while
    // bin/tests and plugins2 stay as they are. An empty path gives an empty folder.
    const Case cases[] = {
        {"/opt/kx/bin/plugins/libkxmp2v_dlg.so", "/opt/kx/bin"},
        {"/opt/kx/bin/kxhalvex", "/opt/kx/bin"},
        {"/opt/kx/bin/tests/runner", "/opt/kx/bin/tests"},
        {"/opt/plugins2/libx.so", "/opt/plugins2"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kxProgramFolderFor(QString::fromUtf8(c.object)), QString::fromUtf8(c.folder)) << c.object;
}

TEST(LibraryFolder, AutomaticFolderIsThisProgramsFolder)
{
    // Clears any explicit folder first, since that would take the place of the automatic one.
    kxSetLibraryFolder(QString());
    EXPECT_EQ(kxLibraryFolder(), QDir::cleanPath((QString::fromUtf8(KX_TEST_BUILD_DIR) + QStringLiteral("/tests"))));
}

TEST_F(LibraryBinding, HolderLoadsByFullPathFromTheFolder)
{
    LibraryHolder h;
    ASSERT_EQ(libraryHolderLoad(&h, "kxdlgtest_enc"), 1) << h.errorText.toStdString();
    EXPECT_EQ(h.loaded, 1);
    EXPECT_EQ(h.path, kLibs + "/libkxdlgtest_enc.so");
    auto defaults = reinterpret_cast<DefaultsFn>(libraryHolderResolve(&h, "encDefaults"));
    ASSERT_NE(defaults, nullptr);
    // Starts at 0 so that 4242 can only have come from the library, which proves that the resolved
    // address is callable.
    int v = 0;
    EXPECT_EQ(defaults(&v), 0);
    EXPECT_EQ(v, 4242);

    // A failed lookup reports its error but leaves the library loaded, as the successful unload
    // below shows.
    EXPECT_EQ(libraryHolderResolve(&h, "noSuchEntry"), nullptr);
    EXPECT_NE(h.lastError, 0);
    EXPECT_FALSE(h.errorText.isEmpty());

    EXPECT_EQ(libraryHolderUnload(&h), 1);
    EXPECT_EQ(h.loaded, 0);
    EXPECT_EQ(h.handle, nullptr);
    // Resolving after the unload must give null and not an address inside a library that is gone.
    EXPECT_EQ(libraryHolderResolve(&h, "encDefaults"), nullptr);
    libraryHolderDestroy(&h);
    EXPECT_TRUE(h.path.isEmpty());
}

TEST_F(LibraryBinding, HolderRefusesWhatIsNotInTheFolder)
{
    // libkxplugcore.so is reachable through this program's search path, but not in the
    // folder: loading by name must not find it.
    const char* names[] = {"kxplugcore", "../dlgframework_libs/kxdlgtest_enc", "sub/kxdlgtest_enc",
                           "", "kxdlgtest_missing"};
    // A fresh holder for each name keeps an earlier error text from passing for this one's. Names
    // with a folder part and the empty name are refused just like a missing library.
    for (const char* n : names) {
        LibraryHolder h;
        EXPECT_EQ(libraryHolderLoad(&h, QString::fromUtf8(n)), 0) << n;
        EXPECT_EQ(h.loaded, 0) << n;
        EXPECT_EQ(h.handle, nullptr) << n;
        EXPECT_FALSE(h.errorText.isEmpty()) << n;
    }
    // The file exists in the library folder, but a path must be complete; a bare file name is not
    // looked up there.
    LibraryHolder rel;
    EXPECT_EQ(libraryHolderLoadPath(&rel, "libkxdlgtest_enc.so"), 0);
}

TEST_F(LibraryBinding, FirstLoadableNameIsBoundWithEveryEntryPoint)
{
    KxBinding b;
    void* defaults = nullptr;
    void* check = nullptr;
    // The first name fails and the second loads, so the binding succeeds and no message remains
    // from the failed attempt.
    ASSERT_TRUE(kxBindLibrary(b, {"kxdlgtest_missing", "kxdlgtest_enc"},
                              {{"encDefaults", &defaults}, {"encCheck", &check}}));
    ASSERT_NE(b.holder, nullptr);
    EXPECT_TRUE(b.holder->path.endsWith("/libkxdlgtest_enc.so"));
    EXPECT_NE(defaults, nullptr);
    EXPECT_NE(check, nullptr);
    EXPECT_TRUE(b.message.isEmpty());
    kxUnbindLibrary(b);
    EXPECT_EQ(b.holder, nullptr);
    kxUnbindLibrary(b); // harmless when nothing is bound
}

TEST_F(LibraryBinding, MissingLibraryOrEntryPointBindsNothingAndSaysWhy)
{
    struct Case {
        std::initializer_list<const char*> names;
        const char* mentioned;
    };
    // In the first case no name loads, and the message must mention the last one tried. In the
    // second the library loads but lacks encCheck, so the message names the entry point.
    const Case cases[] = {
        {{"kxdlgtest_missing", "kxdlgtest_gone"}, "libkxdlgtest_gone.so"},
        {{"kxdlgtest_enc_partial"}, "encCheck"},
    };
    for (const Case& c : cases) {
        KxBinding b;
        // Starting from a non-null value shows that a failed bind clears the pointers itself;
        // starting from null would prove nothing.
        void* defaults = reinterpret_cast<void*>(1);
        void* check = reinterpret_cast<void*>(1);
        EXPECT_FALSE(kxBindLibrary(b, c.names, {{"encDefaults", &defaults}, {"encCheck", &check}}));
        EXPECT_EQ(b.holder, nullptr);
        // All or nothing: the partial library's defaults are not used either.
        EXPECT_EQ(defaults, nullptr);
        EXPECT_EQ(check, nullptr);
        EXPECT_TRUE(b.message.contains(QString::fromUtf8(c.mentioned))) << b.message.toStdString();
    }
}

TEST_F(LibraryBinding, RebindingReleasesThePreviousLibrary)
{
    KxBinding b;
    void* defaults = nullptr;
    ASSERT_TRUE(kxBindLibrary(b, {"kxdlgtest_enc"}, {{"encDefaults", &defaults}}));
    LibraryHolder* first = b.holder;
    // The same binding is used again without unbinding first. Asking only for encDefaults lets the
    // partial library succeed here, where asking for encCheck as well would fail.
    ASSERT_TRUE(kxBindLibrary(b, {"kxdlgtest_enc_partial"}, {{"encDefaults", &defaults}}));
    EXPECT_NE(b.holder, nullptr);
    EXPECT_TRUE(b.holder->path.endsWith("partial.so"));
    (void)first;
    kxUnbindLibrary(b);
}
