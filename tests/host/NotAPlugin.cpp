// A shared library without the plug-in entry, for the loader's refusal.
extern "C" __attribute__((visibility("default"))) int not_the_entry()
{
    return 0;
}
