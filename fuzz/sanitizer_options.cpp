// Defaults of the address sanitizer for the fuzz programs, read when its runtime starts.
//
// The programs use the runtime as a shared library (the module needs it so), and libFuzzer puts
// the C++ library ahead of it in the list of libraries a program needs. The C++ library defines
// no allocation function the runtime must replace, so the order does no harm and its check is
// off. ASAN_OPTIONS given at run time still apply over these.
extern "C" const char* __asan_default_options() { return "verify_asan_link_order=0"; }
