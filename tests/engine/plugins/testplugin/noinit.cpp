// A shared library that is not an engine plug-in: it exports no plugin_init.

extern "C" __attribute__((visibility("default"))) int kxtest_noinit_answer()
{
    return 42;
}
