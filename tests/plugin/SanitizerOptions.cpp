// Tests ask for impossible amounts of memory on purpose: the sanitizer's
// allocator answers with null, as the C library's does, instead of aborting.
extern "C" __attribute__((visibility("default"))) const char* __asan_default_options()
{
    return "allocator_may_return_null=1";
}
