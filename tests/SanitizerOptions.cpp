// Leaks of the system's X11 and font libraries at exit are not ours to report; out-of-bounds
// accesses and undefined behaviour in our code are.
extern "C" const char* __asan_default_options();
extern "C" const char* __asan_default_options()
{
    return "detect_leaks=0";
}
