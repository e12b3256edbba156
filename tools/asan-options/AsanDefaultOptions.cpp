// The AddressSanitizer options of a program that a user starts by hand, the same that the tests set in their
// environment (ZV_ASAN_OPTIONS, cmake/ZvToolchain.cmake): what the environment's ASAN_OPTIONS names still
// overrides them.
extern "C" const char* __asan_default_options() { return ZV_ASAN_OPTIONS; }
